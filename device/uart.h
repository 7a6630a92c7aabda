// UART ports as the core sees them. Results 0 / -1.
#ifndef RX_DEVICE_UART_H
#define RX_DEVICE_UART_H

#include <cstdint>

// Line settings.
typedef struct UART_ATTR_S {
    uint32_t u32BaudRate;  // index 0..14 (9 = 57600)
    uint32_t u32DataBits;  // 5..8
    uint32_t u32Parity;    // 0 none, 1 odd, 2 even
    uint32_t u32StopBits;  // 0 one, 2 two
} UART_ATTR_S;

// Receive procedure: (port, bytes, count) -> 0 handled.
typedef int32_t (*UART_RECV_PROC_FN)(int32_t s32Port, const uint8_t* pu8Data, int32_t s32Len);

// Descriptor or -1.
int32_t UartOpen(int32_t s32Port);
int32_t UartClose(int32_t s32Port);
int32_t UartSetAttribute(int32_t s32Port, const UART_ATTR_S* pstAttr);
int32_t UartSend(int32_t s32Port, const void* pData, int32_t s32Len);
int32_t UartRegisterRecvProc(int32_t s32Port, UART_RECV_PROC_FN pfnProc);
// Starts the shared receive thread.
int32_t UartRecvRunning(void);
void UartRecvStop(void);

#endif  // RX_DEVICE_UART_H
