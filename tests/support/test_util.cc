// Whole-file reads for tests.
#include "tests/support/test_util.h"

#include <cstdio>

namespace rxtest {

std::vector<uint8_t> ReadBytes(const std::string& strPath) {
    std::vector<uint8_t> v;
    FILE* f = fopen(strPath.c_str(), "rb");
    if (f == nullptr) return v;
    uint8_t au8Buf[65536];
    size_t n;
    while ((n = fread(au8Buf, 1, sizeof(au8Buf), f)) > 0) v.insert(v.end(), au8Buf, au8Buf + n);
    fclose(f);
    return v;
}

std::string ReadFile(const std::string& strPath) {
    std::vector<uint8_t> v = ReadBytes(strPath);
    return std::string(v.begin(), v.end());
}

}  // namespace rxtest
