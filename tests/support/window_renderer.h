#pragma once
// A renderer that draws straight on a test window (no back buffer), in the look given; its
// sprites, kept soft boxes, backdrop and paint passes are its own.
#include "support/xvfb.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/xrenderer.h"

struct WindowRenderer {
    XRenderer renderer;

    explicit WindowRenderer(const TestWindow& window, const ModernStyle& modern = {})
        : renderer(window.display(), DefaultScreen(window.display()), window.window(),
                   window.gc()) {
        renderer.modern = modern;
    }
    // What the shapes draw with (shapes.h).
    ShapeTarget target() { return shape_target(renderer); }
};
