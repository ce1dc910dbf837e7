// The window skin file "Res/dova.urf" that the skin library applies to single push buttons,
// with its images under "Res/Skin".
#pragma once

#include <string>

namespace content {

// Button entries of the skin file: 2 the login button, 13 the item pages' search button.
bool writeWindowSkin(const std::string& root);

}  // namespace content
