// URL record: parse, getters, setters and percent-coding (see url.h).
//
//   [scheme ":" "//"] [user "@"] host [":" port] ["/" path] ["?" name "=" value ("&" ...)*]
//
// The parser never fails on content: any text gives a record (with an empty
// host when it names none). Every output of the writers is terminated; a
// text that does not fit is reported as -1, never handed on cut.
#include "url.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/str_util.h"

namespace {

// Port digits after ':' (leading blanks allowed); 0 when there are none. The
// value is bounded so that no text can overflow it.
int32_t ParsePort(const char* p, const char* end) {
    // The cursor is bounded by end, so digits beyond the authority are not read. A number above
    // 0x7fffffff is refused and gives 0, the same result as no port, which also keeps the cast to
    // int32_t in range.
    RX_CURSOR_S c = {p, end};
    rx_cur_skip_blanks(&c);
    uint64_t v = 0;
    if (rx_cur_u64(&c, 0x7fffffff, 10, &v) != 0) return 0;
    return (int32_t)v;
}

// Authority [user[":" password] "@"] host [":" port]: the user part is not
// kept; the host is what follows the last '@'.
int SetHostPort(URL_S* u, const char* p, const char* end) {
    // Scans backwards so that an '@' inside the password does not end the user part early:
    // "u:a@b@cam:554" leaves p at "cam:554".
    for (const char* q = end; q > p; --q)
        if (q[-1] == '@') {
            p = q;
            break;
        }
    // Searched only from the new p; a search from the start would take the colon of
    // "user:password" for the port separator.
    const char* colon = (const char*)memchr(p, ':', (size_t)(end - p));
    const char* hostEnd = colon != nullptr ? colon : end;
    free(u->pszHost);
    u->pszHost = rxstr::strndup(p, (size_t)(hostEnd - p));
    if (u->pszHost == nullptr) return -1;
    u->s32Port = colon != nullptr ? ParsePort(colon + 1, end) : 0;
    return 0;
}

// Decodes [p, end) into the record's scratch and returns a copy (NULL when
// memory is short). A bad escape keeps what came before it.
char* DecodeCopy(URL_S* u, const char* p, const char* end) {
    // The result is ignored on purpose: url_decode terminates its output on a bad escape too, so
    // "ab%4" still yields "ab". The scratch is overwritten by each call, hence the copy.
    url_decode(p, (int32_t)(end - p), u->azScratch, URL_SCRATCH_SIZE);
    u->azScratch[URL_SCRATCH_SIZE - 1] = '\0';
    return rxstr::strndup(u->azScratch, URL_SCRATCH_SIZE - 1);
}

// Splits the raw text at '&' and '=' first and decodes each piece afterwards, so an escaped "%26"
// or "%3D" inside a value does not split it. Parameters beyond URL_PARAM_MAX are left out without
// an error.
int ParseQuery(URL_S* u, const char* p) {
    while (*p != '\0' && u->s32ParamCount < URL_PARAM_MAX) {
        const char* end = strchr(p, '&');
        if (end == nullptr) end = p + strlen(p);
        const char* eq = (const char*)memchr(p, '=', (size_t)(end - p));
        // A piece without '=' or with an empty name is skipped, while an empty value is kept:
        // "a=1&b&=2&c=" gives a="1" and c="".
        if (eq != nullptr && eq != p) {
            URL_PARAM_S* prm = &u->astParams[u->s32ParamCount];
            prm->pszName = DecodeCopy(u, p, eq);
            prm->pszValue = DecodeCopy(u, eq + 1, end);
            if (prm->pszName == nullptr || prm->pszValue == nullptr) return -1;
            ++u->s32ParamCount;
        }
        // Without this stop the last piece would move p past the terminator.
        if (*end == '\0') break;
        p = end + 1;
    }
    return 0;
}

// Keeps the path as written, escapes included; AppendPathQuery later writes it back without
// encoding, so the two match. Only the query is decoded.
int SetPathQuery(URL_S* u, const char* p) {
    const char* q = strchr(p, '?');
    size_t n = q != nullptr ? (size_t)(q - p) : strlen(p);
    u->pszPath = rxstr::strndup(p, n);
    if (u->pszPath == nullptr) return -1;
    return q != nullptr ? ParseQuery(u, q + 1) : 0;
}

// Plain ASCII ranges do not depend on the locale, so bytes from 0x80 up are not accepted here and
// url_encode escapes them.
int IsUnreserved(unsigned char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-' ||
           ch == '.' || ch == '_' || ch == '~';
}

int HexValue(unsigned char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Copies before it frees: when memory is short the old text stays, and text may even point into
// the field being replaced. A NULL text clears the field.
int ReplaceText(char** field, const char* text) {
    char* copy = nullptr;
    if (text != nullptr) {
        copy = rxstr::strndup(text, strlen(text));
        if (copy == nullptr) return -1;
    }
    free(*field);
    *field = copy;
    return 0;
}

}  // namespace

// The first '/' selects the form: none ("cam:554") is an authority alone, a leading one ("/live")
// a path alone, one inside "://" ends a scheme, and any other ("cam:554/live") ends the authority.
// The caller releases the result with url_free; NULL means memory ran out.
URL_S* url_parse(const char* pszText) {
    if (pszText == nullptr) pszText = "";
    // Zeroed memory lets url_free run on a half-built record, since fields not yet set are NULL
    // and the parameter count is 0.
    URL_S* u = (URL_S*)calloc(1, sizeof(URL_S));
    if (u == nullptr) return nullptr;
    const char* text = pszText;
    const char* end = text + strlen(text);
    const char* slash = strchr(text, '/');
    const char* path = nullptr;
    int rc = 0;
    if (slash == nullptr) {
        rc = SetHostPort(u, text, end);
    } else if (slash == text) {
        path = slash;
    } else if (slash[-1] == ':' && slash[1] == '/') {
        u->pszScheme = rxstr::strndup(text, (size_t)(slash - 1 - text));
        const char* host = slash + 2;
        const char* next = strchr(host, '/');
        if (u->pszScheme == nullptr) {
            rc = -1;
        } else if (next == nullptr) {
            rc = SetHostPort(u, host, end);
        } else {
            rc = SetHostPort(u, host, next);  // ":///path" leaves an empty host
            path = next;
        }
    } else {
        rc = SetHostPort(u, text, slash);
        path = slash;
    }
    // Only the path-alone form gets here without a host. It receives an empty one because
    // url_geturl refuses a NULL host.
    if (rc == 0 && u->pszHost == nullptr) {
        u->pszHost = rxstr::strndup("", 0);
        if (u->pszHost == nullptr) rc = -1;
    }
    // A text without a path gets "/", so a parsed record has a path that AppendPathQuery accepts.
    if (rc == 0) rc = SetPathQuery(u, path != nullptr ? path : "/");
    if (rc != 0) {
        url_free(u);
        return nullptr;
    }
    return u;
}

void url_free(URL_S* pstUrl) {
    if (pstUrl == nullptr) return;
    free(pstUrl->pszScheme);
    free(pstUrl->pszHost);
    free(pstUrl->pszPath);
    // Only entries below the count are released, so an entry must be complete before it is
    // counted.
    for (int32_t i = 0; i < pstUrl->s32ParamCount; ++i) {
        free(pstUrl->astParams[i].pszName);
        free(pstUrl->astParams[i].pszValue);
    }
    free(pstUrl);
}

// The text getters return pointers into the record: they end with url_free or with the setter that
// replaces that field. The scheme is NULL when the text had none.
const char* url_getscheme(const URL_S* pstUrl) { return pstUrl != nullptr ? pstUrl->pszScheme : nullptr; }
const char* url_gethost(const URL_S* pstUrl) { return pstUrl != nullptr ? pstUrl->pszHost : nullptr; }
const char* url_getpath(const URL_S* pstUrl) { return pstUrl != nullptr ? pstUrl->pszPath : nullptr; }
int32_t url_getport(const URL_S* pstUrl) { return pstUrl != nullptr ? pstUrl->s32Port : -1; }
int32_t url_getparam_count(const URL_S* pstUrl) { return pstUrl != nullptr ? pstUrl->s32ParamCount : -1; }

// Either output may be NULL when the caller does not want it; on -1 neither is written.
int32_t url_getparam(const URL_S* pstUrl, int32_t s32Index, const char** ppszName, const char** ppszValue) {
    if (pstUrl == nullptr || s32Index < 0 || s32Index >= pstUrl->s32ParamCount) return -1;
    if (ppszName != nullptr) *ppszName = pstUrl->astParams[s32Index].pszName;
    if (ppszValue != nullptr) *ppszValue = pstUrl->astParams[s32Index].pszValue;
    return 0;
}

// Appends text to buf at *pos; -1 (buf terminated at *pos) when it does not fit.
static int Append(char* buf, int32_t size, int32_t* pos, const char* text) {
    size_t n = strlen(text);
    // Needs n + 1 bytes, the terminator included: with size 8 and *pos 5, "ab" fits and "abc" does
    // not. *pos stays on the terminator, which the next piece overwrites.
    if ((size_t)(size - *pos) <= n) return -1;
    memcpy(buf + *pos, text, n + 1);
    *pos += (int32_t)n;
    return 0;
}

// Encodes through the record's scratch, which is why the writers take a record that is not const.
// Name and value can share it because each is copied out before the next call. A text whose
// encoded form exceeds the scratch gives -1.
static int AppendEncoded(URL_S* u, char* buf, int32_t size, int32_t* pos, const char* text) {
    if (url_encode(text, -1, u->azScratch, URL_SCRATCH_SIZE) != 0) return -1;
    return Append(buf, size, pos, u->azScratch);
}

static int AppendPathQuery(URL_S* u, char* buf, int32_t size, int32_t* pos) {
    // url_setpath takes any text, so the leading '/' is checked here; without it the path would
    // run into the host or port.
    if (u->pszPath == nullptr || u->pszPath[0] != '/') return -1;
    if (Append(buf, size, pos, u->pszPath) != 0) return -1;
    for (int32_t i = 0; i < u->s32ParamCount; ++i) {
        if (Append(buf, size, pos, i == 0 ? "?" : "&") != 0 ||
            AppendEncoded(u, buf, size, pos, u->astParams[i].pszName) != 0 || Append(buf, size, pos, "=") != 0 ||
            AppendEncoded(u, buf, size, pos, u->astParams[i].pszValue) != 0)
            return -1;
    }
    return 0;
}

int32_t url_geturlpath(URL_S* pstUrl, char* pszBuf, int32_t s32Size) {
    if (pstUrl == nullptr || pszBuf == nullptr || s32Size <= 0) return -1;
    int32_t pos = 0;
    pszBuf[0] = '\0';
    return AppendPathQuery(pstUrl, pszBuf, s32Size, &pos);
}

// Returns the offset of the path in the written URL, so pszBuf plus the result is the request
// path. A result above s32Size is instead the size asked for, with the buffer untouched; an offset
// is below s32Size, so the two can be told apart.
int32_t url_geturl(URL_S* pstUrl, char* pszBuf, int32_t s32Size) {
    if (pszBuf == nullptr || pstUrl == nullptr || pstUrl->pszHost == nullptr || s32Size <= 0) return -1;
    // For "rtsp", "cam", port 554 and "/live" this gives 3 + 0 + 8 + 4 + 5 = 20: 19 characters and
    // the terminator. Parameter texts are not counted, so Append still checks each piece and -1
    // remains possible.
    size_t need = strlen(pstUrl->pszHost) + (size_t)pstUrl->s32ParamCount + 8;
    if (pstUrl->pszScheme != nullptr) need += strlen(pstUrl->pszScheme);
    if (pstUrl->pszPath != nullptr) need += strlen(pstUrl->pszPath);
    if ((size_t)s32Size < need) return (int32_t)need;
    int32_t pos = 0;
    pszBuf[0] = '\0';
    char port[16];
    // Port 0 stands for "not given" and is left out below.
    snprintf(port, sizeof(port), ":%d", pstUrl->s32Port);
    if ((pstUrl->pszScheme != nullptr &&
         (Append(pszBuf, s32Size, &pos, pstUrl->pszScheme) != 0 || Append(pszBuf, s32Size, &pos, "://") != 0)) ||
        Append(pszBuf, s32Size, &pos, pstUrl->pszHost) != 0 ||
        (pstUrl->s32Port != 0 && Append(pszBuf, s32Size, &pos, port) != 0))
        return -1;
    int32_t before = pos;
    if (AppendPathQuery(pstUrl, pszBuf, s32Size, &pos) != 0) return -1;
    return before;
}

// Percent-encoding: unreserved characters stay, a blank becomes '+', every
// other byte "%XX". The output is always terminated; -1 when it is cut.
int32_t url_encode(const char* pszSrc, int32_t s32Len, char* pszOut, int32_t s32Size) {
    static const char kHex[] = "0123456789ABCDEF";
    if (pszSrc == nullptr || pszOut == nullptr || s32Size <= 0) return -1;
    // A negative length means that the text runs to its terminator.
    size_t n = s32Len < 0 ? strlen(pszSrc) : (size_t)s32Len;
    int32_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = (unsigned char)pszSrc[i];
        int32_t need = (IsUnreserved(ch) || ch == ' ') ? 1 : 3;
        // "<=" keeps one byte back for the terminator: "%XX" needs 4 free bytes. An escape is
        // written whole or not at all.
        if (s32Size - o <= need) {
            pszOut[o] = '\0';
            return -1;
        }
        if (need == 1) {
            // A real '+' is not unreserved and leaves as "%2B", so url_decode can tell it from a
            // blank.
            pszOut[o++] = ch == ' ' ? '+' : (char)ch;
        } else {
            pszOut[o++] = '%';
            pszOut[o++] = kHex[ch >> 4];
            pszOut[o++] = kHex[ch & 15];
        }
    }
    pszOut[o] = '\0';
    return 0;
}

// Percent-decoding: '+' is a blank, "%hh" a byte. A bad or cut escape, or an
// output that does not fit, ends the output there and gives -1.
int32_t url_decode(const char* pszSrc, int32_t s32Len, char* pszOut, int32_t s32Size) {
    if (pszSrc == nullptr || pszOut == nullptr || s32Size <= 0) return -1;
    size_t n = s32Len < 0 ? strlen(pszSrc) : (size_t)s32Len;
    int32_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        // Tested only while input remains, so an exact fit succeeds: with size 4, "abc" gives 0
        // and "abcd" stops after "abc" with -1.
        if (s32Size - o <= 1) {
            pszOut[o] = '\0';
            return -1;
        }
        char ch = pszSrc[i];
        if (ch == '+') {
            pszOut[o++] = ' ';
        } else if (ch == '%') {
            // Both digits must lie inside n: "%41" passes with 0 + 2 < 3, "%4" is cut.
            if (i + 2 >= n) {
                pszOut[o] = '\0';
                return -1;
            }
            int h = HexValue((unsigned char)pszSrc[i + 1]);
            int l = HexValue((unsigned char)pszSrc[i + 2]);
            if (h < 0 || l < 0) {
                pszOut[o] = '\0';
                return -1;
            }
            // "%2F" gives 2 * 16 + 15 = 47, the '/'. The two digits are skipped here and the '%'
            // by the loop.
            pszOut[o++] = (char)(h * 16 + l);
            i += 2;
        } else {
            pszOut[o++] = ch;
        }
    }
    pszOut[o] = '\0';
    return 0;
}

// NULL removes the scheme; url_geturl then starts with the host.
int32_t url_setscheme(URL_S* pstUrl, const char* pszScheme) {
    return pstUrl != nullptr ? ReplaceText(&pstUrl->pszScheme, pszScheme) : -1;
}

// The text is stored unparsed, so a port belongs in url_setport. NULL is refused because
// url_geturl needs a host.
int32_t url_sethost(URL_S* pstUrl, const char* pszHost) {
    return pstUrl != nullptr && pszHost != nullptr ? ReplaceText(&pstUrl->pszHost, pszHost) : -1;
}

int32_t url_setpath(URL_S* pstUrl, const char* pszPath) {
    return pstUrl != nullptr && pszPath != nullptr ? ReplaceText(&pstUrl->pszPath, pszPath) : -1;
}

int32_t url_setport(URL_S* pstUrl, int32_t s32Port) {
    if (pstUrl == nullptr) return -1;
    pstUrl->s32Port = s32Port;
    return 0;
}

// Takes plain text, not percent-coded: the writers encode it, so "a b" leaves as "a+b". A name
// already present is added again, not replaced.
int32_t url_addparam(URL_S* pstUrl, const char* pszName, const char* pszValue) {
    if (pstUrl == nullptr || pszName == nullptr || pszValue == nullptr || pstUrl->s32ParamCount >= URL_PARAM_MAX)
        return -1;
    URL_PARAM_S* prm = &pstUrl->astParams[pstUrl->s32ParamCount];
    prm->pszName = rxstr::strndup(pszName, strlen(pszName));
    prm->pszValue = rxstr::strndup(pszValue, strlen(pszValue));
    if (prm->pszName == nullptr || prm->pszValue == nullptr) {
        free(prm->pszName);
        free(prm->pszValue);
        // Clears the entry so that no freed pointer stays in the record; the count has not moved
        // yet.
        prm->pszName = prm->pszValue = nullptr;
        return -1;
    }
    ++pstUrl->s32ParamCount;
    return 0;
}
