// Builds a full flash image as the unit's updater reads it: the image laid
// out like the flash, the header at 0xff0000 with seven partition entries
// (u-boot, kernel, key_cust, logo, rootfs, miservice, customer), the
// parameter block and the CRCs.
#ifndef RX_TOOLS_MKIMAGE_H
#define RX_TOOLS_MKIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "device/image.h"

typedef struct MKIMAGE_PART_S {
    uint32_t u32Enable = 0;      // 0: the entry is listed but not written
    uint32_t u32Offset = 0;      // image offset = flash address
    std::vector<uint8_t> data;   // written and covered by the CRC
} MKIMAGE_PART_S;

typedef struct MKIMAGE_SPEC_S {
    std::string strModel = IMAGE_MODEL_NAME;
    uint32_t u32Version = 0x010203;  // 1.02.03
    std::string strMac = "00:11:22:33:44:55";
    MKIMAGE_PART_S astPart[IMAGE_PART_NUM];
    uint32_t u32ParamOffset = IMAGE_HEAD_OFFSET;
    uint32_t u32ParamLength = sizeof(IMAGE_HEAD_S);
    uint32_t u32ImageLen = IMAGE_BUF_SIZE;  // bytes of the image (filled with 0xFF)
} MKIMAGE_SPEC_S;

// The partition names in entry order.
extern const char* const MKIMAGE_PART_NAMES[IMAGE_PART_NUM];

// The image; an empty one when a part does not fit or overlaps the header.
std::vector<uint8_t> MKIMAGE_Build(const MKIMAGE_SPEC_S& stSpec);
// Recomputes the header CRC of an image after its header was changed.
void MKIMAGE_FixHeadCrc(std::vector<uint8_t>* pImage);
// The header of an image (a copy) and its write-back with a fresh CRC.
IMAGE_HEAD_S MKIMAGE_Head(const std::vector<uint8_t>& image);
void MKIMAGE_SetHead(std::vector<uint8_t>* pImage, const IMAGE_HEAD_S& stHead);

#endif  // RX_TOOLS_MKIMAGE_H
