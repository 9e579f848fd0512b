#include "toolkit/render/xrenderer.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/color.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/style.h"
#include "toolkit/render/x_error_trap.h"

#include <algorithm>
#include <climits>
#include <span>
#include <vector>

namespace {

unsigned long pen_pixel(XRenderer& r, Rgb colour) {
    return alloc_color(r.colors, r.display, r.screen, colour);
}

void fill_command(XRenderer& r, const DrawCommand& c) {
    XSetForeground(r.display, r.gc, pen_pixel(r, c.colour));
    XFillRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                   static_cast<unsigned>(c.height));
    forget_backdrop(r.backdrop, c.x, c.y, c.x + c.width, c.y + c.height);
}

// Foreground, line width and solid (or dashed) lines, whatever the GC was left with.
void renderer_pen(const XRenderer& r, unsigned long pixel, int line_width, bool dashed = false) {
    XGCValues values;
    values.foreground = pixel;
    values.line_width = line_width;
    values.line_style = dashed ? LineOnOffDash : LineSolid;
    XChangeGC(r.display, r.gc, GCForeground | GCLineWidth | GCLineStyle, &values);
}

void outline_command(XRenderer& r, const DrawCommand& c) {
    renderer_pen(r, pen_pixel(r, c.colour), c.line_width);
    XDrawRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                   static_cast<unsigned>(c.height));
}

// The style the shapes of shapes.h draw a face and border with: the command's radius, line
// width and font.
Style face_style(XRenderer& r, const DrawCommand& c, Rgb fill) {
    Style style;
    style.fill_pixel = pen_pixel(r, fill);
    style.border_pixel = pen_pixel(r, c.border);
    style.fill_rgb = fill;
    style.border_rgb = c.border;
    style.rgb_known = true;
    style.radius = c.radius;
    style.line_width = c.line_width;
    style.font = const_cast<XFontStruct*>(static_cast<const XFontStruct*>(c.font));
    return style;
}

void known_fill_command(XRenderer& r, const DrawCommand& c) {
    fill_known(r.backdrop, r.display, r.drawable, r.gc, pen_pixel(r, c.colour), c.x, c.y, c.width,
               c.height);
}

// A thin line lights exactly the pixels note_outline names; a wide one reaches past them.
void frame_command(XRenderer& r, const DrawCommand& c) {
    const unsigned long pixel = pen_pixel(r, c.colour);
    renderer_pen(r, pixel, c.line_width);
    XDrawRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                   static_cast<unsigned>(c.height));
    if (c.line_width <= 1)
        note_outline(r.backdrop, r.display, r.drawable, pixel, c.x, c.y, c.width, c.height);
    else
        forget_backdrop(r.backdrop, c.x - c.line_width, c.y - c.line_width,
                        c.x + c.width + 1 + c.line_width, c.y + c.height + 1 + c.line_width);
}

void raised_panel_command(XRenderer& r, const DrawCommand& c) {
    draw_panel(shape_target(r), face_style(r, c, c.colour), c.x, c.y, c.x + c.width,
               c.y + c.height);
}

void button_face_command(XRenderer& r, const DrawCommand& c) {
    const Style style = face_style(r, c, c.colour);
    renderer_pen(r, style.border_pixel, style.line_width); // the flat face's outline
    draw_button_face(shape_target(r), style, c.x, c.y, c.x + c.width, c.y + c.height);
}

// The box's rounded corners blend over the window's background, not over the last frame's box
// (the repaint clears only the widget's surround); a flat box fills with the colour and is
// outlined.
void check_box_command(XRenderer& r, const DrawCommand& c) {
    const Style style = face_style(r, c, c.face);
    XSetForeground(r.display, r.gc, pen_pixel(r, c.colour));
    if (modern_active(r.modern))
        clear_known(r.backdrop, r.display, r.drawable, c.x - 2, c.y - 2, c.width + 4, c.height + 4);
    const bool soft = fill_color_box(shape_target(r), style, c.colour, true, 0.0, c.x, c.y,
                                     c.x + c.width, c.y + c.height, true);
    renderer_pen(r, style.border_pixel, 1);
    if (!soft)
        XDrawRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                       static_cast<unsigned>(c.height));
}

void thin_renderer_lines(const XRenderer& r) {
    XGCValues values;
    values.line_width = 1;
    values.line_style = LineSolid;
    XChangeGC(r.display, r.gc, GCLineWidth | GCLineStyle, &values);
}

// A line or polyline that leaves the GC's lines wide or dashed.
bool changes_pen(const DrawCommand& c) {
    if (c.op == DrawOp::field) return c.line_width != 1;
    return (c.op == DrawOp::line || c.op == DrawOp::polyline) && (c.line_width != 1 || c.dashed);
}

void line_command(XRenderer& r, const DrawCommand& c) {
    renderer_pen(r, pen_pixel(r, c.colour), c.line_width, c.dashed);
    XDrawLine(r.display, r.drawable, r.gc, c.x, c.y, c.x2, c.y2);
}

void polyline_command(XRenderer& r, const DisplayList& list, const DrawCommand& c) {
    renderer_pen(r, pen_pixel(r, c.colour), c.line_width);
    std::span<const ListPoint> points = command_points(list, c);
    static_assert(sizeof(ListPoint) == sizeof(XPoint) && alignof(ListPoint) == alignof(XPoint));
    // XPoint is two shorts too: the points go out as they lie in the list.
    XDrawLines(r.display, r.drawable, r.gc,
               const_cast<XPoint*>(reinterpret_cast<const XPoint*>(points.data())),
               static_cast<int>(points.size()), CoordModeOrigin);
}

// True when the modern look drew it soft, with its own border.
bool panel_command(XRenderer& r, const DrawCommand& c) {
    const Style style = face_style(r, c, c.face);
    XSetForeground(r.display, r.gc, pen_pixel(r, c.colour)); // the flat fill
    return fill_color_box(shape_target(r), style, c.colour, true, 1.0, c.x, c.y, c.x + c.width,
                          c.y + c.height, true);
}

// The clips pushed by a list, each inside the one before; the GC is unclipped without them.
struct ClipStack {
    std::vector<XRectangle> rects;

    void apply(const XRenderer& r) const {
        if (rects.empty()) {
            XSetClipMask(r.display, r.gc, None);
            return;
        }
        XRectangle top = rects.back();
        XSetClipRectangles(r.display, r.gc, 0, 0, &top, 1, YXBanded);
    }
    void push(const XRenderer& r, const DrawCommand& c) {
        long x1 = c.x, y1 = c.y, x2 = long{c.x} + c.width, y2 = long{c.y} + c.height;
        if (!rects.empty()) {
            const XRectangle& outer = rects.back();
            x1 = std::max<long>(x1, outer.x);
            y1 = std::max<long>(y1, outer.y);
            x2 = std::min<long>(x2, outer.x + outer.width);
            y2 = std::min<long>(y2, outer.y + outer.height);
        }
        x1 = std::clamp<long>(x1, SHRT_MIN, SHRT_MAX);
        y1 = std::clamp<long>(y1, SHRT_MIN, SHRT_MAX);
        rects.push_back(
            XRectangle{static_cast<short>(x1), static_cast<short>(y1),
                       static_cast<unsigned short>(std::clamp<long>(x2 - x1, 0, USHRT_MAX)),
                       static_cast<unsigned short>(std::clamp<long>(y2 - y1, 0, USHRT_MAX))});
        apply(r);
    }
    void pop(const XRenderer& r) {
        if (rects.empty()) return;
        rects.pop_back();
        apply(r);
    }
};

void rounded_outline_command(XRenderer& r, const DrawCommand& c) {
    Style style;
    style.border_pixel = pen_pixel(r, c.colour);
    style.border_rgb = c.colour;
    style.radius = c.radius;
    style.line_width = c.line_width;
    renderer_pen(r, style.border_pixel, style.line_width);
    outline_rounded(shape_target(r), style, c.x, c.y, c.x + c.width, c.y + c.height);
}

void field_command(XRenderer& r, const DrawCommand& c) {
    const Style style = face_style(r, c, c.colour);
    const int x2 = c.x + c.width, y2 = c.y + c.height;
    const bool soft = fill_rounded(shape_target(r), style, c.x, c.y, x2, y2);
    Style pen = style;
    pen.border_rgb = c.outline;
    pen.border_pixel = pen_pixel(r, c.outline);
    renderer_pen(r, pen.border_pixel, pen.line_width);
    outline_rounded(shape_target(r), pen, c.x, c.y, x2, y2, soft);
}

void text_command(XRenderer& r, const DisplayList& list, const DrawCommand& c) {
    const XFontStruct& font = *static_cast<const XFontStruct*>(c.font);
    const unsigned long pixel = pen_pixel(r, c.colour);
    const std::string_view text = command_text(list, c);
    XSetForeground(r.display, r.gc, pixel);
    // Text from outside may hold more than ASCII: draw_string shows it as its characters.
    draw_string(r.display, r.drawable, r.gc, const_cast<XFontStruct*>(&font), c.x, c.y, text);
    note_text(r.backdrop, r.display, r.drawable, font, pixel, c.x, c.y, text.data(),
              static_cast<int>(text.size()), c.width);
}

// An image in the screen's channel layout, or (a colormap screen) point by point in the colour
// cache's pixels. What lay under it is no longer known to the backdrop.
void image_command(XRenderer& r, const DisplayList& list, const DrawCommand& c) {
    const uint32_t* pixels = command_pixels(list, c);
    forget_backdrop(r.backdrop, c.x, c.y, c.x + c.width, c.y + c.height);
    if (put_rgb_words(screen_pixel_format(r.colors, r.display), r.display, r.drawable, r.gc, pixels,
                      c.width, c.height, 0, 0, c.x, c.y, c.width, c.height))
        return;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(y) * c.width + x];
            const Rgb colour{static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                             static_cast<int>(p & 0xFF)};
            XSetForeground(r.display, r.gc, pen_pixel(r, colour));
            XDrawPoint(r.display, r.drawable, r.gc, c.x + x, c.y + y);
        }
}

} // namespace

namespace {

// A GC of the renderer's own, so its copies and clears leave the GC the widgets share as it is.
GC make_renderer_gc(Display* display, Drawable drawable, unsigned long foreground) {
    XGCValues values{};
    values.graphics_exposures = False; // a copy out of a pixmap loses nothing
    values.foreground = foreground;
    return XCreateGC(display, drawable, GCGraphicsExposures | GCForeground, &values);
}

// What the drawing below the renderer knows of its back buffer (backdrop.h).
void publish_back_buffer(XRenderer& r) {
    BackBuffer& b = r.backdrop.back_buffer;
    if (r.back_buffer)
        b = BackBuffer{r.back_buffer, r.clear_gc, r.width, r.height, r.depth};
    else
        b = BackBuffer{};
}

// A back buffer of that size, filled with the background; none when the server has no memory
// for it (then the frames are drawn on the window). Under the display lock: the screenshot's
// thread reads which pixmap it is and its size.
void make_back_buffer(XRenderer& r, int width, int height) {
    XLockDisplay(r.display);
    r.width = width;
    r.height = height;
    free_optional_pixmap(r.display, r.back_buffer);
    r.back_buffer = make_optional_pixmap(r.display, [&] {
        Pixmap pixmap =
            XCreatePixmap(r.display, r.window, static_cast<unsigned>(r.width),
                          static_cast<unsigned>(r.height), static_cast<unsigned>(r.depth));
        XFillRectangle(r.display, pixmap, r.clear_gc, 0, 0, static_cast<unsigned>(r.width),
                       static_cast<unsigned>(r.height));
        return pixmap;
    });
    r.drawable = r.back_buffer ? r.back_buffer : r.window;
    r.frame_drawn = false;
    publish_back_buffer(r);
    XUnlockDisplay(r.display);
}

// The back buffer lost (a failed request about it): draw on the window from now on.
bool back_buffer_usable(XRenderer& r) {
    if (r.back_buffer == 0) return false;
    if (!optional_pixmap_lost(r.display, r.back_buffer)) return true;
    XLockDisplay(r.display);
    r.back_buffer = 0;
    r.drawable = r.window;
    publish_back_buffer(r);
    XUnlockDisplay(r.display);
    return false;
}

void copy_to_window(const XRenderer& r, int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, r.width);
    y2 = std::min(y2, r.height);
    if (x1 >= x2 || y1 >= y2) return;
    XCopyArea(r.display, r.back_buffer, r.window, r.copy_gc, x1, y1, static_cast<unsigned>(x2 - x1),
              static_cast<unsigned>(y2 - y1), x1, y1);
}

// Served from the back buffer: the exposed part in the dirty mode, the whole window in the
// retained one; false asks for a repaint.
bool present_exposed(XRenderer& r, const XExposeEvent& e) {
    if (r.render_mode == render_immediate || !r.frame_drawn || !back_buffer_usable(r)) return false;
    if (r.render_mode == render_dirty)
        copy_to_window(r, e.x, e.y, e.x + e.width, e.y + e.height);
    else
        copy_to_window(r, 0, 0, r.width, r.height);
    XFlush(r.display);
    return true;
}

} // namespace

void start_window_renderer(XRenderer& renderer, Display* display, Window window, int width,
                           int height, int depth, unsigned long background) {
    XRenderer& r = renderer;
    r.display = display;
    r.screen = DefaultScreen(display);
    r.window = window;
    r.gc = DefaultGC(display, r.screen);
    r.depth = depth;
    r.background = background;
    r.copy_gc = make_renderer_gc(display, window, 0);
    r.clear_gc = make_renderer_gc(display, window, background);
    make_back_buffer(r, std::clamp(width, 1, window_side_max),
                     std::clamp(height, 1, window_side_max));
    // Locally the soft boxes read the back buffer; over a network they blend over the copy.
    r.client_copy = !connection_is_local(display);
}

XRenderer::XRenderer(Display* display, int screen, Drawable drawable, GC gc)
    : display(display), screen(screen), drawable(drawable), gc(gc) {}

XRenderer::~XRenderer() {
    stop_window_renderer(*this);
}

void stop_window_renderer(XRenderer& renderer) {
    XRenderer& r = renderer;
    if (!r.display) return;
    free_optional_pixmap(r.display, r.back_buffer);
    if (r.copy_gc) XFreeGC(r.display, r.copy_gc);
    if (r.clear_gc) XFreeGC(r.display, r.clear_gc);
    // What was kept of the frames goes too (the sprites, client memory alone, stay).
    free_kept_boxes(r.shapes);
    r.shapes.memo = ShapeCaches::PassMemo{};
    r.backdrop = Backdrop{};
    r.display = nullptr;
    r.screen = 0;
    r.drawable = 0;
    r.gc = nullptr;
    r.window = 0;
    r.back_buffer = 0;
    r.width = r.height = r.depth = 0;
    r.background = 0;
    r.frame_drawn = false;
    r.client_copy = false;
    r.copy_gc = r.clear_gc = nullptr;
    r.damage = FrameDamage{};
}

bool renderer_window_event(XRenderer& renderer, const XEvent& event, bool& repaint_due) {
    XRenderer& r = renderer;
    if (event.xany.window != r.window) return false;
    switch (event.type) {
    case Expose:
        // Text pixels read back from the window itself may have been covered.
        if (r.back_buffer == 0) forget_text_pixels(r.backdrop);
        if (!present_exposed(r, event.xexpose)) repaint_due = true;
        return true;
    case ConfigureNotify: {
        if (event.xany.send_event) return true; // another client's word, not the server's
        const int width = std::clamp(event.xconfigure.width, 1, window_side_max);
        const int height = std::clamp(event.xconfigure.height, 1, window_side_max);
        if (width != r.width || height != r.height) {
            make_back_buffer(r, width, height);
            repaint_due = true;
        }
        return true;
    }
    case MapNotify:
    case UnmapNotify:
        return true;
    default:
        return false;
    }
}

void begin_frame(XRenderer& renderer) {
    if (!renderer.display) return; // not started: the caller draws on its window
    XLockDisplay(renderer.display);
    back_buffer_usable(renderer);
    renderer.damage = FrameDamage{};
}

void note_damage(XRenderer& renderer, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    FrameDamage& d = renderer.damage;
    if (d.x1 >= d.x2 || d.y1 >= d.y2) {
        d = FrameDamage{x, y, x + width, y + height};
        return;
    }
    d = FrameDamage{std::min(d.x1, x), std::min(d.y1, y), std::max(d.x2, x + width),
                    std::max(d.y2, y + height)};
}

void end_frame(XRenderer& renderer) {
    XRenderer& r = renderer;
    if (!r.display) return;
    if (r.back_buffer) {
        const FrameDamage& d = r.damage;
        copy_to_window(r, d.x1, d.y1, d.x2, d.y2);
        r.frame_drawn = true;
    }
    XFlush(r.display);
    XUnlockDisplay(r.display);
}

void submit(XRenderer& renderer, const DisplayList& list) {
    bool thick = false;      // a run of wide or dashed lines is under way
    bool soft_panel = false; // the last panel was drawn soft
    ClipStack clips;
    for (const DrawCommand& command : list.commands) {
        // A run of wide or dashed lines leaves solid lines 1 wide again, as the widgets drawing
        // directly with the shared GC expect them (sent with the next drawing's GC values, not
        // apart).
        const bool lines = command.op == DrawOp::line || command.op == DrawOp::polyline;
        if (thick && !lines) thin_renderer_lines(renderer);
        thick = changes_pen(command); // a line sets the whole pen it draws with
        switch (command.op) {
        case DrawOp::fill_rect:
            fill_command(renderer, command);
            break;
        case DrawOp::outline_rect:
            outline_command(renderer, command);
            break;
        case DrawOp::text:
            text_command(renderer, list, command);
            break;
        case DrawOp::button_face:
            button_face_command(renderer, command);
            break;
        case DrawOp::check_box:
            check_box_command(renderer, command);
            break;
        case DrawOp::line:
            line_command(renderer, command);
            break;
        case DrawOp::rounded_outline:
            rounded_outline_command(renderer, command);
            break;
        case DrawOp::image:
            image_command(renderer, list, command);
            break;
        case DrawOp::polyline:
            polyline_command(renderer, list, command);
            break;
        case DrawOp::panel:
            soft_panel = panel_command(renderer, command);
            break;
        case DrawOp::panel_outline:
            if (!soft_panel) outline_command(renderer, command);
            break;
        case DrawOp::clip_push:
            clips.push(renderer, command);
            break;
        case DrawOp::clip_pop:
            clips.pop(renderer);
            break;
        case DrawOp::known_fill:
            known_fill_command(renderer, command);
            break;
        case DrawOp::frame_rect:
            frame_command(renderer, command);
            break;
        case DrawOp::raised_panel:
            raised_panel_command(renderer, command);
            break;
        case DrawOp::field:
            field_command(renderer, command);
            break;
        }
    }
    if (thick) thin_renderer_lines(renderer);
    // The GC is shared: no clip outlives the list.
    if (!clips.rects.empty()) XSetClipMask(renderer.display, renderer.gc, None);
}
