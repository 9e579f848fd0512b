#include "frame/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>

namespace {

constexpr int temporary_name_tries = 100;  // random names that happen to be taken
constexpr int temporary_name_letters = 12; // 62^12: about 71 bits
constexpr int symlink_hops_max = 40;       // as the kernel's own limit

// A temporary file beside the target, removed again unless it was renamed into place.
struct TemporaryFile {
    std::string path;
    int fd = -1;
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd >= 0) close(fd);
        if (!path.empty()) unlink(path.c_str());
    }
};

// A random name part: letters and digits from the kernel's random source (the clock and a
// counter where that fails; O_EXCL keeps even a guessed name safe).
std::string random_letters() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[temporary_name_letters];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(getpid()) << 32) ^ ++counter;
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string letters;
    for (unsigned char b : bytes) letters += alphabet[b % (sizeof alphabet - 1)];
    return letters;
}

// Creates a new file beside `target` under a random name, with the permission bits of the file
// it will replace (`mode` < 0: a new file's usual ones). False with errno set.
bool create_beside(const std::string& target, int mode, TemporaryFile& temporary) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        std::string name = dir + "." + base + "." + random_letters() + ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        temporary.path = name;
        temporary.fd = fd;
        if (mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) return false;
        return true;
    }
    return false;
}

// The parts of a path between its slashes, empty ones and "." left out.
void push_parts_front(std::deque<std::string>& parts, const std::string& path) {
    std::deque<std::string> front;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") front.push_back(part);
        start = end + 1;
    }
    parts.insert(parts.begin(), front.begin(), front.end());
}

// The kernel's fs.protected_symlinks rule for a link found in `dir`.
bool may_follow(const struct stat& dir, const struct stat& link) {
    const bool sticky_world_writable = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !sticky_world_writable || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

// Checks the target and fills a temporary file beside it; false with errno set, or with
// `reason` filled for a target that must not be replaced.
bool fill_temporary(const std::string& target, const std::function<bool(std::FILE*)>& fill,
                    TemporaryFile& temporary, std::string& reason) {
    make_parent_dirs(target);
    struct stat old;
    int mode = -1;
    if (stat(target.c_str(), &old) == 0) {
        // Renaming over a FIFO, a device or a directory would change what the path is.
        if (!S_ISREG(old.st_mode)) {
            reason = S_ISDIR(old.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
            return false;
        }
        mode = static_cast<int>(old.st_mode & 07777);
    } else if (errno != ENOENT) {
        return false;
    }
    if (!create_beside(target, mode, temporary)) return false;
    std::FILE* file = fdopen(temporary.fd, "wb");
    if (!file) return false;
    temporary.fd = -1; // the stream owns it now
    errno = 0;
    bool ok = fill(file) && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    int failure = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) errno = failure ? failure : EIO;
    return ok;
}

} // namespace

std::vector<std::string> parent_dirs(const std::string& path) {
    std::vector<std::string> dirs;
    size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return dirs;
    std::string prefix;
    for (size_t i = 0; i <= last; ++i) {
        // Position `last` ends the directory part.
        if (i == last || path[i] == '/') {
            if (!prefix.empty() && prefix != ".") dirs.push_back(prefix);
            prefix += '/';
        } else {
            prefix += path[i];
        }
    }
    return dirs;
}

void make_parent_dirs(const std::string& path) {
    for (const std::string& dir : parent_dirs(path)) mkdir(dir.c_str(), 0777);
}

bool links_are_trusted(const std::string& path, std::string& reason) {
    std::deque<std::string> rest;
    push_parts_front(rest, path);
    // Reached so far, through real directories only, so ".." after it means what it says.
    std::string reached = !path.empty() && path[0] == '/' ? "/" : ".";
    for (int hops = 0; !rest.empty();) {
        std::string next = (reached == "/" ? "" : reached) + "/" + rest.front();
        rest.pop_front();
        struct stat link;
        if (lstat(next.c_str(), &link) != 0) return true;
        if (!S_ISLNK(link.st_mode)) {
            reached = next;
            continue;
        }
        struct stat dir;
        if (++hops > symlink_hops_max || stat(reached.c_str(), &dir) != 0) return true;
        if (!may_follow(dir, link)) {
            reason = untrusted_link_reason;
            return false;
        }
        char target[PATH_MAX];
        ssize_t size = readlink(next.c_str(), target, sizeof target);
        if (size <= 0 || static_cast<size_t>(size) >= sizeof target) return true;
        if (target[0] == '/') {
            reached.clear(); // an absolute link starts again from the root
            reached.push_back('/');
        }
        push_parts_front(rest, std::string(target, static_cast<size_t>(size)));
    }
    return true;
}

std::string final_target(const std::string& path) {
    std::string target = path;
    for (int hop = 0; hop < symlink_hops_max; ++hop) {
        char link[PATH_MAX];
        ssize_t size = readlink(target.c_str(), link, sizeof link);
        if (size <= 0 || static_cast<size_t>(size) >= sizeof link) return target;
        std::string next(link, static_cast<size_t>(size));
        size_t slash = target.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
    return target;
}

bool replace_file(const std::string& path, const std::function<bool(std::FILE*)>& fill,
                  std::string& reason) {
    TemporaryFile temporary;
    try {
        if (!links_are_trusted(path, reason)) return false;
        std::string target = final_target(path);
        errno = 0;
        if (fill_temporary(target, fill, temporary, reason) &&
            std::rename(temporary.path.c_str(), target.c_str()) == 0) {
            temporary.path.clear(); // in place now
            return true;
        }
        if (reason.empty()) reason = std::strerror(errno ? errno : EIO);
    } catch (const std::bad_alloc&) {
        reason = std::strerror(ENOMEM);
    }
    return false;
}
