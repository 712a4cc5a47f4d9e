// A joined federate whose daemon has paced it, against the scripted CRC (of this host) and the
// stand-in daemon (which writes down the frames it takes for other hosts): the federate's
// interaction for a subscriber of another host waits in the user's thread while its heartbeats
// go on and its input thread reads and answers, the CRC's questions as well as a query in the
// name of an abonent of another host (what it sends in answer does not wait: waiting, it would
// read nothing, and its writers would take it for stuck); nobody declares it lost. Once the mark
// clears the interaction goes. Still paced at the send time-out, the call fails with an
// exception that says why, and nothing of the interaction went.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <RTI/Exception.h>

#include <atomic>
#include <string>
#include <thread>

#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/RTImessageFactory.h"
#include "tests/support/Process.h"
#include "transport/AddressMap.h"
#include "transport/RTITransport.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using ltest::kQuickConfig;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kActive = 0x80000000u;
constexpr std::uint32_t kSelf = 2, kFarFederate = 5, kFederation = 1;
// The host of the far subscriber, whose abonent is that host's local 1.
const char* const kFarHost = "10.213.0.2";

// What the prober (another process of this host) is told and did.
struct ProbeBoard {
  std::atomic<int> ready{0}, go{0}, stop{0}, done{0};
  std::atomic<std::uint32_t> interactionClass{0};
  std::atomic<std::uint32_t> result{99};
};

class PacedFederate : public ltest::FederationFixture {
 protected:
  void TearDown() override {
    stack.reset();
    if (daemon.running()) {
      daemon.signal(SIGTERM);
      EXPECT_EQ(0, daemon.waitExitCode(10000));
    }
  }

  // Frames the stand-in daemon took for the far subscriber's abonent.
  std::size_t farFrames() const {
    std::size_t n = 0;
    for (const auto& f : home->daemonFrames())
      if (f.find(" to=" + std::string(kFarHost) + ":1 ") != std::string::npos) ++n;
    return n;
  }

  // The stand-in daemon as bin/pdex (started here, so that it is ended here: it stays until it
  // is told to go), the scripted CRC, the prober (forked before this process has threads of its
  // own), and the federate joined as federate 2 with the far subscriber of the interaction
  // class: federate 5 on another host, as that host's daemon would enter it. One interaction
  // has reached the far host.
  void joinedWithFarSubscriber(const std::string& lrcLines) {
    home = std::make_unique<itest::Home>(std::string(kQuickConfig) + lrcLines, true);
    ::symlink(ZORV_TEST_HOME "/resources/xml", home->file("resources/xml").c_str());
    ::symlink(ZORV_TEST_HOME "/resources/bin", home->file("resources/bin").c_str());
    daemon = home->startDaemon();
    ASSERT_EQ(static_cast<std::uint32_t>(libtransport::ME_PDEX), itest::entryState(0));
    crc = std::make_unique<ltest::FakeCrc>();
    crc->board()->fixedFederate = kSelf;
    // Another process of this host puts a query to the federate in the name of the far
    // subscriber's abonent: the federate's input thread answers it there, through the daemon.
    probe = ttest::sharedArray<ProbeBoard>(1);
    ProbeBoard* board = probe;
    prober = zorv::test::Child::fork([board] {
      itest::Abonent other("prober");
      if (other.joinAs(3, kFederation) != 0) return 1;
      board->ready = 1;
      if (!waitUntil([board] { return board->go.load() != 0 || board->stop.load() != 0; }, 120000)) return 2;
      if (board->stop.load() != 0) return 0;
      libtransport::sAbonentID_t federate, far;
      if (other.transport->getAbonentID({kSelf, kFederation}, federate) != 0) return 3;
      far.host = inet_addr(kFarHost);
      far.local = 1;
      zorv::MsgLong query(zorv::MsgLong::TYPE_94, board->interactionClass.load(), 0, 0);
      const char* bytes = query.pack();
      board->result = other.transport->putMessage(bytes, query.packedSize(), federate, libtransport::DT_RELIABLE,
                                                  libtransport::QT_LOW_LATENCY, 1000000, far);
      board->done = 1;
      return 0;
    });
    ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return probe->ready.load() == 1; }, {&prober}, 20000));
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&federate, zorv::LRC::kEvoked, L"");
    create();
    ASSERT_EQ(kSelf, lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}));
    map = stack->transport()->getAddressMapPtr();
    ASSERT_EQ(0u, map->addHost(inet_addr(kFarHost)));
    ASSERT_EQ(0u,
              map->modifyRemoteAbonents(itest::remoteMembers(inet_addr(kFarHost), 1, kFarFederate, kFederation)));
    om = stack->objectManager();
    seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
    stack->declarationManager()->publishInteractionClass(seated);
    ASSERT_TRUE(crc->send(56, "", {seated | kActive, kFarFederate}));
    // The CRC asks the federate about itself from now on, all along: once the first answer
    // came, the notice before the question was taken too.
    crc->board()->askInfoOften = 1;
    ASSERT_TRUE(waitUntil([&] { return crc->board()->infoAnswers.load() > 0; }, 20000));
    EXPECT_EQ("", ltest::thrown([&] { om->sendInteraction(seated, {}, tag); }));
    ASSERT_TRUE(waitUntil([&] { return farFrames() > 0; }, 20000));
    ASSERT_EQ(1u, farFrames());
    own = stack->transport()->whoAmI().local;
  }

  void endProber() {
    probe->stop = 1;
    EXPECT_EQ(0, prober.waitExitCode(20000));
  }

  zorv::test::Child daemon, prober;
  ProbeBoard* probe = nullptr;
  libtransport::AddressMap* map = nullptr;
  zorv::OMmgrLRC* om = nullptr;
  std::uint32_t seated = 0;
  std::uint8_t own = 0;
  const hlaapi::VariableLengthData tag{"t", 1};
};

}  // namespace

// Paced, the call waits in its thread while heartbeats and the input thread go on, longer than
// any reader may read nothing before it is declared lost; the input thread's answer to the far
// abonent goes at once. Once the mark clears the interaction goes.
TEST_F(PacedFederate, ItsUserWaitsWhileHeartbeatsAndTheInputThreadGoOn) {
  joinedWithFarSubscriber("LRC.HEARTBEAT_INTERVAL=1000\nLRC.NETWORK_SEND_ATTEMPTS=60\n");
  if (HasFatalFailure()) return;
  map->setPaced(own, true);
  std::atomic<int> returned{0};
  std::string thrownName = "none yet";
  std::thread user([&] {
    thrownName = ltest::thrown([&] { om->sendInteraction(seated, {}, tag); });
    returned = 1;
  });
  const unsigned heartbeats = crc->board()->heartbeats.load();
  const unsigned answers = crc->board()->infoAnswers.load();
  probe->interactionClass = seated;
  probe->go = 1;
  EXPECT_TRUE(waitUntil([&] { return probe->done.load() != 0; }, 20000));
  EXPECT_EQ(0u, probe->result.load());
  EXPECT_TRUE(waitUntil([&] { return farFrames() > 1 || returned.load() != 0; }, 20000));
  EXPECT_EQ(2u, farFrames()) << "the input thread's answer";
  EXPECT_TRUE(waitUntil([&] { return crc->board()->heartbeats.load() >= heartbeats + 4 || returned.load() != 0; },
                        60000));
  EXPECT_GE(crc->board()->heartbeats.load(), heartbeats + 4);
  EXPECT_GT(crc->board()->infoAnswers.load(), answers);
  EXPECT_EQ(0, returned.load()) << "the interaction went while paced";
  map->setPaced(own, false);
  user.join();
  EXPECT_EQ("", thrownName);
  EXPECT_TRUE(waitUntil([&] { return farFrames() >= 3; }, 20000));
  EXPECT_EQ(3u, farFrames());
  EXPECT_EQ(0, federate.lost.load());
  EXPECT_TRUE(lrc->isConnected());
  EXPECT_EQ(0, prober.waitExitCode(20000));
}

// Still paced at the send time-out (the put time-out of a second times three attempts), the
// call fails and says why; nothing of the interaction went: the next one is the only frame more.
TEST_F(PacedFederate, ACallStillPacedAtTheSendTimeOutFailsAndSaysWhy) {
  joinedWithFarSubscriber("LRC.NETWORK_SEND_ATTEMPTS=3\n");
  if (HasFatalFailure()) return;
  endProber();
  map->setPaced(own, true);
  std::string text;
  EXPECT_EQ("RTIinternalError", ltest::thrown([&] { om->sendInteraction(seated, {}, tag); }, &text));
  EXPECT_EQ("The message was not accepted: a host it addresses takes data more slowly than it is sent, and had no "
            "room for it within 3000 ms; nothing of it was sent",
            text);
  map->setPaced(own, false);
  EXPECT_EQ("", ltest::thrown([&] { om->sendInteraction(seated, {}, tag); }));
  EXPECT_TRUE(waitUntil([&] { return farFrames() >= 2; }, 20000));
  EXPECT_EQ(2u, farFrames());
  EXPECT_EQ(0, federate.lost.load());
}
