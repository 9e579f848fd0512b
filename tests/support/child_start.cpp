/*
 * Builds a child's environment and argument vector as owned strings in the parent, then gives the
 * forked child routines that use only stack buffers, string functions and system calls. Edits to
 * the entries come first and environment_pointers last, since the pointers it returns lead into
 * the entries. In the child, exec_searching comes back only on failure, with errno set for
 * write_failure to report.
 */
#include "support/child_start.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

extern char** environ;

namespace {

// The strict size test keeps entry[name.size()] in range, and the '=' stops PATH from matching
// PATHS=x.
bool names_variable(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

// The value of NAME in envp, or null.
const char* variable_in(char* const envp[], const char* name) {
    size_t length = std::strlen(name);
    for (char* const* entry = envp; *entry; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    return nullptr;
}

} // namespace

ChildEnvironment current_environment() {
    ChildEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.entries.emplace_back(*entry);
    return environment;
}

void set_variable(ChildEnvironment& environment, const std::string& name,
                  const std::string& value) {
    // Replaces the first match in place, so setting a name twice leaves one entry.
    for (std::string& entry : environment.entries)
        if (names_variable(entry, name)) {
            entry = name + "=" + value;
            return;
        }
    environment.entries.push_back(name + "=" + value);
}

void unset_variable(ChildEnvironment& environment, const std::string& name) {
    std::erase_if(environment.entries,
                  [&](const std::string& entry) { return names_variable(entry, name); });
}

char* const* environment_pointers(ChildEnvironment& environment) {
    // Rebuilt from scratch, since an edit may move the strings that earlier pointers led to.
    environment.pointers.clear();
    for (std::string& entry : environment.entries) environment.pointers.push_back(entry.data());
    environment.pointers.push_back(nullptr);
    return environment.pointers.data();
}

std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

bool join_into(char* out, size_t size, const char* first, const char* second) {
    size_t a = std::strlen(first), b = std::strlen(second);
    // The extra byte is for the terminator: lengths 3 and 4 need a buffer of 8.
    if (a + b + 1 > size) return false;
    std::memcpy(out, first, a);
    std::memcpy(out + a, second, b + 1);
    return true;
}

void exec_searching(char* const argv[], char* const envp[]) {
    if (std::strchr(argv[0], '/')) {
        execve(argv[0], argv, envp);
        return;
    }
    const char* path = variable_in(envp, "PATH");
    if (!path) path = "/usr/local/bin:/usr/bin:/bin";
    // Reported when no directory gives a more telling error, such as EACCES.
    int first_error = ENOENT;
    // Each pass stops on a colon, which ++dir steps over: "/a::/b" yields "/a", "" and "/b".
    for (const char* dir = path;; ++dir) {
        const char* end = std::strchr(dir, ':');
        size_t length = end ? static_cast<size_t>(end - dir) : std::strlen(dir);
        char candidate[PATH_MAX];
        // An empty entry is the current directory, as for the shell.
        if (length + std::strlen(argv[0]) + 2 <= sizeof candidate) {
            std::memcpy(candidate, dir, length);
            size_t at = length;
            if (at) candidate[at++] = '/';
            std::strcpy(candidate + at, argv[0]);
            execve(candidate, argv, envp);
            // Not found here: look on; found but not runnable: that is the answer if no later
            // directory has it either.
            if (errno != ENOENT && errno != ENOTDIR && first_error == ENOENT) first_error = errno;
        }
        if (!end) break;
        dir = end;
    }
    errno = first_error;
}

void write_failure(const char* prefix, const char* what, int error) {
    // strerrordesc_np reads a fixed table: no locale, no allocation.
    const char* reason = strerrordesc_np(error);
    char number[24] = "error ";
    if (!reason) {
        char digits[12];
        int n = 0;
        // The n == 0 test gives zero one digit. Digits come out lowest first, so 134 is stored as
        // 4, 3, 1 and copied backwards.
        for (unsigned v = static_cast<unsigned>(error); n == 0 || v; v /= 10)
            digits[n++] = '0' + v % 10;
        size_t at = std::strlen(number);
        while (n) number[at++] = digits[--n];
        number[at] = '\0';
        reason = number;
    }
    char line[512];
    size_t at = 0;
    for (const char* part : {prefix, ": ", what, ": ", reason, "\n"}) {
        size_t length = std::strlen(part);
        // Caps the line at 511 bytes; once it is full, later parts add nothing.
        if (at + length >= sizeof line) length = sizeof line - 1 - at;
        std::memcpy(line + at, part, length);
        at += length;
    }
    while (at > 0) {
        ssize_t n = write(2, line, at);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) {
            // After a partial write the unsent rest moves to the front, so the next write starts
            // at line again.
            std::memmove(line, line + n, at - static_cast<size_t>(n));
            at -= static_cast<size_t>(n);
        }
    }
}
