// The user's manual: one HTML page per language of the install, "Help/dovahelp.html" (English)
// and "Help/dovahelp_cn.html" (Chinese), opened by Help in the desktop's browser.
#pragma once

#include <string>

namespace content {

bool writeManual(const std::string& root);

}  // namespace content
