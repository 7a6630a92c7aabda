// Input packets and interrupts of the repeater drivers: reading an input's
// InfoFrame and packet registers, the video and audio interrupt records
// with their acknowledges, the audio interrupt handling, the input audio
// type and N value, the receiving hook and the Tx audio FIFO recovery.
#include <cstddef>

#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageInt = 0x03;

// Packet sizes and the InfoFrame page registers by packet type (0xFF none).
constexpr uint8_t kSize[20] = {31, 14, 31, 31, 31, 31, 31, 32, 17, 10, 5, 32, 32, 32, 31, 32, 32, 32, 32, 32};
constexpr uint8_t kHeader[15] = {0xE0, 0xE3, 0xEF, 0xE6, 0xF2, 0xF5, 0xF8, 0xFF, 0xE9, 0xEC, 0x36, 0xFF, 0xFF, 0xFF, 0x3C};
constexpr uint8_t kBody[15] = {0x00, 0x1C, 0x70, 0x2A, 0x8C, 0xA8, 0xC4, 0xFF, 0x46, 0x54, 0x36, 0xFF, 0xFF, 0xFF, 0x20};

// One acknowledge write: page 0x03 register and bit.
struct Ack {
    uint8_t u8Reg, u8Bit;
};
struct FlagAcks {
    size_t u32Offset;  // flag byte in its record
    const char* pszName;
    Ack a, b;          // second write with register 0 for none
};

#define RX_VFLAG(f) offsetof(AvVideoIntpt, f), #f
#define RX_AFLAG(f) offsetof(AvAudioIntpt, f), #f
constexpr FlagAcks kVideoAcks[] = {
    {RX_VFLAG(AvMute), {0x36, 6}, {0, 0}},       {RX_VFLAG(HdmiModeChg), {0x35, 6}, {0, 0}},
    {RX_VFLAG(DeRegenLck), {0, 0}, {0, 0}},      {RX_VFLAG(Vid3dDet), {0x39, 2}, {0, 0}},
    {RX_VFLAG(NewTmds), {0x58, 6}, {0, 0}},      {RX_VFLAG(BadTmdsClk), {0x5B, 2}, {0, 0}},
    {RX_VFLAG(DeepClrChg), {0x5B, 6}, {0, 0}},   {RX_VFLAG(PktErr), {0x55, 2}, {0, 0}},
    {RX_VFLAG(AvIfValid), {0x30, 2}, {0x50, 2}}, {RX_VFLAG(SpdValid), {0x31, 2}, {0x51, 2}},
    {RX_VFLAG(HdrValid), {0x3D, 6}, {0x6A, 6}},  {RX_VFLAG(MsValid), {0x31, 6}, {0x51, 6}},
    {RX_VFLAG(VsValid), {0x32, 2}, {0x52, 2}},   {RX_VFLAG(Isrc1Valid), {0x33, 2}, {0x53, 2}},
    {RX_VFLAG(Isrc2Valid), {0x33, 6}, {0x53, 6}}, {RX_VFLAG(GamutValid), {0x34, 2}, {0x54, 2}},
    {RX_VFLAG(GcValid), {0x35, 2}, {0, 0}},
};
constexpr FlagAcks kAudioAcks[] = {
    {RX_AFLAG(AudChanMode), {0x36, 2}, {0, 0}},  {RX_AFLAG(InternMute), {0x37, 2}, {0, 0}},
    {RX_AFLAG(CsDataValid), {0x37, 6}, {0x59, 6}}, {RX_AFLAG(NChange), {0x55, 6}, {0, 0}},
    {RX_AFLAG(CtsThresh), {0x34, 6}, {0x56, 2}}, {RX_AFLAG(AudFifoOv), {0x56, 6}, {0, 0}},
    {RX_AFLAG(AudFifoUn), {0x57, 2}, {0, 0}},    {RX_AFLAG(u8Spare7), {0x57, 6}, {0, 0}},
    {RX_AFLAG(AudioPktErr), {0x54, 6}, {0, 0}},  {RX_AFLAG(AudModeChg), {0x5A, 6}, {0, 0}},
    {RX_AFLAG(u8Spare10), {0x58, 2}, {0, 0}},    {RX_AFLAG(u8Spare11), {0x59, 2}, {0, 0}},
    {RX_AFLAG(AudSampChg), {0x58, 6}, {0, 0}},   {RX_AFLAG(AudPrtyErr), {0x5A, 2}, {0, 0}},
    {RX_AFLAG(AudIfValid), {0x30, 6}, {0x50, 6}}, {RX_AFLAG(AcpValid), {0x32, 6}, {0x52, 6}},
};
#undef RX_VFLAG
#undef RX_AFLAG

// The page 0x03 interrupt register of the input's core: core 1 of the
// two-core chips moves 0x30-0x3D up by 0x10 and 0x50-0x6A (and 0x5F) by 0x20.
uint8_t IntReg(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Reg) {
    if (c.u8RxStatusCores < 2 || p->core[0] != 1) return u8Reg;
    if (u8Reg >= 0x30 && u8Reg <= 0x3D) return static_cast<uint8_t>(u8Reg + 0x10);
    if (u8Reg >= 0x50 && u8Reg <= 0x6A) return static_cast<uint8_t>(u8Reg + 0x20);
    return u8Reg;
}

uint8_t Bit(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Reg, uint8_t u8Bit) {
    return DrvRdBits(DrvPortWord(p, kPageInt), IntReg(c, p, u8Reg), static_cast<uint8_t>(1u << u8Bit), u8Bit);
}

void AckBit(const RPT_CHIP_S& c, const AvPort* p, const Ack& a) {
    if (a.u8Reg == 0) return;
    DrvWrBits(DrvPortWord(p, kPageInt), IntReg(c, p, a.u8Reg), static_cast<uint8_t>(1u << a.u8Bit), a.u8Bit, 1);
}

template <size_t N>
void LogFlags(const AvPort* p, const uint8_t* rec, const FlagAcks (&acks)[N]) {
    for (const FlagAcks& f : acks)
        if (rec[f.u32Offset] && f.pszName[0] != 'u') AvDebugPrint("Port%d: Intpt->%s", p->index, f.pszName);
}

template <size_t N>
void AckFlags(const RPT_CHIP_S& c, const AvPort* p, const uint8_t* rec, const FlagAcks (&acks)[N]) {
    for (const FlagAcks& f : acks)
        if (rec[f.u32Offset]) {
            AckBit(c, p, f.a);
            AckBit(c, p, f.b);
        }
}

// rpt2k6: a new TMDS clock, HDMI mode or channel status refreshes the audio outputs.
void RefreshAudioOutputs(AvPort* p) {
    int n = 0;
    for (AvPort* q = p->aDownstream; q != nullptr && n < 25; q = q->aNext, ++n) {
        if (q->content.audio != nullptr) q->content.audio->AudioCount = 0;
        AvUapiAudioOutSetup(q);
    }
}

}  // namespace

AvRet DrvRxReadPacket(const RPT_CHIP_S& c, AvPort* p, uint32_t type, uint8_t* buf) {
    if (buf == nullptr || type > 14 || kHeader[type] == 0xFF) return AvNotSupported;
    uint32_t inf = DrvRxCorePageAt(c, p, 4);
    if (inf == 0) return AvNotSupported;
    if (type == 10) {
        AvRegReadBlock(DrvRxCorePageAt(c, p, 2), 0x36, 5, buf);
        buf[5] = DrvRdBits(DrvRxCorePageAt(c, p, 0), 0x00, 0x02, 1);
        if (Bit(c, p, 0x37, 4)) AckBit(c, p, Ack{0x37, 6});
        return AvOk;
    }
    if (type == 14) {
        uint32_t w = DrvRxCorePageAt(c, p, 5);
        buf[0] = 0x87;
        AvRegReadBlock(w, 0x3C, 2, buf + 1);
        AvRegReadBlock(w, 0x20, static_cast<uint32_t>(kSize[type] - 3), buf + 3);
        return AvOk;
    }
    AvRegReadBlock(inf, kHeader[type], 3, buf);
    AvRegReadBlock(inf, kBody[type], static_cast<uint32_t>(kSize[type] - 3), buf + 3);
    if (type == 0) {
        if (p->content.rx != nullptr) p->content.rx->AviCheck = buf[3];
        if (c.enKind != RPT_KIND_2K6 && c.enKind != RPT_KIND_2K2)
            AvDebugPrint("Port %d: Av Info [4] = %x, [7] = %x", p->index, buf[4], buf[7]);
    }
    return AvOk;
}

AvRet DrvRxGetVideoIntpt(const RPT_CHIP_S& c, AvPort* p, AvVideoIntpt* r) {
    AvRxContent* rx = p->content.rx;
    AvVideoContent* v = p->content.video;
    if (r == nullptr || rx == nullptr || v == nullptr) return AvInvalidParameter;
    *r = AvVideoIntpt{};
    r->HdmiModeChg = Bit(c, p, 0x35, 5) != rx->HdmiMode ? 1 : 0;
    r->AvIfValid = Bit(c, p, 0x50, 0);
    r->NewTmds = Bit(c, p, 0x58, 5);
    bool k1 = c.enKind == RPT_KIND_2K1;
    if (k1) r->AvMute = Bit(c, p, 0x36, 5) != v->Mute.AvMute ? 1 : 0;
    if (!(r->HdmiModeChg || r->AvIfValid || (k1 && r->NewTmds))) {
        // A new TMDS clock does not open the other chips' gate, but it stays
        // in the record: the caller skips the pass on it and acknowledges it.
        if (c.enKind == RPT_KIND_2K6 && r->NewTmds) RefreshAudioOutputs(p);
        return AvOk;
    }
    if (!k1) r->AvMute = Bit(c, p, 0x36, 5) != v->Mute.AvMute ? 1 : 0;
    AvDebugPrint("Video Packet Intpt--->");
    r->DeepClrChg = Bit(c, p, 0x5B, 5);
    r->SpdValid = Bit(c, p, 0x51, 0);
    r->HdrValid = Bit(c, p, 0x6A, 4);
    r->MsValid = Bit(c, p, 0x51, 4);
    r->VsValid = Bit(c, p, 0x52, 0);
    r->Isrc1Valid = Bit(c, p, 0x53, 0);
    r->Isrc2Valid = Bit(c, p, 0x53, 4);
    r->GamutValid = Bit(c, p, 0x54, 0);
    r->GcValid = Bit(c, p, 0x35, 1) != ((v->PacketFlags & 0x80) ? 1 : 0) ? 1 : 0;
    if ((v->PacketFlags & 0x0001) && DrvRdByte(DrvRxCorePageAt(c, p, 4), 0x00) != rx->AviCheck) r->AvIfValid = 1;
    LogFlags(p, reinterpret_cast<const uint8_t*>(r), kVideoAcks);
    if (c.enKind == RPT_KIND_2K6 && (r->NewTmds || r->HdmiModeChg)) RefreshAudioOutputs(p);
    return AvOk;
}

AvRet DrvRxGetAudioIntpt(const RPT_CHIP_S& c, AvPort* p, AvAudioIntpt* r) {
    AvRxContent* rx = p->content.rx;
    AvAudioContent* a = p->content.audio;
    if (r == nullptr || rx == nullptr || a == nullptr) return AvInvalidParameter;
    *r = AvAudioIntpt{};
    if (!rx->AudioValid) return (c.enKind == RPT_KIND_2K6 || c.enKind == RPT_KIND_2K2) ? AvNotAvailable : AvOk;
    r->CtsThresh = Bit(c, p, 0x56, 0);
    r->CsDataValid = Bit(c, p, 0x59, 4);
    r->AudIfValid = Bit(c, p, 0x50, 4);
    if (!rx->VideoStable || a->AudioBlkMute == 1) r->CsDataValid = 0;
    if (!(r->CtsThresh || r->CsDataValid || r->AudIfValid)) return AvOk;
    AvDebugPrint("Audio Packet Intpt--->");
    r->AudChanMode = a->AudioBlkMute == 1 ? 0 : (Bit(c, p, 0x36, 1) != a->AudioLayout ? 1 : 0);
    r->NChange = Bit(c, p, 0x55, 5);
    r->AudSampChg = Bit(c, p, 0x58, 5);
    r->AudModeChg = Bit(c, p, 0x5A, 5);
    r->AcpValid = Bit(c, p, 0x52, 4);
    LogFlags(p, reinterpret_cast<const uint8_t*>(r), kAudioAcks);
    if (c.enKind == RPT_KIND_2K6 && r->CsDataValid) RefreshAudioOutputs(p);
    return AvOk;
}

AvRet DrvRxClearVideoIntpt(const RPT_CHIP_S& c, AvPort* p, AvVideoIntpt* r) {
    if (r != nullptr) AckFlags(c, p, reinterpret_cast<const uint8_t*>(r), kVideoAcks);
    return AvOk;
}

AvRet DrvRxClearAudioIntpt(const RPT_CHIP_S& c, AvPort* p, AvAudioIntpt* r) {
    if (r != nullptr) AckFlags(c, p, reinterpret_cast<const uint8_t*>(r), kAudioAcks);
    return AvOk;
}

AvRet DrvRxClearHdcpIntpt(const RPT_CHIP_S& c, AvPort* p, uint8_t* status) {
    if (status != nullptr && status[0]) AckBit(c, p, Ack{0x5F, 2});
    return AvOk;
}

AvRet DrvRxHandleAudioIntpt(const RPT_CHIP_S& c, AvPort* p, AvAudioIntpt* r) {
    AvAudioContent* a = p->content.audio;
    if (r == nullptr || a == nullptr) return AvOk;
    uint32_t vid = DrvRxCorePageAt(c, p, 2), core = DrvRxCorePageAt(c, p, 0);
    if (r->CsDataValid) {
        uint8_t x = 1, y = 0, z = 0;
        switch (a->AudioCoding) {
            case 1: DrvWrBits(vid, 0x03, 0x80, 7, 1); break;
            case 6: z = 1; break;
            case 7: y = 1; break;
            case 12: x = 0; break;
            default: break;
        }
        DrvWrBits(vid, 0x01, 0x08, 3, x);
        DrvWrBits(vid, 0x01, 0x10, 4, y);
        DrvWrBits(vid, 0x01, 0x04, 2, x);
        DrvWrBits(vid, 0x01, 0x02, 1, z);
    }
    if (r->AudModeChg) DrvPulse(vid, 0x3F, 5);
    bool reset = r->NChange || r->AudChanMode || r->AudFifoOv || r->AudFifoUn ||
                 (c.enKind != RPT_KIND_2K6 && r->CtsThresh);
    if (reset) {
        DrvWrBits(core, 0x7A, 0x02, 1, 1);
        DrvWrBits(core, 0x7A, 0x01, 0, 1);
    }
    return AvOk;
}

AvRet DrvRxGetAudioType(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    uint32_t vid = DrvRxCorePageAt(c, p, 2);
    if (a == nullptr || vid == 0) return AvOk;
    uint8_t r = DrvRdByte(vid, 0x19);
    if (r & 0x04) a->AudioCoding = 1, a->AudioType = 0;
    else if (r & 0x08) a->AudioCoding = 7, a->AudioType = 2;
    else if (r & 0x10) a->AudioCoding = 9, a->AudioType = 4;
    else if (r & 0x20) a->AudioCoding = 1, a->AudioType = 3;
    else a->AudioCoding = 12, a->AudioType = 255;
    DrvWrBitsOnChange(vid, 0x64, 0x40, 6, a->AudioType == 3 ? 0 : 1);
    return AvOk;
}

AvRet DrvRxGetAudioN(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    if (a == nullptr) return AvError;
    if (c.enKind != RPT_KIND_2K1 && (p->core[0] > 1 || (c.enKind == RPT_KIND_2K2 && p->core[0] != 0)))
        return AvNotAvailable;
    if (Bit(c, p, 0x34, 5) != 1) return AvError;
    uint8_t b[3] = {0, 0, 0};
    AvRegReadBlock(DrvRxCorePageAt(c, p, 0), 0x09, 3, b);
    a->AudioN = static_cast<uint32_t>(b[0] & 0x0F) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
    return a->AudioN == 0 ? AvError : AvOk;
}

AvRet DrvRxEnterReceiving(const RPT_CHIP_S& c, AvPort* p) {
    if (p->core[0] != 0xFF) DrvWrBits(DrvRxCorePageAt(c, p, 2), 0x5A, 0x02, 1, 1);
    return AvOk;
}

AvRet DrvTxAudioRecover(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    AvTxContent* tx = p->content.tx;
    uint32_t core = DrvTxCorePage(c, p);
    if (a == nullptr || tx == nullptr || core == 0) return AvOk;
    if (c.enKind == RPT_KIND_2K1 && p->core[0] != 0) return AvOk;
    AvPort* up = p->aUpstream;
    if (up != nullptr && up->type == 0 && up->content.rx != nullptr && up->content.rx->PlugStable == 1 &&
        up->content.audio != nullptr && up->content.audio->AudioType != a->AudioType) {
        a->AudioType = up->content.audio->AudioType;
        a->SampleRateCode = up->content.audio->SampleRateCode;
        a->AudioN = up->content.audio->AudioN;
        AvUapiTxSetAudio(p);
    }
    if (a->AudioCodingType != 1 && !(tx->SinkCaps & (1u << 28))) {
        if (DrvRdBits(core, 0x51, 0x02, 1) == 1) DrvWrBits(core, 0x51, 0x02, 1, 0);
        return AvOk;
    }
    if (p->type != 5) return AvOk;
    uint8_t fifo = 0xE0;
    if (c.enKind == RPT_KIND_2K2) fifo = p->index == 5 ? 0xF0 : 0xE0;
    else if (c.enKind != RPT_KIND_2K1) fifo = p->core[0] == 1 ? 0xF0 : 0xE0;
    uint32_t st = DrvPortWord(p, kPageInt);
    if (DrvRdBits(st, fifo, 0x02, 1) == 1) {
        uint32_t pk = DrvTxPacketPage(c, p);
        uint8_t x = DrvRdByte(pk, 0x64);
        DrvWrByte(pk, 0x64, static_cast<uint8_t>(x + 1));
        DrvWrByte(pk, 0x64, x);
        AvDebugPrint("Port%d: Audio Recover From Fifo Full", p->index);
        DrvWrBits(st, fifo, 0x04, 2, 1);
    }
    return AvOk;
}
