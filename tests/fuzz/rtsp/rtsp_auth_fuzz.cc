// Fuzz target: WWW-Authenticate challenges of a 401 reply (one header per
// input line) read into the client's fields, then the Authorization values
// built from them. A value must be terminated inside its buffer, hold no
// control character, and for Digest quote exactly its five fields: nothing a
// server sends may add a quote or end a field early.
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtsp_client_auth.h"
#include "rtsp_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in((const char*)data, size);
    std::string reply = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n";
    size_t pos = 0;
    while (pos <= in.size()) {
        size_t nl = in.find('\n', pos);
        if (nl == std::string::npos) nl = in.size();
        reply += "WWW-Authenticate: " + in.substr(pos, nl - pos) + "\r\n";
        pos = nl + 1;
    }
    reply += "\r\n";
    RTSP_PARSER_S* p = rtsp_parser_create(RTSP_PARSER_RESPONSE);
    if (p == nullptr) return 0;
    int32_t n = (int32_t)reply.size();
    if (rtsp_parser_input(p, reply.data(), &n) == RTSP_PARSER_DONE) {
        RTSP_CLIENT_AUTH_S a;
        memset(&a, 0, sizeof(a));
        strcpy(a.azUser, "user");
        strcpy(a.azPassword, "pass");
        if (rtsp_client_www_authenticate(&a, p) == 0) {
            char v[RTSP_AUTH_VALUE_MAX];
            if (rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/live/x", v, sizeof(v)) == 0) {
                size_t len = strnlen(v, sizeof(v));
                if (len == sizeof(v)) abort();
                size_t quotes = 0;
                for (size_t i = 0; i < len; ++i) {
                    if ((unsigned char)v[i] < 0x20 || v[i] == 0x7f) abort();
                    quotes += v[i] == '"';
                }
                if (a.u8Scheme == RTSP_AUTH_DIGEST && quotes != 10) abort();
                if (a.u8Scheme == RTSP_AUTH_BASIC && quotes != 0) abort();
            }
        }
    }
    rtsp_parser_destroy(p);
    return 0;
}
