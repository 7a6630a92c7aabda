// The dispatchers and the four drivers' exported functions, generated from
// the one operation list.
#include "hdmi/drivers/av_uapi.h"

#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint32_t kNoChip = 0xFFFFFFFFu;

uint32_t ChipOfPort(const AvPort* p) { return (p != nullptr && p->device != nullptr) ? p->device->type : kNoChip; }
uint32_t ChipOfDev(const AvDevice* d) { return d != nullptr ? d->type : kNoChip; }

}  // namespace

#define AV_SEL_PORT ChipOfPort(p)
#define AV_SEL_DEV ChipOfDev(d)
#define AV_SEL_DEST ChipOfPort(dst)

#define AV_UAPI_DEFINE(Stem, Sel, P, A)       \
    int32_t AvUapi##Stem P {                  \
        switch (AV_SEL_##Sel) {               \
            case 0: return Rpt2k1##Stem A;    \
            case 1: return Rpt2k2##Stem A;    \
            case 2: return Rpt2k6##Stem A;    \
            case 3: return Rpt2k8##Stem A;    \
            default: return -4;               \
        }                                     \
    }
AV_UAPI_OPS(AV_UAPI_DEFINE)

#define AV_CHIP_DEFINE_2K1(Stem, Sel, P, A) \
    int32_t Rpt2k1##Stem P { return Drv##Stem(g_stRpt2k1Chip, AV_UAPI_UNPAREN A); }
#define AV_CHIP_DEFINE_2K2(Stem, Sel, P, A) \
    int32_t Rpt2k2##Stem P { return Drv##Stem(g_stRpt2k2Chip, AV_UAPI_UNPAREN A); }
#define AV_CHIP_DEFINE_2K6(Stem, Sel, P, A) \
    int32_t Rpt2k6##Stem P { return Drv##Stem(g_stRpt2k6Chip, AV_UAPI_UNPAREN A); }
#define AV_CHIP_DEFINE_2K8(Stem, Sel, P, A) \
    int32_t Rpt2k8##Stem P { return Drv##Stem(g_stRpt2k8Chip, AV_UAPI_UNPAREN A); }
AV_UAPI_OPS(AV_CHIP_DEFINE_2K1)
AV_UAPI_OPS(AV_CHIP_DEFINE_2K2)
AV_UAPI_OPS(AV_CHIP_DEFINE_2K6)
AV_UAPI_OPS(AV_CHIP_DEFINE_2K8)

static_assert(AV_UAPI_OP_COUNT == 85, "the dispatch layer has 85 operations");

#define RPT_DEFINE_INTERNAL(Stem, R, P, A)                                          \
    R Rpt2k1##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k1Chip, AV_UAPI_UNPAREN A)); } \
    R Rpt2k2##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k2Chip, AV_UAPI_UNPAREN A)); } \
    R Rpt2k6##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k6Chip, AV_UAPI_UNPAREN A)); } \
    R Rpt2k8##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k8Chip, AV_UAPI_UNPAREN A)); }
RPT_INTERNAL_OPS(RPT_DEFINE_INTERNAL)
