// Shared set-up of the driver tests.
#include "tests/hdmi_drv/drv_fixture.h"

#include <cstdio>
#include <sstream>

#include "hdmi/drivers/rpt_chip.h"
#include "hdmi/rpt_manager.h"

namespace {

// A device as the device manager links it, its host I2C functions on the
// chip model's device of the same index.
struct TestDevice {
    // MakeDevice links these members to each other by address, so a TestDevice must not be copied
    // or moved once it is set up.
    RPT_DEVICE_NODE_S node{};
    RPT_DEVICE_ATTR_S attr{};
    RPT_FUN_HANDLER_S fns{};
    AvDevice dev{};
    // Held by pointer because ports are chained by raw address, which must survive growth of the
    // vector.
    std::vector<std::unique_ptr<DrvTestPort>> ports;
};

// Indexed by device index; an empty slot means no such device.
std::unique_ptr<TestDevice> g_devs[HCHIP_MAX_DEVICES];
RPT_DEVICE_NODE_S g_head;

// A failing driver test prints the chip model's trace with the register
// fields named, while it still holds the accesses that led to the failure:
// the last kTraceLines of it, again at a later failure only when the trace
// has changed since.
constexpr size_t kTraceLines = 600;
// The listener stays registered for the whole process, so this flag keeps it silent for tests that
// do not use DrvTest.
bool g_bDrvTestRunning = false;
// SIZE_MAX stands for nothing printed yet in this test.
size_t g_u32PrintedTraceSize = SIZE_MAX;

class NamedTraceOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        size_t n = HCHIP_Trace().size();
        if (!g_bDrvTestRunning || !r.failed() || n == g_u32PrintedTraceSize) return;
        g_u32PrintedTraceSize = n;
        // With 1000 accesses the print starts at 400; with 600 or fewer it starts at 0.
        size_t first = n > kTraceLines ? n - kTraceLines : 0;
        if (first > 0) std::printf("Register trace at this failure (the last %zu of %zu accesses):\n", kTraceLines, n);
        else std::printf("Register trace at this failure (%zu accesses):\n", n);
        std::printf("%s", HCHIP_TraceText(first).c_str());
        std::fflush(stdout);
    }
};

// Rebuilds the manager's list in index order without following old links, since a replaced
// device's node is already freed. It has to run after each change of a slot while the list is in
// use.
void RelinkDevices() {
    RPT_DEVICE_NODE_S* last = &g_head;
    last->pstNext = nullptr;
    for (auto& d : g_devs)
        if (d) {
            d->node.pstNext = nullptr;
            last->pstNext = &d->node;
            last = &d->node;
        }
}

}  // namespace

AvDevice* DrvTestDevice(int s32Index) {
    if (s32Index < 0 || s32Index >= HCHIP_MAX_DEVICES || !g_devs[s32Index]) return nullptr;
    return &g_devs[s32Index]->dev;
}

void DrvTest::SetUp() {
    // The static initializer runs once per process, so later tests do not add a second listener.
    // The listener list takes ownership of the object.
    static const bool s_bListening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new NamedTraceOnFailure);
        return true;
    }();
    (void)s_bListening;
    g_bDrvTestRunning = true;
    g_u32PrintedTraceSize = SIZE_MAX;
    HCHIP_Reset();
    for (int d = 0; d < HCHIP_MAX_DEVICES; ++d)
        for (size_t i = 0; i < g_u32RptAckLatchCount; ++i) {
            const RPT_ACK_LATCH_S& l = g_astRptAckLatches[i];
            HCHIP_AddLatch(d, static_cast<uint16_t>(l.u8Page << 8 | l.u8Reg), l.u8StatusMask, l.u8AckMask);
        }
    Klm_TestReset();
    g_head = RPT_DEVICE_NODE_S{RPT_HEAD_CHIP_TYPE, nullptr, nullptr};
    g_stGlobalDeviceAttr.u8Init = 1;
    g_stGlobalDeviceAttr.pstDeviceList = &g_head;
    AvPrintCapture(true);
    // Discards text captured before the test, so that LogCount starts from nothing.
    AvPrintTake();
    // The failure counters outlive a test; a leftover count would make the HPD toggle come early.
    DrvResetEdidCounters();
}

void DrvTest::TearDown() {
    g_bDrvTestRunning = false;
    // The chips take two-byte register addresses: no access may go out narrow.
    for (const auto& a : HCHIP_Trace()) ASSERT_EQ(1, a.u8Width) << HCHIP_AccessText(a);
    AvPrintCapture(false);
    g_stGlobalDeviceAttr.pstDeviceList = nullptr;  // the fixture owns these nodes
    for (auto& d : g_devs) d.reset();
    Klm_TestReset();
}

AvDevice* DrvTest::MakeDevice(uint32_t u32Chip, uint8_t u8Index) {
    auto t = std::make_unique<TestDevice>();
    t->attr.u32DeviceIndex = u8Index;
    // The index goes into the top byte: device 1 gets 0x0101B000.
    t->attr.u32Address = static_cast<uint32_t>(u8Index) << 24 | 0x1B000u;
    t->attr.pstRptDevice = &t->dev;
    t->attr.pstFunHandler = &t->fns;
    t->fns.pfnI2cRead = HCHIP_ReadFn(u8Index);
    t->fns.pfnI2cWrite = HCHIP_WriteFn(u8Index);
    t->node.u32ChipType = u32Chip;
    t->node.pstRptDeviceAttr = &t->attr;
    t->dev.type = u32Chip;
    t->dev.index = u8Index;
    t->dev.pu32Address = &t->attr.u32Address;
    // Replacing a slot frees the former device and its ports, so pointers to them from earlier
    // calls are no longer valid.
    g_devs[u8Index] = std::move(t);
    RelinkDevices();
    return &g_devs[u8Index]->dev;
}

AvPort* DrvTest::AddPort(AvDevice* d, uint32_t u32Type, uint16_t u16Index) {
    // The owner is found by index, so the device must come from MakeDevice and still occupy its
    // slot.
    TestDevice* t = g_devs[d->index].get();
    auto p = std::make_unique<DrvTestPort>();
    AvPort* ap = &p->port;
    ap->device = d;
    ap->type = u32Type;
    ap->index = u16Index;
    // Starts without a core; a test that needs one sets it afterwards.
    ap->core[0] = 0xFF;
    ap->content.video = &p->video;
    ap->content.audio = &p->audio;
    // The type decides which content pointers are set: 0 is an input, 8 a scaler, 9 a color block,
    // 4 keeps audio only, and other values are outputs.
    if (u32Type == 0) {
        ap->content.rx = &p->rx;
        ap->content.rxhdcp = &p->rxhdcp;
    } else if (u32Type == 8) {
        ap->content.scaler = &p->scaler;
    } else if (u32Type == 9) {
        ap->content.color = &p->color;
    } else if (u32Type == 4) {
        ap->content.video = nullptr;
    } else {
        ap->content.tx = &p->tx;
        ap->content.txhdcp = &p->txhdcp;
        ap->content.cec = &p->cec;
    }
    // Ports are chained in the order they are added, the first one hanging on the device itself.
    if (!t->ports.empty()) t->ports.back()->port.next = ap;
    else d->port = ap;
    t->ports.push_back(std::move(p));
    return ap;
}

void DrvTest::Link(AvPort* src, AvPort* dst) {
    dst->vUpstream = src;
    dst->aUpstream = src;
}

// Counts matching lines, not occurrences. New output is appended to m_log first, so a count covers
// everything since the log was last cleared, including lines seen by earlier calls.
size_t DrvTest::LogCount(const std::string& text) {
    std::istringstream in(AvPrintTake());
    for (std::string line; std::getline(in, line);) m_log.push_back(line);
    size_t n = 0;
    for (const auto& l : m_log)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

// Keeps the order of the accesses and does not tell devices apart.
std::vector<std::pair<uint16_t, uint8_t>> TraceWrites() {
    std::vector<std::pair<uint16_t, uint8_t>> w;
    for (const auto& a : HCHIP_Trace())
        if (a.cOp == 'W') w.emplace_back(TraceReg(a), a.u8Val);
    return w;
}
