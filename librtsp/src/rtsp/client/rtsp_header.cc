// Range, RTP-Info and Transport header values (see rtsp_header.h).
//
//   Range     = ("npt=" | "clock=" | "smpte=" | "smpte-30-drop=" | "smpte-25=") start "-" [end] *(";" param)
//   RTP-Info  = "url=" url *(";" ("seq" "=" n | "rtptime" "=" n | other))  (one entry, up to ',')
//   Transport = param *( (";" | ",") param )
//
// Every reader works on a cursor bounded by the value's end and refuses
// numbers that overflow.
#include "rtsp_header.h"

#include <cstring>

#include "base/str_util.h"

namespace {

// At 2^40 seconds a time is about 1.1e15 ms, while a uint64_t holds about 1.8e19.
constexpr uint64_t kMaxSeconds = 1ull << 40;  // keeps every millisecond sum far from overflow

bool AtRangeEnd(const RX_CURSOR_S* c) {
    int ch = rx_cur_peek(c);
    return ch == -1 || ch == ',' || ch == ';' || ch == '\r' || ch == '\n';
}

// ['.' *DIGIT]: the fraction kept to milliseconds.
void ReadFraction(RX_CURSOR_S* c, uint64_t* ms) {
    *ms = 0;
    if (rx_cur_peek(c) != '.') return;
    ++c->p;
    int n = 0;
    // Digits past the third are consumed but dropped, so the cursor ends behind the whole number:
    // ".1239" gives 123.
    while (c->p < c->end && *c->p >= '0' && *c->p <= '9') {
        if (n < 3) *ms = *ms * 10 + (uint64_t)(*c->p - '0');
        ++n;
        ++c->p;
    }
    // Scales short fractions: ".5" leaves 5 after one digit and becomes 500.
    for (; n < 3; ++n) *ms *= 10;
}

// npt-time: seconds[.frac] or h:mm:ss[.frac] (minutes and seconds below 60).
int NptTime(RX_CURSOR_S* c, uint64_t* out) {
    uint64_t a = 0, m = 0, s = 0, frac = 0;
    if (rx_cur_u64(c, kMaxSeconds, 20, &a) != 0) return -1;
    if (rx_cur_peek(c) == ':') {
        ++c->p;
        if (rx_cur_u64(c, 59, 2, &m) != 0 || rx_cur_peek(c) != ':') return -1;
        ++c->p;
        if (rx_cur_u64(c, 59, 2, &s) != 0) return -1;
        // Bounds the hours before the product is formed. "1:02:03.5" then gives 3600 + 120 + 3 =
        // 3723 s and 3723500 ms.
        if (a > kMaxSeconds / 3600) return -1;
        s += a * 3600 + m * 60;
    } else {
        s = a;
    }
    ReadFraction(c, &frac);
    *out = s * 1000 + frac;
    return 0;
}

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day falls at the end of a year and January and February
    // belong to the year before.
    y -= m <= 2;
    // Splits off 400-year cycles, which all have 146097 days; the y - 399 makes the division round
    // down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    // Day of the March-based year: the month becomes 0 for March up to 11 for February, and (153 *
    // month + 2) / 5 gives the days before it, such as 31 for April and 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date gives era 4 and
    // doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + (int64_t)doe - 719468;
}

// utc-time: YYYYMMDD "T" HHMMSS [.frac] ["Z"], as ms since 1970.
int ClockTime(RX_CURSOR_S* c, uint64_t* out) {
    uint64_t y, mo, d, h, mi, s, frac;
    if (rx_cur_left(c) < 15) return -1;
    const char* p = c->p;
    // The digit positions are all checked before any field is read; that is why the results of the
    // rx_cur_u64 calls below can go untested.
    for (int i = 0; i < 15; ++i)
        if (i != 8 && (p[i] < '0' || p[i] > '9')) return -1;
    if (p[8] != 'T') return -1;
    RX_CURSOR_S t = {p, p + 4};
    rx_cur_u64(&t, 9999, 4, &y);
    t = {p + 4, p + 6};
    rx_cur_u64(&t, 99, 2, &mo);
    t = {p + 6, p + 8};
    rx_cur_u64(&t, 99, 2, &d);
    t = {p + 9, p + 11};
    rx_cur_u64(&t, 99, 2, &h);
    t = {p + 11, p + 13};
    rx_cur_u64(&t, 99, 2, &mi);
    t = {p + 13, p + 15};
    rx_cur_u64(&t, 99, 2, &s);
    // A second of 60 admits a leap second and counts as the first of the next minute. The lower
    // bound on the year keeps days from going negative before its cast to uint64_t.
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return -1;
    c->p += 15;
    ReadFraction(c, &frac);
    if (rx_cur_peek(c) == 'Z') ++c->p;
    // "19700102T000001.5Z" is day 1, so the result is (86400 + 1) * 1000 + 500 = 86401500.
    int64_t days = DaysFromCivil((int64_t)y, (unsigned)mo, (unsigned)d);
    *out = ((uint64_t)days * 86400 + h * 3600 + mi * 60 + s) * 1000 + frac;
    return 0;
}

// smpte-time: h:m:s[:frames][.subframes]; frames count 33 ms (30 fps) or
// 40 ms (25 fps); subframes are read and not used.
int SmpteTime(RX_CURSOR_S* c, int type, uint64_t* out) {
    uint64_t h, m, s, f = 0, sub;
    if (rx_cur_u64(c, 99, 2, &h) != 0 || !rx_cur_take(c, ":", 0) || rx_cur_u64(c, 99, 2, &m) != 0 ||
        !rx_cur_take(c, ":", 0) || rx_cur_u64(c, 99, 2, &s) != 0)
        return -1;
    // Frames are optional, but a ':' must be followed by a number. 00:00:10:05 gives 10000 + 5 *
    // 33 = 10165 ms, or 10200 ms for the 25 fps type.
    if (rx_cur_take(c, ":", 0) && rx_cur_u64(c, 99, 2, &f) != 0) return -1;
    if (rx_cur_take(c, ".", 0) && rx_cur_u64(c, 99, 2, &sub) != 0) return -1;
    *out = ((h % 24) * 3600 + (m % 60) * 60 + s) * 1000 + f * (type == RTSP_RANGE_SMPTE_25 ? 40 : 33);
    return 0;
}

int TimeOfType(RX_CURSOR_S* c, int type, uint64_t* out) {
    switch (type) {
        case RTSP_RANGE_CLOCK:
            return ClockTime(c, out);
        case RTSP_RANGE_NPT:
            return NptTime(c, out);
        case RTSP_RANGE_SMPTE:
        case RTSP_RANGE_SMPTE_25:
            return SmpteTime(c, type, out);
        default:
            return -1;
    }
}

// start "-" [end] of a range of the given type.
int RangeSpan(RX_CURSOR_S* c, RTSP_RANGE_S* r) {
    // "npt=-30" has no start. The '-' is only peeked at, because the common step below takes it;
    // the other types must have a start.
    if (r->type == RTSP_RANGE_NPT && rx_cur_peek(c) == '-') {
        r->from_value = RTSP_RANGE_TIME_NONE;
    } else if (r->type == RTSP_RANGE_NPT && rx_cur_take(c, "now", 1)) {
        r->from_value = RTSP_RANGE_TIME_NOW;
    } else {
        if (TimeOfType(c, r->type, &r->from) != 0) return -1;
        r->from_value = RTSP_RANGE_TIME_NORMAL;
    }
    if (!rx_cur_take(c, "-", 0)) return -1;
    rx_cur_skip_blanks(c);
    // Nothing behind the '-' means an open end, as in "npt=10-". r->to is written only for a
    // normal time, so readers must look at to_value first.
    if (AtRangeEnd(c)) {
        r->to_value = RTSP_RANGE_TIME_NONE;
    } else if (r->type == RTSP_RANGE_NPT && rx_cur_take(c, "now", 1)) {
        r->to_value = RTSP_RANGE_TIME_NOW;
    } else {
        if (TimeOfType(c, r->type, &r->to) != 0) return -1;
        r->to_value = RTSP_RANGE_TIME_NORMAL;
    }
    if (r->from_value == RTSP_RANGE_TIME_NONE && r->to_value == RTSP_RANGE_TIME_NONE) return -1;
    return 0;
}

// Stops on the separator without taking it, and at the cursor's end at the latest. strchr also
// matches the terminator of stops, so a NUL byte would stop it too.
void SkipToAny(RX_CURSOR_S* c, const char* stops) {
    while (c->p < c->end && strchr(stops, *c->p) == nullptr) ++c->p;
}

// Copies [p, p + n) into out (room for max + 1); -1 when longer than max.
int CopyField(char* out, size_t max, const char* p, size_t n) {
    if (n > max) return -1;
    memcpy(out, p, n);
    out[n] = '\0';
    return 0;
}

// 1 when nothing but blanks is left of the parameter: a number with more
// digits than its field holds leaves digits behind and is refused, never cut.
bool AtFieldEnd(RX_CURSOR_S* c) {
    rx_cur_skip_blanks(c);
    return rx_cur_left(c) == 0;
}

// "%hu-%hu" or "%hu" (then the even port and the next odd one), and nothing behind.
int PortPair(RX_CURSOR_S* c, uint16_t out[2]) {
    uint64_t a = 0, b = 0;
    if (rx_cur_u64(c, 65535, 5, &a) != 0) return -1;
    if (rx_cur_take(c, "-", 0)) {
        if (rx_cur_u64(c, 65535, 5, &b) != 0 || !AtFieldEnd(c)) return -1;
        out[0] = (uint16_t)a;
        out[1] = (uint16_t)b;
    } else {
        if (!AtFieldEnd(c)) return -1;
        // Clearing the low bit makes 5001 the pair 5000 and 5001, and keeps the second port in
        // range: 65535 gives 65534 and 65535.
        out[0] = (uint16_t)(a & ~1ull);
        out[1] = (uint16_t)(out[0] + 1);
    }
    return 0;
}

}  // namespace

// Reads one parameter per turn. r is cleared first and filled as reading goes on, so after -1 it
// may hold part of a value; a later range overwrites an earlier one's type.
int32_t rtsp_header_range(const char* pszValue, RTSP_RANGE_S* r) {
    if (pszValue == nullptr || r == nullptr) return -1;
    memset(r, 0, sizeof(*r));
    RX_CURSOR_S c = {pszValue, pszValue + strlen(pszValue)};
    for (;;) {
        rx_cur_skip_blanks(&c);
        if (rx_cur_take(&c, "clock=", 1)) {
            r->type = RTSP_RANGE_CLOCK;
            if (RangeSpan(&c, r) != 0) return -1;
        } else if (rx_cur_take(&c, "npt=", 1)) {
            r->type = RTSP_RANGE_NPT;
            if (RangeSpan(&c, r) != 0) return -1;
        } else if (rx_cur_take(&c, "smpte-30-drop=", 1) || rx_cur_take(&c, "smpte=", 1)) {
            r->type = RTSP_RANGE_SMPTE;
            if (RangeSpan(&c, r) != 0) return -1;
        } else if (rx_cur_take(&c, "smpte-25=", 1)) {
            r->type = RTSP_RANGE_SMPTE_25;
            if (RangeSpan(&c, r) != 0) return -1;
        } else if (rx_cur_take(&c, "time=", 1)) {
            // Read in the form of the range found so far; RFC 2326 gives it in
            // the clock form, which is accepted for every type.
            RX_CURSOR_S save = c;
            // With an npt range, "time=19970123T143720Z" reads as 19970123 seconds and stops at
            // the 'T', so success alone is not enough: the end test makes it fall back to the
            // saved position and the clock form.
            if (TimeOfType(&c, r->type, &r->time) != 0 || !AtRangeEnd(&c)) {
                c = save;
                if (ClockTime(&c, &r->time) != 0) return -1;
            }
        } else {
            SkipToAny(&c, ",;\r\n");  // a parameter of no interest
        }
        rx_cur_skip_blanks(&c);
        // Text left behind a complete range, as in "npt=0-10x", refuses the whole value.
        if (!AtRangeEnd(&c)) return -1;
        if (rx_cur_peek(&c) != ';') break;
        ++c.p;
    }
    return r->type != 0 ? 0 : -1;
}

// The caller must step from entry to entry, since reading stops at the first ','. Fields that do
// not occur stay 0, which looks the same as a sent 0.
int32_t rtsp_header_rtp_info(const char* pszEntry, RTSP_RTP_INFO_S* pstInfo) {
    if (pszEntry == nullptr || pstInfo == nullptr) return -1;
    memset(pstInfo, 0, sizeof(*pstInfo));
    const char* end = pszEntry;
    while (*end != '\0' && *end != ',' && *end != '\r' && *end != '\n') ++end;
    RX_CURSOR_S c = {pszEntry, end};
    while (rx_cur_left(&c) > 0) {
        rx_cur_skip_blanks(&c);
        const char* fieldStart = c.p;
        SkipToAny(&c, ";");
        // f covers this field alone, so its readers cannot run into the next one; c already stands
        // on the ';'.
        RX_CURSOR_S f = {fieldStart, c.p};
        if (rx_cur_take(&f, "url=", 1)) {
            if (CopyField(pstInfo->url, RTSP_RTP_INFO_URL_MAX - 1, f.p, rx_cur_left(&f)) != 0) return -1;
        } else {
            uint64_t* dst = nullptr;
            // The name is taken without its '=' so that blanks may stand between them. A longer
            // name such as "sequence" then meets no '=' and is skipped.
            if (rx_cur_take(&f, "seq", 1)) dst = &pstInfo->seq;
            else if (rx_cur_take(&f, "rtptime", 1)) dst = &pstInfo->rtptime;
            rx_cur_skip_blanks(&f);
            if (dst != nullptr && rx_cur_take(&f, "=", 0)) {  // other fields (ssrc, ...) are skipped
                rx_cur_skip_blanks(&f);
                if (rx_cur_u64(&f, UINT64_MAX, 20, dst) != 0) return -1;
            }
        }
        if (rx_cur_left(&c) > 0) ++c.p;  // the ';'
    }
    return 0;
}

// Parameters act in the order sent, and unicast is assumed until "multicast" is read. The port,
// ttl and ssrc checks look at what came before them, so "port=" ahead of "multicast" is refused.
// As ',' separates like ';', alternatives in a list merge into one result, the later one winning.
int32_t rtsp_header_transport(const char* pszValue, RTSP_TRANSPORT_S* t) {
    if (pszValue == nullptr || t == nullptr) return -1;
    memset(t, 0, sizeof(*t));
    t->transport = RTSP_TRANSPORT_RTP_UDP;
    const char* end = pszValue;
    while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
    RX_CURSOR_S c = {pszValue, end};
    while (rx_cur_left(&c) > 0) {
        rx_cur_skip_blanks(&c);
        const char* start = c.p;
        SkipToAny(&c, ",;");
        const size_t n = (size_t)(c.p - start);
        RX_CURSOR_S f = {start, c.p};
        uint64_t v = 0, w = 0;
        if (rx_cur_take(&f, "destination=", 1)) {
            if (CopyField(t->destination, RTSP_TRANSPORT_ADDR_MAX, f.p, rx_cur_left(&f)) != 0) return -1;
        } else if (rx_cur_take(&f, "source=", 1)) {
            if (CopyField(t->source, RTSP_TRANSPORT_ADDR_MAX, f.p, rx_cur_left(&f)) != 0) return -1;
        } else if (rxstr::ieq_len(start, n, "multicast")) {
            t->multicast = 1;
        } else if (rxstr::ieq_len(start, n, "unicast")) {
            t->multicast = 0;
        } else if (rx_cur_take(&f, "mode=", 1)) {
            size_t k = rx_cur_left(&f);
            if (rxstr::ieq_len(f.p, k, "PLAY") || rxstr::ieq_len(f.p, k, "\"PLAY\"")) t->mode = RTSP_TRANSPORT_PLAY;
            else if (rxstr::ieq_len(f.p, k, "RECORD") || rxstr::ieq_len(f.p, k, "\"RECORD\""))
                t->mode = RTSP_TRANSPORT_RECORD;
        } else if (rxstr::ieq_len(start, n, "RTP/AVP") || rxstr::ieq_len(start, n, "RTP/AVP/UDP")) {
            t->transport = RTSP_TRANSPORT_RTP_UDP;
        } else if (rxstr::ieq_len(start, n, "RTP/AVP/TCP")) {
            t->transport = RTSP_TRANSPORT_RTP_TCP;
        } else if (rxstr::ieq_len(start, n, "RAW/RAW/UDP")) {
            t->transport = RTSP_TRANSPORT_RAW;
        } else if (rx_cur_take(&f, "ssrc=", 1)) {
            if (t->multicast || rx_cur_hex(&f, 0xffffffffu, 8, &v) != 0 || !AtFieldEnd(&f)) return -1;
            t->ssrc = (uint32_t)v;
        } else if (rx_cur_take(&f, "server_port=", 1)) {
            if (t->multicast || PortPair(&f, t->server_port) != 0) return -1;
        } else if (rx_cur_take(&f, "client_port=", 1)) {
            if (t->multicast || PortPair(&f, t->rtp.client.port) != 0) return -1;
        } else if (rx_cur_take(&f, "port=", 1)) {
            if (!t->multicast || PortPair(&f, t->server_port) != 0) return -1;
        } else if (rx_cur_take(&f, "ttl=", 1)) {
            if (!t->multicast || rx_cur_u64(&f, 255, 3, &v) != 0 || !AtFieldEnd(&f)) return -1;
            t->rtp.ttl = (int32_t)v;
        } else if (rx_cur_take(&f, "interleaved=", 1)) {
            if (rx_cur_u64(&f, 255, 3, &v) != 0) return -1;
            // Preset for a single channel: "interleaved=2" gives 2 and 3, while "2-5" overwrites w
            // with 5.
            w = v + 1;
            if (rx_cur_take(&f, "-", 0) && rx_cur_u64(&f, 255, 3, &w) != 0) return -1;
            if (!AtFieldEnd(&f)) return -1;
            t->interleaved[0] = (int32_t)v;
            t->interleaved[1] = (int32_t)w;
        } else if (rx_cur_take(&f, "layers=", 1)) {
            if (rx_cur_u64(&f, 0x7fffffff, 10, &v) != 0 || !AtFieldEnd(&f)) return -1;
            t->layers = (int32_t)v;
        } else if (rxstr::ieq_len(start, n, "append")) {
            t->append = 1;
        }
        if (rx_cur_left(&c) > 0) ++c.p;  // the separator
    }
    // Unknown parameters are passed over, so even an empty value succeeds with the UDP unicast
    // defaults.
    return 0;
}
