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
RPT_PENDING(AudioOutSetup, (AvPort*))
RPT_PENDING(VideoScalerSetup, (AvPort*))
RPT_PENDING(VideoColorSetup, (AvPort*))
RPT_PENDING(SetAdaptiveBind, (AvPort*, uint8_t))

AvRet DrvConnectPortOther(const RPT_CHIP_S&, AvPort*, AvPort*, uint8_t) { return -1; }
