// RTSP request composer (see rtsp_request.h).
#include "rtsp_request.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Refuses blanks, control characters and DEL, which could end the URI or the line early. The
// unsigned type lets bytes from 0x80 up pass.
int32_t rtsp_request_uri_ok(const char* pszUri) {
    if (pszUri == nullptr || pszUri[0] == '\0') return 0;
    for (const unsigned char* p = (const unsigned char*)pszUri; *p != '\0'; ++p)
        if (*p <= 0x20 || *p == 0x7f) return 0;
    return 1;
}

static int MethodOk(const char* m) {
    if (m == nullptr || m[0] == '\0') return 0;
    for (; *m != '\0'; ++m)
        if (!((*m >= 'A' && *m <= 'Z') || *m == '_' || *m == '-')) return 0;
    return 1;
}

// Header block: lines ended by CRLF, no other control character but tab,
// and the only empty line at its very end.
static int HeadersOk(const char* h, size_t n) {
    if (n < 2 || memcmp(h + n - 2, "\r\n", 2) != 0) return 0;
    size_t lineStart = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = (unsigned char)h[i];
        if (ch == '\r') {
            if (i + 1 >= n || h[i + 1] != '\n') return 0;
            if (i == lineStart && i + 2 != n) return 0;  // an empty line before the end
            // Steps over the LF of a pair, so a LF met by the loop itself has no CR before it and
            // is refused as a control character.
            ++i;
            lineStart = i + 1;
        } else if ((ch < 0x20 && ch != '\t') || ch == 0x7f) {
            return 0;
        }
    }
    return lineStart == n ? 1 : 0;
}

int32_t rtsp_request_compose(char* pszOut, uint32_t u32Size, const char* pszMethod, const char* pszUri,
                             const char* pszHeaderFmt, ...) {
    if (pszOut == nullptr || u32Size == 0) return -1;
    pszOut[0] = '\0';
    if (!MethodOk(pszMethod) || !rtsp_request_uri_ok(pszUri) || pszHeaderFmt == nullptr) return -1;
    int n = snprintf(pszOut, u32Size, "%s %s RTSP/1.0\r\n", pszMethod, pszUri);
    // snprintf returns the length it needed, so a result of u32Size or more means the text was
    // cut.
    if (n < 0 || (uint32_t)n >= u32Size) {
        pszOut[0] = '\0';
        return -1;
    }
    va_list ap;
    va_start(ap, pszHeaderFmt);
    int k = vsnprintf(pszOut + n, u32Size - (uint32_t)n, pszHeaderFmt, ap);
    va_end(ap);
    // The format must supply the closing empty line itself and at least one header line. strlen
    // differs from k when a %c put a NUL in the text, and the k < 4 test must precede the memcmp.
    if (k < 0 || (uint32_t)k >= u32Size - (uint32_t)n || strlen(pszOut + n) != (size_t)k ||
        !HeadersOk(pszOut + n, (size_t)k) || k < 4 || memcmp(pszOut + n + k - 4, "\r\n\r\n", 4) != 0) {
        pszOut[0] = '\0';
        return -1;
    }
    return n + k;
}
