/*
 * Builds a child bar with a row of image buttons and a close button. A single table gives each
 * button its picture, its language key and its English text, so one index serves both creation and
 * tooltips. Initialisation runs the base class first, then makes the buttons, lays them out and
 * sets their tooltips.
 */
#include "browser/TessiVideoWindowDlg.h"

#include "shell/TessiLanguage.h"

namespace {

// Built on the first call and kept for the program's life, so the pointer the constructor passes
// to the base stays valid.
const DialogTemplate& videoBarTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.cx = 300;
        d.cy = 84;
        d.style = WS_CHILD;
        d.items = {{L"Button", L"x", CTessiVideoWindowDlg::IDC_CLOSE, 280, 2, 16, 16, 0}};
        return d;
    }();
    return t;
}

// Row order fixes both the place in the bar and the id, which is kFirstButtonId plus the row's
// index.
constexpr struct {
    const wchar_t* key;
    const wchar_t* text;
    const wchar_t* image;
} kButtonTable[CTessiVideoWindowDlg::kButtons] = {
    {L"MSG_TOOLTIP_SWITCH", L"Switch between avatar/video windows", L"Images\\VideoWindow\\switch.gif"},
    {L"MSG_TOOLTIP_TOPLEFT", L"Video window at top and left", L"Images\\VideoWindow\\top_left.gif"},
    {L"MSG_TOOLTIP_TOPRIGHT", L"Video window at top and right", L"Images\\VideoWindow\\top_right.gif"},
    {L"MSG_TOOLTIP_BOTTOMLEFT", L"Video window at bottom and left", L"Images\\VideoWindow\\bottom_left.gif"},
    {L"MSG_TOOLTIP_BOTTOMRIGHT", L"Video window at bottom and right",
     L"Images\\VideoWindow\\bottom_right.gif"},
    {L"MSG_TOOLTIP_SHOWHIDE_WEBCAM", L"Show/hide webcam", L"Images\\VideoWindow\\webcam.gif"},
};

}  // namespace

CTessiVideoWindowDlg::CTessiVideoWindowDlg(CDovaMainWindow* mainDlg, CWnd* parent)
    : CTessiButtonBarDlg(&videoBarTemplate(), mainDlg, parent) {}

BOOL CTessiVideoWindowDlg::OnInitDialog() {
    CTessiButtonBarDlg::OnInitDialog();
    for (int i = 0; i < kButtons; ++i) {
        BarButton entry;
        entry.button = makeButton(this, kFirstButtonId + i, kButtonTable[i].image);
        if (entry.button) m_buttons.push_back(std::move(entry));
    }
    layoutRow(m_buttons, kBaseSpacing, kBaseTop);
    // Comes after the loop because tooltips are set on the entries already in m_buttons.
    loadLanguage();
    return TRUE;
}

// Without a language object the English text of the table is used directly.
void CTessiVideoWindowDlg::loadLanguage() {
    for (size_t i = 0; i < m_buttons.size() && i < static_cast<size_t>(kButtons); ++i)
        setTooltip(m_buttons[i], m_language
                                     ? m_language->getText(kButtonTable[i].key, kButtonTable[i].text, 0, 0)
                                     : std::wstring(kButtonTable[i].text));
}
