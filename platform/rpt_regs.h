// Named register fields of the HDMI repeater chip: one row per field with
// the kind of page it lives on, its register, mask and shift. The drivers
// resolve the page kind to a port's page through the chip description; the
// host chip model reads the same rows for the engines it models, so both
// sides agree on every register named here.
#ifndef RX_PLATFORM_RPT_REGS_H
#define RX_PLATFORM_RPT_REGS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Kinds of page a field lives on. Port and core pages are chosen per port
// through the chip description (the output's main page 0x60 + 0x10 k, the
// Rx HDCP page 0x26 / 0x36 of the input's core ...); a fixed field names its
// page in the row. X(kind, the pages a field of the kind can be seen on):
// the trace printer names an access by these.
#define RPT_PAGE_KINDS(X)                                                                          \
    X(FIXED, ())                                                                                   \
    X(TX_MAIN, (0x60, 0x70, 0x80, 0x90))      /* output k: 0x60 + 0x10 k */                        \
    X(TX_DDC, (0x61, 0x71, 0x81, 0x91))       /* output k: 0x61 + 0x10 k */                        \
    X(TX_HDCP2, (0x62, 0x72, 0x82, 0x92))     /* output k: 0x62 + 0x10 k */                        \
    X(TX_CORE, (0x40, 0x50))                  /* Tx core 0 / 1 */                                  \
    X(TX_PACKET, (0x42, 0x52))                /* Tx core 0 / 1 packet page */                      \
    X(TX_CLOCK, (0x02, 0x04))                 /* outputs 4-5 / 6-7 (per chip) */                   \
    X(CEC, (0x41, 0x51))                      /* CEC controller of output 4 / 5 */                 \
    X(RX_CORE, (0x20, 0x30))                  /* Rx core 0 / 1 */                                  \
    X(RX_HDCP2, (0x21, 0x31))                 /* Rx core page + 1 */                               \
    X(RX_VIDEO, (0x22, 0x32))                 /* Rx core page + 2 */                               \
    X(RX_CORE3, (0x23, 0x33))                 /* Rx core page + 3 */                               \
    X(RX_INFOFRAME, (0x24, 0x34))             /* Rx core page + 4 */                               \
    X(RX_PACKET, (0x25, 0x35))                /* Rx core page + 5 */                               \
    X(RX_HDCP, (0x26, 0x36))                  /* Rx core page + 6 (KSV list and EDID select) */    \
    X(RX_PHY, (0x27, 0x28, 0x29, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F)) /* lanes */ \
    X(RX_CLOCK, (0x02, 0x04))                 /* inputs 0-1 / 2-3 (per chip) */

#define RPT_REGS_UNPAREN(...) __VA_ARGS__

typedef enum {
#define RPT_PAGE_KIND_ENUM(kind, pages) RPT_PAGE_##kind,
    RPT_PAGE_KINDS(RPT_PAGE_KIND_ENUM)
#undef RPT_PAGE_KIND_ENUM
    RPT_PAGE_KIND_COUNT
} RPT_PAGE_KIND_E;

typedef struct RPT_PAGE_KIND_S {
    const char* pszName;
    uint8_t au8Pages[12];
    uint8_t u8Count;
} RPT_PAGE_KIND_S;

inline constexpr RPT_PAGE_KIND_S g_astRptPageKinds[RPT_PAGE_KIND_COUNT] = {
#define RPT_PAGE_KIND_ROW(kind, pages) \
    {#kind, {RPT_REGS_UNPAREN pages}, static_cast<uint8_t>(std::initializer_list<uint8_t>{RPT_REGS_UNPAREN pages}.size())},
    RPT_PAGE_KINDS(RPT_PAGE_KIND_ROW)
#undef RPT_PAGE_KIND_ROW
};

// Page n of a page kind (output n, core n, controller n ...), and which one
// of its kind a page is (-1 for a page of another kind).
constexpr uint8_t RptKindPage(RPT_PAGE_KIND_E enKind, int n) { return g_astRptPageKinds[enKind].au8Pages[n]; }
constexpr int RptKindIndex(RPT_PAGE_KIND_E enKind, uint8_t u8Page) {
    for (int i = 0; i < g_astRptPageKinds[enKind].u8Count; ++i)
        if (g_astRptPageKinds[enKind].au8Pages[i] == u8Page) return i;
    return -1;
}

typedef struct RPT_FIELD_S {
    const char* pszName;
    RPT_PAGE_KIND_E enPage;
    uint8_t u8Page;   // the page of a fixed field, else 0
    uint8_t u8Reg;
    uint8_t u8Mask;
    uint8_t u8Shift;
} RPT_FIELD_S;

// Rows X(name, page kind, page, register, mask, shift), one list per area of
// the chip; RPT_FIELDS puts them together.

// Output DDC master and sink, hot-plug drop, EDID RAM and KSV FIFO windows,
// input status and +5V, CEC controller.
#define RPT_FIELDS_BASE(X)                                                                            \
    /* DDC master of an output: one byte to or from a slave on the sink's DDC bus */               \
    X(DDC_SLAVE, TX_MAIN, 0x00, 0x1E, 0xFF, 0)     /* slave address, bit 0 set for a read */      \
    X(DDC_OFFSET, TX_MAIN, 0x00, 0x20, 0xFF, 0)    /* offset in the slave */                      \
    X(DDC_WR_DATA, TX_MAIN, 0x00, 0x21, 0xFF, 0)   /* byte to write */                            \
    X(DDC_START, TX_MAIN, 0x00, 0x22, 0x01, 0)     /* 1 starts the transfer */                    \
    X(DDC_DONE, TX_MAIN, 0x00, 0x1C, 0x01, 0)      /* transfer complete */                        \
    X(DDC_RD_DATA, TX_MAIN, 0x00, 0x1D, 0xFF, 0)   /* byte read */                                \
    /* Sink of an output */                                                                        \
    X(TX_HPD_LEVEL, TX_MAIN, 0x00, 0xF1, 0x01, 0)  /* the sink's hot-plug level */                \
    X(TX_HPD_SENSE, TX_MAIN, 0x00, 0xF1, 0x04, 2)  /* hot-plug as the two-core chips sample it */ \
    X(TX_HPD_OVERRIDE, TX_MAIN, 0x00, 0xEF, 0x03, 0) /* hot-plug seen by the display forced */     \
    X(TX_HPD_TOGGLE, TX_MAIN, 0x00, 0xEF, 0x80, 7)   /* its toggle bit */                         \
    X(TX_EDID_DONE, TX_MAIN, 0x00, 0xC5, 0x10, 4)  /* the EDID engine holds the sink's EDID */    \
    X(TX_EDID_SEGMENTS, TX_MAIN, 0x00, 0xC9, 0x0F, 0) /* EDID read segment count */               \
    X(TX_EDID_RESTART, TX_MAIN, 0x00, 0xC9, 0x10, 4)  /* a 0-to-1 write restarts the EDID read */ \
    /* Hot-plug drop latch of output k at register 0x91 + 4 k, cleared by its ack */               \
    X(TX_HPD_DROP, FIXED, 0x03, 0x91, 0x10, 4)                                                      \
    X(TX_HPD_DROP_ACK, FIXED, 0x03, 0x91, 0x40, 6)                                                  \
    /* EDID RAM window of page 0x10 and the KSV FIFO window of the Rx HDCP page */                 \
    X(EDID_RAM_SELECT, FIXED, 0x26, 0x7A, 0x03, 0) /* 0 RAM 1, 1 RAM 2 */                         \
    X(EDID_RAM_HALF, FIXED, 0x26, 0x7A, 0x70, 4)   /* 0 bytes 0-255, 1 bytes 256-511 */           \
    X(KSV_FIFO_BANK, RX_HDCP, 0x00, 0x79, 0x07, 0) /* 128-byte bank at registers 0x80-0xFF */     \
    /* Input status on the Rx core page */                                                         \
    X(RX_TMDS_LOCKED, RX_CORE, 0x00, 0x00, 0x80, 7) /* TMDS PLL locked */                         \
    X(RX_LOCK_BIT3, RX_CORE, 0x00, 0x00, 0x08, 3)   /* the two lock bits of the input */          \
    X(RX_LOCK_BIT4, RX_CORE, 0x00, 0x00, 0x10, 4)                                                   \
    X(RX_HDMI_MODE, RX_CORE, 0x00, 0x00, 0x20, 5)   /* 1 HDMI, 0 DVI */                           \
    /* Input +5V: input n at register 0x10 + 4 n */                                                \
    X(RX_5V, FIXED, 0x03, 0x10, 0x02, 1)                                                            \
    /* CEC controller: transmit buffer at 0x00, three receive buffers (RPT_CEC_RX_BUFFERS) */      \
    X(CEC_TX_LEN, CEC, 0x00, 0x10, 0x1F, 0)        /* bytes in the transmit buffer */             \
    X(CEC_TX_START, CEC, 0x00, 0x11, 0x01, 0)      /* 1 sends; the chip clears it when done */    \
    X(CEC_RX_ORDER, CEC, 0x00, 0x26, 0xFF, 0)      /* arrival order of buffer n in bits 2n-2n+1 */ \
    X(CEC_RX_READY, CEC, 0x00, 0x49, 0x07, 0)      /* bit n: receive buffer n holds a message */  \
    X(CEC_RX_RELEASE, CEC, 0x00, 0x4A, 0x07, 0)    /* bit n written 1 frees receive buffer n */   \
    /* CEC transmit results of output 4 (output 5 at RPT_CEC_FLAGS_STEP), cleared by their acks */ \
    X(CEC_TX_DONE, FIXED, 0x03, 0xE0, 0x10, 4)                                                      \
    X(CEC_TX_DONE_ACK, FIXED, 0x03, 0xE0, 0x40, 6)                                                  \
    X(CEC_TX_RETRY, FIXED, 0x03, 0xE1, 0x01, 0)                                                     \
    X(CEC_TX_RETRY_ACK, FIXED, 0x03, 0xE1, 0x04, 2)                                                 \
    X(CEC_TX_FAILED, FIXED, 0x03, 0xE1, 0x10, 4)                                                    \
    X(CEC_TX_FAILED_ACK, FIXED, 0x03, 0xE1, 0x40, 6)

// ---------------------------------------------------------------------------
// Inputs: reset, hot-plug assert, clock counts, equaliser and PHY, HDMI mode.
#define RPT_FIELDS_RX(X)                                                                                               \
    /* Input n's TMDS PLL unlock latch on page 0x03 (register step RPT_RX_PLL_UNLOCK_STEP) */                          \
    X(RX_PLL_UNLOCK, FIXED, 0x03, 0x11, 0x01, 0)              /* the PLL lost lock; the equaliser reruns */            \
    X(RX_PLL_UNLOCK_ACK, FIXED, 0x03, 0x11, 0x04, 2)                                                                   \
    /* Status of Rx core 0 on page 0x03, core 1's RPT_RX_STATUS_CORE_STEP higher on the two-core chips */              \
    X(RX_LOCK_LOST, FIXED, 0x03, 0x38, 0x01, 0)               /* lock lost (either latch drops both lock bits) */      \
    X(RX_LOCK_LOST_ACK, FIXED, 0x03, 0x38, 0x04, 2)           /* both latches are acknowledged together */             \
    X(RX_LOCK_LOST2, FIXED, 0x03, 0x38, 0x10, 4)                                                                       \
    X(RX_LOCK_LOST2_ACK, FIXED, 0x03, 0x38, 0x40, 6)                                                                   \
    /* Rx core page */                                                                                                 \
    X(RX_PIXEL_REPEAT, RX_CORE, 0x00, 0x03, 0x0F, 0)          /* pixel repetition factor - 1 */                        \
    X(RX_DEEP_COLOR, RX_CORE, 0x00, 0x03, 0x30, 4)            /* colour depth, RPT_RX_DEEP_COLOR_* */                  \
    X(RX_EQ_CHANNELS_GOOD, RX_CORE, 0x00, 0x22, 0x04, 2)      /* set when a run left all three channels good */        \
    X(RX_SCDC_MANUAL, RX_CORE, 0x00, 0xD9, 0xFF, 0)           /* "Manual SCDC": 0x00, or 0xF0 / 0xC0 toggled */        \
    /* Rx video page: audio */                                                                                         \
    X(RX_AUDIO_VALID, RX_VIDEO, 0x00, 0x04, 0x01, 0)          /* the input carries valid audio */                      \
    X(RX_AUDIO_RESET, RX_VIDEO, 0x00, 0x5A, 0x04, 2)          /* pulsed: resets the input's audio */                   \
    X(RX_AUDIO_LPCM, RX_VIDEO, 0x00, 0x62, 0x80, 7)           /* 1 linear PCM, 0 compressed audio */                   \
    X(RX_AUDIO_OUT_MODE, RX_VIDEO, 0x00, 0x87, 0x18, 3)       /* PCM: channel pairs - 1; compressed 1 or 3 */          \
    X(RX_AUDIO_ERRORS, RX_VIDEO, 0x00, 0x17, 0x1E, 1)         /* non-zero: audio errors; RX_AUDIO_RESET follows */     \
    X(RX_AUDIO_CHANNELS, RX_VIDEO, 0x00, 0x65, 0x3F, 0)       /* channel count of the audio stream */                  \
    X(RX_VIDEO_RESTART, RX_VIDEO, 0x00, 0x48, 0x80, 7)        /* pulsed when a run left all three channels good */     \
    /* Rx video page: packets received, read as the four status bytes RX_PKT_STATUS_* */                               \
    X(RX_PKT_STATUS_IF, RX_VIDEO, 0x00, 0x19, 0xFF, 0)        /* InfoFrames; audio packet kinds RPT_AUD_RX_* */        \
    X(RX_PKT_STATUS_DATA, RX_VIDEO, 0x00, 0x18, 0xFF, 0)      /* data packets */                                       \
    X(RX_PKT_STATUS_CTRL, RX_VIDEO, 0x00, 0x17, 0xFF, 0)      /* control packets (and RX_AUDIO_ERRORS) */              \
    X(RX_PKT_STATUS_AUDIO, RX_VIDEO, 0x00, 0x65, 0xFF, 0)     /* channel status (and RX_AUDIO_CHANNELS) */             \
    X(RX_PKT_AVI, RX_VIDEO, 0x00, 0x19, 0x40, 6)              /* AVI InfoFrame */                                      \
    X(RX_PKT_AUDIO_IF, RX_VIDEO, 0x00, 0x19, 0x80, 7)         /* audio InfoFrame */                                    \
    X(RX_PKT_SPD, RX_VIDEO, 0x00, 0x18, 0x01, 0)              /* source product description InfoFrame */               \
    X(RX_PKT_MPEG, RX_VIDEO, 0x00, 0x18, 0x02, 1)             /* MPEG source InfoFrame */                              \
    X(RX_PKT_VSIF, RX_VIDEO, 0x00, 0x18, 0x04, 2)             /* vendor-specific InfoFrame */                          \
    X(RX_PKT_ACP, RX_VIDEO, 0x00, 0x18, 0x08, 3)              /* audio content protection packet */                    \
    X(RX_PKT_ISRC1, RX_VIDEO, 0x00, 0x18, 0x10, 4)                                                                     \
    X(RX_PKT_ISRC2, RX_VIDEO, 0x00, 0x18, 0x20, 5)                                                                     \
    X(RX_PKT_GAMUT, RX_VIDEO, 0x00, 0x18, 0x40, 6)            /* gamut metadata packet */                              \
    X(RX_PKT_AUDIO, RX_VIDEO, 0x00, 0x18, 0x80, 7)            /* audio packets: the audio set-up runs while set */     \
    X(RX_PKT_GC, RX_VIDEO, 0x00, 0x17, 0x01, 0)               /* general control packet */                             \
    X(RX_PKT_HDR, RX_VIDEO, 0x00, 0x17, 0x40, 6)              /* HDR InfoFrame */                                      \
    X(RX_PKT_CHANNEL_STATUS, RX_VIDEO, 0x00, 0x65, 0x80, 7)   /* audio channel status */                               \
    /* Rx InfoFrame page */                                                                                            \
    X(RX_AUDIO_IF_CHANNELS, RX_INFOFRAME, 0x00, 0x1D, 0x07, 0) /* audio InfoFrame channel count - 1 */                 \
    /* TMDS clock count of inputs 0 / 2 (inputs 1 / 3 at RPT_RX_CLOCK_ODD_STEP): the count is read as */               \
    /* one two-byte block, bits 8-11 first; the clock in MHz is count / (5 << shift) */                                \
    X(RX_TMDS_COUNT, RX_CLOCK, 0x00, 0x39, 0x0F, 0)                                                                    \
    X(RX_TMDS_COUNT_SHIFT, RX_CLOCK, 0x00, 0x2F, 0x07, 0)                                                              \
    /* Adaptive equaliser, on each of the input's three PHY channel pages */                                           \
    X(RX_EQ_CONFIG, RX_PHY, 0x00, 0x0C, 0xFF, 0)              /* first of the four run configuration bytes */          \
    X(RX_EQ_RUN_KIND, RX_PHY, 0x00, 0x0E, 0xFF, 0)            /* their third read back: RPT_RX_EQ_RUN_* */             \
    X(RX_EQ_STATUS, RX_PHY, 0x00, 0x20, 0xFF, 0)              /* RPT_RX_EQ_FINISHED once the channel's run ended */    \
    X(RX_EQ_RETRY, RX_PHY, 0x00, 0x3A, 0xFF, 0)               /* 1: the channel asks for a new run */                  \
    X(RX_EQ_CONTROL, RX_PHY, 0x00, 0x3F, 0xFF, 0)             /* 0x22, 0x32, 0x33 while a run is set up */             \
    X(RX_EQ_MODE, RX_PHY, 0x00, 0x61, 0xFF, 0)                /* mode byte of a run: 1, 3 or 0x0F */                   \
    X(RX_EQ_EYE_SCORE_HI, RX_PHY, 0x00, 0x92, 0xFF, 0)        /* eye score, big-endian */                              \
    X(RX_EQ_EYE_SCORE_LO, RX_PHY, 0x00, 0x93, 0xFF, 0)                                                                 \
    X(RX_EQ_EYE_WIDTH, RX_PHY, 0x00, 0x96, 0xFF, 0)                                                                    \
    /* One bit per input (input n: the field's bit n). PORT_HPA_COMPANION_2 is set while a channel still */                \
    /* works and cleared when a channel asks for a new run after an enhanced one; the hot-plug code */                 \
    /* writes the same register. RX_EQ_RUN_END is pulsed 0 then 1 when a run has been set up. */                       \
    X(RX_EQ_RUN_END, FIXED, 0x01, 0xCE, 0xF0, 4)

// Register steps: input n's PLL unlock latch, Rx core 1's status registers
// 0x30-0x4F on page 0x03, and the clock count of the odd inputs.
constexpr uint8_t RPT_RX_PLL_UNLOCK_STEP = 4;
constexpr uint8_t RPT_RX_STATUS_CORE_STEP = 0x10;
constexpr uint8_t RPT_RX_CLOCK_ODD_STEP = 0x30;
// RX_DEEP_COLOR codes beside 0 (8 bits a colour).
constexpr uint8_t RPT_RX_DEEP_COLOR_10BIT = 1;
constexpr uint8_t RPT_RX_DEEP_COLOR_12BIT = 2;
// RX_EQ_STATUS of a channel whose run ended; RX_EQ_RUN_KIND after a fast or
// an enhanced run.
constexpr uint8_t RPT_RX_EQ_FINISHED = 0x10;
constexpr uint8_t RPT_RX_EQ_RUN_FAST = 0x01;
constexpr uint8_t RPT_RX_EQ_RUN_ENHANCED = 0x81;

// (end of the rx rows)

// ---------------------------------------------------------------------------
// HDCP of inputs and outputs: enables, versions, authentication state, KSV lists.
#define RPT_FIELDS_HDCP(X)                                                                                             \
    /* Input HDCP status of Rx core 0 on page 0x03; core 1's registers 0x39 / 0x3A sit */                              \
    /* RPT_RX_STATUS_CORE_STEP higher, its 0x5F RPT_HDCP_STATUS2_CORE_STEP higher */                                   \
    X(HDCP_RX_CHANGED, FIXED, 0x03, 0x39, 0x10, 4)            /* the input's HDCP status changed */                    \
    X(HDCP_RX_ENCRYPTED, FIXED, 0x03, 0x39, 0x20, 5)          /* the source encrypts */                                \
    X(HDCP_RX_CHANGED_ACK, FIXED, 0x03, 0x39, 0x40, 6)                                                                 \
    X(HDCP_RX_VERSION, FIXED, 0x03, 0x3A, 0x02, 1)            /* version in use: 0 HDCP 1.4, 1 HDCP 2.2 */             \
    X(HDCP_RX_EVENT, FIXED, 0x03, 0x5F, 0x01, 0)              /* latched HDCP event: status byte 0 */                  \
    X(HDCP_RX_REPEATER, FIXED, 0x03, 0x5F, 0x02, 1)           /* repeater bit */                                       \
    /* Input HDCP policy on page 0x00: one bit per Rx core (core n: the field's bit n) */                              \
    X(HDCP_RX_HDCP2_WITHHELD, FIXED, 0x00, 0xBD, 0xC0, 6)     /* HDCP 2.2 not offered to the source */                 \
    X(HDCP_RX_POLICY4, FIXED, 0x00, 0xBD, 0x0C, 2)            /* set under policy 4 only */                            \
    X(HDCP_RX_HDCP2_CAP, FIXED, 0x01, 0xEF, 0x03, 0)          /* HDCP 2.2 capability bit (rpt2k8 keeps a copy) */      \
    /* Rx HDCP 2.2 page */                                                                                             \
    X(HDCP_RX2_DISABLE, RX_HDCP2, 0x00, 0x07, 0x01, 0)        /* 1 keeps HDCP 2.2 off on the input */                  \
    X(HDCP_RX2_REAUTH, RX_HDCP2, 0x00, 0x15, 0x01, 0)         /* pulsed: HDCP 2.2 re-authentication */                 \
    X(HDCP_RX2_CAPS, RX_HDCP2, 0x00, 0x4E, 0xFF, 0)           /* two bytes, non-zero kept as the capability copy */    \
    /* Rx HDCP page: BCaps, KSV list state and the KSV FIFO window (bank: KSV_FIFO_BANK) */                            \
    X(HDCP_RX_BCAPS, RX_HDCP, 0x00, 0x40, 0xFF, 0)            /* BCaps, RPT_HDCP_BCAPS_HDMI */                         \
    X(HDCP_RX_BSTATUS, RX_HDCP, 0x00, 0x41, 0xFF, 0)          /* two bytes of Bstatus, big-endian */                   \
    X(HDCP_RX_KSV_READY, RX_HDCP, 0x00, 0x69, 0x01, 0)        /* the KSV list is ready */                              \
    X(HDCP_RX_KSV_COUNT, RX_HDCP, 0x00, 0x6A, 0x7F, 0)        /* devices in the KSV list */                            \
    X(HDCP_RX_KSV_NOT_READY, RX_HDCP, 0x00, 0x78, 0x01, 0)                                                             \
    X(HDCP_RX_KSV_WINDOW, RX_HDCP, 0x00, 0x80, 0xFF, 0)       /* first byte of the selected 128-byte FIFO bank */      \
    /* Tx main page */                                                                                                 \
    X(HDCP_TX_BKSV_CLEAR, TX_MAIN, 0x00, 0x97, 0x40, 6)       /* 1 clears BKSV ready */                                \
    X(HDCP_TX_CIPHER, TX_MAIN, 0x00, 0xB0, 0x80, 7)           /* HDCP 1.4 cipher enable */                             \
    X(HDCP_TX_BKSV, TX_MAIN, 0x00, 0xBF, 0xFF, 0)             /* five BKSV bytes, the last (0xC3) first */             \
    X(HDCP_TX_BKSV_READY2, TX_MAIN, 0x00, 0xC5, 0x20, 5)      /* BKSV ready, second source */                          \
    X(HDCP_TX_DEVICE_COUNT, TX_MAIN, 0x00, 0xC7, 0x7F, 0)     /* Bstatus device count */                               \
    X(HDCP_TX_BKSV_READY, TX_MAIN, 0x00, 0xC7, 0x80, 7)       /* the sink's BKSV is read */                            \
    X(HDCP_TX_DOWNSTREAM_HDCP2, TX_MAIN, 0x00, 0xCD, 0x03, 0) /* 3: the downstream takes HDCP 2.2 */                   \
    /* Tx DDC page: the downstream KSV list, entry n (from 1) at register 5 (n - 1) */                                 \
    X(TX_DDC_BUFFER, TX_DDC, 0x00, 0x00, 0xFF, 0)             /* bytes read from the sink: EDID or KSV list */         \
    /* Tx HDCP 2.2 page */                                                                                             \
    X(HDCP_TX2_CIPHER, TX_HDCP2, 0x00, 0x00, 0x01, 0)         /* HDCP 2.2 cipher enable */                             \
    X(HDCP_TX2_TIMER, TX_HDCP2, 0x00, 0x06, 0xFF, 0)          /* 16 bits, 0x07 low: 330 at a reset and an error */     \
    X(HDCP_TX2_RESET, TX_HDCP2, 0x00, 0x0B, 0x80, 7)          /* pulsed: resets the HDCP 2.2 engine */                 \
    X(HDCP_TX2_HOLD, TX_HDCP2, 0x00, 0x28, 0x01, 0)           /* 1 holds the HDCP 2.2 engine (Tx reset, set-up) */     \
    X(HDCP_TX2_RXID_CLEAR, TX_HDCP2, 0x00, 0x5D, 0x01, 0)     /* 1 clears RxID ready, after RXID_CLEAR2 */             \
    X(HDCP_TX2_RXID_CLEAR2, TX_HDCP2, 0x00, 0x5D, 0x02, 1)

// Register step of Rx core 1's HDCP status register 0x5F (0x50-0x6F on
// page 0x03 move by 0x20).
constexpr uint8_t RPT_HDCP_STATUS2_CORE_STEP = 0x20;
// BCaps of an HDMI receiver that is no repeater.
constexpr uint8_t RPT_HDCP_BCAPS_HDMI = 0x80;
// KSV FIFO: 5-byte entries seen through banks of this many bytes.
constexpr uint8_t RPT_HDCP_KSV_BANK_BYTES = 128;

// (end of the hdcp rows)

// ---------------------------------------------------------------------------
// Packets and InfoFrames: Rx packet and InfoFrame pages, Tx packet buffers, audio, EDID RAM control.
#define RPT_FIELDS_PKT(X)                                                                                             \
    /* Input packets, read as 3 header bytes and the body after them (blocks named by their first */                  \
    /* register) on the Rx InfoFrame page */                                                                          \
    X(PKT_RX_AVI_HEADER, RX_INFOFRAME, 0x00, 0xE0, 0xFF, 0) /* AVI InfoFrame */                                       \
    X(PKT_RX_AVI_BODY, RX_INFOFRAME, 0x00, 0x00, 0xFF, 0)   /* its first byte is the checksum */                      \
    X(PKT_RX_AUDIO_IF_HEADER, RX_INFOFRAME, 0x00, 0xE3, 0xFF, 0) /* audio InfoFrame */                                \
    X(PKT_RX_AUDIO_IF_BODY, RX_INFOFRAME, 0x00, 0x1C, 0xFF, 0) /* its body */                                         \
    X(PKT_RX_ACP_HEADER, RX_INFOFRAME, 0x00, 0xEF, 0xFF, 0) /* audio content protection */                            \
    X(PKT_RX_ACP_BODY, RX_INFOFRAME, 0x00, 0x70, 0xFF, 0)   /* its body */                                            \
    X(PKT_RX_SPD_HEADER, RX_INFOFRAME, 0x00, 0xE6, 0xFF, 0) /* source product description */                          \
    X(PKT_RX_SPD_BODY, RX_INFOFRAME, 0x00, 0x2A, 0xFF, 0)   /* its body */                                            \
    X(PKT_RX_ISRC1_HEADER, RX_INFOFRAME, 0x00, 0xF2, 0xFF, 0) /* ISRC1 packet */                                      \
    X(PKT_RX_ISRC1_BODY, RX_INFOFRAME, 0x00, 0x8C, 0xFF, 0) /* its body */                                            \
    X(PKT_RX_ISRC2_HEADER, RX_INFOFRAME, 0x00, 0xF5, 0xFF, 0) /* ISRC2 packet */                                      \
    X(PKT_RX_ISRC2_BODY, RX_INFOFRAME, 0x00, 0xA8, 0xFF, 0) /* its body */                                            \
    X(PKT_RX_GAMUT_HEADER, RX_INFOFRAME, 0x00, 0xF8, 0xFF, 0) /* gamut metadata */                                    \
    X(PKT_RX_GAMUT_BODY, RX_INFOFRAME, 0x00, 0xC4, 0xFF, 0) /* its body */                                            \
    X(PKT_RX_MPEG_HEADER, RX_INFOFRAME, 0x00, 0xE9, 0xFF, 0) /* MPEG source InfoFrame */                              \
    X(PKT_RX_MPEG_BODY, RX_INFOFRAME, 0x00, 0x46, 0xFF, 0)  /* its body */                                            \
    X(PKT_RX_VSIF_HEADER, RX_INFOFRAME, 0x00, 0xEC, 0xFF, 0) /* vendor-specific InfoFrame */                          \
    X(PKT_RX_VSIF_BODY, RX_INFOFRAME, 0x00, 0x54, 0xFF, 0)  /* its body */                                            \
    /* HDR InfoFrame on the Rx packet page: version and length, then the body */                                      \
    X(PKT_RX_HDR_HEADER, RX_PACKET, 0x00, 0x3C, 0xFF, 0)    /* version and length */                                  \
    X(PKT_RX_HDR_BODY, RX_PACKET, 0x00, 0x20, 0xFF, 0)      /* body */                                                \
    /* Channel status of the input stream */                                                                          \
    X(AUD_RX_CHANNEL_STATUS, RX_VIDEO, 0x00, 0x36, 0xFF, 0) /* channel-status bytes 0-4 */                            \
    X(AUD_RX_LAYOUT, RX_CORE, 0x00, 0x00, 0x02, 1)          /* audio sample layout: 0 two channels, 1 more */         \
    /* Interrupt latches of the input's Rx core on page 0x03 (core 1 of the two-core chips at the */                  \
    /* step RptIntCore1Step). A latch is cleared by writing its ACK bit 1; the packets' latches */                    \
    /* come in pairs, and the ACK2 of a pair clears the one the drivers never read. */                                \
    X(PKT_INT_AVI, FIXED, 0x03, 0x50, 0x01, 0)              /* new AVI InfoFrame */                                   \
    X(PKT_INT_AVI_ACK, FIXED, 0x03, 0x50, 0x04, 2)          /* its acknowledge */                                     \
    X(PKT_INT_AVI_ACK2, FIXED, 0x03, 0x30, 0x04, 2)         /* the pair's other acknowledge */                        \
    X(PKT_INT_SPD, FIXED, 0x03, 0x51, 0x01, 0)              /* new source product description */                      \
    X(PKT_INT_SPD_ACK, FIXED, 0x03, 0x51, 0x04, 2)          /* its acknowledge */                                     \
    X(PKT_INT_SPD_ACK2, FIXED, 0x03, 0x31, 0x04, 2)         /* the pair's other acknowledge */                        \
    X(PKT_INT_MPEG, FIXED, 0x03, 0x51, 0x10, 4)             /* new MPEG source InfoFrame */                           \
    X(PKT_INT_MPEG_ACK, FIXED, 0x03, 0x51, 0x40, 6)         /* its acknowledge */                                     \
    X(PKT_INT_MPEG_ACK2, FIXED, 0x03, 0x31, 0x40, 6)        /* the pair's other acknowledge */                        \
    X(PKT_INT_VSIF, FIXED, 0x03, 0x52, 0x01, 0)             /* new vendor-specific InfoFrame */                       \
    X(PKT_INT_VSIF_ACK, FIXED, 0x03, 0x52, 0x04, 2)         /* its acknowledge */                                     \
    X(PKT_INT_VSIF_ACK2, FIXED, 0x03, 0x32, 0x04, 2)        /* the pair's other acknowledge */                        \
    X(PKT_INT_ISRC1, FIXED, 0x03, 0x53, 0x01, 0)            /* new ISRC1 packet */                                    \
    X(PKT_INT_ISRC1_ACK, FIXED, 0x03, 0x53, 0x04, 2)        /* its acknowledge */                                     \
    X(PKT_INT_ISRC1_ACK2, FIXED, 0x03, 0x33, 0x04, 2)       /* the pair's other acknowledge */                        \
    X(PKT_INT_ISRC2, FIXED, 0x03, 0x53, 0x10, 4)            /* new ISRC2 packet */                                    \
    X(PKT_INT_ISRC2_ACK, FIXED, 0x03, 0x53, 0x40, 6)        /* its acknowledge */                                     \
    X(PKT_INT_ISRC2_ACK2, FIXED, 0x03, 0x33, 0x40, 6)       /* the pair's other acknowledge */                        \
    X(PKT_INT_GAMUT, FIXED, 0x03, 0x54, 0x01, 0)            /* new gamut metadata packet */                           \
    X(PKT_INT_GAMUT_ACK, FIXED, 0x03, 0x54, 0x04, 2)        /* its acknowledge */                                     \
    X(PKT_INT_GAMUT_ACK2, FIXED, 0x03, 0x34, 0x04, 2)       /* the pair's other acknowledge */                        \
    X(PKT_INT_HDR, FIXED, 0x03, 0x6A, 0x10, 4)              /* new HDR InfoFrame */                                   \
    X(PKT_INT_HDR_ACK, FIXED, 0x03, 0x6A, 0x40, 6)          /* its acknowledge */                                     \
    X(PKT_INT_HDR_ACK2, FIXED, 0x03, 0x3D, 0x40, 6)         /* the pair's other acknowledge */                        \
    X(PKT_INT_GCP, FIXED, 0x03, 0x35, 0x02, 1)              /* general control packets seen (a level) */              \
    X(PKT_INT_GCP_ACK, FIXED, 0x03, 0x35, 0x04, 2)          /* its acknowledge */                                     \
    X(PKT_INT_HDMI_MODE, FIXED, 0x03, 0x35, 0x20, 5)        /* 1 HDMI, 0 DVI (a level) */                             \
    X(PKT_INT_HDMI_MODE_ACK, FIXED, 0x03, 0x35, 0x40, 6)    /* its acknowledge */                                     \
    X(PKT_INT_AVMUTE, FIXED, 0x03, 0x36, 0x20, 5)           /* the source's AV mute (a level) */                      \
    X(PKT_INT_AVMUTE_ACK, FIXED, 0x03, 0x36, 0x40, 6)       /* its acknowledge */                                     \
    X(PKT_INT_3D_ACK, FIXED, 0x03, 0x39, 0x04, 2)           /* clears the 3D video latch */                           \
    X(PKT_INT_TMDS_CHANGE, FIXED, 0x03, 0x58, 0x20, 5)      /* new TMDS clock; also the audio sample change */        \
    X(PKT_INT_TMDS_CHANGE_ACK, FIXED, 0x03, 0x58, 0x40, 6)  /* its acknowledge */                                     \
    X(PKT_INT_BAD_TMDS_ACK, FIXED, 0x03, 0x5B, 0x04, 2)     /* clears the bad TMDS clock latch */                     \
    X(PKT_INT_DEEP_COLOR, FIXED, 0x03, 0x5B, 0x20, 5)       /* colour depth changed */                                \
    X(PKT_INT_DEEP_COLOR_ACK, FIXED, 0x03, 0x5B, 0x40, 6)   /* its acknowledge */                                     \
    X(PKT_INT_PACKET_ERROR_ACK, FIXED, 0x03, 0x55, 0x04, 2) /* clears the packet error latch */                       \
    X(PKT_INT_HDCP_ACK, FIXED, 0x03, 0x5F, 0x04, 2)         /* clears the HDCP status latch */                        \
    X(AUD_INT_INFOFRAME, FIXED, 0x03, 0x50, 0x10, 4)        /* new audio InfoFrame */                                 \
    X(AUD_INT_INFOFRAME_ACK, FIXED, 0x03, 0x50, 0x40, 6)    /* its acknowledge */                                     \
    X(AUD_INT_INFOFRAME_ACK2, FIXED, 0x03, 0x30, 0x40, 6)   /* the pair's other acknowledge */                        \
    X(AUD_INT_ACP, FIXED, 0x03, 0x52, 0x10, 4)              /* new audio content protection packet */                 \
    X(AUD_INT_ACP_ACK, FIXED, 0x03, 0x52, 0x40, 6)          /* its acknowledge */                                     \
    X(AUD_INT_ACP_ACK2, FIXED, 0x03, 0x32, 0x40, 6)         /* the pair's other acknowledge */                        \
    X(AUD_INT_LAYOUT, FIXED, 0x03, 0x36, 0x02, 1)           /* audio sample layout (a level) */                       \
    X(AUD_INT_LAYOUT_ACK, FIXED, 0x03, 0x36, 0x04, 2)       /* its acknowledge */                                     \
    X(AUD_INT_INTERNAL_MUTE_ACK, FIXED, 0x03, 0x37, 0x04, 2) /* clears the internal mute latch */                     \
    X(AUD_INT_CS_NEW, FIXED, 0x03, 0x37, 0x10, 4)           /* channel status received */                             \
    X(AUD_INT_CS_NEW_ACK, FIXED, 0x03, 0x37, 0x40, 6)       /* its acknowledge */                                     \
    X(AUD_INT_CS_VALID, FIXED, 0x03, 0x59, 0x10, 4)         /* new valid channel status */                            \
    X(AUD_INT_CS_VALID_ACK, FIXED, 0x03, 0x59, 0x40, 6)     /* its acknowledge */                                     \
    X(AUD_INT_N_VALID, FIXED, 0x03, 0x34, 0x20, 5)          /* the N value registers hold a value */                  \
    X(AUD_INT_N_CHANGE, FIXED, 0x03, 0x55, 0x20, 5)         /* N changed */                                           \
    X(AUD_INT_N_CHANGE_ACK, FIXED, 0x03, 0x55, 0x40, 6)     /* its acknowledge */                                     \
    X(AUD_INT_CTS, FIXED, 0x03, 0x56, 0x01, 0)              /* CTS beyond its threshold */                            \
    X(AUD_INT_CTS_ACK, FIXED, 0x03, 0x56, 0x04, 2)          /* its acknowledge */                                     \
    X(AUD_INT_CTS_ACK2, FIXED, 0x03, 0x34, 0x40, 6)         /* the pair's other acknowledge */                        \
    X(AUD_INT_FIFO_OVER_ACK, FIXED, 0x03, 0x56, 0x40, 6)    /* clears the audio FIFO overflow latch */                \
    X(AUD_INT_FIFO_UNDER_ACK, FIXED, 0x03, 0x57, 0x04, 2)   /* clears the audio FIFO underflow latch */               \
    X(AUD_INT_PACKET_ERROR_ACK, FIXED, 0x03, 0x54, 0x40, 6) /* clears the audio packet error latch */                 \
    X(AUD_INT_MODE_CHANGE, FIXED, 0x03, 0x5A, 0x20, 5)      /* audio mode changed */                                  \
    X(AUD_INT_MODE_CHANGE_ACK, FIXED, 0x03, 0x5A, 0x40, 6)  /* its acknowledge */                                     \
    X(AUD_INT_PARITY_ERROR_ACK, FIXED, 0x03, 0x5A, 0x04, 2) /* clears the audio parity error latch */                 \
    /* Acknowledged for the audio record's unnamed bytes */                                                           \
    X(AUD_INT_SPARE7_ACK, FIXED, 0x03, 0x57, 0x40, 6)       /* record byte 7 */                                       \
    X(AUD_INT_SPARE10_ACK, FIXED, 0x03, 0x58, 0x04, 2)      /* record byte 10 */                                      \
    X(AUD_INT_SPARE11_ACK, FIXED, 0x03, 0x59, 0x04, 2)      /* record byte 11 */                                      \
    /* Input audio set-up: Rx video page and the reset request on the Rx core page */                                 \
    X(AUD_RX_CODING_1, RX_VIDEO, 0x00, 0x03, 0x80, 7)       /* set for audio coding 1 (never cleared) */              \
    X(AUD_RX_AUDIO_ON, RX_VIDEO, 0x00, 0x01, 0x08, 3)       /* 0 for audio coding 12 (no audio), else 1 */            \
    X(AUD_RX_CODING_7, RX_VIDEO, 0x00, 0x01, 0x10, 4)       /* 1 for audio coding 7 */                                \
    X(AUD_RX_AUDIO_ON2, RX_VIDEO, 0x00, 0x01, 0x04, 2)      /* written with AUD_RX_AUDIO_ON */                        \
    X(AUD_RX_CODING_6, RX_VIDEO, 0x00, 0x01, 0x02, 1)       /* 1 for audio coding 6 */                                \
    X(AUD_RX_MODE_PULSE, RX_VIDEO, 0x00, 0x3F, 0x20, 5)     /* pulsed on an audio mode change */                      \
    X(AUD_RX_HBR_OFF, RX_VIDEO, 0x00, 0x64, 0x40, 6)        /* 0 for high-bit-rate audio, else 1 */                   \
    X(PKT_RX_RECEIVING, RX_VIDEO, 0x00, 0x5A, 0x02, 1)      /* set when the input starts receiving */                 \
    X(AUD_RX_RESET_REQUEST, RX_CORE, 0x00, 0x7A, 0x01, 0)   /* the Rx routine resets the audio on it */               \
    X(AUD_RX_RESET_PENDING, RX_CORE, 0x00, 0x7A, 0x02, 1)   /* set before the request, cleared with it */             \
    X(AUD_RX_N, RX_CORE, 0x00, 0x09, 0xFF, 0)               /* N, 20 bits big-endian over 0x09-0x0B */                \
    /* Output audio FIFO of output 4 / Tx core 0 (the other at RPT_AUD_TX_FIFO_STEP) */                               \
    X(AUD_TX_FIFO_FULL, FIXED, 0x03, 0xE0, 0x02, 1)         /* audio FIFO full */                                     \
    X(AUD_TX_FIFO_FULL_ACK, FIXED, 0x03, 0xE0, 0x04, 2)     /* its acknowledge */                                     \
    /* Output audio on the Tx core page */                                                                            \
    X(AUD_TX_INTERFACE, TX_CORE, 0x00, 0x00, 0x06, 1)       /* the audio content's interface byte */                  \
    X(AUD_TX_INPUT_MODE, TX_CORE, 0x00, 0x00, 0x18, 3)      /* cleared last by the audio input set-up */              \
    X(AUD_TX_TYPE, TX_CORE, 0x00, 0x00, 0xE0, 5)            /* audio type, 255 written as 0 */                        \
    X(AUD_TX_NOT_TYPE1, TX_CORE, 0x00, 0x01, 0x40, 6)       /* 1 unless the audio type is 1 */                        \
    X(AUD_TX_TYPE1, TX_CORE, 0x00, 0x01, 0x80, 7)           /* 1 for audio type 1 */                                  \
    X(AUD_TX_HBR_SELECT, TX_CORE, 0x00, 0x02, 0x03, 0)      /* cleared for high-bit-rate audio */                     \
    X(AUD_TX_CHANNELS, TX_CORE, 0x00, 0x02, 0x3C, 2)        /* 0xF for sample packets and HBR, else 0 */              \
    X(AUD_TX_HBR_TOGGLE, TX_CORE, 0x00, 0x10, 0x40, 6)      /* written 0 then 1 for high-bit-rate audio */            \
    X(AUD_TX_CS_RATE, TX_CORE, 0x00, 0x18, 0x0F, 0)         /* channel-status sampling frequency code */              \
    X(AUD_TX_DSD_LAYOUT, TX_CORE, 0x00, 0xB0, 0x0C, 2)      /* one-bit audio: layout */                               \
    X(AUD_TX_DSD_DIVIDER, TX_CORE, 0x00, 0xB3, 0x3F, 0)     /* one-bit audio: divider */                              \
    X(AUD_TX_DSD_WIDTH, TX_CORE, 0x00, 0xB4, 0x3F, 0)       /* one-bit audio: width (channels) */                     \
    X(AUD_TX_CHANNEL_MASK, TX_CORE, 0x00, 0xDA, 0xFF, 0)    /* one-bit audio channel mask, 4 bytes */                 \
    X(AUD_TX_N_LOW, TX_CORE, 0x00, 0x05, 0xFF, 0)           /* N bits 0-7 */                                          \
    X(AUD_TX_N_MID, TX_CORE, 0x00, 0x06, 0xFF, 0)           /* N bits 8-15 */                                         \
    X(AUD_TX_N_HIGH, TX_CORE, 0x00, 0x07, 0x0F, 0)          /* N bits 16-19, written 0 */                             \
    X(AUD_TX_ACR_RESET, TX_CORE, 0x00, 0x4F, 0x01, 0)       /* audio clock regeneration reset, pulsed on a new N */   \
    X(AUD_TX_PACKETS, TX_CORE, 0x00, 0x51, 0x02, 1)         /* audio sample packets sent */                           \
    X(AUD_TX_UPDATE, TX_PACKET, 0x00, 0x64, 0xFF, 0)        /* value + 1, then back: new audio taken */               \
    /* Video parameters of the general control packets and the AV configuration */                                    \
    X(PKT_RX_AVMUTE, RX_CORE, 0x00, 0x00, 0x01, 0)          /* the source's AV mute */                                \
    X(PKT_RX_VIDEO_FLAG, RX_VIDEO, 0x00, 0x81, 0x01, 0)     /* copied into the video content */                       \
    X(PKT_TX_GCP_CLEAR_AVMUTE, TX_CORE, 0x00, 0x52, 0x80, 7) /* general control packet: Clear_AVMUTE */               \
    X(PKT_TX_GCP_SET_AVMUTE, TX_CORE, 0x00, 0x52, 0x40, 6)  /* general control packet: Set_AVMUTE */                  \
    X(PKT_TX_GCP_COLOR_DEPTH, TX_CORE, 0x00, 0x53, 0x0F, 0) /* RPT_PKT_GCP_DEPTH_* */                                 \
    X(PKT_TX_HSYNC_POLARITY, TX_CORE, 0x00, 0x1F, 0x02, 1)  /* the inverse of the input's polarity */                 \
    X(PKT_TX_VSYNC_POLARITY, TX_CORE, 0x00, 0x1F, 0x01, 0)  /* the same for VSync */                                  \
    X(PKT_TX_PIXEL_REPEAT, TX_CORE, 0x00, 0x23, 0x30, 4)    /* output pixel repetition */                             \
    X(PKT_TX_PIXEL_REPEAT2, TX_CORE, 0x00, 0x23, 0x0C, 2)   /* written with the same value */                         \
    X(PKT_TX_FORMAT_MODE, TX_CORE, 0x00, 0x23, 0xC0, 6)     /* always written 2 */                                    \
    /* Input sync flags on the Rx core page (the timing values are the VP_IN_* rows) */                               \
    X(PKT_RX_SYNC_FLAGS, RX_CORE, 0x00, 0x0C, 0xE0, 5)      /* 1 interlaced, 2 VSync, 4 HSync polarity */             \
    /* EDID RAM of the inputs: the window of page 0x10 (RAM and half chosen by EDID_RAM_SELECT and */                 \
    /* EDID_RAM_HALF), where its physical address lies, and who is served from it */                                  \
    X(EDID_RAM, FIXED, 0x10, 0x00, 0xFF, 0)                 /* 256 bytes of the selected RAM and half */              \
    X(EDID_RAM1_SPA_OFFSET, FIXED, 0x26, 0x71, 0xFF, 0)     /* EDID offset of RAM 1's physical address */             \
    X(EDID_RAM2_SPA_OFFSET, FIXED, 0x26, 0x7F, 0xFF, 0)     /* the same for RAM 2 */                                  \
    /* Physical address copies of the inputs 1.. that have registers of their own, 2 bytes big-endian */              \
    X(EDID_INPUT_SPA, FIXED, 0x26, 0x52, 0xFF, 0)           /* input 1; input n RPT_EDID_INPUT_SPA_STEP (n - 1) on */ \
    X(EDID_INPUT_RAM, FIXED, 0x26, 0x7D, 0x0F, 0)           /* bit n: RAM served to input n (0 RAM 1, 1 RAM 2) */     \
    X(EDID_ENABLE, FIXED, 0x26, 0x77, 0x04, 2)              /* the inputs' DDC buses serve the EDID RAMs */           \
    X(EDID_DDC_ENABLE, FIXED, 0x26, 0x74, 0x0F, 0)          /* bit n: input n's DDC bus serves the EDID */            \
    /* Sink EDID read by an output's EDID engine */                                                                   \
    X(TX_DDC_STATE, TX_MAIN, 0x00, 0xC8, 0x0F, 0)         /* DDC master: RPT_TX_AUTH_*, RPT_EDID_DDC_ERROR */

// Step from an interrupt latch of Rx core 0 to core 1's copy on the two-core
// chips: registers 0x30-0x3D move up by 0x10, 0x50-0x6A (with the HDCP latch
// 0x5F) by 0x20.
constexpr uint8_t RptIntCore1Step(uint8_t u8Reg) {
    return (u8Reg >= 0x30 && u8Reg <= 0x3D) ? 0x10 : (u8Reg >= 0x50 && u8Reg <= 0x6A) ? 0x20 : 0;
}
// Audio packet kinds the input finds (RX_PKT_STATUS_IF bits).
constexpr uint8_t RPT_AUD_RX_SAMPLES = 0x04;  // audio sample packets
constexpr uint8_t RPT_AUD_RX_ONE_BIT = 0x08;  // one-bit (DSD) audio
constexpr uint8_t RPT_AUD_RX_DST = 0x10;      // DST (compressed one-bit) audio
constexpr uint8_t RPT_AUD_RX_HBR = 0x20;      // high-bit-rate audio
// Register step from output 4's (Tx core 0's) audio FIFO flags to the other's.
constexpr uint8_t RPT_AUD_TX_FIFO_STEP = 0x10;
// Colour depth codes of the general control packet (PKT_TX_GCP_COLOR_DEPTH).
constexpr uint8_t RPT_PKT_GCP_DEPTH_NONE = 0;  // not indicated
constexpr uint8_t RPT_PKT_GCP_DEPTH_24 = 4;
constexpr uint8_t RPT_PKT_GCP_DEPTH_30 = 5;
constexpr uint8_t RPT_PKT_GCP_DEPTH_36 = 6;
// DDC master state of an EDID read that failed.
constexpr uint8_t RPT_EDID_DDC_ERROR = 1;
// The EDID RAM (RAM 1 or 2) that serves an input.
typedef enum {
    RPT_EDID_RAM_SHARED = 0,   // RAM 1 serves every input
    RPT_EDID_RAM_BY_PORT = 1,  // inputs 0 and 1 have RAM 1 and RAM 2, the others none
    RPT_EDID_RAM_BY_CORE = 2,  // the RAM of the input's Rx core 0 or 1
} RPT_EDID_RAM_E;
constexpr uint8_t RPT_EDID_RAMS = 2;
// Register step between the inputs' physical-address copies (EDID_INPUT_SPA).
constexpr uint8_t RPT_EDID_INPUT_SPA_STEP = 2;

// (end of the pkt rows)

// ---------------------------------------------------------------------------
// Outputs: Tx control, clock and PLL, TMDS, scrambling, sink hot-plug mirrors, device control (page 0x00).
#define RPT_FIELDS_TX(X)                                                                              \
    /* Chip control page: one bit per output, bit k for output 4 + k */                              \
    X(TX_HPD_MIRROR, FIXED, 0x00, 0x90, 0x0F, 0)      /* the drivers' copy of the sink's hot-plug */ \
    X(TX_HDCP_MODE_LATCH, FIXED, 0x00, 0x93, 0x0F, 0) /* 0 while the two mode bits change, then 1 */   \
    X(TX_HDCP_MODE_ON, FIXED, 0x00, 0x94, 0x0F, 0)    /* HDCP on (versions 3 to 6) */                  \
    X(TX_HDCP_MODE_22, FIXED, 0x00, 0x95, 0x0F, 0)    /* HDCP 2.2 (versions 5 and 6), else 1.4 */      \
    /* rpt2k1 audio and video routes (chip control page 0x00, routing page 0x01) */                  \
    X(TX_AUDIO_SOURCE, FIXED, 0x00, 0x08, 0x70, 4)    /* audio source of outputs 4 and 5 */            \
    X(TX_AUDIO_OUT_SOURCE, FIXED, 0x00, 0x0A, 0x70, 4) /* source of audio output 8 */                  \
    X(TX_ROUTE_CORE_4, FIXED, 0x01, 0x09, 0x03, 0)    /* Tx core of output 4 */                        \
    X(TX_ROUTE_CORE_5, FIXED, 0x01, 0x09, 0x30, 4)    /* Tx core of output 5 */                        \
    X(TX_ROUTE_32_SOURCE, FIXED, 0x01, 0x04, 0x70, 4) /* source of video destination 32 */             \
    /* Clock page of output 4; output 5 (7) at RPT_TX_CLOCK_STEP on, except on a chip with one Tx PLL */ \
    X(TX_PLL_RESET, TX_CLOCK, 0x00, 0x86, 0x01, 0)    /* 1 then 0 resets the Tx PLL */                 \
    X(TX_PLL_LOCKED, TX_CLOCK, 0x00, 0x8C, 0x80, 7)   /* PLL lock as the output starts (to pass 5) */  \
    X(TX_CLK_DIVISOR, TX_CLOCK, 0x00, 0x8C, 0x1F, 0)  /* pixel clock: count >> 8 / divisor */          \
    X(TX_CLK_MULTIPLIER, TX_CLOCK, 0x00, 0x8D, 0x07, 0) /* x multiplier: 11 bits, 0x8E the low byte */ \
    X(TX_CLK_SHIFT, TX_CLOCK, 0x00, 0x8F, 0x07, 0)    /* / (5 << shift) */                             \
    X(TX_CLK_COUNT, TX_CLOCK, 0x00, 0x90, 0x03, 0)    /* clock count: 18 bits, 0x91 and 0x92 below */ \
    X(TX_PLL_LOCK_KEPT, TX_CLOCK, 0x00, 0x9B, 0x08, 3) /* PLL lock of a running output (after pass 5) */ \
    X(TX_CLK_SHIFT_4, TX_CLOCK, 0x00, 0xEC, 0x70, 4)  /* one Tx PLL: the shift of output 4 */          \
    X(TX_CLK_SHIFT_5, TX_CLOCK, 0x00, 0xEC, 0x07, 0)  /* one Tx PLL: the shift of output 5 */          \
    X(TX_CLK_RANGE, FIXED, 0x02, 0x01, 0xFF, 0)       /* 0x00 or 0x0F: switched when a count's low byte \
                                                         reads 0x00 or 0xFF */                          \
    X(TX_SCRAMBLE, FIXED, 0x02, 0x02, 0x0F, 0)        /* two-core chips: output 4 + k scrambled, bit k */ \
    /* PLL check: two 18-bit frequency counters of a port's PLL (input 0's here, the others at the     \
       steps of the drivers' table, on page 0x02 or 0x04) and the PLL's restart bit (output 4's) */     \
    X(TX_PLL_FREQ_A, TX_CLOCK, 0x00, 0x33, 0x03, 0)                                                   \
    X(TX_PLL_FREQ_B, TX_CLOCK, 0x00, 0x36, 0x03, 0)                                                   \
    X(TX_PLL_RESTART, FIXED, 0x05, 0x52, 0x40, 6)     /* 1 then 0 when the counters disagree */        \
    /* Tx main page: sink set-up and run state */                                                    \
    X(TX_SINK_CAP_SEL0, TX_MAIN, 0x00, 0x01, 0x01, 0) /* written 0 by the sink capability set-up */    \
    X(TX_SINK_CAP_SEL1, TX_MAIN, 0x00, 0x01, 0x02, 1) /* written 1 by the sink capability set-up */    \
    X(TX_SINK_CAPS, TX_MAIN, 0x00, 0x02, 0xFF, 0)     /* the sink bits below, 0 after a Tx reset */    \
    X(TX_SINK_SCDC, TX_MAIN, 0x00, 0x02, 0x01, 0)     /* sink takes SCDC set-up (capability bit 0); 0 \
                                                         while the output set-up writes SCDC itself */  \
    X(TX_SINK_CAP1, TX_MAIN, 0x00, 0x02, 0x02, 1)     /* written 0 by the sink capability set-up */    \
    X(TX_RUN_CTRL, TX_MAIN, 0x00, 0x03, 0xFF, 0)      /* 0 after a Tx reset */                         \
    X(TX_RUN, TX_MAIN, 0x00, 0x03, 0x01, 0)           /* set once locked; held 1 while the BKSV is read */ \
    /* Tx main page: HDCP engines (1.4 here, 2.2 on the Tx HDCP 2.2 page) */                         \
    X(TX_HDCP_ENGINE, TX_MAIN, 0x00, 0xB0, 0x10, 4)   /* 0 while the HDCP mode changes and for version 0 */ \
    X(TX_HDCP_ERROR, TX_MAIN, 0x00, 0xC5, 0x80, 7)    /* HDCP 1.4 error */                             \
    /* Tx main page: DDC engine and EDID read */                                                     \
    X(TX_DDC_RESET, TX_MAIN, 0x00, 0x97, 0x80, 7)      /* 1 after a failed DDC read; clears the HDCP 1.4 error */ \
    X(TX_DDC_STAT_LATCH, TX_MAIN, 0x00, 0xAA, 0x01, 0) /* 0 then 1 takes a new DDC status word */      \
    X(TX_DDC_STAT, TX_MAIN, 0x00, 0xAB, 0x07, 0)      /* DDC status word: 11 bits, 0xAC the low byte; \
                                                         RPT_TX_DDC_STAT_FAILED on a failure */         \
    X(TX_EDID_CONTROL, TX_MAIN, 0x00, 0xC4, 0xFF, 0)  /* 0 at a port reset */                          \
    X(TX_DDC_FAILED, TX_MAIN, 0x00, 0xC5, 0x08, 3)    /* the DDC engine failed */                      \
    /* Tx main page: TMDS output */                                                                  \
    X(TX_TMDS_CHANNELS, TX_MAIN, 0x00, 0xD1, 0xF0, 4) /* the four TMDS channels on, one bit each */    \
    X(TX_PHY_CTRL, TX_MAIN, 0x00, 0xD4, 0xFF, 0)      /* set per chip, output and clock band */        \
    X(TX_LINK_STATE, TX_MAIN, 0x00, 0xDE, 0xFF, 0)    /* RPT_TX_LINK_STUCK: the output needs a reset */ \
    X(TX_LINK_STATE_CLEAR, TX_MAIN, 0x00, 0xDE, 0x80, 7) /* 1 then 0 clears a stuck state */           \
    X(TX_TMDS_OUTPUT, TX_MAIN, 0x00, 0xF2, 0xFF, 0)   /* RPT_TX_TMDS_OUTPUT_ON or _OFF */              \
    X(TX_TMDS_DRIVING, TX_MAIN, 0x00, 0xF2, 0x80, 7)  /* the TMDS output is on (HDCP waits for it) */  \
    X(TX_RESTART, TX_MAIN, 0x00, 0xF4, 0x10, 4)       /* active low: 0 then 1 restarts the output */   \
    /* rpt2k1: clock ratio 1/40 and scrambling, each with its load bit (both follow the decision to  \
       scramble, so which bit is the ratio is not known) */                                          \
    X(TX_SCR_RATIO_LOAD, TX_MAIN, 0x00, 0xF1, 0x10, 4) /* written 1 before TX_SCR_RATIO changes */     \
    X(TX_SCR_RATIO, TX_MAIN, 0x00, 0xF1, 0x20, 5)                                                     \
    X(TX_SCR_ENABLE_LOAD, TX_MAIN, 0x00, 0xF1, 0x40, 6) /* written 1 after TX_SCR_ENABLE changed */    \
    X(TX_SCR_ENABLE, TX_MAIN, 0x00, 0xF1, 0x80, 7)                                                    \
    /* Tx HDCP 2.2 page */                                                                           \
    X(TX_HDCP2_SETUP, TX_HDCP2, 0x00, 0x08, 0x01, 0)  /* set by the Tx reset */                        \
    X(TX_HDCP2_ENGINE, TX_HDCP2, 0x00, 0x0B, 0x02, 1) /* as TX_HDCP_ENGINE, for HDCP 2.2 */            \
    X(TX_HDCP2_OPTION, TX_HDCP2, 0x00, 0x0B, 0x40, 6) /* set by the Tx reset */                        \
    X(TX_HDCP2_ERROR_A, TX_HDCP2, 0x00, 0x0D, 0xFF, 0) /* HDCP 2.2 error bytes: any bit is an error */ \
    X(TX_HDCP2_ERROR_B, TX_HDCP2, 0x00, 0x0E, 0xFF, 0)                                                \
    X(TX_HDCP2_DDC_STATE, TX_HDCP2, 0x00, 0x13, 0xFF, 0) /* RPT_TX_HDCP2_DDC_ERROR with status 0 */    \
    X(TX_HDCP2_STATUS, TX_HDCP2, 0x00, 0x14, 0xFF, 0) /* RPT_TX_HDCP2_RUNNING while authenticated */   \
    /* Tx core page */                                                                               \
    X(TX_AUDIO_MUTE, TX_CORE, 0x00, 0x1A, 0x20, 5)    /* output audio muted */                       \
    X(TX_BLACK_MUTE, TX_CORE, 0x00, 0x4E, 0x08, 3)    /* output video black */                         \
    X(TX_PKT_ENABLE_A, TX_CORE, 0x00, 0x50, 0xFF, 0)  /* packet enable bits (the drivers' table) */    \
    X(TX_PKT_ENABLE_B, TX_CORE, 0x00, 0x51, 0xFF, 0)                                                  \
    X(TX_HDMI_MODE_SET, TX_CORE, 0x00, 0xA5, 0x80, 7) /* written 1 with TX_HDMI_MODE */                \
    X(TX_HDMI_MODE, TX_CORE, 0x00, 0xA5, 0x40, 6)     /* 1 HDMI, 0 DVI */                              \
    /* Tx packet page: staged packet enables, 15 bits (0xFC the low byte) */                         \
    X(TX_PKT_STAGED, TX_PACKET, 0x00, 0xFB, 0x7F, 0)                                                  \
    X(TX_PKT_STAGED_LO, TX_PACKET, 0x00, 0xFC, 0xFF, 0)

// Register step from output 4's clock registers to output 5's (6's to 7's).
constexpr uint8_t RPT_TX_CLOCK_STEP = 0x30;
// TX_TMDS_OUTPUT values.
constexpr uint8_t RPT_TX_TMDS_OUTPUT_ON = 0xFF;
constexpr uint8_t RPT_TX_TMDS_OUTPUT_OFF = 0x70;
// TX_LINK_STATE of an output that needs a reset.
constexpr uint8_t RPT_TX_LINK_STUCK = 3;
// TX_DDC_STAT after a failed transfer.
constexpr uint16_t RPT_TX_DDC_STAT_FAILED = 240;
// TX_DDC_STATE: HDCP 1.4 authenticated, and HDCP 2.2 (the sink is 2.2
// capable). States 3 and 5 count as HDCP 1.4 errors while the output is black.
constexpr uint8_t RPT_TX_AUTH_14_DONE = 4;
constexpr uint8_t RPT_TX_AUTH_22 = 6;
// TX_HDCP2_STATUS and TX_HDCP2_DDC_STATE values.
constexpr uint8_t RPT_TX_HDCP2_RUNNING = 0x80;
constexpr uint8_t RPT_TX_HDCP2_DDC_ERROR = 0x20;

// (end of the tx rows)

// ---------------------------------------------------------------------------
// Video path: colour conversion, video processors and their timing, routing.
// The colour and packet writer's rows (Tx converter, AVI and other packet
// buffers, audio channel status) carry CSC_, the video processors' VP_, the
// route and audio-output rows ROUTE_.
#define RPT_FIELDS_VIDEO(X)                                                                           \
    /* Tx colour-space converter of an output, on its Tx core page */                              \
    X(CSC_YCBCR_IN, TX_CORE, 0x00, 0x20, 0x08, 3)    /* 1: the output's video arrives as YCbCr */  \
    X(CSC_IN_422, TX_CORE, 0x00, 0x20, 0xF0, 4)      /* 1: its input is YCbCr 4:2:2 */              \
    X(CSC_OUT_FORMAT, TX_CORE, 0x00, 0x21, 0xC0, 6)  /* what it sends: RPT_CSC_OUT_* */             \
    X(CSC_ASPECT_16_9, TX_CORE, 0x00, 0x22, 0x02, 1) /* 1: a 16:9 picture */                        \
    X(CSC_CONTROL, TX_CORE, 0x00, 0x2B, 0xFF, 0)     /* bits 5-7 of the first coefficient byte */   \
    X(CSC_ENABLE, TX_CORE, 0x00, 0x2B, 0x80, 7)      /* converter on */                             \
    X(CSC_COEFFS, TX_CORE, 0x00, 0x2C, 0xFF, 0)      /* 24 bytes: twelve big-endian words */        \
    /* AVI InfoFrame buffer on the Tx packet page: header, then PB0 (checksum) to PB27 */          \
    X(CSC_AVI_TYPE, TX_PACKET, 0x00, 0x1F, 0xFF, 0)  /* InfoFrame type, RPT_CSC_AVI_TYPE */         \
    X(CSC_AVI_VERSION, TX_PACKET, 0x00, 0x20, 0xFF, 0)                                               \
    X(CSC_AVI_LENGTH, TX_PACKET, 0x00, 0x21, 0xFF, 0)                                                \
    X(CSC_AVI_PAYLOAD, TX_PACKET, 0x00, 0x22, 0xFF, 0) /* 28 bytes */                               \
    /* Buffers of the other packet types (first register; the writer knows each length) */         \
    X(CSC_PKT_AUDIO_IF, TX_PACKET, 0x00, 0x5D, 0xFF, 0) /* audio InfoFrame, 14 bytes */             \
    X(CSC_PKT_ACP, TX_PACKET, 0x00, 0x7F, 0xFF, 0)      /* 31 bytes each, unless said */          \
    X(CSC_PKT_SPD, TX_PACKET, 0x00, 0x3E, 0xFF, 0)                                                   \
    X(CSC_PKT_ISRC1, TX_PACKET, 0x00, 0x9E, 0xFF, 0)                                                 \
    X(CSC_PKT_ISRC2, TX_PACKET, 0x00, 0xBD, 0xFF, 0)                                                 \
    X(CSC_PKT_GAMUT, TX_PACKET, 0x00, 0xDC, 0xFF, 0)                                                 \
    X(CSC_PKT_MPEG, TX_PACKET, 0x00, 0x6E, 0xFF, 0)     /* 17 bytes */                              \
    X(CSC_PKT_VSIF, TX_PACKET, 0x00, 0x00, 0xFF, 0)     /* vendor InfoFrame, 10 bytes */            \
    X(CSC_PKT_HDR, TX_CORE, 0x00, 0x59, 0xFF, 0)        /* HDR InfoFrame */                         \
    X(CSC_PKT_EXTRA, TX_CORE, 0x00, 0x78, 0xFF, 0)      /* 32 bytes: type 15, and a copy of the */ \
                                                        /* audio, SPD and vendor InfoFrames */      \
    /* Audio channel status of an output (packet type 10), on its Tx core page */                  \
    X(CSC_CS_WRITTEN, TX_CORE, 0x00, 0x02, 0x40, 6)  /* set 1 before the status bytes are written */ \
    X(CSC_CS_MODE, TX_CORE, 0x00, 0x15, 0x03, 0)     /* CS0 bits 0-1 */                              \
    X(CSC_CS_COPY, TX_CORE, 0x00, 0x15, 0x04, 2)     /* CS0 bit 2 */                                 \
    X(CSC_CS_EMPHASIS, TX_CORE, 0x00, 0x15, 0x38, 3) /* CS0 bits 3-5 */                              \
    X(CSC_CS_CATEGORY, TX_CORE, 0x00, 0x16, 0xFF, 0) /* CS1 */                                       \
    X(CSC_CS_SOURCE, TX_CORE, 0x00, 0x17, 0x0F, 0)   /* CS2 bits 0-3 */                              \
    X(CSC_CS_ACCURACY, TX_CORE, 0x00, 0x18, 0x30, 4) /* CS3 bits 4-5 */                              \
    X(CSC_CS_LENGTH, TX_CORE, 0x00, 0x19, 0x0F, 0)   /* CS4 bits 0-3 */                              \
    X(CSC_CS_EXTRA_BIT, TX_CORE, 0x00, 0x1A, 0x40, 6) /* a further status bit, always written 0 */   \
    /* Video processor 0 / 1: mode and enable on page 0x01 (modes: values 0-5, no more is known) */ \
    X(VP_P0_MODE, FIXED, 0x01, 0x01, 0x07, 0)                                                        \
    X(VP_P0_ENABLE, FIXED, 0x01, 0x01, 0x08, 3)      /* 1: scaling, or the converter in bypass */   \
    X(VP_P1_MODE, FIXED, 0x01, 0x01, 0x70, 4)                                                        \
    X(VP_P1_ENABLE, FIXED, 0x01, 0x01, 0x80, 7)                                                      \
    /* ... and their set-up on page 0x12 */                                                        \
    X(VP_P0_VIC, FIXED, 0x12, 0x66, 0xFF, 0)         /* VIC the processor works on */               \
    X(VP_P0_DIRECT, FIXED, 0x12, 0x82, 0x01, 0)      /* 1: a stable input passed on unscaled */     \
    X(VP_P0_DIRECT_PATH, FIXED, 0x12, 0x82, 0x06, 1) /* written 3 with the direct flag, else 0 */   \
    X(VP_P0_420_IN, FIXED, 0x12, 0x78, 0x70, 4)      /* RPT_VP_420_TAKEN_IN for a 4:2:0 input */    \
    X(VP_P0_420_OUT, FIXED, 0x12, 0x78, 0x07, 0)     /* RPT_VP_420_MADE for a 4:2:0 output */       \
    X(VP_P0_TIMING_CTL, FIXED, 0x12, 0x68, 0x03, 0)  /* bit 0 VP_P0_MANUAL; rpt2k2 clears both */   \
    X(VP_P0_MANUAL, FIXED, 0x12, 0x68, 0x01, 0)      /* 1: timing from the registers below */       \
    X(VP_P0_COEFFS, FIXED, 0x12, 0x20, 0xFF, 0)      /* 24 bytes as in CSC_COEFFS */                \
    X(VP_P0_COEFF_CTL, FIXED, 0x12, 0x38, 0x03, 0)   /* bits 5-6 of the first coefficient byte */   \
    X(VP_P1_VIC, FIXED, 0x12, 0xA1, 0xFF, 0)                                                         \
    X(VP_P1_DIRECT, FIXED, 0x12, 0x92, 0x01, 0)                                                      \
    X(VP_P1_DIRECT_PATH, FIXED, 0x12, 0x92, 0x06, 1)                                                 \
    X(VP_P1_420_IN, FIXED, 0x12, 0xB3, 0x70, 4)                                                      \
    X(VP_P1_420_OUT, FIXED, 0x12, 0xB3, 0x07, 0)                                                     \
    X(VP_P1_MANUAL, FIXED, 0x12, 0xA3, 0x01, 0)                                                      \
    X(VP_P1_COEFFS, FIXED, 0x12, 0x39, 0xFF, 0)                                                      \
    X(VP_P1_COEFF_CTL, FIXED, 0x12, 0x51, 0x03, 0)                                                   \
    /* Measured input timing on the Rx core page: two-byte big-endian values, the row's mask */    \
    /* on the first byte (a 13- or 14-bit value) */                                                \
    X(VP_IN_H_ACTIVE, RX_CORE, 0x00, 0x0C, 0x1F, 0)   /* active width */                           \
    X(VP_IN_V_ACTIVE, RX_CORE, 0x00, 0x0E, 0x1F, 0)   /* active lines of a field */                \
    X(VP_IN_H_TOTAL, RX_CORE, 0x00, 0x26, 0x3F, 0)    /* total width */                            \
    X(VP_IN_H_EXTRA, RX_CORE, 0x00, 0x28, 0x1F, 0)    /* a horizontal measure only copied */        \
    X(VP_IN_H_MEASURE_A, RX_CORE, 0x00, 0x2A, 0x1F, 0) /* the two horizontal measures */            \
    X(VP_IN_H_MEASURE_B, RX_CORE, 0x00, 0x2C, 0x1F, 0) /* horizontal measure B */                   \
    X(VP_IN_V_TOTAL, RX_CORE, 0x00, 0x2E, 0x3F, 0)    /* twice the total lines */                   \
    X(VP_IN_V_EXTRA, RX_CORE, 0x00, 0x32, 0x3F, 0)    /* doubled, a vertical measure only copied */ \
    X(VP_IN_V_MEASURE_A, RX_CORE, 0x00, 0x36, 0x3F, 0) /* the two vertical measures, doubled */     \
    X(VP_IN_V_MEASURE_B, RX_CORE, 0x00, 0x3A, 0x3F, 0) /* in half lines, rounded up */              \
    /* ... and processor 0's copy of them on page 0x12 (5-bit first bytes; processor 1 */          \
    /* RPT_VP_P1_TIMING_DOWN registers lower) */                                                   \
    X(VP_T_H_TOTAL, FIXED, 0x12, 0x52, 0x1F, 0)                                                      \
    X(VP_T_H_ACTIVE, FIXED, 0x12, 0x54, 0x1F, 0)                                                     \
    X(VP_T_H_EXTRA, FIXED, 0x12, 0x56, 0x1F, 0)                                                      \
    X(VP_T_H_MEASURE_A, FIXED, 0x12, 0x58, 0x1F, 0)                                                  \
    X(VP_T_H_MEASURE_B, FIXED, 0x12, 0x5A, 0x1F, 0)                                                  \
    X(VP_T_V_TOTAL, FIXED, 0x12, 0x5C, 0x1F, 0)                                                      \
    X(VP_T_V_ACTIVE, FIXED, 0x12, 0x5E, 0x1F, 0)                                                     \
    X(VP_T_V_EXTRA, FIXED, 0x12, 0x60, 0x1F, 0)                                                      \
    X(VP_T_V_MEASURE_A, FIXED, 0x12, 0x62, 0x1F, 0)                                                  \
    X(VP_T_V_MEASURE_B, FIXED, 0x12, 0x64, 0x1F, 0)                                                  \
    /* rpt2k2's input-path lists (page 0x00) */                                                    \
    X(VP_PATH_MODE, FIXED, 0x00, 0x13, 0x01, 0)      /* mode of the list applied last */            \
    X(VP_PATH_WRITE, FIXED, 0x00, 0xFF, 0x01, 0)     /* 1 while a list is written */                \
    /* Input muxes and audio sources on page 0x00 */                                               \
    X(ROUTE_MUX_A, FIXED, 0x00, 0x01, 0x70, 4)       /* input on core 0; rpt2k6: processor 0's */  \
    X(ROUTE_MUX_B, FIXED, 0x00, 0x01, 0x07, 0)       /* input on core 1; rpt2k6: processor 1's */   \
    X(ROUTE_CORE1_OUTPUTS, FIXED, 0x00, 0x02, 0xFF, 0) /* rpt2k6: bits 0-3 outputs 4-7 on core 1 */ \
    X(ROUTE_TX4_AUDIO, FIXED, 0x00, 0x08, 0xF0, 4)   /* audio source of output 4: RPT_AUDIO_SRC_* */ \
    X(ROUTE_TX5_AUDIO, FIXED, 0x00, 0x08, 0x0F, 0)   /* ... of output 5 */                          \
    X(ROUTE_AUD8_SOURCE, FIXED, 0x00, 0x0A, 0xF0, 4) /* source of audio output 8: RPT_AUDIO_SRC_* */ \
    X(ROUTE_AUD9_SOURCE, FIXED, 0x00, 0x0A, 0x0F, 0) /* ... of audio output 9 */                    \
    X(ROUTE_AUD8_OUT, FIXED, 0x00, 0x9D, 0xFF, 0)    /* audio output 8: RPT_AUDIO_OUT_* */          \
    X(ROUTE_AUD9_OUT, FIXED, 0x00, 0x9E, 0xFF, 0)    /* audio output 9 */                           \
    /* Video sources on page 0x01 */                                                               \
    X(ROUTE_PROC0_SOURCE, FIXED, 0x01, 0x04, 0x03, 0)    /* processor 0's source: RPT_PROC_SRC_* */ \
    X(ROUTE_PROC0_SOURCE_B0, FIXED, 0x01, 0x04, 0x01, 0) /* its bit 0, cleared alone when an */     \
    X(ROUTE_PROC1_SOURCE_B0, FIXED, 0x01, 0x04, 0x10, 4) /* input feeds processor 0 / 1 */          \
    X(ROUTE_TX4_VIDEO, FIXED, 0x01, 0x05, 0x07, 0)       /* output 4's source RPT_VIDEO_SRC_*; 4 calibrating */ \
    X(ROUTE_TX5_VIDEO, FIXED, 0x01, 0x05, 0x38, 3)   /* ... of 5 (rpt2k6: of Tx core 0 / 1) */      \
    /* Audio of the input feeding an audio output */                                              \
    X(ROUTE_IN_AUDIO_RATE, RX_CORE, 0x00, 0x14, 0x07, 0) /* 1 for a listed sample rate, else 0 */   \
    X(ROUTE_IN_CHANNELS_SET, RX_VIDEO, 0x00, 0x8A, 0x40, 6) /* 1: the count below is used */        \
    X(ROUTE_IN_CHANNELS, RX_VIDEO, 0x00, 0x8A, 0x3F, 0) /* channel count of audio output 8 */

// Codes of the video rows. What the Tx converter sends (CSC_OUT_FORMAT):
constexpr uint8_t RPT_CSC_OUT_RGB = 0, RPT_CSC_OUT_YCBCR444 = 1, RPT_CSC_OUT_YCBCR422 = 3;
constexpr uint8_t RPT_CSC_AVI_TYPE = 0x82;  // InfoFrame type of the AVI header (CSC_AVI_TYPE)
// The processor's 4:2:0 bits (VP_Pn_420_IN / _OUT).
constexpr uint8_t RPT_VP_420_TAKEN_IN = 4, RPT_VP_420_MADE = 3;
// Processor 1's timing registers sit this far below processor 0's (VP_T_*).
constexpr uint8_t RPT_VP_P1_TIMING_DOWN = 0x4F;
// Video source of an output (ROUTE_TXn_VIDEO): Rx core 0 / 1, video
// processor 0 / 1, the further video source (port 28), none.
constexpr uint8_t RPT_VIDEO_SRC_CORE0 = 0, RPT_VIDEO_SRC_CORE1 = 1, RPT_VIDEO_SRC_PROC0 = 2, RPT_VIDEO_SRC_PROC1 = 3,
                  RPT_VIDEO_SRC_PORT28 = 4, RPT_VIDEO_SRC_NONE = 7;
// Source of video processor 0 (ROUTE_PROC0_SOURCE): the input, port 16, port 28.
constexpr uint8_t RPT_PROC_SRC_INPUT = 0, RPT_PROC_SRC_PORT16 = 2, RPT_PROC_SRC_PORT28 = 3;
// Audio source of an output or an audio output (ROUTE_TXn_AUDIO,
// ROUTE_AUDn_SOURCE): the input on Rx core 0 / 1, the audio returned by the
// sink of output 4 / 5 / 6 / 7, audio input 10 / 11.
constexpr uint8_t RPT_AUDIO_SRC_NONE = 0, RPT_AUDIO_SRC_CORE0 = 1, RPT_AUDIO_SRC_CORE1 = 2, RPT_AUDIO_SRC_TX4 = 3,
                  RPT_AUDIO_SRC_TX5 = 4, RPT_AUDIO_SRC_IN10 = 5, RPT_AUDIO_SRC_IN11 = 6, RPT_AUDIO_SRC_TX6 = 7,
                  RPT_AUDIO_SRC_TX7 = 8;
// Audio output state (ROUTE_AUDn_OUT): off; on for PCM from an input; on
// for other audio and for audio returned by a sink.
constexpr uint8_t RPT_AUDIO_OUT_OFF = 0xFF, RPT_AUDIO_OUT_PCM = 0x00, RPT_AUDIO_OUT_OTHER = 0xEF;
// rpt2k6: ROUTE_CORE1_OUTPUTS for adaptive-bind values 0-5 (outputs 6-7,
// 5-7, 5-6, 4-7, 4-6, 4-5 on core 1).
constexpr uint8_t RPT_CORE1_OUTPUTS_BY_BIND[6] = {0x0C, 0x0A, 0x06, 0x09, 0x05, 0x03};

// (end of the video rows)

// ---------------------------------------------------------------------------
// Device set-up and ports: initialisation, clock calibration, port and core enables.
#define RPT_FIELDS_PORT(X)                                                                           \
    /* Chip control on page 0x00 */                                                                  \
    X(DEV_SOFT_RESET, FIXED, 0x00, 0xFF, 0x80, 7)     /* 0, 1, then 0 a hundred times */             \
    X(PORT_TX_RESET, FIXED, 0x00, 0x02, 0xF0, 4)      /* output reset, bit 4 + (port - 4) */         \
    X(PORT_TX_ARC_OFF, FIXED, 0x00, 0x8F, 0x03, 0)    /* 1 turns an output's audio return off */     \
    X(PORT_TX_RESET_PULSE, FIXED, 0x00, 0xF7, 0x0F, 0) /* pulsed per output, bit (port - 4) */       \
    /* Input hot-plug, bit n for input n; rpt2k1 keeps to bits 0-1 (u8HpaMask) */                    \
    X(PORT_HPA_ASSERT, FIXED, 0x00, 0xBB, 0x0F, 0)    /* hot-plug raised on the input */             \
    X(PORT_HPA_MIRROR, FIXED, 0x00, 0xB2, 0x0F, 0)    /* its mirror: after it on a raise, before on a drop */ \
    X(PORT_HPA_COMPANION_1, FIXED, 0x00, 0xB5, 0x0F, 0) /* written on every hot-plug change */       \
    X(PORT_HPA_COMPANION_2, FIXED, 0x00, 0xB6, 0x0F, 0) /* bit n: input n's hot-plug companion; its equaliser run flag */ \
    X(PORT_RX_HDCP_ENABLE, FIXED, 0x00, 0xBE, 0x03, 0) /* bit n: HDCP of the input on Rx core n */   \
    /* Input DDC, and the pulses (1 then 0) that tell the core its input's hot-plug dropped */       \
    X(PORT_RX_UNPLUG_PULSE, RX_CORE, 0x00, 0xBE, 0x10, 4) /* on the Rx core page */                  \
    X(PORT_RX_UNPLUG_PULSE_HDCP2, RX_HDCP2, 0x00, 0x1C, 0x01, 0) /* on the Rx HDCP 2.2 page */       \
    X(PORT_RX_PHY_EQ_SETUP, RX_PHY, 0x00, 0x03, 0xFF, 0) /* written 3 before a new equaliser run */  \
    /* Output reset pulses of the Tx reset sequence */                                               \
    X(PORT_TX_CORE_RESET, TX_CORE, 0x00, 0xA6, 0x20, 5) /* pulsed on the Tx core page */             \
    /* Colour conversion for a DVI sink, on the Tx core page */                                      \
    X(PORT_CSC_MODE, TX_CORE, 0x00, 0x2B, 0x60, 5)    /* the same bits of the table's first byte */  \
    /* Clock calibration */                                                                          \
    X(CLK_CAL_TRIM_CTL, FIXED, 0x01, 0xC5, 0xFF, 0)   /* with CLK_CAL_TRIM: the trim written after */ \
    X(CLK_CAL_TRIM, FIXED, 0x01, 0xC6, 0xFF, 0)       /* a rejected result (values not known) */     \
    X(CLK_CAL_RESULT, FIXED, 0x02, 0x91, 0xFF, 0)     /* accepted in 129..149 */                     \
    X(CLK_CAL_STATUS, FIXED, 0x02, 0x9C, 0xFF, 0)     /* RPT_CLK_CAL_READY when measured */          \
    /* Slot n of page 0x15 (rpt2k1): data at 0x72 + 5n, control at 0x76 + 5n */                      \
    X(DEV_SLOT_DATA, FIXED, 0x15, 0x72, 0xFF, 0)      /* four bytes */                               \
    X(DEV_SLOT_CTL, FIXED, 0x15, 0x76, 0xFF, 0)       /* value << 2, bit 1 pulsed to load */         \
    /* CEC controller */                                                                             \
    X(CEC_TX_BUFFER, CEC, 0x00, 0x00, 0xFF, 0)        /* 16 bytes: header, opcode, operands */       \
    X(CEC_SETUP, CEC, 0x00, 0x12, 0x70, 4)            /* written 3 when CEC is enabled */            \
    X(CEC_TX_STATUS_LO, CEC, 0x00, 0x14, 0x0F, 0)     /* transmit status, low and high nibble */     \
    X(CEC_TX_STATUS_HI, CEC, 0x00, 0x14, 0xF0, 4)     /* (high nibble) */                            \
    X(CEC_RX_ENABLE, CEC, 0x00, 0x4A, 0x08, 3)        /* set when CEC is enabled */                  \
    X(CEC_LOG_ADDR_ENABLE, CEC, 0x00, 0x4B, 0x10, 4)  /* logical-address slot 0 (slots 1-2 above) */ \
    X(CEC_LOG_ADDR, CEC, 0x00, 0x4C, 0x0F, 0)         /* logical address of slot 0 */                \
    X(CEC_ENABLE, CEC, 0x00, 0x4E, 0x03, 0)           /* the CEC record's enable byte */             \
    X(CEC_PHYS_ADDR, CEC, 0x00, 0x80, 0xFF, 0)        /* two bytes, big-endian */

// The calibration status of a finished measurement (CLK_CAL_STATUS).
constexpr uint8_t RPT_CLK_CAL_READY = 0x20;
// rpt2k1's slots of page 0x15: slot n's registers RPT_DEV_SLOT_STEP n on.
constexpr uint8_t RPT_DEV_SLOT_STEP = 5;
constexpr uint8_t RPT_DEV_SLOTS = 28;

// (end of the port rows)

#define RPT_FIELDS(X)                                                                                 \
    RPT_FIELDS_BASE(X)                                                                                \
    RPT_FIELDS_RX(X) RPT_FIELDS_HDCP(X) RPT_FIELDS_PKT(X) RPT_FIELDS_TX(X) RPT_FIELDS_VIDEO(X) RPT_FIELDS_PORT(X)

typedef enum {
#define RPT_FIELD_ENUM(name, kind, page, reg, mask, shift) RPT_F_##name,
    RPT_FIELDS(RPT_FIELD_ENUM)
#undef RPT_FIELD_ENUM
    RPT_F_COUNT
} RPT_FIELD_E;

inline constexpr RPT_FIELD_S g_astRptFields[RPT_F_COUNT] = {
#define RPT_FIELD_ROW(name, kind, page, reg, mask, shift) {#name, RPT_PAGE_##kind, page, reg, mask, shift},
    RPT_FIELDS(RPT_FIELD_ROW)
#undef RPT_FIELD_ROW
};

constexpr const RPT_FIELD_S& RptField(RPT_FIELD_E enField) { return g_astRptFields[enField]; }

// Every row's shift is the lowest bit of its mask, and a port or core field
// leaves its page 0.
constexpr bool RptFieldsWellFormed() {
    for (const RPT_FIELD_S& f : g_astRptFields) {
        if (f.u8Mask == 0 || f.u8Shift > 7 || ((f.u8Mask >> f.u8Shift) & 1) == 0) return false;
        if ((f.u8Mask & ((1u << f.u8Shift) - 1)) != 0) return false;
        if (f.enPage != RPT_PAGE_FIXED && f.u8Page != 0) return false;
    }
    return true;
}
static_assert(RptFieldsWellFormed(), "register field rows: shift at the mask's lowest bit, page 0 unless fixed");

// Register step between the per-input copies of a field (RX_5V) and the
// per-output ones (TX_HPD_DROP).
constexpr uint8_t RPT_RX_5V_STEP = 4;
constexpr uint8_t RPT_TX_HPD_DROP_STEP = 4;
// Register step from output 4's CEC transmit results to output 5's.
constexpr uint8_t RPT_CEC_FLAGS_STEP = 0x10;
// CEC receive buffers: 17 bytes each from these registers, the last one
// holding the length.
constexpr uint8_t RPT_CEC_RX_BUFFERS[3] = {0x15, 0x27, 0x38};
constexpr uint8_t RPT_CEC_RX_LEN_OFFSET = 16;

// Fields with per-port copies at a fixed register step: X(field, step,
// copies). Copy n (from 0) lies n steps past the row's register; the trace
// printer names it FIELD[n].
#define RPT_FIELD_COPIES(X)                                                 \
    X(RX_5V, RPT_RX_5V_STEP, 4)                                             \
    X(RX_PLL_UNLOCK, RPT_RX_PLL_UNLOCK_STEP, 4)                             \
    X(RX_PLL_UNLOCK_ACK, RPT_RX_PLL_UNLOCK_STEP, 4)                         \
    X(RX_TMDS_COUNT, RPT_RX_CLOCK_ODD_STEP, 2)                              \
    X(RX_TMDS_COUNT_SHIFT, RPT_RX_CLOCK_ODD_STEP, 2)                        \
    X(TX_HPD_DROP, RPT_TX_HPD_DROP_STEP, 4)                                 \
    X(TX_HPD_DROP_ACK, RPT_TX_HPD_DROP_STEP, 4)                             \
    X(TX_PLL_RESET, RPT_TX_CLOCK_STEP, 2)                                   \
    X(TX_PLL_LOCKED, RPT_TX_CLOCK_STEP, 2)                                  \
    X(TX_CLK_DIVISOR, RPT_TX_CLOCK_STEP, 2)                                 \
    X(TX_CLK_MULTIPLIER, RPT_TX_CLOCK_STEP, 2)                              \
    X(TX_CLK_SHIFT, RPT_TX_CLOCK_STEP, 2)                                   \
    X(TX_CLK_COUNT, RPT_TX_CLOCK_STEP, 2)                                   \
    X(TX_PLL_LOCK_KEPT, RPT_TX_CLOCK_STEP, 2)                               \
    X(CEC_TX_DONE, RPT_CEC_FLAGS_STEP, 2)                                   \
    X(CEC_TX_DONE_ACK, RPT_CEC_FLAGS_STEP, 2)                               \
    X(CEC_TX_RETRY, RPT_CEC_FLAGS_STEP, 2)                                  \
    X(CEC_TX_RETRY_ACK, RPT_CEC_FLAGS_STEP, 2)                              \
    X(CEC_TX_FAILED, RPT_CEC_FLAGS_STEP, 2)                                 \
    X(CEC_TX_FAILED_ACK, RPT_CEC_FLAGS_STEP, 2)                             \
    X(AUD_TX_FIFO_FULL, RPT_AUD_TX_FIFO_STEP, 2)                            \
    X(AUD_TX_FIFO_FULL_ACK, RPT_AUD_TX_FIFO_STEP, 2)                        \
    X(EDID_INPUT_SPA, RPT_EDID_INPUT_SPA_STEP, 3)                           \
    X(DEV_SLOT_DATA, RPT_DEV_SLOT_STEP, RPT_DEV_SLOTS)                      \
    X(DEV_SLOT_CTL, RPT_DEV_SLOT_STEP, RPT_DEV_SLOTS)

typedef struct RPT_FIELD_COPIES_S {
    RPT_FIELD_E enField;
    uint8_t u8Step;
    uint8_t u8Copies;
} RPT_FIELD_COPIES_S;

inline constexpr RPT_FIELD_COPIES_S g_astRptFieldCopies[] = {
#define RPT_FIELD_COPIES_ROW(field, step, copies) {RPT_F_##field, step, copies},
    RPT_FIELD_COPIES(RPT_FIELD_COPIES_ROW)
#undef RPT_FIELD_COPIES_ROW
};

// The last copy of each field stays on its page.
constexpr bool RptFieldCopiesFit() {
    for (const RPT_FIELD_COPIES_S& c : g_astRptFieldCopies)
        if (c.u8Copies < 2 || RptField(c.enField).u8Reg + c.u8Step * (c.u8Copies - 1) > 0xFF) return false;
    return true;
}
static_assert(RptFieldCopiesFit(), "field copies: two or more, the last on the field's page");

#endif  // RX_PLATFORM_RPT_REGS_H
