// Firmware image update over the host flash: full images built with the image
// builder, their refusals, the customer image, chunking limits, a failing
// flash, and the parameter block accessors.
#include <linux/watchdog.h>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <functional>

#include "device/devctl.h"
#include "device/flash.h"
#include "device/image.h"
#include "tests/device/device_fixture.h"
#include "tools/mkimage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// The flash of the unit: seven partitions and the parameter block, 16 MB.
const HOST_MTD_PART_S kFlash[] = {
    {"u-boot", 0x40000, 0x10000},  {"kernel", 0x300000, 0x10000},    {"key_cust", 0x10000, 0x10000},
    {"logo", 0x40000, 0x10000},    {"rootfs", 0x600000, 0x10000},    {"miservice", 0x400000, 0x10000},
    {"customer", 0x260000, 0x10000}, {"param", 0x10000, 0x10000},
};
constexpr uint32_t kMtdNum = sizeof(kFlash) / sizeof(kFlash[0]);
constexpr uint32_t kStart[kMtdNum] = {0, 0x40000, 0x340000, 0x350000, 0x390000, 0x990000, 0xd90000, 0xff0000};

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    // The shift moves the sequence on every 512 bytes. i * 31 alone repeats every 256 bytes, so
    // all blocks would be equal and one written to the wrong place would go unnoticed. With seed
    // 1, b[0] is 1 and b[512] is 2.
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(i * 31 + seed + (i >> 9));
    return b;
}

class ImageTest : public DeviceFixture {
protected:
    // The base set-up comes first, as it makes the root for the flash and watchdog files and
    // installs the counting reboot hook. The watchdog is started because a successful update ends
    // in its expiry. The log is cleared last, so a test sees only its own requests.
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_EQ(HOST_MtdCreate(kFlash, kMtdNum), 0);
        ASSERT_EQ(HOST_WdtCreate(), 0);
        ASSERT_EQ(WdtStart(), 0);
        ASSERT_EQ(ImageInit(), 0);
        HOST_DevClear();
    }
    void TearDown() override {
        ImageDeinit();
        // Has to run before the base TearDown, which removes the reboot hook: with the hook in
        // place the request is only counted.
        WdtReboot();  // closes the watchdog left open
        DeviceFixture::TearDown();
    }
    // u-boot, kernel and customer enabled; logo listed with data but disabled.
    static MKIMAGE_SPEC_S Spec() {
        // An offset is both the place in the image and the address in flash, since the partitions
        // lie back to back from 0: customer is at 0xd90000 in both.
        MKIMAGE_SPEC_S s;
        s.astPart[0] = {1, 0, Pattern(0x20000, 1)};
        s.astPart[1] = {1, 0x40000, Pattern(0x123456, 2)};
        s.astPart[3] = {0, 0x350000, Pattern(0x1000, 3)};
        s.astPart[6] = {1, 0xd90000, Pattern(0x10000, 4)};
        return s;
    }
    // Sends the image in chunks of u32Chunk bytes, the last one flagged.
    static int32_t Send(const Bytes& image, uint32_t u32Chunk = 0x100000) {
        // The result is that of the last packet sent: the first refusal ends the loop, otherwise
        // it comes from the flagged packet, whose receipt runs the update. An empty image sends
        // nothing and gives 0.
        int32_t s32Ret = 0;
        uint16_t u16Index = 0;
        for (size_t off = 0; off < image.size(); off += u32Chunk, ++u16Index) {
            UpdatePacket_S p = {};
            p.u16Head = UPDATE_PACKET_HEAD;
            p.u16Index = u16Index;
            p.u32Length = (uint32_t)std::min<size_t>(u32Chunk, image.size() - off);
            p.u8Flag = off + p.u32Length >= image.size() ? UPDATE_PACKET_LAST : 0;
            p.pData = image.data() + off;
            s32Ret = ImageRecv(&p);
            if (s32Ret != 0) break;
        }
        return s32Ret;
    }
    Bytes Mtd(uint32_t n) {
        std::string s = Read("/dev/mtd" + std::to_string(n));
        return Bytes(s.begin(), s.end());
    }
    Bytes Flash() {
        // The partitions are joined in table order, so an index into the result is a flash address
        // and can be compared with an image offset.
        Bytes all;
        for (uint32_t i = 0; i < kMtdNum; ++i) {
            Bytes m = Mtd(i);
            all.insert(all.end(), m.begin(), m.end());
        }
        return all;
    }
    static bool Has(const Lines& log, const std::string& s) {
        return std::find(log.begin(), log.end(), s) != log.end();
    }
    static size_t Erases(const Lines& log) {
        return (size_t)std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("MEMERASE", 0) == 0; });
    }
};

TEST(ImageCrc, CheckValueWithReversedBytes) {
    // The CRC starts at 0xFFFFFFFF and is not inverted at the end, so empty input gives the start
    // value back. CRC-32/MPEG-2 of this text is 0x0376E6E7; with its bytes reversed that is
    // 0xE7E67603.
    EXPECT_EQ(ImageCrc32("123456789", 9), 0xE7E67603u);
    EXPECT_EQ(ImageCrc32("", 0), 0xFFFFFFFFu);
    const uint8_t kZero[4] = {0, 0, 0, 0};
    EXPECT_EQ(ImageCrc32(kZero, 4), 0x7BDD04C7u);  // CRC-32/MPEG-2 of four zero bytes is 0xC704DD7B
}

TEST_F(ImageTest, FullImageWritesItsEnabledPartitionsAndTheParameterBlockThenReboots) {
    MKIMAGE_SPEC_S spec = Spec();
    Bytes image = MKIMAGE_Build(spec);
    ASSERT_EQ(image.size(), IMAGE_BUF_SIZE);
    ASSERT_EQ(Send(image), 0);
    EXPECT_EQ(s_reboots.load(), 1);
    Bytes flash = Flash();
    for (uint32_t i : {0u, 1u, 6u}) {
        const MKIMAGE_PART_S& p = spec.astPart[i];
        EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), flash.begin() + p.u32Offset)) << MKIMAGE_PART_NAMES[i];
    }
    EXPECT_TRUE(std::all_of(flash.begin() + 0x350000, flash.begin() + 0x390000, [](uint8_t b) { return b == 0xFF; }))
        << "a disabled entry is not written";
    EXPECT_TRUE(std::equal(image.begin() + IMAGE_HEAD_OFFSET, image.begin() + IMAGE_HEAD_OFFSET + sizeof(IMAGE_HEAD_S),
                           flash.begin() + IMAGE_HEAD_OFFSET));
    Lines log = HOST_DevLog();
    EXPECT_TRUE(Has(log, "WDIOC_SETTIMEOUT 300"));
    EXPECT_EQ(log.back(), "watchdog expired");

    // The same image again: every block is already equal, nothing is erased.
    ASSERT_EQ(WdtStart(), 0);
    HOST_DevClear();
    ASSERT_EQ(Send(image), 0);
    EXPECT_EQ(Erases(HOST_DevLog()), 0u);
    EXPECT_EQ(s_reboots.load(), 2);
    EXPECT_EQ(Flash(), flash);

    // What the parameter block accessors read from it.
    uint32_t u32Version = 0;
    char azText[32];
    // Spec() sets partitions only, so the version, name and MAC read here are the image builder's
    // defaults.
    ASSERT_EQ(ImageGetVersion(&u32Version), 0);
    EXPECT_EQ(u32Version, 0x010203u);
    ASSERT_EQ(ImageGetName(azText), 0);
    EXPECT_STREQ(azText, "KLM-T3900RX");
    ASSERT_EQ(ImageGetMac(azText), 0);
    EXPECT_STREQ(azText, "00:11:22:33:44:55");
}

TEST_F(ImageTest, RefusedImagesWriteNothingAndDoNotReboot) {
    struct Case {
        const char* pszName;
        std::function<void(Bytes*)> fnBreak;
        const char* pszMessage;
    };
    // Changes a header field through the builder's own functions; the cases that want a CRC error
    // flip bytes of the image directly instead.
    auto head = [](Bytes* p, const std::function<void(IMAGE_HEAD_S*)>& fn) {
        IMAGE_HEAD_S h = MKIMAGE_Head(*p);
        fn(&h);
        MKIMAGE_SetHead(p, h);
    };
    // Customer: 0xd90000 + 0x300000 = 0x1090000 is past the 16 MB buffer. Wrapping: 0xfffffff0 +
    // 0x20 is 0x10 in 32 bits, which a plain sum check would accept. Two partitions: 0x50000 bytes
    // from 0 run 0x10000 into kernel. The logo cases use a CRC length of 0 with 0xFFFFFFFF, the
    // CRC of no bytes, so the CRC matches and the placement alone is at fault: 0x350100 is not on
    // a block start, while 0x30000 is, but lies in the partition of u-boot.
    const Case kCases[] = {
        {"magic", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->u32Magic = 0x27051957; }); }, "Image parm magic err![0x27051957]"},
        {"model", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->azName[10] = 'Y'; }); }, "Image parm name err! [KLM-T3900RY]"},
        {"model without end", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { memset(h->azName, 'K', 32); }); }, "Image parm name err!"},
        {"header CRC", [](Bytes* p) { (*p)[IMAGE_HEAD_OFFSET + 0x230] ^= 1; }, "Image parm crc err!"},
        {"header byte", [](Bytes* p) { (*p)[IMAGE_HEAD_OFFSET + 0x100] ^= 1; }, "Image parm crc err!"},
        {"kernel CRC", [](Bytes* p) { (*p)[0x40000 + 0x100000] ^= 1; }, "Image kernel crc err!"},
        {"customer CRC", [](Bytes* p) { (*p)[0xd90000 + 5] ^= 1; }, "Image customer crc err!"},
        {"entry past the buffer", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->astPart[6].u32Length = 0x300000; }); }, "Image customer range err!"},
        {"CRC length past the buffer", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->astPart[0].u32CrcLen = 0x2000000; }); }, "Image u-boot range err!"},
        {"wrapping offset", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->astPart[1].u32Offset = 0xfffffff0; h->astPart[1].u32Length = 0x20; }); }, "Image kernel range err!"},
        {"two partitions", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->astPart[0].u32Length = 0x50000; }); }, "Image u-boot range err!"},
        {"unaligned", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->astPart[3].u32Enable = 1; h->astPart[3].u32Offset = 0x350100; h->astPart[3].u32CrcLen = 0; h->astPart[3].u32Crc = 0xFFFFFFFF; }); }, "Image logo range err!"},
        {"two entries in one partition", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->astPart[3].u32Enable = 1; h->astPart[3].u32Offset = 0x30000; h->astPart[3].u32CrcLen = 0; h->astPart[3].u32Crc = 0xFFFFFFFF; }); }, "Image u-boot and logo share one partition!"},
        {"parameter block past the end", [&](Bytes* p) { head(p, [](IMAGE_HEAD_S* h) { h->u32ParamLength = 0x20000; }); }, "Image param range err!"},
    };
    Bytes before = Flash();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Bytes image = MKIMAGE_Build(Spec());
        c.fnBreak(&image);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // One chunk holds the whole image: it has index 0 and the last flag at once, so it starts
        // the transfer over and also runs the update.
        EXPECT_EQ(Send(image, IMAGE_BUF_SIZE), -1);
        fflush(stdout);
        fflush(stderr);
        std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.pszMessage), std::string::npos) << out;
        EXPECT_NE(out.find("Update ImageUpdate err!"), std::string::npos);
    }
    Lines log = HOST_DevLog();
    EXPECT_EQ(Erases(log), 0u);
    // The longer time-out belongs to an update that goes on to write; its absence shows that the
    // refusal came before that stage.
    EXPECT_FALSE(Has(log, "WDIOC_SETTIMEOUT 300"));
    EXPECT_EQ(s_reboots.load(), 0);
    EXPECT_EQ(Flash(), before);
}

TEST_F(ImageTest, CustomerImageGoesToTheCustomerPartition) {
    Bytes image = Pattern(0x260000, 9);
    // The first two bytes are the JFFS2 magic 0x1985 in little-endian order. The magic and a
    // length equal to the partition's together mark a customer image; the end of this test breaks
    // only the magic.
    const uint8_t kJffs2[4] = {0x85, 0x19, 0x03, 0x20};
    std::copy(kJffs2, kJffs2 + 4, image.begin());
    ASSERT_EQ(Send(image), 0);
    EXPECT_EQ(Mtd(6), image);
    EXPECT_EQ(s_reboots.load(), 1);
    Lines log = HOST_DevLog();
    EXPECT_TRUE(Has(log, "WDIOC_SETTIMEOUT 300"));
    // 0x260000 / 0x10000 = 0x26 blocks, each erased once, since no block of the pattern equals an
    // erased one.
    EXPECT_EQ(Erases(log), 0x26u);

    // As long as the partition but without the file-system magic: a full
    // image, refused for its header.
    ASSERT_EQ(WdtStart(), 0);
    image[0] = 0x84;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Send(image), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Image parm magic err!"), std::string::npos);
    EXPECT_EQ(s_reboots.load(), 1);
}

TEST_F(ImageTest, ChunksAreBoundedByTheBufferAndIndexZeroStartsOver) {
    Bytes half(IMAGE_BUF_SIZE / 2, 0x33);
    UpdatePacket_S p = {};
    p.u16Head = UPDATE_PACKET_HEAD;
    p.pData = half.data();
    p.u32Length = IMAGE_BUF_SIZE / 2;
    struct Step {
        uint16_t u16Head;
        uint16_t u16Index;
        uint32_t u32Length;
        int32_t s32Result;
        const char* pszMessage;  // "" when none
    };
    // No step has the last flag, so no update runs. After the two halves the buffer is exactly
    // full and one more byte is too many. For 0xffffffff a 32-bit sum would wrap, 0x1000000 +
    // 0xffffffff = 0xffffff, and seem to fit, so the bound must hold without relying on that sum.
    const Step kSteps[] = {
        {0x1234, 0, 10, -1, "UpdatePacket_S head err!"},
        {UPDATE_PACKET_HEAD, 0, IMAGE_BUF_SIZE / 2, 0, ""},
        {UPDATE_PACKET_HEAD, 1, IMAGE_BUF_SIZE / 2, 0, ""},  // exactly 16 MB
        {UPDATE_PACKET_HEAD, 2, 1, -1, "Update Lengt max(16M) err!"},
        {UPDATE_PACKET_HEAD, 2, 0xffffffffu, -1, "Update Lengt max(16M) err!"},
    };
    for (const Step& s : kSteps) {
        p.u16Head = s.u16Head;
        p.u16Index = s.u16Index;
        p.u32Length = s.u32Length;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ImageRecv(&p), s.s32Result) << s.u16Index << " " << s.u32Length;
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        if (s.pszMessage[0] != '\0') {
            EXPECT_NE(out.find(s.pszMessage), std::string::npos) << out;
        }
    }
    // A first chunk longer than the buffer is refused.
    Bytes big(IMAGE_BUF_SIZE + 1, 0);
    p = UpdatePacket_S{UPDATE_PACKET_HEAD, 0, 0, 0, 0, (uint32_t)big.size(), big.data()};
    EXPECT_EQ(ImageRecv(&p), -1);
    // A stray start, then a whole image from index 0: the transfer starts
    // over, so the image is whole and written.
    p = UpdatePacket_S{UPDATE_PACKET_HEAD, 0, 0, 0, 0, 100, half.data()};
    // Without the last flag these 100 bytes only wait in the buffer. If the next image were
    // appended to them, the total would pass 16 MB and be refused.
    EXPECT_EQ(ImageRecv(&p), 0);
    EXPECT_EQ(Send(MKIMAGE_Build(Spec())), 0);
    EXPECT_EQ(s_reboots.load(), 1);
}

// The 16-bit chunk index numbers 65536 chunks: 16 MB in chunks of 256 bytes
// fit. In smaller chunks the index would wrap to 0 part way and start the
// transfer over with the image's tail: the chunk that would need index
// 65536 refuses the transfer, and its further chunks are refused up to its
// last one, however the client goes on.
TEST_F(ImageTest, ImageWhoseChunkCountDoesNotFitTheIndexIsRefused) {
    const Bytes image = MKIMAGE_Build(Spec());
    const uint32_t u32Chunk = 128;
    uint32_t u32Accepted = 0, u32Refused = 0, u32FirstRefused = 0;
    testing::internal::CaptureStdout();
    for (uint32_t n = 0; n < IMAGE_BUF_SIZE / u32Chunk; ++n) {
        UpdatePacket_S p = {};
        p.u16Head = UPDATE_PACKET_HEAD;
        // Wraps to 0 at n = 65536, an index that otherwise starts a transfer over; that chunk must
        // be refused all the same. Unlike Send(), this loop goes on after a refusal to show it.
        p.u16Index = (uint16_t)n;
        p.u32Length = u32Chunk;
        p.u8Flag = n + 1 == IMAGE_BUF_SIZE / u32Chunk ? UPDATE_PACKET_LAST : 0;
        p.pData = image.data() + (size_t)n * u32Chunk;
        if (ImageRecv(&p) == 0) {
            ++u32Accepted;
        } else if (u32Refused++ == 0) {
            u32FirstRefused = n;
        }
    }
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // 16 MB / 128 = 131072 chunks. Chunks 0 to 65534 are taken; chunk 65535 is not the last, so
    // one with an index beyond 16 bits would have to follow, and it is refused. That makes 131072
    // - 65535 = 65537 refusals.
    EXPECT_EQ(u32Accepted, 65535u);
    EXPECT_EQ(u32FirstRefused, 65535u);
    EXPECT_EQ(u32Refused, IMAGE_BUF_SIZE / u32Chunk - 65535u);
    EXPECT_NE(out.find("Update chunk count err!"), std::string::npos);
    EXPECT_EQ(Erases(HOST_DevLog()), 0u);
    EXPECT_EQ(s_reboots.load(), 0);

    // The same image in 65536 chunks of 256 bytes is written.
    testing::internal::CaptureStdout();
    // Here index 65535 is the last chunk and has the flag, so it is taken. Success also shows that
    // the refusal above ended with that transfer's last chunk.
    EXPECT_EQ(Send(image, 256), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_reboots.load(), 1);
    EXPECT_TRUE(std::equal(image.begin() + 0x40000, image.begin() + 0x40000 + 0x123456, Flash().begin() + 0x40000));
}

TEST_F(ImageTest, FailingFlashWriteReturnsWithoutRebootAndRestoresTheTimeout) {
    Bytes image = MKIMAGE_Build(Spec());
    HOST_DevFailNext(MEMERASE, 1, EIO);
    EXPECT_EQ(Send(image), -1);
    EXPECT_EQ(s_reboots.load(), 0);
    Lines log = HOST_DevLog();
    auto at300 = std::find(log.begin(), log.end(), "WDIOC_SETTIMEOUT 300");
    ASSERT_NE(at300, log.end());
    EXPECT_NE(std::find(at300, log.end(), "WDIOC_SETTIMEOUT 10"), log.end());
    // The last request puts 10 s back, with no 1 s request or expiry after it: the unit keeps
    // running under its usual watchdog time-out.
    EXPECT_EQ(log.back(), "WDIOC_SETTIMEOUT 10");
    // The customer path does the same.
    HOST_DevClear();
    Bytes cust = Pattern(0x260000, 7);
    const uint8_t kJffs2[4] = {0x85, 0x19, 0x03, 0x20};
    std::copy(kJffs2, kJffs2 + 4, cust.begin());
    // The failure set up earlier was for one erase and is used up. The watchdog needs no new
    // start, since no reboot request has closed it.
    HOST_DevFailNext(MEMERASE, 1, EIO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Send(cust), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ImageUpdateCustomer"), std::string::npos) << err;  // logged under its own name
    EXPECT_EQ(err.find("ImageUpdateAllMtd"), std::string::npos) << err;
    EXPECT_EQ(s_reboots.load(), 0);
    EXPECT_EQ(HOST_DevLog().back(), "WDIOC_SETTIMEOUT 10");
}

TEST_F(ImageTest, ParameterBlockAccessors) {
    ASSERT_EQ(Send(MKIMAGE_Build(Spec())), 0);
    uint32_t u32 = 0;
    EXPECT_EQ(ImageGetValue(&u32), -1);  // magic not set
    ASSERT_EQ(ImageSetValue(77), 0);
    ASSERT_EQ(ImageGetValue(&u32), 0);
    EXPECT_EQ(u32, 77u);
    ASSERT_EQ(ImageResetValue(), 0);
    EXPECT_EQ(ImageGetValue(&u32), -1);

    uint8_t au8User[108], au8Back[108];
    for (int i = 0; i < 108; ++i) au8User[i] = (uint8_t)i;
    EXPECT_EQ(ImageGetUserData(au8Back), -1);
    ASSERT_EQ(ImageSetUserData(au8User), 0);
    ASSERT_EQ(ImageGetUserData(au8Back), 0);
    EXPECT_EQ(memcmp(au8User, au8Back, 108), 0);
    ASSERT_EQ(ImageClearUserData(), 0);
    EXPECT_EQ(ImageGetUserData(au8Back), -1);

    uint32_t au32Pairs[16], au32Back[16];
    for (int i = 0; i < 16; ++i) au32Pairs[i] = 1000u + (uint32_t)i;
    // Here -2 refuses the argument 2 itself, while the -1 for argument 1 below means that nothing
    // is stored yet. ImageSetPairs answers a refused argument with -1.
    EXPECT_EQ(ImageGetPairs(au32Back, 2), -2);
    EXPECT_EQ(ImageSetPairs(au32Pairs, 2), -1);
    EXPECT_EQ(ImageGetPairs(au32Back, 1), -1);
    ASSERT_EQ(ImageSetPairs(au32Pairs, 1), 0);
    ASSERT_EQ(ImageGetPairs(au32Back, 1), 0);
    EXPECT_EQ(memcmp(au32Pairs, au32Back, sizeof(au32Back)), 0);
    ASSERT_EQ(ImageClearPairs(), 0);
    EXPECT_EQ(ImageGetPairs(au32Back, 1), -1);

    // The address is kept as plain text: a string that is no MAC address is accepted and comes
    // back unchanged.
    ASSERT_EQ(ImageSetMac("a:b:c"), 0);
    char azMac[32];
    ASSERT_EQ(ImageGetMac(azMac), 0);
    EXPECT_STREQ(azMac, "a:b:c");
}

}  // namespace
