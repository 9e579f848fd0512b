#pragma once
// The window's contents: the style set, the eleven widgets at their places in the layout table,
// and the routing of input events to them.
#include "app/monitor.h"
#include "toolkit/render/color.h"
#include "toolkit/render/theme.h"

#include <X11/Xlib.h>

// Makes the styles and the widgets for a window of the given size, in the theme's colours (none:
// the plain look), drawn by the window's renderer.
void assemble_window(MonitorApp& app, LayoutSize size, const Theme* theme);
// Places the widgets for the window's new size: the layout computed again, the table's columns
// widened or narrowed with it.
void lay_out_widgets(MonitorApp& app, LayoutSize size);
// Allocates the colours the widgets paint with in one batch (one round trip where the server
// must be asked), so the first repaint finds them cached.
void prefetch_widget_colors(MonitorApp& app);
// True when the event changed something and the window must be repainted.
bool dispatch_input(MonitorApp& app, XEvent& event);
