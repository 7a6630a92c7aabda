// Frame queues: order, counts, loans across a full clear, and several
// producers against one blocking consumer.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/media_list.h"
#include "tests/support/test_util.h"

namespace {

MEDIA_FRAME_S Frame(int32_t type, uint8_t* data, uint32_t len, uint64_t pts, uint32_t extra) {
    MEDIA_FRAME_S f;
    f.s32DateType = type;
    f.u32DateLen = len;
    f.pu8Data = data;
    f.u64Pts = pts;
    f.u32Extra = extra;
    return f;
}

class MediaListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, MEDIA_LIST_Init());
        ASSERT_EQ(0, MEDIA_LIST_AudioInit());
    }
    void TearDown() override {
        MEDIA_LIST_DelAll();
        MEDIA_LIST_AudioDelAll();
        MEDIA_LIST_DeInit();
        MEDIA_LIST_AudioDeInit();
    }
};

TEST_F(MediaListTest, CopiesFrameAndKeepsFifoOrder) {
    uint8_t a[3] = {1, 2, 3};
    uint8_t b[1] = {9};
    MEDIA_FRAME_S fa = Frame(1, a, 3, 1000, 7);
    MEDIA_FRAME_S fb = Frame(1, b, 1, 2000, 8);
    ASSERT_EQ(0, MEDIA_LIST_Add(&fa));
    ASSERT_EQ(0, MEDIA_LIST_Add(&fb));
    a[0] = 0xEE;  // the queue holds its own copy

    MEDIA_LIST_NODE_S* n1 = MEDIA_LIST_GetOneFram();
    ASSERT_NE(nullptr, n1);
    EXPECT_EQ(n1, MEDIA_LIST_GetOneFram()) << "get must not remove";
    EXPECT_EQ(1, n1->stFrame.s32DateType);
    EXPECT_EQ(3u, n1->stFrame.u32DateLen);
    EXPECT_NE(a, n1->stFrame.pu8Data);
    EXPECT_EQ(0, memcmp("\x01\x02\x03", n1->stFrame.pu8Data, 3));
    EXPECT_EQ(1000u, n1->stFrame.u64Pts);
    EXPECT_EQ(7u, n1->stFrame.u32Extra);
    EXPECT_EQ(2, MEDIA_LIST_GetCount());
    EXPECT_EQ(0, MEDIA_LIST_DelOneFram(n1));

    MEDIA_LIST_NODE_S* n2 = MEDIA_LIST_GetOneFram();
    ASSERT_NE(nullptr, n2);
    EXPECT_EQ(2000u, n2->stFrame.u64Pts);
    EXPECT_EQ(0, MEDIA_LIST_DelOneFram(n2));
    EXPECT_EQ(0, MEDIA_LIST_GetCount());
    EXPECT_EQ(0, MEDIA_LIST_AudioGetCount()) << "the queues share nothing";
}

TEST_F(MediaListTest, ZeroLengthFrameAndBadArguments) {
    MEDIA_FRAME_S f = Frame(2, nullptr, 0, 5, 0);
    ASSERT_EQ(0, MEDIA_LIST_AudioAdd(&f));
    MEDIA_LIST_NODE_S* n = MEDIA_LIST_AudioGetOneFram();
    ASSERT_NE(nullptr, n);
    EXPECT_NE(nullptr, n->stFrame.pu8Data);
    EXPECT_EQ(0u, n->stFrame.u32DateLen);
    EXPECT_EQ(0, MEDIA_LIST_AudioDelOneFram(n));

    EXPECT_EQ(-1, MEDIA_LIST_Add(nullptr));
    EXPECT_EQ(-1, MEDIA_LIST_DelOneFram(nullptr));
    EXPECT_EQ(-1, init_list_head(nullptr));
    EXPECT_EQ(0, MEDIA_LIST_GetCount());
}

TEST_F(MediaListTest, DeleteAllEmptiesAndDoesNotBlock) {
    uint8_t d[16] = {};
    for (int i = 0; i < 5; ++i) {
        MEDIA_FRAME_S f = Frame(1, d, sizeof(d), (uint64_t)i, 0);
        ASSERT_EQ(0, MEDIA_LIST_Add(&f));
    }
    for (int i = 0; i < 2; ++i) {
        MEDIA_LIST_NODE_S* n = MEDIA_LIST_GetOneFram();
        ASSERT_NE(nullptr, n);
        ASSERT_EQ(0, MEDIA_LIST_DelOneFram(n));
    }
    EXPECT_EQ(3, MEDIA_LIST_GetCount());
    EXPECT_EQ(0, MEDIA_LIST_DelAll());
    EXPECT_EQ(0, MEDIA_LIST_GetCount());
    EXPECT_EQ(0, MEDIA_LIST_DelAll());
}

// A rebuild empties the queue while the consumer holds the oldest element:
// the loan survives, the rest is freed, and the consumer's delete frees it.
TEST_F(MediaListTest, DeleteAllDuringLoanLeavesBorrowedElement) {
    uint8_t d[64];
    memset(d, 0x5A, sizeof(d));
    for (int i = 0; i < 4; ++i) {
        MEDIA_FRAME_S f = Frame(1, d, sizeof(d), (uint64_t)i, 0);
        ASSERT_EQ(0, MEDIA_LIST_Add(&f));
    }
    MEDIA_LIST_NODE_S* lent = MEDIA_LIST_GetOneFram();
    ASSERT_NE(nullptr, lent);
    EXPECT_EQ(0, MEDIA_LIST_DelAll());
    EXPECT_EQ(1, MEDIA_LIST_GetCount());
    // Still readable (ASan would flag a freed element here).
    EXPECT_EQ(0x5A, lent->stFrame.pu8Data[63]);
    EXPECT_EQ(0u, lent->stFrame.u64Pts);

    MEDIA_FRAME_S f = Frame(1, d, 8, 99, 0);
    ASSERT_EQ(0, MEDIA_LIST_Add(&f));
    EXPECT_EQ(0, MEDIA_LIST_DelOneFram(lent));
    EXPECT_EQ(1, MEDIA_LIST_GetCount());
    MEDIA_LIST_NODE_S* next = MEDIA_LIST_GetOneFram();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(99u, next->stFrame.u64Pts);
    EXPECT_EQ(0, MEDIA_LIST_DelOneFram(next));
    // A second delete of the same element is refused, not a double free.
    EXPECT_EQ(-1, MEDIA_LIST_DelOneFram(next));
}

// The same while the consumer thread is really inside its hand-off.
TEST_F(MediaListTest, DeleteAllWhileConsumerThreadHoldsLoan) {
    std::atomic<int> phase{0};
    uint8_t d[32];
    memset(d, 0x11, sizeof(d));
    MEDIA_FRAME_S f = Frame(1, d, sizeof(d), 1, 0);
    ASSERT_EQ(0, MEDIA_LIST_Add(&f));
    ASSERT_EQ(0, MEDIA_LIST_Add(&f));
    std::thread consumer([&] {
        MEDIA_LIST_NODE_S* n = MEDIA_LIST_GetOneFram();
        phase = 1;
        while (phase.load() != 2) std::this_thread::yield();
        unsigned sum = 0;
        for (uint32_t i = 0; i < n->stFrame.u32DateLen; ++i) sum += n->stFrame.pu8Data[i];
        EXPECT_EQ(32u * 0x11, sum);
        EXPECT_EQ(0, MEDIA_LIST_DelOneFram(n));
    });
    while (phase.load() != 1) std::this_thread::yield();
    EXPECT_EQ(0, MEDIA_LIST_DelAll());
    phase = 2;
    consumer.join();
    EXPECT_EQ(0, MEDIA_LIST_GetCount());
}

TEST_F(MediaListTest, GetOnEmptyQueueWaitsForAdd) {
    std::atomic<MEDIA_LIST_NODE_S*> got{nullptr};
    std::atomic<pid_t> tid{0};
    std::thread consumer([&] {
        tid = (pid_t)syscall(SYS_gettid);
        MEDIA_LIST_NODE_S* n = nullptr;
        while (n == nullptr) n = MEDIA_LIST_AudioGetOneFram();
        got = n;
    });
    // The consumer blocks in the queue (its thread sleeps) with nothing taken.
    ASSERT_TRUE(rxtest::WaitFor([&] {
        if (tid.load() == 0) return false;
        std::string st = rxtest::ReadFile("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
        size_t p = st.rfind(')');
        return p != std::string::npos && p + 2 < st.size() && st[p + 2] == 'S';
    }));
    EXPECT_EQ(nullptr, got.load());
    uint8_t d[2] = {4, 2};
    MEDIA_FRAME_S f = Frame(2, d, 2, 42, 3);
    ASSERT_EQ(0, MEDIA_LIST_AudioAdd(&f));
    consumer.join();
    ASSERT_NE(nullptr, got.load());
    EXPECT_EQ(42u, got.load()->stFrame.u64Pts);
    EXPECT_EQ(0, MEDIA_LIST_AudioDelOneFram(got.load()));
}

// Several producers, one consumer that deletes as it goes: every frame
// arrives once, each producer's frames in order, and the count always equals
// adds minus deletes (no wake-up lost: the consumer ends on its own).
TEST_F(MediaListTest, SeveralProducersOneConsumer) {
    constexpr int kProducers = 4;
    constexpr int kFrames = 2000;
    std::atomic<int> adds{0};
    std::atomic<int> dels{0};
    std::vector<int> next(kProducers, 0);
    int received = 0;
    bool ordered = true;
    bool counted = true;

    std::thread consumer([&] {
        while (received < kProducers * kFrames) {
            MEDIA_LIST_NODE_S* n = MEDIA_LIST_GetOneFram();
            if (n == nullptr) continue;
            uint32_t id = n->stFrame.u32Extra;
            int seq = (int)n->stFrame.u64Pts;
            if (id >= (uint32_t)kProducers || seq != next[id]) ordered = false;
            else next[id]++;
            if (n->stFrame.u32DateLen != (uint32_t)(seq % 61 + 1) || n->stFrame.pu8Data[0] != (uint8_t)seq)
                ordered = false;
            EXPECT_EQ(0, MEDIA_LIST_DelOneFram(n));
            dels++;
            // Deletes are all made here; an add is counted just after it
            // returns, so at most one add per producer is in flight.
            int a1 = adds.load();
            int c = MEDIA_LIST_GetCount();
            int a2 = adds.load();
            if (c < a1 - dels.load() || c > a2 + kProducers - dels.load()) counted = false;
            received++;
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            uint8_t buf[64];
            for (int i = 0; i < kFrames; ++i) {
                memset(buf, (uint8_t)i, sizeof(buf));
                MEDIA_FRAME_S f = Frame(1, buf, (uint32_t)(i % 61 + 1), (uint64_t)i, (uint32_t)p);
                ASSERT_EQ(0, MEDIA_LIST_Add(&f));
                adds++;
            }
        });
    }
    for (auto& t : producers) t.join();
    consumer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(counted);
    EXPECT_EQ(kProducers * kFrames, received);
    EXPECT_EQ(adds.load() - dels.load(), MEDIA_LIST_GetCount());
    EXPECT_EQ(0, MEDIA_LIST_GetCount());
}

}  // namespace
