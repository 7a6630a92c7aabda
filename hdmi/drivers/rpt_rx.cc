// Input side of the repeater drivers: the per-pass Rx routine (+5V and lock
// delay, TMDS clock with deep-colour scaling, lock flags, input audio set-up,
// packet flags), the TMDS PLL unlock check and the adaptive equaliser.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageStat = 0x03;
constexpr uint16_t kScoreFull = 6000;

// EqTimer: 0 start a run, 1 run in progress, 2..5 settle passes.
uint16_t EqTimer(const AvRxContent* rx) { return rx->EqTimer; }
void SetEqTimer(AvRxContent* rx, uint16_t v) { rx->EqTimer = v; }

// Page 0x03 register of a status pair by core (0x35/0x36, 0x38 ...): core 1
// of the two-core chips reads the register 0x10 above.
uint8_t StatReg(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Core0Reg) {
    if (c.u8RxStatusCores == 2 && p->core[0] == 1)
        return static_cast<uint8_t>(u8Core0Reg + 0x10);
    return u8Core0Reg;
}

// The lock-lost / settle status register of the input, 0 when it has none.
uint8_t LockLostReg(const RPT_CHIP_S& c, const AvPort* p) {
    if (c.enKind == RPT_KIND_2K2 && p->core[0] != 0) return 0;
    return StatReg(c, p, 0x38);
}

// The TMDS clock count page and its registers (count 0x39 / 0x69, shift 0x2F / 0x5F).
uint32_t ClockWord(const RPT_CHIP_S& c, const AvPort* p) {
    return DrvPortWord(p, p->index >= 2 ? c.u8RxClockPageHi : 0x02);
}

void ClearLockFlags(AvRxContent* rx) { rx->LockBit3 = rx->LockBit4 = rx->TmdsLocked = rx->EqDone = 0; }

// Packet-flag sources on the Rx video page: register, bit, flag, audio flag.
struct FlagSource {
    uint8_t u8Reg, u8Bit;
    uint16_t u16Flag;
    bool bAudio;
};
constexpr FlagSource kFlagSources[] = {
    {0x19, 6, 0x0001, false}, {0x19, 7, 0x0002, true},  {0x18, 0, 0x0008, false}, {0x18, 1, 0x0100, false},
    {0x18, 2, 0x0200, false}, {0x18, 3, 0x0004, true},  {0x65, 7, 0x0400, true},  {0x18, 4, 0x0010, false},
    {0x18, 5, 0x0020, false}, {0x18, 6, 0x0040, false}, {0x18, 7, 0x1000, true},  {0x17, 0, 0x0080, false},
    {0x17, 6, 0x2000, false},
};

void SetFlag(uint16_t& flags, uint16_t& change, uint16_t f, bool on) {
    bool was = (flags & f) != 0;
    if (was == on) return;
    flags = static_cast<uint16_t>(on ? (flags | f) : (flags & ~f));
    change = static_cast<uint16_t>(change | f);
}

void InputAudio(const RPT_CHIP_S& c, AvPort* p) {
    AvRxContent* rx = p->content.rx;
    AvAudioContent* a = p->content.audio;
    uint32_t core = DrvRxCorePageAt(c, p, 0), vid = DrvRxCorePageAt(c, p, 2);
    if (DrvRdBits(core, 0x7A, 0x01, 0) == 1) {
        DrvWrBits(core, 0x7A, 0x02, 1, 0);
        DrvWrBits(core, 0x7A, 0x01, 0, 0);
        DrvPulse(vid, 0x5A, 2);
        rx->AudioValid = 0;
        return;
    }
    rx->AudioValid = DrvRdBits(vid, 0x04, 0x01, 0);
    if (!rx->AudioValid || a == nullptr) return;
    if (DrvRdBits(vid, 0x17, 0x1E, 1) != 0) DrvPulse(vid, 0x5A, 2);
    AvUapiRxGetAudioType(p);
    uint32_t t = a->AudioType;
    bool compressed = t == 2 || t == 4;
    DrvWrBitsOnChange(vid, 0x62, 0x80, 7, compressed ? 0 : 1);
    a->AudioLayout = DrvRdBits(core, 0x00, 0x02, 1);
    if (a->AudioLayout == 0) {
        a->ChannelCount = 2;
        DrvWrBitsOnChange(vid, 0x87, 0x18, 3, compressed ? 1 : 0);
    } else if (DrvRdBits(vid, 0x19, 0x80, 7) == 1) {
        a->ChannelCount = static_cast<uint8_t>(DrvRdBits(DrvRxCorePageAt(c, p, 4), 0x1D, 0x07, 0) + 1);
        uint8_t n = DrvRdBits(vid, 0x65, 0x3F, 0);
        uint8_t v = (t == 2 || t == 3 || t == 4) ? 3 : static_cast<uint8_t>(((n - 1) >> 1) & 3);
        DrvWrBitsOnChange(vid, 0x87, 0x18, 3, v);
    }
}

}  // namespace

AvRet DrvRxCheckPllUnlock(const RPT_CHIP_S& c, AvPort* p) {
    AvRxContent* rx = p->content.rx;
    if (rx == nullptr || p->index >= c.u8RxPorts) return AvOk;
    uint32_t core = DrvRxCorePageAt(c, p, 0), st = DrvPortWord(p, kPageStat);
    rx->TmdsLocked = DrvRdField(core, RPT_F_RX_TMDS_LOCKED);
    rx->LockBit3 = DrvRdField(core, RPT_F_RX_LOCK_BIT3);
    rx->LockBit4 = DrvRdField(core, RPT_F_RX_LOCK_BIT4);
    if (!rx->TmdsLocked) DrvCheckPllFrequency(c, p);
    uint8_t ur = static_cast<uint8_t>(0x11 + 4 * p->index);
    uint8_t u = DrvRdBits(st, ur, 0x01, 0);
    if (u) {
        DrvWrBits(st, ur, 0x04, 2, 1);
        rx->TmdsLocked = rx->EqDone = rx->AudioValid = 0;
    }
    uint8_t ll = LockLostReg(c, p);
    if (ll != 0 && (DrvRdBits(st, ll, 0x01, 0) || DrvRdBits(st, ll, 0x10, 4))) {
        rx->LockBit3 = rx->LockBit4 = 0;
        if (c.enKind == RPT_KIND_2K8 && p->core[0] == 1) rx->TmdsLocked = 0;
        DrvWrBits(st, ll, 0x04, 2, 1);
        DrvWrBits(st, ll, 0x40, 6, 1);
    }
    if (u) {
        AvDebugPrint("Port %d: TMDS PLL Unlock ST triggers EQ ReRun", p->index);
        DrvRxAdaptiveEq(c, p, 1);
    }
    if (!(rx->LockBit3 && rx->LockBit4 && rx->TmdsLocked)) rx->VideoStable = 0;
    return AvOk;
}

AvRet DrvRxRestartEq(const RPT_CHIP_S& c, AvPort* p) { return DrvRxAdaptiveEq(c, p, 1); }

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
    uint32_t ctl = DrvPortWord(p, 0x00), st = DrvPortWord(p, kPageStat);
    uint8_t pb = static_cast<uint8_t>(p->index), pm = static_cast<uint8_t>(1u << pb);
    bool e = false, s = false;
    uint16_t timer = EqTimer(rx);
    bool settle = timer >= 2;
    if (timer == 1) {
        int good = 0;
        uint16_t score[3] = {0, 0, 0};
        uint8_t width[3] = {0, 0, 0};
        for (uint8_t ch = 0; ch < 3; ++ch) {
            uint32_t w = DrvRxPhyPage(c, p, ch);
            if (DrvRdByte(w, 0x20) == 0x10) {
                uint16_t m = static_cast<uint16_t>(DrvRdByte(w, 0x92) << 8 | DrvRdByte(w, 0x93));
                score[ch] = m > kScoreFull ? 100 : static_cast<uint16_t>(m / 60);
                width[ch] = DrvRdByte(w, 0x96);
                if (DrvRdByte(w, 0x3A) == 1) {
                    if (DrvRdByte(w, 0x0E) == 0x81 && DrvRdBits(ctl, 0xB6, pm, pb) == 1) {
                        DrvWrBits(ctl, 0xB6, pm, pb, 0);
                        return AvOk;
                    }
                    SetEqTimer(rx, 0);
                    e = true;
                    continue;
                }
                bool fastRun = DrvRdByte(w, 0x0E) == 1;
                if ((fastRun && (m <= 3000 || width[ch] <= 12)) || (!fastRun && (m <= 1200 || width[ch] <= 8))) {
                    SetEqTimer(rx, 0);
                    e = true;
                    s = fastRun;
                    break;
                }
                ++good;
            } else {
                if (DrvRdBits(ctl, 0xB6, pm, pb) == 0) {
                    DrvWrBits(ctl, 0xB6, pm, pb, 1);
                    SetEqTimer(rx, 0);
                    e = true;
                }
                if (EqTimer(rx) == 0 && p->content.rxhdcp != nullptr && p->content.rxhdcp->Hdcp2p2)
                    DrvPulse(DrvRxCorePageAt(c, p, 1), 0x15, 0);
            }
        }
        if (good == 3 && EqTimer(rx) == 1) {
            for (uint8_t ch = 0; ch < 3; ++ch) {
                AvDebugPrint("Lane %d eye score  = %d", ch, score[ch]);
                AvDebugPrint("Lane %d eye width  = %d", ch, width[ch]);
            }
            DrvWrBits(DrvRxCorePageAt(c, p, 0), 0x22, 0x04, 2, 1);
            DrvPulse(DrvRxCorePageAt(c, p, 2), 0x48, 7);
            settle = true;
        }
    }
    if (settle) {
        timer = EqTimer(rx);
        if (timer > 4) {
            uint8_t ll = LockLostReg(c, p);
            if (ll != 0) {
                DrvWrBits(st, ll, 0x04, 2, 1);
                DrvWrBits(st, ll, 0x40, 6, 1);
            }
            rx->EqDone = 1;
        } else {
            SetEqTimer(rx, static_cast<uint16_t>(timer + 1));
            AvDebugPrint("Port Rx %d: EQ Timer = %d", p->index, timer + 1);
        }
        return AvOk;
    }
    if (EqTimer(rx) != 0) return AvOk;

    uint8_t cfg[4], mode;
    if (e) {
        cfg[0] = 0x81, cfg[1] = s ? 7 : 0x81, cfg[2] = 0x81, cfg[3] = 0x81, mode = 1;
    } else if (v->PixelFreq >= 250) {
        cfg[0] = 3, cfg[1] = 0x81, cfg[2] = 1, cfg[3] = v->PixelFreq < 470 ? 1 : 0x81, mode = 0x0F;
    } else {
        cfg[0] = 3, cfg[1] = 7, cfg[2] = 1, cfg[3] = 1;
        mode = v->TmdsClock < 60 ? 1 : v->TmdsClock < 170 ? 3 : 0x0F;
    }
    uint32_t ch0 = DrvRxPhyPage(c, p, 0), core = DrvRxCorePageAt(c, p, 0);
    bool hasCore = p->core[0] != 0xFF || c.bFixedCorePages;
    if (hasCore && e && !s && c.enKind != RPT_KIND_2K2 && c.enKind != RPT_KIND_2K8) {
        uint8_t now[4] = {0, 0, 0, 0};
        AvRegReadBlock(ch0, 0x0C, 4, now);
        if (now[0] == cfg[0] && now[1] == cfg[1] && now[2] == cfg[2] && now[3] == cfg[3]) {
            uint8_t d9 = DrvRdByte(core, 0xD9) == 0xF0 ? 0xC0 : 0xF0;
            DrvWrByte(core, 0xD9, d9);
            AvDebugPrint("Port Rx %d: Manual SCDC = %x", p->index, d9);
        }
    }
    DrvWrByte(ch0, 0x3F, 0x22);
    if (hasCore && (!e || s) && c.enKind != RPT_KIND_2K2) DrvWrByte(core, 0xD9, 0x00);
    DrvRxEqPrepare(c, p);
    DrvWrByte(ch0, 0x3F, 0x32);
    AvRegWriteBlock(ch0, 0x0C, 4, cfg);
    DrvWrByte(ch0, 0x61, mode);
    AvDebugPrint(e ? "Port Rx %d: Restart Adpative EQ in Enhanced Mode" : "Port Rx %d: Reset Adpative EQ in Fast Mode",
                 p->index);
    DrvWrByte(ch0, 0x3F, 0x33);
    if (c.enKind != RPT_KIND_2K1) {
        uint8_t b = static_cast<uint8_t>(4 + p->index);
        DrvPulse(DrvPortWord(p, 0x01), 0xCE, b, false);
    }
    SetEqTimer(rx, 1);
    return AvOk;
}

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
    bool hasCore = c.bFixedCorePages || p->core[0] != 0xFF;
    if (!hasCore || rx->RxHpdState != AV_RX_HPD_HIGH) {
        rx->PlugStable = rx->VideoStable = rx->AudioValid = 0;
        ClearLockFlags(rx);
        rx->HdmiMode = 0;
        v->InColorCode = 255;
        v->OutColorCode = 255;
    } else {
        DrvRxCheckPllUnlock(c, p);
        uint32_t core = DrvRxCorePageAt(c, p, 0);
        rx->HdmiMode = DrvRdField(core, RPT_F_RX_HDMI_MODE);
        v->PixelRepeat = DrvRdBits(core, 0x03, 0x0F, 0);
        uint8_t dc = DrvRdBits(core, 0x03, 0x30, 4);
        uint32_t cw = ClockWord(c, p);
        bool odd = p->index & 1;
        uint8_t b[2] = {0, 0};
        AvRegReadBlock(cw, odd ? 0x69 : 0x39, 2, b);
        uint8_t sh = DrvRdBits(cw, odd ? 0x5F : 0x2F, 0x07, 0);
        uint16_t t = static_cast<uint16_t>(((b[0] & 0x0F) << 8 | b[1]) / (5u << sh));
        if (t != v->TmdsClock) {
            int moved = static_cast<int>(t) - static_cast<int>(v->TmdsClock);
            v->TmdsClock = t;
            if (moved > 5 || moved < -5 || t <= 10) {
                ClearLockFlags(rx);
                v->PixelFreq = 0;
                if (c.enKind == RPT_KIND_2K8) SetEqTimer(rx, 0);
            }
        }
        if (rx->TmdsLocked) {
            v->PixelFreq = dc == 1 ? static_cast<uint16_t>(t * 4 / 5) : dc == 2 ? static_cast<uint16_t>(t * 2 / 3) : t;
            if (rx->LockBit3 && rx->EqDone && rx->LockBit4) {
                if (!rx->VideoStable) {
                    v->PacketFlags = 0;
                    v->timing.Vic = 0;
                    if (a != nullptr) a->PacketFlags = 0;
                    DrvPulse(DrvRxCorePageAt(c, p, 2), 0x5A, 2);
                }
                rx->VideoStable = 1;
            } else {
                rx->VideoStable = 0;
                DrvRxAdaptiveEq(c, p, 0);
            }
        }
        if (rx->VideoStable && DrvRdBits(DrvRxCorePageAt(c, p, 2), 0x18, 0x80, 7) == 1) InputAudio(c, p);
    }
    if (rx->VideoStable && !rx->HdmiMode) {
        v->ColorSpace = 0;
        v->InColorCode = 0x80;
    }
    if (rx->HdmiMode && rx->VideoStable) {
        uint32_t vid = DrvRxCorePageAt(c, p, 2);
        uint8_t r[4] = {DrvRdByte(vid, 0x19), DrvRdByte(vid, 0x18), DrvRdByte(vid, 0x17), DrvRdByte(vid, 0x65)};
        for (const FlagSource& f : kFlagSources) {
            uint8_t reg = f.u8Reg == 0x19 ? r[0] : f.u8Reg == 0x18 ? r[1] : f.u8Reg == 0x17 ? r[2] : r[3];
            bool on = (reg >> f.u8Bit) & 1;
            if (f.bAudio) {
                if (a != nullptr) SetFlag(a->PacketFlags, rx->AudioChange, f.u16Flag, on);
            } else {
                SetFlag(v->PacketFlags, rx->VideoChange, f.u16Flag, on);
            }
        }
        uint32_t st = DrvPortWord(p, kPageStat);
        v->Mute.AvMute = DrvRdBits(st, StatReg(c, p, 0x36), 0x20, 5);
        rx->HdmiMode = DrvRdBits(st, StatReg(c, p, 0x35), 0x20, 5);
        if (a != nullptr && (a->AudioType == 255 || !rx->AudioValid)) a->PacketFlags = 0;
    }
    return AvOk;
}
