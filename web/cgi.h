// External CGI programs: the environment and arguments of a run, the child
// with its interposers for the request body and the program's output, the
// time limit with its interrupt and kill, and the reaping of the children.
#ifndef RX_WEB_CGI_H
#define RX_WEB_CGI_H

#include <string>
#include <vector>

struct httpd_conn;

// Time limits of a run, ms: interrupted (SIGINT) after int_ms, killed
// (SIGKILL) kill_ms after that. Taken at each server start.
void cgi_setup(long int_ms, long kill_ms);
// Runs the program named by hc->expnfilename (a file beneath the web root
// that others may execute) for the parsed request. 0: the child answers on
// the connection's socket (the caller closes its own copy); -1: refused, the
// error response is queued.
int cgi_start(httpd_conn* hc);
// Reaps the finished children without blocking; each lowers the CGI count.
void cgi_reap(void);
// The same, when the child signal came since the last call. The handler is
// installed (process-wide) when the first program starts, and the program's
// own comes back at cgi_stop_all: a handler would otherwise interrupt the
// waits of the program's other threads whenever one of its commands ends.
void cgi_reap_signalled(void);
// Children running now.
int cgi_running(void);
// Kills and reaps every child still running (server shut-down); puts the
// program's child signal handler back.
void cgi_stop_all(void);

// The environment of a run, "NAME=value" each, in the order programs see it.
std::vector<std::string> cgi_env_build(const httpd_conn* hc);
// argv[0] the program's name, then, for a query without "=", its "+"-separated
// words, each %-decoded.
std::vector<std::string> cgi_args_build(const httpd_conn* hc);
// The status line of a program's output head: "HTTP/" gives the number after
// its first blank, a "Location:" line 302, a "Status:" line its number; 200
// otherwise. *skip is the length of a leading "HTTP/" line (replaced by ours).
int cgi_output_status(const char* head, size_t len, size_t* skip);
// Title of a status code in answers built from program output.
const char* cgi_status_title(int status);

#endif  // RX_WEB_CGI_H
