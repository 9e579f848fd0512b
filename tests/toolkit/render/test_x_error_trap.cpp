// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/x_error_trap.h"

#include <X11/Xutil.h>

TEST(XErrorTrap, GetImageOfWindowPartlyOffScreenFailsSoftly) {
    TestWindow window(200, 100, Rgb{10, 20, 30}, 1200, 0); // 1280-wide screen: 120 px beyond
    XErrorTrap trap(window.display());
    XImage* image = XGetImage(window.display(), window.window(), 0, 0, 200, 100, AllPlanes,
                              ZPixmap);
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(trap.failed());
    EXPECT_EQ(trap.error_code(), BadMatch);
}

TEST(XErrorTrap, CleanRequestsReportNoFailureAndNestedTrapsAreIndependent) {
    TestWindow window(50, 40);
    XErrorTrap outer(window.display());
    {
        XErrorTrap inner(window.display());
        XWindowAttributes attributes;
        EXPECT_FALSE(XGetWindowAttributes(window.display(), 0x7fffffff, &attributes));
        EXPECT_TRUE(inner.failed());
    }
    XImage* image = XGetImage(window.display(), window.window(), 0, 0, 50, 40, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    XDestroyImage(image);
    EXPECT_FALSE(outer.failed());
}
