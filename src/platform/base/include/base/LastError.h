// Per-thread last error (Win32 codes) and texts for them.
#pragma once

#include <string>

#include "base/Win32Types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

namespace dova {
// Win32 error code for an errno value.
DWORD errnoToWin32(int err);
// Sets the thread's last error from errno and returns it.
DWORD setLastErrorFromErrno(int err);
// English text for a Win32 error code ("The system cannot find the file specified.").
std::string errorText(DWORD code);
}  // namespace dova
