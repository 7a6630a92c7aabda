// Shared call recorder of the host stand-ins.
//
// Every stand-in (repeater API, media layer, stream client, discovery, DHCP,
// web server, device services, core glue not built yet) appends one line per
// call, "Name(arg,arg)", answers with a scripted result and may run a test
// hook after recording. Thread-safe; tests read and clear it between cases.
// The log keeps the newest 2^17..2^18 lines of a long run.
#ifndef RX_TESTS_SUPPORT_CALL_LOG_H
#define RX_TESTS_SUPPORT_CALL_LOG_H

#include <cstdint>
#include <string>
#include <vector>

// Called after a call was recorded, on the caller's thread.
typedef void (*FAKE_CALL_HOOK_FN)(const std::string& strName, const std::string& strLine, void* pUser);

// Record strName plus its formatted argument list; runs the hook; returns the
// scripted result for strName (next queued one, else the fixed one, else 0).
int32_t FAKE_Call(const char* pszName, const char* pszArgFmt, ...) __attribute__((format(printf, 2, 3)));
// The same for a call without arguments.
int32_t FAKE_Call(const char* pszName);

// Script: a queued result is used once, in order; a fixed one every time after.
void FAKE_PushResult(const char* pszName, int32_t s32Result);
void FAKE_SetResult(const char* pszName, int32_t s32Result);

// The lines recorded so far ("Name(args)"), optionally only those whose name
// starts with pszPrefix.
std::vector<std::string> FAKE_CallLog(const char* pszPrefix = nullptr);
// Index of the first line starting with pszLine (name or whole line), -1 if none.
int FAKE_CallIndex(const char* pszLine);
// Count of recorded lines that start with pszLine.
int FAKE_CallCount(const char* pszLine);

void FAKE_SetCallHook(FAKE_CALL_HOOK_FN pfHook, void* pUser);
// Forget the log, the scripts and the hook.
void FAKE_Reset(void);

#endif  // RX_TESTS_SUPPORT_CALL_LOG_H
