#include "app/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

void open_closed_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = open("/dev/null", O_RDWR); // the lowest free number: fd itself
        if (null > fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// A pipe or a terminal gets a description of its own, so the flag reaches no other writer of it;
// a terminal is reopened without becoming the controlling one.
void make_nonblocking(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || isatty(fd))) return;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int own = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return; // no reader left, or no /proc: writes stay blocking
    dup2(own, fd);
    close(own);
}

} // namespace

void guard_standard_streams() {
    open_closed_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN); // past ulimit -f a write fails with EFBIG, reported as such
    make_nonblocking(STDOUT_FILENO);
    make_nonblocking(STDERR_FILENO);
}
