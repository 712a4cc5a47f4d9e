// A test program with one test that skips and one that passes, for SkipReasonTest. Built only,
// never registered with ctest, so that its skip appears in no run of the suite.
#include <gtest/gtest.h>

TEST(SkipProbe, AlwaysSkips) {
  GTEST_SKIP() << "the probe skips on purpose; brackets [like these] stay readable\nthis second line is not shown";
}

TEST(SkipProbe, Passes) { SUCCEED(); }
