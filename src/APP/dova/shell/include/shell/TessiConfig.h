// The main program's settings: "config.ini" in the working folder over the
// installed "config-default.ini". Each INI section is an object of its own;
// callers change values through the section setters and then call save().
// A "config.ini" whose [Info] Version differs from the default file's is
// replaced by the default file's values. The password is kept in plain text in
// memory only: on disk it is encrypted, and only while remember-me is on.
// Used on the main window's thread only.
#pragma once

#include <array>
#include <string>

#include "shell/IniFile.h"

class CTessiConfigSection {
public:
    virtual ~CTessiConfigSection() = default;
    // A copy of the section's first value.
    std::wstring getValue() const { return m_sValue; }

protected:
    std::wstring m_sValue;
};

// [AUTOUPDATE]: the update-list address.
class CTessiConfigAutoUpdate : public CTessiConfigSection {
public:
    std::wstring getVersionListUrl() const { return m_sValue; }
    void setVersionListUrl(const std::wstring& url) { m_sValue = url; }
};

// [Record]: recording quality and bit rate. Written by every save once loaded.
class CTessiConfigRecord : public CTessiConfigSection {
public:
    int getMode() const { return m_nMode; }
    int getBitRate() const { return m_nBitRate; }
    void setMode(int mode) {
        m_nMode = mode;
        m_bChanged = 1;
    }
    void setBitRate(int bitRate) {
        m_nBitRate = bitRate;
        m_bChanged = 1;
    }
    int isChanged() const { return m_bChanged; }
    void setChanged(int changed) { m_bChanged = changed; }

private:
    int m_nMode = 2;
    int m_nBitRate = 400;
    int m_bChanged = 0;
};

// [Info]: application identity, content server and web addresses.
class CTessiConfigInfo : public CTessiConfigSection {
public:
    std::wstring getVersion() const { return m_sValue; }
    std::wstring getAppID() const { return m_sAppId; }
    std::wstring getServerAddress() const { return m_sServer; }
    std::wstring getUrlGate() const { return m_sUrlGate; }
    std::wstring getUrlForgotPassword() const { return m_sUrlForgotPassword; }
    std::wstring getUrlRegister() const { return m_sUrlRegister; }
    std::wstring getUrlGetUsername() const { return m_sUrlGetUsername; }
    std::wstring getStageliveClientPath() const { return m_sStageliveClient; }
    std::wstring getUrlLicense() const { return m_sUrlLicense; }
    std::wstring getAppName() const { return m_sAppName; }
    std::wstring getContact() const { return m_sContact; }
    std::wstring getUrlCharge() const { return m_sUrlCharge; }
    // The content catalogue's web page (Url_Dova_catalog; default: "/catalog" on the content
    // server named by IP_Dova).
    std::wstring getUrlCatalog() const { return m_sUrlCatalog; }
    // How the content server is reached: its certificate is checked against CA_File (empty:
    // the system's store); Plain_TCP=1 drops TLS for a server that cannot do it.
    std::wstring getCaFile() const { return m_sCaFile; }
    bool isPlainTcp() const { return m_nPlainTcp != 0; }
    // Max_Download_MB: the most a package download may bring when the server announces no
    // length (default: what an archive may unpack to).
    unsigned long long getDownloadLimitBytes() const {
        return static_cast<unsigned long long>(m_nMaxDownloadMB > 0 ? m_nMaxDownloadMB
                                                                    : kDefaultMaxDownloadMB)
               << 20;
    }
    static constexpr int kDefaultMaxDownloadMB = 1024;

    int m_nPort = -1;  // Port_Dova

private:
    friend class CTessiConfig;
    std::wstring m_sAppId = L"1000";
    std::wstring m_sServer, m_sUrlGate, m_sUrlForgotPassword, m_sUrlRegister, m_sUrlGetUsername;
    std::wstring m_sStageliveClient, m_sUrlLicense, m_sAppName, m_sContact, m_sUrlCharge;
    std::wstring m_sCaFile, m_sUrlCatalog;
    int m_nPlainTcp = 0;
    int m_nMaxDownloadMB = kDefaultMaxDownloadMB;
};

// [Option]: read, never written.
class CTessiConfigOption : public CTessiConfigSection {
public:
    int m_nStreaming = 0;
    int m_nRecordTracking = 0;
};

// [User Profile]: the last signed-in user.
class CTessiConfigUserProfile : public CTessiConfigSection {
public:
    // Longest password that is kept and stored, in characters.
    static constexpr size_t kMaxPasswordChars = 259;

    std::wstring getUserName() const { return m_sValue; }
    std::wstring getPassword() const { return m_sPassword; }
    bool isRememberMe() const { return m_bRememberMe != 0; }
    int getCaliMessage() const { return m_nCaliMessage; }
    int isChanged() const { return m_bChanged; }
    void setChanged(int changed) { m_bChanged = changed; }

    // Each replaces the held value only when it differs, and then marks the
    // section changed. A password over kMaxPasswordChars is refused (logged)
    // and the held one stays: false.
    void setUserName(const std::wstring& name);
    bool setPassword(const std::wstring& password);
    void setRememberMe(bool remember);
    void setCaliMessage(int value);

private:
    std::wstring m_sPassword;
    int m_bRememberMe = 0;
    int m_bChanged = 0;
    int m_nCaliMessage = 0;
};

// [Video]: the chosen webcam's friendly name.
class CTessiConfigVideo : public CTessiConfigSection {
public:
    std::wstring getInputWebcam() const { return m_sValue; }
    void setInputWebcam(const std::wstring& name);
    bool isChanged() const { return m_bChanged != 0; }
    void setChanged(bool changed) { m_bChanged = changed ? 1 : 0; }

private:
    unsigned char m_bChanged = 0;
};

// [Language]: type 2 Chinese, 3 Turkish, 4 Japanese, anything else English.
class CTessiConfigLanguage : public CTessiConfigSection {
public:
    CTessiConfigLanguage() { setType(1, false); }
    int getType() const { return m_nType; }
    std::wstring getFileName() const { return m_sValue; }
    // Nothing when the type is the held one; else stores it, picks its file and
    // sets (never clears) the changed flag when `markChanged`.
    void setType(int type, bool markChanged);
    int isChanged() const { return m_bChanged; }
    void setChanged(int changed) { m_bChanged = changed; }

private:
    int m_nType = 0;
    int m_bChanged = 0;
};

// [Promotion]: page ids of the promotion pages, in file order.
class CTessiConfigPromotion : public CTessiConfigSection {
public:
    enum Id {
        UsHome,
        UsGallery,
        UsLabs,
        UsSecret,
        UsPurchase,
        CnAvatars,
        CnHome,
        CnPurchase,
        Premium,
        Banner,
        Flash,
        kCount
    };
    static const wchar_t* const kKeys[kCount];
    static const wchar_t* const kDefaults[kCount];

    CTessiConfigPromotion();
    std::wstring getId(Id id) const { return m_ids[id]; }
    std::wstring getBannerId() const { return m_ids[Banner]; }

private:
    friend class CTessiConfig;
    std::array<std::wstring, kCount> m_ids;
};

class CTessiConfig {
public:
    // Builds the sections with their defaults, then loads.
    CTessiConfig();
    // Saves, then frees the sections.
    virtual ~CTessiConfig();
    CTessiConfig(const CTessiConfig&) = delete;
    CTessiConfig& operator=(const CTessiConfig&) = delete;

    void load();
    // Writes the sections that need writing; always false (nobody looks).
    bool save();

    CTessiConfigInfo* getInfoSection() { return &m_info; }
    CTessiConfigUserProfile* getUserProfileSection() { return &m_userProfile; }
    CTessiConfigVideo* getVideoSection() { return &m_video; }

    CTessiConfigAutoUpdate m_autoUpdate;
    CTessiConfigRecord m_record;
    CTessiConfigInfo m_info;
    CTessiConfigOption m_option;
    CTessiConfigUserProfile m_userProfile;
    CTessiConfigVideo m_video;
    CTessiConfigLanguage m_language;
    CTessiConfigPromotion m_promotion;

private:
    void readPassword(const CIniFile& ini);
    bool writePassword(const CIniFile& ini);

    const std::wstring m_sFileName = L"config.ini";
    const std::wstring m_sDefaultFileName = L"config-default.ini";
    const std::wstring m_sVersion = L"1.0.0.1";
};

namespace dova::shell {
// Language file of a [Language] Type.
const wchar_t* languageFileForType(int type);
}  // namespace dova::shell
