// The AV event handler and the notifications to the application.
#ifndef RX_HDMI_AV_EVENT_H
#define RX_HDMI_AV_EVENT_H

#include "hdmi/av_names.h"
#include "hdmi/av_types.h"

// Raise AV event u32Event (0..92) on the port; -3 for event 15 and above 92,
// else 0. in / in2 are read only by the events that take a buffer.
AvRet AvHandleEvent(AvPort* port, uint32_t u32Event, uint8_t* in, uint8_t* in2);

// Call the application's callback for notification type u8Type of an input
// (0-6) or an output (0-8) port; other types and empty slots do nothing.
void AvNotifyRxEvent(uint8_t u8Type, AvPort* port);
void AvNotifyTxEvent(uint8_t u8Type, AvPort* port);

#endif  // RX_HDMI_AV_EVENT_H
