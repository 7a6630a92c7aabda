// External CGI programs (see cgi.h).
//
// The server is a thread of a larger program, so a child made with fork may
// only call what is safe between fork and exec: everything the child needs
// (paths, argument and environment vectors) is built before the fork, and
// the child and its interposers use plain system calls on fixed buffers.
// The child gets a process group of its own: the time limit interrupts and
// kills the program together with its interposers and anything it started.
// Only the children started here are ever waited for, by their pids, so the
// program's other children keep their exit statuses for their own waiters.
#include "web/cgi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "web/httpd.h"
#include "web/timer.h"
#include "web/webd.h"
#include "web/wlog.h"

namespace {
constexpr const char* kErr500title = "Internal Error";
constexpr const char* kErr500form = "There was an unusual problem serving the requested URL '%.80s'.\n";
constexpr const char* kErr501title = "Not Implemented";
constexpr const char* kErr501form = "The requested method '%.80s' is not implemented by this server.\n";
constexpr const char* kCgiPath = "/usr/local/bin:/usr/ucb:/bin:/usr/bin";
constexpr long long kCgiBytesSent = 25000;  // the figure the access log shows for a run
constexpr size_t kQueryMax = 1023;
constexpr size_t kOutHeadMax = 16384;       // program output held back while its head is read
constexpr int kInterposeSendTimeoutSec = 300;

long s_int_ms = 30000, s_kill_ms = 5000;

std::atomic<int> s_child_signal{0};
bool s_handler_set = false;
struct sigaction s_prev_child_action;

void on_child_signal(int) {
    int saved = errno;
    s_child_signal = 1;
    WEBD_Wake();
    errno = saved;
}

void watch_children(void) {
    if (s_handler_set) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_child_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, &s_prev_child_action);
    s_handler_set = true;
}

struct Child {
    pid_t pid;
    Timer* timer;  // the pending interrupt or kill, or nullptr
};
std::vector<Child> s_children;

Child* find_child(pid_t pid) {
    for (Child& c : s_children)
        if (c.pid == pid) return &c;
    return nullptr;
}

[[noreturn]] void die(const char* msg) {
    WLOG(LOG_CRIT, "%s", msg);
    fflush(nullptr);
    _exit(1);
}

void cgi_kill2(ClientData cd, struct timeval*) {
    Child* c = find_child((pid_t)cd.i);
    if (!c) return;
    c->timer = nullptr;
    if (kill(-c->pid, SIGKILL) == 0) WLOG(LOG_ERR, "hard-killed CGI process %d", (int)c->pid);
}

void cgi_kill(ClientData cd, struct timeval* nowP) {
    Child* c = find_child((pid_t)cd.i);
    if (!c) return;  // reaped already: the pid may belong to someone else now
    c->timer = nullptr;
    if (kill(-c->pid, SIGINT) == 0) {
        WLOG(LOG_ERR, "killed CGI process %d", (int)c->pid);
        c->timer = timer_create(nowP, cgi_kill2, cd, s_kill_ms, 0);
        if (!c->timer) die("timer_create(cgi_kill2) failed");
    }
}

int hexit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

std::string pct_decode(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && isxdigit((unsigned char)in[i + 1]) &&
            isxdigit((unsigned char)in[i + 2])) {
            out.push_back((char)(hexit(in[i + 1]) * 16 + hexit(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

void add_env(std::vector<std::string>* env, const char* name, const std::string& value, bool optional = false) {
    if (optional && value.empty()) return;
    env->push_back(std::string(name) + "=" + value);
}

// ---- In the child: system calls only, no allocation, no locks. ----

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        p += r;
        n -= (size_t)r;
    }
}

[[noreturn]] void child_fail(int fd) {
    static const char kPage[] =
        "HTTP/1.0 500 Internal Error\r\nContent-Type: text/html\r\n\r\n"
        "<html><head><title>500 Internal Error</title></head><body><h2>500 Internal Error</h2>\n"
        "There was an unusual problem running the requested program.\n</body></html>\n";
    write_all(fd, kPage, sizeof(kPage) - 1);
    _exit(1);
}

// Closes every descriptor from 3 up except the n in keep.
void close_others(const int* keep, int n) {
    int hi = 3;
    for (;;) {
        int next = -1;  // the lowest kept descriptor at or above hi
        for (int i = 0; i < n; ++i)
            if (keep[i] >= hi && (next == -1 || keep[i] < next)) next = keep[i];
        unsigned int last = next == -1 ? ~0U : (unsigned int)next - 1;
        if ((unsigned int)hi <= last && syscall(SYS_close_range, (unsigned int)hi, last, 0) != 0) {
            struct rlimit rl;
            long top = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? (long)rl.rlim_cur
                                                                                             : 65536;
            if (next != -1 && next < top) top = next;
            for (long fd = hi; fd < top; ++fd) close((int)fd);
        }
        if (next == -1) return;
        hi = next + 1;
    }
}

// Hands the request body to the program: the bytes already read, then the
// rest from the socket, until the declared length has passed or the program
// stopped reading (its end of the pipe closed).
[[noreturn]] void cgiinterpose_input(int sock, int out, const char* held, size_t held_len, long long length) {
    long long passed = (long long)held_len < length ? (long long)held_len : length;
    write_all(out, held, (size_t)passed);
    char buf[1024];
    while (passed < length) {
        struct pollfd p[2] = {{sock, POLLIN, 0}, {out, 0, 0}};
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[1].revents & (POLLERR | POLLHUP))) break;
        size_t want = length - passed < (long long)sizeof(buf) ? (size_t)(length - passed) : sizeof(buf);
        ssize_t n = read(sock, buf, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        write_all(out, buf, (size_t)n);
        passed += n;
    }
    // Browsers send a CR LF after a POST body; take it if it is there.
    ssize_t n = recv(sock, buf, 2, MSG_DONTWAIT);
    (void)n;
    _exit(0);
}

// Decimal text of v into p (no terminator); its length.
size_t put_num(char* p, int v) {
    char t[12];
    size_t n = 0;
    unsigned int u = v < 0 ? 0U : (unsigned int)v;
    do {
        t[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u && n < sizeof(t));
    for (size_t i = 0; i < n; ++i) p[i] = t[n - 1 - i];
    return n;
}

// Reads the program's output head, sends our status line, the head and the
// rest of the output to the client, then shuts the socket's write side.
[[noreturn]] void cgiinterpose_output(int sock, int in) {
    static char head[kOutHeadMax];
    size_t len = 0;
    bool eof = false;
    while (len < sizeof(head)) {
        ssize_t n = read(in, head + len, std::min((size_t)1024, sizeof(head) - len));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            eof = true;
            break;
        }
        len += (size_t)n;
        if (memmem(head, len, "\r\n\r\n", 4) || memmem(head, len, "\n\n", 2)) break;
    }
    size_t skip = 0;
    int status = cgi_output_status(head, len, &skip);
    char line[128];
    memcpy(line, "HTTP/1.0 ", 9);
    size_t ln = 9 + put_num(line + 9, status);
    line[ln++] = ' ';
    const char* title = cgi_status_title(status);
    size_t tl = std::min(strlen(title), sizeof(line) - ln - 2);
    memcpy(line + ln, title, tl);
    ln += tl;
    line[ln++] = '\r';
    line[ln++] = '\n';
    write_all(sock, line, ln);
    write_all(sock, head + skip, len - skip);
    if (!eof) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(in, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            write_all(sock, buf, (size_t)n);
        }
    }
    shutdown(sock, SHUT_WR);
    _exit(0);
}

// Makes the pipe p and forks an interposer that keeps only the socket and
// p[end]; the caller keeps the other end. The pid (0 in the interposer), or
// -1 when the pipe or the fork failed.
pid_t fork_interposer(int sock, int* p, int end) {
    if (pipe(p) < 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int keep[2] = {sock, p[end]};
        close_others(keep, 2);
        // Nor the ends of the other interposer's pipe that the child holds.
        for (int fd = 0; fd < 3; ++fd)
            if (fd != sock && fd != p[end]) close(fd);
        signal(SIGPIPE, SIG_IGN);
    } else if (pid > 0) {
        close(p[end]);
    }
    return pid;
}

// The child: standard input, output and error set up, then the program.
[[noreturn]] void cgi_child(httpd_conn* hc, const char* path, const char* dir, char* const* argv,
                            char* const* envp, bool post_held, bool interpose_out) {
    // The server's handlers and signal mask are no business of the program.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE})
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    int sock = hc->conn_fd;
    if (sock < 3) {
        sock = fcntl(sock, F_DUPFD, 3);
        if (sock < 0) child_fail(hc->conn_fd);
    }
    int fl = fcntl(sock, F_GETFL);
    if (fl >= 0) fcntl(sock, F_SETFL, fl & ~O_NONBLOCK);

    int p[2];
    if (post_held) {
        pid_t pid = fork_interposer(sock, p, 1);
        if (pid < 0) child_fail(sock);
        if (pid == 0)
            cgiinterpose_input(sock, p[1], hc->read_buf + hc->checked_idx, hc->read_idx - hc->checked_idx,
                               hc->contentlength);
        if (dup2(p[0], 0) < 0) child_fail(sock);
    } else if (dup2(sock, 0) < 0) {
        child_fail(sock);
    }
    if (interpose_out) {
        pid_t pid = fork_interposer(sock, p, 0);
        if (pid < 0) child_fail(sock);
        if (pid == 0) {
            struct timeval tv = {kInterposeSendTimeoutSec, 0};
            setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
            cgiinterpose_output(sock, p[0]);
        }
        if (dup2(p[1], 1) < 0 || dup2(p[1], 2) < 0) child_fail(sock);
    } else if (dup2(sock, 1) < 0 || dup2(sock, 2) < 0) {
        child_fail(sock);
    }
    close_others(nullptr, 0);
    int r = nice(10);
    (void)r;
    if (chdir(dir) < 0) child_fail(1);
    execve(path, argv, envp);
    child_fail(1);
}
}  // namespace

void cgi_setup(long int_ms, long kill_ms) {
    s_int_ms = int_ms;
    s_kill_ms = kill_ms;
}

int cgi_running(void) { return (int)s_children.size(); }

std::vector<std::string> cgi_env_build(const httpd_conn* hc) {
    const httpd_server* hs = hc->hs;
    std::vector<std::string> env;
    add_env(&env, "PATH", kCgiPath);
    add_env(&env, "SERVER_SOFTWARE", SERVER_SOFTWARE);
    std::string name = hc->hostname ? hc->hostname : "";
    if (name.empty()) name = hc->hdrhost;
    if (name.empty()) name = hc->reqhost;
    if (name.empty()) name = hs->server_hostname;
    add_env(&env, "SERVER_NAME", name, true);
    add_env(&env, "GATEWAY_INTERFACE", "CGI/1.1");
    add_env(&env, "SERVER_PROTOCOL", hc->protocol.c_str());
    // The port the request came in on (the listener may have moved).
    struct sockaddr_in local;
    socklen_t sl = sizeof(local);
    int port = hs->port;
    if (getsockname(hc->conn_fd, (struct sockaddr*)&local, &sl) == 0 && local.sin_family == AF_INET)
        port = ntohs(local.sin_port);
    add_env(&env, "SERVER_PORT", std::to_string(port));
    add_env(&env, "REQUEST_METHOD", httpd_method_str(hc->method));
    if (!hc->pathinfo.empty()) {
        add_env(&env, "PATH_INFO", "/" + hc->pathinfo);
        add_env(&env, "PATH_TRANSLATED", hs->cwd + hc->pathinfo);
    }
    add_env(&env, "SCRIPT_NAME", "/" + (hc->origfilename == "." ? std::string() : hc->origfilename));
    add_env(&env, "QUERY_STRING", pct_decode(hc->query).substr(0, kQueryMax), true);
    add_env(&env, "REMOTE_ADDR", httpd_ntoa(hc));
    add_env(&env, "HTTP_REFERER", hc->referrer.c_str(), true);
    add_env(&env, "HTTP_REFERRER", hc->referrer.c_str(), true);
    add_env(&env, "HTTP_USER_AGENT", hc->useragent.c_str(), true);
    add_env(&env, "HTTP_ACCEPT", hc->accept, true);
    add_env(&env, "HTTP_ACCEPT_ENCODING", hc->accepte, true);
    add_env(&env, "HTTP_ACCEPT_LANGUAGE", hc->acceptl.c_str(), true);
    add_env(&env, "HTTP_COOKIE", hc->cookie.c_str(), true);
    add_env(&env, "CONTENT_TYPE", hc->contenttype.c_str(), true);
    add_env(&env, "HTTP_HOST", hc->hdrhost, true);
    if (hc->contentlength != -1) add_env(&env, "CONTENT_LENGTH", std::to_string((unsigned long)hc->contentlength));
    add_env(&env, "REMOTE_USER", hc->remoteuser, true);
    if (!hc->authorization.empty()) add_env(&env, "AUTH_TYPE", "Basic");
    const char* tz = getenv("TZ");
    if (tz) add_env(&env, "TZ", tz, true);
    add_env(&env, "CGI_PATTERN", hs->cgi_pattern, true);
    return env;
}

std::vector<std::string> cgi_args_build(const httpd_conn* hc) {
    std::vector<std::string> args;
    const std::string& prog = hc->expnfilename;
    size_t slash = prog.rfind('/');
    args.push_back(slash == std::string::npos ? prog : prog.substr(slash + 1));
    if (hc->query.find('=') == std::string::npos && !hc->query.empty()) {
        size_t start = 0;
        for (;;) {
            size_t plus = hc->query.find('+', start);
            args.push_back(pct_decode(hc->query.substr(start, plus == std::string::npos ? plus : plus - start)));
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
    }
    return args;
}

namespace {
// The number after "name" at the start of a line within the head, or -1.
int header_number(const char* head, size_t len, const char* name) {
    size_t nl = strlen(name);
    for (size_t i = 0; i + nl <= len; ++i) {
        if ((i == 0 || head[i - 1] == '\n') && strncasecmp(head + i, name, nl) == 0) {
            size_t j = i + nl;
            while (j < len && (head[j] == ' ' || head[j] == '\t')) ++j;
            int v = 0, digits = 0;
            while (j < len && isdigit((unsigned char)head[j]) && digits < 4) v = v * 10 + (head[j++] - '0'), ++digits;
            return digits ? v : 0;
        }
    }
    return -1;
}

int valid_status(int s) { return s >= 100 && s <= 599 ? s : 500; }
}  // namespace

int cgi_output_status(const char* head, size_t len, size_t* skip) {
    // Only the head counts: up to the blank line (or all that was read).
    for (size_t i = 0; i + 1 < len; ++i) {
        if (head[i] == '\n' && (head[i + 1] == '\n' || (head[i + 1] == '\r' && i + 2 < len && head[i + 2] == '\n'))) {
            len = i + 1;
            break;
        }
    }
    *skip = 0;
    int status = 200;
    if (len >= 5 && memcmp(head, "HTTP/", 5) == 0) {
        size_t i = 5;
        while (i < len && head[i] != ' ' && head[i] != '\t' && head[i] != '\n') ++i;
        while (i < len && (head[i] == ' ' || head[i] == '\t')) ++i;
        int v = 0, digits = 0;
        while (i < len && isdigit((unsigned char)head[i]) && digits < 4) v = v * 10 + (head[i++] - '0'), ++digits;
        status = valid_status(v);
        const char* nl = (const char*)memchr(head, '\n', len);
        *skip = nl ? (size_t)(nl - head) + 1 : len;
    }
    int st = header_number(head, len, "Status:");
    if (st >= 0) status = valid_status(st);
    else if (header_number(head, len, "Location:") != -1) status = 302;
    return status;
}

const char* cgi_status_title(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Error";
    case 501: return "Not Implemented";
    case 503: return "Service Temporarily Overloaded";
    default: return "Something";
    }
}

int cgi_start(httpd_conn* hc) {
    httpd_server* hs = hc->hs;
    if (hc->method != METHOD_GET && hc->method != METHOD_POST) {
        httpd_send_err(hc, 501, kErr501title, "", kErr501form, httpd_method_str(hc->method));
        return -1;
    }
    cgi_reap();
    if (hs->cgi_limit > 0 && cgi_running() >= hs->cgi_limit) {
        httpd_send_err(hc, 503, httpd_err503title, "", httpd_err503form, hc->encodedurl.c_str());
        return -1;
    }
    // Everything the child needs, built before the fork.
    std::string path = hs->cwd + hc->expnfilename;
    std::string dir = path.substr(0, path.rfind('/') + 1);
    std::vector<std::string> env = cgi_env_build(hc), args = cgi_args_build(hc);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string& prog = args[0];
    bool post_held = hc->method == METHOD_POST && hc->contentlength > 0 && hc->read_idx > hc->checked_idx;
    bool interpose_out = hc->mime_flag && prog.compare(0, 4, "nph-") != 0;

    watch_children();
    pid_t pid = fork();
    if (pid < 0) {
        WLOG(LOG_ERR, "fork - %m");
        printf("\n thread create fail erro on 'cgi'");
        httpd_send_err(hc, 500, kErr500title, "", kErr500form, hc->encodedurl.c_str());
        return -1;
    }
    if (pid == 0) cgi_child(hc, path.c_str(), dir.c_str(), argv.data(), envp.data(), post_held, interpose_out);
    // The group exists once either side has set it; the kill timers rely on it.
    setpgid(pid, pid);
    ClientData cd;
    cd.i = (int)pid;
    Timer* t = timer_create(nullptr, cgi_kill, cd, s_int_ms, 0);
    if (!t) die("timer_create(cgi_kill child) failed");
    s_children.push_back(Child{pid, t});
    WLOG(LOG_DEBUG, "spawned CGI process %d for file '%.200s'", (int)pid, hc->expnfilename.c_str());
    hc->status = 200;
    hc->bytes_sent = kCgiBytesSent;
    hc->should_linger = 0;
    return 0;
}

void cgi_reap(void) {
    for (size_t i = 0; i < s_children.size();) {
        Child& c = s_children[i];
        int status;
        pid_t r;
        while ((r = waitpid(c.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) {
            ++i;
            continue;
        }
        if (r < 0 && errno != ECHILD) WLOG(LOG_ERR, "child wait - %m");
        if (c.timer) timer_drop(c.timer);
        s_children.erase(s_children.begin() + (long)i);
    }
}

void cgi_reap_signalled(void) {
    if (s_child_signal.exchange(0)) cgi_reap();
}

void cgi_stop_all(void) {
    for (Child& c : s_children) {
        kill(-c.pid, SIGKILL);
        int status;
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (c.timer) timer_drop(c.timer);
    }
    s_children.clear();
    if (s_handler_set) {
        sigaction(SIGCHLD, &s_prev_child_action, nullptr);
        s_handler_set = false;
    }
    s_child_signal = 0;
}
