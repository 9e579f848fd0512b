/*
 * Runs push buttons and check buttons: sets their starting state, turns mouse and key events into
 * activation, and records their look as display list commands. A left press marks the widget
 * pressed and focused, and the matching release activates it if the pointer is still on it; Return
 * or space on a focused widget activates at once. Both widgets share this logic through templates,
 * which pick the action by overload. Painting only reads the flags that the events leave behind.
 */
#include "toolkit/widgets/button.h"

#include "toolkit/render/scale.h"
#include "toolkit/render/shapes.h"
#include "toolkit/widgets/paint_list.h"

#include <X11/keysym.h>

#include <algorithm>

namespace {

constexpr unsigned mouse_left = 1;
constexpr int pad_flat = 2;
// The offsets of 17 in paint_check_button are the margin of 2 plus this size, so they must change
// with it.
constexpr int box_size = 15;           // check box edge in pixels
constexpr int check_mark_width = 2;    // tick and dash line width
constexpr double hover_lighten = 0.35; // of the face towards white under the pointer

void activate(Button& button) {
    button_activate(button);
}
void activate(CheckButton& check) {
    check_toggle(check);
}

// True means the press was taken. The action waits for the release, and focus on other widgets is
// not cleared here.
template <class W> bool press(W& w, int px, int py, unsigned mouse_button) {
    if (mouse_button != mouse_left || !w.sensitive || !button_hit(w, px, py)) return false;
    w.focused = true;
    w.pressed = true;
    return true;
}

// Answers only to a widget that took the press. A release outside cancels the action yet still
// returns true, because the pressed state has changed.
template <class W> bool release(W& w, int px, int py, unsigned mouse_button) {
    if (mouse_button != mouse_left || !w.pressed) return false;
    // Cleared before the action, so a callback already finds the button up.
    w.pressed = false;
    if (button_hit(w, px, py)) activate(w);
    return true;
}

// Skips the pressed state altogether: one key event is one activation.
template <class W> bool key(W& w, unsigned long keysym) {
    if (!w.focused || !w.sensitive) return false;
    if (keysym != XK_Return && keysym != XK_space) return false;
    activate(w);
    return true;
}

} // namespace

void create_button(Button& button, Display* display, int screen, Window window, GC gc,
                   StyleSet* styles, int x, int y, int width, int height) {
    init_widget(button, display, screen, window, gc, styles, x, y, width, height, "GtkButton",
                "Button");
    button.pressed = false;
    button.hovered = false;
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
    // A new check box starts ticked, so its first toggle reports false.
    check.active = true;
    check.inconsistent = false;
    check.indicator_right = 0;
    check.disabled_rgb = Rgb{140, 140, 140};
    check.box_rgb = Rgb{255, 255, 255};
    check.on_clicked = nullptr;
    check.on_toggled = nullptr;
}

// Corners cut off by the rounding do not count as hits, and a hidden widget is never hit. Press
// and release share this test.
bool button_hit(const Widget& w, int px, int py) {
    const ModernStyle& modern = widget_modern(w);
    return w.visible && hit_test_rounded(modern, px, py, w.x1, w.y1, w.x2, w.y2,
                                         corner_radius(modern, w.x2 - w.x1, w.y2 - w.y1, 0));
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

// True only when the state changed, so repeated motion over the same button reports nothing new.
bool button_hover(Button& button, bool over) {
    if (button.hovered == over) return false;
    button.hovered = over;
    return true;
}

// A response_id of 0 means no response is recorded. The response is stored before the command
// runs, so the command can already read it.
void button_activate(Button& button) {
    if (button.response_id != 0) {
        button.responded = true;
        button.last_response = button.response_id;
    }
    if (button.command) button.command();
}

// The new state is stored before either callback runs. The check is read again after on_toggled,
// so that callback must not destroy it.
void check_toggle(CheckButton& check) {
    bool now = !check.active;
    check.inconsistent = false;
    check.active = now;
    if (check.on_toggled) check.on_toggled(now);
    if (check.on_clicked) check.on_clicked();
}

// Reports through on_toggled but not on_clicked. An already inactive check returns early, with its
// inconsistent flag untouched.
void check_set_inactive(CheckButton& check) {
    if (!check.active) return;
    check.active = false;
    check.inconsistent = false;
    if (check.on_toggled) check.on_toggled(false);
}

void add_button_label(DisplayList& out, const ModernStyle& modern, const Style& style, Rgb colour,
                      int x1, int y1, int x2, int y2, const std::string& text) {
    if (!style.font || text.empty()) return;
    int w = x2 - x1, h = y2 - y1;
    int p = modern_active(modern) ? std::max(text_padding(modern, font_height(style)), pad_flat)
                                  : pad_flat;
    std::string s = ellipsize(style, text, w - 2 * p);
    if (s.empty()) return;
    int l = text_width(style.font, s);
    // Centres the caption but never starts it left of the padding: 60 pixels of text in a width of
    // 100 start at x1 + 20.
    int x = w - l < 0 ? x1 + p : x1 + std::max(p, (w - l) >> 1);
    // Keep the right padding when centring would push the caption into it.
    if (x2 - p - l >= x1 + p && x2 - p - l < x) x = x2 - p - l;
    // Centres ascent and descent together: height 30, ascent 12 and descent 4 give y1 + 19,
    // leaving 7 pixels above and below.
    int baseline = y1 + ((h + style.font->ascent - style.font->descent) >> 1);
    add_text(out, x, baseline, font_ref(style.font), colour, s, l);
}

void paint_button(const Button& button, DisplayList& out) {
    if (!button.visible) return;
    const Style style = find_style(*button.styles, button.style_name);
    // Pressed wins over hovered, and hovering shows only in the modern look.
    const Rgb fill = button.pressed ? style.pressed_rgb
                     : button.hovered && modern_active(widget_modern(button))
                         ? lighten(style.fill_rgb, hover_lighten)
                         : style.fill_rgb;
    // The active and focus rectangles, inset into the face, in the width of the face's outline;
    // a tiny button draws them at size 0.
    auto inset_rect = [&](int inset) {
        // The size stops at 0 because the renderer casts it to unsigned: a width of 5 at inset 3
        // would be -1 and turn huge.
        add_outline_rect(out, button.x1 + inset, button.y1 + inset,
                         std::max(button.x2 - button.x1 - 2 * inset, 0),
                         std::max(button.y2 - button.y1 - 2 * inset, 0), style.border_rgb,
                         style.line_width);
    };
    // The face comes first, since its fill would cover the rectangles and the label.
    add_button_face(out, button.x1, button.y1, button.x2, button.y2, fill, style.border_rgb,
                    style.radius, style.line_width, font_ref(style.font));
    if (button.active) inset_rect(1);
    add_button_label(out, widget_modern(button), style,
                     button.sensitive ? style.fg_rgb : button.disabled_rgb, button.x1, button.y1,
                     button.x2, button.y2, button.text);
    if (button.focused) inset_rect(3);
}

void paint_button(const Button& button) {
    paint_on_window<Button>(button, paint_button);
}

void paint_check_button(const CheckButton& check, DisplayList& out) {
    if (!check.visible) return;
    const Style style = find_style(*check.styles, check.style_name);
    const Rgb text_rgb = check.sensitive ? style.fg_rgb : check.disabled_rgb;
    // The box and its mark at the style set's scale.
    auto s = [q = check.styles->scale](int length) { return scaled(length, q); };
    const int box = s(box_size);
    int h = check.y2 - check.y1;
    int by = check.y1 + (h - box) / 2;
    // Any value other than 1 puts the box on the left.
    bool right = check.indicator_right == 1;
    int bx = right ? check.x2 - s(17) : check.x1 + s(2);
    int be = right ? check.x2 - s(2) : check.x1 + s(17);
    int tx = right ? check.x1 + s(2) : check.x1 + s(23);

    add_check_box(out, bx, by, box, check.box_rgb, style.fill_rgb, style.border_rgb,
                  font_ref(style.font));
    // Inconsistent wins over active: the dash replaces the tick.
    if (check.inconsistent || check.active) {
        int cy = (2 * by + box) / 2;
        const int mark = s(check_mark_width);
        if (check.inconsistent) {
            add_line(out, bx + s(3), cy, be - s(3), cy, text_rgb, mark);
        } else {
            // The two strokes meet below the middle. At scale 1, with x1 and y1 at 0 and a height
            // of 24, a left box has cx 9 and cy 11, so the tick runs (4,11), (8,16), (14,6).
            int cx = (bx + be) / 2;
            add_line(out, cx - s(5), cy, cx - s(1), cy + s(5), text_rgb, mark);
            add_line(out, cx - s(1), cy + s(5), cx + s(5), cy - s(5), text_rgb, mark);
        }
    }
    // Unlike a button's label, this text is not shortened to fit the widget.
    if (style.font)
        add_text(out, tx, check.y1 + (h + style.font->ascent - style.font->descent) / 2,
                 font_ref(style.font), text_rgb, check.text, text_width(style.font, check.text));
    if (check.focused)
        add_rounded_outline(out, check.x1, check.y1, check.x2, check.y2, style.border_rgb,
                            style.radius, style.line_width);
}

void paint_check_button(const CheckButton& check) {
    paint_on_window<CheckButton>(check, paint_check_button);
}
