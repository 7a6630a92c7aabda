// InfoFrames and packets: parsing into the content records, the AVI adjust
// for a video processor in the path, forwarding from an input to its
// outputs, the per-pass audio update of an output and the input audio
// interrupt handling. Callers hold the device-layer lock.
//
// Packet buffer (AV_PACKET_LEN bytes):
//   0 type code | 1 version | 2 length | 3 checksum (PB0) | 4.. PB1, PB2 ...
// The channel-status buffer: CS0..CS4, then the layout bit.
#ifndef RX_HDMI_AV_PACKET_H
#define RX_HDMI_AV_PACKET_H

#include "hdmi/av_types.h"

constexpr uint32_t AV_PACKET_LEN = 32;

// Packet types of the chip.
enum {
    AV_PKT_AVI = 0, AV_PKT_AUDIO_IF = 1, AV_PKT_ACP = 2, AV_PKT_SPD = 3, AV_PKT_ISRC1 = 4, AV_PKT_ISRC2 = 5,
    AV_PKT_GAMUT = 6, AV_PKT_GC = 7, AV_PKT_MPEG = 8, AV_PKT_VSIF = 9, AV_PKT_CHANNEL_STATUS = 10, AV_PKT_HDR = 14,
};

// 0 for types 0-6, 8, 9, 10 and 14; -4 for the others.
AvRet AvPacketParse(AvPort* port, uint32_t u32Type, uint8_t* buf);
AvRet AvInfoFrameAdjust(AvPort* out, uint32_t u32Type, uint8_t* buf);
// kind 0 video, 1 audio flags; mode 0 read if present, 1 always read,
// 2 and above use the buffer as given.
void AvPacketForward(AvPort* in, AvPort* out, uint8_t* buf, uint16_t u16Flag, uint32_t u32Type, uint8_t u8Kind,
                     uint8_t u8Mode);
void AvRxPacketDistribute(AvPort* in, uint8_t* buf, uint16_t u16Flag, uint32_t u32Type, uint8_t u8Kind);
AvRet AvTxAudioPacketUpdate(AvPort* out);
void AvRxAudioIntpt(AvPort* in);
// Video packets other than AVI and general control: forward the changed
// ones to an output; distribute (AVI first) those the interrupt or the Rx
// change word names, with AV event 91 after the HDR InfoFrame.
void AvForwardOtherVideoPackets(AvPort* in, AvPort* out, uint16_t u16Changed, uint8_t* buf);
void AvDistributeVideoPackets(AvPort* in, const AvVideoIntpt* st, uint8_t* buf);

#endif  // RX_HDMI_AV_PACKET_H
