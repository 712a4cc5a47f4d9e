// Connection loss, heartbeats and callback delivery: the federate hears of each loss exactly
// once under either callback model, whoever notices it first; the losses of others are not
// its own; callbacks obey the switches and time-outs of the evoke calls.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "lrc/core/FaultMgrLRC.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "messages/MsgName.h"
#include "tests/support/Process.h"
#include "transport/AddressMap.h"
#include "transport/RTITransport.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using ltest::CountingAmbassador;
using ltest::CrcBoard;
using ltest::FakeCrc;
using zorv::FederateStack;
using zorv::LRC;
using zorv::test::waitUntil;

namespace {

const char* const kQuickConfig =
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
    "LRC.PENDING_CRC_DATA_TIMEOUT=1000\n"
    "LRC.HEARTBEAT_INTERVAL=1000\n";

struct Federate {
  explicit Federate(unsigned model) : stack(std::make_unique<FederateStack>()), model(model) {
    stack->build();
    stack->lrc()->connect(&ambassador, model, L"");
  }
  LRC& lrc() { return *stack->lrc(); }
  // Lets callbacks be delivered for a while under either model.
  void pump(double seconds) {
    if (model == LRC::kEvoked)
      lrc().evokeMultipleCallbacks(seconds, seconds);
    else
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  bool heardLoss(int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
      pump(0.1);
      if (ambassador.lost.load() > 0) return true;
    }
    return false;
  }
  std::unique_ptr<FederateStack> stack;
  CountingAmbassador ambassador;
  unsigned model;
};

class LossUnderModel : public ::testing::TestWithParam<unsigned> {};

// The host's daemon has got through its start: it listens on its low-latency port (this test's
// network is its own). A daemon still starting when the CRC dies finds no CRC and stops.
bool daemonListens() {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.find(':');
    if (colon != std::string::npos && state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == 4000)
      return true;
  }
  return false;
}

std::string modelName(const ::testing::TestParamInfo<unsigned>& info) {
  return info.param == LRC::kImmediate ? "Immediate" : "Evoked";
}

}  // namespace

TEST_P(LossUnderModel, TheCrcsDeathIsHeardOnce) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  Federate federate(GetParam());
  ASSERT_TRUE(waitUntil(daemonListens, 30000));
  crc.kill();
  EXPECT_TRUE(federate.heardLoss());
  federate.pump(1.0);
  EXPECT_EQ(1, federate.ambassador.lost.load());
  EXPECT_FALSE(federate.lrc().isConnected());
}

TEST_P(LossUnderModel, AForcedDisconnectIsHeardOnce) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  Federate federate(GetParam());
  ASSERT_TRUE(federate.stack->faultManager()->setJoined(1, 2));
  // The CRC's notice and the transport's event about the own entry both arrive.
  ASSERT_TRUE(crc.act(&CrcBoard::sendLostToLast));
  EXPECT_TRUE(federate.heardLoss());
  federate.pump(1.0);
  EXPECT_EQ(1, federate.ambassador.lost.load());
  // Whichever came first describes the fault.
  EXPECT_TRUE(federate.ambassador.lastFault() == L"declared lost by the test" ||
              federate.ambassador.lastFault() == L"The connection to the central RTI component is lost");
  EXPECT_FALSE(federate.lrc().isConnected());
  EXPECT_FALSE(federate.stack->faultManager()->heartbeatRunning());
}

TEST_P(LossUnderModel, TheOwnEntryRemovedEndsReadingAndIsHeardOnce) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  Federate federate(GetParam());
  libtransport::RTITransport* transport = federate.stack->transport();
  ASSERT_EQ(0u, transport->getAddressMapPtr()->removeAbonent(transport->whoAmI()));
  EXPECT_TRUE(federate.heardLoss());
  // The input thread ends instead of spinning on a transport that has no entry.
  EXPECT_TRUE(waitUntil([&] { return !federate.stack->inputManager()->isReading(); }, 5000));
  federate.pump(0.5);
  EXPECT_EQ(1, federate.ambassador.lost.load());
}

INSTANTIATE_TEST_SUITE_P(Models, LossUnderModel, ::testing::Values(LRC::kImmediate, LRC::kEvoked), modelName);

TEST(LrcLoss, ANeighboursLossIsNotTheFederates) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  CrcBoard* board = ttest::sharedArray<CrcBoard>(1);
  zorv::test::Child neighbour = zorv::test::Child::fork([board] {
    itest::Abonent other("neighbour");
    if (other.joinAs(3, 1) != 0) return 1;
    board->neighbourHost = other.id().host;
    board->neighbourLocal = other.id().local;
    board->ready = 1;
    while (board->stop.load() == 0) usleep(10000);
    return 0;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->ready.load() == 1; }, {&neighbour}, 10000));
  Federate federate(LRC::kEvoked);
  ASSERT_TRUE(federate.stack->faultManager()->setJoined(1, 2));
  crc.board()->neighbourHost = board->neighbourHost.load();
  crc.board()->neighbourLocal = board->neighbourLocal.load();
  ASSERT_TRUE(crc.act(&CrcBoard::markNeighbourLost));
  federate.pump(1.0);
  EXPECT_EQ(0, federate.ambassador.lost.load());
  EXPECT_TRUE(federate.lrc().isConnected());
  EXPECT_TRUE(federate.stack->faultManager()->heartbeatRunning());
  board->stop = 1;
  EXPECT_EQ(0, neighbour.waitExitCode(10000));
}

TEST(LrcLoss, ANoticeFromAnAbonentThatIsNotTheCrcIsDropped) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  // The impostor is forked before this process has threads of its own; it learns its target
  // through the board.
  CrcBoard* board = ttest::sharedArray<CrcBoard>(1);
  zorv::test::Child impostor = zorv::test::Child::fork([board] {
    itest::Abonent other("impostor");
    if (other.joinAs(3, 1) != 0) return 1;
    board->ready = 1;
    if (!waitUntil([board] { return board->neighbourLocal.load() != 0 || board->stop.load() != 0; }, 20000)) return 2;
    libtransport::sAbonentID_t target;
    target.host = board->neighbourHost.load();
    target.local = static_cast<std::uint8_t>(board->neighbourLocal.load());
    zorv::MsgName notice(zorv::MsgName::TYPE_4, L"forged", 0, 0);
    const char* bytes = notice.pack();
    return static_cast<int>(other.transport->putMessage(bytes, notice.packedSize(), target, libtransport::DT_RELIABLE,
                                                        libtransport::QT_LOW_LATENCY, 1000000));
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->ready.load() == 1; }, {&impostor}, 10000));
  Federate federate(LRC::kEvoked);
  const libtransport::sAbonentID_t target = federate.stack->transport()->whoAmI();
  board->neighbourHost = target.host;
  board->neighbourLocal = target.local;
  EXPECT_EQ(0, impostor.waitExitCode(10000));
  EXPECT_TRUE(waitUntil([] { return ltest::lrcLogs().find("claims to come from the CRC") != std::string::npos; },
                        5000));
  federate.pump(0.3);
  EXPECT_EQ(0, federate.ambassador.lost.load());
  EXPECT_TRUE(federate.lrc().isConnected());
}

TEST(LrcHeartbeats, ReachTheCrcAtTheIntervalWhileJoined) {
  // The heartbeat thread times its own sends (statistics at the summary level): on a busy
  // machine one heartbeat may come late and the next on time, so the times they come at say
  // nothing of how soon they were sent.
  auto home = ltest::makeHome(std::string(kQuickConfig) + "LRC.STATISTICS_LEVEL=ИТОГ\nLRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
  FakeCrc crc;
  {
    Federate federate(LRC::kEvoked);
    ASSERT_TRUE(federate.stack->faultManager()->setJoined(7, 9));
    ASSERT_TRUE(waitUntil([&] { return crc.board()->heartbeats.load() >= 3; }, 10000));
    EXPECT_EQ(7u, crc.board()->heartbeatFederation.load());
    EXPECT_EQ(9u, crc.board()->heartbeatFederate.load());
    federate.stack->faultManager()->setResigned();
    federate.stack->faultManager()->reapHeartbeat();
    EXPECT_FALSE(federate.stack->faultManager()->heartbeatRunning());
  }
  // Never sooner than the interval (later is the machine's business).
  const std::string log = ltest::lrcLogs();
  const std::string shortest = "Heartbeat intervals: shortest ";
  const std::size_t at = log.find(shortest);
  ASSERT_NE(std::string::npos, at) << log;
  EXPECT_GE(std::stoul(log.substr(at + shortest.size())), 990u) << log.substr(at, 80);
}

TEST(LrcHeartbeats, NoneWhenTheCrcDoesNotWantThem) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  crc.board()->capabilities = 0;
  Federate federate(LRC::kEvoked);
  const int threads = zorv::test::threadCount();
  ASSERT_TRUE(federate.stack->faultManager()->setJoined(1, 2));
  EXPECT_EQ(threads, zorv::test::threadCount());
  federate.pump(1.5);
  EXPECT_EQ(0u, crc.board()->heartbeats.load());
}

TEST(LrcCallbacks, FederateInternalErrorEndsInTheReportAnythingElseReachesTheEvoker) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  {
    Federate federate(LRC::kEvoked);
    federate.ambassador.throwKind = 1;
    ASSERT_TRUE(crc.act(&CrcBoard::sendLostOnly));
    EXPECT_TRUE(federate.heardLoss());
    EXPECT_TRUE(waitUntil([] { return ltest::lrcLogs().find("connectionLost reported an exception") != std::string::npos; },
                          5000));
  }
  {
    Federate federate(LRC::kEvoked);
    federate.ambassador.throwKind = 2;
    ASSERT_TRUE(crc.act(&CrcBoard::sendLostOnly));
    bool thrown = false;
    for (int i = 0; i < 50 && !thrown; ++i) {
      try {
        federate.lrc().evokeCallback(0.1);
      } catch (const std::runtime_error&) {
        thrown = true;
      }
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(1, federate.ambassador.lost.load());
  }
}

TEST(LrcCallbacks, TheCallbackThreadSurvivesAFederatesException) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  Federate federate(LRC::kImmediate);
  federate.ambassador.throwKind = 2;
  ASSERT_TRUE(crc.act(&CrcBoard::sendLostOnly));
  EXPECT_TRUE(federate.heardLoss());
  EXPECT_TRUE(waitUntil([] { return ltest::lrcLogs().find("let an unexpected exception escape") != std::string::npos; },
                        5000));
  // The thread goes on: its stop at disconnect still finds it waiting on the queue.
  federate.lrc().disconnect();
}

TEST(LrcCallbacks, DisabledCallbacksWaitUntilEnabled) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  Federate federate(LRC::kEvoked);
  federate.lrc().disableCallbacks();
  ASSERT_TRUE(crc.act(&CrcBoard::sendLostOnly));
  ASSERT_TRUE(waitUntil([&] { return federate.lrc().countQueuedCallbacks() == 1; }, 5000));
  EXPECT_FALSE(federate.lrc().evokeCallback(0));
  EXPECT_FALSE(federate.lrc().evokeMultipleCallbacks(0, 0));
  federate.lrc().evokeCallback(0.3);
  EXPECT_EQ(0, federate.ambassador.lost.load());
  federate.lrc().enableCallbacks();
  EXPECT_FALSE(federate.lrc().evokeCallback(0.5));
  EXPECT_EQ(1, federate.ambassador.lost.load());
}

TEST(LrcCallbacks, EvokeTimeOutsAreClampedNotWrapped) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  Federate federate(LRC::kEvoked);
  // Nothing queued: these return at once.
  for (double seconds : {-1.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(federate.lrc().evokeCallback(seconds));
    EXPECT_FALSE(federate.lrc().evokeMultipleCallbacks(seconds, seconds));
  }
  // 4295 s is just beyond 2^32 microseconds: wrapped, it would wait 33 ms and miss the
  // callback that comes later.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    crc.act(&CrcBoard::sendLostOnly);
  });
  federate.lrc().evokeCallback(4295.0);
  later.join();
  EXPECT_EQ(1, federate.ambassador.lost.load());
}

TEST(LrcCallbacks, EvokeIsRefusedFromWithinACallbackOnlyOnTheDeliveringThread) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  struct Reentrant : CountingAmbassador {
    LRC* lrc = nullptr;
    bool refused = false;
    void connectionLost(std::wstring const& fault) override {
      CountingAmbassador::connectionLost(fault);
      try {
        lrc->evokeCallback(0);
      } catch (const rti1516e::CallNotAllowedFromWithinCallback&) {
        refused = true;
      }
    }
  };
  auto stack = std::make_unique<FederateStack>();
  stack->build();
  Reentrant federate;
  federate.lrc = stack->lrc();
  stack->lrc()->connect(&federate, LRC::kEvoked, L"");
  ASSERT_TRUE(crc.act(&CrcBoard::sendLostOnly));
  for (int i = 0; i < 50 && federate.lost.load() == 0; ++i) stack->lrc()->evokeCallback(0.1);
  EXPECT_TRUE(federate.refused);
  // Outside the callback the call is accepted again.
  EXPECT_NO_THROW(stack->lrc()->evokeCallback(0));
}

namespace {

// The statistics lines each part writes when the stack is taken down, at the summary level:
// the input thread's dispatches, the callbacks delivered, the heartbeats and, from the second
// heartbeat on, their intervals.
const char* const kStatisticsConfig =
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
    "LRC.PENDING_CRC_DATA_TIMEOUT=1000\n"
    "LRC.STATISTICS_LEVEL=ИТОГ\n"
    "LRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n";

unsigned countOf(const std::string& text, const std::string& what) {
  unsigned n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(LrcStatistics, EachPartWritesItsLineOfWhatItDid) {
  auto home = ltest::makeHome(std::string(kStatisticsConfig) + "LRC.HEARTBEAT_INTERVAL=1000\n");
  FakeCrc crc;
  {
    Federate federate(LRC::kEvoked);
    ASSERT_TRUE(federate.stack->faultManager()->setJoined(1, 2));
    ASSERT_TRUE(waitUntil([&] { return crc.board()->heartbeats.load() >= 2; }, 10000));
    federate.stack->faultManager()->setResigned();
    // A list of federations comes in and is delivered as a callback.
    ASSERT_TRUE(crc.send(12, "Restaurant|HLAfloat64Time"));
    ASSERT_TRUE(waitUntil(
        [&] {
          federate.pump(0.05);
          return federate.ambassador.joined().find("list") != std::string::npos;
        },
        10000))
        << federate.ambassador.joined();
  }
  const std::string log = ltest::lrcLogs();
  EXPECT_EQ(1u, countOf(log, "InputCommLRC.logStatistics Low-latency and control input: ")) << log;
  EXPECT_EQ(1u, countOf(log, "LRC.logStatistics Callbacks: 1 delivered")) << log;
  EXPECT_EQ(1u, countOf(log, "FaultMgrLRC.logStatistics Heartbeats: ")) << log;
  EXPECT_EQ(1u, countOf(log, "FaultMgrLRC.logStatistics Heartbeat intervals: ")) << log;
}

TEST(LrcStatistics, OneHeartbeatGivesNoIntervalsAndNoCallbackNoLine) {
  auto home = ltest::makeHome(std::string(kStatisticsConfig) + "LRC.HEARTBEAT_INTERVAL=5000\n");
  FakeCrc crc;
  {
    Federate federate(LRC::kEvoked);
    ASSERT_TRUE(federate.stack->faultManager()->setJoined(1, 2));
    ASSERT_TRUE(waitUntil([&] { return crc.board()->heartbeats.load() >= 1; }, 10000));
    federate.stack->faultManager()->setResigned();
  }
  const std::string log = ltest::lrcLogs();
  EXPECT_EQ(1u, countOf(log, "FaultMgrLRC.logStatistics Heartbeats: 1 sent")) << log;
  EXPECT_EQ(0u, countOf(log, "Heartbeat intervals")) << log;
  EXPECT_EQ(0u, countOf(log, "Callbacks: ")) << log;
}
