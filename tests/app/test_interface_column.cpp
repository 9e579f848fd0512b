// The INTERFACE column with rows of labelled namespaces: a long label is shortened in its middle
// to fit the column, the interface's name kept whole; the console prints the row whole.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "app/console_table.h"
#include "app/rate_model.h"
#include "support/monitor_scene.h"
#include "toolkit/render/style.h"

#include <cstdio>
#include <string>

namespace {

RateRow faulting(const std::string& name) {
    RateRow row;
    row.name = name;
    row.tx_drop_rate = 40;
    row.total = 400;
    return row;
}

std::string console_of(const std::vector<RateRow>& rows) {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    print_rate_table(rows, out);
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return printed;
}

} // namespace

TEST(InterfaceColumn, ALongLabelIsShortenedInItsMiddleAndTheConsoleKeepsItWhole) {
    MonitorScene scene(960, 680, nullptr);
    const std::string pod = "0f3c2a1e-7b6d-4c5e-9f8a-1b2c3d4e5f60/eth0";
    const std::vector<std::string> names = {pod, "nginx:4242/eth0", "a-very-long-name/veth1234567",
                                            "eth0"};
    RateModel& model = scene.app.model;
    model = RateModel{};
    for (const std::string& name : names) model.rows.push_back(faulting(name));
    rebuild_views(scene.app);
    const ListView& table = *scene.app.rate_table;
    ASSERT_EQ(table.rows.size(), names.size());
    XFontStruct* font = find_style(scene.app.styles, "").font;
    ASSERT_NE(font, nullptr);
    const int room = table.columns[0].width - 8; // what a cell's text gets
    const std::string shown = table.rows[0][0];
    EXPECT_NE(shown, pod);
    EXPECT_TRUE(shown.starts_with("0f3c")) << shown;
    EXPECT_TRUE(shown.ends_with("e5f60/eth0")) << shown;
    EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
    EXPECT_LE(text_width(font, shown), room) << shown;
    EXPECT_GE(text_width(font, shown), room - 2 * text_width(font, "0")) << "as much as fits";
    EXPECT_EQ(table.rows[1][0], "nginx:4242/eth0") << "a label that fits stays";
    EXPECT_TRUE(table.rows[2][0].ends_with("/veth1234567")) << table.rows[2][0];
    EXPECT_EQ(table.rows[3][0], "eth0");

    std::string console = console_of(model.rows);
    for (const std::string& name : names)
        EXPECT_NE(console.find(name + " "), std::string::npos) << name << " in\n" << console;
}
