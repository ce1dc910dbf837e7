// The journal of an install's last step: the staged item folders that take the place of the
// installed ones, and the catalogue entry that lists them. It is written (and synced) before
// the first rename; after a kill the next start finishes the swap from it, or undoes it when
// a staged folder is gone, so a package is whole or absent - never half installed.
#pragma once

#include <string>
#include <vector>

namespace dova::online {

struct JournalItem {
    std::string staged, target;                // absolute paths
    unsigned long long device = 0, inode = 0;  // the staged folder's: still there after the rename
    bool replaces = false;                     // the target existed (its old content is kept until the end)
};

struct InstallJournal {
    std::vector<JournalItem> items;
    std::string catalogPath;  // the user's catalogue the package goes into ("": none)
    std::string packageXml;   // the package's entry, as a one-package catalogue document
};

// "<temporary folder>/.install-journal" of the content root.
std::string installJournalPath(const std::string& rootPath);
// Fills each item's inode and `replaces` and writes the journal durably; false (nothing
// written) when it cannot be, or a path cannot be recorded.
bool writeInstallJournal(const std::string& rootPath, InstallJournal& journal);
bool readInstallJournal(const std::string& rootPath, InstallJournal& journal);
void removeInstallJournal(const std::string& rootPath);

// Puts a staged folder in the target's place. The old content stays at `staged` (one
// exchange) or at "<staged>.old" (two renames where the file system cannot exchange) until the
// staged folders are removed, so that the swap can be undone.
bool placeStagedFolder(const std::string& staged, const std::string& target);
// Undoes placeStagedFolder of one item; false when the old content is gone.
bool undoPlacedFolder(const JournalItem& item);

// What the start-up found of an interrupted install.
enum class JournalRecovery { None, RolledForward, RolledBack };
// Run under the content lock before the temporary folder is emptied: finishes the swap and
// the catalogue entry of a journal when every staged folder not yet placed is there, else
// undoes what was placed; then removes the journal.
JournalRecovery recoverInterruptedInstall(const std::string& rootPath);

// Test hook: with DOVA_FAULT_INJECT=kill-between-renames in the environment the process kills
// itself after the first of several renames of an install.
void faultPointBetweenRenames();

}  // namespace dova::online
