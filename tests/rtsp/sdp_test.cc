// SDP parser: line ends, lists beyond their inline entries, refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdp.h"

namespace {

const char kSdp[] =
    "v=0\r\n"
    "o=- 123 1 IN IP4 10.0.0.1\r\n"
    "s=Session\r\n"
    "i=info\r\n"
    "u=http://x/\r\n"
    "e=a@b\r\n"
    "p=+1 555\r\n"
    "c=IN IP4 224.2.1.1/127\r\n"
    "b=AS:2000\r\n"
    "t=0 0\r\n"
    "r=604800 3600 0 90000\r\n"
    "z=2882844526 -1h 2898848070 0\r\n"
    "k=clear:secret\r\n"
    "a=control:*\r\n"
    "a=recvonly\r\n"
    "m=video 0 RTP/AVP 96 97 98 99 100 101 102 103\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "b=AS:500\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=control:track1\r\n"
    "m=audio 5004 RTP/AVP 0\r\n"
    "i=sound\r\n"
    "a=control:track2\r\n";

std::string WithLf(const std::string& crlf) {
    std::string out;
    for (char ch : crlf)
        if (ch != '\r') out += ch;
    return out;
}

void CheckRecord(const SDP_S* s) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sdp_version(s), 0);
    EXPECT_STREQ(s->origin.session_id, "123");
    EXPECT_STREQ(s->origin.address, "10.0.0.1");
    EXPECT_STREQ(sdp_session_name(s), "Session");
    EXPECT_STREQ(s->connection.address, "224.2.1.1/127");
    ASSERT_EQ(s->t.count, 1);
    ASSERT_EQ(s->t.at(0)->repeats.count, 1);
    EXPECT_EQ(s->t.at(0)->repeats.at(0)->offsets.count, 2);
    EXPECT_EQ(s->t.at(0)->zones.count, 2);
    EXPECT_STREQ(s->key.second, "secret");
    EXPECT_STREQ(sdp_attribute(s, "control"), "*");
    EXPECT_STREQ(sdp_attribute(s, "recvonly"), "");  // a flag has an empty value
    EXPECT_EQ(sdp_attribute(s, "Control"), nullptr);  // names are case-sensitive
    ASSERT_EQ(sdp_media_count(s), 2);
    int32_t f[3] = {0};
    EXPECT_EQ(sdp_media_formats(s, 0, f, 3), 8);  // eight formats kept, three read
    EXPECT_EQ(f[0], 96);
    EXPECT_EQ(f[2], 98);
    EXPECT_EQ(sdp_media_formats(s, 2, f, 3), -1);
    EXPECT_EQ(sdp_media_type(s, 0), SDP_MEDIA_VIDEO);
    EXPECT_EQ(sdp_media_type(s, 1), SDP_MEDIA_AUDIO);
    EXPECT_EQ(sdp_media_port(s, 1), 5004);
    EXPECT_STREQ(sdp_media_proto(s, 1), "RTP/AVP");
    EXPECT_STREQ(sdp_media_attribute(s, 0, "rtpmap"), "96 H264/90000");
    EXPECT_STREQ(sdp_media_attribute(s, 1, "control"), "track2");
    EXPECT_STREQ(sdp_media_address(s, 0), "0.0.0.0");
    EXPECT_STREQ(sdp_media_address(s, 1), "224.2.1.1/127");
    EXPECT_STREQ(s->media.at(1)->information, "sound");
}

TEST(SdpParser, CrlfAndLfParseAlike) {
    SDP_S* a = sdp_parse(kSdp);
    CheckRecord(a);
    SDP_S* b = sdp_parse(WithLf(kSdp).c_str());
    CheckRecord(b);
    sdp_destroy(a);
    sdp_destroy(b);
}

TEST(SdpParser, TextBehindAnEmptyLineIsIgnored) {
    SDP_S* s = sdp_parse("v=0\r\ns=x\r\n\r\nthis is not sdp\r\nm=video 0 RTP/AVP 96\r\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sdp_media_count(s), 0);
    sdp_destroy(s);
}

TEST(SdpParser, ListsGrowBeyondTheirInlineEntries) {
    std::string text = "v=0\r\n";
    for (int i = 0; i < 30; ++i) text += "a=s" + std::to_string(i) + ":" + std::to_string(i) + "\r\n";
    for (int m = 0; m < 12; ++m) {
        text += "m=audio 0 RTP/AVP " + std::to_string(m) + "\r\n";
        for (int i = 0; i < 20; ++i) text += "a=x" + std::to_string(i) + "\r\nb=AS:" + std::to_string(i) + "\r\n";
        text += "c=IN IP4 1.1.1.1\r\nc=IN IP4 2.2.2.2\r\n";
    }
    SDP_S* s = sdp_parse(text.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sdp_attribute_count(s), 30);
    const char *n = nullptr, *v = nullptr;
    ASSERT_EQ(sdp_attribute_get(s, 29, &n, &v), 0);
    EXPECT_STREQ(n, "s29");
    EXPECT_STREQ(v, "29");
    ASSERT_EQ(sdp_media_count(s), 12);
    int32_t f = -1;
    EXPECT_EQ(sdp_media_formats(s, 11, &f, 1), 1);
    EXPECT_EQ(f, 11);
    std::vector<std::string> names;
    sdp_media_attributes(s, 11, nullptr,
                         [](void* arg, const char* nm, const char*) {
                             ((std::vector<std::string>*)arg)->push_back(nm);
                         },
                         &names);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[19], "x19");
    EXPECT_EQ(s->media.at(11)->bandwidths.count, 20);
    EXPECT_EQ(s->media.at(11)->connections.count, 2);
    sdp_destroy(s);
}

TEST(SdpParser, RefusedDescriptions) {
    const char* cases[] = {
        "v=0\r\nx=unknown\r\n",            // unknown type letter
        "v=0\r\nr=1 2 3\r\nt=0 0\r\n",     // r= before t=
        "v=0\r\nz=1 2\r\n",                // z= before t=
        "v=0\r\ns\r\n",                    // no '='
        "v=0\r\no=- 1 1 IN IP4\r\n",       // five origin fields
        "v=0\r\no=- 1 1 IN IP4 a b\r\n",   // text behind the origin
        "v=0\r\nc=IN IP4\r\n",             // two connection fields
        "v=0\r\nu=a\r\nu=b\r\n",           // a second u=
        "v=0\r\ns=a\rb\r\n",               // a bare CR inside a line
        "v=x\r\n",                         // not digits
        "v=0\r\nm=video 0\r\n",            // no protocol
        "v=0\r\nt=0\r\n",                  // no stop time
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(sdp_parse(c), nullptr);
    }
    std::string huge = "v=0\r\ns=" + std::string(SDP_TEXT_MAX, 'a') + "\r\n";
    EXPECT_EQ(sdp_parse(huge.c_str()), nullptr);
}

TEST(SdpParser, TypeCodes) {
    const struct {
        const char* text;
        int code;
    } cases[] = {{"audio", 1001}, {"VIDEO", 1002}, {"text", 1003}, {"application", 1004}, {"message", 1005},
                 {"vx", 1002},    {"tx", 1003},    {"mx", 1005},   {"au", 1001},          {"ax", 1004},
                 {"96", 96},      {"0", 0},        {"*", 0}};
    for (const auto& c : cases) EXPECT_EQ(sdp_type_code(c.text), c.code) << c.text;
}

}  // namespace
