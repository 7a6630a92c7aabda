// Configuration store: "/etc/app.ini" through the ini engine, "/etc/mac" and
// "/customer/version" (see config.h).
//
// Every operation on the dictionary holds g_ConfigMutex (the ini engine does
// not lock a dictionary; its text buffers are per thread). Password hashing
// runs outside the lock. A save dumps the dictionary into memory and writes the file
// atomically with mode 0600; a failed save leaves the old file and the
// in-memory change, which the next successful save writes.
//
// Only a file that does not exist is replaced by the defaults. One that
// exists but cannot be read whole (permissions, an I/O error, a folder or
// other non-regular file of that name) is left as it is: the unit runs on the
// defaults in memory and every save is refused until a later Config_init
// reads the file, since a save would overwrite settings never read. Only a
// factory reset, the user asking for the defaults, writes over it.
#include "app/config.h"

#include <crypt.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/ini.h"
#include "base/log.h"
#include "platform/platform.h"

#ifndef RX_DEFAULT_ADMIN_PASSWD
#error "RX_DEFAULT_ADMIN_PASSWD must come from the build"
#endif
#ifndef RX_DEFAULT_USER_PASSWD
#error "RX_DEFAULT_USER_PASSWD must come from the build"
#endif

namespace {

std::mutex g_ConfigMutex;
INI_DICT_S* g_pstConfigDict = nullptr;  // the loaded dictionary, NULL when none
char* g_pszConfigPath = nullptr;        // path given to Config_init; every save writes it
bool g_bSaveRefused = false;            // the file exists but was not read: never save over it

constexpr const char* kMacPath = "/etc/mac";
constexpr const char* kVersionPath = "/customer/version";
constexpr mode_t kIniMode = 0600;
constexpr mode_t kMacMode = 0644;

constexpr const char* kDefaultDeviceName = "KLM-T3900RX";
constexpr const char* kDefaultIp = "192.168.10.11";
constexpr const char* kDefaultMask = "255.255.255.0";
constexpr const char* kDefaultGateway = "192.168.10.1";
constexpr uint16_t kDefaultPort = 80;
constexpr uint32_t kDefaultTransType = 3;

// Prefixes of the crypt(3) hash forms a stored password may take.
constexpr const char* kHashPrefixes[] = {"$y$", "$6$", "$5$", "$2b$"};

typedef std::lock_guard<std::mutex> CONFIG_LOCK;

// A value may go into the file: it ends inside its field (u32Field bytes) and
// holds nothing that would change the file's structure.
bool ValueFits(const char* pszValue, size_t u32Field) {
    if (pszValue == nullptr) return false;
    size_t n = strnlen(pszValue, u32Field);
    if (n == u32Field) return false;
    return strpbrk(pszValue, "\"\r\n") == nullptr;
}

// Copy at most u32Size - 1 characters and terminate.
void CopyCut(char* pszTo, size_t u32Size, const char* pszFrom) {
    snprintf(pszTo, u32Size, "%s", pszFrom);
}

bool LooksHashed(const char* pszValue) {
    for (const char* pszPrefix : kHashPrefixes)
        if (strncmp(pszValue, pszPrefix, strlen(pszPrefix)) == 0) return true;
    return false;
}

// A stored value in the form of a crypt(3) hash of any method: "$", the
// method's name (lower-case letters and digits), "$". Such a value is never
// taken for a password in the clear.
bool HasHashForm(const char* pszValue) {
    if (pszValue[0] != '$') return false;
    size_t n = strspn(pszValue + 1, "abcdefghijklmnopqrstuvwxyz0123456789");
    return n > 0 && pszValue[1 + n] == '$';
}

// Constant-time comparison of two texts (time depends on the lengths only).
bool SameText(const char* pszA, const char* pszB) {
    size_t u32A = strlen(pszA), u32B = strlen(pszB);
    unsigned char u8Diff = (unsigned char)(u32A != u32B);
    for (size_t i = 0; i < u32A && i < u32B; ++i) u8Diff |= (unsigned char)(pszA[i] ^ pszB[i]);
    return u8Diff == 0;
}

// Salted hash of a password into strOut (yescrypt, SHA-512 where that is
// missing). 0 or -1.
int HashPassword(const char* pszPasswd, std::string* pstrOut) {
    char azSalt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, azSalt, sizeof(azSalt)) == nullptr &&
        crypt_gensalt_rn("$6$", 0, nullptr, 0, azSalt, sizeof(azSalt)) == nullptr)
        return -1;
    struct crypt_data* pstData = static_cast<struct crypt_data*>(calloc(1, sizeof(struct crypt_data)));
    if (pstData == nullptr) return -1;
    const char* pszHash = crypt_rn(pszPasswd, azSalt, pstData, sizeof(*pstData));
    int s32Ret = -1;
    if (pszHash != nullptr && pszHash[0] != '*') {
        *pstrOut = pszHash;
        s32Ret = 0;
    }
    explicit_bzero(pstData, sizeof(*pstData));
    free(pstData);
    return s32Ret;
}

// Hash pszPasswd with the stored value as setting: 1 when it gives the stored
// hash, 0 when it gives another one, -1 when the stored value is no complete
// hash (only a complete hash yields a result of its own length).
int HashCompare(const char* pszPasswd, const char* pszStored) {
    if (!LooksHashed(pszStored)) return -1;
    struct crypt_data* pstData = static_cast<struct crypt_data*>(calloc(1, sizeof(struct crypt_data)));
    if (pstData == nullptr) return -1;
    const char* pszHash = crypt_rn(pszPasswd, pszStored, pstData, sizeof(*pstData));
    int s32Ret = -1;
    if (pszHash != nullptr && pszHash[0] != '*' && strlen(pszHash) == strlen(pszStored))
        s32Ret = SameText(pszHash, pszStored) ? 1 : 0;
    explicit_bzero(pstData, sizeof(*pstData));
    free(pstData);
    return s32Ret;
}

// A complete crypt(3) hash of a known form, not just its prefix.
bool IsCompleteHash(const char* pszValue) {
    return HashCompare("", pszValue) >= 0;
}

// Write the dictionary to the path atomically. 0 or -1.
int Config_Save(const INI_DICT_S* d, const char* pszPath) {
    char* pBuf = nullptr;
    size_t u32Len = 0;
    FILE* pMem = open_memstream(&pBuf, &u32Len);
    if (pMem == nullptr) {
        printf("fopen ini failed!\n");
        return -1;
    }
    Ini_DumpIni(d, pMem);
    int s32Ret = fclose(pMem) == 0 ? PLAT_WriteFileAtomic(pszPath, pBuf, u32Len, kIniMode) : -1;
    free(pBuf);
    if (s32Ret != 0) printf("fopen ini failed!\n");
    return s32Ret;
}

// Save d to the store's path unless saves are refused (lock held). 0 or -1.
int SaveTo(const INI_DICT_S* d) {
    if (g_bSaveRefused) return -1;
    return Config_Save(d, g_pszConfigPath);
}

// Save the loaded dictionary after a change (lock held). 0 or -1.
int SaveChanged(void) {
    if (SaveTo(g_pstConfigDict) == 0) return 0;
    printf("config save ini failed!\n");
    return -1;
}

// The default dictionary: devattr, netattr, videoattr in this order.
INI_DICT_S* Config_DefaultDict(void) {
    CONFIG_DEFAULT_S stDefault;
    memset(&stDefault, 0, sizeof(stDefault));
    CopyCut(stDefault.devicename, sizeof(stDefault.devicename), kDefaultDeviceName);
    stDefault.stNetAttr.dhcp = 1;
    stDefault.stNetAttr.port = kDefaultPort;
    CopyCut(stDefault.stNetAttr.ip, sizeof(stDefault.stNetAttr.ip), kDefaultIp);
    CopyCut(stDefault.stNetAttr.mask, sizeof(stDefault.stNetAttr.mask), kDefaultMask);
    CopyCut(stDefault.stNetAttr.gateway, sizeof(stDefault.stNetAttr.gateway), kDefaultGateway);
    stDefault.transtype = kDefaultTransType;
    stDefault.magic = CONFIG_TRANSTYPE_MAGIC;

    INI_DICT_S* d = Dict_New(0);
    if (d == nullptr) return nullptr;
    char azText[32];
    int s32Err = 0;
    s32Err |= Ini_Add(d, "devattr", nullptr, nullptr);
    s32Err |= Ini_Add(d, "devattr", "devicename", stDefault.devicename);
    s32Err |= Ini_Add(d, "netattr", nullptr, nullptr);
    snprintf(azText, sizeof(azText), "%hhu", (unsigned char)stDefault.stNetAttr.dhcp);
    s32Err |= Ini_Add(d, "netattr", "dhcp", azText);
    s32Err |= Ini_Add(d, "netattr", "ip", stDefault.stNetAttr.ip);
    s32Err |= Ini_Add(d, "netattr", "mask", stDefault.stNetAttr.mask);
    s32Err |= Ini_Add(d, "netattr", "gateway", stDefault.stNetAttr.gateway);
    snprintf(azText, sizeof(azText), "%d", (int)stDefault.stNetAttr.port);
    s32Err |= Ini_Add(d, "netattr", "port", azText);
    s32Err |= Ini_Add(d, "videoattr", nullptr, nullptr);
    snprintf(azText, sizeof(azText), "%d", (int)stDefault.transtype);
    s32Err |= Ini_Add(d, "videoattr", "transtype", azText);
    snprintf(azText, sizeof(azText), "%u", stDefault.magic);
    s32Err |= Ini_Add(d, "videoattr", "magic", azText);
    if (s32Err != 0) {
        Ini_FreeDict(d);
        return nullptr;
    }
    return d;
}

// Update key when present, else add the section and the key. Prints the
// failing step ("add <name> failed" / "set <name> failed"). 0 or -1.
int SetOrAdd(const char* pszSection, const char* pszKey, const char* pszName, const char* pszValue) {
    std::string strKey = std::string(pszSection) + ":" + pszKey;
    if (Ini_FindEntry(g_pstConfigDict, strKey.c_str())) {
        if (Ini_Set(g_pstConfigDict, strKey.c_str(), pszValue) != 0) {
            printf("set %s failed\n", pszName);
            return -1;
        }
        return 0;
    }
    Ini_Add(g_pstConfigDict, pszSection, nullptr, nullptr);  // fails harmlessly when present
    if (Ini_Add(g_pstConfigDict, pszSection, pszKey, pszValue) != 0) {
        printf("add %s failed\n", pszName);
        return -1;
    }
    return 0;
}

// The text to store as an account's password: a value that already is a
// complete crypt(3) hash as it is, anything else hashed. 0 or -1.
int StorePasswd(const char* pszPasswd, std::string* pstrStored) {
    if (IsCompleteHash(pszPasswd)) {
        *pstrStored = pszPasswd;
        return 0;
    }
    return HashPassword(pszPasswd, pstrStored);
}

// The section and the two keys of account s32Index.
struct ACCOUNT_KEYS_S {
    char azSection[16];    // "user<index>"
    std::string strUser;   // "<section>:username"
    std::string strPass;   // "<section>:passwd"
};

ACCOUNT_KEYS_S AccountKeys(int32_t s32Index) {
    ACCOUNT_KEYS_S st;
    snprintf(st.azSection, sizeof(st.azSection), "user%d", (int)s32Index);
    st.strUser = std::string(st.azSection) + ":username";
    st.strPass = std::string(st.azSection) + ":passwd";
    return st;
}

// Copy account s32Index's name and stored password out of the dictionary.
// Locks. 0, or -1 when there is no such account.
int ReadAccount(int32_t s32Index, std::string* pstrName, std::string* pstrStored) {
    const ACCOUNT_KEYS_S stKeys = AccountKeys(s32Index);
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;
    const char* pszName = Ini_GetString(g_pstConfigDict, stKeys.strUser.c_str(), nullptr);
    const char* pszStored = Ini_GetString(g_pstConfigDict, stKeys.strPass.c_str(), nullptr);
    if (pszName == nullptr || pszStored == nullptr) return -1;
    *pstrName = pszName;
    *pstrStored = pszStored;
    return 0;
}

// Replace a legacy clear password of account s32Index by its hash, unless
// the account changed meanwhile. Locks.
void RehashLegacy(int32_t s32Index, const std::string& strClear, const std::string& strHash) {
    const ACCOUNT_KEYS_S stKeys = AccountKeys(s32Index);
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return;
    const char* pszStored = Ini_GetString(g_pstConfigDict, stKeys.strPass.c_str(), nullptr);
    if (pszStored == nullptr || strClear != pszStored) return;
    if (Ini_Set(g_pstConfigDict, stKeys.strPass.c_str(), strHash.c_str()) == 0) SaveChanged();
}

// Read the first line of a plain file (fgets semantics) without lock.
int ReadFirstLine(const char* pszPath, char* pszText, int32_t s32Len) {
    if (pszText == nullptr || s32Len < 1) return -1;
    if (PLAT_Access(pszPath, F_OK) != 0) return -1;
    FILE* pFile = PLAT_Fopen(pszPath, "rb");
    if (pFile == nullptr) {
        LOG_ERR("fopen %s %s\n", pszPath, strerror(errno));
        return -1;
    }
    char* pszGot = fgets(pszText, s32Len, pFile);
    fclose(pFile);
    if (pszGot == nullptr) {
        pszText[0] = '\0';
        return -1;
    }
    return 0;
}

}  // namespace

int Config_init(const char* pszPath) {
    if (pszPath == nullptr) return -1;
    CONFIG_LOCK lock(g_ConfigMutex);
    // A second call drops what the first one loaded, then loads again.
    Ini_FreeDict(g_pstConfigDict);
    g_pstConfigDict = nullptr;
    free(g_pszConfigPath);
    g_pszConfigPath = strdup(pszPath);
    g_bSaveRefused = false;
    if (g_pszConfigPath == nullptr) return -1;

    // No save of the file runs yet: what a save left behind is stale.
    PLAT_RemoveStaleTemps(pszPath);
    INI_DICT_S* d = Ini_Load(pszPath);
    if (d != nullptr) {
        g_pstConfigDict = d;
        return 0;
    }
    const int s32Errno = errno;
    if (s32Errno == ENOENT) {
        printf("%s ini not file\n", pszPath);
    } else {
        LOG_ERR("%s cannot be read (%s): running on the defaults, saving nothing until it is read\n", pszPath,
                strerror(s32Errno));
        g_bSaveRefused = true;
    }
    d = Config_DefaultDict();
    if (d == nullptr) {
        printf("get default dictionary failed\n");
        return -1;
    }
    // The defaults stay in memory even when they cannot be saved: the unit
    // then runs as with a fresh file.
    g_pstConfigDict = d;
    if (g_bSaveRefused) return -1;
    if (SaveTo(d) != 0) {
        printf("save default dictionary failed\n");
        return -1;
    }
    return 0;
}

int Config_deinit(void) {
    CONFIG_LOCK lock(g_ConfigMutex);
    Ini_FreeDict(g_pstConfigDict);
    g_pstConfigDict = nullptr;
    free(g_pszConfigPath);
    g_pszConfigPath = nullptr;
    g_bSaveRefused = false;
    return 0;
}

// A factory reset also writes over a file that could not be read: the
// settings in it are the ones the user asked to drop.
int Config_reset(void) {
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pszConfigPath == nullptr) return -1;
    INI_DICT_S* d = Config_DefaultDict();
    if (d == nullptr) return -1;
    if (Config_Save(d, g_pszConfigPath) != 0) {
        Ini_FreeDict(d);
        return -1;
    }
    if (g_bSaveRefused) {
        LOG_ERR("factory reset: %s, which could not be read, is replaced by the defaults\n", g_pszConfigPath);
        g_bSaveRefused = false;
    }
    Ini_FreeDict(g_pstConfigDict);
    g_pstConfigDict = d;
    return 0;
}

int Config_SetUser(const WEB_USER_S* pstUser, int32_t s32Index) {
    if (pstUser == nullptr) return -1;
    if (!ValueFits(pstUser->username, sizeof(pstUser->username)) || !ValueFits(pstUser->passwd, sizeof(pstUser->passwd)))
        return -1;
    std::string strStored;  // hashed before the lock is taken
    if (StorePasswd(pstUser->passwd, &strStored) != 0 || !ValueFits(strStored.c_str(), sizeof(pstUser->passwd)))
        return -1;
    const ACCOUNT_KEYS_S stKeys = AccountKeys(s32Index);
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;

    if (!Ini_FindEntry(g_pstConfigDict, stKeys.strPass.c_str())) {
        Ini_Add(g_pstConfigDict, stKeys.azSection, nullptr, nullptr);
        if (Ini_Add(g_pstConfigDict, stKeys.azSection, "username", pstUser->username) != 0)
            printf("add %s failed\n", stKeys.strUser.c_str());
        if (Ini_Add(g_pstConfigDict, stKeys.azSection, "passwd", strStored.c_str()) != 0)
            printf("add %s failed\n", stKeys.strPass.c_str());
    } else {
        if (Ini_Set(g_pstConfigDict, stKeys.strUser.c_str(), pstUser->username) != 0) {
            printf("set %s failed\n", stKeys.strUser.c_str());
            return -1;
        }
        if (Ini_Set(g_pstConfigDict, stKeys.strPass.c_str(), strStored.c_str()) != 0) {
            printf("set %s failed\n", stKeys.strPass.c_str());
            return -1;
        }
    }
    return SaveTo(g_pstConfigDict);
}

int Config_GetUser(WEB_USER_S* pstUser, int32_t s32Index) {
    if (pstUser == nullptr) return -1;
    const ACCOUNT_KEYS_S stKeys = AccountKeys(s32Index);
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;
    if (!Ini_FindEntry(g_pstConfigDict, stKeys.strUser.c_str()) || !Ini_FindEntry(g_pstConfigDict, stKeys.strPass.c_str()))
        return -1;
    const char* pszName = Ini_GetString(g_pstConfigDict, stKeys.strUser.c_str(), nullptr);
    if (pszName == nullptr) {
        printf("get %s failed\n", stKeys.strUser.c_str());
        return -1;
    }
    const char* pszPasswd = Ini_GetString(g_pstConfigDict, stKeys.strPass.c_str(), nullptr);
    if (pszPasswd == nullptr) {
        printf("get %s failed\n", stKeys.strPass.c_str());
        return -1;
    }
    CopyCut(pstUser->username, sizeof(pstUser->username), pszName);
    CopyCut(pstUser->passwd, sizeof(pstUser->passwd), pszPasswd);
    return 0;
}

int Config_CheckPassword(int32_t s32Index, const char* pszUser, const char* pszPasswd) {
    if (pszUser == nullptr || pszPasswd == nullptr) return -1;
    std::string strName, strStored;
    // The hash is computed without the lock: it takes a while on purpose.
    if (ReadAccount(s32Index, &strName, &strStored) != 0 || strName != pszUser) return -1;
    int s32Cmp = HashCompare(pszPasswd, strStored.c_str());
    if (s32Cmp >= 0) return s32Cmp == 1 ? 0 : -1;
    // A hash this libcrypt cannot evaluate (a method it lacks, a damaged
    // value) matches nothing; its text is no password.
    if (HasHashForm(strStored.c_str())) return -1;
    // A legacy value stored in the clear: accepted once, then kept hashed.
    if (!SameText(pszPasswd, strStored.c_str())) return -1;
    std::string strHash;
    if (HashPassword(pszPasswd, &strHash) == 0) RehashLegacy(s32Index, strStored, strHash);
    return 0;
}

int Config_CheckUser(const char* pszUser, const char* pszPasswd) {
    for (int32_t i = 0; i < 2; ++i)
        if (Config_CheckPassword(i, pszUser, pszPasswd) == 0) return i;
    return -1;
}

const char* Config_DefaultPasswd(int32_t s32Index) {
    switch (s32Index) {
    case 0:
        return RX_DEFAULT_ADMIN_PASSWD;
    case 1:
        return RX_DEFAULT_USER_PASSWD;
    default:
        return nullptr;
    }
}

int Config_SetNetAttr(const CONFIG_NETATTR_S* pstNetAttr) {
    if (pstNetAttr == nullptr) return -1;
    if (!ValueFits(pstNetAttr->ip, sizeof(pstNetAttr->ip)) || !ValueFits(pstNetAttr->mask, sizeof(pstNetAttr->mask)) ||
        !ValueFits(pstNetAttr->gateway, sizeof(pstNetAttr->gateway)))
        return -1;
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;
    char azDhcp[8], azPort[8];
    snprintf(azDhcp, sizeof(azDhcp), "%hhu", (unsigned char)pstNetAttr->dhcp);
    snprintf(azPort, sizeof(azPort), "%u", (unsigned)pstNetAttr->port);
    struct {
        const char* pszKey;
        const char* pszName;
        const char* pszValue;
    } const astKeys[] = {
        {"dhcp", "NetAttr:DHCP", azDhcp},
        {"ip", "NetAttr:IP", pstNetAttr->ip},
        {"mask", "NetAttr:MASK", pstNetAttr->mask},
        {"gateway", "NetAttr:Gateway", pstNetAttr->gateway},
        {"port", "NetAttr:Port", azPort},
    };
    for (const auto& k : astKeys)
        if (SetOrAdd("netattr", k.pszKey, k.pszName, k.pszValue) != 0) return -1;
    return SaveChanged();
}

int Config_GetNetAttr(CONFIG_NETATTR_S* pstNetAttr) {
    if (pstNetAttr == nullptr) return -1;
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;
    const INI_DICT_S* d = g_pstConfigDict;
    auto Text = [d](const char* pszKey, const char* pszDef) {
        const char* pszValue = Ini_GetString(d, pszKey, pszDef);
        return pszValue != nullptr ? pszValue : pszDef;
    };
    pstNetAttr->dhcp = (uint32_t)Ini_GetInt(d, "NetAttr:DHCP", 1);
    CopyCut(pstNetAttr->ip, sizeof(pstNetAttr->ip), Text("NetAttr:IP", kDefaultIp));
    CopyCut(pstNetAttr->mask, sizeof(pstNetAttr->mask), Text("NetAttr:MASK", kDefaultMask));
    CopyCut(pstNetAttr->gateway, sizeof(pstNetAttr->gateway), Text("NetAttr:Gateway", kDefaultGateway));
    // A port outside 1..65535 would not survive the 16-bit field: absent.
    // (A number too large to read gives 0.)
    const int s32Port = Ini_FindEntry(d, "NetAttr:Port") ? Ini_GetInt(d, "NetAttr:Port", 0) : kDefaultPort;
    if (s32Port < 1 || s32Port > 65535) {
        LOG_ERR("stored web port \"%s\" is no port: using %u\n", Text("NetAttr:Port", ""), (unsigned)kDefaultPort);
        pstNetAttr->port = kDefaultPort;
    } else {
        pstNetAttr->port = (uint16_t)s32Port;
    }
    return 0;
}

int Config_GetDeviceName(char* pszName) {
    if (pszName == nullptr) return -1;
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;
    const char* pszValue = Ini_GetString(g_pstConfigDict, "DevAttr:DeviceName", kDefaultDeviceName);
    CopyCut(pszName, 32, pszValue != nullptr ? pszValue : kDefaultDeviceName);
    return 0;
}

int Config_SetTransType(const uint32_t* pu32Type) {
    if (pu32Type == nullptr) return -1;
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;
    char azType[16], azMagic[16];
    snprintf(azType, sizeof(azType), "%d", (int)*pu32Type);
    snprintf(azMagic, sizeof(azMagic), "%u", CONFIG_TRANSTYPE_MAGIC);
    if (SetOrAdd("videoattr", "transtype", "videoattr:transtype", azType) != 0 ||
        SetOrAdd("videoattr", "magic", "videoattr:magic", azMagic) != 0)
        return -1;
    return SaveChanged();
}

int Config_GetTransType(uint32_t* pu32Type) {
    if (pu32Type == nullptr) return -1;
    CONFIG_LOCK lock(g_ConfigMutex);
    if (g_pstConfigDict == nullptr) return -1;
    if (!Ini_FindEntry(g_pstConfigDict, "videoattr:transtype")) return -1;
    *pu32Type = (uint32_t)Ini_GetInt(g_pstConfigDict, "videoattr:transtype", 0);
    if (!Ini_FindEntry(g_pstConfigDict, "videoattr:magic")) return -1;
    return (uint32_t)Ini_GetInt(g_pstConfigDict, "videoattr:magic", 0) == CONFIG_TRANSTYPE_MAGIC ? 0 : -1;
}

int Config_SetMac(const char* pszMac) {
    if (pszMac == nullptr || strpbrk(pszMac, "\r\n") != nullptr) return -1;
    if (PLAT_WriteFileAtomic(kMacPath, pszMac, strlen(pszMac), kMacMode) != 0) {
        LOG_ERR("fopen %s %s\n", kMacPath, strerror(errno));
        return -1;
    }
    return 0;
}

int Config_GetMac(char* pszMac, int32_t s32Len) {
    return ReadFirstLine(kMacPath, pszMac, s32Len);
}

int Config_GetVersion(char* pszText, int32_t s32Len) {
    return ReadFirstLine(kVersionPath, pszText, s32Len);
}
