// Audio and video configuration of the repeater drivers: the Tx audio path,
// the Tx video parameters (AV mute, black mute, sync polarity, deep colour,
// video format bits), the input's AV-mute, HDMI-mode, colour-depth and
// timing readers, and the standard-timing lookup they share.
#include "hdmi/drivers/rpt_timing.h"

#include "hdmi/drivers/rpt_chip.h"

namespace {

// Standard timings: measured width, true width, height, depth index, TMDS MHz.
struct TimingRow {
    // The measured width grows with the colour depth while the true width does not: 1920 is
    // measured as 1920, 2400 (x 1.25) or 2880 (x 1.5) for depth index 0, 1 and 2.
    uint16_t u16Measured, u16Width, u16Height;
    uint8_t u8Depth;
    uint16_t u16Tmds;
};
// Row order matters, because FindRow returns the first match. Some rows share a measured size and
// differ by clock: 1280 x 768 is 1024 x 768 at depth index 1 near 80 MHz, but a true 1280 x 768
// near 68 or 102 MHz. A row put ahead of its like changes what a search without the clock finds.
constexpr TimingRow kTimings[65] = {
    {640, 640, 480, 0, 25},     {800, 640, 480, 1, 31},     {960, 640, 480, 2, 37},     {720, 720, 480, 0, 27},
    {900, 720, 480, 1, 33},     {1080, 720, 480, 2, 40},    {720, 720, 576, 0, 27},     {900, 720, 576, 1, 33},
    {1080, 720, 576, 2, 40},    {800, 800, 600, 0, 39},     {1000, 800, 600, 1, 48},    {1200, 800, 600, 2, 58},
    {1024, 1024, 768, 0, 64},   {1280, 1024, 768, 1, 80},   {1536, 1024, 768, 2, 96},   {1280, 1280, 768, 0, 68},
    {1280, 1280, 768, 0, 102},  {1600, 1280, 768, 1, 85},   {1920, 1280, 768, 2, 102},  {1280, 1280, 720, 0, 74},
    {1600, 1280, 720, 1, 0},    {1920, 1280, 720, 2, 0},    {1280, 1280, 800, 0, 84},   {1600, 1280, 800, 1, 104},
    {1920, 1280, 800, 2, 124},  {1280, 1280, 1024, 0, 108}, {1600, 1280, 1024, 1, 134}, {1920, 1280, 1024, 2, 160},
    {1360, 1360, 768, 0, 85},   {1700, 1360, 768, 1, 106},  {2040, 1360, 768, 2, 128},  {1366, 1366, 768, 0, 86},
    {1708, 1366, 768, 1, 107},  {2049, 1366, 768, 2, 129},  {1400, 1400, 1050, 0, 121}, {1750, 1400, 1050, 1, 150},
    {2100, 1400, 1050, 2, 180}, {1440, 1440, 900, 0, 86},   {1800, 1440, 900, 1, 107},  {2160, 1440, 900, 2, 129},
    {1600, 1600, 1200, 0, 160}, {2000, 1600, 1200, 1, 200}, {2400, 1600, 1200, 2, 240}, {1920, 1920, 1200, 0, 154},
    {2400, 1920, 1200, 1, 197}, {2880, 1920, 1200, 2, 231}, {2560, 2560, 1600, 0, 268}, {3200, 2560, 1600, 1, 335},
    {3840, 2560, 1600, 2, 402}, {1920, 1920, 1080, 0, 148}, {2400, 1920, 1080, 1, 185}, {2880, 1920, 1080, 2, 222},
    {3840, 3840, 2160, 0, 296}, {4800, 3840, 2160, 1, 370}, {5760, 3840, 2160, 2, 444}, {3840, 3840, 2160, 0, 592},
    {4096, 4096, 2160, 0, 592}, {2560, 2560, 1440, 0, 240}, {2560, 2560, 1440, 0, 400}, {2560, 2560, 1440, 0, 484},
    {2560, 2560, 1440, 0, 588}, {0, 0, 0, 0, 0},           {0, 0, 0, 0, 0},           {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
};

// Results of the last lookup per record. Bank 0 belongs to VideoTimingLookup and is what
// VideoTimingRecord hands out; bank 1 belongs to VideoTimingLookupB.
VIDEO_TIMING_RECORD_S g_astRecords[2][VIDEO_TIMING_RECORDS];

// The tolerance is inclusive: with 2, a width of 1918 is near 1920 and 1917 is not. The larger
// value comes first in the subtraction, so the difference cannot go negative.
bool Near(uint16_t a, uint16_t b, uint16_t tol) { return (a > b ? a - b : b - a) <= tol; }

// Gives the index of the first matching row, or -1. With bClock false the clock is ignored and
// size alone decides.
int FindRow(uint16_t w, uint16_t h, uint16_t clk, bool bClock) {
    for (int i = 0; i < 65; ++i) {
        const TimingRow& r = kTimings[i];
        // Without this skip a measurement of 0 x 0 would match an empty row and be reported as a
        // found timing of no size.
        if (r.u16Measured == 0 && r.u16Height == 0) continue;  // the table's empty rows never match
        if (Near(r.u16Measured, w, 2) && Near(r.u16Height, h, 2) && (!bClock || Near(r.u16Tmds, clk, 5))) return i;
    }
    return -1;
}

uint8_t NormalRate(uint16_t fr) {
    uint8_t f = static_cast<uint8_t>(fr & 0xFF);
    // Pulls a rate measured slightly off onto its nominal value, so 59 and 61 both become 60.
    // Rates outside the three bands, such as 24 or 30, pass unchanged.
    if (f >= 48 && f <= 52) return 50;
    if (f >= 58 && f <= 61) return 60;
    if (f >= 68 && f <= 71) return 70;
    return f;
}

// Fills one record and returns the table row, or -1. A miss still leaves the measured size and the
// rate in the record, with u8NotFound set; a record number out of range returns -1 with nothing
// stored.
int Lookup(int bank, uint32_t u32Record, uint16_t clk, uint16_t w, uint16_t h, uint8_t il, uint16_t fr) {
    if (u32Record >= VIDEO_TIMING_RECORDS) return -1;
    VIDEO_TIMING_RECORD_S& r = g_astRecords[bank][u32Record];
    r.u16Width = w;
    r.u16Height = h;
    r.u8Interlace = il;
    int row = FindRow(w, r.u16Height, clk, true);
    // The second search drops the clock, for formats whose size is listed at another clock: 1920 x
    // 1080 at 74 MHz is not within 5 of the listed 148, yet still finds that row by size. The
    // clock has to be tried first, since it tells apart rows of equal measured size.
    if (row < 0) row = FindRow(w, r.u16Height, clk, false);
    if (row >= 0) {
        r.u16Width = kTimings[row].u16Width;
        r.u16Height = kTimings[row].u16Height;
        // Bank 1 records do not take the depth. After a miss in bank 0 the depth of the previous
        // match stays, so check u8NotFound before using it.
        if (bank == 0) r.u8Depth = kTimings[row].u8Depth;
        r.u8NotFound = 0;
    } else {
        r.u8NotFound = 1;
    }
    r.u8FrameRate = NormalRate(fr);
    return row;
}

// Video content: Rx video flag and the two pixel repetition bytes.
inline uint8_t& RxVideoFlag(AvVideoContent* v) { return v->u8Drv; }

// An output with a Tx core of its own: on the one-core chip only the HDMI
// output on core 0.
bool OutputOnCore(const RPT_CHIP_S& c, const AvPort* p) {
    return c.bFixedCorePages ? (p->type == DEVICE_PORT_TYPE_HDMI_OUT && p->core[0] == 0) : DrvIsTx(c, p);
}

// A two-register timing field, big-endian, the row's mask giving its bits
// of the first register.
uint16_t Field(uint32_t w, RPT_FIELD_E enField) {
    const RPT_FIELD_S& f = RptField(enField);
    uint8_t b[2] = {0, 0};
    // Both registers come from one block read, high byte first. With a mask of 0x1F, for example,
    // bytes 0x04 and 0x65 give 0x0465, which is 1125; the mask keeps unrelated bits of the first
    // register out of the value.
    AvRegReadBlock(w, f.u8Reg, 2, b);
    return static_cast<uint16_t>((b[0] & f.u8Mask) << 8 | b[1]);
}

// Bits of PKT_RX_SYNC_FLAGS.
constexpr uint8_t kSyncInterlaced = 0x01, kSyncVsyncPol = 0x02, kSyncHsyncPol = 0x04;

}  // namespace

int32_t VideoTimingLookup(uint32_t u32Record, uint16_t u16Tmds, uint16_t u16Width, uint16_t u16Height,
                          uint8_t u8Interlace, uint16_t u16FrameRate) {
    return Lookup(0, u32Record, u16Tmds, u16Width, u16Height, u8Interlace, u16FrameRate);
}

// Same search as VideoTimingLookup, but it stores into bank 1 and so leaves the input timings that
// DrvRxGetTiming keeps in bank 0 alone.
int32_t VideoTimingLookupB(uint32_t u32Record, uint16_t u16Tmds, uint16_t u16Width, uint16_t u16Height,
                           uint8_t u8Interlace, uint16_t u16FrameRate) {
    return Lookup(1, u32Record, u16Tmds, u16Width, u16Height, u8Interlace, u16FrameRate);
}

// The pointer leads into the live table, not to a copy: the next lookup on the same record changes
// what it shows. Null for a record out of range.
const VIDEO_TIMING_RECORD_S* VideoTimingRecord(uint32_t u32Record) {
    return u32Record < VIDEO_TIMING_RECORDS ? &g_astRecords[0][u32Record] : nullptr;
}

// Reads the raw timing, works out the frame rate from it, then lets the lookup replace measured
// values with standard ones. The interlace flag must be read first because the active height
// depends on it. Without video content or a register page nothing changes and the answer is still
// AvOk.
AvRet DrvRxGetTiming(const RPT_CHIP_S& c, AvPort* p) {
    AvVideoContent* v = p->content.video;
    uint32_t w = DrvFieldWord(c, p, RPT_F_PKT_RX_SYNC_FLAGS);
    if (v == nullptr || w == 0) return AvOk;
    AvTiming& t = v->timing;
    uint8_t sync = DrvRdField(w, RPT_F_PKT_RX_SYNC_FLAGS);
    t.Interlaced = (sync & kSyncInterlaced) ? 1 : 0;
    if (c.bRxTimingMeasures) {
        t.au16More[2] = Field(w, RPT_F_VP_IN_H_MEASURE_A);
        t.au16More[3] = Field(w, RPT_F_VP_IN_H_MEASURE_B);
        t.au16More[0] = static_cast<uint16_t>(Field(w, RPT_F_VP_IN_V_MEASURE_A) / 2);
        uint16_t vb = Field(w, RPT_F_VP_IN_V_MEASURE_B);
        // Odd counts round up before halving: 45 gives 23 and 44 gives 22. The measure before this
        // one rounds down.
        t.au16More[1] = static_cast<uint16_t>((vb + (vb & 1)) / 2);
    }
    t.HTotal = Field(w, RPT_F_VP_IN_H_TOTAL);
    t.VActive = Field(w, RPT_F_VP_IN_V_ACTIVE);
    // The register counts the lines of one field, while the timing table lists whole frames: 540
    // becomes 1080. This has to happen before the lookup.
    if (t.Interlaced) t.VActive = static_cast<uint16_t>(t.VActive * 2);
    // The total is halved to get lines: a register value of 2250 gives 1125, the number the frame
    // rate below is computed from.
    t.VTotal = static_cast<uint16_t>(Field(w, RPT_F_VP_IN_V_TOTAL) / 2);
    t.HActive = Field(w, RPT_F_VP_IN_H_ACTIVE);
    // The rate stays 1 when either total reads zero, which also keeps the division below from
    // dividing by zero.
    uint16_t fr = 1;
    if (t.HTotal != 0 && t.VTotal != 0) {
        // TmdsClock is in MHz. The division truncates, so 1 is added: 148 MHz over 2200 x 1125
        // gives 59, then 60. An exact 60 becomes 61, which NormalRate still turns into 60.
        uint64_t r = static_cast<uint64_t>(v->TmdsClock) * 1000000u / (static_cast<uint64_t>(t.HTotal) * t.VTotal) + 1;
        fr = r > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(r);
    }
    t.FrameRate = fr;
    uint32_t rec = p->index + 2u * (p->device != nullptr ? p->device->index : 0);
    VideoTimingLookup(rec, v->TmdsClock, t.HActive, t.VActive, t.Interlaced, t.FrameRate);
    const VIDEO_TIMING_RECORD_S* r = VideoTimingRecord(rec);
    // On a hit the true width replaces the measured one, for instance 2400 becomes 1920 for a
    // deep-colour signal. On a miss, or without a record, the measured values and the rate
    // computed above stay.
    if (r != nullptr && r->u8NotFound == 0) {
        t.HActive = r->u16Width;
        t.VActive = r->u16Height;
        t.FrameRate = r->u8FrameRate;
    }
    bool w720 = t.HActive == 720;
    // Tested after the lookup, so it sees the true width and the normalised rate. Interlaced 720 x
    // 480 and 720 x 576 have any non-zero rate halved, 100 becoming 50; progressive 720 x 576 is
    // halved just above 200, so 50, 100 and 200 stay as they are.
    if ((w720 && t.VActive == 576 && !t.Interlaced && t.FrameRate > 200) ||
        (t.Interlaced && w720 && (t.VActive == 480 || t.VActive == 576) && t.FrameRate != 0))
        t.FrameRate = static_cast<uint16_t>(t.FrameRate / 2);
    AvDebugPrint("Rx Port %d:timing HTotal:%d HActive:%d VTotal:%d VActive:%d FrameRate:%d TmdsFreq:%d", p->index,
                 t.HTotal, t.HActive, t.VTotal, t.VActive, t.FrameRate, v->TmdsClock);
    // Slot 0 holds the horizontal and slot 1 the vertical sync polarity; DrvTxSetTiming reads them
    // back in the same order.
    t.au8Drv[0] = (sync & kSyncHsyncPol) ? 1 : 0;
    t.au8Drv[1] = (sync & kSyncVsyncPol) ? 1 : 0;
    RxVideoFlag(v) = DrvRd(c, p, RPT_F_PKT_RX_VIDEO_FLAG);
    return AvOk;
}

AvRet DrvTxSetTiming(const RPT_CHIP_S& c, AvPort* p) {
    AvVideoContent* v = p->content.video;
    uint32_t core = DrvTxCorePage(c, p);
    if (v == nullptr || core == 0) return AvOk;
    AvPort* top = p->vUpstream;
    // Climbs to the topmost port of the route. The bound of 25 steps ends the walk if the links
    // ever form a loop.
    for (int i = 0; top != nullptr && top->vUpstream != nullptr && i < 25; ++i) top = top->vUpstream;
    // Polarity is written when the output has no upstream port or the top port's input reports
    // stable video. Otherwise the registers keep their last setting, since the timing may not
    // describe a settled signal.
    if (top == nullptr || (top->content.rx != nullptr && top->content.rx->VideoStable)) {
        // The register sense is the reverse of the stored flag: a stored 1 writes 0. The vertical
        // polarity works the same way.
        DrvWrField(core, RPT_F_PKT_TX_HSYNC_POLARITY, v->timing.au8Drv[0] ? 0 : 1);
        DrvWrField(core, RPT_F_PKT_TX_VSYNC_POLARITY, v->timing.au8Drv[1] ? 0 : 1);
    }
    if (c.bTxTimingLog)
        AvDebugPrint("Tx Port %d:timing HTotal:%d HActive:%d VTotal:%d VActive:%d FrameRate:%d TmdsFreq:%d", p->index,
                     v->timing.HTotal, v->timing.HActive, v->timing.VTotal, v->timing.VActive, v->timing.FrameRate,
                     v->TmdsClock);
    return AvOk;
}

AvRet DrvRxGetColorDepth(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvRxCorePageAt(c, p, 0);
    if (p->content.video == nullptr || core == 0) return AvOk;
    // Indexed by the field's value, so the field must not read above 3. Code 3 stores a depth of
    // 0, which DrvTxSetColorDepth later sends out as 24 bit.
    static constexpr uint32_t kDepth[4] = {24, 30, 36, 0};
    p->content.video->Cd = kDepth[DrvRdField(core, RPT_F_RX_DEEP_COLOR)];
    if (c.bRxDepthLog)
        AvDebugPrint("++++++Rx port(%d) get deepcolor is %d", p->index, p->content.video->Cd);
    return AvOk;
}

AvRet DrvTxSetColorDepth(const RPT_CHIP_S& c, AvPort* p) {
    AvVideoContent* v = p->content.video;
    uint32_t core = DrvTxCorePage(c, p);
    // The one-core chip has only Tx core 0.
    if (v == nullptr || core == 0 || (c.bFixedCorePages && p->core[0] != 0)) return AvOk;
    uint8_t n;
    const AvPort* up = p->vUpstream;
    // The cases go by precedence: no upstream port gives no depth, a scaler or colour converter
    // gives 24 bit whatever the input has, and a direct route follows Cd, where anything but 30 or
    // 36 counts as 24.
    if (up == nullptr) n = RPT_PKT_GCP_DEPTH_NONE;
    else if (up->type == DEVICE_PORT_TYPE_VIDEO_SCALER || up->type == DEVICE_PORT_TYPE_VIDEO_COLOR)
        n = RPT_PKT_GCP_DEPTH_24;
    else n = v->Cd == 30 ? RPT_PKT_GCP_DEPTH_30 : v->Cd == 36 ? RPT_PKT_GCP_DEPTH_36 : RPT_PKT_GCP_DEPTH_24;
    // Comes last so that it overrides each choice above: a DVI sink has no deep colour.
    if (p->content.tx != nullptr && !p->content.tx->HdmiSink) n = RPT_PKT_GCP_DEPTH_24;
    DrvWrField(core, RPT_F_PKT_TX_GCP_COLOR_DEPTH, n);
    return AvOk;
}

AvRet DrvRxGetAvMute(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvRxCorePageAt(c, p, 0);
    // Without a core page the last known mute state is kept, not cleared.
    if (p->content.video != nullptr && core != 0) p->content.video->Mute.AvMute = DrvRdField(core, RPT_F_PKT_RX_AVMUTE);
    return AvOk;
}

AvRet DrvRxGetHdmiMode(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvRxCorePageAt(c, p, 0);
    if (p->content.rx != nullptr && core != 0) p->content.rx->HdmiMode = DrvRdField(core, RPT_F_RX_HDMI_MODE);
    return AvOk;
}

AvRet DrvTxSetAvMute(const RPT_CHIP_S& c, AvPort* p) {
    AvVideoContent* v = p->content.video;
    uint32_t core = DrvTxCorePage(c, p);
    if (v == nullptr || core == 0) return AvOk;
    if (!OutputOnCore(c, p)) return AvOk;
    if (v->Mute.AvMute == 1) {
        // The gate applies to switching the mute on: the 2K1 kind needs a count of 0, the 2K6 kind
        // a count other than 0, and the rest go ahead. Switching it off below is not gated, so an
        // output can be released whatever the count is.
        bool may = c.enKind == RPT_KIND_2K1   ? DrvCountTxPortsSameSource(c, p) == 0
                   : c.enKind == RPT_KIND_2K6 ? DrvCountTxPortsSameSource(c, p) != 0
                                              : true;
        if (!may) return AvOk;
        // The opposite flag is dropped before the wanted one is raised, in both branches. A
        // general control packet must not carry set and clear together, so keep this order.
        DrvWrField(core, RPT_F_PKT_TX_GCP_CLEAR_AVMUTE, 0);
        DrvWrField(core, RPT_F_PKT_TX_GCP_SET_AVMUTE, 1);
        AvDebugPrint("Port %d: AVMUTE Enable...", p->index);
    } else {
        DrvWrField(core, RPT_F_PKT_TX_GCP_SET_AVMUTE, 0);
        DrvWrField(core, RPT_F_PKT_TX_GCP_CLEAR_AVMUTE, 1);
        AvDebugPrint("Port %d: AVMUTE Disable...", p->index);
    }
    return AvOk;
}

AvRet DrvTxSetBlackMute(const RPT_CHIP_S& c, AvPort* p) {
    AvVideoContent* v = p->content.video;
    uint32_t core = DrvTxCorePage(c, p);
    if (v == nullptr || core == 0) return AvOk;
    uint32_t code = v->InColorCode;
    // Codes taken as RGB. Any other code marks the converter input as YCbCr before the mute is
    // written; an RGB code leaves that bit as it stands.
    bool rgb = code == 0x00 || code == 0x40 || code == 0x80 || code == 0x13 || code == 0x53 || code == 0xFF;
    if (!rgb) DrvWrField(core, RPT_F_CSC_YCBCR_IN, 1);
    bool write;
    switch (c.enKind) {
        // With a count of 2 the 2K1 kind leaves the mute bit alone, for muting and unmuting alike.
        case RPT_KIND_2K1: write = DrvCountTxPortsSameSource(c, p) != 2; break;
        // Unmuting passes whatever the count is; muting needs a count other than 0.
        case RPT_KIND_2K6: write = DrvCountTxPortsSameSource(c, p) != 0 || v->Mute.BlkMute == 0; break;
        default: write = true; break;
    }
    if (write) DrvWrField(core, RPT_F_TX_BLACK_MUTE, v->Mute.BlkMute ? 1 : 0);
    return AvOk;
}

AvRet DrvTxSetVideoFormatRegs(const RPT_CHIP_S& c, AvPort* p, uint8_t u8InRep, uint8_t u8OutRep) {
    uint32_t core = DrvTxCorePage(c, p);
    // Ranges are checked before the core, so a bad repetition is refused even on an output without
    // one. The input repetition is checked but not written; the output repetition goes to both
    // repeat fields.
    if (u8InRep > 4 || u8OutRep > 3) return AvInvalidParameter;
    if (core == 0) return AvOk;
    DrvWrField(core, RPT_F_PKT_TX_PIXEL_REPEAT, u8OutRep);
    DrvWrField(core, RPT_F_PKT_TX_PIXEL_REPEAT2, u8OutRep);
    DrvWrField(core, RPT_F_PKT_TX_FORMAT_MODE, 2);
    return AvOk;
}

AvRet DrvTxSetAudioRate(const RPT_CHIP_S& c, AvPort* p) {
    // Pairs of sample rate code and register value: code 5 writes 12. A code that is not listed
    // leaves the register unchanged.
    static constexpr uint8_t kRates[][2] = {{0, 3}, {1, 0}, {2, 2}, {3, 8}, {4, 10}, {5, 12}, {6, 14}, {7, 9}, {8, 0}};
    uint32_t core = DrvTxCorePage(c, p);
    if (p->content.audio == nullptr || core == 0) return AvOk;
    uint8_t code = static_cast<uint8_t>((p->content.audio)->SampleRateCode & 0xFF);
    for (const auto& r : kRates)
        if (r[0] == code) {
            DrvWrField(core, RPT_F_AUD_TX_CS_RATE, code == 8 ? 9 : r[1]);
            break;
        }
    return AvOk;
}

AvRet DrvTxSetAudioInput(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    uint32_t core = DrvTxCorePage(c, p);
    if (a == nullptr || core == 0) return AvOk;
    DrvWrField(core, RPT_F_AUD_TX_INTERFACE, a->u8Spare2);  // the audio interface byte
    uint32_t type = a->AudioType;
    // Defaults for the fields written at the end. Each branch sets the type flag itself, so it
    // ends up 1 for type 1 alone; an odd type without a branch, such as 255, is put back to 0.
    uint8_t typeFlag = static_cast<uint8_t>(type & 1), nibble = 0, layout = 3, divider = 2, width = 8;
    uint32_t mask = 0;
    if (type == 0 || type == 16) {
        nibble = 0xF;
        typeFlag = 0;
    } else if (type == 1) {
        typeFlag = 1;
    } else if (type == 2) {
        uint8_t n = a->ChannelCount;
        width = n;
        // One mask bit per channel: 6 channels give 0x3F. A count other than 2, 4 or 6 enables all
        // eight.
        mask = n == 4 ? 0x0F : n == 6 ? 0x3F : n == 2 ? 0x03 : 0xFF;
        bool one = a->AudioLayout == 1;
        layout = one ? 3 : 1;
        // With 8 channels the divider is 2 for layout 1 and 4 for the other layouts.
        divider = static_cast<uint8_t>(one ? width / 4 : width / 2);
        typeFlag = 0;
    } else if (type == 3) {
        DrvWrField(core, RPT_F_AUD_TX_HBR_SELECT, 0);
        // Written 0 and then 1 so that the bit rises each time, even if it was left at 1 by the
        // last set-up.
        DrvWrField(core, RPT_F_AUD_TX_HBR_TOGGLE, 0);
        DrvWrField(core, RPT_F_AUD_TX_HBR_TOGGLE, 1);
        nibble = 0xF;
        typeFlag = 0;
    } else {
        typeFlag = 0;
    }
    // These fields are written for every type, so a change of type leaves nothing behind from the
    // one before: the channel mask, for example, goes back to 0 on leaving type 2.
    DrvWrField(core, RPT_F_AUD_TX_CHANNELS, nibble);
    DrvWrField(core, RPT_F_AUD_TX_TYPE1, typeFlag);
    DrvWrField(core, RPT_F_AUD_TX_DSD_LAYOUT, layout);
    DrvWrField(core, RPT_F_AUD_TX_DSD_DIVIDER, divider);
    DrvWrField(core, RPT_F_AUD_TX_DSD_WIDTH, width);
    AvRegWriteMultiField(core, RptField(RPT_F_AUD_TX_CHANNEL_MASK).u8Reg, 0xFF, 0xFF, 0, 0, 4, mask);
    DrvWrField(core, RPT_F_AUD_TX_INPUT_MODE, 0);
    return AvOk;
}

AvRet DrvTxSetAudioN(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    uint32_t core = DrvTxCorePage(c, p);
    if (a == nullptr || core == 0) return AvOk;
    bool ok = OutputOnCore(c, p);
    if (!ok) return AvOk;
    uint32_t n = a->AudioN;
    // N is split into bytes: 6144 is 0x1800, so low takes 0x00 and mid 0x18. The high part is
    // written as 0, which limits N to 16 bits.
    DrvWrField(core, RPT_F_AUD_TX_N_LOW, static_cast<uint8_t>(n & 0xFF));
    DrvWrField(core, RPT_F_AUD_TX_N_MID, static_cast<uint8_t>((n >> 8) & 0xFF));
    DrvWrField(core, RPT_F_AUD_TX_N_HIGH, 0);
    // The new N is taken by the pulse or by the packet page update, so either must follow the
    // three byte writes.
    if (c.bAudioNPulse) {
        DrvWrField(core, RPT_F_AUD_TX_ACR_RESET, 1);
        DrvWrField(core, RPT_F_AUD_TX_ACR_RESET, 0);
        return AvOk;
    }
    DrvTxAudioUpdate(c, p);
    return AvOk;
}

// Runs the whole audio set-up of an output. It needs a sink, a locked Tx and an enabled output;
// the packets are switched on as the last step, once type, input, rate and N are in place.
AvRet DrvTxSetAudio(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvAudioContent* a = p->content.audio;
    if (tx == nullptr || a == nullptr) return AvInvalidParameter;
    if (tx->HpdState != AV_TX_HPD_SINK || tx->TxLocked == 0 || tx->TxOutEnable == 0) {
        // 0xE7FD is the 16-bit complement of 0x1802, so the flags kept in software and the packets
        // disabled in the chip are the same bits.
        a->PacketFlags &= 0xE7FD;
        AvUapiTxSetPacketEnable(p, 0x1802, 0);
        return AvInvalidParameter;
    }
    uint32_t core = DrvTxCorePage(c, p);
    if (!DrvIsTx(c, p) || core == 0) return AvInvalidParameter;
    uint32_t type = a->AudioType;
    DrvWrField(core, RPT_F_AUD_TX_NOT_TYPE1, type != 1 ? 1 : 0);
    // Type 255 is singled out because its low three bits would otherwise write 7. Type 16 comes
    // out as 0 through the mask.
    DrvWrField(core, RPT_F_AUD_TX_TYPE, static_cast<uint8_t>(type == 255 ? 0 : type & 7));
    DrvTxSetAudioInput(c, p);
    DrvTxSetAudioRate(c, p);
    AvUapiTxSetAudioN(p);
    AvUapiTxSetPacketEnable(p, 0x1800, 1);
    return AvOk;
}
