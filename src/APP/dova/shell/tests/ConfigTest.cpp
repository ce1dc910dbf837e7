/*
 * Tests how CTessiConfig reads, saves and protects the settings in config.ini. Each test gets an
 * empty application root, writes the files it needs, creates a config object and then reads the
 * file back through a separate parser, so the checks see what is on disk and not what the object
 * remembers. The object saves in its destructor, which is why many tests put it in an inner block
 * and look at the file after the block. Passwords go to a replaceable secret store, and to the
 * file when that store refuses.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

#include "TempFolder.h"
#include "base/Path.h"
#include "base/Profile.h"
#include "base/Unicode.h"
#include "shell/SecretStore.h"
#include "shell/TessiConfig.h"
#include "shell/Utilities.h"

namespace {

// A secret store in memory; `running` false: no store runs (every call refused).
class MemoryStore : public CSecretStore {
public:
    // The map belongs to the fixture, so stored secrets outlive this object and the test can
    // inspect them directly.
    MemoryStore(bool running, std::map<std::wstring, std::wstring>* kept)
        : m_running(running), m_kept(kept) {}
    bool store(const std::wstring& user, const std::wstring& password) override {
        if (m_running) (*m_kept)[user] = password;
        // false tells the caller that nothing was kept, which is what sends the password to the
        // settings file instead.
        return m_running;
    }
    bool lookup(const std::wstring& user, std::wstring& password) override {
        auto it = m_kept->find(user);
        // On a miss the caller's password string is left as it was.
        if (!m_running || it == m_kept->end()) return false;
        password = it->second;
        return true;
    }
    // False both when no store runs and when the user had no entry; a store that is not running
    // leaves the map untouched.
    bool remove(const std::wstring& user) override { return m_running && m_kept->erase(user) > 0; }

private:
    bool m_running;
    std::map<std::wstring, std::wstring>* m_kept;
};

unsigned modeOf(const std::string& path) {
    struct stat st {};
    // Only the permission bits are kept; a file that cannot be examined gives 0, which no test
    // expects.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Each test works in a fresh application root holding only what it writes, with no
// desktop secret store unless it sets one.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldRoot = dova::appRoot();
        dova::setAppRoot(m_dir.path());
        // This store refuses every call, so results do not depend on a secret service that happens
        // to run on the machine.
        dova::shell::setSecretStore(std::make_unique<MemoryStore>(false, &m_kept));
    }
    void TearDown() override {
        // Taken out first, while the map it points to still exists.
        dova::shell::setSecretStore(nullptr);
        dova::setAppRoot(m_oldRoot);
    }

    // Loads the file anew on each call, so it sees the latest save. The marker text separates a
    // key that is absent from one that is present with an empty value.
    std::wstring value(const char* file, const wchar_t* section, const wchar_t* key) {
        dova::ProfileDocument doc;
        doc.load(m_dir.file(file));
        auto v = doc.get(section, key);
        return v ? *v : L"<missing>";
    }

    TempFolder m_dir;
    std::string m_oldRoot;
    std::map<std::wstring, std::wstring> m_kept;  // the memory store's secrets
};

// The values differ from the built-in defaults on purpose: App_ID 2000 against 1000, port 9000
// against 8000, language 2 against 1 and banner 55 against 5. A check can therefore tell which
// source a value came from.
const char kDefaultIni[] =
    "[Info]\r\nVersion=1.0.0.3\r\nApp_ID=2000\r\nIP_Dova=server.default\r\nPort_Dova=9000\r\n"
    "[User Profile]\r\nUserName=defaultuser\r\n[Language]\r\nType=2\r\n[Promotion]\r\nBanner_Id=55\r\n";

}  // namespace

// Load cases over real files: what is read, and whether config.ini survives.
TEST_F(ConfigTest, LoadTable) {
    struct Row {
        const char* name;
        const char* config;  // null: no config.ini
        const char* defaults;
        std::function<void(CTessiConfig&)> check;
        bool configKept;
    } rows[] = {
        {"config without Version is outdated: deleted, default values read", "[Info]\r\nApp_ID=777\r\n",
         kDefaultIni,
         [](CTessiConfig& c) {
             // All three values come from the default file; 777 from the outdated config.ini must
             // not show through.
             EXPECT_EQ(c.getInfoSection()->getAppID(), L"2000");
             EXPECT_EQ(c.getInfoSection()->m_nPort, 9000);
             EXPECT_EQ(c.getUserProfileSection()->getUserName(), L"defaultuser");
         },
         false},
        {"same version: a key missing from config.ini takes the built-in default, not the default file's",
         "[Info]\r\nVersion=1.0.0.3\r\nApp_ID=777\r\n", kDefaultIni,
         [](CTessiConfig& c) {
             EXPECT_EQ(c.getInfoSection()->getAppID(), L"777");
             // The default file says 9000, so 8000 proves that it only served for the version
             // comparison.
             EXPECT_EQ(c.getInfoSection()->m_nPort, 8000);
             EXPECT_EQ(c.getUserProfileSection()->getUserName(), L"");
             EXPECT_EQ(c.m_language.getType(), 1);
             EXPECT_EQ(c.m_promotion.getBannerId(), L"5");
             EXPECT_EQ(c.m_promotion.getId(CTessiConfigPromotion::Flash), L"7");
             // The update address is built with the App_ID that was read, here 777.
             EXPECT_EQ(c.m_autoUpdate.getVersionListUrl().find(L"/777/VersionList.xml") != std::wstring::npos,
                       true);
         },
         true},
        {"version compare is exact: case matters", "[Info]\r\nVersion=1.0.0.3A\r\n",
         "[Info]\r\nVersion=1.0.0.3a\r\nApp_ID=5\r\n",
         [](CTessiConfig& c) { EXPECT_EQ(c.getInfoSection()->getAppID(), L"5"); }, false},
        {"no default file: config.ini stays the file read", "[Info]\r\nApp_ID=31\r\n", nullptr,
         [](CTessiConfig& c) { EXPECT_EQ(c.getInfoSection()->getAppID(), L"31"); }, true},
        {"no files at all: built-in defaults", nullptr, nullptr,
         [](CTessiConfig& c) {
             EXPECT_EQ(c.getInfoSection()->getAppID(), L"1000");
             EXPECT_EQ(c.getInfoSection()->getAppName(), L"Dova");
             EXPECT_EQ(c.getInfoSection()->getStageliveClientPath(), L"Streaming\\StageliveClient.exe");
             EXPECT_EQ(c.m_record.getMode(), 2);
             EXPECT_EQ(c.m_record.getBitRate(), 400);
             EXPECT_EQ(c.m_language.getFileName(), L"Language-English.txt");
         },
         false},
        {"Remmber_Me in any case", "[User Profile]\r\nRemmber_Me=tRuE\r\n", nullptr,
         [](CTessiConfig& c) { EXPECT_TRUE(c.getUserProfileSection()->isRememberMe()); }, true},
        {"Remmber_Me other text", "[User Profile]\r\nRemmber_Me=yes\r\n", nullptr,
         [](CTessiConfig& c) { EXPECT_FALSE(c.getUserProfileSection()->isRememberMe()); }, true},
        {"cali_message 0 leaves the profile unchanged",
         "[User Profile]\r\nUserName=bob\r\ncali_message=0\r\n", nullptr,
         [](CTessiConfig& c) {
             EXPECT_EQ(c.getUserProfileSection()->getUserName(), L"bob");
             // Reading a profile must not by itself mark it changed, or each start would cause the
             // section to be written again.
             EXPECT_FALSE(c.getUserProfileSection()->isChanged());
         },
         true},
        {"cali_message 1 marks it changed", "[User Profile]\r\ncali_message=1\r\n", nullptr,
         [](CTessiConfig& c) { EXPECT_TRUE(c.getUserProfileSection()->isChanged()); }, true},
        {"Type 7 keeps 7 with the English file", "[Language]\r\nType=7\r\n", nullptr,
         [](CTessiConfig& c) {
             // An unknown type is kept as read; only the file name falls back to English, and the
             // section stays unchanged, so the 7 is not overwritten by a save.
             EXPECT_EQ(c.m_language.getType(), 7);
             EXPECT_EQ(c.m_language.getFileName(), L"Language-English.txt");
             EXPECT_FALSE(c.m_language.isChanged());
         },
         true},
        {"Type 3 is Turkish", "[Language]\r\nType=3\r\n", nullptr,
         [](CTessiConfig& c) { EXPECT_EQ(c.m_language.getFileName(), L"Language-Turkish.txt"); }, true},
        {"Port_Dova not a number reads 0", "[Info]\r\nPort_Dova=abc\r\n", nullptr,
         [](CTessiConfig& c) { EXPECT_EQ(c.getInfoSection()->m_nPort, 0); }, true},
        {"Port_Dova empty takes the default", "[Info]\r\nPort_Dova=\r\n", nullptr,
         [](CTessiConfig& c) { EXPECT_EQ(c.getInfoSection()->m_nPort, 8000); }, true},
        {"catalogue page: built-in server when nothing names one", nullptr, nullptr,
         [](CTessiConfig& c) {
             EXPECT_EQ(c.getInfoSection()->getUrlCatalog(), L"https://content.dova.example/catalog");
         },
         false},
        {"catalogue page: on the configured server", "[Info]\r\nIP_Dova=content.local\r\n", nullptr,
         [](CTessiConfig& c) {
             // With no address of its own, the catalogue page is put together from the IP_Dova
             // host: https, the host, then /catalog.
             EXPECT_EQ(c.getInfoSection()->getUrlCatalog(), L"https://content.local/catalog");
         },
         true},
        {"catalogue page: named by the file",
         "[Info]\r\nIP_Dova=127.0.0.1\r\nUrl_Dova_catalog=https://127.0.0.1:4431/catalog\r\n", nullptr,
         [](CTessiConfig& c) {
             // Url_Dova_catalog wins over the address that would be built from IP_Dova, port
             // included.
             EXPECT_EQ(c.getInfoSection()->getUrlCatalog(), L"https://127.0.0.1:4431/catalog");
         },
         true},
        {"Option read", "[Option]\r\nRecord_Tracking=1\r\nStreaming=1\r\n", nullptr,
         [](CTessiConfig& c) {
             EXPECT_EQ(c.m_option.m_nRecordTracking, 1);
             EXPECT_EQ(c.m_option.m_nStreaming, 1);
         },
         true},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Both files are removed for each row, since the destructor of the previous row's object
        // may have written config.ini again; a null column then really means no file.
        std::filesystem::remove(m_dir.file("config.ini"));
        std::filesystem::remove(m_dir.file("config-default.ini"));
        if (r.config) m_dir.write("config.ini", r.config);
        if (r.defaults) m_dir.write("config-default.ini", r.defaults);
        {
            CTessiConfig c;
            r.check(c);
            // Checked while the object is still alive: its destructor saves, which could create
            // config.ini again and hide that loading had deleted it.
            EXPECT_EQ(dova::fileExists(m_dir.file("config.ini")), r.configKept);
        }
    }
}

TEST_F(ConfigTest, FirstSaveAfterDefaultsWritesEverySectionInOrder) {
    m_dir.write("config-default.ini", kDefaultIni);
    { CTessiConfig c; }  // destructor saves
    dova::ProfileDocument doc;
    ASSERT_TRUE(doc.load(m_dir.file("config.ini")));
    std::vector<std::wstring> expect = {L"Info",     L"User Profile", L"Video",     L"Record",
                                        L"Language", L"Promotion",    L"AUTOUPDATE"};
    // The order counts as well as the content. Option is not in the list, which the last check of
    // this test confirms by key.
    EXPECT_EQ(doc.sections(), expect);
    std::vector<std::wstring> infoKeys = {L"Version",
                                          L"Contact",
                                          L"App_Name",
                                          L"App_ID",
                                          L"IP_Dova",
                                          L"Port_Dova",
                                          L"Url_Dova_gate",
                                          L"Url_Dova_register",
                                          L"Url_Dova_forgot_password",
                                          L"Url_Dova_get_username",
                                          L"Path_Stagelive_Client",
                                          L"Url_Dova_license",
                                          L"Url_Dova_Charge",
                                          L"CA_File",
                                          L"Plain_TCP",
                                          L"Max_Download_MB",
                                          L"Url_Dova_catalog"};
    EXPECT_EQ(doc.keys(L"Info"), infoKeys);
    // A value from the default file is carried over into config.ini, so the next start no longer
    // needs the default file for it.
    EXPECT_EQ(value("config.ini", L"Info", L"IP_Dova"), L"server.default");
    // The next start reads the catalogue page from the file it now reads.
    EXPECT_EQ(value("config.ini", L"Info", L"Url_Dova_catalog"), L"https://server.default/catalog");
    EXPECT_EQ(value("config.ini", L"Language", L"Type"), L"2");
    EXPECT_EQ(value("config.ini", L"Promotion", L"Banner_Id"), L"55");
    // The default file has no Flash_Id, so the built-in 7 is written; the saved file is complete
    // whichever source a value had.
    EXPECT_EQ(value("config.ini", L"Promotion", L"Flash_Id"), L"7");
    EXPECT_EQ(value("config.ini", L"User Profile", L"Remmber_Me"), L"FALSE");
    EXPECT_EQ(value("config.ini", L"Option", L"Streaming"), L"<missing>");
}

TEST_F(ConfigTest, LaterSavesWriteChangedSectionsAndAlwaysRecord) {
    // There is no default file here, so this config.ini is read as it stands and its sections
    // start out unchanged.
    m_dir.write("config.ini", "[Info]\r\nVersion=1\r\n[Record]\r\nMode=4\r\n");
    {
        CTessiConfig c;
        // Remove the record values: an unchanged save writes them again.
        WritePrivateProfileStringW(L"Record", L"Mode", nullptr, L"config.ini");
        // A null value deletes the key. This happens behind the object's back, so the keys can
        // only return if save() writes the section without looking at its changed state.
        WritePrivateProfileStringW(L"Record", L"BitRate", nullptr, L"config.ini");
        c.save();
        EXPECT_EQ(value("config.ini", L"Record", L"Mode"), L"4");
        EXPECT_EQ(value("config.ini", L"Record", L"BitRate"), L"400");
        // Video was not changed, so saving left it out altogether, unlike Record.
        EXPECT_EQ(value("config.ini", L"Video", L"Input_Webcam"), L"<missing>");

        c.getVideoSection()->setInputWebcam(L"USB Camera");
        // Type 1 is already held as the built-in default, so setting it again must not mark the
        // section.
        c.m_language.setType(1, true);  // the held type: nothing changes
        EXPECT_FALSE(c.m_language.isChanged());
        c.save();
        EXPECT_EQ(value("config.ini", L"Video", L"Input_Webcam"), L"USB Camera");
        // Saving clears the mark, so the next save leaves Video alone unless it is changed again.
        EXPECT_FALSE(c.getVideoSection()->isChanged());
        EXPECT_EQ(value("config.ini", L"Language", L"Type"), L"<missing>");
        // 2 differs from the held 1, so this time the section is marked and reaches the file.
        c.m_language.setType(2, true);
        c.save();
        EXPECT_EQ(value("config.ini", L"Language", L"Type"), L"2");
    }
}

TEST_F(ConfigTest, PasswordIsStoredEncryptedOnlyWithRememberMe) {
    // Mixes ASCII, a space, an umlaut, Japanese and a character above U+FFFF, so a lossy
    // conversion on the way through encryption and back would show.
    const std::wstring password = L"p\u00E4ss \u65E5\u672C\U0001F600";
    {
        CTessiConfig c;
        auto* profile = c.getUserProfileSection();
        profile->setUserName(L"\u00FCser");
        EXPECT_TRUE(profile->setPassword(password));
        c.save();
        // Without remember-me nothing of it reaches the disk, but memory keeps it.
        EXPECT_EQ(value("config.ini", L"User Profile", L"Password"), L"");
        EXPECT_EQ(profile->getPassword(), password);
        // Only the flag changes here; the destructor's save then writes the password that was
        // still held in memory.
        profile->setRememberMe(true);
    }
    // Read after the block, once the destructor has saved. The store in this test refuses, so the
    // encrypted text has to be in the file.
    std::wstring stored = value("config.ini", L"User Profile", L"Password");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(L"p\u00E4ss"), std::wstring::npos);
    {
        // A new object has nothing in memory, so a match here proves that the stored text can be
        // decrypted again.
        CTessiConfig c;
        EXPECT_EQ(c.getUserProfileSection()->getPassword(), password);
        EXPECT_EQ(c.getUserProfileSection()->getUserName(), L"\u00FCser");
        // Remember-me off again clears the stored password.
        c.getUserProfileSection()->setRememberMe(false);
    }
    EXPECT_EQ(value("config.ini", L"User Profile", L"Password"), L"");
}

TEST_F(ConfigTest, TheSettingsFileIsTheUsersOnly) {
    struct Case {
        const char* name;
        bool existing;  // an older install's file, readable by everybody
    } cases[] = {{"created", false}, {"older install's", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir.file("config.ini");
        ::unlink(file.c_str());
        if (c.existing) {
            // Written and then opened up to mode 0644, so the test shows that saving narrows an
            // existing file's rights and not only those of a new one.
            m_dir.write("config.ini", "[Info]\r\nVersion=1\r\n");
            ::chmod(file.c_str(), 0644);
        }
        {
            CTessiConfig config;
            config.getUserProfileSection()->setUserName(L"bob");
            config.getUserProfileSection()->setPassword(L"secret");
            config.getUserProfileSection()->setRememberMe(true);
        }
        // 0600 lets only the owner read and write; it must hold by the time the saved password is
        // in the file.
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_FALSE(value("config.ini", L"User Profile", L"Password").empty());  // no store runs: the file
    }
}

TEST_F(ConfigTest, RememberedPasswordGoesToTheDesktopStoreWhenOneRuns) {
    // Replaces the refusing store from SetUp with one that accepts, over the same map.
    dova::shell::setSecretStore(std::make_unique<MemoryStore>(true, &m_kept));
    {
        CTessiConfig c;
        c.getUserProfileSection()->setUserName(L"bob");
        c.getUserProfileSection()->setPassword(L"s3cret");
        c.getUserProfileSection()->setRememberMe(true);
    }
    // The key is there but empty: once the store has taken the password, no copy goes to the file,
    // not even an encrypted one.
    EXPECT_EQ(value("config.ini", L"User Profile", L"Password"), L"");
    EXPECT_EQ(m_kept[L"bob"], L"s3cret");
    {
        CTessiConfig c;
        // The file has no password to offer, so this one was looked up in the store under the
        // saved user name.
        EXPECT_EQ(c.getUserProfileSection()->getPassword(), L"s3cret");
        c.getUserProfileSection()->setRememberMe(false);
    }
    // Counted with count() because operator[] would insert an empty entry for a missing name.
    EXPECT_EQ(m_kept.count(L"bob"), 0u) << "forgotten with remember-me";
    CTessiConfig again;
    EXPECT_EQ(again.getUserProfileSection()->getPassword(), L"");
}

TEST_F(ConfigTest, LongPasswordsAreRefusedNeverCut) {
    CTessiConfig c;
    auto* profile = c.getUserProfileSection();
    // 259 characters is the longest password accepted. At three bytes each this one is also far
    // longer in UTF-8 than the refused one below, which shows that the limit counts characters and
    // not bytes.
    std::wstring longest(259, L'\u65E5');  // 777 UTF-8 bytes
    EXPECT_TRUE(profile->setPassword(longest));
    profile->setRememberMe(true);
    c.save();
    // One character over the limit is refused outright; cutting it would store a password the user
    // never typed.
    EXPECT_FALSE(profile->setPassword(std::wstring(260, L'a')));
    // A refused call leaves the password set before it in place.
    EXPECT_EQ(profile->getPassword(), longest);
    // The first object is still alive, so this one relies on the explicit save above and not on a
    // destructor.
    CTessiConfig again;
    EXPECT_EQ(again.getUserProfileSection()->getPassword(), longest);
}

TEST_F(ConfigTest, AnAlteredStoredPasswordIsDropped) {
    // Remember-me is on, so the stored value is really tried; it is not one the program encrypted,
    // and the result must be an empty password, not the raw text.
    m_dir.write("config.ini", "[User Profile]\r\nPassword=bm67UYTuQ8jjoBXf\r\nRemmber_Me=TRUE\r\n");
    CTessiConfig c;
    EXPECT_EQ(c.getUserProfileSection()->getPassword(), L"");
}

TEST_F(ConfigTest, Utf16SettingsFileWithNonLatinUserName) {
    // FF FE is the byte order mark of little-endian UTF-16. It tells the reader the encoding, so
    // the two Japanese characters must come back unchanged.
    m_dir.write("config.ini",
                "\xFF\xFE" + dova::wideToUtf16le(L"[User Profile]\r\nUserName=\u65E5\u672C\r\n"));
    CTessiConfig c;
    EXPECT_EQ(c.getUserProfileSection()->getUserName(), L"\u65E5\u672C");
}
