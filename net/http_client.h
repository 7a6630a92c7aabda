// The small HTTP client the EDID upload uses: connect with a 1 s timeout,
// build one POST request, send it whole. Results: a socket / byte count / 0,
// or -1. The caller closes the socket after the send, whatever its result.
#ifndef RX_NET_HTTP_CLIENT_H
#define RX_NET_HTTP_CLIENT_H

#include <cstdint>

// A connected TCP socket to the IPv4 address text and port, or -1.
int32_t HttpClient_Connect(const char* pszIp, uint16_t u16Port);
// Builds "POST <path> HTTP/1.1" with the Host line pszHost and the body into
// the buffer of s32Size bytes; the request length, or -1 when it does not fit
// or the path or host holds a control character or a space.
int32_t HttpClient_BuildPost(char* pszBuf, int32_t s32Size, const char* pszHost, const char* pszPath,
                             const void* pBody, int32_t s32BodyLen);
// 0 when all bytes went out within the timeout (seconds).
int32_t HttpClient_Send(int32_t s32Sock, const void* pData, int32_t s32Len, int32_t s32TimeoutS);
// Bytes of one receive within the timeout, or -1.
int32_t HttpClient_Recv(int32_t s32Sock, void* pBuf, int32_t s32Size, int32_t s32TimeoutS);

#endif  // RX_NET_HTTP_CLIENT_H
