// Test helpers: the captured server replies under tests/rtsp/fixtures.
#ifndef RX_TESTS_RTSP_FIXTURE_H
#define RX_TESTS_RTSP_FIXTURE_H

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadFixture(const std::string& rel) {
    std::ifstream f(std::string(RX_SOURCE_DIR) + "/tests/rtsp/fixtures/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

#endif  // RX_TESTS_RTSP_FIXTURE_H
