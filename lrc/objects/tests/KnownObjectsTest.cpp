// The table of known object instances: addressing by the two halves of a handle, growth,
// iteration in handle order with and without the RTI's records, removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/tests/ObjectsTestSupport.h"

using objtest::Sample;
using zorv::KnownObjects;
using zorv::ObjectInstanceLRC;

namespace {

class KnownObjectsTest : public ::testing::Test {
 protected:
  ObjectInstanceLRC* record(std::uint32_t knownClass = Sample::A) {
    return new ObjectInstanceLRC(*fdd, 1, knownClass, knownClass, nullptr);
  }
  // The handles iteration returns, in order.
  std::vector<std::uint32_t> walk(bool includeRTI, std::uint32_t knownClass = 0) {
    std::vector<std::uint32_t> handles;
    std::uint32_t cursor = 0;
    for (;;) {
      ObjectInstanceLRC* r = knownClass ? table.getNextObjectWithKnownClass(knownClass, cursor, includeRTI)
                                        : table.getNextObject(cursor, includeRTI);
      if (!r) break;
      handles.push_back(cursor);
    }
    return handles;
  }

  std::unique_ptr<zorv::FDDmanager> fdd = objtest::sampleFdd();
  KnownObjects table;
};

TEST_F(KnownObjectsTest, HandlesAreStoredFoundAndRefusedByTheirTwoHalves) {
  struct Row {
    std::uint32_t handle;
    bool stored;
  } rows[] = {
      {0x00000000, false},  // no federate part
      {0x00000005, false},  // no federate part
      {0x00010000, false},  // a federate's local id 0
      {0x00010001, true},    {0x00010002, true},
      {0xFFFF0000, true},   // the RTI's local id 0
      {0xFFFFFFFF, true},   // the RTI's highest
      {0xFFFE0001, true},   // the highest federate part below the RTI's
      {0x03E80001, true},   // federate 1000
  };
  for (const Row& row : rows) {
    ObjectInstanceLRC* r = record();
    const bool stored = table.addObject(row.handle, r);
    EXPECT_EQ(row.stored, stored) << std::hex << row.handle;
    if (!stored) {
      delete r;
      EXPECT_EQ(nullptr, table.getObject(row.handle)) << std::hex << row.handle;
    } else {
      EXPECT_EQ(r, table.getObject(row.handle)) << std::hex << row.handle;
      // A taken slot refuses a second record.
      ObjectInstanceLRC* again = record();
      EXPECT_FALSE(table.addObject(row.handle, again)) << std::hex << row.handle;
      delete again;
    }
  }
  EXPECT_EQ(6u, table.countObjects());
  // Handles next to stored ones address nothing.
  for (std::uint32_t h : {0x00010003u, 0x00020001u, 0xFFFF0001u, 0x00000001u, 0xFFFEFFFFu})
    EXPECT_EQ(nullptr, table.getObject(h)) << std::hex << h;
}

TEST_F(KnownObjectsTest, ArraysGrowWithTenSpareSlotsAndLocalIdsAreNeverGivenBack) {
  ASSERT_TRUE(table.addObject((25u << 16) | 300, record()));
  EXPECT_EQ(35u, table.federateTableLength());
  EXPECT_EQ(300u, table.federateArrayLength(25));
  EXPECT_EQ(310u, table.federateArrayCapacity(25));
  EXPECT_EQ(300u, table.getMaxLocalId(25));
  ASSERT_TRUE(table.addObject(0xFFFF0009, record()));
  EXPECT_EQ(10u, table.rtiTableLength());
  ASSERT_TRUE(table.addObject(0xFFFF000A, record()));
  EXPECT_EQ(20u, table.rtiTableLength());
  // Deleting empties the slot; the length stays, so the next id follows the highest ever given.
  EXPECT_TRUE(table.deleteObject((25u << 16) | 300));
  EXPECT_FALSE(table.deleteObject((25u << 16) | 300));
  EXPECT_EQ(300u, table.getMaxLocalId(25));
  EXPECT_EQ(0u, table.getMaxLocalId(0));
  EXPECT_EQ(0u, table.getMaxLocalId(24));
  EXPECT_EQ(0u, table.getMaxLocalId(4000));
  table.clear();
  EXPECT_EQ(0u, table.getMaxLocalId(25));
  EXPECT_EQ(35u, table.federateTableLength());
  EXPECT_EQ(0u, table.countObjects());
}

TEST_F(KnownObjectsTest, IterationFollowsHandleOrderWithTheRTIsRecordsLastAndOnlyWhenAskedFor) {
  for (std::uint32_t h : {0x00030002u, 0x00010001u, 0xFFFF0000u, 0x00030001u, 0xFFFF0003u, 0x00020005u})
    ASSERT_TRUE(table.addObject(h, record(h == 0x00030001u || h == 0xFFFF0000u ? Sample::C : Sample::A)));
  EXPECT_EQ((std::vector<std::uint32_t>{0x00010001, 0x00020005, 0x00030001, 0x00030002, 0xFFFF0000, 0xFFFF0003}),
            walk(true));
  EXPECT_EQ((std::vector<std::uint32_t>{0x00010001, 0x00020005, 0x00030001, 0x00030002}), walk(false));
  EXPECT_EQ((std::vector<std::uint32_t>{0x00030001, 0xFFFF0000}), walk(true, Sample::C));
  EXPECT_EQ((std::vector<std::uint32_t>{0x00030001}), walk(false, Sample::C));
  // A cursor in the RTI's part ends at once without the flag, and resumes after itself with it.
  std::uint32_t cursor = 0xFFFF0000;
  EXPECT_EQ(nullptr, table.getNextObject(cursor, false));
  cursor = 0xFFFF0000;
  ASSERT_NE(nullptr, table.getNextObject(cursor, true));
  EXPECT_EQ(0xFFFF0003u, cursor);
  // Records deleted between calls: the walk goes on after the cursor.
  cursor = 0x00020005;
  EXPECT_TRUE(table.deleteObject(0x00030001));
  ASSERT_NE(nullptr, table.getNextObject(cursor, false));
  EXPECT_EQ(0x00030002u, cursor);
}

}  // namespace
