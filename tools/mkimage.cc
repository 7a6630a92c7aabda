// Full flash image builder (see mkimage.h).
#include "tools/mkimage.h"

#include <cstring>

// Builds a flash image in memory, starting from a buffer of 0xFF bytes, and lets an existing
// image's header be changed. MKIMAGE_Build checks each part, copies it to its offset and records
// it in a header, which MKIMAGE_SetHead then stores. Storing ends with MKIMAGE_FixHeadCrc, because
// the CRC is taken over the header bytes already in the image.
const char* const MKIMAGE_PART_NAMES[IMAGE_PART_NUM] = {"u-boot", "kernel", "key_cust", "logo",
                                                        "rootfs", "miservice", "customer"};

std::vector<uint8_t> MKIMAGE_Build(const MKIMAGE_SPEC_S& stSpec) {
    std::vector<uint8_t> image(stSpec.u32ImageLen, 0xFF);
    if (stSpec.u32ImageLen < IMAGE_HEAD_OFFSET + sizeof(IMAGE_HEAD_S)) return {};
    IMAGE_HEAD_S h;
    memset(&h, 0, sizeof(h));
    h.u32Magic = IMAGE_MAGIC;
    h.u32Version = stSpec.u32Version;
    // The zeroed last byte keeps a longer name terminated, cut to fit.
    strncpy(h.azName, stSpec.strModel.c_str(), sizeof(h.azName) - 1);
    strncpy(h.azMac, stSpec.strMac.c_str(), sizeof(h.azMac) - 1);
    h.u32ImageSize = stSpec.u32ImageLen;
    for (uint32_t i = 0; i < IMAGE_PART_NUM; ++i) {
        const MKIMAGE_PART_S& p = stSpec.astPart[i];
        IMAGE_PART_S& e = h.astPart[i];
        strncpy(e.azName, MKIMAGE_PART_NAMES[i], sizeof(e.azName) - 1);
        // Only recorded: the data is copied and given a CRC even when this is 0.
        e.u32Enable = p.u32Enable;
        e.u32Offset = p.u32Offset;
        e.u32Length = (uint32_t)p.data.size();
        e.u32CrcLen = (uint32_t)p.data.size();
        e.u32Crc = ImageCrc32(p.data.data(), e.u32CrcLen);
        // In 64 bits, because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and seem to fit.
        uint64_t u64End = (uint64_t)p.u32Offset + p.data.size();
        // A part ending exactly at the header's offset doesn't overlap it.
        bool bOverlapsHead = p.u32Offset < IMAGE_HEAD_OFFSET + sizeof(IMAGE_HEAD_S) && u64End > IMAGE_HEAD_OFFSET;
        if (u64End > image.size() || (bOverlapsHead && !p.data.empty())) return {};
        if (!p.data.empty()) memcpy(image.data() + p.u32Offset, p.data.data(), p.data.size());
    }
    h.u32ParamOffset = stSpec.u32ParamOffset;
    h.u32ParamLength = stSpec.u32ParamLength;
    MKIMAGE_SetHead(&image, h);
    return image;
}

IMAGE_HEAD_S MKIMAGE_Head(const std::vector<uint8_t>& image) {
    IMAGE_HEAD_S h;
    // The image must reach past the header's end; the size isn't checked here.
    memcpy(&h, image.data() + IMAGE_HEAD_OFFSET, sizeof(h));
    return h;
}

void MKIMAGE_SetHead(std::vector<uint8_t>* pImage, const IMAGE_HEAD_S& stHead) {
    memcpy(pImage->data() + IMAGE_HEAD_OFFSET, &stHead, sizeof(stHead));
    MKIMAGE_FixHeadCrc(pImage);
}

void MKIMAGE_FixHeadCrc(std::vector<uint8_t>* pImage) {
    uint32_t u32Crc = ImageCrc32(pImage->data() + IMAGE_HEAD_OFFSET, IMAGE_HEAD_CRC_LEN);
    memcpy(pImage->data() + IMAGE_HEAD_OFFSET + offsetof(IMAGE_HEAD_S, u32HeadCrc), &u32Crc, sizeof(u32Crc));
}
