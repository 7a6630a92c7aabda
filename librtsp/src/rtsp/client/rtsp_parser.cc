// Incremental RTSP message parser (see rtsp_parser.h).
//
//   status-line = "RTSP/" D "." D SP 3DIGIT SP reason CRLF
//   header      = name *SP ":" *SP value CRLF       (value not empty)
//   head end    = CRLF
//   body        = Content-Length bytes, or chunks: hex-size [ext] CRLF data CRLF ... "0" CRLF trailers CRLF
//
// Work is done a complete line at a time; a line ends at LF and drops the
// character before the LF only when it is a CR. Every position is an offset
// into the buffer (it may move when it grows).
#include "rtsp_parser.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/str_util.h"

namespace {

// Shared by all parsers. Each copies it into u32Max on reset, so a new cap takes effect with the
// next message and never in the middle of one.
std::atomic<uint32_t> g_u32MaxSize{RTSP_PARSER_MAX};

constexpr uint32_t kInitialHeaders = 16;

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Finds the next complete line at or after pos: its end (without CR) and
// the position behind its LF. 0 when found; 1 when no LF has come yet.
int NextLine(RTSP_PARSER_S* p, uint32_t pos, uint32_t* end, uint32_t* next) {
    uint32_t from = p->u32Scan > pos ? p->u32Scan : pos;  // bytes before were searched already
    const char* nl = (const char*)memchr(p->pBuf + from, '\n', p->u32Len - from);
    if (nl == nullptr) {
        // Remembers how far the search got, so a line that arrives in small pieces is not searched
        // again from its start.
        p->u32Scan = p->u32Len;
        return 1;
    }
    // The CR is looked for only when lf > pos: in an empty line the byte before the LF belongs to
    // the line above.
    uint32_t lf = (uint32_t)(nl - p->pBuf);
    *next = lf + 1;
    *end = (lf > pos && p->pBuf[lf - 1] == '\r') ? lf - 1 : lf;
    p->u32Scan = *next;
    return 0;
}

// Makes room for need bytes and the terminator. A need of 5000 doubles 4096 to 8192; the size
// stops at u32Max + 1. realloc may move the buffer, so pointers handed out earlier do not survive
// a growing input.
int Grow(RTSP_PARSER_S* p, uint32_t need) {
    if (need + 1 <= p->u32Cap) return 0;
    uint32_t cap = p->u32Cap < 4096 ? 4096 : p->u32Cap;
    while (cap < need + 1) cap *= 2;
    if (cap > p->u32Max + 1) cap = p->u32Max + 1;
    if (cap < need + 1) return -1;
    char* buf = (char*)realloc(p->pBuf, cap);
    if (buf == nullptr) return -1;
    p->pBuf = buf;
    p->u32Cap = cap;
    return 0;
}

int AddHeader(RTSP_PARSER_S* p, uint32_t name, uint32_t nameLen, uint32_t value, uint32_t valueLen) {
    if (p->u32HeaderCount == p->u32HeaderCap) {
        // Grows by half, giving 16, 24, 36 and so on. The array outlives a reset, which only
        // clears the count.
        uint32_t cap = p->u32HeaderCap == 0 ? kInitialHeaders : p->u32HeaderCap + p->u32HeaderCap / 2;
        RTSP_HEADER_S* t = (RTSP_HEADER_S*)realloc(p->pstHeaders, cap * sizeof(RTSP_HEADER_S));
        if (t == nullptr) return RTSP_PARSER_NOMEM;
        p->pstHeaders = t;
        p->u32HeaderCap = cap;
    }
    p->pstHeaders[p->u32HeaderCount++] = {name, nameLen, value, valueLen};
    return 0;
}

// "RTSP/" D "." D at s (n characters available): 0 with the version, else -1.
int ParseVersion(const char* s, uint32_t n, int32_t* major, int32_t* minor) {
    if (n < 8 || memcmp(s, "RTSP/", 5) != 0 || s[5] < '0' || s[5] > '9' || s[6] != '.' || s[7] < '0' ||
        s[7] > '9')
        return -1;
    *major = s[5] - '0';
    *minor = s[7] - '0';
    return 0;
}

int ParseStatusLine(RTSP_PARSER_S* p, uint32_t pos, uint32_t end) {
    char* b = p->pBuf;
    if (ParseVersion(b + pos, end - pos, &p->s32VerMajor, &p->s32VerMinor) != 0) return -1;
    uint32_t i = pos + 8;
    while (i < end && b[i] == ' ') ++i;
    int code = 0;
    // Exactly three digits are needed. In "RTSP/1.0 200 OK" at offset 0 the code is 200 and the
    // reason starts at 13 with length 2.
    for (int k = 0; k < 3; ++k, ++i) {
        if (i >= end || b[i] < '0' || b[i] > '9') return -1;
        code = code * 10 + (b[i] - '0');
    }
    while (i < end && b[i] == ' ') ++i;
    uint32_t r = i, re = end;
    while (re > r && IsBlank(b[re - 1])) --re;
    p->s32Status = code;
    p->u32Reason = r;
    p->u32ReasonLen = re - r;
    // re is at most end, so this overwrites a trailing blank or the line ending, never text still
    // to be read.
    b[re] = '\0';
    return 0;
}

int ParseRequestLine(RTSP_PARSER_S* p, uint32_t pos, uint32_t end) {
    char* b = p->pBuf;
    uint32_t m = pos;
    while (m < end && b[m] != ' ') ++m;
    if (m == pos || m == end) return -1;
    // azMethod receives at most 15 characters and a terminator; a longer method is cut, not
    // refused.
    uint32_t n = m - pos < 15 ? m - pos : 15;
    memcpy(p->azMethod, b + pos, n);
    p->azMethod[n] = '\0';
    uint32_t u = m + 1, ue = u;
    while (ue < end && b[ue] != ' ') ++ue;
    if (ue == u || ue == end) return -1;
    uint32_t v = ue + 1;
    if (ParseVersion(b + v, end - v, &p->s32VerMajor, &p->s32VerMinor) != 0) return -1;
    for (uint32_t i = v + 8; i < end; ++i)
        if (!IsBlank(b[i])) return -1;
    p->u32Uri = u;
    p->u32UriLen = ue - u;
    b[ue] = '\0';
    return 0;
}

// Content-Length: digits only, within the cap.
int ParseLength(const char* v, uint32_t n, uint32_t u32Max, int32_t* out) {
    RX_CURSOR_S c = {v, v + n};
    uint64_t len = 0;
    // The whole value must be digits: "12, 12" leaves text behind and is refused.
    if (rx_cur_u64(&c, u32Max, 20, &len) != 0 || rx_cur_left(&c) != 0) return -1;
    *out = (int32_t)len;
    return 0;
}

int ParseHeaderLine(RTSP_PARSER_S* p, uint32_t pos, uint32_t end) {
    char* b = p->pBuf;
    uint32_t i = pos;
    while (i < end && IsBlank(b[i])) ++i;
    uint32_t name = i;
    while (i < end && b[i] != ':' && b[i] != ' ') {
        // The cast lets bytes from 0x80 up pass where char is signed; without it they would be
        // negative and count as control characters.
        if ((unsigned char)b[i] < 0x20 || b[i] == 0x7f) return -1;
        ++i;
    }
    uint32_t nameEnd = i;
    while (i < end && b[i] == ' ') ++i;
    if (nameEnd == name || i >= end || b[i] != ':') return -1;
    ++i;
    while (i < end && IsBlank(b[i])) ++i;
    if (i >= end) return -1;  // empty values are refused
    uint32_t value = i, ve = end;
    while (ve > value && IsBlank(b[ve - 1])) --ve;
    // Must wait until the ':' has been checked, because nameEnd may be the ':' itself. The other
    // NUL lands on a trailing blank or the line ending.
    b[nameEnd] = '\0';
    b[ve] = '\0';
    uint32_t nameLen = nameEnd - name, valueLen = ve - value;
    const char* nm = b + name;
    if (rxstr::ieq_len(nm, nameLen, "Content-Length")) {
        int32_t len = -1;
        if (ParseLength(b + value, valueLen, p->u32Max, &len) != 0) return -1;
        // Chunked wins in either order: a length sent later is checked but not stored, and one
        // sent earlier is reset to -1 by the Transfer-Encoding branch.
        if (!p->s32Chunked) p->s32BodyLen = len;
    } else if (rxstr::ieq_len(nm, nameLen, "Connection")) {
        p->s32Close = rxstr::ieq_len(b + value, valueLen, "close") ? 1 : 0;
    } else if (rxstr::ieq_len(nm, nameLen, "Transfer-Encoding")) {
        p->u32TransferEncoding = value;
        // Only a value that begins with "chunked" selects chunked reading; anything behind the
        // word is cut off.
        if (valueLen >= 7 && rxstr::ieq_n(b + value, "chunked", 7)) {
            b[value + 7] = '\0';
            valueLen = 7;
            p->s32Chunked = 1;
            p->s32BodyLen = -1;
        }
    } else if (rxstr::ieq_len(nm, nameLen, "Content-Encoding")) {
        // These offsets keep the last header of a name, while rtsp_parser_header finds the first.
        // 0 can mean absent because a header value never sits at the start of the buffer.
        p->u32ContentEncoding = value;
    } else if (rxstr::ieq_len(nm, nameLen, "Set-Cookie")) {
        p->u32SetCookie = value;
    } else if (rxstr::ieq_len(nm, nameLen, "Location")) {
        p->u32Location = value;
    }
    return AddHeader(p, name, nameLen, value, valueLen);
}

// chunk-size line: hex digits, then nothing or an extension behind a space,
// tab or ';'.
int ParseChunkSize(RTSP_PARSER_S* p, uint32_t pos, uint32_t end, uint32_t* size) {
    RX_CURSOR_S c = {p->pBuf + pos, p->pBuf + end};
    uint64_t v = 0;
    if (rx_cur_hex(&c, p->u32Max, 16, &v) != 0) return -1;
    int ch = rx_cur_peek(&c);
    // "1a;x=1" gives 26 and the extension is ignored, whereas "1ag" is refused.
    if (ch != -1 && ch != ' ' && ch != '\t' && ch != ';') return -1;
    *size = (uint32_t)v;
    return 0;
}

// Runs states until the message is complete, fails or needs data. On RTSP_PARSER_MORE the state it
// stopped in and its position are kept, so the next call takes up the same line or chunk. b stays
// valid throughout, as only Feed grows the buffer, before calling this.
int Step(RTSP_PARSER_S* p) {
    char* b = p->pBuf;
    for (;;) {
        uint32_t end = 0, next = 0;
        switch (p->u32State) {
            case RTSP_PARSE_START:
                // Eight bytes are enough to refuse something that is not RTSP without waiting for
                // a line end that may never come. Requests begin with the method, so they cannot
                // be tested this way.
                if (p->u32Mode != RTSP_PARSER_REQUEST && p->u32Len >= 8) {
                    int32_t major, minor;
                    if (ParseVersion(b, p->u32Len, &major, &minor) != 0) return RTSP_PARSER_ERROR;
                }
                if (NextLine(p, p->u32Pos, &end, &next) != 0) return RTSP_PARSER_MORE;
                if (memchr(b + p->u32Pos, '\0', end - p->u32Pos) != nullptr) return RTSP_PARSER_ERROR;
                if ((p->u32Mode == RTSP_PARSER_REQUEST ? ParseRequestLine(p, p->u32Pos, end)
                                                       : ParseStatusLine(p, p->u32Pos, end)) != 0)
                    return RTSP_PARSER_ERROR;
                p->u32Pos = next;
                p->u32State = RTSP_PARSE_HEADER;
                break;
            case RTSP_PARSE_HEADER: {
                if (NextLine(p, p->u32Pos, &end, &next) != 0) return RTSP_PARSER_MORE;
                if (end > p->u32Pos) {
                    // A NUL would cut the text handed out; no head line holds one.
                    if (memchr(b + p->u32Pos, '\0', end - p->u32Pos) != nullptr) return RTSP_PARSER_ERROR;
                    int rc = ParseHeaderLine(p, p->u32Pos, end);
                    if (rc != 0) return rc == RTSP_PARSER_NOMEM ? RTSP_PARSER_NOMEM : RTSP_PARSER_ERROR;
                    p->u32Pos = next;
                    break;
                }
                p->u32Pos = next;
                p->u32Body = next;
                if (p->s32Chunked) {
                    // u32ChunkPos reads the raw stream and u32ChunkStart marks where decoded data
                    // is written; the second never passes the first.
                    p->u32ChunkPos = next;
                    p->u32ChunkStart = next;
                    p->u32State = RTSP_PARSE_CHUNK_SIZE;
                } else if (p->s32BodyLen <= 0) {  // without Content-Length the body is empty
                    p->s32BodyLen = 0;
                    p->u32State = RTSP_PARSE_DONE;
                } else {
                    p->u32State = RTSP_PARSE_BODY;
                }
                break;
            }
            case RTSP_PARSE_BODY:
                if (p->u32Len - p->u32Body < (uint32_t)p->s32BodyLen) return RTSP_PARSER_MORE;
                // The buffer has a byte to spare behind u32Len, so this index is in range even
                // when nothing follows. If a next message follows, its first byte is lost here,
                // but rtsp_parser_input reports it as not taken and the caller still has it.
                b[p->u32Body + (uint32_t)p->s32BodyLen] = '\0';
                p->u32State = RTSP_PARSE_DONE;
                break;
            case RTSP_PARSE_CHUNK_SIZE: {
                if (NextLine(p, p->u32ChunkPos, &end, &next) != 0) return RTSP_PARSER_MORE;
                uint32_t size = 0;
                if (ParseChunkSize(p, p->u32ChunkPos, end, &size) != 0) return RTSP_PARSER_ERROR;
                // Limits the decoded body as a whole, not just this chunk. u32ChunkStart - u32Body
                // is what has been gathered so far and stays within u32Max, so the subtraction
                // cannot wrap.
                if (size > p->u32Max - (p->u32ChunkStart - p->u32Body)) return RTSP_PARSER_ERROR;
                p->u32ChunkPos = next;
                p->u32ChunkSize = size;
                p->u32State = size == 0 ? RTSP_PARSE_CHUNK_TRAILER : RTSP_PARSE_CHUNK_DATA;
                break;
            }
            case RTSP_PARSE_CHUNK_DATA: {
                uint32_t have = p->u32Len - p->u32ChunkPos, size = p->u32ChunkSize, eol;
                // Waits for the data and at least one byte of its line end, then for a second byte
                // if the first is no LF.
                if (have < size + 1) return RTSP_PARSER_MORE;
                if (b[p->u32ChunkPos + size] == '\n') {
                    eol = 1;
                } else {
                    if (have < size + 2) return RTSP_PARSER_MORE;
                    if (b[p->u32ChunkPos + size] != '\r' || b[p->u32ChunkPos + size + 1] != '\n')
                        return RTSP_PARSER_ERROR;
                    eol = 2;
                }
                // Closes the gap left by the size line; the ranges may overlap, hence memmove. For
                // "5\r\nhello\r\n3\r\nabc\r\n" the data at 3 moves to 0 and that at 13 to 5,
                // leaving "helloabc" and u32ChunkStart at 8 from the body.
                memmove(b + p->u32ChunkStart, b + p->u32ChunkPos, size);
                p->u32ChunkStart += size;
                p->u32ChunkPos += size + eol;
                p->u32State = RTSP_PARSE_CHUNK_SIZE;
                break;
            }
            case RTSP_PARSE_CHUNK_TRAILER:
                if (NextLine(p, p->u32ChunkPos, &end, &next) != 0) return RTSP_PARSER_MORE;
                if (end == p->u32ChunkPos) {  // the empty line behind the trailers
                    p->s32BodyLen = (int32_t)(p->u32ChunkStart - p->u32Body);
                    b[p->u32ChunkStart] = '\0';
                    p->u32State = RTSP_PARSE_DONE;
                }
                // Also needed on the final line, as MessageEnd takes u32ChunkPos as the end of a
                // chunked message.
                p->u32ChunkPos = next;
                break;
            case RTSP_PARSE_DONE:
            default:
                return RTSP_PARSER_DONE;
        }
    }
}

}  // namespace

// The zeroed struct lets realloc allocate both arrays on first use. Any mode other than
// RTSP_PARSER_REQUEST means responses.
RTSP_PARSER_S* rtsp_parser_create(int32_t s32Mode) {
    RTSP_PARSER_S* p = (RTSP_PARSER_S*)calloc(1, sizeof(RTSP_PARSER_S));
    if (p == nullptr) return nullptr;
    p->u32Mode = s32Mode == RTSP_PARSER_REQUEST ? RTSP_PARSER_REQUEST : RTSP_PARSER_RESPONSE;
    rtsp_parser_reset(p);
    return p;
}

// Prepares for the next message and keeps both allocations. Needed after each complete message,
// since rtsp_parser_input refuses data until then. The -1 values mean no Content-Length and no
// Connection header seen.
void rtsp_parser_reset(RTSP_PARSER_S* p) {
    if (p == nullptr) return;
    p->u32Len = 0;
    if (p->pBuf != nullptr) p->pBuf[0] = '\0';
    p->u32State = RTSP_PARSE_START;
    p->u32Pos = p->u32Scan = p->u32ChunkPos = p->u32ChunkSize = p->u32ChunkStart = 0;
    p->s32VerMajor = p->s32VerMinor = 0;
    p->s32Status = 0;
    p->u32Reason = p->u32ReasonLen = p->u32Uri = p->u32UriLen = 0;
    p->azMethod[0] = '\0';
    p->u32HeaderCount = 0;
    p->s32BodyLen = -1;
    p->u32Body = 0;
    p->s32Close = -1;
    p->s32Chunked = 0;
    p->u32ContentEncoding = p->u32TransferEncoding = p->u32SetCookie = p->u32Location = 0;
    p->u32Max = g_u32MaxSize.load();
}

int32_t rtsp_parser_set_max_size(uint32_t u32Bytes) {
    if (u32Bytes < RTSP_PARSER_MAX_LOWEST || u32Bytes > RTSP_PARSER_MAX_HIGHEST) return -1;
    g_u32MaxSize.store(u32Bytes);
    return 0;
}

uint32_t rtsp_parser_get_max_size(void) { return g_u32MaxSize.load(); }

int32_t rtsp_parser_destroy(RTSP_PARSER_S* p) {
    if (p != nullptr) {
        free(p->pBuf);
        free(p->pstHeaders);
        free(p);
    }
    return 0;
}

static int32_t Feed(RTSP_PARSER_S* p, const char* pData, uint32_t n) {
    if (Grow(p, p->u32Len + n) != 0) return RTSP_PARSER_NOMEM;
    if (n > 0) memcpy(p->pBuf + p->u32Len, pData, n);
    p->u32Len += n;
    p->pBuf[p->u32Len] = '\0';

    // An interleaved frame ('$', channel, 16-bit length, data) is skipped whole;
    // the bytes behind it (more frames, or the reply) are kept.
    while (p->u32State == RTSP_PARSE_START && p->u32Len > 0 && p->pBuf[0] == '$') {
        if (p->u32Len < 4) return RTSP_PARSER_MORE;
        // The length is big-endian and excludes the four header bytes: 0x01 0x02 gives 4 + 258 =
        // 262. The casts stop sign extension.
        uint32_t size = 4 + ((uint32_t)(unsigned char)p->pBuf[2] << 8 | (unsigned char)p->pBuf[3]);
        if (p->u32Len < size) return RTSP_PARSER_MORE;
        uint32_t rest = p->u32Len - size;
        rtsp_parser_reset(p);  // terminates pBuf[0]: move the rest only after it
        memmove(p->pBuf, p->pBuf + size, rest);
        p->u32Len = rest;
        p->pBuf[rest] = '\0';
        if (rest == 0) return RTSP_PARSER_MORE;
    }
    return Step(p);
}

// Offset behind the last byte of the complete message.
static uint32_t MessageEnd(const RTSP_PARSER_S* p) {
    // Decoding moved the body toward the front over the size lines, so its end is not the end of
    // the bytes used; u32ChunkPos is behind the last trailer line.
    if (p->s32Chunked) return p->u32ChunkPos;
    return p->u32Body + (uint32_t)p->s32BodyLen;
}

// ps32Length brings the number of bytes offered and returns the number taken. After a complete
// message the caller must offer the rest again, behind a rtsp_parser_reset.
int32_t rtsp_parser_input(RTSP_PARSER_S* p, const char* pData, int32_t* ps32Length) {
    if (p == nullptr || ps32Length == nullptr || *ps32Length < 0 || (pData == nullptr && *ps32Length > 0))
        return RTSP_PARSER_ERROR;
    uint32_t n = (uint32_t)*ps32Length;
    *ps32Length = 0;
    if (p->u32State == RTSP_PARSE_DONE) return RTSP_PARSER_ERROR;  // until a reset
    // Only the bytes up to the cap are taken; the rest stays with the caller.
    const uint32_t u32Room = p->u32Len < p->u32Max ? p->u32Max - p->u32Len : 0;
    if (n > u32Room) n = u32Room;
    int32_t s32Rc = Feed(p, pData, n);
    if (s32Rc == RTSP_PARSER_DONE) {
        // Hand back what lies behind the message: the caller keeps it.
        uint32_t u32End = MessageEnd(p);
        // These bytes can only be from this call, since an earlier one would have completed the
        // message already. With 100 offered and the message ending after 80, 20 go back and n is
        // 80.
        uint32_t u32Extra = p->u32Len - u32End;
        p->u32Len = u32End;
        p->pBuf[u32End] = '\0';
        n -= u32Extra;
    } else if (s32Rc == RTSP_PARSER_MORE && p->u32Len >= p->u32Max) {
        s32Rc = RTSP_PARSER_ERROR;  // a message over the cap
    }
    *ps32Length = (int32_t)n;
    return s32Rc;
}

int32_t rtsp_parser_status_code(const RTSP_PARSER_S* p) { return p != nullptr ? p->s32Status : -1; }

// Gives an empty string until the message is complete. The body may hold NUL bytes, so its size
// comes from rtsp_parser_body_length.
const char* rtsp_parser_body(const RTSP_PARSER_S* p) {
    if (p == nullptr || p->u32State != RTSP_PARSE_DONE || p->u32Body == 0) return "";
    return p->pBuf + p->u32Body;
}

// The result points into the parser's buffer and must not be used after a reset or destroy.
const char* rtsp_parser_header(const RTSP_PARSER_S* p, const char* pszName) {
    if (p == nullptr || pszName == nullptr) return nullptr;
    for (uint32_t i = 0; i < p->u32HeaderCount; ++i) {
        const RTSP_HEADER_S* h = &p->pstHeaders[i];
        if (rxstr::ieq_len(p->pBuf + h->u32Name, h->u32NameLen, pszName)) return p->pBuf + h->u32Value;
    }
    return nullptr;
}

int32_t rtsp_parser_version(const RTSP_PARSER_S* p, int32_t* ps32Major, int32_t* ps32Minor) {
    if (p == nullptr) return -1;
    if (ps32Major != nullptr) *ps32Major = p->s32VerMajor;
    if (ps32Minor != nullptr) *ps32Minor = p->s32VerMinor;
    return 0;
}

// 0 means not read yet, since the reason always lies behind the version and code; an empty reason
// gives an empty string, not null.
const char* rtsp_parser_reason(const RTSP_PARSER_S* p) {
    return p != nullptr && p->u32Reason != 0 ? p->pBuf + p->u32Reason : nullptr;
}

const char* rtsp_parser_method(const RTSP_PARSER_S* p) { return p != nullptr ? p->azMethod : nullptr; }

const char* rtsp_parser_uri(const RTSP_PARSER_S* p) {
    return p != nullptr && p->u32Uri != 0 ? p->pBuf + p->u32Uri : nullptr;
}

int32_t rtsp_parser_header_count(const RTSP_PARSER_S* p) { return p != nullptr ? (int32_t)p->u32HeaderCount : -1; }

int32_t rtsp_parser_header_by_index(const RTSP_PARSER_S* p, int32_t s32Index, const char** ppszName,
                                    const char** ppszValue) {
    // Failure is 22 here, not the -1 of the neighbouring functions, so callers should test for
    // non-zero.
    if (p == nullptr || s32Index < 0 || (uint32_t)s32Index >= p->u32HeaderCount) return 22;
    if (ppszName != nullptr) *ppszName = p->pBuf + p->pstHeaders[s32Index].u32Name;
    if (ppszValue != nullptr) *ppszValue = p->pBuf + p->pstHeaders[s32Index].u32Value;
    return 0;
}

int32_t rtsp_parser_header_int(const RTSP_PARSER_S* p, const char* pszName, int32_t* ps32Value) {
    const char* v = rtsp_parser_header(p, pszName);
    if (v == nullptr || ps32Value == nullptr) return -1;
    RX_CURSOR_S c = {v, v + strlen(v)};
    uint64_t n = 0;
    if (rx_cur_u64(&c, 0x7fffffff, 10, &n) != 0 || rx_cur_left(&c) != 0) return -1;
    *ps32Value = (int32_t)n;
    return 0;
}

// Known before the body is: without chunks it is the announced length once the head is read, with
// chunks the amount decoded so far.
int32_t rtsp_parser_body_length(const RTSP_PARSER_S* p) {
    if (p == nullptr || p->u32Body == 0) return 0;
    if (p->s32Chunked) return (int32_t)(p->u32ChunkStart - p->u32Body);
    return p->s32BodyLen > 0 ? p->s32BodyLen : 0;
}

int32_t rtsp_parser_connection_close(const RTSP_PARSER_S* p) { return p != nullptr ? p->s32Close : -1; }

static const char* AtOrNull(const RTSP_PARSER_S* p, uint32_t pos) {
    return p != nullptr && pos != 0 ? p->pBuf + pos : nullptr;
}
const char* rtsp_parser_content_encoding(const RTSP_PARSER_S* p) { return AtOrNull(p, p ? p->u32ContentEncoding : 0); }
const char* rtsp_parser_transfer_encoding(const RTSP_PARSER_S* p) {
    return AtOrNull(p, p ? p->u32TransferEncoding : 0);
}
const char* rtsp_parser_set_cookie(const RTSP_PARSER_S* p) { return AtOrNull(p, p ? p->u32SetCookie : 0); }
const char* rtsp_parser_location(const RTSP_PARSER_S* p) { return AtOrNull(p, p ? p->u32Location : 0); }
