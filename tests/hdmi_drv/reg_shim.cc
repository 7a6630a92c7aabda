// Register access for the driver tests until the repeater core's own lands:
// field and block access of one device over the host chip model, the log
// line printer, and the bus-error flag set when the chip does not answer.
#include <cstdarg>
#include <cstdio>

#include "hdmi/drivers/av_types_local.h"
#include "platform/host/chip_model.h"
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

uint16_t BusReg(uint32_t w, uint32_t r) { return static_cast<uint16_t>((w & 0xFF) << 8 | (r & 0xFF)); }

void Failed(uint32_t w) {
    AvDevice* d = DrvTestDevice(static_cast<int>(w >> 24));
    if (d != nullptr) d->u8BusError = 1;
}

}  // namespace

int32_t AvRegReadBlock(uint32_t w, uint32_t r, uint32_t n, uint8_t* b) {
    if (HCHIP_ReadFn(static_cast<int>(w >> 24))(static_cast<uint8_t>(w >> 8), BusReg(w, r), b, n,
                                                ((w >> 16) & 0xFF) ? 1 : 0) != 0)
        Failed(w);
    return 0;
}

int32_t AvRegWriteBlock(uint32_t w, uint32_t r, uint32_t n, uint8_t* b) {
    if (HCHIP_WriteFn(static_cast<int>(w >> 24))(static_cast<uint8_t>(w >> 8), BusReg(w, r), b, n,
                                                 ((w >> 16) & 0xFF) ? 1 : 0) != 0)
        Failed(w);
    return 0;
}

int32_t AvRegReadField(uint32_t w, uint32_t r, uint8_t m, uint8_t s, uint8_t* out) {
    uint8_t v = 0;
    AvRegReadBlock(w, r, 1, &v);
    *out = static_cast<uint8_t>((v & m) >> s);
    return 0;
}

int32_t AvRegWriteField(uint32_t w, uint32_t r, uint8_t m, uint8_t s, uint8_t val) {
    uint8_t v = val;
    if (m != 0xFF) {
        uint8_t old = 0;
        AvRegReadBlock(w, r, 1, &old);
        v = static_cast<uint8_t>((old & ~m) | ((val << s) & m));
    }
    return AvRegWriteBlock(w, r, 1, &v);
}

int32_t AvDebugPrint(const char* f, ...) {
    char line[132];
    va_list ap;
    va_start(ap, f);
    vsnprintf(line, sizeof line, f, ap);
    va_end(ap);
    DrvTestLog(line);
    return 0;
}
