// H.265 depacketiser (RFC 7798): single NAL unit packets, aggregation
// packets (unpacked into their units) and fragmentation units; PACI packets
// are dropped. The NAL units of one picture are delivered together as one
// access unit (see rtp_base_au_packet): the first unit's first header byte
// as the type, its second header byte and the rest of the access unit at
// the start of the frame buffer.
#include <cstdio>

#include "rtp/payload/rtp_unpacker_base.h"

namespace {
constexpr uint32_t kHeadLen = 2;  // F, type, layer id, TID + 1

// Fragmentation unit: payload header (type 49), FU header, fragment bytes.
// +---------------+---------------+---------------+------------------+
// |F|  49       |L| LayerId | TID |S|E|  FU type  | fragment ...     |
// +---------------+---------------+---------------+------------------+
// The unit's header is the payload header with the FU type put in.
int H265Fu(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n) {
    if (n < 3) {
        printf("FU size(%u) err!\n", (unsigned)n);
        return rtp_base_au_break(pstBase, nullptr);
    }
    uint8_t u8Fu = p[2];
    if (u8Fu & 0x80) {
        if (pstBase->bInUnit) {
            printf("FU_A start err %d!\n", (int)pstBase->u32Len);
            return rtp_base_au_break(pstBase, nullptr);
        }
        const uint8_t au8Head[kHeadLen] = {(uint8_t)((p[0] & 0x01) | ((u8Fu & 0x3F) << 1)), p[1]};
        if (rtp_base_au_nal_begin(pstBase, au8Head, kHeadLen) != 0) return -1;
    } else if (!pstBase->bInUnit) {
        printf("FU_A pack err!\n");
        return rtp_base_au_break(pstBase, nullptr);
    }
    if (rtp_base_au_nal_append(pstBase, p + 3, n - 3) != 0) return -1;
    if (u8Fu & 0x40) rtp_base_au_nal_end(pstBase);
    return 0;
}

int H265Payload(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n) {
    if (n < kHeadLen) return rtp_base_au_break(pstBase, nullptr);  // a NAL unit header is two bytes
    switch ((p[0] >> 1) & 0x3F) {
        case 48:  // aggregation packet (no DONL): payload header, then size-prefixed units
            return rtp_base_unpack_units(pstBase, p, n, kHeadLen, kHeadLen, nullptr);
        case 49: return H265Fu(pstBase, p, n);
        case 50: printf("Not supported PACI(%d) packet\n", 50); return 0;
        default: return rtp_base_au_nal(pstBase, p, kHeadLen, p + kHeadLen, n - kHeadLen);
    }
}

int H265Input(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t) {
    return rtp_base_video_input(pUnpacker, pPacket, u32Bytes, H265Payload);
}
}  // namespace

const RTP_UNPACKER_OPS_S rtp_h265_unpacker = {rtp_base_create_video, rtp_base_destroy, H265Input};
