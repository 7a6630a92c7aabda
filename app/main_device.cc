// Core glue over the device services: the IR UART (open, receive start, the
// frame scanner that forwards IR frames to the transmitter, sends from the
// control API), the key events (factory reset, EDID upload) and the EDID
// upload over the HTTP client.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/main_server.h"
#include "base/log.h"
#include "device/devctl.h"
#include "device/uart.h"
#include "media/media.h"
#include "net/devsearch_client.h"
#include "net/httpclient.h"

namespace {
constexpr int32_t kUartGpio = 72;
constexpr uint32_t kIrScanMin = 10;  // frames are looked for while more than this is held
constexpr uint32_t kEdidMax = 512;
constexpr uint16_t kHttpPort = 80;
constexpr int32_t kHttpSendTimeoutS = 2;
constexpr int32_t kEdidRequestSize = 2052;
constexpr const char* kEdidPath = "/cgi-bin/edid_data?cmd=55";

// Used by the UART thread only.
uint8_t* g_pu8IrBuf = nullptr;
uint32_t g_u32IrLen = 0;

// EDID record handed to the upload: u32 length (little-endian), the bytes.
typedef struct MAIN_EDID_BODY_S {
    uint8_t au8Len[4];
    uint8_t au8Edid[kEdidMax];
} MAIN_EDID_BODY_S;
static_assert(sizeof(MAIN_EDID_BODY_S) == 516, "EDID upload record is 516 bytes");

uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// 1 when a transmitter was found and its reply is valid; its address text is
// copied into pszIp (32 bytes).
bool TransmitterKnown(char* pszIp) {
    if (g_stMainServerAttr.enState.load() <= MAIN_STATE_DISCOVER || !MAIN_Devsearchserver_GetTxIp(pszIp)) return false;
    return pszIp[0] != '\0';
}

// A base EDID block: the fixed header and a block-0 checksum of 0.
bool EdidValid(const uint8_t* pu8Edid, uint32_t u32Len) {
    static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (u32Len < 128 || memcmp(pu8Edid, kHeader, sizeof(kHeader)) != 0) return false;
    uint8_t u8Sum = 0;
    for (uint32_t i = 0; i < 128; ++i) u8Sum = (uint8_t)(u8Sum + pu8Edid[i]);
    return u8Sum == 0;
}

// GPIO 72 driven high when reception starts.
void MAIN_Uart_GpioEnable(void) {
    GPIO_INIT(kUartGpio);
    GPIO_SET_DIR_OUT(kUartGpio);
    GPIO_SET_VALUE(kUartGpio, 1);
}

// Appends to the IR buffer; on overflow the newest bytes are kept.
void IrAppend(const uint8_t* pu8Data, uint32_t u32Len) {
    if (u32Len >= MAIN_IR_BUF_SIZE) {
        LOG_WARN("IR buffer overflow: %u bytes dropped\n", g_u32IrLen + u32Len - MAIN_IR_BUF_SIZE);
        memcpy(g_pu8IrBuf, pu8Data + (u32Len - MAIN_IR_BUF_SIZE), MAIN_IR_BUF_SIZE);
        g_u32IrLen = MAIN_IR_BUF_SIZE;
        return;
    }
    if (g_u32IrLen + u32Len > MAIN_IR_BUF_SIZE) {
        uint32_t u32Drop = g_u32IrLen + u32Len - MAIN_IR_BUF_SIZE;
        LOG_WARN("IR buffer overflow: %u bytes dropped\n", u32Drop);
        memmove(g_pu8IrBuf, g_pu8IrBuf + u32Drop, g_u32IrLen - u32Drop);
        g_u32IrLen -= u32Drop;
    }
    memcpy(g_pu8IrBuf + g_u32IrLen, pu8Data, u32Len);
    g_u32IrLen += u32Len;
}

// Forwards every whole frame held and keeps what is left at the start.
void IrScan(void) {
    uint32_t u32Pos = 0;
    while (g_u32IrLen - u32Pos > kIrScanMin) {
        const uint8_t* p = g_pu8IrBuf + u32Pos;
        uint32_t u32Left = g_u32IrLen - u32Pos;
        if (Le16(p) == 0x0000 && Le16(p + 2) == 0xFFFF) {
            uint32_t u32Total = Le16(p + 4);
            if (u32Total >= MAIN_IR_HEAD_LEN && u32Total <= MAIN_IR_BUF_SIZE) {
                if (u32Total > u32Left) break;  // the rest of the frame comes later
                if (MAIN_HttpClinet_IrData(p, (int32_t)u32Total) != 0) puts("MAIN_HttpClinet_IrData err");
                u32Pos += u32Total;
                continue;
            }
        }
        ++u32Pos;
    }
    if (u32Pos == g_u32IrLen) {
        g_u32IrLen = 0;
    } else if (u32Pos > 0) {
        memmove(g_pu8IrBuf, g_pu8IrBuf + u32Pos, g_u32IrLen - u32Pos);
        g_u32IrLen -= u32Pos;
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// UART

int MAIN_Uart_DefConfig(MAIN_UART_ATTR_S* pstUartAttr) {
    pstUartAttr->bOpen = 0;
    pstUartAttr->s32Port = 1;
    pstUartAttr->stAttr = UART_ATTR_S{9, 8, 0, 0};
    return 0;
}

int MAIN_Uart_Init(MAIN_UART_ATTR_S* pstUartAttr) {
    if (pstUartAttr->bOpen) return 0;
    if (UartOpen(pstUartAttr->s32Port) < 0) {
        puts("UartOpen failed!");
        return -1;
    }
    if (UartSetAttribute(pstUartAttr->s32Port, &pstUartAttr->stAttr) != 0) {
        puts("UartSetAttribute failed!");
        return -1;
    }
    pstUartAttr->bOpen = 1;
    return 0;
}

int MAIN_Uart_Deinit(MAIN_UART_ATTR_S* pstUartAttr) {
    if (!pstUartAttr->bOpen) return 0;
    if (UartClose(pstUartAttr->s32Port) != 0) {
        puts("UartClose failed!");
        return -1;
    }
    pstUartAttr->bOpen = 0;
    return 0;
}

int MAIN_Uart_RecvStart(MAIN_UART_ATTR_S* pstUartAttr) {
    if (UartRegisterRecvProc(pstUartAttr->s32Port, MAIN_Uart_RecvProc) != 0) {
        puts("UartRegisterRecvProc failed!");
        return -1;
    }
    if (g_pu8IrBuf == nullptr) {
        g_pu8IrBuf = static_cast<uint8_t*>(malloc(MAIN_IR_BUF_SIZE));
        if (g_pu8IrBuf == nullptr) {
            puts("malloc IR buffer failed!");
            return -1;
        }
    }
    g_u32IrLen = 0;
    if (UartRecvRunning() != 0) {
        puts("UartRecvRunning failed!");
        return -1;
    }
    MAIN_Uart_GpioEnable();
    return 0;
}

int MAIN_Uart_RecvStop(MAIN_UART_ATTR_S*) {
    UartRecvStop();
    free(g_pu8IrBuf);
    g_pu8IrBuf = nullptr;
    g_u32IrLen = 0;
    return 0;
}

int MAIN_Uart_SendData(MAIN_UART_ATTR_S* pstUartAttr, const void* pData, int32_t s32Len) {
    if (!pstUartAttr->bOpen) {
        puts("Uart not open");
        return -1;
    }
    if (UartSend(pstUartAttr->s32Port, pData, s32Len) != 0) {
        puts("UartSend failed!");
        return -1;
    }
    return 0;
}

//  0       2       4       6
//  +-------+-------+-------+------------------+
//  | 0000  | FFFF  | total | IR code data ... |   little-endian u16 words;
//  +-------+-------+-------+------------------+   total counts the header
// A header is taken only with 6 <= total <= 2048; anything else moves the
// scan on by one byte. What is left after a scan is shorter than the buffer.
int32_t MAIN_Uart_RecvProc(int32_t s32Port, const uint8_t* pu8Data, int32_t s32Len) {
    if (s32Port != g_stMainServerAttr.stUartAttr.s32Port || g_pu8IrBuf == nullptr || pu8Data == nullptr ||
        s32Len <= 0)
        return 0;
    // Appended in pieces that fit, each scanned before the next, so that the
    // bytes after a frame of up to the buffer's size never push it out.
    for (uint32_t u32Done = 0; u32Done < (uint32_t)s32Len;) {
        uint32_t u32Piece = std::min((uint32_t)s32Len - u32Done, MAIN_IR_BUF_SIZE - g_u32IrLen);
        if (u32Piece == 0) u32Piece = (uint32_t)s32Len - u32Done;  // IrAppend keeps the tail
        IrAppend(pu8Data + u32Done, u32Piece);
        u32Done += u32Piece;
        IrScan();
    }
    return 0;
}

int32_t MAIN_HttpClinet_IrData(const uint8_t* pu8Frame, int32_t s32Len) {
    char azIp[32];
    if (!TransmitterKnown(azIp)) return 0;
    devsearch_client_senddata(g_stMainServerAttr.stNetServerAttr.stDevsearchAttr.pstHandle, azIp, pu8Frame, s32Len);
    return 0;
}

// ---------------------------------------------------------------------------
// Keys

int MAIN_KeyScan_start(void) {
    int32_t s32Ret = KeyInit();
    if (s32Ret != 0) {
        printf("KeyInit failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = KeyAttach(MAIN_KeyScan_EventProc);
    if (s32Ret != 0) {
        printf("KeyAttach failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = KeyStart();
    if (s32Ret != 0) {
        printf("KeyStart failed with %#x!\n", s32Ret);
        return -1;
    }
    return 0;
}

int MAIN_CONFIG_Reset(void) {
    int s32Ret = Config_reset();
    if (s32Ret != 0) {
        printf("Config_reset failed with %#x!\n", s32Ret);
        return -1;
    }
    return 0;
}

int32_t MAIN_KeyScan_EventProc(int32_t s32Event) {
    switch (s32Event) {
        case KEY_EVENT_LONG:
            MAIN_CONFIG_Reset();
            WdtReboot();
            break;
        case KEY_EVENT_UP:
            break;
        case KEY_EVENT_DOWN:
            MAIN_Edid_Send();
            break;
        default:
            printf("unsupported event %d\n", s32Event);
            break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// EDID upload

void MAIN_Edid_Send(void) {
    MAIN_EDID_BODY_S stBody;
    memset(&stBody, 0, sizeof(stBody));
    uint32_t u32Len = 0;
    int32_t s32Ret = MI_Media_Vo_GetEdid(0, &u32Len, stBody.au8Edid);
    if (s32Ret != 0 || u32Len < 1) {
        printf("MI_Media_Vo_GetEdid failed 0x%x EdidLength[%d]\n", s32Ret, (int)u32Len);
        return;
    }
    if (u32Len > kEdidMax) u32Len = kEdidMax;
    if (!EdidValid(stBody.au8Edid, u32Len)) {
        printf("EDID of %u bytes has no valid base block, not sent\n", u32Len);
        return;
    }
    for (int i = 0; i < 4; ++i) stBody.au8Len[i] = (uint8_t)(u32Len >> (8 * i));
    MAIN_HttpClinet_EdidData(&stBody, (int32_t)u32Len + 4);
}

int32_t MAIN_HttpClinet_EdidData(const void* pBody, int32_t s32Len) {
    char azIp[32];
    if (!TransmitterKnown(azIp)) return 0;
    int32_t s32Sock = HttpClient_Connect(azIp, kHttpPort);
    if (s32Sock < 0) return -1;
    char azRequest[kEdidRequestSize];
    int32_t s32Ret = -1;
    int32_t s32ReqLen = HttpClient_BuildPost(azRequest, sizeof(azRequest), kEdidPath, azIp, pBody, s32Len);
    if (s32ReqLen > 0 && HttpClient_Send(s32Sock, azRequest, s32ReqLen, kHttpSendTimeoutS) == 0) s32Ret = 0;
    close(s32Sock);
    return s32Ret;
}
