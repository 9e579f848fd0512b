/*
 * Turns a command line, with environment settings as fallbacks, into one CommonOptions record, and
 * builds the usage and error text that goes with it. parse_common_options runs the argument loop
 * first; the loop fills the record directly and returns a ParseResult that says whether to go on.
 * Only on parse_continue are the choices that depend on several inputs settled: the fallback
 * theme, the render mode, then the style derived from the theme. A run that ends early therefore
 * leaves the record partly filled. Arguments meant for the application are collected in app_args
 * in their original order.
 */
#include "frame/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "frame/themes.h"
#include "frame/wait_scale.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/text_escape.h"

namespace {

// The usage text and the --geometry error message spell these four limits out as literals, so a
// changed bound has to be changed there too.
constexpr int min_width = geometry_min_width;
constexpr int max_width = 7680; // pixels
constexpr int min_height = geometry_min_height;
constexpr int max_height = 4320;

// clang-format off
constexpr const char* common_block =
    "common options:\n"
    "  --help                 show this help and exit 0 (no GUI)\n"
    "  --version              print app name + version and exit 0\n"
    "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
    "  --theme=<name>         same; SLATEUI_THEME env fallback, CLI wins\n"
    "  --geometry WxH         window size, 200x150..7680x4320\n"
    "  --fullscreen           fullscreen window\n"
    "  --screenshot FILE.png  capture own window after settle, then exit\n"
    "  --verbose / --quiet    log verbosity\n"
    "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
    "                         SLATEUI_RENDER_MODE env fallback)\n"
    "  --prerender            retained + warm caches on first frame\n";
// clang-format on

// An option given bare or as option=value.
bool is_option(const std::string& arg, const std::string& name) {
    // The "=" is part of the prefix test, so "--theme=x" matches "--theme" but a longer word such
    // as "--themes" does not.
    return arg == name || arg.starts_with(name + "=");
}

// One "%d" conversion as scanf does it: white space, an optional sign, at least one digit.
// Numbers beyond any accepted size saturate instead of overflowing.
bool scan_int(const char*& p, long& value) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    constexpr long saturated = 1000000;
    value = 0;
    // Further digits are still consumed once the value reaches the limit, so the caller finds p
    // after the whole number. "99999999" stops growing at 9999999, which fits a long and is still
    // far above the largest window size.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (value < saturated) value = value * 10 + (*p - '0');
    if (negative) value = -value;
    return true;
}

// Accepts what "%dx%d%c" scans as exactly two numbers, within the window size bounds.
bool parse_geometry(const std::string& text, int& width, int& height) {
    const char* p = text.c_str();
    long w = 0;
    long h = 0;
    // For "800x600" the first scan stops at the 'x', the increment steps over it, and the second
    // scan must end at the terminator. " 800x 600" passes because white space before a number is
    // skipped; "800 x600" and "800x600 " do not.
    if (!scan_int(p, w) || *p++ != 'x' || !scan_int(p, h) || *p != '\0') return false;
    // Signed and saturated numbers are sorted out here. width and height are written only after
    // this test, so a refused text leaves them as they were.
    if (w < min_width || w > max_width || h < min_height || h > max_height) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Shared by the command line and the environment fallback. The theme list goes to standard error
// here because it belongs to an error, whereas a bare --theme prints it to standard output.
void report_unknown_theme(const std::string& name) {
    std::fprintf(stderr, "error: unknown theme '%s'\n", escape_controls(name).c_str());
    list_themes(stderr);
}

// Selects the theme named by --theme=NAME or --theme NAME; a bare --theme lists the themes.
int theme_option(int argc, char** argv, int& i, CommonOptions& options) {
    std::string name;
    if (const char* equals = std::strchr(argv[i], '=')) {
        // "--theme=" gives an empty name, which is looked up like any other and does not count as
        // a bare --theme.
        name = equals + 1;
    } else if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--")) {
        list_themes(stdout);
        return parse_finished;
    } else {
        // Moving i past the name keeps the argument loop from reading it again as an application
        // argument.
        name = argv[++i];
    }
    const Theme* theme = find_theme(name);
    options.theme = theme;
    if (!theme) {
        report_unknown_theme(name);
        return parse_error;
    }
    return parse_continue;
}

// Bundles the caller's descriptions of the application for the argument loop. It holds references
// only, so it must not outlive the parse_common_options call that builds it.
struct AppInfo {
    const std::string& name;
    const std::string& version;
    const char* options_text;
    const std::vector<std::string>& option_names;
    const std::vector<std::string>& log_columns;
};

// A listed name ending in '=' accepts a value joined to it: "--size=" matches "--size=12" but not
// a bare "--size". Other names must match exactly.
bool is_app_option(const std::string& arg, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (arg == name) return true;
        if (!name.empty() && name.back() == '=' && arg.starts_with(name)) return true;
    }
    return false;
}

// The argument loop; parse_continue means the finishing steps are to run.
int parse_arguments(int argc, char** argv, const AppInfo& app, CommonOptions& options,
                    bool& theme_given) {
    auto fail = [&](const std::string& message) {
        return report_option_error(message, app.name, app.options_text, app.log_columns);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (arg == "--logic") {
            // Everything from --logic onwards, itself included, goes to the application
            // unexamined, so even a later --help is not acted on here. The finishing steps still
            // run for the options before it.
            for (; i < argc; ++i) options.app_args.emplace_back(argv[i]);
            return parse_continue;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(build_usage(app.name, app.options_text, app.log_columns).c_str(), stdout);
            std::fflush(stdout);
            return parse_finished;
        } else if (arg == "--version") {
            std::printf("%s %s\n", app.name.c_str(), app.version.c_str());
            std::fflush(stdout);
            return parse_finished;
        } else if (is_option(arg, "--theme")) {
            int result = theme_option(argc, argv, i, options);
            if (result != parse_continue) return result;
            theme_given = true;
        } else if (is_option(arg, "--geometry")) {
            if (!take_option_value(argc, argv, i, value)) return fail("--geometry needs WxH");
            if (!parse_geometry(value, options.width, options.height))
                return fail("invalid --geometry '" + value + "' (want WxH, 200x150..7680x4320)");
        } else if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (is_option(arg, "--screenshot")) {
            // An empty name is refused because an empty screenshot_path means that no screenshot
            // was asked for; log_path below follows the same rule.
            if (!take_option_value(argc, argv, i, value) || value.empty())
                return fail("--screenshot needs a file");
            options.screenshot_path = value;
        } else if (arg == "--verbose") {
            options.verbosity = 1;
        } else if (arg == "--quiet") {
            options.verbosity = -1;
        } else if (is_option(arg, "--logging")) {
            if (app.log_columns.empty()) return fail("--logging not supported by this app");
            if (!take_option_value(argc, argv, i, value) || value.empty())
                return fail("--logging needs a file");
            options.log_path = value;
        } else if (is_option(arg, "--interval")) {
            if (app.log_columns.empty())
                return fail("--interval not supported by this app (logging is N/A, see README)");
            if (!take_option_value(argc, argv, i, value)) return fail("--interval needs seconds");
            char* end = nullptr;
            options.interval = std::strtod(value.c_str(), &end);
            // Text after the number leaves end short of the terminator. An empty value converts to
            // 0 and fails the second test, which is written as a negation so that NaN is refused
            // too.
            if (*end != '\0' || !(options.interval > 0))
                return fail("invalid --interval '" + value + "' (must be a number > 0)");
        } else if (arg == "--prerender") {
            options.prerender = true;
        } else if (is_option(arg, "--render-mode")) {
            if (!take_option_value(argc, argv, i, value) || value.empty())
                return fail("--render-mode needs immediate|dirty|retained");
            if (value != "immediate" && value != "dirty" && value != "retained" &&
                value != "prerender")
                return fail("invalid --render-mode '" + value +
                            "' (want immediate|dirty|retained)");
            // Only the text is kept here; the mode is chosen after the loop, so the order of
            // --render-mode and --prerender does not matter.
            options.render_mode_text = value;
        } else if (!arg.starts_with("--") || is_app_option(arg, app.option_names)) {
            // Common options are matched first, so an application option of the same name never
            // gets here. Words with a single dash, other than -h, pass through unchecked.
            options.app_args.push_back(arg);
        } else {
            return fail("unknown option " + arg);
        }
    }
    return parse_continue;
}

} // namespace

CommonOptions& common_options() {
    // Process lifetime: the worker reads it while exit runs (docs/ARCHITECTURE.md).
    static CommonOptions* const options = new CommonOptions();
    return *options;
}

// On success index rests on the last argument used, so the caller's own increment moves to the
// next option. Callers that cannot accept an empty value check for it themselves.
bool take_option_value(int argc, char** argv, int& index, std::string& value) {
    const char* equals = std::strchr(argv[index], '=');
    if (equals) {
        value = equals + 1;
        return true;
    }
    if (index + 1 >= argc) return false;
    value = argv[++index];
    return true;
}

int parse_common_options(int argc, char** argv, const std::string& app_name,
                         const std::string& version, const char* app_options_text,
                         const std::vector<std::string>& app_option_names,
                         const std::vector<std::string>& log_columns, CommonOptions& options) {
    const AppInfo app{app_name, version, app_options_text, app_option_names, log_columns};
    wait_scale(); // read here, on the main thread, before any worker or sample asks for it
    options.render_mode = render_mode_from_environment(); // the command line may override it
    bool theme_given = false;
    int result = parse_arguments(argc, argv, app, options, theme_given);
    if (result != parse_continue) return result;

    const char* env_theme = std::getenv("SLATEUI_THEME");
    // An empty variable counts as unset. As this runs after the loop, --help works and --theme
    // wins even when the variable names an unknown theme.
    if (!theme_given && env_theme && *env_theme) {
        const Theme* theme = find_theme(env_theme);
        options.theme = theme;
        if (!theme) {
            report_unknown_theme(env_theme);
            return parse_error;
        }
    }

    // --prerender beats any --render-mode: with "--prerender --render-mode dirty" the result is
    // render_retained. With neither given, the mode read from the environment stays.
    if (options.prerender || options.render_mode_text == "prerender")
        options.render_mode = render_retained;
    else if (!options.render_mode_text.empty())
        options.render_mode = render_mode_from_name(options.render_mode_text.c_str());

    // Must follow the theme fallback, since the style is derived from the theme finally chosen.
    options.modern = modern_style_for(options.theme);
    return parse_continue;
}

std::string build_usage(const std::string& app_name, const char* app_options_text,
                        const std::vector<std::string>& log_columns) {
    std::string usage = "usage: " + app_name + " [common options] [app options]\n";
    if (app_options_text && *app_options_text) usage += std::string(app_options_text) + "\n";
    usage += common_block;
    // An empty column list is how an application says it has no logging; the argument loop refuses
    // --logging and --interval by the same test.
    if (log_columns.empty()) {
        usage += "  --logging/--interval   not supported by this app: one-shot file/content\n"
                 "operation, no sampled state (see README)\n";
        return usage;
    }
    usage += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    for (const std::string& column : log_columns) usage += "," + column;
    usage += ")\n";
    usage += "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
    return usage;
}

int report_option_error(const std::string& message, const std::string& app_name,
                        const char* app_options_text, const std::vector<std::string>& log_columns) {
    // Only the message goes through escape_controls, as it may quote raw command-line text; the
    // usage text comes from the program itself.
    std::fprintf(stderr, "error: %s\n%s", escape_controls(message).c_str(),
                 build_usage(app_name, app_options_text, log_columns).c_str());
    std::fflush(stderr);
    return parse_error;
}
