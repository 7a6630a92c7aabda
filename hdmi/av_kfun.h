// The Kfun actions: the small steps the port machines, the port pass and the
// event handler perform on a port (content fields, chip operations through
// the dispatch layer, AV events). Callers hold the device-layer lock.
#ifndef RX_HDMI_AV_KFUN_H
#define RX_HDMI_AV_KFUN_H

#include "hdmi/av_types.h"

// Input actions.
void KfunRxInit(AvPort* port);
void KfunRxClearStatus(AvPort* port);
void KfunRxResetPort(AvPort* port);
void KfunRxHpdDown(AvPort* port);
void KfunRxHpdUp(AvPort* port);
void KfunRxPlugCheck(AvPort* port);
void KfunRxEdidCheck(AvPort* port);
void KfunRxInputLockHook(AvPort* port);
void KfunRxFreerunOn(AvPort* port);
void KfunRxFreerunOff(AvPort* port);
void KfunRxEnterReceiving(AvPort* port);
void KfunRxReset(AvPort* port);
void KfunRxHdcpResetRec(AvPort* port);
void KfunRxHdcpMode(AvPort* port);
void KfunRxHdcpCheck(AvPort* port);
void KfunTxHdcpRoutines(AvPort* port);
void KfunTxCipherControl(AvPort* port);
void KfunTxHdcpEvents(AvPort* port);

// Output actions.
void KfunTxPortInit(AvPort* port);
void KfunTxClearStatus(AvPort* port);
void KfunTxReset(AvPort* port);
void KfunTxSetMuteAv(AvPort* port);
void KfunTxClearMuteAv(AvPort* port);
void KfunTxAntiDither(AvPort* port);
void KfunTxEnableCore(AvPort* port);
void KfunTxVideoUnlocked(AvPort* port);
void KfunTxDefaultEdid(AvPort* port);
void KfunTxEdidError(AvPort* port);
void KfunTxHpdLost(AvPort* port);
void KfunTxHdcpManage(AvPort* port);
// TMDS of the output off (1) / on (0); the sink's HDMI or DVI mode, after
// which the AVI InfoFrame must be sent again.
void KfunTxTmdsOff(AvPort* port);
void KfunTxTmdsOn(AvPort* port);
void KfunTxHdmiMode(AvPort* port);

// HDCP repeater chain of an input: the Tx HDCP routine of every output on
// the chain, answering how many of them have authenticated; the root of a
// port's chain (null when it has none).
uint8_t KfunRxHdcpCount(AvPort* in);
AvPort* KfunGetHdcpRoot(AvPort* port);
// Steps of the Hdcp machine: the input's AV-mute byte onto every HDMI
// output below it that differs; AV mute on every HDMI output below it whose
// cipher is on but not yet authenticated; the chip's HDCP 2.2 state hook.
void KfunTxMirrorAvMute(AvPort* in);
void KfunTxMuteUnauthenticated(AvPort* in);
void KfunHdcp2p2Hook(AvPort* port);
// Empty steps, one per kind of machine, for transitions without an action.
void KfunRxNoAction(AvPort* port);
void KfunTxNoAction(AvPort* port);
void KfunHdcpNoAction(AvPort* port);

// CEC and EDID glue. KfunTxReadEdid reads the 256-byte sink EDID into the
// buffer; KfunRxWriteEdid writes a 256-byte input EDID, its physical address
// at the offset (none when the offset is 1) and enables it.
void KfunCecSetPhysAddr(AvPort* port);
void KfunCecSetLogAddr(AvPort* port);
void KfunCecSendMessage(AvPort* port);
void KfunCecSetArc(AvPort* port, uint8_t u8On);
void KfunTxReadEdid(AvPort* port, uint8_t* pu8Buf);
void KfunRxWriteEdid(AvPort* port, uint8_t* pu8Edid, uint8_t u8Offset, uint8_t* pu8Addr);

// Video actions: the Rx video interrupt handling of a receiving input, the
// update when an input has been read, the per-pass output video update
// (-3 without an upstream), the output colour depth, and the packet flags of
// the outputs below an input that went away.
void KfunRxVideoIntpt(AvPort* in);
void KfunRxInfoUpdate(AvPort* in);
AvRet KfunTxVideoUpdate(AvPort* out);
void KfunTxColorDepth(AvPort* in, AvPort* out);
void KfunTxClearPacketFlags(AvPort* in);

// Inserts input number n into the first zero nibble after the last non-zero
// one of a 2-byte physical address (n 0: the port's position on its device).
void KfunInsertPhysAddr(AvPort* port, uint8_t* pu8Addr, uint8_t u8Input);

// Tests: the module's no-HDCP latch back to 0.
void KfunTestReset(void);

#endif  // RX_HDMI_AV_KFUN_H
