// CEC handling of the AV core (see av_cec.h).
//
// A CEC message as kept in the CEC record:
//   [0] header: initiator << 4 | destination (15 = broadcast)
//   [1] opcode   [2..] operands
// Sizes count the header and the opcode. LA is the port's own logical
// address, PA the output's physical address from the sink EDID.
#include "hdmi/av_cec.h"

#include <cstring>
#include <initializer_list>

#include "hdmi/av_event.h"
#include "hdmi/av_kfun.h"
#include "hdmi/av_machines.h"
#include "hdmi/av_port.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"

AvCecAudioState g_stCecAudio;
uint8_t g_u8CecSysAudioSetting = 0;
uint8_t g_u8CecPowerStatus = 0;

namespace {
constexpr uint8_t kLaAudioSystem = 5;
constexpr uint8_t kPollDone = 15;
constexpr uint8_t kBroadcast = 15;
constexpr uint32_t kRxMax = 16;
constexpr uint8_t kArcTriesMax = 4;
constexpr char kOsdName[] = "RPT Default";

enum {
    CecAudioControl = 1, CecAudioFormat, CecAudioManage, CecCmdARC, CecCmdActiveSource, CecCmdAudioARC,
    CecCmdSystemAudioModetoAll, CecDefault, CecFunctionalDefault, CecIdle, CecNotConnected, CecReset, CecTxLogAddr,
};
static_assert((int)CecDefault == (int)AvCecDefault, "CecDefault value");

// Opcode: minimum size (header + opcode + operands).
constexpr uint8_t kMinSize[][2] = {
    {0x36, 2},  {0x80, 6},  {0x81, 4},  {0x82, 4},  {0x83, 2},  {0x84, 5},  {0x86, 4},  {0xFF, 2},  {0x00, 4},
    {0xC0, 2},  {0xC1, 2},  {0xC2, 2},  {0xC3, 2},  {0xC4, 2},  {0xC5, 2},  {0x04, 2},  {0x05, 2},  {0x06, 2},
    {0x08, 3},  {0x0A, 3},  {0x0B, 2},  {0x0D, 2},  {0x0F, 2},  {0x1A, 3},  {0x1B, 3},  {0x32, 5},  {0x33, 13},
    {0x34, 13}, {0x41, 3},  {0x42, 3},  {0x43, 3},  {0x45, 2},  {0x46, 2},  {0x7D, 2},  {0x71, 2},  {0x72, 3},
    {0x7A, 3},  {0x7E, 3},  {0x85, 2},  {0x87, 5},  {0x8B, 2},  {0x8C, 2},  {0x8D, 3},  {0x8E, 3},  {0x8F, 2},
    {0x90, 3},  {0x91, 2},  {0x92, 6},  {0x93, 9},  {0x97, 16}, {0x99, 16}, {0x9A, 3},  {0x9D, 4},  {0x9E, 3},
    {0x9F, 2},  {0xA1, 13}, {0xA2, 13}, {0xA3, 5},  {0xA4, 4},  {0x44, 3},
};
static_assert(sizeof(kMinSize) / sizeof(kMinSize[0]) == 60, "60 rows");

// Received opcode -> receive event.
constexpr uint8_t kRxEvent[][2] = {
    {0x80, 45}, {0x81, 46}, {0x82, 47}, {0x83, 48}, {0x86, 49}, {0x36, 50}, {0xFF, 51}, {0x00, 52}, {0x8F, 53},
    {0x90, 54}, {0x46, 55}, {0x8C, 56}, {0x9F, 57}, {0xC3, 58}, {0xC1, 59}, {0xC4, 60}, {0xC2, 61}, {0x44, 62},
    {0x45, 63}, {0x04, 64}, {0x0D, 65}, {0x70, 66}, {0x42, 67}, {0x41, 68}, {0x71, 69}, {0x7D, 70}, {0xA4, 71},
    {0x7E, 72}, {0x72, 73}, {0x7A, 74}, {0x9A, 75}, {0xA3, 76}, {0x84, 77}, {0x8D, 78}, {0x85, 79}, {0x32, 80},
    {0x87, 81},
};

#define CEC_LOG(...) AvDebugPrint(__VA_ARGS__)

uint8_t Initiator(const AvCecContent* c) { return c->RxContent[0] >> 4; }
uint8_t Destination(const AvCecContent* c) { return c->RxContent[0] & 0x0F; }
bool Directed(const AvCecContent* c) { return Destination(c) != kBroadcast; }
uint8_t ReplyHeader(const AvCecContent* c) { return (uint8_t)((c->RxContent[0] << 4) | (c->RxContent[0] >> 4)); }
// Operand i of the received message, or 0 when the message is shorter.
uint8_t Op(const AvCecContent* c, uint32_t i) { return 2 + i < c->RxLen ? c->RxContent[2 + i] : 0; }
uint16_t Op16(const AvCecContent* c, uint32_t i) { return (uint16_t)(Op(c, i) << 8 | Op(c, i + 1)); }
bool Has(const AvCecContent* c, uint32_t u32Operands) { return c->RxLen >= 2 + u32Operands; }

uint16_t Pa(const AvPort* p) { return p->content.tx != nullptr ? p->content.tx->CecPhyAddr : 0; }
bool Connected(const AvPort* p) { return p->content.tx != nullptr && p->content.tx->HpdState == 1; }

void Compose(AvPort* p, uint8_t u8Header, std::initializer_list<uint8_t> body) {
    AvCecContent* c = p->content.cec;
    uint8_t n = 0;
    c->TxContent[n++] = u8Header;
    for (uint8_t b : body)
        if (n < sizeof(c->TxContent)) c->TxContent[n++] = b;
    c->TxLen = n;
    AvCecSendMessage(p);
}

uint8_t Broadcast(const AvPort* p) { return (uint8_t)(p->content.cec->LogicAddr << 4 | kBroadcast); }
uint8_t ToInitiator(const AvPort* p) {
    return (uint8_t)(p->content.cec->LogicAddr << 4 | Initiator(p->content.cec));
}

uint8_t DeviceType(uint8_t u8La) {
    switch (u8La) {
        case 1: case 2: case 9: return 1;
        case 3: case 6: case 7: case 10: return 3;
        case 4: case 8: case 11: return 4;
        default: return u8La;
    }
}

// The child physical address rule with input number n.
uint16_t ChildAddr(uint16_t u16Pa, uint8_t n) {
    uint8_t a[4] = {(uint8_t)(u16Pa >> 12), (uint8_t)((u16Pa >> 8) & 0xF), (uint8_t)((u16Pa >> 4) & 0xF),
                    (uint8_t)(u16Pa & 0xF)};
    if (a[3] != 0) return u16Pa;
    int s32Pos = 0;
    for (int i = 0; i < 4; i++)
        if (a[i] != 0) s32Pos = i + 1;
    a[s32Pos] = n & 0xF;
    return (uint16_t)(a[0] << 12 | a[1] << 8 | a[2] << 4 | a[3]);
}

uint8_t PortPosition(const AvPort* p) {
    if (p->device == nullptr || p->device->port == nullptr) return 1;
    return (uint8_t)(p->index - p->device->port->index + 1);
}

AvRet Ignored(void) {
    CEC_LOG("CEC: ignore");
    return AvOk;
}

// Events 36-40: the CEC audio state from received operands.
void AudioStateEvent(AvPort* p, uint32_t u32Event) {
    AvCecContent* c = p->content.cec;
    AvCecAudioState& s = g_stCecAudio;
    switch (u32Event) {
        case 36: s.SysAudioStatus = Op(c, 0); break;
        case 37:
            s.SysAudioStatus = Op(c, 0);
            s.Mute = Op(c, 0) == 0 ? 1 : 0;
            break;
        case 38:
            s.Volume = Op(c, 0) & 0x7F;
            s.Mute = Op(c, 0) >> 7;
            break;
        case 39: s.AudioRate = Op(c, 0); break;
        case 40:
            if (!Has(c, 3)) break;
            s.Format = Op(c, 0) >> 3;
            s.Channels = (uint8_t)((Op(c, 0) & 7) + 1);
            s.SampleRate = Op(c, 1) & 0x7F;
            if (s.Format == 1) s.Third = Op(c, 2);
            if (s.Format == 2) s.MaxBitRate = (uint16_t)(Op(c, 2) << 3);
            break;
        default: break;
    }
}

AvRet ComposeEvent(AvPort* p, uint32_t u32Event, uint8_t* in, uint8_t* in2) {
    AvCecContent* c = p->content.cec;
    uint16_t u16Pa = Pa(p);
    uint8_t hi = (uint8_t)(u16Pa >> 8), lo = (uint8_t)(u16Pa & 0xFF);
    switch (u32Event) {
        case 19: {
            if (in == nullptr || in2 == nullptr) return AvOk;
            Compose(p, Broadcast(p), {0x80, in[0], in[1], in2[0], in2[1]});
            CEC_LOG("CEC: Sending routing change. From Inp=%04x to Inp=%04x", in[0] << 8 | in[1], in2[0] << 8 | in2[1]);
            break;
        }
        case 20: {
            uint8_t n = c->InputCount >> 4;
            uint16_t u16Route = ChildAddr(u16Pa, n != 0 ? n : PortPosition(p));
            Compose(p, Broadcast(p), {0x81, (uint8_t)(u16Route >> 8), (uint8_t)u16Route});
            CEC_LOG("CEC: Sending routing information. Inp=%04x", u16Route);
            break;
        }
        case 21:
            Compose(p, Broadcast(p), {0x84, hi, lo, DeviceType(c->LogicAddr)});
            CEC_LOG("CEC: Sending Report phys address=%x", u16Pa);
            break;
        case 22:
            Compose(p, Broadcast(p), {0x82, hi, lo});
            CEC_LOG("CEC: Sending active source=%04x", u16Pa);
            break;
        case 23:
            Compose(p, Broadcast(p), {0x9D, hi, lo});
            CEC_LOG("CEC: Sending Inactive source=%04x", u16Pa);
            break;
        case 24:
            Compose(p, ReplyHeader(c), {0x00, c->RxContent[1], 4});
            CEC_LOG("CEC: Sending feature abort");
            break;
        case 25:
            Compose(p, ReplyHeader(c), {0x90, g_u8CecPowerStatus});
            CEC_LOG("CEC: Sending report power status");
            break;
        case 26: {
            c->TxContent[0] = ReplyHeader(c);
            c->TxContent[1] = 0x47;
            size_t n = strlen(kOsdName) < 14 ? strlen(kOsdName) : 14;
            memcpy(&c->TxContent[2], kOsdName, n);
            c->TxLen = (uint8_t)(2 + n);
            AvCecSendMessage(p);
            CEC_LOG("CEC: Sending Set OSD name");
            break;
        }
        case 27:
            Compose(p, Broadcast(p), {0x87, 0xA5, 0xA5, 0xA5});
            CEC_LOG("CEC: Sending Vendor ID");
            break;
        case 28:
            Compose(p, ReplyHeader(c), {0x9E, 5});
            CEC_LOG("CEC: Sending CEC Version 1.4");
            break;
        case 29: {
            if (in == nullptr) return AvOk;
            uint8_t u8Reason = in[0];
            Compose(p, ReplyHeader(c), {0x00, c->RxContent[1], u8Reason});
            CEC_LOG("CEC: Sending feature abort. Abort Reason=%02x", u8Reason);
            break;
        }
        case 30:
            Compose(p, Broadcast(p), {0x85});
            CEC_LOG("CEC MSG: Sending active source request");
            break;
        case 31:
        case 32:
            Compose(p, u32Event == 31 ? 0x50 : 0x5F, {0x72, g_u8CecSysAudioSetting});
            g_stCecAudio.SysAudioStatus = g_u8CecSysAudioSetting;
            break;
        case 33:
            Compose(p, ToInitiator(p), {0x7A, (uint8_t)((g_stCecAudio.Volume & 0x7F) | g_stCecAudio.Mute << 7)});
            CEC_LOG("CEC: Sending audio status");
            break;
        case 34:
            Compose(p, ToInitiator(p), {0x7E, g_stCecAudio.SysAudioStatus});
            CEC_LOG("CEC: Sending audio mode status");
            break;
        case 35: {
            const AvCecAudioState& s = g_stCecAudio;
            uint8_t u8B1 = (uint8_t)(((s.Channels - 1) & 7) | (s.Format << 3));
            Compose(p, ToInitiator(p), {0xA3, u8B1, s.SampleRate, s.Third});
            CEC_LOG("CEC: Sending audio capability");
            break;
        }
        case 42:
            Compose(p, (uint8_t)(c->LogicAddr << 4), {0xC0});
            CEC_LOG("CEC: Sending Initiate ARC");
            break;
        case 43:
            Compose(p, (uint8_t)(c->LogicAddr << 4), {0xC5});
            CEC_LOG("CEC: Sending Terminate ARC");
            break;
        case 44:
            Compose(p, ToInitiator(p), {0x8E, (uint8_t)(Op(c, 0) != 0 ? 1 : 0)});
            CEC_LOG("CEC: Sending Menu Status");
            break;
        default: break;
    }
    return AvOk;
}

// Receive events 45-81: the received message's condition, then the action.
AvRet ReceiveEvent(AvPort* p, uint32_t u32Event) {
    AvCecContent* c = p->content.cec;
    bool bDirected = Directed(c);
    uint16_t u16Pa = Pa(p);
    switch (u32Event) {
        case 45:
            if (bDirected || !Has(c, 4) || Op16(c, 2) != u16Pa) return Ignored();
            AvHandleEvent(p, 20, nullptr, nullptr);
            CEC_LOG("CEC: Routing change. Old PA=%04x  New PA=%04x", Op16(c, 0), Op16(c, 2));
            break;
        case 46:
            if (bDirected || !Has(c, 2)) return Ignored();
            AvHandleEvent(p, 20, nullptr, nullptr);
            CEC_LOG("CEC: Routing Info. Active Route=%04x", Op16(c, 0));
            break;
        case 47: {
            if (bDirected || !Has(c, 2)) return Ignored();
            uint8_t u8In = AvGetInputFromPhysAddr(p, Op16(c, 0));
            if (u8In < 1 || u8In > (c->InputCount & 0x0F)) return Ignored();
            CEC_LOG("************Active Source Request From %04x (Port %d)", Op16(c, 0), u8In);
            break;
        }
        case 48:
            if (Destination(c) != c->LogicAddr) return Ignored();
            CEC_LOG("CEC: Give physical address");
            AvHandleEvent(p, 21, nullptr, nullptr);
            break;
        case 49:
            if (bDirected || !Has(c, 2)) return Ignored();
            CEC_LOG("************Set Stream Path Request to Source=%04x", Op16(c, 0));
            if (Op16(c, 0) == u16Pa) AvHandleEvent(p, 22, nullptr, nullptr);
            break;
        case 50:
            c->RxOpcode = 0x36;
            c->RxLen = 0;
            AvHandleEvent(p, 16, nullptr, nullptr);
            CEC_LOG("CEC: To be in Standby mode");
            break;
        case 51:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Abort message");
            AvHandleEvent(p, 24, nullptr, nullptr);
            break;
        case 52:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Feature abort message");
            break;
        case 53:
            AvHandleEvent(p, 16, nullptr, nullptr);
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Give power status message");
            AvHandleEvent(p, 25, nullptr, nullptr);
            break;
        case 54:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: get reporting power status message");
            break;
        case 55:
            if (!bDirected || Initiator(c) == kBroadcast) return Ignored();
            CEC_LOG("CEC: Give OSD name message");
            AvHandleEvent(p, 26, nullptr, nullptr);
            break;
        case 56:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Get Vendor ID");
            AvHandleEvent(p, 27, nullptr, nullptr);
            break;
        case 57:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Get Cec Version");
            AvHandleEvent(p, 28, nullptr, nullptr);
            break;
        case 58:
            if (Initiator(c) != 0 || !bDirected || (u16Pa & 0x0FFF) != 0 || u16Pa == 0) return Ignored();
            CEC_LOG("CEC: Request ARC Initiation message");
            AvHandleEvent(p, 42, nullptr, nullptr);
            c->ArcState = 1;
            break;
        case 59:
            if (!bDirected || Initiator(c) != 0) return Ignored();
            CEC_LOG("CEC: Report ARC Initiated message");
            c->ArcState = 2;
            if (g_u8CecSysAudioSetting == 0) {
                c->ArcState = 3;
                c->ArcTries = 0;
            } else {
                AvHandleEvent(p, 31, nullptr, nullptr);
            }
            break;
        case 60:
            if (Initiator(c) != 0 || !bDirected) return Ignored();
            CEC_LOG("CEC: Request ARC Termination message");
            AvHandleEvent(p, 43, nullptr, nullptr);
            c->ArcState = 3;
            break;
        case 61:
            if (!bDirected || Initiator(c) != 0) return Ignored();
            CEC_LOG("CEC: Report ARC Terminated message");
            if (g_u8CecSysAudioSetting == 1) {
                c->SysAudioState = 1;
                c->ArcState = 1;
                c->ArcTries = 0;
            } else {
                AvHandleEvent(p, 31, nullptr, nullptr);
            }
            break;
        case 62: {
            if (!bDirected || !Has(c, 1)) return Ignored();
            uint8_t u8Cmd = Op(c, 0);
            CEC_LOG("CEC: User Control Pressed with UI Command = 0x%x", u8Cmd);
            if (u8Cmd == 0x41 || u8Cmd == 0x42) {
                if (u8Cmd == 0x41 && g_stCecAudio.Volume <= 90) g_stCecAudio.Volume = (uint8_t)(g_stCecAudio.Volume + 10);
                if (u8Cmd == 0x42 && g_stCecAudio.Volume >= 10) g_stCecAudio.Volume = (uint8_t)(g_stCecAudio.Volume - 10);
                AvHandleEvent(p, 33, nullptr, nullptr);
            }
            break;
        }
        case 63: {
            if (!bDirected) return Ignored();
            uint8_t u8Cmd = Op(c, 0);
            CEC_LOG("CEC: User Control Released with UI Command = 0x%x", u8Cmd);
            if (u8Cmd == 0x41 || u8Cmd == 0x42) AvHandleEvent(p, 33, nullptr, nullptr);
            break;
        }
        case 64:
        case 65:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Image/Text View On");
            AvHandleEvent(p, 30, nullptr, nullptr);
            break;
        case 66:
            if (!bDirected) return Ignored();
            if (c->RxLen == 2) {
                AvHandleEvent(p, 31, nullptr, nullptr);
            } else if (c->RxLen == 4) {
                CEC_LOG("CEC: Active Source is %04x (Port %d)", Op16(c, 0), AvGetInputFromPhysAddr(p, Op16(c, 0)));
                AvHandleEvent(p, 32, nullptr, nullptr);
            } else {
                CEC_LOG("CEC: parameters number is wrong");
                Ignored();
            }
            if (g_u8CecSysAudioSetting != 0) {
                c->SysAudioState = 1;
                c->ArcState = 1;
            } else {
                c->SysAudioState = 3;
            }
            break;
        case 67:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: DECK CONTROL message");
            break;
        case 68:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: PLAY message");
            break;
        case 69:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: give audio status");
            AvHandleEvent(p, 33, nullptr, nullptr);
            break;
        case 70:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: give system audio mode status");
            AvHandleEvent(p, 34, nullptr, nullptr);
            break;
        case 71:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: give short audio descriptor");
            AvHandleEvent(p, 35, nullptr, nullptr);
            break;
        case 72:
        case 73:
        case 74:
        case 75: {
            static const char* const kLog[4] = {"CEC: receiving message about system audio mode status",
                                                "CEC receiving message about setting system audio mode",
                                                "CEC: receiving message about audio status",
                                                "CEC: receiving message about audio rate"};
            if (!bDirected || !Has(c, 1)) return Ignored();
            AvHandleEvent(p, u32Event - 36, nullptr, nullptr);
            CEC_LOG("%s", kLog[u32Event - 72]);
            break;
        }
        case 76:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: receiving message about short audio descriptor");
            AvHandleEvent(p, 40, nullptr, nullptr);
            break;
        case 77:
            if (bDirected) return Ignored();
            CEC_LOG("CEC: source %x reports phy addr", Op16(c, 0));
            break;
        case 78:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Receive menu request %x", Op(c, 0));
            AvHandleEvent(p, 44, nullptr, nullptr);
            break;
        case 79:
            if (bDirected || c->LogicAddr == 0) return Ignored();
            AvHandleEvent(p, 22, nullptr, nullptr);
            break;
        case 80:
            if (bDirected || c->LogicAddr != 0) return Ignored();
            CEC_LOG("CEC: Set menu language");
            break;
        default: Ignored(); break;
    }
    return AvOk;
}

void ToNotConnected(AvPort* p) {
    *p->CecState = CecNotConnected;
    KfunCecEnable(p);
}

bool Msg(const AvPort* p, std::initializer_list<uint8_t> ops) {
    const AvCecContent* c = p->content.cec;
    if (!c->RxReceived) return false;
    for (uint8_t o : ops)
        if (c->RxOpcode == o) return true;
    return false;
}
}  // namespace

void KfunCecEnable(AvPort* p) {
    AvCecContent* c = p->content.cec;
    AvUapiCecSetEnable(p);
    if (c->SysAudioState == 2)
        c->SysAudioState = 1;
    else if (c->SysAudioState == 0)
        c->SysAudioState = 3;
    if (c->ArcState == 2) c->ArcState = 1;
}

AvRet KfunCecPortByte(AvPort* p) {
    AvCecContent* c = p->content.cec;
    if (c == nullptr || c->TxSendFlag == 1 || c->TxSendFlag == 2) return AvNotAvailable;
    AvPort* up = AvGetUpstreamPort(p);
    if (up == nullptr) {
        c->InputCount &= 0x0F;
    } else if (up->content.rx != nullptr && up->content.rx->VideoStable) {
        c->InputCount = (uint8_t)((c->InputCount & 0x0F) | ((up->index + 1) << 4));
    }
    return AvOk;
}

AvRet AvCecSendSystemAudioMode(AvPort* p, uint8_t u8Operand) {
    if (p->content.cec == nullptr) return AvNotSupported;
    Compose(p, (uint8_t)(p->content.cec->LogicAddr << 4), {0x72, u8Operand});
    return AvOk;
}

AvRet AvCecSendMessage(AvPort* p) {
    AvCecContent* c = p->content.cec;
    c->TxSendFlag = 1;
    if (AvUapiCecSend(p) < 0) c->TxSendFlag = 0;  // refused: nothing stays pending
    return AvOk;
}

uint8_t AvGetInputFromPhysAddr(AvPort* p, uint16_t u16Addr) {
    uint16_t u16Own = Pa(p);
    int k = 0;
    while (k < 4 && ((u16Own >> (12 - 4 * k)) & 0xF) != 0) k++;
    if (k == 4) return 255;
    for (int i = 0; i < k; i++)
        if (((u16Own >> (12 - 4 * i)) & 0xF) != ((u16Addr >> (12 - 4 * i)) & 0xF)) return 255;
    return (uint8_t)((u16Addr >> (12 - 4 * k)) & 0xF);
}

AvRet AvCecCheckMsgSize(uint8_t o, uint8_t n) {
    bool bRule = true, bOk = true;
    switch (o) {
        case 0x07: bOk = n == 7 || n == 10; break;
        case 0x09: case 0x64: bOk = n >= 4; break;
        case 0x35: bOk = n == 3 || n == 5; break;
        case 0x47: case 0x67: case 0x89: case 0x8A: bOk = n >= 3; break;
        case 0xA0: bOk = n >= 6; break;
        case 0xA4: bOk = n >= 2; break;
        default: bRule = false; break;
    }
    if (bRule) {
        CEC_LOG("CEC: Msg size = %d", n);
        if (bOk) return AvOk;
        CEC_LOG("CEC: Invalid msg size is %d,Opcode 0x%x.", n, o);
        CEC_LOG("CEC: take no action");
        return AvInvalidParameter;
    }
    for (const auto& row : kMinSize)
        if (row[0] == o) return n < row[1] ? AvInvalidParameter : AvOk;
    return AvOk;
}

AvRet AvCecDispatchMessage(AvPort* p) {
    AvCecContent* c = p->content.cec;
    if (c->RxLen > kRxMax) c->RxLen = kRxMax;
    // A bare poll carries no opcode: the machine must not act on a stale one.
    c->RxOpcode = c->RxLen >= 2 ? c->RxContent[1] : 0;
    if (!c->RxReceived || c->RxLen < 2) return AvNotAvailable;
    uint8_t o = c->RxContent[1];
    CEC_LOG("CEC: Message received. Opcode=0x%x Src=%d Dst=%d Data=%x", o, Initiator(c), Destination(c), Op(c, 0));
    if (AvCecCheckMsgSize(o, c->RxLen) != AvOk) {
        CEC_LOG("CEC: Take no action");
        return AvNotAvailable;
    }
    for (const auto& row : kRxEvent) {
        if (row[0] != o) continue;
        bool bFromTv = Initiator(c) == 0;
        // ARC is the TV's: only its requests and reports switch it.
        if ((o == 0xC3 || o == 0xC1) && bFromTv) AvUapiTxSetArc(p, 1);
        if ((o == 0xC4 || o == 0xC2) && bFromTv) AvUapiTxSetArc(p, 0);
        if (o == 0xC1 && bFromTv) c->ArcState = 2;
        if (o == 0xC2 && bFromTv) c->ArcState = 0;
        AvHandleEvent(p, row[1], nullptr, nullptr);
        return AvNotAvailable;
    }
    if (Directed(c) && o != 0xF8)
        AvHandleEvent(p, 24, nullptr, nullptr);
    else
        CEC_LOG("CEC: Take no action");
    return AvNotAvailable;
}

void AvCecReceiveStep(AvPort* p) {
    AvCecContent* c = p->content.cec;
    if (c == nullptr) return;
    c->RxReceived = 0;
    uint8_t s = *p->CecState;
    if (s == CecDefault || s == CecNotConnected || s == CecReset) return;
    AvUapiCecReceive(p);
    AvUapiCecCheckTxResult(p);
    if (c->RxReceived) AvCecDispatchMessage(p);
}

AvRet AvCecPollLogAddr(AvPort* p) {
    if (*p->CecState != CecTxLogAddr) return AvNotAvailable;
    AvCecContent* c = p->content.cec;
    c->TxContent[0] = (uint8_t)(c->PollAddr << 4 | c->PollAddr);
    c->TxLen = 1;
    AvCecSendMessage(p);
    return AvOk;
}

AvRet AvCecLogAddrStep(AvPort* p) {
    AvCecContent* c = p->content.cec;
    auto Advance = [&] {
        if (c->PollAddr < kPollDone) c->PollAddr++;
        c->PollRetry = 0;
    };
    auto Available = [&] {
        uint8_t u8Cand = c->PollAddr;
        AvHandleEvent(p, 14, &u8Cand, nullptr);
        Advance();
        CEC_LOG("CEC Port %d: %d Available", p->index, c->PollAddr);
    };
    if (c->TxSendFlag == 1) {
        CEC_LOG("CEC: Found TxSendFlag = 1!!!!!!!!");
        return AvOk;
    }
    if (c->TxSendFlag == 2 || c->TxSendFlag == 18 || c->TxSendFlag == 34) {
        if (!c->TxDone && !c->TxRetry && !c->TxFailed) return AvOk;
        c->TxSendFlag = 0;
        if (c->TxDone) {
            c->Exists = (uint16_t)(c->Exists | (1u << (c->PollAddr & 0xF)));
            CEC_LOG("CEC Port %d: %d Exists", p->index, c->PollAddr);
            if (c->PollAddr == kLaAudioSystem) {
                uint8_t u8Cand = c->PollAddr;
                AvHandleEvent(p, 14, &u8Cand, nullptr);
            }
            Advance();
            return AvOk;
        }
        bool bRetry = c->TxRetry != 0;
        if (c->TxFailed) {
            AvUapiCecGetTxStatus(p);
            if ((c->TxStatus[0] & 0x0F) == 4) {
                Available();
                return AvOk;
            }
            bRetry = true;
        }
        if (bRetry) {
            c->PollRetry++;
            if (c->PollRetry <= 3) {
                AvCecPollLogAddr(p);
            } else {
                Available();
            }
        }
        return AvOk;
    }
    if (AvCecPollLogAddr(p) == AvOk) {
        c->PollRetry = 0;
        c->TxStatus[0] = c->TxStatus[1] = 0;
    }
    return AvOk;
}

AvRet AvCecHandleEvent(AvPort* p, uint32_t u32Event, uint8_t* in, uint8_t* in2) {
    AvCecContent* c = p->content.cec;
    if (c == nullptr) return AvOk;
    switch (u32Event) {
        case 14:
            if (in == nullptr || in[0] != kLaAudioSystem) return AvOk;
            c->LogicAddr = kLaAudioSystem;
            KfunCecSetLogAddr(p);
            CEC_LOG("CEC Port %d: Set Logical Address = %d", p->index, c->LogicAddr);
            c->PollAddr = kPollDone;
            return AvOk;
        case 18:
            if (c->TxSendFlag != 18 || c->ArcTries > kArcTriesMax) return AvOk;
            c->ArcTries++;
            if (c->ArcState == 1) AvHandleEvent(p, 42, nullptr, nullptr);
            if (c->ArcState == 3) AvHandleEvent(p, 43, nullptr, nullptr);
            return AvOk;
        case 12:
        case 13: return AvHandleEvent(p, 17, nullptr, nullptr);
        case 36: case 37: case 38: case 39: case 40: AudioStateEvent(p, u32Event); return AvOk;
        case 41:
            if (in != nullptr) g_stCecAudio.Spare = in[0];
            return AvOk;
        default: break;
    }
    if ((u32Event >= 19 && u32Event <= 35) || (u32Event >= 42 && u32Event <= 44))
        return ComposeEvent(p, u32Event, in, in2);
    if (u32Event >= 45 && u32Event <= 81) return ReceiveEvent(p, u32Event);
    return AvOk;
}

void AvCecStateMachine(AvPort* p) {
    AvCecContent* c = p->content.cec;
    if (c == nullptr || p->CecState == nullptr) return;
    uint8_t* s = p->CecState;
    bool bEnabled = c->Enable == 1, bConn = Connected(p);
    uint16_t u16Pa = Pa(p);
    switch (*s) {
        case CecNotConnected:
            if (!bEnabled) {
                c->TxSendFlag = 0;
                c->PollAddr = 0;
                *s = CecDefault;
            } else if (bConn && u16Pa != 0 && p->content.tx->EdidState == 5) {
                c->TxSendFlag = 0;
                c->PollAddr = 0;
                *s = CecReset;
            }
            break;
        case CecReset:
            if (!bEnabled) {
                *s = CecDefault;
            } else if (c->PollAddr == kPollDone) {
                *s = CecIdle;
            } else {
                c->Exists = 0;
                c->PollAddr = kLaAudioSystem;
                *s = CecTxLogAddr;
            }
            break;
        case CecTxLogAddr:
            if (c->PollAddr == kPollDone && c->TxSendFlag == 0)
                *s = CecReset;
            else
                AvCecLogAddrStep(p);
            break;
        case CecIdle:
            if (!bEnabled) {
                *s = CecDefault;
            } else if (c->PollAddr != kPollDone) {
                *s = CecReset;
            } else if (!bConn) {
                ToNotConnected(p);
            } else if (u16Pa != 0) {
                *s = CecCmdActiveSource;
                AvHandleEvent(p, 21, nullptr, nullptr);
            }
            break;
        case CecCmdActiveSource:
            if (!bConn || !bEnabled)
                ToNotConnected(p);
            else if (!c->RxReceived)
                *s = CecFunctionalDefault;
            break;
        case CecFunctionalDefault:
            if (!bEnabled) {
                *s = CecDefault;
            } else if (!bConn) {
                ToNotConnected(p);
            } else if (Msg(p, {0x70}) || c->SysAudioState == 1 || c->SysAudioState == 3) {
                *s = CecCmdSystemAudioModetoAll;
            } else if (c->ArcState == 1 || c->ArcState == 3 || Msg(p, {0xC3, 0xC4})) {
                c->ArcTries = 0;
                *s = CecCmdARC;
            } else if (c->SysAudioState == 2) {
                AvHandleEvent(p, 32, nullptr, nullptr);
                *s = CecAudioManage;
            } else {
                KfunCecPortByte(p);
            }
            break;
        case CecCmdARC:
            if (!bConn || !bEnabled)
                ToNotConnected(p);
            else if (Msg(p, {0xC1, 0xC2}))
                *s = CecFunctionalDefault;
            else
                AvHandleEvent(p, 18, nullptr, nullptr);
            break;
        case CecCmdSystemAudioModetoAll:
            if (c->SysAudioState == 0) {
                // Only an ignored request (broadcast) leads here: nothing to announce.
                *s = CecFunctionalDefault;
                break;
            }
            if (c->SysAudioState == 1) c->SysAudioState = 2;
            else if (c->SysAudioState == 3) c->SysAudioState = 0;
            AvHandleEvent(p, 32, nullptr, nullptr);
            *s = CecAudioManage;
            break;
        case CecAudioManage:
            if (!bEnabled) {
                *s = CecDefault;
            } else if (!bConn) {
                ToNotConnected(p);
            } else if (c->SysAudioState == 1 || c->SysAudioState == 3) {
                *s = CecCmdSystemAudioModetoAll;
            } else if (Msg(p, {0x44})) {
                *s = CecAudioControl;
            } else if (Msg(p, {0xA4})) {
                *s = CecAudioFormat;
            } else if (c->ArcState == 1 || c->ArcState == 3 || Msg(p, {0xC3, 0xC4})) {
                c->ArcTries = 0;
                *s = CecCmdAudioARC;
            } else {
                KfunCecPortByte(p);
            }
            break;
        case CecCmdAudioARC:
            if (c->SysAudioState == 1 || c->SysAudioState == 3)
                *s = CecCmdSystemAudioModetoAll;
            else if (Msg(p, {0xC1, 0xC2}))
                *s = CecAudioManage;
            else if (!bConn || !bEnabled)
                ToNotConnected(p);
            else
                AvHandleEvent(p, 18, nullptr, nullptr);
            break;
        case CecAudioControl:
            if (!bConn)
                ToNotConnected(p);
            else
                *s = CecAudioManage;
            break;
        case CecAudioFormat: *s = CecAudioManage; break;
        default:  // CecDefault and any other value
            if (bEnabled) ToNotConnected(p);
            break;
    }
}

void AvCecTestReset(void) {
    g_stCecAudio = AvCecAudioState{};
    g_u8CecSysAudioSetting = 0;
    g_u8CecPowerStatus = 0;
}
