// Session description parser (see sdp.h).
//
//   line  = type *WSP "=" *WSP value [CR] (LF | end)
//   v=<digits>   o=<user> <id> <version> <net> <addrtype> <addr>   s= i= u= e= p= <text>
//   c=<net> <addrtype> <addr>   b=<type>:<value>   t=<start> <stop>   r=<interval> <duration> <offsets>...
//   z=<time> <offset> ...   k=<method>[:<key>]   a=<name>[:<value>]   m=<media> <port> <proto> <fmt>...
//
// Each line is found first (up to LF), then cut in place into its fields. A
// bare CR inside a line, a missing '=', an unknown type letter, a missing
// field or text behind the last field refuses the whole description.
#include "sdp.h"

#include <cstring>

#include "base/str_util.h"

namespace {

// Cursor over one line of the raw text, shared by the helpers below. p never moves past end, and
// end itself is a writable byte: Parse has put the terminator there, over the CR or LF or at the
// last byte of the buffer.
struct LINE_S {
    char* p;    // next unread character
    char* end;  // line end (terminated)
};

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

void SkipBlanks(LINE_S* l) {
    while (l->p < l->end && IsBlank(*l->p)) ++l->p;
}

// Next blank-separated token, terminated in place; NULL when none is left.
char* Token(LINE_S* l) {
    // After the last token the cursor may still stand on trailing blanks, so skipping first is
    // what lets a list loop see NULL instead of an empty token.
    SkipBlanks(l);
    if (l->p >= l->end) return nullptr;
    char* s = l->p;
    while (l->p < l->end && !IsBlank(*l->p)) ++l->p;
    // The blank behind the token becomes its terminator and is stepped over. A token that reaches
    // the line end needs no write, because Parse has already terminated the line there.
    if (l->p < l->end) *l->p++ = '\0';
    return s;
}

// The rest of the line, without its trailing blanks when bTrim.
char* Rest(LINE_S* l, bool bTrim = true) {
    SkipBlanks(l);
    char* s = l->p;
    // e walks back only as far as s, so a line of nothing but blanks gives "" and never NULL.
    // Callers that need a text, such as c= and t=, therefore test the first character.
    char* e = l->end;
    while (bTrim && e > s && IsBlank(e[-1])) --e;
    *e = '\0';
    // Moving to the end marks the whole line as used, which is what Parse checks afterwards.
    // Blanks inside the text stay part of it.
    l->p = l->end;
    return s;
}

// name[":"value]: both without trailing blanks; without ':' the value is ""
// (a flag attribute) or, when bNullValue, NULL.
void NameValue(LINE_S* l, char** name, char** value, bool bNullValue = false) {
    char* s = l->p;
    // Only the first ':' separates, so later ones belong to the value: "control:rtsp:x" gives the
    // name "control" and the value "rtsp:x".
    char* colon = (char*)memchr(s, ':', (size_t)(l->end - s));
    char* ne = colon != nullptr ? colon : l->end;
    // Without a colon v points at the line's terminator, which makes it "" with no storage of its
    // own. With a colon, blanks straight after it are kept in the value.
    char* v = colon != nullptr ? colon + 1 : l->end;
    char* ve = l->end;
    while (ve > v && IsBlank(ve[-1])) --ve;
    *ve = '\0';
    while (ne > s && IsBlank(ne[-1])) --ne;
    *ne = '\0';
    *name = s;
    *value = colon != nullptr || !bNullValue ? v : nullptr;
    l->p = l->end;
}

// An empty value is accepted and leaves version 0. The cursor is moved only past the number, so
// text behind it, as in "v=0 x", is refused by the check at the end of the loop in Parse.
int Version(LINE_S* l, int32_t* out) {
    RX_CURSOR_S c = {l->p, l->end};
    uint64_t v = 0;
    if (rx_cur_left(&c) > 0 && rx_cur_u64(&c, 0x7fffffff, 10, &v) != 0) return -1;
    l->p = (char*)c.p;
    *out = (int32_t)v;
    return 0;
}

// One line of type ch; 0, or -1 when it is malformed or memory is short.
int ParseLine(SDP_S* s, char ch, LINE_S* l) {
    // The latest m= line decides where i=, c=, b=, k= and a= are stored: in the session before the
    // first m=, in the last media after it. The pointer is fetched anew for each line, so it is
    // not held across a later push to the media list.
    SDP_MEDIA_S* m = s->media.count > 0 ? s->media.at(s->media.count - 1) : nullptr;
    switch (ch) {
        case 'v':
            return Version(l, &s->version);
        case 'o': {
            // The fields are filled in the order they stand on the line. A missing one fails the
            // parse, so a description handed to a caller has either all six or none; a seventh is
            // left unread and refused by Parse.
            char** f[6] = {&s->origin.username, &s->origin.session_id, &s->origin.session_version,
                           &s->origin.network,  &s->origin.addrtype,   &s->origin.address};
            for (char** dst : f)
                if ((*dst = Token(l)) == nullptr) return -1;
            return 0;
        }
        case 's':
            // Trailing blanks are kept as part of the name. A second s= line replaces the first,
            // unlike u=, where a repeat refuses the description.
            s->name = Rest(l, false);
            return 0;
        case 'i':
            *(m != nullptr ? &m->information : &s->information) = Rest(l, false);
            return 0;
        case 'u':
            if (s->u != nullptr) return -1;
            s->u = Rest(l, false);
            return 0;
        case 'e':
        case 'p': {
            // An e= text keeps its trailing blanks, while a p= text is trimmed.
            char** e = (ch == 'e' ? s->emails : s->phones).push();
            if (e == nullptr) return -1;
            *e = Rest(l, ch == 'p');
            return 0;
        }
        case 'c': {
            // The connection is built in a local and stored only once all three fields are there.
            // So a non-NULL network later means that addrtype and address are set too.
            SDP_CONNECTION_S c;
            if ((c.network = Token(l)) == nullptr || (c.addrtype = Token(l)) == nullptr) return -1;
            // The address takes the whole rest of the line, including a "/ttl" suffix.
            c.address = Rest(l);
            if (c.address[0] == '\0') return -1;
            // The session holds one connection, so a later c= replaces it. A media collects each
            // of its c= lines in a list.
            if (m == nullptr) {
                s->connection = c;
                return 0;
            }
            SDP_CONNECTION_S* e = m->connections.push();
            if (e == nullptr) return -1;
            *e = c;
            return 0;
        }
        case 'b': {
            SDP_PAIR_S* e = (m != nullptr ? m->bandwidths : s->bandwidths).push();
            if (e == nullptr) return -1;
            // NULL as the second text records that the line had no ':', which Bandwidth reports as
            // -1 while still giving the type.
            NameValue(l, &e->first, &e->second, true);
            return 0;
        }
        case 'k':
            NameValue(l, m != nullptr ? &m->key.first : &s->key.first, m != nullptr ? &m->key.second : &s->key.second,
                      true);
            return 0;
        case 'a': {
            SDP_ATTR_S* e = (m != nullptr ? m->attributes : s->attributes).push();
            if (e == nullptr) return -1;
            NameValue(l, &e->name, &e->value);
            return 0;
        }
        case 't': {
            char* start = Token(l);
            if (start == nullptr) return -1;
            // The stop time is the rest of the line and not one token, so a third field does not
            // refuse the line: "t=0 0 5" gives the stop "0 5".
            char* stop = Rest(l);
            if (stop[0] == '\0') return -1;
            SDP_TIME_S* e = s->t.push();
            if (e == nullptr) return -1;
            e->start = start;
            e->stop = stop;
            return 0;
        }
        case 'r': {
            // Repeats belong to the most recent t= line, so an r= before any t= is refused. An m=
            // line in between does not change that owner.
            if (s->t.count == 0) return -1;
            SDP_REPEAT_S* r = s->t.at(s->t.count - 1)->repeats.push();
            if (r == nullptr) return -1;
            // The entry is already in the list when a field turns out to be missing. That is
            // harmless because the failure makes sdp_parse destroy the whole description, and
            // sdp_destroy releases this entry with the rest.
            if ((r->interval = Token(l)) == nullptr || (r->duration = Token(l)) == nullptr) return -1;
            while (char* off = Token(l)) {
                char** e = r->offsets.push();
                if (e == nullptr) return -1;
                *e = off;
            }
            return 0;
        }
        case 'z': {
            if (s->t.count == 0) return -1;
            SDP_TIME_S* t = s->t.at(s->t.count - 1);
            for (;;) {
                // Both tokens are read before an entry is pushed, so no half-filled zone is
                // stored. "z=1 2 3" stores the pair 1, 2; the 3 has been consumed by then, so
                // Parse finds no leftover text and accepts the line.
                char* a = Token(l);
                char* b = a != nullptr ? Token(l) : nullptr;
                if (b == nullptr) break;  // an incomplete pair ends the list
                SDP_PAIR_S* e = t->zones.push();
                if (e == nullptr) return -1;
                e->first = a;
                e->second = b;
            }
            return 0;
        }
        case 'm': {
            // The new entry becomes the target of the lines that follow. Its inner lists are
            // pushed to, and released by sdp_destroy, without being set up here, so push has to
            // return an entry whose lists are empty.
            SDP_MEDIA_S* e = s->media.push();
            if (e == nullptr) return -1;
            if ((e->media = Token(l)) == nullptr || (e->port = Token(l)) == nullptr || (e->proto = Token(l)) == nullptr)
                return -1;
            // The format list may be empty: "m=audio 0 RTP/AVP" is accepted with no formats.
            while (char* fmt = Token(l)) {
                char** f = e->formats.push();
                if (f == nullptr) return -1;
                *f = fmt;
            }
            return 0;
        }
        default:
            return -1;  // an unknown type refuses the description (RFC 4566 section 5)
    }
}

// Takes the raw text line by line and stores pointers into it, so the buffer must neither move nor
// be freed while the description lives. An empty line ends the description with success and
// whatever follows it is not looked at; an empty text gives an empty description.
int Parse(SDP_S* s, size_t len) {
    char* p = s->raw;
    char* textEnd = s->raw + len;
    while (p < textEnd && *p != '\r' && *p != '\n') {
        // The next line's start is worked out before anything is cut, since the terminator written
        // below may overwrite this LF. Without an LF the line runs to textEnd, where the buffer
        // has one spare byte for the terminator.
        char* nl = (char*)memchr(p, '\n', (size_t)(textEnd - p));
        char* next = nl != nullptr ? nl + 1 : textEnd;
        char* end = nl != nullptr ? nl : textEnd;
        // Exactly one CR is dropped, also on a last line without LF. In "s=x" CR CR LF the first
        // CR remains and the next check refuses it.
        if (end > p && end[-1] == '\r') --end;
        if (memchr(p, '\r', (size_t)(end - p)) != nullptr) return -1;  // a CR not followed by LF
        *end = '\0';
        LINE_S l = {p, end};
        SkipBlanks(&l);
        // A line holding only blanks is not an empty line: it gets into the loop and is refused
        // here for having no type letter.
        if (l.p >= l.end) return -1;
        char type = *l.p++;
        SkipBlanks(&l);
        if (l.p >= l.end || *l.p != '=') return -1;
        ++l.p;
        SkipBlanks(&l);
        if (ParseLine(s, type, &l) != 0) return -1;
        SkipBlanks(&l);
        if (l.p < l.end) return -1;  // text behind the last field
        p = next;
        // pos is the offset behind the last accepted line. It leaves out an empty line that ended
        // the description and everything after it.
        s->pos = (uint32_t)(p - s->raw);
    }
    return 0;
}

// Accepts a NULL description and any index, so the media getters can pass their arguments straight
// through and test only the result.
const SDP_MEDIA_S* MediaAt(const SDP_S* s, int32_t i) {
    return s != nullptr && i >= 0 && i < s->media.count ? s->media.at(i) : nullptr;
}

// Entry i of a list, or NULL.
template <typename T, int N>
const T* EntryAt(const SDP_LIST_S<T, N>& list, int32_t i) {
    return i >= 0 && i < list.count ? list.at(i) : nullptr;
}

const SDP_TIME_S* TimeAt(const SDP_S* s, int32_t i) { return s != nullptr ? EntryAt(s->t, i) : nullptr; }

const SDP_REPEAT_S* RepeatAt(const SDP_S* s, int32_t t, int32_t r) {
    const SDP_TIME_S* pstTime = TimeAt(s, t);
    return pstTime != nullptr ? EntryAt(pstTime->repeats, r) : nullptr;
}

// The two texts of an entry into the out parameters given: 0, or -1 without the entry.
int32_t TwoTexts(const void* pEntry, const char* a, const char* b, const char** ppszA, const char** ppszB) {
    // pEntry is only tested, never read. The callers work out a and b before the call, which is
    // why they guard each field access with their own NULL test. On failure the out parameters
    // stay untouched.
    if (pEntry == nullptr) return -1;
    if (ppszA != nullptr) *ppszA = a;
    if (ppszB != nullptr) *ppszB = b;
    return 0;
}

// The connection of a media (its first c=, else the session's), or NULL.
const SDP_CONNECTION_S* MediaConnection(const SDP_S* s, const SDP_MEDIA_S* m) {
    // Further c= lines of the media are stored but not consulted here.
    if (m->connections.count > 0) return m->connections.at(0);
    return s->connection.network != nullptr ? &s->connection : nullptr;
}

// The comparison is case-sensitive, so "in" counts as another network. No connection gives 0 as
// well.
int32_t IsInet(const SDP_CONNECTION_S* c) { return c != nullptr && strcmp(c->network, "IN") == 0 ? 1 : 0; }

int32_t AddrType(const SDP_CONNECTION_S* c) {
    if (c == nullptr) return SDP_ADDR_OTHER;
    if (strcmp(c->addrtype, "IP4") == 0) return SDP_ADDR_IP4;
    if (strcmp(c->addrtype, "IP6") == 0) return SDP_ADDR_IP6;
    return SDP_ADDR_OTHER;
}

// b= entry i: its value as an integer, or -1; the type whenever it exists.
int32_t Bandwidth(const SDP_LIST_S<SDP_PAIR_S, 1>& list, int32_t i, const char** ppszType) {
    const SDP_PAIR_S* b = EntryAt(list, i);
    if (b == nullptr) return -1;
    // The type is handed out before the value is checked, so it can be valid although the result
    // is -1. "AS:500" gives "AS" and 500; "AS" alone and "AS:12x" both give "AS" and -1.
    if (ppszType != nullptr) *ppszType = b->first;
    if (b->second == nullptr) return -1;
    RX_CURSOR_S c = {b->second, b->second + strlen(b->second)};
    uint64_t v = 0;
    return rx_cur_u64(&c, 0x7fffffff, 10, &v) == 0 && rx_cur_left(&c) == 0 ? (int32_t)v : -1;
}

// Every attribute of the list with that name (every one when NULL) to fn.
void WalkAttributes(const SDP_LIST_S<SDP_ATTR_S, 5>& list, const char* pszName, SDP_ATTR_FN fn, void* pArg) {
    // Matches are reported in the order of the text, repeated names once per line. Names compare
    // case-sensitively, and the pointers passed to fn lead into the description's own buffer.
    for (int32_t i = 0; i < list.count; ++i) {
        const SDP_ATTR_S* a = list.at(i);
        if (pszName == nullptr || strcmp(a->name, pszName) == 0) fn(pArg, a->name, a->value);
    }
}

}  // namespace

SDP_S* sdp_parse(const char* pszText) {
    if (pszText == nullptr) return nullptr;
    // Looking one byte past the limit tells a text of exactly SDP_TEXT_MAX from a longer one
    // without scanning an oversized text to its end.
    size_t len = strnlen(pszText, SDP_TEXT_MAX + 1);
    if (len > SDP_TEXT_MAX) return nullptr;
    // The zeroed memory is the initial state the code relies on: lists with count 0, and NULL
    // texts that mean the line was not given. It also lets sdp_destroy run after a parse that
    // stopped anywhere.
    SDP_S* s = (SDP_S*)calloc(1, sizeof(SDP_S));
    if (s == nullptr) return nullptr;
    // The parser writes terminators into the text, so it works on a private copy. The caller's
    // text is unchanged and may be released after the call.
    s->raw = (char*)malloc(len + 1);
    if (s->raw == nullptr) {
        free(s);
        return nullptr;
    }
    memcpy(s->raw, pszText, len);
    s->raw[len] = '\0';
    if (Parse(s, len) != 0) {
        sdp_destroy(s);
        return nullptr;
    }
    return s;
}

void sdp_destroy(SDP_S* s) {
    if (s == nullptr) return;
    // Inner lists are released before the list whose entries hold them, since those entries can no
    // longer be reached afterwards.
    for (int32_t i = 0; i < s->t.count; ++i) {
        SDP_TIME_S* t = s->t.at(i);
        for (int32_t k = 0; k < t->repeats.count; ++k) t->repeats.at(k)->offsets.release();
        t->repeats.release();
        t->zones.release();
    }
    for (int32_t i = 0; i < s->media.count; ++i) {
        SDP_MEDIA_S* m = s->media.at(i);
        m->formats.release();
        m->connections.release();
        m->attributes.release();
        m->bandwidths.release();
    }
    s->emails.release();
    s->phones.release();
    s->bandwidths.release();
    s->t.release();
    s->attributes.release();
    s->media.release();
    // Names, values and tokens all lie in this one buffer, so none is freed singly. Every text
    // obtained from a getter becomes invalid here.
    free(s->raw);
    free(s);
}

int32_t sdp_type_code(const char* t) {
    static const struct {
        const char* name;
        int32_t code;
    } kNames[] = {{"audio", SDP_MEDIA_AUDIO},
                  {"video", SDP_MEDIA_VIDEO},
                  {"text", SDP_MEDIA_TEXT},
                  {"application", SDP_MEDIA_APPLICATION},
                  {"message", SDP_MEDIA_MESSAGE}};
    // Serves both media names and format entries of an m= line. Full names are tried first, then
    // the first letter in lower case, then a number: "96" gives 96. 0 stands for NULL and for text
    // that is neither, but is also the result for format "0".
    if (t == nullptr) return 0;
    for (const auto& n : kNames)
        if (rxstr::ieq_len(t, strlen(t), n.name)) return n.code;
    switch (t[0]) {
        case 'v':
            return SDP_MEDIA_VIDEO;
        case 't':
            return SDP_MEDIA_TEXT;
        case 'm':
            return SDP_MEDIA_MESSAGE;
        case 'a':
            // Reading t[1] is within the string, as t[0] is not the terminator. "au" at the start
            // means audio, any other text with 'a' application.
            return t[1] == 'u' ? SDP_MEDIA_AUDIO : SDP_MEDIA_APPLICATION;
        default: {
            RX_CURSOR_S c = {t, t + strlen(t)};
            uint64_t v = 0;
            return rx_cur_u64(&c, 0x7fffffff, 10, &v) == 0 ? (int32_t)v : 0;
        }
    }
}

int32_t sdp_media_count(const SDP_S* s) { return s != nullptr ? s->media.count : 0; }

int32_t sdp_media_formats(const SDP_S* s, int32_t s32Media, int32_t* ps32Values, int32_t s32Capacity) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    if (m == nullptr) return -1;
    // At most s32Capacity values are written, but the result is the full number of formats. With
    // three formats and room for two, two are written and 3 is returned; a NULL array just asks
    // for the count.
    for (int32_t i = 0; ps32Values != nullptr && i < m->formats.count && i < s32Capacity; ++i)
        ps32Values[i] = sdp_type_code(*m->formats.at(i));
    return m->formats.count;
}

const char* sdp_media_attribute(const SDP_S* s, int32_t s32Media, const char* pszName) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    // The first attribute with the name wins. A flag attribute gives "", so only NULL means it is
    // absent; session attributes are not searched.
    if (m == nullptr || pszName == nullptr) return nullptr;
    for (int32_t i = 0; i < m->attributes.count; ++i)
        if (strcmp(m->attributes.at(i)->name, pszName) == 0) return m->attributes.at(i)->value;
    return nullptr;
}

int32_t sdp_media_attributes(const SDP_S* s, int32_t s32Media, const char* pszName, SDP_ATTR_FN fn, void* pArg) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    if (m == nullptr || fn == nullptr) return -1;
    WalkAttributes(m->attributes, pszName, fn, pArg);
    return 0;
}

int32_t sdp_attributes(const SDP_S* s, const char* pszName, SDP_ATTR_FN fn, void* pArg) {
    if (s == nullptr || fn == nullptr) return -1;
    WalkAttributes(s->attributes, pszName, fn, pArg);
    return 0;
}

const char* sdp_attribute(const SDP_S* s, const char* pszName) {
    if (s == nullptr || pszName == nullptr) return nullptr;
    for (int32_t i = 0; i < s->attributes.count; ++i)
        if (strcmp(s->attributes.at(i)->name, pszName) == 0) return s->attributes.at(i)->value;
    return nullptr;
}

// A description without a v= line reports 0, the same as "v=0"; -1 is for a NULL description.
int32_t sdp_version(const SDP_S* s) { return s != nullptr ? s->version : -1; }

int32_t sdp_origin_get(const SDP_S* s, const char** ppszUser, const char** ppszSessionId,
                       const char** ppszSessionVersion, const char** ppszNetwork, const char** ppszAddrType,
                       const char** ppszAddress) {
    // The user name alone shows whether an o= line was read, because ParseLine accepts that line
    // only with all its fields.
    if (s == nullptr || s->origin.username == nullptr) return -1;
    if (ppszUser != nullptr) *ppszUser = s->origin.username;
    if (ppszSessionId != nullptr) *ppszSessionId = s->origin.session_id;
    if (ppszSessionVersion != nullptr) *ppszSessionVersion = s->origin.session_version;
    if (ppszNetwork != nullptr) *ppszNetwork = s->origin.network;
    if (ppszAddrType != nullptr) *ppszAddrType = s->origin.addrtype;
    if (ppszAddress != nullptr) *ppszAddress = s->origin.address;
    return 0;
}

const char* sdp_session_name(const SDP_S* s) { return s != nullptr ? s->name : nullptr; }
const char* sdp_information(const SDP_S* s) { return s != nullptr ? s->information : nullptr; }
const char* sdp_uri(const SDP_S* s) { return s != nullptr ? s->u : nullptr; }
int32_t sdp_email_count(const SDP_S* s) { return s != nullptr ? s->emails.count : -1; }

const char* sdp_email_get(const SDP_S* s, int32_t i) {
    char* const* e = s != nullptr ? EntryAt(s->emails, i) : nullptr;
    return e != nullptr ? *e : nullptr;
}

int32_t sdp_phone_count(const SDP_S* s) { return s != nullptr ? s->phones.count : -1; }

const char* sdp_phone_get(const SDP_S* s, int32_t i) {
    char* const* e = s != nullptr ? EntryAt(s->phones, i) : nullptr;
    return e != nullptr ? *e : nullptr;
}

int32_t sdp_connection_get(const SDP_S* s, const char** ppszNetwork, const char** ppszAddrType,
                           const char** ppszAddress) {
    // Covers the session's own c= line only. When just the medias have one, this fails and
    // sdp_media_address is the way to it.
    if (s == nullptr || s->connection.network == nullptr) return -1;
    if (ppszNetwork != nullptr) *ppszNetwork = s->connection.network;
    if (ppszAddrType != nullptr) *ppszAddrType = s->connection.addrtype;
    if (ppszAddress != nullptr) *ppszAddress = s->connection.address;
    return 0;
}

int32_t sdp_connection_network_is_inet(const SDP_S* s) {
    return s != nullptr && s->connection.network != nullptr ? IsInet(&s->connection) : 0;
}

int32_t sdp_connection_addrtype(const SDP_S* s) {
    return s != nullptr && s->connection.network != nullptr ? AddrType(&s->connection) : SDP_ADDR_OTHER;
}

int32_t sdp_connection_address(const SDP_S* s, char* pszBuf, int32_t s32Size) {
    if (s == nullptr || s->connection.address == nullptr || pszBuf == nullptr || s32Size <= 0) return -1;
    const char* a = s->connection.address;
    // Only the part before the first '/' is copied. For "host/127" n is 4, so the buffer needs at
    // least 5 bytes; a smaller one is refused, not filled with a cut address.
    size_t n = strcspn(a, "/");
    if (n >= (size_t)s32Size) return -1;
    memcpy(pszBuf, a, n);
    pszBuf[n] = '\0';
    return 0;
}

int32_t sdp_bandwidth_count(const SDP_S* s) { return s != nullptr ? s->bandwidths.count : -1; }

int32_t sdp_bandwidth_get(const SDP_S* s, int32_t i, const char** ppszType) {
    return s != nullptr ? Bandwidth(s->bandwidths, i, ppszType) : -1;
}

int32_t sdp_time_count(const SDP_S* s) { return s != nullptr ? s->t.count : -1; }

int32_t sdp_time_get(const SDP_S* s, int32_t s32Time, const char** ppszStart, const char** ppszStop) {
    const SDP_TIME_S* t = TimeAt(s, s32Time);
    return TwoTexts(t, t ? t->start : nullptr, t ? t->stop : nullptr, ppszStart, ppszStop);
}

int32_t sdp_repeat_count(const SDP_S* s, int32_t s32Time) {
    const SDP_TIME_S* t = TimeAt(s, s32Time);
    return t != nullptr ? t->repeats.count : -1;
}

int32_t sdp_repeat_get(const SDP_S* s, int32_t s32Time, int32_t s32Repeat, const char** ppszInterval,
                       const char** ppszDuration) {
    const SDP_REPEAT_S* r = RepeatAt(s, s32Time, s32Repeat);
    if (TwoTexts(r, r ? r->interval : nullptr, r ? r->duration : nullptr, ppszInterval, ppszDuration) != 0) return -1;
    // Success returns the number of offsets, so 0 is a valid repeat without offsets and only a
    // negative result is a failure.
    return r->offsets.count;
}

const char* sdp_repeat_offset(const SDP_S* s, int32_t s32Time, int32_t s32Repeat, int32_t s32Offset) {
    const SDP_REPEAT_S* r = RepeatAt(s, s32Time, s32Repeat);
    char* const* o = r != nullptr ? EntryAt(r->offsets, s32Offset) : nullptr;
    return o != nullptr ? *o : nullptr;
}

int32_t sdp_timezone_count(const SDP_S* s, int32_t s32Time) {
    const SDP_TIME_S* t = TimeAt(s, s32Time);
    return t != nullptr ? t->zones.count : -1;
}

int32_t sdp_timezone_get(const SDP_S* s, int32_t s32Time, int32_t s32Zone, const char** ppszAdjustment,
                         const char** ppszOffset) {
    // Zones are found under the t= line that preceded their z= line, so the time index selects the
    // owner as it does for repeats.
    const SDP_TIME_S* t = TimeAt(s, s32Time);
    const SDP_PAIR_S* z = t != nullptr ? EntryAt(t->zones, s32Zone) : nullptr;
    return TwoTexts(z, z ? z->first : nullptr, z ? z->second : nullptr, ppszAdjustment, ppszOffset);
}

int32_t sdp_attribute_count(const SDP_S* s) { return s != nullptr ? s->attributes.count : -1; }

int32_t sdp_attribute_get(const SDP_S* s, int32_t i, const char** ppszName, const char** ppszValue) {
    if (s == nullptr || i < 0 || i >= s->attributes.count) return -1;
    if (ppszName != nullptr) *ppszName = s->attributes.at(i)->name;
    if (ppszValue != nullptr) *ppszValue = s->attributes.at(i)->value;
    return 0;
}

int32_t sdp_media_type(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    // -1 means there is no such media, while 0 means its type is not recognised.
    return m != nullptr ? sdp_type_code(m->media) : -1;
}

int32_t sdp_media_port(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    if (m == nullptr) return -1;
    // Text behind the number is not checked, so the port count in "5000/2" is accepted and not
    // reported: the result is 5000.
    RX_CURSOR_S c = {m->port, m->port + strlen(m->port)};
    uint64_t v = 0;
    return rx_cur_u64(&c, 65535, 5, &v) == 0 ? (int32_t)v : -1;
}

const char* sdp_media_proto(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    return m != nullptr ? m->proto : nullptr;
}

const char* sdp_media_address(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    const SDP_CONNECTION_S* c = m != nullptr ? MediaConnection(s, m) : nullptr;
    // The address is returned as written, with any "/ttl" suffix, whereas sdp_connection_address
    // cuts it off.
    return c != nullptr ? c->address : nullptr;
}

int32_t sdp_media_network_is_inet(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    // A media without any connection, its own or the session's, gives 0 here, and SDP_ADDR_OTHER
    // in sdp_media_addrtype; -1 is kept for a missing media.
    return m != nullptr ? IsInet(MediaConnection(s, m)) : -1;
}

int32_t sdp_media_addrtype(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    return m != nullptr ? AddrType(MediaConnection(s, m)) : -1;
}

int32_t sdp_media_bandwidth_count(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    return m != nullptr ? m->bandwidths.count : -1;
}

int32_t sdp_media_bandwidth_get(const SDP_S* s, int32_t s32Media, int32_t s32Index, const char** ppszType) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    // -1 can mean a missing media, a missing entry or a value that is not a plain number. Only in
    // the last case is the type written, so preset it to NULL to tell them apart.
    return m != nullptr ? Bandwidth(m->bandwidths, s32Index, ppszType) : -1;
}
