// HDCP module of the repeater drivers: the input's HDCP status and the
// versions it offers, the sink HDCP probe over DDC, the Tx HDCP 1.4 / 2.2
// ciphers, error and ready clears, and the HDCP 1.4 repeater operations (BKSV,
// KSV list, the input's KSV FIFO, BCaps).
#include "hdmi/drivers/rpt_chip.h"

namespace {

// The slave is the HDCP DDC address in its 8-bit form. Offset 0x50 is the sink's HDCP2Version
// byte, where bit 2 announces HDCP 2.2.
constexpr uint8_t kSlaveHdcp = 0x74, kOffHdcp2Version = 0x50;
constexpr uint8_t kKsvBytes = 5;   // one KSV (and the BKSV at DDC offsets 0..4)
// 102 entries of 5 bytes take 510 bytes, so the last one served, entry 101, ends at byte 509 and
// stays inside the 640-byte FIFO.
constexpr int kKsvEntries = 102;   // FIFO entries the operations serve
constexpr uint8_t kKsvBanks = 5;   // banks of the 640-byte FIFO
// Bounds both the siblings visited on one level and the recursion depth of DownstreamWithoutHdcp2,
// so a looped port list cannot hang the status poll.
constexpr int kMaxLeafWalk = 25;

// Field roles of the driver bytes in the records.
inline uint8_t& KsvsAdded(AvRxHdcpContent* h) { return h->au8Work[0]; }
// The number of list entries DrvRxFindKsv searches. DrvRxSetBksvReady reports ready once KsvsAdded
// equals it.
inline uint8_t& KsvCount(AvRxHdcpContent* h) { return h->au8Work[1]; }
inline uint8_t& RepeaterBit(AvRxHdcpContent* h) { return h->au8Work[2]; }
inline uint8_t& Hdcp2CapCopy(AvRxHdcpContent* h) { return h->au8Work[3]; }
inline uint8_t& Hdcp2Enable(AvRxContent* r) { return r->u8Drv0; }
// Set when a re-authentication pulse has been given and cleared when HDCP 2.2 stops, which limits
// the pulse to one per HDCP 2.2 run.
inline uint8_t& ReauthGuard(AvRxContent* r) { return r->au8Drv[0]; }

// The Rx core serving an input for the status registers, -1 for none.
int StatusCore(const RPT_CHIP_S& c, const AvPort* p) {
    // Core 0 makes the register steps derived from the core 0 as well, so chips with fixed pages
    // use the base registers for every input.
    if (c.bFixedCorePages) return 0;
    return p->core[0] < c.u8RxStatusCores ? p->core[0] : -1;
}

// HDCP 2.2 should be withheld from the input under policy 2: a video leaf
// output is a DVI sink whose EDID was read, or a probed HDMI sink without
// HDCP 2.2 whose HDCP_TX_DOWNSTREAM_HDCP2 bits are not both set.
bool DownstreamWithoutHdcp2(const RPT_CHIP_S& c, AvPort* p, int depth) {
    int n = 0;
    // Depth-first walk over the siblings on one level. The first output that qualifies ends the
    // whole search.
    for (AvPort* q = p->vDownstream; q != nullptr && n < kMaxLeafWalk; q = q->vNext, ++n) {
        // A node with ports behind it is judged by its leaves alone, hence the continue after the
        // recursion.
        if (q->vDownstream != nullptr && depth < kMaxLeafWalk) {
            if (DownstreamWithoutHdcp2(c, q, depth + 1)) return true;
            continue;
        }
        if (q->type != DEVICE_PORT_TYPE_HDMI_OUT || q->content.tx == nullptr || q->content.txhdcp == nullptr) continue;
        const AvTxContent* tx = q->content.tx;
        const AvTxHdcpContent* th = q->content.txhdcp;
        if (!tx->HdmiSink && tx->EdidState == AV_TX_EDID_PARSED) return true;
        // An HDMI sink that has not been probed does not count, since its HDCP version is still
        // unknown. The register is read last, after the stored flags have made it relevant.
        if (tx->HdmiSink && th->Probed && !th->Hdcp2p2Capable && DrvRd(c, q, RPT_F_HDCP_TX_DOWNSTREAM_HDCP2) != 3)
            return true;
    }
    return false;
}

// A policy field on page 0x00; chips with bHdcpPolicyReadBack read it back
// and write it again when it did not take.
void WritePolicy(const RPT_CHIP_S& c, uint32_t w, RPT_FIELD_E f, uint8_t u8Val) {
    DrvWrField(w, f, u8Val);
    if (c.bHdcpPolicyReadBack && DrvRdField(w, f) != u8Val) DrvWrField(w, f, u8Val);
}

// KSV FIFO entry n at byte 5n of the banked window; entries crossing a bank
// end are split over two banks.
void KsvAccess(uint32_t w, int n, uint8_t* ksv, bool bWrite) {
    const uint8_t window = RptField(RPT_F_HDCP_RX_KSV_WINDOW).u8Reg;
    // With 128-byte banks, entry 25 starts at byte 125: bank 0, offset 125, first = 3. The
    // remaining two bytes are then accessed at the start of bank 1.
    int pos = kKsvBytes * n;
    uint8_t bank = static_cast<uint8_t>(pos / RPT_HDCP_KSV_BANK_BYTES);
    uint8_t reg = static_cast<uint8_t>(window + pos % RPT_HDCP_KSV_BANK_BYTES);
    uint32_t first = RPT_HDCP_KSV_BANK_BYTES - static_cast<uint32_t>(pos % RPT_HDCP_KSV_BANK_BYTES);
    if (first > kKsvBytes) first = kKsvBytes;
    // The bank is selected on every access because the previous one may have left another bank in
    // the window.
    DrvWrField(w, RPT_F_KSV_FIFO_BANK, bank);
    if (bWrite) AvRegWriteBlock(w, reg, first, ksv);
    else AvRegReadBlock(w, reg, first, ksv);
    if (first < kKsvBytes) {
        DrvWrField(w, RPT_F_KSV_FIFO_BANK, static_cast<uint8_t>(bank + 1));
        if (bWrite) AvRegWriteBlock(w, window, kKsvBytes - first, ksv + first);
        else AvRegReadBlock(w, window, kKsvBytes - first, ksv + first);
    }
}

}  // namespace

// Polls the input's core for a status change, applies the HDCP mode to the core's policy bits,
// acknowledges the change and then follows HDCP 2.2 starting or stopping. The policy part runs on
// every poll, with or without a change, so a new mode or a new sink takes effect at the next call.
AvRet DrvRxGetHdcpStatus(const RPT_CHIP_S& c, AvPort* p, uint8_t* status) {
    AvRxContent* rx = p->content.rx;
    AvRxHdcpContent* h = p->content.rxhdcp;
    if (status == nullptr || rx == nullptr || h == nullptr) return AvInvalidParameter;
    // Zeroed before the core is checked, so a port without a status core hands back no events
    // along with AvNotSupported.
    status[0] = status[1] = 0;
    int core = StatusCore(c, p);
    if (core < 0) return AvNotSupported;
    uint8_t step = static_cast<uint8_t>(RPT_RX_STATUS_CORE_STEP * core);
    uint8_t step2 = static_cast<uint8_t>(RPT_HDCP_STATUS2_CORE_STEP * core);
    // Starts from the stored state so that a poll without a change event does not look like a
    // start or stop of HDCP 2.2 further down.
    uint8_t version = h->Hdcp2p2;
    // Forced encryption takes the flag from ForceHdcp and skips the registers. status[1] then
    // stays 0, so nothing is acknowledged below.
    if (rx->ForceEncrypt) {
        rx->IsInputEncrypted = rx->ForceHdcp != 0 ? 1 : 0;
    } else {
        status[1] = DrvRd(c, p, RPT_F_HDCP_RX_CHANGED, step);
        if (status[1]) {
            status[0] = DrvRd(c, p, RPT_F_HDCP_RX_EVENT, step2);
            RepeaterBit(h) = DrvRd(c, p, RPT_F_HDCP_RX_REPEATER, step2);
            rx->IsInputEncrypted = DrvRd(c, p, RPT_F_HDCP_RX_ENCRYPTED, step);
            version = DrvRd(c, p, RPT_F_HDCP_RX_VERSION, step);
            if (rx->IsInputEncrypted)
                AvDebugPrint("Port Rx %d: Rx is encrypted with HDCP %s", p->index, version ? "2.2" : "1.4");
        }
    }
    // The core's bit of the two policy fields.
    uint32_t w0 = DrvFieldWord(c, p, RPT_F_HDCP_RX_HDCP2_WITHHELD);
    // Both policy fields hold one bit per core, so they are read whole and just this core's bit is
    // judged and changed.
    uint8_t coreBit = static_cast<uint8_t>(1u << core);
    uint8_t wh = DrvRdField(w0, RPT_F_HDCP_RX_HDCP2_WITHHELD), sec = DrvRdField(w0, RPT_F_HDCP_RX_POLICY4);
    uint8_t curWh = (wh & coreBit) ? 1 : 0, curSec = (sec & coreBit) ? 1 : 0;
    uint8_t newWh = curWh, newSec = curSec;
    // Mode 1 offers HDCP 2.2 and leaves the policy 4 bit as it is. Mode 2 lets the sinks
    // downstream decide, modes 3 and 4 withhold HDCP 2.2, and other values keep both bits.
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
    // Acting on a difference alone keeps a steady mode from putting the input into the HDCP error
    // hot-plug state on each poll.
    if (newWh != curWh || newSec != curSec) {
        rx->RxHpdState = AV_RX_HPD_HDCP_ERROR;
        // For core 1 with wh = 0x01, withholding writes 0x03 and offering again writes 0x01. Core
        // 0's bit is kept in both cases.
        uint8_t whNow = static_cast<uint8_t>(newWh ? (wh | coreBit) : (wh & ~coreBit));
        uint8_t secNow = static_cast<uint8_t>(newSec ? (sec | coreBit) : (sec & ~coreBit));
        WritePolicy(c, w0, RPT_F_HDCP_RX_HDCP2_WITHHELD, whNow);
        WritePolicy(c, w0, RPT_F_HDCP_RX_POLICY4, secNow);
    }
    // Acknowledged only when the change was seen, and after the event, encryption and version
    // registers have been read.
    if (status[1]) DrvWr(c, p, RPT_F_HDCP_RX_CHANGED_ACK, 1, step);
    uint32_t h2 = DrvFieldWord(c, p, RPT_F_HDCP_RX2_REAUTH);
    // The guard is tested before the stored version is updated, so the pulse comes on the first
    // poll that finds an encrypted HDCP 2.2 input.
    if (c.bHdcpRxReauth && rx->IsInputEncrypted && version == 1 && ReauthGuard(rx) == 0) {
        DrvPulseField(h2, RPT_F_HDCP_RX2_REAUTH);
        ReauthGuard(rx) = 1;
        AvDebugPrint("Port Rx %d: HDCP 2.2 Reauth Triggered", p->index);
    }
    uint8_t running = version == 1 ? 1 : 0;
    // Runs on a transition only. Version values other than 1 count as not running, and a stop
    // re-arms the guard for the next run.
    if (running != h->Hdcp2p2) {
        h->Hdcp2p2 = running;
        AvDebugPrint("Port Rx %d: Rx is %s HDCP 2.2", p->index, running ? "Running" : "Stopping");
        if (!running) ReauthGuard(rx) = 0;
        // The capability copy: a two-byte word of the HDCP 2.2 page, the
        // core's capability bit on rpt2k8, nothing on rpt2k6.
        if (running && (c.enKind == RPT_KIND_2K1 || c.enKind == RPT_KIND_2K2)) {
            uint8_t b[2] = {0, 0};
            AvRegReadBlock(h2, RptField(RPT_F_HDCP_RX2_CAPS).u8Reg, 2, b);
            Hdcp2CapCopy(h) = (b[0] | b[1]) != 0 ? 1 : 0;
        } else if (running && c.enKind == RPT_KIND_2K8) {
            Hdcp2CapCopy(h) = static_cast<uint8_t>((DrvRd(c, p, RPT_F_HDCP_RX_HDCP2_CAP) >> core) & 1);
        }
    }
    const RPT_FIELD_S& off = RptField(RPT_F_HDCP_RX2_DISABLE);
    // The register bit is a disable, so the enable is inverted. It is applied on each poll that
    // gets this far, not just on a change.
    DrvWrBitsOnChange(h2, off.u8Reg, off.u8Mask, off.u8Shift, Hdcp2Enable(rx) ? 0 : 1);
    // Without 5 V from the source the pending events are cleared and reported as none, although
    // the policy and version handling above has already been done.
    if (c.bHdcpDropWithout5v && !rx->Input5v && status[1]) {
        AvUapiRxClearHdcpIntpt(p, status);
        status[0] = status[1] = 0;
    }
    return AvOk;
}

// Tries HDCP 2.2 first and falls back to the BKSV, which a HDCP 1.4 sink must supply. The outcome
// goes into SinkHdcpVersion, Probed and Hdcp2p2Capable, from which DrvTxEnableHdcpCipher decides
// whether it may encrypt.
AvRet DrvTxProbeHdcpVersion(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || th == nullptr || main == 0) return AvOk;
    th->Probed = 1;
    // The byte must be exactly 4. Any other value takes the BKSV path.
    if (DrvTxDdcAccess(c, p, 0, kSlaveHdcp, kOffHdcp2Version, 0) == 4) {
        tx->SinkHdcpVersion = AV_HDCP_2P2;
        th->Hdcp2p2Capable = 1;
        AvDebugPrint("Port %d: Tx is HDCP 2.2 Capable", p->index);
    } else {
        th->Hdcp2p2Capable = 0;
        DrvWrField(main, RPT_F_TX_RUN, 1);
        // Both ciphers are switched off before the BKSV is read and stay off on return.
        // DrvTxEnableHdcpCipher finds the fields at 0 and can start them again.
        DrvWrField(main, RPT_F_HDCP_TX_CIPHER, 0);
        DrvWr(c, p, RPT_F_HDCP_TX2_CIPHER, 0);
        uint8_t b[kKsvBytes];
        int ones = 0;
        for (uint8_t i = 0; i < kKsvBytes; ++i) {
            b[i] = DrvTxDdcAccess(c, p, 0, kSlaveHdcp, i, 0);
            ones += __builtin_popcount(b[i]);
        }
        AvDebugPrint("Port %d: BKSV = %x,%x,%x,%x,%x", p->index, b[0], b[1], b[2], b[3], b[4]);
        // A valid KSV has exactly 20 one bits. A bus reading all 0xFF gives 40 and all 0x00 gives
        // 0, so both end as no HDCP, and Probed goes back to 0.
        tx->SinkHdcpVersion = ones == 20 ? AV_HDCP_1P4 : AV_HDCP_NONE;
        th->Probed = ones == 20 ? 1 : 0;
        DrvWrField(main, RPT_F_TX_RUN, 0);
    }
    AvDebugPrint("Port %d: Tx is HDCP %d Version", p->index, tx->SinkHdcpVersion);
    return AvOk;
}

// Works out which ciphers the mode and the sink allow, then touches the hardware only where its
// cipher field differs. Repeated calls therefore do not restart a running cipher.
AvRet DrvTxEnableHdcpCipher(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvTxHdcpContent* th = p->content.txhdcp;
    AvVideoContent* v = p->content.video;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || th == nullptr || v == nullptr || main == 0) return AvOk;
    // Nothing is encrypted while the output is not driving TMDS or has been turned off by hand.
    if (DrvRdField(main, RPT_F_TX_TMDS_DRIVING) == 0 || tx->TmdsManualOff) return AvNotAvailable;
    uint32_t mode = th->HdcpMode;
    bool hdmi = c.bHdcpHdmiFromCore ? DrvRd(c, p, RPT_F_TX_HDMI_MODE) == 1 : tx->HdmiSink != 0;
    bool applies = hdmi || (th->Probed && (mode == 3 || mode == 4)) || ((mode == 1 || mode == 2) && th->Encrypt == 1);
    // Where no cipher applies, the black mute follows Encrypt: 0 mutes the picture and any other
    // value shows it. The mute is applied only when it changes, and the cipher registers are left
    // alone.
    if (!applies) {
        uint8_t blk = th->Encrypt == 0 ? 1 : 0;
        if (v->Mute.BlkMute != blk) {
            v->Mute.BlkMute = blk;
            AvUapiTxSetBlackMute(p);
        }
        return AvOk;
    }
    // Modes 1, 3 and 5 ignore the error count. Modes 2, 4 and 6 give up at five errors: ErrCount 4
    // still enables, 5 turns the cipher off.
    uint8_t e = th->ErrCount;
    bool w14 = mode == 1 || (mode == 2 && e <= 4) || mode == 3 || (mode == 4 && e < 5);
    bool w22 = mode == 1 || (mode == 2 && e <= 4) || mode == 5 || (mode == 6 && e < 5);
    // A sink with neither version confirmed gets black video and muted audio flags instead of a
    // cipher.
    if (!th->Probed && !th->Hdcp2p2Capable) {
        v->Mute.BlkMute = 1;
        if (p->content.audio != nullptr) p->content.audio->AudioBlkMute = 1;
        w14 = w22 = false;
    }
    // A pending version change holds both ciphers off for this call, whatever the mode says.
    if (th->VersionChanged) w14 = w22 = false;
    // Output number for the log, counted from port index 4: port 5 is printed as 1.
    uint8_t k = static_cast<uint8_t>(p->index - 4);
    if (DrvRdField(main, RPT_F_HDCP_TX_CIPHER) != (w14 ? 1 : 0)) {
        // The DDC is reset before the cipher changes in either direction, on and off alike.
        DrvWrField(main, RPT_F_TX_DDC_RESET, 1);
        DrvWrField(main, RPT_F_HDCP_TX_CIPHER, w14 ? 1 : 0);
        DrvWrField(main, RPT_F_TX_HDCP_ENGINE, w14 ? 1 : 0);
        if (w14) {
            if (c.bHdcpCipherRunning) th->CipherRunning = 1;
            AvDebugPrint("Tx Port %d: Set Tx HDCP 1.4 Cipher Enable", k);
        }
    }
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    if (DrvRdField(h2, RPT_F_HDCP_TX2_CIPHER) != (w22 ? 1 : 0)) {
        DrvPulseField(h2, RPT_F_HDCP_TX2_RESET);
        DrvWrField(h2, RPT_F_HDCP_TX2_CIPHER, w22 ? 1 : 0);
        DrvWrField(h2, RPT_F_TX_HDCP2_ENGINE, w22 ? 1 : 0);
        if (w22) AvDebugPrint("Tx Port %d: Set Tx HDCP 2.2 Cipher Enable", k);
    }
    // Records what was requested here, not a finished authentication. DrvTxDisableHdcpCipher
    // relies on it on chips with bHdcpOffOnlyEncrypting.
    th->Encrypting = (w14 || w22) ? 1 : 0;
    return AvOk;
}

AvRet DrvTxDisableHdcpCipher(const RPT_CHIP_S& c, AvPort* p) {
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (th == nullptr || main == 0) return AvOk;
    // On these chips a call for an idle output changes nothing, so ErrCount keeps its value too.
    if (c.bHdcpOffOnlyEncrypting && th->Encrypting == 0) return AvOk;
    th->Encrypting = th->CipherRunning = th->ErrCount = 0;
    DrvWrField(main, RPT_F_TX_HDCP_ENGINE, 0);
    DrvWrField(main, RPT_F_HDCP_TX_BKSV_CLEAR, 1);
    DrvWrField(main, RPT_F_HDCP_TX_CIPHER, 0);
    AvDebugPrint("Tx Port %d: Set Tx HDCP Cipher Disable", p->index - 4);
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    // Chips without the hold sequence just drop the HDCP 2.2 cipher bit. The others stop the
    // engine and change the cipher between hold on and hold off.
    if (!c.bHdcp2OffHold) {
        DrvWrField(h2, RPT_F_HDCP_TX2_CIPHER, 0);
        return AvOk;
    }
    DrvWrField(h2, RPT_F_TX_HDCP2_ENGINE, 0);
    DrvWrField(h2, RPT_F_HDCP_TX2_HOLD, 1);
    DrvWrField(h2, RPT_F_HDCP_TX2_CIPHER, 0);
    DrvWrField(h2, RPT_F_HDCP_TX2_HOLD, 0);
    return AvOk;
}

// Resets the HDCP 2.2 block, if the sink can use it, and the DDC. ErrCount is only printed, so the
// error limits in DrvTxEnableHdcpCipher still apply afterwards.
AvRet DrvTxClearHdcpError(const RPT_CHIP_S& c, AvPort* p) {
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (th == nullptr || main == 0) return AvOk;
    if (th->Hdcp2p2Capable) {
        uint32_t h2 = DrvTxHdcp2Page(c, p);
        DrvWrField(h2, RPT_F_HDCP_TX2_HOLD, 1);
        DrvPulseField(h2, RPT_F_HDCP_TX2_RESET);
        if (c.bHdcp2ErrorReload) {
            // High byte first: 330 is 0x014A, written as 0x01, 0x4A. It is loaded while the block
            // is still held.
            static const uint8_t k330[2] = {330 >> 8, 330 & 0xFF};
            AvRegWriteBlock(h2, RptField(RPT_F_HDCP_TX2_TIMER).u8Reg, 2, k330);
        }
        DrvWrField(h2, RPT_F_HDCP_TX2_HOLD, 0);
    }
    DrvWrField(main, RPT_F_TX_DDC_RESET, 1);
    AvDebugPrint("Port%d: Clear Tx Hdcp Error%d", p->index, th->ErrCount);
    return AvOk;
}

AvRet DrvTxClearBksvReady(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0) return AvOk;
    DrvWrField(main, RPT_F_HDCP_TX_BKSV_CLEAR, 1);
    if (p->content.txhdcp != nullptr) p->content.txhdcp->BksvReady = 0;
    // Switches the HDCP 1.4 engine on whether or not it was running, so this call is more than a
    // flag clear.
    DrvWrField(main, RPT_F_TX_HDCP_ENGINE, 1);
    AvDebugPrint("Clear Tx Bksv Ready");
    return AvOk;
}

AvRet DrvTxClearRxIdReady(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    if (h2 == 0) return AvOk;
    DrvWrField(h2, RPT_F_HDCP_TX2_RXID_CLEAR2, 1);
    DrvWrField(h2, RPT_F_HDCP_TX2_RXID_CLEAR, 1);
    AvDebugPrint("Clear Tx RxID Ready");
    return AvOk;
}

// BksvReady becomes 1 for either ready flag, and the return code tells them apart: AvOk for the
// first, AvInvalidParameter for the second alone, AvNotAvailable for neither.
AvRet DrvTxGetBksvReady(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    AvTxHdcpContent* th = p->content.txhdcp;
    if (main == 0 || th == nullptr) return AvNotAvailable;
    th->BksvReady = DrvRdField(main, RPT_F_HDCP_TX_BKSV_READY);
    if (th->BksvReady) return AvOk;
    if (DrvRdField(main, RPT_F_HDCP_TX_BKSV_READY2) == 1) {
        th->BksvReady = 1;
        return AvInvalidParameter;
    }
    return AvNotAvailable;
}

// Index 0 is the sink's own BKSV, and 1 onwards are entries of the downstream list. Chips without
// a KSV list return AvOk and leave the buffer untouched, so callers cannot take AvOk alone as
// proof of data.
AvRet DrvTxReadKsv(const RPT_CHIP_S& c, AvPort* p, uint8_t* ksv, uint8_t index) {
    if (!c.bKsvList) return AvOk;
    uint32_t main = DrvTxMainPage(c, p);
    if (ksv == nullptr || main == 0) return AvInvalidParameter;
    if (index == 0) {
        // The registers hold the BKSV in reverse order: ksv[0] comes from step 4 and ksv[4] from
        // step 0.
        for (uint8_t i = 0; i < kKsvBytes; ++i)
            ksv[i] = DrvRdField(main, RPT_F_HDCP_TX_BKSV, static_cast<uint8_t>(kKsvBytes - 1 - i));
        return AvOk;
    }
    // Index 51 covers bytes 250 to 254 and passes, while index 52 would end at 260 and is refused.
    if (kKsvBytes * (index - 1) + kKsvBytes > 256) return AvInvalidParameter;  // the list page holds 51 entries
    uint32_t reg = RptField(RPT_F_TX_DDC_BUFFER).u8Reg + static_cast<uint32_t>(kKsvBytes * (index - 1));
    // This is the same DDC buffer from which DrvTxReadEdid copies the EDID, so it must hold the
    // KSV list when this is called.
    AvRegReadBlock(DrvFieldWord(c, p, RPT_F_TX_DDC_BUFFER), reg, kKsvBytes, ksv);
    return AvOk;
}

AvRet DrvTxGetKsvCount(const RPT_CHIP_S& c, AvPort* p, uint8_t* count) {
    // AvOk without a write to count, so the caller should preset it.
    if (!c.bKsvList) return AvOk;
    uint32_t main = DrvTxMainPage(c, p);
    if (count == nullptr || main == 0) return AvInvalidParameter;
    *count = DrvRdField(main, RPT_F_HDCP_TX_DEVICE_COUNT);
    return AvOk;
}

// Writes the entry only. KsvsAdded and KsvCount, on which DrvRxSetBksvReady depends, are left to
// the caller.
AvRet DrvRxAddKsv(const RPT_CHIP_S& c, AvPort* p, uint8_t* ksv, uint8_t index) {
    if (!c.bKsvList) return AvOk;
    uint32_t w = DrvFieldWord(c, p, RPT_F_HDCP_RX_KSV_WINDOW);
    if (ksv == nullptr || w == 0 || index >= kKsvEntries) return AvInvalidParameter;
    AvDebugPrint("Add BKSV to Rx No.%d", index);
    KsvAccess(w, index, ksv, true);
    return AvOk;
}

AvRet DrvRxFindKsv(const RPT_CHIP_S& c, AvPort* p, uint8_t* ksv) {
    if (!c.bKsvList) return AvOk;
    uint32_t w = DrvFieldWord(c, p, RPT_F_HDCP_RX_KSV_WINDOW);
    if (ksv == nullptr || w == 0 || p->content.rxhdcp == nullptr) return AvInvalidParameter;
    int n = KsvCount(p->content.rxhdcp);
    // The count is a byte and could reach 255, so it is capped to the entries KsvAccess may serve.
    // A count of 0 ends in AvNotAvailable.
    if (n > kKsvEntries) n = kKsvEntries;
    for (int i = 0; i < n; ++i) {
        uint8_t e[kKsvBytes];
        KsvAccess(w, i, e, false);
        if (e[0] == ksv[0] && e[1] == ksv[1] && e[2] == ksv[2] && e[3] == ksv[3] && e[4] == ksv[4]) return AvOk;
    }
    return AvNotAvailable;
}

AvRet DrvRxClearKsvFifo(const RPT_CHIP_S& c, AvPort* p) {
    if (!c.bKsvList) return AvOk;
    uint32_t w = DrvFieldWord(c, p, RPT_F_HDCP_RX_KSV_WINDOW);
    if (w == 0) return AvInvalidParameter;
    // Each bank in two halves: the second is cleared only while its first
    // ten bytes are not yet zero.
    constexpr uint8_t kHalf = RPT_HDCP_KSV_BANK_BYTES / 2;
    // The upper half is probed rather than always cleared, as the list fills the FIFO from the
    // front. With 30 entries (150 bytes), bank 0 is cleared whole, then the lower half of bank 1,
    // and the loop stops there because its upper half reads zero.
    const uint8_t lower = RptField(RPT_F_HDCP_RX_KSV_WINDOW).u8Reg, upper = static_cast<uint8_t>(lower + kHalf);
    static const uint8_t kZero[kHalf] = {0};
    for (uint8_t bank = 0; bank < kKsvBanks; ++bank) {
        DrvWrField(w, RPT_F_KSV_FIFO_BANK, bank);
        AvRegWriteBlock(w, lower, kHalf, kZero);
        uint8_t b[10] = {0};
        AvRegReadBlock(w, upper, sizeof b, b);
        bool clear = true;
        for (uint8_t x : b) clear = clear && x == 0;
        if (clear) break;
        AvRegWriteBlock(w, upper, kHalf, kZero);
    }
    // Leaves the window on bank 0 whichever bank the loop stopped at.
    DrvWrField(w, RPT_F_KSV_FIFO_BANK, 0);
    AvDebugPrint("Clear Rx KSV Fifo");
    return AvOk;
}

// The set argument has no effect: readiness comes from comparing the two stored counts. Two zero
// counts are equal and so report ready.
AvRet DrvRxSetBksvReady(const RPT_CHIP_S& c, AvPort* p, uint8_t set) {
    (void)set;
    uint32_t w = DrvFieldWord(c, p, RPT_F_HDCP_RX_KSV_READY);
    AvRxHdcpContent* h = p->content.rxhdcp;
    if (w == 0 || h == nullptr) return AvInvalidParameter;
    uint8_t ready = KsvsAdded(h) == KsvCount(h) ? 1 : 0;
    AvDebugPrint(ready ? "Set Rx BKSV Ready" : "Clear Rx BKSV Ready");
    // The count is written before ready is raised, so ready does not appear next to an old count.
    DrvWrField(w, RPT_F_HDCP_RX_KSV_COUNT, KsvCount(h));
    DrvWrField(w, RPT_F_HDCP_RX_KSV_READY, ready);
    DrvWrField(w, RPT_F_HDCP_RX_KSV_NOT_READY, ready ? 0 : 1);
    return AvOk;
}

// Writes the same BCaps value and a zeroed BStatus for receiver and repeater alike. KsvCount
// selects only the word in the log. Inputs on a core without these registers return AvOk
// unchanged.
AvRet DrvRxSetBcapsMode(const RPT_CHIP_S& c, AvPort* p) {
    bool onCore = p->core[0] < c.u8HdcpBcapsCores;
    uint32_t w = DrvFieldWord(c, p, RPT_F_HDCP_RX_BCAPS);
    if (!onCore || w == 0 || p->content.rxhdcp == nullptr) return AvOk;
    DrvWrField(w, RPT_F_HDCP_RX_BCAPS, RPT_HDCP_BCAPS_HDMI);
    static const uint8_t kStatus[2] = {0, 0};
    AvRegWriteBlock(w, RptField(RPT_F_HDCP_RX_BSTATUS).u8Reg, 2, kStatus);
    AvDebugPrint("Port %d: Set BCaps/Status %s mode", p->index, KsvCount(p->content.rxhdcp) == 0 ? "REC" : "REP");
    return AvOk;
}
