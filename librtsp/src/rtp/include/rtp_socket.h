// Choice of the client's RTP/RTCP port pair and the module-wide port
// settings.
#ifndef RX_RTP_SOCKET_H
#define RX_RTP_SOCKET_H

#include <cstdint>

constexpr uint16_t RTP_PORT_BASE_DEFAULT = 30000;
constexpr int RTP_PORT_TRIES = 64;  // random pairs tried before giving up

// Bind an RTP socket to a random even port from the base up (base + 29998
// at most) and an RTCP socket to the next one, on the address (NULL: every
// local address). Both sockets stay open for the receive sink. 0, or -1 when
// no pair bound within RTP_PORT_TRIES tries.
int rtp_socket_create(const char* pszAddress, int32_t as32Sock[2], uint16_t au16Port[2]);

// For a caller that binds on its own: one UDP socket, not bound, in both
// entries (close it once), and an even port p chosen as above with p + 2
// beside it. 0, or -1 when no socket opens or no port fits.
int rtp_socket_create_unbound(int32_t as32Sock[2], uint16_t au16Port[2]);

// Base port of the choice (must be even): 0, or -1 for an odd one.
int rtp_port_set_base(uint16_t u16Base);
uint16_t rtp_port_get_base(void);
// The next pair counted from the base (base, base + 1); the base moves by 2.
void rtp_port_next_pair(uint16_t au16Port[2]);

// Multicast address text (at most 45 characters) with its number; the
// defaults are "228.255.255.255" and 250. Set: 0, or -1 for a missing or
// too long text.
int rtp_multicast_set(const char* pszAddress, int32_t s32Value);
void rtp_multicast_get(char azAddress[46], int32_t* ps32Value);

#endif  // RX_RTP_SOCKET_H
