// MD5 message digest (RFC 1321).
#ifndef RX_RTSP_COMMON_MD5_H
#define RX_RTSP_COMMON_MD5_H

#include <cstdint>

typedef struct MD5_CTX_S {
    uint64_t u64Count;     // bytes hashed so far
    uint32_t au32State[4];  // A, B, C, D
    uint8_t au8Block[64];  // pending partial block
} MD5_CTX_S;

void md5_init(MD5_CTX_S* pstCtx);
void md5_update(MD5_CTX_S* pstCtx, const void* pData, uint32_t u32Len);
// Writes the 16-byte digest and wipes the context.
void md5_final(MD5_CTX_S* pstCtx, uint8_t au8Digest[16]);
// One-call form: the 32 lower-case hexadecimal digits of the digest of
// u32Len bytes, terminated (pszHex holds 33 bytes).
void md5_hex(const void* pData, uint32_t u32Len, char pszHex[33]);

#endif  // RX_RTSP_COMMON_MD5_H
