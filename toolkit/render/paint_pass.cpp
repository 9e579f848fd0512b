#include "toolkit/render/paint_pass.h"

namespace {

struct PassState {
    int open = 0; // nesting depth
    uint64_t number = 0;
};

PassState& pass_state() {
    static PassState state; // GUI thread only
    return state;
}

} // namespace

PaintPass::PaintPass() {
    if (pass_state().open++ == 0) ++pass_state().number;
}

PaintPass::~PaintPass() {
    --pass_state().open;
}

bool paint_pass_open() {
    return pass_state().open > 0;
}

uint64_t paint_pass_number() {
    return pass_state().number;
}

void flush_paint(Display* display) {
    if (!paint_pass_open()) XFlush(display);
}
