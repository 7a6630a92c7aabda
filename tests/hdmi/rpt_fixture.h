// A device-layer fixture for the repeater tests: a fresh layer over the fake
// chip driver, captured output, a stepped clock and a callback table that
// records every notification.
#ifndef RX_TESTS_HDMI_RPT_FIXTURE_H
#define RX_TESTS_HDMI_RPT_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "hdmi/av_reg.h"
#include "hdmi/drivers/fake/fake_drv.h"
#include "hdmi/rpt_manager.h"
#include "platform/platform.h"

// Turns the layer's callbacks into plain strings that a test can compare in order. SetUp resets
// the layer and the fake driver and fills stTable with handlers that capture nothing, so they
// reach the running fixture through the static s_pCur. A notification goes from its handler
// through P, which formats it, to Note, which stores it and then runs the test's own hook.
// StartLikeTheApplication passes stTable to the layer, so it has to run after SetUp.
class RptFixture : public ::testing::Test {
protected:
    // Note dereferences this without a check, so notifications may arrive only between SetUp and
    // the end of TearDown.
    static RptFixture* s_pCur;
    std::vector<std::string> vecEvents;  // "in 0 ev 1", "out 4 hdcpver 0" ...
    // Runs after the event is stored, so the hook finds its own event last in vecEvents. Left
    // empty, it is skipped.
    std::function<void(RPT_DEVICE_NODE_S*, uint16_t, const std::string&)> onEvent;
    uint32_t u32SleptMs = 0;
    RPT_FUN_HANDLER_S stTable{};

    static void Note(RPT_DEVICE_NODE_S* h, uint16_t u16Port, const std::string& s) {
        s_pCur->vecEvents.push_back(s);
        if (s_pCur->onEvent) s_pCur->onEvent(h, u16Port, s);
    }
    // A negative arg means there is no argument: P("in", 0, 1) gives "in 0 1" and P("6g", 4) gives
    // "6g 4". The 64-bit type keeps large uint32_t codes positive.
    static std::string P(const char* what, uint16_t port, int64_t arg = -1) {
        std::string s = std::string(what) + " " + std::to_string(port);
        return arg < 0 ? s : s + " " + std::to_string(arg);
    }
    // Adds up the requested time, so a test can check the total of the waits.
    static void OnSleep(uint32_t u32Ms, void* pUser) { ((RptFixture*)pUser)->u32SleptMs += u32Ms; }

    void SetUp() override {
        s_pCur = this;
        Klm_TestReset();
        FAKE_DrvReset();
        AvPrintCapture(true);
        PLAT_ClockUseFake(OnSleep, this);
        stTable.pfnInputPortEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p, uint32_t c) {
            Note(h, p, P("in", p, c));
            return 0;
        };
        stTable.pfnInputPortHdcpEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p, uint32_t c) {
            Note(h, p, P("inhdcp", p, c));
            return 0;
        };
        stTable.pfnOutputPortEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p, uint32_t c) {
            Note(h, p, P("out", p, c));
            return 0;
        };
        stTable.pfnOutputPortHdcpVersionEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p, uint32_t c) {
            Note(h, p, P("hdcpver", p, c));
            return 0;
        };
        stTable.pfnOutputPortWithHdcpEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p) {
            Note(h, p, P("withhdcp", p));
            return 0;
        };
        stTable.pfnOutputPortWithOutHdcpEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p) {
            Note(h, p, P("nohdcp", p));
            return 0;
        };
        // The EDID pointer is dropped; the event records just the port.
        stTable.pfnOutputPortEdidEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p, uint8_t*) {
            Note(h, p, P("edid", p));
            return 0;
        };
        stTable.pfnOutputPortEdidErrorEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p) {
            Note(h, p, P("edierr", p));
            return 0;
        };
        stTable.pfnOutputPort6GMuteEvent = [](RPT_DEVICE_NODE_S* h, uint16_t p) {
            Note(h, p, P("6g", p));
            return 0;
        };
    }
    void TearDown() override {
        // The layer is reset while s_pCur is still set, so a callback made during the reset would
        // still find its fixture.
        Klm_TestReset();
        FAKE_DrvReset();
        AvPrintCapture(false);
        PLAT_ClockUseReal();
        s_pCur = nullptr;
    }

    // The application's start-up calls; the handle.
    RPT_DEVICE_NODE_S* StartLikeTheApplication(const uint8_t* pu8Edid) {
        // ASSERT_ macros need a void function, so these are EXPECT_ checks: after a failure the
        // sequence runs on, and the returned handle may be null.
        EXPECT_EQ(0, Klm_InitRptDevice(1));
        RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, &stTable);
        EXPECT_NE(nullptr, h);
        EXPECT_EQ(0, Klm_EnableDevicePort(h, DEVICE_PORT_TYPE_HDMI_IN, 0));
        EXPECT_EQ(0, Klm_EnableDevicePort(h, DEVICE_PORT_TYPE_HDMI_OUT, 4));
        EXPECT_EQ(0, Klm_EnableDevice(h));
        EXPECT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 0, h, 4, 2));
        EXPECT_EQ(0, Klm_SetRptDeviceInputPortEdid(h, 0, pu8Edid));
        EXPECT_EQ(0, Klm_SetRptDeviceForceVideoHdcpEncrypt(h, 0, 0));
        return h;
    }
    static AvPort* Port(RPT_DEVICE_NODE_S* h, uint16_t u16Index) {
        return Klm_GetDevicePort(h->pstRptDeviceAttr, u16Index);
    }
    // Captured text with the source line numbers of "%s:%d " lines as "N".
    static std::string Printed() {
        // "Klm_InitRptDevice:123 " becomes "Klm_InitRptDevice:N ", so expected texts survive edits
        // that move source lines.
        return std::regex_replace(AvPrintTake(), std::regex("(Klm_[A-Za-z0-9_]+):[0-9]+ "), "$1:N ");
    }
};

#endif  // RX_TESTS_HDMI_RPT_FIXTURE_H
