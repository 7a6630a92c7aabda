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
    SkipBlanks(l);
    if (l->p >= l->end) return nullptr;
    char* s = l->p;
    while (l->p < l->end && !IsBlank(*l->p)) ++l->p;
    if (l->p < l->end) *l->p++ = '\0';
    return s;
}

// The rest of the line without its trailing blanks.
char* Rest(LINE_S* l) {
    SkipBlanks(l);
    char* s = l->p;
    char* e = l->end;
    while (e > s && IsBlank(e[-1])) --e;
    *e = '\0';
    l->p = l->end;
    return s;
}

// name[":"value]: both without trailing blanks; the value is "" when absent.
void NameValue(LINE_S* l, char** name, char** value) {
    char* s = l->p;
    char* colon = (char*)memchr(s, ':', (size_t)(l->end - s));
    char* ne = colon != nullptr ? colon : l->end;
    char* v = colon != nullptr ? colon + 1 : l->end;
    char* ve = l->end;
    while (ve > v && IsBlank(ve[-1])) --ve;
    *ve = '\0';
    while (ne > s && IsBlank(ne[-1])) --ne;
    *ne = '\0';
    *name = s;
    *value = v;
    l->p = l->end;
}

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
    SDP_MEDIA_S* m = s->media.count > 0 ? s->media.at(s->media.count - 1) : nullptr;
    switch (ch) {
        case 'v':
            return Version(l, &s->version);
        case 'o': {
            char** f[6] = {&s->origin.username, &s->origin.session_id, &s->origin.session_version,
                           &s->origin.network,  &s->origin.addrtype,   &s->origin.address};
            for (char** dst : f)
                if ((*dst = Token(l)) == nullptr) return -1;
            return 0;
        }
        case 's':
            s->name = Rest(l);
            return 0;
        case 'i':
            *(m != nullptr ? &m->information : &s->information) = Rest(l);
            return 0;
        case 'u':
            if (s->u != nullptr) return -1;
            s->u = Rest(l);
            return 0;
        case 'e':
        case 'p': {
            char** e = (ch == 'e' ? s->emails : s->phones).push();
            if (e == nullptr) return -1;
            *e = Rest(l);
            return 0;
        }
        case 'c': {
            SDP_CONNECTION_S c;
            if ((c.network = Token(l)) == nullptr || (c.addrtype = Token(l)) == nullptr) return -1;
            c.address = Rest(l);
            if (c.address[0] == '\0') return -1;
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
            NameValue(l, &e->first, &e->second);
            return 0;
        }
        case 'k':
            NameValue(l, m != nullptr ? &m->key.first : &s->key.first, m != nullptr ? &m->key.second : &s->key.second);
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
            char* stop = Rest(l);
            if (stop[0] == '\0') return -1;
            SDP_TIME_S* e = s->t.push();
            if (e == nullptr) return -1;
            e->start = start;
            e->stop = stop;
            return 0;
        }
        case 'r': {
            if (s->t.count == 0) return -1;
            SDP_REPEAT_S* r = s->t.at(s->t.count - 1)->repeats.push();
            if (r == nullptr) return -1;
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
            SDP_MEDIA_S* e = s->media.push();
            if (e == nullptr) return -1;
            if ((e->media = Token(l)) == nullptr || (e->port = Token(l)) == nullptr || (e->proto = Token(l)) == nullptr)
                return -1;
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

int Parse(SDP_S* s, size_t len) {
    char* p = s->raw;
    char* textEnd = s->raw + len;
    while (p < textEnd && *p != '\r' && *p != '\n') {
        char* nl = (char*)memchr(p, '\n', (size_t)(textEnd - p));
        char* next = nl != nullptr ? nl + 1 : textEnd;
        char* end = nl != nullptr ? nl : textEnd;
        if (end > p && end[-1] == '\r') --end;
        if (memchr(p, '\r', (size_t)(end - p)) != nullptr) return -1;  // a CR not followed by LF
        *end = '\0';
        LINE_S l = {p, end};
        SkipBlanks(&l);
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
        s->pos = (uint32_t)(p - s->raw);
    }
    return 0;
}

const SDP_MEDIA_S* MediaAt(const SDP_S* s, int32_t i) {
    return s != nullptr && i >= 0 && i < s->media.count ? s->media.at(i) : nullptr;
}

}  // namespace

SDP_S* sdp_parse(const char* pszText) {
    if (pszText == nullptr) return nullptr;
    size_t len = strnlen(pszText, SDP_TEXT_MAX + 1);
    if (len > SDP_TEXT_MAX) return nullptr;
    SDP_S* s = (SDP_S*)calloc(1, sizeof(SDP_S));
    if (s == nullptr) return nullptr;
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
    for (int32_t i = 0; ps32Values != nullptr && i < m->formats.count && i < s32Capacity; ++i)
        ps32Values[i] = sdp_type_code(*m->formats.at(i));
    return m->formats.count;
}

const char* sdp_media_attribute(const SDP_S* s, int32_t s32Media, const char* pszName) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    if (m == nullptr || pszName == nullptr) return nullptr;
    for (int32_t i = 0; i < m->attributes.count; ++i)
        if (strcmp(m->attributes.at(i)->name, pszName) == 0) return m->attributes.at(i)->value;
    return nullptr;
}

int32_t sdp_media_attributes(const SDP_S* s, int32_t s32Media, const char* pszName, SDP_ATTR_FN fn, void* pArg) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    if (m == nullptr || fn == nullptr) return -1;
    for (int32_t i = 0; i < m->attributes.count; ++i) {
        const SDP_ATTR_S* a = m->attributes.at(i);
        if (pszName == nullptr || strcmp(a->name, pszName) == 0) fn(pArg, a->name, a->value);
    }
    return 0;
}

const char* sdp_attribute(const SDP_S* s, const char* pszName) {
    if (s == nullptr || pszName == nullptr) return nullptr;
    for (int32_t i = 0; i < s->attributes.count; ++i)
        if (strcmp(s->attributes.at(i)->name, pszName) == 0) return s->attributes.at(i)->value;
    return nullptr;
}

int32_t sdp_version(const SDP_S* s) { return s != nullptr ? s->version : -1; }
const char* sdp_session_name(const SDP_S* s) { return s != nullptr ? s->name : nullptr; }
int32_t sdp_attribute_count(const SDP_S* s) { return s != nullptr ? s->attributes.count : -1; }

int32_t sdp_attribute_get(const SDP_S* s, int32_t i, const char** ppszName, const char** ppszValue) {
    if (s == nullptr || i < 0 || i >= s->attributes.count) return -1;
    if (ppszName != nullptr) *ppszName = s->attributes.at(i)->name;
    if (ppszValue != nullptr) *ppszValue = s->attributes.at(i)->value;
    return 0;
}

int32_t sdp_media_type(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    return m != nullptr ? sdp_type_code(m->media) : -1;
}

int32_t sdp_media_port(const SDP_S* s, int32_t s32Media) {
    const SDP_MEDIA_S* m = MediaAt(s, s32Media);
    if (m == nullptr) return -1;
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
    if (m == nullptr) return nullptr;
    if (m->connections.count > 0) return m->connections.at(0)->address;
    return s->connection.address;
}
