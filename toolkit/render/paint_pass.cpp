/*
 * Counts nested passes, so that only a paint outside every pass flushes by itself.
 */
#include "toolkit/render/paint_pass.h"

PaintPass::PaintPass(PassState& state) : state_(state) {
    if (state_.open++ == 0) ++state_.number;
}

PaintPass::~PaintPass() {
    --state_.open;
}

void flush_paint(Display* display, const PassState& state) {
    if (!paint_pass_open(state)) XFlush(display);
}
