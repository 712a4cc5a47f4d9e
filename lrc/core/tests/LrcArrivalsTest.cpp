// What a joined LRC does with what comes late, from elsewhere, or on a ring nobody watches,
// against the scripted CRC process: the CRC's account of who receives a publication that never
// comes (waited for once, logged once), a grown FDD that names another federation (left, logged),
// and messages of every transportation that an evoke call reads itself while the input thread
// stands. The project's own restaurant model.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/ddm/tests/DdmPeer.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "tests/support/Process.h"
#include "transport/RTITransport.h"

using ltest::kQuickConfig;
using zorv::test::waitUntil;

namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Writes down the tags of the interactions it receives, one line each.
class Receiver : public ltest::CountingAmbassador {
 public:
  void receiveInteraction(hlaapi::InteractionClassHandle, hlaapi::ParameterHandleValueMap const&,
                          hlaapi::VariableLengthData const& tag, hlaapi::OrderType, hlaapi::TransportationType,
                          hlaapi::SupplementalReceiveInfo) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_tags.emplace_back(static_cast<const char*>(tag.data()), tag.size());
  }
  std::vector<std::string> tags() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tags;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_tags;
};

class Arrivals : public ltest::FederationFixture {
 protected:
  void SetUp() override { restaurant = ltest::wide(ZORV_TEST_SOURCE_DIR "/tools/demo/RestaurantDemo.xml"); }
  void TearDown() override { stack.reset(); }

  // Connected to the scripted CRC with these capabilities and joined as federate 2 of
  // federation 1.
  void joined(std::uint32_t capabilities = 1) {
    home = ltest::makeHome(kQuickConfig);
    crc = std::make_unique<ltest::FakeCrc>();
    crc->board()->capabilities = capabilities;
    crc->board()->fixedFederate = 2;
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&receiver, zorv::LRC::kEvoked, L"");
    create();
    ASSERT_EQ(2u, lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}));
    ASSERT_EQ(1u, lrc->federationHandle());
  }

  Receiver receiver;
};

// The central component says who receives a publication's instances and interactions before
// the first goes; when that account never comes, the first registration or interaction of the
// class waits its bound and logs it, and the later ones go at once, unlogged. (An unlogged wait
// would show no line; a wait on every call, a line each.)
TEST_F(Arrivals, AnAccountThatNeverComesIsWaitedForOnceAndLogged) {
  joined(1 | zorv::LRC::kCapabilitySubscriberAccounts);
  zorv::DMmgrLRC* dm = stack->declarationManager();
  zorv::OMmgrLRC* om = stack->objectManager();
  const std::uint32_t seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
  const std::uint32_t waiter = lrc->getObjectClassId(L"Employee.Waiter");
  hlaapi::AttributeHandleSet state;
  state.insert(hlaapi::AttributeHandleFriend::create(lrc->getAttributeId(waiter, L"State")));
  struct Row {
    const char* what;
    std::function<void()> publish;
    std::function<void()> use;
    std::string logged;
  };
  const Row rows[] = {
      {"interactions", [&] { dm->publishInteractionClass(seated); },
       [&] { om->sendInteraction(seated, {}, hlaapi::VariableLengthData()); },
       "The CRC's account of who receives interaction class " + std::to_string(seated) + " did not come within"},
      {"registrations", [&] { dm->publishObjectClassAttributes(waiter, state); },
       [&] { om->registerObjectInstance(waiter, nullptr); },
       "The CRC's account of who receives the instances of object class " + std::to_string(waiter) +
           " did not come within"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.publish();
    for (int i = 0; i < 3; ++i) EXPECT_EQ("", ltest::thrown(row.use)) << i;
    EXPECT_EQ(1u, occurrences(ltest::lrcLogs(), row.logged)) << ltest::lrcLogs();
  }
}

// A grown FDD (164) is taken only from the federation the federate is a member of: one that
// names another federation, or none, is left and logged with the federation it names, and the
// federate's FDD stays as it was; the same bytes of its own federation are taken.
TEST_F(Arrivals, AGrownFddOfAnotherFederationIsLeftAndLogged) {
  joined();
  ASSERT_TRUE(zorv::test::writeTextFile("spills.xml", R"(<?xml version="1.0"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Spills</name><version>1</version></modelIdentification>
<interactions><interactionClass><name>HLAinteractionRoot</name><interactionClass><name>Spill</name>
<sharing>PublishSubscribe</sharing><parameter><name>Where</name></parameter></interactionClass></interactionClass>
</interactions></objectModel>)"));
  const char* homeDir = std::getenv("ZORV_HOME");
  const std::string cache = std::string(homeDir ? homeDir : "") + "/resources/bin/HLAstandardMIM.model";
  zorv::FOMmoduleList list(2, true, false, false, nullptr, false, L"", cache.c_str(), nullptr, nullptr);
  ASSERT_TRUE(list.addModule(restaurant));
  ASSERT_TRUE(list.addModule(L"spills.xml"));
  zorv::FDDmanager grown(true, list.getManagedFragment());
  std::vector<unsigned char> fdd(grown.getSerializedSize());
  ASSERT_EQ(static_cast<int>(fdd.size()), grown.getSerialized(fdd.data(), static_cast<unsigned>(fdd.size())));
  const auto knowsSpill = [&] {
    try {
      lrc->getInteractionClassId(L"Spill");
      return true;
    } catch (const hlaapi::NameNotFound&) {
      return false;
    }
  };
  // The FDD is swapped on the input thread under the state mutex.
  const auto interactionClasses = [&] {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return lrc->fdd()->getInteractionCount();
  };
  const std::uint32_t classes = interactionClasses();
  const std::string dropped = "An FDD of " + std::to_string(fdd.size()) + " bytes from the CRC for federation ";
  for (std::uint16_t federation : {std::uint16_t{2}, std::uint16_t{0}, std::uint16_t{0xFFFF}, std::uint16_t{1}}) {
    SCOPED_TRACE(federation);
    zorv::MsgRawData notice(zorv::MsgRawData::TYPE_164, static_cast<unsigned>(fdd.size()), fdd.data());
    notice.setSourceFederate(federation, 0);
    const char* packed = notice.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, notice.packedSize()));
    if (federation == 1) {
      EXPECT_TRUE(waitUntil(knowsSpill, 10000)) << ltest::lrcLogs();
      continue;
    }
    const std::string line = dropped + std::to_string(federation) + " cannot be read or is not ours; dropped";
    EXPECT_TRUE(waitUntil([&] { return ltest::lrcLogs().find(line) != std::string::npos; }, 10000))
        << ltest::lrcLogs();
    EXPECT_FALSE(knowsSpill());
    EXPECT_EQ(classes, interactionClasses());
  }
}

// With the input thread standing (as on a host that gives it no processor), an evoke call reads
// what has arrived itself, from either ring and of either delivery: an interaction of each
// transportation from another member, one at a time.
TEST_F(Arrivals, AnEvokeReadsEveryRingWhileTheInputThreadStands) {
  joined();
  const std::uint32_t seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
  stack->declarationManager()->subscribeInteractionClass(seated, true);
  ddmtest::Peer other(3, lrc->federationHandle());
  ASSERT_TRUE(other.joined());
  zorv::InputCommLRC* input = stack->inputManager();
  input->stopReadingInput();
  libtransport::RTITransport* transport = stack->transport();
  struct Row {
    const char* what;
    zorv::TransportationTypeExt transportation;
    std::uint32_t ring;
  };
  const Row rows[] = {
      {"reliable", zorv::TRANSPORTATION_RELIABLE, libtransport::QT_LOW_LATENCY},
      {"best effort", zorv::TRANSPORTATION_BEST_EFFORT, libtransport::QT_BULK},
      {"low-latency best effort", zorv::TRANSPORTATION_LL_BEST_EFFORT, libtransport::QT_LOW_LATENCY},
      {"bulk reliable", zorv::TRANSPORTATION_BULK_RELIABLE, libtransport::QT_BULK},
      {"bulk best effort", zorv::TRANSPORTATION_BULK_BEST_EFFORT, libtransport::QT_BULK},
  };
  std::vector<std::string> sent;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string tag = row.what;
    zorv::MsgInteraction interaction(row.transportation, seated, {},
                                     hlaapi::VariableLengthData(tag.data(), tag.size()), nullptr, 0);
    ASSERT_TRUE(other.send(interaction, 2));
    sent.push_back(tag);
    ASSERT_TRUE(waitUntil([&] { return transport->getPending(row.ring) == 1; }, 10000));
    EXPECT_FALSE(lrc->evokeCallback(0.0));
    EXPECT_EQ(sent, receiver.tags());
    EXPECT_EQ(0u, transport->getPending(row.ring));
  }
  input->startReadingInput();
}

}  // namespace
