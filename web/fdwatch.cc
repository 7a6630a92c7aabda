// Descriptor watcher over poll(2).
#include "web/fdwatch.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "web/wlog.h"

namespace {
// The tables indexed by descriptor have s_nfiles entries; s_pfds is dense, with its first s_npfds
// entries in use. For a watched fd in the array, s_pfds[s_fd_idx[fd]].fd == fd.
int s_nfiles = 0;
int* s_mode = nullptr;         // per fd: -1, FDW_READ, FDW_WRITE
void** s_data = nullptr;       // per fd: client data
int* s_fd_idx = nullptr;       // per fd: index in s_pfds or -1
struct pollfd* s_pfds = nullptr;
int s_npfds = 0;
int* s_ready = nullptr;        // ready descriptors in array order
int s_nready = 0;
int s_next_ready = 0;
long s_nwatches = 0;

bool fd_bad(int fd) { return fd < 0 || fd >= s_nfiles; }
}  // namespace

// Also serves as clean-up after a partly failed open, as free accepts null. With s_nfiles at 0,
// fd_bad rejects every descriptor until the next open.
void fdpoll_close(void) {
    free(s_mode); free(s_data); free(s_fd_idx); free(s_pfds); free(s_ready);
    s_mode = nullptr; s_data = nullptr; s_fd_idx = nullptr; s_pfds = nullptr; s_ready = nullptr;
    s_nfiles = s_npfds = s_nready = s_next_ready = 0;
}

int fdpoll_open(void) {
    fdpoll_close();
    long n = sysconf(_SC_OPEN_MAX);
    // An unknown or very large limit falls back to 1024, and descriptors from 1024 up are then
    // refused.
    if (n <= 0 || n > 1000000) n = 1024;
    s_nfiles = (int)n;
    s_mode = (int*)malloc(sizeof(int) * n);
    s_data = (void**)calloc(n, sizeof(void*));
    s_fd_idx = (int*)malloc(sizeof(int) * n);
    s_pfds = (struct pollfd*)calloc(n, sizeof(struct pollfd));
    s_ready = (int*)malloc(sizeof(int) * n);
    if (!s_mode || !s_data || !s_fd_idx || !s_pfds || !s_ready) {
        fdpoll_close();
        return -1;
    }
    // Zero would not do as the unwatched mark: it is FDW_READ in s_mode and a valid index in
    // s_fd_idx.
    for (long i = 0; i < n; ++i) s_mode[i] = s_fd_idx[i] = -1;
    s_nwatches = 0;
    return s_nfiles;
}

void fdpoll_add_fd(int fd, void* client_data, int mode) {
    if (fd_bad(fd) || s_mode[fd] != -1) {
        WLOG(LOG_ERR, "bad fd (%d) passed to fdpoll_add_fd!", fd);
        return;
    }
    if (s_npfds >= s_nfiles) {
        WLOG(LOG_ERR, "too many fds in poll_add_fd!");
    } else {
        s_pfds[s_npfds].fd = fd;
        s_pfds[s_npfds].events = mode == FDW_READ ? POLLIN : POLLOUT;
        // A descriptor added after the last poll thus reads as not ready in fdpoll_check_fd.
        s_pfds[s_npfds].revents = 0;
        s_fd_idx[fd] = s_npfds++;
    }
    s_mode[fd] = mode;
    s_data[fd] = client_data;
}

void fdpoll_del_fd(int fd) {
    if (fd_bad(fd) || s_mode[fd] == -1) {
        WLOG(LOG_ERR, "bad fd (%d) passed to fdpoll_del_fd!", fd);
        return;
    }
    int idx = s_fd_idx[fd];
    if (idx < 0 || idx >= s_npfds) {
        WLOG(LOG_ERR, "bad idx (%d) in poll_del_fd!", idx);
    } else {
        --s_npfds;
        // The last entry fills the gap, so the array stays dense: with 5, 7, 9 watched, deleting 5
        // leaves 9, 7. Its revents move along, so fdpoll_check_fd stays right for it.
        s_pfds[idx] = s_pfds[s_npfds];
        // When fd is itself the last entry, this writes its own index back, and the -1 stored
        // below corrects that. The descriptor must be read here before the freed tail entry is set
        // to -1.
        s_fd_idx[s_pfds[idx].fd] = idx;
        s_pfds[s_npfds].fd = -1;
        s_fd_idx[fd] = -1;
        // A descriptor still on the ready list is not handed out any more.
        for (int r = s_next_ready; r < s_nready; ++r)
            if (s_ready[r] == fd) s_ready[r] = -1;
    }
    s_mode[fd] = -1;
    s_data[fd] = nullptr;
}

int fdpoll(long timeout_ms) {
    ++s_nwatches;
    int r = poll(s_pfds, (nfds_t)s_npfds, (int)timeout_ms);
    s_nready = 0;
    s_next_ready = 0;
    // On a timeout or an error the ready list is already empty, so fdpoll_next_ready reports the
    // end at once.
    if (r <= 0) return r;
    // poll returns the number of entries with events, so the scan can stop once that many are
    // collected.
    for (int i = 0; i < s_npfds && s_nready < r; ++i)
        if (s_pfds[i].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) s_ready[s_nready++] = s_pfds[i].fd;
    return r;
}

int fdpoll_check_fd(int fd) {
    if (fd_bad(fd) || s_mode[fd] == -1) {
        WLOG(LOG_ERR, "bad fd (%d) passed to fdpoll_check_fd!", fd);
        return 0;
    }
    int idx = s_fd_idx[fd];
    if (idx < 0 || idx >= s_npfds) {
        WLOG(LOG_ERR, "bad fdidx (%d) in poll_check_fd!", idx);
        return 0;
    }
    short rev = s_pfds[idx].revents;
    // An error counts as not ready, although fdpoll still lists the descriptor; a caller can tell
    // the two apart by checking after fdpoll_next_ready.
    if (rev & POLLERR) return 0;
    // Hang-up and invalid-descriptor events count as ready in either mode, so the owner gets to
    // act on them.
    if (s_mode[fd] == FDW_READ) return rev & (POLLIN | POLLHUP | POLLNVAL);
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
        // Client data is read now, not at poll time, so it is what the last fdpoll_add_fd stored.
        return s_data[fd];
    }
    return (void*)-1;
}

void fdpoll_stats(long secs) {
    if (secs > 0)
        WLOG(LOG_NOTICE, "  fdpoll - %ld %ss (%g/sec)", s_nwatches, "poll", (double)s_nwatches / (double)secs);
    // Restarts the count even when secs is not positive and nothing was logged.
    s_nwatches = 0;
}
