// Input packets and interrupts of the repeater drivers: reading an input's
// InfoFrame and packet registers, the video and audio interrupt records
// with their acknowledges, the audio interrupt handling, the input audio
// type and N value, the receiving hook and the Tx audio FIFO recovery.
#include <cstddef>

#include "hdmi/av_packet.h"
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Reads input packets and carries interrupt state between the chip's latches and the port's
// content records. A Get function fills a record from latches and from comparisons with the cached
// content, and returns early when none of its gate flags is set. The matching Clear function later
// acknowledges exactly the flags set in the record it is given, using the tables below, so a latch
// left out of the record stays pending. DrvRxHandleAudioIntpt acts on the audio record by writing
// coding, mode and reset fields. The last function works on the output side: it copies audio
// settings from the upstream input and recovers a full FIFO.
constexpr RPT_FIELD_E kNone = RPT_F_COUNT;

// Packet sizes by packet type, and the input registers of the types an input
// has: 3 header bytes and the body after them (the channel status and the HDR
// InfoFrame are read their own way).
constexpr uint8_t kSize[20] = {31, 14, 31, 31, 31, 31, 31, 32, 17, 10, 5, 32, 32, 32, 31, 32, 32, 32, 32, 32};
// Names the first register of a packet's header block and of its body block. The channel status
// has no body, so its enBody is kNone and must not be read.
struct RxPacketRegs {
    uint32_t u32Type;
    RPT_FIELD_E enHeader, enBody;
};
// A type without a row is refused by DrvRxReadPacket. The same type also indexes kSize, so a new
// row needs a size there too.
constexpr RxPacketRegs kRxPackets[] = {
    {AV_PKT_AVI, RPT_F_PKT_RX_AVI_HEADER, RPT_F_PKT_RX_AVI_BODY},
    {AV_PKT_AUDIO_IF, RPT_F_PKT_RX_AUDIO_IF_HEADER, RPT_F_PKT_RX_AUDIO_IF_BODY},
    {AV_PKT_ACP, RPT_F_PKT_RX_ACP_HEADER, RPT_F_PKT_RX_ACP_BODY},
    {AV_PKT_SPD, RPT_F_PKT_RX_SPD_HEADER, RPT_F_PKT_RX_SPD_BODY},
    {AV_PKT_ISRC1, RPT_F_PKT_RX_ISRC1_HEADER, RPT_F_PKT_RX_ISRC1_BODY},
    {AV_PKT_ISRC2, RPT_F_PKT_RX_ISRC2_HEADER, RPT_F_PKT_RX_ISRC2_BODY},
    {AV_PKT_GAMUT, RPT_F_PKT_RX_GAMUT_HEADER, RPT_F_PKT_RX_GAMUT_BODY},
    {AV_PKT_MPEG, RPT_F_PKT_RX_MPEG_HEADER, RPT_F_PKT_RX_MPEG_BODY},
    {AV_PKT_VSIF, RPT_F_PKT_RX_VSIF_HEADER, RPT_F_PKT_RX_VSIF_BODY},
    {AV_PKT_CHANNEL_STATUS, RPT_F_AUD_RX_CHANNEL_STATUS, kNone},
    {AV_PKT_HDR, RPT_F_PKT_RX_HDR_HEADER, RPT_F_PKT_RX_HDR_BODY},
};
// The channel-status buffer: 5 channel-status bytes, then the layout bit.
constexpr uint32_t kChannelStatusBytes = 5;
// Type code byte of the HDR InfoFrame (its input registers hold the rest).
constexpr uint8_t kHdrTypeCode = 0x87;

const RxPacketRegs* RxPacketOf(uint32_t u32Type) {
    for (const RxPacketRegs& r : kRxPackets)
        if (r.u32Type == u32Type) return &r;
    return nullptr;
}

// An interrupt flag of a record and the acknowledges of its latches.
struct FlagAcks {
    // The record is walked as raw bytes through this offset, so a listed flag has to be a one-byte
    // member.
    size_t u32Offset;  // flag byte in its record
    const char* pszName;
    RPT_FIELD_E a, b;  // written 1 in this order, kNone for none
};

// Expands to two initialisers, the offset and the member's name as text; the name is what LogFlags
// prints.
#define RX_VFLAG(f) offsetof(AvVideoIntpt, f), #f
#define RX_AFLAG(f) offsetof(AvAudioIntpt, f), #f
// Where a flag has two acknowledges, the ACK2 field stands first and so is written first.
// DeRegenLck has none, and clearing it writes nothing.
constexpr FlagAcks kVideoAcks[] = {
    {RX_VFLAG(AvMute), RPT_F_PKT_INT_AVMUTE_ACK, kNone},
    {RX_VFLAG(HdmiModeChg), RPT_F_PKT_INT_HDMI_MODE_ACK, kNone},
    {RX_VFLAG(DeRegenLck), kNone, kNone},
    {RX_VFLAG(Vid3dDet), RPT_F_PKT_INT_3D_ACK, kNone},
    {RX_VFLAG(NewTmds), RPT_F_PKT_INT_TMDS_CHANGE_ACK, kNone},
    {RX_VFLAG(BadTmdsClk), RPT_F_PKT_INT_BAD_TMDS_ACK, kNone},
    {RX_VFLAG(DeepClrChg), RPT_F_PKT_INT_DEEP_COLOR_ACK, kNone},
    {RX_VFLAG(PktErr), RPT_F_PKT_INT_PACKET_ERROR_ACK, kNone},
    {RX_VFLAG(AvIfValid), RPT_F_PKT_INT_AVI_ACK2, RPT_F_PKT_INT_AVI_ACK},
    {RX_VFLAG(SpdValid), RPT_F_PKT_INT_SPD_ACK2, RPT_F_PKT_INT_SPD_ACK},
    {RX_VFLAG(HdrValid), RPT_F_PKT_INT_HDR_ACK2, RPT_F_PKT_INT_HDR_ACK},
    {RX_VFLAG(MsValid), RPT_F_PKT_INT_MPEG_ACK2, RPT_F_PKT_INT_MPEG_ACK},
    {RX_VFLAG(VsValid), RPT_F_PKT_INT_VSIF_ACK2, RPT_F_PKT_INT_VSIF_ACK},
    {RX_VFLAG(Isrc1Valid), RPT_F_PKT_INT_ISRC1_ACK2, RPT_F_PKT_INT_ISRC1_ACK},
    {RX_VFLAG(Isrc2Valid), RPT_F_PKT_INT_ISRC2_ACK2, RPT_F_PKT_INT_ISRC2_ACK},
    {RX_VFLAG(GamutValid), RPT_F_PKT_INT_GAMUT_ACK2, RPT_F_PKT_INT_GAMUT_ACK},
    {RX_VFLAG(GcValid), RPT_F_PKT_INT_GCP_ACK, kNone},
};
// AudSampChg is acknowledged through the same field as NewTmds in the video table, so clearing
// either record clears that latch for both.
constexpr FlagAcks kAudioAcks[] = {
    {RX_AFLAG(AudChanMode), RPT_F_AUD_INT_LAYOUT_ACK, kNone},
    {RX_AFLAG(InternMute), RPT_F_AUD_INT_INTERNAL_MUTE_ACK, kNone},
    {RX_AFLAG(CsDataValid), RPT_F_AUD_INT_CS_NEW_ACK, RPT_F_AUD_INT_CS_VALID_ACK},
    {RX_AFLAG(NChange), RPT_F_AUD_INT_N_CHANGE_ACK, kNone},
    {RX_AFLAG(CtsThresh), RPT_F_AUD_INT_CTS_ACK2, RPT_F_AUD_INT_CTS_ACK},
    {RX_AFLAG(AudFifoOv), RPT_F_AUD_INT_FIFO_OVER_ACK, kNone},
    {RX_AFLAG(AudFifoUn), RPT_F_AUD_INT_FIFO_UNDER_ACK, kNone},
    {RX_AFLAG(u8Spare7), RPT_F_AUD_INT_SPARE7_ACK, kNone},
    {RX_AFLAG(AudioPktErr), RPT_F_AUD_INT_PACKET_ERROR_ACK, kNone},
    {RX_AFLAG(AudModeChg), RPT_F_AUD_INT_MODE_CHANGE_ACK, kNone},
    {RX_AFLAG(u8Spare10), RPT_F_AUD_INT_SPARE10_ACK, kNone},
    {RX_AFLAG(u8Spare11), RPT_F_AUD_INT_SPARE11_ACK, kNone},
    {RX_AFLAG(AudSampChg), RPT_F_PKT_INT_TMDS_CHANGE_ACK, kNone},
    {RX_AFLAG(AudPrtyErr), RPT_F_AUD_INT_PARITY_ERROR_ACK, kNone},
    {RX_AFLAG(AudIfValid), RPT_F_AUD_INT_INFOFRAME_ACK2, RPT_F_AUD_INT_INFOFRAME_ACK},
    {RX_AFLAG(AcpValid), RPT_F_AUD_INT_ACP_ACK2, RPT_F_AUD_INT_ACP_ACK},
};
#undef RX_VFLAG
#undef RX_AFLAG

// The step to the input core's copy of an interrupt latch: core 1 of the
// two-core chips has its latches higher up.
uint8_t IntStep(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField) {
    // A chip with a single status core, or a port on any core but 1, uses the field's own
    // register.
    if (c.u8RxStatusCores < 2 || p->core[0] != 1) return 0;
    // The step depends on the register, which is why Latch and Ack each look it up for their own
    // field instead of sharing one.
    return RptIntCore1Step(RptField(enField).u8Reg);
}

uint8_t Latch(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField) {
    return DrvRd(c, p, enField, IntStep(c, p, enField));
}

void Ack(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enAck) {
    // Lets AckFlags pass both table entries without checking for a missing second one.
    if (enAck == kNone) return;
    DrvWr(c, p, enAck, 1, IntStep(c, p, enAck));
}

template <size_t N>
void LogFlags(const AvPort* p, const uint8_t* rec, const FlagAcks (&acks)[N]) {
    // Members whose name begins with 'u', such as u8Spare7, are left out of the log but are still
    // acknowledged by AckFlags.
    for (const FlagAcks& f : acks)
        if (rec[f.u32Offset] && f.pszName[0] != 'u') AvDebugPrint("Port%d: Intpt->%s", p->index, f.pszName);
}

template <size_t N>
void AckFlags(const RPT_CHIP_S& c, const AvPort* p, const uint8_t* rec, const FlagAcks (&acks)[N]) {
    // Only flags set in the record are acknowledged. An event that arrived after the record was
    // filled, and is not in it, therefore stays latched for the next pass.
    for (const FlagAcks& f : acks)
        if (rec[f.u32Offset]) {
            Ack(c, p, f.a);
            Ack(c, p, f.b);
        }
}

// A new TMDS clock, HDMI mode or channel status refreshes the audio outputs
// (chips with bAudioOutRefresh).
void RefreshAudioOutputs(AvPort* p) {
    int n = 0;
    // The count ends the walk after 25 ports, so a list linked into a loop cannot hang the driver.
    for (AvPort* q = p->aDownstream; q != nullptr && n < 25; q = q->aNext, ++n) {
        // The count is reset before the set-up call, so the set-up starts from 0. A port without
        // audio content is still set up.
        if (q->content.audio != nullptr) q->content.audio->AudioCount = 0;
        AvUapiAudioOutSetup(q);
    }
}

// Block of a named field at its first register on the field's page.
void ReadBlock(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint32_t u32Len, uint8_t* buf) {
    // No length is checked here; buf must have room for u32Len bytes.
    AvRegReadBlock(DrvFieldWord(c, p, enField), RptField(enField).u8Reg, u32Len, buf);
}

}  // namespace

void DrvTxAudioUpdate(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t pk = DrvFieldWord(c, p, RPT_F_AUD_TX_UPDATE);
    uint8_t x = DrvRdField(pk, RPT_F_AUD_TX_UPDATE);
    // Changes the field and then puts the old value back, so the chip sees a change while the
    // setting ends as it was: a field read as 0 is written 1, then 0.
    DrvWrField(pk, RPT_F_AUD_TX_UPDATE, static_cast<uint8_t>(x + 1));
    DrvWrField(pk, RPT_F_AUD_TX_UPDATE, x);
}

// The caller's buffer must hold kSize[type] bytes, or 6 for the channel status, as no size is
// passed in.
AvRet DrvRxReadPacket(const RPT_CHIP_S& c, AvPort* p, uint32_t type, uint8_t* buf) {
    const RxPacketRegs* regs = RxPacketOf(type);
    if (buf == nullptr || regs == nullptr) return AvNotSupported;
    // The AVI header's page is used as the test for whether the port has input packet registers at
    // all; with no page, nothing is read and buf is left untouched.
    if (DrvFieldWord(c, p, RPT_F_PKT_RX_AVI_HEADER) == 0) return AvNotSupported;
    if (type == AV_PKT_CHANNEL_STATUS) {
        ReadBlock(c, p, RPT_F_AUD_RX_CHANNEL_STATUS, kChannelStatusBytes, buf);
        // The layout goes right after the five status bytes, at buf[5].
        buf[kChannelStatusBytes] = DrvRd(c, p, RPT_F_AUD_RX_LAYOUT);
        // Acknowledged only after the bytes are copied, and only if the latch was set. This is a
        // side effect of reading, separate from DrvRxClearAudioIntpt.
        if (Latch(c, p, RPT_F_AUD_INT_CS_NEW)) Ack(c, p, RPT_F_AUD_INT_CS_NEW_ACK);
        return AvOk;
    }
    if (type == AV_PKT_HDR) {
        buf[0] = kHdrTypeCode;
        // Two header bytes come from the chip and land behind the type code, so the body starts at
        // buf[3] as in the other packets.
        ReadBlock(c, p, RPT_F_PKT_RX_HDR_HEADER, 2, buf + 1);
        ReadBlock(c, p, RPT_F_PKT_RX_HDR_BODY, static_cast<uint32_t>(kSize[type] - 3), buf + 3);
        return AvOk;
    }
    ReadBlock(c, p, regs->enHeader, 3, buf);
    // The size counts the 3 header bytes: a 31-byte packet reads 28 body bytes.
    ReadBlock(c, p, regs->enBody, static_cast<uint32_t>(kSize[type] - 3), buf + 3);
    if (type == AV_PKT_AVI) {
        // The first body byte, an InfoFrame's checksum, is remembered so that DrvRxGetVideoIntpt
        // can notice a changed AVI frame even when its latch is not set.
        if (p->content.rx != nullptr) p->content.rx->AviCheck = buf[3];
        if (c.bAviInfoLog) AvDebugPrint("Port %d: Av Info [4] = %x, [7] = %x", p->index, buf[4], buf[7]);
    }
    return AvOk;
}

AvRet DrvRxGetVideoIntpt(const RPT_CHIP_S& c, AvPort* p, AvVideoIntpt* r) {
    AvRxContent* rx = p->content.rx;
    AvVideoContent* v = p->content.video;
    if (r == nullptr || rx == nullptr || v == nullptr) return AvInvalidParameter;
    *r = AvVideoIntpt{};
    // This latch is read as a level and compared with the cached mode, so the flag keeps coming
    // back until HdmiMode is updated to match.
    r->HdmiModeChg = Latch(c, p, RPT_F_PKT_INT_HDMI_MODE) != rx->HdmiMode ? 1 : 0;
    r->AvIfValid = Latch(c, p, RPT_F_PKT_INT_AVI);
    r->NewTmds = Latch(c, p, RPT_F_PKT_INT_TMDS_CHANGE);
    bool tmdsGate = c.bNewTmdsVideoGate;
    // On chips with the TMDS gate the mute change is taken before the gate and is reported even
    // when the gate stays shut; the other chips read it only after passing.
    if (tmdsGate) r->AvMute = Latch(c, p, RPT_F_PKT_INT_AVMUTE) != v->Mute.AvMute ? 1 : 0;
    // Most flags are read only past this point. With the gate shut the rest of the record stays 0,
    // so those latches are neither reported nor acknowledged in this pass.
    if (!(r->HdmiModeChg || r->AvIfValid || (tmdsGate && r->NewTmds))) {
        // A new TMDS clock does not open the other chips' gate, but it stays
        // in the record: the caller skips the pass on it and acknowledges it.
        if (c.bAudioOutRefresh && r->NewTmds) RefreshAudioOutputs(p);
        return AvOk;
    }
    if (!tmdsGate) r->AvMute = Latch(c, p, RPT_F_PKT_INT_AVMUTE) != v->Mute.AvMute ? 1 : 0;
    AvDebugPrint("Video Packet Intpt--->");
    r->DeepClrChg = Latch(c, p, RPT_F_PKT_INT_DEEP_COLOR);
    r->SpdValid = Latch(c, p, RPT_F_PKT_INT_SPD);
    r->HdrValid = Latch(c, p, RPT_F_PKT_INT_HDR);
    r->MsValid = Latch(c, p, RPT_F_PKT_INT_MPEG);
    r->VsValid = Latch(c, p, RPT_F_PKT_INT_VSIF);
    r->Isrc1Valid = Latch(c, p, RPT_F_PKT_INT_ISRC1);
    r->Isrc2Valid = Latch(c, p, RPT_F_PKT_INT_ISRC2);
    r->GamutValid = Latch(c, p, RPT_F_PKT_INT_GAMUT);
    // Reports a difference, not the latch itself: with the latch at 1 and bit 0x80 of PacketFlags
    // clear, 1 != 0 sets the flag; with both set it stays 0.
    r->GcValid = Latch(c, p, RPT_F_PKT_INT_GCP) != ((v->PacketFlags & 0x80) ? 1 : 0) ? 1 : 0;
    // Compares the live checksum with the one saved by DrvRxReadPacket. It runs past the gate, so
    // it adds an AVI change to a pass opened by something else and cannot open one itself.
    if ((v->PacketFlags & 0x0001) && DrvRd(c, p, RPT_F_PKT_RX_AVI_BODY) != rx->AviCheck) r->AvIfValid = 1;
    LogFlags(p, reinterpret_cast<const uint8_t*>(r), kVideoAcks);
    if (c.bAudioOutRefresh && (r->NewTmds || r->HdmiModeChg)) RefreshAudioOutputs(p);
    return AvOk;
}

AvRet DrvRxGetAudioIntpt(const RPT_CHIP_S& c, AvPort* p, AvAudioIntpt* r) {
    AvRxContent* rx = p->content.rx;
    AvAudioContent* a = p->content.audio;
    if (r == nullptr || rx == nullptr || a == nullptr) return AvInvalidParameter;
    *r = AvAudioIntpt{};
    // The record is already zeroed here, so a caller that goes on after either result sees no
    // flags.
    if (!rx->AudioValid) return c.bAudioIntptNeedsAudio ? AvNotAvailable : AvOk;
    r->CtsThresh = Latch(c, p, RPT_F_AUD_INT_CTS);
    r->CsDataValid = Latch(c, p, RPT_F_AUD_INT_CS_VALID);
    r->AudIfValid = Latch(c, p, RPT_F_AUD_INT_INFOFRAME);
    // Dropped before the gate below, so channel status alone cannot open it while video is
    // unstable or the block is muted. As the flag is now 0, its latch is not acknowledged and can
    // be reported later.
    if (!rx->VideoStable || a->AudioBlkMute == 1) r->CsDataValid = 0;
    if (!(r->CtsThresh || r->CsDataValid || r->AudIfValid)) return AvOk;
    AvDebugPrint("Audio Packet Intpt--->");
    // A muted block reports no layout change and skips the read; otherwise the latch is compared
    // with the cached layout.
    r->AudChanMode = a->AudioBlkMute == 1 ? 0 : (Latch(c, p, RPT_F_AUD_INT_LAYOUT) != a->AudioLayout ? 1 : 0);
    r->NChange = Latch(c, p, RPT_F_AUD_INT_N_CHANGE);
    r->AudSampChg = Latch(c, p, RPT_F_PKT_INT_TMDS_CHANGE);
    r->AudModeChg = Latch(c, p, RPT_F_AUD_INT_MODE_CHANGE);
    r->AcpValid = Latch(c, p, RPT_F_AUD_INT_ACP);
    LogFlags(p, reinterpret_cast<const uint8_t*>(r), kAudioAcks);
    if (c.bAudioOutRefresh && r->CsDataValid) RefreshAudioOutputs(p);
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
    if (status != nullptr && status[0]) Ack(c, p, RPT_F_PKT_INT_HDCP_ACK);
    return AvOk;
}

AvRet DrvRxHandleAudioIntpt(const RPT_CHIP_S& c, AvPort* p, AvAudioIntpt* r) {
    AvAudioContent* a = p->content.audio;
    if (r == nullptr || a == nullptr) return AvOk;
    // Two page words are fetched once and reused, since the coding fields and the reset fields are
    // looked up separately.
    uint32_t vid = DrvFieldWord(c, p, RPT_F_AUD_RX_AUDIO_ON), core = DrvFieldWord(c, p, RPT_F_AUD_RX_RESET_REQUEST);
    if (r->CsDataValid) {
        // Audio stays on for every coding except 12, the code DrvRxGetAudioType stores when it
        // finds no audio bit set.
        uint8_t on = 1, coding7 = 0, coding6 = 0;
        switch (a->AudioCoding) {
            case 1: DrvWrField(vid, RPT_F_AUD_RX_CODING_1, 1); break;
            case 6: coding6 = 1; break;
            case 7: coding7 = 1; break;
            case 12: on = 0; break;
            default: break;
        }
        DrvWrField(vid, RPT_F_AUD_RX_AUDIO_ON, on);
        DrvWrField(vid, RPT_F_AUD_RX_CODING_7, coding7);
        DrvWrField(vid, RPT_F_AUD_RX_AUDIO_ON2, on);
        DrvWrField(vid, RPT_F_AUD_RX_CODING_6, coding6);
    }
    if (r->AudModeChg) {
        // The mode field is raised and dropped again, so it rests at 0.
        DrvWrField(vid, RPT_F_AUD_RX_MODE_PULSE, 1);
        DrvWrField(vid, RPT_F_AUD_RX_MODE_PULSE, 0);
    }
    // A change of N or layout, or a FIFO overrun or underrun, asks for an audio reset; a CTS event
    // does so only on chips with bAudioResetOnCts.
    bool reset = r->NChange || r->AudChanMode || r->AudFifoOv || r->AudFifoUn || (c.bAudioResetOnCts && r->CtsThresh);
    if (reset) {
        DrvWrField(core, RPT_F_AUD_RX_RESET_PENDING, 1);
        DrvWrField(core, RPT_F_AUD_RX_RESET_REQUEST, 1);
    }
    return AvOk;
}

AvRet DrvRxGetAudioType(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    uint32_t vid = DrvFieldWord(c, p, RPT_F_RX_PKT_STATUS_IF);
    if (a == nullptr || vid == 0) return AvOk;
    uint8_t r = DrvRdField(vid, RPT_F_RX_PKT_STATUS_IF);
    // The first matching bit wins, so samples together with HBR count as plain samples, type 0.
    // HBR shares coding 1 with samples and is told apart by type 3.
    if (r & RPT_AUD_RX_SAMPLES) a->AudioCoding = 1, a->AudioType = 0;
    else if (r & RPT_AUD_RX_ONE_BIT) a->AudioCoding = 7, a->AudioType = 2;
    else if (r & RPT_AUD_RX_DST) a->AudioCoding = 9, a->AudioType = 4;
    else if (r & RPT_AUD_RX_HBR) a->AudioCoding = 1, a->AudioType = 3;
    else a->AudioCoding = 12, a->AudioType = 255;
    const RPT_FIELD_S& f = RptField(RPT_F_AUD_RX_HBR_OFF);
    // The field is an "off" switch: it gets 0 for type 3 and 1 for the others, and is written only
    // when it differs.
    DrvWrBitsOnChange(vid, f.u8Reg, f.u8Mask, f.u8Shift, a->AudioType == 3 ? 0 : 1);
    return AvOk;
}

AvRet DrvRxGetAudioN(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    if (a == nullptr) return AvError;
    // Only the Rx cores with status registers of their own measure N.
    if (!c.bFixedCorePages && p->core[0] >= c.u8RxStatusCores) return AvNotAvailable;
    if (Latch(c, p, RPT_F_AUD_INT_N_VALID) != 1) return AvError;
    uint8_t b[3] = {0, 0, 0};
    ReadBlock(c, p, RPT_F_AUD_RX_N, 3, b);
    // N is 20 bits wide, high byte first, and the upper half of the first byte is masked off.
    // Bytes 0x00, 0x18, 0x00 give 0x1800, which is 6144.
    a->AudioN = static_cast<uint32_t>(b[0] & 0x0F) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
    // AudioN has already been overwritten when 0 is reported as an error.
    return a->AudioN == 0 ? AvError : AvOk;
}

AvRet DrvRxEnterReceiving(const RPT_CHIP_S& c, AvPort* p) {
    // Core 0xFF marks an input without a core, which has no receiving flag to set.
    if (p->core[0] != 0xFF) DrvWr(c, p, RPT_F_PKT_RX_RECEIVING, 1);
    return AvOk;
}

AvRet DrvTxAudioRecover(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    AvTxContent* tx = p->content.tx;
    uint32_t core = DrvTxCorePage(c, p);
    if (a == nullptr || tx == nullptr || core == 0) return AvOk;
    if (c.bFixedCorePages && p->core[0] != 0) return AvOk;  // the one-core chip: Tx core 0 only
    AvPort* up = p->aUpstream;
    // Settings are taken over only from an HDMI input with a stable plug, and only when the audio
    // type differs; a new sample rate alone does not trigger this.
    if (up != nullptr && up->type == DEVICE_PORT_TYPE_HDMI_IN && up->content.rx != nullptr &&
        up->content.rx->PlugStable == 1 && up->content.audio != nullptr &&
        up->content.audio->AudioType != a->AudioType) {
        a->AudioType = up->content.audio->AudioType;
        a->SampleRateCode = up->content.audio->SampleRateCode;
        a->AudioN = up->content.audio->AudioN;
        // Comes after the three copies so that the set-up works with the new values.
        AvUapiTxSetAudio(p);
    }
    // Audio of a coding type other than 1 needs bit 28 of SinkCaps. Without it, packets are
    // switched off if they were on and the FIFO is not looked at.
    if (a->AudioCodingType != 1 && !(tx->SinkCaps & (1u << 28))) {
        if (DrvRdField(core, RPT_F_AUD_TX_PACKETS) == 1) DrvWrField(core, RPT_F_AUD_TX_PACKETS, 0);
        return AvOk;
    }
    if (p->type != DEVICE_PORT_TYPE_HDMI_OUT) return AvOk;
    // The second FIFO belongs to output 5 on some chips and to whichever port is on core 1 on the
    // others; the step then applies to both the status and its acknowledge.
    bool second = c.bAudioFifoByPort ? p->index == 5 : p->core[0] == 1;
    uint8_t step = second ? RPT_AUD_TX_FIFO_STEP : 0;
    uint32_t st = DrvFieldWord(c, p, RPT_F_AUD_TX_FIFO_FULL);
    if (DrvRdField(st, RPT_F_AUD_TX_FIFO_FULL, step) == 1) {
        DrvTxAudioUpdate(c, p);
        AvDebugPrint("Port%d: Audio Recover From Fifo Full", p->index);
        // The full latch is acknowledged after the update has been triggered, with the same step
        // it was read with.
        DrvWrField(st, RPT_F_AUD_TX_FIFO_FULL_ACK, 1, step);
    }
    return AvOk;
}
