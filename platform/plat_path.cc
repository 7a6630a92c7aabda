// Path seam: the root prefix and the file helpers built on it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace {
constexpr const char* kTempInfix = ".tmp.";  // "<path>.tmp.<pid>": a save's temporary file
char g_azRoot[4096];
std::once_flag g_rootOnce;

void LoadRoot() {
    const char* env = getenv("RX_ROOT");
    g_azRoot[0] = '\0';
    if (env == nullptr) return;
    size_t n = strlen(env);
    while (n > 0 && env[n - 1] == '/') --n;
    if (n >= sizeof(g_azRoot)) n = 0;  // an unusable root is no root
    memcpy(g_azRoot, env, n);
    g_azRoot[n] = '\0';
}
}  // namespace

const char* PLAT_GetRoot(void) {
    std::call_once(g_rootOnce, LoadRoot);
    return g_azRoot;
}

void PLAT_ReloadRoot(void) {
    PLAT_GetRoot();
    LoadRoot();
}

int PLAT_Path(const char* pszPath, char* pszOut, size_t u32Len) {
    if (pszPath == nullptr || pszOut == nullptr || u32Len == 0) return -1;
    const char* root = (pszPath[0] == '/') ? PLAT_GetRoot() : "";
    int n = snprintf(pszOut, u32Len, "%s%s", root, pszPath);
    if (n < 0 || (size_t)n >= u32Len) {
        pszOut[0] = '\0';
        return -1;
    }
    return 0;
}

std::string PLAT_PathStr(const char* pszPath) {
    if (pszPath == nullptr) return std::string();
    if (pszPath[0] != '/') return pszPath;
    return std::string(PLAT_GetRoot()) + pszPath;
}

FILE* PLAT_Fopen(const char* pszPath, const char* pszMode) {
    char path[4096];
    if (PLAT_Path(pszPath, path, sizeof(path)) != 0) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return fopen(path, pszMode);
}

int PLAT_Open(const char* pszPath, int s32Flags, mode_t mode) {
    char path[4096];
    if (PLAT_Path(pszPath, path, sizeof(path)) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return open(path, s32Flags | O_CLOEXEC, mode);
}

int PLAT_Access(const char* pszPath, int s32Mode) {
    char path[4096];
    if (PLAT_Path(pszPath, path, sizeof(path)) != 0) return -1;
    return access(path, s32Mode);
}

int PLAT_MakeParentDirs(const char* pszPath) {
    char path[4096];
    if (PLAT_Path(pszPath, path, sizeof(path)) != 0) return -1;
    char* slash = strrchr(path, '/');
    if (slash == nullptr || slash == path) return 0;
    *slash = '\0';
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (mkdir(path, 0755) != 0 && errno != EEXIST) return -1;
        *p = '/';
    }
    if (mkdir(path, 0755) != 0 && errno != EEXIST) return -1;
    return 0;
}

static int WriteAll(int fd, const void* pData, size_t u32Len) {
    const char* p = static_cast<const char*>(pData);
    while (u32Len > 0) {
        ssize_t n = write(fd, p, u32Len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += n;
        u32Len -= (size_t)n;
    }
    return 0;
}

// The file a save of the resolved path replaces: the path with the symbolic
// links of its last part followed (a relative target is taken from the
// link's folder), so that a link stays a link and its target gets the new
// contents. A dangling link gives its target. Into pszPath (u32Len bytes);
// 0, or -1 for a loop of links or a target that does not fit.
static int SaveTarget(char* pszPath, size_t u32Len) {
    std::string strPath = pszPath;
    for (int s32Links = 0; s32Links <= 40; ++s32Links) {
        struct stat st;
        if (lstat(strPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            if (strPath.size() >= u32Len) {
                errno = ENAMETOOLONG;
                return -1;
            }
            memcpy(pszPath, strPath.c_str(), strPath.size() + 1);
            return 0;
        }
        char azTarget[4096];
        ssize_t n = readlink(strPath.c_str(), azTarget, sizeof(azTarget) - 1);
        if (n <= 0) return -1;
        azTarget[n] = '\0';
        size_t u32Slash = strPath.rfind('/');
        if (azTarget[0] == '/' || u32Slash == std::string::npos) strPath = azTarget;
        else strPath = strPath.substr(0, u32Slash + 1) + azTarget;
    }
    errno = ELOOP;
    return -1;
}

int PLAT_RemoveStaleTemps(const char* pszPath) {
    char path[4096];
    if (PLAT_Path(pszPath, path, sizeof(path)) != 0 || SaveTarget(path, sizeof(path)) != 0) return -1;
    const char* slash = strrchr(path, '/');
    std::string dir = slash == nullptr ? "." : (slash == path ? "/" : std::string(path, (size_t)(slash - path)));
    std::string prefix = std::string(slash == nullptr ? path : slash + 1) + kTempInfix;
    DIR* pDir = opendir(dir.c_str());
    if (pDir == nullptr) return errno == ENOENT ? 0 : -1;
    int s32Removed = 0;
    while (struct dirent* e = readdir(pDir)) {
        const char* name = e->d_name;
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* digits = name + prefix.size();
        if (*digits == '\0' || strspn(digits, "0123456789") != strlen(digits)) continue;
        std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(full.c_str()) == 0) ++s32Removed;
    }
    closedir(pDir);
    return s32Removed;
}

int PLAT_WriteFileAtomic(const char* pszPath, const void* pData, size_t u32Len, mode_t mode) {
    char path[4096];
    char tmp[4096 + 32];
    if (PLAT_Path(pszPath, path, sizeof(path)) != 0 || SaveTarget(path, sizeof(path)) != 0) return -1;
    // Saves of this process run one at a time: two threads saving the same
    // file would otherwise write into, and rename, the same temporary file.
    static std::mutex s_saveMutex;
    std::lock_guard<std::mutex> lock(s_saveMutex);
    snprintf(tmp, sizeof(tmp), "%s%s%ld", path, kTempInfix, (long)getpid());
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // open() applies the umask; the mode asked for is the mode wanted.
    if (fchmod(fd, mode) != 0 || WriteAll(fd, pData, u32Len) != 0 || fsync(fd) != 0) {
        int e = errno;
        close(fd);
        unlink(tmp);
        errno = e;
        return -1;
    }
    if (close(fd) != 0 || rename(tmp, path) != 0) {
        int e = errno;
        unlink(tmp);
        errno = e;
        return -1;
    }
    char dir[4096];
    snprintf(dir, sizeof(dir), "%s", path);
    char* slash = strrchr(dir, '/');
    if (slash != nullptr) {
        if (slash == dir) slash[1] = '\0';
        else *slash = '\0';
        int dfd = open(slash == dir ? "/" : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return 0;
}
