// Fuzz target: a whole client session (open, play, close) against a server
// whose replies come from the input, one reply per NUL-separated piece, in
// the order the requests go out. Every request must be one well-formed
// message (nothing a reply carries may end a line or the head early), and
// every setup record handed on must hold terminated texts.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rtsp_client.h"

namespace {

// Plays the server for one client session: each request arrives in Send, is checked there, and is
// answered through the reply callback with the next piece of the input. When the pieces run out,
// or one does not parse to a complete reply, the callback gets -1 instead. Send reaches this
// record through its handler argument and GetPort through g_pstServer, so the parser and that
// pointer must be set before the client is opened. The first input byte picks the transport that
// GetPort offers.
struct SERVER_S {
    std::vector<std::string> replies;
    size_t next = 0;
    uint8_t u8Kind = 2;
    RTSP_PARSER_S* p = nullptr;
};

void CheckRequest(const char* r, int32_t n) {
    if (n < 4 || memcmp(r + n - 4, "\r\n\r\n", 4) != 0) abort();
    for (int32_t i = 0; i < n; ++i) {
        unsigned char ch = (unsigned char)r[i];
        // Reading r[i + 1] stays in range, because the check above has made the last byte a line
        // feed.
        if (ch == '\r' && r[i + 1] != '\n') abort();
        if (ch == '\n' && (i == 0 || r[i - 1] != '\r')) abort();
        if (ch < 0x20 && ch != '\r' && ch != '\n' && ch != '\t') abort();
        // The bound spares the closing blank line: with n = 20 the last four bytes are 16 to 19,
        // and the line feed at 17 gives 19 < 19, which is false.
        if (ch == '\n' && i + 2 < n - 1 && r[i + 1] == '\r') abort();  // an empty line before the end
    }
}

int32_t Send(void* t, const char*, const char* r, int32_t n, void* ctx, RTSP_CLIENT_REPLY_FN fn) {
    SERVER_S* s = static_cast<SERVER_S*>(t);
    CheckRequest(r, n);
    if (s->next >= s->replies.size()) return fn(ctx, -1, nullptr);
    const std::string& text = s->replies[s->next++];
    // One parser serves all replies, so what the previous one left must be cleared first.
    rtsp_parser_reset(s->p);
    int32_t k = (int32_t)text.size();
    if (rtsp_parser_input(s->p, text.data(), &k) != RTSP_PARSER_DONE) return fn(ctx, -1, nullptr);
    return fn(ctx, 0, s->p);
}

SERVER_S* g_pstServer;

int32_t GetPort(void*, int32_t, RTSP_CLIENT_PORT_S* port) {
    // Kind 3 is kind 1 with multicast set: a first byte of 5 gives 1 + 5 % 3 = 3, so the port gets
    // kind 1 and multicast 1.
    port->kind = g_pstServer->u8Kind == 3 ? 1 : g_pstServer->u8Kind;
    port->multicast = g_pstServer->u8Kind == 3;
    port->port[0] = 30000;
    port->port[1] = 30001;
    port->interleaved[0] = 0;
    port->interleaved[1] = 1;
    return 0;
}

int32_t OnSetup(void*, const RTSP_CLIENT_SETUP_S* s, int32_t count) {
    if (count < 0 || count > RTSP_SETUP_MAX) abort();
    for (int32_t i = 0; i < count; ++i) {
        if (strnlen(s[i].destination, sizeof(s[i].destination)) == sizeof(s[i].destination)) abort();
        if (strnlen(s[i].source, sizeof(s[i].source)) == sizeof(s[i].source)) abort();
        if (s[i].fmtp != nullptr && strnlen(s[i].fmtp, RTSP_FMTP_TEXT_SIZE) == RTSP_FMTP_TEXT_SIZE) abort();
    }
    return 0;
}

int32_t OnAuth(void*, char user[RTSP_AUTH_FIELD], char pass[RTSP_AUTH_FIELD]) {
    strcpy(user, "user");
    strcpy(pass, "pass");
    return 0;
}

int32_t OnPlay(void*, const uint64_t*, const uint64_t*, const double*, const RTSP_RTP_INFO_S* info, int32_t count) {
    if (count < 0 || count > RTSP_RTP_INFO_MAX) abort();
    for (int32_t i = 0; i < count; ++i)
        if (strnlen(info[i].url, sizeof(info[i].url)) == sizeof(info[i].url)) abort();
    return 0;
}

int32_t Quiet(void*) { return 0; }
int32_t OnError(void*, int32_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const struct Quiet_ {
        Quiet_() { (void)!freopen("/dev/null", "w", stdout); }
    } quiet;
    if (size < 1) return 0;
    SERVER_S s;
    s.u8Kind = (uint8_t)(1 + data[0] % 3);
    std::string in((const char*)data + 1, size - 1);
    // The bound includes the end, so an empty rest still yields one empty reply.
    for (size_t pos = 0; pos <= in.size();) {
        size_t z = in.find('\0', pos);
        if (z == std::string::npos) z = in.size();
        s.replies.push_back(in.substr(pos, z - pos));
        pos = z + 1;
    }
    s.p = rtsp_parser_create(RTSP_PARSER_RESPONSE);
    if (s.p == nullptr) return 0;
    g_pstServer = &s;
    const RTSP_CLIENT_HANDLER_S h = {Send, GetPort, OnSetup, OnAuth, Quiet, OnPlay, Quiet, OnError};
    RTSP_CLIENT_S* c = rtsp_client_create(&h, &s, nullptr);
    if (c != nullptr) {
        if (rtsp_client_open(c, "rtsp://10.0.0.1/live/x") == 0) rtsp_client_play(c, nullptr, nullptr);
        // The client goes before the parser, which Send would need for a request made on closing.
        rtsp_client_destroy(c);
    }
    rtsp_parser_destroy(s.p);
    return 0;
}
