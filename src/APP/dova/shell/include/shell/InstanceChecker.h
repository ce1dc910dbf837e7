// Marks the first running copy of the program for later copies: a file
// "CInstanceChecker_MMF_<application>" in the lock folder ($XDG_RUNTIME_DIR,
// else /tmp) holding the first copy's main-window id (4 bytes). The file
// counts only while its writer holds a lock on it, so a crashed first copy
// leaves nothing behind that later copies believe.
#pragma once

#include <mutex>
#include <string>

#include "base/Win32Types.h"

class CInstanceChecker {
public:
    // Null name: the executable's name without extension.
    explicit CInstanceChecker(const wchar_t* appName = nullptr);
    virtual ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // True when a first copy's mark exists (held by a running process).
    bool openExistingMapping();
    // True when this is the first copy: the mark is made and holds the main
    // window of the calling thread (0 without one) until the process ends.
    bool registerFirstInstance(HWND mainWindow = nullptr);
    // The window id the first copy stored; 0 when there is no mark.
    DWORD firstInstanceWindow() const;

    const std::string& markPath() const { return m_path; }

private:
    std::string m_path;
    std::mutex m_lock;
    int m_fd = -1;  // held while this process is the first copy
};

// The process-wide checker of the main program.
CInstanceChecker& theInstanceChecker();
