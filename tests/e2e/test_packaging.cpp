// The installed program, desktop entry, AppStream metadata, icons and manual page, and the
// Debian package of scripts/package, checked with the tools a distribution would use; the
// manual's options held against the program's own usage text, the icon files against the icon.
#include "app/icon.h"
#include "support/png_read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The default status is never 0, so a result that was never filled in, or whose popen failed,
// cannot pass for success.
struct CommandResult {
    int status = -1; // exit status, -1 when killed
    std::string out;
    std::string err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string instead of an
// error, so a missing file shows up as a failed comparison in the calling test.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the shell from splitting or expanding a path. The word must hold no single quote of its
// own, which would end the quoting. A fs::path converts to its plain native text here, without the
// double quotes that streaming it would add.
std::string quoted(const std::string& word) {
    return "'" + word + "'";
}

// Runs a shell command with stdout on a pipe (so man formats for a pipe, not a terminal).
CommandResult run_shell(const std::string& command, const fs::path& scratch) {
    // popen offers a single pipe, so stderr goes through a file. Every call with the same scratch
    // directory overwrites that file, which is why its text is copied into the result before
    // returning; the directory must exist already.
    fs::path err_path = scratch / "stderr.txt";
    CommandResult result;
    std::fflush(nullptr);
    FILE* pipe = popen((command + " 2>" + quoted(err_path)).c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // The pipe has been read to its end by now, so the command is not cut off while writing.
    // pclose waits for the shell, which also makes the stderr file complete before it is read
    // below.
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = slurp(err_path);
    return result;
}

// Asks the shell to look the name up without running the tool. The name goes in unquoted, so it
// has to be one plain word.
bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Request arguments of a roff line, with double quotes grouping blanks.
std::vector<std::string> roff_arguments(const std::string& text) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i == text.size()) break;
        std::string arg;
        // A quote groups only at the start of an argument; inside a bare word it is an ordinary
        // character. An empty pair of quotes still yields an empty argument, which keeps the later
        // positions right. A missing closing quote takes the rest of the line, and the outer loop
        // then ends.
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) arg += text[i];
            ++i;
        } else {
            for (; i < text.size() && text[i] != ' '; ++i) arg += text[i];
        }
        args.push_back(arg);
    }
    return args;
}

// Font changes dropped, \- and \& resolved: what a reader sees of the text.
std::string roff_plain(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Ordinary characters, and a lone backslash at the very end, pass through as they are.
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        // The font escape drops exactly one letter after the f, so \fB\-\-theme\fR becomes
        // --theme. An escape not handled here keeps its backslash, so it stays visible in whatever
        // comparison uses the text.
        char next = text[++i];
        if (next == '-')
            plain += '-';
        else if (next == 'f' && i + 1 < text.size())
            ++i;
        else if (next == '\\')
            plain += '\\';
        else if (next != '&')
            plain += std::string("\\") + next;
    }
    return plain;
}

// One man(7) text line as plain text. Alternating font requests join their arguments without
// blanks; requests that show no text of their own give nothing.
std::string roff_line_text(const std::string& line) {
    if (line.empty() || line[0] != '.') return roff_plain(line);
    // The request name runs from the dot to the first blank. A request without arguments, such as
    // .TP, has no blank and takes the rest of the line as its name.
    size_t blank = line.find(' ');
    std::string request =
        line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    std::vector<std::string> args =
        roff_arguments(blank == std::string::npos ? "" : line.substr(blank + 1));
    static const std::vector<std::string> alternating = {"BI", "IB", "BR", "RB", "IR", "RI"};
    static const std::vector<std::string> spaced = {"B", "I", "SH", "SS"};
    std::string separator;
    // With these separators ".SH EXIT STATUS" gives "EXIT STATUS", while ".BR ip (8)" gives
    // "ip(8)". Any other request, .TP among them, returns an empty string.
    if (std::find(spaced.begin(), spaced.end(), request) != spaced.end())
        separator = " ";
    else if (std::find(alternating.begin(), alternating.end(), request) == alternating.end())
        return "";
    // Joining comes before the escapes are resolved, so roff_plain sees the line as one text.
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) joined += (i > 0 ? separator : "") + args[i];
    return roff_plain(joined);
}

// The map sorts its keys, so the order of the headings is kept separately. A heading that occurs
// twice is listed twice in the order, but its lines collect under one key.
struct ManPage {
    std::map<std::string, std::vector<std::string>> sections; // source lines under each .SH
    std::vector<std::string> order;                           // section names as they come
};

// Lines before the first .SH, the .TH title among them, belong to no section and are dropped.
// Headings go through roff_line_text, so quoted and unquoted forms of a name end up under the same
// key. A heading with nothing below it appears only in the order.
ManPage parse_man_page(const std::string& source) {
    ManPage page;
    std::string current;
    for (const std::string& line : lines_of(source)) {
        if (line.rfind(".SH", 0) == 0) {
            current = roff_line_text(line);
            page.order.push_back(current);
        } else if (!current.empty()) {
            page.sections[current].push_back(line);
        }
    }
    return page;
}

// The tags of the tagged paragraphs of a section, as plain text.
std::vector<std::string> tags_of(const std::vector<std::string>& section) {
    std::vector<std::string> tags;
    // The tag is the source line right after a bare .TP; a .TP with an indent argument does not
    // count. Writing the bound as i + 1 < size() avoids the unsigned wrap that size() - 1 would
    // have for an empty section.
    for (size_t i = 0; i + 1 < section.size(); ++i)
        if (section[i] == ".TP") tags.push_back(roff_line_text(section[i + 1]));
    return tags;
}

// Each source line stays one line of the result, and requests without text become blank lines. A
// phrase that the manual breaks across two source lines is therefore not found by a search for it.
std::string plain_text_of(const std::vector<std::string>& section) {
    std::string text;
    for (const std::string& line : section) text += roff_line_text(line) + "\n";
    return text;
}

// The option field of each entry of the usage text ("--theme <name>", "--verbose / --quiet").
std::vector<std::string> usage_option_fields(const std::string& usage) {
    // Entries are laid out in fixed columns: two blanks, then 23 characters for the option, then
    // its description. A change of that layout in the usage text has to be matched here, since a
    // longer option field would be cut at 23 characters.
    const size_t name_column = 2, name_width = 23;
    std::vector<std::string> fields;
    for (const std::string& line : lines_of(usage)) {
        if (line.rfind("  --", 0) != 0) continue;
        std::string field = line.substr(name_column, name_width);
        // The field begins with "--", so a character that is not blank is always found and only
        // the padding goes.
        field.erase(field.find_last_not_of(' ') + 1);
        fields.push_back(field);
    }
    return fields;
}

// Installs the existing build once into a temporary prefix that the tests of this suite share. The
// state is static because GoogleTest makes a new fixture object for each test, and the tests only
// add files under the scratch directory, so their order does not matter.
class Installed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/ifpulse-install-XXXXXX";
        prefix_ = mkdtemp(tmpl);
        scratch_ = prefix_ / "scratch";
        // Has to exist before the first run_shell, which puts its stderr file there.
        fs::create_directories(scratch_);
        fs::path build_dir = fs::path(IFPULSE_BINARY).parent_path();
        install_ = run_shell("cmake --install " + quoted(build_dir) + " --prefix " +
                                 quoted(prefix_ / "usr"),
                             scratch_);
    }
    static void TearDownTestSuite() {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
    }
    // A fatal failure in SetUp keeps the test body from running, so after a failed install every
    // test reports the installer's output instead of its own missing files.
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out << install_.err; }

    static fs::path installed(const std::string& relative) { return prefix_ / "usr" / relative; }

    static inline fs::path prefix_;
    static inline fs::path scratch_;
    static inline CommandResult install_;
};

// These paths are relative to the usr directory below the prefix; installed() turns them into full
// paths.
const char* const program_path = "bin/ifpulse";
const char* const entry_path = "share/applications/ifpulse.desktop";
const char* const manual_path = "share/man/man1/ifpulse.1";
const char* const metainfo_path = "share/metainfo/invalid.ifpulse.ifpulse.metainfo.xml";
const char* const svg_icon_path = "share/icons/hicolor/scalable/apps/ifpulse.svg";

// Size 48, for example, gives share/icons/hicolor/48x48/apps/ifpulse.png.
std::string png_icon_path(int size) {
    std::string side = std::to_string(size);
    return "share/icons/hicolor/" + side + "x" + side + "/apps/ifpulse.png";
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry_keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool in_entry = false;
    for (const std::string& line : lines_of(text)) {
        // Any other group header switches collecting off again, so a key of the same name in a
        // later group cannot replace the entry's own. Lines are split at their first equals sign,
        // so a value may contain more of them.
        if (!line.empty() && line[0] == '[') in_entry = line == "[Desktop Entry]";
        size_t equals = line.find('=');
        if (in_entry && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// The text between the first <tag ...> and its </tag>, without the brackets; empty when missing.
std::string xml_element_text(const std::string& xml, const std::string& tag) {
    size_t open = xml.find("<" + tag);
    if (open == std::string::npos) return "";
    // Looking for the closing bracket from the tag onwards skips its attributes: <launchable
    // type="desktop-id">ifpulse.desktop</launchable> gives "ifpulse.desktop". Only the beginning
    // of the tag name is matched, so no earlier element may start with the same letters.
    size_t start = xml.find('>', open) + 1;
    return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

// Lines of a validator's report that are errors or warnings ("E: ..." and "W: ...").
std::vector<std::string> errors_and_warnings(const std::string& report) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(report))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) found.push_back(line);
    return found;
}

TEST_F(Installed, PutsProgramEntryAndManualInTheirPlaces) {
    std::vector<std::string> files = {program_path,  entry_path,    manual_path,
                                      metainfo_path, svg_icon_path, "share/doc/ifpulse/LICENSE"};
    // The sizes come from the program's own list, so a size added there is expected among the
    // installed files without a change here.
    for (int size : icon_file_sizes) files.push_back(png_icon_path(size));
    for (const std::string& relative : files)
        EXPECT_TRUE(fs::is_regular_file(installed(relative))) << relative;
    struct stat program {};
    ASSERT_EQ(stat(installed(program_path).c_str(), &program), 0);
    EXPECT_TRUE(program.st_mode & S_IXUSR);
    CommandResult version = run_shell(quoted(installed(program_path)) + " --version", scratch_);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ifpulse 1.0.0\n");
}

TEST_F(Installed, DesktopEntryLaunchesTheInstalledProgram) {
    std::map<std::string, std::string> keys = desktop_entry_keys(slurp(installed(entry_path)));
    const std::pair<const char*, const char*> expected[] = {
        {"Type", "Application"},
        {"Exec", "ifpulse"},
        {"Terminal", "false"},
        {"Categories", "System;Monitor;"},
        {"Icon", "ifpulse"},
        {"StartupWMClass", "Ifpulse"}, // the class of the window's WM_CLASS
        {"Keywords", "network;interface;errors;drops;monitor;nic;"},
    };
    // Indexing the map gives an empty string for a key that is absent, so a missing key fails as a
    // mismatch. The map cannot be const for that reason.
    for (const auto& [key, value] : expected) EXPECT_EQ(keys[key], value) << key;
    EXPECT_FALSE(keys["Name"].empty());
    EXPECT_FALSE(keys["Comment"].empty());
    // The entry names the program and the icon without their directories, so both are held against
    // the names of the files really installed: the stem of ifpulse.svg must be the Icon value.
    EXPECT_EQ(fs::path(program_path).filename().string(), keys["Exec"]);
    EXPECT_EQ(fs::path(svg_icon_path).stem().string(), keys["Icon"]);
}

TEST_F(Installed, DesktopEntryPassesValidation) {
    if (!have_tool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate missing";
    CommandResult check =
        run_shell("desktop-file-validate " + quoted(installed(entry_path)), scratch_);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, ""); // hints and warnings too
}

TEST_F(Installed, ManualFormatsWithoutWarnings) {
    if (!have_tool("man")) GTEST_SKIP() << "man missing";
    for (const char* width : {"80", "60"}) {
        // The C locale keeps the output to ASCII and the pipe makes man leave out terminal
        // formatting, so the byte length of a line is its width in columns in the check below. The
        // second, narrower width brings out lines that cannot be wrapped.
        CommandResult shown = run_shell(std::string("LC_ALL=C MANWIDTH=") + width +
                                            " man --warnings -l " + quoted(installed(manual_path)),
                                        scratch_);
        EXPECT_EQ(shown.status, 0) << width;
        EXPECT_EQ(shown.err, "") << width;
        for (const char* heading : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS"})
            EXPECT_NE(shown.out.find(heading), std::string::npos) << heading;
        for (const std::string& line : lines_of(shown.out))
            EXPECT_LE(line.size(), std::stoul(width)) << line;
    }
}

TEST_F(Installed, ManualHasTheSectionsOfAManualPage) {
    ManPage page = parse_man_page(slurp(installed(manual_path)));
    const std::vector<std::string> required = {"NAME",        "SYNOPSIS",    "DESCRIPTION",
                                               "OPTIONS",     "ENVIRONMENT", "FILES",
                                               "EXIT STATUS", "SEE ALSO"};
    // Advances only on the section that is awaited next, so additional sections in between are
    // allowed. If OPTIONS came before DESCRIPTION, the count would stop at 3, with OPTIONS still
    // awaited and named in the message.
    size_t next = 0;
    for (const std::string& name : page.order)
        if (next < required.size() && name == required[next]) ++next;
    // The message is evaluated only on failure, when next is still below the size, so the index
    // stays in range.
    EXPECT_EQ(next, required.size()) << "missing or out of order: " << required[next];
    EXPECT_EQ(plain_text_of(page.sections["NAME"]).rfind("ifpulse - ", 0), 0u);
    std::string see_also = plain_text_of(page.sections["SEE ALSO"]);
    for (const char* reference : {"ip(8)", "ethtool(8)", "proc(5)", "statistics.rst"})
        EXPECT_NE(see_also.find(reference), std::string::npos) << reference;
}

// The date a reproducible build gives the manual: SOURCE_DATE_EPOCH, else the last commit's.
std::string release_date(const fs::path& scratch) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    std::string command = epoch ? std::string("date -u -d @") + epoch + " +%F"
                                : "git -C " + quoted(IFPULSE_SOURCE_DIR) + " log -1 --format=%cs";
    std::string date = run_shell(command, scratch).out;
    // Cuts the newline off. When the command printed nothing, find returns npos and the result is
    // an empty string, which the caller takes as no date to compare.
    return date.substr(0, date.find('\n'));
}

TEST_F(Installed, ManualIsDatedByTheReleaseNotByTheBuild) {
    std::string first = lines_of(slurp(installed(manual_path)))[0];
    ASSERT_EQ(first.rfind(".TH ", 0), 0u) << first;
    // Without the leading ".TH " the arguments are the name, the section, the date and the source,
    // so index 2 is the date and index 3 the version text.
    std::vector<std::string> title = roff_arguments(first.substr(4));
    ASSERT_GE(title.size(), 4u);
    EXPECT_EQ(title[0], "IFPULSE");
    EXPECT_EQ(title[3], "ifpulse 1.0.0");
    if (have_tool("git") && fs::exists(fs::path(IFPULSE_SOURCE_DIR) / ".git")) {
        std::string date = release_date(scratch_); // empty when git cannot read the checkout
        if (!date.empty()) {
            EXPECT_EQ(title[2], date);
        }
    }

    // The dating script itself, given a time: the manual and the changelog show that time.
    struct Case {
        const char* epoch;
        const char* manual_date;
        const char* changelog_date;
    };
    // The second time is 19675 days and 80000 seconds, that is 22:13:20 UTC. Local time instead of
    // UTC would show: a zone west of it turns the first date into 1969, one two hours or more east
    // turns the second into 15 November.
    for (const Case& c : {Case{"0", "1970-01-01", "Thu, 01 Jan 1970 00:00:00 +0000"},
                          Case{"1700000000", "2023-11-14", "Tue, 14 Nov 2023 22:13:20 +0000"}}) {
        // A directory for each time, so the second run cannot pass on files left by the first.
        fs::path out = scratch_ / (std::string("dated-") + c.epoch);
        CommandResult made =
            run_shell(std::string("SOURCE_DATE_EPOCH=") + c.epoch +
                          " cmake -DSOURCE_DIR=" + quoted(IFPULSE_SOURCE_DIR) +
                          " -DOUTPUT_DIR=" + quoted(out) + " -DIFPULSE_VERSION=1.0.0 -P " +
                          quoted(fs::path(IFPULSE_SOURCE_DIR) / "data/dated_files.cmake"),
                      scratch_);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(lines_of(slurp(out / "ifpulse.1"))[0],
                  std::string(".TH IFPULSE 1 \"") + c.manual_date +
                      "\" \"ifpulse 1.0.0\" \"User Commands\"");
        // The trailer is the changelog's last line, with two blanks between the address and the
        // date.
        EXPECT_EQ(lines_of(slurp(out / "changelog")).back(),
                  std::string(" -- ifpulse developers <ifpulse@users.noreply.invalid>  ") +
                      c.changelog_date);
    }
}

TEST_F(Installed, ManualOptionsAreTheUsageTextsOptions) {
    CommandResult help = run_shell(quoted(IFPULSE_BINARY) + " --help", scratch_);
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> usage = usage_option_fields(help.out);
    // Two empty lists would compare equal below, so a usage text whose layout is no longer
    // recognised has to fail here first.
    ASSERT_GE(usage.size(), 12u) << help.out;
    ManPage page = parse_man_page(slurp(installed(manual_path)));
    // Comparing the vectors also checks the order and the exact argument names, not just which
    // options exist.
    EXPECT_EQ(tags_of(page.sections["OPTIONS"]), usage);
}

TEST_F(Installed, ManualNamesTheEnvironmentFilesAndExitStatuses) {
    ManPage page = parse_man_page(slurp(installed(manual_path)));
    EXPECT_EQ(tags_of(page.sections["ENVIRONMENT"]),
              (std::vector<std::string>{"SLATEUI_THEME", "SLATEUI_RENDER_MODE", "SLATEUI_ROUNDED",
                                        "SLATEUI_NO_CACHE", "SLATEUI_SCALE", "DISPLAY",
                                        "DBUS_SESSION_BUS_ADDRESS"}));
    EXPECT_EQ(tags_of(page.sections["EXIT STATUS"]), (std::vector<std::string>{"0", "1", "2"}));

    // The log header as the program itself announces it.
    CommandResult help = run_shell(quoted(IFPULSE_BINARY) + " --help", scratch_);
    size_t start = help.out.find("timestamp,app,event");
    ASSERT_NE(start, std::string::npos) << help.out;
    // Takes everything up to the next closing parenthesis, so the usage text must keep the header
    // in parentheses.
    std::string header = help.out.substr(start, help.out.find(')', start) - start);
    std::vector<std::string> files = tags_of(page.sections["FILES"]);
    EXPECT_NE(std::find(files.begin(), files.end(), "/proc/net/dev"), files.end());
    std::string text = plain_text_of(page.sections["FILES"]);
    // The newline requires the manual to have the whole header on one source line with nothing
    // after it, so an extra column at its end would be noticed.
    EXPECT_NE(text.find(header + "\n"), std::string::npos) << header;
    EXPECT_NE(text.find("PNG"), std::string::npos);
}

TEST_F(Installed, MetadataPassesAppstreamValidationAndLaunchesTheEntry) {
    std::string xml = slurp(installed(metainfo_path));
    std::string id = xml_element_text(xml, "id");
    EXPECT_EQ(fs::path(metainfo_path).filename().string(), id + ".metainfo.xml");
    // The launchable element holds the name of a desktop file. If it were missing, the path would
    // name the directory itself, which is no regular file, and the check would fail.
    EXPECT_TRUE(
        fs::is_regular_file(installed("share/applications") / xml_element_text(xml, "launchable")));
    const std::pair<const char*, const char*> expected[] = {
        {"metadata_license", "CC0-1.0"},
        {"project_license", "MIT"},
        {"binary", "ifpulse"},
    };
    for (const auto& [tag, text] : expected) EXPECT_EQ(xml_element_text(xml, tag), text) << tag;
    EXPECT_NE(xml.find("<content_rating type=\"oars-1.1\""), std::string::npos);

    // Comes after the checks that need no tool, so those still count where the validator is not
    // installed.
    if (!have_tool("appstreamcli")) GTEST_SKIP() << "appstreamcli missing";
    CommandResult check =
        run_shell("appstreamcli validate --no-net " + quoted(installed(metainfo_path)), scratch_);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(errors_and_warnings(check.out + check.err), std::vector<std::string>{}) << check.out;
}

TEST_F(Installed, IconFilesShowTheIconsPixels) {
    EXPECT_EQ(slurp(installed(svg_icon_path)), icon_svg());
    for (int size : icon_file_sizes) {
        SCOPED_TRACE(size);
        DecodedPng png = decode_png_rgba(read_bytes(installed(png_icon_path(size))));
        ASSERT_TRUE(png.ok) << png.error;
        // Both sizes are fatal checks because the loop below indexes the decoded pixels by the
        // icon's own pixel count.
        ASSERT_EQ(png.width, size);
        ASSERT_EQ(png.height, size);
        IconImage icon = render_icon(size);
        size_t differing = 0;
        for (size_t i = 0; i < icon.argb.size(); ++i) {
            const uint8_t* p = &png.rgba[4 * i];
            // The decoded bytes come as red, green, blue, alpha and are packed with alpha on top:
            // ff 00 00 ff, opaque red, becomes 0xffff0000. Each mismatch adds one to the count,
            // which gives a single failure instead of one for every pixel.
            uint32_t argb =
                uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            differing += argb != icon.argb[i];
        }
        EXPECT_EQ(differing, 0u);
    }
}

// scripts/package run once into its own build directory below the test build, then its .deb
// unpacked into a throwaway root.
class Package : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/ifpulse-package-XXXXXX";
        root_ = mkdtemp(tmpl);
        scratch_ = root_ / "scratch";
        fs::create_directories(scratch_);
        // Leaves the results at their defaults; SetUp makes the same test and skips before it
        // looks at them.
        if (!have_tool("dpkg-shlibdeps") || !have_tool("dpkg-deb")) return;
        fs::path build = fs::path(IFPULSE_BINARY).parent_path() / "package";
        made_ = run_shell(quoted(fs::path(IFPULSE_SOURCE_DIR) / "scripts/package") + " " +
                              quoted(build),
                          scratch_);
        std::vector<std::string> lines = lines_of(made_.out);
        // Only a script that printed something has a last line to take. The unpacking is tried
        // even after a failed script, as its result is looked at only once the script's own status
        // has passed.
        deb_ = lines.empty() ? "" : lines.back();
        unpacked_ =
            run_shell("dpkg-deb -x " + quoted(deb_) + " " + quoted(root_ / "root"), scratch_);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void SetUp() override {
        if (!have_tool("dpkg-shlibdeps") || !have_tool("dpkg-deb"))
            GTEST_SKIP() << "dpkg-dev missing";
        // The script is checked before the unpacking, so that a failed build shows its own output
        // and not the error that follows from it.
        ASSERT_EQ(made_.status, 0) << made_.out << made_.err;
        ASSERT_EQ(unpacked_.status, 0) << unpacked_.err;
    }

    // dpkg-deb -x only extracts the files, so nothing is registered with the system and no
    // maintainer script runs.
    static fs::path unpacked(const std::string& relative) { return root_ / "root/usr" / relative; }
    // Gives the first line of a control field, so it does not suit Description, which has several.
    // An absent field gives an empty string.
    static std::string field(const std::string& name) {
        std::string value = run_shell("dpkg-deb -f " + quoted(deb_) + " " + name, scratch_).out;
        return value.substr(0, value.find('\n'));
    }

    static inline fs::path root_, scratch_;
    static inline CommandResult made_, unpacked_;
    static inline fs::path deb_; // the last line scripts/package printed
};

TEST_F(Package, IsNamedAndDescribedAsADebianPackage) {
    std::string arch = run_shell("dpkg --print-architecture", scratch_).out;
    arch = arch.substr(0, arch.find('\n'));
    EXPECT_TRUE(fs::is_regular_file(deb_)) << deb_;
    EXPECT_EQ(deb_.filename().string(), "ifpulse_1.0.0_" + arch + ".deb");
    const std::pair<const char*, std::string> expected[] = {
        {"Package", "ifpulse"},
        {"Version", "1.0.0"},
        {"Architecture", arch},
        {"Section", "net"},
        {"Maintainer", "ifpulse developers <ifpulse@users.noreply.invalid>"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(field(name), value) << name;
    std::string depends = field("Depends");
    // The blank after each name stands before the version condition, as in "libc6 (>= ...)", and
    // keeps a longer package name from matching.
    for (const char* library :
         {"libc6 ", "libstdc++6 ", "libx11-6 ", "libx11-xcb1 ", "libdbus-1-3 ", "zlib1g ",
          "libcurl4 "})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    // A sanitizer runtime here would mean that the packaged program was built with
    // instrumentation.
    for (const char* sanitizer : {"libasan", "libubsan"})
        EXPECT_EQ(depends.find(sanitizer), std::string::npos) << depends;
    // The text face above scale 1 is the X server's font, which may be another machine's.
    EXPECT_EQ(field("Recommends"), "xfonts-scalable");
    std::string description =
        run_shell("dpkg-deb -f " + quoted(deb_) + " Description", scratch_).out;
    // The first line is the summary and the rest the long description, so three lines mean at
    // least two of real text.
    EXPECT_GE(lines_of(description).size(), 3u) << "a summary and a real description";
}

TEST_F(Package, LintianReportsNoErrorOrWarning) {
    if (!have_tool("lintian")) GTEST_SKIP() << "lintian missing";
    CommandResult check = run_shell("lintian " + quoted(deb_), scratch_);
    EXPECT_EQ(errors_and_warnings(check.out + check.err), std::vector<std::string>{}) << check.out;
}

TEST_F(Package, InstalledProgramRunsFromTheThrowawayRoot) {
    fs::path program = unpacked("bin/ifpulse");
    CommandResult version = run_shell(quoted(program) + " --version", scratch_);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ifpulse 1.0.0\n");
    CommandResult help = run_shell(quoted(program) + " --help", scratch_);
    EXPECT_EQ(help.status, 0);
    // The packaged program comes from a separate build, so its usage text is compared with that of
    // the program under test.
    EXPECT_EQ(help.out, run_shell(quoted(IFPULSE_BINARY) + " --help", scratch_).out);
    if (have_tool("file")) {
        // The comma matters: an unstripped program is reported as ", not stripped", which does not
        // contain ", stripped".
        EXPECT_NE(run_shell("file -b " + quoted(program), scratch_).out.find(", stripped"),
                  std::string::npos);
    }
}

TEST_F(Package, DocumentsAreCompressedAndTheCopyrightMachineReadable) {
    const char* compressed[] = {"share/man/man1/ifpulse.1.gz", "share/doc/ifpulse/changelog.gz"};
    for (const char* relative : compressed) {
        std::vector<uint8_t> bytes = read_bytes(unpacked(relative));
        // Ten bytes are the fixed part of a gzip header; the fatal check keeps the indexes below
        // in range.
        ASSERT_GE(bytes.size(), 10u) << relative;
        EXPECT_EQ(bytes[0], 0x1f) << relative;
        EXPECT_EQ(bytes[1], 0x8b) << relative;
        // The OR is zero only when all four bytes of the modification time are zero, so the time
        // of packaging does not change the file.
        EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << relative << ": no timestamp";
    }
    std::vector<std::string> copyright = lines_of(slurp(unpacked("share/doc/ifpulse/copyright")));
    ASSERT_FALSE(copyright.empty());
    EXPECT_EQ(copyright[0],
              "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    if (!have_tool("man")) GTEST_SKIP() << "man missing";
    CommandResult shown = run_shell(
        "LC_ALL=C MANWIDTH=80 man --warnings -l " + quoted(unpacked(compressed[0])), scratch_);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("SEE ALSO"), std::string::npos);
}

} // namespace
