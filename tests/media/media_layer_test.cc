// The media layer over the host kit: the call order of start-up, the
// rebuild's teardown and build-up, every failure path by injected faults,
// and the timing, HDMI and audio rules.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "media/media.h"
#include "tests/media/media_test_util.h"

namespace {

using mediatest::Contains;

// As an int32_t this is negative but not -1, so a case can tell the kit's own code handed back
// unchanged from the -1 that the layer puts in its place.
constexpr int32_t kCode = (int32_t)0xA0FF0042;  // injected failure

// The same attributes serve the failure cases' start-up. The first field is the stream type: 1 is
// accepted, while 3 is refused in a test below.
const MEDIA_VDEC_ATTR_S kVdec = {1, 1920, 1080};
const MEDIA_VO_ATTR_S kVo = {0x800080, 16};
const MEDIA_AO_ATTR_S kAo = {48000, 48000, 1, 1, 1024};

// Start-up makes these calls in this order, and a failing one keeps the next from being made. A
// rebuild does not repeat them.
const std::vector<std::string> kSysInit = {"MI_SYS_Init", "MI_SYS_GetVersion", "MI_SYS_GetCurPts",
                                           "MI_SYS_InitPtsBase", "MI_SYS_SyncPts"};
const std::vector<std::string> kVdecCreate = {"MI_VDEC_InitDev", "MI_VDEC_CreateChn", "MI_VDEC_SetDisplayMode",
                                              "MI_VDEC_StartChn", "MI_VDEC_SetOutputPortAttr"};
// MI_SYS_SetChnOutputPortDepth in this list acts on the decoder's channel, not the display's, so
// the decoder's list has to run before this one.
const std::vector<std::string> kVoStart = {
    "MI_DISP_SetPubAttr",       "MI_DISP_Enable",          "MI_DISP_BindVideoLayer",  "MI_DISP_SetVideoLayerAttr",
    "MI_DISP_GetVideoLayerAttr", "MI_DISP_EnableVideoLayer", "MI_DISP_SetInputPortAttr", "MI_DISP_GetInputPortAttr",
    "MI_DISP_EnableInputPort",  "MI_DISP_SetInputPortSyncMode", "MI_SYS_SetChnOutputPortDepth",
    "MI_DISP_GetHdmiParam",     "MI_DISP_SetHdmiParam"};
// The first four must succeed for the audio start to succeed. A failing MI_AO_ClearChnBuf or
// MI_AO_SetVolume still lets it return 0.
const std::vector<std::string> kAoStart = {"MI_AO_SetPubAttr", "MI_AO_GetPubAttr", "MI_AO_Enable",
                                           "MI_AO_EnableChn",  "MI_AO_ClearChnBuf", "MI_AO_SetVolume"};
// MI_HDMI_GetAttr stands here twice, before and after the write. A failed attribute call or
// MI_HDMI_Start is reported but the start still returns 0; only a failed MI_HDMI_Init or
// MI_HDMI_Open among the failure cases makes it return the code.
const std::vector<std::string> kHdmiStart = {"MI_HDMI_Init",    "MI_HDMI_Open",    "MI_HDMI_GetSinkInfo",
                                             "MI_HDMI_GetAttr", "MI_HDMI_SetAttr", "MI_HDMI_GetAttr",
                                             "MI_HDMI_Start",   "MI_HDMI_SetAvMute"};

// Joins call lists end to end, so that one comparison with MIKIT_CallNames covers the whole
// sequence: a missing, extra or swapped call all fail it.
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The last logged call of that name, "" when none.
std::string Entry(const std::string& name) {
    // There is no early exit from the loop, so a later match replaces an earlier one. After a
    // rebuild this gives the rebuild's values rather than those of start-up, even if the log was
    // not cleared.
    std::string last;
    for (const std::string& s : MIKIT_CallLog()) {
        // The "(" is part of the match so that a name which begins another name does not find it:
        // MI_AO_Enable must not match "MI_AO_EnableChn(...".
        if (s.compare(0, name.size() + 1, name + "(") == 0) last = s;
    }
    return last;
}

// Looks no further back than the last MIKIT_ClearLog or reset, so what it says depends on where
// the test cleared the log.
bool Called(const std::string& name) { return !Entry(name).empty(); }

// Whether a call of that name was made and failed with the injected code.
bool FailedWithInjected(const std::string& name) {
    // Looks at every matching entry, not at Entry's last one. Media_Hdmi_Start calls
    // MI_HDMI_GetAttr twice, and the injected failure hits the first call while the second may
    // succeed and be the last in the log.
    for (const std::string& s : MIKIT_CallLog()) {
        // The kit adds " = 0x..." with the code to the entry of a call that failed; an entry of a
        // successful call ends at its closing bracket.
        if (s.compare(0, name.size() + 1, name + "(") == 0 && Contains(s, " = 0xa0ff0042")) return true;
    }
    return false;
}

// The kit is driven through free functions, so its state outlives the fixture object. It is reset
// on both sides of a test, and TearDown also runs when an ASSERT has ended the test early.
class MediaLayerTest : public ::testing::Test {
protected:
    void SetUp() override { mediatest::ResetHost(); }
    void TearDown() override { mediatest::ResetHost(); }

    // The start-up order of the core: system, decoder, display, bind, audio, HDMI.
    void Startup(uint32_t u32Sync = 16) { mediatest::StartPipeline(u32Sync); }

    void Rebuild(uint32_t u32Sync) { mediatest::RebuildPipeline(u32Sync); }
};

TEST_F(MediaLayerTest, StartupCallsTheKitInOrderWithItsValues) {
    Startup();
    // Compares the complete log since the reset. The bind comes after both ends exist, and audio
    // and HDMI start last.
    EXPECT_EQ(Cat({kSysInit, kVdecCreate, kVoStart, {"MI_SYS_BindChnPort"}, kAoStart, kHdmiStart}),
              MIKIT_CallNames());
    EXPECT_EQ("MI_SYS_InitPtsBase(0xf1237890f1237890)", Entry("MI_SYS_InitPtsBase"));
    EXPECT_EQ("MI_SYS_SyncPts(0xe1237890e1237890)", Entry("MI_SYS_SyncPts"));
    // The buffer size follows from the picture size: 1920 x 1080 x 2 = 4147200 bytes.
    EXPECT_EQ("MI_VDEC_CreateChn(0, codec=1, buf=4147200, prio=0, 1920x1080, mode=1, dpb=1, ref=2)",
              Entry("MI_VDEC_CreateChn"));
    EXPECT_EQ("MI_VDEC_SetDisplayMode(0, 0)", Entry("MI_VDEC_SetDisplayMode"));
    EXPECT_EQ("MI_VDEC_SetOutputPortAttr(0, 1920x1080)", Entry("MI_VDEC_SetOutputPortAttr"));
    // Timing index 16 is 1920x1080 at 60, which is where the layer and input port sizes below come
    // from. HDMI numbers its timings differently: index 16 appears as timing=9 in MI_HDMI_SetAttr.
    EXPECT_EQ("MI_DISP_SetPubAttr(0, bg=0x800080, intf=5, sync=16)", Entry("MI_DISP_SetPubAttr"));
    EXPECT_EQ("MI_DISP_SetVideoLayerAttr(0, win=0,0,1920x1080, size=1920x1080, fmt=11)",
              Entry("MI_DISP_SetVideoLayerAttr"));
    EXPECT_EQ("MI_DISP_SetInputPortAttr(0, 0, win=0,0,1920x1080, src=1920x1080)", Entry("MI_DISP_SetInputPortAttr"));
    EXPECT_EQ("MI_DISP_SetInputPortSyncMode(0, 0, 2)", Entry("MI_DISP_SetInputPortSyncMode"));
    // The tuple {8,0,0,0} is the decoder channel, the same one that is the source in the
    // MI_SYS_BindChnPort entry; {15,0,0,0} there is the display.
    EXPECT_EQ("MI_SYS_SetChnOutputPortDepth({8,0,0,0}, 0, 6)", Entry("MI_SYS_SetChnOutputPortDepth"));
    EXPECT_EQ("MI_DISP_SetHdmiParam(0, csc=0)", Entry("MI_DISP_SetHdmiParam"));
    EXPECT_EQ("MI_SYS_BindChnPort({8,0,0,0}, {15,0,0,0}, 0, 0)", Entry("MI_SYS_BindChnPort"));
    EXPECT_EQ("MI_AO_SetPubAttr(0, rate=48000, width=0, work=0, sound=1, frm=30, pt=1024, codec=0, chn=2, sync=0)",
              Entry("MI_AO_SetPubAttr"));
    EXPECT_EQ("MI_AO_SetVolume(0, 0)", Entry("MI_AO_SetVolume"));
    // The sample rate goes out as a code, 3 for 48000, while the bit depth is passed as the plain
    // number 16.
    EXPECT_EQ("MI_HDMI_SetAttr(0, audio=1, depth=16, rate=3, video=1, mode=0, timing=9)", Entry("MI_HDMI_SetAttr"));
    EXPECT_EQ("MI_HDMI_SetAvMute(0, 0)", Entry("MI_HDMI_SetAvMute"));
    // Several failures are swallowed by the layer and would not show in a return value, so the log
    // itself is searched for a call that failed.
    for (const std::string& s : MIKIT_CallLog()) {
        EXPECT_FALSE(Contains(s, " = 0x")) << s;
    }
    int32_t bStarted = 0;
    MIKIT_HdmiState(nullptr, &bStarted, nullptr);
    EXPECT_EQ(1, bStarted);
}

TEST_F(MediaLayerTest, RebuildTearsDownAndBuildsUpInOrder) {
    Startup();
    // Drops the start-up calls, which would otherwise stand before the teardown in the compared
    // list.
    MIKIT_ClearLog();
    Rebuild(8);
    // The order goes from the output backwards: HDMI, audio, the bind, the decoder, the display.
    // The kit enforces part of it: a started decoder channel cannot be destroyed, and a display
    // device cannot be disabled while a layer is bound to it.
    const std::vector<std::string> kTeardown = {
        "MI_HDMI_Stop",        "MI_AO_GetPubAttr",        "MI_AO_DisableChn",         "MI_AO_Disable",
        "MI_SYS_UnBindChnPort", "MI_VDEC_StopChn",        "MI_VDEC_DestroyChn",       "MI_VDEC_DeInitDev",
        "MI_DISP_DisableInputPort", "MI_DISP_DisableVideoLayer", "MI_DISP_UnBindVideoLayer", "MI_DISP_Disable"};
    // The build-up repeats start-up without kSysInit: the system stays initialised across a
    // rebuild.
    EXPECT_EQ(Cat({kTeardown, kVdecCreate, kVoStart, {"MI_SYS_BindChnPort"}, kAoStart, kHdmiStart}),
              MIKIT_CallNames());
    for (const std::string& s : MIKIT_CallLog()) {
        EXPECT_FALSE(Contains(s, " = 0x")) << s;
    }
    // Index 8 is the 1280x720 timing checked through MIKIT_DispView below, and its HDMI number is
    // 4.
    EXPECT_EQ("MI_DISP_SetPubAttr(0, bg=0x800080, intf=5, sync=8)", Entry("MI_DISP_SetPubAttr"));
    EXPECT_EQ("MI_HDMI_SetAttr(0, audio=1, depth=16, rate=3, video=1, mode=0, timing=4)", Entry("MI_HDMI_SetAttr"));
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(0, MIKIT_DispView(&rgb, &w, &h));
    EXPECT_EQ(1280u, w);
    EXPECT_EQ(720u, h);
    // A 1366 x 768 timing opens the input port at its (even) size.
    MIKIT_ClearLog();
    // A second rebuild straight after the first also shows that a rebuild leaves a pipeline which
    // can be torn down again.
    Rebuild(21);
    EXPECT_EQ("MI_DISP_SetInputPortAttr(0, 0, win=0,0,1366x768, src=1366x768)", Entry("MI_DISP_SetInputPortAttr"));
    EXPECT_EQ("MI_HDMI_SetAttr(0, audio=1, depth=16, rate=3, video=1, mode=0, timing=41)", Entry("MI_HDMI_SetAttr"));
}

// One injected failure: where the operation stops, what it returns and says.
struct FailCase {
    // Name of the kit call that fails once. The same name may appear in several rows with a
    // different stage or operation.
    const char* pszInject;
    int s32Stage;  // 0 none, 1 system up, 2 full start-up
    // A std::function because some operations capture the test's local variables by reference;
    // those locals must outlive the table.
    std::function<int32_t()> op;
    int32_t s32Expect;     // kCode: the injected code comes back
    const char* pszText;   // in the log or on standard output
    const char* pszNotCalled;  // a later call that must not happen ("" none)
};

// Each row starts from a fresh host, brings it to the wanted stage, arms one failure, runs one
// operation, then checks the return value, the message, that the failure was really hit and that
// the operation stopped where it should.
TEST_F(MediaLayerTest, EveryFailurePathStopsAndReports) {
    // Four start code bytes and one more byte make the length of 5. The data begins with zero
    // bytes, so the length has to be given and cannot be found as for a C string.
    MI_VDEC_STREAM_S stStream = {(uint8_t*)"\0\0\0\1\x67", 5, 0, 1, 0};
    MI_AUDIO_FRAME_S stFrame = {0, 0, (void*)"abcd", 0, 0, 4};
    // One and a half bytes per pixel for the 64 x 32 picture in stStill: 64 * 32 * 3 / 2 = 3072.
    static uint8_t au8Pic[64 * 32 * 3 / 2];
    MEDIA_STILL_ATTR_S stStill = {2, 64, 32};
    MEDIA_VO_ATTR_S stVo = kVo;
    // The display start sets the decoder channel's output depth: it needs the channel.
    std::function<int32_t()> voStart = [&] {
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and this lambda
        // returns int32_t.
        EXPECT_EQ(0, MI_Media_Vdec_CreateChn(0, &kVdec));
        return MI_Media_Vo_Start(0, &stVo);
    };
    // The expected value records each function's habit. The same failed MI_SYS_Init gives kCode
    // from Media_Sys_Init but -1 from MI_Media_Init above it. An expected 0 means the layer
    // reports at most and goes on. A text with 0xffffffff comes from an outer function printing
    // the -1 of an inner one. The code's spelling differs by message (0xa0ff0042, 0XA0FF0042,
    // A0FF0042), so the texts must be copied exactly.
    const std::vector<FailCase> cases = {
        {"MI_SYS_Init", 0, [] { return MI_Media_Init(); }, -1, "MI_SYS_Init failed 0xa0ff0042", "MI_SYS_GetVersion"},
        {"MI_SYS_Init", 0, [] { return Media_Sys_Init(); }, kCode, "Media_Sys_Init", ""},
        {"MI_SYS_GetVersion", 0, [] { return Media_Sys_Init(); }, kCode, "MI_SYS_GetVersion failed 0x", "MI_SYS_GetCurPts"},
        {"MI_SYS_GetCurPts", 0, [] { return Media_Sys_Init(); }, kCode, "MI_SYS_GetCurPts failed 0x", "MI_SYS_InitPtsBase"},
        {"MI_SYS_InitPtsBase", 0, [] { return Media_Sys_Init(); }, kCode, "MI_SYS_InitPtsBase failed 0x", "MI_SYS_SyncPts"},
        {"MI_SYS_SyncPts", 0, [] { return MI_Media_Init(); }, -1, "Media_Sys_Init failed with 0xa0ff0042!", ""},
        {"MI_VDEC_InitDev", 1, [] { return MI_Media_Vdec_CreateChn(0, &kVdec); }, -1, "MI_VDEC_InitDev failed with 0xa0ff0042!", "MI_VDEC_CreateChn"},
        {"MI_VDEC_CreateChn", 1, [] { return MI_Media_Vdec_CreateChn(0, &kVdec); }, kCode, "MI_VDEC_CreateChn failed errno 0xa0ff0042", "MI_VDEC_SetDisplayMode"},
        {"MI_VDEC_SetDisplayMode", 1, [] { return MI_Media_Vdec_CreateChn(0, &kVdec); }, kCode, "MI_VDEC_SetDisplayMode failed errno 0xa0ff0042", "MI_VDEC_StartChn"},
        {"MI_VDEC_StartChn", 1, [] { return MI_Media_Vdec_CreateChn(0, &kVdec); }, kCode, "MI_VDEC_StartChn error, chn:0, 0xa0ff0042", "MI_VDEC_SetOutputPortAttr"},
        {"MI_VDEC_SetOutputPortAttr", 1, [] { return MI_Media_Vdec_CreateChn(0, &kVdec); }, kCode, "MI_VDEC_SetOutputPortAttr error, chn:0, A0FF0042", ""},
        {"MI_VDEC_StopChn", 2, [] { return MI_Media_Vdec_DestroyChn(0); }, 0, "MI_MPI_VDEC_StopRecvStream failed errno 0xa0ff0042", ""},
        {"MI_VDEC_DestroyChn", 2, [] { return MI_Media_Vdec_DestroyChn(0); }, 0, "MI_MPI_VDEC_DestroyChn failed errno 0xa0ff0042", ""},
        {"MI_VDEC_SendStream", 2, [&] { return MI_Media_Vdec_SendStream(0, &stStream); }, 0, "MI_VDEC_SendStream failed errno 0xa0ff0042", ""},
        {"MI_DISP_SetPubAttr", 1, voStart, -1, "failed with 0xa0ff0042!", "MI_DISP_Enable"},
        {"MI_DISP_Enable", 1, voStart, -1, "failed with 0xa0ff0042!", "MI_DISP_BindVideoLayer"},
        {"MI_DISP_BindVideoLayer", 1, voStart, -1, "MI_DISP_BindVideoLayer error, chn:0, 0XA0FF0042", "MI_DISP_SetInputPortAttr"},
        {"MI_DISP_SetVideoLayerAttr", 1, voStart, -1, "MI_DISP_SetVideoLayerAttr error, chn:0, 0XA0FF0042", "MI_DISP_SetInputPortAttr"},
        {"MI_DISP_GetVideoLayerAttr", 1, voStart, 0, "MI_DISP_GetVideoLayerAttr error, chn:0, 0XA0FF0042", ""},
        {"MI_DISP_EnableVideoLayer", 1, voStart, -1, "MI_DISP_EnableVideoLayer error, chn:0, A0FF0042", "MI_DISP_SetInputPortAttr"},
        {"MI_DISP_SetInputPortAttr", 1, voStart, -1, "failed with 0xa0ff0042!", "MI_DISP_GetInputPortAttr"},
        {"MI_DISP_GetInputPortAttr", 1, voStart, -1, "failed with 0xa0ff0042!", "MI_DISP_EnableInputPort"},
        {"MI_DISP_EnableInputPort", 1, voStart, -1, "failed with 0xa0ff0042!", "MI_DISP_SetInputPortSyncMode"},
        {"MI_DISP_SetInputPortSyncMode", 1, voStart, -1, "failed with 0xa0ff0042!", "MI_SYS_SetChnOutputPortDepth"},
        {"MI_SYS_SetChnOutputPortDepth", 1, voStart, -1, "MI_SYS_SetChnOutputPortDepth error, A0FF0042", "MI_DISP_GetHdmiParam"},
        {"MI_DISP_GetHdmiParam", 1, voStart, 0, "", ""},
        {"MI_DISP_SetHdmiParam", 1, voStart, 0, "", ""},
        {"MI_DISP_DisableInputPort", 2, [] { return MI_Media_Vo_Stop(0); }, -1, "Media_VO_DisableChn failed with 0xffffffff!", "MI_DISP_DisableVideoLayer"},
        {"MI_DISP_DisableVideoLayer", 2, [] { return MI_Media_Vo_Stop(0); }, -1, "failed with 0xa0ff0042! [0]", "MI_DISP_Disable"},
        // The unbind's result is not looked at; the kit then refuses to disable a device with a bound layer.
        {"MI_DISP_UnBindVideoLayer", 2, [] { return MI_Media_Vo_Stop(0); }, -1, "Media_VO_StopDevLayer failed with 0xffffffff!", ""},
        {"MI_DISP_Disable", 2, [] { return MI_Media_Vo_Stop(0); }, -1, "Media_VO_StopDevLayer failed with 0xffffffff!", ""},
        {"MI_SYS_BindChnPort", 2, [] { MI_Media_VdecUnBindDisp(0, 0); return MI_Media_VdecBindDisp(0, 0); }, -1, "failed with 0xa0ff0042!", ""},
        {"MI_SYS_UnBindChnPort", 2, [] { return MI_Media_VdecUnBindDisp(0, 0); }, -1, "failed with 0xa0ff0042!", ""},
        {"MI_SYS_ChnInputPortGetBuf", 2, [&] { return MI_MdiaSendJpg(0, &stStill, au8Pic, sizeof(au8Pic)); }, -1, "MI_SYS_ChnInputPortGetBuf failed with 0xa0ff0042!", "MI_SYS_ChnInputPortPutBuf"},
        {"MI_SYS_ChnInputPortPutBuf", 2, [&] { return MI_MdiaSendJpg(0, &stStill, au8Pic, sizeof(au8Pic)); }, -1, "MI_SYS_ChnInputPortPutBuf failed with 0xa0ff0042!", ""},
        {"MI_HDMI_ForceGetEdid", 2, [] { uint32_t n; uint8_t b[512]; return MI_Media_Vo_GetEdid(0, &n, b); }, -1, "MI_HDMI_Force_GetEDID failed with 0xa0ff0042!", ""},
        {"MI_HDMI_Init", 1, [] { return Media_Hdmi_Start(16, 48000, 16); }, kCode, "MI_HDMI_Init failed 0xa0ff0042", "MI_HDMI_Open"},
        {"MI_HDMI_Open", 1, [] { return Media_Hdmi_Start(16, 48000, 16); }, kCode, "MI_HDMI_Open failed 0xa0ff0042", "MI_HDMI_GetSinkInfo"},
        {"MI_HDMI_GetAttr", 1, [] { return Media_Hdmi_Start(16, 48000, 16); }, 0, "MI_HDMI_GetAttr failed with 0xa0ff0042!", ""},
        {"MI_HDMI_SetAttr", 1, [] { return Media_Hdmi_Start(16, 48000, 16); }, 0, "MI_HDMI_SetAttr failed with 0xa0ff0042!", ""},
        {"MI_HDMI_Start", 1, [] { return Media_Hdmi_Start(16, 48000, 16); }, 0, "MI_HDMI_Start failed with 0xa0ff0042!", ""},
        {"MI_HDMI_Stop", 2, [] { return Media_Hdmi_Stop(); }, 0, "failed with 0xa0ff0042!", ""},
        {"MI_HDMI_GetAttr", 2, [] { return Media_Hdmi_SetAudio(); }, -1, "[Func]:Media_Hdmi_SetAudio [Line]:", "MI_HDMI_SetAttr"},
        {"MI_HDMI_SetAttr", 2, [] { return Media_Hdmi_SetAudio(); }, -1, "[Info]:failed", ""},
        {"MI_AO_SetPubAttr", 1, [] { return MI_Media_Ao_start(0, &kAo); }, -1, "MI_AO_SetPubAttr failed with 0xa0ff0042!", "MI_AO_GetPubAttr"},
        {"MI_AO_GetPubAttr", 1, [] { return MI_Media_Ao_start(0, &kAo); }, -1, "MI_AO_GetPubAttr failed with 0xa0ff0042!", "MI_AO_Enable"},
        {"MI_AO_Enable", 1, [] { return MI_Media_Ao_start(0, &kAo); }, -1, "MI_AO_Enable failed with 0xa0ff0042!", "MI_AO_EnableChn"},
        {"MI_AO_EnableChn", 1, [] { return MI_Media_Ao_start(0, &kAo); }, -1, "MI_AO_EnableChn failed with 0xa0ff0042!", "MI_AO_ClearChnBuf"},
        {"MI_AO_ClearChnBuf", 1, [] { return MI_Media_Ao_start(0, &kAo); }, 0, "", ""},
        {"MI_AO_SetVolume", 1, [] { return MI_Media_Ao_start(0, &kAo); }, 0, "", ""},
        {"MI_AO_GetPubAttr", 2, [] { return MI_Media_Ao_stop(0); }, -1, "failed with 0xa0ff0042!", "MI_AO_DisableChn"},
        {"MI_AO_Disable", 2, [] { return MI_Media_Ao_stop(0); }, -1, "failed with 0xa0ff0042!", ""},
        {"MI_AO_SendFrame", 2, [&] { return MI_Media_Ao_SendFrame(0, 0, &stFrame); }, -1, "failed with 0xa0ff0042!", ""},
    };
    for (const FailCase& c : cases) {
        // The stage is in the trace because MI_HDMI_GetAttr, MI_HDMI_SetAttr and MI_AO_GetPubAttr
        // are each injected at two stages.
        SCOPED_TRACE(std::string(c.pszInject) + " stage " + std::to_string(c.s32Stage));
        // SetUp runs once for the whole test, not per row, so without this a row would start on
        // the pipeline left by the row before.
        mediatest::ResetHost();
        // The stages add up: stage 2 passes through here as well and then builds the rest.
        if (c.s32Stage >= 1) {
            ASSERT_EQ(0, MI_Media_Init());
        }
        if (c.s32Stage >= 2) {
            // The decoder channel has to come first, since the display start sets its output
            // depth, and the bind needs both.
            ASSERT_EQ(0, MI_Media_Vdec_CreateChn(0, &kVdec));
            ASSERT_EQ(0, MI_Media_Vo_Start(0, &kVo));
            ASSERT_EQ(0, MI_Media_VdecBindDisp(0, 0));
            ASSERT_EQ(0, MI_Media_Ao_start(0, &kAo));
            ASSERT_EQ(0, Media_Hdmi_Start(16, 48000, 16));
        }
        // Cleared after the set-up so that Called and FailedWithInjected judge the operation
        // alone.
        MIKIT_ClearLog();
        // Armed only now: before the set-up, the set-up's own call of that name would use the
        // failure up and the ASSERTs above would fail.
        MIKIT_FailNext(c.pszInject, kCode);
        mediatest::LogCapture log;
        testing::internal::CaptureStdout();
        int32_t s32Ret = c.op();
        // The layer writes some messages to the log and some to standard output; a row does not
        // say which, so both are searched as one text.
        std::string out = testing::internal::GetCapturedStdout() + log.Text();
        EXPECT_EQ(c.s32Expect, s32Ret);
        EXPECT_TRUE(Contains(out, c.pszText)) << out;
        // Guards against a row that passes for the wrong reason, above all one that expects 0 and
        // would also get it if the call were never made.
        EXPECT_TRUE(FailedWithInjected(c.pszInject)) << "the injected call was not reached";
        if (c.pszNotCalled[0] != 0) {
            EXPECT_FALSE(Called(c.pszNotCalled));
        }
    }
}

TEST_F(MediaLayerTest, DecoderTeardownAlwaysRunsAllThreeSteps) {
    Startup();
    // Same order as in a rebuild, where the bind is undone before the decoder is stopped.
    ASSERT_EQ(0, MI_Media_VdecUnBindDisp(0, 0));
    MIKIT_ClearLog();
    MIKIT_FailNext("MI_VDEC_StopChn", kCode);
    testing::internal::CaptureStdout();
    // Returns 0 although two of its three steps fail here, so a caller cannot learn of a failed
    // teardown from the result.
    EXPECT_EQ(0, MI_Media_Vdec_DestroyChn(0));
    testing::internal::GetCapturedStdout();
    // The failed stop leaves the channel started, the destroy is refused for that reason, and the
    // device is still de-initialised at the end.
    EXPECT_EQ((std::vector<std::string>{"MI_VDEC_StopChn", "MI_VDEC_DestroyChn", "MI_VDEC_DeInitDev"}),
              MIKIT_CallNames());
    // A started channel cannot be destroyed; the kit refuses, the layer goes on.
    EXPECT_TRUE(Contains(Entry("MI_VDEC_DestroyChn"), " = 0x"));
}

TEST_F(MediaLayerTest, CreateWithUnknownTypeFailsAfterDeviceInit) {
    ASSERT_EQ(0, MI_Media_Init());
    // The size is valid and only the type differs from kVdec, so the refusal can come from nothing
    // but the type.
    MEDIA_VDEC_ATTR_S bad = {3, 1920, 1080};
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, MI_Media_Vdec_CreateChn(0, &bad));
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(), "err type "));
    // The type is looked at after the device init, so this failure comes back with MI_VDEC_InitDev
    // already done.
    EXPECT_TRUE(Called("MI_VDEC_InitDev"));
    EXPECT_FALSE(Called("MI_VDEC_CreateChn"));
}

TEST_F(MediaLayerTest, UnsupportedTimingFailsDisplayStart) {
    ASSERT_EQ(0, MI_Media_Init());
    // Index 3 has no display timing here. Media_Hdmi_Start treats the same index differently: it
    // falls back to timing 9 and succeeds, as a row of the HDMI test shows.
    MEDIA_VO_ATTR_S vo = {0x800080, 3};
    mediatest::LogCapture log;
    // No decoder channel is needed in this test, because the start gives up before the step that
    // sets the channel's output depth.
    EXPECT_EQ(-1, MI_Media_Vo_Start(0, &vo));
    EXPECT_TRUE(Contains(log.Text(), "vo enIntfSync not support!"));
    EXPECT_FALSE(Called("MI_DISP_BindVideoLayer"));
}

TEST_F(MediaLayerTest, TimingTableAndAcceptedSet) {
    struct Row {
        uint32_t idx;
        int32_t ret;
        uint32_t w, h, r;
    };
    // Holds known indexes, gaps among them (2 and 5), the first index past the last known one (29)
    // and the largest uint32_t, which must be refused and not used as an index.
    const Row rows[] = {{0, 0, 720, 576, 25},    {1, 0, 720, 480, 30},     {2, -1, 0, 0, 0},
                        {5, -1, 0, 0, 0},        {14, 0, 1920, 1080, 60},  {16, 0, 1920, 1080, 60},
                        {21, 0, 1366, 768, 60},  {25, 0, 1920, 2160, 30},  {27, 0, 1920, 1200, 60},
                        {28, 0, 2560, 1440, 30}, {29, -1, 0, 0, 0},        {0xFFFFFFFF, -1, 0, 0, 0}};
    for (const Row& r : rows) {
        // Starting from zero lets a refused index be checked with the same lines: its expected
        // size and rate are 0.
        uint32_t w = 0, h = 0, f = 0;
        EXPECT_EQ(r.ret, Media_VO_GetWH(r.idx, &w, &h, &f)) << r.idx;
        EXPECT_EQ(r.w, w) << r.idx;
        EXPECT_EQ(r.h, h) << r.idx;
        EXPECT_EQ(r.r, f) << r.idx;
    }
    for (uint32_t i = 0; i < 40; ++i) {
        // A narrower set than the indexes with a known size. Index 25 gives 1920x2160 from
        // Media_VO_GetWH, yet is not in this list, so Media_VO_CheckIntfSync(25) returns 16.
        static const uint32_t keep[] = {6, 7, 8, 9, 10, 11, 12, 15, 16, 19, 20, 21, 22, 23, 24, 26};
        bool kept = std::find(std::begin(keep), std::end(keep), i) != std::end(keep);
        EXPECT_EQ(kept ? i : 16u, Media_VO_CheckIntfSync(i)) << i;
    }
}

TEST_F(MediaLayerTest, InputWindowIsForcedEven) {
    Startup();
    // Start-up has already enabled this input port; it is disabled first so that
    // Media_VO_EnableChn can set it up anew.
    ASSERT_EQ(0, Media_VO_DisableChn(0, 0));
    // All four window values are odd and are rounded down: 3, 5, 1367, 769 become 2, 4, 1366, 768.
    // The source size is even already and stays as it is.
    MI_DISP_INPUTPORT_ATTR_S a = {{3, 5, 1367, 769}, 1366, 768};
    ASSERT_EQ(0, Media_VO_EnableChn(0, 0, &a));
    EXPECT_EQ("MI_DISP_SetInputPortAttr(0, 0, win=2,4,1366x768, src=1366x768)", Entry("MI_DISP_SetInputPortAttr"));
}

TEST_F(MediaLayerTest, EdidReadClampsLengthAndRefusesInvalid) {
    Startup();
    uint8_t edid[600];
    // Steps of 7 make neighbouring bytes differ: 0, 7, 14, 21, which print in hex as "0 7 e 15",
    // the text looked for at the end.
    for (int i = 0; i < 600; ++i) edid[i] = (uint8_t)(i * 7);
    uint8_t out[512];
    uint32_t len = 0;

    // The reported length of 1000 must be cut to 512, the size of the caller's buffer here;
    // copying 1000 bytes would run past its end.
    MIKIT_HdmiSetEdid(edid, 512, 1000, 1);  // the kit reports more than its record holds
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, MI_Media_Vo_GetEdid(0, &len, out));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(512u, len);
    EXPECT_EQ(0, memcmp(edid, out, 512));

    MIKIT_HdmiSetEdid(edid, 128, 128, 0);
    // The 0xEE fill and the length 77 are marks: if both are still there after the refusal,
    // neither output was written.
    memset(out, 0xEE, sizeof(out));
    len = 77;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, MI_Media_Vo_GetEdid(0, &len, out));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(77u, len);
    EXPECT_EQ(0xEE, out[0]);
    // 256 bytes printed "%x " each, then a line break.
    EXPECT_EQ(256, (int)std::count(printed.begin(), printed.end(), ' '));
    // The bytes are printed even when the read is refused, and 256 of them although the length
    // given was 128.
    EXPECT_TRUE(Contains(printed, "0 7 e 15 "));
}

TEST_F(MediaLayerTest, HdmiSinkAndAudioRules) {
    ASSERT_EQ(0, MI_Media_Init());
    struct Row {
        // The first four fields are the input: the sink's kind and the arguments of
        // Media_Hdmi_Start. The others are what the kit must then hold.
        int32_t bHdmi;
        uint32_t sync, rate, depth;
        uint32_t mode, timing, rateCode;
        uint8_t audio;
    };
    // A sink that is not HDMI gets mode 2 instead of 0. Rate 96001 and depth 33 switch audio off,
    // but the start still succeeds. Rate 88200 has no code of its own: it falls back to 3, the
    // code for 48000, and keeps audio on. Sync 3 falls back to timing 9.
    const Row rows[] = {
        {1, 16, 48000, 16, 0, 9, 3, 1},  {0, 16, 48000, 16, 2, 9, 3, 1},   {1, 12, 44100, 16, 0, 10, 2, 1},
        {1, 9, 22050, 16, 0, 5, 1, 1},   {1, 16, 96000, 16, 0, 9, 5, 1},   {1, 16, 96001, 16, 0, 9, 3, 0},
        {1, 16, 48000, 33, 0, 9, 3, 0},  {1, 26, 88200, 24, 0, 39, 3, 1},  {1, 3, 48000, 16, 0, 9, 3, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.sync) + "/" + std::to_string(r.rate));
        MIKIT_HdmiSetSink(1, r.bHdmi);
        testing::internal::CaptureStdout();
        ASSERT_EQ(0, Media_Hdmi_Start(r.sync, r.rate, r.depth));
        std::string out = testing::internal::GetCapturedStdout();
        // Checks both directions: the message must appear for 88200 and must not appear for any
        // other row, including 96001.
        EXPECT_EQ(r.rate == 88200, Contains(out, "enHdmiType err"));
        EXPECT_TRUE(Contains(out, "HDMI start success."));
        MI_HDMI_ATTR_S a;
        ASSERT_EQ(0, MIKIT_HdmiState(&a, nullptr, nullptr));
        EXPECT_EQ(r.mode, a.stVideoAttr.eOutputMode);
        EXPECT_EQ(r.timing, a.stVideoAttr.eTimingType);
        EXPECT_EQ(r.rateCode, a.stAudioAttr.eSampleRate);
        EXPECT_EQ(r.audio, a.stAudioAttr.bEnableAudio);
        // The depth is passed on unchanged even when it turned audio off: the row with 33 expects
        // 33 here.
        EXPECT_EQ(r.depth, a.stAudioAttr.eBitDepth);
        EXPECT_EQ(1, a.stVideoAttr.bEnableVideo);
        EXPECT_EQ(2u, a.stVideoAttr.eInColorType);
        EXPECT_EQ(1, a.stEnInfoFrame.bEnableAviInfoFrame);
        EXPECT_EQ(1, a.stEnInfoFrame.bEnableAudInfoFrame);
        EXPECT_EQ(0, a.stEnInfoFrame.bEnableSpdInfoFrame);
        testing::internal::CaptureStdout();
        // Ends each row stopped, so that the next one opens HDMI again with its own sink.
        EXPECT_EQ(0, Media_Hdmi_Stop());
        EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(), "HDMI stop success."));
    }
    // A value the function would not give, so the 9 below proves that the output is written even
    // though the call returns -1.
    uint32_t code = 1234;
    EXPECT_EQ(-1, Media_Hdmi_ConvertSync(17, &code));
    EXPECT_EQ(9u, code) << "an index without an entry gives 1080p60";
}

TEST_F(MediaLayerTest, SetAudioTurnsAudioOnAndUnmutes) {
    ASSERT_EQ(0, MI_Media_Init());
    // The rate 96001 starts HDMI with audio off, as in the table of the previous test, so the 1
    // checked below can only come from Media_Hdmi_SetAudio.
    ASSERT_EQ(0, Media_Hdmi_Start(16, 96001, 16));
    ASSERT_EQ(0, Media_Hdmi_SetAudio());
    MI_HDMI_ATTR_S a;
    int32_t bMuted = 1;
    MIKIT_HdmiState(&a, nullptr, &bMuted);
    EXPECT_EQ(1, a.stAudioAttr.bEnableAudio);
    EXPECT_EQ(0, bMuted);
    MIKIT_FailNext("MI_HDMI_SetAttr", kCode);
    testing::internal::CaptureStdout();
    // The output was unmuted before this call and is muted after it, so the function mutes first,
    // writes the attributes and unmutes only once the write has succeeded.
    EXPECT_EQ(-1, Media_Hdmi_SetAudio());
    testing::internal::GetCapturedStdout();
    MIKIT_HdmiState(&a, nullptr, &bMuted);
    EXPECT_EQ(1, bMuted) << "a failed write leaves the output muted";
}

TEST_F(MediaLayerTest, AudioStopOnUnconfiguredDeviceDoesNotDisable) {
    ASSERT_EQ(0, MI_Media_Init());
    testing::internal::CaptureStdout();
    // The stop begins by reading the device's attributes, as the teardown order shows. No audio
    // start has run here, so it gives up before either disable call.
    EXPECT_EQ(-1, MI_Media_Ao_stop(0));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Called("MI_AO_DisableChn"));
    EXPECT_FALSE(Called("MI_AO_Disable"));
}

TEST_F(MediaLayerTest, AudioFramesReachTheOutputWithTheirFields) {
    Startup();
    uint8_t pcm[4096];
    for (int i = 0; i < 4096; ++i) pcm[i] = (uint8_t)i;
    // The fields used here are, from the left, bit width first, then the data in third place, time
    // stamp, sequence number and length in bytes.
    MI_AUDIO_FRAME_S f = {1, 1, pcm, 1234, 0, 4096};
    MI_AUDIO_FRAME_S g = {0, 0, pcm, 1300, 7, 2048};
    EXPECT_EQ(0, MI_Media_Ao_SendFrame(0, 0, &f));
    EXPECT_EQ(0, MI_Media_Ao_SendFrame(0, 0, &g));
    EXPECT_EQ(2u, MIKIT_AoFrameCount());
    // 4096 + 2048 = 6144 bytes, the same sum that must follow the header in the WAV file.
    EXPECT_EQ(6144u, MIKIT_AoByteCount());
    auto frames = MIKIT_AoFrames();
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(1u, frames[0].eBitwidth);
    EXPECT_EQ(1234u, frames[0].u64TimeStamp);
    EXPECT_EQ(7u, frames[1].u32Seq);
    EXPECT_EQ(2048u, frames[1].u32Len);
    // Has to exist before the WAV is written: the path "/run/ao.wav" is then found under this root
    // as run/ao.wav.
    mediatest::TempRoot root;
    ASSERT_EQ(0, MIKIT_AoWriteWav("/run/ao.wav"));
    FILE* w = fopen(root.Path("run/ao.wav").c_str(), "rb");
    ASSERT_NE(nullptr, w);
    uint8_t hdr[44];
    ASSERT_EQ(44u, fread(hdr, 1, 44, w));
    fseek(w, 0, SEEK_END);
    EXPECT_EQ(44 + 6144, ftell(w));
    fclose(w);
    EXPECT_EQ(0, memcmp(hdr, "RIFF", 4));
    EXPECT_EQ(2, hdr[22]);                                      // stereo
    // The WAV sample rate is little-endian from byte 24. For 48000 the bytes are 0x80 and 0xBB:
    // 128 + 187 * 256 = 48000. The fourth byte is not looked at.
    EXPECT_EQ(48000u, (uint32_t)(hdr[24] | hdr[25] << 8 | hdr[26] << 16));
}

TEST_F(MediaLayerTest, HotplugFlagFromCallbackAndKitThread) {
    // Straight calls: two events set the flag once; cleared, the next sets it again.
    Media_Hdmi_ClearHotplug();
    EXPECT_EQ(0, HdmiCallBack(0, MI_HDMI_EVENT_HOTPLUG, nullptr, nullptr));
    EXPECT_EQ(0, HdmiCallBack(0, MI_HDMI_EVENT_HOTPLUG, nullptr, nullptr));
    EXPECT_EQ(1, Media_Hdmi_GetHotplug());
    Media_Hdmi_ClearHotplug();
    EXPECT_EQ(0, HdmiCallBack(0, MI_HDMI_EVENT_NO_PLUG, nullptr, nullptr));
    EXPECT_EQ(0, HdmiCallBack(0, 7, nullptr, nullptr));
    // Neither the unplug event nor the unknown event 7 sets the flag, though the callback accepts
    // both with 0.
    EXPECT_EQ(0, Media_Hdmi_GetHotplug());
    EXPECT_EQ(0, HdmiCallBack(0, MI_HDMI_EVENT_HOTPLUG, nullptr, nullptr));
    EXPECT_EQ(1, Media_Hdmi_GetHotplug());
    Media_Hdmi_ClearHotplug();

    // Through the kit's own thread, driven by the sink file under the root.
    mediatest::TempRoot root;
    PLAT_MakeParentDirs("/sim/hdmi-sink");
    // An ASSERT inside this lambda leaves the lambda only; the test itself would go on. Opening
    // with "w" empties the file, so it holds just the new value.
    auto setSink = [&](const char* v) {
        FILE* f = fopen(root.Path("sim/hdmi-sink").c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs(v, f);
        fclose(f);
    };
    // Written before start-up so that the kit's first reading is "plugged" and the first pass
    // finds no change.
    setSink("1");
    // Switched before Startup, so the kit's thread runs on the fake clock from its beginning and
    // moves when the test steps it.
    PLAT_ClockUseFake(nullptr, nullptr);
    Startup();
    ASSERT_TRUE(mediatest::StepKitPass());
    EXPECT_EQ(0, Media_Hdmi_GetHotplug()) << "no change, no event";
    setSink("0");
    ASSERT_TRUE(mediatest::StepKitPass());
    EXPECT_EQ(0, Media_Hdmi_GetHotplug()) << "unplug is only logged";
    // Only the change from "0" back to "1" raises the flag, so a replug takes two passes: one to
    // see the sink gone and one to see it return.
    setSink("1");
    ASSERT_TRUE(mediatest::StepKitPass());
    EXPECT_EQ(1, Media_Hdmi_GetHotplug());
    PLAT_ClockUseReal();
    // TearDown's reset would come too late for this: root is a local and is destroyed when the
    // test body ends, before TearDown runs.
    mediatest::ResetHost();  // joins the kit's thread before the root goes
}

}  // namespace
