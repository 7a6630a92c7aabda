// Fuzz entry for the ini reader: the input becomes a file, which is loaded,
// looked up, written back and read once more; the second reading must give
// the same entries as the first (what the writer writes reads back), and
// writing it again the same text, comments included.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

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

// Every entry: key to value (a NULL value kept apart from an empty one).
std::map<std::string, std::string> Entries(const INI_DICT_S* d) {
    std::map<std::string, std::string> m;
    for (int32_t i = 0; i < d->s32Size; ++i)
        if (d->ppszKeys[i] != nullptr) m[d->ppszKeys[i]] = d->ppszValues[i] != nullptr ? "=" + std::string(d->ppszValues[i]) : "";
    return m;
}

// What the writer makes of d.
std::string Written(const INI_DICT_S* d) {
    char* pBuf = nullptr;
    size_t u32Len = 0;
    FILE* pMem = open_memstream(&pBuf, &u32Len);
    if (pMem == nullptr) abort();
    Ini_DumpIni(d, pMem);
    fclose(pMem);
    std::string strText(pBuf, u32Len);
    free(pBuf);
    return strText;
}

// Dump d, load those bytes again, compare the entries and the text written
// from them.
void WriteAndReload(const INI_DICT_S* d, const char* pszPath) {
    const std::string strText = Written(d);
    const char* pBuf = strText.data();
    const size_t u32Len = strText.size();
    if (WriteFile(pszPath, pBuf, u32Len)) {
        INI_DICT_S* pstAgain = Ini_Load(pszPath);
        if (pstAgain == nullptr) abort();
        const std::map<std::string, std::string> stFirst = Entries(d), stAgain = Entries(pstAgain);
        if (stFirst != stAgain) {
            fprintf(stderr, "ini round trip changed the entries; written:\n%.*s\n", (int)u32Len, pBuf);
            for (const auto& e : stFirst)
                if (!stAgain.count(e.first) || stAgain.at(e.first) != e.second)
                    fprintf(stderr, "first [%s]%s\n", e.first.c_str(), e.second.c_str());
            for (const auto& e : stAgain)
                if (!stFirst.count(e.first) || stFirst.at(e.first) != e.second)
                    fprintf(stderr, "again [%s]%s\n", e.first.c_str(), e.second.c_str());
            abort();
        }
        const std::string strAgain = Written(pstAgain);
        if (strAgain != strText) {
            fprintf(stderr, "ini round trip changed the text; first:\n%s\nthen:\n%s\n", strText.c_str(),
                    strAgain.c_str());
            abort();
        }
        Ini_FreeDict(pstAgain);
    }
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
