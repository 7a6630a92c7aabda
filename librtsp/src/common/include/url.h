// URL record of the stream library: scheme, host, port, path and query
// parameters of an RTSP URL, with percent-coding.
#ifndef RX_RTSP_COMMON_URL_H
#define RX_RTSP_COMMON_URL_H

#include <cstdint>

constexpr int URL_PARAM_MAX = 128;     // query parameters kept
constexpr int URL_SCRATCH_SIZE = 2048;  // decode/encode scratch (2047 characters)

typedef struct URL_PARAM_S {
    char* pszName;   // owned, percent-decoded
    char* pszValue;  // owned, percent-decoded
} URL_PARAM_S;

typedef struct URL_S {
    int32_t s32Port;  // 0 when the URL names none
    char* pszScheme;  // owned or NULL
    char* pszHost;    // owned ("" when the text has no host)
    char* pszPath;    // owned, always begins with '/'
    URL_PARAM_S astParams[URL_PARAM_MAX];
    int32_t s32ParamCount;
    char azScratch[URL_SCRATCH_SIZE];
} URL_S;

// Splits text into a new record (release with url_free); NULL only when
// memory is short. Any text yields a record.
URL_S* url_parse(const char* pszText);
void url_free(URL_S* pstUrl);

const char* url_getscheme(const URL_S* pstUrl);
const char* url_gethost(const URL_S* pstUrl);
const char* url_getpath(const URL_S* pstUrl);
// The port, 0 when none was given, -1 for a NULL record.
int32_t url_getport(const URL_S* pstUrl);
int32_t url_getparam_count(const URL_S* pstUrl);
// Parameter s32Index: 0, or -1 outside 0..count-1. Either output may be NULL.
int32_t url_getparam(const URL_S* pstUrl, int32_t s32Index, const char** ppszName, const char** ppszValue);

// Writes path and query ("?n=v&n=v", percent-encoded) into buf. 0, or -1 when
// the path does not begin with '/' or the text does not fit.
int32_t url_geturlpath(URL_S* pstUrl, char* pszBuf, int32_t s32Size);
// Writes "scheme://host:port" and the path with its query into buf. Returns
// the length written before the path, -1 for a NULL buffer, record or host,
// or (buffer not written) the needed estimate when s32Size is smaller than
// scheme + host + path lengths + parameter count + 8.
int32_t url_geturl(URL_S* pstUrl, char* pszBuf, int32_t s32Size);

// Percent-coding; s32Len -1 means up to the terminator. 0, or -1 (see url.cc).
int32_t url_encode(const char* pszSrc, int32_t s32Len, char* pszOut, int32_t s32Size);
int32_t url_decode(const char* pszSrc, int32_t s32Len, char* pszOut, int32_t s32Size);

// Setters (each replaces the field with a copy; 0, or -1 when memory is short)
// and the append of one parameter (-1 also when 128 are held).
int32_t url_setscheme(URL_S* pstUrl, const char* pszScheme);
int32_t url_sethost(URL_S* pstUrl, const char* pszHost);
int32_t url_setpath(URL_S* pstUrl, const char* pszPath);
int32_t url_setport(URL_S* pstUrl, int32_t s32Port);
int32_t url_addparam(URL_S* pstUrl, const char* pszName, const char* pszValue);

#endif  // RX_RTSP_COMMON_URL_H
