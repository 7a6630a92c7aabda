// Fuzz entry for the control API's data procedure: the first byte picks a
// JSON command text (even) or an 18-byte PVT frame (odd) from the rest.
// A configuration under a temporary root holds an account "fuzz"/"fuzz" that
// is logged in once, so the commands behind the login are reached too; the
// command runner is faked and deferred work (reboot, factory reset) dropped.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/main_server.h"
#include "app/main_web.h"
#include "device/image.h"
#include "platform/platform.h"
#include "web/webserver.h"

int32_t ImageRecv(const UpdatePacket_S*) { return -1; }
int32_t MI_Media_Vdec_ClearChn(int32_t) { return 0; }
int32_t MI_Media_Vo_ClearChn(int32_t) { return 0; }
int MAIN_Dhcpclient_Switch(MAIN_DHCPCLIENT_ATTR_S*, int32_t) { return 0; }
int32_t MAIN_ShowNoSignalOsd(void) { return 0; }

namespace {
void NoDefer(void (*)(void)) {}

std::string g_root;
void RemoveRoot() {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

void Setup() {
    char tmpl[] = "/tmp/rx_web_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_root = tmpl;
    atexit(RemoveRoot);
    std::filesystem::create_directories(g_root + "/etc");
    std::filesystem::create_directories(g_root + "/customer");
    setenv("RX_ROOT", g_root.c_str(), 1);
    PLAT_ReloadRoot();
    PLAT_CmdFakeInstall();
    MAIN_Web_SetDeferRunner(NoDefer);
    if (Config_init("/etc/app.ini") != 0) abort();
    WEB_USER_S u{};
    strcpy(u.username, "fuzz");
    strcpy(u.passwd, "fuzz");
    Config_SetUser(&u, 0);
    char out[2048] = {0};
    const char* login = "{\"comhead\":\"login\",\"user\":\"fuzz\",\"password\":\"fuzz\"}";
    MAIN_Webserver_DataProc(WEBSERVER_DATA_JSON, (void*)login, (int32_t)strlen(login), out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_setup = false;
    if (!s_setup) {
        Setup();
        s_setup = true;
    }
    if (size == 0) return 0;
    char out[2048] = {0};
    std::string body((const char*)data + 1, size - 1);
    if (data[0] & 1) {
        uint8_t frame[18] = {0};
        memcpy(frame, body.data(), body.size() < 18 ? body.size() : 18);
        MAIN_Webserver_DataProc(WEBSERVER_DATA_PVT_SUBMIT, frame, 18, out);
        MAIN_Webserver_DataProc(WEBSERVER_DATA_PVT_QUERY, frame, 18, out);
    } else {
        MAIN_Webserver_DataProc(WEBSERVER_DATA_JSON, (void*)body.data(), (int32_t)body.size(), out);
    }
    return 0;
}
