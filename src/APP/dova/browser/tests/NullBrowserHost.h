// The main window as the browser's pages see it, doing nothing: enough for a real
// content browser with empty pages. Its smiley collections can be filled.
#pragma once

#include <string>

#include "browser/BrowserHost.h"

// Answers the browser's questions with fixed values, so that a real browser dialog can be created
// without a main window. Actions do nothing or report failure, while state queries such as
// isLoggedIn() and hasManager() say yes, which lets the browser go on past them. Only the root
// path, the language and the smiley list vary: the first two come from the constructor, and the
// list is a public field. The host must outlive the browser that is given its address.
class NullBrowserHost : public CBrowserHost {
public:
    explicit NullBrowserHost(std::string root = {}, CTessiLanguage* language = nullptr)
        : m_root(std::move(root)), m_language(language) {}
    ~NullBrowserHost() override {
        // The array holds bare pointers and does not free them, so the host owns each collection
        // put into it. They must come from new and not be deleted elsewhere.
        for (INT_PTR i = 0; i < lists.GetSize(); ++i) delete lists[i];
    }
    CTessiLanguage* getLanguage() override { return m_language; }
    std::string getRootPathA() override { return m_root; }
    std::string getLocalCatalogPathA() override { return m_root + "/none.dat"; }
    void rebuildLocalCatalog() override {}
    bool hasManager() override { return true; }
    // Hands out the member itself, so collections added to lists later show up through a pointer
    // fetched earlier.
    CArray<PSmileys*, PSmileys*>* getSmileysList() override { return &lists; }
    std::string getSmileyThumbnailPath(PSmileys::PSmiley*) override { return {}; }
    bool isSmileyRunning(PSmileys::PSmiley*) override { return false; }
    bool startSmiley(PSmileys::PSmiley*) override { return false; }
    bool stopSmiley(PSmileys::PSmiley*) override { return false; }
    void stopAllSmileys() override {}
    bool saveCombined3DAccessory(const std::string&) override { return false; }
    void updateSmileyBar() override {}
    void refreshItemPages() override {}
    std::wstring findThumbnail(const std::string&) override { return {}; }
    std::string getSceneXmlPath(const std::string& folder) override { return folder + "\\Scene.xml"; }
    void setSelectedSceneXml(const std::wstring&) override {}
    bool applyScene() override { return false; }
    void switchDisplayMode(int, bool) override {}
    int currentDisplayMode() override { return 0; }
    bool isMyFaceScene() override { return false; }
    void enableAllDisplayModes() override {}
    void setCurrentDisplayMode(int) override {}
    void switchDetectFailSmiley(bool) override {}
    void clearDetectFailActive() override {}
    void addUserEvent(const std::string&, int) override {}
    bool isAvatarVideoSwapped() override { return false; }
    int switchAvatarVideoWindows(bool) override { return 1; }
    bool hasHeadObject() override { return false; }
    bool isLoggedIn() override { return true; }
    bool relogin() override { return true; }
    bool createThreadUpdatePackages() override { return true; }
    void showMessage(const std::wstring&) override {}
    void browserMoved() override {}

    CArray<PSmileys*, PSmileys*> lists;

private:
    std::string m_root;
    // Borrowed and possibly null: the destructor leaves it alone, so its owner must keep it alive.
    CTessiLanguage* m_language;
};
