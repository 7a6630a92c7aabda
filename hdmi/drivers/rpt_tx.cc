// Tx side of the repeater drivers used by the per-pass Tx routine: the Tx
// routine itself (hot-plug sampling, lock, pixel clock, scrambling, the
// one-time output set-up, EDID retries), the TMDS switch, the running-Tx
// count, the HDMI mode bits, the DDC error test, the PLL reset and
// frequency check and the clock-measure range switch.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageClk = 0x02;     // clock page of outputs 4 and 5
// Also bounds the upstream and downstream walks, so links that form a ring end the loop instead of
// hanging the pass.
constexpr int kMaxPortWalk = 25;       // ports a device can carry
constexpr uint16_t kScrMHz = 340;      // above: TMDS clock ratio 1/40 and scrambling
// Compared with "greater than" after the increment, so the 201st failed read in a row gives up. It
// has to stay below 255, where EdidRetry saturates.
constexpr uint8_t kEdidRetryLimit = 200;
constexpr uint8_t kSlaveScdc = 0xA8;
// SCDC offsets written at the output set-up: 1 goes to offset 0x01 (the
// sink's version register; the source's would be 0x02), and the TMDS
// configuration, clock ratio 1/40 with scrambling or neither.
constexpr uint8_t kScdcVersion = 0x01;
constexpr uint8_t kScdcTmdsConfig = 0x20;
constexpr uint8_t kScdcScrambled = 3;
// DrvDisconnectPort stores this value in core[0]. LockTest then has no PLL of the port's own to
// read.
constexpr uint8_t kNoCore = 0xFF;

// Outputs are ports 4 to 7 and give 0 to 3. The index must be 4 or more: an input such as port 3
// would wrap to 255.
uint8_t TxIdx(const AvPort* p) { return static_cast<uint8_t>(p->index - 4); }

// Register step of an output's clock fields: odd outputs one
// RPT_TX_CLOCK_STEP on, unless the chip has one Tx PLL.
uint8_t ClkOff(const RPT_CHIP_S& c, const AvPort* p) {
    // With a PLL per output, ports 4 and 6 stay at step 0 and ports 5 and 7 move one step on,
    // within the word that DrvFieldWord returns for the port.
    return (!c.bTxOnePll && (TxIdx(p) & 1)) ? RPT_TX_CLOCK_STEP : 0x00;
}

// A counter of n bytes (at most 3) from the field's register on, the first
// byte masked by the field.
uint32_t ReadCounter(uint32_t w, RPT_FIELD_E f, uint8_t step, uint8_t n) {
    // The first register holds the most significant byte. Bytes 0x12, 0x34, 0x56 under a mask of
    // 0x0F give 0x023456. The mask is applied without a shift, so the field must start at bit 0.
    const RPT_FIELD_S& r = RptField(f);
    uint8_t b[3] = {0, 0, 0};
    AvRegReadBlock(w, static_cast<uint8_t>(r.u8Reg + step), n, b);
    uint32_t v = b[0] & r.u8Mask;
    for (uint8_t i = 1; i < n; ++i) v = v << 8 | b[i];
    return v;
}

// Clamps instead of truncating. A bogus 65636 would otherwise wrap to 100 and pass for a clock
// below the scrambling threshold.
uint16_t Sat16(uint32_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }

// Pixel clock in MHz from the output's clock counters.
uint32_t MeasurePixelClock(const RPT_CHIP_S& c, AvPort* p) {
    // The result is (count / 256 / divisor) x multiplier / (5 x 2^shift) in whole numbers. A count
    // of 0x012C80 gives 300; with divisor 2, multiplier 20 and shift 1 that is 150, then 3000,
    // then 300 MHz.
    uint32_t w = DrvFieldWord(c, p, RPT_F_TX_CLK_COUNT);
    uint8_t o = ClkOff(c, p);
    uint32_t cnt = ReadCounter(w, RPT_F_TX_CLK_COUNT, o, 3);
    // A switched range makes the first count useless, so it is read again. The second count is
    // taken as it is, which keeps this to one retry per pass.
    if (DrvClockMeasureAdjust(c, p, cnt) == 1) cnt = ReadCounter(w, RPT_F_TX_CLK_COUNT, o, 3);
    uint32_t div = DrvRdField(w, RPT_F_TX_CLK_DIVISOR, o);
    uint32_t mul = ReadCounter(w, RPT_F_TX_CLK_MULTIPLIER, o, 2);
    uint8_t s;
    // Chips with one Tx PLL keep the shift of outputs 4 and 5 in two separate fields. Any other
    // output there uses shift 0, that is a plain division by 5.
    if (!c.bTxOnePll) s = DrvRdField(w, RPT_F_TX_CLK_SHIFT, o);
    else if (TxIdx(p) == 0) s = DrvRdField(w, RPT_F_TX_CLK_SHIFT_4);
    else if (TxIdx(p) == 1) s = DrvRdField(w, RPT_F_TX_CLK_SHIFT_5);
    else s = 0;
    // A zero divisor yields 0 MHz rather than a division fault. Dividing before multiplying drops
    // the remainder, so 301 / 2 counts as 150.
    uint32_t f = div == 0 ? 0 : (cnt >> 8) / div;
    f *= mul;
    return f / (5u << s);
}

// The sink's SCDC TMDS configuration on a chip that tracks it: written,
// read back and rewritten once on mismatch.
void ScdcTracked(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Want) {
    // The third argument is the direction: 1 writes the byte, 0 reads it back as the return value.
    // The second write is not read back again.
    DrvTxDdcAccess(c, p, 1, kSlaveScdc, kScdcTmdsConfig, u8Want);
    if (DrvTxDdcAccess(c, p, 0, kSlaveScdc, kScdcTmdsConfig, 0) != u8Want)
        DrvTxDdcAccess(c, p, 1, kSlaveScdc, kScdcTmdsConfig, u8Want);
}

void HotPlugSample(const RPT_CHIP_S& c, AvPort* p, uint32_t main) {
    AvTxContent* tx = p->content.tx;
    // These two states are not plain levels. Sampling here would overwrite the RELOCK that
    // DrvConnectPort sets on a running output.
    if (tx->HpdState == AV_TX_HPD_RELOCK || tx->HpdState == AV_TX_HPD_HOLD) return;
    uint32_t prev = tx->HpdState;
    uint8_t k = TxIdx(p);
    uint8_t h = DrvRdField(main, RPT_F_TX_HPD_LEVEL);
    // A sink that went away needs its scrambling set up again, so the remembered value is dropped
    // and OutputSetup sees a difference for a fast clock. This uses the raw level, before a
    // reported drop forces it to 0.
    if (c.bTxScdcTracked && h == 0) tx->ScdcOn = 0;
    // A reported drop counts as "no sink" for this pass even if the level already reads 1 again,
    // so a short unplug is not missed.
    if (DrvTxTakeHpdDrop(c, p)) h = 0;
    uint32_t ctl = DrvFieldWord(c, p, RPT_F_TX_HPD_MIRROR);
    if (c.enKind == RPT_KIND_2K2) {
        DrvWrFieldBit(ctl, RPT_F_TX_HPD_MIRROR, k, h, true);
    } else if (h == 1 && prev == AV_TX_HPD_NO_SINK) {
        // On a new plug the mirror bit is held at 0 while the sense field is read, and that
        // reading replaces the level. The mirror goes back to 1 afterwards whatever was sensed.
        DrvWrFieldBit(ctl, RPT_F_TX_HPD_MIRROR, k, 0);
        h = DrvRdField(main, RPT_F_TX_HPD_SENSE);
        DrvWrFieldBit(ctl, RPT_F_TX_HPD_MIRROR, k, 1);
    }
    // The override is applied once two passes in a row see no sink, and released only on the
    // second pass in a row with one. The test for 3 leaves any other override value alone.
    if (c.bTxHpdHold) {
        if (prev == AV_TX_HPD_NO_SINK && h == 0) {
            DrvWrField(main, RPT_F_TX_HPD_OVERRIDE, 3);
            DrvWrField(main, RPT_F_TX_HPD_TOGGLE, 0);
        } else if (prev == AV_TX_HPD_SINK && h == 1 && DrvRdField(main, RPT_F_TX_HPD_OVERRIDE) == 3) {
            DrvWrField(main, RPT_F_TX_HPD_OVERRIDE, 0);
        }
    }
    // The raw bit becomes the state, so AV_TX_HPD_NO_SINK and AV_TX_HPD_SINK must keep the values
    // 0 and 1.
    tx->HpdState = h;
}

// Lock of the output's video this pass (step 2 of the routine).
uint8_t LockTest(const RPT_CHIP_S& c, AvPort* p, AvPort* u) {
    AvTxContent* tx = p->content.tx;
    // A result of 1 therefore guarantees a non-null upstream input, and the last line guarantees
    // its rx content. DrvTxRoutine dereferences both on the strength of that.
    if (tx->HpdState == AV_TX_HPD_NO_SINK || u == nullptr) return 0;
    uint8_t v;
    if (c.bTxSharedCore && p->core[0] == kNoCore) {
        v = 1;
    } else if (c.bTxSharedCore && p->core[0] != 0) {
        return 0;
    } else {
        uint32_t w = DrvFieldWord(c, p, RPT_F_TX_PLL_LOCKED);
        uint8_t o = ClkOff(c, p);
        // Up to pass 5 the live lock bit counts, and a missing lock leads to a frequency check
        // only if the input itself is locked. From pass 6 on the kept lock bit counts, and losing
        // it resets the PLL.
        if (tx->PassCount <= 5) {
            v = DrvRdField(w, RPT_F_TX_PLL_LOCKED, o);
            if (v == 0 && u->content.rx != nullptr && u->content.rx->TmdsLocked == 1) DrvCheckPllFrequency(c, p);
        } else {
            v = DrvRdField(w, RPT_F_TX_PLL_LOCK_KEPT, o);
            if (v == 0) DrvTxPllReset(c, p);
        }
    }
    return (v == 1 && u->content.rx != nullptr && u->content.rx->PlugStable == 1) ? 1 : 0;
}

void Scramble(const RPT_CHIP_S& c, AvPort* p, uint32_t main, uint8_t scr) {
    // This kind has separate ratio and enable fields, each with a load bit. Both are compared
    // first, so a steady clock causes no writes from pass to pass.
    if (c.enKind == RPT_KIND_2K1) {
        if (DrvRdField(main, RPT_F_TX_SCR_RATIO) != scr) {
            DrvWrField(main, RPT_F_TX_SCR_RATIO_LOAD, 1);
            DrvWrField(main, RPT_F_TX_SCR_RATIO, scr);
        }
        if (DrvRdField(main, RPT_F_TX_SCR_ENABLE) != scr) {
            DrvWrField(main, RPT_F_TX_SCR_ENABLE, scr);
            DrvWrField(main, RPT_F_TX_SCR_ENABLE_LOAD, 1);
        }
    } else {
        // The other chips hold one scramble bit per output in a shared field, so only bit k may
        // change. The PHY control value follows only when the bit flips.
        uint8_t k = TxIdx(p);
        uint32_t w = DrvFieldWord(c, p, RPT_F_TX_SCRAMBLE);
        if (DrvRdFieldBit(w, RPT_F_TX_SCRAMBLE, k) != scr) {
            DrvWrFieldBit(w, RPT_F_TX_SCRAMBLE, k, scr);
            if (c.bTxScrPhyCtrl) DrvWrField(main, RPT_F_TX_PHY_CTRL, scr ? 0x54 : 0x50);
        }
    }
    // Comes after the scrambling fields, so an output found stopped starts with the right setting.
    if (DrvRdField(main, RPT_F_TX_RUN) == 0) DrvWrField(main, RPT_F_TX_RUN, 1);
}

// The one-time output set-up of pass 5.
void OutputSetup(const RPT_CHIP_S& c, AvPort* p, uint32_t main, uint8_t scr) {
    AvTxContent* tx = p->content.tx;
    uint16_t f = p->content.video->PixelFreq;
    AvDebugPrint("Port %d: Tx Pixel Frequency = %d", p->index, f);
    // Moving on to 6 makes this set-up run once and switches LockTest to the kept lock bit. It
    // must precede DrvTxPllReset below, whose count of running outputs takes in those above 5,
    // this one included.
    tx->PassCount = 6;
    tx->SetupDone = 1;
    // The table has two columns per output, split at the scrambling threshold: 297 MHz takes
    // column 0 and 594 MHz column 1.
    DrvWrField(main, RPT_F_TX_PHY_CTRL, c.stTxPhyCtrl.au8[TxIdx(p)][f > kScrMHz ? 1 : 0]);
    DrvPulseField(DrvTxHdcp2Page(c, p), RPT_F_HDCP_TX2_HOLD);
    DrvWrField(main, RPT_F_TX_SINK_SCDC, 0);
    // Bit 0 marks a sink with SCDC. TMDS is switched off around the SCDC writes, so the sink does
    // not see clock ratio or scrambling change in a live signal.
    if (tx->SinkCaps & 1) {
        DrvTxSetTmds(c, p, 0);
        if (c.bTxScdcTracked) {
            if (tx->ScdcOn != scr) {
                ScdcTracked(c, p, scr ? kScdcScrambled : 0);
                tx->ScdcOn = scr;
            }
        } else {
            DrvTxDdcAccess(c, p, 1, kSlaveScdc, kScdcVersion, 0x01);
            DrvTxDdcAccess(c, p, 1, kSlaveScdc, kScdcTmdsConfig, scr ? kScdcScrambled : 0);
        }
        DrvTxSetTmds(c, p, 1);
    } else if (DrvRdField(main, RPT_F_TX_TMDS_DRIVING) == 0) {
        DrvTxSetTmds(c, p, 1);
    }
    DrvTxPllReset(c, p);
}

// Black and audio mute mirrored into the Tx core page while running.
void MirrorMutes(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvTxCorePage(c, p);
    if (core == 0) return;
    AvTxContent* tx = p->content.tx;
    AvVideoContent* v = p->content.video;
    AvAudioContent* a = p->content.audio;
    // Audio stays muted unless the content is unmuted and one of the listed sources applies.
    // Missing audio content therefore means muted.
    uint8_t w = 1;
    if (a != nullptr && a->AudioBlkMute != 1) {
        bool audioOnlyUp = p->aUpstream != nullptr && p->aUpstream->type == DEVICE_PORT_TYPE_AUDIO;
        if (audioOnlyUp || a->AudioType == 2 || a->AudioType == 4 || (a->PacketFlags & 0x400)) w = 0;
    }
    if (c.enKind == RPT_KIND_2K6) {
        if (!tx->HdmiSink) return;
        // The first 30 passes that get here keep the audio muted, whatever was worked out above.
        // The counter stops at 30.
        if (a != nullptr && a->AudioCount < 30) {
            ++a->AudioCount;
            w = 1;
        }
        // On this kind the count is -1 for an output alone on its source and 0 for one that shares
        // it, so the flag is true for the lone output. That output may set or clear the mutes,
        // while outputs sharing a source can only clear them and so cannot silence each other.
        bool shared = DrvCountTxPortsSameSource(c, p) != 0;
        if (DrvRdField(core, RPT_F_TX_BLACK_MUTE) != v->Mute.BlkMute && (shared || v->Mute.BlkMute == 0))
            DrvWrField(core, RPT_F_TX_BLACK_MUTE, v->Mute.BlkMute);
        if (DrvRdField(core, RPT_F_TX_AUDIO_MUTE) != w && (shared || w == 0)) DrvWrField(core, RPT_F_TX_AUDIO_MUTE, w);
        return;
    }
    DrvWrFieldOnChange(core, RPT_F_TX_BLACK_MUTE, v->Mute.BlkMute);
    DrvWrFieldOnChange(core, RPT_F_TX_AUDIO_MUTE, w);
}

void EdidWatch(const RPT_CHIP_S& c, AvPort* p, uint32_t main) {
    AvTxContent* tx = p->content.tx;
    uint8_t e = DrvRdField(main, RPT_F_TX_EDID_DONE);
    // Once reading was given up, the state is pinned to parsed on each pass, so no further retry
    // starts.
    if (tx->EdidGiveUp) {
        tx->EdidState = AV_TX_EDID_PARSED;
        return;
    }
    if (e == 1) {
        if (tx->EdidState == AV_TX_EDID_NONE) tx->EdidState = AV_TX_EDID_AT_SINK;
        return;
    }
    if (tx->HpdState != AV_TX_HPD_SINK || tx->EdidState != AV_TX_EDID_NONE) return;
    // The retry count restarts here, so passes that end in a DDC error do not add up to the limit.
    // Control then goes on to the segment test below.
    if (DrvTxCheckDdcError(c, p) == 1) {
        AvDebugPrint("Port %d: DDC Fail, Abort", p->index);
        tx->EdidRetry = 0;
        if (c.enKind == RPT_KIND_2K2) tx->EdidState = AV_TX_EDID_READ_FAILED;
        else DrvTxToggleHpd(c, p);
    }
    // A nonzero field, such as the 0x0F that DrvResetPort writes, means wait: no retry is counted
    // in this pass.
    if (DrvRdField(main, RPT_F_TX_EDID_SEGMENTS) != 0) return;
    AvDebugPrint("Port %d: Edid Fail, Retry", p->index);
    DrvWrField(main, RPT_F_TX_DDC_RESET, 1);
    DrvTxToggleHpd(c, p);
    if (tx->EdidRetry < 255) ++tx->EdidRetry;
    if (tx->EdidRetry > kEdidRetryLimit) {
        tx->EdidRetry = 0;
        // This kind reports the failure. The others go on as if an HDMI sink with every capability
        // bit had been parsed, so the output still works without an EDID.
        if (c.enKind == RPT_KIND_2K6) {
            tx->EdidState = AV_TX_EDID_READ_FAILED;
            return;
        }
        tx->EdidState = AV_TX_EDID_PARSED;
        tx->EdidGiveUp = 1;
        tx->SinkCaps = 0xFFFFFFFFu;
        tx->HdmiSink = 1;
        return;
    }
    if (c.enKind == RPT_KIND_2K6) return;
    DrvTxToggleHpd(c, p);
    if (c.enKind == RPT_KIND_2K2) AvDebugPrint("Port %d: Read Edid Fail, Retry", p->index);
}

}  // namespace

// Starts at the port's upstream link, so the port itself is never the answer. It passes through
// processor ports on the way and yields null if no HDMI input turns up.
AvPort* DrvFindUpstreamRx(AvPort* p) {
    AvPort* u = p->vUpstream;
    for (int i = 0; u != nullptr && i < kMaxPortWalk; ++i, u = u->vUpstream)
        if (u->type == DEVICE_PORT_TYPE_HDMI_IN) return u;
    return nullptr;
}

// The result depends on the chip. On RPT_KIND_2K6 it is 0 if at least two outputs, this one
// included, hang on the same input, else -1. On the others it is the number of outputs on core 0
// past pass 5, with no comparison of sources.
int32_t DrvCountTxPortsSameSource(const RPT_CHIP_S& c, AvPort* p) {
    AvPort* q = p->device != nullptr ? p->device->port : nullptr;
    if (c.enKind == RPT_KIND_2K6) {
        if (p->type != DEVICE_PORT_TYPE_HDMI_OUT || q == nullptr) return -1;
        AvPort* mine = DrvFindUpstreamRx(p);
        int n = 0;
        for (int i = 0; q != nullptr && q->device == p->device && i < kMaxPortWalk; ++i, q = q->next)
            if (q->index >= 4 && q->index <= 7 && DrvFindUpstreamRx(q) == mine) ++n;
        return n < 2 ? -1 : 0;
    }
    int n = 0;
    for (int i = 0; q != nullptr && q->device == p->device && i < kMaxPortWalk; ++i, q = q->next)
        if (q->type == DEVICE_PORT_TYPE_HDMI_OUT && q->core[0] == 0 && q->content.tx != nullptr &&
            q->content.tx->PassCount > 5)
            ++n;
    return n;
}

int32_t DrvTxSetTmds(const RPT_CHIP_S& c, AvPort* p, uint8_t u8On) {
    AvTxContent* tx = p->content.tx;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || main == 0) return 0;
    // The limit looks at the timing of the HDMI input, not of this port. The frame rate has a
    // margin of one: with a maximum of 60, 61 still passes and 62 turns the output off.
    AvPort* u = c.bTmdsMaxRes && tx->MaxResEnable == 1 ? DrvFindUpstreamRx(p) : nullptr;
    if (u != nullptr && u->content.video != nullptr) {
        const AvVideoContent* v = u->content.video;
        if (v->timing.HActive > tx->MaxHActive || v->timing.VActive > tx->MaxVActive || v->timing.FrameRate > tx->MaxFrameRate + 1) {
            AvDebugPrint("Port %d: Set TMDS to Disable...", p->index);
            u8On = 0;
        }
    }
    uint8_t en = RPT_TX_TMDS_OUTPUT_OFF;
    // The manual switch wins over the caller's wish. Each path that turns the output off stops the
    // HDCP cipher before the channels close.
    if (tx->TmdsManualOff) {
        AvUapiTxDisableHdcpCipher(p);
        u8On = 0;
    } else if (u8On) {
        // Another port type still gets its channel bits and TmdsOn set, but its output field stays
        // off.
        en = p->type == DEVICE_PORT_TYPE_HDMI_OUT ? RPT_TX_TMDS_OUTPUT_ON : RPT_TX_TMDS_OUTPUT_OFF;
    } else {
        AvUapiTxDisableHdcpCipher(p);
    }
    tx->TmdsOn = u8On ? 1 : 0;
    for (uint8_t b = 0; b < 4; ++b) DrvWrFieldBit(main, RPT_F_TX_TMDS_CHANNELS, b, tx->TmdsOn);
    DrvWrField(main, RPT_F_TX_TMDS_OUTPUT, en);
    AvDebugPrint("Port %d: Set TMDS to %d...", p->index, tx->TmdsOn);
    return 0;
}

int32_t DrvTxMuteTmds(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Close) {
    // The sense is inverted: 1 closes the output. Opening goes through the same manual-off and
    // resolution checks as any other switch-on.
    DrvTxSetTmds(c, p, u8Close ? 0 : 1);
    AvDebugPrint("AvUapiTxMuteTmds");
    return 0;
}

// Slot i receives the output with index i + 4 that shares this port's upstream and core. The
// return value is 1 only if the parsed sinks are mixed: HDMI on output 4 and DVI on output 5 gives
// 1. Outputs without a parsed EDID fill their slot but do not vote.
int32_t DrvFindTxPorts(const RPT_CHIP_S&, AvPort* p, AvPort* apstOut[4]) {
    for (int i = 0; i < 4; ++i) apstOut[i] = nullptr;
    AvPort* up = p->vUpstream;
    if (up == nullptr) return 0;
    int n = 0;
    for (AvPort* q = up->vDownstream; q != nullptr && n < kMaxPortWalk; q = q->vNext, ++n) {
        if (q->index < 4 || q->index > 7) {
            AvDebugPrint("Find TxPort Error!!!");
            continue;
        }
        if (q->type == DEVICE_PORT_TYPE_HDMI_OUT && q->core[0] == p->core[0] && q->vUpstream == up)
            apstOut[q->index - 4] = q;
    }
    int last = -1, differ = 0;
    for (int i = 0; i < 4; ++i) {
        AvPort* q = apstOut[i];
        if (q == nullptr || q->content.tx == nullptr || q->content.tx->EdidState != AV_TX_EDID_PARSED) continue;
        int f = q->content.tx->HdmiSink ? 1 : 0;
        if (last >= 0 && f != last) differ = 1;
        last = f;
    }
    return differ;
}

int32_t DrvTxSetHdmiMode(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvTxCorePage(c, p);
    if (core == 0 || p->content.tx == nullptr) return 0;
    uint8_t hdmi;
    // One DVI sink among the parsed outputs on core 0 takes the whole core out of HDMI mode.
    // RPT_KIND_2K6 decides the other way: mixed sinks select HDMI.
    if (c.enKind == RPT_KIND_2K1) {
        int n = 0;
        AvPort* q = p->device != nullptr ? p->device->port : nullptr;
        for (int i = 0; q != nullptr && q->device == p->device && i < kMaxPortWalk; ++i, q = q->next)
            if (q->type == DEVICE_PORT_TYPE_HDMI_OUT && q->core[0] == 0 && q->content.tx != nullptr &&
                q->content.tx->EdidState == AV_TX_EDID_PARSED && q->content.tx->HdmiSink == 0)
                ++n;
        hdmi = n == 0 ? 1 : 0;
    } else if (c.enKind == RPT_KIND_2K6) {
        AvPort* tx[4];
        hdmi = DrvFindTxPorts(c, p, tx) == 1 ? 1 : p->content.tx->HdmiSink;
    } else {
        hdmi = p->content.tx->HdmiSink == 1 ? 1 : 0;
    }
    DrvWrField(core, RPT_F_TX_HDMI_MODE_SET, 1);
    DrvWrField(core, RPT_F_TX_HDMI_MODE, hdmi);
    return 0;
}

int32_t DrvTxCheckDdcError(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0) return 0;
    // Latching first makes the two status bytes read next belong together.
    DrvPulseField(main, RPT_F_TX_DDC_STAT_LATCH, 0, false);
    uint32_t stat = ReadCounter(main, RPT_F_TX_DDC_STAT, 0, 2);
    // The failure bit also resets the DDC engine, whereas a bare failed status code is only
    // reported.
    if (DrvRdField(main, RPT_F_TX_DDC_FAILED) == 1) {
        DrvWrField(main, RPT_F_TX_DDC_RESET, 1);
        return 1;
    }
    return stat == RPT_TX_DDC_STAT_FAILED ? 1 : 0;
}

void DrvTxPllReset(const RPT_CHIP_S& c, AvPort* p) {
    // With two outputs running on the one PLL, a request from port 4 is dropped and port 5's goes
    // through, so the pair does not reset it twice.
    if (c.bTxOnePll) {
        if (DrvCountTxPortsSameSource(c, p) == 2 && p->index == 4) return;
    } else if (TxIdx(p) >= c.u8TxPorts) {
        return;
    }
    // The one Tx PLL sits on the low clock page whichever port asks.
    uint32_t w = c.bTxOnePll ? DrvPortWord(p, kPageClk) : DrvFieldWord(c, p, RPT_F_TX_PLL_RESET);
    DrvPulseField(w, RPT_F_TX_PLL_RESET, ClkOff(c, p));
}

void DrvCheckPllFrequency(const RPT_CHIP_S& c, AvPort* p) {
    // Per port: the counters' page and their step from input 0's, and the
    // restart bit's step from output 4's (inputs 0-3, outputs 4-7).
    struct PllSteps {
        uint8_t u8Page, u8Counters, u8Restart;
    };
    static constexpr PllSteps kByPort[8] = {
        {0x02, 0x00, 0x10}, {0x02, 0x30, 0x40}, {0x04, 0x00, 0x60}, {0x04, 0x30, 0x90},
        {0x02, 0x60, 0x00}, {0x02, 0x90, 0x30}, {0x04, 0x60, 0x50}, {0x04, 0x90, 0x80},
    };
    uint16_t i = p->index;
    if (i > 7) return;
    if (c.bTxOnePll) {
        if (i != 0 && i != 4 && i != 5) return;  // its one input and the two outputs of the one Tx PLL
        // Both outputs use output 4's row, since they hang on the same PLL.
        if (i == 5) i = 4;
    }
    const PllSteps& r = kByPort[i];
    uint32_t w = DrvPortWord(p, r.u8Page);
    uint32_t a = ReadCounter(w, RPT_F_TX_PLL_FREQ_A, r.u8Counters, 3);
    uint32_t b = ReadCounter(w, RPT_F_TX_PLL_FREQ_B, r.u8Counters, 3);
    uint32_t d = a > b ? a - b : b - a;
    // A difference of up to 10 between the two counters is accepted; 11 restarts the PLL.
    if (d > 10) DrvPulseField(DrvFieldWord(c, p, RPT_F_TX_PLL_RESTART), RPT_F_TX_PLL_RESTART, r.u8Restart);
}

int32_t DrvClockMeasureAdjust(const RPT_CHIP_S& c, AvPort* p, uint32_t u32Count) {
    // Only the low byte decides: 0x012C00 and 0x012CFF switch the range, 0x012C80 does not. The
    // switch toggles between 0x00 and 0x0F, and a return of 1 tells the caller to read its count
    // again.
    uint8_t lo = static_cast<uint8_t>(u32Count & 0xFF);
    if (lo != 0x00 && lo != 0xFF) return 0;
    uint32_t w = DrvFieldWord(c, p, RPT_F_TX_CLK_RANGE);
    DrvWrField(w, RPT_F_TX_CLK_RANGE, DrvRdField(w, RPT_F_TX_CLK_RANGE) != 0 ? 0x00 : 0x0F);
    return 1;
}

// One pass runs in a fixed order: hot plug, lock, clock and scrambling, set-up steps by PassCount,
// packet flags and mutes, EDID. LockTest needs the fresh HpdState, and OutputSetup needs this
// pass's PixelFreq and scrambling choice.
int32_t DrvTxRoutine(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvVideoContent* video = p->content.video;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || video == nullptr || main == 0) return 0;
    AvPort* u = DrvFindUpstreamRx(p);
    bool core0 = !c.bTxSharedCore || p->core[0] == 0;

    HotPlugSample(c, p, main);
    uint8_t locked = LockTest(c, p, u);
    // A stuck link first gets a clear pulse; only if it still reads stuck does the full reset
    // sequence run.
    if (locked && c.bTxLockRecheck && DrvRdField(main, RPT_F_TX_LINK_STATE) == RPT_TX_LINK_STUCK) {
        DrvPulseField(main, RPT_F_TX_LINK_STATE_CLEAR);
        if (DrvRdField(main, RPT_F_TX_LINK_STATE) == RPT_TX_LINK_STUCK) DrvTxResetSequence(c, p);
    }
    uint8_t scr = 0;
    if (!locked) {
        // TxLocked still holds the previous pass's result here, so this branch runs once per loss
        // of lock and not on each unlocked pass.
        if (tx->TxLocked == 1) {
            if (c.bTxUnlockResetsPort) AvUapiResetPort(p);
            DrvTxSetTmds(c, p, 0);
            AvDebugPrint("Port %d: PllUnlock", p->index);
            if (c.bTxScdcTracked && tx->ScdcOn && tx->HpdState != AV_TX_HPD_NO_SINK) {
                tx->ScdcOn = 0;
                DrvTxDdcAccess(c, p, 1, kSlaveScdc, kScdcTmdsConfig, 0);
                (void)DrvTxDdcAccess(c, p, 0, kSlaveScdc, kScdcTmdsConfig, 0);
            }
        }
    } else {
        uint32_t f;
        if (c.bTxSharedCore && p->core[0] == kNoCore)
            f = (u->content.video != nullptr) ? u->content.video->TmdsClock : 0;
        else
            f = MeasurePixelClock(c, p);
        uint16_t f16 = Sat16(f);
        // After set-up the clock must repeat exactly. Going from 297 to 298 drops the lock for
        // this pass, but 298 is stored, so an unchanged reading locks again next time.
        if (tx->PassCount > 5) locked = f16 == video->PixelFreq ? 1 : 0;
        video->PixelFreq = f16;
        scr = f16 > kScrMHz ? 1 : 0;
        Scramble(c, p, main, scr);
    }
    if (tx->PassCount == 1) {
        DrvTxResetSequence(c, p);
        AvUapiTxSetHdmiMode(p);
    }
    if (tx->PassCount == 5) OutputSetup(c, p, main, scr);
    // Catches the rising edge of the lock, so it must come before TxLocked is updated.
    if (tx->TxLocked == 0 && locked == 1 && c.bTxRestartOnLock) DrvPulseField(main, RPT_F_TX_RESTART, 0, false);
    tx->TxLocked = locked;

    AvAudioContent* audio = p->content.audio;
    if (!locked) {
        video->PacketFlags = 0;
        if (audio != nullptr) audio->PacketFlags = 0;
    } else {
        // Clocks of 1 to 14 MHz, such as a 13.5 MHz format that measures as 13, are marked as
        // pixel-repeated. Zero is left out because it means nothing was measured.
        video->PixelRepeatOut = video->PixelRepeat = (video->PixelFreq >= 1 && video->PixelFreq <= 14) ? 1 : 0;
        bool hdmiIn = u != nullptr && u->type == DEVICE_PORT_TYPE_HDMI_IN;
        // This output is at pass 0 and so not in the count, which means the 1 is another output
        // already running. The newcomer takes over the packet flags the input has already
        // gathered.
        if (core0 && c.bTxSharedCore && tx->PassCount == 0 && hdmiIn &&
            DrvCountTxPortsSameSource(c, p) == 1) {
            video->PacketFlags = u->content.video != nullptr ? u->content.video->PacketFlags : 0;
            if (audio != nullptr && u->content.audio != nullptr) audio->PacketFlags = u->content.audio->PacketFlags;
        }
        // A DVI source sends no AVI InfoFrame, so an HDMI sink gets one made up here: version 2,
        // length 13, zeros elsewhere.
        if (core0 && tx->PassCount == 1 && hdmiIn && u->content.rx->PlugStable == 1 && u->content.rx->HdmiMode == 0 &&
            tx->HdmiSink == 1 && !(video->PacketFlags & 1)) {
            uint8_t avi[31] = {0};
            avi[1] = 2;
            avi[2] = 13;
            DrvTxWriteAviInfoFrame(c, p, avi, 1);
        }
        if (core0 && tx->PassCount > 4 && (!c.bTxSharedCore || DrvCountTxPortsSameSource(c, p) != 2))
            MirrorMutes(c, p);
    }
    // Runs without regard to lock, so an EDID can be fetched before any video arrives.
    EdidWatch(c, p, main);
    return 0;
}
