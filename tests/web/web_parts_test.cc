// Timers, path patterns, HTTP dates, the descriptor watcher, the descriptor
// cache and the media types of the web server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "web/fdpoll.h"
#include "web/pattern_match.h"
#include "web/mime.h"
#include "web/fcache.h"
#include "web/http_date.h"
#include "web/timer.h"
#include "web/webd.h"

namespace {

std::vector<int> g_order;

void record(ClientData cd, struct timeval*) { g_order.push_back(cd.i); }

struct TimerFixture : ::testing::Test {
    void SetUp() override {
        timer_drop_all();
        timer_setup();
        g_order.clear();
    }
    void TearDown() override { timer_drop_all(); }
    static struct timeval at(long sec, long usec = 0) {
        struct timeval tv;
        tv.tv_sec = sec;
        tv.tv_usec = usec;
        return tv;
    }
};

TEST_F(TimerFixture, SameDueTimeRunsNewestFirstAndOneShotsAreDroppedOnce) {
    struct timeval now = at(1000);
    ClientData a, b, c;
    a.i = 1;
    b.i = 2;
    c.i = 3;
    timer_create(&now, record, a, 100, 0);
    timer_create(&now, record, b, 100, 0);
    timer_create(&now, record, c, 50, 0);
    EXPECT_EQ(timer_ms_to_next(&now), 50);
    struct timeval later = at(1000, 200000);
    timer_run_due(&later);
    EXPECT_EQ(g_order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(timer_ms_to_next(&later), -1);
    int alloc, active, freec;
    timer_counts(&alloc, &active, &freec);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(alloc, freec);
    // A second pass runs nothing again.
    timer_run_due(&later);
    EXPECT_EQ(g_order.size(), 3u);
}

TEST_F(TimerFixture, PeriodicTimerLateBy12sKeepsItsPhase) {
    struct timeval now = at(2000);
    ClientData a;
    a.i = 7;
    Timer* t = timer_create(&now, record, a, 5000, 1);
    struct timeval late = at(2017);  // due at 2005, 12 s late
    timer_run_due(&late);
    ASSERT_GE(g_order.size(), 1u);
    // The next due time stays on the 2005 + k*5 s grid, never now + 5 s.
    EXPECT_EQ(t->time.tv_usec, 0);
    EXPECT_EQ((t->time.tv_sec - 2005) % 5, 0);
    EXPECT_GT(t->time.tv_sec, 2005);
    EXPECT_NE(t->time.tv_sec, 2022);
}

// Callbacks that drop other timers (or themselves) while the pass runs.
Timer* g_victim = nullptr;
Timer* g_self = nullptr;
void drop_victim(ClientData cd, struct timeval*) {
    g_order.push_back(cd.i);
    timer_drop(g_victim);
    g_victim = nullptr;
}
void drop_self_and_create(ClientData cd, struct timeval* now) {
    g_order.push_back(cd.i);
    timer_drop(g_self);  // dropping a running one-shot is a no-op
    ClientData n;
    n.i = 99;
    timer_create(now, record, n, 1000, 0);  // may reuse a free entry
}

TEST_F(TimerFixture, CallbackDroppingTheNextTimerOrItselfIsSafe) {
    struct timeval now = at(3000);
    ClientData a, v, s;
    a.i = 1;
    v.i = 2;
    s.i = 3;
    // Same due time: "a" runs first (created last) and drops "v" behind it.
    g_victim = timer_create(&now, record, v, 10, 0);
    timer_create(&now, drop_victim, a, 10, 0);
    g_self = timer_create(&now, drop_self_and_create, s, 20, 0);
    struct timeval later = at(3001);
    timer_run_due(&later);
    EXPECT_EQ(g_order, (std::vector<int>{1, 3}));
    int alloc, active, freec;
    timer_counts(&alloc, &active, &freec);
    EXPECT_EQ(active, 1);  // only the timer created inside the callback
    EXPECT_EQ(active + freec, alloc);
    g_order.clear();
    struct timeval much_later = at(3010);
    timer_run_due(&much_later);
    EXPECT_EQ(g_order, (std::vector<int>{99}));
}

TEST(Pattern, Table) {
    struct {
        const char* pat;
        const char* str;
        int want;
    } cases[] = {
        {"cgi-bin/**", "cgi-bin/getinfo", 1},
        {"cgi-bin/**", "cgi-bin/a/b", 1},
        {"cgi-bin/*", "cgi-bin/getinfo", 1},
        {"cgi-bin/*", "cgi-bin/a/b", 0},
        {"*.html|*.htm", "index.htm", 1},
        {"*.html|*.htm", "index.txt", 0},
        {"cgi-bin", "cgi-bin/getinfo", 0},
        {"cgi-bin", "cgi-bin", 1},
        {"a?c", "a/c", 1},
        {"a?c", "ac", 0},
        {"?", "", 0},
        {"**", "", 1},
        {"*", "a/b", 0},
        {"**MSIE**", "Mozilla/4.0 (compatible; MSIE 6.0)", 1},
        {"**MSIE**", "curl/7.88", 0},
        {"a*b*c", "axxbyyc", 1},
        {"a*b*c", "axxbyy/c", 0},
        {"ABC", "abc", 0},
        {"|x", "", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(pattern_match(c.pat, c.str), c.want) << c.pat << " vs " << c.str;
}

TEST(Pattern, PathologicalDoubleStarOnLongPathIsBounded) {
    std::string path(50 * 1024, 'a');
    std::string pat;
    for (int i = 0; i < 12; ++i) pat += "**a";
    pat += "**b";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pattern_match(pat.c_str(), path.c_str()), 0);
    std::string pat2 = "*/*/*/*/*/*/*/*/*/*/x";
    std::string path2;
    for (int i = 0; i < 5000; ++i) path2 += "ab/";
    EXPECT_EQ(pattern_match(pat2.c_str(), path2.c_str()), 0);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 10.0);
}

TEST(Date, Table) {
    struct {
        const char* text;
        long long want;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov 6 08:49:37 GMT 1994", 784111777},
        {"  \tSun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"06 Nov 1994 08:49:37 GMT", 784111777},
        {"06-Nov-1994 08:49:37 GMT", 784111777},
        {"08:49:37 GMT 06-Nov-1994", 784111777},
        {"08:49:37 GMT 06 Nov 1994", 784111777},
        {"sUN, 06 nOV 1994 08:49:37 GMT", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
        {"Wed, 01 Mar 2000 00:00:00 GMT", 951868800},
        // Past a 32-bit time_t. 2100 is no leap year, 2400 is one.
        {"Mon, 01 Mar 2100 00:00:00 GMT", sizeof(time_t) >= 8 ? 4107542400LL : -1},
        {"Sat, 01 Jan 2101 00:00:00 GMT", sizeof(time_t) >= 8 ? 4133980800LL : -1},
        {"Tue, 01 Mar 2101 00:00:00 GMT", sizeof(time_t) >= 8 ? 4139078400LL : -1},
        {"Wed, 01 Mar 2400 00:00:00 GMT", sizeof(time_t) >= 8 ? 13574649600LL : -1},
        {"Mon, 01 Jan 2401 00:00:00 GMT", sizeof(time_t) >= 8 ? 13601088000LL : -1},
        {"Fri, 01 Jan 2038 00:00:00 GMT", 2145916800LL},
        {"Xyz, 06 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 08:49:37", -1},
        {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 25:49:37 GMT", -1},
        {"", -1},
        {"garbage", -1},
    };
    for (const auto& c : cases) EXPECT_EQ((long long)http_date_parse(c.text), c.want) << c.text;
    int n = -1;
    EXPECT_EQ(http_month_lookup("September", &n), 1);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(http_wday_lookup("satur", &n), 0);
}

TEST(Watcher, AddDeleteReadyAndBadDescriptors) {
    ASSERT_GT(fdpoll_open(), 10);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int tag_a = 1, tag_b = 2;
    fdpoll_add_fd(sv[0], &tag_a, FDW_READ);
    fdpoll_add_fd(sv[0], &tag_b, FDW_WRITE);  // already watched: first registration kept
    fdpoll_add_fd(-1, &tag_b, FDW_READ);
    fdpoll_add_fd(sv[1], &tag_b, FDW_WRITE);
    EXPECT_EQ(fdpoll(0), 1);  // only sv[1] is writable; sv[0] has nothing to read
    EXPECT_EQ(fdpoll_next_ready(), &tag_b);
    EXPECT_EQ(fdpoll_next_ready(), (void*)-1);
    EXPECT_NE(fdpoll_check_fd(sv[1]), 0);
    EXPECT_EQ(fdpoll_check_fd(sv[0]), 0);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(fdpoll(0), 2);
    EXPECT_NE(fdpoll_check_fd(sv[0]), 0);
    // A descriptor unwatched after the poll is not handed out.
    fdpoll_del_fd(sv[1]);
    EXPECT_EQ(fdpoll_next_ready(), &tag_a);
    EXPECT_EQ(fdpoll_next_ready(), (void*)-1);
    fdpoll_del_fd(sv[1]);  // not watched: logged, ignored
    fdpoll_del_fd(sv[0]);
    EXPECT_EQ(fdpoll(0), 0);
    close(sv[0]);
    close(sv[1]);
    fdpoll_close();
}

struct CacheFixture : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/web-cache-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        fcache_release_all();
        std::string cmd = "rm -rf " + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void put(const std::string& name, const std::string& text) {
        FILE* f = fopen((dir + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    Map* get(const std::string& name, time_t now) {
        int fd = open((dir + "/" + name).c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        return fcache_get(fd, &st, now);
    }
};

TEST_F(CacheFixture, SameFileSharedChangedFileNewEntryEmptyFileNoDescriptor) {
    put("a", "hello");
    Map* m1 = get("a", 100);
    Map* m2 = get("a", 101);
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(m1->refcount, 2);
    char buf[8] = {0};
    EXPECT_EQ(pread(m1->fd, buf, sizeof(buf), 0), 5);
    put("a", "hello, longer");
    Map* m3 = get("a", 102);
    EXPECT_NE(m3, m1);
    put("e", "");
    Map* me = get("e", 103);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->fd, -1);
    for (Map* m : {m1, m2, m3, me}) fcache_unmap(m, 104);
    int alloc, active, freec;
    long age;
    fcache_counts(&alloc, &active, &freec, &age);
    EXPECT_EQ(active, 3);
    fcache_expire(104 + 600);  // unreferenced for the expiry age
    fcache_counts(&alloc, &active, &freec, &age);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(alloc, active + freec);
}

// Past its bound the cache closes the least recently used entry that no
// connection sends from; a referenced entry keeps its descriptor.
TEST_F(CacheFixture, BoundClosesTheLeastRecentlyUsedIdleEntry) {
    fcache_set_fd_limit(3);
    for (const char* n : {"a", "b", "c", "d", "f"}) put(n, n);
    Map* a = get("a", 10);  // kept referenced, as by a connection sending it
    Map* b = get("b", 11);
    Map* c = get("c", 12);
    fcache_unmap(b, 13);
    fcache_unmap(c, 14);
    Map* c2 = get("c", 15);  // c used again: b is now the least recently used
    ASSERT_EQ(c2, c);
    fcache_unmap(c2, 16);
    Map* d = get("d", 17);
    ASSERT_NE(d, nullptr);
    int alloc, active, freec;
    long age;
    fcache_counts(&alloc, &active, &freec, &age);
    EXPECT_EQ(active, 3);
    EXPECT_EQ(d, b);  // the entry freed for d is b's
    char buf[4] = {0};
    EXPECT_EQ(pread(a->fd, buf, sizeof(buf), 0), 1);
    EXPECT_EQ(pread(c->fd, buf, sizeof(buf), 0), 1);
    // The next new entry closes c, the only idle one; past that the bound
    // yields, as every descriptor left is sent from.
    Map* e = get("b", 18);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(fcache_close_idle(), 0);
    Map* f = get("f", 19);
    ASSERT_NE(f, nullptr);
    fcache_counts(&alloc, &active, &freec, &age);
    EXPECT_EQ(active, 4);
    for (Map* m : {a, d, e, f}) fcache_unmap(m, 20);
    fcache_set_fd_limit(64);
}

TEST_F(CacheFixture, MoreThan1000EntriesShortenTheExpiryAge) {
    long age0;
    int alloc, active, freec;
    fcache_counts(&alloc, &active, &freec, &age0);
    std::vector<Map*> maps;
    for (int i = 0; i < 1001; ++i) {
        std::string n = "f" + std::to_string(i);
        put(n, "x");
        Map* m = get(n, 10);
        ASSERT_NE(m, nullptr);
        maps.push_back(m);
    }
    fcache_expire(11);
    long age;
    fcache_counts(&alloc, &active, &freec, &age);
    EXPECT_EQ(active, 1001);
    EXPECT_EQ(age, age0 * 2 / 3);
    for (Map* m : maps) fcache_unmap(m, 12);
}

// Wakes race the server's stop: the wake descriptor may only close once no
// waker can still write to it, or a waker writes its 8 bytes to whatever
// took the descriptor number next. Each stop hands the freed numbers to a
// socket pair, held open until every waker is done; none may get a byte.
TEST(ServerStop, WakesRacingAStopWriteNowhereElse) {
    WEBD_SETTINGS_S set;
    WEBD_DefaultSettings(&set);
    set.s32HttpsPort = -1;
    snprintf(set.azBindAddr, sizeof(set.azBindAddr), "127.0.0.1");
    snprintf(set.azRoot, sizeof(set.azRoot), "/tmp");
    WEBD_SetSettings(&set);
    std::atomic<bool> stop{false};
    std::vector<std::thread> wakers;
    // More wakers than cores, so that some are preempted between taking
    // the descriptor and writing to it.
    unsigned n = std::max(4u, 2 * std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
        wakers.emplace_back([&stop] {
            while (!stop) WEBD_Wake();
        });
    std::vector<int> pairs;
    for (int i = 0; i < 100; ++i) {
        char* args[] = {(char*)"webd", (char*)"-p", (char*)"0", nullptr};
        WEBD_ARG_S arg{3, args};
        sem_init(&g_semWebServerStart, 0, 0);
        g_bWebServerRun = 1;
        pthread_t th;
        ASSERT_EQ(pthread_create(&th, nullptr, WEBD_Main, &arg), 0);
        sem_wait(&g_semWebServerStart);
        sem_destroy(&g_semWebServerStart);
        g_bWebServerRun = 0;
        WEBD_Wake();
        pthread_join(th, nullptr);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
        pairs.push_back(sv[0]);
        pairs.push_back(sv[1]);
    }
    stop = true;
    for (std::thread& t : wakers) t.join();
    int stray = 0;
    for (int fd : pairs) {
        char buf[64];
        if (recv(fd, buf, sizeof(buf), 0) > 0) ++stray;
        close(fd);
    }
    EXPECT_EQ(stray, 0);
}

TEST(Mime, TypesAndCodings) {
    struct {
        const char* name;
        const char* type;
        const char* enc;
    } cases[] = {
        {"index.html", "text/html; charset=%s", ""},
        {"a.tar.gz", "application/x-tar", "gzip"},
        {"b.txt.Z", "text/plain; charset=%s", "compress"},
        {"c.tar.gz.uu", "application/x-tar", "gzip,x-uuencode"},
        {"noext", "text/plain; charset=%s", ""},
        {"x.unknownext", "text/plain; charset=%s", ""},
        {"IMG.JPG", "image/jpeg", ""},
        {"dir.d/file", "text/plain; charset=%s", ""},
        {"zip.zip", "application/zip", ""},
        {"a.a", "application/octet-stream", ""},
    };
    for (const auto& c : cases) {
        std::string type, enc;
        mime_figure(c.name, &type, &enc);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(enc, c.enc) << c.name;
    }
}

}  // namespace
