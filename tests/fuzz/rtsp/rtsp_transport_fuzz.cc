// Fuzz target: Transport, Range and RTP-Info header values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtsp_header.h"

// Tries one text as each of three header values, independently, and aborts when a parse that
// reports success leaves an unterminated field or a type outside 1 to 4.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    RTSP_TRANSPORT_S t;
    if (rtsp_header_transport(text.c_str(), &t) == 0) {
        if (strnlen(t.destination, sizeof(t.destination)) == sizeof(t.destination)) abort();
        if (strnlen(t.source, sizeof(t.source)) == sizeof(t.source)) abort();
    }
    RTSP_RANGE_S r;
    // r starts uninitialised, so its type is looked at only after success.
    if (rtsp_header_range(text.c_str(), &r) == 0 && (r.type < 1 || r.type > 4)) abort();
    RTSP_RTP_INFO_S e;
    if (rtsp_header_rtp_info(text.c_str(), &e) == 0 && strnlen(e.url, sizeof(e.url)) == sizeof(e.url)) abort();
    return 0;
}
