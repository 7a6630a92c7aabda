// The chip-type dispatch layer: every chip operation of the AV core goes
// through AvUapi<Stem>, which calls the driver of the selecting port's (or
// device's) chip type: 0 rpt2k1, 1 rpt2k2, 2 rpt2k6, 3 rpt2k8. Any other chip
// type, and a null port or device, gives -4 without any other effect.
// The operations are listed once, in av_uapi_ops.h.
#ifndef RX_HDMI_DRIVERS_AV_UAPI_H
#define RX_HDMI_DRIVERS_AV_UAPI_H

#include <cstdint>

#include "hdmi/av_types.h"

// The chip type that selects the driver (AvChipNone for none).
constexpr uint32_t AvChipNone = 0xFFFFFFFF;
inline uint32_t AvChipOf(const AvDevice* d) { return d != nullptr ? d->type : AvChipNone; }
inline uint32_t AvChipOf(const AvPort* p) { return p != nullptr ? AvChipOf(p->device) : AvChipNone; }

#define AV_UAPI_OP(stem, params, args, sel) \
    AvRet AvUapi##stem params;              \
    AvRet Rpt2k1##stem params;              \
    AvRet Rpt2k2##stem params;              \
    AvRet Rpt2k6##stem params;              \
    AvRet Rpt2k8##stem params;
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP

#endif  // RX_HDMI_DRIVERS_AV_UAPI_H
