/*
 * Checks the Qt message guard from both sides: an unannounced warning or critical fails the
 * running test, while one matched by a live ExpectQtMessage is counted instead.
 */
#include "tests/support/qt/QtMessageGuard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QtGlobal>

namespace {

TEST(QtMessageGuard, AnUnexpectedWarningOrCriticalFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(qWarning("a stray warning"), "unexpected Qt warning: a stray warning");
  EXPECT_NONFATAL_FAILURE(qCritical("a stray critical"),
                          "unexpected Qt critical: a stray critical");
}

TEST(QtMessageGuard, AnExpectedWarningIsCountedAndPasses) {
  vtest::ExpectQtMessage expected("Invalid socket");
  qWarning("QSocketNotifier: Invalid socket 9 and type 'Read', disabling...");
  qWarning("Invalid socket again");
  // Both messages contain the expected text, one in the middle and one at the start, so each
  // counts.
  EXPECT_EQ(expected.count(), 2);
}

TEST(QtMessageGuard, AnExpectationEndsWithItsScope) {
  { vtest::ExpectQtMessage expected("scoped"); }
  EXPECT_NONFATAL_FAILURE(qWarning("scoped"), "unexpected Qt warning: scoped");
}

}  // namespace
