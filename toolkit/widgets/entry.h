#pragma once
// Single-line text field: caret, selection, horizontal scrolling, input filters, password mask.
#include "toolkit/render/color.h"
#include "toolkit/render/display_list.h"
#include "toolkit/widgets/widget.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Any other positive value aligns right, a negative one left.
enum class EntryAlignment : int32_t { left = 0, centre = 1, right = 2 };
// Any other value keeps the case.
enum class CaseMode : int32_t { keep = 0, upper = 1, lower = 2 };

// Positions count bytes; the text is handled as single-byte characters.
struct Entry : Widget {
    std::string placeholder = "Type here..."; // shown while text is empty
    int32_t cursor = 0;                       // caret, 0 .. text length
    int32_t anchor = 0;                       // other end of the selection; == cursor: none
    int32_t scroll_x = 0;                     // pixels of text scrolled out at the left
    int32_t max_length = 0;                   // 0: unlimited
    bool editable = true;
    bool password = false; // draw every character as "*"
    bool reveal = false;   // real characters although password is set
    EntryAlignment alignment = EntryAlignment::left;
    CaseMode case_mode = CaseMode::keep; // upper folds a-z, lower folds A-Z
    bool digits_only = false;
    bool hide_selection_unfocused = false;
    bool select_all_on_focus = false; // a click selects the whole text
    bool mouse_selecting = false;     // button 1 went down here and is still held
    bool caret_visible = true;
    bool error = false; // the owner refuses the text: outlined in error_rgb until it is mended
    Rgb bg_rgb;
    Rgb disabled_bg_rgb; // background while not sensitive
    Rgb focus_rgb;       // border while focused
    Rgb selection_rgb;
    Rgb placeholder_rgb;
    Rgb disabled_rgb; // text while not sensitive
    Rgb caret_rgb;
    Rgb error_rgb;                     // the outline while `error` is set, focused or not
    std::function<void()> on_change;   // after a keyboard edit
    std::function<void()> on_activate; // Return or keypad Enter
};

void create_entry(Entry& entry, Display* display, int screen, Window window, GC gc,
                  StyleSet* styles, int x, int y, int width, int height);

// Replaces the text through the input filters; runs no callback.
void entry_set_text(Entry& entry, const std::string& s);

// Input; true when the event was consumed.
bool entry_press(Entry& entry, int x, int y, int button);
void entry_drag(Entry& entry, int x); // pointer motion while mouse_selecting
bool entry_release(Entry& entry);
// typed: the bytes XLookupString produced, empty when it produced none.
bool entry_key(Entry& entry, KeySym keysym, std::string_view typed);

// Window x where the unscrolled text starts.
int entry_text_origin(const Entry& entry);
// Width of the first n bytes of the text in the entry's font (8 pixels per byte without one).
int entry_prefix_width(const Entry& entry, int n);
void entry_scroll_to_cursor(Entry& entry);
void entry_delete_selection(Entry& entry);

// The entry's paint as commands appended to the list: its frame (the focus border while
// focused), the selection band, the characters that show, the placeholder and the caret.
// Nothing when it is hidden.
void paint_entry(const Entry& entry, DisplayList& out);
// The same list drawn on the entry's window.
void paint_entry(const Entry& entry);
