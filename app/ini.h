// Ini engine: a string dictionary keyed "section:key" with a hash per key, a
// reader that parses an ini file into it while keeping its comment lines, and
// a writer that writes it back in a fixed column layout with the comments in
// their places. What the writer produces, the reader reads back unchanged.
//
// Keys are lower-cased on the way in (reader and Ini_Add) and on every lookup,
// so lookups ignore case. A key without ':' is a section (its value is NULL).
//
// The text helpers return per-thread static buffers; a dictionary itself is not
// locked: its owner serialises access (the configuration store holds its
// mutex around every use).
#ifndef RX_APP_INI_H
#define RX_APP_INI_H

#include <cstdint>
#include <cstdio>

constexpr int INI_LINE_MAX = 1024;   // bytes read per physical line (1023 characters)
constexpr int INI_FIELD_MAX = 512;   // characters kept of a section, key, value or comment
constexpr int INI_KEY_MAX = 1024;    // characters of a key looked at by lookups
constexpr int DICT_MIN_SIZE = 512;   // key slots of a new dictionary, at least
constexpr uint32_t INI_PLACE_TOP = 0xFFFF;  // place of comments before any section or key

// Comment record types.
enum {
    INI_COMMENT_FREE = 0,
    INI_COMMENT_LINE = 1,      // whole line starting in column 0
    INI_COMMENT_TRAILING = 2,  // end of a section or key line
    INI_COMMENT_INDENTED = 3,  // whole line after leading white space
    INI_COMMENT_OTHER = 4,     // neither section, key nor comment: written back empty
};

typedef struct INI_DICT_S {
    int32_t s32Count;           // keys stored
    int32_t s32Size;            // key slots (>= DICT_MIN_SIZE, doubled when full)
    char** ppszValues;          // value per slot, NULL for none (sections)
    char** ppszKeys;            // key per slot, NULL for a free slot
    uint32_t* pu32Hashes;       // Dict_Hash of the key per slot
    int32_t s32CommentCount;    // comment records stored
    int32_t s32CommentSize;     // comment slots (doubled when full)
    char** ppszComments;        // text per comment slot, NULL for none
    uint32_t* pu32CommentHashes;  // place the comment belongs to
    uint8_t* pu8CommentTypes;   // INI_COMMENT_* per slot
    // Lookup index over the key slots: open addressing by hash, each entry a
    // slot number or INI_INDEX_FREE / INI_INDEX_GONE (a removed key).
    int32_t* ps32Index;
    int32_t s32IndexSize;       // entries, a power of two >= 2 * s32Size
    int32_t s32IndexUsed;       // entries holding a slot or INI_INDEX_GONE
    int32_t s32FreeHint;        // no free key slot below this one
} INI_DICT_S;

constexpr int32_t INI_INDEX_FREE = -1;
constexpr int32_t INI_INDEX_GONE = -2;

// ---------------------------------------------------------------------------
// Dictionary layer (keys used as given).

// A dictionary with max(s32Size, DICT_MIN_SIZE) key and comment slots.
INI_DICT_S* Dict_New(int32_t s32Size);
void Dict_Del(INI_DICT_S* d);
// One-at-a-time hash of the key's bytes.
uint32_t Dict_Hash(const char* pszKey);
// The value of key (may be NULL for a section), or pszDef when absent.
char* Dict_Get(const INI_DICT_S* d, const char* pszKey, char* pszDef);
char* Dict_GetChar(const INI_DICT_S* d, const char* pszKey, char* pszDef);
int Dict_GetInt(const INI_DICT_S* d, const char* pszKey, int s32Def);         // decimal
double Dict_GetDouble(const INI_DICT_S* d, const char* pszKey, double dDef);
// Replace the value of an existing key (copied; NULL allowed); -1 when absent.
int Dict_Update(INI_DICT_S* d, const char* pszKey, const char* pszValue);
// Insert a new key into the first free slot; -1 when it exists.
int Dict_Add(INI_DICT_S* d, const char* pszKey, const char* pszValue);
// Update, or insert when absent.
int Dict_Set(INI_DICT_S* d, const char* pszKey, const char* pszValue);
int Dict_SetInt(INI_DICT_S* d, const char* pszKey, int s32Value);           // "%d"
int Dict_SetDouble(INI_DICT_S* d, const char* pszKey, double dValue);       // "%g"
// Remove a key; its slot becomes free.
void Dict_Unset(INI_DICT_S* d, const char* pszKey);
// File a comment record under the place of (section, key); an empty text is
// stored as NULL. Records keep their filing order. -1 for a bad argument.
int Dict_AddComment(INI_DICT_S* d, const char* pszSection, const char* pszKey, const char* pszText,
                    int s32Type);
// The place of (section, key): hash of "section:key", "section" or, for a
// key before any section, ":key" (as that key is stored), or INI_PLACE_TOP
// when both are empty.
uint32_t Dict_CommentPlace(const char* pszSection, const char* pszKey);
// "%20s\t[%s]\n" per key ("UNDEF" for no value), or "empty dictionary\n".
// Values of keys named passwd are never printed.
void Dict_Dump(const INI_DICT_S* d, FILE* pOut);

// ---------------------------------------------------------------------------
// Ini layer (keys lower-cased).

// Parse the file (through the path seam) into a new dictionary. NULL when it
// cannot be read whole, with errno saying why: ENOENT only when it does not
// exist, EISDIR or EINVAL for a folder or another file that is not a regular
// one, else the error of the open or of a read.
INI_DICT_S* Ini_Load(const char* pszPath);
void Ini_FreeDict(INI_DICT_S* d);
// Insert section (pszKey NULL) or "section:key", lower-cased; -1 when present,
// when d or pszSection is NULL, or when the writer could not write it so that
// it reads back (Ini_Writable).
int Ini_Add(INI_DICT_S* d, const char* pszSection, const char* pszKey, const char* pszValue);
// Update an existing key; -1 when absent (it never inserts) or not writable.
int Ini_Set(INI_DICT_S* d, const char* pszKey, const char* pszValue);
// 1 when the writer can write the entry so that the reader gives it back:
// a section name without ':', ']' or a line end, a key without '=' or a line
// end that does not start like a section, a comment or with a space, a value without a line end and not holding both kinds of quote, and a
// key line that fits INI_LINE_MAX. pszKey NULL: a section.
int Ini_Writable(const char* pszSection, const char* pszKey, const char* pszValue);
void Ini_Unset(INI_DICT_S* d, const char* pszKey);
const char* Ini_GetString(const INI_DICT_S* d, const char* pszKey, const char* pszDef);
// The value converted with base detection ("0x" hex, leading 0 octal, else
// decimal), or s32NotFound when absent or without value.
int Ini_GetInt(const INI_DICT_S* d, const char* pszKey, int s32NotFound);
double Ini_GetDouble(const INI_DICT_S* d, const char* pszKey, double dNotFound);
// 1 for a value starting y Y t T 1, 0 for n N f F 0, else s32NotFound.
int Ini_GetBoolean(const INI_DICT_S* d, const char* pszKey, int s32NotFound);
// 1 when the key is present.
int Ini_FindEntry(const INI_DICT_S* d, const char* pszKey);
int Ini_GetSecCount(const INI_DICT_S* d);
// The n-th section (0-based) in slot order, or NULL.
const char* Ini_GetSecName(const INI_DICT_S* d, int s32N);
// Write the dictionary as an ini file. A value holding '"' is written in
// single quotes; no line ends in a backslash (it would join the next one).
void Ini_DumpIni(const INI_DICT_S* d, FILE* pOut);
// "[%s]=[%s]\n" or "[%s]=UNDEF\n" per key (passwd values hidden).
void Ini_Dump(const INI_DICT_S* d, FILE* pOut);
// Sections as "[%s]" and their keys as "%-30s = %-15s\n" on the standard output
// (passwd values hidden).
void Ini_DumpStdout(const INI_DICT_S* d);

// Text helpers; the results live in per-thread static buffers (up to
// INI_KEY_MAX characters) until the next call of the same helper.
const char* Ini_StrLower(const char* pszText);
const char* Ini_StrUpper(const char* pszText);
const char* Ini_SkipSpace(const char* pszText);   // first non-space character
const char* Ini_CropSpace(const char* pszText);   // without trailing white space
const char* Ini_StripSpace(const char* pszText);  // without leading and trailing white space

#endif  // RX_APP_INI_H
