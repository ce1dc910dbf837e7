// The off-screen OpenGL library (OSMesa, with its LLVM rasteriser) and GLU are
// large and only the face builder and the face preview draw with them, so they
// are opened when first used, not when the program starts. The gl*, glu* and
// OSMesa* functions those two call are defined by this module (link
// dova_gl_lazy, not the libraries): each forwards to the library's own function,
// opening the libraries on the first call. Without them a call does nothing and
// returns zero; openGl() says why.
#pragma once

#include <string>

namespace dova::gl {

// Opens OSMesa and GLU once per process and resolves every function this module
// forwards. True when all are there; otherwise false, with the reason (the
// library or function missing) in error, and the same answer on every later call.
bool openGl(std::string* error = nullptr);

// Library file names tried first (tests point them at files that do not exist).
// Only before the first openGl() or forwarded call; null keeps the default.
void setGlLibraryNames(const char* osmesa, const char* glu);

}  // namespace dova::gl
