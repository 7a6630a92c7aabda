// The one list of chip operations. Each row names the stem, the parameter
// list, the argument list and the argument whose device selects the driver:
//
//   AV_UAPI_OP(Stem, (params), (args), selector)
//
// gives the dispatcher AvUapi<Stem> and, per chip, the driver functions
// Rpt2k1<Stem>, Rpt2k2<Stem>, Rpt2k6<Stem> and Rpt2k8<Stem> with the same
// parameters, all returning AvRet. The list grows as the AV core comes to use
// more operations; include this file only with AV_UAPI_OP defined.
//
// No include guard: the file is meant to be included several times.

AV_UAPI_OP(DeviceInit, (AvDevice* device), (device), device)
AV_UAPI_OP(ConnectPort, (AvPort* from, AvPort* to, uint8_t mode), (from, to, mode), to)
AV_UAPI_OP(ResetPort, (AvPort* port), (port), port)
AV_UAPI_OP(RxRoutine, (AvPort* port), (port), port)
AV_UAPI_OP(RxReadPacket, (AvPort* port, uint32_t type, uint8_t* buf), (port, type, buf), port)
AV_UAPI_OP(RxReset, (AvPort* port), (port), port)
AV_UAPI_OP(RxSetFreerun, (AvPort* port, uint8_t on), (port, on), port)
AV_UAPI_OP(RxGetHdcpStatus, (AvPort* port, uint8_t* status), (port, status), port)
AV_UAPI_OP(RxPowerDown, (AvPort* port), (port), port)
AV_UAPI_OP(RxPowerUp, (AvPort* port), (port), port)
AV_UAPI_OP(RxEnterReceiving, (AvPort* port), (port), port)
AV_UAPI_OP(RxClearHdcpIntpt, (AvPort* port, uint8_t* status), (port, status), port)
AV_UAPI_OP(TxPortInit, (AvPort* port), (port), port)
AV_UAPI_OP(TxEnableCore, (AvPort* port), (port), port)
AV_UAPI_OP(TxReset, (AvPort* port), (port), port)
AV_UAPI_OP(TxHdcpRoutine, (AvPort* port), (port), port)
AV_UAPI_OP(TxSetAvMute, (AvPort* port), (port), port)
AV_UAPI_OP(TxSetBlackMute, (AvPort* port), (port), port)
AV_UAPI_OP(TxSetHdmiMode, (AvPort* port), (port), port)
AV_UAPI_OP(TxSetTiming, (AvPort* port), (port), port)
AV_UAPI_OP(TxEnableHdcpCipher, (AvPort* port), (port), port)
AV_UAPI_OP(TxDisableHdcpCipher, (AvPort* port), (port), port)
AV_UAPI_OP(RxHdcpModeHook, (AvPort* port), (port), port)
AV_UAPI_OP(RxSetBcapsMode, (AvPort* port), (port), port)
AV_UAPI_OP(RxHdcpResetHook, (AvPort* port), (port), port)
AV_UAPI_OP(TxClearBksvReady, (AvPort* port), (port), port)
AV_UAPI_OP(TxHdcpHook, (AvPort* port), (port), port)
AV_UAPI_OP(TxSetSinkCapability, (AvPort* port), (port), port)
AV_UAPI_OP(CecSetPhysAddr, (AvPort* port), (port), port)
AV_UAPI_OP(RxWriteEdid, (AvPort* port, uint8_t* edid, uint16_t len), (port, edid, len), port)
AV_UAPI_OP(RxWriteEdidSpa, (AvPort* port, uint8_t offset, uint8_t* addr), (port, offset, addr), port)
AV_UAPI_OP(TxReadEdid, (AvPort* port, uint8_t* edid, uint16_t len), (port, edid, len), port)
AV_UAPI_OP(RxEnableEdid, (AvPort* port), (port), port)
AV_UAPI_OP(TxRoutine, (AvPort* port), (port), port)
AV_UAPI_OP(TxGetHpdStatus, (AvPort* port, uint8_t* hpd), (port, hpd), port)
AV_UAPI_OP(TxMuteTmds, (AvPort* port, uint8_t close), (port, close), port)
AV_UAPI_OP(TxWritePacket, (AvPort* port, uint32_t type, uint8_t* data, uint8_t flag), (port, type, data, flag), port)
AV_UAPI_OP(VideoScalerSetup, (AvPort* port), (port), port)
AV_UAPI_OP(VideoColorSetup, (AvPort* port), (port), port)
AV_UAPI_OP(SetAdaptiveBind, (AvPort* port, uint8_t value), (port, value), port)
