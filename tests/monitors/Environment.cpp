// gtest_main is linked: the QApplication lives in a test environment, for the whole program.
#include "tests/support/qt/QtEnvironment.h"

namespace {

[[maybe_unused]] auto* g_env =
    ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_monitors"));

}  // namespace
