#include <gtest/gtest.h>

#include "tests/support/qt/AppHarness.h"

namespace {
::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new apptest::QtEnvironment);
}
