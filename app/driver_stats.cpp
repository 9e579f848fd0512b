/*
 * Builds the byte buffers for ethtool requests and decodes the replies, without issuing any call
 * itself. Counters take two steps: the count parsed from the first reply sizes the requests for
 * names and values. Link settings take two as well, since the kernel first has to tell how many
 * mask words it uses. Each parser checks the reply's size before reading a field, and checks a
 * count in the reply against the bytes that follow the header.
 */
#include "app/driver_stats.h"

#include <linux/ethtool.h>

#include <cstring>

namespace {

// Every reply is read by copying fields out of the buffer: no alignment is assumed.
template <typename T> T field_at(const uint8_t* data, std::size_t offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// Works for each of these structures because they all start with the 32-bit command. The rest
// stays zero, so fields that a caller does not set reach the kernel as 0.
std::vector<uint8_t> request(std::size_t size, uint32_t command) {
    std::vector<uint8_t> buffer(size, 0);
    std::memcpy(buffer.data(), &command, sizeof command);
    return buffer;
}

} // namespace

std::vector<uint8_t> stats_count_request() {
    std::vector<uint8_t> buffer =
        request(sizeof(ethtool_sset_info) + sizeof(uint32_t), ETHTOOL_GSSET_INFO);
    uint64_t mask = uint64_t{1} << ETH_SS_STATS;
    std::memcpy(buffer.data() + offsetof(ethtool_sset_info, sset_mask), &mask, sizeof mask);
    return buffer;
}

std::vector<uint8_t> counter_names_request(uint32_t count) {
    std::vector<uint8_t> buffer =
        request(sizeof(ethtool_gstrings) + std::size_t{count} * ETH_GSTRING_LEN, ETHTOOL_GSTRINGS);
    uint32_t set = ETH_SS_STATS;
    std::memcpy(buffer.data() + offsetof(ethtool_gstrings, string_set), &set, sizeof set);
    std::memcpy(buffer.data() + offsetof(ethtool_gstrings, len), &count, sizeof count);
    return buffer;
}

std::vector<uint8_t> counter_values_request(uint32_t count) {
    std::vector<uint8_t> buffer =
        request(sizeof(ethtool_stats) + std::size_t{count} * sizeof(uint64_t), ETHTOOL_GSTATS);
    std::memcpy(buffer.data() + offsetof(ethtool_stats, n_stats), &count, sizeof count);
    return buffer;
}

std::vector<uint8_t> driver_info_request() {
    return request(sizeof(ethtool_drvinfo), ETHTOOL_GDRVINFO);
}

// Asked first with 0 words, then with the number from parse_link_mask_words; 2 words add 3 * 4 * 2
// = 24 bytes. It must not be negative, as the cast would turn that into a huge size.
std::vector<uint8_t> link_settings_request(int8_t mask_words) {
    // Room for the three masks (supported, advertising, peer) of the size asked.
    std::size_t masks = 3 * sizeof(uint32_t) * static_cast<std::size_t>(mask_words);
    std::vector<uint8_t> buffer =
        request(sizeof(ethtool_link_settings) + masks, ETHTOOL_GLINKSETTINGS);
    std::memcpy(buffer.data() + offsetof(ethtool_link_settings, link_mode_masks_nwords),
                &mask_words, sizeof mask_words);
    return buffer;
}

std::optional<uint32_t> parse_stats_count(const uint8_t* data, std::size_t size) {
    if (size < sizeof(ethtool_sset_info)) return std::nullopt;
    auto mask = field_at<uint64_t>(data, offsetof(ethtool_sset_info, sset_mask));
    // The kernel clears the bits of the sets the driver lacks; data[] holds one length per bit
    // left, and only the counter set was asked.
    if (!(mask & (uint64_t{1} << ETH_SS_STATS))) return std::nullopt;
    // Checked apart from the header because a reply without the counter set carries no length to
    // read.
    if (size < sizeof(ethtool_sset_info) + sizeof(uint32_t)) return std::nullopt;
    return field_at<uint32_t>(data, sizeof(ethtool_sset_info));
}

bool parse_counter_names(const uint8_t* data, std::size_t size, std::vector<std::string>& names) {
    names.clear();
    if (size < sizeof(ethtool_gstrings)) return false;
    if (field_at<uint32_t>(data, offsetof(ethtool_gstrings, string_set)) != ETH_SS_STATS)
        return false;
    auto count = field_at<uint32_t>(data, offsetof(ethtool_gstrings, len));
    // Dividing the room avoids the overflow that multiplying an untested count could cause. With
    // 96 bytes after the header, 3 names fit and a count of 4 is refused, leaving the list empty.
    if (count > (size - sizeof(ethtool_gstrings)) / ETH_GSTRING_LEN) return false;
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* text =
            reinterpret_cast<const char*>(data + sizeof(ethtool_gstrings) + i * ETH_GSTRING_LEN);
        // A name that fills its whole slot has no terminating zero, so the length is capped at the
        // slot's size.
        names.emplace_back(text, strnlen(text, ETH_GSTRING_LEN));
    }
    return true;
}

bool parse_counter_values(const uint8_t* data, std::size_t size, std::vector<uint64_t>& values) {
    values.clear();
    if (size < sizeof(ethtool_stats)) return false;
    auto count = field_at<uint32_t>(data, offsetof(ethtool_stats, n_stats));
    if (count > (size - sizeof(ethtool_stats)) / sizeof(uint64_t)) return false;
    values.resize(count);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count) std::memcpy(values.data(), data + sizeof(ethtool_stats), count * sizeof(uint64_t));
    return true;
}

std::string parse_driver_name(const uint8_t* data, std::size_t size) {
    constexpr std::size_t at = offsetof(ethtool_drvinfo, driver);
    constexpr std::size_t room = sizeof(ethtool_drvinfo::driver);
    // Only the bytes up to the end of the driver field are required, not the whole structure; a
    // shorter reply gives an empty name.
    if (size < at + room) return {};
    const char* text = reinterpret_cast<const char*>(data + at);
    return std::string(text, strnlen(text, room));
}

std::optional<uint32_t> parse_link_speed(const uint8_t* data, std::size_t size) {
    if (size < sizeof(ethtool_link_settings)) return std::nullopt;
    auto speed = field_at<uint32_t>(data, offsetof(ethtool_link_settings, speed));
    // SPEED_UNKNOWN is -1, so it is cast to match the unsigned field, where it reads as
    // 0xFFFFFFFF. Both it and 0 mean that no speed is known.
    if (speed == 0 || speed == static_cast<uint32_t>(SPEED_UNKNOWN)) return std::nullopt;
    return speed;
}

std::optional<int8_t> parse_link_mask_words(const uint8_t* data, std::size_t size) {
    if (size < sizeof(ethtool_link_settings)) return std::nullopt;
    auto words = field_at<int8_t>(data, offsetof(ethtool_link_settings, link_mode_masks_nwords));
    // The kernel answers a wrong word count with the one it wants, negated: -3 here returns 3 for
    // the next request. Zero or more is no such answer and gives none.
    if (words >= 0) return std::nullopt;
    return static_cast<int8_t>(-words);
}
