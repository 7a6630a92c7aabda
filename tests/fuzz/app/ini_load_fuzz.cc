// Fuzz entry for the ini reader: the input becomes a file, which is loaded,
// looked up, written back and read once more.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/ini.h"
#include "platform/platform.h"

namespace {

char g_azPath[64];

void RemoveFuzzFile() {
    unlink(g_azPath);
}

// One temporary file for the whole run, outside any root prefix.
const char* FuzzPath() {
    if (g_azPath[0] == '\0') {
        setenv("RX_ROOT", "", 1);
        PLAT_ReloadRoot();
        snprintf(g_azPath, sizeof(g_azPath), "/tmp/rx_ini_fuzz_XXXXXX");
        int fd = mkstemp(g_azPath);
        if (fd < 0) abort();
        close(fd);
        atexit(RemoveFuzzFile);
    }
    return g_azPath;
}

bool WriteFile(const char* pszPath, const void* pData, size_t u32Len) {
    FILE* f = fopen(pszPath, "wb");
    if (f == nullptr) return false;
    bool bOk = u32Len == 0 || fwrite(pData, 1, u32Len, f) == u32Len;
    return fclose(f) == 0 && bOk;
}

// Dump d into memory, then load those bytes again.
void WriteAndReload(const INI_DICT_S* d, const char* pszPath) {
    char* pBuf = nullptr;
    size_t u32Len = 0;
    FILE* pMem = open_memstream(&pBuf, &u32Len);
    if (pMem == nullptr) return;
    Ini_DumpIni(d, pMem);
    fclose(pMem);
    if (WriteFile(pszPath, pBuf, u32Len)) Ini_FreeDict(Ini_Load(pszPath));
    free(pBuf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* pszPath = FuzzPath();
    if (!WriteFile(pszPath, data, size)) return 0;
    INI_DICT_S* d = Ini_Load(pszPath);
    if (d == nullptr) return 0;
    for (int i = 0; i < Ini_GetSecCount(d); ++i) {
        const char* pszSection = Ini_GetSecName(d, i);
        if (pszSection != nullptr) (void)Ini_GetInt(d, pszSection, 0);
    }
    (void)Ini_GetString(d, "netattr:ip", nullptr);
    WriteAndReload(d, pszPath);
    Ini_FreeDict(d);
    return 0;
}
