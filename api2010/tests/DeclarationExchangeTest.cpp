// Declarations exchanged between two and three federates through crc, each a federate of this
// test process with its own stack (through hlalink and the standard headers): the interaction
// and registration advisories a publisher is told, per event (first subscriber, last
// unsubscriber, subclass and superclass subscriptions, passive subscriptions, a subscriber
// resigning, a late publisher) and per switch (on, off).
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Writes down the advisories and the announced synchronization points, one line each.
class Recorder : public rti1516e::NullFederateAmbassador {
 public:
  void startRegistrationForObjectClass(rti1516e::ObjectClassHandle theClass) override {
    note("start " + narrow(theClass.toString()));
  }
  void stopRegistrationForObjectClass(rti1516e::ObjectClassHandle theClass) override {
    note("stop " + narrow(theClass.toString()));
  }
  void turnInteractionsOn(rti1516e::InteractionClassHandle theHandle) override {
    note("on " + narrow(theHandle.toString()));
  }
  void turnInteractionsOff(rti1516e::InteractionClassHandle theHandle) override {
    note("off " + narrow(theHandle.toString()));
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const&) override {
    note("announced " + narrow(label));
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

struct Member {
  Recorder told;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  rti1516e::FederateHandle handle;
  std::size_t seen = 0;
};

class DeclarationExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
  }

  void TearDown() override {
    for (auto& m : members) {
      if (!m->rti) continue;
      try {
        m->rti->resignFederationExecution(rti1516e::NO_ACTION);
      } catch (const rti1516e::Exception&) {
      }
    }
    if (!members.empty() && members[0]->rti) {
      try {
        members[0]->rti->destroyFederationExecution(L"Restaurant");
      } catch (const rti1516e::Exception&) {
      }
    }
    members.clear();
    federation.reset();
  }

  Member& join(const std::wstring& name) {
    auto m = std::make_unique<Member>();
    rti1516e::RTIambassadorFactory factory;
    m->rti = factory.createRTIambassador();
    m->rti->connect(m->told, rti1516e::HLA_EVOKED);
    if (members.empty()) m->rti->createFederationExecution(L"Restaurant", wide(zorv::test::kRestaurantFom));
    m->handle = m->rti->joinFederationExecution(name, L"Waiter", L"Restaurant");
    members.push_back(std::move(m));
    return *members.back();
  }

  // What `to` is told after everything `from` has done so far: `from` registers a
  // synchronization point for `to` alone behind its declarations; crc answers in the order it
  // read them, so `to` hears every advisory they caused before the announcement.
  std::vector<std::string> toldAfter(Member& from, Member& to) {
    const std::string label = "fence" + std::to_string(++fences);
    from.rti->registerFederationSynchronizationPoint(wide(label), rti1516e::VariableLengthData(),
                                                     rti1516e::FederateHandleSet{to.handle});
    const bool announced = waitUntil(
        [&] {
          to.rti->evokeMultipleCallbacks(0.02, 0.05);
          const std::vector<std::string> all = to.told.lines();
          for (std::size_t i = to.seen; i < all.size(); ++i)
            if (all[i] == "announced " + label) return true;
          return false;
        },
        15000);
    EXPECT_TRUE(announced) << label;
    to.rti->synchronizationPointAchieved(wide(label));
    from.rti->evokeMultipleCallbacks(0.0, 0.05);
    const std::vector<std::string> all = to.told.lines();
    std::vector<std::string> fresh;
    for (std::size_t i = to.seen; i < all.size(); ++i)
      if (all[i] != "announced " + label) fresh.push_back(all[i]);
    to.seen = all.size();
    return fresh;
  }

  std::unique_ptr<Federation> federation;
  std::vector<std::unique_ptr<Member>> members;
  unsigned fences = 0;
};

using Lines = std::vector<std::string>;

// Advisories about several classes, in the order crc names them: deepest class (largest
// handle) first.
Lines deepestFirst(const std::string& what, std::vector<rti1516e::InteractionClassHandle> classes) {
  std::sort(classes.begin(), classes.end(), [](const auto& x, const auto& y) { return y < x; });
  Lines lines;
  for (const auto& c : classes) lines.push_back(what + narrow(c.toString()));
  return lines;
}

TEST_F(DeclarationExchange, InteractionAdvisoriesFollowTheSubscribersOfAnotherFederate) {
  Member& a = join(L"publisher");
  Member& b = join(L"subscriber");
  rti1516e::RTIambassador& A = *a.rti;
  rti1516e::RTIambassador& B = *b.rti;
  const auto transactions = A.getInteractionClassHandle(L"CustomerTransactions");
  const auto orderTaken = A.getInteractionClassHandle(L"CustomerTransactions.OrderTaken");
  const auto kids = A.getInteractionClassHandle(L"CustomerTransactions.OrderTaken.FromKidsMenu");
  const auto pays = A.getInteractionClassHandle(L"CustomerTransactions.CustomerPays");
  const std::string OT = narrow(orderTaken.toString()), K = narrow(kids.toString()), P = narrow(pays.toString());
  A.publishInteractionClass(orderTaken);
  A.publishInteractionClass(kids);
  EXPECT_EQ(Lines{}, toldAfter(a, a));

  // The first active subscriber of the subclass.
  B.subscribeInteractionClass(kids, true);
  EXPECT_EQ(Lines{"on " + K}, toldAfter(b, a));
  // A superclass subscription reaches the published subclass not yet subscribed.
  B.subscribeInteractionClass(transactions, true);
  EXPECT_EQ(Lines{"on " + OT}, toldAfter(b, a));
  // A publisher that comes later hears of the subscription at once.
  A.publishInteractionClass(pays);
  EXPECT_EQ(Lines{"on " + P}, toldAfter(a, a));
  // The last active subscriber of a class leaves (the notices come deepest class first: the
  // larger handle first).
  B.unsubscribeInteractionClass(transactions);
  EXPECT_EQ(deepestFirst("off ", {orderTaken, pays}), toldAfter(b, a));
  // A passive subscriber turns nothing on.
  B.subscribeInteractionClass(orderTaken, false);
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  B.unsubscribeInteractionClass(kids);
  EXPECT_EQ(Lines{"off " + K}, toldAfter(b, a));
  // Passive to active and back: the subclass follows its superclass's subscriber.
  B.subscribeInteractionClass(orderTaken, true);
  EXPECT_EQ(deepestFirst("on ", {orderTaken, kids}), toldAfter(b, a));
  B.subscribeInteractionClass(orderTaken, false);
  EXPECT_EQ(deepestFirst("off ", {orderTaken, kids}), toldAfter(b, a));

  // With the switch off nothing is advised, in either direction.
  A.disableInteractionRelevanceAdvisorySwitch();
  B.subscribeInteractionClass(pays, true);
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  B.unsubscribeInteractionClass(pays);
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  A.enableInteractionRelevanceAdvisorySwitch();
  B.subscribeInteractionClass(pays, true);
  EXPECT_EQ(Lines{"on " + P}, toldAfter(b, a));
  // The subscriber never hears an advisory about its own subscriptions.
  EXPECT_EQ(Lines{}, toldAfter(a, b));
}

TEST_F(DeclarationExchange, InteractionsStayOnWhileAnyOfTwoSubscribersIsActive) {
  Member& a = join(L"publisher");
  Member& b = join(L"first");
  Member& c = join(L"second");
  const auto transactions = a.rti->getInteractionClassHandle(L"CustomerTransactions");
  const auto orderTaken = a.rti->getInteractionClassHandle(L"CustomerTransactions.OrderTaken");
  const std::string OT = narrow(orderTaken.toString());
  a.rti->publishInteractionClass(orderTaken);
  b.rti->subscribeInteractionClass(orderTaken, true);
  EXPECT_EQ(Lines{"on " + OT}, toldAfter(b, a));
  c.rti->subscribeInteractionClass(transactions, true);
  EXPECT_EQ(Lines{}, toldAfter(c, a));
  b.rti->unsubscribeInteractionClass(orderTaken);
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  // The last active subscriber resigns: the CRC withdraws it from every class.
  c.rti->resignFederationExecution(rti1516e::NO_ACTION);
  c.rti.reset();
  EXPECT_EQ(Lines{"off " + OT}, toldAfter(b, a));
}

TEST_F(DeclarationExchange, RegistrationAdvisoriesFollowTheSubscribersOfAnotherFederate) {
  Member& a = join(L"publisher");
  Member& b = join(L"subscriber");
  rti1516e::RTIambassador& A = *a.rti;
  rti1516e::RTIambassador& B = *b.rti;
  const auto employee = A.getObjectClassHandle(L"Employee");
  const auto waiter = A.getObjectClassHandle(L"Employee.Waiter");
  const auto payRate = A.getAttributeHandle(employee, L"PayRate");
  const auto efficiency = A.getAttributeHandle(waiter, L"Efficiency");
  const std::string W = narrow(waiter.toString());
  A.publishObjectClassAttributes(waiter, {payRate, efficiency});
  EXPECT_EQ(Lines{}, toldAfter(a, a));

  // A superclass subscription makes the published subclass relevant.
  B.subscribeObjectClassAttributes(employee, {payRate});
  EXPECT_EQ(Lines{"start " + W}, toldAfter(b, a));
  B.subscribeObjectClassAttributes(waiter, {efficiency});
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  B.unsubscribeObjectClass(employee);
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  // The last subscriber of the class and its superclasses leaves.
  B.unsubscribeObjectClass(waiter);
  EXPECT_EQ(Lines{"stop " + W}, toldAfter(b, a));
  // A passive subscription does not make it relevant.
  B.subscribeObjectClassAttributes(waiter, {efficiency}, false);
  EXPECT_EQ(Lines{}, toldAfter(b, a));

  // Switched off: nothing; switched on again: the classes relevant at that moment.
  A.disableObjectClassRelevanceAdvisorySwitch();
  B.subscribeObjectClassAttributes(waiter, {payRate});
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  A.enableObjectClassRelevanceAdvisorySwitch();
  EXPECT_EQ(Lines{"start " + W}, toldAfter(a, a));
  // A subscriber that resigns takes its subscriptions along.
  B.resignFederationExecution(rti1516e::NO_ACTION);
  b.rti.reset();
  EXPECT_EQ(Lines{"stop " + W}, toldAfter(a, a));
}

TEST_F(DeclarationExchange, RegistrationStaysRelevantWhileAnyOfTwoSubscribersRemains) {
  Member& a = join(L"publisher");
  Member& b = join(L"first");
  Member& c = join(L"second");
  const auto employee = a.rti->getObjectClassHandle(L"Employee");
  const auto waiter = a.rti->getObjectClassHandle(L"Employee.Waiter");
  const auto payRate = a.rti->getAttributeHandle(employee, L"PayRate");
  const std::string E = narrow(employee.toString());
  a.rti->publishObjectClassAttributes(employee, {payRate});
  // A subclass subscription does not make the class relevant.
  b.rti->subscribeObjectClassAttributes(waiter, {payRate});
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  b.rti->subscribeObjectClassAttributes(employee, {payRate});
  EXPECT_EQ(Lines{"start " + E}, toldAfter(b, a));
  c.rti->subscribeObjectClassAttributes(employee, {payRate});
  EXPECT_EQ(Lines{}, toldAfter(c, a));
  b.rti->unsubscribeObjectClass(employee);
  EXPECT_EQ(Lines{}, toldAfter(b, a));
  c.rti->unsubscribeObjectClassAttributes(employee, {payRate});
  EXPECT_EQ(Lines{"stop " + E}, toldAfter(c, a));
  c.rti->subscribeObjectClassAttributes(employee, {payRate}, false);
  EXPECT_EQ(Lines{}, toldAfter(c, a));
  c.rti->subscribeObjectClassAttributes(employee, {payRate}, true);
  EXPECT_EQ(Lines{"start " + E}, toldAfter(c, a));
  // A second publisher hears at once of the subscription of its class's superclass; its own
  // subscription of the class does not count.
  b.rti->publishObjectClassAttributes(waiter, {payRate});
  EXPECT_EQ(Lines{"start " + narrow(waiter.toString())}, toldAfter(b, b));
}

}  // namespace
