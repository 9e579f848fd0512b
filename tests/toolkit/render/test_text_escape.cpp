// What reaches a terminal or the window of a text from outside: every control that can move
// the cursor, set a title or turn the line around is shown escaped; other UTF-8 stays.
#include <gtest/gtest.h>

#include "toolkit/render/text_escape.h"

#include <string>

namespace {

struct Case {
    const char* name;
    std::string text;
    std::string shown;
};

const Case cases[] = {
    {"plain ASCII", "eth0 \\x", "eth0 \\x"},
    {"C0 controls and DEL", std::string("a\0b\tc\x1b[2K\x7f", 10), "a\\x00b\\x09c\\x1b[2K\\x7f"},
    {"UTF-8 letters", "gr\xc3\xbcn \xe7\xbd\x91 \xf0\x9f\x98\x80",
     "gr\xc3\xbcn \xe7\xbd\x91 \xf0\x9f\x98\x80"},
    {"C1 controls as raw bytes",
     "a\x9b"
     "1m\x85",
     "a\\x9b1m\\x85"},
    {"C1 controls in UTF-8", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0",
     "\\u{0080}\\u{009b}\\u{009f}\xc2\xa0"},
    {"bidirectional controls",
     "\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf\xe2\x81\xa6\xe2\x81\xa9",
     "\xe2\x80\xa9\\u{202a}\\u{202e}\xe2\x80\xaf\\u{2066}\\u{2069}"},
    {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
    {"surrogates and past U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80",
     "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
    {"a character cut short", "ok\xe2\x80", "ok\\xe2\\x80"},
    {"a stray continuation byte", "\x80x", "\\x80x"},
};

TEST(TextEscape, ControlsAndInvalidBytesAreShownEscaped) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = escape_controls(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(escape_controls(shown), shown); // escaping twice changes nothing more
    }
}

TEST(TextEscape, CharactersCountOncePerCodePoint) {
    EXPECT_EQ(utf8_characters("eth0"), 4u);
    EXPECT_EQ(utf8_characters("gr\xc3\xbcn0"), 5u);
    EXPECT_EQ(utf8_characters("\xf0\x9f\x98\x80!"), 2u);
    EXPECT_EQ(utf8_characters("\xff\xc3"), 2u); // invalid bytes count one each
    EXPECT_TRUE(is_plain_ascii("eth0 ~"));
    EXPECT_FALSE(is_plain_ascii("eth\x7f"));
    EXPECT_FALSE(is_plain_ascii("gr\xc3\xbcn"));
}

} // namespace
