// Colour handling and packet writing of the repeater drivers: colour-code
// normalisation, the Tx colour-space converter's coefficient rows, the AVI
// InfoFrame rewrite for what the converter produces, and the InfoFrame and
// packet writer by packet type.
#include <cstring>

#include "hdmi/av_picture_ratio.h"
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Conversion rows: input code, output code, twelve big-endian coefficient
// words (bits 5-7 of the first byte are the converter's control bits).
struct CscRow {
    uint8_t u8In, u8Out;
    uint16_t au16Coef[12];
};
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

// Rows the chips with 26 rows lack: the pairs 0x03 / 0x43 and 0x07 / 0x47.
bool RowOnChip(const RPT_CHIP_S& c, int i) {
    bool shortTable = c.enKind == RPT_KIND_2K6 || c.enKind == RPT_KIND_2K8;
    return !(shortTable && (i == 20 || i == 21 || i == 23 || i == 24));
}

bool IsYcbcrCode(uint32_t code) {
    static constexpr uint8_t kYcbcr[] = {0x01, 0x02, 0x03, 0x07, 0x0B, 0x0F, 0x17, 0x1B,
                                         0x41, 0x42, 0x43, 0x47, 0x4B, 0x4F, 0x57, 0x5B};
    for (uint8_t k : kYcbcr)
        if (code == k) return true;
    return false;
}

bool AviPort(const RPT_CHIP_S& c, const AvPort* p) {
    switch (c.enKind) {
        case RPT_KIND_2K1: return p->type == 5 && p->core[0] == 0;
        case RPT_KIND_2K2: return p->index == 4 || p->index == 5;
        default: return p->index >= 4 && p->index <= 7;
    }
}

inline void SetBits(uint8_t& b, uint8_t mask, uint8_t shift, uint32_t v) {
    b = static_cast<uint8_t>((b & ~mask) | ((v << shift) & mask));
}

// Per packet type: enable mask, register, length, register on the core page.
struct PacketType {
    uint16_t u16Mask;
    uint8_t u8Reg, u8Len;
    bool bCorePage;
};
constexpr PacketType kTypes[16] = {
    {0x0001, 0x22, 28, false}, {0x0002, 0x5D, 14, false}, {0x0004, 0x7F, 31, false}, {0x0008, 0x3E, 31, false},
    {0x0010, 0x9E, 31, false}, {0x0020, 0xBD, 31, false}, {0x0040, 0xDC, 31, false}, {0x0080, 0x00, 0, false},
    {0x0100, 0x6E, 17, false}, {0x0200, 0x00, 10, false}, {0, 0, 0, false},          {0, 0, 0, false},
    {0, 0, 0, false},          {0, 0, 0, false},          {0x2000, 0x59, 31, true},  {0x4000, 0x78, 32, true},
};

// Generic packet: stage its mask, write its bytes, enable or disable it.
void GenericPacket(const RPT_CHIP_S& c, AvPort* p, const PacketType& t, const uint8_t* data, uint8_t enable) {
    AvUapiTxSetPacketEnable(p, t.u16Mask, 2);
    AvRegWriteBlock(t.bCorePage ? DrvTxCorePage(c, p) : DrvTxPacketPage(c, p), t.u8Reg, t.u8Len, data);
    AvUapiTxSetPacketEnable(p, t.u16Mask, enable ? 1 : 0);
}

void ChannelStatus(const RPT_CHIP_S& c, AvPort* p) {
    AvAudioContent* a = p->content.audio;
    uint32_t core = DrvTxCorePage(c, p);
    if (a == nullptr || core == 0) return;
    DrvWrBits(core, 0x02, 0x40, 6, 1);
    DrvWrBits(core, 0x15, 0x03, 0, a->Cs0Mode);
    DrvWrBits(core, 0x15, 0x04, 2, a->Cs0Copy);
    DrvWrBits(core, 0x15, 0x38, 3, a->Cs0Emphasis);
    DrvWrBits(core, 0x18, 0x30, 4, a->Cs3Accuracy);
    DrvWrByte(core, 0x16, a->Cs1Category);
    DrvWrBits(core, 0x17, 0x0F, 0, a->Cs2Source);
    DrvWrBits(core, 0x19, 0x0F, 0, a->Cs4Length);
    DrvWrBits(core, 0x1A, 0x40, 6, 0);
    DrvTxSetAudioRate(c, p);
    if (c.enKind != RPT_KIND_2K6 || a->AudioCount >= 30) DrvWrBits(core, 0x1A, 0x20, 5, 0);
}

}  // namespace

uint32_t DrvNormalizeColorCode(const RPT_CHIP_S& c, uint32_t u32Code) {
    switch (u32Code) {
        case 0x01: return c.enKind == RPT_KIND_2K2 ? 0x03 : 0x43;
        case 0x02: return c.enKind == RPT_KIND_2K2 ? 0x07 : 0x47;
        case 0x41: return 0x43;
        case 0x42: return 0x47;
        case 0x00: return 0x80;
        default: return u32Code;
    }
}

int32_t DrvCscRowCount(const RPT_CHIP_S& c) {
    int n = 0;
    for (int i = 0; i < 30; ++i) n += RowOnChip(c, i);
    return n;
}

bool DrvCscFind(const RPT_CHIP_S& c, uint32_t u32In, uint32_t u32Out, uint8_t au8Coef[24]) {
    for (int i = 0; i < 30; ++i) {
        const CscRow& r = kCscRows[i];
        if (!RowOnChip(c, i) || r.u8In != u32In || r.u8Out != u32Out) continue;
        for (int k = 0; k < 12; ++k) {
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
    if (in == out || in == 0xFF || out == 0xFF || v->ColorSpace == 3) {
        DrvWrBits(core, 0x2B, 0x80, 7, 0);
        return AvOk;
    }
    uint8_t b[24];
    if (DrvCscFind(c, in, out, b)) {
        AvRegWriteBlock(core, 0x2C, 24, b);
        DrvWrByte(core, 0x2B, static_cast<uint8_t>(b[0] & 0xE0));
    }
    return AvOk;
}

int32_t DrvTxWriteAviInfoFrame(const RPT_CHIP_S& c, AvPort* p, const uint8_t* pu8Data, uint8_t u8Enable) {
    AvVideoContent* v = p->content.video;
    AvTxContent* tx = p->content.tx;
    uint32_t core = DrvTxCorePage(c, p), pk = DrvTxPacketPage(c, p);
    if (!AviPort(c, p) || pu8Data == nullptr || v == nullptr || tx == nullptr || core == 0 || pk == 0) return AvOk;
    uint8_t d[31];
    std::memcpy(d, pu8Data, sizeof d);  // the caller's buffer stays as it was
    uint8_t& pb1 = d[4];
    uint8_t& pb2 = d[5];
    uint8_t& pb3 = d[6];
    uint8_t& pb5 = d[8];
    uint32_t inY, outY;
    if (!tx->HdmiSink) {
        inY = v->ColorSpace;
        outY = 0;
        uint32_t ic = v->InColorCode;
        v->OutColorCode = (ic == 0x00 || ic == 0x40 || ic == 0x80 || ic == 0xFF) ? ic : 0x40;
    } else {
        inY = IsYcbcrCode(v->InColorCode) ? 2 : 0;
        outY = v->ColorSpace;
        uint8_t q = static_cast<uint8_t>((v->OutColorCode >> 6) & 3);
        if (outY == 3) {
            SetBits(pb3, 0x0C, 2, 0);
            SetBits(pb5, 0xC0, 6, q);
        } else if (IsYcbcrCode(v->OutColorCode)) {
            if (outY == 0) outY = 2;
            SetBits(pb3, 0x0C, 2, 0);
            SetBits(pb5, 0xC0, 6, q);
        } else {
            SetBits(pb3, 0x0C, 2, q);
            SetBits(pb5, 0xC0, 6, 0);
            outY = 0;
        }
        AvPort* tp[4];
        if (c.enKind == RPT_KIND_2K6 && DrvFindTxPorts(c, p, tp) == 1) {
            v->OutColorCode = 0x80;
            outY = 0;
        }
    }
    DrvWrBits(core, 0x20, 0x08, 3, inY != 0 ? 1 : 0);
    if (p->vUpstream != nullptr && p->vUpstream->type == 8 && (pb3 & 0x03) == 1) SetBits(pb1, 0x03, 0, 0);
    DrvTxLoadCscCoeffs(c, p);
    uint8_t vic = v->timing.Vic;
    if (vic < AV_ASPECT_VICS) {
        uint32_t asp = AvAspectByVic[vic];
        SetBits(pb2, 0x30, 4, asp == 1 ? 1 : asp == 2 ? 2 : 0);
        DrvWrBits(core, 0x22, 0x02, 1, asp == 2 ? 1 : 0);
    }
    DrvTxSetVideoFormatRegs(c, p, v->PixelRepeat, v->PixelRepeatOut);
    if (c.enKind == RPT_KIND_2K1) SetBits(pb5, 0x0F, 0, v->PixelRepeatOut);
    AvPort* up = p->vUpstream;
    bool in422 = up != nullptr && up->type == 0 && up->content.video != nullptr && up->content.video->ColorSpace == 1;
    DrvWrBits(core, 0x20, 0xF0, 4, in422 ? 1 : 0);
    if (c.enKind == RPT_KIND_2K1) AvDebugPrint("Port%d: InY = %d OutY = %d", p->index, inY, outY);
    SetBits(pb1, 0xE0, 5, 0);
    uint8_t field;
    switch (outY) {
        case 0: SetBits(pb2, 0xC0, 6, 0), field = 0; break;
        case 1: SetBits(pb1, 0x60, 5, 1), field = 3; break;
        case 2: SetBits(pb1, 0x60, 5, 2), field = 1; break;
        case 3: SetBits(pb1, 0x60, 5, 3), field = 1; break;
        default: SetBits(pb1, 0x60, 5, 3), field = 0; break;
    }
    if (outY != 0) {
        SetBits(pb2, 0xC0, 6, v->OutColorCode & 3);
        SetBits(pb3, 0x70, 4, (v->OutColorCode >> 2) & 7);
    }
    DrvWrBits(core, 0x21, 0xC0, 6, field);
    // PB1, PB2, PB3 and PB5 changed: the checksum covers the header and the
    // payload of the frame as it is sent.
    uint8_t len = d[2] > 27 ? 27 : d[2];
    uint8_t sum = static_cast<uint8_t>(0x82 + d[1] + d[2]);
    for (int i = 1; i <= len; ++i) sum = static_cast<uint8_t>(sum + d[3 + i]);
    d[3] = static_cast<uint8_t>(-sum);
    DrvWrByte(pk, 0x1F, 0x82);
    DrvWrByte(pk, 0x20, d[1]);
    DrvWrByte(pk, 0x21, d[2]);
    AvUapiTxSetPacketEnable(p, 0x0001, 2);
    AvRegWriteBlock(pk, 0x22, 28, d + 3);
    AvUapiTxSetPacketEnable(p, 0x0001, u8Enable ? 1 : 0);
    if (u8Enable) AvDebugPrint("Port%d: Y1Y0 = %d", p->index, v->ColorSpace);
    return AvOk;
}

AvRet DrvTxWritePacket(const RPT_CHIP_S& c, AvPort* p, uint32_t type, uint8_t* data, uint8_t flag) {
    bool port;
    switch (c.enKind) {
        case RPT_KIND_2K1: port = (p->index == 4 || p->index == 5) && p->core[0] != 0xFF; break;
        case RPT_KIND_2K2: port = p->index == 4 || p->index == 5; break;
        case RPT_KIND_2K6:
            port = p->index >= 4 && p->index <= 7 && p->content.tx != nullptr &&
                   p->content.tx->HpdState != AV_TX_HPD_NO_SINK;
            break;
        default: port = p->index >= 4 && p->index <= 7; break;
    }
    if (!port) return AvOk;
    if (type > 19) return AvNotSupported;
    if (type == 10) {
        ChannelStatus(c, p);
        return AvOk;
    }
    if ((type >= 11 && type <= 13) || type >= 16 || data == nullptr) return AvOk;
    if (type == 0) return DrvTxWriteAviInfoFrame(c, p, data, flag);
    if (type == 7) {
        bool hdmi = p->content.tx != nullptr && p->content.tx->HdmiSink;
        AvUapiTxSetPacketEnable(p, 0x0080, hdmi && flag ? 1 : 0);
        return AvOk;
    }
    uint8_t copy[32];
    std::memcpy(copy, data, kTypes[type].u8Len);
    if ((type == 1 || type == 3 || type == 9) && c.enKind != RPT_KIND_2K2) {
        if (copy[7] < 32) {
            AvUapiTxSetPacketEnable(p, 0x4000, 0);
        } else {
            AvUapiTxSetPacketEnable(p, 0x4000, 2);
            AvRegWriteBlock(DrvTxCorePage(c, p), 0x78, kTypes[type].u8Len, copy);
            AvUapiTxSetPacketEnable(p, 0x4000, flag ? 1 : 0);
            copy[0] = 0;
            copy[7] = 19;
        }
    }
    if (type == 14 && flag && c.enKind == RPT_KIND_2K2 && p->content.txhdcp != nullptr && p->content.txhdcp->AuthDone) {
        AvUapiTxDisableHdcpCipher(p);
        DrvTxToggleHpd(c, p);
        if (p->content.tx != nullptr) p->content.tx->PassCount = 6;
    }
    GenericPacket(c, p, kTypes[type], copy, flag);
    return AvOk;
}
