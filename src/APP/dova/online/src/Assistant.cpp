// The version rule, the update documents' readers and the download thread's owner.
#include "online/Assistant.h"

#include "base/Path.h"
#include "base/Profile.h"
#include "base/Unicode.h"
#include "shell/Log.h"

namespace {
// This lies apart from the results 1, 0 and -1, so a caller testing for 1 treats a malformed
// version as not newer.
constexpr int kMalformed = -100;
constexpr int kVersionParts = 4;
}  // namespace

int nextVersionPart(const std::wstring& text, size_t& position) {
    size_t dot = text.find(L'.', position);
    // A dot right at the start position means an empty part, as between the two dots of "1..2".
    if (dot == position) return kMalformed;
    std::wstring part = dot == std::wstring::npos ? text.substr(std::min(position, text.size()))
                                                  : text.substr(position, dot - position);
    position = dot == std::wstring::npos ? 0 : dot + 1;
    return dova::update::textToInt(part);
}

int compareVersions(const std::wstring& a, const std::wstring& b) {
    size_t positionA = 0;
    size_t positionB = 0;
    for (int step = 0; step < kVersionParts; ++step) {
        int partA = nextVersionPart(a, positionA);
        int partB = nextVersionPart(b, positionB);
        if (partA == kMalformed || partB == kMalformed) return kMalformed;
        if (partA > partB) return 1;
        if (partA < partB) return -1;
    }
    return 0;
}

CAssistant::CAssistant(std::string programFolder)
    : m_root{programFolder.empty() ? dova::appRoot() : std::move(programFolder)} {}

CAssistant::~CAssistant() {
    if (m_record) {
        // Cancel is set before the answer, because the thread may be waiting for the answer and
        // looks at the cancel event as soon as it wakes. The join then waits for a running
        // transfer to end.
        m_record->m_cancelEvent.set();
        m_record->m_answerEvent.set();
        m_record->m_thread.join();
    }
}

std::unique_ptr<CAUFileManager> CAssistant::GetAUFileManagerFromXmlFile(const std::string& path) {
    return dova::update::readFileList(path);
}

// Returns null when either document can't be read, and an empty list when nothing is newer. A bad
// entry is logged and skipped without spoiling the others.
std::unique_ptr<CAUFileManager> CAssistant::GetNewVersionFileManager(const std::string& versionList,
                                                                     const std::string& manifestPath) {
    std::unique_ptr<CAUFileManager> manifest = GetAUFileManagerFromXmlFile(manifestPath);
    if (!manifest) return nullptr;
    auto downloads = std::make_unique<CAUFileManager>();
    bool loaded = dova::update::visitFileList(versionList, [&](const CAUFile& entry) {
        std::string why;
        // A non-empty reason is what drops the entry below, so isConfined has to fill it in
        // whenever it returns false.
        if (entry.isConfined(&why)) {
            if (entry.m_strSha256.empty())
                why = "no SHA-256 digest";
            else if (entry.m_size < 0)
                why = "negative size";
        }
        if (!why.empty()) {
            logError("[CAssistant::GetNewVersionFileManager] skipped id=[%d] name=[%s]: %s", entry.m_id,
                     dova::wideToUtf8(entry.m_strName).c_str(), why.c_str());
            return;
        }
        addIfNewer(entry, *manifest, *downloads);
    });
    if (!loaded) return nullptr;
    return downloads;
}

void CAssistant::addIfNewer(const CAUFile& entry, const CAUFileManager& manifest, CAUFileManager& downloads) {
    if (manifest.count() == 0) return;  // an empty manifest means no update at all
    // An id the manifest doesn't know is a new file and is added without a version check. A known
    // one must compare as exactly 1, which leaves out equal, older and malformed versions.
    if (const CAUFile* installed = manifest.find(entry.m_id)) {
        if (compareVersions(entry.m_strVersion, installed->m_strVersion) != 1) return;
    }
    downloads.add(entry);
}

// "config.ini" hides "config-default.ini" entirely: if it exists but lacks the key, the built-in
// address is used and the second file is not asked.
std::wstring CAssistant::GetVersionListXmlUrl() {
    std::string name;
    if (dova::fileExists(dova::joinPath(dova::appRoot(), "config.ini")))
        name = "config.ini";
    else if (dova::fileExists(dova::joinPath(dova::appRoot(), "config-default.ini")))
        name = "config-default.ini";
    std::string file = dova::joinPath(dova::appRoot(), name);
    logDebug("[CAssistant::GetVersionListXmlUrl] inifile=[%s]", file.c_str());
    std::wstring url = defaultVersionListUrl();
    if (!name.empty()) {
        wchar_t buffer[260] = {};
        GetPrivateProfileStringW(L"AUTOUPDATE", L"VersionListUrl", defaultVersionListUrl(), buffer, 260,
                                 dova::utf8ToWide(file).c_str());
        std::wstring value = buffer;
        size_t begin = value.find_first_not_of(L" \t\r\n");
        size_t end = value.find_last_not_of(L" \t\r\n");
        // A value of nothing but blanks leaves the built-in address in force.
        if (begin != std::wstring::npos) url = value.substr(begin, end - begin + 1);
    }
    logDebug("[CAssistant::GetVersionListXmlUrl] url=[%s]", dova::wideToUtf8(url).c_str());
    return url;
}

CAUDownloadThread* CAssistant::createDownloadThread(HWND window, UINT message) {
    if (m_record) {
        // A running thread still uses its record, so the record can't be replaced. A finished one
        // is joined first, because the thread's function holds a pointer to it.
        if (m_record->m_running) return nullptr;
        m_record->m_thread.join();
    }
    m_record = std::make_unique<CAUDownloadThread>(window, message, m_root);
    return m_record.get();
}

// Starts the thread of the current record. A null or outdated record, or one already running,
// gives 0.
int CAssistant::startDownloadThread(CAUDownloadThread* record) {
    if (!record || record != m_record.get() || record->m_running) return 0;
    // This is set before the start, because a short run could clear the flag before start returns
    // and a later true would then stay for good.
    record->m_running = true;
    if (!record->m_thread.start([record] { record->ThreadProc(); })) {
        record->m_running = false;
        return 0;
    }
    return 1;
}

int CAssistant::WriteManifest(const CAUFileManager& list) const {
    return dova::update::writeManifest(list, m_root.path(std::string("Manifest.xml")),
                                       dova::update::FileOpsKind::MainProgram)
               ? 1
               : 0;
}
