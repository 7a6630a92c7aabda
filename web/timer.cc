// Timer buckets of the web server.
//
// timer_run_due notes the entry it will visit next; when a callback drops that
// entry the walk restarts from the bucket head, so a dropped entry is never
// touched again. A one-shot entry leaves its bucket before its callback runs
// and reaches the free list after it, so it is dropped exactly once.
#include "web/timer.h"

#include <cstdlib>

#include "web/wlog.h"

ClientData JunkClientData;

namespace {
constexpr int kHash = 67;
Timer* s_buckets[kHash];
Timer* s_free = nullptr;
int s_alloc = 0, s_active = 0, s_free_count = 0;
Timer* s_walk_next = nullptr;  // next entry of the walk in progress
bool s_walk_next_dropped = false;

int hash_of(const Timer* t) {
    return (int)(((unsigned)t->time.tv_sec ^ (unsigned)t->time.tv_usec) % kHash);
}

bool before(const struct timeval& a, const struct timeval& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

// Into its bucket, before existing entries of the same due time.
void l_add(Timer* t) {
    int h = hash_of(t);
    t->hash = h;
    Timer* prev = nullptr;
    Timer* cur = s_buckets[h];
    while (cur && before(cur->time, t->time)) {
        prev = cur;
        cur = cur->next;
    }
    t->prev = prev;
    t->next = cur;
    if (prev) prev->next = t; else s_buckets[h] = t;
    if (cur) cur->prev = t;
}

void l_remove(Timer* t) {
    if (t == s_walk_next) s_walk_next_dropped = true;
    if (t->prev) t->prev->next = t->next; else s_buckets[t->hash] = t->next;
    if (t->next) t->next->prev = t->prev;
    t->prev = t->next = nullptr;
    t->hash = -1;
}

void add_ms(struct timeval* tv, long ms) {
    tv->tv_sec += ms / 1000L;
    tv->tv_usec += (ms % 1000L) * 1000L;
    if (tv->tv_usec >= 1000000L) {
        tv->tv_sec += tv->tv_usec / 1000000L;
        tv->tv_usec %= 1000000L;
    }
}

void to_free_list(Timer* t) {
    t->next = s_free;
    s_free = t;
    ++s_free_count;
    --s_active;
}
}  // namespace

void timer_setup(void) {
    for (auto& b : s_buckets) b = nullptr;
    s_walk_next = nullptr;
}

Timer* timer_create(struct timeval* nowP, TimerProc* timer_proc, ClientData client_data, long msecs, int periodic) {
    Timer* t;
    if (s_free) {
        t = s_free;
        s_free = t->next;
        --s_free_count;
    } else {
        t = (Timer*)malloc(sizeof(Timer));
        if (!t) return nullptr;
        ++s_alloc;
    }
    t->timer_proc = timer_proc;
    t->client_data = client_data;
    t->msecs = msecs;
    t->periodic = periodic;
    if (nowP) t->time = *nowP; else gettimeofday(&t->time, nullptr);
    add_ms(&t->time, msecs);
    l_add(t);
    ++s_active;
    return t;
}

long timer_ms_to_next(struct timeval* nowP) {
    long best = -1;
    for (Timer* t : s_buckets) {
        if (!t) continue;
        long ms = (t->time.tv_sec - nowP->tv_sec) * 1000L + (t->time.tv_usec - nowP->tv_usec) / 1000L;
        if (ms < 0) ms = 0;
        if (best == -1 || ms < best) best = ms;
    }
    return best;
}

struct timeval* timer_timeval_to_next(struct timeval* nowP) {
    static struct timeval tv;
    long ms = timer_ms_to_next(nowP);
    if (ms < 0) return nullptr;
    tv.tv_sec = ms / 1000L;
    tv.tv_usec = (ms % 1000L) * 1000L;
    return &tv;
}

void timer_run_due(struct timeval* nowP) {
    for (int h = 0; h < kHash; ++h) {
        Timer* t = s_buckets[h];
        while (t && !before(*nowP, t->time)) {
            s_walk_next = t->next;
            s_walk_next_dropped = false;
            l_remove(t);
            if (t->periodic) {
                // Keep the phase: the next due time counts from the old one.
                add_ms(&t->time, t->msecs);
                l_add(t);
                t->timer_proc(t->client_data, nowP);
            } else {
                t->timer_proc(t->client_data, nowP);
                to_free_list(t);
            }
            t = s_walk_next_dropped ? s_buckets[h] : s_walk_next;
        }
    }
    s_walk_next = nullptr;
}

void timer_restart(Timer* t, struct timeval* nowP) {
    if (t->hash != -1) l_remove(t);
    t->time = *nowP;
    add_ms(&t->time, t->msecs);
    l_add(t);
}

void timer_drop(Timer* t) {
    if (!t || t->hash == -1) return;  // running one-shot or already cancelled
    l_remove(t);
    to_free_list(t);
}

void timer_release_free(void) {
    while (s_free) {
        Timer* t = s_free;
        s_free = t->next;
        free(t);
        --s_alloc;
        --s_free_count;
    }
}

void timer_drop_all(void) {
    for (int h = 0; h < kHash; ++h)
        while (s_buckets[h]) timer_drop(s_buckets[h]);
    timer_release_free();
}

void timer_stats(void) {
    WLOG(LOG_NOTICE, "  timers - %d allocated, %d active, %d free", s_alloc, s_active, s_free_count);
    if (s_active + s_free_count != s_alloc) WLOG(LOG_ERR, "timer counts don't add up!");
}

void timer_counts(int* alloc, int* active, int* free_count) {
    *alloc = s_alloc;
    *active = s_active;
    *free_count = s_free_count;
}
