// Inner halves of the network peer tests: run by net_peer_test inside the
// receiver's namespace (never on their own: they skip without it), with the
// root folder in RX_ROOT and the peer namespace's name in RX_NET_SRV.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <vector>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/config.h"
#include "tests/support/call_log.h"
#include "app/main_server.h"
#include "net/devsearch_client.h"
#include "net/dhcpclient.h"
#include "net/httpclient.h"
#include "net/netutil.h"
#include "platform/platform.h"
#include "rtspclient/fake/rtspclient_fake.h"
#include "tests/net/net_test_util.h"

namespace {
std::string IpAddr() { return Out({"ip", "-4", "addr", "show", "dev", "eth0"}); }
std::string IpRoute() { return Out({"ip", "-4", "route"}); }

MAIN_NETSERVER_ATTR_S* Ns() { return &g_stMainServerAttr.stNetServerAttr; }

// The record's static defaults for eth0, as the core's start-up leaves them.
void Defaults(const char* mac) {
    MAIN_NET_ATTR_S* n = &Ns()->stNetAttr;
    snprintf(n->azEthName, sizeof(n->azEthName), "eth0");
    snprintf(n->azMac, sizeof(n->azMac), "%s", mac);
    snprintf(n->azIp, sizeof(n->azIp), "192.168.10.11");
    snprintf(n->azMask, sizeof(n->azMask), "255.255.255.0");
    snprintf(n->azGateway, sizeof(n->azGateway), "192.168.10.1");
    MAIN_DHCPCLIENT_ATTR_S* d = &Ns()->stDhcpclientAttr;
    d->s32Enable = 1;
    snprintf(d->azEthName, sizeof(d->azEthName), "eth0");
}

// Watches g_bNetReady and counts the leases applied.
struct ReadyWatch {
    std::atomic<int> sawZero{0};
    std::atomic<int> run{1};
    std::thread t;
    ReadyWatch()
        : t([this] {
              while (run.load()) {
                  if (g_bNetReady.load() == 0) sawZero.store(1);
                  usleep(2000);
              }
          }) {}
    ~ReadyWatch() {
        run.store(0);
        t.join();
    }
};

// Our udhcpc: the pid in our pid file, when it runs.
pid_t OurUdhcpc() {
    pid_t pid = PidFromFile(std::string(PLAT_GetRoot()) + "/var/run/udhcpc.eth0.pid");
    return PLAT_ProcessIs(pid, "udhcpc") ? pid : 0;
}

int32_t DhcpState() { return Dhcpclient_GetState(Ns()->stDhcpclientAttr.pstClient); }

// The peer's end goes down (eth0 loses its carrier) and comes back.
void LinkLoss() {
    std::string srv = Env("RX_NET_SRV");
    ASSERT_EQ(PLAT_RunCmd({"ip", "-n", srv, "link", "set", "eth0s", "down"}), 0);
    ASSERT_TRUE(WaitFor([] { return DhcpState() == 2; }, 5000));
    ASSERT_EQ(PLAT_RunCmd({"ip", "-n", srv, "link", "set", "eth0s", "up"}), 0);
}

void InnerSetUp() {
    if (Env("RX_NET_SRV").empty()) GTEST_SKIP();
    ASSERT_EQ(PLAT_NetChangeAllowed(), 1);
    ASSERT_EQ(Config_init("/etc/app.ini"), 0);
    FAKE_Reset();
}

}  // namespace

// Ends the test at once when it is skipped (outside the namespace) or the
// set-up failed.
#define RX_INNER_SETUP()                                                                  \
    do {                                                                                  \
        InnerSetUp();                                                                     \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;   \
    } while (0)

int32_t MAIN_ShowNoSignalOsd(void) { return FAKE_Call("MAIN_ShowNoSignalOsd"); }

TEST(NetInner, StaticSetUp) {
    RX_INNER_SETUP();
    // Refused MAC changes stop the set-up before the addresses: a malformed
    // text never reaches a command, a well-formed one the kernel refuses
    // (a group address) fails the command.
    for (const char* bad : {"02:5e:a7:0a:1b", "03:5e:a7:0a:1b:2c"}) {
        Defaults(bad);
        EXPECT_EQ(MAIN_Net_Conifg(&Ns()->stNetAttr), -1) << bad;
        EXPECT_EQ(IpAddr().find("inet "), std::string::npos) << IpAddr();
        EXPECT_EQ(IpRoute(), "");
    }
    Defaults("02:5e:a7:0a:1b:2c");
    ASSERT_EQ(MAIN_Net_Conifg(&Ns()->stNetAttr), 0);
    std::string addr = Out({"ip", "addr", "show", "dev", "eth0"});
    EXPECT_NE(addr.find("link/ether 02:5e:a7:0a:1b:2c"), std::string::npos) << addr;
    EXPECT_NE(addr.find("inet 192.168.10.11/24"), std::string::npos) << addr;
    std::string route = IpRoute();
    EXPECT_NE(route.find("default via 192.168.10.1 dev eth0"), std::string::npos) << route;
    EXPECT_NE(route.find("224.0.0.0/3 dev eth0"), std::string::npos) << route;
    EXPECT_NE(route.find("192.168.10.0/24 dev eth0"), std::string::npos) << route;
    char ip[32], mask[32], mac[48];
    EXPECT_EQ(NetGetLocalIp("eth0", ip), 0);
    EXPECT_STREQ(ip, "192.168.10.11");
    EXPECT_EQ(NetGetNetmask("eth0", mask), 0);
    EXPECT_STREQ(mask, "255.255.255.0");
    EXPECT_EQ(NetGetMac("eth0", mac), 0);
    EXPECT_STREQ(mac, "02:5e:a7:0a:1b:2c");
    char gw[32];
    EXPECT_EQ(NetGetGateway("eth0", gw), 0);
    EXPECT_STREQ(gw, "192.168.10.1");
    Config_deinit();
}

TEST(NetInner, Lease) {
    RX_INNER_SETUP();
    Defaults("02:5e:a7:0a:1b:2c");
    ASSERT_EQ(MAIN_Net_Conifg(&Ns()->stNetAttr), 0);
    g_bNetReady.store(1);
    ReadyWatch watch;
    ASSERT_EQ(MAIN_Dhcpclient_Start(&Ns()->stDhcpclientAttr), 0);
    ASSERT_TRUE(WaitFor([] { return strncmp(Ns()->stNetAttr.azIp, "10.77.0.2", 9) == 0 && g_bNetReady.load(); },
                        20000))
        << Ns()->stNetAttr.azIp;
    EXPECT_EQ(watch.sawZero.load(), 1);
    EXPECT_EQ(g_stMainServerAttr.enState.load(), MAIN_STATE_IDLE);
    std::string first = Ns()->stNetAttr.azIp;
    EXPECT_NE(IpAddr().find("inet " + first + "/24"), std::string::npos) << IpAddr();
    EXPECT_NE(IpRoute().find("default via 10.77.0.1 dev eth0"), std::string::npos) << IpRoute();
    ASSERT_TRUE(WaitFor([] { return DhcpState() == 4; }, 5000));

    // Link lost and back: udhcpc runs again, the same lease applies nothing.
    watch.sawZero.store(0);
    pid_t before = OurUdhcpc();
    LinkLoss();
    ASSERT_TRUE(WaitFor([&] { return DhcpState() == 4 && OurUdhcpc() != before && OurUdhcpc() != 0; }, 20000));
    EXPECT_EQ(watch.sawZero.load(), 0);
    EXPECT_EQ(first, Ns()->stNetAttr.azIp);
    EXPECT_EQ(before == 0 || !PLAT_ProcessIs(before, "udhcpc"), true);  // the earlier one was ended

    // A new range on the server: the next run's lease is applied once.
    std::string root = PLAT_GetRoot();
    EndPid(PidFromFile(root + "/udhcpd.pid"));
    WriteUdhcpdConf(root, "10.77.0.40", "10.77.0.49", "10.77.0.1");
    ASSERT_GT(StartUdhcpd(Env("RX_NET_SRV"), root), 0);
    LinkLoss();
    ASSERT_TRUE(WaitFor([] { return strncmp(Ns()->stNetAttr.azIp, "10.77.0.4", 9) == 0 && g_bNetReady.load(); },
                        20000))
        << Ns()->stNetAttr.azIp;
    EXPECT_EQ(watch.sawZero.load(), 1);
    EXPECT_NE(IpAddr().find(std::string("inet ") + Ns()->stNetAttr.azIp + "/24"), std::string::npos) << IpAddr();

    // A transmitter outside the leased subnet sends the bound client back to
    // waiting for the link (and so to a new udhcpc run).
    ASSERT_TRUE(WaitFor([] { return DhcpState() == 4; }, 5000));
    snprintf(g_stMainServerAttr.stDevsearchResponse.Ip, 32, "10.99.0.5");
    g_stMainServerAttr.bDiscoverValid.store(1);
    pid_t bound = OurUdhcpc();
    ASSERT_TRUE(WaitFor([&] { return OurUdhcpc() != bound && OurUdhcpc() != 0; }, 10000));
    g_stMainServerAttr.bDiscoverValid.store(0);
    EXPECT_EQ(MAIN_Dhcpclient_Stop(&Ns()->stDhcpclientAttr), 0);
    EXPECT_EQ(OurUdhcpc(), 0);
    Config_deinit();
}

TEST(NetInner, SwitchOff) {
    RX_INNER_SETUP();
    Defaults("02:5e:a7:0a:1b:2c");
    ASSERT_EQ(MAIN_Net_Conifg(&Ns()->stNetAttr), 0);
    // Another udhcpc on the machine (not ours): it must keep running.
    pid_t other = PLAT_SpawnCmd({"udhcpc", "-f", "-i", "lo", "-T", "5", "-t", "1000", "-s", "/bin/true"});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(WaitFor([&] { return PLAT_ProcessIs(other, "udhcpc"); }, 3000));

    ASSERT_EQ(MAIN_Dhcpclient_Start(&Ns()->stDhcpclientAttr), 0);
    ASSERT_TRUE(WaitFor([] { return DhcpState() == 4 && OurUdhcpc() != 0; }, 20000));
    ASSERT_EQ(MAIN_Dhcpclient_Switch(&Ns()->stDhcpclientAttr, 0), 0);
    EXPECT_TRUE(WaitFor([] { return OurUdhcpc() == 0; }, 1000));
    EXPECT_TRUE(PLAT_ProcessIs(other, "udhcpc"));

    // No server: udhcpc keeps asking; a stop still ends it within 300 ms.
    std::string root = PLAT_GetRoot();
    EndPid(PidFromFile(root + "/udhcpd.pid"));
    ASSERT_EQ(PLAT_RunCmd({"ip", "addr", "flush", "dev", "eth0"}), 0);
    ASSERT_EQ(MAIN_Dhcpclient_Switch(&Ns()->stDhcpclientAttr, 1), 0);
    ASSERT_TRUE(WaitFor([] { return OurUdhcpc() != 0; }, 5000));
    usleep(300000);  // let it send a few requests
    uint64_t t0 = PLAT_NowMs();
    EXPECT_EQ(MAIN_Dhcpclient_Stop(&Ns()->stDhcpclientAttr), 0);
    EXPECT_LT(PLAT_NowMs() - t0, 300u);
    EXPECT_EQ(OurUdhcpc(), 0);
    EXPECT_TRUE(PLAT_ProcessIs(other, "udhcpc"));
    EndPid(other);
    Config_deinit();
}

TEST(NetInner, ForeignGateway) {
    RX_INNER_SETUP();
    Defaults("02:5e:a7:0a:1b:2c");
    ASSERT_EQ(MAIN_Net_Conifg(&Ns()->stNetAttr), 0);
    ASSERT_EQ(MAIN_Dhcpclient_Start(&Ns()->stDhcpclientAttr), 0);
    std::string conf = std::string(PLAT_GetRoot()) + "/customer/udhcp/network.conf";
    ASSERT_TRUE(WaitFor([&] { return ReadFile(conf).find("GATEWAY:10.88.0.1") != std::string::npos; }, 20000));
    // Refused and run again: a second run writes the file anew only after the
    // first lease was read (and refused); the addresses stay the static ones.
    struct stat first {};
    ASSERT_EQ(stat(conf.c_str(), &first), 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            struct stat now {};
            return stat(conf.c_str(), &now) == 0 && (now.st_mtim.tv_sec != first.st_mtim.tv_sec ||
                                                     now.st_mtim.tv_nsec != first.st_mtim.tv_nsec);
        },
        10000));
    EXPECT_STREQ(Ns()->stNetAttr.azIp, "192.168.10.11");
    EXPECT_EQ(DhcpState(), 3);
    EXPECT_EQ(MAIN_Dhcpclient_Stop(&Ns()->stDhcpclientAttr), 0);
    Config_deinit();
}

TEST(NetInner, NetChange) {
    RX_INNER_SETUP();
    Defaults("02:5e:a7:0a:1b:2c");
    ASSERT_EQ(MAIN_Net_Conifg(&Ns()->stNetAttr), 0);
    Ns()->stDhcpclientAttr.s32Enable = 0;
    CONFIG_NETATTR_S stored{};
    stored.dhcp = 0;
    stored.port = 80;
    ASSERT_EQ(Config_SetNetAttr(&stored), 0);
    ASSERT_EQ(MAIN_Dhcpclient_Start(&Ns()->stDhcpclientAttr), 0);
    Ns()->stWebserverAttr.s32Port = 80;
    g_bWebServerStart.store(1);
    ASSERT_EQ(MAIN_SetNetWork_start(), 0);

    // Static addresses, as the control API leaves the request.
    {
        std::lock_guard<std::mutex> lock(g_NetMutex);
        snprintf(Ns()->stNetAttr.azIp, 32, "10.55.0.7");
        snprintf(Ns()->stNetAttr.azMask, 32, "255.255.0.0");
        snprintf(Ns()->stNetAttr.azGateway, 32, "10.55.0.1");
    }
    g_enDHCP.store(0);
    g_WebSetIP.store(1);
    g_bSetNetWork.store(1);
    CONFIG_NETATTR_S saved{};
    ASSERT_TRUE(WaitFor(
        [&] { return Config_GetNetAttr(&saved) == 0 && strcmp(saved.ip, "10.55.0.7") == 0; }, 5000));
    EXPECT_EQ(saved.dhcp, 0u);
    EXPECT_STREQ(saved.mask, "255.255.0.0");
    EXPECT_STREQ(saved.gateway, "10.55.0.1");
    EXPECT_EQ(saved.port, 80);
    EXPECT_NE(IpAddr().find("inet 10.55.0.7/16"), std::string::npos) << IpAddr();
    EXPECT_NE(IpRoute().find("default via 10.55.0.1 dev eth0"), std::string::npos) << IpRoute();
    EXPECT_NE(IpRoute().find("224.0.0.0/3 dev eth0"), std::string::npos) << IpRoute();
    DHCPCLIENT_LEASE_S l{};
    ASSERT_EQ(Dhcpclient_GetLease(Ns()->stDhcpclientAttr.pstClient, &l), 0);
    EXPECT_EQ(l.ip, inet_addr("10.55.0.7"));
    EXPECT_EQ(l.mask, inet_addr("255.255.0.0"));
    EXPECT_EQ(l.gateway, inet_addr("10.55.0.1"));
    EXPECT_EQ(DhcpState(), 1);
    EXPECT_EQ(FAKE_CallCount("WdtReboot"), 0);  // the port did not change

    // DHCP on: the client runs and the server's lease replaces the addresses.
    g_enDHCP.store(1);
    g_bSetNetWork.store(1);
    ASSERT_TRUE(WaitFor([] { return strncmp(Ns()->stNetAttr.azIp, "10.77.0.2", 9) == 0 && g_bNetReady.load(); },
                        20000))
        << Ns()->stNetAttr.azIp;
    ASSERT_TRUE(WaitFor([&] { return Config_GetNetAttr(&saved) == 0 && saved.dhcp == 1; }, 5000));
    // DHCP off again: the client stops and our udhcpc is gone.
    g_enDHCP.store(0);
    g_bSetNetWork.store(1);
    ASSERT_TRUE(WaitFor([] { return DhcpState() == 1 && OurUdhcpc() == 0; }, 5000));
    MAIN_SetNetWork_stop();
    EXPECT_EQ(MAIN_Dhcpclient_Stop(&Ns()->stDhcpclientAttr), 0);
    Config_deinit();
}

// ---------------------------------------------------------------------------
// Discovery, DATA and the HTTP upload against the transmitter peer

namespace {
constexpr const char* kPeerIp = "10.77.0.1";

// eth0 at 10.77.0.2/24 (the peer's subnet), with the multicast route.
void StaticInPeerSubnet() {
    Defaults("02:5e:a7:0a:1b:2c");
    snprintf(Ns()->stNetAttr.azIp, 32, "10.77.0.2");
    snprintf(Ns()->stNetAttr.azGateway, 32, "%s", kPeerIp);
    ASSERT_EQ(MAIN_Net_Conifg(&Ns()->stNetAttr), 0);
}

std::string Rec(const std::string& name) { return std::string(PLAT_GetRoot()) + "/rec/" + name; }

// The n-th recorded datagram or request, once it is there.
std::string Recorded(const std::string& name) {
    WaitFor([&] { return access(Rec(name).c_str(), F_OK) == 0; }, 3000);
    return ReadFile(Rec(name));
}

DEVSEARCH_CLIENT_S* Client() {
    DEVSEARCH_CLIENT_S* c = nullptr;
    EXPECT_EQ(devsearch_client_init(&c, "eth0", "KLM-T3900", "RX", "239.255.255.250", 8002), 0);
    return c;
}

const std::string kGood =
    "HTTP/1.1 200 OK\r\nProduct:KLM-T3900\r\nType:TX\r\nIp:{ip}\r\nStream:main\r\nEnable:1\r\nVSyn:131088\r\nASyn:0\r\n\r\n";

}  // namespace

TEST(NetInner, Discovery) {
    RX_INNER_SETUP();
    StaticInPeerSubnet();
    DEVSEARCH_CLIENT_S* c = Client();
    ASSERT_NE(c, nullptr);
    DEVSEARCH_RESPONSE_S r{};
    ASSERT_EQ(devsearch_client_discover(c, &r, 2000), 0);
    EXPECT_STREQ(r.Product, "KLM-T3900");
    EXPECT_STREQ(r.Ip, kPeerIp);
    EXPECT_STREQ(r.Stream, "main");
    EXPECT_EQ(r.Enable, 1);
    EXPECT_EQ(r.VSyn, 131088u);
    EXPECT_EQ(Recorded("udp-1.bin"), "SEARCH * HTTP/1.1\r\nHost:10.77.0.2:8002\r\nProduct:KLM-T3900\r\nType:RX\r\n");

    // Replies that do not match: the query ends at its deadline, the record
    // keeps what it held.
    std::string reply = std::string(PLAT_GetRoot()) + "/reply.bin";
    struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"Type tx", Swap(kGood, "Type:TX", "Type:tx")},
        {"Type RX", Swap(kGood, "Type:TX", "Type:RX")},
        {"Product in another case", Swap(kGood, "KLM-T3900", "klm-T3900")},
        {"missing ASyn", Swap(kGood, "ASyn:0\r\n", "")},
        {"field without its CR LF", Swap(kGood, "ASyn:0\r\n\r\n", "ASyn:0")},
        {"spoofed source", Swap(kGood, "Ip:{ip}", "Ip:10.77.0.9")},
        {"bad Ip", Swap(kGood, "Ip:{ip}", "Ip:{ip}.5")},
        {"Stream with a space", Swap(kGood, "Stream:main", "Stream:ma in")},
        {"Stream with a slash", Swap(kGood, "Stream:main", "Stream:live/main")},
        {"600-byte datagram", Swap(kGood, "\r\n\r\n", "\r\nPad:" + std::string(580, 'p') + "\r\n\r\n")},
    };
    for (auto& c2 : refused) {
        std::ofstream(reply, std::ios::trunc | std::ios::binary) << c2.text;
        DEVSEARCH_RESPONSE_S out;
        memset(&out, 0x5a, sizeof(out));
        uint64_t t0 = PLAT_NowMs();
        EXPECT_EQ(devsearch_client_discover(c, &out, 400), -1) << c2.what;
        EXPECT_GE(PLAT_NowMs() - t0, 390u) << c2.what;
        EXPECT_EQ(out.Enable, 0x5a5a5a5a) << c2.what;
    }
    struct {
        const char* what;
        std::string text;
        int32_t enable;
        uint32_t vsyn;
        int32_t asyn;
    } fields[] = {
        {"VSyn 131088, ASyn after it", Swap(kGood, "ASyn:0", "ASyn:7"), 1, 131088, 7},
        {"Enable with a blank", Swap(kGood, "Enable:1", "Enable: 1"), 1, 131088, 0},
        {"Enable on", Swap(kGood, "Enable:1", "Enable:on"), 0, 131088, 0},
        {"VSyn 16", Swap(kGood, "VSyn:131088", "VSyn:16"), 1, 16, 0},
    };
    for (auto& f : fields) {
        std::ofstream(reply, std::ios::trunc | std::ios::binary) << f.text;
        DEVSEARCH_RESPONSE_S out{};
        ASSERT_EQ(devsearch_client_discover(c, &out, 2000), 0) << f.what;
        EXPECT_EQ(out.Enable, f.enable) << f.what;
        EXPECT_EQ(out.VSyn, f.vsyn) << f.what;
        EXPECT_EQ(out.ASyn, f.asyn) << f.what;
    }
    unlink(reply.c_str());

    // DATA to the group, byte for byte; a payload that does not fit is refused.
    int searches = 1 + (int)(sizeof(refused) / sizeof(refused[0])) + (int)(sizeof(fields) / sizeof(fields[0]));
    const std::string ir("\x01\x02\x00\xff IR", 7);
    std::string want = "DATA * HTTP/1.1\r\nHost:10.77.0.1\r\nProduct:KLM-T3900\r\nclient:10.77.0.2:8002\r\n"
                       "Content-Length:7\r\n\r\n" + ir;
    EXPECT_EQ(devsearch_client_senddata(c, kPeerIp, ir.data(), (int32_t)ir.size()), (int32_t)want.size());
    EXPECT_EQ(Recorded("udp-" + std::to_string(searches + 1) + ".bin"), want);
    std::string big(4000, 'd');
    EXPECT_EQ(devsearch_client_senddata(c, kPeerIp, big.data(), (int32_t)big.size()), -1);
    EXPECT_EQ(devsearch_client_senddata(c, kPeerIp, "x", 1), (int32_t)(want.size() - 6));
    EXPECT_EQ(Recorded("udp-" + std::to_string(searches + 2) + ".bin").back(), 'x');  // the next one: nothing between
    EXPECT_EQ(devsearch_server_deinit(c), 0);

    // The EDID upload's request as the transmitter received it.
    std::string edid(260, '\0');
    for (size_t i = 0; i < edid.size(); ++i) edid[i] = (char)(i * 7);
    char buf[2052];
    int32_t n = HttpClient_BuildPost(buf, sizeof(buf), "/cgi-bin/edid_data?cmd=55", kPeerIp, edid.data(), 260);
    ASSERT_GT(n, 0);
    int32_t sock = HttpClient_Connect(kPeerIp, 80);
    ASSERT_GE(sock, 0);
    EXPECT_EQ(HttpClient_Send(sock, buf, n, 1), 0);
    close(sock);
    EXPECT_EQ(Recorded("http-1.bin"), std::string(buf, (size_t)n));

    // A host that never answers (no one holds the address), a refused port,
    // an address text that is none.
    uint64_t t0 = PLAT_NowMs();
    EXPECT_EQ(HttpClient_Connect("10.77.0.99", 80), -1);
    uint64_t took = PLAT_NowMs() - t0;
    EXPECT_GE(took, 950u);
    EXPECT_LT(took, 1600u);
    EXPECT_EQ(HttpClient_Connect(kPeerIp, 81), -1);
    EXPECT_EQ(HttpClient_Connect("10.77.0", 80), -1);
    Config_deinit();
}

// One query with a 2000 ms deadline: its result, and the time it took
// within [u32Min, u32Max) ms.
void TimedDiscover(int32_t s32Want, uint32_t u32Min, uint32_t u32Max) {
    StaticInPeerSubnet();
    DEVSEARCH_CLIENT_S* c = Client();
    ASSERT_NE(c, nullptr);
    DEVSEARCH_RESPONSE_S r{};
    uint64_t t0 = PLAT_NowMs();
    EXPECT_EQ(devsearch_client_discover(c, &r, 2000), s32Want);
    uint64_t took = PLAT_NowMs() - t0;
    EXPECT_GE(took, u32Min);
    EXPECT_LT(took, u32Max);
    if (s32Want == 0) {
        EXPECT_STREQ(r.Ip, kPeerIp);
    }
    EXPECT_EQ(devsearch_server_deinit(c), 0);
    Config_deinit();
}

// The peer answers to the group after 1200 ms of chatter.
TEST(NetInner, DiscoverOnce) {
    RX_INNER_SETUP();
    TimedDiscover(0, 1150, 2000);
}

// The peer never answers, chatter every 300 ms: the deadline holds.
TEST(NetInner, ChatterDeadline) {
    RX_INNER_SETUP();
    TimedDiscover(-1, 1990, 2300);
}

TEST(NetInner, Receiver) {
    RX_INNER_SETUP();
    MAIN_ServerAttrReset();
    StaticInPeerSubnet();
    MAIN_SERVER_ATTR_S* a = &g_stMainServerAttr;
    g_live_transport_type.store(3);
    MAIN_DevAttr_Init(a->azModel);
    MAIN_Media_DefConfig(&a->stMediaAttr);
    a->stRptAttr.pstRptHandle = MAIN_RptInit(&a->stRptAttr);
    ASSERT_NE(a->stRptAttr.pstRptHandle, nullptr);
    snprintf(Ns()->stDevsearchAttr.azEthName, 32, "eth0");
    snprintf(Ns()->stDevsearchAttr.azGroup, 32, "239.255.255.250");
    Ns()->stDevsearchAttr.s32Port = 8002;
    ASSERT_EQ(MAIN_Devsearchserver_Start(&Ns()->stDevsearchAttr), 0);
    a->enState.store(MAIN_STATE_IDLE);
    FAKE_Reset();

    std::vector<int32_t> seen = {a->enState.load()};
    for (int i = 0; i < 20 && seen.back() != MAIN_STATE_PLAY; ++i) {
        MAIN_Loop(1);
        if (a->enState.load() != seen.back()) seen.push_back(a->enState.load());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(FAKE_CallCount("RTSPCLIENT_LiveStreamStart(rtsp://10.77.0.1:554/live/main,3,"), 1);
    // The stream client reports a receive time-out: back to idle.
    FAKE_RtspRaiseState(3);
    EXPECT_EQ(a->enState.load(), MAIN_STATE_IDLE);

    // The transmitter gone: the loop stays in discovery and feeds the watchdog.
    pid_t peer = (pid_t)atoi(Env("RX_NET_PEER_PID").c_str());
    ASSERT_GT(peer, 0);
    kill(peer, SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return kill(peer, 0) != 0 || !PLAT_ProcessIs(peer, "python3"); }, 3000));
    int kicks = FAKE_CallCount("WdtKeepAlive");
    for (int i = 0; i < 4; ++i) {
        MAIN_Loop(1);
        EXPECT_LE(a->enState.load(), MAIN_STATE_DISCOVER);
    }
    EXPECT_EQ(a->enState.load(), MAIN_STATE_DISCOVER);
    EXPECT_EQ(FAKE_CallCount("WdtKeepAlive"), kicks + 4);
    EXPECT_EQ(MAIN_Devsearchserver_Stop(&Ns()->stDevsearchAttr), 0);
    EXPECT_EQ(Ns()->stDevsearchAttr.pstHandle, nullptr);
    Config_deinit();
}
