// Declarations of the 2000 interface from federates of this process (zorvlink and the standard
// headers) against crc: every declaration service asks for the connection and the join first,
// the refusals of each with their exceptions and texts, the whole-class forms against those with
// an attribute set, and the relevance advisories that reach the 2000 callbacks under both
// callback models, per switch.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using a2000::narrow;
using a2000::Recorder;
using a2000::thrown;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

// The encoded form of a class handle (kind 2 object class, 3 interaction class).
rti1516::VariableLengthData encoded(unsigned kind, unsigned id) {
  unsigned char bytes[8] = {};
  const unsigned tag = 0x16AE0000u + kind;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(tag >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  return rti1516::VariableLengthData(bytes, 8);
}

// The ints that crc logged for each received message of the type, in order ("3, 4, 5").
std::vector<std::string> loggedInts(const std::string& log, unsigned type) {
  std::vector<std::string> all;
  const std::string head = "Message type " + std::to_string(type) + ",";
  for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const std::size_t open = line.find("ints [");
    all.push_back(open == std::string::npos ? "?" : line.substr(open + 6, line.find(']', open) - open - 6));
  }
  return all;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string id(const rti1516::ObjectClassHandle& h) { return narrow(h.toString()); }
std::string id(const rti1516::InteractionClassHandle& h) { return narrow(h.toString()); }
std::string id(const rti1516::AttributeHandle& h) { return narrow(h.toString()); }

// One federate of the test: its ambassador, what it is told, its callback model.
struct Member {
  Recorder told;
  std::unique_ptr<rti1516::RTIambassador> rti;
  rti1516::CallbackModel model = rti1516::HLA_EVOKED;

  // Waits (delivering callbacks under HLA_EVOKED) until a line starting with the text is told.
  bool hears(const std::string& line) {
    return waitUntil(
        [&] {
          if (model == rti1516::HLA_EVOKED) rti->evokeMultipleCallbacks(0.01, 0.05);
          return told.saw(line);
        },
        10000);
  }
};

class Declarations2000 : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    harbour = a2000::wide(federation->file("harbour.xml"));
    ASSERT_TRUE(zorv::test::writeTextFile(federation->file("harbour.xml"), a2000::kHarbourDocument));
  }

  void TearDown() override {
    leave();
    federation.reset();
  }

  // Every member resigns, the first destroys the federation execution, all are deleted.
  void leave() {
    for (auto& m : members) thrown([&] { m->rti->resignFederationExecution(rti1516::NO_ACTION); });
    if (!members.empty()) thrown([&] { members[0]->rti->destroyFederationExecution(L"Harbour"); });
    members.clear();
  }

  Member& join(const std::wstring& name, rti1516::CallbackModel model) {
    auto m = std::make_unique<Member>();
    m->model = model;
    m->rti = a2000::connectedAmbassador(m->told, model);
    if (members.empty()) m->rti->createFederationExecution(L"Harbour", harbour);
    m->rti->joinFederationExecution(L"Pilot", L"Harbour", name);
    members.push_back(std::move(m));
    return *members.back();
  }

  // Everything `from` did before reaches `to` ahead of a synchronization point that `from`
  // registers for `to` alone: crc answers in the order it reads.
  bool fence(Member& from, Member& to, rti1516::FederateHandle toHandle) {
    const std::wstring label = L"fence" + std::to_wstring(++fences);
    from.rti->registerFederationSynchronizationPoint(label, rti1516::VariableLengthData(), {toHandle});
    return to.hears("announced " + narrow(label));
  }

  std::unique_ptr<Federation> federation;
  std::wstring harbour;
  std::vector<std::unique_ptr<Member>> members;
  int fences = 0;
};

TEST_F(Declarations2000, EveryServiceAsksForTheConnectionAndTheJoinFirst) {
  const rti1516::ObjectClassHandle noClass;
  const rti1516::InteractionClassHandle noInteraction;
  const rti1516::AttributeHandleSet none;
  Recorder told;
  auto rti = a2000::makeAmbassador();
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"publishObjectClassAttributes", [&] { rti->publishObjectClassAttributes(noClass, none); }},
      {"unpublishObjectClass", [&] { rti->unpublishObjectClass(noClass); }},
      {"unpublishObjectClassAttributes", [&] { rti->unpublishObjectClassAttributes(noClass, none); }},
      {"publishInteractionClass", [&] { rti->publishInteractionClass(noInteraction); }},
      {"unpublishInteractionClass", [&] { rti->unpublishInteractionClass(noInteraction); }},
      {"subscribeObjectClassAttributes", [&] { rti->subscribeObjectClassAttributes(noClass, none, true, L"x"); }},
      {"unsubscribeObjectClass", [&] { rti->unsubscribeObjectClass(noClass); }},
      {"unsubscribeObjectClassAttributes", [&] { rti->unsubscribeObjectClassAttributes(noClass, none); }},
      {"subscribeInteractionClass", [&] { rti->subscribeInteractionClass(noInteraction, true); }},
      {"unsubscribeInteractionClass", [&] { rti->unsubscribeInteractionClass(noInteraction); }},
  };
  for (const char* stage : {"NotConnected", "FederateNotExecutionMember"}) {
    if (std::string(stage) == "FederateNotExecutionMember") rti->connect(told, L"", rti1516::HLA_EVOKED);
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " " + stage);
      EXPECT_EQ(stage, thrown(call));
    }
  }
  // Nothing reached crc.
  for (unsigned type = 48; type <= 55; ++type) EXPECT_TRUE(loggedInts(federation->crcLog(), type).empty()) << type;
  rti->disconnect();
}

TEST_F(Declarations2000, RefusalsCarryTheirExceptionAndText) {
  Member& m = join(L"pilot", rti1516::HLA_EVOKED);
  rti1516::RTIambassador& rti = *m.rti;
  const rti1516::ObjectClassHandle ship = rti.getObjectClassHandle(L"Ship");
  const rti1516::ObjectClassHandle tug = rti.getObjectClassHandle(L"Ship.Tug");
  const rti1516::AttributeHandle position = rti.getAttributeHandle(ship, L"Position");
  const rti1516::AttributeHandle power = rti.getAttributeHandle(tug, L"Power");
  const rti1516::InteractionClassHandle signal = rti.getInteractionClassHandle(L"Signal");
  const rti1516::ObjectClassHandle farClass = rti.decodeObjectClassHandle(encoded(2, 9999));
  const rti1516::InteractionClassHandle farInteraction = rti.decodeInteractionClassHandle(encoded(3, 9999));
  const rti1516::ObjectClassHandle noClass;
  const rti1516::AttributeHandleSet none;
  const rti1516::AttributeHandleSet pos{position};
  const rti1516::AttributeHandleSet posAndPower{position, power};
  const std::string inShip = "Object class " + id(ship) + " has no attribute " + id(power);

  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
    std::string text;
  };
  const Row rows[] = {
      {"publish, class not defined", [&] { rti.publishObjectClassAttributes(farClass, pos); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      {"unpublish class, invalid handle", [&] { rti.unpublishObjectClass(noClass); }, "ObjectClassNotDefined",
       "Invalid object class handle 4294967295"},
      {"unpublish attributes, not defined", [&] { rti.unpublishObjectClassAttributes(farClass, none); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      {"subscribe, class not defined", [&] { rti.subscribeObjectClassAttributes(farClass, pos, true, L""); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      {"unsubscribe class, not defined", [&] { rti.unsubscribeObjectClass(farClass); }, "ObjectClassNotDefined",
       "Invalid object class handle 9999"},
      {"unsubscribe attributes, invalid handle", [&] { rti.unsubscribeObjectClassAttributes(noClass, pos); },
       "ObjectClassNotDefined", "Invalid object class handle 4294967295"},
      // A subclass's attribute is not one of the class.
      {"publish, attribute not defined", [&] { rti.publishObjectClassAttributes(ship, posAndPower); },
       "AttributeNotDefined", inShip},
      {"unpublish, attribute not defined", [&] { rti.unpublishObjectClassAttributes(ship, posAndPower); },
       "AttributeNotDefined", inShip},
      {"subscribe, attribute not defined", [&] { rti.subscribeObjectClassAttributes(ship, posAndPower, true, L""); },
       "AttributeNotDefined", inShip},
      {"unsubscribe, attribute not defined", [&] { rti.unsubscribeObjectClassAttributes(ship, posAndPower); },
       "AttributeNotDefined", inShip},
      // A document of the 2000 form names no update rate.
      {"subscribe, any designator", [&] { rti.subscribeObjectClassAttributes(ship, pos, true, L"Slow"); },
       "InvalidUpdateRateDesignator", "No update rate named Slow"},
      {"publish interaction, not defined", [&] { rti.publishInteractionClass(farInteraction); },
       "InteractionClassNotDefined", "Invalid interaction class handle 9999"},
      {"unpublish interaction, not defined", [&] { rti.unpublishInteractionClass(farInteraction); },
       "InteractionClassNotDefined", "Invalid interaction class handle 9999"},
      {"subscribe interaction, not defined", [&] { rti.subscribeInteractionClass(farInteraction, false); },
       "InteractionClassNotDefined", "Invalid interaction class handle 9999"},
      {"unsubscribe interaction, not defined", [&] { rti.unsubscribeInteractionClass(farInteraction); },
       "InteractionClassNotDefined", "Invalid interaction class handle 9999"},
      // Calls that change nothing.
      {"publish an empty set", [&] { rti.publishObjectClassAttributes(ship, none); }, "", ""},
      {"unpublish a class never published", [&] { rti.unpublishObjectClass(tug); }, "", ""},
      {"unsubscribe a class never subscribed", [&] { rti.unsubscribeObjectClass(tug); }, "", ""},
      {"unpublish an interaction never published", [&] { rti.unpublishInteractionClass(signal); }, "", ""},
      {"unsubscribe an interaction never subscribed", [&] { rti.unsubscribeInteractionClass(signal); }, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    EXPECT_EQ(row.exception, thrown(row.call, &text));
    EXPECT_EQ(row.text, text);
  }
  // Nothing reached crc; the refused subscription with a designator was refused whole.
  for (unsigned type = 48; type <= 55; ++type) EXPECT_TRUE(loggedInts(federation->crcLog(), type).empty()) << type;
}

// The whole-class forms name the class alone; the forms with a set name its attributes, also
// when the set holds every attribute of the class.
TEST_F(Declarations2000, TheWholeClassFormsAreNotTheFormsWithEveryAttribute) {
  Member& m = join(L"pilot", rti1516::HLA_EVOKED);
  rti1516::RTIambassador& rti = *m.rti;
  const rti1516::ObjectClassHandle ship = rti.getObjectClassHandle(L"Ship");
  const rti1516::AttributeHandle position = rti.getAttributeHandle(ship, L"Position");
  const rti1516::AttributeHandle cargo = rti.getAttributeHandle(ship, L"Cargo");
  const rti1516::AttributeHandleSet both{position, cargo};
  const std::string c = id(ship), p = id(position), k = id(cargo);
  const std::string pk = std::stoul(p) < std::stoul(k) ? p + ", " + k : k + ", " + p;

  rti.publishObjectClassAttributes(ship, both);
  rti.unpublishObjectClassAttributes(ship, both);
  rti.publishObjectClassAttributes(ship, both);
  rti.unpublishObjectClass(ship);
  // A subscription named attribute by attribute ends with its last attribute; the class
  // form ends what is left at once.
  rti.subscribeObjectClassAttributes(ship, both, false, L"");
  rti.unsubscribeObjectClassAttributes(ship, {position});
  rti.unsubscribeObjectClass(ship);
  // Declarations go without an answer; the list request behind them is read after them.
  rti.listFederationExecutions();
  ASSERT_TRUE(m.hears("list Harbour"));
  const std::string log = federation->crcLog();
  EXPECT_EQ((std::vector<std::string>{c + ", " + pk, c + ", " + pk}), loggedInts(log, 48)) << log;
  EXPECT_EQ((std::vector<std::string>{c + ", " + pk, c}), loggedInts(log, 49)) << log;
  EXPECT_EQ((std::vector<std::string>{c + ", " + pk}), loggedInts(log, 50)) << log;
  EXPECT_EQ((std::vector<std::string>{c + ", " + p, c}), loggedInts(log, 51)) << log;
}

// A publisher hears of the first and the last subscriber while its switches are on, under
// either callback model, through the 2000 callbacks; with the switches off it hears nothing.
TEST_F(Declarations2000, AdvisoriesReachThe2000CallbacksUnderBothModels) {
  struct Case {
    rti1516::CallbackModel publisher;
    rti1516::CallbackModel subscriber;
  };
  for (const Case& c : {Case{rti1516::HLA_IMMEDIATE, rti1516::HLA_EVOKED}, Case{rti1516::HLA_EVOKED, rti1516::HLA_IMMEDIATE}}) {
    SCOPED_TRACE(c.publisher == rti1516::HLA_IMMEDIATE ? "publisher immediate" : "publisher evoked");
    leave();
    Member& pub = join(L"pub", c.publisher);
    Member& sub = join(L"sub", c.subscriber);
    const rti1516::FederateHandle pubHandle = sub.rti->getFederateHandle(L"pub");
    const rti1516::ObjectClassHandle ship = pub.rti->getObjectClassHandle(L"Ship");
    const rti1516::AttributeHandleSet position{pub.rti->getAttributeHandle(ship, L"Position")};
    const rti1516::InteractionClassHandle signal = pub.rti->getInteractionClassHandle(L"Signal");
    // Whatever the document's switches, both are on from here.
    thrown([&] { pub.rti->enableObjectClassRelevanceAdvisorySwitch(); });
    thrown([&] { pub.rti->enableInteractionRelevanceAdvisorySwitch(); });
    pub.rti->publishObjectClassAttributes(ship, position);
    pub.rti->publishInteractionClass(signal);

    sub.rti->subscribeObjectClassAttributes(ship, position, true, L"");
    sub.rti->subscribeInteractionClass(signal, true);
    EXPECT_TRUE(pub.hears("start " + id(ship))) << federation->crcLog();
    EXPECT_TRUE(pub.hears("on " + id(signal)));
    // The federate's own report of a failure ends in the LRC's log.
    const std::string reported = "The federate's callback stopRegistrationForObjectClass reported an exception";
    const std::size_t reports = count(a2000::lrcLogs(), reported);
    pub.told.throwKind = 1;
    sub.rti->unsubscribeObjectClass(ship);
    EXPECT_TRUE(pub.hears("stop " + id(ship)));
    EXPECT_TRUE(waitUntil([&] { return count(a2000::lrcLogs(), reported) == reports + 1; }, 10000));
    pub.told.throwKind = 0;
    sub.rti->unsubscribeInteractionClass(signal);
    EXPECT_TRUE(pub.hears("off " + id(signal)));

    // Switched off, the publisher is told nothing of a new subscriber.
    pub.rti->disableObjectClassRelevanceAdvisorySwitch();
    pub.rti->disableInteractionRelevanceAdvisorySwitch();
    const std::size_t before = pub.told.lines().size();
    sub.rti->subscribeObjectClassAttributes(ship, position, true, L"");
    sub.rti->subscribeInteractionClass(signal, true);
    ASSERT_TRUE(fence(sub, pub, pubHandle));
    const std::vector<std::string> lines = pub.told.lines();
    EXPECT_EQ((std::vector<std::string>{"announced fence" + std::to_string(fences)}),
              std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()));
  }
}

}  // namespace
