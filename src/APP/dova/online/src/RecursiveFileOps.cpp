// Recursive folder copy and move.
#include "online/RecursiveFileOps.h"

#include <filesystem>

#include "base/LastError.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "ui/WinUser.h"

namespace {

// The failure that ends an operation: a platform error code with its text, or a
// text with code 0.
struct CFExeption {
    std::wstring text;
    DWORD code = 0;
    static CFExeption fromCode(DWORD code) { return {dova::utf8ToWide(dova::errorText(code)), code}; }
    static CFExeption fromText(std::wstring text) { return {std::move(text), 0}; }
};

// kFile stands for all that is there but is neither folder nor link, devices and pipes included.
// kUnknown means that the state could not be read for a reason other than absence.
enum PathKind { kUnknown = -1, kNotFound = 0, kFile = 1, kFolder = 2, kLink = 3 };

// symlink_status looks at the link and not at its target, so a link to a folder is kLink and is
// never walked into. Absence can show as an error or as a status; both give kNotFound.
PathKind kindOf(const std::string& path) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(dova::resolvePath(path), error);
    if (error) return error == std::errc::no_such_file_or_directory ? kNotFound : kUnknown;
    switch (status.type()) {
        case std::filesystem::file_type::not_found:
            return kNotFound;
        case std::filesystem::file_type::directory:
            return kFolder;
        case std::filesystem::file_type::symlink:
            return kLink;
        default:
            return kFile;
    }
}

std::wstring parentOf(const std::wstring& path) {
    size_t last = path.find_last_of(L"\\/");
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

}  // namespace

// Copies what is inside the source into a destination folder that must already exist. The helpers
// report failure by throwing, and here the exception becomes the stored text and code with a false
// result. Files copied before the failure stay where they are.
bool CRecursiveFileOps::copyFolderContents(const std::wstring& source, const std::wstring& destination,
                                           bool deleteAfterCopy) {
    try {
        std::string from = dova::wideToUtf8(source);
        std::string to = dova::wideToUtf8(destination);
        PathKind sourceKind = kindOf(from);
        // For the source "D:\Set\One" and the destination "D:\Set", parentOf gives the destination
        // itself, and the call succeeds without copying.
        if (sourceKind == kFolder && dova::equalsNoCase(parentOf(source), destination)) return true;
        if (sourceKind == kNotFound) throw CFExeption::fromText(source + L" not found");
        PathKind destinationKind = kindOf(to);
        if (destinationKind == kNotFound) throw CFExeption::fromText(destination + L" not found");
        if (sourceKind != kFolder || destinationKind != kFolder)
            throw CFExeption::fromText(destination + L" not folder");
        copyTree(from, to, deleteAfterCopy);
        return true;
    } catch (const CFExeption& failure) {
        m_errorText = failure.text;
        m_errorCode = failure.code;
        return false;
    }
}

void CRecursiveFileOps::copyTree(const std::string& sourceFolder, const std::string& destinationFolder,
                                 bool deleteAfterCopy) {
    for (const dova::DirEntry& entry : dova::listDirectory(sourceFolder, "*")) {
        std::string source = dova::joinPath(sourceFolder, entry.name);
        std::string destination = dova::joinPath(destinationFolder, entry.name);
        PathKind kind = kindOf(source);
        // Links and entries of unknown kind fit neither branch and are passed over without an
        // error.
        if (kind == kFile) {
            copyFileTo(source, destination, deleteAfterCopy);
        } else if (kind == kFolder && m_descentLimit != 0) {
            // An existing destination folder is reused, so its contents merge with the copied
            // ones.
            if (kindOf(destination) == kNotFound && !dova::createDirectory(destination))
                throw CFExeption::fromCode(GetLastError());
            // A negative limit means no limit and is not counted. Each folder entered takes one
            // from a positive limit, and at 0 further subfolders are skipped.
            if (m_descentLimit > 0) --m_descentLimit;
            copyTree(source, destination, deleteAfterCopy);
        }
    }
}

void CRecursiveFileOps::copyFileTo(const std::string& source, const std::string& destination,
                                   bool deleteAfterCopy) {
    // Without overwriting, names are tried until one is free: "a.txt", "Copy of a.txt", "Copy (1)
    // of a.txt", "Copy (2) of a.txt".
    std::string target = destination;
    if (!m_overwrite) {
        while (kindOf(target) != kNotFound) target = dova::wideToUtf8(nextCopyName(dova::utf8ToWide(target)));
    }
    if (!dova::copyFile(source, target, !m_overwrite)) throw CFExeption::fromCode(GetLastError());
    // Reached only after a successful copy, since a failed one has thrown; the source is not
    // deleted without its copy.
    if (deleteAfterCopy) deletePath(source);
}

// Removes a link itself and never its target, asks about read-only files first, and empties a
// folder before removing it.
void CRecursiveFileOps::deletePath(const std::string& path) {
    PathKind kind = kindOf(path);
    if (kind == kLink) {
        std::error_code error;
        // The error is an errno value, while CFExeption carries Win32 codes, so it has to be
        // converted.
        if (!std::filesystem::remove(dova::resolvePath(path), error))
            throw CFExeption::fromCode(dova::errnoToWin32(error.value()));
        return;
    }
    if (kind == kFile) {
        if (!confirmDeleteReadOnly(path)) {
            // A refused file is no error: the flag lets the removal of its folder, which is not
            // empty now, fail quietly further down.
            m_aborted = true;
            return;
        }
        if (!dova::deleteFile(path)) throw CFExeption::fromCode(GetLastError());
        return;
    }
    for (const dova::DirEntry& entry : dova::listDirectory(path, "*"))
        deletePath(dova::joinPath(path, entry.name));
    if (!dova::removeDirectory(path) && !m_aborted) throw CFExeption::fromCode(GetLastError());
}

// True means that the file may be deleted now, with its read-only mark already cleared on "yes" or
// when no question is wanted. A path that is gone gives false.
bool CRecursiveFileOps::confirmDeleteReadOnly(const std::string& path) {
    if (!dova::pathExists(path)) return false;
    if (!dova::isReadOnly(path)) return true;
    if (!m_askIfReadOnly) return dova::setReadOnly(path, false);
    std::wstring text = dova::utf8ToWide(dova::fileNameOf(path)) + L" is read olny. Do you want delete it?";
    switch (MessageBoxW(nullptr, text.c_str(), L"Warning", MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            return dova::setReadOnly(path, false);
        case IDNO:
            return false;
        case IDCANCEL:
            m_aborted = true;
            // Leaves all levels of the recursion at once. Within copyFolderContents it ends the
            // whole operation with false and code 0.
            throw CFExeption::fromCode(0);
        default:
            return true;
    }
}

std::wstring CRecursiveFileOps::nextCopyName(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Only the part after the last dot counts as extension: "a.tar.gz" becomes "Copy of a.tar.gz"
    // with ".gz" put back at the end.
    size_t dot = file.rfind(L'.');
    std::wstring extension = dot == std::wstring::npos ? std::wstring() : file.substr(dot);
    std::wstring name = dot == std::wstring::npos ? file : file.substr(0, dot);

    std::wstring renamed;
    size_t open = name.find(L'(');
    size_t close = open == std::wstring::npos ? std::wstring::npos : name.find(L')', open);
    if (name.find(L"Copy ") == std::wstring::npos) {
        renamed = L"Copy of " + name;
    } else if (open == std::wstring::npos) {
        // "Copy of " has 8 characters, so "Copy of a" keeps "a" and becomes "Copy (1) of a".
        renamed = L"Copy (1) of " + (name.size() > 8 ? name.substr(8) : std::wstring());
    } else if (close != std::wstring::npos) {
        // In "Copy (1) of a" the brackets are at 5 and 7, which gives the number 1. The rest
        // starts at 7 + 5 = 12, behind ") of ", so the result is "Copy (2) of a".
        long number = std::wcstol(name.substr(open + 1, close - open - 1).c_str(), nullptr, 10);
        std::wstring rest = close + 5 <= name.size() ? name.substr(close + 5) : std::wstring();
        renamed = L"Copy (" + std::to_wstring(number + 1) + L") of " + rest;
    } else {
        // "(" without ")": a name of our own choice that cannot repeat.
        renamed = L"Copy of " + name;
    }
    return folder + renamed + extension;
}
