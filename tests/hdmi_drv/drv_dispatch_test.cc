// Dispatch layer: every operation reaches its chip's driver; an unknown chip
// type answers -4 and touches nothing.
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

class Dispatch : public DrvTest {};

TEST_F(Dispatch, UnknownChipTypeAnswersMinusFourWithAnEmptyTrace) {
    AvDevice* d = MakeDevice(4);
    AvPort* in = AddPort(d, 0, 0);
    AvPort* out = AddPort(d, 5, 4);
    uint8_t b[512] = {0};
    uint8_t hpd = 7;
    EXPECT_EQ(-4, AvUapiDeviceInit(d));
    EXPECT_EQ(-4, AvUapiConnectPort(in, out, 2));
    EXPECT_EQ(-4, AvUapiTxRoutine(out));
    EXPECT_EQ(-4, AvUapiTxGetHpdStatus(out, &hpd));
    EXPECT_EQ(7, hpd);
    EXPECT_EQ(-4, AvUapiTxReadEdid(out, b, 256));
    EXPECT_EQ(-4, AvUapiCecSend(out));
    EXPECT_TRUE(HCHIP_Trace().empty());
}

}  // namespace
