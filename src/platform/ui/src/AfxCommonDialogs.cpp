// Message boxes, the main window, and file dialogs: answered by a preset path when a
// script set one, else shown to the user.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "AfxInternal.h"
#include "FileChooser.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "ui/WinApp.h"

using namespace dova::ui::detail;

namespace {
// Holds the process-wide main window pointer, sends message boxes through the application object
// when one exists, and runs the file dialog. A scripted path is parked in mutex-guarded globals by
// setFileDialogAnswer and taken by the next DoModal, which opens the chooser when none is waiting.
// Either way the accepted path ends up in m_path, from which GetFileName and GetFileExt work out
// their results.
CWnd* g_mainWnd = nullptr;
}  // namespace

int AfxMessageBox(const wchar_t* text, UINT type, UINT helpId) {
    // Without an application object the box is shown directly, and helpId is dropped because
    // MessageBoxW has no place for it.
    if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, helpId);
    return ::MessageBoxW(g_mainWnd ? g_mainWnd->m_hWnd : nullptr, text, L"Dova", type);
}
CWnd* AfxGetMainWnd() {
    return g_mainWnd;
}
void AfxSetMainWnd(CWnd* wnd) {
    g_mainWnd = wnd;
}

namespace {
std::mutex g_fileAnswerLock;
std::wstring g_fileAnswer;
// Kept apart from the string because an empty answer is meaningful: it scripts a cancel.
bool g_fileAnswerSet = false;
}  // namespace

void dova::ui::setFileDialogAnswer(const std::wstring& path) {
    std::lock_guard<std::mutex> g(g_fileAnswerLock);
    // There is one slot, not a queue: a second call before a dialog runs replaces the first
    // answer.
    g_fileAnswer = path;
    g_fileAnswerSet = true;
}

CFileDialog::CFileDialog(BOOL open, const wchar_t* defExt, const wchar_t* fileName, DWORD flags,
                         const wchar_t* filter, CWnd* parent)
    : m_open(open),
      m_defExt(defExt ? defExt : L""),
      m_path(fileName ? fileName : L""),
      m_filter(filter ? filter : L"") {
    m_ofn.Flags = flags;
    m_pParentWnd = parent;
}

INT_PTR CFileDialog::DoModal() {
    std::wstring answer;
    bool set;
    {
        std::lock_guard<std::mutex> g(g_fileAnswerLock);
        // Copying the answer and clearing the flag under one lock makes each answer serve a single
        // dialog. The lock is released before the chooser opens, so a long wait for the user
        // doesn't block setFileDialogAnswer.
        answer = g_fileAnswer;
        set = g_fileAnswerSet;
        g_fileAnswerSet = false;
    }
    const char* kind = m_open ? "Open" : "Save";
    std::wstring ext = m_defExt.str();
    // ".txt" becomes "txt", since the dot is added separately below.
    if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);
    if (!set) {
        // Nobody scripted an answer: a person chooses.
        FileChooserRequest r;
        r.open = m_open != FALSE;
        r.flags = m_ofn.Flags;
        r.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : L"";
        std::wstring start = m_path.str();
        std::replace(start.begin(), start.end(), L'\\', L'/');
        std::wstring folder = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : L"";
        size_t cut = start.find_last_of(L'/');
        if (cut != std::wstring::npos) {
            // An explicit initial directory wins over the folder in the path. With none set,
            // "C:\a\b.txt" gives folder "C:/a/" and name "b.txt".
            if (folder.empty()) folder = start.substr(0, cut + 1);
            start = start.substr(cut + 1);
        }
        if (!folder.empty()) folder = dova::utf8ToWide(dova::resolvePath(std::wstring_view(folder)));
        r.folder = folder;
        r.name = start;
        r.defExt = ext;
        r.filters = parseFileFilter(m_filter.str(), ext);
        r.owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
        std::wstring chosen;
        if (!runFileChooser(r, chosen)) {
            std::printf("[FileDialog] %s -> CANCEL\n", kind);
            return IDCANCEL;
        }
        answer = chosen;
    } else if (answer.empty()) {
        std::printf("[FileDialog] %s -> CANCEL\n", kind);
        return IDCANCEL;
    }
    m_path = CString(answer);
    // Only a scripted save path is completed here: "out" with extension "txt" becomes "out.txt".
    // The chooser was handed the extension in its request.
    if (set && !m_open && !ext.empty() && GetFileExt().IsEmpty()) {
        m_path += L".";
        m_path += CString(ext);
    }
    std::string narrow;
    // Characters outside ASCII become '?' in the log line only; m_path keeps them.
    for (wchar_t c : m_path.str()) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    std::printf("[FileDialog] %s -> %s\n", kind, narrow.c_str());
    return IDOK;
}

CString CFileDialog::GetFileName() const {
    const std::wstring& p = m_path.str();
    auto k = p.find_last_of(L"/\\");
    return CString(k == std::wstring::npos ? p : p.substr(k + 1));
}
CString CFileDialog::GetFileExt() const {
    std::wstring n = GetFileName().str();
    // Searching the bare name keeps a dot in a folder from counting; "a.tar.gz" yields "gz".
    auto k = n.rfind(L'.');
    return CString(k == std::wstring::npos ? std::wstring() : n.substr(k + 1));
}
