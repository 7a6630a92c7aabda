// Shared call recorder of the host stand-ins (see call_log.h).
#include "tests/support/call_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {
// Far above what a test records; bounds the log of a long-running program.
constexpr size_t kMaxLines = 1u << 18;

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> log;
    std::map<std::string, std::deque<int32_t>> queued;
    std::map<std::string, int32_t> fixed;
    FAKE_CALL_HOOK_FN pfHook = nullptr;
    void* pHookUser = nullptr;
};

Recorder& Rec() {
    static Recorder r;
    return r;
}

bool StartsWith(const std::string& s, const char* p) { return strncmp(s.c_str(), p, strlen(p)) == 0; }
}  // namespace

namespace {
int32_t Record(const char* pszName, const char* args);
}

int32_t FAKE_Call(const char* pszName) { return Record(pszName, ""); }

int32_t FAKE_Call(const char* pszName, const char* pszArgFmt, ...) {
    char args[512];
    va_list ap;
    va_start(ap, pszArgFmt);
    vsnprintf(args, sizeof(args), pszArgFmt, ap);
    va_end(ap);
    return Record(pszName, args);
}

namespace {
int32_t Record(const char* pszName, const char* args) {
    std::string name(pszName);
    std::string line = name + "(" + args + ")";

    Recorder& r = Rec();
    int32_t s32Result = 0;
    FAKE_CALL_HOOK_FN pfHook;
    void* pUser;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // A long run (the receiver links the stand-ins) keeps the newest lines only.
        if (r.log.size() >= kMaxLines) r.log.erase(r.log.begin(), r.log.begin() + kMaxLines / 2);
        r.log.push_back(line);
        auto q = r.queued.find(name);
        if (q != r.queued.end() && !q->second.empty()) {
            s32Result = q->second.front();
            q->second.pop_front();
        } else {
            auto f = r.fixed.find(name);
            if (f != r.fixed.end()) s32Result = f->second;
        }
        pfHook = r.pfHook;
        pUser = r.pHookUser;
    }
    if (pfHook != nullptr) pfHook(name, line, pUser);
    return s32Result;
}
}  // namespace

void FAKE_PushResult(const char* pszName, int32_t s32Result) {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    Rec().queued[pszName].push_back(s32Result);
}

void FAKE_SetResult(const char* pszName, int32_t s32Result) {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    Rec().fixed[pszName] = s32Result;
}

std::vector<std::string> FAKE_CallLog(const char* pszPrefix) {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    if (pszPrefix == nullptr) return Rec().log;
    std::vector<std::string> out;
    for (const std::string& s : Rec().log)
        if (StartsWith(s, pszPrefix)) out.push_back(s);
    return out;
}

int FAKE_CallIndex(const char* pszLine) {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    for (size_t i = 0; i < Rec().log.size(); ++i)
        if (StartsWith(Rec().log[i], pszLine)) return (int)i;
    return -1;
}

int FAKE_CallCount(const char* pszLine) {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    int n = 0;
    for (const std::string& s : Rec().log)
        if (StartsWith(s, pszLine)) ++n;
    return n;
}

void FAKE_SetCallHook(FAKE_CALL_HOOK_FN pfHook, void* pUser) {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    Rec().pfHook = pfHook;
    Rec().pHookUser = pUser;
}

void FAKE_Reset(void) {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    Rec().log.clear();
    Rec().queued.clear();
    Rec().fixed.clear();
    Rec().pfHook = nullptr;
    Rec().pHookUser = nullptr;
}
