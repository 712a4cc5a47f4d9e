// The object instance record: attribute positions, iteration, the object level of the
// privilege to delete, ownership forwarding, unsubscription and the bulk removals.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "lrc/objects/ObjectInstanceLRC.h"
#include "lrc/objects/tests/ObjectsTestSupport.h"

namespace {

using objtest::Sample;
using objtest::silent;
using zorv::AttributeInstance;
using zorv::ObjectInstanceLRC;
using AI = zorv::AttributeInstance;
using OI = zorv::ObjectInstanceLRC;

// The privilege to delete can be named in two ways in these tests: by this id and by attribute 0.
// Most object-level calls take both, but setAttributeUnowned does not, as a later test shows.
constexpr std::uint32_t kPriv = zorv::FDDmanager::attributePrivToDeleteId;

// GoogleTest builds a fresh fixture for each test, so ownership or subscriptions set in one test
// cannot reach another.
class ObjectInstanceTest : public ::testing::Test {
 protected:
  // Must stay declared before object: members are initialised in declaration order, and object's
  // initialiser dereferences this pointer.
  std::unique_ptr<zorv::FDDmanager> fdd = objtest::sampleFdd();
  // Discovered from federate 4 as class C: c1, c2, c3, a1, a2.
  ObjectInstanceLRC object{*fdd, 4, Sample::C, Sample::C, nullptr};

  // Leaves the record subscribed, with owner as its foreign owner. The ASSERT returns from this
  // helper alone, so a failure is recorded but the calling test carries on.
  void subscribe(std::uint32_t attribute, std::uint32_t owner) {
    ASSERT_TRUE(object.setAttributeOwner(*fdd, attribute, owner, true, 0, false)) << attribute;
  }
};

// Positions run through the attributes of the known class first, then those of its superclass. a1
// gets 3 because the three attributes of C take 0 to 2. An attribute without a position yields -1,
// and a position outside the range yields attribute 0.
TEST_F(ObjectInstanceTest, AttributePositionsWalkUpTheClassChain) {
  // A handle holds the class in its upper 16 bits and a 1-based attribute index in the lower 16.
  // So 0x20004 asks for the fourth attribute of class 2, which has three, and 0x20000 fails
  // because indexes start at 1.
  struct Row {
    std::uint32_t attribute;
    int index;
  } rows[] = {
      {Sample::c1, 0}, {Sample::c2, 1}, {Sample::c3, 2}, {Sample::a1, 3}, {Sample::a2, 4},
      {kPriv, -1},     // the root's attribute has no position
      {0, -1},
      {0x20004, -1},   // past the class's attributes
      {0x20000, -1},   // index part 0
      {0x30001, -1},   // a class not on the chain
      {0x7F0001, -1},  // a class the FDD does not know
  };
  EXPECT_EQ(object.getAttributeCount(), 5u);
  for (const Row& r : rows) {
    EXPECT_EQ(object.getAttributeIndex(*fdd, r.attribute), r.index) << std::hex << r.attribute;
    // The reverse lookup is tried just for rows with a position, since -1 would give 0 rather than
    // the attribute.
    if (r.index >= 0) {
      EXPECT_EQ(object.getAttributeId(*fdd, r.index), r.attribute);
    }
  }
  // 5 equals the attribute count, so it is the first position past the end.
  EXPECT_EQ(object.getAttributeId(*fdd, 5), 0u);
  EXPECT_EQ(object.getAttributeId(*fdd, -1), 0u);
  // Known as the superclass, the subclass's attributes have no position.
  ObjectInstanceLRC asA(*fdd, 4, Sample::A, Sample::C, nullptr);
  EXPECT_EQ(asA.getAttributeCount(), 2u);
  EXPECT_EQ(asA.getAttributeIndex(*fdd, Sample::c1), -1);
  // The same attribute sat at 4 in the object known as C. A position is therefore meaningful only
  // together with the known class of the object it came from.
  EXPECT_EQ(asA.getAttributeIndex(*fdd, Sample::a2), 1);
  EXPECT_EQ(asA.getAttributeInstance(*fdd, Sample::c1), nullptr);
}

TEST_F(ObjectInstanceTest, ConstructionTakesTheObjectOrderFromTheFdd) {
  // The comparison covers the whole state word: a new object has the order bit and nothing else,
  // so it is not locally owned even though federate 4 is recorded as the privilege's owner.
  EXPECT_EQ(object.getState(), OI::kTimestampOrder);  // the privilege to delete is time-stamp ordered
  EXPECT_EQ(object.getPrivilegeToDeleteOwner(), 4u);
  EXPECT_EQ(object.getKnownClass(), Sample::C);
  EXPECT_EQ(object.getRegisteredClass(), Sample::C);
  EXPECT_EQ(object.getUpdateCount(), 0u);
  EXPECT_EQ(object.getReflectCount(), 0u);
  EXPECT_EQ(object.getDeferredDeletionTime(), nullptr);
  ObjectInstanceLRC b(*fdd, 4, Sample::B, Sample::B, nullptr);
  EXPECT_EQ(b.getAttributeCount(), 0u);
  // With no attributes the saved form is the header alone. The ownership transition test builds
  // these 24 bytes by hand.
  EXPECT_EQ(b.savedSize(), 24u);
}

// The privilege to delete has no attribute record; it is a bit in the object's own state word.
// Calls that look for a record therefore return null for it, and the ownership calls treat it
// apart.
TEST_F(ObjectInstanceTest, ThePrivilegeToDeleteLivesInTheObjectState) {
  EXPECT_EQ(object.getAttributeInstance(*fdd, kPriv), nullptr);
  EXPECT_FALSE(object.isAttributeOwned(*fdd, kPriv));
  object.setAttributeOwned(*fdd, kPriv);
  EXPECT_TRUE(object.isAttributeOwned(*fdd, kPriv));
  EXPECT_TRUE(object.isAttributeOwned(*fdd, 0));
  EXPECT_FALSE(object.doesOwnAttributes());  // the object state is not consulted
  // Starts as a non-null marker so that the null check further down shows the pointer was really
  // written.
  zorv::UpdateRegionSet* out = objtest::fakePointer<zorv::UpdateRegionSet>(1);
  // Asking about ownership accepts 0 for the privilege, but giving it up does not: the call
  // returns false and the privilege stays held, which lets the next call succeed.
  EXPECT_FALSE(object.setAttributeUnowned(*fdd, 0, out));
  EXPECT_TRUE(object.setAttributeUnowned(*fdd, kPriv, out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(object.isAttributeOwned(*fdd, kPriv));
  EXPECT_FALSE(object.isAttributeOwned(*fdd, 0));
  // Giving up the privilege also clears the recorded owner, which the constructor had set to 4.
  EXPECT_EQ(object.getPrivilegeToDeleteOwner(), 0u);
}

// Runs each transition from a chosen starting state and checks both the return value and the
// complete resulting state. False goes with an unchanged state in the rows below.
TEST_F(ObjectInstanceTest, ObjectLevelOwnershipTransitions) {
  using Setter = bool (OI::*)(const zorv::FDDmanager&, std::uint32_t);
  struct Row {
    const char* name;
    std::uint32_t before;  // besides the time-stamp order bit
    // One pointer type serves the whole table because the setters share the same signature.
    Setter op;
    bool result;
    std::uint32_t after;
  } rows[] = {
      // Acquiring, willing and waiting do not look at the privilege bit at this level.
      {"acquiring while owned", OI::kPrivilegeToDelete, &OI::setAttributeAcquiring, true,
       OI::kPrivilegeToDelete | AI::kAcquiring},
      {"acquiring twice", AI::kAcquiring, &OI::setAttributeAcquiring, false, AI::kAcquiring},
      {"acquiring replaces willing", AI::kWillingToAcquire, &OI::setAttributeAcquiring, true, AI::kAcquiring},
      {"willing", 0, &OI::setAttributeWillingToAcqure, true, AI::kWillingToAcquire},
      {"willing while acquiring", AI::kAcquiring, &OI::setAttributeWillingToAcqure, false, AI::kAcquiring},
      {"trying to cancel", AI::kAcquiring, &OI::setAttributeTryingToCancelAcquiring, true,
       AI::kAcquiring | AI::kTryingToCancelAcquisition},
      {"trying to cancel without acquiring", 0, &OI::setAttributeTryingToCancelAcquiring, false, 0},
      {"waiting without the privilege", AI::kReleaseRequested, &OI::setAttributeWaitingForNewOwner, true,
       AI::kDivestingWaiting},
      {"waiting while divesting", AI::kDivestingWaiting, &OI::setAttributeWaitingForNewOwner, false,
       AI::kDivestingWaiting},
      {"competing", AI::kDivestingWaiting, &OI::setAttributeCompetingDivestiture, true,
       AI::kDivestingConfirmRequested},
      {"competing from none", 0, &OI::setAttributeCompetingDivestiture, false, 0},
      {"competing after a cancel", AI::kDivestingConfirmCancelled, &OI::setAttributeCompetingDivestiture, true,
       AI::kDivestingConfirmRequested},
      {"cancel competing", AI::kDivestingConfirmRequested, &OI::cancelAttributeCompetingDivestiture, true,
       AI::kDivestingConfirmCancelled},
      {"cancel competing from waiting", AI::kDivestingWaiting, &OI::cancelAttributeCompetingDivestiture, false,
       AI::kDivestingWaiting},
      {"cancel divesting", AI::kDivestingConfirmCancelled, &OI::cancelAttributeDivesting, true, 0},
      {"cancel divesting when none", 0, &OI::cancelAttributeDivesting, false, 0},
      {"release needs the privilege", 0, &OI::setAttributeReleaseRequested, false, 0},
      {"release", OI::kPrivilegeToDelete, &OI::setAttributeReleaseRequested, true,
       OI::kPrivilegeToDelete | AI::kReleaseRequested},
      {"cancel release", AI::kReleaseRequested, &OI::cancelAttributeReleaseRequested, true, 0},
      {"cancel release when none", 0, &OI::cancelAttributeReleaseRequested, false, 0},
  };
  for (const Row& r : rows) {
    // Both names of the privilege must lead to the same result, so each row runs once with 0 and
    // once with the id.
    for (std::uint32_t attribute : {0u, kPriv}) {
      // The state through the saved form of an object of class B (header only).
      objtest::Bytes form;
      // Four 32-bit words and four 16-bit values make 16 + 8 = 24 bytes, which is also the value
      // of the first word. Class B has no attributes, so no records follow the header.
      objtest::put32(form, 24);
      // The order bit is added to the starting state and expected again at the end, so a
      // transition that disturbs this unrelated bit fails the row.
      objtest::put32(form, r.before | OI::kTimestampOrder);
      objtest::put32(form, 0);
      objtest::put32(form, 0);
      objtest::put16(form, 4);
      objtest::put16(form, Sample::B);
      objtest::put16(form, Sample::B);
      objtest::put16(form, 0);
      std::uint32_t consumed = 0;
      // createFromSaved returns a raw pointer that the caller owns. The null check has to be an
      // ASSERT, since the next line dereferences the object.
      std::unique_ptr<OI> o(OI::createFromSaved(form.data(), 24, *fdd, consumed));
      ASSERT_NE(o, nullptr) << r.name;
      // The outer parentheses are needed because a call binds tighter than the .* operator.
      EXPECT_EQ(((*o).*r.op)(*fdd, attribute), r.result) << r.name;
      EXPECT_EQ(o->getState(), r.after | OI::kTimestampOrder) << r.name;
    }
  }
}

// For ordinary attributes the object finds the record by position and passes the call on. An
// attribute without a record, such as 0x30001, makes the setters and queries return false.
TEST_F(ObjectInstanceTest, AttributeOwnershipForwardsToTheRecords) {
  EXPECT_FALSE(object.setAttributeAcquiring(*fdd, 0x30001));  // no record
  EXPECT_TRUE(object.setAttributeAcquiring(*fdd, Sample::c2));
  EXPECT_TRUE(object.isOwnershipAcquiring(*fdd, Sample::c2));
  EXPECT_TRUE(object.isOwnershipAcquisitionPending(*fdd, Sample::c2));
  // Without an attribute the query covers the records as a whole; here c2 alone makes it true, and
  // it turns false once that acquisition is cancelled.
  EXPECT_TRUE(object.isOwnershipAcquisitionPending());
  EXPECT_FALSE(object.isOwnershipAcquisitionPending(*fdd, Sample::c1));
  // Works only because c2 is already acquiring; the transition is refused from a state without
  // that bit.
  EXPECT_TRUE(object.setAttributeTryingToCancelAcquiring(*fdd, Sample::c2));
  EXPECT_TRUE(object.isTryingToCancelAcquisition(*fdd, Sample::c2));
  // Neither owned nor subscribed: cancelling the acquisition leaves nothing.
  object.cancelAttributeAcquisitionPending(*fdd, Sample::c2);
  // An emptied record is still returned, with state 0. Null is the answer for an attribute that
  // has no position, not for an unused one.
  EXPECT_EQ(object.getAttributeInstance(*fdd, Sample::c2)->getState(), 0u);
  EXPECT_FALSE(object.isOwnershipAcquisitionPending());
  // Subscribed, the record stays.
  subscribe(Sample::c1, 9);
  EXPECT_TRUE(object.setAttributeWillingToAcqure(*fdd, Sample::c1));
  EXPECT_TRUE(object.isOwnershipWillingToAcqure(*fdd, Sample::c1));
  object.cancelAttributeAcquisitionPending(*fdd, Sample::c1);
  // Cancelling the wish to acquire removes that part alone; the subscription's foreign owner is
  // still known.
  EXPECT_EQ(object.getAttributeInstance(*fdd, Sample::c1)->getForeignOwner(), 9u);

  object.setAttributeOwned(*fdd, Sample::a2);
  EXPECT_TRUE(object.isAttributeOwned(*fdd, Sample::a2));
  EXPECT_TRUE(object.doesOwnAttributes());
  // Differs from the object level, where the same call succeeds without looking at the privilege
  // bit.
  EXPECT_FALSE(object.setAttributeWillingToAcqure(*fdd, Sample::a2));  // records test the owned bit
  // The following steps depend on their order: waiting allows the confirm request, the request
  // allows its cancellation, and cancelling the divestiture returns the record to plain ownership,
  // from which a release can be requested.
  EXPECT_TRUE(object.setAttributeWaitingForNewOwner(*fdd, Sample::a2));
  EXPECT_TRUE(object.isAttributeDivesting(*fdd, Sample::a2));
  EXPECT_TRUE(object.setAttributeCompetingDivestiture(*fdd, Sample::a2));
  EXPECT_TRUE(object.isAttributeConfirmDivestitureRequested(*fdd, Sample::a2));
  EXPECT_TRUE(object.cancelAttributeCompetingDivestiture(*fdd, Sample::a2));
  EXPECT_TRUE(object.isAttributeConfirmDivestitureRequestCanceled(*fdd, Sample::a2));
  EXPECT_TRUE(object.cancelAttributeDivesting(*fdd, Sample::a2));
  EXPECT_TRUE(object.setAttributeReleaseRequested(*fdd, Sample::a2));
  EXPECT_TRUE(object.isAttributeReleaseRequested(*fdd, Sample::a2));
  EXPECT_TRUE(object.cancelAttributeReleaseRequested(*fdd, Sample::a2));
  EXPECT_FALSE(object.isAttributeReleaseRequested(*fdd, 0x30001));
}

// Taking ownership loads order and transportation from the FDD, but just at the moment the
// attribute becomes owned. Giving it up clears the record's state again.
TEST_F(ObjectInstanceTest, SetAttributeOwnedTakesOrderAndTransportationFromTheFdd) {
  object.setAttributeOwned(*fdd, Sample::a2);  // reliable, time stamp
  object.setAttributeOwned(*fdd, Sample::c1);  // low-latency reliable, receive
  const AttributeInstance* a2 = object.getAttributeInstance(*fdd, Sample::a2);
  const AttributeInstance* c1 = object.getAttributeInstance(*fdd, Sample::c1);
  // The transportation type sits in the state word from bit 5 up: reliable is 1, adding 32, and
  // low-latency reliable is 3, adding 96. Receive order is the absence of the order bit, as c1
  // shows.
  EXPECT_EQ(a2->getState(), AI::kOwned | AI::kTimestampOrder | (1u << 5));
  EXPECT_EQ(c1->getState(), AI::kOwned | (3u << 5));
  // Owned already: untouched.
  object.getAttributeInstance(*fdd, Sample::c1)->setOrgerType(hlaapi::TIMESTAMP);
  // The FDD gives c1 receive order. Had this second call reloaded it, the time-stamp bit set just
  // before would be lost.
  object.setAttributeOwned(*fdd, Sample::c1);
  EXPECT_TRUE(c1->getState() & AI::kTimestampOrder);
  // The object level clears the transitions and takes the privilege's order.
  object.setAttributeAcquiring(*fdd, 0);
  // Drops the order bit so that its return after the next call can come only from the FDD's order
  // for the privilege.
  object.setObjectOrgerType(hlaapi::RECEIVE);
  object.setAttributeOwned(*fdd, 0);
  EXPECT_EQ(object.getState(), OI::kPrivilegeToDelete | OI::kTimestampOrder);
  // Unowning a record hands back its update region set and clears it.
  auto* urs = objtest::fakePointer<zorv::UpdateRegionSet>(7);
  object.setUpdateRegionSet(*fdd, Sample::c1, urs);
  // The caller gets the region set back through this argument, because the record no longer refers
  // to it after being unowned.
  zorv::UpdateRegionSet* out = nullptr;
  EXPECT_TRUE(object.setAttributeUnowned(*fdd, Sample::c1, out));
  EXPECT_EQ(out, urs);
  EXPECT_EQ(c1->getState(), 0u);
  // The attribute is no longer owned, so a second attempt has nothing to give up.
  EXPECT_FALSE(object.setAttributeUnowned(*fdd, Sample::c1, out));
}

// The iterators walk by position and keep their place in the caller's cursor: -1 starts a walk,
// and after a hit the cursor holds the position found.
TEST_F(ObjectInstanceTest, IterationSkipsEmptyRecordsAndEndsAtMinusOne) {
  object.setAttributeOwned(*fdd, Sample::c2);
  subscribe(Sample::a1, 6);
  // A pending wish is enough to make a record non-empty, so c3 appears in the walk although it is
  // neither owned nor subscribed.
  object.getAttributeInstance(*fdd, Sample::c3)->setOwnershipWillingToAcqure();
  int cursor = -1;
  std::uint32_t attribute = 0, owner = 0;
  std::vector<std::uint32_t> seen;
  while (object.getNextAttribute(*fdd, cursor, attribute)) seen.push_back(attribute);
  // Position order, not the order in which the records were changed. c1 and a2 still have state 0
  // and are skipped.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{Sample::c2, Sample::c3, Sample::a1}));
  // Since the end of a walk puts the cursor back to -1, the search for owned attributes below can
  // reuse it without a reset.
  EXPECT_EQ(cursor, -1);
  EXPECT_EQ(attribute, 0u);
  ASSERT_NE(object.getNextOwnedAttribute(*fdd, cursor, attribute), nullptr);
  EXPECT_EQ(attribute, Sample::c2);
  EXPECT_EQ(object.getNextOwnedAttribute(*fdd, cursor, attribute), nullptr);
  cursor = -1;
  ASSERT_NE(object.getNextSubscribedAttributeHasOwner(*fdd, cursor, attribute, owner), nullptr);
  EXPECT_EQ(attribute, Sample::a1);
  EXPECT_EQ(owner, 6u);
  // a1 is the fourth attribute of the object, after c1, c2 and c3, so its position is 3.
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(object.getNextSubscribedAttributeHasOwner(*fdd, cursor, attribute, owner), nullptr);
  EXPECT_EQ(owner, 0u);
  // A cursor below -1 ends at once and changes nothing.
  cursor = -2;
  // An arbitrary marker that shows the output is left alone when the cursor is below -1. A normal
  // end of the walk would have set it to 0.
  attribute = 77;
  EXPECT_EQ(object.getNextAttribute(*fdd, cursor, attribute), nullptr);
  EXPECT_EQ(cursor, -2);
  EXPECT_EQ(attribute, 77u);
  // A cursor past the end.
  cursor = 1000;
  EXPECT_EQ(object.getNextAttribute(*fdd, cursor, attribute), nullptr);
  // Unlike a cursor below -1, one past the end is treated as a finished walk and is reset.
  EXPECT_EQ(cursor, -1);
}

// Each call unsubscribes the next subscribed record it finds and reports the attribute with the
// owner it had. The walk can continue although the records change underneath it.
TEST_F(ObjectInstanceTest, UnsubscribingTheNextAttributesFindsTheLaterOnes) {
  object.setAttributeOwned(*fdd, Sample::c1);  // owned: skipped
  subscribe(Sample::c3, 5);
  subscribe(Sample::a2, 6);
  object.setAttributeWillingToAcqure(*fdd, Sample::a2);  // kept, without its owner
  // This walk is started at position 0, while the read-only iterators above start from -1.
  int cursor = 0;
  std::uint32_t attribute = 0, owner = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> done;
  while (object.setNextAttributeUnsibscribed(*fdd, cursor, attribute, owner, nullptr)) done.emplace_back(attribute, owner);
  // The owners 5 and 6 are reported here although the records have lost them by now, so a caller
  // that needs them must take them from the outputs.
  EXPECT_EQ(done, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{Sample::c3, 5}, {Sample::a2, 6}}));
  EXPECT_EQ(object.getAttributeInstance(*fdd, Sample::c3)->getState(), 0u);
  const AttributeInstance* a2 = object.getAttributeInstance(*fdd, Sample::a2);
  // The willing bit keeps a2 in use, but the subscription bits and the foreign owner are gone.
  EXPECT_EQ(a2->getState(), AI::kWillingToAcquire);
  EXPECT_EQ(a2->getForeignOwner(), 0u);
  EXPECT_TRUE(object.isAttributeOwned(*fdd, Sample::c1));
}

// Unsubscribing returns the former foreign owner and hands back the remote region set. A return of
// 0 means nothing was unsubscribed, whether the record was empty, owned or not there.
TEST_F(ObjectInstanceTest, UnsubscribingWithAPendingAcquisitionKeepsTheRecord) {
  auto* remote = objtest::fakePointer<zorv::RemoteUpdateRegionSet>(3);
  subscribe(Sample::c2, 8);
  object.getAttributeInstance(*fdd, Sample::c2)->setRemoteUpdateRegionSet(remote);
  object.setAttributeAcquiring(*fdd, Sample::c2);
  zorv::RemoteUpdateRegionSet* out = nullptr;
  EXPECT_EQ(object.setAttributeUnsubscribed(*fdd, Sample::c2, &out), 8u);
  EXPECT_EQ(out, remote);
  const AttributeInstance* c2 = object.getAttributeInstance(*fdd, Sample::c2);
  EXPECT_EQ(c2->getState(), AI::kAcquiring);  // subscribed and scope gone
  // The foreign owner and the remote region set were the record's properties; with the
  // subscription gone, neither remains.
  EXPECT_TRUE(c2->properties().empty());
  EXPECT_EQ(object.setAttributeUnsubscribed(*fdd, Sample::c1, nullptr), 0u);  // state 0
  object.setAttributeOwned(*fdd, Sample::c1);
  EXPECT_EQ(object.setAttributeUnsubscribed(*fdd, Sample::c1, nullptr), 0u);  // owned
  EXPECT_EQ(object.setAttributeUnsubscribed(*fdd, 0x30001, nullptr), 0u);     // no record
}

// Empties the records and sorts what they held into three results: region sets of owned
// attributes, remote region sets of subscribed ones, and attributes grouped by foreign owner.
TEST_F(ObjectInstanceTest, RemoveAllAttributesGroupsByOwner) {
  // The value is (4 << 16) + 17 = 262161. It serves purely as a recognisable object handle to find
  // again in the grouped lists.
  const std::uint32_t handle = (4u << 16) | 17;
  auto* urs = objtest::fakePointer<zorv::UpdateRegionSet>(1);
  auto* remote = objtest::fakePointer<zorv::RemoteUpdateRegionSet>(2);
  subscribe(Sample::c1, 4);
  subscribe(Sample::c3, 4);
  subscribe(Sample::a1, 9);
  subscribe(Sample::a2, 4);
  object.getAttributeInstance(*fdd, Sample::a1)->setRemoteUpdateRegionSet(remote);
  object.setAttributeOwned(*fdd, Sample::c2);
  object.setUpdateRegionSet(*fdd, Sample::c2, urs);
  std::set<zorv::UpdateRegionSet*> owned;
  std::set<zorv::RemoteUpdateRegionSet*> remotes;
  std::map<std::uint32_t, std::vector<std::uint32_t>> byOwner;
  object.removeAllAttributes(*fdd, handle, owned, remotes, &byOwner);
  // Every list opens with the object handle, followed by that owner's attributes in position
  // order. c2 is owned locally, so it is in no list and contributes its region set instead.
  EXPECT_EQ(byOwner, (std::map<std::uint32_t, std::vector<std::uint32_t>>{
                         {4, {handle, Sample::c1, Sample::c3, Sample::a2}}, {9, {handle, Sample::a1}}}));
  EXPECT_EQ(owned, (std::set<zorv::UpdateRegionSet*>{urs}));
  EXPECT_EQ(remotes, (std::set<zorv::RemoteUpdateRegionSet*>{remote}));
  int cursor = -1;
  std::uint32_t attribute = 0;
  // A walk that ends at once shows that no record kept any state.
  EXPECT_EQ(object.getNextAttribute(*fdd, cursor, attribute), nullptr);
}

// Gives up the locally owned attributes and collects their region sets, but leaves subscriptions
// and their foreign owners in place.
TEST_F(ObjectInstanceTest, RemoveAllOwnedAttributesLeavesTheSubscribedOnes) {
  auto* urs = objtest::fakePointer<zorv::UpdateRegionSet>(1);
  object.setAttributeOwned(*fdd, Sample::c1);
  object.setAttributeOwned(*fdd, Sample::c2);
  object.setUpdateRegionSet(*fdd, Sample::c2, urs);
  subscribe(Sample::a1, 3);
  std::set<zorv::UpdateRegionSet*> sets;
  object.removeAllOwnedAttributes(sets);
  // c1 was owned without a region set and adds no null entry to the result.
  EXPECT_EQ(sets, (std::set<zorv::UpdateRegionSet*>{urs}));
  EXPECT_FALSE(object.doesOwnAttributes());
  EXPECT_EQ(object.getAttributeInstance(*fdd, Sample::a1)->getForeignOwner(), 3u);
}

// Groups the requested attributes by foreign owner, leaving out those that are not subscribed with
// one.
TEST_F(ObjectInstanceTest, SubscribedAttributesByOwner) {
  subscribe(Sample::c1, 4);
  subscribe(Sample::c2, 5);
  subscribe(Sample::a1, 4);
  object.setAttributeOwned(*fdd, Sample::a2);
  // The entry for 99 must be gone afterwards: the call replaces the map's content instead of
  // adding to it.
  std::map<std::uint32_t, std::vector<std::uint32_t>> byOwner{{99, {1}}};
  // Within an owner the order of the request is kept, so a1 comes before c1 although its position
  // is higher. c3 is empty, a2 is owned and 0x30001 has no record, so these three drop out.
  object.getSubscribedAttributesByOwners(*fdd, {Sample::a1, Sample::c1, Sample::c2, Sample::c3, Sample::a2, 0x30001},
                                         byOwner);
  EXPECT_EQ(byOwner, (std::map<std::uint32_t, std::vector<std::uint32_t>>{{4, {Sample::a1, Sample::c1}},
                                                                           {5, {Sample::c2}}}));
}

// Follows one record from a subscription with regions to one without, then through a change and a
// removal of its owner. Remote region sets the record lets go of are handed to the caller.
TEST_F(ObjectInstanceTest, OwnerForwardingAndTheReturnToASubscriptionWithoutRegions) {
  auto* srs = objtest::fakePointer<zorv::SubscriptionRegionSet>(1);
  auto* remote = objtest::fakePointer<zorv::RemoteUpdateRegionSet>(2);
  EXPECT_FALSE(object.setAttributeOwner(*fdd, 0x30001, 5, true, 0, false));
  // This overload takes a subscription region set, which is what makes the later return to a
  // subscription without regions possible.
  EXPECT_TRUE(object.setAttributeOwner(*fdd, Sample::c1, 5, srs));
  AttributeInstance* c1 = object.getAttributeInstance(*fdd, Sample::c1);
  c1->setRemoteUpdateRegionSet(remote);
  EXPECT_EQ(object.getRemoteUpdateRegionSet(*fdd, Sample::c1), remote);
  std::uint32_t owner = 0;
  bool became = true;
  zorv::RemoteUpdateRegionSet* out = nullptr;
  // Succeeds once: it drops both region sets from the record, hands back the remote one and takes
  // over the new update rate. The owner stays 5. A repeat is refused because the region set is
  // gone.
  EXPECT_TRUE(object.resetAttributeSubscriptionTypeToWithoutRegions(*fdd, Sample::c1, true, Sample::fast, owner,
                                                                     became, &out));
  EXPECT_EQ(owner, 5u);
  EXPECT_TRUE(became);
  EXPECT_EQ(out, remote);
  EXPECT_EQ(c1->getSubscriptionRegionSet(), nullptr);
  EXPECT_EQ(c1->getRemoteUpdateRegionSet(), nullptr);
  EXPECT_EQ(c1->getState(), AI::kSubscribed | AI::kInScope | AI::kActiveSubscription);
  EXPECT_EQ(c1->getUpdateRateIndex(), Sample::fast);
  // Not subscribed with regions any more.
  EXPECT_FALSE(object.resetAttributeSubscriptionTypeToWithoutRegions(*fdd, Sample::c1, true, 0, owner, became, nullptr));
  // Written on refusal as well; it still held true from the successful call.
  EXPECT_FALSE(became);
  // A change of owner hands back the remote set it had.
  c1->setRemoteUpdateRegionSet(remote);
  out = nullptr;
  // Starts as true so that the false expected below proves that the call wrote it.
  bool was = true;
  EXPECT_TRUE(object.changeAttributeOwner(*fdd, Sample::c1, 6, &out, &was));
  EXPECT_EQ(out, remote);
  EXPECT_FALSE(was);
  EXPECT_EQ(c1->getForeignOwner(), 6u);
  // The remote set went with the former owner 5; the record starts without one for owner 6.
  EXPECT_EQ(c1->getRemoteUpdateRegionSet(), nullptr);
  EXPECT_TRUE(object.removeAttributeOwner(*fdd, Sample::c1, out, was));
  EXPECT_TRUE(was);
  EXPECT_EQ(c1->getForeignOwner(), 0u);
  EXPECT_FALSE(object.removeAttributeOwner(*fdd, 0x30001, out, was));
}

// Bad federate handles are refused with a log message, and attributes without a record are refused
// too. A refusal also clears the flags.
TEST_F(ObjectInstanceTest, SubscriberForwardingRefusesBadHandlesAndUnknownAttributes) {
  objtest::LoggedRecords logged;
  // The checks at the end search for message wording, so going on without the loaded texts would
  // make them fail for an unrelated reason.
  ASSERT_TRUE(logged.textsLoaded());
  object.setAttributeOwned(*fdd, Sample::c1);
  // The odd starting value of flags shows that the call overwrites the output rather than adding
  // bits to it.
  std::uint32_t rate = Sample::slow, flags = 0xDEAD;
  EXPECT_TRUE(object.setAttributeSubscriber(*fdd, Sample::c1, 3, true, rate, flags, logged.log));
  // The sum is 13; the exact comparison also rules out further bits.
  EXPECT_EQ(flags, 1u | 4u | 8u);
  EXPECT_EQ(rate, Sample::slow);
  rate = 0;
  EXPECT_FALSE(object.setAttributeSubscriber(*fdd, Sample::c1, 2000, true, rate, flags, logged.log));
  // The flags still held 13 from the accepted call, so a refusal must reset them.
  EXPECT_EQ(flags, 0u);
  EXPECT_FALSE(object.setAttributeSubscriber(*fdd, 0x30001, 3, true, rate, flags, logged.log));
  object.setUpdateRegionSet(*fdd, Sample::c1, nullptr);
  EXPECT_TRUE(object.setAttributeAddresseeWithRegions(*fdd, Sample::c1, 4, false, rate, flags, logged.log));
  EXPECT_EQ(flags, 8u);
  EXPECT_FALSE(object.setAttributeAddresseeWithRegions(*fdd, Sample::c1, 1001, true, rate, flags, logged.log));
  EXPECT_TRUE(object.removeAttributeAddresseeWithRegions(*fdd, Sample::c1, 4, rate, flags));
  EXPECT_FALSE(object.removeAttributeAddresseeWithRegions(*fdd, 0x30001, 4, rate, flags));
  const std::string text = logged.logged();
  EXPECT_NE(text.find("Federate handle 2000 cannot subscribe an attribute"), std::string::npos) << text;
  EXPECT_NE(text.find("Federate handle 1001 cannot be an addressee"), std::string::npos) << text;
  // Refused handles leave nothing behind, and removing addressee 4 takes its entry away, so a
  // single property is left.
  EXPECT_EQ(object.getAttributeInstance(*fdd, Sample::c1)->properties().size(), 1u);
}

// The counters return the value after counting, starting from 0, and run independently of each
// other. The markers are bits in the object's state word.
TEST_F(ObjectInstanceTest, CountersAndMarkers) {
  EXPECT_EQ(object.countUpdate(), 1u);
  EXPECT_EQ(object.countUpdate(), 2u);
  EXPECT_EQ(object.countReflection(), 1u);
  object.setDiscoveryDelayed(true);
  object.setKnownToApp(true);
  EXPECT_TRUE(object.isDiscoveryDelayed());
  EXPECT_TRUE(object.isKnownToApp());
  object.setDiscoveryDelayed(false);
  // Clearing one marker must not touch the other or the order bit set at construction.
  EXPECT_EQ(object.getState(), OI::kTimestampOrder | OI::kKnownToApp);
}

}  // namespace
