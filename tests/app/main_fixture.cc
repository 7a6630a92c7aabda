// Test fixture of the core's start-up and receiver loop (see main_fixture.h).
#include "tests/app/main_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/call_log.h"
#include "base/log.h"
#include "app/main_server.h"
#include "hdmi/fake/rpt_fake.h"
#include "media/fake/media_fake.h"
#include "net/fake/net_fake.h"
#include "platform/platform.h"
#include "rtspclient/fake/rtspclient_fake.h"

void MainFixture::SleepHook(uint32_t u32Ms, void* pUser) {
    MainFixture* self = static_cast<MainFixture*>(pUser);
    // m_sleeps and m_onSleep have no lock, so only the main thread may reach them.
    if (!pthread_equal(pthread_self(), self->m_main)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    self->m_sleeps.push_back(u32Ms);
    FAKE_Call("sleep", "%u", u32Ms);
    // Runs after the sleep is recorded, so the callback already finds it in m_sleeps and in the
    // call log.
    if (self->m_onSleep) self->m_onSleep(u32Ms);
}

void MainFixture::SetUp() {
    // Set before the hook is installed, because the hook compares against it.
    m_main = pthread_self();
    FAKE_Reset();
    FAKE_RptReset();
    FAKE_MediaReset();
    FAKE_RtspReset();
    FAKE_NetReset();
    char tmpl[] = "/tmp/rx_app_test.XXXXXX";
    // A failure leaves SetUp here with m_root empty and the log files null. TearDown still runs
    // then, hence its checks.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    setenv("RX_ROOT", m_root.c_str(), 1);
    PLAT_ReloadRoot();
    m_logOut = tmpfile();
    m_logErr = tmpfile();
    LOG_SetStreams(m_logOut, m_logErr);
    PLAT_ClockUseFake(SleepHook, this);
    MAIN_SetLoopPasses(0);
}

void MainFixture::TearDown() {
    MAIN_RptStop(&g_stMainServerAttr.stRptAttr);
    // The clock hook holds a pointer to this fixture and must be gone before the object is.
    PLAT_ClockUseReal();
    FAKE_SetCallHook(nullptr, nullptr);
    LOG_SetStreams(nullptr, nullptr);
    if (g_stMainServerAttr.stMediaThread.pfFramCnt != nullptr) {
        fclose(g_stMainServerAttr.stMediaThread.pfFramCnt);
        // The record is global and outlives the test; a pointer left here would be closed again by
        // the next TearDown.
        g_stMainServerAttr.stMediaThread.pfFramCnt = nullptr;
    }
    if (m_logOut) fclose(m_logOut);
    if (m_logErr) fclose(m_logErr);
    std::string cmd = "rm -rf '" + m_root + "'";
    if (!m_root.empty() && system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << m_root;
    unsetenv("RX_ROOT");
    PLAT_ReloadRoot();
}

void MainFixture::PrepareLoop() {
    MAIN_SERVER_ATTR_S* pstAttr = &g_stMainServerAttr;
    MAIN_ServerAttrReset();
    g_live_transport_type.store(3);
    MAIN_DevAttr_Init(pstAttr->azModel);
    MAIN_Media_DefConfig(&pstAttr->stMediaAttr);
    MAIN_Netserver_DefConifg(&pstAttr->stNetServerAttr);
    pstAttr->stRptAttr.pstRptHandle = MAIN_RptInit(&pstAttr->stRptAttr);
    ASSERT_NE(pstAttr->stRptAttr.pstRptHandle, nullptr);
    ASSERT_EQ(MAIN_Devsearchserver_Start(&pstAttr->stNetServerAttr.stDevsearchAttr), 0);
    pstAttr->enState.store(MAIN_STATE_IDLE);
    // Creating the devices has logged calls and may have slept; both records are cleared last, so
    // that a test sees only what its own passes do.
    FAKE_Reset();
    m_sleeps.clear();
    for (FILE* f : {m_logOut, m_logErr}) {
        // Flushed first, so that buffered text is not written after the cut. Without the rewind
        // the next record would land at the old offset, behind a gap of zero bytes.
        fflush(f);
        if (ftruncate(fileno(f), 0) != 0) ADD_FAILURE() << "could not clear the captured log";
        rewind(f);
    }
}

int32_t MainFixture::Pass() {
    MAIN_Loop(1);
    return g_stMainServerAttr.enState.load();
}

DEVSEARCH_RESPONSE_S MainFixture::Reply(int32_t s32Enable, uint32_t u32Timing, uint32_t u32HdcpMode,
                                        const char* pszIp, const char* pszStream) {
    DEVSEARCH_RESPONSE_S r{};
    snprintf(r.Product, sizeof(r.Product), "KLM-T3900");
    snprintf(r.Type, sizeof(r.Type), "TX");
    snprintf(r.Ip, sizeof(r.Ip), "%s", pszIp);
    snprintf(r.Stream, sizeof(r.Stream), "%s", pszStream);
    r.Enable = s32Enable;
    // The mode takes the upper 16 bits and the timing the lower: mode 1 with timing 5 gives
    // 0x10005. A timing above 0xFFFF would spill into the mode.
    r.VSyn = (u32HdcpMode << 16) | u32Timing;
    r.ASyn = 0;
    return r;
}

std::vector<std::string> MainFixture::CallsSince(size_t u32From, const char* pszPrefix) {
    std::vector<std::string> all = FAKE_CallLog();
    std::vector<std::string> out;
    // Take the size of the call log before the action and pass it as u32From; an index at or past
    // the end gives an empty list. A prefix such as "sleep(" keeps longer names out.
    for (size_t i = u32From; i < all.size(); ++i)
        if (all[i].compare(0, strlen(pszPrefix), pszPrefix) == 0) out.push_back(all[i]);
    return out;
}

std::string MainFixture::LogText() {
    std::string s;
    // The text of the first stream comes before that of the second, so the order of records
    // between the two is not kept.
    for (FILE* f : {m_logOut, m_logErr}) {
        fflush(f);
        long n = ftell(f);
        std::string part((size_t)n, '\0');
        rewind(f);
        part.resize(fread(&part[0], 1, (size_t)n, f));
        fseek(f, 0, SEEK_END);
        s += part;
    }
    return s;
}
