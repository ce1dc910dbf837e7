// The crash handler: when the program dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE
// or SIGABRT, or std::terminate is called (an uncaught exception), it writes a
// dump file (format: docs/crash-dump.md) named
//   <folder>/<application>_<version>_<build>_NNNN.dmp
// with the first free number from 0001 (9999 is overwritten when all are
// taken), in the user's state folder (crashDumpFolder), prints where it is and
// the message template to stderr, shows the message in a box when the program
// has a display, and lets the process die of its signal. Everything that runs
// at crash time is async-signal-safe: the texts are prepared when they are set,
// nothing is allocated and no logger is used ("[MiniDumper]" lines go to
// stderr and into the dump). The handler runs on an alternate signal stack and
// never waits for anything without a bound.
#pragma once

#include <csignal>
#include <string>

// Installs the handler; null arguments give "Application", "1.0.0.0" and "0000".
void installCrashHandler(const wchar_t* appName, const wchar_t* version, const wchar_t* build);
// Replace the version / build texts used in dump names (null: no change).
void setCrashVersion(const wchar_t* version);
void setCrashBuild(const wchar_t* build);
// The message shown after a crash; its first "%s" stands for the dump's path
// (it is not a printf format). A text of 764 or more characters is ignored: false.
bool setCrashMessageTemplate(const wchar_t* text);

// The dump writer the signal and terminate handlers call: 1 when a dump was
// written, else 0. `info` and `context` may be null (a terminate).
int MiniDumper(int signal, siginfo_t* info, void* context);

namespace dova::shell {
// $XDG_STATE_HOME/dova/crashes/ (else ~/.local/state/dova/crashes/), made when
// missing; $TMPDIR (else /tmp) when that cannot be made or written. Ends in '/'.
std::string crashDumpFolder();
// The built-in message template.
std::wstring defaultCrashMessageTemplate();
}  // namespace dova::shell
