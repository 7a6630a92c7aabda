// The device manager: the global record, the device list, device creation
// and the device-layer lock (see rpt_manager.h).
#include <cstdlib>
#include <cstring>

#include "hdmi/av_reg.h"
#include "hdmi/rpt_manager.h"

GLOBAL_DEVICE_ATTR_S g_stGlobalDeviceAttr;

namespace {
constexpr uint32_t kAddressBase = 0x1B000;  // width flag 1, slave 0xB0, page 0
std::recursive_mutex g_deviceLock;

}  // namespace

std::recursive_mutex& Klm_DeviceLock(void) { return g_deviceLock; }

RPT_DEVICE_NODE_S* Klm_FirstDevice(void) {
    return g_stGlobalDeviceAttr.pstDeviceList != nullptr ? g_stGlobalDeviceAttr.pstDeviceList->pstNext : nullptr;
}

AvPort* Klm_GetDevicePort(RPT_DEVICE_ATTR_S* pstAttr, uint16_t u16Port) {
    if (pstAttr == nullptr || pstAttr->pstRptDevicePort == nullptr) return nullptr;
    for (AvPort* p = pstAttr->pstRptDevicePort->next; p != nullptr; p = p->next)
        if (p->index == u16Port) return p;
    return nullptr;
}

void Klm_TestReset(void) { g_stGlobalDeviceAttr = GLOBAL_DEVICE_ATTR_S{}; }
