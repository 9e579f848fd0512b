// The display list's builders: what they leave out, where text runs keep their characters, and
// that a cleared list starts again from nothing.
#include <gtest/gtest.h>

#include "toolkit/render/display_list.h"

namespace {

const int some_font = 0;
const FontRef font = &some_font;

TEST(DisplayList, EmptyRectanglesAndTextsWithoutFontOrCharactersAddNothing) {
    DisplayList list;
    add_fill_rect(list, 1, 2, 0, 5, Rgb{1, 2, 3});
    add_fill_rect(list, 1, 2, 5, -1, Rgb{1, 2, 3});
    add_text(list, 1, 2, nullptr, Rgb{}, "abc", 21);
    add_text(list, 1, 2, font, Rgb{}, "", 0);
    EXPECT_TRUE(list.commands.empty());
    EXPECT_TRUE(list.text.empty());
}

TEST(DisplayList, TextRunsKeepTheirCharactersInOrder) {
    DisplayList list;
    add_text(list, 4, 15, font, Rgb{10, 20, 30}, "first", 35);
    add_fill_rect(list, 0, 0, 3, 4, Rgb{255, 0, 0});
    add_text(list, 4, 30, font, Rgb{10, 20, 30}, "second", 42);
    ASSERT_EQ(list.commands.size(), 3u);
    EXPECT_EQ(command_text(list, list.commands[0]), "first");
    EXPECT_EQ(command_text(list, list.commands[2]), "second");
    EXPECT_EQ(describe(list), "text 4,15 w35 #0a141e 'first'\n"
                              "fill 0,0 3x4 #ff0000\n"
                              "text 4,30 w42 #0a141e 'second'\n");
}

TEST(DisplayList, ClearedListEqualsANewOne) {
    DisplayList list;
    add_text(list, 4, 15, font, Rgb{}, "gone", 28);
    clear_display_list(list);
    EXPECT_EQ(list, DisplayList{});
    add_fill_rect(list, 1, 1, 1, 1, Rgb{});
    EXPECT_EQ(list.commands.size(), 1u);
}

} // namespace
