// UART ports "/dev/ttyS0".."/dev/ttyS3": line settings, send, and one shared
// receive thread that hands every chunk of received bytes (at most 128) to
// the port's receive procedure. Results 0 / -1 unless said otherwise.
#ifndef RX_DEVICE_UART_H
#define RX_DEVICE_UART_H

#include <cstdint>

constexpr int32_t UART_PORT_MAX = 4;
constexpr int32_t UART_RECV_CHUNK = 128;

// Line settings.
typedef struct UART_ATTR_S {
    uint32_t u32BaudRate;  // index 0..14: 300 .. 921600 (9 = 57600)
    uint32_t u32DataBits;  // 5..8
    uint32_t u32Parity;    // 0 none, 1 odd, 2 even
    uint32_t u32StopBits;  // 0 one, 2 two
} UART_ATTR_S;

// Receive procedure: (port, bytes, count) -> 0 handled. Runs on the receive
// thread and must return quickly.
typedef int32_t (*UART_RECV_PROC_FN)(int32_t s32Port, const uint8_t* pu8Data, int32_t s32Len);

// Opens a closed port (read-write, non-blocking); the descriptor or -1.
int32_t UartOpen(int32_t s32Port);
int32_t UartClose(int32_t s32Port);
int32_t UartSetAttribute(int32_t s32Port, const UART_ATTR_S* pstAttr);
// One write of all bytes; a short write discards the pending output, -1.
int32_t UartSend(int32_t s32Port, const void* pData, int32_t s32Len);
// Bytes of one read, or -1.
int32_t UartRecv(int32_t s32Port, void* pBuf, int32_t s32Size);
// Switches the port to blocking reads and stores its procedure.
int32_t UartRegisterRecvProc(int32_t s32Port, UART_RECV_PROC_FN pfnProc);
// Starts the shared receive thread (real-time FIFO priority 88 when allowed);
// 0 or the thread-creation error. Nothing when it runs.
int32_t UartRecvRunning(void);
// Clears the running flag and joins the thread.
void UartRecvStop(void);

#endif  // RX_DEVICE_UART_H
