// One step of a start or stop sequence: a call whose non-zero result is
// reported as "<name> failed with <code>!" and ends the sequence with -1.
// The caller keeps its own return, so a step reads
//     if (RX_StepOut("KeyInit", KeyInit()) != 0) return -1;
#ifndef RX_BASE_STEP_H
#define RX_BASE_STEP_H

#include <cstdint>

// 0 when s32Ret is 0; else prints "<pszName> failed with <s32Ret in %#x>!"
// on standard output (just "failed with ...!" when pszName is NULL) and
// returns -1.
int32_t RX_StepOut(const char* pszName, int32_t s32Ret);

// The same as an error record of the logger, with the caller's function and
// line.
int32_t RX_StepLog(const char* pszFunc, int32_t s32Line, const char* pszName, int32_t s32Ret);
#define RX_STEP_LOG(pszName, s32Ret) RX_StepLog(__FUNCTION__, __LINE__, (pszName), (s32Ret))

#endif  // RX_BASE_STEP_H
