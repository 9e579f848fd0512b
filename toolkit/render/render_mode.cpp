/*
 * Turns a mode name, passed in or read from the environment, into a RenderMode; matching is exact
 * and case-sensitive.
 */
#include "toolkit/render/render_mode.h"

#include <cstdlib>
#include <cstring>

RenderMode render_mode_from_name(const char* name) {
    if (name && std::strcmp(name, "immediate") == 0) return render_immediate;
    if (name && std::strcmp(name, "dirty") == 0) return render_dirty;
    return render_retained;
}

RenderMode render_mode_from_environment() {
    return render_mode_from_name(std::getenv("SLATEUI_RENDER_MODE"));
}
