// Fuzz target: fmtp values (H.264 and MPEG-4 generic) and rtpmap values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtsp_client_sdp.h"

// Copies the input into a terminated string and gives that one text to three readers in turn,
// aborting only on what the H.264 reader hands back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    int32_t pt = 0, rate = 0;
    SDP_H264_FMTP_S h;
    if (sdp_a_fmtp_h264(text.c_str(), &pt, &h) == 0) {
        if (strnlen(h.sprop_parameter_sets, sizeof(h.sprop_parameter_sets)) == sizeof(h.sprop_parameter_sets))
            abort();
        // The value is three bytes in hex, such as 42e01f, so a set flag promises exactly six
        // characters.
        if ((h.flags & SDP_H264_PROFILE_LEVEL_ID) && strlen(h.profile_level_id) != 6) abort();
    }
    SDP_MPEG4_FMTP_S m;
    sdp_a_fmtp_mpeg4(text.c_str(), &pt, &m);
    char enc[RTSP_ENCODING_SIZE], params[RTSP_ENCODING_SIZE];
    sdp_a_rtpmap(text.c_str(), &pt, enc, &rate, params);
    return 0;
}
