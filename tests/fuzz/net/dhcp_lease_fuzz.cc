// Fuzz target: the lease file reader and the udhcpc output line reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/dhcpclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t u32Size) {
    std::string text(reinterpret_cast<const char*>(pData), u32Size > 2048 ? 2048 : u32Size);
    DHCPCLIENT_LEASE_S l;
    if (Dhcpclient_ParseLease(text.c_str(), &l) == 0) {
        // A taken lease has its gateway inside the subnet.
        if (((l.ip ^ l.gateway) & l.mask) != 0 || l.gateway == 0) __builtin_trap();
    }
    Dhcpclient_LineLeaseSecs(text.c_str());
    return 0;
}
