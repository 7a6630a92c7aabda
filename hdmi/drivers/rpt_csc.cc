// Colour handling and packet writing of the repeater drivers: colour-code
// normalisation, the Tx colour-space converter's coefficient rows, the AVI
// InfoFrame rewrite for what the converter produces, and the InfoFrame and
// packet writer by packet type.
#include <cstring>

#include "hdmi/av_packet.h"
#include "hdmi/av_picture_ratio.h"
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Colour codes: bits 0-1 colorimetry (C1C0), bits 2-4 extended colorimetry
// (EC2..EC0), bits 6-7 quantisation range (Q1Q0 for RGB, YQ1YQ0 for YCbCr).
constexpr uint32_t kCodeRgbDefault = 0x00, kCodeRgbLimited = 0x40, kCodeRgbFull = 0x80;
// It matches no conversion row and no YCbCr code. DrvNormalizeColorCode passes it through
// unchanged, so DrvTxLoadCscCoeffs can test for it after normalising and switch the converter off.
constexpr uint32_t kCodeNone = 0xFF;  // no signal information
// The three helpers split one code into the values the InfoFrame fields take. For example 0x47
// gives colorimetry 3, extended colorimetry 1 and range 1, while 0x07 differs only in its range,
// 0.
uint8_t CodeColorimetry(uint32_t code) { return static_cast<uint8_t>(code & 3); }
uint8_t CodeExtColorimetry(uint32_t code) { return static_cast<uint8_t>((code >> 2) & 7); }
uint8_t CodeRange(uint32_t code) { return static_cast<uint8_t>((code >> 6) & 3); }

// Conversion rows: input code, output code, twelve big-endian coefficient
// words (bits 5-7 of the first byte are the converter's control bits).
struct CscRow {
    // Both codes are compared exactly with normalised codes, so a row keyed on 0x00, 0x01, 0x02,
    // 0x41 or 0x42 could not be found.
    uint8_t u8In, u8Out;
    uint16_t au16Coef[12];
};
// The position of a row matters: RowOnChip picks out rows 20, 21, 23 and 24 by index. Inserting,
// removing or reordering rows means changing those numbers, as well as the loop bounds of 30 in
// DrvCscRowCount and DrvCscFind.
constexpr CscRow kCscRows[30] = {
    {0x80, 0x47, {0x882D, 0xF893, 0xFF3F, 0x0800, 0x0368, 0x0B71, 0x0127, 0x0000, 0xFE21, 0xF9B2, 0x082D, 0x0800}},
    {0x80, 0x43, {0x882D, 0xF927, 0xFEAC, 0x0800, 0x04C9, 0x0964, 0x01D3, 0x0000, 0xFD3F, 0xFA93, 0x082D, 0x0800}},
    {0x40, 0x43, {0x8984, 0xF808, 0xFE74, 0x0800, 0x0591, 0x0AEE, 0x021F, 0xFED6, 0xFCCC, 0xF9B0, 0x0984, 0x0800}},
    {0x40, 0x47, {0x8984, 0xF75C, 0xFF20, 0x0800, 0x03F7, 0x0D50, 0x0157, 0xFED6, 0xFDD2, 0xF8AA, 0x0984, 0x0800}},
    {0x40, 0x07, {0x882E, 0x1893, 0x1F3F, 0x0800, 0x0367, 0x0B71, 0x0128, 0x0000, 0x1E21, 0x19B2, 0x082D, 0x0800}},
    {0x80, 0x07, {0x86FF, 0x19A6, 0x1F5B, 0x0800, 0x02E9, 0x09CB, 0x00FD, 0x0100, 0x1E66, 0x1A9B, 0x06FF, 0x0800}},
    {0x40, 0x03, {0x882E, 0x1926, 0x1EAC, 0x0800, 0x04C9, 0x0965, 0x01D2, 0x0000, 0x1D3F, 0x1A93, 0x082E, 0x0800}},
    {0x80, 0x03, {0x86FF, 0x1A24, 0x1EDD, 0x0800, 0x0418, 0x080A, 0x018F, 0x0100, 0x1DA5, 0x1B5C, 0x06FF, 0x0800}},
    {0x40, 0x80, {0xA950, 0x0000, 0x0000, 0x1F6B, 0x0000, 0x0950, 0x0000, 0x1F6B, 0x0000, 0x0000, 0x0950, 0x1F6B}},
    {0x80, 0x40, {0x8DBC, 0x0000, 0x0000, 0x0100, 0x0000, 0x0DBC, 0x0000, 0x0100, 0x0000, 0x0000, 0x0DBC, 0x0100}},
    {0x07, 0x40, {0xAC53, 0x0800, 0x0000, 0x19D6, 0x1C56, 0x0800, 0x1E88, 0x0291, 0x1FFF, 0x0800, 0x0E85, 0x18BE}},
    {0x03, 0x40, {0xAAF8, 0x0800, 0x0000, 0x1A84, 0x1A6A, 0x0800, 0x1D50, 0x0423, 0x1FFC, 0x0800, 0x0DDE, 0x1913}},
    {0x07, 0x80, {0xAC53, 0x0800, 0x0000, 0x19D6, 0x1C56, 0x0800, 0x1E88, 0x0291, 0x1FFF, 0x0800, 0x0E85, 0x18BE}},
    {0x03, 0x80, {0xAAF8, 0x0800, 0x0000, 0x1A84, 0x1A6A, 0x0800, 0x1D50, 0x0423, 0x1FFC, 0x0800, 0x0DDE, 0x1913}},
    {0x47, 0x80, {0xAC52, 0x0800, 0x0000, 0xF9D7, 0xFC54, 0x0800, 0xFE89, 0x0291, 0x0000, 0x0800, 0x0E87, 0xF8BC}},
    {0x43, 0x80, {0xAAF8, 0x0800, 0x0000, 0xFA84, 0xFA6A, 0x0800, 0xFD50, 0x0423, 0x0000, 0x0800, 0x0DDB, 0xF912}},
    {0x03, 0x07, {0xA833, 0x0000, 0x0099, 0x1F99, 0x1E56, 0x0800, 0x1F13, 0x014B, 0x00EA, 0x0000, 0x0826, 0x1F78}},
    {0x07, 0x03, {0xA7DD, 0x0000, 0x1F6C, 0x005B, 0x0188, 0x0800, 0x00CB, 0x1ED6, 0x1F1D, 0x0000, 0x07EB, 0x007B}},
    {0x43, 0x07, {0xA72D, 0x0000, 0x0087, 0x0025, 0x1E89, 0x06DE, 0x1F41, 0x019B, 0x00CB, 0x0000, 0x0721, 0x0009}},
    {0x07, 0x43, {0xA8EB, 0x0000, 0x1F58, 0x1FDE, 0x01C9, 0x0950, 0x00EC, 0x1F25, 0x1EFF, 0x0000, 0x08FA, 0x031F}},
    {0x03, 0x43, {0xA91B, 0x0000, 0x0000, 0x1F6E, 0x0000, 0x0950, 0x0000, 0x1F6B, 0x0000, 0x0000, 0x091B, 0x1F6E}},
    {0x43, 0x03, {0x8E10, 0x0000, 0x0000, 0x00F8, 0x0000, 0x0DC0, 0x0000, 0x0100, 0x0000, 0x0000, 0x0E10, 0x00F8}},
    {0x03, 0x47, {0xA956, 0x0000, 0x00AE, 0x1EFE, 0x1E0E, 0x095A, 0x1EEC, 0x00ED, 0x010B, 0x0000, 0x0946, 0x1ED7}},
    {0x07, 0x47, {0xA91A, 0x0000, 0x0000, 0xFF73, 0x0000, 0x094F, 0x0000, 0xFF6B, 0x0000, 0x0000, 0x091A, 0xFF73}},
    {0x47, 0x07, {0x8E0E, 0x0000, 0x0000, 0x00F8, 0x0000, 0x0DB0, 0x2000, 0x1F25, 0x2000, 0x0000, 0x0E0E, 0x00F8}},
    {0x47, 0x03, {0x8DD2, 0x0000, 0x1EFD, 0x0198, 0x02B1, 0x0DB0, 0x0164, 0x1D1A, 0x1E72, 0x0000, 0x0DEA, 0x01D2}},
    {0x47, 0x40, {0xAAD4, 0x0708, 0x0000, 0xFB16, 0xFCD8, 0x06E0, 0xFEBE, 0x02B5, 0x0000, 0x0708, 0x0CC5, 0xFA1E}},
    {0x43, 0x40, {0xA9A4, 0x0708, 0x0000, 0xFBAE, 0xFB34, 0x06E0, 0xFDB1, 0x040E, 0x0000, 0x0708, 0x0C2E, 0xFA69}},
    {0x43, 0x47, {0xA834, 0x0000, 0x009A, 0xFF99, 0xFE56, 0x0800, 0xFF13, 0x014B, 0x00EB, 0x0000, 0x08D1, 0xFF22}},
    {0x47, 0x43, {0xA7DE, 0x0000, 0xFF6C, 0x005B, 0x0189, 0x0800, 0x00CB, 0xFED6, 0xFF1D, 0x0000, 0x07EB, 0x007C}},
};

// The rows that only change the quantisation range (0x03 / 0x43 and 0x07 /
// 0x47); the chips without them carry 26 rows.
bool RowOnChip(const RPT_CHIP_S& c, int i) {
    // Counting from zero, the four indices are 0x03 to 0x43, 0x43 to 0x03, 0x07 to 0x47 and 0x47
    // to 0x07. Rows that change range and colorimetry together, such as 0x03 to 0x47 at index 22,
    // stay on every chip.
    return c.bCscRangeRows || !(i == 20 || i == 21 || i == 23 || i == 24);
}

// Membership is by exact value, not by bits: the list holds eight colorimetry codes, once with
// range 0 and once with range 1 (bit 6 set). Anything else, including the RGB codes, 0xFF and a
// code with range 2, counts as not YCbCr.
bool IsYcbcrCode(uint32_t code) {
    static constexpr uint8_t kYcbcr[] = {0x01, 0x02, 0x03, 0x07, 0x0B, 0x0F, 0x17, 0x1B,
                                         0x41, 0x42, 0x43, 0x47, 0x4B, 0x4F, 0x57, 0x5B};
    for (uint8_t k : kYcbcr)
        if (code == k) return true;
    return false;
}

// An output the packet writers serve: one of the chip's packet ports, with
// a core or a sink where the chip asks for one.
bool PacketPort(const RPT_CHIP_S& c, const AvPort* p) {
    // Outputs start at index 4, so with u8PacketPorts equal to 2 the ports 4 and 5 pass. The lower
    // bound is tested separately because inputs or other ports can have smaller indices.
    if (p->index < 4 || p->index >= 4 + c.u8PacketPorts) return false;
    if (c.bPacketNeedsCore && p->core[0] == 0xFF) return false;
    return !c.bPacketNeedsSink || (p->content.tx != nullptr && p->content.tx->HpdState != AV_TX_HPD_NO_SINK);
}

// DrvTxWritePacket has already applied PacketPort when it reaches the AVI writer, so an AVI frame
// sent that way must pass both tests. A direct call of DrvTxWriteAviInfoFrame is held to this one
// only.
bool AviPort(const RPT_CHIP_S& c, const AvPort* p) {
    if (c.bAviCore0Outputs) return p->type == DEVICE_PORT_TYPE_HDMI_OUT && p->core[0] == 0;
    return p->index >= 4 && p->index < 4 + c.u8PacketPorts;
}

// A field of the AVI InfoFrame data: its byte (data byte 4 is PB1), mask
// and shift.
struct AviField {
    // The byte counts from the start of the whole frame: 0 to 2 are the header, 3 the checksum,
    // and PBn sits at 3 + n.
    uint8_t u8Byte, u8Mask, u8Shift;
};
constexpr AviField kAviScan{4, 0x03, 0};            // PB1 S1S0 scan information
// This mask includes Y2, which kAviColourSpace does not touch. The writer therefore clears all
// three bits with it before setting Y1Y0.
constexpr AviField kAviColourSpaceAll{4, 0xE0, 5};  // PB1 Y2Y1Y0
constexpr AviField kAviColourSpace{4, 0x60, 5};     // PB1 Y1Y0
constexpr AviField kAviAspect{5, 0x30, 4};          // PB2 M1M0 picture aspect
constexpr AviField kAviColorimetry{5, 0xC0, 6};     // PB2 C1C0
constexpr AviField kAviScaling{6, 0x03, 0};         // PB3 SC1SC0 picture scaling
constexpr AviField kAviRgbRange{6, 0x0C, 2};        // PB3 Q1Q0
constexpr AviField kAviExtColorimetry{6, 0x70, 4};  // PB3 EC2..EC0
constexpr AviField kAviYccRange{8, 0xC0, 6};        // PB5 YQ1YQ0
constexpr AviField kAviPixelRepeat{8, 0x0F, 0};     // PB5 PR3..PR0

// Only the bits under the mask change, and a value too wide for the field is cut off rather than
// spilling into its neighbours. Setting kAviYccRange to 1 in a byte of 0x05 gives 0x45, with the
// pixel repetition bits kept.
void SetAvi(uint8_t* d, AviField f, uint32_t v) {
    uint8_t& b = d[f.u8Byte];
    b = static_cast<uint8_t>((b & ~f.u8Mask) | ((v << f.u8Shift) & f.u8Mask));
}
uint8_t AviValue(const uint8_t* d, AviField f) { return static_cast<uint8_t>((d[f.u8Byte] & f.u8Mask) >> f.u8Shift); }

// Per packet type: enable mask, buffer and length (types without a buffer
// have kNoBuffer).
constexpr RPT_FIELD_E kNoBuffer = RPT_F_COUNT;
// The mask is what AvUapiTxSetPacketEnable takes. It cannot be computed from the type: types 0 to
// 9 use 1 << type, but 14 uses 0x2000 and 15 uses 0x4000.
struct PacketType {
    uint16_t u16Mask;
    RPT_FIELD_E enBuffer;
    uint8_t u8Len;
};
// The index is the packet type. The length is also the number of bytes read from the caller's data
// for a generic packet, so it must not exceed the 32-byte copy in DrvTxWritePacket. The AVI length
// of 28 is the checksum plus 27 payload bytes, as its header goes to separate registers.
constexpr PacketType kTypes[16] = {
    {0x0001, RPT_F_CSC_AVI_PAYLOAD, 28}, {0x0002, RPT_F_CSC_PKT_AUDIO_IF, 14}, {0x0004, RPT_F_CSC_PKT_ACP, 31},
    {0x0008, RPT_F_CSC_PKT_SPD, 31},     {0x0010, RPT_F_CSC_PKT_ISRC1, 31},    {0x0020, RPT_F_CSC_PKT_ISRC2, 31},
    {0x0040, RPT_F_CSC_PKT_GAMUT, 31},   {0x0080, kNoBuffer, 0},               {0x0100, RPT_F_CSC_PKT_MPEG, 17},
    {0x0200, RPT_F_CSC_PKT_VSIF, 10},    {0, kNoBuffer, 0},                    {0, kNoBuffer, 0},
    {0, kNoBuffer, 0},                   {0, kNoBuffer, 0},                    {0x2000, RPT_F_CSC_PKT_HDR, 31},
    {0x4000, RPT_F_CSC_PKT_EXTRA, 32},
};
// This buffer has two users: a caller writing type 15 directly, and DrvTxWritePacket when it
// diverts a long audio, SPD or vendor packet on chips with bPacketExtraCopy.
constexpr uint32_t kTypeExtra = 15;  // the packet type of CSC_PKT_EXTRA

// u8Len bytes into a packet buffer of the output.
void WriteBuffer(const RPT_CHIP_S& c, AvPort* p, RPT_FIELD_E enBuffer, uint8_t u8Len, const uint8_t* data) {
    AvRegWriteBlock(DrvFieldWord(c, p, enBuffer), RptField(enBuffer).u8Reg, u8Len, data);
}

// Generic packet: stage its mask, write its bytes, enable or disable it.
void GenericPacket(const RPT_CHIP_S& c, AvPort* p, const PacketType& t, const uint8_t* data, uint8_t enable) {
    AvUapiTxSetPacketEnable(p, t.u16Mask, 2);
    WriteBuffer(c, p, t.enBuffer, t.u8Len, data);
    // The bytes are written whether or not the packet ends up enabled, so a disabling call also
    // needs readable data of the full length.
    AvUapiTxSetPacketEnable(p, t.u16Mask, enable ? 1 : 0);
}

// The values come from the port's audio content, not from the data passed to DrvTxWritePacket,
// which is why that function handles this type before its null check. Without audio content or a
// core page nothing is written.
void ChannelStatus(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    uint32_t core = DrvTxCorePage(c, p);
    if (a == nullptr || core == 0) return;
    DrvWrField(core, RPT_F_CSC_CS_WRITTEN, 1);
    DrvWrField(core, RPT_F_CSC_CS_MODE, a->Cs0Mode);
    DrvWrField(core, RPT_F_CSC_CS_COPY, a->Cs0Copy);
    DrvWrField(core, RPT_F_CSC_CS_EMPHASIS, a->Cs0Emphasis);
    DrvWrField(core, RPT_F_CSC_CS_ACCURACY, a->Cs3Accuracy);
    DrvWrField(core, RPT_F_CSC_CS_CATEGORY, a->Cs1Category);
    DrvWrField(core, RPT_F_CSC_CS_SOURCE, a->Cs2Source);
    DrvWrField(core, RPT_F_CSC_CS_LENGTH, a->Cs4Length);
    DrvWrField(core, RPT_F_CSC_CS_EXTRA_BIT, 0);
    DrvTxSetAudioRate(c, p);
    // On chips with bAudioSettle the mute is released only once AudioCount has reached 30; at 29
    // the field is left as it is. Nothing here sets the mute, and it is released after the status
    // bits and the rate are in place.
    if (!c.bAudioSettle || a->AudioCount >= 30) DrvWrField(core, RPT_F_TX_AUDIO_MUTE, 0);
}

}  // namespace

// Folds codes that have no conversion row onto equivalents that do. 0x01 and 0x02 become 0x03 and
// 0x07 plus the chip's range bits, so a u8YcbcrCodeRange of 0x40 turns 0x01 into 0x43.
// Default-range RGB is treated as full range, 0x00 becoming 0x80. Codes already in table form,
// such as 0x03, keep their own range.
uint32_t DrvNormalizeColorCode(const RPT_CHIP_S& c, uint32_t u32Code) {
    switch (u32Code) {
        case 0x01: return 0x03u | c.u8YcbcrCodeRange;
        case 0x02: return 0x07u | c.u8YcbcrCodeRange;
        case 0x41: return 0x43;
        case 0x42: return 0x47;
        case kCodeRgbDefault: return kCodeRgbFull;
        default: return u32Code;
    }
}

// Each row adds 1 or 0, giving 30 on chips with bCscRangeRows and 26 on the others.
int32_t DrvCscRowCount(const RPT_CHIP_S& c) {
    int n = 0;
    for (int i = 0; i < 30; ++i) n += RowOnChip(c, i);
    return n;
}

// Expects codes already normalised. The buffer is filled only when true is returned; without a
// matching row on this chip it stays untouched.
bool DrvCscFind(const RPT_CHIP_S& c, uint32_t u32In, uint32_t u32Out, uint8_t au8Coef[24]) {
    for (int i = 0; i < 30; ++i) {
        const CscRow& r = kCscRows[i];
        if (!RowOnChip(c, i) || r.u8In != u32In || r.u8Out != u32Out) continue;
        for (int k = 0; k < 12; ++k) {
            // The high byte goes first, so the word 0x882D becomes 0x88, 0x2D and the control bits
            // end up in byte 0, where DrvTxLoadCscCoeffs looks for them.
            au8Coef[2 * k] = static_cast<uint8_t>(r.au16Coef[k] >> 8);
            au8Coef[2 * k + 1] = static_cast<uint8_t>(r.au16Coef[k] & 0xFF);
        }
        return true;
    }
    return false;
}

AvRet DrvTxLoadCscCoeffs(const RPT_CHIP_S& c, AvPort* p) {
    AvVideoContent* v = p->content.video;
    uint32_t core = DrvTxCorePage(c, p);
    if (v == nullptr || core == 0) return AvOk;
    uint32_t in = DrvNormalizeColorCode(c, v->InColorCode), out = DrvNormalizeColorCode(c, v->OutColorCode);
    // Comparing after normalisation means 0x00 in and 0x80 out count as equal and need no
    // conversion. 4:2:0 video bypasses the converter whatever its codes say.
    if (in == out || in == kCodeNone || out == kCodeNone || v->ColorSpace == AV_COLOR_YCBCR_420) {
        DrvWrField(core, RPT_F_CSC_ENABLE, 0);
        return AvOk;
    }
    uint8_t b[24];
    if (DrvCscFind(c, in, out, b)) {
        AvRegWriteBlock(core, RptField(RPT_F_CSC_COEFFS).u8Reg, 24, b);
        // Only the top three bits of the first byte belong to this field: 0x88 gives 0x80 and 0xA9
        // gives 0xA0. The low five bits are part of the first coefficient.
        DrvWrField(core, RPT_F_CSC_CONTROL, static_cast<uint8_t>(b[0] & 0xE0));
    }
    return AvOk;
}

// Works out the output format from the sink and the video content, programs the converter to
// match, then patches, checksums and sends a copy of the frame. It can change v->OutColorCode as a
// side effect. A missing port role, content or register page ends it quietly with AvOk.
int32_t DrvTxWriteAviInfoFrame(const RPT_CHIP_S& c, AvPort* p, const uint8_t* pu8Data, uint8_t u8Enable) {
    AvVideoContent* v = p->content.video;
    AvTxContent* tx = p->content.tx;
    uint32_t core = DrvTxCorePage(c, p), pk = DrvTxPacketPage(c, p);
    if (!AviPort(c, p) || pu8Data == nullptr || v == nullptr || tx == nullptr || core == 0 || pk == 0) return AvOk;
    uint8_t d[31];
    // Copies 31 bytes whatever length the header gives, so the caller's buffer must be at least
    // that long: 3 header bytes, the checksum and 27 payload bytes.
    std::memcpy(d, pu8Data, sizeof d);  // the caller's buffer stays as it was
    uint32_t inY, outY;
    if (!tx->HdmiSink) {
        inY = v->ColorSpace;
        outY = 0;
        uint32_t ic = v->InColorCode;
        bool rgb = ic == kCodeRgbDefault || ic == kCodeRgbLimited || ic == kCodeRgbFull || ic == kCodeNone;
        // A sink that is not HDMI gets RGB only. An RGB or unknown input keeps its code, so no
        // conversion is needed; any other is converted to limited RGB, for example 0x47 to 0x40.
        v->OutColorCode = rgb ? ic : kCodeRgbLimited;
    } else {
        inY = IsYcbcrCode(v->InColorCode) ? 2 : 0;
        outY = v->ColorSpace;
        uint8_t q = CodeRange(v->OutColorCode);
        // The range goes into one field and the other is zeroed, since RGB uses Q1Q0 and YCbCr
        // uses YQ1YQ0. 4:2:0 is tested first and takes the YCbCr field regardless of the output
        // code.
        if (outY == 3) {
            SetAvi(d, kAviRgbRange, 0);
            SetAvi(d, kAviYccRange, q);
        } else if (IsYcbcrCode(v->OutColorCode)) {
            // The output code decides over the colour space: a YCbCr code with colour space 0 is
            // sent as 4:4:4, and in the last branch a non-YCbCr code forces RGB.
            if (outY == 0) outY = 2;
            SetAvi(d, kAviRgbRange, 0);
            SetAvi(d, kAviYccRange, q);
        } else {
            SetAvi(d, kAviRgbRange, q);
            SetAvi(d, kAviYccRange, 0);
            outY = 0;
        }
        AvPort* tp[4];
        if (c.bAviRgbOnMixedSinks && DrvFindTxPorts(c, p, tp) == 1) {
            v->OutColorCode = kCodeRgbFull;
            outY = 0;
        }
    }
    DrvWrField(core, RPT_F_CSC_YCBCR_IN, inY != 0 ? 1 : 0);
    if (p->vUpstream != nullptr && p->vUpstream->type == DEVICE_PORT_TYPE_VIDEO_SCALER && AviValue(d, kAviScaling) == 1)
        SetAvi(d, kAviScan, 0);
    // Has to follow the branches above, because it reads the v->OutColorCode they may have
    // replaced.
    DrvTxLoadCscCoeffs(c, p);
    uint8_t vic = v->timing.Vic;
    // The check keeps the lookup inside AvAspectByVic. For a larger VIC the caller's aspect bits
    // and the aspect register stay as they were.
    if (vic < AV_ASPECT_VICS) {
        uint32_t asp = AvAspectByVic[vic];  // 1 4:3, 2 16:9
        SetAvi(d, kAviAspect, asp == 1 ? 1 : asp == 2 ? 2 : 0);
        DrvWrField(core, RPT_F_CSC_ASPECT_16_9, asp == 2 ? 1 : 0);
    }
    DrvTxSetVideoFormatRegs(c, p, v->PixelRepeat, v->PixelRepeatOut);
    if (c.bAviPixelRepeat) SetAvi(d, kAviPixelRepeat, v->PixelRepeatOut);
    AvPort* up = p->vUpstream;
    // Looks at the colour space of the HDMI input feeding this output, not at the output's own.
    // With another kind of source, or none, the field is cleared.
    bool in422 = up != nullptr && up->type == DEVICE_PORT_TYPE_HDMI_IN && up->content.video != nullptr &&
                 up->content.video->ColorSpace == AV_COLOR_YCBCR_422;
    DrvWrField(core, RPT_F_CSC_IN_422, in422 ? 1 : 0);
    if (c.bAviPixelRepeat) AvDebugPrint("Port%d: InY = %d OutY = %d", p->index, inY, outY);
    SetAvi(d, kAviColourSpaceAll, 0);
    uint8_t field;
    switch (outY) {
        case 0: SetAvi(d, kAviColorimetry, 0), field = RPT_CSC_OUT_RGB; break;
        case 1: SetAvi(d, kAviColourSpace, 1), field = RPT_CSC_OUT_YCBCR422; break;
        case 2: SetAvi(d, kAviColourSpace, 2), field = RPT_CSC_OUT_YCBCR444; break;
        // 4:2:0 is announced as 3 in Y1Y0, but the output format register takes the same setting
        // as 4:4:4.
        case 3: SetAvi(d, kAviColourSpace, 3), field = RPT_CSC_OUT_YCBCR444; break;
        default: SetAvi(d, kAviColourSpace, 3), field = RPT_CSC_OUT_RGB; break;
    }
    if (outY != 0) {
        // For 0x47 this puts 3 in C1C0 and 1 in EC2..EC0, which sets the bits 0xC0 in PB2 and 0x10
        // in PB3.
        SetAvi(d, kAviColorimetry, CodeColorimetry(v->OutColorCode));
        SetAvi(d, kAviExtColorimetry, CodeExtColorimetry(v->OutColorCode));
    }
    DrvWrField(core, RPT_F_CSC_OUT_FORMAT, field);
    // PB1, PB2, PB3 and PB5 changed: the checksum covers the header and the
    // payload of the frame as it is sent.
    uint8_t len = d[2] > 27 ? 27 : d[2];
    uint8_t sum = static_cast<uint8_t>(RPT_CSC_AVI_TYPE + d[1] + d[2]);
    for (int i = 1; i <= len; ++i) sum = static_cast<uint8_t>(sum + d[3 + i]);
    // The negated sum makes header, checksum and payload add up to 0 modulo 256: a sum of 0x9D
    // gives 0x63. All changes to d must come before this point.
    d[3] = static_cast<uint8_t>(-sum);
    const PacketType& avi = kTypes[AV_PKT_AVI];
    DrvWrField(pk, RPT_F_CSC_AVI_TYPE, RPT_CSC_AVI_TYPE);
    DrvWrField(pk, RPT_F_CSC_AVI_VERSION, d[1]);
    DrvWrField(pk, RPT_F_CSC_AVI_LENGTH, d[2]);
    AvUapiTxSetPacketEnable(p, avi.u16Mask, 2);
    // Starts at the checksum, d[3], because the three header bytes have just gone to their own
    // registers.
    WriteBuffer(c, p, avi.enBuffer, avi.u8Len, d + 3);
    AvUapiTxSetPacketEnable(p, avi.u16Mask, u8Enable ? 1 : 0);
    if (u8Enable) AvDebugPrint("Port%d: Y1Y0 = %d", p->index, v->ColorSpace);
    return AvOk;
}

// Types 11-13 and 16-19 carry nothing on these chips.
AvRet DrvTxWritePacket(const RPT_CHIP_S& c, AvPort* p, uint32_t type, uint8_t* data, uint8_t flag) {
    if (!PacketPort(c, p)) return AvOk;
    if (type > 19) return AvNotSupported;
    if (type == AV_PKT_CHANNEL_STATUS) {
        ChannelStatus(c, p);
        return AvOk;
    }
    if ((type >= 11 && type <= 13) || type >= 16 || data == nullptr) return AvOk;
    if (type == AV_PKT_AVI) return DrvTxWriteAviInfoFrame(c, p, data, flag);
    if (type == AV_PKT_GC) {
        bool hdmi = p->content.tx != nullptr && p->content.tx->HdmiSink;
        // This packet has no buffer here, so only its enable bit changes, and it is turned on only
        // for an HDMI sink. A null data pointer has already returned above, even though the bytes
        // are not used.
        AvUapiTxSetPacketEnable(p, kTypes[AV_PKT_GC].u16Mask, hdmi && flag ? 1 : 0);
        return AvOk;
    }
    // The copy lets the code below alter bytes 0 and 7 without touching the caller's buffer.
    uint8_t copy[32];
    std::memcpy(copy, data, kTypes[type].u8Len);
    if ((type == AV_PKT_AUDIO_IF || type == AV_PKT_SPD || type == AV_PKT_VSIF) && c.bPacketExtraCopy) {
        const PacketType& extra = kTypes[kTypeExtra];
        // Byte 7 decides the route. At 31 the extra packet is disabled and the normal one goes out
        // unchanged. At 40 the original bytes go to the extra buffer, and the normal packet then
        // follows with byte 0 set to 0 and byte 7 to 19. The extra buffer must be written before
        // those two bytes are replaced.
        if (copy[7] < 32) {
            AvUapiTxSetPacketEnable(p, extra.u16Mask, 0);
        } else {
            AvUapiTxSetPacketEnable(p, extra.u16Mask, 2);
            WriteBuffer(c, p, extra.enBuffer, kTypes[type].u8Len, copy);
            AvUapiTxSetPacketEnable(p, extra.u16Mask, flag ? 1 : 0);
            copy[0] = 0;
            copy[7] = 19;
        }
    }
    AvTxHdcpContent* th = p->content.txhdcp;
    // Runs only when the HDR packet is being enabled and authentication is complete; disabling it,
    // or sending it earlier, leaves the HDCP state alone. The cipher is turned off before the HPD
    // toggle, and both precede the packet write.
    if (type == AV_PKT_HDR && flag && c.bHdrRestartsHdcp && th != nullptr && th->AuthDone) {
        AvUapiTxDisableHdcpCipher(p);
        DrvTxToggleHpd(c, p);
        if (p->content.tx != nullptr) p->content.tx->PassCount = 6;
    }
    GenericPacket(c, p, kTypes[type], copy, flag);
    return AvOk;
}
