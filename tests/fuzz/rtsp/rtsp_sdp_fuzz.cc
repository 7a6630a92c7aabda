// Fuzz target: session descriptions through the parser, every accessor and
// the media selection.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtsp_client_sdp.h"
#include "sdp.h"

static void Visit(void* arg, const char* name, const char* value) {
    *(size_t*)arg += strlen(name) + strlen(value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    SDP_S* s = sdp_parse(text.c_str());
    if (s == nullptr) return 0;
    size_t sum = 0;
    for (int32_t m = 0; m < sdp_media_count(s); ++m) {
        int32_t f[8];
        if (sdp_media_formats(s, m, f, 8) < 0) abort();
        sdp_media_attribute(s, m, "control");
        sdp_media_attributes(s, m, nullptr, Visit, &sum);
        sdp_media_type(s, m);
        sdp_media_port(s, m);
        sdp_media_address(s, m);
    }
    sdp_attribute(s, "control");
    RTSP_CLIENT_MEDIA_SET_S set;
    memset(&set, 0, sizeof(set));
    if (rtsp_client_sdp(&set, s, "rtsp://127.0.0.1:8554/live/test", "rtsp://127.0.0.1:8554/live/test/", nullptr) ==
        0) {
        if (set.media_count < 0 || set.media_count > 2) abort();
        for (int32_t i = 0; i < set.media_count; ++i)
            if (strnlen(set.media[i].uri, RTSP_URI_SIZE) == RTSP_URI_SIZE) abort();
    }
    sdp_destroy(s);
    return 0;
}
