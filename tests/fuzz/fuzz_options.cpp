// The common option parser on arbitrary argument vectors and SLATEUI_ environments.
//
// Input: one flag byte, then words separated by NUL bytes. Flag bit 0: the first word is the
// value of SLATEUI_THEME; bit 1: the next word is the value of SLATEUI_ROUNDED (each unset
// otherwise); bit 2: an application without log columns but with options of its own. The other
// words are the arguments after the program path. SLATEUI_RENDER_MODE and SLATEUI_NO_CACHE
// stay unset here, so their fallbacks are what gets checked.
#include "frame/options.h"
#include "frame/themes.h"
#include "tests/fuzz/fuzz_support.h"
#include "toolkit/render/color.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/theme.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> monitor_columns = {"rx_bytes", "tx_bytes"};
const std::vector<std::string> other_app_options = {"--size", "--mode="};

bool rounded_off(const char* value) {
    return value && (std::string(value) == "0" || std::string(value) == "off");
}

bool known_mode_name(const std::string& text) {
    return text == "immediate" || text == "dirty" || text == "retained" || text == "prerender";
}

bool is_word_of(const std::string& arg, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (word == arg) return true;
    return false;
}

void check_parsed(const CommonOptions& o, const std::vector<std::string>& words,
                  const char* rounded) {
    FUZZ_CHECK((o.width == 0 && o.height == 0) ||
               (o.width >= 200 && o.width <= 7680 && o.height >= 150 && o.height <= 4320));
    FUZZ_CHECK(o.verbosity >= -1 && o.verbosity <= 1);
    FUZZ_CHECK(o.interval > 0);
    FUZZ_CHECK(o.render_mode_text.empty() || known_mode_name(o.render_mode_text));
    FUZZ_CHECK(o.app_args.size() <= words.size());
    for (const std::string& arg : o.app_args) FUZZ_CHECK(is_word_of(arg, words));
    if (o.theme) FUZZ_CHECK(find_theme(o.theme->name) == o.theme);

    RenderMode expected_mode = render_retained; // SLATEUI_RENDER_MODE is unset
    if (o.prerender || o.render_mode_text == "prerender")
        expected_mode = render_retained;
    else if (!o.render_mode_text.empty())
        expected_mode = render_mode_from_name(o.render_mode_text.c_str());
    FUZZ_CHECK(o.render_mode == expected_mode);
    FUZZ_CHECK(o.modern.modern == (o.theme && !rounded_off(rounded)));
}

void set_or_unset(const char* name, const std::string* value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

// The parser prints usage texts and errors on every run: silence standard output and error
// through libFuzzer itself (which keeps its own report channel), keeping a copy of standard
// error for failed checks.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    unsetenv("SLATEUI_RENDER_MODE");
    fuzz_report_fd = dup(2);
    static std::vector<char*> args(*argv, *argv + *argc);
    static char quiet[] = "-close_fd_mask=3";
    args.insert(args.begin() + 1, quiet); // first, so a flag given by the caller still wins
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    std::vector<std::string> words(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    size_t next = 0;
    const std::string* theme_env = (flags & 1) && next < words.size() ? &words[next++] : nullptr;
    const std::string* rounded_env = (flags & 2) && next < words.size() ? &words[next++] : nullptr;
    set_or_unset("SLATEUI_THEME", theme_env);
    set_or_unset("SLATEUI_ROUNDED", rounded_env);
    std::vector<std::string> args(words.begin() + static_cast<long>(next), words.end());

    // Process-wide state the parser sets, back to how a fresh process finds it.

    static char program[] = "ifpulse";
    std::vector<char*> argv{program};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const bool own_options = flags & 4;
    CommonOptions options;
    int result =
        parse_common_options(static_cast<int>(argv.size()) - 1, argv.data(), "ifpulse", "1.0.0",
                             own_options ? "app options: --size, --mode=M" : "app options: none",
                             own_options ? other_app_options : std::vector<std::string>{},
                             own_options ? std::vector<std::string>{} : monitor_columns, options);
    FUZZ_CHECK(result == parse_continue || result == parse_finished || result == parse_error);
    if (result == parse_continue)
        check_parsed(options, args, rounded_env ? rounded_env->c_str() : nullptr);
    return 0;
}
