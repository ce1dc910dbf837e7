// Whether a document's text holds its elements whole. The element reader takes a cut
// document as far as it goes and reports success, so readers of documents that must not
// lose entries silently (the package catalogue, installed items) check the text first.
#pragma once

#include <string_view>

namespace markup {

// Every start tag is closed by its end tag (names compared without regard to case), the text
// is not cut inside a tag, comment, section or declaration, and there is at least one element.
bool isCompleteDocument(std::string_view text);

}  // namespace markup
