// The host board's HDMI wiring: the chip's bus node, the display's plug file
// and the kit's view of the chip's input.
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/chip_model.h"
#include "platform/host/hdmi_link.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/platform.h"

namespace {

class HdmiLink : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rptglue_link.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        setenv("RX_ROOT", m_root.c_str(), 1);
        PLAT_ReloadRoot();
        ASSERT_EQ(mkdir((m_root + "/sim").c_str(), 0755), 0);
        MIKIT_Reset();
        HLINK_Uninstall();
        HLINK_Install();
        HLINK_Refresh();  // power-on
        m_fd = PLAT_OpenDev("/dev/i2c-0", O_RDWR);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override {
        if (m_fd >= 0) PLAT_DevClose(m_fd);
        HLINK_Uninstall();
        MIKIT_Reset();
        std::string cmd = "rm -rf '" + m_root + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << m_root;
        unsetenv("RX_ROOT");
        PLAT_ReloadRoot();
    }
    // One register read as the host I2C functions make it; the ioctl's result.
    int Read(uint8_t* pu8Addr, uint16_t u16AddrLen, uint8_t* pu8Val, uint16_t u16ValLen = 1, uint16_t u16Flags0 = 0) {
        struct i2c_msg m[2];
        m[0] = {0x58, u16Flags0, u16AddrLen, pu8Addr};
        m[1] = {0x58, I2C_M_RD, u16ValLen, pu8Val};
        struct i2c_rdwr_ioctl_data d = {m, 2};
        return PLAT_Ioctl(m_fd, I2C_RDWR, &d);
    }
    void SinkFile(const char* pszText) {
        FILE* f = fopen((m_root + "/sim/hdmi-sink").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(pszText, f);
        fclose(f);
    }
    std::string m_root;
    int m_fd = -1;
};

TEST_F(HdmiLink, BusNodeMovesRegisterBytesOfBothWidths) {
    ASSERT_EQ(PLAT_Ioctl(m_fd, I2C_SLAVE, reinterpret_cast<void*>(uintptr_t{0x58})), 0);
    const uint8_t w16[3] = {0x12, 0x34, 0x5A};  // page 0x12, register 0x34
    EXPECT_EQ(PLAT_DevWrite(m_fd, w16, sizeof(w16)), 3);
    EXPECT_EQ(HCHIP_Peek(0, 0x1234), 0x5A);
    const uint8_t w8[2] = {0x77, 0xA5};  // page 0, register 0x77
    EXPECT_EQ(PLAT_DevWrite(m_fd, w8, sizeof(w8)), 2);
    EXPECT_EQ(HCHIP_Peek(0, 0x0077), 0xA5);
    uint8_t a16[2] = {0x12, 0x34}, a8[1] = {0x77}, v = 0;
    EXPECT_EQ(Read(a16, 2, &v), 2);
    EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(Read(a8, 1, &v), 2);
    EXPECT_EQ(v, 0xA5);
}

TEST_F(HdmiLink, BusNodeRefusesWhatTheChipCannotAnswer) {
    uint8_t a[3] = {0x12, 0x34, 0}, v[2] = {0, 0};
    struct Case {
        const char* pszName;
        uint16_t u16AddrLen, u16ValLen, u16Flags0;
    } cases[] = {{"no address", 0, 1, 0}, {"three address bytes", 3, 1, 0}, {"two bytes read", 2, 2, 0},
                 {"address message reads", 2, 1, I2C_M_RD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        errno = 0;
        EXPECT_EQ(Read(a, c.u16AddrLen, v, c.u16ValLen, c.u16Flags0), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(PLAT_Ioctl(m_fd, I2C_FUNCS, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    // A write before the slave is chosen, and one of a wrong size.
    const uint8_t w[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(PLAT_DevWrite(m_fd, w, 3), -1);
    ASSERT_EQ(PLAT_Ioctl(m_fd, I2C_SLAVE, reinterpret_cast<void*>(uintptr_t{0x58})), 0);
    EXPECT_EQ(PLAT_DevWrite(m_fd, w, 4), -1);
    EXPECT_EQ(errno, EINVAL);
    // A chip that does not answer.
    HCHIP_SetDead(0, true);
    EXPECT_EQ(Read(a, 2, v), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    EXPECT_EQ(PLAT_DevWrite(m_fd, w, 3), -1);
    EXPECT_EQ(errno, EREMOTEIO);
}

TEST_F(HdmiLink, DisplayFollowsTheSinkFile) {
    const struct {
        const char* pszFile;  // nullptr: no file
        int32_t bPlugged;
    } cases[] = {{"0", 0}, {"1", 1}, {"0\n", 0}, {nullptr, 1}, {"x", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszFile ? c.pszFile : "(none)");
        if (c.pszFile != nullptr) SinkFile(c.pszFile);
        else remove((m_root + "/sim/hdmi-sink").c_str());
        HLINK_Refresh();
        EXPECT_EQ(HLINK_DisplayPlugged(), c.bPlugged);
        EXPECT_EQ(HCHIP_Peek(0, 0x60F1) & 0x01, c.bPlugged);  // output 4's hot-plug level
    }
}

// The kit's sink is the chip's input: unplugged (no EDID to read) while the
// input's hot-plug is low; plugged when it is high, and before the chip
// wrote its EDID RAM the EDID read is not valid.
TEST_F(HdmiLink, KitSeesTheChipsInput) {
    for (uint8_t u8Hpa : {0, 1}) {
        SCOPED_TRACE(u8Hpa);
        MIKIT_Reset();
        HCHIP_Poke(0, 0x00BB, u8Hpa);
        ASSERT_EQ(MI_SYS_Init(), 0);
        MI_HDMI_INIT_PARAM_S stInit{};
        ASSERT_EQ(MI_HDMI_Init(&stInit), 0);
        ASSERT_EQ(MI_HDMI_Open(0), 0);
        MI_HDMI_SINK_INFO_S stSink{};
        ASSERT_EQ(MI_HDMI_GetSinkInfo(0, &stSink), 0);
        EXPECT_EQ(stSink.bConnected, u8Hpa);
        MI_HDMI_EDID_S stEdid{};
        int32_t s32Ret = MI_HDMI_ForceGetEdid(0, &stEdid);
        EXPECT_EQ(s32Ret == 0, u8Hpa == 1);
        if (s32Ret != 0) continue;
        EXPECT_EQ(stEdid.bEdidValid, 0);
        EXPECT_EQ(stEdid.au8Edid[1], 0x00) << "the kit's own EDID is not shown";
    }
}

}  // namespace
