#include "toolkit/render/xrenderer.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/color.h"
#include "toolkit/render/frame_cache.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/style.h"

namespace {

void fill_command(const XRenderer& r, const DrawCommand& c) {
    XSetForeground(r.display, r.gc, alloc_color(r.display, r.screen, c.colour));
    XFillRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                   static_cast<unsigned>(c.height));
    forget_backdrop(c.x, c.y, c.x + c.width, c.y + c.height);
}

// Foreground, line width and solid lines, whatever the GC was left with.
void renderer_pen(const XRenderer& r, unsigned long pixel, int line_width) {
    XGCValues values;
    values.foreground = pixel;
    values.line_width = line_width;
    values.line_style = LineSolid;
    XChangeGC(r.display, r.gc, GCForeground | GCLineWidth | GCLineStyle, &values);
}

void outline_command(const XRenderer& r, const DrawCommand& c) {
    renderer_pen(r, alloc_color(r.display, r.screen, c.colour), c.line_width);
    XDrawRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                   static_cast<unsigned>(c.height));
}

// The style the shapes of shapes.h draw a face and border with: the command's radius, line
// width and font.
Style face_style(const XRenderer& r, const DrawCommand& c, Rgb fill) {
    Style style;
    style.fill_pixel = alloc_color(r.display, r.screen, fill);
    style.border_pixel = alloc_color(r.display, r.screen, c.border);
    style.fill_rgb = fill;
    style.border_rgb = c.border;
    style.rgb_known = true;
    style.radius = c.radius;
    style.line_width = c.line_width;
    style.font = const_cast<XFontStruct*>(static_cast<const XFontStruct*>(c.font));
    return style;
}

void known_fill_command(const XRenderer& r, const DrawCommand& c) {
    fill_known(r.display, r.drawable, r.gc, alloc_color(r.display, r.screen, c.colour), c.x, c.y,
               c.width, c.height);
}

// A thin line lights exactly the pixels note_outline names; a wide one reaches past them.
void frame_command(const XRenderer& r, const DrawCommand& c) {
    const unsigned long pixel = alloc_color(r.display, r.screen, c.colour);
    renderer_pen(r, pixel, c.line_width);
    XDrawRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                   static_cast<unsigned>(c.height));
    if (c.line_width <= 1)
        note_outline(r.display, r.drawable, pixel, c.x, c.y, c.width, c.height);
    else
        forget_backdrop(c.x - c.line_width, c.y - c.line_width, c.x + c.width + 1 + c.line_width,
                        c.y + c.height + 1 + c.line_width);
}

void panel_command(const XRenderer& r, const DrawCommand& c) {
    draw_panel(r.display, r.drawable, r.gc, face_style(r, c, c.colour), c.x, c.y, c.x + c.width,
               c.y + c.height);
}

void button_face_command(const XRenderer& r, const DrawCommand& c) {
    const Style style = face_style(r, c, c.colour);
    renderer_pen(r, style.border_pixel, style.line_width); // the flat face's outline
    draw_button_face(r.display, r.drawable, r.gc, style, c.x, c.y, c.x + c.width, c.y + c.height);
}

// The box's rounded corners blend over the window's background, not over the last frame's box
// (the repaint clears only the widget's surround); a flat box fills with the colour and is
// outlined.
void check_box_command(const XRenderer& r, const DrawCommand& c) {
    const Style style = face_style(r, c, c.face);
    XSetForeground(r.display, r.gc, alloc_color(r.display, r.screen, c.colour));
    if (modern_active())
        clear_known(r.display, r.drawable, c.x - 2, c.y - 2, c.width + 4, c.height + 4);
    const bool soft = fill_color_box(r.display, r.drawable, r.gc, style, c.colour, true, 0.0, c.x,
                                     c.y, c.x + c.width, c.y + c.height, true);
    renderer_pen(r, style.border_pixel, 1);
    if (!soft)
        XDrawRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                       static_cast<unsigned>(c.height));
}

void thin_renderer_lines(const XRenderer& r) {
    XGCValues values;
    values.line_width = 1;
    XChangeGC(r.display, r.gc, GCLineWidth, &values);
}

void line_command(const XRenderer& r, const DrawCommand& c) {
    renderer_pen(r, alloc_color(r.display, r.screen, c.colour), c.line_width);
    XDrawLine(r.display, r.drawable, r.gc, c.x, c.y, c.x2, c.y2);
}

void rounded_outline_command(const XRenderer& r, const DrawCommand& c) {
    Style style;
    style.border_pixel = alloc_color(r.display, r.screen, c.colour);
    style.border_rgb = c.colour;
    style.radius = c.radius;
    style.line_width = c.line_width;
    renderer_pen(r, style.border_pixel, style.line_width);
    outline_rounded(r.display, r.drawable, r.gc, style, c.x, c.y, c.x + c.width, c.y + c.height);
}

void text_command(const XRenderer& r, const DisplayList& list, const DrawCommand& c) {
    const XFontStruct& font = *static_cast<const XFontStruct*>(c.font);
    const unsigned long pixel = alloc_color(r.display, r.screen, c.colour);
    const std::string_view text = command_text(list, c);
    XSetForeground(r.display, r.gc, pixel);
    // Text from outside may hold more than ASCII: draw_string shows it as its characters.
    draw_string(r.display, r.drawable, r.gc, const_cast<XFontStruct*>(&font), c.x, c.y, text);
    note_text(r.display, r.drawable, font, pixel, c.x, c.y, text.data(),
              static_cast<int>(text.size()), c.width);
}

} // namespace

void start_window_renderer(Display* display, Window window, int width, int height, int depth) {
    track_window(window, width, height, depth);
    // Locally the soft boxes read the window back; over a network they blend over the copy.
    backdrop_tracking() = !connection_is_local(display);
}

bool renderer_window_event(Display* display, Window window, const XEvent& event,
                           bool& repaint_due) {
    switch (event.type) {
    case Expose: {
        const XExposeEvent& e = event.xexpose;
        forget_text_pixels(); // read back while the window may have been covered
        if (!present_from_cache(display, window, e.x, e.y, e.width, e.height)) repaint_due = true;
        return true;
    }
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
        note_window_event(event); // the frame cache's size and map state, without asking
        return true;
    case GraphicsExpose:
    case NoExpose:
        note_capture_outcome(event);
        return true;
    default:
        return false;
    }
}

void submit(const XRenderer& renderer, const DisplayList& list) {
    bool thick = false; // a run of wide lines is under way
    for (const DrawCommand& command : list.commands) {
        // A run of wide lines leaves the line width at 1 again, as the widgets drawing directly
        // with the shared GC expect it (sent with the next drawing's GC values, not apart).
        if (thick && command.op != DrawOp::line) thin_renderer_lines(renderer);
        thick = command.op == DrawOp::line && command.line_width != 1;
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
        case DrawOp::known_fill:
            known_fill_command(renderer, command);
            break;
        case DrawOp::frame_rect:
            frame_command(renderer, command);
            break;
        case DrawOp::panel:
            panel_command(renderer, command);
            break;
        }
    }
    if (thick) thin_renderer_lines(renderer);
}
