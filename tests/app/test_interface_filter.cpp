/*
 * Two table-driven tests cover which interfaces get watched. The first hands include and exclude
 * globs with a namespace label and a name to is_watched; the second hands argument lists to
 * parse_watch_options and compares the WatchOptions it fills, or the error text it gives. The
 * filter inside those options has the same include and exclude lists that the first test matches
 * against. All input is literal.
 */
#include "app/interface_filter.h"
#include "app/watch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(InterfaceFilter, GlobsIncludeAndExcludeByNameOrLabelledName) {
    struct Case {
        const char* what;
        InterfaceFilter filter;
        const char* label;
        const char* name;
        bool watched;
    };
    const Case cases[] = {
        {"no filter", {}, "", "veth12", true},
        {"star", {{}, {"veth*"}}, "", "veth12", false},
        {"star leaves others", {{}, {"veth*"}}, "", "eth0", true},
        {"question mark, one character", {{"eth?"}, {}}, "", "eth1", true},
        {"question mark, not two", {{"eth?"}, {}}, "", "eth10", false},
        {"class", {{"wl[a-c]n0"}, {}}, "", "wlbn0", true},
        {"class, outside it", {{"wl[a-c]n0"}, {}}, "", "wlxn0", false},
        {"negated class", {{"eth[!0]"}, {}}, "", "eth0", false},
        {"some include of several", {{"lo", "eth*"}, {}}, "", "eth3", true},
        {"exclude wins over include", {{"eth*"}, {"eth1"}}, "", "eth1", false},
        {"include and exclude, kept", {{"eth*"}, {"eth1"}}, "", "eth2", true},
        {"label and name", {{"web-1/*"}, {}}, "web-1", "eth0", true},
        {"another label", {{"web-1/*"}, {}}, "db", "eth0", false},
        {"bare name in a labelled namespace", {{}, {"veth*"}}, "web-1", "veth9", false},
        {"labelled glob never matches the own namespace", {{"*/eth0"}, {}}, "", "eth0", false},
        {"star crosses the slash", {{"*eth0"}, {}}, "nginx:4242", "eth0", true},
        {"exclude a whole namespace", {{}, {"db/*"}}, "db", "lo", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_watched(c.filter, c.label, c.name), c.watched) << c.what;
}

TEST(WatchOptions, ReadFromTheApplicationArguments) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        NamespaceScope scope;
        std::vector<std::string> include, exclude;
        // A pid of 0 and an empty netns stand for an option that was not given.
        int pid;
        const char* netns;
        const char* error;
    };
    using S = NamespaceScope;
    // Values may follow "=" or come as the next argument. In the "stray" row reading ends at the
    // first word that is no option, so the malformed --pid=x behind it raises no error.
    const Case cases[] = {
        {{}, true, S::own, {}, {}, 0, "", ""},
        {{"--include=eth*", "--include", "lo", "--exclude=veth*"},
         true,
         S::own,
         {"eth*", "lo"},
         {"veth*"},
         0,
         "",
         ""},
        {{"--pid=4242"}, true, S::process, {}, {}, 4242, "", ""},
        {{"--pid", "17"}, true, S::process, {}, {}, 17, "", ""},
        {{"--netns=web"}, true, S::named, {}, {}, 0, "web", ""},
        {{"--all-namespaces", "--exclude=lo"}, true, S::every, {}, {"lo"}, 0, "", ""},
        {{"stray", "--logic", "--pid=x"}, true, S::own, {}, {}, 0, "", ""},
        {{"--include="}, false, S::own, {}, {}, 0, "", "--include needs a glob"},
        {{"--exclude"}, false, S::own, {}, {}, 0, "", "--exclude needs a glob"},
        {{"--pid=0"}, false, S::own, {}, {}, 0, "", "invalid --pid '0' (want a process id)"},
        {{"--pid=12x"}, false, S::own, {}, {}, 0, "", "invalid --pid '12x' (want a process id)"},
        {{"--netns=../x"},
         false,
         S::own,
         {},
         {},
         0,
         "",
         "invalid --netns '../x' (want a name under /run/netns)"},
        {{"--pid=1", "--all-namespaces"},
         false,
         S::own,
         {},
         {},
         0,
         "",
         "--pid, --netns and --all-namespaces exclude each other"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        WatchOptions options;
        std::string error;
        ASSERT_EQ(parse_watch_options(c.args, options, error), c.ok) << what << error;
        if (!c.ok) {
            EXPECT_EQ(error, c.error) << what;
            // A rejected row pins only its error text, not what the options hold afterwards.
            continue;
        }
        EXPECT_EQ(options.scope, c.scope) << what;
        EXPECT_EQ(options.filter.include, c.include) << what;
        EXPECT_EQ(options.filter.exclude, c.exclude) << what;
        EXPECT_EQ(options.pid, c.pid) << what;
        EXPECT_EQ(options.netns_name, c.netns) << what;
        // Of the accepted rows, only the empty one and the one starting with "stray" leave the
        // options at their defaults.
        EXPECT_EQ(watches_as_default(options), c.args.empty() || c.args[0] == "stray") << what;
    }
}
