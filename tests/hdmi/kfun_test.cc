// The Kfun actions over the fake driver: output TMDS and mode, the HDCP
// chain walkers, the AV-mute steps of the Hdcp machine and the EDID and CEC
// forwarders.
#include <cstring>

#include "hdmi/av_kfun.h"
#include "hdmi/av_port.h"
#include "tests/hdmi/rpt_fixture.h"

namespace {
// Calls the Kfun actions directly, without running the state machines, and checks what reaches the
// driver and what changes in the port records. SetUp starts the repeater as the application does,
// adds port 5 as a second output of input 0, and then empties the call log. The tests set fields
// in the shared port records, call an action on the input or an output, and compare the logged
// calls in order. Hooks on the fake driver stand in where a test needs an argument the log does
// not show.
class KfunTest : public RptFixture {
protected:
    void SetUp() override {
        RptFixture::SetUp();
        h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
        // Port 5 has to be enabled before it is bound to input 0. Port 4 is reached from that
        // input without any binding here, so actions on the input walk both outputs.
        ASSERT_EQ(0, Klm_EnableDevicePort(h, DEVICE_PORT_TYPE_HDMI_OUT, 5));
        ASSERT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 0, h, 5, 2));
        in = Port(h, 0);
        out4 = Port(h, 4);
        out5 = Port(h, 5);
        // Start-up makes driver calls of its own; without this they would stand in front of those
        // each test compares.
        FAKE_DrvClearCalls();
    }
    RPT_DEVICE_NODE_S* h = nullptr;
    AvPort* in = nullptr;
    AvPort* out4 = nullptr;
    AvPort* out5 = nullptr;
};
}  // namespace

TEST_F(KfunTest, TmdsAndHdmiModeOfAnOutput) {
    std::vector<int> vecClose;
    // The log names only the call and the port, so the hook collects the argument: 1 for off, 0
    // for on.
    FAKE_DrvHooks().TxMuteTmds = [&](AvPort*, uint8_t u8Close) {
        vecClose.push_back(u8Close);
        return 0;
    };
    KfunTxTmdsOff(out4);
    KfunTxTmdsOn(out4);
    EXPECT_EQ((std::vector<int>{1, 0}), vecClose);
    // 0x2081 has bit 0 set along with two others; 0x2080 afterwards means just bit 0 was cleared.
    out4->content.video->PacketFlags = 0x2081;
    KfunTxHdmiMode(out4);
    EXPECT_EQ(0x2080, out4->content.video->PacketFlags) << "only the AVI bit goes";
    EXPECT_EQ((std::vector<std::string>{"2k1 TxMuteTmds 4", "2k1 TxMuteTmds 4", "2k1 TxSetHdmiMode 4"}),
              FAKE_DrvCalls());
}

TEST_F(KfunTest, HdcpChainCountAndRoot) {
    EXPECT_EQ(0, KfunRxHdcpCount(in)) << "no chain";
    EXPECT_EQ(nullptr, KfunGetHdcpRoot(out4));
    // in -> out4 -> out5, out5 authenticated.
    in->hdcpNext = out4;
    out4->hdcpNext = out5;
    out4->hdcpRoot = out5->hdcpRoot = in;
    out5->content.txhdcp->AuthDone = 1;
    // Both outputs on the chain are run, but only out5 is authenticated, so the count is 1 and not
    // 2.
    EXPECT_EQ(1, KfunRxHdcpCount(in));
    EXPECT_EQ((std::vector<std::string>{"2k1 TxHdcpRoutine 4", "2k1 TxHdcpRoutine 5"}), FAKE_DrvCalls());
    EXPECT_EQ(in, KfunGetHdcpRoot(out5));
    // A chain that loops back ends.
    out5->hdcpNext = out4;
    in->hdcpRoot = out4;
    out4->hdcpRoot = in;
    FAKE_DrvClearCalls();
    // The chain now runs out4, out5, out4 and so on. The exact count is left open; the bound of 25
    // driver calls proves the walk stops.
    EXPECT_GE(KfunRxHdcpCount(in), 1);
    EXPECT_LE(FAKE_DrvCalls().size(), 25u);
    AvPort* root = KfunGetHdcpRoot(out5);
    // The roots of in and out4 point at each other, so the walk may end on either one.
    EXPECT_TRUE(root == in || root == out4);
    // Takes the loop apart so that the records are plain again when the fixture is torn down.
    in->hdcpNext = out4->hdcpNext = out5->hdcpNext = nullptr;
    in->hdcpRoot = out4->hdcpRoot = out5->hdcpRoot = nullptr;
}

TEST_F(KfunTest, MirrorAndUnauthenticatedMute) {
    out4->content.tx->HdmiSink = out5->content.tx->HdmiSink = 1;
    in->content.video->Mute.AvMute = 1;
    out5->content.video->Mute.AvMute = 1;
    KfunTxMirrorAvMute(in);
    EXPECT_EQ(1, out4->content.video->Mute.AvMute);
    EXPECT_EQ(std::vector<std::string>{"2k1 TxSetAvMute 4"}, FAKE_DrvCalls()) << "only the output that differed";

    // An output is muted when it is encrypting or its cipher runs, it is not authenticated, and
    // its sink is HDMI. Each of the last three rows breaks one of these conditions.
    struct Case {
        uint8_t encrypting, running, auth, sink;
        bool muted;
    } cases[] = {
        {1, 0, 0, 1, true}, {0, 1, 0, 1, true}, {1, 1, 1, 1, false}, {0, 0, 0, 1, false}, {1, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        AvTxHdcpContent* th = out4->content.txhdcp;
        th->Encrypting = k.encrypting;
        th->CipherRunning = k.running;
        th->AuthDone = k.auth;
        out4->content.tx->HdmiSink = k.sink;  // a DVI sink takes no AV mute
        out4->content.video->Mute.AvMute = 0;
        // The second output is authenticated in every case, so it must stay unmuted whatever
        // happens to the first.
        out5->content.txhdcp->AuthDone = 1;
        out5->content.video->Mute.AvMute = 0;
        FAKE_DrvClearCalls();
        KfunTxMuteUnauthenticated(in);
        EXPECT_EQ(k.muted ? 1 : 0, out4->content.video->Mute.AvMute) << int(k.encrypting) << int(k.running);
        EXPECT_EQ(0, out5->content.video->Mute.AvMute);
        EXPECT_EQ(k.muted ? 2u : 0u, FAKE_DrvCalls().size());  // AV mute and black mute
    }
    KfunHdcp2p2Hook(in);
    EXPECT_EQ(std::vector<std::string>{"2k1 Hdcp2p2StateHook 0"}, FAKE_DrvCallsOf("Hdcp2p2StateHook"));
}

TEST_F(KfunTest, EdidAndCecForwarders) {
    std::vector<std::string> vecLens;
    FAKE_DrvHooks().RxWriteEdid = [&](AvPort*, uint8_t*, uint16_t u16Len) {
        vecLens.push_back("w" + std::to_string(u16Len));
        return 0;
    };
    FAKE_DrvHooks().TxReadEdid = [&](AvPort*, uint8_t* b, uint16_t u16Len) {
        vecLens.push_back("r" + std::to_string(u16Len));
        // A marker byte that shows the driver's data lands in the caller's own buffer.
        b[0] = 0x42;
        return 0;
    };
    FAKE_DrvHooks().RxWriteEdidSpa = [&](AvPort*, uint8_t u8Off, uint8_t* a) {
        vecLens.push_back("spa" + std::to_string(u8Off) + ":" + std::to_string(a[0]));
        return 0;
    };
    uint8_t au8Edid[256] = {0};
    uint8_t au8Addr[2] = {0x12, 0x00};
    KfunRxWriteEdid(in, au8Edid, 1, au8Addr);
    // Offset 0x9E adds a physical address write, logged as spa158:18 (0x9E = 158, 0x12 = 18).
    // Offset 1 above writes the EDID alone.
    KfunRxWriteEdid(in, au8Edid, 0x9E, au8Addr);
    KfunTxReadEdid(out4, au8Edid);
    EXPECT_EQ(0x42, au8Edid[0]);
    EXPECT_EQ((std::vector<std::string>{"w256", "w256", "spa158:18", "r256"}), vecLens);
    KfunCecSetPhysAddr(out4);
    KfunCecSetLogAddr(out4);
    KfunCecSetArc(out4, 1);
    // Enabling comes last in both EDID writes, after the block and any physical address are in
    // place.
    EXPECT_EQ((std::vector<std::string>{"2k1 RxWriteEdid 0", "2k1 RxEnableEdid 0", "2k1 RxWriteEdid 0",
                                        "2k1 RxWriteEdidSpa 0", "2k1 RxEnableEdid 0", "2k1 TxReadEdid 4",
                                        "2k1 CecSetPhysAddr 4", "2k1 CecSetLogAddr 4", "2k1 TxSetArc 4"}),
              FAKE_DrvCalls());
    KfunCecSendMessage(out4);
    EXPECT_EQ(1u, FAKE_DrvCallsOf("CecSend").size());
}
