// File operations on update files, shared by the main program and the updater.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Unicode.h"

// Carries out deletes, copies, renames and moves of update files on top of the base path helpers,
// with the FileOpsKind deciding how read-only files and existing targets are treated. The larger
// operations are chains of smaller ones that stop at the first failure: a rename copies and then
// deletes, a move makes the folder first. Free functions derive backup folders and downloaded
// names, and run a package to its end.
extern char** environ;

namespace dova::update {

bool UpdateFileOps::isExistingFile(const std::string& path) const {
    return pathExists(path) && !directoryExists(path);
}

// Success means no file stands in the way: a missing path counts, and so does a folder, which is
// left alone. A link is removed itself, never its target.
bool UpdateFileOps::deleteAUFile(const std::string& path) const {
    std::error_code error;
    auto status = std::filesystem::symlink_status(resolvePath(path), error);
    if (error || !std::filesystem::exists(status)) return true;
    if (std::filesystem::is_directory(status)) return true;
    if (std::filesystem::is_symlink(status)) return std::filesystem::remove(resolvePath(path), error);
    if (kind == FileOpsKind::Updater && isReadOnly(path)) setReadOnly(path, false);
    return deleteFile(path);
}

// The main program refuses an existing target, the updater overwrites it. If the closing delete
// fails, the result is false although the copy is already in place.
bool UpdateFileOps::RenameAUFile(const std::string& from, const std::string& to) const {
    if (!isExistingFile(from)) return false;
    if (!copyFile(from, to, kind == FileOpsKind::MainProgram)) return false;
    return deleteAUFile(from);
}

bool UpdateFileOps::copyAUFile(const std::string& from, const std::string& to) const {
    return copyFile(from, to, false);
}

bool UpdateFileOps::createFolder(const std::string& path) const {
    return directoryExists(path) || createDirectory(path);
}

bool UpdateFileOps::MoveAUFile(const std::string& file, const std::string& folder) const {
    if (!isExistingFile(file)) return false;
    if (!createFolder(folder)) return false;
    return moveFile(file, joinPath(folder, fileNameOf(file)));
}

bool UpdateFileOps::removeFolderTree(const std::string& folder) const {
    std::string root = resolvePath(folder);
    std::error_code error;
    auto status = std::filesystem::symlink_status(root, error);
    if (error || !std::filesystem::is_directory(status)) return false;
    // Collected before anything is deleted, so that the removals do not disturb a directory
    // iterator still in use.
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) entries.push_back(entry);
    for (const auto& entry : entries) {
        std::string path = entry.path().string();
        // The link itself is examined, so a link to a folder goes to deleteAUFile and is not
        // descended into.
        auto entryStatus = entry.symlink_status(error);
        if (std::filesystem::is_directory(entryStatus)) {
            if (!removeFolderTree(path)) return false;
        } else if (!deleteAUFile(path)) {
            return false;
        }
    }
    return removeDirectory(root);
}

// Puts the backup folder after the first character: ".\Res\" becomes ".\bak\Res\". An empty name
// has its own branch because substr(1) would throw on it.
std::wstring backupFolderOf(const std::wstring& folder) {
    if (folder.empty()) return L"\\bak";
    return folder.substr(0, 1) + L"\\bak" + folder.substr(1);
}

std::wstring downloadedNameOf(const std::wstring& location) {
    size_t last = location.find_last_of(L"\\/");
    if (last == std::wstring::npos || last == 0) return location;
    return location.substr(last + 1);
}

bool runAndWait(const std::string& program) {
    std::string path = resolvePath(program);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    ::chmod(path.c_str(), info.st_mode | S_IXUSR);
    char* argv[] = {path.data(), nullptr};
    // The package runs in its own folder, as it would when opened from there.
    std::string folder = folderOf(path);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child only; the caller keeps its working directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    int started = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated. The exit status does not affect the
    // result: true says that the program was started.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace dova::update
