// The four chips' exported functions: every listed operation and every named
// internal operation runs the engine with the chip's description.
#include "hdmi/drivers/rpt_chip.h"

// Stamps out thin entry points for four chips: each list entry becomes four functions that differ
// only in the chip description they hand to one shared Drv function. AV_UAPI_OP has to be defined
// before av_uapi_ops.h is included, because the list is expanded at that point.
#define AV_UAPI_OP(stem, params, args, sel)                                                  \
    AvRet Rpt2k1##stem params { return Drv##stem(g_stRpt2k1Chip, RPT_UNPAREN args); }         \
    AvRet Rpt2k2##stem params { return Drv##stem(g_stRpt2k2Chip, RPT_UNPAREN args); }         \
    AvRet Rpt2k6##stem params { return Drv##stem(g_stRpt2k6Chip, RPT_UNPAREN args); }         \
    AvRet Rpt2k8##stem params { return Drv##stem(g_stRpt2k8Chip, RPT_UNPAREN args); }
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP

// The cast lets an internal function declare a return type R that differs from what its Drv
// function returns.
#define RPT_DEFINE_INTERNAL(Stem, R, P, A)                                          \
    R Rpt2k1##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k1Chip, RPT_UNPAREN A)); } \
    R Rpt2k2##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k2Chip, RPT_UNPAREN A)); } \
    R Rpt2k6##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k6Chip, RPT_UNPAREN A)); } \
    R Rpt2k8##Stem P { return static_cast<R>(Drv##Stem(g_stRpt2k8Chip, RPT_UNPAREN A)); }
RPT_INTERNAL_OPS(RPT_DEFINE_INTERNAL)
