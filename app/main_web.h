// The control API behind the web glue: JSON commands, PVT frames, firmware
// chunks and IR data (MAIN_Webserver_DataProc, declared in main_server.h),
// the address checks it uses, and its per-client login.
#ifndef RX_APP_MAIN_WEB_H
#define RX_APP_MAIN_WEB_H

#include <cstdint>

// 0 when ip/mask/gateway form a usable static setting, -1 (reason printed).
int MAIN_CheckNetAttr(const char* pszIp, const char* pszMask, const char* pszGateway);
// 1 for a valid dotted IPv4 text, 0 (or below) otherwise, with the reason printed.
int MAIN_CheckIpv4Text(const char* pszText);
// 1 for a contiguous mask (printing both forms); not used by the checks.
int MAIN_MaskIsContiguous(uint32_t u32Mask);

// Login settings: how long a logged-in client stays logged in without a
// request (s), and the back-off after failed logins.
typedef struct MAIN_WEB_LOGIN_CFG_S {
    int32_t s32IdleSec;      // 600
    int32_t s32FreeFails;    // failed logins before the back-off starts (3)
    int32_t s32MaxBackoffSec;  // longest wait between tries (60)
} MAIN_WEB_LOGIN_CFG_S;
void MAIN_Web_SetLoginCfg(const MAIN_WEB_LOGIN_CFG_S* pstCfg);
// Forgets every login and the last PVT reply (tests, start-up).
void MAIN_Web_Reset(void);

// Work that must wait until the reply is on its way (reboot, factory reset):
// run by the runner, which by default starts it on a thread of its own after
// a short delay. Tests install their own runner.
typedef void (*MAIN_WEB_DEFER_FN)(void (*pfnWork)(void));
void MAIN_Web_SetDeferRunner(MAIN_WEB_DEFER_FN pfnRunner);

#endif  // RX_APP_MAIN_WEB_H
