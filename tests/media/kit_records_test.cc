// The host stand-ins' records over many stream stop/start cycles: with the
// records on (tests) the kit's call log, audio frames and PCM grow with every
// cycle; with them off (the program) the memory in use stays where it was
// after the first cycle, while counters and injected failures still work.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/fb.h"
#include "media/media.h"
#include "tests/media/media_test_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RX_SANITIZER_ALLOCATOR 1
// The sanitizer's allocator (address or thread) in place of malloc's, so
// mallinfo2 sees nothing (its own header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Bytes the process has allocated and not freed.
size_t InUseBytes() {
#if defined(RX_SANITIZER_ALLOCATOR)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

constexpr uint32_t kAudioFrames = 200;  // a cycle's frames, as the audio send thread passes them on
constexpr uint32_t kVideoFrames = 50;
constexpr uint32_t kAudioLen = 1024;

// One stream cycle of the core: the rebuild for the stream's timing, its
// frames, then the rebuild back to the no-signal timing.
void StreamCycle() {
    static std::vector<uint8_t> audio(kAudioLen, 0x5A), video(512, 0x11);
    mediatest::RebuildPipeline(9);
    for (uint32_t i = 0; i < kAudioFrames; ++i) {
        MI_AUDIO_FRAME_S f;
        memset(&f, 0, sizeof(f));
        f.pVirAddr = audio.data();
        f.u32Len = kAudioLen;
        f.u64TimeStamp = i;
        ASSERT_EQ(0, MI_Media_Ao_SendFrame(0, 0, &f));
    }
    for (uint32_t i = 0; i < kVideoFrames; ++i) {
        MI_VDEC_STREAM_S s = {video.data(), (uint32_t)video.size(), i, 1, 0};
        MI_Media_Vdec_SendStream(0, &s);
    }
    mediatest::RebuildPipeline(16);
}

// Runs fn with the log and standard output captured; shows them when a check failed.
void Quiet(const std::function<void()>& fn) {
    mediatest::LogCapture log;
    testing::internal::CaptureStdout();
    fn();
    std::string strOut = testing::internal::GetCapturedStdout();
    if (testing::Test::HasFailure()) fputs((log.Text() + strOut).c_str(), stdout);
}

class KitRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { mediatest::ResetHost(); }
    void TearDown() override {
        MIKIT_SetRecord(1);
        HOSTFB_SetRecord(1);
        mediatest::CloseOverlayAndReset();
    }
    mediatest::TempRoot root_;
};

TEST_F(KitRecordsTest, MemoryInUseGrowsPerStreamCycleOnlyWhileRecording) {
    struct Case {
        int32_t bRecord;
        bool bGrows;
    };
    const Case cases[] = {{1, true}, {0, false}};
    constexpr uint32_t kCycles = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bRecord ? "records on" : "records off");
        mediatest::ResetHost();
        MIKIT_SetRecord(c.bRecord);
        size_t u32First = 0, u32Last = 0;
        mediatest::StartPipeline();
        Quiet([&] {
            StreamCycle();  // buffers that live for the whole run are made here
            u32First = InUseBytes();
            for (uint32_t i = 1; i < kCycles; ++i) StreamCycle();
            u32Last = InUseBytes();
        });
        const long long s64Grown = (long long)u32Last - (long long)u32First;
        // Recording keeps at least the PCM of every frame; off, a few pages of slack.
        if (c.bGrows) {
            EXPECT_GE(s64Grown, (long long)((kCycles - 1) * kAudioFrames * kAudioLen));
        } else {
            EXPECT_LT(s64Grown, 64 * 1024) << "grew over " << kCycles - 1 << " cycles";
        }
        EXPECT_EQ(MIKIT_AoFrameCount(), kCycles * kAudioFrames) << "counted either way";
        EXPECT_EQ(MIKIT_AoByteCount(), (uint64_t)kCycles * kAudioFrames * kAudioLen);
        EXPECT_EQ(MIKIT_AoFrames().size(), c.bRecord ? kCycles * kAudioFrames : 0u);
        EXPECT_EQ(MIKIT_CallLog().empty(), !c.bRecord);
    }
}

TEST_F(KitRecordsTest, RecordsOffFreesWhatWasKeptAndInjectionsStillFail) {
    mediatest::StartPipeline();
    Quiet(StreamCycle);
    ASSERT_FALSE(MIKIT_CallLog().empty());
    ASSERT_FALSE(MIKIT_AoFrames().empty());
    const size_t u32Recorded = InUseBytes();
    MIKIT_SetRecord(0);
    EXPECT_TRUE(MIKIT_CallLog().empty());
    EXPECT_TRUE(MIKIT_AoFrames().empty());
    EXPECT_LT(InUseBytes() + kAudioFrames * kAudioLen, u32Recorded) << "the PCM was freed";
    // The WAV file holds no samples now, only its header.
    ASSERT_EQ(0, MIKIT_AoWriteWav("/run/ao.wav"));
    FILE* f = fopen(root_.Path("run/ao.wav").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(ftell(f), 44);
    fclose(f);

    const uint32_t u32Frames = MIKIT_AoFrameCount();
    MIKIT_FailNext("MI_AO_SendFrame", (int32_t)0xA0FF0042);
    uint8_t au8Pcm[16] = {1};
    MI_AUDIO_FRAME_S fr;
    memset(&fr, 0, sizeof(fr));
    fr.pVirAddr = au8Pcm;
    fr.u32Len = sizeof(au8Pcm);
    EXPECT_EQ((int32_t)0xA0FF0042, MI_AO_SendFrame(0, 0, &fr, -1));
    EXPECT_EQ(0, MI_AO_SendFrame(0, 0, &fr, -1));
    EXPECT_EQ(MIKIT_AoFrameCount(), u32Frames + 1) << "the refused frame is not counted";
    EXPECT_TRUE(MIKIT_CallLog().empty());

    MIKIT_SetRecord(1);
    EXPECT_EQ(0, MI_AO_SendFrame(0, 0, &fr, -1));
    EXPECT_EQ(MIKIT_CallNames(), std::vector<std::string>{"MI_AO_SendFrame"});
}

TEST_F(KitRecordsTest, OverlayShownAndHiddenWithRecordsOffKeepsNoRequestLines) {
    HOSTFB_SetRecord(0);
    Quiet([] {
        ASSERT_EQ(0, MI_FB_Start(0, 1920, 1080));
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(0, MI_FB_Show(0, 0));
            ASSERT_EQ(0, MI_FB_Hide(0));
        }
    });
    HOSTFB_STATE_S st;
    HOSTFB_GetState(&st);
    EXPECT_EQ(0, st.bShown) << "the requests still act";
    EXPECT_TRUE(HOSTFB_Requests().empty());
    HOSTFB_SetRecord(1);
    ASSERT_EQ(0, MI_FB_Show(0, 0));
    EXPECT_EQ(HOSTFB_Requests().front(), "FBIOPUT_SHOW_OSD 1");
}

}  // namespace
