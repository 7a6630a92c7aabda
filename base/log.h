// Levelled, coloured console logger (below every layer).
//
// One record: colour, "[YYYYMMDD hh:mm:ss] ", "[%-20s %04d] <level>: ", the
// message (which carries its own line end), reset. Errors, warnings and t_dbg
// go to standard error, pri and dbg to standard output. A record is written
// with one call, so records of different threads never interleave.
#ifndef RX_BASE_LOG_H
#define RX_BASE_LOG_H

#include <cstdint>
#include <cstdio>

enum {
    LOG_LEVEL_ERR = 1,
    LOG_LEVEL_PRI = 2,
    LOG_LEVEL_DBG = 4,
    LOG_LEVEL_WARNING = 8,
    LOG_LEVEL_T_DBG = 16,
};

constexpr int LOG_MSG_MAX = 1900;  // characters of a message kept
constexpr int LOG_FUNC_MAX = 20;   // characters of a function name kept

// Only the low 8 bits of u32Level are looked at; only the five levels print.
void LOG_Printf(uint32_t u32Level, const char* pszFunc, int32_t s32Line, const char* pszFmt, ...)
    __attribute__((format(printf, 4, 5)));

// Tests: send the records meant for standard output / error elsewhere
// (NULL restores the standard streams).
void LOG_SetStreams(FILE* pOut, FILE* pErr);

#define LOG_ERR(...) LOG_Printf(LOG_LEVEL_ERR, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOG_PRI(...) LOG_Printf(LOG_LEVEL_PRI, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOG_DBG(...) LOG_Printf(LOG_LEVEL_DBG, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOG_WARN(...) LOG_Printf(LOG_LEVEL_WARNING, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOG_TDBG(...) LOG_Printf(LOG_LEVEL_T_DBG, __FUNCTION__, __LINE__, __VA_ARGS__)

#endif  // RX_BASE_LOG_H
