// A GoogleTest binary on the tests' own main (support/GTestMain.cpp) whose tests pass, skip and fail
// on purpose: check_skips_test.sh picks them with --gtest_filter and reads the exit status.
#include <gtest/gtest.h>

TEST(Probe, Passes) {
    SUCCEED();
}
TEST(Probe, Skips) {
    GTEST_SKIP() << "on purpose";
}
TEST(Probe, Fails) {
    FAIL() << "on purpose";
}
