// Configuration store: the file it writes, what it refuses, how it keeps
// passwords, how it survives a failed save, and its lock.
#include "app/config.h"

#include <crypt.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ini.h"
#include "base/log.h"
#include "tests/app/app_fixture.h"

namespace {

// Exercises the configuration store through real files: a test puts an ini file under its
// temporary root or lets Config_init create one, calls setters and getters, then compares the
// bytes on disk with text built by IniSection and IniKey. The store is one state for the whole
// process, so Config_init comes first, and calling it again stands for a restart that reloads the
// file. Cases that depend on file permissions or mounts run in a forked child, because root
// overrides permission bits and the changes must not reach the test process. Those children answer
// by exit status or by a line of text that the parent compares.
constexpr const char* kIni = "/etc/app.ini";

// The file written on first start.
std::string DefaultFile() {
    // Section and key order count here, since tests compare this text byte for byte with the file.
    // The magic belongs to transtype: without it a stored transtype is not accepted.
    return IniSection("devattr") + IniKey("devicename", "KLM-T3900RX") + IniSection("netattr") + IniKey("dhcp", "1") +
           IniKey("ip", "192.168.10.11") + IniKey("mask", "255.255.255.0") + IniKey("gateway", "192.168.10.1") +
           IniKey("port", "80") + IniSection("videoattr") + IniKey("transtype", "3") + IniKey("magic", "654645590");
}

// Builds a well-formed record: snprintf cuts an overlong text and always terminates it. A test
// that needs an unterminated field therefore has to overwrite the field afterwards.
CONFIG_NETATTR_S NetAttr(uint32_t dhcp, uint16_t port, const char* ip, const char* mask, const char* gw) {
    CONFIG_NETATTR_S st;
    memset(&st, 0, sizeof(st));
    st.dhcp = dhcp;
    st.port = port;
    snprintf(st.ip, sizeof(st.ip), "%s", ip);
    snprintf(st.mask, sizeof(st.mask), "%s", mask);
    snprintf(st.gateway, sizeof(st.gateway), "%s", gw);
    return st;
}

// The password is passed as given, plain or already hashed; the store decides which of the two it
// is.
WEB_USER_S User(const char* name, const char* passwd) {
    WEB_USER_S st;
    memset(&st, 0, sizeof(st));
    snprintf(st.username, sizeof(st.username), "%s", name);
    snprintf(st.passwd, sizeof(st.passwd), "%s", passwd);
    return st;
}

int SetUser(const char* name, const char* passwd, int32_t s32Index) {
    WEB_USER_S st = User(name, passwd);
    return Config_SetUser(&st, s32Index);
}

class ConfigStore : public testing::Test {
protected:
    // Runs before the root member is destroyed, so the store is closed while RX_ROOT still names
    // this test's folder. Tests that have already closed the store reach this call a second time.
    void TearDown() override { Config_deinit(); }
    TempRoot root;
};

TEST_F(ConfigStore, FirstStartWritesTheDefaultFile) {
    ASSERT_FALSE(root.Exists(kIni));
    ASSERT_EQ(Config_init(kIni), 0);
    EXPECT_EQ(root.Read(kIni), DefaultFile());
    // Owner-only access matters because the same file later holds the password hashes.
    EXPECT_EQ(root.Mode(kIni), 0600u);

    CONFIG_NETATTR_S st;
    ASSERT_EQ(Config_GetNetAttr(&st), 0);
    EXPECT_EQ(st.dhcp, 1u);
    EXPECT_EQ(st.port, 80);
    EXPECT_STREQ(st.ip, "192.168.10.11");
    EXPECT_STREQ(st.mask, "255.255.255.0");
    EXPECT_STREQ(st.gateway, "192.168.10.1");
    uint32_t u32Type = 0;
    EXPECT_EQ(Config_GetTransType(&u32Type), 0);
    EXPECT_EQ(u32Type, 3u);
    char azName[32];
    ASSERT_EQ(Config_GetDeviceName(azName), 0);
    EXPECT_STREQ(azName, "KLM-T3900RX");
    WEB_USER_S stUser;
    EXPECT_EQ(Config_GetUser(&stUser, 0), -1);  // accounts come later, from the network defaults
}

TEST_F(ConfigStore, ExistingFileIsReadAndKeptThroughSaves) {
    // One input mixes what a hand-edited file may hold: capitals in names, an overlong quoted
    // value, a blank line, an unquoted value with a trailing comment, and a hexadecimal port.
    // 0x1F90 is 4096 + 3840 + 144 = 8080.
    const std::string strFile = "# settings\n[DevAttr]\nDeviceName = \"" + std::string(40, 'D') +
                                "\"\n\n[NetAttr]\nIP = 10.1.1.1 ; static\nPort = 0x1F90\n";
    root.Write(kIni, strFile);
    ASSERT_EQ(Config_init(kIni), 0);
    EXPECT_EQ(root.Read(kIni), strFile);  // loading does not rewrite it
    char azName[32];
    ASSERT_EQ(Config_GetDeviceName(azName), 0);
    // The getter cuts the 40 characters to the 31 that fit a 32-byte buffer with its terminator.
    // The dictionary keeps the full value, as the saved text below shows.
    EXPECT_EQ(std::string(azName), std::string(31, 'D'));
    CONFIG_NETATTR_S st;
    ASSERT_EQ(Config_GetNetAttr(&st), 0);
    EXPECT_STREQ(st.ip, "10.1.1.1");
    EXPECT_EQ(st.port, 8080);
    EXPECT_STREQ(st.mask, "255.255.255.0");  // absent: default
    EXPECT_EQ(st.dhcp, 1u);

    // A setter rewrites the whole file; comments and the blank line stay.
    const uint32_t u32Type = 1;
    ASSERT_EQ(Config_SetTransType(&u32Type), 0);
    // Saving normalises the layout but not the values: names become lower case, the blank line
    // becomes CR LF, and the port stays "0x1F90" instead of turning into 8080. Defaults that were
    // only assumed on reading, such as dhcp and mask, are not written. The absent videoattr
    // section is added at the end with its magic.
    const std::string strSaved = "# settings\n" + IniSection("devattr") + IniKey("devicename", std::string(40, 'D')) +
                                 "\r\n" + IniSection("netattr") + WithComment(IniKey("ip", "10.1.1.1"), "; static") +
                                 IniKey("port", "0x1F90") + IniSection("videoattr") + IniKey("transtype", "1") +
                                 IniKey("magic", "654645590");
    EXPECT_EQ(root.Read(kIni), strSaved);
    EXPECT_EQ(root.Mode(kIni), 0600u);
    // The writer's own output must load and save to identical bytes; otherwise padding, comments
    // or blank lines would drift a little with each save.
    ASSERT_EQ(Config_init(kIni), 0);
    ASSERT_EQ(Config_SetTransType(&u32Type), 0);
    EXPECT_EQ(root.Read(kIni), strSaved);
}

TEST_F(ConfigStore, SetNetAttrAddsTheMissingSection) {
    root.Write(kIni, "[devattr]\ndevicename = X\n");
    ASSERT_EQ(Config_init(kIni), 0);
    CONFIG_NETATTR_S stSet = NetAttr(256 + 0, 8080, "10.0.0.2", "255.0.0.0", "10.0.0.1");  // dhcp keeps its low byte
    ASSERT_EQ(Config_SetNetAttr(&stSet), 0);
    // Only the section being set is added, with its keys in the writer's order; no videoattr
    // appears. The dhcp value 256 is 0x100, whose low byte is 0, so "0" is stored, where a plain
    // test for non-zero would have given 1.
    EXPECT_EQ(root.Read(kIni), IniSection("devattr") + IniKey("devicename", "X") + IniSection("netattr") +
                                   IniKey("dhcp", "0") + IniKey("ip", "10.0.0.2") + IniKey("mask", "255.0.0.0") +
                                   IniKey("gateway", "10.0.0.1") + IniKey("port", "8080"));
    // Reloading makes the checks below read what reached the disk rather than what the setter left
    // in memory.
    ASSERT_EQ(Config_init(kIni), 0);
    CONFIG_NETATTR_S stGot;
    ASSERT_EQ(Config_GetNetAttr(&stGot), 0);
    EXPECT_EQ(stGot.dhcp, 0u);
    EXPECT_EQ(stGot.port, 8080);
    EXPECT_STREQ(stGot.ip, "10.0.0.2");
    EXPECT_STREQ(stGot.gateway, "10.0.0.1");
}

TEST_F(ConfigStore, RefusedValuesChangeNothing) {
    ASSERT_EQ(Config_init(kIni), 0);
    // Gives account 0 a known record, so that a refused Config_SetUser has something it could
    // damage.
    ASSERT_EQ(SetUser("Admin", "$6$abc$def", 0), 0);
    const std::string strBefore = root.Read(kIni);
    // Starts from a valid record and lets pfEdit spoil one field, so a refusal can only come from
    // that field. Port 81 and the addresses differ from the stored defaults, so a record that
    // slipped through would change the file.
    auto Net = [](void (*pfEdit)(CONFIG_NETATTR_S*)) {
        CONFIG_NETATTR_S st = NetAttr(0, 81, "1.1.1.1", "255.255.255.0", "1.1.1.254");
        pfEdit(&st);
        return Config_SetNetAttr(&st);
    };
    auto Usr = [](void (*pfEdit)(WEB_USER_S*)) {
        WEB_USER_S st = User("Root", "pw");
        pfEdit(&st);
        return Config_SetUser(&st, 0);
    };
    const struct {
        const char* name;
        std::function<int()> set;
    } cases[] = {
        {"ip with a double quote", [&] { return Net([](CONFIG_NETATTR_S* p) { strcpy(p->ip, "1.1\"1.1"); }); }},
        {"ip with CR", [&] { return Net([](CONFIG_NETATTR_S* p) { strcpy(p->ip, "1.1.1.1\r"); }); }},
        {"mask with LF", [&] { return Net([](CONFIG_NETATTR_S* p) { strcpy(p->mask, "255.0.0.0\n[x]"); }); }},
        {"gateway filling its field", [&] { return Net([](CONFIG_NETATTR_S* p) { memset(p->gateway, '1', 32); }); }},
        {"user name with a double quote", [&] { return Usr([](WEB_USER_S* p) { strcpy(p->username, "a\"b"); }); }},
        {"user name filling its field", [&] { return Usr([](WEB_USER_S* p) { memset(p->username, 'u', 32); }); }},
        {"password with LF", [&] { return Usr([](WEB_USER_S* p) { strcpy(p->passwd, "pw\nx"); }); }},
        {"hash with a double quote", [&] { return Usr([](WEB_USER_S* p) { strcpy(p->passwd, "$6$a\"b"); }); }},
        {"password filling its field", [&] { return Usr([](WEB_USER_S* p) { memset(p->passwd, 'p', 128); }); }},
        {"MAC with a line end", [] { return Config_SetMac("00:11:22:33:44:55\n"); }},
        {"NULL records", [] { return Config_SetNetAttr(nullptr) + Config_SetUser(nullptr, 0) + 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(), -1);
        // Compared after each row, so a partial write is reported under the row that caused it.
        EXPECT_EQ(root.Read(kIni), strBefore);
    }
    EXPECT_FALSE(root.Exists("/etc/mac"));
    // The file alone does not prove a refusal, because a failed save also leaves the file as it
    // was while keeping the change in memory. The getters show that the dictionary was not touched
    // either.
    CONFIG_NETATTR_S st;
    ASSERT_EQ(Config_GetNetAttr(&st), 0);
    EXPECT_STREQ(st.ip, "192.168.10.11");
    WEB_USER_S stUser;
    ASSERT_EQ(Config_GetUser(&stUser, 0), 0);
    EXPECT_STREQ(stUser.username, "Admin");
}

TEST_F(ConfigStore, TransTypeCountsOnlyWithTheMagic) {
    // The getter hands out the stored number even when it returns -1 for a wrong or absent magic,
    // so a caller must look at the result and not only at the value. With no transtype stored the
    // variable is left alone, which the preset 99 makes visible.
    const struct {
        const char* name;
        std::string video;
        int result;
        uint32_t type;
    } cases[] = {
        {"magic matches", "transtype = 2\nmagic = 654645590\n", 0, 2},
        {"other magic", "transtype = 2\nmagic = 654645591\n", -1, 2},
        {"no magic", "transtype = 1\n", -1, 1},
        {"no transtype", "magic = 654645590\n", -1, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root.Write(kIni, "[videoattr]\n" + c.video);
        ASSERT_EQ(Config_init(kIni), 0);
        uint32_t u32Type = 99;
        EXPECT_EQ(Config_GetTransType(&u32Type), c.result);
        EXPECT_EQ(u32Type, c.type);
        // Setting the type writes the magic with it, so after one save the getter succeeds
        // whatever state the row started from.
        const uint32_t u32New = 1;
        ASSERT_EQ(Config_SetTransType(&u32New), 0);
        EXPECT_EQ(Config_GetTransType(&u32Type), 0);
        EXPECT_EQ(u32Type, 1u);
    }
}

// Returns the passwd value of a section as stored. It looks for the padded 49-character header, so
// it works on files the store has written, not on hand-written ones, and it expects the section to
// hold a passwd line.
std::string PasswdOf(const std::string& strFile, const std::string& strSection) {
    size_t u32At = strFile.find(IniSection(strSection));
    if (u32At == std::string::npos) return "<none>";
    u32At = strFile.find("passwd", u32At);
    size_t u32Open = strFile.find('"', u32At) + 1;
    std::string v = strFile.substr(u32Open, strFile.find('"', u32Open) - u32Open);
    // Drops the padding inside the quotes. For a value of spaces only, find_last_not_of gives
    // npos, and npos + 1 wraps to 0, which yields an empty string.
    return v.substr(0, v.find_last_not_of(' ') + 1);
}

// Looks at the prefix only, yescrypt or SHA-512 crypt. A plain password such as "$6$secret" passes
// too, so a test using such passwords must also check that the stored text differs from the given
// one.
bool IsHash(const std::string& s) { return s.rfind("$y$", 0) == 0 || s.rfind("$6$", 0) == 0; }

TEST_F(ConfigStore, PasswordsAreStoredHashed) {
    ASSERT_EQ(Config_init(kIni), 0);
    ASSERT_EQ(SetUser("Admin", "qebux", 0), 0);
    std::string strFile = root.Read(kIni);
    std::string strHash = PasswdOf(strFile, "user0");
    EXPECT_TRUE(IsHash(strHash)) << strHash;
    // Searches the whole file, so a copy of the plain password under another key or in a comment
    // would be found as well.
    EXPECT_EQ(strFile.find("qebux"), std::string::npos);
    EXPECT_EQ(root.Mode(kIni), 0600u);
    WEB_USER_S stGot;
    ASSERT_EQ(Config_GetUser(&stGot, 0), 0);
    EXPECT_STREQ(stGot.username, "Admin");
    // The getter returns the stored hash in the passwd field; the plain password cannot be had
    // back from the store.
    EXPECT_EQ(stGot.passwd, strHash);

    // Setting the same password again salts it anew.
    ASSERT_EQ(SetUser("Admin", "qebux", 0), 0);
    EXPECT_NE(PasswdOf(root.Read(kIni), "user0"), strHash);

    // A value that already is a hash is stored as it is.
    struct crypt_data stData;
    // crypt_r needs its work area zeroed before first use. Its result points into that area, so it
    // is copied into a string at once.
    memset(&stData, 0, sizeof(stData));
    const std::string strGiven = crypt_r("tovy", "$6$0123456789abcdef$", &stData);
    ASSERT_EQ(SetUser("User", strGiven.c_str(), 1), 0);
    EXPECT_EQ(PasswdOf(root.Read(kIni), "user1"), strGiven);

    // Rows vary one thing at a time: a password one character short or long, the user name in
    // another case, the right credentials under the other index, an index without an account, and
    // null arguments.
    const struct {
        int32_t index;
        const char* user;
        const char* passwd;
        int result;
    } cases[] = {
        {0, "Admin", "qebux", 0}, {0, "Admin", "qebu", -1},  {0, "Admin", "qebuxx", -1}, {0, "admin", "qebux", -1},
        {1, "User", "tovy", 0},   {1, "Admin", "qebux", -1}, {0, "Admin", "", -1},       {2, "Admin", "qebux", -1},
        {0, "Admin", nullptr, -1}, {0, nullptr, "qebux", -1},
    };
    for (const auto& c : cases) {
        // A null pointer must not be turned into a std::string, so the trace text substitutes a
        // word for it.
        SCOPED_TRACE(std::to_string(c.index) + (c.user ? c.user : "(null)") + "/" + (c.passwd ? c.passwd : "(null)"));
        EXPECT_EQ(Config_CheckPassword(c.index, c.user, c.passwd), c.result);
    }
    EXPECT_EQ(Config_CheckUser("Admin", "qebux"), 0);
    // Config_CheckUser returns the index of the account that matched, so 0 is a success for
    // account 0 and only -1 means no match.
    EXPECT_EQ(Config_CheckUser("User", "tovy"), 1);
    EXPECT_EQ(Config_CheckUser("User", "qebux"), -1);
}

TEST_F(ConfigStore, LegacyPlainPasswordIsRewrittenOnce) {
    root.Write(kIni, "[user1]\nusername = User\npasswd = tovy\n");
    ASSERT_EQ(Config_init(kIni), 0);
    EXPECT_EQ(Config_CheckPassword(1, "User", "tov"), -1);
    EXPECT_EQ(root.Read(kIni), "[user1]\nusername = User\npasswd = tovy\n");  // a wrong try rewrites nothing

    // The first correct login is the moment the plain text is known to be right, so the check
    // itself replaces it with a hash and saves. A login can therefore write the file.
    EXPECT_EQ(Config_CheckPassword(1, "User", "tovy"), 0);
    const std::string strFile = root.Read(kIni);
    EXPECT_TRUE(IsHash(PasswdOf(strFile, "user1"))) << strFile;
    EXPECT_EQ(strFile.find("tovy"), std::string::npos);
    EXPECT_EQ(root.Mode(kIni), 0600u);

    // This second login is checked against the hash written a moment ago, which proves that the
    // conversion kept the password usable.
    EXPECT_EQ(Config_CheckUser("User", "tovy"), 1);
    EXPECT_EQ(root.Read(kIni), strFile);  // once: the hash stays as written
    EXPECT_EQ(Config_CheckPassword(1, "User", "tov"), -1);
}

// A password that merely starts like a hash form is still a password: it is
// hashed when set.
TEST_F(ConfigStore, PasswordsThatLookLikeHashFormsAreStillPasswords) {
    ASSERT_EQ(Config_init(kIni), 0);
    // Each text has the prefix of a crypt method but too little behind it to be a complete hash.
    // Storing one unchanged would leave a plain password in the file and an account nobody could
    // log in to.
    const char* const apszGiven[] = {"$6$secret", "$y$j9T$short", "$2b$05$x", "$5$"};
    for (const char* pszGiven : apszGiven) {
        SCOPED_TRACE(pszGiven);
        ASSERT_EQ(SetUser("Admin", pszGiven, 0), 0);
        const std::string strStored = PasswdOf(root.Read(kIni), "user0");
        EXPECT_NE(strStored, pszGiven) << "stored in the clear";
        EXPECT_TRUE(IsHash(strStored)) << strStored;
        EXPECT_EQ(Config_CheckPassword(0, "Admin", pszGiven), 0);
        // The part after the prefix is not a password by itself; the whole given text is.
        EXPECT_EQ(Config_CheckPassword(0, "Admin", "secret"), -1);
    }
}

TEST_F(ConfigStore, DefaultPasswordsComeFromTheBuild) {
    EXPECT_STREQ(Config_DefaultPasswd(0), RX_DEFAULT_ADMIN_PASSWD);
    EXPECT_STREQ(Config_DefaultPasswd(1), RX_DEFAULT_USER_PASSWD);
    // Only accounts 0 and 1 have a default password; a further index gives a null pointer, which a
    // caller must test for.
    EXPECT_EQ(Config_DefaultPasswd(2), nullptr);
}

// Ways to make a save fail. A read-only folder stops root only when it is a
// read-only mount, so as root that case runs in a child process with a
// private mount namespace in which /etc of the root is bound read-only. The
// second way blocks the temporary file the atomic write makes beside the
// target ("<path>.tmp.<pid>") with a folder of that name.
struct SaveBreaker {
    const char* name;
    bool needsReadOnlyMount;  // as root: only in a child with its own mounts
    // Must make the next save fail without touching the ini file, since the test compares its
    // bytes while the fault is in place.
    std::function<void(const TempRoot&)> brk;
    // Undoes brk in the same process, so that the save that follows can succeed.
    std::function<void(const TempRoot&)> mend;
};

// The lambdas ask for the user and process id when they run, not when the table is built. The
// blocked temporary name therefore carries the pid of the process that does the saving.
const SaveBreaker kBreakers[] = {
    {"read-only folder", true,
     [](const TempRoot& r) {
         const std::string d = r.Host("/etc");
         if (geteuid() != 0) {
             chmod(d.c_str(), 0555);
             return;
         }
         // Making the folder read-only takes two steps: the first mount binds it onto itself so
         // that it becomes a mount point, and the remount then sets the read-only flag, which the
         // kernel ignores on the initial bind.
         ASSERT_EQ(mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
         ASSERT_EQ(mount(nullptr, d.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
             << strerror(errno);
     },
     [](const TempRoot& r) {
         const std::string d = r.Host("/etc");
         if (geteuid() != 0) {
             chmod(d.c_str(), 0755);
             return;
         }
         // A lazy unmount detaches the folder even if something still holds it open.
         ASSERT_EQ(umount2(d.c_str(), MNT_DETACH), 0) << strerror(errno);
     }},
    {"temporary name taken", false,
     [](const TempRoot& r) { mkdir(r.Host(std::string(kIni) + ".tmp." + std::to_string(getpid())).c_str(), 0755); },
     [](const TempRoot& r) { rmdir(r.Host(std::string(kIni) + ".tmp." + std::to_string(getpid())).c_str()); }},
};

// A save that fails keeps the old file and the change in memory; the next
// save, once mended, writes it.
void FailedSaveCase(const TempRoot& root, const SaveBreaker& b) {
    // The breakers share one root, so each starts without a file and lets Config_init write the
    // defaults, which then serve as the old content.
    std::remove(root.Host(kIni).c_str());
    ASSERT_EQ(Config_init(kIni), 0);
    const std::string strOld = root.Read(kIni);
    b.brk(root);
    CONFIG_NETATTR_S st = NetAttr(0, 81, "10.9.9.9", "255.0.0.0", "10.9.9.1");
    EXPECT_EQ(Config_SetNetAttr(&st), -1);
    EXPECT_EQ(Config_reset(), -1);
    EXPECT_EQ(root.Read(kIni), strOld);
    CONFIG_NETATTR_S stGot;
    ASSERT_EQ(Config_GetNetAttr(&stGot), 0);  // the change stays in memory...
    EXPECT_STREQ(stGot.ip, "10.9.9.9");
    b.mend(root);
    // A setter of another section is used on purpose. A save writes the whole dictionary, so the
    // address left over from the failed save goes out with it.
    const uint32_t u32Type = 2;
    ASSERT_EQ(Config_SetTransType(&u32Type), 0);  // ...and the next save writes it
    EXPECT_NE(root.Read(kIni).find(IniKey("ip", "10.9.9.9")), std::string::npos);
    ASSERT_EQ(Config_reset(), 0);
    EXPECT_EQ(root.Read(kIni), DefaultFile());
    ASSERT_EQ(Config_GetNetAttr(&stGot), 0);
    EXPECT_STREQ(stGot.ip, "192.168.10.11");
}

// Run the case in a child with a private mount namespace. Returns 0 when it
// passed, 1 when it failed, 2 when this machine gives no mount namespace.
int FailedSaveCaseInMountNs(const TempRoot& root, const SaveBreaker& b) {
    // Output still buffered here would be copied into the child and printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // A new namespace may still share mount events with its parent, so the tree is made
        // private before anything is mounted; otherwise the read-only bind would show up in the
        // rest of the system. Exit code 2 reports a refusal as "not possible here" rather than as
        // a failure.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
        FailedSaveCase(root, b);
        Config_deinit();
        // _exit does not flush stdio, so without this the child's failure messages would be lost.
        fflush(nullptr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A failed fork or a child ended by a signal counts as a failed case, never as a skipped one.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

TEST_F(ConfigStore, FailedSaveLeavesTheOldFile) {
    bool bNoMountNs = false;
    for (const SaveBreaker& b : kBreakers) {
        SCOPED_TRACE(b.name);
        if (b.needsReadOnlyMount && geteuid() == 0) {
            int rc = FailedSaveCaseInMountNs(root, b);
            EXPECT_NE(rc, 1) << "failed in the child with the read-only mount";
            // The skip is only noted here, because GTEST_SKIP leaves the test at once and the
            // remaining breaker still has to run.
            bNoMountNs = rc == 2;
            continue;
        }
        FailedSaveCase(root, b);
    }
    if (bNoMountNs) GTEST_SKIP() << "\"read-only folder\" not run: root without a private mount namespace";
}

TEST_F(ConfigStore, WithoutDictionaryEverythingFails) {
    // Before Config_init (and after Config_deinit) there is no dictionary.
    ASSERT_EQ(Config_init(kIni), 0);
    ASSERT_EQ(Config_deinit(), 0);
    // The arguments are valid, so the -1 expected from each call can only come from the missing
    // dictionary.
    CONFIG_NETATTR_S st = NetAttr(1, 80, "1.1.1.1", "255.0.0.0", "1.1.1.2");
    WEB_USER_S stUser = User("Admin", "x");
    char azName[32];
    uint32_t u32Type = 3;
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"GetNetAttr", [&] { return Config_GetNetAttr(&st); }},
        {"SetNetAttr", [&] { return Config_SetNetAttr(&st); }},
        {"GetUser", [&] { return Config_GetUser(&stUser, 0); }},
        {"SetUser", [&] { return Config_SetUser(&stUser, 0); }},
        {"CheckPassword", [&] { return Config_CheckPassword(0, "Admin", "x"); }},
        {"GetDeviceName", [&] { return Config_GetDeviceName(azName); }},
        {"GetTransType", [&] { return Config_GetTransType(&u32Type); }},
        {"SetTransType", [&] { return Config_SetTransType(&u32Type); }},
        {"reset", [] { return Config_reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), -1);
    }
    EXPECT_EQ(Config_CheckUser("Admin", "x"), -1);
}

// Drops the capabilities that override file permissions from this process
// (a root test run would otherwise read a file of mode 0000). 0 or -1.
int DropPermissionOverride() {
    // Pid 0 in the header means the calling process. Version 3 of the interface spreads the
    // capabilities over two 32-bit words, hence the array and the cap / 32 index.
    struct __user_cap_header_struct stHead = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct astData[_LINUX_CAPABILITY_U32S_3];
    if (syscall(SYS_capget, &stHead, astData) != 0) return -1;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // CAP_DAC_OVERRIDE is number 1, so its bit is 1 << 1 = 2 in word 0; CAP_DAC_READ_SEARCH is
        // number 2, bit 4 of the same word.
        uint32_t u32Bit = 1u << (cap % 32);
        astData[cap / 32].effective &= ~u32Bit;
        // Clearing the effective bit is what makes permission checks apply; clearing the permitted
        // one as well keeps it from being raised again. The process cannot undo this, so the
        // function is called only in a child.
        astData[cap / 32].permitted &= ~u32Bit;
        astData[cap / 32].inheritable &= ~u32Bit;
    }
    return syscall(SYS_capset, &stHead, astData) == 0 ? 0 : -1;
}

// Runs pfBody in a child process without those capabilities and returns the
// text it produced ("<child failed>" when it did not finish).
std::string InChildWithoutOverride(const std::function<std::string()>& pfBody) {
    int afd[2];
    if (pipe(afd) != 0) return "<pipe failed>";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(afd[0]);
        // If the capabilities stay, the body is not run and this text is returned instead, so the
        // comparison in the parent fails rather than testing nothing. Assertions made inside the
        // body would not reach the parent; what it finds has to be in the returned text.
        std::string strOut = DropPermissionOverride() == 0 ? pfBody() : "<capabilities kept>";
        // The bodies return less than 512 bytes, which fits a pipe in one write, so the child does
        // not wait for the reader.
        bool bOk = write(afd[1], strOut.data(), strOut.size()) == (ssize_t)strOut.size();
        _exit(bOk ? 0 : 1);
    }
    // The parent has to close its own write end, or the read loop below would never see the end of
    // the data. It also reads before it waits, so a child with more output could not block for
    // ever.
    close(afd[1]);
    std::string strOut;
    char azBuf[512];
    ssize_t n;
    while ((n = read(afd[0], azBuf, sizeof(azBuf))) > 0) strOut.append(azBuf, (size_t)n);
    close(afd[0]);
    int s32Status = -1;
    if (pid < 0 || waitpid(pid, &s32Status, 0) != pid || !WIFEXITED(s32Status) || WEXITSTATUS(s32Status) != 0)
        return "<child failed>";
    return strOut;
}

// A customised file in the writer's own layout (a save of it with transtype
// t gives the same bytes with that value).
std::string CustomFile(const std::string& strTransType) {
    // Apart from the magic, the values differ from those in DefaultFile, and there is an account
    // as well, so the getters show clearly which of the two configurations is in use.
    return IniSection("devattr") + IniKey("devicename", "Lobby-RX") + IniSection("netattr") + IniKey("dhcp", "0") +
           IniKey("ip", "10.20.30.40") + IniKey("mask", "255.255.0.0") + IniKey("gateway", "10.20.0.1") +
           IniKey("port", "8080") + IniSection("videoattr") + IniKey("transtype", strTransType) +
           IniKey("magic", "654645590") + IniSection("user0") + IniKey("username", "Admin") +
           IniKey("passwd", "$6$0123456789abcdef$hashhashhash");
}

// Ends logging into pLog (given to LOG_SetStreams): the number of its lines
// holding pszText.
int EndLog(FILE* pLog, const char* pszText) {
    // A stream that was written needs a flush and a reposition before it may be read.
    fflush(pLog);
    rewind(pLog);
    int s32Lines = 0;
    char azLine[512];
    while (fgets(azLine, sizeof(azLine), pLog) != nullptr)
        if (strstr(azLine, pszText) != nullptr) ++s32Lines;
    // The logger is taken off pLog before the close, so that it is not left with a closed stream.
    LOG_SetStreams(nullptr, nullptr);
    fclose(pLog);
    return s32Lines;
}

// What the getters show after Config_init, what a save then does, and how
// many times the store said why it did not read the file.
std::string StartAndLook(const TempRoot& root, bool bReadableAgain) {
    FILE* pLog = tmpfile();
    LOG_SetStreams(pLog, pLog);
    int s32Init = Config_init(kIni);
    // Plays two starts in a row: the first meets the unreadable file, the second finds it
    // readable. s32Init then holds the second result, while the log count covers both starts.
    if (bReadableAgain) {
        chmod(root.Host(kIni).c_str(), 0600);
        s32Init = Config_init(kIni);
    }
    char azName[32] = "<none>";
    CONFIG_NETATTR_S st;
    memset(&st, 0, sizeof(st));
    WEB_USER_S stUser;
    memset(&stUser, 0, sizeof(stUser));
    uint32_t u32Type = 0;
    // The bitwise or calls each getter, with no short circuit, and gives 0 only if each returned
    // 0. The account is asked for separately because it is absent when the defaults are in use.
    int s32Get = Config_GetDeviceName(azName) | Config_GetNetAttr(&st) | Config_GetTransType(&u32Type);
    int s32User = Config_GetUser(&stUser, 0);
    const uint32_t u32New = 2;
    int s32Save = Config_SetTransType(&u32New);
    // Counted after the save, so "why 1" also says that a refused save does not repeat the
    // message.
    int s32Why = EndLog(pLog, "cannot be read");
    Config_deinit();
    char azOut[512];
    snprintf(azOut, sizeof(azOut), "init %d get %d: %s dhcp %u %s/%s gw %s port %u type %u user0 %s; save %d; why %d",
             s32Init, s32Get, azName, st.dhcp, st.ip, st.mask, st.gateway, (unsigned)st.port, u32Type,
             s32User == 0 ? stUser.username : "-", s32Save, s32Why);
    return azOut;
}

constexpr const char* kDefaults =
    "dhcp 1 192.168.10.11/255.255.255.0 gw 192.168.10.1 port 80 type 3 user0 -";
constexpr const char* kCustom = "dhcp 0 10.20.30.40/255.255.0.0 gw 10.20.0.1 port 8080 type 1 user0 Admin";

// A start over a root in each shape that once cost the unit its settings:
// the configuration the getters see, and the bytes on disk afterwards. Runs
// without the privilege that overrides file permissions.
TEST_F(ConfigStore, AFileThatCannotBeReadKeepsItsSettings) {
    const std::string strStale = std::string(kIni) + ".tmp.4242";
    // When the file exists but cannot be read, the getters work on defaults and saves are refused;
    // a save would otherwise replace the user's settings with those defaults. An absent file is a
    // different case: it gives "why 0", and init fails only because the default file cannot be
    // written. With a plain file in place of /etc the open fails with ENOTDIR, not ENOENT, so that
    // counts as unreadable.
    const struct {
        const char* name;
        std::function<void(const TempRoot&)> prepare;
        bool readableAgain;
        std::string seen;
        std::function<void(const TempRoot&)> check;  // the disk afterwards
    } cases[] = {
        {"customised file made unreadable",
         [](const TempRoot& r) {
             r.Write(kIni, CustomFile("1"));
             chmod(r.Host(kIni).c_str(), 0);
         },
         false, std::string("init -1 get 0: KLM-T3900RX ") + kDefaults + "; save -1; why 1",
         [](const TempRoot& r) {
             // Without root the parent could not read the file either, so access is restored
             // before the bytes are compared.
             chmod(r.Host(kIni).c_str(), 0600);
             EXPECT_EQ(r.Read(kIni), CustomFile("1"));
         }},
        {"unreadable, then readable at the next start",
         [](const TempRoot& r) {
             r.Write(kIni, CustomFile("1"));
             chmod(r.Host(kIni).c_str(), 0);
         },
         true, std::string("init 0 get 0: Lobby-RX ") + kCustom + "; save 0; why 1",
         [](const TempRoot& r) { EXPECT_EQ(r.Read(kIni), CustomFile("2")); }},
        {"app.ini a folder", [](const TempRoot& r) { mkdir(r.Host(kIni).c_str(), 0755); }, false,
         std::string("init -1 get 0: KLM-T3900RX ") + kDefaults + "; save -1; why 1",
         [](const TempRoot& r) {
             struct stat st;
             ASSERT_EQ(stat(r.Host(kIni).c_str(), &st), 0);
             EXPECT_TRUE(S_ISDIR(st.st_mode));
         }},
        {"/etc a file",
         [](const TempRoot& r) {
             // This works because a fresh root has nothing in /etc; rmdir refuses a folder with
             // entries.
             rmdir(r.Host("/etc").c_str());
             r.Write("/etc", "not a folder");
         },
         false, std::string("init -1 get 0: KLM-T3900RX ") + kDefaults + "; save -1; why 1",
         [](const TempRoot& r) { EXPECT_EQ(r.Read("/etc"), "not a folder"); }},
        {"no /etc", [](const TempRoot& r) { rmdir(r.Host("/etc").c_str()); }, false,
         std::string("init -1 get 0: KLM-T3900RX ") + kDefaults + "; save -1; why 0",
         [](const TempRoot& r) { EXPECT_FALSE(r.Exists("/etc")); }},
        {"read-only /etc", [](const TempRoot& r) { chmod(r.Host("/etc").c_str(), 0555); }, false,
         std::string("init -1 get 0: KLM-T3900RX ") + kDefaults + "; save -1; why 0",
         [](const TempRoot& r) {
             EXPECT_FALSE(r.Exists(kIni));
             chmod(r.Host("/etc").c_str(), 0755);
         }},
        {"stale temporary file",
         [&strStale](const TempRoot& r) {
             r.Write(kIni, CustomFile("1"));
             // Its suffix is a number, as in the names the store makes from its process id. Init
             // removes such a leftover, while the neighbour ending in "old" stays.
             r.Write(strStale, "[half");
             r.Write(std::string(kIni) + ".tmp.old", "kept");
         },
         false, std::string("init 0 get 0: Lobby-RX ") + kCustom + "; save 0; why 0",
         [&strStale](const TempRoot& r) {
             EXPECT_FALSE(r.Exists(strStale));
             EXPECT_EQ(r.Read(std::string(kIni) + ".tmp.old"), "kept");  // not one of ours
             EXPECT_EQ(r.Read(kIni), CustomFile("2"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes over RX_ROOT from the fixture's root for this row and unsets it at the end, so the
        // fixture's own root is not in effect again afterwards. The store itself runs only in the
        // child.
        TempRoot stRoot;
        c.prepare(stRoot);
        const bool bAgain = c.readableAgain;
        EXPECT_EQ(InChildWithoutOverride([&stRoot, bAgain] { return StartAndLook(stRoot, bAgain); }), c.seen);
        c.check(stRoot);
    }
}

// A factory reset is the user asking for the defaults: it replaces a file
// that could not be read, says so, and saves work again afterwards. Runs
// without the privilege that overrides file permissions.
TEST_F(ConfigStore, FactoryResetReplacesAFileThatCannotBeRead) {
    auto ResetAndLook = [](const TempRoot& r) {
        FILE* pLog = tmpfile();
        LOG_SetStreams(pLog, pLog);
        const uint32_t u32Type = 2;
        int s32Init = Config_init(kIni);
        // Shows the state the reset has to end: after an unreadable start this save is refused,
        // and the same call after the reset goes through.
        int s32Before = Config_SetTransType(&u32Type);
        int s32Reset = Config_reset();
        int s32After = Config_SetTransType(&u32Type);
        int s32Told = EndLog(pLog, "factory reset");
        Config_deinit();
        char azOut[160];
        snprintf(azOut, sizeof(azOut), "init %d save %d reset %d save %d; told %d; mode %o", s32Init, s32Before,
                 s32Reset, s32After, s32Told, r.Mode(kIni));
        return std::string(azOut);
    };
    std::string strAfter = DefaultFile();
    // The save after the reset sets type 2, so the disk holds the defaults with that one line
    // changed. Both lines have the same padded length, so nothing else moves.
    strAfter.replace(strAfter.find(IniKey("transtype", "3")), IniKey("transtype", "3").size(), IniKey("transtype", "2"));
    const struct {
        const char* name;
        std::function<void(const TempRoot&)> prepare;
        std::string seen;
        std::string disk;
    } cases[] = {
        {"customised file made unreadable",
         [](const TempRoot& r) {
             r.Write(kIni, CustomFile("1"));
             chmod(r.Host(kIni).c_str(), 0);
         },
         "init -1 save -1 reset 0 save 0; told 1; mode 600", strAfter},
        {"readable file", [](const TempRoot& r) { r.Write(kIni, CustomFile("1")); },
         "init 0 save 0 reset 0 save 0; told 0; mode 600", strAfter},
        {"app.ini a folder", [](const TempRoot& r) { mkdir(r.Host(kIni).c_str(), 0755); },
         "init -1 save -1 reset -1 save -1; told 0; mode 755", "<folder>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot stRoot;
        c.prepare(stRoot);
        EXPECT_EQ(InChildWithoutOverride([&stRoot, &ResetAndLook] { return ResetAndLook(stRoot); }), c.seen);
        struct stat st;
        ASSERT_EQ(stat(stRoot.Host(kIni).c_str(), &st), 0);
        // A folder cannot be read as a file, so it is reported by a word of its own; its row shows
        // that even a reset does not remove it.
        EXPECT_EQ(S_ISDIR(st.st_mode) ? "<folder>" : stRoot.Read(kIni), c.disk);
    }
}

// The values a stored web port may hold: one outside 1..65535 counts as
// absent (the default 80) and is logged.
TEST_F(ConfigStore, StoredPortOutsideItsRangeGivesTheDefault) {
    // Several rows catch a number narrowed before its range is checked: 65617 would become 81 and
    // -1 would become 65535 in 16 bits. 4294967376 is 2^32 + 80 and would shrink to a seemingly
    // correct 80, so only the log line tells that row apart.
    const struct {
        const char* stored;
        uint16_t port;
        bool logged;
    } cases[] = {
        {"8080", 8080, false}, {"1", 1, false},      {"65535", 65535, false}, {"0x1F90", 8080, false},
        {"0", 80, true},       {"65536", 80, true},  {"65617", 80, true},     {"-1", 80, true},
        {"4294967376", 80, true}, {"web", 80, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        root.Write(kIni, std::string("[netattr]\nport = ") + c.stored + "\n");
        ASSERT_EQ(Config_init(kIni), 0);
        // Logging is captured only after the load, so the message counted is the one from the
        // getter.
        FILE* pLog = tmpfile();
        LOG_SetStreams(pLog, pLog);
        CONFIG_NETATTR_S st;
        memset(&st, 0, sizeof(st));
        int s32Ret = Config_GetNetAttr(&st);
        const bool bLogged = EndLog(pLog, "web port") > 0;
        EXPECT_EQ(s32Ret, 0);
        EXPECT_EQ(st.port, c.port);
        EXPECT_EQ(bLogged, c.logged);
    }
}

// A stored value in the form of a crypt(3) hash that crypt cannot evaluate
// (a method this libcrypt lacks, a cut or damaged hash) matches no password,
// not even its own text; a plain password of an older file still does.
TEST_F(ConfigStore, StoredHashThatCannotBeEvaluatedNeverLogsIn) {
    const char* const apszStored[] = {"$y$", "$6$legacy", "$6$0123456789abcdef$cut", "$9$abc$def", "$gy$j9T$x$y"};
    for (const char* pszStored : apszStored) {
        SCOPED_TRACE(pszStored);
        const std::string strFile = std::string("[user0]\nusername = Admin\npasswd = ") + pszStored + "\n";
        root.Write(kIni, strFile);
        ASSERT_EQ(Config_init(kIni), 0);
        // The store must not fall back to comparing plain text when crypt fails, since the stored
        // string would then be its own password.
        EXPECT_EQ(Config_CheckPassword(0, "Admin", pszStored), -1);
        EXPECT_EQ(Config_CheckPassword(0, "Admin", ""), -1);
        EXPECT_EQ(Config_CheckUser("Admin", pszStored), -1);
        // A refused check must not trigger the rewriting that plain passwords of older files get.
        EXPECT_EQ(root.Read(kIni), strFile);
    }
    // Without the leading dollar sign this is not in hash form, so it is compared as a plain
    // password and accepted.
    root.Write(kIni, "[user0]\nusername = Admin\npasswd = 6$plain$\n");
    ASSERT_EQ(Config_init(kIni), 0);
    EXPECT_EQ(Config_CheckPassword(0, "Admin", "6$plain$"), 0);
}

// "/etc/app.ini" and "/etc/mac" may be links into another folder: saves
// write the link's target, beside which the temporary file is made, and the
// link stays a link (also one whose target does not exist yet).
TEST_F(ConfigStore, SavesThroughALinkKeepTheLink) {
    std::filesystem::create_directories(root.Host("/customer/conf"));
    root.Write("/customer/conf/app.ini", CustomFile("1"));
    root.Write("/customer/conf/app.ini.tmp.4242", "[half");  // left by a cut save
    // One link is relative and the other absolute. The absolute one needs the host path, because
    // the kernel follows links without knowing about RX_ROOT. The second link's target does not
    // exist until Config_SetMac creates it.
    ASSERT_EQ(symlink("../customer/conf/app.ini", root.Host(kIni).c_str()), 0);
    ASSERT_EQ(symlink(root.Host("/customer/conf/mac").c_str(), root.Host("/etc/mac").c_str()), 0);

    ASSERT_EQ(Config_init(kIni), 0);
    // The leftover lies beside the link's target, so init has to resolve the link before it looks
    // for stale files.
    EXPECT_FALSE(root.Exists("/customer/conf/app.ini.tmp.4242"));
    const uint32_t u32Type = 2;
    ASSERT_EQ(Config_SetTransType(&u32Type), 0);
    ASSERT_EQ(Config_SetMac("02:5e:a7:01:02:03"), 0);
    for (const char* pszLink : {kIni, "/etc/mac"}) {
        SCOPED_TRACE(pszLink);
        struct stat st;
        // lstat looks at the link itself, where stat would follow it. Renaming a temporary file
        // onto the link's own name would have turned it into a regular file.
        ASSERT_EQ(lstat(root.Host(pszLink).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(root.Read("/customer/conf/app.ini"), CustomFile("2"));
    EXPECT_EQ(root.Read("/customer/conf/mac"), "02:5e:a7:01:02:03");
    EXPECT_EQ(root.Mode("/customer/conf/app.ini"), 0600u);
    std::vector<std::string> astNames;
    for (const char* pszDir : {"/etc", "/customer/conf"})
        for (const auto& e : std::filesystem::directory_iterator(root.Host(pszDir)))
            astNames.push_back(std::string(pszDir) + "/" + e.path().filename().string());
    std::sort(astNames.begin(), astNames.end());
    // The exact list proves that no temporary file remains in either folder. It is compared sorted
    // because a directory iterator has no fixed order.
    EXPECT_EQ(astNames, (std::vector<std::string>{"/customer/conf/app.ini", "/customer/conf/mac", "/etc/app.ini",
                                                  "/etc/mac"}));
    char azMac[32];
    ASSERT_EQ(Config_GetMac(azMac, sizeof(azMac)), 0);
    EXPECT_STREQ(azMac, "02:5e:a7:01:02:03");
}

TEST_F(ConfigStore, MacAndVersionFiles) {
    FILE* pLog = tmpfile();
    LOG_SetStreams(pLog, pLog);
    char azBuf[32];
    EXPECT_EQ(Config_GetMac(azBuf, sizeof(azBuf)), -1);
    // The position of a fresh stream moves with buffered output too, so 0 means that nothing was
    // logged.
    EXPECT_EQ(ftell(pLog), 0L);  // an absent file is not an error worth a line
    LOG_SetStreams(nullptr, nullptr);
    fclose(pLog);

    ASSERT_EQ(Config_SetMac("00:11:22:33:44:55"), 0);
    // The address is stored without a line end, unlike the version file.
    EXPECT_EQ(root.Read("/etc/mac"), "00:11:22:33:44:55");
    root.Write("/customer/version", "V1.2.3\nbuild 7\n");
    // The length includes the terminator: 6 leaves five characters, "00:11", and 4 leaves "V1.". A
    // version read stops after the first line but keeps its line end, so a caller that prints it
    // gets the break as well.
    const struct {
        const char* name;
        bool mac;
        int32_t len;
        const char* text;
    } cases[] = {
        {"mac whole", true, 32, "00:11:22:33:44:55"},
        {"mac cut", true, 6, "00:11"},
        {"version with its line end", false, 16, "V1.2.3\n"},
        {"version cut", false, 4, "V1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling the buffer with a visible character exposes a getter that forgets the
        // terminator.
        memset(azBuf, 'x', sizeof(azBuf));
        ASSERT_EQ(c.mac ? Config_GetMac(azBuf, c.len) : Config_GetVersion(azBuf, c.len), 0);
        EXPECT_STREQ(azBuf, c.text);
    }
    ASSERT_EQ(Config_SetMac("66:77:88:99:aa:bb"), 0);
    EXPECT_EQ(root.Read("/etc/mac"), "66:77:88:99:aa:bb");
}

// Setters and getters from many threads: every read sees one whole record
// (ip, mask and gateway written by the same call), and the file stays whole.
TEST_F(ConfigStore, ConcurrentSettersAndGetters) {
    ASSERT_EQ(Config_init(kIni), 0);
    ASSERT_EQ(SetUser("Admin", "qebux", 0), 0);
    // The threads only count problems, and the totals are checked after the joins, so a failing
    // loop gives one clear result instead of hundreds of messages.
    std::atomic<int> s32Torn{0}, s32Failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([t, &s32Failed] {
            for (int i = 0; i < 60; ++i) {
                std::string ip = "10." + std::to_string(t) + "." + std::to_string(i) + ".1";
                std::string mask = "255." + std::to_string(t) + "." + std::to_string(i) + ".0";
                std::string gw = "10." + std::to_string(t) + "." + std::to_string(i) + ".254";
                CONFIG_NETATTR_S st = NetAttr(i & 1, (uint16_t)(1000 + i), ip.c_str(), mask.c_str(), gw.c_str());
                if (Config_SetNetAttr(&st) != 0) ++s32Failed;
                const uint32_t u32Type = (uint32_t)(1 + i % 3);
                if (Config_SetTransType(&u32Type) != 0) ++s32Failed;
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&s32Torn, &s32Failed] {
            for (int i = 0; i < 300; ++i) {
                CONFIG_NETATTR_S st;
                char azName[32];
                uint32_t u32Type;
                if (Config_GetNetAttr(&st) != 0 || Config_GetDeviceName(azName) != 0 ||
                    Config_GetTransType(&u32Type) != 0)
                    ++s32Failed;
                std::string ip = st.ip, mask = st.mask, gw = st.gateway;
                // Before the first writer gets in, the defaults are still there, and they do not
                // follow the pattern.
                if (ip == "192.168.10.11") continue;
                std::string mid = ip.substr(3, ip.size() - 5);  // "t.i"
                if (mask != "255." + mid + ".0" || gw != "10." + mid + ".254") ++s32Torn;
            }
        });
    }
    // Password checks run against the saves too, with few rounds because a crypt hash is slow by
    // design.
    threads.emplace_back([&s32Failed] {
        for (int i = 0; i < 3; ++i)
            if (Config_CheckUser("Admin", "qebux") != 0) ++s32Failed;
    });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(s32Torn.load(), 0);
    EXPECT_EQ(s32Failed.load(), 0);

    // Reads the file separately from the store. Which writer came last is not known, so the
    // addresses are checked against each other rather than against fixed values. The dictionary
    // belongs to the test, which frees it.
    INI_DICT_S* d = Ini_Load(kIni);
    ASSERT_NE(d, nullptr);
    std::string ip = Ini_GetString(d, "netattr:ip", "");
    std::string mid = ip.substr(3, ip.size() - 5);
    EXPECT_STREQ(Ini_GetString(d, "netattr:gateway", ""), ("10." + mid + ".254").c_str());
    EXPECT_EQ((uint32_t)Ini_GetInt(d, "videoattr:magic", 0), CONFIG_TRANSTYPE_MAGIC);
    Ini_FreeDict(d);
}

}  // namespace
