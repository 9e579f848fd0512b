#include "toolkit/render/display_list.h"

#include <cstdio>

void clear_display_list(DisplayList& list) {
    list.commands.clear();
    list.text.clear();
}

void add_fill_rect(DisplayList& list, int x, int y, int width, int height, Rgb colour) {
    if (width <= 0 || height <= 0) return;
    DrawCommand command;
    command.op = DrawOp::fill_rect;
    command.x = x;
    command.y = y;
    command.width = width;
    command.height = height;
    command.colour = colour;
    list.commands.push_back(command);
}

void add_text(DisplayList& list, int x, int baseline, FontRef font, Rgb colour,
              std::string_view text, int width) {
    if (!font || text.empty()) return;
    DrawCommand command;
    command.op = DrawOp::text;
    command.x = x;
    command.y = baseline;
    command.width = width;
    command.colour = colour;
    command.font = font;
    command.text_start = static_cast<uint32_t>(list.text.size());
    command.text_length = static_cast<uint32_t>(text.size());
    list.text.append(text);
    list.commands.push_back(command);
}

std::string_view command_text(const DisplayList& list, const DrawCommand& command) {
    return std::string_view(list.text).substr(command.text_start, command.text_length);
}

std::string describe(const DisplayList& list) {
    std::string out;
    char line[96];
    for (const DrawCommand& c : list.commands) {
        const unsigned rgb =
            static_cast<unsigned>(c.colour.red << 16 | c.colour.green << 8 | c.colour.blue);
        if (c.op == DrawOp::fill_rect) {
            std::snprintf(line, sizeof line, "fill %d,%d %dx%d #%06x\n", c.x, c.y, c.width,
                          c.height, rgb);
            out += line;
        } else {
            std::snprintf(line, sizeof line, "text %d,%d w%d #%06x '", c.x, c.y, c.width, rgb);
            out += line;
            out += command_text(list, c);
            out += "'\n";
        }
    }
    return out;
}
