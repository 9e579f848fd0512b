/*
 * Decides whether an interface is watched by trying its bare name, and its labelled name if it has
 * a label, against the include globs and then the exclude globs.
 */
#include "app/interface_filter.h"

#include <fnmatch.h>

namespace {

bool matches_any(const std::vector<std::string>& globs, const std::string& name,
                 const std::string& labelled) {
    for (const std::string& glob : globs) {
        if (fnmatch(glob.c_str(), name.c_str(), 0) == 0) return true;
        if (!labelled.empty() && fnmatch(glob.c_str(), labelled.c_str(), 0) == 0) return true;
    }
    return false;
}

} // namespace

bool filters_anything(const InterfaceFilter& filter) {
    return !filter.include.empty() || !filter.exclude.empty();
}

bool is_watched(const InterfaceFilter& filter, std::string_view label, std::string_view name) {
    if (!filters_anything(filter)) return true;
    const std::string bare(name);
    const std::string labelled = label.empty() ? std::string() : std::string(label) + "/" + bare;
    if (!filter.include.empty() && !matches_any(filter.include, bare, labelled)) return false;
    // Exclusion wins: with include "eth*" and exclude "eth1", eth0 is watched and eth1 is not.
    return !matches_any(filter.exclude, bare, labelled);
}
