// Discovery reply rule, field rule, the HTTP request builder and send.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <string>

#include <gtest/gtest.h>

#include "net/devsearch_client.h"
#include "net/httpclient.h"
#include "tests/net/net_test_util.h"

namespace {
// Checks, without a network, how discovery replies are accepted and read, and how an HTTP POST is
// built and sent. The refusal rows for replies each differ from one good reply in a single point,
// so a failure names the rule that broke. Parse hands the text and a chosen sender address to the
// parser, which lets one process play both the real transmitter and a stranger. The send test runs
// over a local socket pair, and the tests share only the constants and helpers declared here.
const char* kTx = "10.78.0.1";

// Adds the status line in front and the closing blank line behind, so the body must bring the CR
// LF of its own last field.
std::string Reply(const std::string& body) { return "HTTP/1.1 200 OK\r\n" + body + "\r\n"; }
// VSyn 131088 is 2 * 65536 + 16, so its low 16 bits are 16; FieldValues relies on that for its
// mask check.
const std::string kGood = "Product:KLM-T3900\r\nType:TX\r\nIp:10.78.0.1\r\nStream:main\r\nEnable:1\r\nVSyn:131088\r\nASyn:3\r\n";

// The sender address defaults to the one in the Ip field, because a reply whose Ip differs from
// its source is refused.
int Parse(const std::string& text, DEVSEARCH_RESPONSE_S* out, const char* src = kTx) {
    return devsearch_parse_reply(text.data(), (int32_t)text.size(), inet_addr(src), "KLM-T3900", out);
}

}  // namespace

TEST(DevsearchReply, RepliesThatDoNotMatchLeaveTheRecordUntouched) {
    // The row without a CR LF is put together by hand, since Reply would append the very CR LF it
    // has to lack. The 32-character Stream is the first length refused; FieldValues shows that 31
    // still pass.
    struct {
        const char* what;
        std::string text;
        const char* src;
    } cases[] = {
        {"no status line", kGood, kTx},
        {"Type tx", Reply(Swap(kGood, "Type:TX", "Type:tx")), kTx},
        {"Type RX", Reply(Swap(kGood, "Type:TX", "Type:RX")), kTx},
        {"Product in another case", Reply(Swap(kGood, "KLM-T3900", "klm-t3900")), kTx},
        {"missing ASyn", Reply(Swap(kGood, "ASyn:3\r\n", "")), kTx},
        {"field without its CR LF", "HTTP/1.1 200 OK\r\n" + Swap(kGood, "ASyn:3\r\n", "ASyn:3"), kTx},
        {"spoofed source", Reply(kGood), "10.78.0.7"},
        {"Ip no address", Reply(Swap(kGood, "Ip:10.78.0.1", "Ip:10.78.0.1;x")), kTx},
        {"Ip octet above 255", Reply(Swap(kGood, "Ip:10.78.0.1", "Ip:10.78.0.256")), kTx},
        {"Stream with a space", Reply(Swap(kGood, "Stream:main", "Stream:ma in")), kTx},
        {"Stream with a slash", Reply(Swap(kGood, "Stream:main", "Stream:../main")), kTx},
        {"Stream empty", Reply(Swap(kGood, "Stream:main", "Stream:")), kTx},
        {"Stream of 32 characters", Reply(Swap(kGood, "Stream:main", "Stream:" + std::string(32, 's'))), kTx},
        {"600 bytes", Reply(kGood + "Pad:" + std::string(600, 'x') + "\r\n"), kTx},
    };
    for (auto& c : cases) {
        DEVSEARCH_RESPONSE_S out;
        // Fills the record with a pattern no reply here contains, so a parser that stores fields
        // before it has checked them all shows up as a changed Enable.
        memset(&out, 0x5a, sizeof(out));
        EXPECT_EQ(Parse(c.text, &out, c.src), -1) << c.what;
        EXPECT_EQ(out.Enable, 0x5a5a5a5a) << c.what << ": values left behind";
    }
}

TEST(DevsearchReply, FieldValues) {
    struct {
        const char* what;
        std::string text;
        int32_t enable;
        uint32_t vsyn;
        int32_t asyn;
        const char* type;
    } cases[] = {
        {"plain", Reply(kGood), 1, 131088, 3, "TX"},
        {"Type TX2, fields in another order", Reply("ASyn:0\r\nVSyn:16\r\nEnable:0\r\nStream:main\r\nIp:10.78.0.1\r\n"
                                                    "Type:TX2\r\nProduct:KLM-T3900\r\n"),
         0, 16, 0, "TX2"},
        {"Enable with a blank", Reply(Swap(kGood, "Enable:1", "Enable: 1")), 1, 131088, 3, "TX"},
        {"Enable on", Reply(Swap(kGood, "Enable:1", "Enable:on")), 0, 131088, 3, "TX"},
        {"ASyn 0 after VSyn", Reply(Swap(kGood, "ASyn:3", "ASyn:0")), 1, 131088, 0, "TX"},
        {"negative ASyn, other lines", Reply("Server:x\r\n" + Swap(kGood, "ASyn:3", "ASyn:-2")), 1, 131088, -2, "TX"},
        {"Stream of 31 characters", Reply(Swap(kGood, "Stream:main", "Stream:" + std::string(31, 's'))), 1, 131088,
         3, "TX"},
    };
    for (auto& c : cases) {
        DEVSEARCH_RESPONSE_S out{};
        // Stops at the first refused reply, as the field checks below would only compare the
        // zeroed record.
        ASSERT_EQ(Parse(c.text, &out), 0) << c.what;
        EXPECT_EQ(out.Enable, c.enable) << c.what;
        EXPECT_EQ(out.VSyn, c.vsyn) << c.what;
        EXPECT_EQ(out.VSyn & 0xFFFF, 16u) << c.what;
        EXPECT_EQ(out.ASyn, c.asyn) << c.what;
        EXPECT_STREQ(out.Type, c.type) << c.what;
        EXPECT_STREQ(out.Ip, kTx) << c.what;
    }
}

// The size counts the terminator: "123456789" read with size 4 gives "123". A name is found even
// inside a longer one, so "B" in "AB:1" yields "1", and a value that ends in a bare LF is not
// found.
TEST(DevsearchField, FirstOccurrenceOneSeparatorCutToTheBuffer) {
    struct {
        const char* text;
        const char* name;
        int32_t size;
        int rc;
        const char* value;
    } cases[] = {
        {"A:1\r\nB:2\r\n", "B", 8, 0, "2"},
        {"B=xyz\r\n", "B", 8, 0, "xyz"},       // any separator
        {"AB:1\r\nB:2\r\n", "B", 8, 0, "1"},   // a plain substring search
        {"B:123456789\r\n", "B", 4, 0, "123"},
        {"B:\r\n", "B", 8, 0, ""},
        {"B\r\n", "B", 8, 0, ""},
        {"B:1\n", "B", 8, -1, ""},
        {"A:1\r\n", "B", 8, -1, ""},
    };
    for (auto& c : cases) {
        char v[16] = "unset";
        EXPECT_EQ(devsearch_get_field(c.text, c.name, v, c.size), c.rc) << c.text;
        // The buffer is compared only on success; what it holds after -1 is left open.
        if (c.rc == 0) {
            EXPECT_STREQ(v, c.value) << c.text;
        }
    }
}

TEST(HttpClientBuild, PostRequestBytesAndRefusals) {
    std::string body(256, '\0');
    // Covers all 256 byte values, among them NUL, CR and LF, so a builder that treated the body as
    // text would cut or alter it.
    for (size_t i = 0; i < body.size(); ++i) body[i] = (char)i;
    char buf[2052];
    int32_t n = HttpClient_BuildPost(buf, sizeof(buf), "/cgi-bin/edid_data?cmd=55", "10.78.0.1", body.data(), 256);
    std::string want = "POST /cgi-bin/edid_data?cmd=55 HTTP/1.1\r\nHost: 10.78.0.1\r\nAccept: */*\r\n"
                       "Content-Type: application/octet-stream\r\nContent-Length: 256\r\n\r\n" + body;
    // Must stop the test on a mismatch: a result of -1 cast to size_t below would ask for an
    // impossible string length.
    ASSERT_EQ(n, (int32_t)want.size());
    EXPECT_EQ(std::string(buf, (size_t)n), want);

    // A CR LF in the path would end the request line early and start a header of its own. In the
    // last row the header takes 111 bytes, and with 256 of body that makes 367, more than the 300
    // offered.
    struct {
        const char* what;
        const char* path;
        const char* host;
        int32_t len;
        int32_t size;
    } refused[] = {
        {"CR LF in the path", "/x\r\nX-Evil: 1", "10.78.0.1", 4, 2052},
        {"space in the path", "/x HTTP/1.0", "10.78.0.1", 4, 2052},
        {"LF in the host", "/x", "10.78.0.1\n", 4, 2052},
        {"tab in the host", "/x", "10.78.0.1\t", 4, 2052},
        {"empty host", "/x", "", 4, 2052},
        {"no body", "/x", "10.78.0.1", 0, 2052},
        {"body does not fit", "/x", "10.78.0.1", 256, 300},
    };
    for (auto& c : refused) {
        EXPECT_EQ(HttpClient_BuildPost(buf, c.size, c.path, c.host, body.data(), c.len), -1) << c.what;
    }
}

// A peer that takes nothing more: ten refused attempts of one send end it
// with -1 after about 50 ms (5 ms apart).
TEST(HttpClientSend, AFullPeerEndsTheSendAfterTenRetries) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    // Keeps the send buffer far below the 8 MiB to be sent; as nobody reads sv[1], the send has to
    // stall.
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    std::string big(8u << 20, 'e');
    testing::internal::CaptureStdout();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpClient_Send(sv[0], big.data(), (int32_t)big.size(), 1), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::string out = testing::internal::GetCapturedStdout();
    // Ten waits of 5 ms make 50 ms; the lower bound leaves room for one wait less, the upper one
    // for a busy machine.
    EXPECT_GE(ms, 40);
    EXPECT_LT(ms, 500);
    // 11 is EAGAIN on Linux, the error of a full socket buffer.
    EXPECT_NE(out.find("send error:11"), std::string::npos) << out;
    // A peer that reads: everything arrives.
    std::string body(3000, 'b');
    // Goes the other way, so the bytes still queued towards sv[1] do not matter. The same thread
    // reads afterwards, which works because 3000 bytes fit the default buffer.
    EXPECT_EQ(HttpClient_Send(sv[1], body.data(), (int32_t)body.size(), 1), 0);
    std::string got(3000, '\0');
    EXPECT_EQ(recv(sv[0], &got[0], got.size(), MSG_WAITALL), 3000);
    EXPECT_EQ(got, body);
    close(sv[0]);
    close(sv[1]);
}
