// The counter-file readers on arbitrary file contents.
#include "app/counters.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char untouched = 0xa5; // fill of entries the reader must not write
constexpr std::size_t pristine_entries = 128;

// An empty string is refused, so a total that could not be read must still arrive as digits to
// pass the check below.
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("ifpulse-fuzz-counters");
    file.write(data, size);

    static CounterTable pristine = [] {
        CounterTable t(pristine_entries);
        std::memset(t.data(), untouched, t.size() * sizeof t[0]);
        return t;
    }();
    static CounterTable table;
    // The table outlives a run, so this copy brings back 128 entries of fill bytes; without it,
    // entries from the last input could pass for untouched ones.
    table = pristine;
    int count = read_counters(table, file.path().c_str());
    FUZZ_CHECK(count >= 0);
    // The reader may grow the table but not shrink it: 3 interfaces leave 128 entries, 200 make it
    // 200.
    FUZZ_CHECK(table.size() == std::max(pristine.size(), static_cast<std::size_t>(count)));
    for (int i = 0; i < count; ++i) {
        const char* name = table[i].name;
        size_t length = strnlen(name, sizeof table[i].name);
        // strnlen gives the full array size when no terminator is found, so the strict comparison
        // proves there is one before strchr relies on it.
        FUZZ_CHECK(length < sizeof table[i].name);
        FUZZ_CHECK(!std::strchr(name, ':') && !std::strchr(name, '\n'));
        FUZZ_CHECK(length == 0 || (!is_blank(name[0]) && !is_blank(name[length - 1])));
        FUZZ_CHECK(length == 0 || memmem(data, size, name, length)); // taken from the file
    }
    // The guard also keeps the unsigned subtraction below from wrapping when count exceeds 128.
    if (static_cast<std::size_t>(count) < pristine.size())
        FUZZ_CHECK(std::memcmp(table.data() + count, pristine.data() + count,
                               sizeof(InterfaceCounters) * (pristine.size() - count)) == 0);

    std::vector<std::string> totals = read_byte_totals(file.path().c_str());
    FUZZ_CHECK(totals.size() == 2);
    FUZZ_CHECK(all_digits(totals[0]) && all_digits(totals[1]));
    return 0;
}
