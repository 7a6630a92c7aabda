// The buffered reader of one RTSP connection. It splits what the server sends
// into RTP frames interleaved in the connection and RTSP messages (replies,
// and requests of the server), whatever the reads cut:
//
// +---------------+---------------+---------------+---------------+------
// | '$' (0x24)    | channel       | length (16, big-endian)       | data
// +---------------+---------------+---------------+---------------+------
//
// A frame of any length is handed out whole; a message goes through the
// reply parser, which takes only its own bytes, so what follows it in the
// same read (more frames, the next message) stays in the buffer. The RTSP
// exchange and the TCP receive sink read the connection through the same
// reader, one at a time, so no byte is lost when the connection changes
// hands.
#ifndef RX_RTSP_CLIENT_RTSP_DEMUX_H
#define RX_RTSP_CLIENT_RTSP_DEMUX_H

#include <cstdint>

#include "rtsp_parser.h"

constexpr uint32_t RTSP_DEMUX_FRAME_MAX = 65535;                  // largest interleaved frame
constexpr uint32_t RTSP_DEMUX_BUF = 2 * (4 + RTSP_DEMUX_FRAME_MAX);  // one frame and what follows it

enum {
    RTSP_DEMUX_ERROR = -1,  // a message the parser refused (skipped up to the next '$')
    RTSP_DEMUX_NONE = 0,    // nothing whole yet: fill
    RTSP_DEMUX_FRAME = 1,   // an interleaved frame
    RTSP_DEMUX_REPLY = 2,   // a reply, in the parser until the next call
    RTSP_DEMUX_REQUEST = 3, // a request of the server, in the parser until the next call
};

typedef struct RTSP_DEMUX_S {
    int32_t s32Fd;         // the connection (-1: bytes come only through push)
    uint8_t* pBuf;         // RTSP_DEMUX_BUF bytes
    uint32_t u32Start;     // first byte not handed out
    uint32_t u32End;       // behind the last byte read
    RTSP_PARSER_S* pstParser;
    uint8_t bInMessage;    // a message has begun: its bytes go to the parser
    uint8_t bHanded;       // the parser holds a message handed out: reset it first
    uint64_t u64Frames;    // frames handed out
    uint64_t u64Skipped;   // bytes passed over (refused messages, stray bytes)
} RTSP_DEMUX_S;

typedef struct RTSP_DEMUX_FRAME_S {
    uint8_t u8Channel;
    const uint8_t* pData;  // valid until the next call on the reader
    uint32_t u32Len;
} RTSP_DEMUX_FRAME_S;

// A reader of the connection fd, or NULL when memory is short.
RTSP_DEMUX_S* rtsp_demux_create(int32_t s32Fd);
void rtsp_demux_destroy(RTSP_DEMUX_S* pstDemux);

// The next whole item of the bytes held: RTSP_DEMUX_FRAME (with *pstFrame),
// _REPLY or _REQUEST (read it with the parser accessors on pstParser),
// _NONE or _ERROR.
int32_t rtsp_demux_next(RTSP_DEMUX_S* pstDemux, RTSP_DEMUX_FRAME_S* pstFrame);

// Waits up to u32WaitMs for the connection to be readable and reads what it
// holds; a readable s32WakeFd (-1: none) ends the wait early. The count read
// (> 0), 0 on time-out or wake-up, -1 when the server closed the connection
// or the read failed.
int32_t rtsp_demux_fill(RTSP_DEMUX_S* pstDemux, uint32_t u32WaitMs, int32_t s32WakeFd = -1);

// Appends bytes as if read (tests, fuzzing). The count taken: less than
// u32Len only when the buffer is full.
uint32_t rtsp_demux_push(RTSP_DEMUX_S* pstDemux, const uint8_t* pData, uint32_t u32Len);

#endif  // RX_RTSP_CLIENT_RTSP_DEMUX_H
