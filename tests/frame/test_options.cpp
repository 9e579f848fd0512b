/*
 * Runs parse_common_options over a table of argument vectors and environment settings. For a table
 * row parse_in_child forks, points the child's standard output and error at temporary files, and
 * lets describe() turn the filled options record into one line of text, since the parent cannot
 * see the child's memory. The parent waits, reads the files into an Outcome, and the test compares
 * result, output, error text and record. The expected usage and theme texts are spelled out in
 * full, so a change to the wording of either has to be made here too.
 */
#include <gtest/gtest.h>

#include "frame/options.h"
#include "frame/themes.h"
#include "toolkit/render/color.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/theme.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct App {
    std::string name;
    std::string version;
    // Null leaves the application's line out of the usage text, as tool_usage shows.
    const char* options_text;
    // A name ending in "=" takes a value written in the same word, as in --out=x.txt, and is
    // unknown without the "="; any other name has to match exactly, so --depth=3 is refused.
    // Accepted words are handed on whole among the application arguments.
    std::vector<std::string> option_names;
    // An empty list switches the log off: --logging and --interval are then refused and the usage
    // text says they are not supported. Otherwise the names appear in the usage's --logging entry
    // after timestamp, app and event.
    std::vector<std::string> log_columns;
};

const App ifpulse{"ifpulse",
                  "1.0.0",
                  "app options: none (GUI app; common options above)",
                  {},
                  {"rx_bytes", "tx_bytes"}};
// A tool with options of its own and no log.
const App tool{"tool", "2.3", nullptr, {"--depth", "--out="}, {}};

// The second line is the application's options_text as given, and the --logging line ends in its
// log columns joined by commas; both have to follow the ifpulse record above.
const std::string ifpulse_usage =
    "usage: ifpulse [common options] [app options]\n"
    "app options: none (GUI app; common options above)\n"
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
    "  --prerender            retained + warm caches on first frame\n"
    "  --logging FILE.csv     CSV log (append; header timestamp,app,event,rx_bytes,tx_bytes)\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

// Differs from the text above in two places besides the name: no application line, since
// options_text is null, and the two logging entries replaced by a refusal, since there are no log
// columns. The names in option_names do not show up in the usage.
const std::string tool_usage =
    "usage: tool [common options] [app options]\n"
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
    "  --prerender            retained + warm caches on first frame\n"
    "  --logging/--interval   not supported by this app: one-shot file/content\n"
    "operation, no sampled state (see README)\n";

// One text for two outlets: a bare --theme prints it on standard output, and an unknown theme name
// puts it on standard error behind the message. Names are padded to a common column: nord with 17
// spaces and catppuccin-mocha with 5 both come to 21 characters.
const std::string listing =
    "Available themes (--theme <name> or SLATEUI_THEME=<name>):\n"
    "  github-dark          GitHub Primer dark; most-installed VS Code color theme family. (dark)\n"
    "  one-dark             Atom One Dark blue-grey dark theme. (dark)\n"
    "  dracula              Dark purple-grey with candy-bright pink, purple, green and cyan. "
    "(dark)\n"
    "  monokai              Sublime-era olive-black with hot pink, lime and orange. (dark)\n"
    "  tokyo-night          Deep blue-black city-night palette with neon blue and violet. (dark)\n"
    "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)\n"
    "  nord                 Arctic north-bluish polar-night and frost palette. (dark)\n"
    "  solarized-dark       CIELAB-designed low-contrast teal-on-navy classic. (dark)\n"
    "  gruvbox-dark         Warm retro-groove browns, cream, mustard and orange. (dark)\n"
    "  github-light         GitHub Primer light; familiar white and blue-grey. (light)\n"
    "  catppuccin-latte     Pastel light flavour of Catppuccin. (light)\n"
    "  solarized-light      Ink-on-cream Solarized counterpart sharing the accent set. (light)\n";

std::string ifpulse_error(const std::string& message) {
    return "error: " + message + "\n" + ifpulse_usage;
}
std::string tool_error(const std::string& message) {
    return "error: " + message + "\n" + tool_usage;
}
std::string unknown_theme(const std::string& name) {
    // A wrong theme name is answered with the list of themes in place of the usage. The name goes
    // in as it should be displayed, so a case with control bytes passes the escaped form.
    return "error: unknown theme '" + name + "'\n" + listing;
}

// The record's fields that differ from the defaults, then the process-wide render mode, theme and
// modern style, as one line of words.
std::string describe(const CommonOptions& o) {
    std::string text;
    auto word = [&](const std::string& w) { text += (text.empty() ? "" : " ") + w; };
    if (o.theme) word(std::string("theme=") + o.theme->name);
    // Zero means that no size was given; both numbers are printed as soon as either is set, so a
    // half-filled size would show up in the record.
    if (o.width || o.height)
        word("size=" + std::to_string(o.width) + "x" + std::to_string(o.height));
    if (o.fullscreen) word("fullscreen");
    if (!o.screenshot_path.empty()) word("screenshot=" + o.screenshot_path);
    // 1 after --verbose, -1 after --quiet, and 0 is left out; the later of the two options wins.
    if (o.verbosity) word("verbosity=" + std::to_string(o.verbosity));
    if (!o.log_path.empty()) word("log=" + o.log_path);
    // The default of 5 is left out. NaN differs from every number, so a parsed "nan" passes this
    // test and shows up as interval=nan.
    if (o.interval != 5.0) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", o.interval);
        word(std::string("interval=") + number);
    }
    if (!o.render_mode_text.empty()) word("mode_text=" + o.render_mode_text);
    if (o.prerender) word("prerender");
    if (!o.app_args.empty()) {
        std::string args;
        // An empty last argument shows up as a trailing comma: file.txt, -v, - and "" give
        // args=[file.txt,-v,-,].
        for (const std::string& a : o.app_args) args += (args.empty() ? "" : ",") + a;
        word("args=[" + args + "]");
    }
    // Printed whatever the options are, so a record is never empty. The expected records use 0 for
    // immediate, 1 for dirty and 2 for retained, the default.
    word("render=" + std::to_string(o.render_mode));
    if (o.modern.modern) word("modern");
    return text;
}

struct Outcome {
    // Stays -1 when the child crashed or left no report. No case expects -1, so such a child fails
    // its case.
    int result = -1;
    std::string out;
    std::string err;
    std::string record;
};

std::string read_all(FILE* file) {
    std::string text;
    // The child writes through descriptors inherited by fork, which share one file offset with the
    // parent's, so the position stands at the end of the child's text until it is moved back.
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

void set_env(const char* name, const char* value) {
    // Null removes the variable, while "" sets it to an empty value, which is a case of its own in
    // the table. The last argument of setenv makes the new value replace one inherited from the
    // surroundings.
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Parses in a child process: the render mode, the selected theme and the modern style are
// process-wide and set once, so every case starts from a fresh copy of them.
Outcome parse_in_child(const App& app, const std::vector<std::string>& args, const char* env_theme,
                       const char* env_mode) {
    // The parent reads only after the child has ended, which suits files: a pipe that nobody
    // empties could fill up and block the child. They have no name to clean up and vanish when
    // closed.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    FILE* report = std::tmpfile();
    // Text still buffered here would be copied by fork, and the child's own flush would then write
    // it into the captured output.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        set_env("SLATEUI_THEME", env_theme);
        set_env("SLATEUI_RENDER_MODE", env_mode);
        unsetenv("SLATEUI_ROUNDED");
        // Redirects the descriptors, not the streams, so output is caught whether it goes through
        // stdio, C++ streams or plain writes.
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        // No expected text contains this name: usage and version lines take theirs from app.name.
        std::vector<char*> argv{const_cast<char*>("prog")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // The conventional null after the last argument; the count passed below is args.size() + 1
        // for the program name and leaves this entry out.
        argv.push_back(nullptr);
        CommonOptions options;
        int result = parse_common_options(static_cast<int>(args.size()) + 1, argv.data(), app.name,
                                          app.version, app.options_text, app.option_names,
                                          app.log_columns, options);
        // The result goes on the first line and the record on the second, for instance "0" and
        // then "render=2"; the parent splits at the first newline.
        std::fprintf(report, "%d\n%s", result, describe(options).c_str());
        // _exit does not flush stdio, so without this the report and any captured text still in a
        // buffer would be lost.
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    std::string text = read_all(report);
    // A child that was killed, ended with another status or wrote no report leaves the defaults in
    // place; the check for an empty report also catches a parser that calls exit(0) itself.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty()) {
        size_t newline = text.find('\n');
        outcome.result = std::atoi(text.substr(0, newline).c_str());
        outcome.record = text.substr(newline + 1);
    }
    outcome.out = read_all(out);
    outcome.err = read_all(err);
    std::fclose(out);
    std::fclose(err);
    std::fclose(report);
    return outcome;
}

struct Case {
    const char* what;
    const App& app;
    std::vector<std::string> args;
    const char* env_theme; // null: unset
    const char* env_mode;
    // 0 for a normal parse, 1 when a requested text was printed and 2 when an error was reported.
    int result;
    std::string out;
    std::string err;
    // The text of describe(). It is compared after errors too, since options parsed before the
    // failure stay in the record: verbosity=1 with an unknown environment theme.
    std::string record;
};

} // namespace

// Arguments are taken from left to right and the first one that prints or fails ends the parse:
// --version before --bogus prints the version, --bogus before --help is an error. The theme
// variable is looked at after the arguments, and only when they name no theme, which is why
// --verbose is already recorded when an unknown environment theme fails. An unknown environment
// mode, in contrast, is ignored and leaves 2. From --logic on, words are passed to the application
// unread, even --help.
TEST(CommonOptions, ArgumentVectorsAndEnvironments) {
    const char* none = nullptr;
    // These tails begin with the closing quote, so a case writes the message up to the end of the
    // value in front. White space, a plus sign and leading zeros are accepted before a number, so
    // " +800x\t0600" is 800x600, but nothing may follow the height. The limits are inclusive:
    // 200x150 passes and 199x150 fails. 4294968096 is 2^32 + 800, so a width squeezed into 32 bits
    // would look like a valid 800.
    const std::string bad_geometry = "' (want WxH, 200x150..7680x4320)";
    // Zero, negative numbers, NaN and text behind the number share this message. The value has to
    // be greater than 0, which NaN is not, and "2s" is refused although its leading 2 is already
    // in the record. An empty value reads as 0. A bare --interval at the end has a message of its
    // own.
    const std::string bad_interval = "' (must be a number > 0)";
    // --prerender beats --render-mode, which beats the environment: immediate together with
    // --prerender gives 2. When the parse fails, the command-line mode is stored but not applied,
    // so --render-mode=dirty before --bogus leaves the environment's immediate, 0, in force.
    const std::string bad_mode = "' (want immediate|dirty|retained)";
    // clang-format off
    const std::vector<Case> cases = {
        // Nothing given: the finishing steps still run.
        {"no arguments", ifpulse, {}, none, none, 0, "", "", "render=2"},
        {"help", ifpulse, {"--help"}, none, none, 1, ifpulse_usage, "", "render=2"},
        {"short help", ifpulse, {"-h"}, none, none, 1, ifpulse_usage, "", "render=2"},
        {"help of a tool without log", tool, {"--help"}, none, none, 1, tool_usage, "", "render=2"},
        {"version", ifpulse, {"--version", "--bogus"}, none, none, 1, "ifpulse 1.0.0\n", "",
         "render=2"},
        {"help before an invalid option", ifpulse, {"--help", "--bogus"}, none, none, 1,
         ifpulse_usage, "", "render=2"},
        {"an invalid option before help", ifpulse, {"--bogus", "--help"}, none, none, 2, "",
         ifpulse_error("unknown option --bogus"), "render=2"},

        // Themes.
        {"bare theme last lists", ifpulse, {"--theme"}, none, none, 1, listing, "", "render=2"},
        {"bare theme before an option lists", ifpulse, {"--theme", "--verbose"}, none, none, 1,
         listing, "", "render=2"},
        {"bare theme takes a single-dash word", ifpulse, {"--theme", "-x"}, none, none, 2, "",
         unknown_theme("-x"), "render=2"},
        {"empty theme name", ifpulse, {"--theme="}, none, none, 2, "", unknown_theme(""),
         "render=2"},
        {"theme names are case-sensitive", ifpulse, {"--theme", "GitHub-Dark"}, none, none, 2, "",
         unknown_theme("GitHub-Dark"), "render=2"},
        {"theme by name", ifpulse, {"--theme", "nord"}, none, none, 0, "", "",
         "theme=nord render=2 modern"},
        {"a later theme replaces an earlier one", ifpulse,
         {"--theme=dracula", "--theme", "one-dark"}, none, none, 0, "", "",
         "theme=one-dark render=2 modern"},
        {"an unknown later theme clears an earlier one", ifpulse, {"--theme=nord", "--theme=x"},
         none, none, 2, "", unknown_theme("x"), "render=2"},
        {"theme from the environment", ifpulse, {}, "solarized-light", none, 0, "", "",
         "theme=solarized-light render=2 modern"},
        {"empty environment theme is ignored", ifpulse, {}, "", none, 0, "", "", "render=2"},
        {"unknown environment theme", ifpulse, {"--verbose"}, "Nord", none, 2, "",
         unknown_theme("Nord"), "verbosity=1 render=2"},
        {"the command line wins over an unknown environment theme", ifpulse, {"--theme=nord"},
         "bogus", none, 0, "", "", "theme=nord render=2 modern"},
        {"the command line wins over the environment theme", ifpulse, {"--theme", "monokai"},
         "nord", none, 0, "", "", "theme=monokai render=2 modern"},
        {"an unknown command-line theme ignores the environment", ifpulse, {"--theme", "bogus"},
         "nord", none, 2, "", unknown_theme("bogus"), "render=2"},
        {"themes is not the theme option", ifpulse, {"--themes"}, none, none, 2, "",
         ifpulse_error("unknown option --themes"), "render=2"},

        // Geometry.
        {"smallest geometry", ifpulse, {"--geometry", "200x150"}, none, none, 0, "", "",
         "size=200x150 render=2"},
        {"largest geometry", ifpulse, {"--geometry=7680x4320"}, none, none, 0, "", "",
         "size=7680x4320 render=2"},
        {"white space and signs before the numbers", ifpulse, {"--geometry= +800x\t0600"}, none,
         none, 0, "", "", "size=800x600 render=2"},
        {"width too small", ifpulse, {"--geometry", "199x150"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '199x150" + bad_geometry), "render=2"},
        {"height too small", ifpulse, {"--geometry", "200x149"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '200x149" + bad_geometry), "render=2"},
        {"width too large", ifpulse, {"--geometry", "7681x4320"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '7681x4320" + bad_geometry), "render=2"},
        {"height too large", ifpulse, {"--geometry", "7680x4321"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '7680x4321" + bad_geometry), "render=2"},
        {"text after the height", ifpulse, {"--geometry", "800x600x"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '800x600x" + bad_geometry), "render=2"},
        {"space after the height", ifpulse, {"--geometry", "800x600 "}, none, none, 2, "",
         ifpulse_error("invalid --geometry '800x600 " + bad_geometry), "render=2"},
        {"space before the x", ifpulse, {"--geometry", "800 x600"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '800 x600" + bad_geometry), "render=2"},
        {"capital X", ifpulse, {"--geometry", "800X600"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '800X600" + bad_geometry), "render=2"},
        {"width only", ifpulse, {"--geometry", "800"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '800" + bad_geometry), "render=2"},
        {"sign without digits", ifpulse, {"--geometry", "800x+"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '800x+" + bad_geometry), "render=2"},
        {"negative width", ifpulse, {"--geometry", "-800x600"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '-800x600" + bad_geometry), "render=2"},
        {"empty geometry", ifpulse, {"--geometry="}, none, none, 2, "",
         ifpulse_error("invalid --geometry '" + bad_geometry), "render=2"},
        {"bare geometry consumes the next option", ifpulse, {"--geometry", "--fullscreen"}, none,
         none, 2, "", ifpulse_error("invalid --geometry '--fullscreen" + bad_geometry),
         "render=2"},
        {"bare geometry last", ifpulse, {"--geometry"}, none, none, 2, "",
         ifpulse_error("--geometry needs WxH"), "render=2"},
        {"width beyond int", ifpulse, {"--geometry", "99999999999x600"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '99999999999x600" + bad_geometry), "render=2"},
        {"width that wraps to 800 in 32 bits", ifpulse, {"--geometry", "4294968096x600"}, none,
         none, 2, "", ifpulse_error("invalid --geometry '4294968096x600" + bad_geometry),
         "render=2"},
        {"height below int", ifpulse, {"--geometry", "800x-99999999999"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '800x-99999999999" + bad_geometry), "render=2"},

        // Flags.
        {"fullscreen", ifpulse, {"--fullscreen"}, none, none, 0, "", "", "fullscreen render=2"},
        {"fullscreen takes no value", ifpulse, {"--fullscreen=1"}, none, none, 2, "",
         ifpulse_error("unknown option --fullscreen=1"), "render=2"},
        {"quiet after verbose", ifpulse, {"--verbose", "--quiet"}, none, none, 0, "", "",
         "verbosity=-1 render=2"},
        {"verbose after quiet", ifpulse, {"--quiet", "--verbose"}, none, none, 0, "", "",
         "verbosity=1 render=2"},

        // Screenshot and log.
        {"empty screenshot", ifpulse, {"--screenshot="}, none, none, 2, "",
         ifpulse_error("--screenshot needs a file"), "render=2"},
        {"bare screenshot last", ifpulse, {"--screenshot"}, none, none, 2, "",
         ifpulse_error("--screenshot needs a file"), "render=2"},
        {"bare screenshot takes the next option", ifpulse, {"--screenshot", "--quiet"}, none, none,
         0, "", "", "screenshot=--quiet render=2"},
        {"screenshot value after the first =", ifpulse, {"--screenshot=a=b.png"}, none, none, 0,
         "", "", "screenshot=a=b.png render=2"},
        {"logging", ifpulse, {"--logging", "out/run.csv"}, none, none, 0, "", "",
         "log=out/run.csv render=2"},
        {"empty logging", ifpulse, {"--logging="}, none, none, 2, "",
         ifpulse_error("--logging needs a file"), "render=2"},
        {"bare logging last", ifpulse, {"--logging"}, none, none, 2, "",
         ifpulse_error("--logging needs a file"), "render=2"},
        {"logging without log columns", tool, {"--logging"}, none, none, 2, "",
         tool_error("--logging not supported by this app"), "render=2"},
        {"interval without log columns", tool, {"--interval=2"}, none, none, 2, "",
         tool_error("--interval not supported by this app (logging is N/A, see README)"),
         "render=2"},

        // Interval: stored before it is checked.
        {"half a second", ifpulse, {"--interval", "0.5"}, none, none, 0, "", "",
         "interval=0.5 render=2"},
        {"exponent", ifpulse, {"--interval=1e1"}, none, none, 0, "", "", "interval=10 render=2"},
        {"zero interval", ifpulse, {"--interval", "0"}, none, none, 2, "",
         ifpulse_error("invalid --interval '0" + bad_interval), "interval=0 render=2"},
        {"negative interval", ifpulse, {"--interval", "-1"}, none, none, 2, "",
         ifpulse_error("invalid --interval '-1" + bad_interval), "interval=-1 render=2"},
        {"interval with a unit", ifpulse, {"--interval", "2s"}, none, none, 2, "",
         ifpulse_error("invalid --interval '2s" + bad_interval), "interval=2 render=2"},
        {"not a number", ifpulse, {"--interval", "nan"}, none, none, 2, "",
         ifpulse_error("invalid --interval 'nan" + bad_interval), "interval=nan render=2"},
        {"empty interval", ifpulse, {"--interval="}, none, none, 2, "",
         ifpulse_error("invalid --interval '" + bad_interval), "interval=0 render=2"},
        {"bare interval last", ifpulse, {"--interval"}, none, none, 2, "",
         ifpulse_error("--interval needs seconds"), "render=2"},

        // Render modes.
        {"mode from the environment", ifpulse, {}, none, "dirty", 0, "", "", "render=1"},
        {"environment mode names are case-sensitive", ifpulse, {}, none, "DIRTY", 0, "", "",
         "render=2"},
        {"the command line wins over the environment mode", ifpulse,
         {"--render-mode", "immediate"}, none, "dirty", 0, "", "", "mode_text=immediate render=0"},
        {"retained over an immediate environment", ifpulse, {"--render-mode=retained"}, none,
         "immediate", 0, "", "", "mode_text=retained render=2"},
        {"prerender as a mode name", ifpulse, {"--render-mode", "prerender"}, none, "immediate",
         0, "", "", "mode_text=prerender render=2"},
        {"prerender over render-mode", ifpulse, {"--render-mode", "immediate", "--prerender"},
         none, none, 0, "", "", "mode_text=immediate prerender render=2"},
        {"prerender over the environment", ifpulse, {"--prerender"}, none, "dirty", 0, "", "",
         "prerender render=2"},
        {"unknown mode", ifpulse, {"--render-mode", "Dirty"}, none, none, 2, "",
         ifpulse_error("invalid --render-mode 'Dirty" + bad_mode), "render=2"},
        {"empty mode", ifpulse, {"--render-mode="}, none, none, 2, "",
         ifpulse_error("--render-mode needs immediate|dirty|retained"), "render=2"},
        {"bare mode last", ifpulse, {"--render-mode"}, none, none, 2, "",
         ifpulse_error("--render-mode needs immediate|dirty|retained"), "render=2"},
        {"a failed parse leaves the mode alone", ifpulse, {"--render-mode=dirty", "--bogus"},
         none, "immediate", 2, "", ifpulse_error("unknown option --bogus"),
         "mode_text=dirty render=0"},

        // Application arguments.
        {"logic ends option parsing", ifpulse, {"a", "--logic", "--help"}, none, none, 0, "", "",
         "args=[a,--logic,--help] render=2"},
        {"words and single dashes pass through", ifpulse, {"file.txt", "-v", "-", ""}, none, none,
         0, "", "", "args=[file.txt,-v,-,] render=2"},
        {"a double dash alone is unknown", ifpulse, {"--"}, none, none, 2, "",
         ifpulse_error("unknown option --"), "render=2"},
        // What the terminal must not take as its own: controls come back escaped.
        {"controls in an unknown option", ifpulse, {"--\x1b]0;pwn\x07"}, none, none, 2, "",
         ifpulse_error("unknown option --\\x1b]0;pwn\\x07"), "render=2"},
        {"controls in a value", ifpulse, {"--geometry", "1\xe2\x80\xae" "2"}, none, none, 2, "",
         ifpulse_error("invalid --geometry '1\\u{202e}2" + bad_geometry), "render=2"},
        {"controls in a theme name", ifpulse, {"--theme", "x\x1b[2J"}, none, none, 2, "",
         unknown_theme("x\\x1b[2J"), "render=2"},
        {"application options", tool, {"--depth", "--out=x.txt", "--out="}, none, none, 0, "",
         "", "args=[--depth,--out=x.txt,--out=] render=2"},
        {"an exact application option takes no value", tool, {"--depth=3"}, none, none, 2, "",
         tool_error("unknown option --depth=3"), "render=2"},
        {"an application option ending in = needs it", tool, {"--out"}, none, none, 2, "",
         tool_error("unknown option --out"), "render=2"},

        {"everything at once", ifpulse,
         {"--geometry=960x680", "--theme", "github-light", "--fullscreen", "--screenshot", "s.png",
          "--quiet", "--logging=l.csv", "--interval", "2.5", "--render-mode", "dirty", "x"},
         "nord", "immediate", 0, "", "",
         "theme=github-light size=960x680 fullscreen screenshot=s.png verbosity=-1 log=l.csv "
         "interval=2.5 mode_text=dirty args=[x] render=1 modern"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the table row in a failure message, since all rows share the comparisons below.
        SCOPED_TRACE(c.what);
        Outcome outcome = parse_in_child(c.app, c.args, c.env_theme, c.env_mode);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.record, c.record);
    }
}
