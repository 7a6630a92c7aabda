// Cache of open read-only file descriptors for static files, shared by every
// connection sending the same unchanged file (same inode, device, size and
// change time). Bodies are sent from the descriptor with sendfile, so a file
// that shrinks while it is sent shortens the send instead of faulting. Small
// files are also mapped, so that header and body leave in one gathered write
// (the kernel reads the mapping: a shrunk file fails that write, no signal).
// The descriptors held are bounded: past the bound, the least recently used
// entry nobody sends from is closed.
#ifndef RX_WEB_FCACHE_H
#define RX_WEB_FCACHE_H

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

typedef struct Map {
    ino_t ino;
    dev_t dev;
    off_t size;
    time_t ctime;
    int refcount;
    time_t reftime;
    int fd;              // -1 for an empty file
    const char* addr;    // read-only mapping of a file up to FCACHE_MAP_MAX bytes, or nullptr
    unsigned int hash;
    int hash_idx;
    unsigned long long last_use;  // use counter at the last get or unmap (LRU order)
    struct Map* next;
} Map;

constexpr off_t FCACHE_MAP_MAX = 16384;

// The entry for the file open on fd (status st); the cache takes fd over (and
// closes it when an entry for the same file exists). nullptr on failure (fd closed).
Map* fcache_get(int fd, const struct stat* st, time_t now);
// One reference less.
void fcache_unmap(Map* m, time_t now);
// Most descriptors kept by entries (at least 1); referenced entries may
// exceed it, as their connections need them.
void fcache_set_fd_limit(int n);
// Closes the least recently used unreferenced entry with a descriptor, so
// that a failed open (EMFILE, ENFILE) can try again; 0 when there is none.
int fcache_close_idle(void);
// Closes entries unreferenced for the expiry age; adapts the age.
void fcache_expire(time_t now);
void fcache_release_all(void);
void fcache_stats(void);
// Counters for tests: allocated, active, free entries; the expiry age.
void fcache_counts(int* alloc, int* active, int* free_count, long* expire_age);

#endif  // RX_WEB_FCACHE_H
