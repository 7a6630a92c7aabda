// Ini engine: dictionary, reader and writer (see ini.h).
#include "app/ini.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/str_util.h"
#include "platform/platform.h"

namespace {

char* CopyText(const char* pszText) {
    return pszText == nullptr ? nullptr : strdup(pszText);
}

// Index position of key: where it is filed, or (*pbFound false) the free
// entry where it would go. The index is never full (>= half free).
int32_t IndexProbe(const INI_DICT_S* d, const char* pszKey, uint32_t u32Hash, bool* pbFound) {
    uint32_t u32Mask = (uint32_t)d->s32IndexSize - 1;
    int32_t s32Gone = -1;
    for (uint32_t u32At = u32Hash & u32Mask;; u32At = (u32At + 1) & u32Mask) {
        int32_t s32Slot = d->ps32Index[u32At];
        if (s32Slot == INI_INDEX_FREE) {
            *pbFound = false;
            return s32Gone >= 0 ? s32Gone : (int32_t)u32At;
        }
        if (s32Slot == INI_INDEX_GONE) {
            if (s32Gone < 0) s32Gone = (int32_t)u32At;
        } else if (d->pu32Hashes[s32Slot] == u32Hash && strcmp(d->ppszKeys[s32Slot], pszKey) == 0) {
            *pbFound = true;
            return (int32_t)u32At;
        }
    }
}

// Slot of key, or -1.
int FindSlot(const INI_DICT_S* d, const char* pszKey) {
    bool bFound = false;
    int32_t s32At = IndexProbe(d, pszKey, Dict_Hash(pszKey), &bFound);
    return bFound ? d->ps32Index[s32At] : -1;
}

// (Re)build the index for the current slots: at least twice as many entries
// as slots, no removed marks.
void IndexRebuild(INI_DICT_S* d) {
    int32_t s32Entries = 16;
    while (s32Entries < 2 * d->s32Size) s32Entries *= 2;
    free(d->ps32Index);
    d->ps32Index = static_cast<int32_t*>(malloc((size_t)s32Entries * sizeof(int32_t)));
    if (d->ps32Index == nullptr) abort();
    for (int32_t i = 0; i < s32Entries; ++i) d->ps32Index[i] = INI_INDEX_FREE;
    d->s32IndexSize = s32Entries;
    d->s32IndexUsed = 0;
    for (int32_t i = 0; i < d->s32Size; ++i) {
        if (d->ppszKeys[i] == nullptr) continue;
        bool bFound = false;
        d->ps32Index[IndexProbe(d, d->ppszKeys[i], d->pu32Hashes[i], &bFound)] = i;
        d->s32IndexUsed++;
    }
}

// Grow *pp (u32Old elements of u32Elem bytes) to u32New zeroed elements.
void GrowTable(void** pp, size_t u32Old, size_t u32New, size_t u32Elem) {
    void* pNew = calloc(u32New, u32Elem);
    if (pNew == nullptr) abort();
    memcpy(pNew, *pp, u32Old * u32Elem);
    free(*pp);
    *pp = pNew;
}

void* AllocZeroed(size_t u32Count, size_t u32Elem) {
    void* p = calloc(u32Count, u32Elem);
    if (p == nullptr) abort();
    return p;
}

// Keys whose values the dumps never print.
bool IsSecretKey(const char* pszKey) {
    const char* pszName = strrchr(pszKey, ':');
    return strcasecmp(pszName != nullptr ? pszName + 1 : pszKey, "passwd") == 0;
}

constexpr const char* kHidden = "(hidden)";

const char* ShownValue(const char* pszKey, const char* pszValue) {
    if (pszValue == nullptr) return nullptr;
    return IsSecretKey(pszKey) ? kHidden : pszValue;
}

// Copy pszText to a per-thread buffer of INI_KEY_MAX characters, mapping
// each byte through pfMap.
const char* MapText(const char* pszText, char* pszBuf, int (*pfMap)(int)) {
    if (pszText == nullptr) return nullptr;
    int i = 0;
    for (; i < INI_KEY_MAX && pszText[i] != '\0'; ++i) pszBuf[i] = (char)pfMap((unsigned char)pszText[i]);
    pszBuf[i] = '\0';
    return pszBuf;
}

// Characters of a line the reader takes whole (its line end not counted).
constexpr size_t kLineChars = (size_t)INI_LINE_MAX - 2;

// Length of a key line as the writer writes it (see WriteKey).
size_t KeyLineLength(size_t u32Name, size_t u32Value) {
    return (u32Name > 30 ? u32Name : 30) + 4 + (u32Value > 15 ? u32Value : 15) + 1;
}

// A value as an integer, the way the file's numbers are written: optional
// blanks and sign, then with bDetectBase "0x" hexadecimal, a leading 0
// octal, else decimal. Text after the digits is ignored, no digit gives 0.
// A number outside [INT32_MIN, UINT32_MAX] gives s32Bad; one above INT32_MAX
// wraps (a u32 written with "%u" reads back as the same 32 bits).
int ParseInt(const char* pszValue, bool bDetectBase, int s32Bad) {
    RX_CURSOR_S stCur = {pszValue, pszValue + strlen(pszValue)};
    while (rx_cur_peek(&stCur) >= 0 && isspace(rx_cur_peek(&stCur))) ++stCur.p;
    bool bNegative = rx_cur_take(&stCur, "-", 0) == 1;
    if (!bNegative) rx_cur_take(&stCur, "+", 0);
    const uint64_t u64Limit = bNegative ? (uint64_t)INT32_MAX + 1 : (uint64_t)UINT32_MAX;
    const int s32MaxDigits = INI_KEY_MAX;  // leading zeros are digits too
    uint64_t u64Value = 0;
    int s32Ret = -1;
    RX_CURSOR_S stHex = stCur;
    if (bDetectBase && rx_cur_take(&stHex, "0x", 1) && rx_cur_hex(&stHex, UINT64_MAX, 1, &u64Value) == 0) {
        stCur.p += 2;
        s32Ret = rx_cur_hex(&stCur, u64Limit, s32MaxDigits, &u64Value);
    } else if (bDetectBase && rx_cur_peek(&stCur) == '0') {
        s32Ret = rx_cur_oct(&stCur, u64Limit, s32MaxDigits, &u64Value);
    } else {
        s32Ret = rx_cur_u64(&stCur, u64Limit, s32MaxDigits, &u64Value);
        if (s32Ret != 0 && (rx_cur_peek(&stCur) < '0' || rx_cur_peek(&stCur) > '9')) return 0;  // no digit
    }
    if (s32Ret != 0) return s32Bad;
    uint32_t u32Bits = (uint32_t)u64Value;
    return bNegative ? (int)(0u - u32Bits) : (int)u32Bits;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dictionary layer

INI_DICT_S* Dict_New(int32_t s32Size) {
    if (s32Size < DICT_MIN_SIZE) s32Size = DICT_MIN_SIZE;
    INI_DICT_S* d = static_cast<INI_DICT_S*>(AllocZeroed(1, sizeof(INI_DICT_S)));
    d->s32Size = s32Size;
    d->ppszValues = static_cast<char**>(AllocZeroed((size_t)s32Size, sizeof(char*)));
    d->ppszKeys = static_cast<char**>(AllocZeroed((size_t)s32Size, sizeof(char*)));
    d->pu32Hashes = static_cast<uint32_t*>(AllocZeroed((size_t)s32Size, sizeof(uint32_t)));
    d->s32CommentSize = s32Size;
    d->ppszComments = static_cast<char**>(AllocZeroed((size_t)s32Size, sizeof(char*)));
    d->pu32CommentHashes = static_cast<uint32_t*>(AllocZeroed((size_t)s32Size, sizeof(uint32_t)));
    d->pu8CommentTypes = static_cast<uint8_t*>(AllocZeroed((size_t)s32Size, sizeof(uint8_t)));
    IndexRebuild(d);
    return d;
}

void Dict_Del(INI_DICT_S* d) {
    if (d == nullptr) return;
    for (int32_t i = 0; i < d->s32Size; ++i) {
        free(d->ppszKeys[i]);
        free(d->ppszValues[i]);
    }
    for (int32_t i = 0; i < d->s32CommentSize; ++i) free(d->ppszComments[i]);
    free(d->ppszValues);
    free(d->ppszKeys);
    free(d->pu32Hashes);
    free(d->ppszComments);
    free(d->pu32CommentHashes);
    free(d->pu8CommentTypes);
    free(d->ps32Index);
    free(d);
}

uint32_t Dict_Hash(const char* pszKey) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszKey); *p != '\0'; ++p) {
        h += *p;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

char* Dict_Get(const INI_DICT_S* d, const char* pszKey, char* pszDef) {
    if (d == nullptr || pszKey == nullptr) return pszDef;
    int i = FindSlot(d, pszKey);
    return i < 0 ? pszDef : d->ppszValues[i];
}

char* Dict_GetChar(const INI_DICT_S* d, const char* pszKey, char* pszDef) {
    return Dict_Get(d, pszKey, pszDef);
}

int Dict_GetInt(const INI_DICT_S* d, const char* pszKey, int s32Def) {
    const char* pszValue = Dict_Get(d, pszKey, nullptr);
    return pszValue == nullptr ? s32Def : ParseInt(pszValue, false, s32Def);
}

double Dict_GetDouble(const INI_DICT_S* d, const char* pszKey, double dDef) {
    const char* pszValue = Dict_Get(d, pszKey, nullptr);
    return pszValue == nullptr ? dDef : atof(pszValue);
}

int Dict_Update(INI_DICT_S* d, const char* pszKey, const char* pszValue) {
    if (d == nullptr || pszKey == nullptr) return -1;
    int i = FindSlot(d, pszKey);
    if (i < 0) return -1;
    char* pszCopy = CopyText(pszValue);
    free(d->ppszValues[i]);
    d->ppszValues[i] = pszCopy;
    return 0;
}

int Dict_Add(INI_DICT_S* d, const char* pszKey, const char* pszValue) {
    if (d == nullptr || pszKey == nullptr) return -1;
    uint32_t u32Hash = Dict_Hash(pszKey);
    bool bFound = false;
    IndexProbe(d, pszKey, u32Hash, &bFound);
    if (bFound) return -1;
    if (d->s32Count == d->s32Size) {
        size_t u32Old = (size_t)d->s32Size, u32New = u32Old * 2;
        GrowTable(reinterpret_cast<void**>(&d->ppszValues), u32Old, u32New, sizeof(char*));
        GrowTable(reinterpret_cast<void**>(&d->ppszKeys), u32Old, u32New, sizeof(char*));
        GrowTable(reinterpret_cast<void**>(&d->pu32Hashes), u32Old, u32New, sizeof(uint32_t));
        d->s32Size = (int32_t)u32New;
        IndexRebuild(d);
    } else if (d->s32IndexUsed >= d->s32IndexSize / 4 * 3) {
        IndexRebuild(d);  // too many removed marks
    }
    // The first free slot: slots below the hint are all taken.
    int32_t i = d->s32FreeHint;
    while (d->ppszKeys[i] != nullptr) ++i;  // count < size leaves a free slot
    d->s32FreeHint = i + 1;
    d->ppszKeys[i] = strdup(pszKey);
    d->ppszValues[i] = CopyText(pszValue);
    d->pu32Hashes[i] = u32Hash;
    d->s32Count++;
    int32_t s32At = IndexProbe(d, pszKey, u32Hash, &bFound);
    if (d->ps32Index[s32At] == INI_INDEX_FREE) d->s32IndexUsed++;
    d->ps32Index[s32At] = i;
    return 0;
}

int Dict_Set(INI_DICT_S* d, const char* pszKey, const char* pszValue) {
    if (Dict_Update(d, pszKey, pszValue) == 0) return 0;
    return Dict_Add(d, pszKey, pszValue);
}

int Dict_SetInt(INI_DICT_S* d, const char* pszKey, int s32Value) {
    char azText[32];
    snprintf(azText, sizeof(azText), "%d", s32Value);
    return Dict_Set(d, pszKey, azText);
}

int Dict_SetDouble(INI_DICT_S* d, const char* pszKey, double dValue) {
    char azText[64];
    snprintf(azText, sizeof(azText), "%g", dValue);
    return Dict_Set(d, pszKey, azText);
}

void Dict_Unset(INI_DICT_S* d, const char* pszKey) {
    if (d == nullptr || pszKey == nullptr) return;
    bool bFound = false;
    int32_t s32At = IndexProbe(d, pszKey, Dict_Hash(pszKey), &bFound);
    if (!bFound) return;
    int32_t i = d->ps32Index[s32At];
    d->ps32Index[s32At] = INI_INDEX_GONE;
    if (i < d->s32FreeHint) d->s32FreeHint = i;
    free(d->ppszKeys[i]);
    free(d->ppszValues[i]);
    d->ppszKeys[i] = nullptr;
    d->ppszValues[i] = nullptr;
    d->pu32Hashes[i] = 0;
    d->s32Count--;
}

uint32_t Dict_CommentPlace(const char* pszSection, const char* pszKey) {
    bool bSection = pszSection != nullptr && pszSection[0] != '\0';
    bool bKey = pszKey != nullptr && pszKey[0] != '\0';
    if (!bSection && !bKey) return INI_PLACE_TOP;
    // Named like the key it follows: a key before any section is stored as
    // ":key", so its place never meets section "key" or a section's "a:b".
    std::string strPlace = bSection ? pszSection : "";
    if (bKey) strPlace = strPlace + ":" + pszKey;
    // Keys are stored cut to INI_KEY_MAX characters; places follow them.
    if (strPlace.size() > (size_t)INI_KEY_MAX) strPlace.resize(INI_KEY_MAX);
    return Dict_Hash(strPlace.c_str());
}

int Dict_AddComment(INI_DICT_S* d, const char* pszSection, const char* pszKey, const char* pszText,
                    int s32Type) {
    if (d == nullptr || s32Type < INI_COMMENT_LINE || s32Type > INI_COMMENT_OTHER) return -1;
    if (d->s32CommentCount == d->s32CommentSize) {
        size_t u32Old = (size_t)d->s32CommentSize, u32New = u32Old * 2;
        GrowTable(reinterpret_cast<void**>(&d->ppszComments), u32Old, u32New, sizeof(char*));
        GrowTable(reinterpret_cast<void**>(&d->pu32CommentHashes), u32Old, u32New, sizeof(uint32_t));
        GrowTable(reinterpret_cast<void**>(&d->pu8CommentTypes), u32Old, u32New, sizeof(uint8_t));
        d->s32CommentSize = (int32_t)u32New;
    }
    // Comment records are never removed: the first free slot is the next one.
    int32_t i = d->s32CommentCount;
    d->ppszComments[i] = (pszText == nullptr || pszText[0] == '\0') ? nullptr : strdup(pszText);
    d->pu32CommentHashes[i] = Dict_CommentPlace(pszSection, pszKey);
    d->pu8CommentTypes[i] = (uint8_t)s32Type;
    d->s32CommentCount++;
    return 0;
}

void Dict_Dump(const INI_DICT_S* d, FILE* pOut) {
    if (d == nullptr || pOut == nullptr) return;
    if (d->s32Count < 1) {
        fprintf(pOut, "empty dictionary\n");
        return;
    }
    for (int32_t i = 0; i < d->s32Size; ++i) {
        if (d->ppszKeys[i] == nullptr) continue;
        const char* pszShown = ShownValue(d->ppszKeys[i], d->ppszValues[i]);
        fprintf(pOut, "%20s\t[%s]\n", d->ppszKeys[i], pszShown != nullptr ? pszShown : "UNDEF");
    }
}

// ---------------------------------------------------------------------------
// Text helpers

const char* Ini_StrLower(const char* pszText) {
    static thread_local char s_azBuf[INI_KEY_MAX + 1];
    return MapText(pszText, s_azBuf, tolower);
}

const char* Ini_StrUpper(const char* pszText) {
    static thread_local char s_azBuf[INI_KEY_MAX + 1];
    return MapText(pszText, s_azBuf, toupper);
}

const char* Ini_SkipSpace(const char* pszText) {
    if (pszText == nullptr) return nullptr;
    while (*pszText != '\0' && isspace((unsigned char)*pszText)) ++pszText;
    return pszText;
}

const char* Ini_CropSpace(const char* pszText) {
    static thread_local char s_azBuf[INI_KEY_MAX + 1];
    if (pszText == nullptr) return nullptr;
    size_t n = strnlen(pszText, INI_KEY_MAX);
    memcpy(s_azBuf, pszText, n);
    while (n > 0 && isspace((unsigned char)s_azBuf[n - 1])) --n;
    s_azBuf[n] = '\0';
    return s_azBuf;
}

const char* Ini_StripSpace(const char* pszText) {
    return Ini_CropSpace(Ini_SkipSpace(pszText));
}

// ---------------------------------------------------------------------------
// Ini layer

void Ini_FreeDict(INI_DICT_S* d) {
    Dict_Del(d);
}

int Ini_Writable(const char* pszSection, const char* pszKey, const char* pszValue) {
    if (pszSection != nullptr && strpbrk(pszSection, ":]\r\n") != nullptr) return 0;
    if (pszKey == nullptr) return 1;
    // A key line must not read as a section or comment line.
    if (pszKey[0] == '\0' || strchr("[#;", pszKey[0]) != nullptr || isspace((unsigned char)pszKey[0])) return 0;
    if (strpbrk(pszKey, "=\r\n") != nullptr) return 0;
    if (pszValue == nullptr) return 1;
    if (strpbrk(pszValue, "\r\n") != nullptr) return 0;
    if (strchr(pszValue, '"') != nullptr && strchr(pszValue, '\'') != nullptr) return 0;
    return KeyLineLength(strnlen(pszKey, INI_KEY_MAX), strnlen(pszValue, INI_KEY_MAX)) <= kLineChars;
}

int Ini_Add(INI_DICT_S* d, const char* pszSection, const char* pszKey, const char* pszValue) {
    if (d == nullptr || pszSection == nullptr || !Ini_Writable(pszSection, pszKey, pszValue)) return -1;
    std::string strKey = pszSection;
    if (pszKey != nullptr) strKey = strKey + ":" + pszKey;
    return Dict_Add(d, Ini_StrLower(strKey.c_str()), pszValue);
}

int Ini_Set(INI_DICT_S* d, const char* pszKey, const char* pszValue) {
    if (pszKey == nullptr) return -1;
    const char* pszColon = strchr(pszKey, ':');
    if (pszColon != nullptr && !Ini_Writable(nullptr, pszColon + 1, pszValue)) return -1;
    return Dict_Update(d, Ini_StrLower(pszKey), pszValue);
}

void Ini_Unset(INI_DICT_S* d, const char* pszKey) {
    if (pszKey == nullptr) return;
    Dict_Unset(d, Ini_StrLower(pszKey));
}

const char* Ini_GetString(const INI_DICT_S* d, const char* pszKey, const char* pszDef) {
    if (d == nullptr || pszKey == nullptr) return pszDef;
    return Dict_Get(d, Ini_StrLower(pszKey), const_cast<char*>(pszDef));
}

int Ini_FindEntry(const INI_DICT_S* d, const char* pszKey) {
    static const char s_cAbsent = 0;
    return Ini_GetString(d, pszKey, &s_cAbsent) != &s_cAbsent ? 1 : 0;
}

int Ini_GetInt(const INI_DICT_S* d, const char* pszKey, int s32NotFound) {
    const char* pszValue = Ini_GetString(d, pszKey, nullptr);
    return pszValue == nullptr ? s32NotFound : ParseInt(pszValue, true, s32NotFound);
}

double Ini_GetDouble(const INI_DICT_S* d, const char* pszKey, double dNotFound) {
    const char* pszValue = Ini_GetString(d, pszKey, nullptr);
    return pszValue == nullptr ? dNotFound : atof(pszValue);
}

int Ini_GetBoolean(const INI_DICT_S* d, const char* pszKey, int s32NotFound) {
    const char* pszValue = Ini_GetString(d, pszKey, nullptr);
    if (pszValue == nullptr) return s32NotFound;
    if (strchr("yYtT1", pszValue[0]) != nullptr && pszValue[0] != '\0') return 1;
    if (strchr("nNfF0", pszValue[0]) != nullptr && pszValue[0] != '\0') return 0;
    return s32NotFound;
}

int Ini_GetSecCount(const INI_DICT_S* d) {
    if (d == nullptr) return -1;
    int n = 0;
    for (int32_t i = 0; i < d->s32Size; ++i)
        if (d->ppszKeys[i] != nullptr && strchr(d->ppszKeys[i], ':') == nullptr) ++n;
    return n;
}

const char* Ini_GetSecName(const INI_DICT_S* d, int s32N) {
    if (d == nullptr || s32N < 0) return nullptr;
    for (int32_t i = 0; i < d->s32Size; ++i) {
        if (d->ppszKeys[i] == nullptr || strchr(d->ppszKeys[i], ':') != nullptr) continue;
        if (s32N-- == 0) return d->ppszKeys[i];
    }
    return nullptr;
}

void Ini_Dump(const INI_DICT_S* d, FILE* pOut) {
    if (d == nullptr || pOut == nullptr) return;
    for (int32_t i = 0; i < d->s32Size; ++i) {
        if (d->ppszKeys[i] == nullptr) continue;
        const char* pszShown = ShownValue(d->ppszKeys[i], d->ppszValues[i]);
        if (pszShown != nullptr) fprintf(pOut, "[%s]=[%s]\n", d->ppszKeys[i], pszShown);
        else fprintf(pOut, "[%s]=UNDEF\n", d->ppszKeys[i]);
    }
}

void Ini_DumpStdout(const INI_DICT_S* d) {
    if (d == nullptr) return;
    auto KeyLine = [](const char* pszKey, const char* pszName, const char* pszValue) {
        const char* pszShown = ShownValue(pszKey, pszValue);
        printf("%-30s = %-15s\n", pszName, pszShown != nullptr ? pszShown : "");
    };
    int s32Sections = Ini_GetSecCount(d);
    if (s32Sections < 1) {
        for (int32_t i = 0; i < d->s32Size; ++i)
            if (d->ppszKeys[i] != nullptr) KeyLine(d->ppszKeys[i], d->ppszKeys[i], d->ppszValues[i]);
        return;
    }
    for (int s = 0; s < s32Sections; ++s) {
        const char* pszSection = Ini_GetSecName(d, s);
        printf("[%s]\n", pszSection);
        size_t u32Len = strlen(pszSection);
        for (int32_t i = 0; i < d->s32Size; ++i) {
            const char* pszKey = d->ppszKeys[i];
            if (pszKey == nullptr || strncmp(pszKey, pszSection, u32Len) != 0 || pszKey[u32Len] != ':') continue;
            KeyLine(pszKey, pszKey + u32Len + 1, d->ppszValues[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// The writer's output, one line at a time: the last line stays open so that
// a trailing comment can still go on its end.
struct INI_WRITER_S {
    FILE* pOut;
    std::string strLine;  // the open line, without its line end
    bool bOpen;           // a line is open
    // Characters a trailing comment may still add to the open line: the
    // reader takes what follows a key's value or a section's bracket, and a
    // comment line, as one field of INI_FIELD_MAX characters (0: none).
    size_t u32Room;
};

void FlushLine(INI_WRITER_S* w) {
    if (!w->bOpen) return;
    // A last backslash would join the next line on reading.
    if (!w->strLine.empty() && w->strLine.back() == '\\') w->strLine += ' ';
    w->strLine += '\n';
    fputs(w->strLine.c_str(), w->pOut);
    w->strLine.clear();
    w->bOpen = false;
}

void StartLine(INI_WRITER_S* w, std::string strLine, size_t u32Room) {
    FlushLine(w);
    w->strLine = std::move(strLine);
    w->bOpen = true;
    w->u32Room = u32Room;
}

// Room left in a field that already holds u32Used characters.
size_t FieldRoom(size_t u32Used) {
    return u32Used < (size_t)INI_FIELD_MAX ? (size_t)INI_FIELD_MAX - u32Used : 0;
}

// A comment that ends the line before it. Where that line is a blank one or
// would grow too long for the reader (its line or the field the comment
// joins), the comment gets a line of its own (as a comment line, so that it
// never reads back as a key or section; cut to what that line keeps).
void WriteTrailing(INI_WRITER_S* w, const char* pszText) {
    size_t u32Len = strlen(pszText);
    if (w->bOpen && u32Len <= w->u32Room && w->strLine.size() + u32Len + 1 <= kLineChars) {
        w->strLine += pszText;
        w->u32Room -= u32Len;
        return;
    }
    std::string strLine = (pszText[0] == '#' || pszText[0] == ';') ? std::string() : std::string(";");
    strLine = (strLine + pszText).substr(0, INI_FIELD_MAX);
    size_t u32Used = strLine.size();
    StartLine(w, std::move(strLine), FieldRoom(u32Used));
}

// Comment records of each place, in filing order.
typedef std::unordered_map<uint32_t, std::vector<int32_t>> INI_PLACES;

// Each place is written once: should two places of the file hash alike, the
// second finds its comments gone instead of writing them again.
void WriteComments(INI_WRITER_S* w, const INI_DICT_S* d, INI_PLACES* pstPlaces, uint32_t u32Place) {
    auto it = pstPlaces->find(u32Place);
    if (it == pstPlaces->end()) return;
    const std::vector<int32_t> as32Records = std::move(it->second);
    pstPlaces->erase(it);
    for (int32_t i : as32Records) {
        const char* pszText = d->ppszComments[i] != nullptr ? d->ppszComments[i] : "";
        switch (d->pu8CommentTypes[i]) {
        case INI_COMMENT_LINE:
            StartLine(w, pszText, FieldRoom(strlen(pszText)));
            break;
        case INI_COMMENT_TRAILING:
            WriteTrailing(w, pszText);
            break;
        case INI_COMMENT_INDENTED:
            StartLine(w, std::string(48, ' ') + pszText, FieldRoom(strlen(pszText)));
            break;
        default:
            StartLine(w, "\r", 0);
            break;
        }
    }
}

// The key column 30 wide, " = ", the value 15 wide in double quotes (single
// quotes for a value holding a double quote; NULL written as " ").
void WriteKey(INI_WRITER_S* w, const char* pszName, const char* pszValue) {
    if (pszValue == nullptr) pszValue = " ";
    char cQuote = strchr(pszValue, '"') != nullptr ? '\'' : '"';
    std::string strLine = pszName;
    if (strLine.size() < 30) strLine.append(30 - strLine.size(), ' ');
    strLine = strLine + " = " + cQuote + pszValue;
    size_t u32Value = strlen(pszValue);
    if (u32Value < 15) strLine.append(15 - u32Value, ' ');
    StartLine(w, strLine + cQuote, INI_FIELD_MAX);
}

// "[name]" padded with spaces to 49 characters.
void WriteSection(INI_WRITER_S* w, const char* pszName) {
    std::string strLine = std::string("[") + pszName + "]";
    if (strLine.size() < 49) strLine.append(49 - strLine.size(), ' ');
    StartLine(w, strLine, INI_FIELD_MAX);
}

}  // namespace

void Ini_DumpIni(const INI_DICT_S* d, FILE* pOut) {
    if (d == nullptr || pOut == nullptr) return;
    INI_PLACES stPlaces;
    for (int32_t i = 0; i < d->s32CommentSize; ++i)
        if (d->pu8CommentTypes[i] != INI_COMMENT_FREE) stPlaces[d->pu32CommentHashes[i]].push_back(i);
    // Sections in slot order, and the keys of each (the text before the first
    // ':' names the section; section names hold no ':').
    std::vector<int32_t> as32Sections;
    std::unordered_map<std::string, std::vector<int32_t>> stKeys;
    std::vector<int32_t> as32Top;  // keys read before any section (stored as ":key")
    for (int32_t i = 0; i < d->s32Size; ++i) {
        const char* pszKey = d->ppszKeys[i];
        if (pszKey == nullptr) continue;
        const char* pszColon = strchr(pszKey, ':');
        if (pszColon == nullptr) as32Sections.push_back(i);
        else if (pszColon == pszKey) as32Top.push_back(i);
        else stKeys[std::string(pszKey, (size_t)(pszColon - pszKey))].push_back(i);
    }
    INI_WRITER_S stWriter = {pOut, std::string(), false, 0};
    WriteComments(&stWriter, d, &stPlaces, INI_PLACE_TOP);
    if (as32Sections.empty()) {
        // Without sections every key is written.
        as32Top.clear();
        for (int32_t i = 0; i < d->s32Size; ++i)
            if (d->ppszKeys[i] != nullptr) as32Top.push_back(i);
    }
    for (int32_t i : as32Top) {
        const char* pszName = d->ppszKeys[i][0] == ':' ? d->ppszKeys[i] + 1 : d->ppszKeys[i];
        WriteKey(&stWriter, pszName, d->ppszValues[i]);
        WriteComments(&stWriter, d, &stPlaces, d->pu32Hashes[i]);
    }
    for (int32_t s : as32Sections) {
        const char* pszSection = d->ppszKeys[s];
        WriteSection(&stWriter, pszSection);
        WriteComments(&stWriter, d, &stPlaces, d->pu32Hashes[s]);
        auto it = stKeys.find(pszSection);
        if (it == stKeys.end()) continue;
        size_t u32Len = strlen(pszSection);
        for (int32_t i : it->second) {
            WriteKey(&stWriter, d->ppszKeys[i] + u32Len + 1, d->ppszValues[i]);
            WriteComments(&stWriter, d, &stPlaces, d->pu32Hashes[i]);
        }
    }
    FlushLine(&stWriter);
}

// ---------------------------------------------------------------------------
// Reader

namespace {

typedef char INI_FIELD[INI_FIELD_MAX + 1];

// Matches text against a line pattern the way sscanf does: a white-space
// character takes any run of white space (also none), another character must
// match itself, and a "%[^...]" field takes every byte outside its set (at
// least one) and keeps the first INI_FIELD_MAX of them. Stops at the first
// mismatch. Returns the number of fields filled.
int ScanLine(const char* pszText, const char* pszPattern, char* const* ppszFields) {
    int s32Filled = 0;
    const char* s = pszText;
    for (const char* f = pszPattern; *f != '\0';) {
        if (isspace((unsigned char)*f)) {
            while (*s != '\0' && isspace((unsigned char)*s)) ++s;
            ++f;
            continue;
        }
        if (f[0] != '%') {
            if (*s != *f) break;
            ++s;
            ++f;
            continue;
        }
        // "%[^" set "]": a ']' right after "^" belongs to the set.
        const char* pszSet = f + 3;
        const char* pszSetEnd = strchr(pszSet + 1, ']');
        size_t u32SetLen = (size_t)(pszSetEnd - pszSet);
        size_t n = 0;
        char* pszOut = ppszFields[s32Filled];
        while (s[n] != '\0' && memchr(pszSet, s[n], u32SetLen) == nullptr) {
            if (n < (size_t)INI_FIELD_MAX) pszOut[n] = s[n];
            ++n;
        }
        if (n == 0) break;
        pszOut[n < (size_t)INI_FIELD_MAX ? n : INI_FIELD_MAX] = '\0';
        ++s32Filled;
        s += n;
        f = pszSetEnd + 1;
    }
    return s32Filled;
}

// Field roles of a key-line pattern.
enum { F_KEY, F_VALUE, F_COMMENT };

struct KEY_PATTERN_S {
    const char* pszPattern;
    int s32Fields;
    int as32Role[3];
};

constexpr KEY_PATTERN_S kKeyPatterns[] = {
    {"%[^=] = \"%[^\"]\" %[^\n]", 3, {F_KEY, F_VALUE, F_COMMENT}},
    {"%[^=] = \"%[^\"]\"", 2, {F_KEY, F_VALUE}},
    {"%[^=] = '%[^']' %[^\n]", 3, {F_KEY, F_VALUE, F_COMMENT}},
    {"%[^=] = '%[^']'", 2, {F_KEY, F_VALUE}},
    {"%[^=] = %[^;] %[^\n]", 3, {F_KEY, F_VALUE, F_COMMENT}},
    {"%[^=] = %[^;]", 2, {F_KEY, F_VALUE}},
    {"%[^=] = %[^\n]", 2, {F_KEY, F_COMMENT}},
    {"%[^=] = ", 1, {F_KEY}},
};

void CopyField(INI_FIELD azTo, const char* pszFrom) {
    snprintf(azTo, sizeof(INI_FIELD), "%s", pszFrom);
}

// Reader state carried from line to line.
struct INI_READER_S {
    INI_DICT_S* d;
    const char* pszPath;  // for notices
    int s32LineNo;        // physical lines read
    INI_FIELD azSection;  // current section, lower-cased ("" before the first)
    INI_FIELD azKey;      // key of the last key line of the section
    bool bSkipSection;    // the current section was refused: its keys are too
};

// One logical line (line ends removed).
void ReadLine(INI_READER_S* r, const char* pszLine) {
    INI_FIELD azA, azB;
    if (pszLine[0] == '#' || pszLine[0] == ';') {
        CopyField(azA, pszLine);
        Dict_AddComment(r->d, r->azSection, r->azKey, azA, INI_COMMENT_LINE);
        return;
    }
    const char* s = Ini_SkipSpace(pszLine);
    if (s[0] == '#' || s[0] == ';') {
        CopyField(azA, s);
        Dict_AddComment(r->d, r->azSection, r->azKey, azA, INI_COMMENT_INDENTED);
        return;
    }
    char* apszSec[] = {azA, azB};
    azB[0] = '\0';
    if (ScanLine(s, "[%[^]] ] %[^\n]", apszSec) == 2 || ScanLine(s, "[%[^]]", apszSec) == 1) {
        // A section name with ':' could not be told from a key: refused with its keys.
        r->bSkipSection = strchr(azA, ':') != nullptr;
        if (r->bSkipSection) {
            fprintf(stderr, "ini: section name with ':' in %s (%d) ignored with its keys\n", r->pszPath,
                    r->s32LineNo);
            Dict_AddComment(r->d, r->azSection, r->azKey, nullptr, INI_COMMENT_OTHER);
            return;
        }
        CopyField(r->azSection, Ini_StrLower(azA));
        Ini_Add(r->d, r->azSection, nullptr, nullptr);
        r->azKey[0] = '\0';
        if (azB[0] != '\0') Dict_AddComment(r->d, r->azSection, r->azKey, azB, INI_COMMENT_TRAILING);
        return;
    }
    for (const KEY_PATTERN_S& p : kKeyPatterns) {
        if (r->bSkipSection) break;
        INI_FIELD azKey, azValue, azComment;
        azKey[0] = azValue[0] = azComment[0] = '\0';
        char* apszRole[] = {azKey, azValue, azComment};
        char* apszFields[3];
        for (int i = 0; i < p.s32Fields; ++i) apszFields[i] = apszRole[p.as32Role[i]];
        if (ScanLine(s, p.pszPattern, apszFields) != p.s32Fields) continue;
        CopyField(azKey, Ini_StrLower(Ini_CropSpace(azKey)));
        if (strcmp(azValue, "\"\"") == 0 || strcmp(azValue, "''") == 0) azValue[0] = '\0';
        else CopyField(azValue, Ini_CropSpace(azValue));
        if (!Ini_Writable(nullptr, azKey, azValue)) {
            // Both kinds of quote, or too long to write back: the entry is not kept.
            fprintf(stderr, "ini: entry in %s (%d) cannot be kept: %zu bytes\n", r->pszPath, r->s32LineNo,
                    strlen(s));
            break;
        }
        CopyField(r->azKey, azKey);
        Ini_Add(r->d, r->azSection, r->azKey, azValue);
        if (azComment[0] != '\0') Dict_AddComment(r->d, r->azSection, r->azKey, azComment, INI_COMMENT_TRAILING);
        return;
    }
    Dict_AddComment(r->d, r->azSection, r->azKey, nullptr, INI_COMMENT_OTHER);
}

// Read one physical line into pszBuf (at most u32Room - 1 bytes, line end
// included, terminated). *pbFull: the buffer filled before the line end.
// Returns 0, 1 at the end of the file, -1 on a read error.
int ReadPhysical(FILE* pIn, char* pszBuf, size_t u32Room, size_t* pu32Len, bool* pbFull) {
    size_t n = 0;
    int c;
    while (n + 1 < u32Room && (c = getc(pIn)) != EOF) {
        pszBuf[n++] = (char)c;
        if (c == '\n') break;
    }
    pszBuf[n] = '\0';
    *pu32Len = n;
    if (ferror(pIn)) return -1;
    *pbFull = n + 1 >= u32Room && pszBuf[n - 1] != '\n';
    return n == 0 ? 1 : 0;
}

// The rest of an over-long physical line; its bytes, or -1 on a read error.
long SkipRest(FILE* pIn) {
    long s32Bytes = 0;
    int c;
    while ((c = getc(pIn)) != EOF && c != '\n') ++s32Bytes;
    return ferror(pIn) ? -1 : s32Bytes;
}

// Open a regular file for reading; NULL with errno set (see Ini_Load).
FILE* OpenRegular(const char* pszPath) {
    // O_NONBLOCK: a FIFO named like the file must not stop the reader.
    int fd = PLAT_Open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int e = 0;
    if (fstat(fd, &st) != 0) e = errno;
    else if (!S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    FILE* pIn = e == 0 ? fdopen(fd, "r") : nullptr;
    if (pIn == nullptr) {
        if (e == 0) e = errno;
        close(fd);
        errno = e;
    }
    return pIn;
}

}  // namespace

INI_DICT_S* Ini_Load(const char* pszPath) {
    FILE* pIn = OpenRegular(pszPath);
    if (pIn == nullptr) return nullptr;
    INI_READER_S stReader;
    stReader.d = Dict_New(0);
    stReader.pszPath = pszPath;
    stReader.s32LineNo = 0;
    stReader.azSection[0] = stReader.azKey[0] = '\0';
    stReader.bSkipSection = false;
    char azLine[INI_LINE_MAX + 1];
    size_t u32Offset = 0;  // where a continuation goes: the backslash of the line before
    int s32Err = 0;
    for (;;) {
        size_t u32Got = 0;
        bool bFull = false;
        int s32Read = ReadPhysical(pIn, azLine + u32Offset, (size_t)INI_LINE_MAX - u32Offset, &u32Got, &bFull);
        if (s32Read < 0) {
            s32Err = errno != 0 ? errno : EIO;
            break;
        }
        if (s32Read > 0) break;
        ++stReader.s32LineNo;
        if (bFull) {
            long s32Rest = SkipRest(pIn);
            if (s32Rest < 0) {
                s32Err = errno != 0 ? errno : EIO;
                break;
            }
            fprintf(stderr, "ini: input line too long in %s (%d): %zu bytes\n", pszPath, stReader.s32LineNo,
                    u32Offset + u32Got + (size_t)s32Rest);
            syslog(LOG_NOTICE, "ini: input line too long in %s (%d)", pszPath, stReader.s32LineNo);
            u32Offset = 0;
            continue;
        }
        size_t u32Len = strlen(azLine);  // a NUL byte ends the line's text
        while (u32Len > 0 && (azLine[u32Len - 1] == '\n' || azLine[u32Len - 1] == '\r')) --u32Len;
        azLine[u32Len] = '\0';
        if (u32Len > 0 && azLine[u32Len - 1] == '\\') {
            u32Offset = u32Len - 1;
            continue;
        }
        u32Offset = 0;
        ReadLine(&stReader, azLine);
    }
    if (s32Err == 0 && u32Offset > 0) {  // the file ended inside a continued line
        azLine[u32Offset] = '\0';
        ReadLine(&stReader, azLine);
    }
    fclose(pIn);
    if (s32Err != 0) {
        Dict_Del(stReader.d);
        errno = s32Err;
        return nullptr;
    }
    return stReader.d;
}
