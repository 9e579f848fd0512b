#pragma once
// How a widget that paints into a display list is drawn on its own window.
#include "toolkit/render/display_list.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/xrenderer.h"

// A widget's display list, made by `make_list`, drawn on the widget's window; nothing when it is
// hidden. Ends the widget's paint (flush_paint).
template <typename W>
void paint_on_window(const W& widget, void (*make_list)(const W&, DisplayList&)) {
    if (!widget.visible) return;
    DisplayList list;
    make_list(widget, list);
    submit(drawable_renderer(widget.display, widget.screen, widget.window, widget.gc), list);
    flush_paint(widget.display);
}
