// The kernel's statistics replies and the driver's counter sets on arbitrary bytes: the first
// byte picks the parser, the rest is the reply.
#include "app/driver_stats.h"
#include "app/link_stats.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* reply = data + 1;
    std::size_t length = size - 1;
    // A copy of exactly the reply's size, so ASan sees any read past its end.
    std::vector<uint8_t> exact(reply, reply + length);
    switch (data[0] % 4) {
    case 0: {
        std::vector<LinkStats> links;
        int error = 0;
        StatsParse parsed = parse_stats_reply(exact.data(), exact.size(), 77, links, error);
        // Each link needs a message header, its if_stats_msg and the attribute's header.
        FUZZ_CHECK(links.size() * (16 + 12 + 4) <= length);
        if (parsed == StatsParse::error) FUZZ_CHECK(error != 0);
        break;
    }
    case 1: {
        std::vector<std::string> names;
        if (parse_counter_names(exact.data(), exact.size(), names))
            FUZZ_CHECK(names.size() * 32 <= length);
        for (const std::string& name : names) FUZZ_CHECK(name.size() <= 32);
        break;
    }
    case 2: {
        std::vector<uint64_t> values;
        if (parse_counter_values(exact.data(), exact.size(), values))
            FUZZ_CHECK(values.size() * 8 <= length);
        break;
    }
    default:
        FUZZ_CHECK(parse_driver_name(exact.data(), exact.size()).size() <= 32);
        parse_stats_count(exact.data(), exact.size());
        parse_link_speed(exact.data(), exact.size());
        parse_link_mask_words(exact.data(), exact.size());
        break;
    }
    return 0;
}
