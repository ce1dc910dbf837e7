// The user's local catalogue and the package update against the content server.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/DovaDlg.h"
#include "base/Path.h"
#include "markup/PXML.h"
#include "online/ContentLock.h"
#include "online/LocalCatalog.h"
#include "online/TessiDownloadProgressDlg.h"
#include "shell/Log.h"
#include "shell/SkinLibrary.h"
#include "shell/Utilities.h"

namespace {
// Id given to the package that updatePackages adds in memory when the local catalogue has no
// package with a nonzero id. Without it the sync loop would have nothing to ask the server about.
constexpr int kNewCatalogPackageId = 21;

// An unset user name becomes Default, so the result is never empty and can be used as a folder
// name.
std::wstring userOrDefault(CTessiConfig& config) {
    std::wstring user = config.getUserProfileSection()->getUserName();
    return user.empty() ? L"Default" : user;
}

// The user name names a folder only as one plain component.
bool isPlainName(const std::wstring& name) {
    // A name such as anna passes, while a/b and a\b fail. The name is joined into paths below the
    // root, where a separator would lead to a different folder.
    std::string narrow = toNarrowString(name);
    return dova::isConfinedRelative(narrow) && narrow.find('/') == std::string::npos &&
           narrow.find('\\') == std::string::npos;
}
}  // namespace

// The name is joined in as it is. checkLocalCatalog tests it with isPlainName before asking for
// this path or the catalogue path built on it.
std::wstring CDovaDlg::getSceneGalleryPath(const std::wstring& userName) {
    return getRootPath() + L"\\SceneGallery\\" + userName;
}

std::wstring CDovaDlg::getLocalCatalogPath(const std::wstring& userName) {
    return getSceneGalleryPath(userName) + L"\\LocalPCatalog.dat";
}

std::string CDovaDlg::getScenesPathA() {
    return std::string(m_paths.szRootPath) + "\\Scenes";
}

std::string CDovaDlg::getAvatarsPathA() {
    return std::string(m_paths.szRootPath) + "\\Avatars";
}

std::string CDovaDlg::getSmileysPathA() {
    return std::string(m_paths.szRootPath) + "\\Smileys";
}

// Deletes everything inside folder; the folder stays. Links are removed, never followed.
void deleteFolderContents(const std::string& folder) {
    // The filesystem calls report into ec instead of throwing. An entry that cannot be removed
    // stays where it is: the successful step to the next entry clears ec and the loop goes on. A
    // folder that is missing or cannot be opened ends the loop at once.
    std::error_code ec;
    std::filesystem::path root(dova::resolvePath(folder));
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        // The link test has to come first, because is_directory follows links: a link to a folder
        // would count as a folder, and the recursion would empty its target. remove takes away the
        // link itself.
        if (entry.is_symlink(ec) || !entry.is_directory(ec)) {
            std::filesystem::remove(entry.path(), ec);
            continue;
        }
        deleteFolderContents(entry.path().string());
        // remove deletes a directory only when it is empty, hence the recursion before it.
        std::filesystem::remove(entry.path(), ec);
    }
}

// Settles which catalogue this run uses. A named user without one gets a copy of the default, then
// the catalogue is read and repaired if need be, its first scene becomes the selected one, and the
// path and smiley folders are set for the rest of the program. The copy has to be made before the
// read, which would otherwise find no file.
void CDovaDlg::checkLocalCatalog() {
    std::wstring user = userOrDefault(m_config);
    if (!isPlainName(user)) {
        logError("[CDovaDlg::checkLocalCatalog] user name [%s] is not a plain folder name; using Default",
                 toNarrowString(user).c_str());
        user = L"Default";
    }
    std::string scenes = getScenesPathA();
    std::wstring catalogPath = getLocalCatalogPath(user);
    std::wstring gallery = getSceneGalleryPath(user);
    const std::string root = toNarrowString(getRootPath());
    // Once a run: what a killed or failed install left behind.
    if (!m_bInstallLeftoversCleaned.exchange(true)) dova::online::cleanStaleInstallFiles(root);
    const std::string defaultCatalog = toNarrowString(getLocalCatalogPath(L"Default"));
    // Only a named user is given a copy; Default already is the source of it.
    if (user != L"Default" && !fileExists(catalogPath.c_str(), false)) {
        for (int attempt = 0; attempt < 10 && !dova::directoryExists(toNarrowString(gallery)); ++attempt)
            dova::createDirectories(toNarrowString(gallery));
        // A damaged default catalogue is mended before it is handed on.
        PCatalog seed;
        dova::online::CatalogRecovery seedRecovery;
        dova::online::readLocalCatalog(seed, defaultCatalog, root, "Default", "", &seedRecovery);
        if (seedRecovery.recovered) tellCatalogRecovered(seedRecovery);
        // The copy is made from the file on disk, so the read above matters for the repair it
        // makes there, not for the contents of seed.
        dova::copyFile(defaultCatalog, toNarrowString(catalogPath), false);
        // Items the user has installed (a catalogue lost or kept aside) stay listed.
        PCatalog copied;
        const std::string copiedPath = toNarrowString(catalogPath);
        PXML::parseCatalogXMLEncrypted(&copied, CStringA(copiedPath.c_str()));
        // The copied list comes from Default and may lack items in this user's own folders. The
        // file is written again only when at least one such item was added.
        if (dova::online::addUnlistedInstalledItems(copied, root, toNarrowString(user)) > 0)
            PXML::composeCatalogXMLEncrypted(&copied, CStringA(copiedPath.c_str()));
    }
    std::string catalogNarrow = toNarrowString(catalogPath);
    PCatalog catalog;
    dova::online::CatalogRecovery recovery;
    // For a named user the default catalogue's path goes along as a second source. The Default
    // user's own file is already the first argument, so it is not offered again.
    const bool read = dova::online::readLocalCatalog(catalog, catalogNarrow, root, toNarrowString(user),
                                                     user == L"Default" ? "" : defaultCatalog, &recovery);
    if (recovery.recovered) tellCatalogRecovered(recovery);
    if (read) {
        CArray<PScene*, PScene*> list;
        if (PXML::getSceneListByCategory(&catalog, &list, CStringA(scenes.c_str()), CStringA(), CStringA(),
                                         0) > 0)
            m_sSelectedSceneXmlLocation =
                toWideString(CTessimondManager::getSceneFilePath(list.GetAt(0)).GetString());
        // The scene's path has been copied into the member by now, so nothing refers to the list's
        // scenes once they are given up.
        PXML::removeSceneList(&list);
    }
    // Set even when the read failed. rebuildLocalCatalog, adoptRebuiltEntries and updatePackages
    // all open the catalogue through this path, so this method has to run before them.
    m_sLocalCatalogPath = catalogNarrow;
    std::vector<std::string> folders;
    // The user's folder comes before Default. The comparison ignores case, so anna gives anna and
    // Default, while a user called default gives Default once instead of twice.
    if (CString(user.c_str()).CompareNoCase(L"Default") != 0) folders.push_back(toNarrowString(user));
    folders.push_back("Default");
    m_manager.setSmileyFolders(folders);
}

// Logs and shows the same text. The message box holds up the caller until it is answered, so
// checkLocalCatalog continues only after that.
void CDovaDlg::tellCatalogRecovered(const dova::online::CatalogRecovery& recovery) {
    const std::wstring text = dova::online::catalogRecoveryNotice(&m_language, recovery);
    logError("[CDovaDlg] %s", toNarrowString(text).c_str());
    AfxMessageBox(text.c_str(), MB_ICONWARNING);
}

// Brings the catalogue file into line with the disk, for a named user only: an empty or unsuitable
// name returns here instead of falling back to Default. Listed scenes and smiley collections that
// cannot be parsed get version 0, and scene folders of the user that no entry names are added
// before the file is written.
void CDovaDlg::rebuildLocalCatalog() {
    std::wstring user = m_config.getUserProfileSection()->getUserName();
    if (user.empty() || !isPlainName(user)) return;
    // Sets m_sLocalCatalogPath for this user, which the parse below needs.
    checkLocalCatalog();
    PCatalog catalog;
    CStringA path(m_sLocalCatalogPath.c_str());
    if (!PXML::parseCatalogXMLEncrypted(&catalog, path)) return;
    std::string scenes = getScenesPathA(), smileys = getSmileysPathA();
    for (int p = 0; p < catalog.getPackageListSize(); ++p) {
        PCatalog::PPackage* package = catalog.getPackageList()->GetAt(p);
        for (int f = 0; f < package->getFileListSize(); ++f) {
            PCatalog::PPackage::PFile* file = package->getFileList()->GetAt(f);
            std::string url = file->getURL().GetString();
            // Type 4 entries are checked through their Scene.xml and type 3 entries through their
            // Smileys.xml; other types are left alone. An entry that fails stays listed, with its
            // version set to 0.
            if (file->getType() == 4) {
                PScene scene;
                if (!PXML::parseSceneXML(&scene, CStringA((scenes + "\\" + url + "\\Scene.xml").c_str())))
                    file->setVersion(0);
            } else if (file->getType() == 3) {
                PSmileys collection;
                if (!PXML::parseSmileysXML(&collection,
                                           CStringA((smileys + "\\" + url + "\\Smileys.xml").c_str())))
                    file->setVersion(0);
            }
        }
    }
    int added = 0;
    std::string userFolder = scenes + "\\" + toNarrowString(user);
    for (const auto& entry : dova::listDirectory(userFolder)) {
        if (!entry.isDirectory || entry.name == "." || entry.name == "..") continue;
        PScene scene;
        // A folder counts as a scene only if its Scene.xml can be parsed; others are passed over.
        if (!PXML::parseSceneXML(&scene, CStringA((userFolder + "\\" + entry.name + "\\Scene.xml").c_str())))
            continue;
        CString url((toNarrowString(user) + "\\" + entry.name).c_str());
        bool listed = false;
        for (int p = 0; p < catalog.getPackageListSize() && !listed; ++p) {
            PCatalog::PPackage* package = catalog.getPackageList()->GetAt(p);
            for (int f = 0; f < package->getFileListSize() && !listed; ++f) {
                CString fileUrl(package->getFileList()->GetAt(f)->getURL().GetString());
                // Catalogue URLs may use either slash, so both sides are compared with backslashes
                // and without regard to case. For the folder anna\Beach, an entry Anna/beach
                // becomes Anna\beach and matches, so no second entry is made.
                fileUrl.Replace(L"/", L"\\");
                listed = fileUrl.CompareNoCase(url) == 0;
            }
        }
        if (listed) continue;
        // The new package gets no id here, only a file with its type and URL. The pointer is
        // handed to the catalogue until the loop at the end takes it out again.
        auto* package = new PCatalog::PPackage();
        auto* file = new PCatalog::PPackage::PFile();
        file->setType(4);
        file->setURL(CStringA(toNarrowString(url.GetString()).c_str()));
        package->getFileList()->Add(file);
        catalog.addPPackage(package);
        ++added;
    }
    PXML::composeCatalogXMLEncrypted(&catalog, path);
    // Taking a package out of the catalogue does not free it.
    for (; added > 0; --added) {
        // Relies on addPPackage putting new packages at the end: taking the last one off as many
        // times as added counted removes just those made above. It has to follow the write, or
        // they would be missing from the file.
        int last = catalog.getPackageListSize() - 1;
        PCatalog::PPackage* package = catalog.getPackageList()->GetAt(last);
        catalog.removePPackageAt(last);
        delete package;
    }
}

// Starts the update on its own thread and returns true, or returns false when one is already
// running, bringing its visible progress window to the front. The update buttons are disabled here
// and enabled again at the end of updatePackages.
bool CDovaDlg::createThreadUpdatePackages() {
    logDebug("CDovaDlg::createThreadUpdatePackages...");
    if (browserHasWindow()) m_pBrowser->enableUpdateButtons(false);
    if (m_bUpdatePackagesRunning) {
        if (m_pDownloadDlg && m_pDownloadDlg->IsWindowVisible()) {
            m_pDownloadDlg->ShowWindow(SW_SHOW);
            m_pDownloadDlg->SetFocus();
        }
        logDebug("[CDovaDlg] Created a thread already to update packages");
        return false;
    }
    // A finished thread is joined before its handle is reused.
    if (m_updatePackagesThread.joinable()) m_updatePackagesThread.join();
    // Set before the thread is created, so a second call sees an update running even if the new
    // thread has not begun yet.
    m_bUpdatePackagesRunning = true;
    m_updatePackagesThread = std::thread([this] {
        logDebug("[CDovaDlg::onUpdatePackagesThread] start");
        if (const auto skinThread = skinLibrary().SkinThread) skinThread();
        while (!m_bEngineReady && !m_bClosing) Sleep(500);
        // Waits two seconds in twenty steps of 100 ms, so that closing is noticed after one step
        // rather than after the whole wait.
        for (int waited = 0; waited < 2000 && !m_bClosing; waited += 100) Sleep(100);
        if (!m_bClosing) updatePackages(true, true, true);
        logDebug("[CDovaDlg::onUpdatePackagesThread] end");
        // Has to stay the thread's last action on the dialog: waitFinishUpdatePackage takes a
        // cleared flag to mean the work is over.
        m_bUpdatePackagesRunning = false;
    });
    return true;
}

// Polls the flag every 50 ms until the thread has cleared it, and does not join, so the thread
// object stays joinable. Nothing here asks the thread to stop; with m_bClosing set beforehand it
// leaves its waits and loops early.
void CDovaDlg::waitFinishUpdatePackage() {
    if (!m_updatePackagesThread.joinable()) return;
    logDebug("[CDovaDlg] waitFinishUpdatePackage");
    while (m_bUpdatePackagesRunning) Sleep(50);
}

// Reads the stored catalogue afresh, gives rebuilt entries the ids from the server's answer and
// writes it back. The ids put in adopted are all those of the answer that the stored catalogue now
// holds, including ones it had before; updatePackages skips these offers for now and meets them
// again in its second pass.
void CDovaDlg::adoptRebuiltEntries(PCatalog& answer, std::vector<int>& adopted) {
    // The lock covers the whole read, change and write. A return added before the unlock would
    // leave it held.
    lockDovaSynchObject();
    PCatalog stored;
    const CStringA path(m_sLocalCatalogPath.c_str());
    if (PXML::parseCatalogXMLEncrypted(&stored, path) && dova::online::adoptStandIns(stored, answer) > 0) {
        // Ids are reported only after a successful write. Otherwise an offer would be skipped as
        // installed although the file never received its number.
        if (PXML::composeCatalogXMLEncrypted(&stored, path)) {
            for (int p = 0; p < answer.getPackageListSize(); ++p) {
                const int id = answer.getPackageList()->GetAt(p)->getID();
                if (id != 0 && PXML::findPPackage(id, &stored)) adopted.push_back(id);
            }
        } else {
            logError("[CDovaDlg::updatePackages] Composing PCatalog [%s] failed",
                     m_sLocalCatalogPath.c_str());
        }
    }
    unlockDovaSynchObject();
}

// Syncs each known package with the server and, when all is set, downloads what is offered. goOn
// turns false when the update has to stop, and accepted tells a refusal by the user from a
// failure. It runs on the update thread, so the progress window is shown and hidden through
// postToUiThread.
void CDovaDlg::updatePackages(bool all, bool ask, bool showErrorWhenFinished) {
    logDebug("[CDovaDlg::updatePackages] bAll:%d,bAsk:%d,bShowErrorMsgWhenFinishe:%d", all, ask,
             showErrorWhenFinished);
    if (browserHasWindow()) m_pBrowser->enableUpdateButtons(false);
    bool goOn = true, accepted = true;
    // Why a package download stopped the update, for the message at its end.
    dova::online::InstallFailure failure = dova::online::InstallFailure::Failed;
    if (!m_protocolManager.isConnected() && !m_protocolManager.initialize()) goOn = false;
    if (goOn) {
        logDebug("[CDovaDlg::updatePackages] Update");
        PCatalog local;
        CStringA path(m_sLocalCatalogPath.c_str());
        PXML::parseCatalogXMLEncrypted(&local, path);
        // Packages of id 0 stand for folders found on disk: the server knows none of them.
        bool anyKnown = false;
        for (int i = 0; i < local.getPackageListSize(); ++i)
            anyKnown |= local.getPackageList()->GetAt(i)->getID() != 0;
        // The added package exists only in memory: local is never written by this method, and it
        // is replaced by the file's contents after a download.
        if (!anyKnown) {
            auto* package = new PCatalog::PPackage();
            package->setID(kNewCatalogPackageId);
            local.addPPackage(package);
        }
        bool renumbered = false;
        for (int i = 0; i < local.getPackageListSize() && goOn && !m_bClosing; ++i) {
            PCatalog::PPackage* package = local.getPackageList()->GetAt(i);
            // Copied because local may be emptied and read again further down, after which package
            // must not be used. The log line at the end of the pass still needs the id.
            const int packageId = package->getID();
            if (packageId == 0) continue;
            PCatalog answer;
            int status =
                m_protocolManager.sendCatalogSyncCmd(m_protocolManager.getSessionID(), package, &answer);
            // Entries a repair rebuilt (id 0) that the server's answer names get its numbers (they are
            // installed, not offered), and the catalogue is synced again with them: no offer is lost.
            std::vector<int> adopted;
            if (status == 4000 && !renumbered) adoptRebuiltEntries(answer, adopted);
            if (status == 0) {
                logError("[CDovaDlg::updatePackages] Error connect.");
                break;
            }
            if (status == 2 && m_bLoggedInOnce) relogin(true);
            logDebug("[CDovaDlg::updatePackages]  iStatus[%d] ", status);
            // Without all, the packages are only synced and nothing offered is downloaded.
            if (!all) continue;
            logDebug("[CDovaDlg::updatePackages]  bAll[%d] ", all);
            if (status != 4000) {
                logError("Catalog Sync not complete.");
                goOn = false;
                break;
            }
            logDebug("[CDovaDlg::updatePackages]  cPCatalogDes.getPackageList()->GetSize()[%d] ",
                     answer.getPackageListSize());
            for (int s = 0; s < answer.getPackageListSize() && !m_bClosing; ++s) {
                PCatalog::PPackage* offered = answer.getPackageList()->GetAt(s);
                int index = PXML::findPPackageIndex(offered, &local);
                logDebug("[CDovaDlg::updatePackages]  iIndex[%d] pPPackageDes->getFileList()->GetSize()[%d] ",
                         index, offered->getFileListSize());
                // An index of -1 means the offer is not in the local catalogue, so it is taken as
                // new. With i at 2, an offer at index 2 is an update of this package, while one at
                // index 5 is left until i reaches 5. Offers without files have nothing to
                // download.
                if ((index != i && index != -1) || offered->getFileListSize() == 0 ||
                    std::find(adopted.begin(), adopted.end(), offered->getID()) != adopted.end())
                    continue;
                if (ask) {
                    std::wstring question = m_language.getText(L"MSG_ASK_UPDATE_LATEST_GRAPHICS", L"");
                    std::wstring caption = m_language.getText(L"MSG_TITLE_MSGBOX", L"dova - Message");
                    // Closing answers the question No (this thread waits for it; closeDialog ends it).
                    m_sUpdateQuestionCaption = caption;
                    // Raised before m_bClosing is tested. A close that began earlier is caught by
                    // the test, and one that begins later finds the flag and the caption already
                    // set.
                    m_bAskingUpdate = true;
                    accepted = !m_bClosing && MessageBox(question.c_str(), caption.c_str(),
                                                         MB_YESNO | MB_ICONINFORMATION) == IDYES;
                    m_bAskingUpdate = false;
                    // Another program sharing the content folder may be downloading into it.
                    dova::online::ContentLock contentLock(toNarrowString(getRootPath()));
                    // If another program holds the lock, the temporary folder is left alone and
                    // the update goes on without clearing it.
                    if (accepted && contentLock.tryAcquire())
                        deleteFolderContents(toNarrowString(makeWorkingPath(L"SceneGallery\\Default\\Tmp")));
                }
                // Leaves both loops. With accepted false, the failure message at the end is not
                // shown to a user who simply said no.
                if (!accepted) {
                    logDebug("Didn't update package");
                    goOn = false;
                    ask = false;
                    break;
                }
                logDebug("[CDovaDlg::updatePackages]  bDownload[%d] ", 1);
                if (!m_pDownloadDlg) {
                    logDebug("[CDovaDlg::updatePackages] m_pDownloadDlg == NULL");
                    goOn = false;
                    ask = false;
                    break;
                }
                // The lambda runs later on another thread, so it tests the pointer again instead
                // of relying on the check above.
                postToUiThread([this] {
                    if (m_pDownloadDlg) m_pDownloadDlg->ShowWindow(SW_SHOW);
                });
                logDebug("Downloading [%s] ...", offered->getName().GetString());
                if (!m_pDownloadDlg->downloadPackage(offered,
                                                     m_config.getUserProfileSection()->getUserName())) {
                    failure = m_pDownloadDlg->failureCause();
                    goOn = false;
                    ask = false;
                    break;
                }
                logDebug("Downloaded [%s] ...", offered->getName().GetString());
                // Read again from disk so that the index lookups for the remaining offers work on
                // the catalogue as it stands after the download.
                local.removeAll();
                PXML::parseCatalogXMLEncrypted(&local, path);
                // One yes covers the rest of the update; the question is not repeated for further
                // packages.
                ask = false;
            }
            logDebug("[CDovaDlg]  finished finding a package ID[%d] to update/download ...", packageId);
            // Starts over from the first package, as i = -1 becomes 0 on the loop's increment.
            // renumbered stops adoptRebuiltEntries from being called again, so this restart
            // happens at most once.
            if (!adopted.empty() && goOn) {
                renumbered = true;
                local.removeAll();
                PXML::parseCatalogXMLEncrypted(&local, path);
                i = -1;
            }
        }
    }
    postToUiThread([this] {
        if (m_pDownloadDlg && m_pDownloadDlg->IsWindowVisible()) m_pDownloadDlg->ShowWindow(SW_HIDE);
    });
    // Shown only for a real failure: not after a refusal and not while the program is closing. A
    // lost connection or a failed sync leaves failure at its initial value and gets the general
    // text.
    if (showErrorWhenFinished && all && !goOn && accepted && !m_bClosing) {
        // The user is told the cause when it is known: a full disk or a cancel is not a server fault.
        const wchar_t* key = L"MSG_DOWNDLOAD_FAILED";
        if (failure == dova::online::InstallFailure::NoSpace)
            key = L"MSG_DOWNLOAD_NO_SPACE";
        else if (failure == dova::online::InstallFailure::Cancelled)
            key = L"MSG_DOWNLOAD_CANCELLED";
        const std::wstring text = m_language.getText(key, L"");
        logError("[CDovaDlg::updatePackages] %s", toNarrowString(text).c_str());
        AfxMessageBox(text.c_str(), MB_ICONINFORMATION);
    }
    // Reached on every path through the method, so the buttons disabled at the start do not stay
    // disabled after an update that failed or was refused.
    if (browserHasWindow()) m_pBrowser->enableUpdateButtons(true);
}
