// The receiver's host board: linked into the program on the host only, it
// wires the repeater chip model between the kit's HDMI output and the
// display model before main runs, with the chip model's access trace off.
#include "platform/host/chip_model.h"
#include "platform/host/hdmi_link.h"

namespace {
struct Wiring {
    // The access trace is for tests: a program that runs for days keeps none.
    Wiring() {
        HCHIP_SetTrace(false);
        HLINK_Install();
    }
} g_wiring;
}  // namespace
