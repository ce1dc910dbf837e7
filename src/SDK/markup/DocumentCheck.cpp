/*
 * Walks the text once from one '<' to the next and keeps a stack of open element names, to tell
 * whether the markup was cut short. The stack holds views into the caller's text, so nothing is
 * copied. Character data between tags is ignored, and end tags must close elements in reverse
 * order, ignoring ASCII case.
 */
#include "markup/DocumentCheck.h"

#include <vector>

#include "MarkupInternal.h"

namespace markup {

bool isCompleteDocument(std::string_view text) {
    std::vector<std::string_view> open;
    bool element = false;
    size_t i = 0;
    const auto skipPast = [&](std::string_view closing) {
        const size_t end = text.find(closing, i);
        if (end == std::string_view::npos) return false;
        i = end + closing.size();
        return true;
    };
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            if (!skipPast("-->")) return false;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            if (!skipPast("]]>")) return false;
            continue;
        }
        if (rest.starts_with("<?")) {
            if (!skipPast("?>")) return false;
            continue;
        }
        // Must follow the comment and CDATA tests, since both of those also begin with "<!" but
        // may contain a '>' before their end.
        if (rest.starts_with("<!")) {
            if (!skipPast(">")) return false;
            continue;
        }
        size_t j = i + 1;
        // Holds the quote character while inside an attribute value, so the '>' in <a b="x>y">
        // does not end the tag.
        char quote = 0;
        for (; j < text.size(); ++j) {
            const char c = text[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (j >= text.size()) return false;  // cut inside a tag
        std::string_view tag = text.substr(i + 1, j - i - 1);
        i = j + 1;
        if (tag.starts_with("/")) {
            tag.remove_prefix(1);
            while (!tag.empty() &&
                   (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\r' || tag.back() == '\n'))
                tag.remove_suffix(1);
            if (open.empty() || !equalsNoCase(open.back(), tag)) return false;
            open.pop_back();
            continue;
        }
        const bool selfClosing = tag.ends_with("/");
        // Stopping at '/' as well makes <a/> yield the name "a".
        const size_t nameEnd = tag.find_first_of(" \t\r\n/");
        const std::string_view name = tag.substr(0, nameEnd);
        if (name.empty()) return false;
        element = true;
        if (!selfClosing) open.push_back(name);
    }
    // Text without a single element, such as an empty string or a lone comment, is not complete.
    return element && open.empty();
}

}  // namespace markup
