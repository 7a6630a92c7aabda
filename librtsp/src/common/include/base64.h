// base64 with the standard alphabet and '=' padding.
#ifndef RX_RTSP_COMMON_BASE64_H
#define RX_RTSP_COMMON_BASE64_H

#include <cstdint>

// Characters base64_encode writes for u32Len bytes.
constexpr uint32_t BASE64_ENCODED_LEN(uint32_t u32Len) { return (u32Len + 2) / 3 * 4; }
// Bytes base64_decode can write at most for u32Len characters.
constexpr uint32_t BASE64_DECODED_MAX(uint32_t u32Len) { return (u32Len + 3) / 4 * 3; }

// Encodes u32Len bytes into pszOut (BASE64_ENCODED_LEN bytes, no terminator
// written). Returns the number of characters written.
uint32_t base64_encode(char* pszOut, const uint8_t* pu8Data, uint32_t u32Len);
// Decodes u32Len characters into pu8Out (room for u32OutSize bytes). Groups
// of four give three bytes; '=' as third or fourth character of the last
// group ends the data; characters outside the alphabet count as 0; a last
// group of two or three characters (unpadded text) gives one or two bytes,
// a single leftover character nothing. Returns the number of bytes written,
// or -1 (nothing promised in pu8Out) when they would not fit.
int32_t base64_decode(uint8_t* pu8Out, uint32_t u32OutSize, const char* pszText, uint32_t u32Len);

#endif  // RX_RTSP_COMMON_BASE64_H
