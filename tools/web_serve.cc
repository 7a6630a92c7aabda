// web_serve [--port N] [--https-port N] [--auth USER:PASS] [--idle S]
//           [--head S] [--send-idle S] [--max-conns N]
//           [--cgi-int MS] [--cgi-kill MS] [--log-stderr] [--opt WORD]... ROOT
//
// Runs the web server thread on 127.0.0.1 over the folder ROOT with stand-in
// internal procedures, so tests and benches can start it without the rest of
// the unit. Port 0 (the default) takes a free port. First line printed:
// "listening on 127.0.0.1:PORT", then "https on 127.0.0.1:PORT".
// Each --opt WORD is appended to the server's argument vector (after its
// own "-C ... -p PORT -h 127.0.0.1 -d ROOT"); --log-stderr copies the
// server's log lines to standard error.
//
// Stand-in procedures under "cgi-bin/": getinfo answers a short text, echo
// answers the request body (POST) or the query, fail writes "partial" and
// refuses the record; every other name answers 404 through the record. A
// body larger than the read buffer holds is not collected: echo answers it
// with 400 "badrequest Error", as the unit's procedures do.
#include <pthread.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "web/httpd.h"
#include "web/webd.h"

namespace {
std::string s_user, s_pass;

int32_t serve_proc(httpd_conn* hc, WEBD_WRITER_FN pfnWrite, WEBD_RESPONSE_S* pstResp) {
    const std::string& name = hc->origfilename;
    std::string leaf = name.substr(name.rfind('/') + 1);
    pstResp->s32Valid = 1;
    pstResp->s32Mode = 0;
    pstResp->s32Status = 200;
    snprintf(pstResp->azTitle, sizeof(pstResp->azTitle), "OK");
    snprintf(pstResp->azContentType, sizeof(pstResp->azContentType), "text/plain; charset=%%s");
    if (leaf == "getinfo") {
        snprintf(pstResp->azExtraHeader, sizeof(pstResp->azExtraHeader), "Access-Control-Allow-Origin: *\r\n");
        pfnWrite(hc, "web_serve stand-in\n");
    } else if (leaf == "echo") {
        if (httpd_body_held(hc) < hc->contentlength) {
            pstResp->s32Status = 400;
            snprintf(pstResp->azTitle, sizeof(pstResp->azTitle), "badrequest Error");
        } else if (hc->method == METHOD_POST && hc->contentlength > 0) {
            const char* body = hc->read_buf + hc->checked_idx;
            for (long long off = 0; off < hc->contentlength; off += 1024) {
                int n = (int)std::min(1024LL, hc->contentlength - off);
                pfnWrite(hc, "%.*s", n, body + off);
            }
        } else {
            pfnWrite(hc, "%s", hc->query.c_str());
        }
    } else if (leaf == "fail") {
        pfnWrite(hc, "partial");
        return -1;
    } else {
        pstResp->s32Status = 404;
        snprintf(pstResp->azTitle, sizeof(pstResp->azTitle), "Not Found");
        pfnWrite(hc, "no such procedure\n");
    }
    return 0;
}

int32_t serve_auth(const char* pszUser, const char* pszPasswd, int32_t) {
    return (!s_user.empty() && s_user == pszUser && s_pass == pszPasswd) ? 0 : -1;
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: web_serve [--port N] [--https-port N] [--auth USER:PASS] [--idle S] [--head S] [--send-idle S] "
            "[--max-conns N] [--cgi-int MS] [--cgi-kill MS] [--log-stderr] [--opt WORD]... ROOT\n");
    exit(2);
}
}  // namespace

int main(int argc, char** argv) {
    WEBD_SETTINGS_S set;
    WEBD_DefaultSettings(&set);
    set.s32HttpsPort = 0;
    std::string port = "0", root;
    std::vector<std::string> opts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--port") port = value();
        else if (a == "--https-port") set.s32HttpsPort = atoi(value());
        else if (a == "--auth") {
            std::string v = value();
            size_t c = v.find(':');
            if (c == std::string::npos) usage();
            s_user = v.substr(0, c);
            s_pass = v.substr(c + 1);
        } else if (a == "--idle") set.s32ReadIdleSec = atoi(value());
        else if (a == "--head") set.s32HeadDeadlineSec = atoi(value());
        else if (a == "--send-idle") set.s32SendIdleSec = atoi(value());
        else if (a == "--max-conns") set.s32MaxConns = atoi(value());
        else if (a == "--opt") opts.push_back(value());
        else if (a == "--cgi-int") set.s32CgiIntMs = atoi(value());
        else if (a == "--cgi-kill") set.s32CgiKillMs = atoi(value());
        else if (a == "--log-stderr") openlog("webd", LOG_PERROR | LOG_PID, LOG_DAEMON);
        else if (!a.empty() && a[0] == '-') usage();
        else root = a;
    }
    if (root.empty()) usage();
    WEBD_SetSettings(&set);
    WEBD_RegisterInternalCgiProc(serve_proc);
    WEBD_RegisterAuthProc(serve_auth);
    sem_init(&g_semWebServerStart, 0, 0);
    g_bWebServerRun = 1;
    std::string p = port;
    std::vector<std::string> words = {"webd", "-C", "/dev/null", "-p", p, "-h", "127.0.0.1", "-d", root};
    words.insert(words.end(), opts.begin(), opts.end());
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(&w[0]);
    args.push_back(nullptr);
    WEBD_ARG_S arg{(int32_t)words.size(), args.data()};
    pthread_t th;
    if (pthread_create(&th, nullptr, WEBD_Main, &arg) != 0) return 1;
    sem_wait(&g_semWebServerStart);
    printf("listening on 127.0.0.1:%d\n", WEBD_GetBoundPort());
    if (WEBD_GetBoundHttpsPort()) printf("https on 127.0.0.1:%d\n", WEBD_GetBoundHttpsPort());
    fflush(stdout);
    pthread_join(th, nullptr);
    return 0;
}
