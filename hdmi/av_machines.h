// The port state machines as the port pass sees them: initial states, the
// per-pass routine steps, the steppers and the state printers (a printer
// takes the value from before the step, runs the new state's entry action
// and prints "Port%d: <Name>" when it changed).
#ifndef RX_HDMI_AV_MACHINES_H
#define RX_HDMI_AV_MACHINES_H

#include "hdmi/av_names.h"
#include "hdmi/av_types.h"


// The name of a state value, or null outside the machine's table.
const char* AvPlugRxName(uint8_t u8State);
const char* AvRxName(uint8_t u8State);
const char* AvPlugTxName(uint8_t u8State);
const char* AvHdcpName(uint8_t u8State);
const char* AvCecName(uint8_t u8State);

void AvPortInitStates(AvPort* port);
// Tests: every module static of the machines and actions back to its start.
void AvMachinesTestReset(void);

void KfunRxRoutineStep(AvPort* port);
void AvPlugRxStep(AvPort* port);
void AvPlugRxPrint(AvPort* port, uint8_t u8Old);
void AvRxStep(AvPort* port);
void AvRxPrint(AvPort* port, uint8_t u8Old);
void KfunHdcpStep(AvPort* port);
void AvHdcpPrint(AvPort* port, uint8_t u8Old);
// The input HDCP machine of an HDMI input (no pass steps it): the set-up
// puts it in HdcpDefault and applies the input's HDCP mode; the stepper
// follows the source's encryption and the outputs' authentication. Ports
// without an Hdcp state or Rx HDCP record are left alone.
void AvHdcpInit(AvPort* port);
void AvHdcpStep(AvPort* port);

void KfunTxRoutineStep(AvPort* port);
void AvPlugTxStep(AvPort* port);
void AvPlugTxPrint(AvPort* port, uint8_t u8Old);
void AvCecReceiveStep(AvPort* port);
void AvCecStateMachine(AvPort* port);
void AvCecPrint(AvPort* port, uint8_t u8Old);

#endif  // RX_HDMI_AV_MACHINES_H
