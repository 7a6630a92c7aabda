// MTD flash access: the partitions listed in "/proc/mtd", in their order,
// form one linear flash address space starting at 0. Writes go erase block by
// erase block and skip blocks whose contents are already equal. Not
// thread-safe (the selection of the last lookup is module state).
#ifndef RX_DEVICE_FLASH_H
#define RX_DEVICE_FLASH_H

#include <cstdint>

constexpr uint32_t FLASH_PART_MAX = 10;
constexpr uint32_t FLASH_PART_SIZE_MIN = 0x10000;    // 64 KB
constexpr uint32_t FLASH_PART_SIZE_MAX = 0x1000000;  // 16 MB

// One MTD partition of the flash address space.
typedef struct FLASH_PART_S {
    int32_t s32Fd;          // open MTD device, -1 when closed
    int32_t s32Num;         // N of mtdN
    uint32_t u32Start;      // flash address of the first byte
    uint32_t u32Size;       // bytes
    uint32_t u32EraseSize;  // erase block bytes
    char azName[32];        // name from "/proc/mtd"
    char azPath[32];        // "/dev/mtd%d"
} FLASH_PART_S;

// Reads "/proc/mtd" and opens the partitions (a second call releases the
// first table). 0; -1 when the first line lacks "dev:". No "/proc/mtd" gives
// an empty table and 0.
int32_t FlashInit(void);
int32_t FlashDestroy(void);
// Selects the partition holding the address; 0 or -1.
int32_t FlashFind(uint32_t u32Addr);
// Writes count bytes at an erase-block-aligned address; the whole range must
// lie in one partition. 0 or -1.
int32_t FlashWrite(const void* pData, uint32_t u32Addr, uint32_t u32Count);
// The count, or -1.
int32_t FlashRead(void* pBuf, uint32_t u32Addr, uint32_t u32Count);
int32_t FlashFindByName(const char* pszName, uint32_t* pu32Start, uint32_t* pu32Size);
int32_t FlashGetEraseSize(uint32_t* pu32EraseSize);
// The partitions found (tests and tools); u32Max records at most.
uint32_t FlashGetParts(FLASH_PART_S* pstParts, uint32_t u32Max);

#endif  // RX_DEVICE_FLASH_H
