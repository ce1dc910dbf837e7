// The headless window backend in a fresh application root that is also the working
// folder, as the program runs; root and working folder are put back afterwards.
// Fixtures call SetUp first and TearDown last.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/Path.h"
#include "graphics/GFXViewManager.h"
#include "shell/TessimondManager.h"
#include "ui/UiSystem.h"

class AppRootTest : public ::testing::Test {
protected:
    explicit AppRootTest(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        dova::ui::initBackend("headless");
        root = fs::temp_directory_path() / (m_prefix + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        savedCwd = fs::current_path();
        fs::current_path(root);
        savedRoot = dova::appRoot();
        dova::setAppRoot(root.string());
        dova::ui::clearMessageBoxAnswers();
    }
    void TearDown() override {
        dova::setAppRoot(savedRoot);
        std::filesystem::current_path(savedCwd);
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root;

private:
    std::string m_prefix;
    std::filesystem::path savedCwd;
    std::string savedRoot;
};

// Ends a main window as the program's end does; the view manager goes once nothing uses it.
template <class Window>
void endMainWindow(std::unique_ptr<Window>& dlg) {
    if (dlg && dlg->GetSafeHwnd()) dlg->DestroyWindow();
    dlg.reset();
    if (g_pGFXViewManager && gfxViewManagerUseCount() == 0) {
        delete g_pGFXViewManager;
        g_pGFXViewManager = nullptr;
    }
}
