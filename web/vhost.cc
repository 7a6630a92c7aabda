// Virtual hosts (see vhost.h). The host folder is only ever opened beneath
// the web root's descriptor, like every other name.
#include "web/vhost.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>

#include "web/httpd.h"
#include "web/wlog.h"

// Turns the host a request names into a folder below the web root and back again. vhost_map takes
// reqhost, then hdrhost, then the connection's local address, has vhost_name_ok confirm it can
// serve as a single path component, and puts it before the file name. vhost_url_path strips that
// folder off again.
int vhost_name_ok(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos)
        return 0;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return 0;
    return 1;
}

int vhost_map(httpd_conn* hc) {
    std::string host = !hc->reqhost.empty() ? hc->reqhost : hc->hdrhost;
    size_t colon = host.find(':');
    if (colon != std::string::npos) host.erase(colon);
    // Also reached for a bare port such as ":80".
    if (host.empty()) {
        struct sockaddr_in local;
        socklen_t len = sizeof(local);
        char text[INET_ADDRSTRLEN];
        if (getsockname(hc->conn_fd, (struct sockaddr*)&local, &len) < 0 ||
            !inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text))) {
            WLOG(LOG_ERR, "getsockname - %m");
            printf("\n vhost_map erro on 'httpd_parse_request'");
            httpd_send_err(hc, 500, "Internal Error", "",
                           "There was an unusual problem serving the requested URL '%.80s'.\n", hc->encodedurl.c_str());
            return -1;
        }
        host = text;
    }
    // Folders are looked up in lower case, so "A.org" leads to "a.org".
    for (char& c : host) c = (char)tolower((unsigned char)c);
    if (!vhost_name_ok(host)) {
        httpd_send_err(hc, 400, httpd_err400title, "", httpd_err400form, "");
        return -1;
    }
    if (!hc->tildemapped) {
        hc->hostdir = host;
        // The root "." becomes "a.org/", without the dot.
        hc->expnfilename = hc->hostdir + "/" + (hc->origfilename == "." ? "" : hc->origfilename);
    }
    // Points into hostdir, so it dangles once that string changes.
    hc->hostname = hc->hostdir.c_str();
    return 0;
}

const char* vhost_url_path(const httpd_conn* hc, const std::string& name) {
    const std::string& dir = hc->hostdir;
    // The slash test keeps "a.org" from matching "a.organ/x".
    if (hc->hs->vhost && !dir.empty() && name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 &&
        name[dir.size()] == '/') {
        const char* rest = name.c_str() + dir.size() + 1;
        return *rest ? rest : ".";
    }
    return name.c_str();
}
