// WWW-Authenticate challenges and Authorization values (see rtsp_client_auth.h).
//
//   challenge  = scheme [ param *( "," param ) ]      (several may share a header, split by ",")
//   param      = name *SP "=" *SP ( token | quoted-string )
//
// A quoted string without its closing quote ends at the end of the value.
#include "rtsp_client_auth.h"

#include <cstdio>
#include <cstring>

#include "base64.h"
#include "md5.h"
#include "base/str_util.h"

namespace {

typedef struct DIGEST_S {
    int found;  // a Digest challenge was seen
    int bad;    // its realm or nonce did not fit
    char realm[RTSP_AUTH_FIELD];
    char nonce[RTSP_AUTH_FIELD];
    char algorithm[RTSP_AUTH_ALGORITHM];
} DIGEST_S;

bool IsTokenChar(char ch) { return ch != ' ' && ch != '\t' && ch != ',' && ch != '=' && ch != '"'; }

// Reads a token or quoted string into out (size bytes). 0, or -1 when it did
// not fit (the cursor is still moved past the value).
int ReadValue(RX_CURSOR_S* c, char* out, size_t size) {
    size_t o = 0;
    int fits = 1;
    auto put = [&](char ch) {
        if (o + 1 < size) out[o++] = ch;
        else fits = 0;
    };
    if (rx_cur_peek(c) == '"') {
        ++c->p;
        while (c->p < c->end && *c->p != '"') {
            // A backslash makes the next character part of the value, even a quote: a\"b is read
            // as a"b. As the last character it stands for itself.
            if (*c->p == '\\' && c->p + 1 < c->end) ++c->p;
            put(*c->p++);
        }
        if (c->p < c->end) ++c->p;  // the closing quote
    } else {
        while (c->p < c->end && *c->p != ',' && *c->p != ' ' && *c->p != '\t') put(*c->p++);
    }
    out[o] = '\0';
    return fits ? 0 : -1;
}

// One header value: any number of challenges.
void ReadChallenges(const char* v, int* basic, DIGEST_S* best) {
    RX_CURSOR_S c = {v, v + strlen(v)};
    enum { NONE, BASIC, DIGEST, OTHER } cur = NONE;
    DIGEST_S d;
    memset(&d, 0, sizeof(d));
    // Keeps the first Digest challenge whose realm and nonce fit. best belongs to the caller,
    // which passes the same one for each header of a reply, so a later header does not replace it.
    auto closeDigest = [&]() {
        if (cur == DIGEST && !d.bad && !best->found) *best = d;
    };
    while (rx_cur_left(&c) > 0) {
        while (c.p < c.end && (*c.p == ' ' || *c.p == '\t' || *c.p == ',')) ++c.p;
        const char* tok = c.p;
        while (c.p < c.end && IsTokenChar(*c.p)) ++c.p;
        size_t n = (size_t)(c.p - tok);
        if (n == 0) {
            if (c.p < c.end) ++c.p;  // a stray '=' or quote
            continue;
        }
        rx_cur_skip_blanks(&c);
        // An '=' after the token tells a parameter from a scheme name. In Digest realm="a",
        // nonce="b", Basic realm="c" the words Digest and Basic open a challenge, and each realm
        // belongs to the one opened last.
        if (rx_cur_peek(&c) == '=') {
            ++c.p;
            rx_cur_skip_blanks(&c);
            char scratch[RTSP_AUTH_FIELD];
            if (cur != DIGEST) {
                ReadValue(&c, scratch, sizeof(scratch));
            } else if (rxstr::ieq_len(tok, n, "realm")) {
                if (ReadValue(&c, d.realm, sizeof(d.realm)) != 0) d.bad = 1;
            } else if (rxstr::ieq_len(tok, n, "nonce")) {
                if (ReadValue(&c, d.nonce, sizeof(d.nonce)) != 0) d.bad = 1;
            } else if (rxstr::ieq_len(tok, n, "algorithm")) {
                ReadValue(&c, d.algorithm, sizeof(d.algorithm));  // cut to its field
            } else {
                ReadValue(&c, scratch, sizeof(scratch));
            }
            continue;
        }
        // The previous challenge has to be settled before d is cleared for the new one; the call
        // after the loop does this for the last.
        closeDigest();
        memset(&d, 0, sizeof(d));
        if (rxstr::ieq_len(tok, n, "Basic")) {
            cur = BASIC;
            *basic = 1;
        } else if (rxstr::ieq_len(tok, n, "Digest")) {
            cur = DIGEST;
            d.found = 1;
        } else {
            cur = OTHER;
        }
    }
    closeDigest();
}

// 1 when text can stand between double quotes as it is.
bool Quotable(const char* s) {
    // Values go between the quotes unescaped, so a quote or backslash would change where they end,
    // and a CR or LF would break the header line.
    for (; *s != '\0'; ++s) {
        unsigned char ch = (unsigned char)*s;
        if (ch < 0x20 || ch == 0x7f || ch == '"' || ch == '\\') return false;
    }
    return true;
}

// Writes through a volatile pointer, because a plain memset of a buffer that is not read again may
// be optimized away.
void Wipe(void* p, size_t n) {
    volatile unsigned char* v = (volatile unsigned char*)p;
    while (n-- > 0) *v++ = 0;
}

// MD5 of snprintf(fmt, ...) as hex; -1 when the text does not fit.
int HashText(char hex[33], const char* fmt, const char* a, const char* b, const char* c) {
    char text[3 * RTSP_AUTH_FIELD + RTSP_AUTH_VALUE_MAX];
    int n = c != nullptr ? snprintf(text, sizeof(text), fmt, a, b, c) : snprintf(text, sizeof(text), fmt, a, b);
    int rc = -1;
    // A text that was cut would hash to a wrong value, so it gives -1 and hex stays unwritten.
    if (n >= 0 && (size_t)n < sizeof(text)) {
        md5_hex(text, (uint32_t)n, hex);
        rc = 0;
    }
    // Wiped on failure too, since for ha1 the text holds the password.
    Wipe(text, sizeof(text));
    return rc;
}

}  // namespace

int32_t rtsp_client_www_authenticate(RTSP_CLIENT_AUTH_S* pstAuth, const RTSP_PARSER_S* pstReply) {
    if (pstAuth == nullptr || pstReply == nullptr) return -1;
    int basic = 0;
    DIGEST_S digest;
    memset(&digest, 0, sizeof(digest));
    const char* name = nullptr;
    const char* value = nullptr;
    for (int32_t i = 0; rtsp_parser_header_by_index(pstReply, i, &name, &value) == 0; ++i)
        if (rxstr::ieq_len(name, strlen(name), "WWW-Authenticate")) ReadChallenges(value, &basic, &digest);
    // Digest wins over Basic whatever their order in the reply. With neither, pstAuth is left as
    // it was and the -1 lets the 401 reach the request's own handler.
    if (digest.found) {
        // Realm and nonce of an earlier challenge are overwritten, so the next try answers the
        // newest one.
        pstAuth->u8Scheme = RTSP_AUTH_DIGEST;
        memcpy(pstAuth->azRealm, digest.realm, sizeof(pstAuth->azRealm));
        memcpy(pstAuth->azNonce, digest.nonce, sizeof(pstAuth->azNonce));
        memcpy(pstAuth->azAlgorithm, digest.algorithm, sizeof(pstAuth->azAlgorithm));
    } else if (basic) {
        pstAuth->u8Scheme = RTSP_AUTH_BASIC;
    } else {
        return -1;
    }
    pstAuth->u8Authenticate = 1;
    return 0;
}

int32_t rtsp_client_authorization(const RTSP_CLIENT_AUTH_S* pstAuth, const char* pszMethod, const char* pszUri,
                                  char* pszValue, uint32_t u32Size) {
    if (pstAuth == nullptr || pszMethod == nullptr || pszUri == nullptr || pszValue == nullptr || u32Size == 0)
        return -1;
    pszValue[0] = '\0';
    const char* user = pstAuth->azUser;
    const char* pass = pstAuth->azPassword;
    // A length equal to the whole field means there is no terminator, and the %s formats below
    // would read past the array.
    if (strnlen(user, RTSP_AUTH_FIELD) == RTSP_AUTH_FIELD || strnlen(pass, RTSP_AUTH_FIELD) == RTSP_AUTH_FIELD)
        return -1;
    int n = -1;
    if (pstAuth->u8Scheme == RTSP_AUTH_BASIC) {
        char plain[2 * RTSP_AUTH_FIELD];
        char coded[BASE64_ENCODED_LEN(sizeof(plain)) + 1];
        int k = snprintf(plain, sizeof(plain), "%s:%s", user, pass);
        if (k >= 0 && (size_t)k < sizeof(plain)) {
            // The encoder returns the length and the terminator is set here: "a:b" is 3 bytes and
            // becomes the 4 characters "YTpi".
            uint32_t m = base64_encode(coded, (const uint8_t*)plain, (uint32_t)k);
            coded[m] = '\0';
            n = snprintf(pszValue, u32Size, "Basic %s", coded);
        }
        Wipe(plain, sizeof(plain));
        Wipe(coded, sizeof(coded));
    } else if (pstAuth->u8Scheme == RTSP_AUTH_DIGEST) {
        if (!Quotable(user) || !Quotable(pstAuth->azRealm) || !Quotable(pstAuth->azNonce) || !Quotable(pszUri))
            return -1;
        // ha1 covers user, realm and password, ha2 the method and URI; resp joins both with the
        // nonce. The result thus fits one method and URI, and the password itself does not go into
        // the header.
        char ha1[33], ha2[33], resp[33];
        if (HashText(ha1, "%s:%s:%s", user, pstAuth->azRealm, pass) == 0 &&
            HashText(ha2, "%s:%s", pszMethod, pszUri, nullptr) == 0 &&
            HashText(resp, "%s:%s:%s", ha1, pstAuth->azNonce, ha2) == 0) {
            n = snprintf(pszValue, u32Size,
                         "Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"", user,
                         pstAuth->azRealm, pstAuth->azNonce, pszUri, resp);
        }
        // ha1 is enough to compute further answers for this realm without the password, so it is
        // wiped; resp goes out in the header anyway.
        Wipe(ha1, sizeof(ha1));
        Wipe(ha2, sizeof(ha2));
    }
    // n is still -1 for an unknown scheme or a failed step, and u32Size or more means that the
    // value was cut. A partial value could hold credentials, so the whole buffer is cleared.
    if (n < 0 || (uint32_t)n >= u32Size) {
        Wipe(pszValue, u32Size);
        return -1;
    }
    return 0;
}
