// Timers of the web server: 67 buckets of entries sorted by due time, a free
// list of cancelled entries, one-shot and periodic entries.
#ifndef RX_WEB_TIMER_H
#define RX_WEB_TIMER_H

#include <sys/time.h>

typedef union ClientData {
    void* p;
    int i;
    long l;
} ClientData;

extern ClientData JunkClientData;

typedef void TimerProc(ClientData client_data, struct timeval* nowP);

typedef struct TimerStruct {
    TimerProc* timer_proc;
    ClientData client_data;
    long msecs;          // period, ms
    int periodic;
    struct timeval time; // due time
    struct TimerStruct* prev;
    struct TimerStruct* next;
    int hash;            // bucket, -1 when not in a bucket
} Timer;

void timer_setup(void);
// Due at now (or the time of day when nowP is null) + msecs; nullptr on failure.
Timer* timer_create(struct timeval* nowP, TimerProc* timer_proc, ClientData client_data, long msecs, int periodic);
// ms to the earliest due timer, 0 when overdue, -1 when none.
long timer_ms_to_next(struct timeval* nowP);
struct timeval* timer_timeval_to_next(struct timeval* nowP);
// Runs every due callback; a callback may drop any timer, itself included.
void timer_run_due(struct timeval* nowP);
void timer_restart(Timer* t, struct timeval* nowP);
void timer_drop(Timer* t);
void timer_release_free(void);
void timer_drop_all(void);
void timer_stats(void);
// Counters for tests: allocated, active, free.
void timer_counts(int* alloc, int* active, int* free_count);

#endif  // RX_WEB_TIMER_H
