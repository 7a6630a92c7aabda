// The AV event handler: one numbered switch for the state changes with more
// than one consequence. Events without an action are accepted and do nothing.
#include "hdmi/av_event.h"

#include "hdmi/av_cec.h"
#include "hdmi/av_edid.h"

namespace {
constexpr uint8_t kRequestedNone = 0;
}  // namespace

AvRet AvHandleEvent(AvPort* port, uint32_t u32Event, uint8_t* in, uint8_t* in2) {
    if (u32Event > AV_EVENT_MAX || u32Event == 15) return AvNotAvailable;
    if (port == nullptr) return AvOk;
    AvTxHdcpContent* txh = port->content.txhdcp;
    switch (u32Event) {
        case 0: AvNotifyRxEvent(6, port); break;
        case 2:
        case 3: AvNotifyRxEvent(3, port); break;
        case 82:
            if (port->content.rxhdcp != nullptr) {
                port->content.rxhdcp->HdcpMode = 1;
                if (port->device != nullptr && port->device->type == 0) port->content.rxhdcp->HdcpMode = 3;
            }
            break;
        case 83:
            if (txh != nullptr) {
                if (txh->ReqVersion == kRequestedNone) txh->HdcpMode = 0;
                txh->Encrypt = 1;
            }
            break;
        case 84:
            if (txh != nullptr) {
                txh->HdcpMode = txh->ReqVersion;
                txh->VersionChanged = 1;
            }
            break;
        case 85: AvNotifyTxEvent(7, port); break;
        case 86: AvNotifyTxEvent(8, port); break;
        case 87:
            if (port->content.rx != nullptr && port->content.rx->EdidState != 5) AvRxGenerateEdid(port);
            break;
        case 88:
            if (port->content.tx != nullptr) port->content.tx->SinkCaps = 0xFFFFFFFF;
            break;
        case 90:
            if (port->content.tx == nullptr) break;
            AvTxParseSinkEdid(port, in);
            // The application forwards the sink EDID to the input: only a sound one.
            if (AvEdidValid(port->content.tx->SinkEdid)) AvNotifyTxEvent(3, port);
            if (port->content.tx->Sink6GMute == 1) AvNotifyTxEvent(5, port);
            break;
        case 91: AvNotifyRxEvent(4, port); break;
        case 92: AvNotifyRxEvent(5, port); break;
        default:
            // CEC: logical-address claim, ARC repeats, compose and receive events.
            if ((u32Event >= 12 && u32Event <= 14) || (u32Event >= 16 && u32Event <= 81))
                return AvCecHandleEvent(port, u32Event, in, in2);
            break;
    }
    return AvOk;
}
