// Fuzz target: the discovery reply rule on any datagram.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/devsearch_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t u32Size) {
    if (u32Size > 1024) return 0;
    DEVSEARCH_RESPONSE_S r;
    if (devsearch_parse_reply(reinterpret_cast<const char*>(pData), (int32_t)u32Size, inet_addr("10.77.0.1"),
                              "KLM-T3900", &r) == 0) {
        // A match names the datagram's source and a plain stream name.
        if (strcmp(r.Ip, "10.77.0.1") != 0 || r.Stream[0] == '\0' || strchr(r.Stream, '/') != nullptr) __builtin_trap();
    }
    return 0;
}
