// The object services of the 2000 interface from federates of this process (zorvlink and the
// standard headers) against crc: the refusals of each service with their exceptions and texts,
// the 2000 callback forms that discoveries, reflections, interactions and removals take, the
// update advisory without designator, name reservation, and transportation changes that stay
// local (no callback, an undefined type refused as an internal error).
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using a2000::check;
using a2000::encoded;
using a2000::set;
using a2000::text;
using a2000::has;
using a2000::joined;
using a2000::narrow;
using a2000::Refusal;
using a2000::thrown;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

// Reads a handle back as its number so tests can compute handles one past the last or compare
// handles by value. It relies on toString() giving decimal digits; std::stoul throws when the text
// starts with anything else, which fails the test rather than yielding a wrong number.
template <typename H>
unsigned number(const H& handle) {
  return static_cast<unsigned>(std::stoul(narrow(handle.toString())));
}

// Renders a handle-value map in its iteration order as handle=value pairs joined by commas; with
// handles 3 and 4 holding P1 and C2 the result is "3=P1,4=C2". An empty map gives an empty string.
// Expected lines in the tests are compared against exactly this form, so a change of separator
// must be made there too.
template <typename Map>
std::string values(const Map& map) {
  std::string out;
  for (const auto& v : map) out += (out.empty() ? "" : ",") + narrow(v.first.toString()) + "=" + text(v.second);
  return out;
}

// Writes down the object callbacks of the 2000 interface, one line each, with the form each took.
class Told : public rti1516::NullFederateAmbassador, public a2000::LineLog {
 public:
  // The name is the only thing that tells one reservation answer from another, so it goes into the
  // line; tests wait for "reserved <name>" before registering under it.
  void objectInstanceNameReservationSucceeded(std::wstring const& name) override { note("reserved " + narrow(name)); }
  void objectInstanceNameReservationFailed(std::wstring const& name) override { note("not reserved " + narrow(name)); }
  void discoverObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::ObjectClassHandle c,
                              std::wstring const& name) override {
    note("discover " + narrow(o.toString()) + " " + narrow(c.toString()) + " " + narrow(name));
  }
  // The number in parentheses says which overload was called, so a reflection arriving in the
  // wrong form fails the comparison even when its values are right. The order and transportation
  // enumerators are written as their integers, which is why the tests expect texts such as "sent
  // 1".
  void reflectAttributeValues(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const& tag, rti1516::OrderType sent,
                              rti1516::TransportationType t) override {
    note("reflect(1) " + narrow(o.toString()) + " " + values(v) + " " + text(tag) + " sent " + std::to_string(sent) +
         " transportation " + std::to_string(t));
  }
  // The forms with regions or a retraction handle note their number alone. No test here expects
  // one of them, but the line still starts with "reflect(", so it is counted by the tests that
  // wait for a number of reflections and shows up in the failure output.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const&,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::RegionHandleSet const&) override {
    note("reflect(2)");
  }
  // The timed form adds two more things after the transportation: the time as the time object
  // prints itself, and the order in which the message was received. The sent order and the
  // received order are separate arguments and are written separately.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const& tag, rti1516::OrderType sent,
                              rti1516::TransportationType t, rti1516::LogicalTime const& time,
                              rti1516::OrderType received) override {
    note("reflect(3) " + narrow(o.toString()) + " " + values(v) + " " + text(tag) + " sent " + std::to_string(sent) +
         " transportation " + std::to_string(t) + " at " + narrow(time.toString()) + " received " +
         std::to_string(received));
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const&,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const&, rti1516::OrderType,
                              rti1516::RegionHandleSet const&) override {
    note("reflect(4)");
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const&,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const&, rti1516::OrderType,
                              rti1516::MessageRetractionHandle) override {
    note("reflect(5)");
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const&,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const&, rti1516::OrderType, rti1516::MessageRetractionHandle,
                              rti1516::RegionHandleSet const&) override {
    note("reflect(6)");
  }
  // Same layout as reflect(1), with the interaction class in place of the object. An empty tag
  // leaves two spaces in a row before "sent", and expected lines have to reproduce that.
  void receiveInteraction(rti1516::InteractionClassHandle c, rti1516::ParameterHandleValueMap const& v,
                          rti1516::VariableLengthData const& tag, rti1516::OrderType sent,
                          rti1516::TransportationType t) override {
    note("receive(1) " + narrow(c.toString()) + " " + values(v) + " " + text(tag) + " sent " + std::to_string(sent) +
         " transportation " + std::to_string(t));
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::RegionHandleSet const&) override {
    note("receive(2)");
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType) override {
    note("receive(3)");
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType, rti1516::RegionHandleSet const&) override {
    note("receive(4)");
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType,
                          rti1516::MessageRetractionHandle) override {
    note("receive(5)");
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType, rti1516::MessageRetractionHandle,
                          rti1516::RegionHandleSet const&) override {
    note("receive(6)");
  }
  // A removal without time notes the order it was sent in but no received order, since this
  // overload has no such argument; the timed overload below carries both.
  void removeObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::VariableLengthData const& tag,
                            rti1516::OrderType sent) override {
    note("remove(1) " + narrow(o.toString()) + " " + text(tag) + " sent " + std::to_string(sent));
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::VariableLengthData const& tag,
                            rti1516::OrderType sent, rti1516::LogicalTime const& time,
                            rti1516::OrderType received) override {
    note("remove(2) " + narrow(o.toString()) + " " + text(tag) + " sent " + std::to_string(sent) + " at " +
         narrow(time.toString()) + " received " + std::to_string(received));
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle, rti1516::VariableLengthData const&, rti1516::OrderType,
                            rti1516::LogicalTime const&, rti1516::OrderType,
                            rti1516::MessageRetractionHandle) override {
    note("remove(3)");
  }
  void provideAttributeValueUpdate(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a,
                                   rti1516::VariableLengthData const& tag) override {
    note("provide " + narrow(o.toString()) + " " + set(a) + " " + text(tag));
  }
  // The brackets make an empty designator visible as "[]", so a test can demand that no update
  // rate was named instead of merely not seeing one.
  void turnUpdatesOnForObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a,
                                      std::wstring const& designator) override {
    note("on " + narrow(o.toString()) + " " + set(a) + " [" + narrow(designator) + "]");
  }
  void turnUpdatesOffForObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a) override {
    note("off " + narrow(o.toString()) + " " + set(a));
  }
  void turnInteractionsOn(rti1516::InteractionClassHandle c) override {
    // Waiting looks for lines by their beginning, so a wait for "on " is not satisfied by this
    // line although it contains the same word.
    note("interactions on " + narrow(c.toString()));
  }
  // The line that Objects2000::fence waits for; the tag is left out because the label alone
  // identifies the point.
  void announceSynchronizationPoint(std::wstring const& label, rti1516::VariableLengthData const&) override {
    note("announced " + narrow(label));
  }
};

// One federate of the test process. told is declared before rti, so it is destroyed after it: the
// ambassador was connected with a reference to told and must not outlive it.
struct Member {
  Told told;
  std::unique_ptr<rti1516::RTIambassador> rti;
  rti1516::FederateHandle handle;
  // Index of the first line in told that no look has returned yet. Both until and hears start from
  // it and move it forward, so a line they have passed is not found by a later wait.
  std::size_t seen = 0;

  // The lines told since the last look, once the condition on them holds (callbacks evoked).
  std::vector<std::string> until(const std::function<bool(const std::vector<std::string>&)>& done) {
    // Rebuilt on every poll from the same starting point, so it holds the complete set of unread
    // lines and not just the latest ones. If the condition never holds, the lines gathered so far
    // are still returned; callers therefore check the contents afterwards.
    std::vector<std::string> fresh;
    waitUntil(
        [&] {
          // The members connect with HLA_EVOKED, so callbacks run only inside evoke calls made on
          // this thread. Without this call nothing would ever be added to told and the wait would
          // run to its limit.
          rti->evokeMultipleCallbacks(0.01, 0.05);
          const std::vector<std::string> all = told.lines();
          // The condition sees only unread lines; a discovery consumed by an earlier look does not
          // count towards the number a caller waits for.
          fresh.assign(all.begin() + static_cast<long>(seen), all.end());
          return done(fresh);
        },
        10000);
    // Everything handed back counts as read, including lines that came in after the one that met
    // the condition. Use hears where later lines must stay available.
    seen += fresh.size();
    return fresh;
  }
  // The lines told since the last look up to and with the first that starts with the prefix;
  // the lines after it are left for the next look.
  std::vector<std::string> hears(const std::string& prefix) {
    // The index returned is into the whole log, not relative to seen. When no line matches, seen
    // stays as it was, so whatever did arrive is still there for the next look.
    const std::size_t i = a2000::evokeUntilLine(*rti, [this] { return told.lines(); }, seen, prefix);
    if (i == std::string::npos) return {};
    const std::vector<std::string> all = told.lines();
    std::vector<std::string> fresh(all.begin() + static_cast<long>(seen), all.begin() + static_cast<long>(i) + 1);
    seen = i + 1;
    return fresh;
  }
};

// Runs every test against a crc of its own with all members in this process. The handle fields are
// filled by join, so a test has to join at least one member before it uses them.
class Objects2000 : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which then
  // finds no members. The document has to be on disk before the first join, since that is what
  // creates the federation from it.
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    harbour = a2000::wide(federation->file("harbour.xml"));
    ASSERT_TRUE(zorv::test::writeTextFile(federation->file("harbour.xml"), a2000::kHarbourDocument));
  }

  // The order matters: members leave the federation while crc still runs, then their ambassadors
  // are destroyed, and the Federation object that started crc goes last.
  void TearDown() override {
    a2000::leaveAll(members, rti1516::NO_ACTION, L"Harbour");
    members.clear();
    federation.reset();
  }

  // Connects and joins a new member and returns a reference that stays valid when later members
  // are added, because the vector holds pointers and growing it does not move the Member objects.
  Member& join(const std::wstring& name) {
    auto m = std::make_unique<Member>();
    m->rti = a2000::connectedAmbassador(m->told, rti1516::HLA_EVOKED);
    // Only the first member creates the federation; a second creation under the same name would be
    // refused because the federation already exists.
    if (members.empty()) m->rti->createFederationExecution(L"Harbour", harbour);
    m->handle = m->rti->joinFederationExecution(L"Pilot", L"Harbour", name);
    // Stored only once it has joined. If creating or joining throws, the member is dropped with
    // its unique_ptr and TearDown does not try to make it leave.
    members.push_back(std::move(m));
    // m is null after the move, so the member is reached through the vector from here on. Within
    // this function the name joined hides the a2000::joined helper.
    Member& joined = *members.back();
    rti1516::RTIambassador& r = *joined.rti;
    // Looked up again at each join and overwritten with the newest member's answers. The tests
    // pass these handles to any member's ambassador, which relies on all members of one federation
    // getting the same handles for the same names.
    ship = r.getObjectClassHandle(L"Ship");
    tug = r.getObjectClassHandle(L"Ship.Tug");
    position = r.getAttributeHandle(ship, L"Position");
    cargo = r.getAttributeHandle(ship, L"Cargo");
    // Power belongs to Ship.Tug and not to Ship, which makes it the attribute that a Ship instance
    // lacks in the refusal test.
    power = r.getAttributeHandle(tug, L"Power");
    signal = r.getInteractionClassHandle(L"Signal");
    flag = r.getParameterHandle(signal, L"Flag");
    return joined;
  }

  // Everything `from` did through crc has reached `to`: `from` registers a synchronization
  // point for `to` alone behind it.
  std::vector<std::string> fence(Member& from, Member& to) {
    // A fresh label for each call, fence1, fence2 and so on, so that a fence cannot be confused
    // with one set earlier in the same test.
    const std::string label = "fence" + std::to_string(++fences);
    from.rti->registerFederationSynchronizationPoint(a2000::wide(label), rti1516::VariableLengthData(),
                                                     rti1516::FederateHandleSet{to.handle});
    // Relies on crc passing things on in the order it got them: what from caused through crc is
    // told to to before the announcement. This says nothing about messages that do not travel
    // through crc.
    const std::vector<std::string> all = to.hears("announced " + label);
    // to is the only member of the synchronization set, so its achievement alone completes the
    // point. The completion callback is not written down by Told and leaves no line behind for the
    // next look.
    to.rti->synchronizationPointAchieved(a2000::wide(label));
    std::vector<std::string> lines;
    // Drops the fence lines themselves, so that a caller can test for an empty result to show that
    // nothing else was told.
    for (const std::string& l : all)
      if (l.rfind("announced fence", 0) != 0) lines.push_back(l);
    return lines;
  }

  rti1516::AttributeHandleSet attributes(std::initializer_list<rti1516::AttributeHandle> list) {
    return rti1516::AttributeHandleSet(list);
  }

  std::unique_ptr<Federation> federation;
  std::wstring harbour;
  // In joining order; the first one created the federation.
  std::vector<std::unique_ptr<Member>> members;
  int fences = 0;
  // Set by join and invalid until then.
  rti1516::ObjectClassHandle ship, tug;
  rti1516::AttributeHandle position, cargo, power;
  rti1516::InteractionClassHandle signal;
  rti1516::ParameterHandle flag;
};

// Follows one ship from name reservation to removal, checking at each step the exact line the
// other side writes. The steps build on each other: each wait both proves a callback and
// establishes what the next call needs.
TEST_F(Objects2000, DiscoveryReflectionsInteractionsAndRemovalTakeThe2000Forms) {
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *watcher.rti;
  // The owner learns of its subscribers through the relevance advisories, which it is told only
  // with these switches on. Without them the waits for "interactions on" and "on" below would find
  // nothing.
  a.enableAttributeRelevanceAdvisorySwitch();
  a.enableInteractionRelevanceAdvisorySwitch();
  a.publishObjectClassAttributes(ship, attributes({position, cargo}));
  a.publishInteractionClass(signal);
  b.subscribeObjectClassAttributes(ship, attributes({position, cargo}), true, L"");
  b.subscribeInteractionClass(signal, true);
  // Waits until the owner knows of the interaction subscriber. This also marks the lines before it
  // as read.
  owner.hears("interactions on " + narrow(signal.toString()));

  // A reserved name, then the registration under it; the discovery carries it.
  a.reserveObjectInstanceName(L"Nautilus");
  // Reservation is answered by callback, so the result has to be awaited; registering under the
  // name before the answer would be refused as not reserved.
  EXPECT_TRUE(has(owner.hears("reserved Nautilus"), "reserved Nautilus"));
  const rti1516::ObjectInstanceHandle named = a.registerObjectInstance(ship, L"Nautilus");
  const rti1516::ObjectInstanceHandle unnamed = a.registerObjectInstance(ship);
  const std::string n = narrow(named.toString()), u = narrow(unnamed.toString());
  // Waits for the number of discoveries and not for a particular line, because both lines are then
  // checked wherever they stand among those told.
  const std::vector<std::string> found = watcher.until([](const std::vector<std::string>& lines) {
    int discoveries = 0;
    for (const std::string& l : lines) discoveries += l.rfind("discover ", 0) == 0;
    return discoveries == 2;
  });
  const std::string shipText = narrow(ship.toString());
  EXPECT_TRUE(has(found, "discover " + n + " " + shipText + " Nautilus")) << joined(found);
  // The name of an unnamed registration is the one the owner knows it by.
  EXPECT_TRUE(has(found, "discover " + u + " " + shipText + " " + narrow(a.getObjectInstanceName(unnamed))))
      << joined(found);
  EXPECT_EQ(narrow(a.getObjectInstanceName(unnamed)), narrow(b.getObjectInstanceName(unnamed)));
  EXPECT_EQ(number(named), number(b.getObjectInstanceHandle(L"Nautilus")));
  // A name another federate holds cannot be reserved.
  b.reserveObjectInstanceName(L"Nautilus");
  EXPECT_TRUE(has(watcher.hears("not reserved "), "not reserved Nautilus")) << joined(watcher.told.lines());
  EXPECT_EQ(shipText, narrow(b.getKnownObjectClassHandle(named).toString()));
  // The owner hears the subscriber through the advisory, which names no update rate.
  const std::string both = set(attributes({position, cargo}));
  // The advisory also has to arrive before the updates below are made, so this check doubles as
  // the wait for it. Both subscribed attributes must be named in one call.
  EXPECT_TRUE(has(owner.hears("on " + n), "on " + n + " " + both + " []")) << joined(owner.told.lines());

  // Every update form: without time, and with a time (receive order, the owner not regulating).
  rti1516::AttributeHandleValueMap update;
  // The length is given explicitly and leaves out the terminating zero, so the receiver gets the
  // two characters P1 and nothing more.
  update[position] = rti1516::VariableLengthData("P1", 2);
  a.updateAttributeValues(named, update, rti1516::VariableLengthData("t1", 2));
  auto factory = rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  ASSERT_TRUE(factory);
  auto time = factory->makeLogicalTime();
  time->setInitial();
  // The same map still holds Position, so the second update carries both attributes while the
  // first carried one.
  update[cargo] = rti1516::VariableLengthData("C2", 2);
  // Only a message sent in timestamp order can be retracted. The owner does not regulate time, so
  // its update goes in receive order and the handle that comes back must be invalid.
  const rti1516::MessageRetractionHandle retraction =
      a.updateAttributeValues(named, update, rti1516::VariableLengthData("t2", 2), *time);
  EXPECT_FALSE(retraction.isValid());
  // The empty update needs nothing, not even a known object.
  a.updateAttributeValues(b.decodeObjectInstanceHandle(encoded(4, 0x7FFF0000u)), rti1516::AttributeHandleValueMap(),
                          rti1516::VariableLengthData());
  // Best effort and reliable travel in queues of their own: the three reflections come in
  // any order between the two kinds.
  const std::vector<std::string> reflected = watcher.until([](const std::vector<std::string>& lines) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind("reflect(", 0) == 0;
    return n == 3;
  });
  const std::string p = narrow(position.toString()), c = narrow(cargo.toString());
  // Position is "HLAbestEffort" in the model, and travels as such.
  EXPECT_TRUE(has(reflected, "reflect(1) " + n + " " + p + "=P1 t1 sent 1 transportation " +
                                 std::to_string(rti1516::BEST_EFFORT)))
      << joined(reflected);
  // The time is that of the outside library, in receive order at both ends.
  const std::string at = " t2 sent 1 transportation ";
  // The time is compared in the text form the time object gives itself, so the check holds for
  // whatever representation the factory chose.
  const std::string when = " at " + narrow(time->toString()) + " received 1";
  EXPECT_TRUE(has(reflected, "reflect(3) " + n + " " + p + "=P1" + at + std::to_string(rti1516::BEST_EFFORT) + when))
      << joined(reflected);
  EXPECT_TRUE(has(reflected, "reflect(3) " + n + " " + c + "=C2" + at + std::to_string(rti1516::RELIABLE) + when))
      << joined(reflected);

  // An interaction, with its tag, received in the form without time.
  rti1516::ParameterHandleValueMap parameters;
  parameters[flag] = rti1516::VariableLengthData("red", 3);
  a.sendInteraction(signal, parameters, rti1516::VariableLengthData("i1", 2));
  // hears returns at the first interaction of any form, so one delivered through another overload
  // fails here by its text instead of waiting until the limit.
  EXPECT_TRUE(has(watcher.hears("receive("), "receive(1) " + narrow(signal.toString()) + " " +
                                                  narrow(flag.toString()) + "=red i1 sent 1 transportation 1"));

  // An update request reaches the owner; a deletion reaches the watcher with its tag.
  b.requestAttributeValueUpdate(named, attributes({cargo}), rti1516::VariableLengthData("please", 6));
  EXPECT_TRUE(has(owner.hears("provide "), "provide " + n + " " + c + " please")) << joined(owner.told.lines());
  a.deleteObjectInstance(named, rti1516::VariableLengthData("gone", 4));
  EXPECT_TRUE(has(watcher.hears("remove("), "remove(1) " + n + " gone sent 1")) << joined(watcher.told.lines());
  // A deletion with a time, from a federate that does not regulate, is removed with its time in
  // receive order.
  a.deleteObjectInstance(unnamed, rti1516::VariableLengthData("later", 5), *time);
  const std::vector<std::string> removed = watcher.hears("remove(");
  EXPECT_TRUE(has(removed, "remove(2) " + u + " later sent 1 at " + narrow(time->toString()) + " received 1"))
      << joined(removed);
  // Removal makes the instance unknown to the watcher. thrown gives the name of the exception a
  // call raised, or an empty string when it raised none.
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { b.getKnownObjectClassHandle(named); }));
}

// Changes Cargo and Signal from reliable to best effort and Cargo back again. The new kind is
// observed where it counts, in the transportation argument of the watcher's callbacks, and the
// owner must hear nothing about it.
TEST_F(Objects2000, TransportationChangesStayLocalAndTellTheReceiverTheNewKind) {
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *watcher.rti;
  a.enableAttributeRelevanceAdvisorySwitch();
  a.enableInteractionRelevanceAdvisorySwitch();
  a.publishObjectClassAttributes(ship, attributes({position, cargo}));
  a.publishInteractionClass(signal);
  b.subscribeObjectClassAttributes(ship, attributes({cargo}), true, L"");
  b.subscribeInteractionClass(signal, true);
  const rti1516::ObjectInstanceHandle s = a.registerObjectInstance(ship);
  // These three waits make sure the data sent below has a receiver: the watcher knows the ship,
  // and the owner knows the subscriber of the interaction and of the ship. The two owner waits
  // follow the order of the causes, since the interaction subscription came before the
  // registration and a line passed over is gone.
  watcher.hears("discover ");
  owner.hears("interactions on ");
  owner.hears("on " + narrow(s.toString()));

  const rti1516::TransportationType reliable = a.getTransportationType(L"HLAreliable");
  const rti1516::TransportationType bestEffort = a.getTransportationType(L"HLAbestEffort");
  a.changeAttributeTransportationType(s, attributes({cargo}), bestEffort);
  a.changeInteractionTransportationType(signal, bestEffort);
  // The same kind again changes nothing; the privilege to delete is passed over.
  a.changeAttributeTransportationType(s, attributes({cargo}), bestEffort);
  rti1516::AttributeHandleValueMap update;
  update[cargo] = rti1516::VariableLengthData("coal", 4);
  a.updateAttributeValues(s, update, rti1516::VariableLengthData());
  rti1516::ParameterHandleValueMap parameters;
  parameters[flag] = rti1516::VariableLengthData("blue", 4);
  a.sendInteraction(signal, parameters, rti1516::VariableLengthData());
  const std::vector<std::string> told = watcher.until([](const std::vector<std::string>& lines) {
    int n = 0;
    // Assignment binds last, so n grows by one for a line with either prefix and by nothing for
    // others. One update and one interaction make two.
    for (const std::string& l : lines) n += l.rfind("reflect(", 0) == 0 || l.rfind("receive(", 0) == 0;
    return n == 2;
  });
  const std::string kind = std::to_string(static_cast<unsigned>(bestEffort));
  // The two spaces after the value come from the empty tag, which is written as nothing between
  // its separators.
  EXPECT_TRUE(has(told, "reflect(1) " + narrow(s.toString()) + " " + narrow(cargo.toString()) +
                            "=coal  sent 1 transportation " + kind))
      << joined(told);
  EXPECT_TRUE(has(told, "receive(1) " + narrow(signal.toString()) + " " + narrow(flag.toString()) +
                            "=blue  sent 1 transportation " + kind))
      << joined(told);
  // Back to reliable; the owner was told nothing of any change.
  a.changeAttributeTransportationType(s, attributes({cargo}), reliable);
  a.updateAttributeValues(s, update, rti1516::VariableLengthData());
  EXPECT_TRUE(has(watcher.hears("reflect("), "reflect(1) " + narrow(s.toString()) + " " + narrow(cargo.toString()) +
                                                  "=coal  sent 1 transportation " +
                                                  std::to_string(static_cast<unsigned>(reliable))));
  // Everything the watcher caused through crc is in by now, so an empty list means that the owner
  // was told nothing since its last look, neither about the changes nor about anything else.
  const std::vector<std::string> ownerTold = fence(watcher, owner);
  EXPECT_TRUE(ownerTold.empty()) << joined(ownerTold);
}

// Sets up one object per situation the table needs: s is owned by owner and known to watcher, and
// Busy is a reserved name in use. Only owner publishes, so watcher can supply the refusals for
// what is unpublished or not owned.
TEST_F(Objects2000, EveryObjectServiceRefusesWithItsExceptionAndText) {
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *watcher.rti;
  a.publishObjectClassAttributes(ship, attributes({position, cargo}));
  a.publishInteractionClass(signal);
  b.subscribeObjectClassAttributes(ship, attributes({position, cargo}), true, L"");
  const rti1516::ObjectInstanceHandle s = a.registerObjectInstance(ship);
  a.reserveObjectInstanceName(L"Busy");
  owner.hears("reserved Busy");
  const rti1516::ObjectInstanceHandle busy = a.registerObjectInstance(ship, L"Busy");
  // The watcher has to know the ship first; otherwise its calls on s would be refused as
  // ObjectInstanceNotKnown instead of for ownership or the delete privilege.
  watcher.hears("discover ");
  // A federate never connected, and one connected but not joined.
  Told connectedTold;
  // idle is created but never connected, and lone is connected but never joined, which separates
  // NotConnected from FederateNotExecutionMember. connectedTold is declared ahead of lone so that
  // it outlives it.
  std::unique_ptr<rti1516::RTIambassador> idle = a2000::makeAmbassador();
  std::unique_ptr<rti1516::RTIambassador> lone = a2000::connectedAmbassador(connectedTold);

  // Handles beyond what the model defines, made by decoding their numbers.
  unsigned lastClass = std::max(number(ship), number(tug));
  // The first argument of encoded goes with the kind of handle: 2 for an object class, 3 for an
  // interaction class, 4 for an object instance and 6 for a parameter.
  const rti1516::ObjectClassHandle noClass = a.decodeObjectClassHandle(encoded(2, lastClass + 1));
  const rti1516::InteractionClassHandle noInteraction = a.decodeInteractionClassHandle(encoded(3, number(signal) + 1));
  const rti1516::ParameterHandle noParameter = a.decodeParameterHandle(encoded(6, number(flag) + 1));
  // One past the larger of the two registered instances, so that it names neither of them.
  const unsigned unknownId = std::max(number(s), number(busy)) + 1;
  const rti1516::ObjectInstanceHandle unknown = a.decodeObjectInstanceHandle(encoded(4, unknownId));
  // The first transportation the model does not define.
  unsigned firstUndefined = 1;
  // Counts up while the name lookup succeeds. If types 1 and 2 are defined, it stops at 3, which
  // gives 3 as the undefined type and 2 as the last defined one. This assumes that defined types
  // are numbered from 1 without gaps.
  while (thrown([&] { a.getTransportationName(static_cast<rti1516::TransportationType>(firstUndefined)); }).empty())
    ++firstUndefined;
  const auto undefinedType = static_cast<rti1516::TransportationType>(firstUndefined);
  const auto lastDefinedType = static_cast<rti1516::TransportationType>(firstUndefined - 1);

  const std::string sid = narrow(s.toString()), pid = narrow(position.toString()), wid = narrow(power.toString());
  // One valid and one invalid map of each kind: atPosition and flagged pass the attribute and
  // parameter checks, so a row using them can only fail for another reason, while atPower and
  // stray fail those checks.
  rti1516::AttributeHandleValueMap atPosition, atPower;
  atPosition[position] = rti1516::VariableLengthData("x", 1);
  atPower[power] = rti1516::VariableLengthData("x", 1);
  rti1516::ParameterHandleValueMap flagged, stray;
  flagged[flag] = rti1516::VariableLengthData("x", 1);
  stray[noParameter] = rti1516::VariableLengthData("x", 1);
  const rti1516::VariableLengthData tag;
  const std::string notConnected = "The federate is not connected";
  const std::string notJoined = "The federate is not joined to a federation execution";
  const std::string notKnown = "Object instance " + std::to_string(unknownId) + " is not known";

  // Releasing and registering under the name in use must give the same text, which names the
  // instance that holds it.
  const std::string busyInUse =
      "The object instance name \"Busy\" is in use by object instance " + narrow(busy.toString());
  // Each row gives a label, the call, the exception expected and its exact text. The calls capture
  // by reference and run only in check below, so what they use must live until then. Most rows
  // break a single rule; those that break two fix which check comes first.
  const std::vector<Refusal> table = {
      {"reserve the empty name", [&] { a.reserveObjectInstanceName(L""); }, "IllegalName",
       "Illegal object instance name \"\""},
      {"reserve an illegal name", [&] { a.reserveObjectInstanceName(L"HLAship"); }, "IllegalName",
       "Illegal object instance name \"HLAship\""},
      {"release a name never reserved", [&] { a.releaseObjectInstanceName(L"Ghost"); },
       "ObjectInstanceNameNotReserved", "The object instance name \"Ghost\" is not reserved by this federate"},
      {"release a name in use", [&] { a.releaseObjectInstanceName(L"Busy"); }, "ObjectInstanceNameInUse", busyInUse},
      {"register under a name in use", [&] { a.registerObjectInstance(ship, L"Busy"); }, "ObjectInstanceNameInUse",
       busyInUse},
      {"handle of a name not known", [&] { a.getObjectInstanceHandle(L"Ghost"); }, "ObjectInstanceNotKnown",
       "No object instance named \"Ghost\" is known"},
      {"register, never connected", [&] { idle->registerObjectInstance(ship); }, "NotConnected", notConnected},
      {"reserve, never connected", [&] { idle->reserveObjectInstanceName(L"n"); }, "NotConnected", notConnected},
      {"update, never connected", [&] { idle->updateAttributeValues(s, atPosition, tag); }, "NotConnected",
       notConnected},
      {"send, never connected", [&] { idle->sendInteraction(signal, flagged, tag); }, "NotConnected", notConnected},
      {"delete, never connected", [&] { idle->deleteObjectInstance(s, tag); }, "NotConnected", notConnected},
      {"local delete, never connected", [&] { idle->localDeleteObjectInstance(s); }, "NotConnected", notConnected},
      {"change attribute transportation, never connected",
       [&] { idle->changeAttributeTransportationType(s, attributes({position}), lastDefinedType); }, "NotConnected",
       notConnected},
      {"register, not joined", [&] { lone->registerObjectInstance(ship); }, "FederateNotExecutionMember", notJoined},
      {"update, not joined", [&] { lone->updateAttributeValues(s, atPosition, tag); }, "FederateNotExecutionMember",
       notJoined},
      {"send, not joined", [&] { lone->sendInteraction(signal, flagged, tag); }, "FederateNotExecutionMember",
       notJoined},
      {"request, not joined", [&] { lone->requestAttributeValueUpdate(s, attributes({position}), tag); },
       "FederateNotExecutionMember", notJoined},
      {"change interaction transportation, not joined",
       [&] { lone->changeInteractionTransportationType(signal, lastDefinedType); }, "FederateNotExecutionMember",
       notJoined},
      {"register a class one past the last", [&] { a.registerObjectInstance(noClass); }, "ObjectClassNotDefined",
       "Invalid object class handle " + std::to_string(lastClass + 1)},
      {"register the last class, unpublished", [&] { a.registerObjectInstance(tug); }, "ObjectClassNotPublished",
       "Object class " + narrow(tug.toString()) + " is not published"},
      {"register under a name never reserved", [&] { a.registerObjectInstance(ship, L"Ghost"); },
       "ObjectInstanceNameNotReserved", "The object instance name \"Ghost\" is not reserved by this federate"},
      {"update an object not known", [&] { a.updateAttributeValues(unknown, atPosition, tag); },
       "ObjectInstanceNotKnown", notKnown},
      {"update an attribute of another class", [&] { a.updateAttributeValues(s, atPower, tag); },
       "AttributeNotDefined", "Object instance " + sid + " has no attribute " + wid},
      {"update what another federate owns", [&] { b.updateAttributeValues(s, atPosition, tag); },
       "AttributeNotOwned", "Attribute " + pid + " of object instance " + sid + " is not owned"},
      {"send a class one past the last", [&] { a.sendInteraction(noInteraction, flagged, tag); },
       "InteractionClassNotDefined", "Invalid interaction class handle " + std::to_string(number(signal) + 1)},
      {"send a parameter one past the last", [&] { a.sendInteraction(signal, stray, tag); },
       "InteractionParameterNotDefined",
       "Interaction class " + narrow(signal.toString()) + " has no parameter " + std::to_string(number(flag) + 1)},
      // The parameter is checked before the publication.
      {"send unpublished with a stray parameter", [&] { b.sendInteraction(signal, stray, tag); },
       "InteractionParameterNotDefined",
       "Interaction class " + narrow(signal.toString()) + " has no parameter " + std::to_string(number(flag) + 1)},
      {"send unpublished", [&] { b.sendInteraction(signal, flagged, tag); }, "InteractionClassNotPublished",
       "Interaction class " + narrow(signal.toString()) + " is not published"},
      {"delete without the privilege", [&] { b.deleteObjectInstance(s, tag); }, "DeletePrivilegeNotHeld",
       "The privilege to delete object instance " + sid + " is not held"},
      {"delete an object not known", [&] { a.deleteObjectInstance(unknown, tag); }, "ObjectInstanceNotKnown",
       notKnown},
      {"local delete by the owner", [&] { a.localDeleteObjectInstance(s); }, "FederateOwnsAttributes",
       "The federate owns attributes of object instance " + sid},
      {"local delete of an object not known", [&] { a.localDeleteObjectInstance(unknown); },
       "ObjectInstanceNotKnown", notKnown},
      {"attribute transportation 0",
       [&] {
         // Zero lies just below the first defined type, and undefinedType just above the last, so
         // both ends of the valid range are covered.
         a.changeAttributeTransportationType(s, attributes({position}), static_cast<rti1516::TransportationType>(0));
       },
       "RTIinternalError", "Invalid transportation type 0"},
      // The type is checked before the object.
      {"attribute transportation one past the last, object not known",
       [&] { a.changeAttributeTransportationType(unknown, attributes({position}), undefinedType); },
       "RTIinternalError", "Invalid transportation type " + std::to_string(firstUndefined)},
      {"attribute transportation, object not known",
       [&] { a.changeAttributeTransportationType(unknown, attributes({position}), lastDefinedType); },
       "ObjectInstanceNotKnown", notKnown},
      {"attribute transportation of another class",
       [&] { a.changeAttributeTransportationType(s, attributes({power}), lastDefinedType); }, "AttributeNotDefined",
       "Object instance " + sid + " has no attribute " + wid},
      {"attribute transportation, not owned",
       [&] { b.changeAttributeTransportationType(s, attributes({position}), lastDefinedType); },
       "AttributeNotOwned", "Attribute " + pid + " of object instance " + sid + " is not owned"},
      {"interaction transportation one past the last",
       [&] { a.changeInteractionTransportationType(signal, undefinedType); }, "RTIinternalError",
       "Invalid transportation type " + std::to_string(firstUndefined)},
      {"interaction transportation of a class one past the last",
       [&] { a.changeInteractionTransportationType(noInteraction, lastDefinedType); }, "InteractionClassNotDefined",
       "Invalid interaction class handle " + std::to_string(number(signal) + 1)},
      {"interaction transportation, unpublished",
       [&] { b.changeInteractionTransportationType(signal, lastDefinedType); }, "InteractionClassNotPublished",
       "Interaction class " + narrow(signal.toString()) + " is not published"},
      {"request for an object not known", [&] { a.requestAttributeValueUpdate(unknown, attributes({position}), tag); },
       "ObjectInstanceNotKnown", notKnown},
      {"known class of an object not known", [&] { a.getKnownObjectClassHandle(unknown); }, "ObjectInstanceNotKnown",
       notKnown},
      {"name of an object not known", [&] { a.getObjectInstanceName(unknown); }, "ObjectInstanceNotKnown", notKnown},
  };
  check(table);
  // Nothing refused changed anything: the object is the owner's and the watcher's still.
  EXPECT_EQ(narrow(ship.toString()), narrow(b.getKnownObjectClassHandle(s).toString()));
  // An accepted update proves that the owner still holds the attribute after its refused deletions
  // and transportation changes; the matching refusal for the watcher on the next line shows that
  // ownership did not move.
  EXPECT_EQ("", thrown([&] { a.updateAttributeValues(s, atPosition, tag); }));
  EXPECT_EQ("AttributeNotOwned", thrown([&] { b.updateAttributeValues(s, atPosition, tag); }));
  // The last defined transportation is taken.
  EXPECT_EQ("", thrown([&] { a.changeAttributeTransportationType(s, attributes({position}), lastDefinedType); }));
  // The counterpart of the rows with undefinedType: the type one lower is accepted for both
  // attributes and interactions, which places the limit exactly.
  EXPECT_EQ("", thrown([&] { a.changeInteractionTransportationType(signal, lastDefinedType); }));
}

}  // namespace
