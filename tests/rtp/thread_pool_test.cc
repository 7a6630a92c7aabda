// Worker pool: growth and shrink, task order, destroy semantics, and that no
// thread is left behind.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_util.h"
#include "thread_pool.h"

namespace {

// Threads of the process. ThreadSanitizer starts a helper thread of its own
// beside the first thread the program creates; one thread started and joined
// before the first count has it counted in every figure. A joined thread can
// stay listed for a moment: the counts start once that one is gone.
int TaskCount() {
    static const bool bWarm = [] {
        std::atomic<long> tid{0};
        std::thread([&tid] { tid = syscall(SYS_gettid); }).join();
        const std::string path = "/proc/self/task/" + std::to_string(tid.load());
        return rxtest::WaitFor([&path] { return access(path.c_str(), F_OK) != 0; });
    }();
    (void)bWarm;
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// A task that blocks until released.
struct Gate {
    std::atomic<int> entered{0};
    std::atomic<int> open{0};
    static int Run(void* a) {
        Gate* g = static_cast<Gate*>(a);
        g->entered++;
        while (!g->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    void WaitEntered(int n) {
        for (int i = 0; i < 5000 && entered.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

template <typename F>
bool WaitFor(F cond) {
    return rxtest::WaitFor(cond, 5000);
}

TEST(ThreadPool, CreateDestroyCyclesLeaveNoThread) {
    const int before = TaskCount();
    std::atomic<int> runs{0};
    for (int i = 0; i < 1000; ++i) {
        THREAD_POOL_S* pool = thread_pool_create(1, 1, 64);
        ASSERT_NE(nullptr, pool);
        if (i % 2 == 0) {
            ASSERT_EQ(0, thread_pool_push(pool, [](void* a) { ++*static_cast<std::atomic<int>*>(a); return 0; }, &runs));
        }
        thread_pool_destroy(pool);
    }
    // A joined thread may stay listed in /proc for a moment after the join.
    EXPECT_TRUE(WaitFor([&] { return TaskCount() == before; }));
}

TEST(ThreadPool, GrowsWhenBusyAndShrinksWhenIdle) {
    const int before = TaskCount();
    THREAD_POOL_S* pool = thread_pool_create(1, 1, 64);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(1, thread_pool_threads(pool));
    Gate a, b;
    ASSERT_EQ(0, thread_pool_push(pool, Gate::Run, &a));
    a.WaitEntered(1);
    ASSERT_EQ(0, thread_pool_push(pool, Gate::Run, &b));
    b.WaitEntered(1);
    EXPECT_EQ(2, thread_pool_threads(pool));
    EXPECT_EQ(before + 2, TaskCount());
    a.open = 1;
    b.open = 1;
    EXPECT_TRUE(WaitFor([&] { return thread_pool_threads(pool) == 1; }));
    // The worker that left is joined by the next push.
    Gate c;
    c.open = 1;
    ASSERT_EQ(0, thread_pool_push(pool, Gate::Run, &c));
    c.WaitEntered(1);
    EXPECT_TRUE(WaitFor([&] { return TaskCount() == before + 1; }));
    thread_pool_destroy(pool);
    EXPECT_TRUE(WaitFor([&] { return TaskCount() == before; }));
}

TEST(ThreadPool, QueuedTasksRunNewestFirst) {
    THREAD_POOL_S* pool = thread_pool_create(1, 1, 1);
    ASSERT_NE(nullptr, pool);
    Gate g;
    ASSERT_EQ(0, thread_pool_push(pool, Gate::Run, &g));
    g.WaitEntered(1);
    struct Rec {
        std::mutex m;
        std::vector<int> order;
    } rec;
    struct Item {
        Rec* rec;
        int id;
    } items[3] = {{&rec, 1}, {&rec, 2}, {&rec, 3}};
    for (Item& it : items) {
        ASSERT_EQ(0, thread_pool_push(pool, [](void* a) {
            Item* i = static_cast<Item*>(a);
            std::lock_guard<std::mutex> l(i->rec->m);
            i->rec->order.push_back(i->id);
            return 0;
        }, &it));
    }
    EXPECT_EQ(1, thread_pool_threads(pool));
    g.open = 1;
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(rec.m);
        return rec.order.size() == 3;
    }));
    EXPECT_EQ(std::vector<int>({3, 2, 1}), rec.order);
    thread_pool_destroy(pool);
}

TEST(ThreadPool, DestroyWaitsForTheRunningTaskAndDropsQueuedOnes) {
    THREAD_POOL_S* pool = thread_pool_create(1, 1, 1);
    ASSERT_NE(nullptr, pool);
    Gate g;
    ASSERT_EQ(0, thread_pool_push(pool, Gate::Run, &g));
    g.WaitEntered(1);
    std::atomic<int> queuedRan{0};
    ASSERT_EQ(0, thread_pool_push(pool, [](void* a) { ++*static_cast<std::atomic<int>*>(a); return 0; }, &queuedRan));
    std::atomic<int> destroyed{0};
    std::thread t([&] {
        thread_pool_destroy(pool);
        destroyed = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, destroyed.load());
    g.open = 1;
    t.join();
    EXPECT_EQ(1, destroyed.load());
    EXPECT_EQ(0, queuedRan.load());
}

}  // namespace
