/*
 * Rewrites characters that could steer a terminal or reorder a line as visible ASCII escapes, and
 * counts characters. Both walks step by the length decode_utf8 reports, which is 1 on failure, so
 * they advance past malformed input and retry at the very next byte. Printable ASCII skips the
 * escaping walk.
 */
#include "toolkit/render/text_escape.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool is_escaped_character(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 15];
}

void append_character_escape(std::string& out, char32_t c) {
    out += "\\u{";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(c >> shift) & 15];
    out += '}';
}

} // namespace

bool is_plain_ascii(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e) return false;
    }
    return true;
}

// Needs pos below text.size(). On failure code_point is left unwritten, so the result must be
// checked before reading it.
bool decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point,
                 std::size_t& length) {
    length = 1;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        code_point = lead;
        return true;
    }
    std::size_t need;
    // The smallest value that needs this many bytes; anything below is an overlong form. C0 AF
    // decodes to 0x2f, under 0x80, and is refused.
    char32_t c, least;
    if ((lead & 0xe0) == 0xc0) {
        need = 2, c = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        need = 3, c = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        need = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (text.size() - pos < need) return false;
    for (std::size_t i = 1; i < need; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xc0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20ac.
        c = c << 6 | (next & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
    code_point = c;
    length = need;
    return true;
}

std::string escape_controls(std::string_view text) {
    if (is_plain_ascii(text)) return std::string(text);
    std::string shown;
    shown.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c;
        std::size_t length;
        const bool valid = decode_utf8(text, pos, c, length);
        // Validity comes first, since c holds nothing after a failed decode. A cut-short E2 82
        // comes out as \xe2\x82, one byte per pass.
        if (!valid || c < 0x20 || c == 0x7f)
            append_byte_escape(shown, static_cast<unsigned char>(text[pos]));
        else if (is_escaped_character(c))
            append_character_escape(shown, c);
        else
            shown.append(text, pos, length);
        pos += length;
    }
    return shown;
}

std::size_t utf8_characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        char32_t c;
        std::size_t length;
        // The result can be ignored: length is set either way, and an invalid byte counts as one.
        decode_utf8(text, pos, c, length);
        pos += length;
    }
    return count;
}
