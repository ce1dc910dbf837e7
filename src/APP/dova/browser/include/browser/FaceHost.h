// What the face wizard and the My Faces page ask of the main window and the
// graphic browser, so that they need not know them. The main window
// implements it; tests pass a recording fake.
#pragma once

#include <string>

class CTessiLanguage;

class CFaceHost {
public:
    virtual ~CFaceHost() = default;

    virtual CTessiLanguage* getLanguage() = 0;
    // The install root (the working folder), without a final separator.
    virtual std::wstring getRootPath() = 0;
    // The faces entry of the main window's path table (e.g. "KVA\MyFaces").
    virtual std::wstring getFacesEntry() = 0;
    // [User Profile] UserName of the configuration.
    virtual std::wstring getUserName() = 0;
    virtual bool isLoggedIn() = 0;
    // Saves a webcam picture and answers its path (empty when none was taken).
    virtual std::wstring takeWebcamSnapshot() = 0;
    // Sets the selected scene document (m_sSelectedSceneXmlLocation).
    virtual void setSelectedSceneXml(const std::wstring& sceneXml) = 0;
    // applyScene(face id, TRUE); true when the scene loaded.
    virtual bool applyScene(const std::wstring& faceId, bool photoFace) = 0;
    // The graphic browser refreshes its item pages.
    virtual void refreshBrowserPages() = 0;
    virtual void switchDisplayMode(int mode, bool save) = 0;
    // The display-mode panel: enable or disable one mode button, make one mode current.
    virtual void enableDisplayMode(int mode, bool enable) = 0;
    virtual void setCurrentDisplayMode(int mode) = 0;
    virtual void showGraphicBrowserPage(int tab, int subPage) = 0;
    // The graphic browser's status line.
    virtual void setBrowserStatusText(const std::wstring& text) = 0;
};
