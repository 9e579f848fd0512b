#pragma once
// Which interfaces are watched: shell globs (as fnmatch reads them) to include and to exclude,
// matched against the bare name and, for a labelled namespace, against "LABEL/NAME". An
// interface filtered out is in none of the program's figures. No display needed.
#include <string>
#include <string_view>
#include <vector>

struct InterfaceFilter {
    std::vector<std::string> include; // empty: every interface
    std::vector<std::string> exclude;
};

// Whether the filter leaves any interface out at all.
bool filters_anything(const InterfaceFilter& filter);

// Watched: it matches some include (or there is none) and no exclude. `label` is "" for the
// program's own namespace.
bool is_watched(const InterfaceFilter& filter, std::string_view label, std::string_view name);
