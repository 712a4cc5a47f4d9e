// Object management between federates of this test process through crc, each with its own
// stack (through hlalink and the standard headers): name reservations and their conflicts,
// many objects registered and discovered once each with their class and name and removed with
// their producing federate, local deletion and rediscovery, scope and relevance advisories at
// the moments they belong to, transportation queries answered by the owner, the refusals of the
// object services, and a federate taken down while its callbacks flow.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <cxxabi.h>

#include <typeinfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

using Lines = std::vector<std::string>;

// Each wide character is cut down to one char, so this suits the ASCII names and handle texts used
// in these tests; a character above 0xFF would lose its upper bits.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
// Widens byte by byte without decoding, so a multi-byte UTF-8 character would become several wide
// ones. The paths and labels passed here have to be ASCII.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Joins the handle texts with commas in the set's own order, not the order of the call that caused
// the callback: handles with texts "3" and "5" give "3,5", an empty set gives "".
std::string set(const rti1516e::AttributeHandleSet& attributes) {
  std::string out;
  for (const auto& a : attributes) out += (out.empty() ? "" : ",") + narrow(a.toString());
  return out;
}

// The class name (without its namespace) of what a call throws, "" for nothing.
std::string thrown(const std::function<void()>& call) {
  // The catch is by reference to the base class, so typeid sees the type really thrown. Anything
  // not derived from rti1516e::Exception passes through and fails the test.
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    int status = 0;
    // With a null buffer __cxa_demangle allocates the result with malloc, hence the free below
    // once the text is copied. On failure it returns null, the mangled name is used instead, and
    // free(nullptr) does nothing.
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = demangled ? demangled : typeid(e).name();
    std::free(demangled);
    // In "rti1516e::IllegalName" the last "::" is at 8, so the text from 10 on, "IllegalName", is
    // returned.
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  }
  return "";
}

// Writes down the object callbacks, one line each, and keeps what discovery and removal told.
class Recorder : public rti1516e::NullFederateAmbassador {
 public:
  // The tests compare these lines as whole strings, so a change of wording or spacing here has to
  // be made in the expectations too.
  void objectInstanceNameReservationSucceeded(std::wstring const& name) override { note("reserved " + narrow(name)); }
  void objectInstanceNameReservationFailed(std::wstring const& name) override { note("not reserved " + narrow(name)); }
  // Success notes just the number of names, which keeps the line short when 500 are reserved at
  // once; failure below lists them.
  void multipleObjectInstanceNameReservationSucceeded(std::set<std::wstring> const& names) override {
    note("reserved " + std::to_string(names.size()) + " names");
  }
  void multipleObjectInstanceNameReservationFailed(std::set<std::wstring> const& names) override {
    std::string all;
    // A std::set iterates in sorted order, so a request for Table8 and Table7 is noted as
    // "Table7,Table8".
    for (const auto& n : names) all += (all.empty() ? "" : ",") + narrow(n);
    note("not reserved all " + all);
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle c,
                              std::wstring const& name) override {
    discovered(o, c, name);
  }
  // Both overloads end in discovered(), so a discovery is recorded alike whichever one the library
  // calls. The producing federate is dropped here; removals are where it is checked.
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle c,
                              std::wstring const& name, rti1516e::FederateHandle) override {
    discovered(o, c, name);
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::VariableLengthData const&,
                            rti1516e::OrderType, rti1516e::SupplementalRemoveInfo info) override {
    // Takes the lock itself and appends directly: note() would lock the same non-recursive mutex
    // again and deadlock.
    std::lock_guard<std::mutex> lock(m_lock);
    ++removals;
    // producingFederate means something only when its flag is set, which depends on the switch
    // that conveyingProducers() turns on. Without it removedBy stays empty while removals still
    // counts.
    if (info.hasProducingFederate) removedBy[narrow(info.producingFederate.toString())]++;
    if (!quiet) m_lines.push_back("remove " + narrow(o.toString()));
  }
  void attributesInScope(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    note("in scope " + narrow(o.toString()) + " " + set(a));
  }
  void attributesOutOfScope(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    note("out of scope " + narrow(o.toString()) + " " + set(a));
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    note("on " + narrow(o.toString()) + " " + set(a));
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a,
                                      std::wstring const& rate) override {
    // The variant with an update rate adds the rate at the end of the line, so a test that expects
    // the plain "on" line would notice if this one came instead.
    note("on " + narrow(o.toString()) + " " + set(a) + " " + narrow(rate));
  }
  void turnUpdatesOffForObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const& a) override {
    note("off " + narrow(o.toString()) + " " + set(a));
  }
  void reportAttributeTransportationType(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandle a,
                                         rti1516e::TransportationType t) override {
    // The transportation type is written as its enum number: 1 for RELIABLE, 2 for BEST_EFFORT.
    note("report " + narrow(o.toString()) + " " + narrow(a.toString()) + " " + std::to_string(t));
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const&) override {
    // toldAfter() waits for this very line and fresh() filters it by its "announced fence"
    // beginning, so the three have to agree on the text.
    note("announced " + narrow(label));
  }

  // Hands out a copy made under the lock, so a caller can walk through it while further callbacks
  // append to the original.
  Lines lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

  // Discoveries: per object handle text, "class name" and how often.
  std::map<std::string, std::string> found;
  // Exposes duplicates: a second discovery of an object would merely overwrite its entry in found,
  // but here its count becomes 2.
  std::map<std::string, int> foundTimes;
  std::map<std::string, int> removedBy;
  // Atomic because tests poll them without the lock, in the immediate model while callbacks are
  // still arriving.
  std::atomic<unsigned> discoveries{0}, removals{0};
  // Discoveries and removals are counted, not written down.
  bool quiet = false;

 private:
  // The counters and maps are updated even when quiet is set; quiet suppresses the text line
  // alone. The append is done here and not through note(), since the lock is already held.
  void discovered(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle c, std::wstring const& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    ++discoveries;
    found[narrow(o.toString())] = narrow(c.toString()) + " " + narrow(name);
    foundTimes[narrow(o.toString())]++;
    if (!quiet) m_lines.push_back("discover " + narrow(o.toString()) + " " + narrow(c.toString()) + " " + narrow(name));
  }
  // Must not be called with m_lock held.
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  // Guards m_lines and the writes to the maps. The maps are public and read without it, so a test
  // should look at them only when no callback can run, as between evoke calls in the evoked model.
  std::mutex m_lock;
  Lines m_lines;
};

// One federate with its callback receiver. The order of the fields matters: members are destroyed
// in reverse, so rti goes before the told it delivers to.
struct Member {
  Recorder told;
  // Null once a test has taken the federate down itself; TearDown() then passes over it.
  std::unique_ptr<rti1516e::RTIambassador> rti;
  rti1516e::FederateHandle handle;
  // How many of told's lines have already been handed out by fresh(); the next call starts from
  // there.
  std::size_t seen = 0;
};

// Each test gets its own crc and a Restaurant federation that the first join() creates. Tests act
// through one member and then collect what another was told, with toldAfter() for effects that
// pass through crc and toldAtLeast() for those sent between federates.
class ObjectExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    // Bursts of a thousand objects may wait in a ring for a while on a loaded machine: a slow
    // reader is slow, not lost.
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
    config.crc = "CRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
    config.pdex = "PDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
    federation = std::make_unique<Federation>(config);
    // A fatal failure here keeps the test body from running, but TearDown() still runs, with no
    // members.
    ASSERT_TRUE(federation->startCrc());
  }

  // Runs after failed tests too, so refusals are swallowed: a member may have resigned already.
  // Everyone resigns first, because a federation that still has joined federates cannot be
  // destroyed.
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
    // The ambassadors go before the Federation object, so none of them outlives the federation it
    // is connected to.
    members.clear();
    federation.reset();
  }

  // The returned reference stays valid through later joins: the vector holds pointers, so growing
  // it moves those and not the Member objects.
  Member& join(const std::wstring& name, rti1516e::CallbackModel model = rti1516e::HLA_EVOKED) {
    auto m = std::make_unique<Member>();
    rti1516e::RTIambassadorFactory factory;
    m->rti = factory.createRTIambassador();
    m->rti->connect(m->told, model);
    // The first member creates the federation, so conveyingProducers() has to be called before the
    // first join; later it would have no effect.
    if (members.empty()) {
      if (module.empty())
        m->rti->createFederationExecution(L"Restaurant", wide(zorv::test::kRestaurantFom));
      else
        m->rti->createFederationExecutionWithMIM(L"Restaurant", std::vector<std::wstring>{module}, mim);
    }
    m->handle = m->rti->joinFederationExecution(name, L"Waiter", L"Restaurant");
    members.push_back(std::move(m));
    Member& joined = *members.back();
    // A default-constructed handle marks that the lookup has not been done. The first member does
    // it and the tests use the handles with all members. PayRate and YearsOfService are looked up
    // at Employee and used with its subclass Waiter as well, which inherits them.
    if (employee == rti1516e::ObjectClassHandle()) {
      rti1516e::RTIambassador& r = *joined.rti;
      employee = r.getObjectClassHandle(L"Employee");
      waiter = r.getObjectClassHandle(L"Employee.Waiter");
      payRate = r.getAttributeHandle(employee, L"PayRate");
      years = r.getAttributeHandle(employee, L"YearsOfService");
      efficiency = r.getAttributeHandle(waiter, L"Efficiency");
    }
    return joined;
  }

  // What `to` is told after everything `from` has done through crc: `from` registers a
  // synchronization point for `to` alone behind its requests; crc reads them in order.
  Lines toldAfter(Member& from, Member& to) {
    // A new number for each call keeps the labels distinct, so a line left by an earlier fence
    // cannot end the wait too soon.
    const std::string label = "fence" + std::to_string(++fences);
    // The set limits the point to one federate. `from` and `to` may be the same member, which then
    // waits for crc to have worked through its own requests.
    from.rti->registerFederationSynchronizationPoint(wide(label), rti1516e::VariableLengthData(),
                                                     rti1516e::FederateHandleSet{to.handle});
    const bool announced = waitUntil(
        [&] {
          // In the evoked model callbacks are delivered inside this call, so without it the
          // announcement would never be written down.
          to.rti->evokeMultipleCallbacks(0.02, 0.05);
          for (const std::string& l : to.told.lines())
            if (l == "announced " + label) return true;
          return false;
        },
        15000);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a timeout the test goes on, marked as failed.
    EXPECT_TRUE(announced) << label;
    // The one federate of the set achieves the point, which completes it, so fences do not pile up
    // as pending points.
    to.rti->synchronizationPointAchieved(wide(label));
    // Lets `from` take its own callbacks about the point. Others delivered now are recorded as
    // well and stay unread until the next fresh() of that member.
    from.rti->evokeMultipleCallbacks(0.0, 0.05);
    return fresh(to);
  }

  // What `who` is told once at least n more lines came (federate to federate, not through crc).
  Lines toldAtLeast(Member& who, std::size_t n) {
    // The result of the wait is not checked: after a timeout fewer than n lines are returned and
    // the caller's comparison fails. More than n are returned if they have come, so a surplus line
    // shows too.
    waitUntil(
        [&] {
          who.rti->evokeMultipleCallbacks(0.0, 0.05);
          return who.told.lines().size() >= who.seen + n;
        },
        15000);
    return fresh(who);
  }

  // Returns the lines since the last call without the fence announcements, yet counts those as
  // seen. With seen at 3 and five lines, the last being "announced fence2", it returns the line at
  // index 3 and sets seen to 5.
  static Lines fresh(Member& who) {
    const Lines all = who.told.lines();
    Lines out;
    for (std::size_t i = who.seen; i < all.size(); ++i)
      if (all[i].rfind("announced fence", 0) != 0) out.push_back(all[i]);
    who.seen = all.size();
    return out;
  }

  // The Restaurant FOM and the standard MIM, both with the producing federate conveyed (the
  // modules of a federation agree on their switches).
  void conveyingProducers() {
    module = conveying(zorv::test::kRestaurantFom, "ConveyingFOMmodule.xml");
    mim = conveying(federation->home() + "/resources/xml/HLAstandardMIM.xml", "ConveyingMIM.xml");
  }
  // Writes a copy of the source under the federation's files with the first occurrence of the
  // switch turned on, and returns its path; the source is left as it is.
  std::wstring conveying(const std::string& source, const std::string& file) {
    std::ifstream in(source);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "<conveyProducingFederate isEnabled=\"false\"/>";
    const std::size_t at = text.find(from);
    // If the switch is not found in exactly this spelling, the copy is written unchanged and the
    // test is marked as failed here, where the cause is plain, and not just later by missing
    // producers.
    EXPECT_NE(std::string::npos, at) << source;
    if (at != std::string::npos) text.replace(at, from.size(), "<conveyProducingFederate isEnabled=\"true\"/>");
    const std::string path = federation->file(file);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its path is given to a federate.
    std::ofstream(path) << text;
    return wide(path);
  }

  // Paths of the changed copies; an empty module makes join() create the federation from the stock
  // FOM and the default MIM.
  std::wstring module, mim;
  std::unique_ptr<Federation> federation;
  std::vector<std::unique_ptr<Member>> members;
  unsigned fences = 0;
  // Invalid until the first join() has filled them in, so a test has to join before it uses them.
  rti1516e::ObjectClassHandle employee, waiter;
  rti1516e::AttributeHandle payRate, years, efficiency;
};

TEST_F(ObjectExchange, NamesAreUniqueAcrossFederatesUntilReleased) {
  Member& a = join(L"first");
  Member& b = join(L"second");
  a.rti->reserveObjectInstanceName(L"Table7");
  // The answer comes as a callback, so it is collected behind a fence. This also settles that the
  // first federate holds the name before the second asks for it.
  EXPECT_EQ(Lines{"reserved Table7"}, toldAfter(a, a));
  b.rti->reserveObjectInstanceName(L"Table7");
  EXPECT_EQ(Lines{"not reserved Table7"}, toldAfter(b, b));
  // A joint reservation fails whole when one name is taken.
  b.rti->reserveMultipleObjectInstanceName({L"Table8", L"Table7"});
  EXPECT_EQ(Lines{"not reserved all Table7,Table8"}, toldAfter(b, b));
  // Shows that the failed joint request kept nothing: Table8, free at that time, can still be
  // taken.
  b.rti->reserveObjectInstanceName(L"Table8");
  EXPECT_EQ(Lines{"reserved Table8"}, toldAfter(b, b));
  // A name in use by an object stays taken after its reservation is used.
  a.rti->publishObjectClassAttributes(waiter, {payRate});
  const auto object = a.rti->registerObjectInstance(waiter, L"Table7");
  // The object holds the name as long as it exists; the release goes through only after the
  // deletion below.
  EXPECT_EQ("ObjectInstanceNameInUse", thrown([&] { a.rti->releaseObjectInstanceName(L"Table7"); }));
  a.rti->deleteObjectInstance(object, rti1516e::VariableLengthData());
  a.rti->releaseObjectInstanceName(L"Table7");
  // The release and the next reservation come from different federates, so nothing orders them by
  // itself. The fence makes sure that crc has handled the release first.
  toldAfter(a, a);
  b.rti->reserveObjectInstanceName(L"Table7");
  EXPECT_EQ(Lines{"reserved Table7"}, toldAfter(b, b));
  // Names go when their holder resigns.
  b.rti->resignFederationExecution(rti1516e::NO_ACTION);
  b.rti.reset();
  // Both names belonged to the federate that resigned, so this joint reservation succeeds only if
  // the two were freed.
  a.rti->reserveMultipleObjectInstanceName({L"Table7", L"Table8"});
  EXPECT_EQ(Lines{"reserved 2 names"}, toldAfter(a, a));
}

TEST_F(ObjectExchange, AThousandObjectsAreDiscoveredOnceWithClassAndNameAndRemovedByTheirProducer) {
  conveyingProducers();
  Member& a = join(L"producer");
  Member& b = join(L"consumer");
  b.told.quiet = true;
  // Subscribed to Employee while the producer registers Waiters, so the consumer discovers each
  // object as the superclass it subscribed to.
  b.rti->subscribeObjectClassAttributes(employee, {payRate});
  a.rti->publishObjectClassAttributes(waiter, {payRate, efficiency});
  std::set<std::wstring> names;
  for (int i = 0; i < 500; ++i) names.insert(L"Waiter" + std::to_wstring(i));
  a.rti->reserveMultipleObjectInstanceName(names);
  ASSERT_EQ(Lines{"reserved 500 names"}, toldAfter(a, a));
  std::map<std::string, std::string> expected;
  std::vector<rti1516e::ObjectInstanceHandle> objects;
  // Even turns use a reserved name and odd turns let the RTI choose: i = 6 registers Waiter3, i =
  // 7 an object with a generated name. The 500 reserved names are thus used once each.
  for (int i = 0; i < 1000; ++i) {
    const bool named = i % 2 == 0;
    const auto object = named ? a.rti->registerObjectInstance(waiter, L"Waiter" + std::to_wstring(i / 2))
                              : a.rti->registerObjectInstance(waiter);
    objects.push_back(object);
    const std::wstring name = a.rti->getObjectInstanceName(object);
    // rfind with position 0 tests the beginning of the text: names that start with HLAOI_NAME_
    // should be exactly those of the unnamed objects.
    EXPECT_EQ(named, name.rfind(L"HLAOI_NAME_", 0) != 0) << narrow(name);
    // The class expected is Employee, as the consumer should see it, not the Waiter that was
    // registered.
    expected[narrow(object.toString())] = narrow(employee.toString()) + " " + narrow(name);
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        b.rti->evokeMultipleCallbacks(0.0, 0.1);
        return b.told.discoveries.load() >= 1000;
      },
      60000))
      << b.told.discoveries.load();
  // The wait ends at 1000 discoveries and would miss a surplus one; the fence brings in what is
  // still on its way through crc before the exact count is checked.
  toldAfter(a, b);
  EXPECT_EQ(1000u, b.told.discoveries.load());
  EXPECT_EQ(expected, b.told.found);
  for (const auto& times : b.told.foundTimes) EXPECT_EQ(1, times.second) << times.first;
  // B finds them by name, A and B agree on their class.
  EXPECT_EQ(objects[0], b.rti->getObjectInstanceHandle(L"Waiter0"));
  EXPECT_EQ(employee, b.rti->getKnownObjectClassHandle(objects[1]));
  EXPECT_EQ(waiter, a.rti->getKnownObjectClassHandle(objects[1]));

  for (const auto& object : objects) a.rti->deleteObjectInstance(object, rti1516e::VariableLengthData("x", 1));
  ASSERT_TRUE(waitUntil(
      [&] {
        b.rti->evokeMultipleCallbacks(0.0, 0.1);
        return b.told.removals.load() >= 1000;
      },
      60000))
      << b.told.removals.load();
  toldAfter(a, b);
  EXPECT_EQ(1000u, b.told.removals.load());
  // The extra parentheses keep the macro from splitting the braces at their commas. The single
  // entry says that all 1000 removals named the first federate as producer.
  EXPECT_EQ((std::map<std::string, int>{{narrow(a.handle.toString()), 1000}}), b.told.removedBy);
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { b.rti->getObjectInstanceHandle(L"Waiter0"); }));
  // The names stay A's, free for new objects.
  a.rti->registerObjectInstance(waiter, L"Waiter0");
}

TEST_F(ObjectExchange, AnObjectDeletedLocallyIsDiscoveredAgainWhileItsClassIsSubscribed) {
  Member& a = join(L"producer");
  Member& b = join(L"consumer");
  a.rti->publishObjectClassAttributes(waiter, {payRate});
  b.rti->subscribeObjectClassAttributes(employee, {payRate});
  const auto object = a.rti->registerObjectInstance(waiter);
  const std::string O = narrow(object.toString()), E = narrow(employee.toString());
  const std::string name = narrow(a.rti->getObjectInstanceName(object));
  EXPECT_EQ(Lines{"discover " + O + " " + E + " " + name}, toldAfter(a, b));
  // The producer owns attributes of the object and so may not forget it; the consumer, which owns
  // none, may.
  EXPECT_EQ("FederateOwnsAttributes", thrown([&] { a.rti->localDeleteObjectInstance(object); }));
  b.rti->localDeleteObjectInstance(object);
  // The rediscovery brings the same handle, class and name as the first one. The fence comes from
  // the consumer itself, as the producer has done nothing new.
  EXPECT_EQ(Lines{"discover " + O + " " + E + " " + name}, toldAfter(b, b));
  // Unsubscribed, a local deletion is final.
  b.rti->unsubscribeObjectClass(employee);
  b.rti->localDeleteObjectInstance(object);
  EXPECT_EQ(Lines{}, toldAfter(b, b));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { b.rti->getObjectInstanceName(object); }));
  // A deletion by the producer reaches nobody that forgot the object.
  a.rti->deleteObjectInstance(object, rti1516e::VariableLengthData());
  EXPECT_EQ(Lines{}, toldAfter(a, b));
}

TEST_F(ObjectExchange, ScopeAndRelevanceAdvisoriesComeAtTheirMoments) {
  Member& a = join(L"owner");
  Member& b = join(L"subscriber");
  // The two switches serve opposite sides: relevance tells the owner when updates are wanted,
  // scope tells the subscriber which attributes can reach it.
  a.rti->enableAttributeRelevanceAdvisorySwitch();
  b.rti->enableAttributeScopeAdvisorySwitch();
  a.rti->publishObjectClassAttributes(waiter, {payRate, years, efficiency});
  const auto object = a.rti->registerObjectInstance(waiter);
  const std::string O = narrow(object.toString()), P = narrow(payRate.toString()), Y = narrow(years.toString());
  EXPECT_EQ(Lines{}, toldAfter(a, a));
  // An active subscription: in scope at the subscriber, updates on at the owner.
  b.rti->subscribeObjectClassAttributes(employee, {payRate});
  // Two lines are due, the discovery and then the scope advisory; the second is compared in full.
  const Lines atB = toldAfter(b, b);
  ASSERT_EQ(2u, atB.size());
  EXPECT_EQ("in scope " + O + " " + P, atB[1]);
  EXPECT_EQ(Lines{"on " + O + " " + P}, toldAtLeast(a, 1));
  // A passive one: in scope, no updates asked for.
  b.rti->subscribeObjectClassAttributes(employee, {years}, false);
  // The object is already known, so widening the subscription brings no second discovery.
  EXPECT_EQ(Lines{"in scope " + O + " " + Y}, toldAfter(b, b));
  // The last active subscriber goes: updates off.
  b.rti->unsubscribeObjectClassAttributes(employee, {payRate});
  // YearsOfService was subscribed passively and never switched on, so the line names PayRate
  // alone.
  EXPECT_EQ(Lines{"off " + O + " " + P}, toldAtLeast(a, 1));
  // The owner stops publishing an attribute: out of scope at the subscriber.
  a.rti->unpublishObjectClassAttributes(waiter, {years});
  // This also covers the unsubscription before it: the exact comparison shows that the subscriber
  // got no out-of-scope line for the PayRate it gave up itself.
  EXPECT_EQ(Lines{"out of scope " + O + " " + Y}, toldAfter(a, b));
  // Nothing else reached the owner.
  EXPECT_EQ(Lines{}, toldAfter(b, a));
}

TEST_F(ObjectExchange, TransportationQueriesAreAnsweredByTheOwner) {
  Member& a = join(L"owner");
  Member& b = join(L"subscriber");
  a.rti->publishObjectClassAttributes(waiter, {payRate, years});
  b.rti->subscribeObjectClassAttributes(employee, {payRate, years});
  const auto object = a.rti->registerObjectInstance(waiter);
  // The subscriber has to have discovered the object before it can ask about it.
  toldAfter(a, b);
  a.rti->requestAttributeTransportationTypeChange(object, {payRate}, rti1516e::BEST_EFFORT);
  const std::string O = narrow(object.toString());
  b.rti->queryAttributeTransportationType(object, payRate);
  b.rti->queryAttributeTransportationType(object, years);
  // The two answers may come in either order, so both lists are sorted before they are compared.
  Lines reports = toldAtLeast(b, 2);
  std::sort(reports.begin(), reports.end());
  // PayRate was changed to best effort, 2; YearsOfService was not touched and still reports
  // reliable, 1.
  Lines expected{"report " + O + " " + narrow(payRate.toString()) + " 2",
                 "report " + O + " " + narrow(years.toString()) + " 1"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, reports);
}

TEST_F(ObjectExchange, TheObjectServicesRefuseWhatTheyCannotDo) {
  Member& a = join(L"owner");
  Member& b = join(L"other");
  rti1516e::RTIambassador& A = *a.rti;
  a.rti->publishObjectClassAttributes(waiter, {payRate});
  b.rti->subscribeObjectClassAttributes(employee, {payRate});
  const auto mine = A.registerObjectInstance(waiter);
  // After this the other federate knows the object, so its attempts below fail for lack of
  // ownership and not as ObjectInstanceNotKnown.
  toldAfter(a, b);
  const auto nobody = rti1516e::ObjectInstanceHandle();
  const auto food = A.getObjectClassHandle(L"Food");
  const auto seated = A.getInteractionClassHandle(L"CustomerTransactions.CustomerSeated");
  // Three cases for an update: PayRate is published and owned; YearsOfService belongs to the class
  // but was not published, so it is not owned; NumberCups belongs to Food.Drink and is not defined
  // for a Waiter.
  rti1516e::AttributeHandleValueMap values{{payRate, rti1516e::VariableLengthData("1", 1)}};
  rti1516e::AttributeHandleValueMap notOwned{{years, rti1516e::VariableLengthData("1", 1)}};
  rti1516e::AttributeHandleValueMap notDefined{{A.getAttributeHandle(A.getObjectClassHandle(L"Food.Drink"), L"NumberCups"),
                                                rti1516e::VariableLengthData("1", 1)}};
  // The calls capture the locals above by reference and run only in the loop below. Each is
  // expected to be refused, so no row leaves anything behind for the next.
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* exception;
  } rows[] = {
      {"register an unpublished class", [&] { A.registerObjectInstance(food); }, "ObjectClassNotPublished"},
      {"register an invalid class", [&] { A.registerObjectInstance(rti1516e::ObjectClassHandle()); },
       "ObjectClassNotDefined"},
      {"register under a name not reserved", [&] { A.registerObjectInstance(waiter, L"Nobody"); },
       "ObjectInstanceNameNotReserved"},
      {"reserve an illegal name", [&] { A.reserveObjectInstanceName(L"HLAwaiter"); }, "IllegalName"},
      {"reserve no names", [&] { A.reserveMultipleObjectInstanceName({}); }, "NameSetWasEmpty"},
      {"release a name not reserved", [&] { A.releaseObjectInstanceName(L"Nobody"); }, "ObjectInstanceNameNotReserved"},
      {"update an unknown object", [&] { A.updateAttributeValues(nobody, values, {}); }, "ObjectInstanceNotKnown"},
      {"update an attribute not owned", [&] { A.updateAttributeValues(mine, notOwned, {}); }, "AttributeNotOwned"},
      {"update an attribute not of the class", [&] { A.updateAttributeValues(mine, notDefined, {}); }, "AttributeNotDefined"},
      {"update what another federate owns", [&] { b.rti->updateAttributeValues(mine, values, {}); }, "AttributeNotOwned"},
      {"delete an unknown object", [&] { A.deleteObjectInstance(nobody, {}); }, "ObjectInstanceNotKnown"},
      {"delete another federate's object", [&] { b.rti->deleteObjectInstance(mine, {}); }, "DeletePrivilegeNotHeld"},
      {"locally delete an owned object", [&] { A.localDeleteObjectInstance(mine); }, "FederateOwnsAttributes"},
      {"change the transportation of an attribute not owned",
       [&] { A.requestAttributeTransportationTypeChange(mine, {years}, rti1516e::BEST_EFFORT); }, "AttributeNotOwned"},
      {"change to a transportation the FDD does not have",
       [&] { A.requestAttributeTransportationTypeChange(mine, {payRate}, static_cast<rti1516e::TransportationType>(40)); },
       "InvalidTransportationType"},
      {"change the transportation of an unpublished interaction",
       [&] { A.requestInteractionTransportationTypeChange(seated, rti1516e::BEST_EFFORT); }, "InteractionClassNotPublished"},
      {"query the transportation of an unknown object", [&] { A.queryAttributeTransportationType(nobody, payRate); },
       "ObjectInstanceNotKnown"},
      {"the name of an unknown object", [&] { A.getObjectInstanceName(nobody); }, "ObjectInstanceNotKnown"},
      {"the object of an unknown name", [&] { A.getObjectInstanceHandle(L"Nobody"); }, "ObjectInstanceNotKnown"},
      {"the class of an unknown object", [&] { A.getKnownObjectClassHandle(nobody); }, "ObjectInstanceNotKnown"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.exception, thrown(row.call)) << row.what;
  // Resigned: not a member any more.
  b.rti->resignFederationExecution(rti1516e::NO_ACTION);
  // Resigned but still connected gives FederateNotExecutionMember; after the disconnect the same
  // federate gets NotConnected.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { b.rti->registerObjectInstance(waiter); }));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { b.rti->reserveObjectInstanceName(L"Late"); }));
  b.rti->disconnect();
  EXPECT_EQ("NotConnected", thrown([&] { b.rti->getObjectInstanceName(mine); }));
  b.rti.reset();
}

TEST_F(ObjectExchange, AFederateTakenDownWhileItsCallbacksFlowDeliversNothingAfterwards) {
  Member& a = join(L"producer");
  Member& b = join(L"consumer", rti1516e::HLA_IMMEDIATE);
  b.told.quiet = true;
  b.rti->subscribeObjectClassAttributes(employee, {payRate});
  a.rti->publishObjectClassAttributes(waiter, {payRate});
  // Set by the test thread and read by the producer in both of its loops. The inner check is
  // needed because the discoveries stop rising once the consumer is gone, and the producer would
  // otherwise wait for ever.
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    // An exception that left the thread's function would end the whole process, so one from the
    // RTI ends the production instead.
    try {
      for (unsigned made = 0; !stop.load(); ++made) {
        // Kept within a window of what the consumer has seen: a flood would keep the CRC from
        // its heartbeats on a slow machine.
        while (!stop.load() && made > b.told.discoveries.load() + 200)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // With nothing discovered yet, made may run from 0 to 200, so at most 201 objects are
        // registered before the producer has to wait.
        const auto o = a.rti->registerObjectInstance(waiter);
        a.rti->updateAttributeValues(o, {{payRate, rti1516e::VariableLengthData("1", 1)}}, {});
        a.rti->deleteObjectInstance(o, {});
      }
    } catch (const rti1516e::Exception&) {
    }
  });
  // More than 50 discoveries show that callbacks really are flowing. On a timeout the thread is
  // joined before FAIL() returns from the test, as destroying a joinable std::thread terminates
  // the process.
  if (!waitUntil([&] { return b.told.discoveries.load() > 50; }, 20000)) {
    stop = true;
    producer.join();
    FAIL() << "the consumer discovered " << b.told.discoveries.load() << " objects";
  }
  // Taken down without resigning, while discoveries and removals keep coming in.
  b.rti.reset();
  // The recorder belongs to the Member and outlives the ambassador, so its counters can still be
  // read. The producer is running at this point, which gives late callbacks a chance to show.
  const unsigned after = b.told.discoveries.load() + b.told.removals.load();
  stop = true;
  producer.join();
  // Equal sums mean that no discovery or removal was delivered after the ambassador's destruction
  // had returned, although the producer went on for a while.
  EXPECT_EQ(after, b.told.discoveries.load() + b.told.removals.load());
}

}  // namespace
