// Test-only control over the string's allocator (per module, like the string).
#pragma once

#include "cstringa/CStringA.h"

namespace cstringa_hooks {
// After this many further successful allocations, every allocation fails until
// reset with -1 (the default: never fail).
CSTRINGA_LOCAL void failAllocationsAfter(int successes);
}  // namespace cstringa_hooks
