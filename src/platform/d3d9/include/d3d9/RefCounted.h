// The Direct3D layer's objects count references with the platform's one count.
#pragma once

#include "base/RefCounted.h"

namespace dova::d3d9 {
using dova::RefCount;
using dova::RefCounted;
}  // namespace dova::d3d9
