// Installing one downloaded entry: backup, move into place, rename or run as a package.
#include <sys/stat.h>

#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace dova::update {
namespace {

// Permission bits of a file, or -1.
int modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace

bool placeEntry(const CAUFile& entry, const UpdateRoot& root, const PlaceOptions& options) {
    UpdateFileOps ops{options.kind};
    auto log = [&options](const std::string& line) {
        if (options.log) options.log(line);
    };
    auto narrow = [](const std::wstring& text) { return wideToUtf8(text); };
    std::wstring installedName = entry.m_strFolder + entry.m_strName;
    std::wstring backupName = installedName + L".bak";
    std::string installed = root.path(installedName);
    std::string backup = root.path(backupName);
    log("AUFileProcess strOriFileName (" + narrow(installedName) + ") strReFileName(" + narrow(backupName) +
        ") \n");

    std::string saved;  // where the old file is while the new one goes in
    // The new file takes the old one's permissions (a program stays executable); the
    // updater itself must be runnable from the autostart entry.
    int mode = modeOf(installed);
    if (mode < 0 && equalsNoCase(entry.m_strName, L"DovaUpdate.exe")) mode = 0755;
    auto keepMode = [&](const std::string& file) {
        if (mode >= 0) ::chmod(file.c_str(), static_cast<mode_t>(mode));
    };
    if (ops.isExistingFile(installed)) {
        if (ops.isExistingFile(backup) && !ops.deleteAUFile(backup)) {
            log("AUFileProcess strReFileName(" + narrow(backupName) + ") exist, can't delete\n");
            if (options.backupFailureStops) return false;
        }
        if (!ops.RenameAUFile(installed, backup)) {
            log("AUFileProcess RenameAUFile failed strOriFileName (" + narrow(installedName) +
                ") strReFileName(" + narrow(backupName) + ") \n");
            if (options.backupFailureStops) return false;
        } else {
            saved = backup;
            std::wstring backupFolderName = backupFolderOf(entry.m_strFolder);
            std::string backupFolder = root.path(backupFolderName);
            if (ops.MoveAUFile(backup, backupFolder)) {
                saved = joinPath(backupFolder, fileNameOf(backup));
            } else {
                log("AUFileProcess MoveAUFile failed strReFileName (" + narrow(backupName) + ") strBakPath(" +
                    narrow(backupFolderName) + ") \n");
                if (options.backupFailureStops) return false;
            }
        }
    }
    auto restore = [&] {
        if (!saved.empty() && !ops.isExistingFile(installed)) ops.RenameAUFile(saved, installed);
    };

    if (!ops.MoveAUFile(root.path(entry.m_strLocation), root.path(entry.m_strFolder))) {
        log("AUFileProcess MoveAUFile failed pAUFile->m_strLocation (" + narrow(entry.m_strLocation) +
            ") pAUFile->m_strFolder(" + narrow(entry.m_strFolder) + ") \n");
        restore();
        return false;
    }
    std::wstring movedName = entry.m_strFolder + downloadedNameOf(entry.m_strLocation);
    std::string moved = root.path(movedName);
    if (entry.m_strSfx != options.packageMark) {
        if (movedName != installedName && !ops.RenameAUFile(moved, installed)) {
            log("Need to improve the process CAssistant::RenameAUFile failed strOriFileName (" +
                narrow(movedName) + ") strReFileName(" + narrow(installedName) + ") \n");
            restore();
            return false;
        }
        keepMode(installed);
        return true;
    }
    std::string temp = root.path(entry.m_strFolder + L"temp.exe");
    if (!ops.copyAUFile(moved, temp)) {
        restore();
        return false;
    }
    runAndWait(temp);
    ops.deleteAUFile(moved);
    ops.deleteAUFile(temp);
    // A package that left no file of the entry's name (it may have been that file
    // itself) gets the old one back, so the install keeps a working file.
    restore();
    return true;
}

}  // namespace dova::update
