/*
 * Lets an install of several folders survive being killed part way. writeInstallJournal stores,
 * for each staged folder, its two paths and its device and inode, and must run before the first
 * folder is moved. placeStagedFolder then renames the folders into place one at a time. After a
 * kill, recoverInterruptedInstall reads the journal and finds out from the inodes which renames
 * had happened. It either finishes the rest and lists the package in the catalogue, or moves the
 * placed folders back, and removes the journal last.
 */
#include "online/InstallJournal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "base/Path.h"
#include "markup/PXML.h"
#include "online/ContentLock.h"
#include "online/LocalCatalog.h"
#include "shell/Log.h"

namespace dova::online {
namespace {

namespace fs = std::filesystem;
// Compared as a whole line on reading. A changed text makes journals already on disk unreadable,
// and recovery then drops them.
constexpr const char* kHeader = "dova install journal 1";

// A rename keeps a folder's inode, so the pair taken from the staged folder tells which path holds
// the new content now. lstat does not follow links, so a link to that folder does not count.
bool sameFolder(const std::string& path, const JournalItem& item) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           static_cast<unsigned long long>(st.st_dev) == item.device &&
           static_cast<unsigned long long>(st.st_ino) == item.inode;
}

// Makes a changed directory entry durable, which syncing a file alone does not do. A folder that
// cannot be opened is passed over without an error.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Fields are parted by tabs and lines by newlines, with no escaping, so a path holding one of
// these could not be read back.
bool recordable(const std::string& text) {
    return !text.empty() && text.find_first_of("\t\n\r") == std::string::npos;
}

// Adds (or updates) the journal's package in the user's catalogue.
bool recordInCatalog(const InstallJournal& journal) {
    // Nothing to list counts as success, so such a journal can still be rolled forward.
    if (journal.catalogPath.empty() || journal.packageXml.empty()) return true;
    PCatalog entry;
    if (!PXML::parseCatalogXMLFromString(&entry, CStringA(journal.packageXml.c_str())) ||
        entry.getPackageListSize() != 1)
        return false;
    PCatalog::PPackage* package = entry.getPackageList()->GetAt(0);
    PCatalog catalog;
    const CStringA path(journal.catalogPath.c_str());
    // A missing catalogue file is no failure: the package then becomes the first entry of a new
    // one.
    if (dova::fileExists(dova::resolvePath(journal.catalogPath)) &&
        !PXML::parseCatalogXMLEncrypted(&catalog, path))
        return false;  // a damaged catalogue is rebuilt from the folders by the catalogue check
    bool added = false;
    if (PXML::findPPackage(package, &catalog)) {
        PXML::updatePPackage(package, &catalog);
    } else {
        catalog.addPPackage(package);
        added = true;
    }
    dropStandInsCoveredBy(catalog, package);
    dova::createDirectories(dova::folderOf(dova::resolvePath(journal.catalogPath)));
    const bool written = PXML::composeCatalogXMLEncrypted(&catalog, path);
    if (added) catalog.removePPackageAt(PXML::findPPackageIndex(package, &catalog));  // `entry` owns it
    return written;
}

}  // namespace

std::string installJournalPath(const std::string& rootPath) {
    return dova::joinPath(temporaryFolderOf(rootPath), ".install-journal");
}

// Fills device, inode and replaces in the caller's items from the disk, so every staged folder
// must still be at its staged path. One item that cannot be recorded stops the call before
// anything is written.
bool writeInstallJournal(const std::string& rootPath, InstallJournal& journal) {
    std::ostringstream out;
    out << kHeader << "\n";
    if (!journal.catalogPath.empty()) {
        if (!recordable(journal.catalogPath)) return false;
        out << "catalog\t" << journal.catalogPath << "\n";
    }
    for (JournalItem& item : journal.items) {
        struct stat st {};
        if (!recordable(item.staged) || !recordable(item.target) || ::lstat(item.staged.c_str(), &st) != 0)
            return false;
        item.device = static_cast<unsigned long long>(st.st_dev);
        item.inode = static_cast<unsigned long long>(st.st_ino);
        // Taken before the move, because afterwards the target exists in both cases and
        // undoPlacedFolder could not tell a new folder from a replaced one.
        item.replaces = dova::directoryExists(item.target);
        out << "item\t" << item.device << "\t" << item.inode << "\t" << (item.replaces ? 1 : 0) << "\t"
            << item.staged << "\t" << item.target << "\n";
    }
    // Goes last and unescaped, since the XML may hold tabs and newlines; the reader takes all that
    // follows the "package" line.
    out << "package\n" << journal.packageXml;
    const std::string path = installJournalPath(rootPath);
    if (!dova::writeFileAtomic(path, out.str())) return false;
    // The journal's name must reach the disk before the caller moves folders, or a power cut could
    // leave moved folders with no record.
    syncFolder(dova::folderOf(path));
    return true;
}

bool readInstallJournal(const std::string& rootPath, InstallJournal& journal) {
    std::string text;
    if (!dova::readFile(installJournalPath(rootPath), text)) return false;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return false;
    journal = InstallJournal{};
    while (std::getline(in, line)) {
        if (line == "package") {
            // Offset of the first byte after the "package" line: with neither catalogue nor items
            // it is 23 + 8 = 31. When nothing follows, it equals text.size() and packageXml stays
            // empty.
            const auto at = static_cast<size_t>(in.tellg());
            if (in.good() && at < text.size()) journal.packageXml = text.substr(at);
            return true;
        }
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        if (kind == "catalog") {
            std::getline(fields, journal.catalogPath);
        } else if (kind == "item") {
            JournalItem item;
            std::string device, inode, replaces;
            std::getline(fields, device, '\t');
            std::getline(fields, inode, '\t');
            std::getline(fields, replaces, '\t');
            std::getline(fields, item.staged, '\t');
            std::getline(fields, item.target);
            item.device = std::strtoull(device.c_str(), nullptr, 10);
            item.inode = std::strtoull(inode.c_str(), nullptr, 10);
            item.replaces = replaces == "1";
            if (item.staged.empty() || item.target.empty()) return false;
            journal.items.push_back(std::move(item));
        } else {
            return false;
        }
    }
    return false;  // cut before its package: written only whole, so not ours
}

void removeInstallJournal(const std::string& rootPath) {
    const std::string path = installJournalPath(rootPath);
    if (::unlink(path.c_str()) == 0) syncFolder(dova::folderOf(path));
}

// With an old folder at the target, the exchange swaps both in one step, so the target is never
// missing and the old folder ends up at the staged path. In the fallback it ends up at staged +
// ".old". undoPlacedFolder looks for it in these two places.
bool placeStagedFolder(const std::string& staged, const std::string& target) {
    if (!dova::createDirectories(dova::folderOf(target))) return false;
    if (dova::directoryExists(target)) {
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
            return true;
        // Without an exchange: the old folder steps aside for the moment of two renames.
        const std::string aside = staged + ".old";
        if (::rename(target.c_str(), aside.c_str()) != 0) return false;
        // If the new folder cannot move in, the old one is renamed back to the target.
        if (::rename(staged.c_str(), target.c_str()) != 0) {
            ::rename(aside.c_str(), target.c_str());
            return false;
        }
        return true;
    }
    return ::rename(staged.c_str(), target.c_str()) == 0;
}

// Chooses the way back by where the old folder lies: no old folder means a plain rename, one at
// the staged path means a second exchange, and otherwise it is looked for under ".old".
bool undoPlacedFolder(const JournalItem& item) {
    if (!item.replaces) return ::rename(item.target.c_str(), item.staged.c_str()) == 0;
    if (dova::directoryExists(item.staged))
        return ::renameat2(AT_FDCWD, item.staged.c_str(), AT_FDCWD, item.target.c_str(), RENAME_EXCHANGE) ==
               0;
    const std::string aside = item.staged + ".old";
    // The new folder has to leave the target first, since the old one needs that name.
    if (!dova::directoryExists(aside) || ::rename(item.target.c_str(), item.staged.c_str()) != 0)
        return false;
    return ::rename(aside.c_str(), item.target.c_str()) == 0;
}

JournalRecovery recoverInterruptedInstall(const std::string& rootPath) {
    InstallJournal journal;
    if (!readInstallJournal(rootPath, journal)) {
        // A file that exists but does not parse names nothing to finish or undo, and if kept it
        // would be reported again at each recovery.
        if (dova::fileExists(installJournalPath(rootPath))) {
            logError("[InstallJournal] %s does not read: the staged install is dropped",
                     installJournalPath(rootPath).c_str());
            removeInstallJournal(rootPath);
        }
        return JournalRecovery::None;
    }
    std::vector<bool> placed;
    bool canFinish = true;
    for (const JournalItem& item : journal.items) {
        // The target is checked first, because after an exchange the staged path holds the old
        // folder with another inode. An item found at neither path rules out finishing.
        placed.push_back(sameFolder(item.target, item));
        if (!placed.back() && !sameFolder(item.staged, item)) canFinish = false;
    }
    for (size_t i = 0; canFinish && i < journal.items.size(); ++i) {
        // After an exchange, placing the item again would swap the old folder back in.
        if (placed[i]) continue;
        placed[i] = placeStagedFolder(journal.items[i].staged, journal.items[i].target);
        canFinish = placed[i];
    }
    // Listed only once all folders are in place; a failure here sends the placed folders back
    // through the undo below.
    if (canFinish && !recordInCatalog(journal)) {
        logError("[InstallJournal] The installed package could not be listed in %s",
                 journal.catalogPath.c_str());
        canFinish = false;
    }
    if (canFinish) {
        logError("[InstallJournal] An install cut short was finished: %zu items in place",
                 journal.items.size());
        // Removed only after the catalogue is written: a kill before this point lets the next
        // recovery find all items placed and repeat the listing.
        removeInstallJournal(rootPath);
        return JournalRecovery::RolledForward;
    }
    // Runs backwards, for two items over 1 and then 0, and not at all for an empty list. One
    // failed undo is logged and the others still go on.
    for (size_t i = journal.items.size(); i-- > 0;)
        if (placed[i] && !undoPlacedFolder(journal.items[i]))
            logError("[InstallJournal] %s cannot be put back as it was", journal.items[i].target.c_str());
    logError("[InstallJournal] An install cut short was undone: its staged items were incomplete");
    removeInstallJournal(rootPath);
    return JournalRecovery::RolledBack;
}

// Does nothing unless the environment variable holds this exact text. SIGKILL cannot be caught, so
// no destructor or handler tidies up and the disk stays as a real kill would leave it.
void faultPointBetweenRenames() {
    const char* fault = std::getenv("DOVA_FAULT_INJECT");
    if (!fault || std::strcmp(fault, "kill-between-renames") != 0) return;
    logError("[InstallJournal] fault injection: killed between the renames");
    ::raise(SIGKILL);
}

}  // namespace dova::online
