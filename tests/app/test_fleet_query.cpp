/*
 * Holds the text that goes to a metrics server, and the JSON that comes back, against fixed
 * strings, so no server is needed. The path followed is that of a fleet sample: a scrape interval
 * read from the server's YAML sets the rate window, the window goes into the query, and the answer
 * fills a FleetReading. Rates can also be asked for in a second query built from the reading's
 * keys, whose answer is merged into the rows already there. Small helpers build the answers in the
 * server's JSON shape, so a case spells out only its tags, labels and values.
 */
#include "app/fleet_query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The interval goes through two steps: the config text gives whole seconds, and the window is four
// times that, so 1m30s gives 90 and a window of 360 seconds.
TEST(FleetQuery, TheRateWindowCoversFourOfTheLongestScrapeIntervals) {
    struct Case {
        const char* yaml;
        int interval_s;
    };
    // A job's longer interval wins over the global one (90 over 15). Half a second comes out as 1,
    // since a result of 0 would make an empty window. A config with no interval, or with one that
    // is not a duration, falls back to the default.
    const Case cases[] = {
        {"global:\n  scrape_interval: 1s\nscrape_configs:\n- job_name: node\n  scrape_interval: "
         "1s\n",
         1},
        {"global:\n  scrape_interval: 15s\nscrape_configs:\n- job_name: a\n  scrape_interval: "
         "1m30s\n",
         90},
        {"global:\n  scrape_interval: 500ms\n", 1},
        {"global:\n  scrape_timeout: 10s\n", default_scrape_interval_s},
        {"global:\n  scrape_interval: soon\n", default_scrape_interval_s},
        {"global:\n  scrape_interval: 2h\n", 7200},
        // a number too large for any integer: a day, not an overflow
        {"global:\n  scrape_interval: 99999999999999999999999m\n", 86400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scrape_interval_from_config(c.yaml), c.interval_s) << c.yaml;
        EXPECT_EQ(rate_window_seconds(scrape_interval_from_config(c.yaml)), 4 * c.interval_s);
    }
}

// Just the suffix ":9100" is dropped. Another port stays in the name, so two exporters on one
// address can still be told apart, and a name with no port comes back as it is.
TEST(FleetQuery, AnInstanceIsNamedWithoutTheExportersDefaultPort) {
    EXPECT_EQ(fleet_host_name("web1:9100"), "web1");
    EXPECT_EQ(fleet_host_name("10.0.0.7:9101"), "10.0.0.7:9101");
    EXPECT_EQ(fleet_host_name("db"), "db");
}

TEST(FleetQuery, TheSampleQueryAsksForBothNameFamiliesAndRanksOnTheServer) {
    // The first argument is the rate window in seconds and shows up as "[4s]"; the 5 of the limit
    // becomes the 5 of "topk(5, ".
    std::string q = fleet_sample_query(4, FleetLimit{false, 5});
    for (const char* part : {"rate(node_network_receive_errs_total[4s])",
                             "rate(node_network_receive_errors_total[4s])",
                             "node_network_transmit_dropped_total", "topk(5, ", " > 0)", "up == 0"})
        EXPECT_NE(q.find(part), std::string::npos) << part;
    // Show all: the top is not limited to faulting rows.
    std::string all = fleet_sample_query(4, FleetLimit{true, 5});
    // Counts the places where " > 0" occurs. The search resumes one character past the last hit,
    // so the loop moves on and ends at npos.
    auto filters = [](const std::string& text) {
        int n = 0;
        for (size_t at = text.find(" > 0"); at != std::string::npos; at = text.find(" > 0", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(filters(all), 1) << "only the count of the interfaces with errors";
}

// An answer as the server gives one: the tagged series of the sample query.
std::string series(const std::string& tag, const std::string& labels, const std::string& value) {
    // The labels bring their own leading comma, so an empty string still gives valid JSON. The
    // sample value is a quoted string, as the server's API sends it, after a numeric timestamp.
    return "{\"metric\":{\"ifpulse\":\"" + tag + "\"" + labels + "},\"value\":[1.5,\"" + value +
           "\"]}";
}
std::string vector_answer(const std::string& items) {
    return "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[" + items +
           "]}}";
}
const std::string web1 = ",\"job\":\"node\",\"instance\":\"web1:9100\",\"device\":\"eth0\"";
const std::string web2 = ",\"job\":\"node\",\"instance\":\"web2:9100\",\"device\":\"eth1\"";

TEST(FleetQuery, ASampleAnswerGivesRankedRowsCountsAndDownHosts) {
    // web2 comes first in the answer, yet web1 must be row 0 because its total of 1200 beats 900.
    // The web3 rate has no "total" series beside it, so it must not make a third row.
    std::string body = vector_answer(
        series("rx_err", web2, "2.5") + "," + series("total", web2, "900") + "," +
        series("total", web1, "1200") + "," + series("tx_drop", web1, "0.25") + "," +
        // a rate whose interface fell out of the top between the query's parts
        series("rx_err", ",\"job\":\"node\",\"instance\":\"web3\",\"device\":\"eth0\"", "9") + "," +
        series("rx_sum", "", "11.5") + "," + series("tx_sum", "", "0.25") + "," +
        series("fleet_total", "", "2100") + "," + series("hosts", "", "4") + "," +
        series("with_errors", "", "2") + "," +
        series("down", ",\"__name__\":\"up\",\"instance\":\"db2:9100\",\"job\":\"node\"", "0"));
    FleetReading reading;
    std::string error;
    ASSERT_TRUE(parse_sample_answer(body, reading, error)) << error;
    ASSERT_EQ(reading.rows.size(), 2u);
    EXPECT_EQ(reading.rows[0].name, "web1/eth0");
    EXPECT_EQ(reading.rows[0].total, 1200u);
    EXPECT_EQ(reading.rows[0].tx_drop_rate, 0.25);
    EXPECT_EQ(reading.rows[1].name, "web2/eth1");
    EXPECT_EQ(reading.rows[1].rx_err_rate, 2.5);
    EXPECT_EQ(reading.rx_sum, 11.5);
    EXPECT_EQ(reading.total, 2100u);
    // The down host is named by the same rule as the rows: "db2:9100" is reported without its
    // port.
    EXPECT_EQ(reading.down_hosts, std::vector<std::string>{"db2"});
    EXPECT_EQ(fleet_status_text(reading),
              "fleet: 4 hosts, 1 down (db2); 2 interfaces with errors; 2100 total errors");
}

// Rows and keys run in parallel: keys[i] holds the job, instance and device that answers for
// rows[i] are matched by.
TEST(FleetQuery, RatesAreAskedForTheRowsAloneAndMatchedByAllTheirLabels) {
    FleetReading reading;
    reading.rows.resize(2);
    reading.keys = {{"node", "10.0.0.1:9100", "eth0"}, {"node", "web2:9100", "eth1"}};
    std::string q = fleet_rates_query(4, reading.keys);
    // The C++ literal's four backslashes are two in the query. The query language's string takes
    // one away, leaving "\." for the regular expression, so the dots of the address match dots
    // alone.
    for (const char* part : {"rate(node_network_receive_errors_total{job=~\"node\", "
                             "instance=~\"10\\\\.0\\\\.0\\\\.1:9100|web2:9100\", "
                             "device=~\"eth0|eth1\"}[4s])",
                             "rate(node_network_transmit_drop_total{"})
        EXPECT_NE(q.find(part), std::string::npos) << part << "\n" << q;
    // With no rows there is nothing to ask for, and the query is the empty string.
    EXPECT_EQ(fleet_rates_query(4, {}), "");

    std::string body = vector_answer(
        series("rx_err", ",\"job\":\"node\",\"instance\":\"10.0.0.1:9100\",\"device\":\"eth0\"",
               "3") +
        "," +
        // the cross product's extra: an interface that is no row
        series("rx_err", ",\"job\":\"node\",\"instance\":\"10.0.0.1:9100\",\"device\":\"eth1\"",
               "9") +
        "," + series("tx_drop", web2, "0.5"));
    std::string error;
    ASSERT_TRUE(parse_rates_answer(body, reading, error)) << error;
    EXPECT_EQ(reading.rows[0].rx_err_rate, 3);
    EXPECT_EQ(reading.rows[1].rx_err_rate, 0);
    EXPECT_EQ(reading.rows[1].tx_drop_rate, 0.5);
}

TEST(FleetQuery, AnswersThatAreNoSampleAreRefusedWithTheReason) {
    struct Case {
        const char* body;
        const char* error;
    };
    // Cut-off JSON and an HTML error page get the same reason, while a well-formed error answer
    // passes on the server's own words. The other cases are valid JSON of the wrong shape, down to
    // a result that is an object instead of an array.
    const Case cases[] = {
        {"{\"status\":\"success\",\"data\":", "the server's answer is not JSON"},
        {"<html>502</html>", "the server's answer is not JSON"},
        {"{\"status\":\"error\",\"errorType\":\"bad_data\",\"error\":\"parse error\"}",
         "the server says: parse error"},
        {"{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[]}}",
         "the server's answer holds no vector"},
        {"{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":{}}}",
         "the server's answer holds no result"},
        {"[1,2]", "the server's answer is no query result"},
    };
    for (const Case& c : cases) {
        FleetReading reading;
        std::string error;
        EXPECT_FALSE(parse_sample_answer(c.body, reading, error)) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
    }
}

// With a start of 1000 and a step of 1, a point's index is its time minus 1000: 1002 lands at 2
// and 1119 at 119. Second 1001 has no rx point and a NaN for tx, and both read as 0. The size
// check comes first because the indexing after it is unchecked.
TEST(FleetQuery, HistoryPointsFallOnTheirSecondAndMissingOnesStayZero) {
    std::string body = "{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":["
                       "{\"metric\":{\"ifpulse\":\"rx\"},\"values\":[[1000,\"1\"],[1002,\"3\"],"
                       "[1119,\"7\"],[1200,\"9\"]]},"
                       "{\"metric\":{\"ifpulse\":\"tx\"},\"values\":[[1001,\"NaN\"]]}]}}";
    FleetHistory history;
    std::string error;
    ASSERT_TRUE(parse_history_answer(body, 1000, 1, history, error)) << error;
    ASSERT_EQ(history.rx.size(), fleet_history_points);
    EXPECT_EQ(history.rx[0], 1);
    EXPECT_EQ(history.rx[1], 0);
    EXPECT_EQ(history.rx[2], 3);
    EXPECT_EQ(history.rx[119], 7);
    EXPECT_EQ(history.tx[1], 0);
}

} // namespace
