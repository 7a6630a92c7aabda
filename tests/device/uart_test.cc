// UART ports over the host's linked pseudo-terminal pairs: reception in
// chunks, sends to the outside end, the port range, the line settings, and
// the receive thread's sleeps when no port is open or a line hangs up.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <mutex>
#include <vector>

#include "device/uart.h"
#include "tests/device/device_fixture.h"

namespace {

// Record fills g_chunks while the test body polls it, so both sides take this lock.
std::mutex g_mutex;
// Each callback adds one element, which keeps the chunk boundaries as well as the byte order.
std::vector<std::vector<uint8_t>> g_chunks;

int32_t Record(int32_t, const uint8_t* pu8Data, int32_t s32Len) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_chunks.emplace_back(pu8Data, pu8Data + s32Len);
    return 0;
}

size_t Received() {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t n = 0;
    for (const auto& c : g_chunks) n += c.size();
    return n;
}

class UartTest : public DeviceFixture {
protected:
    // g_chunks is global and outlives a test, so chunks from the previous one are dropped here.
    void SetUp() override {
        DeviceFixture::SetUp();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_chunks.clear();
    }
    // Reception stops before the ports close. The loop covers every port because a failed ASSERT
    // can leave a test at any point, with its ports still open.
    void TearDown() override {
        UartRecvStop();
        for (int32_t i = 0; i < UART_PORT_MAX; ++i) UartClose(i);
        DeviceFixture::TearDown();
    }
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. The caller
    // owns the descriptor.
    int OpenSim(int32_t s32Port) {
        return open((m_root + "/sim/ttyS" + std::to_string(s32Port)).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
};

TEST_F(UartTest, BurstArrivesInChunksOfAtMost128AndSendsReachTheOutsideEnd) {
    ASSERT_GE(UartOpen(1), 0);
    UART_ATTR_S stAttr{9, 8, 0, 0};
    ASSERT_EQ(UartSetAttribute(1, &stAttr), 0);
    ASSERT_EQ(UartRegisterRecvProc(1, Record), 0);
    ASSERT_EQ(UartRecvRunning(), 0);
    int sim = OpenSim(1);
    ASSERT_GE(sim, 0);

    std::vector<uint8_t> burst(300);
    // Steps of 7 run through all 256 byte values before repeating, so a lost or swapped 128-byte
    // chunk shows up in the comparison.
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = (uint8_t)(i * 7 + 1);
    ASSERT_EQ(write(sim, burst.data(), burst.size()), 300);
    ASSERT_TRUE(WaitFor([] { return Received() >= 300; }));
    std::vector<uint8_t> got;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // With at most 128 bytes a chunk, 300 bytes need at least three: 128 + 128 + 44.
        EXPECT_GE(g_chunks.size(), 3u);
        for (const auto& c : g_chunks) {
            EXPECT_LE(c.size(), 128u);
            got.insert(got.end(), c.begin(), c.end());
        }
    }
    EXPECT_EQ(got, burst);

    // The data holds zero bytes, so its length is passed as 8 everywhere; strlen would give 0 and
    // sizeof 9.
    const char kIr[] = "\x00\x00\xff\xff\x08\x00\x12\x34";
    ASSERT_EQ(UartSend(1, kIr, 8), 0);
    std::string out;
    ASSERT_TRUE(WaitFor([&] {
        struct pollfd p = {sim, POLLIN, 0};
        char buf[64];
        // The descriptor is blocking, so read is called only after poll reports something. The
        // reply may come in pieces, which add up in out over several calls.
        if (poll(&p, 1, 10) > 0) {
            ssize_t n = read(sim, buf, sizeof(buf));
            if (n > 0) out.append(buf, (size_t)n);
        }
        return out.size() >= 8;
    }));
    EXPECT_EQ(out, std::string(kIr, 8));
    close(sim);
}

TEST_F(UartTest, PortsOutsideZeroToThreeAreRefusedByEveryOperation) {
    UART_ATTR_S stAttr{9, 8, 0, 0};
    char buf[4];
    // These are the nearest values on either side of the valid range.
    for (int32_t s32Port : {-1, 4}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(UartOpen(s32Port), -1);
        EXPECT_EQ(UartClose(s32Port), -1);
        EXPECT_EQ(UartSetAttribute(s32Port, &stAttr), -1);
        EXPECT_EQ(UartSend(s32Port, "x", 1), -1);
        EXPECT_EQ(UartRecv(s32Port, buf, sizeof(buf)), -1);
        EXPECT_EQ(UartRegisterRecvProc(s32Port, Record), -1);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        std::string line = "s32UartDev(" + std::to_string(s32Port) + ") failed!\n";
        size_t n = 0;
        // Counts the refusal lines: six calls for one port must leave six of them.
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        EXPECT_EQ(n, 6u) << out;
    }
}

TEST_F(UartTest, LineSettingsAndTheirMessages) {
    struct Case {
        UART_ATTR_S stAttr;
        const char* pszMessage;  // "" when none
        tcflag_t u32Size;
        bool bParity, bOdd, bTwoStop;
        speed_t u32Speed;
    };
    // Values run baud code, data bits, parity, stop bits. Rows share one open port, so order
    // matters: baud 15 keeps the B57600 of the row before it, while data bits 9 end as CS5, not as
    // the preceding CS7.
    const Case kCases[] = {
        {{9, 8, 0, 0}, "", CS8, false, false, false, B57600},
        {{10, 8, 2, 0}, "", CS8, true, false, false, B115200},
        {{9, 8, 1, 0}, "", CS8, true, true, false, B57600},
        {{15, 8, 0, 0}, "unsupported baudrate 15\n", CS8, false, false, false, B57600},  // speed kept
        {{9, 8, 3, 0}, "unsupported parity 3\n", CS8, false, false, false, B57600},      // parity kept
        {{9, 7, 0, 2}, "", CS7, false, false, true, B57600},
        {{9, 9, 0, 0}, "unsupported data bits 9\n", CS5, false, false, false, B57600},
        {{9, 8, 0, 1}, "unsupported stop bits 1\n", CS8, false, false, false, B57600},
        {{0, 5, 0, 0}, "", CS5, false, false, false, B300},
    };
    int fd = UartOpen(2);
    ASSERT_GE(fd, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "baud " << c.stAttr.u32BaudRate << " bits " << c.stAttr.u32DataBits
                                        << " parity " << c.stAttr.u32Parity << " stop " << c.stAttr.u32StopBits);
        testing::internal::CaptureStdout();
        // An unsupported value still returns 0; only the printed message tells of it.
        EXPECT_EQ(UartSetAttribute(2, &c.stAttr), 0);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.pszMessage);
        struct termios t;
        ASSERT_EQ(HOST_TtyRequestedAttr(fd, &t), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, c.u32Size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.bParity);
        // PARODD has no effect without PARENB, so it is compared only when parity is on.
        if (c.bParity) {
            EXPECT_EQ((t.c_cflag & PARODD) != 0, c.bOdd);
        }
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.bParity);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.bTwoStop);
        EXPECT_EQ(cfgetispeed(&t), c.u32Speed);
        // With these flags off, bytes arrive without waiting for a newline, are not echoed, and a
        // 0x03 raises no signal.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // One byte is enough to complete a read, and no timer runs.
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

// The thread sleeps 500 ms while no port is open, and 100 ms after a pass in
// which a readable line gave nothing (a hung-up line must not spin it).
TEST_F(UartTest, ReceiveThreadSleepsWhenIdleAndWhenALineHangsUp) {
    // Static storage lets the captureless lambdas below reach the counters; the resets matter when
    // the test is repeated in one process.
    static std::atomic<int> s_idle{0}, s_fail{0};
    s_idle = 0;
    s_fail = 0;
    // Installed before the thread starts, so its first sleeps are counted too. A real 1 ms pause
    // stands in for each requested sleep, so three idle passes take milliseconds rather than 1.5
    // s.
    PLAT_ClockUseFake(
        [](uint32_t u32Ms, void*) {
            if (u32Ms == 500) s_idle.fetch_add(1);
            if (u32Ms == 100) s_fail.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        nullptr);
    ASSERT_EQ(UartRecvRunning(), 0);
    ASSERT_TRUE(WaitFor([] { return s_idle.load() >= 3; }));
    EXPECT_EQ(s_fail.load(), 0);

    // The port is opened while the thread is already running, so the thread must notice it without
    // a restart.
    ASSERT_GE(UartOpen(3), 0);
    ASSERT_EQ(UartRegisterRecvProc(3, Record), 0);
    ASSERT_EQ(HOST_TtyHangup(3), 0);
    ASSERT_TRUE(WaitFor([] { return s_fail.load() >= 3; }));
    // Received adds up bytes, so this shows that no data was delivered, not that Record was never
    // called.
    EXPECT_EQ(Received(), 0u);
}

}  // namespace
