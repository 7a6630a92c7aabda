// Test fixture of the core's start-up and receiver loop: every stand-in
// reset, a fresh RX_ROOT, the stepped clock (main-thread sleeps are recorded
// and logged as "sleep(ms)" calls; other threads' sleeps take 1 ms of real
// time so that they do not spin) and the logger captured.
#ifndef RX_TESTS_APP_MAIN_FIXTURE_H
#define RX_TESTS_APP_MAIN_FIXTURE_H

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/devsearch_client.h"

class MainFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The record as start-up leaves it, without running start-up: media and
    // network defaults, the repeater device created (callbacks registered),
    // network ready, enState IDLE, the call log and the captured log empty.
    void PrepareLoop();
    // One pass of the loop; the state after it.
    int32_t Pass();

    static DEVSEARCH_RESPONSE_S Reply(int32_t s32Enable, uint32_t u32Timing, uint32_t u32HdcpMode,
                                      const char* pszIp = "10.0.0.5", const char* pszStream = "main");
    // Recorded lines of one name prefix since index u32From of the whole log.
    static std::vector<std::string> CallsSince(size_t u32From, const char* pszPrefix);
    std::string LogText();  // what the logger wrote (both streams)

    std::vector<uint32_t> m_sleeps;             // main-thread sleeps, ms
    std::function<void(uint32_t)> m_onSleep;    // run on each main-thread sleep
    std::string m_root;

private:
    static void SleepHook(uint32_t u32Ms, void* pUser);
    pthread_t m_main;
    FILE* m_logOut = nullptr;
    FILE* m_logErr = nullptr;
};

#endif  // RX_TESTS_APP_MAIN_FIXTURE_H
