// Notifications to the application: the callback slots of the owning
// device's table, called synchronously under the device-layer lock.
#include "hdmi/av_event.h"
#include "hdmi/rpt_manager.h"

namespace {
// The device node that owns the port (found in its port list), or null.
RPT_DEVICE_NODE_S* OwnerOf(AvPort* port) {
    if (port == nullptr || port->device == nullptr) return nullptr;
    for (RPT_DEVICE_NODE_S* n = Klm_FirstDevice(); n != nullptr; n = n->pstNext) {
        RPT_DEVICE_ATTR_S* a = n->pstRptDeviceAttr;
        if (a == nullptr || a->u32DeviceIndex != port->device->index || a->pstRptDevicePort == nullptr) continue;
        for (AvPort* p = a->pstRptDevicePort->next; p != nullptr; p = p->next)
            if (p == port) return n;
    }
    return nullptr;
}

// The input HDCP code: 0 not encrypted, 2 when the input runs HDCP 2.2, else 1.
uint32_t RxHdcpCode(const AvPort* port) {
    if (port->content.rx == nullptr || port->content.rx->IsInputEncrypted == 0) return 0;
    return (port->content.rxhdcp != nullptr && port->content.rxhdcp->Hdcp2p2 != 0) ? 2 : 1;
}
}  // namespace

void AvNotifyRxEvent(uint8_t u8Type, AvPort* port) {
    RPT_DEVICE_NODE_S* n = OwnerOf(port);
    if (n == nullptr || n->pstRptDeviceAttr->pstFunHandler == nullptr) return;
    const RPT_FUN_HANDLER_S* h = n->pstRptDeviceAttr->pstFunHandler;
    static const uint32_t kEventCode[] = {0, 1, 2, 0, 3, 4, 5};
    if (u8Type > 6) return;
    if (u8Type == 3) {
        if (h->pfnInputPortHdcpEvent != nullptr) h->pfnInputPortHdcpEvent(n, port->index, RxHdcpCode(port));
        return;
    }
    if (h->pfnInputPortEvent != nullptr) h->pfnInputPortEvent(n, port->index, kEventCode[u8Type]);
}

void AvNotifyTxEvent(uint8_t u8Type, AvPort* port) {
    RPT_DEVICE_NODE_S* n = OwnerOf(port);
    if (n == nullptr || n->pstRptDeviceAttr->pstFunHandler == nullptr) return;
    const RPT_FUN_HANDLER_S* h = n->pstRptDeviceAttr->pstFunHandler;
    AvTxContent* tx = port->content.tx;
    switch (u8Type) {
        case 0:
        case 1:
        case 2:
            if (h->pfnOutputPortEvent != nullptr) h->pfnOutputPortEvent(n, port->index, u8Type);
            break;
        case 3:
            if (h->pfnOutputPortEdidEvent != nullptr && tx != nullptr)
                h->pfnOutputPortEdidEvent(n, port->index, tx->SinkEdid);
            break;
        case 4:
            if (h->pfnOutputPortEdidErrorEvent != nullptr) h->pfnOutputPortEdidErrorEvent(n, port->index);
            break;
        case 5:
            if (h->pfnOutputPort6GMuteEvent != nullptr) h->pfnOutputPort6GMuteEvent(n, port->index);
            break;
        case 6:
            if (h->pfnOutputPortHdcpVersionEvent != nullptr && tx != nullptr)
                h->pfnOutputPortHdcpVersionEvent(n, port->index, tx->SinkHdcpVersion);
            break;
        case 7:
            if (h->pfnOutputPortWithHdcpEvent != nullptr) h->pfnOutputPortWithHdcpEvent(n, port->index);
            break;
        case 8:
            if (h->pfnOutputPortWithOutHdcpEvent != nullptr) h->pfnOutputPortWithOutHdcpEvent(n, port->index);
            break;
        default: break;
    }
}
