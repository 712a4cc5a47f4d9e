// Reflections, interactions and update requests of the object manager, on two stacks of this
// process joined through the scripted CRC to the Restaurant federation: "self" (federate 2)
// receives, "peer" (federate 3) sends interactions. Messages of other federates reach self
// through its real input thread, put by the scripted CRC as bytes the test packed.
#include <gtest/gtest.h>

#include <RTI/Exception.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "runtime/linux_gates.h"
#include "tests/support/Process.h"

#include <sys/syscall.h>
#include <unistd.h>

using ltest::kQuickConfig;
using ltest::narrow;
using ltest::thrown;
using ltest::wide;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kActive = 0x80000000u;
constexpr std::uint32_t kSelf = 2, kPeer = 3;

std::string text(const hlaapi::VariableLengthData& v) {
  return std::string(static_cast<const char*>(v.data()), v.size());
}

hlaapi::VariableLengthData bytes(const std::string& s) { return hlaapi::VariableLengthData(s.data(), s.size()); }

hlaapi::AttributeHandleSet attributeSet(std::initializer_list<std::uint32_t> ids) {
  hlaapi::AttributeHandleSet out;
  for (std::uint32_t id : ids) out.insert(hlaapi::AttributeHandleFriend::create(id));
  return out;
}

// Writes down the reflections, interactions and provide requests, one line each:
//   "reflect O a=v,b=w tag S/R T[ t=time][ rh=handle][ from F]" (S, R sent and received order,
//   1 receive, 2 time stamp; T 1 reliable, 2 best effort),
//   "receive C p=v,... tag S/R T[...]", "provide O a,b tag", "discover O".
class Told : public ltest::CountingAmbassador {
 public:
  void discoverObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::ObjectClassHandle, std::wstring const&) override {
    add("discover " + narrow(o.toString()));
  }
  void discoverObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::ObjectClassHandle, std::wstring const&,
                              hlaapi::FederateHandle) override {
    add("discover " + narrow(o.toString()));
  }
  void reflectAttributeValues(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleValueMap const& v,
                              hlaapi::VariableLengthData const& tag, hlaapi::OrderType s,
                              hlaapi::TransportationType t, hlaapi::SupplementalReflectInfo info) override {
    write("reflect", o.toString(), values(v), tag, s, s, t, nullptr, nullptr, info.hasProducingFederate,
          info.producingFederate);
  }
  void reflectAttributeValues(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleValueMap const& v,
                              hlaapi::VariableLengthData const& tag, hlaapi::OrderType s,
                              hlaapi::TransportationType t, hlaapi::LogicalTime const& time,
                              hlaapi::OrderType r, hlaapi::SupplementalReflectInfo info) override {
    write("reflect", o.toString(), values(v), tag, s, r, t, &time, nullptr, info.hasProducingFederate,
          info.producingFederate);
  }
  void reflectAttributeValues(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleValueMap const& v,
                              hlaapi::VariableLengthData const& tag, hlaapi::OrderType s,
                              hlaapi::TransportationType t, hlaapi::LogicalTime const& time,
                              hlaapi::OrderType r, hlaapi::MessageRetractionHandle h,
                              hlaapi::SupplementalReflectInfo info) override {
    write("reflect", o.toString(), values(v), tag, s, r, t, &time, &h, info.hasProducingFederate,
          info.producingFederate);
  }
  void receiveInteraction(hlaapi::InteractionClassHandle c, hlaapi::ParameterHandleValueMap const& v,
                          hlaapi::VariableLengthData const& tag, hlaapi::OrderType s,
                          hlaapi::TransportationType t, hlaapi::SupplementalReceiveInfo info) override {
    write("receive", c.toString(), values(v), tag, s, s, t, nullptr, nullptr, info.hasProducingFederate,
          info.producingFederate);
  }
  void receiveInteraction(hlaapi::InteractionClassHandle c, hlaapi::ParameterHandleValueMap const& v,
                          hlaapi::VariableLengthData const& tag, hlaapi::OrderType s,
                          hlaapi::TransportationType t, hlaapi::LogicalTime const& time, hlaapi::OrderType r,
                          hlaapi::SupplementalReceiveInfo info) override {
    write("receive", c.toString(), values(v), tag, s, r, t, &time, nullptr, info.hasProducingFederate,
          info.producingFederate);
  }
  void receiveInteraction(hlaapi::InteractionClassHandle c, hlaapi::ParameterHandleValueMap const& v,
                          hlaapi::VariableLengthData const& tag, hlaapi::OrderType s,
                          hlaapi::TransportationType t, hlaapi::LogicalTime const& time, hlaapi::OrderType r,
                          hlaapi::MessageRetractionHandle h, hlaapi::SupplementalReceiveInfo info) override {
    write("receive", c.toString(), values(v), tag, s, r, t, &time, &h, info.hasProducingFederate,
          info.producingFederate);
  }
  void removeObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::VariableLengthData const& tag,
                            hlaapi::OrderType, hlaapi::SupplementalRemoveInfo) override {
    add("remove " + narrow(o.toString()) + " " + text(tag));
  }
  void removeObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::VariableLengthData const& tag,
                            hlaapi::OrderType, hlaapi::LogicalTime const& time, hlaapi::OrderType,
                            hlaapi::SupplementalRemoveInfo) override {
    add("remove " + narrow(o.toString()) + " " + text(tag) + " t=" + narrow(time.toString()));
  }
  void removeObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::VariableLengthData const& tag,
                            hlaapi::OrderType, hlaapi::LogicalTime const& time, hlaapi::OrderType,
                            hlaapi::MessageRetractionHandle, hlaapi::SupplementalRemoveInfo) override {
    add("remove " + narrow(o.toString()) + " " + text(tag) + " t=" + narrow(time.toString()));
  }
  void provideAttributeValueUpdate(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleSet const& a,
                                   hlaapi::VariableLengthData const& tag) override {
    std::string line = "provide " + narrow(o.toString()) + " ";
    bool first = true;
    for (const auto& h : a) {
      line += (first ? "" : ",") + narrow(h.toString());
      first = false;
    }
    add(line + " " + text(tag));
    misbehave();
  }

  // 1 FederateInternalError, 2 std::runtime_error from the next callbacks of this file.
  std::atomic<int> fail{0};

  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  template <typename Map>
  static std::string values(const Map& v) {
    std::string out;
    for (const auto& e : v) out += (out.empty() ? "" : ",") + narrow(e.first.toString()) + "=" + text(e.second);
    return out;
  }
  void write(const char* what, const std::wstring& handle, const std::string& v,
             const hlaapi::VariableLengthData& tag, hlaapi::OrderType s, hlaapi::OrderType r,
             hlaapi::TransportationType t, const hlaapi::LogicalTime* time,
             const hlaapi::MessageRetractionHandle* h, bool hasProducer, const hlaapi::FederateHandle& producer) {
    std::string line = std::string(what) + " " + narrow(handle) + " " + v + " " + text(tag) + " " +
                       std::to_string(s) + "/" + std::to_string(r) + " " + std::to_string(t);
    if (time) line += " t=" + narrow(time->toString());
    if (h) line += " rh=" + narrow(h->toString());
    if (hasProducer) line += " from " + narrow(producer.toString());
    add(line);
    misbehave();
  }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  void misbehave() {
    if (fail == 1) throw hlaapi::FederateInternalError(L"the federate refuses the values");
    if (fail == 2) throw std::runtime_error("the federate breaks down");
  }
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class Delivery : public ltest::FederationFixture {
 protected:
  void TearDown() override {
    peerStack.reset();
    stack.reset();
  }

  // Self joined (federate 2) under the given model and configuration; the Restaurant names.
  void joinSelf(const std::string& config = kQuickConfig, unsigned model = zorv::LRC::kEvoked,
                const std::wstring& module = L"", const std::wstring& mim = L"") {
    home = ltest::makeHome(config);
    crc = std::make_unique<ltest::FakeCrc>();
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&self, model, L"");
    lrc->createFederationExecution(L"Restaurant", {module.empty() ? restaurant : module}, mim, L"HLAfloat64Time");
    ASSERT_EQ(kSelf, lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}));
    om = stack->objectManager();
    dm = stack->declarationManager();
    ASSERT_NE(nullptr, om);
    employee = lrc->getObjectClassId(L"Employee");
    waiter = lrc->getObjectClassId(L"Employee.Waiter");
    payRate = lrc->getAttributeId(employee, L"PayRate");
    years = lrc->getAttributeId(employee, L"YearsOfService");
    efficiency = lrc->getAttributeId(waiter, L"Efficiency");
    cheerfulness = lrc->getAttributeId(waiter, L"Cheerfulness");
    cups = lrc->getAttributeId(lrc->getObjectClassId(L"Food.Drink"), L"NumberCups");
    foodServed = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
    mainCourse = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed.MainCourseServed");
    seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
    transactions = lrc->getInteractionClassId(L"CustomerTransactions");
    temperature = lrc->getParameterId(mainCourse, L"TemperatureOk");
    accuracy = lrc->getParameterId(mainCourse, L"AccuracyOk");
  }

  // The peer (federate 3), connected and joined under the evoked model.
  void joinPeer() {
    peerStack = newStack();
    peer = peerStack->lrc();
    peer->connect(&peerTold, zorv::LRC::kEvoked, L"");
    ASSERT_EQ(kPeer, peer->joinFederationExecution(L"peer", L"Waiter", L"Restaurant", {}));
  }

  // A record in self's table of object `object`, produced by the peer, of the class with these
  // attributes subscribed (rate index 0: no thinning).
  zorv::ObjectInstanceLRC* know(std::uint32_t object, std::uint32_t knownClass,
                                std::initializer_list<std::uint32_t> subscribed, std::uint32_t rateIndex = 0) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    auto* record = new zorv::ObjectInstanceLRC(*lrc->fdd(), kPeer, knownClass, knownClass, nullptr);
    if (!om->knownObjects()->addObject(object, record)) {
      delete record;
      ADD_FAILURE() << "object " << object << " not added";
      return nullptr;
    }
    for (std::uint32_t a : subscribed)
      EXPECT_TRUE(record->setAttributeOwner(*lrc->fdd(), a, kPeer, true, rateIndex, false)) << a;
    return record;
  }

  // Puts a message to self through the scripted CRC as the given federate sent it.
  void arrive(zorv::RTImessage& message, std::uint32_t from = kPeer) {
    message.setSourceFederate(lrc->federationHandle(), from);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), kSelf));
  }

  using Values = std::vector<std::pair<std::uint32_t, std::string>>;
  // An attribute value message (87) for an object.
  std::unique_ptr<zorv::MsgAttributeValues> values(std::uint32_t object, const Values& v, const std::string& tag,
                                                   zorv::TransportationTypeExt t = zorv::TRANSPORTATION_RELIABLE,
                                                   const hlaapi::LogicalTime* time = nullptr,
                                                   unsigned long long retraction = 0) {
    held.clear();
    for (const auto& e : v) held.push_back(bytes(e.second));
    zorv::MsgAttributeValues::AttributeList list;
    for (std::size_t i = 0; i < v.size(); ++i) list.emplace_back(v[i].first, &held[i]);
    return std::make_unique<zorv::MsgAttributeValues>(t, object, list, bytes(tag), time, retraction);
  }

  // Self's callbacks after everything one sender sent so far: a fence from the same sender,
  // sent behind the rest, is delivered after all of it. Lines of fences are left out.
  std::vector<std::string> toldAfter(const std::function<void(const std::string&)>& sendFence) {
    const std::string mark = "fence" + std::to_string(++fences);
    sendFence(mark);
    EXPECT_TRUE(waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : self.all())
            if (l.find(mark) != std::string::npos) return true;
          return false;
        },
        10000));
    std::vector<std::string> all = self.all();
    std::vector<std::string> fresh;
    for (std::size_t i = seen; i < all.size(); ++i)
      if (all[i].find("fence") == std::string::npos) fresh.push_back(all[i]);
    seen = all.size();
    return fresh;
  }

  // Behind messages put through the scripted CRC: a reflection of the fence object.
  std::vector<std::string> toldAfterFence() {
    return toldAfter([&](const std::string& mark) {
      auto fence = values(kFence, {{payRate, "f"}}, mark);
      arrive(*fence);
    });
  }

  // Behind the peer's interactions: one of the fence class.
  std::vector<std::string> toldAfterPeer() {
    return toldAfter([&](const std::string& mark) {
      peerStack->objectManager()->sendInteraction(seated, {}, bytes(mark));
    });
  }

  // Behind provide requests of the CRC: one for the fence object.
  std::vector<std::string> toldAfterCrc() {
    return toldAfter([&](const std::string& mark) { ASSERT_TRUE(crc->sendTo(kSelf, 86, {kFence}, mark)); });
  }

  std::string h(std::uint32_t id) { return std::to_string(id); }
  std::string oh(std::uint32_t id) { return narrow(hlaapi::ObjectInstanceHandleFriend::create(id).toString()); }
  std::string ah(std::uint32_t id) { return narrow(hlaapi::AttributeHandleFriend::create(id).toString()); }
  std::string ih(std::uint32_t id) { return narrow(hlaapi::InteractionClassHandleFriend::create(id).toString()); }
  std::string ph(std::uint32_t id) { return narrow(hlaapi::ParameterHandleFriend::create(id).toString()); }

  static constexpr std::uint32_t kObject = (kPeer << 16) | 1;
  static constexpr std::uint32_t kFence = (kPeer << 16) | 99;

  Told self;
  Told peerTold;
  std::unique_ptr<zorv::FederateStack> peerStack;
  zorv::LRC* peer = nullptr;
  zorv::OMmgrLRC* om = nullptr;
  zorv::DMmgrLRC* dm = nullptr;
  std::vector<hlaapi::VariableLengthData> held;
  std::uint32_t employee = 0, waiter = 0, payRate = 0, years = 0, efficiency = 0, cheerfulness = 0, cups = 0;
  std::uint32_t foodServed = 0, mainCourse = 0, seated = 0, transactions = 0, temperature = 0, accuracy = 0;
  unsigned fences = 0;
  std::size_t seen = 0;
};

// ---- reflections ----

TEST_F(Delivery, ReflectionsCarryOnlyTheSubscribedAttributesOfKnownObjects) {
  joinSelf();
  know(kFence, employee, {payRate});
  know(kObject, waiter, {payRate, efficiency});
  const std::string O = oh(kObject), P = ah(payRate), E = ah(efficiency);
  struct Row {
    const char* what;
    std::uint32_t object;
    Values values;
    std::vector<std::string> told;
  };
  const Row rows[] = {
      {"both subscribed", kObject, {{payRate, "10"}, {efficiency, "0.9"}},
       {"reflect " + O + " " + P + "=10," + E + "=0.9 t1 1/1 1"}},
      {"an unsubscribed attribute is left out", kObject, {{years, "7"}, {efficiency, "0.8"}},
       {"reflect " + O + " " + E + "=0.8 t2 1/1 1"}},
      {"only unsubscribed attributes: no callback", kObject, {{years, "7"}, {cheerfulness, "x"}}, {}},
      {"an attribute of another class is left out", kObject, {{cups, "3"}, {payRate, "11"}},
       {"reflect " + O + " " + P + "=11 t4 1/1 1"}},
      {"a repeated attribute keeps its first value", kObject, {{payRate, "12"}, {payRate, "13"}},
       {"reflect " + O + " " + P + "=12 t5 1/1 1"}},
      {"an empty value is a value", kObject, {{payRate, ""}}, {"reflect " + O + " " + P + "= t6 1/1 1"}},
      {"no attributes: no callback", kObject, {}, {}},
      {"an object the federate does not know: no callback", kObject + 1, {{payRate, "1"}}, {}},
      {"an object of the RTI's part it does not know", 0xFFFF0001u, {{payRate, "1"}}, {}},
  };
  unsigned n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto message = values(row.object, row.values, "t" + std::to_string(++n));
    arrive(*message);
    EXPECT_EQ(row.told, toldAfterFence());
  }
}

TEST_F(Delivery, TheCallbackFormFollowsOrderTimeTransportationAndProducer) {
  joinSelf();
  know(kFence, employee, {payRate});
  know(kObject, employee, {payRate});
  const std::string O = oh(kObject), P = ah(payRate);
  const hlaapi::HLAfloat64Time time(4.5);
  const std::string T = narrow(time.toString());
  const unsigned long long retraction = (static_cast<unsigned long long>(kPeer) << 32) | 7;
  const std::string RH = narrow(hlaapi::MessageRetractionHandleFriend::create(retraction).toString());
  const std::string F = narrow(hlaapi::FederateHandleFriend::create(kPeer).toString());
  struct Row {
    const char* what;
    bool convey;
    zorv::TransportationTypeExt transportation;
    bool timed;
    unsigned long long retraction;
    std::uint32_t from;
    std::string told;
  };
  const Row rows[] = {
      {"receive order, no time", false, zorv::TRANSPORTATION_RELIABLE, false, 0, kPeer,
       "reflect " + O + " " + P + "=v a 1/1 1"},
      {"best effort", false, zorv::TRANSPORTATION_BEST_EFFORT, false, 0, kPeer,
       "reflect " + O + " " + P + "=v b 1/1 2"},
      {"low-latency reliable is reliable", false, zorv::TRANSPORTATION_LL_RELIABLE, false, 0, kPeer,
       "reflect " + O + " " + P + "=v c 1/1 1"},
      {"bulk best effort is best effort", false, zorv::TRANSPORTATION_BULK_BEST_EFFORT, false, 0, kPeer,
       "reflect " + O + " " + P + "=v d 1/1 2"},
      {"receive order with a time", false, zorv::TRANSPORTATION_RELIABLE, true, 0, kPeer,
       "reflect " + O + " " + P + "=v e 1/1 1 t=" + T},
      {"time-stamp order to a federate not constrained", false, zorv::TRANSPORTATION_RELIABLE, true, retraction, kPeer,
       "reflect " + O + " " + P + "=v f 2/1 1 t=" + T + " rh=" + RH},
      {"the producer conveyed", true, zorv::TRANSPORTATION_RELIABLE, false, 0, kPeer,
       "reflect " + O + " " + P + "=v g 1/1 1 from " + F},
      {"the RTI is never conveyed", true, zorv::TRANSPORTATION_RELIABLE, false, 0, 65535,
       "reflect " + O + " " + P + "=v h 1/1 1"},
  };
  char tag = 'a';
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lrc->setConveyProducingFederateSwitch(row.convey);
    auto message = values(kObject, {{payRate, "v"}}, std::string(1, tag++), row.transportation,
                          row.timed ? &time : nullptr, row.retraction);
    arrive(*message, row.from);
    EXPECT_EQ(std::vector<std::string>{row.told}, toldAfterFence());
  }
}

TEST_F(Delivery, UpdateRatesThinAtTheirExactLimits) {
  joinSelf(std::string(kQuickConfig) + "RTI_SERVICES.USE_UPDATE_RATES=ДА\n");
  ASSERT_TRUE(om->updateRatesEnabled());
  zorv::ObjectInstanceLRC* object = know(kObject, waiter, {payRate, efficiency, years});
  ASSERT_NE(nullptr, object);
  const std::string P = ah(payRate), E = ah(efficiency), Y = ah(years);
  constexpr std::uint64_t kNow = 1000000000;
  struct Attr {
    std::uint32_t attribute;
    std::uint64_t period, last;
  };
  struct Row {
    const char* what;
    zorv::TransportationTypeExt transportation;
    std::vector<Attr> attrs;
    std::string passed;                    // attributes in the map
    std::uint64_t due;                     // 0: now
    std::vector<std::uint64_t> lastAfter;  // per attribute, in row order
    bool held = false;                     // a held reflection dispatched again
  };
  const auto R = zorv::TRANSPORTATION_RELIABLE;
  const auto BE = zorv::TRANSPORTATION_BEST_EFFORT;
  constexpr std::uint64_t kMax = UINT64_MAX;
  const Row rows[] = {
      {"no period: never thinned, never stamped", R, {{payRate, 0, kNow - 1}}, P, 0, {kNow - 1}},
      {"never delivered: passes and is stamped", R, {{payRate, 100000, 0}}, P, 0, {kNow}},
      {"exactly at last + period: passes", R, {{payRate, 100000, kNow - 100000}}, P, 0, {kNow}},
      {"one microsecond early, reliable: held until last + period, which it reserves", R,
       {{payRate, 100000, kNow - 99999}}, "", kNow + 1, {kNow + 1}},
      {"one microsecond early, best effort: left out", BE, {{payRate, 100000, kNow - 99999}}, "", 0,
       {kNow - 99999}},
      {"reliable, early beside due: all held, the thinned ones reserve the due time", R,
       {{payRate, 100000, kNow - 50000}, {efficiency, 100000, 0}, {years, 0, 5}}, "", kNow + 50000,
       {kNow + 50000, kNow + 50000, 5}},
      {"two early attributes: the later due time", R,
       {{payRate, 100000, kNow - 90000}, {efficiency, 100000, kNow - 20000}}, "", kNow + 80000,
       {kNow + 80000, kNow + 80000}},
      {"best effort, early beside due: the due one goes and is stamped", BE,
       {{payRate, 100000, kNow - 50000}, {efficiency, 100000, kNow - 100000}}, E, 0, {kNow - 50000, kNow}},
      {"behind a held one: reliable waits a period after it", R, {{payRate, 100000, kNow + 30000}}, "",
       kNow + 130000, {kNow + 130000}},
      {"behind a held one: best effort is left out", BE, {{payRate, 100000, kNow + 30000}}, "", 0, {kNow + 30000}},
      {"a held one dispatched again goes whole and stamps nothing", R,
       {{payRate, 100000, kNow + 30000}, {efficiency, 0, 7}}, P + "," + E, 0, {kNow + 30000, 7}, true},
      {"a period that would overflow the sum", R, {{payRate, kMax, kNow - 1}}, "", kMax, {kMax}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Values v;
    for (const Attr& a : row.attrs) v.emplace_back(a.attribute, "x");
    auto message = values(kObject, v, "", row.transportation);
    if (row.held) message->dueTime = kNow - 1;
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    for (const Attr& a : row.attrs) {
      zorv::AttributeInstance* record = object->getAttributeInstance(*lrc->fdd(), a.attribute);
      record->setUpdatePeriod(a.period, 1);
      record->setLastDeliveryTime(a.last);
    }
    hlaapi::AttributeHandleValueMap map;
    const std::uint64_t due = om->filterReflectedAttributesWithRates(*object, *message, map, kNow);
    std::string passed;
    for (const auto& e : map) passed += (passed.empty() ? "" : ",") + narrow(e.first.toString());
    // Held reflections report the values they would carry; only the due time matters then.
    if (row.due == 0) {
      EXPECT_EQ(row.passed, passed);
    }
    EXPECT_EQ(row.due, due);
    for (std::size_t i = 0; i < row.attrs.size(); ++i)
      EXPECT_EQ(row.lastAfter[i], object->getAttributeInstance(*lrc->fdd(), row.attrs[i].attribute)->getLastDeliveryTime())
          << i;
  }
}

TEST_F(Delivery, AnEarlyReliableReflectionWaitsAndNothingNewerOvertakesIt) {
  joinSelf(std::string(kQuickConfig) + "RTI_SERVICES.USE_UPDATE_RATES=ДА\n");
  zorv::ObjectInstanceLRC* object = know(kObject, waiter, {payRate, efficiency});
  const std::string O = oh(kObject), P = ah(payRate), E = ah(efficiency);
  // Pay rate delivered just now, at most every 3 s (long enough that a loaded machine never
  // reaches the due time between the dispatches below); efficiency never thinned.
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::AttributeInstance* record = object->getAttributeInstance(*lrc->fdd(), payRate);
    record->setUpdatePeriod(3000000, 1);
    record->setLastDeliveryTime(zorv::OsGetTimeCountMks());
  }
  const auto dispatchOne = [&](zorv::MsgAttributeValues& message) {
    arrive(message);
    ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == 1; }, 10000));
    lrc->evokeCallback(0.0);
  };
  auto early = values(kObject, {{payRate, "1"}, {efficiency, "2"}}, "held");
  dispatchOne(*early);
  // Dispatched once: put back, nothing told.
  EXPECT_EQ(1u, lrc->callbackQueue()->getDelayedCount());
  EXPECT_TRUE(self.all().empty());
  // A newer best-effort value is left out, a newer reliable one waits behind the first.
  auto newer = values(kObject, {{payRate, "3"}}, "dropped", zorv::TRANSPORTATION_BEST_EFFORT);
  dispatchOne(*newer);
  auto second = values(kObject, {{payRate, "4"}}, "second");
  dispatchOne(*second);
  // When due each comes whole, in order.
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.0, 0.05);
        return self.all().size() >= 2;
      },
      30000));
  EXPECT_EQ((std::vector<std::string>{"reflect " + O + " " + P + "=1," + E + "=2 held 1/1 1",
                                      "reflect " + O + " " + P + "=4 second 1/1 1"}),
            self.all());
  EXPECT_EQ(0u, lrc->callbackQueue()->getDelayedCount());
}

// A removal arriving while reflections of the object still wait in the callback queue: they
// reach the federate first, then the removal; afterwards the object is unknown.
TEST_F(Delivery, ReflectionsQueuedBeforeARemovalAreDeliveredBeforeIt) {
  joinSelf();
  know(kFence, employee, {payRate});
  know(kObject, waiter, {payRate, efficiency});
  const std::string O = oh(kObject), P = ah(payRate), E = ah(efficiency);
  auto first = values(kObject, {{payRate, "1"}}, "u1");
  auto second = values(kObject, {{efficiency, "2"}}, "u2");
  zorv::MsgDeleteObject removal(zorv::MsgDeleteObject::TYPE_75, kObject, 3, "bye", nullptr, 0);
  arrive(*first);
  arrive(*second);
  arrive(removal);
  // All three are in the queue before any callback runs.
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == 3; }, 10000));
  EXPECT_EQ((std::vector<std::string>{"reflect " + O + " " + P + "=1 u1 1/1 1", "reflect " + O + " " + E + "=2 u2 1/1 1",
                                      "remove " + O + " bye"}),
            toldAfterFence());
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(nullptr, om->knownObjects()->getObject(kObject));
  }
  // A reflection after the removal finds no object; a second removal tells nothing.
  auto late = values(kObject, {{payRate, "3"}}, "late");
  arrive(*late);
  arrive(removal);
  EXPECT_TRUE(toldAfterFence().empty());
}

// A reflection held back by the update rates when its object is removed is dropped with the
// object: the federate knows the object no more, and a later object taking its handle never
// gets the old values. Held reflections of other objects stay.
TEST_F(Delivery, AReflectionHeldByTheUpdateRatesGoesWithTheRemovedObject) {
  joinSelf(std::string(kQuickConfig) + "RTI_SERVICES.USE_UPDATE_RATES=ДА\n");
  zorv::ObjectInstanceLRC* fence = know(kFence, employee, {payRate});
  zorv::ObjectInstanceLRC* object = know(kObject, waiter, {payRate, efficiency});
  ASSERT_NE(nullptr, fence);
  ASSERT_NE(nullptr, object);
  const std::string O = oh(kObject);
  // Pay rate of both delivered just now, at most every 30 s: their reliable reflections wait.
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    for (zorv::ObjectInstanceLRC* r : {fence, object}) {
      zorv::AttributeInstance* record = r->getAttributeInstance(*lrc->fdd(), payRate);
      record->setUpdatePeriod(30000000, 1);
      record->setLastDeliveryTime(zorv::OsGetTimeCountMks());
    }
  }
  const auto dispatchOne = [&](zorv::RTImessage& message) {
    arrive(message);
    ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == 1; }, 10000));
    lrc->evokeCallback(0.0);
  };
  auto heldFence = values(kFence, {{payRate, "f"}}, "fence held");
  dispatchOne(*heldFence);
  auto held = values(kObject, {{payRate, "1"}, {efficiency, "2"}}, "held");
  dispatchOne(*held);
  ASSERT_EQ(2u, lrc->callbackQueue()->getDelayedCount());
  zorv::MsgDeleteObject removal(zorv::MsgDeleteObject::TYPE_75, kObject, 3, "bye", nullptr, 0);
  dispatchOne(removal);
  EXPECT_EQ((std::vector<std::string>{"remove " + O + " bye"}), self.all());
  EXPECT_EQ(1u, lrc->callbackQueue()->getDelayedCount());
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(nullptr, om->knownObjects()->getObject(kObject));
  }
}

TEST_F(Delivery, WithoutUpdateRatesNothingIsEverHeld) {
  joinSelf();
  ASSERT_FALSE(om->updateRatesEnabled());
  zorv::ObjectInstanceLRC* object = know(kObject, employee, {payRate});
  know(kFence, employee, {payRate});
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::AttributeInstance* record = object->getAttributeInstance(*lrc->fdd(), payRate);
    record->setUpdatePeriod(3600000000ull, 1);
    record->setLastDeliveryTime(zorv::OsGetTimeCountMks());
  }
  for (int i = 0; i < 3; ++i) {
    auto message = values(kObject, {{payRate, std::to_string(i)}}, "r");
    arrive(*message);
  }
  EXPECT_EQ(3u, toldAfterFence().size());
  EXPECT_EQ(0u, lrc->callbackQueue()->getDelayedCount());
}

// ---- reflections that come before their instance's discovery ----

TEST_F(Delivery, ReflectionsBeforeTheirInstancesDiscoveryAndScopeWaitForThemAndFollowThemInOrder) {
  joinSelf();
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  know(kFence, employee, {payRate});
  const std::string O = oh(kObject), P = ah(payRate);
  auto first = values(kObject, {{payRate, "1"}}, "u1");
  auto second = values(kObject, {{payRate, "2"}, {efficiency, "e"}}, "u2");
  arrive(*first);
  arrive(*second);
  EXPECT_EQ(std::vector<std::string>{}, toldAfterFence());
  // The discovery comes first; the reflections wait on for the scope of their attribute.
  ASSERT_TRUE(crc->sendTo(kSelf, 72, {kPeer, waiter, kObject, employee}));
  EXPECT_EQ(std::vector<std::string>{"discover " + O}, toldAfterFence());
  ASSERT_TRUE(crc->sendTo(kSelf, 82, {kPeer, kObject, payRate}));
  auto third = values(kObject, {{payRate, "3"}}, "u3");
  arrive(*third);
  EXPECT_EQ((std::vector<std::string>{"reflect " + O + " " + P + "=1 u1 1/1 1", "reflect " + O + " " + P + "=2 u2 1/1 1",
                                      "reflect " + O + " " + P + "=3 u3 1/1 1"}),
            toldAfterFence());

  // Of the same registrant, an instance above the highest discovered one waits; one at or
  // below it was forgotten or is not subscribed, and is not waited for.
  const std::uint32_t fifth = (kPeer << 16) | 5, third3 = (kPeer << 16) | 3, ninth = (kPeer << 16) | 9;
  ASSERT_TRUE(crc->sendTo(kSelf, 72, {kPeer, waiter, fifth, employee}));
  auto below = values(third3, {{payRate, "b"}}, "below");
  auto above = values(ninth, {{payRate, "a"}}, "above");
  arrive(*below);
  arrive(*above);
  EXPECT_EQ(std::vector<std::string>{"discover " + oh(fifth)}, toldAfterFence());
  for (std::uint32_t o : {third3, ninth}) {
    ASSERT_TRUE(crc->sendTo(kSelf, 72, {kPeer, waiter, o, employee}));
    ASSERT_TRUE(crc->sendTo(kSelf, 82, {kPeer, o, payRate}));
  }
  EXPECT_EQ((std::vector<std::string>{"discover " + oh(third3), "discover " + oh(ninth),
                                      "reflect " + oh(ninth) + " " + P + "=a above 1/1 1"}),
            toldAfterFence());
}

TEST_F(Delivery, ReflectionsWaitAtMostUpToTheirLimitAndTheirDropIsLogged) {
  // The LRC waits for the CRC's data as long as it may (10 s), many times what the burst takes
  // to arrive on a busy machine: none of it runs out while it waits, so the limit alone decides.
  joinSelf("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n");
  joinPeer();
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  know(kFence, employee, {payRate});
  // The peer registers an instance self is never told of and addresses its updates to self.
  peerStack->declarationManager()->publishObjectClassAttributes(waiter, attributeSet({payRate}));
  zorv::OMmgrLRC* peerOm = peerStack->objectManager();
  const std::uint32_t object = peerOm->registerObjectInstance(waiter, nullptr);
  zorv::MsgRawData announce(zorv::MsgRawData::TYPE_70, std::vector<unsigned>{object, 0, payRate}, 1, "\x80");
  announce.setSourceFederate(lrc->federationHandle(), kSelf);
  ASSERT_TRUE(crc->sendRaw(announce.pack(), announce.packedSize(), kPeer));
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(peer->stateMutex());
        return peerOm->knownObjects()->getObject(object)->getAttributeInstance(*peer->fdd(), payRate)
                   ->getSubscriberWoRegions(0) == kSelf;
      },
      10000));
  // One more than may wait: the last is dropped, logged.
  const std::size_t limit = zorv::OMmgrLRC::kParkedPerObject;
  for (std::size_t i = 0; i <= limit; ++i)
    peerOm->updateAttributeValues(object, {{hlaapi::AttributeHandleFriend::create(payRate), bytes(std::to_string(i))}},
                                  bytes("burst"));
  const std::string full = "Reflections of object instance " + std::to_string(object) + " wait for its discovery: " +
                           std::to_string(limit) + " are kept for it (at most " + std::to_string(limit) +
                           " for one instance, " + std::to_string(zorv::OMmgrLRC::kParkedInAll) +
                           " in all); this one and further ones are dropped";
  EXPECT_TRUE(waitUntil([&] { return ltest::lrcLogs().find(full) != std::string::npos; }, 30000)) << full;
  ASSERT_TRUE(crc->sendTo(kSelf, 72, {kPeer, waiter, object, employee}));
  ASSERT_TRUE(crc->sendTo(kSelf, 82, {kPeer, object, payRate}));
  const std::vector<std::string> got = toldAfterFence();
  ASSERT_EQ(limit + 1, got.size());
  EXPECT_EQ("discover " + oh(object), got[0]);
  for (std::size_t i = 0; i < limit; ++i)
    ASSERT_EQ("reflect " + oh(object) + " " + ah(payRate) + "=" + std::to_string(i) + " burst 1/1 1", got[i + 1]);
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("1 reflections of object instance " + std::to_string(object) +
                                                     " were dropped at the limit while others waited"));
}

TEST_F(Delivery, ReflectionsWaitAtMostAsLongAsTheLrcWaitsForTheCrcAndTheirDropIsLogged) {
  joinSelf();
  joinPeer();
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  know(kFence, employee, {payRate});
  // One that waits longer than the LRC waits for the CRC (1000 ms here) is dropped, logged, as
  // the next message comes; its discovery later brings it back no more. Its wait is counted
  // from when it was put aside, which a busy machine may delay well after the send.
  const std::uint32_t late = (kPeer << 16) | 77;
  auto lost = values(late, {{payRate, "lost"}}, "lost");
  arrive(*lost);
  ASSERT_TRUE(waitUntil([&] { return om->hasParkedReflections(); }, 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(std::vector<std::string>{}, toldAfterFence());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("1 reflections of object instance " + std::to_string(late) +
                                                     " waited longer than 1000 ms for its discovery and are dropped"));
  ASSERT_TRUE(crc->sendTo(kSelf, 72, {kPeer, waiter, late, employee}));
  ASSERT_TRUE(crc->sendTo(kSelf, 82, {kPeer, late, payRate}));
  EXPECT_EQ(std::vector<std::string>{"discover " + oh(late)}, toldAfterFence());
}

// ---- interactions ----

class Interactions : public Delivery {
 protected:
  // Both joined on the Restaurant FOM with a parameter "Plate" at FoodServed; the peer publishes
  // MainCourseServed, FoodServed and CustomerSeated and knows self as an active subscriber of
  // every customer transaction; self subscribes CustomerSeated, the fence class.
  void SetUp() override {
    Delivery::SetUp();
    if (IsSkipped()) return;
    module = variant("plate.xml", "<name>FoodServed</name>", "<semantics>A plate reached the table</semantics>",
                     "<semantics>A plate reached the table</semantics><parameter><name>Plate</name>"
                     "<dataType>ServiceStat</dataType><semantics>NA</semantics></parameter>");
  }

  void bothJoined(const std::string& config = kQuickConfig) {
    joinSelf(config, zorv::LRC::kEvoked, module);
    joinPeer();
    plate = lrc->getParameterId(foodServed, L"Plate");
    peerDm = peerStack->declarationManager();
    peerOm = peerStack->objectManager();
    for (std::uint32_t c : {mainCourse, foodServed, seated}) peerDm->publishInteractionClass(c);
    dm->subscribeInteractionClass(seated, true);
    ASSERT_TRUE(crc->sendTo(kPeer, 56, {transactions | kActive, kSelf}));
    ASSERT_TRUE(waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(peer->stateMutex());
          for (std::uint32_t c : {mainCourse, foodServed, seated})
            if (!peerDm->findPublishedInteraction(c)->isSubscriber(kSelf)) return false;
          return true;
        },
        10000));
  }

  // Both joined on the Restaurant FOM with delayed subscription evaluation on, declared by the
  // module and by the standard MIM alike; the peer has not heard of self yet.
  void bothJoinedDelayed(const std::string& config = kQuickConfig) {
    const std::string off = "<delaySubscriptionEvaluation isEnabled=\"false\"/>";
    const std::string on = "<delaySubscriptionEvaluation isEnabled=\"true\"/>";
    module = variant("delayed.xml", "<switches>", off, on);
    std::string mim = ltest::readFile(ZORV_TEST_HOME "/resources/xml/HLAstandardMIM.xml");
    const std::size_t at = mim.find(off);
    ASSERT_NE(std::string::npos, at);
    mim.replace(at, off.size(), on);
    ASSERT_TRUE(zorv::test::writeTextFile("delayed-mim.xml", mim));
    joinSelf(config, zorv::LRC::kEvoked, module, wide("delayed-mim.xml"));
    ASSERT_TRUE(lrc->fdd()->isDelaySubscriptionEvaluationEnabled());
    joinPeer();
    peerDm = peerStack->declarationManager();
    peerOm = peerStack->objectManager();
  }

  hlaapi::ParameterHandleValueMap parameters(const std::vector<std::pair<std::uint32_t, std::string>>& p) {
    hlaapi::ParameterHandleValueMap out;
    for (const auto& e : p) out[hlaapi::ParameterHandleFriend::create(e.first)] = bytes(e.second);
    return out;
  }

  std::wstring module;
  std::uint32_t plate = 0;
  zorv::DMmgrLRC* peerDm = nullptr;
  zorv::OMmgrLRC* peerOm = nullptr;
};

TEST_F(Interactions, ArriveUnderTheSubscribedClassWithItsParametersOnly) {
  bothJoined();
  const std::string F = ih(foodServed), M = ih(mainCourse), T = ih(transactions);
  const std::string PL = ph(plate), TE = ph(temperature), AC = ph(accuracy);
  const auto all = parameters({{temperature, "hot"}, {accuracy, "yes"}, {plate, "blue"}});
  struct Row {
    const char* what;
    std::function<void()> subscribe;
    std::vector<std::string> told;
    std::uint32_t counted;  // the class whose received count is now 1; 0 none
  };
  // Parameters come in handle order: Plate, of the superclass, first.
  const Row rows[] = {
      {"a superclass subscriber: as the superclass, with its parameters only",
       [&] { dm->subscribeInteractionClass(foodServed, true); }, {"receive " + F + " " + PL + "=blue x1 1/1 1"},
       foodServed},
      {"the class itself subscribed too: as the class, every parameter",
       [&] { dm->subscribeInteractionClass(mainCourse, false); },
       {"receive " + M + " " + PL + "=blue," + TE + "=hot," + AC + "=yes x2 1/1 1"}, mainCourse},
      {"only a class above with no parameters: as that class, none",
       [&] {
         dm->unsubscribeInteractionClass(mainCourse);
         dm->unsubscribeInteractionClass(foodServed);
         dm->subscribeInteractionClass(transactions, true);
       },
       {"receive " + T + "  x3 1/1 1"}, transactions},
      {"nothing subscribed at or above the class: dropped",
       [&] { dm->unsubscribeInteractionClass(transactions); }, {}, 0},
  };
  unsigned n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.subscribe();
    peerOm->sendInteraction(mainCourse, all, bytes("x" + std::to_string(++n)));
    EXPECT_EQ(row.told, toldAfterPeer());
    if (row.counted != 0) {
      std::lock_guard<std::mutex> lock(lrc->stateMutex());
      EXPECT_EQ(1u, dm->findSubscribedInteraction(row.counted)->getReceivedCounter());
    }
  }
}

TEST_F(Interactions, AnInteractionOfTheRootOrOutsideTheFddIsDropped) {
  bothJoined();
  dm->subscribeInteractionClass(transactions, true);
  know(kFence, employee, {payRate});
  const hlaapi::ParameterHandleValueMap none;
  for (std::uint32_t c : {0u, lrc->fdd()->getInteractionCount(), 0xFFFFu}) {
    SCOPED_TRACE(c);
    zorv::MsgInteraction message(zorv::TRANSPORTATION_RELIABLE, c, none, bytes("raw"), nullptr, 0);
    arrive(message);
    EXPECT_TRUE(toldAfterFence().empty());
  }
  // A received interaction with a time and one with regions, without data distribution
  // management: delivered as any other, without regions.
  const hlaapi::HLAfloat64Time time(2.0);
  zorv::MsgInteraction timed(zorv::TRANSPORTATION_BEST_EFFORT, seated, none, bytes("timed"), &time, 0);
  arrive(timed);
  char block[4] = {1, 2, 3, 4};
  zorv::MsgInteraction withRegions(zorv::TRANSPORTATION_RELIABLE, seated, none, sizeof block, block, bytes("rs"),
                                   nullptr, 0);
  arrive(withRegions);
  EXPECT_EQ((std::vector<std::string>{"receive " + ih(seated) + "  timed 1/1 2 t=" + narrow(time.toString()),
                                      "receive " + ih(seated) + "  rs 1/1 1"}),
            toldAfterFence());
}

TEST_F(Interactions, RefusedSendsSendNothing) {
  bothJoined();
  dm->subscribeInteractionClass(transactions, true);
  const std::uint32_t count = lrc->fdd()->getInteractionCount();
  const std::uint32_t pays = lrc->getInteractionClassId(L"CustomerTransactions.CustomerPays");
  struct Row {
    const char* what;
    std::uint32_t interaction;
    hlaapi::ParameterHandleValueMap parameters;
    const char* exception;
    std::string text;
  };
  const Row rows[] = {
      {"class = count", count, {}, "InteractionClassNotDefined", "Invalid interaction class handle " + h(count)},
      {"the invalid handle's id", 0xFFFFFFFFu, {}, "InteractionClassNotDefined",
       "Invalid interaction class handle 4294967295"},
      {"a parameter of a subclass", foodServed, parameters({{plate, "p"}, {temperature, "t"}}),
       "InteractionParameterNotDefined", "Interaction class " + h(foodServed) + " has no parameter " + h(temperature)},
      {"a parameter of an unrelated class first in the map", mainCourse, parameters({{0x10001u, "?"}}),
       "InteractionParameterNotDefined", "Interaction class " + h(mainCourse) + " has no parameter 65537"},
      {"defined parameters, class not published", pays, {}, "InteractionClassNotPublished",
       "Interaction class " + h(pays) + " is not published"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text;
    EXPECT_EQ(row.exception, thrown([&] { peerOm->sendInteraction(row.interaction, row.parameters, bytes("no")); },
                                    &text));
    EXPECT_EQ(row.text, text);
    EXPECT_TRUE(toldAfterPeer().empty());
  }
  {
    std::lock_guard<std::mutex> lock(peer->stateMutex());
    EXPECT_EQ(0u, peerDm->findPublishedInteraction(mainCourse)->getSentCounter());
    EXPECT_EQ(0u, peerDm->findPublishedInteraction(foodServed)->getSentCounter());
  }
  // Not joined, then not connected.
  peer->resignFederationExecution(zorv::LRC::kNoAction, false);
  std::string text;
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { peerOm->sendInteraction(seated, {}, bytes("")); }, &text));
  EXPECT_EQ("The federate is not joined to a federation execution", text);
  peer->disconnect();
  EXPECT_EQ("NotConnected", thrown([&] { peerOm->sendInteraction(seated, {}, bytes("")); }, &text));
  EXPECT_EQ("The federate is not connected", text);
}

TEST_F(Interactions, TheSendGoesToTheListedFederatesOnly) {
  bothJoined();
  const std::uint32_t leaves = lrc->getInteractionClassId(L"CustomerTransactions.CustomerLeaves");
  dm->subscribeInteractionClass(leaves, true);
  // Published without subscribers: nothing goes, also reliably, and nothing fails.
  peerDm->publishInteractionClass(leaves);
  ASSERT_TRUE(crc->sendTo(kPeer, 57, {transactions, kSelf}));
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(peer->stateMutex());
        return !peerDm->findPublishedInteraction(seated)->isSubscriber(kSelf);
      },
      10000));
  EXPECT_EQ("", thrown([&] { peerOm->sendInteraction(leaves, {}, bytes("nobody")); }));
  // The RTI subscribes beside self: without a MOM agent it is passed over, self gets it.
  ASSERT_TRUE(crc->sendTo(kPeer, 56, {leaves | kActive, 65535}));
  ASSERT_TRUE(crc->sendTo(kPeer, 56, {transactions | kActive, kSelf}));
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(peer->stateMutex());
        const zorv::IntClassPublicationLRC* p = peerDm->findPublishedInteraction(leaves);
        return p->isSubscriber(kSelf) && p->isSubscriber(65535) &&
               peerDm->findPublishedInteraction(seated)->isSubscriber(kSelf);
      },
      10000));
  EXPECT_EQ("", thrown([&] { peerOm->sendInteraction(leaves, {}, bytes("both")); }));
  EXPECT_EQ(std::vector<std::string>{"receive " + ih(leaves) + "  both 1/1 1"}, toldAfterPeer());
  std::lock_guard<std::mutex> lock(peer->stateMutex());
  EXPECT_EQ(2u, peerDm->findPublishedInteraction(leaves)->getSentCounter());
}

TEST_F(Interactions, DelayedSubscriptionEvaluationSendsToEveryJoinedFederate) {
  bothJoinedDelayed();
  peerDm->publishInteractionClass(seated);
  dm->subscribeInteractionClass(seated, true);
  // Nobody else joined yet: nothing goes, and nothing fails.
  EXPECT_EQ("", thrown([&] { peerOm->sendInteraction(seated, {}, bytes("alone")); }));
  // Once the peer hears of self, self gets it without any subscriber notice.
  ASSERT_TRUE(crc->sendTo(kPeer, 15, {kSelf}, "", "self"));
  ASSERT_TRUE(waitUntil([&] { return peer->joinedFederates().size() == 1; }, 10000));
  peerOm->sendInteraction(seated, {}, bytes("everyone"));
  EXPECT_EQ(std::vector<std::string>{"receive " + ih(seated) + "  everyone 1/1 1"}, toldAfterPeer());
}

// ---- replies: a publisher waits for a subscriber its addressee told of ----

class Replies : public Interactions {
 protected:
  // Self (A) publishes CustomerLeaves, which the peer (B) subscribes, subscribes CustomerPays,
  // which the peer publishes, and sends the peer a CustomerLeaves; the CRC has not told the peer
  // of self's subscription. Returns once the peer has it.
  void selfAsks(const std::string& config) {
    bothJoined(config);
    leaves = lrc->getInteractionClassId(L"CustomerTransactions.CustomerLeaves");
    pays = lrc->getInteractionClassId(L"CustomerTransactions.CustomerPays");
    orderTaken = lrc->getInteractionClassId(L"CustomerTransactions.OrderTaken");
    peerDm->publishInteractionClass(pays);
    peerDm->publishInteractionClass(orderTaken);
    peerDm->subscribeInteractionClass(leaves, true);
    dm->publishInteractionClass(leaves);
    ASSERT_TRUE(crc->sendTo(kSelf, 56, {leaves | kActive, kPeer}));
    ASSERT_TRUE(waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(lrc->stateMutex());
          return dm->findPublishedInteraction(leaves)->isSubscriber(kPeer);
        },
        10000));
    dm->subscribeInteractionClass(pays, true);
    om->sendInteraction(leaves, {}, bytes("bill please"));
    ASSERT_TRUE(waitUntil(
        [&] {
          peer->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : peerTold.all())
            if (l.find("bill please") != std::string::npos) return true;
          return false;
        },
        10000));
  }

  // Whom the peer's interactions of the class wait for.
  std::vector<std::uint32_t> awaited(std::uint32_t interactionClass) {
    std::lock_guard<std::mutex> lock(peer->stateMutex());
    return peerDm->awaitedSubscribers(interactionClass);
  }

  std::string receiverLate(std::uint32_t interactionClass) const {
    return "Federate " + std::to_string(kSelf) + " said it receives interaction class " +
           std::to_string(interactionClass) + ", and the CRC did not name it a subscriber";
  }

  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::uint32_t leaves = 0, pays = 0, orderTaken = 0;
};

// The answer to self's interaction waits until the CRC names self a subscriber of its class,
// and then reaches self. A class that self receives, and that the peer has it recorded for, does
// not wait; subscriptions changed later are told to the peer at once, so that it waits for what
// self receives now and for nothing self gave up.
TEST_F(Replies, AnAnswerWaitsForTheSubscriptionItsAddresseeToldOf) {
  selfAsks("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n");
  EXPECT_EQ(std::vector<std::uint32_t>{kSelf}, awaited(pays));
  EXPECT_TRUE(awaited(seated).empty());
  std::string failure = "not run";
  std::thread answer([&] { failure = thrown([&] { peerOm->sendInteraction(pays, {}, bytes("paid")); }); });
  ASSERT_TRUE(crc->sendTo(kPeer, 56, {pays | kActive, kSelf}));
  answer.join();
  EXPECT_EQ("", failure);
  EXPECT_EQ(std::vector<std::string>{"receive " + ih(pays) + "  paid 1/1 1"}, toldAfterPeer());
  EXPECT_TRUE(awaited(pays).empty());
  EXPECT_EQ(0u, occurrences(ltest::lrcLogs(), receiverLate(pays))) << ltest::lrcLogs();

  dm->subscribeInteractionClass(transactions, false);
  ASSERT_TRUE(waitUntil([&] { return awaited(orderTaken) == std::vector<std::uint32_t>{kSelf}; }, 10000));
  dm->unsubscribeInteractionClass(transactions);
  ASSERT_TRUE(waitUntil([&] { return awaited(orderTaken).empty(); }, 10000));
  EXPECT_EQ("", thrown([&] { peerOm->sendInteraction(orderTaken, {}, bytes("unheard")); }));
  EXPECT_TRUE(toldAfterPeer().empty());
  EXPECT_EQ(0u, occurrences(ltest::lrcLogs(), receiverLate(orderTaken))) << ltest::lrcLogs();
}

// A subscriber the CRC never names is waited for once, as long as the LRC waits for the CRC, and
// logged; the class's later interactions go at once. A federate that leaves is waited for no
// longer.
TEST_F(Replies, ASubscriberTheCrcNeverNamesIsWaitedForOnceAndOneThatLeavesNotAtAll) {
  // A CRC reply time that a loaded machine's joins keep within.
  selfAsks("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=3000\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ("", thrown([&] { peerOm->sendInteraction(pays, {}, bytes("lost")); })) << i;
  EXPECT_EQ(1u, occurrences(ltest::lrcLogs(), receiverLate(pays))) << ltest::lrcLogs();
  EXPECT_TRUE(awaited(pays).empty());
  EXPECT_TRUE(toldAfterPeer().empty());
  // Self tells of a change: the class waits for it again, until it leaves (57 for every class).
  dm->subscribeInteractionClass(orderTaken, true);
  ASSERT_TRUE(waitUntil([&] { return awaited(pays) == std::vector<std::uint32_t>{kSelf}; }, 10000));
  ASSERT_TRUE(crc->sendTo(kPeer, 57, {0, kSelf}));
  ASSERT_TRUE(waitUntil([&] { return awaited(pays).empty() && awaited(orderTaken).empty(); }, 10000));
}

// ---- replies by update: an owner waits for a receiver to announce itself ----

class UpdateReplies : public Replies {
 protected:
  // The peer (B) publishes PayRate and Efficiency of Waiter and registers one; self (A)
  // subscribes PayRate of Employee and, with `tell`, sends the peer a CustomerLeaves (and with
  // it what it subscribes); without, self sends the peer nothing. The CRC tells self nothing of
  // the instance yet.
  void selfSubscribes(const std::string& config, bool tell) {
    if (tell)
      selfAsks(config);
    else
      bothJoined(config);
    peerDm->publishObjectClassAttributes(waiter, attributeSet({payRate, efficiency}));
    object = peerOm->registerObjectInstance(waiter, nullptr);
    dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
    if (!tell) return;
    om->sendInteraction(leaves, {}, bytes("payrate please"));
    ASSERT_TRUE(waitUntil([&] { return !unannounced({payRate}).empty(); }, 10000));
  }

  // Whom the peer's update of these attributes of its instance waits for.
  std::vector<std::uint32_t> unannounced(std::initializer_list<std::uint32_t> attributes) {
    hlaapi::AttributeHandleValueMap v;
    for (std::uint32_t a : attributes) v[hlaapi::AttributeHandleFriend::create(a)] = bytes("x");
    std::lock_guard<std::mutex> lock(peer->stateMutex());
    return peerOm->unannouncedReceivers(object, v);
  }

  void update(std::uint32_t attribute, const std::string& value) {
    peerOm->updateAttributeValues(object, {{hlaapi::AttributeHandleFriend::create(attribute), bytes(value)}},
                                  bytes(value));
  }

  // A call of the peer's in a thread of its own, and whether it waits (blocked in a futex) or has
  // gone: an update never waits for a receiver, so it has gone.
  struct Updater {
    std::thread thread;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::string failure = "not run";
    // A test that stops early waits for the call to end.
    ~Updater() {
      if (thread.joinable()) thread.join();
    }
  };
  void startCall(Updater& u, std::function<void()> call) {
    u.thread = std::thread([&u, call] {
      u.tid = static_cast<pid_t>(::syscall(SYS_gettid));
      u.failure = thrown(call);
      u.done = true;
    });
    ASSERT_TRUE(waitUntil(
        [&] { return u.done || (u.tid != 0 && zorv::test::blockedInSyscall(::getpid(), u.tid) == SYS_futex); },
        10000));
  }
  void startUpdate(Updater& u, std::uint32_t attribute, const std::string& value) {
    startCall(u, [this, attribute, value] { update(attribute, value); });
  }

  // What the peer holds for self.
  std::size_t held() {
    std::lock_guard<std::mutex> lock(peer->stateMutex());
    return peerOm->countHeldUpdates(kSelf);
  }

  // Waits until self was told a line that holds the text (its callbacks delivered meanwhile).
  bool toldSelf(const std::string& text) {
    return waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : self.all())
            if (l.find(text) != std::string::npos) return true;
          return false;
        },
        10000);
  }

  // Waits until the peer's log says the text `times` times; a message the peer answers only to
  // the CRC (a monitoring request) goes to it meanwhile, so that its input dispatch runs.
  bool peerLogged(const std::string& text, std::size_t times) {
    return waitUntil(
        [&] {
          crc->sendTo(kPeer, 151, {});
          return occurrences(ltest::lrcLogs(), text) >= times;
        },
        30000);
  }

  // Self changes what it subscribes of Employee, and the peer has heard of it: self's notice goes
  // ahead of a CustomerLeaves that the peer then receives.
  void selfChanges(bool withYears, unsigned round) {
    const hlaapi::AttributeHandleSet withoutPayRate = attributeSet({years});
    if (withYears)
      dm->subscribeObjectClassAttributes(employee, attributeSet({payRate, years}), true, L"");
    else
      dm->unsubscribeObjectClassAttributes(employee, &withoutPayRate);
    const std::string mark = "changed " + std::to_string(round);
    om->sendInteraction(leaves, {}, bytes(mark));
    ASSERT_TRUE(waitUntil(
        [&] {
          peer->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : peerTold.all())
            if (l.find(mark) != std::string::npos) return true;
          return false;
        },
        10000));
  }

  // The peer regulates (lookahead 1, from time 0).
  void peerRegulates() {
    zorv::TimeMgrLRC* tm = peerStack->timeManager();
    ASSERT_NE(nullptr, tm);
    tm->enableTimeRegulation(hlaapi::HLAfloat64Interval(1.0));
    ASSERT_TRUE(crc->sendTime(119, 0));
    ASSERT_TRUE(waitUntil(
        [&] {
          peer->evokeMultipleCallbacks(0.0, 0.05);
          std::lock_guard<std::mutex> lock(peer->stateMutex());
          return peerOm->isTimeRegulating();
        },
        10000));
  }

  // The CRC tells self of the instance and its scope: self announces itself to the peer (70).
  void discoveredBySelf() {
    ASSERT_TRUE(crc->sendTo(kSelf, 72, {kPeer, waiter, object, employee}));
    ASSERT_TRUE(crc->sendTo(kSelf, 82, {kPeer, object, payRate}));
  }

  std::string receiverLate() const {
    return "Federate " + std::to_string(kSelf) + " receives attributes of object instance " + std::to_string(object) +
           " (class " + std::to_string(waiter) + ") and did not announce itself to this owner";
  }

  // A notice 165 from self to the peer: [version], `data` as its data.
  void noticeToPeer(unsigned version, const std::string& data) {
    zorv::MsgRawData notice(zorv::MsgRawData::TYPE_165, std::vector<unsigned>{version},
                            static_cast<unsigned>(data.size()), data.data());
    notice.setSourceFederate(lrc->federationHandle(), kSelf);
    ASSERT_TRUE(crc->sendRaw(notice.pack(), notice.packedSize(), kPeer));
  }

  void timeStampedPayRate(const std::string& config);
  void timedUpdateHeldForSelf(const std::string& config);
  void loneOwnerUpdates(const std::string& config);

  std::uint32_t object = 0;
};

// Words of a notice's data, little-endian.
std::string words(std::initializer_list<std::uint32_t> w) {
  std::string out;
  for (std::uint32_t v : w)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// The peer's update in answer to self, which subscribed before it asked, returns at once and is
// held for self until self has announced itself for the instance, which it does once the CRC has
// told it of the instance: self gets the discovery, then the answer and what the peer updated
// meanwhile, once each and in order. Later updates go to self directly.
TEST_F(UpdateReplies, AnAnswerIsHeldUntilTheAskerAnnouncesItselfAndFollowsItsDiscovery) {
  selfSubscribes("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n", true);
  EXPECT_EQ(std::vector<std::uint32_t>{kSelf}, unannounced({payRate}));
  // Efficiency is not what self receives.
  EXPECT_TRUE(unannounced({efficiency}).empty());
  Updater answer;
  startUpdate(answer, payRate, "answer");
  ASSERT_TRUE(answer.done) << "the answer waited for self to announce itself";
  answer.thread.join();
  EXPECT_EQ("", answer.failure);
  update(payRate, "meanwhile");
  EXPECT_EQ(2u, held());
  EXPECT_TRUE(toldAfterPeer().empty());
  discoveredBySelf();
  ASSERT_TRUE(toldSelf("=meanwhile"));
  ASSERT_TRUE(waitUntil([&] { return held() == 0 && unannounced({payRate}).empty(); }, 10000));
  update(payRate, "next");
  const std::string O = oh(object), P = ah(payRate);
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "reflect " + O + " " + P + "=answer answer 1/1 1",
                                      "reflect " + O + " " + P + "=meanwhile meanwhile 1/1 1",
                                      "reflect " + O + " " + P + "=next next 1/1 1"}),
            toldAfterPeer());
  EXPECT_EQ(0u, occurrences(ltest::lrcLogs(), receiverLate())) << ltest::lrcLogs();
}

// Self never sends the peer anything: the CRC's account for the peer's publication (70 in its
// class form) says self receives PayRate, and the peer's answer to a provide request is held for
// self all the same. An account that says self receives nothing holds nothing.
TEST_F(UpdateReplies, TheCrcsAccountOfAReceiverHoldsAnAnswerToo) {
  selfSubscribes("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n", false);
  EXPECT_TRUE(unannounced({payRate}).empty());
  ASSERT_TRUE(crc->sendTo(kPeer, 70, {kSelf, 0, waiter, payRate}, "\x80"));
  ASSERT_TRUE(waitUntil([&] { return unannounced({payRate}) == std::vector<std::uint32_t>{kSelf}; }, 10000));
  Updater answer;
  startUpdate(answer, payRate, "provided");
  ASSERT_TRUE(answer.done) << "the answer waited for self to announce itself";
  answer.thread.join();
  EXPECT_EQ("", answer.failure);
  EXPECT_EQ(1u, held());
  discoveredBySelf();
  ASSERT_TRUE(toldSelf("=provided"));
  const std::string O = oh(object), P = ah(payRate);
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "reflect " + O + " " + P + "=provided provided 1/1 1"}),
            toldAfterPeer());
  ASSERT_TRUE(crc->sendTo(kPeer, 70, {kSelf, 0, waiter}));
  ASSERT_TRUE(crc->sendTo(kPeer, 70, {kSelf, 0, waiter, efficiency}, "\x80"));
  ASSERT_TRUE(waitUntil([&] { return unannounced({efficiency}) == std::vector<std::uint32_t>{kSelf}; }, 10000));
  EXPECT_TRUE(unannounced({payRate}).empty());
}

// While self, which receives PayRate, has not announced itself, the peer's updates refuse what
// they refuse at once, and hold nothing for self then; with data distribution management (every
// update then goes by the update region sets) the same.
class UpdateRefusals : public UpdateReplies, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateRefusals, AnUpdateRefusesAtOnceWhileAReceiverHasNotAnnouncedItself) {
  selfSubscribes(std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n"
                             "RTI_SERVICES.USE_SAVE_RESTORE=ДА\n") +
                     (GetParam() ? "RTI_SERVICES.USE_DDM=ДА\n" : ""),
                 true);
  ASSERT_EQ(GetParam(), peerStack->ddm() != nullptr);
  peerRegulates();
  // Deleted at 5: updates after 5 find no instance.
  const hlaapi::HLAfloat64Time at5(5.0);
  peerOm->deleteObjectInstance(object, bytes("gone at 5"), at5);
  ASSERT_EQ(std::vector<std::uint32_t>{kSelf}, unannounced({payRate}));
  auto values = [](std::initializer_list<std::pair<std::uint32_t, const char*>> v) {
    hlaapi::AttributeHandleValueMap out;
    for (const auto& e : v) out[hlaapi::AttributeHandleFriend::create(e.first)] = bytes(e.second);
    return out;
  };
  const hlaapi::HLAfloat64Time half(0.5), six(6.0), two(2.0);
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* exception;
  };
  const Row rows[] = {
      {"a time below the least the peer may send",
       [&] { peerOm->updateAttributeValues(object, values({{payRate, "x"}}), bytes("early"), half); },
       "InvalidLogicalTime"},
      {"a time past the instance's deletion",
       [&] { peerOm->updateAttributeValues(object, values({{payRate, "x"}}), bytes("late"), six); },
       "ObjectInstanceNotKnown"},
      {"an instance nobody registered",
       [&] { peerOm->updateAttributeValues(object + 7, values({{payRate, "x"}}), bytes("nobody")); },
       "ObjectInstanceNotKnown"},
      {"an attribute the peer does not own beside one self receives",
       [&] { peerOm->updateAttributeValues(object, values({{payRate, "x"}, {years, "y"}}), bytes("unowned")); },
       "AttributeNotOwned"},
      {"the same in time-stamp order",
       [&] { peerOm->updateAttributeValues(object, values({{payRate, "x"}, {years, "y"}}), bytes("unowned"), two); },
       "AttributeNotOwned"},
      {"an attribute of another class beside one self receives",
       [&] { peerOm->updateAttributeValues(object, values({{payRate, "x"}, {cups, "c"}}), bytes("other")); },
       "AttributeNotDefined"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Updater u;
    startCall(u, row.call);
    ASSERT_TRUE(u.done) << "the update waited before it refused";
    u.thread.join();
    EXPECT_EQ(row.exception, u.failure);
    EXPECT_EQ(0u, held());
  }
  // A save begins: the update is refused at once as well.
  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"meanwhile", 2, nullptr);
  initiate.setParticipant(0, kSelf);
  initiate.setParticipant(1, kPeer);
  initiate.setSourceFederate(lrc->federationHandle(), 0);
  ASSERT_TRUE(crc->sendRaw(initiate.pack(), initiate.packedSize(), kPeer));
  ASSERT_TRUE(waitUntil(
      [&] {
        peer->evokeMultipleCallbacks(0.0, 0.05);
        return peer->isSaving();
      },
      10000));
  Updater saving;
  startCall(saving, [&] { update(payRate, "saving"); });
  ASSERT_TRUE(saving.done) << "the update waited before it refused";
  saving.thread.join();
  EXPECT_EQ("SaveInProgress", saving.failure);
  EXPECT_EQ(0u, held());
  EXPECT_EQ(std::vector<std::uint32_t>{kSelf}, unannounced({payRate}));
}

INSTANTIATE_TEST_SUITE_P(RegionsOffOn, UpdateRefusals, ::testing::Bool());

// A receiver that never announces itself costs the owner one hold: its updates are held as long
// as the LRC waits for the CRC, then dropped, logged once, and later updates of the class hold
// nothing for it, however often it tells the owner of a change of what it subscribes, and
// whatever the CRC's account says meanwhile.
TEST_F(UpdateReplies, AReceiverThatNeverAnnouncesItselfCostsOneHoldHoweverOftenItChangesItsSubscription) {
  selfSubscribes("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=3000\n", true);
  for (int i = 0; i < 3; ++i) {
    Updater u;
    startUpdate(u, payRate, "unheard");
    ASSERT_TRUE(u.done) << i;
    u.thread.join();
    EXPECT_EQ("", u.failure) << i;
  }
  // The three are held together, unless a slow machine let the hold end between them: what
  // comes after its end is no longer held, and it is one hold all the same.
  EXPECT_LE(held(), 3u);
  ASSERT_TRUE(peerLogged(receiverLate() + " within 3000 ms; the ", 1)) << ltest::lrcLogs();
  EXPECT_EQ(0u, held());
  EXPECT_TRUE(unannounced({payRate}).empty());
  for (unsigned round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    selfChanges(round % 2 == 1, round);
    // The CRC's account says so too.
    ASSERT_TRUE(crc->sendTo(kPeer, 70, {kSelf, 0, waiter, payRate}, "\x80"));
    Updater u;
    startUpdate(u, payRate, "still unheard");
    ASSERT_TRUE(u.done);
    u.thread.join();
    EXPECT_EQ("", u.failure);
    EXPECT_EQ(0u, held());
    EXPECT_TRUE(unannounced({payRate}).empty());
  }
  EXPECT_TRUE(toldAfterPeer().empty());
  EXPECT_EQ(1u, occurrences(ltest::lrcLogs(), receiverLate())) << ltest::lrcLogs();
  // Once it announces itself for an instance of the class, it counts again.
  discoveredBySelf();
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(peer->stateMutex());
        return peerOm->knownObjects()->getObject(object)->getAttributeInstance(*peer->fdd(), payRate)->namesSubscriber(
            kSelf);
      },
      10000));
  update(payRate, "heard");
  ASSERT_TRUE(toldSelf("=heard"));
}

// At the limit of what is held for one federate, 8192 messages, the next update waits for room
// (asleep, nothing of it held or sent), with or without data distribution management, and goes
// once self announces itself: self gets every update in order, and nothing is dropped. A wait
// that finds no room within the send time-out (here 2 x 200 ms) refuses the update with a text
// that says why; what was held stays, and goes when self announces itself.
class HoldLimits : public UpdateReplies, public ::testing::WithParamInterface<bool> {
 protected:
  void filled(const std::string& sendLines) {
    selfSubscribes(std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=60000\n") +
                       sendLines + (GetParam() ? "RTI_SERVICES.USE_DDM=ДА\n" : ""),
                   true);
    ASSERT_EQ(GetParam(), peerStack->ddm() != nullptr);
    ASSERT_EQ(8192u, zorv::OMmgrLRC::kHeldPerReceiver);
    for (std::size_t i = 0; i < zorv::OMmgrLRC::kHeldPerReceiver; ++i) update(payRate, "u" + std::to_string(i));
    ASSERT_EQ(zorv::OMmgrLRC::kHeldPerReceiver, held());
  }
  // Self's reflections after the peer's first line: the discovery, then u0 to u8191 and `then`.
  std::vector<std::string> everything(const std::vector<std::string>& then) {
    const std::string O = oh(object), P = ah(payRate);
    std::vector<std::string> lines{"discover " + O};
    for (std::size_t i = 0; i < zorv::OMmgrLRC::kHeldPerReceiver; ++i) {
      const std::string v = "u" + std::to_string(i);
      lines.push_back("reflect " + O + " " + P + "=" + v + " " + v + " 1/1 1");
    }
    for (const std::string& v : then) lines.push_back("reflect " + O + " " + P + "=" + v + " " + v + " 1/1 1");
    return lines;
  }
};

TEST_P(HoldLimits, AtTheLimitAnUpdateWaitsForRoomAndNothingIsDropped) {
  filled("LRC.NETWORK_SEND_TIMEOUT=1000\nLRC.NETWORK_SEND_ATTEMPTS=60\n");
  Updater beyond;
  startUpdate(beyond, payRate, "beyond");
  ASSERT_FALSE(beyond.done) << "the update did not wait for room: " << beyond.failure;
  EXPECT_EQ(zorv::OMmgrLRC::kHeldPerReceiver, held());
  ASSERT_TRUE(peerLogged("What is held for federate " + std::to_string(kSelf) +
                             " until it announces itself has reached 8192 messages",
                         1))
      << ltest::lrcLogs();
  discoveredBySelf();
  beyond.thread.join();
  EXPECT_EQ("", beyond.failure);
  ASSERT_TRUE(toldSelf("=beyond"));
  update(payRate, "after");
  ASSERT_TRUE(toldSelf("=after"));
  EXPECT_EQ(everything({"beyond", "after"}), toldAfterPeer());
  EXPECT_EQ(0u, held());
  EXPECT_EQ(0u, occurrences(ltest::lrcLogs(), "are dropped")) << ltest::lrcLogs();
}

TEST_P(HoldLimits, AnUpdateThatFindsNoRoomWithinTheSendTimeOutIsRefusedAndWhatIsHeldStays) {
  filled("LRC.NETWORK_SEND_TIMEOUT=200\nLRC.NETWORK_SEND_ATTEMPTS=2\n");
  std::string text;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("RTIinternalError", thrown([&] { update(payRate, "refused"); }, &text));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_NE(std::string::npos, text.find("waited ")) << text;
  EXPECT_NE(std::string::npos, text.find("for room among what is held for federate " + std::to_string(kSelf) +
                                         " until it announces itself (8192 messages"))
      << text;
  EXPECT_NE(std::string::npos, text.find("it was not sent")) << text;
  EXPECT_EQ(zorv::OMmgrLRC::kHeldPerReceiver, held());
  discoveredBySelf();
  ASSERT_TRUE(waitUntil([&] { return held() == 0; }, 30000));
  update(payRate, "after");
  ASSERT_TRUE(toldSelf("=after"));
  EXPECT_EQ(everything({"after"}), toldAfterPeer());
  EXPECT_EQ(0u, occurrences(ltest::lrcLogs(), "are dropped")) << ltest::lrcLogs();
}

INSTANTIATE_TEST_SUITE_P(RegionsOffOn, HoldLimits, ::testing::Bool());

// What is held goes, quietly, with an instance the owner deletes, and with a receiver that
// leaves, said at error level.
TEST_F(UpdateReplies, WhatIsHeldGoesWithItsInstanceAndWithItsReceiver) {
  selfSubscribes("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n", true);
  update(payRate, "for a deleted one");
  EXPECT_EQ(1u, held());
  peerOm->deleteObjectInstance(object, bytes("gone"));
  EXPECT_EQ(0u, held());
  object = peerOm->registerObjectInstance(waiter, nullptr);
  ASSERT_TRUE(waitUntil([&] { return unannounced({payRate}) == std::vector<std::uint32_t>{kSelf}; }, 10000));
  update(payRate, "for one who leaves");
  EXPECT_EQ(1u, held());
  ASSERT_TRUE(crc->sendTo(kPeer, 17, {kSelf}));
  ASSERT_TRUE(waitUntil([&] { return held() == 0 && unannounced({payRate}).empty(); }, 10000));
  EXPECT_EQ(0u, occurrences(ltest::lrcLogs(), receiverLate())) << ltest::lrcLogs();
  const std::string left = "Federate " + std::to_string(kSelf) + " left before it announced itself to this owner: ";
  ASSERT_TRUE(peerLogged(left, 1)) << ltest::lrcLogs();
  // At error level, which the shipped settings log.
  EXPECT_EQ(1u, occurrences(ltest::lrcLogs(), std::string("ОШИБКА        ") + " OMmgrLRC.dropHeldFor " + left +
                                                  "the 1 updates held for it are dropped"))
      << ltest::lrcLogs();
}

// A held time-stamped update keeps its time and retraction handle: self, constrained, keeps it
// in its time-stamp-ordered queue once it comes. Retracted while held, it never goes; one
// retracted after it went to self is taken back at self too.
TEST_F(UpdateReplies, AHeldTimeStampedUpdateKeepsItsTimeAndItsRetraction) {
  timeStampedPayRate("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n");
  zorv::TimeMgrLRC* selfTime = stack->timeManager();
  auto timed = [&](const std::string& value, double at) {
    return peerOm->updateAttributeValues(object, {{hlaapi::AttributeHandleFriend::create(payRate), bytes(value)}},
                                         bytes(value), hlaapi::HLAfloat64Time(at));
  };
  const std::uint64_t first = timed("taken back", 3.0);
  const std::uint64_t second = timed("kept", 4.0);
  ASSERT_NE(0u, first);
  ASSERT_NE(0u, second);
  EXPECT_EQ(2u, held());
  peerStack->timeManager()->retract(first);
  EXPECT_EQ(1u, held());
  discoveredBySelf();
  ASSERT_TRUE(waitUntil([&] { return selfTime->countQueuedTSO() == 1; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return held() == 0; }, 10000));
  peerStack->timeManager()->retract(second);
  EXPECT_TRUE(waitUntil([&] { return selfTime->countQueuedTSO() == 0; }, 10000));
}

// With delayed subscription evaluation an update goes to every other member: an owner that
// knows of no other member updates all the same, in receive order and in time-stamp order, and
// nothing fails; the time-stamped update is kept for its retraction, though it reached nobody.
// Once the owner hears of self, self reflects the next update without any subscriber notice.
void UpdateReplies::loneOwnerUpdates(const std::string& config) {
  bothJoinedDelayed(config);
  peerDm->publishObjectClassAttributes(waiter, attributeSet({payRate, efficiency}));
  object = peerOm->registerObjectInstance(waiter, nullptr);
  EXPECT_EQ("", thrown([&] { update(payRate, "alone"); }));
  peerRegulates();
  peerOm->changeAttributeOrderType(object, attributeSet({payRate}), hlaapi::TIMESTAMP);
  std::uint64_t retraction = 0;
  EXPECT_EQ("", thrown([&] {
              retraction = peerOm->updateAttributeValues(
                  object, {{hlaapi::AttributeHandleFriend::create(payRate), bytes("alone at 3")}}, bytes("alone at 3"),
                  hlaapi::HLAfloat64Time(3.0));
            }));
  ASSERT_NE(0u, retraction);
  EXPECT_EQ("", thrown([&] { peerStack->timeManager()->retract(retraction); }));
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  discoveredBySelf();
  ASSERT_TRUE(crc->sendTo(kPeer, 15, {kSelf}, "", "self"));
  ASSERT_TRUE(waitUntil([&] { return peer->joinedFederates().size() == 1; }, 10000));
  EXPECT_EQ("", thrown([&] { update(payRate, "everyone"); }));
  EXPECT_TRUE(toldSelf("everyone")) << testing::PrintToString(self.all());
}

TEST_F(UpdateReplies, DelayedEvaluationLetsALoneOwnerUpdate) { loneOwnerUpdates(kQuickConfig); }

TEST_F(UpdateReplies, DelayedEvaluationLetsALoneOwnerUpdateWithDataDistributionManagement) {
  loneOwnerUpdates(std::string(kQuickConfig) + "RTI_SERVICES.USE_DDM=ДА\n");
}

// Self subscribed and constrained, the peer regulating, and PayRate sent in time-stamp order.
void UpdateReplies::timeStampedPayRate(const std::string& config) {
  selfSubscribes(config, true);
  peerRegulates();
  zorv::TimeMgrLRC* selfTime = stack->timeManager();
  ASSERT_NE(nullptr, selfTime);
  selfTime->enableTimeConstrained();
  const hlaapi::HLAfloat64Time zero(0.0);
  zorv::MsgTimeValue constrained(zorv::MsgTimeValue::TYPE_121, zero, static_cast<zorv::TimeAdvanceRequestType>(0));
  constrained.setSourceFederate(lrc->federationHandle(), 0);
  ASSERT_TRUE(crc->sendRaw(constrained.pack(), constrained.packedSize(), kSelf));
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.0, 0.05);
        return self.joined().find("constrained") != std::string::npos;
      },
      10000))
      << self.joined();
  peerOm->changeAttributeOrderType(object, attributeSet({payRate}), hlaapi::TIMESTAMP);
}

// The same, and one update of the peer's at 3 held for self.
void UpdateReplies::timedUpdateHeldForSelf(const std::string& config) {
  timeStampedPayRate(config);
  ASSERT_NE(0u, peerOm->updateAttributeValues(object, {{hlaapi::AttributeHandleFriend::create(payRate), bytes("at 3")}},
                                              bytes("at 3"), hlaapi::HLAfloat64Time(3.0)));
  ASSERT_EQ(1u, held());
}

// The owner's time messages to the CRC after a time-stamped update held for self wait behind
// it: a grant they let the CRC give self must not come before it. Its request and its answer
// about its time state reach the CRC only once self has announced itself and the copy has gone;
// its other answers go meanwhile, and its call returns at once.
TEST_F(UpdateReplies, AHeldTimeStampedUpdateGoesAheadOfTheOwnersLaterTimeMessages) {
  timedUpdateHeldForSelf("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=30000\n");
  const unsigned answers = crc->board()->infoAnswers.load();
  peerStack->timeManager()->timeAdvanceRequest(hlaapi::HLAfloat64Time(2.0), false);
  ASSERT_TRUE(crc->sendTo(kPeer, 180, {}));
  ASSERT_TRUE(crc->sendTo(kPeer, 151, {}));
  ASSERT_TRUE(crc->waitReceived(152, 1));
  // The monitoring answer went after the request and the question came before it.
  EXPECT_EQ(std::string::npos, crc->times().find("123 2")) << crc->times();
  EXPECT_EQ(answers, crc->board()->infoAnswers.load());
  EXPECT_EQ(1u, held());
  discoveredBySelf();
  ASSERT_TRUE(waitUntil([&] { return crc->times().find("123 2") != std::string::npos; }, 10000)) << crc->times();
  EXPECT_TRUE(waitUntil([&] { return crc->board()->infoAnswers.load() == answers + 1; }, 10000));
  EXPECT_EQ(0u, held());
  EXPECT_TRUE(waitUntil([&] { return stack->timeManager()->countQueuedTSO() == 1; }, 10000));
  // Once nothing is held, they go at once again.
  ASSERT_TRUE(crc->sendTo(kPeer, 180, {}));
  EXPECT_TRUE(waitUntil([&] { return crc->board()->infoAnswers.load() == answers + 2; }, 10000));
}

// An owner that hears nothing more still drops, at the bound, what it held for a receiver that
// never announced itself, and its time message that waited behind it goes then.
TEST_F(UpdateReplies, AnOwnerThatHearsNothingStillDropsWhatItHeldAtTheBoundAndItsTimeMessageGoes) {
  timedUpdateHeldForSelf("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=2000\n");
  peerStack->timeManager()->timeAdvanceRequest(hlaapi::HLAfloat64Time(2.0), false);
  ASSERT_TRUE(waitUntil([&] { return crc->times().find("123 2") != std::string::npos; }, 30000)) << crc->times();
  EXPECT_EQ(0u, held());
  EXPECT_EQ(1u, occurrences(ltest::lrcLogs(), receiverLate())) << ltest::lrcLogs();
}

// The object classes of a notice (its data) are read only as far as they fit; a notice that
// carries none (an LRC that tells only its interaction classes) or whose data cannot be read
// leaves the CRC's account to speak for self, which says self receives Efficiency. Data that
// says what self subscribes speaks for it, the privilege to delete never counted.
TEST_F(UpdateReplies, ANoticesObjectClassesAreReadOnlyAsFarAsTheyFit) {
  selfSubscribes("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n", false);
  ASSERT_TRUE(crc->sendTo(kPeer, 70, {kSelf, 0, waiter, efficiency}, "\x80"));
  ASSERT_TRUE(waitUntil([&] { return unannounced({efficiency}) == std::vector<std::uint32_t>{kSelf}; }, 10000));
  const std::uint32_t privilege = zorv::FDDmanager::attributePrivToDeleteId;
  const std::vector<std::uint32_t> none, self{kSelf};
  struct Row {
    const char* what;
    std::string data;
    bool readable;
    std::vector<std::uint32_t> payRateWaits, efficiencyWaits;
  };
  const Row rows[] = {
      {"no data: the account", "", true, none, self},
      {"no class", words({0}), true, none, none},
      {"Waiter's PayRate", words({1, waiter, 1, payRate}), true, self, none},
      {"Employee's PayRate, bytes after it", words({1, employee, 1, payRate}) + "abc", true, self, none},
      {"Employee's privilege to delete", words({1, employee, 1, privilege}), true, none, none},
      {"Waiter nearer than Employee", words({2, employee, 1, payRate, waiter, 1, efficiency}), true, none, self},
      {"a count of three bytes", words({0}).substr(0, 3), false, none, self},
      {"a count one class's words beyond the bytes", words({1, waiter}) + words({0}).substr(0, 3), false, none, self},
      {"an attribute one byte short", words({1, waiter, 1}) + words({payRate}).substr(0, 3), false, none, self},
      {"a count beyond the bytes", words({2, waiter, 1, payRate}), false, none, self},
      {"the largest count", words({0xFFFFFFFFu, waiter, 1, payRate}), false, none, self},
      {"the largest attribute count", words({1, waiter, 0xFFFFFFFFu, payRate}), false, none, self},
      {"a class twice", words({2, waiter, 1, payRate, waiter, 0}), false, none, self},
  };
  // Before each row a readable notice with other waits than the row's, so that each row is
  // seen to have been read.
  const std::string noClass = words({0}), waiterPayRate = words({1, waiter, 1, payRate});
  unsigned version = 100;
  auto waits = [&](const std::vector<std::uint32_t>& p, const std::vector<std::uint32_t>& e, std::size_t warned) {
    return waitUntil(
        [&] {
          return unannounced({payRate}) == p && unannounced({efficiency}) == e &&
                 occurrences(ltest::lrcLogs(), "do not fit its") == warned;
        },
        10000);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t warned = occurrences(ltest::lrcLogs(), "do not fit its");
    const bool waitsForNothing = row.payRateWaits.empty() && row.efficiencyWaits.empty();
    noticeToPeer(++version, waitsForNothing ? waiterPayRate : noClass);
    ASSERT_TRUE(waitsForNothing ? waits(self, none, warned) : waits(none, none, warned));
    noticeToPeer(++version, row.data);
    EXPECT_TRUE(waits(row.payRateWaits, row.efficiencyWaits, warned + (row.readable ? 0 : 1)))
        << "PayRate waits for " << unannounced({payRate}).size() << ", Efficiency for "
        << unannounced({efficiency}).size() << "\n" << ltest::lrcLogs();
  }
}

// ---- update requests and provide requests ----

class Requests : public Delivery {
 protected:
  // The update requests the scripted CRC received since the last call, one line each; a change
  // of the resign directive sent behind them fences them.
  std::string requested() {
    directive = directive == 2 ? 3 : 2;
    lrc->setAutomaticResignDirective(directive);
    EXPECT_TRUE(crc->waitReceived(138, ++directives));
    const std::string all = crc->board()->requests;
    const std::string fresh = all.substr(seenRequests);
    seenRequests = all.size();
    return fresh;
  }
  unsigned directive = 1, directives = 0;
  std::size_t seenRequests = 0;
};

TEST_F(Requests, UpdateRequestsAreCheckedFullyBeforeTheyGoToTheCrc) {
  joinSelf();
  know(kObject, employee, {payRate});
  const std::uint32_t count = lrc->fdd()->getObjectClassCount();
  const std::uint32_t priv = zorv::FDDmanager::attributePrivToDeleteId;
  const std::uint32_t unknown = kObject + 1;
  struct Row {
    const char* what;
    bool perClass;
    std::uint32_t handle;
    hlaapi::AttributeHandleSet attributes;
    const char* exception;
    std::string text;
    std::string request;
  };
  const Row rows[] = {
      {"an object, ascending", false, kObject, attributeSet({years, payRate}), "", "",
       "85 2 " + h(kObject) + "," + h(payRate) + "," + h(years) + " tag\n"},
      {"a class", true, waiter, attributeSet({efficiency, payRate}), "", "",
       "84 2 " + h(waiter) + "," + h(payRate) + "," + h(efficiency) + " tag\n"},
      {"the root class with its own attribute", true, 0, attributeSet({priv}), "", "",
       "84 2 0," + h(priv) + " tag\n"},
      {"an empty set sends nothing", false, kObject, {}, "", "", ""},
      {"class = count", true, count, attributeSet({payRate}), "ObjectClassNotDefined",
       "Invalid object class handle " + h(count), ""},
      {"class = count, empty set", true, count, {}, "ObjectClassNotDefined", "Invalid object class handle " + h(count),
       ""},
      {"an unknown object", false, unknown, attributeSet({payRate}), "ObjectInstanceNotKnown", "", ""},
      {"an unknown object, empty set", false, unknown, {}, "ObjectInstanceNotKnown", "", ""},
      {"an attribute of a subclass of the object's class", false, kObject, attributeSet({payRate, efficiency}),
       "AttributeNotDefined", "Object class " + h(employee) + " has no attribute " + h(efficiency), ""},
      {"an attribute of a subclass of the class", true, employee, attributeSet({efficiency}), "AttributeNotDefined",
       "Object class " + h(employee) + " has no attribute " + h(efficiency), ""},
      {"the root class and an attribute below it", true, 0, attributeSet({payRate}), "AttributeNotDefined",
       "Object class 0 has no attribute " + h(payRate), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text;
    EXPECT_EQ(row.exception, thrown([&] {
                om->requestAttributeValueUpdate(row.perClass, row.handle, row.attributes, bytes("tag"));
              },
                                    &text));
    if (!row.text.empty()) {
      EXPECT_EQ(row.text, text);
    }
    EXPECT_EQ(row.request, requested());
  }
  lrc->resignFederationExecution(zorv::LRC::kNoAction, false);
  EXPECT_EQ("FederateNotExecutionMember",
            thrown([&] { om->requestAttributeValueUpdate(true, waiter, attributeSet({payRate}), bytes("")); }));
}

TEST_F(Requests, ProvideRequestsAreDeliveredAsComposed) {
  joinSelf();
  const std::string O = oh(kObject), U = oh(kObject + 7), P = ah(payRate), E = ah(efficiency);
  struct Row {
    const char* what;
    std::vector<std::uint32_t> ints;
    std::string tag;
    std::vector<std::string> told;
  };
  const Row rows[] = {
      {"the object and its attributes", {kObject, payRate, efficiency}, "t1", {"provide " + O + " " + P + "," + E + " t1"}},
      {"no attributes still asks", {kObject}, "", {"provide " + O + "  "}},
      {"an object the federate does not know, unchecked", {kObject + 7, payRate}, "t3",
       {"provide " + U + " " + P + " t3"}},
      {"no integers at all: dropped", {}, "t4", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(crc->sendTo(kSelf, 86, row.ints, row.tag));
    EXPECT_EQ(row.told, toldAfterCrc());
  }
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("Provide request 86 carries 0 integers"));
}

TEST_F(Requests, ProvideRequestsWithRegionsKeepTheOwnedAttributesAndCheckTheirBlocks) {
  joinSelf();
  zorv::ObjectInstanceLRC* object = know(kObject, waiter, {});
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    object->setAttributeOwned(*lrc->fdd(), payRate);
    object->setAttributeOwned(*lrc->fdd(), efficiency);
  }
  const std::string O = oh(kObject), P = ah(payRate), E = ah(efficiency);
  const std::uint32_t x = 0xFFFFFFFFu;
  struct Row {
    const char* what;
    std::vector<std::uint32_t> ints;
    std::string data;
    std::vector<std::string> told;
    std::string logged;
  };
  const Row rows[] = {
      {"regions and tag fill the block exactly", {kObject, 2, 3, payRate, efficiency}, "RRtag",
       {"provide " + O + " " + P + "," + E + " tag"}, ""},
      {"only the owned attributes", {kObject, 0, 2, years, efficiency, cheerfulness}, "t2",
       {"provide " + O + " " + E + " t2"}, ""},
      {"none owned: no callback", {kObject, 0, 0, years}, "", {}, ""},
      {"no attributes: no callback", {kObject, 1, 0}, "R", {}, ""},
      {"an unknown object: no callback", {kObject + 1, 0, 0, payRate}, "", {}, ""},
      {"a tag one byte beyond the block", {kObject, 2, 4, payRate}, "RRtag", {},
       "announces 2 bytes of regions and 4 bytes of tag in a data block of 5 bytes"},
      {"regions one byte beyond the block", {kObject, 6, 0, payRate}, "RRtag", {},
       "announces 6 bytes of regions and 0 bytes of tag in a data block of 5 bytes"},
      {"lengths whose sum wraps", {kObject, x, 1, payRate}, "RRtag", {},
       "announces 4294967295 bytes of regions and 1 bytes of tag in a data block of 5 bytes"},
      {"two integers only", {kObject, 0}, "", {}, "Provide request 135 carries 2 integers"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(crc->sendTo(kSelf, 135, row.ints, row.data));
    EXPECT_EQ(row.told, toldAfterCrc());
    if (!row.logged.empty()) {
      EXPECT_NE(std::string::npos, ltest::lrcLogs().find(row.logged));
    }
  }
}

// ---- the federate's exceptions and the tear-down ----

TEST_F(Delivery, AFederateRefusingACallbackIsReportedAndTheNextOneComes) {
  joinSelf();
  know(kFence, employee, {payRate});
  know(kObject, employee, {payRate});
  self.fail = 1;
  auto refused = values(kObject, {{payRate, "1"}}, "refused");
  arrive(*refused);
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == 1; }, 10000));
  lrc->evokeCallback(0.0);
  EXPECT_EQ(1u, self.all().size());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find(
                                   "The federate's callback reflectAttributeValues reported an exception: the "
                                   "federate refuses the values"));
  // Anything else reaches the caller of the evoke; the message is freed all the same.
  self.fail = 2;
  ASSERT_TRUE(crc->sendTo(kSelf, 86, {kObject}, "broken"));
  ASSERT_TRUE(waitUntil([&] { return lrc->countQueuedCallbacks() == 1; }, 10000));
  EXPECT_THROW(lrc->evokeCallback(0.0), std::runtime_error);
  EXPECT_NE(std::string::npos,
            ltest::lrcLogs().find("The federate's callback provideAttributeValueUpdate let an unexpected exception"));
  self.fail = 0;
  seen = self.all().size();
  auto next = values(kObject, {{payRate, "2"}}, "next");
  arrive(*next);
  EXPECT_EQ(std::vector<std::string>{"reflect " + oh(kObject) + " " + ah(payRate) + "=2 next 1/1 1"},
            toldAfterFence());
}

TEST_F(Interactions, TearDownDuringImmediateDeliveryNeverReachesAGoneManager) {
  // Self takes its callbacks on the callback thread and holds early reflections back; it is
  // taken down while interactions stream in and a reflection waits.
  joinSelf(std::string(kQuickConfig) + "RTI_SERVICES.USE_UPDATE_RATES=ДА\n", zorv::LRC::kImmediate, module);
  joinPeer();
  peerDm = peerStack->declarationManager();
  peerOm = peerStack->objectManager();
  peerDm->publishInteractionClass(seated);
  dm->subscribeInteractionClass(seated, true);
  ASSERT_TRUE(crc->sendTo(kPeer, 56, {seated | kActive, kSelf}));
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(peer->stateMutex());
        return peerDm->findPublishedInteraction(seated)->isSubscriber(kSelf);
      },
      10000));
  zorv::ObjectInstanceLRC* object = know(kObject, employee, {payRate});
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::AttributeInstance* record = object->getAttributeInstance(*lrc->fdd(), payRate);
    record->setUpdatePeriod(3600000000ull, 1);
    record->setLastDeliveryTime(zorv::OsGetTimeCountMks());
  }
  auto waiting = values(kObject, {{payRate, "w"}}, "waits");
  arrive(*waiting);
  // A provide request put behind it by the same sender is told once the reflection waits.
  ASSERT_TRUE(crc->sendTo(kSelf, 86, {kObject}, "behind"));
  ASSERT_TRUE(waitUntil([&] { return self.all().size() == 1; }, 10000));
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop.load()) {
      try {
        peerOm->sendInteraction(seated, {}, bytes("stream"));
      } catch (const hlaapi::Exception&) {
        // Self has gone: the reliable send fails.
      }
    }
  });
  ASSERT_TRUE(waitUntil([&] { return self.all().size() >= 100; }, 10000));
  stack.reset();
  lrc = nullptr;
  const std::size_t told = self.all().size();
  stop = true;
  sender.join();
  // Nothing more is told once the stack is gone.
  EXPECT_EQ(told, self.all().size());
}
}  // namespace
