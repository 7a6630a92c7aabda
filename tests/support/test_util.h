// Helpers every test executable shares: whole-file reads and waiting for an
// event with a deadline.
#ifndef RX_TESTS_SUPPORT_TEST_UTIL_H
#define RX_TESTS_SUPPORT_TEST_UTIL_H

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace rxtest {

// A whole file as text or bytes; empty when it cannot be read.
std::string ReadFile(const std::string& strPath);
std::vector<uint8_t> ReadBytes(const std::string& strPath);

// Wait until cond() holds, checking every millisecond of real time for at most
// s32Ms. Returns cond()'s last value. Tests wait for the event they expect
// with this, never for a fixed time.
template <typename F>
bool WaitFor(F cond, int s32Ms = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s32Ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace rxtest

#endif  // RX_TESTS_SUPPORT_TEST_UTIL_H
