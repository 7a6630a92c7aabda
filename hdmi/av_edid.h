// EDID handling: the input EDID regeneration and write, the physical
// address search, the sink EDID read and parse into a capability summary,
// and the sink quirk tables. Every read of EDID bytes is bounded to the 256
// bytes of the buffer. Callers hold the device-layer lock.
#ifndef RX_HDMI_AV_EDID_H
#define RX_HDMI_AV_EDID_H

#include <cstdint>

#include "hdmi/av_types.h"

constexpr uint32_t AV_EDID_LEN = 256;

// Capability summary of one parsed sink EDID. Counts say how many blocks or
// bits announced a feature; "min" fields keep the smallest non-zero value,
// "max" fields the largest.
typedef struct AvSinkCaps {
    uint8_t Vic[23];             // VIC flags, positions of the VIC table
    uint8_t AudFormat[14];       // audio formats 1..14 present (count)
    uint8_t AudRate[14];         // AND of SAD byte 2
    uint8_t AudChannel[14];      // min channel code
    uint8_t AudByte3[14];        // code 1 AND, 2..7 min, 8..14 last
    uint8_t Hdmi[16];            // content types 3..0, HDMI_VIC 1..4, byte 6 bits 7,6,5,4,3,0, 3D, PA
    uint8_t MaxFrl;              // min, HF-VSDB byte 7 >> 4
    uint16_t MaxTmdsVsdb;        // MHz, min
    uint16_t MaxPixelClock;      // MHz
    uint16_t MaxTmdsCharRate;    // MHz, min
    uint16_t VrrMax;             // min
    uint8_t VrrMin;              // max
    uint8_t DscMaxFrl;           // min
    uint8_t DscMaxSlices;        // min
    uint8_t DscTotalChunk;       // min
    uint8_t Hf[22];              // HF-VSDB bit counts
    uint8_t Video[7];            // QY, QS, S_IT=3, S_CE=3, 4:2:2, 4:4:4, S_PT=3
    uint8_t Y420Hdr[8];          // VIC 96, 97, 101, 102 in 4:2:0; HDR EOTF bits 0..3
    uint8_t Colorimetry[9];      // byte 2 bits 0..7, byte 3 bit 7
    uint8_t DolbyVision;
} AvSinkCaps;
extern AvSinkCaps g_stSinkCaps;

// Index in AvSinkCaps::Hf of the SCDC-present count.
constexpr int AV_HF_SCDC = 3;

// Rewrites bytes 127 and 255 so that each block sums to 0.
void AvEdidFixChecksums(uint8_t* pu8Edid);
// 1 when the header is complete and every present block sums to 0.
bool AvEdidValid(const uint8_t* pu8Edid);
// Offset of the HDMI VSDB physical address, or 1 when there is none; the
// address bytes (high first) or 0xFF 0xFF. The address always lies inside
// the extension block.
uint8_t AvEdidFindSpa(const uint8_t* pu8Edid, uint8_t* pu8Addr);
// (offset << 8) | length of the first matching data block, 0 when absent.
// Tag 3: selector 0 HDMI VSDB, 1 HF-VSDB; tag 7: the extended tag.
uint32_t AvEdidFindBlock(const uint8_t* pu8Edid, uint8_t u8Tag, uint8_t u8Sel);
void AvEdidClearCaps(AvSinkCaps* pstCaps);
void AvEdidParseCaps(AvSinkCaps* pstCaps, const uint8_t* pu8Edid);
// 1 for the sinks of the 6G-mute table (bytes 8, 9 and 127).
uint8_t AvEdidIsSixGigSink(const uint8_t* pu8Edid);

// Merged EDID of two sources (either may be null) for a sink with the given
// capabilities: the built-in base block, then an extension whose data
// blocks come from the sources as far as the sink takes them (VICs it
// lists, audio formats it plays at the rates it plays, the first speaker
// block, the first HDMI VSDB with the deep colour and TMDS limit it
// shares) and the built-in detailed timings in the space left. -2 without
// an output buffer or capabilities.
AvRet AvEdidCompose(uint8_t* pu8Out, const uint8_t* pu8EdidA, const uint8_t* pu8EdidB, const AvSinkCaps* pstCaps);

// Input side: write the stored input EDID (regenerated unless the state is
// 3) with this input's physical address to the chip; state 5 after.
AvRet AvRxGenerateEdid(AvPort* port);
// Output side: the sink EDID step of PlugTxEdidManage (0, or -1 when the
// header failed) and the parse of AV event 90 (in: the EDID just read).
AvRet AvTxReadSinkEdid(AvPort* port);
AvRet AvTxParseSinkEdid(AvPort* port, const uint8_t* in);

// Tests: clear the module buffers and the capability record.
void AvEdidTestReset(void);

#endif  // RX_HDMI_AV_EDID_H
