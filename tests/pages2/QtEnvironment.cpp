// gtest_main is linked: the QApplication lives in a test environment, for the whole program.
#include "tests/support/qt/QtEnvironment.h"

namespace {

// Each test installs its own ScopedUi over the environment's one.
[[maybe_unused]] auto* g_env =
    ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_pages2"));

}  // namespace
