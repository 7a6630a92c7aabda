// Fuzz target: RTSP replies fed to the incremental parser in two pieces (the
// first byte picks the split), then every lookup and header-value parser the
// client runs on a complete reply, and the challenge reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtsp_client_auth.h"
#include "rtsp_header.h"
#include "rtsp_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t split = data[0] % (size);
    const char* text = (const char*)data + 1;
    size_t len = size - 1;
    if (split > len) split = len;
    RTSP_PARSER_S* p = rtsp_parser_create(RTSP_PARSER_RESPONSE);
    if (p == nullptr) return 0;
    int32_t n = (int32_t)split;
    int rc = rtsp_parser_input(p, text, &n);
    if (n < 0 || (size_t)n > split) abort();  // never takes more than it was given
    if (rc == RTSP_PARSER_MORE) {
        n = (int32_t)(len - split);
        rc = rtsp_parser_input(p, text + split, &n);
        if (n < 0 || (size_t)n > len - split) abort();
    }
    if (rc == RTSP_PARSER_DONE) {
        const char* body = rtsp_parser_body(p);
        if (strlen(body) > RTSP_PARSER_MAX) abort();
        rtsp_parser_status_code(p);
        int32_t v = 0;
        rtsp_parser_header_int(p, "CSeq", &v);
        RTSP_RANGE_S range;
        RTSP_RTP_INFO_S info;
        RTSP_TRANSPORT_S tr;
        if (const char* h = rtsp_parser_header(p, "Range")) rtsp_header_range(h, &range);
        if (const char* h = rtsp_parser_header(p, "Transport")) rtsp_header_transport(h, &tr);
        if (const char* h = rtsp_parser_header(p, "RTP-Info")) {
            for (const char* e = h; e != nullptr; e = strchr(e, ',')) {
                if (*e == ',') ++e;
                rtsp_header_rtp_info(e, &info);
            }
        }
        RTSP_CLIENT_AUTH_S auth;
        memset(&auth, 0, sizeof(auth));
        if (rtsp_client_www_authenticate(&auth, p) == 0) {
            char value[RTSP_AUTH_VALUE_MAX];
            rtsp_client_authorization(&auth, "DESCRIBE", "rtsp://127.0.0.1/live", value, sizeof(value));
        }
        const char *name = nullptr, *val = nullptr;
        for (int32_t i = 0; rtsp_parser_header_by_index(p, i, &name, &val) == 0; ++i)
            if (strlen(name) == 0 || strlen(val) == 0) abort();  // names and values are never empty
    }
    rtsp_parser_destroy(p);
    return 0;
}
