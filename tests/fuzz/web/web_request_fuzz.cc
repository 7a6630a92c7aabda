// Fuzz entry for the completeness scanner and the request parser: the input
// arrives in two reads (split at its first byte's value), is scanned, and a
// complete request is parsed and its response header built.
#include <cstdint>
#include <cstring>

#include "web/libhttpd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static httpd_server hs;
    hs.charset = "UTF-8";
    hs.max_age = -1;
    hs.root_fd = -1;  // no files: error pages are the built-in ones
    httpd_conn* hc = new httpd_conn();
    hc->conn_fd = -1;
    hc->hs = &hs;
    if (httpd_grow_read_buf(hc, size + 1) < 0) {
        delete hc;
        return 0;
    }
    size_t split = size ? data[0] % (size + 1) : 0;
    int gr = GR_NO_REQUEST;
    size_t parts[2] = {split, size - split};
    size_t off = 0;
    for (size_t p : parts) {
        memcpy(hc->read_buf + hc->read_idx, data + off, p);
        hc->read_idx += p;
        off += p;
        gr = httpd_got_request(hc);
        if (gr != GR_NO_REQUEST) break;
    }
    hc->read_buf[hc->read_idx] = '\0';
    hc->protocol = "UNKNOWN";
    hc->encodedurl = "";
    hc->referrer = hc->useragent = hc->acceptl = hc->cookie = hc->contenttype = hc->authorization = "";
    hc->if_modified_since = hc->range_if = -1;
    hc->contentlength = -1;
    hc->last_byte_index = -1;
    hc->mime_flag = 1;
    if (gr == GR_GOT_REQUEST && httpd_parse_request(hc) == 0)
        httpd_build_header(hc, 200, "OK", "", "", "text/plain; charset=%s", 10, 0);
    free(hc->read_buf);
    delete hc;
    return 0;
}
