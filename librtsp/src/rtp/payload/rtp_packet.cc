// RTP fixed header reader (RFC 3550 section 5.1).
#include "rtp_packet.h"

//  0                   1                   2                   3
//  0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |V=2|P|X|  CC   |M|     PT      |       sequence number         |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |                           timestamp                           |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |                             SSRC                              |
// +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// |                 CSRC list (CC x 32 bits)                      |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// | X: profile (16) | length in 32-bit words (16) | extension ...  |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// | payload ...                 | padding ... | P: padding count  |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+

namespace {
constexpr uint32_t kFixedHeader = 12;

uint32_t Be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
}  // namespace

// Flags, CSRC count and payload type are stored before the checks are done, so they may be set
// even when -1 comes back; sequence number, timestamp, SSRC and payload are written only on
// success.
int rtp_packet_deserialize(RTP_PACKET_S* pstPkt, const void* pData, uint32_t u32Bytes) {
    if (pstPkt == nullptr || pData == nullptr || u32Bytes <= 11) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    pstPkt->u8Version = p[0] >> 6;
    pstPkt->bPadding = (p[0] >> 5) & 1;
    pstPkt->bExtension = (p[0] >> 4) & 1;
    pstPkt->u8CsrcCount = p[0] & 0x0F;
    pstPkt->bMarker = p[1] >> 7;
    pstPkt->u8PayloadType = p[1] & 0x7F;
    if (pstPkt->u8Version != 2) return -1;

    uint32_t u32Header = kFixedHeader + 4u * pstPkt->u8CsrcCount;  // at most 72
    // Counts the extension's header word and the padding count byte before either is read. With CC
    // = 2, X and P set: 12 + 8 = 20 header bytes, 25 needed.
    uint32_t u32Need = u32Header + (pstPkt->bExtension ? 4u : 0u) + (pstPkt->bPadding ? 1u : 0u);
    // The second test refuses a packet that ends with its header, and keeps the subtractions below
    // from wrapping.
    if (u32Bytes < u32Need || u32Bytes <= u32Header) return -1;

    uint32_t u32Off = u32Header;
    if (pstPkt->bExtension) {
        // The length field leaves out its own header word: a value of 3 means 4 + 12 = 16 bytes to
        // skip.
        uint32_t u32ExtLen = 4u + 4u * Be16(p + u32Off + 2);  // header word plus body
        if (u32ExtLen > u32Bytes - u32Off) return -1;
        u32Off += u32ExtLen;
    }
    uint32_t u32Len = u32Bytes - u32Off;
    if (pstPkt->bPadding) {
        // The last byte says how many bytes to cut, itself included; 0 cuts nothing.
        uint32_t u32Pad = p[u32Bytes - 1];
        if (u32Len < u32Pad) return -1;
        u32Len -= u32Pad;
    }
    if (u32Len == 0) return -1;

    pstPkt->u16Seq = (uint16_t)Be16(p + 2);
    pstPkt->u32Timestamp = Be32(p + 4);
    pstPkt->u32Ssrc = Be32(p + 8);
    // Points into the caller's datagram, so it is valid only as long as that buffer is.
    pstPkt->pPayload = p + u32Off;
    pstPkt->u32PayloadLen = u32Len;
    return 0;
}
