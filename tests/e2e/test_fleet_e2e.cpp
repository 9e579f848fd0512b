// The program as a client of a real fleet: node_exporters reading fake procfs trees, scraped
// every second by a Prometheus server, all on 127.0.0.1 and started by the tests.
#include "support/e2e.h"
#include "support/fleet.h"
#include "support/temp_dir.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// alpha and gamma export the plain counter names, beta the detailed ones.
struct Fleet {
    FakeHost alpha{{{"eth0", 20, 5, 0, 0, 100}}};
    FakeHost beta{{{"eth1", 0, 0, 8, 2, 50}, {"eth2", 0, 0, 0, 0, 10}}, true};
    FakeHost gamma{{{"eth0", 0, 0, 0, 0, 0}}};
    FakePrometheus prometheus{{alpha.instance(), beta.instance(), gamma.instance()}};
    CounterFeeder feeder{{&alpha, &beta, &gamma}};
};

class FleetRun : public ::testing::Test {
  protected:
    void SetUp() override {
        fleet_ = std::make_unique<Fleet>();
        ASSERT_TRUE(fleet_->prometheus.start()) << "prometheus did not start";
        ASSERT_TRUE(fleet_->prometheus.wait_for_up(3)) << "prometheus scrapes no exporter";
    }

    static RunSetup fleet_setup(const std::string& url, std::vector<std::string> more = {}) {
        RunSetup setup;
        setup.fake_counters = false;
        setup.wait_scale = fast_waits; // the server's answers come at its own pace
        setup.args = {"--prometheus=" + url};
        setup.args.insert(setup.args.end(), more.begin(), more.end());
        return setup;
    }

    std::string row_name(const FakeHost& host, const std::string& device) const {
        return host.instance() + "/" + device;
    }

    // The last console table printed; waits up to the timeout for one that `holds`.
    static std::string wait_for_table(ProgramRun& run,
                                      const std::function<bool(const std::string&)>& holds,
                                      double timeout_seconds = 30) {
        auto start = Clock::now();
        std::string table;
        while (seconds_since(start) < timeout_seconds) {
            std::string out = run.out();
            int n = count_occurrences(out, console_table_header);
            table = n ? nth_console_table(out, n) : "";
            if (!table.empty() && holds(table)) return table;
            pause_ms(50);
        }
        return table;
    }

    static bool near(double value, double want) { return std::fabs(value - want) <= 0.1 * want; }

    std::unique_ptr<Fleet> fleet_;
};

TEST_F(FleetRun, RatesAreTheCountersIncreasePerSecondRankedByTotal) {
    TempDir logs("ifpulse-fleet-log");
    const std::string log = logs.file("fleet.csv");
    ProgramRun run(fleet_setup(fleet_->prometheus.url(),
                               {"--logging", log, "--interval", "0.5", "--log-faults"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    const std::string alpha = row_name(fleet_->alpha, "eth0");
    const std::string beta = row_name(fleet_->beta, "eth1");
    // Once the server holds a rate window of scrapes, the rates are the fixture's.
    std::string table = wait_for_table(run, [&](const std::string& t) {
        std::vector<double> a = console_row(t, alpha), b = console_row(t, beta);
        return !a.empty() && !b.empty() && near(a[0], 20) && near(a[1], 5) && near(b[2], 8) &&
               near(b[3], 2);
    });
    std::vector<double> a = console_row(table, alpha), b = console_row(table, beta);
    ASSERT_FALSE(a.empty()) << table;
    ASSERT_FALSE(b.empty()) << table;
    EXPECT_NEAR(a[0], 20, 2) << table;
    EXPECT_NEAR(a[1], 5, 0.5) << table;
    EXPECT_EQ(a[2], 0) << table;
    EXPECT_NEAR(b[2], 8, 0.8) << table;
    EXPECT_NEAR(b[3], 2, 0.2) << table;
    // Ranked by total; the quiet host's interface (total 0) is left out without Show all.
    std::vector<std::string> lines = lines_of(table);
    ASSERT_EQ(lines.size(), 4u) << table;
    EXPECT_EQ(lines[1].substr(0, alpha.size()), alpha);
    EXPECT_EQ(lines[2].substr(0, beta.size()), beta);
    EXPECT_EQ(lines[3].substr(0, beta.size()), row_name(fleet_->beta, "eth2"));
    EXPECT_EQ(console_row(table, row_name(fleet_->beta, "eth2"))[4], 80) << table;
    EXPECT_TRUE(run.wait_for_out("ifpulse: fleet: 3 hosts, 0 down; 3 interfaces with errors; "));

    // Top 1: the server sends only the first row.
    run.click(top_entry_x, bottom_row_y);
    run.key("End BackSpace BackSpace 1");
    table = wait_for_table(run, [](const std::string& t) { return lines_of(t).size() == 2; });
    ASSERT_EQ(lines_of(table).size(), 2u) << table;
    EXPECT_FALSE(console_row(table, alpha).empty()) << table;
    // Show all with Top 10: the quiet interface too.
    run.key("BackSpace 1 0");
    run.click(show_all_x, bottom_row_y);
    table = wait_for_table(run, [](const std::string& t) { return lines_of(t).size() == 5; });
    EXPECT_FALSE(console_row(table, row_name(fleet_->gamma, "eth0")).empty()) << table;
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    expect_no_crash_report(run.err());

    // The log's sums are the fleet's: four interfaces of 1000 and 2000 bytes, and receive
    // errors from alpha's 100 and beta's 50 on.
    std::vector<std::string> rows = lines_of(read_file(log));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "timestamp,app,event,rx_bytes,tx_bytes,rx_errors,rx_dropped,tx_errors,"
                       "tx_dropped");
    const std::string& last_sample = rows[rows.size() - 2];
    std::vector<std::string> fields;
    for (size_t at = 0, end; at <= last_sample.size(); at = end + 1) {
        end = std::min(last_sample.find(',', at), last_sample.size());
        fields.push_back(last_sample.substr(at, end - at));
    }
    ASSERT_EQ(fields.size(), 9u) << last_sample;
    EXPECT_EQ(fields[3], "4000") << last_sample;
    EXPECT_EQ(fields[4], "8000") << last_sample;
    EXPECT_GT(std::stoull(fields[5]), 150u) << last_sample;
    EXPECT_GT(std::stoull(fields[8]), 60u) << last_sample;
}

// The filters choose the fleet's rows on the server: by bare device, by INSTANCE/DEVICE, and
// before the ranking and the counts.
TEST_F(FleetRun, FiltersChooseTheRowsBeforeTheRankingAndTheCounts) {
    const std::string alpha = row_name(fleet_->alpha, "eth0");
    const std::string beta1 = row_name(fleet_->beta, "eth1");
    const std::string beta2 = row_name(fleet_->beta, "eth2");
    struct Case {
        std::vector<std::string> filters;
        std::vector<std::string> rows; // in rank order
        const char* status;
    };
    const Case cases[] = {
        {{"--exclude=eth1"}, {alpha, beta2}, "; 2 interfaces with errors; "},
        // A glob with "/" matches the row's name; a '*' there spans the port too.
        {{"--include=" + fleet_->beta.instance() + "/*"},
         {beta1, beta2},
         "; 2 interfaces with errors; "},
        {{"--include=127.0.0.1:*/eth[!1]", "--exclude=" + fleet_->gamma.instance() + "/eth0"},
         {alpha, beta2},
         "; 2 interfaces with errors; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters.front());
        ProgramRun run(fleet_setup(fleet_->prometheus.url(), c.filters));
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        std::string table = wait_for_table(
            run, [&](const std::string& t) { return lines_of(t).size() == c.rows.size() + 1; });
        std::vector<std::string> lines = lines_of(table);
        ASSERT_EQ(lines.size(), c.rows.size() + 1) << table;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(lines[i + 1].substr(0, c.rows[i].size()), c.rows[i]) << table;
        EXPECT_TRUE(run.wait_for_out(std::string("ifpulse: fleet: 3 hosts, 0 down") + c.status))
            << run.out();
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0);
        expect_no_crash_report(run.err());
    }

    // Top 1 with alpha left out: the first watched row, not the fleet's first.
    ProgramRun run(fleet_setup(fleet_->prometheus.url(), {"--exclude=*" + alpha.substr(9)}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_FALSE(wait_for_table(run, [&](const std::string& t) {
                     return !console_row(t, beta1).empty();
                 }).empty());
    run.click(top_entry_x, bottom_row_y);
    run.key("End BackSpace BackSpace 1");
    std::string table =
        wait_for_table(run, [](const std::string& t) { return lines_of(t).size() == 2; });
    ASSERT_EQ(lines_of(table).size(), 2u) << table;
    EXPECT_FALSE(console_row(table, beta1).empty()) << table;
    EXPECT_TRUE(run.wait_for_out("; 2 interfaces with errors; ")) << run.out();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    expect_no_crash_report(run.err());
}

// The counter's rate in the last detail line printed; < 0 when there is none, `rose` whether
// the line marks it.
double detail_rate(const std::string& out, const std::string& row, const std::string& counter,
                   bool& rose) {
    const std::string start = "ifpulse: detail " + row + ":";
    std::size_t line = out.rfind(start);
    if (line == std::string::npos) return -1;
    std::string text = out.substr(line, out.find('\n', line) - line);
    std::size_t at = text.find(" " + counter + " ");
    if (at == std::string::npos) return -1;
    std::string part = text.substr(at, text.find(';', at) - at);
    rose = part.ends_with(" rose");
    return std::strtod(part.c_str() + counter.size() + 2, nullptr);
}

TEST_F(FleetRun, TheDetailOfAFleetRowShowsTheExportersCountersAtTheirRate) {
    ProgramRun run(fleet_setup(fleet_->prometheus.url()));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    const std::string alpha = row_name(fleet_->alpha, "eth0");
    std::string table = wait_for_table(run, [&](const std::string& t) {
        std::vector<double> a = console_row(t, alpha);
        return !a.empty() && near(a[0], 20);
    });
    ASSERT_EQ(lines_of(table).size() > 1 ? lines_of(table)[1].substr(0, alpha.size()) : "", alpha)
        << table;
    run.click(400, 322 + 9); // the first row, then Return on the table
    run.key("Return");
    ASSERT_TRUE(run.wait_for_out("ifpulse: detail " + alpha + ":")) << run.out();
    auto start = Clock::now();
    double rate = -1;
    bool rose = false;
    while (seconds_since(start) < 30) {
        rate = detail_rate(run.out(), alpha, "node_network_receive_errs_total", rose);
        if (near(rate, 20) && rose) break;
        pause_ms(200);
    }
    EXPECT_TRUE(near(rate, 20)) << rate << "\n" << run.out();
    EXPECT_TRUE(rose) << run.out();
    // The counters that do not move are there under the exporter's names, not marked.
    bool quiet_rose = true;
    EXPECT_EQ(detail_rate(run.out(), alpha, "node_network_transmit_colls_total", quiet_rose), 0);
    EXPECT_FALSE(quiet_rose);
    // Return again goes back to the table: no more detail lines.
    run.key("Return");
    pause_ms(fast_periods_ms(5));
    int lines = count_occurrences(run.out(), "ifpulse: detail ");
    EXPECT_TRUE(run.wait_for_out(console_table_header, 10,
                                 count_occurrences(run.out(), console_table_header) + 2));
    EXPECT_EQ(count_occurrences(run.out(), "ifpulse: detail "), lines);
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    expect_no_crash_report(run.err());
}

TEST_F(FleetRun, AStoppedExporterIsDownAndACounterResetShowsNoSpike) {
    ProgramRun run(fleet_setup(fleet_->prometheus.url()));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    const std::string alpha = row_name(fleet_->alpha, "eth0");
    std::string table = wait_for_table(run, [&](const std::string& t) {
        std::vector<double> a = console_row(t, alpha);
        return !a.empty() && near(a[0], 20);
    });
    ASSERT_TRUE(near(console_row(table, alpha)[0], 20)) << table;

    fleet_->gamma.stop();
    EXPECT_TRUE(run.wait_for_out("ifpulse: fleet: 3 hosts, 1 down (" + fleet_->gamma.instance() +
                                 "); 3 interfaces with errors; "))
        << run.out();

    // alpha reboots: its counters begin again near 0.
    double before_total = console_row(table, alpha)[4];
    size_t from = run.out().size();
    fleet_->alpha.reset_counters(fleet_->feeder.seconds());
    table = wait_for_table(run, [&](const std::string& t) {
        std::vector<double> a = console_row(t, alpha);
        return !a.empty() && a[4] < before_total && near(a[0], 20);
    });
    ASSERT_LT(console_row(table, alpha)[4], before_total) << table;
    pause_ms(3000); // a few more samples over the reset's rate window
    std::string after = run.out().substr(from);
    for (int n = 1; !nth_console_table(after, n).empty(); ++n) {
        std::vector<double> a = console_row(nth_console_table(after, n), alpha);
        if (a.empty()) continue;
        EXPECT_LE(a[0], 22) << nth_console_table(after, n);
        EXPECT_LE(a[1], 5.5) << nth_console_table(after, n);
    }
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST_F(FleetRun, AServerStoppedAndStartedAgainLeavesTheWindowResponsive) {
    ProgramRun run(fleet_setup(fleet_->prometheus.url()));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out("ifpulse: fleet: 3 hosts, 0 down")) << run.out();
    fleet_->prometheus.stop();
    const std::string host = "127.0.0.1:" + std::to_string(fleet_->prometheus.port());
    ASSERT_TRUE(
        run.wait_for_out("ifpulse: prometheus: " + host + " refused the connection; figures of "))
        << run.out();
    // The window still answers at once: Show all is checked while the server is away.
    auto start = Clock::now();
    const auto unchecked = settled_pixels(run.window(), window_layout.show_all);
    run.click(show_all_x, bottom_row_y);
    bool changed = false;
    while (!changed && seconds_since(start) < 2) {
        changed =
            window_pixels(run.window(), window_layout.show_all.x, window_layout.show_all.y,
                          window_layout.show_all.width, window_layout.show_all.height) != unchecked;
        pause_ms(20);
    }
    EXPECT_TRUE(changed) << "the check did not change within 2 s";
    size_t tables = static_cast<size_t>(count_occurrences(run.out(), console_table_header));
    pause_ms(fast_periods_ms(5));
    EXPECT_EQ(static_cast<size_t>(count_occurrences(run.out(), console_table_header)), tables)
        << "a table without an answer";

    ASSERT_TRUE(fleet_->prometheus.start());
    std::string table = wait_for_table(run, [&](const std::string& t) {
        return !console_row(t, row_name(fleet_->gamma, "eth0")).empty();
    });
    EXPECT_FALSE(console_row(table, row_name(fleet_->gamma, "eth0")).empty()) << run.out();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    expect_no_crash_report(run.err());
}

TEST_F(FleetRun, AFleetInterfaceAtTheRateRaisesAnAlert) {
    TempDir dir("ifpulse-fleet-alert");
    const std::string script = dir.file("on-alert"), record = dir.file("alerts");
    std::ofstream(script)
        << "#!/bin/sh\necho \"$IFPULSE_INTERFACE $IFPULSE_KIND $IFPULSE_STATE\" >> " << record
        << "\n";
    chmod(script.c_str(), 0700);
    ProgramRun run(fleet_setup(fleet_->prometheus.url(),
                               {"--alert=15", "--alert-for=2", "--on-alert=" + script}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    // alpha's 20 errors/s are above the rate, beta's 8 below it.
    const std::string raised = row_name(fleet_->alpha, "eth0") + " errors raised\n";
    auto start = Clock::now();
    while (read_file(record).find(raised) == std::string::npos && seconds_since(start) < 30)
        pause_ms(200);
    EXPECT_NE(read_file(record).find(raised), std::string::npos) << read_file(record);
    EXPECT_EQ(read_file(record).find(row_name(fleet_->beta, "eth1")), std::string::npos);
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}

// Servers that answer what no Prometheus should: each gives a clear status, and the program
// goes on and ends when asked.
TEST(FleetServerFaults, AnswersThatAreNoResultLeaveAClearStatus) {
    struct Case {
        const char* name;
        TestHttpServer::Answer answer;
        const char* status; // after "ifpulse: prometheus: "
    };
    const std::string big(50u << 20, ' ');
    const Case cases[] = {
        {"error status",
         [](int fd, const std::string&, const std::atomic<bool>&) {
             write_http_answer(fd, 500, "{\"status\":\"error\"}");
         },
         "127.0.0.1:PORT answered HTTP 500; no figures yet"},
        {"malformed JSON",
         [](int fd, const std::string&, const std::atomic<bool>&) {
             write_http_answer(fd, 200, "{\"status\":\"success\",\"data\":{\"yaml\":");
         },
         "the server's answer is not JSON; no figures yet"},
        {"50 MB body",
         [&big](int fd, const std::string&, const std::atomic<bool>&) {
             write_http_answer(fd, 200, big);
         },
         "the answer of 127.0.0.1:PORT is larger than 32 MiB; no figures yet"},
        {"stalled",
         [](int, const std::string&, const std::atomic<bool>& stopping) {
             for (int i = 0; i < 100 && !stopping; ++i) pause_ms(100);
         },
         "no answer from 127.0.0.1:PORT in 2 s; no figures yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server(c.answer);
        std::string status = c.status;
        if (size_t at = status.find("PORT"); at != std::string::npos)
            status.replace(at, 4, std::to_string(server.port()));
        RunSetup setup;
        setup.fake_counters = false;
        setup.args = {"--prometheus=" + server.url()};
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        EXPECT_TRUE(run.wait_for_out("ifpulse: prometheus: " + status)) << run.out();
        EXPECT_EQ(count_occurrences(run.out(), console_table_header), 0) << run.out();
        run.close_window();
        EXPECT_EQ(run.wait_exit(5), 0) << "the program did not end while the server stalls";
        expect_no_crash_report(run.err());
    }
}

// The window's name as the window manager reads it.
std::string window_name(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "";
    char* name = nullptr;
    std::string out;
    if (XFetchName(display, window, &name) && name) out = name;
    if (name) XFree(name);
    XCloseDisplay(display);
    return out;
}

TEST_F(FleetRun, CredentialsReachTheServerAndNoOutput) {
    struct Case {
        const char* name;
        const char* file_text;
        const char* secret;
        const char* header; // what the proxy requires
    };
    const Case cases[] = {
        {"basic", "fleetuser:s3cret-pw\n", "s3cret-pw",
         "Authorization: Basic ZmxlZXR1c2VyOnMzY3JldC1wdw=="},
        {"bearer", "tok-9f8e7d6c\n", "tok-9f8e7d6c", "Authorization: Bearer tok-9f8e7d6c"},
    };
    const int upstream = fleet_->prometheus.port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header = c.header;
        TestHttpServer proxy([&](int fd, const std::string& head, const std::atomic<bool>&) {
            if (head.find(header + "\r\n") == std::string::npos)
                return write_http_answer(fd, 401, "{\"status\":\"error\"}");
            relay_http(fd, head, upstream);
        });
        TempDir dir("ifpulse-auth");
        std::string auth = dir.file("auth");
        std::ofstream(auth) << c.file_text;
        chmod(auth.c_str(), 0600);
        RunSetup setup =
            fleet_setup(proxy.url(), {"--prometheus-auth=" + auth, "--verbose", "--logging",
                                      dir.file("log.csv"), "--interval", "0.5"});
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        EXPECT_TRUE(run.wait_for_out("ifpulse: fleet: 3 hosts, 0 down")) << run.out();
        std::string cmdline = read_file("/proc/" + std::to_string(run.pid()) + "/cmdline");
        std::string title = window_name(run.window());
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0);
        for (const std::string& output :
             {run.out(), run.err(), read_file(dir.file("log.csv")), cmdline, title})
            EXPECT_EQ(output.find(c.secret), std::string::npos) << output;
        EXPECT_FALSE(read_file(dir.file("log.csv")).empty());
    }
    // Without credentials the proxy's refusal is the status.
    TestHttpServer proxy([](int fd, const std::string&, const std::atomic<bool>&) {
        write_http_answer(fd, 401, "{\"status\":\"error\"}");
    });
    ProgramRun run(fleet_setup(proxy.url()));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    EXPECT_TRUE(run.wait_for_out("ifpulse: prometheus: 127.0.0.1:" + std::to_string(proxy.port()) +
                                 " refused the credentials (HTTP 401); no figures yet"))
        << run.out();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}

// https: the server's certificate is verified, against the CA named or the system's store.
TEST(FleetTls, TheCertificateIsVerifiedAgainstTheCaGiven) {
    FakeHost host{{{"eth0", 10, 0, 0, 0, 0}}};
    FakePrometheus prometheus{{host.instance()}};
    ASSERT_TRUE(prometheus.serve_tls()) << "openssl could not make the certificates";
    ASSERT_TRUE(prometheus.start());
    CounterFeeder feeder{{&host}};
    const std::string server = "127.0.0.1:" + std::to_string(prometheus.port());
    {
        RunSetup setup;
        setup.fake_counters = false;
        setup.args = {"--prometheus=" + prometheus.url()};
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        EXPECT_TRUE(run.wait_for_out("ifpulse: prometheus: the certificate of " + server +
                                     " is not trusted; no figures yet"))
            << run.out();
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0);
    }
    RunSetup setup;
    setup.fake_counters = false;
    setup.args = {"--prometheus=" + prometheus.url(), "--prometheus-ca=" + prometheus.ca_file()};
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    EXPECT_TRUE(run.wait_for_out("ifpulse: fleet: 1 hosts, 0 down; 1 interfaces with errors; ", 30))
        << run.out();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    expect_no_crash_report(run.err());
}

TEST(FleetOptions, UnsafeCredentialsAreRefusedBeforeAnyRequest) {
    TempDir dir("ifpulse-auth");
    std::string auth = dir.file("auth");
    std::ofstream(auth) << "fleetuser:s3cret-pw\n";
    chmod(auth.c_str(), 0644);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--prometheus=http://127.0.0.1:9", "--prometheus-auth=" + auth},
         "is open to other users; make it readable by its owner only (chmod 600)"},
        {{"--prometheus=http://fleetuser:s3cret-pw@127.0.0.1:9"},
         "--prometheus URL must not hold credentials; use --prometheus-auth=FILE"},
        {{"--prometheus=ftp://127.0.0.1:9"}, "--prometheus needs an http:// or https:// URL"},
        {{"--prometheus=http://127.0.0.1:9", "--netns=blue"},
         "--pid, --netns and --all-namespaces choose this host's namespaces; they do not go with "
         "--prometheus"},
        {{"--prometheus-auth=" + auth},
         "--prometheus-auth and --prometheus-ca need --prometheus=URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunSetup setup;
        setup.fake_counters = false;
        setup.args = c.args;
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(), 2);
        EXPECT_NE(run.err().find(c.message), std::string::npos) << run.err();
        EXPECT_EQ(run.err().find("s3cret-pw"), std::string::npos) << run.err();
        EXPECT_EQ(run.out().find("s3cret-pw"), std::string::npos) << run.out();
    }
}

} // namespace
