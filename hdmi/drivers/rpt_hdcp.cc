// HDCP module of the repeater drivers: the input's HDCP status and the
// versions it offers, the sink HDCP probe over DDC, the Tx HDCP 1.4 / 2.2
// ciphers, error and ready clears, and the HDCP 1.4 repeater operations (BKSV,
// KSV list, the input's KSV FIFO, BCaps).
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageStat = 0x03;
constexpr uint8_t kSlaveHdcp = 0x74, kOffHdcp2Version = 0x50;
constexpr int kKsvEntries = 102;   // FIFO entries the operations serve
constexpr int kMaxLeafWalk = 25;

// Field roles of the driver bytes in the records.
inline uint8_t& KsvsAdded(AvRxHdcpContent* h) { return h->au8Work[0]; }
inline uint8_t& KsvCount(AvRxHdcpContent* h) { return h->au8Work[1]; }
inline uint8_t& RepeaterBit(AvRxHdcpContent* h) { return h->au8Work[2]; }
inline uint8_t& Hdcp2CapCopy(AvRxHdcpContent* h) { return h->au8Work[3]; }
inline uint8_t& Hdcp2Enable(AvRxContent* r) { return r->u8Drv0; }
inline uint8_t& ReauthGuard(AvRxContent* r) { return r->au8Drv[0]; }

// The Rx core serving an input for the status registers, -1 for none.
int StatusCore(const RPT_CHIP_S& c, const AvPort* p) {
    if (c.bFixedCorePages) return 0;
    return p->core[0] < c.u8RxStatusCores ? p->core[0] : -1;
}

// HDCP 2.2 should be withheld from the input under policy 2: a video leaf
// output is a DVI sink whose EDID was read, or a probed HDMI sink without
// HDCP 2.2 whose 0xCD bits 0-1 are not both set.
bool DownstreamWithoutHdcp2(const RPT_CHIP_S& c, AvPort* p, int depth) {
    int n = 0;
    for (AvPort* q = p->vDownstream; q != nullptr && n < kMaxLeafWalk; q = q->vNext, ++n) {
        if (q->vDownstream != nullptr && depth < kMaxLeafWalk) {
            if (DownstreamWithoutHdcp2(c, q, depth + 1)) return true;
            continue;
        }
        if (q->type != 5 || q->content.tx == nullptr || q->content.txhdcp == nullptr) continue;
        const AvTxContent* tx = q->content.tx;
        const AvTxHdcpContent* th = q->content.txhdcp;
        if (!tx->HdmiSink && tx->EdidState == AV_TX_EDID_PARSED) return true;
        if (tx->HdmiSink && th->Probed && !th->Hdcp2p2Capable && DrvRdBits(DrvTxMainPage(c, q), 0xCD, 0x03, 0) != 3)
            return true;
    }
    return false;
}

// A field of page 0x00 register 0xBD; rpt2k2 and rpt2k8 read it back and
// write it again when it did not take.
void WriteBd(const RPT_CHIP_S& c, uint32_t w, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Val) {
    DrvWrBits(w, 0xBD, u8Mask, u8Shift, u8Val);
    if ((c.enKind == RPT_KIND_2K2 || c.enKind == RPT_KIND_2K8) && DrvRdBits(w, 0xBD, u8Mask, u8Shift) != u8Val)
        DrvWrBits(w, 0xBD, u8Mask, u8Shift, u8Val);
}

uint32_t RxHdcpPage(const RPT_CHIP_S& c, const AvPort* p) { return DrvRxCorePageAt(c, p, 6); }

// KSV FIFO entry n at byte 5n of the banked window; entries crossing a bank
// end are split over two banks.
void KsvAccess(uint32_t w, int n, uint8_t* ksv, bool bWrite) {
    int pos = 5 * n;
    uint8_t bank = static_cast<uint8_t>(pos >> 7), reg = static_cast<uint8_t>(0x80 + (pos & 0x7F));
    uint32_t first = 128u - static_cast<uint32_t>(pos & 0x7F);
    if (first > 5) first = 5;
    DrvWrField(w, RPT_F_KSV_FIFO_BANK, bank);
    if (bWrite) AvRegWriteBlock(w, reg, first, ksv);
    else AvRegReadBlock(w, reg, first, ksv);
    if (first < 5) {
        DrvWrField(w, RPT_F_KSV_FIFO_BANK, static_cast<uint8_t>(bank + 1));
        if (bWrite) AvRegWriteBlock(w, 0x80, 5 - first, ksv + first);
        else AvRegReadBlock(w, 0x80, 5 - first, ksv + first);
    }
}

}  // namespace

AvRet DrvRxGetHdcpStatus(const RPT_CHIP_S& c, AvPort* p, uint8_t* status) {
    AvRxContent* rx = p->content.rx;
    AvRxHdcpContent* h = p->content.rxhdcp;
    if (status == nullptr || rx == nullptr || h == nullptr) return AvInvalidParameter;
    status[0] = status[1] = 0;
    int core = StatusCore(c, p);
    if (core < 0) return AvNotSupported;
    uint32_t st = DrvPortWord(p, kPageStat);
    uint8_t r39 = static_cast<uint8_t>(0x39 + 0x10 * core), r5f = static_cast<uint8_t>(0x5F + 0x20 * core),
            r3a = static_cast<uint8_t>(0x3A + 0x10 * core);
    uint8_t version = h->Hdcp2p2;
    if (rx->ForceEncrypt) {
        rx->IsInputEncrypted = rx->ForceHdcp != 0 ? 1 : 0;
    } else {
        status[1] = DrvRdBits(st, r39, 0x10, 4);
        if (status[1]) {
            status[0] = DrvRdBits(st, r5f, 0x01, 0);
            RepeaterBit(h) = DrvRdBits(st, r5f, 0x02, 1);
            rx->IsInputEncrypted = DrvRdBits(st, r39, 0x20, 5);
            version = DrvRdBits(st, r3a, 0x02, 1);
            if (rx->IsInputEncrypted)
                AvDebugPrint("Port Rx %d: Rx is encrypted with HDCP %s", p->index, version ? "2.2" : "1.4");
        }
    }
    uint32_t w0 = DrvPortWord(p, 0x00);
    uint8_t whBit = static_cast<uint8_t>(1u << core);
    uint8_t wh = DrvRdBits(w0, 0xBD, 0xC0, 6), sec = DrvRdBits(w0, 0xBD, 0x0C, 2);
    uint8_t curWh = (wh & whBit) ? 1 : 0, curSec = (sec & whBit) ? 1 : 0;
    uint8_t newWh = curWh, newSec = curSec;
    switch (h->HdcpMode) {
        case 1: newWh = 0; break;
        case 2:
            newWh = DownstreamWithoutHdcp2(c, p, 0) ? 1 : 0;
            newSec = 0;
            break;
        case 3: newWh = 1, newSec = 0; break;
        case 4: newWh = 1, newSec = 1; break;
        default: break;
    }
    if (newWh != curWh || newSec != curSec) {
        rx->RxHpdState = AV_RX_HPD_HDCP_ERROR;
        WriteBd(c, w0, 0xC0, 6, static_cast<uint8_t>(newWh ? (wh | whBit) : (wh & ~whBit)));
        WriteBd(c, w0, 0x0C, 2, static_cast<uint8_t>(newSec ? (sec | whBit) : (sec & ~whBit)));
    }
    if (status[1]) DrvWrBits(st, r39, 0x40, 6, 1);
    uint32_t h2 = DrvRxCorePageAt(c, p, 1);
    if (c.enKind == RPT_KIND_2K8 && rx->IsInputEncrypted && version == 1 && ReauthGuard(rx) == 0) {
        DrvPulse(h2, 0x15, 0);
        ReauthGuard(rx) = 1;
        AvDebugPrint("Port Rx %d: HDCP 2.2 Reauth Triggered", p->index);
    }
    uint8_t running = version == 1 ? 1 : 0;
    if (running != h->Hdcp2p2) {
        h->Hdcp2p2 = running;
        AvDebugPrint("Port Rx %d: Rx is %s HDCP 2.2", p->index, running ? "Running" : "Stopping");
        if (!running) ReauthGuard(rx) = 0;
        if (running && (c.enKind == RPT_KIND_2K1 || c.enKind == RPT_KIND_2K2)) {
            uint8_t b[2] = {0, 0};
            AvRegReadBlock(h2, 0x4E, 2, b);
            Hdcp2CapCopy(h) = (b[0] | b[1]) != 0 ? 1 : 0;
        } else if (running && c.enKind == RPT_KIND_2K8) {
            Hdcp2CapCopy(h) = DrvRdBits(DrvPortWord(p, 0x01), 0xEF, whBit, static_cast<uint8_t>(core));
        }
    }
    DrvWrBitsOnChange(h2, 0x07, 0x01, 0, Hdcp2Enable(rx) ? 0 : 1);
    if ((c.enKind == RPT_KIND_2K2 || c.enKind == RPT_KIND_2K8) && !rx->Input5v && status[1]) {
        AvUapiRxClearHdcpIntpt(p, status);
        status[0] = status[1] = 0;
    }
    return AvOk;
}

AvRet DrvTxProbeHdcpVersion(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || th == nullptr || main == 0) return AvOk;
    th->Probed = 1;
    if (DrvTxDdcAccess(c, p, 0, kSlaveHdcp, kOffHdcp2Version, 0) == 4) {
        tx->SinkHdcpVersion = AV_HDCP_2P2;
        th->Hdcp2p2Capable = 1;
        AvDebugPrint("Port %d: Tx is HDCP 2.2 Capable", p->index);
    } else {
        th->Hdcp2p2Capable = 0;
        DrvWrBits(main, 0x03, 0x01, 0, 1);
        DrvWrBits(main, 0xB0, 0x80, 7, 0);
        DrvWrBits(DrvTxHdcp2Page(c, p), 0x00, 0x01, 0, 0);
        uint8_t b[5];
        int ones = 0;
        for (uint8_t i = 0; i < 5; ++i) {
            b[i] = DrvTxDdcAccess(c, p, 0, kSlaveHdcp, i, 0);
            ones += __builtin_popcount(b[i]);
        }
        AvDebugPrint("Port %d: BKSV = %x,%x,%x,%x,%x", p->index, b[0], b[1], b[2], b[3], b[4]);
        tx->SinkHdcpVersion = ones == 20 ? AV_HDCP_1P4 : AV_HDCP_NONE;
        th->Probed = ones == 20 ? 1 : 0;
        DrvWrBits(main, 0x03, 0x01, 0, 0);
    }
    AvDebugPrint("Port %d: Tx is HDCP %d Version", p->index, tx->SinkHdcpVersion);
    return AvOk;
}

AvRet DrvTxEnableHdcpCipher(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvTxHdcpContent* th = p->content.txhdcp;
    AvVideoContent* v = p->content.video;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || th == nullptr || v == nullptr || main == 0) return AvOk;
    if (DrvRdBits(main, 0xF2, 0x80, 7) == 0 || tx->TmdsManualOff) return AvNotAvailable;
    uint32_t mode = th->HdcpMode;
    bool hdmi = c.enKind == RPT_KIND_2K6 ? DrvRdBits(DrvTxCorePage(c, p), 0xA5, 0x40, 6) == 1 : tx->HdmiSink != 0;
    bool applies = hdmi || (th->Probed && (mode == 3 || mode == 4)) || ((mode == 1 || mode == 2) && th->Encrypt == 1);
    if (!applies) {
        uint8_t blk = th->Encrypt == 0 ? 1 : 0;
        if (v->Mute.BlkMute != blk) {
            v->Mute.BlkMute = blk;
            AvUapiTxSetBlackMute(p);
        }
        return AvOk;
    }
    uint8_t e = th->ErrCount;
    bool w14 = mode == 1 || (mode == 2 && e <= 4) || mode == 3 || (mode == 4 && e < 5);
    bool w22 = mode == 1 || (mode == 2 && e <= 4) || mode == 5 || (mode == 6 && e < 5);
    if (!th->Probed && !th->Hdcp2p2Capable) {
        v->Mute.BlkMute = 1;
        if (p->content.audio != nullptr) p->content.audio->AudioBlkMute = 1;
        w14 = w22 = false;
    }
    if (th->VersionChanged) w14 = w22 = false;
    uint8_t k = static_cast<uint8_t>(p->index - 4);
    if (DrvRdBits(main, 0xB0, 0x80, 7) != (w14 ? 1 : 0)) {
        DrvWrBits(main, 0x97, 0x80, 7, 1);
        DrvWrBits(main, 0xB0, 0x80, 7, w14 ? 1 : 0);
        DrvWrBits(main, 0xB0, 0x10, 4, w14 ? 1 : 0);
        if (w14) {
            if (c.enKind == RPT_KIND_2K1) th->CipherRunning = 1;
            AvDebugPrint("Tx Port %d: Set Tx HDCP 1.4 Cipher Enable", k);
        }
    }
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    if (DrvRdBits(h2, 0x00, 0x01, 0) != (w22 ? 1 : 0)) {
        DrvPulse(h2, 0x0B, 7);
        DrvWrBits(h2, 0x00, 0x01, 0, w22 ? 1 : 0);
        DrvWrBits(h2, 0x0B, 0x02, 1, w22 ? 1 : 0);
        if (w22) AvDebugPrint("Tx Port %d: Set Tx HDCP 2.2 Cipher Enable", k);
    }
    th->Encrypting = (w14 || w22) ? 1 : 0;
    return AvOk;
}

AvRet DrvTxDisableHdcpCipher(const RPT_CHIP_S& c, AvPort* p) {
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (th == nullptr || main == 0) return AvOk;
    if (c.enKind == RPT_KIND_2K8 && th->Encrypting == 0) return AvOk;
    th->Encrypting = th->CipherRunning = th->ErrCount = 0;
    DrvWrBits(main, 0xB0, 0x10, 4, 0);
    DrvWrBits(main, 0x97, 0x40, 6, 1);
    DrvWrBits(main, 0xB0, 0x80, 7, 0);
    AvDebugPrint("Tx Port %d: Set Tx HDCP Cipher Disable", p->index - 4);
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    if (c.enKind == RPT_KIND_2K2) {
        DrvWrBits(h2, 0x00, 0x01, 0, 0);
        return AvOk;
    }
    DrvWrBits(h2, 0x0B, 0x02, 1, 0);
    DrvWrBits(h2, 0x28, 0x01, 0, 1);
    DrvWrBits(h2, 0x00, 0x01, 0, 0);
    DrvWrBits(h2, 0x28, 0x01, 0, 0);
    return AvOk;
}

AvRet DrvTxClearHdcpError(const RPT_CHIP_S& c, AvPort* p) {
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (th == nullptr || main == 0) return AvOk;
    if (th->Hdcp2p2Capable) {
        uint32_t h2 = DrvTxHdcp2Page(c, p);
        DrvWrBits(h2, 0x28, 0x01, 0, 1);
        DrvPulse(h2, 0x0B, 7);
        if (c.enKind != RPT_KIND_2K2) {
            static const uint8_t k330[2] = {330 >> 8, 330 & 0xFF};
            AvRegWriteBlock(h2, 0x06, 2, k330);
        }
        DrvWrBits(h2, 0x28, 0x01, 0, 0);
    }
    DrvWrBits(main, 0x97, 0x80, 7, 1);
    AvDebugPrint("Port%d: Clear Tx Hdcp Error%d", p->index, th->ErrCount);
    return AvOk;
}

AvRet DrvTxClearBksvReady(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0) return AvOk;
    DrvWrBits(main, 0x97, 0x40, 6, 1);
    if (p->content.txhdcp != nullptr) p->content.txhdcp->BksvReady = 0;
    DrvWrBits(main, 0xB0, 0x10, 4, 1);
    AvDebugPrint("Clear Tx Bksv Ready");
    return AvOk;
}

AvRet DrvTxClearRxIdReady(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    if (h2 == 0) return AvOk;
    DrvWrBits(h2, 0x5D, 0x02, 1, 1);
    DrvWrBits(h2, 0x5D, 0x01, 0, 1);
    AvDebugPrint("Clear Tx RxID Ready");
    return AvOk;
}

AvRet DrvTxGetBksvReady(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    AvTxHdcpContent* th = p->content.txhdcp;
    if (main == 0 || th == nullptr) return AvNotAvailable;
    th->BksvReady = DrvRdBits(main, 0xC7, 0x80, 7);
    if (th->BksvReady) return AvOk;
    if (DrvRdBits(main, 0xC5, 0x20, 5) == 1) {
        th->BksvReady = 1;
        return AvInvalidParameter;
    }
    return AvNotAvailable;
}

AvRet DrvTxReadKsv(const RPT_CHIP_S& c, AvPort* p, uint8_t* ksv, uint8_t index) {
    if (!c.bKsvList) return AvOk;
    uint32_t main = DrvTxMainPage(c, p);
    if (ksv == nullptr || main == 0) return AvInvalidParameter;
    if (index == 0) {
        static const uint8_t kBksvRegs[5] = {0xC3, 0xC2, 0xC1, 0xC0, 0xBF};
        for (int i = 0; i < 5; ++i) ksv[i] = DrvRdByte(main, kBksvRegs[i]);
        return AvOk;
    }
    if (5 * (index - 1) + 5 > 256) return AvInvalidParameter;  // the list page holds 51 entries
    AvRegReadBlock(DrvTxDdcPage(c, p), static_cast<uint32_t>(5 * (index - 1)), 5, ksv);
    return AvOk;
}

AvRet DrvTxGetKsvCount(const RPT_CHIP_S& c, AvPort* p, uint8_t* count) {
    if (!c.bKsvList) return AvOk;
    uint32_t main = DrvTxMainPage(c, p);
    if (count == nullptr || main == 0) return AvInvalidParameter;
    *count = DrvRdBits(main, 0xC7, 0x7F, 0);
    return AvOk;
}

AvRet DrvRxAddKsv(const RPT_CHIP_S& c, AvPort* p, uint8_t* ksv, uint8_t index) {
    if (!c.bKsvList) return AvOk;
    uint32_t w = RxHdcpPage(c, p);
    if (ksv == nullptr || w == 0 || index >= kKsvEntries) return AvInvalidParameter;
    AvDebugPrint("Add BKSV to Rx No.%d", index);
    KsvAccess(w, index, ksv, true);
    return AvOk;
}

AvRet DrvRxFindKsv(const RPT_CHIP_S& c, AvPort* p, uint8_t* ksv) {
    if (!c.bKsvList) return AvOk;
    uint32_t w = RxHdcpPage(c, p);
    if (ksv == nullptr || w == 0 || p->content.rxhdcp == nullptr) return AvInvalidParameter;
    int n = KsvCount(p->content.rxhdcp);
    if (n > kKsvEntries) n = kKsvEntries;
    for (int i = 0; i < n; ++i) {
        uint8_t e[5];
        KsvAccess(w, i, e, false);
        if (e[0] == ksv[0] && e[1] == ksv[1] && e[2] == ksv[2] && e[3] == ksv[3] && e[4] == ksv[4]) return AvOk;
    }
    return AvNotAvailable;
}

AvRet DrvRxClearKsvFifo(const RPT_CHIP_S& c, AvPort* p) {
    if (!c.bKsvList) return AvOk;
    uint32_t w = RxHdcpPage(c, p);
    if (w == 0) return AvInvalidParameter;
    static const uint8_t kZero[64] = {0};
    for (uint8_t bank = 0; bank < 5; ++bank) {
        DrvWrField(w, RPT_F_KSV_FIFO_BANK, bank);
        AvRegWriteBlock(w, 0x80, 64, kZero);
        uint8_t b[10] = {0};
        AvRegReadBlock(w, 0xC0, 10, b);
        bool clear = true;
        for (uint8_t x : b) clear = clear && x == 0;
        if (clear) break;
        AvRegWriteBlock(w, 0xC0, 64, kZero);
    }
    DrvWrField(w, RPT_F_KSV_FIFO_BANK, 0);
    AvDebugPrint("Clear Rx KSV Fifo");
    return AvOk;
}

AvRet DrvRxSetBksvReady(const RPT_CHIP_S& c, AvPort* p, uint8_t set) {
    (void)set;
    uint32_t w = RxHdcpPage(c, p);
    AvRxHdcpContent* h = p->content.rxhdcp;
    if (w == 0 || h == nullptr) return AvInvalidParameter;
    uint8_t ready = KsvsAdded(h) == KsvCount(h) ? 1 : 0;
    AvDebugPrint(ready ? "Set Rx BKSV Ready" : "Clear Rx BKSV Ready");
    DrvWrBits(w, 0x6A, 0x7F, 0, KsvCount(h));
    DrvWrBits(w, 0x69, 0x01, 0, ready);
    DrvWrBits(w, 0x78, 0x01, 0, ready ? 0 : 1);
    return AvOk;
}

AvRet DrvRxSetBcapsMode(const RPT_CHIP_S& c, AvPort* p) {
    bool onCore = c.enKind == RPT_KIND_2K8 ? p->core[0] < 2 : p->core[0] == 0;
    uint32_t w = RxHdcpPage(c, p);
    if (!onCore || w == 0 || p->content.rxhdcp == nullptr) return AvOk;
    DrvWrByte(w, 0x40, 0x80);
    static const uint8_t kStatus[2] = {0, 0};
    AvRegWriteBlock(w, 0x41, 2, kStatus);
    AvDebugPrint("Port %d: Set BCaps/Status %s mode", p->index, KsvCount(p->content.rxhdcp) == 0 ? "REC" : "REP");
    return AvOk;
}
