// A small worker pool: a configured number of workers wait for tasks; a task
// pushed while none is idle starts one more worker (up to the maximum), and
// workers beyond the configured number end once they are idle again. Every
// worker thread is joined: surplus workers by the next push or by destroy,
// the others by destroy.
#ifndef RX_THREAD_POOL_H
#define RX_THREAD_POOL_H

#include <cstdint>

typedef struct THREAD_POOL_S THREAD_POOL_S;
typedef int (*THREAD_POOL_TASK_FN)(void* pArg);

// A pool with s32Count workers running (s32Arg is kept, not used), growing
// up to s32Max. NULL when memory, a lock or the condition cannot be had.
THREAD_POOL_S* thread_pool_create(int32_t s32Count, int32_t s32Arg, int32_t s32Max);
// Queue a task; pending tasks run newest first. 0, or -1 when no task node
// can be had or no worker exists and none can be started.
int thread_pool_push(THREAD_POOL_S* pstPool, THREAD_POOL_TASK_FN pfTask, void* pArg);
// Stop the pool: waits until every running task has returned, drops the
// tasks still queued, joins every worker and releases the pool.
void thread_pool_destroy(THREAD_POOL_S* pstPool);
// Workers alive.
int32_t thread_pool_threads(THREAD_POOL_S* pstPool);

#endif  // RX_THREAD_POOL_H
