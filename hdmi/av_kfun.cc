// The plug, reset and HDCP actions of the AV core (see av_kfun.h).
#include "hdmi/av_kfun.h"

#include <cstring>

#include "hdmi/av_cec.h"
#include "hdmi/av_event.h"
#include "hdmi/av_machines.h"
#include "hdmi/av_port.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"

namespace {
// Carries out the plug, EDID, mute and HDCP steps of a port by setting content fields and calling
// the chip layer. An input starts with hot plug low; KfunRxPlugCheck raises it once its EDID is
// ready and something below can take the signal, and KfunRxHdcpCheck can cause it to drop again.
// Steps for a whole input walk the video leaves below it and act on the HDMI outputs. Switching
// the cipher on and reporting the HDCP state wait until both ends are stable and the output's
// PassCount, advanced by KfunTxVideoUpdate, is high enough.
constexpr uint16_t kLockDelayDefault = 30;
constexpr uint8_t kHdcpErrorLimit = 10;
constexpr uint8_t kSettledPasses = 34;
constexpr uint16_t kFlagAvi = 0x0001;
constexpr uint16_t kEdidLen = 256;
constexpr int kChainMax = 25;  // ports a device can hold: a longer chain loops
uint8_t g_u8NoHdcpLatch = 0;  // shared by every output of every device

// Calls fn for each video leaf of type 5 below the input.
template <typename F>
void ForEachHdmiOut(AvPort* in, F fn) {
    // The leaf is both the cursor and the result of the walk: null asks for the first one. Outputs
    // without tx content are passed over, so fn may use content.tx unchecked.
    AvPort* leaf = nullptr;
    while (AvNextVideoDownstreamPort(in, leaf, &leaf) == AvOk)
        if (leaf->type == DEVICE_PORT_TYPE_HDMI_OUT && leaf->content.tx != nullptr) fn(leaf);
}

// PassCount must reach 35. KfunTxClearStatus, KfunTxReset and KfunTxVideoUnlocked put it back to
// 0, so after any of them an output has to run through 35 video updates before it counts as
// settled.
bool Settled(AvPort* in, AvPort* out) {
    return *in->PlugRxState == AvPlugRxStable && out->PlugTxState != nullptr &&
           *out->PlugTxState == AvPlugTxStable && out->content.tx->PassCount > kSettledPasses;
}

void SetMute(AvPort* p, uint8_t u8On, const char* pszWhy) {
    // A sink in DVI mode (HdmiSink 0) is left alone.
    if (p->content.tx == nullptr || p->content.tx->HdmiSink == 0 || p->content.video == nullptr) return;
    // Each mute value is stored before its chip call, because the call receives only the port.
    p->content.video->Mute.AvMute = u8On;
    AvDebugPrint("%s", pszWhy);
    AvUapiTxSetAvMute(p);
    p->content.video->Mute.BlkMute = u8On;
    AvUapiTxSetBlackMute(p);
}
}  // namespace

void KfunRxInit(AvPort* p) { p->content.rx->LockDelayLimit = kLockDelayDefault; }

// Leaves LockDelayLimit as KfunRxInit set it. With the EDID state back at reset, KfunRxPlugCheck
// will not raise hot plug from low until an EDID is ready.
void KfunRxClearStatus(AvPort* p) {
    AvRxContent* rx = p->content.rx;
    rx->NoCore = 1;
    rx->FreerunAllow = 1;
    rx->FreerunForce = 0;
    rx->PlugStable = 0;
    rx->VideoStable = 0;
    rx->IsInputEncrypted = 0;
    rx->LockDelay = 0;
    rx->EdidState = AV_RX_EDID_RESET;
    rx->RxHpdState = AV_RX_HPD_LOW;
    rx->LockBit3 = rx->LockBit4 = rx->TmdsLocked = rx->AudioValid = 0;
    rx->HdmiMode = 0;
}

void KfunRxResetPort(AvPort* p) { AvUapiResetPort(p); }

void KfunRxHpdDown(AvPort* p) {
    AvUapiRxPowerDown(p);
    p->content.rx->RxHpdState = AV_RX_HPD_LOW;
    // Restarts the wait that KfunRxPlugCheck demands before hot plug may rise again.
    p->content.rx->LockDelay = 0;
    if (p->content.rxhdcp != nullptr) p->content.rxhdcp->ErrCount = 0;
}

void KfunRxHpdUp(AvPort* p) {
    AvUapiRxPowerUp(p);
    p->content.rx->RxHpdState = AV_RX_HPD_HIGH;
    p->content.rx->LockDelay = 0;
}

// Decides the hot plug level from the EDID state, the time spent low and the outputs below. Needs
// rx content.
void KfunRxPlugCheck(AvPort* p) {
    AvRxContent* rx = p->content.rx;
    // KfunRxHdcpCheck only marks the error; the drop happens here. It also zeroes LockDelay, so
    // with the default limit of 30 the same pass cannot raise the line again.
    if (rx->RxHpdState == AV_RX_HPD_HDCP_ERROR) KfunRxHpdDown(p);
    // Without a usable EDID, a high or pulled-down line goes low and a requested raise is still
    // carried out; a line already low stays low.
    if (rx->EdidState != AV_RX_EDID_READY_4 && rx->EdidState != AV_RX_EDID_WRITTEN) {
        if (rx->RxHpdState == AV_RX_HPD_HIGH || rx->RxHpdState == AV_RX_HPD_PULL_DOWN)
            KfunRxHpdDown(p);
        else if (rx->RxHpdState == AV_RX_HPD_RAISE)
            KfunRxHpdUp(p);
        return;
    }
    // With a limit of 30, a LockDelay of 29 still waits and 30 goes on.
    if (rx->RxHpdState != AV_RX_HPD_LOW || rx->LockDelay < rx->LockDelayLimit) return;
    // One ready leaf is enough: a video output whose sink EDID has been parsed or, failing that,
    // an audio leaf of type AUDIO_14. With neither, the input stays low and is tried again on the
    // next call.
    bool bReady = false;
    AvPort* leaf = nullptr;
    while (!bReady && AvNextVideoDownstreamPort(p, leaf, &leaf) == AvOk)
        bReady = (leaf->type == DEVICE_PORT_TYPE_HDMI_OUT || leaf->type == DEVICE_PORT_TYPE_TX_NO_CEC) &&
                 leaf->content.tx != nullptr && leaf->content.tx->EdidState == AV_TX_EDID_PARSED;
    leaf = nullptr;
    while (!bReady && AvNextAudioDownstreamPort(p, leaf, &leaf) == AvOk)
        bReady = leaf->type == DEVICE_PORT_TYPE_AUDIO_14;
    if (!bReady) return;
    KfunRxHpdUp(p);
    // This state stops KfunRxEdidCheck from asking for another EDID update.
    rx->EdidState = AV_RX_EDID_WRITTEN;
}

void KfunRxEdidCheck(AvPort* p) {
    if (p->content.rx->EdidState != AV_RX_EDID_WRITTEN) AvHandleEvent(p, AV_EVT_RX_EDID_UPDATE, nullptr, nullptr);
}

void KfunRxInputLockHook(AvPort*) {}
void KfunRxFreerunOn(AvPort* p) { AvUapiRxSetFreerun(p, 1); }
void KfunRxFreerunOff(AvPort* p) { AvUapiRxSetFreerun(p, 0); }
void KfunRxEnterReceiving(AvPort* p) { AvUapiRxEnterReceiving(p); }

void KfunRxReset(AvPort* p) {
    AvUapiRxReset(p);
    // Clearing the whole block also drops the packet flags and mute bytes, so nothing of the
    // former signal is carried on.
    if (p->content.video != nullptr) memset(p->content.video, 0, sizeof(AvVideoContent));
    if (p->content.audio != nullptr) memset(p->content.audio, 0, sizeof(AvAudioContent));
    KfunRxHdcpResetRec(p);
    // Must follow the reset above, which clears only the work bytes and leaves HdcpMode alone; the
    // policy event then sets the mode anew.
    KfunRxHdcpMode(p);
}

void KfunRxHdcpResetRec(AvPort* p) {
    if (p->content.rxhdcp != nullptr) memset(p->content.rxhdcp->au8Work, 0, sizeof(p->content.rxhdcp->au8Work));
    AvUapiRxSetBcapsMode(p);
    AvUapiRxHdcpResetHook(p);
    AvDebugPrint("Port %d: HDCP Reset to REC Mode", p->index);
}

void KfunRxHdcpMode(AvPort* p) {
    // The event stores HdcpMode, so the hook after it runs with the new mode in place.
    AvHandleEvent(p, AV_EVT_RX_HDCP_POLICY, nullptr, nullptr);
    AvUapiRxHdcpModeHook(p);
}

// Reports HDCP status changes of an input and counts passes where encrypted input gives no stable
// picture. Ports that have an HDCP root, or whose mode is 0, are skipped.
void KfunRxHdcpCheck(AvPort* p) {
    AvRxHdcpContent* h = p->content.rxhdcp;
    AvRxContent* rx = p->content.rx;
    if (p->type != DEVICE_PORT_TYPE_HDMI_IN || h == nullptr || h->HdcpMode == 0 || p->hdcpRoot != nullptr) return;
    uint8_t au8Status[2] = {0, 0};
    // The second status byte only says that something happened; whether the event is "encrypted"
    // or "clear" comes from the rx field.
    if (AvUapiRxGetHdcpStatus(p, au8Status) == AvOk && au8Status[1] != 0)
        AvHandleEvent(p, rx->IsInputEncrypted ? AV_EVT_RX_HDCP_ENCRYPTED : AV_EVT_RX_HDCP_CLEAR, nullptr, nullptr);
    AvUapiRxClearHdcpIntpt(p, au8Status);
    // With encryption forced, errors are not counted, so this input never reaches the limit below.
    if (rx->ForceEncrypt == 1) return;
    // A good pass does not reset the count, so the ten failing passes need not be consecutive.
    // KfunRxHpdDown does reset it.
    if (rx->IsInputEncrypted && rx->EqDone == 1 && rx->VideoStable == 0) h->ErrCount++;
    if (h->ErrCount >= kHdcpErrorLimit) {
        rx->RxHpdState = AV_RX_HPD_HDCP_ERROR;
        h->ErrCount = 0;
        AvPrintRaw("Port(%d) Hdcp Rx Error\n", p->index);
    }
}

void KfunTxHdcpRoutines(AvPort* in) {
    ForEachHdmiOut(in, [](AvPort* out) { AvUapiTxHdcpRoutine(out); });
}

void KfunTxCipherControl(AvPort* in) {
    bool bEncrypted = in->content.rx->IsInputEncrypted != 0;
    ForEachHdmiOut(in, [&](AvPort* out) {
        if (bEncrypted) {
            // An output that is not settled is left as it is and tried again on a later call.
            if (Settled(in, out)) AvUapiTxEnableHdcpCipher(out);
            return;
        }
        // For clear input, a DVI sink gets its black mute lifted, while an HDMI sink has a running
        // cipher switched off.
        if (out->content.tx->HdmiSink == 0) {
            if (out->content.video != nullptr && out->content.video->Mute.BlkMute == 1) {
                out->content.video->Mute.BlkMute = 0;
                AvUapiTxSetBlackMute(out);
            }
        } else if (out->content.txhdcp != nullptr && out->content.txhdcp->Encrypting == 1) {
            AvUapiTxDisableHdcpCipher(out);
        }
    });
}

void KfunTxHdcpEvents(AvPort* in) {
    bool bEncrypted = in->content.rx->IsInputEncrypted != 0;
    ForEachHdmiOut(in, [&](AvPort* out) {
        AvTxHdcpContent* th = out->content.txhdcp;
        bool bSettled = Settled(in, out);
        // Both event flags must be set for a "with HDCP" report; they are then cleared, so the
        // same pair is reported once.
        if (bEncrypted && bSettled && th->Event[0] == 1 && th->Event[1] == 1) {
            AvHandleEvent(out, AV_EVT_TX_WITH_HDCP, nullptr, nullptr);
            th->Event[0] = th->Event[1] = 0;
        } else if (bEncrypted && bSettled && th->HdcpMode == 0) {
            AvHandleEvent(out, AV_EVT_TX_WITHOUT_HDCP, nullptr, nullptr);
            th->Event[0] = th->Event[1] = 0;
        }
        if (!bEncrypted && bSettled) {
            // While the latch is 1, later passes over clear input raise no further event. An
            // encrypted input or an output that is not settled sets it back to 0.
            if (g_u8NoHdcpLatch == 0) {
                g_u8NoHdcpLatch = 1;
                AvHandleEvent(out, AV_EVT_TX_WITHOUT_HDCP, nullptr, nullptr);
                th->Event[0] = th->Event[1] = 0;
            }
        } else {
            g_u8NoHdcpLatch = 0;
        }
    });
}

void KfunTxPortInit(AvPort* p) { AvUapiTxPortInit(p); }

// Brings an output back to the state without a sink. Needs tx content; the other blocks may be
// absent.
void KfunTxClearStatus(AvPort* p) {
    AvTxHdcpContent* th = p->content.txhdcp;
    if (th != nullptr) {
        th->Probed = th->Encrypting = th->AuthDone = th->VersionChanged = th->BksvReady = 0;
        th->Hdcp2p2Capable = 0;
        th->ErrCount = 0;
    }
    AvTxContent* tx = p->content.tx;
    tx->TxStatus1 = tx->TxLocked = tx->TxStatus3 = tx->TxOutEnable = 0;
    tx->PassCount = tx->EdidRetry = tx->EdidGiveUp = 0;
    tx->EdidState = AV_TX_EDID_NONE;
    tx->HpdState = AV_TX_HPD_NO_SINK;
    tx->AntiDither = 0;
    tx->ResetStatus = 0;
    // KfunTxVideoUpdate compares these flags with the input's, so zero makes each packet the input
    // carries count as new.
    if (p->content.video != nullptr) p->content.video->PacketFlags = 0;
    if (p->content.audio != nullptr) p->content.audio->PacketFlags = 0;
    // This sets Encrypt, the request, which is a different field from Encrypting, cleared above.
    AvHandleEvent(p, AV_EVT_TX_HDCP_RESET, nullptr, nullptr);
}

void KfunTxReset(AvPort* p) {
    AvTxContent* tx = p->content.tx;
    // Unlike KfunTxClearStatus, which sets this to 0, a reset leaves the output enabled.
    tx->TxOutEnable = 1;
    tx->EdidRetry = 0;
    tx->EdidState = AV_TX_EDID_NONE;
    tx->HpdState = AV_TX_HPD_NO_SINK;
    tx->PassCount = tx->SetupDone = 0;
    AvUapiResetPort(p);
    if (p->content.txhdcp != nullptr) p->content.txhdcp->CipherRunning = 0;
}

void KfunTxSetMuteAv(AvPort* p) { SetMute(p, 1, "from Kfun TX SetMuteAv-->"); }
void KfunTxClearMuteAv(AvPort* p) { SetMute(p, 0, "from Kfun TX ClearMuteAv-->"); }
void KfunTxAntiDither(AvPort* p) { p->content.tx->AntiDither = 1; }

void KfunTxEnableCore(AvPort* p) {
    AvUapiTxEnableCore(p);
    AvPort* top = nullptr;
    // Timing is written only when the input's video is stable; otherwise KfunRxInfoUpdate supplies
    // it later.
    if (AvGetTopVideoUpstreamPort(p, &top) == AvOk && top->content.rx != nullptr && top->content.rx->VideoStable == 1)
        AvUapiTxSetTiming(p);
}

void KfunTxVideoUnlocked(AvPort* p) {
    if (p->content.video != nullptr) p->content.video->PacketFlags = 0;
    if (p->content.audio != nullptr) p->content.audio->PacketFlags = 0;
    // Makes the output unsettled again, which holds back the cipher until enough new passes have
    // run.
    p->content.tx->PassCount = 0;
    AvUapiTxReset(p);
    AvUapiTxEnableCore(p);
}

void KfunTxDefaultEdid(AvPort* p) {
    AvHandleEvent(p, AV_EVT_TX_DEFAULT_EDID, nullptr, nullptr);
    // Without a readable EDID the sink is taken to be HDMI. The field is set before the chip call,
    // which gets only the port.
    p->content.tx->HdmiSink = 1;
    AvUapiTxSetHdmiMode(p);
}

void KfunTxEdidError(AvPort* p) { AvHandleEvent(p, AV_EVT_TX_EDID_ERROR, nullptr, nullptr); }
void KfunTxHpdLost(AvPort* p) { AvHandleEvent(p, AV_EVT_TX_HPD_LOST, nullptr, nullptr); }

void KfunTxHdcpManage(AvPort* p) {
    AvTxHdcpContent* th = p->content.txhdcp;
    if (th == nullptr || th->Encrypting == 0) return;
    if (th->BksvReady == 1) AvUapiTxClearBksvReady(p);
    AvUapiTxHdcpHook(p);
}

void KfunTxTmdsOff(AvPort* p) { AvUapiTxMuteTmds(p, 1); }
void KfunTxTmdsOn(AvPort* p) { AvUapiTxMuteTmds(p, 0); }

void KfunTxHdmiMode(AvPort* p) {
    AvUapiTxSetHdmiMode(p);
    // With the input at 0x0001 and the output now at 0x0000, the next KfunTxVideoUpdate sees a
    // difference and forwards the AVI packet.
    if (p->content.video != nullptr) p->content.video->PacketFlags = (uint16_t)(p->content.video->PacketFlags & ~kFlagAvi);
}

uint8_t KfunRxHdcpCount(AvPort* in) {
    uint8_t u8Count = 0;
    int n = 0;
    // The chain may be a ring: the walk ends at null, back at the input, or after 25 ports,
    // counting the skipped ones too.
    for (AvPort* q = in->hdcpNext; q != nullptr && q != in && n < kChainMax; q = q->hdcpNext, n++) {
        if (q->type != DEVICE_PORT_TYPE_HDMI_OUT) continue;
        AvUapiTxHdcpRoutine(q);
        // Read after the routine has run, so an authentication finished in this pass is included.
        if (q->content.txhdcp != nullptr && q->content.txhdcp->AuthDone) u8Count++;
    }
    return u8Count;
}

AvPort* KfunGetHdcpRoot(AvPort* p) {
    AvPort* root = p->hdcpRoot;
    // A root that points to itself ends the climb, and kChainMax ends it if the links form a loop.
    for (int n = 0; root != nullptr && root->hdcpRoot != nullptr && root->hdcpRoot != root && n < kChainMax; n++)
        root = root->hdcpRoot;
    return root;
}

void KfunTxMirrorAvMute(AvPort* in) {
    if (in->content.video == nullptr) return;
    uint8_t u8Mute = in->content.video->Mute.AvMute;
    ForEachHdmiOut(in, [&](AvPort* out) {
        AvVideoContent* v = out->content.video;
        // Outputs that already match are skipped, so the chip is written only on a change.
        if (v == nullptr || v->Mute.AvMute == u8Mute) return;
        v->Mute.AvMute = u8Mute;
        AvUapiTxSetAvMute(out);
    });
}

void KfunTxMuteUnauthenticated(AvPort* in) {
    ForEachHdmiOut(in, [](AvPort* out) {
        const AvTxHdcpContent* th = out->content.txhdcp;
        // This step only mutes; lifting it is left to KfunTxClearMuteAv.
        if (th != nullptr && (th->Encrypting || th->CipherRunning) && !th->AuthDone) KfunTxSetMuteAv(out);
    });
}

void KfunHdcp2p2Hook(AvPort* p) { AvUapiHdcp2p2StateHook(p); }

void KfunRxNoAction(AvPort*) {}
void KfunTxNoAction(AvPort*) {}
void KfunHdcpNoAction(AvPort*) {}

void KfunCecSetPhysAddr(AvPort* p) { AvUapiCecSetPhysAddr(p); }
void KfunCecSetLogAddr(AvPort* p) { AvUapiCecSetLogAddr(p); }
void KfunCecSendMessage(AvPort* p) { AvCecSendMessage(p); }
void KfunCecSetArc(AvPort* p, uint8_t u8On) { AvUapiTxSetArc(p, u8On); }
void KfunTxReadEdid(AvPort* p, uint8_t* pu8Buf) { AvUapiTxReadEdid(p, pu8Buf, kEdidLen); }

void KfunRxWriteEdid(AvPort* p, uint8_t* pu8Edid, uint8_t u8Offset, uint8_t* pu8Addr) {
    // The address goes in after the EDID, which would otherwise overwrite it, and the EDID is
    // enabled last, when it is complete.
    AvUapiRxWriteEdid(p, pu8Edid, kEdidLen);
    if (u8Offset != 1) AvUapiRxWriteEdidSpa(p, u8Offset, pu8Addr);
    AvUapiRxEnableEdid(p);
}

void KfunInsertPhysAddr(AvPort* p, uint8_t* a, uint8_t u8Input) {
    uint8_t n[4] = {(uint8_t)(a[0] >> 4), (uint8_t)(a[0] & 0xF), (uint8_t)(a[1] >> 4), (uint8_t)(a[1] & 0xF)};
    // All four levels are taken, so the address stays as it is, as does 0xFF 0xFF. This also keeps
    // s32Pos at 3 or less.
    if (n[3] != 0) return;
    // A port with index 3 on a device whose first port has index 2 becomes input 2.
    if (u8Input == 0 && p->device != nullptr && p->device->port != nullptr)
        u8Input = (uint8_t)(p->index - p->device->port->index + 1);
    int s32Pos = 0;
    for (int i = 0; i < 4; i++)
        if (n[i] != 0) s32Pos = i + 1;
    // For 0x10 0x00 and input 2 the last non-zero nibble is the first, so s32Pos is 1 and the
    // result is 0x12 0x00. An all-zero address gets the number in its first nibble.
    n[s32Pos] = (uint8_t)(u8Input & 0xF);
    a[0] = (uint8_t)(n[0] << 4 | n[1]);
    a[1] = (uint8_t)(n[2] << 4 | n[3]);
}

void KfunTestReset(void) { g_u8NoHdcpLatch = 0; }
