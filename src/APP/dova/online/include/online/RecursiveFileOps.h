// Copies or moves the content of one folder into another, recursively, with copy
// names for files that exist and a question before read-only files are deleted.
// Failures end the whole operation and are kept as a text and a code. Symbolic
// links are never followed: a link inside a tree is left out of a copy and a
// delete removes the link itself.
#pragma once

#include <string>

#include "base/Win32Types.h"

class CRecursiveFileOps {
public:
    // True on success; on failure errorText()/errorCode() tell why.
    bool copyFolderContents(const std::wstring& source, const std::wstring& destination,
                            bool deleteAfterCopy);
    const std::wstring& errorText() const { return m_errorText; }
    DWORD errorCode() const { return m_errorCode; }

    // "report.txt" -> "Copy of report.txt" -> "Copy (1) of report.txt" -> "Copy (2) ...".
    static std::wstring nextCopyName(const std::wstring& path);

    bool m_askIfReadOnly = true;
    bool m_overwrite = false;
    bool m_aborted = false;   // a file was kept on the user's word, or the user cancelled
    int m_descentLimit = -1;  // folders that may still be entered; -1: no limit

private:
    void copyTree(const std::string& sourceFolder, const std::string& destinationFolder,
                  bool deleteAfterCopy);
    void copyFileTo(const std::string& source, const std::string& destination, bool deleteAfterCopy);
    void deletePath(const std::string& path);
    bool confirmDeleteReadOnly(const std::string& path);

    std::wstring m_errorText = L"No error";
    DWORD m_errorCode = 0;
};
