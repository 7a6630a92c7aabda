// Register pages of the repeater chips: the address word of each page a port
// is served by, the register shorthands of the drivers, and the named page
// functions of each chip.
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Turns a port and a register field into a bus access. A page word is the device address with its
// low byte replaced by a page number, and 0 stands for "no such page for this port". DrvFieldWord
// picks the page from the field's page kind, the port index or the port's core; the field's
// register, mask and shift then select the bits. Reads end in DrvRdBits and writes in DrvWrBits,
// with on-change, single-bit and pulse variants layered on those two. The functions keep no state
// of their own.
constexpr uint32_t kWordPageBits = 0xFFu;  // the page is the address word's low byte

// The page of the kind serving output (port - 4).
uint32_t TxPortPage(const RPT_CHIP_S& c, const AvPort* p, RPT_PAGE_KIND_E enPageKind) {
    if (!DrvIsTx(c, p)) return 0;
    // Outputs are numbered from 4, so output 5 asks for instance 1 of the kind. The DrvIsTx test
    // has to come first, as an input's index would give an instance outside the kind.
    return DrvPortWord(p, RptKindPage(enPageKind, p->index - 4));
}

}  // namespace

uint32_t DrvWord(const AvDevice* pstDev, uint8_t u8Page) {
    if (pstDev == nullptr || pstDev->pu32Address == nullptr) return 0;
    // The old low byte is dropped, not added to: address 0x1200 or 0x12FF with page 0x35 gives
    // 0x1235 in both cases.
    return (*pstDev->pu32Address & ~kWordPageBits) | u8Page;
}

uint32_t DrvPortWord(const AvPort* pstPort, uint8_t u8Page) { return DrvWord(pstPort->device, u8Page); }

// A null device counts as not dead; DrvWord answers 0 for it instead.
bool DrvBusDead(const AvDevice* pstDev) { return pstDev != nullptr && pstDev->BusError != 0; }

uint32_t DrvTxMainPage(const RPT_CHIP_S& c, const AvPort* p) { return TxPortPage(c, p, RPT_PAGE_TX_MAIN); }
uint32_t DrvTxDdcPage(const RPT_CHIP_S& c, const AvPort* p) { return TxPortPage(c, p, RPT_PAGE_TX_DDC); }
uint32_t DrvTxHdcp2Page(const RPT_CHIP_S& c, const AvPort* p) { return TxPortPage(c, p, RPT_PAGE_TX_HDCP2); }

uint32_t DrvCecPage(const RPT_CHIP_S& c, const AvPort* p) {
    // With fixed core pages the port index plays no part. Otherwise output 4 gets instance 0,
    // output 5 gets instance 1 and any other port gets 0, meaning no page.
    if (c.bFixedCorePages) return DrvPortWord(p, RptKindPage(RPT_PAGE_CEC, 0));
    if (p->index == 4) return DrvPortWord(p, RptKindPage(RPT_PAGE_CEC, 0));
    if (p->index == 5) return DrvPortWord(p, RptKindPage(RPT_PAGE_CEC, 1));
    return 0;
}

// Core-indexed pages: the kind's core 0 / core 1 page (u8Offset pages on);
// rpt2k1 serves every port from core 0.
static uint32_t CorePage(const RPT_CHIP_S& c, const AvPort* p, RPT_PAGE_KIND_E enPageKind, uint8_t u8Offset = 0) {
    int core = c.bFixedCorePages ? 0 : p->core[0];
    // A port whose core is neither 0 nor 1, for instance 0xFF, has no core page. The test also
    // keeps RptKindPage from being asked for a core beyond the two.
    if (core != 0 && core != 1) return 0;
    // The offset walks up from the core's base page, so one page kind covers a run of consecutive
    // pages per core.
    return DrvPortWord(p, static_cast<uint8_t>(RptKindPage(enPageKind, core) + u8Offset));
}

uint32_t DrvTxCorePage(const RPT_CHIP_S& c, const AvPort* p) { return CorePage(c, p, RPT_PAGE_TX_CORE); }
uint32_t DrvTxPacketPage(const RPT_CHIP_S& c, const AvPort* p) { return CorePage(c, p, RPT_PAGE_TX_PACKET); }

uint32_t DrvRxCorePageAt(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Offset) {
    return CorePage(c, p, RPT_PAGE_RX_CORE, u8Offset);
}

// Clock pages: outputs 4-5 and inputs 0-1 on the kind's first page, the
// others on the chip's high clock page.
uint32_t DrvTxClockPage(const RPT_CHIP_S& c, const AvPort* p) {
    if (!DrvIsTx(c, p)) return 0;
    // Outputs from 6 up share one page, as do 4 and 5, so the word alone does not tell the two
    // ports of a pair apart.
    return DrvPortWord(p, p->index >= 6 ? c.u8TxClockPageHi : RptKindPage(RPT_PAGE_TX_CLOCK, 0));
}

uint32_t DrvRxClockPage(const RPT_CHIP_S& c, const AvPort* p) {
    if (!DrvIsRx(c, p)) return 0;
    // Inputs share clock pages in the same way; DrvRxEqPrepare separates them by adding
    // RPT_RX_CLOCK_ODD_STEP to the register for an odd index.
    return DrvPortWord(p, p->index >= 2 ? c.u8RxClockPageHi : RptKindPage(RPT_PAGE_RX_CLOCK, 0));
}

uint32_t DrvRxPhyPage(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Lane) {
    // The index test guards the read of pu8PhyPages below, which has u8PhyPageCount entries. Lanes
    // run from 0 to 2, on consecutive pages from the port's entry.
    if (!DrvIsRx(c, p) || u8Lane > 2 || p->index >= c.u8PhyPageCount) return 0;
    return DrvPortWord(p, static_cast<uint8_t>(c.pu8PhyPages[p->index] + u8Lane));
}

// ---------------------------------------------------------------------------

uint8_t DrvRdBits(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Mask, uint8_t u8Shift) {
    // Starting from 0 gives a defined result even if the read stores nothing.
    uint8_t v = 0;
    AvRegReadField(u32Word, u8Reg, u8Mask, u8Shift, &v);
    return v;
}

void DrvWrBits(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Val) {
    AvRegWriteField(u32Word, u8Reg, u8Mask, u8Shift, u8Val);
}

void DrvWrBitsOnChange(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Val) {
    // Cuts the value to the field's width before comparing. With mask 0x30, shift 4 and value 5,
    // 0x50 is masked to 0x10 and want is 1; comparing the raw 5 would never match and would write
    // on each call.
    uint8_t want = static_cast<uint8_t>((u8Val << u8Shift) & u8Mask) >> u8Shift;
    // Costs a register read each time, in exchange for leaving a register that already holds the
    // value unwritten.
    if (DrvRdBits(u32Word, u8Reg, u8Mask, u8Shift) != want) DrvWrBits(u32Word, u8Reg, u8Mask, u8Shift, u8Val);
}

uint8_t DrvRdByte(uint32_t u32Word, uint8_t u8Reg) { return DrvRdBits(u32Word, u8Reg, 0xFF, 0); }

void DrvWrByte(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Val) { DrvWrBits(u32Word, u8Reg, 0xFF, 0, u8Val); }

uint32_t DrvFieldWord(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField) {
    const RPT_FIELD_S& f = RptField(enField);
    switch (f.enPage) {
        // A fixed field carries its own page number, so neither the port's index nor its core
        // matters; just the device address is taken from the port.
        case RPT_PAGE_FIXED: return DrvPortWord(p, f.u8Page);
        case RPT_PAGE_TX_MAIN: return DrvTxMainPage(c, p);
        case RPT_PAGE_TX_DDC: return DrvTxDdcPage(c, p);
        case RPT_PAGE_TX_HDCP2: return DrvTxHdcp2Page(c, p);
        case RPT_PAGE_TX_CORE: return DrvTxCorePage(c, p);
        case RPT_PAGE_TX_PACKET: return DrvTxPacketPage(c, p);
        case RPT_PAGE_TX_CLOCK: return DrvTxClockPage(c, p);
        case RPT_PAGE_CEC: return DrvCecPage(c, p);
        case RPT_PAGE_RX_CORE: return DrvRxCorePageAt(c, p, 0);
        // The input core kinds from here to offset 6 are neighbours of the core's base page. The
        // offsets have to agree with those in RPT_CORE_PAGES.
        case RPT_PAGE_RX_HDCP2: return DrvRxCorePageAt(c, p, 1);
        case RPT_PAGE_RX_VIDEO: return DrvRxCorePageAt(c, p, 2);
        case RPT_PAGE_RX_CORE3: return DrvRxCorePageAt(c, p, 3);
        case RPT_PAGE_RX_INFOFRAME: return DrvRxCorePageAt(c, p, 4);
        case RPT_PAGE_RX_PACKET: return DrvRxCorePageAt(c, p, 5);
        case RPT_PAGE_RX_HDCP: return DrvRxCorePageAt(c, p, 6);
        // Resolves to lane 0; code that wants lane 1 or 2 has to call DrvRxPhyPage itself.
        case RPT_PAGE_RX_PHY: return DrvRxPhyPage(c, p, 0);
        case RPT_PAGE_RX_CLOCK: return DrvRxClockPage(c, p);
        case RPT_PAGE_KIND_COUNT: break;
    }
    return 0;
}

uint8_t DrvRdField(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Step) {
    const RPT_FIELD_S& f = RptField(enField);
    // The step selects a repeated copy of the field further up the same page: register 0x40 with
    // step 2 reads 0x42, with mask and shift unchanged. The caller must pass a word of the field's
    // own page, as enPage is not consulted here.
    return DrvRdBits(u32Word, static_cast<uint8_t>(f.u8Reg + u8Step), f.u8Mask, f.u8Shift);
}

void DrvWrField(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Val, uint8_t u8Step) {
    const RPT_FIELD_S& f = RptField(enField);
    DrvWrBits(u32Word, static_cast<uint8_t>(f.u8Reg + u8Step), f.u8Mask, f.u8Shift, u8Val);
}

uint8_t DrvRd(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t u8Step) {
    return DrvRdField(DrvFieldWord(c, p, enField), enField, u8Step);
}

void DrvWr(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t u8Val, uint8_t u8Step) {
    DrvWrField(DrvFieldWord(c, p, enField), enField, u8Val, u8Step);
}

void DrvPulse(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Bit, bool bHigh) {
    uint8_t m = static_cast<uint8_t>(1u << u8Bit);
    // Both writes are unconditional, so the bit sees an edge whatever it held before. bHigh true
    // writes 1 then 0 and leaves 0; false writes 0 then 1 and leaves 1. There is no delay between
    // the two.
    DrvWrBits(u32Word, u8Reg, m, u8Bit, bHigh ? 1 : 0);
    DrvWrBits(u32Word, u8Reg, m, u8Bit, bHigh ? 0 : 1);
}

void DrvWrFieldOnChange(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Val) {
    const RPT_FIELD_S& f = RptField(enField);
    DrvWrBitsOnChange(u32Word, f.u8Reg, f.u8Mask, f.u8Shift, u8Val);
}

void DrvWrOnChange(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t u8Val) {
    DrvWrFieldOnChange(DrvFieldWord(c, p, enField), enField, u8Val);
}

void DrvPulseField(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Step, bool bHigh) {
    const RPT_FIELD_S& f = RptField(enField);
    // Only the field's shift is used, so in a field wider than one bit it is the lowest bit that
    // is pulsed.
    DrvPulse(u32Word, static_cast<uint8_t>(f.u8Reg + u8Step), f.u8Shift, bHigh);
}

void DrvPortPulse(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, bool bHigh) {
    DrvPulseField(DrvFieldWord(c, p, enField), enField, 0, bHigh);
}

uint8_t DrvRdFieldBit(uint32_t u32Word, RPT_FIELD_E enField, uint8_t n) {
    const RPT_FIELD_S& f = RptField(enField);
    // n counts from the field's lowest bit: shift 4 and n 1 address bit 5, mask 0x20. The field's
    // own mask is not checked, so the caller keeps n inside the field.
    uint8_t b = static_cast<uint8_t>(f.u8Shift + n);
    return DrvRdBits(u32Word, f.u8Reg, static_cast<uint8_t>(1u << b), b);
}

void DrvWrFieldBit(uint32_t u32Word, RPT_FIELD_E enField, uint8_t n, uint8_t u8Val, bool bOnChange) {
    const RPT_FIELD_S& f = RptField(enField);
    uint8_t b = static_cast<uint8_t>(f.u8Shift + n);
    // On-change mode reads the bit first and writes only on a difference; the other mode always
    // writes.
    if (bOnChange) DrvWrBitsOnChange(u32Word, f.u8Reg, static_cast<uint8_t>(1u << b), b, u8Val);
    else DrvWrBits(u32Word, f.u8Reg, static_cast<uint8_t>(1u << b), b, u8Val);
}

void DrvWrBit(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t n, uint8_t u8Val, bool bOnChange) {
    DrvWrFieldBit(DrvFieldWord(c, p, enField), enField, n, u8Val, bOnChange);
}

// ---------------------------------------------------------------------------
// Named page functions of each chip (rpt2k1 serves its core pages from fixed
// words, so it has only the Tx port pages).

#define RPT_PAGE_FN(Chip, Name, Expr) \
    uint32_t Chip##Name(AvPort* p) { return Expr; }

// The p in these expressions is the parameter that RPT_PAGE_FN declares, so the two names have to
// stay the same.
#define RPT_TX_PAGES(Chip, C)                                  \
    RPT_PAGE_FN(Chip, TxMainPage, DrvTxMainPage(C, p))         \
    RPT_PAGE_FN(Chip, TxDdcPage, DrvTxDdcPage(C, p))           \
    RPT_PAGE_FN(Chip, TxHdcp2Page, DrvTxHdcp2Page(C, p))

// Each function is a fixed choice of kind, offset or lane on the shared lookups. RxPhyPageByPort
// gives the same word as RxPhyLane0Page.
#define RPT_CORE_PAGES(Chip, C)                                        \
    RPT_PAGE_FN(Chip, CecPage, DrvCecPage(C, p))                       \
    RPT_PAGE_FN(Chip, TxCorePage, DrvTxCorePage(C, p))                 \
    RPT_PAGE_FN(Chip, TxPacketPage, DrvTxPacketPage(C, p))             \
    RPT_PAGE_FN(Chip, RxCorePage, DrvRxCorePageAt(C, p, 0))            \
    RPT_PAGE_FN(Chip, RxHdcp2Page, DrvRxCorePageAt(C, p, 1))           \
    RPT_PAGE_FN(Chip, RxVideoPage, DrvRxCorePageAt(C, p, 2))           \
    RPT_PAGE_FN(Chip, RxCorePage3, DrvRxCorePageAt(C, p, 3))           \
    RPT_PAGE_FN(Chip, RxInfoFramePage, DrvRxCorePageAt(C, p, 4))       \
    RPT_PAGE_FN(Chip, RxPacketPage, DrvRxCorePageAt(C, p, 5))          \
    RPT_PAGE_FN(Chip, RxHdcpPage, DrvRxCorePageAt(C, p, 6))            \
    RPT_PAGE_FN(Chip, RxPhyLane0Page, DrvRxPhyPage(C, p, 0))           \
    RPT_PAGE_FN(Chip, RxPhyLane1Page, DrvRxPhyPage(C, p, 1))           \
    RPT_PAGE_FN(Chip, RxPhyLane2Page, DrvRxPhyPage(C, p, 2))           \
    RPT_PAGE_FN(Chip, RxPhyPageByPort, DrvRxPhyPage(C, p, 0))

RPT_TX_PAGES(Rpt2k1, g_stRpt2k1Chip)
RPT_TX_PAGES(Rpt2k2, g_stRpt2k2Chip)
RPT_TX_PAGES(Rpt2k6, g_stRpt2k6Chip)
RPT_TX_PAGES(Rpt2k8, g_stRpt2k8Chip)
RPT_CORE_PAGES(Rpt2k2, g_stRpt2k2Chip)
RPT_CORE_PAGES(Rpt2k6, g_stRpt2k6Chip)
RPT_CORE_PAGES(Rpt2k8, g_stRpt2k8Chip)
