// A thread that evokes callbacks reads the process's rings itself while it waits (looking at
// them, or asleep on them in the input thread's place), and the input thread stays away
// meanwhile: against the scripted CRC process, nothing is lost or reordered, nothing is
// delivered outside an evoke call, and a request of another thread is answered while the
// evoking thread polls, sleeps on the rings or sits in a long callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "tests/support/Process.h"
#include "transport/AddressMap.h"
#include "transport/RTITransport.h"

using ltest::FederationFixture;
using ltest::kQuickConfig;
using ltest::thrown;
using zorv::test::waitUntil;

namespace {

class Evoking : public FederationFixture {
 protected:
  void joined() {
    start(kQuickConfig);
    create();
    crc->board()->fixedFederate = 2;
    lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  }

  // Runs `poll` on a thread of its own until the returned guard ends.
  struct Poller {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Poller() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  };
};

std::string registered(unsigned first, unsigned count) {
  std::string text;
  for (unsigned i = first; i < first + count; ++i) text += "registered p" + std::to_string(i) + "\n";
  return text;
}

// How a federate evokes: short calls that look at the rings, or long ones whose thread sleeps
// on them while messages keep coming.
struct EvokeForm {
  const char* name;
  void (*evoke)(zorv::LRC*);
};
const EvokeForm kForms[] = {
    {"short evokes", [](zorv::LRC* lrc) { lrc->evokeMultipleCallbacks(0.001, 0.01); }},
    {"long evokes", [](zorv::LRC* lrc) { lrc->evokeCallback(0.3); }},
};

class EvokingForms : public Evoking, public ::testing::WithParamInterface<EvokeForm> {};

TEST_P(EvokingForms, MessagesComeInOrderWhetherTheEvokingOrTheInputThreadReadsThem) {
  joined();
  constexpr unsigned kBurst = 60;
  // Sent while the test thread evokes, with pauses between the evoke calls: the evoking thread
  // and the input thread both read some of them.
  std::thread sender([&] {
    for (unsigned i = 0; i < kBurst; ++i) {
      if (!crc->send(19, "p" + std::to_string(i), {0})) return;
      if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool all = waitUntil(
      [&] {
        GetParam().evoke(lrc);
        return federate.lines().size() >= kBurst;
      },
      60000);
  sender.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(registered(0, kBurst), federate.joined());

  // Nobody evokes now: the input thread reads the next ones by itself once the evoking thread
  // has left the rings, and they wait in the queue, undelivered, until the next evoke.
  constexpr unsigned kQuiet = 5;
  for (unsigned i = kBurst; i < kBurst + kQuiet; ++i) ASSERT_TRUE(crc->send(19, "p" + std::to_string(i), {0}));
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == kQuiet; }, 10000));
  EXPECT_EQ(kBurst, federate.lines().size());
  ASSERT_TRUE(deliver(kBurst + kQuiet));
  EXPECT_EQ(registered(0, kBurst + kQuiet), federate.joined());
}

TEST_F(Evoking, WhatHasArrivedIsDeliveredAndToldPendingBeforeTheInputThreadMovesIt) {
  joined();
  // Stopped, the input thread stands for one that a busy host gives no processor: what comes
  // stays in the rings until an evoke call reads it.
  zorv::InputCommLRC* input = stack->inputManager();
  input->stopReadingInput();
  libtransport::RTITransport* transport = stack->transport();
  constexpr unsigned kPoints = 6;
  // Each registration result follows a membership notice, which makes no callback: the evoke
  // reads on past it.
  for (unsigned i = 0; i < kPoints; ++i) {
    ASSERT_TRUE(crc->send(15, "m" + std::to_string(i), {100u + i}));
    ASSERT_TRUE(crc->send(19, "p" + std::to_string(i), {0}));
  }
  ASSERT_TRUE(waitUntil([&] { return transport->getPending(libtransport::QT_LOW_LATENCY) == 2 * kPoints; }, 10000));
  struct Row {
    const char* call;
    std::function<bool()> evoke;
    std::size_t linesAfter;
    bool pending;
  };
  const std::vector<Row> rows = {
      {"evokeCallback(0)", [&] { return lrc->evokeCallback(0.0); }, 1, true},
      {"evokeCallback(0) again", [&] { return lrc->evokeCallback(0.0); }, 2, true},
      {"evokeMultipleCallbacks(0, 0)", [&] { return lrc->evokeMultipleCallbacks(0.0, 0.0); }, 3, true},
      {"evokeCallback(0.5)", [&] { return lrc->evokeCallback(0.5); }, 4, true},
      // Until the maximum, or until nothing is left: the last two, and nothing pending.
      {"evokeMultipleCallbacks(0, 30)", [&] { return lrc->evokeMultipleCallbacks(0.0, 30.0); }, kPoints, false},
      {"evokeCallback(0) with nothing left", [&] { return lrc->evokeCallback(0.0); }, kPoints, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(row.pending, row.evoke());
    EXPECT_EQ(row.linesAfter, federate.lines().size());
  }
  EXPECT_EQ(registered(0, kPoints), federate.joined());
  EXPECT_EQ(0u, transport->getPending(libtransport::QT_LOW_LATENCY));
  // The notices were dispatched on the way, in their places.
  EXPECT_EQ(kPoints, lrc->joinedFederates().size());

  // With callbacks disabled nothing is read for delivery, and nothing is told pending.
  ASSERT_TRUE(crc->send(19, "later", {0}));
  ASSERT_TRUE(waitUntil([&] { return transport->getPending(libtransport::QT_LOW_LATENCY) == 1; }, 10000));
  lrc->disableCallbacks();
  EXPECT_FALSE(lrc->evokeCallback(0.0));
  EXPECT_FALSE(lrc->evokeMultipleCallbacks(0.0, 1.0));
  EXPECT_EQ(kPoints, federate.lines().size());
  lrc->enableCallbacks();
  EXPECT_FALSE(lrc->evokeCallback(0.0));
  EXPECT_EQ("registered later", federate.lines().back());
  input->startReadingInput();
}

TEST_P(EvokingForms, RequestsOfAnotherThreadAreAnsweredWhileTheEvokingThreadWaits) {
  start(kQuickConfig);
  crc->board()->fixedFederate = 2;
  // One evoke after the other: short ones look at the rings; long ones sleep on them once
  // answers have come, and the answers to this thread's requests wake that thread.
  Poller poller;
  poller.thread = std::thread([&] {
    while (!poller.stop.load()) {
      lrc->evokeCallback(0.0);
      GetParam().evoke(lrc);
    }
  });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ("", thrown([&] { create(); }));
    EXPECT_EQ("", thrown([&] { lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}); }));
    EXPECT_TRUE(lrc->isJoined());
    EXPECT_EQ("", thrown([&] { lrc->resignFederationExecution(5, false); }));
    EXPECT_EQ("", thrown([&] { lrc->destroyFederationExecution(L"Restaurant"); }));
  }
}

TEST_F(Evoking, ARequestIsAnsweredWhileTheEvokingThreadSitsInACallback) {
  start(kQuickConfig);
  create();
  crc->board()->fixedFederate = 2;
  // The callback waits until the other thread's join has been answered: only the input thread
  // can read that answer.
  std::atomic<bool> joinDone{false};
  std::atomic<bool> waitedOut{false};
  federate.inside = [&] { waitedOut = !waitUntil([&] { return joinDone.load(); }, 20000); };
  Poller poller;
  poller.thread = std::thread([&] {
    while (!poller.stop.load()) lrc->evokeMultipleCallbacks(0.001, 0.01);
  });
  ASSERT_TRUE(crc->send(12, "Restaurant|HLAfloat64Time"));
  ASSERT_TRUE(waitUntil([&] { return federate.lines().size() >= 1; }, 10000));
  EXPECT_EQ("", thrown([&] { lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}); }));
  joinDone = true;
  poller.stop = true;
  poller.thread.join();
  EXPECT_FALSE(waitedOut.load());
  EXPECT_TRUE(lrc->isJoined());
}

// A federate that keeps taking its callbacks is reading, also while its rings wait unread: its
// input thread held up (stopped here, as a busy host may give it no processor for a while) and
// its evoke calls taking what came before. The CRC, writing one message after the other long
// past its dead-lock time-out, finds it reading, and it gets everything in order; once it takes
// nothing for that time, the CRC declares it lost.
TEST_F(Evoking, AFederateThatTakesItsCallbacksIsReadingWhileItsRingsWait) {
  start(kQuickConfig, 1, "CRC.TRANSPORT_DEADLOCK_TIMEOUT=1000\n");
  create();
  crc->board()->fixedFederate = 2;
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  constexpr unsigned kQueued = 30;
  for (unsigned i = 0; i < kQueued; ++i) ASSERT_TRUE(crc->send(19, "p" + std::to_string(i), {0}));
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == kQueued; }, 10000));
  zorv::InputCommLRC* input = stack->inputManager();
  input->stopReadingInput();
  libtransport::RTITransport* transport = stack->transport();
  libtransport::AddressMap* map = transport->getAddressMapPtr();
  // A callback taken every 100 ms for three times the time-out; meanwhile the CRC writes.
  for (unsigned i = 0; i < kQueued; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(crc->send(19, "q" + std::to_string(i), {0}));
    EXPECT_TRUE(lrc->evokeCallback(0.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(libtransport::ME_LRC_DISCONNECTED, map->getMyState());
  }
  EXPECT_EQ(registered(0, kQueued), federate.joined());
  EXPECT_EQ(kQueued, transport->getPending(libtransport::QT_LOW_LATENCY));
  // Nothing taken now: the CRC's next writes after the time-out declare the federate lost.
  for (unsigned i = 0; map->getMyState() != libtransport::ME_LRC_DISCONNECTED; ++i) {
    ASSERT_LT(i, 100u) << "not declared lost";
    ASSERT_TRUE(crc->send(19, "r" + std::to_string(i), {0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(kQueued, federate.lines().size());
}

// The callback queue is bounded: a federate that takes no callbacks gets the bound queued and
// the rest waits in its rings, which fill, so that their writers wait for room and the
// federate's evoking paces them. A batch taken lets the input thread read on to the bound, and
// the federate gets everything in order.
TEST_F(Evoking, TheCallbackQueueStopsAtItsBoundAndTheRestWaitsInTheRings) {
  joined();
  constexpr unsigned kBound = zorv::InputCommLRC::kCallbacksBound;
  constexpr unsigned kBatch = zorv::InputCommLRC::kCallbacksBatch;
  constexpr unsigned kBeyond = kBatch + 100;
  ASSERT_TRUE(crc->sendSeries(19, "p", kBound + kBeyond, {0}));
  libtransport::RTITransport* transport = stack->transport();
  auto ringed = [&] { return transport->getPending(libtransport::QT_LOW_LATENCY); };
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == kBound && ringed() == kBeyond; }, 10000))
      << lrc->countQueuedCallbacks() << " queued, " << ringed() << " in the ring";
  for (unsigned i = 0; i < kBatch; ++i) ASSERT_TRUE(lrc->evokeCallback(0.0)) << i;
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == kBound && ringed() == kBeyond - kBatch; }, 10000))
      << lrc->countQueuedCallbacks() << " queued, " << ringed() << " in the ring";
  for (unsigned i = kBatch; i < kBound + kBeyond && lrc->evokeCallback(1.0); ++i) {
  }
  EXPECT_EQ(registered(0, kBound + kBeyond), federate.joined());
  EXPECT_EQ(0u, ringed());
  EXPECT_NE(libtransport::ME_LRC_DISCONNECTED, transport->getAddressMapPtr()->getMyState());
}

TEST_P(EvokingForms, TheOwnEntryRemovedIsHeardWhileTheEvokingThreadKeepsWaiting) {
  joined();
  Poller poller;
  poller.thread = std::thread([&] {
    while (!poller.stop.load()) GetParam().evoke(lrc);
  });
  // Messages that make no callback keep the federate busy, so that a long evoke sleeps on the
  // rings when the entry goes.
  for (unsigned i = 0; i < 20; ++i) {
    ASSERT_TRUE(crc->send(15, "m" + std::to_string(i), {100u + i}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  libtransport::RTITransport* transport = stack->transport();
  ASSERT_EQ(0u, transport->getAddressMapPtr()->removeAbonent(transport->whoAmI()));
  // Only the input thread reports it, though the rings stay lent to the evoking thread; the
  // evoking thread then delivers the loss.
  EXPECT_TRUE(waitUntil([&] { return !stack->inputManager()->isReading(); }, 10000));
  EXPECT_TRUE(waitUntil([&] { return federate.lost.load() == 1; }, 10000));
  poller.stop = true;
  poller.thread.join();
  EXPECT_FALSE(lrc->isConnected());
  EXPECT_EQ(1, federate.lost.load());
}

INSTANTIATE_TEST_SUITE_P(Forms, EvokingForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<EvokeForm>& info) {
                           return std::string(info.param.name[0] == 's' ? "Short" : "Long");
                         });

TEST_F(Evoking, TheInputThreadStopsAndStartsWhileAThreadSleepsOnTheRings) {
  joined();
  zorv::InputCommLRC* input = stack->inputManager();
  std::atomic<bool> stop{false};
  std::thread evoker([&] {
    while (!stop.load()) lrc->evokeCallback(20.0);
  });
  // A callback after the quiet of the join: the next evoke waits in a federate that has just
  // heard something, and the input thread leaves the rings to its thread.
  ASSERT_TRUE(crc->send(19, "p0", {0}));
  ASSERT_TRUE(waitUntil([&] { return federate.lines().size() >= 1; }, 10000));
  // The input thread only leaves while the federate is warm; on a busy host the evoking thread
  // may come back after that, so messages that make no callback keep it warm until it leaves.
  bool away = false;
  for (unsigned i = 0; i < 200 && !away; ++i) {
    away = waitUntil([&] { return zorv::InputCommLRC::isAway(input); }, 50);
    if (!away) {
      ASSERT_TRUE(crc->send(15, "w" + std::to_string(i), {300u + i}));
    }
  }
  EXPECT_TRUE(away);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The stop ends the sleep; the evoking thread goes on waiting for callbacks, and delivers what
  // the input thread reads once it runs again.
  input->stopReadingInput();
  EXPECT_FALSE(input->isReading());
  ASSERT_TRUE(input->startReadingInput());
  ASSERT_TRUE(crc->send(19, "p1", {0}));
  EXPECT_TRUE(waitUntil([&] { return federate.lines().size() >= 2; }, 10000));
  stop = true;
  ASSERT_TRUE(crc->send(19, "p2", {0}));
  evoker.join();
  EXPECT_EQ(registered(0, 3), federate.joined());
}

}  // namespace
