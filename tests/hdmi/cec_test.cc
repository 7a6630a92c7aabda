// CEC on the HDMI output after Klm_SetRptDevicePortCECEnable: the start-up
// road with logical-address polling, one table of received messages and
// what they send, log and change, and the ARC repeats.
#include <cstring>

#include "hdmi/av_cec.h"
#include "hdmi/av_machines.h"
#include "tests/hdmi/hex.h"
#include "tests/hdmi/rpt_fixture.h"

namespace {
// Drives the CEC code of one output port by hand, with driver hooks in place of the chip. A test
// puts a message in vecRx, the receive hook moves it into the port's CEC record when the receive
// step asks, and the send hook keeps each transmission as hex text in vecSent. u8RxLen,
// u8AfterSend and s32SendResult bend the length received, the fate of a transmission and the
// driver's result. Tests that begin at the idle, announced state call Bring first, which also
// drops what the start-up sent and printed.
class CecTest : public RptFixture {
protected:
    void SetUp() override {
        RptFixture::SetUp();
        h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
        in = Port(h, 0);
        out = Port(h, 4);
        out->content.tx->CecPhyAddr = 0x1000;
        out->content.tx->EdidState = AV_TX_EDID_PARSED;
        out->content.tx->HpdState = AV_TX_HPD_SINK;
        in->content.rx->VideoStable = 1;
        FAKE_DrvHooks().CecSend = [this](AvPort* p) {
            AvCecContent* c = p->content.cec;
            vecSent.push_back(HexBytes(c->TxContent, c->TxLen, true));
            // 2 leaves the transmission pending, to be failed by the next result check; 18 passes
            // that check unchanged and stands for an acknowledged one.
            c->TxSendFlag = u8AfterSend;
            return s32SendResult;
        };
        FAKE_DrvHooks().CecReceive = [this](AvPort* p) {
            AvCecContent* c = p->content.cec;
            // An empty queue returns 0 as well, so RxReceived is what tells that a message came.
            if (vecRx.empty()) return 0;
            memset(c->RxContent, 0, sizeof(c->RxContent));
            memcpy(c->RxContent, vecRx.data(), std::min(vecRx.size(), sizeof(c->RxContent)));
            // The override lets length and bytes disagree, such as 40 claimed for a message of two
            // bytes.
            c->RxLen = (uint8_t)(u8RxLen != 0 ? u8RxLen : vecRx.size());
            c->RxReceived = 1;
            // Emptied so that a message is delivered once, however many passes follow.
            vecRx.clear();
            u8RxLen = 0;
            return 0;
        };
        FAKE_DrvHooks().CecCheckTxResult = [this](AvPort* p) {
            AvCecContent* c = p->content.cec;
            // Old results are cleared on each check, or one failure would be seen again for the
            // next transmission.
            c->TxDone = c->TxRetry = c->TxFailed = 0;
            if (c->TxSendFlag == 2) {  // nobody answers: polls find their address free
                c->TxSendFlag = 34;
                c->TxFailed = 1;
            }
            return 0;
        };
        FAKE_DrvHooks().CecGetTxStatus = [](AvPort* p) {
            p->content.cec->TxStatus[0] = 4;
            return 0;
        };
    }
    // The CEC part of one output pass.
    void Pass(int n = 1) {
        for (int i = 0; i < n; i++) {
            // Read before the two steps that may change it, since the print step is given the
            // state from before the pass.
            uint8_t u8Old = *out->CecState;
            AvCecReceiveStep(out);
            AvCecStateMachine(out);
            AvCecPrint(out, u8Old);
        }
    }
    // Enabled, polled and announced: CecFunctionalDefault with LA 5.
    void Bring() {
        ASSERT_EQ(0, Klm_SetRptDevicePortCECEnable(h, 4, 1));
        // Twelve is a limit, not the expected number of passes; the assertion after the loop
        // catches a machine that never arrives.
        for (int i = 0; i < 12 && *out->CecState != AvCecFunctionalDefault; i++) Pass();
        ASSERT_EQ(AvCecFunctionalDefault, *out->CecState);
        out->content.cec->SysAudioState = 0;  // announced already
        Pass();                               // the active input is noted
        ASSERT_EQ(AvCecFunctionalDefault, *out->CecState);
        vecSent.clear();
        Printed();
    }
    RPT_DEVICE_NODE_S* h = nullptr;
    AvPort* in = nullptr;
    AvPort* out = nullptr;
    std::vector<std::string> vecSent;
    std::vector<uint8_t> vecRx;
    uint8_t u8RxLen = 0;
    uint8_t u8AfterSend = 2;
    int32_t s32SendResult = 0;
};
}  // namespace

TEST_F(CecTest, DisabledStaysInDefaultAndTouchesNoRegister) {
    // A request that an enabled port would answer is left waiting, so silence here comes from CEC
    // being off.
    vecRx = {0x05, 0x83};
    Pass(5);
    EXPECT_EQ(AvCecDefault, *out->CecState);
    EXPECT_TRUE(FAKE_DrvCalls().size() == 3u) << "only the start-up's chip calls";
    EXPECT_TRUE(vecSent.empty());
}

TEST_F(CecTest, EnableRunsTheStartUpRoad) {
    ASSERT_EQ(0, Klm_SetRptDevicePortCECEnable(h, 4, 1));
    Pass(10);
    std::string strLog = Printed();
    for (const char* pszLine :
         {"Port4: CecNotConnected\n", "Port4: CecReset\n", "Port4: CecTxLogAddr\n",
          "CEC Port 4: Set Logical Address = 5\n", "CEC Port 4: 15 Available\n", "Port4: CecIdle\n",
          "CEC: Sending Report phys address=1000\n", "Port4: CecCmdActiveSource\n", "Port4: CecFunctionalDefault\n"}) {
        // Each line is searched for on its own, so the order of the lines is not checked.
        EXPECT_NE(std::string::npos, strLog.find(pszLine)) << pszLine << strLog;
    }
    // The first byte holds the sender in its high nibble and the receiver in its low one. 55 is
    // address 5 polling itself to see whether it is taken; 5F goes from 5 to everyone, and 84
    // reports physical address 10 00 with device type 05, an audio system.
    EXPECT_EQ((std::vector<std::string>{"55", "5F 84 10 00 05"}), vecSent);
    EXPECT_EQ(5, out->content.cec->LogicAddr);
    EXPECT_EQ(1, FAKE_DrvCallsOf("CecSetEnable").size());
    EXPECT_EQ(1, FAKE_DrvCallsOf("CecSetLogAddr").size());
    // The disconnect action left the system-audio mode to announce (off).
    Pass(4);
    EXPECT_EQ((std::vector<std::string>{"55", "5F 84 10 00 05", "5F 72 00"}), vecSent);
    EXPECT_EQ(AvCecAudioManage, *out->CecState);
    EXPECT_EQ(0x11, out->content.cec->InputCount) << "active input 1 of one input";
}

TEST_F(CecTest, ReceivedMessages) {
    // One row of the table. The sent list must match in full and in order, while a logs entry only
    // has to appear somewhere, so further log lines do not fail a row.
    struct Case {
        const char* pszName;
        std::vector<uint8_t> rx;
        uint8_t u8Len;  // 0: the message's size
        std::function<void()> before;
        std::vector<std::string> sent;
        std::vector<const char*> logs;
        std::function<void(const AvCecContent*)> after;
    };
    auto None = [] {};
    auto Any = [](const AvCecContent*) {};
    // In the rx bytes, header 0x05 is the TV (0) speaking to this device (5), 0x0F the TV speaking
    // to everyone, and 0x45 a player (4) speaking to this device. Answers therefore begin with 50,
    // or with 5F when broadcast.
    const Case cases[] = {
        {"give physical address", {0x05, 0x83}, 0, None, {"5F 84 10 00 05"}, {"CEC: Give physical address"}, Any},
        {"give OSD name", {0x05, 0x46}, 0, None, {"50 47 52 50 54 20 44 65 66 61 75 6C 74"},
         {"CEC: Sending Set OSD name"}, Any},
        {"vendor ID", {0x05, 0x8C}, 0, None, {"5F 87 A5 A5 A5"}, {"CEC: Get Vendor ID"}, Any},
        {"CEC version", {0x05, 0x9F}, 0, None, {"50 9E 05"}, {"CEC: Sending CEC Version 1.4"}, Any},
        {"power status", {0x05, 0x8F}, 0, None, {"50 90 00"}, {"CEC: Give power status message"}, Any},
        {"unlisted directed", {0x05, 0x12}, 0, None, {"50 00 12 04"}, {"CEC: Sending feature abort"}, Any},
        {"unlisted broadcast", {0x0F, 0x12}, 0, None, {}, {"CEC: Take no action"}, Any},
        {"routing change elsewhere", {0x0F, 0x80, 0x00, 0x00, 0x20, 0x00}, 0, None, {}, {"CEC: ignore"}, Any},
        {"routing change to us", {0x0F, 0x80, 0x00, 0x00, 0x10, 0x00}, 0, None, {"5F 81 11 00"},
         {"CEC: Sending routing information. Inp=1100", "CEC: Routing change. Old PA=0000  New PA=1000"}, Any},
        {"volume up at 90", {0x05, 0x44, 0x41}, 0, [] { g_stCecAudio.Volume = 90; }, {"50 7A 64"},
         {"CEC: User Control Pressed with UI Command = 0x41"}, [](const AvCecContent*) {
             // The step up is 10 and is refused when it would pass 100: 90 becomes 100, sent as
             // 0x64, while 95 stays 95, sent as 0x5F.
             EXPECT_EQ(100, g_stCecAudio.Volume);
         }},
        {"volume up at 95", {0x05, 0x44, 0x41}, 0, [] { g_stCecAudio.Volume = 95; }, {"50 7A 5F"}, {},
         [](const AvCecContent*) { EXPECT_EQ(95, g_stCecAudio.Volume); }},
        {"volume down at 5", {0x05, 0x44, 0x42}, 0, [] { g_stCecAudio.Volume = 5; }, {"50 7A 05"}, {},
         [](const AvCecContent*) { EXPECT_EQ(5, g_stCecAudio.Volume); }},
        {"system audio request of 3 bytes", {0x05, 0x70, 0x10}, 0, None, {},
         {"CEC: parameters number is wrong", "CEC: ignore"},
         [](const AvCecContent* c) { EXPECT_EQ(3, c->SysAudioState); }},
        {"0x07 of 8 bytes", {0x05, 0x07, 1, 2, 3, 4, 5, 6}, 0, None, {},
         {"CEC: Msg size = 8", "CEC: Invalid msg size is 8,Opcode 0x7.", "CEC: take no action"}, Any},
        {"routing change too short", {0x0F, 0x80, 0x10}, 0, None, {}, {"CEC: Take no action"}, Any},
        {"a bare header is not dispatched", {0x05}, 0, None, {}, {}, Any},
        {"an overlong length is clamped", {0x05, 0x83}, 40, None, {"5F 84 10 00 05"}, {}, Any},
        {"ARC initiated from a player", {0x45, 0xC1}, 0, None, {}, {"CEC: ignore"},
         [](const AvCecContent* c) { EXPECT_EQ(0, c->ArcState); }},
        {"ARC initiated from the TV", {0x05, 0xC1}, 0, None, {}, {"CEC: Report ARC Initiated message"},
         [](const AvCecContent* c) { EXPECT_EQ(3, c->ArcState); }},
        {"request ARC initiation from a player", {0x45, 0xC3}, 0, None, {}, {"CEC: ignore"},
         [](const AvCecContent* c) { EXPECT_EQ(0, c->ArcState); }},
        {"request ARC termination from a player", {0x45, 0xC4}, 0, None, {}, {"CEC: ignore"}, Any},
        {"request ARC initiation", {0x05, 0xC3}, 0, None, {"50 C0"}, {"CEC: Sending Initiate ARC"},
         [](const AvCecContent* c) { EXPECT_EQ(1, c->ArcState); }},
        {"standby", {0x0F, 0x36}, 0, None, {}, {"CEC: To be in Standby mode"}, Any},
        {"menu request", {0x05, 0x8D, 0x00}, 0, None, {"50 8E 00"}, {"CEC: Receive menu request 0"}, Any},
        {"report audio status", {0x05, 0x7A, 0xA5}, 0, None, {}, {"CEC: receiving message about audio status"},
         [](const AvCecContent*) {
             // The top bit of the operand is mute and the low seven are the volume: 0xA5 is 0x80
             // plus 0x25.
             EXPECT_EQ(0x25, g_stCecAudio.Volume);
             EXPECT_EQ(1, g_stCecAudio.Mute);
         }},
    };
    Bring();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        AvCecContent* cec = out->content.cec;
        // The rows share one fixture, so the ARC, system audio and machine states are put back
        // before each. The volume is not, which is why the rows that depend on it set it in
        // before.
        cec->ArcState = 0;
        cec->SysAudioState = 0;
        *out->CecState = AvCecFunctionalDefault;
        c.before();
        vecSent.clear();
        Printed();
        vecRx = c.rx;
        u8RxLen = c.u8Len;
        // Only the receive step runs, so what is sent comes from the dispatch itself, with no
        // repeats added by the state machine.
        AvCecReceiveStep(out);
        EXPECT_EQ(c.sent, vecSent);
        std::string strLog = Printed();
        for (const char* pszLine : c.logs)
            EXPECT_NE(std::string::npos, strLog.find(std::string(pszLine) + "\n")) << pszLine << "\n" << strLog;
        if (c.rx.size() < 2) {
            EXPECT_EQ("", strLog);
        }
        // A CEC message has at most 16 bytes, header included, so the row that claims 40 must come
        // out cut.
        EXPECT_LE(cec->RxLen, 16);
        c.after(cec);
    }
    EXPECT_EQ(2u, FAKE_DrvCallsOf("TxSetArc").size()) << "only the TV's report and the request switch ARC";
}

// Messages the dispatch does not take leave the machine where it is, or let
// it come back: a bare header over a stale opcode, a broadcast request.
TEST_F(CecTest, IgnoredMessagesDoNotHoldTheMachine) {
    Bring();
    // The second byte is in the buffer but outside the stated length of 1, so it must not be taken
    // as an opcode.
    vecRx = {0x05, 0x70};
    u8RxLen = 1;
    Pass();
    EXPECT_EQ(0u, out->content.cec->RxOpcode);
    EXPECT_EQ(AvCecFunctionalDefault, *out->CecState);
    // A player asks for system audio by broadcast; the second pass gives the machine room to come
    // back if the first moved it.
    vecRx = {0x4F, 0x70};
    Pass(2);
    EXPECT_EQ(AvCecFunctionalDefault, *out->CecState);
    EXPECT_TRUE(vecSent.empty());
    out->content.tx->HpdState = AV_TX_HPD_NO_SINK;
    Pass();
    EXPECT_EQ(AvCecNotConnected, *out->CecState) << "the disconnect is seen";
}

TEST_F(CecTest, ArcRepeatsAndRefusedSends) {
    Bring();
    u8AfterSend = 18;  // every transmission acknowledged
    vecRx = {0x05, 0xC3};
    Pass();
    EXPECT_EQ(std::vector<std::string>{"50 C0"}, vecSent);
    // One first send and five repeats make the six expected; the passes beyond those show that the
    // repeats stop.
    Pass(12);
    EXPECT_EQ(6u, vecSent.size()) << "Initiate ARC repeated at most 5 times";
    for (const std::string& s : vecSent) EXPECT_EQ("50 C0", s);
    EXPECT_EQ(AvCecCmdARC, *out->CecState) << "until the TV reports";
    vecRx = {0x05, 0xC1};
    Pass();
    EXPECT_EQ(AvCecFunctionalDefault, *out->CecState);

    // The send hook sets TxSendFlag to 18 before it returns the error, so the zero expected below
    // has to come from the sending code clearing it.
    s32SendResult = -1;
    vecRx = {0x05, 0x9F};
    Pass();
    EXPECT_EQ(0, out->content.cec->TxSendFlag) << "a refused send leaves nothing pending";
}

TEST_F(CecTest, SystemAudioModeToTheTv) {
    Bring();
    EXPECT_EQ(0, AvCecSendSystemAudioMode(out, 1));
    EXPECT_EQ(0, AvCecSendSystemAudioMode(out, 0));
    EXPECT_EQ((std::vector<std::string>{"50 72 01", "50 72 00"}), vecSent);
    // Header, opcode and one operand, as left by the second send.
    EXPECT_EQ(3, out->content.cec->TxLen);
    EXPECT_EQ(-4, AvCecSendSystemAudioMode(in, 1)) << "an input has no CEC record";
}
