#pragma once
// Text from outside (interface names, paths, option values, a file's first line) made safe to
// show on a terminal or in the window: nothing in it can move the cursor, set a title or turn
// a line around. No display needed.
#include <cstddef>
#include <string>
#include <string_view>

// C0 controls, DEL and bytes that are no part of valid UTF-8 as \xHH; the C1 controls
// (U+0080..U+009F) and the bidirectional controls (U+202A..U+202E, U+2066..U+2069) as
// \u{hhhh}; every other character as it is. The result escapes to itself.
std::string escape_controls(std::string_view text);
// Only printable ASCII (0x20..0x7e): escape_controls leaves it as it is, one byte a character.
bool is_plain_ascii(std::string_view text);

// The UTF-8 character at `pos`: its code point and byte length. False for a byte that starts
// no valid character (a stray continuation, an overlong form, a surrogate, past U+10FFFF, cut
// short); `length` is then 1.
bool decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point, std::size_t& length);
// The characters of valid UTF-8 text (each invalid byte counts as one).
std::size_t utf8_characters(std::string_view text);
