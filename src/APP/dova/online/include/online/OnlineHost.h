// What the online dialogs and the package installer ask of the main window, so
// that they need not know it. CDovaDlg implements it; tests pass a fake.
#pragma once

#include <string>

class CPageCacheUtil;
class CTessiClientProtocolManager;
class CTessiConfig;
class CTessiLanguage;
class CWnd;
class PScene;

class CDovaOnlineHost {
public:
    virtual ~CDovaOnlineHost() = default;

    virtual CTessiConfig* getConfig() = 0;
    virtual CTessiLanguage* getLanguage() = 0;
    virtual CTessiClientProtocolManager* getProtocolManager() = 0;
    // The main window (parent of the online dialogs); may be null in tests.
    virtual CWnd* getHostWindow() = 0;
    // The install root (the working folder), without a final separator.
    virtual std::wstring getRootPath() = 0;
    // The user's encrypted local catalogue ("SceneGallery\<user>\LocalPCatalog.dat" below the root).
    virtual std::wstring getLocalCatalogPath(const std::wstring& userName) = 0;
    // The scene-change lock (recursive for its owner thread).
    virtual void lockDovaSynchObject() = 0;
    virtual void unlockDovaSynchObject() = 0;
    // Refreshes the browser's tabs after a package install.
    virtual void notifyUpdateTabs(bool smileyAccessories, bool send) = 0;
    // Asks the main window to load a scene file; with `post` false the call waits until it was handled.
    virtual void notifyLoadScene(const std::wstring& sceneFile, bool post) = 0;
    // The scene document's file path as the manager loads it.
    virtual std::wstring getSceneFilePath(PScene* scene) = 0;
    // The language text shown for a refused login status.
    virtual std::wstring getLoginErrorText(int status) = 0;
    // Moves the main window out of sight while the login runs.
    virtual void parkWindow(int width, int height) = 0;
    // The engine-ready flag the login dialog polls.
    virtual bool isEngineReady() = 0;
    // Posts WM_USER+1210 (start the engine) to the main window.
    virtual void requestEngineStart() = 0;
    virtual void setLoggedInOnce() = 0;
    // The page-cache utility the HTML controls write through.
    virtual CPageCacheUtil* getPageCacheUtil() = 0;
    // After a purchase install: refresh the browser's online page and the My Stuff list.
    virtual void refreshAfterPurchase() {}
};
