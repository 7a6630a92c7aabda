// The picture aspect ratio of each video identification code (CTA-861):
// 1 4:3, 2 16:9, 3 64:27, 4 256:135, 0 for VIC 0; indexed by VIC 0..107.
#ifndef RX_HDMI_AV_PICTURE_RATIO_H
#define RX_HDMI_AV_PICTURE_RATIO_H

#include <cstdint>

constexpr uint32_t AV_ASPECT_VICS = 108;
extern const uint32_t AvAspectByVic[AV_ASPECT_VICS];

#endif  // RX_HDMI_AV_PICTURE_RATIO_H
