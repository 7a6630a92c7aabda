// Steps of start and stop sequences: the line a failed step prints, where it
// goes, and the result the caller returns.
#include "base/step.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"

namespace {

TEST(Step, FailedStepPrintsItsLineAndGivesMinusOne) {
    const struct {
        const char* name;
        int32_t ret;
        int32_t want;
        const char* line;
    } cases[] = {
        {"Config_init", 0, 0, ""},
        {"Config_init", -1, -1, "Config_init failed with 0xffffffff!\n"},
        {"MI_DISP_Enable", (int32_t)0xA0048006u, -1, "MI_DISP_Enable failed with 0xa0048006!\n"},
        {nullptr, 5, -1, "failed with 0x5!\n"},
    };
    // A zero result prints nothing and comes back as 0; a nonzero one, the positive 5 as well as
    // -1, comes back as -1. The line shows the 32 bits in hex, so -1 reads 0xffffffff. Without a
    // name the line starts at "failed".
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        int32_t got = RX_StepOut(c.name, c.ret);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(got, c.want);
    }
}

TEST(Step, LoggedStepIsAnErrorRecordOfTheCaller) {
    FILE* err = tmpfile();
    ASSERT_NE(err, nullptr);
    LOG_SetStreams(stdout, err);
    EXPECT_EQ(RX_STEP_LOG(nullptr, 0), 0);
    EXPECT_EQ(RX_STEP_LOG("Media_VO_DisableChn", -1), -1);
    EXPECT_EQ(RX_STEP_LOG(nullptr, 0x10), -1);
    // The log lets go of err here, before fclose, so that no later record goes to a closed stream.
    LOG_SetStreams(nullptr, nullptr);
    std::string text;
    rewind(err);
    for (int ch = fgetc(err); ch != EOF; ch = fgetc(err)) text += (char)ch;
    fclose(err);
    // gtest compiles a test body as the method TestBody, so this name appears only if the record
    // takes its function from where RX_STEP_LOG stands.
    EXPECT_NE(text.find("TestBody"), std::string::npos) << text;  // the caller's function
    EXPECT_NE(text.find("Media_VO_DisableChn failed with 0xffffffff!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] err: failed with 0x10!\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("failed with 0!"), std::string::npos) << text;
}

}  // namespace
