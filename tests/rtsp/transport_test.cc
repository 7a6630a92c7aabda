// The RTSP TCP transport: URL split, the server check of every request, and
// replies read whole through the connection reader, with their bounds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "rtsp_client_tcp_transport.h"

namespace {

TEST(TcpTransport, UrlSplit) {
    struct Case {
        const char* url;
        int rc;
        uint32_t kind;
        const char* host;
        uint32_t port;
    } cases[] = {
        {"rtsp://10.0.0.1/live", 0, 1, "10.0.0.1", 554},
        {"rtsp://10.0.0.1:8554/live", 0, 1, "10.0.0.1", 8554},
        {"RTSPU://tx/live", 0, 2, "tx", 554},
        {"rtsp://user:pw@tx:9/live", 0, 1, "tx", 9},
        {"rtsp:///live", -1, 0, "", 0},
        {"rtsp://123456789012345678901234567890123456789012345/x", 0, 1,
         "123456789012345678901234567890123456789012345", 554},
        {"rtsp://1234567890123456789012345678901234567890123456/x", -1, 0, "", 0},  // never cut
    };
    for (const Case& c : cases) {
        uint32_t kind = 0, port = 0;
        char host[RTSP_HOST_SIZE] = "";
        EXPECT_EQ(c.rc, rtsp_client_tcp_transport_parse_url(c.url, &kind, host, &port)) << c.url;
        if (c.rc != 0) continue;
        EXPECT_EQ(c.kind, kind) << c.url;
        EXPECT_STREQ(c.host, host) << c.url;
        EXPECT_EQ(c.port, port) << c.url;
    }
}

// Reads one request (up to its empty line); false when the connection ends.
bool ReadRequest(int fd) {
    std::string req;
    char buf[2048];
    while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) return false;
        req.append(buf, (size_t)n);
    }
    return true;
}

// A one-connection server on loopback: each request gets the next list of writes.
struct Peer {
    int lfd = -1;
    uint16_t port = 0;
    std::thread th;
    std::vector<std::vector<std::string>> script;
    Peer() {
        lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd, (sockaddr*)&a, sizeof(a));
        listen(lfd, 1);
        socklen_t n = sizeof(a);
        getsockname(lfd, (sockaddr*)&a, &n);
        port = ntohs(a.sin_port);
    }
    void Run() {
        th = std::thread([this] {
            int fd = accept(lfd, nullptr, nullptr);
            for (const auto& writes : script) {
                ReadRequest(fd);
                for (const std::string& w : writes) {
                    if (w.empty()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        continue;
                    }
                    (void)!write(fd, w.data(), w.size());
                }
            }
            char b;
            while (read(fd, &b, 1) > 0) {
            }
            close(fd);
        });
    }
    ~Peer() {
        if (th.joinable()) th.join();
        close(lfd);
    }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port) + "/live"; }
};

struct Seen {
    int result = 99;
    int code = 0;
    std::string cseq, body;
};
int32_t OnReply(void* ctx, int32_t result, RTSP_PARSER_S* p) {
    Seen* s = static_cast<Seen*>(ctx);
    s->result = result;
    if (p != nullptr) {
        s->code = rtsp_parser_status_code(p);
        const char* c = rtsp_parser_header(p, "CSeq");
        s->cseq = c ? c : "";
        s->body = rtsp_parser_body(p);
    }
    return result == 0 ? 0 : -1;
}

std::string Req(int cseq, const std::string& url) {
    return "OPTIONS " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
}

TEST(TcpTransport, RepliesThroughFramesPiecesAndStaleOnes) {
    const std::string frame("$\x00\x00\x04" "abcd", 8);
    Peer peer;
    peer.script = {
        {frame.substr(0, 2), "", frame.substr(2) + "RTSP/1.0 200 OK\r\nCSe", "", "q: 1\r\n\r\n"},  // pieces
        {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n" + frame + "RTSP/1.0 404 No\r\nCSeq: 2\r\nContent-Length: 2\r\n\r\nok"},
        {"RTSP/1.0 200 OK\r\nCSeq: 3\r\n"},  // cut, then silence
    };
    peer.Run();
    RTSP_CLIENT_TCP_TRANSPORT_S* t = rtsp_client_tcp_transport_create(nullptr, nullptr);
    ASSERT_GE(rtsp_client_tcp_transport_connect(t, peer.Url().c_str()), 0);
    int sock = t->s32Sock;
    EXPECT_EQ(sock, rtsp_client_tcp_transport_connect(t, ("rtsp://127.0.0.1:" + std::to_string(peer.port)).c_str()));

    Seen s;
    std::string r = Req(1, peer.Url());
    EXPECT_EQ(0, rtsp_client_tcp_transport_send(t, peer.Url().c_str(), r.c_str(), (int)r.size(), &s, OnReply));
    EXPECT_EQ(200, s.code);
    EXPECT_EQ("1", s.cseq);

    // A stale reply (CSeq 1 again) is passed over; the frame behind it too.
    Seen s2;
    r = Req(2, peer.Url());
    EXPECT_EQ(0, rtsp_client_tcp_transport_send(t, peer.Url().c_str(), r.c_str(), (int)r.size(), &s2, OnReply));
    EXPECT_EQ(404, s2.code);
    EXPECT_EQ("2", s2.cseq);
    EXPECT_EQ("ok", s2.body);

    // Another server in the URI: refused without sending.
    Seen s3;
    r = Req(3, "rtsp://10.9.9.9/live");
    EXPECT_EQ(-1, rtsp_client_tcp_transport_send(t, "rtsp://10.9.9.9/live", r.c_str(), (int)r.size(), &s3, OnReply));
    EXPECT_EQ(-1, s3.result);

    // A reply that stops halfway fails after a second of silence.
    Seen s4;
    r = Req(3, peer.Url());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, rtsp_client_tcp_transport_send(t, peer.Url().c_str(), r.c_str(), (int)r.size(), &s4, OnReply));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(-1, s4.result);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
    rtsp_client_tcp_transport_destroy(t);
}

// Replies that come in pieces, on the stepped clock. Once the request is in,
// the server lets gap ms pass before each piece. It steps the clock only
// when the client has read everything sent, so the client never sees a
// silence longer than the gap.
struct Trickle {
    int fd = -1;                 // the server's end
    int clientFd = -1;           // the client's end (its unread bytes)
    std::atomic<bool> done{false};
    std::thread th;
    void Start(std::vector<std::string> pieces, uint32_t gap, bool forever) {
        th = std::thread([this, pieces, gap, forever] {
            if (!ReadRequest(fd)) return;
            for (size_t i = 0; !done.load() && (forever || i < pieces.size()); ++i) {
                int unread = 1;
                while (!done.load() && ioctl(clientFd, FIONREAD, &unread) == 0 && unread > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (done.load()) break;
                PLAT_ClockAdvance(gap);
                const std::string& w = pieces[std::min(i, pieces.size() - 1)];
                (void)!write(fd, w.data(), w.size());
            }
        });
    }
    ~Trickle() {
        done.store(true);
        if (th.joinable()) th.join();
    }
};

struct Timed {
    int result = 99;
    uint64_t atMs = 0;
    std::string body;
};
int32_t OnTimedReply(void* ctx, int32_t result, RTSP_PARSER_S* p) {
    Timed* s = static_cast<Timed*>(ctx);
    s->result = result;
    s->atMs = PLAT_NowMs();
    if (p != nullptr) s->body = rtsp_parser_body(p);
    return result == 0 ? 0 : -1;
}

TEST(TcpTransport, TrickledReplyIsReadWholeWithinTheReplyLimit) {
    const uint32_t u32Default = rtsp_client_tcp_transport_get_reply_limit();
    EXPECT_GE(u32Default, 10000u);
    const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 4\r\n\r\nbody";
    struct Case {
        const char* name;
        uint32_t limit;     // 0: the default
        std::vector<std::string> pieces;
        uint32_t gap;
        bool forever;       // the last piece comes again and again
        int result;
        uint64_t failFrom;  // a failure comes no earlier than this
    } cases[] = {
        {"three pieces, 990 ms apart", 0, {reply.substr(0, 9), reply.substr(9, 20), reply.substr(29)}, 990, false, 0, 0},
        {"seventeen pieces, 7.65 s", 0, {}, 450, false, 0, 0},
        {"a byte every 900 ms, never ending", 0, {"RTSP/1.0 200 OK\r\nX: ", "a"}, 900, true, -1, u32Default},
        {"the limit is a setting", 4000, {"RTSP/1.0 200 OK\r\nX: ", "a"}, 900, true, -1, 4000},
    };
    for (size_t i = 0; i < reply.size(); i += 3) cases[1].pieces.push_back(reply.substr(i, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limit != 0) rtsp_client_tcp_transport_set_reply_limit(c.limit);
        Peer listener;  // only its listening socket
        std::string url = listener.Url();
        RTSP_CLIENT_TCP_TRANSPORT_S* t = rtsp_client_tcp_transport_create(nullptr, nullptr);
        ASSERT_GE(rtsp_client_tcp_transport_connect(t, url.c_str()), 0);
        Timed seen;
        {
            Trickle peer;
            peer.fd = accept(listener.lfd, nullptr, nullptr);
            peer.clientFd = t->s32Sock;
            PLAT_ClockUseFake(nullptr, nullptr);
            const uint64_t t0 = PLAT_NowMs();
            peer.Start(c.pieces, c.gap, c.forever);
            std::string r = Req(1, url);
            EXPECT_EQ(c.result, rtsp_client_tcp_transport_send(t, url.c_str(), r.c_str(), (int)r.size(), &seen,
                                                                OnTimedReply));
            peer.done.store(true);
            if (c.result == 0) {
                EXPECT_EQ("body", seen.body);
            } else {
                EXPECT_GE(seen.atMs - t0, c.failFrom);
                EXPECT_LE(seen.atMs - t0, c.failFrom + 2 * c.gap);
            }
            if (peer.th.joinable()) peer.th.join();
            PLAT_ClockUseReal();
            close(peer.fd);
        }
        EXPECT_EQ(c.result, seen.result);
        rtsp_client_tcp_transport_destroy(t);
        rtsp_client_tcp_transport_set_reply_limit(u32Default);
    }
}

TEST(TcpTransport, ConnectFailsWithoutServer) {
    Peer peer;  // listening socket closed before the connect
    std::string url = peer.Url();
    close(peer.lfd);
    peer.lfd = -1;
    RTSP_CLIENT_TCP_TRANSPORT_S* t = rtsp_client_tcp_transport_create(nullptr, nullptr);
    EXPECT_EQ(-1, rtsp_client_tcp_transport_connect(t, url.c_str()));
    EXPECT_EQ(-1, t->s32Sock);
    EXPECT_EQ(-1, rtsp_client_tcp_transport_connect(t, "rtsp:///nohost"));
    rtsp_client_tcp_transport_destroy(t);
}

}  // namespace
