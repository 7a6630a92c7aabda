// Input side of the repeater drivers: the per-pass Rx routine (+5V and lock
// delay, TMDS clock with deep-colour scaling, lock flags, input audio set-up,
// packet flags), the TMDS PLL unlock check and the adaptive equaliser.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kNoCore = 0xFF;  // core index of a port without an Rx core
// Raw eye score that counts as 100 percent in the debug output: 3000 prints as 50, and values
// above 6000 print as 100.
constexpr uint16_t kScoreFull = 6000;

// EqTimer: 0 start a run, 1 run in progress, 2..5 settle passes.
uint16_t EqTimer(const AvRxContent* rx) { return rx->EqTimer; }
void SetEqTimer(AvRxContent* rx, uint16_t v) { rx->EqTimer = v; }

// Register step to the input's status registers on page 0x03: core 1 of the
// two-core chips reads them RPT_RX_STATUS_CORE_STEP higher.
uint8_t StatusStep(const RPT_CHIP_S& c, const AvPort* p) {
    // An input without a core also gets step 0, so its reads go to core 0's registers.
    return (c.u8RxStatusCores == 2 && p->core[0] == 1) ? RPT_RX_STATUS_CORE_STEP : 0;
}

// The register step of the input's lock-lost latches; false when it has none.
bool LockLostStep(const RPT_CHIP_S& c, const AvPort* p, uint8_t& step) {
    // On false the step is not written, so the caller must skip the latches altogether.
    if (c.bRxLockLostCore0Only && p->core[0] != 0) return false;
    step = StatusStep(c, p);
    return true;
}

// Both latches are acknowledged together because either one alone counts as a lost lock in
// DrvRxCheckPllUnlock.
void AckLockLost(const RPT_CHIP_S& c, const AvPort* p, uint8_t step) {
    DrvWr(c, p, RPT_F_RX_LOCK_LOST_ACK, 1, step);
    DrvWr(c, p, RPT_F_RX_LOCK_LOST2_ACK, 1, step);
}

// EqTimer is left alone. With a timer of 5 from a finished run, clearing EqDone alone does not
// start a new run: the next pass finds settling over and sets EqDone again. A new run needs the
// timer at 0.
void ClearLockFlags(AvRxContent* rx) { rx->LockBit3 = rx->LockBit4 = rx->TmdsLocked = rx->EqDone = 0; }

// Packet-received bits of the Rx video page and the packet flag each one
// keeps (an audio flag in the audio content).
struct FlagSource {
    RPT_FIELD_E enBit;
    uint16_t u16Flag;
    bool bAudio;
};
// Each row has a flag bit of its own. A new row also needs its status byte in kFlagBytes,
// otherwise the build stops at the static_assert below.
constexpr FlagSource kFlagSources[] = {
    {RPT_F_RX_PKT_AVI, 0x0001, false},   {RPT_F_RX_PKT_AUDIO_IF, 0x0002, true},
    {RPT_F_RX_PKT_SPD, 0x0008, false},   {RPT_F_RX_PKT_MPEG, 0x0100, false},
    {RPT_F_RX_PKT_VSIF, 0x0200, false},  {RPT_F_RX_PKT_ACP, 0x0004, true},
    {RPT_F_RX_PKT_CHANNEL_STATUS, 0x0400, true},
    {RPT_F_RX_PKT_ISRC1, 0x0010, false}, {RPT_F_RX_PKT_ISRC2, 0x0020, false},
    {RPT_F_RX_PKT_GAMUT, 0x0040, false}, {RPT_F_RX_PKT_AUDIO, 0x1000, true},
    {RPT_F_RX_PKT_GC, 0x0080, false},    {RPT_F_RX_PKT_HDR, 0x2000, false},
};
// The status bytes that hold them, read once a pass in this order.
constexpr RPT_FIELD_E kFlagBytes[] = {RPT_F_RX_PKT_STATUS_IF, RPT_F_RX_PKT_STATUS_DATA, RPT_F_RX_PKT_STATUS_CTRL,
                                      RPT_F_RX_PKT_STATUS_AUDIO};
constexpr size_t kFlagByteCount = sizeof kFlagBytes / sizeof kFlagBytes[0];

// Index in kFlagBytes of the byte that holds a packet-received bit, -1 for none.
constexpr int FlagByte(RPT_FIELD_E enBit) {
    for (size_t i = 0; i < kFlagByteCount; ++i) {
        const RPT_FIELD_S& byte = RptField(kFlagBytes[i]);
        // Page and register are compared but not the mask, so bits that share a status byte map to
        // the same index.
        if (byte.enPage == RptField(enBit).enPage && byte.u8Reg == RptField(enBit).u8Reg) return static_cast<int>(i);
    }
    return -1;
}
constexpr bool FlagBitsRead() {
    for (const FlagSource& f : kFlagSources)
        if (FlagByte(f.enBit) < 0) return false;
    return true;
}
// DrvRxRoutine indexes its byte array with FlagByte and does not test for -1, so a missing byte
// has to be caught at build time.
static_assert(FlagBitsRead(), "every packet-received bit lies in a status byte that is read");

// Records transitions only. With flags 0x0001, turning on 0x0008 gives 0x0009 and adds 0x0008 to
// the change word; the same call again does nothing. Change bits gather here and are not cleared.
void SetFlag(uint16_t& flags, uint16_t& change, uint16_t f, bool on) {
    bool was = (flags & f) != 0;
    if (was == on) return;
    flags = static_cast<uint16_t>(on ? (flags | f) : (flags & ~f));
    change = static_cast<uint16_t>(change | f);
}

void InputAudio(const RPT_CHIP_S& c, AvPort* p) {
    AvRxContent* rx = p->content.rx;
    AvAudioContent* a = p->content.audio;
    // A pending reset request takes the whole pass: it is cleared, the audio block is pulsed and
    // audio is marked invalid, so set-up waits for a later pass.
    if (DrvRd(c, p, RPT_F_AUD_RX_RESET_REQUEST) == 1) {
        DrvWr(c, p, RPT_F_AUD_RX_RESET_PENDING, 0);
        DrvWr(c, p, RPT_F_AUD_RX_RESET_REQUEST, 0);
        DrvPortPulse(c, p, RPT_F_RX_AUDIO_RESET);
        rx->AudioValid = 0;
        return;
    }
    rx->AudioValid = DrvRd(c, p, RPT_F_RX_AUDIO_VALID);
    if (!rx->AudioValid || a == nullptr) return;
    // An error resets the audio block, but set-up goes on in the same pass.
    if (DrvRd(c, p, RPT_F_RX_AUDIO_ERRORS) != 0) DrvPortPulse(c, p, RPT_F_RX_AUDIO_RESET);
    AvUapiRxGetAudioType(p);
    uint32_t t = a->AudioType;
    // Types 2 and 4 count as compressed and clear the LPCM bit. Type 3 keeps LPCM on, yet shares
    // output mode 3 with them in the multichannel case below.
    bool compressed = t == 2 || t == 4;
    DrvWrOnChange(c, p, RPT_F_RX_AUDIO_LPCM, compressed ? 0 : 1);
    a->AudioLayout = DrvRd(c, p, RPT_F_AUD_RX_LAYOUT);
    if (a->AudioLayout == 0) {
        a->ChannelCount = 2;
        DrvWrOnChange(c, p, RPT_F_RX_AUDIO_OUT_MODE, compressed ? 1 : 0);
    } else if (DrvRd(c, p, RPT_F_RX_PKT_AUDIO_IF) == 1) {
        // The field holds the channel count less one, so 5 means six channels. Until the audio
        // InfoFrame has arrived, the previous count and output mode stay.
        a->ChannelCount = static_cast<uint8_t>(DrvRd(c, p, RPT_F_RX_AUDIO_IF_CHANNELS) + 1);
        uint8_t n = DrvRd(c, p, RPT_F_RX_AUDIO_CHANNELS);
        // For other types the mode comes from the channel count: 2 gives 0, 6 gives 2 and 8 gives
        // 3.
        uint8_t v = (t == 2 || t == 3 || t == 4) ? 3 : static_cast<uint8_t>(((n - 1) >> 1) & 3);
        DrvWrOnChange(c, p, RPT_F_RX_AUDIO_OUT_MODE, v);
    }
}

}  // namespace

AvRet DrvRxCheckPllUnlock(const RPT_CHIP_S& c, AvPort* p) {
    AvRxContent* rx = p->content.rx;
    if (rx == nullptr || p->index >= c.u8RxPorts) return AvOk;
    // The live lock bits are read first and the latches below then override them, so a lock that
    // dropped and came back between two passes still counts as lost.
    rx->TmdsLocked = DrvRd(c, p, RPT_F_RX_TMDS_LOCKED);
    rx->LockBit3 = DrvRd(c, p, RPT_F_RX_LOCK_BIT3);
    rx->LockBit4 = DrvRd(c, p, RPT_F_RX_LOCK_BIT4);
    if (!rx->TmdsLocked) DrvCheckPllFrequency(c, p);
    // The unlock latch is stepped by port index, unlike the lock-lost latches, which are stepped
    // by core.
    uint8_t us = static_cast<uint8_t>(RPT_RX_PLL_UNLOCK_STEP * p->index);
    uint8_t u = DrvRd(c, p, RPT_F_RX_PLL_UNLOCK, us);
    if (u) {
        // Without the acknowledge the latch would read as set again on the next pass and restart
        // the equaliser each time.
        DrvWr(c, p, RPT_F_RX_PLL_UNLOCK_ACK, 1, us);
        rx->TmdsLocked = rx->EqDone = rx->AudioValid = 0;
    }
    uint8_t ls = 0;
    if (LockLostStep(c, p, ls) && (DrvRd(c, p, RPT_F_RX_LOCK_LOST, ls) || DrvRd(c, p, RPT_F_RX_LOCK_LOST2, ls))) {
        rx->LockBit3 = rx->LockBit4 = 0;
        if (c.bRxLockLostClearsTmds && p->core[0] == 1) rx->TmdsLocked = 0;
        AckLockLost(c, p, ls);
    }
    if (u) {
        AvDebugPrint("Port %d: TMDS PLL Unlock ST triggers EQ ReRun", p->index);
        // Starts the new run at once, using the clocks of the previous pass, since DrvRxRoutine
        // measures the clock only after this check.
        DrvRxAdaptiveEq(c, p, 1);
    }
    // Stability is only taken away here; DrvRxRoutine grants it once the equaliser is done too.
    if (!(rx->LockBit3 && rx->LockBit4 && rx->TmdsLocked)) rx->VideoStable = 0;
    return AvOk;
}

AvRet DrvRxRestartEq(const RPT_CHIP_S& c, AvPort* p) { return DrvRxAdaptiveEq(c, p, 1); }

// A state machine kept in EqTimer and moved on by repeated calls. At 0 a run is programmed and the
// timer becomes 1; at 1 the three lanes are judged; good lanes lead into the settle passes, and
// EqDone ends it. A failed lane sets the timer back to 0, and the same call then programs an
// enhanced run. A non-zero u8Restart starts from 0 whatever the state.
AvRet DrvRxAdaptiveEq(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Restart) {
    AvRxContent* rx = p->content.rx;
    AvVideoContent* v = p->content.video;
    if (rx == nullptr || v == nullptr || p->index >= c.u8RxPorts) return AvOk;
    if (u8Restart) {
        SetEqTimer(rx, 0);
        rx->EqDone = 0;
    } else if (rx->EqDone) {
        return AvOk;
    }
    // One bit per port in this word remembers that a run was already found unfinished, so that
    // only the first such find forces a restart.
    uint32_t flags = DrvFieldWord(c, p, RPT_F_PORT_HPA_COMPANION_2);
    uint8_t n = static_cast<uint8_t>(p->index);
    bool e = false, s = false;
    uint16_t timer = EqTimer(rx);
    bool settle = timer >= 2;
    if (timer == 1) {
        int good = 0;
        uint16_t score[3] = {0, 0, 0};
        uint8_t width[3] = {0, 0, 0};
        for (uint8_t ch = 0; ch < 3; ++ch) {
            uint32_t w = DrvRxPhyPage(c, p, ch);
            if (DrvRdField(w, RPT_F_RX_EQ_STATUS) == RPT_RX_EQ_FINISHED) {
                uint8_t hi = DrvRdField(w, RPT_F_RX_EQ_EYE_SCORE_HI);
                uint16_t m = static_cast<uint16_t>(hi << 8 | DrvRdField(w, RPT_F_RX_EQ_EYE_SCORE_LO));
                score[ch] = m > kScoreFull ? 100 : static_cast<uint16_t>(m / 60);
                width[ch] = DrvRdField(w, RPT_F_RX_EQ_EYE_WIDTH);
                if (DrvRdField(w, RPT_F_RX_EQ_RETRY) == 1) {
                    // In an enhanced run with the port's bit set, the first retry request only
                    // clears the bit and returns. The timer stays at 1, so the lanes are judged
                    // again on the next call.
                    if (DrvRdField(w, RPT_F_RX_EQ_RUN_KIND) == RPT_RX_EQ_RUN_ENHANCED &&
                        DrvRdFieldBit(flags, RPT_F_PORT_HPA_COMPANION_2, n) == 1) {
                        DrvWrFieldBit(flags, RPT_F_PORT_HPA_COMPANION_2, n, 0);
                        return AvOk;
                    }
                    SetEqTimer(rx, 0);
                    e = true;
                    continue;
                }
                bool fastRun = DrvRdField(w, RPT_F_RX_EQ_RUN_KIND) == RPT_RX_EQ_RUN_FAST;
                // A fast run must beat 3000 in score and 12 in width, other runs only 1200 and 8.
                // Score 2000 with width 10 fails a fast run but passes an enhanced one. One bad
                // lane is enough, so the rest are not examined.
                if ((fastRun && (m <= 3000 || width[ch] <= 12)) || (!fastRun && (m <= 1200 || width[ch] <= 8))) {
                    SetEqTimer(rx, 0);
                    e = true;
                    s = fastRun;
                    break;
                }
                ++good;
            } else {
                // The first unfinished lane sets the port's bit and asks for an enhanced run. With
                // the bit set, the timer stays at 1 and later calls keep waiting.
                if (DrvRdFieldBit(flags, RPT_F_PORT_HPA_COMPANION_2, n) == 0) {
                    DrvWrFieldBit(flags, RPT_F_PORT_HPA_COMPANION_2, n, 1);
                    SetEqTimer(rx, 0);
                    e = true;
                }
                // The timer is 0 here only if this lane or an earlier one has just asked for a
                // restart; an HDCP 2.2 link is then made to authenticate again.
                if (EqTimer(rx) == 0 && p->content.rxhdcp != nullptr && p->content.rxhdcp->Hdcp2p2)
                    DrvPortPulse(c, p, RPT_F_HDCP_RX2_REAUTH);
            }
        }
        if (good == 3 && EqTimer(rx) == 1) {
            for (uint8_t ch = 0; ch < 3; ++ch) {
                AvDebugPrint("Lane %d eye score  = %d", ch, score[ch]);
                AvDebugPrint("Lane %d eye width  = %d", ch, width[ch]);
            }
            DrvWr(c, p, RPT_F_RX_EQ_CHANNELS_GOOD, 1);
            DrvPortPulse(c, p, RPT_F_RX_VIDEO_RESTART);
            // Settling begins in this same call, taking the timer from 1 to 2. Four more calls
            // follow: three raise it to 5 and the last sets EqDone.
            settle = true;
        }
    }
    if (settle) {
        timer = EqTimer(rx);
        if (timer > 4) {
            uint8_t ls = 0;
            // Lock-lost latches raised while the equaliser was running are cleared before the
            // result counts, so the next unlock check does not take them for a fresh loss.
            if (LockLostStep(c, p, ls)) AckLockLost(c, p, ls);
            rx->EqDone = 1;
        } else {
            SetEqTimer(rx, static_cast<uint16_t>(timer + 1));
            AvDebugPrint("Port Rx %d: EQ Timer = %d", p->index, timer + 1);
        }
        return AvOk;
    }
    // A timer still at 1 means the run has not finished, so the configuration is left untouched.
    if (EqTimer(rx) != 0) return AvOk;

    // Program a run: four configuration bytes (the third is the run kind) and the mode byte.
    uint8_t cfg[4], mode;
    if (e) {
        // After a failed fast run the second byte is 7; other enhanced restarts use 0x81.
        cfg[0] = 0x81, cfg[1] = s ? 7 : 0x81, cfg[2] = RPT_RX_EQ_RUN_ENHANCED, cfg[3] = 0x81, mode = 1;
    } else if (v->PixelFreq >= 250) {
        cfg[0] = 3, cfg[1] = 0x81, cfg[2] = RPT_RX_EQ_RUN_FAST, cfg[3] = v->PixelFreq < 470 ? 1 : 0x81, mode = 0x0F;
    } else {
        cfg[0] = 3, cfg[1] = 7, cfg[2] = RPT_RX_EQ_RUN_FAST, cfg[3] = 1;
        // Below a pixel clock of 250 the TMDS clock picks the mode: 59 gives 1, 60 to 169 give 3,
        // and 170 or more give 0x0F.
        mode = v->TmdsClock < 60 ? 1 : v->TmdsClock < 170 ? 3 : 0x0F;
    }
    uint32_t ch0 = DrvFieldWord(c, p, RPT_F_RX_EQ_CONFIG);
    uint8_t cfgReg = RptField(RPT_F_RX_EQ_CONFIG).u8Reg;
    bool hasCore = p->core[0] != kNoCore || c.bFixedCorePages;
    if (hasCore && e && !s && c.bRxEqScdcToggle) {
        uint8_t now[4] = {0, 0, 0, 0};
        // The old configuration must be read before it is overwritten below. If it equals the new
        // one, the same enhanced run is being repeated, so the manual SCDC value is flipped
        // between 0xF0 and 0xC0 to change something between tries.
        AvRegReadBlock(ch0, cfgReg, 4, now);
        if (now[0] == cfg[0] && now[1] == cfg[1] && now[2] == cfg[2] && now[3] == cfg[3]) {
            uint8_t scdc = DrvRd(c, p, RPT_F_RX_SCDC_MANUAL) == 0xF0 ? 0xC0 : 0xF0;
            DrvWr(c, p, RPT_F_RX_SCDC_MANUAL, scdc);
            AvDebugPrint("Port Rx %d: Manual SCDC = %x", p->index, scdc);
        }
    }
    DrvWrField(ch0, RPT_F_RX_EQ_CONTROL, 0x22);
    // Counterpart of the flip above: a fast run, or the first enhanced run after a failed fast
    // one, begins with the manual value cleared.
    if (hasCore && (!e || s) && c.bRxEqScdcClear) DrvWr(c, p, RPT_F_RX_SCDC_MANUAL, 0x00);
    DrvRxEqPrepare(c, p);
    DrvWrField(ch0, RPT_F_RX_EQ_CONTROL, 0x32);
    AvRegWriteBlock(ch0, cfgReg, 4, cfg);
    DrvWrField(ch0, RPT_F_RX_EQ_MODE, mode);
    AvDebugPrint(e ? "Port Rx %d: Restart Adpative EQ in Enhanced Mode" : "Port Rx %d: Reset Adpative EQ in Fast Mode",
                 p->index);
    // The control byte goes through 0x22 and 0x32 during set-up; its final value comes only after
    // the configuration and mode bytes are in place.
    DrvWrField(ch0, RPT_F_RX_EQ_CONTROL, 0x33);
    if (c.bRxEqRunEndPulse) {
        uint32_t w = DrvFieldWord(c, p, RPT_F_RX_EQ_RUN_END);
        DrvWrFieldBit(w, RPT_F_RX_EQ_RUN_END, n, 0);
        DrvWrFieldBit(w, RPT_F_RX_EQ_RUN_END, n, 1);
    }
    SetEqTimer(rx, 1);
    return AvOk;
}

// Order matters within a pass: supply and hot-plug decide whether the input is read at all, the
// unlock check refreshes the lock flags, the clock may clear them again, and only then are the
// equaliser, audio and packet flags handled.
AvRet DrvRxRoutine(const RPT_CHIP_S& c, AvPort* p) {
    AvRxContent* rx = p->content.rx;
    AvVideoContent* v = p->content.video;
    AvAudioContent* a = p->content.audio;
    if (rx == nullptr || v == nullptr || p->index >= c.u8RxPorts) return AvOk;
    DrvRxRead5v(c, p);
    if (!rx->Input5v) {
        rx->LockDelay = 0;
        rx->VideoStable = 0;
        v->PacketFlags = 0;
        if (a != nullptr) a->PacketFlags = 0;
    } else if (rx->RxHpdState == AV_RX_HPD_LOW && rx->LockDelay <= rx->LockDelayLimit && rx->LockDelay < 255) {
        ++rx->LockDelay;
        AvDebugPrint("Port Rx %d: Lock Delay = %d", p->index, rx->LockDelay);
    }
    bool hasCore = c.bFixedCorePages || p->core[0] != kNoCore;
    // Without a core or with hot-plug not high, all lock and stability state is dropped, so the
    // input starts afresh when it returns.
    if (!hasCore || rx->RxHpdState != AV_RX_HPD_HIGH) {
        rx->PlugStable = rx->VideoStable = rx->AudioValid = 0;
        ClearLockFlags(rx);
        rx->HdmiMode = 0;
        v->InColorCode = 255;
        v->OutColorCode = 255;
    } else {
        DrvRxCheckPllUnlock(c, p);
        rx->HdmiMode = DrvRd(c, p, RPT_F_RX_HDMI_MODE);
        v->PixelRepeat = DrvRd(c, p, RPT_F_RX_PIXEL_REPEAT);
        uint8_t dc = DrvRd(c, p, RPT_F_RX_DEEP_COLOR);
        uint32_t cw = DrvFieldWord(c, p, RPT_F_RX_TMDS_COUNT);
        // Odd ports have their clock count a fixed step above that of even ports.
        uint8_t cs = (p->index & 1) ? RPT_RX_CLOCK_ODD_STEP : 0;
        const RPT_FIELD_S& count = RptField(RPT_F_RX_TMDS_COUNT);
        uint8_t b[2] = {0, 0};
        AvRegReadBlock(cw, static_cast<uint8_t>(count.u8Reg + cs), 2, b);
        uint8_t sh = DrvRdField(cw, RPT_F_RX_TMDS_COUNT_SHIFT, cs);
        // The masked count is divided by 5, doubled for each shift step: 1500 gives 300 with shift
        // 0 and 150 with shift 1.
        uint16_t t = static_cast<uint16_t>(((b[0] & count.u8Mask) << 8 | b[1]) / (5u << sh));
        if (t != v->TmdsClock) {
            int moved = static_cast<int>(t) - static_cast<int>(v->TmdsClock);
            v->TmdsClock = t;
            // Drift of up to 5 just updates the stored clock. Going from 148 to 297 is a new
            // signal, and a clock of 10 or less counts as none, so in both cases the locks are
            // dropped.
            if (moved > 5 || moved < -5 || t <= 10) {
                ClearLockFlags(rx);
                v->PixelFreq = 0;
                if (c.bRxClockChangeRestartsEq) SetEqTimer(rx, 0);
            }
        }
        if (rx->TmdsLocked) {
            // Deep colour raises the TMDS clock above the pixel clock by 5/4 at 10 bits and 3/2 at
            // 12 bits. A TMDS clock of 185 or 222 thus both give 148; other depth codes use the
            // clock unchanged.
            v->PixelFreq = dc == RPT_RX_DEEP_COLOR_10BIT   ? static_cast<uint16_t>(t * 4 / 5)
                           : dc == RPT_RX_DEEP_COLOR_12BIT ? static_cast<uint16_t>(t * 2 / 3)
                                                           : t;
            if (rx->LockBit3 && rx->EqDone && rx->LockBit4) {
                // On the change to stable, flags from the earlier signal are dropped, so its
                // packets are not taken for the new one's.
                if (!rx->VideoStable) {
                    v->PacketFlags = 0;
                    v->timing.Vic = 0;
                    if (a != nullptr) a->PacketFlags = 0;
                    DrvPortPulse(c, p, RPT_F_RX_AUDIO_RESET);
                }
                rx->VideoStable = 1;
            } else {
                rx->VideoStable = 0;
                // Called without restart, this moves the equaliser on by one step per pass and
                // returns at once when EqDone is set.
                DrvRxAdaptiveEq(c, p, 0);
            }
        }
        if (rx->VideoStable && DrvRd(c, p, RPT_F_RX_PKT_AUDIO) == 1) InputAudio(c, p);
    }
    if (rx->VideoStable && !rx->HdmiMode) {
        // A source that is not in HDMI mode sends no InfoFrame to name its colour space, so RGB is
        // assumed.
        v->ColorSpace = AV_COLOR_RGB;
        v->InColorCode = 0x80;
    }
    if (rx->HdmiMode && rx->VideoStable) {
        uint32_t vid = DrvFieldWord(c, p, RPT_F_RX_PKT_STATUS_IF);
        uint8_t r[kFlagByteCount];
        // Each status byte is read once, so flags that share a byte come from the same reading.
        for (size_t i = 0; i < kFlagByteCount; ++i) r[i] = DrvRdField(vid, kFlagBytes[i]);
        for (const FlagSource& f : kFlagSources) {
            const RPT_FIELD_S& bit = RptField(f.enBit);
            bool on = ((r[FlagByte(f.enBit)] & bit.u8Mask) >> bit.u8Shift) != 0;
            if (f.bAudio) {
                if (a != nullptr) SetFlag(a->PacketFlags, rx->AudioChange, f.u16Flag, on);
            } else {
                SetFlag(v->PacketFlags, rx->VideoChange, f.u16Flag, on);
            }
        }
        v->Mute.AvMute = DrvRd(c, p, RPT_F_PKT_INT_AVMUTE, StatusStep(c, p));
        // Replaces the value read earlier in the pass with the one from the interrupt page of the
        // input's core; this is the value left for the next user.
        rx->HdmiMode = DrvRd(c, p, RPT_F_PKT_INT_HDMI_MODE, StatusStep(c, p));
        // Runs after the loop, so AudioChange keeps its bits although the flags are wiped. While
        // audio stays invalid, packets still present are recorded as changes again on the next
        // pass.
        if (a != nullptr && (a->AudioType == 255 || !rx->AudioValid)) a->PacketFlags = 0;
    }
    return AvOk;
}
