// RTP payload depacketisers: H.264, H.265, AAC (MPEG-4 generic), G.711 and
// the unit's own PCM format. Each gathers the payload of its packets into
// whole frames (video: whole pictures) and hands every frame, with its time
// in milliseconds, to the packet callback of its owner. They share one operations table layout.
#ifndef RX_RTP_UNPACKER_H
#define RX_RTP_UNPACKER_H

#include <cstdint>

// Callbacks handed to create; pArg is the argument given to create.
typedef struct RTP_UNPACKER_FUNC_S {
    // A buffer of at least u32Size bytes that keeps the bytes of the buffer
    // returned before (reallocation), or NULL; on NULL the earlier buffer is
    // gone too.
    void* (*alloc)(void* pArg, uint32_t u32Size);
    // Release the buffer returned by alloc.
    void (*free)(void* pArg, void* pBuf);
    // One finished frame. Video: one access unit (every NAL unit of one
    // picture, in order): s32Type is the first NAL unit's (first) header
    // byte, pData, always the start of the alloc buffer, the rest of that
    // unit followed by the picture's other NAL units, each behind 00 00 00 01.
    // Audio: s32Type is the RTP payload type.
    int (*packet)(void* pArg, int32_t s32Type, const void* pData, uint32_t u32Len, uint64_t u64TimeMs);
} RTP_UNPACKER_FUNC_S;

typedef struct RTP_UNPACKER_OPS_S {
    // A new depacketiser, or NULL ("param func err!" when the table or its
    // alloc is missing; G.711 needs no alloc).
    void* (*create)(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg);
    // Release the depacketiser and its buffer (through free).
    void (*destroy)(void* pUnpacker);
    // One RTP datagram. 0 when it was taken, -1 when it was dropped. The time
    // argument is not read: times come from the RTP timestamps.
    int (*input)(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t u64Time);
} RTP_UNPACKER_OPS_S;

extern const RTP_UNPACKER_OPS_S rtp_h264_unpacker;
extern const RTP_UNPACKER_OPS_S rtp_h265_unpacker;
extern const RTP_UNPACKER_OPS_S rtp_aac_unpacker;
extern const RTP_UNPACKER_OPS_S rtp_g711_unpacker;
extern const RTP_UNPACKER_OPS_S rtp_pcm_unpacker;

// Frame ceilings: a frame (video: a picture) that would grow beyond is
// dropped whole and logged.
constexpr uint32_t RTP_VIDEO_FRAME_MAX = 8u << 20;
constexpr uint32_t RTP_AUDIO_FRAME_MAX = 64u << 10;

// AU header layout of an AAC depacketiser (fmtp sizeLength, indexLength,
// indexDeltaLength; 13, 3 and 3 after create). Returns 0, or -1 for lengths
// outside 1..16 (size) and 0..8 (indexes).
int rtp_aac_unpacker_set_format(void* pUnpacker, int32_t s32SizeLength, int32_t s32IndexLength,
                                int32_t s32IndexDeltaLength);

// Packets missing in the sequence numbers a depacketiser has seen (any of
// the five; each keeps its shared part first).
uint32_t rtp_unpacker_lost(const void* pUnpacker);

// Stream of an AAC depacketiser: the rtpmap clock rate (times and the ADTS
// sampling-frequency index; 48000 after create) and the channel count (ADTS
// channel configuration; 2 after create). 0; 1 for a rate without ADTS index
// (times still follow it, the header gives 48000's index); -1 (nothing
// changed) for rate 0 or a count outside 1..7.
int rtp_aac_unpacker_set_stream(void* pUnpacker, uint32_t u32Rate, uint32_t u32Channels);

#endif  // RX_RTP_UNPACKER_H
