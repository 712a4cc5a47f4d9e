// The object manager of a joined LRC against the scripted CRC process, on the Restaurant FDD:
// names, registration, deletion and removal, discovery and scope, the owner's subscriber
// records with their advisories, updates sorted into transport groups, transportation and order
// types, the monitoring answers and the saved block; notices that do not carry what their form
// needs are dropped at their exact limits. "self" is federate 2; "peer" (federate 3) is a second
// stack of this process where a test needs a real federate on the other side.
#include <gtest/gtest.h>

#include <RTI/Exception.h>
#include <RTI/time/HLAfloat64Time.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "tests/support/Process.h"

using ltest::kQuickConfig;
using ltest::narrow;
using ltest::thrown;
using ltest::wide;
using zorv::test::waitUntil;

namespace {

// Join order fixes these federate handles, and joinSelf and joinPeer assert them. Instance handles
// are built from them as (federate << 16) | local id, so self's first instance is 0x20001 = 131073
// and the peer's first is 0x30001 = 196609.
constexpr std::uint32_t kSelf = 2, kPeer = 3;
// Attribute handle 1 is the privilege to delete. A registration makes it owned without its being
// published, while an update that carries it is refused as AttributeNotDefined.
constexpr std::uint32_t kPriv = 1;

// The result is an ordered set, so the order of the ids given is lost and duplicates collapse.
rti1516e::AttributeHandleSet attributeSet(std::initializer_list<std::uint32_t> ids) {
  rti1516e::AttributeHandleSet out;
  for (std::uint32_t id : ids) out.insert(rti1516e::AttributeHandleFriend::create(id));
  return out;
}

rti1516e::VariableLengthData bytes(const std::string& s) { return rti1516e::VariableLengthData(s.data(), s.size()); }

// The length comes from the value and not from a terminator, so a tag arrives as its exact bytes.
std::string text(const rti1516e::VariableLengthData& v) {
  return std::string(static_cast<const char*>(v.data()), v.size());
}

// Walks the set in its own order, so an expected line has to list the handles ascending, whatever
// order a notice named them in.
std::string handles(const rti1516e::AttributeHandleSet& set) {
  std::string out;
  for (const auto& h : set) out += (out.empty() ? "" : ",") + std::to_string(rti1516e::AttributeHandleFriend::getId(h));
  return out;
}

std::string id(const rti1516e::ObjectInstanceHandle& h) {
  return std::to_string(rti1516e::ObjectInstanceHandleFriend::getId(h));
}

// Writes down the object-management callbacks, one line each, with plain numbers for handles:
//   "reserved N", "not reserved N", "reserved all a;b", "not reserved all a;b",
//   "discover O C name[ from F]", "remove O tag S[ t=..][ from F]", "in scope O a,b",
//   "out of scope O a,b", "on O a,b[ rate]", "off O a,b", "provide O a,b tag",
//   "confirm O a,b T", "report O a T", "confirm class C T", "report class F C T".
class Told : public ltest::CountingAmbassador {
 public:
  void objectInstanceNameReservationSucceeded(std::wstring const& name) override { add("reserved " + narrow(name)); }
  void objectInstanceNameReservationFailed(std::wstring const& name) override { add("not reserved " + narrow(name)); }
  void multipleObjectInstanceNameReservationSucceeded(std::set<std::wstring> const& names) override {
    add("reserved all " + joinNames(names));
  }
  void multipleObjectInstanceNameReservationFailed(std::set<std::wstring> const& names) override {
    add("not reserved all " + joinNames(names));
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle c,
                              std::wstring const& name) override {
    add("discover " + id(o) + " " + std::to_string(rti1516e::ObjectClassHandleFriend::getId(c)) + " " + narrow(name));
  }
  // The LRC picks this overload when the producing federate is to be conveyed. The " from F"
  // ending is what lets a test tell which of the two was called.
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle c,
                              std::wstring const& name, rti1516e::FederateHandle f) override {
    add("discover " + id(o) + " " + std::to_string(rti1516e::ObjectClassHandleFriend::getId(c)) + " " + narrow(name) +
        " from " + std::to_string(rti1516e::FederateHandleFriend::getId(f)));
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::VariableLengthData const& tag,
                            rti1516e::OrderType s, rti1516e::SupplementalRemoveInfo info) override {
    // The order type is written as its number, 1 for RECEIVE and 2 for TIMESTAMP, so "remove
    // 196609 bye! 1 from 3" is a receive-order removal caused by federate 3.
    add("remove " + id(o) + " " + text(tag) + " " + std::to_string(s) + producer(info));
  }
  // The timed form adds " t=" with the time. The received order is left unnamed and unwritten, so
  // a test sees just the sent order.
  void removeObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::VariableLengthData const& tag,
                            rti1516e::OrderType s, rti1516e::LogicalTime const& t, rti1516e::OrderType,
                            rti1516e::SupplementalRemoveInfo info) override {
    add("remove " + id(o) + " " + text(tag) + " " + std::to_string(s) + " t=" + narrow(t.toString()) + producer(info));
  }
  void attributesInScope(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    add("in scope " + id(o) + " " + handles(a));
  }
  void attributesOutOfScope(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    add("out of scope " + id(o) + " " + handles(a));
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    add("on " + id(o) + " " + handles(a));
  }
  // The rate's name goes at the end of the line, so an advisory with a rate and one without give
  // different text and an unexpected overload fails the comparison.
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a,
                                      std::wstring const& rate) override {
    add("on " + id(o) + " " + handles(a) + " " + narrow(rate));
  }
  void turnUpdatesOffForObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    add("off " + id(o) + " " + handles(a));
  }
  void provideAttributeValueUpdate(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a,
                                   rti1516e::VariableLengthData const& tag) override {
    add("provide " + id(o) + " " + handles(a) + " " + text(tag));
  }
  void confirmAttributeTransportationTypeChange(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet a,
                                                rti1516e::TransportationType t) override {
    add("confirm " + id(o) + " " + handles(a) + " " + std::to_string(t));
  }
  void reportAttributeTransportationType(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandle a,
                                         rti1516e::TransportationType t) override {
    add("report " + id(o) + " " + std::to_string(rti1516e::AttributeHandleFriend::getId(a)) + " " + std::to_string(t));
  }
  void confirmInteractionTransportationTypeChange(rti1516e::InteractionClassHandle c,
                                                  rti1516e::TransportationType t) override {
    add("confirm class " + std::to_string(rti1516e::InteractionClassHandleFriend::getId(c)) + " " + std::to_string(t));
  }
  void reportInteractionTransportationType(rti1516e::FederateHandle f, rti1516e::InteractionClassHandle c,
                                           rti1516e::TransportationType t) override {
    add("report class " + std::to_string(rti1516e::FederateHandleFriend::getId(f)) + " " +
        std::to_string(rti1516e::InteractionClassHandleFriend::getId(c)) + " " + std::to_string(t));
  }

  // Returns a copy made under the lock, so a caller can walk it at leisure while later callbacks
  // append to the list.
  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  static std::string joinNames(const std::set<std::wstring>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ";") + narrow(n);
    return out;
  }
  // The producing federate is optional in the supplemental info. It is read only when the flag
  // says it is there, and the line otherwise ends without " from".
  static std::string producer(const rti1516e::SupplementalRemoveInfo& info) {
    return info.hasProducingFederate
               ? " from " + std::to_string(rti1516e::FederateHandleFriend::getId(info.producingFederate))
               : "";
  }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class Objects : public ltest::FederationFixture {
 protected:
  // The stacks hold pointers to the ambassadors self and peerTold. The inherited stack would
  // outlive the members of this class, so both stacks are ended here, while the ambassadors still
  // exist.
  void TearDown() override {
    peerStack.reset();
    stack.reset();
  }

  // Self joined as federate 2 under the evoked model, the scripted CRC answering the connect
  // with these capabilities; the Restaurant handles.
  void joinSelf(const std::string& config = kQuickConfig, std::uint32_t capabilities = 1) {
    home = ltest::makeHome(config);
    crc = std::make_unique<ltest::FakeCrc>();
    // The capabilities must stand on the board before the connect below, because the CRC's answer
    // to that connect carries them.
    crc->board()->capabilities = capabilities;
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&self, zorv::LRC::kEvoked, L"");
    lrc->createFederationExecution(L"Restaurant", {restaurant}, L"", L"HLAfloat64Time");
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void. The later steps rely on self being federate 2.
    ASSERT_EQ(kSelf, lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}));
    om = stack->objectManager();
    dm = stack->declarationManager();
    ASSERT_NE(nullptr, om);
    // Handles are looked up after the join. An attribute keeps its handle in subclasses: PayRate
    // is looked up at Employee here, yet the tests publish it at Employee.Waiter and subscribe to
    // it at Employee.
    employee = lrc->getObjectClassId(L"Employee");
    waiter = lrc->getObjectClassId(L"Employee.Waiter");
    food = lrc->getObjectClassId(L"Food");
    payRate = lrc->getAttributeId(employee, L"PayRate");
    years = lrc->getAttributeId(employee, L"YearsOfService");
    homeNumber = lrc->getAttributeId(employee, L"HomeNumber");
    efficiency = lrc->getAttributeId(waiter, L"Efficiency");
    cheerfulness = lrc->getAttributeId(waiter, L"Cheerfulness");
    seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
    // Receives the rate's numeric value, which no test needs. What is kept is the returned handle
    // of the rate, the number that notice 70 carries.
    double value = 0;
    hi = lrc->fdd()->getUpdateRateValue(L"Hi", value);
    low = lrc->fdd()->getUpdateRateValue(L"Low", value);
  }

  // Needs joinSelf first, since that creates the scripted CRC and the federation. The peer is
  // evoked too, so its callbacks come only while a test evokes it, as peerTold_ does.
  void joinPeer() {
    peerStack = newStack();
    peer = peerStack->lrc();
    peer->connect(&peerTold, zorv::LRC::kEvoked, L"");
    ASSERT_EQ(kPeer, peer->joinFederationExecution(L"peer", L"Waiter", L"Restaurant", {}));
    peerOm = peerStack->objectManager();
  }

  // Puts a message to self through the scripted CRC, as sent by the federate given (0: the CRC).
  void arrive(zorv::RTImessage& message, std::uint32_t from = 0) {
    // The source must be set before packing, because the packed bytes are what is sent. A message
    // of the CRC carries 0 for both federation and federate; one of a federate carries self's
    // federation.
    message.setSourceFederate(from ? lrc->federationHandle() : 0, from);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    // Scripted messages go to self alone. The peer hears of a notice only through what self sends
    // on in answer to it.
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), kSelf));
  }
  void arriveRaw(unsigned type, const std::vector<unsigned>& ints, std::uint32_t from = 0,
                 const std::vector<std::wstring>& names = {}, const std::string& data = "") {
    // Builds a message of a given type from loose integers, names and bytes, which lets a test
    // send forms that the typed message classes would not produce. Empty data is passed as length
    // 0 with a null pointer.
    zorv::MsgRawData m(static_cast<zorv::MsgRawData::MessageType>(type), names, ints,
                       static_cast<unsigned>(data.size()), data.empty() ? nullptr : data.data());
    arrive(m, from);
  }

  // Self's callbacks after everything that arrived so far: a name notice put behind the rest
  // is delivered after it. The fence lines are left out.
  std::vector<std::string> told() {
    // The counter makes each mark new, so the line of an earlier fence cannot end this wait too
    // early.
    const std::wstring mark = L"fence" + std::to_wstring(++fences);
    zorv::MsgName fence(zorv::MsgName::TYPE_65, mark, 0, 0);
    arrive(fence);
    EXPECT_TRUE(waitUntil(
        [&] {
          // Self runs under the evoked model, so the callbacks are delivered by this call and the
          // wait has to evoke again on each pass.
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : self.all())
            if (l == "reserved " + narrow(mark)) return true;
          return false;
        },
        10000));
    // Drops every line that contains "fence", so no name used in a test may contain that word. The
    // name itself stays in the reserved names, since notice 65 makes a name held even when it was
    // not asked for.
    return fresh(self, seen, "fence");
  }

  // The peer's callbacks once the condition holds on them (or after a short wait when none is given).
  std::vector<std::string> peerTold_(std::size_t atLeast) {
    // The wait ends as soon as atLeast new lines are there. With 0 the condition holds on the
    // first pass, so an expected silence is checked weakly and needs a later call, which would
    // return a late line. The result of the wait is not used; the caller's comparison fails if
    // lines are lacking.
    waitUntil(
        [&] {
          peer->evokeMultipleCallbacks(0.0, 0.05);
          return peerTold.all().size() >= peerSeen + atLeast;
        },
        10000);
    // The skip text is a character that no line contains, so nothing is filtered out for the peer.
    return fresh(peerTold, peerSeen, "\x01");
  }

  // Returns the lines from the position on and moves the position to the end. Skipped lines are
  // passed over as well, so each line is handed out once at most.
  static std::vector<std::string> fresh(const Told& who, std::size_t& from, const std::string& skip) {
    const std::vector<std::string> all = who.all();
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].find(skip) == std::string::npos) out.push_back(all[i]);
    // The position is set from the copy that was searched, not from the live list, so a line added
    // meanwhile is left for the next call.
    from = all.size();
    return out;
  }

  // What the scripted CRC received about names and objects since the last call; a change of
  // the resign directive sent behind fences it.
  std::vector<std::string> sent() {
    // Alternates between 2 and 3 so that the value differs from the last one at each call; the
    // fence rests on a change being sent. From the initial 1 the sequence is 2, 3, 2 and so on.
    directive = directive == 2 ? 3 : 2;
    lrc->setAutomaticResignDirective(directive);
    ++directives;
    // The count is a running total, so this waits for the message of this very call. What self
    // sent before it has then reached the board.
    EXPECT_TRUE(crc->waitReceived(138, directives));
    // The board keeps one growing text with a line per message: type, sending federate, integers,
    // then names and the rest, parted by blanks and bars. The copy is cut from where the last call
    // stopped.
    const std::string all = crc->board()->objects;
    std::vector<std::string> lines;
    std::size_t at = objectsSeen;
    while (at < all.size()) {
      const std::size_t end = all.find('\n', at);
      lines.push_back(all.substr(at, end - at));
      // Steps over the newline. The loop relies on each line of the board being ended by one.
      at = end + 1;
    }
    objectsSeen = all.size();
    return lines;
  }

  void publishWaiter(std::initializer_list<std::uint32_t> attributes) {
    dm->publishObjectClassAttributes(waiter, attributeSet(attributes));
  }

  std::string S(std::uint32_t v) { return std::to_string(v); }

  // Declared before peerStack so that they are destroyed after it; a stack reports to its
  // ambassador through a plain pointer.
  Told self, peerTold;
  std::unique_ptr<zorv::FederateStack> peerStack;
  // Plain pointers into the two stacks, which own what they point to. They must not be used once
  // TearDown has reset the stacks.
  zorv::LRC* peer = nullptr;
  zorv::OMmgrLRC* om = nullptr;
  zorv::OMmgrLRC* peerOm = nullptr;
  zorv::DMmgrLRC* dm = nullptr;
  std::uint32_t employee = 0, waiter = 0, food = 0, payRate = 0, years = 0, homeNumber = 0, efficiency = 0;
  std::uint32_t cheerfulness = 0, seated = 0, hi = 0, low = 0;
  // The directive starts at 1, a value sent() does not use, so that its first call is already a
  // change. The other two count fences and directive messages for told() and sent().
  unsigned fences = 0, directive = 1, directives = 0;
  // Reading positions in self's lines, the peer's lines and the board's text. Each helper moves
  // its own, so a call whose result is dropped still clears what came before.
  std::size_t seen = 0, peerSeen = 0, objectsSeen = 0;
};

// ---- names ----

TEST(GeneratedNames, EncodeTheHandleInLowercaseHexadecimalAndDecodeOnlyWhatTheyEncode) {
  using zorv::OMmgrLRC;
  // The whole 32-bit handle is written, federate and local id together: federate 3 with local id 1
  // is 0x30001 and gives the digits 30001, without leading zeros.
  EXPECT_EQ(L"HLAOI_NAME_30001", OMmgrLRC::createHLAObjectInstanceName(0x30001));
  EXPECT_EQ(L"HLAOI_NAME_ffff0000", OMmgrLRC::createHLAObjectInstanceName(0xFFFF0000));
  EXPECT_EQ(L"HLAOI_NAME_0", OMmgrLRC::createHLAObjectInstanceName(0));
  // A decoded 0 means that the name stands for no handle. Decoding is looser than encoding:
  // capital digits are accepted, and it stops at the first character that is not hexadecimal, so
  // "12zz" yields 0x12 while "xyz" yields 0.
  struct Row {
    const wchar_t* name;
    std::uint32_t handle;
  } rows[] = {
      {L"HLAOI_NAME_30001", 0x30001},  {L"HLAOI_NAME_3000A", 0x3000A},   {L"HLAOI_NAME_ffffffff", 0xFFFFFFFF},
      {L"HLAOI_NAME_100000000", 0},    // beyond 32 bits
      {L"HLAOI_NAME_", 0},             {L"HLAOI_NAME_xyz", 0},           {L"HLAOI_NAME_12zz", 0x12},
      {L"HLAOI_NAM", 0},               {L"hlaoi_name_30001", 0},         {L"", 0},
      {L"Waiter 7", 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.handle, OMmgrLRC::decodeHLAObjectInstanceName(row.name)) << narrow(row.name);
}


TEST_F(Objects, NamesAreReservedThroughTheCrcHeldOnItsWordAndReleasedWhenUnused) {
  joinSelf();
  // Illegal names are refused before anything is sent.
  struct Illegal {
    std::wstring name;
    bool refused;
  } illegal[] = {{L"", true}, {L"HLA", true}, {L"HLAfoo", true}, {L"HL", false}, {L"hlaFoo", false},
                 {L"xHLA", false}};
  // thrown() gives the name of the exception, or an empty text when the call went through. The
  // prefix rule is exact in case and place: "HL", "hlaFoo" and "xHLA" all pass.
  for (const Illegal& row : illegal)
    EXPECT_EQ(row.refused ? "IllegalName" : "", thrown([&] { om->reserveObjectInstanceName(row.name); }))
        << narrow(row.name);
  // The three lines are the legal names alone, which shows that the refused ones left no message
  // behind. Message 62 asks for one name and 63, further down, for a set.
  EXPECT_EQ((std::vector<std::string>{"62 2 |HL|0", "62 2 |hlaFoo|0", "62 2 |xHLA|0"}), sent());

  om->reserveObjectInstanceName(L"Alice");
  EXPECT_EQ((std::vector<std::string>{"62 2 |Alice|0"}), sent());
  EXPECT_EQ(0u, om->reservedNames().count(L"Alice"));  // only the CRC's word makes it held
  zorv::MsgName ok(zorv::MsgName::TYPE_65, L"Alice", 0, 0);
  arrive(ok);
  EXPECT_EQ((std::vector<std::string>{"reserved Alice"}), told());
  // Held: asked again, the federate is told again and the CRC hears nothing.
  om->reserveObjectInstanceName(L"Alice");
  // A name already held is answered inside the LRC. Asking the CRC again would get a name refused
  // that this very federate holds.
  EXPECT_EQ((std::vector<std::string>{}), sent());
  EXPECT_EQ((std::vector<std::string>{"reserved Alice"}), told());

  EXPECT_EQ("NameSetWasEmpty", thrown([&] { om->reserveObjectInstanceNames({}); }));
  // One illegal name refuses the whole set. Bea is not asked for on her own, as the single message
  // 63 checked below shows.
  EXPECT_EQ("IllegalName", thrown([&] { om->reserveObjectInstanceNames({L"Bea", L"HLAx"}); }));
  om->reserveObjectInstanceNames({L"Bea", L"Cy"});
  EXPECT_EQ((std::vector<std::string>{"63 2 |Bea;Cy|0"}), sent());
  // Answers to a set carry the number of names in front, 2 here and 1 for the refusal below.
  // Notice 67 grants a set, 66 refuses one and 68 refuses a single name.
  zorv::MsgNameList all(zorv::MsgNameList::TYPE_67, 2, 0, 0);
  all.addName(L"Bea");
  all.addName(L"Cy");
  arrive(all);
  zorv::MsgNameList none(zorv::MsgNameList::TYPE_66, 1, 0, 0);
  none.addName(L"Dee");
  arrive(none);
  zorv::MsgName no(zorv::MsgName::TYPE_68, L"Eve", 0, 0);
  arrive(no);
  EXPECT_EQ((std::vector<std::string>{"reserved all Bea;Cy", "not reserved all Dee", "not reserved Eve"}), told());

  // Releases are checked whole before any name goes.
  publishWaiter({payRate});
  // Registration takes the name by pointer, where null means an unnamed instance, so the name
  // needs a variable of its own.
  const std::wstring alice = L"Alice";
  const std::uint32_t used = om->registerObjectInstance(waiter, &alice);
  // Takes the registration's message off the board, so that the releases below can be checked to
  // send nothing.
  sent();
  struct Release {
    std::set<std::wstring> names;
    std::string refusal;
  } releases[] = {{{L"Bea", L"Zed"}, "ObjectInstanceNameNotReserved"},
                  {{L"Alice", L"Bea"}, "ObjectInstanceNameInUse"},
                  {{}, ""}};
  // Each refused set also holds Bea, who could be released. An empty set is accepted and sends
  // nothing.
  for (const Release& row : releases) EXPECT_EQ(row.refusal, thrown([&] { om->releaseObjectInstanceNames(row.names); }));
  EXPECT_EQ((std::vector<std::string>{}), sent());
  // Bea is still held after two refusals that included her, so no part of a refused set was
  // released.
  EXPECT_EQ(1u, om->reservedNames().count(L"Bea"));
  om->releaseObjectInstanceNames({L"Bea", L"Cy"});
  EXPECT_EQ((std::vector<std::string>{"64 2 |Bea;Cy|0"}), sent());
  EXPECT_EQ(0u, om->reservedNames().count(L"Bea"));
  // The map gives the instance that uses a name, or 0 for a name held but unused. Alice keeps her
  // instance through the releases.
  EXPECT_EQ(used, om->reservedNames().at(L"Alice"));
}

// ---- registration, names of instances, deletion ----

TEST_F(Objects, RegistrationNumbersInstancesOnceAndOwnsWhatIsPublished) {
  joinSelf();
  // An unpublished class and a class that does not exist are refused with different exceptions.
  EXPECT_EQ("ObjectClassNotPublished", thrown([&] { om->registerObjectInstance(waiter, nullptr); }));
  EXPECT_EQ("ObjectClassNotDefined", thrown([&] { om->registerObjectInstance(100000, nullptr); }));
  publishWaiter({payRate, efficiency});
  const std::uint32_t first = om->registerObjectInstance(waiter, nullptr);
  // Local ids start at 1, so the first handle is (2 << 16) | 1 = 131073.
  EXPECT_EQ((kSelf << 16) | 1, first);
  const std::wstring name = L"Bob";
  std::string why;
  // The second argument of thrown() receives the exception's text, which has to name the offending
  // name.
  EXPECT_EQ("ObjectInstanceNameNotReserved", thrown([&] { om->registerObjectInstance(waiter, &name); }, &why));
  EXPECT_NE(std::string::npos, why.find("Bob")) << why;
  zorv::MsgName ok(zorv::MsgName::TYPE_65, name, 0, 0);
  arrive(ok);
  told();
  const std::uint32_t named = om->registerObjectInstance(waiter, &name);
  // The refusal before it used up no local id: the next successful registration gets 2, not 3.
  EXPECT_EQ((kSelf << 16) | 2, named);
  EXPECT_EQ("ObjectInstanceNameInUse", thrown([&] { om->registerObjectInstance(waiter, &name); }, &why));
  EXPECT_NE(std::string::npos, why.find(S(named))) << why;
  // An unnamed instance is registered with an empty name field. Its generated name is derived from
  // the handle and need not travel.
  EXPECT_EQ((std::vector<std::string>{"69 2 " + S(waiter) + "," + S(first) + "||0",
                                      "69 2 " + S(waiter) + "," + S(named) + "|Bob|0"}),
            sent());

  // The privilege to delete and exactly the published attributes are owned.
  struct Owned {
    std::uint32_t attribute;
    bool owned;
  } owned[] = {{kPriv, true}, {payRate, true}, {efficiency, true}, {years, false}, {cheerfulness, false}};
  for (const Owned& row : owned) EXPECT_EQ(row.owned, om->isAttributeOwnedByFederate(first, row.attribute)) << row.attribute;
  // 0x7FFF0001 is no attribute of the class. It raises an exception, whereas an attribute of the
  // class that is merely not owned answers false.
  EXPECT_EQ("AttributeNotDefined", thrown([&] { om->isAttributeOwnedByFederate(first, 0x7FFF0001); }));
  EXPECT_EQ(waiter, om->getKnownObjectClassId(first));

  // Names and handles both ways; a generated name for an unnamed instance.
  EXPECT_EQ(L"HLAOI_NAME_20001", om->getObjectInstanceName(first));
  EXPECT_EQ(L"Bob", om->getObjectInstanceName(named));
  EXPECT_EQ(first, om->getObjectInstanceId(L"HLAOI_NAME_20001"));
  // The generated form finds an instance through its handle even when it has a name of its own:
  // HLAOI_NAME_20002 and Bob are the same instance.
  EXPECT_EQ(named, om->getObjectInstanceId(L"HLAOI_NAME_20002"));
  EXPECT_EQ(named, om->getObjectInstanceId(L"Bob"));
  // These fail in different ways: the bare prefix and "zz" decode to 0, 20009 decodes to a handle
  // no instance has, and the rest match neither form.
  for (const wchar_t* unknown : {L"", L"HLAOI_NAME_", L"HLAOI_NAME_20009", L"HLAOI_NAME_zz", L"Nobody"})
    EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { om->getObjectInstanceId(unknown); })) << narrow(unknown);
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { om->getObjectInstanceName(0x20009); }));

  // Deleting leaves the name reserved and unused, and its local id is never given again.
  om->deleteObjectInstance(named, bytes("gone"));
  EXPECT_EQ((std::vector<std::string>{"74 2 " + S(named) + "||gone"}), sent());
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { om->getObjectInstanceId(L"Bob"); }));
  // The name survives its instance with 0 as its user, which is why the registration below can use
  // Bob again without a new reservation.
  EXPECT_EQ(0u, om->reservedNames().at(L"Bob"));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { om->deleteObjectInstance(named, bytes("")); }));
  EXPECT_EQ((kSelf << 16) | 3, om->registerObjectInstance(waiter, &name));
  // The timed form without regulation goes at once, with its time, in receive order.
  EXPECT_EQ(0u, om->deleteObjectInstance(first, bytes("t"), rti1516e::HLAfloat64Time(4.0)));
  // Local deletion is for instances of others. This one owns attributes from its registration, so
  // forgetting it is refused.
  EXPECT_EQ("FederateOwnsAttributes", thrown([&] { om->localDeleteObjectInstance((kSelf << 16) | 3); }));
  const std::vector<std::string> lines = sent();
  ASSERT_EQ(2u, lines.size());
  // The first line is the registration of the third instance, so the timed deletion is the second.
  EXPECT_EQ("74 2 " + S(first) + "|timed|t", lines[1]);
}

TEST_F(Objects, TheSixtyFiveThousandFiveHundredAndThirtyFifthRegistrationIsRefused) {
  joinSelf();
  publishWaiter({payRate});
  {
    // Fill the table up to the last local id without the messages.
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    // createObject is called directly under the state mutex, with the publication that a
    // registration would use. This fills 65534 records without sending a message for each.
    const zorv::ObjectClassPublication* publication = dm->findObjectClassPublication(waiter);
    std::uint32_t handle = 0;
    // Local ids run from 1 to kMaxLocalId, so the last handle is (2 << 16) | 0xFFFE = 196606. The
    // lock ends with this block, before the ordinary registration below.
    for (std::uint32_t i = 1; i <= zorv::OMmgrLRC::kMaxLocalId; ++i) om->createObject(waiter, publication, nullptr, handle);
    EXPECT_EQ((kSelf << 16) | 0xFFFE, handle);
  }
  std::string why;
  EXPECT_EQ("RTIinternalError", thrown([&] { om->registerObjectInstance(waiter, nullptr); }, &why));
  EXPECT_NE(std::string::npos, why.find("65534")) << why;
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  // The refused registration left no trace: the highest local id and the number of records are
  // both still 65534.
  EXPECT_EQ(0xFFFEu, om->knownObjects()->getMaxLocalId(kSelf));
  EXPECT_EQ(0xFFFEu, om->knownObjects()->countObjects());
}

// ---- discovery and removal ----

TEST_F(Objects, DiscoveryNoticesMakeRecordsOnceAndRemovalNoticesEndThem) {
  joinSelf();
  // Subscribing at Employee while the instances are registered at Waiter is deliberate: the
  // discovery has to report the class subscribed to, not the one registered.
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  lrc->setConveyProducingFederateSwitch(true);
  const std::uint32_t o1 = (kPeer << 16) | 1, o2 = (kPeer << 16) | 2, o3 = (kPeer << 16) | 3, o4 = (kPeer << 16) | 4;
  // The integers of notice 72 are the producing federate, the registered class, the instance and
  // the class to know it by. The name, if any, travels beside them.
  arriveRaw(72, {kPeer, waiter, o1, employee}, 0, {L"Bob"});
  arriveRaw(72, {kPeer, waiter, o2, employee});
  // A repeated discovery makes no second record and no callback; it is only logged.
  arriveRaw(72, {kPeer, waiter, o1, employee}, 0, {L"Bob"});  // known already
  arriveRaw(72, {kPeer, waiter, o3, employee}, 0, {L"Bob"});  // a name taken
  arriveRaw(72, {kPeer, food, o4, food});                      // a class not subscribed
  const std::string E = S(employee);
  EXPECT_EQ((std::vector<std::string>{"discover " + S(o1) + " " + E + " Bob from 3",
                                      "discover " + S(o2) + " " + E + " HLAOI_NAME_30002 from 3",
                                      "discover " + S(o3) + " " + E + " HLAOI_NAME_30003 from 3"}),
            told());
  // A discovery that self does not take is given back to the CRC with message 77, the same message
  // a local deletion sends.
  EXPECT_EQ((std::vector<std::string>{"77 2 " + S(o4) + "||0"}), sent());
  EXPECT_EQ(o1, om->getObjectInstanceId(L"Bob"));
  // The instance whose name was taken is still discovered, under its generated name, so Bob keeps
  // meaning the first one.
  EXPECT_EQ(o3, om->getObjectInstanceId(L"HLAOI_NAME_30003"));
  EXPECT_EQ(employee, om->getKnownObjectClassId(o1));
  const std::string logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos, logs.find("is known already")) << logs;
  EXPECT_NE(std::string::npos, logs.find("a name already known")) << logs;

  // A discovered instance is not this federate's to delete, nor does it own anything.
  EXPECT_EQ("DeletePrivilegeNotHeld", thrown([&] { om->deleteObjectInstance(o2, bytes("")); }));
  EXPECT_EQ("AttributeNotOwned", thrown([&] {
              om->changeAttributeTransportationType(o2, attributeSet({payRate}), rti1516e::BEST_EFFORT);
            }));

  // Removal notices: the deleting federate is the producing one; unknown instances are ignored.
  zorv::MsgDeleteObject removal(zorv::MsgDeleteObject::TYPE_75, o1, 4, "bye!", nullptr, 0);
  // The sending federate is what becomes " from 3" in the callback; the notice's own integers do
  // not name it.
  arrive(removal, kPeer);
  zorv::MsgDeleteObject unknown(zorv::MsgDeleteObject::TYPE_75, (kPeer << 16) | 9, 0, nullptr, nullptr, 0);
  arrive(unknown, kPeer);
  rti1516e::HLAfloat64Time at(7.5);
  zorv::MsgDeleteObject timed(zorv::MsgDeleteObject::TYPE_75, o3, 1, "t", &at, 0);
  // A timed removal is delivered here in receive order, so the line shows order 1 and still
  // carries the time 7.5.
  arrive(timed, kPeer);
  EXPECT_EQ((std::vector<std::string>{"remove " + S(o1) + " bye! 1 from 3", "remove " + S(o3) + " t 1 t=7.5 from 3"}),
            told());
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { om->getObjectInstanceId(L"Bob"); }));
  // The removal must clear the name from the discovered names too, or a later instance called Bob
  // would count as a clash.
  EXPECT_EQ(0u, om->discoveredNames().count(L"Bob"));

  // Local deletion forgets an instance and tells the CRC; the CRC may discover it again.
  om->localDeleteObjectInstance(o2);
  EXPECT_EQ((std::vector<std::string>{"77 2 " + S(o2) + "||0"}), sent());
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { om->localDeleteObjectInstance(o2); }));
  // The same handle is accepted again because local deletion removed the record. Had it stayed,
  // this would have been dropped as known already.
  arriveRaw(72, {kPeer, waiter, o2, employee});
  EXPECT_EQ((std::vector<std::string>{"discover " + S(o2) + " " + E + " HLAOI_NAME_30002 from 3"}), told());
}

// ---- scope, subscribers at the owner and relevance advisories, between two stacks ----

TEST_F(Objects, ScopeNoticesAnnounceTheSubscriberToTheOwnerWhoseAdvisoriesFollow) {
  joinSelf();
  joinPeer();
  // Each side gets the advisory it is tested for: self, the subscriber, reports scope, and the
  // peer, the owner, reports updates turned on or off.
  lrc->enableAttributeScopeAdvisorySwitch();
  peer->enableAttributeRelevanceAdvisorySwitch();
  peerStack->declarationManager()->publishObjectClassAttributes(waiter, attributeSet({payRate, years, efficiency}));
  const std::uint32_t object = peerOm->registerObjectInstance(waiter, nullptr);
  // The third argument tells active from passive. Both subscriptions must stand before the
  // discovery below, since an instance of a class not subscribed is handed back.
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  dm->subscribeObjectClassAttributes(employee, attributeSet({years}), false, L"");
  arriveRaw(72, {kPeer, waiter, object, employee});
  // Attributes in scope: the active and the passive subscription are announced; updates turn on
  // for the active one only. An attribute not subscribed is left out.
  arriveRaw(82, {kPeer, object, payRate, years, homeNumber});
  // Notice 82 names the owner first, then the instance and the attributes. The owner is needed
  // because self has to tell that federate about its subscription.
  const std::string O = S(object);
  EXPECT_EQ((std::vector<std::string>{"discover " + O + " " + S(employee) + " HLAOI_NAME_30001",
                                      "in scope " + O + " " + S(payRate) + "," + S(years)}),
            told());
  // This line results from a message between the two stacks: the scope notice made self announce
  // itself, and the peer's record then gained its first active subscriber for PayRate.
  EXPECT_EQ((std::vector<std::string>{"on " + O + " " + S(payRate)}), peerTold_(1));
  // The same notice again changes nothing.
  arriveRaw(82, {kPeer, object, payRate, years});
  EXPECT_EQ((std::vector<std::string>{}), told());
  // Out of scope.
  arriveRaw(83, {object, years, homeNumber});
  // Notice 83 carries no owner, just the instance and its attributes. HomeNumber is left out
  // because it was not in scope.
  EXPECT_EQ((std::vector<std::string>{"out of scope " + O + " " + S(years)}), told());
  // Unsubscribing withdraws self from the owner: updates turn off there.
  dm->unsubscribeObjectClassAttributes(employee, nullptr);
  // A null attribute set unsubscribes the whole class. YearsOfService brings no "off", since its
  // passive subscription had not turned anything on.
  EXPECT_EQ((std::vector<std::string>{"off " + O + " " + S(payRate)}), peerTold_(1));
  {
    std::lock_guard<std::mutex> lock(peer->stateMutex());
    // Reads the owner's own record under the peer's mutex, not self's. The 0 expected below means
    // that no subscriber is left on the attribute.
    const zorv::AttributeInstance* a = peerOm->knownObjects()->getObject(object)->getAttributeInstance(*peer->fdd(), payRate);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0u, a->getSubscriberWoRegions(0));
  }
}

// A subscription already in scope whose active flag or rate changes: the CRC names only newly
// subscribed attributes in its scope notices, so the subscriber tells the owner itself (70),
// and the owner's advisories follow the flag and the rate in force.
TEST_F(Objects, ASubscriptionInScopeWhoseActiveFlagOrRateChangesIsToldToTheOwner) {
  joinSelf();
  joinPeer();
  peer->enableAttributeRelevanceAdvisorySwitch();
  peerStack->declarationManager()->publishObjectClassAttributes(waiter, attributeSet({payRate}));
  const std::uint32_t object = peerOm->registerObjectInstance(waiter, nullptr);
  // The subscription starts active at the rate Low, the state from which the first row below must
  // change nothing.
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"Low");
  arriveRaw(72, {kPeer, waiter, object, employee});
  arriveRaw(82, {kPeer, object, payRate});
  // Waits until self has handled the discovery and the scope notice, and drops their lines. The
  // rows change a subscription that is already in scope.
  told();
  const std::string O = S(object), P = S(payRate);
  EXPECT_EQ((std::vector<std::string>{"on " + O + " " + P + " Low"}), peerTold_(1));
  const struct {
    const char* what;
    bool active;
    const wchar_t* rate;
    std::vector<std::string> told;
  } rows[] = {
      // Each row that tells nothing is followed by one that tells something, behind it.
      {"the same flag and rate again: nothing", true, L"Low", {}},
      {"a faster rate", true, L"Hi", {"on " + O + " " + P + " Hi"}},
      {"the slower rate again", true, L"Low", {"on " + O + " " + P + " Low"}},
      {"passive", false, L"Low", {"off " + O + " " + P}},
      {"passive at another rate: the owner keeps its updates off", false, L"Hi", {}},
      {"active again, at that rate", true, L"Hi", {"on " + O + " " + P + " Hi"}},
  };
  // The rows build on one another, since each changes the subscription the previous one left. The
  // rate set while passive shows up only in the last row, where becoming active again reports Hi.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), row.active, row.rate);
    // The wait is for as many lines as the row expects. A line sent wrongly by a silent row would
    // turn up in the next row's comparison, so the last row must not be a silent one.
    EXPECT_EQ(row.told, peerTold_(row.told.size()));
  }
}

TEST_F(Objects, TheOwnerAdvisesOnFirstAndLastActiveSubscribersRateChangesAndProvidesForNewOnes) {
  joinSelf();
  lrc->enableAttributeRelevanceAdvisorySwitch();
  publishWaiter({payRate, years, efficiency});
  const std::uint32_t object = om->registerObjectInstance(waiter, nullptr);
  const std::string O = S(object), P = S(payRate), Y = S(years);
  // Packs one active flag per attribute, highest bit first, in the order the notice lists them.
  // {true, false} gives 0x80 and {true, false, true} gives 0xA0; nine flags would need (9 + 7) / 8
  // = 2 bytes.
  auto flags = [](std::initializer_list<bool> bits) {
    std::string mask((bits.size() + 7) / 8, '\0');
    std::size_t i = 0;
    for (bool b : bits) {
      if (b) mask[i / 8] = static_cast<char>(mask[i / 8] | (0x80 >> (i % 8)));
      ++i;
    }
    return mask;
  };
  struct Row {
    const char* what;
    unsigned type;
    std::uint32_t from;
    // For notice 70 sent by a subscriber these are the instance, a rate handle or 0, and the
    // attributes. Notice 71 from the subscriber is the instance with optional attributes, where
    // none means all; from the CRC the subscriber stands in front.
    std::vector<unsigned> ints;
    std::string data;
    std::vector<std::string> told;
  } rows[] = {
      {"a first active subscriber turns updates on at its rate", 70, 5, {object, low, payRate, years},
       flags({true, false}), {"on " + O + " " + P + " Low"}},
      {"a second active one at the same rate changes nothing", 70, 6, {object, low, payRate}, flags({true}), {}},
      {"a passive subscriber changes nothing", 70, 7, {object, 0, years}, flags({false}), {}},
      {"a faster rate asked for becomes the rate in force", 70, 8, {object, hi, payRate}, flags({true}),
       {"on " + O + " " + P + " Hi"}},
      {"the CRC withdraws that subscriber from every owned attribute: the rate falls back", 71, 0, {8, object}, "",
       {"on " + O + " " + P + " Low"}},
      {"withdrawing one of two active subscribers changes nothing", 71, 5, {object, payRate}, "", {}},
      {"the last active one turns updates off", 71, 6, {object}, "", {"off " + O + " " + P}},
      {"an attribute not owned is left alone", 70, 5, {object, 0, cheerfulness}, flags({true}), {}},
      {"an unknown object: nothing", 70, 5, {object + 7, 0, payRate}, flags({true}), {}},
  };
  // The rows run in order on one record. On PayRate 5 comes at Low, 6 at Low and 8 at Hi; 8 goes
  // and Low is in force again, 5 goes without effect, and 6 as the last turns updates off.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    arriveRaw(row.type, row.ints, row.from, {}, row.data);
    EXPECT_EQ(row.told, told());
  }
  // With automatic provide on, a new active subscriber is provided for at once.
  ASSERT_TRUE(crc->sendTo(kSelf, 147, {1}));
  // Federate 9 is active for the first and third attribute and passive for the second, so
  // YearsOfService is in neither callback. Its rate is 0, so the "on" line ends without a rate
  // name.
  arriveRaw(70, {object, 0, payRate, years, efficiency}, 9, {}, flags({true, false, true}));
  EXPECT_EQ((std::vector<std::string>{"on " + O + " " + P + "," + S(efficiency),
                                      "provide " + O + " " + P + "," + S(efficiency) + " "}),
            told());
}

// ---- the first updates of a new instance ----

TEST_F(Objects, ARegistrationWaitsForTheAccountOfItsSubscribersAndAddressesThemUntilTheyAnnounceThemselves) {
  // The CRC tells who receives the class (capability 0x8); the wait is bounded by this time-out.
  joinSelf("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n", 0x9);
  lrc->enableAttributeRelevanceAdvisorySwitch();
  auto flags = [](std::initializer_list<bool> bits) {
    std::string mask((bits.size() + 7) / 8, '\0');
    std::size_t i = 0;
    for (bool b : bits) {
      if (b) mask[i / 8] = static_cast<char>(mask[i / 8] | (0x80 >> (i % 8)));
      ++i;
    }
    return mask;
  };
  // What an owned attribute's record addresses: "federate active|passive" per subscriber.
  auto addressees = [&](std::uint32_t object, std::uint32_t attribute) {
    // The records belong to the LRC and are read directly here, so the state mutex is held while
    // the text is built.
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    std::string out;
    const zorv::AttributeInstance* a = om->knownObjects()->getObject(object)->getAttributeInstance(*lrc->fdd(), attribute);
    for (const auto& p : a->properties())
      out += (out.empty() ? "" : " ") + S(p.federate) + (p.active ? " active" : " passive");
    return out;
  };
  publishWaiter({payRate, years, efficiency});
  // The registration waits until the account of the publication has come.
  std::atomic<std::uint32_t> registered{0};
  // Registration blocks until the account has come, and this thread has to send that account, so
  // the call needs a thread of its own.
  std::thread registering([&] { registered = om->registerObjectInstance(waiter, nullptr); });
  // 300 ms is far below the configured 10000 ms, so the call is still waiting at this point and
  // has not run into its time-out.
  EXPECT_FALSE(waitUntil([&] { return registered.load() != 0; }, 300));
  arriveRaw(70, {5, 0, waiter, payRate, years}, 0, {}, flags({true, false}));
  // In the CRC's form the second integer is the instance. A 0 there marks the class form, where
  // the third integer is the class and the subscriber in front receives its instances. Nothing is
  // released yet, as more subscribers may follow.
  arriveRaw(70, {7, 0, waiter, payRate, efficiency}, 0, {}, flags({true, true}));
  // Subscriber 0 ends the account of the class. This, not the lines before it, lets the waiting
  // registration go on.
  arriveRaw(70, {0, 0, waiter});
  registering.join();
  const std::uint32_t object = registered;
  ASSERT_NE(0u, object);
  const std::string O = S(object), P = S(payRate), Y = S(years), E = S(efficiency);
  // The new record starts with the subscribers of the account, per attribute and with their flags,
  // although neither federate has announced itself for this instance.
  EXPECT_EQ("5 active 7 active", addressees(object, payRate));
  EXPECT_EQ("5 passive", addressees(object, years));
  EXPECT_EQ("7 active", addressees(object, efficiency));
  // The advisory comes once for the two attributes with an active subscriber. YearsOfService has a
  // passive one and is missing.
  EXPECT_EQ((std::vector<std::string>{"on " + O + " " + P + "," + E}), told());
  // A later registration does not wait: nothing more is awaited.
  const std::uint32_t second = om->registerObjectInstance(waiter, nullptr);
  // The account is kept with the publication, so it also fills the records of later instances.
  EXPECT_EQ("5 active 7 active", addressees(second, payRate));
  told();

  // Subscriber 5 announces itself for payRate: its own word holds from now on.
  arriveRaw(70, {object, hi, payRate}, 5, {}, flags({true}));
  told();
  // 5 no longer receives the class: what it did not speak for goes (years), what it did stays.
  // (Each notice is read before the records are: told() waits for a notice behind it.)
  arriveRaw(70, {5, 0, waiter});
  told();
  // Subscriber 5 stays on PayRate through its own notice 70 for this instance, although the class
  // account no longer lists it.
  EXPECT_EQ("5 active 7 active", addressees(object, payRate));
  EXPECT_EQ("", addressees(object, years));
  // 7 receives payRate passively now: the instances it has not spoken for follow.
  arriveRaw(70, {7, 0, waiter, payRate, efficiency}, 0, {}, flags({false, true}));
  told();
  // Federate 7 has not spoken for the instance itself, so the class account still governs its flag
  // and turns it passive.
  EXPECT_EQ("5 active 7 passive", addressees(object, payRate));
  EXPECT_EQ("7 active", addressees(object, efficiency));
  // 7 withdraws from the instance: the record follows it no longer.
  arriveRaw(71, {object}, 7);
  // The class account names 7 again after its withdrawal from the instance. That must not put it
  // back, because a subscriber's own word outranks the account.
  arriveRaw(70, {7, 0, waiter, payRate}, 0, {}, flags({true}));
  told();
  EXPECT_EQ("5 active", addressees(object, payRate));
  EXPECT_EQ("", addressees(object, efficiency));

  // The registration right after a publication whose account does not come waits no longer than
  // the time-out allows, logs it, and the next one waits no more.
  dm->publishObjectClassAttributes(food, attributeSet({kPriv}));
  // No account is sent for this class, so the call runs into the 10000 ms of the configuration and
  // still registers the instance. This makes the test take ten seconds or more.
  EXPECT_NE(0u, om->registerObjectInstance(food, nullptr));
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("The CRC's account of who receives the instances of object class " +
                                                     S(food) + " did not come within 10000 ms"));
  EXPECT_NE(0u, om->registerObjectInstance(food, nullptr));
}

// ---- what arrives malformed or unfounded ----

TEST_F(Objects, NoticesWithoutWhatTheirFormNeedsAreLoggedAndDroppedAtTheirExactLimits) {
  joinSelf();
  lrc->enableAttributeRelevanceAdvisorySwitch();
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  // Self is subscriber and owner at once here: the subscription serves the rows with notices 72 to
  // 83, the publication those with 70 and 71.
  publishWaiter({payRate, years, efficiency, cheerfulness});
  const std::uint32_t own = om->registerObjectInstance(waiter, nullptr);
  const std::uint32_t theirs = (kPeer << 16) | 1;
  // Two leading integers and then nine attributes. The same attribute is repeated because only the
  // number of entries matters for the length of the flags.
  std::vector<unsigned> nine{own, 0};
  for (int i = 0; i < 9; ++i) nine.push_back(payRate);
  // One attribute fewer is the exact limit: eight flags fit in one byte, nine need two.
  std::vector<unsigned> eight(nine.begin(), nine.end() - 1);
  // The same pair of lengths for the CRC's class form, which has three leading integers, so the
  // check there has to count from a different place.
  std::vector<unsigned> classNine{5, 0, waiter};
  for (int i = 0; i < 9; ++i) classNine.push_back(payRate);
  std::vector<unsigned> classEight(classNine.begin(), classNine.end() - 1);
  struct Row {
    const char* what;
    unsigned type;
    std::uint32_t from;
    std::vector<unsigned> ints;
    std::vector<std::wstring> names;
    std::string data;
    std::vector<std::string> told;
    const char* logged;  // a piece of the log line, "" for none
  } rows[] = {
      {"72 with three integers", 72, 0, {kPeer, waiter, theirs}, {}, "", {}, "carries 3 integers"},
      {"72 naming no class of the FDD", 72, 0, {kPeer, 4000, theirs, employee}, {}, "", {}, "names class 4000"},
      {"72 naming the root class", 72, 0, {kPeer, waiter, theirs, 0}, {}, "", {}, "names class 0"},
      {"72 from federate 1001", 72, 0, {1001, waiter, theirs, employee}, {}, "", {}, "names federate 1001"},
      {"72 with four integers", 72, 0, {kPeer, waiter, theirs, employee}, {}, "",
       {"discover " + std::to_string(theirs) + " " + std::to_string(employee) + " HLAOI_NAME_30001"}, ""},
      {"82 with one integer", 82, 0, {kPeer}, {}, "", {}, "carries 1 integers"},
      {"82 from owner 0", 82, 0, {0, theirs, payRate}, {}, "", {}, "names federate 0"},
      {"82 from owner 1001", 82, 0, {1001, theirs, payRate}, {}, "", {}, "names federate 1001"},
      {"82 from the RTI", 82, 0, {65535, theirs, payRate}, {}, "", {}, ""},
      {"83 with no integer", 83, 0, {}, {}, "", {}, "carries 0 integers"},
      {"70 with one integer", 70, 5, {own}, {}, "", {}, "carries 1 integers"},
      {"70 from federate 1001", 70, 1001, {own, 0, payRate}, {}, "\x80", {}, "names federate 1001"},
      {"70 of the CRC with two integers", 70, 0, {5, own}, {}, "", {}, "carries 2 integers"},
      {"70 of the CRC naming subscriber 0", 70, 0, {0, own, 0, payRate}, {}, "\x80", {}, "names federate 0"},
      {"70 of the CRC naming subscriber 1001", 70, 0, {1001, own, 0, payRate}, {}, "\x80", {}, "names federate 1001"},
      {"70 of the CRC listing one attribute without its flag", 70, 0, {5, own, 0, payRate}, {}, "", {},
       "lists 1 attributes"},
      {"70 of the CRC listing no attribute", 70, 0, {5, own, 0}, {}, "", {}, ""},
      {"70 listing one attribute without its flag", 70, 5, {own, 0, payRate}, {}, "", {}, "lists 1 attributes"},
      {"70 listing nine attributes with one byte of flags", 70, 5, nine, {}, "\xff", {}, "lists 9 attributes"},
      {"70 listing eight attributes with one byte of flags", 70, 5, eight, {}, "\xff",
       {"on " + std::to_string(own) + " " + std::to_string(payRate)}, ""},
      {"70 listing nine attributes with two bytes of flags", 70, 6, nine, {}, std::string("\xff\x80", 2), {}, ""},
      {"70 listing no attribute", 70, 7, {own, 0}, {}, "", {}, ""},
      {"70 of the CRC's class form naming subscriber 1001", 70, 0, {1001, 0, waiter, payRate}, {}, "\x80", {},
       "names federate 1001"},
      {"70 of the CRC's class form naming class 4000", 70, 0, {5, 0, 4000, payRate}, {}, "\x80", {},
       "Message 70 names class 4000"},
      {"70 of the CRC's class form listing nine attributes with one byte of flags", 70, 0, classNine, {}, "\xff", {},
       "lists 9 attributes"},
      {"70 of the CRC's class form listing eight attributes with one byte of flags", 70, 0, classEight, {}, "\xff",
       {}, ""},
      {"70 of the CRC ending the account of a publication not awaited", 70, 0, {0, 0, waiter}, {}, "", {}, ""},
      {"71 of the CRC without its subscriber", 71, 0, {}, {}, "", {}, "carries 0 integers"},
      {"71 of the CRC naming subscriber 1001", 71, 0, {1001, own}, {}, "", {}, "names federate 1001"},
      {"130 with no integer", 130, 5, {}, {}, "", {}, "carries 0 integers"},
  };
  // The order of the rows matters. The one well-formed notice 72 discovers the peer's instance,
  // and the nine attributes with two flag bytes stay silent because federate 5 has turned PayRate
  // on just before.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A dropped notice must also leave the connection usable: told() sends its fence behind it and
    // fails if that is no longer delivered.
    arriveRaw(row.type, row.ints, row.from, row.names, row.data);
    EXPECT_EQ(row.told, told());
    if (*row.logged) {
      EXPECT_NE(std::string::npos, ltest::lrcLogs().find(row.logged)) << row.logged;
    }
  }
  // Queries of other federates with handles out of range get no answer.
  const unsigned answers92 = crc->board()->received[92].load(), answers95 = crc->board()->received[95].load();
  // The bad queries go first and the good ones behind them. Once the good ones are answered, the
  // bad ones have been read, so an answer to them would show in the counts.
  zorv::Msg2Long badAttribute(zorv::Msg2Long::TYPE_91, own, 0x7FFF0001);
  arrive(badAttribute, 5);
  zorv::MsgLong badClass(zorv::MsgLong::TYPE_94, 4000, 0, 0);
  arrive(badClass, 5);
  zorv::Msg2Long goodAttribute(zorv::Msg2Long::TYPE_91, own, payRate);
  arrive(goodAttribute, 5);
  zorv::MsgLong goodClass(zorv::MsgLong::TYPE_94, seated, 0, 0);
  arrive(goodClass, 5);
  EXPECT_TRUE(crc->waitReceived(92, answers92 + 1));
  EXPECT_TRUE(crc->waitReceived(95, answers95 + 1));
  told();
  // waitReceived was asked for one answer more; the equality also rules out a second one.
  EXPECT_EQ(answers92 + 1, crc->board()->received[92].load());
  EXPECT_EQ(answers95 + 1, crc->board()->received[95].load());
  const std::string logs = ltest::lrcLogs();
  // 2147418113 is 0x7FFF0001, the attribute asked for above, written in decimal.
  EXPECT_NE(std::string::npos, logs.find("names attribute 2147418113")) << logs;
  EXPECT_NE(std::string::npos, logs.find("Message 94 names class 4000")) << logs;
}

// ---- updates ----

TEST_F(Objects, UpdatesAreCheckedWholeAndSortedIntoTransportGroupsForTheirSubscribers) {
  joinSelf();
  publishWaiter({payRate, years, efficiency, cheerfulness});
  const std::uint32_t object = om->registerObjectInstance(waiter, nullptr);
  // Gives each attribute a value made of "v" and its handle. The map is ordered by handle, which
  // decides the attribute a refusal names.
  auto values = [](std::initializer_list<std::uint32_t> ids) {
    rti1516e::AttributeHandleValueMap map;
    for (std::uint32_t a : ids) map[rti1516e::AttributeHandleFriend::create(a)] = bytes("v" + std::to_string(a));
    return map;
  };
  // Refusals come before anything is sent; the lowest refused attribute is named.
  struct Refusal {
    std::uint32_t object;
    std::initializer_list<std::uint32_t> attributes;
    const char* exception;
    std::uint32_t named;
  } refusals[] = {
      {object + 1, {payRate}, "ObjectInstanceNotKnown", object + 1},
      {object, {homeNumber, payRate}, "AttributeNotOwned", homeNumber},
      {object, {payRate, 0x7FFF0001}, "AttributeNotDefined", 0x7FFF0001},
      {object, {kPriv}, "AttributeNotDefined", kPriv},
  };
  // Each set is refused as a whole, even where it also holds an attribute that could be updated.
  // The exception's text must contain the number of the offending instance or attribute.
  for (const Refusal& row : refusals) {
    std::string why;
    EXPECT_EQ(row.exception, thrown([&] { om->updateAttributeValues(row.object, values(row.attributes), bytes("")); }, &why));
    EXPECT_NE(std::string::npos, why.find(S(row.named))) << why;
  }
  // Nothing subscribed: nothing sent, nothing raised.
  om->updateAttributeValues(object, values({payRate, years}), bytes(""));
  // An empty update returns at once, even for an unknown object.
  om->updateAttributeValues(0x12345678, {}, bytes(""));
  // The timed form returns 0 for an empty update too. No instance has this handle, so the return
  // comes before the lookup.
  EXPECT_EQ(0u, om->updateAttributeValues(0x12345678, {}, bytes(""), rti1516e::HLAfloat64Time(1.0)));

  // Subscribers 5 and 7 on payRate, 9 on years; years best effort, efficiency low-latency
  // best effort: three groups, each addressed to the subscribers of its attributes.
  arriveRaw(70, {object, 0, payRate}, 5, {}, "\x80");
  arriveRaw(70, {object, 0, payRate}, 7, {}, "\x80");
  // 0xC0 sets the first two flags, so 9 is active for both attributes. Cheerfulness is left
  // without a subscriber on purpose.
  arriveRaw(70, {object, 0, years, efficiency}, 9, {}, "\xc0");
  // The three notices must have been handled before the update, or its groups would lack
  // addressees.
  told();
  om->changeAttributeTransportationType(object, attributeSet({years}), rti1516e::BEST_EFFORT);
  // The cast is needed because the standard's enumeration names just 1 and 2, while the LRC takes
  // further types by number.
  om->changeAttributeTransportationType(object, attributeSet({efficiency}),
                                        static_cast<rti1516e::TransportationType>(4));
  told();
  om->updateAttributeValues(object, values({payRate, years, efficiency, cheerfulness}), bytes(""));
  using G = zorv::OMmgrLRC;
  // The groups of the last update remain in the object manager after the call, which is how the
  // test can see the sorting. They are read under the state mutex.
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  auto group = [&](G::Group g) {
    const G::TransportGroup& t = om->transportGroup(g);
    std::string out;
    for (const auto& a : t.attributes) out += (out.empty() ? "" : ",") + S(a.first);
    out += " to";
    // Addressees are flags indexed by federate, and only the span from lowest to highest needs a
    // look. For PayRate that span is 5 to 7, and 6 is skipped because its flag is not set.
    for (std::uint32_t f = t.lowest; f <= t.highest; ++f)
      if (t.addressees[f]) out += " " + S(f);
    return out;
  };
  // Cheerfulness is updated as well but has no subscriber, so it appears in no group, not even
  // beside PayRate, which also kept its original type.
  EXPECT_EQ(S(payRate) + " to 5 7", group(G::GROUP_LOW_LATENCY_RELIABLE));
  EXPECT_EQ(S(years) + " to 9", group(G::GROUP_BULK_BEST_EFFORT));
  EXPECT_EQ(S(efficiency) + " to 9", group(G::GROUP_LOW_LATENCY_BEST_EFFORT));
  EXPECT_EQ(" to", group(G::GROUP_BULK_RELIABLE));
}

// ---- transportation and order types ----

TEST_F(Objects, TransportationChangesAreConfirmedOnlyWhenTheyChangeAndQueriesAreAnsweredWhereTheOwnerIs) {
  joinSelf();
  joinPeer();
  publishWaiter({payRate, years, efficiency});
  // Changing a class's transportation requires publishing it. The parent class stays unpublished,
  // which gives the rows their InteractionClassNotPublished case.
  dm->publishInteractionClass(seated);
  const std::uint32_t object = om->registerObjectInstance(waiter, nullptr);
  const std::string O = S(object);
  // Looked up by name because the number of a type defined in the FDD depends on the FDD. It is
  // not among the standard's two, hence the cast.
  const auto lowLatency = static_cast<rti1516e::TransportationType>(lrc->getTransportationType(L"LowLatency"));
  // Calls are kept as functions so that they run one by one in the loop, each on the state the
  // earlier rows left. The class goes from 1 to 2, back to 1 and then to 2 again, and the query
  // after that reports 2.
  struct Row {
    const char* what;
    std::function<void()> call;
    std::string exception;
    std::vector<std::string> told;
  } rows[] = {
      {"type 0", [&] { om->changeInteractionTransportationType(seated, static_cast<rti1516e::TransportationType>(0)); },
       "InvalidTransportationType", {}},
      {"a type beyond the FDD", [&] { om->changeInteractionTransportationType(seated, static_cast<rti1516e::TransportationType>(99)); },
       "InvalidTransportationType", {}},
      {"a class beyond the FDD", [&] { om->changeInteractionTransportationType(4000, rti1516e::BEST_EFFORT); },
       "InteractionClassNotDefined", {}},
      {"a class not published",
       [&] { om->changeInteractionTransportationType(lrc->getInteractionClassId(L"CustomerTransactions"), rti1516e::BEST_EFFORT); },
       "InteractionClassNotPublished", {}},
      {"the type it has", [&] { om->changeInteractionTransportationType(seated, rti1516e::RELIABLE); }, "", {}},
      {"another type", [&] { om->changeInteractionTransportationType(seated, rti1516e::BEST_EFFORT); }, "",
       {"confirm class " + S(seated) + " 2"}},
      {"a type of the FDD beyond the six, stored by its reliability",
       [&] { om->changeInteractionTransportationType(seated, rti1516e::RELIABLE); om->changeInteractionTransportationType(seated, lowLatency); },
       "", {"confirm class " + S(seated) + " 1", "confirm class " + S(seated) + " 2"}},
      {"the own federate's class is answered here", [&] { om->queryInteractionTransportationType(kSelf, seated); }, "",
       {"report class 2 " + S(seated) + " 2"}},
      {"the RTI is not asked", [&] { om->queryInteractionTransportationType(65535, seated); }, "", {}},
      {"attributes: one not owned refuses the whole set",
       [&] { om->changeAttributeTransportationType(object, attributeSet({payRate, cheerfulness}), rti1516e::BEST_EFFORT); },
       "AttributeNotOwned", {}},
      {"attributes: one not of the class",
       [&] { om->changeAttributeTransportationType(object, attributeSet({payRate, 0x7FFF0001}), rti1516e::BEST_EFFORT); },
       "AttributeNotDefined", {}},
      {"attributes: only those that change are confirmed",
       [&] {
         // The first call moves YearsOfService. The second then confirms PayRate alone, since
         // YearsOfService already has the type and the privilege to delete is not confirmed.
         om->changeAttributeTransportationType(object, attributeSet({years}), rti1516e::BEST_EFFORT);
         om->changeAttributeTransportationType(object, attributeSet({payRate, years, kPriv}), rti1516e::BEST_EFFORT);
       },
       "", {"confirm " + O + " " + S(years) + " 2", "confirm " + O + " " + S(payRate) + " 2"}},
      {"attributes: the privilege to delete alone confirms nothing",
       [&] { om->changeAttributeTransportationType(object, attributeSet({kPriv}), rti1516e::RELIABLE); }, "", {}},
      {"an owned attribute is answered here",
       [&] { om->queryAttributeTransportationType(object, payRate); }, "", {"report " + O + " " + S(payRate) + " 2"}},
      {"the privilege to delete with the FDD's type",
       [&] { om->queryAttributeTransportationType(object, kPriv); }, "", {"report " + O + " 1 1"}},
      {"an order change stops at the first refusal",
       [&] { om->changeAttributeOrderType(object, attributeSet({payRate, cheerfulness}), rti1516e::RECEIVE); },
       "AttributeNotOwned", {}},
      {"an interaction order change for a class not published",
       [&] { om->changeInteractionOrderType(lrc->getInteractionClassId(L"CustomerTransactions"), rti1516e::RECEIVE); },
       "InteractionClassNotPublished", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The callbacks are compared even for refused calls, which shows that a refusal confirms
    // nothing.
    EXPECT_EQ(row.exception, thrown(row.call));
    EXPECT_EQ(row.told, told());
  }
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::ObjectInstanceLRC* record = om->knownObjects()->getObject(object);
    // PayRate came before the refused Cheerfulness and had already been changed, so its timestamp
    // flag is clear. An order change thus keeps what it did before the refusal, unlike a
    // transportation change, which is checked whole first.
    EXPECT_EQ(0u, record->getAttributeInstance(*lrc->fdd(), payRate)->getState() & zorv::AttributeInstance::kTimestampOrder);
  }
  // Another federate is asked through the transport and answers for its class.
  om->queryInteractionTransportationType(kPeer, seated);
  // told() cannot fence this answer, because it comes from the peer and not from the CRC behind
  // the fence. Both stacks are evoked until self has a new line.
  waitUntil(
      [&] {
        peer->evokeMultipleCallbacks(0.0, 0.02);
        lrc->evokeMultipleCallbacks(0.0, 0.05);
        return self.all().size() > seen;
      },
      10000);
  // The peer answers 1: self's changes to the same class apply to self's own publication and leave
  // the peer's type alone.
  EXPECT_EQ((std::vector<std::string>{"report class 3 " + S(seated) + " 1"}), fresh(self, seen, "fence"));
}

// ---- monitoring answers and the saved block ----

TEST_F(Objects, MonitoringListsTheObjectsAndTheAttributesOfOne) {
  joinSelf();
  publishWaiter({payRate, years});
  const std::uint32_t object = om->registerObjectInstance(waiter, nullptr);
  // Clears the registration's message, so that the board's next lines are the answers alone.
  sent();
  zorv::MsgLong one(zorv::MsgLong::TYPE_203, object, 0, 0);
  arrive(one);
  zorv::MsgLong missing(zorv::MsgLong::TYPE_203, object + 5, 0, 0);
  arrive(missing);
  zorv::MsgBasic list(zorv::MsgBasic::TYPE_201, 0, 0);
  arrive(list);
  // The list is asked for last, so its answer 202 arriving means that the two before it are on the
  // board as well.
  ASSERT_TRUE(crc->waitReceived(202, 1));
  const std::vector<std::string> lines = sent();
  ASSERT_EQ(3u, lines.size());
  // One entry per published attribute, with its name in the FDD, its transportation type 1 and, at
  // the end, its timestamp order. Attributes that are not owned are absent.
  EXPECT_EQ("204 2 " + S(object) + "|PayRate 1 0 0 0 0 tso;YearsOfService 1 0 0 0 0 tso|0", lines[0]);
  // An unknown instance gets message 206 in place of 204, with the handle asked for among its
  // integers, here 131073 + 5 = 131078.
  EXPECT_EQ("206 2 " + S((kSelf << 16) | 1) + "," + S(object + 5) + "||0", lines[1]);
  // The unnamed instance is listed under its generated name, with its class given by the full
  // name.
  EXPECT_EQ("202 2 " + S(object) + "|HLAOI_NAME_20001 Employee.Waiter here privilege 2 0 0 0 0 0|0",
            lines[2]);
}

TEST_F(Objects, TheSavedBlockRestoresNamesAndObjectsAndRefusesDamageAtItsLimits) {
  joinSelf();
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    std::vector<unsigned char> image(om->savedSize());
    // With no names and no instances the block is 20 bytes, the fixed part that any saved block
    // contains.
    ASSERT_EQ(20u, image.size());
    EXPECT_EQ(20u, om->save(image.data(), 20));
    // A buffer one byte too small is answered with the needed size negated: 0 - 20 as an unsigned
    // 32-bit number, 4294967276. A caller can tell this from a size that was written.
    EXPECT_EQ(0u - 20u, om->save(image.data(), 19));
  }
  publishWaiter({payRate, years});
  // Without this subscription the discovery below would be handed back and the block would hold no
  // instance of another federate.
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  // Both names become held through the CRC's word alone. One gets an instance below and the other
  // stays unused, so the block contains both kinds.
  for (const wchar_t* n : {L"Used", L"Spare"}) {
    zorv::MsgName ok(zorv::MsgName::TYPE_65, n, 0, 0);
    arrive(ok);
  }
  arriveRaw(72, {kPeer, waiter, (kPeer << 16) | 4, employee}, 0, {L"Theirs"});
  told();
  const std::wstring used = L"Used";
  const std::uint32_t own = om->registerObjectInstance(waiter, &used);
  // Held to the end of the test, since save and restore are called with the state mutex taken.
  // Nothing below may therefore use told() or another call that needs this mutex, as a std::mutex
  // cannot be locked twice by one thread.
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  std::vector<unsigned char> image(om->savedSize());
  ASSERT_EQ(image.size(), om->save(image.data(), static_cast<std::uint32_t>(image.size())));
  // Eight bytes are compared, the seven characters and the terminating zero.
  EXPECT_EQ(0, std::memcmp(image.data(), "OML SAV", 8));

  // Returns the number of bytes read, which must be the whole block. The restored state replaces
  // what the manager held.
  EXPECT_EQ(image.size(), om->restore(image.data(), static_cast<std::uint32_t>(image.size())));
  EXPECT_EQ(own, om->reservedNames().at(L"Used"));
  EXPECT_EQ(0u, om->reservedNames().at(L"Spare"));
  EXPECT_EQ((kPeer << 16) | 4, om->discoveredNames().at(L"Theirs"));
  ASSERT_NE(nullptr, om->knownObjects()->getObject(own));
  // The name must be reachable from the instance as well as the instance from the name, so the
  // restore has to join the two parts of the block again.
  EXPECT_EQ(L"Used", *om->knownObjects()->getObject(own)->getName());
  EXPECT_EQ(L"Theirs", *om->knownObjects()->getObject((kPeer << 16) | 4)->getName());
  EXPECT_TRUE(om->knownObjects()->getObject(own)->isAttributeOwned(*lrc->fdd(), payRate));
  // The highest local id has to come back too, or the next registration would hand out a handle
  // already in use. Here it is 1.
  EXPECT_EQ(own & 0xFFFF, om->knownObjects()->getMaxLocalId(kSelf));
  std::vector<unsigned char> again(om->savedSize());
  ASSERT_EQ(image.size(), om->save(again.data(), static_cast<std::uint32_t>(again.size())));
  // Saving again yields the same bytes, so the restore lost nothing and kept the order.
  EXPECT_EQ(image, again);

  // Damaged blocks: each row is refused with 0 without reading past the bytes given.
  auto with = [&](std::size_t at, std::uint32_t value) {
    // Overwrites four bytes of a copy at the given offset and leaves the image itself whole for
    // the other rows.
    std::vector<unsigned char> b = image;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  // The count of reserved names follows directly on the eight bytes of the signature.
  const std::size_t reservedCount = 8;
  struct Row {
    const char* what;
    std::vector<unsigned char> block;
  } rows[] = {
      {"seven bytes", std::vector<unsigned char>(image.begin(), image.begin() + 7)},
      {"another signature", with(0, 0x20204D4F)},
      {"the block one byte short", std::vector<unsigned char>(image.begin(), image.end() - 1)},
      {"more reserved names than the block holds", with(reservedCount, 1000)},
      {"a reserved name's object that is not in the block",
       [&] {
         std::vector<unsigned char> b = image;
         // "Spare" comes before "Used"; Used's handle follows its encoded name.
         const std::size_t usedHandle = reservedCount + 4 + (2 + 6) + 4 + (2 + 5);
         // Local id 77 was not registered, so the name now points to an instance the block does
         // not contain. All lengths stay right, and just the check between the two parts can find
         // it.
         const std::uint32_t other = (kSelf << 16) | 77;
         std::memcpy(b.data() + usedHandle, &other, 4);
         return b;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The copy's storage ends where the block ends, so a read beyond the given length would leave
    // the allocation, where a memory checker can report it.
    std::vector<unsigned char> exact(row.block);
    EXPECT_EQ(0u, om->restore(exact.data(), static_cast<std::uint32_t>(exact.size())));
  }
  const std::string logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos, logs.find("too short or lacks its signature")) << logs;
  // The dangling handle has a message of its own, apart from the one for a short or unsigned
  // block, so the log tells which check refused.
  EXPECT_NE(std::string::npos, logs.find("object identifier in the Reserved Names")) << logs;
}

}  // namespace
