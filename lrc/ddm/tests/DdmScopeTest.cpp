// The scope engine and the region messages of a joined LRC with data distribution management,
// against the scripted CRC process (real transport in private namespaces): an instance of
// another member comes into and out of scope as its owner's regions arrive and move, failed
// sends to that owner are logged with their types, provide requests with regions are checked
// against their data block at the exact limits, records never point at freed region sets, a
// scope pass that removes an object does not reach it again, and random region messages
// (128, 129, 131, 135, 136, from any sender, federate 0 included) leave the LRC up and sound.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/tests/DdmTestSupport.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "hla/types/HandleFriends.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessage.h"
#include "messages/RTImessageFactory.h"
#include "transport/RTITransport.h"
#include "tests/support/Process.h"

namespace {

using namespace ddmtest;

// Counts what the scope engine and the provide filter hand the federate.
class Told : public ltest::CountingAmbassador {
 public:
  void provideAttributeValueUpdate(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&,
                                   rti1516e::VariableLengthData const& tag) override {
    std::lock_guard<std::mutex> lock(m);
    provided.emplace_back(static_cast<const char*>(tag.data()), tag.size());
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    ++discovered;
  }
  void attributesInScope(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override { ++inScope; }
  void attributesOutOfScope(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override {
    ++outOfScope;
  }
  std::vector<std::string> providedTags() {
    std::lock_guard<std::mutex> lock(m);
    return provided;
  }
  std::atomic<int> discovered{0}, inScope{0}, outOfScope{0};

 private:
  std::mutex m;
  std::vector<std::string> provided;
};

class DdmScope : public ltest::FederationFixture {
 protected:
  void joinSelf() {
    home = ltest::makeHome(std::string(ltest::kQuickConfig) + "RTI_SERVICES.USE_DDM=ДА\n");
    crc = std::make_unique<ltest::FakeCrc>();
    crc->board()->capabilities = 1;
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&told, zorv::LRC::kEvoked, L"");
    create();
    self = lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
    ddm = stack->ddm();
    lrc->enableAttributeScopeAdvisorySwitch();
    quantity = lrc->getDimensionId(L"BarQuantity");
    drink = lrc->getObjectClassId(L"Food.Drink");
    soda = lrc->getObjectClassId(L"Food.Drink.Soda");
    cups = lrc->getAttributeId(drink, L"NumberCups");
  }

  void arrive(zorv::RTImessage& message, std::uint32_t from) {
    message.setSourceFederate(lrc->federationHandle(), from);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), self));
  }

  // Another member, announced by the central component; it has no transport entry, so every
  // message to it fails to go.
  void announcePeer() {
    peer = self + 1;
    zorv::MsgRawData joined(zorv::MsgRawData::TYPE_15, std::vector<std::wstring>{L"peer"},
                            std::vector<unsigned>{peer}, 0, nullptr);
    arrive(joined, 0);
    ASSERT_TRUE(zorv::test::waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(lrc->stateMutex());
          return lrc->isMemberLocked(peer);
        },
        10000));
  }

  std::uint64_t region(std::uint64_t lower, std::uint64_t upper) {
    const std::uint64_t r = ddm->createRegionTemplate({quantity});
    ddm->setRangeBounds(r, quantity, zorv::DdmBounds{lower, upper});
    ddm->commitRegionModifications({r});
    return r;
  }

  // The peer's soda as this federate knows it: subscribed with a region, discovered, with the
  // peer named as owner of NumberCups; its discovery waits for the regions.
  std::uint32_t peerSoda(std::uint64_t subscription) {
    ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {subscription}}}, true, L"");
    const std::uint32_t object = (peer << 16) | 1;
    zorv::MsgRawData discovery(zorv::MsgRawData::TYPE_72, std::vector<std::wstring>{L"peerSoda"},
                               std::vector<unsigned>{peer, soda, object, soda}, 0, nullptr);
    arrive(discovery, 0);
    zorv::MsgRawData scope(zorv::MsgRawData::TYPE_82, std::vector<unsigned>{peer, object, cups}, 0, nullptr);
    arrive(scope, 0);
    EXPECT_TRUE(zorv::test::waitUntil([&] { return readAttribute(object, [](const zorv::AttributeInstance& a) { return a.getForeignOwner(); }) == peer; },
                                      10000));
    return object;
  }

  // The attribute record of NumberCups of a known object (read under the mutex).
  zorv::AttributeInstance* attribute(std::uint32_t object) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::KnownObjects* known = stack->objectManager()->knownObjects();
    zorv::ObjectInstanceLRC* record = known ? known->getObject(object) : nullptr;
    return record ? record->getAttributeInstance(*lrc->fdd(), cups) : nullptr;
  }

  // Reads a field of that record under the mutex: the input thread writes it meanwhile.
  template <class F>
  auto readAttribute(std::uint32_t object, F field) -> decltype(field(std::declval<const zorv::AttributeInstance&>())) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::KnownObjects* known = stack->objectManager()->knownObjects();
    zorv::ObjectInstanceLRC* record = known ? known->getObject(object) : nullptr;
    zorv::AttributeInstance* a = record ? record->getAttributeInstance(*lrc->fdd(), cups) : nullptr;
    if (!a) return decltype(field(*a)){};
    return field(*a);
  }

  zorv::MsgRawData peerSet(std::uint32_t object, std::uint32_t version, std::uint32_t lower, std::uint32_t upper) {
    const Bytes form = updateSetForm(7, object, version, {cups}, {quantity},
                                     {{(std::uint64_t{peer} << 32) | 1, {}, 3, version, {{quantity, lower, upper}}}});
    return zorv::MsgRawData(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(form.size()), form.data());
  }

  rti1516e::AttributeHandleSet cupsSet() const {
    rti1516e::AttributeHandleSet set;
    set.insert(rti1516e::AttributeHandleFriend::create(cups));
    return set;
  }

  void publishCups() { stack->declarationManager()->publishObjectClassAttributes(soda, cupsSet()); }

  bool evokeUntil(const std::function<bool()>& done) {
    return zorv::test::waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.02, 0.05);
          return done();
        },
        10000);
  }

  std::string consistency() {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return ddm->checkConsistency();
  }

  std::size_t logCount(const std::string& text) {
    const std::string logs = ltest::lrcLogs();
    std::size_t n = 0;
    for (std::size_t at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1)) ++n;
    return n;
  }

  Told told;
  zorv::DDM* ddm = nullptr;
  std::uint32_t self = 0, peer = 0, quantity = 0, drink = 0, soda = 0, cups = 0;
};

TEST_F(DdmScope, AnotherMembersInstanceComesIntoAndOutOfScopeAsItsOwnersRegionsArriveAndMove) {
  joinSelf();
  announcePeer();
  const std::uint32_t object = peerSoda(region(5, 15));
  // Nothing is known of the owner's regions yet: not in scope, not discovered.
  EXPECT_FALSE(readAttribute(object, [](const zorv::AttributeInstance& a) { return a.isInScope(); }));

  // The owner's set [0, 10) overlaps [5, 15): in scope and discovered.
  auto set = peerSet(object, 2, 0, 10);
  arrive(set, peer);
  ASSERT_TRUE(evokeUntil([&] { return told.discovered == 1 && told.inScope == 1; }));
  EXPECT_TRUE(readAttribute(object, [](const zorv::AttributeInstance& a) { return a.isInScope(); }));

  // The owner's region moves to [20, 25): out of scope.
  Bytes update;
  put32(update, 1);
  append(update, regionForm(3, 3, {{quantity, 20, 25}}));
  zorv::MsgRawData moved(zorv::MsgRawData::TYPE_128, static_cast<unsigned>(update.size()), update.data());
  arrive(moved, peer);
  ASSERT_TRUE(evokeUntil([&] { return told.outOfScope == 1; }));
  EXPECT_FALSE(readAttribute(object, [](const zorv::AttributeInstance& a) { return a.isInScope(); }));

  // The owner goes back to its default region (131): in scope again (the subscription has a
  // non-empty region), the remote set is dropped with the last attribute that used it.
  zorv::MsgRawData defaults(zorv::MsgRawData::TYPE_131, std::vector<unsigned>{object, cups}, 0, nullptr);
  arrive(defaults, peer);
  ASSERT_TRUE(evokeUntil([&] { return told.inScope == 2; }));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::AnotherFederateRegions* record = ddm->remoteRegions().findFederateRegions(peer);
    EXPECT_TRUE(!record || record->updateRegionSets().empty());
  }
  EXPECT_EQ(nullptr, readAttribute(object, [](const zorv::AttributeInstance& a) { return a.getRemoteUpdateRegionSet(); }));
  EXPECT_TRUE(readAttribute(object, [](const zorv::AttributeInstance& a) { return a.isDefaultRemoteUpdateRegionUsed(); }));
  EXPECT_EQ("", consistency());
}

TEST_F(DdmScope, NoRecordKeepsAFreedRegionSet) {
  joinSelf();
  announcePeer();
  const std::uint64_t a = region(5, 15), b = region(0, 3);
  const std::uint32_t remote = peerSoda(a);
  auto set = peerSet(remote, 2, 0, 10);
  arrive(set, peer);
  ASSERT_TRUE(evokeUntil([&] { return told.inScope == 1; }));
  // Subscription side, at the limit: with a second region the set stays and the records keep
  // it; removing the last region deletes it and no record points at it any more.
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {b}}}, true, L"");
  ddm->unsubscribeObjectClassAttributesWithRegions(soda, {{{cups}, {b}}});
  EXPECT_NE(nullptr, readAttribute(remote, [](const zorv::AttributeInstance& a) { return a.getSubscriptionRegionSet(); }));
  ddm->unsubscribeObjectClassAttributesWithRegions(soda, {{{cups}, {a}}});
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_TRUE(ddm->subscriptionRegionSets().empty());
    EXPECT_EQ(nullptr, stack->declarationManager()->findObjectClassSubscription(soda));
  }
  zorv::AttributeInstance* cupsRecord = attribute(remote);
  ASSERT_NE(nullptr, cupsRecord);
  EXPECT_EQ(nullptr, cupsRecord->getSubscriptionRegionSet());
  EXPECT_EQ(nullptr, cupsRecord->getRemoteUpdateRegionSet());

  // Update side, at the limit: unassociating one of two regions keeps the set, the last
  // deletes it and the attribute falls back to the default region.
  publishCups();
  const std::uint32_t mine = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {a, b}}}, nullptr);
  auto own = [&]() -> zorv::UpdateRegionSet* {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return stack->objectManager()->knownObjects()->getObject(mine)->getUpdateRegionSet(*lrc->fdd(), cups);
  };
  ASSERT_NE(nullptr, own());
  ddm->unassociateRegionsForUpdates(mine, {{{cups}, {b}}});
  ASSERT_NE(nullptr, own());
  ddm->unassociateRegionsForUpdates(mine, {{{cups}, {a}}});
  EXPECT_EQ(nullptr, own());
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_TRUE(ddm->updateRegionSets().empty());
  }
  // An object that goes hands its sets over: none is left behind.
  ddm->associateRegionsForUpdates(mine, {{{cups}, {a}}});
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(1u, ddm->updateRegionSets().size());
  }
  stack->objectManager()->deleteObjectInstance(mine, rti1516e::VariableLengthData());
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_TRUE(ddm->updateRegionSets().empty());
  }
  EXPECT_EQ("", consistency());
}

TEST_F(DdmScope, AScopePassThatRemovesAnObjectDoesNotReachItAgain) {
  joinSelf();
  announcePeer();
  // Known as Drink while the federate now subscribes Soda: it must be rediscovered.
  stack->declarationManager()->subscribeObjectClassAttributes(soda, cupsSet(), true, L"");
  const std::uint32_t object = (peer << 16) | 9;
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  auto* record = new zorv::ObjectInstanceLRC(*lrc->fdd(), peer, drink, soda, nullptr);
  ASSERT_TRUE(stack->objectManager()->knownObjects()->addObject(object, record));
  record->setDiscoveryDelayed(true);
  ASSERT_TRUE(stack->objectManager()->isObjectRediscoveryRequired(*record));
  zorv::DDM::ScopeRecords records(2);
  for (auto& r : records) {
    r.objectHandle = object;
    r.object = record;
  }
  std::vector<std::unique_ptr<zorv::RTImessage>> callbacks, peers, notices;
  ddm->handleObjectLateDiscovery(records, callbacks, peers, notices);
  EXPECT_EQ(nullptr, stack->objectManager()->knownObjects()->getObject(object));
  for (const auto& r : records) {
    EXPECT_EQ(0u, r.objectHandle);
    EXPECT_EQ(nullptr, r.object);
  }
  // One removal told to the CRC, not two.
  EXPECT_EQ(1u, notices.size());
  EXPECT_TRUE(callbacks.empty());
}

TEST_F(DdmScope, ProvideRequestsWithRegionsAreCheckedAgainstTheirDataBlockAtTheLimits) {
  joinSelf();
  publishCups();
  const std::uint64_t mine = region(0, 10);
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {mine}}}, nullptr);
  const Bytes inside = regionForm(1, 1, {{quantity, 5, 15}});
  const Bytes outside = regionForm(1, 1, {{quantity, 20, 25}});
  struct Row {
    const char* tag;
    Bytes regions;
    long rDelta;  // added to R as announced
    long tDelta;  // added to T as announced
    bool provided;
  };
  Bytes shortForm = inside;
  shortForm[0] = static_cast<unsigned char>(inside.size() + 1);  // a size one above the bytes
  Bytes tinyForm = inside;
  tinyForm[0] = 11;  // below the 12 bytes of a form header
  const Row rows[] = {
      {"exact", inside, 0, 0, true},
      {"outside", outside, 0, 0, false},
      {"none", {}, 0, 0, false},  // no region: only attributes without update regions
      {"r-one-over", inside, 1, 0, false},
      {"t-one-over", inside, 0, 1, false},
      {"r-one-short", inside, -1, 1, false},  // the form cut by one byte, the tag one longer
      {"size-one-over", shortForm, 0, 0, false},
      {"size-below-header", tinyForm, 0, 0, false},
  };
  for (const Row& row : rows) {
    Bytes data = row.regions;
    const std::string tag = row.tag;
    data.insert(data.end(), tag.begin(), tag.end());
    const auto r = static_cast<unsigned>(static_cast<long>(row.regions.size()) + row.rDelta);
    const auto t = static_cast<unsigned>(static_cast<long>(tag.size()) + row.tDelta);
    zorv::MsgRawData request(zorv::MsgRawData::TYPE_135, std::vector<unsigned>{object, r, t, cups},
                             static_cast<unsigned>(data.size()), data.data());
    arrive(request, 0);
  }
  Bytes fence = inside;
  fence.insert(fence.end(), {'f', 'e', 'n', 'c', 'e'});
  zorv::MsgRawData last(zorv::MsgRawData::TYPE_135,
                        std::vector<unsigned>{object, static_cast<unsigned>(inside.size()), 5, cups},
                        static_cast<unsigned>(fence.size()), fence.data());
  arrive(last, 0);
  ASSERT_TRUE(evokeUntil([&] {
    const auto tags = told.providedTags();
    return !tags.empty() && tags.back() == "fence";
  }));
  std::vector<std::string> expected;
  for (const Row& row : rows)
    if (row.provided) expected.push_back(row.tag);
  expected.push_back("fence");
  EXPECT_EQ(expected, told.providedTags());
  // Every unreadable one was ignored with a log line: the lengths beyond the block before any
  // form is read, the forms that do not make up R bytes by the walk.
  EXPECT_EQ(3u, logCount("its region forms cannot be read")) << ltest::lrcLogs();
  EXPECT_EQ(2u, logCount("Provide request 135 announces")) << ltest::lrcLogs();
}

TEST_F(DdmScope, RandomRegionMessagesLeaveTheLrcUpAndItsRecordsSound) {
  joinSelf();
  announcePeer();
  publishCups();
  const std::uint64_t mine = region(0, 10);
  const std::uint32_t own = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {mine}}}, nullptr);
  const std::uint32_t remote = peerSoda(region(5, 15));
  std::mt19937 engine(20261213);
  auto random = [&] { return static_cast<std::uint32_t>(engine()); };
  auto byte = [&] { return static_cast<unsigned char>(random() & 0xFF); };
  libtransport::sAbonentID_t crcAbonent;
  libtransport::sFederateID_t crcFederate;
  ASSERT_EQ(0u, stack->transport()->getAbonentID(crcFederate, crcAbonent));
  const std::uint32_t senders[] = {0, self, peer, 77, 65535};
  const unsigned types[] = {128, 129, 131, 135, 136};
  for (int i = 0; i < 3000; ++i) {
    const unsigned type = types[random() % 5];
    const std::uint32_t from = senders[random() % 5];
    Bytes body;
    switch (random() % 3) {
      case 0: {  // bytes alone
        const unsigned n = random() % 96;
        for (unsigned k = 0; k < n; ++k) body.push_back(byte());
        break;
      }
      case 1: {  // a raw-data container of random data and integers near the real ones
        Bytes data;
        if (type == 129 && random() % 2)
          data = updateSetForm(random() % 3, random() % 2 ? remote : own, random() % 4, {cups},
                               {quantity}, {{(std::uint64_t{peer} << 32) | (random() % 3), {}, random() % 4,
                                             random() % 4, {{quantity, random() % 26, random() % 26}}}});
        else if (type == 128 && random() % 2) {
          put32(data, random() % 3);
          append(data, regionForm(random() % 4, random() % 4, {{quantity, random() % 26, random() % 26}}));
        } else {
          const unsigned n = random() % 64;
          for (unsigned k = 0; k < n; ++k) data.push_back(byte());
        }
        if (random() % 4 == 0 && !data.empty()) data.resize(random() % data.size());
        const unsigned ints = random() % 6;
        put32(body, static_cast<std::uint32_t>(data.size()) + (random() % 8 == 0 ? 1 : 0));
        put16(body, ints);
        put16(body, 0);
        append(body, data);
        const std::uint32_t choices[] = {own, remote, cups, 0, 0xFFFFFFFFu, static_cast<std::uint32_t>(data.size())};
        for (unsigned k = 0; k < ints; ++k) put32(body, choices[random() % 6]);
        break;
      }
      default: {  // an interaction with a region block of random forms
        put16(body, random() % 4);  // class
        put16(body, 0);              // no parameters
        const unsigned n = random() % 48;
        for (unsigned k = 0; k < n; ++k) body.push_back(byte());
        break;
      }
    }
    Bytes packed;
    put16(packed, type);
    put16(packed, 0x6000 | (3 << 2));
    put16(packed, lrc->federationHandle());
    put16(packed, from);
    put32(packed, 0);
    append(packed, body);
    if (i % 30 == 0) {
      // Some through the real transport and the input thread...
      ASSERT_TRUE(crc->sendRaw(packed.data(), static_cast<unsigned>(packed.size()), self));
    } else {
      // ...the others rebuilt and dispatched here as the input thread does, as from the CRC's
      // abonent (the only one whose 135 counts).
      std::unique_ptr<zorv::RTImessage> m(
          stack->messageFactory()->rebuild(packed.data(), static_cast<unsigned>(packed.size()), crcAbonent));
      if (m) lrc->dispatchIncomingMessage(std::move(m));
    }
    if (i % 100 == 0) lrc->evokeMultipleCallbacks(0.0, 0.01);
  }
  // A well-formed set behind them all is handled: the input thread is alive and in order.
  auto fence = peerSet(remote, 100, 0, 10);
  arrive(fence, peer);
  EXPECT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        const zorv::AnotherFederateRegions* record = ddm->remoteRegions().findFederateRegions(peer);
        const zorv::RemoteUpdateRegionSet* set = record ? record->findUpdateRegionSet(7) : nullptr;
        return set && set->getVersion() == 100;
      },
      20000));
  EXPECT_TRUE(evokeUntil([] { return true; }));
  EXPECT_TRUE(lrc->isJoined());
  EXPECT_EQ("", consistency());
}

}  // namespace
