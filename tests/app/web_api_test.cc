// The control API through the running web server: the glue's internal
// procedure, JSON commands with the login held per client address, PVT
// frames byte for byte, IR data to the UART and firmware chunks to the image
// updater, and the port move. Clients talk over loopback from 127.0.0.1 and
// 127.0.0.2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/main_server.h"
#include "app/main_web.h"
#include "device/image.h"
#include "platform/platform.h"
#include "tests/app/app_fixture.h"
#include "tests/support/call_log.h"
#include "tests/support/test_util.h"
#include "web/webd.h"
#include "web/webserver.h"

// The image updater as this test sees it: every chunk's bytes, in order.
static std::mutex g_imageMutex;
// Guarded by g_imageMutex, because ImageRecv fills it while the server handles requests and the
// tests read it from their own thread. It outlives a single test, so a test that looks at it
// clears it first.
static std::vector<std::string> g_imageChunks;
// Takes the place of the real updater at link time. The bytes are copied by pointer and length, so
// NULs inside a chunk survive. A chunk is recorded even when its head is wrong and -1 is returned,
// so the list shows what arrived, not what was accepted.
int32_t ImageRecv(const UpdatePacket_S* pstPacket) {
    std::lock_guard<std::mutex> g(g_imageMutex);
    g_imageChunks.emplace_back((const char*)pstPacket->pData, pstPacket->u32Length);
    return pstPacket->u16Head == UPDATE_PACKET_HEAD ? 0 : -1;
}

// Neighbours of the control API that the core's stand-ins do not hold yet.
int32_t MI_Media_Vdec_ClearChn(int32_t s32VdecChn) { return FAKE_Call("MI_Media_Vdec_ClearChn", "%d", s32VdecChn); }
// FAKE_Call notes the name and the formatted arguments, the log that FAKE_CallCount later
// searches, as in "UartSend(1,8)".
int32_t MI_Media_Vo_ClearChn(int32_t s32VoLayer) { return FAKE_Call("MI_Media_Vo_ClearChn", "%d", s32VoLayer); }
// Writes the requested state back into the caller's struct before logging, so code that reads
// s32Enable after the call sees the switch as done.
int MAIN_Dhcpclient_Switch(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr, int32_t s32Enable) {
    pstDhcpAttr->s32Enable = s32Enable;
    return FAKE_Call("MAIN_Dhcpclient_Switch", "%d", s32Enable);
}
int32_t MAIN_ShowNoSignalOsd(void) { return FAKE_Call("MAIN_ShowNoSignalOsd"); }

namespace {

// Sends one request on a fresh connection and returns the raw reply, status line and headers
// included. The end of the reply is the server closing the connection, so a server that kept it
// open would block the read loop. Setup failures come back as "<bind>" or "<refused>", which no
// real reply looks like, and a connection closed without an answer gives an empty string.
std::string Http(int port, const std::string& req, const char* from = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    // Binding before connect fixes the source address, which is what the server tells clients
    // apart by. The port is left 0, so the system picks a free one and repeated calls from one
    // address do not collide.
    if (bind(fd, (struct sockaddr*)&src, sizeof(src)) != 0) return "<bind>";
    struct sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    if (connect(fd, (struct sockaddr*)&dst, sizeof(dst)) != 0) {
        close(fd);
        return "<refused>";
    }
    // write may take only part of a large body, so the rest is sent from the offset. A failed
    // write ends the loop but not the call: a server that refuses from the header alone may stop
    // reading early, and its answer is still collected below.
    size_t off = 0;
    while (off < req.size()) {
        ssize_t w = write(fd, req.data() + off, req.size() - off);
        if (w <= 0) break;
        off += (size_t)w;
    }
    std::string out;
    char buf[4096];
    ssize_t r;
    while ((r = read(fd, buf, sizeof(buf))) > 0) out.append(buf, (size_t)r);
    close(fd);
    return out;
}

// Splits at the first empty line. Without one the whole text is returned, so "<refused>" or a bare
// reply shows up in the failed comparison and is not lost.
std::string Body(const std::string& resp) {
    size_t p = resp.find("\r\n\r\n");
    return p == std::string::npos ? resp : resp.substr(p + 4);
}

// The length comes from body.size(), so bodies with NUL bytes are declared and sent whole.
std::string Post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Drops the function it is given, so work handed to the defer runner is not carried out during
// these tests; they check only the state that was set before it.
void NoDefer(void (*)(void)) {}

// Starts a real web server on loopback for each test, with known accounts, network values and a
// clean call log. The attributes live in the global g_stMainServerAttr, so SetUp writes the ones
// the tests rely on again each time.
class WebApi : public ::testing::Test {
protected:
    TempRoot root_;
    int port_ = 0;
    // Points into the global attributes, so a port changed by a request can be read here directly.
    MAIN_WEBSERVER_ATTR_S* web_ = &g_stMainServerAttr.stNetServerAttr.stWebserverAttr;

    void SetUp() override {
        ASSERT_EQ(Config_init("/etc/app.ini"), 0);
        // The last two numbers come back as bytes 02,03 in the reply to group d5, sub 3, in
        // PvtFramesByteForByte.
        root_.Write("/customer/version", "V01.02.03\n");
        const char* names[2] = {"Admin", "User"};
        for (int i = 0; i < 2; ++i) {
            WEB_USER_S u{};
            strcpy(u.username, names[i]);
            strcpy(u.passwd, Config_DefaultPasswd(i));
            // Stores the default account, then reads it back into g_astWebUser, so the table in
            // memory and the configuration start out equal. Index 0 is Admin and index 1 is User,
            // the same indexes Config_DefaultPasswd takes.
            ASSERT_EQ(Config_SetUser(&u, i), 0);
            ASSERT_EQ(Config_GetUser(&g_astWebUser[i], i), 0);
        }
        g_stMainServerAttr.stUartAttr.bOpen = 1;
        g_stMainServerAttr.stUartAttr.s32Port = 1;
        MAIN_NET_ATTR_S* n = &g_stMainServerAttr.stNetServerAttr.stNetAttr;
        strcpy(n->azEthName, "eth0");
        strcpy(n->azIp, "192.168.10.11");
        strcpy(n->azMask, "255.255.255.0");
        strcpy(n->azGateway, "192.168.10.1");
        strcpy(n->azMac, "00:11:22:aa:bb:cc");
        g_stMainServerAttr.stNetServerAttr.stDhcpclientAttr.s32Enable = 0;
        // "get video" reports this number, and the login test expects "set video transtype" to
        // accept 3 and refuse 4.
        g_live_transport_type = 3;
        g_bSetNetWork = 0;
        // Login state, defer runner and call log are put in order before the server starts, so the
        // first request already meets a clean state.
        MAIN_Web_Reset();
        MAIN_Web_SetDeferRunner(NoDefer);
        FAKE_Reset();
        WEBD_SETTINGS_S set;
        WEBD_DefaultSettings(&set);
        set.s32HttpsPort = -1;
        strcpy(set.azBindAddr, "127.0.0.1");
        strcpy(set.azRoot, root_.Host("/").c_str());
        WEBD_SetSettings(&set);
        web_->bRunning = 0;
        web_->s32Port = 0;  // any free port
        strcpy(web_->azConf, "/customer/webd.conf");
        ASSERT_EQ(MAIN_Webserver_Start(web_), 0);
        // s32Port was 0, so the port really in use is known only after the start. The attribute
        // itself stays 0, which is why "get network" is expected to report tcpport 0.
        port_ = WEBD_GetBoundPort();
        ASSERT_GT(port_, 0);
    }
    // Stops the server first, so the defer runner and the configuration are taken away only after
    // requests have stopped coming in.
    void TearDown() override {
        MAIN_Webserver_Stop(web_);
        MAIN_Web_SetDeferRunner(nullptr);
        Config_deinit();
    }
    std::string Instr(const std::string& json, const char* from = "127.0.0.1") {
        return Body(Http(port_, Post("/cgi-bin/instr", json), from));
    }
    // Logs in as Admin with the default password and returns the reply unchecked, since some tests
    // expect it to be refused.
    std::string Login(const char* from = "127.0.0.1") {
        return Instr(std::string("{\"comhead\":\"login\",\"user\":\"Admin\",\"password\":\"") + Config_DefaultPasswd(0) +
                         "\"}",
                     from);
    }
};

TEST_F(WebApi, GetinfoTextAndHeader) {
    // Asked as HTTP/1.1 on purpose: the status line must carry the same version, while the
    // HTTP/1.0 requests elsewhere get HTTP/1.0 back.
    std::string r = Http(port_, "GET /cgi-bin/getinfo HTTP/1.1\r\nHost: u\r\n\r\n");
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
    EXPECT_NE(r.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
    EXPECT_NE(r.find("Cache-Control: no-cache,no-store\r\n"), std::string::npos);
    // With no declared length, the client knows the end of the text only by the connection
    // closing.
    EXPECT_EQ(r.find("Content-Length"), std::string::npos);
    // The empty lines inside the text are bare newlines, so Body, which looks for CR LF CR LF,
    // does not cut there.
    EXPECT_EQ(Body(r),
              "version = 7.21\nfirmware = 6.7.042.21\n\nproto = dhcp\nipaddr = 192.168.10.11\nnetmask = "
              "255.255.255.0\nmacaddr = 00:11:22:aa:bb:cc\n\nuse_smart_pack = 0\nuse_proto_size = 13\n\n\r");
    // Any last element holding the word.
    EXPECT_EQ(Body(Http(port_, "GET /cgi-bin/abcgetinfoxyz HTTP/1.0\r\n\r\n")), Body(r));
}

TEST_F(WebApi, JsonCommandsBeforeAndAfterLoginPerClient) {
    const std::string status = "{\"comhead\":\"get status\"}";
    // One exchange: the client address, the JSON sent and the exact body wanted. The steps share
    // one server and build on each other: what follows the successful login depends on it until
    // the logout, after which the first status request is repeated and must be refused again.
    struct Step {
        const char* from;
        std::string req;
        std::string want;
    } steps[] = {
        {"127.0.0.1", status, "{\"comhead\":\"get status\",\"result\":0}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"login\",\"user\":\"Admin\",\"password\":\"wrong\"}",
         "{\"comhead\":\"login\",\"result\":0}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"login\",\"user\":\"Admin\",\"password\":\"a\\\"b\"}",
         "{\"comhead\":\"login\",\"result\":0}\n\r"},
        // A NUL escape would cut the password to its right prefix.
        {"127.0.0.1", std::string("{\"comhead\":\"login\",\"user\":\"Admin\",\"password\":\"") +
                          Config_DefaultPasswd(0) + "\\u0000x\"}",
         "{\"comhead\":\"login\",\"result\":0}\n\r"},
        {"127.0.0.1", std::string("{\"comhead\":\"login\",\"user\":\"Admin\",\"password\":\"") +
                          Config_DefaultPasswd(0) + "\"}",
         "{\"comhead\":\"login\",\"result\":1}\n\r"},
        {"127.0.0.1", status,
         "{\"comhead\":\"get status\",\"power\":1,\"model\":\"PNQ-W2600RX\",\"version\":\"" +
             std::string(g_azImageVersin) +
             "\",\"ipaddress\":\"192.168.10.11\",\"subnet\":\"255.255.255.0\",\"gateway\":\"192.168.10.1\","
             "\"macaddress\":\"00:11:22:aa:bb:cc\"}\n\r"},
        // A second client is not logged in by the first one's login.
        {"127.0.0.2", status, "{\"comhead\":\"get status\",\"result\":0}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"get video\"}", "{\"comhead\":\"get video\",\"power\":1,\"transtype\":3}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"set video transtype\",\"transtype\":4}",
         "{\"comhead\":\"set video transtype\",\"result\":0}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"set video transtype\",\"transtype\":3}",
         "{\"comhead\":\"set video transtype\",\"result\":1}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"get network\"}",
         "{\"comhead\":\"get network\",\"power\":1,\"dhcp\":0,\"ipaddress\":\"192.168.10.11\",\"subnet\":"
         "\"255.255.255.0\",\"gateway\":\"192.168.10.1\",\"tcpport\":0,\"macaddress\":\"00:11:22:aa:bb:cc\","
         "\"username\":1}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"modify password\",\"user\":\"Admin\",\"password\":\"" +
                          std::string(Config_DefaultPasswd(0)) + "\",\"newpassword\":\"x1\",\"makesure\":\"x2\"}",
         "{\"comhead\":\"modify password\",\"result\":0}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"modify password\",\"user\":\"Admin\",\"password\":\"" +
                          std::string(Config_DefaultPasswd(0)) +
                          "\",\"newpassword\":\"x1\\u0000y\",\"makesure\":\"x1\\u0000y\"}",
         "{\"comhead\":\"modify password\",\"result\":0}\n\r"},
        {"127.0.0.1", "{\"comhead\":\"no such\"}", "\n\r"},
        {"127.0.0.1", "{\"comhead\":\"system\"}", "\n\r"},
        {"127.0.0.1", "not json", "\n\r"},
        {"127.0.0.1", "{\"comhead\":5}", "\n\r"},
        {"127.0.0.1", "{\"comhead\":\"logout\",\"user\":\"Admin\",\"password\":\"" +
                          std::string(Config_DefaultPasswd(0)) + "\"}",
         "{\"comhead\":\"logout\",\"result\":1}\n\r"},
        {"127.0.0.1", status, "{\"comhead\":\"get status\",\"result\":0}\n\r"},
    };
    // An unknown or malformed command is answered with just "\n\r" even while logged in, which
    // sets it apart from a known command refused with result 0.
    for (const Step& s : steps) EXPECT_EQ(Instr(s.req, s.from), s.want) << s.req << " from " << s.from;
}

// Logins on the fake clock; the back-off starts at the third failure.
class WebLogin : public WebApi {
protected:
    const std::string bad = "{\"comhead\":\"login\",\"user\":\"Admin\",\"password\":\"nope\"}";
    const std::string refused = "{\"comhead\":\"login\",\"result\":0}\n\r";
    const std::string ok = "{\"comhead\":\"login\",\"result\":1}\n\r";
    // The base SetUp runs first because it resets the web state; the fake clock and the login
    // settings then apply to a running server with no logins.
    void SetUp() override {
        WebApi::SetUp();
        PLAT_ClockUseFake(nullptr, nullptr);
        // The 600 is the idle limit in seconds, and with 2 in the middle two failures cost nothing
        // while the third starts a wait.
        MAIN_WEB_LOGIN_CFG_S cfg = {600, 2, 60};
        MAIN_Web_SetLoginCfg(&cfg);
    }
    // The clock and the login settings are shared by the whole process, so both are put back
    // before the base class stops the server; otherwise later tests would run on a frozen clock.
    void TearDown() override {
        MAIN_WEB_LOGIN_CFG_S cfg = {600, 3, 60};
        MAIN_Web_SetLoginCfg(&cfg);
        PLAT_ClockUseReal();
        WebApi::TearDown();
    }
};

TEST_F(WebLogin, LoginBacksOffAfterFailuresAndIdlesOut) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Instr(bad), refused);
    // The third failure starts a wait: even the right password is refused.
    EXPECT_EQ(Login(), refused);
    // Another client is not held back.
    EXPECT_EQ(Login("127.0.0.2"), ok);
    // The clock counts milliseconds. The wait after the third failure is 1 s, so 1500 is past it
    // and the right password works again.
    PLAT_ClockAdvance(1500);
    EXPECT_EQ(Login(), ok);
    const std::string status = "{\"comhead\":\"get video\"}";
    // Only checks that the command is not refused, which is enough to show the login is held.
    EXPECT_NE(Instr(status), "{\"comhead\":\"get video\",\"result\":0}\n\r");
    // Idle past the expiry: logged out.
    PLAT_ClockAdvance(601 * 1000);
    // 601 s have passed since the last request against a limit of 600 s, so the same command now
    // gets the answer of a client that never logged in.
    EXPECT_EQ(Instr(status), "{\"comhead\":\"get video\",\"result\":0}\n\r");
}

// The login table holds 16 client addresses. Cycling through many more
// neither clears a client's back-off nor logs a client out; with every
// slot waiting out a back-off, a new address is refused until one ends.
TEST_F(WebLogin, FullLoginTableKeepsBackOffsAndLogins) {
    const std::string video = "{\"comhead\":\"get video\"}";
    const std::string video_refused = "{\"comhead\":\"get video\",\"result\":0}\n\r";
    // Gives each i its own loopback address, 127.0.1.i, so every one counts as a separate client.
    auto addr = [](int i) { return "127.0.1." + std::to_string(i); };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Instr(bad), refused);  // 127.0.0.1 now waits 1 s
    EXPECT_EQ(Login("127.0.0.2"), ok);
    for (int i = 1; i <= 40; ++i) {
        PLAT_ClockAdvance(10);
        EXPECT_EQ(Instr(bad, addr(i).c_str()), refused);
    }
    EXPECT_EQ(Login(), refused) << "the back-off was lost";
    EXPECT_NE(Instr(video, "127.0.0.2"), video_refused) << "the login was lost";
    // Fill every slot with a running back-off.
    for (int i = 41; i <= 56; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Instr(bad, addr(i).c_str()), refused);
    // The password is right and this address has never failed; it is refused only because no slot
    // can be given up. The loop above expects a refusal on every try, so it also holds for
    // addresses that came after the table was full.
    EXPECT_EQ(Login(addr(57).c_str()), refused);
    PLAT_ClockAdvance(1500);  // every wait has run out
    EXPECT_EQ(Login(addr(57).c_str()), ok);
    EXPECT_EQ(Login(), ok);
}

TEST_F(WebApi, SetNetworkChecksAddressesPortAndDhcp) {
    ASSERT_EQ(Login(), "{\"comhead\":\"login\",\"result\":1}\n\r");
    // dhcp and port go into the JSON without quotes, so a row can send numbers such as 0.5 or
    // 1e10; the addresses are sent as strings.
    auto set = [&](const char* dhcp, const char* ip, const char* mask, const char* gw, const char* port) {
        return Instr(std::string("{\"comhead\":\"set network\",\"dhcp\":") + dhcp + ",\"ipaddress\":\"" + ip +
                     "\",\"subnet\":\"" + mask + "\",\"gateway\":\"" + gw + "\",\"tcpport\":" + port + "}");
    };
    const std::string bad = "{\"comhead\":\"set network\",\"result\":0}\n\r";
    struct {
        const char *dhcp, *ip, *mask, *gw, *port;
    } refused[] = {
        {"0", "192.168.10.0", "255.255.255.0", "192.168.10.1", "80"},  // first address of the segment
        {"0", "192.168.10.20", "255.255.255.0", "10.0.0.1", "80"},     // gateway elsewhere
        {"0", "192.168.10.20", "255.0.255.0", "192.168.10.1", "80"},   // mask with a hole
        {"0", "192.168.10.20", "255.255.255.0", "192.168.10.1", "0"},  // port 0
        {"0", "192.168.10.20", "255.255.255.0", "192.168.10.1", "65536"},
        {"2", "192.168.10.20", "255.255.255.0", "192.168.10.1", "80"},  // dhcp not 0/1
        {"0.5", "192.168.10.20", "255.255.255.0", "192.168.10.1", "80"},
        {"0", "192.168.10.20", "255.255.255.0", "192.168.10.1", "80.5"},
        {"0", "192.168.10.20", "255.255.255.0", "192.168.10.1", "1e10"},
        {"0", "127.0.0.2", "255.0.0.0", "127.0.0.1", "80"},
        {"0", "192.168.10.255", "255.255.255.0", "192.168.10.1", "80"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(set(r.dhcp, r.ip, r.mask, r.gw, r.port), bad) << r.ip << " " << r.mask << " " << r.gw;
        // Checked after every row, so a refusal that still asked for the network to be changed is
        // caught at the row that did it.
        EXPECT_EQ(g_bSetNetWork.load(), 0);
    }
    EXPECT_EQ(set("0", "192.168.10.20", "255.255.255.0", "192.168.10.1", "8080"),
              "{\"comhead\":\"set network\",\"result\":1}\n\r");
    // An accepted request raises the flags and updates the attributes before the reply is read.
    // The deferred part is dropped by NoDefer, so no real interface is touched.
    EXPECT_EQ(g_bSetNetWork.load(), 1);
    EXPECT_EQ(g_WebSetIP.load(), 1);
    EXPECT_EQ(web_->s32Port, 8080);
    EXPECT_STREQ(g_stMainServerAttr.stNetServerAttr.stNetAttr.azIp, "192.168.10.20");
}

// Builds the query text from the values, in hex without leading zeros: {0x50, 5} gives
// "cmd=hex(50,5)". The server's replies, by contrast, pad every byte to two digits. No checksum is
// added, so wrong ones can be sent.
std::string Frame(std::vector<int> b) {
    std::string q = "cmd=hex(";
    char x[8];
    for (size_t i = 0; i < b.size(); ++i) {
        snprintf(x, sizeof(x), "%s%x", i ? "," : "", b[i]);
        q += x;
    }
    return q + ")";
}

// The 17 bytes and their 8-bit sum.
std::string Pvt(std::vector<int> b) {
    int sum = 0;
    for (int v : b) sum += v;
    // Only the low byte is kept. For sub 7 with no data the sum is 80+86+84+208+7 = 465, and 465 &
    // 0xff is 0xd1.
    b.push_back(sum & 0xff);
    return Frame(b);
}

TEST_F(WebApi, PvtFramesByteForByte) {
    auto submit = [&](const std::string& q) {
        return Body(Http(port_, "GET /cgi-bin/submit?" + q + " HTTP/1.0\r\n\r\n"));
    };
    // Asks for the stored reply of the last submit, which shows whether a later frame replaced it.
    auto query = [&]() { return Body(Http(port_, "GET /cgi-bin/query?" + Frame({0}) + " HTTP/1.0\r\n\r\n")); };
    const std::string zero = "hex(00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00)\n\r";
    // The worked example: get IP of 192.168.10.11, checksum 0x4C.
    const std::string ip = "hex(50,56,54,d0,05,c0,a8,0a,0b,00,00,00,00,00,00,00,00,4c)\n\r";
    // The request bytes add up to 463, low byte cf. The reply adds 192+168+10+11 to that, giving
    // 844, low byte 4c.
    EXPECT_EQ(submit(Frame({0x50, 0x56, 0x54, 0xd0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xcf})), ip);
    EXPECT_EQ(query(), ip);
    // Wrong checksum: zero reply, the stored reply stays.
    EXPECT_EQ(submit(Frame({0x50, 0x56, 0x54, 0xd0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xce})), zero);
    EXPECT_EQ(query(), ip);
    // Unknown group: zero reply.
    EXPECT_EQ(submit(Frame({0x50, 0x56, 0x54, 0xd1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xd0})), zero);
    // Bad magic: the request is bad.
    std::string r = Http(port_, "GET /cgi-bin/submit?" +
                                    Frame({0x51, 0x56, 0x54, 0xd0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xd0}) +
                                    " HTTP/1.0\r\n\r\n");
    // The checksum d0 is right for these bytes (464 & 0xff), so the first byte alone turns the
    // answer into a 400 instead of the zero reply.
    EXPECT_EQ(r.rfind("HTTP/1.0 400 badrequest Error\r\n", 0), 0u) << r;
    r = Http(port_, "GET /cgi-bin/submit?x=1 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.rfind("HTTP/1.0 400 badrequest Error\r\n", 0), 0u) << r;
    // 17 values: the 18th stays 0, so the checksum fails: zero reply.
    EXPECT_EQ(submit(Frame({0x50, 0x56, 0x54, 0xd0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), zero);
    // Sub 8 answers with the request's own mask bytes; get mask then reads it back.
    EXPECT_EQ(submit(Pvt({0x50, 0x56, 0x54, 0xd0, 8, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
              "hex(50,56,54,d0,08,ff,ff,00,00,00,00,00,00,00,00,00,00,d0)\n\r");
    // The bytes ff,ff,00,00 must also have reached the attributes as dotted text, replacing the
    // mask from SetUp.
    EXPECT_STREQ(g_stMainServerAttr.stNetServerAttr.stNetAttr.azMask, "255.255.0.0");
    // Order matters here. Sub 7 reads the mask set just above, and sub 1 appears twice: it answers
    // f0 while DHCP is off, then 0f after sub 2 has sent 0f. Pvt appends each request's checksum.
    struct {
        std::vector<int> req;
        const char* want;
    } cases[] = {
        {{0x50, 0x56, 0x54, 0xd0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d0,07,ff,ff,00,00,00,00,00,00,00,00,00,00,cf)\n\r"},
        {{0x50, 0x56, 0x54, 0xd0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d0,09,c0,a8,0a,01,00,00,00,00,00,00,00,00,46)\n\r"},
        {{0x50, 0x56, 0x54, 0xd0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d0,01,f0,00,00,00,00,00,00,00,00,00,00,00,bb)\n\r"},
        {{0x50, 0x56, 0x54, 0xd0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d0,03,00,11,22,aa,bb,cc,00,00,00,00,00,00,31)\n\r"},
        {{0x50, 0x56, 0x54, 0xd5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d5,03,02,03,00,00,00,00,00,00,00,00,00,00,d7)\n\r"},
        {{0x50, 0x56, 0x54, 0xd0, 0x0a, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d0,0a,01,02,03,00,00,00,00,00,00,00,00,00,da)\n\r"},
        {{0x50, 0x56, 0x54, 0xd0, 2, 0x0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d0,02,0f,00,00,00,00,00,00,00,00,00,00,00,db)\n\r"},
        {{0x50, 0x56, 0x54, 0xd0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "hex(50,56,54,d0,01,0f,00,00,00,00,00,00,00,00,00,00,00,da)\n\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(submit(Pvt(c.req)), c.want) << Pvt(c.req);
    // Sub 2 saved the setting.
    CONFIG_NETATTR_S saved{};
    // Read through the configuration rather than the global attributes, to show the change was
    // stored and not only applied.
    ASSERT_EQ(Config_GetNetAttr(&saved), 0);
    EXPECT_EQ(saved.dhcp, 1u);
}

TEST_F(WebApi, PortMoveLeavesTheOldPortRefusingAndTheNewOneServing) {
    web_->bRunning = 1;
    // Finds a free port by binding to port 0 and reading back what the system chose. The socket is
    // closed again so that the server can bind the same number.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(bind(fd, (struct sockaddr*)&a, sizeof(a)), 0);
    socklen_t l = sizeof(a);
    getsockname(fd, (struct sockaddr*)&a, &l);
    int newport = ntohs(a.sin_port);
    close(fd);
    // Sub 20 carries the port as high byte then low byte, and both count in the checksum. Port
    // 8080 is 1f,90: 458+20+31+144 = 653, and 653 & 0xff is 8d.
    int sum = (0x50 + 0x56 + 0x54 + 0xd0 + 20 + (newport >> 8) + (newport & 0xff)) & 0xff;
    // Load on the old port while it moves: every answer is complete or refused.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, broken{0};
    // The thread reads port_ by reference, so port_ must keep the old number until the join; it is
    // updated only at the end of the test.
    std::thread load([&] {
        while (!stop) {
            std::string a = Http(port_, "GET /cgi-bin/getinfo HTTP/1.0\r\n\r\n");
            // Refused, or reset while queued at the moment the old port closed.
            if (a == "<refused>" || a.empty()) continue;
            if (a.find("use_proto_size = 13") != std::string::npos) ++answered;
            else ++broken;
        }
    });
    while (answered < 20) std::this_thread::yield();
    // Sent only after 20 answers have come in, so the move really happens under traffic.
    std::string r = Body(Http(port_, "GET /cgi-bin/submit?" +
                                         Frame({0x50, 0x56, 0x54, 0xd0, 20, newport >> 8, newport & 0xff, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, sum}) +
                                         " HTTP/1.0\r\n\r\n"));
    // Only the start is compared, because the rest depends on the port chosen.
    EXPECT_EQ(r.rfind("hex(50,56,54,d0,14,", 0), 0u) << r;
    stop = true;
    // Joined before the counters are judged, so no request is still being counted.
    load.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(web_->s32Port, newport);
    // The listener is swapped once the reply has gone out: wait for the old port to close.
    EXPECT_TRUE(rxtest::WaitFor([&] { return Http(port_, "GET /cgi-bin/getinfo HTTP/1.0\r\n\r\n") == "<refused>"; }));
    EXPECT_NE(Http(newport, "GET /cgi-bin/getinfo HTTP/1.0\r\n\r\n").find("200 OK"), std::string::npos);
    // A port already taken is refused and nothing is saved.
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 asks for another free port. This time the socket stays open and listening, so the
    // number is truly taken when the server tries it.
    a.sin_port = 0;
    ASSERT_EQ(bind(busy, (struct sockaddr*)&a, sizeof(a)), 0);
    listen(busy, 1);
    l = sizeof(a);
    getsockname(busy, (struct sockaddr*)&a, &l);
    int taken = ntohs(a.sin_port);
    sum = (0x50 + 0x56 + 0x54 + 0xd0 + 20 + (taken >> 8) + (taken & 0xff)) & 0xff;
    r = Http(newport, "GET /cgi-bin/submit?" +
                          Frame({0x50, 0x56, 0x54, 0xd0, 20, taken >> 8, taken & 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 sum}) +
                          " HTTP/1.0\r\n\r\n");
    // The refusal must leave the attribute at the port in use, as the next check shows; otherwise
    // the saved port and the listener would disagree.
    EXPECT_EQ(r.rfind("HTTP/1.0 400 badrequest Error", 0), 0u) << r;
    EXPECT_EQ(web_->s32Port, newport);
    close(busy);
    // The port it already serves on: nothing to move, the answer is a success.
    sum = (0x50 + 0x56 + 0x54 + 0xd0 + 20 + (newport >> 8) + (newport & 0xff)) & 0xff;
    r = Body(Http(newport, "GET /cgi-bin/submit?" +
                               Frame({0x50, 0x56, 0x54, 0xd0, 20, newport >> 8, newport & 0xff, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, sum}) +
                               " HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(r.rfind("hex(50,56,54,d0,14,", 0), 0u) << r;
    EXPECT_NE(Http(newport, "GET /cgi-bin/getinfo HTTP/1.0\r\n\r\n").find("200 OK"), std::string::npos);
    // The load thread has ended, so port_ can now name the port that serves.
    port_ = newport;
}

TEST_F(WebApi, IrDataReachesTheUartAndChunksReachTheUpdaterUnderLoad) {
    // The explicit length keeps the NUL at index 2; built from the literal alone, the string would
    // end after two bytes.
    std::string ir("\x01\x02\x00\xff ir", 7);
    std::string r = Http(port_, Post("/cgi-bin/ir_data", ir));
    EXPECT_EQ(r, "");  // no status line for IR data
    // The byte count in the log must be the full 7, which shows the NUL did not shorten the data.
    EXPECT_EQ(FAKE_CallCount(("UartSend(1," + std::to_string(ir.size()) + ")").c_str()), 1)
        << ::testing::PrintToString(FAKE_CallLog());
    {
        std::lock_guard<std::mutex> g(g_imageMutex);
        g_imageChunks.clear();
    }
    std::atomic<bool> stop{false};
    // Keeps other requests running during the upload, so chunk data mixed up between connections
    // would show in the final comparison.
    std::thread load([&] {
        while (!stop) Http(port_, "GET /cgi-bin/getinfo HTTP/1.0\r\n\r\n");
    });
    std::vector<std::string> sent;
    for (int i = 0; i < 8; ++i) {
        std::string chunk(60000 + i * 1000, '\0');
        // The pattern shifts with the chunk number and the size grows by 1000, so a lost,
        // repeated, swapped or cut chunk cannot look like another. Chunk 3 starts 3, 34, 65.
        for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = (char)((k * 31 + (size_t)i) & 0xff);
        sent.push_back(chunk);
        char q[80];
        // The query carries fe,ef, then 80 for the last chunk and 0 for the others, then the chunk
        // number as high and low byte. The last one reads "cmd=hex(fe,ef,80,0,7)".
        snprintf(q, sizeof(q), "cmd=hex(fe,ef,%x,%x,%x)", i == 7 ? 0x80 : 0, i >> 8, i & 0xff);
        r = Http(port_, Post(std::string("/cgi-bin/update_soc?") + q, chunk));
        EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << r.substr(0, 80);
    }
    stop = true;
    load.join();
    std::lock_guard<std::mutex> g(g_imageMutex);
    // Each chunk was sent after the previous reply had arrived, so the order is fixed and one
    // comparison covers count, order and content.
    EXPECT_EQ(g_imageChunks, sent);
    // No length, or an empty body: refused before the updater.
    EXPECT_EQ(Http(port_, "POST /cgi-bin/update_soc?cmd=hex(fe,ef,0,0,0) HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 411", 0),
              0u);
    // A declared length of 0 is answered with 400, unlike a missing length, which gets 411 (Length
    // Required).
    EXPECT_EQ(Http(port_, Post("/cgi-bin/update_soc?cmd=hex(fe,ef,0,0,0)", "")).rfind("HTTP/1.0 400", 0), 0u);
}

// A body sent with another method than POST is still collected whole before
// the procedure reads its length's worth of it.
TEST_F(WebApi, BodyOfAGetIsCollectedBeforeTheProcedureRuns) {
    {
        std::lock_guard<std::mutex> g(g_imageMutex);
        g_imageChunks.clear();
    }
    std::string chunk(60000, '\0');
    for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = (char)(k * 7);
    // The head is written by hand because Post always uses the POST method. At 60000 bytes the
    // body is also larger than the 50100 that a whole JSON or IR request may have.
    std::string r = Http(port_, "GET /cgi-bin/update_soc?cmd=hex(fe,ef,0,0,0) HTTP/1.0\r\nContent-Length: " +
                                    std::to_string(chunk.size()) + "\r\n\r\n" + chunk);
    EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << r.substr(0, 80);
    std::string ir("ir bytes");
    r = Http(port_, "GET /cgi-bin/ir_data HTTP/1.0\r\nContent-Length: 8\r\n\r\n" + ir);
    // The 8 is the length of "ir bytes", the same number declared in the header.
    EXPECT_EQ(FAKE_CallCount("UartSend(1,8)"), 1) << ::testing::PrintToString(FAKE_CallLog());
    std::lock_guard<std::mutex> g(g_imageMutex);
    // An assertion that ends the test, since the next line reads element 0.
    ASSERT_EQ(g_imageChunks.size(), 1u);
    EXPECT_EQ(g_imageChunks[0], chunk);
}

// A POST of exactly total bytes, head and body together.
std::string PostFilling(const std::string& path, size_t total) {
    size_t body = total;
    for (;;) {
        std::string head = "POST " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
        if (head.size() + body == total) return head + std::string(body, ' ');
        body = total - head.size();
    }
}

// A chunk may fill the chunk buffer, JSON and IR data what the read buffer
// holds; a byte more is refused from the declared length, before any body
// byte is read, and never reaches the control API.
TEST_F(WebApi, EachKindHoldsItsBodyToItsBuffer) {
    {
        std::lock_guard<std::mutex> g(g_imageMutex);
        g_imageChunks.clear();
    }
    const std::string update = "/cgi-bin/update_soc?cmd=hex(fe,ef,0,0,0)";
    const std::string bad = "HTTP/1.0 400 badrequest Error\r\n";
    // The limit counts head and body together: 524288 bytes pass and 524289 do not.
    std::string r = Http(port_, PostFilling(update, 524288));
    EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << r.substr(0, 80);
    EXPECT_EQ(Http(port_, PostFilling(update, 524289)).rfind(bad, 0), 0u);
    const std::string get_video = "{\"comhead\":\"get video\"}";
    std::string at = PostFilling("/cgi-bin/instr", 50100);
    // The command replaces the last of the padding spaces, which JSON allows in front of a value.
    // A body cut short at the end would lose it and could not give the answer below.
    at.replace(at.size() - get_video.size(), get_video.size(), get_video);
    // Result 0 is the reply to a client that is not logged in. It still proves the command was
    // read and reached the control API.
    EXPECT_EQ(Body(Http(port_, at)), "{\"comhead\":\"get video\",\"result\":0}\n\r");
    EXPECT_EQ(Http(port_, PostFilling("/cgi-bin/instr", 50101)).rfind(bad, 0), 0u);
    std::string ir = PostFilling("/cgi-bin/ir_data", 50100);
    EXPECT_EQ(Http(port_, ir), "");
    EXPECT_EQ(Http(port_, PostFilling("/cgi-bin/ir_data", 50101)).rfind(bad, 0), 0u);
    // Only the head of a 10 MB chunk: answered at once.
    EXPECT_EQ(Http(port_, "POST " + update + " HTTP/1.0\r\nContent-Length: 10000000\r\n\r\n").rfind(bad, 0), 0u);
    // Works out the body length from the request itself: everything after the empty line, here
    // 50100 less a head of 57, so 50043.
    EXPECT_EQ(FAKE_CallCount(("UartSend(1," + std::to_string(ir.size() - ir.find("\r\n\r\n") - 4) + ")").c_str()),
              1)
        << ::testing::PrintToString(FAKE_CallLog());
    // Counts by name alone, whatever the arguments, so the IR request that was one byte too long
    // cannot have reached the UART with another length.
    EXPECT_EQ(FAKE_CallCount("UartSend"), 1);
    std::lock_guard<std::mutex> g(g_imageMutex);
    // One chunk only: the request that just fitted. The refused ones, including the 10 MB head,
    // left nothing behind.
    ASSERT_EQ(g_imageChunks.size(), 1u);
}

TEST_F(WebApi, StartStopHundredTimesKeepsDescriptors) {
    // Counts the open descriptors below 4096; fcntl with F_GETFD fails on a number that is not
    // open.
    auto fds = [] {
        int n = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) != -1) ++n;
        return n;
    };
    // The server from SetUp is stopped before the first count, so both counts are taken with no
    // server running and must be equal.
    MAIN_Webserver_Stop(web_);
    int before = fds();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(MAIN_Webserver_Start(web_), 0);
        ASSERT_EQ(MAIN_Webserver_Stop(web_), 0);
    }
    EXPECT_EQ(fds(), before);
    // Started again so that TearDown has a running server to stop. The port is read anew because
    // port 0 may have given a different one.
    ASSERT_EQ(MAIN_Webserver_Start(web_), 0);
    port_ = WEBD_GetBoundPort();
}

}  // namespace

// Path rules: the Admin account passes every level, the User account only the
// rules of level 1 and above; wrong passwords never pass.
TEST_F(WebApi, PathRuleLevelsAdmitTheirAccounts) {
    const std::string admin = Config_DefaultPasswd(0), user = Config_DefaultPasswd(1);
    // Besides the plain cases, the rows cross the two passwords, use an unknown name, and try
    // level -1, which refuses even Admin with the right password. Level 0 is the one that
    // separates the accounts: Admin passes and User does not.
    const struct {
        const char* pszUser;
        std::string strPasswd;
        int32_t s32Level;
        int32_t s32Want;
    } cases[] = {
        {"Admin", admin, 0, 0}, {"Admin", admin, 1, 0},  {"Admin", admin, 7, 0},  {"User", user, 0, -1},
        {"User", user, 1, 0},   {"User", user, 2, 0},    {"Admin", user, 1, -1},  {"User", admin, 1, -1},
        {"Admin", admin, -1, -1}, {"nobody", admin, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszUser) + " level " + std::to_string(c.s32Level));
        // 0 admits and -1 refuses. The trace above names the account and level of a failing row
        // but leaves out the password.
        EXPECT_EQ(MAIN_Webserver_AuthCheck(c.pszUser, c.strPasswd.c_str(), c.s32Level), c.s32Want);
    }
}
