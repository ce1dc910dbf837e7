// Message boxes, the main window, and file dialogs answered by a preset path.
#include <cstdio>
#include <mutex>
#include <string>

#include "AfxInternal.h"
#include "ui/WinApp.h"

using namespace dova::ui::detail;

namespace {
CWnd* g_mainWnd = nullptr;
}  // namespace

int AfxMessageBox(const wchar_t* text, UINT type, UINT helpId) {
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
bool g_fileAnswerSet = false;
}  // namespace

void dova::ui::setFileDialogAnswer(const std::wstring& path) {
    std::lock_guard<std::mutex> g(g_fileAnswerLock);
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
        answer = g_fileAnswer;
        set = g_fileAnswerSet;
        g_fileAnswerSet = false;
    }
    const char* kind = m_open ? "Open" : "Save";
    if (!set || answer.empty()) {
        std::printf("[FileDialog] %s -> CANCEL\n", kind);
        return IDCANCEL;
    }
    m_path = CString(answer);
    if (!m_open && !m_defExt.IsEmpty() && GetFileExt().IsEmpty()) {
        m_path += L".";
        m_path += m_defExt;
    }
    std::string narrow;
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
    auto k = n.rfind(L'.');
    return CString(k == std::wstring::npos ? std::wstring() : n.substr(k + 1));
}
