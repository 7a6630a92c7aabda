// HDCP: the sink probe, the cipher choice by mode and error count, the
// input status and policy bits, and the KSV FIFO banks.
#include <cstring>

#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Drives the HDCP driver calls against the host chip model: a test pokes the registers or sink
// bytes a call will read, makes the call, then checks its return code, the port's content records
// and the registers it left. The loops over sinks, modes and chips reset the model and make a new
// port for each case. The remaining tests go on with one port, whose records and registers carry
// over from step to step, so the order of their statements matters. Where a register's final value
// cannot prove that nothing was written or read, the access trace or read count is checked
// instead.
class Hdcp : public DrvTest {
  protected:
    // Index 4 is the output whose registers the tests here reach at 0x60xx and 0x6200, so the
    // default and those addresses belong together.
    AvPort* Out(uint32_t chip, uint16_t idx = 4) { return AddPort(MakeDevice(chip), 5, idx); }
};

// Byte 0x50 must be exactly 0x04 for version 2, as 0x05 also has bit 2 set but falls back to the
// BKSV. There 20 one-bits (8 + 8 + 4) give version 1, while 21 or 0 give version 0.
TEST_F(Hdcp, ProbeOfTheSink) {
    struct Case {
        uint8_t hdcp2Version;
        uint8_t bksv[5];
        bool ddcDead;
        uint8_t version, capable, probed;
    } cases[] = {
        {0x04, {0, 0, 0, 0, 0}, false, 2, 1, 1},
        {0x05, {0xFF, 0xFF, 0x0F, 0x00, 0x00}, false, 1, 0, 1},  // 20 one-bits
        {0x00, {0xFF, 0xFF, 0x0F, 0x01, 0x00}, false, 0, 0, 0},  // 21
        {0x00, {0, 0, 0, 0, 0}, false, 0, 0, 0},
        {0x04, {0xFF, 0xFF, 0x0F, 0, 0}, true, 0, 0, 0},  // a dead DDC reads 255 everywhere
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        AvPort* out = Out(0);
        HCHIP_SINK_S* s = HCHIP_Sink(0, 0);
        s->au8Hdcp[0x50] = k.hdcp2Version;
        std::memcpy(s->au8Hdcp, k.bksv, 5);
        // The last case stores both a valid version byte and a BKSV with 20 one-bits, so only the
        // dead DDC can lead to version 0.
        s->bDdcDead = k.ddcDead;
        HCHIP_PlugSink(0, 0, true);
        EXPECT_EQ(0, AvUapiTxProbeHdcpVersion(out));
        EXPECT_EQ(k.version, out->content.tx->SinkHdcpVersion) << int(k.hdcp2Version);
        EXPECT_EQ(k.capable, out->content.txhdcp->Hdcp2p2Capable);
        EXPECT_EQ(k.probed, out->content.txhdcp->Probed);
        EXPECT_EQ(0, HCHIP_Peek(0, 0x6003) & 0x01);
        // Three cases expect version 0 on the same port, so the count of 1 relies on the log being
        // emptied at the top of the loop.
        EXPECT_EQ(1u, LogCount("Port 4: Tx is HDCP " + std::to_string(k.version) + " Version"));
    }
}

// Modes 1 and 2 allow both ciphers, 3 and 4 only HDCP 1.4, 5 and 6 only HDCP 2.2. The even mode of
// each pair gives up at 5 errors: mode 2 runs with 4 and stops with 5, while mode 1 still runs
// with 9. Modes 0 and 7 start nothing.
TEST_F(Hdcp, CipherChoiceByModeAndErrorCount) {
    struct Case {
        uint32_t mode;
        uint8_t errors;
        uint8_t h14, h22;
    } cases[] = {
        {1, 0, 1, 1}, {1, 9, 1, 1}, {2, 4, 1, 1}, {2, 5, 0, 0}, {3, 9, 1, 0}, {4, 4, 1, 0},
        {4, 5, 0, 0}, {5, 9, 0, 1}, {6, 4, 0, 1}, {6, 5, 0, 0}, {0, 0, 0, 0}, {7, 0, 0, 0},
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvPort* out = Out(0);
        // With an HDMI sink that is already probed, the mode and the error count alone decide the
        // result.
        out->content.tx->HdmiSink = 1;
        out->content.txhdcp->Probed = 1;
        out->content.txhdcp->HdcpMode = k.mode;
        out->content.txhdcp->ErrCount = k.errors;
        // Bit 7 of 0x60F2 is the ready condition; the reset clears it, and without it the enable
        // returns -3.
        HCHIP_Poke(0, 0x60F2, 0x80);
        EXPECT_EQ(0, AvUapiTxEnableHdcpCipher(out));
        EXPECT_EQ(k.h14, (HCHIP_Peek(0, 0x60B0) >> 7) & 1) << k.mode << "/" << int(k.errors);
        // HDCP 1.4 shows in bits 7 and 4 of 0x60B0 together, HDCP 2.2 in bit 0 of 0x6200.
        EXPECT_EQ(k.h14, (HCHIP_Peek(0, 0x60B0) >> 4) & 1);
        EXPECT_EQ(k.h22, HCHIP_Peek(0, 0x6200) & 1) << k.mode << "/" << int(k.errors);
        EXPECT_EQ(k.h14 || k.h22, out->content.txhdcp->Encrypting);
        // CipherRunning follows HDCP 1.4 alone: mode 5 with 9 errors has Encrypting 1 but
        // CipherRunning 0.
        EXPECT_EQ(k.h14, out->content.txhdcp->CipherRunning);
    }
    // Not ready or closed: refused. Disable clears the state.
    HCHIP_Reset();
    AvPort* out = Out(0);
    out->content.txhdcp->HdcpMode = 3;
    EXPECT_EQ(-3, AvUapiTxEnableHdcpCipher(out));
    HCHIP_Poke(0, 0x60F2, 0x80);
    // The ready bit is set by now, so this refusal comes from the switched-off TMDS output alone.
    out->content.tx->TmdsManualOff = 1;
    EXPECT_EQ(-3, AvUapiTxEnableHdcpCipher(out));
    out->content.tx->TmdsManualOff = 0;
    out->content.tx->HdmiSink = 1;
    out->content.txhdcp->Probed = 1;
    // Starts the cipher so that the disable has bits to clear; the error count is set afterwards
    // to show that the disable zeroes it too.
    AvUapiTxEnableHdcpCipher(out);
    out->content.txhdcp->ErrCount = 3;
    EXPECT_EQ(0, AvUapiTxDisableHdcpCipher(out));
    EXPECT_EQ(0, HCHIP_Peek(0, 0x60B0) & 0x90);
    EXPECT_EQ(0, out->content.txhdcp->ErrCount);
    EXPECT_EQ(0, out->content.txhdcp->Encrypting);
}

// HdmiSink is left unset, which makes the sink DVI. Mode 5 would start HDCP 2.2 on an HDMI sink;
// here the call returns 0 as well, but it mutes the video and leaves the cipher off.
TEST_F(Hdcp, DviSinkWithoutEncryptionGetsABlackScreen) {
    AvPort* out = Out(0);
    HCHIP_Poke(0, 0x60F2, 0x80);
    out->content.txhdcp->HdcpMode = 5;
    out->content.txhdcp->Encrypt = 0;
    EXPECT_EQ(0, AvUapiTxEnableHdcpCipher(out));
    EXPECT_EQ(1, out->content.video->Mute.BlkMute);
    EXPECT_EQ(0, HCHIP_Peek(0, 0x6200) & 1);
}

TEST_F(Hdcp, InputStatusAndPolicyBits) {
    AvDevice* d = MakeDevice(0);
    AvPort* in = AddPort(d, 0, 0);
    in->core[0] = 0;
    AvRxHdcpContent* h = in->content.rxhdcp;
    // Filled with 9 so that the 1s expected below can only come from the call.
    uint8_t st[2] = {9, 9};
    HCHIP_Poke(0, 0x0339, 0x30);  // status changed, encrypted
    HCHIP_Poke(0, 0x035F, 0x03);
    HCHIP_Poke(0, 0x033A, 0x02);  // HDCP 2.2
    h->HdcpMode = AV_RX_HDCP_POLICY_RPT2K1;
    EXPECT_EQ(0, AvUapiRxGetHdcpStatus(in, st));
    EXPECT_EQ(1, st[0]);
    EXPECT_EQ(1, st[1]);
    EXPECT_EQ(1, in->content.rx->IsInputEncrypted);
    EXPECT_EQ(1u, LogCount("Port Rx 0: Rx is encrypted with HDCP 2.2"));
    EXPECT_EQ(1u, LogCount("Port Rx 0: Rx is Running HDCP 2.2"));
    EXPECT_EQ(0x40, HCHIP_Peek(0, 0x00BD));     // withheld bit of core 0
    EXPECT_EQ(5u, in->content.rx->RxHpdState);    // the input is reset
    EXPECT_EQ(0x70, HCHIP_Peek(0, 0x0339));     // acknowledged
    EXPECT_EQ(1, h->Hdcp2p2);
    // Policy 1 with the bit already 0 writes nothing there.
    HCHIP_Poke(0, 0x00BD, 0x00);
    HCHIP_Poke(0, 0x0339, 0x00);
    // Put back to high after the reset above, so that the check below can tell whether this call
    // resets the input again.
    in->content.rx->RxHpdState = AV_RX_HPD_HIGH;
    h->HdcpMode = AV_RX_HDCP_POLICY_DEFAULT;
    HCHIP_TraceClear();
    AvUapiRxGetHdcpStatus(in, st);
    // Reading 0x00BD afterwards would not do: a 0 written over a 0 looks the same, so the trace is
    // searched.
    for (const auto& w : TraceWrites()) EXPECT_NE(0x00BD, w.first);
    EXPECT_EQ(1u, in->content.rx->RxHpdState);
    // Policy 4: both bits.
    h->HdcpMode = 4;
    AvUapiRxGetHdcpStatus(in, st);
    // 0x44 is bit 6, the withheld bit seen above, plus bit 2.
    EXPECT_EQ(0x44, HCHIP_Peek(0, 0x00BD));
    // Forced encryption does not read the status.
    in->content.rx->ForceEncrypt = 1;
    in->content.rx->ForceHdcp = AV_HDCP_NONE;
    // The status says encrypted, so the zeros below show that the forced setting wins over it.
    HCHIP_Poke(0, 0x0339, 0x30);
    AvUapiRxGetHdcpStatus(in, st);
    EXPECT_EQ(0, in->content.rx->IsInputEncrypted);
    EXPECT_EQ(0, st[1]);
}

// When the input starts HDCP 2.2 the capability copy comes from the Rx HDCP
// 2.2 registers 0x4E-0x4F (rpt2k1, rpt2k2), from page 0x01 register 0xEF
// (rpt2k8) or from nowhere (rpt2k6).
TEST_F(Hdcp, Hdcp2StartFillsTheCapabilityCopyPerChip) {
    struct Case {
        uint32_t chip;
        bool readsRegs;
        uint8_t copy;
    } cases[] = {{0, true, 1}, {1, true, 1}, {2, false, 0}, {3, false, 1}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvPort* in = AddPort(MakeDevice(k.chip), 0, 0);
        in->core[0] = 0;
        HCHIP_Poke(0, 0x0339, 0x30);  // status changed, encrypted
        HCHIP_Poke(0, 0x033A, 0x02);  // HDCP 2.2
        HCHIP_Poke(0, 0x214E, 0x00);
        // Only the second byte is non-zero, so a driver that looked at 0x4E alone would miss the
        // capability.
        HCHIP_Poke(0, 0x214F, 0x01);
        HCHIP_Poke(0, 0x01EF, 0x01);  // rpt2k8: core 0's capability bit
        uint8_t st[2];
        EXPECT_EQ(0, AvUapiRxGetHdcpStatus(in, st)) << k.chip;
        EXPECT_EQ(1, in->content.rxhdcp->Hdcp2p2) << k.chip;
        // The copy alone cannot tell the source, since rpt2k8 also ends with 1; the read count
        // shows whether these registers were used.
        EXPECT_EQ(k.readsRegs ? 1u : 0u, HCHIP_ReadCount(0, 0x214E)) << k.chip;
        EXPECT_EQ(k.copy, in->content.rxhdcp->au8Work[3]) << k.chip;
        // Both bytes zero: no capability.
        if (!k.readsRegs) continue;
        HCHIP_Poke(0, 0x214F, 0x00);
        // The copy is filled when HDCP 2.2 starts, so it has to be stopped with one status change
        // and started with another before the zero bytes can show.
        HCHIP_Poke(0, 0x033A, 0x00);
        HCHIP_Poke(0, 0x0339, 0x30);
        AvUapiRxGetHdcpStatus(in, st);  // stops HDCP 2.2
        HCHIP_Poke(0, 0x033A, 0x02);
        HCHIP_Poke(0, 0x0339, 0x30);
        AvUapiRxGetHdcpStatus(in, st);
        EXPECT_EQ(0, in->content.rxhdcp->au8Work[3]) << k.chip;
    }
}

TEST_F(Hdcp, PolicyTwoWithholdsHdcp2ForADviSinkDownstream) {
    AvDevice* d = MakeDevice(2);
    AvPort* in = AddPort(d, 0, 1);
    AvPort* out = AddPort(d, 5, 5);
    in->core[0] = 1;
    // The policy depends on the sink of the linked output, so the link must exist before the
    // status call.
    in->vDownstream = out;
    out->vUpstream = in;
    in->content.rxhdcp->HdcpMode = 2;
    uint8_t st[2];
    // The EDID is not parsed yet, so the sink does not count as DVI and nothing is withheld.
    EXPECT_EQ(0, AvUapiRxGetHdcpStatus(in, st));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x00BD));
    out->content.tx->EdidState = AV_TX_EDID_PARSED;  // a DVI sink with its EDID read
    AvUapiRxGetHdcpStatus(in, st);
    EXPECT_EQ(0x80, HCHIP_Peek(0, 0x00BD));  // core 1's bit
    HCHIP_Poke(0, 0x0349, 0x10);             // core 1 status registers
    AvUapiRxGetHdcpStatus(in, st);
    EXPECT_EQ(1, st[1]);
    // 0xFF means that no core is assigned, which the call refuses.
    in->core[0] = 0xFF;
    EXPECT_EQ(-4, AvUapiRxGetHdcpStatus(in, st));
}

TEST_F(Hdcp, KsvEntriesAcrossBanks) {
    AvDevice* d = MakeDevice(0);
    AvPort* in = AddPort(d, 0, 0);
    in->core[0] = 0;
    // Entry n starts at byte 5 * n. Entries 25 (125-129), 51 (255-259) and 76 (380-384) each run
    // across a multiple of 128, while 0, 24 and 101 do not.
    for (int n : {0, 24, 25, 51, 76, 101}) {
        uint8_t k[5] = {static_cast<uint8_t>(n), 0xA1, 0xB2, 0xC3, 0xD4};
        EXPECT_EQ(0, AvUapiRxAddKsv(in, k, static_cast<uint8_t>(n)));
        EXPECT_EQ(0, std::memcmp(HCHIP_KsvFifo(0, 0) + 5 * n, k, 5)) << n;
    }
    uint8_t k[5] = {1, 2, 3, 4, 5};
    // Entries run from 0 to 101; this refused key is therefore absent from the list and serves as
    // the unknown KSV below.
    EXPECT_EQ(-2, AvUapiRxAddKsv(in, k, 102));
    in->content.rxhdcp->au8Work[1] = 102;  // KSV count
    uint8_t e51[5] = {51, 0xA1, 0xB2, 0xC3, 0xD4};
    EXPECT_EQ(0, AvUapiRxFindKsv(in, e51));
    EXPECT_EQ(-3, AvUapiRxFindKsv(in, k));
    // Entry 51 is the 52nd, so a count of 51 ends the search just before it.
    in->content.rxhdcp->au8Work[1] = 51;  // only the first 51 entries count
    EXPECT_EQ(-3, AvUapiRxFindKsv(in, e51));
    // A list filled from entry 0 on is cleared bank by bank up to its end.
    for (int i = 0; i < 102; ++i) {
        uint8_t e[5] = {0xEE, 0xEE, 0xEE, 0xEE, static_cast<uint8_t>(i)};
        AvUapiRxAddKsv(in, e, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(0, Rpt2k1RxClearKsvFifo(in));
    // The list takes 510 bytes; the check goes on to 640 to cover what lies behind it.
    for (int i = 0; i < 640; ++i) ASSERT_EQ(0, HCHIP_KsvFifo(0, 0)[i]) << i;
    EXPECT_EQ(0, HCHIP_Peek(0, 0x2679));
    // rpt2k8 has no KSV FIFO operations.
    d->type = 3;
    HCHIP_TraceClear();
    EXPECT_EQ(0, AvUapiRxAddKsv(in, k, 3));
    EXPECT_TRUE(HCHIP_Trace().empty());
}

TEST_F(Hdcp, BksvReadyAndBcaps) {
    AvDevice* d = MakeDevice(0);
    AvPort* out = AddPort(d, 5, 4);
    AvPort* in = AddPort(d, 0, 0);
    EXPECT_EQ(-3, AvUapiTxGetBksvReady(out));
    HCHIP_Poke(0, 0x60C5, 0x20);
    EXPECT_EQ(-2, AvUapiTxGetBksvReady(out));
    HCHIP_Poke(0, 0x60C7, 0x83);
    EXPECT_EQ(0, AvUapiTxGetBksvReady(out));
    uint8_t n = 0;
    AvUapiTxGetKsvCount(out, &n);
    // The count is 3 out of 0x83, so bit 7 is not part of it.
    EXPECT_EQ(3, n);
    const uint8_t bksv[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // The BKSV lies in falling register order: byte 0 at 0x60C3, byte 4 at 0x60BF.
    for (int i = 0; i < 5; ++i) HCHIP_Poke(0, static_cast<uint16_t>(0x60C3 - i), bksv[i]);
    uint8_t got[5];
    AvUapiTxReadKsv(out, got, 0);
    EXPECT_EQ(0, std::memcmp(got, bksv, 5));
    EXPECT_EQ(-2, AvUapiTxReadKsv(out, got, 52));
    in->core[0] = 1;  // rpt2k1 input on core 1: no BCaps
    HCHIP_TraceClear();
    AvUapiRxSetBcapsMode(in);
    EXPECT_TRUE(HCHIP_Trace().empty());
    in->core[0] = 0;
    AvUapiRxSetBcapsMode(in);
    EXPECT_EQ(0x80, HCHIP_Peek(0, 0x2640));
    EXPECT_EQ(1u, LogCount("Port 0: Set BCaps/Status REC mode"));
}

}  // namespace
