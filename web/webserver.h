// The web server glue operations the core calls: start and stop of the
// server thread and the registration of the data procedure. Results 0 / -1.
#ifndef RX_WEB_WEBSERVER_H
#define RX_WEB_WEBSERVER_H

#include <cstdint>

// Request kinds handed to the data procedure.
typedef enum WEBSERVER_DATA_TYPE_E {
    WEBSERVER_DATA_IRDATA = 1,
    WEBSERVER_DATA_UPDATE = 2,
    WEBSERVER_DATA_PVT_SUBMIT = 3,
    WEBSERVER_DATA_PVT_QUERY = 4,
    WEBSERVER_DATA_JSON = 6,
    WEBSERVER_DATA_INFO = 7,
} WEBSERVER_DATA_TYPE_E;

// (kind, data, length, reply buffer) -> 0 handled.
typedef int32_t (*WEBSERVER_DATA_PROC_FN)(int32_t s32Type, void* pData, int32_t s32Len, void* pOut);

int32_t Webserver_Init(void);
int32_t Webserver_DeInit(void);
int32_t Webserver_RegisterProc(WEBSERVER_DATA_PROC_FN pfnProc);
// Starts the server thread with the configuration file and port; returns once it listens.
int32_t Webserver_Start(const char* pszConf, int32_t s32Port);
int32_t Webserver_stop(void);

// (user, password, level) -> 0 when they name a web account that a path rule
// of that level admits. The glue's path-authentication procedure asks it.
typedef int32_t (*WEBSERVER_AUTH_FN)(const char* pszUser, const char* pszPasswd, int32_t s32Level);
int32_t Webserver_RegisterAuthCheck(WEBSERVER_AUTH_FN pfnCheck);
// IPv4 address (network byte order) of the client whose request the data
// procedure is answering; 0 outside a request.
uint32_t Webserver_GetClientAddr(void);
// Moves the running server to a new port from inside a request: the new port
// is bound at once (-1 when it cannot be, nothing changes); the old listener
// closes once the answer in progress is queued.
int32_t Webserver_MovePort(int32_t s32Port);

#endif  // RX_WEB_WEBSERVER_H
