// An owner's update never waits for a receiver that has not announced itself for the instance, as
// the 2000 core builds it, with and without data distribution management (two federates of this
// process joined through crc). The receiver subscribes while its input stands, so that it cannot
// announce itself: the owner's updates refuse what they refuse at once, a good one returns at
// once and is held, and the receiver, once it reads again, gets it after the discovery.
#include <gtest/gtest.h>

#include <RTI/LogicalTimeFactory.h>
#include <RTI/NullFederateAmbassador.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api2000/tests/ExceptionName2000.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

namespace {

using zorv::test::waitUntil;

const char* const kQuay = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Quay" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Boat" sharing="PublishSubscribe">
      <attribute name="Load" transportation="HLAreliable" order="Receive" dimensions="Berth"/>
      <attribute name="Mark" transportation="HLAreliable" order="Receive" dimensions="NA"/>
    </objectClass>
    <objectClass name="Crane" sharing="PublishSubscribe">
      <attribute name="Reach" transportation="HLAreliable" order="Receive" dimensions="NA"/>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive"/>
</interactions>
<dimensions>
  <dimension name="Berth" upperBound="10"/>
</dimensions>
<transportations>
  <transportation name="HLAreliable"/>
</transportations>
</objectModel>
)xml";

std::string thrown(const std::function<void()>& call) { return a2000::classThrownBy(call); }

// A float time or interval of the 2000 interface: eight bytes of an IEEE double, most
// significant first.
template <typename T>
std::unique_ptr<T> made(std::unique_ptr<T> value, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  unsigned char bytes[8];
  for (int i = 7; i >= 0; --i, bits >>= 8) bytes[i] = static_cast<unsigned char>(bits & 0xFF);
  value->decode(rti1516::VariableLengthData(bytes, 8));
  return value;
}

class Told : public rti1516::NullFederateAmbassador {
 public:
  void discoverObjectInstance(rti1516::ObjectInstanceHandle, rti1516::ObjectClassHandle,
                              std::wstring const&) override {
    note("discover");
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const& values,
                              rti1516::VariableLengthData const& tag, rti1516::OrderType,
                              rti1516::TransportationType) override {
    note("reflect " + std::string(static_cast<const char*>(tag.data()), tag.size()) + " " +
         std::to_string(values.size()));
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleValueMap const& values,
                              rti1516::VariableLengthData const& tag, rti1516::OrderType s,
                              rti1516::TransportationType t, rti1516::RegionHandleSet const&) override {
    reflectAttributeValues(o, values, tag, s, t);
  }
  void initiateFederateSave(std::wstring const&) override {
    note("save");
  }
  void timeRegulationEnabled(rti1516::LogicalTime const&) override {
    note("regulating");
  }
  std::string all() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines += line + "\n";
  }
  mutable std::mutex m_lock;
  std::string m_lines;
};

// One call on a thread of its own: whether it has returned, or sleeps in a futex.
class Call {
 public:
  explicit Call(std::function<void()> call)
      : m_thread([this, call] {
          m_tid = static_cast<pid_t>(::syscall(SYS_gettid));
          const std::string outcome = thrown(call);
          std::lock_guard<std::mutex> lock(m_lock);
          m_outcome = outcome;
          m_done = true;
        }) {}
  ~Call() {
    if (m_thread.joinable()) m_thread.join();
  }
  // True once the call returned; false when it sleeps instead.
  bool returns() {
    EXPECT_TRUE(waitUntil(
        [&] {
          return done() || (m_tid != 0 && zorv::test::blockedInSyscall(::getpid(), m_tid) == SYS_futex);
        },
        10000));
    return done();
  }
  std::string outcome() {
    m_thread.join();
    return m_outcome;
  }

 private:
  bool done() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_done;
  }
  std::atomic<pid_t> m_tid{0};
  std::mutex m_lock;
  bool m_done = false;
  std::string m_outcome;
  std::thread m_thread;
};

class HeldUpdates2000Core : public ::testing::TestWithParam<bool> {};

TEST_P(HeldUpdates2000Core, AnUpdateRefusesAtOnceAndWhatItSendsIsHeldUntilTheReceiverAnnouncesItself) {
  zorv::test::FederationConfig config;
  config.lrc = std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n"
                           "RTI_SERVICES.USE_SAVE_RESTORE=ДА\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n") +
               (GetParam() ? "RTI_SERVICES.USE_DDM=ДА\n" : "");
  zorv::test::Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  ASSERT_TRUE(zorv::test::writeTextFile("quay.xml", kQuay));
  Told ownerTold, receiverTold;
  auto owner = std::make_unique<zorv::FederateStack>();
  owner->build();
  zorv::LRC* ownerLrc = owner->lrc();
  ownerLrc->connect(&ownerTold, zorv::LRC::kEvoked, L"");
  ownerLrc->createFederationExecution(L"Quay", {L"quay.xml"}, L"", L"");
  ownerLrc->joinFederationExecution(L"owner", L"Harbour", L"Quay", {});
  auto receiver = std::make_unique<zorv::FederateStack>();
  receiver->build();
  zorv::LRC* receiverLrc = receiver->lrc();
  receiverLrc->connect(&receiverTold, zorv::LRC::kEvoked, L"");
  const std::uint32_t receiverHandle = receiverLrc->joinFederationExecution(L"receiver", L"Harbour", L"Quay", {});
  ASSERT_EQ(GetParam(), owner->ddm() != nullptr);
  zorv::OMmgrLRC* om = owner->objectManager();
  const std::uint32_t boat = ownerLrc->getObjectClassId(L"Boat");
  const std::uint32_t load = ownerLrc->getAttributeId(boat, L"Load"), mark = ownerLrc->getAttributeId(boat, L"Mark");
  const std::uint32_t reach = ownerLrc->getAttributeId(ownerLrc->getObjectClassId(L"Crane"), L"Reach");
  rti1516::AttributeHandleSet loadOnly;
  loadOnly.insert(rti1516::AttributeHandleFriend::create(load));
  owner->declarationManager()->publishObjectClassAttributes(boat, loadOnly);
  const std::uint32_t object = om->registerObjectInstance(boat, nullptr);
  // Deleted at 5 below: a federate not constrained removes it as soon as it hears.
  const std::uint32_t doomed = om->registerObjectInstance(boat, nullptr);

  // The owner regulates from 0 with lookahead 1 (before the receiver stands: a regulation
  // begins once every other member has said how far it has advanced), and deletes the doomed
  // boat at 5.
  std::unique_ptr<rti1516::LogicalTimeFactory> factory = rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  ASSERT_NE(nullptr, factory);
  owner->timeManager()->enableTimeRegulation(*made(factory->makeLogicalTimeInterval(), 1.0));
  ASSERT_TRUE(waitUntil(
      [&] {
        ownerLrc->evokeMultipleCallbacks(0.0, 0.05);
        return ownerTold.all().find("regulating") != std::string::npos;
      },
      10000));

  // The receiver cannot announce itself: its input stands from here on.
  receiver->inputManager()->stopReadingInput();
  receiver->declarationManager()->subscribeObjectClassAttributes(boat, loadOnly, true, L"");
  auto values = [](std::initializer_list<std::uint32_t> attributes) {
    rti1516::AttributeHandleValueMap out;
    for (std::uint32_t a : attributes) out[rti1516::AttributeHandleFriend::create(a)] = rti1516::VariableLengthData("v", 1);
    return out;
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(ownerLrc->stateMutex());
        return om->unannouncedReceivers(object, values({load})) == std::vector<std::uint32_t>{receiverHandle} &&
               om->unannouncedReceivers(doomed, values({load})) == std::vector<std::uint32_t>{receiverHandle};
      },
      10000));
  auto held = [&] {
    std::lock_guard<std::mutex> lock(ownerLrc->stateMutex());
    return om->countHeldUpdates(receiverHandle);
  };

  const auto at5 = made(factory->makeLogicalTime(), 5.0), half = made(factory->makeLogicalTime(), 0.5),
             six = made(factory->makeLogicalTime(), 6.0);
  const rti1516::VariableLengthData tag("t", 1);
  om->deleteObjectInstance(doomed, tag, *at5);

  struct Row {
    const char* what;
    std::function<void()> call;
    const char* exception;
  };
  const Row rows[] = {
      {"a time below the least the owner may send", [&] { om->updateAttributeValues(object, values({load}), tag, *half); },
       "InvalidLogicalTime"},
      {"a time past the boat's deletion", [&] { om->updateAttributeValues(doomed, values({load}), tag, *six); },
       "ObjectInstanceNotKnown"},
      {"an instance nobody registered", [&] { om->updateAttributeValues(object + 7, values({load}), tag); },
       "ObjectInstanceNotKnown"},
      {"an attribute the owner does not own beside Load", [&] { om->updateAttributeValues(object, values({load, mark}), tag); },
       "AttributeNotOwned"},
      {"an attribute of another class beside Load", [&] { om->updateAttributeValues(object, values({load, reach}), tag); },
       "AttributeNotDefined"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Call call(row.call);
    ASSERT_TRUE(call.returns()) << "the update waited before it refused";
    EXPECT_EQ(row.exception, call.outcome());
    EXPECT_EQ(0u, held());
  }
  // A good one returns at once; what it sends to the receiver is held.
  {
    const rti1516::VariableLengthData heldTag("held", 4);
    Call call([&] { om->updateAttributeValues(object, values({load}), heldTag); });
    ASSERT_TRUE(call.returns()) << "the update waited for the receiver";
    EXPECT_EQ("", call.outcome());
    EXPECT_EQ(1u, held());
  }
  // A save begins: refused at once as well.
  ownerLrc->requestFederationSave(L"meanwhile");
  ASSERT_TRUE(waitUntil(
      [&] {
        ownerLrc->evokeMultipleCallbacks(0.0, 0.05);
        return ownerLrc->isSaving();
      },
      10000));
  {
    Call call([&] { om->updateAttributeValues(object, values({load}), tag); });
    ASSERT_TRUE(call.returns()) << "the update waited before it refused";
    EXPECT_EQ("SaveInProgress", call.outcome());
    EXPECT_EQ(1u, held());
  }

  // The receiver reads again: it saves with the owner, discovers the boat, announces itself and
  // gets the held update, once.
  receiver->inputManager()->startReadingInput();
  ASSERT_TRUE(waitUntil(
      [&] {
        receiverLrc->evokeMultipleCallbacks(0.0, 0.05);
        return receiverTold.all().find("save") != std::string::npos;
      },
      10000))
      << receiverTold.all();
  for (zorv::LRC* lrc : {ownerLrc, receiverLrc}) {
    lrc->federateSaveBegun();
    lrc->federateSaveComplete(true);
  }
  EXPECT_TRUE(waitUntil(
      [&] {
        ownerLrc->evokeMultipleCallbacks(0.0, 0.05);
        receiverLrc->evokeMultipleCallbacks(0.0, 0.05);
        return receiverTold.all().find("reflect held") != std::string::npos && !ownerLrc->isSaving();
      },
      10000))
      << receiverTold.all();
  // Both boats are discovered; the held update comes once, after them.
  const std::string told = receiverTold.all();
  EXPECT_EQ(std::string::npos, told.find("reflect", told.find("reflect held 1") + 1)) << told;
  EXPECT_LT(told.rfind("discover"), told.find("reflect held 1")) << told;
  EXPECT_EQ(0u, held());
  receiverLrc->resignFederationExecution(5, false);
  ownerLrc->resignFederationExecution(3, false);
  receiver.reset();
  owner.reset();
}

INSTANTIATE_TEST_SUITE_P(RegionsOffOn, HeldUpdates2000Core, ::testing::Bool());

}  // namespace
