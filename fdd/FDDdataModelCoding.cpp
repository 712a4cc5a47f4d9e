// The data model's binary form: one little-endian block exchanged with the CRC inside the
// serialised FDD and FDD fragments.
#include <cstring>
#include <string>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "fdd/FDDdataModelInternal.h"
#include "runtime/ByteReader.h"
#include "runtime/Utilities.h"

namespace zorv {

namespace {

constexpr std::uint32_t kObjClassFixed = 18;   // bytes after the name
constexpr std::uint32_t kIntClassFixed = 26;
constexpr std::uint32_t kAttributeFixed = 8;
constexpr std::uint32_t kPredefinedTransportations = 6;
constexpr std::uint32_t kMaxU16Count = 0xFFFF;
// The reliable word of a user transportation type that a fragment knows by its name alone
// (0 best effort, 1 reliable). A federation's FDD never holds one.
constexpr std::uint16_t kNamedOnlyTransportation = 2;

std::wstring ownName(const std::wstring* stored) {
  std::wstring own;
  if (stored) dequalifyWstring(own, *stored);
  return own;
}

// A string field as its canonical wire form only: one NUL, at its end, and the count that
// encoding the text gives back, so that the block's counted length holds.
bool readName(ByteReader& r, std::wstring& out) {
  const std::size_t start = r.offset();
  if (!r.readWstring(out)) return false;
  if (r.offset() - start != getWstringEncodedLength(out) || out.find(L'\0') != std::wstring::npos) {
    r.fail();
    return false;
  }
  return true;
}

// A class's full name (the root's name, ".", and its key) is handed out and carried in the
// wire form: a block naming a class whose full name the wire cannot carry is not read.
bool fullNameFits(const std::wstring& root, const std::wstring& key) {
  const std::size_t bytes = wireTextBytes(key);
  return bytes != static_cast<std::size_t>(-1) && wireTextBytes(root) + 1 + bytes < kMaxWireTextBytes;
}

template <typename Info>
bool linksConsistent(const std::vector<Info>& table) {
  struct Links {
    std::uint32_t superclass, prevSibling, nextSibling, firstSubclass, lastSubclass;
  };
  std::vector<Links> expected(table.size(), Links{0, 0, 0, 0, 0});
  for (std::uint32_t i = 0; i < table.size(); ++i) fddimpl::linkUnderSuperclass(expected, i, table[i].superclass);
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    const Info& t = table[i];
    const Links& e = expected[i];
    if (t.prevSibling != e.prevSibling || t.nextSibling != e.nextSibling || t.firstSubclass != e.firstSubclass ||
        t.lastSubclass != e.lastSubclass)
      return false;
  }
  return true;
}

// Mask array: u32 count, u32 width, the masks. Checked here before BitmaskArray reads it.
bool readMasks(ByteReader& r, BitmaskArray& masks, std::uint32_t dimensions) {
  std::uint32_t count = 0, width = 0;
  const unsigned char* head = r.current();
  const std::size_t available = r.remaining();
  if (available < 8) return false;
  std::memcpy(&count, head, 4);
  std::memcpy(&width, head + 4, 4);
  // Masks never need more bits than the model can have dimensions, and must cover them all.
  if (width > FDDdataModel::kMaxDimensions) return false;
  if (count != 0 && width < dimensions) return false;
  const std::uint64_t length = 8 + std::uint64_t(count) * bitmaskSize(width);
  if (length > available) return false;
  if (masks.decode(head, static_cast<unsigned>(length)) != length) return false;
  return r.skip(static_cast<std::size_t>(length));
}

}  // namespace

std::uint32_t FDDdataModel::countEncodedLength() {
  std::uint64_t n = 6;
  for (const auto& d : m_dimensions)
    n += 12 + getWstringEncodedLength(d.name ? *d.name : std::wstring()) +
         getWstringEncodedLength(d.normalization ? *d.normalization : std::wstring());
  n += 2;
  for (const auto& c : m_objClasses) n += kObjClassFixed + getWstringEncodedLength(ownName(c.name));
  n += 4;
  for (const auto& a : m_attributes) n += kAttributeFixed + getWstringEncodedLength(a.name);
  n += 2;
  for (const auto& c : m_intClasses) n += kIntClassFixed + getWstringEncodedLength(ownName(c.name));
  n += 4;
  for (const auto& p : m_parameters) n += getWstringEncodedLength(p.name);
  n += m_attrMasks.getEncodedLength();
  n += m_intMasks.getEncodedLength();
  n += 2;
  for (std::size_t i = kPredefinedTransportations; i < m_transportations.size(); ++i)
    n += 2 + getWstringEncodedLength(m_transportations[i].name);
  n += 2;
  for (const auto& r : m_updateRates) n += 8 + getWstringEncodedLength(r.first);
  m_encodedLength = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
  return m_encodedLength;
}

std::uint32_t FDDdataModel::getEncodedLength() {
  return m_encodedLength != 0 ? m_encodedLength : countEncodedLength();
}

std::uint32_t FDDdataModel::encode(void* buffer, std::uint32_t size) {
  const std::uint32_t length = getEncodedLength();
  if (buffer == nullptr || length > size) return 0;
  // Counts that travel as u16: the class and dimension tables stay far below by their limits;
  // user transportation types and update rates have none of their own, so refuse here.
  const std::size_t userTransportations =
      m_transportations.size() > kPredefinedTransportations ? m_transportations.size() - kPredefinedTransportations : 0;
  if (userTransportations > kMaxU16Count || m_updateRates.size() > kMaxU16Count ||
      m_dimensions.size() > kMaxU16Count || m_objClasses.size() > kMaxU16Count || m_intClasses.size() > kMaxU16Count)
    return 0;

  ByteWriter w(buffer, length);
  w.write(static_cast<std::uint16_t>(m_switches & 0xFFFF));
  w.write(static_cast<std::uint16_t>(m_resignAction));
  w.write(static_cast<std::uint16_t>(m_dimensions.size()));
  for (const auto& d : m_dimensions) {
    w.writeWstring(d.name ? *d.name : std::wstring());
    w.writeWstring(d.normalization ? *d.normalization : std::wstring());
    w.write(d.upperBound);
    w.write(d.defaultLower);
    w.write(d.defaultUpper);
  }
  w.write(static_cast<std::uint16_t>(m_objClasses.size()));
  for (const auto& c : m_objClasses) {
    w.writeWstring(ownName(c.name));
    w.write(static_cast<std::uint16_t>(c.superclass));
    w.write(static_cast<std::uint16_t>(c.prevSibling));
    w.write(static_cast<std::uint16_t>(c.nextSibling));
    w.write(static_cast<std::uint16_t>(c.firstSubclass));
    w.write(static_cast<std::uint16_t>(c.lastSubclass));
    w.write(c.firstAttribute);
    w.write(c.attributeCount);
    w.write(c.sharing);
  }
  w.write(static_cast<std::uint32_t>(m_attributes.size()));
  for (const auto& a : m_attributes) {
    w.writeWstring(a.name);
    w.write(a.dimensionMask);
    w.write(a.transportation);
    w.write(a.ownership);
    w.write(a.order);
  }
  w.write(static_cast<std::uint16_t>(m_intClasses.size()));
  for (const auto& c : m_intClasses) {
    w.writeWstring(ownName(c.name));
    w.write(static_cast<std::uint16_t>(c.superclass));
    w.write(static_cast<std::uint16_t>(c.prevSibling));
    w.write(static_cast<std::uint16_t>(c.nextSibling));
    w.write(static_cast<std::uint16_t>(c.firstSubclass));
    w.write(static_cast<std::uint16_t>(c.lastSubclass));
    w.write(c.dimensionMask);
    w.write(c.firstParameter);
    w.write(c.parameterCount);
    w.write(c.sharing);
    w.write(c.transportation);
    w.write(c.order);
  }
  w.write(static_cast<std::uint32_t>(m_parameters.size()));
  for (const auto& p : m_parameters) w.writeWstring(p.name);
  for (const BitmaskArray* masks : {&m_attrMasks, &m_intMasks}) {
    std::vector<unsigned char> bytes(masks->getEncodedLength());
    if (masks->encode(bytes.data(), static_cast<unsigned>(bytes.size())) != bytes.size()) return 0;
    w.writeBytes(bytes.data(), bytes.size());
  }
  w.write(static_cast<std::uint16_t>(userTransportations));
  for (std::size_t i = kPredefinedTransportations; i < m_transportations.size(); ++i) {
    w.writeWstring(m_transportations[i].name);
    w.write(static_cast<std::uint16_t>(m_transportations[i].namedOnly ? kNamedOnlyTransportation
                                       : m_transportations[i].reliable ? 1 : 0));
  }
  w.write(static_cast<std::uint16_t>(m_updateRates.size()));
  for (const auto& r : m_updateRates) {
    w.writeWstring(r.first);
    w.write(r.second);
  }
  return w.ok() && w.offset() == length ? length : 0;
}

std::uint32_t FDDdataModel::decode(const void* buffer, std::uint32_t size) {
  m_encodedLength = 0;
  // Read into a fresh model and take it over only when the whole block is sound, so that a
  // bad block leaves nothing half-replaced behind.
  FDDdataModel fresh(m_logger, m_resources);
  const std::uint32_t consumed = fresh.decodeBlock(buffer, size);
  if (consumed == 0) return 0;
  swapContents(fresh);
  m_encodedLength = consumed;
  return consumed;
}

// Reads a block into this model, which holds only what its constructor made. Every count,
// string, handle, position and mask index is checked against the bytes and tables actually
// there: the checksum of the envelopes guards against corruption, not a faulty sender.
std::uint32_t FDDdataModel::decodeBlock(const void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < 6) return 0;
  ByteReader r(buffer, size);
  std::uint16_t switches = 0, resign = 0, dimCount = 0;
  r.read(switches);
  r.read(resign);
  r.read(dimCount);
  if (resign > 5 || dimCount > kMaxDimensions) return 0;
  m_switches = switches;
  m_resignAction = resign;

  m_dimensions.reserve(dimCount);
  for (std::uint32_t i = 0; i < dimCount; ++i) {
    std::wstring name, normalization;
    DimensionInfo d;
    if (!readName(r, name) || !readName(r, normalization)) return 0;
    if (!r.read(d.upperBound) || !r.read(d.defaultLower) || !r.read(d.defaultUpper)) return 0;
    auto key = m_dimensionIndex.emplace(std::move(name), i);
    if (!key.second) return 0;  // a name stands for one dimension only
    d.name = &key.first->first;
    d.normalization = &*m_normalizations.insert(std::move(normalization)).first;
    m_dimensions.push_back(d);
  }

  // Object classes: the root first, then every class after its superclass.
  std::uint16_t classCount = 0;
  if (!r.read(classCount) || classCount == 0 || classCount > kMaxObjectClasses) return 0;
  m_objClasses.clear();
  m_objClassIndex.clear();
  m_objClasses.reserve(classCount);
  for (std::uint32_t i = 0; i < classCount; ++i) {
    std::wstring own;
    std::uint16_t links[5];
    ObjClassInfo c;
    if (!readName(r, own)) return 0;
    for (auto& l : links)
      if (!r.read(l)) return 0;
    if (!r.read(c.firstAttribute) || !r.read(c.attributeCount) || !r.read(c.sharing)) return 0;
    c.superclass = links[0];
    c.prevSibling = links[1];
    c.nextSibling = links[2];
    c.firstSubclass = links[3];
    c.lastSubclass = links[4];
    if (own.find(L'.') != std::wstring::npos) return 0;
    if (i == 0 ? (c.superclass != 0 || own != nameRootObjectClass) : c.superclass >= i) return 0;
    if (c.sharing > HLA_SHARING_PUBLISH_SUBSCRIBE || c.attributeCount > kMaxClassAttributes) return 0;
    std::wstring key = c.superclass == 0 ? own : *m_objClasses[c.superclass].name + L"." + own;
    if (i != 0 && !fullNameFits(nameRootObjectClass, key)) return 0;
    auto entry = m_objClassIndex.emplace(std::move(key), i);
    if (!entry.second) return 0;
    c.name = &entry.first->first;
    m_objClasses.push_back(c);
  }

  std::uint32_t attrCount = 0;
  // Each slot takes at least 10 bytes, which bounds what a count may reserve.
  if (!r.read(attrCount) || attrCount > kMaxAttributes || attrCount > r.remaining() / (2 + kAttributeFixed)) return 0;
  m_attributes.reserve(attrCount);
  for (std::uint32_t i = 0; i < attrCount; ++i) {
    AttributeInfo a;
    if (!readName(r, a.name)) return 0;
    if (!r.read(a.dimensionMask) || !r.read(a.transportation) || !r.read(a.ownership) || !r.read(a.order)) return 0;
    if (a.ownership > HLA_OWNERSHIP_DIVEST_ACQUIRE || a.order > 2) return 0;
    m_attributes.push_back(std::move(a));
  }

  std::uint16_t intCount = 0;
  if (!r.read(intCount) || intCount == 0 || intCount > kMaxInteractionClasses) return 0;
  m_intClasses.clear();
  m_intClassIndex.clear();
  m_intClasses.reserve(intCount);
  for (std::uint32_t i = 0; i < intCount; ++i) {
    std::wstring own;
    std::uint16_t links[5];
    InteractionClassInfo c;
    if (!readName(r, own)) return 0;
    for (auto& l : links)
      if (!r.read(l)) return 0;
    if (!r.read(c.dimensionMask) || !r.read(c.firstParameter) || !r.read(c.parameterCount) || !r.read(c.sharing) ||
        !r.read(c.transportation) || !r.read(c.order))
      return 0;
    c.superclass = links[0];
    c.prevSibling = links[1];
    c.nextSibling = links[2];
    c.firstSubclass = links[3];
    c.lastSubclass = links[4];
    if (own.find(L'.') != std::wstring::npos) return 0;
    if (i == 0 ? (c.superclass != 0 || own != nameRootInteractionClass) : c.superclass >= i) return 0;
    if (c.sharing > HLA_SHARING_PUBLISH_SUBSCRIBE || c.parameterCount > kMaxClassParameters || c.order > 2)
      return 0;
    std::wstring key = c.superclass == 0 ? own : *m_intClasses[c.superclass].name + L"." + own;
    if (i != 0 && !fullNameFits(nameRootInteractionClass, key)) return 0;
    auto entry = m_intClassIndex.emplace(std::move(key), i);
    if (!entry.second) return 0;
    c.name = &entry.first->first;
    m_intClasses.push_back(c);
  }

  std::uint32_t paramCount = 0;
  if (!r.read(paramCount) || paramCount > kMaxParameters || paramCount > r.remaining() / 2) return 0;
  m_parameters.resize(paramCount);
  for (auto& p : m_parameters)
    if (!readName(r, p.name)) return 0;

  if (!readMasks(r, m_attrMasks, dimCount) || !readMasks(r, m_intMasks, dimCount)) return 0;

  std::uint16_t transportCount = 0;
  if (!r.read(transportCount)) return 0;
  m_transportations.resize(kPredefinedTransportations);
  for (std::uint32_t i = 0; i < transportCount; ++i) {
    TransportationInfo t;
    std::uint16_t reliable = 0;
    if (!readName(r, t.name) || !r.read(reliable) || reliable > kNamedOnlyTransportation) return 0;
    t.namedOnly = reliable == kNamedOnlyTransportation;
    t.reliable = !t.namedOnly && reliable != 0;
    m_transportations.push_back(std::move(t));
  }

  std::uint16_t rateCount = 0;
  if (!r.read(rateCount)) return 0;
  for (std::uint32_t i = 0; i < rateCount; ++i) {
    std::wstring name;
    double rate = 0.0;
    if (!readName(r, name) || !r.read(rate)) return 0;
    m_updateRates.emplace_back(std::move(name), rate);
  }
  if (!r.ok()) return 0;

  // Cross-checks that need the whole block: runs inside their tables, mask indexes inside
  // their arrays, and the sibling and subclass links exactly as the superclass links make them.
  for (const auto& c : m_objClasses)
    if (c.attributeCount != 0 && std::uint64_t(c.firstAttribute) + c.attributeCount > m_attributes.size()) return 0;
  // A record holds a predefined transportation handle, or the handle of a type known by its
  // name alone (a fragment's, whose definition another module gives).
  auto storable = [this](std::uint32_t t) { return t <= 6 || isTransportationNamedOnly(t); };
  for (const auto& a : m_attributes)
    if ((a.dimensionMask != 0 && a.dimensionMask >= m_attrMasks.count()) || !storable(a.transportation)) return 0;
  for (const auto& c : m_intClasses) {
    if (!storable(c.transportation)) return 0;
    if (c.parameterCount != 0 && std::uint64_t(c.firstParameter) + c.parameterCount > m_parameters.size()) return 0;
    if (c.dimensionMask != 0 && c.dimensionMask >= m_intMasks.count()) return 0;
  }
  if (!linksConsistent(m_objClasses) || !linksConsistent(m_intClasses)) return 0;

  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
