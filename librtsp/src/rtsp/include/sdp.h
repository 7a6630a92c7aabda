// Session description (RFC 4566) parser: one copy of the text, cut in place,
// and a record of session-level and media-level fields pointing into it.
#ifndef RX_RTSP_CLIENT_SDP_H
#define RX_RTSP_CLIENT_SDP_H

#include <cstdint>
#include <cstdlib>

constexpr uint32_t SDP_TEXT_MAX = 64 * 1024;  // longer descriptions are refused

// A list whose first N entries live in the record and the rest in an array
// that grows by 8 entries.
template <typename T, int N>
struct SDP_LIST_S {
    int32_t count;
    T inl[N];
    T* extra;
    int32_t extraCap;

    T* at(int32_t i) { return i < N ? &inl[i] : &extra[i - N]; }
    const T* at(int32_t i) const { return i < N ? &inl[i] : &extra[i - N]; }
    // A new zeroed entry at the end, or NULL when memory is short.
    T* push() {
        if (count >= N && count - N == extraCap) {
            T* grown = (T*)realloc(extra, sizeof(T) * (size_t)(extraCap + 8));
            if (grown == nullptr) return nullptr;
            extra = grown;
            extraCap += 8;
        }
        T* e = at(count++);
        *e = T();
        return e;
    }
    void release() {
        free(extra);
        extra = nullptr;
        extraCap = 0;
    }
};

typedef struct SDP_ATTR_S {
    char* name;
    char* value;  // "" for a flag attribute
} SDP_ATTR_S;

typedef struct SDP_PAIR_S {  // b= (type, value), k= (method, key), z= (adjustment, offset)
    char* first;
    char* second;  // b= and k=: NULL without ':'
} SDP_PAIR_S;

typedef struct SDP_CONNECTION_S {
    char* network;   // "IN"
    char* addrtype;  // "IP4", "IP6"
    char* address;
} SDP_CONNECTION_S;

typedef struct SDP_REPEAT_S {
    char* interval;
    char* duration;
    SDP_LIST_S<char*, 1> offsets;
} SDP_REPEAT_S;

typedef struct SDP_TIME_S {
    char* start;
    char* stop;
    SDP_LIST_S<SDP_REPEAT_S, 1> repeats;
    SDP_LIST_S<SDP_PAIR_S, 1> zones;
} SDP_TIME_S;

typedef struct SDP_MEDIA_S {
    char* media;
    char* port;
    char* proto;
    SDP_LIST_S<char*, 5> formats;
    char* information;
    SDP_LIST_S<SDP_CONNECTION_S, 1> connections;
    SDP_LIST_S<SDP_ATTR_S, 5> attributes;
    SDP_LIST_S<SDP_PAIR_S, 1> bandwidths;
    SDP_PAIR_S key;
} SDP_MEDIA_S;

typedef struct SDP_S {
    char* raw;     // the copy of the text
    uint32_t pos;  // parse position in the copy
    int32_t version;
    struct {
        char* username;
        char* session_id;
        char* session_version;
        char* network;
        char* addrtype;
        char* address;
    } origin;
    char* name;
    char* information;
    char* u;
    SDP_LIST_S<char*, 1> emails;
    SDP_LIST_S<char*, 1> phones;
    SDP_CONNECTION_S connection;
    SDP_LIST_S<SDP_PAIR_S, 1> bandwidths;
    SDP_LIST_S<SDP_TIME_S, 1> t;
    SDP_PAIR_S key;
    SDP_LIST_S<SDP_ATTR_S, 5> attributes;
    SDP_LIST_S<SDP_MEDIA_S, 5> media;
} SDP_S;

enum {
    SDP_ADDR_OTHER = 0,
    SDP_ADDR_IP4 = 1,
    SDP_ADDR_IP6 = 2,
};

enum {
    SDP_MEDIA_AUDIO = 1001,
    SDP_MEDIA_VIDEO = 1002,
    SDP_MEDIA_TEXT = 1003,
    SDP_MEDIA_APPLICATION = 1004,
    SDP_MEDIA_MESSAGE = 1005,
};

// Parses text (at most SDP_TEXT_MAX bytes); NULL when malformed or memory is
// short. Parsing stops at the end or at an empty line. The texts of s=, i=,
// u= and e= keep their trailing blanks; p= loses them.
SDP_S* sdp_parse(const char* pszText);
void sdp_destroy(SDP_S* pstSdp);

// Media type code of a name ("audio" 1001 ... "message" 1005, any case),
// judged by its first letter otherwise, or its decimal value ("96" gives 96).
int32_t sdp_type_code(const char* pszText);

int32_t sdp_media_count(const SDP_S* pstSdp);
// Writes up to s32Capacity formats (as type codes) and returns the media's
// format count, or -1 for a bad media index.
int32_t sdp_media_formats(const SDP_S* pstSdp, int32_t s32Media, int32_t* ps32Values, int32_t s32Capacity);
// First media attribute of that name (case-sensitive): its value, "" for a
// flag, or NULL.
const char* sdp_media_attribute(const SDP_S* pstSdp, int32_t s32Media, const char* pszName);
typedef void (*SDP_ATTR_FN)(void* pArg, const char* pszName, const char* pszValue);
// Calls fn for every attribute of the media with that name (every one when
// pszName is NULL). 0, or -1 for a bad media index.
int32_t sdp_media_attributes(const SDP_S* pstSdp, int32_t s32Media, const char* pszName, SDP_ATTR_FN fn,
                             void* pArg);
// First session attribute of that name (case-sensitive), or NULL.
const char* sdp_attribute(const SDP_S* pstSdp, const char* pszName);

// The accessors below give a field, a count, or the entry at an index; a
// missing field or an index out of range gives NULL, or -1 where the result
// is a number (a count of a list that is merely empty is 0). Out parameters
// are written only on success.
int32_t sdp_version(const SDP_S* pstSdp);
// o=: 0 with all six fields, or -1 without an o= line.
int32_t sdp_origin_get(const SDP_S* pstSdp, const char** ppszUser, const char** ppszSessionId,
                       const char** ppszSessionVersion, const char** ppszNetwork, const char** ppszAddrType,
                       const char** ppszAddress);
const char* sdp_session_name(const SDP_S* pstSdp);
const char* sdp_information(const SDP_S* pstSdp);  // the session's i=
const char* sdp_uri(const SDP_S* pstSdp);
int32_t sdp_email_count(const SDP_S* pstSdp);
const char* sdp_email_get(const SDP_S* pstSdp, int32_t s32Index);
int32_t sdp_phone_count(const SDP_S* pstSdp);
const char* sdp_phone_get(const SDP_S* pstSdp, int32_t s32Index);
// The session's c=: 0 with all three fields, or -1 without one.
int32_t sdp_connection_get(const SDP_S* pstSdp, const char** ppszNetwork, const char** ppszAddrType,
                           const char** ppszAddress);
// 1 when the session's network type is the Internet ("IN"), else 0 (also
// without a c= line).
int32_t sdp_connection_network_is_inet(const SDP_S* pstSdp);
// SDP_ADDR_IP4 for "IP4", SDP_ADDR_IP6 for "IP6", else SDP_ADDR_OTHER (also
// without a c= line).
int32_t sdp_connection_addrtype(const SDP_S* pstSdp);
// The session's address up to any '/' (TTL, count), terminated, into buf: 0,
// or -1 without a c= line or when it does not fit s32Size bytes (never cut).
int32_t sdp_connection_address(const SDP_S* pstSdp, char* pszBuf, int32_t s32Size);
// b=: the value of entry s32Index as an integer, or -1 without that entry
// or when its value is missing or not a number; *ppszType gets the entry's
// type whenever the entry exists.
int32_t sdp_bandwidth_count(const SDP_S* pstSdp);
int32_t sdp_bandwidth_get(const SDP_S* pstSdp, int32_t s32Index, const char** ppszType);
// t=: 0 with start and stop, or -1.
int32_t sdp_time_count(const SDP_S* pstSdp);
int32_t sdp_time_get(const SDP_S* pstSdp, int32_t s32Time, const char** ppszStart, const char** ppszStop);
// r= lines of time s32Time: count, then interval and duration of one, which
// returns its offset count (or -1); then its offsets by index.
int32_t sdp_repeat_count(const SDP_S* pstSdp, int32_t s32Time);
int32_t sdp_repeat_get(const SDP_S* pstSdp, int32_t s32Time, int32_t s32Repeat, const char** ppszInterval,
                       const char** ppszDuration);
const char* sdp_repeat_offset(const SDP_S* pstSdp, int32_t s32Time, int32_t s32Repeat, int32_t s32Offset);
// z= pairs of time s32Time: count, then one pair: 0, or -1.
int32_t sdp_timezone_count(const SDP_S* pstSdp, int32_t s32Time);
int32_t sdp_timezone_get(const SDP_S* pstSdp, int32_t s32Time, int32_t s32Zone, const char** ppszAdjustment,
                         const char** ppszOffset);
int32_t sdp_attribute_count(const SDP_S* pstSdp);
int32_t sdp_attribute_get(const SDP_S* pstSdp, int32_t s32Index, const char** ppszName, const char** ppszValue);
// Calls fn for every session attribute of that name (every one when pszName
// is NULL). 0, or -1 without a record or callback.
int32_t sdp_attributes(const SDP_S* pstSdp, const char* pszName, SDP_ATTR_FN fn, void* pArg);
int32_t sdp_media_type(const SDP_S* pstSdp, int32_t s32Media);
int32_t sdp_media_port(const SDP_S* pstSdp, int32_t s32Media);
const char* sdp_media_proto(const SDP_S* pstSdp, int32_t s32Media);
// The media's first c= address, else the session's; NULL when none.
const char* sdp_media_address(const SDP_S* pstSdp, int32_t s32Media);
// The tests of sdp_connection_network_is_inet and sdp_connection_addrtype on
// the connection sdp_media_address reads; -1 for a bad media index.
int32_t sdp_media_network_is_inet(const SDP_S* pstSdp, int32_t s32Media);
int32_t sdp_media_addrtype(const SDP_S* pstSdp, int32_t s32Media);
// The media's b= lines, as sdp_bandwidth_count and sdp_bandwidth_get.
int32_t sdp_media_bandwidth_count(const SDP_S* pstSdp, int32_t s32Media);
int32_t sdp_media_bandwidth_get(const SDP_S* pstSdp, int32_t s32Media, int32_t s32Index, const char** ppszType);

#endif  // RX_RTSP_CLIENT_SDP_H
