// The class library's dialogs built from C++ templates, data exchange, message boxes and file dialogs.
#pragma once

#include <string>
#include <vector>

#include "mfc/CString.h"
#include "ui/AfxWnd.h"

// A dialog's controls as a C++ table (coordinates in pixels of the dialog's client area).
struct DlgItemTemplate {
    const wchar_t* className;  // "Button", "Static", "Edit", "ComboBox", "ListBox", "SysListView32" ...
    const wchar_t* text;
    int id;
    int x, y, cx, cy;
    DWORD style;  // WS_CHILD | WS_VISIBLE are added
    DWORD exStyle = 0;
};
struct DialogTemplate {
    const wchar_t* caption = L"";
    int cx = 300, cy = 200;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    DWORD exStyle = 0;
    std::vector<DlgItemTemplate> items;
    const wchar_t* fontFace = L"MS Shell Dlg";
    int fontHeight = -11;
};

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(const DialogTemplate* tmpl, CWnd* parent = nullptr)
        : m_pTemplate(tmpl), m_pParentWnd(parent) {}
    ~CDialog() override;
    void SetTemplate(const DialogTemplate* tmpl) { m_pTemplate = tmpl; }
    virtual INT_PTR DoModal();
    virtual BOOL Create(const DialogTemplate* tmpl, CWnd* parent = nullptr);
    virtual void EndDialog(int result);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* ctl);
    BOOL IsModal() const { return m_modal; }
    INT_PTR RunModalLoop();

protected:
    const DialogTemplate* m_pTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;
    int m_nModalResult = -1;
    bool m_modal = false, m_ended = false;
    HFONT m_font = nullptr;
    BOOL createIndirect(CWnd* parent);
};

void DDX_Control(CDataExchange* dx, int id, CWnd& ctl);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);

// Common dialogs and message boxes.
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK, UINT helpId = 0);
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* wnd);

class CFileDialog : public CDialog {
public:
    CFileDialog(BOOL open, const wchar_t* defExt = nullptr, const wchar_t* fileName = nullptr,
                DWORD flags = 0, const wchar_t* filter = nullptr, CWnd* parent = nullptr);
    INT_PTR DoModal() override;
    CString GetPathName() const { return m_path; }
    CString GetFileName() const;
    CString GetFileExt() const;
    struct {
        DWORD Flags = 0;
        const wchar_t* lpstrInitialDir = nullptr;
        const wchar_t* lpstrTitle = nullptr;
    } m_ofn;

private:
    BOOL m_open;
    CString m_defExt, m_path, m_filter;
};
constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000;

namespace dova::ui {
// A script's answer to the next file dialog: that path, or Cancel when empty.
// Without a preset answer the dialog is shown and the user chooses.
void setFileDialogAnswer(const std::wstring& path);
}  // namespace dova::ui
