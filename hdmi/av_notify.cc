// Notifications to the application: the callback slots of the owning
// device's table, called synchronously under the device-layer lock.
#include "hdmi/av_event.h"
#include "hdmi/rpt_manager.h"

namespace {
// The device node that owns the port (found in its port list), or null.
RPT_DEVICE_NODE_S* OwnerOf(AvPort* port) {
    // A port with no device can't be matched by index below, so it has no owner.
    if (port == nullptr || port->device == nullptr) return nullptr;
    for (RPT_DEVICE_NODE_S* n = Klm_FirstDevice(); n != nullptr; n = n->pstNext) {
        RPT_DEVICE_ATTR_S* a = n->pstRptDeviceAttr;
        // Nodes that are only partly set up are skipped. This also guarantees that a returned node
        // has a non-null pstRptDeviceAttr, which both notify functions dereference unchecked.
        if (a == nullptr || a->u32DeviceIndex != port->device->index || a->pstRptDevicePort == nullptr) continue;
        // The walk starts at next, so the first element serves only as the list head and is never
        // matched.
        for (AvPort* p = a->pstRptDevicePort->next; p != nullptr; p = p->next)
            if (p == port) return n;
    }
    return nullptr;
}

// The input HDCP code: none when not encrypted, 2.2 when the input runs it, else 1.4.
uint32_t RxHdcpCode(const AvPort* port) {
    // An input without receiver content is reported the same way as an unencrypted one.
    if (port->content.rx == nullptr || port->content.rx->IsInputEncrypted == 0) return RPT_RX_HDCP_NONE;
    return (port->content.rxhdcp != nullptr && port->content.rxhdcp->Hdcp2p2 != 0) ? RPT_RX_HDCP_2P2 : RPT_RX_HDCP_1P4;
}
}  // namespace

// Translates the type through kEventCode and calls the input event slot. It returns silently when
// the port has no owner, the device has no handler table or the slot is null.
void AvNotifyRxEvent(uint8_t u8Type, AvPort* port) {
    RPT_DEVICE_NODE_S* n = OwnerOf(port);
    if (n == nullptr || n->pstRptDeviceAttr->pstFunHandler == nullptr) return;
    const RPT_FUN_HANDLER_S* h = n->pstRptDeviceAttr->pstFunHandler;
    // The code the application receives for each input notification type.
    static const uint32_t kEventCode[] = {RPT_RX_EVENT_CONNECT,  RPT_RX_EVENT_DISCONNECT, RPT_RX_EVENT_STABLE,
                                          0,  // AV_NOTIFY_RX_HDCP has its own slot
                                          RPT_RX_EVENT_HDR_INFO, 4, RPT_RX_EVENT_AUDIO_CHANGE};
    // The bound check below relies on this: AV_NOTIFY_RX_MAX itself is a valid index, so the table
    // needs one entry more than that value.
    static_assert(sizeof(kEventCode) / sizeof(kEventCode[0]) == AV_NOTIFY_RX_MAX + 1, "one code per type");
    if (u8Type > AV_NOTIFY_RX_MAX) return;
    // Has to be handled before the table lookup, because the entry for this type is only a 0
    // placeholder.
    if (u8Type == AV_NOTIFY_RX_HDCP) {
        if (h->pfnInputPortHdcpEvent != nullptr) h->pfnInputPortHdcpEvent(n, port->index, RxHdcpCode(port));
        return;
    }
    if (h->pfnInputPortEvent != nullptr) h->pfnInputPortEvent(n, port->index, kEventCode[u8Type]);
}

// Unlike the input side, most types here have a slot of their own, and the three link events pass
// u8Type on unchanged as the event code.
void AvNotifyTxEvent(uint8_t u8Type, AvPort* port) {
    RPT_DEVICE_NODE_S* n = OwnerOf(port);
    if (n == nullptr || n->pstRptDeviceAttr->pstFunHandler == nullptr) return;
    const RPT_FUN_HANDLER_S* h = n->pstRptDeviceAttr->pstFunHandler;
    AvTxContent* tx = port->content.tx;
    switch (u8Type) {
        case AV_NOTIFY_TX_CONNECT:
        case AV_NOTIFY_TX_DISCONNECT:
        case AV_NOTIFY_TX_STABLE:
            if (h->pfnOutputPortEvent != nullptr) h->pfnOutputPortEvent(n, port->index, u8Type);
            break;
        case AV_NOTIFY_TX_SINK_EDID:
            // The EDID is read from the transmitter content, so without that content the event is
            // dropped.
            if (h->pfnOutputPortEdidEvent != nullptr && tx != nullptr)
                h->pfnOutputPortEdidEvent(n, port->index, tx->SinkEdid);
            break;
        case AV_NOTIFY_TX_EDID_ERROR:
            if (h->pfnOutputPortEdidErrorEvent != nullptr) h->pfnOutputPortEdidErrorEvent(n, port->index);
            break;
        case AV_NOTIFY_TX_6G_MUTE:
            if (h->pfnOutputPort6GMuteEvent != nullptr) h->pfnOutputPort6GMuteEvent(n, port->index);
            break;
        case AV_NOTIFY_TX_HDCP_VERSION:
            if (h->pfnOutputPortHdcpVersionEvent != nullptr && tx != nullptr)
                h->pfnOutputPortHdcpVersionEvent(n, port->index, tx->SinkHdcpVersion);
            break;
        case AV_NOTIFY_TX_WITH_HDCP:
            if (h->pfnOutputPortWithHdcpEvent != nullptr) h->pfnOutputPortWithHdcpEvent(n, port->index);
            break;
        case AV_NOTIFY_TX_WITHOUT_HDCP:
            if (h->pfnOutputPortWithOutHdcpEvent != nullptr) h->pfnOutputPortWithOutHdcpEvent(n, port->index);
            break;
        // An unknown type is ignored without a callback.
        default: break;
    }
}
