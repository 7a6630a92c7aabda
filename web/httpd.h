// The per-connection layer of the web server: the server and connection
// records, accepting, the completeness scanner, request parsing, the response
// buffer and header builder, path authentication, the internal CGI hook,
// static files, listings and error pages.
#ifndef RX_WEB_HTTPD_H
#define RX_WEB_HTTPD_H

#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "web/fcache.h"
#include "web/webd.h"

#define SERVER_SOFTWARE "webd/1.0"
#define SERVER_ADDRESS "http://127.0.0.1/"

typedef struct httpd_server {
    std::string binding_hostname;  // "" all IPv4 addresses
    std::string server_hostname;
    unsigned short port;
    unsigned short https_port;     // 0: no HTTPS listener
    std::string cgi_pattern;
    int cgi_limit;
    int cgi_count;
    std::string charset;
    std::string p3p;
    int max_age;
    std::string cwd;               // web root, absolute, ending in "/"
    int root_fd;                   // directory descriptor of the web root
    int listen4_fd, listen6_fd, listen4_tls_fd, listen6_tls_fd;
    int no_log;
    FILE* logfp;
    int no_symlink_check;
    int vhost;
    int global_passwd;
    std::string url_pattern;       // referrer check: names served to local referrers only; "" no check
    std::string local_pattern;     // referring hosts taken as local; "" the host name
    int no_empty_referrers;        // a request without a referrer host is refused
} httpd_server;

enum { METHOD_UNKNOWN = 0, METHOD_GET = 1, METHOD_HEAD = 2, METHOD_POST = 3 };

// The request's texts are copies: the read buffer may still grow (and move)
// for the body of an internal request after the head is parsed.
typedef struct httpd_conn {
    int initialized;
    httpd_server* hs;
    struct sockaddr_in client_addr;
    char* read_buf;
    size_t read_size, read_idx, checked_idx;  // body starts at checked_idx once parsed
    int checked_state;
    int method;
    int status;
    long long bytes_to_send;
    long long bytes_sent;
    std::string encodedurl;        // the URL as requested
    std::string decodedurl;
    std::string protocol;
    std::string origfilename;      // decoded path without "/" and query, cleaned
    std::string expnfilename;
    std::string encodings;
    std::string pathinfo;
    std::string query;
    std::string referrer;
    std::string useragent;
    std::string accept;
    std::string accepte;
    std::string acceptl;
    std::string cookie;
    std::string contenttype;
    std::string reqhost;
    std::string hdrhost;
    std::string hostdir;
    std::string authorization;
    std::string remoteuser;
    std::string response;          // pending response bytes
    size_t response_off;           // bytes of response already sent
    time_t if_modified_since, range_if;
    long long contentlength;       // -1 none
    std::string type;
    const char* hostname;
    int mime_flag;                 // 0 for HTTP/0.9
    int one_one;
    int got_range;
    int tildemapped;
    long long first_byte_index, last_byte_index;
    int keep_alive;
    int should_linger;
    struct stat sb;
    int conn_fd;
    void* ssl_ctx;
    int is_ssl;
    Map* file_address;             // cached file being sent, or nullptr
    int hooked;                    // the raw request hook owns the socket
    int parsed;                    // request line and headers parsed
    int internal;                  // path under "cgi-bin/"
    int rules_seen;                // the rules file exists; its identity below
    dev_t rules_dev;
    ino_t rules_ino;
} httpd_conn;

constexpr size_t HTTPD_HEAD_MAX = 50000;   // request line and headers
constexpr size_t HTTPD_READ_FIRST = 1024;  // first request buffer (most heads fit), doubled as needed
constexpr size_t HTTPD_READ_MAX = HTTPD_HEAD_MAX + 100;  // what the read buffer holds of a request

extern const char* httpd_err400title;
extern const char* httpd_err400form;
extern const char* httpd_err408title;
extern const char* httpd_err408form;
extern const char* httpd_err503title;
extern const char* httpd_err503form;

// 0 failure (errno kept when accept itself failed), 1 accepted, 2 nothing pending.
enum { GC_FAIL = 0, GC_OK = 1, GC_NO_MORE = 2 };
int httpd_get_conn(httpd_server* hs, int listen_fd, httpd_conn* hc, int is_ssl);
// 0 incomplete, 1 complete, 2 malformed.
enum { GR_NO_REQUEST = 0, GR_GOT_REQUEST = 1, GR_BAD_REQUEST = 2 };
int httpd_got_request(httpd_conn* hc);
// 0 parsed, -1 refused (error response queued).
int httpd_parse_request(httpd_conn* hc);
// 0 served or queued, -1 refused or ended (with nothing queued for internal
// paths over 255 bytes).
int httpd_serve_request(httpd_conn* hc, time_t now);
void httpd_send_err(httpd_conn* hc, int status, const char* title, const char* extraheads, const char* form,
                    const char* arg);
void httpd_build_header(httpd_conn* hc, int status, const char* title, const char* encodings,
                        const char* extraheads, const char* type, long long length, time_t mod);
void httpd_append_response(httpd_conn* hc, const char* str, size_t len);
void httpd_prepend_response(httpd_conn* hc, const char* str, size_t len);
// Writes the pending response without blocking; 1 when all is out, 0 when
// bytes remain (the caller waits for the socket), -1 on a write error.
int httpd_flush_response(httpd_conn* hc);
int httpd_response_printf(httpd_conn* hc, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void httpd_end_conn(httpd_conn* hc, time_t now);
char* httpd_next_line(httpd_conn* hc);
const char* httpd_ntoa(const httpd_conn* hc);
const char* httpd_method_str(int method);
int httpd_set_ndelay(int fd);
// -1 refused (401/403 queued), 0 not protected, 1 accepted.
int path_auth_check(httpd_conn* hc, const char* path);
// Bytes of the request buffer grown to hold at least want bytes, or -1.
int httpd_grow_read_buf(httpd_conn* hc, size_t want);

// Registered procedures (kept across restarts).
InternalCgiProc httpd_internal_proc(void);
AuthProc httpd_auth_proc(void);
RawRequestProc httpd_raw_proc(void);
// Bytes of head and body held for this internal request before its procedure runs.
long long httpd_body_limit(const httpd_conn* hc);
// Body bytes of the request already in the read buffer (at most its length).
long long httpd_body_held(const httpd_conn* hc);

httpd_server* httpd_server_new(const WEBD_SETTINGS_S* set, const std::string& cwd, int root_fd, int* err);
void httpd_server_free(httpd_server* hs);

#endif  // RX_WEB_HTTPD_H
