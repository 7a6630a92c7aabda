// Bounded string helpers and the small read cursor used by every parser of
// outside text (below every layer).
//
// The copy/append/duplicate helpers keep the BSD contracts but live in the
// rxstr namespace so they never collide with the C library's own symbols.
#ifndef RX_BASE_STR_UTIL_H
#define RX_BASE_STR_UTIL_H

#include <cstddef>
#include <cstdint>

namespace rxstr {

// Copies at most size - 1 characters of src into dst and terminates it when
// size > 0. Returns strlen(src): a result >= size means the copy was cut.
size_t strlcpy(char* dst, const char* src, size_t size);
// Appends src to dst within size bytes, always terminating when there is
// room. Returns the initial length of dst (at most size) plus strlen(src).
size_t strlcat(char* dst, const char* src, size_t size);
// A new terminated text of at most n characters of s; NULL when memory is
// short. Release with free().
char* strndup(const char* s, size_t n);

// Compares the first n characters of a and b without regard to ASCII case;
// 1 when equal (b must be at least n characters long), else 0.
int ieq_n(const char* a, const char* b, size_t n);
// 1 when the n characters at a equal the whole text b without regard to case.
int ieq_len(const char* a, size_t n, const char* b);

}  // namespace rxstr

// A read cursor over outside text: p..end, never read past end.
typedef struct RX_CURSOR_S {
    const char* p;
    const char* end;
} RX_CURSOR_S;

// Bytes left.
inline size_t rx_cur_left(const RX_CURSOR_S* c) { return (size_t)(c->end - c->p); }
// The next byte, or -1 at the end.
inline int rx_cur_peek(const RX_CURSOR_S* c) { return c->p < c->end ? (unsigned char)*c->p : -1; }
// Skips spaces and tabs.
void rx_cur_skip_blanks(RX_CURSOR_S* c);
// Consumes the literal lit (case-insensitive when icase) when it comes next;
// 1 when consumed, else 0 with the cursor unchanged.
int rx_cur_take(RX_CURSOR_S* c, const char* lit, int icase);
// Reads 1..max_digits decimal digits into *out, refusing values above limit.
// 0 on success; -1 (cursor unchanged) when no digit comes or the value is
// out of range.
int rx_cur_u64(RX_CURSOR_S* c, uint64_t limit, int max_digits, uint64_t* out);
// Same for hexadecimal digits (either case).
int rx_cur_hex(RX_CURSOR_S* c, uint64_t limit, int max_digits, uint64_t* out);
// Same for octal digits.
int rx_cur_oct(RX_CURSOR_S* c, uint64_t limit, int max_digits, uint64_t* out);

#endif  // RX_BASE_STR_UTIL_H
