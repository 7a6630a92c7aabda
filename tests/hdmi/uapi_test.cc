// The chip-type dispatch layer: the driver chosen by chip type, arguments
// handed on, the selecting port of a route, and -4 outside types 0-3.
#include <gtest/gtest.h>

#include "hdmi/drivers/av_uapi.h"
#include "hdmi/drivers/fake/fake_drv.h"

// Checks the dispatch layer against the recording fake driver, whose call list names the chip, the
// function and the port index. One test walks the chip types with a hook that returns a marker
// value; the other covers routes and null arguments. The fake's state is global, so it is reset
// before calls are counted.
TEST(UapiTest, ChipTypeSelectsTheDriver) {
    struct Case {
        uint32_t u32Type;
        AvRet s32Want;
        const char* pszCall;  // "" when no driver is called
    } const cases[] = {
        {0, 7, "2k1 TxMuteTmds 4"}, {1, 7, "2k2 TxMuteTmds 4"}, {2, 7, "2k6 TxMuteTmds 4"},
        {3, 7, "2k8 TxMuteTmds 4"}, {4, -4, ""},                {6, -4, ""},
    };
    for (const Case& c : cases) {
        FAKE_DrvReset();
        uint8_t u8Seen = 0;
        // The 7 can only come from this hook, so seeing it in the result proves that the driver's
        // return value is passed back.
        FAKE_DrvHooks().TxMuteTmds = [&](AvPort*, uint8_t u8Close) {
            u8Seen = u8Close;
            return 7;
        };
        AvDevice stDev{};
        stDev.type = c.u32Type;
        AvPort stPort{};
        stPort.device = &stDev;
        stPort.index = 4;
        EXPECT_EQ(c.s32Want, AvUapiTxMuteTmds(&stPort, 1));
        std::vector<std::string> calls = FAKE_DrvCalls();
        if (*c.pszCall == 0) {
            EXPECT_TRUE(calls.empty());
        } else {
            // Comparing the whole list also proves that no second driver was called.
            EXPECT_EQ(std::vector<std::string>{c.pszCall}, calls);
            EXPECT_EQ(1, u8Seen);
        }
    }
}

TEST(UapiTest, RouteUsesTheDestinationsChipAndNullsAreRefused) {
    FAKE_DrvReset();
    AvDevice stSrcDev{}, stDesDev{};
    // Type 9 has no driver, so the route succeeds only if the source's type is not used for the
    // choice.
    stSrcDev.type = 9;
    stDesDev.type = 2;
    AvPort stSrc{}, stDes{};
    stSrc.device = &stSrcDev;
    stDes.device = &stDesDev;
    stDes.index = 5;
    EXPECT_EQ(0, AvUapiConnectPort(&stSrc, &stDes, 2));
    EXPECT_EQ(std::vector<std::string>{"2k6 ConnectPort 5"}, FAKE_DrvCalls());
    EXPECT_EQ(-4, AvUapiDeviceInit(nullptr));
    EXPECT_EQ(-4, AvUapiResetPort(nullptr));
    // This port is not null but its device is, which is refused in the same way.
    AvPort stOrphan{};
    EXPECT_EQ(-4, AvUapiResetPort(&stOrphan));
    // Still the single ConnectPort entry: the refused calls reached no driver.
    EXPECT_EQ(1u, FAKE_DrvCalls().size());
    EXPECT_EQ(0, AvUapiDeviceInit(&stDesDev));
    EXPECT_EQ("2k6 DeviceInit dev", FAKE_DrvCalls().back());
}
