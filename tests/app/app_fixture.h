// Test helpers of the application core: a fresh root folder per test (the
// path seam resolves every absolute path under it) and the two line shapes
// of the ini writer, built by hand.
#ifndef RX_TESTS_APP_APP_FIXTURE_H
#define RX_TESTS_APP_APP_FIXTURE_H

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

// A temporary folder used as RX_ROOT, with etc/ and customer/ made.
class TempRoot {
public:
    TempRoot() {
        char azTemplate[] = "/tmp/rx_app_test_XXXXXX";
        const char* pszDir = mkdtemp(azTemplate);
        if (pszDir == nullptr) abort();
        dir_ = pszDir;
        setenv("RX_ROOT", dir_.c_str(), 1);
        PLAT_ReloadRoot();
        std::filesystem::create_directories(dir_ + "/etc");
        std::filesystem::create_directories(dir_ + "/customer");
    }
    ~TempRoot() {
        std::error_code ec;
        std::filesystem::permissions(dir_ + "/etc", std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
        unsetenv("RX_ROOT");
        PLAT_ReloadRoot();
    }
    // Host path of an absolute path under the root.
    std::string Host(const std::string& strPath) const { return dir_ + strPath; }
    void Write(const std::string& strPath, const std::string& strBytes) const {
        std::ofstream f(Host(strPath), std::ios::binary | std::ios::trunc);
        f << strBytes;
    }
    // The file's bytes, or "<missing>".
    std::string Read(const std::string& strPath) const {
        std::ifstream f(Host(strPath), std::ios::binary);
        if (!f) return "<missing>";
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& strPath) const { return std::filesystem::exists(Host(strPath)); }
    unsigned Mode(const std::string& strPath) const {
        struct stat st;
        if (stat(Host(strPath).c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }

private:
    std::string dir_;
};

// "[name]" padded with spaces to 49 characters, and the line end.
inline std::string IniSection(const std::string& strName) {
    std::string s = "[" + strName + "]";
    if (s.size() < 49) s += std::string(49 - s.size(), ' ');
    return s + "\n";
}

// The key column 30 wide, " = ", the value 15 wide inside double quotes.
inline std::string IniKey(const std::string& strKey, const std::string& strValue) {
    std::string k = strKey, v = strValue;
    if (k.size() < 30) k += std::string(30 - k.size(), ' ');
    if (v.size() < 15) v += std::string(15 - v.size(), ' ');
    return k + " = \"" + v + "\"\n";
}

// A line with its trailing comment put where its line end was.
inline std::string WithComment(const std::string& strLine, const std::string& strComment) {
    return strLine.substr(0, strLine.size() - 1) + strComment + "\n";
}

#endif  // RX_TESTS_APP_APP_FIXTURE_H
