// Ini engine: what the reader makes of a file and what the writer makes of it.
#include "app/ini.h"

#include <errno.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace {

// Loaded writes its text to this one path, so a later Loaded replaces the file of an earlier one,
// whose dictionary has been read by then. The messages expected in the test of too long lines
// spell the path out and have to change with it.
constexpr const char* kPath = "/etc/t.ini";

// Runs the writer into memory instead of a file, so that a test can compare its output byte for
// byte.
std::string Dumped(const INI_DICT_S* d) {
    char* pBuf = nullptr;
    size_t u32Len = 0;
    FILE* f = open_memstream(&pBuf, &u32Len);
    Ini_DumpIni(d, f);
    // open_memstream brings pBuf and u32Len up to date on a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to the caller, who frees it after the
    // copy.
    fclose(f);
    std::string s(pBuf, u32Len);
    free(pBuf);
    return s;
}

// Owns a dictionary loaded from text written under the root.
struct Loaded {
    // A failed load leaves d null and nothing here reports it; checking d is up to the test.
    Loaded(const TempRoot& root, const std::string& strText) {
        root.Write(kPath, strText);
        d = Ini_Load(kPath);
    }
    // The destructor frees d, so a Loaded has to stay a single object: a copy would share the
    // pointer and free it a second time.
    ~Loaded() { Ini_FreeDict(d); }
    // Tells three results apart: the value, null for an entry present without a value (such as a
    // section), and "<absent>" for no entry at all.
    const char* Get(const std::string& strKey) const { return Ini_GetString(d, strKey.c_str(), "<absent>"); }
    INI_DICT_S* d;
};

std::string Spaces(size_t n) { return std::string(n, ' '); }

// Every entry of a dictionary: key to value ("<none>" for no value).
std::map<std::string, std::string> Entries(const INI_DICT_S* d) {
    std::map<std::string, std::string> m;
    // The walk covers the slots up to s32Size, not s32Count. A removal leaves a slot with a null
    // key, so entries can sit at indexes beyond the count.
    for (int32_t i = 0; i < d->s32Size; ++i)
        if (d->ppszKeys[i] != nullptr) m[d->ppszKeys[i]] = d->ppszValues[i] != nullptr ? d->ppszValues[i] : "<none>";
    return m;
}

// One input text and the exact bytes expected back from the writer.
struct LayoutCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(IniFile, WriterLayoutAndRoundTrip) {
    // The expected texts fix how the writer normalises. A comment line that starts in the first
    // column stays there, while an indented one moves to column 48 whatever its indent was: four
    // spaces and two spaces both become 48. A blank line comes back as CR LF. With a name of 60
    // characters no padding is left, so the comment follows the bracket directly.
    const LayoutCase cases[] = {
        {"section and key with comment", "[Net]\nIP = 1.2.3.4 ; note\n",
         IniSection("net") + WithComment(IniKey("ip", "1.2.3.4"), "; note")},
        {"comments and blank line in their places",
         "# top\n[a]\n; about a\nk=v\n    # indented\n\nk2 = \"x;#y\"\n",
         "# top\n" + IniSection("a") + "; about a\n" + IniKey("k", "v") + Spaces(48) + "# indented\n" + "\r\n" +
             IniKey("k2", "x;#y")},
        {"empty file", "", ""},
        {"nothing after the equals sign", "[s]\nk =\n", IniSection("s") + IniKey("k", "")},
        {"value part starting with a semicolon", "[s]\nk = ;c\n",
         IniSection("s") + WithComment(IniKey("k", ""), ";c")},
        {"first of two equal keys wins", "[s]\nk=1\nK=2\n", IniSection("s") + IniKey("k", "1")},
        {"single quotes", "[s]\nk = 'a b' #c\n", IniSection("s") + WithComment(IniKey("k", "a b"), "#c")},
        {"two quotes are an empty value", "[s]\nk = \"\"\nj = ''\n",
         IniSection("s") + IniKey("k", "") + IniKey("j", "")},
        {"trailing spaces of a value are lost", "[s]\nk = \"ab   \"\n", IniSection("s") + IniKey("k", "ab")},
        {"names lower-cased, values kept", "[DevAttr]\nDeviceName = MyBox\n",
         IniSection("devattr") + IniKey("devicename", "MyBox")},
        {"no sections", "a = 1\n# c\nb = 2\n", IniKey("a", "1") + "# c\n" + IniKey("b", "2")},
        {"keys before the first section", "; head\ntop = 1\n[s]\nk = 2\n",
         "; head\n" + IniKey("top", "1") + IniSection("s") + IniKey("k", "2")},
        {"section with trailing comment", "[s] ; c\nk = 1\n",
         WithComment(IniSection("s"), "; c") + IniKey("k", "1")},
        {"CR LF line ends", "[s]\r\nk = v\r\n", IniSection("s") + IniKey("k", "v")},
        {"long names keep their bracket", "[" + std::string(60, 'n') + "] ;c\n",
         "[" + std::string(60, 'n') + "];c\n"},
        {"sections in file order", "[b]\nx=1\n[a]\ny=2\n", IniSection("b") + IniKey("x", "1") + IniSection("a") + IniKey("y", "2")},
        // A key before the first section may be named like a section or like
        // a section's key: the comments of each stay with it.
        {"top key named like a section", "a = 1 ;c\n[a]\nk = 2\n",
         WithComment(IniKey("a", "1"), ";c") + IniSection("a") + IniKey("k", "2")},
        {"top key named like a section's key", "a:b = 1 ;c\n[a]\nb = 2 ;d\n",
         WithComment(IniKey("a:b", "1"), ";c") + IniSection("a") + WithComment(IniKey("b", "2"), ";d")},
        {"comment lines under a top key and its namesake section", "k = 1\n; top\n[k] ;s\n  # in k\nj = 2\n",
         IniKey("k", "1") + "; top\n" + WithComment(IniSection("k"), ";s") + Spaces(48) + "# in k\n" +
             IniKey("j", "2")},
    };
    TempRoot root;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded first(root, c.in);
        ASSERT_NE(first.d, nullptr);
        std::string strWritten = Dumped(first.d);
        EXPECT_EQ(strWritten, c.out);
        // What the writer produces, the reader reads back unchanged.
        Loaded second(root, strWritten);
        // The second dump is compared with the first one, not with the input: the first write may
        // change the layout, but from then on loading and writing must change nothing.
        EXPECT_EQ(Dumped(second.d), strWritten);
    }
}

// Loaded, written and loaded again, a file gives the same entries, also
// where names, values or comments could change how the written lines read.
TEST(IniFile, WrittenFilesGiveTheSameEntries) {
    // The sizes stay below the length at which the reader skips a line: two brackets, 512 name
    // characters, a space and 400 comment characters make 915.
    const std::string s512(512, 's'), c400(400, 'c');
    // Entries that could not be read back are expected to be gone after the first load already.
    // The longest key line has 510 + 3 + 509 = 1022 characters, which the reader takes, but two
    // quotes around the value make it 1024 when written. A comment ending in a backslash matters
    // because [t] is written after it and would be joined to it as a continuation. A key before
    // the first section is stored with an empty section name, as ":top", so it cannot clash with a
    // section called top.
    const struct {
        const char* name;
        std::string in;
        std::map<std::string, std::string> entries;
    } cases[] = {
        {"value holding a double quote", "[s]\nk = a\"b\n", {{"s", "<none>"}, {"s:k", "a\"b"}}},
        {"single quotes around double quotes", "[s]\nk = 'say \"hi\"' ;c\n",
         {{"s", "<none>"}, {"s:k", "say \"hi\""}}},
        {"value holding both quotes is not kept", "[s]\nk = a'b\"c\nj = 1\n", {{"s", "<none>"}, {"s:j", "1"}}},
        {"section name with ':' is refused with its keys", "[a]\nx = 1\n[b:c]\ny = 2\n; note\n[d]\nz = 3\n",
         {{"a", "<none>"}, {"a:x", "1"}, {"d", "<none>"}, {"d:z", "3"}}},
        {"comment ending in a backslash before another section", "[s]\n[t]\nj = 2\n[s]\nk = 1 ;c\\\\",
         {{"s", "<none>"}, {"s:k", "1"}, {"t", "<none>"}, {"t:j", "2"}}},
        {"comment of a repeated key after a blank line", "[s]\nk = \"1\"\n\nk = \"2\" x = 1\n",
         {{"s", "<none>"}, {"s:k", "1"}}},
        {"comments of a repeated long section", "[" + s512 + "] " + c400 + "\n[" + s512 + "] " + c400 + "\nk = 1\n",
         {{s512, "<none>"}, {s512 + ":k", "1"}}},
        {"key line too long to write back is not kept",
         "[s]\n" + std::string(510, 'k') + " = " + std::string(509, 'v') + "\nj = 1\n", {{"s", "<none>"}, {"s:j", "1"}}},
        {"keys before the first section", "top = 1\n[s]\nk = 2\n", {{":top", "1"}, {"s", "<none>"}, {"s:k", "2"}}},
        {"key that would read as a section", "[s]\n[] = 1\nk = 2\n", {{"s", "<none>"}, {"s:k", "2"}}},
    };
    TempRoot root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps messages about refused lines out of the test output. The captured text is dropped,
        // as only the entries matter here.
        testing::internal::CaptureStderr();
        Loaded first(root, c.in);
        testing::internal::GetCapturedStderr();
        ASSERT_NE(first.d, nullptr);
        EXPECT_EQ(Entries(first.d), c.entries);
        const std::string strWritten = Dumped(first.d);
        Loaded second(root, strWritten);
        // Checked against the same table as the first load, so an entry that is lost, added or
        // altered by writing shows up with the written text beside it.
        EXPECT_EQ(Entries(second.d), c.entries) << strWritten;
        EXPECT_EQ(Dumped(second.d), strWritten);
    }
}

TEST(IniFile, LoadTellsAMissingFileFromOneThatCannotBeRead) {
    TempRoot root;
    // mkdir and mkfifo do not know the root, so they get the host path, while Ini_Load below gets
    // the path as seen under the root.
    ASSERT_EQ(mkdir(root.Host("/etc/dir.ini").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(root.Host("/etc/fifo.ini").c_str(), 0600), 0);  // would block a plain open
    root.Write("/etc/empty.ini", "");
    // A missing file and a missing folder both give ENOENT, the sign that there is nothing to
    // read. The other cases exist but are no readable file, and must give a different code. In the
    // last one a regular file stands where a folder is needed.
    const struct {
        const char* path;
        int err;
    } cases[] = {
        {"/etc/none.ini", ENOENT},
        {"/nofolder/none.ini", ENOENT},
        {"/etc/dir.ini", EISDIR},
        {"/etc/fifo.ini", EINVAL},
        {"/etc/empty.ini/x.ini", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared for each case, so that a code left over from the one before cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(Ini_Load(c.path), nullptr);
        EXPECT_EQ(errno, c.err);
    }
    // An empty file is a successful load: a dictionary with no entries, not null.
    INI_DICT_S* d = Ini_Load("/etc/empty.ini");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->s32Count, 0);
    Ini_FreeDict(d);
}

TEST(IniFile, ReadValues) {
    // A backslash at the end of a line joins the next line to it without a space, so "abc\" and
    // "def" give "abcdef". An empty line ends the joining, and the line after it is a key of its
    // own. Spaces inside the brackets belong to the section name, hence the key " s :k".
    const struct {
        const char* name;
        std::string in;
        const char* key;
        const char* value;
    } cases[] = {
        {"quoted value keeps ; and #", "[s]\nk = \"a;b#c\" ;x\n", "s:k", "a;b#c"},
        {"unquoted value ends at ;", "[s]\nk = a b ;x\n", "s:k", "a b"},
        {"lookups ignore case", "[S]\nK = v\n", "S:K", "v"},
        {"continuation", "[s]\nk = abc\\\ndef\n", "s:k", "abcdef"},
        {"continuation with CR LF", "[s]\r\nk = abc\\\r\ndef\r\n", "s:k", "abcdef"},
        {"three physical lines", "[s]\nk = a\\\nb\\\nc\n", "s:k", "abc"},
        {"continuation ended by an empty line", "[s]\nk = a\\\n\nj = 2\n", "s:k", "a"},
        {"key after it", "[s]\nk = a\\\n\nj = 2\n", "s:j", "2"},
        {"continuation at the end of the file", "[s]\nk = a\\", "s:k", "a"},
        {"section is a key without value", "[s]\n", "s", nullptr},
        {"section name not trimmed", "[ s ]\nk=1\n", " s :k", "1"},
    };
    TempRoot root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(root, c.in);
        ASSERT_NE(l.d, nullptr);
        // Get would return "<absent>" for a missing entry, so null proves that the section is
        // stored, only without a value.
        if (c.value == nullptr) EXPECT_EQ(l.Get(c.key), nullptr);
        else EXPECT_STREQ(l.Get(c.key), c.value);
    }
}

TEST(IniFile, TooLongLinesAreSkippedWithTheirRest) {
    TempRoot root;
    // Line 2 is far too long, line 4 exactly 1023 characters, line 6 1022.
    std::string strText = "[s]\n" + std::string("a = ") + std::string(3000, 'x') + "\n" + "k = 1\n" + "b = " +
                          std::string(1019, 'y') + "\n" + "j = 2\n" + "c = " + std::string(1018, 'z') + "\n";
    testing::internal::CaptureStderr();
    Loaded l(root, strText);
    std::string strErr = testing::internal::GetCapturedStderr();
    ASSERT_NE(l.d, nullptr);
    EXPECT_STREQ(l.Get("s:a"), "<absent>");
    EXPECT_STREQ(l.Get("s:b"), "<absent>");
    EXPECT_STREQ(l.Get("s:k"), "1");
    EXPECT_STREQ(l.Get("s:j"), "2");
    // The third long line has 4 + 1018 = 1022 characters, one less than the shortest skipped line,
    // so it is read and only its value is shortened.
    EXPECT_EQ(std::string(l.Get("s:c")), std::string(INI_FIELD_MAX, 'z'));  // kept, cut to its field
    // File, line number and length only: the line may hold a password.
    EXPECT_NE(strErr.find("ini: input line too long in /etc/t.ini (2): 3004 bytes\n"), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("ini: input line too long in /etc/t.ini (4): 1023 bytes\n"), std::string::npos) << strErr;
    EXPECT_EQ(strErr.find("xxx"), std::string::npos) << strErr;
    EXPECT_EQ(strErr.find("yyy"), std::string::npos) << strErr;
    EXPECT_EQ(strErr.find("(6)"), std::string::npos) << strErr;
}

TEST(IniFile, LongFieldsAreCutToTheirBuffers) {
    const std::string s600(600, 's'), k600(600, 'k'), v600(600, 'v'), c600(600, 'c');
    const std::string s512(512, 's'), k512(512, 'k'), v512(512, 'v');
    // The limit of 512 holds for each part alone. A section of 600 characters is cut to 512 and
    // its key is still found under those 512 plus ":k", so the joined name may be longer than one
    // field.
    const struct {
        const char* name;
        std::string in;
        std::string key;
        std::string value;
    } cases[] = {
        {"key", "[s]\n" + k600 + " = 1\n", "s:" + k512, "1"},
        {"value", "[s]\nk = " + v600 + "\n", "s:k", v512},
        {"quoted value", "[s]\nk = \"" + v600 + "\"\n", "s:k", v512},
        {"section", "[" + s600 + "]\nk = 1\n", s512 + ":k", "1"},
        {"comment", "[s]\nk = 1 ;" + c600 + "\n", "s:k", "1"},
    };
    TempRoot root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(root, c.in);
        ASSERT_NE(l.d, nullptr);
        EXPECT_EQ(std::string(l.Get(c.key)), c.value);
    }
    // Get cannot see comments, so their cut is checked in the written text. The leading ';' or '#'
    // counts towards the 512, which leaves 511 letters.
    Loaded l(root, "[s]\nk = 1 ;" + c600 + "\n#" + c600 + "\n");
    std::string strOut = Dumped(l.d);
    EXPECT_EQ(strOut, IniSection("s") + WithComment(IniKey("k", "1"), ";" + std::string(511, 'c')) + "#" +
                          std::string(511, 'c') + "\n");
}

TEST(IniDict, AddLowerCasesWhatItAdds) {
    INI_DICT_S* d = Dict_New(0);
    // A section is added as an entry of its own, with neither key nor value, before the keys that
    // belong to it.
    EXPECT_EQ(Ini_Add(d, "NetAttr", nullptr, nullptr), 0);
    EXPECT_EQ(Ini_Add(d, "NetAttr", "DHCP", "1"), 0);
    EXPECT_EQ(Ini_Add(d, "NetAttr", "Name", "MixedValue"), 0);
    EXPECT_EQ(Ini_FindEntry(d, "netattr:dhcp"), 1);
    EXPECT_STREQ(Ini_GetString(d, "NETATTR:Dhcp", nullptr), "1");
    EXPECT_STREQ(Ini_GetString(d, "netattr:name", nullptr), "MixedValue");
    // Adding is refused with -1 when the key exists in any letter case; the stored value is left
    // alone. Changing it is the job of Ini_Set.
    EXPECT_EQ(Ini_Add(d, "netattr", "dhcp", "0"), -1);  // present: first value stays
    EXPECT_STREQ(Ini_GetString(d, "netattr:dhcp", nullptr), "1");
    EXPECT_EQ(Dumped(d), IniSection("netattr") + IniKey("dhcp", "1") + IniKey("name", "MixedValue"));
    EXPECT_EQ(Ini_Add(d, nullptr, "k", "v"), -1);
    EXPECT_EQ(Ini_Add(nullptr, "s", "k", "v"), -1);
    Ini_FreeDict(d);
}

TEST(IniDict, SetOnlyUpdates) {
    INI_DICT_S* d = Dict_New(0);
    // Unlike Ini_Add, Ini_Set does not create the entry: a key that is not there gives -1 and
    // stays absent.
    EXPECT_EQ(Ini_Set(d, "s:k", "v"), -1);
    EXPECT_EQ(Ini_FindEntry(d, "s:k"), 0);
    Ini_Add(d, "s", "k", "v");
    EXPECT_EQ(Ini_Set(d, "S:K", "w"), 0);
    EXPECT_STREQ(Ini_GetString(d, "s:k", nullptr), "w");
    EXPECT_EQ(Ini_Set(d, "s:k", nullptr), 0);
    // The default stands in for a missing entry only. This one exists with a null value, so null
    // comes back and not "def".
    EXPECT_EQ(Ini_GetString(d, "s:k", "def"), nullptr);  // present without value
    EXPECT_EQ(Ini_FindEntry(d, "s:k"), 1);
    Ini_FreeDict(d);
}

TEST(IniDict, TablesGrowAndKeepSlotOrder) {
    INI_DICT_S* d = Dict_New(0);
    Ini_Add(d, "s", nullptr, nullptr);
    std::string strExpected = IniSection("s");
    for (int i = 0; i < 1500; ++i) {
        std::string k = "k" + std::to_string(i);
        ASSERT_EQ(Ini_Add(d, "s", k.c_str(), std::to_string(i).c_str()), 0);
    }
    // 1500 keys and the entry of the section itself.
    EXPECT_EQ(d->s32Count, 1501);
    EXPECT_GE(d->s32Size, 1501);
    EXPECT_STREQ(Ini_GetString(d, "s:k1499", nullptr), "1499");
    // A freed slot is the next one used.
    Ini_Unset(d, "s:k0");
    EXPECT_EQ(d->s32Count, 1500);
    // k0 was the first key after the section, so the new key takes its slot and is written ahead
    // of k1 rather than at the end.
    Ini_Add(d, "s", "new", "n");
    strExpected += IniKey("new", "n");
    for (int i = 1; i < 1500; ++i) strExpected += IniKey("k" + std::to_string(i), std::to_string(i));
    EXPECT_EQ(Dumped(d), strExpected);
    Ini_FreeDict(d);

    // More comment lines than the first comment table holds, in order.
    TempRoot root;
    std::string strText = "[s]\n";
    for (int i = 0; i < 1200; ++i) strText += "#" + std::to_string(i) + "\n";
    Loaded l(root, strText);
    // substr(4) drops the four characters of "[s]" and its line end, because IniSection already
    // supplies the section line in the writer's form.
    EXPECT_EQ(Dumped(l.d), IniSection("s") + strText.substr(4));
}

TEST(IniDict, NumbersAndBooleans) {
    TempRoot root;
    Loaded l(root, "[s]\nhex = 0x10\noct = 010\ndec = 10\nneg = -5\ny = yes\nt = True\none = 1\nn = no\nf = F\n"
                   "zero = 0\nother = maybe\nempty =\n");
    // The booleans expected agree with the first character of the text: "10" gives 1, "0x10" and
    // "010" give 0, and "maybe" or an empty value gives the default -1. An integer falls back to
    // -7 only for the absent key; text without a number, such as "yes", gives 0.
    const struct {
        const char* key;
        int i;
        int b;
    } cases[] = {
        {"s:hex", 16, 0}, {"s:oct", 8, 0}, {"s:dec", 10, 1}, {"s:neg", -5, -1}, {"s:y", 0, 1},
        {"s:t", 0, 1},     {"s:one", 1, 1}, {"s:n", 0, 0},     {"s:f", 0, 0},     {"s:zero", 0, 0},
        {"s:other", 0, -1}, {"s:empty", 0, -1}, {"s:absent", -7, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Ini_GetInt(l.d, c.key, -7), c.i);
        EXPECT_EQ(Ini_GetBoolean(l.d, c.key, -1), c.b);
    }
    EXPECT_EQ(Ini_GetSecCount(l.d), 1);
    EXPECT_STREQ(Ini_GetSecName(l.d, 0), "s");
    EXPECT_EQ(Ini_GetSecName(l.d, 1), nullptr);
}

// Numbers are read with overflow checks and give the same on 32 and 64 bits.
TEST(IniDict, NumbersOutOfRange) {
    // Values up to 4294967295 are taken as 32 bits, so that one becomes -1, while 4294967296 is
    // out of range and gives the default -7. A leading 0 means octal: "0012" is 1 * 8 + 2 = 10,
    // and "09" stops at the 9 and gives 0. Characters after the number are ignored.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"654645590", 654645590}, {"4294967295", -1},        {"0xFFFFFFFF", -1},       {"-2147483648", INT_MIN},
        {"4294967296", -7},       {"0x100000000", -7},       {"-2147483649", -7},      {"99999999999999999999", -7},
        {"0x", 0},                {"09", 0},                 {"0012", 10},             {" 12", 12},
        {"+7", 7},                {"80abc", 80},             {"-", 0},                 {"", 0},
        {"0X1f", 31},             {("000000000000000000000000000000000000000017"), 15},
    };
    INI_DICT_S* d = Dict_New(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Dict_Set adds the key on the first round and replaces its value on the later ones, where
        // Ini_Set would refuse to add.
        Dict_Set(d, "s:n", c.text);
        EXPECT_EQ(Ini_GetInt(d, "s:n", -7), c.value);
    }
    Dict_Set(d, "s:n", "0x10");
    // Dict_GetInt stops at the x and gives 0, where Ini_GetInt reads 16; "010" is 10 here and 8
    // there.
    EXPECT_EQ(Dict_GetInt(d, "s:n", -7), 0);  // decimal only
    Dict_Set(d, "s:n", "010");
    EXPECT_EQ(Dict_GetInt(d, "s:n", -7), 10);
    Ini_FreeDict(d);
}

// A long run of adds, updates and removals against a plain map: every
// lookup finds what is there and nothing else, and freed slots are reused
// lowest first.
TEST(IniDict, LookupsFollowEveryChange) {
    INI_DICT_S* d = Dict_New(0);
    std::map<std::string, std::string> model;
    // The seed is fixed, so a failure repeats with the same sequence of operations.
    uint32_t u32Seed = 12345;
    auto Next = [&u32Seed](uint32_t n) {
        // The unsigned product wraps at 32 bits as intended. The low bits of such a generator
        // repeat after short cycles, so the lowest eight are shifted out before the remainder is
        // taken.
        u32Seed = u32Seed * 1103515245u + 12345u;
        return (u32Seed >> 8) % n;
    };
    // 40000 steps over 3000 keys touch a key about 13 times on average, enough to add, remove and
    // add it again.
    for (int i = 0; i < 40000; ++i) {
        std::string strKey = "s:k" + std::to_string(Next(3000));
        std::string strValue = std::to_string(i);
        switch (Next(3)) {
        case 0:
            EXPECT_EQ(Dict_Add(d, strKey.c_str(), strValue.c_str()), model.count(strKey) ? -1 : 0);
            // emplace leaves an existing value as it is, just as Dict_Add must.
            model.emplace(strKey, strValue);
            break;
        case 1:
            EXPECT_EQ(Dict_Update(d, strKey.c_str(), strValue.c_str()), model.count(strKey) ? 0 : -1);
            // The test of count is needed because model[strKey] would create the missing key.
            if (model.count(strKey)) model[strKey] = strValue;
            break;
        default:
            // The key may be absent; removing it must then change nothing, as with erase.
            Dict_Unset(d, strKey.c_str());
            model.erase(strKey);
            break;
        }
        // Stops at the first step where the counts differ, instead of letting thousands of later
        // checks fail.
        ASSERT_EQ(d->s32Count, (int32_t)model.size());
    }
    EXPECT_EQ(Entries(d), model);
    for (int k = 0; k < 3000; ++k) {
        std::string strKey = "s:k" + std::to_string(k);
        auto it = model.find(strKey);
        EXPECT_STREQ(Dict_Get(d, strKey.c_str(), const_cast<char*>("<absent>")),
                     it == model.end() ? "<absent>" : it->second.c_str());
    }
    // Found by a plain scan before the add, to have the expected slot independently of the
    // dictionary's own search.
    int32_t s32Lowest = 0;
    while (d->ppszKeys[s32Lowest] != nullptr) ++s32Lowest;
    ASSERT_EQ(Dict_Add(d, "s:new", "n"), 0);
    EXPECT_STREQ(d->ppszKeys[s32Lowest], "s:new");
    Ini_FreeDict(d);
}

TEST(IniDict, DumpsNeverShowPasswords) {
    INI_DICT_S* d = Dict_New(0);
    Ini_Add(d, "user0", nullptr, nullptr);
    Ini_Add(d, "user0", "username", "Admin");
    // Both password values contain "secret", one under a section and one under a bare key with a
    // capital P, so a single search finds a leak of either.
    Ini_Add(d, "user0", "passwd", "$y$j9T$secretsecret");
    Dict_Add(d, "Passwd", "plainsecret");
    std::string strAll;
    for (int i = 0; i < 2; ++i) {
        char* pBuf = nullptr;
        size_t u32Len = 0;
        FILE* f = open_memstream(&pBuf, &u32Len);
        if (i == 0) Dict_Dump(d, f);
        else Ini_Dump(d, f);
        fclose(f);
        strAll.append(pBuf, u32Len);
        free(pBuf);
    }
    testing::internal::CaptureStdout();
    Ini_DumpStdout(d);
    strAll += testing::internal::GetCapturedStdout();
    EXPECT_EQ(strAll.find("secret"), std::string::npos) << strAll;
    // A dump that printed nothing would pass the check above; the user name shows that ordinary
    // values do appear.
    EXPECT_NE(strAll.find("Admin"), std::string::npos) << strAll;
    Ini_FreeDict(d);
}

}  // namespace
