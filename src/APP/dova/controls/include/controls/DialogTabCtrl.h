// A tab control hosting one modeless dialog per tab, the dialog base of such
// pages, and the base of the bars under the video that hand the main window's
// hot keys on to it.
#pragma once

#include <vector>

#include "controls/DovaMainWindow.h"
#include "ui/Afx.h"

class CTessiLanguage;

class CDialogTabCtrl : public CTabCtrl {
public:
    CDialogTabCtrl() = default;
    ~CDialogTabCtrl() override = default;

    // The new tab's index, or -1 (no tab is left behind) when it cannot be added.
    int AddPage(const wchar_t* title, DWORD pageData, CWnd* page);
    // 0 for an index past the tabs (or negative), 1 otherwise.
    BOOL SelectPage(int index);
    BOOL DeletePage(int index);
    BOOL SetPageTitle(int index, const wchar_t* title);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CWnd* GetPage(int index) const;

    // Page hooks (index, the caller's value for the page).
    virtual BOOL FocusFirstChildOnAdd(int, DWORD) { return TRUE; }
    virtual void OnPageShown(int, DWORD) {}
    virtual void OnPageHiding(int, DWORD) {}
    virtual void OnPageRemoved(int, DWORD) {}

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnSetFocus(CWnd* old) override;
    void OnKillFocus(CWnd* next) override;
    void OnDestroy() override;

private:
    void positionPage(int index);
    void rememberFocus(int index);
    void showPage(int index);

    std::vector<CWnd*> m_pages;
    std::vector<HWND> m_pageFocus;
    std::vector<DWORD> m_pageData;
};

class CTabPageDlg : public CDialog {
public:
    CTabPageDlg(const DialogTemplate* tmpl, CWnd* parent) : CDialog(tmpl, parent) {}
    ~CTabPageDlg() override = default;
};

class CTessiSubDlg : public CDialog {
    DECLARE_DYNAMIC(CTessiSubDlg)

public:
    CTessiSubDlg(const DialogTemplate* tmpl, CDovaMainWindow* mainDlg, CWnd* parent = nullptr);
    ~CTessiSubDlg() override = default;

    void Hide();
    BOOL PreTranslateMessage(MSG* msg) override;
    // The main window's hot keys: the bars pass them on and their controls never see them.
    static bool IsMainWindowHotKey(WPARAM key);

protected:
    void OnDestroy() override;

    CDovaMainWindow* m_mainDlg = nullptr;
    CTessiLanguage* m_language = nullptr;
};
