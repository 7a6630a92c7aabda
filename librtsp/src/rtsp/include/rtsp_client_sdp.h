// Media selection after DESCRIBE: control URLs, payload formats with their
// rtpmap and fmtp attributes, and the choice of at most one video and one
// audio media the receiver plays (video first). Also the attribute parsers
// and the URL helpers it uses.
#ifndef RX_RTSP_CLIENT_RTSP_CLIENT_SDP_H
#define RX_RTSP_CLIENT_RTSP_CLIENT_SDP_H

#include <cstdint>

#include "rtsp_header.h"
#include "sdp.h"

constexpr int RTSP_URI_SIZE = 256;        // URIs of the client (255 characters)
constexpr int RTSP_SESSION_SIZE = 128;    // session ids
constexpr int RTSP_PAYLOAD_MAX = 3;       // payload entries kept per media
constexpr int RTSP_MEDIA_INLINE = 5;      // media records held in the set itself
constexpr int RTSP_ENCODING_SIZE = 32;    // encoding names (31 characters)
constexpr int RTSP_FMTP_TEXT_SIZE = 512;  // format parameter text (511 characters)

enum {
    RTSP_MEDIA_KIND_VIDEO = 1,
    RTSP_MEDIA_KIND_AUDIO = 2,
};

typedef struct RTSP_PAYLOAD_S {
    int32_t payload;                      // RTP payload number
    uint32_t rate;                        // clock rate of the rtpmap
    char encoding[RTSP_ENCODING_SIZE];    // as the rtpmap writes it
    char fmtp[RTSP_FMTP_TEXT_SIZE];       // H.264 sprop-parameter-sets, else ""
    uint32_t channels;                    // audio channels of the rtpmap (1 when not given)
    int32_t aac_size_length;              // MPEG4-GENERIC fmtp sizeLength (13 when not given)
    int32_t aac_index_length;             // indexLength (3 when not given)
    int32_t aac_index_delta_length;       // indexDeltaLength (3 when not given)
} RTSP_PAYLOAD_S;

typedef struct RTSP_MEDIA_S {
    char uri[RTSP_URI_SIZE];           // control URL of the media
    char session[RTSP_SESSION_SIZE];   // from its SETUP reply
    RTSP_TRANSPORT_S transport;        // requested, then as the SETUP reply says
    int32_t payload_count;             // 0..3
    RTSP_PAYLOAD_S payloads[RTSP_PAYLOAD_MAX];
} RTSP_MEDIA_S;

// The media part of the client context.
typedef struct RTSP_CLIENT_MEDIA_SET_S {
    int32_t media_count;
    RTSP_MEDIA_S media[RTSP_MEDIA_INLINE];
    int32_t aggregate;                   // the session has a non-empty control attribute
    char aggregate_uri[RTSP_URI_SIZE];
} RTSP_CLIENT_MEDIA_SET_S;

// Fills the set from the parsed description: aggregate URI resolved against
// Content-Base, Content-Location and the request URI (each may be NULL or
// empty), then the playable media, video first. 0, or -1 when memory for the
// media beyond the fifth is short. media_count 0 means nothing playable.
int32_t rtsp_client_sdp(RTSP_CLIENT_MEDIA_SET_S* pstSet, const SDP_S* pstSdp, const char* pszRequestUri,
                        const char* pszContentBase, const char* pszContentLocation);
// Media record s32Index, or NULL outside 0..media_count-1.
RTSP_MEDIA_S* rtsp_client_media(RTSP_CLIENT_MEDIA_SET_S* pstSet, int32_t s32Index);

// Payload code the library gives an encoding name (any case): H264 96,
// H265 98, PCMU 0, PCMA 8, G726-32 23, WAV 108, MPEG4-GENERIC 97; with its
// kind in *pu32Kind (may be NULL). -1 for an encoding the receiver does not play.
int32_t rtsp_client_payload_code(const char* pszEncoding, uint32_t* pu32Kind);

// "96 H264/90000[/params]": 0 / -1; each output may be NULL (encoding: 32
// bytes, parameters: 32 bytes).
int32_t sdp_a_rtpmap(const char* pszValue, int32_t* ps32Payload, char* pszEncoding, int32_t* ps32Rate,
                     char* pszParams);

enum {  // flag bits of SDP_H264_FMTP_S
    SDP_H264_PROFILE_LEVEL_ID = 1u << 0,
    SDP_H264_SPROP_PARAMETER_SETS = 1u << 9,
    SDP_H264_PACKETIZATION_MODE = 1u << 14,
};

typedef struct SDP_H264_FMTP_S {
    uint32_t flags;  // bit n: the n-th key of the table was given
    char profile_level_id[7];
    int32_t max_recv_level, max_mbps, max_smbps, max_fs, max_cbp, max_dbp, max_br, redundant_pic_cap;
    char sprop_parameter_sets[512];
    char sprop_level_parameter_sets[128];
    int32_t use_level_src_parameter_sets, in_band_parameter_sets, level_asymmetry_allowed, packetization_mode;
    int32_t sprop_interleaving_depth, sprop_deint_buf_req, deint_buf_cap;
    char sprop_init_buf_time[512];
    int32_t sprop_max_don_diff, max_rcmd_nalu_size, sar_understood, sar_supported;
} SDP_H264_FMTP_S;

enum {  // SDP_MPEG4_FMTP_S mode
    SDP_MPEG4_MODE_OTHER = 0,
    SDP_MPEG4_MODE_GENERIC = 1,
    SDP_MPEG4_MODE_CELP_CBR = 2,
    SDP_MPEG4_MODE_CELP_VBR = 3,
    SDP_MPEG4_MODE_AAC_LBR = 4,
    SDP_MPEG4_MODE_AAC_HBR = 5,
};

typedef struct SDP_MPEG4_FMTP_S {
    uint32_t flags;  // bit 0 objectType .. bit 12 auxiliaryDataSizeLength
    int32_t streamType;
    char profile_level_id[7];
    char config[512];
    int32_t mode;
    int32_t objectType, constantSize, constantDuration, maxDisplacement, deinterleaveBufferSize;
    int32_t sizeLength, indexLength, indexDeltaLength, CTSDeltaLength, DTSDeltaLength;
    int32_t randomAccessIndication, streamStateIndication, auxiliaryDataSizeLength;
} SDP_MPEG4_FMTP_S;

// "<payload> key=value;key=value...": 0 / -1 (a value of the wrong length
// refuses the line).
int32_t sdp_a_fmtp_h264(const char* pszValue, int32_t* ps32Payload, SDP_H264_FMTP_S* pstFmtp);
int32_t sdp_a_fmtp_mpeg4(const char* pszValue, int32_t* ps32Payload, SDP_MPEG4_FMTP_S* pstFmtp);

// 1 when a ':' comes before the first '/' (or there is a ':' and no '/').
int32_t rtsp_url_is_absolute(const char* pszText);
// base and relative joined with exactly one '/' between them into out
// (256 bytes); out, or NULL when the result would exceed 255 characters.
char* rtsp_url_join(char* pszOut, const char* pszBase, const char* pszRelative);

#endif  // RX_RTSP_CLIENT_RTSP_CLIENT_SDP_H
