#include "MessageBoxDialog.h"

#include <algorithm>
#include <vector>

#include "UiInternal.h"
#include "ui/AfxDialog.h"

namespace dova::ui::detail {
namespace {

constexpr int kMargin = 16, kGap = 8, kButtonW = 80, kButtonH = 26, kMaxTextW = 420, kMinTextW = 160;
// Besides its caption, the window manager's title bar holds the window's icon, its
// buttons and padding; the caption is measured in a bold face, as title bars show it,
// with a quarter more for a title font larger than ours.
constexpr int kTitleRoom = 130;
constexpr int kTextId = 0xFFFF;
const wchar_t* const kFontFace = L"MS Shell Dlg";
constexpr int kFontHeight = -11;

struct Answer {
    int id;
    const wchar_t* label;
};

std::vector<Answer> answersOf(UINT type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, L"Abort"}, {IDRETRY, L"Retry"}, {IDIGNORE, L"Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}};
        case MB_YESNO:
            return {{IDYES, L"Yes"}, {IDNO, L"No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, L"Retry"}, {IDCANCEL, L"Cancel"}};
    }
    return {{IDOK, L"OK"}};
}

// What Escape and the close box answer: Cancel where there is one, No on a question
// (the answer that changes nothing), 0 where the box must be answered with a button.
int escapeAnswer(const std::vector<Answer>& answers) {
    for (const Answer& a : answers)
        if (a.id == IDCANCEL) return IDCANCEL;
    for (const Answer& a : answers)
        if (a.id == IDNO) return IDNO;
    return answers.size() == 1 ? answers[0].id : 0;
}

size_t defaultIndex(UINT type, size_t count) {
    const size_t wanted = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    return std::min(wanted, count - 1);
}

class MessageBoxDialog : public CDialog {
public:
    MessageBoxDialog(const std::wstring& text, const std::wstring& caption, UINT type, CWnd* owner,
                     bool ownerStaysUsable)
        : m_text(text),
          m_caption(caption),
          m_answers(answersOf(type)),
          m_escape(escapeAnswer(m_answers)),
          m_ownerStaysUsable(ownerStaysUsable) {
        m_pParentWnd = owner;
        layOut(type);
        SetTemplate(&m_template);
    }
    int answer() const {
        if (m_nModalResult > 0) return static_cast<int>(m_nModalResult);
        return m_escape ? m_escape : m_answers.back().id;
    }
    // Cancel where the box has none (the program's end closing it) is its safe answer.
    void EndDialog(int result) override {
        const bool hasCancel =
            std::any_of(m_answers.begin(), m_answers.end(), [](const Answer& a) { return a.id == IDCANCEL; });
        CDialog::EndDialog(result == IDCANCEL && !hasCancel ? (m_escape ? m_escape : m_answers.back().id)
                                                            : result);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ::SetWindowTextW(m_hWnd, m_caption.c_str());
        ::SetDlgItemTextW(m_hWnd, kTextId, m_text.c_str());
        ::SetFocus(::GetDlgItem(m_hWnd, m_answers[m_default].id));
        // The modal run disables the owner after this; the first turn of its loop gives it back.
        if (m_ownerStaysUsable) {
            setOwnerStaysUsable(m_hWnd);  // before it is shown: the desktop must not hold it modal
            ::PostMessageW(m_hWnd, kFreeOwner, 0, 0);
        }
        return FALSE;
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == kFreeOwner) {
            if (HWND owner = ::GetParent(m_hWnd)) ::EnableWindow(owner, TRUE);
            return 0;
        }
        return CDialog::WindowProc(msg, wp, lp);
    }
    BOOL OnCommand(WPARAM wp, LPARAM) override {
        if (HIWORD(wp) != BN_CLICKED) return FALSE;
        const int id = LOWORD(wp);
        if (std::any_of(m_answers.begin(), m_answers.end(), [&](const Answer& a) { return a.id == id; }))
            EndDialog(id);
        else if (id == IDCANCEL && m_escape)  // Escape or the close box
            EndDialog(m_escape);
        return TRUE;
    }

private:
    // The text wraps at a readable width; the buttons sit centred under it.
    void layOut(UINT type) {
        HDC dc = ::CreateCompatibleDC(nullptr);
        HFONT font =
            ::CreateFontW(kFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kFontFace);
        HGDIOBJ old = ::SelectObject(dc, font);
        RECT calc{0, 0, kMaxTextW, 0};
        ::DrawTextW(dc, m_text.c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        HFONT bold =
            ::CreateFontW(kFontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kFontFace);
        ::SelectObject(dc, bold);
        RECT title{0, 0, 0, 0};
        ::DrawTextW(dc, m_caption.c_str(), -1, &title, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        ::SelectObject(dc, old);
        ::DeleteObject(bold);
        ::DeleteObject(font);
        ::DeleteDC(dc);
        const int n = static_cast<int>(m_answers.size());
        const int buttonsW = n * kButtonW + (n - 1) * kGap;
        const int textW = std::max<int>(kMinTextW, calc.right - calc.left);
        const int textH = std::max<int>(16, calc.bottom - calc.top);
        const int width = std::max<int>(std::max(textW, buttonsW) + 2 * kMargin,
                                        static_cast<int>(title.right - title.left) * 5 / 4 + kTitleRoom);
        const int buttonsY = kMargin + textH + kMargin;

        m_template.caption = L"";
        m_template.cx = width;
        m_template.cy = buttonsY + kButtonH + kMargin - 4;
        m_template.style = WS_POPUP | WS_CAPTION | (m_escape ? WS_SYSMENU : 0);
        m_template.fontFace = kFontFace;
        m_template.fontHeight = kFontHeight;
        m_template.items.push_back(
            {L"Static", L"", kTextId, kMargin, kMargin, width - 2 * kMargin, textH, SS_LEFT | SS_NOPREFIX});
        m_default = defaultIndex(type, m_answers.size());
        int x = (width - buttonsW) / 2;
        for (size_t i = 0; i < m_answers.size(); ++i, x += kButtonW + kGap)
            m_template.items.push_back(
                {L"Button", m_answers[i].label, m_answers[i].id, x, buttonsY, kButtonW, kButtonH,
                 static_cast<DWORD>(WS_TABSTOP | (i == m_default ? BS_DEFPUSHBUTTON : 0))});
    }

    std::wstring m_text, m_caption;
    std::vector<Answer> m_answers;
    int m_escape = 0;
    bool m_ownerStaysUsable = false;
    static constexpr UINT kFreeOwner = WM_USER + 0x7F0;
    size_t m_default = 0;
    DialogTemplate m_template;
};

}  // namespace

int safeAnswerOf(UINT type) {
    const std::vector<Answer> answers = answersOf(type);
    const int escape = escapeAnswer(answers);
    return escape ? escape : answers.back().id;
}

int runMessageBoxDialog(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type,
                        bool ownerStaysUsable) {
    MessageBoxDialog box(text, caption, type, owner ? CWnd::FromHandle(owner) : nullptr, ownerStaysUsable);
    box.DoModal();
    return box.answer();
}

}  // namespace dova::ui::detail
