// Host stand-ins of the UART, watchdog, GPIO, key scan and image buffer:
// record their calls, answer with scripted results, start no thread and touch
// no device.
#include "tests/support/call_log.h"
#include "device/devctl.h"
#include "device/image.h"
#include "device/uart.h"

// Replaces the hardware functions with one-line forwards to FAKE_Call(), each passing its own name
// and, where it has arguments to show, a printf format with them. The int32_t functions hand the
// result of that call straight back to the code under test.
int32_t UartOpen(int32_t s32Port) { return FAKE_Call("UartOpen", "%d", s32Port); }
int32_t UartClose(int32_t s32Port) { return FAKE_Call("UartClose", "%d", s32Port); }
// Reads the fields without a check, so pstAttr must point to a filled record.
int32_t UartSetAttribute(int32_t s32Port, const UART_ATTR_S* pstAttr) {
    return FAKE_Call("UartSetAttribute", "%d,%u,%u,%u,%u", s32Port, pstAttr->u32BaudRate, pstAttr->u32DataBits,
                     pstAttr->u32Parity, pstAttr->u32StopBits);
}
// The data pointer is unnamed and never read: the text holds port and length, not the bytes sent.
int32_t UartSend(int32_t s32Port, const void*, int32_t s32Len) { return FAKE_Call("UartSend", "%d,%d", s32Port, s32Len); }
int32_t UartRegisterRecvProc(int32_t s32Port, UART_RECV_PROC_FN pfnProc) {
    // The procedure is never called or kept, and only its presence goes into the text, as an
    // address could differ from run to run.
    return FAKE_Call("UartRegisterRecvProc", "%d,%s", s32Port, pfnProc ? "proc" : "null");
}
int32_t UartRecvRunning(void) { return FAKE_Call("UartRecvRunning"); }
// The void functions drop the result of FAKE_Call(), so a scripted value cannot reach their
// caller.
void UartRecvStop(void) { FAKE_Call("UartRecvStop"); }

int32_t WdtStart(void) { return FAKE_Call("WdtStart"); }
void WdtKeepAlive(void) { FAKE_Call("WdtKeepAlive"); }
void WdtReboot(void) { FAKE_Call("WdtReboot"); }

int32_t GPIO_INIT(int32_t s32Pin) { return FAKE_Call("GPIO_INIT", "%d", s32Pin); }
int32_t GPIO_SET_DIR_OUT(int32_t s32Pin) { return FAKE_Call("GPIO_SET_DIR_OUT", "%d", s32Pin); }
int32_t GPIO_SET_VALUE(int32_t s32Pin, int32_t s32Value) {
    return FAKE_Call("GPIO_SET_VALUE", "%d,%d", s32Pin, s32Value);
}

int32_t KeyInit(void) { return FAKE_Call("KeyInit"); }
int32_t KeyAttach(KEY_EVENT_PROC_FN pfnProc) { return FAKE_Call("KeyAttach", "%s", pfnProc ? "proc" : "null"); }
int32_t KeyStart(void) { return FAKE_Call("KeyStart"); }

int32_t ImageInit(void) { return FAKE_Call("ImageInit"); }
int32_t ImageDeinit(void) { return FAKE_Call("ImageDeinit"); }
