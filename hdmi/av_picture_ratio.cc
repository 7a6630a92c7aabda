// Picture aspect ratio by video identification code (CTA-861).
#include "hdmi/av_picture_ratio.h"

namespace {

// Builds the aspect table from the code ranges with a constexpr function, so every entry is a
// constant and a lookup is one array read. The macro below expands the function four codes at a
// time to fill the array in index order.
constexpr uint32_t Aspect(uint32_t vic) {
    // VIC 1-64: the formats come in 4:3 / 16:9 pairs, with a few 16:9-only ones.
    constexpr uint8_t k1to64[64] = {1, 1, 2, 2, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 2, 1, 2, 2, 2, 1, 2,
                                    1, 2, 1, 2, 1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 2, 2, 2, 1, 2, 1,
                                    2, 2, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 2, 2, 2, 2, 2};
    // The table starts at code 1, hence the minus one: VIC 16 reads entry 15 and gives 2.
    return vic == 0                ? 0
           : vic <= 64             ? k1to64[vic - 1]
           : vic <= 92             ? 3
           : vic <= 97             ? 2
           : vic <= 102            ? 4
                                   : 3;
}

}  // namespace

#define RX_ASPECT_ROW(n) Aspect(n + 0), Aspect(n + 1), Aspect(n + 2), Aspect(n + 3)
// Twenty-seven rows of four fill indexes 0 to 107; with a row left out, the last entries would
// silently become 0.
const uint32_t AvAspectByVic[AV_ASPECT_VICS] = {
    RX_ASPECT_ROW(0),  RX_ASPECT_ROW(4),  RX_ASPECT_ROW(8),  RX_ASPECT_ROW(12), RX_ASPECT_ROW(16), RX_ASPECT_ROW(20),
    RX_ASPECT_ROW(24), RX_ASPECT_ROW(28), RX_ASPECT_ROW(32), RX_ASPECT_ROW(36), RX_ASPECT_ROW(40), RX_ASPECT_ROW(44),
    RX_ASPECT_ROW(48), RX_ASPECT_ROW(52), RX_ASPECT_ROW(56), RX_ASPECT_ROW(60), RX_ASPECT_ROW(64), RX_ASPECT_ROW(68),
    RX_ASPECT_ROW(72), RX_ASPECT_ROW(76), RX_ASPECT_ROW(80), RX_ASPECT_ROW(84), RX_ASPECT_ROW(88), RX_ASPECT_ROW(92),
    RX_ASPECT_ROW(96), RX_ASPECT_ROW(100), RX_ASPECT_ROW(104),
};
#undef RX_ASPECT_ROW

static_assert(sizeof AvAspectByVic / sizeof AvAspectByVic[0] == 108, "VIC 0..107");
