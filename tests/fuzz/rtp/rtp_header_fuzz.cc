// Fuzz target: the RTP header reader on one datagram.
#include <cstdlib>

#include "rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RTP_PACKET_S pkt;
    if (size > UINT32_MAX) return 0;
    if (rtp_packet_deserialize(&pkt, data, (uint32_t)size) == 0) {
        const uint8_t* end = data + size;
        if (pkt.u32PayloadLen == 0 || pkt.pPayload < data + 12 || pkt.pPayload + pkt.u32PayloadLen > end) abort();
    }
    return 0;
}
