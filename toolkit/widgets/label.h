#pragma once
// A label: one or more lines of text, aligned in its rectangle, never filling a background.
#include "toolkit/render/color.h"
#include "toolkit/render/display_list.h"
#include "toolkit/render/style.h"
#include "toolkit/widgets/widget.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

struct Label : Widget {
    double xalign = 0.0; // each line in the free width: 0 left, 1 right
    double yalign = 0.5; // the block of lines in the free height
    bool wrap = false;   // break at spaces
    bool selectable = false;
    bool use_underline = true; // strip mnemonic ampersands
    int selection_start = -1;  // -1: no selection
    int selection_end = -1;    // one past the last selected character
    Rgb disabled_rgb{140, 140, 140};
    Rgb selection_rgb{160, 190, 230};
};

void create_label(Label& label, Display* display, int screen, Window window, GC gc,
                  StyleSet* styles, int x, int y, int width, int height);
// Owners change the text only through this, so a stale selection never survives.
void set_label_text(Label& label, std::string text);

std::vector<std::string> label_lines(const Label& label, const Style& style);
// The label's paint as commands appended to the list: per line that fits, the selection's
// fill under a single line and the text run. Nothing when it is hidden.
void paint_label(const Label& label, DisplayList& out);
// The same list drawn on the label's window.
void paint_label(const Label& label);
