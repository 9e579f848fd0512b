#pragma once
// The program's own options: which interfaces of which network namespaces are watched. Declared
// to the frame's option parser, which passes them through as application arguments; read here.
// No display needed.
#include "app/interface_filter.h"

#include <string>
#include <vector>

enum class NamespaceScope {
    own,     // the namespace the program runs in
    process, // --pid: the namespace of one process
    named,   // --netns: a namespace under /run/netns
    every,   // --all-namespaces
};

struct WatchOptions {
    InterfaceFilter filter;
    NamespaceScope scope = NamespaceScope::own;
    int pid = 0;            // with NamespaceScope::process
    std::string netns_name; // with NamespaceScope::named
};

// The names the frame's parser accepts for the application (bare, and with "=" for option=value).
const std::vector<std::string>& watch_option_names();
// The usage's lines of these options (after the "app options:" line), the last without its
// newline.
extern const char* const watch_options_text;

// Reads the application arguments the frame passed through (everything after --logic and every
// bare word that is no option's value is left alone, as before). False with `error` set when an
// option is wrong.
bool parse_watch_options(const std::vector<std::string>& app_args, WatchOptions& options,
                         std::string& error);

// Whether the options change anything: without them the program reads its own counter file as
// it always did.
bool watches_as_default(const WatchOptions& options);
