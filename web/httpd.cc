// The per-connection layer of the web server (see httpd.h).
//
// Every file is reached through the web root's directory descriptor with
// openat2(RESOLVE_BENEATH): a name or symbolic link that leads outside the
// root is refused by the kernel, whatever the request's dots or links. Only
// regular files are served, opened non-blocking. Opens go through the
// platform's plain opens: the web root is the server's own, not the
// program's root prefix.
#include "web/httpd.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "web/cgi.h"
#include "web/pattern_match.h"
#include "web/mime.h"
#include "web/referrer.h"
#include "web/http_date.h"
#include "web/vhost.h"
#include "web/ssl_adpt.h"
#include "web/wlog.h"

namespace {
// Takes one connection from accept to close: the request head is scanned, parsed and answered,
// with the answer queued in the connection's response buffer. httpd_get_conn resets the slot,
// httpd_got_request looks for the end of the head as bytes arrive, httpd_parse_request splits it
// into fields, and httpd_serve_request picks the internal procedure, a CGI program, a file or a
// folder listing. Bodies are queued first and httpd_build_header then puts the header in front of
// them; httpd_flush_response sends, httpd_end_conn logs and releases. The four procedure pointers
// are shared by all connections and start out null.
InternalCgiProc s_internal_proc = nullptr;
AuthProc s_auth_proc = nullptr;
RawRequestProc s_raw_proc = nullptr;
BodyLimitProc s_body_limit_proc = nullptr;

constexpr const char* kOk200title = "OK";
constexpr const char* kErr206title = "Partial Content";
constexpr const char* kErr302title = "Found";
// The forms are printf formats that send_response fills with one string, so a form may hold at
// most one %s conversion and no other kind. The text must be a constant of the program, never
// something taken from a request.
constexpr const char* kErr302form = "The actual URL is '%.80s'.\n";
constexpr const char* kErr304title = "Not Modified";
constexpr const char* kErr401title = "Unauthorized";
constexpr const char* kErr401form = "Authorization required for the URL '%.80s'.\n";
constexpr const char* kErr403title = "Forbidden";
constexpr const char* kErr404title = "Not Found";
constexpr const char* kErr404form = "The requested URL '%.80s' was not found on this server.\n";
constexpr const char* kErr411title = "Length Required";
constexpr const char* kErr411form = "The request to '%.80s' needs a Content-Length.\n";
constexpr const char* kErr500title = "Internal Error";
constexpr const char* kErr500form = "There was an unusual problem serving the requested URL '%.80s'.\n";
constexpr const char* kErr501title = "Not Implemented";
constexpr const char* kErr501form = "The requested method '%.80s' is not implemented by this server.\n";
constexpr const char* kErrTEform = "The transfer coding of '%.80s' is not implemented by this server.\n";
constexpr const char* kOutsideForm =
    "The requested URL '%.80s' resolves to a file outside the permitted web server directory tree.\n";
// Budget for the header text that httpd_build_header keeps extra headers within; its array is 100
// bytes larger, so the closing blank line has room even when the budget is used up.
constexpr size_t kHeaderMax = 1000;

// open_beneath without openat2 (kernels before 5.6, qemu-user): the name is
// walked one component at a time from the root's descriptor. ".." returns to
// the folder it came from and never above the root; a symbolic link is read
// and its text walked in its place (an absolute one is refused, more than 40
// give ELOOP, as with openat2). -1 with errno (EXDEV: it leads outside).
int open_beneath_walk(int root_fd, const char* name, int flags) {
    std::vector<std::string> todo;  // components still to walk, the next one last
    // Splits a path from its end, so that its first component lies on top of the stack: "a/b/"
    // pushes ".", "b", "a" and is popped as a, b, ".". Empty parts between doubled slashes are
    // dropped. A link's text is pushed on top of what is left, so the walk goes through the link
    // and then carries on with the rest of the name.
    auto push = [&todo](const std::string& path) {
        if (!path.empty() && path.back() == '/') todo.push_back(".");  // the name must be a folder
        for (size_t end = path.size(); end > 0;) {
            size_t slash = path.rfind('/', end - 1);
            size_t begin = slash == std::string::npos ? 0 : slash + 1;
            if (end > begin) todo.push_back(path.substr(begin, end - begin));
            end = slash == std::string::npos ? 0 : slash;
        }
    };
    if (name[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    push(name);
    std::vector<int> dirs;  // the folders walked, the root first
    // Every exit after the first descriptor is open goes through here. The folders are closed
    // after the final open has run, since that call is the argument, and errno is put back because
    // close may change it and the caller chooses its answer by it.
    auto finish = [&dirs](int fd) {
        int e = errno;
        for (int d : dirs) close(d);
        errno = e;
        return fd;
    };
    // A duplicate, not root_fd itself, goes on the list, because finish closes whatever the list
    // holds and the server needs its own descriptor for later requests.
    dirs.push_back(fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    if (dirs.back() < 0) return -1;
    int links = 0;
    while (!todo.empty()) {
        std::string comp = todo.back();
        todo.pop_back();
        if (comp == ".") continue;
        if (comp == "..") {
            // With the root alone on the list there is no parent to go back to. Otherwise the
            // parent is the descriptor walked through before, so a folder moved elsewhere during
            // the walk cannot lead the ".." to a new place.
            if (dirs.size() == 1) {
                errno = EXDEV;
                return finish(-1);
            }
            close(dirs.back());
            dirs.pop_back();
            continue;
        }
        char target[PATH_MAX];
        // A component that is no link makes readlinkat fail, and the opens below then report
        // whether it exists. readlinkat writes no terminator, so one byte of the buffer is held
        // back for it.
        ssize_t n = readlinkat(dirs.back(), comp.c_str(), target, sizeof(target) - 1);
        if (n >= 0) {
            target[n] = '\0';
            // The count covers the whole walk, not one component, so links that point at each
            // other end here: 40 are followed and the 41st gives ELOOP.
            if (++links > 40) errno = ELOOP;
            else if (target[0] == '/') errno = EXDEV;
            else {
                push(target);
                continue;
            }
            return finish(-1);
        }
        // The last component is opened with the caller's flags. O_NOFOLLOW makes the open fail if
        // the name has become a link since readlinkat looked at it; otherwise the kernel would
        // follow it without the checks above.
        if (todo.empty())
            return finish(PLAT_OpenAt(dirs.back(), comp.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        // A folder on the way is needed only as a starting point for the next step, so O_PATH is
        // enough and read permission on it is not required.
        int fd = PLAT_OpenAt(dirs.back(), comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return finish(-1);
        dirs.push_back(fd);
    }
    // Reached when the name ended in ".", ".." or a slash: the wanted object is then the folder
    // the walk stands in, opened again because the O_PATH descriptor cannot be read.
    return finish(PLAT_OpenAt(dirs.back(), ".", flags | O_CLOEXEC | O_NOCTTY));
}

// Opens name beneath the web root; -1 with errno (EXDEV: it leads outside).
// Out of descriptors, the file cache gives up idle ones until the open
// succeeds or it has none left.
int open_beneath(int root_fd, const char* name, int flags) {
    for (;;) {
        // RESOLVE_NO_MAGICLINKS also refuses the links of /proc that jump straight to an open
        // object instead of holding a path.
        int fd = PLAT_OpenAt2(root_fd, name, flags | O_CLOEXEC | O_NOCTTY, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
        if (fd < 0 && errno == ENOSYS) fd = open_beneath_walk(root_fd, name, flags);
        if (fd >= 0) return fd;
        // openat2 gives EAGAIN when a rename running at the same time keeps the kernel from ruling
        // out that a ".." left the root; the same call can succeed when repeated.
        if (errno == EAGAIN) continue;
        if ((errno != EMFILE && errno != ENFILE) || !fcache_close_idle()) return -1;
    }
}

// Gives 0 for a character that is no hex digit, which cannot be told from '0'; url_decode
// therefore tests with isxdigit before it calls.
int hexit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Decodes in a single pass, so decoded text is not decoded again: "%2541" becomes "%41", not "A".
// A '%' without two hex digits behind it stays as it is, and '+' is not turned into a space.
void url_decode(std::string* out, const char* in) {
    out->clear();
    for (; *in; ++in) {
        if (in[0] == '%' && isxdigit((unsigned char)in[1]) && isxdigit((unsigned char)in[2])) {
            out->push_back((char)(hexit(in[1]) * 16 + hexit(in[2])));
            in += 2;
        } else {
            out->push_back(*in);
        }
    }
}

// Removes dot segments as the request path rules say.
void de_dotdot(std::string* f) {
    // Collapse runs of "/".
    std::string t;
    // The searches below expect single slashes: in "a//../b" the ".." must take away "a", not the
    // empty part between the two slashes.
    for (char c : *f)
        if (!(c == '/' && !t.empty() && t.back() == '/')) t.push_back(c);
    while (t.compare(0, 2, "./") == 0) t.erase(0, 2);
    // Erases "/." and leaves the second slash, so "a/./b" becomes "a/b" and a run such as "/././"
    // is caught by the next search.
    for (size_t p; (p = t.find("/./")) != std::string::npos;) t.erase(p, 2);
    // Each round strips leading "../" and then resolves the first "/../" together with the part
    // before it. In "a/b/../c" it is found at 3, the slash before it at 1, so five characters from
    // 2 on go and "a/c" is left. Since that can bring another ".." to the front, as "a/../../b"
    // does, rounds go on until nothing changes.
    for (;;) {
        bool changed = false;
        while (t.compare(0, 3, "../") == 0) {
            t.erase(0, 3);
            changed = true;
        }
        size_t p = t.find("/../");
        if (p != std::string::npos) {
            size_t b = t.rfind('/', p == 0 ? 0 : p - 1);
            size_t start = (b == std::string::npos || p == 0) ? 0 : b + 1;
            if (p == 0) t.erase(0, 4);
            else t.erase(start, p + 4 - start);
            changed = true;
        }
        if (!changed) break;
    }
    // A ".." at the very end has no slash behind it and escapes the loop above. "a/b/.." becomes
    // "a", and "a/.." becomes empty, which httpd_parse_request turns into ".". A bare ".." or
    // "/.." is left as it is and refused there.
    while (t.size() > 3 && t.compare(t.size() - 3, 3, "/..") == 0) {
        size_t b = t.rfind('/', t.size() - 4);
        if (b == std::string::npos) {
            t.clear();
            break;
        }
        t.erase(b);
    }
    *f = t;
}

// A header value for the text of a quoted-string (realm): escape '"' and '\'.
std::string quote_text(const std::string& in) {
    std::string o;
    for (char c : in) {
        // Control characters are dropped, not escaped: a CR or LF in the text would end the header
        // line and start another one.
        if (c == '\r' || c == '\n' || (unsigned char)c < 0x20) continue;
        if (c == '"' || c == '\\') o.push_back('\\');
        o.push_back(c);
    }
    return o;
}

// The content type with its "%s" replaced by the charset (as text, never as
// a format), at most 200 bytes of it, into out.
void type_with_charset(char* out, size_t size, const char* type, const std::string& charset) {
    // Only the first "%s" is replaced, and the rest is copied as text, so a stray '%' in a type is
    // harmless to the formatting.
    const char* p = strstr(type, "%s");
    if (!p) snprintf(out, size, "%.200s", type);
    else snprintf(out, size, "%.*s%s%s", (int)(p - type), type, charset.c_str(), p + 2);
    out[std::min(size - 1, (size_t)200)] = '\0';
}

// The date text of t. Two slots, the last used one kept: a header asks for
// now and for the file's time, and both texts stay valid until the next call.
const char* http_date(time_t t) {
    static time_t s_t[2] = {(time_t)-1, (time_t)-1};
    static char s_text[2][64];
    static int s_mru = 0;
    for (int i = 0; i < 2; ++i)
        if (s_t[i] == t) {
            s_mru = i;
            return s_text[i];
        }
    // The slot that was not used last is overwritten. So after http_date(now) and http_date(mod)
    // both texts are still there, while a third, different time replaces the older of them.
    int i = 1 - s_mru;
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(s_text[i], sizeof(s_text[i]), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    s_t[i] = t;
    s_mru = i;
    return s_text[i];
}

// Strict decimal: digits only, no sign, overflow-checked; -1 on failure.
long long strict_number(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    // Blanks are allowed around the digits but nothing else is: "12 " gives 12, while "", "+5", "1
    // 2" and "12x" give -1. Since -1 cannot come from valid input, callers need no second result.
    if (!isdigit((unsigned char)*s)) return -1;
    long long v = 0;
    for (; isdigit((unsigned char)*s); ++s) {
        // At this limit v * 10 + 9 still fits a long long. The test comes before the
        // multiplication because signed overflow is undefined.
        if (v > (LLONG_MAX - 9) / 10) return -1;
        v = v * 10 + (*s - '0');
    }
    while (*s == ' ' || *s == '\t') ++s;
    return *s ? -1 : v;
}

// Appends to out, which is not cleared first. The double quote is escaped as well, but the single
// quote is not, so the result fits attribute values only when they stand in double quotes.
void html_escape(std::string* out, const char* s) {
    for (; *s; ++s) {
        switch (*s) {
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '&': *out += "&amp;"; break;
        case '"': *out += "&quot;"; break;
        default: out->push_back(*s);
        }
    }
}

std::string fmt_arg(const char* form, const char* arg) {
    char buf[1200];
    snprintf(buf, sizeof(buf), form, arg);
    return buf;
}

// Queues just the HTML body; httpd_send_err adds the header afterwards. The argument is escaped
// before the form's 80-byte limit cuts it, so the limit counts escaped bytes, and the "&lt;" for
// one '<' uses up four of them.
void send_response(httpd_conn* hc, int status, const char* title, const char* form, const char* arg) {
    std::string body;
    char buf[1100];
    snprintf(buf, sizeof(buf),
             "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
             "\"http://www.w3.org/TR/html4/loose.dtd\">\n<html>\n  <head>\n    <meta http-equiv=\"Content-type\" "
             "content=\"text/html;charset=UTF-8\">\n    <title>%d %s</title>\n  </head>\n  <body bgcolor=\"#cc9999\" "
             "text=\"#000000\" link=\"#2020ff\" vlink=\"#4040cc\">\n    <h2>%d %s</h2>\n",
             status, title, status, title);
    body = buf;
    std::string esc;
    char argbuf[1001];
    snprintf(argbuf, sizeof(argbuf), "%s", arg ? arg : "");
    html_escape(&esc, argbuf);
    body += fmt_arg(form, esc.c_str());
    // MSIE replaces short error pages with its own, so the comment block makes the page longer for
    // that browser.
    if (hc->useragent[0] && pattern_match("**MSIE**", hc->useragent.c_str())) {
        body += "<!--\n";
        for (int i = 0; i < 6; ++i) body += "Padding so that the browser shows this page instead of its own error page.\n";
        body += "-->\n";
    }
    snprintf(buf, sizeof(buf),
             "    <hr>\n\n    <address><a href=\"%s\">%s</a></address>\n\n  </body>\n\n</html>\n", SERVER_ADDRESS,
             SERVER_SOFTWARE);
    body += buf;
    httpd_append_response(hc, body.data(), body.size());
}

// The host folder's errors/err%d.html (with virtual hosts), else the web
// root's, when it is a regular file.
bool send_err_file(httpd_conn* hc, int status) {
    char name[64];
    snprintf(name, sizeof(name), "errors/err%d.html", status);
    int fd = -1;
    if (hc->hs->vhost && !hc->hostdir.empty())
        fd = open_beneath(hc->hs->root_fd, (hc->hostdir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK);
    // Also tried when the host folder has no such page, so a host needs to supply only the pages
    // it wants to change.
    if (fd < 0) fd = open_beneath(hc->hs->root_fd, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // O_NONBLOCK keeps the open from hanging on a FIFO, and this test then turns it away. The size
    // limit matters because the whole page is copied into the response buffer.
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || st.st_size > 1000000) {
        close(fd);
        return false;
    }
    char buf[999];
    ssize_t r;
    while ((r = read(fd, buf, sizeof(buf))) > 0) httpd_append_response(hc, buf, (size_t)r);
    close(fd);
    return true;
}
}  // namespace

const char* httpd_err400title = "Bad Request";
const char* httpd_err400form = "Your request has bad syntax or is inherently impossible to satisfy.\n";
const char* httpd_err408title = "Request Timeout";
const char* httpd_err408form = "No request appeared within a reasonable time period.\n";
const char* httpd_err503title = "Service Temporarily Overloaded";
const char* httpd_err503form = "The requested URL '%.80s' is temporarily overloaded.  Please try again later.\n";

// The four register functions replace the earlier pointer without a check and return 0; passing
// null takes the procedure away again.
int32_t WEBD_RegisterInternalCgiProc(InternalCgiProc pfn) {
    s_internal_proc = pfn;
    return 0;
}
int32_t WEBD_RegisterAuthProc(AuthProc pfn) {
    s_auth_proc = pfn;
    return 0;
}
int32_t WEBD_RegisterRawRequestProc(RawRequestProc pfn) {
    s_raw_proc = pfn;
    return 0;
}
int32_t WEBD_RegisterBodyLimitProc(BodyLimitProc pfn) {
    s_body_limit_proc = pfn;
    return 0;
}
InternalCgiProc httpd_internal_proc(void) { return s_internal_proc; }
AuthProc httpd_auth_proc(void) { return s_auth_proc; }
RawRequestProc httpd_raw_proc(void) { return s_raw_proc; }

long long httpd_body_limit(const httpd_conn* hc) {
    return s_body_limit_proc ? (long long)s_body_limit_proc(hc) : (long long)HTTPD_READ_MAX;
}

// Counts the body bytes already read together with the head, and is meaningful after
// httpd_parse_request has set checked_idx to the start of the body. With checked_idx 200, read_idx
// 350 and a Content-Length of 100 it gives 100: the 50 bytes beyond the announced body do not
// count.
long long httpd_body_held(const httpd_conn* hc) {
    if (hc->contentlength <= 0 || hc->read_idx <= hc->checked_idx) return 0;
    return std::min((long long)(hc->read_idx - hc->checked_idx), hc->contentlength);
}

const char* httpd_method_str(int method) {
    switch (method) {
    case METHOD_GET: return "GET";
    case METHOD_HEAD: return "HEAD";
    case METHOD_POST: return "POST";
    default: return "UNKNOWN";
    }
}

// The text lives in one static buffer that the next call overwrites, so it must be used or copied
// at once, and two addresses cannot be printed in one call.
const char* httpd_ntoa(const httpd_conn* hc) {
    static char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &hc->client_addr.sin_addr, buf, sizeof(buf));
    return buf;
}

int httpd_set_ndelay(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return -1;
    return fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

namespace {
// Gives a listening, non-blocking descriptor or -1, with the socket closed on each failure after
// its creation. Non-blocking matters because httpd_get_conn relies on accept4 returning EAGAIN
// when no connection is waiting.
int listen_socket_open(const struct sockaddr_in* sa) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        WLOG(LOG_CRIT, "socket %.80s - %m", inet_ntoa(sa->sin_addr));
        return -1;
    }
    int on = 1;
    // A failure here is logged but not fatal: the option only allows binding while old connections
    // to the port are still in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) WLOG(LOG_CRIT, "setsockopt SO_REUSEADDR - %m");
    if (bind(fd, (const struct sockaddr*)sa, sizeof(*sa)) < 0) {
        WLOG(LOG_CRIT, "bind %.80s - %m", inet_ntoa(sa->sin_addr));
        close(fd);
        return -1;
    }
    if (httpd_set_ndelay(fd) < 0) {
        WLOG(LOG_CRIT, "fcntl O_NDELAY - %m");
        close(fd);
        return -1;
    }
    if (listen(fd, 1024) < 0) {
        WLOG(LOG_CRIT, "listen - %m");
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

// The server borrows root_fd: httpd_server_free closes the listeners and the log but not this
// descriptor, so the caller must keep it open as long as the server is used and close it itself.
httpd_server* httpd_server_new(const WEBD_SETTINGS_S* set, const std::string& cwd, int root_fd, int* err) {
    (void)set;
    httpd_server* hs = new (std::nothrow) httpd_server();
    *err = 0;
    if (!hs) {
        WLOG(LOG_CRIT, "out of memory allocating an httpd_server");
        return nullptr;
    }
    hs->cwd = cwd;
    hs->root_fd = root_fd;
    // httpd_server_free closes descriptors from 0 up, so an unopened listener must hold -1; a zero
    // would make it close standard input.
    hs->listen4_fd = hs->listen6_fd = hs->listen4_tls_fd = hs->listen6_tls_fd = -1;
    hs->logfp = nullptr;
    return hs;
}

void httpd_server_free(httpd_server* hs) {
    if (!hs) return;
    for (int fd : {hs->listen4_fd, hs->listen6_fd, hs->listen4_tls_fd, hs->listen6_tls_fd})
        if (fd >= 0) close(fd);
    if (hs->logfp && hs->logfp != stdout) fclose(hs->logfp);
    delete hs;
}

// Opens the HTTP (and, when wanted, HTTPS) listeners; 0, or -1 when no HTTP socket.
int httpd_server_listen(httpd_server* hs, const struct sockaddr_in* sa, const struct sockaddr_in* sa_tls) {
    hs->listen4_fd = listen_socket_open(sa);
    if (hs->listen4_fd < 0) return -1;
    // A failed HTTPS listener does not make the call fail: the descriptor stays -1 and the server
    // runs with HTTP alone.
    if (sa_tls) hs->listen4_tls_fd = listen_socket_open(sa_tls);
    return 0;
}

// Makes room for want bytes and one more. The buffer may move, so pointers into it, such as the
// lines httpd_next_line returns, are stale after a call that grew it.
int httpd_grow_read_buf(httpd_conn* hc, size_t want) {
    if (want + 1 <= hc->read_size) return 0;
    // At least doubling keeps the number of copies small when a request arrives in many pieces;
    // want + 1 wins when a single step needs more than that.
    size_t size = std::max(hc->read_size * 2, want + 1);
    char* nb = (char*)realloc(hc->read_buf, size);
    // On failure realloc leaves the old block alone, and read_buf and read_size still describe it,
    // so the connection can be answered and ended in the usual way.
    if (!nb) return -1;
    hc->read_buf = nb;
    hc->read_size = size;
    return 0;
}

// Accepts one connection into a slot that may have served others before. GC_NO_MORE means that
// none is waiting, GC_FAIL that this attempt failed, and the fields below are set only on the way
// to GC_OK. A new field of the connection must be reset here too, or it carries over from the last
// request.
int httpd_get_conn(httpd_server* hs, int listen_fd, httpd_conn* hc, int is_ssl) {
    // The read buffer is made once per slot and kept between connections, at whatever size it has
    // grown to.
    if (!hc->initialized) {
        hc->read_size = 0;
        hc->read_buf = nullptr;
        if (httpd_grow_read_buf(hc, HTTPD_READ_FIRST) < 0) return GC_FAIL;
        hc->initialized = 1;
    }
    struct sockaddr_storage ss;
    socklen_t sz = sizeof(ss);
    int fd = accept4(listen_fd, (struct sockaddr*)&ss, &sz, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        int e = errno;
        if (e == EWOULDBLOCK || e == EAGAIN) return GC_NO_MORE;
        // ECONNABORTED means the client left before it was accepted, which is ordinary and not
        // worth an error line. errno is restored after the logging, so the caller can still tell
        // the failures apart.
        if (e != ECONNABORTED) WLOG(LOG_ERR, "accept - %m");
        errno = e;
        return GC_FAIL;
    }
    if (ss.ss_family != AF_INET) {
        WLOG(LOG_ERR, "unknown sockaddr family");
        close(fd);
        return GC_FAIL;
    }
    hc->ssl_ctx = nullptr;
    if (is_ssl) {
        puts("^^^^^^^^^ssl bind\n");
        hc->ssl_ctx = ssl_adpt_bind(fd);
        if (!hc->ssl_ctx) {
            WLOG(LOG_ERR, "ssl bind faild");
            printf("[SSL_ERROR]:ssl bind failed,%s,%d\n", "httpd_get_conn", 2252);
            close(fd);
            return GC_FAIL;
        }
    }
    hc->conn_fd = fd;
    hc->hs = hs;
    memcpy(&hc->client_addr, &ss, sizeof(hc->client_addr));
    hc->read_idx = hc->checked_idx = 0;
    // Zero is CHST_FIRSTWORD, the state in which the scanner expects the method.
    hc->checked_state = 0;
    hc->method = METHOD_UNKNOWN;
    hc->status = 0;
    hc->bytes_to_send = 0;
    hc->bytes_sent = 0;
    hc->encodedurl = "";
    hc->decodedurl.clear();
    hc->protocol = "UNKNOWN";
    hc->origfilename.clear();
    hc->expnfilename.clear();
    hc->encodings.clear();
    hc->pathinfo.clear();
    hc->query.clear();
    hc->referrer = "";
    hc->useragent = "";
    hc->accept.clear();
    hc->accepte.clear();
    hc->acceptl = "";
    hc->cookie = "";
    hc->contenttype = "";
    hc->reqhost.clear();
    hc->hdrhost.clear();
    hc->hostdir.clear();
    hc->authorization = "";
    hc->remoteuser.clear();
    hc->response.clear();
    hc->response_off = 0;
    // In these fields -1 stands for "not given". Zero would not do, since it is a valid time, and
    // for contentlength, reset the same way, a valid body size.
    hc->if_modified_since = hc->range_if = (time_t)-1;
    hc->contentlength = -1;
    hc->type.clear();
    hc->hostname = nullptr;
    hc->mime_flag = 1;
    hc->one_one = 0;
    hc->got_range = 0;
    hc->tildemapped = 0;
    hc->first_byte_index = 0;
    // -1 means "up to the end of the file"; serve_file replaces it once the size is known.
    hc->last_byte_index = -1;
    hc->keep_alive = 0;
    hc->should_linger = 0;
    hc->is_ssl = is_ssl;
    hc->file_address = nullptr;
    hc->hooked = 0;
    hc->parsed = 0;
    hc->internal = 0;
    hc->rules_seen = 0;
    return GC_OK;
}

// Completeness scanner states.
enum {
    // CHST_FIRSTWORD must stay first, because httpd_get_conn starts the scanner by storing 0. The
    // FIRST, SECOND and THIRD states cover the request line; LF and CRLF mean that a line has just
    // ended, so an empty line now would complete the head.
    CHST_FIRSTWORD, CHST_FIRSTWS, CHST_SECONDWORD, CHST_SECONDWS, CHST_THIRDWORD, CHST_THIRDWS, CHST_LINE, CHST_LF,
    CHST_CR, CHST_CRLF, CHST_CRLFCR, CHST_BOGUS, CHST_SECONDCR
};

// A CR counts only as the first half of CR LF; a bare CR makes the request
// malformed. A bare LF ends a line.
int httpd_got_request(httpd_conn* hc) {
    // Position and state are kept in the connection, so a call after more bytes were read goes on
    // where the last one stopped. For "GET / HTTP/1.0" with an empty line behind it the states run
    // FIRSTWORD, FIRSTWS, SECONDWORD, SECONDWS, THIRDWORD, CR, CRLF, CRLFCR. On success
    // checked_idx is moved past the final LF first, because httpd_parse_request takes it as the
    // length of the head.
    for (; hc->checked_idx < hc->read_idx; ++hc->checked_idx) {
        char c = hc->read_buf[hc->checked_idx];
        bool sp = c == ' ' || c == '\t';
        switch (hc->checked_state) {
        case CHST_FIRSTWORD:
            if (sp) hc->checked_state = CHST_FIRSTWS;
            else if (c == '\n' || c == '\r') return hc->checked_state = CHST_BOGUS, GR_BAD_REQUEST;
            break;
        case CHST_FIRSTWS:
            if (c == '\n' || c == '\r') return hc->checked_state = CHST_BOGUS, GR_BAD_REQUEST;
            if (!sp) hc->checked_state = CHST_SECONDWORD;
            break;
        // A line end right after the URL means there is no protocol word. Such a request has no
        // headers, so it is complete without an empty line.
        case CHST_SECONDWORD:
            if (sp) hc->checked_state = CHST_SECONDWS;
            else if (c == '\n') return ++hc->checked_idx, GR_GOT_REQUEST;  // HTTP/0.9
            else if (c == '\r') hc->checked_state = CHST_SECONDCR;
            break;
        case CHST_SECONDCR:
            if (c == '\n') return ++hc->checked_idx, GR_GOT_REQUEST;
            return hc->checked_state = CHST_BOGUS, GR_BAD_REQUEST;
        case CHST_SECONDWS:
            if (c == '\n' || c == '\r') return hc->checked_state = CHST_BOGUS, GR_BAD_REQUEST;
            if (!sp) hc->checked_state = CHST_THIRDWORD;
            break;
        case CHST_THIRDWORD:
            if (sp) hc->checked_state = CHST_THIRDWS;
            else if (c == '\n') hc->checked_state = CHST_LF;
            else if (c == '\r') hc->checked_state = CHST_CR;
            break;
        case CHST_THIRDWS:
            if (c == '\n') hc->checked_state = CHST_LF;
            else if (c == '\r') hc->checked_state = CHST_CR;
            else if (!sp) return hc->checked_state = CHST_BOGUS, GR_BAD_REQUEST;
            break;
        case CHST_LINE:
            if (c == '\n') hc->checked_state = CHST_LF;
            else if (c == '\r') hc->checked_state = CHST_CR;
            break;
        // The last line has ended: another line end here closes the head, and any other character
        // begins a header line.
        case CHST_LF:
            if (c == '\n') return ++hc->checked_idx, GR_GOT_REQUEST;
            if (c == '\r') hc->checked_state = CHST_CRLFCR;
            else hc->checked_state = CHST_LINE;
            break;
        case CHST_CR:
            if (c != '\n') return hc->checked_state = CHST_BOGUS, GR_BAD_REQUEST;
            hc->checked_state = CHST_CRLF;
            break;
        case CHST_CRLF:
            if (c == '\n') return ++hc->checked_idx, GR_GOT_REQUEST;
            if (c == '\r') hc->checked_state = CHST_CRLFCR;
            else hc->checked_state = CHST_LINE;
            break;
        case CHST_CRLFCR:
            if (c == '\n') return ++hc->checked_idx, GR_GOT_REQUEST;
            return hc->checked_state = CHST_BOGUS, GR_BAD_REQUEST;
        // CHST_BOGUS lands here, so a request once found malformed stays so, however many bytes
        // follow.
        default:
            return GR_BAD_REQUEST;
        }
    }
    return GR_NO_REQUEST;
}

// Hands out the next line between checked_idx and read_idx as a C string inside read_buf. It
// overwrites the line end with NUL, so a head can be split only once. An empty line comes back as
// "", while null means that no complete line is left.
char* httpd_next_line(httpd_conn* hc) {
    if (hc->checked_idx >= hc->read_idx) return nullptr;
    char* l = &hc->read_buf[hc->checked_idx];
    for (; hc->checked_idx < hc->read_idx; ++hc->checked_idx) {
        char c = hc->read_buf[hc->checked_idx];
        if (c == '\n' || c == '\r') {
            hc->read_buf[hc->checked_idx] = '\0';
            ++hc->checked_idx;
            // CR LF counts as one line end; without this the LF would come out as an extra empty
            // line, which httpd_parse_request takes for the end of the headers.
            if (c == '\r' && hc->checked_idx < hc->read_idx && hc->read_buf[hc->checked_idx] == '\n') {
                hc->read_buf[hc->checked_idx] = '\0';
                ++hc->checked_idx;
            }
            return l;
        }
    }
    return nullptr;
}

namespace {
// The value after "Name:" when the line starts with it (case-insensitive).
const char* header_value(char* line, const char* name) {
    // The names are passed with their colon, so "Accept:" does not match an "Accept-Encoding:"
    // line. Blanks behind the value stay part of it.
    size_t n = strlen(name);
    if (strncasecmp(line, name, n) != 0) return nullptr;
    char* v = line + n;
    v += strspn(v, " \t");
    return v;
}

// Joins repeated headers of one name into a single list: "gzip" and then "br" gives "gzip, br".
// The limit is tested before appending, so the text can pass 5000 by one value, after which
// further ones are logged and dropped.
void accumulate(httpd_conn* hc, std::string* buf, const char* v, const char* what) {
    if (buf->size() > 5000) {
        WLOG(LOG_ERR, "%.80s way too much %s: data", httpd_ntoa(hc), what);
        return;
    }
    if (!buf->empty()) *buf += ", ";
    *buf += v;
}

// Range: bytes=first-[last]; junk leaves the range unset.
void parse_range(httpd_conn* hc, const char* v) {
    // A list of ranges would need a multipart answer; it is ignored, and the client gets the whole
    // file.
    if (strchr(v, ',')) return;
    const char* eq = strchr(v, '=');
    if (!eq) return;
    const char* p = eq + 1;
    const char* dash = strchr(p, '-');
    // The suffix form "bytes=-500" has nothing before the dash and is ignored as well.
    if (!dash || dash == p) return;
    std::string first(p, (size_t)(dash - p));
    long long f = strict_number(first.c_str());
    if (f < 0) return;
    // "bytes=100-" leaves this at -1, the open end, while "bytes=100-199" gives 199. The
    // connection's fields are written only after both numbers are accepted, so junk cannot leave
    // half a range behind.
    long long l = -1;
    if (dash[1]) {
        l = strict_number(dash + 1);
        if (l < 0) return;
    }
    hc->got_range = 1;
    hc->first_byte_index = f;
    hc->last_byte_index = l;
}
}  // namespace

// Must run once, after httpd_got_request returned GR_GOT_REQUEST, because it takes checked_idx as
// the length of the head and cuts the buffer up in place. The request line comes first, then the
// path, then the headers, then the checks that need all of them. It returns 0 with parsed set, or
// -1, in most cases with an error page already queued.
int httpd_parse_request(httpd_conn* hc) {
    // The scanner stopped right behind the head; a NUL inside it is refused.
    size_t head_end = hc->checked_idx;
    hc->checked_idx = 0;
    if (memchr(hc->read_buf, '\0', head_end)) {
        httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
        return -1;
    }
    size_t full_read = hc->read_idx;
    hc->read_idx = head_end;  // lines are taken from the head only
    char* line = httpd_next_line(hc);
    hc->read_idx = full_read;
    if (!line) {
        httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
        return -1;
    }
    char* method_str = line;
    char* url = strpbrk(line, " \t");
    if (!url) {
        httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
        return -1;
    }
    *url++ = '\0';
    url += strspn(url, " \t");
    char* protocol = strpbrk(url, " \t");
    // Two words mean HTTP/0.9: clearing mime_flag skips the header loop below and makes
    // httpd_build_header write no header, so the client gets the bare body.
    if (!protocol) {
        protocol = (char*)"HTTP/0.9";
        hc->mime_flag = 0;
    } else {
        *protocol++ = '\0';
        protocol += strspn(protocol, " \t");
        if (*protocol) {
            char* eol = strpbrk(protocol, " \t");
            if (eol) *eol = '\0';
            // Any protocol word other than HTTP/1.0 is handled as HTTP/1.1, which makes a host
            // name compulsory further down.
            if (strcasecmp(protocol, "HTTP/1.0") != 0) hc->one_one = 1;
        }
    }
    hc->protocol = protocol;
    if (strncasecmp(url, "http://", 7) == 0) {
        if (!hc->one_one) {
            httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
            return -1;
        }
        char* reqhost = url + 7;
        url = strchr(reqhost, '/');
        if (!url || *reqhost == '.') {
            httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
            return -1;
        }
        hc->reqhost.assign(reqhost, (size_t)(url - reqhost));
        if (hc->reqhost.find('/') != std::string::npos) {
            httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
            return -1;
        }
    }
    if (*url != '/') {
        httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
        return -1;
    }
    hc->encodedurl = url;
    if (strcasecmp(method_str, "GET") == 0) hc->method = METHOD_GET;
    else if (strcasecmp(method_str, "HEAD") == 0) hc->method = METHOD_HEAD;
    else if (strcasecmp(method_str, "POST") == 0) hc->method = METHOD_POST;
    else {
        httpd_send_err(hc, 501, kErr501title, "", kErr501form, method_str);
        return -1;
    }
    // Control bytes (raw or %-encoded) never reach a path.
    for (const char* p = url; *p; ++p)
        if ((unsigned char)*p < 0x20 || *p == 0x7f) {
            httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
            return -1;
        }
    // The check is repeated on the decoded text because "%00" or "%0a" look harmless before
    // decoding. A decoded NUL would cut the name short when it is passed on as a C string.
    url_decode(&hc->decodedurl, hc->encodedurl.c_str());
    for (char c : hc->decodedurl)
        if ((unsigned char)c < 0x20 || c == 0x7f) {
            httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
            return -1;
        }
    // Names are relative to the web root, so the leading slash goes: "/a/b" becomes "a/b", and "/"
    // becomes ".", the root folder itself.
    hc->origfilename = hc->decodedurl.substr(1);
    if (hc->origfilename.empty()) hc->origfilename = ".";
    // The query is taken from the URL as sent and keeps its % escapes. The path is cut at the
    // first '?' of the decoded text, so an encoded "%3f" ends it too.
    const char* q = strchr(hc->encodedurl.c_str(), '?');
    if (q) hc->query = q + 1;
    size_t qp = hc->origfilename.find('?');
    if (qp != std::string::npos) hc->origfilename.erase(qp);
    de_dotdot(&hc->origfilename);
    if (hc->origfilename.empty()) hc->origfilename = ".";
    // What de_dotdot could not resolve inside the root is refused here: "//etc" arrives as "/etc",
    // an absolute name.
    if (hc->origfilename[0] == '/' || hc->origfilename == ".." || hc->origfilename.compare(0, 3, "../") == 0) {
        httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
        return -1;
    }
    int n_length = 0;
    if (hc->mime_flag) {
        // read_idx is lowered to the end of the head so that httpd_next_line cannot take body
        // bytes for headers. Both indexes are set right again after the loop, which is why a bad
        // header is only noted in bad and answered later.
        size_t save_read = hc->read_idx;
        hc->read_idx = head_end;
        char* buf;
        int bad = 0;
        while ((buf = httpd_next_line(hc)) != nullptr) {
            if (buf[0] == '\0') break;
            const char* v;
            if ((v = header_value(buf, "Referer:")) || (v = header_value(buf, "Referrer:"))) hc->referrer = v;
            else if ((v = header_value(buf, "User-Agent:"))) hc->useragent = v;
            else if ((v = header_value(buf, "Host:"))) {
                hc->hdrhost = v;
                size_t c = hc->hdrhost.find(':');
                if (c != std::string::npos) hc->hdrhost.erase(c);
                if (hc->hdrhost.find('/') != std::string::npos || (!hc->hdrhost.empty() && hc->hdrhost[0] == '.'))
                    bad = 400;
            } else if ((v = header_value(buf, "Accept:"))) accumulate(hc, &hc->accept, v, "Accept");
            else if ((v = header_value(buf, "Accept-Encoding:"))) accumulate(hc, &hc->accepte, v, "Accept-Encoding");
            else if ((v = header_value(buf, "Accept-Language:"))) hc->acceptl = v;
            else if ((v = header_value(buf, "If-Modified-Since:"))) {
                hc->if_modified_since = http_date_parse(v);
                if (hc->if_modified_since == (time_t)-1) WLOG(LOG_DEBUG, "unparsable time: %.80s", v);
            } else if ((v = header_value(buf, "Cookie:"))) hc->cookie = v;
            else if ((v = header_value(buf, "Range:"))) parse_range(hc, v);
            else if ((v = header_value(buf, "Range-If:")) || (v = header_value(buf, "If-Range:")))
                hc->range_if = http_date_parse(v);
            else if ((v = header_value(buf, "Content-Type:"))) hc->contenttype = v;
            else if ((v = header_value(buf, "Content-Length:"))) {
                // A second Content-Length is refused even when it repeats the same number, so the
                // length of the body is never a matter of which header counted.
                long long n = strict_number(v);
                if (n < 0 || (n_length++ > 0)) bad = 400;
                else hc->contentlength = n;
            } else if ((v = header_value(buf, "Transfer-Encoding:"))) {
                // 501 is noted only when nothing else is wrong, and the other checks overwrite it,
                // so a malformed head gets 400 in whatever order its lines come.
                if (!bad) bad = 501;
            } else if ((v = header_value(buf, "Authorization:"))) hc->authorization = v;
            else if ((v = header_value(buf, "Connection:"))) {
                if (strcasecmp(v, "keep-alive") == 0) hc->keep_alive = 1;
            }
        }
        hc->checked_idx = head_end;  // the body starts here
        hc->read_idx = save_read;
        if (bad == 501) {
            httpd_send_err(hc, 501, kErr501title, "", kErrTEform, hc->encodedurl.c_str());
            return -1;
        }
        if (bad) {
            httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
            return -1;
        }
    } else {
        hc->checked_idx = head_end;
    }
    if (hc->one_one) {
        // HTTP/1.1 requires a host. An empty Host header counts as none, but a host in the URL is
        // enough.
        if (hc->reqhost.empty() && hc->hdrhost.empty()) {
            httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
            return -1;
        }
        // The wish for keep-alive has no other effect here than this flag; httpd_build_header
        // still answers with "Connection: close".
        if (hc->keep_alive && !hc->is_ssl) hc->should_linger = 1;
    }
    hc->expnfilename = hc->origfilename;
    if (hc->hs->vhost && vhost_map(hc) < 0) return -1;
    // The text is looked for anywhere in the name, not just at its start, and serve_internal
    // checks the access rules with that in mind.
    hc->internal = hc->origfilename.find("cgi-bin/") != std::string::npos;
    // Without a length there is no telling where the body for the procedure ends.
    if (hc->internal && hc->method == METHOD_POST && hc->contentlength < 0) {
        httpd_send_err(hc, 411, kErr411title, "", kErr411form, hc->encodedurl.c_str());
        return -1;
    }
    hc->parsed = 1;
    return 0;
}

void httpd_append_response(httpd_conn* hc, const char* str, size_t len) { hc->response.append(str, len); }

// Inserts ahead of the bytes not yet sent. This is what lets a body be queued first and its header
// afterwards, when status and type are known.
void httpd_prepend_response(httpd_conn* hc, const char* str, size_t len) {
    hc->response.insert(hc->response_off, str, len);
}

// Passed to the internal procedure as its writer. One call adds at most 2047 bytes, but the return
// value is the full length, as with printf, so a result of 2048 or more tells that the text was
// cut.
int httpd_response_printf(httpd_conn* hc, const char* fmt, ...) {
    if (!fmt) {
        puts("----------pszfmt is null---------\n");
        return -1;
    }
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    httpd_append_response(hc, buf, std::min((size_t)n, sizeof(buf) - 1));
    return n;
}

// Returns 1 when everything is out, 0 when the socket takes no more for now, and -1 on an error.
// After 0, response_off marks where the next call goes on. MSG_NOSIGNAL makes a client that has
// gone show up as an error instead of a SIGPIPE that would end the process.
int httpd_flush_response(httpd_conn* hc) {
    while (hc->response_off < hc->response.size()) {
        ssize_t r = send(hc->conn_fd, hc->response.data() + hc->response_off, hc->response.size() - hc->response_off,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -1;
        }
        if (r == 0) return 0;
        hc->response_off += (size_t)r;
        // Counts header bytes as well as body bytes; the access log prints this sum.
        hc->bytes_sent += r;
    }
    hc->response.clear();
    hc->response_off = 0;
    return 1;
}

// Call it after the body is queued, since the header goes in front. A length of -1 means unknown
// and leaves out Content-Length; mod 0 means a page made just now. It also records the status for
// the access log, even for HTTP/0.9, which gets no header.
void httpd_build_header(httpd_conn* hc, int status, const char* title, const char* encodings,
                        const char* extraheads, const char* type, long long length, time_t mod) {
    hc->status = status;
    hc->bytes_to_send = length;
    if (!hc->mime_flag) return;
    time_t now = time(nullptr);
    // A 200 becomes 206 only for a sensible range that is not the whole file, and, if the client
    // named a date, only when the file still has it. For 1000 bytes, 100-199 gives "bytes
    // 100-199/1000" with length 100, while 0-999 stays a 200. In all other cases got_range is
    // cleared, so flag and status agree.
    if (status == 200 && hc->got_range && hc->last_byte_index >= hc->first_byte_index &&
        (hc->last_byte_index != length - 1 || hc->first_byte_index != 0) &&
        (hc->range_if == (time_t)-1 || hc->range_if == hc->sb.st_mtime)) {
        status = hc->status = 206;
        title = kErr206title;
    } else {
        hc->got_range = 0;
    }
    if (mod == 0) mod = now;
    char h[kHeaderMax + 100];
    size_t n = 0;
    // Appends a formatted piece; the variable texts are clamped so the whole stays in bounds.
    auto add = [&h, &n](const char* fmt, auto... args) {
        // snprintf returns the length the text would have had, so n is clamped after a cut. The
        // size passed leaves two bytes free, and n stops at 1097 of 1100, so the blank line can
        // still be added.
        int r = snprintf(h + n, sizeof(h) - 2 - n, fmt, args...);
        if (r > 0) n = std::min(n + (size_t)r, sizeof(h) - 3);  // room for the blank line
    };
    char type_text[256];
    type_with_charset(type_text, sizeof(type_text), type, hc->hs->charset);
    const char* date_now = http_date(now);
    add("%s %d %.60s\r\nServer: %s\r\nContent-Type: %s\r\nDate: %s\r\nLast-Modified: %s\r\n"
        "Accept-Ranges: bytes\r\nConnection: close\r\nCache-Control: no-cache,no-store\r\n",
        hc->one_one ? "HTTP/1.1" : "HTTP/1.0", status, title, SERVER_SOFTWARE, type_text, date_now, http_date(mod));
    if (encodings && encodings[0]) add("Content-Encoding: %.100s\r\n", encodings);
    if (status == 206)
        add("Content-Range: bytes %lld-%lld/%lld\r\nContent-Length: %lld\r\n", hc->first_byte_index,
            hc->last_byte_index, length, hc->last_byte_index - hc->first_byte_index + 1);
    else if (length >= 0)
        add("Content-Length: %lld\r\n", length);
    if (!hc->hs->p3p.empty()) add("P3P: %.100s\r\n", hc->hs->p3p.c_str());
    // This third date may overwrite one of the two texts http_date holds; the header piece above
    // has already copied both.
    if (hc->hs->max_age >= 0)
        add("Cache-Control: max-age=%d\r\nExpires: %s\r\n", hc->hs->max_age, http_date(now + hc->hs->max_age));
    if (extraheads && extraheads[0]) {
        // Extra headers that do not fit are cut behind the last complete line within the room
        // left, or dropped entirely. Half a line would run into the blank line and reach the
        // client as a broken header.
        size_t room = n < kHeaderMax - 2 ? kHeaderMax - 2 - n : 0;
        size_t len = strlen(extraheads);
        if (len > room) {
            // Keep whole lines only.
            len = 0;
            for (size_t i = 0; i + 1 < room; ++i)
                if (extraheads[i] == '\r' && extraheads[i + 1] == '\n') len = i + 2;
        }
        memcpy(h + n, extraheads, len);
        n += len;
    }
    memcpy(h + n, "\r\n", 2);
    n += 2;
    httpd_prepend_response(hc, h, n);
}

// Queues a whole error answer: the page from the errors folder if there is one, else the built-in
// page, then the header in front. Its length is passed as -1, so the client finds the end of the
// page by the close of the connection.
void httpd_send_err(httpd_conn* hc, int status, const char* title, const char* extraheads, const char* form,
                    const char* arg) {
    hc->got_range = 0;  // an error page is never a range
    // A HEAD answer carries no body. Shrinking back to the earlier size removes the page just
    // added and nothing queued before it.
    size_t before = hc->response.size();
    if (!send_err_file(hc, status)) send_response(hc, status, title, form, arg);
    if (hc->method == METHOD_HEAD) hc->response.resize(before);
    httpd_build_header(hc, status, title, "", extraheads, "text/html; charset=%s", -1, 0);
}

namespace {
// RFC 4648 base64, characters outside the alphabet skipped; at most max-1 bytes.
size_t b64_decode(const char* str, unsigned char* out, size_t max) {
    static const char* kAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t n = 0;
    unsigned int acc = 0;
    int bits = 0;
    // The test keeps one byte for the terminator, so out holds at most max - 1 decoded bytes.
    for (; *str && n + 1 < max; ++str) {
        const char* p = strchr(kAlpha, *str);
        if (!p || !*str) continue;
        acc = (acc << 6) | (unsigned)(p - kAlpha);
        bits += 6;
        // Each character adds six bits and a byte is taken out as soon as eight are there. For
        // "YT" the values 24 and 19 make 1555; shifted right by the 4 bits left over this is 97,
        // the letter 'a'. The '=' padding is skipped like any character outside the alphabet.
        if (bits >= 8) {
            bits -= 8;
            out[n++] = (unsigned char)(acc >> bits);
        }
    }
    out[n] = 0;
    return n;
}

void send_auth_request(httpd_conn* hc, const std::string& realm) {
    std::string extra = "WWW-Authenticate: Basic realm=\"" + quote_text(realm.substr(0, 200)) + "\"\r\n";
    httpd_send_err(hc, 401, kErr401title, extra.c_str(), kErr401form, hc->encodedurl.c_str());
    // The body of a refused POST may still be unread, and closing a socket with unread data makes
    // TCP reset the connection, which can cost the client the 401 page.
    if (hc->method == METHOD_POST) hc->should_linger = 1;
}

// The first rule of the open rules file matching the candidate decides.
int path_auth_file(httpd_conn* hc, FILE* fp, const std::string& candidate) {
    // path_auth_check calls this once per candidate with the same open file, so each search has to
    // start at the top. It returns 0 when no rule matches, 1 when the login was accepted, and -1
    // after queuing a 401.
    rewind(fp);
    char line[500];
    long level = -1;
    bool matched = false;
    while (fgets(line, sizeof(line), fp)) {
        size_t l = strlen(line);
        if (l && line[l - 1] == '\n') line[--l] = '\0';
        if (l && line[l - 1] == '\r') line[--l] = '\0';
        char* colon = strchr(line, ':');
        if (!colon) continue;
        // A rule is a pattern, a colon and a level: "docs:1" asks for level 1 on docs. Lines
        // without a colon are skipped, and because the first match wins, narrow patterns must
        // stand above wide ones.
        if (pattern_match_one(line, (int)(colon - line), candidate.c_str())) {
            level = strtol(colon + 1, nullptr, 10);
            matched = true;
            break;
        }
    }
    if (!matched) return 0;
    const char* au = hc->authorization.c_str();
    if (strncmp(au, "Basic ", 6) != 0) {
        send_auth_request(hc, candidate);
        return -1;
    }
    unsigned char dec[500];
    b64_decode(au + 6, dec, sizeof(dec));
    char* cred = (char*)dec;
    char* colon = strchr(cred, ':');
    if (!colon) {
        send_auth_request(hc, candidate);
        return -1;
    }
    *colon = '\0';
    char* pw = colon + 1;
    // The password ends at a second colon, so one that contains a colon reaches the procedure cut
    // short.
    char* c2 = strchr(pw, ':');
    if (c2) *c2 = '\0';
    // With no procedure registered, a path that has a rule is refused instead of being opened to
    // everybody.
    if (!cred[0] || !pw[0] || !s_auth_proc) {
        send_auth_request(hc, candidate);
        return -1;
    }
    if (s_auth_proc(cred, pw, (int32_t)level) == 0) {
        hc->remoteuser = cred;
        return 1;
    }
    puts("you haven't this path' authentication");
    send_auth_request(hc, candidate);
    return -1;
}
}  // namespace

// The rules file ".htpasswd" of the web root is read afresh for each check;
// its identity is kept so that no other name of it is ever served.
int path_auth_check(httpd_conn* hc, const char* path) {
    if (!path) return -1;
    hc->rules_seen = 0;
    // Called while errno still holds the reason, which the messages print.
    auto cannot_open = [hc]() {
        perror("open authentication file fail");
        WLOG(LOG_ERR, "%.80s auth file %.80s could not be opened - %m", httpd_ntoa(hc), ".htpasswd");
        httpd_send_err(hc, 403, kErr403title, "",
                       "The requested URL '%.80s' is protected by an authentication file, but the authentication file "
                       "cannot be opened.\n",
                       hc->encodedurl.c_str());
        return -1;
    };
    int fd = open_beneath(hc->hs->root_fd, ".htpasswd", O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        // No rules file means no protected paths. Any other failure to open it refuses the
        // request.
        if (errno == ENOENT) return 0;
        return cannot_open();
    }
    struct stat st;
    if (fstat(fd, &st) == 0) {
        hc->rules_seen = 1;
        hc->rules_dev = st.st_dev;
        hc->rules_ino = st.st_ino;
    }
    // A rules file that exists but cannot be read guards everything: the
    // request is refused, never served as if there were no rules.
    FILE* fp = fdopen(fd, "r");
    if (!fp) {
        int e = errno;
        close(fd);
        errno = e;
        return cannot_open();
    }
    // The candidates go from the full path up through its folders: "a/b/c.html" is tried first,
    // then "a/b", "a" and at last ".", the root. The nearest one that has a rule decides, so a
    // folder can have a different level from the folder around it.
    std::string cand = path;
    int r = 0;
    for (;;) {
        r = path_auth_file(hc, fp, cand);
        if (r != 0) break;
        size_t s = cand.rfind('/');
        if (s == std::string::npos) {
            if (cand != ".") r = path_auth_file(hc, fp, ".");
            break;
        }
        cand.erase(s);
    }
    // fdopen took over the descriptor, so this closes it too.
    fclose(fp);
    return r;
}

namespace {
int serve_internal(httpd_conn* hc) {
    if (hc->origfilename.size() > 255) return -1;  // closed with no response
    hc->got_range = 0;  // the length of an internal answer is not known
    int r = path_auth_check(hc, hc->origfilename.c_str());
    // Any path holding "cgi-bin/" reaches the procedure: the rules for the
    // internal paths hold for it too, whatever comes before.
    size_t at = hc->origfilename.find("cgi-bin/");
    // For "x/cgi-bin/y" the first check tries that name, "x/cgi-bin", "x" and "."; this one then
    // tries "cgi-bin/y" and "cgi-bin", the names the rules are written for.
    if (r == 0 && at != 0) r = path_auth_check(hc, hc->origfilename.c_str() + at);
    if (r == -1) return -1;
    WEBD_RESPONSE_S resp;
    // The zeroes count as "no valid answer": if the procedure is not registered or fills nothing
    // in, no header is built below.
    memset(&resp, 0, sizeof(resp));
    int32_t res = 0;
    if (!s_internal_proc) puts("InternalCgiProc is null");
    else res = s_internal_proc(hc, (WEBD_WRITER_FN)httpd_response_printf, &resp);
    if (res != 0) {
        hc->should_linger = 0;
        return -1;  // what the procedure wrote goes out unchanged, then the close
    }
    // The procedure fills fixed arrays, and one filled to the brim would have no terminator for
    // the string functions that follow.
    resp.azTitle[sizeof(resp.azTitle) - 1] = '\0';
    resp.azExtraHeader[sizeof(resp.azExtraHeader) - 1] = '\0';
    resp.azContentType[sizeof(resp.azContentType) - 1] = '\0';
    // Only with these values is a header built here, in front of what the procedure wrote.
    // Otherwise its output goes out as written. The length is passed as -1, so the close marks the
    // end.
    if (resp.s32Valid == 1 && (resp.s32Mode == 0 || resp.s32Mode == 1)) {
        if (hc->method == METHOD_HEAD) hc->response.clear();
        std::string type = resp.azContentType[0] ? resp.azContentType : hc->type;
        httpd_build_header(hc, resp.s32Status, resp.azTitle, hc->encodings.c_str(), resp.azExtraHeader,
                           type.c_str(), -1, 0);
    }
    return 0;
}

// Maps an openat2 failure to its response.
void send_open_error(httpd_conn* hc, int err) {
    switch (err) {
    case ENOENT:
    case ENAMETOOLONG:
        httpd_send_err(hc, 404, kErr404title, "", kErr404form, hc->encodedurl.c_str());
        break;
    // Comes from a name that runs through something other than a folder, and also from serve_file,
    // which passes ENOTDIR itself when path info is left over for a file that is not run as CGI.
    case ENOTDIR:
        WLOG(LOG_INFO, "%.80s URL \"%.80s\" has pathinfo but isn't CGI", httpd_ntoa(hc), hc->encodedurl.c_str());
        httpd_send_err(hc, 403, kErr403title, "",
                       "The requested URL '%.80s' resolves to a file plus CGI-style pathinfo, but the file is not a "
                       "valid CGI file.\n",
                       hc->encodedurl.c_str());
        break;
    case EXDEV:
    case ELOOP:
        WLOG(LOG_NOTICE, "%.80s URL \"%.80s\" goes outside the web tree", httpd_ntoa(hc), hc->encodedurl.c_str());
        httpd_send_err(hc, 403, kErr403title, "", kOutsideForm, hc->encodedurl.c_str());
        break;
    case EACCES:
        httpd_send_err(hc, 403, kErr403title, "",
                       "The requested URL '%.80s' resolves to a file that is not world-readable.\n",
                       hc->encodedurl.c_str());
        break;
    default:
        httpd_send_err(hc, 500, kErr500title, "", kErr500form, hc->encodedurl.c_str());
    }
}

// Refuses any file called ".htpasswd" in whatever folder, and the root's rules file under any
// other name, such as a hard link, by comparing device and inode. The second test relies on
// path_auth_check having run for this request, since that records the identity.
bool is_auth_file(httpd_conn* hc, const std::string& name, const struct stat* st) {
    size_t s = name.rfind('/');
    std::string last = s == std::string::npos ? name : name.substr(s + 1);
    if (last == ".htpasswd") return true;
    return hc->rules_seen && hc->rules_ino == st->st_ino && hc->rules_dev == st->st_dev;
}

struct ListEntry {
    std::string name;
    struct stat st;
};

// Letters, digits and "/_.-~" stay, other bytes become % escapes: "a b" gives "a%20b". The length
// is tested after each whole byte or escape, so the result stops at no more than 255 characters
// and never in the middle of an escape.
void url_encode_link(std::string* out, const std::string& in) {
    char b[4];
    for (unsigned char c : in) {
        if (isalnum(c) || strchr("/_.-~", c)) out->push_back((char)c);
        else {
            snprintf(b, sizeof(b), "%%%02x", c);
            *out += b;
        }
        if (out->size() > 252) break;
    }
}

// Builds the listing of an open directory in the server (no child process).
int ls_dir(httpd_conn* hc, int dfd, const struct stat* dst) {
    // Takes over dfd and closes it on every path: directly here and in the refusals, and through
    // closedir once fdopendir has succeeded.
    if (hc->method == METHOD_HEAD) {
        httpd_build_header(hc, 200, kOk200title, "", "", "text/html; charset=%s", -1, dst->st_mtime);
        close(dfd);
        return 0;
    }
    if (hc->method != METHOD_GET) {
        close(dfd);
        httpd_send_err(hc, 501, kErr501title, "", kErr501form, httpd_method_str(hc->method));
        return -1;
    }
    DIR* d = fdopendir(dfd);
    if (!d) {
        close(dfd);
        WLOG(LOG_ERR, "opendir %.80s - %m", hc->expnfilename.c_str());
        httpd_send_err(hc, 404, kErr404title, "", kErr404form, hc->encodedurl.c_str());
        return -1;
    }
    std::vector<ListEntry> ents;
    struct dirent* de;
    while ((de = readdir(d)) != nullptr) {
        // Hidden names, among them "." and ".htpasswd", are left out of the listing; ".." stays as
        // the link to the parent folder.
        if (de->d_name[0] == '.' && strcmp(de->d_name, "..") != 0) continue;
        ListEntry e;
        e.name = de->d_name;
        // Links are not followed, so an entry shows the link's own size and time and a link to a
        // folder gets no trailing slash. An entry that disappears between readdir and this call is
        // skipped.
        if (fstatat(dirfd(d), de->d_name, &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ents.push_back(e);
    }
    closedir(d);
    std::sort(ents.begin(), ents.end(), [](const ListEntry& a, const ListEntry& b) { return a.name < b.name; });
    std::string title;
    html_escape(&title, hc->encodedurl.c_str());
    std::string page = "            <HTML>\n            <HEAD><TITLE>Index of " + title.substr(0, 400) +
                       "</TITLE><META http-equiv=\"Pragma\" CONTENT=\"no-cache\"><META HTTP-EQUIV=\"Cache-Control\" "
                       "CONTENT=\"no-cache\"></HEAD>\n            <BODY BGCOLOR=\"#505050\" TEXT=\"#FFFFFF\" "
                       "LINK=\"#FFFFFF\" VLINK=\"#E1E1E1\">\n            <H2>Index of " +
                       title.substr(0, 400) +
                       "</H2>\n            <PRE>\n            Size(KByte)  Date                 Name\n            <HR>";
    // The links are built from the name asked for, which ends in a slash here because
    // httpd_serve_request redirects other folder names. The root's "." becomes empty, so its
    // entries read "/name".
    std::string dir = hc->origfilename == "." ? "" : hc->origfilename;
    int count = 0;
    char line[1400];
    for (const ListEntry& e : ents) {
        std::string link;
        url_encode_link(&link, dir + e.name);
        std::string name;
        html_escape(&name, e.name.c_str());
        char date[40];
        struct tm tm;
        localtime_r(&e.st.st_mtime, &tm);
        snprintf(date, sizeof(date), "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
        if (e.name == "..") {
            snprintf(line, sizeof(line), "%8s    %20s  <a href=\"/%.500s%s\">[%.80s]</A>\n", "", "", link.c_str(), "",
                     "Parent Folder");
        } else if (S_ISDIR(e.st.st_mode)) {
            snprintf(line, sizeof(line), "%8s    %20s  <a href=\"/%.500s%s\">%.80s</A>\n", "", date, link.c_str(), "/",
                     name.c_str());
        } else {
            char kb[32];
            // Rounds to the nearest KByte: 500 bytes show as 0, 512 as 1 and 1536 as 2.
            snprintf(kb, sizeof(kb), "%llu", (unsigned long long)((e.st.st_size + 512) / 1024));
            snprintf(line, sizeof(line), "%8sKB  %20s  <a href=\"/%.500s%s\">%.80s</A>\n", kb, date, link.c_str(), "",
                     name.c_str());
        }
        page += line;
        ++count;
    }
    snprintf(line, sizeof(line), "<HR>Total %d Items.\n", count);
    page += line;
    page += "</PRE></BODY>\n</HTML>\n";
    httpd_append_response(hc, page.data(), page.size());
    httpd_build_header(hc, 200, kOk200title, "", "", "text/html; charset=%s", -1, dst->st_mtime);
    hc->should_linger = 0;
    return 0;
}

// Takes over fd, which must be the file described by hc->sb, after path_auth_check has passed. The
// order matters: the refusals come before anything that depends on the content, and the CGI test
// comes before the path info test, because a program may have path info and a plain file may not.
int serve_file(httpd_conn* hc, int fd, time_t now) {
    struct stat& sb = hc->sb;
    if (is_auth_file(hc, hc->expnfilename, &sb)) {
        close(fd);
        WLOG(LOG_NOTICE, "%.80s URL \"%.80s\" tried to retrieve an auth file", httpd_ntoa(hc), hc->encodedurl.c_str());
        httpd_send_err(hc, 403, kErr403title, "",
                       "The requested URL '%.80s' is an authorization file, retrieving it is not permitted.\n",
                       hc->encodedurl.c_str());
        return -1;
    }
    if (!referrer_check(hc)) {
        close(fd);
        return -1;
    }
    // To be run as a program a file must match the pattern and be executable for everybody; a
    // match without that bit is served as an ordinary file.
    if (!hc->hs->cgi_pattern.empty() && (sb.st_mode & S_IXOTH) &&
        pattern_match(hc->hs->cgi_pattern.c_str(), hc->expnfilename.c_str())) {
        close(fd);
        return cgi_start(hc);
    }
    if (!hc->pathinfo.empty()) {
        close(fd);
        send_open_error(hc, ENOTDIR);
        return -1;
    }
    // Turns an open or too large end into the last byte: with 1000 bytes "500-" becomes 500-999. A
    // start behind the end, such as "2000-", becomes 2000-999, which httpd_build_header rejects,
    // so the whole file goes out with a 200.
    if (hc->got_range && (hc->last_byte_index == -1 || hc->last_byte_index >= sb.st_size))
        hc->last_byte_index = sb.st_size - 1;
    mime_figure(hc->expnfilename.c_str(), &hc->type, &hc->encodings);
    // The date must equal the file's time exactly. A file replaced by an older copy is therefore
    // sent again, which a test for "not newer" would miss.
    if (hc->method != METHOD_HEAD && hc->if_modified_since != (time_t)-1 && hc->if_modified_since == sb.st_mtime) {
        close(fd);
        hc->got_range = 0;
        httpd_build_header(hc, 304, kErr304title, hc->encodings.c_str(), "", hc->type.c_str(), -1, sb.st_mtime);
        return 0;
    }
    if (hc->method == METHOD_HEAD) {
        close(fd);
        httpd_build_header(hc, 200, kOk200title, hc->encodings.c_str(), "", hc->type.c_str(), sb.st_size,
                           sb.st_mtime);
        return 0;
    }
    // The descriptor is handed over here and not closed below in either outcome. The content is
    // not queued in the response: file_address refers to it until httpd_end_conn gives it back.
    hc->file_address = fcache_get(fd, &sb, now);
    if (!hc->file_address) {
        httpd_send_err(hc, 500, kErr500title, "", kErr500form, hc->encodedurl.c_str());
        return -1;
    }
    // Built only after the content is at hand, so a failure above leaves the 500 page alone in the
    // response.
    httpd_build_header(hc, 200, kOk200title, hc->encodings.c_str(), "", hc->type.c_str(), sb.st_size, sb.st_mtime);
    return 0;
}
}  // namespace

namespace {
// Closes fd, logs why (info) and answers 403 with form; -1.
int refuse_403(httpd_conn* hc, int fd, const char* why, const char* form) {
    close(fd);
    WLOG(LOG_INFO, "%.80s URL \"%.80s\" %s", httpd_ntoa(hc), hc->encodedurl.c_str(), why);
    httpd_send_err(hc, 403, kErr403title, "", form, hc->encodedurl.c_str());
    return -1;
}
}  // namespace

namespace {
// For a name that runs through a file ("prog.cgi/more/path"): opens the
// longest leading part that is a regular file, which becomes the expanded
// name; the rest becomes the path info. -1 with errno otherwise.
int open_with_pathinfo(httpd_conn* hc) {
    // A copy, because the loop goes on cutting the full name while hc->expnfilename is replaced.
    const std::string name = hc->expnfilename;
    // Cuts one component at a time from the end. For "prog.cgi/more/path" the part "prog.cgi/more"
    // fails with ENOTDIR, then "prog.cgi" opens and "more/path" is the path info. Stopping at cut
    // 0 keeps cut - 1 from wrapping around.
    for (size_t cut = name.rfind('/'); cut != std::string::npos && cut > 0; cut = name.rfind('/', cut - 1)) {
        std::string part = name.substr(0, cut);
        int fd = open_beneath(hc->hs->root_fd, part.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOTDIR) continue;
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            errno = ENOTDIR;
            return -1;
        }
        hc->pathinfo = name.substr(cut + 1);
        hc->expnfilename = part;
        std::string tail = "/" + hc->pathinfo;
        const std::string& orig = hc->origfilename;
        // The asked name is shortened to match, but only when it really ends in the same tail, as
        // it can differ from the expanded name when virtual hosts are in use.
        if (orig.size() > tail.size() && orig.compare(orig.size() - tail.size(), tail.size(), tail) == 0)
            hc->origfilename.erase(orig.size() - tail.size());
        return fd;
    }
    errno = ENOTDIR;
    return -1;
}
}  // namespace

// Returns 0 when an answer is prepared and -1 when the request is refused or ends early. With -1
// the response often still holds an error page or a redirect, so it has to be flushed all the
// same.
int httpd_serve_request(httpd_conn* hc, time_t now) {
    if (hc->method != METHOD_GET && hc->method != METHOD_HEAD && hc->method != METHOD_POST) {
        httpd_send_err(hc, 501, kErr501title, "", kErr501form, httpd_method_str(hc->method));
        return -1;
    }
    if (hc->internal) return serve_internal(hc);
    // A reference, not a copy: when open_with_pathinfo shortens the expanded name, the access
    // check further down sees the shortened one.
    const std::string& name = hc->expnfilename;
    int fd = open_beneath(hc->hs->root_fd, name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0 && errno == ENOTDIR) fd = open_with_pathinfo(hc);
    if (fd < 0) {
        send_open_error(hc, errno);
        return -1;
    }
    if (fstat(fd, &hc->sb) < 0) {
        close(fd);
        httpd_send_err(hc, 500, kErr500title, "", kErr500form, hc->encodedurl.c_str());
        return -1;
    }
    // The mode bits for "others" decide, not whether the server's own user could open the file.
    // Execute alone is enough here, which lets through programs and folders that are not readable.
    if (!(hc->sb.st_mode & (S_IROTH | S_IXOTH)))
        return refuse_403(hc, fd, "resolves to a non world-readable file",
                          "The requested URL '%.80s' resolves to a file that is not world-readable.\n");
    if (S_ISDIR(hc->sb.st_mode)) {
        const std::string& asked = hc->origfilename;
        // Without the slash a browser would resolve the page's relative links against the parent
        // folder. The slash goes in front of the query, so "/docs?x=1" is redirected to
        // "/docs/?x=1".
        if (asked != "." && asked.back() != '/') {
            close(fd);
            std::string url(hc->encodedurl);
            size_t q = url.find('?');
            if (q != std::string::npos) url.erase(q);
            url += '/';
            if (!hc->query.empty()) url += "?" + hc->query;
            std::string extra = "Location: " + url.substr(0, 900) + "\r\n";
            httpd_send_err(hc, 302, kErr302title, extra.c_str(), kErr302form, url.c_str());
            return -1;
        }
        static const char* kIndex[] = {"index.html", "index.htm", "index.xhtml", "index.xht", "Default.htm",
                                       "index.cgi"};
        std::string dir = name == "." ? "" : name;
        for (const char* idx : kIndex) {
            std::string iname = dir + idx;
            int ifd = open_beneath(hc->hs->root_fd, iname.c_str(), O_RDONLY | O_NONBLOCK);
            // The first name in the list that is a regular file wins. One that cannot be opened,
            // or is no regular file, is passed over, but one that is not world-readable ends the
            // search with a 403.
            if (ifd < 0) continue;
            struct stat ist;
            if (fstat(ifd, &ist) < 0 || !S_ISREG(ist.st_mode)) {
                close(ifd);
                continue;
            }
            close(fd);
            if (!(ist.st_mode & (S_IROTH | S_IXOTH)))
                return refuse_403(hc, ifd, "resolves to a non-world-readable index file",
                                  "The requested URL '%.80s' resolves to an index file that is not world-readable.\n");
            hc->expnfilename = iname;
            // serve_file takes size, time and mode from hc->sb, so it must describe the index file
            // and no longer the folder.
            hc->sb = ist;
            if (path_auth_check(hc, vhost_url_path(hc, hc->expnfilename)) == -1) {
                close(ifd);
                return -1;
            }
            return serve_file(hc, ifd, now);
        }
        // A folder that is executable but not readable for others gets this far: its index files
        // are served, while listing its names is refused.
        if (!(hc->sb.st_mode & S_IROTH))
            return refuse_403(hc, fd, "tried to index a directory with indexing disabled",
                              "The requested URL '%.80s' resolves to a directory that has indexing disabled.\n");
        if (path_auth_check(hc, vhost_url_path(hc, name)) == -1 || !referrer_check(hc)) {
            close(fd);
            return -1;
        }
        return ls_dir(hc, fd, &hc->sb);
    }
    if (!S_ISREG(hc->sb.st_mode))
        return refuse_403(hc, fd, "is not a regular file",
                          "The requested URL '%.80s' resolves to a file that is not a regular file.\n");
    // Has to come before serve_file, both to enforce the rules and to record the identity of the
    // rules file that is_auth_file compares.
    if (path_auth_check(hc, vhost_url_path(hc, name)) == -1) {
        close(fd);
        return -1;
    }
    return serve_file(hc, fd, now);
}

namespace {
// With virtual hosts the logged URL leads with the host name.
std::string logged_url(const httpd_conn* hc) {
    if (!hc->hs->vhost || hc->tildemapped) return std::string(hc->encodedurl).substr(0, 200);
    const std::string host = hc->hostname ? hc->hostname : hc->hs->server_hostname;
    return "/" + host.substr(0, 100) + std::string(hc->encodedurl).substr(0, 200);
}

void access_log_write(httpd_conn* hc) {
    httpd_server* hs = hc->hs;
    if (!hs->logfp || hs->no_log) return;
    char date[100];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(date, sizeof(date), "%d/%b/%Y:%H:%M:%S", &tm);
    // The offset is turned from minutes into the hhmm form of the log: 330 gives 5 * 100 + 30,
    // printed as "+0530". The sign is taken first, so that division and remainder work on a
    // positive number.
    long zone = tm.tm_gmtoff / 60;
    char sign = zone < 0 ? '-' : '+';
    if (zone < 0) zone = -zone;
    char bytes[40];
    if (hc->bytes_sent >= 0) snprintf(bytes, sizeof(bytes), "%lld", hc->bytes_sent);
    else snprintf(bytes, sizeof(bytes), "-");
    fprintf(hs->logfp, "%.80s - %.80s [%s %c%04ld] \"%.80s %.300s %.80s\" %d %s \"%.200s\" \"%.200s\"\n",
            httpd_ntoa(hc), hc->remoteuser.empty() ? "-" : hc->remoteuser.c_str(), date, sign,
            zone / 60 * 100 + zone % 60, httpd_method_str(hc->method), logged_url(hc).c_str(), hc->protocol.c_str(),
            hc->status, bytes, hc->referrer.c_str(), hc->useragent.c_str());
    // Written out after every request, so the log is current even if the process ends abruptly.
    fflush(hs->logfp);
}
}  // namespace

void httpd_end_conn(httpd_conn* hc, time_t now) {
    // A connection that ended before any request was understood or answered has neither a method
    // nor a status, and leaves no line in the log.
    if (hc->method != METHOD_UNKNOWN || hc->status) access_log_write(hc);
    if (hc->file_address) {
        fcache_unmap(hc->file_address, now);
        hc->file_address = nullptr;
    }
    // A hooked connection's descriptor is left open here. Setting conn_fd to -1 in both cases
    // keeps a later call from closing a number the system may have given to another connection.
    if (!hc->hooked && hc->conn_fd >= 0) close(hc->conn_fd);
    hc->conn_fd = -1;
}
