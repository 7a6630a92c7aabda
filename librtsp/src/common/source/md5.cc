// MD5 (RFC 1321): 64-byte blocks, four rounds of sixteen steps, digest A B C D
// little-endian.
#include "md5.h"

#include <cstdio>
#include <cstring>

namespace {

// Per-step left-rotation amounts and sine-derived constants of RFC 1321.
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, because a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t Rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Folds one block into st. Words are assembled byte by byte, so neither host byte order nor the
// alignment of blk matters, and md5_update can pass caller memory directly.
void Transform(uint32_t st[4], const uint8_t blk[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = (uint32_t)blk[i * 4] | (uint32_t)blk[i * 4 + 1] << 8 | (uint32_t)blk[i * 4 + 2] << 16 |
               (uint32_t)blk[i * 4 + 3] << 24;
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The odd multiplier makes a round use each message word once: step 16 takes word 1,
            // step 17 word 6.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The old d is saved because it becomes the next a. The order matters: c must take b
        // before b is replaced.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    // Adding to the previous state, not replacing it, chains this block to those before it.
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

}  // namespace

// au8Block needs no clearing: with a count of zero, its bytes are written before they are read.
void md5_init(MD5_CTX_S* pstCtx) {
    pstCtx->u64Count = 0;
    pstCtx->au32State[0] = 0x67452301;
    pstCtx->au32State[1] = 0xefcdab89;
    pstCtx->au32State[2] = 0x98badcfe;
    pstCtx->au32State[3] = 0x10325476;
}

void md5_update(MD5_CTX_S* pstCtx, const void* pData, uint32_t u32Len) {
    const uint8_t* p = (const uint8_t*)pData;
    // Fill level of the pending block, taken before the count grows.
    uint32_t have = (uint32_t)(pstCtx->u64Count & 63);
    pstCtx->u64Count += u32Len;
    if (have != 0) {
        uint32_t take = 64 - have < u32Len ? 64 - have : u32Len;
        memcpy(pstCtx->au8Block + have, p, take);
        p += take;
        u32Len -= take;
        // Still short of a full block, so all input has been stored and waits for the next call.
        if (have + take < 64) return;
        Transform(pstCtx->au32State, pstCtx->au8Block);
    }
    // The pending block is empty here, so whole blocks are hashed straight from the input and only
    // the tail is copied.
    for (; u32Len >= 64; p += 64, u32Len -= 64) Transform(pstCtx->au32State, p);
    if (u32Len != 0) memcpy(pstCtx->au8Block, p, u32Len);
}

void md5_final(MD5_CTX_S* pstCtx, uint8_t au8Digest[16]) {
    // Saved first, since the padding below also goes through md5_update and raises the count.
    uint64_t bits = pstCtx->u64Count * 8;
    static const uint8_t kPad[64] = {0x80};
    uint32_t have = (uint32_t)(pstCtx->u64Count & 63);
    // Pads to 56 bytes modulo 64, leaving room for the length. With 3 pending bytes it adds 53;
    // with 60 it adds 60, spilling into another block. The amount stays within 1 to 64, the size
    // of kPad.
    md5_update(pstCtx, kPad, have < 56 ? 56 - have : 120 - have);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = (uint8_t)(bits >> (8 * i));
    // These eight bytes complete the block, so the last Transform has run before the state is read
    // out.
    md5_update(pstCtx, len, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) au8Digest[i * 4 + k] = (uint8_t)(pstCtx->au32State[i] >> (8 * k));
    // Volatile writes keep the compiler from dropping the wipe as dead stores. The context needs
    // md5_init before reuse.
    volatile uint8_t* wipe = (volatile uint8_t*)pstCtx;
    for (size_t i = 0; i < sizeof(*pstCtx); ++i) wipe[i] = 0;
}

void md5_hex(const void* pData, uint32_t u32Len, char pszHex[33]) {
    MD5_CTX_S ctx;
    uint8_t dig[16];
    md5_init(&ctx);
    md5_update(&ctx, pData, u32Len);
    md5_final(&ctx, dig);
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands at index 32.
    for (int i = 0; i < 16; ++i) snprintf(pszHex + i * 2, 3, "%02x", dig[i]);
}
