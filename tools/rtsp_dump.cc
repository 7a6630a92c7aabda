// rtsp_dump: receives one live stream with the receiver's stream client and
// writes what it is handed: video frames as delivered (Annex B) to
// DIR/video.h264 or DIR/video.h265, audio frames to DIR/audio.aac, .g711 or
// .pcm. Ends after --seconds or when the stream ends, and prints a summary.
//
//   rtsp_dump [--transport udp|tcp|multicast] [--seconds N] [--user U --password P]
//             [--out DIR | --no-write] URL
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/str_util.h"
#include "platform/platform.h"
#include "rtspclient/rtspclient_app.h"

namespace {

// Shared state of the run. main fills the option strings before it starts the stream, the client's
// callbacks open the files and advance the counters, and main closes the files and prints the
// totals after the stop.
struct DUMP_S {
    std::string strOut;           // "" with --no-write
    std::string strUser, strPassword;
    FILE* pVideo = nullptr;
    FILE* pAudio = nullptr;
    // Atomic because main reads them for its loop condition and summary, while the callbacks are
    // what change them.
    std::atomic<uint64_t> u64Video{0}, u64Audio{0}, u64Bytes{0};
    std::atomic<uint32_t> u32Lost{0};
    std::atomic<int> bEnded{0};
};
DUMP_S g_stDump;
std::atomic<int> g_bSignal{0};

// Only sets a flag, so stopping the stream, closing the files and printing happen in main, whose
// loop sees the flag after at most one 20 ms sleep.
void OnSignal(int) { g_bSignal.store(1); }

// Valid only for a table that has the record's pointer directly after it, as the one passed to the
// callbacks must. main's local stCb has no such pointer and must not be given here.
RTSP_CLIENT_APP_S* AppOf(const RTSP_CLIENT_CALLBACK_S* pstCb) {
    return *reinterpret_cast<RTSP_CLIENT_APP_S* const*>(pstCb + 1);  // the record's pointer behind its table
}

// A null result means either that writing is off or that the open failed. Count treats both alike:
// frames are still counted, just not written, so a failed open does not end the run.
FILE* OpenOut(const char* pszName) {
    if (g_stDump.strOut.empty()) return nullptr;
    std::string strPath = g_stDump.strOut + "/" + pszName;
    FILE* f = fopen(strPath.c_str(), "wb");
    if (f == nullptr) fprintf(stderr, "cannot write %s\n", strPath.c_str());
    return f;
}

int32_t OnStreamInfo(const RTSP_CLIENT_CALLBACK_S*, RTSP_CLIENT_STREAM_INFO_S* pstInfo) {
    const uint32_t u32Video = pstInfo->au32Word[RTSPCLIENT_INFO_VIDEO_PAYLOAD];
    const uint32_t u32Codec = pstInfo->au32Word[RTSPCLIENT_INFO_AUDIO_CODEC];
    const uint32_t u32Rate = pstInfo->au32Word[RTSPCLIENT_INFO_AUDIO_RATE];
    // Any other payload type leaves the file null, and its frames are then only counted.
    g_stDump.pVideo = u32Video == RTSPCLIENT_VIDEO_H264   ? OpenOut("video.h264")
                      : u32Video == RTSPCLIENT_VIDEO_H265 ? OpenOut("video.h265")
                                                          : nullptr;
    // Both G.711 variants share one file name; the codec number printed below tells them apart.
    const char* pszAudio = u32Codec == RTSPCLIENT_AUDIO_AAC ? "audio.aac"
                           : (u32Codec == RTSPCLIENT_AUDIO_PCMU || u32Codec == RTSPCLIENT_AUDIO_PCMA) ? "audio.g711"
                           : u32Codec == RTSPCLIENT_AUDIO_PCM ? "audio.pcm"
                                                              : nullptr;
    // A rate of 0 is taken as a stream without audio, whatever the codec word says.
    if (u32Rate != 0 && pszAudio != nullptr) g_stDump.pAudio = OpenOut(pszAudio);
    printf("stream: video payload %u, audio codec %u at %u Hz\n", (unsigned)u32Video, (unsigned)u32Codec,
           (unsigned)u32Rate);
    return 0;
}

void Count(const RTSP_CLIENT_CALLBACK_S* pstCb, const RTSP_CLIENT_FRAME_S* f, FILE* pOut,
           std::atomic<uint64_t>* pu64Frames) {
    // Empty frames are left out of the frame count as well as the byte count.
    if (f->u32Len == 0) return;
    pu64Frames->fetch_add(1);
    g_stDump.u64Bytes.fetch_add(f->u32Len);
    // Stored, not added: the sink's figure replaces the previous one, so the summary shows the
    // value read at the last non-empty frame.
    g_stDump.u32Lost.store(rtp_sink_lost(AppOf(pstCb)->pSink));
    if (pOut != nullptr) fwrite(f->pu8Data, 1, f->u32Len, pOut);
}

int32_t OnVideo(const RTSP_CLIENT_CALLBACK_S* pstCb, const RTSP_CLIENT_FRAME_S* f) {
    Count(pstCb, f, g_stDump.pVideo, &g_stDump.u64Video);
    return 0;
}

int32_t OnAudio(const RTSP_CLIENT_CALLBACK_S* pstCb, const RTSP_CLIENT_FRAME_S* f) {
    Count(pstCb, f, g_stDump.pAudio, &g_stDump.u64Audio);
    return 0;
}

// Any state report ends the run; its value is printed but not examined.
int32_t OnState(const RTSP_CLIENT_CALLBACK_S*, int32_t s32State) {
    printf("stream state %d\n", (int)s32State);
    g_stDump.bEnded.store(1);
    return 0;
}

int32_t OnAuth(const RTSP_CLIENT_CALLBACK_S*, char azUser[128], char azPassword[128]) {
    // The size is spelled out because an array parameter is really a pointer, so sizeof would give
    // the pointer's size. Without --user and --password both strings are empty.
    rxstr::strlcpy(azUser, g_stDump.strUser.c_str(), 128);
    rxstr::strlcpy(azPassword, g_stDump.strPassword.c_str(), 128);
    return 0;
}

// User plus system time of the whole process, all threads included. The microseconds are summed
// before dividing: 1.7 s user and 0.6 s system give 1000 + 1300000 / 1000 = 2300.
uint64_t CpuMs() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (uint64_t)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
           (uint64_t)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

int Usage() {
    fprintf(stderr,
            "usage: rtsp_dump [--transport udp|tcp|multicast] [--seconds N] [--user U --password P]\n"
            "                 [--out DIR | --no-write] URL\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t u32Transport = LIVE_TRANSPORT_UDP;
    double dSeconds = 10;
    const char* pszUrl = nullptr;
    g_stDump.strOut = ".";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not parse it again as an
        // option. Null when the option is the last word.
        auto value = [&](void) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--transport") {
            const char* v = value();
            if (v == nullptr) return Usage();
            std::string t = v;
            // 0 marks an unknown word, which works only while no LIVE_TRANSPORT_ constant used
            // here is 0.
            u32Transport = t == "udp" ? LIVE_TRANSPORT_UDP : t == "tcp" ? LIVE_TRANSPORT_TCP
                           : t == "multicast"                         ? LIVE_TRANSPORT_MULTICAST
                                                                      : 0;
            if (u32Transport == 0) return Usage();
        } else if (a == "--seconds") {
            const char* v = value();
            if (v == nullptr) return Usage();
            dSeconds = atof(v);
        } else if (a == "--user" || a == "--password") {
            const char* v = value();
            if (v == nullptr) return Usage();
            (a == "--user" ? g_stDump.strUser : g_stDump.strPassword) = v;
        } else if (a == "--out") {
            const char* v = value();
            if (v == nullptr) return Usage();
            g_stDump.strOut = v;
        } else if (a == "--no-write") {
            // Options apply in order, so a later --out turns writing on again.
            g_stDump.strOut.clear();
        } else if (!a.empty() && a[0] != '-' && pszUrl == nullptr) {
            pszUrl = argv[i];
        } else {
            return Usage();
        }
    }
    if (pszUrl == nullptr) return Usage();
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    // Writing to a connection the peer has closed then fails with an error instead of killing the
    // process before its summary.
    signal(SIGPIPE, SIG_IGN);

    RTSP_CLIENT_CALLBACK_S stCb = {};
    stCb.onStreamInfo = OnStreamInfo;
    stCb.onAudio = OnAudio;
    stCb.onVideo = OnVideo;
    stCb.onState = OnState;
    stCb.onAuth = OnAuth;
    // Taken before the start, so the time spent starting counts towards both the limit and the
    // printed seconds.
    uint64_t u64Begin = PLAT_NowMs();
    RTSP_CLIENT_APP_S* pstApp = nullptr;
    if (RTSPCLIENT_LiveStreamStart(&pstApp, pszUrl, u32Transport, 1500, &stCb) != 0) {
        fprintf(stderr, "stream could not start\n");
        return 1;
    }
    // Fractions count: --seconds 2.5 ends 2500 ms after u64Begin.
    uint64_t u64End = u64Begin + (uint64_t)(dSeconds * 1000);
    while (!g_bSignal.load() && !g_stDump.bEnded.load() && PLAT_NowMs() < u64End) PLAT_SleepMs(20);
    // The stop must come before the closes below, since a callback still running would write to a
    // closed file.
    int rc = RTSPCLIENT_LiveStreamStop(pstApp) == 0 ? 0 : 1;
    if (g_stDump.pVideo != nullptr) fclose(g_stDump.pVideo);
    if (g_stDump.pAudio != nullptr) fclose(g_stDump.pAudio);
    fflush(stdout);
    printf("summary: video_frames=%llu audio_frames=%llu bytes=%llu seq_gaps=%u cpu_ms=%llu seconds=%.1f\n",
           (unsigned long long)g_stDump.u64Video.load(), (unsigned long long)g_stDump.u64Audio.load(),
           (unsigned long long)g_stDump.u64Bytes.load(), (unsigned)g_stDump.u32Lost.load(),
           (unsigned long long)CpuMs(), (double)(PLAT_NowMs() - u64Begin) / 1000.0);
    // 0 means only that the stream started and stopped without error, even if no frame arrived;
    // bad usage gives 2.
    return rc;
}
