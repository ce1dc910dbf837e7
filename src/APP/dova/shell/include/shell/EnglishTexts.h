// The program's English texts, built in: the content of "Language-English.txt" (made from this
// table) and what a lookup falls back on when the loaded language file lacks a key.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dova::shell {

// Key and English value, in no particular order.
const std::vector<std::pair<std::string, std::string>>& builtInEnglishTexts();

}  // namespace dova::shell
