// x_link [--one-way-ms MS] [--mbit RATE] SERVER_DISPLAY: a remote-link stand-in in front of a
// local X server. Prints the display to give its clients, runs until SIGINT or SIGTERM, then
// prints what crossed it.
#include "x_link.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopped = 0;
void on_signal(int) {
    stopped = 1;
}

} // namespace

int main(int argc, char** argv) {
    LinkParams params;
    const char* server = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one-way-ms") == 0 && i + 1 < argc)
            params.one_way_ms = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--mbit") == 0 && i + 1 < argc)
            params.mbit_per_s = std::atof(argv[++i]);
        else
            server = argv[i];
    }
    if (!server) server = std::getenv("DISPLAY");
    if (!server) {
        std::fprintf(stderr, "usage: x_link [--one-way-ms MS] [--mbit RATE] SERVER_DISPLAY\n");
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    XLink link(server, params);
    if (link.display_name().empty()) {
        std::fprintf(stderr, "x_link: no free display to listen on\n");
        return 1;
    }
    std::printf("%s\n", link.display_name().c_str());
    std::fflush(stdout);
    while (!stopped) pause();
    const LinkCounts& c = link.counts();
    std::printf("connections %llu, client to server %llu bytes in %llu requests, server to client "
                "%llu bytes: %llu replies, %llu events, %llu errors\n",
                (unsigned long long)c.connections, (unsigned long long)c.client_bytes,
                (unsigned long long)c.requests, (unsigned long long)c.server_bytes,
                (unsigned long long)c.replies, (unsigned long long)c.events,
                (unsigned long long)c.errors);
    return 0;
}
