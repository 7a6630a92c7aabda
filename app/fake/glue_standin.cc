// Host stand-ins of the core glue that other work items complete: the web
// data procedure, the UART receive procedure and the
// key event procedure. Each records its call in the shared call
// log and answers with its scripted result; none starts a thread.
#include <cstdio>
#include <cstring>

#include "tests/support/call_log.h"
#include "app/main_server.h"

int32_t MAIN_Webserver_DataProc(int32_t s32Type, void*, int32_t s32Len, void*) {
    return FAKE_Call("MAIN_Webserver_DataProc", "%d,%d", s32Type, s32Len);
}

int32_t MAIN_Uart_RecvProc(int32_t s32Port, const uint8_t*, int32_t s32Len) {
    return FAKE_Call("MAIN_Uart_RecvProc", "%d,%d", s32Port, s32Len);
}

int32_t MAIN_KeyScan_EventProc(int32_t s32Event) { return FAKE_Call("MAIN_KeyScan_EventProc", "%d", s32Event); }
