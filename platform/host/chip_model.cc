// Register-level repeater chip model: register files, trace, faults,
// latches, scripts, the DDC master with its sinks and the CEC controller.
#include "platform/host/chip_model.h"
#include "platform/rpt_regs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <deque>
#include <map>
#include <atomic>
#include <mutex>

namespace {

// About four million records. Once the trace is full, new accesses are counted in g_traceLost and
// dropped, so a long run keeps its beginning, not its end.
constexpr size_t kTraceMax = 4u << 20;
constexpr int kOutputs = 4;

// The engines below work on the named fields the drivers use; these live on
// an output's Tx main page.
constexpr bool OnTxMain(std::initializer_list<RPT_FIELD_E> fields) {
    // Evaluated at compile time through the static_assert below: a field moved to another page
    // kind in the register table stops the build instead of making an engine work on the wrong
    // page.
    for (RPT_FIELD_E f : fields)
        if (RptField(f).enPage != RPT_PAGE_TX_MAIN) return false;
    return true;
}
static_assert(OnTxMain({RPT_F_DDC_SLAVE, RPT_F_DDC_OFFSET, RPT_F_DDC_WR_DATA, RPT_F_DDC_START, RPT_F_DDC_DONE,
                        RPT_F_DDC_RD_DATA, RPT_F_TX_HPD_LEVEL, RPT_F_TX_HPD_SENSE, RPT_F_TX_EDID_DONE,
                        RPT_F_TX_EDID_RESTART}),
              "the modelled output fields are on the Tx main page");
static_assert(RptField(RPT_F_KSV_FIFO_BANK).enPage == RPT_PAGE_RX_HDCP, "KSV bank on the Rx HDCP page");
static_assert(RptField(RPT_F_RX_TMDS_LOCKED).enPage == RPT_PAGE_RX_CORE && RptField(RPT_F_RX_HDMI_MODE).enPage == RPT_PAGE_RX_CORE,
              "source status on the Rx core page");

// Status bits of a register and the acknowledge bits that clear them.
struct Latch {
    uint8_t u8Status;
    uint8_t u8Ack;
};

// Pending read values of one register. bHolding becomes true when the final value is popped with
// bHoldLast set, so a script that was empty from the start never holds anything.
struct Script {
    std::deque<uint8_t> vals;
    bool bHoldLast = false;
    uint8_t u8Last = 0;
    bool bHolding = false;
};

struct CecCtl {
    std::deque<HCHIP_CEC_RESULT_E> results;
    std::vector<HCHIP_CEC_MSG_S> sent;
};

// State of one modelled chip. The maps are keyed by the full address (page << 8 | register) and
// stay empty until a test sets up a fault, latch or script, or a register is read.
struct Device {
    uint8_t au8Reg[65536];
    bool bDead = false;
    uint32_t u32FailNext = 0;  // bytes still to go unanswered
    uint8_t u8Fill = 0xFF;
    // Presence of the key is what makes a register dead; the mapped value is not looked at.
    std::map<uint16_t, bool> deadRegs;
    std::map<uint16_t, uint8_t> stuck;
    std::map<uint16_t, std::vector<Latch>> latches;
    std::map<uint16_t, Script> scripts;
    // Counted in LoadByte, so a read that got no answer does not appear here.
    std::map<uint16_t, size_t> readCounts;
    uint8_t au8EdidRam[2][512];   // behind the page 0x10 window (selected by 26:7A)
    uint8_t au8Ksv[2][640];       // KSV FIFO of Rx core 0 / 1 (banks through 0x79)
    HCHIP_SINK_S sinks[kOutputs];
    bool bPlugged[kOutputs];
    CecCtl cec[2];
};

// One lock serves all the devices because they append to one trace. DoRead and DoWrite hold it for
// a whole transfer, so the bytes of a multi-byte access stay together in the trace.
std::recursive_mutex g_mutex;
Device g_dev[HCHIP_MAX_DEVICES];
std::vector<HCHIP_ACCESS_S> g_trace;
size_t g_traceLost = 0;
// HCHIP_Reset leaves this switch alone; a trace that was turned off stays off afterwards.
std::atomic<bool> g_bTrace{true};

uint16_t Reg(uint8_t page, uint8_t reg) { return static_cast<uint16_t>(page << 8 | reg); }

// A named field on a page (the field's own page for a fixed one); u8Step
// moves to a per-port copy of the register.
uint16_t FieldReg(uint8_t page, RPT_FIELD_E f, uint8_t u8Step = 0) {
    const RPT_FIELD_S& r = RptField(f);
    // A fixed field ignores the page argument, which is why callers pass 0 for such fields. The
    // step is added in eight bits, so the result stays on the same page.
    return Reg(r.enPage == RPT_PAGE_FIXED ? r.u8Page : page, static_cast<uint8_t>(r.u8Reg + u8Step));
}

uint8_t GetField(const uint8_t* a, uint8_t page, RPT_FIELD_E f, uint8_t u8Step = 0) {
    const RPT_FIELD_S& r = RptField(f);
    return static_cast<uint8_t>((a[FieldReg(page, f, u8Step)] & r.u8Mask) >> r.u8Shift);
}

// Changes the field's own bits and keeps its neighbours; bits of v that do not fit the mask are
// dropped. It writes the register file directly, so it leaves no trace record, triggers no engine
// and passes by stuck registers and latches.
void SetField(uint8_t* a, uint8_t page, RPT_FIELD_E f, uint8_t v, uint8_t u8Step = 0) {
    const RPT_FIELD_S& r = RptField(f);
    uint8_t& b = a[FieldReg(page, f, u8Step)];
    b = static_cast<uint8_t>((b & ~r.u8Mask) | ((v << r.u8Shift) & r.u8Mask));
}

void Record(char op, int dev, uint16_t r, uint8_t val, uint16_t width, bool ok) {
    if (!g_bTrace.load()) return;
    if (g_trace.size() >= kTraceMax) {
        ++g_traceLost;
        return;
    }
    g_trace.push_back(HCHIP_ACCESS_S{op, static_cast<uint8_t>(dev), static_cast<uint8_t>(r >> 8),
                                     static_cast<uint8_t>(r & 0xFF), val, static_cast<uint8_t>(width), ok});
}

// Which output a Tx main page serves, -1 for other pages.
int OutputOfMainPage(uint8_t page) { return RptKindIndex(RPT_PAGE_TX_MAIN, page); }

// Which CEC controller a page holds, -1 for other pages.
int CecOfPage(uint8_t page) { return RptKindIndex(RPT_PAGE_CEC, page); }

// An equaliser run is configured on the first of a PHY's three channel pages.
bool FirstPhyChannel(uint8_t page) {
    int i = RptKindIndex(RPT_PAGE_RX_PHY, page);
    // The page kind lists three channel pages per input, so list positions 0, 3, 6 and 9 are the
    // first channels.
    return i >= 0 && i % 3 == 0;
}

uint8_t* SinkSlaveMemory(HCHIP_SINK_S& s, uint8_t slave) {
    // Bit 0 is the transfer direction and is masked off, so 0xA0 and 0xA1 reach the same EDID
    // memory.
    switch (slave & 0xFE) {
        case 0xA0: return s.au8Edid;
        case 0x74: return s.au8Hdcp;
        case 0xA8: return s.au8Scdc;
        default: return nullptr;
    }
}

// The byte behind a windowed register (the EDID RAM window, the KSV FIFO
// window of the Rx HDCP pages), or null for a plain register.
uint8_t* Window(Device& d, uint16_t r) {
    uint8_t page = static_cast<uint8_t>(r >> 8), reg = static_cast<uint8_t>(r & 0xFF);
    const RPT_FIELD_S& ksv = RptField(RPT_F_HDCP_RX_KSV_WINDOW);
    if (page == RptField(RPT_F_EDID_RAM).u8Page) {
        // One bit each for RAM and half keeps the index inside au8EdidRam[2][512]. With half 1,
        // register 0x20 is byte 256 + 32 = 288.
        uint8_t ram = GetField(d.au8Reg, 0, RPT_F_EDID_RAM_SELECT) & 1;
        uint8_t half = GetField(d.au8Reg, 0, RPT_F_EDID_RAM_HALF) & 1;
        return &d.au8EdidRam[ram][half * 256 + reg];
    }
    int core = RptKindIndex(RPT_PAGE_RX_HDCP, page);
    if (core >= 0 && reg >= ksv.u8Reg) {
        unsigned bank = GetField(d.au8Reg, page, RPT_F_KSV_FIFO_BANK);
        // The FIFO's 640 bytes are five banks of 128. Bank 5 would begin one past the end, so
        // larger bank numbers fall back to the plain register. In range, bank 2 and register 0x85
        // give byte 2 * 128 + 5 = 261.
        if (bank > 4) return nullptr;
        return &d.au8Ksv[core][bank * RPT_HDCP_KSV_BANK_BYTES + (reg - ksv.u8Reg)];
    }
    return nullptr;
}

// The chip's EDID engine of output k: the sink's first 256 EDID bytes land
// on the output's DDC page and main 0xC5 bit 4 reports them.
void EdidEngine(Device& d, int k) {
    uint8_t page = RptKindPage(RPT_PAGE_TX_MAIN, k);
    HCHIP_SINK_S& s = d.sinks[k];
    // Just the ready bit is cleared here; bytes copied earlier remain on the DDC page, so the
    // buffer means something only while the bit is set.
    if (!d.bPlugged[k] || !s.bHasEdid || s.bDdcDead) {
        SetField(d.au8Reg, page, RPT_F_TX_EDID_DONE, 0);
        return;
    }
    // This is a snapshot: EDID bytes changed in the sink later show up after the next plug or read
    // restart. The 256 bytes fill a whole page, so the buffer has to begin at register 0 to stay
    // on it.
    std::memcpy(&d.au8Reg[Reg(RptKindPage(RPT_PAGE_TX_DDC, k), RptField(RPT_F_TX_DDC_BUFFER).u8Reg)], s.au8Edid, 256);
    SetField(d.au8Reg, page, RPT_F_TX_EDID_DONE, 1);
}

// One DDC master transfer of output k, started by the start bit.
void DdcTransfer(Device& d, int k) {
    uint8_t page = RptKindPage(RPT_PAGE_TX_MAIN, k);
    uint8_t* a = d.au8Reg;
    // The start bit clears itself and the done bit drops before anything can fail. Every early
    // return below therefore leaves done at 0, which is how a driver sees that the sink did not
    // answer.
    SetField(a, page, RPT_F_DDC_START, 0);
    SetField(a, page, RPT_F_DDC_DONE, 0);
    HCHIP_SINK_S& s = d.sinks[k];
    if (!d.bPlugged[k] || s.bDdcDead) return;
    uint8_t slave = GetField(a, page, RPT_F_DDC_SLAVE);
    uint8_t* mem = SinkSlaveMemory(s, slave);
    if (mem == nullptr) return;
    uint8_t off = GetField(a, page, RPT_F_DDC_OFFSET);
    // Bit 0 of the slave byte selects the direction: 0xA9 reads a byte of SCDC memory, 0xA8 writes
    // one. Each start moves a single byte, and the 8-bit offset reaches the first 256 bytes of a
    // memory.
    if (slave & 1) {
        SetField(a, page, RPT_F_DDC_RD_DATA, mem[off]);
    } else {
        mem[off] = GetField(a, page, RPT_F_DDC_WR_DATA);
        if ((slave & 0xFE) == 0xA8) ++s.u32ScdcWrites;
    }
    SetField(a, page, RPT_F_DDC_DONE, 1);
}

static_assert(RptField(RPT_F_CEC_TX_LEN).enPage == RPT_PAGE_CEC && RptField(RPT_F_CEC_TX_START).enPage == RPT_PAGE_CEC &&
                  RptField(RPT_F_CEC_RX_ORDER).enPage == RPT_PAGE_CEC && RptField(RPT_F_CEC_RX_READY).enPage == RPT_PAGE_CEC &&
                  RptField(RPT_F_CEC_RX_RELEASE).enPage == RPT_PAGE_CEC,
              "the modelled CEC controller fields are on the CEC page");

// Arrival rank of receive buffer n, two bits per buffer: 0 for empty, 1 for the oldest message. A
// register value of 0x09 means buffer 0 came first, buffer 1 second, and buffer 2 is empty.
uint8_t CecOrder(const uint8_t* a, uint8_t page, int n) {
    return (GetField(a, page, RPT_F_CEC_RX_ORDER) >> (2 * n)) & 3;
}

void CecSetOrder(uint8_t* a, uint8_t page, int n, uint8_t v) {
    // Shifts the raw register byte, while CecOrder goes through the field's mask and shift; the
    // two agree as long as the order field starts at bit 0.
    uint8_t& r = a[FieldReg(page, RPT_F_CEC_RX_ORDER)];
    r = static_cast<uint8_t>((r & ~(3u << (2 * n))) | ((v & 3u) << (2 * n)));
}

void CecRelease(Device& d, uint8_t page, int n) {
    uint8_t* a = d.au8Reg;
    uint8_t ready = GetField(a, page, RPT_F_CEC_RX_READY);
    // Releasing an empty buffer must change nothing, or the ranks of the messages still held would
    // be shifted.
    if (!(ready & (1u << n))) return;
    uint8_t gone = CecOrder(a, page, n);
    SetField(a, page, RPT_F_CEC_RX_READY, static_cast<uint8_t>(ready & ~(1u << n)));
    CecSetOrder(a, page, n, 0);
    // Close the gap so that the ranks of the held messages stay 1, 2, ... without holes, which
    // HCHIP_CecInject relies on when it hands out the next one. With ranks 1, 2, 3 in buffers 0 to
    // 2 (0x39), releasing buffer 0 leaves 0, 1, 2 (0x24).
    for (int i = 0; i < 3; ++i) {
        uint8_t o = CecOrder(a, page, i);
        if (o > gone) CecSetOrder(a, page, i, static_cast<uint8_t>(o - 1));
    }
}

// The transmit-result flags of controller c on page 0x03.
void CecRaise(Device& d, int c, HCHIP_CEC_RESULT_E r) {
    uint8_t step = c == 0 ? 0 : RPT_CEC_FLAGS_STEP;
    uint8_t* a = d.au8Reg;
    if (r == HCHIP_CEC_DONE) SetField(a, 0, RPT_F_CEC_TX_DONE, 1, step);
    if (r == HCHIP_CEC_RETRY) SetField(a, 0, RPT_F_CEC_TX_RETRY, 1, step);
    if (r == HCHIP_CEC_FAILED) SetField(a, 0, RPT_F_CEC_TX_FAILED, 1, step);
}

void CecTransmit(Device& d, int c, uint8_t page) {
    uint8_t* a = d.au8Reg;
    HCHIP_CEC_MSG_S m{};
    m.u8Len = GetField(a, page, RPT_F_CEC_TX_LEN);
    // The message holds 16 bytes; a larger length in the register would overrun it in the copy
    // below.
    if (m.u8Len > 16) m.u8Len = 16;
    std::memcpy(m.au8Data, &a[Reg(page, 0x00)], m.u8Len);
    // Recorded before the result is chosen, so failed, retried and pending transmissions also
    // appear in HCHIP_CecSent.
    d.cec[c].sent.push_back(m);
    HCHIP_CEC_RESULT_E r = HCHIP_CEC_DONE;
    if (!d.cec[c].results.empty()) {
        r = d.cec[c].results.front();
        d.cec[c].results.pop_front();
    }
    // The pending entry is used up and no result flag is raised. Nothing finishes this
    // transmission later; another write with the start bit set sends again and takes the next
    // result.
    if (r == HCHIP_CEC_PENDING) return;  // start bit stays set
    SetField(a, page, RPT_F_CEC_TX_START, 0);
    CecRaise(d, c, r);
}

// Store one written byte and run what the chip does on it.
void StoreByte(Device& d, uint16_t r, uint8_t v) {
    auto st = d.stuck.find(r);
    if (st != d.stuck.end()) return;
    if (uint8_t* wnd = Window(d, r)) {
        *wnd = v;
        return;
    }
    auto la = d.latches.find(r);
    if (la != d.latches.end()) {
        uint8_t& cur = d.au8Reg[r];
        uint8_t special = 0, status = 0;
        // Each latch looks at its own acknowledge bits, and status bits not acknowledged survive.
        // With latches 0x10/0x10 and 0x20/0x20 and a stored 0x30, writing 0x11 clears bit 4, keeps
        // bit 5 and stores plain bit 0, giving 0x21. A bus write can therefore never set a status
        // bit.
        for (const Latch& l : la->second) {
            special = static_cast<uint8_t>(special | l.u8Status | l.u8Ack);
            if (!(v & l.u8Ack)) status = static_cast<uint8_t>(status | (cur & l.u8Status));
        }
        cur = static_cast<uint8_t>((v & ~special) | status);
        return;
    }
    // The previous value is needed because the EDID restart works on a 0-to-1 edge, and the byte
    // must be stored before the engines run since they read their parameters from the register
    // file.
    uint8_t old = d.au8Reg[r];
    d.au8Reg[r] = v;
    uint8_t page = static_cast<uint8_t>(r >> 8), reg = static_cast<uint8_t>(r & 0xFF);
    int k = OutputOfMainPage(page);
    const RPT_FIELD_S& restart = RptField(RPT_F_TX_EDID_RESTART);
    if (k >= 0 && reg == restart.u8Reg && (v & restart.u8Mask) && !(old & restart.u8Mask)) EdidEngine(d, k);
    // An equaliser run configured on a PHY's first channel page runs on all three.
    const uint8_t eq = RptField(RPT_F_RX_EQ_CONFIG).u8Reg;
    if (FirstPhyChannel(page) && reg >= eq && reg < eq + 4) {
        // The other two channels are taken to be the next two page numbers. The copies go straight
        // into the register file, past any latch or window.
        d.au8Reg[Reg(static_cast<uint8_t>(page + 1), reg)] = v;
        d.au8Reg[Reg(static_cast<uint8_t>(page + 2), reg)] = v;
    }
    const RPT_FIELD_S& start = RptField(RPT_F_DDC_START);
    // Unlike the EDID restart this reacts to the level: each write with the start bit set runs a
    // transfer, whatever the bit held before.
    if (k >= 0 && reg == start.u8Reg && (v & start.u8Mask)) DdcTransfer(d, k);
    int c = CecOfPage(page);
    const RPT_FIELD_S& send = RptField(RPT_F_CEC_TX_START);
    if (c >= 0 && reg == send.u8Reg && (v & send.u8Mask)) CecTransmit(d, c, page);
    if (c >= 0 && reg == RptField(RPT_F_CEC_RX_RELEASE).u8Reg) {
        // One write can release several buffers. They go in ascending order, and CecRelease
        // renumbers the remaining ones after each.
        for (int n = 0; n < 3; ++n)
            if (v & (1u << n)) CecRelease(d, page, n);
    }
}

// Sources in order of priority: stuck value, script, window, register file. Reading has side
// effects, as it counts the read and uses up a script value, so call it once per byte on the bus.
uint8_t LoadByte(Device& d, uint16_t r) {
    ++d.readCounts[r];
    auto st = d.stuck.find(r);
    if (st != d.stuck.end()) return st->second;
    auto sc = d.scripts.find(r);
    if (sc != d.scripts.end()) {
        Script& s = sc->second;
        if (!s.vals.empty()) {
            s.u8Last = s.vals.front();
            s.vals.pop_front();
            // A script of 0x00, 0x80 with bHoldLast reads 0x00, 0x80, 0x80 and so on; without it
            // the third read returns the stored byte.
            if (s.vals.empty() && s.bHoldLast) s.bHolding = true;
            return s.u8Last;
        }
        if (s.bHolding) return s.u8Last;
    }
    if (uint8_t* wnd = Window(d, r)) return *wnd;
    return d.au8Reg[r];
}

bool Answers(Device& d, uint8_t slave, uint16_t r) {
    if (slave != HCHIP_SLAVE) return false;
    // Each call uses up one failing byte, so it must be asked exactly once per byte. Bytes for
    // another slave address return earlier and do not count, while bytes sent to a dead device do.
    if (d.u32FailNext > 0) {
        --d.u32FailNext;
        return false;
    }
    return !d.bDead && d.deadRegs.find(r) == d.deadRegs.end();
}

uint16_t BusReg(uint16_t u16Reg, uint32_t i, uint16_t u16Width) {
    // With a two-byte address the count runs on into the next page, so 0x60FF is followed by
    // 0x6100. With a one-byte address it wraps from 0xFF to 0x00.
    if (u16Width == 1) return static_cast<uint16_t>(u16Reg + i);
    return static_cast<uint16_t>((u16Reg + i) & 0xFF);  // one-byte address: page 0 only
}

uint8_t DoRead(int dev, uint8_t slave, uint16_t reg, uint8_t* buf, uint32_t n, uint16_t width) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Device& d = g_dev[dev];
    uint8_t res = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t r = BusReg(reg, i, width);
        bool ok = Answers(d, slave, r);
        // A failed byte makes the result 255 but the loop continues, so the caller's buffer is
        // completely filled, with the fill byte where there was no answer. A null buffer still
        // performs the reads.
        uint8_t v = ok ? LoadByte(d, r) : d.u8Fill;
        if (!ok) res = 255;
        if (buf) buf[i] = v;
        Record('R', dev, r, v, width, ok);
    }
    return res;
}

uint8_t DoWrite(int dev, uint8_t slave, uint16_t reg, const uint8_t* buf, uint32_t n, uint16_t width) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Device& d = g_dev[dev];
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t r = BusReg(reg, i, width);
        // A null buffer writes zeros.
        uint8_t v = buf ? buf[i] : 0;
        bool ok = Answers(d, slave, r);
        Record('W', dev, r, v, width, ok);
        // Bytes before the failing one stay stored, and those after it are neither tried nor
        // recorded.
        if (!ok) return 255;
        StoreByte(d, r, v);
    }
    return 0;
}

// The callback type carries no device number, so each device gets its own instantiation with the
// number built in.
template <int N>
uint8_t ReadN(uint8_t s, uint16_t r, uint8_t* b, uint32_t n, uint16_t w) { return DoRead(N, s, r, b, n, w); }
template <int N>
uint8_t WriteN(uint8_t s, uint16_t r, uint8_t* b, uint32_t n, uint16_t w) { return DoWrite(N, s, r, b, n, w); }

// Raising HCHIP_MAX_DEVICES needs more entries in both tables; missing ones would be null
// pointers.
constexpr HCHIP_I2C_FN kReadFns[HCHIP_MAX_DEVICES] = {ReadN<0>, ReadN<1>, ReadN<2>, ReadN<3>};
constexpr HCHIP_I2C_FN kWriteFns[HCHIP_MAX_DEVICES] = {WriteN<0>, WriteN<1>, WriteN<2>, WriteN<3>};

// An out-of-range device number falls back to device 0 here, whereas HCHIP_ReadFn and
// HCHIP_WriteFn return null for it.
Device& Dev(int s32Dev) { return g_dev[(s32Dev >= 0 && s32Dev < HCHIP_MAX_DEVICES) ? s32Dev : 0]; }

// A field row seen on the page: its fixed page, or one of its kind's pages.
bool RowOnPage(const RPT_FIELD_S& f, uint8_t page) {
    return f.enPage == RPT_PAGE_FIXED ? f.u8Page == page : RptKindIndex(f.enPage, page) >= 0;
}

}  // namespace

std::string HCHIP_AccessText(const HCHIP_ACCESS_S& a) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "dev%u %c %02X:%02X=%02X", a.u8Dev, a.cOp, a.u8Page, a.u8Reg, a.u8Val);
    std::string s = buf;
    if (!a.u8Ok) s += " no answer";
    bool bValues = a.u8Ok || a.cOp == 'W';  // a failed read holds the fill byte
    auto name = [&](const RPT_FIELD_S& f, int copy) {
        s += ' ';
        s += f.pszName;
        if (copy > 0) {
            std::snprintf(buf, sizeof buf, "[%d]", copy);
            s += buf;
        }
        if (!bValues) return;
        unsigned v = (a.u8Val & f.u8Mask) >> f.u8Shift;
        // Small values print in decimal and the rest in hex: 9 gives "=9", 10 gives "=0xA".
        std::snprintf(buf, sizeof buf, v < 10 ? "=%u" : "=0x%X", v);
        s += buf;
    };
    for (const RPT_FIELD_S& f : g_astRptFields)
        if (f.u8Reg == a.u8Reg && RowOnPage(f, a.u8Page)) name(f, 0);
    for (const RPT_FIELD_COPIES_S& c : g_astRptFieldCopies) {
        const RPT_FIELD_S& f = RptField(c.enField);
        // Copy 0 was already named by the loop above, so only registers past the base count, at a
        // whole number of steps. With base 0x10 and step 4, register 0x18 is copy 2 and 0x19 is
        // none.
        if (!RowOnPage(f, a.u8Page) || a.u8Reg <= f.u8Reg || (a.u8Reg - f.u8Reg) % c.u8Step != 0) continue;
        int n = (a.u8Reg - f.u8Reg) / c.u8Step;
        if (n < c.u8Copies) name(f, n);
    }
    if (a.u8Width != 1) s += " (one-byte address)";
    return s;
}

std::string HCHIP_TraceText(size_t u32First, size_t u32Count) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    std::string s;
    // Comparing the distance from u32First avoids the sum u32First + u32Count, which would
    // overflow with the default count of SIZE_MAX. A start past the end gives an empty text.
    for (size_t i = u32First; i < g_trace.size() && i - u32First < u32Count; ++i) {
        char idx[24];
        std::snprintf(idx, sizeof idx, "%6zu ", i);
        s += idx;
        s += HCHIP_AccessText(g_trace[i]);
        s += '\n';
    }
    return s;
}

HCHIP_I2C_FN HCHIP_ReadFn(int s32Dev) {
    return (s32Dev >= 0 && s32Dev < HCHIP_MAX_DEVICES) ? kReadFns[s32Dev] : nullptr;
}

HCHIP_I2C_FN HCHIP_WriteFn(int s32Dev) {
    return (s32Dev >= 0 && s32Dev < HCHIP_MAX_DEVICES) ? kWriteFns[s32Dev] : nullptr;
}

void HCHIP_Reset(void) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    for (Device& d : g_dev) {
        std::memset(d.au8Reg, 0, sizeof d.au8Reg);
        std::memset(d.au8EdidRam, 0, sizeof d.au8EdidRam);
        std::memset(d.au8Ksv, 0, sizeof d.au8Ksv);
        d.bDead = false;
        d.u32FailNext = 0;
        d.u8Fill = 0xFF;
        d.deadRegs.clear();
        d.stuck.clear();
        d.latches.clear();
        d.scripts.clear();
        d.readCounts.clear();
        for (int k = 0; k < kOutputs; ++k) {
            std::memset(&d.sinks[k], 0, sizeof d.sinks[k]);
            d.bPlugged[k] = false;
        }
        for (CecCtl& c : d.cec) {
            c.results.clear();
            c.sent.clear();
        }
    }
    g_trace.clear();
    g_traceLost = 0;
}

// Reads the register file itself: stuck values, scripts and the EDID RAM and KSV windows do not
// show here.
uint8_t HCHIP_Peek(int s32Dev, uint16_t u16Reg) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    return Dev(s32Dev).au8Reg[u16Reg];
}

// Starts no engine and follows no latch rule, so poking a start bit transfers nothing.
void HCHIP_Poke(int s32Dev, uint16_t u16Reg, uint8_t u8Val) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Dev(s32Dev).au8Reg[u16Reg] = u8Val;
}

// This is the live vector, not a copy: later accesses append to it and may move its storage, so do
// not keep iterators or element pointers across them.
const std::vector<HCHIP_ACCESS_S>& HCHIP_Trace(void) { return g_trace; }

void HCHIP_TraceClear(void) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    g_trace.clear();
    g_traceLost = 0;
}

size_t HCHIP_TraceLost(void) { return g_traceLost; }

void HCHIP_SetTrace(bool bOn) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_bTrace.store(bOn);
    // Turning the trace off also discards what was collected and gives the memory back; the lost
    // count stays as it was.
    if (!bOn) {
        g_trace.clear();
        g_trace.shrink_to_fit();
    }
}

void HCHIP_SetDead(int s32Dev, bool bDead) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Dev(s32Dev).bDead = bDead;
}

void HCHIP_FailNext(int s32Dev, uint32_t u32Bytes) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    // Replaces what is left of an earlier count instead of adding to it; 0 ends the fault.
    Dev(s32Dev).u32FailNext = u32Bytes;
}

void HCHIP_SetDeadReg(int s32Dev, uint16_t u16Reg) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Dev(s32Dev).deadRegs[u16Reg] = true;
}

void HCHIP_SetFillByte(int s32Dev, uint8_t u8Fill) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Dev(s32Dev).u8Fill = u8Fill;
}

void HCHIP_SetStuck(int s32Dev, uint16_t u16Reg, uint8_t u8Val) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Dev(s32Dev).stuck[u16Reg] = u8Val;
}

void HCHIP_AddLatch(int s32Dev, uint16_t u16Reg, uint8_t u8StatusMask, uint8_t u8AckMask) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    // Latches on one register add up, each with its own masks. From then on writes to the register
    // take the latch path in StoreByte, which starts no engine.
    Dev(s32Dev).latches[u16Reg].push_back(Latch{u8StatusMask, u8AckMask});
}

void HCHIP_RaiseLatch(int s32Dev, uint16_t u16Reg, uint8_t u8StatusMask) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Dev(s32Dev).au8Reg[u16Reg] |= u8StatusMask;
}

void HCHIP_Script(int s32Dev, uint16_t u16Reg, const std::vector<uint8_t>& vValues, bool bHoldLast) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Script& s = Dev(s32Dev).scripts[u16Reg];
    // Replaces whatever an earlier script had left. An empty list returns the register to its
    // stored byte, even with bHoldLast.
    s.vals.assign(vValues.begin(), vValues.end());
    s.bHoldLast = bHoldLast;
    s.bHolding = false;
}

size_t HCHIP_ReadCount(int s32Dev, uint16_t u16Reg) {
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    auto& m = Dev(s32Dev).readCounts;
    auto it = m.find(u16Reg);
    return it == m.end() ? 0 : it->second;
}

HCHIP_SINK_S* HCHIP_Sink(int s32Dev, int s32Out) {
    if (s32Out < 0 || s32Out >= kOutputs) return nullptr;
    // Points into static storage, so it stays valid across HCHIP_Reset, which zeroes the contents.
    return &Dev(s32Dev).sinks[s32Out];
}

void HCHIP_PlugSink(int s32Dev, int s32Out, bool bPlugged) {
    if (s32Out < 0 || s32Out >= kOutputs) return;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Device& d = Dev(s32Dev);
    uint8_t page = RptKindPage(RPT_PAGE_TX_MAIN, s32Out);
    d.bPlugged[s32Out] = bPlugged;
    SetField(d.au8Reg, page, RPT_F_TX_HPD_LEVEL, bPlugged);
    SetField(d.au8Reg, page, RPT_F_TX_HPD_SENSE, bPlugged);
    if (bPlugged) {
        EdidEngine(d, s32Out);
    } else {
        SetField(d.au8Reg, page, RPT_F_TX_EDID_DONE, 0);
        // The drop flag is raised by every unplug call, even when nothing was plugged, and a later
        // plug does not clear it. For output 2 the step gives register 0x91 + 8 = 0x99.
        SetField(d.au8Reg, 0, RPT_F_TX_HPD_DROP, 1, static_cast<uint8_t>(RPT_TX_HPD_DROP_STEP * s32Out));
    }
}

void HCHIP_CecScriptResults(int s32Dev, int s32Out, const std::vector<HCHIP_CEC_RESULT_E>& vResults) {
    if (s32Out < 0 || s32Out > 1) return;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Dev(s32Dev).cec[s32Out].results.assign(vResults.begin(), vResults.end());
}

const std::vector<HCHIP_CEC_MSG_S>& HCHIP_CecSent(int s32Dev, int s32Out) {
    return Dev(s32Dev).cec[(s32Out == 1) ? 1 : 0].sent;
}

int HCHIP_CecInject(int s32Dev, int s32Out, const uint8_t* pu8Msg, uint8_t u8Len) {
    if (s32Out < 0 || s32Out > 1 || u8Len > 16) return -1;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    Device& d = Dev(s32Dev);
    uint8_t page = RptKindPage(RPT_PAGE_CEC, s32Out);
    uint8_t* a = d.au8Reg;
    uint8_t ready = GetField(a, page, RPT_F_CEC_RX_READY);
    int held = 0, n = -1;
    // One pass counts the messages held and finds the lowest free buffer.
    for (int i = 0; i < 3; ++i) {
        if (ready & (1u << i)) ++held;
        else if (n < 0) n = i;
    }
    if (n < 0) return -1;
    // Clears the data area up to and including the length byte, so a short message leaves no bytes
    // of an earlier, longer one behind it.
    std::memset(&a[Reg(page, RPT_CEC_RX_BUFFERS[n])], 0, RPT_CEC_RX_LEN_OFFSET + 1);
    std::memcpy(&a[Reg(page, RPT_CEC_RX_BUFFERS[n])], pu8Msg, u8Len);
    a[Reg(page, static_cast<uint8_t>(RPT_CEC_RX_BUFFERS[n] + RPT_CEC_RX_LEN_OFFSET))] = u8Len;
    // Ranks have no gaps, so the number of held messages plus one makes this the newest: with two
    // held it gets rank 3.
    CecSetOrder(a, page, n, static_cast<uint8_t>(held + 1));
    SetField(a, page, RPT_F_CEC_RX_READY, static_cast<uint8_t>(ready | (1u << n)));
    return n;
}

const uint8_t* HCHIP_EdidRam(int s32Dev, int s32Ram) { return Dev(s32Dev).au8EdidRam[s32Ram == 1 ? 1 : 0]; }

// Writable, so a test can fill the FIFO directly; the drivers see the bytes through the bank
// window.
uint8_t* HCHIP_KsvFifo(int s32Dev, int s32Core) { return Dev(s32Dev).au8Ksv[s32Core == 1 ? 1 : 0]; }

void HCHIP_SetSource(int s32Dev, int s32Input, uint8_t u8CorePage, const HCHIP_SOURCE_S& stSrc) {
    static_assert(RptField(RPT_F_RX_TMDS_COUNT).enPage == RPT_PAGE_RX_CLOCK &&
                      RptField(RPT_F_RX_TMDS_COUNT_SHIFT).enPage == RPT_PAGE_RX_CLOCK,
                  "TMDS clock count on the Rx clock page");
    static_assert(RptField(RPT_F_RX_EQ_STATUS).enPage == RPT_PAGE_RX_PHY &&
                      RptField(RPT_F_RX_EQ_EYE_SCORE_HI).enPage == RPT_PAGE_RX_PHY &&
                      RptField(RPT_F_RX_EQ_EYE_SCORE_LO).enPage == RPT_PAGE_RX_PHY &&
                      RptField(RPT_F_RX_EQ_EYE_WIDTH).enPage == RPT_PAGE_RX_PHY,
                  "equaliser result on the Rx PHY channel pages");
    static_assert(g_astRptPageKinds[RPT_PAGE_RX_PHY].u8Count == 3 * 4,
                  "three PHY channel pages for each of four inputs");
    if (s32Input < 0 || s32Input > 3) return;
    std::lock_guard<std::recursive_mutex> lk(g_mutex);
    uint8_t* a = Dev(s32Dev).au8Reg;
    SetField(a, 0, RPT_F_RX_5V, stSrc.bPresent, static_cast<uint8_t>(RPT_RX_5V_STEP * s32Input));
    // The core page comes from the caller and is not derived from the input number, so the caller
    // decides which Rx core this input feeds.
    SetField(a, u8CorePage, RPT_F_RX_TMDS_LOCKED, stSrc.bLocked);
    SetField(a, u8CorePage, RPT_F_RX_LOCK_BIT3, stSrc.bLocked);
    SetField(a, u8CorePage, RPT_F_RX_LOCK_BIT4, stSrc.bLocked);
    SetField(a, u8CorePage, RPT_F_RX_HDMI_MODE, stSrc.bHdmi);
    // The mirror of both Rx cores.
    SetField(a, 0, RPT_F_PKT_INT_HDMI_MODE, stSrc.bHdmi);
    SetField(a, 0, RPT_F_PKT_INT_HDMI_MODE, stSrc.bHdmi, RPT_RX_STATUS_CORE_STEP);
    // Clock page of inputs 0-1 / 2-3; the count's first register holds only
    // its top bits, and the shift is 0.
    const RPT_PAGE_KIND_S& clock = g_astRptPageKinds[RPT_PAGE_RX_CLOCK];
    // Inputs 0 and 1 share the first clock page, 2 and 3 the second; within a page the odd input
    // uses the registers one step further on.
    uint8_t clkPage = clock.au8Pages[s32Input >= 2 ? 1 : 0];
    uint8_t step = (s32Input & 1) ? RPT_RX_CLOCK_ODD_STEP : 0;
    // Five counts per MHz: 148 MHz gives 740 = 0x2E4, stored as 0x02 in the first register and
    // 0xE4 in the next.
    uint32_t count = stSrc.u16TmdsMHz * 5u;
    a[FieldReg(clkPage, RPT_F_RX_TMDS_COUNT, step)] =
        static_cast<uint8_t>((count >> 8) & RptField(RPT_F_RX_TMDS_COUNT).u8Mask);
    a[FieldReg(clkPage, RPT_F_RX_TMDS_COUNT, static_cast<uint8_t>(step + 1))] = static_cast<uint8_t>(count & 0xFF);
    SetField(a, clkPage, RPT_F_RX_TMDS_COUNT_SHIFT, 0, step);
    // The PHY pages in the page kind's list: three channel pages per input.
    const RPT_PAGE_KIND_S& phy = g_astRptPageKinds[RPT_PAGE_RX_PHY];
    for (uint8_t ch = 0; ch < 3; ++ch) {
        // Input 2 uses list entries 6, 7 and 8. All three channels get the same score and width,
        // with the 16-bit score split over the HI and LO registers.
        uint8_t page = phy.au8Pages[3 * s32Input + ch];
        SetField(a, page, RPT_F_RX_EQ_STATUS, stSrc.bEqFinished ? RPT_RX_EQ_FINISHED : 0x00);
        SetField(a, page, RPT_F_RX_EQ_EYE_SCORE_HI, static_cast<uint8_t>(stSrc.u16EyeScore >> 8));
        SetField(a, page, RPT_F_RX_EQ_EYE_SCORE_LO, static_cast<uint8_t>(stSrc.u16EyeScore & 0xFF));
        SetField(a, page, RPT_F_RX_EQ_EYE_WIDTH, stSrc.u8EyeWidth);
    }
}
