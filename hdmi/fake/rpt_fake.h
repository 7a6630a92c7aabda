// Host stand-in of the HDMI repeater device API: records every Klm_ call in
// the shared call log, answers with scripted results, keeps the application's
// callback table and raises its callbacks on request.
#ifndef RX_HDMI_FAKE_RPT_FAKE_H
#define RX_HDMI_FAKE_RPT_FAKE_H

#include <cstdint>

#include "hdmi/rpt_api.h"

// The handle the stand-in hands out (NULL before Klm_CreateRptDevice or when
// its scripted result is -1).
RPT_DEVICE_NODE_S* FAKE_RptHandle(void);
// Output hot-plug level reported by Klm_GetDeviceOutputPortHpdStatus.
void FAKE_RptSetHpd(uint8_t u8Level);
// Video information returned by the two video-info calls.
void FAKE_RptSetVideoInfo(const RPT_VIDEO_INFO_S* pstInfo);
// Raise the application callbacks of the stored table (0 when none stored).
int32_t FAKE_RptRaiseOutputHdcpVersion(uint16_t u16Port, uint8_t u8Version);
int32_t FAKE_RptRaiseOutputEvent(uint16_t u16Port, uint32_t u32Code);
int32_t FAKE_RptRaiseInputEvent(uint16_t u16Port, uint32_t u32Code);
int32_t FAKE_RptRaiseOutputWithHdcp(uint16_t u16Port);
int32_t FAKE_RptRaiseOutputWithOutHdcp(uint16_t u16Port);
int32_t FAKE_RptRaiseOutputEdid(uint16_t u16Port, uint8_t* pu8Edid);
// Forget handle, table and scripted values.
void FAKE_RptReset(void);

#endif  // RX_HDMI_FAKE_RPT_FAKE_H
