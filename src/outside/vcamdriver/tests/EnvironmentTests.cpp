// Choosing the driver from the environment (its own binary: it changes the environment).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vcamdriver/VirtualCamDriver.h"

namespace vcam = dova::vcam;

namespace {

TEST(Driver, EnvironmentChoosesTheFileBackendAndTestsOverride) {
    const std::string path =
        std::filesystem::temp_directory_path() / ("dova_vcam_env_" + std::to_string(::getpid()) + ".y4m");
    ::setenv("DOVA_VCAM_FILE", path.c_str(), 1);
    // Drops any driver chosen earlier; driver() reads the variable only when none is stored, so
    // this has to precede the call.
    vcam::setDriver(nullptr);
    auto chosen = vcam::driver();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->devices(), (std::vector<std::string>{"Dova Live Cam"}));
    // The same pointer comes back because the first choice is kept.
    EXPECT_EQ(vcam::driver(), chosen);
    auto mine = vcam::makeFileDriver("/nonexistent/folder/x.y4m");
    vcam::setDriver(mine);
    EXPECT_EQ(vcam::driver(), mine);
    // The folder does not exist, so the file can't be created and binding fails.
    EXPECT_FALSE(mine->bind(0));
    vcam::setDriver(nullptr);
    ::unsetenv("DOVA_VCAM_FILE");
    std::filesystem::remove(path);
}

}  // namespace
