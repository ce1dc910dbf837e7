#include "controls/SafeLinks.h"

#include <cwctype>

#include "ui/ShellApi.h"
#include "ui/WinUser.h"

namespace dova::controls {

bool isSafeLinkTarget(const std::wstring& target) {
    std::wstring t;
    for (wchar_t c : target) t += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    if (t.find_first_of(L"\r\n") != std::wstring::npos) return false;
    if (t.rfind(L"http://", 0) == 0 || t.rfind(L"https://", 0) == 0) return t.size() > 8;
    if (t.rfind(L"mailto:", 0) == 0) {
        size_t q = t.find(L'?');
        return q == std::wstring::npos || t.find(L"attach", q) == std::wstring::npos;
    }
    return false;
}

bool openSafeLink(const std::wstring& target) {
    if (!isSafeLinkTarget(target)) return false;
    HINSTANCE r = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(r) > 32;
}

}  // namespace dova::controls
