// Fuzz target: session descriptions through the parser, every accessor and
// the media selection.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtsp_client_sdp.h"
#include "sdp.h"

// Parses the input as one session description, walks each list by the count its own accessor
// reports, and hands the same object to the media selection before destroying it. Visit adds up
// name and value lengths, which makes strlen read both strings to their terminators, so a
// sanitizer build notices a text that runs on.
static void Visit(void* arg, const char* name, const char* value) {
    *(size_t*)arg += strlen(name) + strlen(value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    SDP_S* s = sdp_parse(text.c_str());
    if (s == nullptr) return 0;
    size_t sum = 0;
    for (int32_t m = 0; m < sdp_media_count(s); ++m) {
        // Room for eight formats. Only a negative result aborts, so a media line that lists more
        // than eight is no failure.
        int32_t f[8];
        if (sdp_media_formats(s, m, f, 8) < 0) abort();
        sdp_media_attribute(s, m, "control");
        sdp_media_attributes(s, m, nullptr, Visit, &sum);
        sdp_media_type(s, m);
        sdp_media_port(s, m);
        sdp_media_address(s, m);
        if (sdp_media_network_is_inet(s, m) < 0 || sdp_media_addrtype(s, m) < 0) abort();
        for (int32_t b = 0; b < sdp_media_bandwidth_count(s, m); ++b) sdp_media_bandwidth_get(s, m, b, nullptr);
    }
    sdp_attribute(s, "control");
    sdp_attributes(s, nullptr, Visit, &sum);
    const char *a, *b, *c, *d, *e, *f;
    sdp_origin_get(s, &a, &b, &c, &d, &e, &f);
    sdp_connection_get(s, &a, &b, &c);
    char buf[16];
    if (sdp_connection_address(s, buf, sizeof(buf)) == 0 && strnlen(buf, sizeof(buf)) == sizeof(buf)) abort();
    for (int32_t i = 0; i < sdp_email_count(s); ++i) sum += strlen(sdp_email_get(s, i));
    for (int32_t i = 0; i < sdp_phone_count(s); ++i) sum += strlen(sdp_phone_get(s, i));
    for (int32_t i = 0; i < sdp_bandwidth_count(s); ++i) sdp_bandwidth_get(s, i, &a);
    for (int32_t t = 0; t < sdp_time_count(s); ++t) {
        // The index is below the count just reported, so a failed lookup means that count and list
        // disagree.
        if (sdp_time_get(s, t, &a, &b) != 0) abort();
        for (int32_t r = 0; r < sdp_repeat_count(s, t); ++r)
            for (int32_t k = 0; k < sdp_repeat_get(s, t, r, &a, &b); ++k) sum += strlen(sdp_repeat_offset(s, t, r, k));
        for (int32_t z = 0; z < sdp_timezone_count(s, t); ++z)
            if (sdp_timezone_get(s, t, z, &a, &b) != 0) abort();
    }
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
