// Shared fixture pieces of the media tests: a fresh root folder, the host
// kit and framebuffer reset, and capture of the log and standard output.
#ifndef RX_TESTS_MEDIA_MEDIA_TEST_UTIL_H
#define RX_TESTS_MEDIA_MEDIA_TEST_UTIL_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "media/fb.h"
#include "media/media.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/host/host_fb_sim.h"
#include "platform/platform.h"
#include "tests/support/test_util.h"

namespace mediatest {

// A fresh RX_ROOT for one test, removed afterwards.
class TempRoot {
public:
    TempRoot() {
        char tmpl[] = "/tmp/rx-media-XXXXXX";
        const char* d = mkdtemp(tmpl);
        dir_ = d ? d : "";
        setenv("RX_ROOT", dir_.c_str(), 1);
        PLAT_ReloadRoot();
    }
    ~TempRoot() {
        unsetenv("RX_ROOT");
        PLAT_ReloadRoot();
        if (!dir_.empty()) PLAT_RunCmd({"rm", "-rf", dir_});
    }
    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }

private:
    std::string dir_;
};

// Everything the logger writes during the object's life.
class LogCapture {
public:
    LogCapture() : f_(tmpfile()) { LOG_SetStreams(f_, f_); }
    ~LogCapture() {
        LOG_SetStreams(nullptr, nullptr);
        fclose(f_);
    }
    std::string Text() {
        fflush(f_);
        long n = ftell(f_);
        std::string s((size_t)(n > 0 ? n : 0), '\0');
        rewind(f_);
        size_t got = fread(&s[0], 1, s.size(), f_);
        s.resize(got);
        fseek(f_, 0, SEEK_END);
        return s;
    }

private:
    FILE* f_;
};

inline void ResetHost() {
    MIKIT_Reset();
    HOSTFB_Reset();
}

// With the fake clock: step it until the kit's HDMI thread has finished one
// more pass (sink file read, snapshot request served, callback run). False
// when no pass came within a few seconds of real time.
inline bool StepKitPass() {
    const uint32_t u32Before = MIKIT_HdmiPollPasses();
    return rxtest::WaitFor([&] {
        if (MIKIT_HdmiPollPasses() != u32Before) return true;
        PLAT_ClockAdvance(100);
        return false;
    }, 5000);
}

// Close the overlay (quietly) and reset the host stand-ins.
inline void CloseOverlayAndReset() {
    testing::internal::CaptureStdout();
    MI_FB_Close(0);
    testing::internal::GetCapturedStdout();
    ResetHost();
}

// The core's start-up order: system, decoder, display, bind, audio, HDMI.
inline void StartPipeline(uint32_t u32Sync = 16) {
    static const MEDIA_VDEC_ATTR_S kVdec = {1, 1920, 1080};
    static const MEDIA_AO_ATTR_S kAo = {48000, 48000, 1, 1, 1024};
    MEDIA_VO_ATTR_S vo = {0x800080, u32Sync};
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, MI_Media_Init());
    ASSERT_EQ(0, MI_Media_vdecInit());
    ASSERT_EQ(0, MI_Media_Vdec_CreateChn(0, &kVdec));
    ASSERT_EQ(0, MI_Media_Vo_Start(0, &vo));
    ASSERT_EQ(0, MI_Media_VdecBindDisp(0, 0));
    ASSERT_EQ(0, MI_Media_Ao_start(0, &kAo));
    ASSERT_EQ(0, Media_Hdmi_Start(u32Sync, 48000, 16));
    testing::internal::GetCapturedStdout();
}

// The display rebuild's teardown and build-up for a new timing.
inline void RebuildPipeline(uint32_t u32Sync) {
    static const MEDIA_VDEC_ATTR_S kVdec = {1, 1920, 1080};
    static const MEDIA_AO_ATTR_S kAo = {48000, 48000, 1, 1, 1024};
    MEDIA_VO_ATTR_S vo = {0x800080, u32Sync};
    EXPECT_EQ(0, Media_Hdmi_Stop());
    EXPECT_EQ(0, MI_Media_Ao_stop(0));
    EXPECT_EQ(0, MI_Media_VdecUnBindDisp(0, 0));
    EXPECT_EQ(0, MI_Media_Vdec_DestroyChn(0));
    EXPECT_EQ(0, MI_Media_Vo_Stop(0));
    EXPECT_EQ(0, MI_Media_Vdec_CreateChn(0, &kVdec));
    EXPECT_EQ(0, MI_Media_Vo_Start(0, &vo));
    EXPECT_EQ(0, MI_Media_VdecBindDisp(0, 0));
    EXPECT_EQ(0, MI_Media_Ao_start(0, &kAo));
    EXPECT_EQ(0, Media_Hdmi_Start(u32Sync, 48000, 16));
    EXPECT_EQ(0, MI_Media_Vo_ClearChn(0));
}

inline bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// Number of open file descriptors of this process.
inline int OpenFds() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) ++n;
    }
    return n;
}

}  // namespace mediatest

#endif  // RX_TESTS_MEDIA_MEDIA_TEST_UTIL_H
