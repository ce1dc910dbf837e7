/*
 * Shows the Open and Save dialogs through one shared routine, with the caller's path buffer
 * serving as both proposal and result. The proposal is expanded to a full path if the file exists,
 * then split into a start folder and a file name for the dialog. A return of 1 means the buffer
 * holds the chosen path; 0 covers a cancelled dialog, an unusable buffer and a path that doesn't
 * fit.
 */
#include <cwchar>

#include "base/Path.h"
#include "shell/Log.h"
#include "shell/Utilities.h"
#include "ui/Afx.h"

namespace {

constexpr int kMaxInitialFolder = 259;
// Pairs of description and pattern, each ending in a zero, with one more zero at the end.
const wchar_t kDefaultFilter[] = L"XML File\0*.xml;\0All Files\0*.*\0";

// The length counts characters including the closing zero. A null filter selects the default one,
// and the title is used for saving only.
struct DialogRequest {
    bool open;
    HWND owner;
    wchar_t* path;
    int length;
    const wchar_t* filter;
    const wchar_t* defaultExtension;
    const wchar_t* title;
};

int runFileDialog(const DialogRequest& r) {
    if (!r.path || r.length <= 0) return 0;
    if (r.open) logTrace("OpenFileDialog 1");
    // The bounded length keeps the read inside the buffer even if the caller left out the closing
    // zero.
    std::wstring current(r.path, wcsnlen(r.path, static_cast<size_t>(r.length)));
    // A proposed file that exists is shown with its full path.
    if (!current.empty() && fileExists(current.c_str(), false)) {
        std::wstring full = toWideString(dova::resolvePath(std::wstring_view(current)));
        // The strict comparison leaves room for the zero: a buffer of 260 takes at most 259
        // characters. The expanded path is written before the dialog opens, so it stays in the
        // buffer after a cancel.
        if (full.size() < static_cast<size_t>(r.length)) {
            current = full;
            std::wmemcpy(r.path, full.c_str(), full.size() + 1);
        }
    }
    if (r.open) logTrace("OpenFileDialog 2");
    std::wstring folder, name;
    size_t cut = current.find_last_of(L"\\/");
    if (cut == std::wstring::npos) {
        folder = current;
    } else {
        // The separator stays with the folder: "C:\maps\a.xml" splits into "C:\maps\" and "a.xml".
        folder = current.substr(0, cut + 1);
        name = current.substr(cut + 1);
    }
    if (folder.size() > static_cast<size_t>(kMaxInitialFolder)) folder.resize(kMaxInitialFolder);
    if (r.open) logTrace("OpenFileDialog 3");

    // The window layer's dialog takes no owner handle; the owner only decides placement.
    DWORD flags = r.open ? (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | 0x8000)
                         : (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | 0x8000);
    CFileDialog dialog(r.open ? TRUE : FALSE, r.defaultExtension, name.c_str(), flags,
                       r.filter ? r.filter : kDefaultFilter, nullptr);
    // The dialog structure merely points at this text, so the folder string has to outlive
    // DoModal.
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    dialog.m_ofn.lpstrTitle = r.open ? L"Open File" : (r.title ? r.title : L"Save File");
    if (r.open) logTrace("OpenFileDialog 4");
    INT_PTR result = dialog.DoModal();
    if (r.open) logTrace("OpenFileDialog 5");
    if (result != IDOK) {
        if (r.open) logTrace("OpenFileDialog 6");
        return 0;
    }
    const std::wstring chosen = dialog.GetPathName().str();
    // A path that is too long is refused rather than cut, since a shortened path could name
    // another file. With a length of 10, nine characters fit and ten do not.
    if (chosen.size() + 1 > static_cast<size_t>(r.length)) {
        logError("[showFileDialog] chosen path too long (%zu characters, room for %d)", chosen.size(),
                 r.length - 1);
        return 0;
    }
    std::wmemcpy(r.path, chosen.c_str(), chosen.size() + 1);
    if (r.open) logTrace("OpenFileDialog 9");
    return 1;
}

}  // namespace

int showOpenFileDialog(HWND owner, wchar_t* path, int length, const wchar_t* filter) {
    // The path is measured within its length here too, because this line runs before the shared
    // routine has checked the buffer.
    logTrace("OpenFileDialog enter pszname:%s , szFilter:%s",
             path && length > 0
                 ? toNarrowString(std::wstring_view(path, wcsnlen(path, static_cast<size_t>(length)))).c_str()
                 : "",
             filter ? toNarrowString(filter).c_str() : "");
    logTrace("OpenFileDialog cfile");
    return runFileDialog({true, owner, path, length, filter, nullptr, nullptr});
}

int showSaveFileDialog(HWND owner, wchar_t* path, int length, const wchar_t* filter,
                       const wchar_t* defaultExtension, const wchar_t* title) {
    return runFileDialog({false, owner, path, length, filter, defaultExtension, title});
}
