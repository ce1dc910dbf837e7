// Fetches the files of one package: for each file the server's address, the
// download into "SceneGallery\Default\Tmp", the unzip, and the move of the item
// folder into "Scenes", "Avatars" or "Smileys" \ <user> \ <item url>, recording where it
// went in the file entry; then the package's acknowledgement.
//
// A run is all or nothing: each item is staged whole in "Tmp\.staged" (what its folder
// holds now, with the new files over it) and, once every file of the run arrived and was
// staged, the staged folders take the place of the item folders by renames. A run holds
// the content lock (ContentLock.h), so two programs sharing the content folder never use
// the temporary folder at once.
//
// Everything that comes from outside is checked before it names a path: the file name
// from the address must be one plain component, the item's url a confined relative
// path, the user name one plain component. A file that fails to arrive, to unzip, to
// parse or to move fails the run (no acknowledgement; the entry keeps version 0).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Event.h"
#include "markup/PCatalog.h"
#include "online/TessiClientProtocolManager.h"

class CDovaOnlineHost;

namespace dova::online {
// Why a package was not installed, as the user is told.
enum class InstallFailure { None, Failed, NoSpace, Cancelled };
// Whether a system error means the disk (or the user's quota) is full.
bool isNoSpaceError(int error);
}  // namespace dova::online

class CTessiUtilDownloadPackage : public CDownloadListener {
public:
    explicit CTessiUtilDownloadPackage(CDovaOnlineHost* owner);
    ~CTessiUtilDownloadPackage() override;

    // Every file of the package; true when each arrived, was installed and the package was acknowledged.
    bool downloadPackage(PCatalog::PPackage* package, CTessiClientProtocolManager* manager, int channel,
                         CDownloadListener* forward);
    // Only the files of `group` (all files when empty; compared without regard to case).
    bool downloadPackageByGroup(PCatalog::PPackage* package, CTessiClientProtocolManager* manager,
                                const std::string& group, int channel, CDownloadListener* forward);
    // The caller has listed the installed package in the user's catalogue: the install's
    // journal is no longer needed (until then a kill is finished at the next start).
    void installRecorded();
    // Stops a run at its next check (aborting the running download).
    void cancelProcessDownloadPackage();
    bool isCancelled() const { return m_bCancelled; }
    // Why the last run failed (None after a run that installed everything).
    dova::online::InstallFailure lastFailure() const { return m_failure; }

    void setUserName(const std::wstring& userName) { m_sUserName = userName; }
    const std::wstring& getUserName() const { return m_sUserName; }

    // Installs one downloaded file from the temporary folder; false when it failed.
    bool unzipFile(PCatalog::PPackage::PFile* file);
    // Moves the items below `folder` into the user's content folders; false when one failed
    // (or none was found).
    bool findFileAndMoveData(const std::wstring& folder, PCatalog::PPackage::PFile* file);

    // CDownloadListener
    void OnHTTPFinished(int channel, int requestId, const std::wstring& url, const std::wstring& path,
                        int result, const std::wstring& message) override;
    void OnHTTPInitialize(int channel, int requestId, const std::wstring& fileName, unsigned long done,
                          unsigned long total, int status) override;
    void OnHTTPProgress(int channel, int requestId, unsigned long done) override;

    // The process-wide "MutexUtilDownload" every downloader shares.
    static std::mutex& runMutex();

private:
    bool moveItem(const std::wstring& folder, const std::wstring& documentPath,
                  PCatalog::PPackage::PFile* file, int itemType);
    void walkItems(const std::wstring& folder, PCatalog::PPackage::PFile* file, int& found, int& failed);
    void emptyTemporaryFolder();
    std::wstring tempFolder() const;
    std::string stagingFolder() const;
    // Puts every staged item in its place, journalled (with `package`'s catalogue entry when
    // given); false when one could not be placed (those placed are put back).
    bool commitStaged(PCatalog::PPackage* package = nullptr);
    void discardStaged();

    struct StagedItem {
        std::string staged, target;
    };
    std::vector<StagedItem> m_staged;
    int m_nStageCounter = 0;

    std::unique_ptr<dova::Event> m_hFinishedEvent;
    std::atomic<bool> m_bSuccess{false};
    std::atomic<bool> m_bRunning{false};
    std::atomic<CTessiClientProtocolManager*> m_pManager{nullptr};
    std::atomic<int> m_nProtocol{-1};
    std::atomic<CDownloadListener*> m_pForward{nullptr};
    std::atomic<unsigned long> m_nExpectedSize{0};
    std::atomic<bool> m_bCancelled{false};
    std::atomic<dova::online::InstallFailure> m_failure{dova::online::InstallFailure::None};
    CDovaOnlineHost* m_pOwner;
    std::wstring m_sUserName;
};
