// Video-processing hooks of the repeater drivers: the audio output set-up,
// the scaler and colour-converter set-ups of the video processors, the
// timing copy into the processor (and rpt2k2's input-path lists), and the
// rpt2k6 adaptive output pairing.
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Known-timing VICs: the colour converter needs no manual timing for them.
constexpr uint8_t kKnownVics[] = {31, 75, 33, 73, 64, 77, 16, 76, 34, 74, 63, 78, 96, 106, 94, 104, 97,
                                  107, 95, 105, 101, 99, 102, 100, 1, 2, 3, 48, 49, 56, 57, 4, 69, 47,
                                  71, 19, 68, 41, 70, 17, 18, 42, 43, 52, 53, 32, 72, 93, 103, 98};

// A linear scan, since the list is not sorted. A VIC missing from it, such as 0 or 5, gives false,
// and DrvVideoColorSetup may then turn manual timing on.
bool KnownVic(uint8_t v) {
    for (uint8_t k : kKnownVics)
        if (k == v) return true;
    return false;
}

// Scaler VIC table: processor VIC and output VIC for an input VIC.
struct ScalerVic {
    // u8Vic is the search key, u8Proc goes into the processor's VIC register, and u8Out is kept in
    // the scaler content as the VIC of the output.
    uint8_t u8Vic, u8Proc, u8Out;
};
// Rows that share a processor VIC also share the output VIC: 93 and 103 both give 93 and 32.
// DrvVideoScalerSetup relies on this when it refreshes the output VIC only on a change of the
// processor VIC.
constexpr ScalerVic kScalerVics[] = {
    {5, 16, 16},   {6, 2, 2},     {7, 2, 2},     {20, 31, 31},  {21, 17, 17},  {22, 17, 17},  {93, 93, 32},
    {94, 94, 33},  {95, 95, 34},  {96, 96, 31},  {97, 97, 16},  {98, 98, 32},  {99, 99, 33},  {100, 100, 34},
    {101, 101, 31}, {102, 102, 16}, {103, 93, 32}, {104, 94, 33}, {105, 95, 34}, {106, 96, 31}, {107, 97, 16},
};

// The table's rows from the chip's first VIC on; false for a VIC the chip
// refuses (rpt2k2 takes only 93-102, 106 and 107).
bool ScalerLookup(const RPT_CHIP_S& c, uint8_t vic, uint8_t* proc, uint8_t* out) {
    *proc = *out = 0;
    // 107 is the last VIC in the table, so only the lower bound differs between chips.
    bool inRange = vic >= c.u8ScalerFirstVic && vic <= 107;
    // The rpt2k2 set replaces the range above. It leaves out 103 to 105 although the table has
    // rows for them.
    if (c.enKind == RPT_KIND_2K2) inRange = (vic >= 93 && vic <= 102) || vic == 106 || vic == 107;
    // Outside the range the other chips still report success with both VICs 0, which the scaler
    // set-up takes as a format without a table entry.
    if (!inRange) return c.enKind != RPT_KIND_2K2;
    for (const ScalerVic& r : kScalerVics)
        if (r.u8Vic == vic) {
            *proc = r.u8Proc;
            *out = r.u8Out;
        }
    // A VIC inside the range but without a row, such as 16, also ends here with both results 0.
    return true;
}

// Fields of video processor 0 / 1: mode and enable on page 0x01, and on
// page 0x12 the VIC, direct flag, 4:2:0 bits, manual-timing flag,
// coefficients and their control bits; the timing targets of processor 1
// sit RPT_VP_P1_TIMING_DOWN below processor 0's.
struct Proc {
    // Both processors are driven through the same code, so a field added here needs an entry at
    // the same position in both rows of kProcs.
    RPT_FIELD_E enMode, enEnable, enVic, enDirect, enDirectPath, en420In, en420Out, enManual, enCoef, enCoefCtl;
    // Subtracted from the processor 0 register address to reach the same timing target of this
    // processor; 0 for processor 0 itself.
    uint8_t u8TimingDown;
};
constexpr Proc kProcs[2] = {
    {RPT_F_VP_P0_MODE, RPT_F_VP_P0_ENABLE, RPT_F_VP_P0_VIC, RPT_F_VP_P0_DIRECT, RPT_F_VP_P0_DIRECT_PATH,
     RPT_F_VP_P0_420_IN, RPT_F_VP_P0_420_OUT, RPT_F_VP_P0_MANUAL, RPT_F_VP_P0_COEFFS, RPT_F_VP_P0_COEFF_CTL, 0},
    {RPT_F_VP_P1_MODE, RPT_F_VP_P1_ENABLE, RPT_F_VP_P1_VIC, RPT_F_VP_P1_DIRECT, RPT_F_VP_P1_DIRECT_PATH,
     RPT_F_VP_P1_420_IN, RPT_F_VP_P1_420_OUT, RPT_F_VP_P1_MANUAL, RPT_F_VP_P1_COEFFS, RPT_F_VP_P1_COEFF_CTL,
     RPT_VP_P1_TIMING_DOWN},
};

uint8_t ProcMode(const RPT_CHIP_S& c, const AvPort* p, const Proc& x) { return DrvRd(c, p, x.enMode); }
void SetProcMode(const RPT_CHIP_S& c, const AvPort* p, const Proc& x, uint8_t m) { DrvWrOnChange(c, p, x.enMode, m); }
void SetProcEnable(const RPT_CHIP_S& c, const AvPort* p, const Proc& x, uint8_t on) {
    DrvWrOnChange(c, p, x.enEnable, on);
}

// The processor a face is set up on, -1 when it is not set up: the face
// routed last on its processor; rpt2k8 by the Tx source select of an output
// the face feeds.
int ActiveProc(const RPT_CHIP_S& c, const AvPort* p) {
    // The extension may be null, which the last line turns into "not set up".
    const RPT_CHIP_PRIVATE_S* priv = static_cast<const RPT_CHIP_PRIVATE_S*>(p->device->extension);
    if (c.enKind == RPT_KIND_2K8) {
        int n = 0;
        // The cap of 25 steps ends the walk even if the downstream list were linked into a ring.
        for (const AvPort* q = p->vDownstream; q != nullptr && n < 25; q = q->vNext, ++n) {
            // Only outputs 4 and 5 have a source select to read here. The first output whose
            // select names a processor decides.
            uint8_t sel = q->index == 4   ? DrvRd(c, p, RPT_F_ROUTE_TX4_VIDEO)
                          : q->index == 5 ? DrvRd(c, p, RPT_F_ROUTE_TX5_VIDEO)
                                          : 0;
            if (sel == RPT_VIDEO_SRC_PROC0) return 0;
            if (sel == RPT_VIDEO_SRC_PROC1) return 1;
        }
        return -1;
    }
    // A chip with a single processor uses slot 0 whatever the index of the face.
    int k = c.u8VideoProcs > 1 ? RptProcOfFace(p->index) : 0;
    return (priv != nullptr && priv->apstActiveFace[k] == p) ? k : -1;
}

// Returns the port itself when it is an HDMI input whose plug is stable, otherwise null. With
// bNeedCore the port must also have a core assigned, because 0xFF in core[0] marks none; callers
// that go on to read measurements ask for that.
AvPort* StableHdmiInput(AvPort* up, bool bNeedCore) {
    if (up == nullptr || up->type != DEVICE_PORT_TYPE_HDMI_IN) return nullptr;
    if (up->content.rx == nullptr || up->content.rx->PlugStable != 1) return nullptr;
    if (bNeedCore && up->core[0] == 0xFF) return nullptr;
    return up;
}

// The processor's copy of the measurements it was set up with: active width,
// total width, the horizontal and the vertical measures (six 16-bit values).
bool TimingChanged(uint8_t* copy, const AvTiming& t) {
    // This order is the layout of the 12-byte copy, with the second pair of au16More ahead of the
    // first. Changing it would make measurements already stored look different.
    const uint16_t now[6] = {t.HActive, t.HTotal, t.au16More[2], t.au16More[3], t.au16More[0], t.au16More[1]};
    bool changed = false;
    // The loop does not stop at the first difference, because the whole copy has to be brought up
    // to date for the next comparison.
    for (int i = 0; i < 6; ++i) {
        // The copy is held low byte first: 1920 is 0x0780 and is stored as 0x80, 0x07.
        uint16_t old = static_cast<uint16_t>(copy[2 * i] | copy[2 * i + 1] << 8);
        if (old != now[i]) changed = true;
        copy[2 * i] = static_cast<uint8_t>(now[i] & 0xFF);
        copy[2 * i + 1] = static_cast<uint8_t>(now[i] >> 8);
    }
    return changed;
}

// rpt2k2 timing set-up lists by input and mode: {page, register, value}
// rows ended by page 0xFF.
constexpr uint8_t kTiming2k2In0Mode0[][3] = {{0x00, 0x01, 0x89}, {0x05, 0x60, 0x88}, {0x05, 0x90, 0x89}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x00}, {0x02, 0x23, 0x00}, {0x02, 0x53, 0x03}, {0x05, 0x78, 0x50}, {0x05, 0x7C, 0x00}, {0x02, 0x17, 0x00}, {0x02, 0x18, 0x00}, {0x02, 0x47, 0x80}, {0x02, 0x48, 0x20}, {0x02, 0xE0, 0x81}, {0x02, 0xEA, 0x80}, {0xFF, 0, 0}};
// The mode 1 lists have four more rows than the mode 0 lists, so the writer depends on the 0xFF
// end row and not on a common length.
constexpr uint8_t kTiming2k2In0Mode1[][3] = {{0x00, 0x01, 0x87}, {0x05, 0x60, 0x88}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x01}, {0x02, 0x23, 0x00}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00}, {0x05, 0x7C, 0x00}, {0x02, 0x17, 0x00}, {0x02, 0x18, 0x00}, {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00}, {0x02, 0xE0, 0x00}, {0x02, 0xEA, 0x00}, {0x02, 0xEC, 0x00}, {0x02, 0xE1, 0x00}, {0x02, 0xE5, 0x00}, {0x02, 0xE4, 0x00}, {0xFF, 0, 0}};
constexpr uint8_t kTiming2k2In1Mode0[][3] = {{0x00, 0x01, 0x98}, {0x05, 0x60, 0x89}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x00}, {0x02, 0x23, 0x03}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00}, {0x05, 0x7C, 0x50}, {0x02, 0x17, 0x80}, {0x02, 0x18, 0x20}, {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00}, {0x02, 0xE0, 0x81}, {0x02, 0xEA, 0x80}, {0xFF, 0, 0}};
constexpr uint8_t kTiming2k2In1Mode1[][3] = {{0x00, 0x01, 0x97}, {0x05, 0x60, 0x88}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x01}, {0x02, 0x23, 0x00}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00}, {0x05, 0x7C, 0x00}, {0x02, 0x17, 0x00}, {0x02, 0x18, 0x00}, {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00}, {0x02, 0xE0, 0x00}, {0x02, 0xEA, 0x00}, {0x02, 0xEC, 0x00}, {0x02, 0xE1, 0x00}, {0x02, 0xE5, 0x00}, {0x02, 0xE4, 0x00}, {0xFF, 0, 0}};

// rpt2k2: the processor's input path for the nearest stable HDMI input
// upstream, written only when the mode applied last changes.
void Rpt2k2TimingSetup(const RPT_CHIP_S& c, AvPort* p) {
    AvPort* in = DrvFindUpstreamRx(p);
    // Lists exist for inputs 0 and 1 only, so a higher index must leave before one is picked.
    if (in == nullptr || in->content.rx == nullptr || in->content.rx->PlugStable != 1 || in->index > 1) return;
    // Mode 0 is reached only with 4:2:0 content while the processor mode reads 0, the value
    // DrvVideoColorSetup writes for 4:2:0 in and another format out. Both set-ups call this before
    // they write the mode, so the value read is the one left by an earlier pass.
    uint8_t mode = 1;
    if (in->content.video != nullptr && in->content.video->ColorSpace == AV_COLOR_YCBCR_420)
        mode = DrvRd(c, p, RPT_F_VP_P0_MODE) != 0 ? 1 : 0;
    if (DrvRd(c, p, RPT_F_VP_PATH_MODE) == mode) return;
    const uint8_t (*rows)[3] = in->index == 0 ? (mode ? kTiming2k2In0Mode1 : kTiming2k2In0Mode0)
                                              : (mode ? kTiming2k2In1Mode1 : kTiming2k2In1Mode0);
    // The rows are written between setting and clearing this field, so an early return must not be
    // added inside the bracket.
    DrvWr(c, p, RPT_F_VP_PATH_WRITE, 1);
    for (int i = 0; rows[i][0] != 0xFF; ++i) DrvWrByte(DrvPortWord(p, rows[i][0]), rows[i][1], rows[i][2]);
    DrvWr(c, p, RPT_F_VP_PATH_WRITE, 0);
}

}  // namespace

// Copies the timing measured at the HDMI input directly upstream into the target registers of the
// face's processor, field by field, and writes a target only when its content differs. The set-ups
// call it when the processor gets no usable timing from a VIC.
AvRet DrvVideoProcCopyTiming(const RPT_CHIP_S& c, AvPort* p) {
    int k = ActiveProc(c, p);
    // A face that is not set up (-1) falls back to processor 0.
    uint8_t down = kProcs[k == 1 ? 1 : 0].u8TimingDown;
    AvPort* up = p->vUpstream;
    // Without an HDMI input that has a core there is nothing to measure; the targets keep their
    // values and the call still succeeds.
    if (up == nullptr || up->type != DEVICE_PORT_TYPE_HDMI_IN || up->core[0] == 0xFF) return AvOk;
    // Each measurement into its processor register: the vertical total and
    // the vertical measures are halved (the last one rounded up first).
    struct Pair {
        RPT_FIELD_E enSrc, enTarget;
        // Rounding comes before halving, so an odd 45 becomes 46 and then 23, where halving alone
        // would give 22.
        bool bHalve, bRoundUp;
    };
    // Source and target are paired by row, so the order of the rows is free. The vertical active
    // size is the one vertical value copied unhalved.
    static constexpr Pair kPairs[] = {
        {RPT_F_VP_IN_H_ACTIVE, RPT_F_VP_T_H_ACTIVE, false, false},
        {RPT_F_VP_IN_H_TOTAL, RPT_F_VP_T_H_TOTAL, false, false},
        {RPT_F_VP_IN_H_EXTRA, RPT_F_VP_T_H_EXTRA, false, false},
        {RPT_F_VP_IN_H_MEASURE_A, RPT_F_VP_T_H_MEASURE_A, false, false},
        {RPT_F_VP_IN_H_MEASURE_B, RPT_F_VP_T_H_MEASURE_B, false, false},
        {RPT_F_VP_IN_V_TOTAL, RPT_F_VP_T_V_TOTAL, true, false},
        {RPT_F_VP_IN_V_ACTIVE, RPT_F_VP_T_V_ACTIVE, false, false},
        {RPT_F_VP_IN_V_EXTRA, RPT_F_VP_T_V_EXTRA, true, false},
        {RPT_F_VP_IN_V_MEASURE_A, RPT_F_VP_T_V_MEASURE_A, true, false},
        {RPT_F_VP_IN_V_MEASURE_B, RPT_F_VP_T_V_MEASURE_B, true, true},
    };
    // Both words are worked out once from the first field of each set, so a new row must use
    // fields that lie on the same pages as these two.
    uint32_t src = DrvFieldWord(c, up, RPT_F_VP_IN_H_ACTIVE), dst = DrvFieldWord(c, p, RPT_F_VP_T_H_ACTIVE);
    for (const Pair& k : kPairs) {
        const RPT_FIELD_S& from = RptField(k.enSrc);
        const RPT_FIELD_S& to = RptField(k.enTarget);
        uint32_t v = 0;
        // A value spans two registers: the masked one holds the high bits and the next one the low
        // eight.
        AvRegReadMultiField(src, from.u8Reg, from.u8Mask, 0xFF, 0, 1, 2, &v);
        if (k.bRoundUp) v += v & 1;
        if (k.bHalve) v /= 2;
        uint32_t cur = 0;
        uint8_t target = static_cast<uint8_t>(to.u8Reg - down);
        AvRegReadMultiField(dst, target, to.u8Mask, 0xFF, 0, 1, 2, &cur);
        // The comparison covers only the bits the target can hold. With a mask of 0x1F that is
        // 0x1FFF; without it, a value with higher bits would differ on every pass and be written
        // again each time.
        uint32_t bits = static_cast<uint32_t>(to.u8Mask) << 8 | 0xFF;
        if (cur != (v & bits)) AvRegWriteMultiField(dst, target, to.u8Mask, 0xFF, 0, 1, 2, v);
    }
    return AvOk;
}

// Chooses the output state from the type and state of the audio source, lets mute and settling
// override it, then writes the output select on a change. Only a PCM result goes on to the channel
// count and the sample-rate flag, which belong to the input feeding this port.
AvRet DrvAudioOutSetup(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    if (a == nullptr) return AvOk;
    AvPort* up = p->aUpstream;
    uint8_t en = RPT_AUDIO_OUT_OFF;
    if (up != nullptr && up->type == DEVICE_PORT_TYPE_HDMI_OUT) {
        en = RPT_AUDIO_OUT_OTHER;
    } else if (up != nullptr && up->type == DEVICE_PORT_TYPE_HDMI_IN && up->content.rx != nullptr &&
               up->content.audio != nullptr) {
        // An input without TMDS lock keeps the output off.
        if (up->content.rx->TmdsLocked)
            en = up->content.audio->AudioCodingType < 2 ? RPT_AUDIO_OUT_PCM : RPT_AUDIO_OUT_OTHER;
    } else if (up != nullptr && up->type == DEVICE_PORT_TYPE_AUDIO && c.bTwoAudioOutputs) {
        en = RPT_AUDIO_OUT_PCM;
    }
    // Mute and settling come after the source has been judged, so they win over any result above.
    if (a->AudioBlkMute == 1) en = RPT_AUDIO_OUT_OFF;
    // On chips that settle, the first 30 calls force the output off and count up; the 31st is the
    // first that can turn it on. Nothing here resets the count.
    if (c.bAudioSettle && a->AudioCount < 30) {
        ++a->AudioCount;
        en = RPT_AUDIO_OUT_OFF;
    }
    // Port 8 has an output select, and port 9 has one on chips with two audio outputs. RPT_F_COUNT
    // stands for a port without a select.
    RPT_FIELD_E out = p->index == 8 ? RPT_F_ROUTE_AUD8_OUT
                      : (p->index == 9 && c.bTwoAudioOutputs) ? RPT_F_ROUTE_AUD9_OUT : RPT_F_COUNT;
    if (out == RPT_F_COUNT) {
        if (en != RPT_AUDIO_OUT_PCM) return AvOk;
    } else {
        uint8_t cur = DrvRd(c, p, out);
        if (cur != en) {
            DrvWr(c, p, out, en);
            if (en != RPT_AUDIO_OUT_PCM) return AvOk;
            // The channel count is sent only on the pass that switches the output to PCM; a later
            // change of the count alone is not written here.
            if (a->ChannelCount != 0 && c.bAudioChannelCount && up != nullptr && up->type == DEVICE_PORT_TYPE_HDMI_IN) {
                uint32_t vid = DrvFieldWord(c, up, RPT_F_ROUTE_IN_CHANNELS);
                // The set flag goes in before the count itself.
                DrvWrField(vid, RPT_F_ROUTE_IN_CHANNELS_SET, 1);
                DrvWrField(vid, RPT_F_ROUTE_IN_CHANNELS, a->ChannelCount);
            }
        } else if (en != RPT_AUDIO_OUT_PCM) {
            return AvOk;
        }
    }
    // Reached for PCM only, also when the select was already right, so a new sample rate is
    // followed without switching the output. Codes up to 8 give 1, from 9 on 0.
    if (up != nullptr && up->content.audio != nullptr &&
        (up->type == DEVICE_PORT_TYPE_HDMI_IN || up->type == DEVICE_PORT_TYPE_RX_NO_PLUG)) {
        uint8_t rate = up->content.audio->SampleRateCode <= 8 ? 1 : 0;
        DrvWrOnChange(c, up, RPT_F_ROUTE_IN_AUDIO_RATE, rate);
    }
    return AvOk;
}

// Sets up the face's processor as a scaler: enable, VIC, direct path and timing copy, then mode
// and 4:2:0 bits. It is meant to be called repeatedly, since it compares with the registers and
// the kept timing before most writes.
AvRet DrvVideoScalerSetup(const RPT_CHIP_S& c, AvPort* p) {
    AvScalerContent* sc = p->content.scaler;
    if (sc == nullptr || p->device == nullptr) return AvOk;
    int k = ActiveProc(c, p);
    const Proc& x = kProcs[k == 1 ? 1 : 0];
    if (k < 0 || p->vDownstream == nullptr) {
        uint8_t m = ProcMode(c, p, x);
        // Modes from 2 up to the bypass mode are taken as left by the scaler. Modes 0 and 1 belong
        // to the colour converter and are parked by DrvVideoColorSetup, so neither function stops
        // the other's work on a shared processor.
        if (c.bParkIdleProc && m >= 2 && m < c.u8ProcBypassMode) SetProcMode(c, p, x, c.u8ProcBypassMode);
        return AvOk;
    }
    if (c.enKind == RPT_KIND_2K2) Rpt2k2TimingSetup(c, p);
    SetProcEnable(c, p, x, 1);
    uint8_t pv, ov;
    bool known = ScalerLookup(c, sc->Vic, &pv, &ov);
    if (!known) {
        // Only rpt2k2 gets here. Both VICs are cleared so that no earlier format stays in force,
        // and the next accepted VIC is seen as a change.
        DrvWr(c, p, x.enVic, 0);
        sc->au8Drv[kScalerOutVic] = 0;
        return AvError;
    }
    if (DrvRd(c, p, x.enVic) != pv) {
        sc->au8Drv[kScalerOutVic] = ov;
        DrvWr(c, p, x.enVic, pv);
        if (c.enKind == RPT_KIND_2K2) DrvWr(c, p, RPT_F_VP_P0_TIMING_CTL, 0);
    }
    AvPort* up = p->vUpstream;
    if (c.enKind != RPT_KIND_2K2) {
        // Direct is for input without a processor VIC, and only while the plug is stable.
        uint8_t direct = (pv == 0 && StableHdmiInput(up, false) != nullptr) ? 1 : 0;
        if (DrvRd(c, p, x.enDirect) != direct) {
            DrvWr(c, p, x.enDirect, direct);
            DrvWr(c, p, x.enDirectPath, direct ? 3 : 0);
        }
        AvPort* in = StableHdmiInput(up, true);
        // TimingChanged must stay last in this condition: it overwrites the kept copy, and running
        // it when no copy to the processor follows would hide the change from the next pass.
        if (in != nullptr && ov == 0 && in->content.video != nullptr &&
            TimingChanged(&sc->au8Drv[1], in->content.video->timing))
            DrvVideoProcCopyTiming(c, p);
    }
    uint8_t mode = sc->ColorSpace == AV_COLOR_YCBCR_420 ? 2 : 3;
    // On these chips a stable input overrides the choice by colour space: interlaced gives 4,
    // otherwise a TMDS clock under 150 gives 5.
    if (c.bScalerModeByInput && up != nullptr && up->type == DEVICE_PORT_TYPE_HDMI_IN && up->content.rx != nullptr &&
        up->content.rx->VideoStable && up->content.video != nullptr) {
        if (up->content.video->timing.Interlaced) mode = 4;
        else if (up->content.video->TmdsClock < 150) mode = 5;
    }
    // Tested last, so a format without an output VIC gets mode 4 whatever was chosen above.
    if (c.bScalerPassMode && ov == 0) mode = 4;
    SetProcMode(c, p, x, mode);
    DrvWrOnChange(c, p, x.en420In, sc->ColorSpace == AV_COLOR_YCBCR_420 ? RPT_VP_420_TAKEN_IN : 0);
    DrvWrOnChange(c, p, x.en420Out, 0);
    // A 4:2:0 input is taken up to 4:4:4 before scaling; the output's AVI
    // InfoFrame says so.
    sc->OutFormat = sc->ColorSpace == AV_COLOR_YCBCR_420 ? 3 : 0;
    return AvOk;
}

// Sets up the face's processor as a colour converter: VIC, matrix coefficients for RGB to YCbCr,
// the mode for converting to or from 4:2:0, and manual timing where the VIC is not in the known
// list.
AvRet DrvVideoColorSetup(const RPT_CHIP_S& c, AvPort* p) {
    AvColorContent* cc = p->content.color;
    if (cc == nullptr || p->device == nullptr) return AvOk;
    uint8_t bypassMode = c.u8ProcBypassMode;
    int k = ActiveProc(c, p);
    const Proc& x = kProcs[k == 1 ? 1 : 0];
    if (k < 0 || p->vDownstream == nullptr) {
        // Only modes 0 and 1 are parked, the two conversion modes this function writes itself.
        if (c.bParkIdleProc && ProcMode(c, p, x) < 2) SetProcMode(c, p, x, bypassMode);
        return AvOk;
    }
    if (c.enKind == RPT_KIND_2K2) Rpt2k2TimingSetup(c, p);
    DrvWrOnChange(c, p, x.enVic, cc->Vic);
    // The matrix is used only for RGB in and something other than RGB out; every other pair
    // bypasses it. The enable field is 1 for bypass and 0 for the matrix.
    bool bypass = cc->InputColorSpace != AV_COLOR_RGB || cc->OutputColorSpace == AV_COLOR_RGB;
    SetProcEnable(c, p, x, bypass ? 1 : 0);
    if (!bypass) {
        uint8_t b[24];
        if (!DrvCscFind(c, DrvNormalizeColorCode(c, cc->InputColorimetry), DrvNormalizeColorCode(c, cc->OutputColorimetry), b)) {
            // With no coefficients for this pair of colorimetries the matrix is bypassed again.
            SetProcEnable(c, p, x, 1);
        } else {
            uint32_t proc = DrvFieldWord(c, p, x.enCoef);
            uint8_t coef = RptField(x.enCoef).u8Reg;
            uint8_t now[24] = {0};
            AvRegReadBlock(proc, coef, 24, now);
            bool differ = false;
            // Bytes before u8CoefCompareFrom are left out of the comparison but still written when
            // a later byte differs.
            for (int i = c.u8CoefCompareFrom; i < 24; ++i) differ = differ || now[i] != b[i];
            if (differ) {
                AvRegWriteBlock(proc, coef, 24, b);
                // Bits 5 and 6 of the first coefficient byte are repeated in the control field:
                // 0x48 gives 2.
                DrvWr(c, p, x.enCoefCtl, static_cast<uint8_t>((b[0] >> 5) & 3));
            }
        }
    }
    bool in420 = cc->InputColorSpace == AV_COLOR_YCBCR_420, out420 = cc->OutputColorSpace == AV_COLOR_YCBCR_420;
    // 4:2:0 on the output side only gives mode 1, on the input side only mode 0, and on both or
    // neither the bypass mode.
    SetProcMode(c, p, x, out420 ? (in420 ? bypassMode : 1) : (in420 ? 0 : bypassMode));
    DrvWrOnChange(c, p, x.en420In, !out420 && in420 ? RPT_VP_420_TAKEN_IN : 0);
    DrvWrOnChange(c, p, x.en420Out, out420 && !in420 ? RPT_VP_420_MADE : 0);
    // Manual timing needs both an unlisted VIC and 4:2:0 on exactly one side; VIC 0 with 4:2:0 in
    // and RGB out gives 1.
    uint8_t manual = KnownVic(cc->Vic) ? 0 : (in420 != out420 ? 1 : 0);
    DrvWrOnChange(c, p, x.enManual, manual);
    AvPort* in = StableHdmiInput(p->vUpstream, true);
    // rpt2k2 copies on every pass with manual timing; the other chips copy only when the
    // measurements differ from those kept in the colour content.
    if (manual && c.enKind == RPT_KIND_2K2) DrvVideoProcCopyTiming(c, p);
    else if (manual && in != nullptr && in->content.video != nullptr && TimingChanged(cc->au8Drv, in->content.video->timing))
        DrvVideoProcCopyTiming(c, p);
    return AvOk;
}

// Does nothing on chips without adaptive pairing, and tests that before it touches the device.
AvRet DrvSetAdaptiveBind(const RPT_CHIP_S& c, AvPort* p, uint8_t value) {
    if (!c.bAdaptiveBind) return AvOk;
    RPT_CHIP_PRIVATE_S* priv = static_cast<RPT_CHIP_PRIVATE_S*>(p->device->extension);
    if (priv != nullptr) priv->u8AdaptiveBind = value;
    // Each entry sets two of four bits, and the six entries are all the ways to do so: value 2
    // gives 6, binary 0110.
    static constexpr uint8_t kCore1Outputs[6] = {12, 10, 6, 9, 5, 3};
    // The bound keeps the index inside the table. A larger value is still stored in the private
    // data but leaves the routing register alone.
    if (value <= 5) DrvWr(c, p, RPT_F_ROUTE_CORE1_OUTPUTS, kCore1Outputs[value]);
    AvDebugPrint("RPT2K6 Change Port Val=%d", value);
    return AvOk;
}
