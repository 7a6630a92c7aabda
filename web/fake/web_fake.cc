// Host stand-in of the web server glue: records its calls, answers with
// scripted results, starts no thread.
#include "tests/support/call_log.h"
#include "web/webserver.h"

int32_t Webserver_Init(void) { return FAKE_Call("Webserver_Init"); }
int32_t Webserver_DeInit(void) { return FAKE_Call("Webserver_DeInit"); }
int32_t Webserver_RegisterProc(WEBSERVER_DATA_PROC_FN pfnProc) {
    return FAKE_Call("Webserver_RegisterProc", "%s", pfnProc ? "proc" : "null");
}
int32_t Webserver_Start(const char* pszConf, int32_t s32Port) {
    return FAKE_Call("Webserver_Start", "%s,%d", pszConf ? pszConf : "(null)", s32Port);
}
int32_t Webserver_stop(void) { return FAKE_Call("Webserver_stop"); }
// Not recorded: the core registers its credential check before every start.
int32_t Webserver_RegisterAuthCheck(WEBSERVER_AUTH_FN) { return 0; }
uint32_t Webserver_GetClientAddr(void) { return 0; }
int32_t Webserver_MovePort(int32_t s32Port) { return FAKE_Call("Webserver_MovePort", "%d", s32Port); }
