#include "toolkit/render/display_list.h"

#include <algorithm>
#include <cstdio>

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

void add_raised_panel(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border,
                      int radius, int line_width, FontRef font) {
    DrawCommand& command = add_command(list, DrawOp::raised_panel, x1, y1, x2 - x1, y2 - y1, fill);
    command.border = border;
    command.radius = radius;
    command.line_width = line_width;
    command.font = font;
}

void add_button_face(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border,
                     int radius, int line_width, FontRef font) {
    DrawCommand& command = add_command(list, DrawOp::button_face, x1, y1, x2 - x1, y2 - y1, fill);
    command.border = border;
    command.radius = radius;
    command.line_width = line_width;
    command.font = font;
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
    command.x2 = x2;
    command.y2 = y2;
    command.line_width = line_width;
    command.dashed = dashed;
}

void add_polyline(DisplayList& list, const ListPoint* points, std::size_t count, Rgb colour,
                  int line_width) {
    if (count < 2) return;
    DrawCommand& command =
        add_command(list, DrawOp::polyline, points[0].x, points[0].y, 0, 0, colour);
    command.line_width = line_width;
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
    add_command(list, DrawOp::panel_outline, x, y, width, height, colour).line_width = 1;
}

void add_clip_push(DisplayList& list, int x, int y, int width, int height) {
    add_command(list, DrawOp::clip_push, x, y, std::max(width, 0), std::max(height, 0), Rgb{});
}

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
    DrawCommand& command = add_command(list, DrawOp::field, x1, y1, x2 - x1, y2 - y1, fill);
    command.border = border;
    command.outline = outline;
    command.radius = radius;
    command.line_width = line_width;
    command.font = font;
}

void add_text(DisplayList& list, int x, int baseline, FontRef font, Rgb colour,
              std::string_view text, int width) {
    if (!font || text.empty()) return;
    DrawCommand& command = add_command(list, DrawOp::text, x, baseline, width, 0, colour);
    command.font = font;
    command.text_start = static_cast<uint32_t>(list.text.size());
    command.text_length = static_cast<uint32_t>(text.size());
    list.text.append(text);
}

std::string_view command_text(const DisplayList& list, const DrawCommand& command) {
    return std::string_view(list.text).substr(command.text_start, command.text_length);
}

void add_image(DisplayList& list, int x, int y, int width, int height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0) return;
    DrawCommand& command = add_command(list, DrawOp::image, x, y, width, height, Rgb{});
    command.pixels_start = static_cast<uint32_t>(list.pixels.size());
    list.pixels.insert(list.pixels.end(), pixels,
                       pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

const uint32_t* command_pixels(const DisplayList& list, const DrawCommand& command) {
    return list.pixels.data() + command.pixels_start;
}

std::span<const ListPoint> command_points(const DisplayList& list, const DrawCommand& command) {
    return std::span<const ListPoint>(list.points)
        .subspan(command.point_start, command.point_count);
}

std::string describe(const DisplayList& list) {
    std::string out;
    char line[128];
    auto hex = [](Rgb c) { return static_cast<unsigned>(c.red << 16 | c.green << 8 | c.blue); };
    for (const DrawCommand& c : list.commands) {
        switch (c.op) {
        case DrawOp::fill_rect:
            std::snprintf(line, sizeof line, "fill %d,%d %dx%d #%06x\n", c.x, c.y, c.width,
                          c.height, hex(c.colour));
            out += line;
            break;
        case DrawOp::outline_rect:
            std::snprintf(line, sizeof line, "outline %d,%d %dx%d #%06x lw%d\n", c.x, c.y, c.width,
                          c.height, hex(c.colour), c.line_width);
            out += line;
            break;
        case DrawOp::known_fill:
            std::snprintf(line, sizeof line, "known fill %d,%d %dx%d #%06x\n", c.x, c.y, c.width,
                          c.height, hex(c.colour));
            out += line;
            break;
        case DrawOp::frame_rect:
            std::snprintf(line, sizeof line, "frame %d,%d %dx%d #%06x lw%d\n", c.x, c.y, c.width,
                          c.height, hex(c.colour), c.line_width);
            out += line;
            break;
        case DrawOp::raised_panel:
            std::snprintf(line, sizeof line,
                          "raised panel %d,%d %dx%d #%06x border #%06x r%d lw%d\n", c.x, c.y,
                          c.width, c.height, hex(c.colour), hex(c.border), c.radius, c.line_width);
            out += line;
            break;
        case DrawOp::button_face:
            std::snprintf(line, sizeof line, "face %d,%d %dx%d #%06x border #%06x r%d lw%d\n", c.x,
                          c.y, c.width, c.height, hex(c.colour), hex(c.border), c.radius,
                          c.line_width);
            out += line;
            break;
        case DrawOp::check_box:
            std::snprintf(line, sizeof line,
                          "check box %d,%d %dx%d #%06x face #%06x border #%06x\n", c.x, c.y,
                          c.width, c.height, hex(c.colour), hex(c.face), hex(c.border));
            out += line;
            break;
        case DrawOp::line:
            std::snprintf(line, sizeof line, "line %d,%d-%d,%d #%06x lw%d%s\n", c.x, c.y, c.x2,
                          c.y2, hex(c.colour), c.line_width, c.dashed ? " dashed" : "");
            out += line;
            break;
        case DrawOp::polyline:
            std::snprintf(line, sizeof line, "polyline #%06x lw%d", hex(c.colour), c.line_width);
            out += line;
            for (const ListPoint& p : command_points(list, c)) {
                std::snprintf(line, sizeof line, " %d,%d", p.x, p.y);
                out += line;
            }
            out += '\n';
            break;
        case DrawOp::panel:
            std::snprintf(line, sizeof line, "panel %d,%d %dx%d #%06x face #%06x border #%06x\n",
                          c.x, c.y, c.width, c.height, hex(c.colour), hex(c.face), hex(c.border));
            out += line;
            break;
        case DrawOp::panel_outline:
            std::snprintf(line, sizeof line, "panel outline %d,%d %dx%d #%06x\n", c.x, c.y, c.width,
                          c.height, hex(c.colour));
            out += line;
            break;
        case DrawOp::clip_push:
            std::snprintf(line, sizeof line, "clip %d,%d %dx%d\n", c.x, c.y, c.width, c.height);
            out += line;
            break;
        case DrawOp::clip_pop:
            out += "clip end\n";
            break;
        case DrawOp::rounded_outline:
            std::snprintf(line, sizeof line, "rounded outline %d,%d %dx%d #%06x r%d lw%d\n", c.x,
                          c.y, c.width, c.height, hex(c.colour), c.radius, c.line_width);
            out += line;
            break;
        case DrawOp::image:
            std::snprintf(line, sizeof line, "image %d,%d %dx%d\n", c.x, c.y, c.width, c.height);
            out += line;
            break;
        case DrawOp::field:
            std::snprintf(line, sizeof line,
                          "field %d,%d %dx%d #%06x border #%06x outline #%06x r%d lw%d\n", c.x, c.y,
                          c.width, c.height, hex(c.colour), hex(c.border), hex(c.outline), c.radius,
                          c.line_width);
            out += line;
            break;
        case DrawOp::text:
            std::snprintf(line, sizeof line, "text %d,%d w%d #%06x '", c.x, c.y, c.width,
                          hex(c.colour));
            out += line;
            out += command_text(list, c);
            out += "'\n";
            break;
        }
    }
    return out;
}
