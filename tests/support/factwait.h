#ifndef VEXA_TESTS_FACTWAIT_H
#define VEXA_TESTS_FACTWAIT_H

// A test that waits for a fact (a row in a panel, a process ended, a run
// delivered) waits this long before it fails. Only a failing test pays the
// bound, so it is set for the slowest machine CI may run on: two processors,
// each with busy processes beside the test at a lower priority. Qt's own
// default of five seconds is outlasted there.

#include <QTest>

namespace testsandbox
{
inline constexpr int factWaitMs = 120000;
} // namespace testsandbox

#define VEXA_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, testsandbox::factWaitMs)
#define VEXA_TRY_COMPARE(expr, expected)                                                           \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, testsandbox::factWaitMs)

#endif
