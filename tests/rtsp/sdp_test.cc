// SDP parser: line ends, lists beyond their inline entries, refusals, and
// every accessor with what it gives for absent fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdp.h"

namespace {

// Every line kind; s=, i=, u= and e= end in blanks, which they keep.
const char kSdp[] =
    "v=0\r\n"
    "o=- 123 1 IN IP4 10.0.0.1\r\n"
    "s=Session  \r\n"
    "i=info \r\n"
    "u=http://x/ \r\n"
    "e=a@b \r\n"
    "e=c@d\r\n"
    "p=+1 555  \r\n"
    "p=+1 666\r\n"
    "c=IN IP4 224.2.1.1/127\r\n"
    "b=AS:2000\r\n"
    "b=CT:5000\r\n"
    "t=0 0\r\n"
    "r=604800 3600 0 90000\r\n"
    "z=2882844526 -1h 2898848070 0\r\n"
    "t=3034423619 3042462419\r\n"
    "r=7d 1h 0 25h\r\n"
    "r=1d 2h\r\n"
    "k=clear:secret\r\n"
    "a=control:*\r\n"
    "a=recvonly\r\n"
    "a=tool:gst\r\n"
    "m=video 0 RTP/AVP 96 97 98 99 100 101 102 103\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "b=AS:500\r\n"
    "b=TIAS:480000\r\n"
    "k=prompt\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=control:track1\r\n"
    "m=audio 5004 RTP/AVP 0\r\n"
    "i=sound \r\n"
    "a=control:track2\r\n"
    "m=text 7000 RTP/AVP 98\r\n"
    "c=IN IP6 FF15::101/3\r\n";

// Dropping every CR is enough to turn CRLF into LF here, because the fixture has no CR elsewhere.
std::string WithLf(const std::string& crlf) {
    std::string out;
    for (char ch : crlf)
        if (ch != '\r') out += ch;
    return out;
}

// Checks the record of kSdp field by field. The ASSERT macros need a function returning void, and
// a failed one leaves only this function, so the calling test goes on and still destroys its
// records.
void CheckRecord(const SDP_S* s) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sdp_version(s), 0);
    EXPECT_STREQ(s->origin.session_id, "123");
    EXPECT_STREQ(s->origin.address, "10.0.0.1");
    EXPECT_STREQ(sdp_session_name(s), "Session  ");
    // The stored address keeps its "/127"; sdp_connection_address is the accessor that takes it
    // off.
    EXPECT_STREQ(s->connection.address, "224.2.1.1/127");
    ASSERT_EQ(s->t.count, 2);
    // The r= and z= lines belong to the last t= above them: the first time gets one repeat and the
    // zones, the second its two repeats.
    ASSERT_EQ(s->t.at(0)->repeats.count, 1);
    // Of "604800 3600 0 90000" the first two words are the interval and the duration, which leaves
    // two offsets.
    EXPECT_EQ(s->t.at(0)->repeats.at(0)->offsets.count, 2);
    // The four words of z= make two pairs of a time and a shift.
    EXPECT_EQ(s->t.at(0)->zones.count, 2);
    // "clear:secret" is split at the colon into method and key.
    EXPECT_STREQ(s->key.second, "secret");
    EXPECT_STREQ(sdp_attribute(s, "control"), "*");
    EXPECT_STREQ(sdp_attribute(s, "recvonly"), "");  // a flag has an empty value
    EXPECT_EQ(sdp_attribute(s, "Control"), nullptr);  // names are case-sensitive
    ASSERT_EQ(sdp_media_count(s), 3);
    int32_t f[3] = {0};
    EXPECT_EQ(sdp_media_formats(s, 0, f, 3), 8);  // eight formats kept, three read
    EXPECT_EQ(f[0], 96);
    EXPECT_EQ(f[2], 98);
    // Index 3 is one past the last media; -1 keeps this apart from the count of a media that
    // exists.
    EXPECT_EQ(sdp_media_formats(s, 3, f, 3), -1);
    EXPECT_EQ(sdp_media_type(s, 0), SDP_MEDIA_VIDEO);
    EXPECT_EQ(sdp_media_type(s, 1), SDP_MEDIA_AUDIO);
    EXPECT_EQ(sdp_media_port(s, 1), 5004);
    EXPECT_STREQ(sdp_media_proto(s, 1), "RTP/AVP");
    // Only the first colon splits an attribute, so payload number and encoding stay together in
    // the value.
    EXPECT_STREQ(sdp_media_attribute(s, 0, "rtpmap"), "96 H264/90000");
    EXPECT_STREQ(sdp_media_attribute(s, 1, "control"), "track2");
    EXPECT_STREQ(sdp_media_address(s, 0), "0.0.0.0");
    EXPECT_STREQ(sdp_media_address(s, 1), "224.2.1.1/127");
    EXPECT_STREQ(s->media.at(1)->information, "sound ");
    EXPECT_STREQ(s->media.at(0)->key.first, "prompt");
    EXPECT_EQ(s->media.at(0)->key.second, nullptr);  // k= without ':' has no key
}

TEST(SdpParser, CrlfAndLfParseAlike) {
    SDP_S* a = sdp_parse(kSdp);
    CheckRecord(a);
    // The converted string is a temporary that is gone after this statement, so the record must
    // hold its own copy of the text for the checks that follow.
    SDP_S* b = sdp_parse(WithLf(kSdp).c_str());
    CheckRecord(b);
    // Each parsed record belongs to the caller and is given back with sdp_destroy.
    sdp_destroy(a);
    sdp_destroy(b);
}

TEST(SdpParser, TextBehindAnEmptyLineIsIgnored) {
    // The plain sentence has no '=' and would make the parser refuse the text, and the m= line
    // would add a media. A record with no media shows that neither was read.
    SDP_S* s = sdp_parse("v=0\r\ns=x\r\n\r\nthis is not sdp\r\nm=video 0 RTP/AVP 96\r\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sdp_media_count(s), 0);
    sdp_destroy(s);
}

TEST(SdpParser, ListsGrowBeyondTheirInlineEntries) {
    // Builds 30 session attributes and 12 media, each with 20 attributes, 20 bandwidths and two
    // connections. The checks look at the last entries, which would be the first to go missing if
    // a list failed to grow.
    std::string text = "v=0\r\n";
    for (int i = 0; i < 30; ++i) text += "a=s" + std::to_string(i) + ":" + std::to_string(i) + "\r\n";
    for (int m = 0; m < 12; ++m) {
        // Each media's format is its own index, so reading 11 from media 11 proves that the right
        // entry was found.
        text += "m=audio 0 RTP/AVP " + std::to_string(m) + "\r\n";
        for (int i = 0; i < 20; ++i) text += "a=x" + std::to_string(i) + "\r\nb=AS:" + std::to_string(i) + "\r\n";
        text += "c=IN IP4 1.1.1.1\r\nc=IN IP4 2.2.2.2\r\n";
    }
    SDP_S* s = sdp_parse(text.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sdp_attribute_count(s), 30);
    const char *n = nullptr, *v = nullptr;
    // With 30 entries, 29 is the last valid index.
    ASSERT_EQ(sdp_attribute_get(s, 29, &n, &v), 0);
    EXPECT_STREQ(n, "s29");
    EXPECT_STREQ(v, "29");
    ASSERT_EQ(sdp_media_count(s), 12);
    int32_t f = -1;
    EXPECT_EQ(sdp_media_formats(s, 11, &f, 1), 1);
    EXPECT_EQ(f, 11);
    std::vector<std::string> names;
    // A null name asks for all attributes. The callback takes its target through the void pointer,
    // and as a lambda without captures it converts to the plain function pointer the walk expects;
    // push_back copies each name.
    sdp_media_attributes(s, 11, nullptr,
                         [](void* arg, const char* nm, const char*) {
                             ((std::vector<std::string>*)arg)->push_back(nm);
                         },
                         &names);
    // Must stop the test on failure, since names[19] would be read out of bounds in a shorter
    // list.
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[19], "x19");
    EXPECT_EQ(s->media.at(11)->bandwidths.count, 20);
    // A second c= line in a media is added to the list, neither refused nor put in place of the
    // first.
    EXPECT_EQ(s->media.at(11)->connections.count, 2);
    sdp_destroy(s);
}

TEST(SdpParser, RefusedDescriptions) {
    // One bad line refuses the whole description, even behind a good v= line, and gives null, so
    // there is nothing to destroy. An r= or z= needs a t= above it because it is stored in that
    // time's entry.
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
    // The "v=0" line, "s=" and the last line end add 9 bytes to SDP_TEXT_MAX, so the text is over
    // the limit although each line is well formed.
    std::string huge = "v=0\r\ns=" + std::string(SDP_TEXT_MAX, 'a') + "\r\n";
    EXPECT_EQ(sdp_parse(huge.c_str()), nullptr);
}

// The quotes keep a null text apart from an empty one and make blanks at the end visible in a
// failure message.
std::string Text(const char* p) { return p != nullptr ? "\"" + std::string(p) + "\"" : "null"; }

// Every accessor over the fixture: one row each, with the values read back
// as text ("null" for a NULL text).
TEST(SdpParser, Accessors) {
    SDP_S* s = sdp_parse(kSdp);
    ASSERT_NE(s, nullptr);
    char buf[64];
    // Adds the address only when the call succeeds, so a refused call reads as plain "-1". Without
    // "/127" the address has 9 characters: size 10 holds it with its NUL, size 9 does not.
    auto addr = [&](int32_t size) {
        std::string out = std::to_string(sdp_connection_address(s, buf, size));
        return out + (out == "0" ? " " + Text(buf) : "");
    };
    // The six pointers start without a value and are read only after a result of 0.
    auto origin = [&] {
        const char *u, *id, *ver, *net, *type, *a;
        if (sdp_origin_get(s, &u, &id, &ver, &net, &type, &a) != 0) return std::string("-1");
        return std::string(u) + "|" + id + "|" + ver + "|" + net + "|" + type + "|" + a;
    };
    auto conn = [&] {
        const char *net, *type, *a;
        if (sdp_connection_get(s, &net, &type, &a) != 0) return std::string("-1");
        return std::string(net) + "|" + type + "|" + a;
    };
    // A negative media index selects the session's bandwidths; it is never passed on to the
    // parser.
    auto bw = [&](int32_t media, int32_t i) {
        const char* type = nullptr;
        int32_t v = media < 0 ? sdp_bandwidth_get(s, i, &type) : sdp_media_bandwidth_get(s, media, i, &type);
        return Text(type) + " " + std::to_string(v);
    };
    auto time = [&](int32_t t) {
        const char *a = nullptr, *b = nullptr;
        int32_t rc = sdp_time_get(s, t, &a, &b);
        return std::to_string(rc) + " " + Text(a) + " " + Text(b);
    };
    // The result is the number of offsets, which also bounds the loop; with -1 the loop does not
    // run. "r=1d 2h" is a valid repeat without offsets and gives 0, and "7d" comes back as
    // written, not converted to seconds.
    auto repeat = [&](int32_t t, int32_t r) {
        const char *a = nullptr, *b = nullptr;
        int32_t n = sdp_repeat_get(s, t, r, &a, &b);
        std::string out = std::to_string(n) + " " + Text(a) + " " + Text(b);
        for (int32_t k = 0; k < n; ++k) out += " " + Text(sdp_repeat_offset(s, t, r, k));
        return out;
    };
    auto zone = [&](int32_t t, int32_t z) {
        const char *a = nullptr, *b = nullptr;
        int32_t rc = sdp_timezone_get(s, t, z, &a, &b);
        return std::to_string(rc) + " " + Text(a) + " " + Text(b);
    };
    // Joins the visited attributes into one text in their order. A flag such as recvonly arrives
    // with an empty value, not a null one, so v can be appended without a check.
    auto walk = [&](const char* name) {
        std::string out;
        int32_t rc = sdp_attributes(s, name,
                                    [](void* arg, const char* n, const char* v) {
                                        *(std::string*)arg += std::string(n) + "=" + v + ";";
                                    },
                                    &out);
        return std::to_string(rc) + " " + out;
    };
    // Each getter runs only in the loop below the table and refers to s and buf, so s must live
    // until then. Where two results are joined, the wanted text is a pair of digits: "12" for the
    // repeat counts is one for time 0 and two for time 1, and "20" for the zones is two and none.
    // For a media, the pair is the IN flag and the address type, 1 for IP4 and 2 for IP6.
    const struct {
        const char* what;
        std::function<std::string()> get;
        std::string want;
    } rows[] = {
        {"origin", origin, "-|123|1|IN|IP4|10.0.0.1"},
        {"information", [&] { return Text(sdp_information(s)); }, "\"info \""},
        {"uri", [&] { return Text(sdp_uri(s)); }, "\"http://x/ \""},
        {"email count", [&] { return std::to_string(sdp_email_count(s)); }, "2"},
        {"email 0", [&] { return Text(sdp_email_get(s, 0)); }, "\"a@b \""},
        {"email 1", [&] { return Text(sdp_email_get(s, 1)); }, "\"c@d\""},
        {"phone count", [&] { return std::to_string(sdp_phone_count(s)); }, "2"},
        {"phone 0", [&] { return Text(sdp_phone_get(s, 0)); }, "\"+1 555\""},  // p= alone loses its blanks
        {"phone 1", [&] { return Text(sdp_phone_get(s, 1)); }, "\"+1 666\""},
        {"connection", conn, "IN|IP4|224.2.1.1/127"},
        {"connection is IN", [&] { return std::to_string(sdp_connection_network_is_inet(s)); }, "1"},
        {"connection address type", [&] { return std::to_string(sdp_connection_addrtype(s)); }, "1"},
        {"connection address", [&] { return addr(sizeof(buf)); }, "0 \"224.2.1.1\""},
        {"connection address, room for it", [&] { return addr(10); }, "0 \"224.2.1.1\""},
        {"connection address, no room", [&] { return addr(9); }, "-1"},  // never cut
        {"bandwidth count", [&] { return std::to_string(sdp_bandwidth_count(s)); }, "2"},
        {"bandwidth 0", [&] { return bw(-1, 0); }, "\"AS\" 2000"},
        {"bandwidth 1", [&] { return bw(-1, 1); }, "\"CT\" 5000"},
        {"time count", [&] { return std::to_string(sdp_time_count(s)); }, "2"},
        {"time 0", [&] { return time(0); }, "0 \"0\" \"0\""},
        {"time 1", [&] { return time(1); }, "0 \"3034423619\" \"3042462419\""},
        {"repeat counts", [&] { return std::to_string(sdp_repeat_count(s, 0)) + std::to_string(sdp_repeat_count(s, 1)); },
         "12"},
        {"repeat 0 of time 0", [&] { return repeat(0, 0); }, "2 \"604800\" \"3600\" \"0\" \"90000\""},
        {"repeat 0 of time 1", [&] { return repeat(1, 0); }, "2 \"7d\" \"1h\" \"0\" \"25h\""},
        {"repeat 1 of time 1", [&] { return repeat(1, 1); }, "0 \"1d\" \"2h\""},
        {"zone counts", [&] { return std::to_string(sdp_timezone_count(s, 0)) + std::to_string(sdp_timezone_count(s, 1)); },
         "20"},
        {"zone 0", [&] { return zone(0, 0); }, "0 \"2882844526\" \"-1h\""},
        {"zone 1", [&] { return zone(0, 1); }, "0 \"2898848070\" \"0\""},
        {"attribute count", [&] { return std::to_string(sdp_attribute_count(s)); }, "3"},
        {"attribute walk", [&] { return walk(nullptr); }, "0 control=*;recvonly=;tool=gst;"},
        {"attribute walk by name", [&] { return walk("tool"); }, "0 tool=gst;"},
        {"media 0 is IN, IP4", [&] { return std::to_string(sdp_media_network_is_inet(s, 0)) + std::to_string(sdp_media_addrtype(s, 0)); },
         "11"},
        {"media 1 takes the session's", [&] { return std::to_string(sdp_media_network_is_inet(s, 1)) + std::to_string(sdp_media_addrtype(s, 1)); },
         "11"},
        {"media 2 is IN, IP6", [&] { return std::to_string(sdp_media_network_is_inet(s, 2)) + std::to_string(sdp_media_addrtype(s, 2)); },
         "12"},
        {"media 0 bandwidth count", [&] { return std::to_string(sdp_media_bandwidth_count(s, 0)); }, "2"},
        {"media 0 bandwidth 0", [&] { return bw(0, 0); }, "\"AS\" 500"},
        {"media 0 bandwidth 1", [&] { return bw(0, 1); }, "\"TIAS\" 480000"},
        {"media 1 bandwidth count", [&] { return std::to_string(sdp_media_bandwidth_count(s, 1)); }, "0"},
    };
    // A failing row is reported under its name and does not keep the others from being checked.
    for (const auto& r : rows) EXPECT_EQ(r.want, r.get()) << r.what;
    sdp_destroy(s);
}

// What the accessors give for fields a description leaves out, indexes out
// of range, and values that are not numbers.
TEST(SdpParser, AccessorsOfAbsentFields) {
    // This description has fields with unusual content: a network other than IN, one bandwidth
    // without a value and one that is not a number, a time without repeats, and a media without
    // its own c= line. The second one has only its version, so the rows can test a missing field
    // apart from an unusable one.
    SDP_S* s = sdp_parse("v=0\r\nc=ATM NSAP 47.0091\r\nb=AS\r\nb=X:12ab\r\nt=0 0\r\nm=audio 0 RTP/AVP 0\r\n");
    ASSERT_NE(s, nullptr);
    SDP_S* bare = sdp_parse("v=0\r\n");
    ASSERT_NE(bare, nullptr);
    // Every call that gets p or buf is expected to fail, and the checks behind the loop show that
    // a failed call leaves its outputs alone.
    const char* p = "untouched";
    char buf[16] = "untouched";
    // Walking an empty list with this callback succeeds with 0, whereas a null callback gives -1
    // even when there is nothing to visit.
    SDP_ATTR_FN none = [](void*, const char*, const char*) {};
    // Comparisons with nullptr turn into 1 or 0 here. For lists inside a time or media, 0 means
    // that the parent exists and its list is empty, while -1 means no such parent: time 0 has 0
    // repeats, time 1 gives -1. Media 0 takes over the session's ATM connection and so is not IN
    // either.
    const struct {
        const char* what;
        std::function<int64_t()> get;
        int64_t want;
    } rows[] = {
        {"origin", [&] { return sdp_origin_get(bare, &p, &p, &p, &p, &p, &p); }, -1},
        {"information", [&] { return sdp_information(bare) == nullptr; }, 1},
        {"uri", [&] { return sdp_uri(bare) == nullptr; }, 1},
        {"email count", [&] { return sdp_email_count(bare); }, 0},
        {"email -1", [&] { return sdp_email_get(s, -1) == nullptr; }, 1},
        {"email 0", [&] { return sdp_email_get(bare, 0) == nullptr; }, 1},
        {"phone count", [&] { return sdp_phone_count(bare); }, 0},
        {"phone 0", [&] { return sdp_phone_get(bare, 0) == nullptr; }, 1},
        {"connection", [&] { return sdp_connection_get(bare, &p, &p, &p); }, -1},
        {"no connection is IN", [&] { return sdp_connection_network_is_inet(bare); }, 0},
        {"no connection's address type", [&] { return sdp_connection_addrtype(bare); }, 0},
        {"no connection's address", [&] { return sdp_connection_address(bare, buf, sizeof(buf)); }, -1},
        {"ATM is not IN", [&] { return sdp_connection_network_is_inet(s); }, 0},
        {"NSAP is another type", [&] { return sdp_connection_addrtype(s); }, 0},
        {"bandwidth count", [&] { return sdp_bandwidth_count(bare); }, 0},
        {"bandwidth without a value", [&] { return sdp_bandwidth_get(s, 0, nullptr); }, -1},
        {"bandwidth not a number", [&] { return sdp_bandwidth_get(s, 1, nullptr); }, -1},
        {"bandwidth 2", [&] { return sdp_bandwidth_get(s, 2, nullptr); }, -1},
        {"time count", [&] { return sdp_time_count(bare); }, 0},
        {"time 1", [&] { return sdp_time_get(s, 1, &p, &p); }, -1},
        {"repeat count", [&] { return sdp_repeat_count(s, 0); }, 0},
        {"repeat count of time 1", [&] { return sdp_repeat_count(s, 1); }, -1},
        {"repeat 0", [&] { return sdp_repeat_get(s, 0, 0, &p, &p); }, -1},
        {"repeat offset", [&] { return sdp_repeat_offset(s, 0, 0, 0) == nullptr; }, 1},
        {"zone count", [&] { return sdp_timezone_count(s, 0); }, 0},
        {"zone count of time -1", [&] { return sdp_timezone_count(s, -1); }, -1},
        {"zone 0", [&] { return sdp_timezone_get(s, 0, 0, &p, &p); }, -1},
        {"attribute count", [&] { return sdp_attribute_count(bare); }, 0},
        {"attribute 0", [&] { return sdp_attribute_get(bare, 0, &p, &p); }, -1},
        {"attribute walk", [&] { return sdp_attributes(bare, nullptr, none, nullptr); }, 0},
        {"attribute walk without callback", [&] { return sdp_attributes(bare, nullptr, nullptr, nullptr); }, -1},
        {"media is IN, session ATM", [&] { return sdp_media_network_is_inet(s, 0); }, 0},
        {"media address type, session NSAP", [&] { return sdp_media_addrtype(s, 0); }, 0},
        {"media 1 is IN", [&] { return sdp_media_network_is_inet(s, 1); }, -1},
        {"media 1 address type", [&] { return sdp_media_addrtype(s, 1); }, -1},
        {"media bandwidth count", [&] { return sdp_media_bandwidth_count(s, 0); }, 0},
        {"media 1 bandwidth count", [&] { return sdp_media_bandwidth_count(s, 1); }, -1},
        {"media bandwidth 0", [&] { return sdp_media_bandwidth_get(s, 0, 0, nullptr); }, -1},
    };
    for (const auto& r : rows) EXPECT_EQ(r.want, r.get()) << r.what;
    EXPECT_STREQ(p, "untouched");
    EXPECT_STREQ(buf, "untouched");
    const char* type = "untouched";
    // The type is handed out although the result is -1, because the entry exists and only its
    // value is missing.
    EXPECT_EQ(sdp_bandwidth_get(s, 0, &type), -1);
    EXPECT_STREQ(type, "AS");  // the entry is there, without a value
    EXPECT_EQ(s->bandwidths.at(0)->second, nullptr);
    sdp_destroy(s);
    sdp_destroy(bare);
}

TEST(SdpParser, TypeCodes) {
    // Case does not matter, and one or two letters decide: v gives 1002, t 1003 and m 1005, while
    // a needs the next letter, with "au" giving 1001 and "ax" 1004. Digits give their own number,
    // so "96" is 96. "*" and "0" both give 0, and the code alone cannot tell them apart.
    const struct {
        const char* text;
        int code;
    } cases[] = {{"audio", 1001}, {"VIDEO", 1002}, {"text", 1003}, {"application", 1004}, {"message", 1005},
                 {"vx", 1002},    {"tx", 1003},    {"mx", 1005},   {"au", 1001},          {"ax", 1004},
                 {"96", 96},      {"0", 0},        {"*", 0}};
    for (const auto& c : cases) EXPECT_EQ(sdp_type_code(c.text), c.code) << c.text;
}

}  // namespace
