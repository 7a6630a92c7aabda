// Fuzz target: the full image check (header, partition entries, CRCs, ranges
// against the image and the flash partitions). Input: one flag byte (bit 0:
// fix the header CRC, bit 1: put the model name in place), the header bytes
// written at 0xff0000, and the rest written at image offset 0.
#include <stdlib.h>

#include <cstring>
#include <string>

#include "device/flash.h"
#include "device/image.h"
#include "platform/host/host_dev.h"
#include "platform/platform.h"

namespace {
uint8_t* g_pu8Image = nullptr;

void Setup() {
    char tmpl[] = "/tmp/rx_fuzz_image.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    setenv("RX_ROOT", tmpl, 1);
    PLAT_ReloadRoot();
    const HOST_MTD_PART_S kFlash[] = {
        {"u-boot", 0x40000, 0x10000},    {"kernel", 0x300000, 0x10000},  {"key_cust", 0x10000, 0x10000},
        {"logo", 0x40000, 0x10000},      {"rootfs", 0x600000, 0x10000},  {"miservice", 0x400000, 0x10000},
        {"customer", 0x260000, 0x10000}, {"param", 0x10000, 0x10000},
    };
    if (HOST_MtdCreate(kFlash, 8) != 0 || FlashInit() != 0) abort();
    g_pu8Image = static_cast<uint8_t*>(calloc(1, IMAGE_BUF_SIZE));
    if (g_pu8Image == nullptr) abort();
    std::string cmd = std::string("rm -rf '") + tmpl + "'";  // the devices stay open
    if (system(cmd.c_str()) != 0) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_pu8Image == nullptr) Setup();
    if (size < 1) return 0;
    uint8_t u8Flags = data[0];
    ++data;
    --size;
    size_t u32Head = size < sizeof(IMAGE_HEAD_S) ? size : sizeof(IMAGE_HEAD_S);
    size_t u32Rest = size - u32Head;
    if (u32Rest > IMAGE_HEAD_OFFSET) u32Rest = IMAGE_HEAD_OFFSET;
    uint8_t* pHead = g_pu8Image + IMAGE_HEAD_OFFSET;
    memset(pHead, 0, sizeof(IMAGE_HEAD_S));
    memcpy(pHead, data, u32Head);
    memcpy(g_pu8Image, data + u32Head, u32Rest);
    if (u8Flags & 2) memcpy(pHead + offsetof(IMAGE_HEAD_S, azName), IMAGE_MODEL_NAME, strlen(IMAGE_MODEL_NAME) + 1);
    if (u8Flags & 1) {
        uint32_t u32Crc = ImageCrc32(pHead, IMAGE_HEAD_CRC_LEN);
        memcpy(pHead + offsetof(IMAGE_HEAD_S, u32HeadCrc), &u32Crc, 4);
    }
    // The image as long as the flag byte's upper bits choose: all of it, or
    // cut inside the header or the partitions.
    static const uint32_t kLens[] = {IMAGE_BUF_SIZE, IMAGE_HEAD_OFFSET + 0x100, 0x500000, 0};
    ImageCheckAll(g_pu8Image, kLens[(u8Flags >> 2) & 3]);
    memset(g_pu8Image, 0, u32Rest);
    return 0;
}
