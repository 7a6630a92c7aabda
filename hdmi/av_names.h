// The numbers of the AV core, named once: the AV events, the states of the
// port machines and the codes of the content record fields. Each list is
// written once and gives both the enum and a constant name table; the
// static_asserts keep every table dense, so a value is its table index.
#ifndef RX_HDMI_AV_NAMES_H
#define RX_HDMI_AV_NAMES_H

#include <cstddef>
#include <cstdint>

// A table of names whose entry i names the value first + i.
template <size_t N>
constexpr bool AvNamesDense(const uint32_t (&values)[N], uint32_t first) {
    for (size_t i = 0; i < N; i++)
        if (values[i] != first + i) return false;
    return true;
}
template <size_t N>
constexpr const char* AvNameOf(const char* const (&names)[N], uint32_t first, uint32_t value) {
    return value >= first && value - first < N ? names[value - first] : nullptr;
}

// AV events, raised by number on one port (AvHandleEvent). Events noted
// "none" have no action; RX_/TX_ events concern an input / output port,
// CEC_TX_ events compose and send one message, CEC_RX_ events act on a
// received one.
#define AV_EVENT_LIST(X)                                                                          \
    X(AV_EVT_RX_AUDIO_CHANGE, 0)              /* input audio format changed */                    \
    X(AV_EVT_UNUSED_1, 1)                     /* none */                                          \
    X(AV_EVT_RX_HDCP_ENCRYPTED, 2)            /* input HDCP status: encrypted */                  \
    X(AV_EVT_RX_HDCP_CLEAR, 3)                /* input HDCP status: not encrypted */              \
    X(AV_EVT_ROUTE_CHANGED, 4)                /* none: a route was set */                         \
    X(AV_EVT_TX_HPD_LOST, 5)                  /* none: the sink was unplugged */                  \
    X(AV_EVT_TX_ENABLE_CORE, 6)               /* none: pass in PlugTxEnableTxCore */              \
    X(AV_EVT_TX_VIDEO_START, 7)               /* none: first pass of PlugTxTransmitVideo */       \
    X(AV_EVT_RX_DISCONNECT, 8)                /* none: PlugRxPullDownHpd without +5V */           \
    X(AV_EVT_RX_INPUT_LOCK, 9)                /* none: PlugRxInputLock entered */                 \
    X(AV_EVT_UNUSED_10, 10)                   /* none */                                          \
    X(AV_EVT_UNUSED_11, 11)                   /* none */                                          \
    X(AV_EVT_CEC_POWER_12, 12)                /* raises AV_EVT_CEC_POWER_ALT */                   \
    X(AV_EVT_CEC_POWER_13, 13)                /* raises AV_EVT_CEC_POWER_ALT */                   \
    X(AV_EVT_CEC_CLAIM_LOG_ADDR, 14)          /* in[0]: polled logical address */                 \
    X(AV_EVT_NOT_AVAILABLE, 15)               /* refused (-3) */                                  \
    X(AV_EVT_CEC_POWER_QUERY, 16)             /* none: power state asked */                       \
    X(AV_EVT_CEC_POWER_ALT, 17)               /* none */                                          \
    X(AV_EVT_CEC_ARC_RETRY, 18)               /* repeat Initiate / Terminate ARC */               \
    X(AV_EVT_CEC_TX_ROUTING_CHANGE, 19)       /* in: old address, in2: new address */             \
    X(AV_EVT_CEC_TX_ROUTING_INFO, 20)                                                             \
    X(AV_EVT_CEC_TX_REPORT_PHYS_ADDR, 21)                                                         \
    X(AV_EVT_CEC_TX_ACTIVE_SOURCE, 22)                                                            \
    X(AV_EVT_CEC_TX_INACTIVE_SOURCE, 23)                                                          \
    X(AV_EVT_CEC_TX_FEATURE_ABORT, 24)        /* reason 4 (refused) */                            \
    X(AV_EVT_CEC_TX_REPORT_POWER_STATUS, 25)                                                      \
    X(AV_EVT_CEC_TX_SET_OSD_NAME, 26)                                                             \
    X(AV_EVT_CEC_TX_DEVICE_VENDOR_ID, 27)                                                         \
    X(AV_EVT_CEC_TX_CEC_VERSION, 28)                                                              \
    X(AV_EVT_CEC_TX_FEATURE_ABORT_REASON, 29) /* in[0]: reason */                                 \
    X(AV_EVT_CEC_TX_REQUEST_ACTIVE_SOURCE, 30)                                                    \
    X(AV_EVT_CEC_TX_SYSTEM_AUDIO_TV, 31)      /* Set System Audio Mode to the TV */               \
    X(AV_EVT_CEC_TX_SYSTEM_AUDIO_ALL, 32)     /* Set System Audio Mode broadcast */               \
    X(AV_EVT_CEC_TX_REPORT_AUDIO_STATUS, 33)                                                      \
    X(AV_EVT_CEC_TX_SYSTEM_AUDIO_STATUS, 34)  /* System Audio Mode Status */                      \
    X(AV_EVT_CEC_TX_REPORT_SAD, 35)           /* Report Short Audio Descriptor */                 \
    X(AV_EVT_CEC_SET_SYSTEM_AUDIO_STATUS, 36) /* CEC audio state from received operands */        \
    X(AV_EVT_CEC_SET_SYSTEM_AUDIO_MODE, 37)                                                       \
    X(AV_EVT_CEC_SET_AUDIO_STATUS, 38)                                                            \
    X(AV_EVT_CEC_SET_AUDIO_RATE, 39)                                                              \
    X(AV_EVT_CEC_SET_SAD, 40)                                                                     \
    X(AV_EVT_CEC_SET_SPARE, 41)               /* in[0]: the spare word */                         \
    X(AV_EVT_CEC_TX_INITIATE_ARC, 42)                                                             \
    X(AV_EVT_CEC_TX_TERMINATE_ARC, 43)                                                            \
    X(AV_EVT_CEC_TX_MENU_STATUS, 44)                                                              \
    X(AV_EVT_CEC_RX_ROUTING_CHANGE, 45)                                                           \
    X(AV_EVT_CEC_RX_ROUTING_INFO, 46)                                                             \
    X(AV_EVT_CEC_RX_ACTIVE_SOURCE, 47)                                                            \
    X(AV_EVT_CEC_RX_GIVE_PHYS_ADDR, 48)                                                           \
    X(AV_EVT_CEC_RX_SET_STREAM_PATH, 49)                                                          \
    X(AV_EVT_CEC_RX_STANDBY, 50)                                                                  \
    X(AV_EVT_CEC_RX_ABORT, 51)                                                                    \
    X(AV_EVT_CEC_RX_FEATURE_ABORT, 52)                                                            \
    X(AV_EVT_CEC_RX_GIVE_POWER_STATUS, 53)                                                        \
    X(AV_EVT_CEC_RX_REPORT_POWER_STATUS, 54)                                                      \
    X(AV_EVT_CEC_RX_GIVE_OSD_NAME, 55)                                                            \
    X(AV_EVT_CEC_RX_GIVE_VENDOR_ID, 56)                                                           \
    X(AV_EVT_CEC_RX_GET_CEC_VERSION, 57)                                                          \
    X(AV_EVT_CEC_RX_REQUEST_ARC_INIT, 58)                                                         \
    X(AV_EVT_CEC_RX_REPORT_ARC_INITIATED, 59)                                                     \
    X(AV_EVT_CEC_RX_REQUEST_ARC_TERM, 60)                                                         \
    X(AV_EVT_CEC_RX_REPORT_ARC_TERMINATED, 61)                                                    \
    X(AV_EVT_CEC_RX_USER_CONTROL_PRESSED, 62)                                                     \
    X(AV_EVT_CEC_RX_USER_CONTROL_RELEASED, 63)                                                    \
    X(AV_EVT_CEC_RX_IMAGE_VIEW_ON, 64)                                                            \
    X(AV_EVT_CEC_RX_TEXT_VIEW_ON, 65)                                                             \
    X(AV_EVT_CEC_RX_SYSTEM_AUDIO_REQUEST, 66)                                                     \
    X(AV_EVT_CEC_RX_DECK_CONTROL, 67)                                                             \
    X(AV_EVT_CEC_RX_PLAY, 68)                                                                     \
    X(AV_EVT_CEC_RX_GIVE_AUDIO_STATUS, 69)                                                        \
    X(AV_EVT_CEC_RX_GIVE_SYSTEM_AUDIO_STATUS, 70)                                                 \
    X(AV_EVT_CEC_RX_REQUEST_SAD, 71)                                                              \
    X(AV_EVT_CEC_RX_SYSTEM_AUDIO_STATUS, 72)                                                      \
    X(AV_EVT_CEC_RX_SET_SYSTEM_AUDIO_MODE, 73)                                                    \
    X(AV_EVT_CEC_RX_REPORT_AUDIO_STATUS, 74)                                                      \
    X(AV_EVT_CEC_RX_SET_AUDIO_RATE, 75)                                                           \
    X(AV_EVT_CEC_RX_REPORT_SAD, 76)                                                               \
    X(AV_EVT_CEC_RX_REPORT_PHYS_ADDR, 77)                                                         \
    X(AV_EVT_CEC_RX_MENU_REQUEST, 78)                                                             \
    X(AV_EVT_CEC_RX_REQUEST_ACTIVE_SOURCE, 79)                                                    \
    X(AV_EVT_CEC_RX_SET_MENU_LANGUAGE, 80)                                                        \
    X(AV_EVT_CEC_RX_DEVICE_VENDOR_ID, 81)     /* always ignored */                                \
    X(AV_EVT_RX_HDCP_POLICY, 82)              /* set the input HDCP policy word */                \
    X(AV_EVT_TX_HDCP_RESET, 83)               /* output HDCP words after a PlugTx reset */        \
    X(AV_EVT_TX_HDCP_VERSION, 84)             /* the requested HDCP version becomes active */     \
    X(AV_EVT_TX_WITH_HDCP, 85)                /* output runs with HDCP */                         \
    X(AV_EVT_TX_WITHOUT_HDCP, 86)             /* output runs without HDCP */                      \
    X(AV_EVT_RX_EDID_UPDATE, 87)              /* write or regenerate the input EDID */            \
    X(AV_EVT_TX_DEFAULT_EDID, 88)             /* default sink capabilities */                     \
    X(AV_EVT_TX_EDID_ERROR, 89)               /* none */                                          \
    X(AV_EVT_TX_SINK_EDID, 90)                /* in: the new sink EDID */                         \
    X(AV_EVT_RX_HDR_INFO, 91)                 /* HDR InfoFrame received */                        \
    X(AV_EVT_RX_SPARE_NOTIFY, 92)             /* input notification 5; nothing raises it */

#define AV_NAME_ENUM(name, value) name = value,
#define AV_NAME_VALUE(name, value) value,
#define AV_NAME_TEXT(name, value) #name,

enum AvEvent : uint32_t { AV_EVENT_LIST(AV_NAME_ENUM) };
constexpr uint32_t kAvEventValues[] = {AV_EVENT_LIST(AV_NAME_VALUE)};
constexpr const char* kAvEventNames[] = {AV_EVENT_LIST(AV_NAME_TEXT)};
constexpr uint32_t AV_EVENT_MAX = AV_EVT_RX_SPARE_NOTIFY;
static_assert(AvNamesDense(kAvEventValues, 0) && sizeof(kAvEventNames) / sizeof(kAvEventNames[0]) == AV_EVENT_MAX + 1,
              "events 0..92, one name each");
// The name of an event, or null above 92.
constexpr const char* AvEventName(uint32_t u32Event) { return AvNameOf(kAvEventNames, 0, u32Event); }

// Machine states: the 1-based position of the name in byte-wise sorted
// order of the machine's names (the printers print the names).
#define AV_PLUGRX_STATES(X) \
    X(PlugRxDefault, 1) X(PlugRxDetect, 2) X(PlugRxInfoUpdate, 3) X(PlugRxInputLock, 4) X(PlugRxPlugged, 5) \
    X(PlugRxPullDownHpd, 6) X(PlugRxReadTiming, 7) X(PlugRxReset, 8) X(PlugRxStable, 9)
#define AV_RX_STATES(X) X(RxDefault, 1) X(RxDetect, 2) X(RxFreerun, 3) X(RxReceiving, 4) X(RxReset, 5)
#define AV_PLUGTX_STATES(X)                                                                                  \
    X(PlugTxDefault, 1) X(PlugTxDefaultEdid, 2) X(PlugTxEdid, 3) X(PlugTxEdidError, 4) X(PlugTxEdidManage, 5) \
    X(PlugTxEnableTxCore, 6) X(PlugTxHdcp, 7) X(PlugTxHpdAntiDither, 8) X(PlugTxReset, 9) X(PlugTxStable, 10) \
    X(PlugTxTransmitVideo, 11) X(PlugTxVideoUnlocked, 12)
#define AV_HDCP_STATES(X)                                                                                   \
    X(Hdcp2p2State, 1) X(HdcpDefault, 2) X(HdcpDisable, 3) X(HdcpFail, 4) X(HdcpReAuthentication, 5)        \
    X(HdcpReadBksv, 6) X(HdcpReceiverMode, 7) X(HdcpRepeaterMode, 8) X(HdcpRepeaterReset, 9)                \
    X(HdcpRequestSinkHdcp, 10) X(HdcpStartAuthentication, 11) X(HdcpUpstreamConnected, 12)
#define AV_CEC_STATES(X)                                                                                   \
    X(CecAudioControl, 1) X(CecAudioFormat, 2) X(CecAudioManage, 3) X(CecCmdARC, 4) X(CecCmdActiveSource, 5) \
    X(CecCmdAudioARC, 6) X(CecCmdSystemAudioModetoAll, 7) X(CecDefault, 8) X(CecFunctionalDefault, 9)       \
    X(CecIdle, 10) X(CecNotConnected, 11) X(CecReset, 12) X(CecTxLogAddr, 13)

#define AV_STATE_ENUM(name, value) Av##name = value,
enum AvPlugRxState : uint8_t { AV_PLUGRX_STATES(AV_STATE_ENUM) };
enum AvRxState : uint8_t { AV_RX_STATES(AV_STATE_ENUM) };
enum AvPlugTxState : uint8_t { AV_PLUGTX_STATES(AV_STATE_ENUM) };
enum AvHdcpState : uint8_t { AV_HDCP_STATES(AV_STATE_ENUM) };
enum AvCecState : uint8_t { AV_CEC_STATES(AV_STATE_ENUM) };
#undef AV_STATE_ENUM

constexpr bool AvNameLess(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return (unsigned char)*a < (unsigned char)*b;
}
template <size_t N>
constexpr bool AvNamesSorted(const char* const (&t)[N]) {
    for (size_t i = 1; i < N; i++)
        if (!AvNameLess(t[i - 1], t[i])) return false;
    return true;
}

#define AV_STATE_TABLE(list, values, names)                            \
    constexpr uint32_t values[] = {list(AV_NAME_VALUE)};                \
    constexpr const char* names[] = {list(AV_NAME_TEXT)};               \
    static_assert(AvNamesDense(values, 1) && AvNamesSorted(names),      \
                  "state values are the positions of the sorted names")
AV_STATE_TABLE(AV_PLUGRX_STATES, kAvPlugRxValues, kAvPlugRxNames);
AV_STATE_TABLE(AV_RX_STATES, kAvRxValues, kAvRxNames);
AV_STATE_TABLE(AV_PLUGTX_STATES, kAvPlugTxValues, kAvPlugTxNames);
AV_STATE_TABLE(AV_HDCP_STATES, kAvHdcpValues, kAvHdcpNames);
AV_STATE_TABLE(AV_CEC_STATES, kAvCecValues, kAvCecNames);
#undef AV_STATE_TABLE

// Notification types to the application (AvNotifyRxEvent / AvNotifyTxEvent).
enum : uint8_t {
    AV_NOTIFY_RX_CONNECT = 0,
    AV_NOTIFY_RX_DISCONNECT = 1,
    AV_NOTIFY_RX_STABLE = 2,
    AV_NOTIFY_RX_HDCP = 3,          // the input's HDCP code
    AV_NOTIFY_RX_HDR_INFO = 4,
    AV_NOTIFY_RX_SPARE = 5,
    AV_NOTIFY_RX_AUDIO_CHANGE = 6,
    AV_NOTIFY_RX_MAX = AV_NOTIFY_RX_AUDIO_CHANGE,
};
enum : uint8_t {
    AV_NOTIFY_TX_CONNECT = 0,
    AV_NOTIFY_TX_DISCONNECT = 1,
    AV_NOTIFY_TX_STABLE = 2,
    AV_NOTIFY_TX_SINK_EDID = 3,
    AV_NOTIFY_TX_EDID_ERROR = 4,
    AV_NOTIFY_TX_6G_MUTE = 5,
    AV_NOTIFY_TX_HDCP_VERSION = 6,  // the sink's HDCP version
    AV_NOTIFY_TX_WITH_HDCP = 7,
    AV_NOTIFY_TX_WITHOUT_HDCP = 8,
};

// Chip types (AvDevice::type, the chip type of the device list) and the
// inputs each chip has; the driver descriptions are checked against these.
enum : uint32_t {
    AV_CHIP_RPT2K1 = 0,
    AV_CHIP_RPT2K2 = 1,
    AV_CHIP_RPT2K6 = 2,
    AV_CHIP_RPT2K8 = 3,
    AV_CHIP_COUNT = 4,
};
constexpr uint8_t kAvChipInputs[AV_CHIP_COUNT] = {1, 2, 2, 4};

// Codes of the content record fields.

// Colour space of a picture (AvVideoContent::ColorSpace, the AVI
// InfoFrame's Y field; the scaler's and the converter's codes too).
enum : uint32_t {
    AV_COLOR_RGB = 0,
    AV_COLOR_YCBCR_422 = 1,
    AV_COLOR_YCBCR_444 = 2,
    AV_COLOR_YCBCR_420 = 3,
    AV_COLOR_UNSET = 15,        // a scaler or converter with nothing downstream
};
// CEC transmission state (AvCecContent::TxSendFlag): the core queues a
// message, the driver puts it on the line and gives its result.
enum : uint8_t {
    AV_CEC_SEND_IDLE = 0,
    AV_CEC_SEND_QUEUED = 1,
    AV_CEC_SEND_IN_FLIGHT = 2,
    AV_CEC_SEND_ACKED = 18,
    AV_CEC_SEND_FAILED = 34,
};

// Input hot-plug state (AvRxContent::RxHpdState). The plug check pulls a
// high or to-be-pulled-down hot plug low and raises a to-be-raised one
// while the input EDID is not ready.
enum : uint32_t {
    AV_RX_HPD_LOW = 0,
    AV_RX_HPD_HIGH = 1,
    AV_RX_HPD_PULL_DOWN = 2,   // high, to be pulled down
    AV_RX_HPD_RAISE = 3,       // low, to be raised
    AV_RX_HPD_HDCP_ERROR = 5,  // HDCP errors: pull down and start again
};
// Output hot-plug state (AvTxContent::HpdState). The Tx routine samples
// the hot plug (0 / 1) only while the state is neither 2 nor 3; the
// machine turns 2 back into 1 after unlocking the output.
enum : uint32_t {
    AV_TX_HPD_NO_SINK = 0,
    AV_TX_HPD_SINK = 1,
    AV_TX_HPD_RELOCK = 2,       // sink present, output to be unlocked (bad EDID header, route change)
    AV_TX_HPD_HOLD = 3,         // not sampled, like 2
};
// Input EDID state (AvRxContent::EdidState); the plug check takes 4 like 5.
enum : uint32_t {
    AV_RX_EDID_RESET = 0,
    AV_RX_EDID_NEW = 3,         // handed in by the application: write it as it is
    AV_RX_EDID_READY_4 = 4,
    AV_RX_EDID_WRITTEN = 5,     // written to the chip
};
// Output EDID state (AvTxContent::EdidState).
enum : uint32_t {
    AV_TX_EDID_NONE = 0,
    AV_TX_EDID_AT_SINK = 1,     // ready at the sink
    AV_TX_EDID_READ_FAILED = 2,
    AV_TX_EDID_PARSED = 5,      // read and parsed (or default capabilities)
};
// HDCP versions: a sink's (AvTxContent::SinkHdcpVersion) and a forced
// input's (AvRxContent::ForceHdcp).
enum : uint8_t {
    AV_HDCP_NONE = 0,
    AV_HDCP_1P4 = 1,
    AV_HDCP_2P2 = 2,
};
// Input HDCP policy word (AvRxHdcpContent::HdcpMode), set by
// AV_EVT_RX_HDCP_POLICY: 3 on rpt2k1, 1 on the other chips.
enum : uint32_t {
    AV_RX_HDCP_POLICY_UNSET = 0,
    AV_RX_HDCP_POLICY_DEFAULT = 1,
    AV_RX_HDCP_POLICY_RPT2K1 = 3,
};

// CEC opcodes (the CEC standard's names) and the user-control codes the
// volume keys send.
enum AvCecOpcode : uint8_t {
    CEC_OP_FEATURE_ABORT = 0x00,
    CEC_OP_IMAGE_VIEW_ON = 0x04,
    CEC_OP_TUNER_STEP_INCREMENT = 0x05,
    CEC_OP_TUNER_STEP_DECREMENT = 0x06,
    CEC_OP_TUNER_DEVICE_STATUS = 0x07,
    CEC_OP_GIVE_TUNER_DEVICE_STATUS = 0x08,
    CEC_OP_RECORD_ON = 0x09,
    CEC_OP_RECORD_STATUS = 0x0A,
    CEC_OP_RECORD_OFF = 0x0B,
    CEC_OP_TEXT_VIEW_ON = 0x0D,
    CEC_OP_RECORD_TV_SCREEN = 0x0F,
    CEC_OP_GIVE_DECK_STATUS = 0x1A,
    CEC_OP_DECK_STATUS = 0x1B,
    CEC_OP_SET_MENU_LANGUAGE = 0x32,
    CEC_OP_CLEAR_ANALOGUE_TIMER = 0x33,
    CEC_OP_SET_ANALOGUE_TIMER = 0x34,
    CEC_OP_TIMER_STATUS = 0x35,
    CEC_OP_STANDBY = 0x36,
    CEC_OP_PLAY = 0x41,
    CEC_OP_DECK_CONTROL = 0x42,
    CEC_OP_TIMER_CLEARED_STATUS = 0x43,
    CEC_OP_USER_CONTROL_PRESSED = 0x44,
    CEC_OP_USER_CONTROL_RELEASED = 0x45,
    CEC_OP_GIVE_OSD_NAME = 0x46,
    CEC_OP_SET_OSD_NAME = 0x47,
    CEC_OP_SET_OSD_STRING = 0x64,
    CEC_OP_SET_TIMER_PROGRAM_TITLE = 0x67,
    CEC_OP_SYSTEM_AUDIO_MODE_REQUEST = 0x70,
    CEC_OP_GIVE_AUDIO_STATUS = 0x71,
    CEC_OP_SET_SYSTEM_AUDIO_MODE = 0x72,
    CEC_OP_REPORT_AUDIO_STATUS = 0x7A,
    CEC_OP_GIVE_SYSTEM_AUDIO_MODE_STATUS = 0x7D,
    CEC_OP_SYSTEM_AUDIO_MODE_STATUS = 0x7E,
    CEC_OP_ROUTING_CHANGE = 0x80,
    CEC_OP_ROUTING_INFORMATION = 0x81,
    CEC_OP_ACTIVE_SOURCE = 0x82,
    CEC_OP_GIVE_PHYSICAL_ADDR = 0x83,
    CEC_OP_REPORT_PHYSICAL_ADDR = 0x84,
    CEC_OP_REQUEST_ACTIVE_SOURCE = 0x85,
    CEC_OP_SET_STREAM_PATH = 0x86,
    CEC_OP_DEVICE_VENDOR_ID = 0x87,
    CEC_OP_VENDOR_COMMAND = 0x89,
    CEC_OP_VENDOR_REMOTE_BUTTON_DOWN = 0x8A,
    CEC_OP_VENDOR_REMOTE_BUTTON_UP = 0x8B,
    CEC_OP_GIVE_DEVICE_VENDOR_ID = 0x8C,
    CEC_OP_MENU_REQUEST = 0x8D,
    CEC_OP_MENU_STATUS = 0x8E,
    CEC_OP_GIVE_DEVICE_POWER_STATUS = 0x8F,
    CEC_OP_REPORT_POWER_STATUS = 0x90,
    CEC_OP_GET_MENU_LANGUAGE = 0x91,
    CEC_OP_SELECT_ANALOGUE_SERVICE = 0x92,
    CEC_OP_SELECT_DIGITAL_SERVICE = 0x93,
    CEC_OP_SET_DIGITAL_TIMER = 0x97,
    CEC_OP_CLEAR_DIGITAL_TIMER = 0x99,
    CEC_OP_SET_AUDIO_RATE = 0x9A,
    CEC_OP_INACTIVE_SOURCE = 0x9D,
    CEC_OP_CEC_VERSION = 0x9E,
    CEC_OP_GET_CEC_VERSION = 0x9F,
    CEC_OP_VENDOR_COMMAND_WITH_ID = 0xA0,
    CEC_OP_CLEAR_EXT_TIMER = 0xA1,
    CEC_OP_SET_EXT_TIMER = 0xA2,
    CEC_OP_REPORT_SHORT_AUDIO_DESCRIPTOR = 0xA3,
    CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR = 0xA4,
    CEC_OP_INITIATE_ARC = 0xC0,
    CEC_OP_REPORT_ARC_INITIATED = 0xC1,
    CEC_OP_REPORT_ARC_TERMINATED = 0xC2,
    CEC_OP_REQUEST_ARC_INITIATION = 0xC3,
    CEC_OP_REQUEST_ARC_TERMINATION = 0xC4,
    CEC_OP_TERMINATE_ARC = 0xC5,
    CEC_OP_CDC_MESSAGE = 0xF8,
    CEC_OP_ABORT = 0xFF,
};
enum : uint8_t { CEC_UI_VOLUME_UP = 0x41, CEC_UI_VOLUME_DOWN = 0x42 };
// Device types of a Report Physical Address.
enum : uint8_t { CEC_DEVICE_TYPE_RECORDING = 1, CEC_DEVICE_TYPE_TUNER = 3, CEC_DEVICE_TYPE_PLAYBACK = 4 };

#endif  // RX_HDMI_AV_NAMES_H
