// The window's table shows every row of the model with each value in the column its header
// names, the same cells, in the same order, as the console table prints.
#include <gtest/gtest.h>

#include "app/console_table.h"
#include "support/monitor_scene.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

RateRow row(const char* name, double rx_err, double rx_drop, double tx_err, double tx_drop,
            uint64_t total) {
    RateRow r;
    r.name = name;
    r.rx_err_rate = rx_err;
    r.rx_drop_rate = rx_drop;
    r.tx_err_rate = tx_err;
    r.tx_drop_rate = tx_drop;
    r.total = total;
    return r;
}

std::string rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rate);
    return text;
}

// The console table of the rows, each line split at its blanks.
std::vector<std::vector<std::string>> console_cells(const std::vector<RateRow>& rows) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    print_rate_table(rows, out);
    std::fclose(out);
    std::istringstream text(std::string(buffer, size));
    std::free(buffer);
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::vector<std::string> cells;
        for (std::string word; words >> word;) cells.push_back(word);
        lines.push_back(cells);
    }
    return lines;
}

} // namespace

TEST(WindowTable, EveryCellIsTheModelsValueOfTheColumnItsHeaderNames) {
    MonitorScene scene(default_window_width, default_window_height, nullptr);
    RateModel model;
    model.live_source = true;
    model.samples = 1;
    // Every value of a row differs from the others, so a cell in another's column shows.
    model.rows = {row("gyp0", 1.5, 2.5, 3.5, 4.5, 1234), row("eth1", 0.1, 10.0, 200.5, 3000.0, 7)};
    scene.app.model = model;
    rebuild_views(scene.app);

    struct Column {
        const char* title;
        std::string (*value)(const RateRow&);
    };
    const Column columns[] = {
        {"INTERFACE", [](const RateRow& r) { return r.name; }},
        {"RX-ERR/s", [](const RateRow& r) { return rate_text(r.rx_err_rate); }},
        {"RX-DROP/s", [](const RateRow& r) { return rate_text(r.rx_drop_rate); }},
        {"TX-ERR/s", [](const RateRow& r) { return rate_text(r.tx_err_rate); }},
        {"TX-DROP/s", [](const RateRow& r) { return rate_text(r.tx_drop_rate); }},
        {"TOTAL ERRORS", [](const RateRow& r) { return std::to_string(r.total); }},
    };
    const ListView& table = *scene.app.rate_table;
    ASSERT_EQ(table.columns.size(), std::size(columns));
    for (std::size_t k = 0; k < std::size(columns); ++k)
        EXPECT_EQ(table.columns[k].title, columns[k].title);
    ASSERT_EQ(table.rows.size(), model.rows.size());
    const auto console = console_cells(model.rows);
    ASSERT_EQ(console.size(), model.rows.size() + 1); // the header first
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
        SCOPED_TRACE(model.rows[i].name);
        ASSERT_EQ(table.rows[i].size(), std::size(columns));
        for (std::size_t k = 0; k < std::size(columns); ++k) {
            EXPECT_EQ(table.rows[i][k], columns[k].value(model.rows[i])) << columns[k].title;
            EXPECT_EQ(table.rows[i][k], console[i + 1][k]) << columns[k].title;
        }
    }
}
