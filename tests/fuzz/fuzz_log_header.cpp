// The event log's header check on arbitrary existing files, and the append that follows it.
#include "frame/event_log.h"
#include "tests/fuzz/fuzz_support.h"
#include "toolkit/render/text_escape.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::vector<std::string> columns = {"rx_bytes", "tx_bytes"};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the first line must be: up to the first line feed, at most 4095 bytes, trailing line
// feeds and carriage returns removed.
std::string first_line_of(const std::string& data) {
    const size_t end = data.find('\n');
    std::string line = data.substr(0, end == std::string::npos ? end : end + 1).substr(0, 4095);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("ifpulse-fuzz-log");
    const std::string& path = file.path();
    const std::string before(reinterpret_cast<const char*>(data), size);
    file.write(data, size);

    std::optional<std::string> line = read_first_line(path);
    FUZZ_CHECK(line.has_value() == !before.empty());
    if (line) FUZZ_CHECK(*line == first_line_of(before));

    const std::string header = expected_header(columns);
    std::string found;
    HeaderState state = check_header(path, header, found);
    FUZZ_CHECK(state == (!line             ? HeaderState::missing
                         : *line == header ? HeaderState::same
                                           : HeaderState::different));

    CsvEventLog log;
    std::string error;
    bool opened = open(log, path, "ifpulse", columns, error);
    FUZZ_CHECK(opened == (state != HeaderState::different));
    if (!opened) {
        FUZZ_CHECK(error.find("exists with different header '" + escape_controls(found) + "'") !=
                   std::string::npos);
        FUZZ_CHECK(contents(path) == before); // a foreign file is left untouched
        return 0;
    }
    write_row(log, {"1", "2"}, "sample");
    write_shutdown(log);
    FUZZ_CHECK(log.closed && !log.file);
    const std::string after = contents(path);
    // Old rows stay in front, the header is the first line, and the new rows start on lines of
    // their own.
    if (state == HeaderState::same) FUZZ_CHECK(after.compare(0, before.size(), before) == 0);
    FUZZ_CHECK(read_first_line(path) == header);
    const size_t sample = after.find(",ifpulse,sample,1,2\n", before.size());
    FUZZ_CHECK(sample != std::string::npos);
    const size_t row_start = after.rfind('\n', sample);
    FUZZ_CHECK(row_start != std::string::npos && row_start + 1 >= before.size());
    FUZZ_CHECK(after.size() > 20 &&
               after.compare(after.size() - 20, 20, ",ifpulse,shutdown,,\n") == 0);
    return 0;
}
