// Chip operations whose body is empty on all four chips.
#include "hdmi/drivers/rpt_chip.h"

#define RPT_EMPTY(Stem, P) \
    AvRet Drv##Stem(const RPT_CHIP_S&, RPT_UNPAREN P) { return 0; }

RPT_EMPTY(RxInternMuteHookA, (AvPort*))
RPT_EMPTY(RxInternMuteHookB, (AvPort*))
RPT_EMPTY(RxHdcpModeHook, (AvPort*))
RPT_EMPTY(RxHdcpResetHook, (AvPort*))
RPT_EMPTY(Hdcp2p2StateHook, (AvPort*))
RPT_EMPTY(TxHdcpHook, (AvPort*))
RPT_EMPTY(VideoProcSpareHook, (AvPort*))
RPT_EMPTY(VideoProcSetupHook, (AvPort*))
RPT_EMPTY(RxHandleVideoIntpt, (AvPort*, AvVideoIntpt*))

