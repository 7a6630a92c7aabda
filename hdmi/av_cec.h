// CEC on an HDMI output in the Audio System role (logical address 5): the
// Cec machine, the receive step with its size check and opcode dispatch,
// the compose and receive events of the AV event handler, logical-address
// polling and the module's CEC audio state. Callers hold the device lock.
#ifndef RX_HDMI_AV_CEC_H
#define RX_HDMI_AV_CEC_H

#include "hdmi/av_types.h"

// The CEC audio state shared by every output.
typedef struct AvCecAudioState {
    uint8_t Volume;        // 0..100
    uint8_t Mute;
    uint8_t SysAudioStatus;
    uint8_t AudioRate;
    uint8_t Format;        // short audio descriptor: format code
    uint8_t Channels;
    uint8_t SampleRate;
    uint8_t Third;
    uint16_t MaxBitRate;
    uint16_t Spare;
} AvCecAudioState;
extern AvCecAudioState g_stCecAudio;
extern uint8_t g_u8CecSysAudioSetting;  // 0 off; nothing in the system changes it
extern uint8_t g_u8CecPowerStatus;      // 0 on

void AvCecReceiveStep(AvPort* port);
void AvCecStateMachine(AvPort* port);
AvRet AvCecDispatchMessage(AvPort* port);
// 0 accepted, -2 too short or of a wrong size (size = header + opcode + operands).
AvRet AvCecCheckMsgSize(uint8_t u8Opcode, uint8_t u8Size);
// Queues the composed message (TxSendFlag 1) and sends it; a send the
// engine refuses leaves nothing pending.
AvRet AvCecSendMessage(AvPort* port);
// Set System Audio Mode [operand] from this output to the TV; -4 without
// a CEC record.
AvRet AvCecSendSystemAudioMode(AvPort* port, uint8_t u8Operand);
AvRet AvCecPollLogAddr(AvPort* port);
AvRet AvCecLogAddrStep(AvPort* port);
uint8_t AvGetInputFromPhysAddr(AvPort* port, uint16_t u16Addr);
// The CEC events 14 and 16-81 of the AV event handler.
AvRet AvCecHandleEvent(AvPort* port, uint32_t u32Event, uint8_t* in, uint8_t* in2);
// Entering CecNotConnected: the engine's enable and the ARC and system-audio
// states that must be announced again.
void KfunCecEnable(AvPort* port);
AvRet KfunCecPortByte(AvPort* port);

void AvCecTestReset(void);

#endif  // RX_HDMI_AV_CEC_H
