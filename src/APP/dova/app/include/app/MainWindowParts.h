// The windows the main window drives but does not build itself yet: the content
// browser and the options dialog.
// Each is reached through exactly the calls the main window makes; until the
// real windows exist, these stand-ins record the calls (tests read them) and do
// nothing else.
#pragma once

#include <string>
#include <vector>

#include "controls/PictureButtonPanel.h"

class CDovaDlg;

namespace dova::app {
// Calls of every stand-in, in order ("browser.showHomePage 0" ...).
std::vector<std::string>& standInCalls();
void recordStandInCall(const std::string& call);
}  // namespace dova::app

class CTessiGraphicBrowserDlg {
public:
    explicit CTessiGraphicBrowserDlg(CDovaDlg* main) : m_pMain(main) {}
    virtual ~CTessiGraphicBrowserDlg() = default;
    bool create(bool banner);
    bool hasWindow() const { return m_bCreated; }
    bool isVisible() const { return m_bVisible; }
    void show(bool visible);
    void destroy();
    void showHomePage(int page);
    void showAvatarPage();
    void showAccessoriesPage();
    void showEffectsPage();
    void enableItemPages(bool enable);
    void enableUpdateButtons(bool enable);
    void refreshItemPages();
    void refreshMyStuffList();
    void selectTab(int tab, int subPage);
    void loadLanguage();
    // The online item page's download (none runs without the real browser).
    bool hasOnlinePage() const { return false; }
    void cancelOnlineDownload() {}
    void waitOnlineDownload() {}

private:
    CDovaDlg* m_pMain;
    bool m_bCreated = false;
    bool m_bVisible = false;
};

// The options dialog: run modally from the Tools menu.
class CTessiSettingDlg {
public:
    explicit CTessiSettingDlg(CDovaDlg* main) : m_pMain(main) {}
    INT_PTR DoModal();

private:
    CDovaDlg* m_pMain;
};

namespace dova::app {
// Where the browser stand-in sits on the screen (snapping reads and moves it).
CRect browserRect();
void setBrowserRect(const CRect& rc);
}  // namespace dova::app
