// The limiter of repeated log lines: one line per sender and kind per interval with the count
// of those left out, a budget per kind over all senders, and a bounded table of senders.
#include <gtest/gtest.h>

#include "daemon/LogLimiter.h"
#include "daemon/PdexGlobals.h"
#include "daemon/tests/DaemonTestSupport.h"

using pdex::LogLimiter;

TEST(LogLimiter, OneLinePerSenderAndKindPerIntervalWithTheCountLeftOut) {
  LogLimiter limiter(1.0, 100, 16);
  std::uint32_t left = 99;
  struct Row {
    double now;
    std::uint32_t sender, kind;
    bool allowed;
    std::uint32_t left;
  } rows[] = {
      {10.0, 1, 7, true, 0},    // first of its kind from 1
      {10.1, 1, 7, false, 0},   // repeated within the interval
      {10.5, 1, 7, false, 0},
      {10.5, 1, 8, true, 0},    // another kind from the same sender
      {10.6, 2, 7, true, 0},    // the same kind from another sender
      {10.999, 1, 7, false, 0}, // just inside the interval
      {11.0, 1, 7, true, 3},    // exactly one interval later: written, with the three left out
      {11.1, 1, 7, false, 0},
      {20.0, 1, 7, true, 1},
      {20.0, 1, 8, true, 0},    // nothing left out of kind 8
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.now);
    EXPECT_EQ(r.allowed, limiter.allow(r.sender, r.kind, r.now, &left));
    if (r.allowed) {
      EXPECT_EQ(r.left, left);
    }
  }
}

TEST(LogLimiter, EveryKindHasABudgetOverAllSendersAndTheTableStaysBounded) {
  // Made-up senders: at most three lines of a kind per interval, whatever the senders.
  LogLimiter limiter(1.0, 3, 8);
  std::uint32_t left = 0;
  int written = 0;
  for (std::uint32_t sender = 1; sender <= 1000; ++sender) written += limiter.allow(sender, 5, 50.0, &left) ? 1 : 0;
  EXPECT_EQ(3, written);
  // Another kind has a budget of its own.
  EXPECT_TRUE(limiter.allow(1, 6, 50.0, &left));
  // Next interval: a sender still in the table tells what was left out of its lines.
  written = 0;
  std::uint32_t told = 0;
  for (std::uint32_t sender = 1000; sender >= 991; --sender)
    if (limiter.allow(sender, 5, 51.0, &left)) {
      ++written;
      told += left;
    }
  EXPECT_EQ(3, written);
  EXPECT_GE(told, 1u);
  // After reset every sender starts afresh.
  limiter.reset();
  EXPECT_TRUE(limiter.allow(1, 5, 51.0, &left));
  EXPECT_EQ(0u, left);
}

TEST(LogLimiter, LimitedLinesCarryTheNumberLeftOut) {
  pdex::test::DaemonEnv env("");
  LogLimiter::instance().reset();
  for (int i = 0; i < 50; ++i)
    pdex::logLimited(myLogger, "test", Logger::SEVERITY_ERROR, myResMgr, pdex::test::ip("10.1.2.3"), 122u, "10.1.2.3",
                     0x1234u);
  const std::string log = env.log();
  const std::string line = "Datagram from 10.1.2.3";
  int lines = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
  EXPECT_GE(lines, 1);
  EXPECT_LT(lines, 50);
  EXPECT_EQ("Line (and 3 more lines like this one since the last that was written)",
            pdex::withSuppressed(myResMgr, "Line", 3));
  EXPECT_EQ("Line", pdex::withSuppressed(myResMgr, "Line", 0));
}
