// The embedded web server: thread entry, settings, and the hooks through
// which the control program answers requests inside its own process.
#ifndef RX_WEB_WEBD_H
#define RX_WEB_WEBD_H

#include <semaphore.h>

#include <atomic>
#include <cstdint>

struct httpd_conn;

// Filled by the internal CGI procedure; zeroed before each call.
typedef struct WEBD_RESPONSE_S {
    int32_t s32Valid;         // 1: the record describes the response
    int32_t s32Mode;          // 0 no Content-Length, 1 the same (no file behind), other: no header
    int32_t s32Status;
    char azTitle[64];
    char azExtraHeader[64];   // header lines each ending "\r\n", or ""
    char azContentType[64];   // may hold one "%s" for the charset; "" none
} WEBD_RESPONSE_S;

// Appends formatted text (at most 2047 characters) to the pending response.
typedef int (*WEBD_WRITER_FN)(struct httpd_conn* hc, const char* fmt, ...);
// 0: the record describes the response.
typedef int32_t (*InternalCgiProc)(struct httpd_conn* hc, WEBD_WRITER_FN pfnWrite, WEBD_RESPONSE_S* pstResp);
// 0 accepts user and password for a rule of the given level.
typedef int32_t (*AuthProc)(const char* pszUser, const char* pszPasswd, int32_t s32Level);
// 200 lets the server go on; anything else: the hook owns the socket now.
typedef int32_t (*RawRequestProc)(int s32Fd, const char* pszData, int32_t s32Len);
// The most bytes (request head and body together) the server holds for an
// internal request before its procedure runs. A request that declares more
// is not read further: the procedure sees its body incomplete.
typedef int64_t (*BodyLimitProc)(const struct httpd_conn* hc);

int32_t WEBD_RegisterInternalCgiProc(InternalCgiProc pfn);
int32_t WEBD_RegisterAuthProc(AuthProc pfn);
int32_t WEBD_RegisterRawRequestProc(RawRequestProc pfn);
// None registered: what the connection's read buffer holds (HTTPD_READ_MAX).
int32_t WEBD_RegisterBodyLimitProc(BodyLimitProc pfn);

// Settings beyond the argument vector, taken at each start.
typedef struct WEBD_SETTINGS_S {
    int32_t s32HttpsPort;        // TLS listener port (443); -1 none; 0 any free port
    int32_t s32MaxConns;         // connection cap; 0: as many as descriptors allow
    int32_t s32ReadIdleSec;      // silence while reading a request before 408 (60)
    int32_t s32HeadDeadlineSec;  // whole request head (and an internal body) must arrive within this (60)
    int32_t s32SendIdleSec;      // a client not reading for this long is dropped (300)
    char azRoot[256];            // web root when no "-d" is given; "" the working directory
    char azBindAddr[64];         // address to bind when no "-h" is given; "" all IPv4 addresses
    int32_t s32CgiIntMs;         // a CGI program still running after this is interrupted (30000)
    int32_t s32CgiKillMs;        // and killed this long after the interrupt (5000)
} WEBD_SETTINGS_S;

void WEBD_DefaultSettings(WEBD_SETTINGS_S* pstSet);
// Replaces the settings used from the next start on.
void WEBD_SetSettings(const WEBD_SETTINGS_S* pstSet);

typedef struct WEBD_ARG_S {
    int32_t argc;
    char** argv;
} WEBD_ARG_S;

// Thread entry (pthread signature); returns 0 after an orderly stop.
void* WEBD_Main(void* pArg);
// The HTTP port setting of the current or last start.
int32_t WEBD_GetPort(void);
// Ports the listeners are bound to (after the start semaphore), 0 when none.
int32_t WEBD_GetBoundPort(void);
int32_t WEBD_GetBoundHttpsPort(void);
// Wakes the loop so that a cleared running flag is seen at once.
void WEBD_Wake(void);
// From the server thread only: binds the HTTP listener on a new port now
// (-1 when that fails, nothing changed) and swaps it for the old one at the
// end of the current pass, after the answer in progress was queued.
int32_t WEBD_MovePort(int32_t s32Port);

// Running flag: set before the thread starts, cleared to stop it.
extern std::atomic<int32_t> g_bWebServerRun;
// Posted once the listening sockets exist.
extern sem_t g_semWebServerStart;

#endif  // RX_WEB_WEBD_H
