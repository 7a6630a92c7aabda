// RTP/RTCP port pair choice and the module-wide port settings.
#include "rtp_socket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "socket_udp.h"

namespace {
// Picks local UDP port pairs and keeps the port base and multicast settings for the whole process.
// rtp_socket_create draws random even ports until two neighbours can be bound, while
// rtp_port_next_pair hands out consecutive pairs and moves the base on. g_portMutex guards all the
// variables below; it is held only while they are read or changed, not during socket calls.
std::mutex g_portMutex;
uint16_t g_u16Base = RTP_PORT_BASE_DEFAULT;
char g_azMulticast[46] = "228.255.255.255";
int32_t g_s32MulticastValue = 250;
uint32_t g_u32Rand = 0;

// xorshift32 under g_portMutex; seeded from the clock's microseconds and
// the process id (the C library's generator is left to its other users).
uint32_t NextRand(void) {
    if (g_u32Rand == 0) {
        struct timeval tv;
        PLAT_TimeOfDay(&tv);
        g_u32Rand = (uint32_t)tv.tv_usec * 2654435761u ^ (uint32_t)tv.tv_sec ^ ((uint32_t)getpid() << 16);
        // Xorshift maps 0 to 0 for ever, and 0 also marks the unseeded state, so the seed must
        // differ from it.
        if (g_u32Rand == 0) g_u32Rand = 1;
    }
    g_u32Rand ^= g_u32Rand << 13;
    g_u32Rand ^= g_u32Rand >> 17;
    g_u32Rand ^= g_u32Rand << 5;
    return g_u32Rand;
}
// A random even port from the base up (base + 29998 at most).
uint32_t RandomEvenPort(void) {
    std::lock_guard<std::mutex> lock(g_portMutex);
    // The remainder is taken before the low bit is cleared: 42345 gives 12345, then 12344. The sum
    // is even only because the base is. With a high base it can pass 65535, which the callers
    // check.
    return (NextRand() % 30000u & ~1u) + g_u16Base;
}
}  // namespace

int rtp_socket_create(const char* pszAddress, int32_t as32Sock[2], uint16_t au16Port[2]) {
    for (int i = 0; i < RTP_PORT_TRIES; ++i) {
        uint32_t u32Port = RandomEvenPort();
        // An unusable draw costs one of the RTP_PORT_TRIES attempts.
        if (u32Port + 1 > 65535u) continue;
        int s32Rtp = socket_udp_bind(pszAddress, (int32_t)u32Port);
        if (s32Rtp < 0) continue;
        int s32Rtcp = socket_udp_bind(pszAddress, (int32_t)u32Port + 1);
        if (s32Rtcp < 0) {
            // The pair is taken whole or not at all; keeping the first socket would leak it on the
            // next try.
            close(s32Rtp);
            continue;
        }
        as32Sock[0] = s32Rtp;
        as32Sock[1] = s32Rtcp;
        au16Port[0] = (uint16_t)u32Port;
        au16Port[1] = (uint16_t)(u32Port + 1);
        return 0;
    }
    return -1;
}

int rtp_socket_create_unbound(int32_t as32Sock[2], uint16_t au16Port[2]) {
    for (int i = 0; i < RTP_PORT_TRIES; ++i) {
        uint32_t u32Port = RandomEvenPort();
        if (u32Port + 2 > 65535u) continue;
        int s32Sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Unlike an unsuitable port, a failed socket call ends the search at once, since another
        // number would not help.
        if (s32Sock < 0) return -1;
        // Both entries hold the same descriptor, so it must be closed only once. The ports are
        // merely chosen, not bound.
        as32Sock[0] = as32Sock[1] = s32Sock;
        au16Port[0] = (uint16_t)u32Port;
        au16Port[1] = (uint16_t)(u32Port + 2);
        return 0;
    }
    return -1;
}

int rtp_port_set_base(uint16_t u16Base) {
    // An odd base would make the results of RandomEvenPort odd.
    if (u16Base & 1u) return -1;
    std::lock_guard<std::mutex> lock(g_portMutex);
    g_u16Base = u16Base;
    return 0;
}

uint16_t rtp_port_get_base(void) {
    std::lock_guard<std::mutex> lock(g_portMutex);
    return g_u16Base;
}

void rtp_port_next_pair(uint16_t au16Port[2]) {
    std::lock_guard<std::mutex> lock(g_portMutex);
    au16Port[0] = g_u16Base;
    au16Port[1] = (uint16_t)(g_u16Base + 1);
    g_u16Base = (uint16_t)(g_u16Base + 2);
}

int rtp_multicast_set(const char* pszAddress, int32_t s32Value) {
    // At most 45 characters fit, with the terminator as the 46th. A rejected address leaves both
    // settings unchanged.
    if (pszAddress == nullptr || strlen(pszAddress) >= sizeof(g_azMulticast)) return -1;
    std::lock_guard<std::mutex> lock(g_portMutex);
    strcpy(g_azMulticast, pszAddress);
    g_s32MulticastValue = s32Value;
    return 0;
}

void rtp_multicast_get(char azAddress[46], int32_t* ps32Value) {
    std::lock_guard<std::mutex> lock(g_portMutex);
    // Copies all 46 bytes whatever the text length, so the caller's array must have that size.
    if (azAddress != nullptr) memcpy(azAddress, g_azMulticast, sizeof(g_azMulticast));
    if (ps32Value != nullptr) *ps32Value = g_s32MulticastValue;
}
