// Virtual hosts: each request is served from the folder of its host name
// beneath the web root.
#ifndef RX_WEB_VHOST_H
#define RX_WEB_VHOST_H

#include <string>

struct httpd_conn;

// Chooses the request's host name (the absolute URL's host, else the Host
// header, else the local address of the socket), lower-cased and without a
// port, makes it the host folder and maps the expanded file name into it.
// 0, or -1 with the error response queued (400 for a name that could leave
// its folder, 500 when the local address is unknown).
int vhost_map(httpd_conn* hc);
// 1 when name may be a folder name: not empty, no "/", no "..", no leading
// ".", no NUL or other control byte.
int vhost_name_ok(const std::string& name);
// The name relative to the request's host folder (what path rules match),
// name itself without virtual hosts.
const char* vhost_url_path(const httpd_conn* hc, const std::string& name);

#endif  // RX_WEB_VHOST_H
