// The data model's binary form: sizes, layout, round trips and the refusal of bad blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fdd/FDDdataModel.h"
#include "fdd/tests/FddTestSupport.h"

namespace {

using namespace fddtest;
using zorv::FDDdataModel;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t decodeInto(FDDdataModel& m, const Bytes& b) {
  return m.decode(b.data(), static_cast<std::uint32_t>(b.size()));
}

TEST(FDDcoding, NewModelBlockIs119BytesAsWrittenByHand) {
  FDDdataModel m(nullptr, nullptr);
  EXPECT_EQ(m.getEncodedLength(), 119u);
  Bytes block = encoded(m);
  RawBlock raw;
  EXPECT_EQ(block, raw.bytes());
  EXPECT_EQ(raw.bytes().size(), 119u);
}

TEST(FDDcoding, EncodeRefusesAShortBufferAndWritesNothing) {
  FDDdataModel m(nullptr, nullptr);
  buildSample(m);
  const std::uint32_t length = m.getEncodedLength();
  Bytes buffer(length - 1, 0xAB);
  EXPECT_EQ(m.encode(buffer.data(), length - 1), 0u);
  EXPECT_EQ(buffer, Bytes(length - 1, 0xAB));
  EXPECT_EQ(m.encode(nullptr, length), 0u);
}

// A model holding a name the wire form cannot carry is not encoded at all: before, the name
// went out empty and the block was taken for good, so the class or parameter was found under
// the empty name. A parameter's name of 65534 bytes travels; a class's own name that long is
// encoded, and its full name is then the decoder's to refuse (below).
TEST(FDDcoding, ANameTooLongForTheWireFailsTheEncodingInsteadOfGoingOutEmpty) {
  for (const bool parameter : {true, false}) {
    for (const std::size_t length : {std::size_t{65534}, std::size_t{65535}}) {
      SCOPED_TRACE(std::string(parameter ? "parameter " : "class ") + std::to_string(length));
      FDDdataModel m(nullptr, nullptr);
      m.prepareToAddData(1, 2, 1, 1, 0, 0);
      std::uint32_t root = 0, iroot = 0, handle = 0;
      m.addObjectClass(L"HLAobjectRoot", false, 1, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, root);
      m.setAttributeProperties(root, L"HLAprivilegeToDeleteObject", L"HLAreliable", {}, 0, 2);
      m.addInteractionClass(L"HLAinteractionRoot", 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, {}, 0, iroot);
      const std::wstring name(length, L'p');
      ASSERT_TRUE(m.addInteractionClass(parameter ? L"Ping" : name, parameter ? 1 : 0,
                                        zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, {}, iroot, handle));
      if (parameter) {
        ASSERT_TRUE(m.setParameterProperties(handle, name));
      }
      const std::uint32_t size = m.getEncodedLength();
      Bytes block(size, 0xAB);
      const std::uint32_t written = m.encode(block.data(), size);
      if (length == 65535) {
        EXPECT_EQ(0u, written);
        continue;
      }
      ASSERT_EQ(size, written);
      if (!parameter) continue;
      FDDdataModel back(nullptr, nullptr);
      ASSERT_EQ(size, decodeInto(back, block));
      std::wstring decoded;
      ASSERT_TRUE(back.getParameterProperties(handle, 0, decoded));
      EXPECT_TRUE(decoded == name);
    }
  }
}

// A class's full name, its root's name and the names down to it joined by ".", is what a
// federate is told and what monitoring answers carry, so it must fit the wire form (65534 bytes
// of UTF-8) as each name does: a block naming a class whose full name is one byte longer is not
// read, whether the class sits under the root or deeper, whatever its characters take.
TEST(FDDcoding, ABlockNamingAClassWhoseFullNameIsTooLongForTheWireIsNotRead) {
  // The own name that makes the full name exactly `bytes` long in UTF-8: two-byte characters
  // when asked, an ASCII letter for an odd byte.
  const auto own = [](std::size_t bytes, std::size_t prefix, bool twoByte) {
    const std::size_t n = bytes - prefix;
    return twoByte ? std::wstring(n / 2, L'Ж') + std::wstring(n % 2, L'a') : std::wstring(n, L'c');
  };
  struct Row {
    const char* what;
    bool object;
    bool nested;  // under a class "Outer" below the root
    bool twoByte;
    std::size_t fullBytes;
    bool read;
  };
  const Row rows[] = {
      {"object class at the limit", true, false, false, 65534, true},
      {"object class one byte over", true, false, false, 65535, false},
      {"object class in two-byte characters at the limit", true, false, true, 65534, true},
      {"object class in two-byte characters one byte over", true, false, true, 65535, false},
      {"nested object class at the limit", true, true, false, 65534, true},
      {"nested object class one byte over", true, true, false, 65535, false},
      {"interaction class at the limit", false, false, false, 65534, true},
      {"interaction class one byte over", false, false, false, 65535, false},
      {"nested interaction class at the limit", false, true, true, 65534, true},
      {"nested interaction class one byte over", false, true, true, 65535, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::wstring root = row.object ? L"HLAobjectRoot" : L"HLAinteractionRoot";
    const std::wstring path = row.nested ? root + L".Outer." : root + L".";
    const std::wstring name = own(row.fullBytes, path.size(), row.twoByte);
    FDDdataModel m(nullptr, nullptr);
    m.prepareToAddData(3, 3, 1, 0, 0, 0);
    std::uint32_t oroot = 0, iroot = 0, outer = 0, handle = 0;
    m.addObjectClass(L"HLAobjectRoot", false, 1, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, oroot);
    m.setAttributeProperties(oroot, L"HLAprivilegeToDeleteObject", L"HLAreliable", {}, 0, 2);
    m.addInteractionClass(L"HLAinteractionRoot", 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, {}, 0, iroot);
    if (row.object) {
      if (row.nested) {
        ASSERT_TRUE(m.addObjectClass(L"Outer", false, 0, zorv::HLA_SHARING_NEITHER, oroot, outer));
      }
      ASSERT_TRUE(m.addObjectClass(name, false, 0, zorv::HLA_SHARING_NEITHER, row.nested ? outer : oroot, handle));
    } else {
      if (row.nested) {
        ASSERT_TRUE(m.addInteractionClass(L"Outer", 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, {}, iroot, outer));
      }
      ASSERT_TRUE(m.addInteractionClass(name, 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, {},
                                        row.nested ? outer : iroot, handle));
    }
    const Bytes block = encoded(m);
    ASSERT_FALSE(block.empty());
    FDDdataModel back(nullptr, nullptr);
    if (!row.read) {
      EXPECT_EQ(0u, decodeInto(back, block));
      continue;
    }
    ASSERT_EQ(block.size(), decodeInto(back, block));
    EXPECT_EQ(handle, row.object ? back.getObjectClassId(path + name) : back.getInteractionClassId(path + name));
  }
}

TEST(FDDcoding, HandWrittenBlockDecodesAndEncodesBackByteForByte) {
  const Bytes block = smallBlock().bytes();
  FDDdataModel m(nullptr, nullptr);
  ASSERT_EQ(decodeInto(m, block), block.size());
  EXPECT_EQ(m.getEncodedLength(), block.size());
  EXPECT_EQ(m.getObjectClassName(2), L"A.B");  // rebuilt from the superclass link
  EXPECT_EQ(m.getObjectClassId(L"HLAobjectRoot.A.B"), 2u);
  EXPECT_EQ(m.getInteractionClassName(1), L"Ping");
  EXPECT_EQ(m.getTransportationCount(), 7u);
  EXPECT_EQ(m.getTransportationType(L"Lane"), 7u);
  EXPECT_EQ(m.getUpdateRateValue(1u), 0.5);
  std::vector<std::uint32_t> dims;
  m.getAvailableDimensions(m.getAttributeDimensionMask(2, 0), dims);
  EXPECT_EQ(dims, std::vector<std::uint32_t>{1});
  EXPECT_EQ(encoded(m), block);
}

TEST(FDDcoding, SampleModelRoundTripsByteIdentical) {
  FDDdataModel m(nullptr, nullptr);
  SampleHandles h = buildSample(m);
  const Bytes first = encoded(m);
  FDDdataModel copy(nullptr, nullptr);
  ASSERT_EQ(decodeInto(copy, first), first.size());
  EXPECT_EQ(encoded(copy), first);
  EXPECT_EQ(copy.getObjectClassName(h.C), L"A.C");
  EXPECT_EQ(copy.getInteractionClassName(h.Sub), L"Msg.Sub");
  EXPECT_EQ(copy.getAutomaticResignAction(), 3u);
  EXPECT_TRUE(copy.isServiceReportingEnabled());
  EXPECT_TRUE(copy.isAutoProvideRequired());
  EXPECT_FALSE(copy.isExceptionReportingEnabled());
  EXPECT_TRUE(copy.hasScaffolding());
  // The decoded model grows on like a built one.
  std::uint32_t e = 0;
  copy.prepareToAddData(1, 0, 1, 0, 0, 0);
  EXPECT_TRUE(copy.addObjectClass(L"E", false, 1, zorv::HLA_SHARING_NEITHER, h.C, e));
  EXPECT_TRUE(copy.setAttributeProperties(e, L"e", L"HLAreliable", {L"Z", L"X"}, 0, 1));
  EXPECT_EQ(copy.getObjectClassName(e), L"A.C.E");
  FDDdataModel::ClassTreeWalker w;
  w.startClass = h.A;
  EXPECT_EQ(copy.getNextObjectClassInTree(w), h.C);
  EXPECT_EQ(copy.getNextObjectClassInTree(w), e);
  EXPECT_EQ(copy.getNextObjectClassInTree(w), 0u);
}

TEST(FDDcoding, DecodingReplacesTheTransportationTable) {
  RawBlock raw;
  raw.transports = {{"One", 1}, {"Two", 0}};
  const Bytes block = raw.bytes();
  FDDdataModel m(nullptr, nullptr);
  buildSample(m);  // 8 types before
  m.addTransportation(L"Third", true);
  ASSERT_EQ(decodeInto(m, block), block.size());
  EXPECT_EQ(m.getTransportationCount(), 8u);
  std::wstring name;
  bool reliable = false;
  ASSERT_TRUE(m.getTransportation(8, name, reliable));
  EXPECT_EQ(name, L"Two");
  EXPECT_FALSE(reliable);
  ASSERT_TRUE(m.getTransportation(1, name, reliable));
  EXPECT_EQ(name, L"HLAreliable");
  EXPECT_EQ(m.getObjectClassCount(), 1u);
  EXPECT_EQ(m.getDimensionCount(), 0u);
}

// A type known by its name alone travels with the reliable word 2 and comes back as such,
// with the records that use it still holding its handle; its definition then reduces them.
TEST(FDDcoding, ATransportationTypeKnownByItsNameTravelsAsSuch) {
  FDDdataModel m(nullptr, nullptr);
  std::uint32_t c = 0, i = 0;
  m.prepareToAddData(1, 1, 1, 0, 0, 0);
  ASSERT_TRUE(m.addTransportation(L"Defined", false));
  ASSERT_TRUE(m.addTransportationName(L"Named"));
  ASSERT_TRUE(m.addObjectClass(L"C", false, 1, zorv::HLA_SHARING_PUBLISH, 0, c));
  ASSERT_TRUE(m.setAttributeProperties(c, L"a", L"Named", {}, 0, 1));
  ASSERT_TRUE(m.addInteractionClass(L"I", 0, zorv::HLA_SHARING_PUBLISH, L"Named", 1, {}, 0, i));
  const Bytes block = encoded(m);
  RawBlock raw;
  raw.transports = {{"Defined", 0}, {"Named", 2}};
  // The block ends with the transportation table and an update-rate count of 0: the count 2,
  // "Defined" (2 + 8 bytes) with 0, "Named" (2 + 6 bytes) with 2, then the rate count.
  const Bytes tail = raw.bytes();
  constexpr std::size_t kTail = 2 + (2 + 8 + 2) + (2 + 6 + 2) + 2;
  ASSERT_GE(block.size(), kTail);
  EXPECT_TRUE(std::equal(tail.end() - kTail, tail.end(), block.end() - kTail));

  FDDdataModel copy(nullptr, nullptr);
  ASSERT_EQ(decodeInto(copy, block), block.size());
  EXPECT_TRUE(copy.hasTransportationNamedOnly());
  EXPECT_EQ(copy.firstTransportationNamedOnly(), L"Named");
  EXPECT_FALSE(copy.isTransportationNamedOnly(7));
  EXPECT_TRUE(copy.isTransportationNamedOnly(8));
  std::uint32_t t = 0;
  ASSERT_TRUE(copy.getAttrTransportationType(c, 0, t));
  EXPECT_EQ(t, 8u);
  EXPECT_EQ(copy.getInteractionTransportationType(i), 8u);
  EXPECT_EQ(copy.describeTransportationUser(L"Named"), L"");  // no texts in this model
  EXPECT_EQ(encoded(copy), block);

  // The definition comes: what used the name now travels as the definition says.
  EXPECT_TRUE(copy.addTransportation(L"Named", false));
  EXPECT_FALSE(copy.hasTransportationNamedOnly());
  ASSERT_TRUE(copy.getAttrTransportationType(c, 0, t));
  EXPECT_EQ(t, 2u);
  EXPECT_EQ(copy.getInteractionTransportationType(i), 2u);
  EXPECT_FALSE(copy.addTransportation(L"Named", false));
  EXPECT_FALSE(copy.addTransportationName(L"Named"));
}

TEST(FDDcoding, EveryTruncationIsRefusedAndLeavesTheModelAlone) {
  FDDdataModel source(nullptr, nullptr);
  buildSample(source);
  const Bytes block = encoded(source);
  FDDdataModel m(nullptr, nullptr);
  const Bytes before = encoded(m);
  for (std::size_t n = 0; n < block.size(); ++n) {
    ASSERT_EQ(m.decode(block.data(), static_cast<std::uint32_t>(n)), 0u) << "cut at " << n;
  }
  EXPECT_EQ(encoded(m), before);
  EXPECT_EQ(m.decode(nullptr, 500), 0u);
}

// A block that a faulty sender could produce: each must decode to nothing. The rows marked
// as accepted sit exactly at a limit whose next value is refused.
TEST(FDDcoding, InconsistentBlocksAreRefused) {
  struct Case {
    const char* what;
    std::function<void(RawBlock&)> spoil;
    bool accepted = false;
  };
  const Case cases[] = {
      {"superclass not below its own position", [](RawBlock& r) { r.classes[2].superclass = 2; }},
      {"superclass beyond the table", [](RawBlock& r) { r.classes[2].superclass = 40; }},
      {"root with a superclass", [](RawBlock& r) { r.classes[0].superclass = 1; }},
      {"root under another name", [](RawBlock& r) { r.classes[0].name = "Root"; }},
      {"interaction superclass not below", [](RawBlock& r) { r.ints[1].superclass = 1; }},
      {"interaction root under another name", [](RawBlock& r) { r.ints[0].name = "X"; }},
      {"no object classes", [](RawBlock& r) { r.classes.clear(); }},
      {"no interaction classes", [](RawBlock& r) { r.ints.clear(); }},
      {"attribute run beyond the table", [](RawBlock& r) { r.classes[2].firstAttribute = 2; }},
      {"attribute count beyond the table", [](RawBlock& r) { r.classes[1].count = 3; }},
      {"huge attribute run", [](RawBlock& r) { r.classes[2].firstAttribute = 0xFFFFFFFF; }},
      {"parameter run beyond the table", [](RawBlock& r) { r.ints[1].firstParameter = 1; }},
      {"parameter count beyond the table", [](RawBlock& r) { r.ints[1].count = 2; }},
      {"attribute mask index beyond the masks", [](RawBlock& r) { r.attrs[1].mask = 2; }},
      {"interaction mask index beyond the masks", [](RawBlock& r) { r.ints[1].mask = 7; }},
      {"masks narrower than the dimensions",
       [](RawBlock& r) {
         for (const char* n : {"Y", "Z"}) r.dims.push_back({n, "", 1, 0, 0});
       }},
      {"masks wider than any model", [](RawBlock& r) { r.attrMasks = {1, 0xFFFFFFF0, {}}; }},
      {"more masks than bytes", [](RawBlock& r) { r.intMasks.count = 0x40000000; }},
      {"sibling link that does not match", [](RawBlock& r) { r.classes[1].next = 2; }},
      {"first subclass that does not match", [](RawBlock& r) { r.classes[1].first = 0; }},
      {"last subclass beyond the table", [](RawBlock& r) { r.classes[0].last = 999; }},
      {"interaction links that do not match", [](RawBlock& r) { r.ints[0].first = 0; }},
      {"two classes of one name", [](RawBlock& r) { r.classes.push_back({"A", 0, 1, 0, 0, 0, 0, 0, 1}), r.classes[0].last = 3, r.classes[1].next = 3; }},
      {"dotted own name", [](RawBlock& r) { r.classes[1].name = "A.X"; }},
      {"two dimensions of one name", [](RawBlock& r) { r.dims.push_back(r.dims[0]); }},
      {"too many dimensions", [](RawBlock& r) { r.dims.resize(105, {"", "", 1, 0, 0}); }},
      {"unknown sharing", [](RawBlock& r) { r.classes[1].sharing = 5; }},
      {"last sharing", [](RawBlock& r) { r.classes[2].sharing = 4; }, true},
      {"attribute transportation beyond the predefined", [](RawBlock& r) { r.attrs[0].transportation = 7; }},
      {"attribute transportation, the last predefined", [](RawBlock& r) { r.attrs[0].transportation = 6; }, true},
      // A fragment's type known by its name alone (reliable word 2) keeps its own handle in
      // the records that use it; no other user type does, and no handle past the table.
      {"attribute transportation, a type known by its name",
       [](RawBlock& r) { r.transports[0].second = 2, r.attrs[0].transportation = 7; }, true},
      {"attribute transportation one past a type known by its name",
       [](RawBlock& r) { r.transports[0].second = 2, r.attrs[0].transportation = 8; }},
      // The reliable word: 0 best effort, 1 reliable, 2 known by its name alone; nothing else.
      {"transportation reliable word 2, the last", [](RawBlock& r) { r.transports[0].second = 2; }, true},
      {"transportation reliable word 3", [](RawBlock& r) { r.transports[0].second = 3; }},
      {"unknown ownership", [](RawBlock& r) { r.attrs[0].ownership = 4; }},
      {"last ownership", [](RawBlock& r) { r.attrs[0].ownership = 3; }, true},
      {"unknown attribute order", [](RawBlock& r) { r.attrs[0].order = 3; }},
      {"attribute order timestamp, the last", [](RawBlock& r) { r.attrs[0].order = 2; }, true},
      {"interaction transportation beyond the predefined", [](RawBlock& r) { r.ints[1].transportation = 7; }},
      {"interaction transportation, the last predefined", [](RawBlock& r) { r.ints[1].transportation = 6; }, true},
      {"interaction transportation, a type known by its name",
       [](RawBlock& r) { r.transports[0].second = 2, r.ints[1].transportation = 7; }, true},
      {"interaction transportation one past a type known by its name",
       [](RawBlock& r) { r.transports[0].second = 2, r.ints[1].transportation = 8; }},
      {"unknown interaction sharing", [](RawBlock& r) { r.ints[1].sharing = 5; }},
      {"interaction sharing, the last", [](RawBlock& r) { r.ints[1].sharing = 4; }, true},
      {"unknown order", [](RawBlock& r) { r.ints[1].order = 3; }},
      {"interaction order timestamp, the last", [](RawBlock& r) { r.ints[1].order = 2; }, true},
      {"unknown resign action", [](RawBlock& r) { r.resign = 6; }},
      {"last resign action", [](RawBlock& r) { r.resign = 5; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawBlock r = smallBlock();
    c.spoil(r);
    const Bytes block = r.bytes();
    FDDdataModel m(nullptr, nullptr);
    if (c.accepted) {
      EXPECT_EQ(decodeInto(m, block), block.size());
      EXPECT_EQ(m.getObjectClassCount(), 3u);
    } else {
      EXPECT_EQ(decodeInto(m, block), 0u);
      EXPECT_EQ(m.getObjectClassCount(), 1u);
    }
  }
}

TEST(FDDcoding, MalformedCountsAndStringsAreRefused) {
  const Bytes good = smallBlock().bytes();
  FDDdataModel m(nullptr, nullptr);
  ASSERT_EQ(decodeInto(m, good), good.size());

  // The first dimension's name starts at offset 6: "X" is the count 2, 'X', NUL.
  ASSERT_EQ(good[6], 2);
  ASSERT_EQ(good[8], 'X');
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"string count past the end", [](Bytes& b) { b[6] = 0xFF, b[7] = 0xFF; }},
      {"string without its NUL", [](Bytes& b) { b[9] = 'Y'; }},
      {"string with an early NUL", [](Bytes& b) { b[8] = 0; }},
      {"string of only a NUL", [](Bytes& b) { b[6] = 1, b.erase(b.begin() + 8); }},
      {"invalid UTF-8", [](Bytes& b) { b[8] = 0xC3; }},
      {"attribute count larger than the bytes", [](Bytes& b) {
         // Header 6, dimension X 25, class count 2, root 34, A 22, B 22: the attribute count.
         const std::size_t at = 6 + 25 + 2 + 34 + 22 + 22;
         ASSERT_EQ(b[at], 2);
         const std::uint32_t huge = 0x7FFFFFFF;
         std::memcpy(&b[at], &huge, 4);
       }},
      {"parameter count larger than the bytes", [](Bytes& b) {
         // Behind the attributes (count 4, a 12, b 12), interaction count 2, root 47, Ping 33.
         const std::size_t at = 6 + 25 + 2 + 34 + 22 + 22 + 4 + 12 + 12 + 2 + 47 + 33;
         ASSERT_EQ(b[at], 1);
         b[at + 2] = 1;
       }},
      {"trailing count missing", [](Bytes& b) { b.pop_back(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    c.spoil(b);
    FDDdataModel fresh(nullptr, nullptr);
    EXPECT_EQ(decodeInto(fresh, b), 0u);
  }
}

TEST(FDDcoding, UnsetCachedLengthIsCountedOnDemand) {
  FDDdataModel m(nullptr, nullptr);
  buildSample(m);
  const std::uint32_t counted = m.countEncodedLength();
  EXPECT_EQ(m.getEncodedLength(), counted);
  m.prepareToAddData(0, 0, 0, 0, 0, 0);  // clears the cache
  std::uint32_t e = 0;
  m.addObjectClass(L"E", false, 0, zorv::HLA_SHARING_NEITHER, 0, e);
  EXPECT_EQ(m.getEncodedLength(), counted + 18 + 2 + 2);
  EXPECT_EQ(encoded(m).size(), counted + 22);
}

}  // namespace
