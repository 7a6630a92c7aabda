// The chip-type dispatch layer (see av_uapi.h): a plain selection per call.
#include "hdmi/drivers/av_uapi.h"

#define AV_UAPI_OP(stem, params, args, sel) \
    AvRet AvUapi##stem params {             \
        switch (AvChipOf(sel)) {            \
            case 0: return Rpt2k1##stem args; \
            case 1: return Rpt2k2##stem args; \
            case 2: return Rpt2k6##stem args; \
            case 3: return Rpt2k8##stem args; \
            default: return AvNotSupported;   \
        }                                   \
    }
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP
