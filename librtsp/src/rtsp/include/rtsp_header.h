// Parsers of three RTSP header values: Range, one RTP-Info entry, Transport.
#ifndef RX_RTSP_CLIENT_RTSP_HEADER_H
#define RX_RTSP_CLIENT_RTSP_HEADER_H

#include <cstdint>

enum {
    RTSP_RANGE_SMPTE = 1,     // smpte= and smpte-30-drop=
    RTSP_RANGE_SMPTE_25 = 2,  // smpte-25=
    RTSP_RANGE_NPT = 3,
    RTSP_RANGE_CLOCK = 4,
};

enum {
    RTSP_RANGE_TIME_NORMAL = 1,
    RTSP_RANGE_TIME_NOW = 2,
    RTSP_RANGE_TIME_NONE = 3,
};

typedef struct RTSP_RANGE_S {
    int32_t type;        // RTSP_RANGE_SMPTE .. RTSP_RANGE_CLOCK
    int32_t from_value;  // RTSP_RANGE_TIME_*
    int32_t to_value;    // RTSP_RANGE_TIME_*
    uint64_t from;       // ms (clock: since 1970-01-01 UTC)
    uint64_t to;         // ms
    uint64_t time;       // ms, the time= parameter
} RTSP_RANGE_S;

constexpr int RTSP_RTP_INFO_URL_MAX = 256;

typedef struct RTSP_RTP_INFO_S {
    char url[RTSP_RTP_INFO_URL_MAX];
    uint64_t seq;
    uint64_t rtptime;
} RTSP_RTP_INFO_S;

enum {
    RTSP_TRANSPORT_RTP_UDP = 1,  // "RTP/AVP", "RTP/AVP/UDP"
    RTSP_TRANSPORT_RTP_TCP = 2,  // "RTP/AVP/TCP"
    RTSP_TRANSPORT_RAW = 3,      // "RAW/RAW/UDP"
};

enum {
    RTSP_TRANSPORT_PLAY = 1,
    RTSP_TRANSPORT_RECORD = 2,
};

constexpr int RTSP_TRANSPORT_ADDR_MAX = 64;  // characters of destination/source

typedef struct RTSP_TRANSPORT_S {
    uint32_t reserved;   // 0
    uint32_t transport;  // RTSP_TRANSPORT_RTP_UDP (default) .. RTSP_TRANSPORT_RAW
    uint32_t multicast;  // 0 unicast, 1 multicast
    char destination[RTSP_TRANSPORT_ADDR_MAX + 1];
    char source[RTSP_TRANSPORT_ADDR_MAX + 1];
    int32_t layers;
    int32_t mode;    // RTSP_TRANSPORT_PLAY, RTSP_TRANSPORT_RECORD, 0 not given
    int32_t append;  // 1 when "append" was given
    int32_t interleaved[2];
    union {
        struct {
            uint16_t port[2];  // client_port (unicast)
        } client;
        int32_t ttl;  // multicast
    } rtp;
    uint16_t server_port[2];  // server_port, or port= for multicast
    uint32_t ssrc;
} RTSP_TRANSPORT_S;

// Each returns 0, or -1 when the value does not fit its form.
int32_t rtsp_header_range(const char* pszValue, RTSP_RANGE_S* pstRange);
// One entry of the RTP-Info list: its fields end at ',', CR, LF or the end.
int32_t rtsp_header_rtp_info(const char* pszEntry, RTSP_RTP_INFO_S* pstInfo);
int32_t rtsp_header_transport(const char* pszValue, RTSP_TRANSPORT_S* pstTransport);

#endif  // RX_RTSP_CLIENT_RTSP_HEADER_H
