// The region records as data: overlap, commit and version rules, the forms byte for byte with
// reads at their exact limits, region copies, remote region sets and their position walk,
// saved blocks of each record, and the unlinking of every partner on destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lrc/ddm/Region.h"
#include "lrc/ddm/RegionCopies.h"
#include "lrc/ddm/RegionSets.h"
#include "lrc/ddm/RemoteRegions.h"
#include "lrc/ddm/tests/DdmTestSupport.h"

using namespace ddmtest;
using zorv::DdmBounds;
using zorv::Region;
using zorv::RegionRealization;

namespace {

// Makes a region whose template is exactly the given dimensions and commits the bounds. The result
// of commit() is ignored on purpose of generality: with no dimensions it returns false although
// the region counts as committed.
std::unique_ptr<Region> committed(std::uint64_t handle, const std::vector<Dim>& dims) {
  std::vector<std::uint32_t> handles;
  for (const Dim& d : dims) handles.push_back(d.handle);
  auto r = std::make_unique<Region>(handle, handles);
  for (const Dim& d : dims) r->setRangeBounds(d.handle, DdmBounds{d.lower, d.upper});
  r->commit();
  return r;
}

// A successful write returns the number of bytes written, which must equal the size announced
// beforehand.
Bytes serialized(const zorv::RegionBasic& r) {
  Bytes b(r.getSerializedSize());
  EXPECT_EQ(static_cast<std::int32_t>(b.size()), r.getSerialized(b.data(), static_cast<std::uint32_t>(b.size())));
  return b;
}

}  // namespace

// The rows all fit one rule: two ranges overlap if their lower bounds are equal, or if each lower
// bound is below the other's upper bound. [3, 3) and [0, 10) overlap since 3 < 10 and 0 < 3; [0,
// 10) and [10, 10) do not, since 10 < 10 fails and the lower bounds differ.
TEST(RegionOverlap, OneDimensionRule) {
  struct Row {
    std::uint32_t l, u, lower, upper;
    bool overlap;
  } rows[] = {
      {0, 10, 10, 20, false},  // touching
      {10, 20, 0, 10, false},  // touching, the other way
      {5, 5, 5, 8, true},      // empty range at the other's lower bound
      {3, 3, 0, 10, true},     // empty range inside
      {0, 0, 0, 0, true},      // two equal empty ranges
      {0, 10, 9, 10, true},
      {0, 10, 10, 10, false},  // empty at the upper bound
      {0, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu, true},
  };
  for (const Row& r : rows) {
    auto g = committed(1, {{1, r.l, r.u}});
    // committed() cannot give an empty range a commit; set it directly through a form.
    Bytes form = regionForm(1, 1, {{1, r.l, r.u}});
    zorv::RegionForm f;
    ASSERT_EQ(22u, zorv::RegionBasic::getPropFromSerialized(form.data(), form.size(), f));
    zorv::RemoteRegion remote(f.handle, f.version, f.count, f.dimensions, f.bounds);
    EXPECT_EQ(r.overlap, remote.testIntersection(0, r.lower, r.upper)) << r.l << " " << r.u << " " << r.lower;
    EXPECT_EQ(r.overlap, zorv::rangesOverlap(r.lower, r.upper, r.l, r.u)) << "symmetric";
    // The first argument is a position, not a handle: dimension 1 sits at position 0, and a
    // position past the end answers false.
    EXPECT_FALSE(remote.testIntersection(1, r.lower, r.upper)) << "index beyond the dimensions";
  }
}

// A realization covers its region's dimensions plus those of its space that the region lacks,
// which take the FDD default range. Two realizations overlap when they share a dimension and each
// shared one overlaps. In "crossed defaults" X compares [0, 10) with the default [0, 100) and Y
// the default [10, 20) with [15, 16), so both meet; moving Y to [25, 26) breaks it.
TEST(RegionOverlap, RealizationsTable) {
  auto fdd = sampleFdd();
  const std::vector<std::uint32_t> XY{S::X, S::Y}, XYZW{S::X, S::Y, S::Z, S::W};
  struct Row {
    const char* what;
    std::vector<Dim> a;
    std::vector<std::uint32_t> spaceA;
    std::vector<Dim> b;
    std::vector<std::uint32_t> spaceB;
    bool overlap;
  } rows[] = {
      {"shared dimension overlaps", {{S::X, 0, 10}}, {S::X}, {{S::X, 5, 6}}, {S::X}, true},
      {"shared dimension touches", {{S::X, 0, 10}}, {S::X}, {{S::X, 10, 11}}, {S::X}, false},
      {"no shared dimension", {{S::X, 0, 10}}, {}, {{S::Y, 0, 10}}, {}, false},
      {"both default the only shared dimension", {}, {S::W}, {}, {S::W}, true},
      {"region against the default range [10, 20)", {{S::Y, 15, 16}}, {S::Y}, {}, {S::Y}, true},
      {"region outside the default range", {{S::Y, 20, 30}}, {S::Y}, {}, {S::Y}, false},
      {"default [0, 0) meets a range from 0", {{S::Z, 0, 5}}, {S::Z}, {}, {S::Z}, true},
      {"default [0, 0) misses a range from 1", {{S::Z, 1, 5}}, {S::Z}, {}, {S::Z}, false},
      {"crossed defaults", {{S::X, 0, 10}}, XY, {{S::Y, 15, 16}}, XY, true},
      {"crossed defaults, one misses", {{S::X, 0, 10}}, XY, {{S::Y, 25, 26}}, XY, false},
      {"four dimensions all overlapping",
       {{S::X, 0, 10}, {S::Y, 0, 10}, {S::Z, 0, 10}, {S::W, 0, 10}}, XYZW,
       {{S::X, 9, 10}, {S::Y, 9, 10}, {S::Z, 9, 10}, {S::W, 9, 10}}, XYZW, true},
      {"four dimensions, the last one touching",
       {{S::X, 0, 10}, {S::Y, 0, 10}, {S::Z, 0, 10}, {S::W, 0, 10}}, XYZW,
       {{S::X, 9, 10}, {S::Y, 9, 10}, {S::Z, 9, 10}, {S::W, 10, 11}}, XYZW, false},
      {"empty realization overlaps nothing", {}, {}, {{S::X, 0, 100}}, {S::X}, false},
  };
  for (const Row& r : rows) {
    // New regions and realizations for each row keep a cached answer from leaking into the next
    // one.
    auto ga = committed(1, r.a), gb = committed(2, r.b);
    RegionRealization a(1, ga.get(), r.spaceA), b(2, gb.get(), r.spaceB);
    EXPECT_EQ(r.overlap, a.calcIntersection(&b, fdd.get())) << r.what;
    EXPECT_EQ(r.overlap, b.calcIntersection(&a, fdd.get())) << r.what << " (other way)";
    EXPECT_EQ(r.overlap, a.isIntersected(&b, fdd.get())) << r.what;
    // Asking a must also leave the answer with b, in the list that matches the result, so that
    // either side can later drop the pair.
    EXPECT_TRUE(r.overlap ? b.cachesIntersected(&a) : b.cachesNotIntersected(&a)) << r.what << ": mirrored";
  }
}

// Follows one cached pair through the two events that end it: a commit of new bounds on one
// region, and the destruction of one realization.
TEST(RegionOverlap, CacheIsDroppedOnCommitAndDestruction) {
  auto fdd = sampleFdd();
  auto ga = committed(1, {{S::X, 0, 10}}), gb = committed(2, {{S::X, 5, 6}});
  RegionRealization a(1, ga.get(), {S::X});
  auto b = std::make_unique<RegionRealization>(2, gb.get(), std::vector<std::uint32_t>{S::X});
  EXPECT_TRUE(a.isIntersected(b.get(), fdd.get()));
  EXPECT_TRUE(b->cachesIntersected(&a));
  // The move from [0, 10) to [50, 60) takes the region away from [5, 6), so an answer left in the
  // cache would now be wrong.
  ga->setRangeBounds(S::X, DdmBounds{50, 60});
  EXPECT_TRUE(ga->commit());
  EXPECT_EQ(0u, a.cacheSize());
  EXPECT_EQ(0u, b->cacheSize());
  EXPECT_FALSE(a.isIntersected(b.get(), fdd.get()));
  // Destruction has to unlink b from its partner a and from its region gb, since both hold a
  // reference to it.
  b.reset();
  EXPECT_EQ(0u, a.cacheSize()) << "no pointer to the destroyed partner";
  EXPECT_EQ(1u, ga->getRealizations().size());
  EXPECT_EQ(0u, gb->getRealizations().size());
}

// Walks the version from 0 to 2. It rises only when commit() returns true, which takes a range for
// each template dimension and bounds that differ from the committed ones.
TEST(RegionCommit, ReadinessVersionAndPendingBounds) {
  Region r(1, {S::X, S::Z});
  EXPECT_FALSE(r.isReadyToCommit()) << "nothing set";
  r.setRangeBounds(S::X, DdmBounds{1, 2});
  EXPECT_FALSE(r.isReadyToCommit()) << "Z never got a range";
  // The call returns false and the version stays 0, yet the bounds of X move to the committed
  // side, so a false result does not mean that nothing changed.
  EXPECT_FALSE(r.commit());
  EXPECT_FALSE(r.isCommitted());
  EXPECT_EQ(0u, r.getVersion());
  EXPECT_EQ(2u, r.getRangeBounds(S::X)->upper) << "given bounds are committed although the region is not";
  r.setRangeBounds(S::Z, DdmBounds{3, 4});
  EXPECT_TRUE(r.isReadyToCommit());
  EXPECT_TRUE(r.commit());
  EXPECT_EQ(1u, r.getVersion());
  EXPECT_TRUE(r.isReadyToCommit()) << "committed, no new bounds";
  EXPECT_FALSE(r.commit()) << "nothing pending";
  r.setRangeBounds(S::X, DdmBounds{1, 2});
  EXPECT_FALSE(r.commit()) << "the same bounds again";
  EXPECT_EQ(1u, r.getVersion());
  // Only the upper bound differs, [1, 2) to [1, 3), and that is enough for version 2.
  r.setRangeBounds(S::X, DdmBounds{1, 3});
  EXPECT_TRUE(r.commit());
  EXPECT_EQ(2u, r.getVersion());
  // A commit uses up the pending bounds and leaves {0, 0} in their place.
  EXPECT_EQ(DdmBounds({0, 0}), r.getPendingBounds()[0]);
  EXPECT_FALSE(r.setRangeBounds(S::Y, DdmBounds{0, 1})) << "a dimension the template lacks";

  // Without dimensions there is nothing to wait for, so the region is ready and committed from the
  // start, and commit() finds nothing to do.
  Region none(2, {});
  EXPECT_TRUE(none.isReadyToCommit());
  EXPECT_FALSE(none.commit());
  EXPECT_TRUE(none.isCommitted());
}

TEST(RegionForms, RegionFormBytes) {
  // Both handles are wider than their fields: 0x100000007 must be written as 7 and dimension
  // 0x10003 as 3.
  auto r = committed(0x100000007ull, {{S::X, 1, 2}, {0x10003, 3, 4}});
  Bytes expected = regionForm(7, 1, {{S::X, 1, 2}, {3, 3, 4}});
  EXPECT_EQ(32u, expected.size());
  EXPECT_EQ(expected, serialized(*r)) << "low 32 bits of the handle, low 16 bits of a dimension";
  Bytes shortBuffer(31, 0xEE);
  // A buffer that is too small gives the needed size as a negative number, here -32 for 31 bytes,
  // so a caller can tell how much to provide.
  EXPECT_EQ(-32, r->getSerialized(shortBuffer.data(), 31));
  EXPECT_EQ(Bytes(31, 0xEE), shortBuffer) << "nothing written";
  EXPECT_EQ(34u, r->savedSize());
  r->setRangeBounds(S::X, DdmBounds{5, 6});
  // Only X has pending bounds, but the block grows by 16 bytes, 8 for each of the two dimensions:
  // 34 + 2 * 8 = 50.
  EXPECT_EQ(50u, r->savedSize());
}

// The reader returns the value of the size field, or 0 if the form cannot be read. Size is at byte
// 0, handle at 4, version at 8 and count at 10. A count of 3 would need 12 + 3 * 10 = 42 bytes and
// fails against 32. Slack after the content is allowed and is part of the result, so a caller
// steps over it too.
TEST(RegionForms, RegionFormReadLimits) {
  const Bytes form = regionForm(3, 9, {{1, 0, 1}, {2, 0, 1}});  // 32 bytes
  struct Row {
    const char* what;
    Bytes bytes;
    // Kept apart from the vector's own length so that a row can announce fewer bytes than it
    // holds.
    std::uint64_t available;
    std::uint32_t result;
  } rows[] = {
      {"exactly enough bytes", form, 32, 32},
      {"one byte too few", form, 31, 0},
      {"shorter than the header", form, 11, 0},
      {"count one too high for the size", [&] { Bytes b = form; b[10] = 3; return b; }(), 32, 0},
      {"size field below 12", [&] { Bytes b = form; b[0] = 11; return b; }(), 32, 0},
      {"size larger than the content is accepted", [&] { Bytes b = form; b[0] = 33; b.push_back(0); return b; }(), 33, 33},
      {"huge size field", [&] { Bytes b = form; b[3] = 0xFF; return b; }(), 32, 0},
      {"huge count", [&] { Bytes b = form; b[10] = 0xFF; b[11] = 0xFF; return b; }(), 32, 0},
  };
  for (const Row& r : rows) {
    zorv::RegionForm f;
    EXPECT_EQ(r.result, zorv::RegionBasic::getPropFromSerialized(r.bytes.data(), r.available, f)) << r.what;
  }
  zorv::RegionForm f;
  ASSERT_EQ(32u, zorv::RegionBasic::getPropFromSerialized(form.data(), form.size(), f));
  EXPECT_EQ(3u, f.handle);
  EXPECT_EQ(9u, f.version);
  EXPECT_EQ(2u, f.count);
}

TEST(RegionForms, RealizationFormBytesAndLimits) {
  Region g(5, {S::X, S::Y});
  // The region covers Y but not Z, so only Z remains as a default dimension; X lies outside the
  // given space and plays no part in that list. One default makes the form 18 + 2 = 20 bytes.
  RegionRealization r(0x200000001ull, &g, {S::Y, S::Z});
  EXPECT_EQ(std::vector<std::uint32_t>{S::Z}, r.getDefaultDimensions());
  Bytes b(r.getSerializedSize());
  ASSERT_EQ(20, r.getSerialized(b.data(), static_cast<std::uint32_t>(b.size())));
  EXPECT_EQ(realizationForm(0x200000001ull, 5, {S::Z}), b);
  // The count sits at byte 16, after 4 bytes of size, 8 of identifier and 4 of region handle.
  // Raising it to 2 would need 22 bytes.
  struct Row {
    const char* what;
    Bytes bytes;
    std::uint64_t available;
    std::uint32_t result;
  } rows[] = {
      {"exactly enough bytes", b, 20, 20},
      {"one byte too few", b, 19, 0},
      {"shorter than the header", b, 17, 0},
      {"count one too high", [&] { Bytes x = b; x[16] = 2; return x; }(), 20, 0},
      {"size below 18", [&] { Bytes x = b; x[0] = 17; return x; }(), 20, 0},
  };
  for (const Row& row : rows) {
    zorv::RealizationForm f;
    EXPECT_EQ(row.result, zorv::RegionRealizationBasic::getPropFromSerialized(row.bytes.data(), row.available, f))
        << row.what;
  }
}

// The block carries both the committed bounds and the pending [7, 8) of Y, so a restored region
// can still commit what was pending when it was saved.
TEST(RegionForms, RegionSaveBlockRoundTrip) {
  auto r = committed(4, {{S::X, 1, 2}, {S::Y, 3, 4}});
  r->setRangeBounds(S::Y, DdmBounds{7, 8});
  Bytes block(r->savedSize());
  ASSERT_EQ(50, r->save(block.data(), static_cast<std::uint32_t>(block.size())));
  std::uint32_t used = 0;
  // The caller owns the returned region. used receives the number of bytes consumed, which lets a
  // reader go on to the next block.
  std::unique_ptr<Region> back(Region::createFromSaved(block.data(), static_cast<std::uint32_t>(block.size()), used));
  ASSERT_TRUE(back);
  EXPECT_EQ(50u, used);
  Bytes again(back->savedSize());
  ASSERT_EQ(50, back->save(again.data(), static_cast<std::uint32_t>(again.size())));
  EXPECT_EQ(block, again) << "byte-identical";
  // Each cut is shorter than the 50 bytes written. The result must then be null and used must be
  // 0, not a region with part of its bounds.
  for (std::uint32_t cut : {49u, 33u, 32u, 31u, 0u}) {
    std::unique_ptr<Region> none(Region::createFromSaved(block.data(), cut, used));
    EXPECT_FALSE(none) << cut;
    EXPECT_EQ(0u, used);
  }
}

TEST(RegionCopies, CopiesFromForms) {
  auto fdd = sampleFdd();
  const Bytes form = regionForm(9, 2, {{2, 10, 20}});
  std::uint32_t used = 0;
  // The region brings dimension 2 itself, so of the space {1, 2, 3} only 1 and 3 are left as
  // defaults.
  zorv::RemoteRegionCopy c(form.data(), form.size(), {1, 2, 3}, used);
  EXPECT_EQ(22u, used);
  EXPECT_EQ(9u, c.getIdentifier());
  EXPECT_EQ(std::vector<std::uint32_t>{2}, c.getDimensions());
  EXPECT_EQ((std::vector<std::uint32_t>{1, 3}), c.getDefaultDimensions());
  // The region's own dimension need not be in the space; both entries of {3, 4} are then defaults.
  zorv::RemoteRegionCopy d(form.data(), form.size(), {3, 4}, used);
  EXPECT_EQ((std::vector<std::uint32_t>{3, 4}), d.getDefaultDimensions());
  Bytes bad = form;
  // A size of 8 is below the 12 header bytes, so the form is refused and the copy stays empty with
  // identifier 0.
  bad[0] = 8;
  zorv::RemoteRegionCopy e(bad.data(), bad.size(), {1}, used);
  EXPECT_EQ(0u, used);
  EXPECT_EQ(0u, e.getIdentifier());
  EXPECT_TRUE(e.getDimensions().empty());

  // A list of forms whose second form is unreadable stops there instead of looping.
  Bytes list = form;
  append(list, bad);
  // The list is 44 bytes, one good form of 22 and the refused one. A refused form consumes 0
  // bytes, so a loop that only advanced by that amount would never end.
  zorv::RemoteUpdateRegionSetCopy copies(static_cast<std::uint32_t>(list.size()), list.data(), {1, 2});
  EXPECT_EQ(1u, copies.countRegions());
  EXPECT_FALSE(copies.readAll());
  EXPECT_EQ(nullptr, copies.getRegion(1));
  // Starts with one entry to show that the call empties the set and does not merely add nothing.
  std::set<rti1516e::RegionHandle> handles{rti1516e::RegionHandle()};
  copies.fillRegionHandleSet(handles);
  EXPECT_TRUE(handles.empty()) << "forms carry no set identity";
}

// Handles 0 and 65536 are refused, and 65535 is served without growing the list. Federate 12
// brings the count to 22, more than it needs itself, while 65534 stops at 65535, the largest value
// a 16-bit count can hold.
TEST(RemoteRegionList, SlotsGrowAndStayBounded) {
  zorv::RemoteRegionList list;
  for (std::uint32_t f = 1; f <= 10; ++f) ASSERT_TRUE(list.getFederateRegions(f));
  EXPECT_EQ(10u, list.slotCount());
  ASSERT_TRUE(list.getFederateRegions(12));
  EXPECT_EQ(22u, list.slotCount());
  ASSERT_TRUE(list.getFederateRegions(65535));
  EXPECT_EQ(22u, list.slotCount()) << "the RTI's slot never grows the list";
  EXPECT_EQ(nullptr, list.getFederateRegions(0));
  EXPECT_EQ(nullptr, list.getFederateRegions(65536));
  ASSERT_TRUE(list.getFederateRegions(65534));
  EXPECT_EQ(65535u, list.slotCount()) << "a slot count that fits its u16";
  EXPECT_EQ(nullptr, list.findFederateRegions(0));
}

namespace {

// A record of federate 7 with its set applied from forms.
struct RemoteFixture {
  zorv::AnotherFederateRegions record;
  zorv::RemoteUpdateRegionSet* set = nullptr;

  RemoteFixture() {
    // The set is handed to the record on the next line. The fixture never deletes it and keeps the
    // pointer only to look at it.
    set = new zorv::RemoteUpdateRegionSet(7, 1, 0x70001, nullptr);
    record.addUpdateRegionSet(set);
  }
  // Realization identifiers carry the federate number in the high 32 bits: rid(1) is 0x700000001.
  static std::uint64_t rid(std::uint32_t n) { return (std::uint64_t{7} << 32) | n; }

  // Takes the way of a received message: build the bytes, read them back, then apply the result to
  // the record. Identifier and object repeat the values given to the constructor, and the space is
  // fixed to X. The sets reported as changed are dropped; tests look at the record itself.
  bool apply(std::uint32_t version, const std::vector<std::uint32_t>& attributes, const std::vector<Pair>& pairs) {
    const Bytes form = updateSetForm(1, 0x70001, version, attributes, {S::X}, pairs);
    zorv::SetHeaderForm h;
    zorv::RealizationPairs read;
    const char* why = "";
    EXPECT_TRUE(zorv::readUpdateRegionSet(form.data(), form.size(), h, read, why)) << why;
    std::set<zorv::RemoteUpdateRegionSet*> changed;
    return record.modifyUpdateRegionSet(set, h.version, h.count, h.attributes, read, changed);
  }
  // Keeps the order of the set's list, which the position walk depends on.
  std::vector<std::uint64_t> ids() const {
    std::vector<std::uint64_t> out;
    for (auto* r : set->getRealizations()) out.push_back(r->getIdentifier());
    return out;
  }
  // Region n covers X with the one-wide range [lower, lower + 1), so no default dimensions are
  // left.
  static Pair pair(std::uint32_t n, std::uint32_t lower = 0, std::uint32_t version = 1) {
    return Pair{rid(n), {}, n, version, {{S::X, lower, lower + 1}}};
  }
};

}  // namespace

// Applies a series of lists and checks that entries missing from the new list go, together with
// their regions. In the second step position 1 holds 9 while the list has 2 there, so 9 is removed
// and 2 moves up.
TEST(RemoteRegions, PositionWalkOfAReceivedSet) {
  struct Step {
    const char* what;
    std::uint32_t version;
    std::vector<Pair> pairs;
    std::vector<std::uint64_t> after;
    std::size_t realizations;  // in the record afterwards
  };
  using F = RemoteFixture;
  const Step steps[] = {
      {"first list", 1, {F::pair(1), F::pair(9), F::pair(2)}, {F::rid(1), F::rid(9), F::rid(2)}, 3},
      {"the middle entry goes", 2, {F::pair(1), F::pair(2)}, {F::rid(1), F::rid(2)}, 2},
      {"the first entry is replaced", 3, {F::pair(3), F::pair(2)}, {F::rid(3), F::rid(2)}, 2},
      {"a shorter list: trailing entries go", 4, {F::pair(3)}, {F::rid(3)}, 1},
      {"same version: bounds only", 4, {F::pair(3, 5, 2)}, {F::rid(3)}, 1},
      {"grows again", 5, {F::pair(3, 5, 2), F::pair(4)}, {F::rid(3), F::rid(4)}, 2},
      {"empty list", 6, {}, {}, 0},
  };
  // One fixture serves all steps, since each step starts from the list the previous one left;
  // reordering the rows changes what they test.
  RemoteFixture fx;
  for (const Step& s : steps) {
    fx.apply(s.version, {S::a1}, s.pairs);
    EXPECT_EQ(s.after, fx.ids()) << s.what;
    EXPECT_EQ(s.realizations, fx.record.realizations().size()) << s.what;
    EXPECT_EQ(s.realizations, fx.record.regions().size()) << s.what << ": regions go with their realizations";
    EXPECT_EQ(s.version, fx.set->getVersion()) << s.what;
  }
  EXPECT_EQ(std::vector<std::uint32_t>{S::a1}, fx.set->getAttributes());
}

// Region 1 starts at version 1 with X [0, 1). The same version with other bounds is ignored,
// version 2 moves it to [40, 41), and region 77 is unknown to the record and is not added.
TEST(RemoteRegions, RegionsUpdateAppliesNewVersionsOnly) {
  RemoteFixture fx;
  fx.apply(1, {S::a1}, {RemoteFixture::pair(1, 0, 1)});
  const Bytes same = regionForm(1, 1, {{S::X, 40, 41}});
  const Bytes next = regionForm(1, 2, {{S::X, 40, 41}});
  const Bytes unknown = regionForm(77, 5, {{S::X, 40, 41}});
  zorv::RegionForm a, b, c;
  zorv::RegionBasic::getPropFromSerialized(same.data(), same.size(), a);
  zorv::RegionBasic::getPropFromSerialized(next.data(), next.size(), b);
  zorv::RegionBasic::getPropFromSerialized(unknown.data(), unknown.size(), c);
  std::set<zorv::RemoteUpdateRegionSet*> changed;
  EXPECT_FALSE(fx.record.modifyRegions({a}, changed)) << "same version";
  EXPECT_FALSE(fx.record.modifyRegions({c}, changed)) << "a region no set uses here";
  EXPECT_TRUE(changed.empty());
  EXPECT_TRUE(fx.record.modifyRegions({b}, changed));
  // The caller learns which sets use a changed region, so that it can look at their overlaps
  // again.
  EXPECT_EQ(1u, changed.count(fx.set));
  EXPECT_EQ(40u, fx.record.findRegionSpecification(1)->getRangeBounds(S::X)->lower);
  EXPECT_FALSE(fx.record.modifyRegions({}, changed));
}

TEST(RemoteRegions, IntersectionCachesAreMirroredAndUnlinked) {
  auto fdd = sampleFdd();
  RemoteFixture fx;
  fx.apply(1, {S::a1}, {RemoteFixture::pair(1, 0, 1)});
  // [0, 5) meets the remote [0, 1), so the first answer is an overlap.
  auto g = committed(1, {{S::X, 0, 5}});
  auto local = std::make_unique<RegionRealization>(1, g.get(), std::vector<std::uint32_t>{S::X});
  auto sub = std::make_unique<zorv::SubscriptionRegionSet>(1, S::A, std::vector<std::uint32_t>{S::a1},
                                                           std::vector<std::uint32_t>{S::X});
  sub->addRegion(local.get(), false, 3);
  // Starts as true, the opposite of the expected value, so the check below proves that the call
  // wrote it.
  bool viaActive = true;
  std::uint32_t rate = 0;
  EXPECT_TRUE(sub->isIntersected(fx.set, fdd.get(), viaActive, rate));
  EXPECT_FALSE(viaActive);
  EXPECT_EQ(3u, rate);
  EXPECT_TRUE(fx.set->listsIntersected(sub.get()));
  // The remote set changes: both sides forget the pair.
  fx.apply(2, {S::a1}, {RemoteFixture::pair(2, 50, 1)});
  EXPECT_EQ(0u, sub->cacheSize());
  EXPECT_FALSE(sub->isIntersected(fx.set, fdd.get(), viaActive, rate));
  EXPECT_TRUE(fx.set->listsNotIntersected(sub.get()));
  // The subscription set goes first: the remote set keeps no pointer to it.
  sub.reset();
  EXPECT_EQ(0u, fx.set->cacheSize());
  EXPECT_TRUE(local->getSubscriptionRegionSets().empty());
  // The realization goes while a set still uses it: the set forgets it.
  auto sub2 = std::make_unique<zorv::SubscriptionRegionSet>(2, S::A, std::vector<std::uint32_t>{S::a1},
                                                            std::vector<std::uint32_t>{S::X});
  sub2->addRegion(local.get(), true, 0);
  local.reset();
  EXPECT_TRUE(sub2->getRegions().empty());
  // The template goes while a realization still points at it.
  auto r2 = std::make_unique<RegionRealization>(3, g.get(), std::vector<std::uint32_t>{S::X});
  // The realization outlives its region. X came from that region and not from a default, so
  // nothing is left and the realization becomes empty.
  g.reset();
  EXPECT_EQ(nullptr, r2->getRegion());
  EXPECT_TRUE(r2->isEmptyRealization());
}

// Compares the form sent for a set with the block saved for it. The form carries its realizations
// and regions in full, while the saved block names the realizations by identifier only.
TEST(RegionSets, UpdateSetFormAndSavedBlock) {
  Region g(3, {S::X});
  g.setRangeBounds(S::X, DdmBounds{1, 2});
  g.commit();
  RegionRealization r((std::uint64_t{5} << 32) | 1, &g, {S::X, S::Y});
  zorv::UpdateRegionSet set(8, 0x50002, nullptr, {S::a1}, {S::X, S::Y});
  // 28 is the 24 header bytes plus two 16-bit counts. With one attribute and two dimensions that
  // is 28 + 4 + 4 = 36.
  EXPECT_EQ(36u, set.getSerializedSize()) << "28 + 4K + 2D, no realizations";
  EXPECT_FALSE(set.hasNonEmptyRegion());
  EXPECT_TRUE(set.addRegion(&r));
  // The same realization a second time is refused, so the form below holds one pair.
  EXPECT_FALSE(set.addRegion(&r));
  Bytes form(set.getSerializedSize());
  ASSERT_EQ(static_cast<std::int32_t>(form.size()), set.getSerialized(form.data(), static_cast<std::uint32_t>(form.size())));
  EXPECT_EQ(updateSetForm(8, 0x50002, 1, {S::a1}, {S::X, S::Y}, {{(std::uint64_t{5} << 32) | 1, {S::Y}, 3, 1, {{S::X, 1, 2}}}}),
            form);
  Bytes small(form.size() - 1);
  EXPECT_EQ(-static_cast<std::int32_t>(form.size()), set.getSerialized(small.data(), static_cast<std::uint32_t>(small.size())));
  EXPECT_TRUE(set.hasNonEmptyRegion());

  // Header reads at their limits.
  zorv::SetHeaderForm h;
  EXPECT_TRUE(zorv::UpdateRegionSetBasic::getPropFromSerialized(form.data(), form.size(), h));
  EXPECT_FALSE(zorv::UpdateRegionSetBasic::getPropFromSerialized(form.data(), form.size() - 1, h));
  Bytes tooMany = form;
  // Byte 20 is the low byte of the attribute count. The form has 78 bytes, so this gives 54 / 4 +
  // 1 = 14 attributes, which need 56 bytes where 54 follow the header.
  tooMany[20] = static_cast<unsigned char>((form.size() - 24) / 4 + 1);
  EXPECT_FALSE(zorv::UpdateRegionSetBasic::getPropFromSerialized(tooMany.data(), tooMany.size(), h));
  std::uint32_t count = 0, bytes = 0;
  const unsigned char* first = nullptr;
  EXPECT_TRUE(zorv::UpdateRegionSet::getRegionPtrFromSerialized(form.data(), form.size(), count, first, bytes));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(20u + 22u, bytes);
  Bytes cut(form.begin(), form.begin() + 24 + 4 + 2 + 4);  // ends before the pair count
  // The size field is set to the new length, so the read fails for want of a pair count and not
  // because of a size that does not fit.
  cut[0] = static_cast<unsigned char>(cut.size());
  EXPECT_FALSE(zorv::UpdateRegionSet::getRegionPtrFromSerialized(cut.data(), cut.size(), count, first, bytes));
  // Two zero bytes supply a pair count of 0, which is a valid form with nothing after it.
  cut.push_back(0);
  cut.push_back(0);
  cut[0] = static_cast<unsigned char>(cut.size());
  EXPECT_TRUE(zorv::UpdateRegionSet::getRegionPtrFromSerialized(cut.data(), cut.size(), count, first, bytes));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0u, bytes);

  EXPECT_EQ(28u + 4 + 4 + 8, set.savedSize());
  Bytes block(set.savedSize());
  ASSERT_EQ(44, set.save(block.data(), static_cast<std::uint32_t>(block.size())));
  Bytes expected;
  // The first field holds 28, the size of the fixed part, not the 44 bytes of the whole block; in
  // the forms that place holds the total.
  put32(expected, 28);
  put64(expected, 8);
  put32(expected, 0x50002);
  put32(expected, 1);
  put32(expected, 1);
  put32(expected, S::a1);
  put16(expected, 2);
  put16(expected, S::X);
  put16(expected, S::Y);
  put16(expected, 1);
  put64(expected, (std::uint64_t{5} << 32) | 1);
  EXPECT_EQ(expected, block);
}

// The remote range is X [0, 1). The passive rn overlaps it, the active rf at [50, 60) does not,
// and the active rn2 does, so the result comes from rn2 with rate 9, though rn was added first.
TEST(RegionSets, SubscriptionSetIntersectionOrder) {
  auto fdd = sampleFdd();
  RemoteFixture fx;
  fx.apply(1, {S::a1}, {RemoteFixture::pair(1, 0, 1)});  // X [0, 1)
  auto near = committed(1, {{S::X, 0, 3}});
  auto far = committed(2, {{S::X, 50, 60}});
  auto near2 = committed(3, {{S::X, 0, 2}});
  RegionRealization rn(1, near.get(), {S::X}), rf(2, far.get(), {S::X}), rn2(3, near2.get(), {S::X});
  zorv::SubscriptionRegionSet set(1, S::A, {S::a1}, {S::X});
  bool viaActive = false;
  std::uint32_t rate = 0;
  EXPECT_FALSE(set.calcIntersection(fx.set, fdd.get(), viaActive, rate)) << "no regions";
  set.addRegion(&rn, false, 7);  // passive first
  set.addRegion(&rf, true, 8);
  set.addRegion(&rn2, true, 9);
  EXPECT_TRUE(set.calcIntersection(fx.set, fdd.get(), viaActive, rate));
  EXPECT_TRUE(viaActive) << "an active overlap wins over an earlier passive one";
  EXPECT_EQ(9u, rate);
  // Adding a realization again with the same values returns false. With another rate it returns
  // true and replaces the entry, as the block size below shows with room for three.
  EXPECT_FALSE(set.addRegion(&rn2, true, 9));
  EXPECT_TRUE(set.addRegion(&rn2, true, 4));
  // Receives the rate of the first active entry, 8 from rf, whether or not that region overlaps
  // anything.
  std::uint32_t first = 0;
  EXPECT_TRUE(set.isActiveSubscription(first));
  EXPECT_EQ(8u, first);

  Bytes block(set.savedSize());
  // 24 fixed bytes, 4 for the attribute, 2 for the dimension, 10 for each of three realizations
  // and 1 byte of active bits.
  EXPECT_EQ(24u + 4 + 2 + 30 + 1, block.size());
  ASSERT_EQ(static_cast<std::int32_t>(block.size()), set.save(block.data(), static_cast<std::uint32_t>(block.size())));
  // 0x60 is 0110 0000: passive rn gives 0, then rf and rn2 give 1 each, and the unused low bits
  // stay 0.
  EXPECT_EQ(0x60, block.back()) << "active bits, most significant first";
}
