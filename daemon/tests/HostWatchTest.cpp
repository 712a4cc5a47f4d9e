// The give-up rule, the pacing registry and the hosts on their way out on their own: sequences of
// what the kernel tells of a stream, the marks a sender gets, and the waits for a lost host's last
// frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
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

// A daemon that was itself held (stopped, or without a processor) between two rounds of looks
// judges nobody by the time it did not look: each host gets the give-up time afresh from the
// round after the gap, and a peer's silence counts from then too.
TEST(HostWatch, TimeThisDaemonWasHeldCountsAgainstNobody) {
  HostWatch watch(4);
  watch.setQuietAllowance(1);
  auto look = [&](double at, const StreamLook& l) {
    watch.beginRound(at);
    return watch.takesNothing(1, l, at);
  };
  EXPECT_FALSE(look(0, waiting(5)));
  EXPECT_FALSE(look(0.25, closed(5)));
  EXPECT_DOUBLE_EQ(0.0, watch.heardSince(0));
  // Held from 0.25 s to 30 s, with the window closed all the while.
  EXPECT_FALSE(look(30, closed(5)));
  EXPECT_DOUBLE_EQ(30.0, watch.heardSince(0.2));
  EXPECT_DOUBLE_EQ(31.0, watch.heardSince(31));
  for (double at = 30.25; at < 33.9; at += 0.25) EXPECT_FALSE(look(at, closed(5))) << "at " << at;
  EXPECT_TRUE(look(34.1, closed(5)));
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

// ---- hosts on their way out ----

namespace {

const std::uint32_t kLost = 3, kPeerA = 4, kPeerB = 5;

// Every awaited host lives unless named.
std::function<bool(std::uint32_t)> livesBut(std::vector<std::uint32_t> gone) {
  return [gone](std::uint32_t host) { return std::find(gone.begin(), gone.end(), host) == gone.end(); };
}

}  // namespace

// The CRC's host: a lost host leaves once each awaited host answered about that daemon, or went,
// or the bound passed (with who did not answer); answers about another daemon of the host, from
// a host not awaited, or about a host not leaving are told apart and change nothing.
TEST(Departures, ALostHostLeavesOnceEveryAwaitedHostAnsweredOrWentOrTheBoundPassed) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> answers;  // in order, each about daemon 30
    std::vector<std::uint32_t> gone;
    double lookAt;
    bool over;
    std::vector<std::uint32_t> unanswered;
  };
  const double bound = 5;
  const std::vector<Row> rows = {
      {"nobody answered yet", {}, {}, 1, false, {}},
      {"one of two answered", {kPeerA}, {}, 1, false, {}},
      {"both answered", {kPeerA, kPeerB}, {}, 1, true, {}},
      {"one answered, the other went", {kPeerA}, {kPeerB}, 1, true, {}},
      {"both went", {}, {kPeerA, kPeerB}, 1, true, {}},
      {"just before the bound", {kPeerA}, {}, bound - 1e-6, false, {}},
      {"at the bound", {kPeerA}, {}, bound, true, {kPeerB}},
      {"at the bound, nobody answered", {}, {}, bound, true, {kPeerA, kPeerB}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Departures d;
    ASSERT_TRUE(d.begin(kLost, 30, 0, {kPeerA, kPeerB, kLost}));
    EXPECT_TRUE(d.departing(kLost));
    EXPECT_TRUE(d.pending());
    Departures::Over last;
    for (std::size_t i = 0; i < row.answers.size(); ++i) {
      const bool isLast = row.answers.size() == 2 && i == 1;
      EXPECT_EQ(isLast ? Departures::Answer::kLast : Departures::Answer::kAwaited,
                d.answer(kLost, 30, row.answers[i], 0.5, &last));
    }
    std::vector<Departures::Over> over;
    if (row.answers.size() == 2) {
      EXPECT_EQ(kLost, last.host);
      EXPECT_EQ(30u, last.tag);
      EXPECT_DOUBLE_EQ(0.5, last.waited);
      EXPECT_TRUE(last.unanswered.empty());
    } else {
      over = d.takeOver(row.lookAt, bound, livesBut(row.gone));
      ASSERT_EQ(row.over ? 1u : 0u, over.size());
      if (row.over) {
        EXPECT_EQ(kLost, over[0].host);
        EXPECT_EQ(row.unanswered, over[0].unanswered);
        EXPECT_DOUBLE_EQ(row.lookAt, over[0].waited);
      }
    }
    EXPECT_EQ(!row.over, d.departing(kLost));
    // Once over, taken out: nothing is over twice.
    if (row.over) {
      EXPECT_TRUE(d.takeOver(2 * bound, bound, livesBut({})).empty());
      EXPECT_FALSE(d.pending());
    }
  }
}

TEST(Departures, AnswersThatAreNotAwaitedChangeNothing) {
  Departures d;
  Departures::Over over;
  EXPECT_EQ(Departures::Answer::kNotDeparting, d.answer(kLost, 30, kPeerA, 0, &over));
  ASSERT_TRUE(d.begin(kLost, 30, 0, {kPeerA}));
  // A second loss of the same host while it departs changes nothing.
  EXPECT_FALSE(d.begin(kLost, 31, 0, {kPeerB}));
  EXPECT_EQ(Departures::Answer::kNotDeparting, d.answer(kLost, 31, kPeerA, 0, &over));
  EXPECT_EQ(Departures::Answer::kNotDeparting, d.answer(kPeerB, 30, kPeerA, 0, &over));
  EXPECT_EQ(Departures::Answer::kNotAwaited, d.answer(kLost, 30, kPeerB, 0, &over));
  EXPECT_TRUE(d.departing(kLost));
  EXPECT_EQ(Departures::Answer::kLast, d.answer(kLost, 30, kPeerA, 0, &over));
  EXPECT_EQ(Departures::Answer::kNotDeparting, d.answer(kLost, 30, kPeerA, 0, &over));
  // Nobody to wait for: over at the first look.
  ASSERT_TRUE(d.begin(kLost, 32, 0, {}));
  EXPECT_EQ(1u, d.takeOver(0, 5, livesBut({})).size());
  // A new daemon of the host ends the wait at once.
  ASSERT_TRUE(d.begin(kLost, 33, 0, {kPeerA}));
  EXPECT_TRUE(d.end(kLost));
  EXPECT_FALSE(d.end(kLost));
  EXPECT_FALSE(d.departing(kLost));
  EXPECT_FALSE(d.pending());
}

// Another host: the word is answered once the lost daemon's streams no longer are open here,
// or, late, once the bound passed with them still open; a word that came already is not taken
// again, and words about two daemons of one host are apart.
TEST(Departures, AWordIsAnsweredOnceTheLostDaemonsStreamsEndedOrTheBoundPassed) {
  Departures d;
  std::map<std::pair<std::uint32_t, std::uint32_t>, bool> open{{{kLost, 30}, true}, {{kPeerA, 40}, true}};
  auto isOpen = [&open](std::uint32_t host, std::uint32_t tag) {
    auto it = open.find({host, tag});
    return it != open.end() && it->second;
  };
  ASSERT_TRUE(d.told(kLost, 30, 10));
  EXPECT_FALSE(d.told(kLost, 30, 11));
  ASSERT_TRUE(d.told(kPeerA, 40, 12));
  // A daemon this host has no stream of is answered at once.
  ASSERT_TRUE(d.told(kPeerB, 50, 12));
  std::vector<Departures::Read> read = d.takeRead(12, 4, isOpen);
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(kPeerB, read[0].host);
  EXPECT_FALSE(read[0].late);
  EXPECT_TRUE(d.takeRead(13, 4, isOpen).empty());
  open[{kLost, 30}] = false;
  read = d.takeRead(13.5, 4, isOpen);
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(kLost, read[0].host);
  EXPECT_EQ(30u, read[0].tag);
  EXPECT_DOUBLE_EQ(3.5, read[0].waited);
  EXPECT_FALSE(read[0].late);
  // Just before its bound, then at it: late, its streams still open.
  EXPECT_TRUE(d.takeRead(16 - 1e-6, 4, isOpen).empty());
  EXPECT_TRUE(d.pending());
  read = d.takeRead(16, 4, isOpen);
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(kPeerA, read[0].host);
  EXPECT_TRUE(read[0].late);
  EXPECT_FALSE(d.pending());
  // A later word about the same daemon is a new one.
  EXPECT_TRUE(d.told(kLost, 30, 20));
  d.reset();
  EXPECT_FALSE(d.pending());
}

TEST(Departures, TheCrcsHostWaitsLongerThanAnotherHostReads) {
  for (double giveUp : {0.0, 0.3, 4.0, 30.0})
    for (double timeout : {0.1, 1.0}) {
      EXPECT_GE(Departures::readBound(giveUp, timeout), 2 * giveUp);
      EXPECT_GE(Departures::readBound(giveUp, timeout), 2 * timeout);
      EXPECT_GE(Departures::answerBound(giveUp, timeout), Departures::readBound(giveUp, timeout) + timeout + 1.0);
    }
}
