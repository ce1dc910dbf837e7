/*
 * Unpacks in passes, so that a refusal comes as early as possible. checkEntries reads the whole
 * table into a list of Entry without touching the disk; the next loop creates folders and has
 * unpackEntry write each file to a temporary; the targets are then checked for read-only files,
 * and only the last loop renames. Undo records folders and temporaries as they appear, and
 * failures from the first created folder on go through its rollBack, with undoPlaced running
 * before it during the renames. The one state that outlives a call is the thread's last system
 * error, cleared at the start of Unzip and set by reportSystem.
 */
#include "pzip/Unzipper.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"

namespace {

// The detail is passed as an argument and not as the format, so a '%' in an entry name is printed
// as it stands. The flush gets the line out at once even when stdout is a pipe or a file.
void report(const std::string& what, const std::string& detail) {
    std::printf("[CUnzipper] %s: %s\n", what.c_str(), detail.c_str());
    std::fflush(stdout);
}

// One value per thread, so unpacks running in parallel do not overwrite each other's error.
thread_local int t_lastSystemError = 0;

// A write into the folder failed: the line names the system's reason, which the caller can ask for.
void reportSystem(const std::string& what, const std::string& detail, int error) {
    // An error of 0 is stored as well and leaves the line without a reason in parentheses.
    t_lastSystemError = error;
    report(what, detail + (error ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}

// The full-disk test hook (see the header).
bool writesFailAsOnAFullDisk() {
    const char* fault = std::getenv("DOVA_FAULT_INJECT");
    return fault && std::strcmp(fault, "no-space-on-unzip") == 0;
}

// The archive is only read, so it is discarded, which closes it without trying to write anything
// back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

// What checkEntries hands on to the unpack loop: the index reopens the entry in the archive, and
// the announced size is the limit unpackEntry holds the data to.
struct Entry {
    zip_uint64_t index = 0;
    std::string relative;  // '/'-separated, checked, no trailing '/'
    bool isFolder = false;
    zip_uint64_t size = 0;
};

// Splits an entry name into the components it will be written under, or
// fails when the name could leave the folder or is no name at all.
bool confinedComponents(const std::string& name, std::vector<std::string>& parts) {
    // Works on a copy with one kind of separator, so "a\b/./c" gives a, b and c, while "\x" is
    // refused as absolute just like "/x".
    std::string text = name;
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.empty() || text.front() == '/') return false;
    parts.clear();
    std::size_t start = 0;
    // The bound includes text.size(): for "a/" the last round sees an empty part, skips it and
    // moves start past the end, which stops the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // A colon is refused anywhere in a component, so "a:b" fails as well as "C:".
        if (part == ".." || part.find(':') != std::string::npos) return false;
        parts.push_back(part);
    }
    // Names such as "./" consist of skipped parts only and would mean the folder itself.
    return !parts.empty();
}

// Entries that are neither plain files nor folders (links, devices, pipes).
bool isSpecialFile(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // An entry whose attributes cannot be read counts as special and is refused.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
    // The upper half of the attributes is read as a unix mode only when the entry says it was made
    // on unix.
    if (system != ZIP_OPSYS_UNIX) return false;
    // The mode sits in the upper 16 bits. Attributes 0xA1FF0000 give 0xA1FF, octal 120777, whose
    // type bits 120000 mean a symbolic link. A type of 0 means none was stored and is let through.
    const unsigned type = (attributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Resolves links on disk, so the path must exist. Failure gives an empty string, which isInside
// does not accept as lying below a root.
std::string realFolder(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The character after the prefix has to be a separator: "/data/out2" starts with "/data/out" but
// is not inside it. A root of "/" already ends in one. The root must not be empty because of
// back(); the caller tests that first.
bool isInside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || path[root.size()] == '/'));
}

// Everything one unpack created, so that a failure can take it back.
class Undo {
public:
    std::vector<std::string> folders;                         // in creation order
    std::vector<std::pair<std::string, std::string>> staged;  // temporary, final

    // Files go first and folders in reverse order of creation, so what this unpack put into a
    // folder is gone before the folder's own turn comes.
    void rollBack() {
        for (const auto& file : staged) dova::deleteFile(file.first);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) dova::removeDirectory(*it);
    }
};

// Climbs to the nearest existing folder and creates the missing ones on the way back. With "/a"
// present, "/a/b/c" records "/a/b" and then "/a/b/c", the parent-first order rollBack relies on.
// Folders that existed before are not recorded and so are not removed.
bool ensureFolder(const std::string& path, Undo& undo) {
    if (dova::directoryExists(path)) return true;
    // Something other than a folder already has this name.
    if (dova::pathExists(path)) return false;
    const std::string parent = dova::folderOf(path);
    if (parent.empty() || parent == path || !ensureFolder(parent, undo)) return false;
    if (!dova::createDirectory(path)) return false;
    undo.folders.push_back(path);
    return true;
}

// Reads the archive's table and refuses it when any entry is unsafe.
bool checkEntries(zip_t* archive, std::vector<Entry>& entries) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        report("cannot read the entry table", zip_strerror(archive));
        return false;
    }
    // The cast is sound only after the test for a negative count above.
    if (static_cast<std::uint64_t>(count) > CUnzipper::kMaxEntries) {
        report("too many entries (limit " + std::to_string(CUnzipper::kMaxEntries) + ")",
               std::to_string(count));
        return false;
    }
    std::uint64_t total = 0;
    std::set<std::wstring> files;
    std::set<std::wstring> folders;
    std::vector<std::string> parts;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            report("cannot read entry", std::to_string(i));
            return false;
        }
        const std::string name = stat.name;
        if (!confinedComponents(name, parts)) {
            report("entry outside the folder", name);
            return false;
        }
        if (isSpecialFile(archive, i)) {
            report("link or special file", name);
            return false;
        }
        Entry entry;
        entry.index = i;
        entry.isFolder = name.back() == '/' || name.back() == '\\';
        // Rebuilt from the checked parts instead of the raw name, so "a\.\b" becomes "a/b".
        for (const std::string& part : parts) entry.relative += (entry.relative.empty() ? "" : "/") + part;
        if (!entry.isFolder) {
            // libzip marks in valid which fields it filled in; the checks below need all three.
            if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD) ||
                !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD)) {
                report("entry without sizes", name);
                return false;
            }
            if (stat.encryption_method != ZIP_EM_NONE) {
                report("encrypted entry", name);
                return false;
            }
            if (!zip_compression_method_supported(stat.comp_method, 0)) {
                report("unsupported compression", name);
                return false;
            }
            // Compares with what is left, because total + size could wrap around for a huge
            // announced size. total never exceeds the limit, so the subtraction cannot go below 0:
            // after 1000000000 bytes, 73741824 more still fit.
            if (stat.size > CUnzipper::kMaxTotalBytes - total) {
                report("archive too large (limit " + std::to_string(CUnzipper::kMaxTotalBytes) + " bytes)",
                       name);
                return false;
            }
            total += stat.size;
            entry.size = stat.size;
        }
        // One name cannot be a file and a folder (compared as the path layer
        // matches names: without regard to case).
        std::wstring key;
        // The key grows by one component per round, and each prefix is looked up in the opposite
        // set. A file "a/b" adds "a" to the folders and "a/b" to the files; a later "A/B/c" then
        // finds "a/b" among the files and is refused. The reverse order is caught by the other
        // lookup.
        for (std::size_t p = 0; p < parts.size(); ++p) {
            key += (p ? L"/" : L"") + dova::foldCase(dova::utf8ToWide(parts[p]));
            const bool last = p + 1 == parts.size();
            if (last && !entry.isFolder) {
                if (folders.count(key)) {
                    report("name used as file and folder", name);
                    return false;
                }
                files.insert(key);
            } else {
                if (files.count(key)) {
                    report("name used as file and folder", name);
                    return false;
                }
                folders.insert(key);
            }
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// Unpacks one file to `temporary`, checking its size and CRC.
bool unpackEntry(zip_t* archive, const Entry& entry, const std::string& temporary, const std::string& name) {
    EntryFile source(zip_fopen_index(archive, entry.index, 0));
    if (!source) {
        report("cannot open entry", name + " (" + zip_strerror(archive) + ")");
        return false;
    }
    // Cleared so that an error left over from an earlier call is not reported as the reason.
    errno = 0;
    // The x in the mode asks for exclusive creation, so the temporary is meant to be a new file
    // and not one already there.
    std::FILE* out = dova::openFile(temporary, "wbx");
    if (!out) {
        reportSystem("cannot create", temporary, errno);
        return false;
    }
    const bool diskFull = writesFailAsOnAFullDisk();
    std::vector<char> buffer(64 * 1024);
    zip_uint64_t written = 0;
    bool ok = true;
    // Reads on until zip_fread returns 0 instead of stopping at the announced size, because libzip
    // compares the CRC when the data ends and reports a mismatch as a failed read.
    for (;;) {
        const zip_int64_t got = zip_fread(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            report("damaged entry", name + " (" + zip_file_strerror(source.get()) + ")");
            ok = false;
            break;
        }
        if (got == 0) break;
        written += static_cast<zip_uint64_t>(got);
        // Checked before the write, so no more than the announced size reaches the disk. The total
        // limit in checkEntries rests on those sizes and would mean nothing otherwise.
        if (written > entry.size) {
            report("entry larger than announced", name);
            ok = false;
            break;
        }
        // The test hook sets the error a full disk would give, so both cases share the same
        // report.
        errno = diskFull ? ENOSPC : 0;
        if (diskFull || std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), out) !=
                            static_cast<std::size_t>(got)) {
            reportSystem("cannot write", temporary, errno);
            ok = false;
            break;
        }
    }
    if (ok && written != entry.size) {
        report("entry shorter than announced", name);
        ok = false;
    }
    errno = 0;
    // Closing writes out what is still buffered, so a full disk may show only here. The file is
    // closed in any case, but a second failure is not reported over the first.
    if (std::fclose(out) != 0 && ok) {
        reportSystem("cannot write", temporary, errno);
        ok = false;
    }
    // The caller stages a temporary only after success, so rollBack would not know this one.
    if (!ok) dova::deleteFile(temporary);
    return ok;
}

}  // namespace

int CUnzipper::lastSystemError() {
    return t_lastSystemError;
}

bool CUnzipper::Unzip(std::string_view zipPath, std::string_view folder, bool ignoreFolders) {
    t_lastSystemError = 0;
    if (ignoreFolders) {
        report("unpacking without folders is not supported", std::string(zipPath));
        return false;
    }
    const std::string zipFile = dova::resolvePath(zipPath);
    std::FILE* file = dova::fileExists(zipFile) ? dova::openFile(zipFile, "rb") : nullptr;
    if (!file) {
        report("cannot open", zipFile);
        return false;
    }
    zip_error_t error;
    zip_error_init(&error);
    // Offset 0 and length -1 cover the whole file. Once created, the source owns the open file;
    // only when creation fails must it be closed by hand.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (!source) {
        std::fclose(file);
        report("cannot read " + zipFile, zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    // Takes over the source on success only, hence the zip_source_free in the failure branch.
    // ZIP_CHECKCONS asks libzip for stricter consistency checks while opening.
    Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        report("not a readable zip archive " + zipFile, zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);

    std::vector<Entry> entries;
    // Runs before the folder is created, so a refusal here has nothing to undo.
    if (!checkEntries(archive.get(), entries)) return false;

    const std::string root = dova::resolvePath(folder);
    Undo undo;
    errno = 0;
    if (!ensureFolder(root, undo)) {
        reportSystem("cannot create folder", root, errno);
        undo.rollBack();
        return false;
    }
    // Taken after ensureFolder, since realpath needs an existing path.
    const std::string realRoot = realFolder(root);
    // Holds undo by reference and so takes back whatever has been recorded by the time it is
    // called.
    auto fail = [&undo]() {
        undo.rollBack();
        return false;
    };
    int serial = 0;
    for (const Entry& entry : entries) {
        const std::string target = dova::resolvePath(dova::joinPath(root, entry.relative));
        const std::string parent = entry.isFolder ? target : dova::folderOf(target);
        errno = 0;
        if (!ensureFolder(parent, undo)) {
            reportSystem("cannot create folder", parent, errno);
            return fail();
        }
        // A link already inside the folder must not carry files out of it.
        if (realRoot.empty() || !isInside(realFolder(parent), realRoot)) {
            report("entry outside the folder", entry.relative);
            return fail();
        }
        if (entry.isFolder) continue;
        // checkEntries compares only the archive's names with each other; this covers a folder
        // that was already on disk.
        if (dova::directoryExists(target)) {
            report("a folder has the file's name", target);
            return fail();
        }
        // Placed beside the target, so the final rename stays within one folder. The process id
        // and the serial keep names apart between processes and within this unpack: "a.txt" may
        // become ".a.txt.unzip-4711-0".
        const std::string temporary =
            dova::joinPath(parent, "." + dova::fileNameOf(target) + ".unzip-" + std::to_string(::getpid()) +
                                       "-" + std::to_string(serial++));
        if (!unpackEntry(archive.get(), entry, temporary, entry.relative)) return fail();
        undo.staged.emplace_back(temporary, target);
    }
    // A read-only file is not replaced (as a plain move would not replace it): refused before any
    // file changes, so a refused archive leaves the folder as it was.
    for (const auto& [temporary, target] : undo.staged)
        if (dova::fileExists(target) && dova::isReadOnly(target)) {
            report("cannot replace the read-only file", target);
            return fail();
        }
    // Files that are replaced are kept aside until every entry is in place, so a failed rename
    // puts back what was there.
    std::vector<std::pair<std::string, std::string>> aside;  // final, kept copy
    std::vector<std::string> placed;
    // Deletes the new files first, which frees their names for the kept copies, and then lets
    // fail() remove the remaining temporaries and the created folders.
    auto undoPlaced = [&]() {
        for (const std::string& target : placed) dova::deleteFile(target);
        for (const auto& [target, kept] : aside) dova::moveFile(kept, target, true);
        return fail();
    };
    for (std::size_t i = 0; i < undo.staged.size(); ++i) {
        const auto& [temporary, target] = undo.staged[i];
        if (dova::fileExists(target)) {
            std::string kept = temporary + ".old";
            if (!dova::moveFile(target, kept, true)) {
                report("cannot rename to", kept);
                return undoPlaced();
            }
            // Recorded before the rename below, so that undoPlaced finds the kept copy if that
            // very rename fails.
            aside.emplace_back(target, std::move(kept));
        }
        if (!dova::moveFile(temporary, target, true)) {
            report("cannot rename to", target);
            return undoPlaced();
        }
        placed.push_back(target);
    }
    // The kept copies go only now: up to the last rename they are needed to undo the replacements.
    for (const auto& entry : aside) dova::deleteFile(entry.second);
    return true;
}

// Converts both paths and forwards, so the two overloads share the same checks and the same reset
// of the last error.
bool CUnzipper::Unzip(std::wstring_view zipPath, std::wstring_view folder, bool ignoreFolders) {
    return Unzip(dova::wideToUtf8(zipPath), dova::wideToUtf8(folder), ignoreFolders);
}
