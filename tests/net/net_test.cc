// Interface utilities, lease and udhcpc output readers, the DHCP client
// thread over the command runner's fake, and the network record's defaults
// and MAC rule. Nothing here changes an interface: commands are faked and
// the namespace guard is shown refusing.
#include <arpa/inet.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/config.h"
#include "tests/support/call_log.h"
#include "app/main_server.h"
#include "net/dhcpclient.h"
#include "net/netutil.h"
#include "platform/platform.h"
#include "tests/app/app_fixture.h"
#include "tests/net/net_test_util.h"

// Exercises the receiver's interface setters, lease parsing, DHCP client thread, start-up defaults
// and lease callback, with temporary roots standing in for the file system and a fake for the
// command runner. A test puts files and scripted answers in place, calls the code or starts its
// thread, then polls for a state or a counter and compares. Paths, clock, command runner and the
// g_ records are shared by the whole process, so a test puts back what it swapped, and a thread
// has to be stopped before the objects it uses go away.
int MAIN_NetMacKeep(const char* pszText);

namespace {
// The result is in network byte order, the order in which the parsers' addresses are compared
// here. inet_addr would read a part with a leading zero as octal, so use this only on texts
// already known to be plain decimal.
uint32_t A(const char* text) { return inet_addr(text); }

// Lets the command-based setters through the guard while commands are faked
// (their argument vectors are only recorded): "process 1" is pointed at a
// namespace file of another kind, which never equals ours.
struct GuardOpen {
    // With the guard open, only the fake runner keeps commands off the machine, so install it
    // before calling a setter and keep it until the last one has returned.
    GuardOpen() { PLAT_SetInitNetnsPath("/proc/self/ns/uts"); }
    ~GuardOpen() { PLAT_SetInitNetnsPath(nullptr); }
};

}  // namespace

// The name has to match as a whole because it ends up in command lines and paths: "eth0;reboot"
// gets -1, not the 0 of "eth0". Note that "lo" shares the 0 of eth0.
TEST(NetUtil, InterfaceNamesAndDottedTexts) {
    struct {
        const char* name;
        int want;
    } names[] = {{"eth0", 0}, {"lo", 0}, {"eth1", 1}, {"eth2", 2}, {"wlan0", -1}, {"eth0;reboot", -1},
                 {"", -1},    {nullptr, -1}};
    for (auto& c : names) EXPECT_EQ(NetCheckEthName(c.name), c.want) << (c.name ? c.name : "NULL");

    struct {
        const char* text;
        int want;
    } dotted[] = {{"192.168.10.11", 0}, {"0.0.0.0", 0},   {"255.255.255.255", 0}, {"1.2.3.256", -1},
                  {"1.2.3", -1},        {"1.2.3.4x", -1}, {"1.2.3.4 ", -1},       {" 1.2.3.4", -1},
                  {"1..2.3", -1},       {"1.2.3.0004", -1}, {"-1.2.3.4", -1},     {"", -1},
                  {"10.77.00.1", -1},   {"010.1.1.1", -1},  {"10.0.0.0", 0}};
    for (auto& c : dotted) {
        uint32_t a = 0;
        EXPECT_EQ(NET_ParseDotted(c.text, &a), c.want) << c.text;
        if (c.want == 0) {
            EXPECT_EQ(a, A(c.text)) << c.text;
        }
    }
    // Only lower-case hex pairs joined by colons count, and nothing may follow them, not even the
    // newline a file line would bring. A caller that reads a MAC from a file has to strip it
    // first.
    EXPECT_EQ(NET_IsMacText("02:5e:a7:0a:1b:2c"), 1);
    for (const char* bad : {"02:5E:a7:0a:1b:2c", "02:5e:a7:0a:1b:2c\n", "02-5e-a7-0a-1b-2c", "02:5e:a7:0a:1b",
                            "02:5e:a7:0a:1b:2c;id"})
        EXPECT_EQ(NET_IsMacText(bad), 0) << bad;
}

// Results are queued in the order the commands will run. One MAC change takes three: interface
// down, new address, interface up.
TEST(NetUtil, CommandsGoOutAsArgumentVectors) {
    GuardOpen open;
    PLAT_CmdFakeInstall();
    PLAT_CmdFakePush(0, "");
    PLAT_CmdFakePush(0, "");
    PLAT_CmdFakePush(0, "");
    EXPECT_EQ(NetSetMac("eth0", "02:5e:a7:0a:1b:2c"), 0);
    // In this second change the middle command fails with 1. The "up" after it must still run, or
    // a refused address would leave the interface down, and the call as a whole still has to
    // report -1.
    PLAT_CmdFakePush(0, "");
    PLAT_CmdFakePush(1, "");  // the address change refused
    PLAT_CmdFakePush(0, "");
    EXPECT_EQ(NetSetMac("eth0", "02:5e:a7:0a:1b:2d"), -1);
    // All six queued results are used up by now, so this call also relies on the fake answering
    // success when its queue is empty.
    EXPECT_EQ(NetAddMulticastRoute("eth0"), 0);
    // Refused before anything runs: a name or MAC that could carry more.
    EXPECT_EQ(NetSetMac("eth0 x", "02:5e:a7:0a:1b:2c"), -1);
    EXPECT_EQ(NetSetMac("eth0", "02:5e:a7:0a:1b:2c up; reboot"), -1);
    EXPECT_EQ(NetAddMulticastRoute("wlan0"), -1);
    // Seven entries are expected: three for each of the two MAC changes and one for the route. The
    // three refused calls must leave no trace, which shows that they were stopped before the
    // runner.
    EXPECT_EQ(PLAT_CmdFakeLog(),
              (std::vector<std::string>{"ifconfig eth0 down", "ifconfig eth0 hw ether 02:5e:a7:0a:1b:2c",
                                        "ifconfig eth0 up", "ifconfig eth0 down",
                                        "ifconfig eth0 hw ether 02:5e:a7:0a:1b:2d", "ifconfig eth0 up",
                                        "route add -net 224.0.0.0 netmask 224.0.0.0 eth0"}));

    struct {
        const char* out;
        const char* want;
    } routes[] = {
        {"10.0.0.0/24 dev eth0 proto kernel scope link src 10.0.0.5\n  default via 192.168.10.1 dev eth0\n",
         "192.168.10.1"},
        {"10.0.0.0/24 dev eth0\n", "0.0.0.0"},
        {"", "0.0.0.0"},
    };
    for (auto& c : routes) {
        // Empties the log of the previous round, so that the check below sees exactly one command.
        PLAT_CmdFakeClear();
        PLAT_CmdFakePush(0, c.out);
        char gw[32];
        EXPECT_EQ(NetGetGateway("eth0", gw), 0);
        EXPECT_STREQ(gw, c.want);
        EXPECT_EQ(PLAT_CmdFakeLog(), (std::vector<std::string>{"ip route"}));
    }
    PLAT_CmdFakeRemove();
}

// The reverse of GuardOpen: the path given for process 1 leads to this process's own network
// namespace, so the two compare equal and each setter has to refuse valid arguments.
TEST(NetUtil, GuardRefusesEveryChangeInTheMachinesOwnNamespace) {
    PLAT_SetInitNetnsPath("/proc/self/ns/net");  // process 1's namespace is ours
    PLAT_CmdFakeInstall();
    EXPECT_EQ(NetSetMac("eth0", "02:5e:a7:0a:1b:2c"), -1);
    EXPECT_EQ(NetSetLocalIp("eth0", "192.168.10.11"), -1);
    EXPECT_EQ(NetSetNetmask("eth0", "255.255.255.0"), -1);
    EXPECT_EQ(NetSetGateway("eth0", "192.168.10.1"), -1);
    EXPECT_EQ(NetAddMulticastRoute("eth0"), -1);
    // A result of -1 could also come from a command that ran and failed; the empty log rules that
    // out.
    EXPECT_TRUE(PLAT_CmdFakeLog().empty());
    PLAT_CmdFakeRemove();
    // The path is process-wide, so leaving it set would carry over into later tests.
    PLAT_SetInitNetnsPath(nullptr);
}

TEST(NetUtil, CarrierFileOfTheNamedInterface) {
    TempRoot root;
    std::filesystem::create_directories(root.Host("/sys/class/net/eth1"));
    struct {
        const char* text;
        int rc;
        int carrier;
    } cases[] = {{"1\n", 0, 1}, {"0\n", 0, 0}, {"2\n", 0, 0}, {"", -1, 0}};
    // Only "1" means a link; "2" reads without error but counts as none. An empty file is an
    // error.
    for (auto& c : cases) {
        root.Write("/sys/class/net/eth1/carrier", c.text);
        // Starts at 7, a value the call never gives, so the expected 0 for the empty file proves
        // that the output is written on failure too.
        int32_t carrier = 7;
        EXPECT_EQ(NetGetCarrier("eth1", &carrier), c.rc) << c.text;
        EXPECT_EQ(carrier, c.carrier) << c.text;
    }
    int32_t carrier = 0;
    EXPECT_EQ(NetGetCarrier("eth0", &carrier), -1);  // eth0 has no file here: not eth1's
    EXPECT_EQ(NetGetCarrier("../eth1", &carrier), -1);
}

TEST(DhcpParse, LeaseFileAndUdhcpcLines) {
    struct {
        const char* text;
        int rc;
        const char* ip;
        const char* gw;
    } leases[] = {
        {"true\nIP:192.168.1.20\nNETMASK:255.255.255.0\nGATEWAY:192.168.1.1\n", 0, "192.168.1.20", "192.168.1.1"},
        {"GATEWAY:10.1.0.1\r\nx\nNETMASK:255.255.0.0\nIP:10.1.2.3 true\n", 0, "10.1.2.3", "10.1.0.1"},
        {"IP:192.168.1.20\nNETMASK:255.255.255.0\nGATEWAY:192.168.1.1\n", -1, "", ""},             // no "true"
        {"true\nIP:192.168.1.20\nNETMASK:255.255.255.0\nGATEWAY:192.168.2.1\n", -1, "", ""},       // foreign gateway
        {"true\nIP:192.168.1.20\nNETMASK:255.255.255.0\n", -1, "", ""},                           // no gateway
        {"true\nIP:192.168.1.20\nNETMASK:0.0.0.0\nGATEWAY:255.255.255.255\n", -1, "", ""},
        {"true\nIP:192.168.1.300\nNETMASK:255.255.255.0\nGATEWAY:192.168.1.1\n", -1, "", ""},      // octet > 255
        {"true\nIP:192.168.1\nNETMASK:255.255.255.0\nGATEWAY:192.168.1.1\n", -1, "", ""},          // three octets
        {"true\nIP:192.168.1.20x\nNETMASK:255.255.255.0\nGATEWAY:192.168.1.1\n", -1, "", ""},      // garbage
        {"true\nIP:192.168.1.20\nNETMASK:255.255.255.0\nGATEWAY:192.168.1.1\nDNS0:8.8.8\n", -1, "", ""},
    };
    for (auto& c : leases) {
        DHCPCLIENT_LEASE_S l{};
        EXPECT_EQ(Dhcpclient_ParseLease(c.text, &l), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(l.ip, A(c.ip));
            EXPECT_EQ(l.gateway, A(c.gw));
        }
    }
    struct {
        const char* line;
        int32_t secs;
    } lines[] = {{"udhcpc: lease of 10.0.0.9 obtained from 10.0.0.1, lease time 86400", 86400},
                 {"Setting IP address 10.0.0.9 on eth0", 3600},
                 {"udhcpc: broadcasting discover", -1},
                 {"lease time", 0},
                 {"lease time 99999999999999", INT32_MAX}};
    // A line without a duration gives -1, which is different from the 0 of "lease time" with no
    // number behind it. The "Setting IP address" line names no time and counts as 3600 seconds. A
    // number beyond 2147483647 is held at INT32_MAX instead of wrapping to a negative value.
    for (auto& c : lines) EXPECT_EQ(Dhcpclient_LineLeaseSecs(c.line), c.secs) << c.line;
}

// ---------------------------------------------------------------------------
// The client thread over a scripted udhcpc

namespace {
// Shared between the test and the client thread. Only runs is atomic, so leases and out may be
// changed only while the thread is not running: before Dhcpclient_Start or after Dhcpclient_Stop.
struct UdhcpcScript {
    TempRoot* root;
    std::atomic<int> runs{0};
    std::vector<std::string> leases;  // lease file written by run i (last one repeats)
    // The duration matters: a run whose output names none counts as failed, whatever the lease
    // file says.
    std::string out = "udhcpc: lease of x obtained, lease time 600\n";
};
// ScriptRunner uses this without a null check, so it has to be set before the client thread starts
// and cleared only after the thread has stopped.
UdhcpcScript* g_script = nullptr;

// Stands in for udhcpc and its script: writes the lease file, answers output.
int ScriptRunner(const std::vector<std::string>& argv, PLAT_CMD_RESULT_S* pstResult, void*) {
    // Other commands succeed without counting as a run, and their result structure is left
    // untouched.
    if (argv.empty() || argv[0] != "udhcpc") return 0;
    int i = g_script->runs.fetch_add(1);
    const auto& v = g_script->leases;
    // Run i takes entry i, and later runs repeat the last one: with {a, a, b}, runs 0 to 3 write
    // a, a, b, b. With no entries nothing is written and the old file stays, which is how a stale
    // lease is played.
    if (!v.empty()) g_script->root->Write("/customer/udhcp/network.conf", v[(size_t)i < v.size() ? i : v.size() - 1]);
    if (pstResult) *pstResult = PLAT_CMD_RESULT_S{0, g_script->out};
    return 0;
}

struct LeaseSeen {
    std::atomic<int> count{0};
    std::atomic<uint32_t> ip{0};
};
// Called on the client thread. The address is stored before the count goes up, so a test that has
// waited for the count reads the address of that same report.
int32_t OnLease(int32_t ev, const DHCPCLIENT_LEASE_S* l, void* user) {
    auto* s = static_cast<LeaseSeen*>(user);
    if (ev == 1) {
        s->ip.store(l->ip);
        s->count.fetch_add(1);
    }
    return 0;
}

class DhcpThread : public ::testing::Test {
protected:
    // The link is up and the runner and callback are in place before any test starts the thread,
    // so even its first run uses the script and its first lease is seen.
    void SetUp() override {
        std::filesystem::create_directories(root.Host("/sys/class/net/eth0"));
        std::filesystem::create_directories(root.Host("/customer/udhcp"));
        std::filesystem::create_directories(root.Host("/var/run"));
        root.Write("/sys/class/net/eth0/carrier", "1\n");
        script.root = &root;
        g_script = &script;
        PLAT_SetCmdRunner(ScriptRunner, nullptr);
        c = Dhcpclient_Init("eth0");
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Dhcpclient_Attach(c, OnLease, &seen), 0);
    }
    // The thread is stopped first, since it may still be using the runner, the script and the
    // root. A test may already have stopped it, so this stop can be a second one and its result is
    // not checked.
    void TearDown() override {
        Dhcpclient_Stop(c);
        EXPECT_EQ(Dhcpclient_Deinit(c), 0);
        PLAT_SetCmdRunner(nullptr, nullptr);
        g_script = nullptr;
    }
    TempRoot root;
    UdhcpcScript script;
    LeaseSeen seen;
    DHCPCLIENT_S* c = nullptr;
};
}  // namespace

TEST_F(DhcpThread, SameLeaseIsReportedOnceAChangedOneAgain) {
    const std::string a = "true\nIP:10.0.0.9\nNETMASK:255.255.255.0\nGATEWAY:10.0.0.1\n";
    const std::string b = "true\nIP:10.0.0.10\nNETMASK:255.255.255.0\nGATEWAY:10.0.0.1\n";
    // Runs 1 and 2 hand out the same lease and run 3 another, so two reports are expected from
    // three runs.
    script.leases = {a, a, b};
    ASSERT_EQ(Dhcpclient_Switch(c, 1), 0);
    ASSERT_EQ(Dhcpclient_Start(c), 0);
    // State 4 means that a lease is held. The count is read straight after it, so the report has
    // to be made before the state is set.
    ASSERT_TRUE(WaitFor([&] { return Dhcpclient_GetState(c) == 4; }, 3000));
    EXPECT_EQ(seen.count.load(), 1);
    EXPECT_EQ(seen.ip.load(), A("10.0.0.9"));
    // Link lost and back: udhcpc runs again, the same lease is not reported.
    root.Write("/sys/class/net/eth0/carrier", "0\n");
    // State 2 is switched on but without a link. Waiting for it is necessary: if the carrier went
    // back to 1 at once, the thread could miss the loss and never run udhcpc again.
    ASSERT_TRUE(WaitFor([&] { return Dhcpclient_GetState(c) == 2; }, 3000));
    root.Write("/sys/class/net/eth0/carrier", "1\n");
    // Waits for the run and the state together, so the lease of the second run has been dealt with
    // by the time the unchanged count is checked.
    ASSERT_TRUE(WaitFor([&] { return script.runs.load() == 2 && Dhcpclient_GetState(c) == 4; }, 3000));
    EXPECT_EQ(seen.count.load(), 1);
    // The next run finds another lease (b): it is reported.
    root.Write("/sys/class/net/eth0/carrier", "0\n");
    ASSERT_TRUE(WaitFor([&] { return Dhcpclient_GetState(c) == 2; }, 3000));
    root.Write("/sys/class/net/eth0/carrier", "1\n");
    ASSERT_TRUE(WaitFor([&] { return seen.count.load() == 2; }, 3000));
    EXPECT_EQ(seen.ip.load(), A("10.0.0.10"));
}

TEST_F(DhcpThread, RefusedOrStaleLeasesRunUdhcpcAgain) {
    // Without a duration in the output the run fails; with one, a lease file
    // without "true" or from before the run is not taken.
    script.out = "udhcpc: broadcasting discover\n";
    script.leases = {"true\nIP:10.0.0.9\nNETMASK:255.255.255.0\nGATEWAY:10.0.0.1\n"};
    ASSERT_EQ(Dhcpclient_Switch(c, 1), 0);
    ASSERT_EQ(Dhcpclient_Start(c), 0);
    // A third run shows that a failure leads to another try and not to a halt, although the lease
    // file itself is complete.
    ASSERT_TRUE(WaitFor([&] { return script.runs.load() >= 3; }, 3000));
    EXPECT_EQ(seen.count.load(), 0);
    // The script's plain fields are changed next, which is allowed only while the thread is
    // stopped.
    Dhcpclient_Stop(c);

    // This line counts as 3600 seconds, so the duration is no longer the obstacle and only the age
    // of the file can make the run fail.
    script.out = "Setting IP address 10.0.0.9 on eth0\n";
    script.leases.clear();  // the runner writes nothing: the file stays as an earlier lease left it
    root.Write("/customer/udhcp/network.conf", "true\nIP:10.0.0.9\nNETMASK:255.255.255.0\nGATEWAY:10.0.0.1\n");
    // Puts a clear gap between the file's time and the start of the next run, so the file surely
    // counts as older.
    usleep(20000);
    // The counter goes on from the first half, so the three new runs are counted from here.
    int before = script.runs.load();
    ASSERT_EQ(Dhcpclient_Start(c), 0);
    ASSERT_TRUE(WaitFor([&] { return script.runs.load() >= before + 3; }, 3000));
    EXPECT_EQ(seen.count.load(), 0);
    // State 3 is the one held while udhcpc is being run without a usable lease.
    EXPECT_EQ(Dhcpclient_GetState(c), 3);
}

TEST_F(DhcpThread, SilentUdhcpcStillSeesSwitchOffAndStopInTime) {
    PLAT_CmdFakeInstall();
    // The only line holds no duration, so it cannot complete a run. More streams are queued than
    // the two starts expected below.
    for (int i = 0; i < 4; ++i) PLAT_CmdFakePushStream(0, "udhcpc: started\n", 1);
    ASSERT_EQ(Dhcpclient_Switch(c, 1), 0);
    ASSERT_EQ(Dhcpclient_Start(c), 0);
    ASSERT_TRUE(WaitFor([&] { return PLAT_CmdFakeLog().size() == 1; }, 3000));
    ASSERT_EQ(Dhcpclient_Switch(c, 0), 0);
    // Read without waiting: the switch sets the state itself, before the thread has reacted.
    EXPECT_EQ(Dhcpclient_GetState(c), 1);
    ASSERT_EQ(Dhcpclient_Switch(c, 1), 0);
    // Off and on follow each other at once, yet the thread must not miss the off: the first udhcpc
    // has to be given up and a second one started.
    ASSERT_TRUE(WaitFor([&] { return PLAT_CmdFakeLog().size() == 2; }, 3000));
    uint64_t t0 = PLAT_NowMs();
    EXPECT_EQ(Dhcpclient_Stop(c), 0);
    // The thread may not sit in a read until udhcpc says something, or this stop would last as
    // long as the silence.
    EXPECT_LT(PLAT_NowMs() - t0, 300u);
    // This is the path text and hides the fixture's TempRoot of the same name for the rest of the
    // test.
    std::string root = PLAT_GetRoot();
    std::string cmd = "udhcpc -T 1 -A 1 -x hostname:T3900_decoder -s " + root +
                      "/customer/udhcp/default.script -p " + root + "/var/run/udhcpc.eth0.pid";
    EXPECT_EQ(PLAT_CmdFakeLog(), (std::vector<std::string>{cmd, cmd}));
    PLAT_CmdFakeRemove();
}

namespace {
// A process whose name is udhcpc (a copy of the shell, blocked on a fifo),
// started with the given arguments after its command.
pid_t StartNamedUdhcpc(const TempRoot& root, const std::vector<std::string>& args) {
    std::string bin = root.Host("/udhcpc"), fifo = root.Host("/hold");
    // Linux takes the process name from the file that is executed, so the copy's name is what
    // matters. The file is overwritten for each case, which requires the previous process to have
    // ended, as a running program's file cannot be written.
    std::filesystem::copy_file("/bin/sh", bin, std::filesystem::copy_options::overwrite_existing);
    // Fails harmlessly from the second case on, when the fifo is already there.
    mkfifo(fifo.c_str(), 0600);
    // Opening the fifo with "<>" holds both ends in the shell itself: the open does not wait for a
    // writer and the read never meets an end of file, so the process stays until it is killed.
    std::vector<std::string> argv = {bin, "-c", "read x <>'" + fifo + "'"};
    // What follows the -c command only becomes the shell's positional parameters. It has no effect
    // there but shows in the process's command line, where a real udhcpc would have its options.
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into argv's strings, so argv may not change any more once they are
    // taken.
    std::vector<char*> v;
    for (auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, v.data(), environ) != 0) return -1;
    // The outcome of the wait is not returned; the caller checks the name again.
    WaitFor([&] { return PLAT_ProcessIs(pid, "udhcpc") == 1; }, 3000);
    return pid;
}
}  // namespace

// The pid file names the started process in all three cases, so neither it nor the process name
// can decide. What decides is the -p argument, compared in full: the path with ".other" behind it
// begins like ours and still must not match.
TEST_F(DhcpThread, OnlyTheUdhcpcStartedWithOurPidFileIsEnded) {
    std::string pidFile = root.Host("/var/run/udhcpc.eth0.pid");
    struct {
        const char* what;
        std::vector<std::string> args;
        bool ended;
    } cases[] = {
        {"another udhcpc holding the pid of an old pid file", {"-i", "eth0"}, false},
        {"another udhcpc with a pid file of its own", {"-p", pidFile + ".other"}, false},
        {"ours", {"-p", pidFile}, true},
    };
    for (auto& k : cases) {
        pid_t pid = StartNamedUdhcpc(root, k.args);
        ASSERT_GT(pid, 0) << k.what;
        ASSERT_EQ(PLAT_ProcessIs(pid, "udhcpc"), 1) << k.what;
        root.Write("/var/run/udhcpc.eth0.pid", std::to_string(pid) + "\n");
        ASSERT_EQ(Dhcpclient_Start(c), 0);  // DHCP off: the thread ends ours
        EXPECT_EQ(Dhcpclient_Stop(c), 0);
        // The stop returns once the process it ended is gone (a zombie of ours).
        bool ended = waitpid(pid, nullptr, WNOHANG) == pid;
        EXPECT_EQ(ended, k.ended) << k.what;
        if (!ended) EndPid(pid);
    }
}

// No thread is started here, so the states seen come from the calls alone: 1 is off, 2 is on. A
// client that was never started can be released directly.
TEST(DhcpObject, RefusesWhatIsNoClient) {
    EXPECT_EQ(Dhcpclient_Init("wlan0"), nullptr);
    EXPECT_EQ(Dhcpclient_Switch(nullptr, 1), -1);
    EXPECT_EQ(Dhcpclient_Start(nullptr), -1);
    EXPECT_EQ(Dhcpclient_Stop(nullptr), -1);
    DHCPCLIENT_S* c = Dhcpclient_Init("eth0");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Dhcpclient_GetState(c), 1);
    EXPECT_EQ(Dhcpclient_Switch(c, 0), 0);  // unchanged: nothing happens
    EXPECT_EQ(Dhcpclient_GetState(c), 1);
    EXPECT_EQ(Dhcpclient_Switch(c, 5), 0);  // any non-zero value is on
    EXPECT_EQ(Dhcpclient_GetState(c), 2);
    EXPECT_EQ(Dhcpclient_Deinit(c), 0);
}

// ---------------------------------------------------------------------------
// Network record defaults

int32_t MAIN_ShowNoSignalOsd(void) { return FAKE_Call("MAIN_ShowNoSignalOsd"); }

TEST(NetDefaults, MacRuleKeepsOnlyAStoredMacOfTheMakersPrefix) {
    struct {
        const char* stored;  // nullptr: no MAC file
        bool kept;
    } cases[] = {{"02:5e:a7:0a:1b:2c\n", true},  {"02:5e:a7:0f:ff:00", true},  {"02:5e:a7:1a:1b:2c\n", false},
                 {"00:00:00:00:00:00\n", false}, {"02:5e:a8:0a:1b:2c\n", false}, {"02:5E:A7:0A:1B:2C\n", false},
                 {"02:5e:a7:0a:1b:2c:33\n", false}, {"02:5e:a7:0a:1b\n", false}, {"02:5e:a7:0a:1b:2c x\n", false},
                 {nullptr, false}};
    // The text has to begin with "02:5e:a7:0", so 02:5e:a7:1a fails at its tenth character, and it
    // must be a complete lower-case MAC with at most a newline behind it. Anything else is
    // replaced.
    for (auto& c : cases) {
        TempRoot root;
        ASSERT_EQ(Config_init("/etc/app.ini"), 0);
        if (c.stored) root.Write("/etc/mac", c.stored);
        MAIN_NETSERVER_ATTR_S ns{};
        EXPECT_EQ(MAIN_Netserver_DefConifg(&ns), 0);
        std::string mac = ns.stNetAttr.azMac;
        std::string file = root.Read("/etc/mac");
        if (c.kept) {
            std::string want = c.stored;
            // One of the kept texts has no newline, so it is removed only where it is present.
            if (want.back() == '\n') want.pop_back();
            EXPECT_EQ(mac, want) << c.stored;
        } else {
            // A new MAC has to pass the same rule and be in the file; otherwise the next start
            // would throw it away and the device would change its address each time.
            EXPECT_EQ(MAIN_NetMacKeep(mac.c_str()), 1) << mac;
            EXPECT_EQ(mac.substr(0, 10), "02:5e:a7:0") << mac;
            EXPECT_NE(file.find(mac), std::string::npos) << "MAC file not rewritten: " << file;
        }
        Config_deinit();
    }
}

TEST(NetDefaults, NewMacFollowsTheClockItIsSeededFrom) {
    // The seed is the microseconds of the time of day: 0.123 s after a whole
    // second gives 123000, and the same time gives the same MAC.
    srand(123000u);
    // Separate declarations fix the order of the four draws; calls inside one expression could be
    // made in any order and give another value.
    uint32_t r1 = (uint32_t)rand(), r2 = (uint32_t)rand(), r3 = (uint32_t)rand(), r4 = (uint32_t)rand();
    // Unsigned on purpose: the products may exceed 32 bits and then wrap in a defined way.
    uint32_t v = r1 * r2 + r3 * r4;
    char want[48];
    // Uses the low 20 bits, lowest first. For example v = 0x12345 gives the digit 5, then 0x34,
    // then 0x12: 02:5e:a7:05:34:12.
    snprintf(want, sizeof(want), "02:5e:a7:0%01x:%02x:%02x", v & 0xFu, (v >> 4) & 0xFFu, (v >> 12) & 0xFFu);
    // Each round has a fresh root without a MAC file, so the second MAC is made anew and not read
    // back.
    for (int i = 0; i < 2; ++i) {
        TempRoot root;
        ASSERT_EQ(Config_init("/etc/app.ini"), 0);
        PLAT_ClockUseFake(nullptr, nullptr);
        // Starting from 1123 keeps the difference positive: at 999 ms it advances 124 and at 100
        // ms 23, both ending at 123. The fake clock then stands still, so the seed cannot drift
        // before it is read.
        PLAT_ClockAdvance((1123 - PLAT_NowMs() % 1000) % 1000);  // to the next x.123 s
        MAIN_NETSERVER_ATTR_S ns{};
        EXPECT_EQ(MAIN_Netserver_DefConifg(&ns), 0);
        PLAT_ClockUseReal();
        EXPECT_STREQ(ns.stNetAttr.azMac, want);
        Config_deinit();
    }
}

// The first load finds nothing stored and shows the defaults. The second follows a save and shows
// that stored values win field by field: the bad gateway falls back alone while the address and
// mask beside it are taken.
TEST(NetDefaults, IniSettingsAccountsAndTransport) {
    TempRoot root;
    ASSERT_EQ(Config_init("/etc/app.ini"), 0);
    MAIN_NETSERVER_ATTR_S ns{};
    EXPECT_EQ(MAIN_Netserver_DefConifg(&ns), 0);
    EXPECT_STREQ(ns.stNetAttr.azIp, "192.168.10.11");
    EXPECT_EQ(ns.stDhcpclientAttr.s32Enable, 1);
    EXPECT_EQ(ns.stDevsearchAttr.s32Port, 8002);
    EXPECT_STREQ(ns.stDevsearchAttr.azGroup, "239.255.255.250");
    EXPECT_STREQ(g_astWebUser[0].username, "Admin");
    EXPECT_STREQ(g_astWebUser[1].username, "User");
    EXPECT_EQ(Config_CheckPassword(0, "Admin", Config_DefaultPasswd(0)), 0);
    // The load also sets this global from the stored transport, so both are checked here and again
    // after the change to 2.
    EXPECT_EQ(g_live_transport_type.load(), 3u);
    uint32_t t = 0;
    EXPECT_EQ(Config_GetTransType(&t), 0);
    EXPECT_EQ(t, 3u);

    CONFIG_NETATTR_S net{};
    net.dhcp = 0;
    net.port = 8080;
    snprintf(net.ip, sizeof(net.ip), "10.1.2.3");
    snprintf(net.mask, sizeof(net.mask), "255.255.0.0");
    snprintf(net.gateway, sizeof(net.gateway), "10.1.2.300");  // no address: the default stays
    ASSERT_EQ(Config_SetNetAttr(&net), 0);
    t = 2;
    ASSERT_EQ(Config_SetTransType(&t), 0);
    // A fresh record, so no value can be left over from the first load.
    MAIN_NETSERVER_ATTR_S ns2{};
    EXPECT_EQ(MAIN_Netserver_DefConifg(&ns2), 0);
    EXPECT_EQ(ns2.stDhcpclientAttr.s32Enable, 0);
    EXPECT_EQ(ns2.stWebserverAttr.s32Port, 8080);
    EXPECT_STREQ(ns2.stNetAttr.azIp, "10.1.2.3");
    EXPECT_STREQ(ns2.stNetAttr.azMask, "255.255.0.0");
    EXPECT_STREQ(ns2.stNetAttr.azGateway, "192.168.10.1");
    EXPECT_EQ(g_live_transport_type.load(), 2u);
    Config_deinit();
}

// ---------------------------------------------------------------------------
// Network-change thread: the web port

namespace {
struct RebootSeen {
    std::atomic<int> count{0};
    std::atomic<int> savedPort{-1};
};
// Reads the stored settings at the moment of the reboot call, which proves that the save came
// first. The port is stored before the count goes up because the test waits for the count.
void OnRebootCall(const std::string& name, const std::string&, void* user) {
    if (name != "WdtReboot") return;
    auto* seen = static_cast<RebootSeen*>(user);
    CONFIG_NETATTR_S net{};
    if (Config_GetNetAttr(&net) == 0) seen->savedPort.store(net.port);
    seen->count.fetch_add(1);
}
}  // namespace

TEST(NetChange, WebPortChangeSavesThenReboots) {
    struct {
        const char* what;
        int32_t newPort;
        int32_t webRunning;
        int32_t stopResult;  // Webserver_stop's result
        bool reboot;
        const char* text;    // printed when no reboot follows
    } cases[] = {
        {"unchanged port", 80, 1, 0, false, nullptr},
        {"changed, server stopped", 8080, 1, 0, true, nullptr},
        {"changed, stop fails", 8080, 1, -1, false, "MAIN_Webserver_Stop failed!"},
        {"changed, server not running, DHCP switch failed", 8080, 0, 0, false, "MAIN_Webserver_Start failed!"},
    };
    // A reboot follows only if the port changed and the running server could be stopped. The new
    // port is saved in each case, even when the stop fails.
    for (auto& c : cases) {
        TempRoot root;
        ASSERT_EQ(Config_init("/etc/app.ini"), 0);
        FAKE_Reset();
        RebootSeen seen;
        FAKE_SetCallHook(OnRebootCall, &seen);
        FAKE_SetResult("Webserver_stop", c.stopResult);
        MAIN_NETSERVER_ATTR_S* ns = &g_stMainServerAttr.stNetServerAttr;
        memset(ns, 0, sizeof(*ns));
        ns->stWebserverAttr.s32Port = 80;
        ns->stWebserverAttr.bRunning = c.webRunning;
        g_bWebServerStart.store(1);
        g_bOsdShow.store(1);  // the screen is redrawn after the save: the request is done
        // Capture begins before the thread starts and is read after it has stopped, so nothing it
        // prints is lost.
        testing::internal::CaptureStdout();
        ASSERT_EQ(MAIN_SetNetWork_start(), 0);
        ns->stWebserverAttr.s32Port = c.newPort;
        g_enDHCP.store(1);
        // Set last, after the port and the DHCP choice, so the thread finds a complete request
        // when it sees the flag.
        g_bSetNetWork.store(1);
        CONFIG_NETATTR_S saved{};
        EXPECT_TRUE(WaitFor([&] { return FAKE_CallCount("MAIN_ShowNoSignalOsd") == 1; }, 3000)) << c.what;
        EXPECT_EQ(Config_GetNetAttr(&saved), 0);
        if (c.reboot) {
            // The redraw may come before the reboot call, so the reboot needs a wait of its own.
            EXPECT_TRUE(WaitFor([&] { return seen.count.load() == 1; }, 3000)) << c.what;
        }
        MAIN_SetNetWork_stop();
        std::string out = testing::internal::GetCapturedStdout();
        // Checked after the thread has stopped, when a late reboot can no longer slip in unseen.
        EXPECT_EQ(seen.count.load(), c.reboot ? 1 : 0) << c.what;
        if (c.reboot) {
            EXPECT_EQ(seen.savedPort.load(), c.newPort) << c.what;
        }
        if (c.text) {
            EXPECT_NE(out.find(c.text), std::string::npos) << c.what << "\n" << out;
        }
        EXPECT_EQ(saved.port, c.newPort) << c.what;
        // The hook holds a pointer to seen, which ends with this round.
        FAKE_SetCallHook(nullptr, nullptr);
        g_bOsdShow.store(0);
        Config_deinit();
    }
}

// ---------------------------------------------------------------------------
// Lease callback after DHCP was switched off

namespace {
// The fake clock calls this with the length of each wait. The 500 ms wait is the one inside the
// lease callback; others are passed over, so the switch-off lands exactly there.
void SwitchOffWhileWaiting(uint32_t u32Ms, void* pUser) {
    if (u32Ms == 500) Dhcpclient_Switch(static_cast<DHCPCLIENT_S*>(pUser), 0);
}
}  // namespace

TEST(NetLease, ALeaseArrivingAfterSwitchOffLeavesTheStaticSetUp) {
    struct {
        const char* what;
        bool offBefore;  // off before the callback, else during its wait
        int32_t stateAfter;
    } cases[] = {{"switched off before", true, MAIN_STATE_PLAY},
                 {"switched off during the wait", false, MAIN_STATE_IDLE}};
    // Switched off beforehand, the callback returns without touching the state, which stays at
    // play. Switched off during the wait, it has already gone to idle but must stop before
    // applying the lease. In both cases the static address and gateway stay and the network still
    // counts as ready.
    for (auto& c : cases) {
        MAIN_NET_ATTR_S* net = &g_stMainServerAttr.stNetServerAttr.stNetAttr;
        snprintf(net->azEthName, sizeof(net->azEthName), "eth0");
        snprintf(net->azIp, sizeof(net->azIp), "192.168.10.11");
        snprintf(net->azMask, sizeof(net->azMask), "255.255.255.0");
        snprintf(net->azGateway, sizeof(net->azGateway), "192.168.10.1");
        g_stMainServerAttr.enState.store(MAIN_STATE_PLAY);
        g_bNetReady.store(1);
        MAIN_DHCPCLIENT_ATTR_S dhcp{};
        dhcp.pstClient = Dhcpclient_Init("eth0");
        ASSERT_NE(dhcp.pstClient, nullptr);
        // The client has no thread here; the switch only sets what the callback will find when it
        // asks.
        ASSERT_EQ(Dhcpclient_Switch(dhcp.pstClient, c.offBefore ? 0 : 1), 0);
        PLAT_ClockUseFake(SwitchOffWhileWaiting, dhcp.pstClient);
        DHCPCLIENT_LEASE_S lease{};
        lease.ip = A("10.0.0.9");
        lease.mask = A("255.255.255.0");
        lease.gateway = A("10.0.0.1");
        EXPECT_EQ(MAIN_Dhcpclient_LeaseProc(1, &lease, &dhcp), 0) << c.what;
        PLAT_ClockUseReal();
        EXPECT_EQ(g_bNetReady.load(), 1) << c.what;
        EXPECT_EQ(g_stMainServerAttr.enState.load(), c.stateAfter) << c.what;
        EXPECT_STREQ(net->azIp, "192.168.10.11") << c.what;
        EXPECT_STREQ(net->azGateway, "192.168.10.1") << c.what;
        EXPECT_EQ(Dhcpclient_Deinit(dhcp.pstClient), 0);
    }
    // These globals outlive the test, so they go back to the idle values for later ones.
    g_bNetReady.store(0);
    g_stMainServerAttr.enState.store(MAIN_STATE_IDLE);
}
