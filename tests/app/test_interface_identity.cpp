// The live reading's interface indexes against the real kernel, in a network namespace of the
// test's own (as root), and against a file that is not the kernel's.
#include "app/counters.h"
#include "app/interface_identity.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Runs `check` in a child in a fresh network namespace; its text is what went wrong ("" when
// nothing did). "skip" where no namespace can be made.
std::string in_new_namespace(const std::function<std::string()>& check) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result = unshare(CLONE_NEWNET) == 0 ? check() : "skip";
        ssize_t written = write(fds[1], result.data(), result.size());
        (void)written;
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A live reading's table and the indexes it is given.
struct Reading {
    CounterTable table;
    InterfaceIdentity identity;
};

int read_into(Reading& reading, const char* path = default_counter_path) {
    return read_counters(reading.table, path, &reading.identity);
}

// What differs between the reading's indexes and the kernel's, by name.
std::string compare_with_kernel(const Reading& reader, int count) {
    std::ostringstream wrong;
    for (int i = 0; i < count; ++i) {
        const InterfaceCounters& entry = reader.table[static_cast<std::size_t>(i)];
        int64_t kernel = if_nametoindex(entry.name);
        if (entry.link_index != kernel)
            wrong << entry.name << ": " << entry.link_index << " for " << kernel << "; ";
    }
    return wrong.str();
}

class InterfaceIndexes : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    }
    static void expect_ok(const std::string& result) {
        if (result == "skip") GTEST_SKIP() << "no network namespace here";
        EXPECT_EQ(result, "");
    }
};

} // namespace

TEST_F(InterfaceIndexes, EveryLineOfTheKernelsFileHasItsInterfacesIndexAlsoAfterASwap) {
    expect_ok(in_new_namespace([] {
        if (!sh("ip link add ida type veth peer name idb") || !sh("ip link set ida up"))
            return std::string("skip");
        Reading reader;
        int count = read_into(reader);
        if (count != 3) return "count " + std::to_string(count);
        std::string wrong = compare_with_kernel(reader, count);
        if (!wrong.empty()) return "first reading: " + wrong;
        int32_t ida = static_cast<int32_t>(if_nametoindex("ida"));
        if (!sh("ip link set ida name idt") || !sh("ip link set idb name ida") ||
            !sh("ip link set idt name idb"))
            return std::string("no swap");
        count = read_into(reader);
        wrong = compare_with_kernel(reader, count);
        if (!wrong.empty()) return "after the swap: " + wrong;
        if (if_nametoindex("idb") != static_cast<unsigned>(ida)) return std::string("not swapped");
        // A link that goes down and up again moves no name: the indexes stand.
        if (!sh("ip link set ida down") || !sh("ip link set ida up")) return std::string("flap");
        count = read_into(reader);
        wrong = compare_with_kernel(reader, count);
        if (!wrong.empty()) return "after a flap: " + wrong;
        // An interface deleted and made again under its name is another interface.
        if (!sh("ip link del ida") || !sh("ip link add ida type veth peer name idc"))
            return std::string("no re-creation");
        count = read_into(reader);
        wrong = compare_with_kernel(reader, count);
        if (!wrong.empty()) return "after a re-creation: " + wrong;
        return std::string();
    }));
}

// A file that is not the kernel's (a fixture mounted in its place, say) has no indexes, also
// right after readings of the kernel's: its lines pair by name.
TEST_F(InterfaceIndexes, AFileThatIsNotTheKernelsHasNone) {
    TempDir dir("ifpulse-identity");
    std::string path = dir.file("dev");
    // Only names the namespace has: nothing but the file itself says it is not the kernel's.
    std::ofstream(path) << "Inter-|\n face |\n"
                        << "    lo: 1 1 1 1 0 0 0 0 1 1 1 1 0 0 0 0\n";
    expect_ok(in_new_namespace([&] {
        Reading reader;
        if (read_into(reader) < 1) return std::string("no kernel reading");
        if (reader.table[0].link_index != 1) return std::string("lo is not 1");
        int count = read_into(reader, path.c_str());
        if (count != 1) return "count " + std::to_string(count);
        for (int i = 0; i < count; ++i)
            if (reader.table[static_cast<std::size_t>(i)].link_index != 0)
                return std::string("an index on a fixture line");
        // The kernel's again: indexes again.
        count = read_into(reader);
        return compare_with_kernel(reader, count);
    }));
}

// A rename while the file is read: the lines may show the old names or the new, so the links
// named by it pair with nothing in this reading and the next.
TEST_F(InterfaceIndexes, ALinkRenamedWhileTheFileIsReadGetsNoIndex) {
    expect_ok(in_new_namespace([] {
        if (!sh("ip link add ida type veth peer name idb")) return std::string("skip");
        InterfaceIdentity identity;
        if (!identity_before_reading(identity)) return std::string("no list");
        CounterTable table(3);
        std::snprintf(table[0].name, sizeof table[0].name, "lo");
        std::snprintf(table[1].name, sizeof table[1].name, "ida"); // read before the rename
        std::snprintf(table[2].name, sizeof table[2].name, "idb");
        if (!sh("ip link set ida name idt")) return std::string("no rename");
        identity_after_reading(identity, table, 3);
        std::string wrong;
        if (table[0].link_index != 1) wrong += "lo lost its index; ";
        if (table[1].link_index != -1) wrong += "the renamed link kept an index; ";
        if (table[2].link_index != if_nametoindex("idb")) wrong += "idb lost its index; ";
        close_identity(identity);
        return wrong;
    }));
}

// The kernel's file of another network namespace (here the first process's) does not match the
// reader's list: its names pair by themselves instead of by indexes of other interfaces.
TEST_F(InterfaceIndexes, TheKernelsFileOfAnotherNamespaceIsPairedByName) {
    CounterTable outside;
    if (read_counters(outside, "/proc/1/net/dev") < 2)
        GTEST_SKIP() << "the first process's namespace has no interface beside lo";
    expect_ok(in_new_namespace([] {
        Reading reader;
        int count = read_into(reader, "/proc/1/net/dev");
        for (int i = 0; i < count; ++i)
            if (reader.table[static_cast<std::size_t>(i)].link_index != 0)
                return std::string("an index from the wrong namespace: ") +
                       reader.table[static_cast<std::size_t>(i)].name;
        return std::string();
    }));
}

// Out of descriptors, the counters come first: the watch's descriptor is given up for the file,
// and the names pair by themselves until there is room again.
TEST_F(InterfaceIndexes, OutOfDescriptorsTheWatchMakesRoomForTheCounterFile) {
    expect_ok(in_new_namespace([] {
        Reading reader;
        if (read_into(reader) < 1 || reader.identity.watch_fd < 0)
            return std::string("no first reading with a watch");
        // Every descriptor up to the watch's taken, none above it allowed.
        int watch = reader.identity.watch_fd;
        for (int fd = 0; fd < watch; ++fd)
            if (fcntl(fd, F_GETFD) == -1) dup2(watch, fd);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        rlimit starved = limit;
        starved.rlim_cur = static_cast<rlim_t>(watch + 1);
        setrlimit(RLIMIT_NOFILE, &starved);
        int count = read_into(reader);
        int error = errno;
        bool watching = reader.identity.watch_fd >= 0;
        int64_t lo_index = count > 0 ? reader.table[0].link_index : -2;
        setrlimit(RLIMIT_NOFILE, &limit);
        if (count < 1) return "no reading: " + std::to_string(error);
        if (watching) return std::string("the watch was kept");
        if (lo_index != 0) return "lo has index " + std::to_string(lo_index);
        count = read_into(reader);
        if (count < 1 || reader.table[0].link_index != 1) return std::string("no index again");
        return std::string();
    }));
}
