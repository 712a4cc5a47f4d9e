// The federation FDD: its sealed serialised form and the lookups by 32-bit handle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fdd/FDDmanager.h"
#include "fdd/tests/FddTestSupport.h"
#include "runtime/CRC32.h"

namespace {

using namespace fddtest;
using zorv::FDDdataModel;
using zorv::FDDmanager;
using Bytes = std::vector<std::uint8_t>;
using U = std::vector<std::uint32_t>;

// EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns Bytes. On a mismatch the buffer is still handed back.
Bytes serialized(FDDmanager& m) {
  Bytes out(m.getSerializedSize());
  EXPECT_EQ(m.getSerialized(out.data(), static_cast<unsigned>(out.size())), static_cast<int>(out.size()));
  return out;
}

// The size is passed apart from the bytes so a test can claim fewer than the vector holds. The
// unique_ptr takes ownership of what the factory returns, and a refused form comes out as an empty
// pointer.
std::unique_ptr<FDDmanager> rebuild(const Bytes& b, std::size_t size) {
  return std::unique_ptr<FDDmanager>(
      FDDmanager::createFromSerialized(b.data(), static_cast<std::uint32_t>(size), nullptr, nullptr));
}

std::unique_ptr<FDDmanager> rebuild(const Bytes& b) { return rebuild(b, b.size()); }

// Puts a correct checksum on an edited form, as a faulty sender would.
void seal(Bytes& b) {
  zorv::CRC32 crc;
  // The sum covers everything but the last four bytes, including the length at offset 0, so an
  // edited length has to be written before sealing. The form must hold at least four bytes, or the
  // subtraction wraps.
  const std::uint32_t value = crc.calc(b.data(), static_cast<unsigned>(b.size() - 4));
  std::memcpy(&b[b.size() - 4], &value, 4);
}

// The model is a local that ends with this function, so the manager returned must not depend on it
// after construction. The sample's handles go out through h.
std::unique_ptr<FDDmanager> sampleManager(SampleHandles& h) {
  FDDdataModel model(nullptr, nullptr);
  h = buildSample(model);
  std::uint32_t report = 0, manager = 0, federate = 0;
  model.prepareToAddData(0, 3, 0, 0, 0, 0);
  // The calls run from the top of the chain down, because each one passes the handle filled in by
  // the call before it as its superclass.
  model.addInteractionClass(L"HLAmanager", 0, zorv::HLA_SHARING_NOT_GIVEN, L"", 0, {}, 0, manager);
  model.addInteractionClass(L"HLAfederate", 0, zorv::HLA_SHARING_NOT_GIVEN, L"", 0, {}, manager, federate);
  model.addInteractionClass(L"HLAreport", 0, zorv::HLA_SHARING_NOT_GIVEN, L"", 0, {}, federate, report);
  model.addInteractionClass(L"HLAreportServiceInvocation", 0, zorv::HLA_SHARING_PUBLISH, L"HLAreliable", 1, {},
                            report, report);
  return std::make_unique<FDDmanager>(true, &model);
}

// The form is a 4-byte length, a 4-byte flag, the data block and a 4-byte CRC. With 131 bytes in
// all, the empty block takes 119 and the CRC starts at 127. The flag variable starts at 7 so that
// reading 0 proves the copy took place.
TEST(FDDmanager, EmptyManagerSerialisesTo131Bytes) {
  FDDmanager m(nullptr, nullptr);
  EXPECT_EQ(m.getSerializedSize(), 131u);
  const Bytes form = serialized(m);
  std::uint32_t length = 0, flag = 7, crc = 0;
  std::memcpy(&length, &form[0], 4);
  std::memcpy(&flag, &form[4], 4);
  std::memcpy(&crc, &form[127], 4);
  EXPECT_EQ(length, 131u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(Bytes(form.begin() + 8, form.end() - 4), RawBlock{}.bytes());
  zorv::CRC32 check;
  EXPECT_EQ(crc, check.calc(form.data(), 127));
  EXPECT_EQ(m.getCRC(), crc);
  EXPECT_EQ(m.getReportClass(), 0u);
}

// The buffer is one byte short, and its 0x5A fill would show even a partial write. The caller
// learns the size it needs by negating the result.
TEST(FDDmanager, TooSmallBufferGetsTheNegatedSizeAndStaysUntouched) {
  SampleHandles h;
  auto m = sampleManager(h);
  const int length = static_cast<int>(m->getSerializedSize());
  Bytes buffer(length - 1, 0x5A);
  EXPECT_EQ(m->getSerialized(buffer.data(), static_cast<unsigned>(buffer.size())), -length);
  EXPECT_EQ(buffer, Bytes(length - 1, 0x5A));
}

TEST(FDDmanager, SerialisedFormRebuildsTheSameFDD) {
  SampleHandles h;
  auto m = sampleManager(h);
  EXPECT_TRUE(m->is2010());
  const std::uint32_t reportClass = m->getInteractionClassId(FDDmanager::nameHLAreportServiceInvocation);
  ASSERT_NE(reportClass, 0u);
  EXPECT_EQ(m->getReportClass(), reportClass);
  const Bytes form = serialized(*m);

  auto back = rebuild(form);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->is2010());
  EXPECT_EQ(back->getSerializedSize(), form.size());
  EXPECT_EQ(back->getCRC(), m->getCRC());
  EXPECT_EQ(back->getReportClass(), reportClass);
  EXPECT_EQ(serialized(*back), form);
  EXPECT_EQ(back->getObjectClassName(h.C), L"A.C");

  // Bytes after the form are not looked at.
  Bytes longer = form;
  // The length field still states the original size, so the reader has to find the CRC from that
  // field and not from the end of the buffer.
  longer.insert(longer.end(), {1, 2, 3, 4, 5});
  EXPECT_NE(rebuild(longer), nullptr);

  // The 2000 build's flag travels as 0.
  FDDmanager plain(false, back.get());
  // This manager is built from the rebuilt one, which also shows that a manager read from bytes
  // can serve as the source model for another.
  const Bytes plainForm = serialized(plain);
  EXPECT_EQ(plainForm[4], 0);
  auto plainBack = rebuild(plainForm);
  ASSERT_NE(plainBack, nullptr);
  EXPECT_FALSE(plainBack->is2010());
}

TEST(FDDmanager, EveryFlippedByteAndEveryTruncationIsRejected) {
  SampleHandles h;
  auto m = sampleManager(h);
  const Bytes form = serialized(*m);
  for (std::size_t at = 0; at < form.size(); ++at) {
    // The masks change the lowest bit, the highest bit and all eight bits of a byte. Nothing is
    // resealed, so a flip in the block or the flag is left for the checksum to catch, while one in
    // the first four bytes alters the stated length.
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes bad = form;
      bad[at] ^= flip;
      ASSERT_EQ(rebuild(bad), nullptr) << "byte " << at << " ^ " << int(flip);
    }
  }
  // Only the claimed size shrinks here; the stated length stays whole and so exceeds it at every
  // cut, including 0.
  for (std::size_t n = 0; n < form.size(); ++n) ASSERT_EQ(rebuild(form, n), nullptr) << "cut at " << n;
  // A stated length beyond the bytes given, or below the envelope.
  for (std::uint32_t length : {std::uint32_t(form.size() + 1), 0xFFFFFFFFu, 11u, 0u}) {
    // The envelope is 12 bytes: length, flag and CRC. So 11 is the largest length that cannot hold
    // it, and 0 would wrap if the four CRC bytes were subtracted before the range was checked.
    Bytes bad = form;
    std::memcpy(&bad[0], &length, 4);
    EXPECT_EQ(rebuild(bad), nullptr) << length;
  }
  EXPECT_EQ(FDDmanager::createFromSerialized(nullptr, 200, nullptr, nullptr), nullptr);
}

TEST(FDDmanager, SealedButInconsistentFormsAreRejected) {
  FDDmanager empty(nullptr, nullptr);
  const Bytes good = serialized(empty);
  // The unedited form must pass first, otherwise the refusals below would prove nothing.
  ASSERT_NE(rebuild(good), nullptr);

  // Extra bytes between the block and the seal, counted in the length.
  Bytes padded(good.begin(), good.end() - 4);
  // The old CRC was dropped, so of these eight zeros four are the surplus and four are room for
  // the new CRC: 131 - 4 + 8 = 135. Length and checksum both agree, which leaves the unused bytes
  // after the block as the reason to refuse.
  padded.insert(padded.end(), {0, 0, 0, 0, 0, 0, 0, 0});
  const std::uint32_t length = static_cast<std::uint32_t>(padded.size());
  std::memcpy(&padded[0], &length, 4);
  seal(padded);
  EXPECT_EQ(rebuild(padded), nullptr);

  // A block whose class links point outside the table, with a correct checksum.
  RawBlock raw = smallBlock();
  raw.classes[2].superclass = 7;
  // The eight zero bytes reserve the head: the length is filled in below and the flag stays 0. The
  // later resize adds the four bytes that seal overwrites.
  Bytes forged(8, 0);
  const Bytes block = raw.bytes();
  forged.insert(forged.end(), block.begin(), block.end());
  forged.resize(forged.size() + 4);
  const std::uint32_t forgedLength = static_cast<std::uint32_t>(forged.size());
  std::memcpy(&forged[0], &forgedLength, 4);
  seal(forged);
  EXPECT_EQ(rebuild(forged), nullptr);
  // ... and the same block with its link intact passes.
  raw.classes[2].superclass = 1;
  const Bytes fixed = raw.bytes();
  // Changing a link leaves the block's size as it was, so it can be overwritten in place behind
  // the head with the length still right. Only the checksum has to be renewed.
  std::copy(fixed.begin(), fixed.end(), forged.begin() + 8);
  seal(forged);
  EXPECT_NE(rebuild(forged), nullptr);
  // A federation's FDD defines every transportation type it holds: one known by its name
  // alone (a fragment's form) is refused, whether or not a class uses it.
  for (const bool used : {false, true}) {
    // raw is not reset between rounds, so the second round keeps this change and adds the
    // attribute's reference to it.
    raw.transports[0].second = 2;
    if (used) raw.attrs[0].transportation = 7;
    const Bytes named = raw.bytes();
    // The copy below writes into the space of the earlier block, so a block of another size would
    // leave stale bytes or overrun the form.
    ASSERT_EQ(named.size(), fixed.size());
    std::copy(named.begin(), named.end(), forged.begin() + 8);
    seal(forged);
    EXPECT_EQ(rebuild(forged), nullptr) << used;
  }
}

TEST(FDDmanager, HandlesCarryTheDeclaringClassAndTheOneBasedIndex) {
  // Classes 1..7: 5 below 1, 6 below the root, 7 below 5; class 5 declares x, y, z.
  FDDdataModel model(nullptr, nullptr);
  std::uint32_t c[8] = {};
  model.prepareToAddData(7, 0, 4, 0, 0, 0);
  model.addObjectClass(L"HLAobjectRoot", false, 1, zorv::HLA_SHARING_NEITHER, 0, c[0]);
  model.setAttributeProperties(0, FDDdataModel::nameAttrPrivToDelete, 1u, nullptr, 0, 1);
  model.addObjectClass(L"C1", false, 0, zorv::HLA_SHARING_NEITHER, 0, c[1]);
  model.addObjectClass(L"C2", false, 0, zorv::HLA_SHARING_NEITHER, 0, c[2]);
  model.addObjectClass(L"C3", false, 0, zorv::HLA_SHARING_NEITHER, 0, c[3]);
  model.addObjectClass(L"C4", false, 0, zorv::HLA_SHARING_NEITHER, 0, c[4]);
  model.addObjectClass(L"C5", false, 3, zorv::HLA_SHARING_NEITHER, c[1], c[5]);
  model.addObjectClass(L"C6", false, 0, zorv::HLA_SHARING_NEITHER, 0, c[6]);
  model.addObjectClass(L"C7", false, 0, zorv::HLA_SHARING_NEITHER, c[5], c[7]);
  for (const wchar_t* n : {L"x", L"y", L"z"}) model.setAttributeProperties(c[5], n, 2u, nullptr, 0, 2);
  // Handles follow the order of adding, and the checks below use literal class numbers, so the
  // test stops here if the numbering differs.
  ASSERT_EQ(c[5], 5u);
  ASSERT_EQ(c[7], 7u);
  FDDmanager fdd(true, &model);

  // The search climbs from class 7 to its superclass 5, which declares z third. The handle names
  // the declaring class and not the one asked: 5 * 65536 + 3 = 327683. Class 6 hangs directly
  // below the root, so the same name gives 0 there.
  const std::uint32_t z = fdd.getAttributeId(7, L"z");
  EXPECT_EQ(z, (5u << 16) | 3u);
  EXPECT_EQ(fdd.getAttributeId(5, L"z"), z);
  EXPECT_EQ(fdd.getAttributeId(6, L"z"), 0u);
  EXPECT_EQ(fdd.getAttributeName(z), L"z");
  EXPECT_EQ(fdd.getAttributeOrderType(z), 2u);
  EXPECT_EQ(fdd.getAttributeTransportationType(z), 2u);
  EXPECT_TRUE(fdd.isAttributeInClass(7, z));
  EXPECT_TRUE(fdd.isAttributeInClass(5, z));
  EXPECT_FALSE(fdd.isAttributeInClass(6, z));
  // Attributes are inherited downwards only: class 1 is the superclass of 5 and does not have z.
  EXPECT_FALSE(fdd.isAttributeInClass(1, z));
  EXPECT_FALSE(fdd.isAttributeInClass(5, 5u << 16));          // index part 0
  EXPECT_FALSE(fdd.isAttributeInClass(5, (5u << 16) | 4u));   // beyond the run
  EXPECT_FALSE(fdd.isAttributeInClass(99, z));
  EXPECT_EQ(fdd.getAttributeName(5u << 16), L"");
  EXPECT_EQ(fdd.getAttributeName((5u << 16) | 4u), L"");
  // There is no class 60. Unknown handles give an empty name, or 0 from the numeric getters, and
  // do not fail.
  EXPECT_EQ(fdd.getAttributeName((60u << 16) | 1u), L"");
  EXPECT_EQ(fdd.getAttributeOrderType((5u << 16) | 4u), 0u);
  EXPECT_EQ(fdd.getAttributeTransportationType(0), 0u);

  // The root's one attribute has handle 1 from every class.
  for (std::uint32_t k = 0; k <= 7; ++k)
    EXPECT_EQ(fdd.getAttributeId(k, L"HLAprivilegeToDeleteObject"), FDDmanager::attributePrivToDeleteId);
  EXPECT_EQ(fdd.getAttributeName(FDDmanager::attributePrivToDeleteId), L"HLAprivilegeToDeleteObject");

  // The root's own attribute is left out of the count: the root gives 0 and class 7 gives just the
  // three inherited from 5. Class 8 does not exist and also gives 0.
  EXPECT_EQ(fdd.countAttributesInClass(0), 0u);
  EXPECT_EQ(fdd.countAttributesInClass(7), 3u);
  EXPECT_EQ(fdd.countAttributesInClass(6), 0u);
  EXPECT_EQ(fdd.countAttributesInClass(8), 0u);
}

TEST(FDDmanager, ParameterHandlesAndInteractionDimensions) {
  SampleHandles h;
  auto m = sampleManager(h);
  // Sub declares p3 itself as its first parameter, while p2 is found in Msg, so the two handles
  // carry different class parts.
  const std::uint32_t p3 = m->getParameterId(h.Sub, L"p3");
  const std::uint32_t p2 = m->getParameterId(h.Sub, L"p2");
  EXPECT_EQ(p3, (h.Sub << 16) | 1u);
  EXPECT_EQ(p2, (h.Msg << 16) | 2u);
  EXPECT_EQ(m->getParameterId(h.Msg, L"p3"), 0u);
  EXPECT_EQ(m->getParameterName(p2), L"p2");
  EXPECT_EQ(m->getParameterName(h.Msg << 16), L"");
  EXPECT_TRUE(m->isParameterInClass(h.Sub, p2));
  EXPECT_FALSE(m->isParameterInClass(h.Msg, p3));
  EXPECT_FALSE(m->isParameterInClass(h.Msg, (h.Msg << 16) | 3u));

  U dims;
  m->getAvailableDimensionsForInteraction(h.Msg, dims);
  EXPECT_EQ(dims, (U{1, 3}));
  // The same vector is passed again while still full, so each query has to replace its contents
  // and not append. Sub then leaves it empty: dimensions, unlike parameters, are not inherited
  // from Msg.
  m->getInteractionDefaultSpace(h.Msg, dims);
  EXPECT_EQ(dims, (U{1, 3}));
  m->getAvailableDimensionsForInteraction(h.Sub, dims);
  EXPECT_TRUE(dims.empty());
  // The result is 0 when every handle asked for is available, which includes an empty list, and
  // otherwise the offending handle. The order of the list does not matter for a match.
  EXPECT_EQ(m->areAvailableDimensionsForInteraction(h.Msg, {3, 1}), 0u);
  EXPECT_EQ(m->areAvailableDimensionsForInteraction(h.Msg, {3, 2}), 2u);
  EXPECT_EQ(m->areAvailableDimensionsForInteraction(h.Sub, {3}), 3u);
  EXPECT_EQ(m->areAvailableDimensionsForInteraction(h.Msg, {}), 0u);
}

TEST(FDDmanager, AttributeDimensionQueries) {
  SampleHandles h;
  auto m = sampleManager(h);
  const std::uint32_t a1 = m->getAttributeId(h.A, L"a1");  // X, Y
  const std::uint32_t a2 = m->getAttributeId(h.A, L"a2");  // none
  EXPECT_TRUE(m->hasAttributeAvailableDimensions(a1));
  EXPECT_FALSE(m->hasAttributeAvailableDimensions(a2));
  EXPECT_FALSE(m->hasAttributeAvailableDimensions(0));
  U dims;
  m->getAvailableDimensionsForAttribute(a1, dims);
  EXPECT_EQ(dims, (U{1, 2}));
  m->getAvailableDimensionsForAttribute(a2, dims);
  EXPECT_TRUE(dims.empty());
  EXPECT_EQ(m->areAvailableDimensionsForAttribute(a1, {}), 0u);
  // Neither 4 nor 2 is available to a2, and the answer is 4: the first misfit in the caller's
  // order, not the smallest.
  EXPECT_EQ(m->areAvailableDimensionsForAttribute(a2, {4, 2}), 4u);
  EXPECT_EQ(m->areAvailableDimensionsForAttribute(a1, {2, 3, 1}), 3u);
  EXPECT_EQ(m->areAvailableDimensionsForAttribute(a1, {2, 1}), 0u);
  EXPECT_EQ(m->areAvailableDimensionsForAttribute(a1, {1, 104}), 104u);
}

TEST(FDDmanager, AttributesArePartitionedByTheirDimensionSets) {
  SampleHandles h;
  auto m = sampleManager(h);
  const std::uint32_t a = m->getAttributeId(h.A, L"a1");  // X, Y
  const std::uint32_t b = m->getAttributeId(h.A, L"a2");  // none
  const std::uint32_t c = m->getAttributeId(h.C, L"c1");  // X, Y
  const std::uint32_t d = m->getAttributeId(h.B, L"b1");  // Y
  const std::uint32_t e = m->getAttributeId(h.C, L"c2");  // Z
  // The vector starts with a dummy group to show that old results are discarded.
  std::vector<std::pair<U, U>> groups{{{9}, {9}}};
  m->partitionAttrSetByDefSpace({a, b, c, d, e, b}, groups);
  // Groups appear in the order their dimension set is first met, and attributes of different
  // classes share one, as a and c do. A repeated attribute is kept twice.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].first, (U{a, c}));
  EXPECT_EQ(groups[0].second, (U{1}));  // Y has no default range
  EXPECT_EQ(groups[1].first, (U{b, b}));
  EXPECT_TRUE(groups[1].second.empty());
  // The second list is empty both for d, whose only dimension Y has no default range, and for b,
  // which has no dimensions. They still form separate groups, because the full dimension set is
  // compared and not this list.
  EXPECT_EQ(groups[2].first, (U{d}));
  EXPECT_TRUE(groups[2].second.empty());
  EXPECT_EQ(groups[3].first, (U{e}));
  EXPECT_EQ(groups[3].second, (U{3}));
  m->partitionAttrSetByDefSpace({}, groups);
  EXPECT_TRUE(groups.empty());
}

}  // namespace
