// The device API over the fake chip driver: the application's start-up, the
// failure lines and limits, video information, the TMDS, EDID and HDCP
// setters, the lock around the API and the notifications of a pass.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "hdmi/av_event.h"
#include "hdmi/av_machines.h"
#include "hdmi/av_port.h"
#include "tests/hdmi/rpt_fixture.h"

// Drives the public Klm_ calls against a fake chip driver and checks three outlets after each
// step: the driver calls recorded by the fake, the text the layer prints, and the events its
// callbacks push into vecEvents. Tests that need a ready device begin with
// StartLikeTheApplication; the others initialise and create devices by hand, since creation fails
// until Klm_InitRptDevice has run. State is often written straight into a port's content, standing
// in for what the chip would report. Klm_DeviceEnableRunning then runs one pass of the port state
// machines. The outlets accumulate, so a test empties them before the step it wants to judge
// alone.
RptFixture* RptFixture::s_pCur = nullptr;

namespace {
// Shared input EDID pattern, handed to the API and compared byte for byte. It is not a well-formed
// EDID, so a test that parses it would need different data.
uint8_t g_au8Edid[256];
struct EdidInit {
    EdidInit() {
        // The cast keeps the low byte, so index 37 gives 259 and stores 3. Because 7 is odd, the
        // 256 values are all different, and a shifted or truncated copy cannot compare equal.
        for (int i = 0; i < 256; i++) g_au8Edid[i] = (uint8_t)(i * 7);
    }
} g_edidInit;

using RptApiTest = RptFixture;
}  // namespace

// Pins the state right after start-up, before a pass has run: the machines still sit in their
// default states and no event has been sent.
TEST_F(RptApiTest, ApplicationStartUpCreatesBindsAndRoutes) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    EXPECT_EQ(0u, h->u32ChipType);
    RPT_DEVICE_ATTR_S* a = h->pstRptDeviceAttr;
    EXPECT_EQ(0u, a->u32DeviceIndex);
    EXPECT_EQ(0x1B000u, a->u32Address);
    EXPECT_EQ(2u, a->u32PortCount);
    // The driver's device points at the address word inside the attribute instead of holding its
    // own, so the attribute must outlive the driver device.
    EXPECT_EQ(&a->u32Address, a->pstRptDevice->pu32Address);
    EXPECT_EQ(0, memcmp(a->pstFunHandler, &stTable, sizeof(RPT_FUN_HANDLER_S))) << "the whole table is copied";
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    ASSERT_NE(nullptr, in);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(in, a->pstRptDevice->port);
    // One bind fills both the v and the a links, and the output points back at its input. Deleting
    // a device has to undo these in both directions.
    EXPECT_EQ(out, in->vDownstream);
    EXPECT_EQ(out, in->aDownstream);
    EXPECT_EQ(in, out->vUpstream);
    EXPECT_EQ(AvPlugRxDefault, *in->PlugRxState);
    EXPECT_EQ(AvRxDefault, *in->RxState);
    EXPECT_EQ(AvPlugTxDefault, *out->PlugTxState);
    EXPECT_EQ(AvCecDefault, *out->CecState);
    EXPECT_EQ(30, in->content.rx->LockDelayLimit);
    EXPECT_EQ(0, memcmp(in->content.rx->InputEdid, g_au8Edid, 256));
    EXPECT_EQ(1, in->content.rx->ForceEncrypt);
    EXPECT_EQ(0, in->content.rx->ForceHdcp);
    // The comparison is exact, so order counts: the output port is initialised before the device,
    // and connecting comes last. Enabling the input adds no entry.
    EXPECT_EQ((std::vector<std::string>{"2k1 TxPortInit 4", "2k1 DeviceInit dev", "2k1 ConnectPort 4"}),
              FAKE_DrvCalls());
    EXPECT_EQ("", Printed());
    EXPECT_TRUE(vecEvents.empty());
}

// Runs each refused call against one started device and expects -1, the exact text and an
// untouched chip. Most texts have two lines because the inner function names the cause and the
// public wrapper then adds its own line.
TEST_F(RptApiTest, FailureLinesAndLimits) {
    struct Case {
        const char* pszName;
        std::function<int32_t(RPT_DEVICE_NODE_S*)> call;
        const char* pszPrinted;
    };
    // The cases share one device, so a new entry must not change state that a later one depends
    // on. The first entry turns a returned pointer into 0 or -1 to fit the common signature; it
    // passes a null table yet expects the device limit line, so the limit has to be reported
    // first.
    const Case cases[] = {
        {"second device", [](RPT_DEVICE_NODE_S*) { return Klm_CreateRptDevice(0, nullptr) ? 0 : -1; },
         "Klm_InitSingleRptDevice:N Exceed the maximum value of the currently set chip.\n"},
        {"version 5 on type 0", [](RPT_DEVICE_NODE_S* h) { return Klm_SetRptDeviceOutPutPortHdcpVersion(h, 4, 5); },
         "Klm_SetRptDeviceTxPortHdcpVersion:N rpt 1k1 only encrypt hdcp 1p4.\n"
         "Klm_SetRptDeviceOutPutPortHdcpVersion:N set device output port hdcp version faile.\n"},
        {"input info of an output",
         [](RPT_DEVICE_NODE_S* h) {
             // Left uninitialised on purpose: the call is refused and nothing reads the result.
             RPT_VIDEO_INFO_S st;
             return Klm_GetRptDeviceInputPortVideoInfo(h, 4, &st);
         },
         "Klm_GetRptDeviceRxPortVideoInfo:N pAvPort is not DEVICE_PORT_TYPE_HDMI_IN port.\n"
         "Klm_GetRptDeviceInputPortVideoInfo:N get device input port video info faile.\n"},
        {"output info of an input",
         [](RPT_DEVICE_NODE_S* h) {
             RPT_VIDEO_INFO_S st;
             return Klm_GetRptDeviceOutputPortVideoInfo(h, 0, &st);
         },
         "Klm_GetRptDeviceTxPortVideoInfo:N pAvPort is not DEVICE_PORT_TYPE_HDMI_OUT port.\n"
         "Klm_GetRptDeviceOutputPortVideoInfo:N get device outport port video info faile.\n"},
        {"close on a missing port", [](RPT_DEVICE_NODE_S* h) { return Klm_SetRptDeviceOutputPortClose(h, 5, 1); },
         "Klm_SetRptDeviceTxPortCloseTmds:N pstTxPort is not DEVICE_PORT_TYPE_HDMI_OUT port.\n"
         "Klm_SetRptDeviceOutputPortClose:N set device output port close tmds faile.\n"},
        {"close without a handle", [](RPT_DEVICE_NODE_S*) { return Klm_SetRptDeviceOutputPortClose(nullptr, 4, 1); },
         "Klm_SetRptDeviceTxPortCloseTmds:N pstDesDeviceNode is null.\n"
         "Klm_SetRptDeviceOutputPortClose:N set device output port close tmds faile.\n"},
        {"bind to a missing port",
         [](RPT_DEVICE_NODE_S* h) { return Klm_BindDviceSrcPortToDesPort(h, 0, h, 6, 2); },
         "Klm_DeviceSrcPortBindDesPort:N pstDesPort is null.\n"
         "Klm_BindDviceSrcPortToDesPort:N src port bind des port faile.\n"},
        {"bind without a source",
         [](RPT_DEVICE_NODE_S* h) { return Klm_BindDviceSrcPortToDesPort(nullptr, 0, h, 4, 2); },
         "Klm_DeviceSrcPortBindDesPort:N pstSrcDeviceNode is null.\n"
         "Klm_BindDviceSrcPortToDesPort:N src port bind des port faile.\n"},
        {"edid on an output", [](RPT_DEVICE_NODE_S* h) { return Klm_SetRptDeviceInputPortEdid(h, 4, g_au8Edid); },
         "Klm_SetRptDeviceRxPortEdid:N pAvPort is not DEVICE_PORT_TYPE_HDMI_IN port.\n"
         "Klm_SetRptDeviceInputPortEdid:N set device input port edid mode faile.\n"},
        {"hpd of an input",
         [](RPT_DEVICE_NODE_S* h) {
             uint8_t u8 = 0;
             return Klm_GetDeviceOutputPortHpdStatus(h, 0, &u8);
         },
         "Klm_GetRptDeviceTxPortHpdStatus:N pAvPort is not DEVICE_PORT_TYPE_HDMI_OUT port.\n"
         "Klm_GetDeviceOutputPortHpdStatus:N Klm_GetDeviceOutputPortHpdStatus faile.\n"},
        {"running without a handle", [](RPT_DEVICE_NODE_S*) { return Klm_DeviceEnableRunning(nullptr); },
         "Klm_RptDeviceRunning:N pstDeviceNode is null.\n"
         "Klm_DeviceEnableRunning:N device running faile.\n"},
        {"enable without a handle", [](RPT_DEVICE_NODE_S*) { return Klm_EnableDevice(nullptr); },
         "Klm_EnableSingleRptDevice:N pstDevice is null.\n"
         "Klm_EnableDevice:N enable rpt device faile.\n"},
        {"adaptive on type 0", [](RPT_DEVICE_NODE_S* h) { return Klm_SetRpt2k6DeviceOutputPortAdaptive(h, 0, 1); },
         "Klm_SetRptDeviceTxPortAdaptiveBind:N only rpt 2k6 can do.\n"
         "Klm_SetRpt2k6DeviceOutputPortAdaptive:N set rpt2k6 device adaptive bind faile.\n"},
        {"lock delay the counter never reaches", [](RPT_DEVICE_NODE_S* h) { return Klm_SetDeviceInputPortHpdTimer(h, 0, 256); },
         "Klm_SetDeviceRxPortHpdTimer:N lock delay limit 256 is above 255.\n"
         "Klm_SetDeviceInputPortHpdTimer:N Klm_SetDeviceRxPortHpdTimer faile.\n"},
        {"cec on an input", [](RPT_DEVICE_NODE_S* h) { return Klm_SetRptDevicePortCECEnable(h, 0, 1); },
         "Klm_SetRptDeviceTxPortCecEnable:N pAvPort is not DEVICE_PORT_TYPE_HDMI_OUT port.\n"
         "Klm_SetRptDevicePortCECEnable:N set device port cec enable faile.\n"},
        {"hdr info of a missing port",
         [](RPT_DEVICE_NODE_S* h) {
             uint8_t au8Hdr[32] = {0};
             return Klm_GetRptDevicePortHdrInfo(h, 7, au8Hdr);
         },
         "Klm_GetRptDeviceRxPortHdrInfoFrame:N pAvPort is null.\n"
         "Klm_GetRptDevicePortHdrInfo:N get device port hdr info faile.\n"},
        {"hdr info to a missing port",
         [](RPT_DEVICE_NODE_S* h) {
             uint8_t au8Hdr[32] = {0};
             return Klm_SetRptDevicePortHdrInfo(h, 7, au8Hdr);
         },
         "Klm_SetRptDeviceTxPortHdrInfoFrame:N pAvPort is null.\n"
         "Klm_SetRptDevicePortHdrInfo:N set device port hdr info faile.\n"},
    };
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    // Reading the printed text also empties it. Discarding the start-up output here lets the first
    // case compare against its own lines only.
    Printed();
    for (const Case& c : cases) {
        // Cleared for each case so that the emptiness check below speaks for this call alone.
        FAKE_DrvClearCalls();
        EXPECT_EQ(-1, c.call(h)) << c.pszName;
        EXPECT_EQ(c.pszPrinted, Printed()) << c.pszName;
        EXPECT_TRUE(FAKE_DrvCalls().empty()) << c.pszName << ": no chip operation";
    }
    EXPECT_EQ(0, Port(h, 4)->content.txhdcp->ReqVersion) << "a refused version leaves the request";
    EXPECT_EQ(30, Port(h, 0)->content.rx->LockDelayLimit) << "a refused lock delay leaves the limit";
    // 255 is the largest delay accepted, one below the 256 refused in the table, so the two
    // together fix the boundary.
    EXPECT_EQ(0, Klm_SetDeviceInputPortHpdTimer(h, 0, 255));
    EXPECT_EQ(255, Port(h, 0)->content.rx->LockDelayLimit);
    // No pass runs between this call and the checks, so the request reaches HdcpMode and raises
    // VersionChanged within the setter itself.
    EXPECT_EQ(0, Klm_SetRptDeviceOutPutPortHdcpVersion(h, 4, 3));
    EXPECT_EQ(3, Port(h, 4)->content.txhdcp->ReqVersion);
    EXPECT_EQ(3u, Port(h, 4)->content.txhdcp->HdcpMode) << "event 84: the active mode follows the request";
    EXPECT_EQ(1, Port(h, 4)->content.txhdcp->VersionChanged);
}

// Covers the limits of the global list: creation before initialisation, the port count per device,
// a second device, and a repeated initialisation. It needs a fixture in which nothing has been
// initialised yet.
TEST_F(RptApiTest, BeforeInitialisationAndThePortLimit) {
    EXPECT_EQ(nullptr, Klm_CreateRptDevice(0, &stTable));
    EXPECT_EQ("Klm_InitSingleRptDevice:N rpt uninitialized.\n", Printed());
    ASSERT_EQ(0, Klm_InitRptDevice(2));
    RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, &stTable);
    // Indexes 0 to 24 make 25 accepted ports; the next request, index 25, is refused.
    for (uint16_t i = 0; i < 25; i++) EXPECT_EQ(0, Klm_EnableDevicePort(h, 12, i)) << i;
    Printed();
    EXPECT_EQ(-1, Klm_EnableDevicePort(h, 12, 25));
    EXPECT_EQ("Klm_EnableSingleRptDevicePort:N Exceed the maximum value of the chip port currently set.\n"
              "Klm_EnableDevicePort:N enable rpt device port faile.\n",
              Printed());
    RPT_DEVICE_NODE_S* h2 = Klm_CreateRptDevice(3, &stTable);
    ASSERT_NE(nullptr, h2);
    // The index follows creation order, not the chip type: type 3 created second gets index 1. Its
    // address word is 0x01000000 above the 0x1B000 that start-up gives to a type 0 device with
    // index 0.
    EXPECT_EQ(1u, h2->pstRptDeviceAttr->u32DeviceIndex);
    EXPECT_EQ(0x0101B000u, h2->pstRptDeviceAttr->u32Address);
    // New devices are linked behind the existing ones, so the first node stays the head of the
    // list.
    EXPECT_EQ(h2, h->pstNext);

    // A second initialisation starts a fresh list (the first one is released).
    ASSERT_EQ(0, Klm_InitRptDevice(1));
    // From here on h and h2 must not be used, because their nodes went with the old list.
    EXPECT_EQ(nullptr, Klm_FirstDevice());
    // An unknown chip type still yields a usable node and accepts ports; only its address word
    // stays 0.
    RPT_DEVICE_NODE_S* h3 = Klm_CreateRptDevice(7, &stTable);
    ASSERT_NE(nullptr, h3);
    EXPECT_EQ(0u, h3->pstRptDeviceAttr->u32Address) << "no address word above chip type 3";
    ASSERT_EQ(0, Klm_EnableDevicePort(h3, DEVICE_PORT_TYPE_HDMI_OUT, 4));
    // The setter reports success once the value is stored, whatever the chip operation answers. A
    // caller cannot use this return value to learn whether the output really closed.
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortClose(h3, 4, 1)) << "stored; the chip operations answer -4";
    EXPECT_TRUE(FAKE_DrvCallsOf("TxMuteTmds").empty());
}

// Fills the port contents by hand and checks where each value lands in the report. Input and
// output ports share RPT_VIDEO_INFO_S but fill its status bytes from different fields.
TEST_F(RptApiTest, VideoInformation) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    AvRxContent* rx = in->content.rx;
    rx->Input5v = 1;
    rx->VideoStable = 1;
    // The five status sources get the values 1 to 5 in the order in which they must appear in
    // au8Status, so two swapped fields would show up in the comparison.
    rx->LockBit3 = 1;
    rx->TmdsLocked = 2;
    rx->LockBit4 = 3;
    rx->AudioValid = 4;
    rx->EqDone = 5;
    rx->HdmiMode = 1;
    AvVideoContent* v = in->content.video;
    v->ColorSpace = 2;
    v->TmdsClock = 297;
    v->timing = AvTiming{};
    v->timing.Vic = 97;
    v->timing.HActive = 3840;
    v->timing.VActive = 2160;
    v->timing.HTotal = 4400;
    v->timing.VTotal = 2250;
    v->timing.FrameRate = 60;
    v->timing.Interlaced = 1;
    // Bits per pixel on the left, reported code on the right. A depth outside 24, 30, 36 and 48
    // becomes code 4, which 42 and the unset value 0 both exercise.
    const struct {
        uint32_t u32Cd, u32Code;
    } depths[] = {{24, 0}, {30, 1}, {36, 2}, {48, 3}, {42, 4}, {0, 4}};
    for (const auto& d : depths) {
        v->Cd = d.u32Cd;
        // Zeroed in each round, so a field the getter forgot to write cannot pass with the value
        // of the previous depth.
        RPT_VIDEO_INFO_S st{};
        ASSERT_EQ(0, Klm_GetRptDeviceInputPortVideoInfo(h, 0, &st));
        EXPECT_EQ(d.u32Code, st.DeepColor) << d.u32Cd;
        EXPECT_EQ(1, st.u8Input5v);
        EXPECT_EQ(1, st.u8Stable);
        EXPECT_EQ(0, memcmp(st.au8Status, "\x01\x02\x03\x04\x05", 5));
        EXPECT_EQ(1, st.HdmiMode);
        EXPECT_EQ(2u, st.ColorSpace);
        EXPECT_EQ(3840u, st.u32HActive);
        EXPECT_EQ(2160u, st.u32Vactive);
        EXPECT_EQ(4400u, st.u32HTotal);
        EXPECT_EQ(2250u, st.u32VTotal);
        EXPECT_EQ(60u, st.u32FrameRate);
        EXPECT_EQ(97u, st.u32Vic);
        EXPECT_EQ(297u, st.TmdsFreq);
        EXPECT_EQ(1u, st.u32Interlace);
    }
    AvTxContent* tx = out->content.tx;
    // More than a byte wide on purpose: the report keeps the low byte, so 0x101 arrives as 1.
    tx->HpdState = 0x101;
    tx->SetupDone = 9;
    // First status byte of an output, expected as 2. The next four come from TxStatus1 to
    // TxOutEnable as 0x11 to 0x14, and TxStatus5 no longer fits and goes into u8Reserved.
    tx->SinkHdcpVersion = AV_HDCP_2P2;
    tx->TxStatus1 = 0x11;
    tx->TxLocked = 0x12;
    tx->TxStatus3 = 0x13;
    tx->TxOutEnable = 0x14;
    tx->TxStatus5 = 0x15;
    tx->HdmiSink = 1;
    out->content.video->Cd = 30;
    RPT_VIDEO_INFO_S st{};
    ASSERT_EQ(0, Klm_GetRptDeviceOutputPortVideoInfo(h, 4, &st));
    EXPECT_EQ(1, st.u8Input5v) << "low byte of the hot-plug state";
    EXPECT_EQ(9, st.u8Stable);
    EXPECT_EQ(0, memcmp(st.au8Status, "\x02\x11\x12\x13\x14", 5));
    EXPECT_EQ(0x15, st.u8Reserved);
    EXPECT_EQ(1, st.HdmiMode);
    EXPECT_EQ(1u, st.DeepColor);
}

// Follows TmdsManualOff through close and rebind, then checks that an EDID update compares before
// it stores and that the hot-plug query takes its answer from the driver.
TEST_F(RptApiTest, CloseTmdsEdidUpdateAndHotPlug) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    Printed();
    FAKE_DrvClearCalls();
    // The output is already open, so asking for open again prints its line but issues no driver
    // call.
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortClose(h, 4, 0));
    EXPECT_EQ("pstTxPort->content.tx->TmdsManualOff:0 bClose:0\n", Printed());
    EXPECT_TRUE(FAKE_DrvCalls().empty()) << "the stored value touches no register";
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortClose(h, 4, 1));
    // The port is reset before its TMDS output is muted; the same pair is used for opening, with
    // only the mute argument differing.
    EXPECT_EQ((std::vector<std::string>{"2k1 ResetPort 4", "2k1 TxMuteTmds 4"}), FAKE_DrvCalls());
    EXPECT_EQ(1, Port(h, 4)->content.tx->TmdsManualOff);

    // Binding again opens a manually closed output first.
    FAKE_DrvClearCalls();
    // Starts at 9 so that a hook that never ran cannot be mistaken for the expected argument 0.
    // The fake records the call even when a hook is installed.
    uint8_t u8Close = 9;
    FAKE_DrvHooks().TxMuteTmds = [&](AvPort*, uint8_t c) {
        u8Close = c;
        return 0;
    };
    EXPECT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 0, h, 4, 2));
    EXPECT_EQ((std::vector<std::string>{"2k1 ResetPort 4", "2k1 TxMuteTmds 4", "2k1 ConnectPort 4"}),
              FAKE_DrvCalls());
    EXPECT_EQ(0, u8Close);
    EXPECT_EQ(0, Port(h, 4)->content.tx->TmdsManualOff);

    AvRxContent* rx = Port(h, 0)->content.rx;
    // Set by hand so that the state has somewhere to move from: identical bytes must leave it
    // here, changed bytes must move it to AV_RX_EDID_NEW.
    rx->EdidState = AV_RX_EDID_WRITTEN;
    EXPECT_EQ(0, Klm_SetRptDeviceInputPortEdidDataUpdate(h, 0, g_au8Edid));
    EXPECT_EQ(AV_RX_EDID_WRITTEN, rx->EdidState) << "equal bytes change nothing";
    uint8_t au8Other[256];
    memcpy(au8Other, g_au8Edid, 256);
    // A single bit in the second 128-byte block is enough to count as new, so the comparison has
    // to span all 256 bytes.
    au8Other[200] ^= 1;
    EXPECT_EQ(0, Klm_SetRptDeviceInputPortEdidDataUpdate(h, 0, au8Other));
    EXPECT_EQ(AV_RX_EDID_NEW, rx->EdidState);
    EXPECT_EQ(0, memcmp(rx->InputEdid, au8Other, 256));

    FAKE_DrvHooks().TxGetHpdStatus = [](AvPort*, uint8_t* pu8) {
        *pu8 = 1;
        return 0;
    };
    uint8_t u8Hpd = 0;
    EXPECT_EQ(0, Klm_GetDeviceOutputPortHpdStatus(h, 4, &u8Hpd));
    EXPECT_EQ(1, u8Hpd);
}

// Walks both ports through successive passes, with the test changing one condition at a time and
// checking the new state and its event. In these steps a machine advances one state per pass, so
// the number of passes matters.
TEST_F(RptApiTest, FirstPassesNotifyTheApplication) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    Printed();
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    // Time is faked: the layer's sleeps are added up here, so the test does not really wait.
    EXPECT_EQ(1u, u32SleptMs) << "1 ms between the two ports";
    EXPECT_EQ(AvPlugRxReset, *in->PlugRxState) << "no core: the input waits in PlugRxReset";
    EXPECT_EQ(AvRxReset, *in->RxState);
    EXPECT_EQ(AvPlugTxReset, *out->PlugTxState);
    EXPECT_EQ(std::vector<std::string>{"out 4 1"}, vecEvents) << "entry into PlugTxReset";
    std::string strOut = Printed();
    // Searched for rather than compared whole, because the pass may print other lines and the
    // order is not part of the check.
    EXPECT_NE(std::string::npos, strOut.find("Port0: PlugRxReset\n"));
    EXPECT_NE(std::string::npos, strOut.find("Port0: RxReset\n"));
    EXPECT_NE(std::string::npos, strOut.find("Port4: PlugTxReset\n"));

    // Zero is a valid core number, not an empty value. Assigning it is what lets the input leave
    // PlugRxReset in the next pass.
    in->core[0] = 0;  // the driver found an Rx core
    vecEvents.clear();
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugRxPullDownHpd, *in->PlugRxState);
    EXPECT_EQ(AvRxDetect, *in->RxState);
    EXPECT_EQ(std::vector<std::string>{"in 0 1"}, vecEvents) << "PlugRxPullDownHpd without +5V: disconnect";
    strOut = Printed();
    EXPECT_NE(std::string::npos, strOut.find("Port0: PlugRxPullDownHpd\n"));

    // A sink appears: reset -> anti-dither (connect) -> enable core -> EDID.
    vecEvents.clear();
    out->content.tx->HpdState = AV_TX_HPD_SINK;
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugTxHpdAntiDither, *out->PlugTxState);
    // The connect event goes out on entry to the anti-dither state, two passes before the machine
    // reaches the EDID state. An application must not expect sink data when it receives it.
    EXPECT_EQ(std::vector<std::string>{"out 4 0"}, vecEvents);
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugTxEnableTxCore, *out->PlugTxState);
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugTxEdid, *out->PlugTxState);
    // The sink EDID read failed and no default applies: EDID error.
    out->content.tx->EdidState = AV_TX_EDID_READ_FAILED;
    vecEvents.clear();
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugTxEdidError, *out->PlugTxState);
    EXPECT_EQ(std::vector<std::string>{"edierr 4"}, vecEvents);
    // Unplugged: back to reset with the disconnect notification.
    vecEvents.clear();
    // The unplug is made from the error state, which shows that one pass leads out of it and that
    // the disconnect is still reported.
    out->content.tx->HpdState = AV_TX_HPD_NO_SINK;
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugTxReset, *out->PlugTxState);
    EXPECT_EQ(std::vector<std::string>{"out 4 1"}, vecEvents);
}

// Checks that the device lock is recursive for the thread running the pass and exclusive towards
// others. The callback calls the API itself, probes the lock from a second thread and leaves a
// third thread waiting until the pass ends.
TEST_F(RptApiTest, CallbacksReenterTheApiInsideAPassAndOtherThreadsWait) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    std::atomic<int> bOtherStarted{0};
    std::atomic<int> bOtherDone{0};
    // Starts at -1, like the flag below, so a callback that never ran is not read as the expected
    // 0.
    std::atomic<int> s32DoneInPass{-1};
    std::atomic<int> bLockFreeDuringPass{-1};
    std::thread other;
    onEvent = [&](RPT_DEVICE_NODE_S* hh, uint16_t u16Port, const std::string& s) {
        // Lets the body run for one event only. Assigning a new thread to other while it is still
        // joinable would terminate the program.
        if (s != "out 4 1") return;
        // Same thread: the API is entered again from the callback.
        EXPECT_EQ(0, Klm_SetRptDeviceOutputPortClose(hh, u16Port, 1));
        RPT_VIDEO_INFO_S st;
        EXPECT_EQ(0, Klm_GetRptDeviceOutputPortVideoInfo(hh, u16Port, &st));
        // Another thread finds the layer busy and waits for the pass.
        std::thread probe([&] {
            // Tried from a separate thread because the running thread already owns the lock and
            // could take it again, which would prove nothing.
            bool bGot = Klm_DeviceLock().try_lock();
            if (bGot) Klm_DeviceLock().unlock();
            bLockFreeDuringPass.store(bGot ? 1 : 0);
        });
        probe.join();
        // Must not be joined inside the callback: it waits for a lock that the pass holds, so the
        // join would deadlock. The handle hh is captured by value because the parameter is gone
        // when the callback returns.
        other = std::thread([&, hh] {
            bOtherStarted.store(1);
            EXPECT_EQ(0, Klm_SetRptDeviceOutputPortClose(hh, 4, 0));
            bOtherDone.store(1);
        });
        while (bOtherStarted.load() == 0) std::this_thread::yield();
        // Sampled while the pass still holds the lock. The loop before it only guarantees that the
        // thread has started, not that it is already blocked.
        s32DoneInPass.store(bOtherDone.load());
    };
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    other.join();
    EXPECT_EQ(0, bLockFreeDuringPass.load()) << "the pass holds the device lock";
    EXPECT_EQ(0, s32DoneInPass.load()) << "the other thread's call did not end inside the pass";
    EXPECT_EQ(1, bOtherDone.load());
    // The callback stored 1 during the pass and the waiting thread stored 0 afterwards, so the
    // final 0 also confirms the order.
    EXPECT_EQ(0, Port(h, 4)->content.tx->TmdsManualOff);
}

// Checks how internal codes become application events, what AvHandleEvent returns for events it
// cannot handle, and that an empty callback slot is skipped.
TEST_F(RptApiTest, NotificationsCodesAndEmptySlots) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    const struct {
        uint8_t u8Encrypted, u8Hdcp2p2;
        // The code is 2 for encrypted with Hdcp2p2 set, 1 for encrypted without it, and 0 when not
        // encrypted. The last row keeps Hdcp2p2 at 1 to show that a clear input ignores it.
        const char* pszWant;
    } hdcp[] = {{1, 1, "inhdcp 0 2"}, {1, 0, "inhdcp 0 1"}, {0, 1, "inhdcp 0 0"}};
    for (const auto& c : hdcp) {
        vecEvents.clear();
        in->content.rx->IsInputEncrypted = c.u8Encrypted;
        in->content.rxhdcp->Hdcp2p2 = c.u8Hdcp2p2;
        AvEvent enEvent = c.u8Encrypted ? AV_EVT_RX_HDCP_ENCRYPTED : AV_EVT_RX_HDCP_CLEAR;
        EXPECT_EQ(0, AvHandleEvent(in, enEvent, nullptr, nullptr));
        EXPECT_EQ(std::vector<std::string>{c.pszWant}, vecEvents);
    }
    vecEvents.clear();
    out->content.tx->SinkHdcpVersion = AV_HDCP_2P2;
    // Ten codes go in and nine entries are expected, so a code may pass without notifying. The
    // same holds for the three Rx codes, which give two entries with renumbered values, 3 and 5.
    const uint8_t au8Tx[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (uint8_t t : au8Tx) AvNotifyTxEvent(t, out);
    AvNotifyRxEvent(4, in);
    AvNotifyRxEvent(6, in);
    AvNotifyRxEvent(7, in);
    EXPECT_EQ((std::vector<std::string>{"out 4 0", "out 4 1", "out 4 2", "edid 4", "edierr 4", "6g 4", "hdcpver 4 2",
                                        "withhdcp 4", "nohdcp 4", "in 0 3", "in 0 5"}),
              vecEvents);

    vecEvents.clear();
    EXPECT_EQ(0, AvHandleEvent(out, AV_EVT_TX_WITH_HDCP, nullptr, nullptr));
    EXPECT_EQ(0, AvHandleEvent(out, AV_EVT_TX_WITHOUT_HDCP, nullptr, nullptr));
    // An event without a handler and one beyond the end of the range both give -3, so the index
    // has to be checked before a lookup.
    EXPECT_EQ(-3, AvHandleEvent(out, AV_EVT_NOT_AVAILABLE, nullptr, nullptr));
    EXPECT_EQ(-3, AvHandleEvent(out, AV_EVENT_MAX + 1, nullptr, nullptr));
    // Sets every capability bit of the sink and notifies nobody; the event list below holds only
    // the two HDCP entries.
    EXPECT_EQ(0, AvHandleEvent(out, AV_EVT_TX_DEFAULT_EDID, nullptr, nullptr));
    EXPECT_EQ(0xFFFFFFFFu, out->content.tx->SinkCaps);
    EXPECT_EQ((std::vector<std::string>{"withhdcp 4", "nohdcp 4"}), vecEvents);

    // A device without callbacks runs its machines silently.
    h->pstRptDeviceAttr->pstFunHandler->pfnOutputPortEvent = nullptr;
    vecEvents.clear();
    ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugTxReset, *out->PlugTxState);
    EXPECT_TRUE(vecEvents.empty());
}

// Touches each remaining operation briefly on one device, in sequence, and ends by deleting it.
// Later steps rely on the printed text and recorded calls being emptied earlier.
TEST_F(RptApiTest, OperationsTheApplicationDoesNotCall) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8Edid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    Printed();
    FAKE_DrvClearCalls();

    // Unbinding only closes the output. The second call finds it already closed and adds no driver
    // calls.
    EXPECT_EQ(0, Klm_UnBindDeviceDesPort(h, 4));
    EXPECT_EQ(1, out->content.tx->TmdsManualOff);
    EXPECT_EQ(in, out->vUpstream) << "the links stay";
    EXPECT_EQ(0, Klm_UnBindDeviceDesPort(h, 4));
    EXPECT_EQ((std::vector<std::string>{"2k1 ResetPort 4", "2k1 TxMuteTmds 4"}), FAKE_DrvCalls()) << "once";

    EXPECT_EQ(0, Klm_SetDeviceInputPortHpdTimer(h, 0, 12));
    EXPECT_EQ(12, in->content.rx->LockDelayLimit);
    // This call writes despite its name: it stores the size limits in the output's content and
    // switches them on.
    EXPECT_EQ(0, Klm_GetRptDeviceOutPutPortMaxRes(h, 4, 1920, 1080, 60));
    EXPECT_EQ(1, out->content.tx->MaxResEnable);
    EXPECT_EQ(1080, out->content.tx->MaxVActive);
    uint32_t u32Version = 9;
    EXPECT_EQ(0, Klm_SetRptDeviceOutPutPortHdcpVersion(h, 4, 3));
    EXPECT_EQ(0, Klm_GetRptDeviceOutPutPortHdcpVersion(h, 4, &u32Version));
    EXPECT_EQ(3u, u32Version);
    uint8_t au8Edid[256];
    EXPECT_EQ(0, Klm_GetRptDeviceInPutPortEdidData(h, 0, au8Edid));
    EXPECT_EQ(0, memcmp(au8Edid, g_au8Edid, 256));

    FAKE_DrvClearCalls();
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortBlackMute(h, 4, 1));
    // One request mutes both picture and sound, but only in the stored state.
    EXPECT_EQ(1, out->content.video->Mute.BlkMute);
    EXPECT_EQ(1, out->content.audio->AudioBlkMute);
    EXPECT_TRUE(FAKE_DrvCalls().empty()) << "applied with the next Tx black mute";
    // The printed line shows the value before the change, 0, next to the requested 1.
    EXPECT_EQ("pstTxPort->content.video->Mute.BlkMute:0 bClose:1\n", Printed());

    // Both start at values the hook is not expected to deliver, so the checks fail if the packet
    // is never written.
    uint32_t u32Type = 99;
    uint8_t u8Flag = 0;
    FAKE_DrvHooks().TxWritePacket = [&](AvPort*, uint32_t t, uint8_t*, uint8_t f) {
        u32Type = t;
        u8Flag = f;
        return 0;
    };
    uint8_t au8Hdr[32] = {0};
    EXPECT_EQ(0, Klm_SetRptDevicePortHdrInfo(h, 4, au8Hdr));
    EXPECT_EQ(14u, u32Type);
    EXPECT_EQ(1, u8Flag);
    FAKE_DrvHooks().RxReadPacket = [](AvPort*, uint32_t, uint8_t*) { return -4; };
    // The driver's -4 is not passed on; the public call turns a failed read into -1.
    EXPECT_EQ(-1, Klm_GetRptDevicePortHdrInfo(h, 0, au8Hdr));
    EXPECT_NE(std::string::npos, Printed().find("get device port hdr info faile."));

    AvAudioContent stAudio{};
    stAudio.AudioSetting = 7;
    stAudio.PacketFlags = 0x400;
    stAudio.AudioType = 2;
    stAudio.ChannelCount = 8;
    // Differs from the 7 in the new content, so an overwrite of this field would be noticed.
    in->content.audio->AudioSetting = 1;
    EXPECT_EQ(0, Klm_SetRptDevicePortAudioContent(h, 0, &stAudio));
    EXPECT_EQ(1u, in->content.audio->AudioSetting) << "the first two fields are not settable";
    EXPECT_EQ(0, in->content.audio->PacketFlags);
    EXPECT_EQ(2u, in->content.audio->AudioType);
    AvAudioContent stBack{};
    EXPECT_EQ(0, Klm_GetRptDevicePortAudioContent(h, 0, &stBack));
    EXPECT_EQ(8, stBack.ChannelCount);

    // Answers 0 although all it does here is print that the function is not open, so success does
    // not mean the depth changed.
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortDownVideoDepth(h));
    EXPECT_EQ("Klm_SetRptDeviceTxPortDwonVideoDepth:N rpt has not open down deepcolor function.\n", Printed());

    // Delete and de-initialise: the list forgets the device, indexes are not reused.
    EXPECT_EQ(0, Klm_DeleteRptDevice(h));
    EXPECT_EQ(nullptr, Klm_FirstDevice());
    EXPECT_EQ(0, Klm_DeInitRptDevice());
    // The first call released the list, so a second one finds none and fails instead of freeing
    // twice.
    EXPECT_EQ(-1, Klm_DeInitRptDevice());
    EXPECT_NE(std::string::npos, Printed().find("g_stGlobalDeviceAttr.pstDeviceList is null."));
}

// Completes the type 0 refusal in the failure table: on chip type 2 the call passes the chip
// check, and an output port is then refused by the port check.
TEST_F(RptApiTest, AdaptiveBindOnlyOnRpt2k6Inputs) {
    ASSERT_EQ(0, Klm_InitRptDevice(1));
    RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(2, &stTable);
    ASSERT_EQ(0, Klm_EnableDevicePort(h, 0, 0));
    ASSERT_EQ(0, Klm_EnableDevicePort(h, 5, 4));
    Printed();
    EXPECT_EQ(-1, Klm_SetRpt2k6DeviceOutputPortAdaptive(h, 4, 3));
    EXPECT_EQ("Klm_SetRptDeviceTxPortAdaptiveBind:N pstRxPort is not DEVICE_PORT_TYPE_HDMI_IN port.\n"
              "Klm_SetRpt2k6DeviceOutputPortAdaptive:N set rpt2k6 device adaptive bind faile.\n",
              Printed());
    uint8_t u8Seen = 0;
    FAKE_DrvHooks().SetAdaptiveBind = [&](AvPort*, uint8_t v) {
        u8Seen = v;
        return 0;
    };
    EXPECT_EQ(0, Klm_SetRpt2k6DeviceOutputPortAdaptive(h, 0, 3));
    EXPECT_EQ(3, u8Seen);
    // Only the last entry is compared, because creating the device and enabling its ports may have
    // recorded calls before it.
    EXPECT_EQ("2k6 SetAdaptiveBind 0", FAKE_DrvCalls().back());
    // The same version 5 is refused for type 0 in the failure table.
    EXPECT_EQ(0, Klm_SetRptDeviceOutPutPortHdcpVersion(h, 4, 5)) << "HDCP 2.2 is refused only on rpt2k1";
}

TEST_F(RptApiTest, DeletingADeviceUnlinksPortsBoundAcrossDevices) {
    // Input 0 of the first device feeds its own output 4 and output 4 of the
    // second device, siblings across the two; either device goes.
    for (bool bDeleteSource : {true, false}) {
        SCOPED_TRACE(bDeleteSource ? "source device deleted" : "destination device deleted");
        // Starts each round from an empty layer, so devices kept from the first round cannot
        // affect the second.
        Klm_TestReset();
        ASSERT_EQ(0, Klm_InitRptDevice(2));
        RPT_DEVICE_NODE_S* src = Klm_CreateRptDevice(0, &stTable);
        RPT_DEVICE_NODE_S* dst = Klm_CreateRptDevice(0, &stTable);
        ASSERT_NE(nullptr, dst);
        ASSERT_EQ(0, Klm_EnableDevicePort(src, DEVICE_PORT_TYPE_HDMI_IN, 0));
        ASSERT_EQ(0, Klm_EnableDevicePort(src, DEVICE_PORT_TYPE_HDMI_OUT, 4));
        ASSERT_EQ(0, Klm_EnableDevicePort(dst, DEVICE_PORT_TYPE_HDMI_OUT, 4));
        ASSERT_EQ(0, Klm_BindDviceSrcPortToDesPort(src, 0, src, 4, 2));
        ASSERT_EQ(0, Klm_BindDviceSrcPortToDesPort(src, 0, dst, 4, 2));
        RPT_DEVICE_NODE_S* gone = bDeleteSource ? src : dst;
        RPT_DEVICE_NODE_S* kept = bDeleteSource ? dst : src;
        std::vector<AvPort*> left;
        // The walk starts at next because the first node is only the head of the list. The
        // surviving ports are collected before the deletion to serve as the set of allowed link
        // targets.
        for (AvPort* p = kept->pstRptDeviceAttr->pstRptDevicePort->next; p != nullptr; p = p->next) left.push_back(p);
        EXPECT_EQ(0, Klm_DeleteRptDevice(gone));
        // Passes follow the links, so running a few would touch released ports if one had been
        // left behind.
        for (int i = 0; i < 3; i++) EXPECT_EQ(0, Klm_DeviceEnableRunning(kept));
        // A link may be null or lead to a port of the same device. With the destination deleted,
        // input 0 and output 4 of the source may stay joined; with the source deleted, the
        // remaining output has no other port to point to.
        for (AvPort* p : left)
            for (AvPort* q : {p->vUpstream, p->vNext, p->vDownstream, p->aUpstream, p->aNext, p->aDownstream})
                EXPECT_TRUE(q == nullptr || std::find(left.begin(), left.end(), q) != left.end())
                    << "port " << p->index << " still links the deleted device";
    }
}
