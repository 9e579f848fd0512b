#include <gtest/gtest.h>

#include "toolkit/render/render_mode.h"

TEST(RenderMode, NamesMapExactlyAndEverythingElseIsRetained) {
    struct Case {
        const char* name;
        int mode;
    };
    for (Case c : {Case{"immediate", 0},
                   {"dirty", 1},
                   {"retained", 2},
                   {"prerender", 2},
                   {"DIRTY", 2},
                   {"", 2},
                   {"imediate", 2}})
        EXPECT_EQ(render_mode_from_name(c.name), c.mode) << c.name;
}
