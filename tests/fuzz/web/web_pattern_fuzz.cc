// Fuzz entry for the path pattern matcher: the input is "pattern\nstring".
#include <cstdint>
#include <string>

#include "web/pattern_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in((const char*)data, size);
    size_t nl = in.find('\n');
    std::string pat = in.substr(0, nl);
    std::string str = nl == std::string::npos ? "" : in.substr(nl + 1);
    (void)pattern_match(pat.c_str(), str.c_str());
    return 0;
}
