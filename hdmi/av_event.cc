// The AV event handler: one numbered switch for the state changes with more
// than one consequence. Events without an action are accepted and do nothing.
#include "hdmi/av_event.h"

#include "hdmi/av_cec.h"
#include "hdmi/av_edid.h"

namespace {
// Turns an event number into its effect on one port: a notification to the application, a change
// of HDCP or sink fields, an EDID step, or a hand-over to the CEC handler. Several Kfun actions
// raise an event first and then call the chip layer with the fields it left behind. Cases that
// need a content block do nothing on a port without it.
constexpr uint8_t kRequestedNone = 0;
}  // namespace

AvRet AvHandleEvent(AvPort* port, uint32_t u32Event, uint8_t* in, uint8_t* in2) {
    // The number is checked before the port: event 15 gives -3 even with a null port, a known
    // event on a null port gives 0.
    if (u32Event > AV_EVENT_MAX || u32Event == AV_EVT_NOT_AVAILABLE) return AvNotAvailable;
    if (port == nullptr) return AvOk;
    AvTxHdcpContent* txh = port->content.txhdcp;
    switch (u32Event) {
        case AV_EVT_RX_AUDIO_CHANGE: AvNotifyRxEvent(AV_NOTIFY_RX_AUDIO_CHANGE, port); break;
        case AV_EVT_RX_HDCP_ENCRYPTED:
        case AV_EVT_RX_HDCP_CLEAR: AvNotifyRxEvent(AV_NOTIFY_RX_HDCP, port); break;
        case AV_EVT_RX_HDCP_POLICY:
            if (port->content.rxhdcp != nullptr) {
                port->content.rxhdcp->HdcpMode = AV_RX_HDCP_POLICY_DEFAULT;
                if (port->device != nullptr && port->device->type == AV_CHIP_RPT2K1)
                    port->content.rxhdcp->HdcpMode = AV_RX_HDCP_POLICY_RPT2K1;
            }
            break;
        case AV_EVT_TX_HDCP_RESET:
            if (txh != nullptr) {
                // HdcpMode is cleared only when no version was requested; otherwise the present
                // mode survives the reset.
                if (txh->ReqVersion == kRequestedNone) txh->HdcpMode = 0;
                txh->Encrypt = 1;
            }
            break;
        case AV_EVT_TX_HDCP_VERSION:
            if (txh != nullptr) {
                txh->HdcpMode = txh->ReqVersion;
                txh->VersionChanged = 1;
            }
            break;
        case AV_EVT_TX_WITH_HDCP: AvNotifyTxEvent(AV_NOTIFY_TX_WITH_HDCP, port); break;
        case AV_EVT_TX_WITHOUT_HDCP: AvNotifyTxEvent(AV_NOTIFY_TX_WITHOUT_HDCP, port); break;
        case AV_EVT_RX_EDID_UPDATE:
            // Once the EDID is written, raising this again does not regenerate it.
            if (port->content.rx != nullptr && port->content.rx->EdidState != AV_RX_EDID_WRITTEN)
                AvRxGenerateEdid(port);
            break;
        case AV_EVT_TX_DEFAULT_EDID:
            // With every bit set, the capability tests in KfunTxColorDepth find nothing lacking.
            if (port->content.tx != nullptr) port->content.tx->SinkCaps = 0xFFFFFFFF;
            break;
        case AV_EVT_TX_SINK_EDID:
            if (port->content.tx == nullptr) break;
            // The two checks below look at the port's own fields, not at the buffer, so the parse
            // must come first.
            AvTxParseSinkEdid(port, in);
            // The application forwards the sink EDID to the input: only a sound one.
            if (AvEdidValid(port->content.tx->SinkEdid)) AvNotifyTxEvent(AV_NOTIFY_TX_SINK_EDID, port);
            if (port->content.tx->Sink6GMute == 1) AvNotifyTxEvent(AV_NOTIFY_TX_6G_MUTE, port);
            break;
        case AV_EVT_RX_HDR_INFO: AvNotifyRxEvent(AV_NOTIFY_RX_HDR_INFO, port); break;
        case AV_EVT_RX_SPARE_NOTIFY: AvNotifyRxEvent(AV_NOTIFY_RX_SPARE, port); break;
        default:
            // CEC: logical-address claim, ARC repeats, compose and receive events.
            if ((u32Event >= AV_EVT_CEC_POWER_12 && u32Event <= AV_EVT_CEC_CLAIM_LOG_ADDR) ||
                (u32Event >= AV_EVT_CEC_POWER_QUERY && u32Event <= AV_EVT_CEC_RX_DEVICE_VENDOR_ID))
                return AvCecHandleEvent(port, u32Event, in, in2);
            break;
    }
    return AvOk;
}
