// What the depacketisers share: the frame buffer that only grows, the
// sequence check that drops duplicates and broken fragmented units, the
// 32-bit RTP timestamp extended to 64 bits so times keep rising past a wrap,
// and the video depacketisers' assembly of whole access units.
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
    uint8_t bGap;           // packets were missing (or the sender restarted) before the packet in hand
    // Access unit being gathered (video only, see rtp_base_au_packet).
    uint8_t bAuOpen;        // a packet of it was taken
    uint8_t bAuBroken;      // it lost a part: its packets are skipped and it is dropped whole at its end
    uint8_t bAuClosed;      // the last packet taken ended an access unit (marker bit)
    int32_t s32AuHead;      // header byte of its first NAL unit, delivered as the type
    uint32_t u32AuNals;     // whole NAL units in the buffer
    uint32_t u32AuLen;      // their bytes (a fragmented unit being gathered follows them)
    uint32_t u32AuTs;       // its RTP timestamp
    uint64_t u64AuMs;       // its time in ms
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
// The one way a unit ends, after its delivery, its loss and before a new
// one starts: the buffer back to its reserved bytes (AAC: room for the ADTS
// header), no unit open, no NAL units of a picture kept. bLost: the unit was
// lost, so the continuation fragments that follow are skipped quietly.
void rtp_base_reset(RTP_UNPACKER_BASE_S* pstBase, int bLost);
// A lost unit: pszWhy (when given) is logged with the bytes gathered, then
// rtp_base_reset(pstBase, 1).
void rtp_base_drop(RTP_UNPACKER_BASE_S* pstBase, const char* pszWhy);

// Hand the gathered frame to the packet callback and empty the buffer.
int rtp_base_deliver(RTP_UNPACKER_BASE_S* pstBase, int32_t s32Type, uint64_t u64TimeMs);
// Start or continue a fragmented unit. A start drops the unit being
// gathered (printing the text pszStartErr) and begins a new one; a
// continuation with no unit open prints pszPackErr (unless a broken unit is
// being skipped) and gives -1: drop the fragment.
int rtp_base_fragment(RTP_UNPACKER_BASE_S* pstBase, int bStart, const char* pszStartErr, const char* pszPackErr);

// Access units (H.264, H.265): the NAL units of one picture, that is of one
// RTP timestamp, are gathered in the frame buffer and delivered once, in
// order: the first without its first header byte (delivered as the type;
// the owner writes a start code and that byte in front of the buffer), every
// later one behind 00 00 00 01 and its whole header. A picture ends with the
// packet that carries the marker bit, or, when its marker is missing, at the
// first packet of another timestamp. A picture that lost a packet, holds a
// broken NAL unit or passes the frame ceiling is dropped whole.
//
// Before a packet's payload: ends the open picture when the timestamp moved
// on and notes a loss against the picture it belongs to (the open one; the
// next one when the last picture ended with its marker). Afterwards
// pstBase->bAuBroken tells whether the payload is to be skipped.
void rtp_base_au_packet(RTP_UNPACKER_BASE_S* pstBase, const RTP_PACKET_S* pstPkt, uint64_t u64TimeMs);
// After a packet's payload: the marker bit ends the picture. The packet
// callback's result, or 0.
int rtp_base_au_packet_end(RTP_UNPACKER_BASE_S* pstBase, const RTP_PACKET_S* pstPkt);
// The open picture lost a part: nothing of it is delivered. pszWhy (when
// given) is printed with the bytes gathered. Always -1.
int rtp_base_au_break(RTP_UNPACKER_BASE_S* pstBase, const char* pszWhy);
// A NAL unit begins with its u32HeadLen header bytes (1 or 2). -1 when the
// picture passes the ceiling or memory is short (the picture is dropped).
int rtp_base_au_nal_begin(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pu8Head, uint32_t u32HeadLen);
// More bytes of the NAL unit begun; -1 as above.
int rtp_base_au_nal_append(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pData, uint32_t u32Len);
// The NAL unit begun is whole.
void rtp_base_au_nal_end(RTP_UNPACKER_BASE_S* pstBase);
// One whole NAL unit carried in a packet: header and body. A fragmented
// unit still open breaks the picture (its end can no longer come). 0 / -1.
int rtp_base_au_nal(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* pu8Head, uint32_t u32HeadLen, const uint8_t* pBody,
                    uint32_t u32BodyLen);

// The input of a video depacketiser: the packet's header and sequence, then its
// payload to pfPayload (skipped while the picture is broken), then its
// marker. 0, or -1 when the packet was dropped.
int rtp_base_video_input(void* pUnpacker, const void* pPacket, uint32_t u32Bytes,
                         int (*pfPayload)(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n));

// The units of an aggregation packet (H.264 STAP-A, H.265 AP) into the
// picture: from u32Off on, units of a 16-bit big-endian size and that many
// bytes, each beginning with its u32HeadLen header bytes. A size below
// u32HeadLen or past the end, or a first byte pfTypeOk refuses, breaks the
// picture (-1).
int rtp_base_unpack_units(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n, uint32_t u32Off,
                          uint32_t u32HeadLen, int (*pfTypeOk)(uint8_t u8Head));

// Frame buffer of the video depacketisers: first size and growth step.
constexpr uint32_t RTP_VIDEO_FIRST_BUFFER = 512000;
constexpr uint32_t RTP_VIDEO_GROWTH = 102400;
// A video depacketiser record (rtp_base_create with the video sizes).
void* rtp_base_create_video(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg);

// Time of the last packet in ms: extended timestamp * 1000 / u32Rate.
uint64_t rtp_base_time_ms(const RTP_UNPACKER_BASE_S* pstBase, uint32_t u32Rate);

#endif  // RX_RTP_UNPACKER_BASE_H
