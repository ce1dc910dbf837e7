// The item strings and data list boxes and combo boxes share.
#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Keeps a list's strings and one data value per string in two parallel vectors, with cur as the
// current row or -1. Inserting and removing change both vectors together and shift cur so that it
// stays on the same string. Searching and querying work on row indexes, and comparisons lower-case
// one character at a time.
bool lessNoCase(const std::wstring& a, const std::wstring& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = static_cast<wchar_t>(std::towlower(a[i])), y = static_cast<wchar_t>(std::towlower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}
bool startsNoCase(const std::wstring& s, const std::wstring& prefix, bool exact) {
    if (exact ? s.size() != prefix.size() : s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(s[i]) != std::towlower(prefix[i])) return false;
    return true;
}
}  // namespace

// With sorted, at is ignored and the string goes after entries that compare equal: "beta" added to
// "Alpha", "Beta", "Gamma" lands at 2. Otherwise an at outside 0 to n appends.
int StringItems::insert(int at, const std::wstring& s, bool sorted) {
    int n = static_cast<int>(text.size());
    if (sorted) {
        at = 0;
        while (at < n && !lessNoCase(s, text[at])) ++at;
    } else if (at < 0 || at > n) {
        at = n;
    }
    text.insert(text.begin() + at, s);
    data.insert(data.begin() + at, 0);
    if (cur >= at) ++cur;
    return at;
}

void StringItems::remove(int i) {
    text.erase(text.begin() + i);
    data.erase(data.begin() + i);
    if (cur == i)
        cur = -1;
    else if (cur > i)
        --cur;
}

// Begins after the given row and wraps round: with three rows and after = 1 it tries 2, 0, 1, so
// the starting row itself comes last.
int StringItems::find(int after, const std::wstring& s, bool exact) const {
    int n = static_cast<int>(text.size());
    if (n == 0) return -1;
    int start = (after < -1 || after >= n) ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        if (startsNoCase(text[i], s, exact)) return i;
    }
    return -1;
}

LRESULT StringItems::query(Query q, WPARAM index, LPARAM lp, LRESULT err) {
    const int i = static_cast<int>(index);
    if (i < 0 || i >= static_cast<int>(text.size())) return err;
    switch (q) {
        case Query::Text:
            if (!lp) return err;
            // The terminator is copied too but not counted in the result: "Beta" writes five
            // characters and returns 4.
            std::wmemcpy(reinterpret_cast<LPWSTR>(lp), text[i].c_str(), text[i].size() + 1);
            return static_cast<LRESULT>(text[i].size());
        case Query::TextLength:
            return static_cast<LRESULT>(text[i].size());
        case Query::Data:
            return data[i];
        case Query::SetData:
            data[i] = lp;
            return 0;
    }
    return err;
}

}  // namespace dova::ui::detail
