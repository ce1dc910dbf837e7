// Unpacks a zip archive into a folder, creating the archive's folders below it.
// Archives are untrusted input, so an archive is refused as a whole (nothing is
// written) when any entry is unsafe or damaged:
// - names that are absolute, carry a drive ("C:") or hold a ".." component;
//   a '\' counts as a folder separator, as it does everywhere in the path layer;
// - symbolic links and other special files (unix mode in the external attributes);
// - encrypted entries and compression methods the library cannot read;
// - more than kMaxEntries entries or more than kMaxTotalBytes unpacked bytes;
// - a name used both as a file and as a folder;
// - a truncated or inconsistent archive, or an entry whose data fails its CRC.
// Every file is unpacked to a temporary name first; the files get their names
// only after all of them were read and checked. Existing files of the same
// name are replaced. On failure one "[CUnzipper] ..." line goes to stdout.
#pragma once

#include <cstdint>
#include <string_view>

class CUnzipper {
public:
    static constexpr std::uint64_t kMaxTotalBytes = 1ull << 30;  // 1 GiB unpacked
    static constexpr std::uint64_t kMaxEntries = 100000;

    // Paths go through the path layer (either separator, relative to the
    // application root). `ignoreFolders` must be false: unpacking flat is not
    // supported and fails.
    static bool Unzip(std::string_view zipPath, std::string_view folder, bool ignoreFolders);
    static bool Unzip(std::wstring_view zipPath, std::wstring_view folder, bool ignoreFolders);
    // The system error (errno) that made this thread's last Unzip fail while writing the
    // folder (ENOSPC for a full disk), or 0 when it succeeded or the archive was at fault.
    // Test hook: with DOVA_FAULT_INJECT=no-space-on-unzip in the environment every file write
    // of an unpack fails as on a full disk.
    static int lastSystemError();
};
