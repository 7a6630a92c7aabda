// A fake chip driver below the dispatch layer, for the AV core's tests: it
// defines every Rpt2k<N><Stem> of the operation list, records each call and
// answers 0, or what the test's hook for that stem returns.
#ifndef RX_HDMI_DRIVERS_FAKE_FAKE_DRV_H
#define RX_HDMI_DRIVERS_FAKE_FAKE_DRV_H

#include <functional>
#include <string>
#include <vector>

#include "hdmi/drivers/av_uapi.h"

// One hook per operation stem (empty: answer 0); the same for every chip.
typedef struct FAKE_DRV_HOOKS_S {
#define AV_UAPI_OP(stem, params, args, sel) std::function<AvRet params> stem;
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP
} FAKE_DRV_HOOKS_S;

// The hooks tests set; reset by FAKE_DrvReset.
FAKE_DRV_HOOKS_S& FAKE_DrvHooks(void);
// Calls in order, each "<chip> <Stem> <port index>" (chip "2k1" ...; "dev"
// in place of the index for a device operation).
std::vector<std::string> FAKE_DrvCalls(void);
// Only the calls of one stem.
std::vector<std::string> FAKE_DrvCallsOf(const char* pszStem);
void FAKE_DrvClearCalls(void);
void FAKE_DrvReset(void);

#endif  // RX_HDMI_DRIVERS_FAKE_FAKE_DRV_H
