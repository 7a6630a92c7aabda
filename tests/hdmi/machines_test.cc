// The port state machines: one table per machine (state x condition ->
// state, printed line, notifications), the roads an input and an output
// take over passes with a simulated chip, the HDCP error pulse and the
// output HDCP event latch.
#include <algorithm>
#include <cstring>

#include "hdmi/av_kfun.h"
#include "hdmi/av_machines.h"
#include "hdmi/av_port.h"
#include "tests/hdmi/edid_builder.h"
#include "tests/hdmi/rpt_fixture.h"

namespace {
using MachinesTest = RptFixture;

// A state without a name gives an empty string, matching a machine that prints nothing for it.
// "CecDefault" on port 4 gives "Port4: CecDefault" and a newline.
std::string Line(const char* pszName, int port) {
    return pszName == nullptr ? "" : "Port" + std::to_string(port) + ": " + pszName + "\n";
}

// Only the "PortN: <State>" lines of what was printed.
std::string StateLines(const std::string& s) {
    // Start-up and the actions print other text too, so the tables compare only the lines picked
    // out here.
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('\n', i);
        // The length takes in the newline, so a kept line compares equal to what Line() builds.
        std::string l = s.substr(i, j - i + 1);
        // Keeps a line that starts with "Port" and whose only space is the one after the colon.
        // "Port(0) Hdcp Rx Error" has no ": " and is dropped.
        if (l.rfind("Port", 0) == 0 && l.find(": ") != std::string::npos && l.find(' ') == l.find(": ") + 1 &&
            l.find(' ', l.find(": ") + 2) == std::string::npos)
            out += l;
        i = j + 1;
    }
    return out;
}

// A chip behind the fake driver: sink and signal the test switches on.
struct Chip {
    // Both start off, so a test can first run passes with nothing connected.
    bool bSink = false, bSignal = false;
    std::vector<uint8_t> edid;
};
}  // namespace

// Each row puts the input in one state, sets the conditions, makes a single step and checks the
// new state, the notifications and the printed line. State 0 stays where it is, while the unknown
// 77 goes to reset.
TEST_F(MachinesTest, PlugRxTable) {
    struct Case {
        uint8_t u8From;
        // Applied on top of a cleared record, so a row names only what differs from "nothing
        // present".
        std::function<void(AvRxContent*)> set;
        uint8_t u8To;
        std::vector<std::string> notes;
    };
    // The common good condition: +5V present, core present, EDID written. Rows call it first and
    // then spoil or add single fields; the other way round it would overwrite their changes. The
    // rows hold it by reference, so it has to live as long as the table.
    auto Ready = [](AvRxContent* rx) {
        rx->Input5v = 1;
        rx->NoCore = 0;
        rx->EdidState = AV_RX_EDID_WRITTEN;
    };
    const Case cases[] = {
        {AvPlugRxDefault, [](AvRxContent*) {}, AvPlugRxReset, {}},
        {AvPlugRxDetect, [](AvRxContent* rx) { rx->Input5v = 0; }, AvPlugRxPullDownHpd, {"in 0 1"}},
        {AvPlugRxDetect, [&](AvRxContent* rx) { Ready(rx); rx->RxHpdState = AV_RX_HPD_HIGH; rx->TmdsLocked = 1; }, AvPlugRxPlugged, {}},
        {AvPlugRxDetect, [&](AvRxContent* rx) { Ready(rx); rx->EdidState = AV_RX_EDID_RESET; }, AvPlugRxPullDownHpd, {}},
        {AvPlugRxPlugged, [&](AvRxContent* rx) { Ready(rx); rx->RxHpdState = AV_RX_HPD_HIGH; rx->TmdsLocked = 1; rx->VideoStable = 1; },
         AvPlugRxInputLock, {}},
        {AvPlugRxPlugged, [&](AvRxContent* rx) { Ready(rx); rx->RxHpdState = AV_RX_HPD_HIGH; }, AvPlugRxDetect, {"in 0 0"}},
        {AvPlugRxInputLock, [&](AvRxContent* rx) { Ready(rx); rx->RxHpdState = AV_RX_HPD_HIGH; rx->TmdsLocked = 1; rx->VideoStable = 1; },
         AvPlugRxReadTiming, {}},
        {AvPlugRxReadTiming, [&](AvRxContent* rx) { Ready(rx); rx->TmdsLocked = 1; }, AvPlugRxInfoUpdate, {}},
        {AvPlugRxInfoUpdate, [&](AvRxContent* rx) { Ready(rx); rx->TmdsLocked = 1; }, AvPlugRxStable, {"in 0 2"}},
        {AvPlugRxStable, [&](AvRxContent* rx) { Ready(rx); rx->RxHpdState = AV_RX_HPD_HDCP_ERROR; rx->TmdsLocked = 1; }, AvPlugRxDetect,
         {"in 0 0"}},
        {AvPlugRxStable, [&](AvRxContent* rx) { Ready(rx); rx->RxHpdState = AV_RX_HPD_HIGH; rx->TmdsLocked = 1; }, AvPlugRxStable, {}},
        {0, [&](AvRxContent* rx) { Ready(rx); rx->RxHpdState = AV_RX_HPD_HIGH; rx->TmdsLocked = 1; }, 0, {}},  // like PlugRxStable
        {77, [&](AvRxContent* rx) { Ready(rx); rx->NoCore = 1; }, AvPlugRxReset, {}},
        {AvPlugRxReset, [&](AvRxContent* rx) { Ready(rx); rx->NoCore = 1; }, AvPlugRxReset, {}},
        {AvPlugRxReset, [&](AvRxContent* rx) { Ready(rx); }, AvPlugRxPullDownHpd, {}},
        {AvPlugRxPullDownHpd, [&](AvRxContent* rx) { Ready(rx); }, AvPlugRxDetect, {"in 0 0"}},
    };
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    for (const Case& c : cases) {
        AvRxContent* rx = in->content.rx;
        // Clears the fields laid out before InputEdid and leaves the stored EDID, and whatever
        // follows it, as start-up made them.
        memset(rx, 0, offsetof(AvRxContent, InputEdid));
        // Set by name, so the baseline holds whichever side of InputEdid these fields lie on.
        rx->Input5v = rx->RxHpdState = rx->LockDelay = rx->TmdsLocked = rx->VideoStable = 0;
        // Has to follow the memset, which would wipe it if it lies in the cleared range. With
        // LockDelay at 0 the delay has not yet run.
        rx->LockDelayLimit = 30;
        c.set(rx);
        *in->PlugRxState = c.u8From;
        // Events and text from start-up or the row before are dropped here, after the set-up, so
        // what is checked comes from this one step.
        vecEvents.clear();
        Printed();
        AvPlugRxStep(in);
        // Printing is separate from stepping and is given the old state, since by now the record
        // holds only the new one.
        AvPlugRxPrint(in, c.u8From);
        SCOPED_TRACE(std::to_string(c.u8From) + " -> " + std::to_string(c.u8To));
        EXPECT_EQ(c.u8To, *in->PlugRxState);
        EXPECT_EQ(c.notes, vecEvents);
        // A step that stays in its state must print no state line, so the expected text is then
        // empty.
        std::string strWant = c.u8To == c.u8From ? "" : Line(AvPlugRxName(c.u8To), 0);
        EXPECT_EQ(strWant, StateLines(Printed()));
    }
}

// The same one-step method for the input's receive machine and the output's plug machine, with one
// input and one output port reused for all the rows.
TEST_F(MachinesTest, RxAndPlugTxTables) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    struct RxCase {
        // The columns are the start state, four conditions and the expected state. A forced free
        // run wins over a lock: receiving with lock, allow and force all 1 goes to free run.
        // Losing the lock leads to free run if that is allowed and to reset if not.
        uint8_t u8From, u8NoCore, u8Locked, u8Allow, u8Force, u8To;
    } const rx[] = {
        {AvRxDefault, 0, 0, 0, 0, AvRxReset},       {AvRxDetect, 1, 0, 0, 0, AvRxReset},
        {AvRxDetect, 0, 0, 1, 0, AvRxFreerun},      {AvRxDetect, 0, 1, 1, 0, AvRxReceiving},
        {AvRxDetect, 0, 0, 0, 0, AvRxDetect},       {AvRxFreerun, 0, 1, 0, 0, AvRxDetect},
        {AvRxFreerun, 0, 1, 1, 0, AvRxReceiving},   {AvRxFreerun, 0, 1, 1, 1, AvRxFreerun},
        {AvRxReceiving, 0, 1, 1, 1, AvRxFreerun},   {AvRxReceiving, 0, 0, 1, 0, AvRxFreerun},
        {AvRxReceiving, 0, 0, 0, 0, AvRxReset},     {AvRxReset, 1, 0, 0, 0, AvRxReset},
        {AvRxReset, 0, 0, 0, 0, AvRxDetect},        {0, 0, 0, 0, 0, AvRxDetect},
        {200, 1, 0, 0, 0, 200},
    };
    // Each row writes all four condition fields, so nothing is carried from one row to the next in
    // them.
    for (const RxCase& c : rx) {
        AvRxContent* r = in->content.rx;
        r->NoCore = c.u8NoCore;
        // The lock column is the VideoStable flag, not TmdsLocked.
        r->VideoStable = c.u8Locked;
        r->FreerunAllow = c.u8Allow;
        r->FreerunForce = c.u8Force;
        *in->RxState = c.u8From;
        Printed();
        AvRxStep(in);
        AvRxPrint(in, c.u8From);
        EXPECT_EQ(c.u8To, *in->RxState) << (int)c.u8From;
        // State 200 stays put and prints nothing even with the core missing, whereas 0 behaves
        // like reset and moves on to detect.
        EXPECT_EQ(c.u8To == c.u8From ? "" : Line(AvRxName(c.u8To), 0), StateLines(Printed())) << (int)c.u8From;
    }

    struct TxCase {
        uint8_t u8From;
        // Gets the output's transmit record and its HDCP record, because leaving the transmit
        // state depends on both.
        std::function<void(AvTxContent*, AvTxHdcpContent*)> set;
        uint8_t u8To;
        std::vector<std::string> notes;
    };
    // Several states branch. A failed EDID read goes to the error state, or to the default EDID
    // once EdidGiveUp is set. A locked output with PassCount 5 goes to stable, or to the HDCP
    // state if it is encrypting, and from there to stable once AuthDone is set.
    const TxCase tx[] = {
        {AvPlugTxDefault, [](AvTxContent*, AvTxHdcpContent*) {}, AvPlugTxReset, {"out 4 1"}},
        {AvPlugTxReset, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; }, AvPlugTxHpdAntiDither, {"out 4 0"}},
        {AvPlugTxHpdAntiDither, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; t->AntiDither = 1; },
         AvPlugTxEnableTxCore, {}},
        {AvPlugTxHpdAntiDither, [](AvTxContent*, AvTxHdcpContent*) {}, AvPlugTxReset, {"out 4 1"}},
        {AvPlugTxEnableTxCore, [](AvTxContent*, AvTxHdcpContent*) {}, AvPlugTxEdid, {}},
        {AvPlugTxEdid, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; }, AvPlugTxEdid, {}},
        {AvPlugTxEdid, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; t->EdidState = AV_TX_EDID_READ_FAILED; }, AvPlugTxEdidError,
         {"edierr 4"}},
        {AvPlugTxEdid, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; t->EdidState = AV_TX_EDID_READ_FAILED; t->EdidGiveUp = 1; },
         AvPlugTxDefaultEdid, {}},
        {AvPlugTxEdid, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; t->EdidState = AV_TX_EDID_AT_SINK; }, AvPlugTxEdidManage, {}},
        {AvPlugTxDefaultEdid, [](AvTxContent*, AvTxHdcpContent*) {}, AvPlugTxEdidManage, {}},
        {AvPlugTxEdidManage, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; t->EdidState = AV_TX_EDID_PARSED; t->TxLocked = 1; },
         AvPlugTxTransmitVideo, {"hdcpver 4 0"}},
        {AvPlugTxTransmitVideo,
         [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; t->TxLocked = 1; t->PassCount = 5; }, AvPlugTxStable,
         {"out 4 2"}},
        {AvPlugTxTransmitVideo,
         [](AvTxContent* t, AvTxHdcpContent* th) { t->HpdState = AV_TX_HPD_SINK; t->TxLocked = 1; t->PassCount = 5; th->Encrypting = 1; },
         AvPlugTxHdcp, {}},
        {AvPlugTxTransmitVideo, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_RELOCK; }, AvPlugTxVideoUnlocked, {}},
        {AvPlugTxHdcp, [](AvTxContent* t, AvTxHdcpContent* th) { t->HpdState = AV_TX_HPD_SINK; th->AuthDone = 1; }, AvPlugTxStable,
         {"out 4 2"}},
        {AvPlugTxStable, [](AvTxContent*, AvTxHdcpContent*) {}, AvPlugTxReset, {"out 4 1"}},
        {AvPlugTxStable, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; }, AvPlugTxVideoUnlocked, {}},
        {AvPlugTxVideoUnlocked, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; t->TxLocked = 1; },
         AvPlugTxTransmitVideo, {"hdcpver 4 0"}},
        {0, [](AvTxContent* t, AvTxHdcpContent*) { t->HpdState = AV_TX_HPD_SINK; }, 0, {}},  // like PlugTxVideoUnlocked
        {99, [](AvTxContent*, AvTxHdcpContent*) {}, AvPlugTxReset, {"out 4 1"}},
    };
    for (const TxCase& c : tx) {
        AvTxContent* t = out->content.tx;
        // Clears the fields up to SinkEdid and leaves the stored sink EDID alone.
        memset(t, 0, offsetof(AvTxContent, SinkEdid));
        // The baseline is "no sink", so a row that sets nothing also tests a lost hot plug, as in
        // stable to reset with its "out 4 1" event.
        t->HpdState = AV_TX_HPD_NO_SINK;
        t->AntiDither = 0;
        // Clears Encrypting and AuthDone from the row before, which would otherwise turn the next
        // transmit row towards the HDCP state.
        memset(out->content.txhdcp, 0, sizeof(AvTxHdcpContent));
        c.set(t, out->content.txhdcp);
        *out->PlugTxState = c.u8From;
        vecEvents.clear();
        Printed();
        AvPlugTxStep(out);
        // As with the input, the old state is passed in, so only a real change prints.
        AvPlugTxPrint(out, c.u8From);
        SCOPED_TRACE(std::to_string(c.u8From) + " -> " + std::to_string(c.u8To));
        EXPECT_EQ(c.u8To, *out->PlugTxState);
        EXPECT_EQ(c.notes, vecEvents);
        EXPECT_EQ(c.u8To == c.u8From ? "" : Line(AvPlugTxName(c.u8To), 4), StateLines(Printed()));
    }
    // Numbers outside the named states give no name, which is why Line() accepts a null pointer.
    EXPECT_EQ(nullptr, AvPlugTxName(0));
    EXPECT_EQ(nullptr, AvPlugTxName(13));
    EXPECT_STREQ("CecDefault", AvCecName(AvCecDefault));
}

// Runs whole passes instead of single steps, with hooks that answer as a chip would. It checks
// that input and output move through their states in order and wait for each other: the input for
// the output's EDID, the output for the input's picture.
TEST_F(MachinesTest, InputAndOutputRoadsOverPasses) {
    Chip chip;
    // An HDMI vendor block whose last two bytes, 10 00, are the physical address 1.0.0.0. They
    // come back below as CecPhyAddr 0x1000.
    chip.edid = EdidBuilder().Cea().Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00}).Done();
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    in->core[0] = 0;
    out->core[0] = 0;
    // Simulates the receiver: +5V is present from the first pass, but a picture comes only with
    // the signal switched on and the hot plug high.
    FAKE_DrvHooks().RxRoutine = [&](AvPort* p) {
        AvRxContent* rx = p->content.rx;
        rx->Input5v = 1;
        // The delay counts passes while the hot plug is low and stops at its limit, so it cannot
        // run past it however long the output takes.
        if (rx->RxHpdState == AV_RX_HPD_LOW && rx->LockDelay < rx->LockDelayLimit) rx->LockDelay++;
        // A source sends nothing until it sees the hot plug, so lock and stable video both fall
        // away when the machine pulls it low.
        rx->TmdsLocked = rx->VideoStable = (chip.bSignal && rx->RxHpdState == AV_RX_HPD_HIGH) ? 1 : 0;
        return 0;
    };
    FAKE_DrvHooks().TxRoutine = [&](AvPort* p) {
        AvTxContent* tx = p->content.tx;
        // RELOCK is a request the machine still has to act on, so the simulated chip must not
        // overwrite it with the plain sink state.
        if (tx->HpdState != AV_TX_HPD_RELOCK) tx->HpdState = chip.bSink ? 1 : 0;
        // Moves on only from "none"; otherwise each pass would throw a parsed EDID back to "at
        // sink" and the output would never lock.
        if (chip.bSink && tx->EdidState == AV_TX_EDID_NONE) tx->EdidState = AV_TX_EDID_AT_SINK;
        // Ties the two roads together: the output locks only with a parsed EDID and stable video
        // on the input.
        tx->TxLocked = (tx->EdidState == AV_TX_EDID_PARSED && in->content.rx->VideoStable) ? 1 : 0;
        return 0;
    };
    FAKE_DrvHooks().TxReadEdid = [&](AvPort* p, uint8_t* buf, uint16_t len) {
        // Copies as many bytes as the caller asks for, so the built EDID must be at least that
        // long.
        memcpy(buf, chip.edid.data(), len);
        // The hook marks the EDID as parsed itself; without this TxLocked would stay 0 and the
        // output could not leave EDID management.
        p->content.tx->EdidState = AV_TX_EDID_PARSED;
        return 0;
    };
    // Seeded with the start states, so each list opens with the default state and grows only on a
    // change.
    std::vector<uint8_t> vecRx{*in->PlugRxState}, vecTx{*out->PlugTxState};
    // The states are sampled once after each pass, so a state entered and left within one pass
    // would not show. A failed ASSERT leaves just this lambda, not the test.
    auto Pass = [&](int n) {
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
            if (vecRx.back() != *in->PlugRxState) vecRx.push_back(*in->PlugRxState);
            if (vecTx.back() != *out->PlugTxState) vecTx.push_back(*out->PlugTxState);
        }
    };
    // Three passes with no sink and no signal let the output settle in reset first, which gives
    // the opening "out 4 1" event.
    Pass(3);
    chip.bSink = true;
    chip.bSignal = true;
    // Eighty passes leave room for the input's lock delay and for PassCount to climb to the 36
    // checked below.
    Pass(80);
    EXPECT_EQ((std::vector<uint8_t>{AvPlugTxDefault, AvPlugTxReset, AvPlugTxHpdAntiDither, AvPlugTxEnableTxCore,
                                    AvPlugTxEdid, AvPlugTxEdidManage, AvPlugTxTransmitVideo, AvPlugTxStable}),
              vecTx);
    EXPECT_EQ((std::vector<uint8_t>{AvPlugRxDefault, AvPlugRxReset, AvPlugRxPullDownHpd, AvPlugRxDetect,
                                    AvPlugRxPlugged, AvPlugRxInputLock, AvPlugRxReadTiming, AvPlugRxInfoUpdate,
                                    AvPlugRxStable}),
              vecRx);
    // The order shows how the ports depend on each other: the input is reported stable only after
    // the output's EDID, the output after the input, and "nohdcp" comes last, once the output has
    // settled.
    EXPECT_EQ((std::vector<std::string>{"out 4 1", "in 0 0", "out 4 0", "edid 4", "hdcpver 4 0", "in 0 2", "out 4 2",
                                        "nohdcp 4"}),
              vecEvents);
    EXPECT_EQ(1u, in->content.rx->RxHpdState) << "the hot plug rose once the output had its EDID";
    EXPECT_EQ(0x1000, out->content.tx->CecPhyAddr);
    // The same value the HDCP latch test uses for a settled output.
    EXPECT_EQ(36, out->content.tx->PassCount);

    // The sink goes away: hot plug lost, reset and the disconnect notification.
    vecEvents.clear();
    chip.bSink = false;
    // One pass is enough: the hook reports the missing sink and the stable state falls straight
    // back to reset.
    Pass(1);
    EXPECT_EQ(AvPlugTxReset, *out->PlugTxState);
    EXPECT_EQ(std::vector<std::string>{"out 4 1"}, vecEvents);
}

// Calls the check actions by hand, first to count input HDCP errors up to the hot plug pulse, then
// to test that each output HDCP event is sent once and not on every pass.
TEST_F(MachinesTest, HdcpErrorPulseAndTheNoHdcpLatch) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    AvRxContent* rx = in->content.rx;
    in->content.rxhdcp->HdcpMode = AV_RX_HDCP_POLICY_RPT2K1;
    rx->ForceEncrypt = 0;  // the application's start-up forces a value: no errors counted then
    rx->IsInputEncrypted = 1;
    rx->EqDone = 1;
    // Encrypted input with EqDone set but no stable video is the condition each check below counts
    // as an error.
    rx->VideoStable = 0;
    rx->RxHpdState = AV_RX_HPD_HIGH;
    Printed();
    // Nine errors must change nothing; the call after them is the tenth and reaches the limit.
    for (int i = 0; i < 9; i++) KfunRxHdcpCheck(in);
    EXPECT_EQ(AV_RX_HPD_HIGH, rx->RxHpdState);
    KfunRxHdcpCheck(in);
    EXPECT_EQ(AV_RX_HPD_HDCP_ERROR, rx->RxHpdState) << "ten errors: pull the hot plug";
    EXPECT_EQ("Port(0) Hdcp Rx Error\n", Printed());
    // With the EDID marked as written, the plug check has just the error state to deal with.
    rx->EdidState = AV_RX_EDID_WRITTEN;
    FAKE_DrvClearCalls();
    // Uses up the error state: the receiver is powered down and the hot plug state becomes low, so
    // the source sees a disconnect.
    KfunRxPlugCheck(in);
    EXPECT_EQ(std::vector<std::string>{"2k1 RxPowerDown 0"}, FAKE_DrvCalls());
    EXPECT_EQ(AV_RX_HPD_LOW, rx->RxHpdState);
    // A forced value never counts errors.
    rx->RxHpdState = AV_RX_HPD_HIGH;
    rx->ForceEncrypt = 1;
    // Twice the limit, to show that nothing is being counted and not merely that the count is
    // slow.
    for (int i = 0; i < 20; i++) KfunRxHdcpCheck(in);
    EXPECT_EQ(AV_RX_HPD_HIGH, rx->RxHpdState);

    // Settled outputs: 86 once per settled period without encryption, 85 on
    // the Tx HDCP events with it.
    *in->PlugRxState = AvPlugRxStable;
    *out->PlugTxState = AvPlugTxStable;
    // 36 passes make the output count as settled; the 10 used further down does not.
    out->content.tx->PassCount = 36;
    rx->IsInputEncrypted = 0;
    vecEvents.clear();
    // Five calls on a settled output give one event, because the first call sets the latch.
    for (int i = 0; i < 5; i++) KfunTxHdcpEvents(in);
    EXPECT_EQ(std::vector<std::string>{"nohdcp 4"}, vecEvents);
    out->content.tx->PassCount = 10;
    // This call at PassCount 10 is what releases the latch. Going back to 36 without it would
    // leave the latch set and send no second event.
    KfunTxHdcpEvents(in);
    out->content.tx->PassCount = 36;
    KfunTxHdcpEvents(in);
    EXPECT_EQ((std::vector<std::string>{"nohdcp 4", "nohdcp 4"}), vecEvents) << "again after an unsettled pass";
    vecEvents.clear();
    rx->IsInputEncrypted = 1;
    out->content.txhdcp->HdcpMode = 3;
    // Encryption alone sends nothing: the event also waits for the output's own HDCP events, set
    // just below.
    KfunTxHdcpEvents(in);
    EXPECT_TRUE(vecEvents.empty());
    out->content.txhdcp->Event[0] = out->content.txhdcp->Event[1] = 1;
    KfunTxHdcpEvents(in);
    EXPECT_EQ(std::vector<std::string>{"withhdcp 4"}, vecEvents);
    // The flag is cleared once it has been reported, so the same HDCP event is not sent twice.
    EXPECT_EQ(0, out->content.txhdcp->Event[0]);
}

// A sink is present but its EDID cannot be read. The output has to reach stable all the same, by
// way of the default EDID state.
TEST_F(MachinesTest, DefaultEdidRoadWhenTheSinkNeverAnswers) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* out = Port(h, 4);
    out->core[0] = 0;
    FAKE_DrvHooks().TxRoutine = [&](AvPort* p) {
        AvTxContent* tx = p->content.tx;
        if (tx->HpdState != AV_TX_HPD_RELOCK) tx->HpdState = AV_TX_HPD_SINK;
        // The driver gives up reading: a failed read first, then defaults.
        if (*p->PlugTxState == AvPlugTxEdid) {
            // Failure and giving up are set in the same pass, so the machine goes straight to the
            // default EDID and never enters the error state.
            tx->EdidState = AV_TX_EDID_READ_FAILED;
            tx->EdidGiveUp = 1;
        } else if (tx->EdidGiveUp) {
            // Once given up, the EDID counts as parsed although none was read; otherwise the
            // output would never lock.
            tx->EdidState = AV_TX_EDID_PARSED;
        }
        // The lock here depends on the EDID alone, so the road can be run without any signal on
        // the input.
        tx->TxLocked = tx->EdidState == AV_TX_EDID_PARSED ? 1 : 0;
        return 0;
    };
    std::vector<uint8_t> vecTx{*out->PlugTxState};
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(0, Klm_DeviceEnableRunning(h));
        if (vecTx.back() != *out->PlugTxState) vecTx.push_back(*out->PlugTxState);
    }
    EXPECT_EQ((std::vector<uint8_t>{AvPlugTxDefault, AvPlugTxReset, AvPlugTxHpdAntiDither, AvPlugTxEnableTxCore,
                                    AvPlugTxEdid, AvPlugTxDefaultEdid, AvPlugTxEdidManage, AvPlugTxTransmitVideo,
                                    AvPlugTxStable}),
              vecTx);
    // Without a sink EDID every capability bit is set and the sink is taken as HDMI.
    EXPECT_EQ(0xFFFFFFFFu, out->content.tx->SinkCaps) << "default capabilities";
    EXPECT_EQ(1, out->content.tx->HdmiSink);
    EXPECT_TRUE(FAKE_DrvCallsOf("TxReadEdid").empty()) << "no sink EDID read after giving up";
    // No "edid 4" event is sent for default data, unlike the road where a real EDID was read.
    EXPECT_EQ(std::find(vecEvents.begin(), vecEvents.end(), "edid 4"), vecEvents.end());
}

// The input HDCP machine no pass steps: its set-up, then one table of
// state x condition -> state and the chip steps taken.
TEST_F(MachinesTest, HdcpMachineTable) {
    // Both ports are needed: the machine steps on the input but reads authentication, encryption
    // and errors from the output and mutes it.
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    FAKE_DrvClearCalls();
    // Called after the log is cleared, so that the one chip call it makes can be checked.
    AvHdcpInit(in);
    EXPECT_EQ(AvHdcpDefault, *in->HdcpState);
    EXPECT_EQ(3u, in->content.rxhdcp->HdcpMode) << "the input's mode is applied";
    EXPECT_EQ(std::vector<std::string>{"2k1 RxHdcpModeHook 0"}, FAKE_DrvCalls());
    *out->HdcpState = 0;
    // Neither set-up nor step may touch the state of an output: it was put to 0 just before and
    // must still be 0.
    AvHdcpInit(out);
    AvHdcpStep(out);
    EXPECT_EQ(0, *out->HdcpState) << "an output has no input HDCP record";

    // The conditions for one row. The defaults are a healthy encrypted input with +5V, lock and
    // high hot plug, and an output that has been probed but is neither authenticated nor
    // encrypting. A row changes only what its transition depends on.
    struct Env {
        uint32_t mode = 3;
        uint8_t v5 = 1, enc = 1, locked = 1, hdcp22 = 0, hpd = 1;
        // These five go to the output's HDCP record, those above to the input.
        uint8_t probed = 1, auth = 0, encOut = 0, bksv = 0, errOut = 0;
    };
    struct Case {
        uint8_t from;
        std::function<void(Env&)> set;
        uint8_t to;
        std::vector<std::string> calls;  // chip steps, in order
    };
    // The receiver set-up, shared by the moves into receiver mode and by the way out of the
    // repeater reset.
    const std::vector<std::string> kResetRec = {"2k1 RxSetBcapsMode 0", "2k1 RxHdcpResetHook 0"};
    // Worth knowing among the rows: an error count of 5 fails the re-authentication while 4 starts
    // over, and an output encrypting without authentication gets both mutes. Leaving the repeater
    // reset powers the receiver up first when its hot plug was low.
    const Case cases[] = {
        {AvHdcpDefault, [](Env& e) { e.mode = 0; }, AvHdcpDisable, {}},
        {AvHdcpDefault, [](Env& e) { e.v5 = 0; }, AvHdcpDefault, {}},
        {AvHdcpDefault, [](Env&) {}, AvHdcpReceiverMode, kResetRec},
        {0, [](Env&) {}, AvHdcpReceiverMode, kResetRec},
        {AvHdcpDisable, [](Env&) {}, AvHdcpDefault, {}},
        {AvHdcpDisable, [](Env& e) { e.mode = 0; }, AvHdcpDisable, {}},
        {AvHdcpReceiverMode, [](Env& e) { e.enc = 0; }, AvHdcpReceiverMode, {}},
        {AvHdcpReceiverMode, [](Env&) {}, AvHdcpUpstreamConnected, {}},
        {AvHdcpReceiverMode, [](Env& e) { e.v5 = 0; }, AvHdcpDefault, {}},
        {AvHdcpUpstreamConnected, [](Env& e) { e.hdcp22 = 1; }, AvHdcp2p2State, {"2k1 Hdcp2p2StateHook 0"}},
        {AvHdcpUpstreamConnected, [](Env&) {}, AvHdcpRequestSinkHdcp, {}},
        {AvHdcpUpstreamConnected, [](Env& e) { e.locked = 0; }, AvHdcpUpstreamConnected, {}},
        {AvHdcpUpstreamConnected, [](Env& e) { e.enc = 0; }, AvHdcpReceiverMode, kResetRec},
        {AvHdcp2p2State, [](Env& e) { e.hdcp22 = 1; }, AvHdcp2p2State, {"2k1 Hdcp2p2StateHook 0"}},
        {AvHdcp2p2State, [](Env&) {}, AvHdcpUpstreamConnected, {}},
        {AvHdcpRequestSinkHdcp, [](Env& e) { e.probed = 0; }, AvHdcpRequestSinkHdcp, {}},
        {AvHdcpRequestSinkHdcp, [](Env&) {}, AvHdcpStartAuthentication, {}},
        {AvHdcpStartAuthentication, [](Env& e) { e.encOut = 1; }, AvHdcpStartAuthentication,
         {"2k1 TxSetAvMute 4", "2k1 TxSetBlackMute 4"}},
        {AvHdcpStartAuthentication, [](Env& e) { e.bksv = 1; }, AvHdcpReadBksv, {}},
        {AvHdcpStartAuthentication, [](Env& e) { e.auth = 1; }, AvHdcpRepeaterMode, {}},
        {AvHdcpReadBksv, [](Env& e) { e.auth = 1; }, AvHdcpRepeaterMode, {}},
        {AvHdcpReadBksv, [](Env&) {}, AvHdcpStartAuthentication, {}},
        {AvHdcpRepeaterMode, [](Env& e) { e.auth = 1; e.encOut = 1; }, AvHdcpRepeaterMode, {}},
        {AvHdcpRepeaterMode, [](Env& e) { e.encOut = 1; }, AvHdcpReAuthentication, {}},
        {AvHdcpRepeaterMode, [](Env& e) { e.enc = 0; }, AvHdcpRepeaterReset, {}},
        {AvHdcpReAuthentication, [](Env& e) { e.errOut = 5; }, AvHdcpFail, {}},
        {AvHdcpReAuthentication, [](Env& e) { e.errOut = 4; }, AvHdcpStartAuthentication, {}},
        {AvHdcpFail, [](Env&) {}, AvHdcpRepeaterReset, {"2k1 RxPowerDown 0"}},
        {AvHdcpRepeaterReset, [](Env& e) { e.hpd = 0; }, AvHdcpDefault,
         {"2k1 RxPowerUp 0", "2k1 RxSetBcapsMode 0", "2k1 RxHdcpResetHook 0"}},
        {AvHdcpRepeaterReset, [](Env&) {}, AvHdcpDefault, kResetRec},
    };
    for (const Case& c : cases) {
        // A new Env for each row, so one row's changes cannot reach the next.
        Env e;
        c.set(e);
        AvRxContent* rx = in->content.rx;
        in->content.rxhdcp->HdcpMode = e.mode;
        in->content.rxhdcp->Hdcp2p2 = e.hdcp22;
        rx->Input5v = e.v5;
        rx->IsInputEncrypted = e.enc;
        rx->VideoStable = e.locked;
        rx->RxHpdState = e.hpd;
        AvTxHdcpContent* th = out->content.txhdcp;
        th->Probed = e.probed;
        th->AuthDone = e.auth;
        th->Encrypting = e.encOut;
        th->BksvReady = e.bksv;
        th->ErrCount = e.errOut;
        // Mutes are sent only to an HDMI sink, so without this the mute row would log no calls.
        out->content.tx->HdmiSink = 1;
        // AV mute is sent only when it differs, so a mute left on by an earlier row would hide the
        // call expected here. Clearing the input too keeps the repeater rows from mirroring a
        // mute.
        out->content.video->Mute.AvMute = in->content.video->Mute.AvMute = 0;
        *in->HdcpState = c.from;
        // Last before the step, so the log holds what the transition itself did.
        FAKE_DrvClearCalls();
        Printed();
        AvHdcpStep(in);
        AvHdcpPrint(in, c.from);
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_EQ(c.to, *in->HdcpState);
        // Compared in full and in order; an empty list means the step must not touch the chip at
        // all.
        EXPECT_EQ(c.calls, FAKE_DrvCalls());
        EXPECT_EQ(c.to == c.from ? "" : Line(AvHdcpName(c.to), 0), StateLines(Printed()));
    }
}

// In repeater mode each step copies the input's AV mute to the output, but calls the driver only
// on a difference.
TEST_F(MachinesTest, HdcpMachineMirrorsTheInputAvMuteInRepeaterMode) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    in->content.rxhdcp->HdcpMode = AV_RX_HDCP_POLICY_RPT2K1;
    // Repeater mode needs both: without +5V the machine goes back to default, without encryption
    // to the repeater reset.
    in->content.rx->Input5v = in->content.rx->IsInputEncrypted = 1;
    // An authenticated output keeps the machine from leaving for re-authentication.
    out->content.txhdcp->AuthDone = 1;
    *in->HdcpState = AvHdcpRepeaterMode;
    in->content.video->Mute.AvMute = 1;
    FAKE_DrvClearCalls();
    AvHdcpStep(in);
    // The second step finds the output already muted and makes no call, which is why the log below
    // has a single entry.
    AvHdcpStep(in);
    EXPECT_EQ(1, out->content.video->Mute.AvMute);
    EXPECT_EQ(std::vector<std::string>{"2k1 TxSetAvMute 4"}, FAKE_DrvCalls()) << "applied once";
    // Losing +5V leaves every active state for HdcpDefault.
    in->content.rx->Input5v = 0;
    // Encryption is still on here, so the move straight to default, past the repeater reset, comes
    // from the missing +5V alone.
    AvHdcpStep(in);
    EXPECT_EQ(AvHdcpDefault, *in->HdcpState);
}
