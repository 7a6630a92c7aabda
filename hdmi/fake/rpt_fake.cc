// Host stand-in of the HDMI repeater device API (see rpt_fake.h).
#include "hdmi/fake/rpt_fake.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "tests/support/call_log.h"

// The bytes not listed are zero. Klm_SetRptDeviceInputPortEdid recognises this array by its
// address, so a copy with equal content counts as another EDID.
const uint8_t g_au8RptDefaultInputEdid[256] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {
// Guards the handler table, the video information and the filling of the node. The created flag
// and the HPD level are atomics and can be read without it.
std::mutex g_mutex;
// The single node behind every handle: creating a device again clears and reuses it, so an older
// handle sees the new chip type.
RPT_DEVICE_NODE_S g_stNode;
RPT_FUN_HANDLER_S g_stTable;
std::atomic<int> g_bCreated{0};
std::atomic<uint8_t> g_u8Hpd{1};
RPT_VIDEO_INFO_S g_stInfo;

// Returns a copy, so that the raise functions call a handler with the lock released. A handler
// that asks for video information would otherwise deadlock on the non-recursive mutex.
RPT_FUN_HANDLER_S Table() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stTable;
}
}  // namespace

// Null until a create succeeds and again after a reset; the raise functions pass this same value
// to the handlers.
RPT_DEVICE_NODE_S* FAKE_RptHandle(void) { return g_bCreated.load() ? &g_stNode : nullptr; }
void FAKE_RptSetHpd(uint8_t u8Level) { g_u8Hpd.store(u8Level); }
// The pointer must not be null. The one record stored here answers both the input and the output
// query.
void FAKE_RptSetVideoInfo(const RPT_VIDEO_INFO_S* pstInfo) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stInfo = *pstInfo;
}

// Drops the handlers and the video information, and sets HPD back to 1. The node keeps its content
// until the next create, but FAKE_RptHandle no longer gives it out.
void FAKE_RptReset(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    memset(&g_stTable, 0, sizeof(g_stTable));
    memset(&g_stInfo, 0, sizeof(g_stInfo));
    g_bCreated.store(0);
    g_u8Hpd.store(1);
}

// This and the raise functions below run the handler on the caller's thread and return its result,
// or 0 when none is registered, so 0 does not prove that a handler ran.
int32_t FAKE_RptRaiseOutputHdcpVersion(uint16_t u16Port, uint8_t u8Version) {
    RPT_FUN_HANDLER_S t = Table();
    return t.pfnOutputPortHdcpVersionEvent ? t.pfnOutputPortHdcpVersionEvent(FAKE_RptHandle(), u16Port, u8Version) : 0;
}
int32_t FAKE_RptRaiseOutputEvent(uint16_t u16Port, uint32_t u32Code) {
    RPT_FUN_HANDLER_S t = Table();
    return t.pfnOutputPortEvent ? t.pfnOutputPortEvent(FAKE_RptHandle(), u16Port, u32Code) : 0;
}
int32_t FAKE_RptRaiseInputEvent(uint16_t u16Port, uint32_t u32Code) {
    RPT_FUN_HANDLER_S t = Table();
    return t.pfnInputPortEvent ? t.pfnInputPortEvent(FAKE_RptHandle(), u16Port, u32Code) : 0;
}
int32_t FAKE_RptRaiseOutputWithHdcp(uint16_t u16Port) {
    RPT_FUN_HANDLER_S t = Table();
    return t.pfnOutputPortWithHdcpEvent ? t.pfnOutputPortWithHdcpEvent(FAKE_RptHandle(), u16Port) : 0;
}
int32_t FAKE_RptRaiseOutputWithOutHdcp(uint16_t u16Port) {
    RPT_FUN_HANDLER_S t = Table();
    return t.pfnOutputPortWithOutHdcpEvent ? t.pfnOutputPortWithOutHdcpEvent(FAKE_RptHandle(), u16Port) : 0;
}
// The EDID pointer goes to the handler as it is, with no copy made here.
int32_t FAKE_RptRaiseOutputEdid(uint16_t u16Port, uint8_t* pu8Edid) {
    RPT_FUN_HANDLER_S t = Table();
    return t.pfnOutputPortEdidEvent ? t.pfnOutputPortEdidEvent(FAKE_RptHandle(), u16Port, pu8Edid) : 0;
}

uint8_t i2c_read(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count, uint16_t) {
    // The buffer is zeroed before the call is reported, so a caller reads zeros even when the
    // result is a failure.
    if (pu8Buf != nullptr) memset(pu8Buf, 0, u32Count);
    // The result is cut to eight bits: -1 comes back as 255.
    return (uint8_t)FAKE_Call("i2c_read", "%#x,%#x,%u", u8Slave, u16Reg, u32Count);
}
// The data bytes are ignored; only slave, register and count are reported.
uint8_t i2c_write(uint8_t u8Slave, uint16_t u16Reg, uint8_t*, uint32_t u32Count, uint16_t) {
    return (uint8_t)FAKE_Call("i2c_write", "%#x,%#x,%u", u8Slave, u16Reg, u32Count);
}

int32_t Klm_InitRptDevice(uint32_t u32MaxDevices) { return FAKE_Call("Klm_InitRptDevice", "%u", u32MaxDevices); }

RPT_DEVICE_NODE_S* Klm_CreateRptDevice(uint32_t u32ChipType, const RPT_FUN_HANDLER_S* pstHandler) {
    // A nonzero result from FAKE_Call makes the create fail, leaving the handlers and node of an
    // earlier device untouched.
    if (FAKE_Call("Klm_CreateRptDevice", "%u", u32ChipType) != 0) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The table is copied, so the caller's structure need not outlive the call. A null pointer
        // keeps the handlers registered before.
        if (pstHandler != nullptr) g_stTable = *pstHandler;
        memset(&g_stNode, 0, sizeof(g_stNode));
        g_stNode.u32ChipType = u32ChipType;
    }
    // Set after the node is filled, so FAKE_RptHandle does not give out a new node before its chip
    // type is in place.
    g_bCreated.store(1);
    return &g_stNode;
}

int32_t Klm_EnableDevicePort(RPT_DEVICE_NODE_S*, uint32_t u32PortType, uint16_t u16Port) {
    return FAKE_Call("Klm_EnableDevicePort", "%u,%u", u32PortType, u16Port);
}
int32_t Klm_EnableDevice(RPT_DEVICE_NODE_S*) { return FAKE_Call("Klm_EnableDevice"); }
// Only the ports and the mode are reported; the two device handles are not.
int32_t Klm_BindDviceSrcPortToDesPort(RPT_DEVICE_NODE_S*, uint16_t u16SrcPort, RPT_DEVICE_NODE_S*,
                                      uint16_t u16DesPort, uint32_t u32Mode) {
    return FAKE_Call("Klm_BindDviceSrcPortToDesPort", "%u,%u,%u", u16SrcPort, u16DesPort, u32Mode);
}
int32_t Klm_DeviceEnableRunning(RPT_DEVICE_NODE_S*) { return FAKE_Call("Klm_DeviceEnableRunning"); }
int32_t Klm_GetDeviceOutputPortHpdStatus(RPT_DEVICE_NODE_S*, uint16_t u16Port, uint8_t* pu8Hpd) {
    int32_t s32Ret = FAKE_Call("Klm_GetDeviceOutputPortHpdStatus", "%u", u16Port);
    // The level is filled in whatever the result, so a failing call still delivers it.
    if (pu8Hpd != nullptr) *pu8Hpd = g_u8Hpd.load();
    return s32Ret;
}
int32_t Klm_GetRptDeviceInputPortVideoInfo(RPT_DEVICE_NODE_S*, uint16_t u16Port, RPT_VIDEO_INFO_S* pstInfo) {
    // The call is reported before the lock is taken, so the mutex is held only for copying the
    // record.
    int32_t s32Ret = FAKE_Call("Klm_GetRptDeviceInputPortVideoInfo", "%u", u16Port);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (pstInfo != nullptr) *pstInfo = g_stInfo;
    return s32Ret;
}
int32_t Klm_GetRptDeviceOutputPortVideoInfo(RPT_DEVICE_NODE_S*, uint16_t u16Port, RPT_VIDEO_INFO_S* pstInfo) {
    int32_t s32Ret = FAKE_Call("Klm_GetRptDeviceOutputPortVideoInfo", "%u", u16Port);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (pstInfo != nullptr) *pstInfo = g_stInfo;
    return s32Ret;
}
int32_t Klm_SetRptDeviceInputPortEdid(RPT_DEVICE_NODE_S*, uint16_t u16Port, const uint8_t* pu8Edid) {
    // Reports which EDID was passed as a word instead of its bytes, which keeps the entry short
    // and easy to compare.
    return FAKE_Call("Klm_SetRptDeviceInputPortEdid", "%u,%s", u16Port,
                     pu8Edid == g_au8RptDefaultInputEdid ? "default" : "other");
}
int32_t Klm_SetRptDeviceInputPortEdidDataUpdate(RPT_DEVICE_NODE_S*, uint16_t u16Port, const uint8_t*) {
    return FAKE_Call("Klm_SetRptDeviceInputPortEdidDataUpdate", "%u", u16Port);
}
int32_t Klm_SetRptDeviceForceVideoHdcpEncrypt(RPT_DEVICE_NODE_S*, uint16_t u16Port, uint32_t u32Hdcp) {
    return FAKE_Call("Klm_SetRptDeviceForceVideoHdcpEncrypt", "%u,%u", u16Port, u32Hdcp);
}
// Like the device API, an rpt2k1 refuses the HDCP 2.2 versions.
int32_t Klm_SetRptDeviceOutPutPortHdcpVersion(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Version) {
    int32_t s32Ret = FAKE_Call("Klm_SetRptDeviceOutPutPortHdcpVersion", "%u,%u", u16Port, u32Version);
    // The refusal comes after the call has been reported and overrides its result: chip type 0
    // with version 5 or 6 gives -1. A null handle skips the test.
    if (pstHandle != nullptr && pstHandle->u32ChipType == 0 && (u32Version == 5 || u32Version == 6)) return -1;
    return s32Ret;
}
int32_t Klm_SetRptDeviceOutputPortClose(RPT_DEVICE_NODE_S*, uint16_t u16Port, uint32_t u32Close) {
    return FAKE_Call("Klm_SetRptDeviceOutputPortClose", "%u,%u", u16Port, u32Close);
}
