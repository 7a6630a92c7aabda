// Reader of RTP frames interleaved in an RTSP connection (RFC 2326 10.12):
//
// +---------------+---------------+---------------+---------------+------
// | '$' (0x24)    | channel       | length (16, big-endian)       | data
// +---------------+---------------+---------------+---------------+------
//
// A state machine fed with whatever the socket gave: a partial header is
// kept for the next read, a frame longer than the buffer is skipped by
// exactly its length, and bytes outside frames are passed over one by one
// until a '$'. It never asks for bytes behind the current frame.
#ifndef RX_RTP_INTERLEAVE_H
#define RX_RTP_INTERLEAVE_H

#include <cstdint>

typedef struct RTP_INTERLEAVE_S {
    uint8_t au8Head[4];
    uint32_t u32HeadLen;   // header bytes held
    uint32_t u32Mode;      // 0 header, 1 payload, 2 skip
    uint8_t u8Channel;     // of the current frame
    uint32_t u32Len;       // length of the current frame
    uint32_t u32Have;      // bytes of it read
    uint8_t* pBuf;         // frame data, u32BufSize bytes
    uint32_t u32BufSize;
    uint32_t u32Skipped;   // bytes passed over (outside frames or in skipped frames)
} RTP_INTERLEAVE_S;

void rtp_interleave_init(RTP_INTERLEAVE_S* pst, uint8_t* pBuf, uint32_t u32BufSize);
// Where the next bytes go and how many at most (never 0).
uint8_t* rtp_interleave_space(RTP_INTERLEAVE_S* pst, uint32_t* pu32Max);
// u32Got bytes were written at the space; 1 when a whole frame now lies in
// pBuf (u8Channel, u32Len), else 0.
int rtp_interleave_commit(RTP_INTERLEAVE_S* pst, uint32_t u32Got);

#endif  // RX_RTP_INTERLEAVE_H
