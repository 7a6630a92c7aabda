// The port core: links and walkers, video processor updates, route choice
// (by the API and automatic), the pass by port type and the static ports.
#include <cstring>

#include "hdmi/av_machines.h"
#include "hdmi/av_port.h"
#include "tests/hdmi/rpt_fixture.h"

namespace {
using PortTest = RptFixture;

// Ports of one device of chip type 0, created through the API.
RPT_DEVICE_NODE_S* Device(const std::vector<std::pair<uint32_t, uint16_t>>& ports, const RPT_FUN_HANDLER_S* t,
                          uint32_t u32Chip = 0) {
    EXPECT_EQ(0, Klm_InitRptDevice(1));
    // Chip type 0 is the default; the automatic routing tests pass 3, the type for which
    // AvAutoRoute acts.
    RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(u32Chip, t);
    for (const auto& p : ports) EXPECT_EQ(0, Klm_EnableDevicePort(h, p.first, p.second));
    return h;
}

// An input with locked video at the TMDS clock bound to an output whose
// sink EDID is read: the route rules apply.
void RouteReady(AvPort* in, AvPort* out, uint16_t u16TmdsMhz) {
    // Mode 2 links video and audio together. The re-routing also needs the three states set below:
    // with VideoStable cleared, for example, the tests expect the existing route to stay whatever
    // the clock says.
    AvLinkPorts(in, out, 2);
    out->content.tx->EdidState = AV_TX_EDID_PARSED;
    out->content.tx->HpdState = AV_TX_HPD_SINK;
    in->content.rx->VideoStable = 1;
    in->content.video->TmdsClock = u16TmdsMhz;
}

// Collects port indexes in walker order. A walker takes the previous port and stores the next one,
// so p serves as both cursor and result: null starts the walk, and any return other than AvOk ends
// it. On a looped tree this might not end.
std::vector<uint16_t> Walk(AvRet (*fn)(AvPort*, AvPort*, AvPort**), AvPort* from) {
    std::vector<uint16_t> out;
    AvPort* p = nullptr;
    while (fn(from, p, &p) == AvOk) out.push_back(p->index);
    return out;
}
}  // namespace

TEST_F(PortTest, LinksMoveAndWalkersFollowThem) {
    RPT_DEVICE_NODE_S* h = Device({{0, 0}, {0, 1}, {5, 4}, {5, 5}, {8, 8}, {4, 10}}, &stTable);
    AvPort* in0 = Port(h, 0);
    AvPort* in1 = Port(h, 1);
    AvPort* out4 = Port(h, 4);
    AvPort* out5 = Port(h, 5);
    AvPort* sc = Port(h, 8);
    AvPort* au = Port(h, 10);
    // Stale flags on the output: linking must clear them, or the output would seem to be sending
    // packets of its former source already.
    out4->content.video->PacketFlags = 0xFFFF;
    AvLinkPorts(in0, out4, 2);
    EXPECT_EQ(0, out4->content.video->PacketFlags);
    AvLinkPorts(in0, out5, 2);
    EXPECT_EQ((std::vector<uint16_t>{5, 4}), Walk(AvNextVideoDownstreamPort, in0)) << "the newest first";
    EXPECT_EQ((std::vector<uint16_t>{5, 4}), Walk(AvNextAudioDownstreamPort, in0));
    // Move output 4 below input 1: it leaves input 0's list.
    AvLinkPorts(in1, out4, 0);
    EXPECT_EQ((std::vector<uint16_t>{5}), Walk(AvNextVideoDownstreamPort, in0));
    EXPECT_EQ((std::vector<uint16_t>{4}), Walk(AvNextVideoDownstreamPort, in1));
    EXPECT_EQ((std::vector<uint16_t>{5, 4}), Walk(AvNextAudioDownstreamPort, in0)) << "mode 0 leaves audio";
    // Through the scaler: leaves skip it, the pre-order walk includes it.
    AvLinkPorts(in0, sc, 0);
    // This takes output 5 out of input 0's own video list and puts it below the scaler. The leaf
    // walker still finds it from input 0, and its audio link is unchanged.
    AvLinkPorts(sc, out5, 0);
    EXPECT_EQ((std::vector<uint16_t>{5}), Walk(AvNextVideoDownstreamPort, in0));
    EXPECT_EQ((std::vector<uint16_t>{8, 5}), Walk(AvNextVideoPort, in0));
    AvPort* top = nullptr;
    EXPECT_EQ(AvOk, AvGetTopVideoUpstreamPort(out5, &top));
    EXPECT_EQ(in0, top);
    // A port without an upstream has no top port: the walker reports AvNotAvailable and does not
    // return the port itself.
    EXPECT_EQ(AvNotAvailable, AvGetTopVideoUpstreamPort(in0, &top));
    // An audio-only port carries no video.
    AvLinkPorts(au, out4, 0);
    EXPECT_EQ(in1, out4->vUpstream);
    AvLinkPorts(au, out4, 1);
    EXPECT_EQ(au, out4->aUpstream);
    EXPECT_EQ(nullptr, AvGetUpstreamPort(au));
    EXPECT_EQ(in1, AvGetUpstreamPort(out4)) << "the video upstream of a non-audio port";
    // Output 4 left this list when its audio moved to the audio port, so output 5 is the only one
    // still taking audio from input 0.
    EXPECT_EQ((std::vector<uint16_t>{5}), Walk(AvNextAudioDownstreamPort, in0));
}

TEST_F(PortTest, ProcessorsFollowTheirUpstream) {
    RPT_DEVICE_NODE_S* h = Device({{0, 0}, {8, 8}, {9, 9}, {5, 4}, {5, 5}}, &stTable);
    AvPort* in = Port(h, 0);
    AvPort* sc = Port(h, 8);
    AvPort* co = Port(h, 9);
    AvPort* out4 = Port(h, 4);
    AvPort* out5 = Port(h, 5);
    in->content.video->timing.Vic = 16;
    in->content.video->ColorSpace = 3;
    in->content.video->InColorCode = 2;
    // The converter is updated once before it has any output. The placeholders 15 and 255 then
    // mark colour space and colorimetry as undecided, but the driver set-up is still called.
    AvLinkPorts(in, co, 0);
    FAKE_DrvClearCalls();
    AvColorUpdate(co);
    AvColorContent* c = co->content.color;
    EXPECT_EQ(15u, c->InputColorSpace) << "no downstream";
    EXPECT_EQ(15u, c->OutputColorSpace);
    EXPECT_EQ(255u, c->InputColorimetry);
    EXPECT_EQ(255u, c->OutputColorimetry);
    EXPECT_EQ(std::vector<std::string>{"2k1 VideoColorSetup 9"}, FAKE_DrvCalls());

    AvLinkPorts(co, out4, 0);
    AvLinkPorts(co, out5, 0);
    out4->content.tx->EdidState = AV_TX_EDID_PARSED;
    // Bits 18 and 21 survive the AND with the other sink's all ones and give 0x42. Once the other
    // sink has only bit 21, the AND loses bit 18 and the result drops to 0x41, so one weaker sink
    // limits every output below the converter.
    out4->content.tx->SinkCaps = (1u << 18) | (1u << 21);
    out5->content.tx->EdidState = AV_TX_EDID_PARSED;
    out5->content.tx->SinkCaps = 0xFFFFFFFF;
    AvColorUpdate(co);
    EXPECT_EQ(16, c->Vic);
    EXPECT_EQ(3u, c->InputColorSpace);
    EXPECT_EQ(2u, c->OutputColorSpace);
    EXPECT_EQ(0x42u, c->OutputColorimetry);
    EXPECT_EQ(3, c->Update);
    out5->content.tx->SinkCaps = 1u << 21;
    AvColorUpdate(co);
    EXPECT_EQ(0x41u, c->OutputColorimetry) << "capabilities of every parsed sink AND-ed";
    // Bit 0x2000 marks HDR at the input. The output colorimetry then equals the input's code 2,
    // although the sink capabilities are still those that gave 0x41.
    in->content.video->PacketFlags = 0x2000;
    AvColorUpdate(co);
    EXPECT_EQ(2u, c->OutputColorimetry) << "HDR: the input colorimetry passes";

    // A scaler below a non-input keeps its values and still sets up.
    AvLinkPorts(co, sc, 0);
    AvLinkPorts(sc, out5, 0);
    // The scaler's upstream is now the converter, so the update must not copy the input's VIC 16
    // over this 4.
    sc->content.scaler->Vic = 4;
    FAKE_DrvClearCalls();
    AvScalerUpdate(sc);
    EXPECT_EQ(4, sc->content.scaler->Vic);
    EXPECT_EQ(std::vector<std::string>{"2k1 VideoScalerSetup 8"}, FAKE_DrvCalls());
}

TEST_F(PortTest, ScalerRouteFollowsTheTmdsClock) {
    RPT_DEVICE_NODE_S* h = Device({{0, 0}, {5, 4}, {8, 8}}, &stTable);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    AvPort* sc = Port(h, 8);
    // 594 MHz is a clock for which the rules want the scaler, route value 3; at 148 MHz the direct
    // route is enough.
    RouteReady(in, out, 594);
    Printed();
    EXPECT_EQ(3, AvScalerRouteWanted(in, out));
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortDownScaler(h, 4, 8));
    EXPECT_EQ(sc, out->vUpstream);
    EXPECT_EQ(in, sc->vUpstream);
    // The log counts inputs and outputs from 1: port 0 is Rx1 and port 4 is Tx1.
    EXPECT_EQ("New Route: Rx1-Scaler-Tx1\n", Printed());
    EXPECT_EQ(3, AvRouteNow(in, out, sc, nullptr));
    in->content.video->TmdsClock = 148;
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortDownScaler(h, 4, 8));
    EXPECT_EQ(in, out->vUpstream);
    EXPECT_EQ("", Printed()) << "the direct route is not printed by the scaler re-routing";
    // The clock asks for the scaler again but the video is not locked, so the direct route from
    // the step before must remain.
    in->content.rx->VideoStable = 0;
    in->content.video->TmdsClock = 594;
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortDownScaler(h, 4, 8));
    EXPECT_EQ(in, out->vUpstream) << "no re-routing without locked video";
}

// A caller's port numbers that would hang a port below itself or below its
// own downstream are refused: the tree stays as it was and passes end.
TEST_F(PortTest, LinksThatCloseALoopAreRefused) {
    RPT_DEVICE_NODE_S* h = Device({{0, 0}, {5, 4}, {8, 8}}, &stTable);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    // Video runs 0 -> 8 -> 4 while audio goes straight from 0 to 4, so the cases can try to close
    // a loop in either tree.
    ASSERT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 0, h, 8, 0));
    ASSERT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 8, h, 4, 0));
    ASSERT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 0, h, 4, 1));
    struct Case {
        uint16_t u16Src, u16Des;
        uint32_t u32Mode;
    };
    // Output 4 above input 0 is tried with all three modes, then shorter loops through the scaler,
    // then ports linked to themselves. Mode 2 has to be refused as a whole, without a half-made
    // link.
    const Case cases[] = {{4, 0, 2}, {4, 0, 0}, {4, 0, 1}, {8, 0, 0}, {4, 8, 0}, {0, 0, 2}, {4, 4, 1}};
    Printed();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u16Src << " -> " << c.u16Des << " mode " << c.u32Mode);
        EXPECT_EQ(-1, Klm_BindDviceSrcPortToDesPort(h, c.u16Src, h, c.u16Des, c.u32Mode));
        EXPECT_EQ("Klm_BindDviceSrcPortToDesPort:N src port bind des port faile.\n", Printed());
        // These are fatal checks because a loop that did get in would make the next walk run
        // forever.
        ASSERT_EQ(nullptr, in->vUpstream);
        ASSERT_EQ(nullptr, in->aUpstream);
        ASSERT_EQ(Port(h, 8), out->vUpstream);
        ASSERT_EQ(in, out->aUpstream);
        ASSERT_EQ(nullptr, out->vDownstream);
    }
    // The input named as the scaler of the re-routing.
    out->content.tx->EdidState = AV_TX_EDID_PARSED;
    out->content.tx->HpdState = AV_TX_HPD_SINK;
    in->content.rx->VideoStable = 1;
    in->content.video->TmdsClock = 594;
    // Returns output 4 to the direct route, so the next call has a reason to re-route it.
    ASSERT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 0, h, 4, 0));
    // Port 0 is both the source and the named scaler, which would hang the input below itself. The
    // call still returns 0 but leaves the links alone and prints no new route.
    EXPECT_EQ(0, Klm_SetRptDeviceOutputPortDownScaler(h, 4, 0));
    ASSERT_EQ(nullptr, in->vUpstream);
    EXPECT_EQ(in, out->vUpstream);
    EXPECT_EQ("", Printed());
    // A complete pass over the device has to come to an end, which it could not do on a looped
    // tree.
    EXPECT_EQ(0, Klm_DeviceEnableRunning(h));
}

TEST_F(PortTest, PortsWithoutPlugMachineNeverNotify) {
    RPT_DEVICE_NODE_S* h = Device({{6, 4}, {7, 5}, {2, 2}, {12, 7}}, &stTable);
    EXPECT_EQ(nullptr, Port(h, 7)->content.video) << "reserved types get nothing";
    EXPECT_EQ(0xFF, Port(h, 7)->core[0]);
    for (int i = 0; i < 3; i++) ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
    EXPECT_EQ(AvPlugTxReset, *Port(h, 4)->PlugTxState) << "type 6 steps its machine";
    EXPECT_TRUE(vecEvents.empty());
    EXPECT_EQ(std::string::npos, Printed().find("Port4:")) << "and prints no state";
    // Four ports have three gaps of 1 ms, and three passes make 9 ms.
    EXPECT_EQ(3u * 3u, u32SleptMs) << "1 ms between ports, none after the last";
}

TEST_F(PortTest, AutoRouteAppliesTheRulesOnRpt2k8Only) {
    RPT_DEVICE_NODE_S* h = Device({{0, 0}, {0, 1}, {5, 4}, {5, 5}, {8, 8}}, &stTable, 3);
    AvPort* in0 = Port(h, 0);
    AvPort* in1 = Port(h, 1);
    AvPort* out4 = Port(h, 4);
    AvPort* out5 = Port(h, 5);
    AvPort* sc = Port(h, 8);
    // Both outputs want a route but there is one scaler: the 594 MHz path takes it, and the 148
    // MHz path stays direct without a log line.
    RouteReady(in0, out4, 594);
    RouteReady(in1, out5, 148);
    AvDevice* d = in0->device;
    Printed();
    EXPECT_EQ(AvOk, AvAutoRoute(d));
    EXPECT_EQ(sc, out4->vUpstream);
    EXPECT_EQ(in0, sc->vUpstream);
    EXPECT_EQ(in1, out5->vUpstream) << "already direct";
    EXPECT_EQ("New Route: Rx1-Scaler-Tx1\n", Printed());
    // A second run with the same state must neither link again nor print, since linking clears the
    // output's packet flags.
    EXPECT_EQ(AvOk, AvAutoRoute(d));
    EXPECT_EQ("", Printed()) << "nothing to change";
    in0->content.video->TmdsClock = 148;
    AvAutoRoute(d);
    EXPECT_EQ(in0, out4->vUpstream);
    EXPECT_EQ("New Route: Rx1-Tx1\n", Printed());
    // Unlocked video keeps the route.
    in0->content.rx->VideoStable = 0;
    in0->content.video->TmdsClock = 594;
    AvAutoRoute(d);
    EXPECT_EQ(in0, out4->vUpstream);
    // Another chip type is not routed automatically.
    d->type = 0;
    // Locked video at 594 MHz would now call for the scaler, so the changed chip type is the only
    // thing holding the route.
    in0->content.rx->VideoStable = 1;
    EXPECT_EQ(AvNotSupported, AvAutoRoute(d));
    EXPECT_EQ(in0, out4->vUpstream);
    EXPECT_EQ(AvNotSupported, AvAutoRoute(nullptr));
    d->type = 3;
}

TEST_F(PortTest, AutoRouteWithoutAScalerStaysDirect) {
    RPT_DEVICE_NODE_S* h = Device({{0, 0}, {5, 4}}, &stTable, 3);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    // The clock wants the scaler but the device has no such port: AvAutoRoute reports success and
    // keeps the direct link.
    RouteReady(in, out, 594);
    Printed();
    EXPECT_EQ(AvOk, AvAutoRoute(in->device));
    EXPECT_EQ(in, out->vUpstream);
    EXPECT_EQ("", Printed());
}

TEST_F(PortTest, DeviceUpstreamWalkerStopsAtTheDevice) {
    ASSERT_EQ(0, Klm_InitRptDevice(2));
    RPT_DEVICE_NODE_S* a = Klm_CreateRptDevice(0, &stTable);
    RPT_DEVICE_NODE_S* b = Klm_CreateRptDevice(0, &stTable);
    for (auto pt : {std::make_pair(0u, 0), std::make_pair(5u, 4)}) {
        ASSERT_EQ(0, Klm_EnableDevicePort(a, pt.first, (uint16_t)pt.second));
        ASSERT_EQ(0, Klm_EnableDevicePort(b, pt.first, (uint16_t)pt.second));
    }
    // Only device b gets a scaler, which gives the device walker an intermediate port to pass
    // before it reaches b's input.
    ASSERT_EQ(0, Klm_EnableDevicePort(b, DEVICE_PORT_TYPE_VIDEO_SCALER, 8));
    AvPort* aIn = Port(a, 0);
    AvPort* aOut = Port(a, 4);
    AvPort* bIn = Port(b, 0);
    AvPort* bSc = Port(b, 8);
    AvPort* bOut = Port(b, 4);
    // a.in -> a.out -> b.in -> b.scaler -> b.out
    AvLinkPorts(aIn, aOut, 0);
    AvLinkPorts(aOut, bIn, 0);
    AvLinkPorts(bIn, bSc, 0);
    AvLinkPorts(bSc, bOut, 0);
    AvPort* top = nullptr;
    EXPECT_EQ(AvOk, AvGetDeviceTopVideoUpstreamPort(bOut, &top));
    EXPECT_EQ(bIn, top);
    EXPECT_EQ(AvOk, AvGetTopVideoUpstreamPort(bOut, &top));
    EXPECT_EQ(aIn, top) << "the plain walker crosses devices";
    // Reset so that the later null check proves that a failing walker leaves its result parameter
    // untouched.
    top = nullptr;
    EXPECT_EQ(AvNotAvailable, AvGetDeviceTopVideoUpstreamPort(bIn, &top)) << "its upstream is on another device";
    EXPECT_EQ(AvNotAvailable, AvGetDeviceTopVideoUpstreamPort(aIn, &top));
    EXPECT_EQ(nullptr, top);
    EXPECT_EQ(AvOk, AvGetDeviceTopVideoUpstreamPort(aOut, &top));
    EXPECT_EQ(aIn, top);
}

TEST_F(PortTest, StaticPortsComeFromAFixedPool) {
    RPT_DEVICE_NODE_S* h = Device({}, &stTable);
    AvDevice* d = h->pstRptDeviceAttr->pstRptDevice;
    ASSERT_EQ(nullptr, d->port);
    AvPort* in = AvPortCreateStatic(d, DEVICE_PORT_TYPE_HDMI_IN, 0);
    AvPort* out = AvPortCreateStatic(d, DEVICE_PORT_TYPE_HDMI_OUT, 4);
    ASSERT_NE(nullptr, in);
    ASSERT_NE(nullptr, out);
    // The first static port becomes the head of the device's port list and later ones are chained
    // behind it through next, in order of creation.
    EXPECT_EQ(in, d->port) << "the device had no port";
    EXPECT_EQ(in, AvPortStaticList());
    EXPECT_EQ(out, in->next);
    EXPECT_NE(nullptr, in->content.rx);
    EXPECT_EQ(nullptr, in->content.tx);
    EXPECT_NE(nullptr, out->content.cec);
    EXPECT_EQ(AvPlugRxDefault, *in->PlugRxState);
    EXPECT_EQ(30, in->content.rx->LockDelayLimit);
    EXPECT_EQ(AvPlugTxDefault, *out->PlugTxState);
    EXPECT_EQ(AvCecDefault, *out->CecState);
    // Creating the output initialises the driver, while the input makes no driver call.
    EXPECT_EQ(std::vector<std::string>{"2k1 TxPortInit 4"}, FAKE_DrvCalls());
    // Counts the two ports above, then adds audio ports until the pool refuses with null. The
    // total can equal AV_STATIC_PORTS only if no port was taken before this test.
    size_t n = 2;
    while (AvPortCreateStatic(d, DEVICE_PORT_TYPE_AUDIO, (uint16_t)(10 + n)) != nullptr) n++;
    EXPECT_EQ(AV_STATIC_PORTS, n);
    EXPECT_EQ(in, d->port);
    // Static ports join the same link trees as those created through the API.
    AvLinkPorts(in, out, 2);
    EXPECT_EQ(out, in->vDownstream);
}
