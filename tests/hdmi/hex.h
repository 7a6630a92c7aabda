// Bytes as space-separated hexadecimal text, for comparing bus traffic.
#ifndef RX_TESTS_HDMI_HEX_H
#define RX_TESTS_HDMI_HEX_H

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string HexBytes(const uint8_t* p, size_t n, bool bUpper = false) {
    std::string s;
    char az[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(az, sizeof(az), bUpper ? "%02X" : "%02x", p[i]);
        if (i) s += ' ';
        s += az;
    }
    return s;
}

#endif  // RX_TESTS_HDMI_HEX_H
