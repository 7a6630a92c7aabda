// RTP fixed header reader shared by every depacketiser.
#ifndef RX_RTP_PACKET_H
#define RX_RTP_PACKET_H

#include <cstdint>

// One parsed RTP packet; pPayload points into the caller's bytes.
typedef struct RTP_PACKET_S {
    uint8_t u8Version;       // always 2 after a successful parse
    uint8_t bPadding;        // P bit
    uint8_t bExtension;      // X bit
    uint8_t u8CsrcCount;     // CC, 0..15
    uint8_t bMarker;         // M bit
    uint8_t u8PayloadType;   // 0..127
    uint16_t u16Seq;         // sequence number
    uint32_t u32Timestamp;   // media clock units
    uint32_t u32Ssrc;
    const uint8_t* pPayload; // behind header, CSRCs and extension
    uint32_t u32PayloadLen;  // without padding, > 0
} RTP_PACKET_S;

// Parse the header of one datagram of u32Bytes bytes into *pstPkt.
// Returns 0, or -1 when the header, its CSRC list, extension or padding do
// not fit the bytes or the payload is empty (pstPkt is then undefined).
int rtp_packet_deserialize(RTP_PACKET_S* pstPkt, const void* pData, uint32_t u32Bytes);

#endif  // RX_RTP_PACKET_H
