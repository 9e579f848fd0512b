/*
 * Turns the application arguments into a WatchOptions: globs that accumulate in the filter, and at
 * most one kind of namespace scope. parse_watch_options walks the arguments once; is_named picks
 * the branch, option_value fetches the value and may move the walk forward, and choose_scope
 * refuses a second, different scope. The first bad option ends the walk, and what earlier options
 * wrote stays in place.
 */
#include "app/watch_options.h"

#include <charconv>
#include <climits>

namespace {

constexpr const char* include_option = "--include";
constexpr const char* exclude_option = "--exclude";
constexpr const char* pid_option = "--pid";
constexpr const char* netns_option = "--netns";
constexpr const char* all_option = "--all-namespaces";

// The option's value: after "=" in the same argument, or the next argument (consumed).
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::string& value) {
    const std::string& arg = args[i];
    // Relies on is_named having matched: a longer argument then has "=" right after the name, so
    // "--pid=42" gives "42" and "--pid=" an empty value, which the callers reject.
    if (arg.size() > name.size()) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) return false;
    // Moves the caller's loop index too, so the value is not read again as an option, even if it
    // looks like one.
    value = args[++i];
    return true;
}

bool is_named(const std::string& arg, const std::string& name) {
    // The "=" keeps a longer word such as "--pidx" from matching "--pid".
    return arg == name || arg.starts_with(name + "=");
}

bool parse_pid(const std::string& text, int& pid) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, pid);
    // The whole text must be a number: "12x" stops before the end, an empty or overflowing one
    // sets the error, and "-5" parses but is not positive.
    return error == std::errc{} && at == end && pid > 0;
}

bool choose_scope(WatchOptions& options, NamespaceScope scope, std::string& error) {
    // The initial own scope doubles as "none chosen yet", so repeating one option passes and its
    // last value wins.
    if (options.scope != NamespaceScope::own && options.scope != scope) {
        error = "--pid, --netns and --all-namespaces exclude each other";
        return false;
    }
    options.scope = scope;
    return true;
}

} // namespace

const std::vector<std::string>& watch_option_names() {
    static const std::vector<std::string> names{
        include_option, "--include=", exclude_option, "--exclude=", pid_option,
        "--pid=",       netns_option, "--netns=",     all_option};
    return names;
}

// clang-format off
const char* const watch_options_text =
    "  --include=GLOB         watch only interfaces matching GLOB (repeatable)\n"
    "  --exclude=GLOB         leave out interfaces matching GLOB (repeatable)\n"
    "  --pid=PID              the network namespace of process PID\n"
    "  --netns=NAME           the namespace /run/netns/NAME (needs root)\n"
    "  --all-namespaces       every network namespace of the host, rows LABEL/NAME";
// clang-format on

bool parse_watch_options(const std::vector<std::string>& app_args, WatchOptions& options,
                         std::string& error) {
    for (std::size_t i = 0; i < app_args.size(); ++i) {
        const std::string& arg = app_args[i];
        std::string value;
        if (arg == "--logic") break;
        if (is_named(arg, include_option) || is_named(arg, exclude_option)) {
            const bool include = arg.starts_with(include_option);
            const std::string name = include ? include_option : exclude_option;
            if (!option_value(app_args, i, name, value) || value.empty()) {
                error = name + " needs a glob";
                return false;
            }
            (include ? options.filter.include : options.filter.exclude).push_back(value);
        } else if (is_named(arg, pid_option)) {
            if (!option_value(app_args, i, pid_option, value) || !parse_pid(value, options.pid)) {
                error = "invalid --pid '" + value + "' (want a process id)";
                return false;
            }
            if (!choose_scope(options, NamespaceScope::process, error)) return false;
        } else if (is_named(arg, netns_option)) {
            // Only a single path component is accepted, so the name cannot lead out of /run/netns.
            if (!option_value(app_args, i, netns_option, value) || value.empty() ||
                value.find('/') != std::string::npos || value == "." || value == "..") {
                error = "invalid --netns '" + value + "' (want a name under /run/netns)";
                return false;
            }
            options.netns_name = value;
            if (!choose_scope(options, NamespaceScope::named, error)) return false;
        } else if (arg == all_option) {
            if (!choose_scope(options, NamespaceScope::every, error)) return false;
        }
    }
    return true;
}

bool watches_as_default(const WatchOptions& options) {
    // The pid and netns_name need no check: a successful parse sets them only together with
    // another scope.
    return options.scope == NamespaceScope::own && !filters_anything(options.filter);
}
