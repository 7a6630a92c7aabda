// The RTSP client context: one session as a client (RFC 2326) with DESCRIBE
// (Basic or Digest authentication when asked), the choice of the media,
// one SETUP per media, PLAY and TEARDOWN. It owns no socket: every request
// goes out through the send handler, which returns once the reply has been
// handled. What it decides reaches its owner through the handler table.
#ifndef RX_RTSP_CLIENT_RTSP_CLIENT_H
#define RX_RTSP_CLIENT_RTSP_CLIENT_H

#include <cstdint>

#include "rtsp_client_auth.h"
#include "rtsp_client_sdp.h"
#include "rtsp_client_tcp_transport.h"
#include "rtsp_header.h"

enum {
    RTSP_INIT = 1,
    RTSP_DESCRIBE = 2,
    RTSP_SETUP = 3,
    RTSP_PLAY = 4,
    RTSP_PAUSE = 5,     // never set; PLAY accepts it as a starting status
    RTSP_TEARDWON = 6,
};

// Error codes handed to onerror.
enum {
    RTSP_CLIENT_ERR_DESCRIBE = 4,  // DESCRIBE failed, authentication included
    RTSP_CLIENT_ERR_SETUP = 5,     // SETUP failed, or the sessions differ
    RTSP_CLIENT_ERR_PLAY = 6,
    RTSP_CLIENT_ERR_TEARDOWN = 8,
};

constexpr int RTSP_AUTH_RETRIES = 3;        // requests sent again after a 401
constexpr uint32_t RTSP_REQUEST_SIZE = 2048;  // a Digest DESCRIBE with full-size fields fits
constexpr int RTSP_RTP_INFO_MAX = 5;
constexpr int RTSP_SETUP_MAX = 5;

// The transport the owner chose for one media (getport).
typedef struct RTSP_CLIENT_PORT_S {
    uint32_t kind;            // 1 UDP, 2 TCP
    uint32_t multicast;       // 1: UDP multicast
    uint32_t port[2];         // UDP: client (or multicast) RTP and RTCP ports
    uint32_t interleaved[2];  // TCP: channels
} RTSP_CLIENT_PORT_S;

// One media as set up, handed to onsetup.
typedef struct RTSP_CLIENT_SETUP_S {
    uint32_t kind;              // 1 video, 2 audio
    uint32_t payload;           // library payload code (96, 98, 0, 8, 23, 108, 97)
    uint32_t rate;              // clock rate of the rtpmap
    uint32_t transport;         // 1 UDP, 2 TCP (as the reply says)
    uint32_t multicast;
    uint32_t client_port[2];    // client RTP and RTCP ports
    uint32_t server_port[2];    // server ports, or for multicast the group's ports
    char destination[RTSP_TRANSPORT_ADDR_MAX + 1];
    char source[RTSP_TRANSPORT_ADDR_MAX + 1];
    uint32_t ttl;               // multicast only
    uint32_t interleaved[2];
    const char* fmtp;           // video: sprop-parameter-sets text; audio: NULL
    int32_t rtp_type;           // RTP payload type of the media in the SDP
    uint32_t channels;          // audio: rtpmap channel count
    int32_t aac_size_length, aac_index_length, aac_index_delta_length;  // AAC: AU header layout
} RTSP_CLIENT_SETUP_S;

// The eight handlers, in this order. send gets the transport, the others the owner.
typedef struct RTSP_CLIENT_HANDLER_S {
    int32_t (*send)(void* pTransport, const char* pszUri, const char* pszRequest, int32_t s32Len, void* pContext,
                    RTSP_CLIENT_REPLY_FN pfReply);
    int32_t (*getport)(void* pOwner, int32_t s32Media, RTSP_CLIENT_PORT_S* pstPort);
    int32_t (*onsetup)(void* pOwner, const RTSP_CLIENT_SETUP_S* pstSetup, int32_t s32Count);
    int32_t (*onauth)(void* pOwner, char azUser[RTSP_AUTH_FIELD], char azPassword[RTSP_AUTH_FIELD]);
    int32_t (*onteardown)(void* pOwner);
    int32_t (*onplay)(void* pOwner, const uint64_t* pu64Start, const uint64_t* pu64End, const double* pdScale,
                      const RTSP_RTP_INFO_S* pstInfo, int32_t s32Count);
    int32_t (*onpause)(void* pOwner);
    int32_t (*onerror)(void* pOwner, int32_t s32Code);
} RTSP_CLIENT_HANDLER_S;

typedef struct RTSP_CLIENT_S {
    RTSP_CLIENT_HANDLER_S stHandler;
    void* pTransport;
    void* pOwner;
    int32_t status;             // RTSP_INIT .. RTSP_TEARDWON
    int32_t progress;           // media whose SETUP or PLAY is under way
    RTSP_CLIENT_AUTH_S stAuth;
    uint32_t u32CSeq;           // of the next request, 1 at creation
    char session[RTSP_SESSION_SIZE];
    RTSP_CLIENT_MEDIA_SET_S stMedia;  // media_count, media, aggregate, aggregate_uri
    char azRange[64];           // Range line of the next PLAY
    char azSpeed[48];           // Speed line of the next PLAY ("" when none)
    char azRequest[RTSP_REQUEST_SIZE];
    char azUri[RTSP_URI_SIZE];  // the URL given to open
    char azContentBase[RTSP_URI_SIZE];
    char azContentLocation[RTSP_URI_SIZE];
    RTSP_CLIENT_REPLY_FN pfReply;  // handler of the request in flight
    int32_t s32ErrCode;         // its error code
    uint8_t bChallenged;        // its reply was a challenge that was taken
    uint8_t bPerMedia;          // the aggregate PLAY was refused with 459
} RTSP_CLIENT_S;

// A context with the handler table, the transport and the owner; NULL when
// memory is short.
RTSP_CLIENT_S* rtsp_client_create(const RTSP_CLIENT_HANDLER_S* pstHandler, void* pTransport, void* pOwner);
// DESCRIBE, the media choice, the SETUP of every media and onsetup: 0, or -1.
int32_t rtsp_client_open(RTSP_CLIENT_S* pstClient, const char* pszUrl);
// PLAY from the start (ms, NULL: 0) at the speed (NULL: none given): 0 / -1.
int32_t rtsp_client_play(RTSP_CLIENT_S* pstClient, const uint64_t* pu64Start, const float* pfSpeed);
// TEARDOWN unless torn down already (0 then, and when no session was set up).
int32_t rtsp_client_close(RTSP_CLIENT_S* pstClient);
// Closes and releases the context: 0.
int32_t rtsp_client_destroy(RTSP_CLIENT_S* pstClient);
int32_t rtsp_client_media_count(const RTSP_CLIENT_S* pstClient);
// Media record s32Index, or NULL outside 0..count-1.
RTSP_MEDIA_S* rtsp_client_get_media(RTSP_CLIENT_S* pstClient, int32_t s32Index);

#endif  // RX_RTSP_CLIENT_RTSP_CLIENT_H
