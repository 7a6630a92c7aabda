// Watchdog, GPIO and key scan as the core sees them. Results 0 / -1.
#ifndef RX_DEVICE_DEVCTL_H
#define RX_DEVICE_DEVCTL_H

#include <cstdint>

// Key events handed to the key event procedure.
enum {
    KEY_EVENT_LONG = 1,
    KEY_EVENT_UP = 2,
    KEY_EVENT_DOWN = 3,
};
typedef int32_t (*KEY_EVENT_PROC_FN)(int32_t s32Event);

// Watchdog: arm with a 10 s timeout; kick; reboot the unit through it.
int32_t WdtStart(void);
void WdtKeepAlive(void);
void WdtReboot(void);

// GPIO through sysfs, by pin number.
int32_t GPIO_INIT(int32_t s32Pin);
int32_t GPIO_SET_DIR_OUT(int32_t s32Pin);
int32_t GPIO_SET_VALUE(int32_t s32Pin, int32_t s32Value);

// Key scan thread.
int32_t KeyInit(void);
int32_t KeyAttach(KEY_EVENT_PROC_FN pfnProc);
int32_t KeyStart(void);

#endif  // RX_DEVICE_DEVCTL_H
