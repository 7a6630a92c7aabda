// Chip-type dispatch layer: one AvUapi<stem> function per chip operation,
// selecting the rpt2k1, rpt2k2, rpt2k6 or rpt2k8 driver by the chip type of
// the port's device (-4 for a type outside 0-3, with no other effect), and
// the four drivers' exported Rpt2kN<stem> functions. All generated from the
// one operation list.
#ifndef RX_HDMI_DRIVERS_AV_UAPI_H
#define RX_HDMI_DRIVERS_AV_UAPI_H

#include <cstdint>

#include "hdmi/drivers/av_types_local.h"
#include "hdmi/drivers/av_uapi_ops.h"

#define AV_UAPI_DECLARE(Stem, Sel, P, A) int32_t AvUapi##Stem P;
AV_UAPI_OPS(AV_UAPI_DECLARE)
#undef AV_UAPI_DECLARE

#define AV_UAPI_DECLARE_2K1(Stem, Sel, P, A) int32_t Rpt2k1##Stem P;
#define AV_UAPI_DECLARE_2K2(Stem, Sel, P, A) int32_t Rpt2k2##Stem P;
#define AV_UAPI_DECLARE_2K6(Stem, Sel, P, A) int32_t Rpt2k6##Stem P;
#define AV_UAPI_DECLARE_2K8(Stem, Sel, P, A) int32_t Rpt2k8##Stem P;
AV_UAPI_OPS(AV_UAPI_DECLARE_2K1)
AV_UAPI_OPS(AV_UAPI_DECLARE_2K2)
AV_UAPI_OPS(AV_UAPI_DECLARE_2K6)
AV_UAPI_OPS(AV_UAPI_DECLARE_2K8)
#undef AV_UAPI_DECLARE_2K1
#undef AV_UAPI_DECLARE_2K2
#undef AV_UAPI_DECLARE_2K6
#undef AV_UAPI_DECLARE_2K8

// Operations in the list (the dispatch table's row count).
#define AV_UAPI_COUNT_ONE(Stem, Sel, P, A) +1
constexpr int AV_UAPI_OP_COUNT = 0 AV_UAPI_OPS(AV_UAPI_COUNT_ONE);
#undef AV_UAPI_COUNT_ONE

#endif  // RX_HDMI_DRIVERS_AV_UAPI_H
