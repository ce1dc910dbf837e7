/*
 * Holds the program's settings in memory and keeps them in an ini file. The constructor runs
 * load(), which picks the user's file or the defaults file by comparing their versions, then fills
 * the sections, with built-in defaults for what is missing. Setters compare before they assign and
 * mark their section as changed; save(), also run by the destructor, writes marked sections, and
 * many more values when it had to create the file. A remembered password goes to the desktop's
 * secret store or, failing that, encrypted into the file, and readPassword() looks in the file
 * first and then in the store.
 */
#include "shell/TessiConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "base/Path.h"
#include "dovacrypt/DovaCrypto.h"
#include "base/Unicode.h"
#include "shell/Log.h"
#include "shell/SecretStore.h"
#include "shell/Utilities.h"

namespace {

constexpr DWORD kTextChars = 260;  // values are read with at most 259 characters
// UTF-8 bytes of the longest password kept.
constexpr size_t kMaxPasswordBytes = CTessiConfigUserProfile::kMaxPasswordChars * 4;

// Built-in defaults of values the files normally hold.
constexpr const wchar_t* kDefaultServer = L"content.dova.example";
constexpr const wchar_t* kDefaultSite = L"https://www.dova.example";
constexpr const wchar_t* kDefaultContact = L"support@dova.example";
constexpr const wchar_t* kDefaultUpdateServer = L"https://update.dova.example";

const wchar_t kInfo[] = L"Info";
const wchar_t kUserProfile[] = L"User Profile";
const wchar_t kVideo[] = L"Video";
const wchar_t kRecord[] = L"Record";
const wchar_t kLanguage[] = L"Language";
const wchar_t kOption[] = L"Option";
const wchar_t kPromotion[] = L"Promotion";
const wchar_t kAutoUpdate[] = L"AUTOUPDATE";

// The path must bring its own leading slash, since the default site ends without one.
std::wstring site(const wchar_t* path) {
    return std::wstring(kDefaultSite) + path;
}

std::wstring readText(const CIniFile& ini, const wchar_t* section, const wchar_t* key,
                      const std::wstring& def) {
    wchar_t buffer[kTextChars];
    ini.getString(section, key, buffer, kTextChars, def.c_str());
    return buffer;
}

std::string utf8(const std::wstring& w) {
    return toNarrowString(w);
}

// Opens the file for reading through the path layer; its full path when it opens.
bool openableFullPath(const std::wstring& name, std::wstring& full) {
    std::string resolved = dova::resolvePath(std::wstring_view(name));
    std::FILE* f = dova::openFile(resolved, "rb");
    if (!f) return false;
    std::fclose(f);
    full = toWideString(resolved);
    return true;
}

// "config.ini" that does not exist yet (a first run) is no fault: its values come from the
// defaults and the next save creates it. Only a file that is there and does not open is an error.
void logOpenFailed(const char* step, const std::wstring& name) {
    if (dova::fileExists(dova::resolvePath(std::wstring_view(name))))
        logError("[CTessiConfig::%s] Open %s failed", step, utf8(name).c_str());
    else
        logDebug("[CTessiConfig::%s] Open %s failed: there is none yet", step, utf8(name).c_str());
}

}  // namespace

namespace dova::shell {
// Type 1, the default in load(), and every number not listed give English, so an odd value in the
// file still leads to a usable name.
const wchar_t* languageFileForType(int type) {
    switch (type) {
        case 2:
            return L"Language-Chinese.txt";
        case 3:
            return L"Language-Turkish.txt";
        case 4:
            return L"Language-Japanese.txt";
        default:
            return L"Language-English.txt";
    }
}
}  // namespace dova::shell

// Entry i here, kDefaults[i] and m_ids[i] belong together, so an insertion or a reordering has to
// be made in both tables and in the index names such as Flash.
const wchar_t* const CTessiConfigPromotion::kKeys[kCount] = {
    L"Us_Home_Id", L"Us_Gallery_Id",  L"Us_Labs_Id", L"Us_Secret_Id", L"Us_Purchase_Id", L"Cn_Avatars_Id",
    L"Cn_Home_Id", L"Cn_Purchase_Id", L"Premium_Id", L"Banner_Id",    L"Flash_Id"};
// Same order as kKeys: index 0 pairs Us_Home_Id with 19, index 8 pairs Premium_Id with 18.
const wchar_t* const CTessiConfigPromotion::kDefaults[kCount] = {L"19", L"8",  L"21", L"2", L"3", L"17",
                                                                 L"16", L"20", L"18", L"5", L"7"};

CTessiConfigPromotion::CTessiConfigPromotion() {
    for (int i = 0; i < kCount; ++i) m_ids[i] = kDefaults[i];
    m_ids[Flash] = L"6";  // the constructor's own default; the file default is "7"
    // Mirrors the first id; load() sets it again after reading the ids, as nothing ties the two
    // together.
    m_sValue = m_ids[0];
}

// Setting the name it already has leaves the flag alone, so save() does not rewrite the section
// for nothing.
void CTessiConfigUserProfile::setUserName(const std::wstring& name) {
    if (name == m_sValue) return;
    m_sValue = name;
    m_bChanged = 1;
}

// A password that is too long is refused whole and the old one stays. The limit also bounds the
// buffers in readPassword(), which allow four UTF-8 bytes per character.
bool CTessiConfigUserProfile::setPassword(const std::wstring& password) {
    if (password.size() > kMaxPasswordChars) {
        logError("[CTessiConfigUserProfile::setPassword] password of %zu characters refused (at most %zu)",
                 password.size(), kMaxPasswordChars);
        return false;
    }
    if (password == m_sPassword) return true;
    m_sPassword = password;
    m_bChanged = 1;
    return true;
}

void CTessiConfigUserProfile::setRememberMe(bool remember) {
    // Brought to 0 or 1 first, so that the comparison with the stored integer is exact.
    int value = remember ? 1 : 0;
    if (value == m_bRememberMe) return;
    m_bRememberMe = value;
    m_bChanged = 1;
}

void CTessiConfigUserProfile::setCaliMessage(int value) {
    if (value == m_nCaliMessage) return;
    m_nCaliMessage = value;
    m_bChanged = 1;
}

void CTessiConfigVideo::setInputWebcam(const std::wstring& name) {
    if (name == m_sValue) return;
    m_sValue = name;
    m_bChanged = 1;
}

// The file name follows the number, and an unchanged number leaves both as they are. load() passes
// false for markChanged, because a value that came from the file need not be written back to it.
void CTessiConfigLanguage::setType(int type, bool markChanged) {
    if (type == m_nType) return;
    m_nType = type;
    if (markChanged) m_bChanged = 1;
    m_sValue = dova::shell::languageFileForType(type);
}

CTessiConfig::CTessiConfig() {
    m_info.m_sValue = L"1.0.0.2";
    load();
}

CTessiConfig::~CTessiConfig() {
    // The members are still alive while this body runs, so changes made since the last save can be
    // written here.
    save();
}

// The user's file is read when it opens and its version equals that of the defaults file, or when
// there is no defaults file to compare with. The defaults file is read when the versions differ or
// the user's file does not open. If neither opens, the plain name stays as the target and the
// values come from the defaults given with each key.
void CTessiConfig::load() {
    std::wstring target = m_sFileName;
    std::wstring configPath, defaultPath;
    if (openableFullPath(m_sFileName, configPath)) {
        target = configPath;
        if (openableFullPath(m_sDefaultFileName, defaultPath)) {
            // One reader serves for both files in turn; the first version is copied out before the
            // path changes.
            CIniFile probe;
            probe.setPathName(configPath.c_str());
            std::wstring configVersion = readText(probe, kInfo, L"Version", L"");
            probe.setPathName(defaultPath.c_str());
            std::wstring defaultVersion = readText(probe, kInfo, L"Version", L"");
            // Any difference counts, newer as well as older, and so does a version missing on one
            // side, which reads as empty text.
            if (configVersion != defaultVersion) {
                logDebug(
                    "[CTessiConfig::load] %s version [%s] differs from %s version [%s]: using the defaults",
                    utf8(m_sFileName).c_str(), utf8(configVersion).c_str(), utf8(m_sDefaultFileName).c_str(),
                    utf8(defaultVersion).c_str());
                // With the user's file gone, the next save() finds none and creates it anew from
                // the values loaded below. The settings it held go with it, apart from a password
                // kept in the secret store.
                dova::deleteFile(toNarrowString(configPath));
                target = defaultPath;
            }
        }
    } else {
        logOpenFailed("load", m_sFileName);
        if (openableFullPath(m_sDefaultFileName, defaultPath))
            target = defaultPath;
        else
            logError("[CTessiConfig::load] Open %s failed", utf8(m_sDefaultFileName).c_str());
    }
    logDebug("[CTessiConfig::load] Loading %s - [Ver %s]...\n", utf8(target).c_str(),
             utf8(m_sVersion).c_str());

    CIniFile ini;
    ini.setPathName(target.c_str());
    CTessiConfigInfo& info = m_info;
    info.m_sValue = readText(ini, kInfo, L"Version", L"");
    info.m_sAppId = readText(ini, kInfo, L"App_ID", L"1000");
    info.m_sServer = readText(ini, kInfo, L"IP_Dova", kDefaultServer);
    info.m_nPort = ini.getInt(kInfo, L"Port_Dova", 8000);
    info.m_sUrlGate = readText(ini, kInfo, L"Url_Dova_gate", site(L"/Dova/gate?"));
    info.m_sUrlRegister = readText(ini, kInfo, L"Url_Dova_register", site(L"/Registration.jsp?"));
    info.m_sUrlForgotPassword =
        readText(ini, kInfo, L"Url_Dova_forgot_password", site(L"/LogIn.jsp?err=pass&"));
    info.m_sUrlGetUsername =
        readText(ini, kInfo, L"Url_Dova_get_username", site(L"/VisitorRegistration.jsp"));
    info.m_sStageliveClient =
        readText(ini, kInfo, L"Path_Stagelive_Client", L"Streaming\\StageliveClient.exe");
    info.m_sUrlLicense = readText(ini, kInfo, L"Url_Dova_license", site(L"/Terms.jsp"));
    info.m_sAppName = readText(ini, kInfo, L"App_Name", L"Dova");
    info.m_sContact = readText(ini, kInfo, L"Contact", kDefaultContact);
    info.m_sUrlCharge = readText(ini, kInfo, L"Url_Dova_Charge", site(L"/dovacn/ivr/client.do?"));
    info.m_sCaFile = readText(ini, kInfo, L"CA_File", L"");
    // The default is built from the server read above and so has to come after it: a file that
    // names another server but no catalog gets the catalog of that server.
    info.m_sUrlCatalog =
        readText(ini, kInfo, L"Url_Dova_catalog", L"https://" + info.m_sServer + L"/catalog");
    info.m_nPlainTcp = ini.getInt(kInfo, L"Plain_TCP", 0);
    info.m_nMaxDownloadMB = ini.getInt(kInfo, L"Max_Download_MB", CTessiConfigInfo::kDefaultMaxDownloadMB);

    // Values read from the file are not changes, except a differing cali_message.
    const int profileChanged = m_userProfile.isChanged();
    // The name comes before the password, because readPassword() uses it as the key into the
    // secret store.
    m_userProfile.setUserName(readText(ini, kUserProfile, L"UserName", L""));
    readPassword(ini);
    // The key is spelled "Remmber_Me" in save() too. Changing it in one place only would lose the
    // stored choice. Upper and lower case of the value do not matter, and anything but TRUE counts
    // as off.
    std::wstring remember = readText(ini, kUserProfile, L"Remmber_Me", L"");
    m_userProfile.setRememberMe(dova::equalsNoCase(std::wstring_view(remember), std::wstring_view(L"TRUE")));
    // Puts back the flag from before the load, so edits that were already waiting to be saved stay
    // marked and the values just read do not add a mark.
    m_userProfile.setChanged(profileChanged);
    // Comes after the flag was put back, so a number that differs from the one in memory marks the
    // profile and is written by the next save().
    m_userProfile.setCaliMessage(ini.getInt(kUserProfile, L"cali_message", 0));

    const bool videoChanged = m_video.isChanged();
    m_video.setInputWebcam(readText(ini, kVideo, L"Input_Webcam", L""));
    m_video.setChanged(videoChanged);

    m_record.setMode(ini.getInt(kRecord, L"Mode", 2));
    m_record.setBitRate(ini.getInt(kRecord, L"BitRate", 400));

    int type = ini.getInt(kLanguage, L"Type", 1);
    logTrace("[CTessiConfig::load()] get iType:%d", type);
    // Passing false has the same effect as restoring the flag in the sections above.
    m_language.setType(type, false);
    logTrace("[CTessiConfig::load()] set iType:%d,get file:%s", m_language.getType(),
             utf8(m_language.getFileName()).c_str());

    m_option.m_nStreaming = ini.getInt(kOption, L"Streaming", 0);
    m_option.m_nRecordTracking = ini.getInt(kOption, L"Record_Tracking", 0);

    // An id missing from the file gets the default of the same index, so Flash becomes 7 here
    // although the constructor set 6.
    for (int i = 0; i < CTessiConfigPromotion::kCount; ++i)
        m_promotion.m_ids[i] =
            readText(ini, kPromotion, CTessiConfigPromotion::kKeys[i], CTessiConfigPromotion::kDefaults[i]);
    m_promotion.m_sValue = m_promotion.m_ids[0];

    // Needs App_ID from above: with its default of 1000 the address ends in /1000/VersionList.xml.
    std::wstring listUrl = std::wstring(kDefaultUpdateServer) + L"/" + info.m_sAppId + L"/VersionList.xml";
    m_autoUpdate.setVersionListUrl(readText(ini, kAutoUpdate, L"VersionListUrl", listUrl));
}

// Looks for encrypted text in the file and turns to the secret store when that is empty. Whatever
// the outcome, the password in memory is replaced, if only by an empty one. Must run after the
// user name is set.
void CTessiConfig::readPassword(const CIniFile& ini) {
    // Room for the longest password allowed, encrypted, plus the closing zero; the general limit
    // of 259 characters for values does not apply here.
    const size_t cipherSize = DovaCrypto::EncryptedLength(kMaxPasswordBytes) + 1;
    std::vector<wchar_t> stored(cipherSize, L'\0');
    ini.getList(kUserProfile, L"Password", stored.data(), static_cast<DWORD>(cipherSize), L"", false);
    // writePassword() leaves an empty value both when the store holds the password and when none
    // is kept; the lookup tells the two cases apart.
    if (!stored[0]) {
        // Kept in the desktop's secret store, when one runs.
        std::wstring kept;
        const std::wstring user = m_userProfile.getUserName();
        // Without a user name there is no key to look up, and the password becomes empty, as it
        // does when the store has no entry.
        m_userProfile.setPassword(!user.empty() && dova::shell::secretStore().lookup(user, kept) ? kept
                                                                                                 : L"");
        return;
    }
    std::string cipher = toNarrowString(stored.data());
    std::vector<char> plain(kMaxPasswordBytes + 1, '\0');
    if (!DovaCrypto::DecryptStringA(cipher.c_str(), plain.data(), plain.size())) {
        logError("[CTessiConfig::load] stored password cannot be read; it is dropped");
        // Only the copy in memory is emptied. load() restores the changed flag afterwards, so the
        // text in the file stays until the profile is next written.
        m_userProfile.setPassword(L"");
        return;
    }
    m_userProfile.setPassword(toWideString(plain.data()));
}

// Leaves the password in one place at most: nowhere, in the secret store, or encrypted in the
// file. Returns whether the ini file took its part.
bool CTessiConfig::writePassword(const CIniFile& ini) {
    // Only a remembered password is stored; otherwise any stored one is cleared.
    const std::wstring password = m_userProfile.getPassword();
    const std::wstring user = m_userProfile.getUserName();
    if (!m_userProfile.isRememberMe() || password.empty()) {
        // Store entries are kept by user name, so this removes the entry of the current name only.
        if (!user.empty()) dova::shell::secretStore().remove(user);
        return ini.writeString(kUserProfile, L"Password", L"");
    }
    // The desktop's secret store when one runs; else the file, encrypted.
    if (!user.empty() && dova::shell::secretStore().store(user, password)) {
        logDebug("[CTessiConfig::save] the password is kept in the desktop's secret store");
        // Clears any encrypted copy left from a time when no store was running; the empty value
        // also sends readPassword() to the store.
        return ini.writeString(kUserProfile, L"Password", L"");
    }
    std::string plain = toNarrowString(password);
    std::vector<char> cipher(DovaCrypto::EncryptedLength(plain.size()) + 1, '\0');
    if (!DovaCrypto::EncryptStringA(plain.c_str(), cipher.data(), cipher.size())) {
        logError("[CTessiConfig::save] password encryption failed; no password stored");
        // Writing an empty value replaces an earlier password, which would otherwise come back at
        // the next load.
        return ini.writeString(kUserProfile, L"Password", L"");
    }
    return ini.writeString(kUserProfile, L"Password", toWideString(cipher.data()).c_str());
}

// A missing file is created first, and then every block below is written; for an existing file
// only the marked sections are. The ini writer works by path, so the file has to exist with its
// narrow mode before the first value goes in.
bool CTessiConfig::save() {
    std::wstring target;
    bool created = false;
    if (!openableFullPath(m_sFileName, target)) {
        logOpenFailed("load", m_sFileName);
        std::string resolved = dova::resolvePath(std::wstring_view(m_sFileName));
        // The file holds the remembered password: readable by the user only.
        const int fd = ::open(resolved.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The descriptor serves only to create the empty file with mode 0600; the ini calls below
        // use the path.
        if (fd < 0) {
            logError("[CTessiConfig::save] Create %s failed", resolved.c_str());
            return false;
        }
        ::close(fd);
        target = toWideString(resolved);
        created = true;
    }
    // An older install made the file readable by everybody; rewrites keep the mode.
    ::chmod(toNarrowString(target).c_str(), 0600);
    logDebug("[CTessiConfig::save] Saving %s - [Ver %s]...\n", utf8(target).c_str(),
             utf8(m_sVersion).c_str());

    CIniFile ini;
    ini.setPathName(target.c_str());
    // An existing file keeps its own Info section. A new one gets the loaded version, which load()
    // compares with the defaults file at the next start.
    if (created) {
        const CTessiConfigInfo& info = m_info;
        ini.writeString(kInfo, L"Version", info.m_sValue.c_str());
        ini.writeString(kInfo, L"Contact", info.m_sContact.c_str());
        ini.writeString(kInfo, L"App_Name", info.m_sAppName.c_str());
        ini.writeString(kInfo, L"App_ID", info.m_sAppId.c_str());
        ini.writeString(kInfo, L"IP_Dova", info.m_sServer.c_str());
        ini.writeInt(kInfo, L"Port_Dova", info.m_nPort);
        ini.writeString(kInfo, L"Url_Dova_gate", info.m_sUrlGate.c_str());
        ini.writeString(kInfo, L"Url_Dova_register", info.m_sUrlRegister.c_str());
        ini.writeString(kInfo, L"Url_Dova_forgot_password", info.m_sUrlForgotPassword.c_str());
        ini.writeString(kInfo, L"Url_Dova_get_username", info.m_sUrlGetUsername.c_str());
        ini.writeString(kInfo, L"Path_Stagelive_Client", info.m_sStageliveClient.c_str());
        ini.writeString(kInfo, L"Url_Dova_license", info.m_sUrlLicense.c_str());
        ini.writeString(kInfo, L"Url_Dova_Charge", info.m_sUrlCharge.c_str());
        ini.writeString(kInfo, L"CA_File", info.m_sCaFile.c_str());
        ini.writeInt(kInfo, L"Plain_TCP", info.m_nPlainTcp);
        ini.writeInt(kInfo, L"Max_Download_MB", info.m_nMaxDownloadMB);
        ini.writeString(kInfo, L"Url_Dova_catalog", info.m_sUrlCatalog.c_str());
    }
    if (created || m_userProfile.isChanged()) {
        ini.writeString(kUserProfile, L"UserName", m_userProfile.getUserName().c_str());
        writePassword(ini);
        ini.writeString(kUserProfile, L"Remmber_Me", m_userProfile.isRememberMe() ? L"TRUE" : L"FALSE");
        BOOL ok = ini.writeInt(kUserProfile, L"cali_message", m_userProfile.getCaliMessage());
        // A failed write keeps the mark, so the next save() tries the profile again; the last
        // value of the section decides.
        m_userProfile.setChanged(ok ? 0 : 1);
    }
    if (created || m_video.isChanged()) {
        BOOL ok = ini.writeString(kVideo, L"Input_Webcam", m_video.getInputWebcam().c_str());
        // Here too the mark goes only after a successful write.
        m_video.setChanged(!ok);
    }
    if (created || m_record.isChanged()) {
        ini.writeInt(kRecord, L"Mode", m_record.getMode());
        ini.writeInt(kRecord, L"BitRate", m_record.getBitRate());
    }
    if (created || m_language.isChanged()) {
        BOOL ok = ini.writeInt(kLanguage, L"Type", m_language.getType());
        m_language.setChanged(ok ? 0 : 1);
    }
    // As with Info, an existing file keeps the ids and the list address it has.
    if (created) {
        for (int i = 0; i < CTessiConfigPromotion::kCount; ++i)
            ini.writeString(kPromotion, CTessiConfigPromotion::kKeys[i], m_promotion.m_ids[i].c_str());
        ini.writeString(kAutoUpdate, L"VersionListUrl", m_autoUpdate.getVersionListUrl().c_str());
    }
    return false;
}
