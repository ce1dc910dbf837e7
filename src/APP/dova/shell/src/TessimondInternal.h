// Helpers shared by the manager's source files.
#pragma once

#include <string>

#include "cstringa/CStringA.h"

namespace dova::shell {

// A console line in red where standard output is a terminal (plain otherwise),
// the console's attention colour for the manager's set-up lines.
void printRed(const char* text);

// Case-insensitive equality of two narrow texts.
bool equalsNoCase(const CStringA& a, const CStringA& b);
bool equalsNoCase(const char* a, const char* b);

// Whether a name a downloaded document gives (a model folder, a smiley
// collection, a background, camera or light file, a thumbnail) stays inside the
// folder it is joined to (dova::isConfinedRelative). Others are refused with a
// log line naming what it was.
bool isConfinedName(const CStringA& name, const char* what);

}  // namespace dova::shell
