// Plain-open seam: openat, openat2 and fopen of paths taken as given (no
// root prefix), with a replaceable hook so that tests can fail an open.
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/plat_hook.h"
#include "platform/platform.h"

namespace {
// PLAT_OpenAt, PLAT_OpenAt2 and PLAT_FopenPlain each pack their request into a PLAT_OPEN_S and
// pass it to Open, which hands it to the hook or, with none set, to PLAT_OpenSystem. A hook can
// fail chosen opens and forward the rest to PLAT_OpenSystem, which never consults the hook and so
// cannot recurse.
PLAT_HOOK<PLAT_OPEN_FN> g_openHook;

int Open(const PLAT_OPEN_S* pstOpen) {
    void* user;
    PLAT_OPEN_FN pf = g_openHook.Get(&user);
    if (pf != nullptr) return pf(pstOpen, user);
    return PLAT_OpenSystem(pstOpen);
}
}  // namespace

void PLAT_SetOpenHook(PLAT_OPEN_FN pfHook, void* pUser) { g_openHook.Set(pfHook, pUser); }

int PLAT_OpenSystem(const PLAT_OPEN_S* pstOpen) {
    if (pstOpen->u64Resolve == 0) return openat(pstOpen->s32Dir, pstOpen->pszName, pstOpen->s32Flags, pstOpen->mode);
    struct open_how how;
    memset(&how, 0, sizeof(how));
    // Going through unsigned stops a set top bit from sign-extending into the upper 32 bits, which
    // openat2 would refuse as unknown flags.
    how.flags = (uint64_t)(unsigned)pstOpen->s32Flags;
    how.mode = (uint64_t)pstOpen->mode;
    how.resolve = pstOpen->u64Resolve;
    return (int)syscall(SYS_openat2, pstOpen->s32Dir, pstOpen->pszName, &how, sizeof(how));
}

int PLAT_OpenAt(int s32Dir, const char* pszName, int s32Flags, mode_t mode) {
    PLAT_OPEN_S stOpen = {s32Dir, pszName, s32Flags, mode, 0};
    return Open(&stOpen);
}

int PLAT_OpenAt2(int s32Dir, const char* pszName, int s32Flags, uint64_t u64Resolve) {
    if (u64Resolve == 0) {  // 0 would make it a plain openat
        errno = EINVAL;
        return -1;
    }
    // Mode stays 0 because openat2 rejects a nonzero mode when the flags create nothing.
    PLAT_OPEN_S stOpen = {s32Dir, pszName, s32Flags, 0, u64Resolve};
    return Open(&stOpen);
}

FILE* PLAT_FopenPlain(const char* pszPath, const char* pszMode) {
    int s32Flags;
    switch (pszMode[0]) {
    case 'r': s32Flags = O_RDONLY; break;
    case 'w': s32Flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': s32Flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    // Only the first letter and '+' are kept, as 'e' and 'x' already take effect in the open
    // flags. "w+e" opens with O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC and gives fdopen "w+".
    char azMode[3] = {pszMode[0], '\0', '\0'};  // what fdopen needs of it
    for (const char* p = pszMode + 1; *p != '\0'; ++p) {
        if (*p == '+') {
            s32Flags = (s32Flags & ~O_ACCMODE) | O_RDWR;
            azMode[1] = '+';
        } else if (*p == 'e') {
            s32Flags |= O_CLOEXEC;
        } else if (*p == 'x') {
            s32Flags |= O_EXCL;
        }
    }
    int fd = PLAT_OpenAt(AT_FDCWD, pszPath, s32Flags, 0666);
    if (fd < 0) return nullptr;
    FILE* fp = fdopen(fd, azMode);
    if (fp == nullptr) {
        // close may overwrite errno, so fdopen's error is saved for the caller.
        int e = errno;
        close(fd);
        errno = e;
    }
    return fp;
}
