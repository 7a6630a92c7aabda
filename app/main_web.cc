// The control API: MAIN_Webserver_DataProc answers the request kinds of the
// web glue (information text, JSON commands, PVT frames, firmware chunks, IR
// data). JSON commands that read or change the unit need a login; a login
// holds for the client address that made it, until it idles out, and failed
// logins from one address are answered with a growing wait.
#include "app/main_web.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "app/config.h"
#include "app/main_server.h"
#include "base/log.h"
#include "base/str_util.h"
#include "device/devctl.h"
#include "device/image.h"
#include "media/media.h"
#include "net/netutil.h"
#include "platform/platform.h"
#include "web/webserver.h"

namespace {
// Upper bound for the text that reply_json and the WEBSERVER_DATA_INFO case write, so the output
// buffer handed in must hold at least this many bytes.
constexpr size_t kReplySize = 2048;
// Frame layout: bytes 0-2 "PVT", byte 3 the command, byte 4 the sub-command, payload from byte 5,
// byte 17 the checksum. A change here must go together with the fixed 17 in checksum and
// pvt_frame.
constexpr int kPvtLen = 18;
constexpr int kClients = 16;

// One client address and its standing. Times are PLAT_NowMs milliseconds. The same slot carries
// both the login and the failure count, so giving it to another address forgets both.
struct Login {
    uint32_t u32Addr;
    int64_t s64LastMs;      // last request of a logged-in client / last failure
    int64_t s64BlockedUntil;
    int32_t s32Fails;
    bool bLoggedIn;
    bool bUsed;
};

// Guards s_logins. login_slot does not lock, so its callers hold this mutex; credential_check and
// set_login lock it themselves and must be called without it.
std::mutex s_loginMutex;
Login s_logins[kClients];
MAIN_WEB_LOGIN_CFG_S s_cfg = {600, 3, 60};
// 1 after accepted credentials of account 0, 0 after those of another account. "get network"
// reports it as "username".
int32_t g_bWebAdmin = 0;
// Both the working buffer of pvt_frame and the last answer, kept between requests so that
// WEBSERVER_DATA_PVT_QUERY can hand it out later.
uint8_t g_au8PvtReply[kPvtLen];

// Runs work on a detached thread so the request handler can return first. Nothing joins that
// thread, so work must be a plain function that relies on no state of the request.
void default_defer(void (*work)(void)) {
    std::thread([work] {
        PLAT_SleepMs(300);  // the reply leaves the server first
        work();
    }).detach();
}
MAIN_WEB_DEFER_FN s_defer = default_defer;

// How readily a used slot gives way to a new address: 0 nothing live, 1 a
// failure count without a running wait, 2 a live login; -1 never (a running
// back-off: dropping it would let an address shed its wait).
int evict_rank(const Login& l, int64_t now) {
    if (now < l.s64BlockedUntil) return -1;
    // The limit is inclusive, matching the "greater than" test in logged_in: a login idle for
    // exactly s32IdleSec still counts as live. The cast keeps the product in 64 bits.
    if (l.bLoggedIn && now - l.s64LastMs <= (int64_t)s_cfg.s32IdleSec * 1000) return 2;
    return l.s32Fails > 0 ? 1 : 0;
}

// The slot of addr; with create, a new one for it (a free slot, else the
// oldest of the lowest rank). nullptr when there is none, or every slot
// holds a running back-off.
Login* login_slot(uint32_t addr, bool create) {
    // Call with s_loginMutex held, and drop the pointer when releasing it: the slot may be given
    // to another address as soon as the lock is free.
    Login* free_slot = nullptr;
    for (Login& l : s_logins) {
        if (l.bUsed && l.u32Addr == addr) return &l;
        // The scan goes on past a free slot, because the entry of addr may sit behind it; stopping
        // early would create a second entry for the same address.
        if (!l.bUsed && !free_slot) free_slot = &l;
    }
    if (!create) return nullptr;
    int64_t now = (int64_t)PLAT_NowMs();
    Login* l = free_slot;
    int best = 0;
    for (Login& c : s_logins) {
        if (free_slot) break;
        int rank = evict_rank(c, now);
        if (rank < 0) continue;
        // The first candidate is taken whatever its rank, and best has a meaning only from then
        // on. With ranks 2, 1, 1 and last times 500, 900, 700 the choice moves from the first slot
        // to the second and ends at the third.
        if (!l || rank < best || (rank == best && c.s64LastMs < l->s64LastMs)) {
            l = &c;
            best = rank;
        }
    }
    if (!l) return nullptr;
    *l = Login{addr, now, 0, 0, false, true};
    return l;
}

// The client of the request in progress is logged in (and stays so).
bool logged_in(void) {
    // Looks up without creating, so requests from unknown addresses take no slot and push nobody
    // out.
    std::lock_guard<std::mutex> g(s_loginMutex);
    Login* l = login_slot(Webserver_GetClientAddr(), false);
    if (!l || !l->bLoggedIn) return false;
    int64_t now = (int64_t)PLAT_NowMs();
    // Expiry is noticed here, at the next request, not by a timer. A request within the limit
    // restarts the idle period below.
    if (now - l->s64LastMs > (int64_t)s_cfg.s32IdleSec * 1000) {
        l->bLoggedIn = false;
        return false;
    }
    l->s64LastMs = now;
    return true;
}

// A password of the protocol: 1..31 characters, none of '"', CR, LF.
bool password_ok(const char* p) {
    size_t n = strlen(p);
    return n > 0 && n <= 31 && !strpbrk(p, "\"\r\n");
}

// The returned text belongs to the JSON tree and dies with cJSON_Delete, so copy whatever must
// outlive the request.
const char* str_member(cJSON* o, const char* name) {
    cJSON* m = cJSON_GetObjectItemCaseSensitive(o, name);
    return cJSON_IsString(m) && m->valuestring ? m->valuestring : nullptr;
}

// Takes fractions too: 2.5 arrives as 2. That is enough where the presence of a number matters and
// its value does not; otherwise use int_member.
bool num_member(cJSON* o, const char* name, int* out) {
    cJSON* m = cJSON_GetObjectItemCaseSensitive(o, name);
    if (!cJSON_IsNumber(m)) return false;
    *out = m->valueint;
    return true;
}

// A whole number member: 2.5 is no port, DHCP switch or transport.
bool int_member(cJSON* o, const char* name, int* out) {
    cJSON* m = cJSON_GetObjectItemCaseSensitive(o, name);
    // cJSON keeps the number as a double and as an int. 2.5 gives valueint 2 and differs, and a
    // number beyond the int range is clamped and differs as well, so both are refused.
    if (!cJSON_IsNumber(m) || m->valuedouble != (double)m->valueint) return false;
    *out = m->valueint;
    return true;
}

// The account index of user/password, -1 when none (or the back-off holds).
int credential_check(cJSON* req, bool count_failure) {
    // Missing or malformed fields are refused before a slot is touched, so they neither count as a
    // failure nor create an entry.
    const char* user = str_member(req, "user");
    const char* pw = str_member(req, "password");
    if (!user || !pw || !password_ok(pw) || strlen(user) > 31) return -1;
    uint32_t addr = Webserver_GetClientAddr();
    int64_t now = (int64_t)PLAT_NowMs();
    {
        std::lock_guard<std::mutex> g(s_loginMutex);
        Login* l = login_slot(addr, true);
        // During a wait even the right password is refused, and the attempt does not lengthen the
        // wait.
        if (!l || now < l->s64BlockedUntil) return -1;  // no slot: refused, as while waiting
    }
    // The lock is not held across this call. Another request may recycle the slot meanwhile, so it
    // is looked up afresh afterwards instead of reusing the earlier pointer.
    int idx = Config_CheckUser(user, pw);
    std::lock_guard<std::mutex> g(s_loginMutex);
    Login* l = login_slot(addr, true);
    if (!l) return -1;
    if (idx < 0) {
        // The increment happens only when count_failure is set, so a logout with a wrong password
        // leaves the count alone.
        if (count_failure && ++l->s32Fails > s_cfg.s32FreeFails) {
            int shift = l->s32Fails - s_cfg.s32FreeFails - 1;
            // The wait doubles with each counted failure past the free ones. With s32FreeFails 3
            // and s32MaxBackoffSec 60, the 4th failure gives shift 0 and 1 s, the 5th 2 s, the 9th
            // 32 s, and the 10th would give 64 s but is capped at 60. The test for 16 keeps a
            // long-growing count from shifting past the width of the type.
            int64_t wait = shift > 16 ? s_cfg.s32MaxBackoffSec : std::min<int64_t>(1LL << shift, s_cfg.s32MaxBackoffSec);
            l->s64BlockedUntil = now + wait * 1000;
        }
        return -1;
    }
    // Good credentials wipe the failure history, whether they came with login, logout or "modify
    // password".
    l->s32Fails = 0;
    l->s64BlockedUntil = 0;
    g_bWebAdmin = idx == 0 ? 1 : 0;
    return idx;
}

// Call after credential_check has succeeded. Logging out clears the flag but keeps the slot, which
// then ranks as nothing live and can be reused.
void set_login(bool on) {
    std::lock_guard<std::mutex> g(s_loginMutex);
    Login* l = login_slot(Webserver_GetClientAddr(), true);
    if (!l) return;
    l->bLoggedIn = on;
    l->s64LastMs = (int64_t)PLAT_NowMs();
}

// Returns the live settings without locking; code that touches the address texts takes g_NetMutex
// itself.
MAIN_NET_ATTR_S* net_attr(void) { return &g_stMainServerAttr.stNetServerAttr.stNetAttr; }

// Cuts the text to kReplySize and leaves out untouched if printing fails. The caller still owns o.
void reply_json(cJSON* o, char* out) {
    char* text = cJSON_PrintUnformatted(o);
    if (text) {
        rxstr::strlcpy(out, text, kReplySize);
        cJSON_free(text);
    }
}

// The usual answer form, with result 1 for done and 0 for refused or failed. The caller must
// delete the object.
cJSON* result_reply(const char* cmd, int result) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "comhead", cmd);
    cJSON_AddNumberToObject(o, "result", result);
    return o;
}

// Network change of "set network" / "set defaults network"; the result.
int network_change(int dhcp, const char* ip, const char* mask, const char* gw, int port) {
    // Records the settings and raises g_bSetNetWork; no interface call is made here. Call without
    // g_NetMutex, which is taken further down.
    printf("tmp_enDHCP=%d\n", dhcp);
    printf("tmp_azIP=%s\n", ip);
    printf("tmp_azMASK=%s\n", mask);
    printf("tmp_azGateway=%s\n", gw);
    printf("tmp_s32Port=%d\n", port);
    MAIN_NET_ATTR_S* n = net_attr();
    int result = 0;
    if ((dhcp == 0 || dhcp == 1) && MAIN_CheckNetAttr(ip, mask, gw) == 0) {
        {
            std::lock_guard<std::mutex> g(g_NetMutex);
            // The comparison has to come before the copy below, which overwrites the old values it
            // looks at.
            g_WebSetIP = (strcmp(ip, n->azIp) || strcmp(mask, n->azMask) || strcmp(gw, n->azGateway)) ? 1 : 0;
        }
        if (port < 1 || port > 65535) {
            printf("Http port(%d) err!\n", port);
        } else {
            g_stMainServerAttr.stNetServerAttr.stWebserverAttr.s32Port = port;
            result = 1;
        }
    } else {
        g_WebSetIP = 0;
    }
    printf("g_WebSetIP=%d\n", (int)g_WebSetIP);
    if (result == 1) {
        // With DHCP on, the addresses still had to pass the check, but the stored static ones stay
        // as they were.
        if (!dhcp) {
            std::lock_guard<std::mutex> g(g_NetMutex);
            rxstr::strlcpy(n->azIp, ip, sizeof(n->azIp));
            rxstr::strlcpy(n->azMask, mask, sizeof(n->azMask));
            rxstr::strlcpy(n->azGateway, gw, sizeof(n->azGateway));
        }
        // The request flag is set last, after the settings it announces.
        g_enDHCP = dhcp;
        g_bSetNetWork = 1;
    } else {
        g_bSetNetWork = 0;
    }
    return result;
}

// A factory reset goes through the same handler as the long key press, so changes to that event
// act here as well.
void do_factory(void) { MAIN_KeyScan_EventProc(KEY_EVENT_LONG); }
void do_reboot(void) { WdtReboot(); }

// The text holds a "\u0000" escape: some string of it has a NUL inside,
// which cJSON's C strings would cut off unseen.
bool has_nul_escape(const char* data, size_t len) {
    for (size_t i = 0; i + 1 < len; ++i) {
        if (data[i] != '\\') continue;
        // The length test comes first so that memcmp never reads past the text, which need not end
        // in a NUL.
        if (data[i + 1] == 'u' && i + 6 <= len && memcmp(data + i + 2, "0000", 4) == 0) return true;
        ++i;  // the escaped character
    }
    return false;
}

int32_t json_command(const char* data, int32_t len, char* out) {
    // A negative length becomes 0, which fails to parse; out is then left untouched and the call
    // still returns 0. Failures of a command are told in the reply's "result", not in the return
    // value.
    cJSON* req = cJSON_ParseWithLength(data, (size_t)(len > 0 ? len : 0));
    if (!req) return 0;
    const char* head = cJSON_IsObject(req) ? str_member(req, "comhead") : nullptr;
    if (!head) {
        cJSON_Delete(req);
        return 0;
    }
    char cmd[32];
    // Cut at 31 characters. The known commands are all shorter, so a cut name cannot match one by
    // accident.
    rxstr::strlcpy(cmd, head, sizeof(cmd));
    if (strcmp(cmd, "system") != 0) LOG_PRI("name:%s\n", cmd);
    // Login, logout and "modify password" are absent because they carry their own credentials. A
    // new command that reads or changes the unit has to be listed here, or it runs without a
    // login.
    static const char* kNeedLogin[] = {"get status", "get network", "set network", "set defaults network",
                                       "set factory", "reboot", "get video", "set video transtype"};
    bool need = false;
    for (const char* c : kNeedLogin) need = need || strcmp(cmd, c) == 0;
    cJSON* rep = nullptr;
    int result = -1;  // -1: no result line
    MAIN_NET_ATTR_S* n = net_attr();
    // The refusal looks like any other failed command. result stays -1, so the failure line at the
    // end is not printed.
    if (need && !logged_in()) {
        rep = result_reply(cmd, 0);
    } else if ((!strcmp(cmd, "login") || !strcmp(cmd, "logout") || !strcmp(cmd, "modify password")) &&
               has_nul_escape(data, (size_t)len)) {
        result = 0;  // a password with a NUL in it
        rep = result_reply(cmd, result);
    } else if (strcmp(cmd, "login") == 0 || strcmp(cmd, "logout") == 0) {
        // Logout needs valid credentials too, but a wrong password there does not count towards
        // the back-off.
        int idx = credential_check(req, strcmp(cmd, "login") == 0);
        result = idx >= 0 ? 1 : 0;
        if (idx >= 0) set_login(strcmp(cmd, "login") == 0);
        rep = result_reply(cmd, result);
    } else if (strcmp(cmd, "modify password") == 0) {
        // Works on the current credentials instead of a login, and a wrong password counts like a
        // failed login. The check runs before the new password is looked at.
        int idx = credential_check(req, true);
        const char* np = str_member(req, "newpassword");
        const char* mk = str_member(req, "makesure");
        result = 0;
        if (idx >= 0 && np && mk && strcmp(np, mk) == 0 && password_ok(np)) {
            printf("webauth_index=%d\n", idx);
            WEB_USER_S u;
            memset(&u, 0, sizeof(u));
            // The account keeps its name; only the password is replaced.
            rxstr::strlcpy(u.username, g_astWebUser[idx].username, sizeof(u.username));
            rxstr::strlcpy(u.passwd, np, sizeof(u.passwd));
            Config_SetUser(&u, idx);
            // Reads the stored account back, so the copy in g_astWebUser follows what the
            // configuration now holds.
            Config_GetUser(&g_astWebUser[idx], idx);
            PLAT_SleepMs(200);
            result = 1;
        }
        rep = result_reply(cmd, result);
    } else if (strcmp(cmd, "get status") == 0) {
        std::lock_guard<std::mutex> g(g_NetMutex);  // the address texts change under it
        rep = cJSON_CreateObject();
        cJSON_AddStringToObject(rep, "comhead", cmd);
        cJSON_AddNumberToObject(rep, "power", 1);
        cJSON_AddStringToObject(rep, "model", "PNQ-W2600RX");
        cJSON_AddStringToObject(rep, "version", g_azImageVersin);
        cJSON_AddStringToObject(rep, "ipaddress", n->azIp);
        cJSON_AddStringToObject(rep, "subnet", n->azMask);
        cJSON_AddStringToObject(rep, "gateway", n->azGateway);
        cJSON_AddStringToObject(rep, "macaddress", n->azMac);
    } else if (strcmp(cmd, "get network") == 0) {
        // The lock covers the building of the object. cJSON copies the strings, so printing it
        // after the lock is gone is fine.
        std::lock_guard<std::mutex> g(g_NetMutex);
        rep = cJSON_CreateObject();
        cJSON_AddStringToObject(rep, "comhead", cmd);
        cJSON_AddNumberToObject(rep, "power", 1);
        cJSON_AddNumberToObject(rep, "dhcp", g_stMainServerAttr.stNetServerAttr.stDhcpclientAttr.s32Enable);
        cJSON_AddStringToObject(rep, "ipaddress", n->azIp);
        cJSON_AddStringToObject(rep, "subnet", n->azMask);
        cJSON_AddStringToObject(rep, "gateway", n->azGateway);
        cJSON_AddNumberToObject(rep, "tcpport", g_stMainServerAttr.stNetServerAttr.stWebserverAttr.s32Port);
        cJSON_AddStringToObject(rep, "macaddress", n->azMac);
        cJSON_AddNumberToObject(rep, "username", g_bWebAdmin);
    } else if (strcmp(cmd, "set network") == 0 || strcmp(cmd, "set defaults network") == 0) {
        // The values "set defaults network" uses: DHCP on and port 80. As DHCP is on,
        // network_change checks the three addresses but does not store them.
        int dhcp = 1, port = 80;
        char ip[32] = "192.168.10.11", mask[32] = "255.255.255.0", gw[32] = "192.168.10.1";
        bool ok = true;
        if (strcmp(cmd, "set network") == 0) {
            const char *i = str_member(req, "ipaddress"), *m = str_member(req, "subnet"), *g = str_member(req, "gateway");
            // One missing or mistyped member refuses the whole request, so values already read
            // into dhcp or port are not used.
            ok = int_member(req, "dhcp", &dhcp) && int_member(req, "tcpport", &port) && i && m && g;
            if (ok) {
                // Cutting to 31 characters does no harm: a dotted address has at most 15, so a
                // text that was cut still fails the address check.
                rxstr::strlcpy(ip, i, sizeof(ip));
                rxstr::strlcpy(mask, m, sizeof(mask));
                rxstr::strlcpy(gw, g, sizeof(gw));
                printf("json_dhcp->valueint=%d\n", dhcp);
                printf("json_ip->valuestring=%s\n", ip);
                printf("json_subnet->valuestring=%s\n", mask);
                printf("json_gateway->valuestring=%s\n", gw);
                printf("json_tcpport->valueint=%d\n", port);
            }
        }
        result = ok ? network_change(dhcp, ip, mask, gw, port) : 0;
        // A malformed request also withdraws a network change that was flagged earlier.
        if (!ok) g_bSetNetWork = 0;
        rep = result_reply(cmd, result);
    } else if (strcmp(cmd, "set factory") == 0 || strcmp(cmd, "reboot") == 0) {
        bool factory = strcmp(cmd, "set factory") == 0;
        int v = 0;
        // Any number will do, since its value is only printed: 0 triggers the action just as 1
        // does.
        if (num_member(req, factory ? "factory" : "reboot", &v)) {
            printf(factory ? "json_factory->valueint [%d]\n" : "json_reboot->valueint[%d]\n", v);
            rep = result_reply(cmd, 1);
            // The action is handed over instead of run here, because it would otherwise come
            // before the answer is returned.
            s_defer(factory ? do_factory : do_reboot);
        } else {
            rep = result_reply(cmd, 0);
        }
    } else if (strcmp(cmd, "get video") == 0) {
        rep = cJSON_CreateObject();
        cJSON_AddStringToObject(rep, "comhead", cmd);
        cJSON_AddNumberToObject(rep, "power", 1);
        cJSON_AddNumberToObject(rep, "transtype", (int)g_live_transport_type);
    } else if (strcmp(cmd, "set video transtype") == 0) {
        int t = 0;
        result = 0;
        if (int_member(req, "transtype", &t)) {
            printf("json_transtype->valueint=%d\n", t);
            if (t >= 1 && t <= 3) {
                result = 1;
                // Choosing the current type again reports success without writing the
                // configuration or interrupting playback.
                if ((uint32_t)t != g_live_transport_type) {
                    g_live_transport_type = (uint32_t)t;
                    uint32_t u = (uint32_t)t;
                    Config_SetTransType(&u);
                    g_stMainServerAttr.bDiscoverValid = 0;
                    // exchange sets the idle state and returns the old one in a single step, so
                    // the channels are cleared only by the request that actually ended playback.
                    int32_t prev = g_stMainServerAttr.enState.exchange(MAIN_STATE_IDLE);
                    if (prev == MAIN_STATE_PLAY) {
                        MI_Media_Vdec_ClearChn(g_stMainServerAttr.stMediaAttr.s32VdecChn);
                        MI_Media_Vo_ClearChn(g_stMainServerAttr.stMediaAttr.s32VoLayer);
                    }
                }
            }
        }
        rep = result_reply(cmd, result);
    } else if (strcmp(cmd, "system") == 0) {
        // no reply
    } else {
        printf("[%s]: no this command:%s\n", "MAIN_Webserver_DataProc", cmd);
    }
    // Without an object, as for "system" or an unknown command, out stays as the caller passed it.
    if (rep) {
        reply_json(rep, out);
        if (!strcmp(cmd, "get video") || !strcmp(cmd, "set network") || !strcmp(cmd, "set defaults network"))
            printf("%s\n", out);
        cJSON_Delete(rep);
    }
    if (result == 0 && (!strcmp(cmd, "login") || !strcmp(cmd, "logout") || !strcmp(cmd, "modify password") ||
                        !strcmp(cmd, "set network") || !strcmp(cmd, "set defaults network") ||
                        !strcmp(cmd, "set video transtype")))
        printf("[%s]: command_name=%s,result=0,return\n", "MAIN_Webserver_DataProc", cmd);
    cJSON_Delete(req);
    return 0;
}

// "a.b.c.d" into four bytes; false when it is not a dotted address.
bool octets(const char* text, uint8_t* out) {
    uint32_t u32Addr;  // network order: the bytes as written
    if (NET_ParseDotted(text, &u32Addr) != 0) return false;
    memcpy(out, &u32Addr, 4);
    return true;
}

void octet_text(const uint8_t* b, char* out, size_t len) { snprintf(out, len, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]); }

// Sum of bytes 0 to 16 modulo 256; byte 17 holds the result and is left out. "PVT" adds up to
// 0xFA, with 0xD0 and sub-command 1 to 0x1CB, so with a zero payload the checksum is 0xCB.
uint8_t checksum(const uint8_t* f) {
    unsigned s = 0;
    for (int i = 0; i < 17; ++i) s += f[i];
    return (uint8_t)s;
}

// Sub-command 6: the new address, applied with the live mask and gateway.
int apply_ip(uint8_t* r) {
    MAIN_NET_ATTR_S* n = net_attr();
    char ip[32];
    octet_text(r + 5, ip, sizeof(ip));
    // Held to the end, interface calls included, so mask and gateway cannot change between the
    // check and their use.
    std::lock_guard<std::mutex> g(g_NetMutex);
    // The new address must fit the stored mask and gateway. To move to another subnet,
    // sub-commands 8 and 16 therefore have to come before 6.
    if (MAIN_CheckNetAttr(ip, n->azMask, n->azGateway) != 0) return -1;
    rxstr::strlcpy(n->azIp, ip, sizeof(n->azIp));
    if (NetSetLocalIp(n->azEthName, n->azIp) != 0) {
        puts("set ip failed!");
        return -1;
    }
    if (NetSetNetmask(n->azEthName, n->azMask) != 0) {
        puts("set mask failed!");
        return -1;
    }
    if (NetSetGateway(n->azEthName, n->azGateway) != 0) {
        puts("set gateway failed!");
        return -1;
    }
    PLAT_RunCmd({"route", "add", "-net", "224.0.0.0", "netmask", "224.0.0.0", n->azEthName});
    return 0;
}

int32_t pvt_frame(const uint8_t* req, uint8_t* out) {
    // Reads kPvtLen bytes without a length of its own; the caller has checked it. A wrong
    // signature is an error, while a wrong command byte or checksum returns 0 and leaves both out
    // and the stored answer alone.
    if (memcmp(req, "PVT", 3) != 0) return -1;
    if (req[3] != 0xD0 && req[3] != 0xD5) return 0;
    if (req[17] != checksum(req)) return 0;
    // The answer starts as a copy of the request, so bytes that no case overwrites are echoed
    // back.
    memcpy(g_au8PvtReply, req, kPvtLen);
    uint8_t* r = g_au8PvtReply;
    uint8_t sub = r[4];
    MAIN_NET_ATTR_S* n = net_attr();
    MAIN_NETSERVER_ATTR_S* ns = &g_stMainServerAttr.stNetServerAttr;
    bool save = false;
    if (r[3] == 0xD0) {
        switch (sub) {
        case 1: r[5] = ns->stDhcpclientAttr.s32Enable ? 0x0F : 0xF0; break;
        case 2:
            // 0x0F switches DHCP on, and any other value switches it off.
            if (MAIN_Dhcpclient_Switch(&ns->stDhcpclientAttr, r[5] == 0x0F ? 1 : 0) != 0) {
                printf("MAIN_Dhcpclient_Switch failed with %#x!\n", -1);
                return -1;
            }
            save = true;
            break;
        case 3: {
            std::lock_guard<std::mutex> g(g_NetMutex);
            unsigned m[6] = {0};
            // The bytes are written only when all six parts were read; otherwise the payload of
            // the request is echoed.
            if (sscanf(n->azMac, "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) == 6)
                for (int i = 0; i < 6; ++i) r[5 + i] = (uint8_t)m[i];
            break;
        }
        case 4: break;
        case 5:
        case 7:
        case 9: {
            std::lock_guard<std::mutex> g(g_NetMutex);
            octets(sub == 5 ? n->azIp : sub == 7 ? n->azMask : n->azGateway, r + 5);
            break;
        }
        case 6:
            if (apply_ip(r) != 0) return -1;
            save = true;
            break;
        case 8: {
            std::lock_guard<std::mutex> g(g_NetMutex);
            // Sub-commands 8 and 16 change just the stored text. Neither touches the interface nor
            // sets save; sub-command 6 applies and saves them together with the address.
            octet_text(r + 5, n->azMask, sizeof(n->azMask));
            break;
        }
        case 16: {
            std::lock_guard<std::mutex> g(g_NetMutex);
            octet_text(r + 5, n->azGateway, sizeof(n->azGateway));
            break;
        }
        case 19:
            // High byte first: port 8080 is 0x1F90 and goes out as 0x1F, 0x90.
            r[5] = (uint8_t)(ns->stWebserverAttr.s32Port >> 8);
            r[6] = (uint8_t)ns->stWebserverAttr.s32Port;
            break;
        case 20: {
            // Two bytes cannot exceed 65535, so 0 is the one value left to refuse.
            int port = r[5] * 256 + r[6];
            if (port == 0) {
                printf("Http port(%d) err!\n", port);
                return -1;
            }
            // The new port is bound before anything changes; the old listener
            // closes once this answer is queued.
            if (ns->stWebserverAttr.bRunning && Webserver_MovePort(port) != 0) {
                puts("MAIN_Webserver_Start failed!");
                return -1;
            }
            // Reached when the listener has moved, or when it was not running and the port is
            // merely stored.
            ns->stWebserverAttr.s32Port = port;
            save = true;
            break;
        }
        default: printf("Unsupported data 0x%x !\n", sub);
        }
    } else if (sub == 3) {
        char ver[32] = {0};
        Config_GetVersion(ver, sizeof(ver));
        ver[strcspn(ver, "\r\n")] = '\0';
        int a = 0, b = 0, c = 0;
        // "V01.02.03" answers 2 and 3; the first number must be present but is not sent.
        if (sscanf(ver, "V%02d.%02d.%02d", &a, &b, &c) == 3) {
            r[5] = (uint8_t)b;
            r[6] = (uint8_t)c;
            r[7] = r[8] = r[9] = 0;
        }
        LOG_TDBG("Get Version %d.%d\n", r[5], r[6]);
    } else {
        printf("Unsupported data 0x%x !\n", sub);
    }
    // The payload may differ from the request by now, so the checksum is formed anew, after the
    // last change and before the copy.
    r[17] = checksum(r);
    memcpy(out, r, kPvtLen);
    // Runs after the cases have released g_NetMutex and after out is filled, so a failed save
    // returns -1 with the answer already in place.
    if (save) {
        if (MAIN_CONFIG_Update() != 0) {
            puts("MAIN_CONFIG_Update failed!");
            return -1;
        }
        if (g_bOsdShow) MAIN_ShowNoSignalOsd();
    }
    return 0;
}

// "%u.%u.%u.%u" into a host-order word; false when unreadable.
bool word_of(const char* text, uint32_t* out) {
    uint8_t b[4];
    if (!octets(text, b)) return false;
    *out = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return true;
}
}  // namespace

// Passes on the inet_pton result: 1 for valid, 0 for bad text, -1 for an unsupported family.
// Callers must test for "<= 0", not just for 0.
int MAIN_CheckIpv4Text(const char* pszText) {
    struct in_addr a;
    int r = inet_pton(AF_INET, pszText, &a);
    if (r == 0) printf("\"%s\" is not a valid IPv4 address\n", pszText);
    else if (r < 0) printf("EAFNOSUPPORT: %s\n", strerror(errno));
    return r;
}

int MAIN_MaskIsContiguous(uint32_t u32Mask) {
    printf("%x,%x\n", (unsigned)(-u32Mask), (unsigned)~u32Mask);
    // For 0xFFFFFF00 the negation is 0x100 and the complement 0xFF, which share no bit. For
    // 0xFF00FF00 they are 0x00FF0100 and 0x00FF00FF and share 0x00FF0000. Masks of all zeros and
    // all ones pass.
    return ((-u32Mask) & ~u32Mask) == 0 ? 1 : 0;
}

// Works on its arguments alone and takes no lock, so apply_ip can call it while holding
// g_NetMutex. Returns 0 when the three fit together, else -1.
int MAIN_CheckNetAttr(const char* pszIp, const char* pszMask, const char* pszGateway) {
    uint32_t a, b, c;
    if (MAIN_CheckIpv4Text(pszIp) <= 0 || !word_of(pszIp, &a)) {
        puts("gw fail,not valid_ipv4_address");
        return -1;
    }
    if (MAIN_CheckIpv4Text(pszMask) <= 0 || !word_of(pszMask, &b)) {
        puts("mask fail,not valid_ipv4_address");
        return -1;
    }
    if (MAIN_CheckIpv4Text(pszGateway) <= 0 || !word_of(pszGateway, &c)) {
        puts("gw fail,not valid_ipv4_address");
        return -1;
    }
    printf("l[3]=%d\n", (int)(a >> 24));
    if ((a >> 24) < 1 || (a >> 24) > 223 || (a >> 24) == 127) {
        puts("IP error,1-126,127-223");
        return -1;
    }
    printf("n[3]=%d\n", (int)(c >> 24));
    if ((c >> 24) < 1 || (c >> 24) > 223 || (c >> 24) == 127) {
        puts("gw error,1-126,127-223");
        return -1;
    }
    // A zero mask passes this test but is caught next, as it makes net 0.
    if (((0u - b) & ~b) != 0) {
        puts("mask error,not contiue 1");
        return -1;
    }
    uint32_t net = a & b;
    if (net == 0 || net == b) {
        printf("IP and mask combination error,a&b=%x,b=%x\n", net, b);
        return -1;
    }
    // The XOR marks the bits in which the two addresses differ; any of them under the mask means
    // different subnets.
    if (((c ^ a) & b) != 0) {
        printf("IP and gateway combination error,(a&b)=%x,(c&b)=%x\n", net, c & b);
        return -1;
    }
    uint32_t last = net + ~b;
    printf("first IP (a&b)=%x,last IP ((a&b)+(~b))=%x\n", net, last);
    if (a == net) {
        printf("IP can not be the first IP of network segment,a=%x,(a&b)=%x\n", a, a);
        return -1;
    }
    if (a == last) {
        printf("IP can not be the last IP of network segment,a=%x,((a&b)+(~b))=%x\n", a, a);
        return -1;
    }
    if (c == (c & b)) {
        printf("gw can not be the first IP of network segment,c=%x,(c&b)=%x\n", c, c);
        return -1;
    }
    if (c == (c & b) + ~b) {
        printf("gw can not be the last IP of network segment,c=%x,((c&b)+(~b))=%x\n", c, c);
        return -1;
    }
    return 0;
}

// Existing logins are measured against the new idle time at their next request, while a wait
// already running keeps its end time.
void MAIN_Web_SetLoginCfg(const MAIN_WEB_LOGIN_CFG_S* pstCfg) { s_cfg = *pstCfg; }

// Forgets logins, failure counts, waits and the last PVT answer, but keeps the login settings and
// the defer runner.
void MAIN_Web_Reset(void) {
    std::lock_guard<std::mutex> g(s_loginMutex);
    for (Login& l : s_logins) l = Login{};
    memset(g_au8PvtReply, 0, sizeof(g_au8PvtReply));
    g_bWebAdmin = 0;
}

// A null pointer restores default_defer, so s_defer can always be called without a test.
void MAIN_Web_SetDeferRunner(MAIN_WEB_DEFER_FN pfnRunner) { s_defer = pfnRunner ? pfnRunner : default_defer; }

// pOut must hold kReplySize bytes for information text and JSON, and kPvtLen for the two PVT
// kinds. An unknown kind returns 0 and writes nothing.
int32_t MAIN_Webserver_DataProc(int32_t s32Type, void* pData, int32_t s32Len, void* pOut) {
    MAIN_NET_ATTR_S* n = net_attr();
    switch (s32Type) {
    case WEBSERVER_DATA_INFO: {
        std::lock_guard<std::mutex> g(g_NetMutex);
        snprintf((char*)pOut, kReplySize,
                 "version = 7.21\nfirmware = 6.7.042.21\n\nproto = dhcp\nipaddr = %s\nnetmask = %s\nmacaddr = %s\n\n"
                 "use_smart_pack = 0\nuse_proto_size = 13\n",
                 n->azIp, n->azMask, n->azMac);
        return 0;
    }
    case WEBSERVER_DATA_IRDATA: {
        int32_t r = MAIN_Uart_SendData(&g_stMainServerAttr.stUartAttr, pData, s32Len);
        if (r != 0) {
            printf("MAIN_Uart_SendData failed with %#x!\n", r);
            return -1;
        }
        return 0;
    }
    case WEBSERVER_DATA_UPDATE: {
        // The exact error code goes to the log; the caller just sees -1.
        int32_t r = ImageRecv((const UpdatePacket_S*)pData);
        if (r != 0) {
            LOG_ERR("ImageRecv failed with %#x!\n", r);
            return -1;
        }
        return 0;
    }
    case WEBSERVER_DATA_PVT_SUBMIT:
        // pvt_frame relies on this check, since it reads the full frame without looking at a
        // length.
        if (!pData || s32Len < kPvtLen) return -1;
        return pvt_frame((const uint8_t*)pData, (uint8_t*)pOut);
    case WEBSERVER_DATA_PVT_QUERY:
        memcpy(pOut, g_au8PvtReply, kPvtLen);
        return 0;
    case WEBSERVER_DATA_JSON:
        return json_command((const char*)pData, s32Len, (char*)pOut);
    default:
        return 0;
    }
}
