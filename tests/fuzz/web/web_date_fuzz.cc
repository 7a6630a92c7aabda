// Fuzz entry for the HTTP date parser.
#include <cstdint>
#include <string>

#include "web/http_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    (void)http_date_parse(text.c_str());
    return 0;
}
