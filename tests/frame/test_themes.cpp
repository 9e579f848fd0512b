/*
 * Checks theme lookup, the printed listing and a sample of colours, with theme_table as the
 * reference for names, order and descriptions. listing_lines captures in memory what list_themes
 * prints and splits it into lines for the listing test; the other tests go through find_theme.
 */
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "toolkit/render/theme.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> listing_lines() {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    list_themes(out);
    // Closing flushes the stream and settles buffer and size, so both are read only afterwards.
    // The text is copied before the buffer, which the caller must free, is released.
    std::fclose(out);
    std::istringstream in(std::string(buffer, size));
    std::free(buffer);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST(Themes, FindThemeMatchesExactNamesInTableOrder) {
    // Addresses are compared, so if two entries shared a name, one of them would fail here.
    for (const Theme& theme : theme_table) EXPECT_EQ(find_theme(theme.name), &theme) << theme.name;
    for (const char* miss : {"GitHub-Dark", "GITHUB-DARK", "", "github-dark ", " nord", "nord\n",
                             "github", "solarized"})
        EXPECT_EQ(find_theme(miss), nullptr) << '"' << miss << '"';
}

TEST(Themes, ListingHasHeaderAndOneLinePerTheme) {
    std::vector<std::string> lines = listing_lines();
    // The header plus twelve themes. The indexes below rely on this count, so a mismatch ends the
    // test.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Available themes (--theme <name> or SLATEUI_THEME=<name>):");
    EXPECT_EQ(lines[1],
              "  github-dark" + std::string(9, ' ') +
                  " GitHub Primer dark; most-installed VS Code color theme family. (dark)");
    EXPECT_EQ(lines[6],
              "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)");
    // Table order; every description starts in column 24; the last three themes are light.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string name = theme_table[i - 1].name;
        const std::string tail = i >= 10 ? " (light)" : " (dark)";
        // Two spaces and the name padded to 21 make 23 characters: github-dark has 11 and gets 10
        // spaces. A name longer than 21 would make the unsigned subtraction wrap around.
        EXPECT_EQ(lines[i].substr(0, 23), "  " + name + std::string(21 - name.size(), ' '));
        EXPECT_EQ(lines[i].substr(23), theme_table[i - 1].description + tail);
    }
}

TEST(Themes, ColourSlotsHoldTheirPalettes) {
    struct Probe {
        const char* theme;
        ThemeSlot slot;
        Rgb rgb;
    };
    const Probe probes[] = {
        {"github-dark", slot_background, {0x0d, 0x11, 0x17}},
        {"github-dark", slot_palette_extra, {0xf7, 0x78, 0xba}},
        {"dracula", slot_surface, {0x34, 0x37, 0x46}},
        {"nord", slot_muted, {0xd8, 0xde, 0xe9}},
        {"solarized-dark", slot_selection, {0x07, 0x36, 0x42}},
        {"gruvbox-dark", slot_accent, {0x83, 0xa5, 0x98}},
        {"github-light", slot_foreground, {0x1f, 0x23, 0x28}},
        {"catppuccin-latte", slot_green, {0x2f, 0x8a, 0x20}},
        {"catppuccin-latte", slot_palette_blue, {0x1e, 0x66, 0xf5}},
        {"solarized-light", slot_border, {0x93, 0xa1, 0xa1}},
        {"solarized-light", slot_palette_orange, {0xcb, 0x4b, 0x16}},
    };
    for (const Probe& p : probes) {
        const Theme* theme = find_theme(p.theme);
        // Ends the test before a null theme could be dereferenced below.
        ASSERT_NE(theme, nullptr) << p.theme;
        EXPECT_EQ(theme_rgb(*theme, p.slot), p.rgb) << p.theme << " slot " << p.slot;
    }
}
