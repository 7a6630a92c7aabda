// Minimal HTTP client (see httpclient.h).
#include "net/httpclient.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {
// Uploads run as connect, build, send: HttpClient_Connect yields a blocking socket,
// HttpClient_BuildPost lays out headers and body in the caller's buffer, and HttpClient_Send
// pushes that many bytes out. Waiting goes through WaitSock, so a silent peer cannot hold a caller
// in connect or before the first byte. No state is kept between calls; the caller owns the socket
// once connect has returned it.
constexpr int kSendRetries = 10;
constexpr uint32_t kRetryMs = 5;

int SetBlocking(int fd, int bBlocking) {
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl < 0) return -1;
    fl = bBlocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK);
    return fcntl(fd, F_SETFL, fl);
}

// select on one socket for reading and/or writing; its result.
int WaitSock(int fd, int bRead, int bWrite, int32_t s32Sec, int32_t s32Usec) {
    // FD_SET on a descriptor at or above FD_SETSIZE would write outside the set. errno is set
    // because the callers print it.
    if (fd < 0 || fd >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    fd_set rs, ws;
    FD_ZERO(&rs);
    FD_ZERO(&ws);
    if (bRead) FD_SET(fd, &rs);
    if (bWrite) FD_SET(fd, &ws);
    struct timeval tv = {s32Sec, s32Usec};
    return select(fd + 1, bRead ? &rs : nullptr, bWrite ? &ws : nullptr, nullptr, &tv);
}

// Refusing everything up to the space keeps a CR LF from starting an extra header line and a space
// from splitting the request line. The unsigned cast lets bytes from 0x80 pass where char is
// signed.
int HeaderTextOk(const char* s) {
    if (s == nullptr || *s == '\0') return 0;
    for (; *s; ++s)
        if ((unsigned char)*s <= ' ' || *s == 0x7f) return 0;
    return 1;
}
}  // namespace

int32_t HttpClient_Connect(const char* pszAddr, uint16_t u16Port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("socket error:%d %s\n", errno, strerror(errno));
        return -1;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(u16Port);
    // Only numeric IPv4 text is accepted; a host name fails here because no lookup is made.
    if (pszAddr == nullptr || inet_pton(AF_INET, pszAddr, &a.sin_addr) != 1) {
        printf("ip:%s inet_pton error:%d %s\n", pszAddr ? pszAddr : "(null)", errno, strerror(errno));
        close(fd);
        return -1;
    }
    int one = 1;
    if (PLAT_SetSockOpt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) {
        perror("Setting SO_REUSEADDR error");
        close(fd);
        return -1;
    }
    // Non-blocking mode makes connect return at once with EINPROGRESS, so the wait below sets the
    // time limit instead of the kernel's much longer one.
    if (SetBlocking(fd, 0) != 0) {
        printf("fcntl error:%d %s\n", errno, strerror(errno));
        close(fd);
        return -1;
    }
    int ok = 0;
    if (connect(fd, (struct sockaddr*)&a, sizeof(a)) == 0) {
        ok = 1;
    } else if (errno != EINPROGRESS) {
        printf("connect error:%d %s\n", errno, strerror(errno));
    } else {
        int rc = WaitSock(fd, 1, 1, 1, 0);
        if (rc < 0) {
            printf("select error:%d %s,Sockfd=%d\n", errno, strerror(errno), fd);
        } else if (rc == 0) {
            printf("connect timeout. error:%d %s\n", errno, strerror(errno));
        } else {
            int err = 0;
            socklen_t len = sizeof(err);
            // select also reports a refused connection as ready, so readiness alone proves
            // nothing. SO_ERROR tells the two apart: 0 means connected, ECONNREFUSED for example
            // means not.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0) {
                printf("getsockopt SO_ERROR=%d errno:%d %s\n", err, errno, strerror(err ? err : errno));
            } else {
                ok = 1;
            }
        }
    }
    // Blocking mode is restored before the socket is handed out; every failure after the wait
    // closes it here.
    if (!ok || SetBlocking(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int32_t HttpClient_BuildPost(char* pBuf, int32_t s32BufSize, const char* pszPath, const char* pszHost,
                             const void* pBody, int32_t s32BodyLen) {
    if (pBuf == nullptr || s32BufSize <= 0 || pBody == nullptr || s32BodyLen < 1) return -1;
    if (!HeaderTextOk(pszPath) || !HeaderTextOk(pszHost)) return -1;
    int n = snprintf(pBuf, (size_t)s32BufSize,
                     "%s %s HTTP/1.1\r\nHost: %s\r\nAccept: */*\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Length: %d\r\n\r\n",
                     "POST", pszPath, pszHost, (int)s32BodyLen);
    // snprintf returns the length the header needs even when it was cut, so this one test covers
    // header and body. A 130-byte header with a 100-byte body fits in 230 bytes and fails in 229.
    // The sum is 64-bit so that a huge body length cannot wrap.
    if (n < 0 || (int64_t)n + s32BodyLen > s32BufSize) return -1;
    // The body overwrites the header's terminating NUL and none is added, so callers must go by
    // the returned length.
    memcpy(pBuf + n, pBody, (size_t)s32BodyLen);
    return n + s32BodyLen;
}

int32_t HttpClient_Send(int32_t s32Sock, const void* pData, int32_t s32Len, int32_t s32TimeoutSec) {
    if (pData == nullptr || s32Len < 0) return -1;
    // The timeout covers only this wait for the socket to take data; the loop below has its own
    // limit.
    if (WaitSock(s32Sock, 0, 1, s32TimeoutSec, 0) <= 0) {
        printf("select error:%d %s", errno, strerror(errno));
        return -1;
    }
    const char* p = static_cast<const char*>(pData);
    int32_t left = s32Len;
    int fails = 0;
    while (left > 0) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        ssize_t n = send(s32Sock, p, (size_t)left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            left -= (int32_t)n;
            continue;
        }
        // The count runs over the whole call and is not cleared by progress: nine failures sleep 5
        // ms each, 45 ms in all, and the tenth gives up. Part of the data may have gone out by
        // then.
        if ((errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && ++fails < kSendRetries) {
            PLAT_SleepMs(kRetryMs);
            continue;
        }
        printf("send error:%d %s", errno, strerror(errno));
        return -1;
    }
    return 0;
}

int32_t HttpClient_Recv(int32_t s32Sock, void* pBuf, int32_t s32Size, int32_t s32TimeoutSec) {
    if (pBuf == nullptr || s32Size <= 0) return -1;
    if (WaitSock(s32Sock, 1, 0, s32TimeoutSec, 0) <= 0) {
        printf("select error:%d %s", errno, strerror(errno));
        return -1;
    }
    // A single receive may return less than the buffer holds, and 0 means the peer has closed its
    // side.
    ssize_t n = recv(s32Sock, pBuf, (size_t)s32Size, 0);
    if (n < 0) {
        printf("recv error:%d %s", errno, strerror(errno));
        return -1;
    }
    return (int32_t)n;
}
