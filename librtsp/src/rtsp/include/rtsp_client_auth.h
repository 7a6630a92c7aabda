// Authentication of the RTSP client: reading the server's WWW-Authenticate
// challenge and building the Authorization value (Basic, or Digest with MD5
// and no qop).
#ifndef RX_RTSP_CLIENT_RTSP_CLIENT_AUTH_H
#define RX_RTSP_CLIENT_RTSP_CLIENT_AUTH_H

#include <cstdint>

#include "rtsp_parser.h"

enum {
    RTSP_AUTH_BASIC = 1,
    RTSP_AUTH_DIGEST = 2,
};

constexpr int RTSP_AUTH_FIELD = 128;       // user, password, realm, nonce (127 characters)
constexpr int RTSP_AUTH_ALGORITHM = 32;    // algorithm (cut at 31 characters)
constexpr int RTSP_AUTH_VALUE_MAX = 1024;  // an Authorization value always fits

// The authentication fields of the client context.
typedef struct RTSP_CLIENT_AUTH_S {
    char azUser[RTSP_AUTH_FIELD];      // filled by the owner's onauth handler
    char azPassword[RTSP_AUTH_FIELD];  // never printed or logged
    uint8_t u8Authenticate;            // 1 once a challenge named a known scheme
    uint8_t u8Scheme;                  // RTSP_AUTH_BASIC or RTSP_AUTH_DIGEST
    char azAlgorithm[RTSP_AUTH_ALGORITHM];
    char azRealm[RTSP_AUTH_FIELD];
    char azNonce[RTSP_AUTH_FIELD];
} RTSP_CLIENT_AUTH_S;

// Reads every WWW-Authenticate header of the reply: the scheme token of each
// challenge, Digest preferred over Basic. 0 when a known scheme was found
// (flag and scheme set; realm, nonce and algorithm for Digest), else -1.
// A Digest challenge whose realm or nonce does not fit is not taken.
int32_t rtsp_client_www_authenticate(RTSP_CLIENT_AUTH_S* pstAuth, const RTSP_PARSER_S* pstReply);

// Writes the Authorization value for method and the request URI into value
// (u32Size bytes, RTSP_AUTH_VALUE_MAX is always enough). 0, or -1 when no
// scheme is known, a field cannot stand in a quoted string, or it does not fit.
int32_t rtsp_client_authorization(const RTSP_CLIENT_AUTH_S* pstAuth, const char* pszMethod, const char* pszUri,
                                  char* pszValue, uint32_t u32Size);

#endif  // RX_RTSP_CLIENT_RTSP_CLIENT_AUTH_H
