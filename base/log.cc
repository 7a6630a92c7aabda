// Logger: see log.h for the record layout.
#include "base/log.h"

#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {
// Turns one printf-style call into one finished record: the message is formatted into a bounded
// buffer, the function name is cut to its column, and both are joined with time, colour and level
// name before a single fwrite. Names and descriptions are parallel tables that share the index
// from LevelIndex(). The two stream pointers are the only state kept between calls.
struct LevelDesc {
    const char* pszColour;
    int bToStderr;
};

// Name texts, indexed by LevelIndex(); entry 0 is every other level.
constexpr char kLevelNames[6][16] = {"none", "err", "pri", "dbg", "warning", "t_dbg"};
constexpr LevelDesc kLevels[6] = {
    {"", 0},
    {"\x1b[1;31m", 1},
    {"\x1b[0;32;32m", 0},
    {"\x1b[1;37m", 0},
    {"\x1b[1;33m", 1},
    {"\x1b[1;35m", 1},
};
static_assert(sizeof(kLevelNames) / sizeof(kLevelNames[0]) == sizeof(kLevels) / sizeof(kLevels[0]),
              "one description per level name");
constexpr const char* kReset = "\x1b[m";

// Levels are single bits, so they cannot index the tables directly. A combination such as 3 (ERR
// and PRI) matches no case and gives 0, whose record is dropped.
int LevelIndex(uint32_t u32Level) {
    switch (u32Level) {
        case LOG_LEVEL_ERR: return 1;
        case LOG_LEVEL_PRI: return 2;
        case LOG_LEVEL_DBG: return 3;
        case LOG_LEVEL_WARNING: return 4;
        case LOG_LEVEL_T_DBG: return 5;
        default: return 0;
    }
}

std::atomic<FILE*> g_pOut{nullptr};
std::atomic<FILE*> g_pErr{nullptr};
}  // namespace

void LOG_SetStreams(FILE* pOut, FILE* pErr) {
    g_pOut.store(pOut);
    g_pErr.store(pErr);
}

void LOG_Printf(uint32_t u32Level, const char* pszFunc, int32_t s32Line, const char* pszFmt, ...) {
    u32Level &= 0xFFu;
    if (u32Level == 0) return;
    int idx = LevelIndex(u32Level);

    char msg[LOG_MSG_MAX + 1];
    va_list ap;
    va_start(ap, pszFmt);
    int n = vsnprintf(msg, sizeof(msg), pszFmt, ap);
    va_end(ap);
    FILE* out = g_pOut.load() ? g_pOut.load() : stdout;
    FILE* err = g_pErr.load() ? g_pErr.load() : stderr;
    if (n < 0) {
        fprintf(out, "%serr: vsnprintf failed.\n%s", kLevels[1].pszColour, kReset);
        return;
    }
    // n is the length the whole message would have had. When it was cut, characters 0..1899 are
    // kept and the last three become "..\n", so the record still ends its line; the fourth byte
    // copied is the terminator at 1900.
    if (n > LOG_MSG_MAX) memcpy(msg + LOG_MSG_MAX - 3, "..\n", 4);

    char func[LOG_FUNC_MAX + 1];
    const char* f = pszFunc ? pszFunc : "";
    size_t flen = strlen(f);
    // A 25-character name keeps its first 18 characters plus "..", again 20 in all.
    if (flen > (size_t)LOG_FUNC_MAX) {
        memcpy(func, f, LOG_FUNC_MAX - 2);
        memcpy(func + LOG_FUNC_MAX - 2, "..", 3);
    } else {
        memcpy(func, f, flen + 1);
    }

    if (idx == 0) return;

    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);

    char rec[LOG_MSG_MAX + 256];
    int len = snprintf(rec, sizeof(rec), "%s[%04d%02d%02d %02d:%02d:%02d] [%-20s %04d] %s: %s%s",
                       kLevels[idx].pszColour, tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour,
                       tmv.tm_min, tmv.tm_sec, func, (int)s32Line, kLevelNames[idx], msg, kReset);
    if (len < 0) return;
    // snprintf returns the length it wanted to write, so without this clamp fwrite could read past
    // rec.
    if ((size_t)len >= sizeof(rec)) len = (int)sizeof(rec) - 1;
    FILE* stream = kLevels[idx].bToStderr ? err : out;
    fwrite(rec, 1, (size_t)len, stream);
    fflush(stream);
}
