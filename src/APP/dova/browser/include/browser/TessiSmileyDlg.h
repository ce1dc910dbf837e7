// The smiley bar under the video: one button for each standard smiley of the
// manager's collections; a click starts that smiley on the current view.
#pragma once

#include "browser/StandardSmileyPanel.h"
#include "browser/TessiButtonBarDlg.h"
#include "markup/PSmileys.h"
#include "mfc/CArray.h"

class CTessiConfig;

class CTessiSmileyDlg : public CTessiButtonBarDlg {
public:
    static constexpr int IDD = 152;
    static constexpr int IDC_NO_SMILEY = 1068;
    static constexpr int kFirstSmileyId = 1001;
    static constexpr int kSmileySpacing = 2, kSmileyTop = 2;

    // `smileys` gives the collections and starts a smiley; `config` the language type. Either may be null.
    CTessiSmileyDlg(CDovaMainWindow* mainDlg, CSmileyPanelHost* smileys, CTessiConfig* config,
                    CWnd* parent = nullptr);
    ~CTessiSmileyDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

    void refreshSmileyList();
    void loadLanguage();

    const Row& smileyRow() const { return m_smileyButtons; }
    // The smiley of a button id, or null.
    PSmileys::PSmiley* smileyOf(UINT id) const;

private:
    std::wstring tooltipFor(PSmileys::PSmiley* smiley) const;

    CSmileyPanelHost* m_smileys;
    CTessiConfig* m_config;
    Row m_smileyButtons;
    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*> m_smileyList;
};
