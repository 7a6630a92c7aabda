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
