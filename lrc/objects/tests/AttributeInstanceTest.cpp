// The attribute instance record: rates, subscribers and addressees on the owner side, the
// owner and scope on the subscriber side, ownership transitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/tests/ObjectsTestSupport.h"

namespace {

using objtest::Sample;
using objtest::silent;
using zorv::AttributeInstance;
using AI = zorv::AttributeInstance;

class AttributeInstanceTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so each one starts with its own model
  // and no test sees another's changes.
  std::unique_ptr<zorv::FDDmanager> fdd = objtest::sampleFdd();

  // Gives the shortest owned record: no subscribers and no DDM record. Tests that need a DDM
  // record must make one themselves, for example with setUpdateRegionSet.
  AttributeInstance owned() {
    AttributeInstance a;
    a.setOwned();
    return a;
  }
};

TEST_F(AttributeInstanceTest, NewRecordIsAllZero) {
  AttributeInstance a;
  EXPECT_EQ(a.getState(), 0u);
  EXPECT_EQ(a.getUpdateRateIndex(), 0u);
  EXPECT_EQ(a.getUpdatePeriod(), 0u);
  EXPECT_EQ(a.getLastDeliveryTime(), 0u);
  EXPECT_EQ(a.getDDMinfo(), nullptr);
  EXPECT_TRUE(a.properties().empty());
  EXPECT_EQ(a.getForeignOwner(), 0u);
  // An empty record still saves as two 32-bit words, 8 bytes. OwnershipTransitions relies on this
  // size when it builds a saved form by hand.
  EXPECT_EQ(a.savedSize(), 8u);
}

// Order and transportation share one state word with the ownership bits, so each setter must clear
// and write its own field and leave the rest. Comparing the whole word, not just the field, is
// what catches a setter that spills over.
TEST_F(AttributeInstanceTest, OrderAndTransportationTakeTheirBitsOnly) {
  AttributeInstance a;
  a.setOwned();
  a.setOrgerType(hlaapi::TIMESTAMP);
  EXPECT_EQ(a.getState(), AI::kOwned | AI::kTimestampOrder);
  a.setTransportationType(rti1516e::TRANSPORTATION_BULK_BEST_EFFORT);
  EXPECT_EQ(a.getTransportationType(), rti1516e::TRANSPORTATION_BULK_BEST_EFFORT);
  // The transportation value sits in three bits starting at bit 5, so 6 becomes 6 << 5 = 0xC0. The
  // 9 below is binary 1001; its low three bits are 001, which leaves 1 << 5 = 0x20 and must not
  // reach bit 8.
  EXPECT_EQ(a.getState(), AI::kOwned | AI::kTimestampOrder | (6u << 5));
  a.setTransportationType(static_cast<rti1516e::TransportationTypeExt>(9));  // low three bits only
  EXPECT_EQ(a.getState() & AI::kTransportationMask, 1u << 5);
  a.setOrgerType(hlaapi::RECEIVE);
  EXPECT_EQ(a.getState(), AI::kOwned | (1u << 5));
}

// The period is one million divided by the rate value, cut to a whole number; a rate of 60 would
// give 16666.67 and so 16666. Period 0 means no limit. A tiny rate gives a quotient too large for
// 64 bits, and since converting such a double to an integer is undefined in C++, it has to be held
// at UINT64_MAX.
TEST_F(AttributeInstanceTest, UpdatePeriodFromTheRateValue) {
  struct Row {
    std::uint32_t index;
    std::uint64_t period;
    std::uint32_t stored;
  } rows[] = {
      {0, 0, 0},                     // no rate
      {Sample::slow, 1000000, Sample::slow},
      {Sample::fast, 16666, Sample::fast},  // truncated
      {Sample::zero, 0, Sample::zero},      // a value not above 0: no limit, index kept
      {Sample::dust, UINT64_MAX, Sample::dust},  // a quotient past 64 bits is held at the top
      {99, 0, 99},                          // unknown index: value 0
  };
  for (const Row& r : rows) {
    AttributeInstance a;
    a.setUpdatePeriod(*fdd, r.index);
    EXPECT_EQ(a.getUpdatePeriod(), r.period) << r.index;
    EXPECT_EQ(a.getUpdateRateIndex(), r.stored) << r.index;
  }
  // The two ways to reach 0 from a value that is not 0: a negative rate counts as no limit, and
  // 1000000 / 2000000 = 0.5 is cut down to 0.
  EXPECT_EQ(zorv::updatePeriodOf(-5.0), 0u);
  EXPECT_EQ(zorv::updatePeriodOf(2000000.0), 0u);
}

// While updates are on, a request may only shorten the period or lift the limit, because the rate
// in effect has to serve the most demanding subscriber. Rates are compared by value, not by index:
// twin and medium differ in index but not in value, so the later request loses. While updates are
// off there is nobody to protect and the asked index is taken, even a slower one.
TEST_F(AttributeInstanceTest, UpdateRateToAddOnlyGrowsTheRate) {
  struct Row {
    const char* name;
    bool owned;
    bool on;
    std::uint32_t current;
    std::uint32_t asked;
    bool changed;
    std::uint32_t after;
  } rows[] = {
      {"not owned", false, false, 0, Sample::fast, false, 0},
      {"same index", true, true, Sample::slow, Sample::slow, false, Sample::slow},
      {"no limit asked", true, true, Sample::slow, 0, true, 0},
      {"no limit already", true, true, 0, Sample::fast, false, 0},
      {"faster wins", true, true, Sample::slow, Sample::fast, true, Sample::fast},
      {"slower loses", true, true, Sample::fast, Sample::slow, false, Sample::fast},
      {"equal value loses", true, true, Sample::medium, Sample::twin, false, Sample::medium},
      {"updates off take it", true, false, Sample::fast, Sample::slow, true, Sample::slow},
      {"updates off, zero value", true, false, 0, Sample::zero, true, Sample::zero},
  };
  for (const Row& r : rows) {
    AttributeInstance a;
    if (r.owned) {
      a.setOwned();
      // Updates come on with an active subscriber asking for no limit; then the rate is set.
      if (r.on) {
        std::uint32_t index = 0, flags = 0;
        // The subscriber asks for index 0, so turning updates on leaves no limit in effect. The
        // setUpdatePeriod call after the block then forces the row's starting rate, which is why
        // the order of the two matters.
        ASSERT_TRUE(a.setSubscriber(*fdd, 7, true, index, flags, silent()));
      }
    }
    a.setUpdatePeriod(*fdd, r.current);
    EXPECT_EQ(a.UpdateRateToAdd(*fdd, r.asked), r.changed) << r.name;
    EXPECT_EQ(a.getUpdateRateIndex(), r.after) << r.name;
    // The period must follow the index in every row, also where the request was turned down; a
    // record holding the new index with the old period would throttle wrongly.
    EXPECT_EQ(a.getUpdatePeriod(), zorv::updatePeriodOf(fdd->getUpdateRateValue(r.after))) << r.name;
  }
}

// One step of a script over one owned record.
enum class Op { Subscribe, RemoveWo, RegionSubscriber, RemoveRegionSubscriber, Addressee, RemoveAddressee, Remove,
                CalcRate };
// A step holds the call to make and everything expected after it. Steps build on each other, so
// inserting or removing one can change the expectations of those that follow.
struct Step {
  const char* name;
  Op op;
  std::uint32_t federate;
  bool active;
  std::uint32_t index;  // asked for
  bool result;
  // Bits as the scripts expect them: 1 updates came on, 2 updates went off, 4 the rate index
  // changed, 8 the federate is new in its list. Going off reports 2 without 4 although the index
  // falls to 0, and coming on with no rate asked reports 1 without 4.
  std::uint32_t flags;
  std::uint32_t inEffect;  // rate index in effect afterwards
  bool updatesOn;
};

// Plays all steps against a single owned record and checks result, flags, index, period and the
// updates-on bit after each. EXPECT rather than ASSERT lets the script run on after a mismatch, so
// one broken step can make later ones fail as well; read the first failure first.
void runScript(const zorv::FDDdataModel& fdd, const std::vector<Step>& steps) {
  AttributeInstance a;
  a.setOwned();
  for (const Step& s : steps) {
    // The odd starting value of flags shows that the call writes them itself, also when it returns
    // false; a call that left them alone would fail the comparison with 0.
    std::uint32_t index = s.index, flags = 0xDEAD;
    bool result = false;
    switch (s.op) {
      case Op::Subscribe: result = a.setSubscriber(fdd, s.federate, s.active, index, flags, silent()); break;
      // This removal hands back no rate index, unlike removeSubscriber, so the index check at the
      // end of the loop leaves it out.
      case Op::RemoveWo: result = a.removeSubscriberWoRegions(fdd, s.federate, flags); break;
      case Op::RegionSubscriber: result = a.setUpdateRegionsSubscriber(fdd, s.federate, flags, silent()); break;
      case Op::RemoveRegionSubscriber: result = a.removeUpdateRegionsSubscriber(fdd, s.federate, flags); break;
      case Op::Addressee:
        result = a.setAddresseeWithRegions(fdd, s.federate, s.active, index, flags, silent());
        break;
      case Op::RemoveAddressee: result = a.removeAddresseeWithRegions(fdd, s.federate, index, flags); break;
      case Op::Remove: result = a.removeSubscriber(fdd, s.federate, index, flags); break;
      case Op::CalcRate:
        // calcUpdateRate has no flags parameter, so the starting value is cleared here to match
        // the 0 in the script.
        flags = 0;
        result = a.calcUpdateRate(fdd);
        break;
    }
    EXPECT_EQ(result, s.result) << s.name;
    EXPECT_EQ(flags, s.flags) << s.name;
    EXPECT_EQ(a.getUpdateRateIndex(), s.inEffect) << s.name;
    EXPECT_EQ(a.getUpdatePeriod(), zorv::updatePeriodOf(fdd.getUpdateRateValue(s.inEffect))) << s.name;
    EXPECT_EQ((a.getState() & AI::kUpdatesOn) != 0, s.updatesOn) << s.name;
    // Only the calls that take the index by reference can hand it back, and only a true result
    // promises it. After a refusal or a call without effect, index may still hold what was asked
    // for.
    if (s.result && s.op != Op::RemoveWo && s.op != Op::RegionSubscriber && s.op != Op::RemoveRegionSubscriber &&
        s.op != Op::CalcRate) {
      EXPECT_EQ(index, s.inEffect) << s.name << ": the index handed back is the one in effect";
    }
  }
}

// Follows federates 4 to 7 through one record. Only active subscribers count towards the rate:
// when 7 subscribes passively with the fast rate, slow stays in effect, and its medium rate counts
// once it turns active. Updates stay on until the last active subscriber goes passive or leaves,
// however many passive ones remain.
TEST_F(AttributeInstanceTest, SubscribersWithoutRegions) {
  // When federate 6 goes from fast to slow, the rate cannot simply be compared with the new
  // request; the remaining active ones must be looked through again. All of them ask for slow, so
  // slow is in effect and flag 4 is reported. The same happens when 7, the only one asking for
  // medium, is removed.
  runScript(*fdd, {
      {"first active subscriber turns updates on", Op::Subscribe, 4, true, Sample::slow, true, 1 | 4 | 8, Sample::slow, true},
      {"a second asking the same rate only adds", Op::Subscribe, 5, true, Sample::slow, true, 8, Sample::slow, true},
      {"a faster one raises the rate", Op::Subscribe, 6, true, Sample::fast, true, 4 | 8, Sample::fast, true},
      {"the same call again changes nothing", Op::Subscribe, 6, true, Sample::fast, false, 0, Sample::fast, true},
      {"the fastest slows down: recalculated", Op::Subscribe, 6, true, Sample::slow, true, 4, Sample::slow, true},
      {"a passive newcomer adds no rate", Op::Subscribe, 7, false, Sample::fast, true, 8, Sample::slow, true},
      {"passive with a new rate", Op::Subscribe, 7, false, Sample::medium, true, 0, Sample::slow, true},
      {"passive with the same rate", Op::Subscribe, 7, false, Sample::medium, false, 0, Sample::slow, true},
      {"passive becomes active", Op::Subscribe, 7, true, Sample::medium, true, 4, Sample::medium, true},
      {"removing the one that set the rate", Op::RemoveWo, 7, false, 0, true, 4, Sample::slow, true},
      {"removing an unknown federate", Op::RemoveWo, 9, false, 0, false, 0, Sample::slow, true},
      {"one active goes passive", Op::Subscribe, 4, false, Sample::slow, true, 0, Sample::slow, true},
      {"another goes passive", Op::Subscribe, 5, false, Sample::slow, true, 0, Sample::slow, true},
      {"the last active goes passive: off", Op::Subscribe, 6, false, Sample::slow, true, 2, 0, false},
      {"back on without a rate: no limit", Op::Subscribe, 6, true, 0, true, 1, 0, true},
      {"removing the last active: off", Op::Remove, 6, false, 0, true, 2, 0, false},
      {"removing a passive one", Op::Remove, 4, false, 0, true, 0, 0, false},
  });
}

TEST_F(AttributeInstanceTest, NoLimitWinsAndTheFirstOfEqualValuesGivesTheIndex) {
  // Index 0 beats every limit, so federate 3 lifts the one set by federate 2. Removing 3 returns
  // true with flags 0 and index 0 stays in effect; only the calcUpdateRate step brings medium
  // back. A caller that wants the limit again after such a removal has to ask for the
  // recalculation.
  runScript(*fdd, {
      {"rate 3 in effect", Op::Subscribe, 2, true, Sample::medium, true, 1 | 4 | 8, Sample::medium, true},
      {"a newcomer asking none: no limit", Op::Subscribe, 3, true, 0, true, 4 | 8, 0, true},
      {"it leaves: back to the rate", Op::Remove, 3, false, 0, true, 0, 0, true},
      {"recalculation finds rate 3", Op::CalcRate, 0, false, 0, true, 0, Sample::medium, true},
  });
  // Twin and medium have the same rate value, so the second subscriber adds flag 8 but no 4. When
  // the twin subscriber leaves, the index becomes medium and 4 is reported, although the period is
  // the same as before: the flag follows the index, not the period.
  runScript(*fdd, {
      {"twin first", Op::Subscribe, 2, true, Sample::twin, true, 1 | 4 | 8, Sample::twin, true},
      {"medium equal value", Op::Subscribe, 3, true, Sample::medium, true, 8, Sample::twin, true},
      {"recalculation keeps the first met", Op::CalcRate, 0, false, 0, false, 0, Sample::twin, true},
      {"the first met leaves", Op::Remove, 2, false, 0, true, 4, Sample::medium, true},
  });
}

// Being a region subscriber and being an addressee are separate steps. The first only notes the
// federate and turns nothing on; the second says its regions are reached, and through an active
// region it counts like an active subscriber.
TEST_F(AttributeInstanceTest, RegionSubscribersAndAddressees) {
  // The rate is shared by both kinds of subscriber. Federate 5 asks for no limit without regions
  // and overrides the fast rate of addressee 3; after it leaves, recalculation finds fast among
  // the addressees. Addressee 4 is passive, so when 3 turns passive too, updates go off and the
  // medium rate of 4 keeps nothing on.
  runScript(*fdd, {
      {"a region subscriber", Op::RegionSubscriber, 3, false, 0, true, 0, 0, false},
      {"the same again", Op::RegionSubscriber, 3, false, 0, false, 0, 0, false},
      {"its addressee through an active region", Op::Addressee, 3, true, Sample::slow, true, 1 | 4 | 8, Sample::slow, true},
      {"the same addressee again", Op::Addressee, 3, true, Sample::slow, false, 0, Sample::slow, true},
      {"a faster rate through the same region", Op::Addressee, 3, true, Sample::fast, true, 4, Sample::fast, true},
      {"a passive addressee", Op::Addressee, 4, false, Sample::medium, true, 8, Sample::fast, true},
      {"an active one without regions asking none", Op::Subscribe, 5, true, 0, true, 4 | 8, 0, true},
      {"it leaves: rate of the regions again", Op::Remove, 5, false, 0, true, 0, 0, true},
      {"recalculated from the addressees", Op::CalcRate, 0, false, 0, true, 0, Sample::fast, true},
      {"the active addressee turns passive: off", Op::Addressee, 3, false, Sample::fast, true, 2, 0, false},
      {"and active again", Op::Addressee, 3, true, Sample::slow, true, 1 | 4, Sample::slow, true},
      {"the addressee is removed: off", Op::RemoveAddressee, 3, false, 0, true, 2, 0, false},
      {"removing it again", Op::RemoveAddressee, 3, false, 0, false, 0, 0, false},
  });
}

// A federate is in one of the two kinds at a time, so subscribing the other way first takes it out
// of the old one. That removal may switch updates off and the addition on again; the caller must
// see only the net effect, or it would announce a stop and a start that never happened.
TEST_F(AttributeInstanceTest, MovingBetweenTheTwoKindsOfSubscriberKeepsUpdatesOnSilently) {
  // In the move out of the regions updates were on before and are on after, so bit 1 is left out,
  // while 4 and 8 remain. In the move back the federate is not yet an addressee, nothing active is
  // left and the caller gets 2. It becomes active again only through a new addressee call.
  runScript(*fdd, {
      {"region subscriber 3", Op::RegionSubscriber, 3, false, 0, true, 0, 0, false},
      {"reached through an active region", Op::Addressee, 3, true, Sample::slow, true, 1 | 4 | 8, Sample::slow, true},
      {"moves to the subscribers without regions", Op::Subscribe, 3, true, Sample::slow, true, 4 | 8, Sample::slow, true},
      {"and back to the region subscribers", Op::RegionSubscriber, 3, false, 0, true, 2, 0, false},
      {"its region removal when it is not an addressee", Op::RemoveRegionSubscriber, 3, false, 0, true, 0, 0, false},
  });
  // A passive move reports the turn-off the move made.
  runScript(*fdd, {
      {"region subscriber 3", Op::RegionSubscriber, 3, false, 0, true, 0, 0, false},
      {"reached through an active region", Op::Addressee, 3, true, Sample::slow, true, 1 | 4 | 8, Sample::slow, true},
      {"moves, now passive", Op::Subscribe, 3, false, Sample::slow, true, 2 | 8, 0, false},
  });
}

// An unowned record has no subscriber side, so each of these calls must refuse and leave the state
// word at 0.
TEST_F(AttributeInstanceTest, SubscriberOperationsNeedOwnership) {
  AttributeInstance a;
  std::uint32_t index = Sample::fast, flags = 0xDEAD;
  EXPECT_FALSE(a.setSubscriber(*fdd, 4, true, index, flags, silent()));
  // A refusal clears flags but leaves index as it was, so a caller that acts on flags alone does
  // nothing wrong after a false result.
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(index, Sample::fast);
  EXPECT_FALSE(a.setUpdateRegionsSubscriber(*fdd, 4, flags, silent()));
  EXPECT_FALSE(a.setAddresseeWithRegions(*fdd, 4, true, index, flags, silent()));
  EXPECT_FALSE(a.calcUpdateRate(*fdd));
  EXPECT_FALSE(a.UpdateRateToAdd(*fdd, Sample::fast));
  EXPECT_EQ(a.getState(), 0u);
  // Owned, but without a DDM record, addressees have nowhere to go.
  AttributeInstance b = owned();
  // The addressee list lives in the DDM record, and this call does not create one. The record has
  // to come first, through setUpdateRegionsSubscriber or setUpdateRegionSet.
  EXPECT_FALSE(b.setAddresseeWithRegions(*fdd, 4, true, index, flags, silent()));
  EXPECT_FALSE(b.removeAddresseeWithRegions(*fdd, 4, index, flags));
}

TEST_F(AttributeInstanceTest, FederateHandlesOutsideTheRangeAreRefusedAndLogged) {
  objtest::LoggedRecords logged;
  // Without loaded texts refusedFederate returns before logging, and the text searches below would
  // fail for a reason that has nothing to do with the range check.
  ASSERT_TRUE(logged.textsLoaded());
  // The accepted range is 1 to 1000. The list takes the nearest value on each side, 0 and 1001,
  // then the largest 16-bit and 32-bit values, which would show a handle being cut or read as
  // signed.
  const std::uint32_t refused[] = {0, 1001, 65535, 0xFFFFFFFF};
  for (std::uint32_t f : refused) {
    AttributeInstance a = owned();
    std::uint32_t index = Sample::fast, flags = 0xDEAD;
    EXPECT_FALSE(a.setSubscriber(*fdd, f, true, index, flags, logged.log)) << f;
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(a.setUpdateRegionsSubscriber(*fdd, f, flags, logged.log)) << f;
    // Passing null still creates the DDM record. Without it the next call would be refused for
    // lack of a record, and the range check would go untested.
    a.setUpdateRegionSet(nullptr);  // a DDM record exists
    EXPECT_FALSE(a.setAddresseeWithRegions(*fdd, f, true, index, flags, logged.log)) << f;
    // A refused handle must leave no trace: no updates-on bit, no entry and no count in either
    // list.
    EXPECT_EQ(a.getState(), AI::kOwned) << f;
    EXPECT_TRUE(a.properties().empty());
    EXPECT_EQ(a.countSubscribersWithRegions(), 0u);
    EXPECT_EQ(a.countAddresseesWithRegionsIntersected(), 0u);
  }
  const std::string text = logged.logged();
  EXPECT_NE(text.find("Federate handle 1001 cannot subscribe an attribute (federate"), std::string::npos) << text;
  EXPECT_NE(text.find("Federate handle 65535 cannot subscribe an attribute with regions"), std::string::npos);
  EXPECT_NE(text.find("Federate handle 4294967295 cannot be an addressee"), std::string::npos);
  EXPECT_NE(text.find("Federate handle 0 cannot"), std::string::npos);
  // The edges of the range are kept.
  AttributeInstance a = owned();
  std::uint32_t index = 0, flags = 0;
  EXPECT_TRUE(a.setSubscriber(*fdd, 1, true, index, flags, silent()));
  EXPECT_TRUE(a.setSubscriber(*fdd, 1000, true, index, flags, silent()));
  EXPECT_EQ(a.properties().size(), 2u);
}

// The DDM record checks the range itself, without logging, so a caller that goes round
// AttributeInstance cannot store a bad handle either. Both lists are tried, and the upper edge
// 1000 is accepted.
TEST_F(AttributeInstanceTest, TheDDMinfoRecordRefusesHandlesOnItsOwn) {
  zorv::OwnedAttributeInstanceDDMinfo d;
  bool isNew = false, oldVia = false;
  std::uint32_t oldRate = 0;
  EXPECT_FALSE(d.setAddressee(1001, true, 0, isNew, oldVia, oldRate));
  EXPECT_FALSE(d.setUpdateRegionsSubscriber(0));
  EXPECT_TRUE(d.setUpdateRegionsSubscriber(1000));
  EXPECT_EQ(d.countAddressees(), 0u);
  EXPECT_EQ(d.countUpdateRegionsSubscribers(), 1u);
}

// Addressees 10 to 13 get rates 0 to 3, and only 11 and 13 are reached through an active region,
// so the walk must skip positions 0 and 2.
TEST_F(AttributeInstanceTest, AddresseesReachedThroughActiveRegionsInOrder) {
  zorv::OwnedAttributeInstanceDDMinfo d;
  bool isNew = false, oldVia = false;
  std::uint32_t oldRate = 0;
  const bool via[] = {false, true, false, true};
  for (std::uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(d.setAddressee(10 + i, via[i], i, isNew, oldVia, oldRate));
  // The cursor holds the position last returned, so -1 starts before the first entry. It goes to 1
  // for handle 11, then to 3 for handle 13, and ends at 4, the number of entries. The returned 0
  // can mark the end because 0 is never an accepted handle.
  int cursor = -1;
  std::uint32_t rate = 99;
  EXPECT_EQ(d.getNextAddresseeViaActive(cursor, rate), 11u);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(rate, 1u);
  EXPECT_EQ(d.getNextAddresseeViaActive(cursor, rate), 13u);
  EXPECT_EQ(d.getNextAddresseeViaActive(cursor, rate), 0u);
  EXPECT_EQ(cursor, 4);
  // The same flag and rate change nothing; a new rate reports the old values.
  EXPECT_FALSE(d.setAddressee(11, true, 1, isNew, oldVia, oldRate));
  // The previous flag and rate are handed back so that the caller can tell whether the entry had
  // been setting the rate in effect. Here handle 11 goes from rate 1 to 5 and the old 1 comes out.
  EXPECT_TRUE(d.setAddressee(11, true, 5, isNew, oldVia, oldRate));
  EXPECT_FALSE(isNew);
  EXPECT_TRUE(oldVia);
  EXPECT_EQ(oldRate, 1u);
}

// Each row starts from a complete state word, makes one call and compares the complete word, so a
// stray bit shows up. A false result must leave the word unchanged. The acquiring calls need an
// unowned attribute, the divesting and release calls an owned one.
TEST_F(AttributeInstanceTest, OwnershipTransitions) {
  struct Row {
    const char* name;
    std::uint32_t before;
    // All these operations take no arguments and return bool, which lets one table drive them
    // through a member pointer.
    bool (AttributeInstance::*op)();
    bool result;
    std::uint32_t after;
  } rows[] = {
      {"acquiring", 0, &AI::setOwnershipAcquiring, true, AI::kAcquiring},
      {"acquiring replaces willing", AI::kWillingToAcquire, &AI::setOwnershipAcquiring, true, AI::kAcquiring},
      {"acquiring twice", AI::kAcquiring, &AI::setOwnershipAcquiring, false, AI::kAcquiring},
      {"acquiring when owned", AI::kOwned, &AI::setOwnershipAcquiring, false, AI::kOwned},
      {"willing", 0, &AI::setOwnershipWillingToAcqure, true, AI::kWillingToAcquire},
      {"willing while acquiring", AI::kAcquiring, &AI::setOwnershipWillingToAcqure, false, AI::kAcquiring},
      {"willing when owned", AI::kOwned, &AI::setOwnershipWillingToAcqure, false, AI::kOwned},
      {"cancel while acquiring", AI::kAcquiring, &AI::setOwnershipTryingToCancelAcquiring, true,
       AI::kAcquiring | AI::kTryingToCancelAcquisition},
      {"cancel twice", AI::kAcquiring | AI::kTryingToCancelAcquisition, &AI::setOwnershipTryingToCancelAcquiring,
       false, AI::kAcquiring | AI::kTryingToCancelAcquisition},
      {"cancel without acquiring", AI::kWillingToAcquire, &AI::setOwnershipTryingToCancelAcquiring, false,
       AI::kWillingToAcquire},
      {"waiting for a new owner", AI::kOwned | AI::kReleaseRequested, &AI::setWaitingForNewOwner, true,
       AI::kOwned | AI::kDivestingWaiting},
      {"waiting when not owned", 0, &AI::setWaitingForNewOwner, false, 0},
      {"waiting while divesting", AI::kOwned | AI::kDivestingConfirmCancelled, &AI::setWaitingForNewOwner, false,
       AI::kOwned | AI::kDivestingConfirmCancelled},
      {"competing from waiting", AI::kOwned | AI::kDivestingWaiting, &AI::setCompetingDivestiture, true,
       AI::kOwned | AI::kDivestingConfirmRequested},
      {"competing from a cancelled request", AI::kOwned | AI::kDivestingConfirmCancelled,
       &AI::setCompetingDivestiture, true, AI::kOwned | AI::kDivestingConfirmRequested},
      {"competing from none", AI::kOwned, &AI::setCompetingDivestiture, false, AI::kOwned},
      {"competing twice", AI::kOwned | AI::kDivestingConfirmRequested, &AI::setCompetingDivestiture, false,
       AI::kOwned | AI::kDivestingConfirmRequested},
      {"cancel competing", AI::kOwned | AI::kDivestingConfirmRequested, &AI::cancelCompetingDivestiture, true,
       AI::kOwned | AI::kDivestingConfirmCancelled},
      {"cancel competing from waiting", AI::kOwned | AI::kDivestingWaiting, &AI::cancelCompetingDivestiture, false,
       AI::kOwned | AI::kDivestingWaiting},
      {"cancel divesting", AI::kOwned | AI::kDivestingConfirmRequested, &AI::cancelOwnershipDivesting, true,
       AI::kOwned},
      {"cancel divesting when none", AI::kOwned, &AI::cancelOwnershipDivesting, false, AI::kOwned},
      {"release requested", AI::kOwned, &AI::setOwnershipReleaseRequested, true, AI::kOwned | AI::kReleaseRequested},
      {"release requested twice", AI::kOwned | AI::kReleaseRequested, &AI::setOwnershipReleaseRequested, false,
       AI::kOwned | AI::kReleaseRequested},
      {"release requested when not owned", 0, &AI::setOwnershipReleaseRequested, false, 0},
      {"cancel release", AI::kOwned | AI::kReleaseRequested, &AI::cancelOwnershipReleaseRequested, true, AI::kOwned},
      {"cancel release when none", AI::kOwned, &AI::cancelOwnershipReleaseRequested, false, AI::kOwned},
  };
  for (const Row& r : rows) {
    // Build the state through the saved form, which carries the state word as it is.
    objtest::Bytes form;
    // The first word of the saved form is the state, the second is 0, and nothing follows.
    // Restoring it reaches states such as a cancelled confirm request directly, without the chain
    // of calls that normally leads there.
    objtest::put32(form, r.before);
    objtest::put32(form, 0);
    AttributeInstance a;
    // The return value is the number of bytes used; 8 means the whole form was read, so the row
    // really starts from its intended state.
    ASSERT_EQ(a.restore(form.data(), 8, *fdd), 8u) << r.name;
    EXPECT_EQ((a.*r.op)(), r.result) << r.name;
    EXPECT_EQ(a.getState(), r.after) << r.name;
  }
  AttributeInstance a;
  a.setOwnershipAcquiring();
  a.setOwnershipTryingToCancelAcquiring();
  // Both bits must go together: a cancel request left behind without the acquiring bit would be a
  // state that the setter itself refuses to create.
  a.cancelOwnershipAcquisitionPending();
  EXPECT_EQ(a.getState(), 0u);
}

// Taking ownership turns a subscriber's record into an owner's. The foreign owner, scope, rate,
// delivery time and subscription regions describe updates coming in and are dropped; the update
// region set describes updates going out and is carried over.
TEST_F(AttributeInstanceTest, SetOwnedKeepsOnlyTheUpdateRegionSet) {
  // The test only stores and compares these addresses; it reads nothing through them.
  auto* urs = objtest::fakePointer<zorv::UpdateRegionSet>(1);
  auto* srs = objtest::fakePointer<zorv::SubscriptionRegionSet>(2);
  AttributeInstance a;
  ASSERT_TRUE(a.setForeignOwner(*fdd, 5, true, Sample::fast, false));
  a.setOwnershipAcquiring();
  a.setSubscriptionRegionSet(srs);
  a.setUpdateRegionSet(urs);
  a.setLastDeliveryTime(1234);
  a.setOwned();
  EXPECT_EQ(a.getState(), AI::kOwned | AI::kSubscribed);  // in scope, active and transitions go
  EXPECT_EQ(a.getUpdateRateIndex(), 0u);
  EXPECT_EQ(a.getUpdatePeriod(), 0u);
  EXPECT_EQ(a.getLastDeliveryTime(), 0u);
  EXPECT_TRUE(a.properties().empty());
  // The DDM record changes its type, not just its contents: the set is moved from the unowned kind
  // into a newly typed owned one. A DDM record pointer fetched before setOwned must not be used
  // afterwards.
  ASSERT_NE(dynamic_cast<zorv::OwnedAttributeInstanceDDMinfo*>(a.getDDMinfo()), nullptr);
  EXPECT_EQ(a.getUpdateRegionSet(), urs);
  EXPECT_EQ(a.getSubscriptionRegionSet(), nullptr);
  // Without an update region set no record stays.
  AttributeInstance b;
  // A subscription region set alone is nothing an owner needs, so the whole DDM record goes.
  b.setSubscriptionRegionSet(srs);
  b.setOwned();
  EXPECT_EQ(b.getDDMinfo(), nullptr);
  // Owned already: nothing changes.
  a.setOrgerType(hlaapi::TIMESTAMP);
  // A second call must return early. If it ran the reset again, it would wipe the subscribers and
  // the rate of an attribute in use.
  a.setOwned();
  EXPECT_EQ(a.getState(), AI::kOwned | AI::kSubscribed | AI::kTimestampOrder);
}

TEST_F(AttributeInstanceTest, ForeignOwner) {
  AttributeInstance a;
  EXPECT_TRUE(a.setForeignOwner(*fdd, 5, true, Sample::slow, false));
  EXPECT_EQ(a.getState(), AI::kSubscribed | AI::kInScope | AI::kActiveSubscription);
  EXPECT_EQ(a.getForeignOwner(), 5u);
  EXPECT_EQ(a.getUpdatePeriod(), 1000000u);
  // The same owner: false, but the bits follow the call.
  EXPECT_FALSE(a.setForeignOwner(*fdd, 5, false, Sample::fast, false));
  EXPECT_EQ(a.getState(), AI::kSubscribed | AI::kInScope);
  EXPECT_EQ(a.getUpdateRateIndex(), Sample::slow);
  // Another owner takes the entry.
  EXPECT_TRUE(a.setForeignOwner(*fdd, 6, true, Sample::fast, true));
  EXPECT_EQ(a.properties().size(), 1u);
  EXPECT_EQ(a.getForeignOwner(), 6u);
  EXPECT_EQ(a.getUpdateRateIndex(), Sample::fast);
  ASSERT_NE(dynamic_cast<zorv::UnownedAttributeInstanceDDMinfo*>(a.getDDMinfo()), nullptr);  // made by the drop
  // An owned record has no foreign owner.
  AttributeInstance b = owned();
  // Both overloads refuse an owned record, since an attribute cannot have a local and a foreign
  // owner at once.
  EXPECT_FALSE(b.setForeignOwner(*fdd, 6, true, 0, false));
  EXPECT_FALSE(b.setForeignOwner(6, nullptr));
  EXPECT_EQ(b.getForeignOwner(), 0u);
}

// With a subscription region set, being subscribed does not yet mean being in scope: that depends
// on overlap with the owner's update regions, so the record waits for setInScope.
TEST_F(AttributeInstanceTest, ForeignOwnerWithRegionsLeavesScopeToTheRegions) {
  auto* srs = objtest::fakePointer<zorv::SubscriptionRegionSet>(3);
  AttributeInstance a;
  ASSERT_TRUE(a.setForeignOwner(*fdd, 5, true, Sample::fast, false));
  a.setLastDeliveryTime(99);
  // Same owner: false, but the set is stored all the same.
  EXPECT_FALSE(a.setForeignOwner(5, srs));
  EXPECT_EQ(a.getSubscriptionRegionSet(), srs);
  EXPECT_TRUE(a.setForeignOwner(7, srs));
  EXPECT_EQ(a.getState(), AI::kSubscribed);  // scope comes from the regions
  // The new owner starts afresh: the fast rate and the delivery time 99 noted under owner 5 must
  // not hold back the first update from owner 7.
  EXPECT_EQ(a.getUpdateRateIndex(), 0u);
  EXPECT_EQ(a.getLastDeliveryTime(), 0u);
  EXPECT_TRUE(a.isSubscribedWithRegions());
  AttributeInstance b;
  // A null set means no regions, so the record is in scope at once. The entry is marked active,
  // yet the state word does not carry kActiveSubscription after this overload.
  EXPECT_TRUE(b.setForeignOwner(8, nullptr));
  EXPECT_EQ(b.getState(), AI::kSubscribed | AI::kInScope);
  EXPECT_TRUE(b.properties().front().active);
  EXPECT_FALSE(b.isSubscribedWithRegions());
}

TEST_F(AttributeInstanceTest, RemoveAndChangeForeignOwner) {
  auto* remote = objtest::fakePointer<zorv::RemoteUpdateRegionSet>(4);
  auto* srs = objtest::fakePointer<zorv::SubscriptionRegionSet>(5);
  AttributeInstance a;
  a.setForeignOwner(*fdd, 5, true, 0, false);
  a.setRemoteUpdateRegionSet(remote);
  bool was = false;
  // Removal ends scope and drops the old owner's remote region set, but the subscription stays,
  // ready for the next owner. The out value tells the caller that scope was lost, and the second
  // removal must reset it to false.
  EXPECT_TRUE(a.removeForeignOwner(&was));
  EXPECT_TRUE(was);
  EXPECT_EQ(a.getState(), AI::kSubscribed);
  EXPECT_EQ(a.getForeignOwner(), 0u);
  EXPECT_EQ(a.getRemoteUpdateRegionSet(), nullptr);
  EXPECT_FALSE(a.removeForeignOwner(&was));
  EXPECT_FALSE(was);
  // An owner entry of 0 stays, out of scope.
  AttributeInstance z;
  // Handle 0 stands for no owner, so there is nobody to remove and the result is false. The record
  // still leaves scope and reports it, which is why the out value has to be read even when the
  // result is false.
  z.setForeignOwner(*fdd, 0, true, 0, false);
  EXPECT_FALSE(z.removeForeignOwner(&was));
  EXPECT_TRUE(was);
  EXPECT_EQ(z.properties().size(), 1u);
  EXPECT_EQ(z.getState(), AI::kSubscribed);

  // A change of owner without regions keeps scope.
  AttributeInstance c;
  c.setForeignOwner(*fdd, 5, true, Sample::slow, false);
  // This mark belongs to the regions of owner 5 and must not survive the change to owner 6, while
  // the subscription's active flag and rate do.
  c.setDefaultRemoteUpdateRegionUsed();
  EXPECT_FALSE(c.changeForeignOwner(5, &was));
  EXPECT_TRUE(c.changeForeignOwner(6, &was));
  // The out value reports scope lost through the call, not scope held before it: the record was in
  // scope and stays there, so it is false. With regions set, the next change does end scope and
  // gives true.
  EXPECT_FALSE(was);
  EXPECT_EQ(c.getForeignOwner(), 6u);
  EXPECT_FALSE(c.isDefaultRemoteUpdateRegionUsed());
  EXPECT_EQ(c.getState(), AI::kSubscribed | AI::kInScope | AI::kActiveSubscription);
  EXPECT_TRUE(c.properties().front().active);
  EXPECT_EQ(c.properties().front().updateRateIndex, Sample::slow);
  // With regions the new owner's regions decide scope again.
  c.setSubscriptionRegionSet(srs);
  EXPECT_TRUE(c.changeForeignOwner(7, &was));
  EXPECT_TRUE(was);
  EXPECT_EQ(c.getState(), AI::kSubscribed);
  EXPECT_FALSE(owned().changeForeignOwner(7, nullptr));
}

TEST_F(AttributeInstanceTest, Scope) {
  AttributeInstance a;
  a.setForeignOwner(7, objtest::fakePointer<zorv::SubscriptionRegionSet>(6));
  bool became = false;
  // The result says that something changed, while became says only that scope was entered. Later
  // calls that just alter the active bit or the rate return true without a new entry into scope.
  EXPECT_TRUE(a.setInScope(*fdd, true, Sample::fast, became));
  EXPECT_TRUE(became);
  EXPECT_EQ(a.getState(), AI::kSubscribed | AI::kInScope | AI::kActiveSubscription);
  EXPECT_EQ(a.getUpdateRateIndex(), Sample::fast);
  EXPECT_FALSE(a.setInScope(*fdd, true, Sample::fast, became));
  EXPECT_FALSE(became);
  EXPECT_TRUE(a.setInScope(*fdd, false, Sample::fast, became));
  EXPECT_EQ(a.getState(), AI::kSubscribed | AI::kInScope);
  // Only the rate differs from the call before, and that is enough for true; slow then gives the
  // period 1000000.
  EXPECT_TRUE(a.setInScope(*fdd, false, Sample::slow, became));
  EXPECT_EQ(a.getUpdatePeriod(), 1000000u);
  EXPECT_TRUE(a.setOutOfScope());
  EXPECT_FALSE(a.setOutOfScope());
  EXPECT_EQ(a.getState(), AI::kSubscribed);
  AttributeInstance b = owned();
  // Scope is a matter for subscribers, so an owned record refuses it.
  EXPECT_FALSE(b.setInScope(*fdd, true, 0, became));
}

TEST_F(AttributeInstanceTest, RegionSetAccessorsFollowTheOwnedBit) {
  auto* urs = objtest::fakePointer<zorv::UpdateRegionSet>(1);
  auto* remote = objtest::fakePointer<zorv::RemoteUpdateRegionSet>(2);
  AttributeInstance a;
  EXPECT_TRUE(a.setRemoteUpdateRegionSet(remote));
  EXPECT_EQ(a.getRemoteUpdateRegionSet(), remote);
  // The default region and a concrete remote set exclude each other: marking the default clears
  // the set, and storing a set clears the mark.
  EXPECT_TRUE(a.setDefaultRemoteUpdateRegionUsed());
  EXPECT_TRUE(a.isDefaultRemoteUpdateRegionUsed());
  EXPECT_EQ(a.getRemoteUpdateRegionSet(), nullptr);
  EXPECT_TRUE(a.setRemoteUpdateRegionSet(remote));
  EXPECT_FALSE(a.isDefaultRemoteUpdateRegionUsed());
  // An update region set is accepted on an unowned record too, which is what lets setOwned carry
  // it over later.
  EXPECT_NE(a.setUpdateRegionSet(urs), nullptr);
  EXPECT_EQ(a.getUpdateRegionSet(), urs);
  AttributeInstance b = owned();
  EXPECT_FALSE(b.setSubscriptionRegionSet(nullptr));
  EXPECT_FALSE(b.setRemoteUpdateRegionSet(remote));
  EXPECT_FALSE(b.setDefaultRemoteUpdateRegionUsed());
  // The refused calls must not leave an empty DDM record behind, since its mere presence decides
  // whether addressees can be added.
  EXPECT_EQ(b.getDDMinfo(), nullptr);
  auto* made = b.setUpdateRegionSet(urs);
  EXPECT_NE(dynamic_cast<zorv::OwnedAttributeInstanceDDMinfo*>(made), nullptr);
  EXPECT_EQ(b.getRemoteUpdateRegionSet(), nullptr);
  EXPECT_FALSE(b.isDefaultRemoteUpdateRegionUsed());
  std::uint32_t flags = 0;
  EXPECT_TRUE(b.setUpdateRegionsSubscriber(*fdd, 9, flags, silent()));
  EXPECT_TRUE(b.hasSubscribersWithRegions());
  EXPECT_EQ(b.getSubscriberWithRegions(0), 9u);
  // An index past the end gives 0, which is never a stored handle, so callers can loop until they
  // meet it.
  EXPECT_EQ(b.getSubscriberWithRegions(1), 0u);
  // Clearing drops the DDM record and the owned bit together, so the record is again as newly
  // made.
  b.clear();
  EXPECT_EQ(b.getDDMinfo(), nullptr);
  EXPECT_EQ(b.getState(), 0u);
}

}  // namespace
