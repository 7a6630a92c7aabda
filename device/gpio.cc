// GPIO pins through the sysfs interface under "/sys/class/gpio".
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/str_util.h"
#include "device/devctl.h"
#include "platform/platform.h"

namespace {
// Controls pins by exchanging short texts with sysfs files: PinPath() builds the file name,
// WriteText() stores a text and ParseValue() turns what was read into a number. The calls taking a
// pin open and close the file each time, while GPIO_GET_FD() gives out a descriptor for repeated
// use that the caller returns through GPIO_CLOSE_FD(). A pin must be exported, as GPIO_INIT()
// does, before its direction and value files exist.
constexpr uint8_t kReadFail = 255;

void PinPath(char* pszOut, size_t u32Len, int32_t s32Pin, const char* pszLeaf) {
    snprintf(pszOut, u32Len, "/sys/class/gpio/gpio%d%s", s32Pin, pszLeaf);
}

// Writes the text to a sysfs file; 0, or -1 after printing pszFail.
int32_t WriteText(const char* pszPath, const char* pszMode, const char* pszText, const char* pszFail) {
    FILE* f = PLAT_Fopen(pszPath, pszMode);
    if (f == nullptr) {
        puts(pszFail);
        return -1;
    }
    bool bOk = fputs(pszText, f) >= 0;
    // fputs may only fill the stdio buffer, so a refusal by the kernel can first show up in
    // fclose. fclose is tested first so that the file is closed even when fputs failed.
    return (fclose(f) == 0 && bOk) ? 0 : -1;
}

// The decimal value at the start of the text, or -1.
int32_t ParseValue(const char* pszText, size_t u32Len, uint64_t u64Limit) {
    // The cursor is bounded by the length, so the text needs no terminator. Whatever follows the
    // digits is ignored, such as the line end in "1\n".
    RX_CURSOR_S c = {pszText, pszText + u32Len};
    rx_cur_skip_blanks(&c);
    uint64_t v;
    if (rx_cur_u64(&c, u64Limit, 10, &v) != 0) return -1;
    // The cast keeps the value because both callers pass a limit of at most 0x7fffffff.
    return (int32_t)v;
}
}  // namespace

int32_t GPIO_export(int32_t s32Pin) {
    char text[16];
    snprintf(text, sizeof(text), "%d", s32Pin);
    return WriteText("/sys/class/gpio/export", "w", text, "fail to open device!");
}

int32_t GPIO_unexport(int32_t s32Pin) {
    char text[16];
    snprintf(text, sizeof(text), "%d", s32Pin);
    return WriteText("/sys/class/gpio/unexport", "w", text, "has no this gpio!");
}

int32_t GPIO_is_exported(int32_t s32Pin) {
    char path[64];
    PinPath(path, sizeof(path), s32Pin, "");
    return PLAT_Access(path, F_OK) == 0 ? 0 : -1;
}

int32_t GPIO_INIT(int32_t s32Pin) {
    // 0 means exported. The test comes first because the kernel refuses to export a pin a second
    // time.
    if (GPIO_is_exported(s32Pin) != 0) GPIO_export(s32Pin);
    return 0;
}

int32_t GPIO_DEINIT(int32_t s32Pin) {
    if (GPIO_is_exported(s32Pin) == 0) GPIO_unexport(s32Pin);
    return 0;
}

int32_t GPIO_set_direction(int32_t s32Pin, const char* pszDir) {
    char path[64];
    PinPath(path, sizeof(path), s32Pin, "/direction");
    return WriteText(path, "w", pszDir, "fail to device!");
}

int32_t GPIO_SET_DIR_OUT(int32_t s32Pin) { return GPIO_set_direction(s32Pin, "out"); }
int32_t GPIO_SET_DIR_IN(int32_t s32Pin) { return GPIO_set_direction(s32Pin, "in"); }

int32_t GPIO_write_value(int32_t s32Pin, int32_t s32Value) {
    char path[64], text[16];
    PinPath(path, sizeof(path), s32Pin, "/value");
    snprintf(text, sizeof(text), "%d", s32Value);
    text[1] = '\0';  // the first character only: 0 or 1
    return WriteText(path, "wb", text, "fail to open value device!");
}

int32_t GPIO_SET_VALUE(int32_t s32Pin, int32_t s32Value) { return GPIO_write_value(s32Pin, s32Value); }

int32_t GPIO_get_value(int32_t s32Pin) {
    char path[64], text[10];
    PinPath(path, sizeof(path), s32Pin, "/value");
    FILE* f = PLAT_Fopen(path, "rb");
    if (f == nullptr) {
        puts("GPIO_get_value: fail to open!");
        return -1;
    }
    // At most 9 bytes are read. An empty file gives n = 0, which ParseValue() turns into -1
    // because it finds no digit.
    size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    return ParseValue(text, n, 0x7fffffff);
}

int32_t GPIO_READ_VALUE(int32_t s32Pin) { return GPIO_get_value(s32Pin); }

int32_t GPIO_GET_FD(int32_t s32Pin) {
    char path[64];
    PinPath(path, sizeof(path), s32Pin, "/value");
    int32_t fd = PLAT_Open(path, O_RDWR);
    if (fd < 0) printf("open [%s] failed!\n", path);
    return fd;
}

void GPIO_CLOSE_FD(int32_t s32Fd) {
    // Accepts the -1 of a failed GPIO_GET_FD(), so callers need no test of their own.
    if (s32Fd >= 0) close(s32Fd);
}

uint8_t GPIO_READ_FD(int32_t s32Fd) {
    char text[16];
    // The descriptor stays open between reads, and the previous read left the offset behind the
    // text. Without going back to 0 the next read would find no digits and return 255.
    if (lseek(s32Fd, 0, SEEK_SET) < 0) {
        perror("lseek failed!");
        return kReadFail;
    }
    ssize_t n = read(s32Fd, text, sizeof(text) - 1);
    if (n < 0) {
        perror("read failed!");
        return kReadFail;
    }
    // The limit is 255, so a larger number is refused instead of being cut to 8 bits: 256 gives
    // kReadFail, not 0. A stored 255 looks the same as a failure.
    int32_t v = ParseValue(text, (size_t)n, kReadFail);
    return v < 0 ? kReadFail : (uint8_t)v;
}

int32_t GPIO_WRITE_FD(int32_t s32Fd, uint32_t u32Value) {
    char text[16];
    // A uint32_t has at most 10 digits, so the text always fits and n is its true length.
    int n = snprintf(text, sizeof(text), "%u", u32Value);
    // At offset 0: a sysfs value file ignores the offset, a plain file keeps
    // only the value.
    return pwrite(s32Fd, text, (size_t)n, 0) == n ? 0 : -1;
}
