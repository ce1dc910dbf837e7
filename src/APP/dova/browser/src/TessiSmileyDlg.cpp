/*
 * Shows a row of buttons, one for each usable smiley in the STANDARD group, and starts a smiley
 * when its button is clicked. refreshSmileyList copies the host's smileys into m_smileyList and
 * builds the buttons from it. A button's control id encodes its position in that list, which is
 * how smileyOf finds the smiley behind a click. List and buttons must therefore be rebuilt
 * together.
 */
#include "browser/TessiSmileyDlg.h"

#include "base/Unicode.h"
#include "markup/PXML.h"
#include "shell/Log.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"

namespace {

using D = CTessiSmileyDlg;

const DialogTemplate& smileyBarTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.cx = 400;
        d.cy = 84;
        d.style = WS_CHILD;
        d.items = {
            {L"Static", L"No smiley", D::IDC_NO_SMILEY, 150, 30, 100, 16, 0},
            {L"Button", L"x", D::IDC_CLOSE, 380, 2, 16, 16, 0},
        };
        return d;
    }();
    return t;
}

// Smileys whose tooltip is a language text under the language type that asks for it.
constexpr struct {
    const char* name;
    const wchar_t* key;
} kTranslatedSmileys[] = {
    {"Mad", L"IDC_STATIC_MAD_SMILEY"},         {"Happy", L"IDC_STATIC_HAPPY_SMILEY"},
    {"Shocked", L"IDC_STATIC_SHOCKED_SMILEY"}, {"Sad", L"IDC_STATIC_SAD_SMILEY"},
    {"Love", L"IDC_STATIC_LOVE_SMILEY"},
};
constexpr int kTranslatingLanguageType = 3;

}  // namespace

CTessiSmileyDlg::CTessiSmileyDlg(CDovaMainWindow* mainDlg, CSmileyPanelHost* smileys, CTessiConfig* config,
                                 CWnd* parent)
    : CTessiButtonBarDlg(&smileyBarTemplate(), mainDlg, parent), m_smileys(smileys), m_config(config) {}

// The window is destroyed here while this class's OnDestroy can still run. The row is then cleared
// again for the case where there was no window.
CTessiSmileyDlg::~CTessiSmileyDlg() {
    if (m_hWnd) DestroyWindow();
    destroyRow(m_smileyButtons);
    PXML::removeAllOfList(&m_smileyList);
}

BOOL CTessiSmileyDlg::OnInitDialog() {
    CTessiButtonBarDlg::OnInitDialog();
    loadLanguage();
    refreshSmileyList();
    return TRUE;
}

void CTessiSmileyDlg::loadLanguage() {
    if (CWnd* none = GetDlgItem(IDC_NO_SMILEY))
        none->SetWindowText(m_language
                                ? m_language->getText(L"IDC_STATIC_NO_SMILEY", L"No smiley", 0, 0).c_str()
                                : L"No smiley");
}

// The tooltip is the smiley's own name, except under language type 3, where the names in
// kTranslatedSmileys use a language text with the name as default.
std::wstring CTessiSmileyDlg::tooltipFor(PSmileys::PSmiley* smiley) const {
    const std::string name = smiley->getName().str();
    const std::wstring wideName = dova::utf8ToWide(name);
    if (m_config && m_config->m_language.getType() == kTranslatingLanguageType)
        for (const auto& t : kTranslatedSmileys)
            if (name == t.name)
                return m_language ? m_language->getText(t.key, wideName.c_str(), 0, 0) : wideName;
    return wideName;
}

void CTessiSmileyDlg::refreshSmileyList() {
    // Old buttons go before the list, because their ids are positions in it.
    destroyRow(m_smileyButtons);
    PXML::removeAllOfList(&m_smileyList);
    if (m_smileys) PXML::getSmileyList(m_smileys->getSmileysList(), &m_smileyList, "", "", "");
    for (INT_PTR i = 0; i < m_smileyList.GetSize(); ++i) {
        PSmileys::PSmiley* smiley = m_smileyList[i];
        // Null entries, other groups and DefaultSmiley get no button but stay in the list, so they
        // still take up an index.
        if (!smiley || !dova::equalsNoCase(smiley->getGroup().str(), "STANDARD") ||
            dova::equalsNoCase(smiley->getName().str(), "DefaultSmiley"))
            continue;
        BarButton entry;
        // The id uses the list position, not the place in the row. If entry 0 is skipped, the
        // first button gets kFirstSmileyId + 1, and smileyOf subtracts the base to get 1 again.
        entry.button = makeButton(this, kFirstSmileyId + static_cast<UINT>(i),
                                  dova::utf8ToWide(m_smileys->getSmileyThumbnailPath(smiley)));
        if (!entry.button) {
            logError("[CTessiSmileyDlg::refreshSmileyList] cannot create the button of %s",
                     smiley->getName().str().c_str());
            continue;
        }
        setTooltip(entry, tooltipFor(smiley));
        m_smileyButtons.push_back(std::move(entry));
    }
    // The "No smiley" label shows only when both the base class's row and this one are empty.
    if (CWnd* none = GetDlgItem(IDC_NO_SMILEY))
        none->ShowWindow(m_buttons.empty() && m_smileyButtons.empty() ? SW_SHOW : SW_HIDE);
    layoutRow(m_smileyButtons, kSmileySpacing, kSmileyTop);
}

PSmileys::PSmiley* CTessiSmileyDlg::smileyOf(UINT id) const {
    const INT_PTR index = static_cast<INT_PTR>(id) - kFirstSmileyId;
    if (index < 0 || index >= m_smileyList.GetSize()) return nullptr;
    // An id within range may belong to a skipped entry, so it counts only if a button in the row
    // really has it.
    for (const BarButton& entry : m_smileyButtons)
        if (entry.button && entry.button->GetDlgCtrlID() == static_cast<int>(id)) return m_smileyList[index];
    return nullptr;
}

BOOL CTessiSmileyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (PSmileys::PSmiley* smiley = smileyOf(LOWORD(wParam)); smiley && HIWORD(wParam) == BN_CLICKED) {
        if (m_smileys) m_smileys->startSmiley(smiley);
        return TRUE;
    }
    return CTessiButtonBarDlg::OnCommand(wParam, lParam);
}

void CTessiSmileyDlg::OnSize(UINT type, int cx, int cy) {
    CTessiButtonBarDlg::OnSize(type, cx, cy);
    layoutRow(m_buttons, kBaseSpacing, kBaseTop);
    layoutRow(m_smileyButtons, kSmileySpacing, kSmileyTop);
}

void CTessiSmileyDlg::OnDestroy() {
    CTessiButtonBarDlg::OnDestroy();
    destroyRow(m_smileyButtons);
}
