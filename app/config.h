// Configuration store: the unit's persistent settings in "/etc/app.ini"
// (through the ini engine), plus "/etc/mac" and "/customer/version".
//
// Every Config_ operation on the dictionary holds one mutex; every change is
// written back to the file at once (temporary file, fsync, rename). Account
// passwords are kept as salted crypt(3) hashes, never in the clear.
#ifndef RX_APP_CONFIG_H
#define RX_APP_CONFIG_H

#include <cstdint>

constexpr uint32_t CONFIG_TRANSTYPE_MAGIC = 0x27051956u;  // 654645590

typedef struct CONFIG_NETATTR_S {
    uint32_t dhcp;      // 1 DHCP on, 0 off
    uint16_t port;      // web server port
    char ip[32];        // static address, dotted text
    char mask[32];      // static netmask
    char gateway[32];   // static gateway
} CONFIG_NETATTR_S;

typedef struct CONFIG_DEFAULT_S {
    char devicename[128];
    CONFIG_NETATTR_S stNetAttr;
    uint32_t transtype;  // 3
    uint32_t magic;      // CONFIG_TRANSTYPE_MAGIC
} CONFIG_DEFAULT_S;

// A web account. passwd holds what the caller gives to Config_SetUser (the
// password in the clear, or an already hashed value) and what Config_GetUser
// returns (the stored hash); it is large enough for a crypt(3) hash.
typedef struct WEB_USER_S {
    char username[32];
    char passwd[128];
} WEB_USER_S;

int Config_init(const char* pszPath);
int Config_deinit(void);
int Config_reset(void);

int Config_SetUser(const WEB_USER_S* pstUser, int32_t s32Index);
int Config_GetUser(WEB_USER_S* pstUser, int32_t s32Index);
// The one password check: 0 when account s32Index is named pszUser and
// pszPasswd is its password, else -1. A legacy account stored in the clear
// is accepted once and rewritten hashed.
int Config_CheckPassword(int32_t s32Index, const char* pszUser, const char* pszPasswd);
// The account index (0 or 1) whose name and password match, or -1.
int Config_CheckUser(const char* pszUser, const char* pszPasswd);
// Provisioning default password of account 0 ("Admin") or 1 ("User").
const char* Config_DefaultPasswd(int32_t s32Index);

int Config_SetNetAttr(const CONFIG_NETATTR_S* pstNetAttr);
int Config_GetNetAttr(CONFIG_NETATTR_S* pstNetAttr);
int Config_GetDeviceName(char* pszName);  // caller's buffer: 32 bytes
int Config_SetTransType(const uint32_t* pu32Type);
int Config_GetTransType(uint32_t* pu32Type);

int Config_SetMac(const char* pszMac);
int Config_GetMac(char* pszMac, int32_t s32Len);
int Config_GetVersion(char* pszText, int32_t s32Len);

#endif  // RX_APP_CONFIG_H
