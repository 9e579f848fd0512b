// Desktop notifications of the real program on a private session bus: a real notification
// server (dunst on the private X server) gets one per interface, updated in place and closed on
// clear, read back from the bus's monitor; without a bus or a service one line says so and the
// run goes on; a server that stops answering holds no sample back.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/session_bus.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One call to the notification service and the id its answer gave (0: none).
struct Call {
    std::string member;
    std::vector<std::string> args;
    // Stays empty until a reply that carries a value is found in the log. The reply to
    // CloseNotification has none, so its calls keep an empty answer.
    std::string answer;
};

// The program's calls to org.freedesktop.Notifications, each with the first value of its answer.
std::vector<Call> service_calls(const SessionBus& bus) {
    // Parses the whole monitor log anew each time, so the result is a snapshot: a call seen
    // without an answer now may have one on the next look.
    std::vector<BusMessage> messages = bus_messages(bus.monitor_log());
    std::vector<Call> calls;
    for (const BusMessage& m : messages) {
        if (m.type != "method call" || m.destination != "org.freedesktop.Notifications") continue;
        Call& call = calls.emplace_back(Call{m.member, m.args, ""});
        // Serial numbers are unique just within one sender, so a reply is matched by its addressee
        // as well: two clients may both have sent a message with serial 7.
        for (const BusMessage& r : messages)
            if (r.type == "method return" && r.destination == m.sender &&
                r.reply_serial == m.serial && !r.args.empty())
                call.answer = r.args[0];
    }
    return calls;
}

// Keeps the order of the log, which the update test relies on to tell a first notification from
// its replacement.
std::vector<Call> calls_named(const std::vector<Call>& calls, const std::string& member) {
    std::vector<Call> named;
    for (const Call& c : calls)
        if (c.member == member) named.push_back(c);
    return named;
}

// Waits until the program has made `count` calls of the member, answered with a value unless it
// has none (CloseNotification).
bool wait_for_calls(const SessionBus& bus, const std::string& member, size_t count,
                    double timeout_seconds = 10) {
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < timeout_seconds) {
        std::vector<Call> calls = calls_named(service_calls(bus), member);
        size_t answered = 0;
        // Waiting for the answer and not merely the call matters for Notify: its id has come back
        // before the test goes on to a sample that should update that notification.
        for (const Call& c : calls) answered += !c.answer.empty() || member == "CloseNotification";
        if (answered >= count) return true;
        pause_ms(50);
    }
    return false;
}

class Notifications : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    }
    static RunSetup setup(std::vector<std::string> args, const std::vector<Faults>& start,
                          const std::string& bus_address) {
        RunSetup s;
        s.args = std::move(args);
        s.counters = counters_of(start);
        s.wait_scale = paced_waits;
        // An empty address removes the variable altogether. Otherwise the program would inherit
        // the bus of whoever runs the tests and could reach a real desktop.
        if (bus_address.empty())
            s.unset_env = {"DBUS_SESSION_BUS_ADDRESS"};
        else
            s.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address}};
        return s;
    }
};

// Sets the counters and waits for the sample that reads them.
void next_sample(ProgramRun& run, const std::vector<Faults>& faults) {
    // Counted before the counters change, so the sample that picks them up cannot slip in ahead of
    // the count and be missed.
    int tables = count_occurrences(run.out(), console_table_header);
    run.set_counters(counters_of(faults));
    ASSERT_TRUE(run.wait_for_out(console_table_header, 10, tables + 1)) << run.err();
}

} // namespace

// Takes three samples through raise, update and clear, then reads the calls back from the bus. The
// threshold is 10 a second: 20 new errors in a one-second sample raise, and an unchanged counter
// clears.
TEST_F(Notifications, OnePerInterfaceUpdatedInPlaceAndClosedOnClear) {
    SessionBus bus(true);
    ASSERT_TRUE(bus.ready()) << "dbus-daemon, dbus-monitor or dunst did not start";
    // These characters mean something in markup. The summary is expected to carry them unchanged,
    // the body in escaped form.
    const std::string odd = "x<b>&";
    std::vector<Faults> faults{{"eth0"}, {odd}};
    ProgramRun run(setup({"--alert=10", "--alert-for=1", "--alert-drops"}, faults, bus.address()));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();

    faults[0].errors += 20; // both raise
    faults[1].errors += 20;
    next_sample(run, faults);
    ASSERT_TRUE(wait_for_calls(bus, "Notify", 2)) << bus.monitor_log();
    faults[0].errors += 20; // eth0's drops raise too: its notification is updated
    faults[0].drops += 20;
    // The second interface keeps its rate of 20, so it stays raised with nothing new to tell. That
    // is why three Notify calls are expected in all and not four.
    faults[1].errors += 20;
    next_sample(run, faults);
    ASSERT_TRUE(wait_for_calls(bus, "Notify", 3)) << bus.monitor_log();
    next_sample(run, faults); // everything below: both clear
    ASSERT_TRUE(wait_for_calls(bus, "CloseNotification", 2)) << bus.monitor_log();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");

    std::vector<Call> calls = service_calls(bus);
    std::vector<Call> notified = calls_named(calls, "Notify");
    ASSERT_EQ(notified.size(), 3u) << bus.monitor_log();
    std::map<std::string, std::vector<Call>> by_summary;
    for (const Call& c : notified) {
        // Index 4, the body, is the highest read below; index 1 is the id of the notification to
        // replace and index 3 the summary.
        ASSERT_GE(c.args.size(), 5u);
        EXPECT_EQ(c.args[0], "ifpulse") << "app name";
        EXPECT_EQ(c.args[2], "ifpulse") << "icon";
        by_summary[c.args[3]].push_back(c);
    }
    // Looking up a summary that never came adds an empty list, which the size checks below report.
    // Adding the second entry leaves the first reference valid, as std::map does not move its
    // elements.
    const std::vector<Call>& eth0 = by_summary["Faults on eth0"];
    const std::vector<Call>& other = by_summary["Faults on " + odd];
    ASSERT_EQ(eth0.size(), 2u);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(eth0[0].args[1], "0") << "a new one";
    EXPECT_EQ(eth0[0].args[4], "eth0: 20.0 errors/s");
    EXPECT_EQ(eth0[1].args[1], eth0[0].answer) << "updated in place";
    EXPECT_EQ(eth0[1].args[4], "eth0: 20.0 errors/s, 20.0 drops/s");
    EXPECT_EQ(other[0].args[1], "0");
    EXPECT_EQ(other[0].args[4], "x&lt;b&gt;&amp;: 20.0 errors/s") << "escaped for the markup";
    EXPECT_NE(eth0[0].answer, other[0].answer);

    std::vector<std::string> closed;
    for (const Call& c : calls_named(calls, "CloseNotification")) closed.push_back(c.args.at(0));
    // The order in which the two are closed is not fixed, so both lists are sorted. They are
    // compared as text, which is enough to test for equal sets.
    std::sort(closed.begin(), closed.end());
    std::vector<std::string> shown{eth0[0].answer, other[0].answer};
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(closed, shown);
}

TEST_F(Notifications, WithoutABusOrAServiceOneLineSaysSoAndTheRunGoesOn) {
    struct Case {
        const char* what;
        bool bus;
        const char* line;
    };
    const Case cases[] = {
        {"no bus", false,
         "notifications off: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)\n"},
        {"a bus without a notification service", true,
         "notifications off: no notification service on the session bus (The name "
         "org.freedesktop.Notifications was not provided by any .service files)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the program's run and so destroyed after it: the bus stays up until the
        // program is gone. In the first case it stays null and the address passed is empty.
        std::unique_ptr<SessionBus> bus;
        if (c.bus) {
            bus = std::make_unique<SessionBus>(false);
            ASSERT_TRUE(bus->ready());
        }
        std::vector<Faults> faults{{"eth0"}};
        ProgramRun run(setup({"--alert=10", "--alert-for=1"}, faults, bus ? bus->address() : ""));
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
        faults[0].errors += 30;
        next_sample(run, faults);
        // The status line must report the alert although no notification can be sent: 30 new
        // errors in a one-second sample make the 30.0.
        EXPECT_EQ(run.wait_for_text(status_band, {"alert: eth0 30.0 errors/s for 1 s"}, 3), 0);
        next_sample(run, faults);
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
        // Compared whole, so the line must come once, although the alert was both raised and
        // cleared in this run.
        EXPECT_EQ(run.err(), c.line);
    }
}

TEST_F(Notifications, WithoutAlertsTheBusIsNeverAsked) {
    SessionBus bus(true);
    ASSERT_TRUE(bus.ready());
    // The counters start at nonzero values and a working service is on the bus, so the missing
    // alert options are what has to keep the program from calling it.
    ProgramRun run(setup({}, {{"eth0", 5, 5}}, bus.address()));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(service_calls(bus).empty()) << bus.monitor_log();
}

TEST_F(Notifications, AServerThatStopsAnsweringHoldsNoSampleBack) {
    SessionBus bus(true);
    ASSERT_TRUE(bus.ready());
    std::vector<Faults> faults{{"eth0"}, {"eth1"}};
    ProgramRun run(setup({"--alert=10", "--alert-for=1"}, faults, bus.address()));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    // Freezing waits until the program has had an answer from the service. Frozen earlier, the
    // server might never be recognised, and the calls this test is about would not be made.
    ASSERT_TRUE(wait_for_calls(bus, "GetServerInformation", 1)) << bus.monitor_log();
    bus.freeze_server();
    int tables = count_occurrences(run.out(), console_table_header);
    auto start = Clock::now();
    for (int i = 0; i < 6; ++i) { // raises and clears, each a call that gets no answer
        // Adds 50 to eth0 at i = 0 and 4 and to eth1 at i = 1 and 5, and nothing at 2 and 3. So
        // eth0 raises at 0 and clears at 1 while eth1 raises, and eth1 clears at 2.
        faults[i % 2].errors += i % 4 < 2 ? 50 : 0;
        run.set_counters(counters_of(faults));
        ASSERT_TRUE(run.wait_for_out(console_table_header, 5, tables + i + 1)) << "sample " << i;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Six samples of about a second each may take up to 9 seconds together. The limit on the sum
    // catches small delays that would pass the five-second wait for each sample.
    EXPECT_LT(seconds, 6 * 1.5) << "six samples";
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err(); // the close waits half a second at most
}
