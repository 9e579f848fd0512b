/*
 * Records drawing as a list of commands, in call order, and prints such a list as text. The add_
 * functions go through add_command for the common fields and then fill in what their op needs;
 * strings, image pixels and polyline points are appended to arrays shared by the whole list, and a
 * command keeps only where its part lies. command_text, command_pixels and command_points find
 * that part again, so such a command is of use only with its own list. describe walks the commands
 * and writes one entry for each.
 */
#include "toolkit/render/display_list.h"

#include <algorithm>
#include <cstdio>

// Commands hold offsets into the other three, so all four have to be emptied together.
void clear_display_list(DisplayList& list) {
    list.commands.clear();
    list.text.clear();
    list.pixels.clear();
    list.points.clear();
}

namespace {

// A command of the kind at x, y and of that size, in the colour, appended to the list.
DrawCommand& add_command(DisplayList& list, DrawOp op, int x, int y, int width, int height,
                         Rgb colour) {
    // The reference is for setting the op's own fields right away, since the next append may move
    // the commands. Fields not set keep their defaults.
    DrawCommand& command = list.commands.emplace_back();
    command.op = op;
    command.x = x;
    command.y = y;
    command.width = width;
    command.height = height;
    command.colour = colour;
    return command;
}

} // namespace

void add_fill_rect(DisplayList& list, int x, int y, int width, int height, Rgb colour) {
    if (width <= 0 || height <= 0) return;
    add_command(list, DrawOp::fill_rect, x, y, width, height, colour);
}

void add_outline_rect(DisplayList& list, int x, int y, int width, int height, Rgb colour,
                      int line_width) {
    // Unlike a fill, an outline of width or height 0 is kept: XDrawRectangle would light one
    // column or row for it.
    if (width < 0 || height < 0) return;
    add_command(list, DrawOp::outline_rect, x, y, width, height, colour).line_width = line_width;
}

void add_known_fill(DisplayList& list, int x, int y, int width, int height, Rgb colour) {
    if (width <= 0 || height <= 0) return;
    add_command(list, DrawOp::known_fill, x, y, width, height, colour);
}

void add_frame_rect(DisplayList& list, int x, int y, int width, int height, Rgb colour,
                    int line_width) {
    if (width < 0 || height < 0) return;
    add_command(list, DrawOp::frame_rect, x, y, width, height, colour).line_width = line_width;
}

namespace {

// A box given by its edges, filled and bordered, with flat corners of `radius` and soft corners
// sized by `font`: raised panels, button faces and text fields.
DrawCommand& add_edged_box(DisplayList& list, DrawOp op, int x1, int y1, int x2, int y2, Rgb fill,
                           Rgb border, int radius, int line_width, FontRef font) {
    // Edges become a size: x1 = 10 and x2 = 30 give x 10, width 20. Nothing is dropped, so crossed
    // edges are recorded as a negative size. The fill goes into colour, not into face.
    DrawCommand& command = add_command(list, op, x1, y1, x2 - x1, y2 - y1, fill);
    command.border = border;
    command.radius = radius;
    command.line_width = line_width;
    command.font = font;
    return command;
}

} // namespace

void add_raised_panel(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border,
                      int radius, int line_width, FontRef font) {
    add_edged_box(list, DrawOp::raised_panel, x1, y1, x2, y2, fill, border, radius, line_width,
                  font);
}

void add_button_face(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border,
                     int radius, int line_width, FontRef font) {
    add_edged_box(list, DrawOp::button_face, x1, y1, x2, y2, fill, border, radius, line_width,
                  font);
}

void add_check_box(DisplayList& list, int x, int y, int size, Rgb colour, Rgb face, Rgb border,
                   FontRef font) {
    DrawCommand& command = add_command(list, DrawOp::check_box, x, y, size, size, colour);
    command.face = face;
    command.border = border;
    command.font = font;
}

void add_line(DisplayList& list, int x, int y, int x2, int y2, Rgb colour, int line_width,
              bool dashed) {
    DrawCommand& command = add_command(list, DrawOp::line, x, y, 0, 0, colour);
    // The end is kept as a point, not as a size, so a line can run left or up without a negative
    // width.
    command.x2 = x2;
    command.y2 = y2;
    command.line_width = line_width;
    command.dashed = dashed;
}

void add_polyline(DisplayList& list, const ListPoint* points, std::size_t count, Rgb colour,
                  int line_width) {
    // One point makes no segment, and the test also guards points[0] below against an empty array.
    if (count < 2) return;
    DrawCommand& command =
        add_command(list, DrawOp::polyline, points[0].x, points[0].y, 0, 0, colour);
    command.line_width = line_width;
    // The start has to be taken before the insert: with 3 points in the list, a polyline of 4
    // starts at 3 and leaves 7. points must not lie inside list.points, which the insert may move.
    command.point_start = static_cast<uint32_t>(list.points.size());
    command.point_count = static_cast<uint32_t>(count);
    list.points.insert(list.points.end(), points, points + count);
}

void add_panel(DisplayList& list, int x1, int y1, int x2, int y2, Rgb colour, Rgb face, Rgb border,
               FontRef font) {
    DrawCommand& command = add_command(list, DrawOp::panel, x1, y1, x2 - x1, y2 - y1, colour);
    command.face = face;
    command.border = border;
    command.font = font;
}

void add_panel_outline(DisplayList& list, int x, int y, int width, int height, Rgb colour) {
    if (width < 0 || height < 0) return;
    // The line width is fixed at 1, so describe leaves it out for this op.
    add_command(list, DrawOp::panel_outline, x, y, width, height, colour).line_width = 1;
}

void add_clip_push(DisplayList& list, int x, int y, int width, int height) {
    // An empty clip is recorded rather than dropped, because its add_clip_pop would otherwise be
    // left without a partner. Negative sizes become 0.
    add_command(list, DrawOp::clip_push, x, y, std::max(width, 0), std::max(height, 0), Rgb{});
}

// Nothing checks that a push came before; keeping the two in pairs is up to the caller.
void add_clip_pop(DisplayList& list) {
    add_command(list, DrawOp::clip_pop, 0, 0, 0, 0, Rgb{});
}

void add_rounded_outline(DisplayList& list, int x1, int y1, int x2, int y2, Rgb colour, int radius,
                         int line_width) {
    DrawCommand& command =
        add_command(list, DrawOp::rounded_outline, x1, y1, x2 - x1, y2 - y1, colour);
    command.radius = radius;
    command.line_width = line_width;
}

void add_field(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border, Rgb outline,
               int radius, int line_width, FontRef font) {
    add_edged_box(list, DrawOp::field, x1, y1, x2, y2, fill, border, radius, line_width, font)
        .outline = outline;
}

void add_text(DisplayList& list, int x, int baseline, FontRef font, Rgb colour,
              std::string_view text, int width) {
    if (!font || text.empty()) return;
    // y holds the baseline rather than a top edge, and height stays 0; width is taken from the
    // caller as it is.
    DrawCommand& command = add_command(list, DrawOp::text, x, baseline, width, 0, colour);
    command.font = font;
    command.text_start = static_cast<uint32_t>(list.text.size());
    command.text_length = static_cast<uint32_t>(text.size());
    // The characters are copied, so the caller's string may go once the call returns.
    list.text.append(text);
}

std::string_view command_text(const DisplayList& list, const DrawCommand& command) {
    return std::string_view(list.text).substr(command.text_start, command.text_length);
}

void add_image(DisplayList& list, int x, int y, int width, int height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0) return;
    DrawCommand& command = add_command(list, DrawOp::image, x, y, width, height, Rgb{});
    command.pixels_start = static_cast<uint32_t>(list.pixels.size());
    // Exactly width x height values are read from pixels and copied. Casting before the
    // multiplication keeps 50000 x 50000 from overflowing an int.
    list.pixels.insert(list.pixels.end(), pixels,
                       pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

const uint32_t* command_pixels(const DisplayList& list, const DrawCommand& command) {
    // The pointer carries no length: that is the command's width times its height. The next
    // add_image may move the pixels and leave the pointer stale.
    return list.pixels.data() + command.pixels_start;
}

std::span<const ListPoint> command_points(const DisplayList& list, const DrawCommand& command) {
    return std::span<const ListPoint>(list.points)
        .subspan(command.point_start, command.point_count);
}

namespace {

// What describe prints of a command besides its name, in this order.
enum DescribedField : unsigned {
    // One bit each, so that they can be combined: box | colour | line_width is 67.
    box = 1, // x,y widthxheight
    colour = 2,
    face = 4,
    border = 8,
    outline = 16,
    radius = 32,
    line_width = 64,
};

struct OpDescription {
    const char* name;
    unsigned fields;
};

// Lines, polylines, texts and clip ends are described on their own.
OpDescription description_of(DrawOp op) {
    switch (op) {
    case DrawOp::fill_rect:
        return {"fill", box | colour};
    case DrawOp::outline_rect:
        return {"outline", box | colour | line_width};
    case DrawOp::known_fill:
        return {"known fill", box | colour};
    case DrawOp::frame_rect:
        return {"frame", box | colour | line_width};
    case DrawOp::raised_panel:
        return {"raised panel", box | colour | border | radius | line_width};
    case DrawOp::button_face:
        return {"face", box | colour | border | radius | line_width};
    case DrawOp::check_box:
        return {"check box", box | colour | face | border};
    case DrawOp::panel:
        return {"panel", box | colour | face | border};
    case DrawOp::panel_outline:
        return {"panel outline", box | colour};
    case DrawOp::clip_push:
        return {"clip", box};
    case DrawOp::rounded_outline:
        return {"rounded outline", box | colour | radius | line_width};
    case DrawOp::image:
        // Only the box is printed, so two images of one size and place look alike whatever their
        // pixels.
        return {"image", box};
    case DrawOp::field:
        return {"field", box | colour | border | outline | radius | line_width};
    default:
        return {"?", 0};
    }
}

unsigned hex(Rgb c) {
    // Channels are not masked, so each has to lie in 0 to 255: {20, 40, 60} gives 0x14283c.
    return static_cast<unsigned>(c.red << 16 | c.green << 8 | c.blue);
}

void describe_fields(std::string& out, const DrawCommand& c, OpDescription d) {
    char field[48];
    auto add = [&](unsigned which, const char* format, auto... values) {
        if (!(d.fields & which)) return;
        std::snprintf(field, sizeof field, format, values...);
        out += field;
    };
    out += d.name;
    add(box, " %d,%d %dx%d", c.x, c.y, c.width, c.height);
    add(colour, " #%06x", hex(c.colour));
    add(face, " face #%06x", hex(c.face));
    add(border, " border #%06x", hex(c.border));
    add(outline, " outline #%06x", hex(c.outline));
    add(radius, " r%d", c.radius);
    add(line_width, " lw%d", c.line_width);
    out += '\n';
}

} // namespace

// A fill of 30 by 4 at 1, 2 in {20, 40, 60} gives "fill 1,2 30x4 #14283c". Fonts are not printed
// for any op.
std::string describe(const DisplayList& list) {
    std::string out;
    char line[128];
    for (const DrawCommand& c : list.commands) {
        switch (c.op) {
        case DrawOp::line:
            std::snprintf(line, sizeof line, "line %d,%d-%d,%d #%06x lw%d%s\n", c.x, c.y, c.x2,
                          c.y2, hex(c.colour), c.line_width, c.dashed ? " dashed" : "");
            out += line;
            break;
        case DrawOp::polyline:
            std::snprintf(line, sizeof line, "polyline #%06x lw%d", hex(c.colour), c.line_width);
            out += line;
            // Points are added one by one, as a long polyline would not fit in the 128 characters
            // of line.
            for (const ListPoint& p : command_points(list, c)) {
                std::snprintf(line, sizeof line, " %d,%d", p.x, p.y);
                out += line;
            }
            out += '\n';
            break;
        case DrawOp::clip_pop:
            out += "clip end\n";
            break;
        case DrawOp::text:
            std::snprintf(line, sizeof line, "text %d,%d w%d #%06x '", c.x, c.y, c.width,
                          hex(c.colour));
            out += line;
            // Appended directly, so a text of any length is printed whole, with quotes and line
            // breaks left as they are.
            out += command_text(list, c);
            out += "'\n";
            break;
        default:
            describe_fields(out, c, description_of(c.op));
            break;
        }
    }
    return out;
}
