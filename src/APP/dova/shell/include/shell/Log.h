// The main program's log front end: three printf-style functions that echo one
// line to standard output ("[Trace] ...", "[Debug] ...", "[Error] ...") and hand
// it to the "dova" logger of DovaFileLog. Formats are narrow UTF-8 printf
// formats (checked by the compiler); only their first 1023 bytes are used, the
// formatted message itself has no limit. The logger is configured once, from
// "dova.properties" in the application root, by the first call of any thread.
// Callable from every thread; nothing is thrown and nothing fails towards the
// caller. The echo uses narrow stdio only, on standard output unless a console
// stream was set (the program's routing of its standard output into the log,
// shell/ConsoleRouting.h, sets the console it was started with). The echo leaves out lines
// below the level "dova.console.Threshold" of "dova.properties" (TRACE, DEBUG,
// INFO, WARN, ERROR, FATAL or OFF; without the key every line is echoed); the
// logger's own outputs follow the logger's levels. Once exit() has begun to take the
// logging library down, lines no longer reach the logger: a line the echo left out
// goes to standard error instead (same form).
#pragma once

#include <cstdio>
#include <string>

void logTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace dova::shell {
// How many times the logger was set up in this process (0 or 1): for tests.
int loggerSetupCount();
// The echo threshold a properties text sets: 0 TRACE ... 6 OFF (the last valid
// "dova.console.Threshold" line; key case ignored; none: 0).
int consoleThresholdOf(const std::string& properties);
// Where the echo goes from now on; null: standard output again.
void setConsoleStream(std::FILE* console);
}  // namespace dova::shell
