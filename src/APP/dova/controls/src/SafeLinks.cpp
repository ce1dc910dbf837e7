#include "controls/SafeLinks.h"

#include "html/HtmlServices.h"

namespace dova::controls {

// One gate for every link that leaves the program: the HTML view's.
bool isSafeLinkTarget(const std::wstring& target) {
    return dova::html::isOpenableAddress(target);
}

bool openSafeLink(const std::wstring& target) {
    return dova::html::openAddress(nullptr, target);
}

}  // namespace dova::controls
