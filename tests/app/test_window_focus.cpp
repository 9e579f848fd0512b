// The window's one keyboard focus: where presses and Tab put it, that no other widget keeps it,
// and that only the control holding it takes Space and Return.
#include <gtest/gtest.h>

#include "support/monitor_scene.h"

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

// The scene with nothing focused, pressed or lit, as the window starts.
struct FocusScene : MonitorScene {
    // The base scene comes with focus and a pressed button already set for show. Both are cleared
    // here, since a leftover focus would change where the first Tab lands and add a name to
    // focused().
    FocusScene() : MonitorScene(default_window_width, default_window_height, nullptr) {
        for (const MonitorWidget& widget : app.widgets)
            std::visit([](auto* w) { w->focused = false; }, widget);
        app.example_button->pressed = false;
    }
    // The event goes straight to dispatch_input, past the X queue. It carries a keycode and the
    // modifier state, not the keysym, so the handler has to translate it back; Shift counts only
    // if passed in state.
    void key(KeySym keysym, unsigned state = 0) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = app.display;
        e.xkey.window = app.window;
        e.xkey.keycode = XKeysymToKeycode(app.display, keysym);
        e.xkey.state = state;
        silently([&] { dispatch_input(app, e); });
    }
    // Sends the press and then the release at the centre of the rectangle, so a control that acts
    // on release finishes its click before the next step.
    void click(const LayoutRect& at, unsigned button = Button1) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.display = app.display;
            e.xbutton.window = app.window;
            e.xbutton.x = centre_x(at);
            e.xbutton.y = centre_y(at);
            e.xbutton.button = button;
            silently([&] { dispatch_input(app, e); });
        }
    }
    // The focused widgets by name.
    std::vector<std::string> focused() const {
        std::vector<std::string> names;
        // The result follows the order of this table, not the order in which widgets gained focus.
        // A widget left out of it could hold the focus without a case noticing.
        const std::pair<const Widget*, const char*> named[] = {
            {app.title_label, "title"},    {app.status_label, "status"},
            {app.rate_graph, "graph"},     {app.rate_table, "table"},
            {app.top_label, "top label"},  {app.top_entry, "entry"},
            {app.show_all_check, "check"}, {app.refresh_button, "refresh"},
            {app.stop_button, "stop"},     {app.example_button, "example"},
            {app.summary_label, "summary"}};
        for (auto [widget, name] : named)
            if (widget->focused) names.push_back(name);
        return names;
    }
};

using Names = std::vector<std::string>;

// The steps are a plain function pointer, so the lambdas cannot capture and reach everything
// through the scene. The expected value is the whole list of focused names: a second widget still
// holding focus fails the case, as does none where one is expected.
struct FocusCase {
    const char* name;
    void (*steps)(FocusScene&);
    Names focused;
};

// Together the rows fix the Tab ring: entry, Show all, Refresh, Stop, Example, table, then the
// entry again. The graph takes focus from a click but is no stop in the ring, so Tab from it
// starts at the entry.
const FocusCase focus_cases[] = {
    {"nothing has the focus at start", [](FocusScene&) {}, {}},
    {"a click on Refresh and then Stop leaves only Stop",
     [](FocusScene& s) {
         s.click(window_layout.refresh);
         s.click(window_layout.stop);
     },
     {"stop"}},
    {"a click on the entry takes the focus from a button",
     [](FocusScene& s) {
         s.click(window_layout.stop);
         s.click(window_layout.top_entry);
     },
     {"entry"}},
    {"a click on the graph takes it too",
     [](FocusScene& s) {
         s.click(window_layout.top_entry);
         s.click(window_layout.graph);
     },
     {"graph"}},
    {"a middle click on the graph, which it does not take, focuses it alone",
     [](FocusScene& s) {
         s.click(window_layout.top_entry);
         s.click(window_layout.graph, Button2);
     },
     {"graph"}},
    {"a click on the table takes it",
     [](FocusScene& s) {
         s.click(window_layout.refresh);
         s.click(window_layout.table);
     },
     {"table"}},
    {"Tab from nothing: the entry", [](FocusScene& s) { s.key(XK_Tab); }, {"entry"}},
    {"Shift-Tab from nothing: the table",
     [](FocusScene& s) { s.key(XK_Tab, ShiftMask); },
     {"table"}},
    {"Tab goes on from the clicked control",
     [](FocusScene& s) {
         s.click(window_layout.refresh);
         s.key(XK_Tab);
     },
     {"stop"}},
    {"Tab from the graph: the entry",
     [](FocusScene& s) {
         s.click(window_layout.graph);
         s.key(XK_Tab);
     },
     {"entry"}},
    {"six Tabs go round to the entry again",
     [](FocusScene& s) {
         // Seven presses: the first goes from nothing to the entry, the other six go once round
         // the ring.
         for (int i = 0; i < 7; ++i) s.key(XK_Tab);
     },
     {"entry"}},
    {"Shift-Tab from the entry wraps to the table",
     [](FocusScene& s) {
         s.key(XK_Tab);
         // Many layouts give Shift-Tab this keysym of its own instead of XK_Tab, so going
         // backwards has to work through it as well.
         s.key(XK_ISO_Left_Tab, ShiftMask);
     },
     {"table"}},
    {"Tab passes over an insensitive control",
     [](FocusScene& s) {
         // With Stop insensitive, Tab from Refresh must land on Example, the stop after it.
         s.app.stop_button->sensitive = false;
         s.click(window_layout.refresh);
         s.key(XK_Tab);
     },
     {"example"}},
};

class WindowFocus : public ::testing::TestWithParam<FocusCase> {};

TEST_P(WindowFocus, OneControlAtATime) {
    // Each case builds its own scene, so focus or an insensitive button from one row cannot reach
    // the next.
    FocusScene scene;
    GetParam().steps(scene);
    EXPECT_EQ(scene.focused(), GetParam().focused);
}

INSTANTIATE_TEST_SUITE_P(Steps, WindowFocus, ::testing::ValuesIn(focus_cases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // rest is dropped: "Tab from nothing: the entry" becomes
                             // "Tabfromnothingtheentry". Case names must therefore differ in more
                             // than spaces and punctuation, or two tests would share a name.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             // The cast in the test above keeps a negative char out of
                             // std::isalnum, whose behaviour is undefined for it.
                             return name;
                         });

TEST(WindowFocusKeys, SpaceAndReturnGoToTheFocusedControlOnly) {
    FocusScene scene;
    // A reference, so each check below reads the live state of the box; at_start is a copy taken
    // before any key, which spares the test from assuming how the box starts.
    const bool& shown_all = scene.app.show_all_check->active;
    const bool at_start = shown_all;
    scene.key(XK_space); // nothing focused: nothing toggles
    EXPECT_EQ(shown_all, at_start);
    scene.key(XK_Tab);
    scene.key(XK_Tab); // Show all
    scene.key(XK_space);
    EXPECT_EQ(shown_all, !at_start);
    scene.key(XK_Return);
    EXPECT_EQ(shown_all, at_start);
    scene.key(XK_Tab); // Refresh: the check stays as it is
    scene.key(XK_space);
    EXPECT_EQ(shown_all, at_start);
    EXPECT_EQ(scene.focused(), Names{"refresh"});
}

TEST(WindowFocusKeys, TabSelectsTheEntrysTextSoTypingReplacesIt) {
    FocusScene scene;
    scene.key(XK_Tab);
    // Without the selection made by Tab, the digit would be added to the text already there. The
    // selection is gone after it, so the next key appends and gives "5a".
    scene.key(XK_5);
    EXPECT_EQ(scene.app.top_entry->text, "5");
    // The limit follows the text as it is typed, with no Return needed.
    EXPECT_EQ(scene.app.top_limit, 5);
    EXPECT_FALSE(scene.app.top_entry->error);
    scene.key(XK_a);
    EXPECT_EQ(scene.app.top_entry->text, "5a");
    EXPECT_TRUE(scene.app.top_entry->error);
    EXPECT_EQ(scene.app.top_limit, 5) << "the last good limit stays";
}

} // namespace
