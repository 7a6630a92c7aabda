// The core's device glue over the real device services and the host device
// stand-ins: IR frames cut from the UART stream and forwarded as discovery
// DATA payloads, key presses on the stepped clock (EDID upload, factory reset
// and reboot), and the EDID upload's checks. The discovery and HTTP clients
// are the network stand-ins, which record what they are handed.
#include <fcntl.h>

#include <fstream>
#include <mutex>

#include "app/config.h"
#include "tests/support/call_log.h"
#include "app/main_server.h"
#include "device/devctl.h"
#include "media/fake/media_fake.h"
#include "net/fake/net_fake.h"
#include "tests/app/device_glue_util.h"
#include "tests/device/device_fixture.h"

namespace {

class DeviceGlueTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        FAKE_Reset();
        FAKE_NetReset();
        FAKE_MediaReset();
        DeviceGlueStart("10.0.0.5");
    }
    void TearDown() override {
        MAIN_Uart_RecvStop(&g_stMainServerAttr.stUartAttr);
        MAIN_Uart_Deinit(&g_stMainServerAttr.stUartAttr);
        KeyStop();
        DeviceFixture::TearDown();
    }
    // Passing nullptr changes only the state and the valid flag; the address from the last find
    // stays in the record.
    static void Found(bool bFound) { DeviceGlueFound(bFound ? "10.0.0.5" : nullptr); }
    // Calls the receive handler directly instead of going through the UART thread, so a test
    // chooses exactly where one read ends and the next begins.
    static void Feed(const Bytes& b, int32_t s32Port = 1) {
        MAIN_Uart_RecvProc(s32Port, b.data(), (int32_t)b.size());
    }
};

TEST_F(DeviceGlueTest, IrFramingForwardsWholeFramesOnly) {
    const Bytes kEnd = Frame(12, 0xE0);  // every case ends with it: the buffer is empty after
    Bytes garbage(2048, 0x55);
    struct Case {
        const char* pszName;
        std::vector<Bytes> chunks;
        std::vector<Bytes> frames;  // forwarded, before kEnd
    };
    // In the first case 00 00 FF is held over, then FF 0C 00 completes the header: the total is
    // 0x000C = 12, which is 6 header bytes and 6 data bytes. The total counts the header too. New
    // entries belong after the "total 4000" one, because that entry is patched by its index below.
    std::vector<Case> cases = {
        {"header split 3+3", {{0x00, 0x00, 0xFF}, Cat({{0xFF, 0x0C, 0x00}, Bytes(6, 0x21), kEnd})},
         {Cat({{0x00, 0x00, 0xFF, 0xFF, 0x0C, 0x00}, Bytes(6, 0x21)})}},
        {"12-byte frame in reads of 6 and 6", {{0x00, 0x00, 0xFF, 0xFF, 0x0C, 0x00}, Cat({Bytes(6, 0x22), kEnd})},
         {Cat({{0x00, 0x00, 0xFF, 0xFF, 0x0C, 0x00}, Bytes(6, 0x22)})}},
        {"11-byte frame", {Cat({Frame(11, 1), kEnd})}, {Frame(11, 1)}},
        {"lone 10-byte frame waits for more bytes", {Frame(10, 2), kEnd}, {Frame(10, 2)}},
        {"two frames in one read", {Cat({Frame(14, 3), Frame(20, 4), kEnd})}, {Frame(14, 3), Frame(20, 4)}},
        {"garbage before a header", {Cat({{1, 2, 3, 0, 0, 0xFF}, Frame(16, 5), kEnd})}, {Frame(16, 5)}},
        {"2048 garbage bytes then a frame", {garbage, Cat({Frame(30, 6), kEnd})}, {Frame(30, 6)}},
        {"largest frame", {Cat({Frame(2048, 7)}), kEnd}, {Frame(2048, 7)}},
        {"total 4000", {Cat({Frame(6, 0), Bytes(20, 0x66), kEnd})}, {}},
        {"more than the buffer in one call is scanned as it fits", {Cat({Frame(2048, 8), Bytes(1500, 0x77), kEnd})},
         {Frame(2048, 8)}},
    };
    // Totals 0 to 5 cannot even cover the 6-byte header. Nothing may be forwarded for them, and
    // the scan still has to find the good frame that follows.
    for (uint16_t t = 0; t < 6; ++t) {
        Bytes head = {0x00, 0x00, 0xFF, 0xFF, (uint8_t)t, 0x00};
        cases.push_back({"total below the header", {Cat({head, Bytes(8, 0x44), kEnd})}, {}});
    }
    // As the UART thread hands them on: reads of at most 128 bytes, so the
    // largest frame after another one ends in a read that also starts more.
    Bytes stream = Cat({Frame(12, 11), Frame(2048, 12), Frame(1990, 13), kEnd});
    std::vector<Bytes> reads;
    // The stream is 12 + 2048 + 1990 + 12 = 4062 bytes, so 31 full reads and a last one of 94. The
    // 2048-byte frame ends at offset 2060, 12 bytes into the read that starts at 2048; the other
    // 116 bytes of that read belong to the next frame.
    for (size_t i = 0; i < stream.size(); i += 128)
        reads.emplace_back(stream.begin() + i, stream.begin() + std::min(stream.size(), i + 128));
    cases.push_back({"large frames in reads of 128", reads, {Frame(12, 11), Frame(2048, 12), Frame(1990, 13)}});
    // Entry 8 was built with a total of 6; bytes 4 and 5 become A0 0F, little-endian 0x0FA0 =
    // 4000, more than the largest frame of 2048. The cases appended above do not shift this index.
    cases[8].chunks[0][4] = 0xA0;  // total 4000
    cases[8].chunks[0][5] = 0x0F;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // This clears the recorded payloads, not the receive buffer, so bytes left over from one
        // case would spoil the next.
        FAKE_NetReset();
        for (const Bytes& b : c.chunks) Feed(b);
        std::vector<Bytes> want = c.frames;
        want.push_back(kEnd);
        EXPECT_EQ(FAKE_DevsearchSentData(), want);
    }
    // Bytes of another port, and frames while no transmitter is known, are
    // not forwarded.
    FAKE_NetReset();
    Feed(Cat({Frame(12, 9), Frame(12, 9)}), 2);
    Found(false);
    // A frame that arrives with no transmitter is dropped, not queued: once one is found again,
    // only kEnd goes out.
    Feed(Frame(12, 10));
    Found(true);
    Feed(kEnd);
    EXPECT_EQ(FAKE_DevsearchSentData(), std::vector<Bytes>{kEnd});
    EXPECT_EQ(FAKE_CallLog("devsearch_client_senddata").back(), "devsearch_client_senddata(10.0.0.5,12)");
}

TEST_F(DeviceGlueTest, IrFramesThroughTheUartReachTheTransmitter) {
    int sim = open((m_root + "/sim/ttyS1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(sim, 0);
    Bytes stream = Cat({Bytes(300, 0x31), Frame(40, 1), Bytes(5, 0x32), Frame(200, 2), Frame(12, 3)});
    ASSERT_EQ(write(sim, stream.data(), stream.size()), (ssize_t)stream.size());
    // The UART thread forwards the frames in its own time, so the test waits for the count before
    // comparing contents.
    ASSERT_TRUE(WaitFor([] { return FAKE_DevsearchSentData().size() >= 3; }));
    EXPECT_EQ(FAKE_DevsearchSentData(), (std::vector<Bytes>{Frame(40, 1), Frame(200, 2), Frame(12, 3)}));
    // IR data of the control API goes out unchanged.
    Bytes ir = Frame(24, 4);
    ASSERT_EQ(MAIN_Uart_SendData(&g_stMainServerAttr.stUartAttr, ir.data(), (int32_t)ir.size()), 0);
    Bytes got;
    ASSERT_TRUE(WaitFor([&] {
        uint8_t buf[64];
        int flags = fcntl(sim, F_GETFL);
        // Without O_NONBLOCK a read with no data would block inside the condition, and WaitFor
        // could not time out. Short reads are collected until all 24 bytes are there.
        fcntl(sim, F_SETFL, flags | O_NONBLOCK);
        ssize_t n = read(sim, buf, sizeof(buf));
        if (n > 0) got.insert(got.end(), buf, buf + n);
        return got.size() >= ir.size();
    }));
    EXPECT_EQ(got, ir);
    close(sim);
    EXPECT_EQ(Read("/sys/class/gpio/gpio72/value").substr(0, 1), "1");
    EXPECT_EQ(Read("/sys/class/gpio/gpio72/direction"), "out");
}

TEST_F(DeviceGlueTest, EdidUploadSendsOnlyAValidEdidToAKnownTransmitter) {
    Bytes golden = GoldenEdid();
    Bytes badSum = golden;
    badSum[127] ^= 1;
    Bytes badHead = golden;
    badHead[0] = 1;
    struct Case {
        const char* pszName;
        Bytes edid;
        uint32_t u32Reported;
        int32_t s32Result;
        bool bFound;
        bool bSent;
        uint32_t u32Len;  // EDID bytes sent
    };
    const Case kCases[] = {
        {"256-byte EDID", golden, 256, 0, true, true, 256},
        {"base block only", Bytes(golden.begin(), golden.begin() + 128), 128, 0, true, true, 128},
        {"length above 512 is bounded", golden, 4096, 0, true, true, 512},
        {"no transmitter", golden, 256, 0, false, false, 0},
        {"bad checksum", badSum, 256, 0, true, false, 0},
        {"bad header", badHead, 256, 0, true, false, 0},
        {"short", golden, 100, 0, true, false, 0},
        {"read fails", golden, 256, -1, true, false, 0},
        {"empty", golden, 0, 0, true, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        FAKE_NetReset();
        FAKE_MediaSetEdid(c.edid.data(), (uint32_t)c.edid.size(), c.u32Reported, c.s32Result);
        Found(c.bFound);
        // The handler returns 0 even when it refuses to upload, so only the recorded posts tell
        // the cases apart.
        EXPECT_EQ(MAIN_KeyScan_EventProc(KEY_EVENT_DOWN), 0);
        std::vector<FAKE_HTTP_POST_S> posts = FAKE_HttpPosts();
        ASSERT_EQ(posts.size(), c.bSent ? 1u : 0u);
        if (!c.bSent) continue;
        EXPECT_EQ(posts[0].strHost, "10.0.0.5");
        EXPECT_EQ(posts[0].strPath, "/cgi-bin/edid_data?cmd=55");
        // The body starts with the length as four little-endian bytes: 256 gives 00 01 00 00 and
        // 512 gives 00 02 00 00.
        Bytes want = {(uint8_t)c.u32Len, (uint8_t)(c.u32Len >> 8), 0, 0};
        Bytes edid = c.edid;
        // For the bounded case the 256 bytes held are padded with zeros to 512.
        edid.resize(c.u32Len, 0);
        want.insert(want.end(), edid.begin(), edid.end());
        EXPECT_EQ(posts[0].body, want);
    }
    Found(true);
    EXPECT_EQ(FAKE_CallLog("HttpClient_Connect").back(), "HttpClient_Connect(10.0.0.5,80)");
    // The last upload in the table was the 512-byte one, and with its 4-byte length that makes
    // 516.
    EXPECT_EQ(FAKE_CallLog("HttpClient_Send").back(), "HttpClient_Send(516,2)");
    // A connection that fails sends nothing.
    FAKE_NetReset();
    FAKE_MediaSetEdid(golden.data(), 256, 256, 0);
    FAKE_PushResult("HttpClient_Connect", -1);
    MAIN_KeyScan_EventProc(KEY_EVENT_DOWN);
    EXPECT_TRUE(FAKE_HttpPosts().empty());
    EXPECT_EQ(MAIN_KeyScan_EventProc(KEY_EVENT_UP), 0);
    EXPECT_EQ(MAIN_KeyScan_EventProc(7), 0);
}

// The key thread on the stepped clock, with the button held for
// [1000, 1000 + press) ms after it started.
struct Press {
    uint32_t u32PressMs;
    uint64_t u64Base;
    std::string strRoot;
    // Atomic because the sleep hook sets it while the test thread polls it.
    std::atomic<int> bDone{0};
};

// Stands in for sleeping on the fake clock and sets the button level for the current time. With a
// 500 ms press the pin is low from 1000 up to 1500, and the run is done at 3500, which leaves two
// seconds after release for the key code to react.
void PressSleep(uint32_t, void* pUser) {
    Press* p = static_cast<Press*>(pUser);
    uint64_t t = PLAT_NowMs() - p->u64Base;
    if (t >= 1000 + p->u32PressMs + 2000) {
        p->bDone.store(1);
        // A short real sleep keeps the caller from spinning until the test thread sees the flag.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    bool bDown = t >= 1000 && t < 1000 + p->u32PressMs;
    // The temporary stream closes at the end of the statement, so the level is in the file before
    // the hook returns. Pressed is 0, released is 1.
    std::ofstream(p->strRoot + "/sys/class/gpio/gpio25/value", std::ios::trunc) << (bDown ? "0\n" : "1\n");
}

TEST_F(DeviceGlueTest, KeyPressesUploadTheEdidOrResetAndReboot) {
    ASSERT_EQ(PLAT_MakeParentDirs("/etc/app.ini"), 0);
    ASSERT_EQ(Config_init("/etc/app.ini"), 0);
    // Stores a value other than the 3 expected at the end, so that the reset shows.
    uint32_t u32Type = 1;
    ASSERT_EQ(Config_SetTransType(&u32Type), 0);
    ASSERT_EQ(HOST_WdtCreate(), 0);
    ASSERT_EQ(WdtStart(), 0);
    Bytes golden = GoldenEdid();
    FAKE_MediaSetEdid(golden.data(), 256, 256, 0);
    ASSERT_EQ(MAIN_KeyScan_start(), 0);
    struct Case {
        uint32_t u32PressMs;
        size_t u32Posts;
        int s32Reboots;
    };
    // The 3500 ms press stays last, because the checks after the loop look at the reset settings
    // and at the watchdog entry ending the log.
    for (const Case& c : {Case{500, 1, 0}, Case{1500, 0, 0}, Case{3500, 0, 1}}) {
        SCOPED_TRACE(c.u32PressMs);
        KeyStop();
        FAKE_NetReset();
        Press p;
        p.u32PressMs = c.u32PressMs;
        p.strRoot = m_root;
        PLAT_ClockUseFake(PressSleep, &p);
        // Read after the switch to the fake clock, since the press times count from this value.
        p.u64Base = PLAT_NowMs();
        ASSERT_EQ(KeyStart(), 0);
        ASSERT_TRUE(WaitFor([&] { return p.bDone.load() != 0; }, 20000));
        // The thread must stop and the hook be removed before p goes out of scope, as the hook
        // holds a pointer to it.
        KeyStop();
        PLAT_ClockUseReal();
        EXPECT_EQ(FAKE_HttpPosts().size(), c.u32Posts);
        EXPECT_EQ(s_reboots.load(), c.s32Reboots);
    }
    // The long press reset the settings on disk, then let the watchdog expire.
    EXPECT_EQ(HOST_DevLog().back(), "watchdog expired");
    // Closing and reopening the configuration makes the value come from the file and not from
    // memory.
    ASSERT_EQ(Config_deinit(), 0);
    ASSERT_EQ(Config_init("/etc/app.ini"), 0);
    ASSERT_EQ(Config_GetTransType(&u32Type), 0) << Read("/etc/app.ini");
    EXPECT_EQ(u32Type, 3u);
    Config_deinit();
}

}  // namespace
