// A dialog with every control the layer offers, for screenshots.
#pragma once

#include "ui/Afx.h"

namespace demo {
// Ids count up from 200 to 212, clear of the Win32 IDOK (1) and IDCANCEL (2) that the template
// also uses. They tie template entries to the members bound in DoDataExchange.
enum {
    IDC_PUSH = 200,
    IDC_CHECK,
    IDC_OWNER,
    IDC_LABEL,
    IDC_EDIT,
    IDC_PASS,
    IDC_COMBO,
    IDC_DROPLIST,
    IDC_LIST,
    IDC_VIEW,
    IDC_TABS,
    IDC_PROGRESS,
    IDC_GROUP
};

inline const DialogTemplate& demoTemplate() {
    // Static because DemoDialog hands the base class a pointer to it, so it has to outlive the
    // constructor call. The group box leaves 8 units free at the right and bottom: 8 + 444 = 452
    // of 460, and 4 + 288 = 292 of 300.
    static const DialogTemplate t{
        L"Demo",
        460,
        300,
        WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            {L"Button", L"Controls", IDC_GROUP, 8, 4, 444, 288, BS_GROUPBOX},
            {L"Static", L"Name:", IDC_LABEL, 20, 28, 60, 20, SS_LEFT},
            {L"Edit", L"Alice", IDC_EDIT, 90, 26, 140, 22, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
            {L"Edit", L"secret", IDC_PASS, 90, 54, 140, 22, WS_TABSTOP | ES_PASSWORD, WS_EX_CLIENTEDGE},
            {L"ComboBox", L"", IDC_COMBO, 90, 82, 140, 24, WS_TABSTOP | CBS_DROPDOWN},
            {L"ComboBox", L"", IDC_DROPLIST, 90, 112, 140, 24, WS_TABSTOP | CBS_DROPDOWNLIST},
            {L"ListBox", L"", IDC_LIST, 20, 144, 210, 70, WS_TABSTOP | LBS_NOTIFY | WS_BORDER},
            {L"SysListView32", L"", IDC_VIEW, 244, 26, 196, 90, WS_TABSTOP | LVS_REPORT | WS_BORDER},
            {L"SysTabControl32", L"", IDC_TABS, 244, 124, 196, 90, WS_TABSTOP},
            {L"msctls_progress32", L"", IDC_PROGRESS, 20, 224, 420, 18, 0},
            {L"Button", L"Remember me", IDC_CHECK, 20, 254, 120, 22, WS_TABSTOP | BS_AUTOCHECKBOX},
            {L"Button", L"Owner", IDC_OWNER, 150, 252, 80, 26, WS_TABSTOP | BS_OWNERDRAW},
            {L"Button", L"OK", IDOK, 270, 252, 80, 26, WS_TABSTOP | BS_DEFPUSHBUTTON},
            {L"Button", L"Cancel", IDCANCEL, 360, 252, 80, 26, WS_TABSTOP},
        }};
    return t;
}

// Paints the whole button itself, as BS_OWNERDRAW in the template leaves the face to DrawItem.
class OwnerButton : public CButton {
public:
    void DrawItem(DRAWITEMSTRUCT* dis) override {
        CDC* dc = CDC::FromHandle(dis->hDC);
        CRect r(dis->rcItem);
        dc->FillSolidRect(&r, RGB(40, 120, 200));
        CBrush white(RGB(255, 255, 255));
        CBrush* old = dc->SelectObject(&white);
        // With the template's height of 26 this is a circle: 22 - 4 = 18 wide and 26 - 8 = 18
        // high.
        dc->Ellipse(r.left + 4, r.top + 4, r.left + 22, r.bottom - 4);
        // The old brush goes back before white is destroyed at the end of the scope; a GDI brush
        // must not be deleted while a DC still has it selected.
        dc->SelectObject(old);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(255, 255, 255));
        // Moved only after the fill has used the full rectangle; the text then starts 2 units
        // right of the circle, which ends at 22.
        r.left += 24;
        dc->DrawText(L"Owner", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
};

class DemoDialog : public CDialog {
public:
    DemoDialog() : CDialog(&demoTemplate()) {}
    CComboBox combo, dropList;
    CListBox list;
    CListCtrl view;
    CTabCtrl tabs;
    CProgressCtrl progress;
    CButton check;
    OwnerButton owner;
    // Binds the members to the windows made from the template. The label, edits and group box need
    // no member, since their text comes from the template.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_COMBO, combo);
        DDX_Control(dx, IDC_DROPLIST, dropList);
        DDX_Control(dx, IDC_LIST, list);
        DDX_Control(dx, IDC_VIEW, view);
        DDX_Control(dx, IDC_TABS, tabs);
        DDX_Control(dx, IDC_PROGRESS, progress);
        DDX_Control(dx, IDC_CHECK, check);
        DDX_Control(dx, IDC_OWNER, owner);
    }
    BOOL OnInitDialog() override {
        // Must come first: the base call runs DoDataExchange, and until then the members have no
        // window to fill.
        CDialog::OnInitDialog();
        for (const wchar_t* s : {L"Avatar", L"Big head", L"Video"}) {
            combo.AddString(s);
            dropList.AddString(s);
            list.AddString(s);
        }
        // No sort style is set, so indexes follow the order of adding: the three controls show
        // Avatar, Big head and Video selected.
        combo.SetCurSel(0);
        dropList.SetCurSel(1);
        list.SetCurSel(2);
        view.InsertColumn(0, L"Scene", LVCFMT_LEFT, 110);
        view.InsertColumn(1, L"Size", LVCFMT_LEFT, 80);
        view.InsertItem(0, L"Beach");
        // Column 0 got its text from InsertItem; the row must exist before its column 1 can be
        // set.
        view.SetItemText(0, 1, L"12 KB");
        view.InsertItem(1, L"Space");
        view.SetItemText(1, 1, L"40 KB");
        view.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        tabs.InsertItem(0, L"Home");
        tabs.InsertItem(1, L"My Stuff");
        // The range comes before the position, which is measured against it: 60 in 0 to 100 fills
        // three fifths of the bar.
        progress.SetRange32(0, 100);
        progress.SetPos(60);
        check.SetCheck(1);
        return FALSE;  // no focus: screenshots stay free of carets
    }
};
}  // namespace demo
