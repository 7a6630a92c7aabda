// The TCP connection to the RTSP server: connect to the host and port of an
// RTSP URL, send one request at a time and wait for its reply, which goes to
// the reply handler that came with the request. Interleaved RTP frames that
// arrive meanwhile go to an optional frame callback; the connection's reader
// is shared with the TCP receive sink after PLAY.
#ifndef RX_RTSP_CLIENT_RTSP_CLIENT_TCP_TRANSPORT_H
#define RX_RTSP_CLIENT_RTSP_CLIENT_TCP_TRANSPORT_H

#include <cstdint>

#include "rtsp_demux.h"
#include "rtsp_parser.h"

constexpr int RTSP_HOST_SIZE = 46;                   // host of the connection (45 characters)
constexpr uint32_t RTSP_CONNECT_TIMEOUT_MS = 2000;   // per address tried
constexpr uint32_t RTSP_REPLY_SILENCE_MS = 1000;     // a reply waits this long for each read
constexpr uint32_t RTSP_REPLY_LIMIT_MS = 10000;      // default of the whole-reply limit

// Frame callback: (argument, channel, data, length).
typedef void (*RTSP_TRANSPORT_FRAME_FN)(void* pArg, uint8_t u8Channel, const uint8_t* pData, uint32_t u32Len);
// Reply handler: (context, 0 with the parser holding the reply, or -1 with NULL).
typedef int32_t (*RTSP_CLIENT_REPLY_FN)(void* pContext, int32_t s32Result, RTSP_PARSER_S* pstReply);

typedef struct RTSP_CLIENT_TCP_TRANSPORT_S {
    int32_t s32Sock;                 // -1 while not connected
    char azHost[RTSP_HOST_SIZE];     // "" while not connected
    uint32_t u32Port;                // 0 while not connected
    RTSP_DEMUX_S* pstDemux;          // reader of the connection, made at connect
    RTSP_TRANSPORT_FRAME_FN pfFrame;
    void* pFrameArg;
} RTSP_CLIENT_TCP_TRANSPORT_S;

RTSP_CLIENT_TCP_TRANSPORT_S* rtsp_client_tcp_transport_create(RTSP_TRANSPORT_FRAME_FN pfFrame, void* pArg);
// Connects to the URL's host and port (554 when none): the socket, or -1.
// Connected to that server already: the current socket.
int32_t rtsp_client_tcp_transport_connect(RTSP_CLIENT_TCP_TRANSPORT_S* pstTransport, const char* pszUrl);
// Sends the request and waits for its reply (the reply whose CSeq is the
// request's; a reply of another CSeq and requests of the server are passed
// over). Returns the reply handler's result, or -1. The handler sees -1 when
// the URI names another server, the server is silent for a second or the
// reply is not whole within the reply limit, the connection ends or the
// reply is malformed; a request that cannot be sent
// whole gives -1 without calling it.
int32_t rtsp_client_tcp_transport_send(void* pTransport, const char* pszUri, const char* pszRequest, int32_t s32Len,
                                       void* pContext, RTSP_CLIENT_REPLY_FN pfReply);
int32_t rtsp_client_tcp_transport_disconnect(RTSP_CLIENT_TCP_TRANSPORT_S* pstTransport);
int32_t rtsp_client_tcp_transport_destroy(RTSP_CLIENT_TCP_TRANSPORT_S* pstTransport);

// Whole-reply limit, module-wide: a reply (with the frames in front of it)
// must be complete within this many ms of its request, however short each
// gap; it bounds a server that trickles and never finishes.
void rtsp_client_tcp_transport_set_reply_limit(uint32_t u32Ms);
uint32_t rtsp_client_tcp_transport_get_reply_limit(void);

// Splits an RTSP URL: kind 2 for "rtspu" (any case), else 1; the host; the
// port (554 when none). -1 for a URL without host or with a host that does
// not fit (never cut: another host would be connected).
int32_t rtsp_client_tcp_transport_parse_url(const char* pszUrl, uint32_t* pu32Kind, char azHost[RTSP_HOST_SIZE],
                                            uint32_t* pu32Port);

#endif  // RX_RTSP_CLIENT_RTSP_CLIENT_TCP_TRANSPORT_H
