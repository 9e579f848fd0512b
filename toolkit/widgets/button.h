#pragma once
// Push button and check button: the input operations change state and answer whether they
// consumed the event; the paint operations only read the record.
#include "toolkit/render/color.h"
#include "toolkit/render/display_list.h"
#include "toolkit/render/style.h"
#include "toolkit/widgets/widget.h"

#include <X11/Xlib.h>

#include <functional>
#include <string>

struct Button : Widget {
    bool pressed = false; // mouse button 1 went down here and has not been released
    bool hovered = false; // the pointer is over it: a lighter face in the modern look
    bool active = false;  // draws an extra rectangle one pixel inside the edge
    int response_id = 0;  // reported on activation when not 0
    Rgb disabled_rgb{140, 140, 140};
    std::function<void()> command;
    bool responded = false; // an activation with a non-zero response_id happened
    int last_response = 0;
};

struct CheckButton : Widget {
    bool pressed = false;
    bool active = true;        // checked
    bool inconsistent = false; // draws a dash instead of the tick
    int indicator_right = 0;   // 1: box at the right end, text at the left
    Rgb disabled_rgb{140, 140, 140};
    Rgb box_rgb{255, 255, 255};
    std::function<void()> on_clicked;     // after each toggle
    std::function<void(bool)> on_toggled; // with the new state, before on_clicked
};

void create_button(Button& button, Display* display, int screen, Window window, GC gc,
                   StyleSet* styles, int x, int y, int width, int height);
void create_check_button(CheckButton& check, Display* display, int screen, Window window, GC gc,
                         StyleSet* styles, int x, int y, int width, int height);

// Visible and inside the rectangle, minus the rounded corners while the modern style is active.
bool button_hit(const Widget& widget, int px, int py);
bool button_press(Button& button, int px, int py, unsigned mouse_button);
bool button_press(CheckButton& check, int px, int py, unsigned mouse_button);
bool button_release(Button& button, int px, int py, unsigned mouse_button);
bool button_release(CheckButton& check, int px, int py, unsigned mouse_button);
// Return or space on a focused, sensitive widget activates or toggles it.
bool button_key(Button& button, unsigned long keysym);
bool button_key(CheckButton& check, unsigned long keysym);

// Sets whether the pointer is over the button; true when that changed.
bool button_hover(Button& button, bool over);

void button_activate(Button& button);
void check_toggle(CheckButton& check);
// Unchecks without running on_clicked; on_toggled hears false only when the state changed.
void check_set_inactive(CheckButton& check);

// The button's paint as commands appended to the list: its face (pressed: in the pressed
// colour; hovered in the modern look: lighter), the active rectangle, the caption (greyed while
// insensitive, shortened with "..." when it does not fit) and the focus rectangle. Nothing when it
// is hidden.
void paint_button(const Button& button, DisplayList& out);
// The same list drawn on the button's window.
void paint_button(const Button& button);
// The check button's paint as commands: its box, the tick (or the dash while inconsistent), the
// text and the focus outline. Nothing when it is hidden.
void paint_check_button(const CheckButton& check, DisplayList& out);
// The same list drawn on the check button's window.
void paint_check_button(const CheckButton& check);
// The caption centred in the rectangle, shortened with "..." when it does not fit, in the
// colour.
void add_button_label(DisplayList& out, const ModernStyle& modern, const Style& style, Rgb colour,
                      int x1, int y1, int x2, int y2, const std::string& text);
