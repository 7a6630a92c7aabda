// Fuzz target: base64 decoding of any text into any room, and the
// encode/decode round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return 0;
    static uint8_t out[8192];
    uint32_t room = data[0] % 64;  // small rooms check the bound
    int32_t n = base64_decode(out, room, (const char*)data + 1, (uint32_t)size - 1);
    if (n > (int32_t)room) abort();
    n = base64_decode(out, sizeof(out), (const char*)data + 1, (uint32_t)size - 1);
    if (n < 0 || (uint32_t)n > BASE64_DECODED_MAX((uint32_t)size - 1)) abort();

    static char coded[BASE64_ENCODED_LEN(8192)];
    uint32_t c = base64_encode(coded, data, (uint32_t)size);
    if (c != BASE64_ENCODED_LEN((uint32_t)size)) abort();
    n = base64_decode(out, sizeof(out), coded, c);
    if (n != (int32_t)size || memcmp(out, data, size) != 0) abort();
    return 0;
}
