#pragma once
// The frame that opens every widget record, and the common constructor.
#include "toolkit/render/style.h"

#include <X11/Xlib.h>

#include <string>

struct Widget {
    Display* display = nullptr;
    int screen = 0;
    Drawable window = 0; // where it paints: its window, or the renderer's back buffer
    GC gc = nullptr;     // shared by every widget of the application
    StyleSet* styles = nullptr;
    int x1 = 0, y1 = 0; // left and top edge
    int x2 = 0, y2 = 0; // x + width, y + height
    std::string class_name;
    std::string text;
    std::string style_name; // empty: the style set's current style
    bool visible = true;
    bool sensitive = true;
    bool focused = false;
};

// A length given at scale 1, at the scale of the widget's style set (scale.h).
int widget_length(const Widget& widget, int length);
// The theme of the widget's style set; none without a set or a theme.
const Theme* widget_theme(const Widget& widget);
// The look of the widget's style set; the flat look without one.
const ModernStyle& widget_modern(const Widget& widget);

void init_widget(Widget& widget, Display* display, int screen, Window window, GC gc,
                 StyleSet* styles, int x, int y, int width, int height, const char* class_name,
                 const char* text);
