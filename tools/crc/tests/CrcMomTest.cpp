// The removal of a subscriber of HLAfederate attributes at the owners' agents (141), through
// crc offering the MOM, with members speaking the messages by hand: an unsubscription is the
// subscribing LRC's to tell (crc sends nothing for it), a subscriber's departure is crc's, as a
// 141 naming the subscriber with source federate 0. The federation-level MOM requests (146),
// answered with their reports to the members that subscribe them.
//
// What a member got is read up to the answer of a list request (11 answered by 12) that it
// sends after the step: crc serves in order and sends on one ring.
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "messages/MsgBasic.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"
#include "tools/crc/tests/CrcFomSupport.h"
#include "tools/crc/tests/CrcLrcSupport.h"

using crctest::RawLrc;
using zorv::MsgBasic;
using zorv::MsgRawData;

namespace {

using Ints = std::vector<unsigned>;
constexpr unsigned kActive = 0x80000000u;
constexpr unsigned kMomInstance = 0xFFFF0000u;

// One 141 as a member got it.
struct Removal {
  unsigned sourceFederate = 0;
  Ints ints;
};

// The 141 a member got up to now, in order, and whether the 72 of an instance came.
std::vector<Removal> removals(RawLrc& l, std::vector<unsigned>* discovered = nullptr) {
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  l.send(list);
  std::vector<itest::Received> before;
  EXPECT_TRUE(l.until(12, before));
  std::vector<Removal> out;
  for (const auto& m : before) {
    const unsigned type = RawLrc::typeOf(m);
    if (type != 141 && type != 72) continue;
    MsgRawData n(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), m.sender);
    EXPECT_TRUE(n.valid());
    Ints ints(n.getIntCount());
    for (unsigned i = 0; i < ints.size(); ++i) n.getInt(i, ints[i]);
    if (type == 72) {
      if (discovered && ints.size() > 2) discovered->push_back(ints[2]);
      continue;
    }
    out.push_back(Removal{n.getSourceFederate(), ints});
  }
  return out;
}

class CrcMom : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(0u, m_texts.initialise("fdd_mgr_strings.res"));
    m_crc = m_home.startCrcWith({"--capabilities", "0x3"});
    ASSERT_TRUE(crctest::waitLogged("Capability word 0x")) << crctest::crcLogs();
    for (RawLrc* l : {&a, &b}) {
      ASSERT_EQ(0u, l->init());
      ASSERT_TRUE(l->connect());
    }
    forms = crctest::createForms({crctest::writeModule("Harbour", crctest::kHarbourBody)}, m_logger, m_texts);
    ASSERT_EQ(0u, a.create(L"Mom", forms.fdd, forms.keys));
    fdd.reset(zorv::FDDmanager::createFromSerialized(forms.fdd.data(), static_cast<std::uint32_t>(forms.fdd.size()),
                                                     &m_logger, &m_texts));
    ASSERT_TRUE(fdd);
    federateClass = fdd->getObjectClassId(L"HLAmanager.HLAfederate");
    name = fdd->getAttributeId(federateClass, L"HLAfederateName");
    type = fdd->getAttributeId(federateClass, L"HLAfederateType");
    for (unsigned h : {federateClass, name, type}) ASSERT_NE(0u, h);
    for (RawLrc* l : {&a, &b}) {
      ASSERT_EQ(14u, l->join(L"Mom", L"", nullptr, crctest::kJoin2010).type);
      ASSERT_NO_FATAL_FAILURE(enterHandles(*l));
    }
  }

  // What an LRC does last in its join: its entry in the address map names the federate.
  void enterHandles(RawLrc& l) {
    ASSERT_EQ(0u, l.transport().connected());
    ASSERT_EQ(0u, l.transport().federateJoined(libtransport::sFederateID_t{l.federate, l.federation}));
  }

  void TearDown() override {
    m_crc.signal(SIGTERM);
    EXPECT_EQ(0, m_crc.waitExitCode(10000));
  }

  void declare(RawLrc& l, MsgRawData::MessageType kind, const Ints& ints) {
    MsgRawData declaration(kind, ints, 0, nullptr);
    l.send(declaration);
  }

  itest::Home m_home{"", false, crctest::kStandInCrcConfig};
  zorv::test::Child m_crc;
  zorv::ResourceManager m_texts;
  Logger m_logger{Logger::PROGRAMM_GENERIC, "crcmomtest"};
  crctest::CreateForms forms;
  std::unique_ptr<zorv::FDDmanager> fdd;
  unsigned federateClass = 0, name = 0, type = 0;
  RawLrc a{"a", false}, b{"b", false};
};

}  // namespace

TEST_F(CrcMom, AnUnsubscriptionIsTheSubscribersToTellADepartureIsCrcs) {
  // b subscribes two attributes: it is told of both instances, its own and a's.
  declare(b, MsgRawData::TYPE_50, {federateClass | kActive, name, type});
  std::vector<unsigned> discovered;
  EXPECT_TRUE(removals(b, &discovered).empty());
  std::sort(discovered.begin(), discovered.end());
  std::vector<unsigned> both{kMomInstance | a.federate, kMomInstance | b.federate};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, discovered);

  // Unsubscribing one attribute tells the owners nothing from crc.
  declare(b, MsgRawData::TYPE_51, {federateClass, type});
  EXPECT_TRUE(removals(b).empty());
  EXPECT_TRUE(removals(a).empty());

  // b leaves: a's agent removes it from every list (no attribute named), by crc's word.
  const unsigned fb = b.federate;
  b.resign(5);
  ASSERT_TRUE(crctest::waitLogged("The departed subscriber " + std::to_string(fb) +
                                  " removed at the HLAfederate owner " + std::to_string(a.federate)))
      << crctest::crcLogs();
  const std::vector<Removal> got = removals(a);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0u, got[0].sourceFederate);
  EXPECT_EQ((Ints{fb, kMomInstance | a.federate}), got[0].ints);
}

TEST_F(CrcMom, ASubscriberThatUnsubscribedTheClassWholeTellsNoOwnerAsItLeaves) {
  declare(b, MsgRawData::TYPE_50, {federateClass | kActive, name});
  EXPECT_TRUE(removals(b).empty());
  declare(b, MsgRawData::TYPE_51, {federateClass});
  EXPECT_TRUE(removals(b).empty());
  const unsigned fb = b.federate;
  b.resign(5);
  ASSERT_TRUE(crctest::waitLogged("Federate " + std::to_string(fb) + " left federation execution"))
      << crctest::crcLogs();
  EXPECT_TRUE(removals(a).empty());
}

// A member's HLAfederate instance is told to the subscribers only once the member's entry names
// it: a subscriber's LRC answers the discovery straight to the member, and what reaches the
// member's host before its entry names it is lost.
TEST_F(CrcMom, ANewcomersInstanceIsToldOnceItsJoinIsComplete) {
  declare(b, MsgRawData::TYPE_50, {federateClass | kActive, name});
  std::vector<unsigned> discovered;
  EXPECT_TRUE(removals(b, &discovered).empty());
  EXPECT_EQ(2u, discovered.size()) << crctest::crcLogs();

  RawLrc c{"c", false};
  ASSERT_EQ(0u, c.init());
  ASSERT_TRUE(c.connect());
  ASSERT_EQ(14u, c.join(L"Mom", L"", nullptr, crctest::kJoin2010).type);
  ASSERT_TRUE(crctest::waitLogged("HLAfederate instance of federate " + std::to_string(c.federate) +
                                  " waits until its join is complete"))
      << crctest::crcLogs();
  // Accepted, but its entry does not name it yet: nothing for b.
  discovered.clear();
  EXPECT_TRUE(removals(b, &discovered).empty());
  EXPECT_TRUE(discovered.empty());

  ASSERT_NO_FATAL_FAILURE(enterHandles(c));
  ASSERT_TRUE(crctest::waitLogged("HLAfederate instance of federate " + std::to_string(c.federate) +
                                  " told to subscriber " + std::to_string(b.federate)))
      << crctest::crcLogs();
  EXPECT_TRUE(removals(b, &discovered).empty());
  EXPECT_EQ(std::vector<unsigned>{kMomInstance | c.federate}, discovered);
  c.resign(5);
}

// A newcomer that leaves before its entry names it is told to nobody, also not later.
TEST_F(CrcMom, ANewcomerThatLeavesBeforeItsJoinIsCompleteIsToldToNobody) {
  declare(b, MsgRawData::TYPE_50, {federateClass | kActive, name});
  EXPECT_TRUE(removals(b).empty());
  RawLrc c{"c", false};
  ASSERT_EQ(0u, c.init());
  ASSERT_TRUE(c.connect());
  ASSERT_EQ(14u, c.join(L"Mom", L"", nullptr, crctest::kJoin2010).type);
  const unsigned fc = c.federate;
  const unsigned federation = c.federation;
  // The join cannot be completed: the LRC takes it back with no action.
  c.resign(5);
  ASSERT_TRUE(crctest::waitLogged("Federate " + std::to_string(fc) + " left federation execution"))
      << crctest::crcLogs();
  // Even an entry naming the departed handle later tells nobody of it.
  ASSERT_EQ(0u, c.transport().connected());
  ASSERT_EQ(0u, c.transport().federateJoined(libtransport::sFederateID_t{fc, federation}));
  std::vector<unsigned> discovered;
  EXPECT_TRUE(removals(b, &discovered).empty());
  EXPECT_TRUE(discovered.empty());
  EXPECT_EQ(std::string::npos, crctest::crcLogs().find("HLAfederate instance of federate " + std::to_string(fc) +
                                                       " told to subscriber"));
}

// A newcomer that subscribes before its entry names it hears of the others' instances at once
// and of its own once the entry names it.
TEST_F(CrcMom, ANewcomerSubscribingBeforeItsJoinIsCompleteHearsOfItsOwnInstanceAfter) {
  RawLrc c{"c", false};
  ASSERT_EQ(0u, c.init());
  ASSERT_TRUE(c.connect());
  ASSERT_EQ(14u, c.join(L"Mom", L"", nullptr, crctest::kJoin2010).type);
  declare(c, MsgRawData::TYPE_50, {federateClass | kActive, name});
  std::vector<unsigned> discovered;
  EXPECT_TRUE(removals(c, &discovered).empty());
  std::sort(discovered.begin(), discovered.end());
  std::vector<unsigned> others{kMomInstance | a.federate, kMomInstance | b.federate};
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, discovered);

  ASSERT_NO_FATAL_FAILURE(enterHandles(c));
  ASSERT_TRUE(crctest::waitLogged("HLAfederate instance of federate " + std::to_string(c.federate) +
                                  " told to subscriber " + std::to_string(c.federate)))
      << crctest::crcLogs();
  discovered.clear();
  EXPECT_TRUE(removals(c, &discovered).empty());
  EXPECT_EQ(std::vector<unsigned>{kMomInstance | c.federate}, discovered);
  c.resign(5);
}

namespace {

using Bytes = std::vector<unsigned char>;

void putBE32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes be32(std::uint32_t v) {
  Bytes b;
  putBE32(b, v);
  return b;
}
Bytes unicode(const std::wstring& text) {
  Bytes b = be32(static_cast<std::uint32_t>(text.size()));
  for (wchar_t c : text) {
    b.push_back(static_cast<unsigned char>(c >> 8));
    b.push_back(static_cast<unsigned char>(c));
  }
  return b;
}
std::string hex(const Bytes& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// One report as a member got it: its type, class, source federate, parameters by name, tag.
struct Report {
  unsigned type = 0, cls = 0, source = 0;
  std::map<std::wstring, std::string> values;
  std::string tag;
};

}  // namespace

// b asks, a subscribes the reports (as the class above them) and reads them: the points in
// progress, the states at each, a module's text and the MIM's, each with the request's tag,
// from the RTI; a request without a fit parameter is dropped.
TEST_F(CrcMom, FederationLevelRequestsAreAnsweredWithTheirReports) {
  const auto interaction = [&](const std::wstring& last) {
    return fdd->getInteractionClassId(L"HLAmanager.HLAfederation." + last);
  };
  const unsigned reports = interaction(L"HLAreport");
  ASSERT_NE(0u, reports);
  zorv::MsgLong subscribe(zorv::MsgLong::TYPE_54, rti1516e::TRANSPORTATION_LL_RELIABLE, reports | kActive, 0, 0);
  a.send(subscribe);
  // The Harbour module's text, as an LRC sends it after the create: its key, the unit count,
  // the units, which form an HLAunicodeString.
  ASSERT_EQ(1u, forms.texts.size());
  MsgRawData nine(MsgRawData::TYPE_9, std::vector<std::wstring>{L"Mom"}, static_cast<unsigned>(forms.texts[0].size()),
                  forms.texts[0].data());
  a.send(nine);
  zorv::FOMmoduleList::ModuleInfo key;
  const std::uint32_t keyLength =
      zorv::FOMmoduleList::decodeKey(forms.texts[0].data(), static_cast<std::uint32_t>(forms.texts[0].size()), key);
  ASSERT_NE(0u, keyLength);
  const Bytes harbourText(forms.texts[0].begin() + keyLength + 4, forms.texts[0].end());
  // Two points of the whole federation: a has achieved "ready", nobody "set".
  for (const wchar_t* label : {L"ready", L"set"}) {
    MsgRawData point(MsgRawData::TYPE_18, std::vector<std::wstring>{label}, 0, nullptr);
    b.send(point);
  }
  MsgRawData achieved(MsgRawData::TYPE_21, std::vector<std::wstring>{L"ready"}, Ints{1}, 0, nullptr);
  a.send(achieved);

  const auto ask = [&](const std::wstring& request, const std::vector<std::pair<const wchar_t*, Bytes>>& parameters,
                       const std::string& tag) {
    const unsigned cls = interaction(L"HLArequest." + request);
    zorv::MsgInteraction::ParameterMap map;
    for (const auto& [parameter, value] : parameters)
      map[rti1516e::ParameterHandleFriend::create(fdd->getParameterId(cls, parameter))] =
          rti1516e::VariableLengthData(value.data(), value.size());
    zorv::MsgInteraction m(cls, map, rti1516e::VariableLengthData(tag.data(), tag.size()));
    b.send(m);
  };
  const auto report = [&] {
    Report r;
    itest::Received got;
    if (!a.next(89, got)) return r;
    zorv::MsgInteraction m(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
    EXPECT_TRUE(m.valid());
    r.type = m.getType();
    r.cls = m.getInteractionClass();
    r.source = m.getSourceFederate();
    unsigned index = 0, length = 0;
    const void* data = nullptr;
    for (unsigned n = m.getParameterCount(); n != 0; --n) {
      const unsigned parameter = m.getNextParameter(index, length, data);
      const auto* bytes = static_cast<const unsigned char*>(data);
      r.values[fdd->getParameterName(parameter)] = hex(Bytes(bytes, bytes + length));
    }
    r.tag = std::string(m.getTag() ? m.getTag() : "", m.getTagLength());
    return r;
  };
  const auto expect = [&](const std::wstring& last, const std::map<std::wstring, std::string>& values,
                          const std::string& tag) {
    const Report r = report();
    EXPECT_EQ(89u, r.type);
    EXPECT_EQ(interaction(L"HLAreport." + last), r.cls);
    EXPECT_EQ(65535u, r.source);
    EXPECT_EQ(values, r.values);
    EXPECT_EQ(tag, r.tag);
  };
  // A federate's handle as HLAhandle (count 8, kind tag and number little-endian), then its
  // state at the point.
  const auto state = [](unsigned federate, std::uint32_t status) {
    return be32(8) + Bytes{0x01, 0x00, 0xAE, 0x16} +
           Bytes{static_cast<unsigned char>(federate), static_cast<unsigned char>(federate >> 8), 0, 0} + be32(status);
  };

  ask(L"HLArequestSynchronizationPoints", {}, "t1");
  expect(L"HLAreportSynchronizationPoints",
         {{L"HLAsyncPoints", hex(be32(2) + unicode(L"ready") + Bytes{0, 0} + unicode(L"set"))}}, "t1");
  // The request names no point: one report per point in progress, by label. Moving to a point
  // (2) until achieved, then waiting for the rest (3), by handle.
  ask(L"HLArequestSynchronizationPointStatus", {}, "t2");
  const auto states = [&](std::uint32_t ofA, std::uint32_t ofB) {
    return a.federate < b.federate ? be32(2) + state(a.federate, ofA) + state(b.federate, ofB)
                                   : be32(2) + state(b.federate, ofB) + state(a.federate, ofA);
  };
  expect(L"HLAreportSynchronizationPointStatus",
         {{L"HLAsyncPointName", hex(unicode(L"ready"))}, {L"HLAsyncPointFederates", hex(states(3, 2))}}, "t2");
  expect(L"HLAreportSynchronizationPointStatus",
         {{L"HLAsyncPointName", hex(unicode(L"set"))}, {L"HLAsyncPointFederates", hex(states(2, 2))}}, "t2");

  // With an indicator a byte short or a byte over, the request is dropped: the next report is
  // the next request's.
  ask(L"HLArequestFOMmoduleData", {{L"HLAFOMmoduleIndicator", Bytes{0, 0, 1}}}, "dropped");
  ask(L"HLArequestFOMmoduleData", {{L"HLAFOMmoduleIndicator", Bytes{0, 0, 0, 1, 0}}}, "dropped");
  ask(L"HLArequestFOMmoduleData", {}, "dropped");
  // Module 1 is Harbour; 0 is the MIM, whose text crc was not sent; 2 is none.
  const std::pair<std::uint32_t, std::string> modules[] = {{1, hex(harbourText)}, {0, "00000000"}, {2, "00000000"}};
  for (const auto& [index, text] : modules) {
    ask(L"HLArequestFOMmoduleData", {{L"HLAFOMmoduleIndicator", be32(index)}}, "m");
    expect(L"HLAreportFOMmoduleData", {{L"HLAFOMmoduleIndicator", hex(be32(index))}, {L"HLAFOMmoduleData", text}}, "m");
  }

  // The standard MIM's text is the installation's: none in a home without it, then the file.
  ask(L"HLArequestMIMdata", {}, "");
  expect(L"HLAreportMIMdata", {{L"HLAMIMdata", "00000000"}}, "");
  ASSERT_EQ(0, ::symlink(ZORV_TEST_HOME "/resources/xml", (m_home.path() + "/resources/xml").c_str()));
  ask(L"HLArequestMIMdata", {}, "");
  const std::string mim = zorv::test::readTextFile(ZORV_TEST_HOME "/resources/xml/HLAstandardMIM.xml");
  ASSERT_FALSE(mim.empty());
  expect(L"HLAreportMIMdata", {{L"HLAMIMdata", hex(unicode(Logger::utf8ToWstring(mim.c_str())))}}, "");
  EXPECT_EQ(3u, crctest::countLogged("Federation-level MOM request")) << crctest::crcLogs();
}

// HLAmodifyAttributeState through crc: the target gets the 149 as sent, and crc's owner table
// follows, as its answer to an ownership query (115, 116) shows; a target that is not joined
// gets the sender a 148 with the request's tag.
TEST_F(CrcMom, AnAttributeStateChangeReachesItsTargetAndTheOwnerTable) {
  const unsigned vehicle = fdd->getObjectClassId(L"Vehicle");
  const unsigned position = fdd->getAttributeId(vehicle, L"position");
  ASSERT_NE(0u, position);
  declare(a, MsgRawData::TYPE_48, {vehicle, position});
  // b knows the object, or its queries are refused.
  declare(b, MsgRawData::TYPE_50, {vehicle | kActive, position});
  const unsigned object = (a.federate << 16) | 1;
  declare(a, MsgRawData::TYPE_69, {vehicle, object});
  const auto owner = [&] {
    zorv::Msg2Long query(zorv::Msg2Long::TYPE_115, object, position);
    b.send(query);
    const auto answer = b.nextRecord(116);
    Ints ints;
    if (answer)
      for (unsigned i = 0; i < answer->getIntCount(); ++i) {
        unsigned v = 0;
        answer->getInt(i, v);
        ints.push_back(v);
      }
    return ints;
  };
  ASSERT_EQ((Ints{object, position, a.federate}), owner()) << crctest::crcLogs();

  for (unsigned owned : {0u, 1u}) {
    SCOPED_TRACE(owned);
    MsgRawData change(MsgRawData::TYPE_149, Ints{a.federate, object, position, owned}, 3, "tag");
    b.send(change);
    const auto forwarded = a.nextRecord(149);
    ASSERT_TRUE(forwarded);
    Ints ints(forwarded->getIntCount());
    for (unsigned i = 0; i < ints.size(); ++i) forwarded->getInt(i, ints[i]);
    EXPECT_EQ((Ints{a.federate, object, position, owned}), ints);
    EXPECT_EQ("tag", std::string(forwarded->getData(), forwarded->getDataLength()));
    EXPECT_EQ((Ints{object, position, owned ? a.federate : 0u}), owner());
  }

  MsgRawData nobody(MsgRawData::TYPE_149, Ints{999, object, position, 0}, 2, "tg");
  b.send(nobody);
  const auto refused = b.nextRecord(148);
  ASSERT_TRUE(refused);
  unsigned cls = 0;
  ASSERT_TRUE(refused->getInt(0, cls));
  EXPECT_EQ(fdd->getInteractionClassId(L"HLAmanager.HLAfederate.HLAadjust.HLAmodifyAttributeState"), cls);
  std::wstring text;
  ASSERT_TRUE(refused->getName(0, text));
  EXPECT_EQ(L"The federate addressed is not joined", text);
  EXPECT_EQ("tg", std::string(refused->getData(), refused->getDataLength()));
  EXPECT_EQ((Ints{object, position, a.federate}), owner());
}
