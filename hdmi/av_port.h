// The port core: creating and freeing ports by type, linking ports into the
// video and audio trees, the tree walkers, one pass over one port, the video
// processor updates and the output route choice. Callers hold the
// device-layer lock.
#ifndef RX_HDMI_AV_PORT_H
#define RX_HDMI_AV_PORT_H

#include "hdmi/av_types.h"

// Allocate and zero the state variables and content records of the port's
// type (types 10-12 get nothing); the core bytes become 0xFF.
void AvPortInitContent(AvPort* port);
// Frees what AvPortInitContent allocated; the caller frees the port.
void AvPortFreeContent(AvPort* port);
// Takes the port out of both trees both ways before it is freed: out of its
// upstream's list, and its downstream ports (of any device) lose their link
// to it and become roots of their own.
void AvPortDetach(AvPort* port);

// Link the destination below the source: mode 0 video, 1 audio, 2 both. A
// type-5 destination of a video link gets its packet flags cleared and AV
// event 4 on the source; ports of one device get their chip route. -2, with
// nothing changed, when the destination is the source or above it.
AvRet AvLinkPorts(AvPort* from, AvPort* to, uint8_t mode);

// Walkers: 0 with *out set, -3 when nothing is left. The cursor is the port
// returned last (null to start).
AvRet AvNextVideoDownstreamPort(AvPort* port, AvPort* cursor, AvPort** out);
AvRet AvNextAudioDownstreamPort(AvPort* port, AvPort* cursor, AvPort** out);
AvRet AvNextVideoPort(AvPort* port, AvPort* cursor, AvPort** out);
AvRet AvNextAudioPort(AvPort* port, AvPort* cursor, AvPort** out);
AvRet AvGetTopVideoUpstreamPort(AvPort* port, AvPort** out);
AvRet AvGetTopAudioUpstreamPort(AvPort* port, AvPort** out);
AvPort* AvGetUpstreamPort(AvPort* port);
// The topmost video upstream reached without leaving the port's device;
// -3 when the port has no video upstream on its device.
AvRet AvGetDeviceTopVideoUpstreamPort(AvPort* port, AvPort** out);

// One pass over one port, by its type.
void AvPortRoutine(AvPort* port);
void AvScalerUpdate(AvPort* port);
void AvColorUpdate(AvPort* port);

// Route choice of an output: 0 none, 1 direct, 2 colour converter, 3 scaler.
uint8_t AvScalerRouteWanted(AvPort* in, AvPort* out);
uint8_t AvColorRouteWanted(AvPort* in, AvPort* out);
uint8_t AvRouteNow(AvPort* in, AvPort* out, AvPort* scaler, AvPort* color);
// Relink for the wanted route where it differs; 1 when something changed.
uint8_t AvApplyRoute(AvPort* in, AvPort* out, AvPort* via, uint8_t wanted);
// "New Route: ..." for a route just applied.
void AvPrintNewRoute(const AvPort* in, const AvPort* out, uint8_t u8Route);
// The route rules over every HDMI output of a device of chip type 3 whose
// top input has locked video, through the device's first scaler or colour
// converter port: 0, or -4 for another chip type or no device.
AvRet AvAutoRoute(AvDevice* device);

// Ports made outside the device manager: each is taken from a fixed pool
// of AV_STATIC_PORTS, set up like a port of the manager (contents and
// initial states by type) and appended to one static list (linked through
// next). Null when the pool is used up. The device's first port is set
// when it has none.
constexpr uint32_t AV_STATIC_PORTS = 25;
AvPort* AvPortCreateStatic(AvDevice* device, uint32_t u32Type, uint16_t u16Index);
AvPort* AvPortStaticList(void);
// Tests: free the static ports' contents and empty the list.
void AvPortTestReset(void);

#endif  // RX_HDMI_AV_PORT_H
