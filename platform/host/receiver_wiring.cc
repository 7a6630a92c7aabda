// The receiver's host board: linked into the program on the host only, it
// wires the repeater chip model between the kit's HDMI output and the
// display model before main runs, with the stand-ins' records off.
#include "platform/host/chip_model.h"
#include "platform/host/hdmi_link.h"
#include "platform/host/host_dev.h"
#include "platform/host/host_fb_sim.h"
#include "platform/host/mi_kit_sim.h"

namespace {
struct Wiring {
    // The chip's access trace, the kit's call log, audio frames and PCM, the
    // framebuffer's and the devices' request lines are for tests: a program
    // that runs for days keeps none (it reads none of them).
    Wiring() {
        HCHIP_SetTrace(false);
        MIKIT_SetRecord(0);
        HOSTFB_SetRecord(0);
        HOST_DevSetLog(0);
        HLINK_Install();
    }
} g_wiring;
}  // namespace
