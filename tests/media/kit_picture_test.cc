// What the HDMI output shows on the host: committed H.264 and H.265 clips
// fed one access unit per call decode one picture per unit and the PNG of
// the output shows the last one; the still picture and the overlay compose
// into the view and write the PNG on their own.
#include <png.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/fb.h"
#include "media/jpeg.h"
#include "tests/media/media_test_util.h"
#include "tests/support/test_util.h"

namespace {

// Split an Annex B stream into access units (single-slice pictures):
// a unit ends before a parameter set, SEI or delimiter that follows a
// picture's slice, or before a slice that starts a new picture.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& s, bool hevc) {
    std::vector<size_t> starts;  // offsets of start codes (3-byte form at +1 for 4-byte ones)
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> cur;
    bool curHasSlice = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : s.size();
        size_t h = b + (s[b + 2] == 1 ? 3 : 4);
        uint32_t type = hevc ? (s[h] >> 1) & 0x3F : s[h] & 0x1F;
        bool vcl = hevc ? type < 32 : (type >= 1 && type <= 5);
        bool firstSlice = vcl && (s[h + (hevc ? 2 : 1)] & 0x80);
        bool prefix = hevc ? (type >= 32 && type <= 35) || type == 39 : (type >= 6 && type <= 9);
        if (curHasSlice && (prefix || firstSlice)) {
            units.push_back(cur);
            cur.clear();
            curHasSlice = false;
        }
        cur.insert(cur.end(), s.begin() + (long)b, s.begin() + (long)e);
        curHasSlice = curHasSlice || vcl;
    }
    if (!cur.empty()) units.push_back(cur);
    return units;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>* rgb, uint32_t* w, uint32_t* h) {
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) return false;
    *w = img.width;
    *h = img.height;
    return true;
}

// Limited-range grey of a luma value.
int Grey(int y) { return (y - 16) * 255 / 219; }

class KitPictureTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { mediatest::ResetHost(); }
    void TearDown() override { mediatest::CloseOverlayAndReset(); }
    mediatest::TempRoot root_;
};

TEST_P(KitPictureTest, OnePicturePerAccessUnitAndThePngShowsTheLast) {
    const bool hevc = std::string(GetParam()) == "h265";
    std::vector<uint8_t> clip = rxtest::ReadBytes(std::string(RX_SOURCE_DIR) + "/tests/media/data/clip." + GetParam());
    ASSERT_FALSE(clip.empty());
    auto units = AccessUnits(clip, hevc);
    ASSERT_EQ(10u, units.size());
    mediatest::StartPipeline();
    // Joining mid-stream: a picture without parameter sets before it decodes to nothing.
    MI_VDEC_STREAM_S late = {units[4].data(), (uint32_t)units[4].size(), 1, 1, 0};
    ASSERT_EQ(0, MI_Media_Vdec_SendStream(0, &late));
    MIKIT_VDEC_STATS_S early;
    ASSERT_EQ(0, MIKIT_VdecStats(0, &early));
    EXPECT_EQ(1u, early.u32Dropped);
    EXPECT_EQ(0u, early.u32Pictures);
    EXPECT_EQ(-1, early.s32StreamCodec);
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < units.size(); ++i) {
        MI_VDEC_STREAM_S st = {units[i].data(), (uint32_t)units[i].size(), 1000 + 100 * i, 1, 0};
        ASSERT_EQ(0, MI_Media_Vdec_SendStream(0, &st));
        MIKIT_VDEC_STATS_S stats;
        ASSERT_EQ(0, MIKIT_VdecStats(0, &stats));
        EXPECT_EQ(i + 1, stats.u32Pictures) << "unit " << i;
        EXPECT_NEAR(30 + 20 * (int)i, stats.u8CenterLuma, 3) << "unit " << i;
    }
    std::string warn = testing::internal::GetCapturedStderr();
    MIKIT_VDEC_STATS_S stats;
    ASSERT_EQ(0, MIKIT_VdecStats(0, &stats));
    EXPECT_EQ(10u, stats.u32Sends);
    EXPECT_EQ(0u, stats.u32Errors);
    EXPECT_EQ(320u, stats.u32Width);
    EXPECT_EQ(240u, stats.u32Height);
    // The core creates every channel as type 1 (H.265): H.264 is decoded with a warning.
    EXPECT_EQ(hevc ? MI_VDEC_CODEC_H265 : MI_VDEC_CODEC_H264, stats.s32StreamCodec);
    EXPECT_EQ(hevc ? 0 : 1, stats.bTypeMismatch);
    EXPECT_EQ(!hevc, mediatest::Contains(warn, "was created for H.265 but the stream is H.264"));

    ASSERT_EQ(0, MIKIT_DispWritePng(nullptr));
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(root_.Path("run/hdmi.png"), &rgb, &w, &h));
    ASSERT_EQ(1920u, w);
    ASSERT_EQ(1080u, h);
    const uint8_t* c = &rgb[((size_t)540 * w + 960) * 3];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Grey(30 + 20 * 9), c[k], 6) << "the last picture's square";
    const uint8_t* left = &rgb[((size_t)540 * w + 30) * 3];
    EXPECT_LT(left[0], 40) << "the dark end of the gradient";
    const uint8_t* right = &rgb[((size_t)540 * w + 1890) * 3];
    EXPECT_GT(right[0], 200) << "the bright end of the gradient";

    // Asked from outside through the request file, the kit's thread writes it again.
    unlink(root_.Path("run/hdmi.png").c_str());
    ASSERT_EQ(0, PLAT_MakeParentDirs("/sim/hdmi-snap"));
    FILE* req = fopen(root_.Path("sim/hdmi-snap").c_str(), "w");
    ASSERT_NE(nullptr, req);
    fclose(req);
    EXPECT_TRUE(rxtest::WaitFor([&] { return access(root_.Path("sim/hdmi-snap").c_str(), F_OK) != 0; }, 10000))
        << "the request is taken";
    ASSERT_TRUE(ReadPng(root_.Path("run/hdmi.png"), &rgb, &w, &h));
    c = &rgb[((size_t)540 * w + 960) * 3];
    EXPECT_NEAR(Grey(30 + 20 * 9), c[0], 6);
}

// A rebuild for another timing gives a fresh channel: the next stream may be
// the other codec, and its pictures fill the new output size.
TEST_F(KitPictureTest, RebuildBetweenStreamsOfBothCodecs) {
    auto h264 = AccessUnits(rxtest::ReadBytes(std::string(RX_SOURCE_DIR) + "/tests/media/data/clip.h264"), false);
    auto h265 = AccessUnits(rxtest::ReadBytes(std::string(RX_SOURCE_DIR) + "/tests/media/data/clip.h265"), true);
    ASSERT_EQ(10u, h264.size());
    ASSERT_EQ(10u, h265.size());
    mediatest::StartPipeline();
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < 5; ++i) {
        MI_VDEC_STREAM_S st = {h264[i].data(), (uint32_t)h264[i].size(), i, 1, 0};
        MI_Media_Vdec_SendStream(0, &st);
    }
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStdout();
    mediatest::RebuildPipeline(9);
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < 3; ++i) {
        MI_VDEC_STREAM_S st = {h265[i].data(), (uint32_t)h265[i].size(), i, 1, 0};
        EXPECT_EQ(0, MI_Media_Vdec_SendStream(0, &st));
    }
    MIKIT_VDEC_STATS_S stats;
    ASSERT_EQ(0, MIKIT_VdecStats(0, &stats));
    EXPECT_EQ(MI_VDEC_CODEC_H265, stats.s32StreamCodec);
    EXPECT_EQ(3u, stats.u32Pictures);
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(0, MIKIT_DispView(&rgb, &w, &h));
    EXPECT_EQ(1280u, w);
    EXPECT_EQ(720u, h);
    EXPECT_NEAR(Grey(30 + 20 * 2), rgb[((size_t)360 * w + 640) * 3], 6);
}

INSTANTIATE_TEST_SUITE_P(Clips, KitPictureTest, ::testing::Values("h264", "h265"));

// The still goes to the display's input port and writes the PNG; the shown
// overlay's opaque pixels land on top of it and write it again.
TEST_F(KitPictureTest, StillAndOverlayComposeIntoTheView) {
    mediatest::StartPipeline();
    std::vector<uint8_t> i420(JPEG_STILL_I420_SIZE, 0), nv12(JPEG_STILL_I420_SIZE, 0);
    PLAT_RunCmd({"cp", std::string(RX_SOURCE_DIR) + "/assets/Video-over-IP.jpg", root_.Path("Video-over-IP.jpg")});
    PLAT_RunCmd({"cp", std::string(RX_SOURCE_DIR) + "/assets/ASC16.hzk", root_.Path("ASC16.hzk")});
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, read_JPEG_file_to_yuv420("Video-over-IP.jpg", i420.data()));
    testing::internal::GetCapturedStdout();
    const uint32_t n = JPEG_STILL_Y_SIZE;
    memcpy(nv12.data(), i420.data(), n);
    for (uint32_t i = 0; i < n / 4; ++i) {
        nv12[n + 2 * i] = i420[n + i];
        nv12[n + 2 * i + 1] = i420[n + n / 4 + i];
    }
    uint32_t before = MIKIT_DispPngCount();
    MEDIA_STILL_ATTR_S still = {2, 1920, 1080};
    ASSERT_EQ(0, MI_MdiaSendJpg(0, &still, nv12.data(), (uint32_t)nv12.size()));
    EXPECT_EQ(before + 1, MIKIT_DispPngCount());

    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(root_.Path("run/hdmi.png"), &rgb, &w, &h));
    ASSERT_EQ(1920u, w);
    // The gradient's dark blue corner (0x102a5c) is where it was drawn.
    const uint8_t* tl = &rgb[((size_t)20 * w + 20) * 3];
    EXPECT_NEAR(0x10, tl[0], 14);
    EXPECT_NEAR(0x2a, tl[1], 14);
    EXPECT_NEAR(0x5c, tl[2], 14);

    testing::internal::CaptureStdout();
    ASSERT_EQ(0, MI_FB_Start(0, 1920, 1080));
    testing::internal::GetCapturedStdout();
    FB_TITLE_LINE_S line;
    memset(&line, 0, sizeof(line));
    line.s32Len = 1;
    line.azText[0] = '\xDB';  // a full block in the console font
    FB_TITLE_S t = {0, 0, 100, 100, 0xFFDD, 32, 1, &line};
    ASSERT_EQ(0, MI_FB_SetTitle(0, &t));
    ASSERT_EQ(0, MI_FB_Show(0, 0));
    EXPECT_GT(MIKIT_DispPngCount(), before + 1);
    ASSERT_TRUE(ReadPng(root_.Path("run/hdmi.png"), &rgb, &w, &h));
    const uint8_t* ink = &rgb[((size_t)20 * w + 20) * 3];  // inside the block glyph at (16..31, 16..47)
    EXPECT_EQ(255, ink[0]);
    EXPECT_EQ(247, ink[1]);
    EXPECT_EQ(239, ink[2]);
    const uint8_t* clear = &rgb[((size_t)60 * w + 60) * 3];  // cleared box pixel: alpha 0, see-through
    EXPECT_NEAR(0x10, clear[0], 16);
    EXPECT_NEAR(0x5c, clear[2], 16);

    testing::internal::CaptureStdout();
    ASSERT_EQ(0, MI_FB_Hide(0));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ReadPng(root_.Path("run/hdmi.png"), &rgb, &w, &h));
    ink = &rgb[((size_t)20 * w + 20) * 3];
    EXPECT_NEAR(0x10, ink[0], 14) << "a hidden overlay shows nothing";
}

}  // namespace
