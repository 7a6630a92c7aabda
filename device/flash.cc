// MTD flash access: the partition table from "/proc/mtd" and the linear flash
// address space over it, with read-compare-erase-write by erase block.
#include "device/flash.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-abi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace {
// FlashInit() fills a partition table in which each start address is the sum of the sizes before
// it. FlashRead() and FlashWrite() pass their address to FlashFind(), which copies the descriptor,
// start, size and erase size of the matching partition into the selection globals, and then work
// relative to that start. FlashInit() has to run before any lookup can succeed. Because the
// selection is shared, a plain read also changes what FlashGetEraseSize() reports.
FLASH_PART_S g_astPart[FLASH_PART_MAX];
uint32_t g_u32PartNum = 0;
// Selection of the last lookup; after FlashInit the erase size is the
// largest one seen.
int32_t g_s32SelFd = -1;
uint32_t g_u32SelStart = 0;
uint32_t g_u32SelEraseSize = 0;
uint32_t g_u32SelSize = 0;

// pread takes its own position and leaves the file offset alone. A short transfer counts as
// failure, so true means that all u32Len bytes arrived.
bool ReadAll(int32_t fd, void* pBuf, uint32_t u32Len, uint32_t u32Pos) {
    return pread(fd, pBuf, u32Len, (off_t)u32Pos) == (ssize_t)u32Len;
}

bool WriteAll(int32_t fd, const void* pBuf, uint32_t u32Len, uint32_t u32Pos) {
    return pwrite(fd, pBuf, u32Len, (off_t)u32Pos) == (ssize_t)u32Len;
}
}  // namespace

int32_t FlashInit(void) {
    if (g_u32PartNum != 0) FlashDestroy();
    g_u32PartNum = 0;
    FILE* f = PLAT_Fopen("/proc/mtd", "r");
    if (f == nullptr) return 0;
    char line[128];
    if (fgets(line, sizeof(line), f) == nullptr || strstr(line, "dev:") == nullptr) {
        fclose(f);
        return -1;
    }
    uint32_t u32Start = 0, u32MaxErase = 0;
    // An unusable line ends the scan instead of being skipped: the partitions stored so far stay
    // and the result is still 0. Skipping it would move every later partition to a lower flash
    // address, as u32Start grows only by stored sizes.
    while (g_u32PartNum < FLASH_PART_MAX && fgets(line, sizeof(line), f) != nullptr) {
        if (strstr(line, "mtd") == nullptr) break;
        FLASH_PART_S st;
        memset(&st, 0, sizeof(st));
        st.s32Fd = -1;
        unsigned u32Size = 0, u32Erase = 0;
        // Sizes are hexadecimal without a prefix: "mtd1: 00040000 00010000 "env"" gives number 1,
        // 256 KB, 64 KB blocks and the name env. Three fields are enough; without a name the
        // zeroed azName stays empty. The limit of 31 leaves room for its terminator.
        if (sscanf(line, "mtd%d: %8x %8x \"%31[^\"]", &st.s32Num, &u32Size, &u32Erase, st.azName) < 3) break;
        if (u32Size < FLASH_PART_SIZE_MIN || u32Size > FLASH_PART_SIZE_MAX) break;
        if (u32Erase == 0) break;  // no block to write by
        st.u32Size = u32Size;
        st.u32EraseSize = u32Erase;
        st.u32Start = u32Start;
        snprintf(st.azPath, sizeof(st.azPath), "/dev/mtd%d", st.s32Num);
        st.s32Fd = PLAT_OpenDev(st.azPath, O_RDWR);
        if (st.s32Fd < 0) {
            printf("Open %s error", st.azPath);
            break;
        }
        printf("mtd%d,start:%x,size:%x,esize:%x name:%s\n", st.s32Num, st.u32Start, st.u32Size, st.u32EraseSize,
               st.azName);
        if (st.u32EraseSize > u32MaxErase) u32MaxErase = st.u32EraseSize;
        g_astPart[g_u32PartNum++] = st;
        // With sizes 0x40000 and 0x10000 the partitions start at 0 and 0x40000, and a third would
        // start at 0x50000.
        u32Start += st.u32Size;
    }
    fclose(f);
    g_u32SelEraseSize = u32MaxErase;
    return 0;
}

int32_t FlashDestroy(void) {
    for (uint32_t i = 0; i < FLASH_PART_MAX; ++i) {
        // Entries never filled are zero-initialised and so hold descriptor 0, which does not
        // belong to this table; the count test keeps it from being closed.
        if (i < g_u32PartNum && g_astPart[i].s32Fd >= 0) close(g_astPart[i].s32Fd);
        g_astPart[i].s32Fd = -1;
    }
    g_u32PartNum = 0;
    g_s32SelFd = -1;
    g_u32SelStart = 0;
    g_u32SelEraseSize = 0;
    g_u32SelSize = 0;
    return 0;
}

int32_t FlashFind(uint32_t u32Addr) {
    if (u32Addr > FLASH_PART_SIZE_MAX) return -1;
    for (uint32_t i = 0; i < g_u32PartNum; ++i) {
        const FLASH_PART_S& p = g_astPart[i];
        // The end is exclusive: for a partition of 0x40000 bytes at 0, address 0x3ffff is the last
        // match and 0x40000 selects the next one.
        if (u32Addr >= p.u32Start && (uint64_t)u32Addr < (uint64_t)p.u32Start + p.u32Size) {
            g_s32SelFd = p.s32Fd;
            g_u32SelStart = p.u32Start;
            g_u32SelEraseSize = p.u32EraseSize;
            g_u32SelSize = p.u32Size;
            return 0;
        }
    }
    // A failed lookup leaves the earlier selection in place, so callers have to test the result
    // before using the globals.
    return -1;
}

int32_t FlashWrite(const void* pData, uint32_t u32Addr, uint32_t u32Count) {
    printf("addr:%X  cnt:%X\n", u32Addr, u32Count);
    if (FlashFind(u32Addr) != 0) {
        printf("Invalid Addr: %x\n", u32Addr);
        return -1;
    }
    // Each MTD device counts from 0, so address 0x50000 in a partition starting at 0x40000 becomes
    // offset 0x10000.
    uint32_t u32Offset = u32Addr - g_u32SelStart;
    // An erase works on whole blocks, so the start must be on a block boundary. The divisor is not
    // 0 after a successful lookup, because FlashInit() stores no partition with erase size 0.
    if (u32Offset % g_u32SelEraseSize != 0) {
        printf("offset 0x%x  Doesn't Alias 0x%x %s\n", u32Offset, g_u32SelEraseSize, "FlashWrite");
        return -1;
    }
    // The whole range is checked before the first block changes.
    if (pData == nullptr || (uint64_t)u32Offset + u32Count > g_u32SelSize) {
        printf("Invalid range: %x + %x\n", u32Addr, u32Count);
        return -1;
    }
    const uint32_t u32Erase = g_u32SelEraseSize;
    std::unique_ptr<uint8_t[]> pBlock(new (std::nothrow) uint8_t[u32Erase]);
    if (!pBlock) {
        puts("malloc Failed!");
        return -1;
    }
    const uint8_t* pu8Data = static_cast<const uint8_t*>(pData);
    // Rounds up: 0x18000 bytes with 0x10000-byte blocks make 2 blocks, the second carrying 0x8000
    // bytes. The sum is taken in 64 bits so that it cannot wrap. A count of 0 gives no blocks and
    // the function succeeds without touching the flash.
    uint32_t u32Blocks = (uint32_t)(((uint64_t)u32Count + u32Erase - 1) / u32Erase);
    for (uint32_t i = 0; i < u32Blocks; ++i) {
        uint32_t u32Pos = u32Offset + i * u32Erase;
        uint32_t u32Len = std::min(u32Erase, u32Count - i * u32Erase);
        const uint8_t* pu8Src = pu8Data + (size_t)i * u32Erase;
        if (!ReadAll(g_s32SelFd, pBlock.get(), u32Len, u32Pos)) {
            puts("FlashRead Error");
            perror("read mtd");
            return -1;
        }
        if (memcmp(pBlock.get(), pu8Src, u32Len) == 0) continue;
        // Flash must be erased before it can take new contents, hence the order compare, erase,
        // write. An error returns at once: earlier blocks keep their new data and later ones are
        // untouched.
        erase_info_user stErase = {u32Pos, u32Erase};
        if (PLAT_Ioctl(g_s32SelFd, MEMERASE, &stErase) < 0) {
            puts("Mem Erase Failed");
            perror("erase mtd");
            return -1;
        }
        if (!WriteAll(g_s32SelFd, pu8Src, u32Len, u32Pos)) {
            puts("FlashWrite Error");
            perror("write mtd");
            return -1;
        }
    }
    return 0;
}

int32_t FlashRead(void* pBuf, uint32_t u32Addr, uint32_t u32Count) {
    if (FlashFind(u32Addr) != 0) {
        printf("Invalid Addr: %x\n", u32Addr);
        return -1;
    }
    // The count is capped because it is returned as int32_t, where a negative value means failure.
    // A range running past the partition is caught by ReadAll(), since the device returns fewer
    // bytes at its end.
    if (pBuf == nullptr || u32Count > 0x7fffffffu || !ReadAll(g_s32SelFd, pBuf, u32Count, u32Addr - g_u32SelStart)) {
        puts("FlashRead Error");
        return -1;
    }
    return (int32_t)u32Count;
}

// The first partition with exactly this name wins. Either output may be null, neither is written
// when nothing matches, and the selection of FlashFind() is not changed.
int32_t FlashFindByName(const char* pszName, uint32_t* pu32Start, uint32_t* pu32Size) {
    if (pszName == nullptr) return -1;
    for (uint32_t i = 0; i < g_u32PartNum; ++i) {
        if (strcmp(g_astPart[i].azName, pszName) != 0) continue;
        if (pu32Start) *pu32Start = g_astPart[i].u32Start;
        if (pu32Size) *pu32Size = g_astPart[i].u32Size;
        return 0;
    }
    return -1;
}

int32_t FlashGetEraseSize(uint32_t* pu32EraseSize) {
    if (pu32EraseSize == nullptr) return -1;
    *pu32EraseSize = g_u32SelEraseSize;
    return 0;
}

// The copies carry the open descriptors, which still belong to the table: FlashDestroy() closes
// them, so callers must not.
uint32_t FlashGetParts(FLASH_PART_S* pstParts, uint32_t u32Max) {
    uint32_t n = std::min(u32Max, g_u32PartNum);
    for (uint32_t i = 0; i < n; ++i) pstParts[i] = g_astPart[i];
    return n;
}
