/*
 * Keeps one line of text with a caret and a selection, changes it on key and mouse events and
 * lists its paint. A byte's window x is entry_text_origin plus the width of the bytes before it
 * minus scroll_x; painting applies this and nearest_boundary undoes it for the mouse, so the two
 * must change together. entry_key tries activation, then caret movement, then editing, and scrolls
 * the caret into view before it runs on_change. cursor equal to anchor means no selection, which
 * is why edits and caret keys end by setting both.
 */
#include "toolkit/widgets/entry.h"

#include "toolkit/render/style.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/theme.h"
#include "toolkit/widgets/paint_list.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <vector>

namespace {

constexpr int classic_pad = 8;      // text inset on each side without the modern look, pixels
constexpr int selection_inset = 4;  // selection band inset from top and bottom, pixels
constexpr int caret_inset = 5;      // caret line inset from top and bottom, pixels
constexpr int text_clip_inset = 3;  // characters wholly inside this margin are not drawn
constexpr int focus_line_width = 2; // focus border, drawn even over a soft fill; also the caret
constexpr Rgb error_red{204, 0, 0}; // the error outline without a theme's red

Style entry_style(const Entry& e) {
    // The style is looked up in the set on each call, so an entry without a set can be neither
    // measured nor painted. The assert stops it only in builds that keep asserts.
    assert(e.styles);
    return find_style(*e.styles, e.style_name);
}

// entry_text_origin and entry_scroll_to_cursor both take the inset from here; with different
// insets the caret could be scrolled to a place outside the text area.
int text_pad(const Entry& e) {
    const ModernStyle& modern = widget_modern(e);
    return modern_active(modern) ? text_padding(modern, 0) : classic_pad;
}

int length(const Entry& e) {
    return static_cast<int>(e.text.size());
}

bool has_selection(const Entry& e) {
    return e.cursor != e.anchor;
}

// The widths of the text's first 0 .. length bytes, each byte measured once: a core font has
// no kerning, so a prefix is as wide as its characters together, and measuring every prefix
// afresh would cost the square of the length.
std::vector<int> prefix_widths(const Style& style, const std::string& text) {
    // One element more than the text has bytes: widths[0] is 0 and widths[i + 1] - widths[i] is
    // the width of byte i. Characters 6, 3 and 8 pixels wide give 0, 6, 9, 17.
    std::vector<int> widths(text.size() + 1, 0);
    std::string one(1, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        one[0] = text[i];
        widths[i + 1] = widths[i] + text_width(style.font, one);
    }
    return widths;
}

// Painting has a const entry and cannot call clamp_positions, so the clamp is needed here: a
// cursor of 9 on a 4-byte text reads the last element, the full width.
int prefix_width(const std::vector<int>& widths, int n) {
    return widths[static_cast<size_t>(std::clamp(n, 0, static_cast<int>(widths.size()) - 1))];
}

// The owner may assign text directly; keep both ends of the selection inside it.
void clamp_positions(Entry& e) {
    e.cursor = std::clamp(e.cursor, 0, length(e));
    e.anchor = std::clamp(e.anchor, 0, length(e));
}

bool passes_filter(const Entry& e, char c) {
    return !e.digits_only || (c >= '0' && c <= '9');
}

char fold_case(const Entry& e, char c) {
    if (e.case_mode == CaseMode::upper && c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    if (e.case_mode == CaseMode::lower && c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Bytes from 128 up fail whether char is signed or not: they are negative in one case and above
// 126 in the other.
bool printable(char c) {
    return c >= 32 && c <= 126;
}

int nearest_boundary(const Entry& e, int x) {
    const std::vector<int> widths = prefix_widths(entry_style(e), e.text);
    // Turns the window x into a distance from the start of the text. With bytes 8 pixels wide, a
    // target of 11 lies 11, 3 and 5 away from boundaries 0, 1 and 2, so the answer is 1; a target
    // left of the text gives 0.
    int target = x - entry_text_origin(e) + e.scroll_x;
    int best = 0;
    int best_distance = std::abs(target);
    for (int i = 1; i <= length(e); ++i) {
        int distance = std::abs(widths[static_cast<size_t>(i)] - target);
        if (distance < best_distance) { // ties keep the lower index
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Caret movement; false when the key is not a navigation key.
bool navigate(Entry& e, KeySym keysym) {
    // With a selection, Left and Right only collapse it to that side: cursor 5 and anchor 2 become
    // 2 on Left and 5 on Right. At the end of the text a key that cannot move the caret is still
    // consumed.
    bool selection = has_selection(e);
    switch (keysym) {
    case XK_Left:
        if (selection)
            e.cursor = std::min(e.cursor, e.anchor);
        else if (e.cursor > 0)
            --e.cursor;
        break;
    case XK_Right:
        if (selection)
            e.cursor = std::max(e.cursor, e.anchor);
        else if (e.cursor < length(e))
            ++e.cursor;
        break;
    case XK_Home:
        e.cursor = 0;
        break;
    case XK_End:
        e.cursor = length(e);
        break;
    default:
        return false;
    }
    e.anchor = e.cursor;
    entry_scroll_to_cursor(e);
    return true;
}

// Three answers, because consuming a key and changing the text are separate matters: BackSpace at
// position 0 belongs to the entry, yet must not run on_change.
enum class Edit {
    declined, // not an editing key: the event passes on
    nothing,  // consumed, nothing to change, no callback
    done,     // consumed; the change callback runs
};

Edit delete_backward(Entry& e) {
    if (has_selection(e)) {
        entry_delete_selection(e);
        return Edit::done;
    }
    if (e.cursor == 0) return Edit::nothing;
    // The byte before the caret goes and the caret steps back with it: in "abc" with the cursor at
    // 2, "b" is erased and the cursor becomes 1.
    e.text.erase(static_cast<size_t>(e.cursor - 1), 1);
    e.anchor = --e.cursor;
    return Edit::done;
}

Edit delete_forward(Entry& e) {
    if (has_selection(e)) {
        entry_delete_selection(e);
        return Edit::done;
    }
    if (e.cursor >= length(e)) return Edit::nothing;
    // The caret keeps its position, since the bytes behind the erased one move up to it.
    e.text.erase(static_cast<size_t>(e.cursor), 1);
    e.anchor = e.cursor;
    return Edit::done;
}

Edit insert_typed(Entry& e, std::string_view typed) {
    // The first byte decides whether the key is text at all. Tab and Escape produce control bytes,
    // so they are declined here, before the selection is touched.
    if (typed.empty() || !printable(typed.front())) return Edit::declined;
    // Deleting first makes room under max_length: with a limit of 5 and "ell" selected in "hello",
    // 2 bytes remain and up to 3 typed ones fit.
    if (has_selection(e)) entry_delete_selection(e);
    for (char c : typed) {
        if (!printable(c) || !passes_filter(e, c)) continue;
        if (e.max_length > 0 && length(e) >= e.max_length) break;
        e.text.insert(static_cast<size_t>(e.cursor), 1, fold_case(e, c));
        ++e.cursor;
    }
    e.anchor = e.cursor;
    return Edit::done;
}

Edit edit(Entry& e, KeySym keysym, std::string_view typed) {
    // BackSpace and Delete go by keysym, because the bytes they produce are control characters
    // that insert_typed would decline.
    if (keysym == XK_BackSpace) return delete_backward(e);
    if (keysym == XK_Delete) return delete_forward(e);
    return insert_typed(e, typed);
}

int text_baseline(const Entry& e, const Style& style) {
    // Centres the font's ascent plus descent in the height. A height of 30 with ascent 12 and
    // descent 4 gives 19: the glyph box runs from 7 to 23, with 7 pixels free above and below. The
    // font is dereferenced, so callers test it first.
    return e.y1 + (e.y2 - e.y1 + style.font->ascent - style.font->descent) / 2;
}

void paint_frame(const Entry& e, const Style& style, DisplayList& out) {
    const Rgb fill = e.sensitive ? e.bg_rgb : e.disabled_bg_rgb;
    // The focus and error borders are drawn even over a soft fill, which has a thin border of
    // its own; the error shows through the focus.
    const Rgb outline = e.error ? e.error_rgb : e.focused ? e.focus_rgb : style.border_rgb;
    const int line_width =
        e.error || e.focused ? widget_length(e, focus_line_width) : style.line_width;
    add_field(out, e.x1, e.y1, e.x2, e.y2, fill, style.border_rgb, outline, style.radius,
              line_width, font_ref(style.font));
}

void paint_selection(const Entry& e, const std::vector<int>& widths, int ox, DisplayList& out) {
    if (!has_selection(e) || (!e.focused && e.hide_selection_unfocused)) return;
    int lo = std::min(e.cursor, e.anchor);
    int hi = std::max(e.cursor, e.anchor);
    // A scrolled selection would reach over the border and the neighbouring widgets.
    int sx1 = std::max(ox + prefix_width(widths, lo) - e.scroll_x, e.x1 + 2);
    int sx2 = std::min(ox + prefix_width(widths, hi) - e.scroll_x, e.x2 - 2);
    const int inset = widget_length(e, selection_inset);
    int band = e.y2 - e.y1 - 2 * inset;
    // A selection scrolled wholly out of view ends up with its clipped ends crossed, and a very
    // low entry leaves no height for the band; neither adds a rectangle.
    if (sx2 <= sx1 || band <= 0) return;
    add_fill_rect(out, sx1, e.y1 + inset, sx2 - sx1, band, e.selection_rgb);
}

void paint_text(const Entry& e, const Style& style, const std::vector<int>& widths, int ox,
                DisplayList& out) {
    if (e.text.empty() || !style.font) return;
    const Rgb ink = e.sensitive ? style.fg_rgb : e.disabled_rgb;
    bool masked = e.password && !e.reveal;
    int baseline = text_baseline(e, style);
    int left_edge = ox - e.scroll_x;
    for (int i = 0; i < length(e); ++i) {
        int left = left_edge + widths[static_cast<size_t>(i)];
        int right = left_edge + widths[static_cast<size_t>(i) + 1];
        // a partly visible character is drawn whole
        if (e.x1 + text_clip_inset < right && left < e.x2 - text_clip_inset) {
            // The star takes the place and width of the real character, so the caret, the
            // selection and mouse hits use the same positions whether the text is masked or not.
            char c = masked ? '*' : e.text[static_cast<size_t>(i)];
            add_text(out, left, baseline, font_ref(style.font), ink, std::string_view(&c, 1),
                     right - left);
        }
    }
}

// Starts at the left inset under any alignment, because entry_text_origin shifts only a text that
// is not empty. scroll_x plays no part.
void paint_placeholder(const Entry& e, const Style& style, int ox, DisplayList& out) {
    if (!e.text.empty() || e.placeholder.empty() || !style.font) return;
    add_text(out, ox, text_baseline(e, style), font_ref(style.font), e.placeholder_rgb,
             e.placeholder, text_width(style.font, e.placeholder));
}

// The caret only shows on a focused entry, so it takes the width of the focus border.
void paint_caret(const Entry& e, const std::vector<int>& widths, int ox, DisplayList& out) {
    if (!e.focused || !e.sensitive || !e.caret_visible) return;
    int x = ox + prefix_width(widths, e.cursor) - e.scroll_x;
    const int caret = widget_length(e, caret_inset);
    add_line(out, x, e.y1 + caret, x, e.y2 - caret, e.caret_rgb,
             widget_length(e, focus_line_width));
}

} // namespace

void create_entry(Entry& entry, Display* display, int screen, Window window, GC gc,
                  StyleSet* styles, int x, int y, int width, int height) {
    // Has to come first: the theme lookup and the cursor at the end of the text both read the
    // record this call fills.
    init_widget(entry, display, screen, window, gc, styles, x, y, width, height, "GtkEntry",
                "Sample text");
    const Theme* theme = widget_theme(entry);
    entry.placeholder = "Type here...";
    entry.cursor = entry.anchor = length(entry);
    entry.scroll_x = 0;
    entry.max_length = 0;
    entry.editable = true;
    entry.password = entry.reveal = false;
    entry.alignment = EntryAlignment::left;
    entry.case_mode = CaseMode::keep;
    entry.digits_only = entry.hide_selection_unfocused = entry.select_all_on_focus = false;
    entry.mouse_selecting = false;
    entry.caret_visible = true;
    entry.bg_rgb = theme_or(theme, slot_background, {255, 255, 255});
    entry.disabled_bg_rgb = theme_or(theme, slot_surface, {235, 235, 235});
    entry.focus_rgb = theme_or(theme, slot_accent, {60, 120, 200});
    entry.selection_rgb = theme_or(theme, slot_selection, {180, 205, 245});
    entry.placeholder_rgb = theme_or(theme, slot_muted, {150, 150, 150});
    entry.disabled_rgb = theme_or(theme, slot_muted, {140, 140, 140});
    entry.caret_rgb = theme_or(theme, slot_foreground, {20, 20, 20});
    entry.error = false;
    // A theme without a red of its own leaves the slot black.
    entry.error_rgb = theme_or(theme, slot_red, error_red);
    if (entry.error_rgb == Rgb{0, 0, 0}) entry.error_rgb = error_red;
    entry.on_change = nullptr;
    entry.on_activate = nullptr;
}

// Filters before it cuts, so refused characters do not use up the limit: with digits_only and a
// max_length of 3, "a1b2c3d4" becomes "123", not "1".
void entry_set_text(Entry& entry, const std::string& s) {
    std::string result;
    for (char c : s)
        if (passes_filter(entry, c)) result += fold_case(entry, c);
    if (entry.max_length > 0 && result.size() > static_cast<size_t>(entry.max_length))
        result.resize(static_cast<size_t>(entry.max_length));
    entry.text = std::move(result);
    entry.cursor = entry.anchor = length(entry);
    // Scrolling to the cursor moves no further than it must, so an old offset would survive. With
    // 120 pixels scrolled out and a new text 40 wide it would stop at 40 and leave the whole text
    // hidden to the left.
    entry.scroll_x = 0;
    entry_scroll_to_cursor(entry);
}

bool entry_press(Entry& entry, int x, int y, int button) {
    if (!entry.visible) return false;
    const ModernStyle& modern = widget_modern(entry);
    int r = corner_radius(modern, entry.x2 - entry.x1, entry.y2 - entry.y1, 0);
    if (!hit_test_rounded(modern, x, y, entry.x1, entry.y1, entry.x2, entry.y2, r)) return false;
    // Other buttons and an insensitive entry leave the focus as it was and pass the event on.
    if (!entry.sensitive || button != 1) return false;
    entry.focused = entry.caret_visible = true;
    // Has to run before the scroll below, because it converts x with the scroll_x that was on
    // screen at the click.
    entry.cursor = entry.anchor = nearest_boundary(entry, x);
    if (entry.select_all_on_focus) {
        // With the anchor at 0, a drag after this click selects from the start of the text, not
        // from the place clicked.
        entry.anchor = 0;
        entry.cursor = length(entry);
    }
    entry.mouse_selecting = true;
    entry_scroll_to_cursor(entry);
    return true;
}

// Only the cursor moves; the anchor set by the press stays as the fixed end. An x beyond the edge
// can pick a boundary that is out of view, and the text then scrolls along with each motion event.
// mouse_selecting is left to the caller to check.
void entry_drag(Entry& entry, int x) {
    clamp_positions(entry);
    entry.cursor = nearest_boundary(entry, x);
    entry_scroll_to_cursor(entry);
}

bool entry_release(Entry& entry) {
    if (!entry.mouse_selecting) return false;
    entry.mouse_selecting = false;
    return true;
}

bool entry_key(Entry& entry, KeySym keysym, std::string_view typed) {
    if (!entry.focused || !entry.sensitive) return false;
    entry.caret_visible = true;
    // std::string's erase and insert throw for a position past the end, so both ends are brought
    // inside the text before an edit can use them.
    clamp_positions(entry);
    if (keysym == XK_Return || keysym == XK_KP_Enter) {
        if (entry.on_activate) entry.on_activate();
        return true;
    }
    // Tried before the editable test, so the caret still moves in a read-only entry.
    if (navigate(entry, keysym)) return true;
    if (!entry.editable) return false;
    switch (edit(entry, keysym, typed)) {
    case Edit::declined:
        return false;
    case Edit::nothing:
        return true;
    case Edit::done:
        break;
    }
    entry_scroll_to_cursor(entry);
    // Nothing is read from the entry after the callback, so on_change may itself call
    // entry_set_text, which does not call back.
    if (entry.on_change) entry.on_change();
    return true;
}

int entry_text_origin(const Entry& entry) {
    int pad = text_pad(entry);
    int ox = entry.x1 + pad;
    if (int32_t(entry.alignment) > 0 && !entry.text.empty()) {
        // Room left beside the text. An entry 200 wide with insets of 8 and a text of 100 has 84
        // free: centred text moves by 42, right-aligned by 84. A text that is too wide has none;
        // it stays at the left inset and scrolls.
        int free = entry.x2 - entry.x1 - 2 * pad - entry_prefix_width(entry, length(entry));
        if (free > 0) ox += entry.alignment == EntryAlignment::centre ? free / 2 : free;
    }
    return ox;
}

int entry_prefix_width(const Entry& entry, int n) {
    // Also keeps a negative n from turning into a huge size_t below. An n past the end gives the
    // width of the whole text.
    if (n <= 0) return 0;
    size_t bytes = std::min(static_cast<size_t>(n), entry.text.size());
    return prefix_width(prefix_widths(entry_style(entry), entry.text.substr(0, bytes)), n);
}

void entry_scroll_to_cursor(Entry& entry) {
    int cx = entry_prefix_width(entry, entry.cursor);
    int inner = entry.x2 - entry.x1 - 2 * text_pad(entry);
    // Moves just far enough: with 100 pixels inside and the caret at 130, scroll_x goes from 0 to
    // 30 and the caret sits at the right edge. In an entry narrower than its insets inner is
    // negative and this overshoots; the next test brings scroll_x back to the caret.
    if (cx - entry.scroll_x > inner) entry.scroll_x = cx - inner;
    if (cx < entry.scroll_x) entry.scroll_x = cx;
    if (entry.scroll_x < 0) entry.scroll_x = 0;
}

// Works whichever way the selection was made, and erases nothing when both ends are equal. It
// neither scrolls nor runs on_change; entry_key does both after the edits that call it.
void entry_delete_selection(Entry& entry) {
    clamp_positions(entry);
    int lo = std::min(entry.cursor, entry.anchor);
    int hi = std::max(entry.cursor, entry.anchor);
    entry.text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    entry.cursor = entry.anchor = lo;
}

void paint_entry(const Entry& entry, DisplayList& out) {
    if (!entry.visible) return;
    const Style style = entry_style(entry);
    // Appended from back to front: the selection band has to follow the frame's fill, which would
    // hide it, and precede the characters, which it would cover.
    paint_frame(entry, style, out);
    int ox = entry_text_origin(entry);
    const std::vector<int> widths = prefix_widths(style, entry.text);
    paint_selection(entry, widths, ox, out);
    paint_text(entry, style, widths, ox, out);
    paint_placeholder(entry, style, ox, out);
    paint_caret(entry, widths, ox, out);
}

void paint_entry(const Entry& entry) {
    paint_on_window<Entry>(entry, paint_entry);
}
