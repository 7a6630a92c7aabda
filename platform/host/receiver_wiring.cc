// The receiver's host board: linked into the program on the host only, it
// wires the repeater chip model between the kit's HDMI output and the
// display model before main runs.
#include "platform/host/hdmi_link.h"

namespace {
struct Wiring {
    Wiring() { HLINK_Install(); }
} g_wiring;
}  // namespace
