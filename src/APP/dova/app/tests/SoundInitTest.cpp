// The main window's sound output. SDL's "disk" driver stands in for a machine's audio
// driver: its device opens only when its file can be written, so a folder that does
// not exist makes a driver without a device. The driver is chosen once per process:
// this binary runs alone on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AppRootTest.h"
#include "app/DovaDlg.h"

namespace {

class SoundInit : public AppRootTest {
protected:
    SoundInit() : AppRootTest("dova-sound-") {}
};

TEST_F(SoundInit, ADriverWithoutADeviceIsReportedAndTheWindowGoesOnSilent) {
    const struct {
        const char* what;
        std::string deviceFile;
        bool sound;
    } cases[] = {
        {"no device", (root / "missing-folder/played.raw").string(), false},
        {"a device", (root / "played.raw").string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("SDL_DISKAUDIOFILE", c.deviceFile.c_str(), 1);
        auto dlg = std::make_unique<CDovaDlg>();
        ::testing::internal::CaptureStdout();
        dlg->initSoundManager();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(dlg->getTessimondManager()->getSoundManager() != nullptr, c.sound);
        EXPECT_EQ(out.find("Inited SoundManager ...") != std::string::npos, c.sound) << out;
        EXPECT_EQ(out.find("[CDovaDlg] Init SoundManager failed: no sound output (audio driver [disk])") !=
                      std::string::npos,
                  !c.sound)
            << out;
        EXPECT_EQ(out.find("Smileys play without sound") != std::string::npos, !c.sound) << out;
        dlg->getTessimondManager()->destroySoundManager();
    }
}

}  // namespace
