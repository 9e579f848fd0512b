#include "toolkit/render/xrenderer.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/color.h"

namespace {

void fill_rect(const XRenderer& r, const DrawCommand& c) {
    XSetForeground(r.display, r.gc, alloc_color(r.display, r.screen, c.colour));
    XFillRectangle(r.display, r.drawable, r.gc, c.x, c.y, static_cast<unsigned>(c.width),
                   static_cast<unsigned>(c.height));
    forget_backdrop(c.x, c.y, c.x + c.width, c.y + c.height);
}

void draw_text(const XRenderer& r, const DisplayList& list, const DrawCommand& c) {
    const XFontStruct& font = *static_cast<const XFontStruct*>(c.font);
    const unsigned long pixel = alloc_color(r.display, r.screen, c.colour);
    const std::string_view text = command_text(list, c);
    XSetFont(r.display, r.gc, font.fid);
    XSetForeground(r.display, r.gc, pixel);
    XDrawString(r.display, r.drawable, r.gc, c.x, c.y, text.data(), static_cast<int>(text.size()));
    note_text(r.display, r.drawable, font, pixel, c.x, c.y, text.data(),
              static_cast<int>(text.size()), c.width);
}

} // namespace

void submit(const XRenderer& renderer, const DisplayList& list) {
    for (const DrawCommand& command : list.commands) {
        switch (command.op) {
        case DrawOp::fill_rect:
            fill_rect(renderer, command);
            break;
        case DrawOp::text:
            draw_text(renderer, list, command);
            break;
        }
    }
}
