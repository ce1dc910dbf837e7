/*
 * Downloads a package's files one after another, unzips each and installs the items found, so that
 * either all of them appear in the content folder or none. Each file passes from the temporary
 * folder through unzipFile, walkItems and moveItem into a staging folder, where new files are laid
 * over links to the installed ones. After the last file commitStaged writes a journal and puts the
 * staged folders in place, undoing them if one fails. The run waits on an event that the transfer
 * callbacks set, while cancelProcessDownloadPackage may come from another thread. After a
 * successful run the caller lists the package and then calls installRecorded.
 */
#include "online/TessiUtilDownloadPackage.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <thread>

#include "base/Path.h"
#include "base/Unicode.h"
#include "markup/PXML.h"
#include "online/ContentLock.h"
#include "online/InstallJournal.h"
#include "online/OnlineHost.h"
#include "online/RecursiveFileOps.h"
#include "pzip/Unzipper.h"
#include "shell/Log.h"
#include "shell/Utilities.h"

namespace {

constexpr const wchar_t* kTempFolder = L"SceneGallery\\Default\\Tmp";

// Ties a file's type number to the content folder its items go to and to the document that marks
// an item's folder.
struct ItemKind {
    int type;
    const wchar_t* folder;
    const char* document;
};
constexpr ItemKind kItemKinds[] = {
    {4, L"Scenes", "Scene.xml"}, {2, L"Avatars", "3DO.xml"}, {3, L"Smileys", "Smileys.xml"}};

// Returns null for a type outside the table; unzipFile then has nothing to stage for the file.
const ItemKind* kindOf(int type) {
    for (const ItemKind& k : kItemKinds)
        if (k.type == type) return &k;
    return nullptr;
}

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}

// One path component that names nothing but itself.
bool isPlainName(const std::wstring& name) {
    // Both slashes are refused because either could split the name once it is appended to a
    // folder, and the colon because of drive prefixes: "town.zip" passes, "..\town.zip" and
    // "C:town.zip" do not.
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"/\\") == std::wstring::npos && name.find(L':') == std::wstring::npos;
}

// Looser than isPlainName: an item's url may name a folder within a folder as long as it stays
// below its start.
bool isConfinedItemPath(const std::string& url) {
    return !url.empty() && dova::isConfinedRelative(url) && url.find(':') == std::string::npos;
}

// Deletes a folder with everything in it; links inside are removed, never followed.
void removeTree(const std::wstring& folder) {
    std::error_code ec;
    const std::string path = dova::resolvePath(folder);
    // symlink_status looks at the link itself, so a folder that is really a link is left alone, as
    // is a missing one.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return;
    std::filesystem::remove_all(path, ec);
    if (ec) logError("[CTessiUtilDownloadPackage] Cannot remove %s: %s", path.c_str(), ec.message().c_str());
}

// Lies inside the temporary folder, which is why emptyTemporaryFolder has to step over it.
constexpr const char* kStagingName = ".staged";

// Every ".xml" below the folder is a complete document (a cut one reads without complaint).
bool documentsComplete(const std::string& folder, std::string& incomplete) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& entry = *it;
        if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        // The length is tested first: for a name of 1 character, size() - 4 would wrap round and
        // substr would throw.
        if (name.size() < 4 || !dova::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".xml"))
            continue;
        std::string text;
        if (!dova::readFile(entry.path().string(), text) || !dova::online::isCompleteDocument(text)) {
            incomplete = entry.path().string();
            return false;
        }
    }
    // A folder that cannot be read to its end counts as incomplete; the name in incomplete is then
    // left as it was.
    return !ec;
}

// Links (or, across file systems, copies) what `from` holds into `to`, keeping what `to` has.
bool linkTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    // A hard link shares its data with the installed file, so a staged file must be replaced by a
    // rename and never written in place, or the installed item would change before the commit.
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return false;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path src = it->path(), dst = to / src.filename();
        const auto status = fs::symlink_status(src, ec);
        // Symbolic links are not carried over into the staged copy.
        if (ec || fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            if (!linkTree(src, dst)) return false;
        } else if (fs::is_regular_file(status) && !fs::exists(fs::symlink_status(dst, ec))) {
            std::error_code link;
            fs::create_hard_link(src, dst, link);
            if (link && !dova::copyFile(src.string(), dst.string(), true)) return false;
        }
    }
    return !ec;
}

// Moves what `from` holds into `to` by renames, replacing files of the same name.
bool moveTreeOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return false;
    // The names are collected before anything moves, since a directory iterator may or may not
    // notice entries renamed away while it runs.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) return false;
    for (const fs::path& src : entries) {
        const fs::path dst = to / src.filename();
        const auto status = fs::symlink_status(src, ec);
        if (ec || fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            // A file standing where a folder has to go is removed first; the branch below does the
            // reverse, because a rename cannot put a file over a directory.
            if (fs::exists(fs::symlink_status(dst, ec)) && !fs::is_directory(fs::symlink_status(dst, ec)))
                fs::remove(dst, ec);
            if (!moveTreeOver(src, dst)) return false;
        } else {
            if (fs::is_directory(fs::symlink_status(dst, ec))) fs::remove_all(dst, ec);
            // Rename swaps the directory entry and leaves the old file's data untouched, so an
            // installed file that was hard linked here keeps its content.
            fs::rename(src, dst, ec);
            if (ec) return false;
        }
    }
    return true;
}

}  // namespace

namespace dova::online {

// An exhausted disk quota is reported to the user in the same way as a full disk.
bool isNoSpaceError(int error) {
    return error == ENOSPC || error == EDQUOT;
}

}  // namespace dova::online

// Guards the setting and clearing of m_pManager and m_pForward. The run takes it only for those
// moments, not during transfers, so a cancel can get it while a file is loading.
std::mutex& CTessiUtilDownloadPackage::runMutex() {
    static std::mutex mutex;  // "MutexUtilDownload": one per process
    return mutex;
}

CTessiUtilDownloadPackage::CTessiUtilDownloadPackage(CDovaOnlineHost* owner) : m_pOwner(owner) {}

CTessiUtilDownloadPackage::~CTessiUtilDownloadPackage() = default;

std::wstring CTessiUtilDownloadPackage::tempFolder() const {
    return m_pOwner->getRootPath() + L"\\" + kTempFolder;
}

// Unlike tempFolder, this gives the resolved narrow path that the file functions take.
std::string CTessiUtilDownloadPackage::stagingFolder() const {
    return dova::joinPath(dova::resolvePath(tempFolder()), kStagingName);
}

// Puts all staged folders in place, or none. With a package the journal also holds its catalogue
// entry and is kept on success until installRecorded; without one it is removed here.
bool CTessiUtilDownloadPackage::commitStaged(PCatalog::PPackage* package) {
    // Nothing staged is a success and writes no journal.
    if (m_staged.empty()) return true;
    // The journal first: a kill between the renames is finished (or undone) at the next start.
    const std::string root = narrow(m_pOwner->getRootPath());
    dova::online::InstallJournal journal;
    for (const StagedItem& item : m_staged) journal.items.push_back({item.staged, item.target});
    if (package) {
        journal.catalogPath = narrow(m_pOwner->getLocalCatalogPath(m_sUserName));
        PCatalog one;
        one.addPPackage(package);
        CStringA xml;
        PXML::composeCatalogXMLToString(&one, xml);
        one.removePPackageAt(0);  // the package stays the caller's
        journal.packageXml = xml.str();
    }
    // No folder may move before the journal is on disk, since an interrupted install could not be
    // completed or undone without it.
    if (!dova::online::writeInstallJournal(root, journal)) {
        logError("[CTessiUtilDownloadPackage] The install journal cannot be written: nothing placed");
        discardStaged();
        return false;
    }
    // Counts the folders in place and so is also the index of the one that failed.
    size_t placed = 0;
    for (; placed < journal.items.size(); ++placed) {
        if (placed == 1) dova::online::faultPointBetweenRenames();
        const dova::online::JournalItem& item = journal.items[placed];
        if (!dova::online::placeStagedFolder(item.staged, item.target)) {
            logError("[CTessiUtilDownloadPackage] Cannot put %s in place of %s: %s", item.staged.c_str(),
                     item.target.c_str(), std::strerror(errno));
            break;
        }
    }
    // If the third of four items fails, placed is 2 and whole is false; the loop below then undoes
    // item 1 and after it item 0, in reverse order, and does not touch the failed one. For a whole
    // install it starts at 0 and does nothing.
    const bool whole = placed == journal.items.size();
    // All or nothing: what was placed goes back.
    for (size_t i = whole ? 0 : placed; i-- > 0;)
        if (!dova::online::undoPlacedFolder(journal.items[i]))
            logError("[CTessiUtilDownloadPackage] Cannot put %s back", journal.items[i].target.c_str());
    // Without a catalogue entry to write the journal has done its work; else it goes once the
    // caller has listed the package (installRecorded).
    if (!whole || !package) dova::online::removeInstallJournal(root);
    discardStaged();
    return whole;
}

// To be called once the local catalogue has been saved with the package. Called earlier, an
// interruption before the save would leave installed folders that no catalogue lists and no
// journal explains.
void CTessiUtilDownloadPackage::installRecorded() {
    if (m_pOwner) dova::online::removeInstallJournal(narrow(m_pOwner->getRootPath()));
}

// Forgets the staged items and deletes their folder. It serves at the start of a run for
// leftovers, and at its end whatever the outcome.
void CTessiUtilDownloadPackage::discardStaged() {
    m_staged.clear();
    removeTree(toWideString(stagingFolder()));
}

bool CTessiUtilDownloadPackage::downloadPackage(PCatalog::PPackage* package,
                                                CTessiClientProtocolManager* manager, int channel,
                                                CDownloadListener* forward) {
    return downloadPackageByGroup(package, manager, std::string(), channel, forward);
}

// Runs on the caller's thread and returns when every file of the group is installed or the first
// failure or cancel ends the run. An empty group takes all files.
bool CTessiUtilDownloadPackage::downloadPackageByGroup(PCatalog::PPackage* package,
                                                       CTessiClientProtocolManager* manager,
                                                       const std::string& group, int channel,
                                                       CDownloadListener* forward) {
    // The exchange comes last, so a call refused for a null argument does not set the running
    // flag. A second call during a run finds it set and returns false.
    if (!package || !manager || !m_pOwner || m_bRunning.exchange(true)) return false;
    m_bCancelled = false;
    m_failure = dova::online::InstallFailure::None;
    {
        std::lock_guard<std::mutex> lock(runMutex());
        m_pManager = manager;
        m_pForward = forward;
    }
    // The temporary folder is the content folder's, whichever program uses it.
    dova::online::ContentLock contentLock(narrow(m_pOwner->getRootPath()));
    if (!contentLock.acquire([this] { return !m_bCancelled; })) {
        logError("[CTessiUtilDownloadPackage] The content folder is not free: nothing downloaded");
        std::lock_guard<std::mutex> lock(runMutex());
        m_pManager = nullptr;
        m_pForward = nullptr;
        m_bRunning = false;
        return false;
    }
    // Only after the content lock is held, as another program could be using the same staging
    // folder until then.
    discardStaged();
    if (!m_hFinishedEvent) m_hFinishedEvent = std::make_unique<dova::Event>(true, true);
    const std::wstring packageId = std::to_wstring(package->getID());
    const std::wstring sessionId = manager->getSessionID();
    logDebug("[CTessiUtilDownloadPackage] Dowloading package id = [%s]", narrow(packageId).c_str());

    // Stays false if no file belongs to the group, so such a run fails and acknowledges nothing.
    bool result = false;
    CArray<PCatalog::PPackage::PFile*, PCatalog::PPackage::PFile*>* files = package->getFileList();
    for (int i = 0; i < files->GetSize() && !m_bCancelled; ++i) {
        PCatalog::PPackage::PFile* file = (*files)[i];
        if (!group.empty() && !dova::equalsNoCase(file->getGroup().str(), group)) continue;
        const std::wstring fileId = std::to_wstring(file->getID());
        logDebug(
            "[CTessiUtilDownloadPackage] sending DownloadCmd SessionID[%s] PackageID[%s] FileID[%s] "
            "Version[%d]",
            maskSecret(sessionId).c_str(), narrow(packageId).c_str(), narrow(fileId).c_str(),
            file->getVersion());
        manager->sendDownloadCmd(sessionId, packageId, fileId);
        const std::wstring url = manager->getReply().s[8];
        logDebug(
            "[CTessiUtilDownloadPackage] sent DownloadCmd SessionID[%s] PackageID[%s] FileID[%s] Version[%d] "
            "URL[%s]",
            maskSecret(sessionId).c_str(), narrow(packageId).c_str(), narrow(fileId).c_str(),
            file->getVersion(), narrow(url).c_str());
        // Reset for each file, so that a break below counts as a failure even when earlier files
        // went well.
        result = false;
        if (m_bCancelled || url.empty()) break;
        // The file is saved under the last part of its address: in "packs/town.zip" the slash is
        // at 5 and the name is "town.zip". Without a slash the whole text is the name.
        const size_t slash = url.rfind(L'/');
        const std::wstring name = slash == std::wstring::npos ? url : url.substr(slash + 1);
        if (!isPlainName(name)) {
            logError("[CTessiUtilDownloadPackage] Refused file name from the address [%s]",
                     narrow(url).c_str());
            break;
        }
        const std::wstring destination = tempFolder() + L"\\" + name;
        // Size, success and event are reset before the transfer starts, because its callbacks may
        // arrive before downloadFile returns and would be wiped out by a later reset.
        m_nExpectedSize = 0;
        m_bSuccess = false;
        m_hFinishedEvent->reset();
        logDebug("[CTessiUtilDownloadPackage::downloadPackageByGroup] downloadFile url:%s,dest:%s",
                 narrow(url).c_str(), narrow(destination).c_str());
        m_nProtocol = manager->downloadFile(url, destination, channel, this);
        if (m_nProtocol == -1) {
            // No event will come for a download that did not start.
            logError("[CTessiUtilDownloadPackage] The download channel is busy");
            manager->removeDownloadListener(this);
            break;
        }
        int waitsSinceCancel = 0;
        // There is no time limit while the transfer is wanted. After a cancel, 600 waits of 100 ms
        // give it about a minute to report its end; the next one sets the event here, so that the
        // loop ends without it.
        while (!m_hFinishedEvent->wait(100)) {
            if (m_bCancelled && ++waitsSinceCancel > 600) {
                m_bSuccess = false;
                m_hFinishedEvent->set();
                logError(
                    "[CTessiUtilDownloadPackage::downloadPackageByGroup] Wait for finishing downloading - "
                    "timeout");
            }
        }
        manager->closeDownload(this);
        bool success = m_bSuccess;
        // A transfer that reports success can still be short. An announced size of 0 means the
        // size is unknown, and the check is left out.
        if (success && m_nExpectedSize > 0) {
            const std::int64_t size = dova::fileSize(dova::resolvePath(destination));
            success = size == static_cast<std::int64_t>(m_nExpectedSize.load());
            if (!success)
                logError("[CTessiUtilDownloadPackage] %s has %lld of %lu bytes", narrow(destination).c_str(),
                         static_cast<long long>(size), m_nExpectedSize.load());
        }
        manager->removeDownloadListener(this);
        if (m_bCancelled) break;
        if (!success) {
            dova::deleteFile(dova::resolvePath(destination));
            break;
        }
        // The transfer is over, so a cancel during unzipping must not name its number.
        m_nProtocol = -1;
        // While m_bRunning is set this only stages the items; the content folder is unchanged
        // until commitStaged.
        result = unzipFile(file);
        if (!result) {
            file->setVersion(0);  // not installed: the next update fetches it again
            break;
        }
    }
    // The event is kept for the next package: the transfer thread may still be inside set()
    // when the wait returns.
    // Every file of the run is staged: all of them go in place now, or none.
    if (result && !m_bCancelled && !commitStaged(package)) {
        result = false;
        for (int i = 0; i < files->GetSize(); ++i)
            if (group.empty() || dova::equalsNoCase((*files)[i]->getGroup().str(), group))
                (*files)[i]->setVersion(0);
    }
    // After a commit the list is empty already; this is for runs that broke off or were cancelled
    // with items staged.
    discardStaged();
    if (result) {
        // result can still be true here if the cancel came after the last file was unzipped; the
        // commit was then skipped and the server must not be told of an install.
        if (m_bCancelled) {
            result = false;
            logDebug(
                "[CTessiUtilDownloadPackage::downloadPackageByGroup] dn't sendDownloadAcknowledgeCmd ...");
        } else {
            manager->sendDownloadAcknowledgeCmd(7000, sessionId, packageId);
            logDebug("[CTessiUtilDownloadPackage::downloadPackageByGroup] sentDownloadAcknowledgeCmd");
        }
    }
    {
        std::lock_guard<std::mutex> lock(runMutex());
        m_pManager = nullptr;
        m_pForward = nullptr;
    }
    // A cancel outranks other reasons. A NoSpace noted on the way is kept, and Failed is filled in
    // only where nothing more exact is known.
    if (m_bCancelled)
        m_failure = dova::online::InstallFailure::Cancelled;
    else if (result)
        m_failure = dova::online::InstallFailure::None;
    else if (m_failure == dova::online::InstallFailure::None)
        m_failure = dova::online::InstallFailure::Failed;
    // Cleared last, because from here on another run may start and overwrite m_failure and the
    // other shared members.
    m_bRunning = false;
    return result;
}

// Called from another thread than the run. It asks for the end but does not wait for it; the
// caller has to join or wait for the run itself.
void CTessiUtilDownloadPackage::cancelProcessDownloadPackage() {
    // At most 3 s for the run mutex (polled: the run holds it only briefly).
    std::unique_lock<std::mutex> lock(runMutex(), std::try_to_lock);
    for (int i = 0; i < 300 && !lock.owns_lock(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.try_lock();
    }
    // Flagged first, so that the run reads an aborted transfer as cancelled, not as failed.
    m_bCancelled = true;
    // The manager is used only with the mutex held, which keeps the run from clearing the pointer
    // during the abort. Without it the flag alone has to do, and the run sees it at its next
    // check.
    if (lock.owns_lock() && m_pManager) {
        logDebug("CTessiUtilDownloadPackage::cancelProcessDownloadPackage IDProtocol[%d]",
                 m_nProtocol.load());
        m_pManager.load()->abortDownload(m_nProtocol);
    }
}

void CTessiUtilDownloadPackage::OnHTTPInitialize(int channel, int requestId, const std::wstring& fileName,
                                                 unsigned long done, unsigned long total, int status) {
    logDebug("[CTessiUtilDownloadPackage] ID_Protocol [%d] Downloading [%s] sizeoffile: [%ld] ...", channel,
             narrow(fileName).c_str(), static_cast<long>(total));
    // Kept for the size check after the transfer.
    m_nExpectedSize = total;
    // The pointer is read once into f, so the test and the call use the same value even if the run
    // clears the member in between.
    if (CDownloadListener* f = m_pForward)
        f->OnHTTPInitialize(channel, requestId, fileName, done, total, status);
}

void CTessiUtilDownloadPackage::OnHTTPProgress(int channel, int requestId, unsigned long done) {
    if (CDownloadListener* f = m_pForward) f->OnHTTPProgress(channel, requestId, done);
}

void CTessiUtilDownloadPackage::OnHTTPFinished(int channel, int requestId, const std::wstring& url,
                                               const std::wstring& path, int result,
                                               const std::wstring& message) {
    // Forwarded before the event is set, since the run may drop m_pForward and return as soon as
    // it wakes.
    if (CDownloadListener* f = m_pForward) f->OnHTTPFinished(channel, requestId, url, path, result, message);
    // The channel names the system's reason for a file it could not write.
    if (result == 1 && (message.find(toWideString(std::strerror(ENOSPC))) != std::wstring::npos ||
                        message.find(toWideString(std::strerror(EDQUOT))) != std::wstring::npos))
        m_failure = dova::online::InstallFailure::NoSpace;
    // Stored before the event is set, because the waiting run reads it right after waking. A
    // result of 1 is a failure.
    m_bSuccess = result != 1;
    if (m_hFinishedEvent) m_hFinishedEvent->set();
}

// Unpacks one downloaded archive and hands its items on for staging. The archive is opened by the
// file's catalogue name, while the run saved it under the last part of its address, so the two
// have to match.
bool CTessiUtilDownloadPackage::unzipFile(PCatalog::PPackage::PFile* file) {
    const std::wstring temp = tempFolder();
    const std::wstring name = toWideString(file->getName().str());
    if (!isPlainName(name)) {
        logError("[CTessiUtilDownloadPackage] Refused file name [%s]", file->getName().str().c_str());
        emptyTemporaryFolder();
        return false;
    }
    // The first dot ends the base name: "Town.v2.zip" gives "Town", the folder the archive is
    // expected to hold. A name that starts with a dot is kept whole.
    const size_t dot = name.find(L'.');
    const std::wstring base = dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
    const ItemKind* kind = kindOf(file->getType());
    const std::wstring unpack = kind ? temp + L"\\" + kind->folder : temp;
    const bool unzipped = CUnzipper::Unzip(temp + L"\\" + name, unpack, false);
    if (unzipped)
        logDebug("[CTessiUtilDownloadPackage] Unziped to %s\\%s", narrow(unpack).c_str(),
                 narrow(name).c_str());
    else
        logError("[CTessiUtilDownloadPackage] Unziped failed %s\\%s", narrow(unpack).c_str(),
                 narrow(name).c_str());
    if (!unzipped && dova::online::isNoSpaceError(CUnzipper::lastSystemError())) {
        logError("[CTessiUtilDownloadPackage] No space left on the disk for %s", narrow(name).c_str());
        m_failure = dova::online::InstallFailure::NoSpace;
    }
    bool installed = unzipped;
    if (unzipped && kind) installed = findFileAndMoveData(unpack + L"\\" + base, file);
    // Done after success and failure alike, so the next archive does not meet remains of this one;
    // staged items are spared.
    emptyTemporaryFolder();
    return installed;
}

void CTessiUtilDownloadPackage::emptyTemporaryFolder() {
    const std::string temp = dova::resolvePath(tempFolder());
    for (const dova::DirEntry& e : dova::listDirectory(temp)) {
        if (e.name == kStagingName) continue;  // the run's staged items
        const std::string path = dova::joinPath(temp, e.name);
        if (e.isDirectory)
            removeTree(toWideString(path));
        else
            dova::deleteFile(path);
    }
}

bool CTessiUtilDownloadPackage::findFileAndMoveData(const std::wstring& folder,
                                                    PCatalog::PPackage::PFile* file) {
    // The user name becomes a folder in each target path, so without one nothing can be staged.
    if (m_sUserName.empty()) return false;
    if (!isPlainName(m_sUserName)) {
        logError("[CTessiUtilDownloadPackage] Refused user name as a folder [%s]",
                 narrow(m_sUserName).c_str());
        return false;
    }
    int found = 0, failed = 0;
    walkItems(folder, file, found, failed);
    // An archive without the expected document fails, and so does one in which a single item of
    // several was refused.
    const bool staged = found > 0 && failed == 0;
    // Outside a run the items go in place at once; a run places them all at its end.
    if (!m_bRunning) return staged ? commitStaged() : (discardStaged(), false);
    return staged;
}

// Goes down through the folders and calls moveItem for each document of the file's kind, counting
// hits and failures. It goes on after a failure; the caller decides from the counts.
void CTessiUtilDownloadPackage::walkItems(const std::wstring& folder, PCatalog::PPackage::PFile* file,
                                          int& found, int& failed) {
    const ItemKind* kind = kindOf(file->getType());
    const std::string resolved = dova::resolvePath(folder);
    for (const dova::DirEntry& e : dova::listDirectory(resolved, "*.*")) {
        const std::string path = dova::joinPath(resolved, e.name);
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(path, ec);
        // Gone with an item moved before, or a link (never followed).
        if (ec || !std::filesystem::exists(status) || std::filesystem::is_symlink(status)) continue;
        if (e.isDirectory) {
            walkItems(toWideString(path), file, found, failed);
        } else if (kind && dova::equalsNoCase(e.name, kind->document)) {
            ++found;
            // Passes the folder as well, since an item is everything beside its document and not
            // the document alone.
            if (!moveItem(folder, toWideString(path), file, kind->type)) ++failed;
        }
    }
    logDebug("[CTessiUtilDownloadPackage::findFileAndMoveData] done [%s]", narrow(folder).c_str());
}

// Stages one item: read its document, work out the target folder, check the documents, then build
// the new folder content under the staging folder. Failures set the file's version to 0, so that
// the next update fetches it again.
bool CTessiUtilDownloadPackage::moveItem(const std::wstring& folder, const std::wstring& documentPath,
                                         PCatalog::PPackage::PFile* file, int itemType) {
    const ItemKind* kind = kindOf(itemType);
    const CStringA document(narrow(documentPath).c_str());
    CStringA url, name;
    bool parsed = false;
    std::unique_ptr<PSmileys> fresh;
    if (itemType == 4) {
        PScene scene;
        parsed = PXML::parseSceneXML(&scene, document);
        url = scene.getURL();
        name = scene.getName();
    } else if (itemType == 2) {
        P3DO object;
        parsed = PXML::parse3DOXML(&object, document);
        url = object.getURL();
        name = object.getName();
    } else {
        fresh = std::make_unique<PSmileys>();
        parsed = PXML::parseSmileysXML(fresh.get(), document);
        url = fresh->getURL();
        name = fresh->getName();
    }
    if (!parsed) {
        logError("[CTessiUtilDownloadPackage] Cannot read %s", document.str().c_str());
        file->setURL("");
        file->setVersion(0);
        return false;
    }
    // An item without a url is filed under its name. Both come from the downloaded document, hence
    // the check before either becomes part of a path.
    const std::string urlText = url.str().empty() ? name.str() : url.str();
    if (!isConfinedItemPath(urlText)) {
        logError("[CTessiUtilDownloadPackage] Refused item url [%s] of %s", urlText.c_str(),
                 document.str().c_str());
        file->setURL("");
        file->setVersion(0);
        return false;
    }
    const std::wstring relative = m_sUserName + L"\\" + toWideString(urlText);
    const std::wstring target = m_pOwner->getRootPath() + L"\\" + kind->folder + L"\\" + relative;

    const std::string resolvedTarget = dova::resolvePath(target);
    std::string staged;  // what this run staged for the same folder already
    // Two files of a package may fill the same folder. The second then builds on the staged
    // folder, as a second staged copy of the installed one would lose the first file's content
    // when placed.
    for (const StagedItem& item : m_staged)
        if (item.target == resolvedTarget) staged = item.staged;
    std::unique_ptr<PSmileys> merged;
    if (itemType == 3) {
        auto old = std::make_unique<PSmileys>();
        // Smileys are merged with the newest document at hand: the one staged in this run, else
        // the installed one. The result is in old; if there is none to read or the merge fails,
        // merged stays null and the package's own document is used.
        const std::string oldPath =
            staged.empty() ? narrow(target + L"\\Smileys.xml") : dova::joinPath(staged, "Smileys.xml");
        if (dova::fileExists(dova::resolvePath(oldPath)) &&
            PXML::parseSmileysXML(old.get(), CStringA(oldPath.c_str())) &&
            PXML::mergeSmileys(fresh.get(), old.get()))
            merged = std::move(old);
    }
    std::string incomplete;
    // Checked before anything is staged and before the file takes its new url and name.
    if (!documentsComplete(dova::resolvePath(folder), incomplete)) {
        logError(
            "[CTessiUtilDownloadPackage] The document %s is cut short or damaged: the package is refused",
            incomplete.c_str());
        file->setURL("");
        file->setVersion(0);
        return false;
    }
    file->setURL(CStringA(narrow(relative).c_str()));
    file->setName(name);
    if (itemType == 4) logDebug("[CTessiUtilDownloadPackage] Copying to %s", narrow(target).c_str());
    // The staged item: what the item folder holds now (or what this run staged for it), with the
    // new files over it.
    bool moved = true;
    if (staged.empty()) {
        // The counter gives each staged folder its own name, so targets with the same last part do
        // not collide.
        staged = dova::joinPath(stagingFolder(), std::to_string(++m_nStageCounter));
        moved = dova::createDirectories(staged) &&
                (!dova::directoryExists(resolvedTarget) || linkTree(resolvedTarget, staged));
        // Listed only when the installed content was taken over completely; a half filled folder
        // must not replace the installed one.
        if (moved) m_staged.push_back({staged, resolvedTarget});
    }
    moved = moved && moveTreeOver(dova::resolvePath(folder), staged);
    if (!moved)
        logError("[CTessiUtilDownloadPackage] Cannot stage %s for %s", narrow(folder).c_str(),
                 narrow(target).c_str());
    // Also removes what the move left behind, such as emptied subfolders and skipped links.
    removeTree(folder);
    // Written after the move, which would otherwise put the package's Smileys.xml over the merged
    // one. By then the staged file is also the package's own and no longer a hard link to the
    // installed file, so writing to it leaves the installed document alone.
    if (moved && merged &&
        !PXML::composeSmileysXML(merged.get(), CStringA(dova::joinPath(staged, "Smileys.xml").c_str()))) {
        logError("[CTessiUtilDownloadPackage] Cannot write the merged smileys of %s", narrow(target).c_str());
        moved = false;
    }
    // A folder listed in m_staged may be incomplete at this point. The false result makes
    // findFileAndMoveData fail, and the staged items are then discarded instead of placed.
    if (!moved) file->setVersion(0);
    return moved;
}
