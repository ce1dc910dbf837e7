// What the main program and the updater share besides the entries: the program
// folder every update path is joined to, the update documents' reader and writer,
// the file operations on update files and the autostart entry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "aufile/AUFileManager.h"

namespace dova::update {

// The update root: the folder of the install that holds "Manifest.xml", the
// settings and the program's files. Update documents name files relative to it
// (".\Res\a.dll", "Temp\a.dll"); nothing changes the process's current directory.
struct UpdateRoot {
    std::string folder;  // absolute, UTF-8
    // `relative` in either separator form, joined to the folder.
    std::string path(const std::wstring& relative) const;
    std::string path(const std::string& relative) const;
};

// The standard atoi conversion of a document's text: leading blanks, a sign, the
// digits up to the first other character (none gives 0); clamped to int.
int textToInt(const std::wstring& text);

// MD5 digests as lower-case hex: of bytes, and of a file (empty when it cannot be read).
std::string md5Hex(std::string_view bytes);
std::string md5HexOfFile(const std::string& path);

// The two programs' twin operations differ in small ways (below).
enum class FileOpsKind { MainProgram, Updater };

// Visits the entries under "//dova/auto_update/file_list/*" in document order (any
// tag); an element missing any of the ten attributes is skipped. False when the
// file does not load as XML.
bool visitFileList(const std::string& path, const std::function<void(const CAUFile&)>& visit);
// The entries as a list, the first of an id kept; null when the file does not load.
std::unique_ptr<CAUFileManager> readFileList(const std::string& path);

// The update document text: the main program writes nothing between the
// `auto_update` and `file_list` start tags, the updater a blank and eight tabs.
std::string composeFileList(int count, const std::wstring& elements, FileOpsKind kind);
// The list as a manifest (installed paths, ascending id), written to a temporary
// file and renamed; false when it cannot be written (the old file then stays). The
// main program refuses a read-only manifest, the updater clears the attribute.
bool writeManifest(const CAUFileManager& list, const std::string& path, FileOpsKind kind);

// Update-file operations.
struct UpdateFileOps {
    FileOpsKind kind = FileOpsKind::MainProgram;

    bool isExistingFile(const std::string& path) const;
    // Nothing there, a folder (left alone) or deleted; the updater clears read-only first.
    bool deleteAUFile(const std::string& path) const;
    // Copies then deletes the source; the main program refuses an existing target.
    bool RenameAUFile(const std::string& from, const std::string& to) const;
    bool copyAUFile(const std::string& from, const std::string& to) const;
    // One level only.
    bool createFolder(const std::string& path) const;
    // Moves `file` into `folder` (which names a folder, with or without a final separator).
    bool MoveAUFile(const std::string& file, const std::string& folder) const;
    // Removes the folder's tree without following symbolic links; false at the first
    // file that cannot be deleted.
    bool removeFolderTree(const std::string& folder) const;
};

// The backup folder of an install folder: ".\Res\" gives ".\bak\Res\".
std::wstring backupFolderOf(const std::wstring& folder);
// The last path component of a download location (the text after its last
// separator; a location that begins with a separator is taken whole).
std::wstring downloadedNameOf(const std::wstring& location);

// Puts a checked download in place, as both programs install an entry:
// 1. an existing `folder`+`name` is renamed to "<name>.bak" (a stale one removed
//    first) and moved into the backup folder;
// 2. the download at `location` moves into `folder`;
// 3. it is renamed to `name`, or, when `sfx` equals the program's package mark,
//    copied to "temp.exe" in `folder`, run, and both removed.
// When step 2 or 3 fails the old file goes back in place. `log` receives the
// updater's log lines (may be empty). True when the entry is in place.
struct PlaceOptions {
    FileOpsKind kind = FileOpsKind::MainProgram;
    std::wstring packageMark;        // "yes" for the main program, "y" for the updater
    bool backupFailureStops = true;  // the main program gives up; the updater goes on
    std::function<void(const std::string& line)> log;
};
bool placeEntry(const CAUFile& entry, const UpdateRoot& root, const PlaceOptions& options);

// Starts a self-extracting package (made executable, argument vector, no shell, in
// its own folder) and waits for it; false when it could not be started.
bool runAndWait(const std::string& program);

// The autostart entry that runs the updater at the next log-in:
// $XDG_CONFIG_HOME/autostart/dova.desktop (else ~/.config/autostart). The update
// root is passed as the updater's argument when given.
std::string autoRunEntryPath();
bool setAutoRun(const std::string& updaterPath, const std::string& root = std::string());
void deleteAutoRun();

}  // namespace dova::update
