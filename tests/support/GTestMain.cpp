// The main of every GoogleTest binary. A run in which a test skipped ends with status 77, which
// CTest (SKIP_RETURN_CODE 77) shows as "Skipped": a skip is never counted as a pass. A failure
// still ends with status 1, whatever else skipped.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (RUN_ALL_TESTS() != 0) return 1;
    return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : 0;
}
