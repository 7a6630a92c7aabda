// MTD flash access over the host's "/proc/mtd" and "/dev/mtdN" files: the
// partition table, the address space, and writes by erase block.
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>

#include <vector>

#include "device/flash.h"
#include "tests/device/device_fixture.h"

namespace {

class FlashTest : public DeviceFixture {
protected:
    void TearDown() override {
        // The table goes first, while the tree its device paths lie in still exists; the base
        // fixture then deletes that tree.
        FlashDestroy();
        DeviceFixture::TearDown();
    }
    // Reads the backing file directly and not through FlashRead, so a check of written bytes does
    // not depend on the code under test.
    std::vector<uint8_t> Mtd(int n) {
        std::string s = Read("/dev/mtd" + std::to_string(n));
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    // A failing ASSERT here ends only this helper: the failure is recorded, but the calling test
    // goes on.
    void Layout() {
        const HOST_MTD_PART_S kParts[] = {
            {"boot", 0x40000, 0x10000}, {"kernel", 0x300000, 0x10000}, {"customer", 0x10000, 0x1000}};
        ASSERT_EQ(HOST_MtdCreate(kParts, 3), 0);
        ASSERT_EQ(FlashInit(), 0);
    }
};

TEST_F(FlashTest, PartitionsFormOneAddressSpace) {
    Layout();
    FLASH_PART_S ast[FLASH_PART_MAX];
    ASSERT_EQ(FlashGetParts(ast, FLASH_PART_MAX), 3u);
    // Each start is the sum of the sizes before it: 0x40000 after boot, then 0x40000 + 0x300000 =
    // 0x340000 for customer.
    EXPECT_EQ(ast[0].u32Start, 0u);
    EXPECT_EQ(ast[1].u32Start, 0x40000u);
    EXPECT_EQ(ast[2].u32Start, 0x340000u);
    EXPECT_STREQ(ast[2].azName, "customer");
    EXPECT_STREQ(ast[2].azPath, "/dev/mtd2");
    uint32_t u32Start = 0, u32Size = 0, u32Erase = 0;
    ASSERT_EQ(FlashFindByName("customer", &u32Start, &u32Size), 0);
    EXPECT_EQ(u32Start, 0x340000u);
    EXPECT_EQ(u32Size, 0x10000u);
    EXPECT_EQ(FlashFindByName("rootfs", &u32Start, &u32Size), -1);
    EXPECT_EQ(FlashFindByName("", &u32Start, &u32Size), -1);  // empty slots are not entries
    ASSERT_EQ(FlashGetEraseSize(&u32Erase), 0);
    EXPECT_EQ(u32Erase, 0x10000u);  // the largest one after init

    struct Case {
        uint32_t u32Addr;
        int32_t s32Result;
    };
    // The addresses sit on the edges: 0x33ffff is the last byte of kernel, 0x340000 the first of
    // customer, 0x34ffff its last, and 0x350000 the first address past the table.
    for (const Case& c : {Case{0, 0}, Case{0x33ffff, 0}, Case{0x340000, 0}, Case{0x34ffff, 0}, Case{0x350000, -1},
                          Case{0x1000001, -1}}) {
        EXPECT_EQ(FlashFind(c.u32Addr), c.s32Result) << std::hex << c.u32Addr;
    }
    // A second init releases the first table and builds it again.
    ASSERT_EQ(FlashInit(), 0);
    EXPECT_EQ(FlashGetParts(ast, FLASH_PART_MAX), 3u);
}

TEST_F(FlashTest, TableEndsAtAPartitionOfABadSizeOrALineWithoutMtd) {
    struct Case {
        const char* pszText;
        int32_t s32Result;
        uint32_t u32Parts;
    };
    // A bad entry ends the table and is not skipped over: the first case stops at mtd1 with its
    // 0x8000 bytes, and the sound mtd2 after it is not counted. 0x01000001 is one byte over 16 MB.
    // A zero erase size in the first entry leaves an empty table with result 0, while a header
    // line without "dev:" gives -1.
    const Case kCases[] = {
        {"dev:    size   erasesize  name\nmtd0: 00040000 00010000 \"a\"\nmtd1: 00008000 00001000 \"b\"\n"
         "mtd2: 00010000 00010000 \"c\"\n", 0, 1},
        {"dev:    size   erasesize  name\nmtd0: 00040000 00010000 \"a\"\nmtd1: 01000001 00010000 \"b\"\n", 0, 1},
        {"dev:    size   erasesize  name\nmtd0: 00040000 00010000 \"a\"\nxyz\nmtd1: 00010000 00010000 \"b\"\n", 0, 1},
        {"size   erasesize  name\nmtd0: 00040000 00010000 \"a\"\n", -1, 0},
        {"dev:    size   erasesize  name\nmtd0: 00040000 00010000 \"a-name-that-is-far-longer-than-31-chars\"\n", 0, 1},
        {"dev:    size   erasesize  name\nmtd0: 00040000 00000000 \"zero\"\n", 0, 0},
    };
    const HOST_MTD_PART_S kFiles[] = {{"a", 0x40000, 0x10000}, {"b", 0x40000, 0x10000}, {"c", 0x40000, 0x10000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszText);
        ASSERT_EQ(HOST_MtdCreate(kFiles, 3), 0);
        // Written after HOST_MtdCreate, so that FlashInit parses this text and not the table made
        // for kFiles.
        ASSERT_EQ(PLAT_WriteFileAtomic("/proc/mtd", c.pszText, strlen(c.pszText), 0644), 0);
        EXPECT_EQ(FlashInit(), c.s32Result);
        FLASH_PART_S ast[FLASH_PART_MAX];
        uint32_t n = FlashGetParts(ast, FLASH_PART_MAX);
        EXPECT_EQ(n, c.u32Parts);
        if (n > 0) {
            EXPECT_LT(strlen(ast[0].azName), sizeof(ast[0].azName));
        }
        FlashDestroy();
    }
    unlink((m_root + "/proc/mtd").c_str());
    EXPECT_EQ(FlashInit(), 0);  // no "/proc/mtd": an empty table
}

TEST_F(FlashTest, WritesGoByEraseBlockAndSkipEqualBlocks) {
    Layout();
    std::vector<uint8_t> data(0x28000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 13 + 5);
    ASSERT_EQ(FlashWrite(data.data(), 0x40000, (uint32_t)data.size()), 0);
    // 0x28000 bytes are two and a half blocks of 0x10000, so a third block is erased for the
    // remaining half.
    EXPECT_EQ(HOST_MtdEraseCount(1), 3u);
    std::vector<uint8_t> mtd = Mtd(1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), mtd.begin()));
    // The rest of the last block stays erased.
    EXPECT_TRUE(std::all_of(mtd.begin() + 0x28000, mtd.begin() + 0x30000, [](uint8_t b) { return b == 0xFF; }));
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(FlashRead(back.data(), 0x40000, (uint32_t)back.size()), (int32_t)back.size());
    EXPECT_EQ(back, data);

    // Writing the same bytes again erases nothing; one changed byte erases
    // only its block.
    HOST_DevClear();
    ASSERT_EQ(FlashWrite(data.data(), 0x40000, (uint32_t)data.size()), 0);
    EXPECT_EQ(HOST_MtdEraseCount(1), 0u);
    // Byte 0x12345 of the data lies in its second 64 KB block, so only the block at offset 0x10000
    // of mtd1 differs. The equal write before it logged no erase, so the log holds this one line.
    data[0x12345] ^= 0xFF;
    ASSERT_EQ(FlashWrite(data.data(), 0x40000, (uint32_t)data.size()), 0);
    EXPECT_EQ(HOST_DevLog(), (std::vector<std::string>{"MEMERASE mtd1 0x10000 0x10000"}));

    // 100 bytes at the start of a partition: its first block erased, bytes
    // 100 and up of it left erased.
    std::vector<uint8_t> old = Mtd(0);
    // The fill is neither 0x42 nor 0xFF, so old content left behind after byte 100 would show in
    // the checks below.
    std::fill(old.begin(), old.begin() + 0x10000, 0x11);
    ASSERT_EQ(PLAT_WriteFileAtomic("/dev/mtd0", old.data(), old.size(), 0644), 0);
    FlashDestroy();
    ASSERT_EQ(FlashInit(), 0);
    std::vector<uint8_t> small(100, 0x42);
    ASSERT_EQ(FlashWrite(small.data(), 0, 100), 0);
    mtd = Mtd(0);
    EXPECT_TRUE(std::all_of(mtd.begin(), mtd.begin() + 100, [](uint8_t b) { return b == 0x42; }));
    EXPECT_TRUE(std::all_of(mtd.begin() + 100, mtd.begin() + 0x10000, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(FlashTest, RefusedWritesChangeNothing) {
    Layout();
    std::vector<uint8_t> before[3] = {Mtd(0), Mtd(1), Mtd(2)};
    std::vector<uint8_t> data(0x30000, 0x5A);
    struct Case {
        uint32_t u32Addr;
        uint32_t u32Count;
        const char* pszMessage;
    };
    // 0x1000 is no multiple of the block size of boot. 0x20000 + 0x30000 = 0x50000 is still a
    // valid address, but in kernel, and a write may not cross partitions. 0x40000 + 0xffffffff
    // wraps to 0x3ffff in 32 bits, so a plain sum compared with the partition's end would let it
    // through. That refusal must also come before the data is read, as the buffer holds only
    // 0x30000 bytes.
    const Case kCases[] = {
        {0x1000, 100, "offset 0x1000  Doesn't Alias 0x10000 FlashWrite"},
        {0x350000, 100, "Invalid Addr: 350000"},
        {0x20000, 0x30000, "Invalid range"},          // runs past the end of its partition
        {0x340000, 0x11000, "Invalid range"},
        {0x40000, 0xffffffffu, "Invalid range"},
    };
    for (const Case& c : kCases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(FlashWrite(data.data(), c.u32Addr, c.u32Count), -1);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.pszMessage), std::string::npos) << out;
    }
    EXPECT_EQ(HOST_MtdEraseCount(0) + HOST_MtdEraseCount(1) + HOST_MtdEraseCount(2), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Mtd(i), before[i]) << "mtd" << i;

    // A failing erase stops the write with -1.
    HOST_DevFailNext(MEMERASE, 1, EIO);
    testing::internal::CaptureStdout();
    // The block is still erased and the data is 0x5A, so it is not skipped as equal and the write
    // reaches the erase that fails.
    EXPECT_EQ(FlashWrite(data.data(), 0, 0x10000), -1);
    fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Mem Erase Failed"), std::string::npos);
    EXPECT_EQ(FlashRead(data.data(), 0x350000, 4), -1);
}

}  // namespace
