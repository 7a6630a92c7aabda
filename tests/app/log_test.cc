/*
 * Checks the exact records that LOG_Printf writes: colour, time, function and line, level name,
 * message and colour reset. A LogCapture points the logger at two temporary files, the test logs,
 * and then reads the text back while the capture is still alive. The streams are set for the
 * logger as a whole, so two captures must not overlap; the loops build a new one for each case.
 */
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"

namespace {

// Captures what the logger writes to its two streams.
class LogCapture {
public:
    LogCapture() {
        out_ = tmpfile();
        err_ = tmpfile();
        LOG_SetStreams(out_, err_);
    }
    ~LogCapture() {
        // The logger has to let go of the files before they are closed, or a later record would go
        // to a closed stream.
        LOG_SetStreams(nullptr, nullptr);
        fclose(out_);
        fclose(err_);
    }
    std::string Out() { return Read(out_); }
    std::string Err() { return Read(err_); }

private:
    static std::string Read(FILE* f) {
        fflush(f);
        // The position is at the end after writing, so ftell gives the length. It is moved back to
        // the end after reading, so that later records are appended and the next call measures
        // correctly.
        long n = ftell(f);
        std::string s((size_t)n, '\0');
        rewind(f);
        size_t got = fread(&s[0], 1, (size_t)n, f);
        s.resize(got);
        fseek(f, 0, SEEK_END);
        return s;
    }
    FILE* out_;
    FILE* err_;
};

struct LevelCase {
    uint32_t level;
    const char* colour;
    const char* name;
    bool toErr;
};

TEST(Logger, EachLevelHasItsColourNameAndStream) {
    const LevelCase cases[] = {
        {1, "\x1b[1;31m", "err", true},       {2, "\x1b[0;32;32m", "pri", false},
        {4, "\x1b[1;37m", "dbg", false},      {8, "\x1b[1;33m", "warning", true},
        {16, "\x1b[1;35m", "t_dbg", true},    {0x110, "\x1b[1;35m", "t_dbg", true},  // high bits ignored
    };
    for (const LevelCase& c : cases) {
        LogCapture cap;
        LOG_Printf(c.level, "MAIN_Loop", 42, "value %d\n", 7);
        std::string rec = c.toErr ? cap.Err() : cap.Out();
        EXPECT_EQ(c.toErr ? cap.Out() : cap.Err(), "") << c.name;
        // The colour is plain text that goes into a pattern, so '[', ']' and ';' get a backslash
        // first; otherwise '[' would open a character class.
        std::regex re(std::string("^") + std::regex_replace(c.colour, std::regex(R"([\[\];])"), R"(\$&)") +
                      R"(\[\d{8} \d{2}:\d{2}:\d{2}\] \[MAIN_Loop            0042\] )" + c.name +
                      R"(: value 7\n\x1b\[m$)");
        EXPECT_TRUE(std::regex_match(rec, re)) << c.name << ": " << rec;
    }
}

TEST(Logger, OtherLevelsPrintNothing) {
    // 3 and 5 are sums of valid levels: a level is compared as a whole value, not bit by bit.
    // 0x100 has no valid low part.
    for (uint32_t level : {0u, 3u, 32u, 0x100u, 5u}) {
        LogCapture cap;
        LOG_Printf(level, "f", 1, "x\n");
        EXPECT_EQ(cap.Out() + cap.Err(), "") << level;
    }
}

std::string FieldOf(const std::string& rec) {
    // The time stamp ends in "] [", three characters, and the field runs from there to the next
    // bracket.
    size_t a = rec.find("] [") + 3;
    return rec.substr(a, rec.find(']', a) - a);
}

TEST(Logger, FunctionNameFieldIsTwentyWide) {
    // A name of 20 characters fits; one of 21 keeps 18 and gets two dots. The line number has at
    // least four digits.
    struct {
        std::string func;
        std::string field;
    } cases[] = {
        {"abc", "abc                  0007"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST 0007"},
        {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQR.. 0007"},
        {"", "                     0007"},
    };
    for (const auto& c : cases) {
        LogCapture cap;
        LOG_Printf(LOG_LEVEL_PRI, c.func.c_str(), 7, "m\n");
        EXPECT_EQ(FieldOf(cap.Out()), c.field);
    }
    LogCapture cap;
    LOG_Printf(LOG_LEVEL_PRI, "f", 12345, "m\n");
    EXPECT_EQ(FieldOf(cap.Out()), "f                    12345");
}

TEST(Logger, LongMessagesAreCutAtTheLimit) {
    for (size_t len : {1899u, 1900u, 1901u, 5000u}) {
        LogCapture cap;
        std::string msg(len, 'a');
        LOG_Printf(LOG_LEVEL_ERR, "f", 1, "%s", msg.c_str());
        std::string rec = cap.Err();
        size_t start = rec.find("err: ") + 5;
        // The 3 removed at the end is the colour reset: escape, '[' and 'm'.
        std::string body = rec.substr(start, rec.size() - start - 3);
        if (len <= 1900) {
            EXPECT_EQ(body, msg);
        } else {
            // 1897 letters, two dots and a line end make 1900 again.
            EXPECT_EQ(body, std::string(1897, 'a') + "..\n");
        }
    }
}

TEST(Logger, RecordsOfConcurrentThreadsNeverInterleave) {
    LogCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            std::string body(300, (char)('a' + t));
            for (int i = 0; i < 200; ++i) LOG_Printf(LOG_LEVEL_DBG, "worker", t, "%s\n", body.c_str());
        });
    for (auto& th : threads) th.join();
    std::string all = cap.Out();
    // A letter followed by 299 repeats of itself is one whole body, so a mixed record does not
    // match and the count falls short. The line number is the thread's index, which ties the
    // letter to its thread.
    std::regex rec(R"(\x1b\[1;37m\[\d{8} \d{2}:\d{2}:\d{2}\] \[worker               000(\d)\] dbg: ([a-h])\2{299}\n\x1b\[m)");
    size_t count = 0;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), rec); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[2].str()[0], 'a' + std::stoi((*it)[1].str()));
        ++count;
    }
    EXPECT_EQ(count, 8u * 200u);
}

}  // namespace
