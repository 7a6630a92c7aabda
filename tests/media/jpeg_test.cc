// Still picture decoding: the chroma sampling rule on a picture whose chroma
// differs between even and odd rows and columns, the size limit, and damaged
// or unsupported files failing with the file closed.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/jpeg.h"
#include "tests/media/media_test_util.h"
#include "tests/support/test_util.h"

namespace {

using mediatest::Contains;

// Write a JPEG with libjpeg: pixel(x, y, out) gives the input components.
void WriteJpeg(const std::string& path, uint32_t w, uint32_t h, J_COLOR_SPACE cs, int comps, bool full444,
               int quality, const std::function<void(uint32_t, uint32_t, uint8_t*)>& pixel) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before the compressor is created, since libjpeg reports
    // creation errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = comps;
    c.in_color_space = cs;
    // The defaults depend on the input colour space, so that is set first. They also overwrite the
    // sampling factors, so the full444 change has to come after them.
    jpeg_set_defaults(&c);
    if (cs != JCS_RGB) jpeg_set_colorspace(&c, cs);  // RGB input is stored as YCbCr
    if (full444) {
        // One by one sampling stores a chroma value for every pixel. The libjpeg default for YCbCr
        // halves chroma both ways by averaging, which would wipe out a pattern that changes from
        // pixel to pixel.
        for (int i = 0; i < c.num_components; ++i) {
            c.comp_info[i].h_samp_factor = 1;
            c.comp_info[i].v_samp_factor = 1;
        }
    }
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row((size_t)w * comps);
    // jpeg_write_scanlines advances next_scanline, so the loop ends after h rows, and the single
    // row buffer is refilled for each.
    while (c.next_scanline < h) {
        for (uint32_t x = 0; x < w; ++x) pixel(x, c.next_scanline, &row[(size_t)x * comps]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes the remaining data through f, so the file may be closed only afterwards.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& v) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    if (!v.empty()) fwrite(v.data(), 1, v.size(), f);
    fclose(f);
}

class JpegTest : public ::testing::Test {
protected:
    mediatest::TempRoot root_;
    std::vector<uint8_t> yuv_ = std::vector<uint8_t>(JPEG_STILL_I420_SIZE, 0);

    // Runs the decoder into yuv_ and returns its result, with stdout followed by stderr in *out.
    // Both captures end before the return, because gtest allows only one capture of a stream at a
    // time. The name is passed on unchanged, so resolving it is left to the decoder.
    int32_t Decode(const std::string& name, std::string* out) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int32_t r = read_JPEG_file_to_yuv420(name.c_str(), yuv_.data());
        *out = testing::internal::GetCapturedStdout();
        *out += testing::internal::GetCapturedStderr();
        return r;
    }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// Cb and Cr take four different values on the four pixels of every 2 x 2
// block; only the rule's two (Cb upper-left, Cr lower-left) may come out.
TEST_F(JpegTest, ChromaSamplingRuleOnEvenAndOddRows) {
    static const uint8_t kCb[2][2] = {{40, 90}, {200, 150}};   // [row odd][col odd]
    static const uint8_t kCr[2][2] = {{60, 110}, {180, 230}};
    WriteJpeg(root_.Path("Video-over-IP.jpg"), 1920, 1080, JCS_YCbCr, 3, true, 100,
              [](uint32_t x, uint32_t y, uint8_t* p) {
                  // Luma is constant over each 8 x 8 block, the unit JPEG transforms, so it
                  // survives compression almost exactly. The last block has 16 + (239 + 134) % 200
                  // = 189.
                  p[0] = (uint8_t)(16 + (x / 8 + y / 8) % 200);
                  p[1] = kCb[y & 1][x & 1];
                  p[2] = kCr[y & 1][x & 1];
              });
    std::string out;
    ASSERT_EQ(0, Decode("Video-over-IP.jpg", &out));  // plain name: found in the root
    EXPECT_TRUE(Contains(out, "width 1920 height 1080 components 3 stride 5760"));
    EXPECT_FALSE(Contains(out, "beyond memory range"));
    const uint8_t* Y = yuv_.data();
    const uint8_t* U = Y + JPEG_STILL_Y_SIZE;
    const uint8_t* V = U + JPEG_STILL_C_SIZE;
    int badY = 0, badU = 0, badV = 0;
    for (uint32_t y = 0; y < 1080; ++y) {
        for (uint32_t x = 0; x < 1920; ++x) {
            int want = 16 + (x / 8 + y / 8) % 200;
            if (abs(Y[y * 1920 + x] - want) > 6) ++badY;
        }
    }
    // Every chroma sample must come from the same place in its block, so both planes are flat.
    // Averaging a block would give 120 for U and 145 for V, far outside the tolerance of 8 that
    // allows for compression loss.
    for (uint32_t i = 0; i < JPEG_STILL_C_SIZE; ++i) {
        if (abs(U[i] - 40) > 8) ++badU;
        if (abs(V[i] - 180) > 8) ++badV;
    }
    EXPECT_EQ(0, badY);
    EXPECT_EQ(0, badU) << "U is the Cb of even pixels of even rows";
    EXPECT_EQ(0, badV) << "V is the Cr of even pixels of odd rows";
}

// A picture of 1088 rows has 8 more than the luma area holds. Decoding still succeeds, and each
// surplus row is reported once, hence the count of 8.
TEST_F(JpegTest, TallerPictureIsCutAtTheEndOfTheLumaArea) {
    WriteJpeg(root_.Path("tall.jpg"), 1920, 1088, JCS_RGB, 3, false, 80,
              [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = (uint8_t)x; p[1] = (uint8_t)y; p[2] = 128; });
    std::vector<uint8_t> guard = yuv_;  // exactly the picture size: ASan sees any overrun
    std::string out;
    EXPECT_EQ(0, Decode("tall.jpg", &out));
    EXPECT_EQ(8, Count(out, "beyond memory range"));
}

// Thirteen pixels hold one group of eight, and the last five are dropped. Luma takes 100 to 107,
// and U takes the second component of pixels 0, 2, 4 and 6, which is 50 to 56. The 0xEE fill shows
// where writing stopped.
TEST_F(JpegTest, RowsConvertOnlyWholeGroupsOfEightPixels) {
    uint8_t row[13 * 3];
    for (int i = 0; i < 13; ++i) {
        row[3 * i] = (uint8_t)(100 + i);
        row[3 * i + 1] = (uint8_t)(50 + i);
        row[3 * i + 2] = 7;
    }
    memset(yuv_.data(), 0xEE, yuv_.size());
    int32_t first = 0;
    JPEG_ScanlineToI420(row, sizeof(row), &first, yuv_.data());
    EXPECT_EQ(1, first);
    EXPECT_EQ(107, yuv_[7]);
    EXPECT_EQ(0xEE, yuv_[8]);
    const uint8_t* U = yuv_.data() + JPEG_STILL_Y_SIZE;
    EXPECT_EQ(50, U[0]);
    EXPECT_EQ(56, U[3]);
    EXPECT_EQ(0xEE, U[4]);
    // The next row goes on where the last stopped.
    JPEG_ScanlineToI420(row, sizeof(row), &first, yuv_.data());
    EXPECT_EQ(100, yuv_[8]);
}

TEST_F(JpegTest, BadFilesFailWithTheFileClosed) {
    WriteJpeg(root_.Path("good.jpg"), 320, 240, JCS_RGB, 3, false, 90,
              [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = (uint8_t)(x * 3); p[1] = (uint8_t)(y ^ x); p[2] = (uint8_t)y; });
    std::vector<uint8_t> good = rxtest::ReadBytes(root_.Path("good.jpg"));
    // The cuts and the damage below rely on this size: with more than 1000 bytes, both the first
    // 100 bytes and the 200 bytes from the middle on lie inside the file.
    ASSERT_GT(good.size(), 1000u);

    std::vector<uint8_t> truncated(good.begin(), good.begin() + (long)good.size() / 2);
    WriteAll(root_.Path("truncated.jpg"), truncated);
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 100);
    WriteAll(root_.Path("header.jpg"), header_only);
    std::vector<uint8_t> scan = good;
    // Only the middle is overwritten, so the headers still parse and the damage is met while
    // decoding the picture data.
    for (size_t i = scan.size() / 2; i < scan.size() / 2 + 200; ++i) scan[i] = (uint8_t)(i * 37);
    WriteAll(root_.Path("corrupt-scan.jpg"), scan);
    // The first two bytes are the JPEG start marker, so the file passes for a JPEG until the bytes
    // after it are parsed.
    std::vector<uint8_t> garbage = {0xFF, 0xD8};
    for (int i = 0; i < 500; ++i) garbage.push_back((uint8_t)(i * 13 + 1));
    WriteAll(root_.Path("garbage.jpg"), garbage);
    WriteAll(root_.Path("empty.jpg"), {});
    // This file and the CMYK one are sound JPEGs with one and four components. They must be
    // refused for their format, not for damage.
    WriteJpeg(root_.Path("gray.jpg"), 64, 64, JCS_GRAYSCALE, 1, false, 90,
              [](uint32_t x, uint32_t, uint8_t* p) { p[0] = (uint8_t)x; });
    WriteJpeg(root_.Path("cmyk.jpg"), 64, 64, JCS_CMYK, 4, false, 90, [](uint32_t x, uint32_t y, uint8_t* p) {
        p[0] = (uint8_t)x;
        p[1] = (uint8_t)y;
        p[2] = 0;
        p[3] = 40;
    });

    const char* files[] = {"truncated.jpg", "header.jpg", "corrupt-scan.jpg", "garbage.jpg",
                           "empty.jpg",     "gray.jpg",   "cmyk.jpg"};
    int fds = mediatest::OpenFds();
    for (const char* f : files) {
        std::string out;
        EXPECT_EQ(-1, Decode(f, &out)) << f;
        EXPECT_FALSE(out.empty()) << f << ": libjpeg says why";
        EXPECT_EQ(fds, mediatest::OpenFds()) << f << " left open";
    }
    std::string out;
    // A good file decoded after seven failures shows that an error leaves nothing behind that
    // spoils the next call.
    EXPECT_EQ(0, Decode("good.jpg", &out));
    EXPECT_EQ(fds, mediatest::OpenFds());

    EXPECT_EQ(-1, Decode("missing.jpg", &out));
    EXPECT_TRUE(Contains(out, "can't open missing.jpg"));
    // Absolute paths resolve under the root too.
    EXPECT_EQ(0, Decode("/good.jpg", &out));

    // The header reader from memory.
    int32_t w = 0, h = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, read_JPEG_header_from_mem(good.data(), (uint32_t)good.size(), &w, &h));
    // Null data and zero length are refused. The sizes are checked after these calls, so they also
    // show that a refusal leaves the earlier 320 x 240 in place.
    EXPECT_EQ(-1, read_JPEG_header_from_mem(nullptr, 10, &w, &h));
    EXPECT_EQ(-1, read_JPEG_header_from_mem(good.data(), 0, &w, &h));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(320, w);
    EXPECT_EQ(240, h);
}

// Checks the asset by its size and by the absence of surplus rows, not by its pixels. It has
// exactly 1080 rows, so it fills the luma area without a report.
TEST_F(JpegTest, TheCommittedStillPictureDecodes) {
    std::string asset = std::string(RX_SOURCE_DIR) + "/assets/Video-over-IP.jpg";
    std::string out;
    // An absolute path resolves under the root: take the asset from outside it.
    unsetenv("RX_ROOT");
    PLAT_ReloadRoot();
    EXPECT_EQ(0, Decode(asset, &out));
    EXPECT_TRUE(Contains(out, "width 1920 height 1080 components 3"));
    EXPECT_FALSE(Contains(out, "beyond memory range"));
}

}  // namespace
