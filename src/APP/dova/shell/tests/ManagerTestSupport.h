// What the manager's tests share: a recording main window, a manager set up over
// the recording engine in a fresh application root, and captured console lines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "base/Clock.h"
#include "shell/TessimondMainWindow.h"
#include "shell/TessimondManager.h"
#include "support/FakeEngine.h"

namespace managertest {

// Records every call as one line; posted tasks wait until the test (acting as the UI
// thread) runs them.
class FakeMainWindow : public CTessimondMainWindow {
public:
    void postToUiThread(std::function<void()> task) override;
    void reapplyDisplayMode() override;
    void switchDetectFailSmiley(bool restoreNormal) override;
    void skinButton(UINT controlId, const std::wstring& section) override;
    void setGuidanceText(COLORREF colour, const std::wstring& before, const std::wstring& linkText,
                         const std::wstring& linkAddress, const std::wstring& after) override;
    int getTrackingStatusState() override { return m_state.load(); }
    void setTrackingStatusState(int state) override { m_state.store(state); }
    bool isDetectFailActive() override { return m_detectFail.load(); }
    void setDetectFailActive(bool active) override { m_detectFail.store(active); }
    bool isSavingPhoto() override {
        if (onStatus) onStatus();
        return m_savingPhoto.load();
    }

    // Runs the posted tasks in order; returns how many ran.
    int runUiTasks();
    std::vector<std::string> takeCalls();
    int pendingTasks();

    std::atomic<int> m_state{2};
    std::atomic<bool> m_detectFail{false};
    std::atomic<bool> m_savingPhoto{false};
    // Called inside reapplyDisplayMode (e.g. to look at the manager's locks).
    std::function<void()> onReapply;
    // Called each time the manager asks for the saving-photo flag (once per status result).
    std::function<void()> onStatus;
    // Posted tasks run at once, as a window thread that is quicker than the poster.
    std::atomic<bool> m_runAtOnce{false};
    // The detect-fail active flag as each switchDetectFailSmiley call found it.
    std::vector<bool> m_detectFailSeen;

private:
    void record(std::string line);
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
    std::vector<std::string> m_calls;
};

// A fresh application root with the recording engine behind the shared view manager.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs a view manager over the recording engine as the process's shared one.
    void useFakeEngine();

    TempFolder root;
    dova::test::FakeEngine engine;
    std::string savedRoot;
};

std::string narrow(const std::wstring& text);

}  // namespace managertest
