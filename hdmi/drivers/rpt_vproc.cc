// Video-processing hooks of the repeater drivers: the audio output set-up,
// the scaler and colour-converter set-ups of the video processors, the timing copy into the processor (and rpt2k2's input-path
// lists), and the rpt2k6 adaptive output pairing.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageProc = 0x12, kPageRoute = 0x01;

// Known-timing VICs: the colour converter needs no manual timing for them.
constexpr uint8_t kKnownVics[] = {31, 75, 33, 73, 64, 77, 16, 76, 34, 74, 63, 78, 96, 106, 94, 104, 97,
                                  107, 95, 105, 101, 99, 102, 100, 1, 2, 3, 48, 49, 56, 57, 4, 69, 47,
                                  71, 19, 68, 41, 70, 17, 18, 42, 43, 52, 53, 32, 72, 93, 103, 98};

bool KnownVic(uint8_t v) {
    for (uint8_t k : kKnownVics)
        if (k == v) return true;
    return false;
}

// Scaler VIC table: processor VIC and output VIC for an input VIC.
struct ScalerVic {
    uint8_t u8Vic, u8Proc, u8Out;
};
constexpr ScalerVic kScalerVics[] = {
    {5, 16, 16},   {6, 2, 2},     {7, 2, 2},     {20, 31, 31},  {21, 17, 17},  {22, 17, 17},  {93, 93, 32},
    {94, 94, 33},  {95, 95, 34},  {96, 96, 31},  {97, 97, 16},  {98, 98, 32},  {99, 99, 33},  {100, 100, 34},
    {101, 101, 31}, {102, 102, 16}, {103, 93, 32}, {104, 94, 33}, {105, 95, 34}, {106, 96, 31}, {107, 97, 16},
};

// The rows a chip knows; false for a VIC outside its table.
bool ScalerLookup(const RPT_CHIP_S& c, uint8_t vic, uint8_t* proc, uint8_t* out) {
    *proc = *out = 0;
    bool inRange = c.enKind == RPT_KIND_2K1 ? (vic >= 5 && vic <= 107) : (vic >= 93 && vic <= 107);
    if (c.enKind == RPT_KIND_2K2) inRange = (vic >= 93 && vic <= 102) || vic == 106 || vic == 107;
    if (!inRange) return c.enKind != RPT_KIND_2K2;
    for (const ScalerVic& r : kScalerVics)
        if (r.u8Vic == vic) {
            *proc = r.u8Proc;
            *out = r.u8Out;
        }
    return true;
}

// Registers of video processor 0 / 1: mode field and enable bit of page
// 0x01 register 0x01, and on page 0x12 the VIC, direct flag, 4:2:0 bits,
// manual-timing flag, coefficients, their control bits and the timing
// targets (processor 1's timing registers sit 0x4F below processor 0's).
struct Proc {
    uint8_t u8ModeMask, u8ModeShift, u8EnableBit;
    uint8_t u8Vic, u8Direct, u8Fmt, u8Manual, u8Coef, u8CoefCtl, u8TimingDown;
};
constexpr Proc kProcs[2] = {
    {0x07, 0, 3, 0x66, 0x82, 0x78, 0x68, 0x20, 0x38, 0x00},
    {0x70, 4, 7, 0xA1, 0x92, 0xB3, 0xA3, 0x39, 0x51, 0x4F},
};

uint8_t ProcMode(const AvPort* p, const Proc& x) {
    return DrvRdBits(DrvPortWord(p, kPageRoute), 0x01, x.u8ModeMask, x.u8ModeShift);
}
void SetProcMode(const AvPort* p, const Proc& x, uint8_t m) {
    DrvWrBitsOnChange(DrvPortWord(p, kPageRoute), 0x01, x.u8ModeMask, x.u8ModeShift, m);
}
void SetProcEnable(const AvPort* p, const Proc& x, uint8_t on) {
    DrvWrBitsOnChange(DrvPortWord(p, kPageRoute), 0x01, static_cast<uint8_t>(1u << x.u8EnableBit), x.u8EnableBit, on);
}

// The processor a face is set up on, -1 when it is not set up: the face
// routed last on its processor; rpt2k8 by the Tx source select (2 / 3) of an
// output the face feeds.
int ActiveProc(const RPT_CHIP_S& c, const AvPort* p) {
    const RPT_CHIP_PRIVATE_S* priv = static_cast<const RPT_CHIP_PRIVATE_S*>(p->device->extension);
    if (c.enKind == RPT_KIND_2K8) {
        uint32_t route = DrvPortWord(p, kPageRoute);
        int n = 0;
        for (const AvPort* q = p->vDownstream; q != nullptr && n < 25; q = q->vNext, ++n) {
            uint8_t sel = q->index == 4 ? DrvRdBits(route, 0x05, 0x07, 0) : q->index == 5 ? DrvRdBits(route, 0x05, 0x38, 3) : 0;
            if (sel == 2) return 0;
            if (sel == 3) return 1;
        }
        return -1;
    }
    int k = (c.enKind == RPT_KIND_2K6) ? RptProcOfFace(p->index) : 0;
    return (priv != nullptr && priv->apstActiveFace[k] == p) ? k : -1;
}

AvPort* StableHdmiInput(AvPort* up, bool bNeedCore) {
    if (up == nullptr || up->type != 0 || up->content.rx == nullptr || up->content.rx->PlugStable != 1) return nullptr;
    if (bNeedCore && up->core[0] == 0xFF) return nullptr;
    return up;
}

// The processor's copy of the measurements it was set up with: active width,
// total width, the horizontal and the vertical measures (six 16-bit values).
bool TimingChanged(uint8_t* copy, const AvTiming& t) {
    const uint16_t now[6] = {t.HActive, t.HTotal, t.au16More[2], t.au16More[3], t.au16More[0], t.au16More[1]};
    bool changed = false;
    for (int i = 0; i < 6; ++i) {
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
constexpr uint8_t kTiming2k2In0Mode1[][3] = {{0x00, 0x01, 0x87}, {0x05, 0x60, 0x88}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x01}, {0x02, 0x23, 0x00}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00}, {0x05, 0x7C, 0x00}, {0x02, 0x17, 0x00}, {0x02, 0x18, 0x00}, {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00}, {0x02, 0xE0, 0x00}, {0x02, 0xEA, 0x00}, {0x02, 0xEC, 0x00}, {0x02, 0xE1, 0x00}, {0x02, 0xE5, 0x00}, {0x02, 0xE4, 0x00}, {0xFF, 0, 0}};
constexpr uint8_t kTiming2k2In1Mode0[][3] = {{0x00, 0x01, 0x98}, {0x05, 0x60, 0x89}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x00}, {0x02, 0x23, 0x03}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00}, {0x05, 0x7C, 0x50}, {0x02, 0x17, 0x80}, {0x02, 0x18, 0x20}, {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00}, {0x02, 0xE0, 0x81}, {0x02, 0xEA, 0x80}, {0xFF, 0, 0}};
constexpr uint8_t kTiming2k2In1Mode1[][3] = {{0x00, 0x01, 0x97}, {0x05, 0x60, 0x88}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x01}, {0x02, 0x23, 0x00}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00}, {0x05, 0x7C, 0x00}, {0x02, 0x17, 0x00}, {0x02, 0x18, 0x00}, {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00}, {0x02, 0xE0, 0x00}, {0x02, 0xEA, 0x00}, {0x02, 0xEC, 0x00}, {0x02, 0xE1, 0x00}, {0x02, 0xE5, 0x00}, {0x02, 0xE4, 0x00}, {0xFF, 0, 0}};

// rpt2k2: the processor's input path for the nearest stable HDMI input
// upstream, written only when the mode in 00:13 bit 0 changes.
void Rpt2k2TimingSetup(const RPT_CHIP_S&, AvPort* p) {
    AvPort* in = DrvFindUpstreamRx(p);
    if (in == nullptr || in->content.rx == nullptr || in->content.rx->PlugStable != 1 || in->index > 1) return;
    uint8_t mode = 1;
    if (in->content.video != nullptr && in->content.video->ColorSpace == 3)
        mode = DrvRdBits(DrvPortWord(p, kPageRoute), 0x01, 0x07, 0) != 0 ? 1 : 0;
    uint32_t ctl = DrvPortWord(p, 0x00);
    if (DrvRdBits(ctl, 0x13, 0x01, 0) == mode) return;
    const uint8_t (*rows)[3] = in->index == 0 ? (mode ? kTiming2k2In0Mode1 : kTiming2k2In0Mode0)
                                              : (mode ? kTiming2k2In1Mode1 : kTiming2k2In1Mode0);
    DrvWrBits(ctl, 0xFF, 0x01, 0, 1);
    for (int i = 0; rows[i][0] != 0xFF; ++i) DrvWrByte(DrvPortWord(p, rows[i][0]), rows[i][1], rows[i][2]);
    DrvWrBits(ctl, 0xFF, 0x01, 0, 0);
}

}  // namespace

AvRet DrvVideoProcCopyTiming(const RPT_CHIP_S& c, AvPort* p) {
    int k = ActiveProc(c, p);
    uint8_t down = kProcs[k == 1 ? 1 : 0].u8TimingDown;
    AvPort* up = p->vUpstream;
    if (up == nullptr || up->type != 0 || up->core[0] == 0xFF) return AvOk;
    struct Pair {
        uint8_t u8Src, u8TopMask, u8Target;
        bool bHalve, bRoundUp;
    };
    static constexpr Pair kPairs[] = {
        {0x0C, 0x1F, 0x54, false, false}, {0x26, 0x3F, 0x52, false, false}, {0x28, 0x1F, 0x56, false, false},
        {0x2A, 0x1F, 0x58, false, false}, {0x2C, 0x1F, 0x5A, false, false}, {0x2E, 0x3F, 0x5C, true, false},
        {0x0E, 0x1F, 0x5E, false, false}, {0x32, 0x3F, 0x60, true, false},  {0x36, 0x3F, 0x62, true, false},
        {0x3A, 0x3F, 0x64, true, true},
    };
    uint32_t src = DrvRxCorePageAt(c, up, 0), dst = DrvPortWord(p, kPageProc);
    for (const Pair& k : kPairs) {
        uint32_t v = 0;
        AvRegReadMultiField(src, k.u8Src, k.u8TopMask, 0xFF, 0, 1, 2, &v);
        if (k.bRoundUp) v += v & 1;
        if (k.bHalve) v /= 2;
        uint32_t cur = 0;
        uint8_t target = static_cast<uint8_t>(k.u8Target - down);
        AvRegReadMultiField(dst, target, 0x1F, 0xFF, 0, 1, 2, &cur);
        if (cur != (v & 0x1FFF)) AvRegWriteMultiField(dst, target, 0x1F, 0xFF, 0, 1, 2, v);
    }
    return AvOk;
}

AvRet DrvAudioOutSetup(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    if (a == nullptr) return AvOk;
    bool twoOutputs = c.enKind == RPT_KIND_2K6 || c.enKind == RPT_KIND_2K8;
    AvPort* up = p->aUpstream;
    uint8_t en = 0xFF;
    if (up != nullptr && up->type == 5) {
        en = 0xEF;
    } else if (up != nullptr && up->type == 0 && up->content.rx != nullptr && up->content.audio != nullptr) {
        if (up->content.rx->TmdsLocked) en = up->content.audio->AudioCodingType < 2 ? 0 : 0xEF;
    } else if (up != nullptr && up->type == 4 && twoOutputs) {
        en = 0;
    }
    if (a->AudioBlkMute == 1) en = 0xFF;
    if (c.enKind == RPT_KIND_2K6 && a->AudioCount < 30) {
        ++a->AudioCount;
        en = 0xFF;
    }
    uint8_t reg = p->index == 8 ? 0x9D : (p->index == 9 && twoOutputs) ? 0x9E : 0;
    uint32_t ctl = DrvPortWord(p, 0x00);
    if (reg == 0) {
        if (en != 0) return AvOk;
    } else {
        uint8_t cur = DrvRdByte(ctl, reg);
        if (cur != en) {
            DrvWrByte(ctl, reg, en);
            if (en != 0) return AvOk;
            if (a->ChannelCount != 0 && c.enKind != RPT_KIND_2K2 && up != nullptr && up->type == 0) {
                uint32_t vid = DrvRxCorePageAt(c, up, 2);
                DrvWrBits(vid, 0x8A, 0x40, 6, 1);
                DrvWrBits(vid, 0x8A, 0x3F, 0, a->ChannelCount);
            }
        } else if (en != 0) {
            return AvOk;
        }
    }
    if (up != nullptr && up->content.audio != nullptr && (up->type == 0 || up->type == 2)) {
        uint8_t rate = up->content.audio->SampleRateCode <= 8 ? 1 : 0;
        DrvWrBitsOnChange(DrvRxCorePageAt(c, up, 0), 0x14, 0x07, 0, rate);
    }
    return AvOk;
}

AvRet DrvVideoScalerSetup(const RPT_CHIP_S& c, AvPort* p) {
    AvScalerContent* sc = p->content.scaler;
    if (sc == nullptr || p->device == nullptr) return AvOk;
    int k = ActiveProc(c, p);
    const Proc& x = kProcs[k == 1 ? 1 : 0];
    if (k < 0 || p->vDownstream == nullptr) {
        uint8_t m = ProcMode(p, x);
        if (c.enKind == RPT_KIND_2K1 && m >= 2 && m <= 4) SetProcMode(p, x, 5);
        if (c.enKind == RPT_KIND_2K2 && (m == 2 || m == 3)) SetProcMode(p, x, 4);
        return AvOk;
    }
    uint32_t proc = DrvPortWord(p, kPageProc);
    if (c.enKind == RPT_KIND_2K2) Rpt2k2TimingSetup(c, p);
    SetProcEnable(p, x, 1);
    uint8_t pv, ov;
    bool known = ScalerLookup(c, sc->Vic, &pv, &ov);
    if (!known) {
        DrvWrByte(proc, x.u8Vic, 0);
        sc->au8Drv[kScalerOutVic] = 0;
        return AvError;
    }
    if (DrvRdByte(proc, x.u8Vic) != pv) {
        sc->au8Drv[kScalerOutVic] = ov;
        DrvWrByte(proc, x.u8Vic, pv);
        if (c.enKind == RPT_KIND_2K2) DrvWrBits(proc, 0x68, 0x03, 0, 0);
    }
    AvPort* up = p->vUpstream;
    if (c.enKind != RPT_KIND_2K2) {
        uint8_t direct = (pv == 0 && StableHdmiInput(up, false) != nullptr) ? 1 : 0;
        if (DrvRdBits(proc, x.u8Direct, 0x01, 0) != direct) {
            DrvWrBits(proc, x.u8Direct, 0x01, 0, direct);
            DrvWrBits(proc, x.u8Direct, 0x06, 1, direct ? 3 : 0);
        }
        AvPort* in = StableHdmiInput(up, true);
        if (in != nullptr && ov == 0 && in->content.video != nullptr &&
            TimingChanged(&sc->au8Drv[1], in->content.video->timing))
            DrvVideoProcCopyTiming(c, p);
    }
    uint8_t mode = sc->ColorSpace == 3 ? 2 : 3;
    if (c.enKind == RPT_KIND_2K1 && up != nullptr && up->type == 0 && up->content.rx != nullptr &&
        up->content.rx->VideoStable && up->content.video != nullptr) {
        if (up->content.video->timing.Interlaced) mode = 4;
        else if (up->content.video->TmdsClock < 150) mode = 5;
    }
    if (c.enKind == RPT_KIND_2K6 && ov == 0) mode = 4;
    SetProcMode(p, x, mode);
    DrvWrBitsOnChange(proc, x.u8Fmt, 0x70, 4, sc->ColorSpace == 3 ? 4 : 0);
    DrvWrBitsOnChange(proc, x.u8Fmt, 0x07, 0, 0);
    // A 4:2:0 input is taken up to 4:4:4 before scaling; the output's AVI
    // InfoFrame says so.
    sc->OutFormat = sc->ColorSpace == 3 ? 3 : 0;
    return AvOk;
}

AvRet DrvVideoColorSetup(const RPT_CHIP_S& c, AvPort* p) {
    AvColorContent* cc = p->content.color;
    if (cc == nullptr || p->device == nullptr) return AvOk;
    uint8_t bypassMode = c.enKind == RPT_KIND_2K1 ? 5 : 4;
    int k = ActiveProc(c, p);
    const Proc& x = kProcs[k == 1 ? 1 : 0];
    if (k < 0 || p->vDownstream == nullptr) {
        if ((c.enKind == RPT_KIND_2K1 || c.enKind == RPT_KIND_2K2) && ProcMode(p, x) < 2) SetProcMode(p, x, bypassMode);
        return AvOk;
    }
    uint32_t proc = DrvPortWord(p, kPageProc);
    if (c.enKind == RPT_KIND_2K2) Rpt2k2TimingSetup(c, p);
    DrvWrBitsOnChange(proc, x.u8Vic, 0xFF, 0, cc->Vic);
    bool bypass = cc->InputColorSpace != 0 || cc->OutputColorSpace == 0;
    SetProcEnable(p, x, bypass ? 1 : 0);
    if (!bypass) {
        uint8_t b[24];
        if (!DrvCscFind(c, DrvNormalizeColorCode(c, cc->InputColorimetry), DrvNormalizeColorCode(c, cc->OutputColorimetry), b)) {
            SetProcEnable(p, x, 1);
        } else {
            uint8_t now[24] = {0};
            AvRegReadBlock(proc, x.u8Coef, 24, now);
            int from = (c.enKind == RPT_KIND_2K6 || c.enKind == RPT_KIND_2K8) ? 1 : 0;
            bool differ = false;
            for (int i = from; i < 24; ++i) differ = differ || now[i] != b[i];
            if (differ) {
                AvRegWriteBlock(proc, x.u8Coef, 24, b);
                DrvWrBits(proc, x.u8CoefCtl, 0x03, 0, static_cast<uint8_t>((b[0] >> 5) & 3));
            }
        }
    }
    bool in420 = cc->InputColorSpace == 3, out420 = cc->OutputColorSpace == 3;
    SetProcMode(p, x, out420 ? (in420 ? bypassMode : 1) : (in420 ? 0 : bypassMode));
    DrvWrBitsOnChange(proc, x.u8Fmt, 0x70, 4, !out420 && in420 ? 4 : 0);
    DrvWrBitsOnChange(proc, x.u8Fmt, 0x07, 0, out420 && !in420 ? 3 : 0);
    uint8_t manual = KnownVic(cc->Vic) ? 0 : (in420 != out420 ? 1 : 0);
    DrvWrBitsOnChange(proc, x.u8Manual, 0x01, 0, manual);
    AvPort* in = StableHdmiInput(p->vUpstream, true);
    if (manual && c.enKind == RPT_KIND_2K2) DrvVideoProcCopyTiming(c, p);
    else if (manual && in != nullptr && in->content.video != nullptr && TimingChanged(cc->au8Drv, in->content.video->timing))
        DrvVideoProcCopyTiming(c, p);
    return AvOk;
}

AvRet DrvSetAdaptiveBind(const RPT_CHIP_S& c, AvPort* p, uint8_t value) {
    if (c.enKind != RPT_KIND_2K6) return AvOk;
    RPT_CHIP_PRIVATE_S* priv = static_cast<RPT_CHIP_PRIVATE_S*>(p->device->extension);
    if (priv != nullptr) priv->u8AdaptiveBind = value;
    static constexpr uint8_t kCore1Outputs[6] = {12, 10, 6, 9, 5, 3};
    if (value <= 5) DrvWrByte(DrvPortWord(p, 0x00), 0x02, kCore1Outputs[value]);
    AvDebugPrint("RPT2K6 Change Port Val=%d", value);
    return AvOk;
}
