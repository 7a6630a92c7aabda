// Watchdog, GPIO through sysfs, key scan and status LED. Results 0 / -1
// unless said otherwise.
#ifndef RX_DEVICE_DEVCTL_H
#define RX_DEVICE_DEVCTL_H

#include <cstdint>

// Key events handed to the key event procedure.
enum {
    KEY_EVENT_LONG = 1,  // held 3000 ms
    KEY_EVENT_UP = 2,    // released after more than 1000 ms
    KEY_EVENT_DOWN = 3,  // released within 1000 ms
};
typedef int32_t (*KEY_EVENT_PROC_FN)(int32_t s32Event);

constexpr int32_t KEY_GPIO = 25;  // push-button, active low
constexpr int32_t LED_GPIO = 90;  // status LED

// ---- watchdog "/dev/watchdog" ----
// Opens and arms it with a 10 s timeout, kicks it once.
int32_t WdtStart(void);
// Nothing when the watchdog is not open.
void WdtSetTimeout(int32_t s32Seconds);
void WdtKeepAlive(void);
// Reboots the unit: lets the watchdog expire 1 s after closing it; when it is
// not open, or the 1 s timeout cannot be set, through the reboot command.
void WdtReboot(void);

// ---- GPIO by sysfs pin number ----
int32_t GPIO_export(int32_t s32Pin);
int32_t GPIO_unexport(int32_t s32Pin);
// 0 when the pin is exported.
int32_t GPIO_is_exported(int32_t s32Pin);
int32_t GPIO_INIT(int32_t s32Pin);
int32_t GPIO_DEINIT(int32_t s32Pin);
int32_t GPIO_set_direction(int32_t s32Pin, const char* pszDir);
int32_t GPIO_SET_DIR_OUT(int32_t s32Pin);
int32_t GPIO_SET_DIR_IN(int32_t s32Pin);
int32_t GPIO_write_value(int32_t s32Pin, int32_t s32Value);
int32_t GPIO_SET_VALUE(int32_t s32Pin, int32_t s32Value);
// The pin's value, or -1.
int32_t GPIO_get_value(int32_t s32Pin);
int32_t GPIO_READ_VALUE(int32_t s32Pin);
// The value file open read-write: a descriptor or -1.
int32_t GPIO_GET_FD(int32_t s32Pin);
void GPIO_CLOSE_FD(int32_t s32Fd);
// The value read from the start of the file; 255 on failure.
uint8_t GPIO_READ_FD(int32_t s32Fd);
int32_t GPIO_WRITE_FD(int32_t s32Fd, uint32_t u32Value);

// ---- LED and key scan ----
void LedInit(void);
void LedSet(int32_t s32Value);
int32_t KeyInit(void);
void KeyDeinit(void);
int32_t KeyAttach(KEY_EVENT_PROC_FN pfnProc);
// Starts the key-scan thread (polls every 100 ms, blinks the LED once per
// second); 0 or the thread-creation error.
int32_t KeyStart(void);
void KeyStop(void);

#endif  // RX_DEVICE_DEVCTL_H
