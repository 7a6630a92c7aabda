// InfoFrames and packets of the AV core (see av_packet.h).
#include "hdmi/av_packet.h"

#include <cstring>

#include "hdmi/av_event.h"
#include "hdmi/av_port.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"

namespace {
// Picture aspect of each VIC 0..107: 1 4:3, 2 16:9, 3 64:27, 4 256:135.
constexpr uint8_t kAspectByVic[108] = {
    0, 1, 1, 2, 2, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 2, 1, 2, 2, 2, 1, 2, 1, 2, 1, 2,  // 0-26
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 2, 2, 2, 1, 2, 1, 2, 2, 2, 1, 2, 1, 2, 1, 2,  // 27-53
    1, 2, 1, 2, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 54-80
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3,  // 81-107
};
// ParseAvi uses this size as its bound, so a VIC of 108 or more gets aspect 0.
static_assert(sizeof(kAspectByVic) == 108, "VIC 0..107");

// Channels minus one of each audio channel allocation CA 0..31.
constexpr uint8_t kChannelCodeByCa[32] = {1, 2, 2, 3, 2, 3, 3, 4, 3, 4, 4, 5, 4, 5, 5, 6,
                                          5, 6, 6, 7, 3, 4, 4, 5, 4, 5, 5, 6, 5, 6, 6, 7};

// {sample-rate code, channel-status sampling frequency (CS3 bits 0-3), output}
constexpr uint8_t kSampleRateTable[][3] = {{0, 3, 1}, {1, 0, 1},   {2, 2, 1},   {3, 8, 1},   {4, 0x0A, 1},
                                           {5, 0x0C, 1}, {6, 0x0E, 1}, {7, 9, 1}, {8, 0, 1}, {0xFF, 0xFF, 0xFF}};
// Indexed by the first column of kSampleRateTable, so a new row there needs a name here.
constexpr const char* kRateNames[9] = {"32KHz", "44KHz", "48KHz", "88KHz", "96KHz", "176KHz", "192KHz", "HBR",
                                       "Audio From Stream"};

// Video packet flag bits, their packet types, in the order they are handled.
struct FlagType {
    // The same bit is used in PacketFlags and in the receiver's VideoChange.
    uint16_t u16Flag;
    uint32_t u32Type;
};
// AvDistributeVideoPackets pairs these rows by position with its au8Valid array. Its assertion
// checks only the length, so reorder both together.
constexpr FlagType kOtherVideo[] = {{0x0008, AV_PKT_SPD},   {0x2000, AV_PKT_HDR},   {0x0100, AV_PKT_MPEG},
                                    {0x0200, AV_PKT_VSIF},  {0x0010, AV_PKT_ISRC1}, {0x0020, AV_PKT_ISRC2},
                                    {0x0040, AV_PKT_GAMUT}};

// Only these types have their checksum rewritten before sending; other packets go out without that
// step.
bool IsInfoFrame(uint32_t u32Type) {
    return u32Type == AV_PKT_AVI || u32Type == AV_PKT_AUDIO_IF || u32Type == AV_PKT_SPD || u32Type == AV_PKT_MPEG ||
           u32Type == AV_PKT_VSIF || u32Type == AV_PKT_HDR;
}

// The InfoFrame checksum (PB0) over the header and its length bytes.
void FixInfoFrameChecksum(uint8_t* buf) {
    // Byte 2 of the header is the payload length. The sum covers the 4 bytes up to PB0 plus the
    // payload, so length 13 gives 17 bytes. The clamp keeps a bad length from running past the
    // packet buffer.
    uint32_t u32Len = buf[2];
    if (u32Len > AV_PACKET_LEN - 4) u32Len = AV_PACKET_LEN - 4;
    AvSetChecksum(buf, (uint16_t)(4 + u32Len), 3);
}

// Kind 0 selects the video flags and any other value the audio flags. Null means the port has no
// such content, and callers must check for it.
uint16_t* FlagsOf(AvPort* p, uint8_t u8Kind) {
    if (u8Kind == 0) return p->content.video != nullptr ? &p->content.video->PacketFlags : nullptr;
    return p->content.audio != nullptr ? &p->content.audio->PacketFlags : nullptr;
}

// Stores the AVI fields in the port's video record. The header takes bytes 0 to 2 and PB0 byte 3,
// so PBn is buf[3 + n].
void ParseAvi(AvPort* p, const uint8_t* buf) {
    AvVideoContent* v = p->content.video;
    if (v == nullptr) return;
    uint8_t pb1 = buf[4], pb2 = buf[5], pb3 = buf[6], pb4 = buf[7], pb5 = buf[8];
    // A VIC of 0 leaves the stored one in place, and the aspect lookup below then uses that older
    // value.
    if (pb4 != 0) {
        v->timing.Vic = pb4;
        AvDebugPrint("Port%d: Get Vic = [%x]", p->index, pb4);
    }
    v->ColorSpace = pb1 >> 5;
    uint32_t k, e, range;
    // The quantization range sits in PB5 for YCbCr and in PB3 for RGB, and RGB carries no
    // colorimetry here.
    if (v->ColorSpace != AV_COLOR_RGB) {
        k = pb2 >> 6;
        // Colorimetry 0 means no data and is treated as 2, BT.709.
        if (k == 0) k = 2;
        e = (pb3 >> 4) & 7;
        range = pb5 >> 6;
    } else {
        k = 0;
        e = 0;
        range = (pb3 >> 2) & 3;
    }
    // Packs colorimetry into bits 0-1, extended colorimetry into bits 2-4 and range into bits 6-7.
    // For example k 3, e 6 and range 1 give 3 + 64 + 24 = 0x5B. The extended field counts only
    // when k is 3. AvInfoFrameAdjust unpacks this same layout.
    uint32_t u32Code = k + (range << 6) + (k == 3 ? e << 2 : 0);
    v->InColorCode = u32Code;
    v->OutColorCode = u32Code;
    uint32_t m = (pb2 >> 4) & 3;
    uint8_t u8Vic = v->timing.Vic;
    // An explicit 4:3 or 16:9 wins; otherwise the VIC decides. With m 0 and VIC 16 the table gives
    // 2, which is 16:9.
    v->AspectCode = (m == 1 || m == 2) ? m : (u8Vic < sizeof(kAspectByVic) ? kAspectByVic[u8Vic] : 0);
    v->PixelRepeat = pb5 & 0x0F;
}

void ParseAudioIf(AvPort* p, uint8_t* buf) {
    AvAudioContent* a = p->content.audio;
    if (a == nullptr) return;
    AvDebugPrint("Port(%d) AUDIO INFO: %x %x %x %x %x %x %x %x %x %x %x", p->index, buf[0], buf[1], buf[2], buf[3],
                 buf[4], buf[5], buf[6], buf[7], buf[8], buf[9], buf[10]);
    uint8_t pb1 = buf[4], pb4 = buf[7];
    uint8_t cc = pb1 & 7;
    if (cc != 0) {
        a->ChannelCount = (uint8_t)(cc + 1);
    } else {
        if (a->AudioCoding == 12) a->AudioCoding = a->AudioType == 2 ? 7 : (a->AudioType == 4 ? 9 : 1);
        if (pb4 <= 31) {
            a->ChannelCount = kChannelCodeByCa[pb4];
            // The buffer is edited too, so a forwarded packet carries an explicit count: CA 19
            // puts 7, meaning eight channels, in the low bits of PB1. PB0 is stale after this
            // until AvPacketForward recomputes it.
            buf[4] = (uint8_t)((pb1 & ~7) | (kChannelCodeByCa[pb4] & 7));
        }
    }
    // Coding type 0 refers to the stream itself, so the previous value is kept.
    if ((pb1 >> 4) != 0) a->AudioCodingType = pb1 >> 4;
}

void ParseVsif(AvPort* p, uint8_t* buf) {
    AvVideoContent* v = p->content.video;
    if (v == nullptr) return;
    uint8_t pb4 = buf[7], pb5 = buf[8];
    v->Video3d = (pb4 >> 6) & 1;
    v->Video3dStructure = pb5 >> 4;
    // Outside 280 to 310 an HDMI input gets PB5 blanked and its VIC left alone. The 3D fields were
    // already taken from the original bytes, but AvPacketForward parses the same buffer again for
    // the output, which therefore sees 0.
    if (p->type == DEVICE_PORT_TYPE_HDMI_IN && (v->PixelFreq < 280 || v->PixelFreq > 310)) {
        buf[8] = 0;
        return;
    }
    // Without this bit PB5 does not hold an HDMI VIC.
    if ((pb4 & 0x20) == 0) return;
    // Maps HDMI VIC 1 to 4 onto the matching CTA VICs, for example 1 to 95. Entry 0 is never read,
    // because the check below starts at 1.
    static const uint8_t kVicOfHdmiVic[5] = {0, 95, 94, 93, 98};
    if (pb5 >= 1 && pb5 <= 4) v->timing.Vic = kVicOfHdmiVic[pb5];
}

// The buffer has no InfoFrame header: bytes 0 to 4 are the channel-status bytes themselves and
// byte 5 is the layout.
void ParseChannelStatus(AvPort* p, const uint8_t* buf) {
    AvAudioContent* a = p->content.audio;
    if (a == nullptr) return;
    AvDebugPrint("Port(%d) AUDIO CHANNEL: %x %x %x %x %x", p->index, buf[0], buf[1], buf[2], buf[3], buf[4]);
    a->Cs0Mode = buf[0] & 3;
    a->Cs0Copy = (buf[0] >> 2) & 1;
    a->Cs0Emphasis = (buf[0] >> 3) & 7;
    a->Cs1Category = buf[1];
    a->Cs2Source = buf[2] & 0x0F;
    a->Cs3Accuracy = (buf[3] >> 4) & 3;
    a->Cs4Length = buf[4] & 0x0F;
    a->AudioLayout = buf[5];
    // Bit 1 of the first byte marks audio that is not linear PCM.
    a->AudioCodingType = (buf[0] & 2) ? 255 : 1;
    // A zero channel number says nothing about the count, so the stored one stays.
    if ((buf[2] >> 4) != 0) a->ChannelCount = buf[2] >> 4;
    uint8_t u8Fs = buf[3] & 0x0F;
    for (const auto& row : kSampleRateTable) {
        if (row[1] == 0xFF) break;
        // The first match wins, so frequency 0 gives code 1 and never reaches the later row with
        // code 8. Frequency 2 gives code 2, named 48KHz. An unlisted frequency leaves the stored
        // code unchanged.
        if (row[1] != u8Fs) continue;
        if (row[0] != a->SampleRateCode) {
            a->SampleRateCode = row[0];
            AvDebugPrint("Port%d: %s Detected", p->index, kRateNames[row[0]]);
        }
        break;
    }
}

// Calls fn for every port of type 5 among the video (kind 0) or audio leaves.
template <typename F>
void ForEachHdmiOutLeaf(AvPort* in, uint8_t u8Kind, F fn) {
    AvPort* leaf = nullptr;
    // Both iterators take the last leaf and return the following one through the same variable;
    // null starts the walk, and any result other than AvOk ends it.
    auto next = u8Kind == 0 ? AvNextVideoDownstreamPort : AvNextAudioDownstreamPort;
    while (next(in, leaf, &leaf) == AvOk)
        if (leaf->type == DEVICE_PORT_TYPE_HDMI_OUT) fn(leaf);
}

// Every audio leaf below the input.
template <typename F>
void ForEachAudioLeaf(AvPort* in, F fn) {
    AvPort* leaf = nullptr;
    // Leaves without an audio record are skipped, so callbacks may use content.audio unchecked.
    while (AvNextAudioDownstreamPort(in, leaf, &leaf) == AvOk)
        if (leaf->content.audio != nullptr) fn(leaf);
}
}  // namespace

// Updates the port's record from the packet. The buffer is not const because the audio and vendor
// parsers may edit it. Known types that have nothing to record still return AvOk.
AvRet AvPacketParse(AvPort* p, uint32_t u32Type, uint8_t* buf) {
    switch (u32Type) {
        case AV_PKT_AVI: ParseAvi(p, buf); return AvOk;
        case AV_PKT_AUDIO_IF: ParseAudioIf(p, buf); return AvOk;
        case AV_PKT_VSIF: ParseVsif(p, buf); return AvOk;
        case AV_PKT_CHANNEL_STATUS: ParseChannelStatus(p, buf); return AvOk;
        case AV_PKT_ACP: case AV_PKT_SPD: case AV_PKT_ISRC1: case AV_PKT_ISRC2: case AV_PKT_GAMUT: case AV_PKT_MPEG:
        case AV_PKT_HDR: return AvOk;
        default: return AvNotSupported;
    }
}

// Rewrites an AVI packet to describe what the colour and scaler stages directly above the output
// produce. The walk goes upstream and stops at the first port of another type. The VIC comes from
// the stage nearest the output that has a nonzero one; bVicSet keeps later stages from replacing
// it.
AvRet AvInfoFrameAdjust(AvPort* out, uint32_t u32Type, uint8_t* buf) {
    if (u32Type != AV_PKT_AVI || out->content.video == nullptr) return AvOk;
    AvVideoContent* v = out->content.video;
    bool bVicSet = false;
    for (AvPort* up = out->vUpstream; up != nullptr && (up->type == DEVICE_PORT_TYPE_VIDEO_COLOR ||
                                                          up->type == DEVICE_PORT_TYPE_VIDEO_SCALER);
         up = up->vUpstream) {
        if (up->type == DEVICE_PORT_TYPE_VIDEO_COLOR && up->content.color != nullptr) {
            AvColorContent* c = up->content.color;
            AvColorUpdate(up);
            if (!bVicSet && c->Vic != 0) {
                buf[7] = c->Vic;
                v->timing.Vic = c->Vic;
                bVicSet = true;
            }
            uint32_t u32Code = c->OutputColorimetry;
            // Unpacks the code layout of ParseAvi: 0x5B puts 3 in PB2 bits 6-7, 6 in PB3 bits 4-6
            // and 1 in PB3 bits 2-3. The masks preserve the neighbouring fields, such as the
            // aspect bits in PB2.
            buf[4] = (uint8_t)((buf[4] & 0x1F) | ((c->OutputColorSpace & 7) << 5));
            buf[5] = (uint8_t)((buf[5] & 0x3F) | ((u32Code & 3) << 6));
            buf[6] = (uint8_t)((buf[6] & 0x83) | (((u32Code >> 2) & 7) << 4) | (((u32Code >> 6) & 3) << 2));
            v->ColorSpace = c->OutputColorSpace;
            v->InColorCode = u32Code;
        } else if (up->type == DEVICE_PORT_TYPE_VIDEO_SCALER && up->content.scaler != nullptr) {
            AvScalerContent* s = up->content.scaler;
            AvScalerUpdate(up);
            // Once a stage nearer the output has set the VIC, this scaler's output format is
            // ignored as well.
            if (bVicSet) continue;
            uint8_t u8OutVic = s->au8Drv[kScalerOutVic];  // what the scaler sends, not what it takes
            if (u8OutVic != 0) {
                buf[7] = u8OutVic;
                v->timing.Vic = u8OutVic;
                bVicSet = true;
            }
            if (s->OutFormat == 3) {
                v->ColorSpace = AV_COLOR_YCBCR_444;
                buf[4] = (uint8_t)((buf[4] & 0x1F) | (2 << 5));
            }
        }
    }
    return AvOk;
}

// Sends one packet from input to output and keeps the output's record in step. Mode 0 reads the
// packet if the input has it, mode 1 reads it even if the flag is clear, and any other mode sends
// what the caller left in buf. The buffer must hold AV_PACKET_LEN bytes.
void AvPacketForward(AvPort* in, AvPort* out, uint8_t* buf, uint16_t u16Flag, uint32_t u32Type, uint8_t u8Kind,
                     uint8_t u8Mode) {
    uint16_t* pIn = FlagsOf(in, u8Kind);
    uint16_t* pOut = FlagsOf(out, u8Kind);
    if (pIn == nullptr || pOut == nullptr) return;
    bool bPresent = (*pIn & u16Flag) != 0;
    // A packet the input no longer has is switched off at the output, and its flag is cleared to
    // match.
    if (!bPresent && u8Mode != 1) {
        AvUapiTxSetPacketEnable(out, u16Flag, 0);
        *pOut = (uint16_t)(*pOut & ~u16Flag);
        return;
    }
    if (u8Mode == 0 || u8Mode == 1) {
        AvUapiRxReadPacket(in, u32Type, buf);
        AvPacketParse(in, u32Type, buf);
    }
    // The order matters: adjusting first lets the output's record reflect the bytes really sent,
    // and the checksum must follow both steps.
    AvInfoFrameAdjust(out, u32Type, buf);
    AvPacketParse(out, u32Type, buf);
    // The adjust and the parse may have changed bytes behind PB0.
    if (IsInfoFrame(u32Type)) FixInfoFrameChecksum(buf);
    AvUapiTxWritePacket(out, u32Type, buf, 1);
    *pOut = (uint16_t)(*pOut | u16Flag);
}

// Clears the pending change bit, refreshes the input's own record and forwards the packet to each
// HDMI output below.
void AvRxPacketDistribute(AvPort* in, uint8_t* buf, uint16_t u16Flag, uint32_t u32Type, uint8_t u8Kind) {
    AvRxContent* rx = in->content.rx;
    uint16_t* pIn = FlagsOf(in, u8Kind);
    if (rx == nullptr || pIn == nullptr) return;
    uint16_t* pChange = u8Kind == 0 ? &rx->VideoChange : &rx->AudioChange;
    *pChange = (uint16_t)(*pChange & ~u16Flag);
    // The input is parsed even when no output is connected. If the packet is absent, the
    // forwarding below still runs, so that outputs switch it off.
    if (*pIn & u16Flag) {
        AvUapiRxReadPacket(in, u32Type, buf);
        AvPacketParse(in, u32Type, buf);
    }
    // Mode 0 reads the packet again for each output, so the adjustments made for one do not carry
    // over to the next.
    ForEachHdmiOutLeaf(in, u8Kind, [&](AvPort* out) { AvPacketForward(in, out, buf, u16Flag, u32Type, u8Kind, 0); });
}

// Brings an output's audio packets and record in line with its topmost audio source.
AvRet AvTxAudioPacketUpdate(AvPort* out) {
    AvAudioContent* a = out->content.audio;
    if (a == nullptr || out->content.tx == nullptr) return AvOk;
    // A sink that is not HDMI gets no audio packets. With the flags cleared, a later call for an
    // HDMI sink sees every packet of the source as a difference.
    if (out->content.tx->HdmiSink == 0) {
        a->PacketFlags = 0;
        return AvOk;
    }
    AvPort* top = nullptr;
    if (AvGetTopAudioUpstreamPort(out, &top) != AvOk) return AvNotAvailable;
    if (top->type == DEVICE_PORT_TYPE_AUDIO || top->content.audio == nullptr) return AvOk;
    // A set bit means only one side has the packet. Output 0x0002 against source 0x0406 gives
    // 0x0404, so channel status and ACP are handled and the audio InfoFrame is left alone.
    uint16_t d = (uint16_t)(a->PacketFlags ^ top->content.audio->PacketFlags);
    uint8_t buf[AV_PACKET_LEN] = {0};
    // Channel status goes before the InfoFrame. Both parsers can set the channel count and coding
    // type, so the InfoFrame's values are the ones that remain.
    if (d & 0x0400) AvPacketForward(top, out, buf, 0x0400, AV_PKT_CHANNEL_STATUS, 1, 0);
    if (d & 0x0002) AvPacketForward(top, out, buf, 0x0002, AV_PKT_AUDIO_IF, 1, 0);
    if (d & 0x0004) AvPacketForward(top, out, buf, 0x0004, AV_PKT_ACP, 1, 0);
    if (d != 0) {
        // The output takes the input's whole record, its packet flags with
        // it, so the two compare equal until the input changes again.
        uint8_t u8Keep = a->AudioBlkMute;
        *a = *top->content.audio;
        // The mute state belongs to this output and must survive the copy of the source's record.
        a->AudioBlkMute = u8Keep;
        AvUapiTxSetAudio(out);
    }
    AvUapiTxAudioRecover(out);
    return AvOk;
}

// Services the input's audio interrupts: reads and clears the status, refreshes the audio state,
// then passes changes to the leaves. Without a stable plug and valid audio it returns before
// touching the status.
void AvRxAudioIntpt(AvPort* in) {
    AvRxContent* rx = in->content.rx;
    if (rx == nullptr || in->content.audio == nullptr || !rx->PlugStable || !rx->AudioValid) return;
    // Zeroed because the clear and the final handling call receive it even when the read fails.
    AvAudioIntpt st{};
    AvRet s32Read = AvUapiRxGetAudioIntpt(in, &st);
    AvUapiRxClearAudioIntpt(in, &st);
    if (s32Read == AvOk) {
        bool bInput = in->index <= 3;
        bool bChanged = false;
        uint8_t buf[AV_PACKET_LEN] = {0};
        if (st.AudChanMode) {
            // A channel mode change forces the N read and the channel status and InfoFrame passes
            // below, as if each had been flagged.
            st.AudIfValid = st.CtsThresh = st.CsDataValid = 1;
            if (bInput) AvHandleEvent(in, AV_EVT_RX_AUDIO_CHANGE, nullptr, nullptr);
        }
        if (st.InternMute) {
            AvUapiRxInternMuteHookA(in);
            AvUapiRxInternMuteHookB(in);
        }
        if (st.CtsThresh) AvUapiRxGetAudioN(in);
        if (st.AudModeChg) {
            AvUapiRxGetAudioType(in);
            uint32_t u32Type = in->content.audio->AudioType;
            ForEachAudioLeaf(in, [&](AvPort* p) { p->content.audio->AudioType = u32Type; });
            bChanged = true;
        }
        if (st.u8Spare11) {
            AvUapiRxInternMuteHookA(in);
            AvUapiRxInternMuteHookB(in);
        }
        if (st.AudSampChg) {
            AvUapiRxGetAudioN(in);
            uint32_t u32N = in->content.audio->AudioN;
            ForEachAudioLeaf(in, [&](AvPort* p) {
                p->content.audio->AudioN = u32N;
                // The count belonged to the old sample rate, so it restarts with the new N.
                p->content.audio->AudioCount = 0;
            });
            bChanged = true;
        }
        // Each packet is handled when newly flagged or still pending in AudioChange; distributing
        // it clears the pending bit.
        if (st.AcpValid || (rx->AudioChange & 0x0004)) AvRxPacketDistribute(in, buf, 0x0004, AV_PKT_ACP, 1);
        if (st.CsDataValid || (rx->AudioChange & 0x0400))
            AvRxPacketDistribute(in, buf, 0x0400, AV_PKT_CHANNEL_STATUS, 1);
        if (st.AudIfValid || (rx->AudioChange & 0x0002)) {
            AvRxPacketDistribute(in, buf, 0x0002, AV_PKT_AUDIO_IF, 1);
            // Sent again after the InfoFrame, so the channel status has the last word on fields
            // that both parsers write.
            AvRxPacketDistribute(in, buf, 0x0400, AV_PKT_CHANNEL_STATUS, 1);
            if (bInput) AvHandleEvent(in, AV_EVT_RX_AUDIO_CHANGE, nullptr, nullptr);
        }
        if (st.NChange) {
            AvUapiRxGetAudioN(in);
            uint32_t u32N = in->content.audio->AudioN;
            ForEachAudioLeaf(in, [&](AvPort* p) {
                p->content.audio->AudioN = u32N;
                // Here N is also programmed into each leaf, whereas the sample change above only
                // records it.
                AvUapiTxSetAudioN(p);
            });
        }
        // Cleared flags make AvTxAudioPacketUpdate see all packets of the source as different and
        // send them again. This must stay last, because the distribution above sets these bits.
        if (bChanged) ForEachAudioLeaf(in, [](AvPort* p) { p->content.audio->PacketFlags = 0; });
    }
    AvUapiRxHandleAudioIntpt(in, &st);
}

// Video helpers used by the video actions.
void AvForwardOtherVideoPackets(AvPort* in, AvPort* out, uint16_t u16Changed, uint8_t* buf) {
    // AVI, bit 0x0001, is not in the table and is ignored here. A changed packet that the input
    // has lost is switched off by AvPacketForward.
    for (const FlagType& f : kOtherVideo)
        if (u16Changed & f.u16Flag) AvPacketForward(in, out, buf, f.u16Flag, f.u32Type, 0, 0);
}

// The input must have receiver content, which is used here without a check.
void AvDistributeVideoPackets(AvPort* in, const AvVideoIntpt* st, uint8_t* buf) {
    const uint8_t au8Valid[] = {st->SpdValid,  st->HdrValid,   st->MsValid,   st->VsValid,
                                st->Isrc1Valid, st->Isrc2Valid, st->GamutValid};
    static_assert(sizeof(au8Valid) == sizeof(kOtherVideo) / sizeof(kOtherVideo[0]), "one flag per row");
    // AVI goes first, so a VIC taken from the vendor packet is stored after the AVI one.
    if (st->AvIfValid || (in->content.rx->VideoChange & 0x0001)) AvRxPacketDistribute(in, buf, 0x0001, AV_PKT_AVI, 0);
    for (size_t i = 0; i < sizeof(au8Valid); i++) {
        const FlagType& f = kOtherVideo[i];
        if (!au8Valid[i] && !(in->content.rx->VideoChange & f.u16Flag)) continue;
        AvRxPacketDistribute(in, buf, f.u16Flag, f.u32Type, 0);
        // Raised after distribution, so the input's record and outputs are already updated. It
        // also fires when the HDR packet has disappeared.
        if (f.u32Type == AV_PKT_HDR) AvHandleEvent(in, AV_EVT_RX_HDR_INFO, nullptr, nullptr);
    }
}
