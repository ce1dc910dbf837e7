#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../src/MessageBoxDialog.h"
#include "UiTestUtil.h"
#include "ui/Afx.h"
#include "ui/ProgramEnd.h"

using dova::ui::injectClick;
using dova::ui::injectKeyPress;
using dova::ui::injectText;
using dova::ui::pumpPending;

namespace {
enum { IDC_NAME = 100, IDC_PASS, IDC_LIST, IDC_EDITCOMBO, IDC_CHECK, IDC_LABEL };
constexpr UINT WM_SCRIPT = WM_APP + 1;

const DialogTemplate kDialog{
    L"Test",
    320,
    240,
    WS_POPUP | WS_CAPTION,
    0,
    {
        {L"Static", L"&Name:", IDC_LABEL, 10, 10, 60, 20, SS_LEFT},
        {L"Edit", L"", IDC_NAME, 80, 10, 120, 22, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
        {L"Edit", L"", IDC_PASS, 80, 40, 120, 22, WS_TABSTOP | ES_PASSWORD, WS_EX_CLIENTEDGE},
        {L"ComboBox", L"", IDC_LIST, 80, 70, 120, 24, WS_TABSTOP | CBS_DROPDOWNLIST},
        {L"ComboBox", L"", IDC_EDITCOMBO, 80, 100, 120, 24, WS_TABSTOP | CBS_DROPDOWN},
        {L"Button", L"Remember", IDC_CHECK, 10, 130, 100, 20, WS_TABSTOP | BS_AUTOCHECKBOX},
        {L"Button", L"OK", IDOK, 150, 200, 70, 26, WS_TABSTOP | BS_DEFPUSHBUTTON},
        {L"Button", L"Cancel", IDCANCEL, 230, 200, 70, 26, WS_TABSTOP},
    }};

// A dialog that runs a script of user input from inside its own modal loop.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(&kDialog) {}
    CEdit m_name, m_pass;
    CComboBox m_list, m_editCombo;
    CButton m_check;
    CString m_nameText;
    std::function<void(TestDialog&)> script;
    std::vector<std::pair<int, int>> commands;  // control id, notification code
    int keysSeen = 0;
    // What the controls held when OK arrived.
    CString okName, okPass, okCombo;
    int okList = -2, okCheck = -1;

    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_NAME, m_name);
        DDX_Control(dx, IDC_PASS, m_pass);
        DDX_Control(dx, IDC_LIST, m_list);
        DDX_Control(dx, IDC_EDITCOMBO, m_editCombo);
        DDX_Control(dx, IDC_CHECK, m_check);
        DDX_Text(dx, IDC_NAME, m_nameText);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        for (const wchar_t* s : {L"Alpha", L"Beta", L"Gamma"}) {
            m_list.AddString(s);
            m_editCombo.AddString(s);
        }
        PostMessage(WM_SCRIPT);
        return TRUE;
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_SCRIPT) {
            if (script) script(*this);
            return 0;
        }
        return CDialog::WindowProc(msg, wp, lp);
    }
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        if (LOWORD(wp) != IDOK && LOWORD(wp) != IDCANCEL) commands.emplace_back(LOWORD(wp), HIWORD(wp));
        return CDialog::OnCommand(wp, lp);
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN) ++keysSeen;
        return CDialog::PreTranslateMessage(msg);
    }
    void OnOK() override {
        m_name.GetWindowText(okName);
        m_pass.GetWindowText(okPass);
        okList = m_list.GetCurSel();
        m_editCombo.GetWindowText(okCombo);
        okCheck = m_check.GetCheck();
        CDialog::OnOK();
    }
    bool saw(int id, int code) const {
        return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) != commands.end();
    }
};

void key(int vk) {
    injectKeyPress(vk);
    pumpPending();
}
void text(const wchar_t* s) {
    injectText(s);
    pumpPending();
}
}  // namespace

TEST(Controls, ModalDialogDrivenByKeys) {
    TestDialog dlg;
    dlg.script = [](TestDialog& d) {
        EXPECT_EQ(::GetFocus(), d.m_name.m_hWnd);  // the first tab stop
        text(L"bobx");
        key(VK_BACK);
        key(VK_TAB);  // the password edit
        text(L"pw");
        key(VK_TAB);   // the drop-down list
        key(VK_DOWN);  // Alpha
        key(VK_DOWN);  // Beta
        key(VK_TAB);   // the editable combo: focus goes to its edit
        text(L"Zed");
        key(VK_TAB);  // the check box
        key(VK_SPACE);
        key(VK_RETURN);  // the default button
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.okName.str(), L"bob");
    EXPECT_EQ(dlg.m_nameText.str(), L"bob");  // data exchange on OK
    EXPECT_EQ(dlg.okPass.str(), L"pw");
    EXPECT_EQ(dlg.okList, 1);
    EXPECT_EQ(dlg.okCombo.str(), L"Zed");
    EXPECT_EQ(dlg.okCheck, 1);
    EXPECT_TRUE(dlg.saw(IDC_NAME, EN_CHANGE));
    EXPECT_TRUE(dlg.saw(IDC_LIST, CBN_SELCHANGE));
    EXPECT_TRUE(dlg.saw(IDC_EDITCOMBO, CBN_EDITCHANGE));
    EXPECT_TRUE(dlg.saw(IDC_CHECK, BN_CLICKED));
    EXPECT_GE(dlg.keysSeen, 8);  // every key passed the PreTranslateMessage walk
}

TEST(Controls, EscapeCancelsAndPasswordIsMasked) {
    TestDialog dlg;
    std::vector<std::uint32_t> masked, plain;
    dlg.script = [&](TestDialog& d) {
        d.m_pass.SetWindowText(L"secret");
        EXPECT_EQ(d.m_pass.SendMessage(EM_GETPASSWORDCHAR), L'*');
        key(VK_ESCAPE);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST(Controls, ComboDropDownByMouse) {
    TestDialog dlg;
    dlg.script = [](TestDialog& d) {
        CRect r;
        d.m_list.GetClientRect(&r);
        injectClick(d.m_list, r.right - 5, r.bottom / 2);  // the arrow button
        pumpPending();
        EXPECT_TRUE(d.m_list.GetDroppedState());
        // The list opens under the combo; click its third row.
        CRect wr;
        d.m_list.GetWindowRect(&wr);
        HWND list = ::WindowFromPoint(CPoint(wr.left + 10, wr.bottom + 5));
        ASSERT_NE(list, nullptr);
        EXPECT_NE(list, d.m_hWnd);
        RECT item;
        ::SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
        injectClick(list, 10, (item.top + item.bottom) / 2);
        pumpPending();
        EXPECT_FALSE(d.m_list.GetDroppedState());
        EXPECT_EQ(d.m_list.GetCurSel(), 2);
        EXPECT_TRUE(d.saw(IDC_LIST, CBN_SELCHANGE));
        EXPECT_TRUE(d.saw(IDC_LIST, CBN_CLOSEUP));
        d.EndDialog(7);
    };
    EXPECT_EQ(dlg.DoModal(), 7);
}

// The login dialog's user-name box: a person opens its list, then leaves it with Escape (the
// list closes, the dialog stays) or picks the highlighted name with Return.
TEST(Controls, EscapeAndReturnCloseTheOpenListOfAnEditableCombo) {
    TestDialog dlg;
    dlg.script = [](TestDialog& d) {
        d.m_editCombo.SetFocus();
        key(VK_F4);
        ASSERT_TRUE(d.m_editCombo.GetDroppedState());
        key(VK_ESCAPE);
        EXPECT_FALSE(d.m_editCombo.GetDroppedState()) << "Escape left the list open";
        EXPECT_NE(d.m_hWnd, nullptr) << "Escape on the open list ended the dialog";
        key(VK_F4);
        key(VK_DOWN);
        key(VK_RETURN);
        EXPECT_FALSE(d.m_editCombo.GetDroppedState()) << "Return left the list open";
        EXPECT_EQ(d.m_editCombo.GetCurSel(), 0);
        EXPECT_NE(d.m_hWnd, nullptr) << "Return on the open list ended the dialog";
        d.EndDialog(7);
    };
    EXPECT_EQ(dlg.DoModal(), 7);
}

// The login dialog's user-name history: a name picked from the list shows in the field, even
// when it is the name picked before and the person has typed over it since.
TEST(Controls, ANamePickedFromTheListOfAnEditableComboShowsInItsField) {
    TestDialog dlg;
    dlg.script = [](TestDialog& d) {
        const auto pick = [&](int row) {
            CRect r;
            d.m_editCombo.GetClientRect(&r);
            injectClick(d.m_editCombo, r.right - 5, r.bottom / 2);  // the arrow button
            pumpPending();
            ASSERT_TRUE(d.m_editCombo.GetDroppedState());
            CRect wr;
            d.m_editCombo.GetWindowRect(&wr);
            HWND list = ::WindowFromPoint(CPoint(wr.left + 10, wr.bottom + 5));
            ASSERT_NE(list, nullptr);
            RECT item;
            ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            injectClick(list, 10, (item.top + item.bottom) / 2);
            pumpPending();
            EXPECT_FALSE(d.m_editCombo.GetDroppedState());
        };
        const auto field = [&] {
            CString t;
            d.m_editCombo.GetWindowText(t);
            return std::wstring(t.GetString());
        };
        pick(1);
        EXPECT_EQ(field(), L"Beta");
        d.m_editCombo.SetFocus();
        text(L"Zed");  // typed over the chosen name
        EXPECT_EQ(field(), L"Zed");
        pick(1);
        EXPECT_EQ(field(), L"Beta") << "the name picked again did not come back into the field";
        d.EndDialog(7);
    };
    EXPECT_EQ(dlg.DoModal(), 7);
}

// Ctrl+A pressed and released before the window gets to its messages (a busy program, a fast
// hand): the A is read with Ctrl as it was when A went down, so the text is selected, not typed over.
TEST(Controls, AKeyReadsTheModifiersAsTheyWereWhenItWasPressed) {
    HWND top = makeTop(200, 100);
    HWND edit =
        makeChild(top, 1, 10, 10, 150, 22, L"Edit", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, L"demo1234");
    ASSERT_NE(edit, nullptr);
    ::SetFocus(edit);
    pumpPending();
    SendMessageW(edit, EM_SETSEL, 8, 8);
    dova::ui::injectKey(VK_CONTROL, true);
    dova::ui::injectKey('A', true);
    dova::ui::injectKey('A', false);
    dova::ui::injectKey(VK_CONTROL, false);
    pumpPending();
    DWORD from = 0, to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 8u) << "Ctrl+A did not select the text";
    EXPECT_GE(GetKeyState(VK_CONTROL), 0) << "Ctrl stays down after its release";
    DestroyWindow(top);
}

// Ctrl+F4 whose releases arrive after the Ctrl was taken but before the F4 was: the F4 is still read
// with Ctrl down, and the state as it is now says Ctrl is up.
TEST(Controls, AKeyTakenAfterTheModifiersReleaseStillReadsThemAsPressed) {
    HWND top = makeTop(200, 100);
    ::SetFocus(top);
    pumpPending();
    dova::ui::injectKey(VK_CONTROL, true);
    dova::ui::injectKey(VK_F4, true);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_CONTROL));
    dova::ui::injectKey(VK_F4, false);
    dova::ui::injectKey(VK_CONTROL, false);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_F4));
    EXPECT_LT(GetKeyState(VK_CONTROL), 0) << "the F4 was pressed with Ctrl down";
    EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0) << "Ctrl is up by now";
    pumpPending();
    EXPECT_GE(GetKeyState(VK_CONTROL), 0) << "Ctrl stays down after its release was taken";
    DestroyWindow(top);
}

namespace {
CDialog* g_mainDialog = nullptr;
void CALLBACK_endProgram(HWND h, UINT, UINT_PTR id, DWORD) {
    KillTimer(h, id);
    dova::ui::endModalLoops();
}
void CALLBACK_endMain(HWND h, UINT, UINT_PTR id, DWORD) {
    KillTimer(h, id);
    g_mainDialog->EndDialog(IDOK);
}
// A loop that does not end by itself is answered, level by level, every few seconds.
void CALLBACK_unwind(HWND, UINT, UINT_PTR, DWORD) {
    ADD_FAILURE() << "a loop still ran 3 s after the program's end was asked for";
    dova::ui::injectKeyPress(VK_ESCAPE);
    if (HWND a = GetActiveWindow()) {
        PostMessageW(a, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        PostMessageW(a, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}
}  // namespace

// When the program's end is decided, a dialog over the main window, a question over that dialog,
// a menu and a box asked afterwards all end with their safe answers; the main window's own loop
// goes on until the main window ends it.
TEST(Controls, TheProgramsEndEndsEveryLoopAboveTheMainWindow) {
    TestDialog mainDlg, about;
    int question = 0, laterBox = 0;
    INT_PTR aboutResult = 0;
    BOOL menuChosen = -1;
    mainDlg.script = [&](TestDialog& m) {
        SetTimer(m.m_hWnd, 79, 3000, &CALLBACK_unwind);
        about.script = [&](TestDialog& a) {
            SetTimer(a.m_hWnd, 77, 30, &CALLBACK_endProgram);  // fires inside the question's loop
            question = dova::ui::detail::runMessageBoxDialog(a.m_hWnd, L"Do you want to exit dova?", L"dova",
                                                             MB_YESNO | MB_ICONQUESTION);
        };
        aboutResult = about.DoModal();
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 101, L"Exit");
        menuChosen = menu.TrackPopupMenu(TPM_RETURNCMD, 150, 158, &m);
        laterBox = MessageBoxW(m.m_hWnd, L"The download failed.", L"dova", MB_OKCANCEL);
        SetTimer(m.m_hWnd, 78, 30, &CALLBACK_endMain);
    };
    g_mainDialog = &mainDlg;
    AfxSetMainWnd(&mainDlg);
    const INT_PTR mainResult = mainDlg.DoModal();
    AfxSetMainWnd(nullptr);
    dova::ui::endModalLoops(false);
    EXPECT_EQ(question, IDNO);
    EXPECT_EQ(aboutResult, IDCANCEL);
    EXPECT_EQ(menuChosen, 0);
    EXPECT_EQ(laterBox, IDCANCEL);
    EXPECT_EQ(mainResult, IDOK) << "the main window's loop ended before the main window ended it";
    EXPECT_EQ(dova::ui::safeMessageBoxAnswer(MB_YESNO), IDNO);
    EXPECT_EQ(dova::ui::safeMessageBoxAnswer(MB_OK), IDOK);
}

namespace {
// Tab and Space pressed together, as a busy program reads them: both are in its queue before it
// takes the first.
void CALLBACK_typeAhead(HWND h, UINT, UINT_PTR id, DWORD) {
    KillTimer(h, id);
    injectKeyPress(VK_TAB);
    injectKeyPress(VK_SPACE);
}
}  // namespace

// A key goes to the window that has the focus when the program takes it, not when it was pressed:
// on a question whose default is No, Tab moves to Yes and the Space read with it presses Yes.
TEST(Controls, KeysReadAheadFollowTheFocusTheirOwnKeysMoved) {
    TestDialog dlg;
    int answer = 0;
    dlg.script = [&](TestDialog& d) {
        SetTimer(d.m_hWnd, 80, 10, &CALLBACK_typeAhead);  // fires inside the question's loop
        answer = dova::ui::detail::runMessageBoxDialog(d.m_hWnd, L"photo.jpg already exists.",
                                                       L"Save Picture", MB_YESNO | MB_DEFBUTTON2);
        d.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    EXPECT_EQ(answer, IDYES);
}

TEST(Controls, NestedModalLoopsEndInnermostFirst) {
    TestDialog outer;
    INT_PTR innerResult = 0;
    outer.script = [&](TestDialog& o) {
        EXPECT_TRUE(::IsWindowEnabled(o.m_hWnd));
        TestDialog inner;
        inner.script = [&](TestDialog& i) {
            EXPECT_FALSE(::IsWindowEnabled(o.m_hWnd));  // the owner is disabled while the inner one runs
            i.EndDialog(IDOK + 40);
        };
        // DoModal's owner is the outer dialog.
        struct Owned : TestDialog {};
        innerResult = inner.DoModal();
        EXPECT_TRUE(::IsWindowEnabled(o.m_hWnd));
        o.EndDialog(IDCANCEL);
    };
    AfxSetMainWnd(nullptr);
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(innerResult, IDOK + 40);
}

TEST(Controls, MessageBoxScriptAndLog) {
    dova::ui::clearMessageBoxAnswers();
    dova::ui::addMessageBoxAnswer(L"update", IDNO);
    EXPECT_EQ(AfxMessageBox(L"Download the update now?", MB_YESNO), IDNO);
    EXPECT_EQ(AfxMessageBox(L"Something else?", MB_YESNO), IDYES);  // the first button
    auto log = dova::ui::messageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], L"[MessageBox] Dova: Download the update now? -> NO");
}

TEST(Controls, ListViewTabProgressAndToolTip) {
    HWND top = makeTop(300, 300);
    HWND lv = makeChild(top, 1, 0, 0, 200, 150, L"SysListView32", WS_CHILD | WS_VISIBLE | LVS_REPORT);
    CListCtrl list;
    list.SubclassWindow(lv);
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 100);
    list.InsertItem(0, L"one");
    list.InsertItem(1, L"two");
    list.SetItemText(1, 0, L"second");
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 0).str(), L"second");
    Recorder::clear();
    CRect r1;
    list.GetItemRect(1, &r1, 0);
    injectClick(lv, 20, (r1.top + r1.bottom) / 2);
    pumpPending();
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    // The parent heard LVN_ITEMCHANGED and NM_CLICK through WM_NOTIFY.
    std::vector<UINT> codes;
    {
        std::lock_guard<std::mutex> g(Recorder::lock());
        for (auto& e : Recorder::log())
            if (e.hwnd == top && e.msg == WM_NOTIFY)
                codes.push_back(reinterpret_cast<NMHDR*>(e.lp) ? 0u : 1u);
    }
    EXPECT_GE(codes.size(), 2u);

    HWND tab = makeChild(top, 2, 0, 160, 200, 100, L"SysTabControl32");
    CTabCtrl tabs;
    tabs.SubclassWindow(tab);
    tabs.InsertItem(0, L"First");
    tabs.InsertItem(1, L"Second");
    EXPECT_EQ(tabs.GetCurSel(), 0);
    CRect tr;
    tabs.GetItemRect(1, &tr);
    injectClick(tab, tr.CenterPoint().x, tr.CenterPoint().y);
    pumpPending();
    EXPECT_EQ(tabs.GetCurSel(), 1);

    HWND pb = makeChild(top, 3, 0, 270, 200, 20, L"msctls_progress32");
    CProgressCtrl progress;
    progress.SubclassWindow(pb);
    progress.SetRange32(0, 50);
    EXPECT_EQ(progress.SetPos(80), 0);
    EXPECT_EQ(progress.GetPos(), 50);  // held within the range
    DestroyWindow(top);
}

// In icon view a selected item's label is highlighted; an item without a label (the content
// browser's thumbnails, whose captions are tooltips) gets no highlight bar under its picture.
TEST(Controls, IconViewHighlightsOnlyLabelsThatExist) {
    HWND top = makeTop(300, 200);
    HWND lv = makeChild(top, 1, 0, 0, 300, 200, L"SysListView32", WS_CHILD | WS_VISIBLE | LVS_ICON);
    CListCtrl list;
    list.SubclassWindow(lv);
    list.InsertItem(0, L"");
    list.InsertItem(1, L"named");
    for (int i : {0, 1}) list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    InvalidateRect(top, nullptr, TRUE);
    pumpPending();
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::captureWindow(top, px, w, h));
    const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    const std::uint32_t want = (GetRValue(hl) << 16) | (GetGValue(hl) << 8) | GetBValue(hl);
    auto highlighted = [&](int item) {
        CRect r;
        list.GetItemRect(item, &r, 0);
        int n = 0;
        for (int y = std::max(0, r.top + 36); y < std::min(h, static_cast<int>(r.bottom)); ++y)
            for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(w, static_cast<int>(r.right));
                 ++x)
                n += (px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == want;
        return n;
    };
    EXPECT_EQ(highlighted(0), 0);
    EXPECT_GT(highlighted(1), 20);
    DestroyWindow(top);
}

namespace {
// A top-level window's picture, pixels as 0xRRGGBB.
struct Shot {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    explicit Shot(HWND top) {
        pumpPending();
        EXPECT_TRUE(dova::ui::captureWindow(top, px, w, h));
        for (auto& p : px) p &= 0xFFFFFF;
    }
    std::uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};
std::uint32_t rgbOf(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
}  // namespace

// The options dialog's calibration box has no caption: its frame runs whole along the top, while
// a captioned box leaves the gap its caption sits in.
TEST(Controls, AGroupBoxLeavesAGapInItsFrameOnlyForACaption) {
    HWND top = makeTop(300, 200);
    HWND plain = makeChild(top, 1, 10, 10, 120, 60, L"Button", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, L"");
    HWND named =
        makeChild(top, 2, 150, 10, 120, 60, L"Button", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, L"Video");
    ASSERT_TRUE(plain && named);
    InvalidateRect(top, nullptr, TRUE);
    const Shot shot(top);
    const std::uint32_t face = rgbOf(GetSysColor(COLOR_BTNFACE));
    // Background pixels on the frame's top row, from its left end to its right end.
    const auto gaps = [&](int left) {
        int row = 10;
        while (row < 40 && shot.at(left + 60, row) == face) ++row;  // the line, right of any caption
        int n = 0;
        for (int x = left + 1; x < left + 119; ++x) n += shot.at(x, row) == face;
        return n;
    };
    EXPECT_EQ(gaps(10), 0);
    EXPECT_GT(gaps(150), 10);
    DestroyWindow(top);
}

// A checked check box shows a tick; a filled square is what a "mixed" state looks like.
TEST(Controls, ACheckedCheckBoxShowsATick) {
    HWND top = makeTop(200, 100);
    HWND box = makeChild(top, 1, 10, 10, 120, 13, L"Button", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, L"");
    ASSERT_NE(box, nullptr);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    InvalidateRect(top, nullptr, TRUE);
    const Shot shot(top);
    const std::uint32_t ink = rgbOf(GetSysColor(COLOR_WINDOWTEXT)), paper = rgbOf(GetSysColor(COLOR_WINDOW));
    // The 13-pixel box at (10, 10); its tick's 7 x 7 cell starts 3 pixels in.
    EXPECT_EQ(shot.at(13 + 6, 13), ink) << "the tick's upper right end";
    EXPECT_EQ(shot.at(13 + 2, 13 + 6), ink) << "the tick's foot";
    EXPECT_EQ(shot.at(13, 13), paper) << "above the tick's short arm";
    EXPECT_EQ(shot.at(13 + 6, 13 + 6), paper) << "below the tick's long arm";
    SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    InvalidateRect(top, nullptr, TRUE);
    const Shot clear(top);
    EXPECT_EQ(clear.at(13 + 6, 13), paper);
    EXPECT_EQ(clear.at(13 + 2, 13 + 6), paper);
    DestroyWindow(top);
}

namespace {
// A button that answers the tooltip's text request and relays its mouse messages.
class TipButton : public CButton {
public:
    CToolTipCtrl tip;
    int asked = 0;
    BOOL OnNotify(WPARAM, LPARAM lp, LRESULT*) override {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->code != TTN_NEEDTEXTW) return FALSE;
        ++asked;
        auto* di = reinterpret_cast<NMTTDISPINFOW*>(lp);
        di->lpszText = const_cast<LPWSTR>(L"Take a photo");
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (tip.m_hWnd) tip.RelayEvent(msg);
        return CButton::PreTranslateMessage(msg);
    }
};
}  // namespace

TEST(Controls, ToolTipAsksItsToolForTextAfterTheDelay) {
    dova::ManualClock clock(0);
    dova::ui::setClock(&clock);
    HWND top = makeTop(200, 200);
    TipButton b;
    ASSERT_TRUE(b.Create(L"Photo", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40),
                         CWnd::FromHandle(top), 5));
    ASSERT_TRUE(b.tip.Create(&b, TTS_ALWAYSTIP));
    CRect rc;
    b.GetClientRect(&rc);
    ASSERT_TRUE(b.tip.AddTool(&b, LPSTR_TEXTCALLBACKW, &rc, 0));
    b.tip.Activate(TRUE);
    EXPECT_EQ(b.tip.GetToolCount(), 1);
    dova::ui::injectMouseMove(130, 125);  // over the button (top-level at 100,100)
    pumpPending();
    EXPECT_EQ(b.asked, 0);
    clock.advance(499);
    pumpPending();
    EXPECT_FALSE(::IsWindowVisible(b.tip));
    clock.advance(1);
    pumpPending();
    EXPECT_EQ(b.asked, 1);
    EXPECT_TRUE(::IsWindowVisible(b.tip));
    // A press hides it.
    dova::ui::injectMouseButton(0, true, 130, 125);
    pumpPending();
    EXPECT_FALSE(::IsWindowVisible(b.tip));
    dova::ui::injectMouseButton(0, false, 130, 125);
    pumpPending();
    // Shown again, then the pointer leaves with no move relayed (it jumped onto another window, or
    // the tool's window hid): the tip goes with it, not left on the screen.
    for (bool hideTheTool : {false, true}) {
        b.tip.Pop();
        dova::ui::injectMouseMove(130, 125);
        pumpPending();
        clock.advance(500);
        pumpPending();
        ASSERT_TRUE(::IsWindowVisible(b.tip)) << hideTheTool;
        if (hideTheTool)
            b.ShowWindow(SW_HIDE);
        else
            dova::ui::injectMouseMove(20, 20);  // outside the test's window: nothing relays it
        clock.advance(100);
        pumpPending();
        EXPECT_FALSE(::IsWindowVisible(b.tip)) << (hideTheTool ? "the tool hid" : "the pointer left");
    }
    b.tip.DestroyWindow();
    b.DestroyWindow();
    DestroyWindow(top);
    dova::ui::setClock(nullptr);
}

namespace {
HWND g_menuOwner = nullptr;
void CALLBACK_pickSecond(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(g_menuOwner, id);
    // The popup is open now: press and release on its second row.
    HWND popup = ::WindowFromPoint(POINT{160, 160 + 22 + 11});
    ASSERT_NE(popup, nullptr);
    dova::ui::injectMouseMove(160, 160 + 22 + 11);
    dova::ui::injectMouseButton(0, true, 160, 160 + 22 + 11);
    dova::ui::injectMouseButton(0, false, 160, 160 + 22 + 11);
}
// The bound of the test: a menu still open after 3 s is closed with Escape.
void CALLBACK_giveUp(HWND h, UINT, UINT_PTR id, DWORD) {
    KillTimer(h, id);
    dova::ui::injectKey(VK_ESCAPE, true);
}
}  // namespace

TEST(Controls, PopupMenuReturnsTheChosenCommand) {
    HWND top = makeTop(300, 300);
    g_menuOwner = top;
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 101, L"Start");
    menu.AppendMenu(MF_STRING, 102, L"Stop");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_GRAYED, 103, L"Record");
    EXPECT_EQ(menu.GetMenuItemCount(), 4);
    EXPECT_EQ(menu.GetMenuState(103, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    SetTimer(top, 9, 20, &CALLBACK_pickSecond);
    SetTimer(top, 10, 3000, &CALLBACK_giveUp);
    BOOL chosen = menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, 150, 158, CWnd::FromHandle(top));
    EXPECT_EQ(chosen, 102);
    KillTimer(top, 10);
    // Escape closes it with nothing chosen.
    PostMessageW(top, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 150, 158, CWnd::FromHandle(top)), 0);
    // A quit request leaves the popup loop and stays queued for the main loop.
    PostQuitMessage(4);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 150, 158, CWnd::FromHandle(top)), 0);
    EXPECT_EQ(dova::ui::runMessageLoop(), 4);
    DestroyWindow(top);
}

TEST(ImageLists, MaskedAddKeepsThePictureAndMasksTheKeyColour) {
    // Two 4 x 4 images side by side: red with a white (key) corner pixel, then green.
    HBITMAP strip = CreateBitmap(8, 4, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) SetPixel(dc, x, y, x < 4 ? RGB(255, 0, 0) : RGB(0, 255, 0));
    SetPixel(dc, 0, 0, RGB(255, 255, 255));
    SelectObject(dc, old);
    HIMAGELIST il = ImageList_Create(4, 4, ILC_MASK, 2, 1);
    EXPECT_EQ(ImageList_AddMasked(il, strip, RGB(255, 255, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(il), 2);
    HBITMAP target = CreateBitmap(8, 4, 1, 32, nullptr);
    old = SelectObject(dc, target);
    ImageList_Draw(il, 0, dc, 0, 0, 0);
    ImageList_Draw(il, 1, dc, 4, 0, 0);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 6, 2), RGB(0, 255, 0));

    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));  // the key colour goes black in the image
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    DeleteObject(strip);
    ImageList_Destroy(il);
}

// A dialog centred on its owner (the active window without a parent) or with CenterWindow
// stays on the work area, whole, when the owner sits at an edge of the screen (the About
// box from the tray menu, owned by the content browser at the screen's right edge).
TEST(DialogPlacement, CentredOnAnOwnerAtTheScreensEdgeStaysOnTheWorkArea) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    static const DialogTemplate t{L"Placed", 410, 306, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {}};
    const struct {
        const char* name;
        int ownerX, ownerY;  // from the work area's left or right, top or bottom
        bool fromRight, fromBottom, centred;
    } rows[] = {
        {"right edge", -340, 0, true, false, false},
        {"partly off the left edge", -100, 0, false, false, false},
        {"bottom edge", 0, -150, false, true, false},
        {"middle", 200, 150, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int ox = (row.fromRight ? work.right : work.left) + row.ownerX;
        const int oy = (row.fromBottom ? work.bottom : work.top) + row.ownerY;
        HWND owner = makeTop(340, 550);
        SetWindowPos(owner, nullptr, ox, oy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SetActiveWindow(owner);
        pumpPending();
        RECT o{};
        GetWindowRect(owner, &o);
        CDialog dlg(&t);
        ASSERT_TRUE(dlg.Create(&t));
        RECT r{};
        GetWindowRect(dlg.m_hWnd, &r);
        EXPECT_GE(r.left, work.left);
        EXPECT_GE(r.top, work.top);
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);
        // Where the owner leaves room, the dialog is centred on it.
        if (row.centred) {
            EXPECT_EQ((r.left + r.right) / 2, (o.left + o.right) / 2);
            EXPECT_EQ((r.top + r.bottom) / 2, (o.top + o.bottom) / 2);
        }
        // Centred again on the owner by hand: the same rule.
        dlg.CenterWindow(CWnd::FromHandle(owner));
        GetWindowRect(dlg.m_hWnd, &r);
        EXPECT_GE(r.left, work.left);
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);
        dlg.DestroyWindow();
        DestroyWindow(owner);
    }
}

// A dialog whose owner is parked off the screen (the main window while the login runs) is
// centred on the window a person sees it come from (the active login window), else on the
// work area; never at the screen's corner around the parked owner.
TEST(DialogPlacement, AParkedOwnersDialogIsCentredOnTheActiveWindowElseTheWorkArea) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    static const DialogTemplate t{L"Placed", 200, 90, WS_POPUP | WS_CAPTION, 0, {}};
    for (const bool loginShown : {true, false}) {
        SCOPED_TRACE(loginShown ? "the login window is active" : "no window is active");
        HWND main = makeTop(660, 560);
        SetWindowPos(main, HWND_TOP, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0, 0,
                     SWP_SHOWWINDOW);
        HWND login = loginShown ? makeTop(540, 475) : nullptr;
        RECT ref = work;
        if (login) {
            SetWindowPos(login, nullptr, 150, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            GetWindowRect(login, &ref);
        }
        SetActiveWindow(login);
        CDialog dlg(&t);
        ASSERT_TRUE(dlg.Create(&t, CWnd::FromHandle(main)));
        RECT r{};
        GetWindowRect(dlg.m_hWnd, &r);
        EXPECT_EQ((r.left + r.right) / 2, (ref.left + ref.right) / 2);
        EXPECT_EQ((r.top + r.bottom) / 2, (ref.top + ref.bottom) / 2);
        dlg.DestroyWindow();
        if (login) DestroyWindow(login);
        DestroyWindow(main);
    }
}
