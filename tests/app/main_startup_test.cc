// Start-up sequence against the stand-ins: the order of the steps and their
// arguments, fatal and logged failures, the frame-count file, the hot-plug
// flag raised while the media pipeline starts.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/call_log.h"
#include "app/main_server.h"
#include "hdmi/fake/rpt_fake.h"
#include "media/fake/media_fake.h"
#include "tests/app/main_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class MainStartupTest : public MainFixture {
protected:
    // Start-up with stdout captured; its result.
    int Start(std::string* pOut) {
        // The capture spans the start-up alone, so pOut holds nothing from an earlier start in the
        // same test. Messages that go to the log are read through LogText() instead, which is why
        // some tests search both.
        testing::internal::CaptureStdout();
        int s32Ret = MAIN_Startup();
        *pOut = testing::internal::GetCapturedStdout();
        return s32Ret;
    }
    // The recorded lines without the chip poll thread's calls.
    static Lines MainThreadCalls() {
        Lines out;
        // rfind(prefix, 0) matches at position 0 only, so it is a "starts with" test. How many
        // poll lines there are and where they fall depends on thread timing, so with them left in,
        // an exact comparison would differ from run to run.
        for (const std::string& s : FAKE_CallLog())
            if (s.rfind("Klm_GetDeviceOutputPortHpdStatus", 0) != 0 && s.rfind("Klm_DeviceEnableRunning", 0) != 0)
                out.push_back(s);
        return out;
    }
};

TEST_F(MainStartupTest, StepsInTheirOrder) {
    // The configuration is written below this directory. Without it start-up still returns 0 but
    // prints "Config_init failed", and the check further down that the output holds no "failed"
    // would trip. "/dev" can stay missing because the message for the frame-count file does not
    // contain that word.
    ASSERT_EQ(mkdir((m_root + "/etc").c_str(), 0755), 0);
    std::string out;
    ASSERT_EQ(Start(&out), 0);
    // The full list is compared, so a call that is added, dropped, moved or given another argument
    // fails the test. Some of the order matters to the hardware: pin 86, the repeater's reset
    // line, is held at 0 for sleep(50) and set back to 1 before the first Klm_ call. When a step
    // is added to start-up, its line belongs here at the place where it runs.
    const Lines want = {
        "WdtStart()",
        "GPIO_INIT(86)",
        "GPIO_SET_DIR_OUT(86)",
        "GPIO_SET_VALUE(86,0)",
        "sleep(50)",
        "GPIO_SET_VALUE(86,1)",
        "Klm_InitRptDevice(1)",
        "Klm_CreateRptDevice(0)",
        "Klm_EnableDevicePort(0,0)",
        "Klm_EnableDevicePort(5,4)",
        "Klm_EnableDevice()",
        "Klm_BindDviceSrcPortToDesPort(0,4,2)",
        "Klm_SetRptDeviceInputPortEdid(0,default)",
        "Klm_SetRptDeviceForceVideoHdcpEncrypt(0,0)",
        "UartOpen(1)",
        "UartSetAttribute(1,9,8,0,0)",
        "UartRegisterRecvProc(1,proc)",
        "UartRecvRunning()",
        "GPIO_INIT(72)",
        "GPIO_SET_DIR_OUT(72)",
        "GPIO_SET_VALUE(72,1)",
        "ImageInit()",
        "KeyInit()",
        "KeyAttach(proc)",
        "KeyStart()",
        "MAIN_SetNetWork_start()",
        "MAIN_Netserver_DefConifg()",
        "MAIN_Net_Conifg(eth0)",
        "Dhcpclient_Init(eth0)",
        "Dhcpclient_Switch(1)",
        "Dhcpclient_Attach()",
        "Dhcpclient_Start()",
        "Webserver_Init()",
        "Webserver_RegisterProc(proc)",
        "Webserver_Start(/customer/webd.conf,80)",
        "devsearch_client_init(eth0,KLM-T3900,RX,239.255.255.250,8002)",
        "WdtKeepAlive()",
        "sleep(4000)",
        "MEDIA_LIST_Init()",
        "MEDIA_LIST_AudioInit()",
        "MI_Media_Init()",
        "MI_Media_vdecInit()",
        "MI_Media_Vdec_CreateChn(0,1,1920,1080)",
        "MI_Media_Vo_Start(0,0x800080,16)",
        "MI_Media_VdecBindDisp(0,0)",
        "MI_Media_Ao_start(2,48000,48000,1,1,1024)",
        "Media_Hdmi_Start(16,48000,16)",
        "MAIN_MediaSend_Start()",
        "WdtKeepAlive()",
        "MAIN_ShowNoSignal()",
        // The sink has not reported HDCP: the no-signal screen opens the output without it.
        "Klm_SetRptDeviceOutPutPortHdcpVersion(4,0)",
        "Klm_SetRptDeviceOutputPortClose(4,0)",
    };
    EXPECT_EQ(MainThreadCalls(), want);

    const MAIN_SERVER_ATTR_S& a = g_stMainServerAttr;
    // MAIN_Startup() returns before any loop pass, so the state is still the one the loop begins
    // from. Only MAIN_Run() goes on into the loop.
    EXPECT_EQ(a.enState.load(), MAIN_STATE_IDLE);
    EXPECT_EQ(a.bStarted, 1);
    EXPECT_EQ(g_bNetReady.load(), 1);
    EXPECT_STREQ(a.azModel, "KLM-T3900");
    EXPECT_STREQ(a.azType, "RX");
    EXPECT_EQ(a.stRptAttr.s32ResetGpio, 86);
    EXPECT_EQ(a.stRptAttr.bRunning.load(), 1);
    EXPECT_EQ(a.stUartAttr.bOpen, 1);
    EXPECT_EQ(a.stMediaAttr.bRunning.load(), 1);
    EXPECT_EQ(a.stMediaAttr.stStillAttr.u32Format, 2u);
    EXPECT_EQ(a.stNetServerAttr.stDevsearchAttr.bRunning, 1);
    EXPECT_EQ(a.stNetServerAttr.stWebserverAttr.bRunning, 1);
    EXPECT_EQ(a.stNetServerAttr.stDhcpclientAttr.bRunning, 1);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    // The configuration was loaded from the root given (defaults written).
    struct stat st;
    EXPECT_EQ(stat((m_root + "/etc/app.ini").c_str(), &st), 0);
}

TEST_F(MainStartupTest, MainRunEntersTheLoop) {
    // The limit has to be set before MAIN_Run(), which returns once the loop has made that many
    // passes. No discovery reply is prepared, so the second pass runs one query, fails and stays
    // in DISCOVER.
    MAIN_SetLoopPasses(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(MAIN_Run(), 0);
    testing::internal::GetCapturedStdout();
    // IDLE -> DISCOVER, then a failed query and its 1 s pause.
    EXPECT_EQ(g_stMainServerAttr.enState.load(), MAIN_STATE_DISCOVER);
    EXPECT_EQ(FAKE_CallCount("devsearch_client_discover(2000)"), 1);
    // Start-up itself sleeps for 50 and 4000, so only the last entry belongs to the loop.
    EXPECT_EQ(m_sleeps.back(), 1000u);
    EXPECT_NE(LogText().find("receiver loop started"), std::string::npos);
}

// Fatal steps end the start-up with -1 after one line naming the step; what
// came before ran, what comes after did not.
TEST_F(MainStartupTest, FatalSteps) {
    // Each row brackets its failing step between a call made earlier and one that would follow, so
    // a step moved across either of them shows up here. The names end in "(" to match the whole
    // call name. The code 0xffffffff is the forced result -1 printed as unsigned 32-bit hex; the
    // repeater row has no code because that step is judged by its handle being NULL.
    const struct {
        const char* fail;
        const char* text;
        const char* ran;      // made before the failure
        const char* notRun;   // must not have been made
    } cases[] = {
        {"Klm_CreateRptDevice", "MAIN_RptInit failed!!! pstRptHandle is NULL\n", "Klm_InitRptDevice(", "UartOpen("},
        {"UartOpen", "MAIN_Uart_Init failed with 0xffffffff!\n", "Klm_CreateRptDevice(", "UartRegisterRecvProc("},
        {"UartRecvRunning", "MAIN_Uart_RecvStart failed with 0xffffffff!\n", "UartRegisterRecvProc(", "ImageInit("},
        {"ImageInit", "MAIN_Image_Init failed with 0xffffffff!\n", "UartRecvRunning(", "KeyInit("},
        {"KeyStart", "MAIN_KeyScan_start failed with 0xffffffff!\n", "KeyAttach(", "MAIN_SetNetWork_start("},
        {"Dhcpclient_Init", "MAIN_Dhcpclient_Start failed with 0xffffffff!\n", "MAIN_Net_Conifg(", "Webserver_Init("},
        {"Webserver_Start", "MAIN_Webserver_Start failed with 0xffffffff!\n", "Dhcpclient_Start(",
         "devsearch_client_init("},
        {"devsearch_client_init", "MAIN_Devsearchserver_Start failed with 0xffffffff!\n", "Webserver_Start(",
         "sleep(4000)"},
        {"MI_Media_Vo_Start", "MAIN_Media_Start failed with 0xffffffff!\n", "sleep(4000)", "MAIN_MediaSend_Start("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        // Drops the previous row's forced failure and its recorded calls. Otherwise the repeater
        // failure of the first row would end every later start-up before its own step, and old
        // calls would satisfy or break the index checks.
        FAKE_Reset();
        FAKE_SetResult(c.fail, -1);
        std::string out;
        EXPECT_EQ(Start(&out), -1);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_GE(FAKE_CallIndex(c.ran), 0);
        EXPECT_EQ(FAKE_CallIndex(c.notRun), -1);
        EXPECT_EQ(FAKE_CallIndex("MAIN_ShowNoSignal("), -1);
        // The chip poll thread does not outlive a failed start-up.
        EXPECT_EQ(g_stMainServerAttr.stRptAttr.bPollStarted, 0);
    }
}

TEST_F(MainStartupTest, NoRepeaterHandleStartsNothingElse) {
    FAKE_SetResult("Klm_CreateRptDevice", -1);
    std::string out;
    EXPECT_EQ(Start(&out), -1);
    // The line is the last one printed.
    const std::string last = "MAIN_RptInit failed!!! pstRptHandle is NULL\n";
    // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap to a
    // huge offset and substr() would throw instead of reporting a plain failure.
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
    for (const char* s : {"UartOpen(", "UartRecvRunning(", "KeyStart(", "MAIN_SetNetWork_start(", "Dhcpclient_Start(",
                          "Webserver_Start(", "devsearch_client_init(", "Klm_EnableDevicePort("})
        EXPECT_EQ(FAKE_CallIndex(s), -1) << s;
    EXPECT_EQ(g_stMainServerAttr.stRptAttr.bPollStarted, 0);
}

TEST_F(MainStartupTest, WebServerFailureEndsAfterDhcpAndNetworkThread) {
    FAKE_SetResult("Webserver_Start", -1);
    std::string out;
    EXPECT_EQ(Start(&out), -1);
    EXPECT_NE(out.find("Webserver_Start failed with 0xffffffff!\n"), std::string::npos);
    EXPECT_NE(out.find("MAIN_Webserver_Start failed with 0xffffffff!\n"), std::string::npos);
    int net = FAKE_CallIndex("MAIN_SetNetWork_start(");
    int dhcp = FAKE_CallIndex("Dhcpclient_Start(");
    int web = FAKE_CallIndex("Webserver_Start(");
    // A call that was not made has index -1, which would pass the "less than" checks below, so the
    // two earlier calls are asserted first. The web server needs no such check, as an index above
    // a valid one is itself valid.
    ASSERT_GE(net, 0);
    ASSERT_GE(dhcp, 0);
    EXPECT_LT(net, dhcp);
    EXPECT_LT(dhcp, web);
    // A failed start-up does not undo the DHCP step: the client stays marked as running, and only
    // the web server is not.
    EXPECT_EQ(g_stMainServerAttr.stNetServerAttr.stDhcpclientAttr.bRunning, 1);
    EXPECT_EQ(g_stMainServerAttr.stNetServerAttr.stWebserverAttr.bRunning, 0);
    // The 4000 pause comes after the discovery client's start, which is not reached here. The
    // empty() test comes first because back() on an empty vector is undefined.
    EXPECT_TRUE(m_sleeps.empty() || m_sleeps.back() != 4000u);
}

// Steps whose failure is only printed.
TEST_F(MainStartupTest, LoggedSteps) {
    const struct {
        const char* fail;
        const char* text;
    } cases[] = {
        {"WdtStart", "WdtStart failed with 0xffffffff!\n"},
        {"MAIN_SetNetWork_start", "MAIN_SetNetWork_start failed with 0xffffffff!\n"},
        {"MAIN_Net_Conifg", "MAIN_Net_Conifg failed with 0xffffffff!\n"},
        {"MAIN_MediaSend_Start", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        FAKE_Reset();
        FAKE_SetResult(c.fail, -1);
        std::string out;
        EXPECT_EQ(Start(&out), 0);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        // The no-signal screen is the last step of start-up, so finding it shows that the failure
        // did not cut the sequence short.
        EXPECT_GE(FAKE_CallIndex("MAIN_ShowNoSignal("), 0);
        EXPECT_EQ(g_stMainServerAttr.enState.load(), MAIN_STATE_IDLE);
    }
}

TEST_F(MainStartupTest, MissingFilesOnlyLog) {
    // Neither "/dev" nor "/etc" under the root: the frame-count file cannot
    // be opened and the configuration cannot be stored; both only print.
    std::string out;
    ASSERT_EQ(Start(&out), 0);
    EXPECT_EQ(g_stMainServerAttr.stMediaThread.pfFramCnt, nullptr);
    EXPECT_NE(LogText().find("fopen /dev/fram_cnt err No such file or directory"), std::string::npos) << LogText();
    EXPECT_NE(out.find("Config_init failed with 0xffffffff!\n"), std::string::npos) << out;
    EXPECT_GE(FAKE_CallIndex("MAIN_ShowNoSignal("), 0);

    // With "/dev", the file is created and kept open.
    ASSERT_EQ(mkdir((m_root + "/dev").c_str(), 0755), 0);
    ASSERT_EQ(Start(&out), 0);
    EXPECT_NE(g_stMainServerAttr.stMediaThread.pfFramCnt, nullptr);
    struct stat st;
    EXPECT_EQ(stat((m_root + "/dev/fram_cnt").c_str(), &st), 0);
}

// Open descriptors of this process on the frame-count file under the root.
int FramCntFds(const std::string& strRoot) {
    // Each entry in /proc/self/fd is a symbolic link to what the descriptor has open, so the count
    // comes from comparing link targets with the file's path. The targets are resolved paths, so
    // strRoot must be absolute and free of links itself or nothing matches. A result of -1 means
    // the directory could not be read, and it differs from both counts the tests expect.
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    for (struct dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
        char azLink[512];
        ssize_t len = readlinkat(dirfd(d), e->d_name, azLink, sizeof(azLink) - 1);
        if (len <= 0) continue;
        // readlinkat() does not terminate the text, and the size passed above leaves one byte free
        // for this. The entries "." and ".." are not links, so the call fails on them and they are
        // skipped.
        azLink[len] = '\0';
        if (strRoot + "/dev/fram_cnt" == azLink) ++n;
    }
    closedir(d);
    return n;
}

TEST_F(MainStartupTest, SecondStartClosesWhatTheFirstLeftOpen) {
    ASSERT_EQ(mkdir((m_root + "/dev").c_str(), 0755), 0);
    std::string out;
    ASSERT_EQ(Start(&out), 0);
    EXPECT_EQ(FramCntFds(m_root), 1);
    ASSERT_EQ(Start(&out), 0);
    // If the second start replaced pfFramCnt without closing the old file, two descriptors would
    // point at it and the count would be 2.
    EXPECT_EQ(FramCntFds(m_root), 1) << "the first start's file is closed";
    EXPECT_NE(g_stMainServerAttr.stMediaThread.pfFramCnt, nullptr);

    // The reset alone: the file closed, every part of the record back to 0,
    // the network ready.
    MAIN_SERVER_ATTR_S* p = &g_stMainServerAttr;
    // These fields are given non-zero values first so that a 0 afterwards proves the reset wrote
    // them. Others in the table, such as enState and azModel, already hold what the second start
    // put there.
    p->bDiscoverValid.store(1);
    p->stStreamAttr.u32HdcpMode = 2;
    p->stRptAttr.bRebuild.store(1);
    p->stRptAttr.bService.store(1);
    p->stMediaThread.bRunning.store(1);
    p->stNetServerAttr.stRtspclientAttr.bRunning = 1;
    p->stUartAttr.bOpen = 1;
    // This flag goes the other way: the reset sets it to 1, so it has to be 0 beforehand for the
    // last check to mean anything.
    g_bNetReady.store(0);
    MAIN_ServerAttrReset();
    EXPECT_EQ(FramCntFds(m_root), 0);
    EXPECT_EQ(p->stMediaThread.pfFramCnt, nullptr);
    // The values are read here, after the reset, and widened to int64_t so that atomics, counters
    // and characters share one loop. The handle is entered as a "not null" test, and for azModel a
    // first character of 0 means an empty string. For enState, 0 is not IDLE, which is 1; start-up
    // sets IDLE itself.
    const struct {
        const char* name;
        int64_t got;
    } fields[] = {
        {"enState", p->enState.load()},
        {"azModel", p->azModel[0]},
        {"bDiscoverValid", p->bDiscoverValid.load()},
        {"u32HdcpMode", p->stStreamAttr.u32HdcpMode},
        {"bStarted", p->bStarted},
        {"stMediaAttr.bRunning", p->stMediaAttr.bRunning.load()},
        {"stMediaAttr.u32HdmiSampleRate", p->stMediaAttr.u32HdmiSampleRate},
        {"stRtspclientAttr.bRunning", p->stNetServerAttr.stRtspclientAttr.bRunning},
        {"stDevsearchAttr.s32Port", p->stNetServerAttr.stDevsearchAttr.s32Port},
        {"stUartAttr.bOpen", p->stUartAttr.bOpen},
        {"stRptAttr.pstRptHandle", p->stRptAttr.pstRptHandle != nullptr},
        {"stRptAttr.bPollStarted", p->stRptAttr.bPollStarted},
        {"stRptAttr.bRebuild", p->stRptAttr.bRebuild.load()},
        {"stRptAttr.bService", p->stRptAttr.bService.load()},
        {"stMediaThread.bRunning", p->stMediaThread.bRunning.load()},
    };
    for (const auto& f : fields) EXPECT_EQ(f.got, 0) << f.name;
    EXPECT_EQ(g_bNetReady.load(), 1);
}

TEST_F(MainStartupTest, HotplugDuringMediaStartIsConsumed) {
    FAKE_SetCallHook(
        [](const std::string& name, const std::string&, void*) {
            if (name == "Media_Hdmi_Start") FAKE_MediaSetHotplug(1);
        },
        nullptr);
    std::string out;
    ASSERT_EQ(Start(&out), 0);
    EXPECT_EQ(Media_Hdmi_GetHotplug(), 0);
    EXPECT_GE(FAKE_CallIndex("Media_Hdmi_ClearHotplug("), 0);
    EXPECT_EQ(g_stMainServerAttr.enState.load(), MAIN_STATE_IDLE);
}

}  // namespace
