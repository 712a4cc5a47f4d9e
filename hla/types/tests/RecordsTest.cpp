// Small records of the interface.
#include <RTI/RangeBounds.h>
#include <RTI/Typedefs.h>

#include <gtest/gtest.h>

#include "hla/types/HandleFriends.h"

using namespace rti1516e;

// Checks the small records that carry values through the interface: range bounds, supplemental
// information, restore status and execution information. They hold what their constructors
// receive, and the supplemental records also set a flag for each argument given. Bounds are not
// put in order or checked, so a range of 10 to 5 stays that way. Handles are made with known
// numbers and then compared or read back by number.
TEST(Records, RangeBoundsStoreValuesAsGiven) {
  RangeBounds none;
  EXPECT_EQ(none.getLowerBound(), 0u);
  EXPECT_EQ(none.getUpperBound(), 0u);
  RangeBounds r(10, 5);
  EXPECT_EQ(r.getLowerBound(), 10u);
  EXPECT_EQ(r.getUpperBound(), 5u);
  r.setUpperBound(~0ul);
  RangeBounds copy(r);
  none = copy;
  EXPECT_EQ(none.getUpperBound(), ~0ul);
  EXPECT_EQ(none.getLowerBound(), 10u);
}

TEST(Records, SupplementalInfoFlagsFollowTheConstructor) {
  FederateHandle f = FederateHandleFriend::create(4);
  RegionHandleSet regions{RegionHandleFriend::create(1), RegionHandleFriend::create(2)};

  // The argument types choose the constructor, and with it the flags. A reader has to go by the
  // flags, since the handle and the set exist in the record either way.
  SupplementalReceiveInfo none, fed(f), both(f, regions), onlyRegions(regions);
  EXPECT_FALSE(none.hasProducingFederate);
  EXPECT_FALSE(none.hasSentRegions);
  EXPECT_FALSE(none.producingFederate.isValid());
  EXPECT_TRUE(fed.hasProducingFederate);
  EXPECT_FALSE(fed.hasSentRegions);
  EXPECT_EQ(fed.producingFederate, f);
  EXPECT_TRUE(both.hasProducingFederate && both.hasSentRegions);
  EXPECT_EQ(both.sentRegions, regions);
  EXPECT_FALSE(onlyRegions.hasProducingFederate);
  // With no producer given, the handle keeps its default, invalid value.
  EXPECT_EQ(onlyRegions.producingFederate, FederateHandle());
  EXPECT_TRUE(onlyRegions.hasSentRegions);
  EXPECT_EQ(onlyRegions.sentRegions.size(), 2u);

  SupplementalReflectInfo reflect(f, regions);
  EXPECT_TRUE(reflect.hasProducingFederate && reflect.hasSentRegions);
  SupplementalRemoveInfo removeNone, removeFed(f);
  EXPECT_FALSE(removeNone.hasProducingFederate);
  EXPECT_TRUE(removeFed.hasProducingFederate);
  EXPECT_EQ(removeFed.producingFederate, f);
}

TEST(Records, RestoreStatusAndExecutionInformationCopyTheirValues) {
  // The two handles differ, 3 and 9, so a constructor that swapped them would be noticed.
  FederateRestoreStatus s(FederateHandleFriend::create(3), FederateHandleFriend::create(9),
                          FEDERATE_RESTORING);
  EXPECT_EQ(FederateHandleFriend::getId(s.preRestoreHandle), 3u);
  EXPECT_EQ(FederateHandleFriend::getId(s.postRestoreHandle), 9u);
  EXPECT_EQ(s.status, FEDERATE_RESTORING);
  FederationExecutionInformation info(L"Fed", L"HLAinteger64Time");
  EXPECT_EQ(info.federationExecutionName, L"Fed");
  EXPECT_EQ(info.logicalTimeImplementationName, L"HLAinteger64Time");
}
