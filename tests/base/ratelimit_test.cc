// Rate limit of repeated log lines: which events get a line, the count each
// line carries, a clock that goes back, and threads racing for one slot.
#include "base/ratelimit.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(RateLimit, OneLineAnIntervalWithTheEventsItStandsFor) {
    struct Step {
        uint64_t now;
        uint32_t want;  // 0: no line; else the events the line stands for
    };
    const Step steps[] = {
        {0, 1},       // the first event has its line
        {0, 0},       // same moment
        {500, 0},     // inside the interval
        {999, 0},     // its last millisecond
        {1000, 4},    // the interval over: this one and the three left out
        {1001, 0},    // a new interval began at 1000
        {5000, 2},    // long after: the one left out and this one
        {6000, 1},    // exactly one interval later, nothing left out
        {100, 1},     // the clock went back further than an interval: a line
        {150, 0},     // and a new interval from there
        {1100, 2},
    };
    RX_RATELIMIT_S lim;
    for (const Step& st : steps) EXPECT_EQ(RX_RateLimit(&lim, st.now, 1000), st.want) << "at " << st.now;
}

TEST(RateLimit, ThreadsRacingGetOneLineAndLoseNoCount) {
    RX_RATELIMIT_S lim;
    std::atomic<uint32_t> lines{0}, counted{0};
    std::vector<std::thread> th;
    for (int t = 0; t < 8; ++t)
        th.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                uint32_t n = RX_RateLimit(&lim, 10, 1000);
                if (n != 0) lines.fetch_add(1);
                counted.fetch_add(n);
            }
        });
    for (std::thread& t : th) t.join();
    EXPECT_EQ(lines.load(), 1u);
    // The next line stands for every event left out.
    counted.fetch_add(RX_RateLimit(&lim, 2000, 1000));
    EXPECT_EQ(counted.load(), 8u * 1000u + 1u);
}

}  // namespace
