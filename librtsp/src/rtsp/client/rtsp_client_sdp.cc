// Media selection and the SDP attribute parsers (see rtsp_client_sdp.h).
//
//   a=rtpmap:<payload> <encoding>/<clock rate>[/<parameters>]
//   a=fmtp:<payload> <key>=<value>[;<key>=<value>]...
//   a=control:<absolute URL | relative text | "*">
#include "rtsp_client_sdp.h"

#include <cstddef>
#include <cstring>

#include "base/str_util.h"

namespace {

// Limit on the whole rtpmap value, payload number included: "97 MPEG4-GENERIC/48000/2" has 24
// characters and passes. OnAttribute ignores a longer one, so the entry keeps an empty encoding
// unless the static types 0 and 8 fill it in.
constexpr int32_t kRtpmapValueMax = 31;

// Decides which media count at all: HasKind looks encodings up here, and rtsp_client_sdp drops a
// section with no match. The code belongs to the encoding and not to the SDP, so H264 yields 96
// even when the description offers it as payload 102.
const struct {
    const char* name;
    int32_t code;
    uint32_t kind;
} kEncodings[] = {
    {"H264", 96, RTSP_MEDIA_KIND_VIDEO},  {"H265", 98, RTSP_MEDIA_KIND_VIDEO},    {"PCMU", 0, RTSP_MEDIA_KIND_AUDIO},
    {"PCMA", 8, RTSP_MEDIA_KIND_AUDIO},   {"G726-32", 23, RTSP_MEDIA_KIND_AUDIO}, {"WAV", 108, RTSP_MEDIA_KIND_AUDIO},
    {"MPEG4-GENERIC", 97, RTSP_MEDIA_KIND_AUDIO},
};

// Leading decimal integer (atoi-like, without overflow): 0 with the value
// and the cursor behind it, -1 when no digit comes or it overflows.
int LeadingInt(RX_CURSOR_S* c, int32_t* out) {
    // Blanks are passed over first, so "96" and " 96" read alike. The bound 0x7fffffff keeps the
    // cast to int32_t below from changing the value.
    rx_cur_skip_blanks(c);
    uint64_t v = 0;
    if (rx_cur_u64(c, 0x7fffffff, 10, &v) != 0) return -1;
    *out = (int32_t)v;
    return 0;
}

// An integer value of an fmtp key: digits read as far as they go (none is 0).
int FmtpInt(const char* p, size_t n, int32_t* out) {
    RX_CURSOR_S c = {p, p + n};
    rx_cur_skip_blanks(&c);
    // Text without a leading digit, such as "" or "-5", counts as 0 and succeeds; just a number
    // too large for int32_t makes the key fail. OnAttribute relies on this when an rtpmap has no
    // channel part.
    if (rx_cur_left(&c) == 0 || *c.p < '0' || *c.p > '9') {
        *out = 0;
        return 0;
    }
    return LeadingInt(&c, out);
}

// How ParseFmtp stores a value: a decimal int32_t, a terminated copy of the text, or the int32_t
// number that Mpeg4Mode finds for a mode name.
enum FIELD_KIND_E { FIELD_INT, FIELD_TEXT, FIELD_MODE };

// One row of a key table. ParseFmtp writes through the offset without knowing the record type, so
// kind must agree with the real field: int32_t for FIELD_INT and FIELD_MODE, and a char array of
// at least maxLen + 1 bytes for FIELD_TEXT.
struct FMTP_KEY_S {
    const char* name;
    int32_t bit;     // flag bit, -1 for none
    FIELD_KIND_E kind;
    size_t offset;   // of the field in the record
    size_t minLen;   // text: accepted length range
    size_t maxLen;
};

#define H264_INT(name, bit, field) {name, bit, FIELD_INT, offsetof(SDP_H264_FMTP_S, field), 0, 0}
#define H264_TEXT(name, bit, field, lo, hi) {name, bit, FIELD_TEXT, offsetof(SDP_H264_FMTP_S, field), lo, hi}
// A text value outside its length range rejects the whole attribute, not just that key. With 6 as
// both limits, profile-level-id takes "42e01f" but not "42e0".
const FMTP_KEY_S kH264Keys[] = {
    H264_TEXT("profile-level-id", 0, profile_level_id, 6, 6),
    H264_INT("max-recv-level", 1, max_recv_level),
    H264_INT("max-mbps", 2, max_mbps),
    H264_INT("max-smbps", 3, max_smbps),
    H264_INT("max-fs", 4, max_fs),
    H264_INT("max-cbp", 5, max_cbp),
    H264_INT("max-dbp", 6, max_dbp),
    H264_INT("max-br", 7, max_br),
    H264_INT("redundant-pic-cap", 8, redundant_pic_cap),
    H264_TEXT("sprop-parameter-sets", 9, sprop_parameter_sets, 0, 511),
    H264_TEXT("sprop-level-parameter-sets", 10, sprop_level_parameter_sets, 0, 127),
    H264_INT("use-level-src-parameter-sets", 11, use_level_src_parameter_sets),
    H264_INT("in-band-parameter-sets", 12, in_band_parameter_sets),
    H264_INT("level-asymmetry-allowed", 13, level_asymmetry_allowed),
    H264_INT("packetization-mode", 14, packetization_mode),
    H264_INT("sprop-interleaving-depth", 15, sprop_interleaving_depth),
    H264_INT("sprop-deint-buf-req", 16, sprop_deint_buf_req),
    H264_INT("deint-buf-cap", 17, deint_buf_cap),
    H264_TEXT("sprop-init-buf-time", 18, sprop_init_buf_time, 0, 511),
    H264_INT("sprop-max-don-diff", 19, sprop_max_don_diff),
    H264_INT("max-rcmd-nalu-size", 20, max_rcmd_nalu_size),
    H264_INT("sar-understood", 21, sar_understood),
    H264_INT("sar-supported", 22, sar_supported),
};

#define MPEG4_INT(name, bit, field) {name, bit, FIELD_INT, offsetof(SDP_MPEG4_FMTP_S, field), 0, 0}
// Rows with bit -1 store their value but leave no trace in flags, so a caller can't tell an absent
// streamType from 0. OnAttribute tests bits 5, 6 and 7 by number; renumbering those rows means
// changing it too.
const FMTP_KEY_S kMpeg4Keys[] = {
    MPEG4_INT("streamType", -1, streamType),
    {"profile-level-id", -1, FIELD_TEXT, offsetof(SDP_MPEG4_FMTP_S, profile_level_id), 0, 6},
    {"config", -1, FIELD_TEXT, offsetof(SDP_MPEG4_FMTP_S, config), 0, 511},
    {"mode", -1, FIELD_MODE, offsetof(SDP_MPEG4_FMTP_S, mode), 0, 0},
    MPEG4_INT("objectType", 0, objectType),
    MPEG4_INT("constantSize", 1, constantSize),
    MPEG4_INT("constantDuration", 2, constantDuration),
    MPEG4_INT("maxDisplacement", 3, maxDisplacement),
    MPEG4_INT("deinterleaveBufferSize", 4, deinterleaveBufferSize),
    MPEG4_INT("sizeLength", 5, sizeLength),
    MPEG4_INT("indexLength", 6, indexLength),
    MPEG4_INT("indexDeltaLength", 7, indexDeltaLength),
    MPEG4_INT("CTSDeltaLength", 8, CTSDeltaLength),
    MPEG4_INT("DTSDeltaLength", 9, DTSDeltaLength),
    MPEG4_INT("randomAccessIndication", 10, randomAccessIndication),
    MPEG4_INT("streamStateIndication", 11, streamStateIndication),
    MPEG4_INT("auxiliaryDataSizeLength", 12, auxiliaryDataSizeLength),
};

int32_t Mpeg4Mode(const char* p, size_t n) {
    // The result is the position plus one, so the order of the names is part of the interface:
    // "generic" gives 1 and "AAC-hbr" gives 5. A new name goes at the end, and the loop bound has
    // to grow with it.
    static const char* const kModes[] = {"generic", "CELP-cbr", "CELP-vbr", "AAC-lbr", "AAC-hbr"};
    for (int32_t i = 0; i < 5; ++i)
        if (rxstr::ieq_len(p, n, kModes[i])) return i + 1;
    return SDP_MPEG4_MODE_OTHER;
}

// "<payload> key=value;...": each known key of the table goes to its field
// in rec; flags collects the bits. Keys are compared whole, without regard
// to case. 0 / -1.
int ParseFmtp(const char* v, int32_t* payload, const FMTP_KEY_S* keys, size_t nkeys, void* rec, uint32_t* flags) {
    if (v == nullptr) return -1;
    RX_CURSOR_S c = {v, v + strlen(v)};
    int32_t pt = 0;
    // The payload number must be followed by a space, so "96" alone and "96;mode=1" are refused.
    if (LeadingInt(&c, &pt) != 0 || rx_cur_peek(&c) != ' ') return -1;
    // Stored before the keys are read, so the caller has the payload number even when a later key
    // makes the call fail.
    if (payload != nullptr) *payload = pt;
    // Each pass takes one segment. It ends on the ';' or at the end of the text, and the next pass
    // steps over that ';', so even ";;" moves the cursor forward.
    while (rx_cur_left(&c) > 0) {
        if (*c.p == ';') ++c.p;
        rx_cur_skip_blanks(&c);
        const char* seg = c.p;
        while (c.p < c.end && *c.p != ';') ++c.p;
        const char* segEnd = c.p;
        while (segEnd > seg && (segEnd[-1] == ' ' || segEnd[-1] == '\t')) --segEnd;
        if (segEnd == seg) continue;  // an empty segment (a trailing ';')
        // The first '=' splits key from value. Later ones stay in the value, which the base64
        // padding in sprop-parameter-sets needs: "sprop-parameter-sets=Z0I=,aM4=" yields
        // "Z0I=,aM4=".
        const char* eq = (const char*)memchr(seg, '=', (size_t)(segEnd - seg));
        if (eq == nullptr) return -1;
        const char* val = eq + 1;
        size_t klen = (size_t)(eq - seg), vlen = (size_t)(segEnd - val);
        while (klen > 0 && (seg[klen - 1] == ' ' || seg[klen - 1] == '\t')) --klen;
        // A key that no row names falls through the loop and is ignored, so unknown parameters do
        // no harm to the known ones. If a key comes twice, the later value overwrites the earlier.
        for (size_t i = 0; i < nkeys; ++i) {
            const FMTP_KEY_S* k = &keys[i];
            if (!rxstr::ieq_len(seg, klen, k->name)) continue;
            char* field = (char*)rec + k->offset;
            if (k->kind == FIELD_INT) {
                if (FmtpInt(val, vlen, (int32_t*)(void*)field) != 0) return -1;
            } else if (k->kind == FIELD_MODE) {
                *(int32_t*)(void*)field = Mpeg4Mode(val, vlen);
            } else {
                // Checked before the copy because the record holds fixed arrays; maxLen leaves one
                // byte for the terminator written below.
                if (vlen < k->minLen || vlen > k->maxLen) return -1;
                memcpy(field, val, vlen);
                field[vlen] = '\0';
            }
            if (k->bit >= 0) *flags |= 1u << k->bit;
            break;
        }
    }
    return 0;
}

// Entries come from the format list of the media line, so an attribute for a payload number not
// listed there finds nothing and is dropped. With a duplicate number the first entry gets the
// attributes.
RTSP_PAYLOAD_S* EntryFor(RTSP_MEDIA_S* m, int32_t pt) {
    for (int32_t i = 0; i < m->payload_count; ++i)
        if (m->payloads[i].payload == pt) return &m->payloads[i];
    return nullptr;
}

// Callback for each attribute of one media section; arg is the RTSP_MEDIA_S being filled. The fmtp
// branch chooses its parser by the encoding that the rtpmap branch stored, so an fmtp has an
// effect only after the rtpmap of the same payload. FillMedia must have set up the entries before
// this runs.
void OnAttribute(void* arg, const char* name, const char* value) {
    RTSP_MEDIA_S* m = (RTSP_MEDIA_S*)arg;
    if (strcmp(name, "rtpmap") == 0) {
        if (strlen(value) > (size_t)kRtpmapValueMax) return;
        int32_t pt = -1, rate = 0;
        char enc[RTSP_ENCODING_SIZE], params[RTSP_ENCODING_SIZE];
        if (sdp_a_rtpmap(value, &pt, enc, &rate, params) != 0) return;
        RTSP_PAYLOAD_S* e = EntryFor(m, pt);
        if (e == nullptr) return;
        e->rate = (uint32_t)rate;
        // The rtpmap parameter is taken as the channel count: "2" gives 2. Without one FmtpInt
        // yields 0, the range test fails and the 1 preset by FillMedia stays.
        int32_t channels = 0;
        if (FmtpInt(params, strlen(params), &channels) == 0 && channels > 0 && channels < 256)
            e->channels = (uint32_t)channels;
        rxstr::strlcpy(e->encoding, enc, sizeof(e->encoding));
    } else if (strcmp(name, "fmtp") == 0) {
        RX_CURSOR_S c = {value, value + strlen(value)};
        int32_t pt = -1;
        // Reads just the payload number to find the entry, since its encoding decides which key
        // table applies. The chosen parser then reads the value again from the start.
        if (LeadingInt(&c, &pt) != 0) return;
        RTSP_PAYLOAD_S* e = EntryFor(m, pt);
        if (e == nullptr) return;
        if (rxstr::ieq_len(e->encoding, strlen(e->encoding), "H264")) {
            SDP_H264_FMTP_S h;
            if (sdp_a_fmtp_h264(value, &pt, &h) == 0 && (h.flags & SDP_H264_SPROP_PARAMETER_SETS))
                rxstr::strlcpy(e->fmtp, h.sprop_parameter_sets, sizeof(e->fmtp));
        } else if (rxstr::ieq_len(e->encoding, strlen(e->encoding), "MPEG4-GENERIC")) {
            SDP_MPEG4_FMTP_S a;
            if (sdp_a_fmtp_mpeg4(value, &pt, &a) != 0) return;
            // The flag bits tell a given 0 from a missing key. With "sizeLength=16" alone the
            // entry ends up with 16 and keeps the preset 3 and 3 for the other two lengths.
            if (a.flags & (1u << 5)) e->aac_size_length = a.sizeLength;
            if (a.flags & (1u << 6)) e->aac_index_length = a.indexLength;
            if (a.flags & (1u << 7)) e->aac_index_delta_length = a.indexDeltaLength;
        }
    }
}

// A control attribute that names something: not missing, empty or "*".
const char* UsableControl(const char* ctl) {
    return (ctl == nullptr || ctl[0] == '\0' || ctl[0] == '*') ? nullptr : ctl;
}

void ResolveAggregate(RTSP_CLIENT_MEDIA_SET_S* set, const SDP_S* sdp, const char* const bases[3]) {
    const char* ctl = sdp_attribute(sdp, "control");
    // "*" counts as an aggregate control here, although UsableControl rejects it as a name; the
    // URI is then taken from the bases alone.
    set->aggregate = (ctl != nullptr && ctl[0] != '\0') ? 1 : 0;
    set->aggregate_uri[0] = '\0';
    const char* usable = UsableControl(ctl);
    if (usable != nullptr && strlen(usable) < RTSP_URI_SIZE) rxstr::strlcpy(set->aggregate_uri, usable, RTSP_URI_SIZE);
    // The order of bases is their priority: Content-Base, Content-Location, request URI. A base
    // that is itself relative doesn't end the loop, so the next one is put in front of it.
    for (int i = 0; i < 3 && !rtsp_url_is_absolute(set->aggregate_uri); ++i) {
        const char* base = bases[i];
        if (base == nullptr || base[0] == '\0') continue;
        if (set->aggregate_uri[0] == '\0') {
            if (strlen(base) < RTSP_URI_SIZE) rxstr::strlcpy(set->aggregate_uri, base, RTSP_URI_SIZE);
            continue;
        }
        // A separate buffer is needed because rtsp_url_join writes the base to its output first,
        // which would overwrite the relative text if both were aggregate_uri.
        char joined[RTSP_URI_SIZE];
        if (rtsp_url_join(joined, base, set->aggregate_uri) != nullptr)
            rxstr::strlcpy(set->aggregate_uri, joined, RTSP_URI_SIZE);
        else
            set->aggregate_uri[0] = '\0';  // too long: the next base is taken as it is
    }
}

// Builds one record in a fixed order: the track URI, the payload entries with their defaults, the
// attributes that override those defaults, and last the static types still without an encoding.
// The aggregate URI must be resolved before the call.
void FillMedia(RTSP_MEDIA_S* m, const SDP_S* sdp, int32_t i, const char* aggregate) {
    memset(m, 0, sizeof(*m));
    const char* ctl = UsableControl(sdp_media_attribute(sdp, i, "control"));
    if (ctl == nullptr) {
        // A section without a control of its own is addressed by the aggregate URI.
        rxstr::strlcpy(m->uri, aggregate, sizeof(m->uri));
    } else if (rtsp_url_is_absolute(ctl)) {
        if (strlen(ctl) < sizeof(m->uri)) rxstr::strlcpy(m->uri, ctl, sizeof(m->uri));  // never cut
    } else if (rtsp_url_join(m->uri, aggregate, ctl) == nullptr) {
        m->uri[0] = '\0';  // too long: the SETUP composer refuses an empty URI
    }
    int32_t fmts[RTSP_PAYLOAD_MAX];
    int32_t n = sdp_media_formats(sdp, i, fmts, RTSP_PAYLOAD_MAX);
    // Clamped at both ends: a negative result counts as no formats, and a result above
    // RTSP_PAYLOAD_MAX may not reach past fmts or the payloads array.
    m->payload_count = n < RTSP_PAYLOAD_MAX ? (n < 0 ? 0 : n) : RTSP_PAYLOAD_MAX;
    for (int32_t k = 0; k < m->payload_count; ++k) {
        RTSP_PAYLOAD_S* e = &m->payloads[k];
        e->payload = fmts[k];
        // These defaults must precede the attribute pass, which replaces only what the description
        // states.
        e->channels = 1;
        e->aac_size_length = 13;  // AAC-hbr, the layout every sender uses
        e->aac_index_length = 3;
        e->aac_index_delta_length = 3;
    }
    sdp_media_attributes(sdp, i, nullptr, OnAttribute, m);
    // Static payload types need no rtpmap (RFC 3551).
    for (int32_t k = 0; k < m->payload_count; ++k) {
        RTSP_PAYLOAD_S* e = &m->payloads[k];
        // An rtpmap wins over the static meaning. Without one, payload 0 becomes PCMU and 8
        // becomes PCMA, both at 8000 Hz; any other number keeps an empty encoding, which HasKind
        // doesn't match.
        if (e->encoding[0] != '\0') continue;
        if (e->payload == 0 || e->payload == 8) {
            rxstr::strlcpy(e->encoding, e->payload == 0 ? "PCMU" : "PCMA", sizeof(e->encoding));
            e->rate = 8000;
        }
    }
}

// 1 when any entry of m has an encoding of that kind.
int HasKind(const RTSP_MEDIA_S* m, uint32_t kind) {
    for (int32_t k = 0; k < m->payload_count; ++k) {
        uint32_t got = 0;
        // The test is >= 0 because 0 is a valid code, that of PCMU.
        if (rtsp_client_payload_code(m->payloads[k].encoding, &got) >= 0 && got == kind) return 1;
    }
    return 0;
}

}  // namespace

// The name is compared whole and without regard to case. For a null or unknown name the result is
// -1 and pu32Kind is left untouched.
int32_t rtsp_client_payload_code(const char* pszEncoding, uint32_t* pu32Kind) {
    if (pszEncoding == nullptr) return -1;
    for (const auto& e : kEncodings) {
        if (rxstr::ieq_len(pszEncoding, strlen(pszEncoding), e.name)) {
            if (pu32Kind != nullptr) *pu32Kind = e.kind;
            return e.code;
        }
    }
    return -1;
}

// Reduces a parsed description to at most one video and one audio record. The aggregate URI comes
// first because FillMedia needs it for relative controls; then each section is filled and
// classified, and the winners are copied into set->media. Returning 0 doesn't mean that something
// playable was found, so callers have to look at media_count.
int32_t rtsp_client_sdp(RTSP_CLIENT_MEDIA_SET_S* set, const SDP_S* sdp, const char* pszRequestUri,
                        const char* pszContentBase, const char* pszContentLocation) {
    if (set == nullptr || sdp == nullptr) return -1;
    const char* bases[3] = {pszContentBase, pszContentLocation, pszRequestUri};
    ResolveAggregate(set, sdp, bases);
    int32_t count = sdp_media_count(sdp);
    RTSP_MEDIA_S* all = set->media;
    // Up to RTSP_MEDIA_INLINE sections are filled directly in set->media; more go to a temporary
    // heap array, freed after the copy.
    if (count > RTSP_MEDIA_INLINE) {
        all = (RTSP_MEDIA_S*)calloc((size_t)count, sizeof(RTSP_MEDIA_S));
        if (all == nullptr) return -1;
    }
    int32_t video = -1, audio = -1;
    for (int32_t i = 0; i < count; ++i) {
        FillMedia(&all[i], sdp, i, set->aggregate_uri);
        // Later sections overwrite earlier indices. With video in sections 0 and 2 and audio in 1,
        // the result is section 2 followed by section 1.
        if (HasKind(&all[i], RTSP_MEDIA_KIND_VIDEO)) video = i;
        if (HasKind(&all[i], RTSP_MEDIA_KIND_AUDIO)) audio = i;
    }
    // The last video and the last audio candidate stay, video first. Copies
    // first: the kept records may overlap their destinations.
    RTSP_MEDIA_S kept[2];
    int32_t n = 0;
    if (video >= 0) kept[n++] = all[video];
    // A section that lists both video and audio encodings sets both indices to the same number and
    // is kept once.
    if (audio >= 0 && audio != video) kept[n++] = all[audio];
    for (int32_t i = 0; i < n; ++i) set->media[i] = kept[i];
    set->media_count = n;
    if (all != set->media) free(all);
    return 0;
}

// Index 0 is the video when there is one, otherwise the audio. The pointer leads into the set
// itself, so another rtsp_client_sdp call on that set changes what it shows.
RTSP_MEDIA_S* rtsp_client_media(RTSP_CLIENT_MEDIA_SET_S* pstSet, int32_t s32Index) {
    if (pstSet == nullptr || s32Index < 0 || s32Index >= pstSet->media_count) return nullptr;
    return &pstSet->media[s32Index];
}

// Splits "97 MPEG4-GENERIC/48000/2" into 97, "MPEG4-GENERIC", 48000 and "2". Outputs are written
// only once the whole value has been accepted, so a failure leaves them unchanged, and any of them
// may be null. The text buffers must hold RTSP_ENCODING_SIZE bytes.
int32_t sdp_a_rtpmap(const char* pszValue, int32_t* ps32Payload, char* pszEncoding, int32_t* ps32Rate,
                     char* pszParams) {
    if (pszValue == nullptr) return -1;
    RX_CURSOR_S c = {pszValue, pszValue + strlen(pszValue)};
    int32_t pt = 0, rate = 0;
    if (LeadingInt(&c, &pt) != 0 || rx_cur_peek(&c) != ' ') return -1;
    rx_cur_skip_blanks(&c);
    const char* enc = c.p;
    while (c.p < c.end && *c.p != '/') ++c.p;
    size_t encLen = (size_t)(c.p - enc);
    // The '/' after the encoding is required, so "96 H264" fails, while a missing number behind it
    // merely gives rate 0.
    if (rx_cur_peek(&c) != '/' || encLen >= RTSP_ENCODING_SIZE) return -1;
    ++c.p;
    if (LeadingInt(&c, &rate) != 0) rate = 0;
    const char* params = "";
    size_t paramLen = 0;
    if (rx_cur_peek(&c) == '/') {
        params = c.p + 1;
        paramLen = (size_t)(c.end - params);
        if (paramLen >= RTSP_ENCODING_SIZE) return -1;
    }
    if (ps32Payload != nullptr) *ps32Payload = pt;
    if (pszEncoding != nullptr) {
        memcpy(pszEncoding, enc, encLen);
        pszEncoding[encLen] = '\0';
    }
    if (ps32Rate != nullptr) *ps32Rate = rate;
    if (pszParams != nullptr) {
        memcpy(pszParams, params, paramLen);
        pszParams[paramLen] = '\0';
    }
    return 0;
}

// The record is cleared first, so keys that don't appear read as 0 or empty with their flag bit
// clear. After -1 it may hold the keys that came before the bad one.
int32_t sdp_a_fmtp_h264(const char* pszValue, int32_t* ps32Payload, SDP_H264_FMTP_S* pstFmtp) {
    if (pstFmtp == nullptr) return -1;
    memset(pstFmtp, 0, sizeof(*pstFmtp));
    return ParseFmtp(pszValue, ps32Payload, kH264Keys, sizeof(kH264Keys) / sizeof(kH264Keys[0]), pstFmtp,
                     &pstFmtp->flags);
}

int32_t sdp_a_fmtp_mpeg4(const char* pszValue, int32_t* ps32Payload, SDP_MPEG4_FMTP_S* pstFmtp) {
    if (pstFmtp == nullptr) return -1;
    memset(pstFmtp, 0, sizeof(*pstFmtp));
    return ParseFmtp(pszValue, ps32Payload, kMpeg4Keys, sizeof(kMpeg4Keys) / sizeof(kMpeg4Keys[0]), pstFmtp,
                     &pstFmtp->flags);
}

int32_t rtsp_url_is_absolute(const char* pszText) {
    if (pszText == nullptr) return 0;
    const char* colon = strchr(pszText, ':');
    const char* slash = strchr(pszText, '/');
    return colon != nullptr && (slash == nullptr || colon < slash) ? 1 : 0;
}

char* rtsp_url_join(char* pszOut, const char* pszBase, const char* pszRelative) {
    if (pszOut == nullptr || pszBase == nullptr || pszRelative == nullptr) return nullptr;
    size_t b = strlen(pszBase);
    if (b > 0 && pszBase[b - 1] == '/') --b;
    while (*pszRelative == '/') ++pszRelative;
    size_t r = strlen(pszRelative);
    // Counts the base, the slash and the relative text, leaving one byte for the terminator. As it
    // precedes the first write, a null result leaves pszOut as it was.
    if (b + 1 + r > RTSP_URI_SIZE - 1) return nullptr;
    memcpy(pszOut, pszBase, b);
    pszOut[b] = '/';
    memcpy(pszOut + b + 1, pszRelative, r);
    pszOut[b + 1 + r] = '\0';
    return pszOut;
}
