// Descriptor cache with an open-addressing hash table.
#include "web/fcache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "web/wlog.h"

namespace {
// Active entries hang on s_maps and are also indexed by s_hash; a retired entry moves to
// s_free_maps for reuse. Between calls s_count + s_free_count equals s_alloc, which fcache_stats
// checks.
Map* s_maps = nullptr;
Map* s_free_maps = nullptr;
int s_alloc = 0, s_count = 0, s_free_count = 0;
// Sums the file sizes of the active entries, including those too large to be mapped.
long long s_mapped_bytes = 0;
Map** s_hash = nullptr;
// Stays a power of two (1024, then doubled), because slots are picked with the mask s_hash_size -
// 1.
int s_hash_size = 0;
long s_expire_age = 600;
int s_fd_count = 0;        // entries holding a descriptor
int s_fd_limit = 64;       // set by the server from its descriptor table
unsigned long long s_use_tick = 0;

// Each field is cut to unsigned int, so different files can share a hash; find_hash therefore
// compares the fields as well.
unsigned int hash_of(ino_t ino, dev_t dev, off_t size, time_t ct) {
    unsigned int h = 177573;
    h ^= (unsigned int)ino;
    h += h << 5;
    h ^= (unsigned int)dev;
    h += h << 5;
    h ^= (unsigned int)size;
    h += h << 5;
    h ^= (unsigned int)ct;
    return h;
}

// Linear probing: in a table of 1024, hash 1030 starts at slot 6 and tries 7 next if that is
// taken. The slot found is kept in hash_idx, so del_hash needs no search; -1 means the table is
// full.
int add_hash(Map* m) {
    int i = (int)(m->hash & (unsigned)(s_hash_size - 1));
    for (int n = 0; n < s_hash_size; ++n) {
        if (!s_hash[i]) {
            s_hash[i] = m;
            m->hash_idx = i;
            return 0;
        }
        i = (i + 1) & (s_hash_size - 1);
    }
    return -1;
}

// Removing from open addressing: re-insert the rest of the probe cluster.
void del_hash(Map* m) {
    if (m->hash_idx < 0) return;
    int i = m->hash_idx;
    s_hash[i] = nullptr;
    m->hash_idx = -1;
    // find_hash stops at the first empty slot, so an entry that had probed past the removed one
    // would no longer be found. Each is lifted out before it is added again, so it may land back
    // in its own slot.
    for (int j = (i + 1) & (s_hash_size - 1); s_hash[j]; j = (j + 1) & (s_hash_size - 1)) {
        Map* o = s_hash[j];
        s_hash[j] = nullptr;
        add_hash(o);
    }
}

// Keeps about two thirds of the slots empty, so probe runs stay short and end. With 1024 slots,
// 341 entries still fit (1023); 342 need 1026, and the table grows to 4096, the first doubling not
// below 2052.
int check_hash_size(void) {
    if (s_hash && s_hash_size >= s_count * 3) return 0;
    int size = s_hash ? s_hash_size : 1024;
    while (size < s_count * 6) size *= 2;
    Map** h = (Map**)calloc((size_t)size, sizeof(Map*));
    // The old table is still in place and valid; only the current fcache_get fails.
    if (!h) return -1;
    free(s_hash);
    s_hash = h;
    s_hash_size = size;
    // The mask has changed, so each active entry gets a new slot and a new hash_idx.
    for (Map* m = s_maps; m; m = m->next) add_hash(m);
    return 0;
}

Map* find_hash(ino_t ino, dev_t dev, off_t size, time_t ct) {
    if (!s_hash) return nullptr;
    unsigned int h = hash_of(ino, dev, size, ct);
    int i = (int)(h & (unsigned)(s_hash_size - 1));
    for (int n = 0; n < s_hash_size && s_hash[i]; ++n) {
        Map* m = s_hash[i];
        if (m->hash == h && m->ino == ino && m->dev == dev && m->size == size && m->ctime == ct) return m;
        i = (i + 1) & (s_hash_size - 1);
    }
    return nullptr;
}

// Takes the link that points to the entry, not the entry, so that it can unlink from a singly
// linked list without a search. Afterwards *mm is the following entry.
void really_unmap(Map** mm) {
    Map* m = *mm;
    if (m->addr) munmap((void*)m->addr, (size_t)m->size);
    if (m->fd >= 0) {
        close(m->fd);
        --s_fd_count;
    }
    s_mapped_bytes -= m->size;
    *mm = m->next;
    del_hash(m);
    // The next field is reused for the free list, so the active list must have been relinked
    // before this.
    m->next = s_free_maps;
    s_free_maps = m;
    --s_count;
    ++s_free_count;
}
// The link to the least recently used unreferenced entry with a descriptor, or nullptr.
Map** lru_idle(void) {
    Map** best = nullptr;
    for (Map** mm = &s_maps; *mm; mm = &(*mm)->next) {
        Map* m = *mm;
        // Referenced entries are passed over because a connection still uses their descriptor.
        // Ticks rise with each get and unmap, so the smallest last_use is the oldest.
        if (m->refcount == 0 && m->fd >= 0 && (!best || m->last_use < (*best)->last_use)) best = mm;
    }
    return best;
}
}  // namespace

void fcache_set_fd_limit(int n) { s_fd_limit = n < 1 ? 1 : n; }

int fcache_close_idle(void) {
    Map** mm = lru_idle();
    if (!mm) return 0;
    really_unmap(mm);
    return 1;
}

Map* fcache_get(int fd, const struct stat* st, time_t now) {
    if (check_hash_size() < 0) {
        WLOG(LOG_ERR, "check_hash_size() failure");
        close(fd);
        return nullptr;
    }
    Map* m = find_hash(st->st_ino, st->st_dev, st->st_size, st->st_ctime);
    if (m) {
        // The cached entry has its own descriptor for the same file, so the new one is surplus.
        close(fd);
        ++m->refcount;
        m->reftime = now;
        m->last_use = ++s_use_tick;
        return m;
    }
    // Best effort: if every entry with a descriptor is referenced, the limit is exceeded. An entry
    // closed here lands on the free list and is reused just below.
    if (st->st_size > 0 && s_fd_count >= s_fd_limit) fcache_close_idle();
    if (s_free_maps) {
        m = s_free_maps;
        s_free_maps = m->next;
        --s_free_count;
    } else {
        m = (Map*)malloc(sizeof(Map));
        if (!m) {
            WLOG(LOG_ERR, "out of memory allocating a Map");
            close(fd);
            return nullptr;
        }
        ++s_alloc;
    }
    m->ino = st->st_ino;
    m->dev = st->st_dev;
    m->size = st->st_size;
    m->ctime = st->st_ctime;
    m->refcount = 1;
    m->reftime = now;
    m->hash = hash_of(m->ino, m->dev, m->size, m->ctime);
    m->hash_idx = -1;
    m->last_use = ++s_use_tick;
    m->addr = nullptr;
    // An empty file has no body to send, and mmap refuses a length of zero.
    if (m->size == 0) {
        close(fd);
        m->fd = -1;
    } else {
        m->fd = fd;
        if (m->size <= FCACHE_MAP_MAX) {
            // Without a mapping the body goes out by sendfile after the header.
            void* a = mmap(nullptr, (size_t)m->size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (a != MAP_FAILED) m->addr = (const char*)a;
        }
    }
    // The active list and its counters are touched only after a slot is found, so a failure just
    // releases the mapping and descriptor and parks the Map on the free list.
    if (add_hash(m) < 0) {
        WLOG(LOG_ERR, "add_hash() failure");
        if (m->addr) munmap((void*)m->addr, (size_t)m->size);
        if (m->fd >= 0) close(m->fd);
        m->next = s_free_maps;
        s_free_maps = m;
        ++s_free_count;
        return nullptr;
    }
    m->next = s_maps;
    s_maps = m;
    ++s_count;
    if (m->fd >= 0) ++s_fd_count;
    s_mapped_bytes += m->size;
    return m;
}

void fcache_unmap(Map* m, time_t now) {
    // Looks the pointer up in the active list before using it, so a stale one is logged and not
    // dereferenced; the cost grows with the number of entries.
    Map* p = s_maps;
    while (p && p != m) p = p->next;
    if (!p) {
        WLOG(LOG_ERR, "fcache_unmap failed to find entry!");
        return;
    }
    if (m->refcount <= 0) {
        WLOG(LOG_ERR, "fcache_unmap found zero or negative refcount!");
        return;
    }
    // At zero the entry stays cached for the next request; its expiry age counts from this moment.
    --m->refcount;
    m->reftime = now;
    m->last_use = ++s_use_tick;
}

void fcache_expire(time_t now) {
    for (Map** mm = &s_maps; *mm;) {
        Map* m = *mm;
        // After an unmap the link already holds the next entry, so mm advances only when the entry
        // is kept.
        if (m->refcount == 0 && now - m->reftime >= s_expire_age) really_unmap(mm);
        else mm = &m->next;
    }
    // The age shrinks under load and grows when the cache is small: 600 becomes 400 or 750.
    // Between 500 and 1000 entries it stays as it is, within 60 to 1800 seconds overall.
    if (s_mapped_bytes > 1000000000LL || s_count > 1000) {
        s_expire_age = s_expire_age * 2 / 3;
        if (s_expire_age < 60) s_expire_age = 60;
    } else if (s_count < 500) {
        s_expire_age = s_expire_age * 5 / 4;
        if (s_expire_age > 1800) s_expire_age = 1800;
    }
    while (s_free_count > 100) {
        Map* m = s_free_maps;
        s_free_maps = m->next;
        free(m);
        --s_free_count;
        --s_alloc;
    }
}

// Ignores reference counts, so no Map pointer may be used afterwards. The hash table goes last
// because really_unmap still removes entries from it; a later fcache_get builds a new one.
void fcache_release_all(void) {
    while (s_maps) really_unmap(&s_maps);
    while (s_free_maps) {
        Map* m = s_free_maps;
        s_free_maps = m->next;
        free(m);
        --s_free_count;
        --s_alloc;
    }
    free(s_hash);
    s_hash = nullptr;
    s_hash_size = 0;
}

void fcache_stats(void) {
    WLOG(LOG_NOTICE, "  map cache - %d allocated, %d active (%lld bytes), %d free; hash size: %d; expire age: %ld",
         s_alloc, s_count, s_mapped_bytes, s_free_count, s_hash_size, s_expire_age);
    if (s_count + s_free_count != s_alloc) WLOG(LOG_ERR, "map counts don't add up!");
}

void fcache_counts(int* alloc, int* active, int* free_count, long* expire_age) {
    *alloc = s_alloc;
    *active = s_count;
    *free_count = s_free_count;
    *expire_age = s_expire_age;
}
