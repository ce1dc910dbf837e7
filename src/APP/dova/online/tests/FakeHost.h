// The main window as the online parts see it, recording what they ask of it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "markup/PScene.h"
#include "netbroker/NetBroker.h"
#include "online/OnlineHost.h"
#include "shell/TessiLanguage.h"

namespace online_test {

// Stands in for the main window towards the online classes: it answers their questions from fields
// a test sets beforehand, and keeps counts and lists of their requests for checking afterwards.
// Requests may come from a worker thread, so the counters and flags are atomic and the lists are
// filled under one mutex. The scene lock is a real lock, separate from that mutex. The protocol
// manager is held by plain pointer and not owned, so it must stay alive as long as the host is
// asked for it.
class FakeHost : public CDovaOnlineHost {
public:
    FakeHost(std::wstring root, CTessiClientProtocolManager* manager)
        : m_root(std::move(root)), m_manager(manager) {}

    CTessiConfig* getConfig() override { return config; }
    CTessiLanguage* getLanguage() override { return &language; }
    CTessiClientProtocolManager* getProtocolManager() override { return m_manager; }
    CWnd* getHostWindow() override { return nullptr; }
    std::wstring getRootPath() override { return m_root; }
    std::wstring getLocalCatalogPath(const std::wstring& user) override {
        return m_root + L"\\SceneGallery\\" + user + L"\\LocalPCatalog.dat";
    }
    // The mutex is recursive, so a thread that holds it may lock again, with one unlock for each
    // lock. The count rises once the lock is held; a caller still waiting is not counted.
    void lockDovaSynchObject() override {
        sceneLock.lock();
        ++lockCount;
    }
    void unlockDovaSynchObject() override { sceneLock.unlock(); }
    void notifyUpdateTabs(bool accessories, bool) override {
        std::lock_guard<std::mutex> l(m);
        tabUpdates.push_back(accessories);
    }
    // Both lists grow under the same lock, so loadPosted[i] belongs to loadedScenes[i].
    void notifyLoadScene(const std::wstring& file, bool post) override {
        std::lock_guard<std::mutex> l(m);
        loadedScenes.push_back(file);
        loadPosted.push_back(post);
    }
    std::wstring getSceneFilePath(PScene* scene) override {
        // Widened byte by byte below, so this suits ASCII folder and file names.
        const std::string path = scene->getFolderPath().str() + "/" + scene->getFileName().str();
        return std::wstring(path.begin(), path.end());
    }
    std::wstring getLoginErrorText(int status) override {
        return errorText.empty() ? L"error " + std::to_wstring(status) : errorText;
    }
    void parkWindow(int, int) override { ++parked; }
    bool isEngineReady() override { return engineReady; }
    void requestEngineStart() override { ++engineRequests; }
    void setLoggedInOnce() override { loggedInOnce = true; }
    CPageCacheUtil* getPageCacheUtil() override { return &pageCache; }
    void refreshAfterPurchase() override { ++purchaseRefreshes; }

    // Returns a copy, which the caller can read without the lock.
    std::vector<std::wstring> scenes() {
        std::lock_guard<std::mutex> l(m);
        return loadedScenes;
    }

    CTessiConfig* config = nullptr;
    std::wstring errorText;  // every login error's text when set
    CTessiLanguage language;
    CPageCacheUtil pageCache;
    std::recursive_mutex sceneLock;
    std::atomic<int> lockCount{0}, parked{0}, engineRequests{0}, purchaseRefreshes{0};
    std::atomic<bool> engineReady{false}, loggedInOnce{false};
    std::mutex m;
    std::vector<bool> tabUpdates;
    std::vector<std::wstring> loadedScenes;
    std::vector<bool> loadPosted;

private:
    std::wstring m_root;
    CTessiClientProtocolManager* m_manager;
};

}  // namespace online_test
