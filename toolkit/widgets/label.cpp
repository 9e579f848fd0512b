/*
 * Turns a label's text into one or more rows and adds them to a display list, aligned within the
 * widget's rectangle. Text is stripped of mnemonic marks first and wrapped second, so widths are
 * measured on what is shown. Layout is recomputed on each paint from the current text, style and
 * size; nothing is cached. The selection is a pair of byte offsets into the raw text, with -1 for
 * none.
 */
#include "toolkit/widgets/label.h"

#include "toolkit/render/theme.h"
#include "toolkit/widgets/paint_list.h"

#include <algorithm>

namespace {

constexpr int pad_flat = 2; // text padding on each side without the modern style
constexpr int line_height_nofont = 14;

// A single '&' is dropped and a doubled one becomes a literal '&': "&Cut && Paste" gives "Cut &
// Paste".
std::string strip_mnemonics(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

int side_padding(const ModernStyle& modern, const Style& style) {
    return modern_active(modern) ? std::max(text_padding(modern, font_height(style)), pad_flat)
                                 : pad_flat;
}

// Greedy fill: a word joins the current line unless the result would exceed avail. A word wider
// than avail is never split and gets its own line. Empty source still yields one empty line.
std::vector<std::string> wrap_words(const std::string& source, XFontStruct* font, int avail) {
    std::vector<std::string> lines;
    std::string current;
    auto take = [&](std::string piece) {
        // Also true after leading spaces, whose empty pieces are replaced here and so vanish.
        if (current.empty()) {
            current = std::move(piece);
            return;
        }
        std::string candidate = current + " " + piece;
        if (text_width(font, candidate) > avail) {
            lines.push_back(std::move(current));
            current = std::move(piece);
        } else {
            current = std::move(candidate);
        }
    };
    std::size_t start = 0;
    for (std::size_t space; (space = source.find(' ', start)) != std::string::npos;
         start = space + 1)
        take(source.substr(start, space - start));
    take(source.substr(start));
    lines.push_back(std::move(current));
    return lines;
}

} // namespace

void create_label(Label& label, Display* display, int screen, Window window, GC gc,
                  StyleSet* styles, int x, int y, int width, int height) {
    init_widget(label, display, screen, window, gc, styles, x, y, width, height, "GtkLabel",
                "Label");
    const Theme* theme = widget_theme(label);
    label.xalign = 0.0;
    label.yalign = 0.5;
    label.wrap = false;
    label.selectable = false;
    label.use_underline = true;
    label.selection_start = -1;
    label.selection_end = -1;
    label.disabled_rgb = theme_or(theme, slot_muted, Rgb{140, 140, 140});
    label.selection_rgb = Rgb{160, 190, 230};
}

void set_label_text(Label& label, std::string text) {
    label.text = std::move(text);
    // Old offsets would point into different text.
    label.selection_start = -1;
    label.selection_end = -1;
}

std::vector<std::string> label_lines(const Label& label, const Style& style) {
    std::string source = label.use_underline ? strip_mnemonics(label.text) : label.text;
    if (!label.wrap) return {source};
    // Must use the same padding as paint_label, or wrapped lines would not match the width they
    // are drawn in.
    int avail = (label.x2 - label.x1) - 2 * side_padding(widget_modern(label), style);
    return wrap_words(source, style.font, avail);
}

void paint_label(const Label& label, DisplayList& out) {
    if (!label.visible) return;
    // A visible label needs a non-null styles pointer here.
    Style style = find_style(*label.styles, label.style_name);
    const Rgb text_rgb = label.sensitive ? style.fg_rgb : label.disabled_rgb;
    std::vector<std::string> lines = label_lines(label, style);
    int n = static_cast<int>(lines.size());
    int a = style.font ? font_height(style) + 2 : line_height_nofont;
    // With height 40, one 16-pixel row and yalign 0.5, the row starts 12 pixels below y1.
    int top = label.y1 + static_cast<int>(((label.y2 - label.y1) - a * n) * label.yalign);
    int p = side_padding(widget_modern(label), style);
    int free_w = (label.x2 - label.x1) - 2 * p;

    // The selection indexes the raw text; clamp it so a stale selection cannot read past the end.
    int len = static_cast<int>(label.text.size());
    int sel_start = std::min(label.selection_start, len);
    int sel_end = std::min(label.selection_end, len);
    // Reversed or empty ranges show nothing, nor does text wrapped onto several lines.
    bool show_selection = label.selectable && sel_start >= 0 && sel_start < sel_end && n == 1;

    for (int i = 0; i < n; ++i) {
        int d = top + a * i;
        // Rows that would cross the bottom edge are left out whole, not cut.
        if (d + a > label.y2) break;
        const std::string& line = lines[i];
        int e = text_width(style.font, line);
        // Text wider than free_w makes the offset negative; the max then pins it to the left
        // padding.
        int x =
            std::max(label.x1 + p, label.x1 + p + static_cast<int>((free_w - e) * label.xalign));
        // Added before the text so that the glyphs lie on top of the highlight.
        if (show_selection) {
            int skip = text_width(style.font, label.text.substr(0, sel_start));
            int span = text_width(style.font, label.text.substr(sel_start, sel_end - sel_start));
            add_fill_rect(out, x + skip, d + 1, span, a - 2, label.selection_rgb);
        }
        if (style.font)
            add_text(out, x, d + style.font->ascent, font_ref(style.font), text_rgb, line, e);
    }
}

void paint_label(const Label& label) {
    paint_on_window<Label>(label, paint_label);
}
