// Minimal HTTP client for uploads to the transmitter's web server: a connect
// with a 1 s limit, a POST request builder and a complete send with a bounded
// retry. The answer is not read (a receive exists for completeness). The
// caller closes the socket after the send, whatever its result.
#ifndef RX_NET_HTTPCLIENT_H
#define RX_NET_HTTPCLIENT_H

#include <cstdint>

// Connected IPv4 TCP socket to address:port, or -1 (also after 1 s without
// an answer to the connection attempt).
int32_t HttpClient_Connect(const char* pszAddr, uint16_t u16Port);
// "POST <path> HTTP/1.1" with a Host line naming pszHost, the octet-stream
// content type, the length and the body, into pBuf (s32BufSize bytes).
// The request length, or -1 for a path or host holding a space or a control
// character, a body length below 1, or a request that does not fit.
int32_t HttpClient_BuildPost(char* pBuf, int32_t s32BufSize, const char* pszPath, const char* pszHost,
                             const void* pBody, int32_t s32BodyLen);
// All bytes sent within s32TimeoutSec for the socket to take them: 0, else -1.
int32_t HttpClient_Send(int32_t s32Sock, const void* pData, int32_t s32Len, int32_t s32TimeoutSec);
// One receive after waiting up to s32TimeoutSec: byte count, or -1.
int32_t HttpClient_Recv(int32_t s32Sock, void* pBuf, int32_t s32Size, int32_t s32TimeoutSec);

#endif  // RX_NET_HTTPCLIENT_H
