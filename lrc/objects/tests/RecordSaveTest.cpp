// Saved forms of the records: exact layouts, round trips, and truncated or damaged data at
// the exact limits. Restores always read from buffers of exactly the given size, so that a
// read past the end is caught by the address sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/IntClassSubscriptionLRC.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "lrc/objects/tests/ObjectsTestSupport.h"

namespace {

using objtest::Bytes;
using objtest::prefix;
using objtest::put16;
using objtest::put32;
using objtest::putBits;
using objtest::Sample;
using objtest::saved;
using objtest::silent;
using zorv::AttributeInstance;
using zorv::ObjectInstanceLRC;
using AI = zorv::AttributeInstance;

// Google Test builds a new fixture for each test, so every test gets its own FDD and cannot
// disturb another. The helpers cover the two recurring steps: building an owned attribute with a
// known subscriber list, and restoring from a buffer whose exact size is passed on.
class RecordSaveTest : public ::testing::Test {
 protected:
  std::unique_ptr<zorv::FDDmanager> fdd = objtest::sampleFdd();

  // An owned attribute with n subscribers without regions: federate 10 + i, active when i is
  // even, asking for rate slow.
  AttributeInstance ownedWith(std::uint32_t n) {
    AttributeInstance a;
    a.setOwned();
    for (std::uint32_t i = 0; i < n; ++i) {
      // Declared inside the loop so that each call starts with rate slow and zero flags, whatever
      // the previous call left in them.
      std::uint32_t index = Sample::slow, flags = 0;
      EXPECT_TRUE(a.setSubscriber(*fdd, 10 + i, i % 2 == 0, index, flags, silent()));
    }
    return a;
  }

  // The result is the number of bytes the restore consumed, or 0 when it refused the data. Tests
  // compare it with the form's size to show that nothing was left unread.
  std::uint32_t restoreAttribute(AttributeInstance& a, const Bytes& b) {
    return a.restore(b.data(), static_cast<std::uint32_t>(b.size()), *fdd);
  }
};

// Fields of two attribute records that the saved form keeps.
void expectSameAttribute(const AttributeInstance& a, const AttributeInstance& b) {
  EXPECT_EQ(a.getState(), b.getState());
  EXPECT_EQ(a.getUpdateRateIndex(), b.getUpdateRateIndex());
  EXPECT_EQ(a.getUpdatePeriod(), b.getUpdatePeriod());
  // The sizes must match before the loop, which indexes both lists by the first one's size. A
  // failed ASSERT here leaves this helper but not the calling test, which carries on with its next
  // statement.
  ASSERT_EQ(a.properties().size(), b.properties().size());
  for (std::size_t i = 0; i < a.properties().size(); ++i) {
    EXPECT_EQ(a.properties()[i].federate, b.properties()[i].federate);
    EXPECT_EQ(a.properties()[i].active, b.properties()[i].active);
    EXPECT_EQ(a.properties()[i].updateRateIndex, b.properties()[i].updateRateIndex);
  }
  // Presence is compared, not the pointers, because the two records hold separate DDM objects. The
  // counts and the flag below then compare their content.
  EXPECT_EQ(a.getDDMinfo() != nullptr, b.getDDMinfo() != nullptr);
  EXPECT_EQ(a.countSubscribersWithRegions(), b.countSubscribersWithRegions());
  EXPECT_EQ(a.countAddresseesWithRegionsIntersected(), b.countAddresseesWithRegionsIntersected());
  EXPECT_EQ(a.isDefaultRemoteUpdateRegionUsed(), b.isDefaultRemoteUpdateRegionUsed());
}

// ---- attribute instance ---------------------------------------------------------------------

TEST_F(RecordSaveTest, AttributeFormLayout) {
  AttributeInstance a = ownedWith(9);
  a.setOrgerType(hlaapi::TIMESTAMP);
  // Header of 8 bytes, nine entries of 4 bytes, then one active flag per entry packed into bits.
  // Nine flags need 2 bytes, so this count also covers the step past a full flag byte.
  ASSERT_EQ(a.savedSize(), 8u + 36u + 2u);
  Bytes expected;
  // The header is a 32-bit state, a 16-bit rate index and a 16-bit entry count. Each entry that
  // follows is a 16-bit federate and a 16-bit rate index.
  put32(expected, AI::kOwned | AI::kUpdatesOn | AI::kTimestampOrder);
  put16(expected, Sample::slow);
  put16(expected, 9);
  std::vector<bool> active;
  for (std::uint32_t i = 0; i < 9; ++i) {
    put16(expected, 10 + i);
    put16(expected, Sample::slow);
    active.push_back(i % 2 == 0);
  }
  // The flags of all entries come together after the last entry, not beside each federate.
  putBits(expected, active);
  EXPECT_EQ(saved(a), expected);
  // Without entries: 8 bytes and no active-flag byte.
  AttributeInstance empty;
  empty.setOrgerType(hlaapi::TIMESTAMP);
  EXPECT_EQ(saved(empty), (Bytes{0x10, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RecordSaveTest, AttributeFormWithDDMRecords) {
  // Owner side: 2 region subscribers, 9 addressees (2 bytes of flags).
  AttributeInstance a = ownedWith(0);
  std::uint32_t flags = 0;
  a.setUpdateRegionsSubscriber(*fdd, 200, flags, silent());
  a.setUpdateRegionsSubscriber(*fdd, 201, flags, silent());
  for (std::uint32_t i = 0; i < 9; ++i) {
    std::uint32_t index = Sample::fast;
    // The last addressee alone is active, so its flag falls in the second flag byte. A restore
    // that read one byte of flags would lose it.
    ASSERT_TRUE(a.setAddresseeWithRegions(*fdd, 300 + i, i == 8, index, flags, silent()));
  }
  // Two 16-bit counts, two region subscribers of 2 bytes, nine addressees of 4 bytes and 2 flag
  // bytes: 4 + 4 + 36 + 2 = 46, which makes the whole form 54 bytes.
  const std::uint32_t ddmSize = 4 + 2 * 2 + 4 * 9 + 2;
  ASSERT_EQ(a.savedSize(), 8u + ddmSize);
  const Bytes form = saved(a);
  std::uint32_t state = 0;
  std::memcpy(&state, form.data(), 4);
  // kSavedWithDDM announces the DDM record in the saved state word. Nothing else in the 8-byte
  // header says that more data follows the entries.
  EXPECT_EQ(state, AI::kSavedWithDDM | AI::kOwned | AI::kUpdatesOn | AI::kViaActiveRegion);
  Bytes ddm;
  put16(ddm, 2);
  put16(ddm, 200);
  put16(ddm, 201);
  put16(ddm, 9);
  for (std::uint32_t i = 0; i < 9; ++i) {
    put16(ddm, 300 + i);
    put16(ddm, Sample::fast);
  }
  putBits(ddm, {false, false, false, false, false, false, false, false, true});
  // The DDM record starts right at offset 8 because this attribute has no plain entries, and
  // without entries there is no flag byte either.
  EXPECT_EQ(Bytes(form.begin() + 8, form.end()), ddm);
  AttributeInstance back;
  ASSERT_EQ(restoreAttribute(back, form), form.size());
  expectSameAttribute(a, back);
  EXPECT_EQ(back.getAddresseeWithRegionsIntersected(8), 308u);
  EXPECT_EQ(back.getUpdateRegionSet(), nullptr);  // region sets are linked again by their owner

  // Subscriber side: the owner and the default-region flag.
  AttributeInstance s;
  // On the subscriber side the entry list holds the owner instead of subscribers, so the form has
  // one 4-byte entry and one flag byte before the 2-byte DDM record: 8 + 4 + 1 + 2 = 15.
  s.setForeignOwner(*fdd, 65535, false, Sample::medium, false);
  s.setDefaultRemoteUpdateRegionUsed();
  const Bytes sform = saved(s);
  ASSERT_EQ(sform.size(), 8u + 4u + 1u + 2u);
  // The DDM record of this side is a single 16-bit value, low byte first, which is 1 when the
  // default region is used.
  EXPECT_EQ(Bytes(sform.end() - 2, sform.end()), (Bytes{1, 0}));
  AttributeInstance sback;
  ASSERT_EQ(restoreAttribute(sback, sform), sform.size());
  expectSameAttribute(s, sback);
  EXPECT_EQ(sback.getForeignOwner(), 65535u);
  EXPECT_EQ(sback.getUpdatePeriod(), 100000u);  // recomputed from the FDD
}

TEST_F(RecordSaveTest, AttributeRestoreAtTheLimits) {
  // Offsets for the edits below: entry count at 6, federates at 8, 12 and 16, each followed by its
  // rate index, and the flag byte at 20.
  const Bytes three = saved(ownedWith(3));  // 8 + 12 + 1 = 21
  ASSERT_EQ(three.size(), 21u);
  AttributeInstance withDDM = ownedWith(1);
  withDDM.setUpdateRegionSet(nullptr);
  std::uint32_t flags = 0;
  withDDM.setUpdateRegionsSubscriber(*fdd, 40, flags, silent());
  // The DDM record begins at 13 with its subscriber count, then federate 40 at 15 and the
  // addressee count at 17. With no addressees it has no flag byte, hence the + 0.
  const Bytes ddm = saved(withDDM);  // 8 + 4 + 1, then 4 + 2 + 0
  ASSERT_EQ(ddm.size(), 19u);

  // Takes the form by value, so each row edits its own copy and the original stays intact for the
  // next row.
  auto edited = [](Bytes b, std::size_t at, std::uint32_t v16) {
    b[at] = static_cast<unsigned char>(v16 & 0xFF);
    b[at + 1] = static_cast<unsigned char>(v16 >> 8);
    return b;
  };
  // A result of 0 means refused. Raising the count from 3 to 4 asks for 8 + 16 + 1 = 25 bytes
  // where 21 exist. Cutting the DDM form to 13 bytes leaves the plain part complete, yet it must
  // fail because the state word promises a DDM record.
  struct Row {
    const char* name;
    Bytes data;
    std::uint32_t result;
  } rows[] = {
      {"7 bytes", prefix(three, 7), 0},
      {"the header alone of a record with entries", prefix(three, 8), 0},
      {"entries without their flag byte", prefix(three, 20), 0},
      {"exactly enough", three, 21},
      {"a byte more is left over", [&] { Bytes b = three; b.push_back(0xAB); return b; }(), 21},
      {"a count one too high", edited(three, 6, 4), 0},
      {"subscriber 0", edited(three, 8, 0), 0},
      {"subscriber 1001", edited(three, 12, 1001), 0},
      {"subscriber 1000", edited(three, 12, 1000), 21},
      {"a subscriber twice", edited(three, 12, 10), 0},
      {"DDM record cut short", prefix(ddm, 18), 0},
      {"DDM record missing", prefix(ddm, 13), 0},
      {"DDM record exactly", ddm, 19},
      {"DDM subscriber 1001", edited(ddm, 15, 1001), 0},
  };
  for (const Row& r : rows) {
    // A fresh record for each row, so that the zero state checked after a failure is not left over
    // from another row.
    AttributeInstance a;
    EXPECT_EQ(restoreAttribute(a, r.data), r.result) << r.name;
    if (r.result == 0) {
      EXPECT_EQ(a.getState(), 0u) << r.name << ": a failed restore leaves the record all zero";
      EXPECT_TRUE(a.properties().empty()) << r.name;
      EXPECT_EQ(a.getDDMinfo(), nullptr) << r.name;
      EXPECT_EQ(a.getUpdateRateIndex(), 0u) << r.name;
    }
  }
}

TEST_F(RecordSaveTest, SubscriberSideRestoreChecksItsOneOwner) {
  auto form = [](std::uint32_t n, std::uint32_t owner) {
    Bytes b;
    // Without kOwned the entries are read as the owner, so other rules apply than for subscribers:
    // at most one entry, and federate 0 is accepted here although it is refused as a subscriber.
    put32(b, AI::kSubscribed | AI::kInScope);
    put16(b, 0);
    put16(b, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      put16(b, owner);
      put16(b, 0);
    }
    putBits(b, std::vector<bool>(n, true));
    return b;
  };
  // The accepted single-owner rows consume 8 + 4 + 1 = 13 bytes. The row with two entries is a
  // complete 17-byte form, so it is refused for its count and not for missing data. With no entry
  // there is no flag byte, and 8 bytes are enough.
  struct Row {
    std::uint32_t n, owner, result;
  } rows[] = {{1, 0, 13}, {1, 1000, 13}, {1, 65535, 13}, {1, 1001, 0}, {1, 65534, 0}, {2, 5, 0}, {0, 0, 8}};
  for (const Row& r : rows) {
    AttributeInstance a;
    EXPECT_EQ(restoreAttribute(a, form(r.n, r.owner)), r.result) << r.n << " entries, owner " << r.owner;
  }
}

TEST_F(RecordSaveTest, SaveIntoASmallBufferWritesNothing) {
  AttributeInstance a = ownedWith(2);
  // One byte less than needed, filled with 0xCC so that any partial write would show.
  Bytes buffer(a.savedSize() - 1, 0xCC);
  // Failure returns the needed size negated in unsigned arithmetic. Here 8 + 8 + 1 = 17 bytes are
  // needed, so the result is 2^32 - 17, and a caller can negate it again to learn the size to
  // allocate.
  EXPECT_EQ(a.save(buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0u - a.savedSize());
  EXPECT_EQ(buffer, Bytes(a.savedSize() - 1, 0xCC));
  zorv::IntClassPublicationLRC p(*fdd, Sample::I);
  Bytes small(7, 0xCC);
  EXPECT_EQ(p.save(small.data(), 7), 0u - 8u);
  EXPECT_EQ(small, Bytes(7, 0xCC));
  zorv::IntClassSubscriptionLRC s;
  EXPECT_EQ(s.save(small.data(), 5), 0u - 6u);
  zorv::ObjectClassSubscriptionLRC o;
  EXPECT_EQ(o.save(small.data(), 3), 0u - 4u);
  ObjectInstanceLRC object(*fdd, 4, Sample::B, Sample::B, nullptr);
  Bytes header(23, 0xCC);
  EXPECT_EQ(object.save(header.data(), 23), 0u - 24u);
  EXPECT_EQ(header, Bytes(23, 0xCC));
  zorv::UnownedAttributeInstanceDDMinfo u;
  EXPECT_EQ(u.save(small.data(), 1), 0u - 2u);
}

// ---- object instance ----------------------------------------------------------------------------

TEST_F(RecordSaveTest, ObjectFormLayoutAndRoundTrip) {
  ObjectInstanceLRC o(*fdd, 4, Sample::C, Sample::C, nullptr);
  o.setAttributeOwned(*fdd, 0);
  o.setAttributeOwned(*fdd, Sample::c2);
  // a2 gets a foreign owner while c2 is owned here, so the form mixes entries of both sides.
  ASSERT_TRUE(o.setAttributeOwner(*fdd, Sample::a2, 9, true, Sample::fast, false));
  o.countUpdate();
  o.countReflection();
  o.countReflection();
  const std::uint32_t c2Size = o.getAttributeInstance(*fdd, Sample::c2)->savedSize();
  const std::uint32_t a2Size = o.getAttributeInstance(*fdd, Sample::a2)->savedSize();
  // Just c2 and a2 are written, each as a 2-byte attribute index followed by its attribute form.
  // Attribute 0 and the untouched c1, c3 and a1 take no space.
  ASSERT_EQ(o.savedSize(), 24u + 2 + c2Size + 2 + a2Size);
  const Bytes form = saved(o);
  Bytes header;
  // The first word is the total size including the header. Then come the state, the update and
  // reflection counts, the privilege owner, the known and registered classes and the number of
  // entries: four 32-bit and four 16-bit values, 24 bytes.
  put32(header, o.savedSize());
  put32(header, ObjectInstanceLRC::kPrivilegeToDelete | ObjectInstanceLRC::kTimestampOrder);
  put32(header, 1);
  put32(header, 2);
  put16(header, 4);
  put16(header, Sample::C);
  put16(header, Sample::C);
  put16(header, 2);
  put16(header, 1);  // index of c2
  // Compares 26 bytes: the header and the index that opens the first entry.
  EXPECT_EQ(prefix(form, 26), header);

  std::uint32_t consumed = 0;
  // The caller owns the object that createFromSaved returns, so it goes straight into a
  // unique_ptr.
  std::unique_ptr<ObjectInstanceLRC> back(
      ObjectInstanceLRC::createFromSaved(form.data(), static_cast<std::uint32_t>(form.size()), *fdd, consumed));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(consumed, form.size());
  EXPECT_EQ(back->getState(), o.getState());
  EXPECT_EQ(back->getUpdateCount(), 1u);
  EXPECT_EQ(back->getReflectCount(), 2u);
  EXPECT_EQ(back->getPrivilegeToDeleteOwner(), 4u);
  EXPECT_EQ(back->getKnownClass(), Sample::C);
  EXPECT_EQ(back->getName(), nullptr);
  // Includes the attributes that were not written, which must come back in the same state as in
  // the original object.
  for (std::uint32_t attribute : {Sample::c1, Sample::c2, Sample::c3, Sample::a1, Sample::a2})
    expectSameAttribute(*o.getAttributeInstance(*fdd, attribute), *back->getAttributeInstance(*fdd, attribute));
  // Saving the restored object again must give identical bytes, which also covers header fields
  // that the checks above do not read.
  EXPECT_EQ(saved(*back), form);

  // A class without attributes saves its header alone.
  ObjectInstanceLRC b(*fdd, 4, Sample::B, Sample::B, nullptr);
  const Bytes bform = saved(b);
  ASSERT_EQ(bform.size(), 24u);
  std::unique_ptr<ObjectInstanceLRC> bback(ObjectInstanceLRC::createFromSaved(bform.data(), 24, *fdd, consumed));
  ASSERT_NE(bback, nullptr);
  EXPECT_EQ(consumed, 24u);
}

TEST_F(RecordSaveTest, ObjectRestoreAtTheLimits) {
  ObjectInstanceLRC o(*fdd, 4, Sample::C, Sample::A, nullptr);
  o.setAttributeOwned(*fdd, Sample::c1);
  ASSERT_TRUE(o.setAttributeOwner(*fdd, Sample::a1, 9, false, 0, false));
  // c1 has its index at 24 and its form at 26 to 33. a1 has its index at 34 and its form at 36 to
  // 48, with the entry count at 42.
  const Bytes form = saved(o);  // 24 + (2 + 8) + (2 + 13) = 49
  ASSERT_EQ(form.size(), 49u);

  auto set16 = [](Bytes b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
    return b;
  };
  // Writes the low half first and the high half 2 bytes later, matching the byte order of the
  // form.
  auto set32 = [&](Bytes b, std::size_t at, std::uint32_t v) { return set16(set16(b, at, v & 0xFFFF), at + 2, v >> 16); };
  auto longer = [](Bytes b, std::size_t n) {
    b.resize(b.size() + n, 0);
    return b;
  };
  // The stored total must fit the data and also equal what the entries take. A count of 1 ends the
  // entries at 24 + 10 = 34 while the total still says 49, so it fails. Writing index 3 at offset
  // 24 makes the first entry clash with a1, whose index is 3. Bytes after the total are left
  // unread, so the form may be followed by other data.
  struct Row {
    const char* name;
    Bytes data;
    bool made;
    std::uint32_t consumed;
  } rows[] = {
      {"23 bytes", prefix(form, 23), false, 0},
      {"the header only", prefix(form, 24), false, 0},
      {"one byte short", prefix(form, 48), false, 0},
      {"exactly", form, true, 49},
      {"with bytes after it", longer(form, 5), true, 49},
      {"a total below the header", set32(form, 0, 23), false, 0},
      {"a total past the data", set32(form, 0, 50), false, 0},
      {"a total past what the entries take", set32(longer(form, 1), 0, 50), false, 0},
      {"a total short of the entries", set32(form, 0, 48), false, 0},
      {"a count one too high", set16(form, 22, 3), false, 0},
      {"a count one too low", set16(form, 22, 1), false, 0},
      {"an index equal to the attribute count", set16(form, 24, 5), false, 0},
      {"an index given twice", set16(form, 24, 3), false, 0},
      {"known class 0", set16(form, 18, 0), false, 0},
      {"known class past the FDD", set16(form, 18, 4), false, 0},
      {"registered class past the FDD", set16(form, 20, 77), false, 0},
      {"an attribute form that does not restore", set16(form, 42, 2), false, 0},  // two owners of a1
  };
  for (const Row& r : rows) {
    // A value no row expects, so that a refused form passes only if the call itself sets consumed
    // to 0.
    std::uint32_t consumed = 12345;
    std::unique_ptr<ObjectInstanceLRC> back(ObjectInstanceLRC::createFromSaved(
        r.data.data(), static_cast<std::uint32_t>(r.data.size()), *fdd, consumed));
    EXPECT_EQ(back != nullptr, r.made) << r.name;
    EXPECT_EQ(consumed, r.consumed) << r.name;
  }
}

// ---- declaration records -------------------------------------------------------------------------

TEST_F(RecordSaveTest, PublicationFormLayoutAndRoundTrip) {
  zorv::IntClassPublicationLRC p(*fdd, Sample::J);
  for (std::uint32_t i = 0; i < 9; ++i) {
    zorv::IntClassPublicationLRC::TurnInteractionAdvisory advisory;
    // Federate 65535 takes part as the last subscriber, and i == 1 alone passes true, which sets
    // just the second flag bit in the expected form.
    ASSERT_TRUE(p.setSubscriber(*fdd, i == 8 ? 65535 : 20 + i, Sample::I, i == 1, advisory, silent()));
  }
  p.countSentInteraction();
  p.countSentInteraction();
  // 8 bytes of header, nine entries of 4 bytes and 2 flag bytes.
  ASSERT_EQ(p.savedSize(), 46u);
  Bytes expected;
  put32(expected, 2);
  put16(expected, zorv::IntClassPublicationLRC::kInteractionsOn | (1u << 5));
  put16(expected, 9);
  for (std::uint32_t i = 0; i < 9; ++i) {
    put16(expected, i == 8 ? 65535 : 20 + i);
    put16(expected, Sample::I);
  }
  putBits(expected, {false, true, false, false, false, false, false, false, false});
  const Bytes form = saved(p);
  EXPECT_EQ(form, expected);
  // Built for class L instead of J, so the saved form and not the constructor argument must decide
  // what comes back.
  zorv::IntClassPublicationLRC back(*fdd, Sample::L);
  ASSERT_EQ(back.restore(form.data(), 46), 46u);
  EXPECT_EQ(back.getState(), p.getState());
  EXPECT_EQ(back.getSentCounter(), 2u);
  EXPECT_EQ(saved(back), form);
}

TEST_F(RecordSaveTest, PublicationRestoreAtTheLimits) {
  // The stored count n is separate from the list, so a row can claim more subscribers than it
  // supplies.
  auto form = [](std::vector<std::uint32_t> federates, std::uint32_t n) {
    Bytes b;
    put32(b, 7);
    put16(b, 0x22);
    put16(b, n);
    for (std::uint32_t f : federates) {
      put16(b, f);
      put16(b, Sample::J);
    }
    putBits(b, std::vector<bool>(federates.size(), true));
    return b;
  };
  // 17 bytes. Claiming 3 subscribers on the same data would need 8 + 12 + 1 = 21.
  const Bytes two = form({3, 65535}, 2);  // 8 + 8 + 1
  struct Row {
    const char* name;
    Bytes data;
    std::uint32_t result;
  } rows[] = {
      {"7 bytes", prefix(two, 7), 0},
      {"no subscribers", form({}, 0), 8},
      {"exactly", two, 17},
      {"without the flag byte", prefix(two, 16), 0},
      {"a count one too high", form({3, 65535}, 3), 0},
      {"subscriber 0", form({0}, 1), 0},
      {"subscriber 1001", form({1001}, 1), 0},
      {"subscriber 65534", form({65534}, 1), 0},
      {"a federate twice", form({3, 3}, 2), 0},
      {"the RTI twice", form({65535, 65535}, 2), 0},
  };
  for (const Row& r : rows) {
    zorv::IntClassPublicationLRC p(*fdd, Sample::L);
    zorv::IntClassPublicationLRC::TurnInteractionAdvisory advisory;
    // The record starts with a subscriber, so the rows that fail can show that the old list is
    // dropped rather than kept.
    p.setSubscriber(*fdd, 9, Sample::L, true, advisory, silent());
    // Taken after the subscriber is added. A failed restore empties the subscriber list but must
    // leave this state word as it was.
    const std::uint32_t before = p.getState();
    EXPECT_EQ(p.restore(r.data.data(), static_cast<std::uint32_t>(r.data.size())), r.result) << r.name;
    if (r.result == 0) {
      EXPECT_EQ(p.countSubscribers(), 0u) << r.name;
      EXPECT_EQ(p.getState(), before) << r.name;
      EXPECT_EQ(p.getSentCounter(), 0u) << r.name;
    } else {
      EXPECT_EQ(p.getState(), 0x22u) << r.name;
      EXPECT_EQ(p.getSentCounter(), 7u) << r.name;
    }
  }
}

TEST_F(RecordSaveTest, InteractionSubscriptionForm) {
  zorv::IntClassSubscriptionLRC s;
  s.setInteractionSubscribed(true);
  s.countReceivedInteraction();
  const Bytes form = saved(s);
  // A 32-bit received counter of 1, then 16 bits of flags.
  EXPECT_EQ(form, (Bytes{1, 0, 0, 0, 3, 0}));
  zorv::IntClassSubscriptionLRC back;
  // The test keeps no pointer to the new set, so the record is its one holder when restore drops
  // it.
  back.setInteractionSubscribedWithRegions(new zorv::IntSubscriptionRegionSet, true);
  EXPECT_EQ(back.restore(form.data(), 5), 0u);  // short; the region set is gone all the same
  EXPECT_EQ(back.getRegionSet(), nullptr);
  // The same record that just refused 5 bytes must still accept a complete form.
  EXPECT_EQ(back.restore(form.data(), 6), 6u);
  EXPECT_EQ(back.getFlags(), 3u);
  EXPECT_EQ(back.getReceivedCounter(), 1u);
  EXPECT_TRUE(back.isActivelySubscribed());
}

TEST_F(RecordSaveTest, ObjectClassSubscriptionFormAndLimits) {
  zorv::ObjectClassSubscriptionLRC s;
  std::uint32_t kind = 0;
  s.addAttribute(Sample::c1, true, Sample::fast, kind);
  s.addAttribute(Sample::a1, false, 0, kind);
  s.addAttribute(Sample::a2, objtest::fakePointer<zorv::SubscriptionRegionSet>(1), true, kind);
  // A 32-bit count, then 8 bytes per attribute: 32-bit attribute, 16-bit flags, 16-bit rate index.
  // Entries do not follow the order of adding: c1 was added first and is written last.
  Bytes expected;
  put32(expected, 3);
  put32(expected, Sample::a1);
  put16(expected, 1);
  put16(expected, 0);
  put32(expected, Sample::a2);
  put16(expected, 4);
  put16(expected, 0);
  put32(expected, Sample::c1);
  put16(expected, 3);
  put16(expected, Sample::fast);
  const Bytes form = saved(s);
  EXPECT_EQ(form, expected);

  zorv::ObjectClassSubscriptionLRC back;
  ASSERT_EQ(back.restore(form.data(), 28), 28u);
  EXPECT_EQ(back.countAttributes(), 3u);
  EXPECT_EQ(back.countAttributesSubscribedWithRegions(), 0u);  // region sets come back from their owner
  // Attaching a region set to a2 again completes the restore, after which the record saves to the
  // same bytes as the original.
  EXPECT_TRUE(back.setAttributeRegionSet(Sample::a2, objtest::fakePointer<zorv::SubscriptionRegionSet>(1)));
  EXPECT_EQ(saved(back), form);

  Bytes repeated = form;
  // Copies the attribute of the first entry, at offset 4, over that of the second, at offset 12.
  // All 28 bytes are consumed, but two attributes remain.
  std::memcpy(&repeated[4 + 8], &repeated[4], 4);  // a1 twice: the later one wins
  // The huge count is 0x80000003. Multiplied by 8 in 32 bits it wraps to 24, and with the 4-byte
  // count gives 28, exactly the size of the data. The size check must therefore not rely on that
  // wrapped product.
  struct Row {
    const char* name;
    Bytes data;
    std::uint32_t result;
    std::uint32_t count;
  } rows[] = {
      {"3 bytes", prefix(form, 3), 0, 0},
      {"no entries", Bytes{0, 0, 0, 0}, 4, 0},
      {"one byte short", prefix(form, 27), 0, 0},
      {"exactly", form, 28, 3},
      {"a count one too high", [&] { Bytes b = form; b[0] = 4; return b; }(), 0, 0},
      {"a huge count", [&] { Bytes b = form; b[3] = 0x80; return b; }(), 0, 0},
      {"a repeated attribute", repeated, 28, 2},
  };
  for (const Row& r : rows) {
    zorv::ObjectClassSubscriptionLRC t;
    // An attribute present beforehand shows that restore replaces the content: it is gone after a
    // failure, after a form with no entries and after a full one.
    t.addAttribute(Sample::c3, true, 0, kind);
    EXPECT_EQ(t.restore(r.data.data(), static_cast<std::uint32_t>(r.data.size())), r.result) << r.name;
    EXPECT_EQ(t.countAttributes(), r.count) << r.name;
  }
  EXPECT_EQ(zorv::ObjectClassSubscriptionLRC().savedSize(), 4u);
}

TEST_F(RecordSaveTest, DDMinfoRestoreAtTheLimits) {
  zorv::OwnedAttributeInstanceDDMinfo d;
  ASSERT_TRUE(d.setUpdateRegionsSubscriber(7));
  bool isNew = false, oldVia = false;
  std::uint32_t oldRate = 0;
  ASSERT_TRUE(d.setAddressee(8, true, 2, isNew, oldVia, oldRate));
  // Subscriber count, subscriber 7, addressee count, then addressee 8 with rate index 2, and one
  // flag byte.
  const Bytes form = saved(d);  // 2 + 2 + 2 + 4 + 1
  ASSERT_EQ(form.size(), 11u);
  // The cuts end inside or just before each part in turn. Four zero bytes are two zero counts, a
  // complete form that needs no flag byte.
  struct Row {
    const char* name;
    Bytes data;
    std::uint32_t result;
  } rows[] = {
      {"1 byte", prefix(form, 1), 0},         {"subscribers cut", prefix(form, 3), 0},
      {"no addressee count", prefix(form, 4), 0}, {"addressee cut", prefix(form, 9), 0},
      {"no flag byte", prefix(form, 10), 0},  {"exactly", form, 11},
      {"subscribers only", Bytes{0, 0, 0, 0}, 4},
  };
  for (const Row& r : rows) {
    zorv::OwnedAttributeInstanceDDMinfo back;
    EXPECT_EQ(back.restore(r.data.data(), static_cast<std::uint32_t>(r.data.size())), r.result) << r.name;
  }
  zorv::OwnedAttributeInstanceDDMinfo back;
  ASSERT_EQ(back.restore(form.data(), 11), 11u);
  // The search starts from -1, before the first addressee. Finding federate 8 among the active
  // ones shows that its flag bit was restored along with its rate.
  int cursor = -1;
  std::uint32_t rate = 0;
  EXPECT_EQ(back.getNextAddresseeViaActive(cursor, rate), 8u);
  EXPECT_EQ(rate, 2u);
  EXPECT_EQ(back.getUpdateRegionsSubscriber(0), 7u);
  zorv::UnownedAttributeInstanceDDMinfo u;
  EXPECT_EQ(u.restore(form.data(), 1), 0u);
  // The temporary Bytes lives until the end of the full expression, so its data stays valid
  // throughout the call.
  EXPECT_EQ(u.restore(Bytes{1, 0}.data(), 2), 2u);
  EXPECT_TRUE(u.isDefaultRemoteUpdateRegionUsed());
  EXPECT_EQ(u.getRemoteUpdateRegionSet(), nullptr);
}

}  // namespace
