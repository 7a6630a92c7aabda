// Descriptor watcher over poll(2): constant-time add, delete and readiness
// checks through per-descriptor index tables, and a ready list in array order.
#ifndef RX_WEB_FDPOLL_H
#define RX_WEB_FDPOLL_H

#include <cstdint>

constexpr int FDW_READ = 0;
constexpr int FDW_WRITE = 1;

// Sizes the tables from the descriptor table size; n, or -1 on failure.
int fdpoll_open(void);
void fdpoll_close(void);
// Watch fd for mode (FDW_READ / FDW_WRITE); client data handed back when ready.
void fdpoll_add_fd(int fd, void* client_data, int mode);
void fdpoll_del_fd(int fd);
// poll(2) over the watched descriptors; its result.
int fdpoll(long timeout_ms);
// Non-zero when fd is ready for its watch mode.
int fdpoll_check_fd(int fd);
// Client data of the next ready descriptor; nullptr for an out-of-range
// entry, (void*)-1 after the last.
void* fdpoll_next_ready(void);
void fdpoll_stats(long secs);

#endif  // RX_WEB_FDPOLL_H
