// The path layer: every file the program opens goes through it.
// - Windows paths are accepted: '\' becomes '/', a leading drive ("C:") and
//   "\\?\" are dropped, relative paths resolve against the application root.
// - Resolution takes the exact path when it exists, else matches each missing
//   component case-insensitively in its folder; components that match nothing
//   are kept as written (so new files can be created).
// - The process's current directory is never changed.
// All narrow paths are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/Win32Types.h"

namespace dova {

// The folder relative paths resolve against. Captured from the working directory
// when the library is loaded; the program may set it once at start-up.
std::string appRoot();
void setAppRoot(const std::string& folder);

// Path of the running executable and its folder.
std::string executablePath();
std::string executableFolder();

// Separator and prefix clean-up only ('\' -> '/', no drive, no "\\?\").
std::string toSlashes(std::string_view path);
// True when `part` is a relative path that stays inside the folder it is appended to:
// not absolute, no drive letter, no ".." component (either separator). Empty stays inside.
bool isConfinedRelative(std::string_view part);
// Full resolution as described above. Result is absolute.
std::string resolvePath(std::string_view path);
std::string resolvePath(std::wstring_view path);

// Folder part ("a/b/c.txt" -> "a/b") and name part ("c.txt") of a path in either form.
std::string folderOf(std::string_view path);
std::string fileNameOf(std::string_view path);
// a + "/" + b, without doubling separators.
std::string joinPath(std::string_view a, std::string_view b);

bool pathExists(std::string_view path);
bool fileExists(std::string_view path);  // regular file
bool directoryExists(std::string_view path);
// -1 when missing or not a regular file.
std::int64_t fileSize(std::string_view path);

// Read-only means the owner's write bit is clear.
bool isReadOnly(std::string_view path);
bool setReadOnly(std::string_view path, bool readOnly);

// Win32 semantics; each sets the thread's last error on failure.
// copyFile: refuses an existing target when failIfExists, and a read-only target always.
bool copyFile(std::string_view from, std::string_view to, bool failIfExists);
// moveFile: files or folders; an existing target is replaced only when replaceExisting
// (files only). Moves across file systems by copying.
bool moveFile(std::string_view from, std::string_view to, bool replaceExisting = false);
// deleteFile: regular files only; read-only files are refused.
bool deleteFile(std::string_view path);
// createDirectory: one level; fails when it exists or the parent is missing.
bool createDirectory(std::string_view path);
// createDirectories: every missing level; true when the folder exists afterwards.
bool createDirectories(std::string_view path);
// removeDirectory: empty folders only.
bool removeDirectory(std::string_view path);

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    bool readOnly = false;
    std::uint64_t size = 0;
    std::int64_t modifiedUnix = 0;  // seconds since 1970
};
// Entries of a folder whose names match a Win32 wildcard pattern ("*", "*.*", "a?.jpg"),
// case-insensitively, sorted case-insensitively; "." and ".." are left out.
std::vector<DirEntry> listDirectory(std::string_view folder, std::string_view pattern = "*");
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Whole-file helpers. writeFileAtomic writes a temporary file beside the target and
// renames it over the target (keeping the target's permissions).
bool readFile(std::string_view path, std::string& bytes);
bool writeFileAtomic(std::string_view path, std::string_view bytes);
// fopen on the resolved path (binary modes recommended). Null on failure, last error set.
std::FILE* openFile(std::string_view path, const char* mode);

}  // namespace dova
