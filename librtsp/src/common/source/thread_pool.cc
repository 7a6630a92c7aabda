// Worker pool of the stream library (see thread_pool.h).
//
// All counters and lists change under the recursive pool lock; tasks run
// without it. The wake-up event is a flag under its own mutex with a
// condition waited on through the platform clock: a signal given while no
// worker waits stays in the flag, so the next wait returns at once.
#include "thread_pool.h"

#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace {
typedef struct TASK_NODE_S {
    TASK_NODE_S* pNext;
    THREAD_POOL_TASK_FN pfTask;
    void* pArg;
} TASK_NODE_S;

typedef struct WORKER_NODE_S {
    WORKER_NODE_S* pNext;
    THREAD_POOL_S* pstPool;
    pthread_t tid;
} WORKER_NODE_S;

constexpr uint32_t kIdleWaitMs = 60000;

class PoolLock {
public:
    explicit PoolLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~PoolLock() { pthread_mutex_unlock(m_); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    pthread_mutex_t* m_;
};
}  // namespace

struct THREAD_POOL_S {
    std::atomic<int32_t> s32Running;
    int32_t s32Count;      // workers started at creation and idle workers allowed to stay
    int32_t s32Half;       // s32Count / 2 (not used)
    int32_t s32Workers;    // workers alive
    int32_t s32Arg;        // second creation argument (not used)
    int32_t s32Max;        // most workers
    int32_t s32Idle;       // workers not running a task
    int32_t s32Queued;     // pending tasks
    TASK_NODE_S* pstPending;   // stack, newest first
    TASK_NODE_S* pstFree;      // task nodes kept for reuse
    WORKER_NODE_S* pstWorkers; // workers alive
    WORKER_NODE_S* pstEnded;   // workers that left and wait to be joined
    pthread_mutex_t stLock;    // recursive
    int32_t s32Signalled;      // under stEventLock
    std::condition_variable stCond;
    std::mutex stEventLock;
};

namespace {
void Signal(THREAD_POOL_S* pstPool, int bAll) {
    std::lock_guard<std::mutex> lock(pstPool->stEventLock);
    pstPool->s32Signalled = 1;
    if (bAll)
        pstPool->stCond.notify_all();
    else
        pstPool->stCond.notify_one();
}

// Wait for the event, the pool's end or the idle deadline.
void WaitEvent(THREAD_POOL_S* pstPool) {
    std::unique_lock<std::mutex> lock(pstPool->stEventLock);
    PLAT_CondWaitMs(pstPool->stCond, lock, kIdleWaitMs,
                    [pstPool] { return pstPool->s32Signalled || !pstPool->s32Running.load(); });
    pstPool->s32Signalled = 0;
}

// Join the workers that have left (pool lock held).
void JoinEnded(THREAD_POOL_S* pstPool) {
    while (pstPool->pstEnded != nullptr) {
        WORKER_NODE_S* pstNode = pstPool->pstEnded;
        pstPool->pstEnded = pstNode->pNext;
        pthread_join(pstNode->tid, nullptr);
        delete pstNode;
    }
}

void* WorkerLoop(void* pArg) {
    WORKER_NODE_S* pstSelf = static_cast<WORKER_NODE_S*>(pArg);
    THREAD_POOL_S* pstPool = pstSelf->pstPool;
    pthread_mutex_lock(&pstPool->stLock);
    for (;;) {
        while (pstPool->s32Running.load() && pstPool->pstPending != nullptr) {
            TASK_NODE_S* pstTask = pstPool->pstPending;
            pstPool->pstPending = pstTask->pNext;
            pstPool->s32Idle--;
            pstPool->s32Queued--;
            pthread_mutex_unlock(&pstPool->stLock);
            pstTask->pfTask(pstTask->pArg);
            pthread_mutex_lock(&pstPool->stLock);
            pstPool->s32Idle++;
            pstTask->pNext = pstPool->pstFree;
            pstPool->pstFree = pstTask;
        }
        if (!pstPool->s32Running.load() || pstPool->s32Idle > pstPool->s32Count) break;
        pthread_mutex_unlock(&pstPool->stLock);
        WaitEvent(pstPool);
        pthread_mutex_lock(&pstPool->stLock);
    }
    pstPool->s32Workers--;
    pstPool->s32Idle--;
    for (WORKER_NODE_S** pp = &pstPool->pstWorkers; *pp != nullptr; pp = &(*pp)->pNext) {
        if (*pp == pstSelf) {
            *pp = pstSelf->pNext;
            break;
        }
    }
    pstSelf->pNext = pstPool->pstEnded;
    pstPool->pstEnded = pstSelf;
    pthread_mutex_unlock(&pstPool->stLock);
    return nullptr;
}

// Start up to s32Want workers (pool lock held); stops at the first failure.
void StartWorkers(THREAD_POOL_S* pstPool, int32_t s32Want) {
    int32_t s32Started = 0;
    for (; s32Started < s32Want; ++s32Started) {
        WORKER_NODE_S* pstNode = new (std::nothrow) WORKER_NODE_S;
        if (pstNode == nullptr) break;
        pstNode->pstPool = pstPool;
        if (pthread_create(&pstNode->tid, nullptr, WorkerLoop, pstNode) != 0) {
            delete pstNode;
            break;
        }
        pstNode->pNext = pstPool->pstWorkers;
        pstPool->pstWorkers = pstNode;
    }
    pstPool->s32Workers += s32Started;
    pstPool->s32Idle += s32Started;
}

void FreeTasks(TASK_NODE_S* pstNode) {
    while (pstNode != nullptr) {
        TASK_NODE_S* pstNext = pstNode->pNext;
        delete pstNode;
        pstNode = pstNext;
    }
}
}  // namespace

THREAD_POOL_S* thread_pool_create(int32_t s32Count, int32_t s32Arg, int32_t s32Max) {
    THREAD_POOL_S* pstPool = new (std::nothrow) THREAD_POOL_S;
    if (pstPool == nullptr) return nullptr;
    pstPool->s32Running.store(1);
    pstPool->s32Count = s32Count;
    pstPool->s32Half = s32Count / 2;
    pstPool->s32Workers = 0;
    pstPool->s32Arg = s32Arg;
    pstPool->s32Max = s32Max;
    pstPool->s32Idle = 0;
    pstPool->s32Queued = 0;
    pstPool->pstPending = nullptr;
    pstPool->pstFree = nullptr;
    pstPool->pstWorkers = nullptr;
    pstPool->pstEnded = nullptr;
    pstPool->s32Signalled = 0;

    pthread_mutexattr_t stMa;
    int bLock = 0;
    if (pthread_mutexattr_init(&stMa) == 0) {
        pthread_mutexattr_settype(&stMa, PTHREAD_MUTEX_RECURSIVE);
        bLock = pthread_mutex_init(&pstPool->stLock, &stMa) == 0;
        pthread_mutexattr_destroy(&stMa);
    }
    if (!bLock) {
        delete pstPool;
        return nullptr;
    }
    PoolLock lock(&pstPool->stLock);
    StartWorkers(pstPool, s32Count);
    return pstPool;
}

int thread_pool_push(THREAD_POOL_S* pstPool, THREAD_POOL_TASK_FN pfTask, void* pArg) {
    if (pstPool == nullptr || pfTask == nullptr) return -1;
    {
        PoolLock lock(&pstPool->stLock);
        JoinEnded(pstPool);
        if (pstPool->s32Idle < 1 && pstPool->s32Workers < pstPool->s32Max) StartWorkers(pstPool, 1);
        if (pstPool->s32Workers < 1) return -1;  // nothing would ever run it
        TASK_NODE_S* pstTask = pstPool->pstFree;
        if (pstTask != nullptr)
            pstPool->pstFree = pstTask->pNext;
        else if ((pstTask = new (std::nothrow) TASK_NODE_S) == nullptr)
            return -1;
        pstTask->pfTask = pfTask;
        pstTask->pArg = pArg;
        pstTask->pNext = pstPool->pstPending;
        pstPool->pstPending = pstTask;
        pstPool->s32Queued++;
    }
    Signal(pstPool, 0);
    return 0;
}

void thread_pool_destroy(THREAD_POOL_S* pstPool) {
    if (pstPool == nullptr) return;
    pstPool->s32Running.store(0);
    for (;;) {
        pthread_t tid;
        {
            PoolLock lock(&pstPool->stLock);
            JoinEnded(pstPool);
            if (pstPool->pstWorkers == nullptr) break;
            tid = pstPool->pstWorkers->tid;
        }
        // A worker running a task keeps destroy waiting until the task returns.
        Signal(pstPool, 1);
        pthread_join(tid, nullptr);
        PoolLock lock(&pstPool->stLock);
        for (WORKER_NODE_S** pp = &pstPool->pstEnded; *pp != nullptr; pp = &(*pp)->pNext) {
            if ((*pp)->tid == tid) {
                WORKER_NODE_S* pstDone = *pp;
                *pp = pstDone->pNext;
                delete pstDone;
                break;
            }
        }
    }
    FreeTasks(pstPool->pstFree);
    FreeTasks(pstPool->pstPending);
    pthread_mutex_destroy(&pstPool->stLock);
    delete pstPool;
}

int32_t thread_pool_threads(THREAD_POOL_S* pstPool) {
    if (pstPool == nullptr) return 0;
    PoolLock lock(&pstPool->stLock);
    return pstPool->s32Workers;
}
