// Fuzz target: URL parsing, rebuilding and percent-coding (encode then
// decode must give the text back).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "url.h"

// Parses the input as a URL and rebuilds it, then takes the raw bytes through percent-coding and
// back, aborting on a bad path, a missing host or a changed text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    URL_S* u = url_parse(text.c_str());
    if (u != nullptr) {
        if (url_getpath(u) == nullptr || url_getpath(u)[0] != '/' || url_gethost(u) == nullptr) abort();
        char buf[512];
        url_geturl(u, buf, sizeof(buf));
        url_geturlpath(u, buf, sizeof(buf));
        url_free(u);
    }
    // An escape takes three characters, so the longest input encoded, 4095 bytes, needs at most
    // 12285 of the 16384.
    static char enc[4 * 4096], dec[4 * 4096];
    if (size < 4096 && url_encode((const char*)data, (int32_t)size, enc, sizeof(enc)) == 0) {
        if (url_decode(enc, -1, dec, sizeof(dec)) != 0) abort();
        if (memcmp(dec, data, size) != 0 || dec[size] != '\0') abort();
    }
    url_decode((const char*)data, (int32_t)size, dec, 64);
    return 0;
}
