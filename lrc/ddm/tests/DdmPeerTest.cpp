// The region messages a joined LRC exchanges with the other members, counted at a member the
// test plays (an abonent of the address map under a federate handle, real transport in private
// namespaces) and at the scripted CRC process: what an owner answers and tells its subscribers
// (unpublication, withdrawals, repeated requests, registration with regions), what a subscriber
// sends and forgets (a new owner, an instance to be discovered anew, late discovery), the
// subscription and unsubscription with regions of object and interaction classes, and the
// region test of a received interaction.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/tests/DdmPeer.h"
#include "lrc/ddm/tests/DdmTestSupport.h"
#include "lrc/ddm/tests/DdmTold.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"

namespace {

using namespace ddmtest;
using ltest::narrow;
using zorv::test::waitUntil;

rti1516e::AttributeHandleSet attributeSet(std::initializer_list<std::uint32_t> ids) {
  rti1516e::AttributeHandleSet out;
  for (std::uint32_t a : ids) out.insert(rti1516e::AttributeHandleFriend::create(a));
  return out;
}

class DdmPeers : public ddmtest::PeerFixture {
 protected:
  void TearDown() override {
    peer.reset();
    other.reset();
    stack.reset();
  }

  // Self joined with data distribution management and the advisory switches on, and another
  // member that the test plays. With `shared`, the FDD is the Restaurant's with Soda.Flavor on
  // BarQuantity alone (so that it shares its default space with NumberCups) and FoodServed
  // subscribable on BarQuantity (where MainCourseServed has WaiterId).
  void joinSelf(bool shared = false) {
    home = ltest::makeHome(std::string(ltest::kQuickConfig) + "RTI_SERVICES.USE_DDM=ДА\n");
    crc = std::make_unique<ltest::FakeCrc>();
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&told, zorv::LRC::kEvoked, L"");
    lrc->createFederationExecution(L"Restaurant", {shared ? sharedSpaces() : restaurant}, L"", L"HLAfloat64Time");
    self = lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
    ddm = stack->ddm();
    dm = stack->declarationManager();
    om = stack->objectManager();
    ASSERT_NE(nullptr, ddm);
    lrc->enableAttributeScopeAdvisorySwitch();
    lrc->enableAttributeRelevanceAdvisorySwitch();
    quantity = lrc->getDimensionId(L"BarQuantity");
    waiterId = lrc->getDimensionId(L"WaiterId");
    drink = lrc->getObjectClassId(L"Food.Drink");
    soda = lrc->getObjectClassId(L"Food.Drink.Soda");
    cups = lrc->getAttributeId(drink, L"NumberCups");
    flavor = lrc->getAttributeId(soda, L"Flavor");
    peer = member(self + 1);
  }

  std::wstring sharedSpaces() {
    std::string text = ltest::readFile(narrow(restaurant));
    auto replace = [&](const std::string& anchor, const std::string& from, const std::string& to) {
      const std::size_t at = text.find(from, text.find(anchor));
      EXPECT_NE(std::string::npos, at) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("<name>Flavor</name>", "<dimension>SodaFlavor</dimension>", "");
    replace("<name>FoodServed</name>", "<sharing>Publish</sharing>",
            "<sharing>PublishSubscribe</sharing><dimensions><dimension>BarQuantity</dimension></dimensions>");
    EXPECT_TRUE(zorv::test::writeTextFile("shared.xml", text));
    return L"shared.xml";
  }

  // Self's callbacks after everything that arrived so far: a name notice put behind the rest
  // is delivered after it. The fence lines are left out.
  std::vector<std::string> callbacks() {
    return fenced([&] { return told.all(); });
  }

  // The lines of the scripted CRC's declarations log from the given one on.
  std::vector<std::string> declarations(std::size_t from = 0) {
    std::vector<std::string> lines;
    const std::string all = crc->board()->declarations;
    std::size_t at = 0;
    while (at < all.size()) {
      std::size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      lines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end());
  }

  // The declarations the CRC has had since the last call: a change of the subscription of
  // another class (CustomerLeaves), made behind them, fences them.
  std::vector<std::string> crcHeard() {
    const std::uint32_t leaves = lrc->getInteractionClassId(L"CustomerTransactions.CustomerLeaves");
    std::string fence;
    if (++crcFences % 2) {
      dm->subscribeInteractionClass(leaves, true);
      fence = "54 " + std::to_string(leaves | 0x80000000u);
    } else {
      dm->unsubscribeInteractionClass(leaves);
      fence = "55 " + std::to_string(leaves);
    }
    std::vector<std::string> heard;
    EXPECT_TRUE(waitUntil(
        [&] {
          heard = declarations(crcSeen);
          return !heard.empty() && heard.back() == fence;
        },
        10000));
    crcSeen += heard.size();
    if (!heard.empty()) heard.pop_back();
    return heard;
  }

  std::uint64_t region(std::initializer_list<std::uint32_t> dims, std::uint64_t lower = 0, std::uint64_t upper = 0) {
    const std::uint64_t r = ddm->createRegionTemplate(dims);
    for (std::uint32_t d : dims) ddm->setRangeBounds(r, d, zorv::DdmBounds{lower, upper});
    ddm->commitRegionModifications({r});
    return r;
  }
  void move(std::uint64_t r, std::uint64_t lower, std::uint64_t upper) {
    ddm->setRangeBounds(r, quantity, zorv::DdmBounds{lower, upper});
    ddm->commitRegionModifications({r});
  }

  void update(std::uint32_t object, std::uint32_t attribute) {
    rti1516e::AttributeHandleValueMap values;
    values[rti1516e::AttributeHandleFriend::create(attribute)] = rti1516e::VariableLengthData("v", 1);
    om->updateAttributeValuesDDM(object, values, rti1516e::VariableLengthData(), nullptr);
  }

  // The peer's update region set, as its object manager sends it (one realization of a region
  // on BarQuantity).
  zorv::MsgRawData peerSet(std::uint32_t object, std::uint64_t set, std::uint32_t version,
                           const std::vector<std::uint32_t>& attributes, std::uint32_t lower, std::uint32_t upper) {
    const Bytes form =
        updateSetForm(set, object, version, attributes, {quantity},
                      {{(std::uint64_t{peer->handle()} << 32) | set, {}, static_cast<std::uint32_t>(set), version,
                        {{quantity, lower, upper}}}});
    return zorv::MsgRawData(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(form.size()), form.data());
  }

  // An instance of the peer's that self knows: discovered, with the peer named owner of the
  // attributes.
  std::uint32_t peerObject(std::uint32_t known, std::uint32_t registered, std::vector<unsigned> attributes,
                           std::uint32_t holder = 0) {
    const std::uint32_t object = (peer->handle() << 16) | ++objects;
    arriveRaw(72, {holder ? holder : peer->handle(), registered, object, known}, {L"o" + std::to_wstring(objects)});
    attributes.insert(attributes.begin(), {peer->handle(), object});
    arriveRaw(82, attributes);
    return object;
  }

  bool knows(std::uint32_t object) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return om->knownObjects()->getObject(object) != nullptr;
  }

  // A text of lrc_strings.res, filled in.
  std::string lrcText(unsigned number, ...) {
    zorv::ResourceManager* strings = stack->lrcStrings();
    const wchar_t* format = strings ? strings->getWstring(number) : nullptr;
    if (!format) return "";
    wchar_t buffer[2048];
    va_list args;
    va_start(args, number);
    std::vswprintf(buffer, 2048, format, args);
    va_end(args);
    return narrow(buffer);
  }

  // "Class: text" of what a call throws; "" when it throws nothing.
  static std::string outcome(const std::function<void()>& call) {
    std::string t;
    const std::string name = ltest::thrown(call, &t);
    return name.empty() ? "" : name + ": " + t;
  }

  std::string consistency() {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return ddm->checkConsistency();
  }

  // What one message 129 says: "version K: attributes; regions".
  static std::string setText(const zorv::RTImessage& message) {
    const auto& raw = static_cast<const zorv::MsgRawData&>(message);
    zorv::SetHeaderForm header;
    zorv::RealizationPairs pairs;
    const char* why = "";
    if (!zorv::readUpdateRegionSet(raw.getData(), raw.getDataLength(), header, pairs, why)) return why;
    std::string out = "version " + std::to_string(header.version) + ":";
    for (std::uint32_t i = 0; i < header.count; ++i) {
      std::uint32_t a = 0;
      std::memcpy(&a, header.attributes + 4 * i, 4);
      out += " " + std::to_string(a);
    }
    out += ";";
    for (const auto& p : pairs) out += " " + std::to_string(p.second.handle);
    return out;
  }

  Told told;
  std::unique_ptr<Peer> peer, other;
  zorv::DDM* ddm = nullptr;
  zorv::DMmgrLRC* dm = nullptr;
  zorv::OMmgrLRC* om = nullptr;
  std::uint32_t quantity = 0, waiterId = 0, drink = 0, soda = 0, cups = 0, flavor = 0;
  unsigned objects = 0, crcFences = 0;
  std::size_t crcSeen = 0;
};

// ---- the owner's side ----

TEST_F(DdmPeers, UnpublicationTellsTheSubscribersOfEverySetThatKeepsAttributes) {
  joinSelf();
  const std::uint32_t waiter = lrc->getObjectClassId(L"Employee.Waiter");
  const std::uint32_t pay = lrc->getAttributeId(waiter, L"PayRate");
  const std::uint32_t years = lrc->getAttributeId(waiter, L"YearsOfService");
  const std::uint32_t home = lrc->getAttributeId(waiter, L"HomeNumber");
  dm->publishObjectClassAttributes(waiter, attributeSet({pay, years, home}));
  // The attributes have no dimension: one set holds them, with a region without dimensions.
  const std::uint64_t r = region({});
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(waiter, {{{pay, years, home}, {r}}}, nullptr);
  ASSERT_TRUE(peer->sendRaw(130, {object, pay, years, home}, self));
  auto answer = peer->drain(self);
  ASSERT_EQ(1u, answer.size());
  const std::string attributes = std::to_string(pay) + " " + std::to_string(years) + " " + std::to_string(home);
  EXPECT_EQ("version 1: " + attributes + "; " + std::to_string(r), setText(*answer[0]));

  struct Row {
    const char* what;
    std::vector<std::uint32_t> unpublished;  // empty: the whole class
    std::string told;                        // the set as its subscriber hears of it, "" for nothing
    bool unpublishes;                        // the CRC hears of it (49)
  } rows[] = {
      {"one attribute", {years}, "version 1: " + std::to_string(pay) + " " + std::to_string(home) + "; " + std::to_string(r),
       true},
      {"an attribute it no longer publishes", {years}, "", false},
      {"one more", {home}, "version 1: " + std::to_string(pay) + "; " + std::to_string(r), true},
      {"the whole class (the set goes)", {}, "", true},
  };
  unsigned unpublications = 0;
  for (const Row& row : rows) {
    rti1516e::AttributeHandleSet some;
    for (std::uint32_t a : row.unpublished) some.insert(rti1516e::AttributeHandleFriend::create(a));
    dm->unpublishObjectClassAttributes(waiter, row.unpublished.empty() ? nullptr : &some);
    bool fenced = false;
    auto heard = peer->drain(self, &fenced);
    ASSERT_TRUE(fenced) << row.what;
    if (row.told.empty()) {
      EXPECT_TRUE(heard.empty()) << row.what;
    } else {
      ASSERT_EQ(1u, heard.size()) << row.what;
      EXPECT_EQ(129u, heard[0]->getType()) << row.what;
      EXPECT_EQ(row.told, setText(*heard[0])) << row.what;
    }
    if (row.unpublishes) ++unpublications;
    EXPECT_TRUE(crc->waitReceived(49, unpublications)) << row.what;
  }
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  EXPECT_TRUE(ddm->updateRegionSets().empty());
  EXPECT_EQ("", ddm->checkConsistency());
}

TEST_F(DdmPeers, ASubscriberThatWithdrawsHearsNoMoreOfTheSetsItLeft) {
  joinSelf();
  dm->publishObjectClassAttributes(soda, attributeSet({cups}));
  const std::uint64_t r = region({quantity}, 0, 10);
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {r}}}, nullptr);
  other = member(self + 2);
  for (Peer* p : {peer.get(), other.get()}) {
    ASSERT_TRUE(p->sendRaw(130, {object, cups}, self));
    ASSERT_TRUE(p->sendRaw(132, {object, 0, cups}, self, {0x80}));
    EXPECT_EQ("129", p->drainTypes(self));
  }
  // While they subscribe, a commit of the set's region reaches both, and so does an update,
  // which right after the commit goes to every subscriber of the set.
  move(r, 1, 10);
  update(object, cups);
  // The new bounds, the set at its new version, the update.
  EXPECT_EQ("128 129 88", peer->drainTypes(self)) << "while subscribing";
  EXPECT_EQ("128 129 88", other->drainTypes(self)) << "while subscribing";
  ASSERT_TRUE(peer->sendRaw(71, {object, cups}, self));
  EXPECT_EQ("", peer->drainTypes(self));
  move(r, 2, 10);
  update(object, cups);
  EXPECT_EQ("", peer->drainTypes(self)) << "after its withdrawal: neither the region nor the update";
  EXPECT_EQ("128 129 88", other->drainTypes(self)) << "the subscriber that stays";
  EXPECT_EQ("", consistency());
}

TEST_F(DdmPeers, AnOwnerAnswersEachSubscriberWithRegionsOnceAndTurnsOffWhatItNoLongerSubscribesWithout) {
  joinSelf();
  dm->publishObjectClassAttributes(soda, attributeSet({cups, flavor}));
  const std::uint64_t r = region({quantity}, 0, 10);
  // NumberCups with an update region set, Flavor in the default region.
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {r}}}, nullptr);
  const std::string both = std::to_string(cups) + "," + std::to_string(flavor);
  ASSERT_TRUE(peer->sendRaw(70, {object, 0, cups, flavor}, self, {0xC0}));
  EXPECT_EQ("", peer->drainTypes(self));
  EXPECT_EQ((std::vector<std::string>{"on " + std::to_string(object) + " " + both}), callbacks());

  // The peer moves to a subscription with regions: it is answered with the default region for
  // Flavor, then with the set of NumberCups; its subscription without regions ends, and with it
  // the updates.
  ASSERT_TRUE(peer->sendRaw(130, {object, cups, flavor}, self));
  auto answers = peer->drain(self);
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ(131u, answers[0]->getType());
  EXPECT_EQ(std::to_string(object) + "," + std::to_string(flavor), integers(*answers[0]));
  EXPECT_EQ(129u, answers[1]->getType());
  EXPECT_EQ("version 1: " + std::to_string(cups) + "; " + std::to_string(r), setText(*answers[1]));
  EXPECT_EQ((std::vector<std::string>{"off " + std::to_string(object) + " " + both}), callbacks());

  // The same request again changes nothing and is not answered.
  ASSERT_TRUE(peer->sendRaw(130, {object, cups, flavor}, self));
  EXPECT_EQ("", peer->drainTypes(self));
  EXPECT_TRUE(callbacks().empty());
}

TEST_F(DdmPeers, RegistrationWithRegionsGivesEachPairSetsOfItsOwnAtVersionOne) {
  joinSelf();
  dm->publishObjectClassAttributes(soda, attributeSet({cups, flavor}));
  const std::uint64_t near = region({quantity}, 0, 5);
  const std::uint64_t far = region({quantity}, 10, 15);
  // NumberCups is named by both pairs: it ends in the later pair's set, and the earlier pair's
  // set, left without attributes, goes.
  const std::uint32_t object =
      ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {near}}, {{cups, flavor}, {far}}}, nullptr);
  EXPECT_EQ("", peer->drainTypes(self)) << "registration tells nobody of its sets";
  ASSERT_TRUE(peer->sendRaw(130, {object, cups, flavor}, self));
  std::multiset<std::string> sets;
  for (const auto& m : peer->drain(self)) sets.insert(std::to_string(m->getType()) + " " + setText(*m));
  EXPECT_EQ((std::multiset<std::string>{"129 version 1: " + std::to_string(cups) + "; " + std::to_string(far),
                                        "129 version 1: " + std::to_string(flavor) + "; " + std::to_string(far)}),
            sets);
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(2u, ddm->updateRegionSets().size());
    EXPECT_EQ("", ddm->checkConsistency());
  }
  // The object takes its sets with it.
  om->deleteObjectInstance(object, rti1516e::VariableLengthData());
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  EXPECT_TRUE(ddm->updateRegionSets().empty());
  EXPECT_EQ("", ddm->checkConsistency());
}

// ---- the subscriber's side ----

TEST_F(DdmPeers, ANewOwnerLeavesNoUpdateRegionSetOfTheOldOneBehind) {
  joinSelf();
  other = member(self + 2);
  const std::uint64_t s = region({quantity}, 0, 10);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t object = peerObject(soda, soda, {cups});
  EXPECT_EQ("130", peer->drainTypes(self));
  auto set = peerSet(object, 7, 1, {cups}, 5, 8);
  ASSERT_TRUE(peer->send(set, self));
  EXPECT_EQ("132", peer->drainTypes(self));
  EXPECT_EQ((std::vector<std::string>{"discover " + std::to_string(object) + " " + std::to_string(soda),
                                      "in scope " + std::to_string(object) + " " + std::to_string(cups)}),
            callbacks());
  auto held = [&] {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::AnotherFederateRegions* record = ddm->remoteRegions().findFederateRegions(peer->handle());
    return record && record->findUpdateRegionSet(7);
  };
  ASSERT_TRUE(held());

  // The central component names the other member as the new owner: self announces itself to
  // it, forgets where the old owner updated, and the attribute leaves scope until the new
  // owner's regions arrive.
  arriveRaw(117, {other->handle(), object, cups});
  EXPECT_EQ("130", other->drainTypes(self));
  EXPECT_FALSE(held()) << "the old owner's set, which nothing refers to any more";
  EXPECT_EQ((std::vector<std::string>{"out of scope " + std::to_string(object) + " " + std::to_string(cups)}),
            callbacks());
  EXPECT_EQ("", consistency());
}

TEST_F(DdmPeers, AnInstanceWhoseDiscoveryClassChangedIsForgottenWhenItsAttributesComeIntoScope) {
  joinSelf();
  dm->subscribeObjectClassAttributes(drink, attributeSet({cups}), true, L"");
  dm->subscribeObjectClassAttributes(soda, attributeSet({cups}), true, L"");
  // The central component still discovers the soda as a drink; with data distribution
  // management the discovery waits for an attribute in scope, and by then the federate would
  // discover it as a soda.
  const std::uint32_t object = peerObject(drink, soda, {cups});
  EXPECT_TRUE(crc->waitReceived(77, 1)) << "the CRC hears that the instance is not known here";
  EXPECT_EQ("", peer->drainTypes(self)) << "the owner hears of no subscriber";
  EXPECT_TRUE(callbacks().empty()) << "no discovery";
  EXPECT_FALSE(knows(object));
}

TEST_F(DdmPeers, ALateDiscoveryNamesTheFederateThatRegisteredTheInstance) {
  joinSelf();
  ASSERT_TRUE(lrc->setConveyProducingFederateSwitch(true));
  const std::uint64_t s = region({quantity}, 0, 10);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  // Another member holds the privilege to delete the peer's soda by now.
  const std::uint32_t holder = self + 5;
  const std::uint32_t object = peerObject(soda, soda, {cups}, holder);
  EXPECT_EQ("130", peer->drainTypes(self));
  // The peer updates NumberCups with its default region: the subscription region puts it in
  // scope, and the discovery follows.
  ASSERT_TRUE(peer->sendRaw(131, {object, cups}, self));
  EXPECT_EQ("132", peer->drainTypes(self));
  EXPECT_EQ((std::vector<std::string>{"discover " + std::to_string(object) + " " + std::to_string(soda) + " from " +
                                          std::to_string(peer->handle()),
                                      "in scope " + std::to_string(object) + " " + std::to_string(cups)}),
            callbacks());
}

// ---- subscription and unsubscription with regions ----

// What 132 says: "object,designator,attributes flags" with the active flags as bits.
std::string addressee(const zorv::RTImessage& m) {
  const auto& raw = static_cast<const zorv::MsgRawData&>(m);
  std::string bits;
  for (unsigned i = 2; i < raw.getIntCount(); ++i)
    bits += (raw.getDataLength() > (i - 2) / 8 &&
             (reinterpret_cast<const unsigned char*>(raw.getData())[(i - 2) / 8] & (0x80u >> ((i - 2) % 8))))
                ? '1'
                : '0';
  return std::to_string(m.getType()) + " " + integers(m) + " " + bits;
}

TEST_F(DdmPeers, SubscriptionWithRegionsTellsTheCrcAndTheOwnersWhatChanged) {
  joinSelf(true);
  const std::string c = std::to_string(cups), f = std::to_string(flavor);
  const std::string cls = std::to_string(soda), activeCls = std::to_string(soda | 0x80000000u);
  double value = 0;
  const std::uint32_t hi = lrc->fdd()->getUpdateRateValue(L"Hi", value);
  ASSERT_NE(0u, hi);
  dm->subscribeObjectClassAttributes(soda, attributeSet({cups, flavor}), true, L"");
  EXPECT_EQ((std::vector<std::string>{"50 " + activeCls + "," + c + "," + f}), crcHeard());
  const std::uint32_t object = peerObject(soda, soda, {cups, flavor});
  const std::string o = std::to_string(object);
  auto heard = peer->drain(self);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ("70 " + o + ",0," + c + "," + f + " 11", addressee(*heard[0]));
  callbacks();

  // Passive with regions over the active subscription without: the CRC hears of both
  // attributes without bit 31, and the owner is asked for its update region sets. Both
  // attributes share a default space: one set.
  const std::uint64_t near = region({quantity}, 0, 3), wide = region({quantity}, 4, 10), narrow = region({quantity}, 6, 7);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups, flavor}, {near}}}, false, L"Hi");
  EXPECT_EQ((std::vector<std::string>{"50 " + cls + "," + c + "," + f}), crcHeard());
  heard = peer->drain(self);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ("130 " + o + "," + c + "," + f, std::to_string(heard[0]->getType()) + " " + integers(*heard[0]));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(1u, ddm->subscriptionRegionSets().size());
  }

  // The owner's set lies beside the subscription region: both attributes leave scope.
  auto set = peerSet(object, 7, 1, {cups, flavor}, 5, 8);
  ASSERT_TRUE(peer->send(set, self));
  EXPECT_EQ("133", peer->drainTypes(self));
  EXPECT_EQ((std::vector<std::string>{"out of scope " + o + " " + c + "," + f}), callbacks());

  // An active region for NumberCups alone splits the set: NumberCups comes into scope through
  // it, active; the CRC hears that its subscription is active now. Flavor stays out.
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {wide}}}, true, L"");
  EXPECT_EQ((std::vector<std::string>{"50 " + activeCls + "," + c}), crcHeard());
  heard = peer->drain(self);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ("132 " + o + ",0," + c + " 1", addressee(*heard[0]));
  EXPECT_EQ((std::vector<std::string>{"in scope " + o + " " + c}), callbacks());
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(2u, ddm->subscriptionRegionSets().size());
    EXPECT_EQ("", ddm->checkConsistency());
  }

  // The same call again changes nothing and tells nobody.
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {wide}}}, true, L"");
  EXPECT_TRUE(crcHeard().empty());
  EXPECT_EQ("", peer->drainTypes(self));

  // A passive region with the designator brings Flavor into scope passive at that rate; its
  // activeness does not change, so the CRC hears nothing.
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{flavor}, {narrow}}}, false, L"Hi");
  EXPECT_TRUE(crcHeard().empty());
  heard = peer->drain(self);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ("132 " + o + "," + std::to_string(hi) + "," + f + " 0", addressee(*heard[0]));
  EXPECT_EQ((std::vector<std::string>{"in scope " + o + " " + f}), callbacks());
}

TEST_F(DdmPeers, UnsubscriptionWithRegionsFallsBackOrUnsubscribesAndTellsWhom) {
  joinSelf(true);
  const std::string c = std::to_string(cups), f = std::to_string(flavor);
  const std::string cls = std::to_string(soda), activeCls = std::to_string(soda | 0x80000000u);
  // NumberCups is subscribed without regions too, actively; Flavor with regions only.
  dm->subscribeObjectClassAttributes(soda, attributeSet({cups}), true, L"");
  const std::uint64_t near = region({quantity}, 0, 3), wide = region({quantity}, 4, 10);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups, flavor}, {near}}}, false, L"");
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups, flavor}, {wide}}}, true, L"");
  EXPECT_EQ((std::vector<std::string>{"50 " + activeCls + "," + c, "50 " + cls + "," + c + "," + f,
                                      "50 " + activeCls + "," + c + "," + f}),
            crcHeard());
  const std::uint32_t object = peerObject(soda, soda, {cups, flavor});
  const std::string o = std::to_string(object);
  EXPECT_EQ("130", peer->drainTypes(self));
  auto set = peerSet(object, 7, 1, {cups, flavor}, 5, 8);
  ASSERT_TRUE(peer->send(set, self));
  EXPECT_EQ("132", peer->drainTypes(self));
  EXPECT_EQ((std::vector<std::string>{"discover " + o + " " + cls, "in scope " + o + " " + c + "," + f}), callbacks());

  // The active region goes for NumberCups alone: the set splits, NumberCups keeps only the
  // passive region, which does not meet the owner's, and so leaves scope; the CRC hears it
  // passive now.
  ddm->unsubscribeObjectClassAttributesWithRegions(soda, {{{cups}, {wide}}});
  EXPECT_EQ((std::vector<std::string>{"50 " + cls + "," + c}), crcHeard());
  auto heard = peer->drain(self);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ("133 " + o + "," + c, std::to_string(heard[0]->getType()) + " " + integers(*heard[0]));
  EXPECT_EQ((std::vector<std::string>{"out of scope " + o + " " + c}), callbacks());

  // Its last region goes: NumberCups falls back to its active subscription without regions,
  // comes into scope again, and the owner hears of it as a subscriber without regions.
  ddm->unsubscribeObjectClassAttributesWithRegions(soda, {{{cups}, {near}}});
  EXPECT_EQ((std::vector<std::string>{"50 " + activeCls + "," + c}), crcHeard());
  heard = peer->drain(self);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ("70 " + o + ",0," + c + " 1", addressee(*heard[0]));
  EXPECT_EQ((std::vector<std::string>{"in scope " + o + " " + c}), callbacks());

  // Flavor's regions go: it had no subscription without regions and is unsubscribed; the owner
  // hears of it, and the owner's set, which nothing refers to any more, goes.
  ddm->unsubscribeObjectClassAttributesWithRegions(soda, {{{flavor}, {near, wide}}});
  EXPECT_EQ((std::vector<std::string>{"51 " + cls + "," + f}), crcHeard());
  heard = peer->drain(self);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ("71 " + o + "," + f, std::to_string(heard[0]->getType()) + " " + integers(*heard[0]));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::AnotherFederateRegions* record = ddm->remoteRegions().findFederateRegions(peer->handle());
    EXPECT_TRUE(!record || !record->findUpdateRegionSet(7));
    EXPECT_TRUE(ddm->subscriptionRegionSets().empty());
    EXPECT_EQ("", ddm->checkConsistency());
  }

  // The class's last attribute, subscribed with regions only, goes: the CRC hears the class
  // alone.
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{flavor}, {near}}}, false, L"");
  dm->unsubscribeObjectClassAttributes(soda, nullptr);
  crcHeard();
  ddm->unsubscribeObjectClassAttributesWithRegions(soda, {{{flavor}, {near}}});
  EXPECT_EQ((std::vector<std::string>{"51 " + cls}), crcHeard());
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  EXPECT_EQ(nullptr, dm->findObjectClassSubscription(soda));
  EXPECT_TRUE(ddm->subscriptionRegionSets().empty());
}

// ---- interactions ----

TEST_F(DdmPeers, AReceivedInteractionIsTestedInTheSpaceOfTheClassSubscribed) {
  joinSelf(true);
  const std::uint32_t foodServed = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
  const std::uint32_t mainCourse = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed.MainCourseServed");
  // The sender's region has WaiterId, the only dimension of MainCourseServed. Realised in the
  // space of FoodServed (BarQuantity), it takes BarQuantity's default range [0, 0), which only a
  // range starting at 0 meets.
  Bytes sent = regionForm(1, 1, {{waiterId, 3, 4}});
  struct Row {
    std::uint64_t lower, upper;
    bool delivered;
  } rows[] = {{0, 1, true}, {1, 2, false}, {0, 25, true}};
  int n = 0;
  for (const Row& row : rows) {
    const std::uint64_t s = region({quantity}, row.lower, row.upper);
    ddm->subscribeInteractionClassWithRegions(foodServed, {s}, true);
    const std::string tag = "row" + std::to_string(++n);
    zorv::MsgInteraction interaction(zorv::TRANSPORTATION_RELIABLE, mainCourse, {}, static_cast<unsigned>(sent.size()),
                                     sent.data(), rti1516e::VariableLengthData(tag.data(), tag.size()), nullptr, 0);
    ASSERT_TRUE(peer->send(interaction, self));
    std::vector<std::string> expected;
    if (row.delivered) expected.push_back("interaction " + std::to_string(foodServed) + " " + tag);
    EXPECT_EQ(expected, callbacks()) << "subscription range [" << row.lower << ", " << row.upper << ")";
    ddm->unsubscribeInteractionClassWithRegions(foodServed, {s});
  }
}

TEST_F(DdmPeers, InteractionSubscriptionsWithRegionsTellTheCrcOfEachChangeOfTheirActiveness) {
  joinSelf();
  const std::uint32_t seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
  // CustomerSeated has no dimension: a region without dimensions is empty there.
  const std::uint64_t empty = region({});
  const std::uint64_t uncommitted = ddm->createRegionTemplate({});
  const std::string active = std::to_string(seated | 0x80000000u), passive = std::to_string(seated);
  // A region that was never committed is refused by the unsubscription, with no set as with one.
  const std::string never = "InvalidRegion: " + lrcText(179, static_cast<unsigned long long>(uncommitted));
  EXPECT_EQ(never, outcome([&] { ddm->unsubscribeInteractionClassWithRegions(seated, {uncommitted}); }));
  struct Row {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> told;  // what the CRC hears
  } rows[] = {
      {"active with an empty region", [&] { ddm->subscribeInteractionClassWithRegions(seated, {empty}, true); },
       {"54 " + active}},
      {"the same region, passive", [&] { ddm->subscribeInteractionClassWithRegions(seated, {empty}, false); },
       {"54 " + passive}},
      {"the same again", [&] { ddm->subscribeInteractionClassWithRegions(seated, {empty}, false); }, {}},
      {"active without regions besides", [&] { dm->subscribeInteractionClass(seated, true); }, {}},
      {"the region goes: the active subscription without regions remains",
       [&] { ddm->unsubscribeInteractionClassWithRegions(seated, {empty}); }, {"54 " + active}},
      {"a region it does not hold", [&] { ddm->unsubscribeInteractionClassWithRegions(seated, {empty}); }, {}},
      {"the subscription without regions goes", [&] { dm->unsubscribeInteractionClass(seated); }, {"55 " + passive}},
      {"passive with the region, alone", [&] { ddm->subscribeInteractionClassWithRegions(seated, {empty}, false); },
       {"54 " + passive}},
      {"the region goes: nothing is left", [&] { ddm->unsubscribeInteractionClassWithRegions(seated, {empty}); },
       {"55 " + passive}},
  };
  crcHeard();
  for (const Row& row : rows) {
    row.call();
    EXPECT_EQ(row.told, crcHeard()) << row.what;
  }
  ddm->subscribeInteractionClassWithRegions(seated, {empty}, true);
  EXPECT_EQ(never, outcome([&] { ddm->unsubscribeInteractionClassWithRegions(seated, {uncommitted}); }));
}

}  // namespace
