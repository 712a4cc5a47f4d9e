// How far behind crc reads its input, from what it has read and what waits: the horizon before
// which everything has been read, and when the message read last came in at the latest.
#include <gtest/gtest.h>

#include <chrono>

#include "tools/crc/CrcInputLag.h"

using zorv::crc::InputLag;
using Clock = InputLag::Clock;
using std::chrono::milliseconds;

namespace {
const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
}

TEST(CrcInputLag, TheHorizonIsTheLastLookWhoseMessagesHaveAllBeenRead) {
  InputLag lag;
  lag.look(t0, 0);
  EXPECT_EQ(t0, lag.horizon());
  EXPECT_EQ(Clock::duration::zero(), lag.lag());
  // Three come in before the next look; the first is read.
  lag.look(t0 + milliseconds(10), 3);
  EXPECT_EQ(t0, lag.horizon());
  EXPECT_EQ(milliseconds(10), lag.lag());
  lag.read();
  EXPECT_EQ(t0 + milliseconds(10), lag.arrivalOfLastRead(t0 + milliseconds(12)));
  // Two more come; the horizon stays until the three counted at the second look are read.
  lag.look(t0 + milliseconds(20), 4);
  EXPECT_EQ(t0, lag.horizon());
  lag.read();
  lag.read();
  lag.look(t0 + milliseconds(30), 2);
  EXPECT_EQ(t0 + milliseconds(10), lag.horizon());
  EXPECT_EQ(milliseconds(20), lag.lag());
  lag.read();
  EXPECT_EQ(t0 + milliseconds(20), lag.arrivalOfLastRead(t0 + milliseconds(31)));
  lag.read();
  lag.look(t0 + milliseconds(40), 0);
  EXPECT_EQ(t0 + milliseconds(40), lag.horizon());
  EXPECT_EQ(Clock::duration::zero(), lag.lag());
  // One that came after the last look came by the moment it was read.
  lag.read();
  EXPECT_EQ(t0 + milliseconds(45), lag.arrivalOfLastRead(t0 + milliseconds(45)));
}

// The input never empties: a reader that keeps a steady distance behind the writers has a
// steady lag, however long it goes on.
TEST(CrcInputLag, AnInputThatNeverEmptiesLagsOnlyAsFarAsItsReader) {
  InputLag lag;
  const unsigned backlog = 300, perMs = 10;
  lag.look(t0, backlog);
  Clock::time_point now = t0;
  // An hour, one look per millisecond: 30 ms of backlog at 10 messages per millisecond.
  for (unsigned ms = 1; ms <= 3600 * 1000; ++ms) {
    now = t0 + milliseconds(ms);
    for (unsigned i = 0; i < perMs; ++i) lag.read();
    lag.look(now, backlog);
  }
  EXPECT_GE(lag.lag(), milliseconds(30));
  EXPECT_LE(lag.lag(), milliseconds(30) + InputLag::kLookEvery);
  EXPECT_LE(lag.looksKept(), 10u);
}

// Looks closer together than kLookEvery are not kept; at most kMostLooks are, and the horizon
// from fewer looks is never later than the truth.
TEST(CrcInputLag, LooksAreBoundedAndTheHorizonNeverRunsAhead) {
  InputLag lag;
  lag.look(t0, 0);
  lag.look(t0 + milliseconds(1), 1);
  lag.look(t0 + milliseconds(2), 2);
  EXPECT_EQ(1u, lag.looksKept());
  // Nothing is read for a long while, and a message comes before each look.
  unsigned waiting = 2;
  for (unsigned i = 1; i <= 3 * InputLag::kMostLooks; ++i) lag.look(t0 + milliseconds(5 * i), ++waiting);
  EXPECT_LE(lag.looksKept(), InputLag::kMostLooks);
  EXPECT_EQ(t0, lag.horizon());
  // Reading half of them: what came by then was counted at a look no later than its coming.
  for (unsigned i = 0; i < waiting / 2; ++i) lag.read();
  const Clock::time_point end = t0 + milliseconds(5 * 3 * InputLag::kMostLooks + 5);
  lag.look(end, waiting - waiting / 2);
  // The message read last came before the look of its number (5 ms per message after the first).
  const Clock::time_point came = t0 + milliseconds(5 * (waiting / 2 - 2));
  EXPECT_LE(lag.horizon(), came);
  EXPECT_GE(lag.arrivalOfLastRead(end), came);
}

// Messages that go unread (the ring emptied itself after a fault) do not move the horizon on:
// it stays at the earliest moment known until those that waited then have been read.
TEST(CrcInputLag, MessagesThatGoUnreadLeaveTheHorizonWhereItWas) {
  InputLag lag;
  lag.look(t0, 0);
  lag.look(t0 + milliseconds(10), 5);
  lag.read();
  // Three of the four left went without being read.
  lag.look(t0 + milliseconds(20), 1);
  EXPECT_EQ(t0, lag.horizon());
  lag.look(t0 + milliseconds(30), 3);
  EXPECT_EQ(t0, lag.horizon());
  // The one that waited at the second look is read.
  lag.read();
  lag.look(t0 + milliseconds(40), 2);
  EXPECT_EQ(t0 + milliseconds(20), lag.horizon());
  lag.read();
  lag.read();
  lag.look(t0 + milliseconds(50), 0);
  EXPECT_EQ(t0 + milliseconds(50), lag.horizon());
}
