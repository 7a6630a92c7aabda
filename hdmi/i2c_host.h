// The application's host I2C functions (i2c_read / i2c_write of rpt_api.h)
// over the Linux I2C character device "/dev/i2c-0", and the shim of device
// calls they go through (tests and the host chip model replace it).
#ifndef RX_HDMI_I2C_HOST_H
#define RX_HDMI_I2C_HOST_H

#include <sys/types.h>

#include <cstddef>

// The device calls of the host I2C functions. pfnOpen takes the absolute
// device path (the real shim resolves it under the root prefix).
typedef struct I2C_HOST_OPS_S {
    int (*pfnOpen)(const char* pszPath, int s32Flags, void* pUser);
    int (*pfnIoctl)(int s32Fd, unsigned long u32Req, void* pArg, void* pUser);
    ssize_t (*pfnWrite)(int s32Fd, const void* pData, size_t u32Len, void* pUser);
    int (*pfnClose)(int s32Fd, void* pUser);
    void* pUser;
} I2C_HOST_OPS_S;

// Replace the shim (NULL restores the real device calls). The table is copied.
void I2C_SetHostOps(const I2C_HOST_OPS_S* pstOps);

#endif  // RX_HDMI_I2C_HOST_H
