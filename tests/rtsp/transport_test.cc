// The RTSP TCP transport: URL split, the server check of every request, and
// replies read whole through the connection reader, with their bounds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
                std::string req;
                char buf[2048];
                while (req.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = read(fd, buf, sizeof(buf));
                    if (n <= 0) break;
                    req.append(buf, (size_t)n);
                }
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
