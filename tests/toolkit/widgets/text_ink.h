#pragma once
// Pixel fixtures shared by the label and button tests: a window with a style set, whole-window
// snapshots, table case names, and the ink a plain XDrawString of given runs would leave.
#include "support/xvfb.h"
#include "toolkit/render/color.h"
#include "toolkit/render/style.h"
#include "toolkit/render/theme.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace widget_test {

constexpr const char* font_13 = "-misc-fixed-medium-r-normal--13-*"; // 7 x 13, ascent 11
constexpr Rgb paper{250, 248, 240};
constexpr Rgb ink{20, 40, 60};
constexpr Rgb face{200, 200, 200};
constexpr Rgb face_pressed{120, 120, 120};
constexpr Rgb edge{0, 0, 128};

// Light theme whose colours differ from every style colour above.
inline const Theme test_theme = {"test-light",
                                 "Test light",
                                 "fixture",
                                 0,
                                 {{250, 248, 240},
                                  {20, 40, 60},
                                  {230, 230, 240},
                                  {0, 120, 200},
                                  {160, 190, 230},
                                  {0, 0, 128},
                                  {150, 100, 50}}};

// The test theme's modern style for one test, for the style sets its widgets use (`modern`, or
// `styles`, in the test theme, for widgets that need no style of their own).
struct ModernLook {
    ModernLook() {
        unsetenv("SLATEUI_ROUNDED");
        modern = modern_style_for(&test_theme);
        styles.modern = modern;
        styles.theme = &test_theme;
    }
    ModernLook(const ModernLook&) = delete;
    ModernLook& operator=(const ModernLook&) = delete;
    ModernStyle modern;
    StyleSet styles;
};

// A window with a style set holding one style "default" in the colours above, made through
// caches of its own.
struct Scene {
    TestWindow win;
    ColorCache colors;
    FontCache fonts;
    StyleSet set;
    Scene(int w, int h, bool with_style = true) : win(w, h, paper) {
        set.display = win.display();
        set.window = win.window();
        set.screen = DefaultScreen(win.display());
        set.gc = win.gc();
        set.colors = &colors;
        set.fonts = &fonts;
        if (with_style) add_style(set, "default", face, face_pressed, edge, ink, 0, 1, font_13);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    XFontStruct* font() { return set.styles.empty() ? nullptr : set.styles[0].font; }
};

// A table case's description as a test name: its letters and digits.
inline std::string case_name(const char* description) {
    std::string name;
    for (const char* p = description; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

// One XGetImage of a whole window.
class Snapshot {
  public:
    Snapshot(Display* d, Window w, int width, int height) : width_(width), height_(height) {
        XSync(d, False);
        image_ = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    }
    explicit Snapshot(TestWindow& win)
        : Snapshot(win.display(), win.window(), win.width(), win.height()) {}
    ~Snapshot() {
        if (image_) XDestroyImage(image_);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    Rgb at(int x, int y) const {
        unsigned long p = XGetPixel(image_, x, y);
        return Rgb{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels of exactly this colour in the rectangle (all of the image by default).
    int count(Rgb c, int x = 0, int y = 0, int w = -1, int h = -1) const {
        if (w < 0) w = width_;
        if (h < 0) h = height_;
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) n += at(i, j) == c;
        return n;
    }
    std::vector<bool> mask(Rgb c) const {
        std::vector<bool> m(size_t(width_) * height_);
        for (int j = 0; j < height_; ++j)
            for (int i = 0; i < width_; ++i) m[size_t(j) * width_ + i] = at(i, j) == c;
        return m;
    }

  private:
    XImage* image_ = nullptr;
    int width_, height_;
};

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive; right < left when empty
    bool empty() const { return right < left; }
};

// Bounding box of the pixels of one colour inside a rectangle.
inline Box bounds(const Snapshot& s, Rgb c, int x, int y, int w, int h) {
    Box b{x + w, y + h, -1, -1};
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (s.at(i, j) == c) {
                b.left = std::min(b.left, i);
                b.right = std::max(b.right, i);
                b.top = std::min(b.top, j);
                b.bottom = std::max(b.bottom, j);
            }
    if (b.right < 0) return Box{};
    return b;
}

struct TextRun {
    std::string text;
    int x;
    int baseline;
};

// The pixels that plain XDrawString calls of the runs set in a width x height area.
inline std::vector<bool> expected_ink(Display* d, XFontStruct* font, int width, int height,
                                      const std::vector<TextRun>& runs) {
    Window root = DefaultRootWindow(d);
    Pixmap pm = XCreatePixmap(d, root, width, height, DefaultDepth(d, DefaultScreen(d)));
    GC gc = XCreateGC(d, pm, 0, nullptr);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, pm, gc, 0, 0, width, height);
    XSetForeground(d, gc, 0xffffff);
    if (font) XSetFont(d, gc, font->fid);
    for (const TextRun& r : runs)
        if (font) XDrawString(d, pm, gc, r.x, r.baseline, r.text.data(), int(r.text.size()));
    std::vector<bool> m;
    {
        Snapshot s(d, pm, width, height);
        m = s.mask(Rgb{255, 255, 255});
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pm);
    return m;
}

// Number of pixels where the two masks disagree.
inline int mask_diff(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

inline int mask_count(const std::vector<bool>& m) {
    int n = 0;
    for (bool b : m) n += b;
    return n;
}

} // namespace widget_test
