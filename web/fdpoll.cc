// Descriptor watcher over poll(2).
#include "web/fdpoll.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "web/wlog.h"

namespace {
// Per descriptor; all-zero means "not watched", so the table, sized for the
// whole descriptor limit, costs memory only where descriptors are in use.
struct FdSlot {
    void* data;     // client data
    int mode1;      // watch mode + 1 (0 not watched)
    int idx1;       // index in s_pfds + 1 (0 none)
};
int s_nfiles = 0;
void* s_tables = nullptr;      // one anonymous mapping holding the three tables
size_t s_tables_size = 0;
FdSlot* s_slot = nullptr;
struct pollfd* s_pfds = nullptr;
int s_npfds = 0;
int* s_ready = nullptr;        // ready descriptors in array order
int s_nready = 0;
int s_next_ready = 0;
long s_nwatches = 0;

bool fd_bad(int fd) { return fd < 0 || fd >= s_nfiles; }
int mode_of(int fd) { return s_slot[fd].mode1 - 1; }
int idx_of(int fd) { return s_slot[fd].idx1 - 1; }
}  // namespace

void fdpoll_close(void) {
    if (s_tables) munmap(s_tables, s_tables_size);
    s_tables = nullptr;
    s_slot = nullptr; s_pfds = nullptr; s_ready = nullptr;
    s_nfiles = s_npfds = s_nready = s_next_ready = 0;
}

int fdpoll_open(void) {
    fdpoll_close();
    long n = sysconf(_SC_OPEN_MAX);
    if (n <= 0 || n > 1000000) n = 1024;
    s_nfiles = (int)n;
    // Zero pages of their own, never swept: only the pages of descriptors in
    // use are ever backed by memory.
    s_tables_size = (size_t)n * (sizeof(FdSlot) + sizeof(struct pollfd) + sizeof(int));
    s_tables = mmap(nullptr, s_tables_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (s_tables == MAP_FAILED) {
        s_tables = nullptr;
        fdpoll_close();
        return -1;
    }
    s_slot = (FdSlot*)s_tables;
    s_pfds = (struct pollfd*)(s_slot + n);
    s_ready = (int*)(s_pfds + n);
    s_nwatches = 0;
    return s_nfiles;
}

void fdpoll_add_fd(int fd, void* client_data, int mode) {
    if (fd_bad(fd) || mode_of(fd) != -1) {
        WLOG(LOG_ERR, "bad fd (%d) passed to fdpoll_add_fd!", fd);
        return;
    }
    if (s_npfds >= s_nfiles) {
        WLOG(LOG_ERR, "too many fds in poll_add_fd!");
    } else {
        s_pfds[s_npfds].fd = fd;
        s_pfds[s_npfds].events = mode == FDW_READ ? POLLIN : POLLOUT;
        s_pfds[s_npfds].revents = 0;
        s_slot[fd].idx1 = ++s_npfds;
    }
    s_slot[fd].mode1 = mode + 1;
    s_slot[fd].data = client_data;
}

void fdpoll_del_fd(int fd) {
    if (fd_bad(fd) || mode_of(fd) == -1) {
        WLOG(LOG_ERR, "bad fd (%d) passed to fdpoll_del_fd!", fd);
        return;
    }
    int idx = idx_of(fd);
    if (idx < 0 || idx >= s_npfds) {
        WLOG(LOG_ERR, "bad idx (%d) in poll_del_fd!", idx);
    } else {
        --s_npfds;
        s_pfds[idx] = s_pfds[s_npfds];
        s_slot[s_pfds[idx].fd].idx1 = idx + 1;
        s_pfds[s_npfds].fd = -1;
        s_slot[fd].idx1 = 0;
        // A descriptor still on the ready list is not handed out any more.
        for (int r = s_next_ready; r < s_nready; ++r)
            if (s_ready[r] == fd) s_ready[r] = -1;
    }
    s_slot[fd].mode1 = 0;
    s_slot[fd].data = nullptr;
}

int fdpoll(long timeout_ms) {
    ++s_nwatches;
    int r = poll(s_pfds, (nfds_t)s_npfds, (int)timeout_ms);
    s_nready = 0;
    s_next_ready = 0;
    if (r <= 0) return r;
    for (int i = 0; i < s_npfds && s_nready < r; ++i)
        if (s_pfds[i].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) s_ready[s_nready++] = s_pfds[i].fd;
    return r;
}

int fdpoll_check_fd(int fd) {
    if (fd_bad(fd) || mode_of(fd) == -1) {
        WLOG(LOG_ERR, "bad fd (%d) passed to fdpoll_check_fd!", fd);
        return 0;
    }
    int idx = idx_of(fd);
    if (idx < 0 || idx >= s_npfds) {
        WLOG(LOG_ERR, "bad fdidx (%d) in poll_check_fd!", idx);
        return 0;
    }
    short rev = s_pfds[idx].revents;
    if (rev & POLLERR) return 0;
    if (mode_of(fd) == FDW_READ) return rev & (POLLIN | POLLHUP | POLLNVAL);
    return rev & (POLLOUT | POLLHUP | POLLNVAL);
}

void* fdpoll_next_ready(void) {
    while (s_next_ready < s_nready) {
        int fd = s_ready[s_next_ready++];
        if (fd == -1) continue;  // unwatched since the poll
        if (fd_bad(fd)) {
            WLOG(LOG_ERR, "bad ridx (%d) in poll_get_fd!", s_next_ready - 1);
            return nullptr;
        }
        return s_slot[fd].data;
    }
    return (void*)-1;
}

void fdpoll_stats(long secs) {
    if (secs > 0)
        WLOG(LOG_NOTICE, "  fdpoll - %ld %ss (%g/sec)", s_nwatches, "poll", (double)s_nwatches / (double)secs);
    s_nwatches = 0;
}
