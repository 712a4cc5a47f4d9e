// The declaration manager of a joined LRC against the scripted CRC process, on the Restaurant
// FDD: the services with the tables they leave and the messages the CRC gets, the refusals,
// the subscriber notices with the interaction advisories per switch, the registration
// advisories, the monitoring answers, the saved block, resign and the reporting switch.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/objects/DMmgrLRC.h"
#include "tests/support/Process.h"

using ltest::FederationFixture;
using ltest::kQuickConfig;
using ltest::thrown;
using zorv::DMmgrLRC;
using zorv::test::waitUntil;

namespace {

// Bit 31 of a class id marks an active subscription, and the lower bits keep the class. It appears
// both in the messages the CRC receives (50, 54) and in the notices sent to the LRC (56), so a
// passive subscription is the bare class id.
constexpr std::uint32_t kActive = 0x80000000u;
// Attribute id of HLAprivilegeToDeleteObject. The listing test looks the attribute up by name at
// Food and expects this same id back.
constexpr std::uint32_t kPriv = 1;

// Builds a handle set from raw ids. The order inside the braces is lost: set({years, payRate}) is
// expected on the wire as payRate, years, so the expected messages list attributes in the order of
// the handle set and not of the call.
rti1516e::AttributeHandleSet set(std::initializer_list<std::uint32_t> ids) {
  rti1516e::AttributeHandleSet out;
  for (std::uint32_t id : ids) out.insert(rti1516e::AttributeHandleFriend::create(id));
  return out;
}

// Renders one message the way the scripted CRC logs it, so that whole strings can be compared:
// line(48, {5, 7}) gives "48 5,7" and a newline. Lines can be concatenated to describe several
// messages, as the last test does.
std::string line(unsigned type, std::initializer_list<std::uint32_t> values) {
  std::string text = std::to_string(type) + " ";
  bool first = true;
  for (std::uint32_t v : values) {
    text += (first ? "" : ",") + std::to_string(v);
    first = false;
  }
  return text + "\n";
}

// Fixture that observes the declaration manager from three sides: sent() for messages that reached
// the CRC, tables() and subscribers() for the state held in the LRC, told() for callbacks. sent()
// and told() return just what is new since their last call, so a test that wants to ignore its own
// setup calls them once and discards the result.
class Declarations : public FederationFixture {
 protected:
  // Connected and joined as "self" to Restaurant with handle 2.
  void joined() {
    // The federation has to exist before the join, and the ids below are looked up in the FDD of
    // the joined federation.
    start(kQuickConfig);
    create();
    // Fixes the handle the CRC hands out at the join. The monitoring test relies on it: it expects
    // 2 as the answering federate and builds the upper half of a refusal code from it.
    crc->board()->fixedFederate = 2;
    lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
    dm = stack->declarationManager();
    ASSERT_NE(nullptr, dm);
    employee = lrc->getObjectClassId(L"Employee");
    waiter = lrc->getObjectClassId(L"Employee.Waiter");
    food = lrc->getObjectClassId(L"Food");
    // PayRate, YearsOfService and HomeNumber are looked up at Employee, but the tests also use
    // payRate at Employee.Waiter: an inherited attribute keeps its id in the subclass. Efficiency
    // is found at Waiter, and naming it at Employee is what provokes AttributeNotDefined.
    payRate = lrc->getAttributeId(employee, L"PayRate");
    years = lrc->getAttributeId(employee, L"YearsOfService");
    homeNumber = lrc->getAttributeId(employee, L"HomeNumber");
    efficiency = lrc->getAttributeId(waiter, L"Efficiency");
    transactions = lrc->getInteractionClassId(L"CustomerTransactions");
    seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
    orderTaken = lrc->getInteractionClassId(L"CustomerTransactions.OrderTaken");
    kids = lrc->getInteractionClassId(L"CustomerTransactions.OrderTaken.FromKidsMenu");
    adults = lrc->getInteractionClassId(L"CustomerTransactions.OrderTaken.FromAdultMenu");
    pays = lrc->getInteractionClassId(L"CustomerTransactions.CustomerPays");
    // The return value is the index of the rate, which is what the subscription tables hold; the
    // rate value itself goes to the second argument and is not examined. Index 0 stands for a
    // subscription without a rate name.
    hi = lrc->fdd()->getUpdateRateValue(L"Hi", rate);
    low = lrc->fdd()->getUpdateRateValue(L"Low", rate);
  }

  // The declarations the scripted CRC received since the last call, one line each. A change
  // of the resign directive sent behind them fences them: the CRC reads its ring in order.
  std::string sent() {
    // Alternates between 2 and 3, starting from 1, so that consecutive calls differ and each one
    // is a change worth sending. The same value twice would be no change and could leave the wait
    // below without its message.
    directive = directive == 2 ? 3 : 2;
    lrc->setAutomaticResignDirective(directive);
    ++fences;
    // The count is cumulative over the test, hence the running number of fences instead of 1. A
    // test that changed the directive by itself would put this count out of step.
    EXPECT_TRUE(crc->waitReceived(138, fences));
    // The board's text only grows, and seen is the offset up to which it has been reported. One
    // copy is taken so that the part returned and the new offset come from the same state.
    const std::string all = crc->board()->declarations;
    const std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }

  // The manager's tables: "P class[*] attributes" per published object class (* the implied
  // privilege), "S class attribute(a|p rate)..." per subscribed one, "IP class" and
  // "IS class(a|p)" per interaction class; names as the FDD stores them.
  std::string tables() {
    // The manager's lookups are made under the state mutex. It is a plain std::mutex, so a caller
    // must not hold it already; the saved block test unlocks before it calls this method.
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::FDDmanager& fdd = *lrc->fdd();
    std::vector<std::string> parts;
    // Classes are visited by ascending id, and each kind of declaration has its own pass. The text
    // therefore depends on the state alone and not on the order in which a test made its
    // declarations.
    for (std::uint32_t c = 0; c < fdd.getObjectClassCount(); ++c) {
      if (const zorv::ObjectClassPublication* p = dm->findObjectClassPublication(c)) {
        std::string text = "P " + ltest::narrow(fdd.getObjectClassName(c)) + (p->isPrivilegeImplied() ? "*" : "");
        for (std::uint32_t a : p->attributes()) text += " " + ltest::narrow(fdd.getAttributeName(a));
        parts.push_back(text);
      }
    }
    for (std::uint32_t c = 0; c < fdd.getObjectClassCount(); ++c) {
      if (const zorv::ObjectClassSubscriptionLRC* s = dm->findObjectClassSubscription(c)) {
        std::string text = "S " + ltest::narrow(fdd.getObjectClassName(c));
        for (const auto& e : s->entries()) {
          bool active = false;
          std::uint32_t rateIndex = 0;
          zorv::SubscriptionRegionSet* regions = nullptr;
          // Fills active, rateIndex and regions for one attribute. The region set is required by
          // the signature but is not part of the text.
          s->getAttributeSubscription(e.first, active, rateIndex, regions);
          text += " " + ltest::narrow(fdd.getAttributeName(e.first)) + "(" + (active ? "a" : "p") + " " +
                  std::to_string(rateIndex) + ")";
        }
        parts.push_back(text);
      }
    }
    for (std::uint32_t c = 0; c < fdd.getInteractionCount(); ++c)
      if (dm->findPublishedInteraction(c)) parts.push_back("IP " + ltest::narrow(fdd.getInteractionClassName(c)));
    for (std::uint32_t c = 0; c < fdd.getInteractionCount(); ++c) {
      // A record alone does not mean a subscription: after a join the lookup returns one even for
      // a class nobody subscribed, as the resign test shows. isSubscribed() has to decide. For
      // publications, by contrast, a non-null result is enough.
      const zorv::IntClassSubscriptionLRC* s = dm->findSubscribedInteraction(c);
      if (s && s->isSubscribed())
        parts.push_back("IS " + ltest::narrow(fdd.getInteractionClassName(c)) +
                        (s->isActivelySubscribed() ? "(a)" : "(p)"));
    }
    std::string all;
    for (const std::string& p : parts) all += (all.empty() ? "" : "; ") + p;
    return all;
  }

  // The subscribers recorded on a published interaction class: "federate:class(a|p) ...".
  std::string subscribers(std::uint32_t interactionClass) {
    // Takes the state mutex as tables() does, so the same rule holds for callers.
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::IntClassPublicationLRC* p = dm->findPublishedInteraction(interactionClass);
    if (!p) return "not published";
    // The on or off state is printed beside the subscribers so that a row can check both at once:
    // "off 8:12p" is a class 12 with one passive subscriber, federate 8. Subscribers appear in the
    // order the publication stores them, which the expected texts show to be order of arrival; a
    // replaced record keeps its place.
    std::string text = p->areInteractionsOn() ? "on" : "off";
    for (const auto& s : p->subscribers())
      text += " " + std::to_string(s.first) + ":" + std::to_string(s.second.subscribedClass) +
              (s.second.active ? "a" : "p");
    return text;
  }

  // Lets a table row name the switch position it needs without knowing the current one. Setting
  // the switch to the position it already has raises an RTI exception, which is absorbed here.
  void setInteractionAdvisory(bool on) {
    try {
      if (on)
        lrc->enableInteractionRelevanceAdvisorySwitch();
      else
        lrc->disableInteractionRelevanceAdvisorySwitch();
    } catch (const rti1516e::Exception&) {
      // Already so.
    }
  }

  // The callbacks told since the last call.
  std::vector<std::string> told() {
    // Whatever is queued now is delivered: the queue empties before the wait ends.
    waitUntil(
        [&] {
          // The lambda both delivers callbacks and tests whether any are left, so each poll makes
          // progress. It cannot wait for a callback that is not queued yet; callers first make
          // sure that the input thread has handled the message, which is what notice() is for.
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          return lrc->countQueuedCallbacks() == 0;
        },
        5000);
    const std::vector<std::string> all = federate.lines();
    // toldSeen counts lines already returned, so each test step sees its own callbacks and nothing
    // from earlier steps.
    std::vector<std::string> fresh(all.begin() + static_cast<long>(toldSeen), all.end());
    toldSeen = all.size();
    return fresh;
  }

  // Sends a notice and waits until the input thread has dealt with it: a monitoring request
  // sent behind it is answered only after it.
  void notice(unsigned type, std::uint32_t value1, std::uint32_t value2) {
    ASSERT_TRUE(crc->send(type, "", {value1, value2}));
    // The counter is read before the request goes out, so the wait is for one more answer than
    // before. Read after the request, it might already include that answer and the wait would time
    // out.
    const unsigned before = crc->board()->received[200].load();
    ASSERT_TRUE(crc->send(199));
    ASSERT_TRUE(crc->waitReceived(200, before + 1));
  }

  std::string h(std::uint32_t id) { return std::to_string(id); }

  // Null until joined() or the test itself sets it. The same pointer stays in use after a resign
  // and a second join.
  DMmgrLRC* dm = nullptr;
  std::uint32_t employee = 0, waiter = 0, food = 0, payRate = 0, years = 0, homeNumber = 0, efficiency = 0;
  std::uint32_t transactions = 0, seated = 0, orderTaken = 0, kids = 0, adults = 0, pays = 0;
  std::uint32_t hi = 0, low = 0;
  double rate = 0;
  // directive is the value last sent as a fence, and fences the number of fences so far. Both
  // belong to sent().
  unsigned directive = 1, fences = 0;
  // Two read positions in different units: seen counts characters of the CRC's declaration text,
  // toldSeen counts lines of the federate's callback record.
  std::size_t seen = 0, toldSeen = 0;
};

// ---- the services ----

struct ServiceRow {
  // Names the row in the failure output. Rows run in sequence against one manager, so each starts
  // from the tables the previous row left; inserting or moving a row changes what the later ones
  // must expect.
  const char* what;
  // The lambdas capture the test's locals by reference and run later in the loop, so the locals
  // they use have to be declared in the same scope as the table.
  std::function<void()> call;
  std::string message;  // what the CRC receives, "" for nothing
  std::string after;    // the tables afterwards
};

// Rows for the four object class services. A change is reported with the set the caller named, not
// with the difference: with years published already, publishing years and homeNumber sends both. A
// call that changes nothing sends nothing, and a null set means the whole class while an empty set
// means no attribute.
TEST_F(Declarations, ObjectClassServicesChangeTheTablesAndTellTheCrcOnlyOfChanges) {
  joined();
  const auto attrs = [&](std::initializer_list<std::uint32_t> a) { return set(a); };
  // Owns the set that ptr() points to. Each ptr() call overwrites it, so such a pointer is good
  // for one service call and two of them cannot be used together.
  rti1516e::AttributeHandleSet held;
  // The unpublish and unsubscribe forms take a pointer to the set.
  const auto ptr = [&](std::initializer_list<std::uint32_t> a) {
    held = set(a);
    return &held;
  };
  const std::string W = "Employee.Waiter";
  // The star in the expected tables is the implied delete privilege. Publishing PayRate gives
  // "Employee*"; publishing the privilege explicitly turns the star into a listed attribute, and
  // unpublishing it again does not bring the star back. On the subscription side a new rate or a
  // switch between active and passive counts as a change, and attributes not named keep their
  // setting. Removing the last subscribed attribute sends the class alone, whereas removing the
  // last published one still names the attribute.
  const ServiceRow rows[] = {
      {"publish nothing", [&] { dm->publishObjectClassAttributes(employee, attrs({})); }, "", ""},
      {"publish two", [&] { dm->publishObjectClassAttributes(employee, attrs({years, payRate})); },
       line(48, {employee, payRate, years}), "P Employee* PayRate YearsOfService"},
      {"publish one of them again", [&] { dm->publishObjectClassAttributes(employee, attrs({payRate})); }, "",
       "P Employee* PayRate YearsOfService"},
      {"one published, one new: the message has both",
       [&] { dm->publishObjectClassAttributes(employee, attrs({years, homeNumber})); },
       line(48, {employee, years, homeNumber}), "P Employee* PayRate YearsOfService HomeNumber"},
      {"the privilege explicitly", [&] { dm->publishObjectClassAttributes(employee, attrs({kPriv})); },
       line(48, {employee, kPriv}), "P Employee HLAprivilegeToDeleteObject PayRate YearsOfService HomeNumber"},
      {"unpublish an attribute not published",
       [&] { dm->unpublishObjectClassAttributes(employee, ptr({lrc->getAttributeId(employee, L"HomeAddress")})); },
       "", "P Employee HLAprivilegeToDeleteObject PayRate YearsOfService HomeNumber"},
      {"unpublish two", [&] { dm->unpublishObjectClassAttributes(employee, ptr({payRate, kPriv})); },
       line(49, {employee, kPriv, payRate}), "P Employee YearsOfService HomeNumber"},
      {"unpublish an empty set", [&] { dm->unpublishObjectClassAttributes(employee, ptr({})); }, "",
       "P Employee YearsOfService HomeNumber"},
      {"unpublish the class", [&] { dm->unpublishObjectClassAttributes(employee, nullptr); }, line(49, {employee}),
       ""},
      {"unpublish the class again", [&] { dm->unpublishObjectClassAttributes(employee, nullptr); }, "", ""},
      {"unpublish attributes of a class not published",
       [&] { dm->unpublishObjectClassAttributes(employee, ptr({payRate})); }, "", ""},
      {"publish at a subclass", [&] { dm->publishObjectClassAttributes(waiter, attrs({efficiency})); },
       line(48, {waiter, efficiency}), "P " + W + "* Efficiency"},
      {"unpublish its last attribute: the class goes",
       [&] { dm->unpublishObjectClassAttributes(waiter, ptr({efficiency})); }, line(49, {waiter, efficiency}), ""},
      {"subscribe nothing", [&] { dm->subscribeObjectClassAttributes(waiter, attrs({}), false, L""); }, "", ""},
      {"subscribe two passively",
       [&] { dm->subscribeObjectClassAttributes(waiter, attrs({efficiency, payRate}), false, L""); },
       line(50, {waiter, payRate, efficiency}), "S " + W + " PayRate(p 0) Efficiency(p 0)"},
      {"the same again",
       [&] { dm->subscribeObjectClassAttributes(waiter, attrs({efficiency, payRate}), false, L""); }, "",
       "S " + W + " PayRate(p 0) Efficiency(p 0)"},
      {"only a rate", [&] { dm->subscribeObjectClassAttributes(waiter, attrs({payRate}), false, L"Hi"); },
       line(50, {waiter, payRate}), "S " + W + " PayRate(p " + h(hi) + ") Efficiency(p 0)"},
      {"both active, one also a rate",
       [&] { dm->subscribeObjectClassAttributes(waiter, attrs({payRate, efficiency}), true, L"Hi"); },
       line(50, {waiter | kActive, payRate, efficiency}),
       "S " + W + " PayRate(a " + h(hi) + ") Efficiency(a " + h(hi) + ")"},
      {"one passive again",
       [&] { dm->subscribeObjectClassAttributes(waiter, attrs({efficiency}), false, L"Hi"); },
       line(50, {waiter, efficiency}), "S " + W + " PayRate(a " + h(hi) + ") Efficiency(p " + h(hi) + ")"},
      {"unsubscribe one not subscribed", [&] { dm->unsubscribeObjectClassAttributes(waiter, ptr({years})); }, "",
       "S " + W + " PayRate(a " + h(hi) + ") Efficiency(p " + h(hi) + ")"},
      {"unsubscribe one", [&] { dm->unsubscribeObjectClassAttributes(waiter, ptr({payRate})); },
       line(51, {waiter, payRate}), "S " + W + " Efficiency(p " + h(hi) + ")"},
      {"unsubscribe the last: the class alone",
       [&] { dm->unsubscribeObjectClassAttributes(waiter, ptr({efficiency})); }, line(51, {waiter}), ""},
      {"unsubscribe a class not subscribed", [&] { dm->unsubscribeObjectClassAttributes(waiter, nullptr); }, "", ""},
      {"subscribe actively with a rate",
       [&] { dm->subscribeObjectClassAttributes(employee, attrs({payRate, years}), true, L"Low"); },
       line(50, {employee | kActive, payRate, years}),
       "S Employee PayRate(a " + h(low) + ") YearsOfService(a " + h(low) + ")"},
      {"unsubscribe an empty set", [&] { dm->unsubscribeObjectClassAttributes(employee, ptr({})); }, "",
       "S Employee PayRate(a " + h(low) + ") YearsOfService(a " + h(low) + ")"},
      {"unsubscribe the class", [&] { dm->unsubscribeObjectClassAttributes(employee, nullptr); },
       line(51, {employee}), ""},
  };
  for (const ServiceRow& row : rows) {
    SCOPED_TRACE(row.what);
    row.call();
    // sent() is called once per row even where nothing is expected; otherwise an unexpected
    // message would be blamed on a later row.
    EXPECT_EQ(row.message, sent());
    EXPECT_EQ(row.after, tables());
  }
}

// The four interaction services map to messages 52 (publish), 53 (unpublish), 54 (subscribe) and
// 55 (unsubscribe), and a repeated call sends nothing.
TEST_F(Declarations, InteractionServicesChangeTheTablesAndTellTheCrcOnlyOfChanges) {
  joined();
  const std::string S = "CustomerTransactions.CustomerSeated";
  // Going from passive to active sends a second 54 with the active bit set and no 55 in between,
  // so the later message replaces the earlier one. Publishing and subscribing the same class are
  // independent: after the unpublish the subscription is still there.
  const ServiceRow rows[] = {
      {"publish", [&] { dm->publishInteractionClass(seated); }, line(52, {seated}), "IP " + S},
      {"publish again", [&] { dm->publishInteractionClass(seated); }, "", "IP " + S},
      {"subscribe passively", [&] { dm->subscribeInteractionClass(seated, false); }, line(54, {seated}),
       "IP " + S + "; IS " + S + "(p)"},
      {"the same again", [&] { dm->subscribeInteractionClass(seated, false); }, "", "IP " + S + "; IS " + S + "(p)"},
      {"now actively", [&] { dm->subscribeInteractionClass(seated, true); }, line(54, {seated | kActive}),
       "IP " + S + "; IS " + S + "(a)"},
      {"unpublish", [&] { dm->unpublishInteractionClass(seated); }, line(53, {seated}), "IS " + S + "(a)"},
      {"unpublish again", [&] { dm->unpublishInteractionClass(seated); }, "", "IS " + S + "(a)"},
      {"unsubscribe", [&] { dm->unsubscribeInteractionClass(seated); }, line(55, {seated}), ""},
      {"unsubscribe again", [&] { dm->unsubscribeInteractionClass(seated); }, "", ""},
      {"the root class is a class too", [&] { dm->publishInteractionClass(0); }, line(52, {0}),
       "IP HLAinteractionRoot"},
  };
  for (const ServiceRow& row : rows) {
    SCOPED_TRACE(row.what);
    row.call();
    EXPECT_EQ(row.message, sent());
    EXPECT_EQ(row.after, tables());
  }
  // The new publication takes the class's order and transportation from the FDD.
  dm->publishInteractionClass(seated);
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  const zorv::IntClassPublicationLRC* p = dm->findPublishedInteraction(seated);
  ASSERT_NE(nullptr, p);
  // Order type 2 in the FDD is timestamp order. The expectation compares the two truth values, so
  // it holds whichever order the FDD gives the class.
  EXPECT_EQ(lrc->fdd()->getInteractionOrderType(seated) == 2, p->isTimestampOrder());
  // The transportation type is compared in the lowest three bits of the FDD's value; higher bits
  // are masked out.
  EXPECT_EQ(lrc->fdd()->getInteractionTransportationType(seated) & 7u,
            static_cast<std::uint32_t>(p->getTransportationType()));
}

// The refusals are checked against tables that already hold something, because a refused call that
// wrongly removed or altered a declaration would go unnoticed on empty ones.
TEST_F(Declarations, RefusedCallsChangeNothingAndSendNothing) {
  joined();
  // Ids run from 0 to count - 1, so the count itself is the smallest invalid id and tests the edge
  // of the range check.
  const std::uint32_t classes = lrc->fdd()->getObjectClassCount();
  const std::uint32_t interactions = lrc->fdd()->getInteractionCount();
  dm->publishObjectClassAttributes(employee, set({payRate}));
  dm->subscribeObjectClassAttributes(employee, set({years}), true, L"");
  dm->publishInteractionClass(seated);
  dm->subscribeInteractionClass(pays, false);
  // Discards the messages of the setup, so that the empty string expected in the loop refers to
  // the refused call alone.
  sent();
  const std::string before = tables();
  // These sets are named locals because some rows pass their addresses, and the pointers must
  // still be good when the loop makes the calls.
  const auto eff = set({efficiency});
  // One good attribute and one that Employee lacks. payRate is published but not subscribed here,
  // so an unpublish or subscribe that acted before it had checked the whole set would show up in
  // the tables.
  const auto mixed = set({payRate, efficiency});
  const auto pay = set({payRate});
  const auto none = set({});
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* exception;
    std::string text;
  };
  const std::string noClass = "Invalid object class handle " + h(classes);
  const std::string noInteraction = "Invalid interaction class handle " + h(interactions);
  const std::string notInEmployee = "Object class " + h(employee) + " has no attribute " + h(efficiency);
  // Rows with two errors fix the order of the checks: class first, then attributes, then the rate
  // name. An empty set still has its class checked but returns before the rate is looked at, so
  // the unknown rate Medium raises nothing in the last row. Rate names are case sensitive: "hi" is
  // not "Hi".
  const Row rows[] = {
      {"publish at class = count", [&] { dm->publishObjectClassAttributes(classes, pay); }, "ObjectClassNotDefined",
       noClass},
      {"... also with an empty set", [&] { dm->publishObjectClassAttributes(classes, none); },
       "ObjectClassNotDefined", noClass},
      {"the invalid handle's id", [&] { dm->publishObjectClassAttributes(0xFFFFFFFFu, pay); },
       "ObjectClassNotDefined", "Invalid object class handle 4294967295"},
      {"publish an attribute of a subclass", [&] { dm->publishObjectClassAttributes(employee, eff); },
       "AttributeNotDefined", notInEmployee},
      {"... beside a good one, nothing published", [&] { dm->publishObjectClassAttributes(employee, mixed); },
       "AttributeNotDefined", notInEmployee},
      {"unpublish at class = count", [&] { dm->unpublishObjectClassAttributes(classes, nullptr); },
       "ObjectClassNotDefined", noClass},
      {"unpublish an attribute not of the class", [&] { dm->unpublishObjectClassAttributes(employee, &mixed); },
       "AttributeNotDefined", notInEmployee},
      {"subscribe at class = count, unknown rate", [&] { dm->subscribeObjectClassAttributes(classes, pay, true, L"Medium"); },
       "ObjectClassNotDefined", noClass},
      {"subscribe an attribute not of the class, unknown rate",
       [&] { dm->subscribeObjectClassAttributes(employee, mixed, true, L"Medium"); }, "AttributeNotDefined",
       notInEmployee},
      {"subscribe with an unknown rate", [&] { dm->subscribeObjectClassAttributes(employee, pay, true, L"Medium"); },
       "InvalidUpdateRateDesignator", "No update rate named Medium"},
      {"a rate name in another case", [&] { dm->subscribeObjectClassAttributes(employee, pay, false, L"hi"); },
       "InvalidUpdateRateDesignator", "No update rate named hi"},
      {"unsubscribe at class = count", [&] { dm->unsubscribeObjectClassAttributes(classes, &pay); },
       "ObjectClassNotDefined", noClass},
      {"unsubscribe an attribute not of the class", [&] { dm->unsubscribeObjectClassAttributes(employee, &eff); },
       "AttributeNotDefined", notInEmployee},
      {"publish interaction = count", [&] { dm->publishInteractionClass(interactions); },
       "InteractionClassNotDefined", noInteraction},
      {"unpublish interaction = count", [&] { dm->unpublishInteractionClass(interactions); },
       "InteractionClassNotDefined", noInteraction},
      {"subscribe interaction = count", [&] { dm->subscribeInteractionClass(interactions, true); },
       "InteractionClassNotDefined", noInteraction},
      {"unsubscribe the invalid handle's id", [&] { dm->unsubscribeInteractionClass(0xFFFFFFFFu); },
       "InteractionClassNotDefined", "Invalid interaction class handle 4294967295"},
      {"an empty set skips the rate check", [&] { dm->subscribeObjectClassAttributes(employee, none, true, L"Medium"); },
       "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text;
    // thrown() yields the name of the exception and writes its text to the second argument. For
    // the row that must succeed both are empty.
    EXPECT_EQ(row.exception, thrown(row.call, &text));
    EXPECT_EQ(row.text, text);
    EXPECT_EQ("", sent());
    EXPECT_EQ(before, tables());
  }
}

// The arguments are deliberately invalid too. If a service looked at them before the connection
// and the membership, the result would be an error such as ObjectClassNotDefined instead of the
// one expected.
TEST_F(Declarations, EveryServiceNeedsAConnectionAndAMembershipFirst) {
  start();
  create();
  // Taken from the stack directly because joined() is not used here. The manager exists before the
  // join, and the second loop still calls it after the disconnect.
  DMmgrLRC& manager = *stack->declarationManager();
  const auto none = set({});
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"publish", [&] { manager.publishObjectClassAttributes(0xFFFFFFFFu, none); }},
      {"unpublish", [&] { manager.unpublishObjectClassAttributes(0xFFFFFFFFu, nullptr); }},
      {"subscribe", [&] { manager.subscribeObjectClassAttributes(0xFFFFFFFFu, none, true, L"Medium"); }},
      {"unsubscribe", [&] { manager.unsubscribeObjectClassAttributes(0xFFFFFFFFu, &none); }},
      {"publish interaction", [&] { manager.publishInteractionClass(0xFFFFFFFFu); }},
      {"unpublish interaction", [&] { manager.unpublishInteractionClass(0xFFFFFFFFu); }},
      {"subscribe interaction", [&] { manager.subscribeInteractionClass(0xFFFFFFFFu, false); }},
      {"unsubscribe interaction", [&] { manager.unsubscribeInteractionClass(0xFFFFFFFFu); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.first);
    std::string text;
    EXPECT_EQ("FederateNotExecutionMember", thrown(call.second, &text));
    EXPECT_EQ("The federate is not joined to a federation execution", text);
  }
  // The same calls are repeated without a connection. NotConnected now replaces
  // FederateNotExecutionMember, so the connection is the first thing a service checks.
  lrc->disconnect();
  for (const auto& call : calls) {
    SCOPED_TRACE(call.first);
    std::string text;
    EXPECT_EQ("NotConnected", thrown(call.second, &text));
    EXPECT_EQ("The federate is not connected", text);
  }
  // Nothing reached the CRC.
  for (unsigned type = 48; type <= 55; ++type) EXPECT_EQ(0u, crc->board()->received[type].load()) << type;
}

// ---- subscriber notices and the interaction advisories ----

TEST_F(Declarations, SubscriberNoticesRecordSubscribersAndTurnInteractionsOnAndOff) {
  // Follows a notice down the class tree CustomerTransactions, OrderTaken, FromKidsMenu. For each
  // published class the LRC records one entry per federate, with the class that federate
  // subscribed; a class is on while at least one entry is active.
  joined();
  // Publishes one path through the tree and leaves FromAdultMenu unpublished, so that the end of
  // the test can show that unpublished classes get no record.
  dm->publishInteractionClass(transactions);
  dm->publishInteractionClass(orderTaken);
  dm->publishInteractionClass(kids);
  told();
  const std::string T = h(transactions), OT = h(orderTaken), K = h(kids);
  struct Row {
    const char* what;
    // Position of the interaction relevance advisory switch during the row. With the switch off
    // the on or off state still changes but no callback is queued, and turning the switch on later
    // does not make up for it.
    bool switchOn;
    unsigned type;
    // value1 is the subscribed class, with the active bit for a 56. In a 57 the value 0 removes
    // the subscriber from every published class.
    std::uint32_t value1, subscriber;
    std::vector<std::string> advised;
    // The expected subscribers() text for the three published classes, from the top of the tree
    // down.
    std::string onT, onOT, onK;
  };
  // An entry for a narrower class beats one for a wider class. With federate 5 recorded at
  // OrderTaken, an active notice for CustomerTransactions adds 5 at the top, then meets the
  // narrower entry and stops, so OrderTaken and FromKidsMenu keep theirs and the only advice is
  // "on" for the top. The other way round, a notice for OrderTaken overwrites the wider entry of
  // federate 8 there and below. Removal follows the same rule and halts at a narrower entry.
  const Row rows[] = {
      {"the first active subscriber of the class and its published subclasses", true, 56, transactions | kActive, 5,
       {"on " + T, "on " + OT, "on " + K}, "on 5:" + T + "a", "on 5:" + T + "a", "on 5:" + T + "a"},
      {"a subclass subscription reaches the subclass and below", true, 56, orderTaken | kActive, 6, {},
       "on 5:" + T + "a", "on 5:" + T + "a 6:" + OT + "a", "on 5:" + T + "a 6:" + OT + "a"},
      {"a passive subscriber advises nothing", true, 56, transactions, 8, {}, "on 5:" + T + "a 8:" + T + "p",
       "on 5:" + T + "a 6:" + OT + "a 8:" + T + "p", "on 5:" + T + "a 6:" + OT + "a 8:" + T + "p"},
      {"the last active subscriber of the class leaves", true, 57, transactions, 5, {"off " + T}, "off 8:" + T + "p",
       "on 6:" + OT + "a 8:" + T + "p", "on 6:" + OT + "a 8:" + T + "p"},
      {"switch off: a subscriber leaving every class advises nothing", false, 57, 0, 6, {}, "off 8:" + T + "p",
       "off 8:" + T + "p", "off 8:" + T + "p"},
      {"switch off: a first active subscriber advises nothing", false, 56, orderTaken | kActive, 5, {},
       "off 8:" + T + "p", "on 8:" + T + "p 5:" + OT + "a", "on 8:" + T + "p 5:" + OT + "a"},
      {"a wider class than recorded stops the walk", true, 56, transactions | kActive, 5, {"on " + T},
       "on 8:" + T + "p 5:" + T + "a", "on 8:" + T + "p 5:" + OT + "a", "on 8:" + T + "p 5:" + OT + "a"},
      {"a leaf subscription touches the leaf only", true, 56, kids | kActive, 9, {}, "on 8:" + T + "p 5:" + T + "a",
       "on 8:" + T + "p 5:" + OT + "a", "on 8:" + T + "p 5:" + OT + "a 9:" + K + "a"},
      {"the last active subscriber of a subclass leaves", true, 57, orderTaken, 5, {"off " + OT},
       "on 8:" + T + "p 5:" + T + "a", "off 8:" + T + "p", "on 8:" + T + "p 9:" + K + "a"},
      {"a narrower class replaces the recorded one", true, 56, orderTaken | kActive, 8, {"on " + OT},
       "on 8:" + T + "p 5:" + T + "a", "on 8:" + OT + "a", "on 8:" + OT + "a 9:" + K + "a"},
      {"a removal under a wider class stops at the narrower record", true, 57, transactions, 8, {},
       "on 5:" + T + "a", "on 8:" + OT + "a", "on 8:" + OT + "a 9:" + K + "a"},
      {"the RTI may subscribe", true, 56, transactions | kActive, 65535, {}, "on 5:" + T + "a 65535:" + T + "a",
       "on 8:" + OT + "a 65535:" + T + "a", "on 8:" + OT + "a 9:" + K + "a 65535:" + T + "a"},
      {"a notice for the root class changes nothing", true, 56, 0 | kActive, 11, {},
       "on 5:" + T + "a 65535:" + T + "a", "on 8:" + OT + "a 65535:" + T + "a",
       "on 8:" + OT + "a 9:" + K + "a 65535:" + T + "a"},
      {"an active subscriber turns passive while others stay active", true, 56, transactions, 65535, {},
       "on 5:" + T + "a 65535:" + T + "p", "on 8:" + OT + "a 65535:" + T + "p",
       "on 8:" + OT + "a 9:" + K + "a 65535:" + T + "p"},
      {"the last active subscriber turns passive", true, 56, transactions, 5, {"off " + T},
       "off 5:" + T + "p 65535:" + T + "p", "on 8:" + OT + "a 65535:" + T + "p 5:" + T + "p",
       "on 8:" + OT + "a 9:" + K + "a 65535:" + T + "p 5:" + T + "p"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The switch is set before the notice because the advice depends on its position when the
    // input thread handles the notice.
    setInteractionAdvisory(row.switchOn);
    notice(row.type, row.value1, row.subscriber);
    // notice() returns once the input thread is done, so a callback belonging to this row is
    // already queued and an empty list really means that none was made.
    EXPECT_EQ(row.advised, told());
    EXPECT_EQ(row.onT, subscribers(transactions));
    EXPECT_EQ(row.onOT, subscribers(orderTaken));
    EXPECT_EQ(row.onK, subscribers(kids));
  }
  // A class the federate does not publish is skipped: nothing is recorded for it.
  EXPECT_EQ("not published", subscribers(adults));
}

TEST_F(Declarations, NoticesOutsideTheFddOrNamingNoFederateAreLoggedAndDropped) {
  start();
  create();
  // Before the join: dropped as the log says.
  ASSERT_TRUE(crc->send(56, "", {1u | kActive, 5}));
  // Waiting for the log line pins the notice to the time before the join. Without the wait it
  // could be handled after the join and the test would examine another case.
  ASSERT_TRUE(waitUntil(
      [] { return ltest::lrcLogs().find("Message 56 arrives while the federate is not joined") != std::string::npos; },
      10000));
  // Joins by hand rather than through joined(), since the first notice has to go out between the
  // creation of the federation and the join.
  crc->board()->fixedFederate = 2;
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  dm = stack->declarationManager();
  const std::uint32_t interactions = lrc->fdd()->getInteractionCount();
  transactions = lrc->getInteractionClassId(L"CustomerTransactions");
  dm->publishInteractionClass(transactions);
  struct Row {
    unsigned type;
    std::uint32_t value1, subscriber;
    std::string logged;
  };
  // The class is checked against the FDD's count, then the subscriber's handle: 0, 1001 and 65534
  // are refused. Together with the notices after the loop and the 65535 of the previous test this
  // fixes the accepted handles as 1 to 1000 and 65535.
  const Row rows[] = {
      {56, interactions | kActive, 5,
       "Message 56 names class " + h(interactions) + ", which the federation's FDD does not hold"},
      {57, interactions, 5,
       "Message 57 names class " + h(interactions) + ", which the federation's FDD does not hold"},
      {56, transactions | kActive, 0, "Federate handle 0 cannot subscribe interaction class " + h(transactions)},
      {56, transactions | kActive, 1001, "Federate handle 1001 cannot subscribe interaction class " + h(transactions)},
      {57, transactions, 65534, "Federate handle 65534 cannot subscribe interaction class " + h(transactions)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.logged);
    notice(row.type, row.value1, row.subscriber);
    EXPECT_NE(std::string::npos, ltest::lrcLogs().find(row.logged));
    // Still off and without subscribers, although two of the refused notices carry the active bit:
    // a dropped notice leaves no trace in the publication.
    EXPECT_EQ("off", subscribers(transactions));
  }
  // The limits themselves are federates.
  notice(56, transactions, 1);
  notice(56, transactions, 1000);
  // Both notices were passive, so the two federates are recorded while the class stays off. That
  // is also why the callback list below is empty.
  EXPECT_EQ("off 1:" + h(transactions) + "p 1000:" + h(transactions) + "p", subscribers(transactions));
  EXPECT_TRUE(told().empty());
}

// ---- registration advisories ----

TEST_F(Declarations, RegistrationAdvisoriesAreDeliveredOnlyToAJoinedFederate) {
  // Message 58 starts and 59 stops registration for an object class. The first part sends them
  // before the join, the second after it.
  start();
  create();
  ASSERT_TRUE(crc->send(58, "", {3}));
  // A second message behind the 58. Messages are handled in order, so once 187 is logged the 58
  // has been dealt with as well, and the join cannot overtake it.
  ASSERT_TRUE(crc->send(187));
  ASSERT_TRUE(waitUntil(
      [] { return ltest::lrcLogs().find("Message 187 arrives while the federate is not joined") != std::string::npos; },
      10000));
  crc->board()->fixedFederate = 2;
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  // The advisory that came before the join is dropped, not kept for delivery after it.
  EXPECT_TRUE(told().empty());
  // A class the FDD does not hold is logged and dropped.
  const std::uint32_t classes = lrc->fdd()->getObjectClassCount();
  // The count is the first id outside the FDD, and classes - 1 further down is the last one
  // inside. The refused message comes first, so the three good ones show that it does not hold up
  // what follows.
  ASSERT_TRUE(crc->send(59, "", {classes}));
  ASSERT_TRUE(crc->send(58, "", {3}));
  ASSERT_TRUE(crc->send(59, "", {3}));
  ASSERT_TRUE(crc->send(58, "", {classes - 1}));
  ASSERT_TRUE(waitUntil(
      [&] {
        // Callbacks are evoked inside the wait because the messages arrive on another thread: a
        // single evocation might run before the last of them is queued.
        lrc->evokeMultipleCallbacks(0.0, 0.05);
        return federate.lines().size() >= 3;
      },
      10000));
  // The callbacks come in the order of the messages, start 3 before stop 3. A swap would leave the
  // federate registering objects nobody wants.
  EXPECT_EQ((std::vector<std::string>{"start 3", "stop 3", "start " + h(classes - 1)}), told());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("Message 59 names class " + h(classes) +
                                                     ", which the federation's FDD does not hold; it is dropped"));
  EXPECT_FALSE(lrc->isInCallback());
}

// Two ways a callback can fail. An exception the LRC treats as the federate's refusal is logged
// and swallowed; a std::runtime_error is logged and passed on to the caller of evokeCallback. In
// both cases the in-callback state must end, or the LRC would go on believing that a callback is
// running.
TEST_F(Declarations, AnAdvisoryTheFederateRefusesIsReportedAndEndsItsCallback) {
  joined();
  // Value 1 makes the fixture's federate refuse with the exception that is reported; value 2, set
  // below, makes it throw the std::runtime_error.
  federate.throwFromAdvisory = 1;
  ASSERT_TRUE(crc->send(58, "", {4}));
  // Waits until the advisory is queued, so that the single evokeCallback below has exactly this
  // callback to deliver.
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == 1; }, 10000));
  EXPECT_NO_THROW(lrc->evokeCallback(1.0));
  // The federate notes the call before it throws, so the line is there although the callback
  // failed.
  EXPECT_EQ((std::vector<std::string>{"start 4"}), told());
  EXPECT_FALSE(lrc->isInCallback());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find(
                                   "The federate's callback startRegistrationForObjectClass reported an exception: "
                                   "the federate refuses the advisory"));
  // Anything else reaches the evoking caller, after its log line.
  federate.throwFromAdvisory = 2;
  dm->publishInteractionClass(seated);
  // Without the switch the notice below would turn the class on but queue no callback, and there
  // would be nothing to throw from.
  setInteractionAdvisory(true);
  notice(56, seated | kActive, 5);
  EXPECT_THROW(lrc->evokeCallback(1.0), std::runtime_error);
  EXPECT_FALSE(lrc->isInCallback());
  EXPECT_NE(std::string::npos,
            ltest::lrcLogs().find("The federate's callback turnInteractionsOn let an unexpected exception escape"));
  // Has to be reset before told(), which evokes callbacks itself. The single line that follows
  // also shows that the failed callback is not delivered a second time.
  federate.throwFromAdvisory = 0;
  EXPECT_EQ((std::vector<std::string>{"on " + h(seated)}), told());
}

// ---- monitoring ----

TEST_F(Declarations, MonitoringAnswersListTheDeclarationsToTheAsker) {
  // Requests with odd numbers from 189 to 199 ask for a list, and the answer carries the next even
  // number. A request for a class without such a declaration is answered by 205 instead.
  joined();
  dm->publishObjectClassAttributes(employee, set({years, payRate}));
  dm->subscribeObjectClassAttributes(waiter, set({payRate}), true, L"Hi");
  dm->subscribeObjectClassAttributes(waiter, set({efficiency}), false, L"");
  dm->publishInteractionClass(seated);
  dm->subscribeInteractionClass(orderTaken, true);
  dm->subscribeInteractionClass(pays, false);
  // An active subscriber for the published interaction, so that the publication listed in answer
  // 198 is one that is turned on.
  notice(56, seated | kActive, 7);
  const zorv::FDDmanager& fdd = *lrc->fdd();
  const std::string E = h(employee), W = h(waiter);
  // Refusal code in answer 205: federate handle 2 in the upper sixteen bits and 1 in the lower,
  // which makes 131073.
  const std::string notHere = h((2u << 16) | 1u);
  // Sends one request and returns the text of its answer. The board keeps just the last list, so
  // questions have to be asked one at a time; the type and the answering federate are checked
  // before the text is used.
  const auto ask = [&](unsigned request, std::vector<std::uint32_t> ints, unsigned answerType) {
    const unsigned before = crc->board()->received[answerType].load();
    EXPECT_TRUE(crc->send(request, "", ints));
    EXPECT_TRUE(crc->waitReceived(answerType, before + 1));
    EXPECT_EQ(answerType, crc->board()->lastListType.load());
    EXPECT_EQ(2u, crc->board()->lastAnswerFederate.load());
    return std::string(crc->board()->lastList);
  };
  EXPECT_EQ(E + " Employee 2 0", ask(189, {}, 190));
  EXPECT_EQ(E + ":" + h(payRate) + " PayRate 0 0|" + h(years) + " YearsOfService 0 0", ask(191, {employee}, 192));
  // Waiter is subscribed but not published, so the question about its published attributes is
  // refused. The question about Employee's subscribed attributes further down is the mirror case.
  EXPECT_EQ(notHere + " " + W, ask(191, {waiter}, 205));
  EXPECT_EQ(W + " Employee.Waiter 2 0", ask(193, {}, 194));
  // The first figure after each attribute name is 1 for an active subscription and 0 for a passive
  // one: PayRate was subscribed actively, Efficiency passively.
  EXPECT_EQ(W + ":" + h(payRate) + " PayRate 1 0|" + h(efficiency) + " Efficiency 0 0", ask(195, {waiter}, 196));
  EXPECT_EQ(notHere + " " + E, ask(195, {employee}, 205));
  // Taken from the FDD instead of written down, since the publication inherits its order from
  // there; timestamp order is listed as 1.
  const std::string order = fdd.getInteractionOrderType(seated) == 2 ? "1" : "0";
  EXPECT_EQ(h(seated) + " CustomerTransactions.CustomerSeated " + order + " 1 0", ask(197, {}, 198));
  EXPECT_EQ(h(orderTaken) + " CustomerTransactions.OrderTaken 1 0 0|" + h(pays) +
                " CustomerTransactions.CustomerPays 0 0 0",
            ask(199, {}, 200));
  // After the resign nothing is answered.
  lrc->resignFederationExecution(5, false);
  ASSERT_TRUE(crc->send(189));
  ASSERT_TRUE(waitUntil(
      [] { return ltest::lrcLogs().find("Message 189 arrives while the federate is not joined") != std::string::npos; },
      10000));
  // Still the one answer from the question before the resign. The wait for the log line above
  // makes this meaningful, because the late request has been handled by then.
  EXPECT_EQ(1u, crc->board()->received[190].load());
}

// ---- lookups and listings ----

TEST_F(Declarations, LookupsAndListingsFollowTheTables) {
  // Checks the lookups other code uses to find the class for a discovery or a received
  // interaction, and the listings, including how they treat unknown classes and what they leave in
  // their output arguments.
  joined();
  // Three subscriptions to one class, differing in rate and activity, so that the summary at the
  // end has several groups to form.
  dm->subscribeObjectClassAttributes(employee, set({payRate}), true, L"Low");
  dm->subscribeObjectClassAttributes(employee, set({years, homeNumber}), false, L"");
  dm->subscribeObjectClassAttributes(employee, set({kPriv}), true, L"");
  dm->subscribeInteractionClass(orderTaken, true);
  dm->subscribeInteractionClass(pays, false);
  dm->publishInteractionClass(seated);
  dm->publishInteractionClass(pays);
  dm->publishObjectClassAttributes(food, set({lrc->getAttributeId(food, L"HLAprivilegeToDeleteObject")}));
  // Held to the end of the test, because everything from here on reads the manager's tables
  // directly. The service calls are finished before it is taken.
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  const std::uint32_t classes = lrc->fdd()->getObjectClassCount();
  const std::uint32_t interactions = lrc->fdd()->getInteractionCount();
  // The candidate is the nearest subscribed class on the way up: Waiter has no subscription of its
  // own, so its superclass Employee is returned. 0 means none, and it is also the answer for the
  // id just past the last class, without an exception.
  EXPECT_EQ(employee, dm->getCandidateDiscoveryClass(waiter));
  EXPECT_EQ(employee, dm->getCandidateDiscoveryClass(employee));
  EXPECT_EQ(0u, dm->getCandidateDiscoveryClass(food));
  EXPECT_EQ(0u, dm->getCandidateDiscoveryClass(0));
  EXPECT_EQ(0u, dm->getCandidateDiscoveryClass(classes));
  // The same upward search for interactions. A subscription to OrderTaken receives FromKidsMenu,
  // but CustomerTransactions, which lies above the subscribed class, finds nothing.
  EXPECT_EQ(orderTaken, dm->getInteractionReceivedClass(kids));
  EXPECT_EQ(orderTaken, dm->getInteractionReceivedClass(orderTaken));
  EXPECT_EQ(0u, dm->getInteractionReceivedClass(transactions));
  EXPECT_EQ(0u, dm->getInteractionReceivedClass(0));
  EXPECT_EQ(0u, dm->getInteractionReceivedClass(interactions));
  EXPECT_EQ(nullptr, dm->findPublishedInteraction(interactions));
  EXPECT_EQ(nullptr, dm->findSubscribedInteraction(interactions));
  EXPECT_EQ(2u, dm->countPublishedInteractions());
  EXPECT_EQ(2u, dm->countSubscribedInteractions());
  // The cursor starts at 0 and is moved to the id of the class found. At the end the call returns
  // null and sets it back to 0, so the same variable can start the next walk, as it does below for
  // the subscriptions.
  std::uint32_t cursor = 0;
  EXPECT_EQ(dm->findPublishedInteraction(seated), dm->getNextPublishedInteraction(cursor));
  EXPECT_EQ(seated, cursor);
  EXPECT_EQ(dm->findPublishedInteraction(pays), dm->getNextPublishedInteraction(cursor));
  EXPECT_EQ(nullptr, dm->getNextPublishedInteraction(cursor));
  EXPECT_EQ(0u, cursor);
  EXPECT_EQ(dm->findSubscribedInteraction(orderTaken), dm->getNextSubscribedInteraction(cursor));
  EXPECT_EQ(dm->findSubscribedInteraction(pays), dm->getNextSubscribedInteraction(cursor));
  EXPECT_EQ(nullptr, dm->getNextSubscribedInteraction(cursor));
  EXPECT_EQ(nullptr, dm->findNextInteractionSubscriptionRegionSet(cursor));
  EXPECT_EQ(0u, cursor);
  EXPECT_FALSE(dm->setInteractionSubscriptionRegionSet(interactions, nullptr, true));
  // Both flags start as true, so finding them false proves that the call wrote them even though it
  // refused the class.
  bool nothingLeft = true, remains = true;
  EXPECT_FALSE(dm->setInteractionUnsubscribedWithRegions(interactions, nothingLeft, remains));
  EXPECT_FALSE(nothingLeft);
  EXPECT_FALSE(remains);

  // The 99 is there to be overwritten: the listing replaces the contents of the vector and does
  // not append.
  std::vector<std::uint32_t> list{99};
  dm->listPublishedObjectClasses(list);
  EXPECT_EQ((std::vector<std::uint32_t>{food}), list);
  // A class that is not published yields false and leaves the list as it was, still holding food
  // from the call before.
  EXPECT_FALSE(dm->listPublishedAttributes(employee, list));
  EXPECT_EQ((std::vector<std::uint32_t>{food}), list);
  EXPECT_TRUE(dm->listPublishedAttributes(food, list));
  EXPECT_EQ((std::vector<std::uint32_t>{kPriv}), list);
  dm->listPublishedInteractions(list);
  EXPECT_EQ((std::vector<std::uint32_t>{seated, pays}), list);
  std::vector<std::pair<std::uint32_t, bool>> subscribed;
  dm->listSubscribedInteractions(subscribed);
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, bool>>{{orderTaken, true}, {pays, false}}), subscribed);
  std::vector<DMmgrLRC::ObjectClassSubscriptionSummary> summaries;
  dm->listSubscibedAttributes(summaries);
  ASSERT_EQ(1u, summaries.size());
  EXPECT_EQ(employee, summaries[0].objectClass);
  // Attributes are grouped by rate index, with active and passive ones apart. PayRate was
  // subscribed with Low and the privilege without a rate, so active has the groups low and 0; the
  // two passive attributes share group 0.
  EXPECT_EQ((std::map<std::uint32_t, std::vector<std::uint32_t>>{{0, {kPriv}}, {low, {payRate}}}),
            summaries[0].active);
  EXPECT_EQ((std::map<std::uint32_t, std::vector<std::uint32_t>>{{0, {years, homeNumber}}}), summaries[0].passive);
}

// ---- the saved block ----

TEST_F(Declarations, TheSavedBlockRoundTripsAndDamagedBlocksAreRefused) {
  joined();
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    // An empty manager still writes a header of 16 bytes: eight for the signature and four counts
    // of two bytes.
    EXPECT_EQ(16u, dm->savedSize());
    // Filled with a non-zero pattern so that the zero counts can be told from bytes that save()
    // did not touch.
    std::vector<unsigned char> empty(16, 0xEE);
    EXPECT_EQ(16u, dm->save(empty.data(), 16));
    EXPECT_EQ((std::vector<unsigned char>{'D', 'M', 'L', ' ', 'S', 'A', 'V', 0, 0, 0, 0, 0, 0, 0, 0, 0}), empty);
  }
  dm->publishObjectClassAttributes(employee, set({years, payRate}));
  dm->publishObjectClassAttributes(waiter, set({kPriv, efficiency}));
  dm->subscribeObjectClassAttributes(waiter, set({payRate}), true, L"Hi");
  dm->subscribeObjectClassAttributes(food, set({kPriv}), false, L"");
  dm->publishInteractionClass(transactions);
  dm->publishInteractionClass(seated);
  dm->subscribeInteractionClass(orderTaken, true);
  dm->subscribeInteractionClass(pays, false);
  // Federate 5 is recorded at CustomerTransactions and at the published subclass CustomerSeated,
  // federate 9 below just at CustomerSeated. The two publications thus hold one and two
  // subscribers, and the block contains lists of different length.
  notice(56, transactions | kActive, 5);
  notice(56, seated, 9);
  const std::string described = tables();
  const std::string onT = subscribers(transactions), onS = subscribers(seated);

  // A unique_lock, since it has to be released before the end of the test: tables() and
  // subscribers() take the same mutex themselves.
  std::unique_lock<std::mutex> lock(lrc->stateMutex());
  const std::uint32_t size = dm->savedSize();
  // Signature, four counts, two object publications (2 + 8 + 4n), two subscriptions (2 + 4 +
  // 8n), two interaction publications (2 + 8 + 4n + ceil(n/8); the first notice reached both
  // classes) and two subscriptions (2 + 6).
  EXPECT_EQ(16u + (2 + 16) + (2 + 16) + (2 + 12) + (2 + 12) + (2 + 8 + 4 + 1) + (2 + 8 + 8 + 1) + 2 * (2 + 6), size);
  std::vector<unsigned char> image(size);
  std::vector<unsigned char> shortBuffer(size - 1, 0x5A);
  // A buffer that is too small gives the needed size negated in unsigned arithmetic: for the 130
  // bytes of this block, 4294967166. The next check shows that not a single byte was written.
  EXPECT_EQ(0u - size, dm->save(shortBuffer.data(), size - 1));
  EXPECT_EQ(std::vector<unsigned char>(size - 1, 0x5A), shortBuffer);
  ASSERT_EQ(size, dm->save(image.data(), size));

  // Empties the tables, so that what the restore brings back must come from the block.
  dm->setJoined();
  EXPECT_EQ(16u, dm->savedSize());
  EXPECT_EQ(size, dm->restore(image.data(), size));
  std::vector<unsigned char> again(size);
  EXPECT_EQ(size, dm->save(again.data(), size));
  // Comparing the bytes of a second save covers every saved field at once, without naming them.
  EXPECT_EQ(image, again);
  // Extra bytes behind the block are not its own.
  std::vector<unsigned char> longer(image);
  longer.push_back(0);
  EXPECT_EQ(size, dm->restore(longer.data(), size + 1));

  // Every shorter block fails; the signature fails with its own line.
  for (std::uint32_t n = 0; n < size; ++n) {
    SCOPED_TRACE(n);
    // Copied into a vector of exactly n bytes, so the block really ends where the length says it
    // does.
    const std::vector<unsigned char> part(image.begin(), image.begin() + n);
    EXPECT_EQ(0u, dm->restore(part.data(), n));
  }
  std::vector<unsigned char> wrong(image);
  // Changes the capital S of the signature at index 4, which shows that the comparison respects
  // case.
  wrong[4] = 's';
  EXPECT_EQ(0u, dm->restore(wrong.data(), size));
  // After the refused restores the manager holds no declarations, just the size of an empty block.
  EXPECT_EQ(16u, dm->savedSize());
  // A class the FDD does not hold.
  std::vector<unsigned char> alien(image);
  const std::uint32_t classes = lrc->fdd()->getObjectClassCount();
  // Offset 10 is the class id of the first object publication: eight bytes of signature, two of
  // count, then the id with its low byte first.
  alien[10] = static_cast<unsigned char>(classes & 0xFF);
  alien[11] = static_cast<unsigned char>(classes >> 8);
  EXPECT_EQ(0u, dm->restore(alien.data(), size));
  std::vector<unsigned char> alienSubscription(image);
  // Each count stands directly before its own list. Two publications of 18 bytes end at 46, the
  // subscription count takes 46 and 47, and the class id of the first subscription starts at 48.
  alienSubscription[48] = static_cast<unsigned char>(classes & 0xFF);
  alienSubscription[49] = static_cast<unsigned char>(classes >> 8);
  EXPECT_EQ(0u, dm->restore(alienSubscription.data(), size));
  const std::string logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos, logs.find("A saved block of the federate state is too short or lacks its signature"));
  EXPECT_NE(std::string::npos, logs.find("The saved federate state is damaged in its publication data for class"));
  EXPECT_NE(std::string::npos, logs.find("The saved federate state is damaged in its subscription data for class"));

  // The good block once more, then the tables are what they were.
  EXPECT_EQ(size, dm->restore(image.data(), size));
  lock.unlock();
  EXPECT_EQ(described, tables());
  EXPECT_EQ(onT, subscribers(transactions));
  EXPECT_EQ(onS, subscribers(seated));
}

// ---- resign and the reporting switch ----

TEST_F(Declarations, AResignDropsTheDeclarationsAndTheNextJoinStartsEmpty) {
  joined();
  dm->publishObjectClassAttributes(employee, set({payRate}));
  dm->subscribeInteractionClass(pays, true);
  dm->publishInteractionClass(seated);
  EXPECT_NE("", tables());
  // The resign itself clears the manager; the lookups that follow return null before any new join.
  lrc->resignFederationExecution(5, false);
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(nullptr, dm->findObjectClassPublication(employee));
    EXPECT_EQ(nullptr, dm->findPublishedInteraction(seated));
    EXPECT_EQ(nullptr, dm->findSubscribedInteraction(pays));
    EXPECT_EQ(0u, dm->countPublishedInteractions());
  }
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  EXPECT_EQ("", tables());
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  // After a join there is a subscription record even for the last interaction class, though
  // nothing is subscribed. Code that asks whether a class is subscribed must look into the record.
  EXPECT_NE(nullptr, dm->findSubscribedInteraction(lrc->fdd()->getInteractionCount() - 1));
}

// The federate may either have its service calls reported or subscribe to the report class,
// whichever comes first; the second request is refused with the same exception from either side.
TEST_F(Declarations, ServiceReportingAndTheReportSubscriptionExcludeEachOther) {
  joined();
  const std::uint32_t report = lrc->fdd()->getReportClass();
  ASSERT_NE(0u, report);
  // A passive subscription is enough to block the switch.
  dm->subscribeInteractionClass(report, false);
  EXPECT_EQ("FederateServiceInvocationsAreBeingReportedViaMOM",
            thrown([&] { lrc->setServiceReportingSwitch(true); }));
  EXPECT_FALSE(lrc->serviceReporting());
  // Off is always accepted (here: it is off already).
  EXPECT_FALSE(lrc->setServiceReportingSwitch(false));
  dm->unsubscribeInteractionClass(report);
  EXPECT_TRUE(lrc->setServiceReportingSwitch(true));
  std::string text;
  EXPECT_EQ("FederateServiceInvocationsAreBeingReportedViaMOM",
            thrown([&] { dm->subscribeInteractionClass(report, true); }, &text));
  EXPECT_EQ("The federate's service invocations are being reported through the MOM", text);
  EXPECT_EQ("", tables());
  // Other classes subscribe as usual meanwhile.
  dm->subscribeInteractionClass(pays, true);
  EXPECT_TRUE(lrc->setServiceReportingSwitch(false));
  dm->subscribeInteractionClass(report, true);
  // sent() was not called before, so this covers the whole test. Exactly four messages went out,
  // and the refused subscription is not among them.
  EXPECT_EQ(line(54, {report}) + line(55, {report}) + line(54, {pays | kActive}) + line(54, {report | kActive}),
            sent());
}

}  // namespace
