// The kernel's statistics replies and the driver's counter sets, from byte buffers laid out as
// the kernel writes them (two recorded from Linux 7.3), and once against the running kernel.
#include "app/driver_stats.h"
#include "app/link_query.h"
#include "app/link_stats.h"

#include <gtest/gtest.h>

#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The reply to a request for lo (ifindex 1, sequence 77): header, if_stats_msg, one
// IFLA_STATS_LINK_64 of 200 bytes whose first four counters are not zero; the rest is zeros.
Bytes recorded_lo_reply() {
    Bytes reply = {0xe8, 0x00, 0x00, 0x00, 0x5c, 0x00, 0x00, 0x00, 0x4d, 0x00, 0x00, 0x00, 0x84,
                   0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                   0x00, 0x00, 0xcc, 0x00, 0x01, 0x00, 0xe2, 0x4d, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0xe2, 0x4d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x62, 0x60, 0x18,
                   0x00, 0x00, 0x00, 0x00, 0x27, 0x62, 0x60, 0x18, 0x00, 0x00, 0x00, 0x00};
    // A header of 16 bytes, an if_stats_msg of 12, an attribute header of 4 and 200 bytes of
    // counters make 232; the bytes added here are the counters that were zero.
    reply.resize(232, 0);
    return reply;
}

// The answer to a request for ifindex 999, which does not exist: NLMSG_ERROR with -ENODEV.
const Bytes recorded_enodev_reply = {
    0x30, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x4d, 0x00, 0x00, 0x00, 0x86, 0x63, 0x00, 0x00,
    0xed, 0xff, 0xff, 0xff, 0x1c, 0x00, 0x00, 0x00, 0x5e, 0x00, 0x01, 0x00, 0x4d, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe7, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

// The built messages use the number of the recorded ones, because the parser passes over messages
// that carry another sequence.
constexpr uint32_t sequence = 77;

// Appends one netlink attribute. Its length field counts the header and the payload but not the
// padding, so 200 bytes of payload give 204. The padding is worked out from the whole buffer's
// size, so the buffer must be aligned to 4 when the attribute starts.
void put_attribute(Bytes& out, uint16_t type, const void* payload, std::size_t size) {
    nlattr attribute{static_cast<uint16_t>(NLA_HDRLEN + size), type};
    const auto* head = reinterpret_cast<const uint8_t*>(&attribute);
    out.insert(out.end(), head, head + NLA_HDRLEN);
    const auto* body = static_cast<const uint8_t*>(payload);
    out.insert(out.end(), body, body + size);
    out.resize(NLA_ALIGN(out.size()), 0);
}

// One RTM_NEWSTATS message as the kernel lays it out, with `extra` attributes before the stats.
Bytes stats_message(int ifindex, uint64_t rx_crc, uint16_t flags = 0,
                    std::size_t stats_size = sizeof(rtnl_link_stats64), uint32_t seq = sequence,
                    const Bytes& extra = {}) {
    // Room for the header is kept at the front and filled at the end, when the total length is
    // known.
    Bytes body(NLMSG_HDRLEN, 0);
    if_stats_msg message{};
    message.ifindex = static_cast<uint32_t>(ifindex);
    message.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    const auto* m = reinterpret_cast<const uint8_t*>(&message);
    body.insert(body.end(), m, m + sizeof message);
    body.insert(body.end(), extra.begin(), extra.end());
    rtnl_link_stats64 stats{};
    stats.rx_crc_errors = rx_crc;
    stats.rx_errors = rx_crc;
    // A smaller stats_size sends only the leading part of the struct, which is how a kernel with
    // fewer counters would answer. It must not exceed sizeof stats, since that many bytes are read
    // from it.
    put_attribute(body, IFLA_STATS_LINK_64, &stats, stats_size);
    nlmsghdr header{static_cast<uint32_t>(body.size()), RTM_NEWSTATS, flags, seq, 0};
    std::memcpy(body.data(), &header, sizeof header);
    return body;
}

// NLMSG_DONE ends a multipart dump; its payload is an int, left zero here.
Bytes done_message() {
    Bytes out(NLMSG_LENGTH(sizeof(int)), 0);
    nlmsghdr header{static_cast<uint32_t>(out.size()), NLMSG_DONE, NLM_F_MULTI, sequence, 0};
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

// Puts messages back to back, as the kernel packs several into one datagram. No padding is added
// between them, which works because the builders above give lengths that are multiples of 4.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct ReplyCase {
    const char* what;
    std::vector<Bytes> datagrams; // read one after another until the parse says it is done
    StatsParse result;            // of the last datagram
    std::vector<int> ifindexes;   // of the links found
    int error = 0;
};

std::vector<ReplyCase> reply_cases() {
    Bytes truncated = stats_message(3, 5);
    // The length goes from 204 to 212 in its low byte, without a carry into the next one. The
    // attribute is the last in its message, so the 8 bytes claimed lie past the message's end.
    truncated[NLMSG_HDRLEN + sizeof(if_stats_msg)] += 8; // the attribute claims 8 bytes more
    Bytes cut_message = stats_message(3, 5);
    // The header still says 232 bytes while 192 are left.
    cut_message.resize(cut_message.size() - 40); // the header claims more than the datagram holds
    uint32_t unknown_value = 0xdeadbeef;
    Bytes no_errno = recorded_enodev_reply;
    // Bytes 16 to 19 are the error field, right behind the 16-byte message header.
    no_errno[16] = no_errno[17] = no_errno[18] = 0;
    no_errno[19] = 0x80; // INT_MIN, which cannot be negated
    Bytes unknown;
    // The unknown attribute goes before the statistics, so the parser has to step over it by its
    // length to find them.
    put_attribute(unknown, 99, &unknown_value, sizeof unknown_value);
    // A message without NLM_F_MULTI completes the reply by itself, so those rows need no
    // done_message; a dump's datagrams leave the parse at "more" until NLMSG_DONE arrives. A
    // struct that is too short is no error: the reply is done and the link is left out.
    return {
        {"one interface, recorded", {recorded_lo_reply()}, StatsParse::done, {1}},
        {"a dump across two datagrams",
         {joined({stats_message(1, 0, NLM_F_MULTI), stats_message(2, 7, NLM_F_MULTI)}),
          joined({stats_message(5, 9, NLM_F_MULTI), done_message()})},
         StatsParse::done,
         {1, 2, 5}},
        {"an attribute that runs past its message", {truncated}, StatsParse::malformed, {}},
        {"a message that runs past its datagram", {cut_message}, StatsParse::malformed, {}},
        {"an unknown attribute is skipped",
         {stats_message(4, 1, 0, sizeof(rtnl_link_stats64), sequence, unknown)},
         StatsParse::done,
         {4}},
        {"the oldest kernel's shorter struct",
         {stats_message(6, 2, 0, offsetof(rtnl_link_stats64, rx_otherhost_dropped))},
         StatsParse::done,
         {6}},
        {"a struct shorter than any kernel's gives no entry",
         {stats_message(6, 2, 0, 64)},
         StatsParse::done,
         {}},
        {"another request's messages are left alone",
         {joined({stats_message(8, 1, NLM_F_MULTI, sizeof(rtnl_link_stats64), sequence + 1),
                  stats_message(9, 1, NLM_F_MULTI)}),
          done_message()},
         StatsParse::done,
         {9}},
        {"an error reply, recorded", {recorded_enodev_reply}, StatsParse::error, {}, ENODEV},
        {"an error that is no errno", {no_errno}, StatsParse::malformed, {}},
    };
}

TEST(StatsReply, ParsesEachKindOfReply) {
    for (const ReplyCase& c : reply_cases()) {
        // The list lives across the datagrams of one case, because a dump's links add up: {1, 2}
        // from the first and {5} from the second give {1, 2, 5}.
        std::vector<LinkStats> links;
        int error = 0;
        StatsParse result = StatsParse::more;
        for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
            result = parse_stats_reply(c.datagrams[i].data(), c.datagrams[i].size(), sequence,
                                       links, error);
            if (i + 1 < c.datagrams.size()) {
                // Every datagram before the last must ask for more; stopping early would lose the
                // rest of the dump.
                EXPECT_EQ(result, StatsParse::more) << c.what;
            }
        }
        EXPECT_EQ(result, c.result) << c.what;
        std::vector<int> found;
        for (const LinkStats& link : links) found.push_back(link.ifindex);
        EXPECT_EQ(found, c.ifindexes) << c.what;
        // The error number has a meaning only with StatsParse::error, so the other rows do not
        // compare it.
        if (c.result == StatsParse::error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST(StatsReply, CountersLandInTheirFields) {
    Bytes lo = recorded_lo_reply();
    std::vector<LinkStats> links;
    int error = 0;
    ASSERT_EQ(parse_stats_reply(lo.data(), lo.size(), sequence, links, error), StatsParse::done);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].stats.rx_packets, 0x4de2u);
    EXPECT_EQ(links[0].stats.tx_packets, 0x4de2u);
    EXPECT_EQ(links[0].stats.rx_bytes, 0x18606227u);
    EXPECT_TRUE(links[0].has_otherhost);

    // An odd start: the parser must not rely on the buffer's alignment (UBSan checks it).
    Bytes shifted = joined({Bytes{0}, stats_message(2, 7), Bytes{}});
    // The parser appends to the list, so the links of the parse before must go or the size check
    // below would count them too.
    links.clear();
    ASSERT_EQ(parse_stats_reply(shifted.data() + 1, shifted.size() - 1, sequence, links, error),
              StatsParse::done);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].stats.rx_crc_errors, 7u);

    // The struct is cut right before rx_otherhost_dropped, at 192 of its 200 bytes.
    Bytes old = stats_message(6, 2, 0, offsetof(rtnl_link_stats64, rx_otherhost_dropped));
    links.clear();
    parse_stats_reply(old.data(), old.size(), sequence, links, error);
    ASSERT_EQ(links.size(), 1u);
    // The flag tells a counter the kernel did not send from one that is really zero: the field
    // reads 0 in both cases.
    EXPECT_FALSE(links[0].has_otherhost);
    EXPECT_EQ(links[0].stats.rx_otherhost_dropped, 0u);
}

TEST(StatsRequest, AsksOneInterfaceOrDumpsAll) {
    uint8_t request[stats_request_size];
    // Index 0 asks for a dump of all interfaces, any other for that one alone.
    for (int ifindex : {0, 42}) {
        std::size_t length = build_stats_request(request, sizeof request, ifindex, 9);
        ASSERT_EQ(length, NLMSG_LENGTH(sizeof(if_stats_msg)));
        nlmsghdr header;
        std::memcpy(&header, request, sizeof header);
        if_stats_msg message;
        std::memcpy(&message, request + NLMSG_HDRLEN, sizeof message);
        EXPECT_EQ(header.nlmsg_len, length);
        EXPECT_EQ(header.nlmsg_type, RTM_GETSTATS);
        EXPECT_EQ(header.nlmsg_seq, 9u);
        // NLM_F_DUMP is made of two bits, so the whole mask is compared; a test for non-zero would
        // pass with just one of them set.
        EXPECT_EQ((header.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP, ifindex == 0);
        EXPECT_EQ(message.ifindex, static_cast<uint32_t>(ifindex));
        EXPECT_EQ(message.filter_mask, IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64));
    }
    // The request takes 16 + 12 = 28 bytes; with room for only 8 nothing is built and the length
    // is 0.
    EXPECT_EQ(build_stats_request(request, 8, 1, 1), 0u);
}

TEST(FaultCounters, NamesAreTheKernelsAndUnique) {
    std::vector<std::string> names;
    for (const FaultCounter& counter : fault_counters) names.emplace_back(counter.name);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Once sorted, equal names stand side by side, so finding no adjacent pair means there are no
    // duplicates.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    rtnl_link_stats64 stats{};
    // Only this counter is set, so reading 3 through the entry's member pointer shows that the
    // name is tied to the right field and not to a neighbour's.
    stats.rx_nohandler = 3;
    const FaultCounter* nohandler =
        std::find_if(std::begin(fault_counters), std::end(fault_counters),
                     [](const FaultCounter& c) { return std::string(c.name) == "rx_nohandler"; });
    ASSERT_NE(nohandler, std::end(fault_counters));
    EXPECT_EQ(stats.*(nohandler->field), 3u);
}

// Replies of the ethtool ioctl: the request buffer as the kernel leaves it.
Bytes sset_reply(bool has_stats, uint32_t count) {
    Bytes out = stats_count_request();
    // The kernel leaves the bit of a string set in the mask only if the driver has that set; the
    // set's size follows the struct as a 32-bit number.
    uint64_t mask = has_stats ? uint64_t{1} << ETH_SS_STATS : 0;
    std::memcpy(out.data() + offsetof(ethtool_sset_info, sset_mask), &mask, sizeof mask);
    std::memcpy(out.data() + sizeof(ethtool_sset_info), &count, sizeof count);
    return out;
}

Bytes strings_reply(const std::vector<std::string>& names, uint32_t claimed) {
    Bytes out = counter_names_request(static_cast<uint32_t>(names.size()));
    // The buffer has room for names.size() slots whatever is claimed, so a larger claim makes a
    // reply that promises more than it holds.
    std::memcpy(out.data() + offsetof(ethtool_gstrings, len), &claimed, sizeof claimed);
    // Each name has a fixed slot of ETH_GSTRING_LEN bytes and is copied without a terminator; a
    // name of the full length fills its slot to the end.
    for (std::size_t i = 0; i < names.size(); ++i)
        std::memcpy(out.data() + sizeof(ethtool_gstrings) + i * ETH_GSTRING_LEN, names[i].data(),
                    std::min<std::size_t>(names[i].size(), ETH_GSTRING_LEN));
    return out;
}

TEST(DriverCounters, CountNamesAndValues) {
    Bytes with = sset_reply(true, 3);
    EXPECT_EQ(parse_stats_count(with.data(), with.size()), 3u);
    Bytes without = sset_reply(false, 0);
    EXPECT_EQ(parse_stats_count(without.data(), without.size()), std::nullopt);
    // Eight bytes end right where sset_mask begins, so there is no answer to read.
    EXPECT_EQ(parse_stats_count(with.data(), 8), std::nullopt);

    const std::string full(ETH_GSTRING_LEN, 'q'); // fills its slot: no NUL to end it
    std::vector<std::string> names;
    Bytes strings = strings_reply({"peer_ifindex", full, "rx_queue_0_xdp_drops"}, 3);
    ASSERT_TRUE(parse_counter_names(strings.data(), strings.size(), names));
    EXPECT_EQ(names, (std::vector<std::string>{"peer_ifindex", full, "rx_queue_0_xdp_drops"}));
    // Three names are claimed with two slots present, and the parse must refuse instead of reading
    // past the buffer.
    Bytes overclaimed = strings_reply({"a", "b"}, 3);
    EXPECT_FALSE(parse_counter_names(overclaimed.data(), overclaimed.size(), names));

    Bytes values = counter_values_request(2);
    // The second value does not fit in 32 bits, so a parser that narrowed the counters would fail
    // here.
    uint64_t pair[2] = {7, 1ull << 40};
    std::memcpy(values.data() + sizeof(ethtool_stats), pair, sizeof pair);
    std::vector<uint64_t> got;
    ASSERT_TRUE(parse_counter_values(values.data(), values.size(), got));
    EXPECT_EQ(got, (std::vector<uint64_t>{7, 1ull << 40}));
    // Three values would need 24 bytes behind the header, and the buffer has 16.
    uint32_t too_many = 3;
    std::memcpy(values.data() + offsetof(ethtool_stats, n_stats), &too_many, sizeof too_many);
    EXPECT_FALSE(parse_counter_values(values.data(), values.size(), got));
}

TEST(DriverFacts, NameSpeedAndMaskHandshake) {
    Bytes info = driver_info_request();
    std::memcpy(info.data() + offsetof(ethtool_drvinfo, driver), "veth", 4);
    EXPECT_EQ(parse_driver_name(info.data(), info.size()), "veth");
    // Ten bytes end inside the driver field, and a cut reply gives an empty name.
    EXPECT_EQ(parse_driver_name(info.data(), 10), "");

    Bytes first = link_settings_request();
    // The kernel answers the first link settings request with the number of mask words it wants,
    // negated; the caller repeats the request with that number, here 3, to get the settings
    // themselves.
    int8_t answered = -3;
    std::memcpy(first.data() + offsetof(ethtool_link_settings, link_mode_masks_nwords), &answered,
                1);
    EXPECT_EQ(parse_link_mask_words(first.data(), first.size()), 3);
    Bytes second = link_settings_request(3);
    // Three masks of 3 words of 4 bytes each make the 36 bytes behind the struct.
    EXPECT_EQ(second.size(), sizeof(ethtool_link_settings) + 36);
    // Without a negative count this is no handshake answer, so there is no word count to take from
    // it.
    EXPECT_EQ(parse_link_mask_words(second.data(), second.size()), std::nullopt);
    // Both 0 and SPEED_UNKNOWN stand for a link whose speed is not known, and neither may come out
    // as a number.
    for (uint32_t speed : {10000u, 0u, static_cast<uint32_t>(SPEED_UNKNOWN)}) {
        std::memcpy(second.data() + offsetof(ethtool_link_settings, speed), &speed, sizeof speed);
        std::optional<uint32_t> parsed = parse_link_speed(second.data(), second.size());
        EXPECT_EQ(parsed, speed == 10000u ? std::optional<uint32_t>(10000u) : std::nullopt)
            << speed;
    }
}

// The running kernel answers for lo, alone and in a dump, and says ENODEV for an index no
// interface has.
TEST(LinkQueryOnThisKernel, LoAloneInADumpAndAMissingIndex) {
    LinkQuery query;
    std::string problem;
    ASSERT_TRUE(open_link_query(query, problem)) << problem;
    int lo = interface_index(query, "lo");
    ASSERT_GT(lo, 0);
    // A missing name gives 0, which query_link_stats takes as a request for all interfaces, so a
    // caller has to check the index before it asks.
    EXPECT_EQ(interface_index(query, "no-such-if"), 0);
    std::vector<LinkStats> links;
    int error = 0;
    ASSERT_TRUE(query_link_stats(query, lo, links, error)) << std::strerror(error);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].ifindex, lo);
    ASSERT_TRUE(query_link_stats(query, 0, links, error)) << std::strerror(error);
    // The dump holds whatever interfaces the machine has, so the test looks for lo among them and
    // expects no count.
    EXPECT_TRUE(std::any_of(links.begin(), links.end(),
                            [&](const LinkStats& l) { return l.ifindex == lo; }));
    EXPECT_FALSE(query_link_stats(query, 0x7ffffff0, links, error));
    EXPECT_EQ(error, ENODEV);
    // Only the start of the state is compared, so any text after "up" is left open.
    EXPECT_EQ(query_driver_facts(query, "lo").state.substr(0, 2), "up");
    EXPECT_TRUE(query_driver_counter_names(query, "lo").empty()); // lo's driver has no counters
}

} // namespace
