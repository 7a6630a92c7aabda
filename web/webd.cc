// The web server thread: options, start-up, the poll loop, the connection
// table with its states and throttles, and shut-down.
//
// One thread does all socket work. Sockets are non-blocking and a response is
// written only as far as the client takes it; the rest waits for the socket
// to become writable, so a slow client never holds up the others.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "web/cgi.h"
#include "web/fdpoll.h"
#include "web/httpd.h"
#include "web/pattern_match.h"
#include "web/timer.h"
#include "web/webd.h"
#include "web/wlog.h"

// The poll loop runs while this is non-zero. WEBD_Main does not set it, so it has to be set before
// the thread starts, or the loop is not entered and the server shuts down straight after start-up.
std::atomic<int32_t> g_bWebServerRun{0};
// Posted by WEBD_Main once the listeners are bound and the bound ports are stored, so a waiter can
// read both ports. A start-up failure ends the program instead of posting.
sem_t g_semWebServerStart;

// A null sa_tls asks for no TLS listener; a negative result means that listening failed.
int httpd_server_listen(httpd_server* hs, const struct sockaddr_in* sa, const struct sockaddr_in* sa_tls);

namespace {
// A connection goes from READING to SENDING, may alternate between SENDING and PAUSING while
// throttled, and ends in FREE, directly or by way of LINGERING. FREE must stay 0, because the
// table comes from calloc and untouched entries count as free.
enum { CNST_FREE = 0, CNST_READING = 1, CNST_SENDING = 2, CNST_PAUSING = 3, CNST_LINGERING = 4 };
// Upper bound of throttles applied to one connection; check_throttles stops looking for matches
// once it is reached.
constexpr int MAXTHROTTLENUMS = 10;
// In seconds, unlike the three constants below: it is both the timer period (times 1000) and the
// divisor that turns a byte count into a rate.
constexpr long THROTTLE_TIME = 2;
constexpr long LINGER_TIME_MS = 500;
constexpr long OCCASIONAL_TIME_MS = 120000;
constexpr long IDLE_TIME_MS = 5000;

// One slot of the connection table. The poll set and the timers keep pointers to slots, so the
// table is allocated once and does not move while the server runs.
typedef struct connecttab {
    int conn_state;
    // Index of the next released slot, -1 at the end of the list; meaningful only while this slot
    // is free.
    int next_free_connect;
    // Allocated when the slot is first used and kept when the connection ends, so the next
    // connection in the slot reuses it; server_shut_down deletes it.
    httpd_conn* hc;
    // Indexes into throttles, of which the first numtnums are valid. Each one stands for one count
    // in that throttle's num_sending, which conn_release gives back.
    int tnums[MAXTHROTTLENUMS];
    int numtnums;
    // Bytes per second, -1 when no throttle matched.
    long max_limit, min_limit;
    // Start of sending, last progress in either direction, and time of the accept. The last does
    // not move with traffic, so it can bound the whole reading phase.
    time_t started_at, active_at, accepted_at;
    Timer* wakeup_timer;
    Timer* linger_timer;
    long wouldblock_delay;
    // Body bytes sent so far, without the header; compared with the elapsed time to decide on a
    // pause.
    long long bytes;
    // One past the last body byte to send, so the body is finished when next_byte_index reaches
    // it.
    long long end_byte_index;
    long long next_byte_index;
    size_t body_end;  // read index at which the parsed request is complete
    int watched;  // -1 none, FDW_READ, FDW_WRITE
} connecttab;

// One line of the throttle file with its running measurement. Connections refer to entries by
// index, so entries are added before the loop starts and cleared only at shut-down.
typedef struct throttletab {
    std::string pattern;
    long max_limit, min_limit;
    // Smoothed bytes per second, recomputed by update_throttles from bytes_since_avg, which then
    // starts again at zero.
    long rate;
    long long bytes_since_avg;
    int num_sending;
} throttletab;

// Same values as WEBD_DefaultSettings. WEBD_SetSettings replaces the whole structure; idle reads
// its time limits on each pass, the rest is read during start-up.
WEBD_SETTINGS_S s_set = {443, 0, 60, 60, 300, "", "", 30000, 5000};
// The port asked for, which WEBD_MovePort changes at once; s_bound_port follows only when the loop
// has swapped the listener.
int32_t s_port_setting = 80;
std::atomic<int32_t> s_bound_port{0}, s_bound_https_port{0};
// The loop's wake descriptor (an eventfd) in one word with its wakers:
// bits 0-31 the descriptor + 1 (0: none), bits 32-63 the wakers writing to
// it. A waker counts itself in only while a descriptor is there, and the
// server closes it only once the descriptor is gone from the word and the
// wakers counted in are out, so no write ever reaches a reused number.
// Signal handlers wake too: the word is lock-free.
std::atomic<uint64_t> s_wake{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "wakers run in signal handlers");
// One waker in the upper half of the word. With descriptor 7 open and one waker writing, the word
// is kWaker + 8: 8 is the descriptor plus one.
constexpr uint64_t kWaker = 1ULL << 32;
constexpr uint64_t kWakeFdMask = kWaker - 1;

// Runs on other threads and in signal handlers, so it takes no lock. The exchange counts the waker
// in only if the word is still the one that was tested; when it changed, w is reloaded and the
// test for a descriptor is repeated.
void wake_write(void) {
    uint64_t w = s_wake.load();
    do {
        if ((w & kWakeFdMask) == 0) return;
    } while (!s_wake.compare_exchange_weak(w, w + kWaker));
    uint64_t one = 1;
    // The descriptor comes from w, the value before the count was added, whose low half is the
    // same. The result is ignored: a full eventfd counter is already readable, so the loop wakes
    // anyway.
    ssize_t r = write((int)(w & kWakeFdMask) - 1, &one, sizeof(one));
    (void)r;
    s_wake.fetch_sub(kWaker);
}

// Adding works as storing only because the low half is zero while no descriptor is open;
// wake_close must have run before a second open.
void wake_open(int fd) { s_wake.fetch_add((uint64_t)(fd + 1)); }

void wake_close(int fd) {
    if (fd < 0) return;
    // From here on new wakers see no descriptor and return. Those already counted in still hold
    // the number, so the close waits for the upper half to drop to zero.
    s_wake.fetch_and(~kWakeFdMask);
    while (s_wake.load() >= kWaker) sched_yield();
    close(fd);
}
int s_pending_listen_fd = -1;  // a moved HTTP listener waiting for its swap
// The address resolved at start-up; WEBD_MovePort copies it and changes the port, so a move keeps
// the bind address.
struct sockaddr_in s_listen_addr;

httpd_server* hs = nullptr;
connecttab* connects = nullptr;
// first_free_connect heads the list of released slots; -1 means that a slot must come from the
// untouched part of the table.
int num_connects = 0, max_connects = 0, first_free_connect = -1;
int used_connects = 0;  // entries ever used; the rest are zero
bool listeners_paused = false;
bool s_graceful = false;  // draining after a user-1 signal: listeners closed
volatile sig_atomic_t s_watchdog_flag = 0;  // set by the occasional timer, checked by SIGALRM
std::vector<throttletab> throttles;
long long stats_bytes = 0;
long stats_connections = 0;
time_t start_time = 0, stats_time = 0;  // server start, last statistics report
int stats_simultaneous = 0;

// Starts a new reporting period; the server's start time is kept apart, so the uptime is not
// affected.
void stats_reset(time_t now) {
    stats_connections = 0;
    stats_bytes = 0;
    stats_simultaneous = 0;
    stats_time = now;
}

// Ends the whole program from the server thread. Other threads (the receiver
// loop, the chip poll, the media threads) still run, so the static objects
// they use must not be destroyed under them: streams are flushed and the
// process leaves without running destructors.
[[noreturn]] void EndProgram(int s32Status) {
    fflush(nullptr);
    _exit(s32Status);
}

[[noreturn]] void die(const char* msg) {
    WLOG(LOG_CRIT, "%s", msg);
    EndProgram(1);
}

// Makes mode the one thing the connection waits for. A change of mode removes the descriptor and
// adds it again, and c goes along as the pointer that fdpoll_next_ready hands back to the loop.
void watch(connecttab* c, int mode) {
    if (c->watched == mode) return;
    if (c->watched != -1) fdpoll_del_fd(c->hc->conn_fd);
    fdpoll_add_fd(c->hc->conn_fd, c, mode);
    c->watched = mode;
}

// Needs conn_fd to be still valid, so it comes before httpd_end_conn wherever a connection ends.
void unwatch(connecttab* c) {
    if (c->watched == -1) return;
    fdpoll_del_fd(c->hc->conn_fd);
    c->watched = -1;
}

// Callers check listeners_paused first, so that a listener is not added or removed twice. The null
// pointer passed with each one is how the loop tells listeners from connections.
void listeners_watch(bool on) {
    for (int fd : {hs->listen6_fd, hs->listen6_tls_fd, hs->listen4_fd, hs->listen4_tls_fd}) {
        if (fd < 0) continue;
        if (on) fdpoll_add_fd(fd, nullptr, FDW_READ);
        else fdpoll_del_fd(fd);
    }
}

void conn_release(connecttab* c, struct timeval* tvP);

// Stops watching the listeners until a connection ends or the idle pass
// (table full, or no descriptor left to accept with: else the loop spins).
void listeners_pause(void) {
    if (listeners_paused) return;
    listeners_paused = true;
    listeners_watch(false);
}

// Called after each release and from the idle pass. It does nothing while the server is stopping,
// draining or still full, so callers need not check.
void listeners_resume(void) {
    if (!listeners_paused || !g_bWebServerRun || s_graceful || num_connects >= max_connects) return;
    listeners_paused = false;
    listeners_watch(true);
}
void conn_clear(connecttab* c, struct timeval* tvP);
void handle_send(connecttab* c, struct timeval* tvP);

// Ends a throttle pause. The timer is a one-shot that has now fired, so the pointer is cleared
// first; otherwise conn_release would drop it a second time.
void wakeup_connection(ClientData client_data, struct timeval* nowP) {
    connecttab* c = (connecttab*)client_data.p;
    c->wakeup_timer = nullptr;
    if (c->conn_state == CNST_PAUSING) {
        c->conn_state = CNST_SENDING;
        watch(c, FDW_WRITE);
        (void)nowP;
    }
}

// The linger time is over: the connection ends whether or not the client has closed. The fired
// timer is forgotten first, as in wakeup_connection.
void linger_clear_connection(ClientData client_data, struct timeval* nowP) {
    connecttab* c = (connecttab*)client_data.p;
    c->linger_timer = nullptr;
    conn_release(c, nowP);
}

// Ends a connection at once and returns its slot. Callers must not go on using the connection
// afterwards: the slot may be taken again by the next accept.
void conn_release(connecttab* c, struct timeval* tvP) {
    // Taken before httpd_end_conn, while the count still belongs to this connection.
    stats_bytes += c->hc->bytes_sent;
    unwatch(c);
    httpd_end_conn(c->hc, tvP->tv_sec);
    // Gives back the counts taken by check_throttles, including those taken before a refusal;
    // without this the remaining senders would get too small a share.
    for (int i = 0; i < c->numtnums; ++i) --throttles[(size_t)c->tnums[i]].num_sending;
    c->numtnums = 0;
    if (c->wakeup_timer) {
        timer_drop(c->wakeup_timer);
        c->wakeup_timer = nullptr;
    }
    if (c->linger_timer) {
        timer_drop(c->linger_timer);
        c->linger_timer = nullptr;
    }
    c->conn_state = CNST_FREE;
    // The slot goes to the head of the list, so the slot released last is reused first and its
    // httpd_conn with it.
    c->next_free_connect = first_free_connect;
    first_free_connect = (int)(c - connects);
    // Lowered before listeners_resume, which compares it with the maximum; the other way round a
    // full table would not start accepting again here.
    --num_connects;
    listeners_resume();
}

// The normal end of a connection. With should_linger set it stays open for a short while to drain
// what the client still sends, since closing with unread bytes would reset the connection and
// could destroy the answer; otherwise it is released at once.
void conn_clear(connecttab* c, struct timeval* tvP) {
    if (c->wakeup_timer) {
        timer_drop(c->wakeup_timer);
        c->wakeup_timer = nullptr;
    }
    // A second call for a lingering connection means that the waiting is over: clearing
    // should_linger sends it on to conn_release.
    if (c->conn_state == CNST_LINGERING) {
        if (c->linger_timer) {
            timer_drop(c->linger_timer);
            c->linger_timer = nullptr;
        }
        c->hc->should_linger = 0;
    }
    if (c->hc->should_linger && !c->hc->hooked) {
        unwatch(c);
        c->conn_state = CNST_LINGERING;
        // Half-close: the client sees the end of the answer while its remaining bytes can still be
        // read. TLS connections skip this step.
        if (!c->hc->is_ssl) shutdown(c->hc->conn_fd, SHUT_WR);
        watch(c, FDW_READ);
        ClientData cd;
        cd.p = c;
        if (c->linger_timer) WLOG(LOG_ERR, "replacing non-null linger_timer!");
        // Bounds the drain at half a second, so a client that keeps sending cannot keep the slot.
        c->linger_timer = timer_create(tvP, linger_clear_connection, cd, LINGER_TIME_MS, 0);
        if (!c->linger_timer) die("timer_create(linger_clear_connection) failed");
        return;
    }
    conn_release(c, tvP);
}

// Sends the pending response (and file bytes, when any), then clears.
void finish_connection(connecttab* c, struct timeval* tvP) {
    // The state is set before sending, because handle_send may return with data left; the loop and
    // the idle pass then treat the connection as sending.
    c->conn_state = CNST_SENDING;
    handle_send(c, tvP);
}

// Adds bytes sent to every throttle of the connection.
void throttle_add(connecttab* c, long long n) {
    for (int i = 0; i < c->numtnums; ++i) throttles[(size_t)c->tnums[i]].bytes_since_avg += n;
}

// Finds the throttles whose pattern matches the expanded file name and joins them. False means
// that one is over twice its maximum or under its minimum, and dispatch answers 503. With a
// maximum of 1000, a rate of 2000 is still admitted and 2001 is refused.
bool check_throttles(connecttab* c) {
    c->numtnums = 0;
    c->max_limit = c->min_limit = -1;
    for (size_t tnum = 0; tnum < throttles.size() && c->numtnums < MAXTHROTTLENUMS; ++tnum) {
        throttletab& t = throttles[tnum];
        if (!pattern_match(t.pattern.c_str(), c->hc->expnfilename.c_str())) continue;
        if (t.rate > t.max_limit * 2 || t.rate < t.min_limit) return false;
        if (t.num_sending < 0) {
            WLOG(LOG_ERR, "throttle sending count was negative - shouldn't happen!");
            t.num_sending = 0;
        }
        // Recorded together with the count, so an early return for a later throttle leaves nothing
        // that conn_release would miss.
        c->tnums[c->numtnums++] = (int)tnum;
        ++t.num_sending;
        // An equal share, this connection included. A limit of 3000 with a third sender gives
        // 1000; if a second throttle gives 800, the connection gets the lower value, 800.
        long l = t.max_limit / t.num_sending;
        if (c->max_limit == -1 || l < c->max_limit) c->max_limit = l;
        if (t.min_limit > c->min_limit) c->min_limit = t.min_limit;
    }
    return true;
}

// Sends in two phases, first the queued response and then the file range, and returns whenever the
// socket is full or a pause is due. All progress is kept in the connection, so the next call
// continues where this one stopped. On return the connection may already be released.
void handle_send(connecttab* c, struct timeval* tvP) {
    httpd_conn* hc = c->hc;
    if (!hc->response.empty()) {
        // True when a file body follows the header. If the file is also mapped, both go through
        // sendmsg; otherwise sendfile sends the body afterwards.
        int more = c->next_byte_index < c->end_byte_index && hc->file_address;
        // A small mapped body goes out with the header in one gathered write.
        const char* body = more ? hc->file_address->addr : nullptr;
        size_t before = hc->response_off;
        long long body_before = c->next_byte_index;
        // Outcome of the loop: 1 the whole response is out, 0 the socket is full, -1 the
        // connection failed.
        int f;
        for (;;) {
            size_t left = hc->response.size() - hc->response_off;
            // Only the header decides the end of the loop. Mapped body bytes that did not fit are
            // left to the sendfile phase, which starts at next_byte_index.
            if (!left) {
                f = 1;
                break;
            }
            struct iovec iov[2];
            iov[0].iov_base = (void*)(hc->response.data() + hc->response_off);
            iov[0].iov_len = left;
            struct msghdr msg;
            memset(&msg, 0, sizeof(msg));
            msg.msg_iov = iov;
            msg.msg_iovlen = 1;
            if (body && c->next_byte_index < c->end_byte_index) {
                iov[1].iov_base = (void*)(body + c->next_byte_index);
                iov[1].iov_len = (size_t)(c->end_byte_index - c->next_byte_index);
                msg.msg_iovlen = 2;
            }
            // No MSG_MORE on the last bytes: held back, they would be dropped
            // by the reset that a close with unread request bytes sends.
            ssize_t r = sendmsg(hc->conn_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT | (more && !body ? MSG_MORE : 0));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                f = 0;
                break;
            }
            if (r <= 0) {
                f = -1;
                break;
            }
            // One count covers both buffers and the header comes first. With 200 header bytes left
            // and 500 written, 200 go to the header and 300 advance the body.
            size_t head = std::min((size_t)r, left);
            hc->response_off += head;
            c->next_byte_index += (long long)((size_t)r - head);
            c->bytes += (long long)((size_t)r - head);
            hc->bytes_sent += r;
        }
        // Measured over the whole loop, which may have written more than once.
        long long sent = (long long)(hc->response_off - before) + (c->next_byte_index - body_before);
        // Only real progress counts as activity, so a client that takes nothing runs into the idle
        // limit.
        if (sent > 0) c->active_at = tvP->tv_sec;
        if (f == -1) {
            conn_release(c, tvP);
            return;
        }
        throttle_add(c, sent);
        if (f == 0) {
            watch(c, FDW_WRITE);
            return;
        }
        // An empty response is what makes later calls go straight to the file phase.
        hc->response.clear();
        hc->response_off = 0;
    }
    if (hc->file_address && c->next_byte_index < c->end_byte_index) {
        long long left = c->end_byte_index - c->next_byte_index;
        // A throttled connection sends at most a quarter of its rate per call, so it cannot
        // overshoot by much before the rate check below: 8000 bytes per second gives pieces of
        // 2000. The lower bound of 1 keeps a tiny limit from producing an empty send, which would
        // look like a shrunken file.
        long long cap = c->max_limit > 0 ? std::max(c->max_limit / 4, 1L) : 1000000000LL;
        if (left > cap) left = cap;
        // sendfile reads at this offset and leaves the descriptor's own position alone, so several
        // responses can read from the same open file.
        off_t off = (off_t)c->next_byte_index;
        ssize_t r = sendfile(hc->conn_fd, hc->file_address->fd, &off, (size_t)left);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                watch(c, FDW_WRITE);
                return;
            }
            // A client that goes away is ordinary and ends without a log entry, as does EINVAL;
            // other errors are logged.
            if (errno != EPIPE && errno != EINVAL && errno != ECONNRESET)
                WLOG(LOG_ERR, "write - %m sending %.80s", hc->encodedurl.c_str());
            conn_release(c, tvP);
            return;
        }
        if (r == 0) {
            // The file shrank under us: the promised length cannot be kept.
            conn_release(c, tvP);
            return;
        }
        c->active_at = tvP->tv_sec;
        c->next_byte_index += r;
        c->bytes += r;
        hc->bytes_sent += r;
        throttle_add(c, r);
        if (c->next_byte_index < c->end_byte_index) {
            if (c->max_limit > 0) {
                long elapsed = (long)(tvP->tv_sec - c->started_at);
                // Time is in whole seconds; within the first second this avoids a division by
                // zero.
                if (elapsed == 0) elapsed = 1;
                if (c->bytes / elapsed > c->max_limit) {
                    c->conn_state = CNST_PAUSING;
                    // The socket may well be writable during the pause; left in the poll set it
                    // would keep waking the loop for nothing.
                    unwatch(c);
                    // The time at which the bytes sent would match the limit, less the time
                    // already used. 10000 bytes at a limit of 1000 after 4 seconds gives 10 - 4 =
                    // 6 seconds. Whole-number division can yield 0, as for 2500 bytes after 2
                    // seconds, hence the minimum of 500 ms.
                    long ms = (long)((c->bytes / c->max_limit - elapsed) * 1000);
                    if (ms < 500) ms = 500;
                    ClientData cd;
                    cd.p = c;
                    if (c->wakeup_timer) WLOG(LOG_ERR, "replacing non-null wakeup_timer!");
                    c->wakeup_timer = timer_create(tvP, wakeup_connection, cd, ms, 0);
                    if (!c->wakeup_timer) die("timer_create(wakeup_connection) failed");
                    return;
                }
            }
            // One piece per call, even if the socket would take more, so a large file does not
            // keep the loop from the other connections.
            watch(c, FDW_WRITE);
            return;
        }
    }
    conn_clear(c, tvP);
}

// Answers a request that never became complete or valid. Any status but 408 is sent as 400. The
// connection may be gone on return, so callers return at once.
void send_head_error(connecttab* c, struct timeval* tvP, int status) {
    if (status == 408)
        httpd_send_err(c->hc, 408, httpd_err408title, "", httpd_err408form, "");
    else
        httpd_send_err(c->hc, 400, httpd_err400title, "", httpd_err400form, "");
    finish_connection(c, tvP);
}

// Runs a complete request. The throttles are checked first, so a refused request does not reach
// httpd_serve_request. On both error paths the byte range is still 0 to 0 from the accept, so only
// the queued response is sent.
void dispatch(connecttab* c, struct timeval* tvP) {
    httpd_conn* hc = c->hc;
    if (!check_throttles(c)) {
        httpd_send_err(hc, 503, httpd_err503title, "", httpd_err503form, hc->encodedurl.c_str());
        finish_connection(c, tvP);
        return;
    }
    if (httpd_serve_request(hc, tvP->tv_sec) < 0) {
        finish_connection(c, tvP);
        return;
    }
    if (hc->got_range) {
        c->next_byte_index = hc->first_byte_index;
        // The range is inclusive and the end index exclusive: bytes 100 to 199 give 100 and 200,
        // which is 100 bytes.
        c->end_byte_index = hc->last_byte_index + 1;
    } else {
        c->next_byte_index = 0;
        // A negative size means that no length is known; nothing is then sent from a file.
        c->end_byte_index = hc->bytes_to_send < 0 ? 0 : hc->bytes_to_send;
    }
    c->started_at = tvP->tv_sec;
    c->wouldblock_delay = 0;
    // Without an open file there is no body to take from one: whatever is to be sent is already in
    // the response.
    if (!hc->file_address) c->end_byte_index = 0;
    finish_connection(c, tvP);
}

// Does one recv per call and then decides whether the request is complete. Until the head is
// parsed the buffer grows by doubling up to the head limit; afterwards, for an internal request
// with a body, it grows straight to the size needed. On return the connection may be released.
void handle_read(connecttab* c, struct timeval* tvP) {
    httpd_conn* hc = c->hc;
    size_t want;
    if (!hc->parsed) {
        if (hc->read_idx >= HTTPD_HEAD_MAX + 100) {
            send_head_error(c, tvP, 400);
            return;
        }
        want = std::min(std::max(hc->read_size * 2, HTTPD_READ_FIRST), HTTPD_HEAD_MAX + 100);
    } else {
        want = c->body_end;
    }
    // One byte stays free for the terminator written before the raw procedure is called, so the
    // buffer counts as full one byte early.
    if (hc->read_idx + 1 >= hc->read_size && httpd_grow_read_buf(hc, want) < 0) {
        conn_release(c, tvP);
        return;
    }
    size_t room = hc->read_size - 1 - hc->read_idx;
    // The slot's buffer may be larger than a head is allowed to be; this keeps an unfinished head
    // from using the extra space.
    if (!hc->parsed && hc->read_idx + room > HTTPD_HEAD_MAX + 100) room = HTTPD_HEAD_MAX + 100 - hc->read_idx;
    ssize_t r = recv(hc->conn_fd, hc->read_buf + hc->read_idx, room, MSG_DONTWAIT);
    // The client closed its side before the request was complete; it may still be reading, so it
    // gets an answer.
    if (r == 0) {
        send_head_error(c, tvP, 400);
        return;
    }
    if (r < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
        send_head_error(c, tvP, 400);
        return;
    }
    hc->read_idx += (size_t)r;
    c->active_at = tvP->tv_sec;
    // The raw procedure sees everything read so far, again after each read. Any result but 200
    // means that it has dealt with the connection: marked as hooked, it is flushed and released
    // without parsing or lingering.
    if (RawRequestProc raw = httpd_raw_proc()) {
        hc->read_buf[hc->read_idx] = '\0';
        if (raw(hc->conn_fd, hc->read_buf, (int32_t)hc->read_idx) != 200) {
            hc->hooked = 1;
            httpd_flush_response(hc);
            conn_release(c, tvP);
            return;
        }
    }
    if (!hc->parsed) {
        int gr = httpd_got_request(hc);
        if (gr == GR_NO_REQUEST) {
            // A full buffer without the end of the head can never become a request, so waiting for
            // more would be pointless.
            if (hc->read_idx >= HTTPD_HEAD_MAX + 100) send_head_error(c, tvP, 400);
            return;
        }
        if (gr == GR_BAD_REQUEST) {
            send_head_error(c, tvP, 400);
            return;
        }
        if (httpd_parse_request(hc) < 0) {
            finish_connection(c, tvP);
            return;
        }
        // Internal requests get their whole body before the procedure runs,
        // whatever the method, when it fits their limit. A larger one is not
        // read at all (the procedure finds it incomplete and refuses it); the
        // close lingers so that the client still reads the answer.
        c->body_end = hc->checked_idx;
        if (hc->internal && hc->contentlength > 0) {
            // Head and body together must fit the limit. With a limit of 10000 and a head of 400
            // bytes, a body of up to 9600 is read and body_end becomes the head plus the body.
            if (hc->contentlength <= httpd_body_limit(hc) - (long long)hc->checked_idx)
                c->body_end = hc->checked_idx + (size_t)hc->contentlength;
            else
                hc->should_linger = 1;
        }
    }
    // For requests without a body to wait for, body_end is the end of the head, so this passes in
    // the same call that parsed it.
    if (hc->read_idx < c->body_end) return;
    // Reading is over; handle_send watches the socket again, for writing, if the answer does not
    // go out at once.
    unwatch(c);
    dispatch(c, tvP);
}

// Reads and discards what the client still sends. Its close or an error ends the linger early;
// otherwise linger_timer does.
void handle_linger(connecttab* c, struct timeval* tvP) {
    char buf[4096];
    ssize_t r = recv(c->hc->conn_fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (r <= 0) conn_release(c, tvP);
}

// 1 when nothing is pending any more, 0 otherwise.
int conn_accept_all(struct timeval* tvP, int listen_fd, int is_ssl) {
    for (;;) {
        if (num_connects >= max_connects) {
            WLOG(LOG_WARNING, "too many connections!");
            listeners_pause();
            return 0;
        }
        // Released slots go first; only when there are none is the next untouched one taken. The
        // table is therefore in use only up to used_connects, which is as far as the scans go.
        if (first_free_connect == -1 && used_connects < max_connects) {
            connects[used_connects].next_free_connect = -1;
            first_free_connect = used_connects++;
        }
        if (first_free_connect == -1 || connects[first_free_connect].conn_state != CNST_FREE)
            die("the connects free list is messed up");
        connecttab* c = &connects[first_free_connect];
        if (!c->hc) {
            c->hc = new (std::nothrow) httpd_conn();
            if (!c->hc) {
                WLOG(LOG_ERR, "out of memory allocating an httpd_conn");
                // The waiting connection is taken and closed unserved. Left in the queue, it would
                // keep the listener ready and the loop busy.
                int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return 1;
                close(fd);
                continue;
            }
            c->hc->initialized = 0;
            c->hc->conn_fd = -1;
        }
        int r = httpd_get_conn(hs, listen_fd, c->hc, is_ssl);
        if (r == GC_NO_MORE) return 1;
        if (r == GC_FAIL) {
            // Out of descriptors or kernel memory: retrying at once would fail the same way, so
            // accepting stops until a connection ends or the idle pass runs.
            if (c->hc->initialized && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
                listeners_pause();
                return 0;
            }
            // The connection object could not be set up, so this connection is taken from the
            // queue and dropped, as above.
            if (!c->hc->initialized) {
                int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return 1;
                close(fd);
            }
            continue;
        }
        c->conn_state = CNST_READING;
        // The slot leaves the free list only after a successful accept; every failure above leaves
        // it at the head for the next try.
        first_free_connect = c->next_free_connect;
        c->next_free_connect = -1;
        ++num_connects;
        c->active_at = c->accepted_at = tvP->tv_sec;
        c->wakeup_timer = c->linger_timer = nullptr;
        c->next_byte_index = c->end_byte_index = 0;
        c->bytes = 0;
        c->numtnums = 0;
        c->max_limit = c->min_limit = -1;
        // An untouched slot holds 0 here, not -1. Without this, watch could take the descriptor
        // for one already in the poll set.
        c->watched = -1;
        watch(c, FDW_READ);
        ++stats_connections;
        if (num_connects > stats_simultaneous) stats_simultaneous = num_connects;
        // The request often came with the handshake: try it now.
        handle_read(c, tvP);
    }
}

// Runs every 5 seconds, so a time limit is noticed up to about 5 seconds after it has passed.
void idle(ClientData, struct timeval* nowP) {
    listeners_resume();
    cgi_reap();  // also when another handler took the child signal
    for (int i = 0; i < used_connects; ++i) {
        connecttab* c = &connects[i];
        switch (c->conn_state) {
        case CNST_READING:
            // The deadline counts from the accept: a parsed request still
            // reading is an internal one waiting for its body, and a body
            // trickle must not hold the entry for ever either.
            if (nowP->tv_sec - c->active_at >= s_set.s32ReadIdleSec ||
                nowP->tv_sec - c->accepted_at >= s_set.s32HeadDeadlineSec) {
                WLOG(LOG_INFO, "%.80s connection timed out reading", httpd_ntoa(c->hc));
                // The socket is taken out of the read set first; the 408 answer then waits for
                // writability only if it cannot be sent at once.
                unwatch(c);
                send_head_error(c, nowP, 408);
            }
            break;
        case CNST_SENDING:
        case CNST_PAUSING:
            if (nowP->tv_sec - c->active_at >= s_set.s32SendIdleSec) {
                WLOG(LOG_INFO, "%.80s connection timed out sending", httpd_ntoa(c->hc));
                // The client has stopped taking data, so lingering for it would only hold the slot
                // longer.
                c->hc->should_linger = 0;
                conn_clear(c, nowP);
            }
            break;
        default:
            break;
        }
    }
}

// Measures each throttle and shares its limit out again. Shares change as connections join and
// leave, so those already sending must be brought up to date, not only new ones.
void update_throttles(ClientData, struct timeval*) {
    for (size_t tnum = 0; tnum < throttles.size(); ++tnum) {
        throttletab& t = throttles[tnum];
        // The old rate weighs two thirds and the new measurement one third, which evens out
        // bursts. An old rate of 900 and 6000 bytes in 2 seconds give (1800 + 3000) / 3 = 1600.
        t.rate = (long)((2 * t.rate + t.bytes_since_avg / THROTTLE_TIME) / 3);
        t.bytes_since_avg = 0;
        if (t.num_sending > 0) {
            if (t.rate > t.max_limit)
                WLOG(t.rate > t.max_limit * 2 ? LOG_NOTICE : LOG_INFO,
                     "throttle #%d '%.80s' rate %ld exceeding limit %ld; %d sending", (int)tnum, t.pattern.c_str(),
                     t.rate, t.max_limit, t.num_sending);
            if (t.rate < t.min_limit)
                WLOG(LOG_NOTICE, "throttle #%d '%.80s' rate %ld lower than minimum %ld; %d sending", (int)tnum,
                     t.pattern.c_str(), t.rate, t.min_limit, t.num_sending);
        }
    }
    for (int i = 0; i < used_connects; ++i) {
        connecttab* c = &connects[i];
        if ((c->conn_state == CNST_SENDING || c->conn_state == CNST_PAUSING) && c->numtnums > 0) {
            c->max_limit = -1;
            for (int j = 0; j < c->numtnums; ++j) {
                throttletab& t = throttles[(size_t)c->tnums[j]];
                // A paused connection keeps its count and so its share; the lower bound of 1
                // guards the division.
                long l = t.max_limit / std::max(t.num_sending, 1);
                if (c->max_limit == -1 || l < c->max_limit) c->max_limit = l;
            }
        }
    }
}

// Housekeeping every two minutes. It also shows that the loop is still turning: the SIGALRM
// handler aborts the program if the flag was not set since the previous alarm.
void occasional(ClientData, struct timeval* nowP) {
    fcache_expire(nowP->tv_sec);
    timer_release_free();
    s_watchdog_flag = 1;
}

// Throttle file: "pattern max" or "pattern min-max" per line, '#' comments.
void read_throttlefile(const char* tf) {
    // A file that cannot be opened ends the program, while a line that cannot be read is reported
    // and skipped.
    FILE* fp = PLAT_FopenPlain(tf, "r");
    if (!fp) {
        WLOG(LOG_CRIT, "%.80s - %m", tf);
        perror(tf);
        EndProgram(1);
    }
    char buf[5000];
    while (fgets(buf, sizeof(buf), fp)) {
        char* cp = strchr(buf, '#');
        if (cp) *cp = '\0';
        size_t l = strlen(buf);
        while (l > 0 && strchr(" \t\r\n", buf[l - 1])) buf[--l] = '\0';
        if (l == 0) continue;
        char pattern[4901];
        long max_limit, min_limit;
        // The range form must be tried first, because the plain form also accepts "100-200" and
        // would take 100 as the maximum. For a plain "500" this try yields only two values and the
        // second form reads it again.
        if (sscanf(buf, " %4900[^ \t] %ld-%ld", pattern, &min_limit, &max_limit) == 3) {
        } else if (sscanf(buf, " %4900[^ \t] %ld", pattern, &max_limit) == 2) {
            min_limit = 0;
        } else {
            WLOG(LOG_CRIT, "unparsable line in %.80s - %.80s", tf, buf);
            fprintf(stderr, "webd: unparsable line in %.80s - %.80s\n", tf, buf);
            continue;
        }
        std::string p = pattern[0] == '/' ? pattern + 1 : pattern;
        for (size_t q; (q = p.find("|/")) != std::string::npos;) p.erase(q + 1, 1);
        throttles.push_back(throttletab{p, max_limit, min_limit, 0, 0, 0});
    }
    fclose(fp);
}

[[noreturn]] void usage(const char* argv0) {
    fprintf(stderr,
            "usage:  %s [-C configfile] [-p port][-https port][-d dir] [-r|-nor] [-dd data_dir] [-s|-nos] [-v|-nov] "
            "[-g|-nog] [-u user] [-c cgipat] [-t throttles] [-h host] [-l logfile] [-i pidfile] [-T charset] "
            "[-P P3P] [-M maxage] [-V] [-D]\n",
            argv0);
    EndProgram(1);
}

// The command line's result. An empty dir or hostname is filled in from the settings afterwards.
struct Options {
    int port = 80;
    std::string dir;
    int no_symlink_check = 0;
    int do_vhost = 0;
    int do_global_passwd = 0;
    std::string cgi_pattern;
    int cgi_limit = 0;
    std::string throttlefile;
    std::string hostname;
    std::string logfile;
    std::string user = "nobody";
    std::string charset = "UTF-8";
    std::string p3p;
    int max_age = -1;
    int debug = 0;
    int change_root = 0;
    std::string data_dir;
    std::string pidfile;
};

// Parses the argument vector. The change of root and the data directory are
// read but not acted on (see note_unused_options).
void parse_args(int argc, char** argv, Options* o) {
    int an = 1;
    // An option that needs a value but stands last fails this test in its branch and falls through
    // to usage.
    auto has_value = [&]() { return an + 1 < argc; };
    while (an < argc && argv[an][0] == '-') {
        const char* a = argv[an];
        if (strcmp(a, "-V") == 0) {
            puts(SERVER_SOFTWARE);
            EndProgram(0);
        } else if (strcmp(a, "-C") == 0 && has_value()) {
            ++an;
            o->user = "root";
            o->cgi_pattern = "cgi-bin/**";
            o->port = 80;
            o->hostname.clear();
            o->no_symlink_check = 1;
            o->do_global_passwd = 1;
            o->debug = 1;
            o->cgi_limit = 30;
        } else if (strcmp(a, "-p") == 0 && has_value()) {
            o->port = (int)strtol(argv[++an], nullptr, 10);
        } else if (strcmp(a, "-d") == 0 && has_value()) {
            o->dir = argv[++an];
        } else if (strcmp(a, "-r") == 0) {
            o->change_root = 1;
            o->no_symlink_check = 1;
        } else if (strcmp(a, "-nor") == 0) {
            o->change_root = 0;
            o->no_symlink_check = 0;
        } else if (strcmp(a, "-dd") == 0 && has_value()) {
            o->data_dir = argv[++an];
        } else if (strcmp(a, "-i") == 0 && has_value()) {
            o->pidfile = argv[++an];
        } else if (strcmp(a, "-s") == 0) {
            o->no_symlink_check = 0;
        } else if (strcmp(a, "-nos") == 0) {
            o->no_symlink_check = 1;
        } else if (strcmp(a, "-u") == 0 && has_value()) {
            o->user = argv[++an];
        } else if (strcmp(a, "-c") == 0 && has_value()) {
            o->cgi_pattern = argv[++an];
        } else if (strcmp(a, "-t") == 0 && has_value()) {
            o->throttlefile = argv[++an];
        } else if (strcmp(a, "-h") == 0 && has_value()) {
            o->hostname = argv[++an];
        } else if (strcmp(a, "-l") == 0 && has_value()) {
            o->logfile = argv[++an];
        } else if (strcmp(a, "-v") == 0) {
            o->do_vhost = 1;
        } else if (strcmp(a, "-nov") == 0) {
            o->do_vhost = 0;
        } else if (strcmp(a, "-g") == 0) {
            o->do_global_passwd = 1;
        } else if (strcmp(a, "-nog") == 0) {
            o->do_global_passwd = 0;
        } else if (strcmp(a, "-T") == 0 && has_value()) {
            o->charset = argv[++an];
        } else if (strcmp(a, "-P") == 0 && has_value()) {
            o->p3p = argv[++an];
        } else if (strcmp(a, "-M") == 0 && has_value()) {
            o->max_age = (int)strtol(argv[++an], nullptr, 10);
        } else if (strcmp(a, "-D") == 0) {
            o->debug = 1;
        } else {
            usage(argv[0]);
        }
        ++an;
    }
    // Reached with arguments left over when one does not start with a dash.
    if (an != argc) usage(argv[0]);
}

// The server is a thread of the program: it never changes the process's
// root or working directory, which every other thread relies on. Files are
// served beneath the web root's descriptor whatever those options say.
void note_unused_options(const Options& o) {
    if (o.change_root)
        WLOG(LOG_NOTICE, "-r has no effect: the server is a thread of the program and does not change its root");
    if (!o.data_dir.empty())
        WLOG(LOG_NOTICE, "-dd %.80s has no effect: the server is a thread of the program and does not change "
                         "its directory",
             o.data_dir.c_str());
}

// Running as uid 0: the uid and gid of the user that will own the log file.
// An unknown user ends the program. false when not running as uid 0. The
// account file is read directly (no name-service modules, which a statically
// linked program cannot load safely).
bool lookup_user(const std::string& user, uid_t* uid, gid_t* gid) {
    if (getuid() != 0) return false;
    struct passwd pw, *found = nullptr;
    // Holds the strings that pw points to, so it must outlive the name comparison below.
    std::vector<char> buf(16384);
    FILE* fp = PLAT_FopenPlain("/etc/passwd", "re");
    while (fp && fgetpwent_r(fp, &pw, buf.data(), buf.size(), &found) == 0)
        if (user == found->pw_name) break;
    // After the loop found is the matching entry or null. A missing account file also leaves it
    // null and is treated as an unknown user.
    if (fp && found && user != found->pw_name) found = nullptr;
    if (fp) fclose(fp);
    if (!found) {
        WLOG(LOG_CRIT, "unknown user - '%.80s'", user.c_str());
        fprintf(stderr, "webd: unknown user - '%s'\n", user.c_str());
        EndProgram(1);
    }
    *uid = pw.pw_uid;
    *gid = pw.pw_gid;
    return true;
}

// The access log: "/dev/null" none (no_log set), "-" standard output, else
// the file opened for append and, as uid 0, given to the user.
FILE* open_logfile(const std::string& name, bool as_root, uid_t uid, gid_t gid, int* no_log) {
    *no_log = 0;
    // No name means no log stream, but no_log stays 0, which tells this case apart from
    // "/dev/null".
    if (name.empty()) return nullptr;
    if (name == "/dev/null") {
        *no_log = 1;
        return nullptr;
    }
    if (name == "-") return stdout;
    FILE* fp = PLAT_FopenPlain(name.c_str(), "ae");
    if (!fp) {
        WLOG(LOG_CRIT, "%.80s - %m", name.c_str());
        perror(name.c_str());
        EndProgram(1);
    }
    if (name[0] != '/') {
        WLOG(LOG_WARNING, "logfile is not an absolute path, you may not be able to re-open it");
        fprintf(stderr, "webd: logfile is not an absolute path, you may not be able to re-open it\n");
    }
    // Done on the open stream, so the file changed is the one just opened. Failure is only a
    // warning; logging goes on.
    if (as_root && fchown(fileno(fp), uid, gid) < 0) {
        WLOG(LOG_WARNING, "fchown logfile - %m");
        perror("fchown logfile");
    }
    return fp;
}

// The number is that of the whole program, since the server is one of its threads. An existing
// file is overwritten.
void write_pidfile(const std::string& name) {
    FILE* fp = PLAT_FopenPlain(name.c_str(), "we");
    if (!fp) {
        WLOG(LOG_CRIT, "%.80s - %m", name.c_str());
        EndProgram(1);
    }
    fprintf(fp, "%d\n", (int)getpid());
    fclose(fp);
}

// IPv4 only. An empty host means all local addresses, a dotted address is used as it is, and only
// other names go to the resolver, whose first result is taken. Failure ends the program, so the
// result is true whenever it returns.
bool lookup_address(const std::string& host, unsigned short port, struct sockaddr_in* sa) {
    memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    if (host.empty()) {
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (inet_pton(AF_INET, host.c_str(), &sa->sin_addr) == 1) return true;
    struct addrinfo hints, *ai = nullptr;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &ai) != 0 || !ai) {
        WLOG(LOG_CRIT, "gethostbyname %.80s failed", host.c_str());
        fprintf(stderr, "webd: gethostbyname %s failed\n", host.c_str());
        EndProgram(1);
    }
    sa->sin_addr = ((struct sockaddr_in*)ai->ai_addr)->sin_addr;
    freeaddrinfo(ai);
    return true;
}

// Asks the socket, not the settings: when port 0 was requested, the kernel has chosen the number.
// 0 when there is no listener or it cannot be told.
int bound_port(int fd) {
    struct sockaddr_in sa;
    socklen_t l = sizeof(sa);
    if (fd < 0 || getsockname(fd, (struct sockaddr*)&sa, &l) != 0) return 0;
    return ntohs(sa.sin_port);
}

// Signals only set flags and wake the loop; the server thread does the work.
std::atomic<int> s_sig_term{0}, s_sig_usr1{0}, s_sig_usr2{0}, s_sig_hup{0};
std::string s_logfile;

void wake_from_signal(void) { wake_write(); }

void handle_signal(int sig) {
    // The handler can interrupt code between a failed call and its look at errno, and the write in
    // the wake may change it.
    int saved = errno;
    switch (sig) {
    case SIGTERM:
    case SIGINT: s_sig_term = sig; break;
    case SIGUSR1: s_sig_usr1 = 1; break;
    case SIGUSR2: s_sig_usr2 = 1; break;
    case SIGHUP: s_sig_hup = 1; break;
    case SIGALRM:
        if (!s_watchdog_flag) {
            // A core file with a relative name is written to the working directory, so this sends
            // it to /tmp.
            int r = chdir("/tmp");
            (void)r;
            abort();
        }
        // The flag must be set again before the next alarm. At one occasional pass every 120
        // seconds, about three fit into the 360.
        s_watchdog_flag = 0;
        alarm(360);
        break;
    default: break;
    }
    wake_from_signal();
    errno = saved;
}

// The server's signals, and the handlers the program had before the start:
// the handlers are process-wide, so stop puts the program's own back.
// (The child signal is the CGI module's, and only once a program has run.)
constexpr int kServerSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP, SIGALRM};
constexpr size_t kNumServerSignals = sizeof(kServerSignals) / sizeof(kServerSignals[0]);
struct sigaction s_prev_actions[kNumServerSignals];

void install_signals(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = handle_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Cleared before the handlers are installed, so a signal left over from an earlier run does
    // not stop this one, and one arriving after the installation is not lost.
    s_sig_term = s_sig_usr1 = s_sig_usr2 = s_sig_hup = 0;
    for (size_t i = 0; i < kNumServerSignals; ++i) sigaction(kServerSignals[i], &sa, &s_prev_actions[i]);
    s_graceful = false;
}

void restore_signals(void) {
    for (size_t i = 0; i < kNumServerSignals; ++i) sigaction(kServerSignals[i], &s_prev_actions[i], nullptr);
}

// Counts since the last report (or the start), then the modules' own.
void server_stats(struct timeval* tvP) {
    time_t now = tvP->tv_sec;
    long secs = (long)(now - stats_time);
    WLOG(LOG_NOTICE, "up %ld seconds, stats for %ld seconds:", (long)(now - start_time), secs);
    // A report within the same second as the last one has no duration to divide by and leaves the
    // line out.
    if (secs > 0)
        WLOG(LOG_NOTICE,
             "  webd - %ld connections (%g/sec), %d max simultaneous, %lld bytes (%g/sec), %d httpd_conns allocated",
             stats_connections, (double)stats_connections / (double)secs, stats_simultaneous, stats_bytes,
             (double)stats_bytes / (double)secs, used_connects);
    stats_reset(now);
    fcache_stats();
    fdpoll_stats(secs);
    timer_stats();
}

// Frees everything but the poll set and the wake descriptor, which WEBD_Main closes. Connections
// go first, while the server object and the cached files they use still exist, and the listeners
// leave the poll set before the server object is freed.
void server_shut_down(struct timeval* tvP) {
    server_stats(tvP);
    for (int i = 0; i < used_connects; ++i) {
        connecttab* c = &connects[i];
        if (c->conn_state != CNST_FREE) {
            unwatch(c);
            // Called directly, not through conn_release, which could start watching the listeners
            // again. Counts and timers left behind are cleared below as a whole.
            httpd_end_conn(c->hc, tvP->tv_sec);
        }
        if (c->hc) {
            free(c->hc->read_buf);
            delete c->hc;
        }
    }
    if (hs) {
        // Paused listeners are already out of the poll set; after a graceful stop they are closed
        // as well.
        if (!listeners_paused) listeners_watch(false);
        if (hs->root_fd >= 0) close(hs->root_fd);
        httpd_server_free(hs);
        hs = nullptr;
    }
    cgi_stop_all();
    fcache_release_all();
    timer_drop_all();
    free(connects);
    connects = nullptr;
    num_connects = max_connects = used_connects = 0;
    throttles.clear();
}
}  // namespace

void WEBD_DefaultSettings(WEBD_SETTINGS_S* pstSet) {
    *pstSet = WEBD_SETTINGS_S{443, 0, 60, 60, 300, "", "", 30000, 5000};
}

void WEBD_SetSettings(const WEBD_SETTINGS_S* pstSet) { s_set = *pstSet; }
int32_t WEBD_GetPort(void) { return s_port_setting; }
int32_t WEBD_GetBoundPort(void) { return s_bound_port; }
int32_t WEBD_GetBoundHttpsPort(void) { return s_bound_https_port; }

// Binds the new port at once but leaves the swap to the loop. Since the new listener is bound
// before the old one is given up, a port that cannot be bound returns -1 and the server stays
// where it is.
int32_t WEBD_MovePort(int32_t s32Port) {
    if (!hs || s32Port <= 0 || s32Port > 65535) return -1;
    if (s32Port == s_bound_port && s_pending_listen_fd < 0) {
        s_port_setting = s32Port;  // already served there: nothing to bind
        return 0;
    }
    struct sockaddr_in sa = s_listen_addr;
    sa.sin_port = htons((uint16_t)s32Port);
    httpd_server tmp;
    tmp.listen4_fd = tmp.listen4_tls_fd = -1;
    if (httpd_server_listen(&tmp, &sa, nullptr) < 0) return -1;
    // An earlier move that the loop has not carried out yet is replaced; the last one asked for
    // counts.
    if (s_pending_listen_fd >= 0) close(s_pending_listen_fd);
    s_pending_listen_fd = tmp.listen4_fd;
    // The descriptor now belongs to s_pending_listen_fd, so the temporary object gives it up.
    tmp.listen4_fd = -1;
    s_port_setting = s32Port;
    return 0;
}

// Makes the loop look at its flags without waiting for a socket or timer. Does nothing while no
// wake descriptor is open.
void WEBD_Wake(void) { wake_write(); }

// The server thread from start to stop. Everything that can fail for good ends the program during
// start-up; a return happens only after an orderly stop through g_bWebServerRun or a graceful
// drain.
void* WEBD_Main(void* pArg) {
    WEBD_ARG_S* arg = (WEBD_ARG_S*)pArg;
    prctl(PR_SET_NAME, "webdmain");
    Options o;
    parse_args(arg->argc, arg->argv, &o);
    // The command line wins over the settings, which only fill what it left empty.
    if (o.dir.empty()) o.dir = s_set.azRoot;
    if (o.hostname.empty()) o.hostname = s_set.azBindAddr;
    s_port_setting = o.port;
    tzset();
    struct sockaddr_in sa, sa_tls;
    lookup_address(o.hostname, (unsigned short)o.port, &sa);
    s_listen_addr = sa;
    // Port 0 still asks for a TLS listener, on a port the kernel chooses; a negative setting turns
    // it off.
    bool want_tls = s_set.s32HttpsPort >= 0;
    if (want_tls) lookup_address(o.hostname, (unsigned short)s_set.s32HttpsPort, &sa_tls);
    if (!o.throttlefile.empty()) read_throttlefile(o.throttlefile.c_str());

    note_unused_options(o);
    uid_t log_uid = 0;
    gid_t log_gid = 0;
    bool as_root = lookup_user(o.user, &log_uid, &log_gid);
    int no_log = 0;
    FILE* logfp = open_logfile(o.logfile, as_root, log_uid, log_gid, &no_log);

    // The web root is a directory descriptor; the process's directory stays.
    std::string cwd;
    if (!o.dir.empty()) {
        char real[PATH_MAX];
        if (!realpath(o.dir.c_str(), real)) {
            WLOG(LOG_CRIT, "chdir - %m");
            perror("chdir");
            EndProgram(1);
        }
        cwd = real;
    } else {
        char buf[4096];
        if (!getcwd(buf, sizeof(buf))) die("getcwd failed");
        cwd = buf;
    }
    int root_fd = PLAT_OpenAt(AT_FDCWD, cwd.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        WLOG(LOG_CRIT, "chdir - %m");
        perror("chdir");
        EndProgram(1);
    }
    // The root is kept with a slash at the end: "/srv/www" becomes "/srv/www/".
    if (cwd.back() != '/') cwd += '/';


    if (!o.pidfile.empty()) write_pidfile(o.pidfile);
    int nfiles = fdpoll_open();
    if (nfiles < 0) die("fdpoll initialization failure");
    // Keeps ten descriptors for other uses. If fdpoll_open reports 1024, there is room for 1014
    // connections and the file cache may hold 256; the setting below can only lower the number of
    // connections.
    max_connects = nfiles - 10;
    // Cached files keep descriptors; a quarter of the table leaves the rest
    // to connections and to the opens every request makes.
    fcache_set_fd_limit(nfiles / 4);
    if (s_set.s32MaxConns > 0 && s_set.s32MaxConns < max_connects) max_connects = s_set.s32MaxConns;

    // A write to a closed connection fails with EPIPE on this thread.
    sigset_t pipe_set;
    // sendfile has no flag to suppress the signal as sendmsg does, so it is blocked for the whole
    // thread.
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

    timer_setup();
    int err = 0;
    hs = httpd_server_new(&s_set, cwd, root_fd, &err);
    if (!hs) EndProgram(1);
    hs->port = (unsigned short)o.port;
    hs->https_port = want_tls ? (unsigned short)s_set.s32HttpsPort : 0;
    hs->binding_hostname = o.hostname;
    hs->server_hostname = o.hostname;
    char machine[256];
    if (o.hostname.empty() && gethostname(machine, sizeof(machine)) == 0) {
        // A truncated name may come back without a terminator.
        machine[sizeof(machine) - 1] = '\0';
        hs->server_hostname = machine;
    }
    hs->cgi_pattern = o.cgi_pattern[0] == '/' ? o.cgi_pattern.substr(1) : o.cgi_pattern;
    for (size_t q; (q = hs->cgi_pattern.find("|/")) != std::string::npos;) hs->cgi_pattern.erase(q + 1, 1);
    cgi_setup(s_set.s32CgiIntMs, s_set.s32CgiKillMs);
    hs->cgi_limit = o.cgi_limit;
    hs->charset = o.charset;
    hs->p3p = o.p3p;
    hs->max_age = o.max_age;
    hs->no_log = no_log;
    hs->logfp = logfp;
    hs->no_symlink_check = o.no_symlink_check;
    hs->vhost = o.do_vhost;
    hs->global_passwd = o.do_global_passwd;
    if (httpd_server_listen(hs, &sa, want_tls ? &sa_tls : nullptr) < 0) EndProgram(1);
    s_bound_port = bound_port(hs->listen4_fd);
    s_bound_https_port = bound_port(hs->listen4_tls_fd);
    if (o.hostname.empty()) WLOG(LOG_NOTICE, "%.80s starting on port %d", SERVER_SOFTWARE, (int)s_bound_port);
    else WLOG(LOG_NOTICE, "%.80s starting on %.80s, port %d", SERVER_SOFTWARE, o.hostname.c_str(), (int)s_bound_port);
    // If this fails the server still runs, but wakes have no effect and the loop notices flags
    // only at the next socket event or timer.
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd >= 0) wake_open(wake_fd);
    s_logfile = o.logfile;
    // After wake_open, so a signal that arrives straight away can already wake the loop.
    install_signals();
    sem_post(&g_semWebServerStart);

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    ClientData none;
    none.p = nullptr;
    if (!timer_create(&tv, occasional, none, OCCASIONAL_TIME_MS, 1)) die("timer_create(occasional) failed");
    if (!timer_create(&tv, idle, none, IDLE_TIME_MS, 1)) die("timer_create(idle) failed");
    if (!throttles.empty() && !timer_create(&tv, update_throttles, none, THROTTLE_TIME * 1000L, 1))
        die("timer_create(update_throttles) failed");
    start_time = tv.tv_sec;
    stats_reset(tv.tv_sec);

    connects = (connecttab*)calloc((size_t)max_connects, sizeof(connecttab));
    if (!connects) die("out of memory allocating a connecttab");
    // Entries are taken in order from the untouched (zero) table as needed,
    // so a large table costs no memory until it is used.
    used_connects = 0;
    first_free_connect = -1;
    num_connects = 0;
    listeners_paused = false;
    listeners_watch(true);
    if (wake_fd >= 0) fdpoll_add_fd(wake_fd, nullptr, FDW_READ);

    // A graceful stop leaves the loop by itself once the last open connection has ended.
    while (g_bWebServerRun && !(s_graceful && num_connects == 0)) {
        if (s_sig_term) {
            puts("<WEBD> sigterm.");
            int sig = s_sig_term;
            server_shut_down(&tv);
            WLOG(LOG_NOTICE, "exiting due to signal %d", sig);
            closelog();
            EndProgram(1);
        }
        // The exchange reads and clears in one step, so a signal arriving just afterwards is kept
        // for the next pass.
        if (s_sig_usr1.exchange(0) && !s_graceful) {
            if (num_connects == 0) {
                server_shut_down(&tv);
                WLOG(LOG_NOTICE, "exiting");
                closelog();
                EndProgram(0);
            }
            // Graceful stop: no new connections, the open ones are served out.
            s_graceful = true;
            // Out of the poll set before the close; the -1 below then makes later passes over the
            // listeners skip them.
            if (!listeners_paused) listeners_watch(false);
            listeners_paused = true;
            for (int* fd : {&hs->listen6_fd, &hs->listen6_tls_fd, &hs->listen4_fd, &hs->listen4_tls_fd}) {
                if (*fd >= 0) close(*fd);
                *fd = -1;
            }
        }
        if (s_sig_usr2.exchange(0)) server_stats(&tv);
        cgi_reap_signalled();
        if (s_sig_hup.exchange(0) && !s_logfile.empty() && s_logfile != "-" && !hs->no_log) {
            WLOG(LOG_NOTICE, "re-opening logfile");
            // The new file is opened before the old one is closed, so a failure leaves the current
            // log in use.
            FILE* fp = PLAT_FopenPlain(s_logfile.c_str(), "ae");
            if (!fp) {
                WLOG(LOG_ERR, "re-opening %.80s - %m", s_logfile.c_str());
            } else {
                if (hs->logfp && hs->logfp != stdout) fclose(hs->logfp);
                hs->logfp = fp;
            }
        }
        // The wait ends at the next timer at the latest, so timers need no wake of their own.
        long ms = timer_ms_to_next(&tv);
        int n = fdpoll(ms);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            WLOG(LOG_ERR, "fdpoll - %m");
            EndProgram(1);
        }
        // Taken after the wait, so that activity times and limits in this pass use the time at
        // which the events arrived.
        gettimeofday(&tv, nullptr);
        if (n <= 0) {
            timer_run_due(&tv);
            continue;
        }
        if (wake_fd >= 0 && fdpoll_check_fd(wake_fd)) {
            uint64_t v;
            // Resets the eventfd counter; left unread, the descriptor would stay ready and the
            // loop would spin.
            ssize_t r = read(wake_fd, &v, sizeof(v));
            (void)r;
        }
        // New connections first; the ready connections are served in the same pass.
        if (!listeners_paused) {
            for (int lfd : {hs->listen6_fd, hs->listen6_tls_fd, hs->listen4_fd, hs->listen4_tls_fd}) {
                // Tested for each listener, because accepting on an earlier one can fill the table
                // and pause them all.
                if (lfd < 0 || listeners_paused) continue;
                if (fdpoll_check_fd(lfd)) conn_accept_all(&tv, lfd, lfd == hs->listen4_tls_fd || lfd == hs->listen6_tls_fd);
            }
        }
        void* cd;
        while ((cd = fdpoll_next_ready()) != (void*)-1) {
            if (!cd) continue;  // a listener or the wake descriptor
            connecttab* c = (connecttab*)cd;
            // An event may have been collected before its connection ended or stopped waiting
            // earlier in this pass; such entries are skipped.
            if (c->conn_state == CNST_FREE || c->watched == -1) continue;
            try {
                if (!fdpoll_check_fd(c->hc->conn_fd)) {
                    c->hc->should_linger = 0;
                    conn_clear(c, &tv);
                } else if (c->conn_state == CNST_READING) {
                    handle_read(c, &tv);
                } else if (c->conn_state == CNST_SENDING) {
                    handle_send(c, &tv);
                } else if (c->conn_state == CNST_LINGERING) {
                    handle_linger(c, &tv);
                }
            } catch (const std::bad_alloc&) {
                // Out of memory for this request: it alone ends.
                WLOG(LOG_ERR, "out of memory serving %.80s", httpd_ntoa(c->hc));
                c->hc->response.clear();
                c->hc->response_off = 0;
                conn_release(c, &tv);
            }
        }
        timer_run_due(&tv);
        // A graceful stop takes no new connections, so a requested move is dropped instead of
        // opening a listener again.
        if (s_pending_listen_fd >= 0 && s_graceful) {
            close(s_pending_listen_fd);
            s_pending_listen_fd = -1;
        }
        // The swap waits until the ready events of this pass are used up, so that none of them
        // refers to the closed listener.
        if (s_pending_listen_fd >= 0) {
            // Connections already queued on the old port are still served.
            if (!listeners_paused) conn_accept_all(&tv, hs->listen4_fd, 0);
            if (!listeners_paused) fdpoll_del_fd(hs->listen4_fd);
            close(hs->listen4_fd);
            hs->listen4_fd = s_pending_listen_fd;
            s_pending_listen_fd = -1;
            // While paused the new listener is only stored; listeners_resume adds it with the
            // others.
            if (!listeners_paused) fdpoll_add_fd(hs->listen4_fd, nullptr, FDW_READ);
            s_bound_port = bound_port(hs->listen4_fd);
        }
    }
    // A move requested just before the stop has not been carried out; its listener would otherwise
    // stay open.
    if (s_pending_listen_fd >= 0) {
        close(s_pending_listen_fd);
        s_pending_listen_fd = -1;
    }
    gettimeofday(&tv, nullptr);
    server_shut_down(&tv);
    // The program's own handlers return before the wake descriptor goes, and the poll set is
    // closed last, because the shut-down above still removes descriptors from it.
    restore_signals();
    wake_close(wake_fd);
    fdpoll_close();
    WLOG(LOG_NOTICE, "exiting");
    closelog();
    return nullptr;
}
