#pragma once
// A full repaint as one pass: the widget paints inside it leave their flush to the pass's owner,
// who flushes once at the end, and the soft boxes ask the server for the drawable's size once.
// Outside a pass every paint flushes as it ends and every soft box asks.
#include <X11/Xlib.h>

#include <cstdint>

class PaintPass {
  public:
    PaintPass();
    ~PaintPass(); // does not flush: the owner does
    PaintPass(const PaintPass&) = delete;
    PaintPass& operator=(const PaintPass&) = delete;
};

bool paint_pass_open();
// Changes with every outermost pass, so that what was learnt in one is not used in the next.
uint64_t paint_pass_number();

// Ends a widget's paint: XFlush, or nothing inside a pass.
void flush_paint(Display* display);
