// What a rebuild does with the table's view: a live sample keeps the selected interface (by name,
// wherever it moves) and the first shown row; the commands start again from the first row. And
// the reason an empty table gives.
#include <gtest/gtest.h>

#include "support/monitor_scene.h"

#include <string>
#include <vector>

namespace {

// The model's rows, in this order, each with a total so that it is listed.
void set_rows(MonitorApp& app, const std::vector<std::string>& names) {
    app.model.rows.clear();
    uint64_t total = 1000;
    for (const std::string& name : names) {
        RateRow row;
        row.name = name;
        row.total = total--;
        app.model.rows.push_back(row);
    }
    app.model.samples = 1;
}

std::vector<std::string> names(int from, int count) {
    std::vector<std::string> out;
    for (int i = from; i < from + count; ++i) out.push_back("if" + std::to_string(i));
    return out;
}

struct Scene : MonitorScene {
    Scene() : MonitorScene(default_window_width, default_window_height, nullptr) {
        check_toggle(*app.show_all_check); // off again: the faulting rows alone
    }
    ListView& table() { return *app.rate_table; }
    std::string selected() { return list_selected_key(table()); }
};

struct KeepCase {
    const char* name;
    std::vector<std::string> before;
    int selected, top_row;
    std::vector<std::string> after;
    TableView view;
    std::string selected_after; // "" for none
    int top_after;
};

const KeepCase keep_cases[] = {
    {"a sample follows the interface up the order",
     names(0, 20),
     7,
     3,
     {"if7", "if0", "if1", "if2", "if3", "if4", "if5", "if6", "if8"},
     TableView::keep,
     "if7",
     0},
    {"a sample follows it down and keeps the first shown row", names(0, 20), 2, 4,
     [] {
         std::vector<std::string> v = names(0, 20);
         std::swap(v[2], v[15]);
         return v;
     }(),
     TableView::keep, "if2", 4},
    {"a sample without the interface selects nothing",
     names(0, 5),
     1,
     0,
     {"if0", "if2", "if3"},
     TableView::keep,
     "",
     0},
    {"a sample with fewer rows keeps the first shown row within them", names(0, 30), 25, 19,
     names(0, 15), TableView::keep, "", 4},
    {"a command starts again from the first row", names(0, 20), 7, 3, names(0, 20),
     TableView::reset, "if0", 0},
};

TEST(TableView, RebuildKeepsOrResetsTheView) {
    for (const KeepCase& c : keep_cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        set_rows(scene.app, c.before);
        rebuild_views(scene.app, TableView::reset);
        scene.table().selected = c.selected;
        scene.table().top_row = c.top_row;
        set_rows(scene.app, c.after);
        rebuild_views(scene.app, c.view);
        EXPECT_EQ(scene.selected(), c.selected_after);
        EXPECT_EQ(scene.table().top_row, c.top_after);
    }
}

TEST(TableView, AnEmptyTableSaysWhyOnceASampleIsMeasured) {
    const std::string hint =
        "(no interface has recorded any errors or drops; \"Show all\" lists every interface)";
    Scene scene;
    set_rows(scene.app, {});
    scene.app.model.samples = 0; // nothing measured yet: no reason to give
    rebuild_views(scene.app, TableView::keep);
    EXPECT_EQ(scene.table().empty_text, "");
    scene.app.model.samples = 1;
    rebuild_views(scene.app, TableView::keep);
    EXPECT_EQ(scene.table().empty_text, hint);
    check_toggle(*scene.app.show_all_check); // Show all lists every interface: none to list
    EXPECT_EQ(scene.table().empty_text, "");
}

} // namespace
