// Ini engine: dictionary, reader and writer (see ini.h).
#include "app/ini.h"

#include <strings.h>
#include <syslog.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

char* CopyText(const char* pszText) {
    return pszText == nullptr ? nullptr : strdup(pszText);
}

// Slot of key, or -1.
int FindSlot(const INI_DICT_S* d, const char* pszKey) {
    uint32_t u32Hash = Dict_Hash(pszKey);
    for (int32_t i = 0; i < d->s32Size; ++i) {
        if (d->ppszKeys[i] != nullptr && d->pu32Hashes[i] == u32Hash && strcmp(d->ppszKeys[i], pszKey) == 0)
            return i;
    }
    return -1;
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
    return pszValue == nullptr ? s32Def : (int)strtol(pszValue, nullptr, 10);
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
    if (FindSlot(d, pszKey) >= 0) return -1;
    if (d->s32Count == d->s32Size) {
        size_t u32Old = (size_t)d->s32Size, u32New = u32Old * 2;
        GrowTable(reinterpret_cast<void**>(&d->ppszValues), u32Old, u32New, sizeof(char*));
        GrowTable(reinterpret_cast<void**>(&d->ppszKeys), u32Old, u32New, sizeof(char*));
        GrowTable(reinterpret_cast<void**>(&d->pu32Hashes), u32Old, u32New, sizeof(uint32_t));
        d->s32Size = (int32_t)u32New;
    }
    for (int32_t i = 0; i < d->s32Size; ++i) {
        if (d->ppszKeys[i] != nullptr) continue;
        d->ppszKeys[i] = strdup(pszKey);
        d->ppszValues[i] = CopyText(pszValue);
        d->pu32Hashes[i] = Dict_Hash(pszKey);
        d->s32Count++;
        return 0;
    }
    return -1;  // not reached: count < size leaves a free slot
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
    int i = FindSlot(d, pszKey);
    if (i < 0) return;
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
    std::string strPlace = bSection ? pszSection : pszKey;
    if (bSection && bKey) strPlace = strPlace + ":" + pszKey;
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
    for (int32_t i = 0; i < d->s32CommentSize; ++i) {
        if (d->pu8CommentTypes[i] != INI_COMMENT_FREE) continue;
        d->ppszComments[i] = (pszText == nullptr || pszText[0] == '\0') ? nullptr : strdup(pszText);
        d->pu32CommentHashes[i] = Dict_CommentPlace(pszSection, pszKey);
        d->pu8CommentTypes[i] = (uint8_t)s32Type;
        d->s32CommentCount++;
        return 0;
    }
    return -1;  // not reached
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

int Ini_Add(INI_DICT_S* d, const char* pszSection, const char* pszKey, const char* pszValue) {
    if (d == nullptr || pszSection == nullptr) return -1;
    std::string strKey = pszSection;
    if (pszKey != nullptr) strKey = strKey + ":" + pszKey;
    return Dict_Add(d, Ini_StrLower(strKey.c_str()), pszValue);
}

int Ini_Set(INI_DICT_S* d, const char* pszKey, const char* pszValue) {
    if (pszKey == nullptr) return -1;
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
    return pszValue == nullptr ? s32NotFound : (int)strtol(pszValue, nullptr, 0);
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

// The comment records of one place, in filing order.
void WriteComments(const INI_DICT_S* d, uint32_t u32Place, FILE* pOut) {
    for (int32_t i = 0; i < d->s32CommentSize; ++i) {
        if (d->pu8CommentTypes[i] == INI_COMMENT_FREE || d->pu32CommentHashes[i] != u32Place) continue;
        const char* pszText = d->ppszComments[i] != nullptr ? d->ppszComments[i] : "";
        switch (d->pu8CommentTypes[i]) {
        case INI_COMMENT_LINE:
            fprintf(pOut, "%s\n", pszText);
            break;
        case INI_COMMENT_TRAILING:
            // End the preceding line with the comment: step back over its line end.
            if (ftell(pOut) > 0) fseek(pOut, -1, SEEK_CUR);
            fprintf(pOut, "%s\n", pszText);
            break;
        case INI_COMMENT_INDENTED:
            fprintf(pOut, "%48s%s\n", " ", pszText);
            break;
        default:
            fputs("\r\n", pOut);
            break;
        }
    }
}

void WriteKey(const INI_DICT_S* d, int32_t i, const char* pszName, FILE* pOut) {
    fprintf(pOut, "%-30s = \"%-15s\"\n", pszName, d->ppszValues[i] != nullptr ? d->ppszValues[i] : " ");
}

// "[name]" padded with spaces to 49 characters.
void WriteSection(const char* pszName, FILE* pOut) {
    int s32Pad = 47 - (int)strlen(pszName);
    fprintf(pOut, "[%s]%*s\n", pszName, s32Pad > 0 ? s32Pad : 0, "");
}

}  // namespace

void Ini_DumpIni(const INI_DICT_S* d, FILE* pOut) {
    if (d == nullptr || pOut == nullptr) return;
    WriteComments(d, INI_PLACE_TOP, pOut);
    bool bSections = Ini_GetSecCount(d) > 0;
    // Keys read before any section ("" section, stored as ":key"); in a
    // dictionary without sections, every key.
    for (int32_t i = 0; i < d->s32Size; ++i) {
        const char* pszKey = d->ppszKeys[i];
        if (pszKey == nullptr || (bSections && pszKey[0] != ':')) continue;
        const char* pszName = pszKey[0] == ':' ? pszKey + 1 : pszKey;
        WriteKey(d, i, pszName, pOut);
        WriteComments(d, Dict_Hash(pszName), pOut);
    }
    if (!bSections) return;
    for (int32_t s = 0; s < d->s32Size; ++s) {
        const char* pszSection = d->ppszKeys[s];
        if (pszSection == nullptr || strchr(pszSection, ':') != nullptr) continue;
        WriteSection(pszSection, pOut);
        WriteComments(d, d->pu32Hashes[s], pOut);
        size_t u32Len = strlen(pszSection);
        for (int32_t i = 0; i < d->s32Size; ++i) {
            const char* pszKey = d->ppszKeys[i];
            if (pszKey == nullptr || strncmp(pszKey, pszSection, u32Len) != 0 || pszKey[u32Len] != ':') continue;
            WriteKey(d, i, pszKey + u32Len + 1, pOut);
            WriteComments(d, d->pu32Hashes[i], pOut);
        }
    }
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
    INI_FIELD azSection;  // current section, lower-cased ("" before the first)
    INI_FIELD azKey;      // key of the last key line of the section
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
        CopyField(r->azSection, Ini_StrLower(azA));
        Ini_Add(r->d, r->azSection, nullptr, nullptr);
        r->azKey[0] = '\0';
        if (azB[0] != '\0') Dict_AddComment(r->d, r->azSection, r->azKey, azB, INI_COMMENT_TRAILING);
        return;
    }
    for (const KEY_PATTERN_S& p : kKeyPatterns) {
        INI_FIELD azKey, azValue, azComment;
        azKey[0] = azValue[0] = azComment[0] = '\0';
        char* apszRole[] = {azKey, azValue, azComment};
        char* apszFields[3];
        for (int i = 0; i < p.s32Fields; ++i) apszFields[i] = apszRole[p.as32Role[i]];
        if (ScanLine(s, p.pszPattern, apszFields) != p.s32Fields) continue;
        CopyField(r->azKey, Ini_StrLower(Ini_CropSpace(azKey)));
        if (strcmp(azValue, "\"\"") == 0 || strcmp(azValue, "''") == 0) azValue[0] = '\0';
        else CopyField(azValue, Ini_CropSpace(azValue));
        Ini_Add(r->d, r->azSection, r->azKey, azValue);
        if (azComment[0] != '\0') Dict_AddComment(r->d, r->azSection, r->azKey, azComment, INI_COMMENT_TRAILING);
        return;
    }
    Dict_AddComment(r->d, r->azSection, r->azKey, nullptr, INI_COMMENT_OTHER);
}

}  // namespace

INI_DICT_S* Ini_Load(const char* pszPath) {
    FILE* pIn = PLAT_Fopen(pszPath, "r");
    if (pIn == nullptr) return nullptr;
    INI_READER_S stReader;
    stReader.d = Dict_New(0);
    stReader.azSection[0] = stReader.azKey[0] = '\0';
    char azLine[INI_LINE_MAX + 1];
    int s32Offset = 0;  // where a continuation goes: the backslash of the line before
    int s32LineNo = 0;
    while (fgets(azLine + s32Offset, INI_LINE_MAX - s32Offset, pIn) != nullptr) {
        ++s32LineNo;
        size_t u32Len = strlen(azLine);
        if (u32Len == (size_t)INI_LINE_MAX - 1 && azLine[u32Len - 1] != '\n') {
            fprintf(stderr, "ini: input line too long in %s (%d):%s\n", pszPath, s32LineNo, azLine);
            syslog(LOG_NOTICE, "ini: input line too long in %s (%d)", pszPath, s32LineNo);
            int c;
            while ((c = fgetc(pIn)) != EOF && c != '\n') {
            }
            s32Offset = 0;
            continue;
        }
        while (u32Len > 0 && (azLine[u32Len - 1] == '\n' || azLine[u32Len - 1] == '\r')) --u32Len;
        azLine[u32Len] = '\0';
        if (u32Len > 0 && azLine[u32Len - 1] == '\\') {
            s32Offset = (int)u32Len - 1;
            continue;
        }
        s32Offset = 0;
        ReadLine(&stReader, azLine);
    }
    if (s32Offset > 0) {  // the file ended inside a continued line
        azLine[s32Offset] = '\0';
        ReadLine(&stReader, azLine);
    }
    fclose(pIn);
    return stReader.d;
}
