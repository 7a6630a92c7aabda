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
#define RPT_FIELDS_RX(X)

// (end of the rx rows)

// ---------------------------------------------------------------------------
// HDCP of inputs and outputs: enables, versions, authentication state, KSV lists.
#define RPT_FIELDS_HDCP(X)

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
