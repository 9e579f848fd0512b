#pragma once
// The suite's common command-line options, their usage text and their error reports.
#include "toolkit/render/render_mode.h"
#include "toolkit/render/style_rules.h"

#include <string>
#include <vector>

struct Theme;

// The smallest window --geometry allows, in pixels.
constexpr int geometry_min_width = 200;
constexpr int geometry_min_height = 150;

struct CommonOptions {
    const Theme* theme = nullptr;
    int width = 0; // 0: the application's default size
    int height = 0;
    bool fullscreen = false;
    std::string screenshot_path; // empty: no screenshot
    int verbosity = 0;           // -1 quiet, 0, 1 verbose
    std::string log_path;        // empty: no log
    double interval = 5.0;       // seconds between log samples
    std::string render_mode_text;
    bool prerender = false;
    std::vector<std::string> app_args;
    // The look they come to, for the application's renderer and widgets: the theme's modern
    // style (SLATEUI_ROUNDED may turn it off), and how an Expose is served (SLATEUI_RENDER_MODE,
    // overridden by --render-mode and --prerender).
    ModernStyle modern;
    RenderMode render_mode = render_retained;
};

// 0: run the application; 1: finished, exit 0; 2: error reported, exit 2.
enum ParseResult { parse_continue = 0, parse_finished = 1, parse_error = 2 };

// The process-wide record (process lifetime, docs/ARCHITECTURE.md).
CommonOptions& common_options();

int parse_common_options(int argc, char** argv, const std::string& app_name,
                         const std::string& version, const char* app_options_text,
                         const std::vector<std::string>& app_option_names,
                         const std::vector<std::string>& log_columns, CommonOptions& options);

// The value of the option at argv[index]: the text after its first '=' (possibly empty), or else
// the next argument whatever it looks like, consuming it. False when there is neither.
bool take_option_value(int argc, char** argv, int& index, std::string& value);

std::string build_usage(const std::string& app_name, const char* app_options_text,
                        const std::vector<std::string>& log_columns);
int report_option_error(const std::string& message, const std::string& app_name,
                        const char* app_options_text, const std::vector<std::string>& log_columns);
