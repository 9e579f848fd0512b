#pragma once
// A driver's own counters and facts through the ethtool ioctl: the request buffers and the
// parsing of what the kernel wrote back into them (ETHTOOL_GSSET_INFO, ETHTOOL_GSTRINGS,
// ETHTOOL_GSTATS, ETHTOOL_GDRVINFO, ETHTOOL_GLINKSETTINGS). No I/O here (link_query does the
// ioctls). No display needed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Requests, each the whole buffer the ioctl reads and writes. `count` is the number of counters.
std::vector<uint8_t> stats_count_request();
std::vector<uint8_t> counter_names_request(uint32_t count);
std::vector<uint8_t> counter_values_request(uint32_t count);
std::vector<uint8_t> driver_info_request();
// The link settings take two rounds: the first (nwords 0) learns the size of the mode masks,
// which the kernel answers as a negative nwords; the second asks with that size.
std::vector<uint8_t> link_settings_request(int8_t mask_words = 0);

// The number of counters in a GSSET_INFO reply; none when the driver has no counter set.
std::optional<uint32_t> parse_stats_count(const uint8_t* data, std::size_t size);
// The counters' names of a GSTRINGS reply: each string cut at its NUL or at 32 bytes. False when
// the reply is not a counter set or claims more strings than it holds.
bool parse_counter_names(const uint8_t* data, std::size_t size, std::vector<std::string>& names);
// The counters' values of a GSTATS reply; false when it claims more than it holds.
bool parse_counter_values(const uint8_t* data, std::size_t size, std::vector<uint64_t>& values);
// The driver's name of a GDRVINFO reply ("" when there is none).
std::string parse_driver_name(const uint8_t* data, std::size_t size);
// The link speed in Mb/s of a GLINKSETTINGS reply; none when unknown or not given.
std::optional<uint32_t> parse_link_speed(const uint8_t* data, std::size_t size);
// The mask size a first GLINKSETTINGS round answered (a positive count of 32-bit words); none
// when the kernel did not do the handshake.
std::optional<int8_t> parse_link_mask_words(const uint8_t* data, std::size_t size);
