// Framebuffer overlay over the host framebuffer: the start sequence and its
// failures, show and hide requests, and text boxes drawn with the font at
// the expected pixels, single and double size, clipped at the edges.
#include <errno.h>
#include <linux/fb.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/fb.h"
#include "tests/media/media_test_util.h"

namespace {

using mediatest::Contains;

// Tests fill the whole canvas with this value before drawing, so a pixel that still holds it was
// not touched. Cleared box pixels are 0 and glyph pixels are kInk, so a comparison can tell the
// three cases apart.
constexpr uint16_t kMarker = 0x1234;  // alpha bit clear: never drawn by the title
constexpr uint16_t kInk = 0xFFDD;

// Reads the glyph table the expected pictures are built from: 256 codes of 16 rows, one byte a
// row, make 4096 bytes. If the file can't be opened the test is marked failed, but a zeroed table
// of full size is still returned, so indexing it stays in range.
std::vector<uint8_t> Font() {
    std::vector<uint8_t> f(4096, 0);
    FILE* p = fopen((std::string(RX_SOURCE_DIR) + "/assets/ASC16.hzk").c_str(), "rb");
    EXPECT_NE(nullptr, p);
    if (p != nullptr) {
        EXPECT_EQ(4096u, fread(f.data(), 1, f.size(), p));
        fclose(p);
    }
    return f;
}

// Builds a title whose line pointer refers to the storage of *lines. The caller must keep that
// vector alive and unchanged for as long as the title is used; the same vector may be passed
// again, since it is cleared first.
FB_TITLE_S Title(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t size, std::vector<FB_TITLE_LINE_S>* lines,
                 const std::vector<std::string>& text) {
    lines->clear();
    for (const std::string& s : text) {
        FB_TITLE_LINE_S l;
        memset(&l, 0, sizeof(l));
        l.s32Len = (int32_t)s.size();
        memcpy(l.azText, s.data(), s.size() < 128 ? s.size() : 128);
        lines->push_back(l);
    }
    // data() is taken only after the last push_back, because a growing vector moves its elements
    // and would leave an earlier pointer dangling.
    return FB_TITLE_S{x, y, w, h, kInk, size, (uint32_t)lines->size(), lines->data()};
}

// The canvas a correct drawing gives: the marker everywhere, the box
// cleared, each glyph cell written in full, everything clipped to w x h.
std::vector<uint16_t> Expected(uint32_t W, uint32_t H, const FB_TITLE_S& t, const std::vector<uint8_t>& font) {
    std::vector<uint16_t> px((size_t)W * H, kMarker);
    // The sums are 64-bit so that a position plus a size can't wrap. A box at x 1880 of width 200
    // on a 1920 canvas clears columns 1880 to 1919.
    for (uint64_t y = t.u32Y; y < (uint64_t)t.u32Y + t.u32Height && y < H; ++y)
        for (uint64_t x = t.u32X; x < (uint64_t)t.u32X + t.u32Width && x < W; ++x) px[y * W + x] = 0;
    uint32_t s = t.u32FontSize == 32 ? 2 : 1;
    for (uint32_t i = 0; i < t.u32LineNum; ++i) {
        for (int32_t c = 0; c < t.pstLines[i].s32Len; ++c) {
            // The cast keeps codes of 128 and above positive as table indexes: 0xC9 is 201 and its
            // glyph starts at byte 3216.
            uint8_t code = (uint8_t)t.pstLines[i].azText[c];
            // Text starts 8 * s pixels inside the box on both axes. At (1280, 864) in single size,
            // the first cell is at (1288, 872) and the third line starts at row 872 + 32 = 904.
            // Only the canvas clips glyphs here, not the box.
            uint64_t x0 = t.u32X + 8 * s + 8 * s * (uint64_t)c, y0 = t.u32Y + 8 * s + 16 * s * (uint64_t)i;
            for (uint32_t r = 0; r < 16 * s; ++r)
                for (uint32_t b = 0; b < 8 * s; ++b) {
                    uint64_t x = x0 + b, y = y0 + r;
                    if (x >= W || y >= H) continue;
                    // The top bit of a row byte is the leftmost pixel. Dividing by s repeats each
                    // font pixel: in double size, b = 4 and b = 5 both test 0x80 >> 2.
                    bool on = font[16 * code + r / s] & (0x80 >> (b / s));
                    px[y * W + x] = on ? kInk : 0;
                }
        }
    }
    return px;
}

std::vector<uint16_t> Canvas(uint32_t* w, uint32_t* h) {
    std::vector<uint16_t> px;
    bool shown = false;
    EXPECT_TRUE(HOSTFB_Canvas(&px, w, h, &shown));
    return px;
}

class FbTest : public ::testing::Test {
protected:
    // The reset comes first so that no test inherits an open overlay. The font is then copied into
    // the temporary root, where MissingFontLeavesTheBoxUntouched can delete it without harming the
    // asset.
    void SetUp() override {
        mediatest::CloseOverlayAndReset();
        PLAT_RunCmd({"cp", std::string(RX_SOURCE_DIR) + "/assets/ASC16.hzk", root_.Path("ASC16.hzk")});
    }
    void TearDown() override { mediatest::CloseOverlayAndReset(); }
    mediatest::TempRoot root_;
};

TEST_F(FbTest, StartSetsTheModeMapsAndClears) {
    ASSERT_EQ(0, MI_FB_Start(0, 1280, 720));
    HOSTFB_STATE_S st;
    HOSTFB_GetState(&st);
    EXPECT_EQ(1, st.bOpen);
    EXPECT_EQ(1, st.bMapped);
    EXPECT_EQ(0, st.bShown);
    EXPECT_EQ(1280u, st.u32XRes);
    EXPECT_EQ(720u, st.u32YRes);
    EXPECT_EQ(16u, st.u32Bpp);
    auto req = HOSTFB_Requests();
    ASSERT_EQ(4u, req.size());
    EXPECT_EQ("FBIOPUT_SHOW_OSD 0", req[0]);
    EXPECT_EQ("FBIOGET_VSCREENINFO", req[1]);
    EXPECT_EQ("FBIOPUT_VSCREENINFO 1280x720/1280x720 bpp=16 a=15/1 r=10/5 g=5/5 b=0/5", req[2]);
    EXPECT_EQ("FBIOGET_FSCREENINFO", req[3]);
    uint32_t w, h;
    auto px = Canvas(&w, &h);
    EXPECT_EQ(std::vector<uint16_t>(px.size(), 0), px) << "the mapping is cleared";
    // A second start keeps the first mode.
    EXPECT_EQ(0, MI_FB_Start(0, 1920, 1080));
    HOSTFB_GetState(&st);
    EXPECT_EQ(1280u, st.u32XRes);
}

// Each case makes one step of the start sequence fail, and the start must then undo whatever the
// earlier steps opened. The table follows the order of the sequence, from open to mmap.
TEST_F(FbTest, StartFailuresCloseTheDevice) {
    struct Case {
        unsigned long req;  // 0: the call below
        const char* call;
        const char* text;
    };
    const Case cases[] = {
        {0, "open", "open /dev/fb0 failed!"},
        {FBIOPUT_SHOW_OSD, "", "FBIOPUT_SHOW_OSD failed!"},
        {FBIOGET_VSCREENINFO, "", "Get variable screen info failed!"},
        {FBIOPUT_VSCREENINFO, "", "Put variable screen info failed!"},
        {FBIOGET_FSCREENINFO, "", "Get fix screen info failed!"},
        {0, "mmap", "mmap framebuffer failed!"},
    };
    // The baseline is taken before the first failure, so a descriptor leaked by one case shows up
    // in that case and in those after it.
    int fds = mediatest::OpenFds();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.req) HOSTFB_FailNext(c.req, EIO);
        else HOSTFB_FailNextCall(c.call, EIO);
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, MI_FB_Start(0, 1920, 1080));
        // A show request right after the failed start must be refused as not open, which proves
        // that the failure left no half-open device behind.
        EXPECT_EQ(-1, MI_FB_Show(0, 0));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(Contains(out, c.text)) << out;
        EXPECT_TRUE(Contains(out, "s32FbDev(0) not open!"));
        HOSTFB_STATE_S st;
        HOSTFB_GetState(&st);
        EXPECT_EQ(0, st.bOpen);
        EXPECT_EQ(fds, mediatest::OpenFds());
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, MI_FB_Start(2, 1920, 1080));
    EXPECT_EQ(-1, MI_FB_Start(1, 1920, 1080));
    EXPECT_EQ(-1, MI_FB_Start(-1, 1920, 1080));
    EXPECT_EQ(-1, MI_FB_Hide(5));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "s32FbDev(2) prar err!"));
    // The leading newline matters: the message for device 2 also contains "prar err!", so without
    // it this check would pass on that message alone.
    EXPECT_TRUE(Contains(out, "\nprar err!"));
    EXPECT_TRUE(Contains(out, "s32FbDev(5) not open!"));
    EXPECT_EQ(0, MI_FB_Start(0, 1920, 1080)) << "a later start works";
}

TEST_F(FbTest, ShowHideAndCloseRequests) {
    ASSERT_EQ(0, MI_FB_Start(0, 640, 480));
    // A picture that isn't zero is needed here, or the later check that hiding clears it would
    // pass without any clearing.
    HOSTFB_Fill(0x8001);
    ASSERT_EQ(0, MI_FB_Show(0, 0));
    HOSTFB_STATE_S st;
    HOSTFB_GetState(&st);
    EXPECT_EQ(1, st.bShown);
    EXPECT_EQ(1, st.stAlpha.bAlphaEnable);
    EXPECT_EQ(1, st.stAlpha.bAlphaChannel);
    EXPECT_EQ(0, st.stAlpha.u8Alpha0);
    EXPECT_EQ(0xFF, st.stAlpha.u8Alpha1) << "alpha 1 is kept";
    EXPECT_EQ(112, st.stAlpha.u8GlobalAlpha);
    ASSERT_EQ(0, MI_FB_Hide(0));
    HOSTFB_GetState(&st);
    EXPECT_EQ(0, st.bShown);
    EXPECT_EQ(0, st.stAlpha.bAlphaEnable);
    EXPECT_EQ(0, st.stAlpha.bAlphaChannel);
    EXPECT_EQ(112, st.stAlpha.u8GlobalAlpha);
    uint32_t w, h;
    auto px = Canvas(&w, &h);
    EXPECT_EQ(std::vector<uint16_t>(px.size(), 0), px) << "hide clears the picture";

    // The two faults hit different halves of the alpha update: reading the current setting during
    // show, and writing the new one during hide.
    HOSTFB_FailNext(FBIOGET_ALPHA_OSD, EIO);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, MI_FB_Show(0, 0));
    HOSTFB_FailNext(FBIOPUT_ALPHA_OSD, EIO);
    EXPECT_EQ(-1, MI_FB_Hide(0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "FBIOGET_ALPHA_OSD failed!"));
    EXPECT_TRUE(Contains(out, "FBIOPUT_ALPHA_OSD failed!"));

    ASSERT_EQ(0, MI_FB_Close(0));
    auto req = HOSTFB_Requests();
    ASSERT_GE(req.size(), 3u);
    EXPECT_EQ("FBIOPUT_SHOW_OSD 0", req[req.size() - 3]) << "hidden before the mapping goes";
    EXPECT_EQ("munmap", req[req.size() - 2]);
    EXPECT_EQ("close", req[req.size() - 1]);
    HOSTFB_GetState(&st);
    EXPECT_EQ(0, st.bOpen);
    EXPECT_EQ(0, st.bMapped);
}

TEST_F(FbTest, TextBoxesAtTheExpectedPixels) {
    const std::vector<uint8_t> font = Font();
    struct Case {
        const char* what;
        uint32_t x, y, w, h, size;
        std::vector<std::string> lines;
    };
    // The clipped cases differ in what survives. At x 1880 in double size, the first cell fills
    // columns 1896 to 1911, the second is cut at 1919 and the rest are lost. At y 1060 the first
    // line keeps 12 of its 16 rows and the second, at 1084, is gone. At (1910, 1075) no glyph fits
    // and only the 10 x 5 pixel corner is cleared.
    const Case cases[] = {
        {"double size, one line", 100, 200, 120, 64, 32, {"HDMI!"}},
        {"single size, address box", 1280, 864, 200, 64, 16,
         {"IP  : 192.168.1.20", "MASK: 255.255.255.0", "MAC : 02:00:00:12:34:56"}},
        {"codes of 128 and above", 10, 10, 64, 40, 16, {std::string("\xC9\xFF\x80\x7F", 4)}},
        {"clipped at the right edge, no wrap", 1880, 40, 200, 64, 32, {"ABCDEF"}},
        {"clipped at the bottom edge", 500, 1060, 100, 64, 16, {"low", "lower"}},
        {"clipped at the corner, single size", 1910, 1075, 50, 50, 16, {"XYZ"}},
    };
    // Packed lines, and lines padded to 4096 bytes (line length above 2 x width).
    for (uint32_t u32Align : {0u, 4096u}) {
        SCOPED_TRACE("line alignment " + std::to_string(u32Align));
        // The overlay is closed before the alignment changes, and the alignment is set before the
        // start, so the mapping is made with the line length under test.
        mediatest::CloseOverlayAndReset();
        HOSTFB_SetLineAlign(u32Align);
        ASSERT_EQ(0, MI_FB_Start(0, 1920, 1080));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            HOSTFB_Fill(kMarker);
            std::vector<FB_TITLE_LINE_S> lines;
            FB_TITLE_S t = Title(c.x, c.y, c.w, c.h, c.size, &lines, c.lines);
            ASSERT_EQ(0, MI_FB_SetTitle(0, &t));
            uint32_t w, h;
            auto px = Canvas(&w, &h);
            ASSERT_EQ(1920u, w);
            ASSERT_EQ(1080u, h);
            auto want = Expected(w, h, t, font);
            size_t diffs = 0, first = 0;
            for (size_t i = 0; i < px.size(); ++i) {
                // The counter is raised only on a mismatch, so the index is stored just for the
                // first one and the message can point at it.
                if (px[i] != want[i] && diffs++ == 0) first = i;
            }
            EXPECT_EQ(0u, diffs) << "first at x=" << first % w << " y=" << first / w;
        }
    }
    // The double-size line at (100, 200): cells cover columns 116..195 and rows 216..247.
    HOSTFB_Fill(kMarker);
    std::vector<FB_TITLE_LINE_S> lines;
    // With a box of zero size nothing but the glyph cells is written, so the extent measured below
    // is that of the text: five cells of 16 columns, 116 + 80 - 1 = 195.
    FB_TITLE_S t = Title(100, 200, 0, 0, 32, &lines, {"HDMI!"});
    ASSERT_EQ(0, MI_FB_SetTitle(0, &t));
    uint32_t w, h;
    auto px = Canvas(&w, &h);
    // The limits start reversed, so if nothing were drawn they would keep these values and fail
    // the checks.
    uint32_t x0 = 9999, x1 = 0, y0 = 9999, y1 = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (px[(size_t)y * w + x] != kMarker) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EXPECT_EQ(116u, x0);
    EXPECT_EQ(195u, x1);
    EXPECT_EQ(216u, y0);
    EXPECT_EQ(247u, y1);
}

TEST_F(FbTest, MissingFontLeavesTheBoxUntouched) {
    ASSERT_EQ(0, MI_FB_Start(0, 1920, 1080));
    HOSTFB_Fill(kMarker);
    // The font goes away after a successful start, so it is the drawing call that has to notice.
    // The marker must survive everywhere, which means the font is needed before the box is
    // cleared.
    unlink(root_.Path("ASC16.hzk").c_str());
    std::vector<FB_TITLE_LINE_S> lines;
    FB_TITLE_S t = Title(10, 10, 200, 64, 16, &lines, {"x"});
    mediatest::LogCapture log;
    EXPECT_EQ(-1, MI_FB_SetTitle(0, &t));
    EXPECT_TRUE(Contains(log.Text(), "Can't Open ASC32"));
    uint32_t w, h;
    auto px = Canvas(&w, &h);
    EXPECT_EQ(std::vector<uint16_t>(px.size(), kMarker), px);
    testing::internal::CaptureStdout();
    MI_FB_Close(0);
    EXPECT_EQ(-1, MI_FB_SetTitle(0, &t));
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(), "s32FbDev(0) not open!"));
}

}  // namespace
