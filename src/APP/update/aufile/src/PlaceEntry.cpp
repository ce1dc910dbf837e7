// Installing one downloaded entry: backup, move into place, rename or run as a package.
#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace dova::update {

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
    return true;
}

}  // namespace dova::update
