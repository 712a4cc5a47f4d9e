// The removal of a subscriber of HLAfederate attributes at the owners' agents (141), through
// crc offering the MOM, with members speaking the messages by hand: an unsubscription is the
// subscribing LRC's to tell (crc sends nothing for it), a subscriber's departure is crc's, as a
// 141 naming the subscriber with source federate 0.
//
// What a member got is read up to the answer of a list request (11 answered by 12) that it
// sends after the step: crc serves in order and sends on one ring.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "messages/MsgBasic.h"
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
    const auto forms = crctest::createForms({crctest::writeModule("Harbour", crctest::kHarbourBody)}, m_logger, m_texts);
    ASSERT_EQ(0u, a.create(L"Mom", forms.fdd, forms.keys));
    std::unique_ptr<zorv::FDDmanager> fdd(zorv::FDDmanager::createFromSerialized(
        forms.fdd.data(), static_cast<std::uint32_t>(forms.fdd.size()), &m_logger, &m_texts));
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

  itest::Home m_home;
  zorv::test::Child m_crc;
  zorv::ResourceManager m_texts;
  Logger m_logger{Logger::PROGRAMM_GENERIC, "crcmomtest"};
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
