// UDP socket helpers of the stream library.
#ifndef RX_SOCKET_UDP_H
#define RX_SOCKET_UDP_H

#include <cstdint>

// A UDP socket with address reuse, bound to port on the numeric address
// (NULL: every local address); IPv4 only. The socket, or -1.
int socket_udp_bind(const char* pszAddress, int32_t s32Port);

#endif  // RX_SOCKET_UDP_H
