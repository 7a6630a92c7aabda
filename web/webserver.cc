// Web glue: start and stop of the server thread, the internal CGI procedure
// that turns "cgi-bin/" requests into calls of the registered data procedure,
// and the credential procedure of path authentication.
#include "web/webserver.h"

#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/image.h"
#include "web/httpd.h"
#include "web/webd.h"

namespace {
// Turns requests for internal CGI paths into calls of one registered data procedure, and starts
// and stops the thread that serves them. Start installs the hooks, launches the thread and waits
// on a semaphore. For a request, the body-limit hook and the CGI procedure both classify the path
// with kind_of, so the limit and the handling agree. The CGI procedure then unpacks query or body,
// calls the data procedure and fills the response record. The procedure pointers, client address
// and chunk buffer are unlocked file-level state, so register procedures before starting.
WEBSERVER_DATA_PROC_FN g_fnWebserverDataProc = nullptr;
WEBSERVER_AUTH_FN g_fnWebserverAuthCheck = nullptr;
pthread_t g_WebServerThread;
// pthread_t has no portable invalid value, so this flag records whether there is a thread to join.
bool g_bThreadValid = false;
uint32_t s_u32ClientAddr = 0;

constexpr size_t kReplySize = 2048;
// Bounds head plus body, not the body alone; the body-limit hook and the update case both depend
// on it.
constexpr size_t kUpdateBufSize = 524288;
uint8_t* g_pu8UpdateBuf = nullptr;

constexpr const char* kHexFmt18 =
    "hex(%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x)\n\r";

// The type goes in as an argument, not as the format, so its "%s" reaches the server intact for
// the charset. Each text is cut at 63 characters.
void fill(WEBD_RESPONSE_S* r, int32_t status, const char* title, const char* extra, const char* type) {
    r->s32Valid = 1;
    r->s32Mode = 0;
    r->s32Status = status;
    snprintf(r->azTitle, sizeof(r->azTitle), "%s", title);
    snprintf(r->azExtraHeader, sizeof(r->azExtraHeader), "%s", extra);
    snprintf(r->azContentType, sizeof(r->azContentType), "%s", type);
}

// Returns 0 because the record does describe a response; a refusal is a finished 400 answer, not a
// failed procedure.
int32_t bad_request(WEBD_RESPONSE_S* r) {
    fill(r, 400, "badrequest Error", "", "text/html; charset=%s");
    puts("ICGI [Error]the command is badrequest ");
    return 0;
}

int32_t call(int32_t kind, void* data, int32_t len, void* out) {
    // With no procedure registered the request counts as handled, and the output buffer keeps its
    // initial zeros.
    if (!g_fnWebserverDataProc) return 0;
    return g_fnWebserverDataProc(kind, data, len, out);
}

// "cmd=hex(b0,...)" of the query into up to n bytes; the count read.
int parse_hex(const std::string& query, uint8_t* out, int n) {
    // For "cmd=hex(50,56,54)" the 8 skipped characters end at the parenthesis, and the result is 3
    // with bytes 0x50, 0x56, 0x54, the "PVT" that has_magic looks for. Bytes not read keep the
    // caller's presets.
    size_t p = query.find("cmd=hex(");
    if (p == std::string::npos) return 0;
    const char* c = query.c_str() + p + 8;
    int got = 0;
    while (got < n) {
        char* end;
        unsigned long v = strtoul(c, &end, 16);
        // No digits, or a value above 0xff, ends the list; the bytes before it still count.
        if (end == c || v > 0xff) break;
        out[got++] = (uint8_t)v;
        c = end;
        if (*c == ',') ++c;
        else break;
    }
    return got;
}

bool has_magic(const uint8_t* b, size_t n) {
    // Written as i + 3 <= n because n - 3 would wrap for an unsigned n below 3.
    for (size_t i = 0; i + 3 <= n; ++i)
        if (b[i] == 'P' && b[i + 1] == 'V' && b[i + 2] == 'T') return true;
    return false;
}

void write_hex(httpd_conn* hc, WEBD_WRITER_FN w, const uint8_t* b) {
    w(hc, kHexFmt18, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15], b[16], b[17]);
}

// The body bytes the server holds for the request; false when it declared
// more than its limit let the server collect.
bool body_of(const httpd_conn* hc, const char** body, int32_t* len) {
    // The body starts at checked_idx, right after the head, and stays in the connection's buffer.
    // A negative contentlength is treated as 0, so a request without a body counts as whole.
    long long held = httpd_body_held(hc);
    *body = hc->read_buf + hc->checked_idx;
    *len = (int32_t)held;
    return held == std::max(hc->contentlength, 0LL);
}

// The order is both the index into kWords and the search priority; keep KIND_COUNT last.
enum { KIND_GETINFO, KIND_INSTR, KIND_SUBMIT, KIND_QUERY, KIND_UPDATE, KIND_IRDATA, KIND_COUNT };

// The request kind named by the last element of the path (the first of the
// words it holds, in this order); -1 when none, or the path has no "/", or
// its last element is longer than 62 characters.
int kind_of(const std::string& name) {
    // "cgi-bin/getinfo.cgi" has its slash at 7 and 11 characters after it, so it passes and
    // matches "getinfo".
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || name.size() - slash - 1 > 62) return -1;
    static const char* kWords[KIND_COUNT] = {"getinfo", "instr", "submit", "query", "update_soc", "ir_data"};
    for (int i = 0; i < KIND_COUNT; ++i)
        if (name.find(kWords[i], slash + 1) != std::string::npos) return i;
    return -1;
}

// A chunk (request head and body) must fit the chunk buffer; every other
// request what the connection's read buffer holds.
int64_t Webserver_BodyLimit(const httpd_conn* hc) {
    return kind_of(hc->origfilename) == KIND_UPDATE ? (int64_t)kUpdateBufSize : (int64_t)HTTPD_READ_MAX;
}

int32_t Webserver_InternalCgiProc(httpd_conn* hc, WEBD_WRITER_FN w, WEBD_RESPONSE_S* r) {
    if (!hc || !r) {
        printf("pstRequest & pstReponse can not be null\n\n");
        // Without a record no answer can be described, so this is the one path that returns
        // nonzero.
        if (!r) return -1;
        return bad_request(r);
    }
    const std::string& name = hc->origfilename;
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || name.size() - slash - 1 > 62) {
        puts("ICGI [Error]the command is invalide ");
        return bad_request(r);
    }
    int kind = kind_of(name);
    // Stored before any call so that the data procedure can ask for it through
    // Webserver_GetClientAddr.
    s_u32ClientAddr = hc->client_addr.sin_addr.s_addr;
    int32_t len = 0;
    const char* body = nullptr;
    bool whole = body_of(hc, &body, &len);
    char reply[kReplySize];
    memset(reply, 0, sizeof(reply));
    int32_t res = 0;
    switch (kind) {
    case KIND_GETINFO:
        if (call(WEBSERVER_DATA_INFO, (void*)body, len, reply) != 0) return bad_request(r);
        // Forces an end for "%s" even if the procedure filled the whole buffer.
        reply[kReplySize - 1] = '\0';
        w(hc, "%s\n\r", reply);
        fill(r, 200, "OK", "Access-Control-Allow-Origin: *\r\n", "text/plain; charset=%s");
        return 0;
    case KIND_INSTR: {
        printf("s32ReadLen=%d\n", (int)(std::max(hc->contentlength, 0LL) - len));  // not collected
        if (!whole) return bad_request(r);
        // A private, null-terminated copy, so the procedure can work on the text without touching
        // the connection's buffer.
        std::string text(body, (size_t)len);
        if (call(WEBSERVER_DATA_JSON, (void*)text.data(), len, reply) != 0) return bad_request(r);
        reply[kReplySize - 1] = '\0';
        w(hc, "%s\n\r", reply);
        fill(r, 200, "OK", "", "text/html; charset=%s");
        return 0;
    }
    case KIND_SUBMIT:
    case KIND_QUERY: {
        if (kind == KIND_SUBMIT && hc->query.find("cmd=hex") == std::string::npos) {
            printf("ICGI [Error]the cmd(%s) is invalide \n", hc->query.c_str());
            return bad_request(r);
        }
        uint8_t frame[18] = {0};
        // Fewer than 18 bytes leave zeros at the end; the procedure always gets a full frame.
        parse_hex(hc->query, frame, 18);
        if (kind == KIND_SUBMIT && !has_magic(frame, sizeof(frame))) return bad_request(r);
        uint8_t out[31] = {0};
        if (call(kind == KIND_SUBMIT ? WEBSERVER_DATA_PVT_SUBMIT : WEBSERVER_DATA_PVT_QUERY, frame, 18, out) != 0)
            return bad_request(r);
        write_hex(hc, w, out);
        fill(r, 200, "OK", "", "text/html; charset=%s");
        return 0;
    }
    case KIND_UPDATE: {
        if (hc->query.find("cmd=hex") == std::string::npos) {
            printf("ICGI [Error]the cmd(%s) is invalide \n", hc->query.c_str());
            return bad_request(r);
        }
        if (hc->contentlength < 1 || !whole) return bad_request(r);
        printf("hc->query=%s\n", hc->query.c_str());
        // Bytes missing from the query stay 0xff.
        uint8_t v[5] = {0xff, 0xff, 0xff, 0xff, 0xff};
        parse_hex(hc->query, v, 5);
        // The copy takes the head too, so the body keeps its offset checked_idx in the chunk
        // buffer.
        size_t total = hc->checked_idx + (size_t)hc->contentlength;
        if (total > kUpdateBufSize) return bad_request(r);
        if (!g_pu8UpdateBuf) {
            g_pu8UpdateBuf = (uint8_t*)malloc(kUpdateBufSize);
            if (!g_pu8UpdateBuf) {
                puts("update_soc malloc err");
                return bad_request(r);
            }
        }
        memcpy(g_pu8UpdateBuf, hc->read_buf, total);
        UpdatePacket_S pkt;
        memset(&pkt, 0, sizeof(pkt));
        // Low byte first here, but high byte first for the index: 50,56,01,01,02 gives head
        // 0x5650, flag 1 and index 1 * 256 + 2 = 258.
        pkt.u16Head = (uint16_t)(v[0] | (v[1] << 8));
        pkt.u8Flag = v[2];
        pkt.u16Index = (uint16_t)(v[4] + v[3] * 256);
        pkt.u32Length = (uint32_t)hc->contentlength;
        pkt.pData = g_pu8UpdateBuf + hc->checked_idx;
        printf("cmdL %x cmdH %x azFlag %x azCntL %x azCntH %x length %d\n", v[0], v[1], v[2], v[4], v[3],
               (int)pkt.u32Length);
        // pData is valid only during this call, since success frees the buffer. After a refusal it
        // stays allocated and the next chunk reuses it.
        if (call(WEBSERVER_DATA_UPDATE, &pkt, (int32_t)sizeof(pkt), nullptr) != 0) return bad_request(r);
        free(g_pu8UpdateBuf);
        g_pu8UpdateBuf = nullptr;
        fill(r, 200, "OK", "", "text/html; charset=%s");
        return 0;
    }
    case KIND_IRDATA:
        if (!whole) return bad_request(r);
        res = call(WEBSERVER_DATA_IRDATA, (void*)body, len, nullptr);
        if (res != 0) return bad_request(r);
        return 0;  // the record stays untouched: no status line
    default:
        return bad_request(r);
    }
}

int32_t Webserver_AuthProc(const char* pszUser, const char* pszPasswd, int32_t s32Level) {
    // Without a registered check every login is refused.
    if (!g_fnWebserverAuthCheck) return -1;
    return g_fnWebserverAuthCheck(pszUser, pszPasswd, s32Level) == 0 ? 0 : -1;
}
}  // namespace

int32_t Webserver_Init(void) {
    // Call before Start: on a running server this would clear the flag without waking or joining
    // the thread, and stop would then return early.
    g_bWebServerRun = 0;
    g_bThreadValid = false;
    return 0;
}

int32_t Webserver_DeInit(void) { return 0; }

int32_t Webserver_RegisterProc(WEBSERVER_DATA_PROC_FN pfnProc) {
    g_fnWebserverDataProc = pfnProc;
    return 0;
}

int32_t Webserver_RegisterAuthCheck(WEBSERVER_AUTH_FN pfnCheck) {
    g_fnWebserverAuthCheck = pfnCheck;
    return 0;
}

uint32_t Webserver_GetClientAddr(void) { return s_u32ClientAddr; }

int32_t Webserver_MovePort(int32_t s32Port) { return WEBD_MovePort(s32Port); }

int32_t Webserver_Start(const char* pszConf, int32_t s32Port) {
    if (g_bWebServerRun) {
        puts("Webserver is running!");
        return 0;
    }
    if (WEBD_RegisterInternalCgiProc(Webserver_InternalCgiProc) != 0) {
        puts("WEBD_RegisterInternalCgiProc failed!");
        return -1;
    }
    WEBD_RegisterAuthProc(Webserver_AuthProc);
    WEBD_RegisterBodyLimitProc(Webserver_BodyLimit);
    sem_init(&g_semWebServerStart, 0, 0);
    char conf[128], port[16];
    snprintf(conf, sizeof(conf), "%s", pszConf ? pszConf : "");
    snprintf(port, sizeof(port), "%d", s32Port);
    char* argv[] = {(char*)"webd", (char*)"-C", conf, (char*)"-p", port, nullptr};
    // The count 5 leaves out the closing null. The vector and its strings live in this stack
    // frame.
    WEBD_ARG_S arg{5, argv};
    // Set before the thread exists, because a cleared flag tells the server loop to stop; undone
    // if creation fails.
    g_bWebServerRun = 1;
    if (pthread_create(&g_WebServerThread, nullptr, WEBD_Main, &arg) != 0) {
        g_bWebServerRun = 0;
        sem_destroy(&g_semWebServerStart);
        return -1;
    }
    g_bThreadValid = true;
    sem_wait(&g_semWebServerStart);
    sem_destroy(&g_semWebServerStart);
    return 0;
}

int32_t Webserver_stop(void) {
    if (!g_bWebServerRun) {
        puts("WebServer is not running!");
        return 0;
    }
    // Clear, wake, join, in this order: the wake makes a waiting loop notice the flag. Call it
    // from another thread, as a thread cannot join itself.
    g_bWebServerRun = 0;
    WEBD_Wake();
    if (g_bThreadValid) pthread_join(g_WebServerThread, nullptr);
    g_bThreadValid = false;
    puts("WebServer is stopped !");
    return 0;
}
