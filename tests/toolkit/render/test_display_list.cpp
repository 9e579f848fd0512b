// The display list's builders: what they leave out, where text runs and images keep their
// characters and pixels, and that a cleared list starts again from nothing.
#include <gtest/gtest.h>

#include "toolkit/render/display_list.h"

#include <vector>

namespace {

// Text runs only need a non-null font handle here, and this object's address provides one; widths
// are passed to add_text as plain numbers, so no font has to be loaded.
const int some_font = 0;
const FontRef font = &some_font;

TEST(DisplayList, EmptyRectanglesAndTextsWithoutFontOrCharactersAddNothing) {
    DisplayList list;
    // Each rejected call has a single bad argument, here a zero width beside a valid height, so
    // one check cannot hide the absence of another.
    add_fill_rect(list, 1, 2, 0, 5, Rgb{1, 2, 3});
    add_fill_rect(list, 1, 2, 5, -1, Rgb{1, 2, 3});
    add_text(list, 1, 2, nullptr, Rgb{}, "abc", 21);
    add_text(list, 1, 2, font, Rgb{}, "", 0);
    const uint32_t pixel = 0x123456;
    add_image(list, 1, 2, 0, 1, &pixel);
    add_image(list, 1, 2, 1, -3, &pixel);
    // The text and pixel stores are checked too, since a skipped command could still have left its
    // characters or pixels behind.
    EXPECT_TRUE(list.commands.empty());
    EXPECT_TRUE(list.text.empty());
    EXPECT_TRUE(list.pixels.empty());
}

TEST(DisplayList, ImagesKeepTheirPixelsInOrder) {
    const uint32_t first[] = {1, 2, 3, 4, 5, 6}; // 3 x 2
    const uint32_t second[] = {7, 8};            // 1 x 2
    DisplayList list;
    add_image(list, 5, 6, 3, 2, first);
    add_fill_rect(list, 0, 0, 1, 1, Rgb{});
    add_image(list, -2, 9, 1, 2, second);
    ASSERT_EQ(list.commands.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(command_pixels(list, list.commands[0]),
                                    command_pixels(list, list.commands[0]) + 6),
              std::vector<uint32_t>(first, first + 6));
    // The second image's pixels follow the first's six, so a lookup that ignored where they start
    // would give 1 and 2 here.
    EXPECT_EQ(command_pixels(list, list.commands[2])[0], 7u);
    EXPECT_EQ(command_pixels(list, list.commands[2])[1], 8u);
    EXPECT_EQ(describe(list), "image 5,6 3x2\n"
                              "fill 0,0 1x1 #000000\n"
                              "image -2,9 1x2\n");
    DisplayList other;
    add_image(other, 5, 6, 3, 2, first);
    // Only the last pixel differs, while position and size match, so the inequality has to come
    // from comparing pixel contents.
    const uint32_t changed[] = {1, 2, 3, 4, 5, 9};
    DisplayList differing;
    add_image(differing, 5, 6, 3, 2, changed);
    EXPECT_NE(other, differing) << "lists with other pixels compare equal";
}

TEST(DisplayList, TextRunsKeepTheirCharactersInOrder) {
    DisplayList list;
    add_text(list, 4, 15, font, Rgb{10, 20, 30}, "first", 35);
    add_fill_rect(list, 0, 0, 3, 4, Rgb{255, 0, 0});
    add_text(list, 4, 30, font, Rgb{10, 20, 30}, "second", 42);
    ASSERT_EQ(list.commands.size(), 3u);
    EXPECT_EQ(command_text(list, list.commands[0]), "first");
    EXPECT_EQ(command_text(list, list.commands[2]), "second");
    // The colour is printed as two hex digits per channel: 10, 20, 30 becomes 0a141e.
    EXPECT_EQ(describe(list), "text 4,15 w35 #0a141e 'first'\n"
                              "fill 0,0 3x4 #ff0000\n"
                              "text 4,30 w42 #0a141e 'second'\n");
}

TEST(DisplayList, ClearedListEqualsANewOne) {
    DisplayList list;
    add_text(list, 4, 15, font, Rgb{}, "gone", 28);
    const uint32_t pixel = 0xabcdef;
    add_image(list, 0, 0, 1, 1, &pixel);
    // Both a text run and an image come before this, so equality with a new list also covers
    // leftover characters and pixels.
    clear_display_list(list);
    EXPECT_EQ(list, DisplayList{});
    add_fill_rect(list, 1, 1, 1, 1, Rgb{});
    EXPECT_EQ(list.commands.size(), 1u);
}

} // namespace
