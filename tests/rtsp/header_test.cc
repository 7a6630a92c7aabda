// Range, RTP-Info and Transport values.
#include <gtest/gtest.h>

#include <cstring>

#include "rtsp_header.h"

namespace {

// Times come out in milliseconds: 1:02:03.25 is 3723.25 s, so 3723250. Digits past the millisecond
// are dropped, not rounded: 12.3456 gives 12345. Clock times count from 1970. With smpte-25 a
// frame lasts 40 ms, so 00:00:01:02 gives 1000 + 2 * 40 = 1080.
TEST(RangeHeader, Table) {
    const struct {
        const char* value;
        int rc, type, from_kind, to_kind;
        uint64_t from, to;
    } cases[] = {
        {"npt=0.000-", 0, RTSP_RANGE_NPT, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NONE, 0, 0},
        {"npt=now-", 0, RTSP_RANGE_NPT, RTSP_RANGE_TIME_NOW, RTSP_RANGE_TIME_NONE, 0, 0},
        {"npt=1.5-2", 0, RTSP_RANGE_NPT, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NORMAL, 1500, 2000},
        {"npt=-20", 0, RTSP_RANGE_NPT, RTSP_RANGE_TIME_NONE, RTSP_RANGE_TIME_NORMAL, 0, 20000},
        {"npt=1:02:03.25-", 0, RTSP_RANGE_NPT, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NONE, 3723250, 0},
        {"NPT=12.3456-now", 0, RTSP_RANGE_NPT, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NOW, 12345, 0},
        {"npt=0-;time=19970123T143720Z", 0, RTSP_RANGE_NPT, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NONE, 0, 0},
        {"clock=19961108T143720.25Z-", 0, RTSP_RANGE_CLOCK, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NONE,
         847463840250ull, 0},
        {"clock=19700101T000001Z-19700101T000002Z", 0, RTSP_RANGE_CLOCK, RTSP_RANGE_TIME_NORMAL,
         RTSP_RANGE_TIME_NORMAL, 1000, 2000},
        {"smpte=10:07:00-10:07:33:05.01", 0, RTSP_RANGE_SMPTE, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NORMAL,
         36420000, 36453165},
        {"smpte-25=00:00:01:02-", 0, RTSP_RANGE_SMPTE_25, RTSP_RANGE_TIME_NORMAL, RTSP_RANGE_TIME_NONE, 1080, 0},
        {"npt=-", -1, 0, 0, 0, 0, 0},         // neither start nor end
        {"npt=5", -1, 0, 0, 0, 0, 0},         // no '-'
        {"npt=1:60:00-", -1, 0, 0, 0, 0, 0},  // minutes not below 60
        {"npt=1-2x", -1, 0, 0, 0, 0, 0},      // junk behind the end
        {"clock=1996-", -1, 0, 0, 0, 0, 0},
        {"", -1, 0, 0, 0, 0, 0},
        {"npt=99999999999999999999999-", -1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The record is not cleared here, yet the table expects 0 for an end that is open or
        // "now", so the parser has to write those fields too.
        RTSP_RANGE_S r;
        ASSERT_EQ(rtsp_header_range(c.value, &r), c.rc);
        // A refused value has no defined record, so only its return code is checked.
        if (c.rc != 0) continue;
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.from_value, c.from_kind);
        EXPECT_EQ(r.to_value, c.to_kind);
        EXPECT_EQ(r.from, c.from);
        EXPECT_EQ(r.to, c.to);
    }
}

// The time parameter may be in clock form although the range is in npt. 19700102T000000Z is one
// day after the epoch, 86400 s or 86400000 ms. A bad time refuses the whole value, even when the
// range before it is good.
TEST(RangeHeader, TimeParameterInClockForm) {
    RTSP_RANGE_S r;
    ASSERT_EQ(rtsp_header_range("npt=10-20;time=19700102T000000Z", &r), 0);
    EXPECT_EQ(r.time, 86400000u);
    ASSERT_EQ(rtsp_header_range("npt=10-20 ;time=30", &r), 0);  // the range's own form
    EXPECT_EQ(r.time, 30000u);
    EXPECT_EQ(rtsp_header_range("npt=10-20;time=bad", &r), -1);
}

TEST(RtpInfoHeader, Entries) {
    RTSP_RTP_INFO_S e;
    // One call reads one entry: it must stop at the comma, or the seq=2 of the second entry would
    // replace 15437.
    ASSERT_EQ(rtsp_header_rtp_info("url=rtsp://h/s=0;seq=15437;rtptime=1608926344, url=rtsp://h/s=1;seq=2", &e),
              0);
    EXPECT_STREQ(e.url, "rtsp://h/s=0");
    EXPECT_EQ(e.seq, 15437u);
    EXPECT_EQ(e.rtptime, 1608926344u);

    // An unknown parameter (ssrc) is skipped, and blanks around names and '=' are allowed.
    ASSERT_EQ(rtsp_header_rtp_info("url=rtsp://h/a;ssrc=1234ABCD; seq = 7 ;rtptime= 9", &e), 0);
    EXPECT_STREQ(e.url, "rtsp://h/a");
    EXPECT_EQ(e.seq, 7u);
    EXPECT_EQ(e.rtptime, 9u);

    // The URL has 259 characters and must be refused, not shortened, since a cut URL would no
    // longer match its medium.
    std::string longUrl = "url=rtsp://h/" + std::string(250, 'x');
    EXPECT_EQ(rtsp_header_rtp_info(longUrl.c_str(), &e), -1);
    EXPECT_EQ(rtsp_header_rtp_info("url=x;seq=99999999999999999999999", &e), -1);
}

TEST(TransportHeader, Table) {
    RTSP_TRANSPORT_S t;
    // A single port stands for a pair: 5000 gives 5000 and 5001. For multicast the pair is kept in
    // server_port.
    ASSERT_EQ(rtsp_header_transport("RTP/AVP;multicast;destination=224.3.0.1;port=5000;ttl=16", &t), 0);
    EXPECT_EQ(t.transport, (uint32_t)RTSP_TRANSPORT_RTP_UDP);
    EXPECT_EQ(t.multicast, 1u);
    EXPECT_STREQ(t.destination, "224.3.0.1");
    EXPECT_EQ(t.server_port[0], 5000);
    EXPECT_EQ(t.server_port[1], 5001);
    EXPECT_EQ(t.rtp.ttl, 16);

    // An odd single port is taken as the upper half of the pair, so 30001 gives 30000 and 30001.
    // The same record is reused, so the multicast flag of the call before must be reset.
    ASSERT_EQ(rtsp_header_transport("RTP/AVP;unicast;client_port=30001", &t), 0);
    EXPECT_EQ(t.multicast, 0u);
    EXPECT_EQ(t.rtp.client.port[0], 30000);
    EXPECT_EQ(t.rtp.client.port[1], 30001);

    // The protocol name matches in any case, the quotes around the mode are removed, and a single
    // channel 4 brings its partner 5.
    ASSERT_EQ(rtsp_header_transport("rtp/avp/tcp;interleaved=4;mode=\"PLAY\";ssrc=64F549CE;append;layers=2", &t), 0);
    EXPECT_EQ(t.transport, (uint32_t)RTSP_TRANSPORT_RTP_TCP);
    EXPECT_EQ(t.interleaved[0], 4);
    EXPECT_EQ(t.interleaved[1], 5);
    EXPECT_EQ(t.mode, RTSP_TRANSPORT_PLAY);
    EXPECT_EQ(t.ssrc, 0x64F549CEu);
    EXPECT_EQ(t.append, 1);
    EXPECT_EQ(t.layers, 2);

    // The value ends at the line break, so the mode must be read as RECORD without the header text
    // that follows.
    ASSERT_EQ(rtsp_header_transport("RAW/RAW/UDP;source=10.0.0.1;mode=RECORD\r\nX: y", &t), 0);
    EXPECT_EQ(t.transport, (uint32_t)RTSP_TRANSPORT_RAW);
    EXPECT_STREQ(t.source, "10.0.0.1");
    EXPECT_EQ(t.mode, RTSP_TRANSPORT_RECORD);

    // Kept in a named string because the table below stores only a pointer to its characters.
    const std::string longDest = "RTP/AVP;destination=" + std::string(65, '1');
    // Order counts here: port and ttl are refused when multicast comes after them, though the same
    // parameters are accepted behind it.
    const char* refused[] = {
        "RTP/AVP;port=5000;multicast",            // port before multicast
        "RTP/AVP;ttl=4;multicast",                // ttl before multicast
        "RTP/AVP;multicast;client_port=1-2",      // client ports on multicast
        "RTP/AVP;multicast;server_port=1-2",
        "RTP/AVP;multicast;ssrc=01234567",
        "RTP/AVP;client_port=70000-70001",        // port overflow
        "RTP/AVP;ssrc=123456789",                 // nine digits
        "RTP/AVP/TCP;interleaved=300",
        longDest.c_str(),
    };
    for (const char* r : refused) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rtsp_header_transport(r, &t), -1);
    }
}

// A number with more digits than its field holds, or over its range, makes
// the value invalid: it is never read as its first digits.
TEST(TransportHeader, NumbersAreNeverCut) {
    // Cutting would turn some of these into valid numbers: 123456 would pass as port 12345, and
    // ttl=1234 as 123. Leading zeros count as digits, so 0005000 is refused although its value
    // fits, while the five digits of 00002 are accepted below.
    const char* refused[] = {
        "RTP/AVP;unicast;client_port=123456-123457",
        "RTP/AVP;unicast;client_port=5000-123457",
        "RTP/AVP;unicast;client_port=123456",
        "RTP/AVP;unicast;client_port=0005000-0005001",
        "RTP/AVP;unicast;client_port=5000-5001x",
        "RTP/AVP;unicast;server_port=654321-654322",
        "RTP/AVP;unicast;server_port=65536",
        "RTP/AVP;multicast;port=500000-500001",
        "RTP/AVP;multicast;port=50000x",
        "RTP/AVP;multicast;ttl=1234",
        "RTP/AVP;multicast;ttl=256",
        "RTP/AVP/TCP;interleaved=1000",
        "RTP/AVP/TCP;interleaved=0-1000",
        "RTP/AVP/TCP;interleaved=0-1-2",
        "RTP/AVP;ssrc=123456789",
        "RTP/AVP;ssrc=1234567G",
        "RTP/AVP;layers=12345678901",
    };
    RTSP_TRANSPORT_S t;
    for (const char* r : refused) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rtsp_header_transport(r, &t), -1);
    }
    // The largest values that fit, with blanks before the separator.
    ASSERT_EQ(rtsp_header_transport("RTP/AVP;unicast;client_port=65534-65535 ;server_port=00002 ;ssrc=FFFFFFFF ", &t),
              0);
    EXPECT_EQ(t.rtp.client.port[0], 65534);
    EXPECT_EQ(t.rtp.client.port[1], 65535);
    // The single server port 00002 is even, so it is the lower half of the pair 2 and 3.
    EXPECT_EQ(t.server_port[0], 2);
    EXPECT_EQ(t.server_port[1], 3);
    EXPECT_EQ(t.ssrc, 0xFFFFFFFFu);
    // 65534 is the highest single port that leaves room for a partner, 65535.
    ASSERT_EQ(rtsp_header_transport("RTP/AVP;multicast;port=65534;ttl=255", &t), 0);
    EXPECT_EQ(t.server_port[1], 65535);
    EXPECT_EQ(t.rtp.ttl, 255);
    // Channels are one byte wide in an interleaved frame, so 254-255 is the last pair.
    ASSERT_EQ(rtsp_header_transport("RTP/AVP/TCP;interleaved=254-255", &t), 0);
    EXPECT_EQ(t.interleaved[1], 255);
}

}  // namespace
