// The installed program, desktop entry and manual page, checked with the tools a distribution
// would use, and the manual's options held against the program's own usage text.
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

struct CommandResult {
    int status = -1; // exit status, -1 when killed
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::string& word) {
    return "'" + word + "'";
}

// Runs a shell command with stdout on a pipe (so man formats for a pipe, not a terminal).
CommandResult run_shell(const std::string& command, const fs::path& scratch) {
    fs::path err_path = scratch / "stderr.txt";
    CommandResult result;
    std::fflush(nullptr);
    FILE* pipe = popen((command + " 2>" + quoted(err_path)).c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = slurp(err_path);
    return result;
}

bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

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
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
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
    size_t blank = line.find(' ');
    std::string request =
        line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    std::vector<std::string> args =
        roff_arguments(blank == std::string::npos ? "" : line.substr(blank + 1));
    static const std::vector<std::string> alternating = {"BI", "IB", "BR", "RB", "IR", "RI"};
    static const std::vector<std::string> spaced = {"B", "I", "SH", "SS"};
    std::string separator;
    if (std::find(spaced.begin(), spaced.end(), request) != spaced.end())
        separator = " ";
    else if (std::find(alternating.begin(), alternating.end(), request) == alternating.end())
        return "";
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) joined += (i > 0 ? separator : "") + args[i];
    return roff_plain(joined);
}

struct ManPage {
    std::map<std::string, std::vector<std::string>> sections; // source lines under each .SH
    std::vector<std::string> order;                           // section names as they come
};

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
    for (size_t i = 0; i + 1 < section.size(); ++i)
        if (section[i] == ".TP") tags.push_back(roff_line_text(section[i + 1]));
    return tags;
}

std::string plain_text_of(const std::vector<std::string>& section) {
    std::string text;
    for (const std::string& line : section) text += roff_line_text(line) + "\n";
    return text;
}

// The option field of each entry of the usage text ("--theme <name>", "--verbose / --quiet").
std::vector<std::string> usage_option_fields(const std::string& usage) {
    const size_t name_column = 2, name_width = 23;
    std::vector<std::string> fields;
    for (const std::string& line : lines_of(usage)) {
        if (line.rfind("  --", 0) != 0) continue;
        std::string field = line.substr(name_column, name_width);
        field.erase(field.find_last_not_of(' ') + 1);
        fields.push_back(field);
    }
    return fields;
}

class Installed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/ifpulse-install-XXXXXX";
        prefix_ = mkdtemp(tmpl);
        scratch_ = prefix_ / "scratch";
        fs::create_directories(scratch_);
        fs::path build_dir = fs::path(IFPULSE_BINARY).parent_path();
        install_ = run_shell("cmake --install " + quoted(build_dir) + " --prefix " +
                                 quoted(prefix_ / "usr"),
                             scratch_);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
    }
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out << install_.err; }

    static fs::path installed(const std::string& relative) { return prefix_ / "usr" / relative; }

    static inline fs::path prefix_;
    static inline fs::path scratch_;
    static inline CommandResult install_;
};

const char* const program_path = "bin/ifpulse";
const char* const entry_path = "share/applications/ifpulse.desktop";
const char* const manual_path = "share/man/man1/ifpulse.1";

TEST_F(Installed, PutsProgramEntryAndManualInTheirPlaces) {
    for (const char* relative : {program_path, entry_path, manual_path})
        EXPECT_TRUE(fs::is_regular_file(installed(relative))) << relative;
    struct stat program {};
    ASSERT_EQ(stat(installed(program_path).c_str(), &program), 0);
    EXPECT_TRUE(program.st_mode & S_IXUSR);
    CommandResult version = run_shell(quoted(installed(program_path)) + " --version", scratch_);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ifpulse 1.0.0\n");
}

TEST_F(Installed, DesktopEntryLaunchesTheInstalledProgram) {
    std::map<std::string, std::string> keys;
    bool in_entry = false;
    for (const std::string& line : lines_of(slurp(installed(entry_path)))) {
        if (!line.empty() && line[0] == '[') in_entry = line == "[Desktop Entry]";
        size_t equals = line.find('=');
        if (in_entry && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const std::pair<const char*, const char*> expected[] = {
        {"Type", "Application"},
        {"Exec", "ifpulse"},
        {"Terminal", "false"},
        {"Categories", "System;Monitor;"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(keys[key], value) << key;
    EXPECT_FALSE(keys["Name"].empty());
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_EQ(fs::path(program_path).filename().string(), keys["Exec"]);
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
    const std::vector<std::string> required = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                               "ENVIRONMENT", "FILES",    "EXIT STATUS"};
    size_t next = 0;
    for (const std::string& name : page.order)
        if (next < required.size() && name == required[next]) ++next;
    EXPECT_EQ(next, required.size()) << "missing or out of order: " << required[next];
    EXPECT_EQ(plain_text_of(page.sections["NAME"]).rfind("ifpulse - ", 0), 0u);
}

TEST_F(Installed, ManualOptionsAreTheUsageTextsOptions) {
    CommandResult help = run_shell(quoted(IFPULSE_BINARY) + " --help", scratch_);
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> usage = usage_option_fields(help.out);
    ASSERT_GE(usage.size(), 12u) << help.out;
    ManPage page = parse_man_page(slurp(installed(manual_path)));
    EXPECT_EQ(tags_of(page.sections["OPTIONS"]), usage);
}

TEST_F(Installed, ManualNamesTheEnvironmentFilesAndExitStatuses) {
    ManPage page = parse_man_page(slurp(installed(manual_path)));
    EXPECT_EQ(tags_of(page.sections["ENVIRONMENT"]),
              (std::vector<std::string>{"SLATEUI_THEME", "SLATEUI_RENDER_MODE", "SLATEUI_ROUNDED",
                                        "SLATEUI_NO_CACHE", "DISPLAY"}));
    EXPECT_EQ(tags_of(page.sections["EXIT STATUS"]), (std::vector<std::string>{"0", "1", "2"}));

    // The log header as the program itself announces it.
    CommandResult help = run_shell(quoted(IFPULSE_BINARY) + " --help", scratch_);
    size_t start = help.out.find("timestamp,app,event");
    ASSERT_NE(start, std::string::npos) << help.out;
    std::string header = help.out.substr(start, help.out.find(')', start) - start);
    std::vector<std::string> files = tags_of(page.sections["FILES"]);
    EXPECT_NE(std::find(files.begin(), files.end(), "/proc/net/dev"), files.end());
    std::string text = plain_text_of(page.sections["FILES"]);
    EXPECT_NE(text.find(header + "\n"), std::string::npos) << header;
    EXPECT_NE(text.find("PNG"), std::string::npos);
}

} // namespace
