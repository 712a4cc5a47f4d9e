// The federation FDD: serialised form and the lookups by 32-bit attribute and parameter handle.
#include "fdd/FDDmanager.h"

#include <cstring>
#include <memory>

#include "runtime/CRC32.h"

namespace zorv {

// Turns the inherited data model into a sealed byte form and back, and answers queries by 32-bit
// handle. createFromSerialized checks a received form before and after decoding it;
// getSerializedSize and getSerialized produce one, sharing a cached length and the last CRC. The
// attribute and parameter queries split a handle into declaring class and one-based index, then
// ask the base model for entry index minus one. Dimension queries reduce a handle or class to a
// mask pointer first and work from that.
const std::wstring FDDmanager::nameHLAreportServiceInvocation =
    L"HLAmanager.HLAfederate.HLAreport.HLAreportServiceInvocation";
const std::wstring FDDmanager::nameHLAstandardMIM = L"HLAstandardMIM";

namespace {
// Length and flag stand before the encoded block and the CRC after it, so a block of 100 bytes
// makes a form of 112.
constexpr std::uint32_t kEnvelope = 12;  // length, 2010 flag, CRC-32

// Handle 0x00030002 splits into class 3 and index part 2, which is entry 1 of that class. An index
// part of 0 denotes no entry.
std::uint32_t classOf(std::uint32_t handle) { return handle >> 16; }
std::uint32_t indexPart(std::uint32_t handle) { return handle & 0xFFFF; }
}  // namespace

FDDmanager::FDDmanager(Logger* logger, ResourceManager* resources) : FDDdataModel(logger, resources) {}

// A null model falls back to a base without logger or resources. The cached length starts at 0, so
// the first size request counts it.
FDDmanager::FDDmanager(bool is2010, const FDDdataModel* model)
    : FDDdataModel(model ? *model : FDDdataModel(nullptr, nullptr)), m_is2010(is2010) {
  m_reportClass = getInteractionClassId(nameHLAreportServiceInvocation);
}

FDDmanager::~FDDmanager() = default;

FDDmanager* FDDmanager::createFromSerialized(const void* data, std::uint32_t size, Logger* logger,
                                             ResourceManager* resources) {
  if (data == nullptr || size < 8) return nullptr;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t length = 0, flag = 0, stored = 0;
  std::memcpy(&length, bytes, 4);
  // Both bounds matter: the lower keeps the subtractions below from wrapping, the upper keeps
  // reads inside the caller's buffer. Bytes after length are ignored.
  if (length < kEnvelope || length > size) return nullptr;
  // The seal first: a corrupted form is never parsed.
  std::memcpy(&stored, bytes + length - 4, 4);
  CRC32 crc;
  // The sum covers the length and flag words too, so a changed flag is refused just like a changed
  // block.
  if (crc.calc(bytes, length - 4) != stored) return nullptr;
  std::memcpy(&flag, bytes + 4, 4);

  std::unique_ptr<FDDmanager> manager(new FDDmanager(logger, resources));
  // The block must fill the room between the head and the CRC exactly.
  const std::uint32_t consumed = manager->decode(bytes + 8, length - kEnvelope);
  // For a length of 112, decode has to consume exactly 100 bytes. A form with no block at all is
  // refused as well.
  if (consumed == 0 || consumed + kEnvelope != length) return nullptr;
  // A federation's FDD is complete: every transportation type its classes use is defined.
  if (manager->hasTransportationNamedOnly()) return nullptr;
  manager->m_is2010 = flag != 0;
  // Keeping the received seal and length lets getCRC and getSerializedSize answer without encoding
  // again.
  manager->m_crc = stored;
  manager->m_serializedLength = length;
  manager->m_reportClass = manager->getInteractionClassId(nameHLAreportServiceInvocation);
  return manager.release();
}

void FDDmanager::countPackedLength() {
  // The sum is taken in 64 bits so it cannot wrap, then capped at the largest int because
  // getSerialized returns the length, or its negative, as an int.
  const std::uint64_t n = std::uint64_t(getEncodedLength()) + kEnvelope;
  m_serializedLength = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(n);
}

unsigned FDDmanager::getSerializedSize() {
  // Zero means not yet counted. A length once kept is reused, so after a change to the model
  // countPackedLength must be called before serialising.
  if (m_serializedLength == 0) countPackedLength();
  return m_serializedLength;
}

int FDDmanager::getSerialized(void* buffer, unsigned size) {
  const std::uint32_t length = getSerializedSize();
  // A null buffer works as a size query: a form of 112 bytes answers -112.
  if (buffer == nullptr || length > size) return -static_cast<int>(length);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  const std::uint32_t flag = m_is2010 ? 1 : 0;
  std::memcpy(out, &length, 4);
  std::memcpy(out + 4, &flag, 4);
  const std::uint32_t block = encode(out + 8, length - kEnvelope);
  const std::uint32_t written = 8 + block;
  // The head is already in the buffer at this point, so an empty block returns -8. The stored CRC
  // stays as it was on this path.
  if (block == 0 || written + 4 != length) return -static_cast<int>(written);
  CRC32 crc;
  // The seal can be computed only after head and block are in place. For a manager copied from a
  // model, getCRC gives 0 until this has run.
  m_crc = crc.calc(out, length - 4);
  std::memcpy(out + length - 4, &m_crc, 4);
  return static_cast<int>(length);
}

// ---- Attributes ------------------------------------------------------------------------

std::uint32_t FDDmanager::getAttributeId(std::uint32_t objectClass, const std::wstring& name) const {
  std::uint32_t declaring = 0;
  const std::uint32_t index = findAttributeByName(objectClass, name, declaring);
  if (index == kNotFound) return 0;
  // The handle carries the declaring class, which need not be the class asked about. Adding one
  // keeps the first entry apart from "not found": index 0 in class 1 gives 0x00010001.
  return (declaring << 16) | ((index + 1) & 0xFFFF);
}

std::wstring FDDmanager::getAttributeName(std::uint32_t attribute) const {
  std::wstring name;
  // The zero test has to come first, since subtracting one from an index part of 0 would wrap to a
  // huge index.
  if (indexPart(attribute) == 0 || !getAttrName(classOf(attribute), indexPart(attribute) - 1, name)) return {};
  return name;
}

std::uint32_t FDDmanager::getAttributeOrderType(std::uint32_t attribute) const {
  std::uint32_t order = 0;
  if (indexPart(attribute) == 0 || !getAttrOrderType(classOf(attribute), indexPart(attribute) - 1, order)) return 0;
  return order;
}

std::uint32_t FDDmanager::getAttributeTransportationType(std::uint32_t attribute) const {
  std::uint32_t transportation = 0;
  if (indexPart(attribute) == 0 ||
      !getAttrTransportationType(classOf(attribute), indexPart(attribute) - 1, transportation))
    return 0;
  return transportation;
}

bool FDDmanager::isAttributeInClass(std::uint32_t objectClass, std::uint32_t attribute) const {
  const std::uint32_t declaring = classOf(attribute);
  const std::uint32_t index = indexPart(attribute);
  // The index is one-based, so a value equal to the count is the last entry. It is checked against
  // the declaring class's own attributes, and only then is the class relation tested.
  return index >= 1 && index <= getAttributeCount(declaring) && doesObjectClassContainClass(objectClass, declaring);
}

std::uint32_t FDDmanager::countAttributesInClass(std::uint32_t objectClass) const {
  if (objectClass == 0 || objectClass >= getObjectClassCount()) return 0;
  std::uint32_t total = 0;
  // Climbs through the superclasses until handle 0: a class with two attributes of its own below a
  // class with one counts three.
  for (std::uint32_t c = objectClass; c != 0; c = getSuperclassForObjectClass(c)) total += getAttributeCount(c);
  return total;
}

const unsigned char* FDDmanager::attributeMask(std::uint32_t attribute) const {
  if (indexPart(attribute) == 0) return nullptr;
  return getAttributeDimensionMask(classOf(attribute), indexPart(attribute) - 1);
}

bool FDDmanager::hasAttributeAvailableDimensions(std::uint32_t attribute) const {
  std::vector<std::uint32_t> dims;
  getAvailableDimensions(attributeMask(attribute), dims);
  return !dims.empty();
}

void FDDmanager::getAvailableDimensionsForAttribute(std::uint32_t attribute,
                                                    std::vector<std::uint32_t>& dimensions) const {
  getAvailableDimensions(attributeMask(attribute), dimensions);
}

std::uint32_t FDDmanager::firstUnavailable(const unsigned char* mask,
                                           const std::vector<std::uint32_t>& dimensions) const {
  if (dimensions.empty()) return 0;
  if (!mask) return dimensions.front();
  // Dimension d sits at bit d - 1. With only bit 1 set, the list {2, 5} returns 5. The range test
  // precedes the bit test so that the mask is not read for an unknown dimension.
  for (std::uint32_t d : dimensions)
    if (d == 0 || d > getDimensionCount() || !isBitSet(mask, d - 1)) return d;
  return 0;
}

std::uint32_t FDDmanager::areAvailableDimensionsForAttribute(std::uint32_t attribute,
                                                             const std::vector<std::uint32_t>& dimensions) const {
  return firstUnavailable(attributeMask(attribute), dimensions);
}

// ---- Parameters and interaction classes ------------------------------------------------

std::uint32_t FDDmanager::getParameterId(std::uint32_t interactionClass, const std::wstring& name) const {
  std::uint32_t declaring = 0;
  const std::uint32_t index = findParameterByName(interactionClass, name, declaring);
  if (index == kNotFound) return 0;
  return (declaring << 16) | ((index + 1) & 0xFFFF);
}

std::wstring FDDmanager::getParameterName(std::uint32_t parameter) const {
  std::wstring name;
  if (indexPart(parameter) == 0 || !getParameterProperties(classOf(parameter), indexPart(parameter) - 1, name))
    return {};
  return name;
}

bool FDDmanager::isParameterInClass(std::uint32_t interactionClass, std::uint32_t parameter) const {
  const std::uint32_t declaring = classOf(parameter);
  const std::uint32_t index = indexPart(parameter);
  return index >= 1 && index <= getParameterCount(declaring) &&
         doesInteractionContainClass(interactionClass, declaring);
}

void FDDmanager::getAvailableDimensionsForInteraction(std::uint32_t interactionClass,
                                                      std::vector<std::uint32_t>& dimensions) const {
  getAvailableDimensions(getInteractionDimensionMask(interactionClass), dimensions);
}

void FDDmanager::getInteractionDefaultSpace(std::uint32_t interactionClass,
                                            std::vector<std::uint32_t>& dimensions) const {
  getDefaultSpace(getInteractionDimensionMask(interactionClass), dimensions);
}

std::uint32_t FDDmanager::areAvailableDimensionsForInteraction(std::uint32_t interactionClass,
                                                               const std::vector<std::uint32_t>& dimensions) const {
  return firstUnavailable(getInteractionDimensionMask(interactionClass), dimensions);
}

// Equal dimension sets share one stored mask, so grouping by mask pointer is exact.
void FDDmanager::partitionAttrSetByDefSpace(
    const std::vector<std::uint32_t>& attributes,
    std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>>& groups) const {
  groups.clear();
  std::vector<const unsigned char*> keys;
  for (std::uint32_t attribute : attributes) {
    const unsigned char* mask = attributeMask(attribute);
    std::size_t g = 0;
    while (g < keys.size() && keys[g] != mask) ++g;
    if (g == keys.size()) {
      // Keys and groups grow together, so position g always pairs a mask with its group.
      // Attributes 5, 6 and 7 with masks A, B, A give the groups {5, 7} and {6}; those with a null
      // mask share one group.
      keys.push_back(mask);
      groups.emplace_back();
    }
    groups[g].first.push_back(attribute);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) getDefaultSpace(keys[g], groups[g].second);
}

}  // namespace zorv
