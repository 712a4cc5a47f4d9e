// Declarations through the CRC stand-in, with members speaking the messages by hand: the
// interaction subscriber notices (56, 57) and their targets and order over a class tree, for
// subscriptions made before and after a publication, active and passive, and ended by
// unsubscription, resign and loss; the start and stop registration advisories (58, 59) with
// the relevance switch from the FDD and from 137 / 139; and malformed or unfounded declarations
// at their exact limits, logged and dropped.
//
// What a member got is read up to the answer of a list request (11 answered by 12) that it
// sends after the step: crc serves in order and sends on one ring, so every notice a step
// caused comes before that answer.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "runtime/Bitmask.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"
#include "tools/crc/tests/CrcFomSupport.h"
#include "tools/crc/tests/CrcLrcSupport.h"

using crctest::RawLrc;
using crctest::waitLogged;
using zorv::Msg2Long;
using zorv::MsgBasic;
using zorv::MsgLong;
using zorv::MsgRawData;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

using Ints = std::vector<unsigned>;
constexpr unsigned kActive = 0x80000000u;

// One notice as a member got it: 56 and 57 carry the class word and the subscriber, 58 and 59
// the object class alone.
struct Notice {
  unsigned type = 0, value = 0, subscriber = 0;
  bool operator==(const Notice& o) const { return type == o.type && value == o.value && subscriber == o.subscriber; }
};
std::ostream& operator<<(std::ostream& out, const Notice& n) {
  out << n.type << "(" << (n.value & ~kActive) << ((n.value & kActive) ? " active" : "");
  if (n.type == 56 || n.type == 57) out << ", federate " << n.subscriber;
  return out << ")";
}
using Notices = std::vector<Notice>;

Notice receives(unsigned interactionClass, unsigned subscriber, bool active) {
  return Notice{56, interactionClass | (active ? kActive : 0), subscriber};
}
Notice endsFor(unsigned interactionClass, unsigned subscriber) { return Notice{57, interactionClass, subscriber}; }
Notice start(unsigned objectClass) { return Notice{58, objectClass, 0}; }
// The end of the account of receivers a publication (52) brings: 56 naming federate 0.
Notice ended(unsigned interactionClass) { return Notice{56, interactionClass, 0}; }
Notice stop(unsigned objectClass) { return Notice{59, objectClass, 0}; }

// The declaration notices a member got up to now, in order.
Notices settle(RawLrc& l) {
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  l.send(list);
  std::vector<itest::Received> before;
  EXPECT_TRUE(l.until(12, before));
  Notices out;
  for (const auto& m : before) {
    const unsigned type = RawLrc::typeOf(m);
    const auto size = static_cast<unsigned>(m.bytes.size());
    if (type == 56 || type == 57) {
      Msg2Long n(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(n.valid());
      EXPECT_EQ(0x600Cu, n.getFlags());
      EXPECT_EQ(l.federation, n.getSourceFederation());
      EXPECT_EQ(0u, n.getSourceFederate());
      out.push_back(Notice{type, n.getValue1(), n.getValue2()});
    } else if (type == 58 || type == 59) {
      MsgLong n(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(n.valid());
      EXPECT_EQ(0x600Cu, n.getFlags());
      EXPECT_EQ(l.federation, n.getSourceFederation());
      EXPECT_EQ(0u, n.getSourceFederate());
      out.push_back(Notice{type, n.getValue(), 0});
    }
  }
  return out;
}

// Declarations as an LRC sends them.
MsgRawData record(MsgRawData::MessageType type, const Ints& ints) { return MsgRawData(type, ints, 0, nullptr); }
MsgLong value(MsgLong::MessageType type, unsigned v) {
  return MsgLong(type, rti1516e::TRANSPORTATION_LL_RELIABLE, v, 0, 0);
}

class CrcDeclarations : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(0u, m_texts.initialise("fdd_mgr_strings.res"));
    m_crc = m_home.startCrcWith({"--control", m_fifo});
    ASSERT_TRUE(waitLogged("Capability word 0x")) << crctest::crcLogs();
    for (RawLrc* l : {&a, &b, &c, &d}) {
      ASSERT_EQ(0u, l->init());
      ASSERT_TRUE(l->connect());
    }
    // The standard MIM turns the relevance switch on; the second federation's FDD has it off.
    const auto on = crctest::createForms({crctest::writeModule("Harbour", crctest::kHarbourBody)}, m_logger, m_texts);
    std::unique_ptr<zorv::FDDmanager> offFdd(zorv::FDDmanager::createFromSerialized(
        on.fdd.data(), static_cast<std::uint32_t>(on.fdd.size()), &m_logger, &m_texts));
    ASSERT_TRUE(offFdd && offFdd->isObjectClassRelevanceAdvisoryEnabled());
    offFdd->setObjectClassRelevanceAdvisorySwitch(false);
    std::vector<unsigned char> off(offFdd->getSerializedSize());
    ASSERT_EQ(static_cast<int>(off.size()), offFdd->getSerialized(off.data(), static_cast<unsigned>(off.size())));
    ASSERT_EQ(0u, a.create(L"On", on.fdd, on.keys));
    ASSERT_EQ(0u, a.create(L"Off", off, on.keys));
    m_fdd.reset(zorv::FDDmanager::createFromSerialized(on.fdd.data(), static_cast<std::uint32_t>(on.fdd.size()),
                                                       &m_logger, &m_texts));
    ASSERT_TRUE(m_fdd);
    const zorv::FDDmanager& f = *m_fdd;
    vehicle = f.getObjectClassId(L"Vehicle");
    truck = f.getObjectClassId(L"Vehicle.Truck");
    boat = f.getObjectClassId(L"Boat");
    position = f.getAttributeId(vehicle, L"position");
    fuel = f.getAttributeId(vehicle, L"fuel");
    load = f.getAttributeId(truck, L"load");
    draft = f.getAttributeId(boat, L"draft");
    signal = f.getInteractionClassId(L"Signal");
    honk = f.getInteractionClassId(L"Signal.Honk");
    loudHonk = f.getInteractionClassId(L"Signal.Honk.LoudHonk");
    flash = f.getInteractionClassId(L"Signal.Flash");
    chat = f.getInteractionClassId(L"Chat");
    for (unsigned h : {vehicle, truck, boat, position, fuel, load, draft, signal, honk, loudHonk, flash, chat})
      ASSERT_NE(0u, h);
    // The FDD numbers each level of the tree after the one above it, which the expected
    // orders below spell out.
    ASSERT_LT(signal, honk);
    ASSERT_LT(honk, flash);
    ASSERT_LT(flash, loudHonk);
    ASSERT_LT(vehicle, truck);
  }

  // crc leaves in order, with whatever the test left declared.
  void TearDown() override {
    m_crc.signal(SIGTERM);
    EXPECT_EQ(0, m_crc.waitExitCode(10000));
  }

  // The members join without heartbeats (a test may outlast the silence crc allows).
  void join(const std::wstring& federation, std::initializer_list<RawLrc*> members) {
    for (RawLrc* l : members) ASSERT_EQ(14u, l->join(federation, L"", nullptr, crctest::kJoin2010).type);
  }

  // The step from the actor, then what the actor itself got.
  Notices step(RawLrc& actor, zorv::RTImessage&& message) {
    actor.send(message);
    return settle(actor);
  }
  Notices step(RawLrc& actor, zorv::RTImessage& message) {
    actor.send(message);
    return settle(actor);
  }

  itest::Home m_home{"", false, crctest::kStandInCrcConfig};
  const std::string m_fifo = m_home.file("control");
  Child m_crc;
  zorv::ResourceManager m_texts;
  Logger m_logger{Logger::PROGRAMM_GENERIC, "crcdecltest"};
  std::unique_ptr<zorv::FDDmanager> m_fdd;
  unsigned vehicle = 0, truck = 0, boat = 0, position = 0, fuel = 0, load = 0, draft = 0;
  unsigned signal = 0, honk = 0, loudHonk = 0, flash = 0, chat = 0;
  // Made once crc serves.
  RawLrc a{"a", false}, b{"b", false}, c{"c", false}, d{"d", false};
};

}  // namespace

// ---- interaction subscriber notices ----

TEST_F(CrcDeclarations, APublisherHearsOfEverySubscriberOfItsClassesOrTheirSuperclassesDeepestFirst) {
  join(L"On", {&a, &b, &c});
  const unsigned fc = c.federate;
  for (unsigned k : {honk, loudHonk, flash}) EXPECT_EQ(Notices{ended(k)}, step(a, value(MsgLong::TYPE_52, k)));
  EXPECT_EQ(Notices{ended(signal)}, step(b, value(MsgLong::TYPE_52, signal)));
  EXPECT_EQ(Notices{ended(chat)}, step(c, value(MsgLong::TYPE_52, chat)));

  // c subscribes the top class: every publisher of it or a class below it hears, subclasses
  // before their superclasses; c, which publishes only Chat, hears nothing.
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_54, signal | kActive)));
  EXPECT_EQ((Notices{receives(loudHonk, fc, true), receives(flash, fc, true), receives(honk, fc, true)}), settle(a));
  EXPECT_EQ((Notices{receives(signal, fc, true)}), settle(b));

  // A passive subscription of Honk is nearer for Honk and LoudHonk than the active one of
  // Signal: only those two records change. Again, the same way, changes nothing.
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_54, honk)));
  EXPECT_EQ((Notices{receives(loudHonk, fc, false), receives(honk, fc, false)}), settle(a));
  EXPECT_EQ(Notices{}, settle(b));
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_54, honk)));
  EXPECT_TRUE(waitLogged("Message type 54 from federate " + std::to_string(fc) +
                         " of federation execution \"On\" changes nothing for class " + std::to_string(honk)));
  EXPECT_EQ(Notices{}, settle(a));

  // Ending it, Signal's active subscription counts there again: no record goes.
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_55, honk)));
  EXPECT_EQ((Notices{receives(loudHonk, fc, true), receives(honk, fc, true)}), settle(a));

  // A member's own subscription names nobody to itself.
  EXPECT_EQ(Notices{}, step(a, value(MsgLong::TYPE_54, signal | kActive)));
  EXPECT_EQ((Notices{receives(signal, a.federate, true)}), settle(b));

  // The last subscription of the tree ends at each record; a second end changes nothing.
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_55, signal)));
  EXPECT_EQ((Notices{endsFor(loudHonk, fc), endsFor(flash, fc), endsFor(honk, fc)}), settle(a));
  EXPECT_EQ((Notices{endsFor(signal, fc)}), settle(b));
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_55, signal)));
  EXPECT_TRUE(waitLogged("Message type 55 from federate " + std::to_string(fc) +
                         " of federation execution \"On\" changes nothing for class " + std::to_string(signal)));
  EXPECT_EQ(Notices{}, settle(a));
  EXPECT_EQ(Notices{}, settle(b));
  EXPECT_TRUE(waitLogged("Publisher " + std::to_string(a.federate) +
                         " of federation execution \"On\" told that federate " + std::to_string(fc) +
                         " no longer receives interaction class " + std::to_string(honk)));
}

TEST_F(CrcDeclarations, APublisherAfterTheSubscriptionsHearsOfThemWhenItPublishes) {
  join(L"On", {&a, &b, &c});
  EXPECT_EQ(Notices{}, step(b, value(MsgLong::TYPE_54, signal | kActive)));
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_54, honk)));
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_54, chat | kActive)));

  // Each subscriber that receives the class, as the class it subscribes nearest above it.
  // Then the end of that account.
  const Notices loud = {receives(loudHonk, b.federate, true), receives(loudHonk, c.federate, false),
                        ended(loudHonk)};
  EXPECT_EQ(loud, step(a, value(MsgLong::TYPE_52, loudHonk)));
  EXPECT_EQ(Notices{ended(loudHonk)}, step(a, value(MsgLong::TYPE_52, loudHonk)));
  EXPECT_EQ((Notices{receives(flash, b.federate, true), ended(flash)}), step(a, value(MsgLong::TYPE_52, flash)));
  // The root class is received by nobody.
  EXPECT_EQ(Notices{ended(0)}, step(a, value(MsgLong::TYPE_52, 0)));
  // Published anew, the class's records are made anew.
  EXPECT_EQ(Notices{}, step(a, value(MsgLong::TYPE_53, loudHonk)));
  EXPECT_EQ(loud, step(a, value(MsgLong::TYPE_52, loudHonk)));
  for (RawLrc* l : {&b, &c}) EXPECT_EQ(Notices{}, settle(*l));
}

TEST_F(CrcDeclarations, ASubscriberThatResignsOrIsLostEndsAtThePublishersThatRecordIt) {
  join(L"On", {&a, &b, &c, &d});
  EXPECT_EQ(Notices{ended(honk)}, step(a, value(MsgLong::TYPE_52, honk)));
  EXPECT_EQ(Notices{ended(chat)}, step(b, value(MsgLong::TYPE_52, chat)));
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_54, signal | kActive)));
  EXPECT_EQ(Notices{}, step(c, value(MsgLong::TYPE_54, chat)));
  EXPECT_EQ(Notices{}, step(d, value(MsgLong::TYPE_54, honk)));
  EXPECT_EQ((Notices{receives(honk, c.federate, true), receives(honk, d.federate, false)}), settle(a));
  EXPECT_EQ((Notices{receives(chat, c.federate, false)}), settle(b));

  // Resign: class 0 ends every record, before the member notice.
  const unsigned fc = c.federate, fd = d.federate;
  c.resign(5);
  for (RawLrc* publisher : {&a, &b}) {
    std::vector<itest::Received> before;
    ASSERT_TRUE(publisher->until(17, before));
    ASSERT_EQ(1u, before.size());
    Msg2Long notice(before[0].bytes.data(), static_cast<unsigned>(before[0].bytes.size()), before[0].sender);
    EXPECT_EQ((Notice{57, 0, fc}), (Notice{notice.getType(), notice.getValue1(), notice.getValue2()}));
  }
  // Loss: only the publisher that records it hears.
  ASSERT_TRUE(crctest::command(m_fifo, "lose federate 1 " + std::to_string(fd)));
  ASSERT_TRUE(waitLogged("Federate " + std::to_string(fd) + " left federation execution \"On\" (forced disconnect)"));
  EXPECT_EQ((Notices{endsFor(0, fd)}), settle(a));
  EXPECT_EQ(Notices{}, settle(b));
  EXPECT_TRUE(waitLogged("Declarations of federate " + std::to_string(fd) +
                         " of federation execution \"On\" dropped: 0 object classes published, 0 subscribed; 0 "
                         "interaction classes published, 1 subscribed"));
  EXPECT_TRUE(waitLogged("Publisher " + std::to_string(a.federate) + " of federation execution \"On\" told that federate " +
                         std::to_string(fd) + " receives no interaction class any more"));
}

// ---- registration advisories ----

TEST_F(CrcDeclarations, RegistrationIsAdvisedWhileAnotherMemberActivelySubscribesAPublishedAttribute) {
  join(L"On", {&a, &b, &c});
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(a.federate) +
                         " of federation execution \"On\" joins with its object class relevance advisory switch on"));
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_48, {vehicle, position, fuel})));
  // A passive subscription advises nothing; the first active one of a published attribute does.
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_50, {vehicle, fuel})));
  EXPECT_EQ(Notices{}, settle(a));
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position})));
  EXPECT_EQ((Notices{start(vehicle)}), settle(a));
  EXPECT_EQ(Notices{}, step(c, record(MsgRawData::TYPE_50, {vehicle | kActive, position})));
  EXPECT_EQ(Notices{}, settle(a));

  // A subclass: relevant through the superclass subscription of an attribute it inherits, not
  // through its own attribute nobody subscribes.
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_48, {truck, load})));
  EXPECT_EQ((Notices{start(truck)}), step(a, record(MsgRawData::TYPE_48, {truck, position})));
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_48, {boat, draft})));

  // Not the last active subscriber: nothing; the last: both classes stop, ascending.
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_51, {vehicle, position})));
  EXPECT_EQ(Notices{}, settle(a));
  EXPECT_EQ(Notices{}, step(c, record(MsgRawData::TYPE_51, {vehicle})));
  EXPECT_EQ((Notices{stop(vehicle), stop(truck)}), settle(a));

  // The passive subscription turned active advises again.
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_50, {vehicle | kActive, fuel})));
  EXPECT_EQ((Notices{start(vehicle)}), settle(a));
  // Unpublishing the subscribed attribute while the class stays published: stop.
  EXPECT_EQ((Notices{stop(vehicle)}), step(a, record(MsgRawData::TYPE_49, {vehicle, fuel})));
  // A subscription of a subclass does not make its superclass relevant.
  EXPECT_EQ(Notices{}, step(c, record(MsgRawData::TYPE_50, {truck | kActive, position})));
  EXPECT_EQ((Notices{start(truck)}), settle(a));
  // A class no longer published is not told to stop.
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_49, {truck})));
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(a.federate) +
                         " of federation execution \"On\" unpublishes object class " + std::to_string(truck)));
  // Published anew, it is advised anew.
  EXPECT_EQ((Notices{start(truck)}), step(a, record(MsgRawData::TYPE_48, {truck, position})));
  for (RawLrc* l : {&b, &c}) EXPECT_EQ(Notices{}, settle(*l));
}

TEST_F(CrcDeclarations, TheRelevanceSwitchDecidesWhoIsAdvised) {
  join(L"Off", {&a, &b});
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(a.federate) +
                         " of federation execution \"Off\" joins with its object class relevance advisory switch off"));
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_48, {vehicle, position})));
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_48, {boat, draft})));
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position})));
  EXPECT_EQ(Notices{}, settle(a));
  // Switched on: every class relevant at that moment at once.
  EXPECT_EQ((Notices{start(vehicle)}), step(a, MsgBasic(MsgBasic::TYPE_137, 0, 0)));
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_50, {boat | kActive, draft})));
  EXPECT_EQ((Notices{start(boat)}), settle(a));
  // Switched off: nothing, whatever changes.
  EXPECT_EQ(Notices{}, step(a, MsgBasic(MsgBasic::TYPE_139, 0, 0)));
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_51, {vehicle})));
  EXPECT_EQ(Notices{}, settle(a));
  // On again: what is relevant now.
  EXPECT_EQ((Notices{start(boat)}), step(a, MsgBasic(MsgBasic::TYPE_137, 0, 0)));
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(a.federate) +
                         " of federation execution \"Off\" turns its object class relevance advisory switch off"));
  // Only publishers with the switch on hear: b, publishing with the switch off, hears nothing.
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_48, {vehicle, position})));
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_50, {vehicle | kActive, position})));
  EXPECT_EQ(Notices{}, settle(b));
}

TEST_F(CrcDeclarations, ASubscriberThatLeavesEndsTheRelevanceItGave) {
  join(L"On", {&a, &b, &c});
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_48, {vehicle, position})));
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position})));
  EXPECT_EQ((Notices{start(vehicle)}), settle(a));
  const unsigned fb = b.federate;
  b.resign(5);
  std::vector<itest::Received> before;
  ASSERT_TRUE(a.until(17, before));
  // Besides the account of who receives its instances (70), the stop notice.
  std::vector<unsigned> types;
  for (const auto& m : before)
    if (RawLrc::typeOf(m) != 70) types.push_back(RawLrc::typeOf(m));
  EXPECT_EQ(std::vector<unsigned>{59u}, types);

  EXPECT_EQ(Notices{}, step(c, record(MsgRawData::TYPE_50, {vehicle | kActive, position})));
  EXPECT_EQ((Notices{start(vehicle)}), settle(a));
  const unsigned fc = c.federate;
  ASSERT_TRUE(crctest::command(m_fifo, "lose federate 1 " + std::to_string(fc)));
  ASSERT_TRUE(waitLogged("Federate " + std::to_string(fc) + " left federation execution \"On\" (forced disconnect)"));
  EXPECT_EQ((Notices{stop(vehicle)}), settle(a));
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(fb) + " left federation execution \"On\" (resign)"));
}

// ---- who receives the instances a publisher registers ----

namespace {

// One account a publisher got (70 in crc's class form): what `subscriber` receives of the
// instances of `objectClass` it registers, attribute -> active; subscriber 0 ends the account
// of a publication.
struct Account {
  unsigned subscriber = 0, objectClass = 0;
  std::map<unsigned, bool> attributes;
  bool operator==(const Account& o) const {
    return subscriber == o.subscriber && objectClass == o.objectClass && attributes == o.attributes;
  }
};
std::ostream& operator<<(std::ostream& out, const Account& a) {
  out << "70(federate " << a.subscriber << ", class " << a.objectClass << ":";
  for (const auto& [attribute, active] : a.attributes) out << " " << attribute << (active ? " active" : " passive");
  return out << ")";
}
using Accounts = std::vector<Account>;

Account accountEnd(unsigned objectClass) { return Account{0, objectClass, {}}; }

// The accounts a member got up to now, in order; every one in crc's form.
Accounts accounts(RawLrc& l) {
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  l.send(list);
  std::vector<itest::Received> before;
  EXPECT_TRUE(l.until(12, before));
  Accounts out;
  for (const auto& m : before) {
    if (RawLrc::typeOf(m) != 70) continue;
    MsgRawData n(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), m.sender);
    EXPECT_TRUE(n.valid());
    EXPECT_EQ(0x600Cu, n.getFlags());
    EXPECT_EQ(l.federation, n.getSourceFederation());
    EXPECT_EQ(0u, n.getSourceFederate());
    std::vector<unsigned> ints(n.getIntCount());
    for (unsigned i = 0; i < ints.size(); ++i) n.getInt(i, ints[i]);
    EXPECT_GE(ints.size(), 3u);
    if (ints.size() < 3) continue;
    EXPECT_EQ(0u, ints[1]);
    EXPECT_EQ(zorv::bitmaskSize(static_cast<unsigned>(ints.size() - 3)), n.getDataLength());
    Account a{ints[0], ints[2], {}};
    const auto* flags = reinterpret_cast<const unsigned char*>(n.getData());
    for (unsigned i = 3; i < ints.size(); ++i) a.attributes[ints[i]] = zorv::isBitSet(flags, i - 3);
    out.push_back(a);
  }
  return out;
}

}  // namespace

TEST_F(CrcDeclarations, APublisherHearsWhoReceivesTheInstancesItRegistersBeforeItRegistersThem) {
  join(L"On", {&a, &b, &c});
  const unsigned fb = b.federate, fc = c.federate;
  using A = Account;
  auto declare = [](RawLrc& l, MsgRawData m) { l.send(m); };
  // Nobody subscribes: the account of the publication ends at once.
  declare(a, record(MsgRawData::TYPE_48, {vehicle, position, fuel}));
  EXPECT_EQ((Accounts{accountEnd(vehicle)}), accounts(a));
  // A subscriber of the class: what it subscribes that a publishes, flag by flag.
  declare(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position}));
  EXPECT_EQ((Accounts{A{fb, vehicle, {{position, true}}}}), accounts(a));
  declare(c, record(MsgRawData::TYPE_50, {vehicle, position, fuel}));
  EXPECT_EQ((Accounts{A{fc, vehicle, {{position, false}, {fuel, false}}}}), accounts(a));
  // A subclass published later: subscribers of its superclass receive it as the superclass,
  // what the publication does not hold left out; then the end of that account.
  declare(a, record(MsgRawData::TYPE_48, {truck, position, load}));
  EXPECT_EQ((Accounts{A{fb, truck, {{position, true}}}, A{fc, truck, {{position, false}}}, accountEnd(truck)}),
            accounts(a));
  // A subscription of the subclass is the nearer one for it; the superclass's account stays.
  declare(c, record(MsgRawData::TYPE_50, {truck | kActive, load}));
  EXPECT_EQ((Accounts{A{fc, truck, {{load, true}}}}), accounts(a));
  // A changed flag is told for every class it reaches; the same subscription again tells nothing.
  declare(b, record(MsgRawData::TYPE_50, {vehicle, position}));
  EXPECT_EQ((Accounts{A{fb, vehicle, {{position, false}}}, A{fb, truck, {{position, false}}}}), accounts(a));
  declare(b, record(MsgRawData::TYPE_50, {vehicle, position}));
  EXPECT_EQ(Accounts{}, accounts(a));
  // Nobody hears of its own subscription, and a member that publishes nothing hears nothing.
  declare(a, record(MsgRawData::TYPE_50, {vehicle | kActive, position}));
  EXPECT_EQ(Accounts{}, accounts(a));
  for (RawLrc* l : {&b, &c}) EXPECT_EQ(Accounts{}, accounts(*l));
  // Unsubscribed: it receives nothing (an account without attributes).
  declare(b, record(MsgRawData::TYPE_51, {vehicle}));
  EXPECT_EQ((Accounts{A{fb, vehicle, {}}, A{fb, truck, {}}}), accounts(a));
  // A class no longer published is not told of; published anew, its account comes again.
  declare(a, record(MsgRawData::TYPE_49, {truck}));
  declare(c, record(MsgRawData::TYPE_51, {truck}));
  EXPECT_EQ(Accounts{}, accounts(a));
  declare(a, record(MsgRawData::TYPE_48, {truck, load, position}));
  EXPECT_EQ((Accounts{A{fc, truck, {{position, false}}}, accountEnd(truck)}), accounts(a));
  // A member that leaves receives nothing any more, told before the others hear it left.
  c.resign(5);
  std::vector<itest::Received> before;
  ASSERT_TRUE(a.until(17, before));
  EXPECT_EQ(2u, std::count_if(before.begin(), before.end(), [](const itest::Received& m) { return RawLrc::typeOf(m) == 70; }));
  EXPECT_TRUE(waitLogged("Publisher " + std::to_string(a.federate) + " of federation execution \"On\" told that federate " +
                         std::to_string(fc) + " receives 0 attributes of the object class " + std::to_string(truck) +
                         " instances it registers"));
}

TEST_F(CrcDeclarations, AfterARestoreEveryPublisherHearsAfreshWhoReceivesItsInstances) {
  join(L"On", {&a, &b});
  using A = Account;
  auto declare = [](RawLrc& l, zorv::RTImessage&& m) { l.send(m); };
  declare(a, record(MsgRawData::TYPE_48, {vehicle, position}));
  declare(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position}));
  const Accounts told{accountEnd(vehicle), A{b.federate, vehicle, {{position, true}}}};
  EXPECT_EQ(told, accounts(a));
  // Saved and restored as the LRCs would: their restored publications know nobody, so the
  // account comes again, after the restore's end.
  declare(a, zorv::MsgFedexSave(zorv::MsgFedexSave::TYPE_23, L"s", 0, nullptr));
  for (RawLrc* l : {&a, &b}) {
    std::vector<itest::Received> before;
    ASSERT_TRUE(l->until(26, before));
    declare(*l, MsgRawData(MsgRawData::TYPE_27, 1, "x"));
  }
  for (RawLrc* l : {&a, &b}) {
    std::vector<itest::Received> before;
    ASSERT_TRUE(l->until(29, before));
  }
  declare(a, zorv::MsgName(zorv::MsgName::TYPE_34, L"s", 0, 0));
  for (RawLrc* l : {&a, &b}) {
    std::vector<itest::Received> before;
    ASSERT_TRUE(l->until(37, before));
    declare(*l, MsgBasic(MsgBasic::TYPE_38, 0, 0));
  }
  for (RawLrc* l : {&a, &b}) {
    std::vector<itest::Received> before;
    ASSERT_TRUE(l->until(39, before));
    declare(*l, MsgBasic(MsgBasic::TYPE_41, 0, 0));
  }
  std::vector<itest::Received> before;
  ASSERT_TRUE(a.until(43, before));
  EXPECT_EQ((Accounts{A{b.federate, vehicle, {{position, true}}}}), accounts(a));
  EXPECT_EQ(Accounts{}, accounts(b));
}

// ---- bad input ----

TEST_F(CrcDeclarations, MalformedOrUnfoundedDeclarationsAreLoggedAndDropped) {
  join(L"On", {&a, &b});
  const unsigned objectClasses = m_fdd->getObjectClassCount(), interactions = m_fdd->getInteractionCount();
  const std::string fa = std::to_string(a.federate), from = a.idText();
  const std::string member = "Message type %T from federate " + fa + " of federation execution \"On\" names ";
  auto named = [&](unsigned type, const std::string& rest) {
    std::string text = member;
    text.replace(text.find("%T"), 2, std::to_string(type));
    return text + rest;
  };
  auto hex = [](unsigned v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", v);
    return std::string(buffer);
  };
  // A record whose integer count runs one past its end.
  auto oneIntTooMany = [&](const Ints& ints) {
    MsgRawData m(MsgRawData::TYPE_48, ints, 0, nullptr);
    m.setSourceFederate(a.federation, a.federate);
    std::vector<unsigned char> out = crctest::packed(m);
    out[16] = static_cast<unsigned char>(out[16] + 1);
    return out;
  };
  auto stamped = [&](zorv::RTImessage&& m) {
    m.setSourceFederate(a.federation, a.federate);
    return crctest::packed(m);
  };
  const unsigned vehicleIndexLast = (vehicle << 16) | 2;
  const std::string shortForm = "an object class, at least one attribute, no names and no data";
  const std::string longForm = "an object class, its attributes or none, no names and no data";
  const std::string name = "x";

  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string logged;
  };
  const std::vector<Row> rows = {
      {"48 with a class alone", stamped(record(MsgRawData::TYPE_48, {vehicle})),
       "Message type 48 from " + from + " does not carry " + shortForm + "; dropped"},
      {"48 with a name", stamped(MsgRawData(MsgRawData::TYPE_48, {L"x"}, Ints{vehicle, position}, 0, nullptr)),
       "Message type 48 from " + from + " does not carry " + shortForm + "; dropped"},
      {"48 with one data byte", stamped(MsgRawData(MsgRawData::TYPE_48, Ints{vehicle, position}, 1, name.data())),
       "Message type 48 from " + from + " does not carry " + shortForm + "; dropped"},
      {"49 without a class", stamped(record(MsgRawData::TYPE_49, {})),
       "Message type 49 from " + from + " does not carry " + longForm + "; dropped"},
      {"50 with a class alone", stamped(record(MsgRawData::TYPE_50, {vehicle | kActive})),
       "Message type 50 from " + from + " does not carry " + shortForm + "; dropped"},
      {"51 without a class", stamped(record(MsgRawData::TYPE_51, {})),
       "Message type 51 from " + from + " does not carry " + longForm + "; dropped"},
      {"48 with the class one past the last", stamped(record(MsgRawData::TYPE_48, {objectClasses, 1})),
       named(48, "object class " + std::to_string(objectClasses) + ", which its FDD lacks (" +
                     std::to_string(objectClasses) + " classes); dropped")},
      {"48 with the active bit", stamped(record(MsgRawData::TYPE_48, {vehicle | kActive, position})),
       named(48, "object class " + std::to_string(vehicle | kActive) + ", which its FDD lacks")},
      {"51 with the class one past the last", stamped(record(MsgRawData::TYPE_51, {objectClasses})),
       named(51, "object class " + std::to_string(objectClasses) + ", which its FDD lacks")},
      {"50 with the attribute index one past the class's", stamped(record(MsgRawData::TYPE_50, {vehicle, vehicleIndexLast + 1})),
       named(50, "attribute " + hex(vehicleIndexLast + 1) + ", which object class " + std::to_string(vehicle) +
                     " lacks; dropped")},
      {"50 with attribute index 0", stamped(record(MsgRawData::TYPE_50, {vehicle, vehicle << 16})),
       named(50, "attribute " + hex(vehicle << 16) + ", which object class " + std::to_string(vehicle) + " lacks")},
      {"50 with a subclass's attribute", stamped(record(MsgRawData::TYPE_50, {vehicle | kActive, position, load})),
       named(50, "attribute " + hex(load) + ", which object class " + std::to_string(vehicle) + " lacks")},
      {"48 with another class's attribute", stamped(record(MsgRawData::TYPE_48, {vehicle, draft})),
       named(48, "attribute " + hex(draft) + ", which object class " + std::to_string(vehicle) + " lacks")},
      {"52 with the class one past the last", stamped(value(MsgLong::TYPE_52, interactions)),
       named(52, "interaction class " + std::to_string(interactions) + ", which its FDD lacks (" +
                     std::to_string(interactions) + " classes); dropped")},
      {"54 with the class one past the last, active", stamped(value(MsgLong::TYPE_54, interactions | kActive)),
       named(54, "interaction class " + std::to_string(interactions) + ", which its FDD lacks")},
      {"55 with the active bit", stamped(value(MsgLong::TYPE_55, honk | kActive)),
       named(55, "interaction class " + std::to_string(honk | kActive) + ", which its FDD lacks")},
      {"48 with one integer more than it holds", oneIntTooMany({vehicle, position}),
       "Message type 48 of 28 bytes from " + from + " does not fit its form; dropped"},
  };
  std::vector<Row> all = rows;
  {
    std::vector<unsigned char> shortLong = stamped(value(MsgLong::TYPE_52, honk));
    shortLong.pop_back();
    all.push_back({"52 one byte short", shortLong, "Message type 52 of 15 bytes from " + from + " does not fit its form; dropped"});
    std::vector<unsigned char> longLong = stamped(value(MsgLong::TYPE_54, honk));
    longLong.push_back(0);
    all.push_back({"54 one byte long", longLong, "Message type 54 of 17 bytes from " + from + " does not fit its form; dropped"});
  }
  for (const Row& row : all) {
    SCOPED_TRACE(row.what);
    const unsigned seen = crctest::countLogged(row.logged);
    ASSERT_EQ(0u, a.sendBytes(row.bytes));
    EXPECT_TRUE(waitUntil([&] { return crctest::countLogged(row.logged) == seen + 1; }, 15000))
        << row.logged << "\n" << crctest::crcLogs();
  }
  // Declarations from an abonent that is no member.
  MsgRawData stranger = record(MsgRawData::TYPE_48, {vehicle, position});
  d.send(stranger);
  EXPECT_TRUE(waitLogged("Message type 48 from " + d.idText() +
                         " names federation 0, federate 0, and its abonent holds no single membership; dropped"));
  MsgBasic switchOn(MsgBasic::TYPE_137, 0, 0);
  d.send(switchOn);
  EXPECT_TRUE(waitLogged("Message type 137 from " + d.idText() + " names federation 0, federate 0"));

  // None of it was recorded: b's subscriptions find nothing a publishes.
  EXPECT_EQ(Notices{}, step(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position, fuel})));
  EXPECT_EQ(Notices{}, step(b, value(MsgLong::TYPE_54, signal | kActive)));
  EXPECT_EQ(Notices{}, settle(a));

  // At the limits they are taken: the last classes, the class's last attribute index, the
  // privilege to delete published on any class, a whole-class message.
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_48, {objectClasses - 1, zorv::FDDmanager::attributePrivToDeleteId})));
  EXPECT_TRUE(waitLogged("Federate " + fa + " of federation execution \"On\" publishes 1 attributes of object class " +
                         std::to_string(objectClasses - 1) + " (1 new); 1 published"));
  EXPECT_EQ((Notices{start(vehicle)}), step(a, record(MsgRawData::TYPE_48, {vehicle, vehicleIndexLast})));
  step(a, value(MsgLong::TYPE_52, interactions - 1));
  EXPECT_TRUE(waitLogged("Federate " + fa + " of federation execution \"On\" publishes interaction class " +
                         std::to_string(interactions - 1)));
  EXPECT_EQ(Notices{}, step(a, record(MsgRawData::TYPE_51, {boat})));
  EXPECT_TRUE(waitLogged("Message type 51 from federate " + fa + " of federation execution \"On\" changes nothing for class " +
                         std::to_string(boat)));
  EXPECT_EQ((Notices{receives(honk, b.federate, true), ended(honk)}), step(a, value(MsgLong::TYPE_52, honk)));
}
