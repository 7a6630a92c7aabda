// The port state machines PlugRx, Rx and PlugTx, the state printers with
// their entry actions, and the per-pass routine steps of inputs and outputs.
// The Hdcp machine is never stepped; the Cec machine stays in CecDefault
// until CEC is enabled on the port.
#include "hdmi/av_machines.h"

#include <cstring>

#include "hdmi/av_cec.h"
#include "hdmi/av_edid.h"
#include "hdmi/av_event.h"
#include "hdmi/av_kfun.h"
#include "hdmi/av_packet.h"
#include "hdmi/av_port.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"

namespace {
// A null name, which the name lookups return for a value outside their table, prints nothing, so
// an unknown state stays silent.
void PrintState(AvPort* p, const char* pszName) {
    if (pszName != nullptr) AvDebugPrint("Port%d: %s", p->index, pszName);
}

// Writes the state byte and nothing else. An entry action has to be called separately, which is
// why the moves that need one are wrapped in the To... helpers below.
void GoTo(uint8_t* pState, uint8_t u8New) { *pState = u8New; }

// The full input reset behind ToRxReset: status, port, then hot plug down. ToPullDown does the
// last step alone, so a caller that also needs the port reset must ask for it.
void RxResetGroup(AvPort* p) {
    KfunRxClearStatus(p);
    KfunRxResetPort(p);
    KfunRxHpdDown(p);
}

void TxResetGroup(AvPort* p) {
    KfunTxClearStatus(p);
    KfunTxReset(p);
    KfunTxSetMuteAv(p);
}

// Declared early because HotPlugLost comes before the definition.
void ToTxReset(AvPort* p);
// For states from PlugTxEdidManage on, where losing the sink needs KfunTxHpdLost before the reset.
// PlugTxHpdAntiDither, PlugTxEdid and PlugTxEdidError call ToTxReset directly.
void HotPlugLost(AvPort* p) {
    KfunTxHpdLost(p);
    ToTxReset(p);
}

// Callers that come here because of AV_TX_HPD_RELOCK first set HpdState back to AV_TX_HPD_SINK.
// Otherwise PlugTxVideoUnlocked would find the request again on the next step and repeat the
// unlock.
void Unlock(AvPort* p) {
    GoTo(p->PlugTxState, AvPlugTxVideoUnlocked);
    KfunTxVideoUnlocked(p);
}

// Moves with their entry actions, as the machines use them.
void ToDetect(AvPort* p) {
    GoTo(p->PlugRxState, AvPlugRxDetect);
    KfunRxPlugCheck(p);
}
void ToPullDown(AvPort* p) {
    GoTo(p->PlugRxState, AvPlugRxPullDownHpd);
    KfunRxHpdDown(p);
}
void ToRxReset(AvPort* p) {
    GoTo(p->PlugRxState, AvPlugRxReset);
    RxResetGroup(p);
}
// Moves the Rx machine (RxState), unlike ToRxReset above, which moves the PlugRx machine. Swapping
// the two writes a value of one enum into the other machine.
void ToReset(AvPort* p) {
    GoTo(p->RxState, AvRxReset);
    KfunRxReset(p);
}
void ToFreerun(AvPort* p) {
    GoTo(p->RxState, AvRxFreerun);
    KfunRxFreerunOn(p);
}
void ToTxReset(AvPort* p) {
    GoTo(p->PlugTxState, AvPlugTxReset);
    TxResetGroup(p);
}

// What the Hdcp machine asks of the HDMI outputs below an input.
struct HdcpOutputs {
    int n = 0;              // HDMI outputs with an HDCP record
    int probed = 0;         // their sink's HDCP version is known
    int authenticated = 0;
    int bksvReady = 0;
    int lost = 0;           // cipher on but no longer authenticated
    int failing = 0;        // HDCP errors beyond what the cipher choice allows
};
// The limit itself already counts as failing: ErrCount 4 passes, 5 does not.
constexpr uint8_t kTxHdcpErrorLimit = 5;

HdcpOutputs ScanHdcpOutputs(AvPort* in) {
    HdcpOutputs o;
    AvPort* leaf = nullptr;
    // A null leaf starts the walk. Each call takes the previous leaf and stores the next one,
    // until the result is something other than AvOk.
    while (AvNextVideoDownstreamPort(in, leaf, &leaf) == AvOk) {
        const AvTxHdcpContent* th = leaf->content.txhdcp;
        if (leaf->type != DEVICE_PORT_TYPE_HDMI_OUT || th == nullptr) continue;
        o.n++;
        // Each comparison adds 0 or 1 whatever nonzero value the field holds, so the sums stay
        // numbers of outputs and can be compared with n.
        o.probed += th->Probed != 0;
        o.authenticated += th->AuthDone != 0;
        o.bksvReady += th->BksvReady != 0;
        o.lost += th->Encrypting != 0 && th->AuthDone == 0;
        o.failing += th->ErrCount >= kTxHdcpErrorLimit;
    }
    return o;
}

void ToHdcpReceiver(AvPort* p) {
    GoTo(p->HdcpState, AvHdcpReceiverMode);
    KfunRxHdcpResetRec(p);
}

void KfunRxAudioIntpt(AvPort* in) { AvRxAudioIntpt(in); }
void KfunTxAudioUpdate(AvPort* out) { AvTxAudioPacketUpdate(out); }
}  // namespace

// State tables start at 1: PlugRxPlugged, value 5, reads entry 4, and value 0 gives null.
const char* AvPlugRxName(uint8_t u8State) { return AvNameOf(kAvPlugRxNames, 1, u8State); }
const char* AvRxName(uint8_t u8State) { return AvNameOf(kAvRxNames, 1, u8State); }
const char* AvPlugTxName(uint8_t u8State) { return AvNameOf(kAvPlugTxNames, 1, u8State); }
const char* AvHdcpName(uint8_t u8State) { return AvNameOf(kAvHdcpNames, 1, u8State); }
const char* AvCecName(uint8_t u8State) { return AvNameOf(kAvCecNames, 1, u8State); }

// Puts each machine the port type has into its Default state; the first step then leaves it and
// runs the reset actions. HdcpState is not touched here, AvHdcpInit sets it.
void AvPortInitStates(AvPort* p) {
    switch (p->type) {
        case DEVICE_PORT_TYPE_HDMI_IN:
        case DEVICE_PORT_TYPE_RX_NO_HDCP:
            *p->PlugRxState = AvPlugRxDefault;
            // These two types run both the PlugRx and the Rx machine; the two types below have the
            // Rx machine alone.
            [[fallthrough]];
        case DEVICE_PORT_TYPE_RX_NO_PLUG:
        case DEVICE_PORT_TYPE_RX_VIDEO:
            *p->RxState = AvRxDefault;
            KfunRxInit(p);
            break;
        case DEVICE_PORT_TYPE_HDMI_OUT:
        case DEVICE_PORT_TYPE_TX_NO_CEC:
            KfunTxPortInit(p);
            *p->PlugTxState = AvPlugTxDefault;
            if (p->type == DEVICE_PORT_TYPE_HDMI_OUT) {
                *p->CecState = AvCecDefault;
                // The bound keeps the type inside kAvChipInputs. Chip type 3 gives 4 inputs; with
                // no device or an unknown type InputCount keeps its value.
                if (p->device != nullptr && p->device->type < AV_CHIP_COUNT)
                    p->content.cec->InputCount = kAvChipInputs[p->device->type];
            }
            break;
        default: break;
    }
}

void AvMachinesTestReset(void) {
    KfunTestReset();
    AvPortTestReset();
    AvEdidTestReset();
    AvCecTestReset();
}

// Refreshes NoCore from the first core slot, where 0xFF means no core is assigned. Both input
// machines decide on this flag, so it has to be current before they step. It is refreshed in every
// state, while the driver routine is skipped in PlugRxDefault, PlugRxReadTiming and
// PlugRxInfoUpdate, which the machine leaves on its next step.
void KfunRxRoutineStep(AvPort* p) {
    p->content.rx->NoCore = p->core[0] == 0xFF ? 1 : 0;
    switch (*p->PlugRxState) {
        case AvPlugRxDetect:
        case AvPlugRxInputLock:
        case AvPlugRxPlugged:
        case AvPlugRxPullDownHpd:
        case AvPlugRxReset:
        case AvPlugRxStable: AvUapiRxRoutine(p); break;
        default: break;
    }
}

// Makes at most one move per call. The normal climb is Default, Reset, PullDownHpd, Detect,
// Plugged, InputLock, ReadTiming, InfoUpdate, Stable, so reaching Stable takes at least eight
// steps.
void AvPlugRxStep(AvPort* p) {
    AvRxContent* rx = p->content.rx;
    uint8_t* s = p->PlugRxState;
    // Both conditions are sampled once, so a change made by an action below counts from the next
    // call. AV_RX_EDID_READY_4 is not enough here; the EDID must be in state 5.
    bool bEdid = rx->EdidState == AV_RX_EDID_WRITTEN, bClk = rx->TmdsLocked != 0;
    switch (*s) {
        case AvPlugRxDefault:
            ToRxReset(p);
            break;
        case AvPlugRxDetect:
            // Missing +5V is tested first, so an unplugged input goes to the pull-down state even
            // when it has no core either.
            if (!rx->Input5v) {
                ToPullDown(p);
            } else if (rx->NoCore) {
                ToRxReset(p);
            } else if (!bEdid) {
                ToPullDown(p);
            } else if (rx->RxHpdState == AV_RX_HPD_HIGH && bClk) {
                GoTo(s, AvPlugRxPlugged);
            } else {
                // Repeated on every step until the hot plug is high and the clock is locked.
                KfunRxPlugCheck(p);
            }
            break;
        // Looks at the clock alone. A core, EDID or +5V lost in the meantime is caught by the next
        // step, in PlugRxStable.
        case AvPlugRxInfoUpdate:
            if (bClk) {
                GoTo(s, AvPlugRxStable);
                rx->PlugStable = 1;
            } else {
                ToDetect(p);
            }
            break;
        case AvPlugRxInputLock:
            if (rx->NoCore) {
                KfunTxClearPacketFlags(p);
                ToRxReset(p);
            } else if (!bClk) {
                ToDetect(p);
            } else if (!rx->VideoStable) {
                GoTo(s, AvPlugRxPlugged);
            } else if (!bEdid || rx->RxHpdState != AV_RX_HPD_HIGH) {
                ToPullDown(p);
            } else {
                GoTo(s, AvPlugRxReadTiming);
                KfunRxInputLockHook(p);
            }
            break;
        // With clock, EDID and hot plug in order but no stable video, no branch applies and the
        // port waits here.
        case AvPlugRxPlugged:
            if (!bClk) {
                ToDetect(p);
            } else if (!bEdid || rx->RxHpdState != AV_RX_HPD_HIGH) {
                ToPullDown(p);
            } else if (rx->VideoStable) {
                GoTo(s, AvPlugRxInputLock);
            }
            break;
        // Needs +5V and a written EDID together before the hot plug may be considered again; until
        // then the EDID check runs on each step. A missing core is not tested here but in
        // PlugRxDetect.
        case AvPlugRxPullDownHpd:
            if (rx->Input5v && bEdid) {
                ToDetect(p);
            } else {
                KfunRxEdidCheck(p);
            }
            break;
        case AvPlugRxReadTiming:
            if (bClk) {
                GoTo(s, AvPlugRxInfoUpdate);
                KfunRxInfoUpdate(p);
            } else {
                ToDetect(p);
            }
            break;
        case AvPlugRxReset:
            if (!rx->NoCore) {
                ToPullDown(p);
            }
            break;
        // Every exit clears PlugStable, which PlugRxInfoUpdate set on the way in. A lost clock is
        // the one exit that leaves the packet flags alone. If no condition applies the state stays
        // as it is, also for a value outside the table.
        default:  // PlugRxStable and any other value
            if (rx->NoCore) {
                KfunTxClearPacketFlags(p);
                rx->PlugStable = 0;
                ToRxReset(p);
            } else if (!bEdid || !rx->Input5v) {
                KfunTxClearPacketFlags(p);
                // ToPullDown only lowers the hot plug, so the port reset is done explicitly; in
                // the branch above it is part of ToRxReset.
                KfunRxResetPort(p);
                rx->PlugStable = 0;
                ToPullDown(p);
            } else if (rx->RxHpdState == AV_RX_HPD_LOW || rx->RxHpdState == AV_RX_HPD_PULL_DOWN ||
                       rx->RxHpdState == AV_RX_HPD_HDCP_ERROR) {
                KfunTxClearPacketFlags(p);
                rx->PlugStable = 0;
                ToDetect(p);
            } else if (!bClk) {
                rx->PlugStable = 0;
                ToDetect(p);
            }
            break;
    }
}

// Compares with the value from before the step, so repeating an action within a state reports
// nothing. PlugRxDetect reports a connect each time it is entered, also after a mere loss of
// clock.
void AvPlugRxPrint(AvPort* p, uint8_t u8Old) {
    uint8_t u8New = *p->PlugRxState;
    if (u8New == u8Old) return;
    switch (u8New) {
        case AvPlugRxDetect: AvNotifyRxEvent(AV_NOTIFY_RX_CONNECT, p); break;
        case AvPlugRxInputLock: AvHandleEvent(p, AV_EVT_RX_INPUT_LOCK, nullptr, nullptr); break;
        case AvPlugRxPullDownHpd:
            // The hot plug is also pulled down for an EDID that is not written yet. With +5V still
            // present that is no disconnect, and only the name is printed.
            if (!p->content.rx->Input5v) {
                AvNotifyRxEvent(AV_NOTIFY_RX_DISCONNECT, p);
                AvHandleEvent(p, AV_EVT_RX_DISCONNECT, nullptr, nullptr);
            }
            break;
        case AvPlugRxStable: AvNotifyRxEvent(AV_NOTIFY_RX_STABLE, p); break;
        default: break;
    }
    PrintState(p, AvPlugRxName(u8New));
}

// Follows the picture of an input: Default, Reset, Detect, then Receiving, or Freerun when there
// is no usable video. A missing core leads back to RxReset, which waits for a core.
void AvRxStep(AvPort* p) {
    AvRxContent* rx = p->content.rx;
    uint8_t* s = p->RxState;
    switch (*s) {
        case AvRxDefault:
            ToReset(p);
            break;
        case AvRxDetect:
            if (rx->NoCore == 1) {
                ToReset(p);
            } else if ((!rx->VideoStable && rx->FreerunAllow) || rx->FreerunForce) {
                // FreerunForce wins over stable video. Without stable video and with neither
                // freerun flag set, the machine stays in RxDetect.
                ToFreerun(p);
            } else if (rx->VideoStable) {
                GoTo(s, AvRxReceiving);
                KfunRxEnterReceiving(p);
            }
            break;
        case AvRxFreerun:
            if (!rx->FreerunAllow) {
                // Each exit from RxFreerun switches freerun off before the state changes; a new
                // exit has to do the same.
                KfunRxFreerunOff(p);
                GoTo(s, AvRxDetect);
            } else if (rx->NoCore == 1) {
                KfunRxFreerunOff(p);
                ToReset(p);
            } else if (rx->VideoStable && !rx->FreerunForce) {
                KfunRxFreerunOff(p);
                GoTo(s, AvRxReceiving);
                KfunRxEnterReceiving(p);
            }
            break;
        case AvRxReceiving:
            if (rx->NoCore) {
                ToReset(p);
            } else if (rx->FreerunForce) {
                ToFreerun(p);
            } else if (rx->VideoStable) {
                // The packet handling runs on each step while video is stable and not forced to
                // freerun. Once video is lost, FreerunAllow chooses between freerun and a reset
                // followed by a new detection.
                KfunRxVideoIntpt(p);
                KfunRxAudioIntpt(p);
            } else if (rx->FreerunAllow) {
                ToFreerun(p);
            } else {
                ToReset(p);
            }
            break;
        default:  // RxReset and any other value
            if (!rx->NoCore) GoTo(s, AvRxDetect);
            break;
    }
}

void AvRxPrint(AvPort* p, uint8_t u8Old) {
    if (*p->RxState != u8Old) PrintState(p, AvRxName(*p->RxState));
}

void KfunHdcpStep(AvPort* p) {
    KfunRxHdcpCheck(p);
    KfunTxHdcpRoutines(p);
    KfunTxCipherControl(p);
    KfunTxHdcpEvents(p);
}

void AvHdcpPrint(AvPort* p, uint8_t u8Old) {
    if (*p->HdcpState != u8Old) PrintState(p, AvHdcpName(*p->HdcpState));
}

void AvHdcpInit(AvPort* p) {
    if (p->HdcpState == nullptr || p->content.rxhdcp == nullptr || p->content.rx == nullptr) return;
    GoTo(p->HdcpState, AvHdcpDefault);
    KfunRxHdcpMode(p);
}

//   Default      mode 0 -> Disable; +5V -> ReceiverMode (reset to receiver)
//   Disable      mode set -> Default
//   ReceiverMode source encrypts -> UpstreamConnected
//   Upstream     HDCP 2.2 -> Hdcp2p2State; video locked -> RequestSinkHdcp
//   Hdcp2p2State the chip's HDCP 2.2 hook each pass; 1.4 again -> Upstream
//   RequestSink  every output's sink probed -> StartAuthentication
//   StartAuth    outputs muted until authenticated; a BKSV ready -> ReadBksv;
//                all authenticated -> RepeaterMode
//   ReadBksv     all authenticated -> RepeaterMode, else back to StartAuth
//   RepeaterMode AV mute mirrored; an output lost -> ReAuthentication;
//                source stops encrypting -> RepeaterReset
//   ReAuth       an output beyond its error limit -> Fail, else StartAuth
//   Fail         hot plug pulled down -> RepeaterReset
//   RepeaterReset hot plug raised again, reset to receiver -> Default
// Losing +5V sends every active state to Default; a source that stops
// encrypting sends them to ReceiverMode.
void AvHdcpStep(AvPort* p) {
    AvRxContent* rx = p->content.rx;
    AvRxHdcpContent* h = p->content.rxhdcp;
    if (p->HdcpState == nullptr || rx == nullptr || h == nullptr) return;
    uint8_t* s = p->HdcpState;
    // The states are numbered by sorted name, not by progress, so the idle ones are excluded by
    // name and the range 1 to 12 rejects foreign values. A value of 0 or 13 is not active and
    // falls to the default case.
    bool bActive = *s != AvHdcpDefault && *s != AvHdcpDisable && *s != AvHdcpFail && *s != AvHdcpRepeaterReset &&
                   *s >= AvHdcp2p2State && *s <= AvHdcpUpstreamConnected;
    if (bActive && !rx->Input5v) {
        GoTo(s, AvHdcpDefault);
        return;
    }
    // Two states are left out: HdcpReceiverMode is already the target and waits for encryption,
    // and HdcpRepeaterMode answers the loss itself by going to HdcpRepeaterReset.
    if (bActive && *s != AvHdcpReceiverMode && *s != AvHdcpRepeaterMode && !rx->IsInputEncrypted) {
        ToHdcpReceiver(p);
        return;
    }
    // Scanned after the early returns, so all cases below judge the same snapshot of the outputs.
    HdcpOutputs o = ScanHdcpOutputs(p);
    switch (*s) {
        case AvHdcpDisable:
            if (h->HdcpMode != 0) GoTo(s, AvHdcpDefault);
            break;
        case AvHdcpReceiverMode:
            if (rx->IsInputEncrypted) GoTo(s, AvHdcpUpstreamConnected);
            break;
        case AvHdcpUpstreamConnected:
            if (h->Hdcp2p2) {
                GoTo(s, AvHdcp2p2State);
                KfunHdcp2p2Hook(p);
            } else if (rx->VideoStable) {
                GoTo(s, AvHdcpRequestSinkHdcp);
            }
            break;
        case AvHdcp2p2State:
            if (!h->Hdcp2p2) {
                GoTo(s, AvHdcpUpstreamConnected);
            } else {
                KfunHdcp2p2Hook(p);
                KfunTxMirrorAvMute(p);
            }
            break;
        case AvHdcpRequestSinkHdcp:
            // Without the n > 0 test an input with no HDMI outputs would pass, since 0 == 0.
            if (o.n > 0 && o.probed == o.n) GoTo(s, AvHdcpStartAuthentication);
            break;
        case AvHdcpStartAuthentication:
            // Full authentication is tested before the BKSV, so a BKSV flag still set does not
            // delay HdcpRepeaterMode.
            if (o.n > 0 && o.authenticated == o.n) {
                GoTo(s, AvHdcpRepeaterMode);
            } else if (o.bksvReady > 0) {
                GoTo(s, AvHdcpReadBksv);
            } else {
                KfunTxMuteUnauthenticated(p);
            }
            break;
        case AvHdcpReadBksv:
            // Lasts a single step whichever way it goes.
            GoTo(s, o.n > 0 && o.authenticated == o.n ? AvHdcpRepeaterMode : AvHdcpStartAuthentication);
            break;
        case AvHdcpRepeaterMode:
            if (!rx->IsInputEncrypted) {
                GoTo(s, AvHdcpRepeaterReset);
            } else if (o.lost > 0) {
                GoTo(s, AvHdcpReAuthentication);
            } else {
                KfunTxMirrorAvMute(p);
            }
            break;
        case AvHdcpReAuthentication:
            // One output at the error limit is enough for HdcpFail, even if the others are fine.
            GoTo(s, o.failing > 0 ? AvHdcpFail : AvHdcpStartAuthentication);
            break;
        case AvHdcpFail:
            // Lowered here and raised by the next step in HdcpRepeaterReset, so the source sees
            // the hot plug low in between, like a replug.
            KfunRxHpdDown(p);
            GoTo(s, AvHdcpRepeaterReset);
            break;
        case AvHdcpRepeaterReset:
            // Coming from HdcpRepeaterMode the hot plug is normally still high and is left alone;
            // it is raised only from low and with +5V present.
            if (rx->RxHpdState == AV_RX_HPD_LOW && rx->Input5v) KfunRxHpdUp(p);
            KfunRxHdcpResetRec(p);
            GoTo(s, AvHdcpDefault);
            break;
        default:  // HdcpDefault and any other value
            if (h->HdcpMode == 0) {
                GoTo(s, AvHdcpDisable);
            } else if (rx->Input5v) {
                ToHdcpReceiver(p);
            }
            break;
    }
}

// PlugTxDefault and PlugTxDefaultEdid run no routine because the next step leaves them. The HDCP
// routine is added in PlugTxTransmitVideo and PlugTxHdcp.
void KfunTxRoutineStep(AvPort* p) {
    switch (*p->PlugTxState) {
        case AvPlugTxEdid:
        case AvPlugTxEdidError:
        case AvPlugTxEdidManage:
        case AvPlugTxHpdAntiDither:
        case AvPlugTxReset:
        case AvPlugTxStable:
        case AvPlugTxVideoUnlocked: AvUapiTxRoutine(p); break;
        case AvPlugTxEnableTxCore:
            AvHandleEvent(p, AV_EVT_TX_ENABLE_CORE, nullptr, nullptr);
            AvUapiTxRoutine(p);
            break;
        case AvPlugTxHdcp:
            AvUapiTxRoutine(p);
            AvUapiTxHdcpRoutine(p);
            break;
        case AvPlugTxTransmitVideo:
            if (p->content.tx->PassCount == 0) AvHandleEvent(p, AV_EVT_TX_VIDEO_START, nullptr, nullptr);
            AvUapiTxRoutine(p);
            AvUapiTxHdcpRoutine(p);
            break;
        default: break;
    }
}

// Makes at most one move per call. The normal path is Default, Reset, HpdAntiDither, EnableTxCore,
// Edid, EdidManage, TransmitVideo, then Stable directly or by way of Hdcp. Losing the lock leads
// to VideoUnlocked and back to TransmitVideo. The HDCP record may be null, so it is tested before
// use.
void AvPlugTxStep(AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvTxHdcpContent* th = p->content.txhdcp;
    uint8_t* s = p->PlugTxState;
    bool bActive = tx->TxLocked != 0;
    switch (*s) {
        case AvPlugTxDefault:
            ToTxReset(p);
            break;
        case AvPlugTxDefaultEdid: GoTo(s, AvPlugTxEdidManage); break;
        case AvPlugTxEdid:
            if (tx->HpdState != AV_TX_HPD_SINK) {
                ToTxReset(p);
            } else if (tx->EdidState == AV_TX_EDID_NONE) {
            } else if (tx->EdidState == AV_TX_EDID_READ_FAILED) {
                // EdidGiveUp picks the way out of a failed read: 0 reports the error, 1 goes on
                // with default capabilities, and any other value keeps waiting.
                if (tx->EdidGiveUp == 0) {
                    GoTo(s, AvPlugTxEdidError);
                    KfunTxEdidError(p);
                } else if (tx->EdidGiveUp == 1) {
                    GoTo(s, AvPlugTxDefaultEdid);
                    KfunTxDefaultEdid(p);
                }
            } else if (tx->EdidGiveUp == 1) {
                // Default capabilities are taken even though the sink's EDID is available.
                GoTo(s, AvPlugTxDefaultEdid);
                KfunTxDefaultEdid(p);
            } else if (tx->EdidGiveUp == 0) {
                GoTo(s, AvPlugTxEdidManage);
            }
            break;
        case AvPlugTxEdidError:
            // Losing the sink is the one exit from this state in the stepper.
            if (tx->HpdState != AV_TX_HPD_SINK) {
                ToTxReset(p);
            }
            break;
        case AvPlugTxEdidManage:
            if (tx->HpdState != AV_TX_HPD_SINK) {
                HotPlugLost(p);
            } else if (bActive && tx->EdidState == AV_TX_EDID_PARSED) {
                GoTo(s, AvPlugTxTransmitVideo);
            } else {
                // Called on every step until the EDID is parsed and the transmitter is locked.
                AvTxReadSinkEdid(p);
            }
            break;
        case AvPlugTxEnableTxCore: GoTo(s, AvPlugTxEdid); break;
        case AvPlugTxHdcp:
            // Must come before the test for a lost sink, which would take AV_TX_HPD_RELOCK for an
            // unplug and reset the output.
            if (tx->HpdState == AV_TX_HPD_RELOCK) {
                tx->HpdState = AV_TX_HPD_SINK;
                Unlock(p);
            } else if (tx->HpdState != AV_TX_HPD_SINK) {
                HotPlugLost(p);
            } else if (th != nullptr && (th->AuthDone || th->CipherRunning)) {
                GoTo(s, AvPlugTxStable);
                KfunTxClearMuteAv(p);
            } else if (!bActive) {
                Unlock(p);
            } else {
                KfunTxHdcpManage(p);
            }
            break;
        case AvPlugTxHpdAntiDither:
            // Tested before the hot plug, so a sink lost at this moment is noticed two states
            // later, in PlugTxEdid.
            if (tx->AntiDither) {
                GoTo(s, AvPlugTxEnableTxCore);
                KfunTxEnableCore(p);
            } else if (tx->HpdState != AV_TX_HPD_SINK) {
                ToTxReset(p);
            }
            break;
        case AvPlugTxReset:
            if (tx->HpdState == AV_TX_HPD_SINK) {
                GoTo(s, AvPlugTxHpdAntiDither);
                KfunTxAntiDither(p);
            } else {
                // The Tx routine does not sample the hot plug in states 2 and 3. Writing 0 here
                // restarts the sampling; without it a reset output could not detect a sink again.
                tx->HpdState = AV_TX_HPD_NO_SINK;
            }
            break;
        case AvPlugTxStable:
            if (tx->HpdState == AV_TX_HPD_SINK) {
                if (!bActive) {
                    Unlock(p);
                } else {
                    KfunTxVideoUpdate(p);
                    KfunTxAudioUpdate(p);
                    KfunTxHdcpManage(p);
                }
            } else if (tx->HpdState == AV_TX_HPD_RELOCK) {
                tx->HpdState = AV_TX_HPD_SINK;
                Unlock(p);
            } else {
                // AV_TX_HPD_HOLD also ends here and is handled like a lost sink.
                HotPlugLost(p);
            }
            break;
        case AvPlugTxTransmitVideo:
            if (tx->HpdState == AV_TX_HPD_RELOCK) {
                tx->HpdState = AV_TX_HPD_SINK;
                Unlock(p);
            } else if (tx->HpdState != AV_TX_HPD_SINK) {
                HotPlugLost(p);
            } else if (tx->PassCount > 4 && th != nullptr && th->Encrypting == 1) {
                GoTo(s, AvPlugTxHdcp);
            } else if (tx->PassCount > 4 && (th == nullptr || th->Encrypting == 0)) {
                GoTo(s, AvPlugTxStable);
                // Clears the AV mute that TxResetGroup set; the entry from PlugTxHdcp does the
                // same.
                KfunTxClearMuteAv(p);
            } else if (!bActive) {
                Unlock(p);
            } else {
                KfunTxVideoUpdate(p);
                KfunTxAudioUpdate(p);
            }
            break;
        default:  // PlugTxVideoUnlocked and any other value
            // The lock is tested before the hot plug, so a sink lost at the same time is handled
            // in PlugTxTransmitVideo. A sink without lock simply waits.
            if (bActive) {
                KfunTxEnableCore(p);
                GoTo(s, AvPlugTxTransmitVideo);
            } else if (tx->HpdState == AV_TX_HPD_SINK) {
            } else if (tx->HpdState == AV_TX_HPD_RELOCK) {
                tx->HpdState = AV_TX_HPD_SINK;
                Unlock(p);
            } else {
                HotPlugLost(p);
            }
            break;
    }
}

// PlugTxReset reports a disconnect whenever it is entered, including the first step out of
// PlugTxDefault.
void AvPlugTxPrint(AvPort* p, uint8_t u8Old) {
    uint8_t u8New = *p->PlugTxState;
    if (u8New == u8Old) return;
    const char* pszName = AvPlugTxName(u8New);
    switch (u8New) {
        case AvPlugTxEdidError: AvNotifyTxEvent(AV_NOTIFY_TX_EDID_ERROR, p); break;
        case AvPlugTxHpdAntiDither: AvNotifyTxEvent(AV_NOTIFY_TX_CONNECT, p); break;
        case AvPlugTxReset: AvNotifyTxEvent(AV_NOTIFY_TX_DISCONNECT, p); break;
        case AvPlugTxStable: AvNotifyTxEvent(AV_NOTIFY_TX_STABLE, p); break;
        case AvPlugTxTransmitVideo:
            // Here the name is printed before the notification, the reverse of the other states,
            // hence the early return that avoids a second print.
            PrintState(p, pszName);
            AvNotifyTxEvent(AV_NOTIFY_TX_HDCP_VERSION, p);
            return;
        default: break;
    }
    PrintState(p, pszName);
}

// Reads CecState without a null test, so the port must have a Cec machine.
void AvCecPrint(AvPort* p, uint8_t u8Old) {
    if (*p->CecState != u8Old) PrintState(p, AvCecName(*p->CecState));
}
