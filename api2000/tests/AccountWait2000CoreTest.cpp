// An interaction that waits for the CRC's account of who receives its class releases the LRC
// mutex meanwhile, as the 2000 core builds it (joined through crc in this process): a save that
// begins before the account is read refuses each form of the send, as it would have at its
// start. The input thread stands, so that the test reads the rings through evoke calls one
// message at a time: the save's initiation, which crc sends before the account, is taken first.
#include <gtest/gtest.h>

#include <RTI/LogicalTimeFactory.h>
#include <RTI/NullFederateAmbassador.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api2000/tests/ExceptionName2000.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

namespace {

using zorv::test::waitUntil;

const char* const kDock = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Dock" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Bell" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive"
        dimensions="NA"/>
  </interactionClass>
</interactions>
<transportations>
  <transportation name="HLAreliable"/>
  <transportation name="HLAbestEffort"/>
</transportations>
</objectModel>
)xml";

std::string thrown(const std::function<void()>& call) { return a2000::classThrownBy(call); }

// One send on a thread of its own: its thread id once it runs, and what it threw.
class Sender {
 public:
  explicit Sender(std::function<void()> send)
      : m_thread([this, send] {
          m_tid = static_cast<pid_t>(::syscall(SYS_gettid));
          const std::string outcome = thrown(send);
          std::lock_guard<std::mutex> lock(m_lock);
          m_outcome = outcome;
          m_done = true;
        }) {}
  ~Sender() {
    if (m_thread.joinable()) m_thread.join();
  }
  pid_t tid() const { return m_tid.load(); }
  bool done() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_done;
  }
  std::string outcome() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_outcome;
  }

 private:
  std::atomic<pid_t> m_tid{0};
  mutable std::mutex m_lock;
  bool m_done = false;
  std::string m_outcome;
  std::thread m_thread;
};

TEST(AccountWait2000Core, ASaveThatBeginsDuringTheWaitRefusesEveryFormOfTheSend) {
  zorv::test::FederationConfig config;
  // The wait for an account lasts at most this long (the largest the parameter takes).
  config.lrc =
      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n"
      "RTI_SERVICES.USE_DDM=ДА\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n";
  zorv::test::Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  ASSERT_TRUE(zorv::test::writeTextFile("dock.xml", kDock));
  rti1516::NullFederateAmbassador told;
  auto stack = std::make_unique<zorv::FederateStack>();
  stack->build();
  zorv::LRC* lrc = stack->lrc();
  lrc->connect(&told, zorv::LRC::kEvoked, L"");
  lrc->createFederationExecution(L"Dock", {L"dock.xml"}, L"", L"");
  const std::uint32_t self = lrc->joinFederationExecution(L"self", L"Harbour", L"Dock", {});
  ASSERT_NE(0u, lrc->capabilities() & zorv::LRC::kCapabilitySubscriberAccounts);
  zorv::OMmgrLRC* om = stack->objectManager();
  const std::uint32_t bell = lrc->getInteractionClassId(L"Bell");
  const rti1516::VariableLengthData tag("t", 1);
  std::unique_ptr<rti1516::LogicalTime> time =
      rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"")->makeLogicalTime();

  // From here on the test reads the rings. The save is asked for before the class is
  // published, so crc initiates it before it tells the account.
  stack->inputManager()->stopReadingInput();
  lrc->requestFederationSave(L"during");
  stack->declarationManager()->publishInteractionClass(bell);
  const std::string accountTold = "Publisher " + std::to_string(self) +
                                  " of federation execution \"Dock\" told that the account of who receives its "
                                  "interaction class " + std::to_string(bell) + " is complete";
  ASSERT_TRUE(waitUntil([&] { return federation.crcLog().find(accountTold) != std::string::npos; }, 10000))
      << federation.crcLog();

  std::vector<std::unique_ptr<Sender>> senders;
  senders.push_back(std::make_unique<Sender>([&] { om->sendInteraction(bell, {}, tag); }));
  senders.push_back(std::make_unique<Sender>([&] { om->sendInteraction(bell, {}, tag, *time); }));
  senders.push_back(std::make_unique<Sender>([&] { om->sendInteractionWithRegions(bell, {}, {}, tag, nullptr); }));
  // Each sleeps in the object manager's wait for the account (a futex inside it).
  const auto from = reinterpret_cast<unsigned long>(om);
  const auto waiting = [&] {
    for (const auto& s : senders) {
      unsigned long address = 0;
      if (s->done() || s->tid() == 0 ||
          zorv::test::blockedInSyscall(::getpid(), s->tid(), &address) != SYS_futex || address < from ||
          address >= from + sizeof(zorv::OMmgrLRC))
        return false;
    }
    return true;
  };
  const auto states = [&] {
    std::string out;
    for (const auto& s : senders)
      out += s->done() ? "returned (" + s->outcome() + "); "
                       : "call " + std::to_string(zorv::test::blockedInSyscall(::getpid(), s->tid())) + "; ";
    return out;
  };
  ASSERT_TRUE(waitUntil(waiting, 10000)) << states();

  // The initiation comes first: the federate is told, and the save is under way.
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc->evokeCallback(0.0);
        return lrc->isSaving();
      },
      10000));
  ASSERT_TRUE(waiting()) << states();
  // Then the account: each send goes on, into the save.
  EXPECT_TRUE(waitUntil(
      [&] {
        lrc->evokeCallback(0.0);
        for (const auto& s : senders)
          if (!s->done()) return false;
        return true;
      },
      10000))
      << states();
  for (const auto& s : senders) EXPECT_EQ("SaveInProgress", s->outcome());
  senders.clear();

  lrc->federateSaveBegun();
  lrc->federateSaveComplete(false);
  stack->inputManager()->startReadingInput();
  EXPECT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.0, 0.05);
        return !lrc->isSaving();
      },
      10000));
  lrc->resignFederationExecution(5, false);
  stack.reset();
}

}  // namespace
