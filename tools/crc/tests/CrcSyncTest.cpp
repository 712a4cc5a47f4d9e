// Synchronization points through the CRC stand-in, with members speaking the messages by hand:
// registration for the whole federation and for a set, announcement to the set only,
// achievement in any order with the last value counting, synchronized exactly once per member,
// the failure reasons on the wire (reason plus one), members leaving and joining meanwhile,
// and malformed or unfounded messages logged and dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tools/crc/tests/CrcLrcSupport.h"

using crctest::intsOf;
using crctest::logged;
using crctest::namesOf;
using crctest::RawLrc;
using crctest::waitLogged;
using zorv::MsgRawData;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

using Ints = std::vector<unsigned>;
using Names = std::vector<std::wstring>;

void registerPoint(RawLrc& l, const std::wstring& label, const Ints& set, const std::string& tag = "") {
  MsgRawData m(MsgRawData::TYPE_18, Names{label}, set, static_cast<unsigned>(tag.size()), tag.data());
  l.send(m);
}

void achieve(RawLrc& l, const std::wstring& label, unsigned value) {
  MsgRawData m(MsgRawData::TYPE_21, Names{label}, Ints{value}, 0, nullptr);
  l.send(m);
}

// The record of that type: label, integers and data, or what is wrong.
struct Seen {
  std::wstring label;
  Ints ints;
  std::string data;
  bool operator==(const Seen& o) const { return label == o.label && ints == o.ints && data == o.data; }
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  out << std::string(s.label.begin(), s.label.end()) << " [";
  for (unsigned i : s.ints) out << i << " ";
  return out << "] \"" << s.data << "\"";
}

Seen seen(RawLrc& l, unsigned type) {
  auto m = l.nextRecord(type);
  if (!m) return Seen{L"<none>", {}, ""};
  EXPECT_EQ(0x600Cu, m->getFlags());
  EXPECT_EQ(l.federation, m->getSourceFederation());
  EXPECT_EQ(0u, m->getSourceFederate());
  const auto names = namesOf(*m);
  const auto data = crctest::dataOf(*m);
  return Seen{names.empty() ? L"<no label>" : names[0], intsOf(*m), std::string(data.begin(), data.end())};
}

class CrcSync : public ::testing::Test {
 public:
  void SetUp() override {
    m_crc = m_home.startCrcWith({});
    ASSERT_TRUE(waitLogged("Capability word 0x"));
    for (RawLrc* l : {&a, &b, &c, &d}) ASSERT_EQ(0u, l->init());
    ASSERT_TRUE(a.connect() && b.connect() && c.connect() && d.connect());
    ASSERT_EQ(0u, a.create(L"Sync"));
    for (RawLrc* l : {&a, &b, &c}) ASSERT_EQ(14u, l->join(L"Sync", L"", nullptr, crctest::kJoin2010).type);
    // The membership notices are not what these tests look at.
    for (RawLrc* l : {&a, &b, &c}) l->drain(200);
  }

  itest::Home m_home{"", false, crctest::kStandInCrcConfig};
  Child m_crc;
  // Made once crc serves.
  RawLrc a{"a", false}, b{"b", false}, c{"c", false}, d{"d", false};
};

}  // namespace

TEST_F(CrcSync, AWholeFederationPointIsAchievedInAnyOrderAndSynchronizedOnce) {
  registerPoint(a, L"ready", {}, "go");
  EXPECT_EQ((Seen{L"ready", {0}, ""}), seen(a, 19));
  for (RawLrc* l : {&a, &b, &c}) EXPECT_EQ((Seen{L"ready", {}, "go"}), seen(*l, 20));
  achieve(c, L"ready", 1);
  achieve(a, L"ready", 0);
  ASSERT_TRUE(waitLogged("Federate 2 of federation execution \"Sync\" achieved \"ready\" (unsuccessfully); 2 of 3 have"));
  EXPECT_TRUE(waitLogged("Synchronization point \"ready\" of federation execution \"Sync\" registered by federate 2 for 3 federates"));
  EXPECT_EQ((Ints{}), b.drain(200));
  achieve(b, L"ready", 1);
  // Each member once, naming the one that achieved unsuccessfully.
  for (RawLrc* l : {&a, &b, &c}) EXPECT_EQ((Seen{L"ready", {2}, ""}), seen(*l, 22));
  EXPECT_TRUE(waitLogged("Federation execution \"Sync\" synchronized at \"ready\"; 1 federates failed"));
  // Over: achieving it again is dropped, and the label may be registered anew.
  achieve(b, L"ready", 1);
  EXPECT_TRUE(waitLogged("Federate 3 of federation execution \"Sync\" achieved \"ready\", which is not announced to it; dropped"));
  registerPoint(b, L"ready", {});
  EXPECT_EQ((Seen{L"ready", {0}, ""}), seen(b, 19));
  for (RawLrc* l : {&a, &b, &c}) EXPECT_EQ((Seen{L"ready", {}, ""}), seen(*l, 20));
  for (RawLrc* l : {&a, &b, &c}) EXPECT_EQ((Ints{}), l->drain(200));
}

TEST_F(CrcSync, APointWithASetConcernsItsMembersOnly) {
  registerPoint(a, L"pair", {3, 4}, "tag");
  EXPECT_EQ((Seen{L"pair", {0}, ""}), seen(a, 19));
  EXPECT_EQ((Seen{L"pair", {}, "tag"}), seen(b, 20));
  EXPECT_EQ((Seen{L"pair", {}, "tag"}), seen(c, 20));
  // The registrant is not in the set: its report is dropped.
  achieve(a, L"pair", 1);
  EXPECT_TRUE(waitLogged("Federate 2 of federation execution \"Sync\" achieved \"pair\", which is not announced to it; dropped"));
  // A member may report again; it still counts once.
  achieve(b, L"pair", 1);
  achieve(b, L"pair", 1);
  ASSERT_TRUE(waitUntil([] { return crctest::countLogged("achieved \"pair\" (successfully); 1 of 2 have") == 2; }, 15000))
      << crctest::crcLogs();
  achieve(c, L"pair", 0);
  EXPECT_EQ((Seen{L"pair", {4}, ""}), seen(b, 22));
  EXPECT_EQ((Seen{L"pair", {4}, ""}), seen(c, 22));
  for (RawLrc* l : {&a, &b, &c}) EXPECT_EQ((Ints{}), l->drain(300));
}

TEST_F(CrcSync, TheLastValueOfEachMemberCounts) {
  registerPoint(a, L"vote", {2, 3});
  EXPECT_EQ((Seen{L"vote", {0}, ""}), seen(a, 19));
  EXPECT_EQ((Seen{L"vote", {}, ""}), seen(a, 20));
  EXPECT_EQ((Seen{L"vote", {}, ""}), seen(b, 20));
  achieve(a, L"vote", 0);
  achieve(a, L"vote", 7);
  achieve(b, L"vote", 0);
  EXPECT_EQ((Seen{L"vote", {3}, ""}), seen(a, 22));
  EXPECT_EQ((Seen{L"vote", {3}, ""}), seen(b, 22));
  EXPECT_EQ((Ints{}), c.drain(300));
}

TEST_F(CrcSync, RegistrationFailuresCarryTheReasonPlusOne) {
  registerPoint(a, L"once", {});
  EXPECT_EQ((Seen{L"once", {0}, ""}), seen(a, 19));
  // Label not unique (the standard's reason 0) travels as 1; a set naming a federate that is
  // not joined (reason 1) as 2; nothing is announced for either.
  registerPoint(b, L"once", {3});
  EXPECT_EQ((Seen{L"once", {1}, ""}), seen(b, 19));
  registerPoint(b, L"set", {3, 1000});
  EXPECT_EQ((Seen{L"set", {2}, ""}), seen(b, 19));
  c.resign(5);
  ASSERT_TRUE(waitLogged("Federate 4 left federation execution \"Sync\" (resign)"));
  registerPoint(b, L"set", {4});
  EXPECT_EQ((Seen{L"set", {2}, ""}), seen(b, 19));
  EXPECT_TRUE(waitLogged("Synchronization point \"set\" of federation execution \"Sync\" from federate 3 refused with reason 2"));
  EXPECT_TRUE(waitLogged("Synchronization point \"once\" of federation execution \"Sync\" from federate 3 refused with reason 1"));
  // Announced "once" only.
  for (RawLrc* l : {&a, &b}) EXPECT_EQ((Seen{L"once", {}, ""}), seen(*l, 20));
  // A label never announced is dropped when achieved.
  achieve(a, L"never", 1);
  EXPECT_TRUE(waitLogged("achieved \"never\", which is not announced to it; dropped"));
  for (RawLrc* l : {&a, &b}) EXPECT_EQ((Ints{17}), l->drain(300));
}

TEST_F(CrcSync, LeaversDropOutAndLateJoinersJoinIn) {
  registerPoint(a, L"all", {});
  registerPoint(a, L"two", {3, 4});
  EXPECT_EQ((Seen{L"all", {0}, ""}), seen(a, 19));
  EXPECT_EQ((Seen{L"two", {0}, ""}), seen(a, 19));
  for (RawLrc* l : {&a, &b, &c}) EXPECT_EQ((Seen{L"all", {}, ""}), seen(*l, 20));
  for (RawLrc* l : {&b, &c}) EXPECT_EQ((Seen{L"two", {}, ""}), seen(*l, 20));

  // c achieves "two"; b leaves unachieved: "two" completes for c alone.
  achieve(c, L"two", 1);
  ASSERT_TRUE(waitLogged("achieved \"two\" (successfully); 1 of 2 have"));
  b.resign(5);
  EXPECT_EQ((Seen{L"two", {}, ""}), seen(c, 22));

  // A newcomer before "all" completes is announced it right after joining, and counted.
  ASSERT_EQ(14u, d.join(L"Sync", L"", nullptr, crctest::kJoin2010).type);
  EXPECT_EQ((Seen{L"all", {}, ""}), seen(d, 20));
  EXPECT_TRUE(waitLogged("Federate 5 of federation execution \"Sync\" included in synchronization point \"all\""));
  achieve(a, L"all", 1);
  achieve(c, L"all", 1);
  ASSERT_TRUE(waitLogged("achieved \"all\" (successfully); 2 of 3 have"));
  EXPECT_EQ((Ints{17, 15}), a.drain(300)) << "the leaver's and the newcomer's notices only";
  achieve(d, L"all", 1);
  for (RawLrc* l : {&a, &c, &d}) EXPECT_EQ((Seen{L"all", {}, ""}), seen(*l, 22));

  // A point whose whole set leaves is dropped without a word.
  registerPoint(a, L"lonely", {4});
  EXPECT_EQ((Seen{L"lonely", {0}, ""}), seen(a, 19));
  c.resign(5);
  EXPECT_TRUE(waitLogged("Synchronization point \"lonely\" of federation execution \"Sync\" dropped: no member of its set is left"));
  EXPECT_EQ((Ints{17}), a.drain(300));
}

TEST_F(CrcSync, MalformedOrUnfoundedMessagesAreLoggedAndDropped) {
  const std::string from = a.idText();
  struct Case {
    const char* what;
    std::shared_ptr<MsgRawData> message;
    std::string logged;
  };
  const std::string registration = "Message type 18 from " + from + " does not carry one label that is not empty; dropped";
  const std::string report = "Message type 21 from " + from + " does not carry one label, one value and no data; dropped";
  auto make = [](MsgRawData::MessageType type, const Names& names, const Ints& ints, const std::string& data) {
    return std::make_shared<MsgRawData>(type, names, ints, static_cast<unsigned>(data.size()), data.data());
  };
  const std::vector<Case> cases = {
      {"registration without a label", make(MsgRawData::TYPE_18, {}, {}, ""), registration},
      {"registration with an empty label", make(MsgRawData::TYPE_18, {L""}, {}, ""), registration},
      {"registration with two labels", make(MsgRawData::TYPE_18, {L"x", L"y"}, {}, ""), registration},
      {"report without a value", make(MsgRawData::TYPE_21, {L"x"}, {}, ""), report},
      {"report with two values", make(MsgRawData::TYPE_21, {L"x"}, {1, 1}, ""), report},
      {"report with a data byte", make(MsgRawData::TYPE_21, {L"x"}, {1}, "d"), report},
      {"report without a label", make(MsgRawData::TYPE_21, {}, {1}, ""), report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(0u, a.send(*c.message));
    EXPECT_TRUE(waitLogged(c.logged)) << crctest::crcLogs();
  }
  // From an abonent that is no member, or with another member's handles.
  MsgRawData forged(MsgRawData::TYPE_18, Names{L"x"}, 0, nullptr);
  forged.setSourceFederate(1, 3);
  d.send(forged, false);
  EXPECT_TRUE(waitLogged("Message type 18 from " + d.idText() +
                         " names federation 1, federate 3, and its abonent holds no single membership; dropped"));
  for (RawLrc* l : {&a, &b, &c, &d}) EXPECT_EQ((Ints{}), l->drain(200));
  // The exact form is taken.
  registerPoint(a, L"x", {});
  EXPECT_EQ((Seen{L"x", {0}, ""}), seen(a, 19));
}
