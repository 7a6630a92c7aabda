// Rate limit for repeated log lines: at most one line per interval, the line
// carrying how many events it stands for. The caller gives the time (base/
// reads no clock; above it the platform clock is used, so a stepped fake
// clock drives it in tests). Thread-safe; a zeroed record is ready.
#ifndef RX_BASE_RATELIMIT_H
#define RX_BASE_RATELIMIT_H

#include <atomic>
#include <cstdint>

typedef struct RX_RATELIMIT_S {
    std::atomic<uint64_t> u64NextMs{0};     // first time a line may be written again
    std::atomic<uint32_t> u32Suppressed{0};  // events without a line since the last line
} RX_RATELIMIT_S;

// One event at u64NowMs. Returns 0 when its line is to be left out (it is
// counted), else 1 + the events left out since the last line; the next line
// then comes no earlier than u32IntervalMs later.
uint32_t RX_RateLimit(RX_RATELIMIT_S* pstLimit, uint64_t u64NowMs, uint32_t u32IntervalMs);

#endif  // RX_BASE_RATELIMIT_H
