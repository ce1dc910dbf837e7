/*
 * Turns what the manager does to its window into plain text lines a test can compare. Posted work
 * waits in a queue that shares one mutex with those lines, so a tracker's thread can post while
 * the test's thread drains. The fixture swaps in a temporary application root and puts the old one
 * back at the end.
 */
#include "ManagerTestSupport.h"

#include "base/Path.h"
#include "graphics/GFXViewManager.h"
#include "shell/Utilities.h"

namespace managertest {

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}

void FakeMainWindow::record(std::string line) {
    std::lock_guard lk(m_mutex);
    m_calls.push_back(std::move(line));
}

void FakeMainWindow::postToUiThread(std::function<void()> task) {
    // Runs before the mutex is taken, because the task may itself call record, which locks the
    // same non-recursive mutex.
    if (m_runAtOnce.load()) return task();
    std::lock_guard lk(m_mutex);
    m_tasks.push_back(std::move(task));
}

void FakeMainWindow::reapplyDisplayMode() {
    record("reapplyDisplayMode");
    if (onReapply) onReapply();
}

void FakeMainWindow::switchDetectFailSmiley(bool restoreNormal) {
    {
        // Notes the flag before it is overwritten below. The block ends before record locks again,
        // which would otherwise deadlock.
        std::lock_guard lk(m_mutex);
        m_detectFailSeen.push_back(m_detectFail.load());
    }
    // As the main window: a lost face sets the flag, a found one clears it.
    m_detectFail.store(!restoreNormal);
    record(std::string("switchDetectFailSmiley ") + (restoreNormal ? "true" : "false"));
}

void FakeMainWindow::skinButton(UINT controlId, const std::wstring& section) {
    record("skinButton " + std::to_string(controlId) + " " + narrow(section));
}

void FakeMainWindow::setGuidanceText(COLORREF colour, const std::wstring& before,
                                     const std::wstring& linkText, const std::wstring& linkAddress,
                                     const std::wstring& after) {
    char c[16];
    std::snprintf(c, sizeof c, "0x%06X", static_cast<unsigned>(colour));
    record(std::string("text ") + c + " [" + narrow(before) + "][" + narrow(linkText) + "][" +
           narrow(linkAddress) + "][" + narrow(after) + "]");
}

int FakeMainWindow::runUiTasks() {
    int ran = 0;
    // Repeats until a swap finds the queue empty, so tasks posted by a running task are run and
    // counted too. They run unlocked, since they may post or record.
    for (;;) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lk(m_mutex);
            tasks.swap(m_tasks);
        }
        if (tasks.empty()) return ran;
        for (auto& t : tasks) {
            t();
            ++ran;
        }
    }
}

int FakeMainWindow::pendingTasks() {
    std::lock_guard lk(m_mutex);
    return static_cast<int>(m_tasks.size());
}

std::vector<std::string> FakeMainWindow::takeCalls() {
    std::lock_guard lk(m_mutex);
    std::vector<std::string> out;
    out.swap(m_calls);
    return out;
}

void ManagerTest::SetUp() {
    ASSERT_FALSE(root.path().empty());
    savedRoot = dova::appRoot();
    dova::setAppRoot(root.path());
}

void ManagerTest::TearDown() {
    // A test that left the shared view manager behind must not leak it into the next.
    if (g_pGFXViewManager && gfxViewManagerUseCount() == 0) {
        delete g_pGFXViewManager;
        g_pGFXViewManager = nullptr;
    }
    dova::setAppRoot(savedRoot);
}

void ManagerTest::useFakeEngine() {
    // An already installed view manager would be leaked by the assignment below.
    ASSERT_EQ(g_pGFXViewManager, nullptr);
    g_pGFXViewManager = new GFXViewManager(&engine);
    ASSERT_TRUE(g_pGFXViewManager->initialize());
}

}  // namespace managertest
