// Preloaded into the program by the tests: notes, for every file renamed into place, whether its
// data was flushed to the disk (fsync or fdatasync on a descriptor of it) before the rename.
// One line per rename into the file IFPULSE_SYNC_LOG names: "<new path> synced" or
// "<new path> not synced". Built without sanitizers; the program's own runtime comes first.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { synced_max = 64 };

// The files flushed so far, by device and inode (a path may change before the rename).
struct SyncedFile {
    dev_t dev;
    ino_t ino;
};
static SyncedFile synced[synced_max];
static int synced_count;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void note_synced(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    pthread_mutex_lock(&lock);
    if (synced_count < synced_max) {
        synced[synced_count].dev = st.st_dev;
        synced[synced_count].ino = st.st_ino;
        ++synced_count;
    }
    pthread_mutex_unlock(&lock);
}

static int was_synced(int dirfd, const char* path) {
    struct stat st;
    if (fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    int found = 0;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < synced_count; ++i)
        if (synced[i].dev == st.st_dev && synced[i].ino == st.st_ino) found = 1;
    pthread_mutex_unlock(&lock);
    return found;
}

static void log_rename(int synced_before, const char* new_path) {
    const char* log = getenv("IFPULSE_SYNC_LOG");
    if (!log) return;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[PATH_MAX + 32];
    int n =
        snprintf(line, sizeof line, "%s %s\n", new_path, synced_before ? "synced" : "not synced");
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) n = 0;
    close(fd);
}

extern "C" {

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    int result = real(fd);
    if (result == 0) note_synced(fd);
    return result;
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    int result = real(fd);
    if (result == 0) note_synced(fd);
    return result;
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned flags) noexcept {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (!real)
        real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(
            dlsym(RTLD_NEXT, "renameat2"));
    int synced_before = was_synced(olddirfd, oldpath);
    int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (result == 0) log_rename(synced_before, newpath);
    return result;
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) noexcept {
    static int (*real)(int, const char*, int, const char*);
    if (!real)
        real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(
            dlsym(RTLD_NEXT, "renameat"));
    int synced_before = was_synced(olddirfd, oldpath);
    int result = real(olddirfd, oldpath, newdirfd, newpath);
    if (result == 0) log_rename(synced_before, newpath);
    return result;
}

int rename(const char* oldpath, const char* newpath) noexcept {
    static int (*real)(const char*, const char*);
    if (!real)
        real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    int synced_before = was_synced(AT_FDCWD, oldpath);
    int result = real(oldpath, newpath);
    if (result == 0) log_rename(synced_before, newpath);
    return result;
}

} // extern "C"
