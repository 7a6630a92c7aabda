// base64 (RFC 4648, standard alphabet, '=' padding); see base64.h.
#include "base64.h"

#include <mutex>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
uint8_t g_au8Decode[256];  // 0..63, or 0 for characters outside the alphabet
std::once_flag g_decodeOnce;

// Run through call_once ahead of the first decode. Entries it does not set stay zero from static
// storage, '=' included, so padding adds only zero bits.
void BuildDecodeTable() {
    for (int i = 0; i < 64; ++i) g_au8Decode[(unsigned char)kAlphabet[i]] = (uint8_t)i;
}

}  // namespace

uint32_t base64_encode(char* pszOut, const uint8_t* pu8Data, uint32_t u32Len) {
    uint32_t o = 0;
    uint32_t i = 0;
    for (; i + 3 <= u32Len; i += 3) {
        uint32_t v = (uint32_t)pu8Data[i] << 16 | (uint32_t)pu8Data[i + 1] << 8 | pu8Data[i + 2];
        pszOut[o++] = kAlphabet[(v >> 18) & 63];
        pszOut[o++] = kAlphabet[(v >> 12) & 63];
        pszOut[o++] = kAlphabet[(v >> 6) & 63];
        pszOut[o++] = kAlphabet[v & 63];
    }
    // One or two bytes remain, placed at the top of the 24-bit value. The single byte 0x4D gives
    // indexes 19 and 16, hence "TQ==".
    if (i < u32Len) {
        uint32_t v = (uint32_t)pu8Data[i] << 16 | (i + 1 < u32Len ? (uint32_t)pu8Data[i + 1] << 8 : 0);
        pszOut[o++] = kAlphabet[(v >> 18) & 63];
        pszOut[o++] = kAlphabet[(v >> 12) & 63];
        pszOut[o++] = i + 1 < u32Len ? kAlphabet[(v >> 6) & 63] : '=';
        pszOut[o++] = '=';
    }
    return o;
}

int32_t base64_decode(uint8_t* pu8Out, uint32_t u32OutSize, const char* pszText, uint32_t u32Len) {
    std::call_once(g_decodeOnce, BuildDecodeTable);
    uint32_t o = 0;
    for (uint32_t i = 0; i < u32Len; i += 4) {
        uint32_t n = u32Len - i < 4 ? u32Len - i : 4;  // characters in this group
        // A lone character carries six bits, too few for a byte.
        if (n < 2) break;
        uint32_t bytes = n - 1;                      // 2 -> 1, 3 -> 2, 4 -> 3
        // The third character is tested first: "TQ==" also has '=' in fourth place, which alone
        // would mean two bytes.
        if (n >= 3 && pszText[i + 2] == '=') bytes = 1;
        else if (n == 4 && pszText[i + 3] == '=') bytes = 2;
        // Absent characters shift in as zeros, keeping the first output byte at bits 16 to 23 for
        // short groups too.
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k)
            v = v << 6 | (k < n ? g_au8Decode[(unsigned char)pszText[i + k]] : 0);
        // Checked before the group is written, so o never passes u32OutSize and the subtraction
        // cannot wrap.
        if (bytes > u32OutSize - o) return -1;
        pu8Out[o++] = (uint8_t)(v >> 16);
        if (bytes > 1) pu8Out[o++] = (uint8_t)(v >> 8);
        if (bytes > 2) pu8Out[o++] = (uint8_t)v;
        if (bytes < 3) break;  // padding ends the data
    }
    return (int32_t)o;
}
