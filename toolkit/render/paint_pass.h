#pragma once
// A full repaint as one pass: the widget paints inside it leave their flush to the pass's owner,
// who flushes once at the end, and the soft boxes ask the server for the drawable's size once.
// Outside a pass every paint flushes as it ends and every soft box asks. Each renderer keeps the
// state of its own passes (xrenderer.h).
#include <X11/Xlib.h>

#include <cstdint>

struct PassState {
    int open = 0;        // nesting depth
    uint64_t number = 0; // counts the outermost passes, so that what one learnt is not used later
};

class PaintPass {
  public:
    explicit PaintPass(PassState& state);
    ~PaintPass(); // does not flush: the owner does
    PaintPass(const PaintPass&) = delete;
    PaintPass& operator=(const PaintPass&) = delete;

  private:
    PassState& state_;
};

inline bool paint_pass_open(const PassState& state) {
    return state.open > 0;
}

// Ends a widget's paint: XFlush, or nothing inside a pass.
void flush_paint(Display* display, const PassState& state);
