/*
 * Puts counter texts on disk, runs the counter readers over them and compares the tables and
 * totals with expected figures. Most texts are joined from the shared two-line header and rows
 * made by line(), and a CounterFile holds the text just as long as a reader needs its path. The
 * number and byte-line scanners take strings directly. Expected results come either from figures
 * worked out by hand or from scanf: sscanf_numbers is the reference for a run of numbers, and
 * reference_read builds on it for whole files. A change to the accepted format therefore has to be
 * made in those references and in the hand-written cases together.
 */
#include "app/console_table.h"
#include "app/counter_scan.h"
#include "app/counters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Exactly two lines, because the reference reading drops two lines before it looks for interfaces.
// A third line here would be taken as data.
const char* header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
    "packets errs drop fifo colls carrier compressed\n";

// Owns one temporary file, from construction to destruction. A temporary such as
// CounterFile(header).path() works as a call argument because it lives until the end of the full
// expression, so the file is still there while the reader runs.
class CounterFile {
  public:
    explicit CounterFile(const std::string& contents) {
        // A writable array, since mkstemp replaces the X characters in place; the path is copied
        // only after that call.
        char name[] = "/tmp/ifpulse-counters-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        // A failed mkstemp is reported here as well: write on descriptor -1 returns -1, which
        // equals no size, not even that of empty contents. The cast keeps the comparison signed.
        if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
            ADD_FAILURE() << "cannot write fixture";
        close(fd);
    }
    ~CounterFile() { unlink(path_.c_str()); }
    // The pointer is valid only while this object lives.
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

// Adds no blank on either side of the colon, so callers control the padding: the name brings its
// own indent and the numbers their leading space.
std::string line(const std::string& name, const std::string& numbers) {
    return name + ":" + numbers + "\n";
}

// Nonzero fault columns differ from each other and from the bytes and packets, so a reader that
// picks a wrong column gives a visibly wrong figure.
const std::string eth0 = line("  eth0", " 100 5 2 1 0 0 0 0 200 6 3 4 0 9 7 0");

} // namespace

TEST(ReadCounters, KeepsTheEightFaultColumnsOfAnInterfaceLine) {
    CounterFile file(header + eth0);
    CounterTable table{};
    ASSERT_EQ(read_counters(table, file.path()), 1);
    const InterfaceCounters& c = table[0];
    EXPECT_STREQ(c.name, "eth0");
    EXPECT_EQ(c.rx_errs, 2u);
    EXPECT_EQ(c.rx_drop, 1u);
    EXPECT_EQ(c.rx_fifo, 0u);
    EXPECT_EQ(c.rx_frame, 0u);
    EXPECT_EQ(c.tx_errs, 3u);
    EXPECT_EQ(c.tx_drop, 4u);
    EXPECT_EQ(c.tx_fifo, 0u);
    EXPECT_EQ(c.tx_carrier, 7u); // colls (9) is not kept
    // 2 + 1 + 3 + 4 + 7 = 17; counting the 9 collisions too would give 26.
    EXPECT_EQ(counter_total(c), 17u);
}

TEST(ReadCounters, AcceptsAndSkipsLinesByTheirShape) {
    struct Case {
        const char* what;
        std::string body;
        int count;
        // Null where no entry is expected, which also switches off the name check below.
        const char* first_name;
    };
    // These must outlive the cases, which keep a pointer into name63. With its terminator a
    // 63-character name takes 64 bytes, so 64 characters are one too many.
    const std::string name63(63, 'n'), name64(64, 'n');
    const Case cases[] = {
        {"no blank after the colon", "lo:0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 1, "lo"},
        {"fifteen numbers", line("eth1", " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"), 0, nullptr},
        {"no colon", "eth2 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" + eth0, 1, "eth0"},
        {"63-character name", line(name63, " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1, name63.c_str()},
        {"64-character name", line(name64, " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 0, nullptr},
        {"empty name", line("   ", " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1, ""},
        {"tab-padded name", line("\tppp0\t", " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1, "ppp0"},
    };
    for (const Case& c : cases) {
        CounterFile file(header + c.body);
        CounterTable table{};
        EXPECT_EQ(read_counters(table, file.path()), c.count) << c.what;
        if (c.first_name && c.count > 0) {
            EXPECT_STREQ(table[0].name, c.first_name) << c.what;
        }
    }
}

TEST(ReadCounters, HeaderOnlyOneLineAndMissingFiles) {
    CounterTable table{};
    // A file that opens but has no interface lines, or not even a full header, counts 0; -1 is
    // kept for one that cannot be opened.
    EXPECT_EQ(read_counters(table, CounterFile(header).path()), 0);
    EXPECT_EQ(read_counters(table, CounterFile("Inter-|\n").path()), 0);
    EXPECT_EQ(read_counters(table, CounterFile("").path()), 0);
    EXPECT_EQ(read_counters(table, "/nonexistent/ifpulse/dev"), -1);
}

TEST(ReadCounters, ReadsEveryLineInFileOrderAndLeavesLaterEntriesUntouched) {
    std::string body = header;
    // The index goes into the third number, rx_errs, so each entry can be matched to its line by
    // value as well as by name.
    for (int i = 0; i < 1300; ++i)
        body += line("if" + std::to_string(i),
                     " 0 0 " + std::to_string(i) + " 0 0 0 0 0 0 0 0 0 0 0 0 0");
    CounterFile many(body);
    // Starts with fewer entries than the file has lines, so the reading has to grow the table.
    CounterTable table(3);
    ASSERT_EQ(read_counters(table, many.path()), 1300);
    ASSERT_EQ(table.size(), 1300u);
    EXPECT_STREQ(table[0].name, "if0");
    EXPECT_STREQ(table[127].name, "if127");
    EXPECT_STREQ(table[1299].name, "if1299");
    EXPECT_EQ(table[1299].rx_errs, 1299u);

    CounterTable marked(2);
    // Fills both entries with a pattern that the file does not contain; whatever the reading
    // leaves alone still shows 0xAB in each byte.
    std::memset(marked.data(), 0xAB, marked.size() * sizeof marked[0]);
    ASSERT_EQ(read_counters(marked, CounterFile(header + eth0).path()), 1);
    ASSERT_EQ(marked.size(), 2u); // a shorter reading does not shrink the table
    EXPECT_EQ(marked[1].rx_errs, 0xABABABABABABABABull);
    // Plain char may be signed, in which case 0xAB would read as a negative number and never equal
    // the literal.
    EXPECT_EQ(static_cast<unsigned char>(marked[1].name[0]), 0xAB);
}

TEST(ReadByteTotals, SumsEveryInterfaceLineIncludingShortOnes) {
    std::string body = header + eth0 + line("lo", " 1000 0 0 0 0 0 0 0 2000 0 0 0 0 0 0 0") +
                       line("short", " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15") + "garbage line\n";
    // Receive is 100 + 1000 + 1 = 1101 and transmit 200 + 2000 + 9 = 2209. The fifteen-number line
    // counts since it reaches the ninth number, the transmit bytes; the line without a colon adds
    // nothing.
    EXPECT_EQ(read_byte_totals(CounterFile(body).path()),
              (std::vector<std::string>{"1101", "2209"}));
    EXPECT_EQ(read_byte_totals(CounterFile(header).path()), (std::vector<std::string>{"0", "0"}));
    // Nothing counted is no total of 0.
    EXPECT_EQ(read_byte_totals("/nonexistent/ifpulse/dev"), (std::vector<std::string>{"", ""}));
}

// With the fault columns: a line is summed into them only when it reaches the transmit drop
// column (its twelfth number); its bytes count as for the plain log.
TEST(ReadLogTotals, FaultColumnsFromLinesThatHoldThem) {
    // Line b ends exactly at its twelfth number and counts in full. The last line stops at the
    // eleventh, so its 100 and 200 bytes are added but its three 9s are not.
    std::string body = header + line("a", " 1000 0 1 2 0 0 0 0 2000 0 3 4 0 0 0 0") +
                       line("b", " 10 0 5 6 0 0 0 0 20 0 7 8") +
                       line("short", " 100 0 9 9 0 0 0 0 200 0 9");
    // Order of the strings: receive bytes, transmit bytes, receive errs 1 + 5, receive drop 2 + 6,
    // transmit errs 3 + 7, transmit drop 4 + 8.
    EXPECT_EQ(read_log_totals(CounterFile(body).path(), true),
              (std::vector<std::string>{"1110", "2220", "6", "8", "10", "12"}));
    EXPECT_EQ(read_log_totals(CounterFile(body).path(), false),
              (std::vector<std::string>{"1110", "2220"}));
    // Six empty strings, so the number of columns stays the same when there is no reading.
    EXPECT_EQ(read_log_totals("/nonexistent/ifpulse/dev", true), (std::vector<std::string>(6)));
}

TEST(ReadByteTotals, SumsAllLinesBeyond128) {
    std::string body = header;
    for (int i = 0; i < 130; ++i)
        body += line("if" + std::to_string(i), " 1 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0");
    EXPECT_EQ(read_byte_totals(CounterFile(body).path()), (std::vector<std::string>{"130", "260"}));
}

namespace {

// What the format "%llu %llu ..." with 16 conversions makes of a text: the count (EOF as 0)
// and the numbers converted.
int sscanf_numbers(const char* text, unsigned long long (&v)[16]) {
    int n = std::sscanf(text,
                        "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                        "%llu %llu",
                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                        &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]);
    // sscanf returns EOF, a negative value, when the text ends before the first conversion, as for
    // an empty or blank one; the scanner reports 0 there.
    return n < 0 ? 0 : n;
}

// Compares the count first, then only the numbers converted, as the rest of `want` is never set. A
// failed ASSERT leaves just this helper, so loops that call it must test HasFatalFailure
// themselves.
void expect_same_as_sscanf(const std::string& text) {
    unsigned long long want[16];
    uint64_t got[16];
    int n = sscanf_numbers(text.c_str(), want);
    ASSERT_EQ(scan_counter_numbers(text.c_str(), got, 16), n) << '"' << text << '"';
    for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], want[i]) << '"' << text << "\" number " << i;
}

} // namespace

TEST(ScanByteLine, AcceptsTheLinesTheByteTotalsFormatDid) {
    const std::string name63(63, 'n');
    // Some edges: an empty name is refused here, as %[ needs at least one character, although
    // read_counters accepts it. A 64th name character stands where the format wants the colon.
    // Blanks inside a name are fine, and eight numbers are one too few.
    const std::string cases[] = {
        "  eth0: 1 2 3 4 5 6 7 8 9 10",
        "eth0:1 2 3 4 5 6 7 8 9",
        "eth0 :1 2 3 4 5 6 7 8 9",
        "\t\v lo:\n1 2 3 4 5 6 7 8 9",
        "eth0: 1 2 3 4 5 6 7 8",
        ": 1 2 3 4 5 6 7 8 9",
        "   ",
        "",
        "eth0 1 2 3 4 5 6 7 8 9",
        "eth0: -1 2 3 4 5 6 7 8 +9",
        "eth0: 99999999999999999999999 2 3 4 5 6 7 8 9",
        "eth0: 1 2 3 x 5 6 7 8 9",
        name63 + ": 1 2 3 4 5 6 7 8 9",
        name63 + "n: 1 2 3 4 5 6 7 8 9",
        "a b c: 1 2 3 4 5 6 7 8 9",
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE('"' + line + '"');
        char name[64];
        unsigned long long v[9];
        // Ten conversions are the name and nine numbers; the first number is the receive bytes and
        // the ninth the transmit bytes.
        bool want =
            std::sscanf(line.c_str(), " %63[^:]: %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                        name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) == 10;
        uint64_t rx = 0, tx = 0;
        ASSERT_EQ(scan_byte_line(line.c_str(), rx, tx), want);
        // On a refused line sscanf may have left v partly unset, so there is nothing to compare.
        if (!want) continue;
        EXPECT_EQ(rx, v[0]);
        EXPECT_EQ(tx, v[8]);
    }
}

TEST(ScanCounterNumbers, ReadsNumbersAsTheScanfFormatDoes) {
    struct Case {
        const char* text;
        int count;
        uint64_t first;
    };
    // Signs work modulo 2^64: -1 becomes 2^64 - 1, and -18446744073709551615 becomes 1. A
    // magnitude of 2^64 or more gives the largest value whatever its sign.
    const Case cases[] = {
        {" 100 5", 2, 100},
        {"\t\n\v\f\r7", 1, 7}, // every C-locale white space
        {"+12 3", 2, 12},      // a plus sign
        {"-1", 1, UINT64_MAX}, // a minus wraps
        {"-0", 1, 0},
        {"18446744073709551615", 1, UINT64_MAX},  // the largest value
        {"18446744073709551616", 1, UINT64_MAX},  // beyond it: saturates
        {"-18446744073709551616", 1, UINT64_MAX}, // beyond it with a minus: saturates too
        {"-18446744073709551615", 1, 1},
        {"0012x5", 1, 12}, // digits end at the first other character
        {"5,6", 1, 5},     // ... which no later number skips
        {"+ 1", 0, 0},     // a sign must touch its digits
        {"--1", 0, 0},
        {"+", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"x1", 0, 0},
        {"0x10", 1, 0}, // decimal only
    };
    for (const Case& c : cases) {
        uint64_t v[16] = {};
        EXPECT_EQ(scan_counter_numbers(c.text, v, 16), c.count) << '"' << c.text << '"';
        if (c.count > 0) {
            EXPECT_EQ(v[0], c.first) << '"' << c.text << '"';
        }
        // Checks the hand-written expectation against the C library too, so the table cannot drift
        // from what scanf does.
        expect_same_as_sscanf(c.text);
    }
}

TEST(ScanCounterNumbers, StopsAfterTheCountAsked) {
    // One element more than is asked for; its 9 must survive, which shows that nothing is written
    // past the count.
    uint64_t v[3] = {9, 9, 9};
    EXPECT_EQ(scan_counter_numbers("1 2 3 4", v, 2), 2);
    EXPECT_EQ(v[1], 2u);
    EXPECT_EQ(v[2], 9u);
}

TEST(ScanCounterNumbers, AgreesWithSscanfOnRandomTexts) {
    // Pieces that meet at the edges of the format: white space, signs, long digit runs around
    // 2^64, and characters that end a number.
    const char* pieces[] = {" ",
                            "  ",
                            "\t",
                            "\n",
                            "\v",
                            "\f",
                            "\r",
                            "+",
                            "-",
                            "0",
                            "7",
                            "42",
                            "000",
                            "x",
                            ":",
                            ".",
                            ",",
                            "a",
                            "\x80",
                            "18446744073709551615",
                            "18446744073709551616",
                            "99999999999999999999",
                            "1844674407370955161",
                            "123456789012"};
    // A fixed seed repeats the same texts on every run of a build, so a failing round can be
    // reproduced.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    // Zero pieces gives the empty text, which is a case of its own.
    std::uniform_int_distribution<int> length(0, 60);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) text += pieces[pick(random)];
        expect_same_as_sscanf(text);
        // Stops at the first mismatch instead of reporting up to 20000 of them.
        if (HasFatalFailure()) return;
    }
    // Well-formed lines of sixteen numbers with random values and spacing.
    std::uniform_int_distribution<uint64_t> value;
    // Serves as spacing and as shift. Shifts of 0, 16, 32 or 48 bits vary the digit count and stay
    // below the 64-bit width. A gap of 0 fuses two numbers into one longer run, so some texts hold
    // fewer than sixteen.
    std::uniform_int_distribution<int> gap(0, 3);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = 0; i < 16; ++i)
            text += std::string(std::size_t(gap(random)), ' ') +
                    std::to_string(value(random) >> gap(random) * 16);
        expect_same_as_sscanf(text + "\n");
        if (HasFatalFailure()) return;
    }
}

namespace {

// The reading as the scanf format defines it, over stdio: the reference of read_counters.
int reference_read(const char* path, CounterTable& table) {
    FILE* file = std::fopen(path, "r");
    if (!file) return -1;
    // fgets takes at most 1023 bytes at a time. The remainder of a longer line comes back as a
    // line of its own and is skipped unless it has a colon and sixteen numbers itself.
    char line[1024];
    int count = 0;
    // Both header lines must be there; with fewer the loop never starts and the count is 0.
    bool header = std::fgets(line, sizeof line, file) && std::fgets(line, sizeof line, file);
    while (header && std::fgets(line, sizeof line, file)) {
        // The search ends at a NUL byte, so a colon behind one is not found and the line is
        // skipped.
        const char* colon = std::strchr(line, ':');
        if (!colon) continue;
        // Blanks and tabs are trimmed from both ends of the name only; a name of nothing else
        // becomes empty and is still accepted.
        const char* begin = line;
        const char* end = colon;
        while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
        while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
        if (end - begin > 63) continue;
        unsigned long long v[16];
        // A stray character ends the conversions early and so drops the line, while text after the
        // sixteenth number is ignored.
        if (sscanf_numbers(colon + 1, v) < 16) continue;
        // Appended only after every check has passed, so a skipped line leaves no half-filled
        // entry.
        InterfaceCounters& c = table.emplace_back();
        ++count;
        std::memcpy(c.name, begin, std::size_t(end - begin));
        c.name[end - begin] = '\0';
        // Indexes count from 0 after the colon: 0 and 8 are bytes, 1 and 9 packets, 13 collisions.
        // Those are left out, as are 6, 7 and 15.
        c.rx_errs = v[2], c.rx_drop = v[3], c.rx_fifo = v[4], c.rx_frame = v[5];
        c.tx_errs = v[10], c.tx_drop = v[11], c.tx_fifo = v[12], c.tx_carrier = v[14];
    }
    std::fclose(file);
    return count;
}

} // namespace

TEST(ReadCounters, AgreesWithTheScanfReadingOnRandomFiles) {
    // Mostly valid lines, spoilt here and there: signs, garbage, NUL bytes, short rows, long
    // names, lines past the 1023 bytes that one read takes.
    const std::string spoilers[] = {"-",
                                    "+",
                                    "x",
                                    ":",
                                    "\t",
                                    "\v",
                                    "\r",
                                    std::string(1, '\0'),
                                    "99999999999999999999",
                                    "18446744073709551616",
                                    " - 1"};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<uint64_t> value;
    for (int round = 0; round < 300; ++round) {
        std::string body = header;
        int lines = percent(random) + 1;
        for (int l = 0; l < lines; ++l) {
            // Only seven different names, so longer files repeat them; each line still makes its
            // own entry.
            std::string text =
                std::string(std::size_t(percent(random) % 4), ' ') + "if" + std::to_string(l % 7);
            // Seventy more characters push the name past 63, so the whole line has to be skipped.
            if (percent(random) < 3) text += std::string(70, 'n');
            text += ':';
            int numbers = percent(random) < 10 ? 15 : 16;
            for (int i = 0; i < numbers; ++i) {
                // Zero blanks join a number to the one before it, which can leave the line short
                // of sixteen.
                text += std::string(std::size_t(percent(random) % 9), ' ');
                // Goes directly in front of the digits, so a sign belongs to the number, whereas x
                // or a NUL ends the reading there.
                if (percent(random) < 2) text += spoilers[percent(random) % std::size(spoilers)];
                text += std::to_string(value(random) >> (percent(random) % 64));
            }
            // Puts the final 1 beyond the first 1023 bytes. A row of fifteen numbers must not gain
            // its sixteenth from it.
            if (percent(random) < 2) text += std::string(1100, ' ') + "1";
            body += text + "\n";
        }
        CounterFile file(body);
        // Both start empty, so entry i of one table belongs to entry i of the other.
        CounterTable got, want;
        int count = reference_read(file.path(), want);
        ASSERT_EQ(read_counters(got, file.path()), count) << "round " << round;
        for (int i = 0; i < count; ++i) {
            ASSERT_STREQ(got[i].name, want[i].name) << "round " << round << " entry " << i;
            // Compares the eight counters as one block, which relies on them lying next to each
            // other with rx_errs first. Names are compared as strings, since bytes after the
            // terminator carry no meaning.
            ASSERT_EQ(std::memcmp(&got[i].rx_errs, &want[i].rx_errs, 8 * sizeof(uint64_t)), 0)
                << "round " << round << " entry " << i;
        }
    }
}
