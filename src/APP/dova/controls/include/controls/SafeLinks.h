// Which link targets the program's controls hand to the system opener: web
// addresses and mail addresses only. Marked-up text comes from outside the
// program, so a link must not run files, scripts or attach local files to mail.
#pragma once

#include <string>

namespace dova::controls {
// http://, https:// or mailto: (a mailto without an "attach" parameter).
bool isSafeLinkTarget(const std::wstring& target);
// Opens a safe target with ShellExecuteW; false (nothing started) for any other.
bool openSafeLink(const std::wstring& target);
}  // namespace dova::controls
