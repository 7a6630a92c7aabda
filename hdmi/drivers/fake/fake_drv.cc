// A recording fake of the four chip drivers (see fake_drv.h).
#include "hdmi/drivers/fake/fake_drv.h"

#include <cstring>
#include <mutex>

namespace {
// Guards g_vecCalls alone. Record releases it before a hook runs, so a hook may itself call
// FAKE_DrvCalls without deadlocking.
std::mutex g_mutex;
std::vector<std::string> g_vecCalls;
FAKE_DRV_HOOKS_S g_stHooks;

// The static type of the operation's selector picks the overload; a null port is logged as "null"
// instead of being dereferenced.
std::string Where(const AvPort* p) { return p != nullptr ? std::to_string(p->index) : "null"; }
std::string Where(const AvDevice*) { return "dev"; }

void Record(const char* pszChip, const char* pszStem, const std::string& strWhere) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_vecCalls.push_back(std::string(pszChip) + " " + pszStem + " " + strWhere);
}
}  // namespace

FAKE_DRV_HOOKS_S& FAKE_DrvHooks(void) { return g_stHooks; }

std::vector<std::string> FAKE_DrvCalls(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_vecCalls;
}

std::vector<std::string> FAKE_DrvCallsOf(const char* pszStem) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    // The space on each side makes this a whole-word match: "TxSetAudio" finds "2k1 TxSetAudio 4"
    // but not "2k1 TxSetAudioN 4".
    std::string strKey = std::string(" ") + pszStem + " ";
    for (const std::string& s : g_vecCalls)
        if (s.find(strKey) != std::string::npos) out.push_back(s);
    return out;
}

void FAKE_DrvClearCalls(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_vecCalls.clear();
}

void FAKE_DrvReset(void) {
    FAKE_DrvClearCalls();
    // A fresh struct holds empty functions, so each operation answers AvOk again.
    g_stHooks = FAKE_DRV_HOOKS_S{};
}

// The call is recorded before the hook is tested, so it is logged whatever the hook answers.
#define FAKE_DRV_FN(fn, chip, stem, params, args, sel)      \
    AvRet fn params {                                       \
        Record(chip, #stem, Where(sel));                    \
        return g_stHooks.stem ? g_stHooks.stem args : AvOk; \
    }
// Each listed operation becomes four functions that share one hook.
#define AV_UAPI_OP(stem, params, args, sel)                    \
    FAKE_DRV_FN(Rpt2k1##stem, "2k1", stem, params, args, sel) \
    FAKE_DRV_FN(Rpt2k2##stem, "2k2", stem, params, args, sel) \
    FAKE_DRV_FN(Rpt2k6##stem, "2k6", stem, params, args, sel) \
    FAKE_DRV_FN(Rpt2k8##stem, "2k8", stem, params, args, sel)
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP
#undef FAKE_DRV_FN
