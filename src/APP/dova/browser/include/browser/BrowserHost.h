// What the content browser and its item pages ask of the main window and its
// manager, so that they need not know them. The main window implements it;
// tests pass a recording fake.
#pragma once

#include <string>

#include "markup/PSmileys.h"
#include "mfc/CArray.h"

class CTessiLanguage;

class CBrowserHost {
public:
    virtual ~CBrowserHost() = default;

    virtual CTessiLanguage* getLanguage() = 0;
    // The install root (UTF-8), without a final separator.
    virtual std::string getRootPathA() = 0;
    // The encrypted local catalogue (UTF-8 path).
    virtual std::string getLocalCatalogPathA() = 0;
    virtual void rebuildLocalCatalog() = 0;

    // The manager: false when the main window has none (every smiley call then does nothing).
    virtual bool hasManager() = 0;
    virtual CArray<PSmileys*, PSmileys*>* getSmileysList() = 0;
    virtual std::string getSmileyThumbnailPath(PSmileys::PSmiley* smiley) = 0;
    virtual bool isSmileyRunning(PSmileys::PSmiley* smiley) = 0;
    virtual bool startSmiley(PSmileys::PSmiley* smiley) = 0;
    virtual bool stopSmiley(PSmileys::PSmiley* smiley) = 0;
    virtual void stopAllSmileys() = 0;
    // Saves the running accessories as one named accessory; false when nothing was saved.
    virtual bool saveCombined3DAccessory(const std::string& name) = 0;
    // The smiley bar and the browser's item pages show the smileys anew.
    virtual void updateSmileyBar() = 0;
    virtual void refreshItemPages() = 0;
    // A scene folder's thumbnail picture (empty when none) and its scene document.
    virtual std::wstring findThumbnail(const std::string& sceneFolder) = 0;
    virtual std::string getSceneXmlPath(const std::string& sceneFolder) = 0;

    // Sets the selected scene document, then applies it (empty face, warn on failure).
    virtual void setSelectedSceneXml(const std::wstring& sceneXml) = 0;
    virtual bool applyScene() = 0;
    virtual void switchDisplayMode(int mode, bool save) = 0;
    // The display mode held: 0 avatar, 1 big head, 2 accessories, 3 video (-1 before the first).
    virtual int currentDisplayMode() = 0;
    // The current scene carries a photo-built face.
    virtual bool isMyFaceScene() = 0;
    // The display-mode panel.
    virtual void enableAllDisplayModes() = 0;
    virtual void setCurrentDisplayMode(int mode) = 0;
    virtual void switchDetectFailSmiley(bool on) = 0;
    virtual void clearDetectFailActive() = 0;
    virtual void addUserEvent(const std::string& name, int kind) = 0;
    // The live video is shown with the accessories (the avatar/video swap flag).
    virtual bool isAvatarVideoSwapped() = 0;
    // The result is the main window's own and not used here.
    virtual int switchAvatarVideoWindows(bool swap) = 0;
    // A head object is loaded: the accessories page starts empty.
    virtual bool hasHeadObject() = 0;

    virtual bool isLoggedIn() = 0;
    // Logs in again when the protocol manager is or can be connected; true when logged in after.
    virtual bool relogin() = 0;
    // False when an update thread runs already.
    virtual bool createThreadUpdatePackages() = 0;
    virtual void showMessage(const std::wstring& text) = 0;
    // The browser moved: the main window may dock it.
    virtual void browserMoved() = 0;
};
