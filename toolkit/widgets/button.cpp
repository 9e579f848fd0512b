#include "toolkit/widgets/button.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/shapes.h"

#include <algorithm>

namespace {

constexpr unsigned mouse_left = 1;
constexpr unsigned long key_return = 0xff0d;
constexpr unsigned long key_space = 0x20;
constexpr int pad_flat = 2;
constexpr int box_size = 15; // check box edge in pixels

void activate(Button& button) {
    button_activate(button);
}
void activate(CheckButton& check) {
    check_toggle(check);
}

template <class W> bool press(W& w, int px, int py, unsigned mouse_button) {
    if (mouse_button != mouse_left || !w.sensitive || !button_hit(w, px, py)) return false;
    w.focused = true;
    w.pressed = true;
    return true;
}

template <class W> bool release(W& w, int px, int py, unsigned mouse_button) {
    if (mouse_button != mouse_left || !w.pressed) return false;
    w.pressed = false;
    if (button_hit(w, px, py)) activate(w);
    return true;
}

template <class W> bool key(W& w, unsigned long keysym) {
    if (!w.focused || !w.sensitive) return false;
    if (keysym != key_return && keysym != key_space) return false;
    activate(w);
    return true;
}

// The style copy a widget paints with, its text colour greyed while insensitive.
Style paint_style(const Widget& w, Rgb disabled_rgb) {
    Style style = find_style(*w.styles, w.style_name);
    if (!w.sensitive) {
        style.fg_pixel = alloc_color(w.styles->display, w.styles->screen, disabled_rgb);
        style.fg_rgb = disabled_rgb;
        style.rgb_known = true;
    }
    return style;
}

void set_line_width(Display* dpy, GC gc, int width) {
    XGCValues values;
    values.line_width = width;
    XChangeGC(dpy, gc, GCLineWidth, &values);
}

// XDrawRectangle takes unsigned sizes; a tiny widget must not wrap them.
unsigned inner(int size, int inset) {
    return size > inset ? unsigned(size - inset) : 0u;
}

void draw_check_mark(const CheckButton& check, const Style& style, int bx, int be, int by) {
    if (!check.inconsistent && !check.active) return;
    Display* dpy = check.display;
    int cy = (2 * by + box_size) / 2;
    XSetForeground(dpy, check.gc, style.fg_pixel);
    set_line_width(dpy, check.gc, 2);
    if (check.inconsistent) {
        XDrawLine(dpy, check.window, check.gc, bx + 3, cy, be - 3, cy);
    } else {
        int cx = (bx + be) / 2;
        XDrawLine(dpy, check.window, check.gc, cx - 5, cy, cx - 1, cy + 5);
        XDrawLine(dpy, check.window, check.gc, cx - 1, cy + 5, cx + 5, cy - 5);
    }
    set_line_width(dpy, check.gc, 1);
}

} // namespace

void create_button(Button& button, Display* display, int screen, Window window, GC gc,
                   StyleSet* styles, int x, int y, int width, int height) {
    init_widget(button, display, screen, window, gc, styles, x, y, width, height, "GtkButton",
                "Button");
    button.pressed = false;
    button.active = false;
    button.response_id = 0;
    button.disabled_rgb = Rgb{140, 140, 140};
    button.command = nullptr;
    button.responded = false;
    button.last_response = 0;
}

void create_check_button(CheckButton& check, Display* display, int screen, Window window, GC gc,
                         StyleSet* styles, int x, int y, int width, int height) {
    init_widget(check, display, screen, window, gc, styles, x, y, width, height, "GtkCheckButton",
                "Check me");
    check.pressed = false;
    check.active = true;
    check.inconsistent = false;
    check.indicator_right = 0;
    check.disabled_rgb = Rgb{140, 140, 140};
    check.box_rgb = Rgb{255, 255, 255};
    check.on_clicked = nullptr;
    check.on_toggled = nullptr;
}

bool button_hit(const Widget& w, int px, int py) {
    return w.visible && hit_test_rounded(px, py, w.x1, w.y1, w.x2, w.y2,
                                         corner_radius(w.x2 - w.x1, w.y2 - w.y1, 0));
}

bool button_press(Button& b, int px, int py, unsigned mb) {
    return press(b, px, py, mb);
}
bool button_press(CheckButton& c, int px, int py, unsigned mb) {
    return press(c, px, py, mb);
}
bool button_release(Button& b, int px, int py, unsigned mb) {
    return release(b, px, py, mb);
}
bool button_release(CheckButton& c, int px, int py, unsigned mb) {
    return release(c, px, py, mb);
}
bool button_key(Button& b, unsigned long keysym) {
    return key(b, keysym);
}
bool button_key(CheckButton& c, unsigned long keysym) {
    return key(c, keysym);
}

void button_activate(Button& button) {
    if (button.response_id != 0) {
        button.responded = true;
        button.last_response = button.response_id;
    }
    if (button.command) button.command();
}

void check_toggle(CheckButton& check) {
    bool now = !check.active;
    check.inconsistent = false;
    check.active = now;
    if (check.on_toggled) check.on_toggled(now);
    if (check.on_clicked) check.on_clicked();
}

void check_set_inactive(CheckButton& check) {
    if (!check.active) return;
    check.active = false;
    check.inconsistent = false;
    if (check.on_toggled) check.on_toggled(false);
}

void draw_button_label(Display* dpy, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                       int x2, int y2, const std::string& text) {
    if (!style.font || text.empty()) return;
    int w = x2 - x1, h = y2 - y1;
    int p = modern_active() ? std::max(text_padding(font_height(style)), pad_flat) : pad_flat;
    std::string s = ellipsize(style, text, w - 2 * p);
    if (s.empty()) return;
    XSetFont(dpy, gc, style.font->fid);
    XSetForeground(dpy, gc, style.fg_pixel);
    int l = text_width(style.font, s);
    int x = w - l < 0 ? x1 + p : x1 + std::max(p, (w - l) >> 1);
    // Keep the right padding when centring would push the caption into it.
    if (x2 - p - l >= x1 + p && x2 - p - l < x) x = x2 - p - l;
    int baseline = y1 + ((h + style.font->ascent - style.font->descent) >> 1);
    XDrawString(dpy, drawable, gc, x, baseline, s.data(), static_cast<int>(s.size()));
}

void paint_button(const Button& button) {
    if (!button.visible) return;
    Display* dpy = button.display;
    Style style = paint_style(button, button.disabled_rgb);
    if (button.pressed) {
        std::swap(style.fill_pixel, style.pressed_pixel);
        style.fill_rgb = style.pressed_rgb;
    }
    int w = button.x2 - button.x1, h = button.y2 - button.y1;
    draw_button_face(dpy, button.window, button.gc, style, button.x1, button.y1, button.x2,
                     button.y2);
    if (button.active) {
        XSetForeground(dpy, button.gc, style.border_pixel);
        XDrawRectangle(dpy, button.window, button.gc, button.x1 + 1, button.y1 + 1, inner(w, 2),
                       inner(h, 2));
    }
    draw_button_label(dpy, button.window, button.gc, style, button.x1, button.y1, button.x2,
                      button.y2, button.text);
    if (button.focused) {
        XSetForeground(dpy, button.gc, style.border_pixel);
        XDrawRectangle(dpy, button.window, button.gc, button.x1 + 3, button.y1 + 3, inner(w, 6),
                       inner(h, 6));
    }
    flush_paint(dpy);
}

void paint_check_button(const CheckButton& check) {
    if (!check.visible) return;
    Display* dpy = check.display;
    Style style = paint_style(check, check.disabled_rgb);
    int h = check.y2 - check.y1;
    int by = check.y1 + (h - box_size) / 2;
    bool right = check.indicator_right == 1;
    int bx = right ? check.x2 - 17 : check.x1 + 2;
    int be = right ? check.x2 - 2 : check.x1 + 17;
    int tx = right ? check.x1 + 2 : check.x1 + 23;

    XSetForeground(dpy, check.gc,
                   alloc_color(check.styles->display, check.styles->screen, check.box_rgb));
    // The box's rounded corners blend over the window's background, not over the last frame's
    // box (the repaint clears only the widget's surround).
    if (modern_active()) clear_known(dpy, check.window, bx - 2, by - 2, box_size + 4, box_size + 4);
    fill_color_box(dpy, check.window, check.gc, style, check.box_rgb, true, 0.0, bx, by,
                   bx + box_size, by + box_size, true);
    XSetForeground(dpy, check.gc, style.border_pixel);
    set_line_width(dpy, check.gc, 1);
    if (soft_box_drawn())
        soft_box_drawn() = false;
    else
        XDrawRectangle(dpy, check.window, check.gc, bx, by, box_size, box_size);

    draw_check_mark(check, style, bx, be, by);

    if (style.font && !check.text.empty()) {
        XSetFont(dpy, check.gc, style.font->fid);
        XSetForeground(dpy, check.gc, style.fg_pixel);
        int baseline = check.y1 + (h + style.font->ascent - style.font->descent) / 2;
        XDrawString(dpy, check.window, check.gc, tx, baseline, check.text.data(),
                    static_cast<int>(check.text.size()));
    }
    if (check.focused) {
        XSetForeground(dpy, check.gc, style.border_pixel);
        outline_rounded(dpy, check.window, check.gc, style, check.x1, check.y1, check.x2, check.y2);
    }
    flush_paint(dpy);
}
