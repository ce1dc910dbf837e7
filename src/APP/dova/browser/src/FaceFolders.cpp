/*
 * Finds, checks, creates and deletes the folders that hold faces. Paths are joined with
 * backslashes and go through dova::resolvePath before the file system sees them. Errors come back
 * as error codes and end as a plain result, not as exceptions. collectFaces ties the parts
 * together: it takes the subfolders that hold data and a thumbnail and returns their ids, ordered
 * by time.
 */
#include "browser/FaceFolders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/Path.h"
#include "base/Unicode.h"
#include "shell/Log.h"

namespace fs = std::filesystem;

namespace dova::browser {

namespace {

fs::path resolved(const std::wstring& path) {
    return fs::path(dova::resolvePath(std::wstring_view(path)));
}

}  // namespace

std::wstring facesFolder(const std::wstring& root, const std::wstring& facesEntry) {
    return root + L"\\" + facesEntry;
}

// Separators and the two dot names are refused, so an accepted name is a single path component
// that can be appended to a folder.
bool isSafeFolderName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (c < 0x20 || std::wstring_view(L"/\\:*\"<>|").find(c) != std::wstring_view::npos) return false;
    return true;
}

// True at the first regular file with at least one byte. Empty files and empty subfolders do not
// count, and a folder that is itself a link gives false. An error ends the walk with false.
bool folderHoldsData(const std::wstring& folder) {
    std::error_code ec;
    const fs::path root = resolved(folder);
    if (!fs::is_directory(fs::symlink_status(root, ec))) return false;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        // On failure file_size returns the largest value, which is above 0, so ec has to be
        // checked after it.
        if (fs::is_regular_file(status) && it->file_size(ec) > 0 && !ec) return true;
    }
    return false;
}

// True when the folder is gone at the end, also when it was not there to begin with. A path that
// is not a folder is refused. The first entry that cannot be removed stops the work, and what was
// deleted before stays deleted.
bool deleteFolderRecursive(const std::wstring& folder) {
    std::error_code ec;
    const fs::path root = resolved(folder);
    const fs::file_status rootStatus = fs::symlink_status(root, ec);
    if (ec || !fs::exists(rootStatus)) return true;
    if (!fs::is_directory(rootStatus)) return false;
    // Depth first; a link is removed as itself, never followed.
    std::vector<fs::path> stack{root};
    std::vector<fs::path> folders;
    while (!stack.empty()) {
        const fs::path dir = stack.back();
        stack.pop_back();
        // A folder is listed before its subfolders are found, so each parent stands ahead of its
        // children in this list.
        folders.push_back(dir);
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::file_status status = it->symlink_status(ec);
            if (ec) break;
            if (fs::is_directory(status)) {
                stack.push_back(it->path());
                continue;
            }
            // Links are left out because permissions would change the file they point to. A
            // failure here does not count: the remove below sets ec anew.
            if (fs::is_regular_file(status))
                fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
            if (!fs::remove(it->path(), ec) || ec) {
                logError("[deleteFolderRecursive] cannot delete %s", it->path().c_str());
                return false;
            }
        }
        if (ec) return false;
    }
    // Backwards, so that children go before their parents; remove takes only empty folders.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (!fs::remove(*it, ec) || ec) {
            logError("[deleteFolderRecursive] cannot remove %s", it->c_str());
            return false;
        }
    return true;
}

bool createFolderPath(const std::wstring& folder) {
    std::error_code ec;
    const fs::path target = resolved(folder);
    std::vector<fs::path> missing;
    // Walks up to the nearest existing folder, so missing runs from the deepest to the highest.
    // For a\b with neither present it holds a\b, then a, and the loop below creates a first. The
    // root is its own parent, which ends the walk there.
    for (fs::path p = target; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // At most ten levels are created. Errors of single steps are ignored, as the check of the
    // target at the end decides the result.
    int attempts = 0;
    for (auto it = missing.rbegin(); it != missing.rend() && attempts < 10; ++it, ++attempts)
        fs::create_directory(*it, ec);
    return fs::is_directory(target, ec);
}

std::vector<std::wstring> collectFaces(const std::wstring& facesFolderPath, const std::wstring& subfolder) {
    struct Found {
        std::wstring name;
        fs::file_time_type time;
    };
    std::vector<Found> entries;
    std::error_code ec;
    const std::wstring base = facesFolderPath + L"\\" + subfolder;
    const fs::path dir = resolved(base);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!fs::is_directory(it->symlink_status(ec))) continue;
        const std::wstring name = dova::utf8ToWide(it->path().filename().string());
        const std::wstring folder = base + L"\\" + name;
        if (!folderHoldsData(folder) ||
            !dova::fileExists(dova::resolvePath(std::wstring_view(folder + L"\\thumbnail.jpg"))))
            continue;
        entries.push_back({name, fs::last_write_time(it->path(), ec)});
    }
    // The listing order the ids are inserted in.
    std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) {
        return dova::compareNoCase(dova::wideToUtf8(a.name), dova::wideToUtf8(b.name)) < 0;
    });
    // Oldest first. Equal times end up in reverse name order: with A at 5, B at 3 and C at 5, the
    // list grows from A to B A and then to B C A, since C goes right after B, the last older one.
    std::vector<Found> ordered;
    for (const Found& f : entries) {
        // Right after the last entry with an older time, or first.
        auto at = ordered.begin();
        for (auto it = ordered.begin(); it != ordered.end(); ++it)
            if (it->time < f.time) at = it + 1;
        ordered.insert(at, f);
    }
    std::vector<std::wstring> ids;
    for (const Found& f : ordered) ids.push_back(subfolder + L"\\" + f.name);
    return ids;
}

// Only the first word of Gender.txt counts, in any case: "female 20" gives true. A file that is
// missing or holds only white space gives false.
bool isFemaleFace(const std::wstring& faceFolder) {
    std::string text;
    if (!dova::readFile(dova::resolvePath(std::wstring_view(faceFolder + L"\\Gender.txt")), text))
        return false;
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    const std::size_t end = text.find_first_of(" \t\r\n", start);
    std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    return word == "FEMALE";
}

}  // namespace dova::browser
