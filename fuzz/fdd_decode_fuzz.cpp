// Fuzzes the FDD data-model block decoder and the rebuild of a serialised FDD. The first
// byte chooses: even bytes feed the rest to FDDdataModel::decode; odd bytes wrap the rest in
// a correctly sealed serialised form, so that the input gets past the checksum to the decoder.
// Whatever decodes must encode back consistently and answer lookups without fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "fdd/FDDmanager.h"
#include "runtime/CRC32.h"

namespace {

// The block re-encodes to its own length (a non-zero reliable flag may come back as 1), and
// that encoding is a fixed point of decode and encode.
void exercise(zorv::FDDdataModel& m, std::size_t size) {
  std::vector<std::uint8_t> again(m.getEncodedLength());
  if (again.size() != size || m.encode(again.data(), static_cast<std::uint32_t>(again.size())) != size) std::abort();
  zorv::FDDdataModel other(nullptr, nullptr);
  std::vector<std::uint8_t> third(size);
  if (other.decode(again.data(), static_cast<std::uint32_t>(size)) != size ||
      other.encode(third.data(), static_cast<std::uint32_t>(size)) != size || third != again)
    std::abort();
  for (std::uint32_t c = 0; c < m.getObjectClassCount(); ++c) {
    zorv::FDDdataModel::ClassTreeWalker w;
    w.startClass = c;
    std::uint32_t steps = 0;
    while (m.getNextObjectClassInTree(w) != 0)
      if (++steps > m.getObjectClassCount()) std::abort();
    std::vector<std::uint32_t> dims;
    for (std::uint32_t i = 0; i < m.getAttributeCount(c); ++i) {
      m.getAvailableDimensions(m.getAttributeDimensionMask(c, i), dims);
      std::wstring name;
      std::uint32_t declaring = 0;
      if (m.getAttrName(c, i, name) && m.findAttributeByName(c, name, declaring) == zorv::FDDdataModel::kNotFound)
        std::abort();
    }
    m.getObjectClassId(m.getObjectClassName(c));
  }
  for (std::uint32_t c = 0; c < m.getInteractionCount(); ++c) {
    zorv::FDDdataModel::ClassTreeWalker w;
    w.startClass = c;
    while (m.getNextInteractionClassInTree(w) != 0) {
    }
    std::vector<std::uint32_t> dims;
    m.getDefaultSpace(m.getInteractionDimensionMask(c), dims);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t* block = data + 1;
  const std::size_t blockSize = size - 1;
  if ((data[0] & 1) == 0) {
    zorv::FDDdataModel m(nullptr, nullptr);
    const std::uint32_t n = m.decode(block, static_cast<std::uint32_t>(blockSize));
    if (n != 0) exercise(m, n);
    return 0;
  }
  std::vector<std::uint8_t> form(blockSize + 12);
  const std::uint32_t length = static_cast<std::uint32_t>(form.size()), flag = data[0] >> 1;
  std::memcpy(form.data(), &length, 4);
  std::memcpy(form.data() + 4, &flag, 4);
  if (blockSize) std::memcpy(form.data() + 8, block, blockSize);
  zorv::CRC32 crc;
  const std::uint32_t seal = crc.calc(form.data(), length - 4);
  std::memcpy(form.data() + length - 4, &seal, 4);
  std::unique_ptr<zorv::FDDmanager> fdd(zorv::FDDmanager::createFromSerialized(form.data(), length, nullptr, nullptr));
  if (fdd) {
    exercise(*fdd, blockSize);
    std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> groups;
    std::vector<std::uint32_t> attributes;
    for (std::uint32_t c = 0; c < fdd->getObjectClassCount(); ++c)
      for (std::uint32_t i = 1; i <= fdd->getAttributeCount(c); ++i) attributes.push_back((c << 16) | i);
    fdd->partitionAttrSetByDefSpace(attributes, groups);
  }
  return 0;
}
