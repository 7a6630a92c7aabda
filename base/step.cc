// Steps of start and stop sequences (see step.h).
#include "base/step.h"

#include <cstdio>

#include "base/log.h"

// Reports any non-zero result of a step and maps it to -1, so callers test one failure value and
// the original code survives only in the text.
int32_t RX_StepOut(const char* pszName, int32_t s32Ret) {
    if (s32Ret == 0) return 0;
    printf("%s%sfailed with %#x!\n", pszName ? pszName : "", pszName ? " " : "", (unsigned)s32Ret);
    return -1;
}

int32_t RX_StepLog(const char* pszFunc, int32_t s32Line, const char* pszName, int32_t s32Ret) {
    if (s32Ret == 0) return 0;
    // Calls LOG_Printf directly, as LOG_ERR would record this function and line instead of the
    // caller's.
    LOG_Printf(LOG_LEVEL_ERR, pszFunc, s32Line, "%s%sfailed with %#x!\n", pszName ? pszName : "", pszName ? " " : "",
               (unsigned)s32Ret);
    return -1;
}
