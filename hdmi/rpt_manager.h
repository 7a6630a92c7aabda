// The device manager of the repeater layer: the global record with the device
// list, each device's attributes, the port lookup and the device-layer lock
// under which every Klm_ function, every pass and every register access runs.
#ifndef RX_HDMI_RPT_MANAGER_H
#define RX_HDMI_RPT_MANAGER_H

#include <cstdint>
#include <mutex>

#include "hdmi/av_types.h"
#include "hdmi/rpt_api.h"

// A device's attributes.
struct RPT_DEVICE_ATTR_S {
    uint32_t u32DeviceIndex;        // devices created before this one
    uint32_t u32PortCount;          // at most RPT_MAX_PORTS
    uint32_t u32Address;            // register address word: index << 24 | 0x1B000
    AvPort* pstRptDevicePort;       // zeroed head port; its next starts the list
    AvDevice* pstRptDevice;
    RPT_FUN_HANDLER_S* pstFunHandler;  // the device's own copy of the table
};

typedef struct GLOBAL_DEVICE_ATTR_S {
    uint8_t u8Init;                 // 1 after Klm_InitRptDevice
    uint32_t u32MaxDevices;
    uint32_t u32Created;
    RPT_DEVICE_NODE_S* pstDeviceList;  // head node {6, none, first device}
} GLOBAL_DEVICE_ATTR_S;
extern GLOBAL_DEVICE_ATTR_S g_stGlobalDeviceAttr;

constexpr uint32_t RPT_MAX_PORTS = 25;
constexpr uint32_t RPT_HEAD_CHIP_TYPE = 6;

// The device-layer lock (recursive: callbacks re-enter the API in a pass).
std::recursive_mutex& Klm_DeviceLock(void);
typedef std::lock_guard<std::recursive_mutex> KlmLockGuard;

// First real device of the list, or null.
RPT_DEVICE_NODE_S* Klm_FirstDevice(void);
// First port of the device with this index, or null.
AvPort* Klm_GetDevicePort(RPT_DEVICE_ATTR_S* pstAttr, uint16_t u16Port);

// Tests: free every device and return every module static to its start.
void Klm_TestReset(void);

#endif  // RX_HDMI_RPT_MANAGER_H
