// The declaration records: an interaction class's publication with its subscribers and the
// advisories they cause, an interaction class's subscription, an object class's subscription.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/IntClassSubscriptionLRC.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "lrc/objects/tests/ObjectsTestSupport.h"

namespace {

using objtest::Sample;
using objtest::silent;
using zorv::IntClassPublicationLRC;
using zorv::IntClassSubscriptionLRC;
using zorv::ObjectClassSubscriptionLRC;
using Pub = zorv::IntClassPublicationLRC;
using OCS = zorv::ObjectClassSubscriptionLRC;

// Drives three record types through scripted calls and compares return values, out parameters and
// stored state after the calls. The interaction publication keeps a subscriber list and turns
// changes in it into advisories; the two subscription records combine a subscription without
// regions and one with regions into a single effective state. Many tests are step tables or call
// sequences in which each step depends on the state left by the one before, so steps cannot be
// reordered or dropped alone. Raw region set pointers pass between test and record, and for the
// interaction record the order of fetching, detaching and deleting them matters.
class DeclarationRecordsTest : public ::testing::Test {
 protected:
  std::unique_ptr<zorv::FDDmanager> fdd = objtest::sampleFdd();
};

// ---- interaction publication ----------------------------------------------------------------

TEST_F(DeclarationRecordsTest, PublicationTakesOrderAndTransportationFromTheFdd) {
  IntClassPublicationLRC i(*fdd, Sample::I);  // best effort, time stamp
  // The state packs both settings into one number: the order flag in the low bits and the
  // transportation number shifted up by 5. Best effort gives 2 << 5 = 64, with the time stamp flag
  // added to it.
  EXPECT_EQ(i.getState(), Pub::kTimestampOrder | (2u << 5));
  EXPECT_TRUE(i.isTimestampOrder());
  EXPECT_EQ(i.getTransportationType(), rti1516e::TRANSPORTATION_BEST_EFFORT);
  IntClassPublicationLRC j(*fdd, Sample::J);
  EXPECT_EQ(j.getState(), 1u << 5);
  j.setOrgerType(hlaapi::TIMESTAMP);
  j.setTransportationType(rti1516e::TRANSPORTATION_LL_BEST_EFFORT);
  // Both setters have to leave the other's bits alone: J began as 1 << 5 with no order flag, and
  // now holds the flag together with 4 << 5 = 128.
  EXPECT_EQ(j.getState(), Pub::kTimestampOrder | (4u << 5));
  EXPECT_EQ(j.getSentCounter(), 0u);
  j.countSentInteraction();
  EXPECT_EQ(j.getSentCounter(), 1u);
}

// One record runs through the whole table. The advisory follows the number of active subscribers:
// going from none to one turns interactions on, going from one to none turns them off, and other
// accepted changes give ADVISORY_NONE.
TEST_F(DeclarationRecordsTest, SubscriberAdvisories) {
  IntClassPublicationLRC p(*fdd, Sample::J);
  struct Step {
    const char* name;
    bool add;  // setSubscriber, else removeSubscriber
    // A class of 0 in a removal matches whatever class the federate was recorded under. Any other
    // class has to fit the record: federate 4, by then narrowed to J, is not removed by a notice
    // under I.
    std::uint32_t federate, cls;
    bool active;
    // True when a subscriber was added or removed or its activeness changed. Narrowing the
    // recorded class alone gives false with ADVISORY_NONE, so false does not mean refused; only
    // the advisory tells the two apart.
    bool result;
    Pub::TurnInteractionAdvisory advisory;
    // Expected areInteractionsOn() after the step. A refused notice leaves it as it was, as with
    // federate 3, which stays active after its notices under L and I.
    bool on;
  } steps[] = {
      {"a passive subscriber", true, 3, Sample::J, false, true, Pub::ADVISORY_NONE, false},
      {"the first active one: on", true, 4, Sample::I, true, true, Pub::ADVISORY_TURN_ON, true},
      {"a second active one", true, 5, Sample::J, true, true, Pub::ADVISORY_NONE, true},
      {"the same again", true, 5, Sample::J, true, false, Pub::ADVISORY_NONE, true},
      {"one goes passive", true, 5, Sample::J, false, true, Pub::ADVISORY_NONE, true},
      {"the last active goes passive: off", true, 4, Sample::I, false, true, Pub::ADVISORY_TURN_OFF, false},
      {"the passive one becomes active: on", true, 3, Sample::J, true, true, Pub::ADVISORY_TURN_ON, true},
      {"a notice under an unrelated class", true, 3, Sample::L, true, false, Pub::ADVISORY_REFUSED, true},
      {"a notice under a wider class", true, 3, Sample::I, true, false, Pub::ADVISORY_REFUSED, true},
      {"a narrower class is taken", true, 4, Sample::J, false, false, Pub::ADVISORY_NONE, true},
      {"removal under another class", false, 4, Sample::I, false, false, Pub::ADVISORY_REFUSED, true},
      {"removal under any class", false, 4, 0, false, true, Pub::ADVISORY_NONE, true},
      {"removal of an unknown federate", false, 9, 0, false, false, Pub::ADVISORY_NONE, true},
      {"the last active is removed: off", false, 3, Sample::J, false, true, Pub::ADVISORY_TURN_OFF, false},
      {"the RTI subscribes", true, 65535, Sample::I, true, true, Pub::ADVISORY_TURN_ON, true},
  };
  for (const Step& s : steps) {
    // Starts at 99 so that a step expecting ADVISORY_NONE passes only if the call really writes
    // the out parameter.
    auto advisory = static_cast<Pub::TurnInteractionAdvisory>(99);
    const bool result = s.add ? p.setSubscriber(*fdd, s.federate, s.cls, s.active, advisory, silent())
                              : p.removeSubscriber(s.federate, s.cls, advisory);
    EXPECT_EQ(result, s.result) << s.name;
    EXPECT_EQ(advisory, s.advisory) << s.name;
    EXPECT_EQ(p.areInteractionsOn(), s.on) << s.name;
  }
  // Federate 4 was recorded under I, then narrowed to J, then removed; 5 passive under J.
  EXPECT_FALSE(p.isSubscriber(4));
  EXPECT_TRUE(p.isSubscriber(5));
  EXPECT_TRUE(p.isSubscriber(65535));
  // The walk starts from -1 and signals its end by returning 0, which works because 0 is refused
  // as a federate handle.
  int cursor = -1;
  std::vector<std::uint32_t> order;
  for (std::uint32_t f = p.getNextSubscriber(cursor); f != 0; f = p.getNextSubscriber(cursor)) order.push_back(f);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 65535}));
  // Two subscribers sit at positions 0 and 1, so the finished cursor stands at 2.
  EXPECT_EQ(cursor, 2);  // left past the end
}

TEST_F(DeclarationRecordsTest, ASubclassNoticeNarrowsTheRecordedClass) {
  IntClassPublicationLRC p(*fdd, Sample::K);
  Pub::TurnInteractionAdvisory advisory;
  ASSERT_TRUE(p.setSubscriber(*fdd, 7, Sample::I, true, advisory, silent()));
  EXPECT_EQ(p.setSubscriber(*fdd, 7, Sample::J, true, advisory, silent()), false);  // only the class changed
  EXPECT_EQ(p.subscribers().front().second.subscribedClass, Sample::J);
  EXPECT_FALSE(p.setSubscriber(*fdd, 7, Sample::M, true, advisory, silent()));  // a sibling: refused
  EXPECT_EQ(advisory, Pub::ADVISORY_REFUSED);
  // A refusal must not touch the record, so the class is still the J stored by the narrowing.
  EXPECT_EQ(p.subscribers().front().second.subscribedClass, Sample::J);
}

// Accepted handles are 1 to 1000 plus the single value 65535, which the advisory table uses for
// the RTI.
TEST_F(DeclarationRecordsTest, InteractionSubscriberHandlesOutsideTheRangeAreRefusedAndLogged) {
  objtest::LoggedRecords logged;
  ASSERT_TRUE(logged.textsLoaded());
  IntClassPublicationLRC p(*fdd, Sample::J);
  // Each value lies just outside an accepted range: 0 below 1, 1001 above 1000, and 65534 and
  // 65536 on either side of 65535.
  for (std::uint32_t f : {0u, 1001u, 65534u, 65536u}) {
    // Preset to ADVISORY_NONE so that the refusal has to be written by the call.
    Pub::TurnInteractionAdvisory advisory = Pub::ADVISORY_NONE;
    EXPECT_FALSE(p.setSubscriber(*fdd, f, Sample::J, true, advisory, logged.log)) << f;
    EXPECT_EQ(advisory, Pub::ADVISORY_REFUSED) << f;
  }
  EXPECT_EQ(p.countSubscribers(), 0u);
  EXPECT_FALSE(p.areInteractionsOn());
  const std::string text = logged.logged();
  EXPECT_NE(text.find("Federate handle 65534 cannot subscribe interaction class 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Federate handle 0 cannot subscribe interaction class 2"), std::string::npos);
  Pub::TurnInteractionAdvisory advisory;
  // The two ends of the ordinary range, 1000 and 1, are still accepted, even after the refusals
  // before them.
  EXPECT_TRUE(p.setSubscriber(*fdd, 1000, Sample::J, false, advisory, logged.log));
  EXPECT_TRUE(p.setSubscriber(*fdd, 1, Sample::J, false, advisory, logged.log));
}

// ---- interaction subscription -----------------------------------------------------------------

TEST_F(DeclarationRecordsTest, InteractionSubscriptionTransitions) {
  using S = IntClassSubscriptionLRC;
  enum Op { Sub, SubPassive, Unsub, Regions, RegionsPassive, Unregions };
  struct Step {
    const char* name;
    Op op;
    // Expected return value: true exactly when the effective pair of subscribed and active
    // changes. Subscribing actively under passive regions sets two flags but returns false,
    // because the regions still make the whole passive.
    bool tell;
    // Flags of 0 do not mean unsubscribed: passive regions set no flag, so the attached set is
    // then the only sign of the subscription.
    std::uint32_t flags;
    bool regions;
    bool subscribed, active;
    // Checked only when regions are removed. The first reports the moment the last subscription
    // ends, so repeating the removal gives false; the second is true when an active subscription
    // without regions stays behind.
    bool nothingLeft = false, activeRemains = false;
  };
  // Each script starts from an unsubscribed class.
  const std::vector<std::vector<Step>> scripts = {
      {
          {"subscribe actively", Sub, true, S::kSubscribed | S::kActive, false, true, true},
          {"again", Sub, false, S::kSubscribed | S::kActive, false, true, true},
          {"passively", SubPassive, true, S::kSubscribed, false, true, false},
          {"actively again", Sub, true, S::kSubscribed | S::kActive, false, true, true},
          {"unsubscribe", Unsub, true, 0, false, false, false},
          {"unsubscribe again", Unsub, false, 0, false, false, false},
      },
      {
          {"regions first, active", Regions, true, S::kActiveWithRegions, true, true, true},
          {"regions active again", Regions, false, S::kActiveWithRegions, true, true, true},
          {"regions passive", RegionsPassive, true, 0, true, true, false},
          {"without regions under them", Sub, false, S::kSubscribed | S::kActive, true, true, false},
          {"unsubscribe without regions keeps the count", Unsub, false, 0, true, true, false},
          {"regions go: nothing left", Unregions, true, 0, false, false, false, true, false},
          {"regions go again", Unregions, false, 0, false, false, false},
      },
      {
          {"regions first, passive", RegionsPassive, true, 0, true, true, false},
      },
      {
          {"active without regions", Sub, true, S::kSubscribed | S::kActive, false, true, true},
          {"active regions add nothing new", Regions, false, S::kSubscribed | S::kActive | S::kActiveWithRegions, true,
           true, true},
          {"active regions go, active remains", Unregions, false, S::kSubscribed | S::kActive, false, true, true,
           false, true},
          {"passive regions over active", RegionsPassive, true, S::kSubscribed | S::kActive, true, true, false},
          {"passive regions go, active remains", Unregions, true, S::kSubscribed | S::kActive, false, true, true,
           false, true},
      },
      {
          {"passive without regions", SubPassive, true, S::kSubscribed, false, true, false},
          {"active regions over it", Regions, true, S::kSubscribed | S::kActiveWithRegions, true, true, true},
          {"passive without regions changes under regions", SubPassive, false,
           S::kSubscribed | S::kActiveWithRegions, true, true, true},
          {"active regions go, passive remains", Unregions, true, S::kSubscribed, false, true, false},
          {"passive regions over passive", RegionsPassive, false, S::kSubscribed, true, true, false},
          {"they go", Unregions, false, S::kSubscribed, false, true, false},
      },
  };
  auto* set1 = new zorv::IntSubscriptionRegionSet;
  std::vector<zorv::IntSubscriptionRegionSet*> sets{set1};
  for (const auto& script : scripts) {
    // A fresh record for each script. One script ends with a set still attached, and that set is
    // deleted along with the record.
    S s;
    for (const Step& st : script) {
      // Preset to the opposite of what most steps expect, so that an out parameter left unwritten
      // shows up as a failure.
      bool tell = false, nothing = true, remains = true;
      zorv::IntSubscriptionRegionSet* set = nullptr;
      switch (st.op) {
        case Sub: tell = s.setInteractionSubscribed(true); break;
        case SubPassive: tell = s.setInteractionSubscribed(false); break;
        case Unsub: tell = s.setInteractionUnsubscribed(); break;
        case Regions:
        case RegionsPassive:
          // The record takes over the set; a set it lets go stays the test's to delete.
          set = s.getRegionSet() ? s.getRegionSet() : new zorv::IntSubscriptionRegionSet;
          // If the record already holds a set, the same pointer is handed back, so these steps
          // change only the activeness and no earlier set is orphaned.
          tell = s.setInteractionSubscribedWithRegions(set, st.op == Regions);
          break;
        case Unregions: {
          // Fetched before the call because the record forgets the pointer when it detaches the
          // set, and the caller must then delete it. On a repeated removal this is null, and
          // deleting null does nothing.
          zorv::IntSubscriptionRegionSet* held = s.getRegionSet();
          tell = s.setInteractionUnsubscribedWithRegions(nothing, remains);
          delete held;
          EXPECT_EQ(nothing, st.nothingLeft) << st.name;
          EXPECT_EQ(remains, st.activeRemains) << st.name;
          break;
        }
      }
      EXPECT_EQ(tell, st.tell) << st.name;
      EXPECT_EQ(s.getFlags(), st.flags) << st.name;
      EXPECT_EQ(s.getRegionSet() != nullptr, st.regions) << st.name;
      EXPECT_EQ(s.isSubscribed(), st.subscribed) << st.name;
      EXPECT_EQ(s.isActivelySubscribed(), st.active) << st.name;
    }
  }
  delete set1;
  // A null set changes nothing.
  S s;
  EXPECT_FALSE(s.setInteractionSubscribedWithRegions(nullptr, true));
  EXPECT_FALSE(s.isSubscribed());
}

TEST_F(DeclarationRecordsTest, TheReceivedCounterEndsWithTheSubscription) {
  IntClassSubscriptionLRC s;
  s.setInteractionSubscribed(true);
  s.countReceivedInteraction();
  s.countReceivedInteraction();
  EXPECT_EQ(s.getReceivedCounter(), 2u);
  // With regions still attached the counter stays.
  s.setInteractionSubscribedWithRegions(new zorv::IntSubscriptionRegionSet, false);
  // The passive regions already decided the effective state, so dropping the active subscription
  // beneath them changes nothing outward and returns false, although the flags fall to 0.
  EXPECT_FALSE(s.setInteractionUnsubscribed());
  EXPECT_EQ(s.getReceivedCounter(), 2u);
  EXPECT_EQ(s.getFlags(), 0u);
  bool nothing = false, remains = false;
  zorv::IntSubscriptionRegionSet* held = s.getRegionSet();
  EXPECT_TRUE(s.setInteractionUnsubscribedWithRegions(nothing, remains));
  delete held;
  EXPECT_TRUE(nothing);
  // Detaching the regions ends the last way of being subscribed, and that is what resets the
  // counter from 2 to 0.
  EXPECT_EQ(s.getReceivedCounter(), 0u);
}

TEST_F(DeclarationRecordsTest, ASubscriptionDeletesItsRegionSetWhenItGoes) {
  // The sanitizer run sees a leak or a double delete here if ownership is wrong.
  std::vector<IntClassSubscriptionLRC> table(3);
  // From here the record owns the set, and the test keeps no pointer of its own to delete.
  table[1].setInteractionSubscribedWithRegions(new zorv::IntSubscriptionRegionSet, true);
  // Growing the vector relocates its elements. A move that left the pointer in the source as well
  // would delete the set when the old element is destroyed.
  table.resize(10);  // moves keep the set
  EXPECT_NE(table[1].getRegionSet(), nullptr);
  objtest::Bytes form = objtest::saved(table[1]);
  EXPECT_EQ(table[1].restore(form.data(), static_cast<std::uint32_t>(form.size())), 6u);
  // Restoring into a record that holds a set must let go of it and delete it, since nothing else
  // here refers to it any more.
  EXPECT_EQ(table[1].getRegionSet(), nullptr);
  // Left attached on purpose, so that the destruction of the vector has a set to delete.
  table[2].setInteractionSubscribedWithRegions(new zorv::IntSubscriptionRegionSet, true);
}

// ---- object class subscription ----------------------------------------------------------------

TEST_F(DeclarationRecordsTest, ObjectClassSubscriptionWithoutRegions) {
  // The same record is used for all steps. The result says whether anything changed, and the kind
  // says what: a bare change of activeness gives 2 | 8, and a new rate in the same call adds 64.
  OCS s;
  struct Step {
    const char* name;
    bool add;
    bool active;
    std::uint32_t rate;
    bool result;
    std::uint32_t kind;
    std::uint32_t flags;  // of the entry afterwards; 0xFF: no entry
  } steps[] = {
      {"new entry", true, false, 0, true, OCS::kEntryAdded, OCS::kSubscribed},
      {"the same again", true, false, 0, false, 0, OCS::kSubscribed},
      {"a new rate only", true, false, Sample::slow, true, OCS::kRateChanged, OCS::kSubscribed},
      {"active now", true, true, Sample::slow, true, 2 | 8, OCS::kSubscribed | OCS::kActive},
      {"passive with a new rate", true, false, Sample::fast, true, 2 | 8 | 64, OCS::kSubscribed},
      {"removed", false, false, 0, true, OCS::kEntryRemoved, 0xFF},
      {"removed again", false, false, 0, false, 0, 0xFF},
  };
  for (const auto& st : steps) {
    // Starts at a value no step expects, so that even a call that changes nothing must write 0.
    std::uint32_t kind = 0xDEAD;
    const bool r = st.add ? s.addAttribute(Sample::a1, st.active, st.rate, kind) : s.removeAttribute(Sample::a1, kind);
    EXPECT_EQ(r, st.result) << st.name;
    EXPECT_EQ(kind, st.kind) << st.name;
    // Looked up again after each step because removal erases the entry, which leaves an earlier
    // iterator unusable.
    auto it = s.entries().find(Sample::a1);
    if (st.flags == 0xFF) {
      EXPECT_EQ(it, s.entries().end()) << st.name;
    } else {
      ASSERT_NE(it, s.entries().end()) << st.name;
      EXPECT_EQ(it->second.flags, st.flags) << st.name;
      EXPECT_EQ(it->second.updateRateIndex, st.rate) << st.name;
    }
  }
}

TEST_F(DeclarationRecordsTest, ObjectClassSubscriptionWithRegions) {
  auto* r1 = objtest::fakePointer<zorv::SubscriptionRegionSet>(1);
  auto* r2 = objtest::fakePointer<zorv::SubscriptionRegionSet>(2);
  OCS s;
  std::uint32_t kind = 0;
  bool active = false;
  // Starts at 99 so that the later check for 0, the rate of an entry made through regions alone,
  // proves that the value was written.
  std::uint32_t rate = 99;
  zorv::SubscriptionRegionSet* set = nullptr;

  // A null region set is turned down and creates no entry, so the next call still reports
  // kEntryAdded.
  EXPECT_FALSE(s.addAttribute(Sample::a1, nullptr, true, kind));
  EXPECT_TRUE(s.addAttribute(Sample::a1, r1, false, kind));
  EXPECT_EQ(kind, OCS::kEntryAdded);
  EXPECT_TRUE(s.addAttribute(Sample::a1, r1, true, kind));
  EXPECT_EQ(kind, 2u | 8u);
  EXPECT_TRUE(s.addAttribute(Sample::a1, r2, false, kind));  // a passive call leaves the activeness
  // The set was swapped from r1 to r2, yet the kind is 0 while the call returned true. Callers
  // cannot read a kind of 0 as nothing done.
  EXPECT_EQ(kind, 0u);
  ASSERT_TRUE(s.getAttributeSubscription(Sample::a1, active, rate, set));
  EXPECT_TRUE(active);
  EXPECT_EQ(rate, 0u);
  EXPECT_EQ(set, r2);

  // Both ways on a2: the entry keeps its regions when the other way ends.
  EXPECT_TRUE(s.addAttribute(Sample::a2, true, Sample::fast, kind));
  EXPECT_TRUE(s.addAttribute(Sample::a2, r1, true, kind));
  // Only the regions' own activeness is new. Bit 8, which accompanies a change of the effective
  // activeness, stays clear because the entry was active before.
  EXPECT_EQ(kind, 2u);  // already active
  EXPECT_TRUE(s.removeAttribute(Sample::a2, kind));
  // Ending the subscription without regions leaves the entry in place for its regions, so this is
  // not kEntryRemoved.
  EXPECT_EQ(kind, OCS::kOneWayRemoved);
  ASSERT_TRUE(s.getAttributeSubscription(Sample::a2, active, rate, set));
  EXPECT_EQ(set, r1);
  EXPECT_FALSE(s.removeAttribute(Sample::a2, kind));  // only regions left
  // a1 and a2 hold region sets at this point.
  EXPECT_EQ(s.countAttributesSubscribedWithRegions(), 2u);

  // Passive regions over an active subscription without regions.
  EXPECT_TRUE(s.addAttribute(Sample::c1, true, Sample::slow, kind));
  EXPECT_TRUE(s.addAttribute(Sample::c1, r2, false, kind));
  // The regions decide the activeness once attached, so the entry goes from active to passive: bit
  // 8 is set, and bit 2 is not, as the regions' own flag never rose.
  EXPECT_EQ(kind, 8u);
  ASSERT_TRUE(s.getAttributeSubscription(Sample::c1, active, rate, set));
  EXPECT_FALSE(active);
}

TEST_F(DeclarationRecordsTest, RemovingTheRegionsOfAnEntry) {
  auto* r1 = objtest::fakePointer<zorv::SubscriptionRegionSet>(1);
  OCS s;
  std::uint32_t kind = 0, rate = 0;
  ObjectClassSubscriptionLRC::RegionGroups groups;
  std::vector<std::uint32_t> without;
  // Gets at an entry through the partition call, which refills the groups each time, so earlier
  // results do not linger. With one attribute there is at most one group, and null means that the
  // attribute has no regions.
  auto entryOf = [&](std::uint32_t attribute) {
    s.partitionAttrSetByRegionSet({attribute}, groups, &without);
    return groups.empty() ? nullptr : groups.begin()->second.second.front();
  };
  // Regions only: the entry goes.
  s.addAttribute(Sample::a1, r1, true, kind);
  // Turned down for a null entry, and in the next line for an attribute without an entry, even
  // though the entry passed there is a1's. Neither call disturbs a1.
  EXPECT_FALSE(s.removeAttributeSubscriptionWithRegions(Sample::a1, nullptr, kind, rate));
  EXPECT_FALSE(s.removeAttributeSubscriptionWithRegions(Sample::a2, entryOf(Sample::a1), kind, rate));
  EXPECT_TRUE(s.removeAttributeSubscriptionWithRegions(Sample::a1, entryOf(Sample::a1), kind, rate));
  EXPECT_EQ(kind, OCS::kEntryRemoved);
  EXPECT_TRUE(s.empty());
  // Active without regions under active regions.
  s.addAttribute(Sample::a1, true, Sample::fast, kind);
  s.addAttribute(Sample::a1, r1, true, kind);
  OCS::SubParams* e = entryOf(Sample::a1);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(s.removeAttributeSubscriptionWithRegions(Sample::a1, e, kind, rate));
  // Active before and active after, so bit 8 is absent; bit 2 tells that the subscription left
  // behind is active.
  EXPECT_EQ(kind, 32u | 2u);
  // The rate handed back belongs to the subscription that remains, here the fast one given without
  // regions.
  EXPECT_EQ(rate, Sample::fast);
  // The pointer may still be used because the entry survived. After a removal that reports
  // kEntryRemoved it would dangle.
  EXPECT_EQ(e->flags, OCS::kSubscribed | OCS::kActive);  // the regions' activeness goes with them
  EXPECT_EQ(e->regionSet, nullptr);
  EXPECT_FALSE(s.removeAttributeSubscriptionWithRegions(Sample::a1, e, kind, rate));  // no regions left
  // Passive without regions under active regions.
  s.addAttribute(Sample::a2, false, 0, kind);
  s.addAttribute(Sample::a2, r1, true, kind);
  EXPECT_EQ(kind, 2u | 8u);
  EXPECT_TRUE(s.removeAttributeSubscriptionWithRegions(Sample::a2, entryOf(Sample::a2), kind, rate));
  // Active regions covered a passive subscription, so the entry turns passive: bit 8 for the
  // change, and no bit 2 since what remains is passive.
  EXPECT_EQ(kind, 32u | 8u);
  // Active without regions under passive regions.
  s.addAttribute(Sample::c1, true, 0, kind);
  s.addAttribute(Sample::c1, r1, false, kind);
  EXPECT_TRUE(s.removeAttributeSubscriptionWithRegions(Sample::c1, entryOf(Sample::c1), kind, rate));
  // Here passive regions hid an active subscription. Removing them makes the entry active again,
  // which sets both bits.
  EXPECT_EQ(kind, 32u | 2u | 8u);
}

TEST_F(DeclarationRecordsTest, ReplacingTheRegionSetOfAnEntry) {
  auto* r1 = objtest::fakePointer<zorv::SubscriptionRegionSet>(1);
  auto* r2 = objtest::fakePointer<zorv::SubscriptionRegionSet>(2);
  OCS s;
  std::uint32_t kind = 0;
  // A null entry is tolerated and nothing is replaced.
  s.replaceAttributeRegionSet(nullptr, r1, true, kind);
  EXPECT_EQ(kind, 0u);
  s.addAttribute(Sample::a1, r1, true, kind);
  ObjectClassSubscriptionLRC::RegionGroups groups;
  s.partitionAttrSetByRegionSet({Sample::a1}, groups, nullptr);
  // Points into the record itself, so the later replacements can be observed through it without
  // another lookup.
  OCS::SubParams* e = groups.at(r1).second.front();
  s.replaceAttributeRegionSet(e, r2, true, kind);
  // A different set with the same activeness is not reported in the kind; only a flip of
  // activeness is, as the next calls show.
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(e->regionSet, r2);
  s.replaceAttributeRegionSet(e, r2, false, kind);
  EXPECT_EQ(kind, 2u | 8u);
  // The entry exists only through its regions, so once they are passive no flag is left, though
  // the entry is still there.
  EXPECT_EQ(e->flags, 0u);
  s.replaceAttributeRegionSet(e, r1, true, kind);
  EXPECT_EQ(kind, 2u | 8u);
  EXPECT_TRUE(s.setAttributeRegionSet(Sample::a1, r2));
  // Setting by attribute needs an existing entry and does not create one for a2.
  EXPECT_FALSE(s.setAttributeRegionSet(Sample::a2, r2));
  EXPECT_EQ(e->regionSet, r2);
}

TEST_F(DeclarationRecordsTest, PartitionAndWalk) {
  auto* r1 = objtest::fakePointer<zorv::SubscriptionRegionSet>(1);
  auto* r2 = objtest::fakePointer<zorv::SubscriptionRegionSet>(2);
  OCS s;
  std::uint32_t kind = 0;
  // Entries are added out of handle order on purpose, so that the ordered results below come from
  // the record and not from the calls.
  s.addAttribute(Sample::c3, r2, true, kind);
  s.addAttribute(Sample::a1, r1, false, kind);
  s.addAttribute(Sample::a2, true, Sample::slow, kind);
  s.addAttribute(Sample::c1, r1, true, kind);
  // Both outputs start with stale contents, 7 under r2 and 42 in the other list. They must be
  // replaced, not added to.
  ObjectClassSubscriptionLRC::RegionGroups groups{{r2, {{7}, {}}}};
  std::vector<std::uint32_t> without{42};
  s.partitionAttrSetByRegionSet({Sample::c1, Sample::a1, Sample::a2, Sample::c3, Sample::c2}, groups, &without);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.at(r1).first, (std::vector<std::uint32_t>{Sample::a1, Sample::c1}));
  EXPECT_EQ(groups.at(r2).first, (std::vector<std::uint32_t>{Sample::c3}));
  EXPECT_EQ(groups.at(r1).second.size(), 2u);
  // Attributes without regions and attributes without any entry end up in the same list: a2 is
  // subscribed, c2 is not.
  EXPECT_EQ(without, (std::vector<std::uint32_t>{Sample::a2, Sample::c2}));

  // Holds the place of the walk between calls. Passing false starts from the first entry and sets
  // it; passing true continues from it, so the first call has to pass false.
  OCS::iterator pos;
  bool active = false;
  std::uint32_t rate = 0;
  std::vector<std::uint32_t> walked;
  for (std::uint32_t a = s.getNextAttributeSubscription(false, active, rate, pos); a != 0;
       a = s.getNextAttributeSubscription(true, active, rate, pos))
    walked.push_back(a);
  EXPECT_EQ(walked, (std::vector<std::uint32_t>{Sample::a1, Sample::a2, Sample::c1, Sample::c3}));
  EXPECT_EQ(s.getNextAttributeSubscription(true, active, rate, pos), 0u);  // stays at the end

  // Unlike the partition outputs, this list is appended to, so the 5 must survive.
  std::vector<std::uint32_t> removed{5};
  s.addAttribute(Sample::c1, false, 0, kind);  // c1 both ways
  EXPECT_TRUE(s.removeAllWithoutRegions(removed));
  // Only a2 is listed, since its entry disappears. c1 also loses its subscription without regions,
  // but its regions keep the entry, so it is not reported as removed.
  EXPECT_EQ(removed, (std::vector<std::uint32_t>{5, Sample::a2}));
  EXPECT_EQ(s.countAttributes(), 3u);
  // The passive subscription added above is gone, and the regions' activeness is untouched.
  EXPECT_EQ(s.entries().at(Sample::c1).flags, OCS::kActiveWithRegions);
  // A second run finds no subscription without regions and returns false.
  EXPECT_FALSE(s.removeAllWithoutRegions(removed));
}

}  // namespace
