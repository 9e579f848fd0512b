#include "app/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

// A description of standard output of its own, so the flag reaches no other writer of the pipe.
void make_piped_stdout_nonblocking() {
    struct stat info;
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return; // no reader left, or no /proc: writes stay blocking
    dup2(own, STDOUT_FILENO);
    close(own);
}

} // namespace

void guard_standard_streams() {
    open_closed_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    make_piped_stdout_nonblocking();
}
