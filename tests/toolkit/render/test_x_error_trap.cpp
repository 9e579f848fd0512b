// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/x_error_trap.h"

#include <X11/Xutil.h>

TEST(XErrorTrap, GetImageOfWindowPartlyOffScreenFailsSoftly) {
    TestWindow window(200, 100, Rgb{10, 20, 30}, 1200, 0); // 1280-wide screen: 120 px beyond
    XErrorTrap trap(window.display());
    XImage* image =
        XGetImage(window.display(), window.window(), 0, 0, 200, 100, AllPlanes, ZPixmap);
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

// A pixmap the server refuses (here by its size, as it refuses one it has no memory for) is
// marked lost when its error arrives, and using or freeing it afterwards ends nothing; a good
// one beside it stays usable, and errors about other resources still reach the handler before.
TEST(OptionalPixmap, ARefusedPixmapIsMarkedLostAndItsUsesStayHarmless) {
    TestWindow window(40, 30);
    Display* d = window.display();
    const Drawable root = DefaultRootWindow(d);
    const unsigned depth = static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d)));
    Pixmap refused = make_optional_pixmap(d, [&] { return XCreatePixmap(d, root, 0, 0, depth); });
    Pixmap good = make_optional_pixmap(d, [&] { return XCreatePixmap(d, root, 8, 8, depth); });
    XCopyArea(d, refused, window.window(), window.gc(), 0, 0, 8, 8, 0, 0);
    XCopyArea(d, good, window.window(), window.gc(), 0, 0, 8, 8, 0, 0);
    XSync(d, False);
    EXPECT_TRUE(optional_pixmap_lost(d, refused));
    EXPECT_FALSE(optional_pixmap_lost(d, good));
    free_optional_pixmap(d, refused);
    free_optional_pixmap(d, good);
    {
        XErrorTrap trap(d); // an error about anything else is no optional pixmap's
        XFreePixmap(d, good);
        EXPECT_TRUE(trap.failed());
        EXPECT_EQ(trap.error_code(), BadPixmap);
    }
}
