// EDID handling of the AV core (see av_edid.h).
//
// CEA-861 extension (block 1) as read here:
//
//   128: 0x02   129: revision   130: DTD offset d   131: flags
//   132 .. 128+d-1: data blocks, each  [tag(3) | length(5)] payload...
//     tag 1 audio (3-byte SADs), 2 video (SVDs), 3 vendor (OUI little
//     endian in bytes 1-3), 4 speakers, 7 extended (byte 1 = extended tag)
//
// Every byte is read through At(), which answers 0 beyond the buffer.
#include "hdmi/av_edid.h"

#include <cstring>
#include <utility>

#include "hdmi/av_event.h"
#include "hdmi/av_kfun.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"
#include "platform/platform.h"

// Reads, checks, parses and builds EDIDs of two 128-byte blocks. On an output, AvTxReadSinkEdid
// fetches the sink's EDID, notes its physical address and raises an event when it looks new, while
// AvTxParseSinkEdid turns it into the capability record declared here. AvEdidCompose builds a new
// EDID from up to two sources, narrowed by such a record. On an input, AvRxGenerateEdid puts the
// port's physical address into the stored EDID and writes the result out. The parsers find their
// data through AvEdidFindBlock and add to counters, so a record must be cleared before it is
// filled. This record and the work buffers are shared by the ports, so calls must not overlap.
AvSinkCaps g_stSinkCaps;

namespace {
uint8_t g_au8RxEdidBuf[AV_EDID_LEN];
uint8_t g_au8SinkEdidBuf[AV_EDID_LEN];
// Kept apart from g_au8SinkEdidBuf so that the EDID handed on by the read step survives the second
// read in AvTxParseSinkEdid.
uint8_t g_au8TxReadBuf[AV_EDID_LEN];

// The position in this table is the index into AvSinkCaps::Vic, so reordering it changes what each
// Vic entry means. VIC 16, for example, is at position 10 and sets Vic[10].
constexpr uint8_t kVicTable[23] = {97, 96, 101, 102, 98, 99, 100, 93, 94, 95, 16, 31,
                                   4,  19, 5,   20,  32, 33, 34, 3,  18, 7,  22};
constexpr uint8_t kY420Vics[4] = {96, 97, 101, 102};
// Each row is EDID bytes 8 and 9 (manufacturer ID) and byte 127, the checksum of the base block,
// which narrows the match to particular EDID contents.
constexpr uint8_t kSixGig[3][3] = {{0x41, 0x0C, 0x08}, {0x20, 0xA3, 0xE2}, {0x06, 0xD8, 0x11}};
// Compared with EDID bytes 8 to 11, the manufacturer ID and the product code.
constexpr uint8_t k300Mhz[5][4] = {
    {0x20, 0xA3, 0x30, 0x00}, {0x20, 0xA3, 0x01, 0x00}, {0x0D, 0x04, 0x30, 0x00},
    {0x4D, 0x79, 0x01, 0x00}, {0x41, 0x0C, 0x00, 0x00}};
constexpr uint8_t kOuiHdmi[3] = {0x03, 0x0C, 0x00};
constexpr uint8_t kOuiHf[3] = {0xD8, 0x5D, 0xC4};
constexpr uint16_t kQuirkMhz = 300;
constexpr uint32_t kFreshSeconds = 30;

inline uint8_t At(const uint8_t* e, uint32_t i) { return i < AV_EDID_LEN ? e[i] : 0; }

// A data block: its offset and the bytes it holds after the tag byte.
struct Block {
    uint32_t off;
    // The length excludes the tag byte, so n equal to len is still the last payload byte.
    uint32_t len;
    // Byte n of the block (0 = tag byte); 0 beyond the block or the EDID.
    uint8_t B(const uint8_t* e, uint32_t n) const { return n <= len ? At(e, off + n) : 0; }
};
// Unpacks the result of AvEdidFindBlock. A search without a match returns 0 and gives off 0, which
// callers test because no real block starts there.
Block ToBlock(uint32_t u32Found) { return Block{u32Found >> 8, u32Found & 0xFF}; }

template <typename T>
void MinNz(T* f, uint32_t v) {
    if (v != 0 && (*f == 0 || v < *f)) *f = (T)v;
}
template <typename T>
void Max(T* f, uint32_t v) {
    if (v > *f) *f = (T)v;
}
// Adds the bit to a counter instead of storing it, so parsing twice without a clear in between
// yields 2 for a flag that is set.
inline void Bit(uint8_t* pCount, uint8_t u8Byte, int s32Bit) { *pCount = (uint8_t)(*pCount + ((u8Byte >> s32Bit) & 1)); }

void DumpEdid(const uint8_t* e) {
    for (uint32_t r = 0; r < 16; r++) {
        const uint8_t* x = e + r * 16;
        AvDebugPrint(" %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", x[0], x[1],
                     x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12], x[13], x[14], x[15]);
    }
}

void ParseVideo(AvSinkCaps* c, const uint8_t* e) {
    Block b = ToBlock(AvEdidFindBlock(e, 2, 0));
    if (b.off == 0) return;
    for (uint32_t i = 1; i <= b.len; i++) {
        // Bit 7 of a short video descriptor can mark a native format, so it is dropped before the
        // table lookup: 0x90 and 0x10 both give VIC 16.
        uint8_t u8Vic = b.B(e, i) & 0x7F;
        for (int k = 0; k < 23; k++)
            if (kVicTable[k] == u8Vic) c->Vic[k] = 1;
    }
}

// Short audio descriptors of the first audio block and of one directly
// behind it. Format codes 0 and 15 are not audio formats of the table.
void ParseAudio(AvSinkCaps* c, const uint8_t* e) {
    Block b = ToBlock(AvEdidFindBlock(e, 1, 0));
    if (b.off == 0) return;
    // Descriptors are merged here per format first, so that a format listed several times raises
    // AudFormat by one only.
    uint8_t au8Present[14] = {0}, au8Chan[14] = {0}, au8Rate[14] = {0}, au8B3[14] = {0};
    for (int s32Pass = 0; s32Pass < 2; s32Pass++) {
        // Steps over whole 3-byte descriptors; with a length of 7 the two at bytes 1 and 4 are
        // read and the odd last byte is ignored.
        for (uint32_t i = 1; i + 2 <= b.len; i += 3) {
            uint8_t u8B1 = b.B(e, i), u8B2 = b.B(e, i + 1), u8B3 = b.B(e, i + 2);
            int f = (u8B1 >> 3) & 0x0F;
            if (f < 1 || f > 14) continue;
            int k = f - 1;
            // Repeated descriptors of one format keep the sample rates they share but the largest
            // channel field. LPCM as 09 7F 07 and 0F 1F 07 gives rates 0x7F & 0x1F = 0x1F and
            // channel field 7, meaning 8 channels.
            au8Rate[k] = au8Present[k] ? (uint8_t)(au8Rate[k] & u8B2) : u8B2;
            Max(&au8Chan[k], u8B1 & 7);
            // Byte 3 depends on the format: for LPCM it is a set of sample sizes, so the common
            // bits stay; for formats 2 to 7 it is a maximum bit rate, so the smaller one stays;
            // for the others the last descriptor wins.
            if (f == 1)
                au8B3[k] = au8Present[k] ? (uint8_t)(au8B3[k] & u8B3) : u8B3;
            else if (f <= 7)
                au8B3[k] = au8Present[k] ? (uint8_t)(u8B3 < au8B3[k] ? u8B3 : au8B3[k]) : u8B3;
            else
                au8B3[k] = u8B3;
            au8Present[k] = 1;
        }
        uint32_t u32Next = b.off + b.len + 1;
        if (s32Pass == 1 || u32Next >= AV_EDID_LEN || (At(e, u32Next) >> 5) != 1) break;
        b = Block{u32Next, (uint32_t)(At(e, u32Next) & 0x1F)};
    }
    for (int k = 0; k < 14; k++) {
        if (!au8Present[k]) continue;
        c->AudFormat[k]++;
        c->AudRate[k] = au8Rate[k];
        c->AudByte3[k] = au8B3[k];
        // The field is the channel count minus one, so a mono-only format (0) leaves AudChannel as
        // it was.
        MinNz(&c->AudChannel[k], au8Chan[k]);
    }
}

//   HDMI VSDB: 4-5 physical address, 6 AI/DC48/DC36/DC30/Y444/../DVI dual,
//   7 max TMDS / 5 MHz, 8 latency (7), I latency (6), HDMI video (5),
//   content types (3..0), then latencies, 3D byte, HDMI_VIC_LEN << 5 byte.
void ParseHdmiVsdb(AvSinkCaps* c, const uint8_t* e) {
    Block b = ToBlock(AvEdidFindBlock(e, 3, 0));
    // Length 5 is the least that still holds the two physical address bytes.
    if (b.off == 0 || b.len < 5) return;
    if (b.B(e, 4) != 0 || b.B(e, 5) != 0) c->Hdmi[15]++;
    uint8_t u8B6 = b.B(e, 6), u8B8 = b.B(e, 8);
    // These land in Hdmi[8] to Hdmi[13]. ComposeHdmiVsdb relies on deep colour bits 6 to 3 being
    // at Hdmi[9] to Hdmi[12], so the order must stay.
    static const int kB6Bits[6] = {7, 6, 5, 4, 3, 0};
    for (int i = 0; i < 6; i++) Bit(&c->Hdmi[8 + i], u8B6, kB6Bits[i]);
    // The unit is 5 MHz: a byte of 0x3C is 60 * 5 = 300 MHz.
    if (b.len >= 7) MinNz(&c->MaxTmdsVsdb, b.B(e, 7) * 5u);
    for (int i = 0; i < 4; i++) Bit(&c->Hdmi[i], u8B8, 3 - i);
    if ((u8B8 & 0x20) == 0) return;
    // Each latency pair present pushes the later fields back by two bytes. Without latencies the
    // 3D byte is 9 and the length byte 10; with both pairs they are 13 and 14.
    uint32_t u32LenIdx = 10 + ((u8B8 & 0x80) ? 2 : 0) + ((u8B8 & 0x40) ? 2 : 0);
    if (u32LenIdx > b.len) return;
    Bit(&c->Hdmi[14], b.B(e, u32LenIdx - 1), 7);
    uint32_t u32Vics = b.B(e, u32LenIdx) >> 5;
    // The count comes from the sink and may claim more entries than the block holds, so the block
    // length bounds the loop as well.
    for (uint32_t i = 1; i <= u32Vics && u32LenIdx + i <= b.len; i++) {
        uint8_t v = b.B(e, u32LenIdx + i);
        // HDMI VIC 1 to 4 are counted in Hdmi[4] to Hdmi[7].
        if (v >= 1 && v <= 4) c->Hdmi[4 + v - 1]++;
    }
}

//   HF-VSDB: 5 max TMDS character rate / 5 MHz, 6 SCDC (7) .. flags,
//   7 max FRL (7-4) + DC 4:2:0 (2-0), 8 flags, 9-10 VRR, 11 DSC flags,
//   12 DSC max FRL (7-4) / slices (3-0), 13 DSC total chunk (5-0).
void ParseHfVsdb(AvSinkCaps* c, const uint8_t* e) {
    Block b = ToBlock(AvEdidFindBlock(e, 3, 1));
    if (b.off == 0 || b.len < 5) return;
    uint8_t u8B6 = b.B(e, 6), u8B7 = b.B(e, 7), u8B8 = b.B(e, 8), u8B11 = b.B(e, 11);
    uint16_t u16Rate = (uint16_t)(b.B(e, 5) * 5u);
    MinNz(&c->MaxTmdsCharRate, u16Rate);
    // Replaces the pixel clock taken from the range limits descriptor, which is why
    // AvEdidParseCaps reads that descriptor before calling this.
    c->MaxPixelClock = c->MaxTmdsCharRate;
    if (b.len >= 7) MinNz(&c->MaxFrl, u8B7 >> 4);
    // The running index fixes the layout of Hf: three flags from byte 7, six from byte 6, six from
    // byte 8, five from byte 11 and two stragglers. Inserting a bit moves every later entry; the
    // SCDC bit, for instance, is at Hf[3]. Bytes beyond a short block read as 0 and add nothing.
    int n = 0;
    static const int kB7Bits[3] = {2, 1, 0};
    for (int bit : kB7Bits) Bit(&c->Hf[n++], u8B7, bit);
    static const int kB6Bits[6] = {7, 0, 1, 2, 3, 6};
    for (int bit : kB6Bits) Bit(&c->Hf[n++], u8B6, bit);
    for (int bit = 5; bit >= 0; bit--) Bit(&c->Hf[n++], u8B8, bit);
    static const int kB11Bits[5] = {7, 6, 2, 1, 0};
    for (int bit : kB11Bits) Bit(&c->Hf[n++], u8B11, bit);
    Bit(&c->Hf[n++], u8B6, 4);
    Bit(&c->Hf[n++], u8B11, 3);
    if (b.len < 8) {
        c->VrrMax = 0;
        c->VrrMin = c->DscMaxFrl = c->DscMaxSlices = c->DscTotalChunk = 0;
        return;
    }
    uint8_t u8B9 = b.B(e, 9), u8B12 = b.B(e, 12);
    // Bits 7 and 6 of byte 9 are bits 9 and 8 of the maximum rate, and its low six bits are the
    // minimum. Byte 9 = 0x70 with byte 10 = 0x20 gives 0x40 * 4 + 32 = 288 and a minimum of 48.
    MinNz(&c->VrrMax, b.B(e, 10) + (u8B9 & 0xC0) * 4u);
    Max(&c->VrrMin, u8B9 & 0x3F);
    MinNz(&c->DscMaxFrl, u8B12 >> 4);
    MinNz(&c->DscMaxSlices, u8B12 & 0x0F);
    MinNz(&c->DscTotalChunk, b.B(e, 13) & 0x3F);
}

// Counts into Y420Hdr[0] to Y420Hdr[3]; the HDR transfer functions use the entries from 4 on. A
// VIC given by both the 4:2:0 video block and the capability map is counted twice.
void CountY420Vic(AvSinkCaps* c, uint8_t u8Vic) {
    for (int k = 0; k < 4; k++)
        if (kY420Vics[k] == u8Vic) c->Y420Hdr[k]++;
}

void ParseExtended(AvSinkCaps* c, const uint8_t* e) {
    Block b = ToBlock(AvEdidFindBlock(e, 7, 0));  // video capability
    if (b.off != 0 && b.len >= 2) {
        uint8_t v = b.B(e, 2);
        Bit(&c->Video[0], v, 7);
        Bit(&c->Video[1], v, 6);
        // The two-bit fields count only when both of their bits are set; values 1 and 2 leave the
        // counter alone.
        c->Video[2] = (uint8_t)(c->Video[2] + (((v >> 2) & 3) == 3));
        c->Video[3] = (uint8_t)(c->Video[3] + ((v & 3) == 3));
        c->Video[6] = (uint8_t)(c->Video[6] + (((v >> 4) & 3) == 3));
    }
    b = ToBlock(AvEdidFindBlock(e, 7, 6));  // HDR static metadata
    if (b.off != 0 && b.len >= 2)
        for (int i = 0; i < 4; i++) Bit(&c->Y420Hdr[4 + i], b.B(e, 2), i);
    b = ToBlock(AvEdidFindBlock(e, 7, 14));  // YCbCr 4:2:0 video
    if (b.off != 0)
        for (uint32_t i = 2; i <= b.len; i++) CountY420Vic(c, b.B(e, i) & 0x7F);
    b = ToBlock(AvEdidFindBlock(e, 7, 5));  // colorimetry
    if (b.off != 0 && b.len >= 2) {
        for (int i = 0; i < 8; i++) Bit(&c->Colorimetry[i], b.B(e, 2), i);
        Bit(&c->Colorimetry[8], b.B(e, 3), 7);
    }
    b = ToBlock(AvEdidFindBlock(e, 7, 15));  // YCbCr 4:2:0 capability map
    Block v = ToBlock(AvEdidFindBlock(e, 2, 0));
    if (b.off != 0 && v.off != 0) {
        // Bit i marks SVD i of the video block; only SVDs the block holds.
        uint32_t u32Svds = v.len, u32Bits = b.len >= 1 ? (b.len - 1) * 8 : 0;
        for (uint32_t i = 0; i < u32Svds && i < u32Bits; i++)
            if ((b.B(e, 2 + i / 8) >> (i % 8)) & 1) CountY420Vic(c, v.B(e, 1 + i) & 0x7F);
    }
    b = ToBlock(AvEdidFindBlock(e, 7, 1));  // vendor-specific video
    if (b.off != 0 && b.B(e, 2) == 0x46 && b.B(e, 3) == 0xD0 && b.B(e, 4) == 0x00) c->DolbyVision++;
}

// A field of 0, meaning not stated, stays 0.
void LowerTo(uint16_t* f, uint16_t u16Max) {
    if (*f > u16Max) *f = u16Max;
}

// The composer's seven detailed timings: 1080p60, 1080p50 (both in the
// base block), 1920x1200, 1366x768, 1080p60 (large screen), 720p60, 720p50.
constexpr uint8_t kComposeDtds[7][18] = {
    {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0xFE, 0x1F, 0x11, 0x00, 0x00, 0x1E},
    {0x02, 0x3A, 0x80, 0xD0, 0x72, 0x38, 0x2D, 0x40, 0x10, 0x2C, 0x45, 0x80, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x1E},
    {0x28, 0x3C, 0x80, 0xA0, 0x70, 0xB0, 0x23, 0x40, 0x30, 0x20, 0x36, 0x00, 0x00, 0x8E, 0x21, 0x00, 0x00, 0x1E},
    {0x7F, 0x21, 0x56, 0xAA, 0x51, 0x00, 0x1E, 0x30, 0x46, 0x8F, 0x33, 0x00, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x1E},
    {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x1E},
    {0x01, 0x1D, 0x00, 0x72, 0x51, 0xD0, 0x1E, 0x20, 0x6E, 0x28, 0x55, 0x00, 0xB9, 0xA8, 0x42, 0x00, 0x00, 0x1E},
    {0x01, 0x1D, 0x00, 0xBC, 0x52, 0xD0, 0x1E, 0x20, 0xB8, 0x28, 0x55, 0x40, 0xB9, 0xA8, 0x42, 0x00, 0x00, 0x1E},
};
// The length field of a data block has five bits, hence 31 payload bytes at most. The first
// kBaseDtds timings go into the base block and the rest into the extension.
constexpr uint32_t kDtdLen = 18, kBaseDtds = 2, kMaxBlockBytes = 31;

// One data block being composed: its payload after the tag byte.
struct Composed {
    uint8_t au8Data[kMaxBlockBytes];
    // Only the first n bytes of the array are set; n of 0 makes AvEdidCompose leave the block out.
    uint32_t n = 0;
};

// Called once per source and appends, so earlier sources come first and their order is kept. An
// entry needs a VIC that is in kVicTable and that the sink also has.
void ComposeVideo(Composed* o, const uint8_t* e, const AvSinkCaps* c) {
    Block b = ToBlock(AvEdidFindBlock(e, 2, 0));
    for (uint32_t i = 1; b.off != 0 && i <= b.len && o->n < kMaxBlockBytes; i++) {
        uint8_t u8Svd = b.B(e, i), u8Vic = u8Svd & 0x7F;
        bool bTaken = false, bDup = false;
        for (int k = 0; k < 23; k++) bTaken = bTaken || (kVicTable[k] == u8Vic && c->Vic[k] != 0);
        // Duplicates are found by the low seven bits, so the first copy decides whether the native
        // bit is set.
        for (uint32_t j = 0; j < o->n; j++) bDup = bDup || (o->au8Data[j] & 0x7F) == u8Vic;
        if (bTaken && !bDup) o->au8Data[o->n++] = u8Svd;
    }
}

// Keeps one descriptor per format, the first that shares a sample rate with the sink. One without
// common rates is skipped and does not block a later descriptor of the same format.
void ComposeAudio(Composed* o, const uint8_t* e, const AvSinkCaps* c) {
    Block b = ToBlock(AvEdidFindBlock(e, 1, 0));
    for (uint32_t i = 1; b.off != 0 && i + 2 <= b.len && o->n + 3 <= kMaxBlockBytes; i += 3) {
        uint8_t u8B1 = b.B(e, i);
        int f = (u8B1 >> 3) & 0x0F;
        if (f < 1 || f > 14 || c->AudFormat[f - 1] == 0) continue;
        bool bDup = false;
        for (uint32_t j = 0; j < o->n; j += 3) bDup = bDup || ((o->au8Data[j] >> 3) & 0x0F) == f;
        uint8_t u8Rates = (uint8_t)(b.B(e, i + 1) & c->AudRate[f - 1]);
        if (bDup || u8Rates == 0) continue;
        uint8_t u8Chan = u8B1 & 7;
        // The channel field drops to the sink's limit, and 0 there means no limit. A source byte
        // of 0x0F with AudChannel[0] = 1 becomes 0x08 | 1 = 0x09, stereo LPCM.
        if (c->AudChannel[f - 1] != 0 && c->AudChannel[f - 1] < u8Chan) u8Chan = c->AudChannel[f - 1];
        o->au8Data[o->n++] = (uint8_t)((u8B1 & 0x78) | u8Chan);
        o->au8Data[o->n++] = u8Rates;
        o->au8Data[o->n++] = b.B(e, i + 2);
    }
}

// The first of the sources that has the block, copied up to u32Max bytes.
void ComposeCopy(Composed* o, const uint8_t* const* apSrc, uint8_t u8Tag, uint32_t u32Max) {
    // The second source is tried only while nothing has been copied. The caller's u32Max must not
    // exceed kMaxBlockBytes, since the copy has no other bound on the array.
    for (int s = 0; s < 2 && o->n == 0; s++) {
        if (apSrc[s] == nullptr) continue;
        Block b = ToBlock(AvEdidFindBlock(apSrc[s], u8Tag, 0));
        for (uint32_t i = 1; b.off != 0 && i <= b.len && i <= u32Max; i++) o->au8Data[o->n++] = b.B(apSrc[s], i);
    }
}

//   HDMI VSDB as composed: OUI (3), physical address (2), byte 6 with only
//   the deep colour bits (6-3) the sink also has, byte 7 max TMDS / 5 MHz
//   no higher than the sink's.
void ComposeHdmiVsdb(Composed* o, const uint8_t* const* apSrc, const AvSinkCaps* c) {
    constexpr uint32_t kVsdbBytes = 7;
    ComposeCopy(o, apSrc, 3, kVsdbBytes);
    // Payload index is block byte minus one, so byte 6 is au8Data[5]; a shorter block has no such
    // byte to mask.
    if (o->n >= 6) {
        uint8_t u8Keep = 0x87;  // AI, DVI dual and the reserved bits pass as they are
        // With 36-bit colour as the sink's one deep colour flag (Hdmi[10]), the mask is 0x87 |
        // 0x20 = 0xA7, and a source byte of 0xB8 becomes 0xA0.
        for (int bit = 6; bit >= 3; bit--)
            if (c->Hdmi[8 + (7 - bit)] != 0) u8Keep = (uint8_t)(u8Keep | 1u << bit);
        o->au8Data[5] &= u8Keep;
    }
    if (o->n >= 7 && c->MaxTmdsVsdb != 0 && o->au8Data[6] > c->MaxTmdsVsdb / 5)
        o->au8Data[6] = (uint8_t)(c->MaxTmdsVsdb / 5);
}
}  // namespace

// Each 128-byte block carries its own checksum in its last byte, so both must be redone after a
// change to the whole EDID.
void AvEdidFixChecksums(uint8_t* e) {
    AvSetChecksum(e, 128, 127);
    AvSetChecksum(e + 128, 128, 127);
}

// Demands the fixed 8-byte header and blocks whose bytes sum to 0 modulo 256. The second block is
// summed only if byte 126 announces an extension.
bool AvEdidValid(const uint8_t* e) {
    static const uint8_t kHeader[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (memcmp(e, kHeader, sizeof(kHeader)) != 0) return false;
    uint32_t u32Blocks = e[126] != 0 ? 2 : 1;
    for (uint32_t b = 0; b < u32Blocks; b++) {
        uint8_t u8Sum = 0;
        for (uint32_t i = 0; i < 128; i++) u8Sum = (uint8_t)(u8Sum + e[b * 128 + i]);
        if (u8Sum != 0) return false;
    }
    return true;
}

// Returns the offset of the two address bytes and copies them to a. Returns 1, with a left at FF
// FF, when there is none; real offsets start at 136, so 1 cannot be mistaken for one. The first
// vendor block met decides: if it is too short or has another OUI, the search ends.
uint8_t AvEdidFindSpa(const uint8_t* e, uint8_t* a) {
    a[0] = a[1] = 0xFF;
    if (e[126] == 0 || e[128] != 0x02 || e[129] != 0x03) return 1;
    uint32_t d = e[130];
    // The timing offset counts from byte 128 and ends the data blocks: d = 0x20 stops the walk at
    // 160. For 3 or less the walk may run up to 255.
    uint32_t u32Limit = d > 3 ? (d + 128) % 256 : 255;
    uint32_t o = 132;
    while (o < u32Limit) {
        uint8_t u8Tag = e[o];
        uint32_t u32Len = u8Tag & 0x1F;
        if ((u8Tag & 0xE0) == 0x60) {
            // The address bytes must lie inside the block and the EDID.
            if (u32Len < 5 || o + 5 >= AV_EDID_LEN) return 1;
            if (At(e, o + 1) != 0x03 || At(e, o + 2) != 0x0C || At(e, o + 3) != 0x00) return 1;
            a[0] = e[o + 4];
            a[1] = e[o + 5];
            AvDebugPrint("SPA Found =%02x,%02x", a[0], a[1]);
            return (uint8_t)(o + 4);
        }
        if (u32Len == 0) return 1;
        o += u32Len + 1;
    }
    return 1;
}

// Returns offset << 8 | length, or 0 when nothing matches: a video block at 132 with 10 bytes
// gives 0x840A. For tag 3, u8Sel 0 picks the HDMI OUI and other values the HF one; for tag 7 it is
// the extended tag; for other tags it has no effect.
uint32_t AvEdidFindBlock(const uint8_t* e, uint8_t u8Tag, uint8_t u8Sel) {
    if (e[1] != 0xFF || e[128] != 0x02) return 0;
    for (uint32_t o = 132; o <= 253;) {
        uint8_t u8Byte = At(e, o);
        uint32_t u32Len = u8Byte & 0x1F;
        bool bMatch = (u8Byte >> 5) == u8Tag;
        if (bMatch && u8Tag == 3) {
            const uint8_t* oui = u8Sel == 0 ? kOuiHdmi : kOuiHf;
            bMatch = At(e, o + 1) == oui[0] && At(e, o + 2) == oui[1] && At(e, o + 3) == oui[2];
        } else if (bMatch && u8Tag == 7) {
            bMatch = At(e, o + 1) == u8Sel;
        }
        if (bMatch) return o << 8 | u32Len;
        // A zero length byte is taken as the end of the blocks, so zero padding stops the walk.
        if (u32Len == 0) return 0;
        o += u32Len + 1;
    }
    return 0;
}

void AvEdidClearCaps(AvSinkCaps* c) { memset(c, 0, sizeof(*c)); }

// Adds to the record, so call AvEdidClearCaps first. The order matters: the HF block may override
// the pixel clock, and the 300 MHz limits come last so that they hold whatever the blocks claimed.
void AvEdidParseCaps(AvSinkCaps* c, const uint8_t* e) {
    static const uint32_t kDescriptors[3] = {72, 90, 108};
    // An 0xFD range limits descriptor gives the maximum pixel clock in units of 10 MHz: 0x1E
    // becomes 300.
    for (uint32_t d : kDescriptors)
        if (e[d] == 0 && e[d + 1] == 0 && e[d + 2] == 0 && e[d + 3] == 0xFD) c->MaxPixelClock = (uint16_t)(e[d + 9] * 10);
    ParseVideo(c, e);
    ParseAudio(c, e);
    ParseHdmiVsdb(c, e);
    ParseHfVsdb(c, e);
    if (e[128] == 0x02) {
        Bit(&c->Video[4], e[131], 4);
        Bit(&c->Video[5], e[131], 5);
    }
    ParseExtended(c, e);
    for (const auto& row : k300Mhz) {
        if (memcmp(&e[8], row, 4) != 0) continue;
        LowerTo(&c->MaxTmdsVsdb, kQuirkMhz);
        LowerTo(&c->MaxTmdsCharRate, kQuirkMhz);
        LowerTo(&c->MaxPixelClock, kQuirkMhz);
    }
}

uint8_t AvEdidIsSixGigSink(const uint8_t* e) {
    for (const auto& row : kSixGig)
        if (e[8] == row[0] && e[9] == row[1] && e[127] == row[2]) return 1;
    return 0;
}

// Either source may be null, and a takes precedence over b. The output is zeroed before the
// sources are read, so it must not overlap them.
AvRet AvEdidCompose(uint8_t* out, const uint8_t* a, const uint8_t* b, const AvSinkCaps* c) {
    if (out == nullptr || c == nullptr) return AvInvalidParameter;
    const uint8_t* const apSrc[2] = {a, b};
    memset(out, 0, AV_EDID_LEN);
    memcpy(out, g_au8RptDefaultInputEdid, 128);
    for (uint32_t k = 0; k < kBaseDtds; k++) memcpy(out + 54 + kDtdLen * k, kComposeDtds[k], kDtdLen);
    out[126] = 1;
    Composed video, audio, speaker, vsdb;
    for (const uint8_t* e : apSrc) {
        if (e == nullptr) continue;
        ComposeVideo(&video, e, c);
        ComposeAudio(&audio, e, c);
    }
    ComposeCopy(&speaker, apSrc, 4, 3);
    ComposeHdmiVsdb(&vsdb, apSrc, c);
    // Data blocks from 132 on: video, audio, speakers, HDMI VSDB.
    uint32_t o = 132;
    const std::pair<uint8_t, const Composed*> kBlocks[] = {{2, &video}, {1, &audio}, {4, &speaker}, {3, &vsdb}};
    for (const auto& blk : kBlocks) {
        if (blk.second->n == 0) continue;
        // The header byte is tag and length: a video block of 10 bytes starts with 2 << 5 | 10 =
        // 0x4A.
        out[o++] = (uint8_t)(blk.first << 5 | blk.second->n);
        memcpy(out + o, blk.second->au8Data, blk.second->n);
        o += blk.second->n;
    }
    out[128] = 0x02;
    out[129] = 0x03;
    // Must be set before the timings are added, because o moves on with them.
    out[130] = (uint8_t)(o - 128);
    uint8_t u8Dtds = 0;
    // Byte 255 stays free for the checksum. The largest blocks take 24 + 31 + 4 + 8 bytes and end
    // at 199, which leaves room for three timings; without data blocks all five fit.
    for (uint32_t k = kBaseDtds; k < 7 && o + kDtdLen <= AV_EDID_LEN - 1; k++, u8Dtds++, o += kDtdLen)
        memcpy(out + o, kComposeDtds[k], kDtdLen);
    // Underscan; basic audio when LPCM passed; the YCbCr formats both the
    // sink and the template offer; the native timings of this block.
    out[131] = (uint8_t)(0x80 | (audio.n != 0 && c->AudFormat[0] != 0 ? 0x40 : 0) | (c->Video[5] != 0 ? 0x20 : 0) |
                         (c->Video[4] != 0 ? 0x10 : 0) | (u8Dtds & 0x0F));
    AvEdidFixChecksums(out);
    return AvOk;
}

// An EDID in state AV_RX_EDID_NEW is used as stored, while in other states its checksums are
// redone and saved first. The port address goes only into the work buffer.
AvRet AvRxGenerateEdid(AvPort* p) {
    AvRxContent* rx = p->content.rx;
    if (rx == nullptr) return AvNotSupported;
    bool bRegenerate = rx->EdidState != AV_RX_EDID_NEW;
    memset(g_au8RxEdidBuf, 0, sizeof(g_au8RxEdidBuf));
    memcpy(g_au8RxEdidBuf, rx->InputEdid, sizeof(g_au8RxEdidBuf));
    if (bRegenerate) {
        AvEdidFixChecksums(g_au8RxEdidBuf);
        // The stored EDID keeps the address it was given: each regeneration
        // derives this input's address from it again, never from its own.
        memcpy(rx->InputEdid, g_au8RxEdidBuf, sizeof(rx->InputEdid));
    }
    uint8_t au8Addr[2];
    uint8_t u8Off = AvEdidFindSpa(g_au8RxEdidBuf, au8Addr);
    // Without an address there is nothing to patch, but the EDID is still written, with offset 1
    // passed along.
    if (u8Off != 1) {
        KfunInsertPhysAddr(p, au8Addr, 0);
        g_au8RxEdidBuf[u8Off] = au8Addr[0];
        g_au8RxEdidBuf[u8Off + 1] = au8Addr[1];
        // The chip serves the address inside the block: keep its checksum true.
        AvSetChecksum(g_au8RxEdidBuf + 128, 128, 127);
    }
    if (bRegenerate) {
        AvDebugPrint("Rx %d Generated Edid Start: ", p->index + 1);
        DumpEdid(g_au8RxEdidBuf);
    }
    KfunRxWriteEdid(p, g_au8RxEdidBuf, u8Off, au8Addr);
    rx->EdidState = AV_RX_EDID_WRITTEN;
    return AvOk;
}

// Does nothing for a sink already parsed. An HDMI output reads and checks the EDID first; other
// port types go straight to the mode and capability calls.
AvRet AvTxReadSinkEdid(AvPort* p) {
    AvTxContent* tx = p->content.tx;
    if (tx == nullptr || tx->EdidState == AV_TX_EDID_PARSED) return AvOk;
    uint8_t* e = g_au8TxReadBuf;
    uint8_t au8Addr[2] = {0xFF, 0xFF};
    if (p->type == DEVICE_PORT_TYPE_HDMI_OUT) {
        // Clearing first keeps an earlier sink's EDID from passing the header test if the read
        // brings no data.
        memset(e, 0, AV_EDID_LEN);
        KfunTxReadEdid(p, e);
        if (e[6] != 0xFF || e[7] != 0x00) {
            AvDebugPrint("Port %d: Edid Checksum Fail, Abort", p->index);
            tx->HpdState = AV_TX_HPD_RELOCK;
            return AvError;
        }
        uint8_t u8Off = AvEdidFindSpa(e, au8Addr);
        // The offset test turns a failed search into address 0 instead of FFFF. Bytes 0x10 and
        // 0x00 give 0x1000, that is 1.0.0.0.
        tx->CecPhyAddr = (u8Off >= 131 && u8Off <= 253) ? (uint16_t)(au8Addr[0] << 8 | au8Addr[1]) : 0;
        KfunCecSetPhysAddr(p);
        // The offset test is needed here too, since a failed search leaves FF FF, which is not
        // zero.
        tx->HdmiSink = ((au8Addr[0] != 0 || au8Addr[1] != 0) && u8Off >= 130 && u8Off <= 254) ? 1 : 0;
        // Seconds since start-up; the first good EDID always notifies.
        uint64_t u64Up = PLAT_NowMs() / 1000;
        // The two block checksums serve as a fingerprint of the last EDID. The event is raised in
        // the first 30 seconds, on the first EDID, or when either checksum differs; otherwise a
        // re-read stays silent.
        if (u64Up <= kFreshSeconds || tx->EdidNotified == 0 || e[127] != tx->EdidSum[0] || e[255] != tx->EdidSum[1]) {
            tx->EdidSum[0] = e[127];
            tx->EdidSum[1] = e[255];
            tx->EdidNotified = 1;
            AvHandleEvent(p, AV_EVT_TX_SINK_EDID, e, au8Addr);
        }
    }
    AvUapiTxSetHdmiMode(p);
    AvUapiTxSetSinkCapability(p);
    return AvOk;
}

// Reads the EDID again, falls back to in when the new copy is invalid, and rebuilds the shared
// record from scratch, so the record describes the sink parsed last.
AvRet AvTxParseSinkEdid(AvPort* p, const uint8_t* in) {
    AvTxContent* tx = p->content.tx;
    if (tx == nullptr) return AvOk;
    memset(g_au8SinkEdidBuf, 0, sizeof(g_au8SinkEdidBuf));
    KfunTxReadEdid(p, g_au8SinkEdidBuf);
    // A failed re-read keeps the EDID the read step just checked.
    if (!AvEdidValid(g_au8SinkEdidBuf) && in != nullptr && in != g_au8SinkEdidBuf)
        memcpy(g_au8SinkEdidBuf, in, AV_EDID_LEN);
    AvEdidClearCaps(&g_stSinkCaps);
    AvEdidParseCaps(&g_stSinkCaps, g_au8SinkEdidBuf);
    memcpy(tx->SinkEdid, g_au8SinkEdidBuf, sizeof(tx->SinkEdid));
    AvDebugPrint("Tx %d Read Edid Start: ", p->index - 3);
    DumpEdid(g_au8SinkEdidBuf);
    // The comparison with 1 relies on the counters having been cleared above. A rate of 600
    // corresponds to a block byte of 0x78, 120 * 5.
    tx->Sink6GMute = ((g_stSinkCaps.Hf[AV_HF_SCDC] == 1 || g_stSinkCaps.MaxTmdsCharRate == 600) &&
                      AvEdidIsSixGigSink(g_au8SinkEdidBuf))
                         ? 1
                         : 0;
    tx->SinkCaps = 0xFFFFFFFF;
    return AvOk;
}

// Clears the shared buffers and the record; state kept in the ports, such as EdidState, EdidSum
// and EdidNotified, is untouched.
void AvEdidTestReset(void) {
    memset(g_au8RxEdidBuf, 0, sizeof(g_au8RxEdidBuf));
    memset(g_au8SinkEdidBuf, 0, sizeof(g_au8SinkEdidBuf));
    memset(g_au8TxReadBuf, 0, sizeof(g_au8TxReadBuf));
    AvEdidClearCaps(&g_stSinkCaps);
}
