// Bounded string helpers and the text cursor (see str_util.h).
#include "base/str_util.h"

#include <cstdlib>
#include <cstring>

namespace rxstr {

// Copies, joins and compares bounded text, and reads literals and numbers through a cursor that
// stops at its end pointer. The three number readers differ only in the base they pass to
// CurNumber(). That function works on a position of its own and moves the cursor only on success,
// so a caller can try another form at the same place after a failure.
size_t strlcpy(char* dst, const char* src, size_t size) {
    size_t n = strlen(src);
    if (size > 0) {
        size_t k = n < size - 1 ? n : size - 1;
        memmove(dst, src, k);
        dst[k] = '\0';
    }
    return n;
}

size_t strlcat(char* dst, const char* src, size_t size) {
    size_t d = strnlen(dst, size);
    size_t n = strlen(src);
    if (d == size) return size + n;  // dst holds no terminator within size
    // d is below size here, so this cannot wrap: size 8 with 5 characters in dst leaves room for 2
    // more and the terminator.
    size_t room = size - d - 1;
    size_t k = n < room ? n : room;
    memmove(dst + d, src, k);
    dst[d + k] = '\0';
    return d + n;
}

char* strndup(const char* s, size_t n) {
    size_t k = strnlen(s, n);
    char* out = (char*)malloc(k + 1);
    if (out == nullptr) return nullptr;
    memcpy(out, s, k);
    out[k] = '\0';
    return out;
}

static inline int Lower(int ch) { return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch; }

int ieq_n(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (b[i] == '\0' || Lower((unsigned char)a[i]) != Lower((unsigned char)b[i])) return 0;
    }
    return 1;
}

// The length test comes first, so a needs no terminator and a mere prefix of b does not match.
int ieq_len(const char* a, size_t n, const char* b) { return strlen(b) == n && ieq_n(a, b, n); }

}  // namespace rxstr

void rx_cur_skip_blanks(RX_CURSOR_S* c) {
    while (c->p < c->end && (*c->p == ' ' || *c->p == '\t')) ++c->p;
}

int rx_cur_take(RX_CURSOR_S* c, const char* lit, int icase) {
    size_t n = strlen(lit);
    if (rx_cur_left(c) < n) return 0;
    if (icase ? !rxstr::ieq_n(c->p, lit, n) : memcmp(c->p, lit, n) != 0) return 0;
    c->p += n;
    return 1;
}

static int DigitValue(int ch, int base) {
    // A digit too large for the base ends the number like any other character: "19" read as octal
    // gives 1 and leaves the 9.
    if (ch >= '0' && ch <= '9') return ch - '0' < base ? ch - '0' : -1;
    if (base == 16) {
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    }
    return -1;
}

static int CurNumber(RX_CURSOR_S* c, int base, uint64_t limit, int max_digits, uint64_t* out) {
    const char* p = c->p;
    uint64_t v = 0;
    int n = 0;
    while (p < c->end && n < max_digits) {
        int d = DigitValue((unsigned char)*p, base);
        if (d < 0) break;
        // Tests v * base + d against limit without computing it, so nothing wraps even for a limit
        // near the top of uint64_t. With limit 255 in base 10, v = 25 accepts a 5, as (255 - 5) /
        // 10 is 25, and refuses a 6, as 249 / 10 is 24.
        if ((uint64_t)d > limit || v > (limit - (uint64_t)d) / (uint64_t)base) return -1;
        v = v * (uint64_t)base + (uint64_t)d;
        ++p;
        ++n;
    }
    if (n == 0) return -1;
    c->p = p;
    *out = v;
    return 0;
}

int rx_cur_u64(RX_CURSOR_S* c, uint64_t limit, int max_digits, uint64_t* out) {
    return CurNumber(c, 10, limit, max_digits, out);
}

int rx_cur_hex(RX_CURSOR_S* c, uint64_t limit, int max_digits, uint64_t* out) {
    return CurNumber(c, 16, limit, max_digits, out);
}

int rx_cur_oct(RX_CURSOR_S* c, uint64_t limit, int max_digits, uint64_t* out) {
    return CurNumber(c, 8, limit, max_digits, out);
}
