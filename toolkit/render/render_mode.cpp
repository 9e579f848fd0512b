#include "toolkit/render/render_mode.h"

#include <cstdlib>
#include <cstring>

int render_mode_from_name(const char* name) {
    if (name && std::strcmp(name, "immediate") == 0) return render_immediate;
    if (name && std::strcmp(name, "dirty") == 0) return render_dirty;
    return render_retained;
}

int& render_mode() {
    static int mode = [] {
        const char* value = std::getenv("SLATEUI_RENDER_MODE");
        return value ? render_mode_from_name(value) : int{render_retained};
    }();
    return mode;
}
