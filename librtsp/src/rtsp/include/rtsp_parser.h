// Incremental parser of RTSP messages (replies; the request mode exists for
// completeness) and the lookups on a complete message.
//
// The collected text is capped at the module-wide size limit (head plus body,
// RTSP_PARSER_MAX unless set otherwise); names and values are terminated in place so they can be handed out as
// texts valid until the next reset or input.
#ifndef RX_RTSP_CLIENT_RTSP_PARSER_H
#define RX_RTSP_CLIENT_RTSP_PARSER_H

#include <cstdint>

constexpr uint32_t RTSP_PARSER_MAX = 64 * 1024;        // default size limit: head plus body of one message
constexpr uint32_t RTSP_PARSER_MAX_LOWEST = 1024;      // range of the setting
constexpr uint32_t RTSP_PARSER_MAX_HIGHEST = 256u << 20;

enum {
    RTSP_PARSER_REQUEST = 1,   // message begins with a method
    RTSP_PARSER_RESPONSE = 2,  // message begins with "RTSP/x.y code reason"
};

// Results of rtsp_parser_input.
enum {
    RTSP_PARSER_DONE = 0,
    RTSP_PARSER_MORE = 1,
    RTSP_PARSER_ERROR = -1,
    RTSP_PARSER_NOMEM = 12,
};

// Parser states: 0..4 start line, 100..104 header lines, 200..209 chunked
// body, 300 complete.
enum {
    RTSP_PARSE_START = 0,
    RTSP_PARSE_HEADER = 100,
    RTSP_PARSE_BODY = 150,
    RTSP_PARSE_CHUNK_SIZE = 200,
    RTSP_PARSE_CHUNK_DATA = 203,
    RTSP_PARSE_CHUNK_TRAILER = 205,
    RTSP_PARSE_DONE = 300,
};

typedef struct RTSP_HEADER_S {
    uint32_t u32Name, u32NameLen;    // positions in the buffer
    uint32_t u32Value, u32ValueLen;
} RTSP_HEADER_S;

typedef struct RTSP_PARSER_S {
    char* pBuf;  // collected bytes, always terminated
    uint32_t u32Len, u32Cap;
    uint32_t u32Mode;   // RTSP_PARSER_REQUEST or RTSP_PARSER_RESPONSE
    uint32_t u32State;  // RTSP_PARSE_*
    uint32_t u32Pos;    // start of the next unparsed line
    uint32_t u32Scan;   // where the search for the next LF resumes
    uint32_t u32ChunkPos, u32ChunkSize, u32ChunkStart;  // chunked body: read position, size, decoded end
    int32_t s32VerMinor, s32VerMajor;
    int32_t s32Status;                  // response: status code
    uint32_t u32Reason, u32ReasonLen;   // response: reason phrase
    char azMethod[16];                  // request: method (cut at 15)
    uint32_t u32Uri, u32UriLen;         // request: URI
    RTSP_HEADER_S* pstHeaders;
    uint32_t u32HeaderCount, u32HeaderCap;
    int32_t s32BodyLen;    // -1 while not given
    uint32_t u32Body;      // start of the body
    int32_t s32Close;      // -1 not given, 1 "close", 0 other
    int32_t s32Chunked;    // Transfer-Encoding is chunked
    uint32_t u32ContentEncoding, u32TransferEncoding, u32SetCookie, u32Location;  // value positions, 0 absent
    uint32_t u32Max;       // size limit of this message, taken from the setting at reset
} RTSP_PARSER_S;

// Size limit of one message, module-wide; a parser takes it at each reset.
// Set: 0, or -1 (unchanged) outside RTSP_PARSER_MAX_LOWEST..RTSP_PARSER_MAX_HIGHEST.
int32_t rtsp_parser_set_max_size(uint32_t u32Bytes);
uint32_t rtsp_parser_get_max_size(void);

RTSP_PARSER_S* rtsp_parser_create(int32_t s32Mode);
// Forgets everything of the last message.
void rtsp_parser_reset(RTSP_PARSER_S* pstParser);
int32_t rtsp_parser_destroy(RTSP_PARSER_S* pstParser);

// Takes up to *ps32Length bytes and parses as far as they go. Returns
// RTSP_PARSER_DONE, _MORE, _ERROR (malformed, over the cap, or input while a
// complete message waits for a reset) or _NOMEM. *ps32Length becomes the
// number of bytes taken: on DONE the bytes behind the message are not taken
// and stay the caller's (the next message, interleaved frames). A message
// without Content-Length (and not chunked) has an empty body.
int32_t rtsp_parser_input(RTSP_PARSER_S* pstParser, const char* pData, int32_t* ps32Length);

int32_t rtsp_parser_status_code(const RTSP_PARSER_S* pstParser);
// The body text (terminated), "" when there is none.
const char* rtsp_parser_body(const RTSP_PARSER_S* pstParser);
// The value of the first header of that name (any case), or NULL.
const char* rtsp_parser_header(const RTSP_PARSER_S* pstParser, const char* pszName);

int32_t rtsp_parser_version(const RTSP_PARSER_S* pstParser, int32_t* ps32Major, int32_t* ps32Minor);
const char* rtsp_parser_reason(const RTSP_PARSER_S* pstParser);
const char* rtsp_parser_method(const RTSP_PARSER_S* pstParser);
const char* rtsp_parser_uri(const RTSP_PARSER_S* pstParser);
int32_t rtsp_parser_header_count(const RTSP_PARSER_S* pstParser);
// Header s32Index: 0 with name and value, or 22 for an index out of range.
int32_t rtsp_parser_header_by_index(const RTSP_PARSER_S* pstParser, int32_t s32Index, const char** ppszName,
                                    const char** ppszValue);
// The header's value as a decimal integer: 0, or -1 when absent or not a number.
int32_t rtsp_parser_header_int(const RTSP_PARSER_S* pstParser, const char* pszName, int32_t* ps32Value);
// Body length; 0 without a given length.
int32_t rtsp_parser_body_length(const RTSP_PARSER_S* pstParser);
int32_t rtsp_parser_connection_close(const RTSP_PARSER_S* pstParser);
const char* rtsp_parser_content_encoding(const RTSP_PARSER_S* pstParser);
const char* rtsp_parser_transfer_encoding(const RTSP_PARSER_S* pstParser);
const char* rtsp_parser_set_cookie(const RTSP_PARSER_S* pstParser);
const char* rtsp_parser_location(const RTSP_PARSER_S* pstParser);

#endif  // RX_RTSP_CLIENT_RTSP_PARSER_H
