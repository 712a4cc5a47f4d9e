// Names and objects through the CRC stand-in, with members speaking the messages by hand over a
// small class tree: name reservations (one, several together, release) with their conflicts;
// registration and discovery per subscription (nearest class, attributes in scope per owner,
// unowned ones out, no subscriber, subscription after registration); deletion relayed to those
// who know the object, with its time and retraction; forgetting and rediscovery; update
// requests relayed to the owners; a member's resign or loss deleting or releasing its objects and
// telling the owners of what it knew; malformed and unfounded messages at their exact limits.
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
// Set in the top bit of the class handle of a 50, it makes the subscription active; a bare handle
// subscribes passively. Class 5 goes out as 0x80000005 or as 5. Discovery is the same for both, so
// the tests mix them.
constexpr unsigned kActive = 0x80000000u;
// The one attribute that the tests use with the root class 0 as well as with the others. A
// registrant owns it in addition to what it publishes, so a truck published with three attributes
// comes to four owned ones.
constexpr unsigned kPrivilege = zorv::FDDmanager::attributePrivToDeleteId;
// What crc sends: held back in a save and a restore, low-latency reliable.
constexpr unsigned kFlags = 0x600C;

// One object or name message as a member got it. 75 and 127 carry their source federate (the
// deleting or retracting one); crc's other messages carry 0.
struct Got {
  // Needed by settle, which starts from an empty value and fills in the fields according to the
  // message's type.
  Got() = default;
  // The defaults let an expectation name only what is special about it. A source of 0 and kFlags
  // are still compared, so a message with an unexpected source or flag fails even where the
  // expectation does not mention them.
  Got(unsigned t, Ints i, Names n = {}, std::string d = "", unsigned s = 0, unsigned f = kFlags)
      : type(t), ints(std::move(i)), names(std::move(n)), data(std::move(d)), source(s), flags(f) {}
  unsigned type = 0;
  Ints ints;
  Names names;
  std::string data;
  unsigned source = 0;
  unsigned flags = kFlags;
  // Compares every field, and the vectors element by element: the order of attributes and names
  // counts. Expected attribute lists must therefore stand in the order crc sends them, which is
  // ascending in these tests, however the request listed them.
  bool operator==(const Got& o) const {
    return type == o.type && ints == o.ints && names == o.names && data == o.data && source == o.source &&
           flags == o.flags;
  }
};
// Found by the test framework when a comparison fails. Names, data, source and flags appear only
// when they differ from their defaults, which keeps a long list of messages readable.
std::ostream& operator<<(std::ostream& out, const Got& g) {
  out << g.type << " [";
  // std::hex stays set on the stream, so std::dec follows each value; without it the source
  // federate further on would be printed in hexadecimal.
  for (std::size_t i = 0; i < g.ints.size(); ++i) out << (i ? ", " : "") << "0x" << std::hex << g.ints[i] << std::dec;
  out << "]";
  // Narrows each wide character by itself, which gives readable text for the plain ASCII names
  // used here and for no others.
  for (const auto& n : g.names) out << " \"" << std::string(n.begin(), n.end()) << "\"";
  if (!g.data.empty()) out << " data \"" << g.data << "\"";
  if (g.source) out << " from " << g.source;
  if (g.flags != kFlags) out << " flags 0x" << std::hex << g.flags << std::dec;
  return out;
}
using Gots = std::vector<Got>;

// The second integer is the class the object was registered as, the fourth the class the receiver
// knows it by. A truck seen by a subscriber of Vehicle is {producer, truck, object, vehicle}. An
// empty name here means that the message carries no name, not that it carries an empty one.
Got discovered(unsigned producer, unsigned cls, unsigned object, unsigned known, const std::wstring& name = L"") {
  return Got{72, {producer, cls, object, known}, name.empty() ? Names{} : Names{name}};
}
// Takes the attributes by value because the owner and the object are put in front of them: owner
// 3, object 0x30001 and {position} become {3, 0x30001, position}. Attributes nobody owns are never
// listed; if none is left, no 82 is expected at all.
Got inScope(unsigned owner, unsigned object, Ints attributes) {
  attributes.insert(attributes.begin(), {owner, object});
  return Got{82, attributes};
}
// Unlike the 82, this one names no owner, so the object stands first.
Got outOfScope(unsigned object, Ints attributes) {
  attributes.insert(attributes.begin(), object);
  return Got{83, attributes};
}
// timeFlags are the two low flag bits that deletion sets: 1 for a time, 2 for time-stamp order. A
// timed deletion in receive order is expected with 1, a time-stamp-ordered one with 3. The source
// is the deleting federate, not 0.
Got removed(unsigned object, unsigned source, const std::string& tag = "", unsigned timeFlags = 0) {
  return Got{75, {object}, {}, tag, source, kFlags | timeFlags};
}
// What an owner gets for an 84 or an 85: one 86 per object, holding just the requested attributes
// that this owner has, with the requester's tag handed on as the data.
Got provide(unsigned object, Ints attributes, const std::string& tag) {
  attributes.insert(attributes.begin(), object);
  return Got{86, attributes, {}, tag};
}
// Federate 0 in the third place says that nobody owns the attribute.
Got owner(unsigned object, unsigned attribute, unsigned federate) { return Got{116, {object, attribute, federate}}; }
// The departed or forgetful subscriber is named in the integers, while the source stays 0 because
// crc itself speaks. It goes to an owner, never to the subscriber it names.
Got subscriberGone(unsigned subscriber, unsigned object) { return Got{71, {subscriber, object}}; }
Got reserved(const std::wstring& name) { return Got{65, {}, {name}}; }
Got refused(const std::wstring& name) { return Got{68, {}, {name}}; }
// Echoes the names without repetition: a request for Boat2, Boat3, Boat2 is answered with Boat2,
// Boat3.
Got allReserved(const Names& names) { return Got{67, {}, names}; }
// One name that cannot be had refuses the whole request, and the answer lists the free names too.
// A caller must not take a name listed here as held by somebody.
Got noneReserved(const Names& names) { return Got{66, {}, names}; }
// The 64-bit handle travels as two integers, the low half first. With the federate in the high
// half and its serial in the low half, serial 7 of federate 3 is expected as {7, 3}.
Got retracted(unsigned long long retraction, unsigned source) {
  return Got{127, {static_cast<unsigned>(retraction), static_cast<unsigned>(retraction >> 32)}, {}, "", source};
}

// The object and name messages a member got up to now, in order.
Gots settle(RawLrc& l) {
  // Reading takes the messages away, so each call gives only what came since the last one. Tests
  // call it to check a member and also, ignoring the result, to empty the member before the step
  // that matters.
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  l.send(list);
  std::vector<itest::Received> before;
  // A function that returns a value cannot use the ASSERT forms, so a missing answer is recorded
  // as a failure and the messages gathered so far are still converted.
  EXPECT_TRUE(l.until(12, before));
  Gots out;
  for (const auto& m : before) {
    const unsigned type = RawLrc::typeOf(m);
    const auto size = static_cast<unsigned>(m.bytes.size());
    Got g;
    g.type = type;
    // These six share the general record layout of integers, names and data, so one branch reads
    // them all. The types below have message classes of their own and need their own reading.
    if (type == 71 || type == 72 || type == 82 || type == 83 || type == 86 || type == 116) {
      MsgRawData r(m.bytes.data(), size, m.sender);
      EXPECT_TRUE(r.valid());
      g.ints = crctest::intsOf(r);
      g.names = crctest::namesOf(r);
      const auto data = crctest::dataOf(r);
      g.data.assign(data.begin(), data.end());
      g.flags = r.getFlags();
      g.source = r.getSourceFederate();
      // The federation is checked here rather than kept in Got: a message from another
      // federation's traffic would fail at once, for whichever test reads it.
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
      // Without a tag the pointer may be null, so it is used only when there is a length; the data
      // then stays empty, as an expectation without a tag has it.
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
      // Other types are passed over in silence. An empty result therefore means no object or name
      // message, not that the member received nothing; where the number of messages of any type
      // matters, the test reads the raw list itself.
      continue;
    }
    out.push_back(g);
  }
  return out;
}

// The message bears no federation or federate yet. Where a row needs finished bytes, from stamps
// them in. Empty data is handed over as a null pointer with length 0.
MsgRawData record(MsgRawData::MessageType type, const Ints& ints, const std::string& data = "") {
  return MsgRawData(type, ints, static_cast<unsigned>(data.size()), data.empty() ? nullptr : data.data());
}
// A pointer keeps two cases apart: null registers without a name, while a pointer to an empty
// string sends a name of length 0, which crc refuses with a reason of its own.
MsgRawData registration(unsigned cls, unsigned object, const std::wstring* name = nullptr) {
  return name ? MsgRawData(MsgRawData::TYPE_69, Names{*name}, Ints{cls, object}, 0, nullptr)
              : MsgRawData(MsgRawData::TYPE_69, Ints{cls, object}, 0, nullptr);
}
MsgName reserve(const std::wstring& name) { return MsgName(MsgName::TYPE_62, name, 0, 0); }
// Sets the sender's handles while building, so its bytes need no pass through from. An empty list
// is allowed and gives the 63 or 64 without names that crc must drop.
std::vector<unsigned char> nameList(const RawLrc& l, MsgNameList::MessageType type, const Names& names) {
  MsgNameList list(type, rti1516e::TRANSPORTATION_LL_RELIABLE, static_cast<unsigned>(names.size()), l.federation,
                   l.federate);
  for (const auto& n : names) list.addName(n);
  return crctest::packed(list);
}

// A 74 as an LRC packs it: with a time, the retraction handle (0 in receive order), the time's
// length and its 8 bytes come between the header and the object.
std::vector<unsigned char> deletion(const RawLrc& l, unsigned object, const std::string& tag, bool timed = false,
                                    unsigned long long retraction = 0, unsigned extraFlags = 0) {
  // Bytes 0 to 11 are the header: type, flags, federation and federate at 0, 2, 4 and 6, then a
  // 32-bit value. Untimed, the object follows at 12 and the tag at 16, so a deletion tagged "bye"
  // has 19 bytes. Timed, the object moves to 32 and the tag to 36.
  std::vector<unsigned char> out(12);
  // Bit 1 says that a time is present, bit 2 that the deletion is time-stamp ordered, which
  // follows from a retraction handle other than 0. extraFlags can set bit 2 without a time, a
  // contradiction that crc must refuse.
  const unsigned flags = kFlags | (timed ? 1u : 0u) | (retraction ? 2u : 0u) | extraFlags;
  zorv::wire::put16(out.data(), 74);
  zorv::wire::put16(out.data() + 2, flags);
  zorv::wire::put16(out.data() + 4, l.federation);
  zorv::wire::put16(out.data() + 6, l.federate);
  zorv::wire::put32(out.data() + 8, 0x7A6);
  if (timed) {
    out.resize(32);
    // Bytes 12 to 19 hold the retraction handle, 20 to 23 the length of the time, 24 to 31 the
    // time. The handle is written also when it is 0, so that the length stands at 20 in every
    // timed deletion; the malformed rows below overwrite it there.
    zorv::wire::put64(out.data() + 12, retraction);
    zorv::wire::put32(out.data() + 20, 8);
    const unsigned char time[8] = {0x40, 0x24, 0, 0, 0, 0, 0, 0};  // 10.0, big-endian
    std::memcpy(out.data() + 24, time, 8);
  }
  const std::size_t at = out.size();
  // Grown only now, because the object's place depends on whether the time block came before it.
  out.resize(at + 4 + tag.size());
  zorv::wire::put32(out.data() + at, object);
  std::memcpy(out.data() + at + 4, tag.data(), tag.size());
  return out;
}

// The bytes of a message from that member, its handles stamped.
std::vector<unsigned char> from(const RawLrc& l, zorv::RTImessage&& m) {
  // Copies the member's handles at the moment of the call. Tables of ready bytes can therefore be
  // built only once the member has joined, and they do not follow a later change of its handles.
  m.setSourceFederate(l.federation, l.federate);
  return crctest::packed(m);
}

// Eight digits with leading zeros, as crc logs an object or attribute handle: object 1 of federate
// 3 is 0x00030001. The log is searched for the exact text, so the width matters.
std::string hex(unsigned v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", v);
  return s;
}

MsgLong forget(unsigned object) { return MsgLong(MsgLong::TYPE_77, rti1516e::TRANSPORTATION_LL_RELIABLE, object, 0, 0); }
Msg2Long query(unsigned object, unsigned attribute) {
  return Msg2Long(Msg2Long::TYPE_115, rti1516e::TRANSPORTATION_LL_RELIABLE, object, attribute);
}
// Takes the whole 64-bit handle; read back, its low half is the first value and its high half the
// second, as retracted expects.
Msg2Long retract(unsigned long long handle) {
  return Msg2Long(Msg2Long::TYPE_127, rti1516e::TRANSPORTATION_LL_RELIABLE, handle);
}

// One crc process and five members per test. a, b, c and d share the federation "Harbour"; e sits
// in "Other", made from the same FDD, so that the same handles are valid there and anything e
// hears of Harbour's objects would be a leak between federations.
class CrcObjects : public ::testing::Test {
 public:
  void SetUp() override {
    // The texts come first because both building the forms and reading the FDD back are given
    // them.
    ASSERT_EQ(0u, m_texts.initialise("fdd_mgr_strings.res"));
    // The control pipe is what the test of leaving members writes to, to set a member's directive
    // and to have crc treat a member as lost.
    m_crc = m_home.startCrcWith({"--control", m_fifo});
    // Connecting waits for this log line, since the process has only been started at this point
    // and is not yet known to serve.
    ASSERT_TRUE(waitLogged("Capability word 0x")) << crctest::crcLogs();
    for (RawLrc* l : {&a, &b, &c, &d, &e}) {
      ASSERT_EQ(0u, l->init());
      ASSERT_TRUE(l->connect());
    }
    // Kept in the fixture since a later test makes further federations from the same forms.
    m_forms = crctest::createForms({crctest::writeModule("Harbour", crctest::kHarbourBody)}, m_logger, m_texts);
    const auto& forms = m_forms;
    ASSERT_EQ(0u, a.create(L"Harbour", forms.fdd, forms.keys));
    ASSERT_EQ(0u, a.create(L"Other", forms.fdd, forms.keys));
    // Reads the handles from the very bytes given to crc at the create, so that both sides number
    // classes and attributes alike and no number has to be written into the tests.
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
    // 0 is the root class in these messages. A class name not found would otherwise quietly turn a
    // test into one about the root.
    for (unsigned h : {vehicle, truck, boat, position, fuel, load, draft}) ASSERT_NE(0u, h);
    // The expectations list attributes as position, fuel, load and rely on crc sending them in
    // ascending order. If the FDD numbered them otherwise, the comparisons would fail for a reason
    // hard to see, so it is checked here.
    ASSERT_LT(position, fuel);
    ASSERT_LT(fuel, load);
    // e joins the other federation; the others this one, without heartbeats.
    for (RawLrc* l : {&a, &b, &c, &d}) ASSERT_EQ(14u, l->join(L"Harbour", L"", nullptr, crctest::kJoin2010).type);
    ASSERT_EQ(14u, e.join(L"Other", L"", nullptr, crctest::kJoin2010).type);
  }

  // crc leaves in order, with whatever objects and names the test left.
  void TearDown() override {
    // The exit code is checked after each test, so objects, reservations or memberships left
    // behind must not keep crc from ending with 0 within ten seconds.
    m_crc.signal(SIGTERM);
    EXPECT_EQ(0, m_crc.waitExitCode(10000));
  }

  // The step from the actor, then what the actor itself got.
  Gots step(RawLrc& actor, zorv::RTImessage&& message) {
    // Once the actor has its list answer, crc has served the step, and what it sent to others went
    // out before their own answers. That is why a test may call settle on another member right
    // after this, with no waiting.
    actor.send(message);
    return settle(actor);
  }
  Gots step(RawLrc& actor, const std::vector<unsigned char>& bytes) {
    // Sends the bytes untouched, which is what lets a test send a malformed message; the handles
    // must already be in them.
    EXPECT_EQ(0u, actor.sendBytes(bytes));
    return settle(actor);
  }
  // What each of the others got.
  void expectNothingAt(std::initializer_list<RawLrc*> members) {
    // Also empties each member it looks at, so a later check starts afresh.
    for (RawLrc* l : members) EXPECT_EQ(Gots{}, settle(*l)) << "at federate " << l->federate;
  }
  // The federate stands in the high 16 bits and its own serial in the low ones: federate 3, serial
  // 1 gives 0x30001. crc accepts serials from 1 to 0xFFFE, and only from the federate named in the
  // high half.
  static unsigned objectOf(const RawLrc& l, unsigned serial) { return (l.federate << 16) | serial; }
  std::string fed(const RawLrc& l) const { return std::to_string(l.federate); }

  itest::Home m_home{"", false, crctest::kStandInCrcConfig};
  // Must stay below m_home: members are initialised in the order they are declared, and this one
  // asks m_home for the path.
  const std::string m_fifo = m_home.file("control");
  Child m_crc;
  zorv::ResourceManager m_texts;
  Logger m_logger{Logger::PROGRAMM_GENERIC, "crcobjtest"};
  crctest::CreateForms m_forms;
  std::unique_ptr<zorv::FDDmanager> m_fdd;
  // position and fuel are declared at Vehicle and so belong to Vehicle.Truck as well; load exists
  // only from Truck downwards, draft only at Boat.
  unsigned vehicle = 0, truck = 0, boat = 0, position = 0, fuel = 0, load = 0, draft = 0;
  // Made once crc serves.
  RawLrc a{"a", false}, b{"b", false}, c{"c", false}, d{"d", false}, e{"e", false};
};

}  // namespace

// ---- names ----

TEST_F(CrcObjects, NamesAreUniquePerFederationUntilReleasedOrTheirHolderLeaves) {
  // The rows are one story, not separate cases: each builds on the reservations the earlier ones
  // left, so moving or removing a row changes the answers of those after it.
  struct Row {
    const char* what;
    RawLrc* actor;
    std::vector<unsigned char> bytes;
    Gots answer;
  };
  auto one = [](const RawLrc& l, const std::wstring& n) { return from(l, reserve(n)); };
  auto many = [](const RawLrc& l, MsgNameList::MessageType t, const Names& n) { return nameList(l, t, n); };
  // At the end a holds Truck1, Boat2 and hlaTruck, b holds Boat3 and c holds Boat1. b had Boat2,
  // Boat3 and Boat4, gave back Boat2 and Boat4, and failed to give back Boat3 because the same
  // request named Boat2, by then a's. The three names of a are the number expected in the log when
  // it leaves.
  const std::vector<Row> rows = {
      {"a free name", &a, one(a, L"Truck1"), {reserved(L"Truck1")}},
      {"another's name", &b, one(b, L"Truck1"), {refused(L"Truck1")}},
      {"its own name again", &a, one(a, L"Truck1"), {reserved(L"Truck1")}},
      {"the same name in another federation", &e, one(e, L"Truck1"), {reserved(L"Truck1")}},
      {"together with another's name", &b, many(b, MsgNameList::TYPE_63, {L"Boat1", L"Truck1"}),
       {noneReserved({L"Boat1", L"Truck1"})}},
      {"the free one of them: nothing was kept", &c, one(c, L"Boat1"), {reserved(L"Boat1")}},
      {"together, one given twice", &b, many(b, MsgNameList::TYPE_63, {L"Boat2", L"Boat3", L"Boat2"}),
       {allReserved({L"Boat2", L"Boat3"})}},
      {"together, its own and a free one", &b, many(b, MsgNameList::TYPE_63, {L"Boat3", L"Boat4"}),
       {allReserved({L"Boat3", L"Boat4"})}},
      {"one of those by another", &a, many(a, MsgNameList::TYPE_63, {L"Boat4"}), {noneReserved({L"Boat4"})}},
      {"released", &b, many(b, MsgNameList::TYPE_64, {L"Boat2", L"Boat4"}), {}},
      {"a released name by another", &a, one(a, L"Boat2"), {reserved(L"Boat2")}},
      {"a release naming another's name", &b, many(b, MsgNameList::TYPE_64, {L"Boat3", L"Boat2"}), {}},
      {"that release left its own name held", &a, one(a, L"Boat3"), {refused(L"Boat3")}},
      {"lower-case hla begins a name", &a, one(a, L"hlaTruck"), {reserved(L"hlaTruck")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.answer, step(*row.actor, row.bytes));
  }
  EXPECT_TRUE(waitLogged("Release of \"Boat2\" by federate " + fed(b) +
                         " of federation execution \"Harbour\" is unfounded: it holds no such reservation; nothing released"));
  expectNothingAt({&c, &d, &e});

  // Its holder leaving frees the names it holds.
  const std::string fa = fed(a);
  // The handle was put into text beforehand, so the expected log line does not depend on what the
  // member holds after resigning.
  a.resign(5);
  ASSERT_TRUE(waitLogged("Federate " + fa + " of federation execution \"Harbour\" leaves; its 3 reserved names are free"));
  // The wait for the log line above is needed: it shows that crc has handled the departure before
  // b asks for the freed name.
  EXPECT_EQ(Gots{reserved(L"Truck1")}, step(b, reserve(L"Truck1")));
}

TEST_F(CrcObjects, TheNameOfALiveObjectStaysTakenAfterItsReservationAndIsFreeOnceTheObjectGoes) {
  // A federate may register objects only of a class it publishes, so this comes before any
  // registration.
  step(a, record(MsgRawData::TYPE_48, {vehicle, position}));
  const std::wstring name = L"Car";
  EXPECT_EQ(Gots{reserved(name)}, step(a, reserve(name)));
  const unsigned car = objectOf(a, 1), fa = a.federate;
  EXPECT_EQ(Gots{}, step(a, registration(vehicle, car, &name)));
  // A release of a name borne by a live object is unfounded; the reservation outlives a deletion.
  EXPECT_EQ(Gots{}, step(a, nameList(a, MsgNameList::TYPE_64, {name})));
  EXPECT_TRUE(waitLogged("Release of \"Car\" by federate " + fed(a) + " of federation execution \"Harbour\" is "
                         "unfounded: it is the name of object instance " + hex(car) + "; nothing released"));
  // The object goes but the reservation stays with a. So b is refused the name, and a can register
  // its second object under it without reserving it again.
  EXPECT_EQ(Gots{}, step(a, deletion(a, car, "")));
  EXPECT_EQ(Gots{refused(name)}, step(b, reserve(name)));
  EXPECT_EQ(Gots{}, step(a, registration(vehicle, objectOf(a, 2), &name)));
  // Its registrant leaves without deleting it: the object keeps the name from everyone.
  a.resign(0);
  ASSERT_TRUE(waitLogged("Federate " + std::to_string(fa) + " left federation execution \"Harbour\""));
  EXPECT_EQ(Gots{refused(name)}, step(b, reserve(name)));
  // "Other" is free, yet it comes back as refused together with the name of the object left
  // behind, since a request for several names is granted whole or not at all.
  EXPECT_EQ(Gots{noneReserved({L"Other", name})}, step(b, nameList(b, MsgNameList::TYPE_63, {L"Other", name})));
}

// ---- registration and discovery ----

TEST_F(CrcObjects, ASubscriberDiscoversEachObjectOnceAsItsNearestClassWithWhatItsOwnersOwnInScope) {
  // Three subscribers' views come from this setup. a publishes fuel for Truck but not for Vehicle,
  // so fuel is owned on the truck and unowned on the plain vehicle. c subscribes fuel only at
  // Vehicle, which does not count for a truck, because c knows trucks by the nearer class.
  step(a, record(MsgRawData::TYPE_48, {truck, position, fuel, load}));
  step(a, record(MsgRawData::TYPE_48, {vehicle, position}));
  step(a, record(MsgRawData::TYPE_48, {boat, draft}));
  step(b, record(MsgRawData::TYPE_50, {vehicle | kActive, position}));
  step(c, record(MsgRawData::TYPE_50, {truck | kActive, position, load}));
  step(c, record(MsgRawData::TYPE_50, {vehicle, fuel}));
  const std::wstring t1 = L"T1";
  EXPECT_EQ(Gots{reserved(t1)}, step(a, reserve(t1)));
  const unsigned fa = a.federate, truck1 = objectOf(a, 1), car = objectOf(a, 2), ship = objectOf(a, 3);

  struct Row {
    const char* what;
    std::vector<unsigned char> registration;
    Gots atB, atC;
  };
  // For the truck, b's nearest subscribed class is Vehicle with position, c's is Truck with
  // position and load. For the vehicle, both know it as Vehicle; b gets position in scope, c only
  // the discovery. The boat is registered all the same and is discovered later by d.
  const std::vector<Row> rows = {
      {"a named truck: b knows it as the superclass, c as the class itself", from(a, registration(truck, truck1, &t1)),
       {discovered(fa, truck, truck1, vehicle, t1), inScope(fa, truck1, {position})},
       {discovered(fa, truck, truck1, truck, t1), inScope(fa, truck1, {position, load})}},
      // a publishes no fuel for Vehicle: unowned, c's subscription of it brings nothing in scope.
      {"an unnamed vehicle with an unowned attribute", from(a, registration(vehicle, car)),
       {discovered(fa, vehicle, car, vehicle), inScope(fa, car, {position})},
       {discovered(fa, vehicle, car, vehicle)}},
      {"a boat nobody subscribes", from(a, registration(boat, ship)), {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Gots{}, step(a, row.registration));
    EXPECT_EQ(row.atB, settle(b));
    EXPECT_EQ(row.atC, settle(c));
    expectNothingAt({&d, &e});
  }
  // The four are position, fuel and load as published for Truck, and the privilege to delete.
  EXPECT_TRUE(waitLogged("Federate " + fed(a) + " of federation execution \"Harbour\" registers object instance " +
                         hex(truck1) + " of class " + std::to_string(truck) + " named \"T1\"; it owns 4 attributes"));

  // Subscribing after the registration discovers what exists, ascending by handle; the same
  // subscription again (turned active) discovers nothing twice.
  EXPECT_EQ((Gots{discovered(fa, truck, truck1, vehicle, t1), inScope(fa, truck1, {position, fuel}),
                  discovered(fa, vehicle, car, vehicle), inScope(fa, car, {position})}),
            step(d, record(MsgRawData::TYPE_50, {vehicle, fuel, position})));
  // d already knows both objects and has the same attributes in scope, so going from passive to
  // active leaves nothing to tell.
  EXPECT_EQ(Gots{}, step(d, record(MsgRawData::TYPE_50, {vehicle | kActive, fuel, position})));
  // An attribute newly subscribed at the class an object is known as comes into scope where owned.
  EXPECT_EQ((Gots{inScope(fa, truck1, {fuel})}), step(b, record(MsgRawData::TYPE_50, {vehicle, fuel})));
  // A subclass subscription changes nothing for an object known as its superclass.
  EXPECT_EQ(Gots{}, step(b, record(MsgRawData::TYPE_50, {truck, load})));
  // The boat registered while nobody subscribed its class was kept, and the first subscriber is
  // told of it with its registrant as the producer.
  EXPECT_EQ((Gots{discovered(fa, boat, ship, boat), inScope(fa, ship, {draft})}),
            step(d, record(MsgRawData::TYPE_50, {boat, draft})));
  expectNothingAt({&a, &b, &c, &e});
}

TEST_F(CrcObjects, TheRootClassDiscoversEverythingAndAnotherFederationNothing) {
  step(a, record(MsgRawData::TYPE_48, {vehicle, position}));
  step(a, registration(vehicle, objectOf(a, 1)));
  // The handles are valid in e's federation too, as both came from one FDD. Silence here therefore
  // shows that discovery stays within the federation, not that the subscription was refused.
  EXPECT_EQ(Gots{}, step(e, record(MsgRawData::TYPE_50, {vehicle | kActive, position})));
  // The root's privilege to delete subscribed: known as the root, nothing in scope.
  EXPECT_EQ((Gots{discovered(a.federate, vehicle, objectOf(a, 1), 0)}),
            step(b, record(MsgRawData::TYPE_50, {0, kPrivilege})));
}

// ---- deletion ----

TEST_F(CrcObjects, ADeletionReachesEveryOtherKnowerAsARemovalFromTheDeletingFederate) {
  step(a, record(MsgRawData::TYPE_48, {vehicle, position}));
  for (RawLrc* l : {&b, &c}) step(*l, record(MsgRawData::TYPE_50, {vehicle, position}));
  for (unsigned serial : {1u, 2u, 3u}) step(a, registration(vehicle, objectOf(a, serial)));
  // Three objects with a 72 and an 82 each make six. Reading them now leaves only the removals for
  // the rows below.
  for (RawLrc* l : {&b, &c}) EXPECT_EQ(6u, settle(*l).size());
  const unsigned fa = a.federate;
  // The issuing federate goes into the high half, as crc demands, and a serial of its choice into
  // the low half. The same value is used for the deletion and for both retractions.
  const unsigned long long retraction = (static_cast<unsigned long long>(fa) << 32) | 7;

  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
    Got removal;
  };
  const std::vector<Row> rows = {
      {"in receive order with a tag", deletion(a, objectOf(a, 1), "bye"), removed(objectOf(a, 1), fa, "bye")},
      {"with a time in receive order", deletion(a, objectOf(a, 2), "", true), removed(objectOf(a, 2), fa, "", 1)},
      {"time-stamp ordered", deletion(a, objectOf(a, 3), "tso", true, retraction), removed(objectOf(a, 3), fa, "tso", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Gots{}, step(a, row.bytes));
    for (RawLrc* l : {&b, &c}) {
      MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
      l->send(list);
      std::vector<itest::Received> before;
      ASSERT_TRUE(l->until(12, before));
      // Counts messages of any type, which settle would not do: a deletion must bring a knower
      // this one message and nothing else.
      ASSERT_EQ(1u, before.size());
      // Everything after the header comes as it went: retraction handle, time, object, tag.
      const auto& got = before[0].bytes;
      ASSERT_EQ(row.bytes.size(), got.size());
      // Compares from byte 12, past the header, whose fields are checked on their own below. A
      // time block or tag that crc rebuilt instead of passing on would show here.
      EXPECT_TRUE(std::equal(row.bytes.begin() + 12, row.bytes.end(), got.begin() + 12));
      MsgDeleteObject m(got.data(), static_cast<unsigned>(got.size()), before[0].sender);
      ASSERT_TRUE(m.valid());
      EXPECT_EQ(a.federation, m.getSourceFederation());
      // Built by hand instead of through settle, because the raw bytes were needed first and
      // reading takes them away.
      const Got g{75, {m.getObject()}, {}, std::string(m.getTag() ? m.getTag() : "", m.getTagLength()),
                  m.getSourceFederate(), m.getFlags()};
      EXPECT_EQ(row.removal, g);
    }
  }
  expectNothingAt({&d});
  // A subscriber after the deletions discovers none of them.
  EXPECT_EQ(Gots{}, step(d, record(MsgRawData::TYPE_50, {vehicle, position})));

  // The retraction brings the time-stamp-ordered one back and reaches those that heard of it;
  // the subscriber that came meanwhile discovers it.
  EXPECT_EQ(Gots{}, step(a, retract(retraction)));
  // Those who heard of the deletion get the 127 and no new discovery, since for them the object
  // was only about to go. d never heard of the deletion, so it gets a discovery instead of a 127.
  for (RawLrc* l : {&b, &c}) EXPECT_EQ(Gots{retracted(retraction, fa)}, settle(*l));
  EXPECT_EQ((Gots{discovered(fa, vehicle, objectOf(a, 3), vehicle), inScope(fa, objectOf(a, 3), {position})}),
            settle(d));
  // Back as it was: deleted again, it reaches its knowers; the retraction is spent.
  EXPECT_EQ(Gots{}, step(a, deletion(a, objectOf(a, 3), "again")));
  for (RawLrc* l : {&b, &c, &d}) EXPECT_EQ(Gots{removed(objectOf(a, 3), fa, "again")}, settle(*l));
  // The last deletion carried no retraction handle and the earlier one has been taken back, so
  // nothing is kept under this value and the object stays gone.
  EXPECT_EQ(Gots{}, step(a, retract(retraction)));
  EXPECT_TRUE(waitLogged("Retraction 0x" + [&] {
    char s[24];
    // Retraction handles are logged with sixteen digits, twice those of an object handle; with the
    // closing zero that makes 17 characters, within the 24 provided.
    std::snprintf(s, sizeof s, "%016llx", retraction);
    return std::string(s);
  }() + " from federate " + fed(a) + " of federation execution \"Harbour\" matches no deletion kept; dropped"));
  expectNothingAt({&b, &c, &d});
}

TEST_F(CrcObjects, AtMost4096TimeStampedDeletionsAreKeptForARetraction) {
  step(a, record(MsgRawData::TYPE_48, {vehicle, position}));
  // One more than crc keeps, so that exactly one deletion has to give way.
  const unsigned fa = a.federate, deletions = 4097;
  auto retraction = [&](unsigned serial) { return (static_cast<unsigned long long>(fa) << 32) | serial; };
  // Sends without waiting for each answer; the single settle after the loop shows that all were
  // served. Each object is deleted before the next is registered, so the deletions are kept in the
  // order of their serials and serial 1 is the oldest.
  for (unsigned serial = 1; serial <= deletions; ++serial) {
    ASSERT_EQ(0u, a.sendBytes(from(a, registration(vehicle, objectOf(a, serial)))));
    ASSERT_EQ(0u, a.sendBytes(deletion(a, objectOf(a, serial), "", true, retraction(serial))));
  }
  EXPECT_EQ(Gots{}, settle(a));
  EXPECT_TRUE(waitLogged("Federation execution \"Harbour\" keeps at most 4096 retractable deletions; the one of object "
                         "instance " + hex(objectOf(a, 1)) + " is forgotten"));
  // One forgotten deletion in total: the first 4096 fit, the last one pushes out serial 1 and no
  // more.
  EXPECT_EQ(1u, crctest::countLogged("retractable deletions; the one of object instance"));
  // The first is gone for good, the second comes back.
  EXPECT_EQ(Gots{}, step(a, retract(retraction(1))));
  EXPECT_EQ(Gots{}, step(a, retract(retraction(2))));
  // b subscribes only after both retractions, so what it discovers is what exists: object 2,
  // restored, and not object 1, whose retraction found nothing.
  EXPECT_EQ((Gots{discovered(fa, vehicle, objectOf(a, 2), vehicle), inScope(fa, objectOf(a, 2), {position})}),
            step(b, record(MsgRawData::TYPE_50, {vehicle, position})));
}

// ---- forgetting ----

TEST_F(CrcObjects, AnObjectForgottenIsDiscoveredAnewWhileAClassOfItIsSubscribedElseItsOwnersDropTheSubscriber) {
  // b subscribes at both levels with different attributes, so the attribute in scope shows which
  // class it knows the truck by: load means Truck, position means Vehicle.
  step(a, record(MsgRawData::TYPE_48, {truck, position, load}));
  step(b, record(MsgRawData::TYPE_50, {truck, load}));
  step(b, record(MsgRawData::TYPE_50, {vehicle, position}));
  const unsigned fa = a.federate, fb = b.federate, object = objectOf(a, 1);
  step(a, registration(truck, object));
  EXPECT_EQ((Gots{discovered(fa, truck, object, truck), inScope(fa, object, {load})}), settle(b));

  struct Row {
    const char* what;
    std::vector<std::vector<unsigned char>> before;
    Gots atB, atA;
  };
  // The rows strip b's subscriptions one by one and must stay in this order. A 51 with a class
  // alone drops the whole class. First Truck is still there, then only Vehicle, then nothing; only
  // in the last case does the owner hear of it, since in the others b goes on receiving from it.
  const std::vector<Row> rows = {
      {"still subscribing the class", {}, {discovered(fa, truck, object, truck), inScope(fa, object, {load})}, {}},
      {"subscribing a superclass only", {from(b, record(MsgRawData::TYPE_51, {truck}))},
       {discovered(fa, truck, object, vehicle), inScope(fa, object, {position})}, {}},
      {"subscribing no class of it", {from(b, record(MsgRawData::TYPE_51, {vehicle}))}, {}, {subscriberGone(fb, object)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Sent without a list request in between. Anything an unsubscription brought b would turn up
    // in the next comparison, so the row also shows that it brings b no object message.
    for (const auto& bytes : row.before) ASSERT_EQ(0u, b.sendBytes(bytes));
    EXPECT_EQ(row.atB, step(b, forget(object)));
    EXPECT_EQ(row.atA, settle(a));
  }
  // Known no more: another 77 is unfounded; a subscription discovers it again.
  EXPECT_EQ(Gots{}, step(b, forget(object)));
  EXPECT_TRUE(waitLogged("Message type 77 for object instance " + hex(object) + " from federate " + fed(b) +
                         " of federation execution \"Harbour\" is unfounded: the federate does not know it; dropped"));
  EXPECT_EQ((Gots{discovered(fa, truck, object, vehicle), inScope(fa, object, {position})}),
            step(b, record(MsgRawData::TYPE_50, {vehicle, position})));
  expectNothingAt({&a, &c});
}

// ---- update requests ----

TEST_F(CrcObjects, UpdateRequestsReachTheOwnersOfTheAttributesAskedFor) {
  // Ownership is spread on purpose: a owns all of the truck and the boat, b only position of a
  // plain vehicle whose fuel nobody owns. Each request below can then be traced to its owner by
  // object and attribute.
  step(a, record(MsgRawData::TYPE_48, {truck, position, fuel, load}));
  step(a, record(MsgRawData::TYPE_48, {boat, draft}));
  step(b, record(MsgRawData::TYPE_48, {vehicle, position}));
  step(c, record(MsgRawData::TYPE_50, {vehicle, position, fuel}));
  const unsigned truck1 = objectOf(a, 1), ship = objectOf(a, 2), car = objectOf(b, 1);
  step(a, registration(truck, truck1));
  step(a, registration(boat, ship));
  step(b, registration(vehicle, car));
  settle(a);
  // Clears away the discoveries from the registrations, so that the rows and the last check can
  // expect nothing at c.
  settle(c);

  struct Row {
    const char* what;
    RawLrc* requester;
    std::vector<unsigned char> request;
    Gots atA, atB;
  };
  // A class request covers every object of the class and of its subclasses, one 86 per object.
  // Root class and privilege to delete thus reach a twice, for truck and ship, and b once, for
  // car. Load and fuel asked of Truck come back as fuel, load, in ascending order, and leave out
  // b's plain vehicle.
  const std::vector<Row> rows = {
      {"an object, of its owner", &c, from(c, record(MsgRawData::TYPE_85, {truck1, position, fuel}, "now")),
       {provide(truck1, {position, fuel}, "now")}, {}},
      {"an unowned attribute, of nobody", &c, from(c, record(MsgRawData::TYPE_85, {car, fuel}, "x")), {}, {}},
      {"a class: each object of it and below, of each owner", &c,
       from(c, record(MsgRawData::TYPE_84, {vehicle, position}, "all")), {provide(truck1, {position}, "all")},
       {provide(car, {position}, "all")}},
      {"a subclass with attributes of both", &c, from(c, record(MsgRawData::TYPE_84, {truck, load, fuel})),
       {provide(truck1, {fuel, load}, "")}, {}},
      {"never of the requester itself", &a, from(a, record(MsgRawData::TYPE_84, {vehicle, position}, "t")), {},
       {provide(car, {position}, "t")}},
      {"the privilege to delete, of its holder", &c, from(c, record(MsgRawData::TYPE_84, {0, kPrivilege})),
       {provide(truck1, {kPrivilege}, ""), provide(ship, {kPrivilege}, "")}, {provide(car, {kPrivilege}, "")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Also shows that the requester gets no answer from crc itself. In the row where a asks, its
    // own truck would have matched, and the empty result proves that a was left out.
    EXPECT_EQ(Gots{}, step(*row.requester, row.request));
    EXPECT_EQ(row.atA, settle(a));
    EXPECT_EQ(row.atB, settle(b));
  }
  expectNothingAt({&c, &d});
}

// ---- ownership queries ----

TEST_F(CrcObjects, AnOwnershipQueryIsAnsweredWithTheOwnerOrNone) {
  step(a, record(MsgRawData::TYPE_48, {truck, position, load}));
  step(b, record(MsgRawData::TYPE_50, {vehicle, position}));
  const unsigned fa = a.federate, object = objectOf(a, 1);
  step(a, registration(truck, object));
  settle(b);
  struct Row {
    const char* what;
    RawLrc* asker;
    unsigned attribute;
    unsigned owner;
  };
  // An attribute is judged by the class the object was registered as, not by the class the asker
  // knows: b knows a Vehicle, yet may ask for load of the truck. Fuel is valid there but was never
  // published, which gives owner 0 and not a refusal.
  const std::vector<Row> rows = {
      {"an owned attribute, by a knower", &b, position, fa},
      {"an unowned one", &b, fuel, 0},
      {"an attribute of the registered class below the known one", &b, load, fa},
      {"the privilege to delete", &b, kPrivilege, fa},
      {"by the owner itself", &a, load, fa},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Gots{owner(object, row.attribute, row.owner)}, step(*row.asker, query(object, row.attribute)));
  }
  // Taking back the publication of an attribute gives up its ownership on existing objects too. b
  // therefore loses it from scope and the next query names no owner, while load stays with a.
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_49, {truck, position})));
  EXPECT_EQ((Gots{outOfScope(object, {position})}), settle(b));
  EXPECT_EQ(Gots{owner(object, position, 0)}, step(b, query(object, position)));
}

// ---- unpublication ----

TEST_F(CrcObjects, UnpublishedAttributesGoOutOfScopeAtTheKnowersThatSubscribeThem) {
  // b and c differ only in position, which shows that a 83 goes by each knower's own subscription
  // and not to everybody who knows the object.
  step(a, record(MsgRawData::TYPE_48, {vehicle, position, fuel}));
  step(b, record(MsgRawData::TYPE_50, {vehicle, position, fuel}));
  step(c, record(MsgRawData::TYPE_50, {vehicle, fuel}));
  const unsigned fa = a.federate, object = objectOf(a, 1);
  step(a, registration(vehicle, object));
  settle(b);
  settle(c);
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_49, {vehicle, position})));
  EXPECT_EQ((Gots{outOfScope(object, {position})}), settle(b));
  // c knows the object but never had position in scope, so its loss is none of its concern.
  EXPECT_EQ(Gots{}, settle(c));
  // The whole class: the rest and the privilege to delete, which no request then finds.
  EXPECT_EQ(Gots{}, step(a, record(MsgRawData::TYPE_49, {vehicle})));
  EXPECT_EQ((Gots{outOfScope(object, {fuel})}), settle(b));
  EXPECT_EQ((Gots{outOfScope(object, {fuel})}), settle(c));
  // The object still exists and the request is valid, but each of the three attributes is now
  // unowned, the privilege to delete included; so the request reaches nobody and a hears nothing.
  EXPECT_EQ(Gots{}, step(b, record(MsgRawData::TYPE_85, {object, kPrivilege, position, fuel})));
  EXPECT_EQ(Gots{}, settle(a));
  // A later subscriber discovers it with nothing in scope, produced by its registrant.
  EXPECT_EQ((Gots{discovered(fa, vehicle, object, vehicle)}), step(d, record(MsgRawData::TYPE_50, {vehicle, position})));
}

// ---- members leaving ----

TEST_F(CrcObjects, ALeavingMemberDeletesOrLetsGoItsObjectsByItsActionAndTheOwnersOfWhatItKnewDropIt) {
  // deletes is the outcome expected for p's own object: true if it is removed, false if it stays
  // without an owner. lost chooses the way p goes, by its own resignation or by crc declaring it
  // lost.
  struct Row {
    const char* what;
    unsigned action;
    bool lost;
    bool deletes;
  };
  const std::vector<Row> rows = {
      {"resigning, deleting objects", 1, false, true},
      {"resigning, divesting", 0, false, false},
      {"resigning, deleting then divesting", 3, false, true},
      {"lost, its directive deleting", 4, true, true},
      {"lost, its directive taking no action: what it owned is let go", 5, true, false},
  };
  unsigned round = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each round in a federation of its own: p leaves, q owns an object p knows, r subscribes.
    const std::wstring federation = L"Round" + std::to_wstring(++round);
    // a is a member of Harbour and stays so; creating an execution needs no membership in it. A
    // fresh one per row keeps the objects of one round from being discovered in the next.
    ASSERT_EQ(0u, a.create(federation, m_forms.fdd, m_forms.keys));
    RawLrc p("p" + std::to_string(round)), q("q" + std::to_string(round)), r("r" + std::to_string(round));
    for (RawLrc* l : {&p, &q, &r}) {
      ASSERT_TRUE(l->connect());
      ASSERT_EQ(14u, l->join(federation, L"", nullptr, crctest::kJoin2010).type);
    }
    const unsigned fp = p.federate, fq = q.federate;
    // A member that is lost cannot say what should become of its objects, so crc goes by the
    // directive set beforehand. A member that resigns brings the action with its own message, and
    // needs none.
    if (row.lost) {
      ASSERT_TRUE(crctest::command(m_fifo, "directive " + std::to_string(p.federation) + " " + std::to_string(fp) +
                                               " " + std::to_string(row.action)));
    }
    // p and q each know the other's object, which makes p both an owner and a subscriber as it
    // leaves. r subscribes fuel alone: it has p's fuel in scope but nothing of q's object, since q
    // owns only position.
    step(p, record(MsgRawData::TYPE_48, {vehicle, position, fuel}));
    step(p, record(MsgRawData::TYPE_50, {vehicle, position}));
    step(q, record(MsgRawData::TYPE_48, {vehicle, position}));
    step(q, record(MsgRawData::TYPE_50, {vehicle, position, fuel}));
    step(r, record(MsgRawData::TYPE_50, {vehicle, fuel}));
    const unsigned mine = (fp << 16) | 1, theirs = (fq << 16) | 1;
    // Sent without reading, so that each keeps what the other's registration brings it.
    MsgRawData registerMine = registration(vehicle, mine), registerTheirs = registration(vehicle, theirs);
    p.send(registerMine);
    q.send(registerTheirs);
    // Reading these first is part of the check and also clears the way, so that what follows the
    // departure stands alone.
    EXPECT_EQ((Gots{discovered(fp, vehicle, mine, vehicle), inScope(fp, mine, {position, fuel})}), settle(q));
    EXPECT_EQ((Gots{discovered(fp, vehicle, mine, vehicle), inScope(fp, mine, {fuel}),
                    discovered(fq, vehicle, theirs, vehicle)}),
              settle(r));
    EXPECT_EQ((Gots{discovered(fq, vehicle, theirs, vehicle), inScope(fq, theirs, {position})}), settle(p));

    if (row.lost)
      ASSERT_TRUE(crctest::command(m_fifo, "lose federate " + std::to_string(p.federation) + " " + std::to_string(fp)));
    else
      p.resign(row.action);
    // Its object goes (75 from it) or goes out of scope; the owner of what it knew drops it (71).
    std::vector<itest::Received> before;
    // The departure is set off by p or by the control pipe, not by q or r. Their own list requests
    // could therefore overtake it; waiting for the 17 at each makes sure that crc has dealt with
    // it first.
    for (RawLrc* l : {&q, &r}) ASSERT_TRUE(l->next(17, before.emplace_back()));
    EXPECT_EQ((row.deletes ? Gots{removed(mine, fp), subscriberGone(fp, theirs)}
                           : Gots{outOfScope(mine, {position, fuel}), subscriberGone(fp, theirs)}),
              settle(q));
    // r gets no 71: it owns nothing that p knew. It subscribed fuel only, so position is absent
    // from its out-of-scope message although q's has both.
    EXPECT_EQ((row.deletes ? Gots{removed(mine, fp)} : Gots{outOfScope(mine, {fuel})}), settle(r));
    // What is left: the object let go stays, unowned, for the next subscriber.
    RawLrc s("s" + std::to_string(round));
    ASSERT_TRUE(s.connect());
    ASSERT_EQ(14u, s.join(federation, L"", nullptr, crctest::kJoin2010).type);
    // The object let go is still discovered with the departed p as its producer, but without an
    // 82, because nobody owns its position any more. q's object is untouched in either case.
    EXPECT_EQ((row.deletes ? Gots{discovered(fq, vehicle, theirs, vehicle), inScope(fq, theirs, {position})}
                           : Gots{discovered(fp, vehicle, mine, vehicle), discovered(fq, vehicle, theirs, vehicle),
                                  inScope(fq, theirs, {position})}),
              step(s, record(MsgRawData::TYPE_50, {vehicle, position})));
    // Takes the round's members out before the next one; a keeps its place in Harbour throughout.
    for (RawLrc* l : {&q, &r, &s}) l->resign(5);
  }
}

// ---- bad input ----

TEST_F(CrcObjects, MalformedOrUnfoundedNameAndObjectMessagesAreLoggedAndDroppedWhole) {
  step(a, record(MsgRawData::TYPE_48, {vehicle, position}));
  EXPECT_EQ(Gots{reserved(L"Mine")}, step(a, reserve(L"Mine")));
  EXPECT_EQ(Gots{reserved(L"Theirs")}, step(b, reserve(L"Theirs")));
  const unsigned fa = a.federate, fb = b.federate, used = objectOf(a, 1);
  step(a, registration(vehicle, used));
  // The class count is itself the first handle that is too large. With ten classes, 10 lies beyond
  // the FDD while 9 exists and is refused only for not being published, so the two rows sit on
  // either side of the limit.
  const unsigned classes = m_fdd->getObjectClassCount(), last = classes - 1;
  // Faults in the form of a message are logged with the sending abonent, faults in its content
  // with the federate and its federation. The two texts here serve those two kinds of line.
  const std::string abonent = a.idText(), harbour = " of federation execution \"Harbour\" ";
  const std::string member = " by federate " + fed(a) + harbour;

  // These helpers build the complete log line for each kind of refusal. A row thus checks the
  // reason and the handles named, not merely that something was dropped.
  auto unfit = [&](unsigned type, const std::string& form) {
    return "Message type " + std::to_string(type) + " from " + abonent + " does not carry " + form + "; dropped";
  };
  auto misfit = [&](unsigned type, std::size_t size) {
    return "Message type " + std::to_string(type) + " of " + std::to_string(size) + " bytes from " + abonent +
           " does not fit its form; dropped";
  };
  auto unfounded = [&](unsigned object, unsigned cls, const std::string& why) {
    return "Registration of object instance " + hex(object) + " of class " + std::to_string(cls) + member +
           "refused: " + why + "; dropped";
  };
  auto illegal = [&](unsigned type, const std::string& name) {
    return "Message type " + std::to_string(type) + " from federate " + fed(a) + harbour + "names \"" + name +
           "\", which no federate may reserve; dropped";
  };
  auto undeletable = [&](unsigned object, const std::string& why, const RawLrc& by) {
    return "Deletion of object instance " + hex(object) + " by federate " + fed(by) + harbour + "refused: " + why +
           "; dropped";
  };
  auto refusedRequest = [&](unsigned type, unsigned target, const std::string& why) {
    return "Update request (type " + std::to_string(type) + ") for " + std::to_string(target) + " from federate " +
           fed(a) + harbour + "refused: " + why + "; dropped";
  };
  // A record whose integer count runs one past its end.
  auto oneIntTooMany = [&](zorv::RTImessage&& m) {
    std::vector<unsigned char> out = from(a, std::move(m));
    // Byte 16 belongs to the record's integer count, so a registration with two integers now
    // claims three while its size stays 28. Adding to one byte is enough for counts this small, as
    // no carry can arise.
    out[16] = static_cast<unsigned char>(out[16] + 1);
    return out;
  };
  const std::string registrationForm = "an object class, an object instance, one name or none, no data";
  const std::wstring notReserved = L"Nobody", theirs = L"Theirs", empty;
  // Well formed but with b's federate in the high half, so it is refused when a uses it.
  const unsigned long long othersRetraction = (static_cast<unsigned long long>(fb) << 32) | 1;

  struct Row {
    const char* what;
    RawLrc* sender;
    std::vector<unsigned char> bytes;
    std::string logged;
  };
  // Most rows reuse local id 5. It stays free only as long as every one of them is refused: one
  // wrongly accepted registration would make the next row report the handle as in use. The list is
  // not constant because the byte-level cases are added below.
  std::vector<Row> rows = {
      {"69 with one integer", &a, from(a, record(MsgRawData::TYPE_69, {vehicle})), unfit(69, registrationForm)},
      {"69 with three integers", &a, from(a, record(MsgRawData::TYPE_69, {vehicle, objectOf(a, 5), 0})),
       unfit(69, registrationForm)},
      {"69 with two names", &a,
       from(a, MsgRawData(MsgRawData::TYPE_69, Names{L"Mine", L"Mine"}, Ints{vehicle, objectOf(a, 5)}, 0, nullptr)),
       unfit(69, registrationForm)},
      {"69 with one data byte", &a, from(a, record(MsgRawData::TYPE_69, {vehicle, objectOf(a, 5)}, "x")),
       unfit(69, registrationForm)},
      {"69 with one integer more than it holds", &a, oneIntTooMany(registration(vehicle, objectOf(a, 5))), misfit(69, 28)},
      {"63 without names", &a, nameList(a, MsgNameList::TYPE_63, {}), unfit(63, "at least one name")},
      {"64 without names", &a, nameList(a, MsgNameList::TYPE_64, {}), unfit(64, "at least one name")},
      {"84 with a class alone", &a, from(a, record(MsgRawData::TYPE_84, {vehicle})),
       unfit(84, "an object class, at least one attribute and no names")},
      {"85 with a name", &a, from(a, MsgRawData(MsgRawData::TYPE_85, Names{L"x"}, Ints{used, position}, 0, nullptr)),
       unfit(85, "an object instance, at least one attribute and no names")},
      {"62 the empty name", &a, from(a, reserve(L"")), illegal(62, "")},
      {"62 HLA alone", &a, from(a, reserve(L"HLA")), illegal(62, "HLA")},
      {"63 with a name beginning with HLA after a good one", &a, nameList(a, MsgNameList::TYPE_63, {L"ok", L"HLAx"}),
       illegal(63, "HLAx")},
      {"69 with the class one past the last", &a, from(a, registration(classes, objectOf(a, 5))),
       unfounded(objectOf(a, 5), classes, "the class lies beyond the FDD's " + std::to_string(classes) + " classes")},
      {"69 with the last class, unpublished", &a, from(a, registration(last, objectOf(a, 5))),
       unfounded(objectOf(a, 5), last, "the federate does not publish the class")},
      {"69 with local id 0", &a, from(a, registration(vehicle, objectOf(a, 0))),
       unfounded(objectOf(a, 0), vehicle, "the handle is not one the federate may give")},
      {"69 with local id 0xFFFF, one past the last", &a, from(a, registration(vehicle, objectOf(a, 0xFFFF))),
       unfounded(objectOf(a, 0xFFFF), vehicle, "the handle is not one the federate may give")},
      {"69 with another federate's handle", &a, from(a, registration(vehicle, objectOf(b, 5))),
       unfounded(objectOf(b, 5), vehicle, "the handle is not one the federate may give")},
      {"69 with a handle in use", &a, from(a, registration(vehicle, used)), unfounded(used, vehicle, "the handle is in use")},
      {"69 with a name not reserved", &a, from(a, registration(vehicle, objectOf(a, 5), &notReserved)),
       unfounded(objectOf(a, 5), vehicle, "the federate holds no reservation of the name")},
      {"69 with another's name", &a, from(a, registration(vehicle, objectOf(a, 5), &theirs)),
       unfounded(objectOf(a, 5), vehicle, "the federate holds no reservation of the name")},
      {"69 with the empty name", &a, from(a, registration(vehicle, objectOf(a, 5), &empty)),
       unfounded(objectOf(a, 5), vehicle, "the name is empty")},
      {"74 by a federate without the privilege", &b, deletion(b, used, ""),
       undeletable(used, "the federate does not hold the privilege to delete", b)},
      {"74 time-stamp ordered without a time", &a, deletion(a, used, "", false, 0, 2),
       undeletable(used, "it is time-stamp ordered without a time", a)},
      {"74 with another federate's retraction handle", &a, deletion(a, used, "", true, othersRetraction),
       undeletable(used, "its retraction handle is not one the federate issued", a)},
      {"74 of an object that is gone", &a, deletion(a, objectOf(a, 9), ""),
       "Message type 74 from federate " + fed(a) + harbour + "names object instance " + hex(objectOf(a, 9)) +
           ", which no longer exists; dropped"},
      {"77 by its owner", &a, from(a, forget(used)),
       "Message type 77 for object instance " + hex(used) + " from federate " + fed(a) + harbour +
           "is unfounded: the federate owns some of it; dropped"},
      {"77 by one that does not know it", &b, from(b, forget(used)),
       "Message type 77 for object instance " + hex(used) + " from federate " + fed(b) + harbour +
           "is unfounded: the federate does not know it; dropped"},
      {"84 with the class one past the last", &a, from(a, record(MsgRawData::TYPE_84, {classes, kPrivilege})),
       refusedRequest(84, classes, "the class lies beyond the FDD's " + std::to_string(classes) + " classes")},
      {"84 with the attribute index one past the class's", &a, from(a, record(MsgRawData::TYPE_84, {vehicle, fuel + 1})),
       refusedRequest(84, vehicle, "attribute " + hex(fuel + 1) + " is not of object class " + std::to_string(vehicle))},
      {"85 with a subclass's attribute", &a, from(a, record(MsgRawData::TYPE_85, {used, position, load})),
       refusedRequest(85, used, "attribute " + hex(load) + " is not of object class " + std::to_string(vehicle))},
      {"115 by one that does not know the object", &b, from(b, query(used, position)),
       "Ownership query for object instance " + hex(used) + " from federate " + fed(b) + harbour +
           "refused: the federate does not know the object instance; dropped"},
      {"115 with an attribute of a subclass", &a, from(a, query(used, load)),
       "Ownership query for object instance " + hex(used) + " from federate " + fed(a) + harbour +
           "refused: attribute " + hex(load) + " is not of object class " + std::to_string(vehicle) + "; dropped"},
      {"115 of an object that is gone", &a, from(a, query(objectOf(a, 9), position)),
       "Message type 115 from federate " + fed(a) + harbour + "names object instance " + hex(objectOf(a, 9)) +
           ", which no longer exists; dropped"},
      {"127 matching nothing", &a, from(a, retract((static_cast<unsigned long long>(fa) << 32) | 1)),
       "Retraction 0x" + [&] {
         char s[24];
         // The value has a's own federate in the high half, so it is a handle a could have issued;
         // it is dropped only because no deletion was sent with it.
         std::snprintf(s, sizeof s, "%016llx", (static_cast<unsigned long long>(fa) << 32) | 1);
         return std::string(s);
       }() + " from federate " + fed(a) + harbour + "matches no deletion kept; dropped"},
  };
  {
    // Byte-level misfits: a 74 one byte short of its object, a time running one byte past the
    // message, a time leaving three bytes for the object, a name count one past its bytes, a
    // 127 one byte short.
    std::vector<unsigned char> shortDeletion = deletion(a, used, "");
    // An untimed deletion without a tag is 16 bytes, 12 of header and 4 of object, so 15 is the
    // longest one that cannot hold its object.
    shortDeletion.pop_back();
    rows.push_back({"74 one byte short of its object", &a, shortDeletion, misfit(74, 15)});
    std::vector<unsigned char> timePast = deletion(a, used, "", true);
    // From byte 24 on there are 12 bytes, 8 of time and 4 of object. A claimed length of 13
    // reaches one byte beyond the message, so a reader that trusted it would leave the buffer.
    zorv::wire::put32(timePast.data() + 20, 8 + 4 + 1);
    rows.push_back({"74 whose time runs one byte past it", &a, timePast, misfit(74, timePast.size())});
    std::vector<unsigned char> timeLong = deletion(a, used, "", true);
    // A length of 9 still lies within the message but eats the first byte of the object, leaving 3
    // of the 4 needed. It checks that the room for the object is tested apart from the length of
    // the time.
    zorv::wire::put32(timeLong.data() + 20, 8 + 1);
    rows.push_back({"74 whose time leaves three bytes for the object", &a, timeLong, misfit(74, timeLong.size())});
    std::vector<unsigned char> longName = from(a, reserve(L"x"));
    zorv::wire::put16(longName.data() + 12, 3);
    rows.push_back({"62 whose name count runs one past", &a, longName, misfit(62, longName.size())});
    std::vector<unsigned char> shortRetract = from(a, retract(1));
    // The full message is 20 bytes: the header of 12 and the 64-bit handle.
    shortRetract.pop_back();
    rows.push_back({"127 one byte short", &a, shortRetract, misfit(127, 19)});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Several rows expect the same text, for example the four registrations of unfit form, so
    // finding it in the log proves nothing. Only a count exactly one higher shows that this very
    // message was refused, and refused once.
    const unsigned seen = crctest::countLogged(row.logged);
    ASSERT_EQ(0u, row.sender->sendBytes(row.bytes));
    // The log is written by another process, so the line may come a little after the send; the
    // count is polled for up to 15 seconds.
    EXPECT_TRUE(waitUntil([&] { return crctest::countLogged(row.logged) == seen + 1; }, 15000))
        << row.logged << "\n" << crctest::crcLogs();
  }
  // From an abonent that is no member.
  RawLrc stranger("stranger");
  // It connects but never joins, so its message carries federation 0 and federate 0. The object
  // handle it names is of no account, because the sender is turned away before that.
  ASSERT_TRUE(stranger.connect());
  MsgRawData strange = registration(vehicle, 0x30001);
  stranger.send(strange);
  EXPECT_TRUE(waitLogged("Message type 69 from " + stranger.idText() +
                         " names federation 0, federate 0, and its abonent holds no single membership; dropped"));

  // At the limit it is taken: the last local id.
  EXPECT_EQ(Gots{}, step(a, registration(vehicle, objectOf(a, 0xFFFE))));
  // None of the rest was kept: the subscriber finds two objects, the names their holders'.
  EXPECT_EQ((Gots{discovered(fa, vehicle, used, vehicle), inScope(fa, used, {position}),
                  discovered(fa, vehicle, objectOf(a, 0xFFFE), vehicle), inScope(fa, objectOf(a, 0xFFFE), {position})}),
            step(b, record(MsgRawData::TYPE_50, {vehicle, position})));
  // "ok" stood before "HLAx" in a request that was dropped whole. Had crc kept the good name for a
  // before meeting the bad one, b would be refused here.
  EXPECT_EQ(Gots{reserved(L"ok")}, step(b, reserve(L"ok")));
  // The malformed registrations of a that named "Mine" must not have used up or released its
  // reservation.
  EXPECT_EQ(Gots{refused(L"Mine")}, step(b, reserve(L"Mine")));
  expectNothingAt({&a, &c});
}
