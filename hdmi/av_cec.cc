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

// Answers CEC messages and runs each port's CEC state machine, with the unit acting as the audio
// system at logical address 5. AvCecReceiveStep fetches a message, AvCecDispatchMessage checks its
// size and turns its opcode into a receive event, and AvCecHandleEvent sorts events into audio
// state updates, receive actions and composed replies. AvCecStateMachine claims the address,
// reports the physical address and then serves system audio and ARC requests. These steps meet in
// the port's CEC record, where SysAudioState and ArcState carry requests from the receive side to
// the machine. The machine tests RxReceived and RxOpcode, so it has to run after the receive step
// of the same pass.
AvCecAudioState g_stCecAudio;
// Operand of the Set System Audio Mode events, copied to SysAudioStatus when they announce it. It
// also steers ARC: at 0, a Report ARC Initiated from the TV leads straight to termination, and at
// 1, a Report ARC Terminated leads to a new initiation.
uint8_t g_u8CecSysAudioSetting = 0;
// Sent unchanged as the operand of Report Power Status.
uint8_t g_u8CecPowerStatus = 0;

namespace {
// The one address this code claims: polling starts here, and a claim event for another candidate
// is ignored.
constexpr uint8_t kLaAudioSystem = 5;
// Value of PollAddr that marks the address search as finished. 15 is the broadcast address, so it
// cannot be a candidate for a device of its own.
constexpr uint8_t kPollDone = 15;
constexpr uint8_t kBroadcast = 15;
// Longest CEC frame: the header and 15 further bytes.
constexpr uint32_t kRxMax = 16;
// A retry is refused once ArcTries is above this value, so the counts 0 to 4 give five retries
// before the sending stops.
constexpr uint8_t kArcTriesMax = 4;
// Goes out without its terminator: 11 characters make a message of 13 bytes.
constexpr char kOsdName[] = "RPT Default";

// Opcode: minimum size (header + opcode + operands).
constexpr uint8_t kMinSize[][2] = {
    {CEC_OP_STANDBY, 2}, {CEC_OP_ROUTING_CHANGE, 6}, {CEC_OP_ROUTING_INFORMATION, 4}, {CEC_OP_ACTIVE_SOURCE, 4},
    {CEC_OP_GIVE_PHYSICAL_ADDR, 2}, {CEC_OP_REPORT_PHYSICAL_ADDR, 5}, {CEC_OP_SET_STREAM_PATH, 4}, {CEC_OP_ABORT, 2},
    {CEC_OP_FEATURE_ABORT, 4}, {CEC_OP_INITIATE_ARC, 2}, {CEC_OP_REPORT_ARC_INITIATED, 2},
    {CEC_OP_REPORT_ARC_TERMINATED, 2}, {CEC_OP_REQUEST_ARC_INITIATION, 2}, {CEC_OP_REQUEST_ARC_TERMINATION, 2},
    {CEC_OP_TERMINATE_ARC, 2}, {CEC_OP_IMAGE_VIEW_ON, 2}, {CEC_OP_TUNER_STEP_INCREMENT, 2},
    {CEC_OP_TUNER_STEP_DECREMENT, 2}, {CEC_OP_GIVE_TUNER_DEVICE_STATUS, 3}, {CEC_OP_RECORD_STATUS, 3},
    {CEC_OP_RECORD_OFF, 2}, {CEC_OP_TEXT_VIEW_ON, 2}, {CEC_OP_RECORD_TV_SCREEN, 2}, {CEC_OP_GIVE_DECK_STATUS, 3},
    {CEC_OP_DECK_STATUS, 3}, {CEC_OP_SET_MENU_LANGUAGE, 5}, {CEC_OP_CLEAR_ANALOGUE_TIMER, 13},
    {CEC_OP_SET_ANALOGUE_TIMER, 13}, {CEC_OP_PLAY, 3}, {CEC_OP_DECK_CONTROL, 3}, {CEC_OP_TIMER_CLEARED_STATUS, 3},
    {CEC_OP_USER_CONTROL_RELEASED, 2}, {CEC_OP_GIVE_OSD_NAME, 2}, {CEC_OP_GIVE_SYSTEM_AUDIO_MODE_STATUS, 2},
    {CEC_OP_GIVE_AUDIO_STATUS, 2}, {CEC_OP_SET_SYSTEM_AUDIO_MODE, 3}, {CEC_OP_REPORT_AUDIO_STATUS, 3},
    {CEC_OP_SYSTEM_AUDIO_MODE_STATUS, 3}, {CEC_OP_REQUEST_ACTIVE_SOURCE, 2}, {CEC_OP_DEVICE_VENDOR_ID, 5},
    {CEC_OP_VENDOR_REMOTE_BUTTON_UP, 2}, {CEC_OP_GIVE_DEVICE_VENDOR_ID, 2}, {CEC_OP_MENU_REQUEST, 3},
    {CEC_OP_MENU_STATUS, 3}, {CEC_OP_GIVE_DEVICE_POWER_STATUS, 2}, {CEC_OP_REPORT_POWER_STATUS, 3},
    {CEC_OP_GET_MENU_LANGUAGE, 2}, {CEC_OP_SELECT_ANALOGUE_SERVICE, 6}, {CEC_OP_SELECT_DIGITAL_SERVICE, 9},
    {CEC_OP_SET_DIGITAL_TIMER, 16}, {CEC_OP_CLEAR_DIGITAL_TIMER, 16}, {CEC_OP_SET_AUDIO_RATE, 3},
    {CEC_OP_INACTIVE_SOURCE, 4}, {CEC_OP_CEC_VERSION, 3}, {CEC_OP_GET_CEC_VERSION, 2}, {CEC_OP_CLEAR_EXT_TIMER, 13},
    {CEC_OP_SET_EXT_TIMER, 13}, {CEC_OP_REPORT_SHORT_AUDIO_DESCRIPTOR, 5}, {CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR, 4},
    {CEC_OP_USER_CONTROL_PRESSED, 3},
};
// Catches a row lost or added by accident. An opcode with neither a row here nor a case in
// AvCecCheckMsgSize is accepted at whatever size it has.
static_assert(sizeof(kMinSize) / sizeof(kMinSize[0]) == 60, "60 rows");

// Received opcode -> receive event.
struct RxEventRow {
    uint8_t u8Opcode;
    AvEvent enEvent;
};
// Searched from the top, first match wins. An opcode without a row is answered with a Feature
// Abort when directed, so a row is also what keeps a message that needs no action from being
// refused.
constexpr RxEventRow kRxEvent[] = {
    {CEC_OP_ROUTING_CHANGE, AV_EVT_CEC_RX_ROUTING_CHANGE},
    {CEC_OP_ROUTING_INFORMATION, AV_EVT_CEC_RX_ROUTING_INFO},
    {CEC_OP_ACTIVE_SOURCE, AV_EVT_CEC_RX_ACTIVE_SOURCE},
    {CEC_OP_GIVE_PHYSICAL_ADDR, AV_EVT_CEC_RX_GIVE_PHYS_ADDR},
    {CEC_OP_SET_STREAM_PATH, AV_EVT_CEC_RX_SET_STREAM_PATH},
    {CEC_OP_STANDBY, AV_EVT_CEC_RX_STANDBY},
    {CEC_OP_ABORT, AV_EVT_CEC_RX_ABORT},
    {CEC_OP_FEATURE_ABORT, AV_EVT_CEC_RX_FEATURE_ABORT},
    {CEC_OP_GIVE_DEVICE_POWER_STATUS, AV_EVT_CEC_RX_GIVE_POWER_STATUS},
    {CEC_OP_REPORT_POWER_STATUS, AV_EVT_CEC_RX_REPORT_POWER_STATUS},
    {CEC_OP_GIVE_OSD_NAME, AV_EVT_CEC_RX_GIVE_OSD_NAME},
    {CEC_OP_GIVE_DEVICE_VENDOR_ID, AV_EVT_CEC_RX_GIVE_VENDOR_ID},
    {CEC_OP_GET_CEC_VERSION, AV_EVT_CEC_RX_GET_CEC_VERSION},
    {CEC_OP_REQUEST_ARC_INITIATION, AV_EVT_CEC_RX_REQUEST_ARC_INIT},
    {CEC_OP_REPORT_ARC_INITIATED, AV_EVT_CEC_RX_REPORT_ARC_INITIATED},
    {CEC_OP_REQUEST_ARC_TERMINATION, AV_EVT_CEC_RX_REQUEST_ARC_TERM},
    {CEC_OP_REPORT_ARC_TERMINATED, AV_EVT_CEC_RX_REPORT_ARC_TERMINATED},
    {CEC_OP_USER_CONTROL_PRESSED, AV_EVT_CEC_RX_USER_CONTROL_PRESSED},
    {CEC_OP_USER_CONTROL_RELEASED, AV_EVT_CEC_RX_USER_CONTROL_RELEASED},
    {CEC_OP_IMAGE_VIEW_ON, AV_EVT_CEC_RX_IMAGE_VIEW_ON},
    {CEC_OP_TEXT_VIEW_ON, AV_EVT_CEC_RX_TEXT_VIEW_ON},
    {CEC_OP_SYSTEM_AUDIO_MODE_REQUEST, AV_EVT_CEC_RX_SYSTEM_AUDIO_REQUEST},
    {CEC_OP_DECK_CONTROL, AV_EVT_CEC_RX_DECK_CONTROL},
    {CEC_OP_PLAY, AV_EVT_CEC_RX_PLAY},
    {CEC_OP_GIVE_AUDIO_STATUS, AV_EVT_CEC_RX_GIVE_AUDIO_STATUS},
    {CEC_OP_GIVE_SYSTEM_AUDIO_MODE_STATUS, AV_EVT_CEC_RX_GIVE_SYSTEM_AUDIO_STATUS},
    {CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR, AV_EVT_CEC_RX_REQUEST_SAD},
    {CEC_OP_SYSTEM_AUDIO_MODE_STATUS, AV_EVT_CEC_RX_SYSTEM_AUDIO_STATUS},
    {CEC_OP_SET_SYSTEM_AUDIO_MODE, AV_EVT_CEC_RX_SET_SYSTEM_AUDIO_MODE},
    {CEC_OP_REPORT_AUDIO_STATUS, AV_EVT_CEC_RX_REPORT_AUDIO_STATUS},
    {CEC_OP_SET_AUDIO_RATE, AV_EVT_CEC_RX_SET_AUDIO_RATE},
    {CEC_OP_REPORT_SHORT_AUDIO_DESCRIPTOR, AV_EVT_CEC_RX_REPORT_SAD},
    {CEC_OP_REPORT_PHYSICAL_ADDR, AV_EVT_CEC_RX_REPORT_PHYS_ADDR},
    {CEC_OP_MENU_REQUEST, AV_EVT_CEC_RX_MENU_REQUEST},
    {CEC_OP_REQUEST_ACTIVE_SOURCE, AV_EVT_CEC_RX_REQUEST_ACTIVE_SOURCE},
    {CEC_OP_SET_MENU_LANGUAGE, AV_EVT_CEC_RX_SET_MENU_LANGUAGE},
    {CEC_OP_DEVICE_VENDOR_ID, AV_EVT_CEC_RX_DEVICE_VENDOR_ID},
};

#define CEC_LOG(...) AvDebugPrint(__VA_ARGS__)

// 0 is the TV. Header 0x05 is a message from the TV to the audio system.
uint8_t Initiator(const AvCecContent* c) { return c->RxContent[0] >> 4; }
uint8_t Destination(const AvCecContent* c) { return c->RxContent[0] & 0x0F; }
bool Directed(const AvCecContent* c) { return Destination(c) != kBroadcast; }
// Swaps the two halves of the received header, so 0x05 gives 0x50. The sender address is thus the
// one the message was sent to, not LogicAddr, which ToInitiator uses.
uint8_t ReplyHeader(const AvCecContent* c) { return (uint8_t)((c->RxContent[0] << 4) | (c->RxContent[0] >> 4)); }
// Operand i of the received message, or 0 when the message is shorter.
uint8_t Op(const AvCecContent* c, uint32_t i) { return 2 + i < c->RxLen ? c->RxContent[2 + i] : 0; }
// High byte first, as CEC sends physical addresses: operands 0x21 0x00 give 0x2100. A missing byte
// reads as 0, so callers that act on the address check Has first.
uint16_t Op16(const AvCecContent* c, uint32_t i) { return (uint16_t)(Op(c, i) << 8 | Op(c, i + 1)); }
// Counts operands alone: Has(c, 4) needs RxLen to be at least 6.
bool Has(const AvCecContent* c, uint32_t u32Operands) { return c->RxLen >= 2 + u32Operands; }

// 0 stands for no usable address too; the state machine waits in Idle until the value is non-zero.
uint16_t Pa(const AvPort* p) { return p->content.tx != nullptr ? p->content.tx->CecPhyAddr : 0; }
bool Connected(const AvPort* p) { return p->content.tx != nullptr && p->content.tx->HpdState == AV_TX_HPD_SINK; }

// Builds the message in the port's single transmit buffer and hands it to AvCecSendMessage. Bytes
// beyond the buffer are dropped and TxLen counts what was stored. There is no queue at this level:
// a second call replaces the TxContent and TxLen of the first.
void Compose(AvPort* p, uint8_t u8Header, std::initializer_list<uint8_t> body) {
    AvCecContent* c = p->content.cec;
    uint8_t n = 0;
    c->TxContent[n++] = u8Header;
    for (uint8_t b : body)
        if (n < sizeof(c->TxContent)) c->TxContent[n++] = b;
    c->TxLen = n;
    AvCecSendMessage(p);
}

// With LogicAddr 5 this is 0x5F.
uint8_t Broadcast(const AvPort* p) { return (uint8_t)(p->content.cec->LogicAddr << 4 | kBroadcast); }
// Takes the sender from LogicAddr and the destination from the last received header, so it makes
// sense just while that message is still in RxContent.
uint8_t ToInitiator(const AvPort* p) {
    return (uint8_t)(p->content.cec->LogicAddr << 4 | Initiator(p->content.cec));
}

// The device type a logical address stands for in a Report Physical
// Address: recording devices 1, 2, 9, tuners 3, 6, 7, 10, playback devices
// 4, 8, 11; any other address is sent as its own number.
uint8_t DeviceType(uint8_t u8La) {
    switch (u8La) {
        case 1: case 2: case 9: return CEC_DEVICE_TYPE_RECORDING;
        case 3: case 6: case 7: case 10: return CEC_DEVICE_TYPE_TUNER;
        case 4: case 8: case 11: return CEC_DEVICE_TYPE_PLAYBACK;
        // Fits the TV (0) and the audio system (5), whose device type numbers equal their
        // addresses.
        default: return u8La;
    }
}

// The child physical address rule with input number n.
uint16_t ChildAddr(uint16_t u16Pa, uint8_t n) {
    // One array entry for each level of the address, the TV's side first: 0x1200 becomes 1, 2, 0,
    // 0.
    uint8_t a[4] = {(uint8_t)(u16Pa >> 12), (uint8_t)((u16Pa >> 8) & 0xF), (uint8_t)((u16Pa >> 4) & 0xF),
                    (uint8_t)(u16Pa & 0xF)};
    // All four levels are in use, so there is no room for a child and the address stays as it is.
    // This also keeps s32Pos at 3 or below, inside the array.
    if (a[3] != 0) return u16Pa;
    int s32Pos = 0;
    // Finds the first free level, one past the last non-zero one. With n = 3, 0x1200 gives
    // position 2 and the result 0x1230; 0x0000 gives position 0 and 0x3000.
    for (int i = 0; i < 4; i++)
        if (a[i] != 0) s32Pos = i + 1;
    a[s32Pos] = n & 0xF;
    return (uint16_t)(a[0] << 12 | a[1] << 8 | a[2] << 4 | a[3]);
}

// One-based number of the port counted from the port its device points to: index 5 with a first
// index of 4 gives 2. Without a device or its port the answer is 1. It is the fallback input
// number for Routing Information.
uint8_t PortPosition(const AvPort* p) {
    if (p->device == nullptr || p->device->port == nullptr) return 1;
    return (uint8_t)(p->index - p->device->port->index + 1);
}

// Returns AvOk because a message that does not concern this port is no error for the caller.
AvRet Ignored(void) {
    CEC_LOG("CEC: ignore");
    return AvOk;
}

// Events 36-40: the CEC audio state from received operands.
void AudioStateEvent(AvPort* p, uint32_t u32Event) {
    AvCecContent* c = p->content.cec;
    AvCecAudioState& s = g_stCecAudio;
    switch (u32Event) {
        case AV_EVT_CEC_SET_SYSTEM_AUDIO_STATUS: s.SysAudioStatus = Op(c, 0); break;
        // Switching the mode off (operand 0) also mutes, and switching it on clears the mute.
        case AV_EVT_CEC_SET_SYSTEM_AUDIO_MODE:
            s.SysAudioStatus = Op(c, 0);
            s.Mute = Op(c, 0) == 0 ? 1 : 0;
            break;
        case AV_EVT_CEC_SET_AUDIO_STATUS:
            // One byte carries both values: 0x9E gives volume 30 and mute 1.
            s.Volume = Op(c, 0) & 0x7F;
            s.Mute = Op(c, 0) >> 7;
            break;
        case AV_EVT_CEC_SET_AUDIO_RATE: s.AudioRate = Op(c, 0); break;
        case AV_EVT_CEC_SET_SAD:
            // All three descriptor bytes must be there, or the stored format stays untouched.
            // Further descriptors in the same message are not read.
            if (!Has(c, 3)) break;
            // The first byte packs the format code above the channel count less one: 0x0F gives
            // format 1 with 8 channels.
            s.Format = Op(c, 0) >> 3;
            s.Channels = (uint8_t)((Op(c, 0) & 7) + 1);
            s.SampleRate = Op(c, 1) & 0x7F;
            // The third byte means different things by format, so it is kept raw for format 1 and
            // as a bit rate for format 2. Other formats leave both fields as they were.
            if (s.Format == 1) s.Third = Op(c, 2);
            // Sent in units of 8 kbit/s: 80 becomes 640.
            if (s.Format == 2) s.MaxBitRate = (uint16_t)(Op(c, 2) << 3);
            break;
        default: break;
    }
}

// Turns one transmit event into one message. It returns AvOk even when nothing was sent; whether a
// send was accepted shows in TxSendFlag. Replies swap the received header or use ToInitiator,
// announcements are broadcast, and ARC commands go to the TV.
AvRet ComposeEvent(AvPort* p, uint32_t u32Event, uint8_t* in, uint8_t* in2) {
    AvCecContent* c = p->content.cec;
    uint16_t u16Pa = Pa(p);
    uint8_t hi = (uint8_t)(u16Pa >> 8), lo = (uint8_t)(u16Pa & 0xFF);
    switch (u32Event) {
        case AV_EVT_CEC_TX_ROUTING_CHANGE: {
            // in holds the old address and in2 the new one, two bytes each with the high byte
            // first. If either is missing nothing is sent.
            if (in == nullptr || in2 == nullptr) return AvOk;
            Compose(p, Broadcast(p), {CEC_OP_ROUTING_CHANGE, in[0], in[1], in2[0], in2[1]});
            CEC_LOG("CEC: Sending routing change. From Inp=%04x to Inp=%04x", in[0] << 8 | in[1], in2[0] << 8 | in2[1]);
            break;
        }
        case AV_EVT_CEC_TX_ROUTING_INFO: {
            // The upper half of InputCount is the upstream port number that KfunCecPortByte keeps;
            // 0 means no upstream port, and the port's own position takes its place.
            uint8_t n = c->InputCount >> 4;
            // Own address 0x1000 with input 2 gives the route 0x1200.
            uint16_t u16Route = ChildAddr(u16Pa, n != 0 ? n : PortPosition(p));
            Compose(p, Broadcast(p), {CEC_OP_ROUTING_INFORMATION, (uint8_t)(u16Route >> 8), (uint8_t)u16Route});
            CEC_LOG("CEC: Sending routing information. Inp=%04x", u16Route);
            break;
        }
        case AV_EVT_CEC_TX_REPORT_PHYS_ADDR:
            // For the claimed address 5 the last operand is 5 as well.
            Compose(p, Broadcast(p), {CEC_OP_REPORT_PHYSICAL_ADDR, hi, lo, DeviceType(c->LogicAddr)});
            CEC_LOG("CEC: Sending Report phys address=%x", u16Pa);
            break;
        case AV_EVT_CEC_TX_ACTIVE_SOURCE:
            Compose(p, Broadcast(p), {CEC_OP_ACTIVE_SOURCE, hi, lo});
            CEC_LOG("CEC: Sending active source=%04x", u16Pa);
            break;
        case AV_EVT_CEC_TX_INACTIVE_SOURCE:
            Compose(p, Broadcast(p), {CEC_OP_INACTIVE_SOURCE, hi, lo});
            CEC_LOG("CEC: Sending Inactive source=%04x", u16Pa);
            break;
        // Names the refused opcode, taken from the message still in RxContent, with the fixed
        // reason 4. The event with a caller's reason is handled further down.
        case AV_EVT_CEC_TX_FEATURE_ABORT:
            Compose(p, ReplyHeader(c), {CEC_OP_FEATURE_ABORT, c->RxContent[1], 4});
            CEC_LOG("CEC: Sending feature abort");
            break;
        case AV_EVT_CEC_TX_REPORT_POWER_STATUS:
            Compose(p, ReplyHeader(c), {CEC_OP_REPORT_POWER_STATUS, g_u8CecPowerStatus});
            CEC_LOG("CEC: Sending report power status");
            break;
        // Filled by hand because the length comes from the string. At most 14 characters fit
        // behind the header and opcode of a 16-byte message.
        case AV_EVT_CEC_TX_SET_OSD_NAME: {
            c->TxContent[0] = ReplyHeader(c);
            c->TxContent[1] = CEC_OP_SET_OSD_NAME;
            size_t n = strlen(kOsdName) < 14 ? strlen(kOsdName) : 14;
            memcpy(&c->TxContent[2], kOsdName, n);
            c->TxLen = (uint8_t)(2 + n);
            AvCecSendMessage(p);
            CEC_LOG("CEC: Sending Set OSD name");
            break;
        }
        case AV_EVT_CEC_TX_DEVICE_VENDOR_ID:
            Compose(p, Broadcast(p), {CEC_OP_DEVICE_VENDOR_ID, 0xA5, 0xA5, 0xA5});
            CEC_LOG("CEC: Sending Vendor ID");
            break;
        case AV_EVT_CEC_TX_CEC_VERSION:
            // 5 is the operand for version 1.4.
            Compose(p, ReplyHeader(c), {CEC_OP_CEC_VERSION, 5});
            CEC_LOG("CEC: Sending CEC Version 1.4");
            break;
        case AV_EVT_CEC_TX_FEATURE_ABORT_REASON: {
            // The reason comes from the caller; without it no abort goes out.
            if (in == nullptr) return AvOk;
            uint8_t u8Reason = in[0];
            Compose(p, ReplyHeader(c), {CEC_OP_FEATURE_ABORT, c->RxContent[1], u8Reason});
            CEC_LOG("CEC: Sending feature abort. Abort Reason=%02x", u8Reason);
            break;
        }
        case AV_EVT_CEC_TX_REQUEST_ACTIVE_SOURCE:
            Compose(p, Broadcast(p), {CEC_OP_REQUEST_ACTIVE_SOURCE});
            CEC_LOG("CEC MSG: Sending active source request");
            break;
        case AV_EVT_CEC_TX_SYSTEM_AUDIO_TV:
        case AV_EVT_CEC_TX_SYSTEM_AUDIO_ALL:
            // The headers are fixed: audio system 5 to the TV (0x50) or to all (0x5F), whatever
            // LogicAddr holds.
            Compose(p, u32Event == AV_EVT_CEC_TX_SYSTEM_AUDIO_TV ? 0x50 : 0x5F,
                    {CEC_OP_SET_SYSTEM_AUDIO_MODE, g_u8CecSysAudioSetting});
            // Keeps the status in step with what was just announced, so a later System Audio Mode
            // Status reply gives the same value.
            g_stCecAudio.SysAudioStatus = g_u8CecSysAudioSetting;
            break;
        case AV_EVT_CEC_TX_REPORT_AUDIO_STATUS:
            // Packs the byte the way AudioStateEvent unpacks it: volume 30 with mute 1 gives 0x9E.
            Compose(p, ToInitiator(p),
                    {CEC_OP_REPORT_AUDIO_STATUS, (uint8_t)((g_stCecAudio.Volume & 0x7F) | g_stCecAudio.Mute << 7)});
            CEC_LOG("CEC: Sending audio status");
            break;
        case AV_EVT_CEC_TX_SYSTEM_AUDIO_STATUS:
            Compose(p, ToInitiator(p), {CEC_OP_SYSTEM_AUDIO_MODE_STATUS, g_stCecAudio.SysAudioStatus});
            CEC_LOG("CEC: Sending audio mode status");
            break;
        case AV_EVT_CEC_TX_REPORT_SAD: {
            const AvCecAudioState& s = g_stCecAudio;
            // Reverses the unpacking in AudioStateEvent: 8 channels with format 1 give 7 | 8 =
            // 0x0F.
            uint8_t u8B1 = (uint8_t)(((s.Channels - 1) & 7) | (s.Format << 3));
            Compose(p, ToInitiator(p), {CEC_OP_REPORT_SHORT_AUDIO_DESCRIPTOR, u8B1, s.SampleRate, s.Third});
            CEC_LOG("CEC: Sending audio capability");
            break;
        }
        case AV_EVT_CEC_TX_INITIATE_ARC:
            // The low half is left 0, which addresses the TV. The message depends on no received
            // header, so the state machine can repeat it through AV_EVT_CEC_ARC_RETRY at a later
            // time.
            Compose(p, (uint8_t)(c->LogicAddr << 4), {CEC_OP_INITIATE_ARC});
            CEC_LOG("CEC: Sending Initiate ARC");
            break;
        case AV_EVT_CEC_TX_TERMINATE_ARC:
            Compose(p, (uint8_t)(c->LogicAddr << 4), {CEC_OP_TERMINATE_ARC});
            CEC_LOG("CEC: Sending Terminate ARC");
            break;
        case AV_EVT_CEC_TX_MENU_STATUS:
            // Operand 0 is answered with 0, and 1 and 2 are both answered with 1.
            Compose(p, ToInitiator(p), {CEC_OP_MENU_STATUS, (uint8_t)(Op(c, 0) != 0 ? 1 : 0)});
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
        case AV_EVT_CEC_RX_ROUTING_CHANGE:
            // Operands 2 and 3 are the new address. The message concerns this port if the route
            // now ends at its own address; the port then extends the route by one level with its
            // Routing Information.
            if (bDirected || !Has(c, 4) || Op16(c, 2) != u16Pa) return Ignored();
            AvHandleEvent(p, AV_EVT_CEC_TX_ROUTING_INFO, nullptr, nullptr);
            CEC_LOG("CEC: Routing change. Old PA=%04x  New PA=%04x", Op16(c, 0), Op16(c, 2));
            break;
        case AV_EVT_CEC_RX_ROUTING_INFO:
            if (bDirected || !Has(c, 2)) return Ignored();
            AvHandleEvent(p, AV_EVT_CEC_TX_ROUTING_INFO, nullptr, nullptr);
            CEC_LOG("CEC: Routing Info. Active Route=%04x", Op16(c, 0));
            break;
        case AV_EVT_CEC_RX_ACTIVE_SOURCE: {
            if (bDirected || !Has(c, 2)) return Ignored();
            uint8_t u8In = AvGetInputFromPhysAddr(p, Op16(c, 0));
            // The lower half of InputCount is the number of inputs. This turns away 255 (not below
            // this unit), 0 (the unit's own address) and inputs it does not have.
            if (u8In < 1 || u8In > (c->InputCount & 0x0F)) return Ignored();
            CEC_LOG("************Active Source Request From %04x (Port %d)", Op16(c, 0), u8In);
            break;
        }
        case AV_EVT_CEC_RX_GIVE_PHYS_ADDR:
            // Stricter than a test for a directed message: the destination must be the address
            // held now. The answer is still a broadcast, as physical addresses are reported to
            // all.
            if (Destination(c) != c->LogicAddr) return Ignored();
            CEC_LOG("CEC: Give physical address");
            AvHandleEvent(p, AV_EVT_CEC_TX_REPORT_PHYS_ADDR, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_SET_STREAM_PATH:
            if (bDirected || !Has(c, 2)) return Ignored();
            CEC_LOG("************Set Stream Path Request to Source=%04x", Op16(c, 0));
            // Answers when the path ends at this unit; a path to another device is just logged.
            if (Op16(c, 0) == u16Pa) AvHandleEvent(p, AV_EVT_CEC_TX_ACTIVE_SOURCE, nullptr, nullptr);
            break;
        // Taken both directed and as a broadcast. Setting RxLen to 0 makes the operand helpers see
        // an empty message while the power query runs.
        case AV_EVT_CEC_RX_STANDBY:
            c->RxOpcode = CEC_OP_STANDBY;
            c->RxLen = 0;
            AvHandleEvent(p, AV_EVT_CEC_POWER_QUERY, nullptr, nullptr);
            CEC_LOG("CEC: To be in Standby mode");
            break;
        case AV_EVT_CEC_RX_ABORT:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Abort message");
            // An Abort message asks for exactly this answer, so a directed one is refused even
            // though its opcode is known.
            AvHandleEvent(p, AV_EVT_CEC_TX_FEATURE_ABORT, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_FEATURE_ABORT:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Feature abort message");
            break;
        case AV_EVT_CEC_RX_GIVE_POWER_STATUS:
            // Raised before the check, so it also runs for a broadcast that is then ignored, and
            // before the reply reads g_u8CecPowerStatus.
            AvHandleEvent(p, AV_EVT_CEC_POWER_QUERY, nullptr, nullptr);
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Give power status message");
            AvHandleEvent(p, AV_EVT_CEC_TX_REPORT_POWER_STATUS, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_REPORT_POWER_STATUS:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: get reporting power status message");
            break;
        case AV_EVT_CEC_RX_GIVE_OSD_NAME:
            // An initiator of 15 has no address of its own, and swapping its header would turn the
            // reply into a broadcast.
            if (!bDirected || Initiator(c) == kBroadcast) return Ignored();
            CEC_LOG("CEC: Give OSD name message");
            AvHandleEvent(p, AV_EVT_CEC_TX_SET_OSD_NAME, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_GIVE_VENDOR_ID:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Get Vendor ID");
            AvHandleEvent(p, AV_EVT_CEC_TX_DEVICE_VENDOR_ID, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_GET_CEC_VERSION:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Get Cec Version");
            AvHandleEvent(p, AV_EVT_CEC_TX_CEC_VERSION, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_REQUEST_ARC_INIT:
            // ARC works over the link between the TV and this unit, so the request must come from
            // the TV and the unit must be plugged straight into it. An address such as 0x2000
            // passes; 0x2100 and 0 do not.
            if (Initiator(c) != 0 || !bDirected || (u16Pa & 0x0FFF) != 0 || u16Pa == 0) return Ignored();
            CEC_LOG("CEC: Request ARC Initiation message");
            AvHandleEvent(p, AV_EVT_CEC_TX_INITIATE_ARC, nullptr, nullptr);
            // ArcState 1 means initiation is wanted, 2 that ARC is up, 3 that termination is
            // wanted, and 0 that it is down. The first message has just gone out; the state
            // machine sees the 1 and repeats it until the TV reports.
            c->ArcState = 1;
            break;
        case AV_EVT_CEC_RX_REPORT_ARC_INITIATED:
            if (!bDirected || Initiator(c) != 0) return Ignored();
            CEC_LOG("CEC: Report ARC Initiated message");
            c->ArcState = 2;
            // ARC came up while system audio is off, so it is taken down again: state 3 makes the
            // machine send Terminate ARC, with a fresh count of tries.
            if (g_u8CecSysAudioSetting == 0) {
                c->ArcState = 3;
                c->ArcTries = 0;
            } else {
                AvHandleEvent(p, AV_EVT_CEC_TX_SYSTEM_AUDIO_TV, nullptr, nullptr);
            }
            break;
        case AV_EVT_CEC_RX_REQUEST_ARC_TERM:
            if (Initiator(c) != 0 || !bDirected) return Ignored();
            CEC_LOG("CEC: Request ARC Termination message");
            AvHandleEvent(p, AV_EVT_CEC_TX_TERMINATE_ARC, nullptr, nullptr);
            // As with initiation, the message goes out at once and the state lets the machine
            // repeat it.
            c->ArcState = 3;
            break;
        case AV_EVT_CEC_RX_REPORT_ARC_TERMINATED:
            if (!bDirected || Initiator(c) != 0) return Ignored();
            CEC_LOG("CEC: Report ARC Terminated message");
            // System audio is still wanted, so both requests are set pending again, replacing the
            // 0 the dispatcher wrote to ArcState. Otherwise ArcState stays 0 and the TV is told
            // the current mode.
            if (g_u8CecSysAudioSetting == 1) {
                c->SysAudioState = 1;
                c->ArcState = 1;
                c->ArcTries = 0;
            } else {
                AvHandleEvent(p, AV_EVT_CEC_TX_SYSTEM_AUDIO_TV, nullptr, nullptr);
            }
            break;
        case AV_EVT_CEC_RX_USER_CONTROL_PRESSED: {
            if (!bDirected || !Has(c, 1)) return Ignored();
            uint8_t u8Cmd = Op(c, 0);
            CEC_LOG("CEC: User Control Pressed with UI Command = 0x%x", u8Cmd);
            if (u8Cmd == CEC_UI_VOLUME_UP || u8Cmd == CEC_UI_VOLUME_DOWN) {
                uint8_t& u8Vol = g_stCecAudio.Volume;
                // Steps of 10 that are skipped when they would pass 100 or fall below 0: up from
                // 90 gives 100, from 91 nothing; down from 10 gives 0, from 9 nothing. The status
                // is reported either way.
                if (u8Cmd == CEC_UI_VOLUME_UP && u8Vol <= 90) u8Vol = (uint8_t)(u8Vol + 10);
                if (u8Cmd == CEC_UI_VOLUME_DOWN && u8Vol >= 10) u8Vol = (uint8_t)(u8Vol - 10);
                AvHandleEvent(p, AV_EVT_CEC_TX_REPORT_AUDIO_STATUS, nullptr, nullptr);
            }
            break;
        }
        case AV_EVT_CEC_RX_USER_CONTROL_RELEASED: {
            if (!bDirected) return Ignored();
            // The release may come without an operand, since its minimum size is 2; Op then gives
            // 0 and no status is sent.
            uint8_t u8Cmd = Op(c, 0);
            CEC_LOG("CEC: User Control Released with UI Command = 0x%x", u8Cmd);
            if (u8Cmd == CEC_UI_VOLUME_UP || u8Cmd == CEC_UI_VOLUME_DOWN)
                AvHandleEvent(p, AV_EVT_CEC_TX_REPORT_AUDIO_STATUS, nullptr, nullptr);
            break;
        }
        case AV_EVT_CEC_RX_IMAGE_VIEW_ON:
        case AV_EVT_CEC_RX_TEXT_VIEW_ON:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Image/Text View On");
            // The message does not say which device wants to be shown, so the bus is asked for the
            // active source.
            AvHandleEvent(p, AV_EVT_CEC_TX_REQUEST_ACTIVE_SOURCE, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_SYSTEM_AUDIO_REQUEST:
            if (!bDirected) return Ignored();
            // The size check has no rule for this opcode, so the lengths are sorted out here.
            // Without an address the TV alone is told the mode; with one, all devices are.
            if (c->RxLen == 2) {
                AvHandleEvent(p, AV_EVT_CEC_TX_SYSTEM_AUDIO_TV, nullptr, nullptr);
            } else if (c->RxLen == 4) {
                CEC_LOG("CEC: Active Source is %04x (Port %d)", Op16(c, 0), AvGetInputFromPhysAddr(p, Op16(c, 0)));
                AvHandleEvent(p, AV_EVT_CEC_TX_SYSTEM_AUDIO_ALL, nullptr, nullptr);
            } else {
                CEC_LOG("CEC: parameters number is wrong");
                Ignored();
            }
            // Leaves the follow-up to the state machine: 1 asks for system audio to be announced
            // as on, together with ARC, and 3 for it to be announced as off. This runs for a wrong
            // length too.
            if (g_u8CecSysAudioSetting != 0) {
                c->SysAudioState = 1;
                c->ArcState = 1;
            } else {
                c->SysAudioState = 3;
            }
            break;
        case AV_EVT_CEC_RX_DECK_CONTROL:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: DECK CONTROL message");
            break;
        case AV_EVT_CEC_RX_PLAY:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: PLAY message");
            break;
        case AV_EVT_CEC_RX_GIVE_AUDIO_STATUS:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: give audio status");
            AvHandleEvent(p, AV_EVT_CEC_TX_REPORT_AUDIO_STATUS, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_GIVE_SYSTEM_AUDIO_STATUS:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: give system audio mode status");
            AvHandleEvent(p, AV_EVT_CEC_TX_SYSTEM_AUDIO_STATUS, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_REQUEST_SAD:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: give short audio descriptor");
            AvHandleEvent(p, AV_EVT_CEC_TX_REPORT_SAD, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_SYSTEM_AUDIO_STATUS:
        case AV_EVT_CEC_RX_SET_SYSTEM_AUDIO_MODE:
        case AV_EVT_CEC_RX_REPORT_AUDIO_STATUS:
        case AV_EVT_CEC_RX_SET_AUDIO_RATE: {
            static const char* const kLog[4] = {"CEC: receiving message about system audio mode status",
                                                "CEC receiving message about setting system audio mode",
                                                "CEC: receiving message about audio status",
                                                "CEC: receiving message about audio rate"};
            if (!bDirected || !Has(c, 1)) return Ignored();
            // Maps the received event to its state event by offset, so the four receive events and
            // the four set events must keep the same order and stay consecutive. kLog follows that
            // order as well.
            AvHandleEvent(p, u32Event - AV_EVT_CEC_RX_SYSTEM_AUDIO_STATUS + AV_EVT_CEC_SET_SYSTEM_AUDIO_STATUS, nullptr,
                          nullptr);
            CEC_LOG("%s", kLog[u32Event - AV_EVT_CEC_RX_SYSTEM_AUDIO_STATUS]);
            break;
        }
        case AV_EVT_CEC_RX_REPORT_SAD:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: receiving message about short audio descriptor");
            // The operand count is checked in AudioStateEvent.
            AvHandleEvent(p, AV_EVT_CEC_SET_SAD, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_REPORT_PHYS_ADDR:
            if (bDirected) return Ignored();
            CEC_LOG("CEC: source %x reports phy addr", Op16(c, 0));
            break;
        case AV_EVT_CEC_RX_MENU_REQUEST:
            if (!bDirected) return Ignored();
            CEC_LOG("CEC: Receive menu request %x", Op(c, 0));
            AvHandleEvent(p, AV_EVT_CEC_TX_MENU_STATUS, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_REQUEST_ACTIVE_SOURCE:
            // Address 0 is the TV, which does not announce itself as a source here.
            if (bDirected || c->LogicAddr == 0) return Ignored();
            AvHandleEvent(p, AV_EVT_CEC_TX_ACTIVE_SOURCE, nullptr, nullptr);
            break;
        case AV_EVT_CEC_RX_SET_MENU_LANGUAGE:
            // The menu language concerns the TV, so a port at another address ignores it.
            if (bDirected || c->LogicAddr != 0) return Ignored();
            CEC_LOG("CEC: Set menu language");
            break;
        // Device Vendor ID ends here: it has a row in kRxEvent, which spares the sender a Feature
        // Abort, but no action.
        default: Ignored(); break;
    }
    return AvOk;
}

// Enters the waiting state and sets finished audio and ARC states pending again, so they are
// renegotiated once a sink is back. AvCecDefault comes through here as well when CEC is enabled.
void ToNotConnected(AvPort* p) {
    *p->CecState = AvCecNotConnected;
    KfunCecEnable(p);
}

// True when the message of this pass has one of the opcodes. AvCecReceiveStep clears RxReceived at
// its start, so a message counts for one pass.
bool Msg(const AvPort* p, std::initializer_list<uint8_t> ops) {
    const AvCecContent* c = p->content.cec;
    if (!c->RxReceived) return false;
    for (uint8_t o : ops)
        if (c->RxOpcode == o) return true;
    return false;
}
}  // namespace

// Turns reached states back into pending ones: system audio on (2) becomes 1, off (0) becomes 3,
// and ARC up (2) becomes 1. Values already pending are kept. As a result the mode is announced
// again after a reconnect, even when it is off.
void KfunCecEnable(AvPort* p) {
    AvCecContent* c = p->content.cec;
    AvUapiCecSetEnable(p);
    if (c->SysAudioState == 2)
        c->SysAudioState = 1;
    else if (c->SysAudioState == 0)
        c->SysAudioState = 3;
    if (c->ArcState == 2) c->ArcState = 1;
}

// Keeps the upstream port number, counted from 1, in the upper half of InputCount and leaves the
// input count in the lower half alone: 0x04 with upstream index 1 becomes 0x24. Routing
// Information uses it as the child number.
AvRet KfunCecPortByte(AvPort* p) {
    AvCecContent* c = p->content.cec;
    // Left alone while a message is queued or in flight; the caller gets another chance on a later
    // pass.
    if (c == nullptr || c->TxSendFlag == AV_CEC_SEND_QUEUED || c->TxSendFlag == AV_CEC_SEND_IN_FLIGHT)
        return AvNotAvailable;
    AvPort* up = AvGetUpstreamPort(p);
    if (up == nullptr) {
        c->InputCount &= 0x0F;
    } else if (up->content.rx != nullptr && up->content.rx->VideoStable) {
        c->InputCount = (uint8_t)((c->InputCount & 0x0F) | ((up->index + 1) << 4));
    }
    return AvOk;
}

// Sends the caller's operand to the TV. Unlike the system audio events it changes neither
// g_u8CecSysAudioSetting nor the stored status.
AvRet AvCecSendSystemAudioMode(AvPort* p, uint8_t u8Operand) {
    if (p->content.cec == nullptr) return AvNotSupported;
    Compose(p, (uint8_t)(p->content.cec->LogicAddr << 4), {CEC_OP_SET_SYSTEM_AUDIO_MODE, u8Operand});
    return AvOk;
}

// Sends what TxContent and TxLen hold. The flag is set before the call, so a refusal can put it
// back to idle. AvOk is returned in both cases, and callers that care read TxSendFlag.
AvRet AvCecSendMessage(AvPort* p) {
    AvCecContent* c = p->content.cec;
    c->TxSendFlag = AV_CEC_SEND_QUEUED;
    if (AvUapiCecSend(p) < 0) c->TxSendFlag = AV_CEC_SEND_IDLE;  // refused: nothing stays pending
    return AvOk;
}

// Tells which input of this unit leads to an address. The own address must be a prefix, and the
// next level is the input: own 0x1000 and 0x1200 give 2. The own address itself gives 0, and
// 0x2100 gives 255 because it lies on another branch.
uint8_t AvGetInputFromPhysAddr(AvPort* p, uint16_t u16Addr) {
    uint16_t u16Own = Pa(p);
    int k = 0;
    while (k < 4 && ((u16Own >> (12 - 4 * k)) & 0xF) != 0) k++;
    // All four levels are used, so nothing can be connected below.
    if (k == 4) return 255;
    for (int i = 0; i < k; i++)
        if (((u16Own >> (12 - 4 * i)) & 0xF) != ((u16Addr >> (12 - 4 * i)) & 0xF)) return 255;
    return (uint8_t)((u16Addr >> (12 - 4 * k)) & 0xF);
}

// n counts the header and opcode. Opcodes with several valid lengths are judged in the switch, the
// rest by the minimum in kMinSize, so a message that is longer than its minimum passes.
AvRet AvCecCheckMsgSize(uint8_t o, uint8_t n) {
    bool bRule = true, bOk = true;
    switch (o) {
        case CEC_OP_TUNER_DEVICE_STATUS: bOk = n == 7 || n == 10; break;
        case CEC_OP_RECORD_ON: case CEC_OP_SET_OSD_STRING: bOk = n >= 4; break;
        case CEC_OP_TIMER_STATUS: bOk = n == 3 || n == 5; break;
        case CEC_OP_SET_OSD_NAME: case CEC_OP_SET_TIMER_PROGRAM_TITLE:
        case CEC_OP_VENDOR_COMMAND: case CEC_OP_VENDOR_REMOTE_BUTTON_DOWN: bOk = n >= 3; break;
        case CEC_OP_VENDOR_COMMAND_WITH_ID: bOk = n >= 6; break;
        case CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR: bOk = n >= 2; break;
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
    // An opcode without a rule is accepted here, which lets the dispatcher answer it with a
    // Feature Abort.
    return AvOk;
}

// Takes the message in RxContent to its receive event. Every path returns AvNotAvailable, so the
// return value does not tell whether the message was handled; the effects are in the CEC record.
AvRet AvCecDispatchMessage(AvPort* p) {
    AvCecContent* c = p->content.cec;
    // Done before an operand is read, because Op relies on RxLen to stay inside the message.
    if (c->RxLen > kRxMax) c->RxLen = kRxMax;
    // A bare poll carries no opcode: the machine must not act on a stale one.
    c->RxOpcode = c->RxLen >= 2 ? c->RxContent[1] : 0;
    if (!c->RxReceived || c->RxLen < 2) return AvNotAvailable;
    uint8_t o = c->RxContent[1];
    CEC_LOG("CEC: Message received. Opcode=0x%x Src=%d Dst=%d Data=%x", o, Initiator(c), Destination(c), Op(c, 0));
    // A message of the wrong size is dropped without a Feature Abort.
    if (AvCecCheckMsgSize(o, c->RxLen) != AvOk) {
        CEC_LOG("CEC: Take no action");
        return AvNotAvailable;
    }
    for (const auto& row : kRxEvent) {
        if (row.u8Opcode != o) continue;
        bool bFromTv = Initiator(c) == 0;
        // ARC is the TV's: only its requests and reports switch it.
        if ((o == CEC_OP_REQUEST_ARC_INITIATION || o == CEC_OP_REPORT_ARC_INITIATED) && bFromTv) AvUapiTxSetArc(p, 1);
        if ((o == CEC_OP_REQUEST_ARC_TERMINATION || o == CEC_OP_REPORT_ARC_TERMINATED) && bFromTv) AvUapiTxSetArc(p, 0);
        // Written before the event is raised, so that ReceiveEvent has the last word: a
        // termination sets 0 here, and the event may turn it into 1 to start ARC again.
        if (o == CEC_OP_REPORT_ARC_INITIATED && bFromTv) c->ArcState = 2;
        if (o == CEC_OP_REPORT_ARC_TERMINATED && bFromTv) c->ArcState = 0;
        AvHandleEvent(p, row.enEvent, nullptr, nullptr);
        return AvNotAvailable;
    }
    // A Feature Abort answers a directed message; an unknown broadcast gets no reply, and neither
    // does a CDC message.
    if (Directed(c) && o != CEC_OP_CDC_MESSAGE)
        AvHandleEvent(p, AV_EVT_CEC_TX_FEATURE_ABORT, nullptr, nullptr);
    else
        CEC_LOG("CEC: Take no action");
    return AvNotAvailable;
}

// The receive half of a pass. RxReceived is cleared even on an early return, so the state machine
// cannot act on the same message twice.
void AvCecReceiveStep(AvPort* p) {
    AvCecContent* c = p->content.cec;
    if (c == nullptr) return;
    c->RxReceived = 0;
    uint8_t s = *p->CecState;
    // In these states the port does not take part in bus traffic, so nothing is fetched.
    if (s == AvCecDefault || s == AvCecNotConnected || s == AvCecReset) return;
    AvUapiCecReceive(p);
    // Picks up the result of the earlier transmission before dispatching, since a reply sent from
    // there overwrites TxSendFlag.
    AvUapiCecCheckTxResult(p);
    if (c->RxReceived) AvCecDispatchMessage(p);
}

// A poll is a bare header with the candidate as both sender and destination: 5 gives 0x55. An
// acknowledgement means another device already holds the address. In other states nothing is sent
// and AvNotAvailable comes back.
AvRet AvCecPollLogAddr(AvPort* p) {
    if (*p->CecState != AvCecTxLogAddr) return AvNotAvailable;
    AvCecContent* c = p->content.cec;
    c->TxContent[0] = (uint8_t)(c->PollAddr << 4 | c->PollAddr);
    c->TxLen = 1;
    AvCecSendMessage(p);
    return AvOk;
}

// One step of the address search per call: it sends a poll, waits, or evaluates the result. The
// search is over when PollAddr is kPollDone and TxSendFlag is idle.
AvRet AvCecLogAddrStep(AvPort* p) {
    AvCecContent* c = p->content.cec;
    // Stops at kPollDone, so calling it after a successful claim leaves the finished mark in
    // place.
    auto Advance = [&] {
        if (c->PollAddr < kPollDone) c->PollAddr++;
        c->PollRetry = 0;
    };
    auto Available = [&] {
        // Copied because the claim event changes PollAddr itself: candidate 5 is claimed and
        // PollAddr jumps to 15. A candidate other than 5 is not taken, and Advance goes on to the
        // next one.
        uint8_t u8Cand = c->PollAddr;
        AvHandleEvent(p, AV_EVT_CEC_CLAIM_LOG_ADDR, &u8Cand, nullptr);
        Advance();
        CEC_LOG("CEC Port %d: %d Available", p->index, c->PollAddr);
    };
    if (c->TxSendFlag == AV_CEC_SEND_QUEUED) {
        CEC_LOG("CEC: Found TxSendFlag = 1!!!!!!!!");
        return AvOk;
    }
    if (c->TxSendFlag == AV_CEC_SEND_IN_FLIGHT || c->TxSendFlag == AV_CEC_SEND_ACKED ||
        c->TxSendFlag == AV_CEC_SEND_FAILED) {
        // No result yet, so wait for a later pass.
        if (!c->TxDone && !c->TxRetry && !c->TxFailed) return AvOk;
        // Frees the transmitter before the result is judged; a resend sets the flag again, and the
        // state machine needs it idle to leave the search.
        c->TxSendFlag = AV_CEC_SEND_IDLE;
        if (c->TxDone) {
            // One bit for each address found in use: address 5 sets 0x0020.
            c->Exists = (uint16_t)(c->Exists | (1u << (c->PollAddr & 0xF)));
            CEC_LOG("CEC Port %d: %d Exists", p->index, c->PollAddr);
            // Address 5 is claimed after an acknowledged poll as well, so both outcomes end the
            // search with PollAddr at 15.
            if (c->PollAddr == kLaAudioSystem) {
                uint8_t u8Cand = c->PollAddr;
                AvHandleEvent(p, AV_EVT_CEC_CLAIM_LOG_ADDR, &u8Cand, nullptr);
            }
            Advance();
            return AvOk;
        }
        bool bRetry = c->TxRetry != 0;
        if (c->TxFailed) {
            AvUapiCecGetTxStatus(p);
            // A low half of 4 is taken to mean that the address is free. Other failures say
            // nothing about the address, so the poll is repeated.
            if ((c->TxStatus[0] & 0x0F) == 4) {
                Available();
                return AvOk;
            }
            bRetry = true;
        }
        if (bRetry) {
            c->PollRetry++;
            // Three resends are made; the fourth failed result counts the address as available.
            if (c->PollRetry <= 3) {
                AvCecPollLogAddr(p);
            } else {
                Available();
            }
        }
        return AvOk;
    }
    // Nothing is under way, so this is the first poll of a candidate, and the retry count and old
    // status are cleared for it.
    if (AvCecPollLogAddr(p) == AvOk) {
        c->PollRetry = 0;
        c->TxStatus[0] = c->TxStatus[1] = 0;
    }
    return AvOk;
}

// Entry point for CEC events, sorted in three steps: own cases first, then the transmit ranges,
// then the receive range. A port without a CEC record and an event outside these groups both give
// AvOk with no action.
AvRet AvCecHandleEvent(AvPort* p, uint32_t u32Event, uint8_t* in, uint8_t* in2) {
    AvCecContent* c = p->content.cec;
    if (c == nullptr) return AvOk;
    switch (u32Event) {
        case AV_EVT_CEC_CLAIM_LOG_ADDR:
            if (in == nullptr || in[0] != kLaAudioSystem) return AvOk;
            // Set before KfunCecSetLogAddr, which is passed just the port and so has no other
            // source for the new address here.
            c->LogicAddr = kLaAudioSystem;
            KfunCecSetLogAddr(p);
            CEC_LOG("CEC Port %d: Set Logical Address = %d", p->index, c->LogicAddr);
            c->PollAddr = kPollDone;
            return AvOk;
        case AV_EVT_CEC_ARC_RETRY:
            // Waits until the last message was acknowledged. Since a resend changes TxSendFlag,
            // repeats are spaced by their own results rather than sent on every pass.
            if (c->TxSendFlag != AV_CEC_SEND_ACKED || c->ArcTries > kArcTriesMax) return AvOk;
            c->ArcTries++;
            if (c->ArcState == 1) AvHandleEvent(p, AV_EVT_CEC_TX_INITIATE_ARC, nullptr, nullptr);
            if (c->ArcState == 3) AvHandleEvent(p, AV_EVT_CEC_TX_TERMINATE_ARC, nullptr, nullptr);
            return AvOk;
        case AV_EVT_CEC_POWER_12:
        case AV_EVT_CEC_POWER_13: return AvHandleEvent(p, AV_EVT_CEC_POWER_ALT, nullptr, nullptr);
        case AV_EVT_CEC_SET_SYSTEM_AUDIO_STATUS:
        case AV_EVT_CEC_SET_SYSTEM_AUDIO_MODE:
        case AV_EVT_CEC_SET_AUDIO_STATUS:
        case AV_EVT_CEC_SET_AUDIO_RATE:
        case AV_EVT_CEC_SET_SAD: AudioStateEvent(p, u32Event); return AvOk;
        case AV_EVT_CEC_SET_SPARE:
            if (in != nullptr) g_stCecAudio.Spare = in[0];
            return AvOk;
        default: break;
    }
    // Range tests, so the order of the event numbers matters: a new transmit event placed outside
    // these two ranges would not reach ComposeEvent.
    if ((u32Event >= AV_EVT_CEC_TX_ROUTING_CHANGE && u32Event <= AV_EVT_CEC_TX_REPORT_SAD) ||
        (u32Event >= AV_EVT_CEC_TX_INITIATE_ARC && u32Event <= AV_EVT_CEC_TX_MENU_STATUS))
        return ComposeEvent(p, u32Event, in, in2);
    if (u32Event >= AV_EVT_CEC_RX_ROUTING_CHANGE && u32Event <= AV_EVT_CEC_RX_DEVICE_VENDOR_ID)
        return ReceiveEvent(p, u32Event);
    return AvOk;
}

// Makes at most one transition per call. The usual way is NotConnected, Reset, TxLogAddr, Reset
// again, Idle, CmdActiveSource and FunctionalDefault; from there ARC and system audio requests
// branch off. Losing the sink leads back to NotConnected, which renews the pending states.
void AvCecStateMachine(AvPort* p) {
    AvCecContent* c = p->content.cec;
    if (c == nullptr || p->CecState == nullptr) return;
    uint8_t* s = p->CecState;
    bool bEnabled = c->Enable == 1, bConn = Connected(p);
    uint16_t u16Pa = Pa(p);
    switch (*s) {
        case AvCecNotConnected:
            if (!bEnabled) {
                c->TxSendFlag = AV_CEC_SEND_IDLE;
                c->PollAddr = 0;
                *s = AvCecDefault;
            } else if (bConn && u16Pa != 0 && p->content.tx->EdidState == AV_TX_EDID_PARSED) {
                c->TxSendFlag = AV_CEC_SEND_IDLE;
                // Clears an old kPollDone, which would make Reset skip the address search.
                c->PollAddr = 0;
                *s = AvCecReset;
            }
            break;
        // Passed twice: first to start the search at address 5, then, with PollAddr at kPollDone,
        // to go on to Idle.
        case AvCecReset:
            if (!bEnabled) {
                *s = AvCecDefault;
            } else if (c->PollAddr == kPollDone) {
                *s = AvCecIdle;
            } else {
                c->Exists = 0;
                c->PollAddr = kLaAudioSystem;
                *s = AvCecTxLogAddr;
            }
            break;
        case AvCecTxLogAddr:
            // Both conditions are needed: the address may be claimed while a transmission is still
            // pending, and leaving then would mix its result with later messages.
            if (c->PollAddr == kPollDone && c->TxSendFlag == AV_CEC_SEND_IDLE)
                *s = AvCecReset;
            else
                AvCecLogAddrStep(p);
            break;
        case AvCecIdle:
            if (!bEnabled) {
                *s = AvCecDefault;
            } else if (c->PollAddr != kPollDone) {
                *s = AvCecReset;
            } else if (!bConn) {
                ToNotConnected(p);
            } else if (u16Pa != 0) {
                *s = AvCecCmdActiveSource;
                // Sent once on leaving Idle, with the address just claimed. As long as the
                // physical address is 0 the machine stays in Idle.
                AvHandleEvent(p, AV_EVT_CEC_TX_REPORT_PHYS_ADDR, nullptr, nullptr);
            }
            break;
        // Holds here until a pass brings no received message.
        case AvCecCmdActiveSource:
            if (!bConn || !bEnabled)
                ToNotConnected(p);
            else if (!c->RxReceived)
                *s = AvCecFunctionalDefault;
            break;
        case AvCecFunctionalDefault:
            if (!bEnabled) {
                *s = AvCecDefault;
            } else if (!bConn) {
                ToNotConnected(p);
            } else if (Msg(p, {CEC_OP_SYSTEM_AUDIO_MODE_REQUEST}) || c->SysAudioState == 1 || c->SysAudioState == 3) {
                *s = AvCecCmdSystemAudioModetoAll;
            } else if (c->ArcState == 1 || c->ArcState == 3 ||
                       Msg(p, {CEC_OP_REQUEST_ARC_INITIATION, CEC_OP_REQUEST_ARC_TERMINATION})) {
                // Each entry into an ARC state starts with a full set of tries.
                c->ArcTries = 0;
                *s = AvCecCmdARC;
            } else if (c->SysAudioState == 2) {
                AvHandleEvent(p, AV_EVT_CEC_TX_SYSTEM_AUDIO_ALL, nullptr, nullptr);
                *s = AvCecAudioManage;
            } else {
                // Nothing is pending, so the pass is used to refresh the upstream port number.
                KfunCecPortByte(p);
            }
            break;
        case AvCecCmdARC:
            if (!bConn || !bEnabled)
                ToNotConnected(p);
            else if (Msg(p, {CEC_OP_REPORT_ARC_INITIATED, CEC_OP_REPORT_ARC_TERMINATED}))
                *s = AvCecFunctionalDefault;
            else
                AvHandleEvent(p, AV_EVT_CEC_ARC_RETRY, nullptr, nullptr);
            break;
        case AvCecCmdSystemAudioModetoAll:
            if (c->SysAudioState == 0) {
                // Only an ignored request (broadcast) leads here: nothing to announce.
                *s = AvCecFunctionalDefault;
                break;
            }
            // The request is marked as done before it is announced: 1 becomes 2 (on) and 3 becomes
            // 0 (off). Left pending, it would bring the machine back here from AudioManage on the
            // next pass.
            if (c->SysAudioState == 1) c->SysAudioState = 2;
            else if (c->SysAudioState == 3) c->SysAudioState = 0;
            AvHandleEvent(p, AV_EVT_CEC_TX_SYSTEM_AUDIO_ALL, nullptr, nullptr);
            *s = AvCecAudioManage;
            break;
        case AvCecAudioManage:
            if (!bEnabled) {
                *s = AvCecDefault;
            } else if (!bConn) {
                ToNotConnected(p);
            } else if (c->SysAudioState == 1 || c->SysAudioState == 3) {
                *s = AvCecCmdSystemAudioModetoAll;
            } else if (Msg(p, {CEC_OP_USER_CONTROL_PRESSED})) {
                *s = AvCecAudioControl;
            } else if (Msg(p, {CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR})) {
                *s = AvCecAudioFormat;
            } else if (c->ArcState == 1 || c->ArcState == 3 ||
                       Msg(p, {CEC_OP_REQUEST_ARC_INITIATION, CEC_OP_REQUEST_ARC_TERMINATION})) {
                c->ArcTries = 0;
                *s = AvCecCmdAudioARC;
            } else {
                KfunCecPortByte(p);
            }
            break;
        case AvCecCmdAudioARC:
            // A pending system audio change interrupts ARC. ArcState is kept, so AudioManage takes
            // ARC up again afterwards with a new count of tries.
            if (c->SysAudioState == 1 || c->SysAudioState == 3)
                *s = AvCecCmdSystemAudioModetoAll;
            else if (Msg(p, {CEC_OP_REPORT_ARC_INITIATED, CEC_OP_REPORT_ARC_TERMINATED}))
                *s = AvCecAudioManage;
            else if (!bConn || !bEnabled)
                ToNotConnected(p);
            else
                AvHandleEvent(p, AV_EVT_CEC_ARC_RETRY, nullptr, nullptr);
            break;
        case AvCecAudioControl:
            // Checks the sink alone; a disabled port is caught by AudioManage on the next pass.
            if (!bConn)
                ToNotConnected(p);
            else
                *s = AvCecAudioManage;
            break;
        case AvCecAudioFormat: *s = AvCecAudioManage; break;
        default:  // CecDefault and any other value
            // Waits here until CEC is enabled. Going through ToNotConnected also sets the audio
            // and ARC states pending for the first announcement.
            if (bEnabled) ToNotConnected(p);
            break;
    }
}

// Puts the file's globals back to their start-up values. The CEC records and states of the ports
// are not touched.
void AvCecTestReset(void) {
    g_stCecAudio = AvCecAudioState{};
    g_u8CecSysAudioSetting = 0;
    g_u8CecPowerStatus = 0;
}
