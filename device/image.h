// Firmware image update: chunks collected in one 16 MB buffer, then either a
// customer-partition image or a full flash image (header at image offset
// 0xff0000, checked by its CRCs) written into the flash partitions, then a
// reboot through the watchdog. Also the accessors of the parameter block at
// flash address 0xff0000. Results 0 / -1 unless said otherwise.
#ifndef RX_DEVICE_IMAGE_H
#define RX_DEVICE_IMAGE_H

#include <cstddef>
#include <cstdint>

constexpr uint32_t IMAGE_BUF_SIZE = 0x1000000;   // 16 MB
constexpr uint32_t IMAGE_HEAD_OFFSET = 0xff0000;  // header / parameter block
constexpr uint32_t IMAGE_MAGIC = 0x27051956;
constexpr uint32_t IMAGE_PART_NUM = 7;
constexpr const char* IMAGE_MODEL_NAME = "KLM-T3900RX";
constexpr uint16_t UPDATE_PACKET_HEAD = 0xEFFE;
constexpr uint8_t UPDATE_PACKET_LAST = 0x80;

// Header of one firmware chunk, handed in by the control API.
typedef struct UpdatePacket_S {
    uint16_t u16Head;  // 0xEFFE
    uint8_t u8Flag;    // 0x80 on the last chunk
    uint8_t u8Reserved;
    uint16_t u16Index;  // 0 starts a transfer
    uint16_t u16Reserved;
    uint32_t u32Length;    // bytes in this chunk
    const uint8_t* pData;  // the chunk bytes
} UpdatePacket_S;
static_assert(offsetof(UpdatePacket_S, u32Length) == 8, "the chunk length follows the 8 header bytes");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(UpdatePacket_S) == 16, "the chunk header is 16 bytes on the 32-bit target");
#endif

// One partition entry of the image header (56 bytes, little-endian).
typedef struct IMAGE_PART_S {
    uint32_t u32Enable;  // non-zero: write this partition
    uint32_t u32Reserved;
    char azName[32];
    uint32_t u32Offset;    // in the image, also the flash address
    uint32_t u32Length;    // bytes written
    uint32_t u32CrcLen;    // bytes covered by the CRC
    uint32_t u32Crc;
} IMAGE_PART_S;
static_assert(sizeof(IMAGE_PART_S) == 56, "partition entry is 56 bytes");

// Header of a full flash image and the parameter block (816 bytes).
typedef struct IMAGE_HEAD_S {
    uint32_t u32Magic;    // 0x27051956
    uint32_t u32Version;  // byte 2 major, 1 minor, 0 patch
    uint8_t au8Reserved0[32];
    char azName[32];  // model name, "KLM-T3900RX"
    char azMac[32];
    uint32_t u32ImageSize;  // logged only
    uint32_t u32Reserved1;
    IMAGE_PART_S astPart[IMAGE_PART_NUM];  // u-boot, kernel, key_cust, logo, rootfs, miservice, customer
    uint8_t au8Reserved2[40];
    uint32_t u32ParamOffset;  // flash address of the parameter block
    uint32_t u32ParamLength;
    uint8_t au8Reserved3[8];
    uint32_t u32HeadCrc;  // over bytes 0x000..0x22f
    uint32_t u32UserMagic;
    uint8_t au8User[108];
    uint32_t u32PairsMagic;
    uint32_t au32Pairs[2][16];  // two sets of eight pairs
    uint32_t u32ValueMagic;
    uint32_t u32Value;
} IMAGE_HEAD_S;
static_assert(offsetof(IMAGE_HEAD_S, azName) == 0x28, "header layout");
static_assert(offsetof(IMAGE_HEAD_S, astPart) == 0x70, "header layout");
static_assert(offsetof(IMAGE_HEAD_S, u32ParamOffset) == 0x220, "header layout");
static_assert(offsetof(IMAGE_HEAD_S, u32HeadCrc) == 0x230, "header layout");
static_assert(offsetof(IMAGE_HEAD_S, u32PairsMagic) == 0x2a4, "header layout");
static_assert(offsetof(IMAGE_HEAD_S, u32ValueMagic) == 0x328, "header layout");
static_assert(sizeof(IMAGE_HEAD_S) == 0x330, "parameter block is 816 bytes");
constexpr uint32_t IMAGE_HEAD_CRC_LEN = 0x230;

// CRC-32/MPEG-2 with its result bytes reversed ("123456789" -> 0xE7E67603).
uint32_t ImageCrc32(const void* pData, uint32_t u32Len);

// Opens the flash partitions and allocates the image buffer.
int32_t ImageInit(void);
int32_t ImageDeinit(void);
// One chunk; for the last one, the update. 0 accepted, -1 refused or failed.
int32_t ImageRecv(const UpdatePacket_S* pstPacket);
int32_t ImageUpdate(void);
int32_t ImageUpdateAllMtd(void);
int32_t ImageUpdateCustomer(uint32_t u32Start, uint32_t u32Size);
// Checks a full image of u32Len bytes (header at 0xff0000) against its header,
// its CRCs and the flash partitions; writes nothing. 0 or -1. Its lines name
// ImageUpdateAllMtd, the update they belong to.
int32_t ImageCheckAll(const uint8_t* pu8Image, uint32_t u32Len);

// Parameter block accessors.
int32_t ImageGetMac(char* pszMac);  // 32 bytes
int32_t ImageSetMac(const char* pszMac);
int32_t ImageGetVersion(uint32_t* pu32Version);
int32_t ImageGetName(char* pszName);  // 32 bytes
int32_t ImageGetUserData(uint8_t* pu8Data);  // 108 bytes
int32_t ImageSetUserData(const uint8_t* pu8Data);
int32_t ImageClearUserData(void);
int32_t ImageGetPairs(uint32_t* pu32Pairs, int32_t s32Set);  // 16 words
int32_t ImageSetPairs(const uint32_t* pu32Pairs, int32_t s32Set);
int32_t ImageClearPairs(void);
int32_t ImageGetValue(uint32_t* pu32Value);
int32_t ImageSetValue(uint32_t u32Value);
int32_t ImageResetValue(void);

#endif  // RX_DEVICE_IMAGE_H
