// The application core's main record, its process-wide statics, the start-up
// sequence and the receiver loop, and the core glue operations that start-up
// and the loop call.
//
// The main record g_stMainServerAttr lives for the whole run; other parts get
// pointers into its sub-records. Words that other threads write are atomic.
#ifndef RX_APP_MAIN_SERVER_H
#define RX_APP_MAIN_SERVER_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "app/config.h"
#include "device/uart.h"
#include "hdmi/rpt_api.h"
#include "media/media_types.h"
#include "net/devsearch_client.h"
#include "net/dhcpclient.h"
#include "rtspclient/rtspclient.h"

// Receiver states; any other value found by the loop is replaced by IDLE.
// Other parts compare with the numbers: above 2 means a transmitter was found.
typedef enum MAIN_STATE_E {
    MAIN_STATE_IDLE = 1,
    MAIN_STATE_DISCOVER = 2,
    MAIN_STATE_GETATTR = 3,
    MAIN_STATE_CONNECT = 4,
    MAIN_STATE_PLAY = 5,
} MAIN_STATE_E;

// Stream attributes taken from the discovery reply (main thread only).
typedef struct MAIN_STREAM_ATTR_S {
    int32_t s32Online;          // the reply's Enable
    VO_INTF_SYNC_E enIntfSync;  // timing index
    int32_t s32ASyn;            // the reply's audio sync, carried only
    uint32_t u32HdcpMode;       // source HDCP mode: 0 none, 1 HDCP 1.4, 2 HDCP 2.2
    int32_t bChanged;           // 1 when the mode differs from the value held before
} MAIN_STREAM_ATTR_S;

typedef struct MAIN_MEDIA_ATTR_S {
    int32_t s32VdecChn;               // decoder channel, 0
    int32_t s32StillPort;             // still-picture display input port, 0
    int32_t s32VoLayer;               // display layer, 0
    int32_t s32VoPort;                // display port, 0
    MEDIA_VDEC_ATTR_S stVdecAttr;     // 1, 1920, 1080
    MEDIA_STILL_ATTR_S stStillAttr;   // 2, 1920, 1080
    MEDIA_VO_ATTR_S stVoAttr;         // 0x800080, 16
    uint32_t u32HdmiSampleRate;       // 48000
    uint32_t u32HdmiBitDepth;         // code 1: the HDMI output runs (code + 1) x 8 = 16 bits
    int32_t s32AoDev;                 // audio-output device, 2
    MEDIA_AO_ATTR_S stAoAttr;         // 48000, 48000, 1, 1, 1024
    std::atomic<int32_t> bRunning;    // media running: the stream callbacks queue frames
} MAIN_MEDIA_ATTR_S;

typedef struct MAIN_NET_ATTR_S {
    char azEthName[32];  // "eth0"
    char azMac[48];      // lower-case hex pairs with colons
    char azIp[32];       // live address texts
    char azMask[32];
    char azGateway[32];
    char azDns0[32];     // "192.168.10.1"; not read
    char azDns1[32];     // "192.168.10.1"; not read
} MAIN_NET_ATTR_S;

typedef struct MAIN_WEBSERVER_ATTR_S {
    int32_t bRunning;
    int32_t s32Port;    // 80
    char azConf[128];   // "/customer/webd.conf"
} MAIN_WEBSERVER_ATTR_S;

typedef struct MAIN_RTSPCLIENT_ATTR_S {
    int32_t bRunning;
    RTSP_CLIENT_APP_S* pstHandle;  // NULL when stopped
    char azUrl[128];               // filled by the receiver loop
} MAIN_RTSPCLIENT_ATTR_S;

typedef struct MAIN_DEVSEARCH_ATTR_S {
    int32_t bRunning;
    DEVSEARCH_CLIENT_S* pstHandle;  // NULL when none
    int32_t s32Port;                // 8002
    char azEthName[32];             // "eth0"
    char azGroup[32];               // "239.255.255.250"
} MAIN_DEVSEARCH_ATTR_S;

typedef struct MAIN_DHCPCLIENT_ATTR_S {
    int32_t bRunning;
    DHCPCLIENT_S* pstClient;  // NULL when none
    int32_t s32Enable;        // 1 = DHCP on
    char azEthName[32];       // "eth0"
} MAIN_DHCPCLIENT_ATTR_S;

typedef struct MAIN_NETSERVER_ATTR_S {
    MAIN_NET_ATTR_S stNetAttr;
    MAIN_WEBSERVER_ATTR_S stWebserverAttr;
    MAIN_RTSPCLIENT_ATTR_S stRtspclientAttr;
    MAIN_DEVSEARCH_ATTR_S stDevsearchAttr;
    MAIN_DHCPCLIENT_ATTR_S stDhcpclientAttr;
} MAIN_NETSERVER_ATTR_S;

typedef struct MAIN_UART_ATTR_S {
    int32_t bOpen;
    int32_t s32Port;     // 1
    UART_ATTR_S stAttr;  // {9, 8, 0, 0}: 57600 8N1
} MAIN_UART_ATTR_S;

typedef struct MAIN_RPT_ATTR_S {
    RPT_DEVICE_NODE_S* pstRptHandle;
    pthread_t tidPoll;             // chip poll thread (valid while bPollStarted)
    int32_t bPollStarted;
    std::atomic<int32_t> bRunning;
    std::atomic<int32_t> bRebuild;  // set by the display rebuild, cleared on stable input video
    std::atomic<int32_t> bService;  // set on output re-plug and by run; cleared when the output settled
    int32_t s32ResetGpio;           // 86
} MAIN_RPT_ATTR_S;

typedef struct MAIN_MEDIA_THREAD_S {
    pthread_t tidVideo;
    pthread_t tidAudio;
    int32_t bVideoStarted;  // the thread ids are valid (joined by MAIN_MediaSend_Stop)
    int32_t bAudioStarted;
    FILE* pfFramCnt;  // the open frame-count file, or NULL
    std::atomic<int32_t> bRunning;
} MAIN_MEDIA_THREAD_S;

typedef struct MAIN_SERVER_ATTR_S {
    std::atomic<int32_t> enState;          // MAIN_STATE_E
    char azModel[128];                     // "KLM-T3900"
    char azType[32];                       // "RX"
    std::atomic<int32_t> bDiscoverValid;   // 1 while stDevsearchResponse holds the last valid reply
    // The last reply: written whole under the reply lock by the receiver loop
    // (MAIN_Devsearchserver_SetReply / ClearReply), which also reads it freely;
    // other threads copy what they need with MAIN_Devsearchserver_GetTxIp.
    DEVSEARCH_RESPONSE_S stDevsearchResponse;
    MAIN_STREAM_ATTR_S stStreamAttr;
    int32_t bStarted;                      // 1 at the end of start-up
    MAIN_MEDIA_ATTR_S stMediaAttr;
    MAIN_NETSERVER_ATTR_S stNetServerAttr;
    MAIN_UART_ATTR_S stUartAttr;
    MAIN_RPT_ATTR_S stRptAttr;
    MAIN_MEDIA_THREAD_S stMediaThread;
} MAIN_SERVER_ATTR_S;

extern MAIN_SERVER_ATTR_S g_stMainServerAttr;

// Process-wide statics of the core.
extern std::atomic<int32_t> g_bNetReady;       // network usable (0 while a lease is applied)
extern std::mutex g_NetMutex;                  // held by the lease callback around address changes
extern std::atomic<uint32_t> g_live_transport_type;  // 1 UDP, 2 TCP interleaved, 3 multicast (initially 3)
extern std::atomic<uint8_t> g_u8SinkHdcpVersion;     // sink HDCP on output 4: 0 none, 1 HDCP 1.4, 2 HDCP 2.2
extern std::atomic<uint8_t> g_u8OutHdcpNone;         // 1 while the core set output HDCP version 0 itself
extern std::atomic<uint8_t> g_u8OutPortState;        // last request on output 4: 2 open, 1 closed, 0 none
extern std::atomic<uint8_t> g_u8LastSrcHdcpMode;     // source HDCP mode applied last
extern std::atomic<int32_t> g_bOsdShow;              // no-signal screen shown
extern std::atomic<int32_t> g_bAudioPrefill;         // collect the first audio frames after a rebuild
extern uint8_t* g_apu8AudioPrefill[4];               // audio prefill buffers (4096 bytes each)

// Network-change request, as the control API leaves it: the new addresses in
// the live texts, the web port, g_enDHCP, g_WebSetIP, and last g_bSetNetWork.
extern std::atomic<int32_t> g_bSetNetWork;      // 1 a change is requested (cleared when taken)
extern std::atomic<int32_t> g_enDHCP;           // DHCP wanted: 1 on, 0 off
extern std::atomic<int32_t> g_WebSetIP;         // 1 the static addresses changed
extern std::atomic<int32_t> g_bWebServerStart;  // the web server runs
extern WEB_USER_S g_astWebUser[2];              // the two web accounts (password as stored)
extern char g_azImageName[32];                  // device name
extern char g_azImageVersin[16];                // firmware version text

// ---------------------------------------------------------------------------
// Entry, start-up and loop

// The program: start-up, then the receiver loop. -1 when a fatal start-up
// step failed; otherwise returns only when a loop pass limit is set (tests).
int MAIN_Run(void);
// Start-up steps 1-17 in their order; 0, or -1 after a fatal step (the chip
// poll thread, when it was started, is stopped and joined before returning).
int MAIN_Startup(void);
// The receiver loop in the calling thread. u32Passes 0 runs for ever,
// otherwise returns after that many passes.
void MAIN_Loop(uint32_t u32Passes);
// Start-up step 1: the main record reset field by field (the chip poll thread
// stopped, an open frame-count file closed), the HDMI output statics cleared,
// the network ready.
void MAIN_ServerAttrReset(void);
// Passes the loop started by MAIN_Run makes (0, the default, runs for ever).
void MAIN_SetLoopPasses(uint32_t u32Passes);

// The output rules of the loop (each request is sent only when it differs
// from the last one sent).
void MAIN_OutputOpen(void);
void MAIN_OutputClose(void);
void MAIN_OutputHdcpNone(void);

// ---------------------------------------------------------------------------
// Small wrappers of the start-up (0 or -1)
int MAIN_CONFIG_Init(void);
int MAIN_CONFIG_Deinit(void);
int MAIN_Wdt_Start(void);
void MAIN_Wdt_KeepAlive(void);
int MAIN_Image_Init(void);
int MAIN_Image_Deinit(void);
int MAIN_DevAttr_Init(char* pszModel);
int MAIN_Media_DefConfig(MAIN_MEDIA_ATTR_S* pstMediaAttr);

// ---------------------------------------------------------------------------
// Repeater glue
RPT_DEVICE_NODE_S* MAIN_RptInit(MAIN_RPT_ATTR_S* pstRptAttr);
int MAIN_RptRun(MAIN_RPT_ATTR_S* pstRptAttr);
// Clears the running flag and joins the poll thread when it was started.
void MAIN_RptStop(MAIN_RPT_ATTR_S* pstRptAttr);
void* RptRunThreadBody(void* pArg);
// The poll thread's output hot-plug read (NULL: Klm_GetDeviceOutputPortHpdStatus).
typedef int32_t (*MAIN_RPT_HPD_READ_FN)(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Hpd);
void MAIN_RptSetHpdReader(MAIN_RPT_HPD_READ_FN pfnRead);
int32_t Main_Input_Port_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Code);
int32_t Main_Input_Port_Hdcp_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Code);
int32_t Main_Output_Port_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Code);
int32_t Main_Output_Port_Hdcp_Version_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Version);
int32_t Main_Output_Port_With_Hdcp_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port);
int32_t Main_Output_Port_WithOut_Hdcp_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port);
int32_t Main_Output_Port_Edid_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Edid);
int32_t Main_Output_Port_Edid_Error_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port);
int32_t Main_Output_Port_6G_Mute_Event(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port);

// ---------------------------------------------------------------------------
// Device glue
constexpr uint32_t MAIN_IR_BUF_SIZE = 2048;  // IR receive buffer; also the largest frame
constexpr uint32_t MAIN_IR_HEAD_LEN = 6;     // 00 00 FF FF, u16 total length (little-endian)
int MAIN_Uart_DefConfig(MAIN_UART_ATTR_S* pstUartAttr);
int MAIN_Uart_Init(MAIN_UART_ATTR_S* pstUartAttr);
int MAIN_Uart_Deinit(MAIN_UART_ATTR_S* pstUartAttr);
// Registers the receive procedure, allocates the IR buffer, starts the UART
// thread and drives GPIO 72 high.
int MAIN_Uart_RecvStart(MAIN_UART_ATTR_S* pstUartAttr);
int MAIN_Uart_RecvStop(MAIN_UART_ATTR_S* pstUartAttr);
// IR data of the control API to the UART, unchanged.
int MAIN_Uart_SendData(MAIN_UART_ATTR_S* pstUartAttr, const void* pData, int32_t s32Len);
// Cuts the UART bytes of the IR port into frames and forwards each one.
int32_t MAIN_Uart_RecvProc(int32_t s32Port, const uint8_t* pu8Data, int32_t s32Len);
int MAIN_KeyScan_start(void);
// Long press: factory reset and reboot; short press: EDID upload.
int32_t MAIN_KeyScan_EventProc(int32_t s32Event);
int MAIN_CONFIG_Reset(void);
// One IR frame to the transmitter as a discovery DATA message (only while
// one has been found).
int32_t MAIN_HttpClinet_IrData(const uint8_t* pu8Frame, int32_t s32Len);
// Reads the display's EDID and uploads it to the transmitter.
void MAIN_Edid_Send(void);
// POSTs the body to the transmitter's "/cgi-bin/edid_data?cmd=55"; 0 after a
// complete send (or when no transmitter is known), -1 otherwise.
int32_t MAIN_HttpClinet_EdidData(const void* pBody, int32_t s32Len);

// ---------------------------------------------------------------------------
// Network glue
int MAIN_SetNetWork_start(void);
int MAIN_Netserver_DefConifg(MAIN_NETSERVER_ATTR_S* pstNetServerAttr);
int MAIN_Net_Conifg(MAIN_NET_ATTR_S* pstNetAttr);
// Clears the network-change thread's running flag and joins it (tests).
void MAIN_SetNetWork_stop(void);
// The network-change thread's body.
void* SetNetWorkProc(void* pArg);
int MAIN_Dhcpclient_Start(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr);
int MAIN_Dhcpclient_Switch(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr, int32_t s32Enable);
int MAIN_Dhcpclient_Stop(MAIN_DHCPCLIENT_ATTR_S* pstDhcpAttr);
int32_t MAIN_Dhcpclient_LeaseProc(int32_t s32Event, const DHCPCLIENT_LEASE_S* pstLease, void* pUser);
// "%d.%d.%d.%d" of an address in network byte order into pszOut (16 bytes). 0.
int MAIN_Ip2Str(uint32_t u32Addr, char* pszOut);
// Stores DHCP enable, web port and the live addresses (Config_SetNetAttr).
int MAIN_CONFIG_Update(void);
int MAIN_Webserver_Start(MAIN_WEBSERVER_ATTR_S* pstWebAttr);
// Path authentication of the web server: 0 when the credentials are one of
// the web accounts that the rule's level admits. Account 0 ("Admin") passes
// every rule, account 1 ("User") the rules of level 1 and above; level 0
// rules are for the Admin account only.
int32_t MAIN_Webserver_AuthCheck(const char* pszUser, const char* pszPasswd, int32_t s32Level);
// Nothing when not running; else stops and releases the server. 0 / -1.
int MAIN_Webserver_Stop(MAIN_WEBSERVER_ATTR_S* pstWebAttr);
int32_t MAIN_Webserver_DataProc(int32_t s32Type, void* pData, int32_t s32Len, void* pOut);
int MAIN_Devsearchserver_Start(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr);
// Nothing when not running; else releases the client. 0 / -1.
int MAIN_Devsearchserver_Stop(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr);
// 0 when a transmitter answered within 2000 ms, else -1.
int MAIN_Devsearchserver_Discover(MAIN_DEVSEARCH_ATTR_S* pstDevsearchAttr, DEVSEARCH_RESPONSE_S* pstResponse);
// Fills the stream attributes from the last valid reply; -1 when there is none.
int MAIN_Devsearchserver_GetStreamAttr(MAIN_STREAM_ATTR_S* pstStreamAttr);
// The reply record under its lock: cleared with the valid flag, or replaced
// whole by a new reply with the flag set.
void MAIN_Devsearchserver_ClearReply(void);
void MAIN_Devsearchserver_SetReply(const DEVSEARCH_RESPONSE_S* pstReply);
// Copies the transmitter's address text of the valid reply into pszIp (32
// bytes, terminated); false, with pszIp empty, when no valid reply is held.
bool MAIN_Devsearchserver_GetTxIp(char* pszIp);

// ---------------------------------------------------------------------------
// Stream glue
int MAIN_Rtspclient_Start(MAIN_RTSPCLIENT_ATTR_S* pstRtspAttr);
int MAIN_Rtspclient_Stop(MAIN_RTSPCLIENT_ATTR_S* pstRtspAttr);
int32_t MAIN_Rtspclient_onStreamInfo(const RTSP_CLIENT_CALLBACK_S* pstCb, RTSP_CLIENT_STREAM_INFO_S* pstInfo);
int32_t MAIN_Rtspclient_onVideoStream(const RTSP_CLIENT_CALLBACK_S* pstCb, const RTSP_CLIENT_FRAME_S* pstFrame);
int32_t MAIN_Rtspclient_onAudioStream(const RTSP_CLIENT_CALLBACK_S* pstCb, const RTSP_CLIENT_FRAME_S* pstFrame);
int32_t MAIN_Rtspclient_onState(const RTSP_CLIENT_CALLBACK_S* pstCb, int32_t s32State);
int MAIN_MediaSend_Start(MAIN_MEDIA_THREAD_S* pstMediaThread);
// Clears the running flag, wakes and joins both send threads (tests; the unit
// never stops them).
void MAIN_MediaSend_Stop(MAIN_MEDIA_THREAD_S* pstMediaThread);

// ---------------------------------------------------------------------------
// Display glue
int MAIN_Media_Start(MAIN_MEDIA_ATTR_S* pstMediaAttr);
int MAIN_Media_VO_Rebuild(MAIN_MEDIA_ATTR_S* pstMediaAttr, VO_INTF_SYNC_E eIntfSync);
int MAIN_Media_ShowStream(MAIN_MEDIA_ATTR_S* pstMediaAttr);
int MAIN_ShowNoSignal(MAIN_MEDIA_ATTR_S* pstMediaAttr);
// The no-signal screen itself: default timing, still picture, output rules,
// the address box. 0.
int MAIN_Disconnect(MAIN_MEDIA_ATTR_S* pstMediaAttr);
// Draw the address box (IP, mask, MAC) and show the overlay while the
// no-signal screen is up; nothing once a stream has taken the overlay (the
// flag is checked under the screen lock). 0 / -1.
int32_t MAIN_ShowNoSignalOsd(void);
// Output size of a timing index (1920 x 1080 for any index without its own).
void MAIN_GetOutputSize(uint32_t u32Timing, uint32_t* pu32Width, uint32_t* pu32Height);
// Planar 4:2:0 to NV12 (luma, then interleaved U, V pairs).
void MAIN_I420ToNV12(const uint8_t* pu8I420, uint8_t* pu8Nv12, uint32_t u32Width, uint32_t u32Height);

#endif  // RX_APP_MAIN_SERVER_H
