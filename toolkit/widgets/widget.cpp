/*
 * Fills in the state widgets share and looks up scale, theme and modern style through the widget's
 * StyleSet pointer. Each lookup has a fallback for a null pointer, so a widget without styles
 * still gets an answer.
 */
#include "toolkit/widgets/widget.h"

#include "toolkit/render/scale.h"

void init_widget(Widget& widget, Display* display, int screen, Window window, GC gc,
                 StyleSet* styles, int x, int y, int width, int height, const char* class_name,
                 const char* text) {
    widget.display = display;
    widget.screen = screen;
    widget.window = window;
    widget.gc = gc;
    widget.styles = styles;
    widget.x1 = x;
    widget.y1 = y;
    // Far edges are stored, not sizes: x 10 with width 100 gives x2 110, and x2 - x1 gives the
    // width back.
    widget.x2 = x + width;
    widget.y2 = y + height;
    widget.class_name = class_name;
    widget.text = text;
    widget.style_name.clear();
    widget.visible = true;
    widget.sensitive = true;
    widget.focused = false;
}

int widget_length(const Widget& widget, int length) {
    return scaled(length, widget.styles ? widget.styles->scale : scale_one);
}

// Null without a style set, or when the set's own theme pointer is null.
const Theme* widget_theme(const Widget& widget) {
    return widget.styles ? widget.styles->theme : nullptr;
}

const ModernStyle& widget_modern(const Widget& widget) {
    // Static because the function returns a reference, which would dangle if this were an ordinary
    // local.
    static const ModernStyle flat; // never written
    return widget.styles ? widget.styles->modern : flat;
}
