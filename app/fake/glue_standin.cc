// Host stand-ins of the core glue that other work items complete: the web
// data procedure. Each records its call in the shared call log and answers
// with its scripted result; none starts a thread.
#include <cstdio>
#include <cstring>

#include "tests/support/call_log.h"
#include "app/main_server.h"

int32_t MAIN_Webserver_DataProc(int32_t s32Type, void*, int32_t s32Len, void*) {
    return FAKE_Call("MAIN_Webserver_DataProc", "%d,%d", s32Type, s32Len);
}
