// The text files of the default install: the window skin "DovaUI.ini" with its images, the
// language files, "config-default.ini" and the logging set-up "dova.properties".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace content {

// Every skin section the program reads, in file order.
const std::vector<std::string>& skinSections();
// Every language key the program asks for with its English text, in file order (a key comes
// before any longer key that contains it, as the language lookup takes a key's first occurrence).
const std::vector<std::pair<std::string, std::string>>& languageTexts();

// Writes "DovaUI.ini" and its images (under "Images/UI") into `root`.
bool writeSkin(const std::string& root);
// "Language-English.txt" (single-byte) and "Language-Chinese.txt" (UTF-16LE with a BOM).
bool writeLanguages(const std::string& root);
// "config-default.ini" (UTF-8, CRLF) with every section of the settings.
bool writeDefaultConfig(const std::string& root);
// "dova.properties": the "dova" logger to "Logs/dova.log" in UTF-8.
bool writeLogProperties(const std::string& root);
// "Images/App/about_dova.jpg" (the About box's 410 x 306 client area) and the face wizard's tutor
// pictures.
bool writeAppImages(const std::string& root);

}  // namespace content
