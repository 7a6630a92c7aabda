// A replaceable handler of one seam: the function and its user pointer,
// set and read together under a lock (tests set it while other threads call
// through it). For the platform's own files only.
#ifndef RX_PLATFORM_PLAT_HOOK_H
#define RX_PLATFORM_PLAT_HOOK_H

#include <mutex>

template <class FN>
class PLAT_HOOK {
public:
    void Set(FN pfHook, void* pUser) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pf = pfHook;
        m_pUser = pUser;
    }
    // The handler (nullptr: none) and, in *ppUser, its user pointer.
    FN Get(void** ppUser) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *ppUser = m_pUser;
        return m_pf;
    }

private:
    std::mutex m_mutex;
    FN m_pf = nullptr;
    void* m_pUser = nullptr;
};

#endif  // RX_PLATFORM_PLAT_HOOK_H
