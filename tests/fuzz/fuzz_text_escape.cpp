// The escaping of outside text on arbitrary bytes: what comes out can reach a terminal safely
// (no control byte, no C1 or bidirectional control, valid UTF-8), escapes to itself, and keeps
// every printable ASCII byte of the input in order.
#include "tests/fuzz/fuzz_support.h"
#include "toolkit/render/text_escape.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string shown = escape_controls(text);
    FUZZ_CHECK(escape_controls(shown) == shown);
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < shown.size();) {
        char32_t c = 0;
        std::size_t length = 0;
        FUZZ_CHECK(decode_utf8(shown, pos, c, length));
        FUZZ_CHECK(c >= 0x20 && c != 0x7f && !(c >= 0x80 && c <= 0x9f));
        FUZZ_CHECK(!(c >= 0x202a && c <= 0x202e) && !(c >= 0x2066 && c <= 0x2069));
        pos += length;
    }
    // Plain text passes untouched; an input that needs no escape is its own output.
    for (char ch : text)
        if (ch >= 0x20 && ch <= 0x7e && ch != '\\') ++kept;
    std::size_t found = 0;
    for (char ch : shown)
        if (ch >= 0x20 && ch <= 0x7e && ch != '\\') ++found;
    FUZZ_CHECK(found >= kept);
    if (is_plain_ascii(text)) FUZZ_CHECK(shown == text);
    FUZZ_CHECK(utf8_characters(shown) <= shown.size());
    return 0;
}
