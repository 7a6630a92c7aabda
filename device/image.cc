// Firmware image update: the chunk buffer, the customer-partition and full
// image paths with their checks, the CRC, and the parameter block accessors.
#include "device/image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "device/devctl.h"
#include "device/flash.h"

namespace {
// Chunks pass through ImageRecv into one buffer, and the chunk flagged as last makes that same
// call run ImageUpdate. That picks the customer path when the size and leading bytes match the
// partition, and otherwise the full image path, where ImageCheckAll must pass before flash is
// touched. A successful write ends in a watchdog reboot, a failed one in UpdateFailed. The buffer,
// counters and refusal flag carry a transfer from call to call without a lock, so chunks must come
// one at a time, after ImageInit. The accessors leave the buffer alone and work on the parameter
// block in flash.
constexpr uint32_t kProgressStep = 0x100000;
constexpr int32_t kUpdateTimeoutS = 300;
constexpr int32_t kNormalTimeoutS = 10;
constexpr uint8_t kCustomerMagic[4] = {0x85, 0x19, 0x03, 0x20};  // JFFS2 image
// Log names looked up by entry index, so their order must follow astPart in the image header. The
// flash address comes from the entry's u32Offset, not from these names.
constexpr const char* kPartNames[IMAGE_PART_NUM] = {"u-boot", "kernel", "key_cust", "logo",
                                                    "rootfs", "miservice", "customer"};

uint8_t* g_pu8ImageBuf = nullptr;
uint32_t g_u32Capacity = 0;
uint32_t g_u32Received = 0;
uint16_t g_u16LastIndex = 0;
// Value of g_u32Received when the last progress mark was printed.
uint32_t g_u32Mark = 0;
// The transfer was refused for its chunk count: its further chunks are
// refused too, up to its last one.
bool g_bCountRefused = false;

// CRC-32/MPEG-2 table (polynomial 0x04C11DB7, MSB first) with each entry's
// bytes reversed, so the update runs LSB-first over a byte-reversed CRC.
struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            // Entry 1 as an example: 0x01000000 shifts left until its bit reaches the top, the
            // eighth step gives 0x04C11DB7, and the line below stores it as 0xB71DC104.
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = (c >> 24) | ((c >> 8) & 0xff00u) | ((c << 8) & 0xff0000u) | (c << 24);
        }
    }
};
constexpr CrcTable kCrc;

void ImageRecvStart(void) {
    puts("### Start recv update image");
    // Clearing the whole buffer keeps the header of an earlier image from showing up behind a
    // shorter new one. ImageUpdateAllMtd also counts on zeros past the received bytes.
    memset(g_pu8ImageBuf, 0, g_u32Capacity);
    g_u32Received = 0;
    g_u16LastIndex = 0;
}

// The number of the flash partition holding flash address u32Off, or -1.
int32_t PartOf(uint32_t u32Off) {
    FLASH_PART_S astPart[FLASH_PART_MAX];
    uint32_t n = FlashGetParts(astPart, FLASH_PART_MAX);
    // The ranges are half open: with a partition of 0x50000 bytes at address 0, 0x4ffff belongs to
    // it and 0x50000 does not. The end is summed in 64 bits so that a partition reaching up to 4
    // GiB does not wrap.
    for (uint32_t i = 0; i < n; ++i)
        if (u32Off >= astPart[i].u32Start && (uint64_t)u32Off < (uint64_t)astPart[i].u32Start + astPart[i].u32Size)
            return (int32_t)i;
    return -1;
}

// 1 when [u32Off, u32Off + u32Len) lies in the image and, with its start on
// an erase block boundary, inside one flash partition.
bool RangeFits(uint32_t u32Off, uint32_t u32Len, uint32_t u32ImageLen) {
    // In 32 bits 0xfffffff0 + 0x20 would wrap to 0x10 and pass, hence the 64-bit sum.
    if ((uint64_t)u32Off + u32Len > u32ImageLen) return false;
    FLASH_PART_S astPart[FLASH_PART_MAX];
    FlashGetParts(astPart, FLASH_PART_MAX);
    int32_t i = PartOf(u32Off);
    // The -1 has to be caught here, before it is used as an index into astPart.
    if (i < 0) return false;
    const FLASH_PART_S& p = astPart[i];
    // With a partition at 0x50000 and 0x10000-byte erase blocks, offset 0x58000 leaves a remainder
    // of 0x8000 and is refused. A range may end exactly at the partition's end.
    return (u32Off - p.u32Start) % p.u32EraseSize == 0 && (uint64_t)u32Off + u32Len <= (uint64_t)p.u32Start + p.u32Size;
}

// 1 when the chunk belongs to a transfer refused for its chunk count: the
// next index of that transfer (its 16-bit index wraps to 0 and counts on),
// or any chunk but a new first one. Its last chunk ends the refusal.
bool CountRefused(const UpdatePacket_S* pstPacket) {
    if (!g_bCountRefused) return false;
    // The cast makes the index after 65535 compare as 0; without it the sum would be the int 65536
    // and match no chunk. So 0 after 65535 continues the refused transfer, while 0 after, say, 5
    // starts a new one.
    bool bNext = pstPacket->u16Index == (uint16_t)(g_u16LastIndex + 1);
    if (!bNext && pstPacket->u16Index == 0) {
        g_bCountRefused = false;  // a new transfer
        return false;
    }
    // Following the refused indexes keeps the test for the next one right on the coming call.
    g_u16LastIndex = pstPacket->u16Index;
    if (pstPacket->u8Flag == UPDATE_PACKET_LAST) g_bCountRefused = false;
    return true;
}

// Restores the normal watchdog time-out after a failed update; logged under
// pszFunc, the update that failed.
int32_t UpdateFailed(const char* pszFunc, const char* pszWhat) {
    // Returns -1 so that the update functions can pass the result straight on. The failure must be
    // handled here because no reboot follows, and the long time-out would otherwise stay in force.
    LOG_Printf(LOG_LEVEL_ERR, pszFunc, __LINE__, "%s failed, nothing rebooted\n", pszWhat);
    WdtSetTimeout(kNormalTimeoutS);
    return -1;
}

// The parameter block as the flash holds it.
int32_t ParamRead(IMAGE_HEAD_S* pstHead) {
    // FlashRead reports a byte count, unlike FlashWrite, whose success is 0. A short read counts
    // as a failure, so the accessors do not use a partly filled block.
    return FlashRead(pstHead, IMAGE_HEAD_OFFSET, sizeof(*pstHead)) == (int32_t)sizeof(*pstHead) ? 0 : -1;
}

// Writes the whole 816-byte block, which is why the setters read it first and change just their
// own fields.
int32_t ParamWrite(const IMAGE_HEAD_S* pstHead) {
    return FlashWrite(pstHead, IMAGE_HEAD_OFFSET, sizeof(*pstHead));
}
}  // namespace

uint32_t ImageCrc32(const void* pData, uint32_t u32Len) {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    uint32_t crc = 0xFFFFFFFFu;
    // With the CRC held byte-reversed, its top byte sits in the low eight bits, where the next
    // data byte is mixed in. There is no final XOR, so zero bytes of input give 0xFFFFFFFF.
    for (uint32_t i = 0; i < u32Len; ++i) crc = kCrc.t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

int32_t ImageInit(void) {
    if (FlashInit() != 0) {
        puts("FlashInit failed!");
        return -1;
    }
    // A repeated call keeps the buffer it already has and just resets the transfer state.
    if (g_pu8ImageBuf == nullptr) {
        g_pu8ImageBuf = static_cast<uint8_t*>(calloc(1, IMAGE_BUF_SIZE));
        if (g_pu8ImageBuf == nullptr) {
            puts("CFlashProtocol malloc failed!");
            return -1;
        }
    }
    g_u32Capacity = IMAGE_BUF_SIZE;
    g_u32Received = 0;
    g_u32Mark = 0;
    g_bCountRefused = false;
    return 0;
}

int32_t ImageDeinit(void) {
    free(g_pu8ImageBuf);
    // The null pointer makes ImageRecv and the update functions refuse work until ImageInit has
    // run again.
    g_pu8ImageBuf = nullptr;
    g_u32Capacity = 0;
    g_u32Received = 0;
    g_bCountRefused = false;
    if (FlashDestroy() != 0) puts("FlashDestroy failed!");
    return 0;
}

int32_t ImageRecv(const UpdatePacket_S* pstPacket) {
    if (pstPacket == nullptr || pstPacket->u16Head != UPDATE_PACKET_HEAD) {
        puts("UpdatePacket_S head err!");
        return -1;
    }
    if (g_pu8ImageBuf == nullptr || (pstPacket->u32Length > 0 && pstPacket->pData == nullptr)) {
        puts("UpdatePacket_S data err!");
        return -1;
    }
    // Marks progress about once per megabyte, judged by what earlier calls stored: the mark
    // appears on the first chunk after the count has grown by at least 0x100000.
    if (g_u32Received - g_u32Mark >= kProgressStep) {
        printf("#");
        fflush(stdout);
        g_u32Mark = g_u32Received;
    }
    if (CountRefused(pstPacket)) return -1;
    // The 16-bit index numbers 65536 chunks: a transfer that goes on past
    // its last index would wrap to 0 and start over with the image's tail.
    if (pstPacket->u16Index == UINT16_MAX && pstPacket->u8Flag != UPDATE_PACKET_LAST) {
        puts("Update chunk count err! (more than 65536 chunks)");
        g_bCountRefused = true;
        g_u16LastIndex = pstPacket->u16Index;
        return -1;
    }
    // A chunk with index 0 starts a new transfer; the length is checked
    // first, so a refused chunk leaves everything as it was.
    bool bFirst = pstPacket->u16Index == 0;
    uint32_t u32Held = bFirst ? 0 : g_u32Received;
    // The count held does not exceed the capacity, so the subtraction cannot wrap, while adding a
    // huge length to the count could. With 0xfffff0 bytes held, 0x10 remain, and a chunk of 0x20
    // is refused.
    if (pstPacket->u32Length > g_u32Capacity - u32Held) {
        puts("Update Lengt max(16M) err!");
        return -1;
    }
    if (bFirst) {
        ImageRecvStart();
        // Must go back to 0 together with g_u32Received; an old mark would make the unsigned
        // difference wrap to a large value and print a false progress step.
        g_u32Mark = 0;
        printf("#");
        fflush(stdout);
    }
    // An empty chunk may carry a null pData, so the copy is skipped; its flag still counts, and an
    // empty last chunk starts the update.
    if (pstPacket->u32Length > 0) memcpy(g_pu8ImageBuf + g_u32Received, pstPacket->pData, pstPacket->u32Length);
    g_u16LastIndex = pstPacket->u16Index;
    g_u32Received += pstPacket->u32Length;
    if (pstPacket->u8Flag != UPDATE_PACKET_LAST) return 0;
    printf("\n");
    // Runs inside the call for the last chunk, so that call lasts as long as the flash write and
    // its result is the result of the update.
    if (ImageUpdate() != 0) {
        puts("Update ImageUpdate err!");
        return -1;
    }
    return 0;
}

int32_t ImageUpdate(void) {
    uint32_t u32Start = 0, u32Size = 0;
    // Both values start at 0, so if the lookup leaves them untouched, the size test below rules
    // out the customer path.
    FlashFindByName("customer", &u32Start, &u32Size);
    const uint8_t* b = g_pu8ImageBuf;
    if (b == nullptr) return -1;
    LOG_TDBG("[%u] [%u]\n", u32Size, g_u32Received);
    LOG_TDBG("[0x%x] [0x%x] [0x%x] [0x%x]\n", b[0], b[1], b[2], b[3]);
    // Size and magic must both match. Anything else goes to the full image path, whose checks turn
    // down data that is not a full image.
    if (u32Size != 0 && g_u32Received == u32Size && memcmp(b, kCustomerMagic, sizeof(kCustomerMagic)) == 0)
        return ImageUpdateCustomer(u32Start, u32Size);
    return ImageUpdateAllMtd();
}

int32_t ImageUpdateCustomer(uint32_t u32Start, uint32_t u32Size) {
    // Keeps the write within the bytes received, also when called with a size that ImageUpdate did
    // not choose.
    if (g_pu8ImageBuf == nullptr || u32Size > g_u32Received) return -1;
    // The long time-out has to be in force before the flash write starts, so that a slow write is
    // not cut short by the 10 s one.
    WdtSetTimeout(kUpdateTimeoutS);
    puts("### Update mtd Image Info:");
    printf("size:%d\n", (int)u32Size);
    if (FlashWrite(g_pu8ImageBuf, u32Start, u32Size) != 0) return UpdateFailed(__func__, "customer write");
    puts("### update end!");
    WdtReboot();
    return 0;
}

int32_t ImageCheckAll(const uint8_t* pu8Image, uint32_t u32Len) {
    const char* kFn = "ImageUpdateAllMtd";
    IMAGE_HEAD_S h;
    // The image must reach past the header CRC, that is at least 0xff0234 bytes. This also keeps
    // the subtraction in the copy below from wrapping.
    if (pu8Image == nullptr || u32Len < IMAGE_HEAD_OFFSET + IMAGE_HEAD_CRC_LEN + 4) {
        LOG_Printf(LOG_LEVEL_ERR, kFn, __LINE__, "Image parm magic err![0x%x]\n", 0u);
        return -1;
    }
    memset(&h, 0, sizeof(h));
    // An image may end before the full 816 header bytes; the missing tail then stays zero from the
    // memset.
    memcpy(&h, pu8Image + IMAGE_HEAD_OFFSET, std::min<uint32_t>(sizeof(h), u32Len - IMAGE_HEAD_OFFSET));
    if (h.u32Magic != IMAGE_MAGIC) {
        LOG_Printf(LOG_LEVEL_ERR, kFn, __LINE__, "Image parm magic err![0x%x]\n", h.u32Magic);
        return -1;
    }
    LOG_Printf(LOG_LEVEL_T_DBG, kFn, __LINE__, "### Update Image Info:\n");
    LOG_Printf(LOG_LEVEL_T_DBG, kFn, __LINE__, "name: %.32s\n", h.azName);
    // The update's own line shows minor and patch only (bytes 1 and 0).
    LOG_Printf(LOG_LEVEL_T_DBG, kFn, __LINE__, "version: %d.%d\n", (h.u32Version >> 8) & 0xFF, h.u32Version & 0xFF);
    LOG_Printf(LOG_LEVEL_T_DBG, kFn, __LINE__, "size:%d\n", (int)h.u32ImageSize);
    // The length test comes first because strcmp would run past the field if all 32 bytes were
    // non-zero.
    if (strnlen(h.azName, sizeof(h.azName)) >= sizeof(h.azName) || strcmp(h.azName, IMAGE_MODEL_NAME) != 0) {
        LOG_Printf(LOG_LEVEL_ERR, kFn, __LINE__, "Image parm name err! [%.32s]\n", h.azName);
        return -1;
    }
    // Covers the header up to the CRC field itself, partition entries and parameter range
    // included. User data, pairs and value lie behind it and are not covered.
    uint32_t u32Crc = ImageCrc32(pu8Image + IMAGE_HEAD_OFFSET, IMAGE_HEAD_CRC_LEN);
    if (u32Crc != h.u32HeadCrc) {
        LOG_Printf(LOG_LEVEL_ERR, kFn, __LINE__, "Image parm crc err! ii_crc[0x%x] u32Crc[0x%x]\n", h.u32HeadCrc,
                   u32Crc);
        return -1;
    }
    for (uint32_t i = 0; i < IMAGE_PART_NUM; ++i) {
        const IMAGE_PART_S& p = h.astPart[i];
        if (!p.u32Enable) continue;
        // u32CrcLen is independent of u32Length, so it needs its own bound before the CRC below
        // reads that many bytes.
        if (!RangeFits(p.u32Offset, p.u32Length, u32Len) || (uint64_t)p.u32Offset + p.u32CrcLen > u32Len) {
            LOG_Printf(LOG_LEVEL_ERR, kFn, __LINE__, "Image %.32s range err! [0x%x] [0x%x] [0x%x]\n", p.azName,
                       p.u32Offset, p.u32Length, p.u32CrcLen);
            return -1;
        }
        if (ImageCrc32(pu8Image + p.u32Offset, p.u32CrcLen) != p.u32Crc) {
            printf("Image %.32s crc err!\n", p.azName);
            return -1;
        }
    }
    // Two entries in one partition would erase each other's blocks.
    int32_t as32Part[IMAGE_PART_NUM];
    for (uint32_t i = 0; i < IMAGE_PART_NUM; ++i) {
        // Disabled entries get -1, which the loop below skips, so two of them do not count as
        // sharing a partition.
        as32Part[i] = h.astPart[i].u32Enable ? PartOf(h.astPart[i].u32Offset) : -1;
        for (uint32_t k = 0; k < i; ++k) {
            if (as32Part[i] < 0 || as32Part[k] != as32Part[i]) continue;
            LOG_Printf(LOG_LEVEL_ERR, kFn, __LINE__, "Image %.32s and %.32s share one partition!\n",
                       h.astPart[k].azName, h.astPart[i].azName);
            return -1;
        }
    }
    // The parameter block is written like a partition and must meet the same range and erase block
    // rules.
    if (!RangeFits(h.u32ParamOffset, h.u32ParamLength, u32Len)) {
        LOG_Printf(LOG_LEVEL_ERR, kFn, __LINE__, "Image param range err! [0x%x] [0x%x]\n", h.u32ParamOffset,
                   h.u32ParamLength);
        return -1;
    }
    return 0;
}

int32_t ImageUpdateAllMtd(void) {
    if (g_pu8ImageBuf == nullptr) return -1;
    // Everything is checked before the first block is written.
    if (ImageCheckAll(g_pu8ImageBuf, g_u32Received) != 0) return -1;
    IMAGE_HEAD_S h;
    // Copying the full header stays inside the 16 MB buffer even when the image ended early, and
    // the bytes past its end are zero, just as ImageCheckAll saw them.
    memcpy(&h, g_pu8ImageBuf + IMAGE_HEAD_OFFSET, sizeof(h));
    WdtSetTimeout(kUpdateTimeoutS);
    for (uint32_t i = 0; i < IMAGE_PART_NUM; ++i) {
        const IMAGE_PART_S& p = h.astPart[i];
        if (!p.u32Enable) continue;
        LOG_TDBG("start update %s!\n", kPartNames[i]);
        // u32Offset is both the place in the buffer and the flash address. A failure stops the
        // loop, and entries written before it stay written.
        if (FlashWrite(g_pu8ImageBuf + p.u32Offset, p.u32Offset, p.u32Length) != 0) return UpdateFailed(__func__, kPartNames[i]);
    }
    LOG_TDBG("start update param!\n");
    // Comes after the partitions, so a failed partition write leaves this range as it was.
    if (FlashWrite(g_pu8ImageBuf + h.u32ParamOffset, h.u32ParamOffset, h.u32ParamLength) != 0)
        return UpdateFailed(__func__, "param");
    puts("### update end!");
    WdtReboot();
    return 0;
}

// ---------------------------------------------------------------------------
// Parameter block accessors

int32_t ImageGetMac(char* pszMac) {
    IMAGE_HEAD_S h;
    if (pszMac == nullptr || ParamRead(&h) != 0) return -1;
    memcpy(pszMac, h.azMac, sizeof(h.azMac));
    // Ends the string even if the stored field has no zero byte; the caller's buffer must hold 32
    // bytes.
    pszMac[sizeof(h.azMac) - 1] = '\0';
    printf("Image MAC: %s\n", pszMac);
    return 0;
}

int32_t ImageSetMac(const char* pszMac) {
    IMAGE_HEAD_S h;
    if (pszMac == nullptr || ParamRead(&h) != 0) return -1;
    memset(h.azMac, 0, sizeof(h.azMac));
    // At most 31 characters are taken, and the cleared field supplies the terminator. A longer
    // string is cut.
    strncpy(h.azMac, pszMac, sizeof(h.azMac) - 1);
    return ParamWrite(&h);
}

int32_t ImageGetVersion(uint32_t* pu32Version) {
    IMAGE_HEAD_S h;
    if (pu32Version == nullptr || ParamRead(&h) != 0) return -1;
    *pu32Version = h.u32Version;
    // For example, 0x00010203 prints as 1.02.03.
    printf("Image version: %d.%02d.%02d\n", (h.u32Version >> 16) & 0xFF, (h.u32Version >> 8) & 0xFF,
           h.u32Version & 0xFF);
    return 0;
}

int32_t ImageGetName(char* pszName) {
    IMAGE_HEAD_S h;
    if (pszName == nullptr || ParamRead(&h) != 0) return -1;
    memcpy(pszName, h.azName, sizeof(h.azName));
    pszName[sizeof(h.azName) - 1] = '\0';
    printf("Image Name: %s\n", pszName);
    return 0;
}

int32_t ImageGetUserData(uint8_t* pu8Data) {
    IMAGE_HEAD_S h;
    // The magic marks the user data as set; without it the caller gets -1 and its buffer stays
    // unchanged.
    if (pu8Data == nullptr || ParamRead(&h) != 0 || h.u32UserMagic != IMAGE_MAGIC) return -1;
    memcpy(pu8Data, h.au8User, sizeof(h.au8User));
    return 0;
}

int32_t ImageSetUserData(const uint8_t* pu8Data) {
    IMAGE_HEAD_S h;
    if (pu8Data == nullptr || ParamRead(&h) != 0) return -1;
    h.u32UserMagic = IMAGE_MAGIC;
    memcpy(h.au8User, pu8Data, sizeof(h.au8User));
    return ParamWrite(&h);
}

int32_t ImageClearUserData(void) {
    IMAGE_HEAD_S h;
    if (ParamRead(&h) != 0) return -1;
    h.u32UserMagic = 0;
    memset(h.au8User, 0, sizeof(h.au8User));
    return ParamWrite(&h);
}

int32_t ImageGetPairs(uint32_t* pu32Pairs, int32_t s32Set) {
    if (s32Set < 0 || s32Set > 1) {
        printf("index=%d,fail\n", s32Set);
        // A bad set number gives -2 here, apart from the -1 for a failed read or unset pairs;
        // ImageSetPairs returns -1 for both.
        return -2;
    }
    IMAGE_HEAD_S h;
    if (pu32Pairs == nullptr || ParamRead(&h) != 0 || h.u32PairsMagic != IMAGE_MAGIC) return -1;
    memcpy(pu32Pairs, h.au32Pairs[s32Set], sizeof(h.au32Pairs[s32Set]));
    return 0;
}

int32_t ImageSetPairs(const uint32_t* pu32Pairs, int32_t s32Set) {
    if (s32Set < 0 || s32Set > 1) {
        printf("index=%d,fail\n", s32Set);
        return -1;
    }
    IMAGE_HEAD_S h;
    if (pu32Pairs == nullptr || ParamRead(&h) != 0) return -1;
    // One magic serves both sets: after ImageClearPairs, storing set 0 also makes set 1 readable,
    // as zeros.
    h.u32PairsMagic = IMAGE_MAGIC;
    memcpy(h.au32Pairs[s32Set], pu32Pairs, sizeof(h.au32Pairs[s32Set]));
    return ParamWrite(&h);
}

int32_t ImageClearPairs(void) {
    IMAGE_HEAD_S h;
    if (ParamRead(&h) != 0) return -1;
    h.u32PairsMagic = 0;
    memset(h.au32Pairs, 0, sizeof(h.au32Pairs));
    return ParamWrite(&h);
}

int32_t ImageGetValue(uint32_t* pu32Value) {
    IMAGE_HEAD_S h;
    if (pu32Value == nullptr || ParamRead(&h) != 0 || h.u32ValueMagic != IMAGE_MAGIC) return -1;
    *pu32Value = h.u32Value;
    return 0;
}

int32_t ImageSetValue(uint32_t u32Value) {
    IMAGE_HEAD_S h;
    if (ParamRead(&h) != 0) return -1;
    h.u32ValueMagic = IMAGE_MAGIC;
    h.u32Value = u32Value;
    return ParamWrite(&h);
}

int32_t ImageResetValue(void) {
    IMAGE_HEAD_S h;
    if (ParamRead(&h) != 0) return -1;
    // With the magic gone ImageGetValue returns -1, so the 3 stored below is not handed out by it.
    h.u32ValueMagic = 0;
    h.u32Value = 3;
    return ParamWrite(&h);
}
