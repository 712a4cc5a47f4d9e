// Ownership through the CRC stand-in, with members speaking the messages by hand over a small
// class tree: divestitures unconditional and negotiated with their offers and confirmations,
// acquisitions granted, waiting behind a release request or a confirmation request, or
// unavailable; release denials and divestitures if wanted; both cancellations with what they
// withdraw; the new owner told to the knowers (117, or 82 where there was none); a leaving member
// that waited or owned; unfounded messages at their limits.
//
// What a member got is read up to the answer of a list request (11 answered by 12) that it
// sends after the step: crc serves in order and sends on one ring, so everything a step caused
// comes before that answer.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/WireFormat.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"
#include "tools/crc/tests/CrcFomSupport.h"
#include "tools/crc/tests/CrcLrcSupport.h"

using crctest::RawLrc;
using crctest::waitLogged;
using zorv::Msg2Long;
using zorv::MsgBasic;
using zorv::MsgDeleteObject;
using zorv::MsgLong;
using zorv::MsgName;
using zorv::MsgNameList;
using zorv::MsgRawData;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

using Ints = std::vector<unsigned>;
using Names = std::vector<std::wstring>;
constexpr unsigned kActive = 0x80000000u;
constexpr unsigned kPrivilege = zorv::FDDmanager::attributePrivToDeleteId;
// What crc sends: held back in a save and a restore, low-latency reliable.
constexpr unsigned kFlags = 0x600C;

// One object or name message as a member got it. 75 and 127 carry their source federate (the
// deleting or retracting one); crc's other messages carry 0.
struct Got {
  Got() = default;
  Got(unsigned t, Ints i, Names n = {}, std::string d = "", unsigned s = 0, unsigned f = kFlags)
      : type(t), ints(std::move(i)), names(std::move(n)), data(std::move(d)), source(s), flags(f) {}
  unsigned type = 0;
  Ints ints;
  Names names;
  std::string data;
  unsigned source = 0;
  unsigned flags = kFlags;
  bool operator==(const Got& o) const {
    return type == o.type && ints == o.ints && names == o.names && data == o.data && source == o.source &&
           flags == o.flags;
  }
};
std::ostream& operator<<(std::ostream& out, const Got& g) {
  out << g.type << " [";
  for (std::size_t i = 0; i < g.ints.size(); ++i) out << (i ? ", " : "") << "0x" << std::hex << g.ints[i] << std::dec;
  out << "]";
  for (const auto& n : g.names) out << " \"" << std::string(n.begin(), n.end()) << "\"";
  if (!g.data.empty()) out << " data \"" << g.data << "\"";
  if (g.source) out << " from " << g.source;
  if (g.flags != kFlags) out << " flags 0x" << std::hex << g.flags << std::dec;
  return out;
}
using Gots = std::vector<Got>;

Got inScope(unsigned owner, unsigned object, Ints attributes) {
  attributes.insert(attributes.begin(), {owner, object});
  return Got{82, attributes};
}
Got outOfScope(unsigned object, Ints attributes) {
  attributes.insert(attributes.begin(), object);
  return Got{83, attributes};
}
Got owner(unsigned object, unsigned attribute, unsigned federate) { return Got{116, {object, attribute, federate}}; }

// The object and name messages a member got up to now, in order.
Gots settle(RawLrc& l) {
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  l.send(list);
  std::vector<itest::Received> before;
  EXPECT_TRUE(l.until(12, before));
  Gots out;
  for (const auto& m : before) {
    const unsigned type = RawLrc::typeOf(m);
    const auto size = static_cast<unsigned>(m.bytes.size());
    Got g;
    g.type = type;
    if (type == 71 || type == 72 || type == 82 || type == 83 || type == 86 || type == 116 || (type >= 98 && type <= 117)) {
      MsgRawData r(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(r.valid());
      g.ints = crctest::intsOf(r);
      g.names = crctest::namesOf(r);
      const auto data = crctest::dataOf(r);
      g.data.assign(data.begin(), data.end());
      g.flags = r.getFlags();
      g.source = r.getSourceFederate();
      EXPECT_EQ(l.federation, r.getSourceFederation());
    } else if (type == 65 || type == 68) {
      MsgName n(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(n.valid());
      g.names = {n.name};
      g.flags = n.getFlags();
      g.source = n.getSourceFederate();
    } else if (type == 66 || type == 67) {
      MsgNameList n(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(n.valid());
      for (unsigned i = 0; i < n.getNameCount(); ++i) {
        std::wstring name;
        n.getName(i, name);
        g.names.push_back(name);
      }
      g.flags = n.getFlags();
      g.source = n.getSourceFederate();
    } else if (type == 75) {
      MsgDeleteObject d(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(d.valid());
      g.ints = {d.getObject()};
      if (d.getTagLength()) g.data.assign(d.getTag(), d.getTagLength());
      g.flags = d.getFlags();
      g.source = d.getSourceFederate();
      EXPECT_EQ(l.federation, d.getSourceFederation());
    } else if (type == 127) {
      Msg2Long r(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(r.valid());
      g.ints = {r.getValue1(), r.getValue2()};
      g.flags = r.getFlags();
      g.source = r.getSourceFederate();
    } else {
      continue;
    }
    out.push_back(g);
  }
  return out;
}

MsgRawData record(MsgRawData::MessageType type, const Ints& ints, const std::string& data = "") {
  return MsgRawData(type, ints, static_cast<unsigned>(data.size()), data.empty() ? nullptr : data.data());
}
MsgRawData registration(unsigned cls, unsigned object, const std::wstring* name = nullptr) {
  return name ? MsgRawData(MsgRawData::TYPE_69, Names{*name}, Ints{cls, object}, 0, nullptr)
              : MsgRawData(MsgRawData::TYPE_69, Ints{cls, object}, 0, nullptr);
}



std::string hex(unsigned v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", v);
  return s;
}

Msg2Long query(unsigned object, unsigned attribute) {
  return Msg2Long(Msg2Long::TYPE_115, rti1516e::TRANSPORTATION_LL_RELIABLE, object, attribute);
}

class CrcOwnership : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(0u, m_texts.initialise("fdd_mgr_strings.res"));
    m_crc = m_home.startCrcWith({"--control", m_fifo});
    ASSERT_TRUE(waitLogged("Capability word 0x")) << crctest::crcLogs();
    for (RawLrc* l : {&a, &b, &c, &d, &e}) {
      ASSERT_EQ(0u, l->init());
      ASSERT_TRUE(l->connect());
    }
    m_forms = crctest::createForms({crctest::writeModule("Harbour", crctest::kHarbourBody)}, m_logger, m_texts);
    const auto& forms = m_forms;
    ASSERT_EQ(0u, a.create(L"Harbour", forms.fdd, forms.keys));
    ASSERT_EQ(0u, a.create(L"Other", forms.fdd, forms.keys));
    m_fdd.reset(zorv::FDDmanager::createFromSerialized(forms.fdd.data(), static_cast<std::uint32_t>(forms.fdd.size()),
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
    for (unsigned h : {vehicle, truck, boat, position, fuel, load, draft}) ASSERT_NE(0u, h);
    ASSERT_LT(position, fuel);
    ASSERT_LT(fuel, load);
    // e joins the other federation; the others this one, without heartbeats.
    for (RawLrc* l : {&a, &b, &c, &d}) ASSERT_EQ(14u, l->join(L"Harbour", L"", nullptr, crctest::kJoin2010).type);
    ASSERT_EQ(14u, e.join(L"Other", L"", nullptr, crctest::kJoin2010).type);
  }

  // crc leaves in order, with whatever objects and names the test left.
  void TearDown() override {
    m_crc.signal(SIGTERM);
    EXPECT_EQ(0, m_crc.waitExitCode(10000));
  }

  // The step from the actor, then what the actor itself got.
  Gots step(RawLrc& actor, zorv::RTImessage&& message) {
    actor.send(message);
    return settle(actor);
  }
  Gots step(RawLrc& actor, const std::vector<unsigned char>& bytes) {
    EXPECT_EQ(0u, actor.sendBytes(bytes));
    return settle(actor);
  }
  // What each of the others got.
  void expectNothingAt(std::initializer_list<RawLrc*> members) {
    for (RawLrc* l : members) EXPECT_EQ(Gots{}, settle(*l)) << "at federate " << l->federate;
  }
  static unsigned objectOf(const RawLrc& l, unsigned serial) { return (l.federate << 16) | serial; }
  std::string fed(const RawLrc& l) const { return std::to_string(l.federate); }

  itest::Home m_home{"", false, crctest::kStandInCrcConfig};
  const std::string m_fifo = m_home.file("control");
  Child m_crc;
  zorv::ResourceManager m_texts;
  Logger m_logger{Logger::PROGRAMM_GENERIC, "crcowntest"};
  crctest::CreateForms m_forms;
  std::unique_ptr<zorv::FDDmanager> m_fdd;
  unsigned vehicle = 0, truck = 0, boat = 0, position = 0, fuel = 0, load = 0, draft = 0;
  // Made once crc serves.
  RawLrc a{"a", false}, b{"b", false}, c{"c", false}, d{"d", false}, e{"e", false};
};

Got ownership(unsigned type, unsigned object, Ints attributes, const std::string& tag = "") {
  attributes.insert(attributes.begin(), object);
  return Got{type, attributes, {}, tag};
}
Got newOwner(unsigned federate, unsigned object, Ints attributes) {
  attributes.insert(attributes.begin(), {federate, object});
  return Got{117, attributes};
}

}  // namespace

// a registers a truck owning position, fuel and load; b publishes position and fuel of Vehicle
// and subscribes position; c subscribes position and fuel of Vehicle; d publishes and subscribes
// position of Truck.
class Owners : public CrcOwnership {
 public:
  void SetUp() override {
    CrcOwnership::SetUp();
    if (HasFatalFailure()) return;
    step(a, record(MsgRawData::TYPE_48, {truck, position, fuel, load}));
    step(b, record(MsgRawData::TYPE_48, {vehicle, position, fuel}));
    step(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position}));
    step(c, record(MsgRawData::TYPE_50, {vehicle | kActive, position, fuel}));
    step(d, record(MsgRawData::TYPE_48, {truck, position}));
    step(d, record(MsgRawData::TYPE_50, {truck | kActive, position}));
    t = objectOf(a, 1);
    step(a, registration(truck, t));
    settle(b);
    settle(c);
    settle(d);
  }
  unsigned t = 0;
};

TEST_F(Owners, UnconditionalDivestitureOffersToPublishersAndGrantsOnRequest) {
  const unsigned fa = a.federate, fb = b.federate, fd = d.federate;
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_96, {t, position, fuel})));
  // The knowers that subscribe lose them from scope; the publishers that know the object are
  // offered what they publish as the class they know it as.
  EXPECT_EQ((Gots{outOfScope(t, {position}), ownership(98, t, {position, fuel})}), settle(b));
  EXPECT_EQ((Gots{outOfScope(t, {position, fuel})}), settle(c));
  EXPECT_EQ((Gots{outOfScope(t, {position}), ownership(98, t, {position})}), settle(d));
  EXPECT_EQ((Gots{owner(t, position, 0)}), step(c, query(t, position)));
  // Acquisition if available of an unowned attribute: granted; the subscribers see it in scope.
  EXPECT_EQ((Gots{ownership(103, t, {position})}), step(b, record(MsgRawData::TYPE_105, {t, position})));
  EXPECT_EQ((Gots{inScope(fb, t, {position})}), settle(c));
  EXPECT_EQ((Gots{inScope(fb, t, {position})}), settle(d));
  // An owned one is unavailable; a plain acquisition of an unowned one granted with its tag.
  EXPECT_EQ((Gots{ownership(106, t, {position})}), step(d, record(MsgRawData::TYPE_105, {t, position})));
  EXPECT_EQ((Gots{ownership(103, t, {fuel}, "mine")}), step(b, record(MsgRawData::TYPE_104, {t, fuel}, "mine")));
  EXPECT_EQ((Gots{inScope(fb, t, {fuel})}), settle(c));
  EXPECT_EQ((Gots{owner(t, fuel, fb)}), step(c, query(t, fuel)));
  // The owner's own messages about what it does not own change nothing.
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_96, {t, position})));
  EXPECT_TRUE(waitLogged("names 1 attributes of object instance " + hex(t) + " it does not own"));
  expectNothingAt({&b, &c, &d});
  (void)fa;
  (void)fd;
}

TEST_F(Owners, NegotiatedDivestitureIsConfirmedToTheAcquirerAndTheKnowersFollow) {
  const unsigned fa = a.federate, fb = b.federate;
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_97, {t, position}, "offer")));
  EXPECT_EQ((Gots{ownership(98, t, {position}, "offer")}), settle(b));
  EXPECT_EQ((Gots{ownership(98, t, {position}, "offer")}), settle(d));
  expectNothingAt({&c});
  // b asks: a is asked to confirm; d asks too and waits behind b.
  EXPECT_EQ(Gots{}, step(b, record(MsgRawData::TYPE_104, {t, position}, "want")));
  EXPECT_EQ((Gots{ownership(99, t, {position})}), settle(a));
  EXPECT_EQ(Gots{}, step(d, record(MsgRawData::TYPE_104, {t, position}, "me too")));
  expectNothingAt({&a});
  // The confirmation gives it to b with the divester's tag; the subscribers re-address to b,
  // and the one still waiting asks b for it in turn.
  EXPECT_EQ((Gots{owner(t, position, fa)}), step(c, query(t, position)));
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_102, {t, position}, "yours")));
  EXPECT_EQ((Gots{ownership(103, t, {position}, "yours"), ownership(107, t, {position}, "me too")}), settle(b));
  EXPECT_EQ((Gots{newOwner(fb, t, {position})}), settle(c));
  EXPECT_EQ((Gots{newOwner(fb, t, {position})}), settle(d));
  EXPECT_EQ((Gots{owner(t, position, fb)}), step(c, query(t, position)));
  // b denies: d keeps waiting; d cancels: b's request is withdrawn and d told.
  EXPECT_EQ(Gots{}, step(b, record(MsgRawData::TYPE_110, {t, position})));
  EXPECT_TRUE(waitLogged("denies the release of 1 attributes of object instance " + hex(t)));
  EXPECT_EQ((Gots{ownership(114, t, {position})}), step(d, record(MsgRawData::TYPE_113, {t, position})));
  EXPECT_EQ((Gots{ownership(108, t, {position})}), settle(b));
  // A cancel of what it no longer waits for confirms nothing.
  EXPECT_EQ(Gots{}, step(d, record(MsgRawData::TYPE_113, {t, position})));
  expectNothingAt({&a, &b, &c});
}

// A new owner updates as soon as it hears of its acquisition, straight to the subscribers. On its
// host a subscriber reads that update after whatever crc wrote into its ring before: crc tells the
// subscribing knowers of the new owner (the old owner, which keeps no record of the attribute,
// included) before it tells the new owner, in the order it writes its log lines.
TEST_F(Owners, TheSubscribingKnowersHearOfTheNewOwnerBeforeItHearsOfItsAcquisition) {
  const unsigned fa = a.federate, fb = b.federate, fc = c.federate, fd = d.federate;
  step(a, record(MsgRawData::TYPE_50, {truck | kActive, position}));
  step(a, record(MsgRawData::TYPE_97, {t, position}, "offer"));
  step(b, record(MsgRawData::TYPE_104, {t, position}, "want"));
  EXPECT_EQ((Gots{ownership(99, t, {position})}), settle(a));
  // The old owner subscribes: it hears the attribute is in scope with its new owner.
  EXPECT_EQ((Gots{inScope(fb, t, {position})}), step(a, record(MsgRawData::TYPE_102, {t, position}, "yours")));
  const std::string granted = "Message type 103 to federate " + std::to_string(fb) + " ";
  ASSERT_TRUE(waitLogged(granted));
  const std::string log = crctest::crcLogs();
  const std::size_t grantAt = log.find(granted);
  const std::string object = hex(t).substr(2);
  for (const std::string& told :
       {"Federate " + std::to_string(fa) + " of federation execution \"Harbour\" told that 1 attributes of object "
        "instance 0x" + object + " owned by federate " + std::to_string(fb) + " are in scope",
        "Federate " + std::to_string(fc) + " of federation execution \"Harbour\" told that federate " +
            std::to_string(fb) + " owns 1 attributes of object instance 0x" + object,
        "Federate " + std::to_string(fd) + " of federation execution \"Harbour\" told that federate " +
            std::to_string(fb) + " owns 1 attributes of object instance 0x" + object}) {
    const std::size_t at = log.find(told);
    ASSERT_NE(std::string::npos, at) << told << "\n" << log;
    EXPECT_LT(at, grantAt) << told << "\n" << log;
  }
  // What each got, in its own order.
  EXPECT_EQ((Gots{ownership(103, t, {position}, "yours")}), settle(b));
  EXPECT_EQ((Gots{newOwner(fb, t, {position})}), settle(c));
  EXPECT_EQ((Gots{ownership(98, t, {position}, "offer"), newOwner(fb, t, {position})}), settle(d));
}

TEST_F(Owners, ReleaseRequestsDivestedIfWantedAndCancelledConfirmations) {
  const unsigned fd = d.federate;
  // d asks for position owned by a, which does not divest: a release request with d's tag.
  EXPECT_EQ(Gots{}, step(d, record(MsgRawData::TYPE_104, {t, position}, "please")));
  EXPECT_EQ((Gots{ownership(107, t, {position}, "please")}), settle(a));
  // a divests it if wanted: d gets it with its own tag, the knowers re-address.
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_111, {t, position})));
  EXPECT_EQ((Gots{ownership(103, t, {position}, "please")}), settle(d));
  EXPECT_EQ((Gots{newOwner(fd, t, {position})}), settle(b));
  EXPECT_EQ((Gots{newOwner(fd, t, {position})}), settle(c));
  // b asks for fuel while a divests it with negotiation: a is asked to confirm; b cancels: a's
  // confirmation request is withdrawn (100) and b told (114). The answer 101 is only logged.
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_97, {t, fuel}, "")));
  EXPECT_EQ((Gots{ownership(98, t, {fuel})}), settle(b));
  EXPECT_EQ(Gots{}, step(b, record(MsgRawData::TYPE_104, {t, fuel}, "")));
  EXPECT_EQ((Gots{ownership(99, t, {fuel})}), settle(a));
  EXPECT_EQ((Gots{ownership(114, t, {fuel})}), step(b, record(MsgRawData::TYPE_113, {t, fuel})));
  EXPECT_EQ((Gots{ownership(100, t, {fuel})}), settle(a));
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_101, {t, fuel})));
  EXPECT_TRUE(waitLogged("answers with message type 101 for 1 attributes of object instance " + hex(t)));
  // The cancel of the negotiated divestiture keeps a the owner.
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_112, {t, fuel})));
  EXPECT_EQ((Gots{owner(t, fuel, a.federate)}), step(c, query(t, fuel)));
  expectNothingAt({&b, &d});
}

TEST_F(Owners, ALeavingMemberStopsWaitingAndWhatItOwnedGoesToWhoWaits) {
  const unsigned fa = a.federate, fb = b.federate, fd = d.federate;
  // d and b wait for position, d first; a was asked to release it.
  step(d, record(MsgRawData::TYPE_104, {t, position}, "d"));
  step(b, record(MsgRawData::TYPE_104, {t, position}, "b"));
  EXPECT_EQ((Gots{ownership(107, t, {position}, "d")}), settle(a));
  // d leaves: b still waits, so a's request stays (a only drops d as a subscriber).
  d.resign(0);
  EXPECT_EQ((Gots{Got{71, {fd, t}}}), settle(a));
  // a resigns divesting: position goes to b (with b's tag), the privilege to delete and the
  // rest become unowned and are offered to b, which publishes fuel.
  a.resign(0);
  EXPECT_EQ((Gots{ownership(103, t, {position}, "b"), ownership(98, t, {kPrivilege, fuel}), Got{71, {fa, t}}}),
            settle(b));
  EXPECT_EQ((Gots{newOwner(fb, t, {position}), outOfScope(t, {fuel})}), settle(c));
}

TEST_F(Owners, UnfoundedMessagesAreDroppedAtTheirLimits) {
  const unsigned stale = objectOf(a, 9);
  struct Row {
    const char* what;
    RawLrc* actor;
    MsgRawData message;
    const char* logged;
  } rows[] = {
      {"no object", &b, record(MsgRawData::TYPE_104, {}), "an object instance, its attributes and no names"},
      {"an object that is gone", &b, record(MsgRawData::TYPE_104, {stale, position}), "which no longer exists"},
      {"an attribute of another class", &b, record(MsgRawData::TYPE_104, {t, draft}), "is not of object class"},
      {"an object the sender does not know", &e, record(MsgRawData::TYPE_96, {t, position}), ""},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Gots{}, step(*row.actor, std::move(row.message)));
    if (*row.logged) {
      EXPECT_TRUE(waitLogged(row.logged));
    }
  }
  // The object alone is enough: nothing to do.
  EXPECT_EQ(Gots{}, step(b, record(MsgRawData::TYPE_104, {t}, "x")));
  expectNothingAt({&a, &c, &d});
}
