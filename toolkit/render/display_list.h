#pragma once
// What a widget paints, as data: a plain sequence of drawing commands in window coordinates with
// RGB colours, which the renderer (xrenderer.h) carries out on the server. Painting a widget
// into one needs no display, and two lists compare as values, so tests hold a widget's paint
// against the commands it must give. No display needed.
#include "toolkit/render/rgb.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class DrawOp : uint8_t {
    fill_rect,    // the rectangle in the colour
    outline_rect, // its edges, as a line of line_width around (x, y, width + 1, height + 1)
    text,         // a run of text in a font and colour from (x, baseline)
    button_face,  // a push button's face: soft or rounded, filled in the colour, bordered
    check_box,    // a check button's box: soft over the window's background, or flat and outlined
    line,         // from (x, y) to (x2, y2), line_width wide
    rounded_outline, // the edges of a rounded rectangle (the flat face's corners), line_width wide
    image,           // width x height pixels from (x, y), row by row in DisplayList::pixels
    polyline,        // the list's points [point_start, point_start + point_count) joined
    panel,           // a widget's background: soft with a shadow in the modern look, else flat
    panel_outline,   // outline_rect of the flat look's panel; nothing after a soft one
    clip_push,       // later commands draw only inside the rectangle (and the clips around it)
    clip_pop,        // the clip pushed last ends
    known_fill,      // fill_rect whose colour soft boxes drawn over it blend with unread
    raised_panel,    // a raised panel at the edges: soft, or filled and outlined with radius
    frame_rect,      // outline_rect on a widget's edges, its thin line known as drawn
    field,           // a text field's frame: a rounded fill (soft in the modern look) and outline
};

// A point of a polyline, in the X protocol's range.
struct ListPoint {
    int16_t x = 0, y = 0;
    bool operator==(const ListPoint&) const = default;
};

// The renderer's font (the server's font with its metrics), opaque here; null: none.
using FontRef = const void*;

struct DrawCommand {
    DrawOp op = DrawOp::fill_rect;
    int x = 0, y = 0;   // fill_rect: top left; text: start of the baseline
    int x2 = 0, y2 = 0; // line: the end
    int width = 0;      // fill_rect, outline_rect, button_face: the size; text: the run's advance
    int height = 0;
    Rgb colour;
    Rgb border;     // button_face, check_box, panel, raised_panel: the style's border
    Rgb face;       // check_box: the style's face
    Rgb outline;    // field: the outline's colour (border: the soft fill's own border)
    int radius = 0; // button_face, rounded_outline, raised_panel: of the flat corners
    // outline_rect, frame_rect, button_face, line, rounded_outline, polyline, raised_panel
    int line_width = 0;
    bool dashed = false;     // line: on-off dashes
    FontRef font = nullptr;  // text; button_face, check_box, raised_panel: sizes soft corners
    uint32_t text_start = 0; // text: where its characters lie in DisplayList::text
    uint32_t text_length = 0;
    uint32_t pixels_start = 0; // image: where its pixels lie in DisplayList::pixels
    uint32_t point_start = 0;  // polyline: where its points lie in DisplayList::points
    uint32_t point_count = 0;
    bool operator==(const DrawCommand&) const = default;
};

struct DisplayList {
    std::vector<DrawCommand> commands;
    std::string text;              // the characters of every text command, one run after another
    std::vector<uint32_t> pixels;  // every image command's pixels (0x00RRGGBB), one after another
    std::vector<ListPoint> points; // the points of every polyline, one run after another
    bool operator==(const DisplayList&) const = default;
};

// Empties the list and keeps its memory, for the next frame.
void clear_display_list(DisplayList& list);
// Nothing for an empty rectangle.
void add_fill_rect(DisplayList& list, int x, int y, int width, int height, Rgb colour);
// Nothing for negative sizes; a zero size is a line or a point.
void add_outline_rect(DisplayList& list, int x, int y, int width, int height, Rgb colour,
                      int line_width);
// The face of a push button at the edges x1, y1, x2, y2 in the style's colours, radius, line
// width and font.
void add_button_face(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border,
                     int radius, int line_width, FontRef font);
// The box of a check button at x, y, `size` square, in the colour (white standing for the
// style's face), the style's face and border colours and font.
void add_check_box(DisplayList& list, int x, int y, int size, Rgb colour, Rgb face, Rgb border,
                   FontRef font);
void add_line(DisplayList& list, int x, int y, int x2, int y2, Rgb colour, int line_width,
              bool dashed = false);
// The points, joined in order by lines line_width wide; nothing for fewer than two.
void add_polyline(DisplayList& list, const ListPoint* points, std::size_t count, Rgb colour,
                  int line_width);
// A widget's background box at the edges x1, y1, x2, y2 in the colour (white standing for the
// style's face `face`), bordered in `border` where it is soft; `font` sizes its corners.
void add_panel(DisplayList& list, int x1, int y1, int x2, int y2, Rgb colour, Rgb face, Rgb border,
               FontRef font);
// The flat look's outline of the last panel, as add_outline_rect; a soft panel has its own.
void add_panel_outline(DisplayList& list, int x, int y, int width, int height, Rgb colour);
// Until the matching add_clip_pop, commands draw only inside the rectangle (a negative size is
// empty) and inside every clip pushed before it.
void add_clip_push(DisplayList& list, int x, int y, int width, int height);
void add_clip_pop(DisplayList& list);
void add_rounded_outline(DisplayList& list, int x1, int y1, int x2, int y2, Rgb colour, int radius,
                         int line_width);
// As add_fill_rect; soft shapes drawn over the rectangle later in the frame blend over its colour
// without reading it back.
void add_known_fill(DisplayList& list, int x, int y, int width, int height, Rgb colour);
// A raised panel at the edges x1, y1, x2, y2 (a table's header cell, an icon's plate) in the
// style's fill and border colours, radius, line width and font.
void add_raised_panel(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border,
                      int radius, int line_width, FontRef font);
// As add_outline_rect, for the border on a widget's own edges.
void add_frame_rect(DisplayList& list, int x, int y, int width, int height, Rgb colour,
                    int line_width);
// A text field's frame at the edges x1, y1, x2, y2: filled in `fill` with the flat corners of
// `radius` (a soft box bordered in `border` in the modern look), then outlined in `outline`,
// `line_width` wide; a thin outline is left out over a soft fill, which has its own border.
void add_field(DisplayList& list, int x1, int y1, int x2, int y2, Rgb fill, Rgb border, Rgb outline,
               int radius, int line_width, FontRef font);
// Nothing without a font or characters; `width` is the run's advance in the font.
void add_text(DisplayList& list, int x, int baseline, FontRef font, Rgb colour,
              std::string_view text, int width);
std::string_view command_text(const DisplayList& list, const DrawCommand& command);
// An image of width x height 0x00RRGGBB pixels (row by row, `pixels` holding at least that
// many) put with its top left at (x, y); nothing for an empty one.
void add_image(DisplayList& list, int x, int y, int width, int height, const uint32_t* pixels);
const uint32_t* command_pixels(const DisplayList& list, const DrawCommand& command);
std::span<const ListPoint> command_points(const DisplayList& list, const DrawCommand& command);

// One line per command ("fill 10,20 30x4 #rrggbb", "text 12,33 w40 #rrggbb 'abc'", ...), for
// test messages.
std::string describe(const DisplayList& list);
