// Fuzz target: a byte stream of the RTSP connection through the connection
// reader, pushed in the piece sizes the first byte picks. Frames must lie
// inside the buffer and match their header; replies must be complete; the
// reader must always make progress.
#include <cstdlib>
#include <cstring>

#include "rtsp_demux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t chunk = 1u + data[0] * 8u;
    data++;
    size--;
    RTSP_DEMUX_S* d = rtsp_demux_create(-1);
    if (d == nullptr) return 0;
    size_t off = 0;
    for (;;) {
        RTSP_DEMUX_FRAME_S f;
        int rc = rtsp_demux_next(d, &f);
        if (rc == RTSP_DEMUX_FRAME) {
            if (f.pData < d->pBuf + 4 || f.pData + f.u32Len > d->pBuf + RTSP_DEMUX_BUF) abort();
            if (f.pData[-4] != '$' || (((uint32_t)f.pData[-2] << 8) | f.pData[-1]) != f.u32Len) abort();
        } else if (rc == RTSP_DEMUX_REPLY || rc == RTSP_DEMUX_REQUEST) {
            if (strlen(rtsp_parser_body(d->pstParser)) > (size_t)rtsp_parser_body_length(d->pstParser)) abort();
        } else if (rc == RTSP_DEMUX_NONE) {
            if (off == size) break;
            size_t n = chunk < size - off ? chunk : size - off;
            uint32_t took = rtsp_demux_push(d, data + off, (uint32_t)n);
            if (took == 0) abort();  // the reader never fills up while it waits for more
            off += took;
        }
        if (d->u32Start > d->u32End || d->u32End > RTSP_DEMUX_BUF) abort();
    }
    rtsp_demux_destroy(d);
    return 0;
}
