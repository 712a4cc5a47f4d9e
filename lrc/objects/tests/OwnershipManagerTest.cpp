// Ownership in the object manager of a joined LRC against the scripted CRC process, on the
// Restaurant FDD: the nine transfer services with the messages they send and the refusals of each
// state, the CRC's notices with what they filter, answer and call back, the new-owner notice of a
// subscriber, the checks of resignation and unpublication, and notices that do not carry what
// their form needs, at their exact limits. "self" is federate 2; objects of federate 3 arrive by
// discovery notices of the scripted CRC.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <mutex>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "tests/support/Process.h"

using ltest::kQuickConfig;
using ltest::narrow;
using ltest::thrown;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kSelf = 2, kPeer = 3, kPriv = 1;
using Lines = std::vector<std::string>;

rti1516e::AttributeHandleSet attributeSet(std::initializer_list<std::uint32_t> ids) {
  rti1516e::AttributeHandleSet out;
  for (std::uint32_t id : ids) out.insert(rti1516e::AttributeHandleFriend::create(id));
  return out;
}

rti1516e::VariableLengthData bytes(const std::string& s) { return rti1516e::VariableLengthData(s.data(), s.size()); }

std::string text(const rti1516e::VariableLengthData& v) {
  return std::string(static_cast<const char*>(v.data()), v.size());
}

std::string handles(const rti1516e::AttributeHandleSet& set) {
  std::string out;
  for (const auto& h : set) out += (out.empty() ? "" : ",") + std::to_string(rti1516e::AttributeHandleFriend::getId(h));
  return out;
}

std::string id(const rti1516e::ObjectInstanceHandle& h) {
  return std::to_string(rti1516e::ObjectInstanceHandleFriend::getId(h));
}

std::string id(const rti1516e::AttributeHandle& h) { return std::to_string(rti1516e::AttributeHandleFriend::getId(h)); }

// Writes down the ownership callbacks with plain numbers:
//   "assume O a,b tag", "confirm O a,b", "acquired O a,b tag", "unavailable O a,b",
//   "release O a,b tag", "cancelled O a,b", "owner O a F", "not owned O a", "rti owns O a",
//   "out of scope O a,b"; and "reserved N" for the fences.
class Told : public ltest::CountingAmbassador {
 public:
  void objectInstanceNameReservationSucceeded(std::wstring const& name) override { add("reserved " + narrow(name)); }
  void requestAttributeOwnershipAssumption(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a,
                                           rti1516e::VariableLengthData const& tag) override {
    add("assume " + id(o) + " " + handles(a) + " " + text(tag));
  }
  void requestDivestitureConfirmation(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    add("confirm " + id(o) + " " + handles(a));
    if (throwFromConfirm) throw rti1516e::FederateInternalError(L"refused by the federate");
  }
  void attributeOwnershipAcquisitionNotification(rti1516e::ObjectInstanceHandle o,
                                                 rti1516e::AttributeHandleSet const& a,
                                                 rti1516e::VariableLengthData const& tag) override {
    add("acquired " + id(o) + " " + handles(a) + " " + text(tag));
  }
  void attributeOwnershipUnavailable(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    add("unavailable " + id(o) + " " + handles(a));
  }
  void requestAttributeOwnershipRelease(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a,
                                        rti1516e::VariableLengthData const& tag) override {
    add("release " + id(o) + " " + handles(a) + " " + text(tag));
  }
  void confirmAttributeOwnershipAcquisitionCancellation(rti1516e::ObjectInstanceHandle o,
                                                        rti1516e::AttributeHandleSet const& a) override {
    add("cancelled " + id(o) + " " + handles(a));
  }
  void informAttributeOwnership(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandle a,
                                rti1516e::FederateHandle f) override {
    add("owner " + id(o) + " " + id(a) + " " + std::to_string(rti1516e::FederateHandleFriend::getId(f)));
  }
  void attributeIsNotOwned(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandle a) override {
    add("not owned " + id(o) + " " + id(a));
  }
  void attributeIsOwnedByRTI(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandle a) override {
    add("rti owns " + id(o) + " " + id(a));
  }
  void attributesOutOfScope(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    add("out of scope " + id(o) + " " + handles(a));
  }

  Lines all() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  bool throwFromConfirm = false;

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  mutable std::mutex m_lock;
  Lines m_lines;
};

class Ownership : public ltest::FederationFixture {
 protected:
  void TearDown() override { stack.reset(); }

  // Self joined as federate 2, publishing PayRate, YearsOfService and Efficiency of
  // Employee.Waiter and subscribing PayRate and Cheerfulness; mine is a waiter it registered,
  // theirs one of federate 3 whose PayRate federate 3 owns.
  void joinSelf(const std::string& config = kQuickConfig) {
    home = ltest::makeHome(config);
    crc = std::make_unique<ltest::FakeCrc>();
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&self, zorv::LRC::kEvoked, L"");
    lrc->createFederationExecution(L"Restaurant", {restaurant}, L"", L"HLAfloat64Time");
    ASSERT_EQ(kSelf, lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}));
    om = stack->objectManager();
    dm = stack->declarationManager();
    employee = lrc->getObjectClassId(L"Employee");
    waiter = lrc->getObjectClassId(L"Employee.Waiter");
    food = lrc->getObjectClassId(L"Food");
    payRate = lrc->getAttributeId(employee, L"PayRate");
    years = lrc->getAttributeId(employee, L"YearsOfService");
    homeNumber = lrc->getAttributeId(employee, L"HomeNumber");
    efficiency = lrc->getAttributeId(waiter, L"Efficiency");
    cheerfulness = lrc->getAttributeId(waiter, L"Cheerfulness");
    dm->publishObjectClassAttributes(waiter, attributeSet({payRate, years, efficiency}));
    dm->subscribeObjectClassAttributes(waiter, attributeSet({payRate, cheerfulness}), true, L"");
    mine = om->registerObjectInstance(waiter, nullptr);
    theirs = (kPeer << 16) | 1;
    arriveRaw(72, {kPeer, waiter, theirs, waiter});
    arriveRaw(82, {kPeer, theirs, payRate, cheerfulness});
    told();
    sent();
  }

  void arrive(zorv::RTImessage& message) {
    message.setSourceFederate(0, 0);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), kSelf));
  }
  void arriveRaw(unsigned type, const std::vector<unsigned>& ints, const std::string& data = "") {
    zorv::MsgRawData m(static_cast<zorv::MsgRawData::MessageType>(type), ints, static_cast<unsigned>(data.size()),
                       data.empty() ? nullptr : data.data());
    arrive(m);
  }

  // Self's callbacks after everything that arrived so far (a name notice behind them fences).
  Lines told() {
    const std::wstring mark = L"fence" + std::to_wstring(++fences);
    zorv::MsgName fence(zorv::MsgName::TYPE_65, mark, 0, 0);
    arrive(fence);
    EXPECT_TRUE(waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : self.all())
            if (l == "reserved " + narrow(mark)) return true;
          return false;
        },
        10000));
    const Lines all = self.all();
    Lines out;
    for (std::size_t i = seen; i < all.size(); ++i)
      if (all[i].rfind("reserved fence", 0) != 0) out.push_back(all[i]);
    seen = all.size();
    return out;
  }

  // What the scripted CRC received about objects and ownership since the last call; a change of
  // the resign directive sent behind fences it.
  Lines sent() {
    directive = directive == 2 ? 3 : 2;
    lrc->setAutomaticResignDirective(directive);
    ++directives;
    EXPECT_TRUE(crc->waitReceived(138, directives));
    const std::string all = crc->board()->objects;
    Lines lines;
    std::size_t at = objectsSeen;
    while (at < all.size()) {
      const std::size_t end = all.find('\n', at);
      lines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    objectsSeen = all.size();
    return lines;
  }

  // The ownership flags (0x1, 0x3F0000) of one attribute of an object, as its record holds them.
  std::uint32_t flags(std::uint32_t object, std::uint32_t attribute) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::ObjectInstanceLRC* record = om->knownObjects()->getObject(object);
    if (!record) return 0xFFFFFFFF;
    const std::uint32_t mask = 0x3F0001;
    if (attribute == kPriv) return record->getState() & mask;
    zorv::AttributeInstance* a = record->getAttributeInstance(*lrc->fdd(), attribute);
    return a ? (a->getState() & mask) : 0xFFFFFFFF;
  }
  std::uint32_t foreignOwner(std::uint32_t object, std::uint32_t attribute) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::AttributeInstance* a = om->knownObjects()->getObject(object)->getAttributeInstance(*lrc->fdd(), attribute);
    return a ? a->getForeignOwner() : 0xFFFFFFFF;
  }

  std::string S(std::uint32_t v) { return std::to_string(v); }

  Told self;
  zorv::OMmgrLRC* om = nullptr;
  zorv::DMmgrLRC* dm = nullptr;
  std::uint32_t employee = 0, waiter = 0, food = 0, payRate = 0, years = 0, homeNumber = 0, efficiency = 0;
  std::uint32_t cheerfulness = 0, mine = 0, theirs = 0;
  unsigned fences = 0, directive = 1, directives = 0;
  std::size_t seen = 0, objectsSeen = 0;
};

// ---- the services ----

TEST_F(Ownership, EachServiceSendsWhatItListsAndChangesOnlyThoseAttributes) {
  joinSelf();
  const std::string M = S(mine), T = S(theirs), P = S(payRate), Y = S(years), E = S(efficiency);
  // Negotiated divestiture, then its cancellation: the release request survives the cancel.
  om->negotiatedAttributeOwnershipDivestiture(mine, attributeSet({payRate, years}), bytes("nd"));
  EXPECT_EQ(0x80001u, flags(mine, payRate));
  om->cancelNegotiatedAttributeOwnershipDivestiture(mine, attributeSet({years}));
  EXPECT_EQ(0x1u, flags(mine, years));
  // Empty sets: the divestitures, the confirmation, the denial and the cancel still tell the
  // CRC; the acquisitions and the cancel of an acquisition send nothing.
  om->unconditionalAttributeOwnershipDivestiture(mine, {});
  om->negotiatedAttributeOwnershipDivestiture(mine, {}, bytes(""));
  om->confirmDivestiture(mine, {}, bytes("c"));
  om->attributeOwnershipReleaseDenied(mine, {});
  om->cancelNegotiatedAttributeOwnershipDivestiture(mine, {});
  om->attributeOwnershipAcquisition(theirs, {}, bytes("x"));
  om->attributeOwnershipAcquisitionIfAvailable(theirs, {});
  om->cancelAttributeOwnershipAcquisition(theirs, {});
  rti1516e::AttributeHandleSet divested = attributeSet({cheerfulness});
  om->attributeOwnershipDivestitureIfWanted(mine, {}, divested);
  EXPECT_TRUE(divested.empty());
  EXPECT_EQ((Lines{"97 2 " + M + "," + P + "," + Y + "||nd", "112 2 " + M + "," + Y + "||", "96 2 " + M + "||",
                   "97 2 " + M + "||", "102 2 " + M + "||c", "110 2 " + M + "||", "112 2 " + M + "||"}),
            sent());

  // Acquisition: an attribute willing to acquire becomes acquiring and is listed; one already
  // acquiring is left out, and when none is left nothing goes.
  om->attributeOwnershipAcquisitionIfAvailable(theirs, attributeSet({payRate}));
  EXPECT_EQ(0x20000u, flags(theirs, payRate));
  om->attributeOwnershipAcquisitionIfAvailable(theirs, attributeSet({payRate}));  // willing already: not again
  om->attributeOwnershipAcquisition(theirs, attributeSet({payRate}), bytes("a"));
  EXPECT_EQ(0x10000u, flags(theirs, payRate));
  om->attributeOwnershipAcquisition(theirs, attributeSet({payRate, years}), bytes("b"));
  om->attributeOwnershipAcquisition(theirs, attributeSet({payRate, years}), bytes("c"));
  om->cancelAttributeOwnershipAcquisition(theirs, attributeSet({payRate}));
  EXPECT_EQ(0x50000u, flags(theirs, payRate));
  om->cancelAttributeOwnershipAcquisition(theirs, attributeSet({payRate, years}));
  EXPECT_EQ((Lines{"105 2 " + T + "," + P + "||", "104 2 " + T + "," + P + "||a", "104 2 " + T + "," + Y + "||b",
                   "113 2 " + T + "," + P + "||", "113 2 " + T + "," + Y + "||"}),
            sent());

  // Unconditional divestiture of the privilege to delete: the federate no longer holds it.
  om->unconditionalAttributeOwnershipDivestiture(mine, attributeSet({kPriv, efficiency}));
  EXPECT_EQ(0u, flags(mine, kPriv));
  EXPECT_EQ(0u, flags(mine, efficiency));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(0u, om->knownObjects()->getObject(mine)->getPrivilegeToDeleteOwner());
  }
  EXPECT_EQ("DeletePrivilegeNotHeld", thrown([&] { om->deleteObjectInstance(mine, bytes("")); }));
  EXPECT_EQ((Lines{"96 2 " + M + "," + S(kPriv) + "," + E + "||"}), sent());
}

// The refusals of every service, with their texts; a refused call changes nothing and sends
// nothing. Rows run in order: later rows build on the state earlier calls left.
TEST_F(Ownership, EveryRefusalHasItsExceptionAndTextAndChangesNothing) {
  joinSelf();
  const std::uint32_t unknown = (kPeer << 16) | 77, stranger = 0x3FF0001;  // of no class of the FDD
  // An object known as Employee, a class self does not publish.
  const std::uint32_t plain = (kPeer << 16) | 2;
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  arriveRaw(72, {kPeer, employee, plain, employee});
  told();
  // A confirmation request cancelled leaves PayRate of mine in state X; YearsOfService is
  // divesting only.
  om->negotiatedAttributeOwnershipDivestiture(mine, attributeSet({payRate, years}), bytes(""));
  arriveRaw(99, {mine, payRate});
  arriveRaw(100, {mine, payRate});
  EXPECT_EQ((Lines{"confirm " + S(mine) + " " + S(payRate)}), told());
  om->attributeOwnershipAcquisition(theirs, attributeSet({payRate}), bytes(""));
  om->attributeOwnershipAcquisitionIfAvailable(theirs, attributeSet({years}));
  sent();

  const std::string M = S(mine), T = S(theirs), P = S(payRate), Y = S(years), E = S(efficiency), C = S(cheerfulness);
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* exception;
    std::string text;
  } rows[] = {
      {"unknown object", [&] { om->unconditionalAttributeOwnershipDivestiture(unknown, attributeSet({payRate})); },
       "ObjectInstanceNotKnown", "Object instance " + S(unknown) + " is not known"},
      {"attribute of another class first",
       [&] { om->unconditionalAttributeOwnershipDivestiture(mine, attributeSet({efficiency, stranger})); },
       "AttributeNotDefined", "Object instance " + M + " has no attribute " + S(stranger)},
      {"not owned first in handle order",
       [&] { om->unconditionalAttributeOwnershipDivestiture(mine, attributeSet({cheerfulness, stranger})); },
       "AttributeNotOwned", "Attribute " + C + " of object instance " + M + " is not owned"},
      {"divesting already", [&] { om->negotiatedAttributeOwnershipDivestiture(mine, attributeSet({efficiency, years}), bytes("")); },
       "AttributeAlreadyBeingDivested", "Attribute " + Y + " of object instance " + M + " is already being divested"},
      {"confirmation request cancelled", [&] { om->confirmDivestiture(mine, attributeSet({payRate}), bytes("")); },
       "NoAcquisitionPending", "No acquisition is pending for attribute " + P + " of object instance " + M + " any more"},
      {"divesting without a confirmation request", [&] { om->confirmDivestiture(mine, attributeSet({years}), bytes("")); },
       "AttributeDivestitureWasNotRequested",
       "No confirmation of the divestiture of attribute " + Y + " of object instance " + M + " was requested"},
      {"confirm not divesting", [&] { om->confirmDivestiture(mine, attributeSet({efficiency}), bytes("")); },
       "AttributeDivestitureWasNotRequested",
       "No confirmation of the divestiture of attribute " + E + " of object instance " + M + " was requested"},
      {"acquire of an unpublished class", [&] { om->attributeOwnershipAcquisition(plain, {}, bytes("")); },
       "ObjectClassNotPublished", "Object class " + S(employee) + " is not published"},
      {"acquire an unpublished attribute", [&] { om->attributeOwnershipAcquisition(theirs, attributeSet({cheerfulness}), bytes("")); },
       "AttributeNotPublished", "Object class " + S(waiter) + " does not publish attribute " + C},
      {"acquire an owned attribute", [&] { om->attributeOwnershipAcquisition(mine, attributeSet({efficiency}), bytes("")); },
       "FederateOwnsAttributes", "Attribute " + E + " of object instance " + M + " is already owned by the federate"},
      {"if available while acquiring", [&] { om->attributeOwnershipAcquisitionIfAvailable(theirs, attributeSet({payRate})); },
       "AttributeAlreadyBeingAcquired", "Attribute " + P + " of object instance " + T + " is already being acquired"},
      {"if available of an owned one", [&] { om->attributeOwnershipAcquisitionIfAvailable(mine, attributeSet({efficiency})); },
       "FederateOwnsAttributes", "Attribute " + E + " of object instance " + M + " is already owned by the federate"},
      {"deny what is not owned", [&] { om->attributeOwnershipReleaseDenied(theirs, attributeSet({payRate})); },
       "AttributeNotOwned", "Attribute " + P + " of object instance " + T + " is not owned"},
      {"cancel what is not divested",
       [&] { om->cancelNegotiatedAttributeOwnershipDivestiture(mine, attributeSet({efficiency})); },
       "AttributeDivestitureWasNotRequested", "Attribute " + E + " of object instance " + M + " is not being divested"},
      {"cancel an acquisition of an owned one", [&] { om->cancelAttributeOwnershipAcquisition(mine, attributeSet({efficiency})); },
       "AttributeAlreadyOwned", "Attribute " + E + " of object instance " + M + " is already owned by the federate"},
      {"cancel a willing acquisition", [&] { om->cancelAttributeOwnershipAcquisition(theirs, attributeSet({years})); },
       "AttributeAcquisitionWasNotRequested",
       "No acquisition of attribute " + Y + " of object instance " + T + " was requested"},
      {"query an unknown object", [&] { om->queryAttributeOwnership(unknown, payRate); }, "ObjectInstanceNotKnown",
       "Object instance " + S(unknown) + " is not known"},
      {"query an attribute of another class", [&] { om->isAttributeOwnedByFederate(mine, stranger); },
       "AttributeNotDefined", "Object instance " + M + " has no attribute " + S(stranger)},
  };
  const std::uint32_t before[] = {flags(mine, payRate), flags(mine, years), flags(mine, efficiency),
                                  flags(theirs, payRate), flags(theirs, years)};
  for (const Row& row : rows) {
    std::string why;
    EXPECT_EQ(row.exception, thrown(row.call, &why)) << row.what;
    EXPECT_EQ(row.text, why) << row.what;
  }
  const std::uint32_t after[] = {flags(mine, payRate), flags(mine, years), flags(mine, efficiency),
                                 flags(theirs, payRate), flags(theirs, years)};
  EXPECT_EQ(std::vector<std::uint32_t>(std::begin(before), std::end(before)),
            std::vector<std::uint32_t>(std::begin(after), std::end(after)));
  EXPECT_EQ(Lines{}, sent());

  // Divestiture if wanted: the out set keeps the release-requested attributes met before a
  // refusal, though none of them was divested.
  arriveRaw(107, {mine, efficiency});
  told();
  rti1516e::AttributeHandleSet divested = attributeSet({years});
  EXPECT_EQ("AttributeNotOwned",
            thrown([&] { om->attributeOwnershipDivestitureIfWanted(mine, attributeSet({efficiency, cheerfulness}), divested); }));
  EXPECT_EQ(E, handles(divested));
  EXPECT_EQ(0x200001u, flags(mine, efficiency));
  EXPECT_EQ(Lines{}, sent());
}

TEST_F(Ownership, ReleaseRequestsAreDeniedThenDivestedIfWanted) {
  joinSelf();
  const std::string M = S(mine), P = S(payRate), Y = S(years), E = S(efficiency);
  arriveRaw(107, {mine, payRate, efficiency}, "want");
  arriveRaw(107, {mine, payRate, cheerfulness}, "again");  // requested already, or not owned: nothing
  EXPECT_EQ((Lines{"release " + M + " " + P + "," + E + " want"}), told());
  om->attributeOwnershipReleaseDenied(mine, attributeSet({payRate}));
  EXPECT_EQ(0x200001u, flags(mine, payRate));
  // A negotiated divestiture clears the request of what it divests.
  om->negotiatedAttributeOwnershipDivestiture(mine, attributeSet({efficiency}), bytes(""));
  EXPECT_EQ(0x80001u, flags(mine, efficiency));
  rti1516e::AttributeHandleSet divested = attributeSet({years});
  om->attributeOwnershipDivestitureIfWanted(mine, attributeSet({payRate, years, efficiency}), divested);
  EXPECT_EQ(P, handles(divested));
  EXPECT_EQ(0u, flags(mine, payRate));
  EXPECT_EQ((Lines{"110 2 " + M + "," + P + "||", "97 2 " + M + "," + E + "||", "111 2 " + M + "," + P + "||"}),
            sent());
  // The cancel of a release request answers with what it withdrew.
  arriveRaw(107, {mine, years}, "");
  arriveRaw(108, {mine, years, efficiency});
  EXPECT_EQ((Lines{"release " + M + " " + Y + " "}), told());
  EXPECT_EQ(0x1u, flags(mine, years));
  EXPECT_EQ((Lines{"109 2 " + M + "," + Y + "||"}), sent());
}

// ---- notices ----

TEST_F(Ownership, NoticesFilterWhatTheStateAllowsAndAnswerWhatTheyChanged) {
  joinSelf();
  const std::string M = S(mine), T = S(theirs), P = S(payRate), Y = S(years), E = S(efficiency);
  // Confirmation request for two attributes of which one divests: only that one is asked.
  om->negotiatedAttributeOwnershipDivestiture(mine, attributeSet({payRate}), bytes(""));
  arriveRaw(99, {mine, payRate, years});
  EXPECT_EQ((Lines{"confirm " + M + " " + P}), told());
  EXPECT_EQ(0x180001u, flags(mine, payRate));
  // Its cancel answers 101 with what it withdrew; the confirmation is then refused.
  arriveRaw(100, {mine, payRate, years});
  told();
  EXPECT_EQ(0x100001u, flags(mine, payRate));
  EXPECT_EQ("NoAcquisitionPending", thrown([&] { om->confirmDivestiture(mine, attributeSet({payRate}), bytes("")); }));
  // A new request makes it confirmable again; the confirmation releases it.
  arriveRaw(99, {mine, payRate});
  EXPECT_EQ((Lines{"confirm " + M + " " + P}), told());
  om->confirmDivestiture(mine, attributeSet({payRate}), bytes("yes"));
  EXPECT_EQ(0u, flags(mine, payRate));
  Lines lines = sent();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("97 2 " + M + "," + P + "||", lines[0]);
  EXPECT_EQ("101 2 " + M + "," + P + "||", lines[1]);
  EXPECT_EQ("102 2 " + M + "," + P + "||yes", lines[2]);

  // Assumption requests: offered only what is published and neither owned, acquiring nor
  // willing; the tag stays with a filtered copy.
  om->attributeOwnershipAcquisition(theirs, attributeSet({years}), bytes(""));
  arriveRaw(98, {theirs, payRate, years, cheerfulness, efficiency}, "take");
  arriveRaw(98, {theirs, years, cheerfulness}, "none");
  arriveRaw(98, {mine, efficiency}, "mine");
  EXPECT_EQ((Lines{"assume " + T + " " + P + "," + E + " take"}), told());

  // Acquisition answers: 103 makes owned (the privilege to delete with its producer), 106
  // clears what was pending.
  om->attributeOwnershipAcquisitionIfAvailable(theirs, attributeSet({kPriv, efficiency}));
  arriveRaw(103, {theirs, kPriv, years}, "got");
  arriveRaw(106, {theirs, efficiency});
  EXPECT_EQ((Lines{"acquired " + T + " " + S(kPriv) + "," + Y + " got", "unavailable " + T + " " + E}), told());
  EXPECT_EQ(0x1u, flags(theirs, years));
  EXPECT_EQ(0u, flags(theirs, efficiency));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(kSelf, om->knownObjects()->getObject(theirs)->getPrivilegeToDeleteOwner());
  }
  // Cancellation confirmed only for what tries to cancel.
  om->attributeOwnershipAcquisition(theirs, attributeSet({payRate, efficiency}), bytes(""));
  om->cancelAttributeOwnershipAcquisition(theirs, attributeSet({payRate}));
  arriveRaw(114, {theirs, payRate, efficiency});
  EXPECT_EQ((Lines{"cancelled " + T + " " + P}), told());
  EXPECT_EQ(0u, flags(theirs, payRate));
  EXPECT_EQ(0x10000u, flags(theirs, efficiency));
}

TEST_F(Ownership, OwnershipAnswersCallTheirCallbackByOwner) {
  joinSelf();
  const std::string T = S(theirs), P = S(payRate);
  arriveRaw(116, {theirs, payRate, kPeer});
  arriveRaw(116, {theirs, payRate, 0});
  arriveRaw(116, {theirs, payRate, 65535});
  arriveRaw(116, {theirs, payRate});  // one integer short: logged and dropped
  EXPECT_EQ((Lines{"owner " + T + " " + P + " 3", "not owned " + T + " " + P, "rti owns " + T + " " + P}), told());
  om->queryAttributeOwnership(theirs, payRate);
  EXPECT_EQ((Lines{"115 2 " + T + "," + P + "||0"}), sent());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("Message 116 carries 2 integers")) << ltest::lrcLogs();
}

TEST_F(Ownership, ANewOwnerNoticeReaddressesOnlySubscribedAttributesWithAnotherOwner) {
  joinSelf();
  lrc->enableAttributeScopeAdvisorySwitch();
  EXPECT_EQ(kPeer, foreignOwner(theirs, payRate));
  // Owner 4 for PayRate, Cheerfulness (subscribed) and YearsOfService (not subscribed).
  arriveRaw(117, {4, theirs, payRate, years, cheerfulness});
  told();
  EXPECT_EQ(4u, foreignOwner(theirs, payRate));
  EXPECT_EQ(4u, foreignOwner(theirs, cheerfulness));
  // The same owner again changes nothing; an owner no federate can be is refused whole.
  arriveRaw(117, {4, theirs, payRate});
  arriveRaw(117, {1001, theirs, payRate});
  told();
  EXPECT_EQ(4u, foreignOwner(theirs, payRate));
  const std::string logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos, logs.find("Message 117 names federate 1001")) << logs;
}

// Subscribers announced while an attribute is being acquired (the CRC's form ahead of the
// transfer, or a subscriber's own) become its addressees together with the acquisition notice,
// before the federate can update; the CRC's form never overrides a subscriber's own word. An
// acquisition that fails drops them.
TEST_F(Ownership, SubscribersAnnouncedDuringAnAcquisitionBecomeAddresseesWithIt) {
  joinSelf();
  // Addressees of an attribute: "federate:active" in order.
  const auto addressees = [&](std::uint32_t object, std::uint32_t attribute) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::AttributeInstance* a = om->knownObjects()->getObject(object)->getAttributeInstance(*lrc->fdd(), attribute);
    std::string out;
    if (!a->isOwned()) return std::string("not owned");
    for (const auto& p : a->properties()) out += (out.empty() ? "" : ",") + S(p.federate) + (p.active ? ":a" : ":p");
    return out;
  };
  const auto fromSubscriber = [&](std::uint32_t subscriber, const std::vector<unsigned>& ints, const std::string& flags) {
    zorv::MsgRawData m(zorv::MsgRawData::TYPE_70, ints, static_cast<unsigned>(flags.size()), flags.data());
    m.setSourceFederate(0, subscriber);
    const char* packed = m.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, m.packedSize(), kSelf));
  };
  om->attributeOwnershipAcquisition(theirs, attributeSet({years, efficiency}), bytes("want"));
  arriveRaw(70, {5, theirs, 0, years}, "\x80");
  ASSERT_NO_FATAL_FAILURE(fromSubscriber(4, {theirs, 0, years}, std::string("\x00", 1)));
  arriveRaw(70, {4, theirs, 0, years, efficiency}, "\xc0");
  told();
  EXPECT_EQ("not owned", addressees(theirs, years));
  // Years granted: 5 active, 4 passive as it said itself; efficiency unavailable: its held
  // subscriber goes, and a later grant finds none.
  arriveRaw(103, {theirs, years}, "yours");
  arriveRaw(106, {theirs, efficiency});
  EXPECT_EQ((Lines{"acquired " + S(theirs) + " " + S(years) + " yours", "unavailable " + S(theirs) + " " + S(efficiency)}),
            told());
  EXPECT_EQ("5:a,4:p", addressees(theirs, years));
  om->attributeOwnershipAcquisition(theirs, attributeSet({efficiency}), bytes("again"));
  arriveRaw(103, {theirs, efficiency}, "later");
  told();
  EXPECT_EQ("", addressees(theirs, efficiency));
  // An attribute owned already takes the CRC's form at once; one neither owned nor acquired
  // ignores it.
  arriveRaw(70, {7, mine, 0, payRate}, "\x80");
  arriveRaw(70, {7, theirs, 0, cheerfulness}, "\x80");
  told();
  EXPECT_EQ("7:a", addressees(mine, payRate));
  EXPECT_EQ("not owned", addressees(theirs, cheerfulness));
}

// Notices with fewer integers than their form needs are dropped, at the exact limit.
TEST_F(Ownership, NoticesWithoutTheirObjectAreDroppedAtTheirExactLimits) {
  joinSelf();
  om->negotiatedAttributeOwnershipDivestiture(mine, attributeSet({payRate}), bytes(""));
  sent();
  struct Row {
    unsigned type;
    std::vector<unsigned> ints;
  } rows[] = {{98, {}}, {99, {}}, {100, {}}, {103, {}}, {106, {}}, {107, {}}, {108, {}}, {114, {}}, {117, {4}},
              // Exactly enough: the object alone (or owner and object) passes no attribute.
              {98, {theirs}}, {99, {mine}}, {107, {mine}}, {103, {theirs}}, {117, {4, theirs}},
              // An unknown object is logged and dropped.
              {99, {(kPeer << 16) | 99, payRate}}};
  for (const Row& row : rows) arriveRaw(row.type, row.ints);
  EXPECT_EQ(Lines{}, told());
  EXPECT_EQ(0x80001u, flags(mine, payRate));
  EXPECT_EQ(Lines{}, sent());
  const std::string logs = ltest::lrcLogs();
  for (unsigned type : {98u, 99u, 100u, 103u, 106u, 107u, 108u, 114u})
    EXPECT_NE(std::string::npos, logs.find("Message " + std::to_string(type) + " carries 0 integers")) << type;
  EXPECT_NE(std::string::npos, logs.find("Message 117 carries 1 integers")) << logs;
  EXPECT_NE(std::string::npos, logs.find("Object instance " + S((kPeer << 16) | 99) + " is not known")) << logs;
}

TEST_F(Ownership, AFederateInternalErrorFromTheCallbackLeavesTheConfirmationRequested) {
  joinSelf();
  self.throwFromConfirm = true;
  om->negotiatedAttributeOwnershipDivestiture(mine, attributeSet({payRate}), bytes(""));
  arriveRaw(99, {mine, payRate});
  EXPECT_EQ((Lines{"confirm " + S(mine) + " " + S(payRate)}), told());
  EXPECT_FALSE(lrc->isInCallback());
  EXPECT_EQ(0x180001u, flags(mine, payRate));
}

// ---- resignation and unpublication ----

TEST_F(Ownership, ResignActionsAreCheckedAgainstWhatIsOwnedAndAcquired) {
  joinSelf();
  const std::string M = S(mine);
  struct Row {
    unsigned action;
    const char* exception;
  };
  auto check = [&](const char* state, std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
      std::string why;
      EXPECT_EQ(row.exception, thrown(
                                   [&] {
                                     std::lock_guard<std::mutex> lock(lrc->stateMutex());
                                     om->divestOwnershipLRC(row.action);
                                   },
                                   &why))
          << state << " " << row.action;
      const std::string exception = row.exception;
      if (exception == "FederateOwnsAttributes" || exception == "OwnershipAcquisitionPending") {
        EXPECT_NE(std::string::npos, why.find(M)) << why;
      }
    }
  };
  // Owning mine with its privilege to delete, acquiring nothing.
  check("owns", {{0, ""}, {1, ""}, {2, "FederateOwnsAttributes"}, {3, ""}, {4, ""}, {5, "FederateOwnsAttributes"},
                 {6, "InvalidResignAction"}});
  // Attributes of mine without its privilege to delete.
  om->unconditionalAttributeOwnershipDivestiture(mine, attributeSet({kPriv}));
  check("no privilege", {{1, "FederateOwnsAttributes"}, {3, ""}, {4, ""}});
  // Acquiring the privilege of mine back, nothing else acquired.
  om->attributeOwnershipAcquisition(mine, attributeSet({kPriv}), bytes(""));
  check("acquiring", {{0, "OwnershipAcquisitionPending"}, {1, "OwnershipAcquisitionPending"},
                      {2, "FederateOwnsAttributes"}, {3, "OwnershipAcquisitionPending"}, {4, ""},
                      {5, "OwnershipAcquisitionPending"}});
  // Holding only the privilege to delete: NO_ACTION refuses all the same.
  arriveRaw(103, {mine, kPriv});
  told();
  om->unconditionalAttributeOwnershipDivestiture(mine, attributeSet({payRate, years, efficiency}));
  check("privilege only", {{5, "FederateOwnsAttributes"}, {2, "FederateOwnsAttributes"}, {1, ""}, {0, ""}});
  EXPECT_EQ(kSelf, [&] {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return om->knownObjects()->getObject(mine)->getPrivilegeToDeleteOwner();
  }());

  // Through the resignation itself: the refusal keeps the federate joined, with the text.
  std::string why;
  EXPECT_EQ("FederateOwnsAttributes", thrown([&] { lrc->resignFederationExecution(5, false); }, &why));
  EXPECT_EQ("The federate still owns object instance " + M + " or attributes of it", why);
  EXPECT_TRUE(lrc->isJoined());
  lrc->resignFederationExecution(1, false);
  EXPECT_FALSE(lrc->isJoined());
  EXPECT_TRUE(crc->waitReceived(16, 1));
  EXPECT_EQ(1u, crc->board()->lastResign.load());
}

TEST_F(Ownership, UnpublishingRefusesPendingAcquisitionsAndGivesUpWhatItNoLongerPublishes) {
  joinSelf();
  om->attributeOwnershipAcquisition(theirs, attributeSet({years}), bytes(""));
  const rti1516e::AttributeHandleSet yearsOnly = attributeSet({years});
  EXPECT_EQ("OwnershipAcquisitionPending", thrown([&] { dm->unpublishObjectClassAttributes(waiter, &yearsOnly); }));
  // PayRate is not acquired anywhere: unpublishing it gives it up on mine.
  const rti1516e::AttributeHandleSet payRateOnly = attributeSet({payRate});
  dm->unpublishObjectClassAttributes(waiter, &payRateOnly);
  EXPECT_EQ(0u, flags(mine, payRate));
  EXPECT_EQ(0x1u, flags(mine, years));
  // The whole class: the privilege to delete goes wherever this federate holds it, on the
  // object it registered and on the one whose privilege it acquired.
  om->cancelAttributeOwnershipAcquisition(theirs, attributeSet({years}));
  arriveRaw(114, {theirs, years});
  told();
  om->attributeOwnershipAcquisitionIfAvailable(theirs, attributeSet({kPriv}));
  arriveRaw(103, {theirs, kPriv});
  told();
  ASSERT_TRUE(om->isAttributeOwnedByFederate(theirs, kPriv));
  dm->unpublishObjectClassAttributes(waiter, nullptr);
  EXPECT_EQ(0u, flags(mine, kPriv));
  EXPECT_EQ(0u, flags(mine, years));
  EXPECT_EQ(0u, flags(mine, efficiency));
  EXPECT_EQ(0u, flags(theirs, kPriv));
  EXPECT_FALSE(om->isAttributeOwnedByFederate(theirs, kPriv));
  sent();
  for (const auto& object : {mine, theirs})
    EXPECT_EQ("DeletePrivilegeNotHeld", thrown([&] { om->deleteObjectInstance(object, bytes("")); })) << object;
  EXPECT_EQ(Lines{}, sent());
}

// Unpublishing the privilege to delete by name releases it where this federate holds it and
// leaves the object of another federate that it does not hold as it was.
TEST_F(Ownership, UnpublishingThePrivilegeToDeleteReleasesItWhereverItIsHeld) {
  joinSelf();
  om->attributeOwnershipAcquisitionIfAvailable(theirs, attributeSet({kPriv}));
  arriveRaw(103, {theirs, kPriv});
  told();
  const hlaapi::AttributeHandleSet privilege = attributeSet({kPriv});
  dm->unpublishObjectClassAttributes(waiter, &privilege);
  sent();
  for (const auto& object : {mine, theirs}) {
    EXPECT_EQ(0u, flags(object, kPriv)) << object;
    EXPECT_EQ("DeletePrivilegeNotHeld", thrown([&] { om->deleteObjectInstance(object, bytes("")); })) << object;
  }
  EXPECT_EQ(0x1u, flags(mine, payRate));
  EXPECT_EQ(Lines{}, sent());
}

}  // namespace
