// The device manager and the Klm_ device API: the global record, the device
// list, devices and ports, and the thin public wrappers that take the
// device-layer lock, call one manager operation and print its failure.
#include <cstdlib>
#include <cstring>

#include "hdmi/av_event.h"
#include "hdmi/av_machines.h"
#include "hdmi/av_port.h"
#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"
#include "hdmi/rpt_manager.h"
#include "platform/platform.h"

// Builds and tears down a linked list of repeater devices, each with its own list of ports, and
// reads or changes those ports when the application asks. Initialisation makes the list head,
// creation appends devices, enabling appends ports, binding links a source port to a destination
// port, and each running call then gives every port of one device one routine pass. Many setters
// only store a value in the port's content records, while others go on to the driver or event
// layer within the same call. The manager operations take no lock themselves and rely on the
// public functions holding the device lock.
GLOBAL_DEVICE_ATTR_S g_stGlobalDeviceAttr;

namespace {
constexpr uint32_t kAddressBase = 0x1B000;  // width flag 1, slave 0xB0, page 0
constexpr uint32_t kPacketHdr = 14;
constexpr uint32_t kPortPauseMs = 1;
constexpr uint16_t kLockDelayMax = 255;  // top of the one-byte lock-delay counter
static_assert(sizeof(AvRxContent::LockDelay) == 1, "the lock-delay counter is one byte");
// Recursive, so a thread that already holds it can enter another Klm_ function; with a plain mutex
// that nested call would deadlock.
std::recursive_mutex g_deviceLock;
// A chain without a head node. Its devices can no longer be reached through Klm_FirstDevice, but
// handles to them stay valid until FreeDeviceList runs.
RPT_DEVICE_NODE_S* g_pstDetached = nullptr;  // devices left after Klm_DeInitRptDevice

// fmt has to be a string literal because it is joined to the prefix at compile time, and it may
// not need arguments of its own. Being a macro, it prints the function and line of the place that
// failed.
#define RPT_FAIL(fmt) AvPrintRaw("%s:%d " fmt, __FUNCTION__, __LINE__)

// Public wrapper: the lock, one manager operation, its failure line.
#define KLM_WRAP(op, what)                                              \
    do {                                                                \
        KlmLockGuard lock(Klm_DeviceLock());                            \
        if ((op) < 0) {                                                 \
            AvPrintRaw("%s:%d " what " faile.\n", __FUNCTION__, __LINE__); \
            return -1;                                                  \
        }                                                               \
        return 0;                                                       \
    } while (0)

// Detaching and freeing are separate passes: in a single pass, a port still waiting its turn could
// be linked to one that is already freed. The head record of the port list is kept here and
// released by FreeNode.
void FreePorts(RPT_DEVICE_ATTR_S* a) {
    if (a->pstRptDevicePort == nullptr) return;
    // Ports of other devices may be bound to these: unlink every port first.
    for (AvPort* p = a->pstRptDevicePort->next; p != nullptr; p = p->next) AvPortDetach(p);
    AvPort* p = a->pstRptDevicePort->next;
    while (p != nullptr) {
        // The link is read before the port that holds it is freed.
        AvPort* pNext = p->next;
        AvPortFreeContent(p);
        free(p);
        p = pNext;
    }
    a->pstRptDevicePort->next = nullptr;
}

// Accepts a partly built node: calloc leaves the missing parts null and free ignores null, so
// Klm_InitSingleRptDevice can call this at each failure point. The ports go first because each of
// them points to the device record.
void FreeNode(RPT_DEVICE_NODE_S* n) {
    RPT_DEVICE_ATTR_S* a = n->pstRptDeviceAttr;
    if (a != nullptr) {
        FreePorts(a);
        free(a->pstRptDevicePort);
        free(a->pstRptDevice);
        free(a->pstFunHandler);
        free(a);
    }
    free(n);
}

// Also fits a chain that starts with the list head, whose null attribute pointer makes FreeNode
// release just the node. A null chain is a no-op.
void FreeChain(RPT_DEVICE_NODE_S* n) {
    while (n != nullptr) {
        RPT_DEVICE_NODE_S* pNext = n->pstNext;
        FreeNode(n);
        n = pNext;
    }
}

// Releases every device and the head node.
void FreeDeviceList(void) {
    FreeChain(g_stGlobalDeviceAttr.pstDeviceList);
    g_stGlobalDeviceAttr.pstDeviceList = nullptr;
    // Devices set aside by Klm_DeInitGlobalRptDevice are outside the list and need their own
    // release. Handles the application still holds to them end here.
    FreeChain(g_pstDetached);
    g_pstDetached = nullptr;
}

// The port with this index when it has the wanted type, else null after
// printing the caller's line.
enum { kAnyType = 0xFFFF };
// The function name and line come from the macros below, so the printed line points to the
// operation that asked and not to this helper. A missing port and a port of the wrong type share
// one message; kAnyType skips the type test.
AvPort* PortOf(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Type, const char* pszFunc, int s32Line,
               const char* pszWhat) {
    if (h == nullptr) {
        AvPrintRaw("%s:%d pstDeviceNode is null.\n", pszFunc, s32Line);
        return nullptr;
    }
    AvPort* p = Klm_GetDevicePort(h->pstRptDeviceAttr, u16Port);
    if (p == nullptr || (u32Type != kAnyType && p->type != u32Type)) {
        AvPrintRaw("%s:%d %s\n", pszFunc, s32Line, pszWhat);
        return nullptr;
    }
    return p;
}
#define RX_PORT(h, i) PortOf(h, i, DEVICE_PORT_TYPE_HDMI_IN, __FUNCTION__, __LINE__, \
                             "pAvPort is not DEVICE_PORT_TYPE_HDMI_IN port.")
#define TX_PORT(h, i) PortOf(h, i, DEVICE_PORT_TYPE_HDMI_OUT, __FUNCTION__, __LINE__, \
                             "pAvPort is not DEVICE_PORT_TYPE_HDMI_OUT port.")
#define TX_PORT2(h, i) PortOf(h, i, DEVICE_PORT_TYPE_HDMI_OUT, __FUNCTION__, __LINE__, \
                              "pstTxPort is not DEVICE_PORT_TYPE_HDMI_OUT port.")
#define ANY_PORT(h, i) PortOf(h, i, kAnyType, __FUNCTION__, __LINE__, "pAvPort is null.")

// Turns bits per pixel into the code of RPT_VIDEO_INFO_S, so 36 gives 2. A depth outside the four
// listed, 0 included, gives 4.
uint32_t DeepColorCode(uint32_t u32Cd) {
    switch (u32Cd) {
        case 24: return 0;
        case 30: return 1;
        case 36: return 2;
        case 48: return 3;
        default: return 4;
    }
}

void CopyVideo(const AvVideoContent* v, RPT_VIDEO_INFO_S* o) {
    // Without video content the caller's timing fields keep what they held before, although the
    // calling operation still reports success.
    if (v == nullptr) return;
    o->ColorSpace = v->ColorSpace;
    o->DeepColor = DeepColorCode(v->Cd);
    o->u32HActive = v->timing.HActive;
    o->u32Vactive = v->timing.VActive;
    o->u32HTotal = v->timing.HTotal;
    o->u32VTotal = v->timing.VTotal;
    o->u32FrameRate = v->timing.FrameRate;
    o->u32Vic = v->timing.Vic;
    o->TmdsFreq = v->TmdsClock;
    o->u32Interlace = v->timing.Interlaced;
}

// ---- manager operations ------------------------------------------------

int32_t Klm_InitGlobalRptDevice(uint32_t u32MaxDevices) {
    FreeDeviceList();  // a second initialisation releases the first list
    g_stGlobalDeviceAttr.u32MaxDevices = u32MaxDevices;
    // Device indexes start again at 0 after each initialisation.
    g_stGlobalDeviceAttr.u32Created = 0;
    // Set before the head node exists. If that allocation fails, Klm_InitSingleRptDevice passes
    // its flag test but stops at its null head test.
    g_stGlobalDeviceAttr.u8Init = 1;
    // The head is a node without attributes that is never handed out as a device. With it in
    // place, adding and removing need no special case for the first device.
    RPT_DEVICE_NODE_S* pstHead = (RPT_DEVICE_NODE_S*)calloc(1, sizeof(RPT_DEVICE_NODE_S));
    if (pstHead == nullptr) {
        RPT_FAIL("failed to malloc g_stGlobalDeviceAttr.pstDeviceList->pRptHeadNode.\n");
        return -1;
    }
    pstHead->u32ChipType = RPT_HEAD_CHIP_TYPE;
    g_stGlobalDeviceAttr.pstDeviceList = pstHead;
    return 0;
}

// Completes the node before linking it, so a failed allocation leaves the list as it was. The
// returned handle belongs to the list: the application gives it back through Klm_DeleteRptDevice,
// and a new initialisation releases it too.
RPT_DEVICE_NODE_S* Klm_InitSingleRptDevice(uint32_t u32ChipType, const RPT_FUN_HANDLER_S* pstHandler) {
    if (g_stGlobalDeviceAttr.u8Init != 1) {
        RPT_FAIL("rpt uninitialized.\n");
        return nullptr;
    }
    // u32Created counts creations, not living devices. With a maximum of 2, two creations and one
    // deletion still refuse a third until the next initialisation.
    if (g_stGlobalDeviceAttr.u32Created >= g_stGlobalDeviceAttr.u32MaxDevices) {
        RPT_FAIL("Exceed the maximum value of the currently set chip.\n");
        return nullptr;
    }
    // Counted once whatever follows: indexes are never reused.
    struct CountOnExit {
        // Runs on every return below, failed allocations included. Until then the count still has
        // its old value, so the first device reads index 0 further down.
        ~CountOnExit() { g_stGlobalDeviceAttr.u32Created++; }
    } stCount;
    RPT_DEVICE_NODE_S* pstHead = g_stGlobalDeviceAttr.pstDeviceList;
    if (pstHead == nullptr) {
        RPT_FAIL("pstHeadDeviceNode is null.\n");
        return nullptr;
    }
    RPT_DEVICE_NODE_S* n = (RPT_DEVICE_NODE_S*)calloc(1, sizeof(*n));
    if (n == nullptr) {
        RPT_FAIL("failed to malloc pstNewDeviceNode.\n");
        return nullptr;
    }
    n->pstRptDeviceAttr = (RPT_DEVICE_ATTR_S*)calloc(1, sizeof(RPT_DEVICE_ATTR_S));
    RPT_DEVICE_ATTR_S* a = n->pstRptDeviceAttr;
    if (a == nullptr) {
        RPT_FAIL("failed to malloc pstNewDeviceNode->pstRptDeviceAttr.\n");
        FreeNode(n);
        return nullptr;
    }
    // This record is only the head of the port list. Real ports start at its next pointer, which
    // is why the port walks skip it.
    a->pstRptDevicePort = (AvPort*)calloc(1, sizeof(AvPort));
    if (a->pstRptDevicePort == nullptr) {
        RPT_FAIL("failed to malloc pstNewDeviceNode->stRptDeviceAttr.pstRptDevicePort.\n");
        FreeNode(n);
        return nullptr;
    }
    a->pstRptDevice = (AvDevice*)calloc(1, sizeof(AvDevice));
    if (a->pstRptDevice == nullptr) {
        RPT_FAIL("failed to malloc pstNewDeviceNode->stRptDeviceAttr.pstRptDevice.\n");
        FreeNode(n);
        return nullptr;
    }
    a->pstFunHandler = (RPT_FUN_HANDLER_S*)calloc(1, sizeof(RPT_FUN_HANDLER_S));
    if (a->pstFunHandler == nullptr) {
        RPT_FAIL("failed to malloc pstNewDeviceNode->pstRptDeviceAttr->pstFunHandler.\n");
        FreeNode(n);
        return nullptr;
    }
    a->u32PortCount = 0;
    // The table is copied, so the caller's may go out of scope after the call. Without a table
    // every slot stays null from calloc.
    if (pstHandler != nullptr) memcpy(a->pstFunHandler, pstHandler, sizeof(RPT_FUN_HANDLER_S));
    n->u32ChipType = u32ChipType;
    // The index fills the top byte of the address: index 2 gives 0x0201B000. For chip types above
    // 3 both index and address stay 0, and the device is still added to the list.
    if (u32ChipType <= 3) {
        a->u32DeviceIndex = g_stGlobalDeviceAttr.u32Created;
        a->u32Address = a->u32DeviceIndex << 24 | kAddressBase;
    }
    // Appending keeps the list in creation order, so Klm_FirstDevice returns the oldest device
    // still in it.
    RPT_DEVICE_NODE_S* pTail = pstHead;
    while (pTail->pstNext != nullptr) pTail = pTail->pstNext;
    pTail->pstNext = n;
    a->pstRptDevice->type = u32ChipType;
    a->pstRptDevice->index = (uint8_t)a->u32DeviceIndex;
    // The device record points into the attribute record instead of holding its own address. Both
    // belong to the same node and are released together in FreeNode.
    a->pstRptDevice->pu32Address = &a->u32Address;
    return n;
}

// Appends one port to the device. The port number should be unique within the device, because
// Klm_GetDevicePort returns the first match.
int32_t Klm_EnableSingleRptDevicePort(RPT_DEVICE_NODE_S* h, uint32_t u32Type, uint16_t u16Port) {
    if (h == nullptr || h->pstRptDeviceAttr == nullptr) {
        RPT_FAIL("pstDeviceNode is null.\n");
        return -1;
    }
    RPT_DEVICE_ATTR_S* a = h->pstRptDeviceAttr;
    // The count rises only after a port has been added, so failed attempts use up no place. Ports
    // are not removed singly; they go with their device.
    if (a->u32PortCount >= RPT_MAX_PORTS) {
        RPT_FAIL("Exceed the maximum value of the chip port currently set.\n");
        return -1;
    }
    if (a->pstRptDevicePort == nullptr) {
        RPT_FAIL("pstTmpPortNode is null.\n");
        RPT_FAIL("faile to init rpt port.\n");
        return -1;
    }
    AvPort* p = (AvPort*)calloc(1, sizeof(AvPort));
    if (p == nullptr) {
        RPT_FAIL("failed to malloc pstNewPort.\n");
        RPT_FAIL("faile to init rpt port.\n");
        return -1;
    }
    // Device, type and index are in place before the content and state setup below, and the port
    // joins the list only after both. A walk over the list therefore never meets a half-built
    // port.
    p->device = a->pstRptDevice;
    p->type = u32Type;
    p->index = u16Port;
    // The first port enabled on a device becomes the one its device record points to, so the order
    // of the enable calls matters.
    if (a->u32PortCount == 0) a->pstRptDevice->port = p;
    AvPortInitContent(p);
    AvPortInitStates(p);
    AvPort* pTail = a->pstRptDevicePort;
    while (pTail->next != nullptr) pTail = pTail->next;
    pTail->next = p;
    a->u32PortCount++;
    return 0;
}

int32_t Klm_EnableSingleRptDevice(RPT_DEVICE_NODE_S* h) {
    if (h == nullptr || h->pstRptDeviceAttr == nullptr) {
        RPT_FAIL("pstDevice is null.\n");
        return -1;
    }
    // The driver's result is passed on as it is, and KLM_WRAP reduces it to 0 or -1.
    return AvUapiDeviceInit(h->pstRptDeviceAttr->pstRptDevice);
}

// The two handles may name the same device or different ones; each port is looked up in its own
// device by index.
int32_t Klm_DeviceSrcPortBindDesPort(RPT_DEVICE_NODE_S* hs, uint16_t u16Src, RPT_DEVICE_NODE_S* hd,
                                     uint16_t u16Des, uint32_t u32Mode) {
    if (hs == nullptr) {
        RPT_FAIL("pstSrcDeviceNode is null.\n");
        return -1;
    }
    if (hd == nullptr) {
        RPT_FAIL("pstDesDeviceNode is null.\n");
        return -1;
    }
    AvPort* src = Klm_GetDevicePort(hs->pstRptDeviceAttr, u16Src);
    if (src == nullptr) {
        RPT_FAIL("pstSrcPort is null.\n");
        return -1;
    }
    AvPort* des = Klm_GetDevicePort(hd->pstRptDeviceAttr, u16Des);
    if (des == nullptr) {
        RPT_FAIL("pstDesPort is null.\n");
        return -1;
    }
    // Binding reopens an output that Klm_SetRptDeviceTxPortCloseTmds or Klm_DeviceUnBindDesPort
    // had closed: the flag is cleared, the port reset and TMDS unmuted. This happens before
    // linking, so the output is open again even if AvLinkPorts then refuses the pair.
    if (des->type == DEVICE_PORT_TYPE_HDMI_OUT && des->content.tx != nullptr && des->content.tx->TmdsManualOff) {
        des->content.tx->TmdsManualOff = 0;
        AvUapiResetPort(des);
        AvUapiTxMuteTmds(des, 0);
    }
    // A port bound below itself or below its own downstream is refused.
    return AvLinkPorts(src, des, (uint8_t)u32Mode) == AvOk ? 0 : -1;
}

// Refused once the layer is de-initialised, even for a device whose handle still lives on the
// detached chain.
int32_t Klm_RptDeviceRunning(RPT_DEVICE_NODE_S* h) {
    if (g_stGlobalDeviceAttr.u8Init != 1) {
        RPT_FAIL("rpt uninitialized.\n");
        return -1;
    }
    if (h == nullptr || h->pstRptDeviceAttr == nullptr || h->pstRptDeviceAttr->pstRptDevicePort == nullptr) {
        RPT_FAIL("pstDeviceNode is null.\n");
        return -1;
    }
    for (AvPort* p = h->pstRptDeviceAttr->pstRptDevicePort->next; p != nullptr; p = p->next) {
        AvPortRoutine(p);
        // The pause falls between ports and not after the last one: four ports cost three pauses,
        // 3 ms. Calls from other threads wait until the whole pass is over.
        if (p->next != nullptr) PLAT_SleepMs(kPortPauseMs);  // with the lock held
    }
    return 0;
}

int32_t Klm_GetRptDeviceTxPortHpdStatus(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Hpd) {
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr) return -1;
    // Asks the driver layer for the level, whereas the video-info operation copies the stored
    // HpdState.
    return AvUapiTxGetHpdStatus(p, pu8Hpd) < 0 ? -1 : 0;
}

// Fills the record from the stored input state without a driver call. u8Reserved is left as the
// caller had it.
int32_t Klm_GetRptDeviceRxPortVideoInfo(RPT_DEVICE_NODE_S* h, uint16_t u16Port, RPT_VIDEO_INFO_S* o) {
    AvPort* p = RX_PORT(h, u16Port);
    if (p == nullptr || o == nullptr || p->content.rx == nullptr) return -1;
    const AvRxContent* rx = p->content.rx;
    o->u8Input5v = rx->Input5v;
    o->u8Stable = rx->VideoStable;
    // The order of this table fixes the meaning of the status bytes for inputs. Byte 0 is LockBit3
    // here but the sink's HDCP version for outputs, so a reader has to know the direction of the
    // port.
    const uint8_t au8Status[5] = {rx->LockBit3, rx->TmdsLocked, rx->LockBit4, rx->AudioValid, rx->EqDone};
    memcpy(o->au8Status, au8Status, sizeof(o->au8Status));
    o->HdmiMode = rx->HdmiMode;
    CopyVideo(p->content.video, o);
    return 0;
}

int32_t Klm_GetRptDeviceTxPortVideoInfo(RPT_DEVICE_NODE_S* h, uint16_t u16Port, RPT_VIDEO_INFO_S* o) {
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr || o == nullptr || p->content.tx == nullptr) return -1;
    const AvTxContent* tx = p->content.tx;
    // Outputs reuse the input's field names: the hot-plug state travels in u8Input5v, the setup
    // flag in u8Stable and TxStatus5 in u8Reserved.
    o->u8Input5v = (uint8_t)tx->HpdState;
    o->u8Stable = tx->SetupDone;
    o->au8Status[0] = tx->SinkHdcpVersion;
    const uint8_t au8Tx[4] = {tx->TxStatus1, tx->TxLocked, tx->TxStatus3, tx->TxOutEnable};
    // Byte 0 is already taken by the HDCP version, so these four land in bytes 1 to 4.
    memcpy(&o->au8Status[1], au8Tx, sizeof(au8Tx));
    o->u8Reserved = tx->TxStatus5;
    o->HdmiMode = tx->HdmiSink;
    CopyVideo(p->content.video, o);
    return 0;
}

int32_t Klm_SetRptDeviceRxPortEdid(RPT_DEVICE_NODE_S* h, uint16_t u16Port, const uint8_t* pu8Edid) {
    AvPort* p = RX_PORT(h, u16Port);
    if (p == nullptr || pu8Edid == nullptr) return -1;
    // Reads as many bytes as InputEdid holds, so the caller's buffer must be at least that long.
    // EdidState is not touched, unlike in Klm_SetRptDeviceRxPortEdidUpdate.
    memcpy(p->content.rx->InputEdid, pu8Edid, sizeof(p->content.rx->InputEdid));
    return 0;
}

int32_t Klm_SetRptDeviceRxPortEdidUpdate(RPT_DEVICE_NODE_S* h, uint16_t u16Port, const uint8_t* pu8Edid) {
    AvPort* p = RX_PORT(h, u16Port);
    if (p == nullptr || pu8Edid == nullptr) return -1;
    AvRxContent* rx = p->content.rx;
    // Only a changed EDID is stored and marked as new. Sending the same data again leaves
    // EdidState alone, so it does not announce another update.
    if (memcmp(rx->InputEdid, pu8Edid, sizeof(rx->InputEdid)) != 0) {
        rx->EdidState = AV_RX_EDID_NEW;
        memcpy(rx->InputEdid, pu8Edid, sizeof(rx->InputEdid));
    }
    return 0;
}

int32_t Klm_SetRptDeviceRxPortForceHdcpEncrypt(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Hdcp) {
    AvPort* p = RX_PORT(h, u16Port);
    if (p == nullptr) return -1;
    // Set for every value, 0 included: asking for no encryption is a forced choice as well, and
    // the operations here never clear the flag again.
    p->content.rx->ForceEncrypt = 1;
    p->content.rx->ForceHdcp = (uint8_t)u32Hdcp;
    return 0;
}

int32_t Klm_SetRptDeviceTxPortHdcpVersion(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Version) {
    // Chip type 0 refuses these two versions before the port is looked up, so its earlier request
    // stays in force.
    if (h != nullptr && h->u32ChipType == 0 && (u32Version == 5 || u32Version == 6)) {
        RPT_FAIL("rpt 1k1 only encrypt hdcp 1p4.\n");
        return -1;
    }
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr) return -1;
    // Stored before the event is raised, so that whatever the event sets off finds the new version
    // in place.
    p->content.txhdcp->ReqVersion = (uint8_t)u32Version;
    AvHandleEvent(p, AV_EVT_TX_HDCP_VERSION, nullptr, nullptr);
    return 0;
}

int32_t Klm_SetRptDeviceTxPortCloseTmds(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Close) {
    if (h == nullptr) {
        RPT_FAIL("pstDesDeviceNode is null.\n");
        return -1;
    }
    AvPort* p = TX_PORT2(h, u16Port);
    if (p == nullptr) return -1;
    AvTxContent* tx = p->content.tx;
    AvPrintRaw("pstTxPort->content.tx->TmdsManualOff:%d bClose:%d\n", tx->TmdsManualOff, (int)u32Close);
    // Acts only on a change, because each change resets the port. Closing an open output stores 1,
    // resets and mutes; a second close finds 1 already there and only prints the line above.
    if (tx->TmdsManualOff != u32Close) {
        tx->TmdsManualOff = (uint8_t)u32Close;
        AvUapiResetPort(p);
        AvUapiTxMuteTmds(p, (uint8_t)u32Close);
    }
    return 0;
}

int32_t Klm_SetRptDeviceTxPortBlackMute(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Mute) {
    if (h == nullptr) {
        RPT_FAIL("pstDesDeviceNode is null.\n");
        return -1;
    }
    AvPort* p = TX_PORT2(h, u16Port);
    if (p == nullptr) return -1;
    AvVideoContent* v = p->content.video;
    AvPrintRaw("pstTxPort->content.video->Mute.BlkMute:%d bClose:%d\n", v->Mute.BlkMute, (int)u32Mute);
    // Nothing is sent to the driver here; the value is only stored. The audio mute follows the
    // video mute just when the video value changes, so an audio mute altered elsewhere is not
    // corrected by repeating the same call.
    if (v->Mute.BlkMute != u32Mute) {
        v->Mute.BlkMute = (uint8_t)u32Mute;
        p->content.audio->AudioBlkMute = (uint8_t)u32Mute;
    }
    return 0;
}

// Looks for the node before h, since a singly linked list can only be cut there. The handle is
// merely compared until it is found, so one that is not in the list is refused without being read.
int32_t Klm_DeInitSingleRptDevice(RPT_DEVICE_NODE_S* h) {
    if (h == nullptr) {
        RPT_FAIL("pstDeviceNode is null.\n");
        return -1;
    }
    RPT_DEVICE_NODE_S* prev = g_stGlobalDeviceAttr.pstDeviceList;
    // A list holding only its head has nothing to delete, and after Klm_DeInitGlobalRptDevice
    // there is no list at all, so detached devices cannot be deleted through here.
    if (prev == nullptr || prev->pstNext == nullptr) {
        RPT_FAIL("pstTmpDeviceNode is null.\n");
        return -1;
    }
    while (prev != nullptr && prev->pstNext != h) prev = prev->pstNext;
    if (prev == nullptr) {
        RPT_FAIL("pstTmpDeviceNode is null.\n");
        return -1;
    }
    // The node leaves the list before it is freed, so the list never holds a released device.
    prev->pstNext = h->pstNext;
    // Only a message: the deletion goes on, as FreeNode copes with missing parts.
    if (h->pstRptDeviceAttr == nullptr || h->pstRptDeviceAttr->pstRptDevicePort == nullptr)
        RPT_FAIL("pstTmpPortNode is null.\n");
    FreeNode(h);  // the created count stays: indexes are never reused
    return 0;
}

// Ends the layer but frees just the head node. Existing handles keep working for operations that
// do not test u8Init; creating and running devices are refused until the next initialisation.
int32_t Klm_DeInitGlobalRptDevice(void) {
    if (g_stGlobalDeviceAttr.u8Init != 1 || g_stGlobalDeviceAttr.pstDeviceList == nullptr) {
        RPT_FAIL("g_stGlobalDeviceAttr.pstDeviceList is null.\n");
        return -1;
    }
    g_stGlobalDeviceAttr.u8Init = 0;
    RPT_DEVICE_NODE_S* pstHead = g_stGlobalDeviceAttr.pstDeviceList;
    g_stGlobalDeviceAttr.pstDeviceList = nullptr;
    // The variable holds one chain, so anything still in it is released before it is overwritten;
    // otherwise that memory would be lost.
    FreeChain(g_pstDetached);
    g_pstDetached = pstHead->pstNext;  // the devices live on, released by the next initialisation
    free(pstHead);
    return 0;
}

int32_t Klm_DeviceUnBindDesPort(RPT_DEVICE_NODE_S* h, uint16_t u16Port) {
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr) return -1;
    // The same steps as closing the output with Klm_SetRptDeviceTxPortCloseTmds and 1. The output
    // opens again with the next bind to it or with a close value of 0.
    if (p->content.tx->TmdsManualOff != 1) {
        p->content.tx->TmdsManualOff = 1;
        AvUapiResetPort(p);
        AvUapiTxMuteTmds(p, 1);
    }
    return 0;
}

int32_t Klm_SetDeviceRxPortHpdTimer(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint16_t u16Value) {
    AvPort* p = RX_PORT(h, u16Port);
    if (p == nullptr) return -1;
    // The lock-delay counter is one byte and stops at its top: a limit above
    // it would never be reached and the input would never be powered up.
    if (u16Value > kLockDelayMax) {
        AvPrintRaw("%s:%d lock delay limit %u is above %u.\n", __FUNCTION__, __LINE__, (unsigned)u16Value,
                   (unsigned)kLockDelayMax);
        return -1;
    }
    // A refused value leaves the earlier limit in force: 255 is still accepted, 256 is not.
    p->content.rx->LockDelayLimit = u16Value;
    return 0;
}

int32_t Klm_GetRptDeviceRxPortEdidData(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Out) {
    AvPort* p = RX_PORT(h, u16Port);
    if (p == nullptr || pu8Out == nullptr) return -1;
    // Returns the EDID held for the input in the port's content, not one read back from the chip.
    // The caller's buffer must have room for the whole InputEdid array.
    memcpy(pu8Out, p->content.rx->InputEdid, sizeof(p->content.rx->InputEdid));
    return 0;
}

int32_t Klm_GetRptDeviceTxPortEdidData(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Out) {
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr || pu8Out == nullptr) return -1;
    memcpy(pu8Out, p->content.tx->SinkEdid, sizeof(p->content.tx->SinkEdid));
    return 0;
}

// Stores the limit and switches it on; no operation here switches it off again. The public
// function for it is Klm_GetRptDeviceOutPutPortMaxRes, which sets values despite its name.
int32_t Klm_SetRptDeviceTxPortMaxRes(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint16_t u16W, uint16_t u16H,
                                     uint16_t u16Rate) {
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr) return -1;
    AvTxContent* tx = p->content.tx;
    tx->MaxResEnable = 1;
    tx->MaxHActive = u16W;
    tx->MaxVActive = u16H;
    tx->MaxFrameRate = u16Rate;
    return 0;
}

// Gives the version last requested for the output, which need not be what the sink reports. The
// sink's version is in au8Status[0] of the output video information.
int32_t Klm_GetRptDeviceTxPortHdcpVersion(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t* pu32Out) {
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr || pu32Out == nullptr) return -1;
    *pu32Out = p->content.txhdcp->ReqVersion;
    return 0;
}

// Re-route an output through a video processor (or back) when its wanted
// route type changes; only while the top upstream has locked video.
int32_t RerouteVia(RPT_DEVICE_NODE_S* h, uint16_t u16Tx, uint16_t u16Via, bool bScaler) {
    AvPort* tx = TX_PORT2(h, u16Tx);
    if (tx == nullptr) return -1;
    // Only the existence of the processor port is tested, not its type, so the caller must pass
    // the index of a port that fits bScaler.
    AvPort* via = Klm_GetDevicePort(h->pstRptDeviceAttr, u16Via);
    if (via == nullptr) {
        RPT_FAIL("pstTxPort is NULL.\n");
        return -1;
    }
    AvPort* top = nullptr;
    // Without a top input port that has stable video the call does nothing and still reports
    // success. The request is not remembered, so the caller has to repeat it once video is locked.
    if (AvGetTopVideoUpstreamPort(tx, &top) != AvOk || top->content.rx == nullptr || top->content.rx->VideoStable != 1)
        return 0;
    uint8_t u8Wanted = bScaler ? AvScalerRouteWanted(top, tx) : AvColorRouteWanted(top, tx);
    // The processor port goes into the scaler place or the colour place, and the other one stays
    // null, so the current route is judged against the same kind of processor as the wanted one.
    uint8_t u8Now = AvRouteNow(top, tx, bScaler ? via : nullptr, bScaler ? nullptr : via);
    // A wanted route of 0 changes nothing, and a route already in place is not applied again.
    if (u8Wanted == 0 || u8Wanted == u8Now) return 0;
    // A route that could not be applied also counts as success, so a result of 0 does not prove
    // that the output was rerouted.
    if (!AvApplyRoute(top, tx, via, u8Wanted)) return 0;
    if (u8Wanted != 1 || !bScaler) AvPrintNewRoute(top, tx, u8Wanted);  // the scaler's direct route is silent
    return 0;
}

int32_t Klm_SetRptDeviceLogicAudioContent(RPT_DEVICE_NODE_S* h, uint16_t u16Port, const AvAudioContent* pstIn) {
    AvPort* p = ANY_PORT(h, u16Port);
    if (p == nullptr || pstIn == nullptr || p->content.audio == nullptr) return -1;
    AvAudioContent* a = p->content.audio;
    // All fields but the setting and the packet flags.
    size_t u32From = offsetof(AvAudioContent, AudioBlkMute);
    // Relies on the field order of AvAudioContent: whatever stands before AudioBlkMute is kept,
    // and everything from there on is replaced. Moving a field across that point changes what the
    // call overwrites. AudioBlkMute itself is included, so a mute stored by
    // Klm_SetRptDeviceTxPortBlackMute is replaced too.
    memcpy((uint8_t*)a + u32From, (const uint8_t*)pstIn + u32From, sizeof(AvAudioContent) - u32From);
    return 0;
}

// Copies the whole record, including the leading fields that Klm_SetRptDeviceLogicAudioContent
// skips, so reading a record and setting it again does not restore those.
int32_t Klm_GetRptDeviceAudioContent(RPT_DEVICE_NODE_S* h, uint16_t u16Port, AvAudioContent* pstOut) {
    AvPort* p = ANY_PORT(h, u16Port);
    if (p == nullptr || pstOut == nullptr || p->content.audio == nullptr) return -1;
    *pstOut = *p->content.audio;
    return 0;
}

int32_t Klm_SetRptDeviceTxPortAdaptiveBind(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t u8Value) {
    if (h == nullptr || h->u32ChipType != 2) {
        RPT_FAIL("only rpt 2k6 can do.\n");
        return -1;
    }
    // Although the operation is named after the output, the port has to be an input. The lookup is
    // done here instead of through RX_PORT so that the failure has its own message.
    AvPort* p = Klm_GetDevicePort(h->pstRptDeviceAttr, u16Port);
    if (p == nullptr || p->type != DEVICE_PORT_TYPE_HDMI_IN) {
        RPT_FAIL("pstRxPort is not DEVICE_PORT_TYPE_HDMI_IN port.\n");
        return -1;
    }
    return AvUapiSetAdaptiveBind(p, u8Value);
}

int32_t Klm_SetRptDeviceTxPortCecEnable(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t u8Enable) {
    AvPort* p = TX_PORT(h, u16Port);
    if (p == nullptr || p->content.cec == nullptr) return -1;
    // Stores the switch only; no driver call or event follows here.
    p->content.cec->Enable = u8Enable;
    return 0;
}

// Accepts a port of any type, as does the write operation below; both leave further checks to the
// driver and pass its result on to KLM_WRAP.
int32_t Klm_GetRptDeviceRxPortHdrInfoFrame(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Buf) {
    AvPort* p = ANY_PORT(h, u16Port);
    return p == nullptr ? -1 : AvUapiRxReadPacket(p, kPacketHdr, pu8Buf);
}

int32_t Klm_SetRptDeviceTxPortHdrInfoFrame(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Buf) {
    AvPort* p = ANY_PORT(h, u16Port);
    return p == nullptr ? -1 : AvUapiTxWritePacket(p, kPacketHdr, pu8Buf, 1);
}
}  // namespace

// Lets other code hold the same lock as the public functions. Klm_FirstDevice and
// Klm_GetDevicePort do not lock, so the pointers they return stay valid only while the caller
// holds this lock or no device is being released.
std::recursive_mutex& Klm_DeviceLock(void) { return g_deviceLock; }

// Skips the head node. Returns null before initialisation, after de-initialisation and while no
// device exists.
RPT_DEVICE_NODE_S* Klm_FirstDevice(void) {
    return g_stGlobalDeviceAttr.pstDeviceList != nullptr ? g_stGlobalDeviceAttr.pstDeviceList->pstNext : nullptr;
}

// Matches the index given when the port was enabled, not its position in the list. A null
// attribute record gives null, so callers may pass a handle's attributes without testing them
// first.
AvPort* Klm_GetDevicePort(RPT_DEVICE_ATTR_S* pstAttr, uint16_t u16Port) {
    if (pstAttr == nullptr || pstAttr->pstRptDevicePort == nullptr) return nullptr;
    for (AvPort* p = pstAttr->pstRptDevicePort->next; p != nullptr; p = p->next)
        if (p->index == u16Port) return p;
    return nullptr;
}

void Klm_TestReset(void) {
    KlmLockGuard lock(Klm_DeviceLock());
    // The lists are released before the record is cleared, since clearing first would lose the
    // only pointer to the devices. Afterwards u8Init is 0 and the layer must be initialised again.
    FreeDeviceList();
    g_stGlobalDeviceAttr = GLOBAL_DEVICE_ATTR_S{};
    AvMachinesTestReset();
}

// ---- the public API ----------------------------------------------------

int32_t Klm_InitRptDevice(uint32_t u32MaxDevices) { KLM_WRAP(Klm_InitGlobalRptDevice(u32MaxDevices), "init rpt"); }

// Written out instead of using KLM_WRAP because it returns a pointer. The manager operation prints
// its own failure line.
RPT_DEVICE_NODE_S* Klm_CreateRptDevice(uint32_t u32ChipType, const RPT_FUN_HANDLER_S* pstHandler) {
    KlmLockGuard lock(Klm_DeviceLock());
    return Klm_InitSingleRptDevice(u32ChipType, pstHandler);
}

int32_t Klm_EnableDevicePort(RPT_DEVICE_NODE_S* h, uint32_t u32PortType, uint16_t u16Port) {
    KLM_WRAP(Klm_EnableSingleRptDevicePort(h, u32PortType, u16Port), "enable rpt device port");
}
int32_t Klm_EnableDevice(RPT_DEVICE_NODE_S* h) { KLM_WRAP(Klm_EnableSingleRptDevice(h), "enable rpt device"); }
int32_t Klm_BindDviceSrcPortToDesPort(RPT_DEVICE_NODE_S* hs, uint16_t u16Src, RPT_DEVICE_NODE_S* hd,
                                      uint16_t u16Des, uint32_t u32Mode) {
    KLM_WRAP(Klm_DeviceSrcPortBindDesPort(hs, u16Src, hd, u16Des, u32Mode), "src port bind des port");
}
int32_t Klm_DeviceEnableRunning(RPT_DEVICE_NODE_S* h) { KLM_WRAP(Klm_RptDeviceRunning(h), "device running"); }
int32_t Klm_GetDeviceOutputPortHpdStatus(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Hpd) {
    KLM_WRAP(Klm_GetRptDeviceTxPortHpdStatus(h, u16Port, pu8Hpd), "Klm_GetDeviceOutputPortHpdStatus");
}
int32_t Klm_GetRptDeviceInputPortVideoInfo(RPT_DEVICE_NODE_S* h, uint16_t u16Port, RPT_VIDEO_INFO_S* pstInfo) {
    KLM_WRAP(Klm_GetRptDeviceRxPortVideoInfo(h, u16Port, pstInfo), "get device input port video info");
}
int32_t Klm_GetRptDeviceOutputPortVideoInfo(RPT_DEVICE_NODE_S* h, uint16_t u16Port, RPT_VIDEO_INFO_S* pstInfo) {
    KLM_WRAP(Klm_GetRptDeviceTxPortVideoInfo(h, u16Port, pstInfo), "get device outport port video info");
}
int32_t Klm_SetRptDeviceInputPortEdid(RPT_DEVICE_NODE_S* h, uint16_t u16Port, const uint8_t* pu8Edid) {
    KLM_WRAP(Klm_SetRptDeviceRxPortEdid(h, u16Port, pu8Edid), "set device input port edid mode");
}
int32_t Klm_SetRptDeviceInputPortEdidDataUpdate(RPT_DEVICE_NODE_S* h, uint16_t u16Port, const uint8_t* pu8Edid) {
    KLM_WRAP(Klm_SetRptDeviceRxPortEdidUpdate(h, u16Port, pu8Edid), "set device inport port edid");
}
int32_t Klm_SetRptDeviceForceVideoHdcpEncrypt(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Hdcp) {
    KLM_WRAP(Klm_SetRptDeviceRxPortForceHdcpEncrypt(h, u16Port, u32Hdcp), "set device input port video hdcp encrypt");
}
int32_t Klm_SetRptDeviceOutPutPortHdcpVersion(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Version) {
    KLM_WRAP(Klm_SetRptDeviceTxPortHdcpVersion(h, u16Port, u32Version), "set device output port hdcp version");
}
int32_t Klm_SetRptDeviceOutputPortClose(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Close) {
    KLM_WRAP(Klm_SetRptDeviceTxPortCloseTmds(h, u16Port, u32Close), "set device output port close tmds");
}
// After success the handle is dangling, and so is any port pointer taken from that device.
int32_t Klm_DeleteRptDevice(RPT_DEVICE_NODE_S* h) { KLM_WRAP(Klm_DeInitSingleRptDevice(h), "deinit rpt"); }
int32_t Klm_DeInitRptDevice(void) { KLM_WRAP(Klm_DeInitGlobalRptDevice(), "deinit global rpt"); }
int32_t Klm_UnBindDeviceDesPort(RPT_DEVICE_NODE_S* h, uint16_t u16Port) {
    KLM_WRAP(Klm_DeviceUnBindDesPort(h, u16Port), "unbind des port");
}
int32_t Klm_SetDeviceInputPortHpdTimer(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint16_t u16Value) {
    KLM_WRAP(Klm_SetDeviceRxPortHpdTimer(h, u16Port, u16Value), "Klm_SetDeviceRxPortHpdTimer");
}
int32_t Klm_GetRptDeviceInPutPortEdidData(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Edid) {
    KLM_WRAP(Klm_GetRptDeviceRxPortEdidData(h, u16Port, pu8Edid), "get device inport port edid");
}
int32_t Klm_GetRptDeviceOutPutPortEdidData(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Edid) {
    KLM_WRAP(Klm_GetRptDeviceTxPortEdidData(h, u16Port, pu8Edid), "Klm_GetRptDeviceTxPortEdidData");
}
int32_t Klm_GetRptDeviceOutPutPortMaxRes(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint16_t u16MaxH, uint16_t u16MaxV,
                                         uint16_t u16MaxRate) {
    KLM_WRAP(Klm_SetRptDeviceTxPortMaxRes(h, u16Port, u16MaxH, u16MaxV, u16MaxRate), "set device out port max res");
}
int32_t Klm_GetRptDeviceOutPutPortHdcpVersion(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t* pu32Version) {
    KLM_WRAP(Klm_GetRptDeviceTxPortHdcpVersion(h, u16Port, pu32Version), "Klm_GetRptDeviceTxPortHdcpVersion");
}
// Shares RerouteVia with the colour conversion call below; the last argument selects which kind of
// processor is considered.
int32_t Klm_SetRptDeviceOutputPortDownScaler(RPT_DEVICE_NODE_S* h, uint16_t u16Tx, uint16_t u16Scaler) {
    KLM_WRAP(RerouteVia(h, u16Tx, u16Scaler, true), "set device output port downscaler");
}
int32_t Klm_SetRptDeviceOutputPortConverColor(RPT_DEVICE_NODE_S* h, uint16_t u16Tx, uint16_t u16Color) {
    KLM_WRAP(RerouteVia(h, u16Tx, u16Color, false), "set device output port conver color");
}
// Changes nothing: the handle is ignored, a line is printed and the result is success, so 0 here
// does not mean that the depth was reduced.
int32_t Klm_SetRptDeviceOutputPortDownVideoDepth(RPT_DEVICE_NODE_S*) {
    KlmLockGuard lock(Klm_DeviceLock());
    AvPrintRaw("%s:%d rpt has not open down deepcolor function.\n", "Klm_SetRptDeviceTxPortDwonVideoDepth", __LINE__);
    return 0;
}
int32_t Klm_GetRptDevicePortHdrInfo(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Buf) {
    KLM_WRAP(Klm_GetRptDeviceRxPortHdrInfoFrame(h, u16Port, pu8Buf), "get device port hdr info");
}
int32_t Klm_SetRptDevicePortHdrInfo(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t* pu8Buf) {
    KLM_WRAP(Klm_SetRptDeviceTxPortHdrInfoFrame(h, u16Port, pu8Buf), "set device port hdr info");
}
int32_t Klm_SetRptDevicePortCECEnable(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint8_t u8Enable) {
    KLM_WRAP(Klm_SetRptDeviceTxPortCecEnable(h, u16Port, u8Enable), "set device port cec enable");
}
int32_t Klm_SetRptDevicePortAudioContent(RPT_DEVICE_NODE_S* h, uint16_t u16Port, const AvAudioContent* pstAudio) {
    KLM_WRAP(Klm_SetRptDeviceLogicAudioContent(h, u16Port, pstAudio), "set device port audio content");
}
int32_t Klm_GetRptDevicePortAudioContent(RPT_DEVICE_NODE_S* h, uint16_t u16Port, AvAudioContent* pstAudio) {
    KLM_WRAP(Klm_GetRptDeviceAudioContent(h, u16Port, pstAudio), "Klm_GetRptDeviceAudioContent");
}
int32_t Klm_SetRpt2k6DeviceOutputPortAdaptive(RPT_DEVICE_NODE_S* h, uint16_t u16RxPort, uint8_t u8Value) {
    KLM_WRAP(Klm_SetRptDeviceTxPortAdaptiveBind(h, u16RxPort, u8Value), "set rpt2k6 device adaptive bind");
}
int32_t Klm_SetRptDeviceOutputPortBlackMute(RPT_DEVICE_NODE_S* h, uint16_t u16Port, uint32_t u32Mute) {
    KLM_WRAP(Klm_SetRptDeviceTxPortBlackMute(h, u16Port, u32Mute), "Klm_SetRptDeviceTxPortBlackMute");
}
