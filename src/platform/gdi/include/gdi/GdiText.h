// Font mapping facts for tests and diagnostics.
#pragma once

#include <string>

#include "gdi/Gdi.h"

namespace dova::gdi {
// The family our font mapping chose for a font ("Liberation Sans" for Arial ...).
std::string fontFileFor(HFONT font);
}  // namespace dova::gdi
