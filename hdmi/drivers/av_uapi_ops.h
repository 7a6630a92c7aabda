// The one list of chip operations. Every row is
//   X(stem, selector, (parameters), (arguments))
// and generates the AvUapi<stem> dispatcher, the four Rpt2kN<stem> chip
// functions and the engine declaration Drv<stem>(chip, parameters). The
// selector names where the chip type is read: PORT (the port p), DEV (the
// device d) or DEST (the destination port dst).
#ifndef RX_HDMI_DRIVERS_AV_UAPI_OPS_H
#define RX_HDMI_DRIVERS_AV_UAPI_OPS_H

#define AV_UAPI_OPS(X)                                                                      \
    X(DeviceInit, DEV, (AvDevice * d), (d))                                                 \
    X(ConnectPort, DEST, (AvPort * src, AvPort * dst, uint8_t u8Mode), (src, dst, u8Mode))  \
    X(DisconnectPort, PORT, (AvPort * p), (p))                                              \
    X(ResetPort, PORT, (AvPort * p), (p))                                                   \
    X(PortSpareHook, PORT, (AvPort * p), (p))                                               \
    X(RxReset, PORT, (AvPort * p), (p))                                                     \
    X(RxRoutine, PORT, (AvPort * p), (p))                                                   \
    X(RxSetFreerun, PORT, (AvPort * p, uint8_t u8On), (p, u8On))                            \
    X(RxGetHdcpStatus, PORT, (AvPort * p, uint8_t * pu8Status), (p, pu8Status))             \
    X(RxGetVideoIntpt, PORT, (AvPort * p, AvVideoIntpt * pstIntpt), (p, pstIntpt))          \
    X(RxGetAudioIntpt, PORT, (AvPort * p, AvAudioIntpt * pstIntpt), (p, pstIntpt))          \
    X(RxGet5vStatus, PORT, (AvPort * p), (p))                                               \
    X(RxPowerDown, PORT, (AvPort * p), (p))                                                 \
    X(RxPowerUp, PORT, (AvPort * p), (p))                                                   \
    X(RxEnterReceiving, PORT, (AvPort * p), (p))                                            \
    X(RxReadPacket, PORT, (AvPort * p, uint8_t u8Type, uint8_t * pu8Buf), (p, u8Type, pu8Buf)) \
    X(RxGetAudioN, PORT, (AvPort * p), (p))                                                 \
    X(RxClearAudioIntpt, PORT, (AvPort * p, AvAudioIntpt * pstIntpt), (p, pstIntpt))        \
    X(RxClearVideoIntpt, PORT, (AvPort * p, AvVideoIntpt * pstIntpt), (p, pstIntpt))        \
    X(RxClearHdcpIntpt, PORT, (AvPort * p, uint8_t * pu8Status), (p, pu8Status))            \
    X(TxPortInit, PORT, (AvPort * p), (p))                                                  \
    X(TxEnableCore, PORT, (AvPort * p), (p))                                                \
    X(TxReset, PORT, (AvPort * p), (p))                                                     \
    X(TxRoutine, PORT, (AvPort * p), (p))                                                   \
    X(TxGetHpdStatus, PORT, (AvPort * p, uint8_t * pu8Hpd), (p, pu8Hpd))                    \
    X(TxMuteTmds, PORT, (AvPort * p, uint8_t u8Close), (p, u8Close))                        \
    X(TxProbeHdcpVersion, PORT, (AvPort * p), (p))                                          \
    X(TxSetAudio, PORT, (AvPort * p), (p))                                                  \
    X(TxSetCsc, PORT, (AvPort * p), (p))                                                    \
    X(TxAudioRecover, PORT, (AvPort * p), (p))                                              \
    X(TxWritePacket, PORT, (AvPort * p, uint8_t u8Type, uint8_t * pu8Data, uint8_t u8Flag),  \
      (p, u8Type, pu8Data, u8Flag))                                                         \
    X(TxSetPacketEnable, PORT, (AvPort * p, uint16_t u16Mask, uint8_t u8Mode), (p, u16Mask, u8Mode)) \
    X(TxHdcpRoutine, PORT, (AvPort * p), (p))                                               \
    X(TxGetBksvReady, PORT, (AvPort * p), (p))                                              \
    X(RxGetAvMute, PORT, (AvPort * p), (p))                                                 \
    X(TxSetAvMute, PORT, (AvPort * p), (p))                                                 \
    X(TxSetBlackMute, PORT, (AvPort * p), (p))                                              \
    X(RxGetHdmiMode, PORT, (AvPort * p), (p))                                               \
    X(TxSetHdmiMode, PORT, (AvPort * p), (p))                                               \
    X(TxSetSinkCapability, PORT, (AvPort * p), (p))                                         \
    X(RxCheckPllUnlock, PORT, (AvPort * p), (p))                                            \
    X(RxGetTiming, PORT, (AvPort * p), (p))                                                 \
    X(TxSetTiming, PORT, (AvPort * p), (p))                                                 \
    X(RxGetColorDepth, PORT, (AvPort * p), (p))                                             \
    X(TxSetColorDepth, PORT, (AvPort * p), (p))                                             \
    X(RxInternMuteHookA, PORT, (AvPort * p), (p))                                           \
    X(RxInternMuteHookB, PORT, (AvPort * p), (p))                                           \
    X(TxSetAudioN, PORT, (AvPort * p), (p))                                                 \
    X(RxGetAudioType, PORT, (AvPort * p), (p))                                              \
    X(TxReadKsv, PORT, (AvPort * p, uint8_t * pu8Ksv, uint8_t u8Index), (p, pu8Ksv, u8Index)) \
    X(RxAddKsv, PORT, (AvPort * p, uint8_t * pu8Ksv, uint8_t u8Index), (p, pu8Ksv, u8Index)) \
    X(TxGetKsvCount, PORT, (AvPort * p, uint8_t * pu8Count), (p, pu8Count))                 \
    X(TxEnableHdcpCipher, PORT, (AvPort * p), (p))                                          \
    X(TxDisableHdcpCipher, PORT, (AvPort * p), (p))                                         \
    X(RxHdcpModeHook, PORT, (AvPort * p), (p))                                              \
    X(RxSetBksvReady, PORT, (AvPort * p, uint8_t u8Set), (p, u8Set))                        \
    X(RxSetBcapsMode, PORT, (AvPort * p), (p))                                              \
    X(RxHdcpResetHook, PORT, (AvPort * p), (p))                                             \
    X(TxClearBksvReady, PORT, (AvPort * p), (p))                                            \
    X(TxClearRxIdReady, PORT, (AvPort * p), (p))                                            \
    X(TxClearHdcpError, PORT, (AvPort * p), (p))                                            \
    X(RxFindKsv, PORT, (AvPort * p, uint8_t * pu8Ksv), (p, pu8Ksv))                         \
    X(CecSend, PORT, (AvPort * p), (p))                                                     \
    X(CecGetTxStatus, PORT, (AvPort * p), (p))                                              \
    X(CecSetEnable, PORT, (AvPort * p), (p))                                                \
    X(CecReceive, PORT, (AvPort * p), (p))                                                  \
    X(CecCheckTxResult, PORT, (AvPort * p), (p))                                            \
    X(CecSetPhysAddr, PORT, (AvPort * p), (p))                                              \
    X(CecSetLogAddr, PORT, (AvPort * p), (p))                                               \
    X(CecSpareHook, PORT, (AvPort * p), (p))                                                \
    X(RxWriteEdid, PORT, (AvPort * p, uint8_t * pu8Buf, uint16_t u16Len), (p, pu8Buf, u16Len)) \
    X(RxWriteEdidSpa, PORT, (AvPort * p, uint8_t u8Offset, uint8_t * pu8Addr), (p, u8Offset, pu8Addr)) \
    X(TxReadEdid, PORT, (AvPort * p, uint8_t * pu8Buf, uint16_t u16Len), (p, pu8Buf, u16Len)) \
    X(RxEnableEdid, PORT, (AvPort * p), (p))                                                \
    X(TxSetArc, PORT, (AvPort * p, uint8_t u8On), (p, u8On))                                \
    X(Hdcp2p2StateHook, PORT, (AvPort * p), (p))                                            \
    X(TxHdcpHook, PORT, (AvPort * p), (p))                                                  \
    X(AudioOutSetup, PORT, (AvPort * p), (p))                                               \
    X(VideoProcSpareHook, PORT, (AvPort * p), (p))                                          \
    X(VideoScalerSetup, PORT, (AvPort * p), (p))                                            \
    X(VideoColorSetup, PORT, (AvPort * p), (p))                                             \
    X(VideoProcSetupHook, PORT, (AvPort * p), (p))                                          \
    X(RxHandleVideoIntpt, PORT, (AvPort * p, AvVideoIntpt * pstIntpt), (p, pstIntpt))       \
    X(RxHandleAudioIntpt, PORT, (AvPort * p, AvAudioIntpt * pstIntpt), (p, pstIntpt))       \
    X(SetAdaptiveBind, PORT, (AvPort * p, uint8_t u8Value), (p, u8Value))

// The chip names, in chip-type order (0 rpt2k1, 1 rpt2k2, 2 rpt2k6, 3 rpt2k8).
#define AV_UAPI_CHIPS(Y) Y(Rpt2k1, 0) Y(Rpt2k2, 1) Y(Rpt2k6, 2) Y(Rpt2k8, 3)

#define AV_UAPI_UNPAREN(...) __VA_ARGS__

#endif  // RX_HDMI_DRIVERS_AV_UAPI_OPS_H
