// The alert options and the rule that raises and clears alerts, driven with chosen rates; the
// status line and the notification's texts.
#include "app/alerts.h"

#include "app/rate_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

RateRow row(const std::string& name, double rx_err, double rx_drop = 0, double tx_err = 0,
            double tx_drop = 0) {
    RateRow r;
    r.name = name;
    r.rx_err_rate = rx_err;
    r.rx_drop_rate = rx_drop;
    r.tx_err_rate = tx_err;
    r.tx_drop_rate = tx_drop;
    r.total = 1;
    return r;
}

// Fills the options directly, so the rule's tests do not depend on the parser.
AlertOptions options(double rate, double seconds = 3, bool drops = false) {
    AlertOptions o;
    o.enabled = true;
    o.rate = rate;
    o.seconds = seconds;
    o.drops = drops;
    return o;
}

// "R" for a raise and "C" for a clear of eth0's errors at each sample, "." for neither.
std::string events_of(const AlertOptions& o, const std::vector<double>& rates,
                      const std::vector<double>& spans = {}) {
    // One tracker lives through all the samples, since the time spent above or below the rate
    // builds up in it.
    AlertTracker tracker;
    std::string marks;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // Samples without a span of their own count as one second.
        double span = i < spans.size() ? spans[i] : 1;
        std::vector<AlertEvent> events = advance_alerts(tracker, o, {row("eth0", rates[i])}, span);
        // With one interface and drops off, a sample can raise or clear at most one alert, so one
        // mark per sample loses nothing.
        EXPECT_LE(events.size(), 1u);
        marks += events.empty() ? '.' : events[0].raised ? 'R' : 'C';
    }
    return marks;
}

} // namespace

// Each row gives the arguments, the exact error text and the options expected. A bare word is
// passed over without an error, and the options that refine an alert are refused when --alert is
// absent.
TEST(AlertOptions, ValuesAreReadAndWrongOnesNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* error; // "" when accepted
        double rate, seconds;
        bool drops;
        const char* program;
    };
    const Case cases[] = {
        {{}, "", 0, 3, false, ""},
        {{"--alert=10"}, "", 10, 3, false, ""},
        {{"--alert=0.5", "--alert-for=1.5", "--alert-drops", "--on-alert=/bin/true"},
         "",
         0.5,
         1.5,
         true,
         "/bin/true"},
        {{"bare-word", "--alert=2"}, "", 2, 3, false, ""},
        {{"--alert"}, "--alert needs a rate (--alert=RATE)", 0, 3, false, ""},
        {{"--alert="}, "invalid --alert '' (must be a number > 0)", 0, 3, false, ""},
        {{"--alert=0"}, "invalid --alert '0' (must be a number > 0)", 0, 3, false, ""},
        {{"--alert=-1"}, "invalid --alert '-1' (must be a number > 0)", 0, 3, false, ""},
        {{"--alert=5x"}, "invalid --alert '5x' (must be a number > 0)", 0, 3, false, ""},
        {{"--alert=inf"}, "invalid --alert 'inf' (must be a number > 0)", 0, 3, false, ""},
        {{"--alert=nan"}, "invalid --alert 'nan' (must be a number > 0)", 0, 3, false, ""},
        {{"--alert=1", "--alert-for=0"},
         "invalid --alert-for '0' (must be a number of seconds > 0)",
         0,
         3,
         false,
         ""},
        {{"--alert=1", "--alert-for"},
         "--alert-for needs seconds (--alert-for=SECONDS)",
         0,
         3,
         false,
         ""},
        {{"--alert=1", "--on-alert="},
         "--on-alert needs a program (--on-alert=PROGRAM)",
         0,
         3,
         false,
         ""},
        {{"--alert-drops"}, "--alert-drops needs --alert=RATE", 0, 3, false, ""},
        {{"--on-alert=x", "--alert-for=2"}, "--on-alert needs --alert=RATE", 0, 3, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
        AlertOptions o;
        std::string error;
        bool ok = parse_alert_options(c.args, o, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ok, std::strlen(c.error) == 0);
        // After a refusal the options are not compared, so the numbers in the rows with an error
        // are only placeholders.
        if (!ok) continue;
        // Without --alert the rate stays 0 and alerts stay off, as the first row checks.
        EXPECT_EQ(o.enabled, c.rate > 0);
        EXPECT_EQ(o.rate, c.rate);
        EXPECT_EQ(o.seconds, c.seconds);
        EXPECT_EQ(o.drops, c.drops);
        EXPECT_EQ(o.program, c.program);
    }
}

// The seconds covered by consecutive samples are added up, and an alert changes state once they
// reach the set span, here 3 s. A sample on the other side of the rate starts the count again; a
// rate equal to the limit counts as above.
TEST(AlertRule, RaisesAfterTheSpanAtOrAboveAndClearsAfterTheSpanBelow) {
    struct Case {
        const char* what;
        std::vector<double> rates;
        const char* events;
        std::vector<double> spans;
    };
    // Two rows worth tracing: spans of 2.5 and 1 s add up to 3.5, so the second sample raises; in
    // the last row 2 + 1 = 3 raises, and a single quiet sample of 3.2 s is enough to clear. In the
    // row with a rise while clearing, two quiet seconds are thrown away by the 20, so three more
    // are needed and the clear comes at the ninth sample.
    const Case cases[] = {
        {"below", {9, 9, 9, 9, 9}, ".....", {}},
        {"at", {10, 10, 10, 10}, "..R.", {}},
        {"above, then below", {11, 11, 11, 0, 0, 0, 0}, "..R..C.", {}},
        {"a blip of one second", {50, 0, 0, 0, 50, 0}, "......", {}},
        {"a dip resets the run", {20, 20, 0, 20, 20, 20}, ".....R", {}},
        {"a rise while clearing resets the clearing",
         {20, 20, 20, 0, 0, 20, 0, 0, 0},
         "..R.....C",
         {}},
        {"one alert while it lasts", {20, 20, 20, 20, 20, 20, 20}, "..R....", {}},
        {"a late sample counts the seconds it covers", {12, 12}, ".R", {2.5, 1}},
        {"late samples clear as they raise", {12, 12, 0}, ".RC", {2, 1, 3.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(events_of(options(10), c.rates, c.spans), c.events);
    }
    // With a span of 1 s each sample decides alone, and 10 is again not below the limit.
    EXPECT_EQ(events_of(options(10, 1), {10, 0, 10}), "RCR") << "a span of one sample";
}

TEST(AlertRule, DropsAlertOnlyWhenAskedAndEachKindOnItsOwn) {
    // eth0: 6 + 6 errors/s (rx + tx), 12 drops/s only counted with --alert-drops.
    for (bool drops : {false, true}) {
        SCOPED_TRACE(drops ? "with drops" : "without drops");
        AlertTracker tracker;
        std::vector<AlertEvent> events;
        // Each pass overwrites the events, so only those of the third sample remain, where the 3 s
        // are complete.
        for (int i = 0; i < 3; ++i)
            events = advance_alerts(tracker, options(10, 3, drops),
                                    {row("eth0", 6, 6, 6, 6), row("wlan0", 0, 20)}, 1);
        std::vector<std::string> raised;
        for (const AlertEvent& e : events)
            raised.push_back(e.name + " " + alert_kind_name(e.kind) + " " +
                             std::to_string(static_cast<int>(e.rate)));
        std::vector<std::string> want{"eth0 errors 12"};
        // Events come in row order, with errors before drops within a row.
        if (drops) want = {"eth0 errors 12", "eth0 drops 12", "wlan0 drops 20"};
        EXPECT_EQ(raised, want);
        EXPECT_TRUE(interface_alerting(tracker, "eth0"));
        EXPECT_EQ(interface_alerting(tracker, "wlan0"), drops);
    }
}

// The clear comes with the first sample that lacks the interface, without waiting for 3 s below
// the rate, and the other interface's alert is untouched.
TEST(AlertRule, AnInterfaceThatGoesAwayClearsItsAlert) {
    AlertTracker tracker;
    for (int i = 0; i < 3; ++i) advance_alerts(tracker, options(1), {row("a", 5), row("b", 5)}, 1);
    ASSERT_TRUE(interface_alerting(tracker, "a"));
    std::vector<AlertEvent> events = advance_alerts(tracker, options(1), {row("b", 5)}, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "a");
    EXPECT_FALSE(events[0].raised);
    EXPECT_FALSE(interface_alerting(tracker, "a"));
    EXPECT_TRUE(interface_alerting(tracker, "b"));
}

// Feeds the real model's rows to the rule, to check that a counter's starting value or its reset
// is not taken for a burst of errors.
TEST(AlertRule, TheModelsRatesOfAnInterfacesFirstSampleAndOfACounterThatWentDownRaiseNothing) {
    auto reading = [](const char* name, uint64_t errs) {
        CounterTable table(1);
        std::strcpy(table[0].name, name);
        table[0].rx_errs = errs;
        return table;
    };
    RateModel model;
    AlertTracker tracker;
    std::vector<AlertEvent> events;
    // Already high when it appears, then reset to 0, then quiet: never a rate of 1 or more.
    for (uint64_t errs : {1'000'000ull, 1'000'000ull, 0ull, 0ull, 0ull}) {
        CounterTable t = reading("eth0", errs);
        advance_model(model, t, 1, 0);
        // At a limit of 1 error/s and a span of 1 s, a single false rate in any sample would raise
        // an alert and show up here.
        for (AlertEvent& e : advance_alerts(tracker, options(1, 1), model.rows, 1))
            events.push_back(e);
    }
    EXPECT_TRUE(events.empty());
}

// The text is empty without alerts and names at most three, followed by the number left out.
TEST(AlertStatus, NamesTheRaisedAlertsInRowOrder) {
    auto raise = [](const std::vector<RateRow>& rows) {
        AlertTracker tracker;
        for (int i = 0; i < 3; ++i) advance_alerts(tracker, options(10, 3, true), rows, 1);
        // The third sample raises the alert and this fourth one makes it "for 4 s": the duration
        // counts from the start of the run above the rate, not from the raise.
        advance_alerts(tracker, options(10, 3, true), rows, 1);
        return alert_status_text(tracker);
    };
    EXPECT_EQ(raise({row("eth0", 0)}), "");
    EXPECT_EQ(raise({row("eth0", 12)}), "alert: eth0 12.0 errors/s for 4 s");
    EXPECT_EQ(raise({row("lo", 0), row("eth0", 10, 0, 2.5), row("wlan0", 0, 40)}),
              "alert: eth0 12.5 errors/s for 4 s; wlan0 40.0 drops/s for 4 s");
    // Row d has both errors and drops, which makes five alerts: three are named and two are
    // counted.
    EXPECT_EQ(raise({row("a", 11), row("b", 12), row("c", 13), row("d", 14, 20)}),
              "alert: a 11.0 errors/s for 4 s; b 12.0 errors/s for 4 s; c 13.0 errors/s for 4 s; "
              "2 more");
}

TEST(AlertNotice, NamesAreEscapedForMarkupAndMadeReadable) {
    struct Case {
        std::string text, readable, escaped;
    };
    // Each byte that is not part of valid UTF-8 becomes its own replacement character (EF BF BD),
    // so a sequence cut after two bytes gives two of them, as does the overlong pair C0 AF.
    // Control bytes are replaced too.
    const Case cases[] = {
        {"eth0", "eth0", "eth0"},
        {"x<b>&", "x<b>&", "x&lt;b&gt;&amp;"},
        {"a;b c", "a;b c", "a;b c"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff", "bad\xef\xbf\xbd", "bad\xef\xbf\xbd"},
        {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd", "cut\xef\xbf\xbd\xef\xbf\xbd"},
        {"ctl\x01\x1b", "ctl\xef\xbf\xbd\xef\xbf\xbd", "ctl\xef\xbf\xbd\xef\xbf\xbd"},
        {"long\xc0\xaf", "long\xef\xbf\xbd\xef\xbf\xbd", "long\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readable_text(c.text), c.readable);
        // Made readable first, then escaped, the same order that the body of a notice shows.
        EXPECT_EQ(markup_escape(readable_text(c.text)), c.escaped);
    }
    AlertTracker tracker;
    for (int i = 0; i < 3; ++i)
        advance_alerts(tracker, options(10, 3, true), {row("x<b>&", 12, 30)}, 1);
    // Both kinds on one interface share one notice. The summary keeps the name as plain text,
    // while the body is markup and needs it escaped.
    AlertNotice notice = alert_notice(tracker, "x<b>&");
    EXPECT_EQ(notice.summary, "Faults on x<b>&");
    EXPECT_EQ(notice.body, "x&lt;b&gt;&amp;: 12.0 errors/s, 30.0 drops/s");
}
