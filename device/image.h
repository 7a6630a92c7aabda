// Firmware image buffer as the core sees it. Results 0 / -1.
#ifndef RX_DEVICE_IMAGE_H
#define RX_DEVICE_IMAGE_H

#include <cstdint>

// Opens the flash partitions and allocates the image buffer.
int32_t ImageInit(void);
int32_t ImageDeinit(void);

#endif  // RX_DEVICE_IMAGE_H
