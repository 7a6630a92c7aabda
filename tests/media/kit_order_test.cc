// The host kit refuses calls made out of order with codes that have bit 31
// set, and a refused call leaves the module's state as it was.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/media/media_test_util.h"

namespace {

// Resets the host kit around each test, because its module state and call log are shared by the
// whole process. The table test also resets between its cases, since one fixture run covers all of
// them.
class KitOrderTest : public ::testing::Test {
protected:
    void SetUp() override { mediatest::ResetHost(); }
    void TearDown() override { mediatest::ResetHost(); }
};

TEST_F(KitOrderTest, CallsOutOfOrderAreRefused) {
    // The lambdas in the table capture these structures by reference, so they are declared ahead
    // of it and stay alive until the loop has run.
    MI_VDEC_INIT_PARAM_S init = {0};
    MI_VDEC_CHN_ATTR_S chn = {1, 1 << 20, 0, 320, 240, 1, 1, 2};
    MI_VDEC_STREAM_S st = {(uint8_t*)"\0\0\1\x67", 4, 0, 1, 0};
    MI_DISP_PUB_ATTR_S pub = {0, 5, 16};
    MI_AUDIO_ATTR_S ao = {48000, 0, 0, 1, 30, 1024, 0, 2, 0};
    MI_AUDIO_FRAME_S fr = {0, 0, (void*)"abcd", 0, 0, 4};
    MI_SYS_CHN_PORT_S vdec = {MI_KIT_MOD_VDEC, 0, 0, 0}, disp = {MI_KIT_MOD_DISP, 0, 0, 0};
    MI_HDMI_ATTR_S hattr = {};
    MI_HDMI_INIT_PARAM_S hinit = {};
    MI_HDMI_EDID_S edid = {};
    // One refused call: before brings the kit to the state the case needs, call makes the single
    // request under test, and mod and reason name the code it must return.
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<int32_t()> call;
        uint32_t mod, reason;
    };
    // ASSERT_EQ returns only from this lambda, so a failed init is recorded but the case still
    // runs on.
    auto sys = [] { ASSERT_EQ(0, MI_SYS_Init()); };
    // The setups stop one step short of what the call needs, or go one step too far for it.
    // Binding a layer after SetPubAttr but before Enable gives NOT_PERM, while disabling the
    // display with a layer still bound gives BUSY. A new case should follow the same pattern, so
    // that only the last call is out of order.
    const Case cases[] = {
        {"decoder before system init", [] {}, [&] { return MI_VDEC_InitDev(&init); }, MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_INIT},
        {"system init twice", sys, [] { return MI_SYS_Init(); }, MI_KIT_MOD_SYS, MI_KIT_ERR_EXIST},
        {"channel before device init", sys, [&] { return MI_VDEC_CreateChn(0, &chn); }, MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_INIT},
        {"send before start",
         [&] { sys(); MI_VDEC_InitDev(&init); MI_VDEC_CreateChn(0, &chn); },
         [&] { return MI_VDEC_SendStream(0, &st, -1); }, MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_PERM},
        {"destroy a started channel",
         [&] { sys(); MI_VDEC_InitDev(&init); MI_VDEC_CreateChn(0, &chn); MI_VDEC_StartChn(0); },
         [] { return MI_VDEC_DestroyChn(0); }, MI_KIT_MOD_VDEC, MI_KIT_ERR_BUSY},
        {"device deinit with a channel",
         [&] { sys(); MI_VDEC_InitDev(&init); MI_VDEC_CreateChn(0, &chn); },
         [] { return MI_VDEC_DeInitDev(); }, MI_KIT_MOD_VDEC, MI_KIT_ERR_BUSY},
        {"display enable before its attributes", sys, [] { return MI_DISP_Enable(0); }, MI_KIT_MOD_DISP, MI_KIT_ERR_NOT_CONFIG},
        {"layer bind before device enable", [&] { sys(); MI_DISP_SetPubAttr(0, &pub); },
         [] { return MI_DISP_BindVideoLayer(0, 0); }, MI_KIT_MOD_DISP, MI_KIT_ERR_NOT_PERM},
        {"input port before the layer is on",
         [&] { sys(); MI_DISP_SetPubAttr(0, &pub); MI_DISP_Enable(0); },
         [] { return MI_DISP_EnableInputPort(0, 0); }, MI_KIT_MOD_DISP, MI_KIT_ERR_NOT_CONFIG},
        {"bind without a decoder channel", sys, [&] { return MI_SYS_BindChnPort(&vdec, &disp, 0, 0); }, MI_KIT_MOD_SYS, MI_KIT_ERR_UNEXIST},
        {"unbind what is not bound", sys, [&] { return MI_SYS_UnBindChnPort(&vdec, &disp); }, MI_KIT_MOD_SYS, MI_KIT_ERR_UNEXIST},
        {"HDMI open before init", sys, [] { return MI_HDMI_Open(0); }, MI_KIT_MOD_HDMI, MI_KIT_ERR_NOT_INIT},
        {"HDMI attributes before open", sys, [&] { return MI_HDMI_SetAttr(0, &hattr); }, MI_KIT_MOD_HDMI, MI_KIT_ERR_NOT_PERM},
        {"audio enable before attributes", sys, [] { return MI_AO_Enable(0); }, MI_KIT_MOD_AO, MI_KIT_ERR_NOT_CONFIG},
        {"audio frame before the channel is on", [&] { sys(); MI_AO_SetPubAttr(0, &ao); MI_AO_Enable(0); },
         [&] { return MI_AO_SendFrame(0, 0, &fr, -1); }, MI_KIT_MOD_AO, MI_KIT_ERR_NOT_PERM},
        {"audio attributes while enabled", [&] { sys(); MI_AO_SetPubAttr(0, &ao); MI_AO_Enable(0); },
         [&] { return MI_AO_SetPubAttr(0, &ao); }, MI_KIT_MOD_AO, MI_KIT_ERR_NOT_PERM},
        {"audio disable with a channel on",
         [&] { sys(); MI_AO_SetPubAttr(0, &ao); MI_AO_Enable(0); MI_AO_EnableChn(0, 0); },
         [] { return MI_AO_Disable(0); }, MI_KIT_MOD_AO, MI_KIT_ERR_BUSY},
        {"audio channel enabled twice (the other one stays free)",
         [&] { sys(); MI_AO_SetPubAttr(0, &ao); MI_AO_Enable(0); MI_AO_EnableChn(0, 0); ASSERT_EQ(0, MI_AO_EnableChn(0, 1)); },
         [] { return MI_AO_EnableChn(0, 0); }, MI_KIT_MOD_AO, MI_KIT_ERR_NOT_PERM},
        {"display disable with a layer bound",
         [&] { sys(); MI_DISP_SetPubAttr(0, &pub); MI_DISP_Enable(0); MI_DISP_BindVideoLayer(0, 0); },
         [] { return MI_DISP_Disable(0); }, MI_KIT_MOD_DISP, MI_KIT_ERR_BUSY},
        {"EDID read with no sink",
         [&] { sys(); MI_HDMI_Init(&hinit); MI_HDMI_Open(0); MIKIT_HdmiSetSink(0, 0); },
         [&] { return MI_HDMI_ForceGetEdid(0, &edid); }, MI_KIT_MOD_HDMI, MI_KIT_ERR_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the second case would already fail in its setup, because MI_SYS_Init
        // refuses to run twice.
        mediatest::ResetHost();
        c.before();
        int32_t r = c.call();
        EXPECT_EQ(MI_KIT_CODE(c.mod, c.reason), r);
        EXPECT_LT(r, 0) << "bit 31 set: negative as s32";
        // The log is read before any further kit call, so its last entry is the refused one.
        // Searching for " = 0xa0" matches the logged result and not an argument.
        EXPECT_NE(std::string::npos, MIKIT_CallLog().back().find(" = 0xa0")) << "the refusal is logged";
    }
}

TEST_F(KitOrderTest, InjectedFailureLeavesStateAndCountsDown) {
    ASSERT_EQ(0, MI_SYS_Init());
    // The count of 2 makes the next two enables return this code without enabling the device. If
    // one of them had taken effect, the third would not be a plain first enable.
    MIKIT_FailNext("MI_AO_Enable", (int32_t)0xA0160009, 2);
    MI_AUDIO_ATTR_S ao = {48000, 0, 0, 1, 30, 1024, 0, 2, 0};
    ASSERT_EQ(0, MI_AO_SetPubAttr(0, &ao));
    EXPECT_EQ((int32_t)0xA0160009, MI_AO_Enable(0));
    EXPECT_EQ((int32_t)0xA0160009, MI_AO_Enable(0));
    EXPECT_EQ(0, MI_AO_Enable(0)) << "the third call is real, and the device was not enabled before";
    // Entry 0 is the system init and entry 1 the attributes, so entry 2 is the first injected
    // failure. Injected results are thus logged like real ones, while the request to inject takes
    // no entry.
    EXPECT_EQ("MI_AO_Enable(0) = 0xa0160009", MIKIT_CallLog()[2]);
}

}  // namespace

namespace {

// A receiver runs for days and makes a kit call per frame: the call log keeps
// the most recent calls, in order, and does not grow without bound.
TEST(KitCallLog, KeepsTheRecentCallsWithinABound) {
    mediatest::ResetHost();
    ASSERT_EQ(0, MI_SYS_Init());
    uint64_t u64Pts = 0;
    constexpr int kCalls = 300000;
    // Each call carries its own number, so an entry can be recognised by its position in the
    // sequence. The results don't matter here, only that the calls are logged.
    for (int i = 0; i < kCalls; ++i) MI_SYS_GetVersion(nullptr, (uint32_t)i);
    // A different call at the end marks the newest entry, which shows that the log drops old
    // entries and not new ones.
    ASSERT_EQ(0, MI_SYS_GetCurPts(&u64Pts));
    std::vector<std::string> log = MIKIT_CallLog();
    // The bound is well below the 300000 calls made, so it holds only if old entries are
    // discarded. The lower limit keeps a log that is nearly empty from passing.
    EXPECT_LE(log.size(), 100000u);
    EXPECT_GE(log.size(), 1000u);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("MI_SYS_GetCurPts()", log.back());
    const std::string strLast = "MI_SYS_GetVersion(len=" + std::to_string(kCalls - 1) + ")";
    // Only the start of the entry is compared, since a result may follow the arguments. The
    // closing bracket is part of it, so 299999 can't match a longer number.
    EXPECT_EQ(strLast, log[log.size() - 2].substr(0, strLast.size()));
    const std::string strBefore = "MI_SYS_GetVersion(len=" + std::to_string(kCalls - 2) + ")";
    EXPECT_EQ(strBefore, log[log.size() - 3].substr(0, strBefore.size()));
    // Drops the long log, so that later tests in the same process start with an empty one.
    mediatest::ResetHost();
}

}  // namespace
