// Fuzz entry for the server's read path: the input is what one client sends.
// It goes over loopback to the running server in pieces whose sizes are
// drawn from a hash of the input, and each piece is read by the server
// before the next one is sent, so that the completeness scanner resumes
// across reads and a body grows the read buffer under the parsed request.
// Then the client half-closes and reads the answer to its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "web/httpd.h"
#include "web/webd.h"

namespace {
std::atomic<long> s_read{0};  // bytes the server has read of the connection
pthread_t s_thread;
int s_port = 0;

// Sees every read before it is parsed; the server goes on.
int32_t count_reads(int32_t, const char*, int32_t s32Len) {
    s_read = s32Len;
    return 200;
}

// Stand-in procedures: echo answers the body it was given (or refuses an
// incomplete one), every other name 404 through the record.
int32_t internal_proc(httpd_conn* hc, WEBD_WRITER_FN pfnWrite, WEBD_RESPONSE_S* pstResp) {
    pstResp->s32Valid = 1;
    pstResp->s32Status = 200;
    snprintf(pstResp->azTitle, sizeof(pstResp->azTitle), "OK");
    snprintf(pstResp->azContentType, sizeof(pstResp->azContentType), "text/plain; charset=%%s");
    if (hc->origfilename.size() >= 4 && hc->origfilename.compare(hc->origfilename.size() - 4, 4, "echo") == 0) {
        long long held = httpd_body_held(hc);
        if (held < hc->contentlength) {
            pstResp->s32Status = 400;
            snprintf(pstResp->azTitle, sizeof(pstResp->azTitle), "badrequest Error");
            return 0;
        }
        const char* body = hc->read_buf + hc->checked_idx;
        for (long long off = 0; off < held; off += 1024)
            pfnWrite(hc, "%.*s", (int)std::min(1024LL, held - off), body + off);
        return 0;
    }
    pstResp->s32Status = 404;
    snprintf(pstResp->azTitle, sizeof(pstResp->azTitle), "Not Found");
    return 0;
}

int32_t auth_proc(const char* pszUser, const char* pszPasswd, int32_t) {
    return strcmp(pszUser, "admin") == 0 && strcmp(pszPasswd, "pw") == 0 ? 0 : -1;
}

void put(const std::string& path, const char* text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) abort();
    fputs(text, f);
    fclose(f);
}

void stop_server(void) {
    g_bWebServerRun = 0;
    WEBD_Wake();
    pthread_join(s_thread, nullptr);
}

// A small web root, and the server over it on a free loopback port. The
// fuzzer's own signal handlers are put back after the server's start.
void start_server(void) {
    char tmpl[] = "/tmp/web-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    std::string root = tmpl;
    chmod(tmpl, 0755);
    for (const char* d : {"/sub", "/secret", "/errors"}) mkdir((root + d).c_str(), 0755);
    put(root + "/a.txt", "hello\n");
    put(root + "/index.html", "<h1>index</h1>\n");
    put(root + "/sub/b.txt", "bee\n");
    put(root + "/secret/x.txt", "hidden\n");
    put(root + "/errors/err404.html", "<p>custom not found</p>\n");
    put(root + "/.htpasswd", "secret/**:1\ncgi-bin/guarded:1\n");
    WEBD_SETTINGS_S set;
    WEBD_DefaultSettings(&set);
    set.s32HttpsPort = -1;
    snprintf(set.azBindAddr, sizeof(set.azBindAddr), "127.0.0.1");
    snprintf(set.azRoot, sizeof(set.azRoot), "%s", root.c_str());
    WEBD_SetSettings(&set);
    WEBD_RegisterInternalCgiProc(internal_proc);
    WEBD_RegisterAuthProc(auth_proc);
    WEBD_RegisterRawRequestProc(count_reads);
    const int sigs[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP, SIGALRM};
    struct sigaction saved[6];
    for (int i = 0; i < 6; ++i) sigaction(sigs[i], nullptr, &saved[i]);
    static char a0[] = "webd", a1[] = "-p", a2[] = "0";
    static char* args[] = {a0, a1, a2, nullptr};
    static WEBD_ARG_S arg{3, args};
    sem_init(&g_semWebServerStart, 0, 0);
    g_bWebServerRun = 1;
    if (pthread_create(&s_thread, nullptr, WEBD_Main, &arg) != 0) abort();
    sem_wait(&g_semWebServerStart);
    sem_destroy(&g_semWebServerStart);
    for (int i = 0; i < 6; ++i) sigaction(sigs[i], &saved[i], nullptr);
    s_port = WEBD_GetBoundPort();
    atexit(stop_server);
}

bool readable(int fd, int ms) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// Sends n bytes unless the server answers (or goes) first; false then. The
// client never blocks in a send while the server waits for it to read.
bool send_piece(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        struct pollfd pf = {fd, POLLIN | POLLOUT, 0};
        if (poll(&pf, 1, 5000) <= 0 || (pf.revents & ~POLLOUT)) return false;
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno == EAGAIN) continue;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// Waits until the server has read sent bytes, or answers; false on its answer.
bool wait_read(int fd, long sent) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s_read < sent && std::chrono::steady_clock::now() < deadline) {
        if (readable(fd, 0)) return false;
        sched_yield();
    }
    return s_read >= sent;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        start_server();
        started = true;
    }
    uint32_t h = 2166136261u;  // FNV-1a of the input seeds the piece sizes
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)s_port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    s_read = 0;
    if (fd < 0 || connect(fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) abort();
    int one = 1;  // each piece leaves at once, not held back for an ACK
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    size_t off = 0;
    while (off < size) {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        size_t piece = 1 + h % (1u << (h >> 28));  // 1 byte to 32 KB
        piece = std::min(piece, size - off);
        if (!send_piece(fd, data + off, piece)) break;
        off += piece;
        if (!wait_read(fd, (long)off)) break;
    }
    shutdown(fd, SHUT_WR);
    char buf[65536];
    while (readable(fd, 5000) && recv(fd, buf, sizeof(buf), 0) > 0) {
    }
    close(fd);
    return 0;
}
