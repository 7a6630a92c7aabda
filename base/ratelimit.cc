// Rate limit for repeated log lines (see ratelimit.h).
#include "base/ratelimit.h"

uint32_t RX_RateLimit(RX_RATELIMIT_S* pstLimit, uint64_t u64NowMs, uint32_t u32IntervalMs) {
    uint64_t u64Next = pstLimit->u64NextMs.load();
    // Inside the interval (a clock that went back, such as a fresh fake one,
    // ends it). One thread wins the slot; the others count as left out.
    const bool bInside = u64NowMs < u64Next && u64Next - u64NowMs <= u32IntervalMs;
    if (bInside || !pstLimit->u64NextMs.compare_exchange_strong(u64Next, u64NowMs + u32IntervalMs)) {
        pstLimit->u32Suppressed.fetch_add(1);
        return 0;
    }
    return pstLimit->u32Suppressed.exchange(0) + 1;
}
