// G.711 depacketiser (PCMU and PCMA): every payload is handed on in place,
// without a copy; times on the fixed 8 kHz clock.
#include <cstdio>
#include <new>

#include "rtp/payload/rtp_unpacker_base.h"

namespace {
void* G711Create(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg) {
    if (pstFunc == nullptr || pstFunc->packet == nullptr) {
        printf("param func err!\n");
        return nullptr;
    }
    RTP_UNPACKER_BASE_S* pstBase = new (std::nothrow) RTP_UNPACKER_BASE_S;
    if (pstBase == nullptr) return nullptr;
    rtp_base_init(pstBase, pstFunc, pArg, 0, 0, 0, 0);
    return pstBase;
}

int G711Input(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t) {
    RTP_UNPACKER_BASE_S* pstBase = static_cast<RTP_UNPACKER_BASE_S*>(pUnpacker);
    RTP_PACKET_S stPkt;
    if (pstBase == nullptr || rtp_base_begin(pstBase, &stPkt, pPacket, u32Bytes) != 0) return -1;
    pstBase->stFunc.packet(pstBase->pArg, stPkt.u8PayloadType, stPkt.pPayload, stPkt.u32PayloadLen,
                           rtp_base_time_ms(pstBase, 8000));
    return 0;
}
}  // namespace

const RTP_UNPACKER_OPS_S rtp_g711_unpacker = {G711Create, rtp_base_destroy, G711Input};
