#pragma once
// How a widget that paints into a display list is drawn: by the window's renderer, or on its
// own window.
#include "toolkit/render/display_list.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/widget.h"

// The widget's display list, made by `make_list` into `list` (emptied first, its memory kept),
// drawn by the renderer.
template <typename W>
void draw_widget(const W& widget, void (*make_list)(const W&, DisplayList&), XRenderer& renderer,
                 DisplayList& list) {
    clear_display_list(list);
    make_list(widget, list);
    submit(renderer, list);
}

// A widget's display list drawn on the widget's own window; nothing when it is hidden. Ends the
// widget's paint (flush_paint).
template <typename W>
void paint_on_window(const W& widget, void (*make_list)(const W&, DisplayList&)) {
    if (!widget.visible) return;
    XRenderer renderer(widget.display, widget.screen, widget.window, widget.gc);
    renderer.modern = widget_modern(widget);
    DisplayList list;
    draw_widget(widget, make_list, renderer, list);
    flush_paint(widget.display, renderer.pass);
}
