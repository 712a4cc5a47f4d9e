// An interaction that waits for the CRC's account of who receives its class releases the LRC
// mutex meanwhile: a save or a restore may begin before it goes on. Against the scripted CRC
// (which sends the account only when told) with a MOM agent: each form of the send, blocked in
// its wait while the save or restore begins, is refused as it would have been at its start,
// and the MOM interactions the agent lets through then still go.
#include <gtest/gtest.h>

#include <RTI/Exception.h>
#include <RTI/time/HLAfloat64Time.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "tests/support/Process.h"

namespace {

using zorv::test::waitUntil;

// The wait for an account lasts at most this long (the largest the parameter takes), so that it
// holds while the test begins the save or restore. A restore drops the account that comes
// meanwhile: there the wait ends at this bound.
const std::string kConfig = std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n") +
                            "LRC.PENDING_CRC_DATA_TIMEOUT=10000\n"
                            "RTI_SERVICES.USE_DDM=ДА\n"
                            "RTI_SERVICES.USE_SAVE_RESTORE=ДА\n";

// One send on a thread of its own: its thread id once it runs, and what it threw.
class Sender {
 public:
  explicit Sender(std::function<void()> send)
      : m_thread([this, send] {
          m_tid = static_cast<pid_t>(::syscall(SYS_gettid));
          std::string text;
          const std::string name = ltest::thrown(send, &text);
          std::lock_guard<std::mutex> lock(m_lock);
          m_outcome = name.empty() ? "" : name + ": " + text;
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
  std::string outcome() {
    if (m_thread.joinable()) m_thread.join();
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

class AccountWait : public ltest::FederationFixture {
 protected:
  void TearDown() override {
    senders.clear();
    stack.reset();
  }

  void joinSelf() {
    start(kConfig, 1 | zorv::LRC::kCapabilityMOM | zorv::LRC::kCapabilitySubscriberAccounts);
    create();
    self = lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
    dm = stack->declarationManager();
    om = stack->objectManager();
    agent = lrc->momAgent();
    ASSERT_NE(nullptr, agent);
    ASSERT_NE(nullptr, stack->ddm());
    seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
  }

  // Published anew, so that its interactions wait for the CRC's account again.
  void publishAwaiting(std::uint32_t interactionClass) {
    dm->unpublishInteractionClass(interactionClass);
    dm->publishInteractionClass(interactionClass);
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::IntClassPublicationLRC* publication = dm->findPublishedInteraction(interactionClass);
    ASSERT_NE(nullptr, publication);
    ASSERT_EQ(1u, publication->accountsAwaited());
  }

  void send(const char* what, std::function<void()> call) {
    names.push_back(what);
    senders.push_back(std::make_unique<Sender>(std::move(call)));
  }

  // Every sender sleeps in the object manager's wait for the account (a futex inside it), not
  // on the LRC mutex or anywhere else.
  bool allWaitingForTheAccount() {
    const auto from = reinterpret_cast<unsigned long>(om);
    for (const auto& s : senders) {
      unsigned long address = 0;
      if (s->done() || s->tid() == 0) return false;
      if (zorv::test::blockedInSyscall(::getpid(), s->tid(), &address) != SYS_futex) return false;
      if (address < from || address >= from + sizeof(zorv::OMmgrLRC)) return false;
    }
    return true;
  }
  std::string states() {
    std::string out;
    for (std::size_t i = 0; i < senders.size(); ++i) {
      unsigned long address = 0;
      const long call = senders[i]->done() ? -2 : zorv::test::blockedInSyscall(::getpid(), senders[i]->tid(), &address);
      out += std::string(names[i]) + (senders[i]->done() ? ": returned (" + senders[i]->outcome() + ")"
                                                         : ": call " + std::to_string(call)) + "; ";
    }
    return out;
  }

  // Delivers callbacks until the condition holds.
  bool evokeUntil(const std::function<bool()>& condition) {
    return waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          return condition();
        },
        10000);
  }

  bool fromCrc(zorv::RTImessage& message) {
    message.setSourceFederate(lrc->federationHandle(), 0);
    const char* bytes = message.pack();
    return bytes && crc->sendRaw(bytes, message.packedSize());
  }

  // What each sender ended with, in the order started; the senders are gone afterwards.
  std::vector<std::string> outcomes() {
    std::vector<std::string> out;
    for (auto& s : senders) out.push_back(s->outcome());
    senders.clear();
    names.clear();
    return out;
  }

  void allForms(std::uint32_t interactionClass) {
    send("receive order", [=] { om->sendInteraction(interactionClass, {}, tag); });
    send("time stamped", [=] { om->sendInteraction(interactionClass, {}, tag, hlaapi::HLAfloat64Time(3.0)); });
    send("with regions", [=] { om->sendInteractionWithRegions(interactionClass, {}, {}, tag, nullptr); });
  }

  std::uint32_t self = 0, seated = 0;
  zorv::DMmgrLRC* dm = nullptr;
  zorv::OMmgrLRC* om = nullptr;
  zorv::MOM_LRC* agent = nullptr;
  const hlaapi::VariableLengthData tag{"t", 1};
  std::vector<const char*> names;
  std::vector<std::unique_ptr<Sender>> senders;
};

TEST_F(AccountWait, ASaveThatBeginsDuringTheWaitRefusesTheInteractionAsAtItsStart) {
  ASSERT_NO_FATAL_FAILURE(joinSelf());
  const std::uint32_t saveBegun = agent->served(zorv::MOM_LRC::I_SAVE_BEGUN).interactionClass;
  ASSERT_NO_FATAL_FAILURE(publishAwaiting(seated));
  ASSERT_NO_FATAL_FAILURE(publishAwaiting(saveBegun));
  allForms(seated);
  send("a MOM interaction the agent lets through", [&] { om->sendInteraction(saveBegun, {}, tag); });
  ASSERT_TRUE(waitUntil([&] { return allWaitingForTheAccount(); }, 10000)) << states();

  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"during", 1, nullptr);
  initiate.setParticipant(0, self);
  ASSERT_TRUE(fromCrc(initiate));
  ASSERT_TRUE(evokeUntil([&] { return lrc->isSaving(); }));
  ASSERT_TRUE(allWaitingForTheAccount()) << states();
  for (std::uint32_t c : {seated, saveBegun}) ASSERT_TRUE(crc->send(56, "", {c, 0}));

  const std::string refused = "SaveInProgress: " + ltest::narrow(lrc->text(61));
  EXPECT_EQ((std::vector<std::string>{refused, refused, refused, ""}), outcomes());
  zorv::MsgLong notSaved(zorv::MsgLong::TYPE_30, hlaapi::FEDERATE_REPORTED_FAILURE_DURING_SAVE, 0, 0);
  ASSERT_TRUE(fromCrc(notSaved));
  ASSERT_TRUE(evokeUntil([&] { return !lrc->isSaving(); }));
  // Once the save is over the class goes again.
  EXPECT_EQ("", ltest::thrown([&] { om->sendInteraction(seated, {}, tag); }));
}

// A restore drops the account that comes while it is under way: the wait ends at its bound, and
// the restore, still in progress, refuses what it refuses at the start.
TEST_F(AccountWait, ARestoreThatBeginsDuringTheWaitRefusesTheInteractionAsAtItsStart) {
  ASSERT_NO_FATAL_FAILURE(joinSelf());
  const std::uint32_t restoreComplete = agent->served(zorv::MOM_LRC::I_RESTORE_COMPLETE).interactionClass;
  ASSERT_NO_FATAL_FAILURE(publishAwaiting(seated));
  ASSERT_NO_FATAL_FAILURE(publishAwaiting(restoreComplete));
  allForms(seated);
  send("a MOM interaction the agent lets through", [&] { om->sendInteraction(restoreComplete, {}, tag); });
  ASSERT_TRUE(waitUntil([&] { return allWaitingForTheAccount(); }, 10000)) << states();

  zorv::MsgName begun(zorv::MsgName::TYPE_37, L"back", lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(begun));
  ASSERT_TRUE(evokeUntil([&] { return lrc->isRestoring(); }));
  ASSERT_TRUE(allWaitingForTheAccount()) << states();
  for (std::uint32_t c : {seated, restoreComplete}) ASSERT_TRUE(crc->send(56, "", {c, 0}));

  const std::string refused = "RestoreInProgress: " + ltest::narrow(lrc->text(62));
  EXPECT_EQ((std::vector<std::string>{refused, refused, refused, ""}), outcomes());
  EXPECT_TRUE(lrc->isRestoring());
  zorv::MsgLong notRestored(zorv::MsgLong::TYPE_44, hlaapi::FEDERATE_REPORTED_FAILURE_DURING_RESTORE, 0, 0);
  ASSERT_TRUE(fromCrc(notRestored));
  ASSERT_TRUE(evokeUntil([&] { return !lrc->isRestoring(); }));
  // The account that the restore dropped comes again; then the class goes.
  ASSERT_TRUE(crc->send(56, "", {seated, 0}));
  EXPECT_EQ("", ltest::thrown([&] { om->sendInteraction(seated, {}, tag); }));
}

}  // namespace
