/*
 * Implements the content browser and the options dialog as recorders: a call adds a line of text
 * to one shared list instead of drawing anything. Appends go through a mutex, so several threads
 * may record. The browser also keeps its created and visible flags, and its rectangle is held here
 * at file level, outside the browser object.
 */
#include "app/MainWindowParts.h"

#include <mutex>

#include "app/DovaDlg.h"

namespace dova::app {
namespace {
std::mutex g_callsLock;
CRect g_browserRect(0, 0, 400, 600);
}  // namespace

// Returns the list itself without the lock, which covers appends only; read or clear it while no
// other thread is recording.
std::vector<std::string>& standInCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void recordStandInCall(const std::string& call) {
    std::lock_guard<std::mutex> g(g_callsLock);
    standInCalls().push_back(call);
}

CRect browserRect() {
    return g_browserRect;
}

void setBrowserRect(const CRect& rc) {
    g_browserRect = rc;
    // Only the corner is recorded: a rectangle of (20, 30, 420, 630) gives "browser.moveTo 20 30",
    // so a change of size alone leaves the same line.
    recordStandInCall("browser.moveTo " + std::to_string(rc.left) + " " + std::to_string(rc.top));
}
}  // namespace dova::app

using dova::app::recordStandInCall;

// Always succeeds, and leaves the browser hidden until show(true).
bool CTessiGraphicBrowserDlg::create(bool banner) {
    recordStandInCall(std::string("browser.create ") + (banner ? "1" : "0"));
    m_bCreated = true;
    return true;
}
void CTessiGraphicBrowserDlg::show(bool visible) {
    recordStandInCall(std::string("browser.show ") + (visible ? "1" : "0"));
    m_bVisible = visible;
}
void CTessiGraphicBrowserDlg::destroy() {
    recordStandInCall("browser.destroy");
    m_bCreated = m_bVisible = false;
}
void CTessiGraphicBrowserDlg::showHomePage(int page) {
    recordStandInCall("browser.showHomePage " + std::to_string(page));
}
void CTessiGraphicBrowserDlg::showAvatarPage() {
    recordStandInCall("browser.showAvatarPage");
}
void CTessiGraphicBrowserDlg::showAccessoriesPage() {
    recordStandInCall("browser.showAccessoriesPage");
}
void CTessiGraphicBrowserDlg::showEffectsPage() {
    recordStandInCall("browser.showEffectsPage");
}
void CTessiGraphicBrowserDlg::enableItemPages(bool enable) {
    recordStandInCall(std::string("browser.enableItemPages ") + (enable ? "1" : "0"));
}
void CTessiGraphicBrowserDlg::enableUpdateButtons(bool enable) {
    recordStandInCall(std::string("browser.enableUpdateButtons ") + (enable ? "1" : "0"));
}
void CTessiGraphicBrowserDlg::refreshItemPages() {
    recordStandInCall("browser.refreshItemPages");
}
void CTessiGraphicBrowserDlg::refreshMyStuffList() {
    recordStandInCall("browser.refreshMyStuffList");
}
void CTessiGraphicBrowserDlg::selectTab(int tab, int subPage) {
    recordStandInCall("browser.selectTab " + std::to_string(tab) + " " + std::to_string(subPage));
}
void CTessiGraphicBrowserDlg::loadLanguage() {
    recordStandInCall("browser.loadLanguage");
}

// Returns at once without blocking, and callers see the same result as a cancelled dialog.
INT_PTR CTessiSettingDlg::DoModal() {
    recordStandInCall("options.DoModal");
    return IDCANCEL;
}
