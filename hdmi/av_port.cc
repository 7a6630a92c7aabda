// The port core (see av_port.h).
#include "hdmi/av_port.h"

#include <cstdlib>
#include <cstring>

#include "hdmi/av_event.h"
#include "hdmi/av_machines.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"

namespace {
// Creates ports by type, links them into trees, walks those trees and services each port once per
// pass. The type decides which state bytes and content records a port owns, and the per-pass
// routine reads those bytes directly, so the contents must be set up first. Video and audio links
// form two separate trees handled by the same code through member pointers. Processor ports copy
// their settings from the upstream port's records, and the colour update also looks at the sinks
// below. Route selection compares the present links with the wanted path and relinks only where
// they differ.
constexpr uint16_t kPacketHdr = 0x2000;
// At or above this clock an output is routed through the scaler instead of directly.
constexpr uint32_t kTmdsScalerMhz = 290;

// The range test comes first so that a large type value neither matches a mask bit nor shifts too
// far.
inline bool IsType(const AvPort* p, uint32_t u32Mask) { return p->type < 16 && ((u32Mask >> p->type) & 1) != 0; }

template <typename T>
T* Alloc() {
    // Memory comes zeroed from calloc and is released with free; no constructor runs, so T must be
    // valid as all zero bytes.
    return (T*)calloc(1, sizeof(T));
}

// A state variable and its spare.
void AllocState(uint8_t** ppState, uint8_t** ppSpare) {
    *ppState = Alloc<uint8_t>();
    *ppSpare = Alloc<uint8_t>();
}

// The rows in PartsOf are positional, so the order of these fields must match them: first the
// state variables, then the content records.
struct TypeParts {
    bool bPlugRx, bRx, bHdcp, bPlugTx, bTxAux, bCec;
    bool rx, tx, rxhdcp, txhdcp, video, audio, scaler, color, cec;
};

// What each port type carries.
TypeParts PartsOf(uint32_t u32Type) {
    switch (u32Type) {
        // Read by position: plug, Rx and HDCP states, then the rx, rxhdcp, video and audio
        // records.
        case DEVICE_PORT_TYPE_HDMI_IN: return {1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0};
        case DEVICE_PORT_TYPE_RX_NO_HDCP: return {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
        case DEVICE_PORT_TYPE_RX_NO_PLUG: return {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0};
        case DEVICE_PORT_TYPE_RX_VIDEO: return {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
        case DEVICE_PORT_TYPE_AUDIO:
        case DEVICE_PORT_TYPE_AUDIO_14: return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        // The output gets HDCP, plug, aux and CEC states, and every record needed on the sending
        // side, including txhdcp and cec.
        case DEVICE_PORT_TYPE_HDMI_OUT: return {0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1};
        case DEVICE_PORT_TYPE_TX_NO_CEC: return {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0};
        case DEVICE_PORT_TYPE_TX_NO_PLUG: return {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0};
        case DEVICE_PORT_TYPE_TX_VIDEO: return {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
        case DEVICE_PORT_TYPE_VIDEO_SCALER: return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
        case DEVICE_PORT_TYPE_VIDEO_COLOR: return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        // An unlisted type owns no state variables and no records.
        default: return {};
    }
}

// Only forgets the pointers and frees nothing, so anything still owned must be released before
// this runs.
void ClearPointers(AvPort* p) {
    p->pu8Misc = nullptr;
    p->PlugRxState = p->PlugRxSpare = p->RxState = p->RxSpare = nullptr;
    p->HdcpState = p->HdcpSpare = p->PlugTxState = p->PlugTxSpare = nullptr;
    p->TxAuxState = p->TxAuxSpare = p->CecState = p->CecSpare = nullptr;
    p->content = AvPortContent{};
    memset(p->core, 0xFF, sizeof(p->core));
}

// The tree links of one kind (video or audio).
struct Links {
    // Pointers to members: the tree functions below reach either set of links as p->*l.up and so
    // on, without a copy of the code for each tree.
    AvPort* AvPort::*up;
    AvPort* AvPort::*next;
    AvPort* AvPort::*down;
};
constexpr Links kVideo = {&AvPort::vUpstream, &AvPort::vNext, &AvPort::vDownstream};
constexpr Links kAudio = {&AvPort::aUpstream, &AvPort::aNext, &AvPort::aDownstream};

// Take the port out of its tree; its own downstream ports stay with it.
void Unlink(AvPort* p, const Links& l) {
    AvPort* up = p->*l.up;
    if (up != nullptr) {
        // A first child is removed by moving the parent's head to the next sibling; any other
        // child is removed by making its predecessor skip it.
        if (up->*l.down == p) {
            up->*l.down = p->*l.next;
        } else {
            for (AvPort* s = up->*l.down; s != nullptr; s = s->*l.next)
                if (s->*l.next == p) s->*l.next = p->*l.next;
        }
    }
    // Cleared last, because the repair above still needs the port's next link.
    p->*l.up = nullptr;
    p->*l.next = nullptr;
}

// True when the port is the source or one of its upstream ports: linking it
// below the source would close a loop the walkers never leave.
bool AtOrAbove(const AvPort* port, AvPort* from, const Links& l) {
    // The search starts at the source itself, so linking a port below itself is caught too.
    for (AvPort* p = from; p != nullptr; p = p->*l.up)
        if (p == port) return true;
    return false;
}

void LinkBelow(AvPort* from, AvPort* to, const Links& l) {
    // Unlinking first guarantees that the port sits in one child list only and has no stale
    // sibling link.
    Unlink(to, l);
    // New children go to the front: linking C under a port with children A, B gives C, A, B. The
    // second test keeps the port from becoming its own sibling.
    if (from->*l.down != nullptr && from->*l.down != to) to->*l.next = from->*l.down;
    from->*l.down = to;
    to->*l.up = from;
}

// Depth-first walk below the port; bLeaves: leaves only, else pre-order of
// every port. Sets *out to the first port after the cursor.
struct Walk {
    // Shared by all recursion levels, so that a cursor met deep in one branch lets the search stop
    // at the next port in another branch.
    AvPort* cursor;
    bool bPassed;
    AvPort* found;
};
// Example: a port has children A and B, and A has A1 and A2. The leaf walk yields A1, A2, B; the
// full walk yields A, A1, A2, B.
bool Visit(AvPort* node, const Links& l, bool bLeaves, Walk* w) {
    for (AvPort* c = node->*l.down; c != nullptr; c = c->*l.next) {
        bool bLeaf = c->*l.down == nullptr;
        if (bLeaf || !bLeaves) {
            // The first acceptable port after the cursor is the answer; without a cursor it is the
            // first one of all.
            if (w->cursor == nullptr || w->bPassed) {
                w->found = c;
                return true;
            }
            // Marked after the test above, so the cursor itself is not returned again.
            if (c == w->cursor) w->bPassed = true;
        }
        // Inner ports are entered even in a leaf walk, where they are merely not reported.
        if (!bLeaf && Visit(c, l, bLeaves, w)) return true;
    }
    return false;
}
AvRet Next(AvPort* port, AvPort* cursor, AvPort** out, const Links& l, bool bLeaves) {
    if (port == nullptr) return AvNotAvailable;
    // The cursor is copied before *out is written, so a caller may pass the same variable for
    // both, as AvColorUpdate does.
    Walk w = {cursor, false, nullptr};
    // Every call searches again from the top. A cursor that is no longer below the port is never
    // passed, so the walk ends; *out is then left unchanged.
    if (!Visit(port, l, bLeaves, &w)) return AvNotAvailable;
    *out = w.found;
    return AvOk;
}

AvRet Top(AvPort* port, AvPort** out, const Links& l) {
    // A port without an upstream is not reported as its own top; the caller gets -3.
    if (port == nullptr || port->*l.up == nullptr) return AvNotAvailable;
    AvPort* p = port;
    while (p->*l.up != nullptr) p = p->*l.up;
    *out = p;
    return AvOk;
}

AvPort g_astStaticPorts[AV_STATIC_PORTS];
// Both the number of ports in use and the index of the next free entry.
uint32_t g_u32StaticPorts = 0;

// First port of the device's list with the type, or null.
AvPort* FirstOfType(AvDevice* d, uint32_t u32Type) {
    for (AvPort* p = d->port; p != nullptr; p = p->next)
        if (p->type == u32Type) return p;
    return nullptr;
}

// Copies a source value and raises the update mark to 3 only on a difference. An unchanged value
// leaves the mark as it is, so an earlier change stays pending.
template <typename T>
void Follow(T* pDst, T src, uint8_t* pu8Update) {
    if (*pDst != src) {
        *pDst = src;
        *pu8Update = 3;
    }
}
}  // namespace

// Reads the port's type, which must be set before the call. Old pointers are dropped, not freed,
// so a port that already has contents must go through AvPortFreeContent first.
void AvPortInitContent(AvPort* p) {
    ClearPointers(p);
    TypeParts t = PartsOf(p->type);
    // Types 10 to 12 do not get the two misc bytes either.
    bool bAny = p->type < 10 || p->type > 12;
    if (bAny) p->pu8Misc = (uint8_t*)calloc(2, 1);
    if (t.bPlugRx) AllocState(&p->PlugRxState, &p->PlugRxSpare);
    if (t.bRx) AllocState(&p->RxState, &p->RxSpare);
    if (t.bHdcp) AllocState(&p->HdcpState, &p->HdcpSpare);
    if (t.bPlugTx) AllocState(&p->PlugTxState, &p->PlugTxSpare);
    if (t.bTxAux) AllocState(&p->TxAuxState, &p->TxAuxSpare);
    if (t.bCec) AllocState(&p->CecState, &p->CecSpare);
    if (t.rx) p->content.rx = Alloc<AvRxContent>();
    if (t.tx) p->content.tx = Alloc<AvTxContent>();
    if (t.rxhdcp) p->content.rxhdcp = Alloc<AvRxHdcpContent>();
    if (t.txhdcp) p->content.txhdcp = Alloc<AvTxHdcpContent>();
    if (t.video) p->content.video = Alloc<AvVideoContent>();
    if (t.audio) p->content.audio = Alloc<AvAudioContent>();
    if (t.scaler) p->content.scaler = Alloc<AvScalerContent>();
    if (t.color) p->content.color = Alloc<AvColorContent>();
    if (t.cec) p->content.cec = Alloc<AvCecContent>();
}

void AvPortFreeContent(AvPort* p) {
    // One list serves all types because free ignores null. A new state variable or record has to
    // be added here, in ClearPointers and in PartsOf.
    void* apAll[] = {p->pu8Misc,         p->PlugRxState,      p->PlugRxSpare,     p->RxState,
                     p->RxSpare,         p->HdcpState,        p->HdcpSpare,       p->PlugTxState,
                     p->PlugTxSpare,     p->TxAuxState,       p->TxAuxSpare,      p->CecState,
                     p->CecSpare,        p->content.rx,       p->content.tx,      p->content.rxhdcp,
                     p->content.txhdcp,  p->content.video,    p->content.audio,   p->content.scaler,
                     p->content.color,   p->content.cec};
    for (void* q : apAll) free(q);
    // Nulling the pointers makes a second call harmless.
    ClearPointers(p);
}

void AvPortDetach(AvPort* p) {
    for (const Links* l : {&kVideo, &kAudio}) {
        Unlink(p, *l);
        // The port has left its parent's list; now each child is cut loose with its own subtree
        // intact.
        AvPort* c = p->*l->down;
        while (c != nullptr) {
            // The sibling must be saved before the link is cleared, or the rest of the list would
            // be lost.
            AvPort* pNext = c->*l->next;
            c->*l->up = nullptr;
            c->*l->next = nullptr;
            c = pNext;
        }
        p->*l->down = nullptr;
    }
}

AvRet AvLinkPorts(AvPort* from, AvPort* to, uint8_t mode) {
    if (from == nullptr || to == nullptr) return AvInvalidParameter;
    // Both trees are checked before either is touched, so a refused mode 2 link leaves no
    // half-made connection.
    if (((mode == 0 || mode == 2) && AtOrAbove(to, from, kVideo)) ||
        ((mode == 1 || mode == 2) && AtOrAbove(to, from, kAudio)))
        return AvInvalidParameter;
    // A source type outside the mask is not an error: this part is skipped and the call still
    // returns 0.
    if ((mode == 0 || mode == 2) && IsType(from, AV_VIDEO_SOURCE_MASK)) {
        LinkBelow(from, to, kVideo);
        to->hdcpNext = nullptr;
        if (to->type == DEVICE_PORT_TYPE_HDMI_OUT) {
            // Flags gathered on the earlier route do not carry over to the new source.
            if (to->content.video != nullptr) to->content.video->PacketFlags = 0;
            AvHandleEvent(from, AV_EVT_ROUTE_CHANGED, nullptr, nullptr);
        }
    }
    if ((mode == 1 || mode == 2) && IsType(from, AV_AUDIO_SOURCE_MASK)) {
        LinkBelow(from, to, kAudio);
        if (to->type == DEVICE_PORT_TYPE_HDMI_OUT && to->content.audio != nullptr) to->content.audio->PacketFlags = 0;
    }
    if (mode == 0 || mode == 2) {
        if (IsType(from, AV_VIDEO_SOURCE_MASK)) {
            // Climbs to the end of the root chain, stopping at a port that has no root or is its
            // own root. A source without a root gives the destination null.
            AvPort* root = from->hdcpRoot;
            while (root != nullptr && root->hdcpRoot != nullptr && root->hdcpRoot != root) root = root->hdcpRoot;
            to->hdcpRoot = root;
        } else if (from->type == DEVICE_PORT_TYPE_AUDIO || from->type == DEVICE_PORT_TYPE_AUDIO_14) {
            from->hdcpRoot = nullptr;
        }
    }
    // Ports on different devices are linked in the trees only; the chip can connect nothing
    // between them.
    if (from->device != nullptr && to->device != nullptr && from->device->index == to->device->index)
        AvUapiConnectPort(from, to, mode);
    return AvOk;
}

AvRet AvNextVideoDownstreamPort(AvPort* port, AvPort* cursor, AvPort** out) {
    return Next(port, cursor, out, kVideo, true);
}
AvRet AvNextAudioDownstreamPort(AvPort* port, AvPort* cursor, AvPort** out) {
    return Next(port, cursor, out, kAudio, true);
}
AvRet AvNextVideoPort(AvPort* port, AvPort* cursor, AvPort** out) { return Next(port, cursor, out, kVideo, false); }
AvRet AvNextAudioPort(AvPort* port, AvPort* cursor, AvPort** out) { return Next(port, cursor, out, kAudio, false); }
AvRet AvGetTopVideoUpstreamPort(AvPort* port, AvPort** out) { return Top(port, out, kVideo); }
AvRet AvGetTopAudioUpstreamPort(AvPort* port, AvPort** out) { return Top(port, out, kAudio); }

// Audio-only ports have their parent in the audio tree; every other type is looked up in the video
// tree. The port must not be null.
AvPort* AvGetUpstreamPort(AvPort* port) {
    if (port->type == DEVICE_PORT_TYPE_AUDIO || port->type == DEVICE_PORT_TYPE_AUDIO_14) return port->aUpstream;
    return port->vUpstream;
}

AvRet AvGetDeviceTopVideoUpstreamPort(AvPort* port, AvPort** out) {
    if (port == nullptr) return AvNotAvailable;
    // Stops at the first upstream port of another device. With input X on device 0 above scaler Y
    // and output Z on device 1, Z gives Y. The last test ends the climb if it would return to the
    // start.
    AvPort* p = port;
    while (p->vUpstream != nullptr && p->vUpstream->device == port->device && p->vUpstream != port) p = p->vUpstream;
    if (p == port) return AvNotAvailable;
    *out = p;
    return AvOk;
}

void AvPortRoutine(AvPort* p) {
    switch (p->type) {
        case DEVICE_PORT_TYPE_HDMI_IN:
        case DEVICE_PORT_TYPE_RX_NO_HDCP: {
            // The state is saved before the step because the print function takes the old value
            // along with the port.
            uint8_t u8Old = *p->PlugRxState;
            KfunRxRoutineStep(p);
            AvPlugRxStep(p);
            AvPlugRxPrint(p, u8Old);
            u8Old = *p->RxState;
            AvRxStep(p);
            AvRxPrint(p, u8Old);
            // A type without HDCP has a null HdcpState, so this test also prevents a null
            // dereference.
            if (p->type == DEVICE_PORT_TYPE_HDMI_IN) {
                u8Old = *p->HdcpState;
                KfunHdcpStep(p);
                AvHdcpPrint(p, u8Old);
            }
            break;
        }
        case DEVICE_PORT_TYPE_HDMI_OUT: {
            uint8_t u8Old = *p->PlugTxState;
            KfunTxRoutineStep(p);
            AvPlugTxStep(p);
            AvPlugTxPrint(p, u8Old);
            u8Old = *p->CecState;
            AvCecReceiveStep(p);
            AvCecStateMachine(p);
            AvCecPrint(p, u8Old);
            break;
        }
        // This type has no CEC state, so only the transmitter and plug steps run.
        case DEVICE_PORT_TYPE_TX_NO_CEC:
            KfunTxRoutineStep(p);
            AvPlugTxStep(p);
            break;
        case DEVICE_PORT_TYPE_VIDEO_SCALER: AvScalerUpdate(p); break;
        case DEVICE_PORT_TYPE_VIDEO_COLOR: AvColorUpdate(p); break;
        default: break;
    }
}

void AvScalerUpdate(AvPort* p) {
    AvPort* up = p->vUpstream;
    AvScalerContent* s = p->content.scaler;
    if (up == nullptr || s == nullptr) return;
    // With nothing below the scaler the settings go back to unset, without raising the update
    // mark.
    if (p->vDownstream == nullptr) {
        s->Vic = 0;
        s->ColorSpace = AV_COLOR_UNSET;
    } else if (up->type == DEVICE_PORT_TYPE_HDMI_IN && up->content.video != nullptr) {
        Follow(&s->Vic, up->content.video->timing.Vic, &s->Update);
        Follow(&s->ColorSpace, up->content.video->ColorSpace, &s->Update);
    }
    // Called on every pass, changed or not; the update mark carries the news of a change.
    AvUapiVideoScalerSetup(p);
}

void AvColorUpdate(AvPort* p) {
    AvPort* up = p->vUpstream;
    AvColorContent* c = p->content.color;
    if (up == nullptr || c == nullptr) return;
    if (p->vDownstream == nullptr) {
        c->Vic = 0;
        c->InputColorSpace = c->OutputColorSpace = AV_COLOR_UNSET;
        c->InputColorimetry = c->OutputColorimetry = 255;
    } else if ((up->type == DEVICE_PORT_TYPE_HDMI_IN || up->type == DEVICE_PORT_TYPE_RESERVED_10) &&
               up->content.video != nullptr) {
        const AvVideoContent* v = up->content.video;
        Follow(&c->Vic, v->timing.Vic, &c->Update);
        Follow(&c->InputColorSpace, v->ColorSpace, &c->Update);
        Follow(&c->InputColorimetry, v->InColorCode, &c->Update);
        // 4:2:0 input is converted to 4:4:4, and any other input to 4:2:0.
        c->OutputColorSpace = c->InputColorSpace == AV_COLOR_YCBCR_420 ? AV_COLOR_YCBCR_444 : AV_COLOR_YCBCR_420;
        // Starts with all bits set and is ANDed with each parsed sink, so a capability survives
        // only if all of those sinks have it. With no parsed sink every bit stays set.
        uint32_t u32Cap = 0xFFFFFFFF;
        AvPort* leaf = nullptr;
        while (AvNextVideoDownstreamPort(p, leaf, &leaf) == AvOk) {
            if (leaf->type == DEVICE_PORT_TYPE_HDMI_OUT && leaf->content.tx != nullptr &&
                leaf->content.tx->EdidState == AV_TX_EDID_PARSED)
                u32Cap &= leaf->content.tx->SinkCaps;
        }
        // HDR video that is not RGB keeps its input colorimetry instead of one chosen from the
        // sinks.
        if ((v->PacketFlags & kPacketHdr) != 0 && v->ColorSpace != AV_COLOR_RGB) {
            c->OutputColorimetry = c->InputColorimetry;
        } else {
            // Bit 18 adds 1 and bit 21 adds 0x40 to a base of 1: both set give 0x42, only bit 18
            // gives 2, neither gives 1.
            c->OutputColorimetry = 1 + ((u32Cap >> 18) & 1) + (((u32Cap >> 21) & 1) ? 0x40 : 0);
        }
    }
    AvUapiVideoColorSetup(p);
}

// 0 means no opinion, given for other port types or until the sink is connected and its EDID
// parsed; AvAutoRoute then asks the colour rule.
uint8_t AvScalerRouteWanted(AvPort* in, AvPort* out) {
    if (in->type != DEVICE_PORT_TYPE_HDMI_IN || out->type != DEVICE_PORT_TYPE_HDMI_OUT) return 0;
    const AvTxContent* tx = out->content.tx;
    if (tx == nullptr || tx->EdidState != AV_TX_EDID_PARSED || tx->HpdState != AV_TX_HPD_SINK ||
        in->content.video == nullptr)
        return 0;
    // A clock of 289 goes direct, 290 goes through the scaler.
    return in->content.video->TmdsClock < kTmdsScalerMhz ? 1 : 3;
}

// Expresses no wish for any pair, so AvAutoRoute does not choose the colour converter.
uint8_t AvColorRouteWanted(AvPort*, AvPort*) { return 0; }

uint8_t AvRouteNow(AvPort* in, AvPort* out, AvPort* scaler, AvPort* color) {
    if (out->vUpstream == in) return 1;
    // Both hops must match; a scaler fed by another input does not count as this route and gives
    // 0.
    if (scaler != nullptr && out->vUpstream == scaler && scaler->vUpstream == in) return 3;
    if (color != nullptr && out->vUpstream == color && color->vUpstream == in) return 2;
    return 0;
}

uint8_t AvApplyRoute(AvPort* in, AvPort* out, AvPort* via, uint8_t wanted) {
    uint8_t u8Changed = 0;
    if (wanted == 1) {
        if (out->vUpstream != in) {
            AvLinkPorts(in, out, 0);
            u8Changed = 1;
        }
        return u8Changed;
    }
    // An unknown choice, or a route through a processor the device does not have, changes nothing.
    if ((wanted != 2 && wanted != 3) || via == nullptr) return 0;
    // The upper hop must come first: AvLinkPorts copies the HDCP root downwards, so the output
    // would otherwise inherit the processor's old root. Outputs already below the processor move
    // with it to the new input.
    if (via->vUpstream != in && AvLinkPorts(in, via, 0) == AvOk) u8Changed = 1;
    if (out->vUpstream != via && AvLinkPorts(via, out, 0) == AvOk) u8Changed = 1;
    return u8Changed;
}

void AvPrintNewRoute(const AvPort* in, const AvPort* out, uint8_t u8Route) {
    // Port index 0 prints as Rx1 and output index 4 as Tx1.
    if (u8Route == 3)
        AvDebugPrint("New Route: Rx%d-Scaler-Tx%d", in->index + 1, out->index - 3);
    else if (u8Route == 2)
        AvDebugPrint("New Route: Rx%d-Color-Tx%d", in->index + 1, out->index - 3);
    else if (u8Route == 1)
        AvDebugPrint("New Route: Rx%d-Tx%d", in->index + 1, out->index - 3);
}

AvRet AvAutoRoute(AvDevice* d) {
    constexpr uint32_t kAutoRouteChip = 3;
    if (d == nullptr || d->type != kAutoRouteChip) return AvNotSupported;
    AvPort* scaler = FirstOfType(d, DEVICE_PORT_TYPE_VIDEO_SCALER);
    AvPort* color = FirstOfType(d, DEVICE_PORT_TYPE_VIDEO_COLOR);
    for (AvPort* out = d->port; out != nullptr; out = out->next) {
        // The top of the tree is used rather than the direct parent, so an output behind the
        // scaler is still judged by its real input. Outputs without locked video keep their route.
        AvPort* top = nullptr;
        if (out->type != DEVICE_PORT_TYPE_HDMI_OUT || AvGetTopVideoUpstreamPort(out, &top) != AvOk ||
            top->content.rx == nullptr || top->content.rx->VideoStable != 1)
            continue;
        uint8_t u8Wanted = AvScalerRouteWanted(top, out);
        AvPort* via = scaler;
        // The processor port must change together with the rule, since AvApplyRoute links through
        // whatever it is given.
        if (u8Wanted == 0) {
            u8Wanted = AvColorRouteWanted(top, out);
            via = color;
        }
        // Skipping a route already in place avoids relinking, and with it a route event, on every
        // call.
        if (u8Wanted == 0 || u8Wanted == AvRouteNow(top, out, scaler, color)) continue;
        if (AvApplyRoute(top, out, via, u8Wanted)) AvPrintNewRoute(top, out, u8Wanted);
    }
    return AvOk;
}

AvPort* AvPortCreateStatic(AvDevice* d, uint32_t u32Type, uint16_t u16Index) {
    // Entries are handed out in order and not returned one by one; only AvPortTestReset empties
    // the pool.
    if (g_u32StaticPorts >= AV_STATIC_PORTS) return nullptr;
    AvPort* p = &g_astStaticPorts[g_u32StaticPorts];
    *p = AvPort{};
    // These fields come before the two set-up calls because the contents depend on the type.
    p->device = d;
    p->type = u32Type;
    p->index = u16Index;
    AvPortInitContent(p);
    AvPortInitStates(p);
    // The previous entry is the tail of the list, so appending needs no walk.
    if (g_u32StaticPorts > 0) g_astStaticPorts[g_u32StaticPorts - 1].next = p;
    g_u32StaticPorts++;
    if (d != nullptr && d->port == nullptr) d->port = p;
    return p;
}

AvPort* AvPortStaticList(void) { return g_u32StaticPorts > 0 ? &g_astStaticPorts[0] : nullptr; }

void AvPortTestReset(void) {
    // Only contents are freed; the ports are static storage and are reset to their default values
    // for reuse.
    for (uint32_t i = 0; i < g_u32StaticPorts; i++) {
        AvPortFreeContent(&g_astStaticPorts[i]);
        g_astStaticPorts[i] = AvPort{};
    }
    g_u32StaticPorts = 0;
}
