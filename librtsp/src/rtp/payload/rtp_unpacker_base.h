// What the depacketisers share: the frame buffer that only grows, the
// sequence check that drops duplicates and broken fragmented units, and the
// 32-bit RTP timestamp extended to 64 bits so times keep rising past a wrap.
#ifndef RX_RTP_UNPACKER_BASE_H
#define RX_RTP_UNPACKER_BASE_H

#include <cstdint>

#include "rtp_packet.h"
#include "rtp_unpacker.h"

typedef struct RTP_UNPACKER_BASE_S {
    RTP_UNPACKER_FUNC_S stFunc;
    void* pArg;
    uint16_t u16Seq;        // sequence number of the last packet taken
    uint8_t* pBuf;          // frame buffer from alloc, NULL after a failed alloc
    uint32_t u32Len;        // bytes gathered (u32Reserved when none)
    uint32_t u32Cap;        // buffer capacity
    uint32_t u32Step;       // growth step
    uint32_t u32Ceiling;    // largest frame kept
    uint32_t u32Reserved;   // bytes kept in front of every frame (AAC: ADTS header)
    uint8_t bSeqValid;      // u16Seq holds a packet
    uint8_t bInUnit;        // a fragmented unit is being gathered
    uint8_t bSkip;          // a broken unit was dropped: continuations are skipped quietly
    uint8_t bTsValid;
    uint32_t u32LastTs;     // RTP timestamp of the last packet
    uint64_t u64ExtTs;      // u32LastTs extended past its wraps
    uint32_t u32Lost;       // packets missing in the sequence so far
} RTP_UNPACKER_BASE_S;

// Fill the base and take the first buffer of u32First bytes (when alloc is
// given). -1 ("unpacker->func.alloc size(%d) err!") when alloc fails.
int rtp_base_init(RTP_UNPACKER_BASE_S* pstBase, const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg, uint32_t u32First,
                  uint32_t u32Step, uint32_t u32Ceiling, uint32_t u32Reserved);
// Hand the buffer back through free.
void rtp_base_release(RTP_UNPACKER_BASE_S* pstBase);
// A new depacketiser that is a bare base (video and PCM), or NULL ("param
// func err!" when the table, its alloc or its packet callback is missing).
void* rtp_base_create(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg, uint32_t u32First, uint32_t u32Step,
                      uint32_t u32Ceiling, uint32_t u32Reserved);
// Release a depacketiser made by rtp_base_create and its buffer.
void rtp_base_destroy(void* pUnpacker);

// Parse one datagram and run the sequence check. 0: take the packet (a gap
// has already dropped any unit being gathered); -1: drop it (bad header,
// duplicate or late packet).
int rtp_base_begin(RTP_UNPACKER_BASE_S* pstBase, RTP_PACKET_S* pstPkt, const void* pData, uint32_t u32Bytes);

// Make room for u32More bytes behind the gathered ones. -1 when the frame
// would pass the ceiling (the unit is dropped) or alloc fails.
int rtp_base_reserve(RTP_UNPACKER_BASE_S* pstBase, uint32_t u32More);
// Append bytes (room must have been reserved).
void rtp_base_append(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pData, uint32_t u32Len);
// Forget the unit being gathered; pszWhy (when given) is logged, and the
// continuation fragments that follow are skipped without a message.
void rtp_base_drop(RTP_UNPACKER_BASE_S* pstBase, const char* pszWhy);
// Empty the buffer after a delivery.
void rtp_base_reset(RTP_UNPACKER_BASE_S* pstBase);

// Hand the gathered frame to the packet callback and empty the buffer.
int rtp_base_deliver(RTP_UNPACKER_BASE_S* pstBase, int32_t s32Type, uint64_t u64TimeMs);
// Deliver one whole unit carried in a packet: copied into the frame buffer
// (the owner writes in front of it) and delivered. A unit being gathered is
// dropped first: its end can no longer come.
int rtp_base_deliver_copy(RTP_UNPACKER_BASE_S* pstBase, int32_t s32Type, const uint8_t* pData, uint32_t u32Len,
                          uint64_t u64TimeMs);

// Start or continue a fragmented unit. A start drops the unit being
// gathered (printing pszStartErr with its byte count) and begins a new one
// at offset 0; a continuation with no unit open prints pszPackErr (unless a
// broken unit is being skipped) and gives -1: drop the fragment.
int rtp_base_fragment(RTP_UNPACKER_BASE_S* pstBase, int bStart, const char* pszStartErr, const char* pszPackErr);

// Deliver the units of an aggregation packet (H.264 STAP-A, H.265 AP):
// from u32Off on, units of a 16-bit big-endian size and that many bytes,
// the unit's first byte delivered as its type. A size below u32MinSize or
// past the end, or a first byte pfTypeOk refuses, ends the packet with -1.
int rtp_base_unpack_units(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n, uint32_t u32Off,
                          uint32_t u32MinSize, int (*pfTypeOk)(uint8_t u8Head), uint64_t u64TimeMs);

// Frame buffer of the video depacketisers: first size and growth step.
constexpr uint32_t RTP_VIDEO_FIRST_BUFFER = 512000;
constexpr uint32_t RTP_VIDEO_GROWTH = 102400;
// A video depacketiser record (rtp_base_create with the video sizes).
void* rtp_base_create_video(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg);

// Time of the last packet in ms: extended timestamp * 1000 / u32Rate.
uint64_t rtp_base_time_ms(const RTP_UNPACKER_BASE_S* pstBase, uint32_t u32Rate);

#endif  // RX_RTP_UNPACKER_BASE_H
