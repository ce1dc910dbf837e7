// The open/save dialog a person uses when no script has answered it: a folder
// list, a file-name field, a type filter, OK and Cancel, built from our own controls.
#pragma once

#include <string>
#include <vector>

#include "ui/AfxDialog.h"

namespace dova::ui::detail {

struct FileFilter {
    std::wstring description;
    std::vector<std::wstring> patterns;  // "*.jpg" ...
};
// "Desc|*.a;*.b|Desc2|*.c||" pairs. A description without a pattern takes the
// patterns it names in parentheses ("JPEG (*.JPG,*.JPEG)"), else the default
// extension, else "*.*".
std::vector<FileFilter> parseFileFilter(const std::wstring& filter, const std::wstring& defExt);

struct FileChooserRequest {
    bool open = true;
    DWORD flags = 0;
    std::wstring title;
    std::wstring folder;  // absolute, '/' separated
    std::wstring name;    // proposed file name
    std::wstring defExt;  // without the dot
    std::vector<FileFilter> filters;
    HWND owner = nullptr;
};

// Runs the dialog modally; true with the chosen absolute path when the user pressed OK.
// Without a folder (or with one that does not exist) it opens where the last file was
// chosen, else in the user's home.
bool runFileChooser(const FileChooserRequest& request, std::wstring& chosen);
// For tests: the next dialog without a folder opens in the user's home again.
void forgetLastChosenFolder();

}  // namespace dova::ui::detail
