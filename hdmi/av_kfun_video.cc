// The video and interrupt actions of the AV core (see av_kfun.h): the
// input's video state carried to its outputs.
#include <cstring>

#include "hdmi/av_event.h"
#include "hdmi/av_kfun.h"
#include "hdmi/av_packet.h"
#include "hdmi/av_port.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"

namespace {
// Keeps the outputs in step with the video state of their input, by two routes. Interrupts of a
// stable input push mute, colour depth and packets down to the leaves at once, while
// KfunTxVideoUpdate runs for each output and pulls whatever still differs. The two share the
// PacketFlags of both ports: a bit that differs marks a packet to send or withdraw. Colour depth
// is always computed into the output's content before a chip call applies it.
constexpr uint16_t kFlagAvi = 0x0001;
constexpr uint16_t kFlagGc = 0x0080;
// Must stay above the 34 passes that Settled in the HDCP actions asks for, or no output would ever
// count as settled.
constexpr uint8_t kMaxPasses = 36;

template <typename F>
void ForEachLeaf(AvPort* in, F fn) {
    AvPort* leaf = nullptr;
    while (AvNextVideoDownstreamPort(in, leaf, &leaf) == AvOk) fn(leaf);
}
// Guarantees video content only; callbacks that use tx or audio content check it themselves.
template <typename F>
void ForEachHdmiOut(AvPort* in, F fn) {
    ForEachLeaf(in, [&](AvPort* leaf) {
        if (leaf->type == DEVICE_PORT_TYPE_HDMI_OUT && leaf->content.video != nullptr) fn(leaf);
    });
}

// The general control packet (AV mute) on an output: byte 1 sends it.
void WriteGc(AvPort* out, uint8_t u8On) {
    uint8_t u8Byte = u8On;
    AvUapiTxWritePacket(out, AV_PKT_GC, &u8Byte, 1);
}

// Copies without comparing, so the chip is written even when the value is unchanged. Both ports
// need video content.
void MirrorAvMute(AvPort* in, AvPort* out, const char* pszWhy) {
    out->content.video->Mute.AvMute = in->content.video->Mute.AvMute;
    AvDebugPrint("%s", pszWhy);
    AvUapiTxSetAvMute(out);
}
}  // namespace

// Picks the output depth from the input's depth, clock and colour space and the sink's capability
// bits. It only stores the result; the caller passes it to the chip.
void KfunTxColorDepth(AvPort* in, AvPort* out) {
    const AvVideoContent* vi = in->content.video;
    AvVideoContent* vo = out->content.video;
    if (vi == nullptr || vo == nullptr || out->content.tx == nullptr) return;
    uint32_t u32Caps = out->content.tx->SinkCaps;
    auto Lacks = [&](int bit) { return ((u32Caps >> bit) & 1) == 0; };
    uint32_t u32Cd = vi->Cd;
    bool bFast = vi->TmdsClock >= 276;
    bool b420 = vi->ColorSpace == AV_COLOR_YCBCR_420;
    // There is no step from 36 down to 30: a depth the sink lacks becomes 24 directly. For
    // example, 36 at clock 297 with bit 26 set but bit 6 clear gives 24, while at clock 270 it
    // stays 36. Depths other than 30 and 36 pass unchanged.
    if (u32Cd == 36 && (Lacks(26) || (bFast && (Lacks(6) || (b420 && Lacks(3)))))) u32Cd = 24;
    if (u32Cd == 30 && (Lacks(27) || (bFast && (Lacks(7) || (b420 && Lacks(2)))))) u32Cd = 24;
    // Applies even when the capability bits would allow the deeper colour.
    if (out->content.tx->Sink6GMute && vi->TmdsClock > 290 && (u32Cd == 30 || u32Cd == 36)) u32Cd = 24;
    vo->Cd = u32Cd;
    AvDebugPrint("Tx Port %d: Color Depth = %d", out->index, (int)u32Cd);
}

void KfunTxClearPacketFlags(AvPort* in) {
    ForEachHdmiOut(in, [](AvPort* out) {
        // The next input's packets then all differ from these flags and are sent afresh.
        out->content.video->PacketFlags = 0;
        if (out->content.audio != nullptr) out->content.audio->PacketFlags = 0;
        if (out->content.tx != nullptr) out->content.tx->PktCheck[0] = out->content.tx->PktCheck[1] = -1;
    });
}

void KfunRxVideoIntpt(AvPort* in) {
    AvRxContent* rx = in->content.rx;
    AvVideoContent* v = in->content.video;
    if (rx == nullptr || v == nullptr || !rx->PlugStable) return;
    AvVideoIntpt st{};
    AvRet s32Read = AvUapiRxGetVideoIntpt(in, &st);
    // Cleared even when the read failed, and the handler at the end also runs then; only the
    // packet work between them is skipped.
    AvUapiRxClearVideoIntpt(in, &st);
    // A changed or bad TMDS clock: nothing of this pass's packets holds.
    bool bSkip = s32Read != AvOk || st.DeRegenLck || st.u8Spare3 || st.NewTmds || st.BadTmdsClk;
    if (!bSkip) {
        uint8_t buf[AV_PACKET_LEN] = {0};
        if (st.AvMute) {
            // The input's mute byte is refreshed first, because the outputs copy it from there.
            AvUapiRxGetAvMute(in);
            ForEachLeaf(in, [&](AvPort* leaf) {
                if (leaf->type == DEVICE_PORT_TYPE_HDMI_OUT && leaf->content.video != nullptr) {
                    MirrorAvMute(in, leaf, "from Intpt.AvMute-->");
                    leaf->content.video->PacketFlags |= kFlagGc;
                }
                // The packet goes to each video leaf, the mute byte and flag only to HDMI outputs.
                WriteGc(leaf, 1);
            });
        }
        if (st.HdmiModeChg) AvUapiRxGetHdmiMode(in);
        if (st.Vid3dDet) AvUapiRxGetTiming(in);
        if (st.DeepClrChg) {
            // KfunTxColorDepth works from the input's stored depth, so this must be read before
            // the outputs are visited.
            AvUapiRxGetColorDepth(in);
            ForEachHdmiOut(in, [&](AvPort* out) {
                KfunTxColorDepth(in, out);
                AvUapiTxSetColorDepth(out);
            });
        }
        AvDistributeVideoPackets(in, &st, buf);
        // Besides the interrupt, a pending change bit also leads here; it is used up at once so
        // that it acts only once.
        if (st.GcValid || (rx->VideoChange & kFlagGc)) {
            rx->VideoChange = (uint16_t)(rx->VideoChange & ~kFlagGc);
            // Tells a packet that is present from one that has gone. If it has gone, the outputs
            // lose the flag and get a zero byte, but their stored mute and depth stay.
            bool bGc = (v->PacketFlags & kFlagGc) != 0;
            if (bGc) {
                AvUapiRxGetAvMute(in);
                AvUapiRxGetColorDepth(in);
            }
            ForEachHdmiOut(in, [&](AvPort* out) {
                if (bGc) {
                    KfunTxColorDepth(in, out);
                    AvUapiTxSetColorDepth(out);
                    MirrorAvMute(in, out, "from Intpt.GcValid-->");
                    out->content.video->PacketFlags |= kFlagGc;
                } else {
                    out->content.video->PacketFlags = (uint16_t)(out->content.video->PacketFlags & ~kFlagGc);
                }
                WriteGc(out, bGc ? 1 : 0);
            });
        }
    }
    AvUapiRxHandleVideoIntpt(in, &st);
}

// Both input reads come first, since the timing copy and the depth choice for each output depend
// on them.
void KfunRxInfoUpdate(AvPort* in) {
    AvUapiRxGetColorDepth(in);
    AvUapiRxGetTiming(in);
    const AvVideoContent* vi = in->content.video;
    if (vi == nullptr) return;
    ForEachHdmiOut(in, [&](AvPort* out) {
        AvVideoContent* vo = out->content.video;
        AvCopyVideoTiming(vo, vi);
        KfunTxColorDepth(in, out);
        // Last, so that the chip call finds the new timing and depth in the output's content.
        AvUapiTxSetTiming(out);
    });
}

AvRet KfunTxVideoUpdate(AvPort* out) {
    AvPort* in = nullptr;
    if (AvGetTopVideoUpstreamPort(out, &in) != AvOk) return AvNotAvailable;
    AvVideoContent* vo = out->content.video;
    AvVideoContent* vi = in->content.video;
    AvTxContent* tx = out->content.tx;
    if (vo == nullptr || vi == nullptr || tx == nullptr) return AvNotAvailable;
    if (tx->PassCount < kMaxPasses) tx->PassCount++;
    // A bit is set for a packet that appeared or vanished: input 0x0081 against output 0x0001
    // gives 0x0080, so only the general control packet is handled.
    uint16_t u16Changed = (uint16_t)(vi->PacketFlags ^ vo->PacketFlags);
    AvPort* up = out->vUpstream;
    bool bForced = false;
    if (up == in) {
        // A new colour space under an AVI flag that both sides already have leaves no trace in the
        // comparison, so the change bit is set by hand.
        if ((vi->PacketFlags & kFlagAvi) && vi->ColorSpace != vo->ColorSpace) {
            vo->ColorSpace = vi->ColorSpace;
            vo->InColorCode = vi->InColorCode;
            u16Changed |= kFlagAvi;
        }
    } else if (up != nullptr && (up->type == DEVICE_PORT_TYPE_VIDEO_SCALER || up->type == DEVICE_PORT_TYPE_VIDEO_COLOR)) {
        uint8_t* pMark = up->type == DEVICE_PORT_TYPE_VIDEO_SCALER
                             ? (up->content.scaler != nullptr ? &up->content.scaler->Update : nullptr)
                             : (up->content.color != nullptr ? &up->content.color->Update : nullptr);
        // The mark 3 holds one bit for each Tx core still to apply the change.
        uint8_t u8Bit = out->core[0] == 0 ? 0x1 : (out->core[0] == 1 ? 0x2 : 0);
        if (pMark != nullptr && (*pMark & u8Bit)) {
            *pMark = (uint8_t)(*pMark & ~u8Bit);
            bForced = true;
        }
    }
    uint8_t buf[AV_PACKET_LEN] = {0};
    if (u16Changed & kFlagAvi) AvPacketForward(in, out, buf, kFlagAvi, AV_PKT_AVI, 0, 0);
    if (bForced) AvPacketForward(in, out, buf, kFlagAvi, AV_PKT_AVI, 0, 1);
    AvForwardOtherVideoPackets(in, out, u16Changed, buf);
    if (u16Changed & kFlagGc) {
        if (vi->PacketFlags & kFlagGc) {
            // The depth is read anew because the general control packet carries it.
            AvUapiRxGetColorDepth(in);
            KfunTxColorDepth(in, out);
            AvUapiTxSetColorDepth(out);
            vo->PacketFlags |= kFlagGc;
            WriteGc(out, 1);
        } else {
            vo->PacketFlags = (uint16_t)(vo->PacketFlags & ~kFlagGc);
            WriteGc(out, 0);
        }
    }
    // A DVI source sends no AVI InfoFrame to announce its colour space, so fixed values are set
    // according to what feeds the output.
    if (in->content.rx != nullptr && in->content.rx->HdmiMode == 0 && in->type == DEVICE_PORT_TYPE_HDMI_IN && up != nullptr) {
        switch (up->type) {
            case DEVICE_PORT_TYPE_HDMI_IN: case DEVICE_PORT_TYPE_RX_NO_HDCP: case DEVICE_PORT_TYPE_RX_NO_PLUG:
            case DEVICE_PORT_TYPE_RX_VIDEO: case DEVICE_PORT_TYPE_AUDIO: case DEVICE_PORT_TYPE_HDMI_OUT:
            case DEVICE_PORT_TYPE_TX_NO_CEC: case DEVICE_PORT_TYPE_TX_NO_PLUG: case DEVICE_PORT_TYPE_RESERVED_10:
            // These upstream types keep the colour values already stored.
            case DEVICE_PORT_TYPE_TX_VIDEO: case DEVICE_PORT_TYPE_AUDIO_14: break;
            case DEVICE_PORT_TYPE_VIDEO_SCALER:
                if (up->content.scaler != nullptr) up->content.scaler->ColorSpace = AV_COLOR_RGB;
                vo->ColorSpace = AV_COLOR_RGB;
                vo->InColorCode = 0x80;
                break;
            case DEVICE_PORT_TYPE_VIDEO_COLOR:
                if (up->content.color != nullptr) {
                    // The converter is told that its input is RGB, while the output below is
                    // marked 4:2:0.
                    up->content.color->InputColorSpace = AV_COLOR_RGB;
                    up->content.color->InputColorimetry = 0x80;
                }
                vo->ColorSpace = AV_COLOR_YCBCR_420;
                vo->InColorCode = 0x42;
                break;
            default:
                vo->ColorSpace = AV_COLOR_RGB;
                vo->InColorCode = 0x80;
                break;
        }
    }
    // Comes last because the branches above may have changed the colour space and colour code.
    AvUapiTxSetCsc(out);
    return AvOk;
}
