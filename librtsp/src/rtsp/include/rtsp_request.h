// Composer of RTSP request texts. Every request the client sends is made
// here, so no text from a server or an SDP can break out of its line.
#ifndef RX_RTSP_CLIENT_RTSP_REQUEST_H
#define RX_RTSP_CLIENT_RTSP_REQUEST_H

#include <cstdint>

// 1 when uri can stand in a request line: not empty, no space, CR, LF or
// other control character; else 0.
int32_t rtsp_request_uri_ok(const char* pszUri);

// Writes "<method> <uri> RTSP/1.0\r\n" followed by the header lines that
// pszHeaderFmt and its arguments make (they end with the empty line).
// Returns the length, or -1 (out holds "") when the method is not a token,
// the URI is refused, the header text holds a bare CR or LF, a control
// character or an empty line before its end, or the text does not fit.
// Arguments may carry whole CRLF-ended header lines (the Range and Speed
// lines of PLAY); server text cannot, as the reply parser splits at LF and a
// CR left inside a value is refused here.
int32_t rtsp_request_compose(char* pszOut, uint32_t u32Size, const char* pszMethod, const char* pszUri,
                             const char* pszHeaderFmt, ...) __attribute__((format(printf, 5, 6)));

#endif  // RX_RTSP_CLIENT_RTSP_REQUEST_H
