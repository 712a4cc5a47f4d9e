// The CRC stand-in serving federations, as a process among LRC-type abonents that speak the
// messages by hand: create with the FDD asked for, list, destroy, join with the stored FDD,
// additional modules asked for and merged or refused, module texts, membership notices,
// resign with each action, directives, members lost by silence, request, disconnect or death,
// the knobs of this area and malformed requests.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FOMmoduleList.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"
#include "tools/crc/tests/CrcFomSupport.h"
#include "tools/crc/tests/CrcLrcSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using crctest::Answer;
using crctest::CreateForms;
using crctest::intsOf;
using crctest::JoinModules;
using crctest::logged;
using crctest::namesOf;
using crctest::RawLrc;
using crctest::waitLogged;
using crctest::wide;
using zorv::MsgRawData;
using zorv::test::Child;
using zorv::test::waitUntil;
using zorv::test::waitWhileRunning;

namespace {

const char* const kSwitches = R"(<switches>
  <autoProvide isEnabled="true"/>
  <conveyRegionDesignatorSets isEnabled="false"/>
  <conveyProducingFederate isEnabled="false"/>
  <attributeScopeAdvisory isEnabled="false"/>
  <attributeRelevanceAdvisory isEnabled="false"/>
  <objectClassRelevanceAdvisory isEnabled="true"/>
  <interactionRelevanceAdvisory isEnabled="true"/>
  <serviceReporting isEnabled="false"/>
  <exceptionReporting isEnabled="false"/>
  <delaySubscriptionEvaluation isEnabled="false"/>
  <automaticResignAction resignAction="CancelThenDeleteThenDivest"/>
</switches>)";

// A FOM of its own beside the standard MIM: Vehicle with two attributes, the interaction Honk.
const std::string kTownBody = std::string(R"(<objects>
 <objectClass><name>HLAobjectRoot</name><sharing>Neither</sharing>
  <attribute><name>HLAprivilegeToDeleteObject</name><dataType>HLAtoken</dataType><updateType>Static</updateType><updateCondition>NA</updateCondition><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  <objectClass><name>Vehicle</name><sharing>PublishSubscribe</sharing>
   <attribute><name>position</name><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
   <attribute><name>fuel</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  </objectClass>
 </objectClass>
</objects>
<interactions>
 <interactionClass><name>HLAinteractionRoot</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <interactionClass><name>Honk</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order>
   <parameter><name>volume</name></parameter>
  </interactionClass>
 </interactionClass>
</interactions>
)") + kSwitches;

// Additional modules: a subclass of Vehicle, a class of its own, and a switch at odds with the
// federation's.
const char* const kTrucksBody = R"(<objects>
 <objectClass><name>HLAobjectRoot</name>
  <objectClass><name>Vehicle</name>
   <objectClass><name>Truck</name><sharing>PublishSubscribe</sharing>
    <attribute><name>load</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   </objectClass>
  </objectClass>
 </objectClass>
</objects>)";
const char* const kBoatsBody = R"(<objects>
 <objectClass><name>HLAobjectRoot</name>
  <objectClass><name>Boat</name><sharing>PublishSubscribe</sharing>
   <attribute><name>draft</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></attribute>
  </objectClass>
 </objectClass>
</objects>)";
const char* const kClashBody = R"(<switches><autoProvide isEnabled="false"/></switches>)";

// The content of a document of the 2000 form (written here in the 2010 form: crc sees only the
// FDD made of it): the MOM under the MIM's names but defined otherwise (HLAFDDID, the dimension
// Federate, a request the MIM lacks), and a class of its own.
const char* const kClassicBody = R"(<objects>
 <objectClass><name>HLAobjectRoot</name><sharing>Neither</sharing>
  <attribute><name>HLAprivilegeToDeleteObject</name><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  <objectClass><name>HLAmanager</name><sharing>Neither</sharing>
   <objectClass><name>HLAfederate</name><sharing>Publish</sharing>
    <attribute><name>HLAfederateHandle</name><ownership>NoTransfer</ownership><sharing>Publish</sharing><dimensions><dimension>Federate</dimension></dimensions><transportation>HLAreliable</transportation><order>Receive</order></attribute>
    <attribute><name>HLAFDDID</name><ownership>NoTransfer</ownership><sharing>Publish</sharing><dimensions><dimension>Federate</dimension></dimensions><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   </objectClass>
  </objectClass>
  <objectClass><name>Vehicle</name><sharing>PublishSubscribe</sharing>
   <attribute><name>position</name><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
  </objectClass>
 </objectClass>
</objects>
<interactions>
 <interactionClass><name>HLAinteractionRoot</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <interactionClass><name>HLAmanager</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
   <interactionClass><name>HLAfederate</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
    <parameter><name>HLAfederate</name></parameter>
    <interactionClass><name>HLArequest</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
     <interactionClass><name>HLArequestObjectsOwned</name><sharing>Subscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></interactionClass>
    </interactionClass>
   </interactionClass>
  </interactionClass>
 </interactionClass>
</interactions>
<dimensions>
 <dimension><name>Federate</name><upperBound>1000</upperBound></dimension>
</dimensions>
<switches><autoProvide isEnabled="false"/><automaticResignAction resignAction="DeleteObjectsThenDivest"/></switches>)";

}  // namespace

class CrcFederations : public ::testing::Test {
 public:
  explicit CrcFederations(bool withDaemon = false) : m_home("", withDaemon, crctest::kStandInCrcConfig) {}
  void SetUp() override { ASSERT_EQ(0u, m_texts.initialise("fdd_mgr_strings.res")); }

  // crc with the options; returns once it serves.
  Child serve(const std::vector<std::string>& args = {}) {
    Child crc = m_home.startCrcWith(args);
    EXPECT_TRUE(waitLogged("Capability word 0x")) << crctest::crcLogs();
    return crc;
  }

  // A module file in the working folder; its designator.
  std::wstring module(const std::string& name, const std::string& body) { return crctest::writeModule(name, body); }

  CreateForms createForms(const std::vector<std::wstring>& designators) {
    return crctest::createForms(designators, m_logger, m_texts);
  }

  // What an LRC's join holds for its additional modules.
  JoinModules joinForms(const std::vector<std::wstring>& designators) {
    zorv::FOMmoduleList list(static_cast<std::uint32_t>(designators.size()), false, true, false, nullptr, true,
                             nullptr, nullptr, &m_logger, &m_texts);
    for (const auto& d : designators) EXPECT_TRUE(list.addModule(d));
    JoinModules out;
    out.keys.resize(list.getEncodedKeyLength());
    list.encodeKeys(out.keys.data(), static_cast<unsigned>(out.keys.size()));
    for (std::uint32_t i = 0; i < list.getModuleCount(); ++i) {
      const std::uint8_t* f = list.getEncodedFragmentRef(i);
      out.fragments.emplace_back(f, f + list.getEncodedFragmentLength(i));
      std::vector<unsigned char> text(list.getEncodedModuleLength(i));
      list.getEncodedModule(i, text.data(), static_cast<unsigned>(text.size()));
      out.texts.push_back(text);
    }
    return out;
  }

  // What a create through the 2000 interface sends: its one document without a MIM, the FDD
  // with the interface flag 0.
  CreateForms classicForms(const std::wstring& designator) {
    zorv::FOMmoduleList list(1, true, true, false, nullptr, false, nullptr, nullptr, &m_logger, &m_texts);
    EXPECT_TRUE(list.addModule(designator));
    CreateForms out;
    zorv::FDDmanager fdd(false, list.getManagedFragment());
    out.fdd.resize(fdd.getSerializedSize());
    EXPECT_EQ(static_cast<int>(out.fdd.size()), fdd.getSerialized(out.fdd.data(), static_cast<unsigned>(out.fdd.size())));
    out.keys.resize(list.getEncodedKeyLength());
    list.encodeKeys(out.keys.data(), static_cast<unsigned>(out.keys.size()));
    return out;
  }

  std::unique_ptr<zorv::FDDmanager> fddOf(const MsgRawData& accepted) {
    return std::unique_ptr<zorv::FDDmanager>(zorv::FDDmanager::createFromSerialized(
        accepted.getData(), accepted.getDataLength(), &m_logger, &m_texts));
  }

  itest::Home m_home;
  zorv::ResourceManager m_texts;
  Logger m_logger{Logger::PROGRAMM_GENERIC, "crcfedtest"};
};

// ---- create, list, destroy ----

TEST_F(CrcFederations, CreateListAndDestroyWithEachRefusal) {
  Child crc = serve();
  RawLrc a("a"), b("b");
  ASSERT_EQ(0u, a.initResult);
  ASSERT_EQ(0u, b.initResult);
  ASSERT_TRUE(a.connect());
  ASSERT_TRUE(b.connect());
  const CreateForms town = createForms({module("Town", kTownBody)});

  EXPECT_EQ(0u, a.create(L"Town", town.fdd, town.keys));
  EXPECT_TRUE(waitLogged("Federation execution \"Town\" created with handle 1 by " + a.idText() + ": FDD of " +
                     std::to_string(town.fdd.size()) +
                     " bytes, logical time \"\", automatic resign directive 4, auto-provide on"))
      << crctest::crcLogs();
  EXPECT_TRUE(waitLogged("Create of federation execution \"Town\" (logical time \"\", 2 modules) from " + a.idText()));
  EXPECT_EQ(0u, b.create(L"Ticks", crctest::emptyFdd(), crctest::emptyKeyList(), L"HLAinteger64Time"));
  EXPECT_EQ(0u, b.create(L"Floats", crctest::emptyFdd(), crctest::emptyKeyList(), L"HLAfloat64Time"));

  struct Refusal {
    const char* what;
    std::wstring name, timeName;
    unsigned code;
  };
  const std::vector<Refusal> refusals = {
      {"exists", L"Town", L"", 4},
      {"exists whatever the time", L"Ticks", L"HLAfloat64Time", 4},
      {"unknown logical time", L"Other", L"HLAfloat32Time", 11},
      {"time name in another case", L"Other", L"hlafloat64time", 11},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(r.code, b.create(r.name, crctest::emptyFdd(), crctest::emptyKeyList(), r.timeName)) << r.what;

  // An FDD with a flipped byte, and an FDD nobody asked for, are refused with an internal error.
  std::vector<unsigned char> broken = crctest::emptyFdd();
  broken[20] ^= 0x10;
  EXPECT_EQ(13u, b.create(L"Broken", broken));
  EXPECT_TRUE(waitLogged("FDD for federation execution \"Broken\" from " + b.idText() + " fails its checks; refused"));
  MsgRawData unasked(MsgRawData::TYPE_7, std::vector<std::wstring>{L"Unasked"}, 131, crctest::emptyFdd().data());
  Answer seven = b.request(unasked);
  EXPECT_EQ(5u, seven.type);
  EXPECT_EQ(13u, seven.code);

  // The list: pairs of name and time name, by name.
  zorv::MsgBasic list(zorv::MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  b.send(list);
  itest::Received got;
  ASSERT_TRUE(b.next(12, got));
  zorv::MsgNameList names(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
  ASSERT_TRUE(names.valid());
  std::vector<std::wstring> listed;
  for (unsigned i = 0; i < names.getNameCount(); ++i) {
    std::wstring n;
    names.getName(i, n);
    listed.push_back(n);
  }
  EXPECT_EQ((std::vector<std::wstring>{L"Floats", L"HLAfloat64Time", L"Ticks", L"HLAinteger64Time", L"Town", L""}),
            listed);
  EXPECT_EQ(0x600Cu, names.getFlags());

  // Destroy: refused while a member remains, for an unknown name, then done.
  ASSERT_EQ(14u, b.join(L"Town", L"member").type);
  auto destroy = [&](const std::wstring& name) {
    zorv::MsgName ten(zorv::MsgName::TYPE_10, name, 0, 0);
    return a.request(ten).code;
  };
  EXPECT_EQ(6u, destroy(L"Town"));
  EXPECT_TRUE(waitLogged("Destroy of federation execution \"Town\" from " + a.idText() + " refused: 1 federates joined"));
  EXPECT_EQ(5u, destroy(L"Nowhere"));
  EXPECT_EQ(5u, destroy(L"town"));
  b.resign(5);
  ASSERT_TRUE(waitLogged("Federate 2 left federation execution \"Town\" (resign) with resign action 5; 0 members remain"));
  EXPECT_EQ(0u, destroy(L"Town"));
  EXPECT_EQ(5u, destroy(L"Town"));
  EXPECT_TRUE(waitLogged("Federation execution \"Town\" (handle 1) destroyed by " + a.idText()));
  // The name is free again and gets the next handle, not the destroyed one.
  EXPECT_EQ(0u, a.create(L"Town", town.fdd, town.keys));
  EXPECT_TRUE(waitLogged("Federation execution \"Town\" created with handle 4 by "));
}

// The answer (code, request tag) of the next 5 that reaches the LRC; code 1000 when none
// comes within the time.
std::pair<unsigned, std::uint32_t> nextAnswer(RawLrc& lrc, int timeoutMs = 10000) {
  itest::Received got;
  if (!lrc.next(5, got, timeoutMs)) return {1000u, 0u};
  zorv::Msg2Long reply(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
  return {reply.getValue1(), reply.requestTag};
}

TEST_F(CrcFederations, ACreateUnderWayMakesOthersWaitForIt) {
  Child crc = serve();
  RawLrc a("a"), b("b"), c("c");
  ASSERT_TRUE(a.connect() && b.connect() && c.connect());
  const std::vector<unsigned char> keys = crctest::emptyKeyList();
  MsgRawData six(MsgRawData::TYPE_6, std::vector<std::wstring>{L"Race", L""}, 4, keys.data());
  EXPECT_EQ(2u, a.request(six).code);
  // b and c ask while a's FDD is still to come: no answer yet (a busy answer would cost them a
  // second before they asked again); once a made it, both hear at once that it exists.
  MsgRawData sixToo(MsgRawData::TYPE_6, std::vector<std::wstring>{L"Race", L""}, 4, keys.data());
  const std::uint32_t bTag = b.send(sixToo);
  ASSERT_NE(0u, bTag);
  ASSERT_TRUE(waitLogged("Create of federation execution \"Race\" from " + b.idText() + " waits until the create of " +
                         a.idText() + " ends"));
  const std::uint32_t cTag = c.send(sixToo);
  ASSERT_TRUE(waitLogged("Create of federation execution \"Race\" from " + c.idText() + " waits until"));
  EXPECT_EQ(std::vector<unsigned>{}, b.drain(100));
  const std::vector<unsigned char> fdd = crctest::emptyFdd();
  MsgRawData seven(MsgRawData::TYPE_7, std::vector<std::wstring>{L"Race"}, static_cast<unsigned>(fdd.size()), fdd.data());
  EXPECT_EQ(0u, a.request(seven).code);
  EXPECT_EQ(std::make_pair(4u, bTag), nextAnswer(b));
  EXPECT_EQ(std::make_pair(4u, cTag), nextAnswer(c));
  EXPECT_TRUE(waitLogged("Create of federation execution \"Race\" from " + b.idText() + " refused: it exists"));
  EXPECT_EQ(4u, b.create(L"Race"));

  // A create that ends without a federation hands over to the first one waiting, which then
  // makes it; the next one waits on for that one.
  MsgRawData sixRelay(MsgRawData::TYPE_6, std::vector<std::wstring>{L"Relay", L""}, 4, keys.data());
  EXPECT_EQ(2u, a.request(sixRelay).code);
  const std::uint32_t bRelay = b.send(sixRelay);
  ASSERT_TRUE(waitLogged("Create of federation execution \"Relay\" from " + b.idText() + " waits until"));
  const std::uint32_t cRelay = c.send(sixRelay);
  ASSERT_TRUE(waitLogged("Create of federation execution \"Relay\" from " + c.idText() + " waits until"));
  MsgRawData sevenWrong(MsgRawData::TYPE_7, std::vector<std::wstring>{L"Wrong"}, static_cast<unsigned>(fdd.size()),
                        fdd.data());
  EXPECT_EQ(13u, a.request(sevenWrong).code);
  EXPECT_EQ(std::make_pair(2u, bRelay), nextAnswer(b));
  EXPECT_TRUE(waitLogged("Create of federation execution \"Relay\" from " + b.idText() +
                         " goes on: the create it waited for ended without a federation"));
  EXPECT_EQ(std::vector<unsigned>{}, c.drain(100));
  MsgRawData sevenRelay(MsgRawData::TYPE_7, std::vector<std::wstring>{L"Relay"}, static_cast<unsigned>(fdd.size()),
                        fdd.data());
  EXPECT_EQ(0u, b.request(sevenRelay).code);
  EXPECT_EQ(std::make_pair(4u, cRelay), nextAnswer(c));

  // The creator that disconnects hands over as well.
  MsgRawData sixGone(MsgRawData::TYPE_6, std::vector<std::wstring>{L"Gone", L""}, 4, keys.data());
  EXPECT_EQ(2u, c.request(sixGone).code);
  const std::uint32_t bGone = b.send(sixGone);
  ASSERT_TRUE(waitLogged("Create of federation execution \"Gone\" from " + b.idText() + " waits until"));
  zorv::MsgBasic leaving(zorv::MsgBasic::TYPE_2, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  c.send(leaving);
  EXPECT_EQ(std::make_pair(2u, bGone), nextAnswer(b));
  ASSERT_TRUE(c.connect());

  // One held past the limit (its creator stays silent) is answered busy after all, well within
  // the second an LRC waits for an answer; the create under way goes on.
  MsgRawData sixSlow(MsgRawData::TYPE_6, std::vector<std::wstring>{L"Slow", L""}, 4, keys.data());
  EXPECT_EQ(2u, a.request(sixSlow).code);
  const std::uint32_t cSlow = c.send(sixSlow);
  EXPECT_EQ(std::make_pair(1u, cSlow), nextAnswer(c, 5000));
  EXPECT_TRUE(waitLogged("Create of federation execution \"Slow\" from " + c.idText() + " answered busy: " + a.idText() +
                         " is creating it"));
  MsgRawData sevenSlow(MsgRawData::TYPE_7, std::vector<std::wstring>{L"Slow"}, static_cast<unsigned>(fdd.size()),
                       fdd.data());
  EXPECT_EQ(0u, a.request(sevenSlow).code);
  EXPECT_EQ(4u, c.create(L"Slow"));
  // An FDD for another name than the create under way is refused, and that create is over.
  MsgRawData sixOther(MsgRawData::TYPE_6, std::vector<std::wstring>{L"Other", L""}, 4, keys.data());
  EXPECT_EQ(2u, b.request(sixOther).code);
  EXPECT_EQ(13u, b.request(seven).code);
  MsgRawData sevenOther(MsgRawData::TYPE_7, std::vector<std::wstring>{L"Other"}, static_cast<unsigned>(fdd.size()),
                        fdd.data());
  EXPECT_EQ(13u, b.request(sevenOther).code);
  EXPECT_TRUE(waitLogged("FDD for federation execution \"Other\" from " + b.idText() +
                     " comes without a create under way; refused"));
  // A disconnect ends a create under way: the name is free for others at once.
  EXPECT_EQ(2u, b.request(sixOther).code);
  zorv::MsgBasic bye(zorv::MsgBasic::TYPE_2, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  b.send(bye);
  ASSERT_TRUE(waitLogged("Abonent " + b.idText() + " disconnected"));
  EXPECT_EQ(0u, a.create(L"Other"));
}

// ---- join ----

TEST_F(CrcFederations, JoinRepliesWithTheStoredFddAndTellsTheMembers) {
  Child crc = serve();
  RawLrc a("a"), b("b"), c("c"), d("d");
  for (RawLrc* l : {&a, &b, &c, &d}) ASSERT_TRUE(l->connect());
  const CreateForms town = createForms({module("Town", kTownBody)});
  ASSERT_EQ(0u, a.create(L"Town", town.fdd, town.keys, L"HLAinteger64Time"));
  ASSERT_EQ(0u, a.create(L"Plain"));

  Answer first = a.join(L"Town", L"Alice");
  ASSERT_EQ(14u, first.type);
  EXPECT_EQ(first.tag, first.accepted->requestTag);
  EXPECT_EQ(0x600Cu, first.accepted->getFlags());
  EXPECT_EQ(1u, first.accepted->getSourceFederation());
  EXPECT_EQ(0u, first.accepted->getSourceFederate());
  EXPECT_EQ(std::vector<std::wstring>{L"HLAinteger64Time"}, namesOf(*first.accepted));
  // Handles from 2; the directive word holds the FDD's resign action (4) and auto-provide (bit 31).
  EXPECT_EQ((std::vector<unsigned>{1, 2, 0x80000004u}), intsOf(*first.accepted));
  EXPECT_EQ(town.fdd, crctest::dataOf(*first.accepted));
  EXPECT_TRUE(first.asked.empty());
  EXPECT_TRUE(waitLogged("Federate 2 (\"Alice\", type \"tester\") joined federation execution \"Town\" (1) from " +
                     a.idText() + ": flags 0x300, directive 4, auto-provide on"));

  // A duplicate name is refused; empty names never clash.
  EXPECT_EQ(4u, b.join(L"Town", L"Alice").code);
  EXPECT_EQ(5u, b.join(L"Nowhere", L"Bob").code);
  ASSERT_EQ(14u, b.join(L"Town", L"Bob").type);
  ASSERT_EQ(14u, c.join(L"Town", L"").type);
  ASSERT_EQ(14u, d.join(L"Town", L"").type);
  EXPECT_EQ((std::vector<unsigned>{3, 4, 5}), (std::vector<unsigned>{b.federate, c.federate, d.federate}));

  // Membership notices: each newcomer hears of the others, the others of the newcomer.
  auto notice = [](RawLrc& l, unsigned type) {
    auto m = l.nextRecord(type);
    return m ? std::make_pair(intsOf(*m), namesOf(*m)) : std::make_pair(std::vector<unsigned>{}, std::vector<std::wstring>{});
  };
  using Notice = std::pair<std::vector<unsigned>, std::vector<std::wstring>>;
  EXPECT_EQ((Notice{{3}, {L"Bob"}}), notice(a, 15));
  EXPECT_EQ((Notice{{4}, {L""}}), notice(a, 15));
  EXPECT_EQ((Notice{{5}, {L""}}), notice(a, 15));
  EXPECT_EQ((Notice{{2}, {L"Alice"}}), notice(b, 15));
  EXPECT_EQ((Notice{{4}, {L""}}), notice(b, 15));
  EXPECT_EQ((Notice{{2, 3}, {L"Alice", L"Bob"}}), notice(c, 15));
  EXPECT_EQ((Notice{{5}, {L""}}), notice(c, 15));
  EXPECT_EQ((Notice{{2, 3, 4}, {L"Alice", L"Bob", L""}}), notice(d, 15));

  // One leaves; the others hear it with 17. Its handle is not given again.
  c.resign(1);
  for (RawLrc* l : {&a, &b, &d}) EXPECT_EQ((Notice{{4}, {L""}}), notice(*l, 17));
  RawLrc e("e");
  ASSERT_TRUE(e.connect());
  ASSERT_EQ(14u, e.join(L"Town", L"Eve").type);
  EXPECT_EQ(6u, e.federate);
  EXPECT_EQ((Notice{{2, 3, 5}, {L"Alice", L"Bob", L""}}), notice(e, 15));

  // Membership is per federation: the other federation's handles start at 2 again, its
  // directive word is the one of an FDD without switches (delete objects, auto-provide off).
  Answer plain = c.join(L"Plain", L"Alice");
  ASSERT_EQ(14u, plain.type);
  EXPECT_EQ((std::vector<unsigned>{2, 2, 1}), intsOf(*plain.accepted));
  EXPECT_EQ(std::vector<std::wstring>{L""}, namesOf(*plain.accepted));
  EXPECT_EQ(crctest::emptyFdd(), crctest::dataOf(*plain.accepted));
  EXPECT_EQ((std::vector<unsigned>{}), c.drain(300));
}

// crc addresses what it sends to a member by the member's abonent, and never waits for the
// address map to name the member's federate (what an LRC's entry does last in its join; these
// members never do): a member whose entry does not name it gets its notices, and a member of
// another federation gets its answers meanwhile. A send that waited inside crc's one loop
// until the entry named the federate would hold every federation, and lose the notice.
TEST_F(CrcFederations, AMemberWhoseEntryDoesNotNameItIsServedAndHoldsNobody) {
  Child crc = serve();
  RawLrc a("a"), b("b"), c("c");
  for (RawLrc* l : {&a, &b, &c}) ASSERT_TRUE(l->connect());
  ASSERT_EQ(0u, a.create(L"First"));
  ASSERT_EQ(14u, a.join(L"First", L"Alice").type);
  ASSERT_EQ(0u, c.create(L"Second"));
  ASSERT_EQ(14u, c.join(L"Second", L"Carol").type);
  sFederateID_t alice;
  alice.federation = a.federation;
  alice.federate = a.federate;
  sAbonentID_t named;
  ASSERT_EQ(RC_EXISTS, a.transport().getAbonentID(alice, named));

  // Bob's join makes crc tell Alice; Carol's requests are answered behind that notice, and
  // only then does Alice's entry name her.
  ASSERT_EQ(14u, b.join(L"First", L"Bob").type);
  for (const wchar_t* name : {L"Third", L"Fourth", L"Fifth"}) EXPECT_EQ(0u, c.create(name));
  ASSERT_EQ(0u, a.transport().connected());
  ASSERT_EQ(0u, a.transport().federateJoined(alice));
  ASSERT_EQ(RC_SUCCESS, a.transport().getAbonentID(alice, named));
  auto notice = a.nextRecord(15);
  ASSERT_TRUE(notice) << crctest::crcLogs();
  EXPECT_EQ((std::vector<unsigned>{b.federate}), intsOf(*notice));
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// A 2000 federate's FDD holds no MIM. While crc offers the MOM it takes the standard MIM of its
// home first, the MIM's definitions standing where the document defines the MOM otherwise, so
// that 2010 members' agents find everything they serve; the switches stay the document's.
// Without the MOM offered, or without the MIM at hand, the FDD stays as received.
TEST_F(CrcFederations, AFederationMadeThroughThe2000InterfaceTakesTheStandardMimWhileTheMomIsOffered) {
  const CreateForms classic = classicForms(module("Classic", kClassicBody));
  std::unique_ptr<zorv::FDDmanager> sent(zorv::FDDmanager::createFromSerialized(
      classic.fdd.data(), static_cast<std::uint32_t>(classic.fdd.size()), &m_logger, &m_texts));
  ASSERT_TRUE(sent);
  ASSERT_FALSE(sent->is2010());
  ASSERT_EQ(0u, sent->getDimensionId(L"HLAfederate"));
  const std::string mim = m_home.file("resources/bin");
  struct Case {
    const char* what;
    const char* capabilities;
    bool mimAtHand;
    bool takesMim;
    const char* logLine;
  } cases[] = {
      {"the MOM offered", "0x3", true, true, "its FDD takes the standard MIM first, for the MOM agents of 2010 members"},
      {"the MOM not offered", "0x1", true, false, "created with handle"},
      {"no MIM at hand", "0x3", false, false, "resources/bin/HLAstandardMIM.model (status 6), so 2010 federates cannot join"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(mim.c_str());
    if (c.mimAtHand) {
      ASSERT_EQ(0, ::symlink(ZORV_TEST_HOME "/resources/bin", mim.c_str()));
    }
    Child crc = serve({"--capabilities", c.capabilities});
    RawLrc a("a"), b("b");
    for (RawLrc* l : {&a, &b}) ASSERT_TRUE(l->connect());
    ASSERT_EQ(0u, a.create(L"Classic", classic.fdd, classic.keys));
    EXPECT_TRUE(waitLogged(c.logLine)) << crctest::crcLogs();
    // The 2000 creator and a 2010 member get the same FDD, with the directive of the document.
    Answer first = a.join(L"Classic", L"classic", nullptr, crctest::kJoinHeartbeats);
    Answer second = b.join(L"Classic", L"modern");
    ASSERT_EQ(14u, first.type);
    ASSERT_EQ(14u, second.type);
    EXPECT_EQ(crctest::dataOf(*first.accepted), crctest::dataOf(*second.accepted));
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), intsOf(*first.accepted));
    auto fdd = fddOf(*first.accepted);
    ASSERT_TRUE(fdd);
    EXPECT_FALSE(fdd->is2010());
    if (!c.takesMim) {
      EXPECT_EQ(classic.fdd, crctest::dataOf(*first.accepted));
    } else {
      EXPECT_TRUE(logged("object class HLAmanager.HLAfederate")) << crctest::crcLogs();
      const unsigned federate = fdd->getObjectClassId(L"HLAmanager.HLAfederate");
      EXPECT_NE(0u, fdd->getDimensionId(L"HLAfederate"));
      EXPECT_NE(0u, fdd->getDimensionId(L"HLAserviceGroup"));
      EXPECT_NE(0u, fdd->getAttributeId(federate, L"HLAfederateName"));
      EXPECT_NE(0u, fdd->getInteractionClassId(L"HLAmanager.HLAfederate.HLAreport.HLAreportServiceInvocation"));
      // The document's MOM gave way where it differs; the rest of the document came in.
      EXPECT_EQ(0u, fdd->getAttributeId(federate, L"HLAFDDID"));
      EXPECT_NE(0u, fdd->getDimensionId(L"Federate"));
      EXPECT_NE(0u, fdd->getInteractionClassId(L"HLAmanager.HLAfederate.HLArequest.HLArequestObjectsOwned"));
      EXPECT_NE(0u, fdd->getAttributeId(fdd->getObjectClassId(L"Vehicle"), L"position"));
      EXPECT_FALSE(fdd->isAutoProvideRequired());
    }
    crc.signal(SIGTERM);
    EXPECT_EQ(0, crc.waitExitCode(10000));
  }
}

TEST_F(CrcFederations, AdditionalModulesAreAskedForAndMergedOrRefused) {
  Child crc = serve();
  RawLrc a("a"), b("b"), c("c"), d("d");
  for (RawLrc* l : {&a, &b, &c, &d}) ASSERT_TRUE(l->connect());
  const std::wstring trucks = module("Trucks", kTrucksBody), boats = module("Boats", kBoatsBody),
                     clash = module("Clash", kClashBody), townFile = module("Town", kTownBody);
  const CreateForms town = createForms({townFile});
  ASSERT_EQ(0u, a.create(L"Town", town.fdd, town.keys));

  // A module the federation lacks is asked for, merged, and the FDD grows for this joiner on.
  const JoinModules withTrucks = joinForms({trucks});
  Answer joined = a.join(L"Town", L"a", &withTrucks);
  ASSERT_EQ(14u, joined.type) << crctest::crcLogs();
  EXPECT_EQ(std::vector<unsigned>{0}, joined.asked);
  auto grown = fddOf(*joined.accepted);
  ASSERT_TRUE(grown);
  EXPECT_NE(0u, grown->getObjectClassId(L"HLAobjectRoot.Vehicle.Truck"));
  EXPECT_GT(joined.accepted->getDataLength(), town.fdd.size());
  EXPECT_TRUE(waitLogged("Federation execution \"Town\" takes the modules of a join: FDD of " +
                     std::to_string(joined.accepted->getDataLength()) + " bytes"));

  // A module already merged is not asked for again; a new one beside it is, by its index.
  const JoinModules both = joinForms({trucks, boats});
  Answer second = b.join(L"Town", L"b", &both);
  ASSERT_EQ(14u, second.type);
  EXPECT_EQ(std::vector<unsigned>{1}, second.asked);
  auto grownMore = fddOf(*second.accepted);
  ASSERT_TRUE(grownMore);
  EXPECT_NE(0u, grownMore->getObjectClassId(L"HLAobjectRoot.Boat"));
  EXPECT_EQ(grown->getObjectClassId(L"HLAobjectRoot.Vehicle.Truck"),
            grownMore->getObjectClassId(L"HLAobjectRoot.Vehicle.Truck"));
  // A joiner without modules gets the grown FDD as it stands.
  Answer plain = c.join(L"Town", L"c");
  ASSERT_EQ(14u, plain.type);
  EXPECT_EQ(crctest::dataOf(*second.accepted), crctest::dataOf(*plain.accepted));

  // A module at odds with the FDD is refused with code 10 and its index; the FDD stays.
  const JoinModules withClash = joinForms({trucks, clash});
  Answer refused = d.join(L"Town", L"d", &withClash);
  EXPECT_EQ(5u, refused.type);
  EXPECT_EQ(10u, refused.code);
  EXPECT_EQ(1u, refused.value);
  EXPECT_TRUE(waitLogged("Join to federation execution \"Town\" from " + d.idText() +
                     " refused: module 1 does not fit the FDD: AutoProvide"))
      << crctest::crcLogs();
  Answer after = d.join(L"Town", L"d");
  ASSERT_EQ(14u, after.type);
  EXPECT_EQ(crctest::dataOf(*plain.accepted), crctest::dataOf(*after.accepted));

  // The 2000 interface sends no fragments: its modules are not asked for.
  RawLrc old("old");
  ASSERT_TRUE(old.connect());
  const JoinModules lone = joinForms({module("Lone", kBoatsBody)});
  Answer oldJoin = old.join(L"Town", L"old", &lone, crctest::kJoinHeartbeats);
  ASSERT_EQ(14u, oldJoin.type);
  EXPECT_TRUE(oldJoin.asked.empty());
  EXPECT_TRUE(waitLogged("without the 2010 flag: its 1 additional modules are not asked for"));
}

// When a join's modules grow the FDD, the members already there get the grown FDD (164), and
// get it before they hear of the newcomer (15), so whatever the newcomer's modules add is
// theirs to use the moment they meet the newcomer. A join that adds nothing sends none.
TEST_F(CrcFederations, MembersGetTheGrownFddBeforeTheyHearOfTheNewcomer) {
  Child crc = serve();
  RawLrc a("a"), b("b"), c("c"), d("d");
  for (RawLrc* l : {&a, &b, &c, &d}) ASSERT_TRUE(l->connect());
  const std::wstring trucks = module("Trucks", kTrucksBody);
  const CreateForms town = createForms({module("Town", kTownBody)});
  ASSERT_EQ(0u, a.create(L"Town", town.fdd, town.keys));
  ASSERT_EQ(14u, a.join(L"Town", L"a").type);
  ASSERT_EQ(14u, b.join(L"Town", L"b").type);
  for (RawLrc* member : {&a, &b}) EXPECT_EQ(std::vector<unsigned>{15}, member->drain(300));

  const JoinModules withTrucks = joinForms({trucks});
  Answer grown = c.join(L"Town", L"c", &withTrucks);
  ASSERT_EQ(14u, grown.type);
  for (RawLrc* member : {&a, &b}) {
    std::vector<itest::Received> before;
    ASSERT_TRUE(member->until(164, before));
    EXPECT_TRUE(before.empty()) << "the newcomer was named before the FDD grew";
  }
  for (RawLrc* member : {&a, &b}) {
    auto notice = member->nextRecord(15);
    ASSERT_TRUE(notice);
    EXPECT_EQ(std::vector<unsigned>{c.federate}, intsOf(*notice));
  }
  // The newcomer itself gets the grown FDD in its 14 and hears of the others only.
  EXPECT_EQ(std::vector<unsigned>{15}, c.drain(300));
  // The FDD the members get is the newcomer's, from the central component, with nothing else.
  RawLrc e("e");
  ASSERT_TRUE(e.connect());
  const JoinModules withBoats = joinForms({module("Boats", kBoatsBody)});
  ASSERT_EQ(14u, e.join(L"Town", L"e", &withBoats).type);
  auto fdd = a.nextRecord(164);
  ASSERT_TRUE(fdd);
  EXPECT_EQ(0u, fdd->getSourceFederate());
  EXPECT_EQ(a.federation, fdd->getSourceFederation());
  EXPECT_EQ(0u, fdd->getIntCount());
  EXPECT_EQ(0u, fdd->getNameCount());
  auto model = fddOf(*fdd);
  ASSERT_TRUE(model);
  EXPECT_NE(0u, model->getObjectClassId(L"Boat"));
  EXPECT_NE(0u, model->getObjectClassId(L"Vehicle.Truck"));
  EXPECT_TRUE(waitLogged("The grown FDD goes to the 3 other members of federation execution \"Town\""));
  EXPECT_EQ(std::vector<unsigned>{15}, a.drain(300));
  for (RawLrc* member : {&b, &c}) EXPECT_EQ((std::vector<unsigned>{164, 15}), member->drain(300));
  EXPECT_EQ(std::vector<unsigned>{15}, e.drain(300));

  // Modules the federation has already, or none: nothing grows, nothing is sent.
  ASSERT_EQ(14u, d.join(L"Town", L"d", &withTrucks).type);
  for (RawLrc* member : {&a, &b, &c, &e}) EXPECT_EQ(std::vector<unsigned>{15}, member->drain(300));
}

// A join's module may use a dimension that the federation's FDD defines (the module names it
// only); one that nothing defines refuses the join with 10 and the module's index.
TEST_F(CrcFederations, JoinModulesMeetTheDimensionsOfTheFederation) {
  Child crc = serve();
  RawLrc a("a"), b("b");
  for (RawLrc* l : {&a, &b}) ASSERT_TRUE(l->connect());
  const std::string lanes = R"(<dimensions><dimension><name>Lane</name><upperBound>4</upperBound></dimension></dimensions>)";
  const CreateForms town = createForms({module("Town", kTownBody), module("Lanes", lanes)});
  ASSERT_EQ(0u, a.create(L"Town", town.fdd, town.keys));
  auto withDimension = [](const char* dimension) {
    return std::string(R"(<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>Bus</name>
      <sharing>PublishSubscribe</sharing><attribute><name>stop</name><dimensions><dimension>)") + dimension +
           "</dimension></dimensions></attribute></objectClass></objectClass></objects>";
  };
  const JoinModules unknown = joinForms({module("Trucks", kTrucksBody), module("Ghost", withDimension("Ghost"))});
  Answer refused = a.join(L"Town", L"a", &unknown);
  EXPECT_EQ(10u, refused.code);
  EXPECT_EQ(1u, refused.value);
  EXPECT_TRUE(waitLogged("refused: module 1 does not fit the FDD: Dimension Ghost is named, but no module defines it"))
      << crctest::crcLogs();

  const JoinModules buses = joinForms({module("Buses", withDimension("Lane"))});
  Answer joined = b.join(L"Town", L"b", &buses);
  ASSERT_EQ(14u, joined.type) << crctest::crcLogs();
  auto fdd = fddOf(*joined.accepted);
  ASSERT_TRUE(fdd);
  const std::uint32_t lane = fdd->getDimensionId(L"Lane");
  ASSERT_NE(0u, lane);
  EXPECT_EQ(4u, fdd->getDimensionUpperBound(lane));
  EXPECT_EQ(1u + 2u, fdd->getDimensionCount());  // the MIM's two and Lane
  std::vector<std::uint32_t> dims;
  fdd->getAvailableDimensionsForAttribute(fdd->getAttributeId(fdd->getObjectClassId(L"Bus"), L"stop"), dims);
  EXPECT_EQ(std::vector<std::uint32_t>{lane}, dims);
}

// A join's modules may build on each other in either order and on the federation: a dimension
// or transportation type that one module names and another (or the federation) defines is met
// once all the join's fragments are in; one that nothing defines refuses the join with 10, the
// index of the module that names it and, in the log, what uses it.
TEST_F(CrcFederations, JoinModulesMeetWhatTheOthersDefineInEitherOrder) {
  Child crc = serve();
  RawLrc a("a"), b("b"), c("c"), d("d");
  for (RawLrc* l : {&a, &b, &c, &d}) ASSERT_TRUE(l->connect());
  const std::string ferries = R"(<transportations><transportation><name>Ferry</name><reliable>No</reliable>
    </transportation></transportations>)";
  const CreateForms town = createForms({module("Town", kTownBody), module("Ferries", ferries)});
  ASSERT_EQ(0u, a.create(L"Town", town.fdd, town.keys));
  // Bus (stop on the dimension Lane, by transportation type Coach) and Tram (by Ferry), using
  // what the module "Roads" or the federation defines.
  const std::string buses = R"(<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>Bus</name>
      <sharing>PublishSubscribe</sharing><attribute><name>stop</name><dimensions><dimension>Lane</dimension>
      </dimensions><transportation>Coach</transportation></attribute></objectClass></objectClass></objects>
      <interactions><interactionClass><name>HLAinteractionRoot</name><interactionClass><name>Tram</name>
      <sharing>Publish</sharing><transportation>Ferry</transportation></interactionClass></interactionClass>
      </interactions>)";
  const std::string roads = R"(<dimensions><dimension><name>Lane</name><upperBound>4</upperBound></dimension>
      </dimensions><transportations><transportation><name>Coach</name><reliable>Yes</reliable></transportation>
      </transportations>)";
  const std::wstring busFile = module("Buses", buses), roadFile = module("Roads", roads);

  struct Case {
    const char* what;
    RawLrc* lrc;
    const wchar_t* name;
    std::vector<std::wstring> modules;
  } cases[] = {{"the user first", &b, L"b", {busFile, roadFile}}, {"the user last", &c, L"c", {roadFile, busFile}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const JoinModules forms = joinForms(k.modules);
    Answer joined = k.lrc->join(L"Town", k.name, &forms);
    ASSERT_EQ(14u, joined.type) << crctest::crcLogs();
    auto fdd = fddOf(*joined.accepted);
    ASSERT_TRUE(fdd);
    const std::uint32_t bus = fdd->getObjectClassId(L"Bus");
    ASSERT_NE(0u, bus);
    const std::uint32_t stop = fdd->getAttributeId(bus, L"stop");
    EXPECT_EQ(1u, fdd->getAttributeTransportationType(stop));  // Coach is reliable
    EXPECT_EQ(2u, fdd->getInteractionTransportationType(fdd->getInteractionClassId(L"Tram")));  // Ferry is not
    std::vector<std::uint32_t> dims;
    fdd->getAvailableDimensionsForAttribute(stop, dims);
    EXPECT_EQ(std::vector<std::uint32_t>{fdd->getDimensionId(L"Lane")}, dims);
  }

  // Nothing defines Pigeon: the module that names it is refused, and the FDD stays.
  const std::wstring pigeons = module("Pigeons", R"(<objects><objectClass><name>HLAobjectRoot</name>
      <objectClass><name>Loft</name><sharing>Publish</sharing><attribute><name>birds</name>
      <transportation>Pigeon</transportation></attribute></objectClass></objectClass></objects>)");
  const JoinModules unknown = joinForms({module("Trucks", kTrucksBody), pigeons});
  Answer refused = d.join(L"Town", L"d", &unknown);
  EXPECT_EQ(10u, refused.code);
  EXPECT_EQ(1u, refused.value);
  EXPECT_TRUE(waitLogged("refused: module 1 does not fit the FDD: The transportation type Pigeon of attribute birds "
                         "of object class Loft is named, but no module defines it"))
      << crctest::crcLogs();
  Answer after = d.join(L"Town", L"d");
  ASSERT_EQ(14u, after.type);
  auto fdd = fddOf(*after.accepted);
  ASSERT_TRUE(fdd);
  EXPECT_EQ(0u, fdd->getObjectClassId(L"Loft"));
  EXPECT_EQ(0u, fdd->getObjectClassId(L"Vehicle.Truck"));
}

TEST_F(CrcFederations, FragmentsMustBeTheModulesAskedFor) {
  Child crc = serve();
  RawLrc a("a");
  ASSERT_TRUE(a.connect());
  const CreateForms town = createForms({module("Town", kTownBody)});
  ASSERT_EQ(0u, a.create(L"Town", town.fdd, town.keys));
  const JoinModules modules = joinForms({module("Trucks", kTrucksBody), module("Boats", kBoatsBody)});
  auto startJoin = [&] {
    MsgRawData thirteen(MsgRawData::TYPE_13, std::vector<std::wstring>{L"Town", L"t", L"a"},
                        std::vector<unsigned>{crctest::kJoin2010}, static_cast<unsigned>(modules.keys.size()),
                        modules.keys.data());
    return a.request(thirteen);
  };
  auto fragment = [&](const std::wstring& federation, unsigned index, const std::vector<unsigned char>& bytes) {
    MsgRawData eight(MsgRawData::TYPE_8, std::vector<std::wstring>{federation}, std::vector<unsigned>{index},
                     static_cast<unsigned>(bytes.size()), bytes.data());
    return a.request(eight);
  };
  const std::vector<unsigned char>& trucks = modules.fragments[0];
  std::vector<unsigned char> flipped = trucks, longer = trucks, shorter = trucks;
  flipped[trucks.size() / 2] ^= 0x01;
  longer.push_back(0);
  shorter.pop_back();
  const std::string unasked = " from " + a.idText() + " was not asked for; refused";
  const std::string unfit = " from " + a.idText() + " does not match its key or fails its checks; refused";
  struct Case {
    const char* what;
    std::wstring federation;
    unsigned index;
    std::vector<unsigned char> bytes;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"an index not asked", L"Town", 1, modules.fragments[1], "Fragment of module 1 for federation execution \"Town\"" + unasked},
      {"another federation", L"Else", 0, trucks, "Fragment of module 0 for federation execution \"Else\"" + unasked},
      {"another module's fragment", L"Town", 0, modules.fragments[1], "Fragment of module 0 for federation execution \"Town\"" + unfit},
      {"a flipped byte", L"Town", 0, flipped, unfit},
      {"a byte more", L"Town", 0, longer, unfit},
      {"a byte less", L"Town", 0, shorter, unfit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned before = crctest::countLogged(c.logged);
    Answer asked = startJoin();
    ASSERT_EQ(2u, asked.code);
    ASSERT_EQ(0u, asked.value);
    Answer refused = fragment(c.federation, c.index, c.bytes);
    EXPECT_EQ(5u, refused.type);
    EXPECT_EQ(13u, refused.code);
    EXPECT_TRUE(waitUntil([&] { return crctest::countLogged(c.logged) > before; }, 15000)) << crctest::crcLogs();
    // The join is over: even the right fragment is refused now.
    EXPECT_EQ(13u, fragment(L"Town", 0, trucks).code);
  }
  // Each fragment once: the one sent before is not taken again.
  ASSERT_EQ(2u, startJoin().code);
  Answer next = fragment(L"Town", 0, trucks);
  ASSERT_EQ(2u, next.code);
  EXPECT_EQ(1u, next.value);
  EXPECT_EQ(13u, fragment(L"Town", 0, trucks).code);
  // And the whole exchange as it should be.
  ASSERT_EQ(2u, startJoin().code);
  ASSERT_EQ(2u, fragment(L"Town", 0, trucks).code);
  EXPECT_EQ(14u, fragment(L"Town", 1, modules.fragments[1]).type);
}

TEST_F(CrcFederations, ModuleTextsAreKeptForTheirModules) {
  Child crc = serve({"--capabilities", "0x5"});
  RawLrc a("a");
  ASSERT_TRUE(a.connect());
  const std::wstring trucks = module("Trucks", kTrucksBody);
  const CreateForms town = createForms({module("Town", kTownBody)});
  ASSERT_EQ(0u, a.create(L"Town", town.fdd, town.keys));
  // The cached standard MIM holds no text: one 9, for Town.
  ASSERT_EQ(1u, town.texts.size());
  auto nine = [&](const std::wstring& federation, const std::vector<unsigned char>& text) {
    MsgRawData m(MsgRawData::TYPE_9, std::vector<std::wstring>{federation}, static_cast<unsigned>(text.size()),
                 text.data());
    a.send(m);
  };
  nine(L"Town", town.texts[0]);
  ASSERT_TRUE(waitLogged("Module text of \"Town\" (")) << crctest::crcLogs();
  EXPECT_TRUE(waitLogged(") stored for federation execution \"Town\""));
  // Once per module; for a federation that exists; for a module it has; whole.
  const std::string dropped = "Module text for federation execution \"%s\" from " + a.idText() +
                              " fits no module awaiting its text; dropped";
  auto droppedFor = [&](const std::string& federation) {
    std::string line = dropped;
    line.replace(line.find("%s"), 2, federation);
    return line;
  };
  nine(L"Town", town.texts[0]);
  nine(L"Nowhere", town.texts[0]);
  const JoinModules withTrucks = joinForms({trucks});
  nine(L"Town", withTrucks.texts[0]);
  std::vector<unsigned char> longer = town.texts[0];
  longer.push_back(0);
  nine(L"Town", longer);
  ASSERT_TRUE(waitUntil([&] { return crctest::countLogged(droppedFor("Town")) == 3; }, 15000)) << crctest::crcLogs();
  EXPECT_TRUE(waitLogged(droppedFor("Nowhere")));

  // After a join, the texts of the modules asked for.
  Answer joined = a.join(L"Town", L"a", &withTrucks);
  ASSERT_EQ(14u, joined.type);
  nine(L"Town", withTrucks.texts[0]);
  EXPECT_TRUE(waitLogged("Module text of \"Trucks\" (")) << crctest::crcLogs();
}

TEST_F(CrcFederations, ResignActionsDirectivesAndWhoMayResign) {
  const std::string fifo = m_home.file("control");
  Child crc = serve({"--control", fifo});
  RawLrc watcher("watcher"), member("member"), stranger("stranger");
  for (RawLrc* l : {&watcher, &member, &stranger}) ASSERT_TRUE(l->connect());
  ASSERT_EQ(0u, watcher.create(L"Plain"));
  ASSERT_EQ(14u, watcher.join(L"Plain", L"watcher").type);

  struct Case {
    unsigned action;
    std::string steps;
    unsigned recorded;
  };
  const std::vector<Case> cases = {
      {0, "cancel acquisitions off, delete objects off, divest attributes on", 0},
      {1, "cancel acquisitions off, delete objects on, divest attributes off", 1},
      {2, "cancel acquisitions on, delete objects off, divest attributes off", 2},
      {3, "cancel acquisitions off, delete objects on, divest attributes on", 3},
      {4, "cancel acquisitions on, delete objects on, divest attributes on", 4},
      {5, "cancel acquisitions off, delete objects off, divest attributes off", 5},
      {6, "cancel acquisitions off, delete objects off, divest attributes off", 5},
      {0xFFFFFFFF, "cancel acquisitions off, delete objects off, divest attributes off", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_EQ(14u, member.join(L"Plain", L"member").type);
    const unsigned handle = member.federate;
    auto joinedNotice = watcher.nextRecord(15);
    ASSERT_TRUE(joinedNotice);
    member.resign(c.action);
    auto leftNotice = watcher.nextRecord(17);
    ASSERT_TRUE(leftNotice);
    EXPECT_EQ(std::vector<unsigned>{handle}, intsOf(*leftNotice));
    EXPECT_EQ(std::vector<std::wstring>{L"member"}, namesOf(*leftNotice));
    const std::string who = "Federate " + std::to_string(handle) + " ";
    EXPECT_TRUE(waitLogged(who + "of federation execution \"Plain\" leaves with action " + std::to_string(c.recorded) +
                       ": " + c.steps))
        << crctest::crcLogs();
    EXPECT_TRUE(waitLogged(who + "left federation execution \"Plain\" (resign) with resign action " +
                       std::to_string(c.recorded) + "; 1 members remain"));
    if (c.action > 5) {
      EXPECT_TRUE(waitLogged("Resign of federate " + std::to_string(handle) + " of federation execution \"Plain\" with action " +
                         std::to_string(c.action) + ", which is none; it leaves with no action"));
    }
  }

  // Nobody else resigns a member: a resign naming it from another abonent is dropped, as is
  // one from an abonent without a membership.
  zorv::MsgLong forged(zorv::MsgLong::TYPE_16, rti1516e::TRANSPORTATION_LL_RELIABLE, 1, 0, 0);
  forged.setSourceFederate(1, 2);
  stranger.send(forged, false);
  ASSERT_TRUE(waitLogged("Message type 16 from " + stranger.idText() +
                         " names federation 1, federate 2, and its abonent holds no single membership; dropped"));

  // A join that fails after its 14 tells with a resign still carrying 0/0.
  ASSERT_EQ(14u, member.join(L"Plain", L"late").type);
  const unsigned late = member.federate;
  ASSERT_TRUE(watcher.nextRecord(15));
  zorv::MsgLong undo(zorv::MsgLong::TYPE_16, rti1516e::TRANSPORTATION_LL_RELIABLE, 5, 0, 0);
  member.send(undo, false);
  auto undone = watcher.nextRecord(17);
  ASSERT_TRUE(undone);
  EXPECT_EQ(std::vector<unsigned>{late}, intsOf(*undone));

  // The directive: a member's own 138 sets what its loss applies; one above 5 is dropped.
  ASSERT_EQ(14u, member.join(L"Plain", L"member").type);
  ASSERT_TRUE(watcher.nextRecord(15));
  for (unsigned value : {6u, 0u}) {
    zorv::MsgLong directive(zorv::MsgLong::TYPE_138, rti1516e::TRANSPORTATION_LL_RELIABLE, value, 0, 0);
    member.send(directive);
  }
  const std::string who = std::to_string(member.federate) + " of federation execution \"Plain\"";
  ASSERT_TRUE(waitLogged("Federate " + who + " sets its automatic resign directive to 0"));
  EXPECT_TRUE(waitLogged("Directive 6 from federate " + who + " is no resign action; dropped"));
  ASSERT_TRUE(crctest::command(fifo, "lose federate 1 " + std::to_string(member.federate)));
  ASSERT_TRUE(watcher.nextRecord(17));
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(member.federate) +
                     " left federation execution \"Plain\" (forced disconnect) with resign action 0"));

  // The control channel sends directives and the auto-provide switch; the directive sent is
  // the one a loss applies.
  ASSERT_TRUE(crctest::command(fifo, "directive 1 2 3"));
  itest::Received got;
  ASSERT_TRUE(watcher.next(138, got));
  zorv::MsgLong directive(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
  EXPECT_EQ(3u, directive.getValue());
  EXPECT_EQ(1u, directive.getSourceFederation());
  EXPECT_EQ(0x600Cu, directive.getFlags());
  EXPECT_TRUE(waitLogged("Automatic resign directive 3 sent to federate 2 of federation execution \"Plain\""));
  for (const char* value : {"off", "on"}) {
    ASSERT_TRUE(crctest::command(fifo, std::string("auto-provide 1 ") + value));
    ASSERT_TRUE(watcher.next(147, got));
    zorv::MsgLong autoProvide(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
    EXPECT_EQ(value == std::string("on") ? 1u : 0u, autoProvide.getValue());
  }
  EXPECT_TRUE(waitLogged("Auto-provide on sent to the 1 federates of federation execution \"Plain\""));
  // Monitoring requests go to a member by its handles, or to any abonent.
  ASSERT_TRUE(crctest::command(fifo, "monitor federate 1 2 187"));
  ASSERT_TRUE(watcher.next(187, got));
  EXPECT_EQ(0x600Cu, zorv::MsgBasic(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender).getFlags());
  ASSERT_TRUE(crctest::command(fifo, "monitor " + stranger.idText() + " 151"));
  ASSERT_TRUE(stranger.next(151, got));
  EXPECT_TRUE(waitLogged("Monitoring request 151 sent to " + stranger.idText()));
  // A later joiner gets the switch as it now stands.
  RawLrc late2("late");
  ASSERT_TRUE(late2.connect());
  ASSERT_EQ(14u, late2.join(L"Plain", L"late").type);
  EXPECT_EQ(0x80000001u, late2.directiveWord);
  ASSERT_TRUE(crctest::command(fifo, "lose federate 1 2"));
  ASSERT_TRUE(waitLogged("Federate 2 left federation execution \"Plain\" (forced disconnect) with resign action 3"));
}

// ---- members lost ----

namespace {
struct DeathBoard {
  std::atomic<int> go{0};
  std::atomic<int> joined{0};
  std::atomic<unsigned> federate{0};
  std::atomic<int> index{0};
};

// A member in a child process that, once told to go, joins "Plain", puts its handles into its
// own entry as an LRC does (or not), and waits to be killed. Fork it before the test process
// starts a thread of its own: a fork taken while transport threads run may copy a lock one of
// them holds, and the child would block on it for good.
Child dyingMember(DeathBoard* board, bool enterHandles) {
  return Child::fork([board, enterHandles] {
    while (board->go.load() == 0) usleep(1000);
    RawLrc l("dying");
    if (!l.connect()) return 1;
    if (l.join(L"Plain", L"dying", nullptr, crctest::kJoin2010).type != 14) return 2;
    if (enterHandles) {
      if (l.transport().connected() != 0) return 3;
      if (l.transport().federateJoined(sFederateID_t{static_cast<std::uint16_t>(l.federate),
                                                     static_cast<std::uint16_t>(l.federation)}) != 0)
        return 4;
    }
    board->federate = l.federate;
    board->index = l.id().local;
    board->joined = 1;
    for (;;) pause();
  });
}
}  // namespace

TEST_F(CrcFederations, LostMembersLeaveWithTheirDirectiveAndTheOthersAreTold) {
  const std::string fifo = m_home.file("control");
  // A time-out well above any pause a busy machine gives this process between two heartbeats.
  Child crc = serve({"--control", fifo, "--heartbeat-timeout", "3000"});
  RawLrc watcher("watcher"), silent("silent"), forced("forced"), leaving("leaving");
  for (RawLrc* l : {&watcher, &silent, &forced, &leaving}) ASSERT_TRUE(l->connect());
  const CreateForms town = createForms({module("Town", kTownBody)});
  ASSERT_EQ(0u, watcher.create(L"Plain", town.fdd, town.keys));
  // The watcher sends no heartbeats and says so: it is never lost by silence.
  ASSERT_EQ(14u, watcher.join(L"Plain", L"watcher", nullptr, crctest::kJoin2010).type);

  auto leftWith = [&](unsigned federate, const std::string& how, unsigned action) {
    auto notice = watcher.nextRecord(17, 15000);
    EXPECT_TRUE(notice);
    if (notice) {
      EXPECT_EQ(std::vector<unsigned>{federate}, intsOf(*notice));
    }
    return waitLogged("Federate " + std::to_string(federate) + " left federation execution \"Plain\" (" + how +
                      ") with resign action " + std::to_string(action));
  };

  // Silence: a member that promised heartbeats and sends none is lost after the time-out,
  // told, marked lost in the map and resigned with the FDD's directive.
  ASSERT_EQ(14u, silent.join(L"Plain", L"silent").type);
  ASSERT_TRUE(watcher.nextRecord(15));
  itest::Received got;
  ASSERT_TRUE(silent.next(4, got, 15000));
  zorv::MsgName told(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
  EXPECT_EQ(L"The central RTI component heard no heartbeat from this federate for 3000 ms", told.name);
  EXPECT_EQ(1u, told.getSourceFederation());
  EXPECT_TRUE(itest::waitForEntryState(silent.id().local, ME_LRC_DISCONNECTED));
  EXPECT_TRUE(leftWith(3, "heartbeat silence", 4)) << crctest::crcLogs();

  // Heartbeats keep a member, from its join on, for longer than the time-out; only a member's
  // own count.
  ASSERT_EQ(14u, forced.join(L"Plain", L"forced").type);
  forced.heartbeat();
  ASSERT_TRUE(watcher.nextRecord(15));
  for (int i = 0; i < 40; ++i) {
    forced.heartbeat();
    ASSERT_FALSE(forced.next(4, got, 100)) << "heartbeat " << i;
  }
  EXPECT_TRUE(waitLogged("Heartbeats of federate 4 of federation 1 come from abonent " + forced.idText()));
  zorv::MsgBasic borrowed(zorv::MsgBasic::TYPE_3, rti1516e::TRANSPORTATION_LL_BEST_EFFORT, 1, 4);
  leaving.send(borrowed, false, QT_CONTROL, DT_BEST_EFFORT);
  EXPECT_TRUE(waitLogged("Heartbeat from " + leaving.idText() +
                         " names federate 4 of federation 1, which is no member from that abonent; dropped"));

  // Forced disconnect by federate handle, of a member that has not gone silent.
  forced.heartbeat();
  ASSERT_TRUE(crctest::command(fifo, "lose federate 1 4"));
  ASSERT_TRUE(forced.next(4, got));
  EXPECT_EQ(L"The central RTI component disconnected this federate on request",
            zorv::MsgName(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender).name);
  EXPECT_TRUE(leftWith(4, "forced disconnect", 4));
  EXPECT_TRUE(waitLogged("Forced disconnect: 1 abonents told and forgotten"));

  // A disconnect from a member: resigned with its directive, not told.
  ASSERT_EQ(14u, leaving.join(L"Plain", L"leaving", nullptr, crctest::kJoin2010).type);
  ASSERT_TRUE(watcher.nextRecord(15));
  zorv::MsgLong directive(zorv::MsgLong::TYPE_138, rti1516e::TRANSPORTATION_LL_RELIABLE, 2, 0, 0);
  leaving.send(directive);
  zorv::MsgBasic bye(zorv::MsgBasic::TYPE_2, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  leaving.send(bye);
  EXPECT_TRUE(leftWith(5, "disconnect", 2));
  EXPECT_FALSE(leaving.next(4, got, 300));

  // The watcher heard of each newcomer and each leaver, and of nothing else.
  EXPECT_EQ((std::vector<unsigned>{}), watcher.drain(300));
  ASSERT_TRUE(crctest::command(fifo, "lose federate 1 2"));
  ASSERT_TRUE(waitLogged("Federate 2 left federation execution \"Plain\" (forced disconnect) with resign action 4; 0 members remain"));
}

class CrcFederationsWithDaemon : public CrcFederations {
 public:
  CrcFederationsWithDaemon() : CrcFederations(true) {}
};

TEST_F(CrcFederationsWithDaemon, ADeadMemberLeavesWithItsDirective) {
  // Death: the transport reports the entry that holds the federate; an entry that never held
  // it is found gone.
  DeathBoard* board = ttest::sharedArray<DeathBoard>(2);
  Child dyingOnes[2] = {dyingMember(&board[0], true), dyingMember(&board[1], false)};
  crctest::DaemonStopper stopDaemon{m_home};
  Child crc = serve();
  RawLrc watcher("watcher");
  ASSERT_TRUE(watcher.connect());
  const CreateForms town = createForms({module("Town", kTownBody)});
  ASSERT_EQ(0u, watcher.create(L"Plain", town.fdd, town.keys));
  ASSERT_EQ(14u, watcher.join(L"Plain", L"watcher", nullptr, crctest::kJoin2010).type);
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    Child& dying = dyingOnes[n];
    board[n].go = 1;
    ASSERT_TRUE(waitWhileRunning([&] { return board[n].joined.load() == 1; }, {&dying}, 30000))
        << crctest::crcLogs();
    ASSERT_TRUE(watcher.nextRecord(15));
    dying.kill();
    // Whichever notices first, the transport's report or the sweep of entries, resigns it.
    const unsigned federate = board[n].federate.load();
    auto notice = watcher.nextRecord(17, 15000);
    EXPECT_TRUE(notice);
    if (notice) {
      EXPECT_EQ(std::vector<unsigned>{federate}, intsOf(*notice));
    }
    const std::string left = "Federate " + std::to_string(federate) + " left federation execution \"Plain\" (";
    EXPECT_TRUE(waitLogged(left + "the transport reports it lost) with resign action 4", 100) ||
                waitLogged(left + "its entry is gone) with resign action 4"))
        << crctest::crcLogs();
  }

  EXPECT_EQ((std::vector<unsigned>{}), watcher.drain(300));
}

// ---- knobs ----

TEST_F(CrcFederations, KnobsOfTheFederationRequests) {
  Child crc = serve({"--busy", "6=1", "--busy", "13=2", "--busy", "8=1", "--silent", "10", "--ask-fragment", "1",
                     "--ask-fragment", "0", "--ask-fragment", "1", "--damage-join-fdd"});
  EXPECT_TRUE(waitLogged("Fragments asked of every join: 1, 0, 1; join replies with a damaged FDD: yes"));
  RawLrc a("a");
  ASSERT_TRUE(a.connect());
  const std::vector<unsigned char> fdd = crctest::emptyFdd(), keys = crctest::emptyKeyList();
  MsgRawData six(MsgRawData::TYPE_6, std::vector<std::wstring>{L"Knobs", L""}, 4, keys.data());
  EXPECT_EQ(1u, a.request(six).code);
  EXPECT_EQ(0u, a.create(L"Knobs"));

  // Two busy answers, then the knob's indices in order (each once), then the modules it lacks.
  const JoinModules modules = joinForms({module("Trucks", kTrucksBody), module("Boats", kBoatsBody)});
  MsgRawData thirteen(MsgRawData::TYPE_13, std::vector<std::wstring>{L"Knobs", L"t", L"a"},
                      std::vector<unsigned>{crctest::kJoin2010}, static_cast<unsigned>(modules.keys.size()),
                      modules.keys.data());
  EXPECT_EQ(1u, a.request(thirteen).code);
  EXPECT_EQ(1u, a.request(thirteen).code);
  Answer asked = a.request(thirteen);
  EXPECT_EQ(2u, asked.code);
  EXPECT_EQ(1u, asked.value);
  // The first fragment is answered busy, as the knob says; sent again, it is taken.
  MsgRawData eight(MsgRawData::TYPE_8, std::vector<std::wstring>{L"Knobs"}, std::vector<unsigned>{1},
                   static_cast<unsigned>(modules.fragments[1].size()), modules.fragments[1].data());
  EXPECT_EQ(1u, a.request(eight).code);
  Answer next = a.request(eight);
  EXPECT_EQ(2u, next.code);
  EXPECT_EQ(0u, next.value);
  MsgRawData eightZero(MsgRawData::TYPE_8, std::vector<std::wstring>{L"Knobs"}, std::vector<unsigned>{0},
                       static_cast<unsigned>(modules.fragments[0].size()), modules.fragments[0].data());
  Answer accepted = a.request(eightZero);
  ASSERT_EQ(14u, accepted.type);
  // The FDD comes with a damaged CRC-32: the LRC's check refuses it.
  EXPECT_FALSE(fddOf(*accepted.accepted));
  std::vector<unsigned char> repaired = crctest::dataOf(*accepted.accepted);
  repaired.back() ^= 0x01;
  std::unique_ptr<zorv::FDDmanager> undamaged(zorv::FDDmanager::createFromSerialized(
      repaired.data(), static_cast<std::uint32_t>(repaired.size()), &m_logger, &m_texts));
  EXPECT_TRUE(undamaged);
  EXPECT_TRUE(waitLogged("The join reply to " + a.idText() + " carries the FDD with a damaged CRC-32, as asked"));

  // A join without modules is asked for the knob's index all the same.
  RawLrc b("b");
  ASSERT_TRUE(b.connect());
  Answer bare = b.join(L"Knobs", L"b");
  EXPECT_EQ(std::vector<unsigned>{1}, bare.asked);
  // Destroy is never answered.
  zorv::MsgName ten(zorv::MsgName::TYPE_10, L"Knobs", 0, 0);
  EXPECT_EQ(0u, a.request(ten, 1000).type);
  EXPECT_TRUE(waitLogged("Request type 10 from " + a.idText() + " left unanswered"));
}

TEST_F(CrcFederations, FederateHandlesEndAt1000) {
  Child crc = serve();
  RawLrc a("a");
  ASSERT_TRUE(a.connect());
  ASSERT_EQ(0u, a.create(L"Crowd"));
  // Handles are not given twice while the federation exists, even after their federate left.
  for (unsigned handle = 2; handle <= 1000; ++handle) {
    Answer joined = a.join(L"Crowd", L"", nullptr, crctest::kJoin2010);
    ASSERT_EQ(14u, joined.type) << handle;
    ASSERT_EQ(handle, a.federate);
    a.resign(5);
  }
  Answer full = a.join(L"Crowd", L"", nullptr, crctest::kJoin2010);
  EXPECT_EQ(5u, full.type);
  EXPECT_EQ(13u, full.code);
  EXPECT_TRUE(waitLogged("Join to federation execution \"Crowd\" from " + a.idText() +
                     " refused: no federate handle is left"));
}

TEST_F(CrcFederations, FederationHandlesEndAt255) {
  Child crc = serve();
  RawLrc a("a");
  ASSERT_TRUE(a.connect());
  for (unsigned n = 1; n <= 255; ++n) ASSERT_EQ(0u, a.create(L"F" + std::to_wstring(n))) << n;
  EXPECT_TRUE(waitLogged("Federation execution \"F255\" created with handle 255 by "));
  EXPECT_EQ(13u, a.create(L"F256"));
  EXPECT_TRUE(waitLogged("No federation handle is free for federation execution \"F256\"; create refused"));
  // A destroyed federation's handle is the only one free: it is given again.
  zorv::MsgName ten(zorv::MsgName::TYPE_10, L"F7", 0, 0);
  ASSERT_EQ(0u, a.request(ten).code);
  EXPECT_EQ(0u, a.create(L"F256"));
  EXPECT_TRUE(waitLogged("Federation execution \"F256\" created with handle 7 by "));
}

// ---- malformed requests ----

TEST_F(CrcFederations, MalformedRequestsAreLoggedAndDropped) {
  Child crc = serve();
  RawLrc a("a");
  ASSERT_TRUE(a.connect());
  ASSERT_EQ(0u, a.create(L"Plain"));
  const std::string from = a.idText();
  using Names = std::vector<std::wstring>;
  using Ints = std::vector<unsigned>;
  const std::vector<unsigned char> keys = crctest::emptyKeyList();
  // A key list claiming one module more than it holds, and one byte short of its count.
  std::vector<unsigned char> keyTooMany = keys;
  keyTooMany[0] = 1;
  const std::vector<unsigned char> keyShort(3, 0);
  const std::vector<unsigned char> one(1, 7);

  struct Case {
    const char* what;
    std::shared_ptr<zorv::RTImessage> message;
    std::string logged;
  };
  auto raw = [](MsgRawData::MessageType type, const Names& names, const Ints& ints,
                const std::vector<unsigned char>& data) {
    return std::make_shared<MsgRawData>(type, names, ints, static_cast<unsigned>(data.size()), data.data());
  };
  auto unfit = [&](unsigned type, const std::string& what) {
    return "Message type " + std::to_string(type) + " from " + from + " does not carry " + what + "; dropped";
  };
  const std::string create = "a federation name, a time name and no integers";
  const std::string join = "a federation name, a type, a federate name and a flag word";
  const std::vector<Case> cases = {
      {"create with one name", raw(MsgRawData::TYPE_6, {L"X"}, {}, keys), unfit(6, create)},
      {"create with three names", raw(MsgRawData::TYPE_6, {L"X", L"", L""}, {}, keys), unfit(6, create)},
      {"create with an integer", raw(MsgRawData::TYPE_6, {L"X", L""}, {0}, keys), unfit(6, create)},
      {"create without a name", raw(MsgRawData::TYPE_6, {L"", L""}, {}, keys), unfit(6, create)},
      {"create with a key too many", raw(MsgRawData::TYPE_6, {L"X", L""}, {}, keyTooMany), unfit(6, "a key list")},
      {"create with a count one byte short", raw(MsgRawData::TYPE_6, {L"X", L""}, {}, keyShort), unfit(6, "a key list")},
      {"create without a key list", raw(MsgRawData::TYPE_6, {L"X", L""}, {}, {}), unfit(6, "a key list")},
      {"FDD with two names", raw(MsgRawData::TYPE_7, {L"X", L""}, {}, keys),
       unfit(7, "a federation name, no integers and an FDD")},
      {"FDD with an integer", raw(MsgRawData::TYPE_7, {L"X"}, {1}, keys),
       unfit(7, "a federation name, no integers and an FDD")},
      {"fragment without an index", raw(MsgRawData::TYPE_8, {L"X"}, {}, one),
       unfit(8, "a federation name, a module index and a fragment")},
      {"fragment with two indices", raw(MsgRawData::TYPE_8, {L"X"}, {0, 1}, one),
       unfit(8, "a federation name, a module index and a fragment")},
      {"module text with an integer", raw(MsgRawData::TYPE_9, {L"Plain"}, {0}, one),
       unfit(9, "a federation name, no integers and a module text")},
      {"join with two names", raw(MsgRawData::TYPE_13, {L"Plain", L"t"}, {0x100}, {}), unfit(13, join)},
      {"join with four names", raw(MsgRawData::TYPE_13, {L"Plain", L"t", L"n", L""}, {0x100}, {}), unfit(13, join)},
      {"join without a flag word", raw(MsgRawData::TYPE_13, {L"Plain", L"t", L"n"}, {}, {}), unfit(13, join)},
      {"join with two flag words", raw(MsgRawData::TYPE_13, {L"Plain", L"t", L"n"}, {0x100, 0}, {}), unfit(13, join)},
      {"join without a federation name", raw(MsgRawData::TYPE_13, {L"", L"t", L"n"}, {0x100}, {}), unfit(13, join)},
      {"join with a key too many", raw(MsgRawData::TYPE_13, {L"Plain", L"t", L"n"}, {0x100}, keyTooMany),
       unfit(13, "a key list")},
      {"join with a count one byte short", raw(MsgRawData::TYPE_13, {L"Plain", L"t", L"n"}, {0x100}, keyShort),
       unfit(13, "a key list")},
      {"resign from no member", std::make_shared<zorv::MsgLong>(zorv::MsgLong::TYPE_16, 1, 0, 0),
       "Message type 16 from " + from + " names federation 0, federate 0, and its abonent holds no single membership"},
      {"directive from no member", std::make_shared<zorv::MsgLong>(zorv::MsgLong::TYPE_138, 1, 0, 0),
       "Message type 138 from " + from + " names federation 0, federate 0, and its abonent holds no single"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(0u, a.send(*c.message, false));
    EXPECT_TRUE(waitLogged(c.logged)) << crctest::crcLogs();
  }
  // Nothing was answered, and crc still serves: the exact forms are taken.
  EXPECT_EQ((std::vector<unsigned>{}), a.drain(300));
  MsgRawData fits(MsgRawData::TYPE_6, Names{L"X", L""}, static_cast<unsigned>(keys.size()), keys.data());
  EXPECT_EQ(2u, a.request(fits).code);
  MsgRawData joinFits(MsgRawData::TYPE_13, Names{L"Plain", L"t", L"n"}, Ints{0x100}, 4, keys.data());
  EXPECT_EQ(14u, a.request(joinFits).type);
  EXPECT_TRUE(crc.running());
}
