// UDP bind helper (see socket_udp.h).
#include "socket_udp.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// Resolves the numeric address and port with getaddrinfo, then tries the IPv4 results in order
// until one binds. The bound descriptor belongs to the caller, who must close it; -1 means that
// nothing could be bound.
int socket_udp_bind(const char* pszAddress, int32_t s32Port) {
    char azPort[16];
    snprintf(azPort, sizeof(azPort), "%d", (int)s32Port);
    struct addrinfo stHints;
    memset(&stHints, 0, sizeof(stHints));
    stHints.ai_family = AF_UNSPEC;
    stHints.ai_socktype = SOCK_DGRAM;
    // The numeric flags rule out name lookups, so a host name fails here at once.
    stHints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    struct addrinfo* pstList = nullptr;
    if (getaddrinfo(pszAddress, azPort, &stHints, &pstList) != 0) return -1;
    int s32Sock = -1;
    for (struct addrinfo* a = pstList; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET6) continue;
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        // Must come before bind to affect it. Failure ends the search, while a failed bind moves
        // on.
        if (PLAT_SetSockOpt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            printf("Reusing ADDR failed: %s\n", strerror(errno));
            close(fd);
            break;
        }
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0) {
            s32Sock = fd;
            break;
        }
        close(fd);
    }
    freeaddrinfo(pstList);
    return s32Sock;
}
