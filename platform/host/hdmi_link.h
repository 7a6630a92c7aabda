// The host's HDMI wiring, as on the board: the kit's HDMI output feeds input 0
// of the repeater chip model, the chip's output 4 feeds a display model.
//
// - "/dev/i2c-0" under the root is the chip's I2C bus (slave 0xB0).
// - The display is plugged unless "/sim/hdmi-sink" under the root reads "0";
//   it answers the output's DDC with its EDID and HDCP registers and raises
//   the output hot-plug.
// - While the kit's HDMI output runs, input 0 sees +5V and a locked TMDS
//   clock of the kit's timing (the output's clock counters measure the same).
// - The kit's sink hot-plug follows input 0's hot-plug, and its EDID is the
//   first 256 bytes of the chip's EDID RAM 0.
// The model's state is brought up to date before every bus transfer (at most
// every 50 ms of the platform clock) and on every kit hot-plug poll.
#ifndef RX_PLATFORM_HOST_HDMI_LINK_H
#define RX_PLATFORM_HOST_HDMI_LINK_H

#include <cstdint>

// Wire everything up: the chip model at power-on (registers, latches and the
// answers of its calibration), the bus node and the kit's peer. Idempotent.
void HLINK_Install(void);
// Undo the bus node and the kit's peer.
void HLINK_Uninstall(void);

// The display model's EDID (256 bytes: a 1920x1080 HDMI display named
// "RX DISPLAY") and its plug state as last applied to the chip.
const uint8_t* HLINK_DisplayEdid(void);
int32_t HLINK_DisplayPlugged(void);
// The display's HDCP: 1 (default) answers as an HDCP 2.2 receiver with a
// valid BKSV, 0 answers nothing on the HDCP port. Applied at once.
void HLINK_SetDisplayHdcp(int32_t bHdcp);
// Bring the model up to date now (tests; the bus does it on its own).
void HLINK_Refresh(void);

#endif  // RX_PLATFORM_HOST_HDMI_LINK_H
