/*
 * Shared helpers that colour console text for a terminal, compare names without regard to case and
 * refuse, with a log line, names that would leave their folder.
 */
#include <strings.h>
#include <unistd.h>

#include <cstdio>

#include "TessimondInternal.h"
#include "base/Path.h"
#include "shell/Log.h"

namespace dova::shell {

void printRed(const char* text) {
    if (::isatty(STDOUT_FILENO)) {
        std::printf("\033[31m%s\033[0m", text);
    } else {
        std::printf("%s", text);
    }
    std::fflush(stdout);
}

bool equalsNoCase(const char* a, const char* b) {
    // A null pointer counts as empty text, so null equals "" and never reaches strcasecmp.
    return ::strcasecmp(a ? a : "", b ? b : "") == 0;
}

bool equalsNoCase(const CStringA& a, const CStringA& b) {
    return equalsNoCase(a.GetString(), b.GetString());
}

bool isConfinedName(const CStringA& name, const char* what) {
    if (dova::isConfinedRelative(name.GetString())) return true;
    logError("[CTessimondManager] %s [%s] leaves its folder: skipped", what, name.GetString());
    return false;
}

}  // namespace dova::shell
