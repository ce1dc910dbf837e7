// Small functions every part of the graphics manager shares: the two console
// log lines, the file-exists test and the file-size query.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "base/Win32Types.h"
#include "cstringa/CStringA.h"

// Prints "[Debug] <text>\n" / "[Error] <text>\n" to standard output; text longer than
// 1023 bytes is cut there. The main program has log functions of the same names:
// protected visibility keeps the library's own calls on these, whatever the
// program defines.
#ifdef DOVA_BUILDING_VISUALDECK
#define DOVA_GFX_OWN_SYMBOL __attribute__((visibility("protected")))
#else
#define DOVA_GFX_OWN_SYMBOL
#endif
DOVA_GFX_OWN_SYMBOL void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
DOVA_GFX_OWN_SYMBOL void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the file opens for reading and, with requireData, is not empty.
bool fileExists(CStringA path, bool requireData);
// The file's size in bytes (32 bits); 0 when it cannot be opened.
DWORD getFileSize(const char* path);

namespace gfx {

// Longest path or key text the library takes (the Windows buffers held 260 bytes);
// longer texts are refused with a log line, never cut.
inline constexpr std::size_t kMaxPathText = 259;
inline constexpr std::size_t kMaxKeyText = 259;

// Held while a model folder's plain temporaries ("Neutral.x" and its companions) are
// written, read by the engine and deleted: model loading and the face application of
// 3D objects both make them, and objects of one model share the folder.
std::mutex& modelFolderMutex();

// The text of a fixed 260-byte field that may lack its terminating zero.
std::string fieldText(const char* field, std::size_t size);

// Where the library's log lines go (their text without the "[Debug] " or "[Error] " tag) instead
// of standard output: a program hands them to its own log, which keeps every line and echoes what
// its console should show. Null (the start) prints them as before.
using LogSink = void (*)(bool error, const char* text);
void setLogSink(LogSink sink);
// One finished line to the sink, else to standard output with its tag.
void logLine(bool error, const char* text);

}  // namespace gfx
