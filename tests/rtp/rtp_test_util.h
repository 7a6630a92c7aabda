// Helpers of the RTP tests: packet builder, a frame collector behind the
// depacketiser callbacks, and the reader of recorded packet files.
#ifndef RX_TESTS_RTP_TEST_UTIL_H
#define RX_TESTS_RTP_TEST_UTIL_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtp_sink.h"
#include "rtp_socket.h"
#include "rtp_unpacker.h"
#include "socket_udp.h"
#include "tests/support/test_util.h"

namespace rtptest {

// Builds RTP packets by hand and records what the receiving code gives back, so that a test can
// compare bytes once the source buffers are gone. A Collector sits behind a depacketiser and owns
// the one buffer it assembles in; an Owner sits behind a sink, whose thread calls it, and guards
// its vectors with a mutex. UdpRig joins an Owner to a sink over loopback sockets: the constructor
// opens the sockets and fills param, then Start runs create, start and play in that order, so
// param can be changed in between.
typedef std::vector<uint8_t> Bytes;

// An RTP packet: version 2, no CSRC, no extension.
inline Bytes Rtp(uint16_t seq, uint32_t ts, const Bytes& payload, bool marker = false, uint8_t pt = 96) {
    // 0x80 is version 2 with the padding, extension and CSRC bits clear. The marker is the top bit
    // above the 7-bit type, so type 96 with marker gives 0xE0. The SSRC is fixed at 0x11223344.
    const uint8_t au8Hdr[12] = {0x80, (uint8_t)((marker ? 0x80 : 0) | pt), (uint8_t)(seq >> 8), (uint8_t)seq,
                                (uint8_t)(ts >> 24), (uint8_t)(ts >> 16), (uint8_t)(ts >> 8), (uint8_t)ts,
                                0x11, 0x22, 0x33, 0x44};
    // Sized once: growing a 12-byte vector by insert trips GCC 12's bounds check.
    Bytes p(sizeof(au8Hdr) + payload.size());
    std::copy(au8Hdr, au8Hdr + sizeof(au8Hdr), p.begin());
    std::copy(payload.begin(), payload.end(), p.begin() + sizeof(au8Hdr));
    return p;
}

// Bytes step by 7 modulo 256 and repeat after 256, so a fragment that lands shifted by less than
// that no longer matches. Different seeds tell buffers apart.
inline Bytes Fill(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 7);
    return b;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Frame {
    int32_t type;
    Bytes data;
    uint64_t ms;
};

// Depacketiser callbacks over a realloc'd buffer, recording every frame.
struct Collector {
    std::vector<Frame> frames;
    uint8_t* buf = nullptr;
    uint32_t allocs = 0;
    uint32_t failAllocAfter = UINT32_MAX;  // allocs allowed before they fail

    // Serves first allocation and growth alike: realloc keeps the bytes gathered so far but may
    // move them, so the pointer handed out before is stale afterwards.
    static void* Alloc(void* a, uint32_t size) {
        Collector* c = static_cast<Collector*>(a);
        // The count is compared before it is raised: a limit of 0 refuses the first call, 1
        // refuses the second. A refusal also frees the old buffer and clears buf, so the
        // destructor does not free it again.
        if (c->allocs++ >= c->failAllocAfter) {
            free(c->buf);
            c->buf = nullptr;
            return nullptr;
        }
        void* p = realloc(c->buf, size);
        if (p == nullptr) return nullptr;
        c->buf = static_cast<uint8_t*>(p);
        return p;
    }
    // A pointer that is not the current buffer is ignored; clearing buf keeps the destructor from
    // a double free.
    static void Free(void* a, void* b) {
        Collector* c = static_cast<Collector*>(a);
        if (b == c->buf) {
            free(c->buf);
            c->buf = nullptr;
        }
    }
    static int Packet(void* a, int32_t type, const void* data, uint32_t len, uint64_t ms) {
        Collector* c = static_cast<Collector*>(a);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // Copied, because the next frame may be assembled in the same buffer.
        c->frames.push_back({type, Bytes(p, p + len), ms});
        return 0;
    }
    RTP_UNPACKER_FUNC_S func = {Alloc, Free, Packet};
    ~Collector() { free(buf); }
};

// A recording: 16-bit big-endian length, then that many bytes of RTP packet,
// repeated (the framing of RFC 4571).
inline std::vector<Bytes> ReadRecording(const std::string& path) {
    std::vector<Bytes> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t h[2];
    while (fread(h, 1, 2, f) == 2) {
        Bytes p((size_t)(h[0] << 8 | h[1]));
        // A record cut short ends the reading and is left out, while the whole ones before it are
        // kept. Length 0 gives an empty entry.
        if (fread(p.data(), 1, p.size(), f) != p.size()) break;
        out.push_back(p);
    }
    fclose(f);
    return out;
}

using rxtest::ReadBytes;

// The NAL units of an Annex B stream, without start codes.
inline std::vector<Bytes> SplitAnnexB(const Bytes& s) {
    std::vector<Bytes> out;
    // SIZE_MAX means no start code seen yet, so bytes in front of the first one belong to no unit.
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // The unit before this start code ends here, less its trailing zeros: 0 0 0 1 67 0A 0
            // 0 0 1 68 gives 67 0A and 68.
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && s[end - 1] == 0) --end;  // zero_byte of a 4-byte start code
                out.emplace_back(s.begin() + start, s.begin() + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < s.size()) out.emplace_back(s.begin() + start, s.end());
    return out;
}

// Sink callbacks recording frames and states (called on the sink thread).
struct Owner {
    // Guards the three vectors, which the sink thread may extend while the test thread reads.
    std::mutex m;
    std::vector<Frame> video, audio;
    std::vector<int> states;
    static int Video(void* o, uint32_t payload, uint8_t nal, const void* d, uint32_t n, uint64_t ms) {
        Owner* w = static_cast<Owner*>(o);
        const uint8_t* p = static_cast<const uint8_t*>(d);
        std::lock_guard<std::mutex> l(w->m);
        // Both numbers are packed into type: payload 96 with nal 0x65 is stored as 0x6065.
        w->video.push_back({(int32_t)(payload << 8 | nal), Bytes(p, p + n), ms});
        return 0;
    }
    static int Audio(void* o, uint32_t payload, const void* d, uint32_t n, uint64_t ms) {
        Owner* w = static_cast<Owner*>(o);
        const uint8_t* p = static_cast<const uint8_t*>(d);
        std::lock_guard<std::mutex> l(w->m);
        w->audio.push_back({(int32_t)payload, Bytes(p, p + n), ms});
        return 0;
    }
    static int State(void* o, int32_t s) {
        Owner* w = static_cast<Owner*>(o);
        std::lock_guard<std::mutex> l(w->m);
        w->states.push_back(s);
        return 0;
    }
    RTSP_CLIENT_SINK_CALLBACK_S cb = {Video, Audio, State};
    size_t Videos() {
        std::lock_guard<std::mutex> l(m);
        return video.size();
    }
    size_t Audios() {
        std::lock_guard<std::mutex> l(m);
        return audio.size();
    }
    size_t States() {
        std::lock_guard<std::mutex> l(m);
        return states.size();
    }
};

using rxtest::WaitFor;

inline void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// A connected TCP pair on loopback standing for the RTSP connection.
struct RtspPair {
    int client = -1, server = -1;
    RtspPair() {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(l, (sockaddr*)&a, sizeof(a));
        listen(l, 1);
        socklen_t len = sizeof(a);
        // The bind left the port at 0 for the system to choose; this reads the chosen port into a,
        // which connect then uses.
        getsockname(l, (sockaddr*)&a, &len);
        client = socket(AF_INET, SOCK_STREAM, 0);
        // The listen backlog completes the connection, so one thread can connect first and accept
        // afterwards.
        connect(client, (sockaddr*)&a, sizeof(a));
        server = accept(l, nullptr, nullptr);
        close(l);
    }
    ~RtspPair() {
        close(client);
        close(server);
    }
};

// Binds to a free port, reported through port. The caller closes the descriptor.
inline int BoundUdp(const char* addr, uint16_t* port) {
    int fd = socket_udp_bind(addr, 0);
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &len);
    *port = ntohs(a.sin_port);
    return fd;
}

inline void SendTo(int fd, uint16_t port, const Bytes& b) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd, b.data(), b.size(), 0, (sockaddr*)&a, sizeof(a));
}

// A UDP sink on loopback with a video part (H.264, RTP type 96) and a sender
// standing for the server.
struct UdpRig {
    RtspPair rtsp;
    Owner owner;
    int32_t socks[2] = {-1, -1};
    uint16_t ports[2] = {0, 0};
    int server = -1;
    uint16_t serverPort = 0;
    RTP_UDP_SINK_PARAM_S param{};
    void* sink = nullptr;

    explicit UdpRig(bool givePort = true, const char* source = "") {
        EXPECT_EQ(0, rtp_socket_create("127.0.0.1", socks, ports));
        server = BoundUdp("127.0.0.1", &serverPort);
        param.s32RtspSock = rtsp.client;
        snprintf(param.azSource, sizeof(param.azSource), "%s", source);
        param.stVideo = {1, 96, socks[0], socks[1], {givePort ? serverPort : 0u, 0}, 96, {}};
    }
    void Start() {
        sink = rtp_udp_sink_ops.create(&param, &owner.cb, &owner);
        // A failed ASSERT returns from Start alone; the calling test goes on unless it looks for
        // the fatal failure itself.
        ASSERT_NE(nullptr, sink);
        ASSERT_EQ(0, rtp_udp_sink_ops.start(sink));
        ASSERT_EQ(0, rtp_udp_sink_ops.play(sink));
    }
    ~UdpRig() {
        // The sink goes first, while its sockets are still open and the Owner it calls still
        // exists; members are destroyed after this body.
        if (sink) rtp_udp_sink_ops.destroy(sink);
        close(socks[0]);
        close(socks[1]);
        close(server);
    }
};

}  // namespace rtptest

#endif  // RX_TESTS_RTP_TEST_UTIL_H
