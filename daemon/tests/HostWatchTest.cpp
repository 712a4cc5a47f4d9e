// The give-up rule and the pacing registry on their own: sequences of what the kernel tells of a
// stream, and the marks a sender gets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "daemon/HostWatch.h"

using namespace pdex;

namespace {

// One look: seconds since the start, what the kernel tells, and whether the host is given up.
struct Step {
  double at;
  StreamLook look;
  bool givenUp;
};

StreamLook waiting(std::uint64_t acknowledged, std::uint32_t sentAgoMs = 0) {
  StreamLook l;
  l.waiting = true;
  l.acknowledged = acknowledged;
  l.windowKnown = true;
  l.sentAgoMs = sentAgoMs;
  return l;
}

StreamLook closed(std::uint64_t acknowledged) {
  StreamLook l = waiting(acknowledged, 60000);
  l.windowClosed = true;
  return l;
}

StreamLook heldBack(std::uint64_t acknowledged, std::uint32_t sentAgoMs) {
  StreamLook l = waiting(acknowledged, sentAgoMs);
  l.heldBack = l.answered = true;
  return l;
}

struct Case {
  const char* name;
  double giveUp;
  std::vector<Step> steps;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  // Acknowledging a little every second: alive however long data waits.
  {
    Case k{"SlowButTaking", 4, {}};
    for (int s = 0; s <= 12; ++s) k.steps.push_back({static_cast<double>(s), waiting(100 + s), false});
    c.push_back(k);
  }
  // Offered data all along and acknowledging nothing: given up at the give-up time after the
  // first send that followed its last progress, not a look before.
  c.push_back({"TakesNothingOfWhatItIsSent",
               4,
               {{0, waiting(100), false},
                {0.5, waiting(100, 100), false},
                {4.3, waiting(100, 50), false},
                {4.4, waiting(100, 10), true}}});
  // Its window closed (its daemon reads nothing) and nothing new sent: given up the give-up time
  // after the first look that saw it closed.
  c.push_back({"WindowClosed", 4, {{0, waiting(100), false}, {1, closed(100), false}, {4.9, closed(100), false}, {5, closed(100), true}}});
  // Segments taken selectively behind one lost on the way: progress.
  {
    Case k{"SelectiveAcknowledgements", 4, {}};
    for (int s = 0; s <= 10; ++s) {
      StreamLook l = waiting(100, 10);
      l.delivered = static_cast<std::uint32_t>(s);
      k.steps.push_back({static_cast<double>(s), l, false});
    }
    c.push_back(k);
  }
  // This host's timer holds the data back, and the host answered all it was offered: not held
  // against it however long; once the timer offers the data again, it has the give-up time.
  c.push_back({"HeldBackByThisHostsTimer",
               4,
               {{0, waiting(100), false},
                {1, waiting(100, 100), false},
                {3, heldBack(100, 1500), false},
                {20, heldBack(100, 18500), false},
                {21, waiting(100, 200), false},
                {24.7, waiting(100, 3900), false},
                {24.9, waiting(100, 4100), true}}});
  // Nothing waits for it: never given up, whatever it acknowledges.
  {
    Case k{"NothingWaits", 4, {}};
    for (int s = 0; s <= 12; ++s) k.steps.push_back({static_cast<double>(s), StreamLook{}, false});
    c.push_back(k);
  }
  // The kernel tells no window: offered from the first look without progress.
  {
    StreamLook hidden = waiting(100, 60000);
    hidden.windowKnown = false;
    c.push_back({"WindowNotTold", 4, {{0, waiting(100), false}, {1, hidden, false}, {4.9, hidden, false}, {5, hidden, true}}});
  }
  // Progress just before the give-up time starts it over.
  c.push_back({"ProgressStartsOver",
               4,
               {{0, waiting(100), false},
                {0.5, waiting(100, 10), false},
                {4.4, waiting(101, 10), false},
                {4.5, waiting(101, 10), false},
                {8.45, waiting(101, 10), false},
                {8.5, waiting(101, 10), true}}});
  // A daemon that said nothing for the give-up time and the quiet allowance (1 s here), though
  // its kernel acknowledges: given up; one heard within it, or not judged, is not.
  {
    auto heard = [](double ago) {
      StreamLook l = waiting(100);
      l.acknowledged = 100 + static_cast<std::uint64_t>(ago * 10);
      l.heardAgo = ago;
      return l;
    };
    StreamLook unjudged = heard(30);
    unjudged.heardAgo = -1;
    c.push_back({"SaysNothing", 4, {{0, heard(0), false}, {4.9, heard(4.9), false}, {5.5, unjudged, false}, {5.6, heard(5), true}}});
  }
  // Without a give-up time nobody is given up.
  c.push_back({"NoGiveUpTime", 0, {{0, waiting(100), false}, {1, closed(100), false}, {100, closed(100), false}}});
  return c;
}

class GiveUpRule : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(GiveUpRule, AHostIsGivenUpOnlyWhenItTakesNothingItIsOffered) {
  HostWatch watch(GetParam().giveUp);
  watch.setQuietAllowance(1);
  for (const Step& s : GetParam().steps)
    EXPECT_EQ(s.givenUp, watch.takesNothing(7, s.look, 1000 + s.at)) << "at " << s.at << " s";
}

INSTANTIATE_TEST_SUITE_P(HostWatch, GiveUpRule, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Streams are watched apart, and one forgotten starts afresh.
TEST(HostWatch, StreamsAreWatchedApartAndForgottenOnesStartAfresh) {
  HostWatch watch(4);
  EXPECT_FALSE(watch.takesNothing(1, waiting(5), 0));
  EXPECT_FALSE(watch.takesNothing(2, waiting(5), 0));
  EXPECT_FALSE(watch.takesNothing(1, closed(5), 1));
  EXPECT_FALSE(watch.takesNothing(2, waiting(6), 1));
  EXPECT_DOUBLE_EQ(2.0, watch.silentFor(1, 3));
  EXPECT_DOUBLE_EQ(0.0, watch.silentFor(2, 3));
  watch.forgetAllBut({2});
  EXPECT_DOUBLE_EQ(0.0, watch.silentFor(1, 3));
  EXPECT_FALSE(watch.takesNothing(1, closed(5), 6));
  EXPECT_FALSE(watch.takesNothing(1, closed(5), 7));
  EXPECT_TRUE(watch.takesNothing(1, closed(5), 11));
}

// A sender is marked paced when its first cause comes and let go when its last goes; the daemon's
// own messages are never paced.
TEST(Pacing, ASenderIsPacedWhileAnyCauseHoldsIt) {
  Pacing& pacing = Pacing::instance();
  pacing.reset();
  std::vector<std::pair<int, bool>> told;
  pacing.setSink([&](std::uint8_t sender, bool paced) { told.emplace_back(sender, paced); });
  const std::uint64_t host2 = Pacing::hostCause(0, 2), host3 = Pacing::hostCause(1, 3), order = Pacing::orderCause(0);
  EXPECT_TRUE(pacing.pace(7, host2));
  EXPECT_FALSE(pacing.pace(7, host2));
  EXPECT_TRUE(pacing.pace(7, order));
  EXPECT_TRUE(pacing.pace(8, host3));
  EXPECT_FALSE(pacing.pace(0, host2));
  EXPECT_TRUE(pacing.isPaced(7));
  EXPECT_FALSE(pacing.isPaced(0));
  pacing.release(host2);
  EXPECT_TRUE(pacing.isPaced(7));
  EXPECT_TRUE(pacing.holds(order));
  pacing.release(order);
  EXPECT_FALSE(pacing.isPaced(7));
  EXPECT_TRUE(pacing.isPaced(8));
  pacing.release(host3);
  const std::vector<std::pair<int, bool>> expected{{7, true}, {8, true}, {7, false}, {8, false}};
  EXPECT_EQ(expected, told);
  pacing.setSink(nullptr);
  pacing.reset();
}

// What a host takes is measured only while its stream keeps bytes the socket did not take (its
// path is the bottleneck then), and follows a change of pace within a few looks.
TEST(HostWatch, WhatAHostTakesIsMeasuredWhileItsStreamKeepsBytes) {
  HostWatch watch(4);
  auto look = [](std::uint64_t acknowledged, std::uint64_t kept) {
    StreamLook l = waiting(acknowledged, 10);
    l.kept = kept;
    return l;
  };
  // Nothing kept: however fast it acknowledges, nothing is measured.
  for (int i = 0; i < 4; ++i) watch.takesNothing(1, look(1000000ull * i, 0), 0.25 * i);
  EXPECT_LT(watch.takes(1), 0);
  // 4000 bytes a second while bytes are kept.
  for (int i = 4; i < 12; ++i) watch.takesNothing(1, look(3000000 + 1000ull * (i - 4), 5000), 0.25 * i);
  EXPECT_NEAR(4000, watch.takes(1), 1);
  // Then 40000 bytes a second: within a few looks the measure follows.
  std::uint64_t acknowledged = 3000000 + 1000ull * 7;
  for (int i = 12; i < 20; ++i) {
    acknowledged += 10000;
    watch.takesNothing(1, look(acknowledged, 5000), 0.25 * i);
  }
  EXPECT_NEAR(40000, watch.takes(1), 400);
  EXPECT_LT(watch.takes(2), 0);
}
