// Host media kit: the call log, fault injection and reset, and the system
// module (init, time base, bindings between modules, display input buffers).
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/host/kit_internal.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/platform.h"

namespace kit {
namespace {

// Records each kit call, can make it fail on demand, and emulates the system module in process
// memory. A kit call takes the lock, passes through Enter for logging and injection, checks state
// and arguments, then ends in 0 or in Fail, which marks its own log entry. System calls need
// MI_SYS_Init first; bindings also need an existing decoder channel and an enabled display port.
// Picture data reaches the display as a get, fill and put of one shared buffer. The MIKIT_
// controls read or change the same globals under the same lock.
struct Injection {
    int32_t s32Code;
    int32_t s32Count;
};

struct Binding {
    MI_SYS_CHN_PORT_S stSrc;
    MI_SYS_CHN_PORT_S stDst;
};

struct SysState {
    bool bInit = false;
    // Unsigned and allowed to wrap: a base below the monotonic clock gives a huge offset, and the
    // addition in NowPts wraps back to the wanted value.
    uint64_t u64PtsOffset = 0;  // pts = monotonic us + offset
    std::vector<Binding> vBindings;
    // Indexed by decoder channel, so the size must match the channel limit in
    // MI_SYS_SetChnOutputPortDepth.
    struct {
        bool bSet = false;
        uint32_t u32User = 0;
        uint32_t u32Queue = 0;
    } astDepth[4];
    // The one display input buffer that may be out at a time.
    bool bBufOut = false;
    // Goes up on each get, so the first handle is 1 and a handle from an earlier get no longer
    // matches.
    MI_SYS_BUF_HANDLE hBuf = 0;
    MI_SYS_CHN_PORT_S stBufPort{};
    // Callers write straight into this storage through pVirAddr; the next get or SysReset may move
    // or free it, which ends those pointers.
    std::vector<uint8_t> vBuf;
    uint16_t u16BufW = 0, u16BufH = 0;
};

// Calls kept in the log: a receiver makes a kit call per frame for days, so
// the oldest half goes when the log is full.
constexpr size_t kLogCap = 1u << 16;

// Not recursive: code that already holds it must not call a public MI_ or MIKIT_ function that
// locks again.
std::mutex g_lock;
// Survives MIKIT_Reset; MIKIT_SetRecord changes it.
bool g_bRecord = true;
std::vector<std::string> g_log;
// Keyed by the name passed to KIT_ENTER. A name that no call uses just stays here until a reset.
std::map<std::string, Injection> g_inject;
SysState g_sys;

uint64_t MonoUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

bool SamePort(const MI_SYS_CHN_PORT_S& a, const MI_SYS_CHN_PORT_S& b) {
    return a.eModId == b.eModId && a.u32DevId == b.u32DevId && a.u32ChnId == b.u32ChnId && a.u32PortId == b.u32PortId;
}

// " = 0x..." after the current call's log entry (none while not recording).
void MarkFailed(int32_t s32Code) {
    if (!g_bRecord || g_log.empty()) return;
    char tail[32];
    snprintf(tail, sizeof(tail), " = %#x", (unsigned)s32Code);
    g_log.back() += tail;
}

// Takes null because the log text is built before the calls check their pointers.
std::string PortText(const MI_SYS_CHN_PORT_S* p) {
    if (p == nullptr) return "null";
    char buf[64];
    snprintf(buf, sizeof(buf), "{%u,%u,%u,%u}", p->eModId, p->u32DevId, p->u32ChnId, p->u32PortId);
    return buf;
}

}  // namespace

std::mutex& Lock() { return g_lock; }

namespace {
// The report file: decided at the first report after start or reset.
struct ReportState {
    bool bDecided = false;
    FILE* pFile = nullptr;
};
ReportState g_report;
}  // namespace

// The first answer is kept, even a failed open, so creating the switch file later has no effect
// until ReportReset.
bool ReportOn() {
    if (!g_report.bDecided) {
        g_report.bDecided = true;
        if (PLAT_Access("/sim/kit-report", F_OK) == 0 && PLAT_MakeParentDirs("/run/kit-report.txt") == 0)
            g_report.pFile = PLAT_Fopen("/run/kit-report.txt", "a");
    }
    return g_report.pFile != nullptr;
}

void Report(const char* pszFmt, ...) {
    if (!ReportOn()) return;
    va_list ap;
    va_start(ap, pszFmt);
    vfprintf(g_report.pFile, pszFmt, ap);
    va_end(ap);
    fputc('\n', g_report.pFile);
    // Flushed per line so a reader sees whole events while the process still runs.
    fflush(g_report.pFile);
}

// Goes back to undecided, so the next report looks for the switch file again. The file is opened
// for append, so earlier lines stay.
void ReportReset() {
    if (g_report.pFile != nullptr) fclose(g_report.pFile);
    g_report = ReportState();
}

// Logs before looking for an injection, so a call that is made to fail still shows up, with its
// code. Arguments longer than 255 characters are cut. An injected failure comes ahead of state and
// argument checks and leaves the module's state untouched.
int32_t Enter(const char* pszName, const char* pszFmt, ...) {
    char args[256];
    va_list ap;
    va_start(ap, pszFmt);
    vsnprintf(args, sizeof(args), pszFmt, ap);
    va_end(ap);
    if (g_bRecord) {
        // At 65536 entries the first 32768 go and the new one makes 32769. Dropping half at once
        // keeps the costly shift of the vector to once per 32768 calls.
        if (g_log.size() >= kLogCap) g_log.erase(g_log.begin(), g_log.begin() + (long)(kLogCap / 2));
        g_log.push_back(std::string(pszName) + "(" + args + ")");
    }
    auto it = g_inject.find(pszName);
    if (it == g_inject.end()) return 0;
    // Copied out first, since the erase below invalidates the iterator.
    int32_t code = it->second.s32Code;
    // With a count of 2, the first call leaves 1 and the second reaches 0 and removes the entry,
    // so the third call runs normally.
    if (--it->second.s32Count <= 0) g_inject.erase(it);
    MarkFailed(code);
    return code;
}

// Finds the row by name and reports the first unmet need, so the order within a row decides which
// code the caller sees. Unused slots in a row are zero-initialised, and their null function ends
// the list early.
int32_t Needs(const CALL_NEEDS_S* pstTable, size_t u32Rows, uint32_t u32Mod, const char* pszCall, uint32_t u32Chn) {
    for (size_t i = 0; i < u32Rows; ++i) {
        if (strcmp(pstTable[i].pszCall, pszCall) != 0) continue;
        for (const NEED_S& n : pstTable[i].astNeeds) {
            if (n.pfnState == nullptr) break;
            if (n.pfnState(u32Chn) != n.bWant) return Fail(u32Mod, n.u32Reason);
        }
        return 0;
    }
    // Every call that asks has a row; a missing one is a typo in a table.
    fprintf(stderr, "host kit: no row for %s in its module's table\n", pszCall);
    // Stops the process rather than letting a call through unchecked.
    abort();
}

// Builds the code from module and reason and marks the log, so a refusal should return through
// here to be visible in the log.
int32_t Fail(uint32_t u32Mod, uint32_t u32Reason) {
    int32_t code = MI_KIT_CODE(u32Mod, u32Reason);
    MarkFailed(code);
    return code;
}

bool Recording() { return g_bRecord; }

bool SysReady() { return g_sys.bInit; }

// Caller holds the lock, as the offset can be changed by another thread.
uint64_t NowPts() { return MonoUs() + g_sys.u64PtsOffset; }

// The first matching binding wins; *pu32Layer is left untouched when the result is false. The
// destination's channel id serves as the layer number.
bool SysBoundToDisp(uint32_t u32VdecChn, uint32_t* pu32Layer) {
    for (const Binding& b : g_sys.vBindings) {
        if (b.stSrc.eModId == MI_KIT_MOD_VDEC && b.stSrc.u32ChnId == u32VdecChn && b.stDst.eModId == MI_KIT_MOD_DISP) {
            *pu32Layer = b.stDst.u32ChnId;
            return true;
        }
    }
    return false;
}

void SysReset() { g_sys = SysState(); }

}  // namespace kit

using kit::Fail;

// Returns from the calling function and reads shared state, so it belongs after KIT_ENTER, which
// takes the lock.
#define SYS_NEED_INIT() \
    if (!kit::g_sys.bInit) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NOT_INIT)

int32_t MI_SYS_Init(void) {
    KIT_ENTER("MI_SYS_Init", "%s", "");
    if (kit::g_sys.bInit) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_EXIST);
    kit::g_sys.bInit = true;
    return 0;
}

// Clears just the flag: bindings, PTS offset and buffer state stay and are there again after
// another MI_SYS_Init.
int32_t MI_SYS_Exit(void) {
    KIT_ENTER("MI_SYS_Exit", "%s", "");
    SYS_NEED_INIT();
    kit::g_sys.bInit = false;
    return 0;
}

int32_t MI_SYS_GetVersion(char* pszVersion, uint32_t u32Len) {
    KIT_ENTER("MI_SYS_GetVersion", "len=%u", u32Len);
    SYS_NEED_INIT();
    if (pszVersion == nullptr || u32Len == 0) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NULL_PTR);
    // Cut to u32Len with a terminating zero; a short buffer is not an error.
    snprintf(pszVersion, u32Len, "host media kit 1.0");
    return 0;
}

int32_t MI_SYS_GetCurPts(uint64_t* pu64Pts) {
    KIT_ENTER("MI_SYS_GetCurPts", "%s", "");
    SYS_NEED_INIT();
    if (pu64Pts == nullptr) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NULL_PTR);
    *pu64Pts = kit::NowPts();
    return 0;
}

int32_t MI_SYS_InitPtsBase(uint64_t u64PtsBase) {
    KIT_ENTER("MI_SYS_InitPtsBase", "%#llx", (unsigned long long)u64PtsBase);
    SYS_NEED_INIT();
    // With the clock at 5000000 us and a base of 1000000, the offset wraps to 2^64 - 4000000; one
    // second later NowPts gives 6000000 - 4000000 = 2000000.
    kit::g_sys.u64PtsOffset = u64PtsBase - kit::MonoUs();
    return 0;
}

int32_t MI_SYS_SyncPts(uint64_t u64Pts) {
    KIT_ENTER("MI_SYS_SyncPts", "%#llx", (unsigned long long)u64Pts);
    SYS_NEED_INIT();
    // Takes effect as one step with no smoothing, so the PTS can jump forwards or backwards.
    kit::g_sys.u64PtsOffset = u64Pts - kit::MonoUs();
    return 0;
}

// Accepts decoder port 0 to display device 0. The frame rates go into the log and do not affect
// the binding.
int32_t MI_SYS_BindChnPort(const MI_SYS_CHN_PORT_S* pstSrc, const MI_SYS_CHN_PORT_S* pstDst, uint32_t u32SrcFrmrate,
                           uint32_t u32DstFrmrate) {
    KIT_ENTER("MI_SYS_BindChnPort", "%s, %s, %u, %u", kit::PortText(pstSrc).c_str(), kit::PortText(pstDst).c_str(),
              u32SrcFrmrate, u32DstFrmrate);
    SYS_NEED_INIT();
    if (pstSrc == nullptr || pstDst == nullptr) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NULL_PTR);
    if (pstSrc->eModId != MI_KIT_MOD_VDEC || pstDst->eModId != MI_KIT_MOD_DISP || pstSrc->u32PortId != 0 ||
        pstDst->u32DevId != 0)
        return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_ILLEGAL_PARAM);
    if (!kit::SysVdecChnExists(pstSrc->u32ChnId)) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_UNEXIST);
    if (!kit::DispPortEnabled(pstDst->u32ChnId, pstDst->u32PortId)) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NOT_PERM);
    for (const auto& b : kit::g_sys.vBindings) {
        // Either end being in use is enough to refuse: a source port feeds one destination and a
        // destination port has one source.
        if (kit::SamePort(b.stSrc, *pstSrc) || kit::SamePort(b.stDst, *pstDst)) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_EXIST);
    }
    kit::g_sys.vBindings.push_back({*pstSrc, *pstDst});
    return 0;
}

// Both ends must match one binding in all four fields; two ports taken from different bindings
// give UNEXIST.
int32_t MI_SYS_UnBindChnPort(const MI_SYS_CHN_PORT_S* pstSrc, const MI_SYS_CHN_PORT_S* pstDst) {
    KIT_ENTER("MI_SYS_UnBindChnPort", "%s, %s", kit::PortText(pstSrc).c_str(), kit::PortText(pstDst).c_str());
    SYS_NEED_INIT();
    if (pstSrc == nullptr || pstDst == nullptr) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NULL_PTR);
    auto& v = kit::g_sys.vBindings;
    for (size_t i = 0; i < v.size(); ++i) {
        if (kit::SamePort(v[i].stSrc, *pstSrc) && kit::SamePort(v[i].stDst, *pstDst)) {
            v.erase(v.begin() + (long)i);
            return 0;
        }
    }
    return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_UNEXIST);
}

int32_t MI_SYS_SetChnOutputPortDepth(const MI_SYS_CHN_PORT_S* pstPort, uint32_t u32UserDepth, uint32_t u32BufQueueDepth) {
    KIT_ENTER("MI_SYS_SetChnOutputPortDepth", "%s, %u, %u", kit::PortText(pstPort).c_str(), u32UserDepth,
              u32BufQueueDepth);
    SYS_NEED_INIT();
    if (pstPort == nullptr) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NULL_PTR);
    // The channel bound also protects the astDepth index below.
    if (pstPort->eModId != MI_KIT_MOD_VDEC || pstPort->u32ChnId >= 4 || u32UserDepth > u32BufQueueDepth)
        return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_ILLEGAL_PARAM);
    if (!kit::SysVdecChnExists(pstPort->u32ChnId)) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_UNEXIST);
    auto& d = kit::g_sys.astDepth[pstPort->u32ChnId];
    d.bSet = true;
    d.u32User = u32UserDepth;
    d.u32Queue = u32BufQueueDepth;
    return 0;
}

// Hands out the single NV12 buffer. Both sides must be even, because each chroma pair covers 2x2
// pixels. The buffer stays out until MI_SYS_ChnInputPortPutBuf gets its handle.
int32_t MI_SYS_ChnInputPortGetBuf(const MI_SYS_CHN_PORT_S* pstPort, const MI_SYS_BUF_CONF_S* pstConf,
                                  MI_SYS_BUF_INFO_S* pstInfo, MI_SYS_BUF_HANDLE* phBuf, int32_t s32TimeoutMs) {
    KIT_ENTER("MI_SYS_ChnInputPortGetBuf", "%s, type=%u, %ux%u, fmt=%u, timeout=%d", kit::PortText(pstPort).c_str(),
              pstConf ? pstConf->eBufType : 0, pstConf ? pstConf->u16Width : 0, pstConf ? pstConf->u16Height : 0,
              pstConf ? pstConf->ePixelFormat : 0, s32TimeoutMs);
    SYS_NEED_INIT();
    if (pstPort == nullptr || pstConf == nullptr || pstInfo == nullptr || phBuf == nullptr)
        return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NULL_PTR);
    if (pstPort->eModId != MI_KIT_MOD_DISP || pstConf->eBufType != MI_SYS_BUF_TYPE_FRAME ||
        pstConf->ePixelFormat != MI_SYS_PIXEL_FMT_NV12 || pstConf->u16Width == 0 || pstConf->u16Height == 0 ||
        (pstConf->u16Width & 1) || (pstConf->u16Height & 1))
        return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_ILLEGAL_PARAM);
    if (!kit::DispPortEnabled(pstPort->u32ChnId, pstPort->u32PortId)) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NOT_PERM);
    // Refused at once; s32TimeoutMs is logged but there is no waiting.
    if (kit::g_sys.bBufOut) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_BUSY);
    auto& s = kit::g_sys;
    uint32_t u32Luma = (uint32_t)pstConf->u16Width * pstConf->u16Height;
    // Luma plus half as much chroma: 1920x1080 gives 2073600 * 3 / 2 = 3110400 bytes. Zeroed, so
    // nothing of the previous picture remains.
    s.vBuf.assign(u32Luma * 3 / 2, 0);
    s.u16BufW = pstConf->u16Width;
    s.u16BufH = pstConf->u16Height;
    s.stBufPort = *pstPort;
    s.bBufOut = true;
    s.hBuf++;
    memset(pstInfo, 0, sizeof(*pstInfo));
    pstInfo->eBufType = MI_SYS_BUF_TYPE_FRAME;
    pstInfo->u64Pts = pstConf->u64TargetPts;
    pstInfo->ePixelFormat = MI_SYS_PIXEL_FMT_NV12;
    pstInfo->u16Width = s.u16BufW;
    pstInfo->u16Height = s.u16BufH;
    pstInfo->pVirAddr[0] = s.vBuf.data();
    pstInfo->pVirAddr[1] = s.vBuf.data() + u32Luma;
    pstInfo->u32Stride[0] = s.u16BufW;
    // Same stride as luma: a chroma row holds width/2 pairs of two bytes.
    pstInfo->u32Stride[1] = s.u16BufW;
    pstInfo->u32BufSize = (uint32_t)s.vBuf.size();
    *phBuf = s.hBuf;
    return 0;
}

// Size and target port come from the state saved at the get; pstInfo is only checked for null and
// logged, so changes to its fields have no effect on the picture.
int32_t MI_SYS_ChnInputPortPutBuf(MI_SYS_BUF_HANDLE hBuf, MI_SYS_BUF_INFO_S* pstInfo, uint8_t bDropBuf) {
    KIT_ENTER("MI_SYS_ChnInputPortPutBuf", "%u, eos=%u, drop=%u", hBuf, pstInfo ? pstInfo->bEndOfStream : 0, bDropBuf);
    SYS_NEED_INIT();
    if (pstInfo == nullptr) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_NULL_PTR);
    auto& s = kit::g_sys;
    // Catches a second put of the same buffer as well as an old handle.
    if (!s.bBufOut || hBuf != s.hBuf) return Fail(MI_KIT_MOD_SYS, MI_KIT_ERR_UNEXIST);
    // Released before the drop test, so a dropped buffer also frees the slot for the next get.
    s.bBufOut = false;
    if (bDropBuf) return 0;
    // NV12 into the planar picture the display keeps.
    kit::Picture pic;
    pic.w = s.u16BufW;
    pic.h = s.u16BufH;
    pic.bFullRange = true;
    uint32_t n = pic.w * pic.h;
    pic.y.assign(s.vBuf.begin(), s.vBuf.begin() + n);
    pic.u.resize(n / 4);
    pic.v.resize(n / 4);
    // Splits the interleaved pairs. For 4x2, n is 8 and there are 2 pairs; i = 1 takes U from byte
    // 10 and V from byte 11.
    for (uint32_t i = 0; i < n / 4; ++i) {
        pic.u[i] = s.vBuf[n + 2 * i];
        pic.v[i] = s.vBuf[n + 2 * i + 1];
    }
    kit::DispPortPicture(s.stBufPort.u32ChnId, pic, true);
    return 0;
}

// ---------------------------------------------------------------------------
// Controls

std::vector<std::string> MIKIT_CallLog(void) {
    std::lock_guard<std::mutex> l(kit::Lock());
    // The copy is made under the lock, so the caller can read it while other threads go on
    // logging.
    return kit::g_log;
}

std::vector<std::string> MIKIT_CallNames(void) {
    std::lock_guard<std::mutex> l(kit::Lock());
    std::vector<std::string> v;
    // Enter always puts "(" right after the name, so "MI_SYS_Init()" becomes "MI_SYS_Init".
    for (const std::string& s : kit::g_log) v.push_back(s.substr(0, s.find('(')));
    return v;
}

void MIKIT_ClearLog(void) {
    std::lock_guard<std::mutex> l(kit::Lock());
    // Pending injections stay armed.
    kit::g_log.clear();
}

void MIKIT_FailNext(const char* pszCall, int32_t s32Code, int32_t s32Count) {
    std::lock_guard<std::mutex> l(kit::Lock());
    if (pszCall == nullptr || s32Count <= 0) return;
    // A second request for the same call replaces the first; the counts do not add up.
    kit::g_inject[pszCall] = kit::Injection{s32Code, s32Count};
}

void MIKIT_SetRecord(int32_t bOn) {
    std::lock_guard<std::mutex> l(kit::Lock());
    kit::g_bRecord = bOn != 0;
    if (!kit::g_bRecord) {
        // Swapping with an empty vector gives the memory back, which clear() would not promise.
        std::vector<std::string>().swap(kit::g_log);
        kit::AoDropRecords();
    }
}

// The poll thread needs the lock to see its stop flag, so joining it with the lock held would
// deadlock. The other resets run under one lock, so no kit call sees them half done. Log and
// injections are emptied too.
void MIKIT_Reset(void) {
    kit::HdmiReset();  // joins the HDMI thread, so it runs without the lock
    std::lock_guard<std::mutex> l(kit::Lock());
    kit::VdecReset();
    kit::DispReset();
    kit::AoReset();
    kit::SysReset();
    kit::ReportReset();
    kit::g_log.clear();
    kit::g_inject.clear();
}
