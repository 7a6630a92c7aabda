// Names resolved beneath the web root, kept while inotify reports no change
// (see ncache.h). Server thread only.
#include "web/ncache.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {
constexpr size_t kMaxNames = 512;
// A folder: any entry added, removed, renamed or changed in status, or the
// folder itself moved or removed. A file: content or status changed, or the
// file moved or removed. Reading (access times) reports nothing.
constexpr uint32_t kDirMask =
    IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
constexpr uint32_t kFileMask = IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

int s_root_fd = -1;
int s_ino_fd = -1;       // inotify descriptor watching the root, -1 none
bool s_disabled = true;  // no inotify (or no /proc): nothing is kept
std::unordered_map<std::string, struct stat> s_names;
std::unordered_set<std::string> s_dirs;  // folders watched below the root
int s_rules_absent = 0;
long s_flushes = 0;

int watch_fd(int fd, uint32_t mask) {
    char path[40];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    return inotify_add_watch(s_ino_fd, path, mask);
}

// open_plain without openat2 (older kernels, qemu-user): one component at a
// time from the root, never following a link; "." and ".." are refused (a
// cleaned request name holds neither).
int open_plain_walk(const char* name, int flags) {
    int dir = s_root_fd;
    for (;;) {
        const char* slash = strchr(name, '/');
        std::string comp = slash ? std::string(name, (size_t)(slash - name)) : std::string(name);
        int fd = -1;
        if (comp.empty() || comp == "." || comp == "..") errno = ELOOP;
        else if (slash) fd = openat(dir, comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        else fd = openat(dir, comp.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        if (dir != s_root_fd) close(dir);
        if (fd < 0 || !slash) {
            // O_PATH | O_NOFOLLOW opens a final link itself: refused as well.
            struct stat st;
            if (fd >= 0 && (flags & O_PATH) && (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) {
                close(fd);
                errno = ELOOP;
                return -1;
            }
            return fd;
        }
        dir = fd;
        name = slash + 1;
    }
}

// Opens name beneath the root when no symbolic link is on the way; -1 otherwise.
int open_plain(const char* name, int flags) {
    struct open_how how;
    memset(&how, 0, sizeof(how));
    how.flags = (uint64_t)(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = syscall(SYS_openat2, s_root_fd, name, &how, sizeof(how));
        if (fd < 0 && errno == ENOSYS) return open_plain_walk(name, flags);
        if (fd >= 0 || errno != EAGAIN) return (int)fd;
    }
}

void drop_all(void) {
    if (s_ino_fd >= 0) close(s_ino_fd);
    s_ino_fd = -1;
    s_names.clear();
    s_dirs.clear();
    s_rules_absent = 0;
}

// A fresh inotify descriptor with the root watched; without one nothing is
// kept from now on.
void start(void) {
    s_ino_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s_ino_fd < 0 || watch_fd(s_root_fd, kDirMask) < 0) {
        drop_all();
        s_disabled = true;
    }
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

void ncache_open(int root_fd) {
    drop_all();
    s_root_fd = root_fd;
    s_disabled = root_fd < 0;
    s_flushes = 0;
}

void ncache_close(void) {
    drop_all();
    s_root_fd = -1;
    s_disabled = true;
}

void ncache_check(void) {
    if (s_disabled) return;
    if (s_ino_fd >= 0) {
        alignas(struct inotify_event) char buf[4096];
        ssize_t r = read(s_ino_fd, buf, sizeof(buf));
        if (r < 0 && errno == EAGAIN) return;
        // A change, an overflow of the event queue, or a failing read: start over.
        ++s_flushes;
        drop_all();
    }
    start();
}

bool ncache_lookup(const std::string& name, struct stat* st) {
    if (s_ino_fd < 0) return false;
    auto it = s_names.find(name);
    if (it == s_names.end()) return false;
    *st = it->second;
    return true;
}

void ncache_add(const std::string& name, int fd, const struct stat* st) {
    if (s_ino_fd < 0 || s_names.size() >= kMaxNames || s_names.count(name)) return;
    // Every folder on the way, each opened after its parent was watched.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        std::string dir = name.substr(0, slash);
        if (s_dirs.count(dir)) continue;
        int dfd = open_plain(dir.c_str(), O_PATH | O_DIRECTORY);
        if (dfd < 0) return;
        int w = watch_fd(dfd, kDirMask);
        close(dfd);
        if (w < 0) return;
        s_dirs.insert(dir);
    }
    if (watch_fd(fd, kFileMask) < 0) return;
    // With every watch in place, the name must still lead (without links) to
    // the file as it was served: a change before the watches went unreported.
    int vfd = open_plain(name.c_str(), O_PATH);
    if (vfd < 0) return;
    struct stat now_st;
    bool same = fstat(vfd, &now_st) == 0 && same_file(now_st, *st);
    close(vfd);
    if (same) s_names.emplace(name, *st);
}

int ncache_rules_absent(void) { return s_ino_fd >= 0 && s_rules_absent; }

void ncache_note_rules_absent(void) {
    if (s_ino_fd >= 0) s_rules_absent = 1;
}

void ncache_counts(int* names, long* flushes) {
    *names = (int)s_names.size();
    *flushes = s_flushes;
}
