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
    X(RX_HDMI_MODE_STATUS, FIXED, 0x03, 0x35, 0x20, 5)        /* 1 HDMI, 0 DVI (mirror of RX_HDMI_MODE) */             \
    X(RX_AV_MUTE, FIXED, 0x03, 0x36, 0x20, 5)                 /* the source asks for AV mute */                        \
    X(RX_LOCK_LOST, FIXED, 0x03, 0x38, 0x01, 0)               /* lock lost (either latch drops both lock bits) */      \
    X(RX_LOCK_LOST_ACK, FIXED, 0x03, 0x38, 0x04, 2)           /* both latches are acknowledged together */             \
    X(RX_LOCK_LOST2, FIXED, 0x03, 0x38, 0x10, 4)                                                                       \
    X(RX_LOCK_LOST2_ACK, FIXED, 0x03, 0x38, 0x40, 6)                                                                   \
    /* Rx core page */                                                                                                 \
    X(RX_AUDIO_LAYOUT, RX_CORE, 0x00, 0x00, 0x02, 1)          /* audio sample layout: 0 two channels, 1 more */        \
    X(RX_PIXEL_REPEAT, RX_CORE, 0x00, 0x03, 0x0F, 0)          /* pixel repetition factor - 1 */                        \
    X(RX_DEEP_COLOR, RX_CORE, 0x00, 0x03, 0x30, 4)            /* colour depth, RPT_RX_DEEP_COLOR_* */                  \
    X(RX_EQ_CHANNELS_GOOD, RX_CORE, 0x00, 0x22, 0x04, 2)      /* set when a run left all three channels good */        \
    X(RX_AUDIO_RESET_REQ, RX_CORE, 0x00, 0x7A, 0x01, 0)       /* audio reset asked by the audio interrupt */           \
    X(RX_AUDIO_RESET_REQ2, RX_CORE, 0x00, 0x7A, 0x02, 1)      /* handling, set and cleared with the request */         \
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
    X(RX_PKT_STATUS_IF, RX_VIDEO, 0x00, 0x19, 0xFF, 0)        /* InfoFrames (and the audio coding bits 2-5) */         \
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
    /* One bit per input (input n: the field's bit n). RX_EQ_INPUT_FLAG is set while a channel still */                \
    /* works and cleared when a channel asks for a new run after an enhanced one; the hot-plug code */                 \
    /* writes the same register. RX_EQ_RUN_END is pulsed 0 then 1 when a run has been set up. */                       \
    X(RX_EQ_INPUT_FLAG, FIXED, 0x00, 0xB6, 0x0F, 0)                                                                    \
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
    X(HDCP_TX_BKSV_HOLD, TX_MAIN, 0x00, 0x03, 0x01, 0)        /* held 1 while the BKSV is read over DDC */             \
    X(HDCP_TX_BKSV_CLEAR, TX_MAIN, 0x00, 0x97, 0x40, 6)       /* 1 clears BKSV ready */                                \
    X(HDCP_TX_ERROR_CLEAR, TX_MAIN, 0x00, 0x97, 0x80, 7)      /* 1 clears the HDCP error */                            \
    X(HDCP_TX_CIPHER_AUX, TX_MAIN, 0x00, 0xB0, 0x10, 4)       /* companion bit of the HDCP 1.4 cipher */               \
    X(HDCP_TX_CIPHER, TX_MAIN, 0x00, 0xB0, 0x80, 7)           /* HDCP 1.4 cipher enable */                             \
    X(HDCP_TX_BKSV, TX_MAIN, 0x00, 0xBF, 0xFF, 0)             /* five BKSV bytes, the last (0xC3) first */             \
    X(HDCP_TX_BKSV_READY2, TX_MAIN, 0x00, 0xC5, 0x20, 5)      /* BKSV ready, second source */                          \
    X(HDCP_TX_DEVICE_COUNT, TX_MAIN, 0x00, 0xC7, 0x7F, 0)     /* Bstatus device count */                               \
    X(HDCP_TX_BKSV_READY, TX_MAIN, 0x00, 0xC7, 0x80, 7)                                                                \
    X(HDCP_TX_DOWNSTREAM_HDCP2, TX_MAIN, 0x00, 0xCD, 0x03, 0) /* 3: the downstream takes HDCP 2.2 */                   \
    X(HDCP_TX_READY, TX_MAIN, 0x00, 0xF2, 0x80, 7)            /* the output is ready for HDCP */                       \
    /* Tx DDC page: the downstream KSV list, entry n (from 1) at register 5 (n - 1) */                                 \
    X(HDCP_TX_KSV_LIST, TX_DDC, 0x00, 0x00, 0xFF, 0)                                                                   \
    /* Tx core page */                                                                                                 \
    X(HDCP_TX_CORE_HDMI, TX_CORE, 0x00, 0xA5, 0x40, 6)        /* the output sends HDMI (rpt2k6 cipher switch) */       \
    /* Tx HDCP 2.2 page */                                                                                             \
    X(HDCP_TX2_CIPHER, TX_HDCP2, 0x00, 0x00, 0x01, 0)         /* HDCP 2.2 cipher enable */                             \
    X(HDCP_TX2_ERROR_RELOAD, TX_HDCP2, 0x00, 0x06, 0xFF, 0)   /* two bytes, written 330 when an error is cleared */    \
    X(HDCP_TX2_CIPHER_AUX, TX_HDCP2, 0x00, 0x0B, 0x02, 1)     /* companion bit of the HDCP 2.2 cipher */               \
    X(HDCP_TX2_RESET, TX_HDCP2, 0x00, 0x0B, 0x80, 7)          /* pulsed: resets the HDCP 2.2 engine */                 \
    X(HDCP_TX2_HOLD, TX_HDCP2, 0x00, 0x28, 0x01, 0)           /* holds the HDCP 2.2 engine while set */                \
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
#define RPT_FIELDS_PKT(X)

// (end of the pkt rows)

// ---------------------------------------------------------------------------
// Outputs: Tx control, clock and PLL, TMDS, scrambling, sink hot-plug mirrors, device control (page 0x00).
#define RPT_FIELDS_TX(X)

// (end of the tx rows)

// ---------------------------------------------------------------------------
// Video path: colour conversion, video processors and their timing, routing.
#define RPT_FIELDS_VIDEO(X)

// (end of the video rows)

// ---------------------------------------------------------------------------
// Device set-up and ports: initialisation, clock calibration, port and core enables.
#define RPT_FIELDS_PORT(X)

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

#endif  // RX_PLATFORM_RPT_REGS_H
