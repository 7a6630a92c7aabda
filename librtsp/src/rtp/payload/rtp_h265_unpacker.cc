// H.265 depacketiser (RFC 7798): single NAL unit packets, aggregation
// packets (unpacked into their units) and fragmentation units; PACI packets
// are dropped. Each NAL unit is delivered with its first header byte as the
// type and its second header byte and body at the start of the frame buffer.
#include <cstdio>

#include "rtp/payload/rtp_unpacker_base.h"

namespace {
// Fragmentation unit: payload header (type 49), FU header, fragment bytes.
// +---------------+---------------+---------------+------------------+
// |F|  49       |L| LayerId | TID |S|E|  FU type  | fragment ...     |
// +---------------+---------------+---------------+------------------+
// The unit's header is the payload header with the FU type put in.
int H265Fu(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n, uint64_t u64Ms) {
    if (n < 3) {
        printf("FU size(%u) err!\n", (unsigned)n);
        return -1;
    }
    uint8_t u8Fu = p[2];
    if (rtp_base_fragment(pstBase, u8Fu & 0x80, "FU_A start err %d!\n", "FU_A pack err!\n") != 0) return -1;
    if (u8Fu & 0x80) {  // the unit's second header byte leads the frame
        if (rtp_base_reserve(pstBase, 1) != 0) return -1;
        rtp_base_append(pstBase, p + 1, 1);
    }
    if (rtp_base_reserve(pstBase, n - 3) != 0) return -1;
    rtp_base_append(pstBase, p + 3, n - 3);
    if (u8Fu & 0x40) return rtp_base_deliver(pstBase, (p[0] & 0x01) | ((u8Fu & 0x3F) << 1), u64Ms);
    return 0;
}

int H265Input(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t) {
    RTP_UNPACKER_BASE_S* pstBase = static_cast<RTP_UNPACKER_BASE_S*>(pUnpacker);
    RTP_PACKET_S stPkt;
    if (pstBase == nullptr || rtp_base_begin(pstBase, &stPkt, pPacket, u32Bytes) != 0) return -1;
    const uint8_t* p = stPkt.pPayload;
    uint32_t n = stPkt.u32PayloadLen;
    if (n < 2) return -1;  // a NAL unit header is two bytes
    uint64_t u64Ms = rtp_base_time_ms(pstBase, 90000);
    switch ((p[0] >> 1) & 0x3F) {
        case 48:  // aggregation packet (no DONL): payload header, then size-prefixed units
            return rtp_base_unpack_units(pstBase, p, n, 2, 2, nullptr, u64Ms);
        case 49: return H265Fu(pstBase, p, n, u64Ms);
        case 50: printf("Not supported PACI(%d) packet\n", 50); return 0;
        default: return rtp_base_deliver_copy(pstBase, p[0], p + 1, n - 1, u64Ms);
    }
}
}  // namespace

const RTP_UNPACKER_OPS_S rtp_h265_unpacker = {rtp_base_create_video, rtp_base_destroy, H265Input};
