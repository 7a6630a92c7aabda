// Chip operations whose body is empty on all four chips, and the ones that
// are not built yet: those answer -1 and touch no register.
#include "hdmi/drivers/rpt_chip.h"

#define RPT_EMPTY(Stem, P) \
    AvRet Drv##Stem(const RPT_CHIP_S&, RPT_UNPAREN P) { return 0; }
#define RPT_PENDING(Stem, P) \
    AvRet Drv##Stem(const RPT_CHIP_S&, RPT_UNPAREN P) { return -1; }

RPT_EMPTY(RxInternMuteHookA, (AvPort*))
RPT_EMPTY(RxInternMuteHookB, (AvPort*))
RPT_EMPTY(RxHdcpModeHook, (AvPort*))
RPT_EMPTY(RxHdcpResetHook, (AvPort*))
RPT_EMPTY(Hdcp2p2StateHook, (AvPort*))
RPT_EMPTY(TxHdcpHook, (AvPort*))
RPT_EMPTY(VideoProcSpareHook, (AvPort*))
RPT_EMPTY(VideoProcSetupHook, (AvPort*))
RPT_EMPTY(RxHandleVideoIntpt, (AvPort*, AvVideoIntpt*))
RPT_PENDING(RxGetVideoIntpt, (AvPort*, AvVideoIntpt*))
RPT_PENDING(RxGetAudioIntpt, (AvPort*, AvAudioIntpt*))
RPT_PENDING(RxEnterReceiving, (AvPort*))
RPT_PENDING(RxReadPacket, (AvPort*, uint32_t, uint8_t*))
RPT_PENDING(RxGetAudioN, (AvPort*))
RPT_PENDING(RxClearAudioIntpt, (AvPort*, AvAudioIntpt*))
RPT_PENDING(RxClearVideoIntpt, (AvPort*, AvVideoIntpt*))
RPT_PENDING(RxClearHdcpIntpt, (AvPort*, uint8_t*))
RPT_PENDING(TxAudioRecover, (AvPort*))
RPT_PENDING(RxGetAudioType, (AvPort*))
RPT_PENDING(AudioOutSetup, (AvPort*))
RPT_PENDING(VideoScalerSetup, (AvPort*))
RPT_PENDING(VideoColorSetup, (AvPort*))
RPT_PENDING(RxHandleAudioIntpt, (AvPort*, AvAudioIntpt*))
RPT_PENDING(SetAdaptiveBind, (AvPort*, uint8_t))

AvRet DrvConnectPortOther(const RPT_CHIP_S&, AvPort*, AvPort*, uint8_t) { return -1; }
