// Output control: the TMDS switch, HDCP mode bits and the two-pass version
// change, the Tx HDCP routine's error counting, downgrade and stop rules,
// route programming on rpt2k1 and the Tx packet enables.
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Every test drives the output-side calls on one input linked to one output and checks the result
// in the host chip model's registers, the log and the ports' content structures. Tests that loop
// over chips call HCHIP_Reset and then Chip again for each case, so register values from one case
// cannot satisfy the next.
class TxCtl : public DrvTest {
  protected:
    AvDevice* m_dev = nullptr;
    AvPort* m_in = nullptr;
    AvPort* m_out = nullptr;

    // Replaces all three member pointers, so pointers taken from an earlier device must be fetched
    // again after the call. The output starts on core 0; tests that need an output without a core
    // set core[0] to 0xFF afterwards.
    void Chip(uint32_t chip) {
        m_dev = MakeDevice(chip);
        m_in = AddPort(m_dev, 0, 0);
        m_out = AddPort(m_dev, 5, 4);
        m_out->core[0] = 0;
        Link(m_in, m_out);
    }
    // Matches the register address only and ignores the value written. The count runs from the
    // last trace clear, so clear the trace just before the call being measured.
    static size_t WritesOf(uint16_t reg) {
        size_t n = 0;
        for (const auto& w : TraceWrites()) n += w.first == reg;
        return n;
    }
};

TEST_F(TxCtl, TmdsSwitchAgainstTheMaximumResolution) {
    // The frame rate has a tolerance of one and the size has none: with a limit of 1920x1080 at
    // 60, a rate of 61 still passes and 62 does not, while 1921 pixels or 1081 lines already
    // switch the output off.
    struct Case {
        uint16_t w, h, fr;
        uint8_t on;  // rpt2k1, rpt2k6, rpt2k8; rpt2k2 uses the request unchanged
    } cases[] = {{1920, 1080, 61, 1}, {1920, 1080, 62, 0}, {1921, 1080, 60, 0}, {1920, 1081, 60, 0}, {100, 100, 1, 1}};
    for (uint32_t chip = 0; chip < 4; ++chip) {
        for (Case k : cases) {
            // k is a copy of the table row, so this override for rpt2k2 does not leak into the
            // passes for the later chips.
            if (chip == 1) k.on = 1;
            HCHIP_Reset();
            ClearLog();
            Chip(chip);
            AvTxContent* tx = m_out->content.tx;
            tx->MaxResEnable = 1;
            tx->MaxHActive = 1920;
            tx->MaxVActive = 1080;
            tx->MaxFrameRate = 60;
            // The timing is set on the input, though the call below names only the output: the
            // limit is checked against what the linked source sends.
            AvTiming& t = m_in->content.video->timing;
            t.HActive = k.w;
            t.VActive = k.h;
            t.FrameRate = k.fr;
            // Argument 0 asks for TMDS on, so a row that expects off shows the limit overriding
            // the request.
            AvUapiTxMuteTmds(m_out, 0);
            EXPECT_EQ(k.on, tx->TmdsOn) << "chip " << chip << ": " << k.w << "x" << k.h << "@" << k.fr;
            EXPECT_EQ(k.on ? 0xFF : 0x70, HCHIP_Peek(0, 0x60F2));
            EXPECT_EQ(k.on ? 0xF0 : 0x00, HCHIP_Peek(0, 0x60D1));
            EXPECT_EQ(k.on ? 0u : 1u, LogCount("Port 4: Set TMDS to Disable..."));
            EXPECT_EQ(1u, LogCount("AvUapiTxMuteTmds"));
        }
    }
    HCHIP_Reset();
    Chip(0);
    // The manual off wins over the request of 1 below, and the registers end as in the off rows
    // above.
    m_out->content.tx->TmdsManualOff = 1;
    // Preloaded so that the final 0x00 proves a write; from a reset register the check would prove
    // nothing.
    HCHIP_Poke(0, 0x60B0, 0x90);
    Rpt2k1TxSetTmds(m_out, 1);
    EXPECT_EQ(0x70, HCHIP_Peek(0, 0x60F2));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x60D1));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x60B0));  // cipher disabled
}

TEST_F(TxCtl, HdcpModeBitsAndTheTwoPassVersionChange) {
    Chip(0);
    AvTxHdcpContent* th = m_out->content.txhdcp;
    Rpt2k1TxSelectHdcpMode(m_out, 5, 0);
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0095));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0094));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0093));
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x60B0));
    EXPECT_EQ(0x02, HCHIP_Peek(0, 0x620B));
    EXPECT_EQ(1u, LogCount("Toggle Tx HPD"));
    Rpt2k1TxSelectHdcpMode(m_out, 5, 0);  // same bits, no force: no toggle
    EXPECT_EQ(1u, LogCount("Toggle Tx HPD"));

    // VersionChanged works as a small state: 1 asks for the change, 2 means encryption is off and
    // the mode bits are still due, 0 means done. Two routine calls are therefore needed before the
    // new mode is in the chip.
    th->HdcpMode = 3;
    th->VersionChanged = 1;
    HCHIP_TraceClear();
    AvUapiTxHdcpRoutine(m_out);  // first pass: encryption off only
    EXPECT_EQ(2, th->VersionChanged);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x60B0) & 0x10);
    // Still mode 5's bit: the first pass must not touch the mode selection yet.
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0095));
    AvUapiTxHdcpRoutine(m_out);  // second pass: the chip's mode bits, forced
    EXPECT_EQ(0, th->VersionChanged);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0095));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0094));
    // The log is cumulative here: one toggle from the first mode 5 call and one from the forced
    // second pass.
    EXPECT_EQ(2u, LogCount("Toggle Tx HPD"));

    m_out->content.video->Mute.BlkMute = 1;
    Rpt2k1TxSelectHdcpMode(m_out, 0, 0);
    EXPECT_EQ(0, m_out->content.video->Mute.BlkMute);
    EXPECT_EQ(1, m_out->content.tx->TmdsOn);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x60B0) & 0x10);
}

TEST_F(TxCtl, HdcpRoutineCountsErrorsAndStopsByVersion) {
    // The limit is crossed at the fifth error: on rpt2k6 four passes leave the count at 4 and TMDS
    // on, while a fifth makes it 5, switches TMDS off and so brings the count back to 0. Rows that
    // never switch off simply keep counting, 8 passes giving 8.
    struct Case {
        uint32_t chip;
        uint32_t version;
        uint8_t core;
        int passes;
        uint8_t tmdsOnAfter;
        uint8_t countAfter;
    } cases[] = {
        {0, 3, 0, 8, 1, 8},     // rpt2k1 with a core: TMDS stays on
        {0, 3, 0xFF, 5, 0, 0},  // without a core: off once above 4 (TMDS off clears the count)
        {2, 3, 0, 5, 0, 0},     // rpt2k6: off above 4
        {2, 3, 0, 4, 1, 4},
        {1, 3, 0, 8, 1, 8},     // rpt2k2: never
        {3, 3, 0, 8, 1, 8},     // rpt2k8: only without probe
        {0, 4, 0, 6, 1, 5},     // version 4: cipher off, count pinned at 5
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        Chip(k.chip);
        m_out->core[0] = k.core;
        AvTxHdcpContent* th = m_out->content.txhdcp;
        // The rpt2k8 row depends on this: with the probe flag set its TMDS stays on.
        th->Probed = 1;
        th->HdcpMode = k.version;
        m_out->content.tx->TxLocked = 1;
        m_out->content.tx->HpdState = AV_TX_HPD_SINK;
        Rpt2k1TxSetTmds(m_out, 1);
        // Set by hand after the rpt2k1 call so that each chip starts from the same state, and an
        // off result can only come from the routine.
        m_out->content.tx->TmdsOn = 1;
        for (int i = 0; i < k.passes; ++i) {
            // The cipher and error bits are set again before each pass, because the routine clears
            // errors and may switch the cipher off; each pass then sees a fresh error.
            HCHIP_Poke(0, 0x60B0, 0x90);   // 1.4 cipher on
            HCHIP_Poke(0, 0x60C5, 0x80);   // 1.4 error
            HCHIP_Poke(0, 0x60C8, 0x04);
            AvUapiTxHdcpRoutine(m_out);
        }
        EXPECT_EQ(k.countAfter, th->ErrCount) << k.chip << " v" << k.version << " core " << int(k.core);
        EXPECT_EQ(k.tmdsOnAfter, m_out->content.tx->TmdsOn) << k.chip << " v" << k.version;
        if (k.version == 3) {
            EXPECT_EQ(1, m_out->content.video->Mute.BlkMute);
        }
        EXPECT_GE(LogCount("Clear Tx Hdcp Error"), 1u);
    }
}

TEST_F(TxCtl, VersionTwoDowngradesAtTheSecondError) {
    Chip(0);
    AvTxHdcpContent* th = m_out->content.txhdcp;
    th->Probed = 1;
    th->HdcpMode = 2;
    m_out->content.tx->TxLocked = 1;
    // The first error is only counted; the second one triggers the downgrade.
    for (int i = 0; i < 2; ++i) {
        HCHIP_Poke(0, 0x620D, 0x01);  // HDCP 2.2 error byte
        AvUapiTxHdcpRoutine(m_out);
    }
    EXPECT_EQ(1u, LogCount("Port Tx 0: Tx HDCP 2.2 DownGrade to 1.4"));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0095));  // version 4's bits
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0094));
    // The downgrade changes the chip's mode bits only; the requested mode in the content stays 2.
    EXPECT_EQ(2u, th->HdcpMode);
}

TEST_F(TxCtl, TxResetPerChip) {
    // Which chips write the Tx core defaults (40:53 := 04), the packet-page
    // field (42:FB) and the HDCP 2.2 value 330 (62:06).
    struct Case {
        const char* what;
        uint32_t chip;
        uint8_t passCount;  // the port's own pass counter (above 5: running)
        bool twoOutputs;    // output 5 on the same input
        // Only the running rpt2k1 and the rpt2k6 with a shared input skip both of the first two
        // writes. The rpt2k2 writes the defaults alone, and the rpt2k8 writes all three even when
        // running on a shared input.
        bool defaults, packetField, h22Value;
    } cases[] = {
        {"rpt2k1, idle", 0, 0, false, true, true, true},
        {"rpt2k1, running on core 0", 0, 7, false, false, false, true},
        {"rpt2k6, alone on its input", 2, 7, false, true, true, true},
        {"rpt2k6, input shared", 2, 0, true, false, false, true},
        {"rpt2k2, running", 1, 7, false, true, false, false},
        {"rpt2k8, running, input shared", 3, 7, true, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HCHIP_Reset();
        Chip(k.chip);
        if (k.twoOutputs) {
            AvPort* out5 = AddPort(m_dev, 5, 5);
            out5->core[0] = 0;
            Link(m_in, out5);
        }
        m_out->content.tx->PassCount = k.passCount;
        AvVideoContent* v = m_out->content.video;
        // Non-default values go in first, so the checks after the reset show that it really
        // restores them.
        v->ColorSpace = 2;
        v->InColorCode = v->OutColorCode = 0x47;
        v->PacketFlags = 0x2001;
        m_out->content.audio->PacketFlags = 0x0402;
        m_out->content.audio->AudioSetting = 9;
        // 0xEE is a marker: finding it afterwards means the defaults were not written.
        HCHIP_Poke(0, 0x4053, 0xEE);
        HCHIP_Poke(0, 0x42FB, 0xFF);
        EXPECT_EQ(0, AvUapiTxReset(m_out));
        EXPECT_EQ(k.defaults ? 0x04 : 0xEE, HCHIP_Peek(0, 0x4053));
        // From 0xFF the field write leaves bit 7 set and the low seven bits clear.
        EXPECT_EQ(k.packetField ? 0x80 : 0xFF, HCHIP_Peek(0, 0x42FB));
        // 330 is 0x014A, high byte 0x01 in 62:06 and low byte 0x4A in 62:07.
        EXPECT_EQ(k.h22Value ? 0x014A : 0, HCHIP_Peek(0, 0x6206) << 8 | HCHIP_Peek(0, 0x6207));
        EXPECT_EQ(0, m_out->content.tx->TmdsOn);
        EXPECT_EQ(0u, v->ColorSpace) << "RGB out";
        EXPECT_EQ(0x80u, v->InColorCode);
        EXPECT_EQ(0x80u, v->OutColorCode);
        EXPECT_EQ(0, v->PacketFlags);
        EXPECT_EQ(0, m_out->content.audio->PacketFlags);
        EXPECT_EQ(0u, m_out->content.audio->AudioSetting);
    }
}

TEST_F(TxCtl, Rpt2k8TxResetTurnsTheSinksScramblingOff) {
    Chip(3);
    HCHIP_PlugSink(0, 0, true);
    // SCDC offset 0x20 is the sink's TMDS configuration byte; 3 sets both scrambling and the 1/40
    // clock ratio.
    HCHIP_Sink(0, 0)->au8Scdc[0x20] = 3;
    AvTxContent* tx = m_out->content.tx;
    // The order matters: the pass with hot-plug 0 must leave the sink's byte at 3, which the pass
    // with 1 then clears.
    for (uint32_t hpd : {0u, 1u}) {
        tx->ScdcOn = 1;
        tx->HpdState = hpd;
        AvUapiTxReset(m_out);
        EXPECT_EQ(hpd == 1 ? 0 : 1, tx->ScdcOn) << "hot-plug " << hpd;
        EXPECT_EQ(hpd == 1 ? 0 : 3, HCHIP_Sink(0, 0)->au8Scdc[0x20]) << "hot-plug " << hpd;
    }
}

TEST_F(TxCtl, PortResetAndDisconnectPerChip) {
    // Port reset: an input logs and drops its hot-plug, an output gets the
    // Tx reset (main 0xC4 := 0); ports a chip does not serve are left alone.
    struct Reset {
        uint32_t chip, type;
        uint16_t index;
        // With both false the chip does not serve that port; the call still returns 0 but neither
        // logs nor writes.
        bool input, output;
    } resets[] = {
        {0, 0, 0, true, false}, {0, 1, 0, false, false}, {1, 1, 0, true, false}, {2, 1, 1, true, false},
        {3, 1, 3, true, false}, {0, 5, 4, false, true},  {0, 6, 4, false, false}, {1, 6, 5, false, true},
        {2, 6, 7, false, true}, {3, 6, 5, false, true},  {1, 5, 6, false, false}, {3, 5, 6, false, false},
    };
    for (const Reset& k : resets) {
        HCHIP_Reset();
        ClearLog();
        AvDevice* d = MakeDevice(k.chip);
        AvPort* p = AddPort(d, k.type, k.index);
        p->core[0] = 0;
        // Each output has its own main page: index 4 gives 0x60C4, 5 gives 0x70C4 and 7 gives
        // 0x90C4. Inputs fall back to 0x60C4, which must keep its 0xFF.
        uint16_t main = static_cast<uint16_t>((0x60 + 0x10 * (k.index >= 4 ? k.index - 4 : 0)) << 8 | 0xC4);
        HCHIP_Poke(0, main, 0xFF);
        EXPECT_EQ(0, AvUapiResetPort(p));
        std::string what = "chip " + std::to_string(k.chip) + " type " + std::to_string(k.type) + " port " +
                           std::to_string(k.index);
        EXPECT_EQ(k.input ? 1u : 0u, LogCount("Reset Port")) << what;
        EXPECT_EQ(k.output ? 0x00 : 0xFF, HCHIP_Peek(0, main)) << what;
    }
    // Disconnect: rpt2k1 and rpt2k2 give an output the whole Tx reset,
    // rpt2k6 and rpt2k8 only its HDCP and TMDS half (no 62:28 bit 0);
    // an input loses its hot-plug state and lock delay; both lose the core.
    for (uint32_t chip = 0; chip < 4; ++chip) {
        HCHIP_Reset();
        Chip(chip);
        m_in->core[0] = 0;
        m_in->content.rx->RxHpdState = AV_RX_HPD_HIGH;
        m_in->content.rx->LockDelay = 9;
        EXPECT_EQ(0, AvUapiDisconnectPort(m_out));
        EXPECT_EQ(chip == 0 || chip == 1 ? 0x01 : 0x00, HCHIP_Peek(0, 0x6228)) << "chip " << chip;
        EXPECT_EQ(0, m_out->content.tx->TmdsOn) << "chip " << chip;
        EXPECT_EQ(0xFF, m_out->core[0]) << "chip " << chip;
        EXPECT_EQ(0, AvUapiDisconnectPort(m_in));
        EXPECT_EQ(0u, m_in->content.rx->RxHpdState) << "chip " << chip;
        EXPECT_EQ(0, m_in->content.rx->LockDelay) << "chip " << chip;
        EXPECT_EQ(0xFF, m_in->core[0]) << "chip " << chip;
    }
}

TEST_F(TxCtl, Rpt2k1RouteFromInputZeroToOutputFour) {
    Chip(0);
    m_out->core[0] = 0xFF;
    HCHIP_Poke(0, 0x0109, 0x33);
    HCHIP_Poke(0, 0x0105, 0x07);
    HCHIP_Poke(0, 0x4050, 0xFF);
    HCHIP_Poke(0, 0x4051, 0xFF);
    // Cleared here so that the check for no Tx reset counts only writes made by the connect.
    HCHIP_TraceClear();
    EXPECT_EQ(0, AvUapiConnectPort(m_in, m_out, 2));
    EXPECT_EQ(0, m_out->core[0]);
    EXPECT_EQ(1u, LogCount("Port(4) HdmiCore: 0"));
    // Only the low nibble takes the new route; the high nibble keeps its old 3.
    EXPECT_EQ(0x30, HCHIP_Peek(0, 0x0109));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0105));
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x0008) & 0x70);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x4050) & 0x1F);  // every packet off
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x4051) & 0xFF);
    EXPECT_EQ(0u, WritesOf(0x6202));                 // no Tx reset without a core
    EXPECT_EQ(0u, LogCount("Set TMDS to 0"));
    m_out->content.tx->PassCount = 7;
    AvUapiConnectPort(m_in, m_out, 2);
    EXPECT_EQ(1u, LogCount("Set TMDS to 0"));        // now it has a core: Tx reset
    EXPECT_EQ(2u, m_out->content.tx->HpdState);
    // Audio only keeps the video packets.
    HCHIP_Poke(0, 0x4050, 0xFF);
    AvUapiConnectPort(m_in, m_out, 1);
    EXPECT_EQ(0xFF, HCHIP_Peek(0, 0x4050));
}

TEST_F(TxCtl, RoutingOneProcessorFaceDetachesTheOther) {
    Chip(0);
    AvPort* scaler = AddPort(m_dev, 8, 20);
    AvPort* color = AddPort(m_dev, 9, 24);
    // The old path, input to colour converter to output, is linked by hand in both directions, so
    // all four pointers must be dropped when the input goes to the scaler.
    color->vUpstream = m_in;
    m_in->vDownstream = color;
    color->vDownstream = m_out;
    m_out->vUpstream = color;
    color->vNext = nullptr;
    AvUapiConnectPort(m_in, scaler, 0);
    EXPECT_EQ(nullptr, color->vUpstream);
    EXPECT_EQ(nullptr, color->vDownstream);
    // Null rather than the scaler: this call removes the old link without entering the new one.
    EXPECT_EQ(nullptr, m_in->vDownstream);
    EXPECT_EQ(nullptr, m_out->vUpstream);
}

TEST_F(TxCtl, PacketEnablesAndStaging) {
    Chip(0);
    // Mode 2 stages: packet bit 13 appears as 0x04 in 42:FB and bit 0 as 0x02 in 42:FC. Mode 1
    // below enables bit 0 in 40:50 and removes its staged bit, leaving bit 13 staged.
    AvUapiTxSetPacketEnable(m_out, 0x2001, 2);
    EXPECT_EQ(0x04, HCHIP_Peek(0, 0x42FB));
    EXPECT_EQ(0x02, HCHIP_Peek(0, 0x42FC));
    AvUapiTxSetPacketEnable(m_out, 0x0001, 1);
    EXPECT_EQ(0x02, HCHIP_Peek(0, 0x4050));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x42FC));
    EXPECT_EQ(0x04, HCHIP_Peek(0, 0x42FB));
    m_out->core[0] = 0xFF;
    HCHIP_TraceClear();
    AvUapiTxSetPacketEnable(m_out, 0xFFFF, 0);
    // The whole trace is checked, not just the writes: without a core the call must not touch the
    // bus.
    EXPECT_TRUE(HCHIP_Trace().empty());
}

}  // namespace
