// Build operations of the data model: the add and set operations, the table limits and the
// sizing of the dimension masks.
#include <algorithm>
#include <cstring>
#include <string>

#include "fdd/FDDdataModel.h"
#include "fdd/FDDdataModelInternal.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;

namespace {

// Build errors travel as the formatted numbered text, thrown by value.
template <typename... Args>
[[noreturn]] void fail(ResourceManager* resources, unsigned number, Args... args) {
  // Throws the value that wsprintf_ returns, so a handler has to catch that type. Control does not
  // come back from here, which is why bool functions below can end in a fail without a return.
  throw Logger::wsprintf_(resources, number, args...);
}

// The returned temporary lives until the end of the calling statement, so the c_str() taken from
// it stays valid while fail formats the text.
std::wstring handleText(std::uint32_t handle) { return std::to_wstring(handle); }

// Index of an equal stored mask, or of the mask appended; index 0 stays the empty mask.
std::uint32_t storeMask(BitmaskArray& masks, const unsigned char* mask) {
  // The empty mask has to go in before the first real one. Otherwise a real mask would get index
  // 0, which sameMask reads as "no dimensions".
  if (masks.count() == 0) masks.addEmptyMask();
  return masks.includeMask(mask);
}

}  // namespace

// ---- Sizing -----------------------------------------------------------------------------

void FDDdataModel::prepareToAddData(std::uint32_t objectClasses, std::uint32_t interactionClasses,
                                    std::uint32_t attributes, std::uint32_t parameters, std::uint32_t dimensions,
                                    std::uint32_t updateRates) {
  m_encodedLength = 0;
  // Reservations are hints; a hint beyond a table's limit only reserves up to the limit.
  auto room = [](std::size_t size, std::uint32_t more, std::uint32_t limit) {
    // With 10 entries, 5 more and a limit of 12 the result is min(15, 12) = 12. A table already
    // past its limit yields its own size, so the reserve changes nothing.
    return std::min<std::size_t>(size + more, std::max<std::size_t>(size, limit));
  };
  m_objClasses.reserve(room(m_objClasses.size(), objectClasses, kMaxObjectClasses));
  m_intClasses.reserve(room(m_intClasses.size(), interactionClasses, kMaxInteractionClasses));
  m_attributes.reserve(room(m_attributes.size(), attributes, kMaxAttributes));
  m_parameters.reserve(room(m_parameters.size(), parameters, kMaxParameters));
  m_updateRates.reserve(room(m_updateRates.size(), updateRates, 65535));
  if (dimensions != 0) {
    m_dimensions.reserve(room(m_dimensions.size(), dimensions, kMaxDimensions));
    // An attribute or interaction class brings at most one new mask, and equal masks share an
    // index, so these counts are upper bounds for the masks to come.
    const std::uint32_t extra[2] = {std::min(attributes, kMaxAttributes), std::min(interactionClasses, kMaxInteractionClasses)};
    BitmaskArray* arrays[2] = {&m_attrMasks, &m_intMasks};
    for (int i = 0; i < 2; ++i) {
      BitmaskArray& a = *arrays[i];
      // The width counts dimensions, those already provided for plus the new ones, capped at the
      // limit: 10 and 5 ask for 15.
      const std::uint32_t width = std::min(a.width() + dimensions, kMaxDimensions);
      if (a.count() == 0) {
        // The extra place is for the empty mask at index 0, which is added at once. A table that
        // already holds masks has it in its count, so the other branch needs no extra.
        a.setCapacity(width, extra[i] + 1);
        a.addEmptyMask();
      } else {
        a.setCapacity(width, a.count() + extra[i]);
      }
    }
  }
}

// Sets the mask width by the dimensions really stored instead of the estimate used in
// prepareToAddData, so call it once the dimensions have been added.
void FDDdataModel::fixDimensions() {
  const std::uint32_t d = static_cast<std::uint32_t>(m_dimensions.size());
  m_attrMasks.setCapacity(d, 0);
  m_intMasks.setCapacity(d, 0);
}

// ---- Dimensions, transportation types, update rates -------------------------------------

bool FDDdataModel::addDimension(const std::wstring& name, const std::wstring& normalization, std::uint32_t upperBound,
                                std::uint32_t defaultLower, std::uint32_t defaultUpper) {
  // The result tells whether the model changed: true for a new or completed entry, false when the
  // stored one already agrees. A contradiction throws. The other add and set operations follow the
  // same convention.
  auto it = m_dimensionIndex.find(name);
  if (it != m_dimensionIndex.end()) {
    DimensionInfo& d = m_dimensions[it->second];
    if (d.normalization && *d.normalization == normalization && d.upperBound == upperBound &&
        d.defaultLower == defaultLower && d.defaultUpper == defaultUpper)
      return false;
    // A module may name a dimension that another module defines: the name alone meets any
    // definition, and a definition completes a dimension known by its name alone.
    if (isNamedOnly(normalization, upperBound, defaultLower, defaultUpper)) return false;
    // Reached when the new data is a full definition that differs from the stored one. If the
    // stored entry is a bare name it is filled in place, so its position, and with it the bit it
    // owns in stored masks, stays the same.
    if (isNamedOnly(d.normalization ? *d.normalization : std::wstring(), d.upperBound, d.defaultLower,
                    d.defaultUpper)) {
      d.normalization = &*m_normalizations.insert(normalization).first;
      d.upperBound = upperBound;
      d.defaultLower = defaultLower;
      d.defaultUpper = defaultUpper;
      return true;
    }
    fail(m_resources, msg::DIMENSION_REDEFINED, name.c_str());
  }
  // Checked before the index is touched, so a refused dimension leaves no name pointing at a
  // position that does not exist.
  if (m_dimensions.size() >= kMaxDimensions) fail(m_resources, msg::TOO_MANY_DIMENSIONS, kMaxDimensions);
  const std::uint32_t position = static_cast<std::uint32_t>(m_dimensions.size());
  // The record keeps pointers to the name in the index and to the text in the normalization set
  // instead of copies. Both containers must therefore keep their elements in place while they
  // grow, and entries must not be erased while a record uses them.
  auto key = m_dimensionIndex.emplace(name, position).first;
  auto text = m_normalizations.insert(normalization).first;
  DimensionInfo d;
  d.name = &key->first;
  d.normalization = &*text;
  d.upperBound = upperBound;
  d.defaultLower = defaultLower;
  d.defaultUpper = defaultUpper;
  m_dimensions.push_back(d);
  // Keep every stored mask wide enough for all dimensions, so that reading a mask's bits up
  // to the dimension count never leaves it, even for a builder that reserved too little.
  for (BitmaskArray* a : {&m_attrMasks, &m_intMasks})
    if (a->width() < m_dimensions.size()) a->setCapacity(static_cast<unsigned>(m_dimensions.size()), 0);
  return true;
}

bool FDDdataModel::addTransportation(const std::wstring& name, bool reliable) {
  // Handles are one-based positions in m_transportations, and 0 means the name is unknown.
  const std::uint32_t handle = getTransportationType(name);
  if (handle != 0) {
    if (handle <= 6) return false;  // the predefined types keep their own reliability
    TransportationInfo& t = m_transportations[handle - 1];
    if (t.namedOnly) {
      // The definition of a type used so far by its name: what uses it now knows whether it
      // travels reliably.
      t.reliable = reliable;
      // The flag and the reliability must be set before the call below: while namedOnly holds,
      // reduceTransportation returns the handle itself and nothing would be replaced. For a
      // reliable type with handle 9, each attribute and interaction class holding 9 is changed to
      // 1.
      t.namedOnly = false;
      const std::uint16_t reduced = static_cast<std::uint16_t>(reduceTransportation(handle));
      for (AttributeInfo& a : m_attributes)
        if (a.transportation == handle) a.transportation = reduced;
      for (InteractionClassInfo& c : m_intClasses)
        if (c.transportation == handle) c.transportation = reduced;
      return true;
    }
    // Repeating the same definition is harmless, but a different reliability for a defined type is
    // a conflict.
    if (t.reliable == reliable) return false;
    fail(m_resources, msg::TRANSPORTATION_REDEFINED, name.c_str());
  }
  m_transportations.push_back({name, reliable, false});
  return true;
}

bool FDDdataModel::addTransportationName(const std::wstring& name) {
  if (getTransportationType(name) != 0) return false;  // a name meets any definition
  // The reliability is a placeholder until addTransportation supplies the definition and clears
  // the last flag.
  m_transportations.push_back({name, false, true});
  return true;
}

bool FDDdataModel::addUpdateRate(const std::wstring& name, double rate) {
  for (const auto& r : m_updateRates)
    if (r.first == name) {
      // The rates are compared exactly, without tolerance, so the same name with 10.0 and 10.001
      // is a conflict.
      if (r.second == rate) return false;
      fail(m_resources, msg::UPDATE_RATE_REDEFINED, name.c_str());
    }
  m_updateRates.emplace_back(name, rate);
  return true;
}

// Folds a handle into the form that classes store: 1 to 6 stay, as does 0, a defined further type
// becomes 1 if reliable and 2 if not, and a handle beyond the table becomes 2. Redefinition checks
// compare the folded values, so two further types of equal reliability count as the same.
std::uint32_t FDDdataModel::reduceTransportation(std::uint32_t handle) const {
  if (handle <= 6) return handle;
  if (handle > m_transportations.size()) return 2;
  const TransportationInfo& t = m_transportations[handle - 1];
  // A type known by its name alone stays itself until its definition comes (addTransportation).
  if (t.namedOnly) return handle;
  return t.reliable ? 1 : 2;
}

// The buffer must hold at least bytesPerMask() bytes of the attribute masks. The dimensions named
// must have been added before, at least by name, or the call throws. A name listed twice just sets
// its bit again.
void FDDdataModel::fillAvailableDimMask(unsigned char* mask, const std::vector<std::wstring>& dimensionNames) const {
  std::memset(mask, 0, m_attrMasks.bytesPerMask());
  for (const auto& name : dimensionNames) {
    const std::uint32_t d = getDimensionId(name);
    if (d == 0) fail(m_resources, msg::UNKNOWN_DIMENSION, name.c_str());
    // Dimension ids start at 1 and bits at 0, so the first dimension sets bit 0 and the ninth sets
    // bit 8.
    setBitToBitmask(mask, d - 1, true);
  }
}

// A mask without set bits stands for "no dimensions" (mask index 0).
const unsigned char* FDDdataModel::normalizedMask(const unsigned char* mask, const BitmaskArray& masks) const {
  // The result is either null or the caller's own pointer, not a copy, so it is valid as long as
  // the caller's buffer. A non-null mask must have bytesPerMask() readable bytes.
  if (!mask) return nullptr;
  for (unsigned i = 0; i < masks.bytesPerMask(); ++i)
    if (mask[i]) return mask;
  return nullptr;
}

bool FDDdataModel::sameMask(std::uint32_t stored, const unsigned char* mask, const BitmaskArray& masks) const {
  // Expects a mask that went through normalizedMask. An all-zero mask passed directly would be
  // reported as different from a stored index 0, although both mean no dimensions.
  if (!mask) return stored == 0;
  return stored != 0 && masks.equal(stored, mask);
}

// ---- Object classes and attributes -------------------------------------------------------

bool FDDdataModel::addObjectClass(const std::wstring& name, bool qualified, std::uint32_t attributeCount,
                                  std::uint32_t sharing, std::uint32_t superclass, std::uint32_t& handle) {
  // The superclass must already be there (the root is added to the empty table as its own).
  if (superclass >= m_objClasses.size() && !(superclass == 0 && m_objClasses.empty()))
    fail(m_resources, msg::OBJECT_CLASS_REDEFINED, name.c_str());
  // A class directly under the root keeps its bare name, while a deeper one gets the full name of
  // its superclass in front: "B" under "A" becomes "A.B". A qualified name is taken to be complete
  // already.
  const std::wstring key =
      (superclass == 0 || qualified) ? name : *m_objClasses[superclass].name + L"." + name;
  // Tested ahead of the lookup, so the limit also applies to a class that exists, and before the
  // count is narrowed to 16 bits.
  if (attributeCount > kMaxClassAttributes) fail(m_resources, msg::TOO_MANY_CLASS_ATTRIBUTES, key.c_str());

  // Appends one contiguous run of unnamed slots, which fillAttributeSlot later fills. With 40
  // attributes in the table, a class with 3 gets slots 40 to 42. The resize may move the table, so
  // no reference to an attribute may be held across it.
  auto reserveRun = [this, attributeCount](ObjClassInfo& c) {
    c.attributeCount = static_cast<std::uint16_t>(attributeCount);
    if (attributeCount != 0) {
      c.firstAttribute = static_cast<std::uint32_t>(m_attributes.size());
      m_attributes.resize(m_attributes.size() + attributeCount);
    }
  };

  auto it = m_objClassIndex.find(key);
  if (it == m_objClassIndex.end()) {
    // Both limits are tested before the index or a table changes, so a refused class leaves the
    // model as it was.
    if (m_objClasses.size() >= kMaxObjectClasses) fail(m_resources, msg::TOO_MANY_OBJECT_CLASSES, kMaxObjectClasses);
    if (m_attributes.size() + attributeCount > kMaxAttributes)
      fail(m_resources, msg::TOO_MANY_ATTRIBUTES, kMaxAttributes);
    handle = static_cast<std::uint32_t>(m_objClasses.size());
    it = m_objClassIndex.emplace(key, handle).first;
    ObjClassInfo c;
    c.name = &it->first;
    c.sharing = static_cast<std::uint16_t>(sharing);
    // Scaffolding gets no slots, whatever count was passed. They are reserved when a later call
    // brings the sharing.
    if (sharing != HLA_SHARING_NOT_GIVEN) reserveRun(c);
    m_objClasses.push_back(c);
    // The link step works on the table by handle, so the record has to be stored first.
    fddimpl::linkUnderSuperclass(m_objClasses, handle, superclass);
    return true;
  }

  // The handle is set before the comparisons, so the caller gets it even when the result is false.
  handle = it->second;
  ObjClassInfo& c = m_objClasses[handle];
  if (sharing == HLA_SHARING_NOT_GIVEN) return false;  // scaffolding never changes a class
  // A class known so far as scaffolding is now defined. Its handle and its place under the
  // superclass stay, and its slots go to the end of the attribute table.
  if (c.sharing == HLA_SHARING_NOT_GIVEN) {
    if (m_attributes.size() + attributeCount > kMaxAttributes) fail(m_resources, msg::TOO_MANY_ATTRIBUTES, kMaxAttributes);
    c.sharing = static_cast<std::uint16_t>(sharing);
    reserveRun(c);
    return true;
  }
  // Only the count and the sharing are compared here; differences in the attributes themselves
  // come to light in fillAttributeSlot.
  if (c.attributeCount == attributeCount && c.sharing == sharing) return false;
  fail(m_resources, msg::OBJECT_CLASS_REDEFINED, key.c_str());
}

bool FDDdataModel::setAttributeProperties(std::uint32_t objectClass, const std::wstring& name,
                                          const std::wstring& transportationName,
                                          const std::vector<std::wstring>& dimensionNames, std::uint32_t ownership,
                                          std::uint32_t order) {
  if (objectClass >= m_objClasses.size())
    fail(m_resources, msg::OBJECT_CLASS_REDEFINED, handleText(objectClass).c_str());
  const std::uint32_t transportation = getTransportationType(transportationName);
  if (transportation == 0)
    fail(m_resources, msg::UNKNOWN_ATTRIBUTE_TRANSPORTATION, name.c_str(), m_objClasses[objectClass].name->c_str());
  unsigned char mask[kMaxMaskBytes] = {};
  const unsigned char* maskPtr = nullptr;
  if (!dimensionNames.empty()) {
    // An empty name list leaves the pointer null, which is stored as index 0.
    fillAvailableDimMask(mask, dimensionNames);
    maskPtr = mask;
  }
  return fillAttributeSlot(objectClass, name, reduceTransportation(transportation), maskPtr, ownership, order);
}

// Variant for callers that already have a handle and a mask. The mask may be null for no
// dimensions, and its bits must follow the positions of this model's dimensions.
bool FDDdataModel::setAttributeProperties(std::uint32_t objectClass, const std::wstring& name,
                                          std::uint32_t transportation, const unsigned char* mask,
                                          std::uint32_t ownership, std::uint32_t order) {
  if (objectClass >= m_objClasses.size())
    fail(m_resources, msg::OBJECT_CLASS_REDEFINED, handleText(objectClass).c_str());
  return fillAttributeSlot(objectClass, name, reduceTransportation(transportation), mask, ownership, order);
}

bool FDDdataModel::fillAttributeSlot(std::uint32_t objectClass, const std::wstring& name,
                                     std::uint32_t transportation, const unsigned char* mask,
                                     std::uint32_t ownership, std::uint32_t order) {
  const ObjClassInfo& c = m_objClasses[objectClass];
  // A class without sharing is scaffolding and keeps no attribute slots: say so, rather than
  // that it has no slot left.
  if (c.sharing == HLA_SHARING_NOT_GIVEN) fail(m_resources, msg::OBJECT_CLASS_SHARING_MISSING, c.name->c_str());
  // Brings an all-zero mask and a null one to the same form, so that both are stored as index 0
  // and compare as equal.
  mask = normalizedMask(mask, m_attrMasks);
  for (std::uint32_t i = 0; i < c.attributeCount; ++i) {
    AttributeInfo& slot = m_attributes[c.firstAttribute + i];
    // An empty name marks a free slot. Slots fill from the front, so the first free one proves
    // that the name is not further on, and the search can stop there.
    if (slot.name.empty()) {
      slot.name = name;
      slot.dimensionMask = mask ? storeMask(m_attrMasks, mask) : 0;
      slot.transportation = static_cast<std::uint16_t>(transportation);
      slot.ownership = static_cast<std::uint8_t>(ownership);
      slot.order = static_cast<std::uint8_t>(order);
      return true;
    }
    if (slot.name == name) {
      // The transportation was folded by both callers, as the stored one was, so like is compared
      // with like.
      if (sameMask(slot.dimensionMask, mask, m_attrMasks) && slot.ownership == ownership &&
          slot.transportation == transportation && slot.order == order)
        return false;
      fail(m_resources, msg::ATTRIBUTE_REDEFINED, name.c_str(), c.name->c_str());
    }
  }
  // All slots are taken by other names, for example a third attribute for a class declared with 2.
  fail(m_resources, msg::OBJECT_CLASS_REDEFINED, c.name->c_str());
}

// ---- Interaction classes and parameters --------------------------------------------------

bool FDDdataModel::addInteractionClass(const std::wstring& name, std::uint32_t parameterCount, std::uint32_t sharing,
                                       const std::wstring& transportationName, std::uint32_t order,
                                       const std::vector<std::wstring>& dimensionNames, std::uint32_t superclass,
                                       std::uint32_t& handle) {
  if (parameterCount > kMaxClassParameters) fail(m_resources, msg::TOO_MANY_CLASS_PARAMETERS, name.c_str());
  std::uint32_t transportation = 0;
  unsigned char mask[kMaxMaskBytes] = {};
  const unsigned char* maskPtr = nullptr;
  // For scaffolding the transportation and dimension names are not looked up, so unknown ones do
  // not throw. Transportation stays 0, which reduceTransportation passes through.
  if (sharing != HLA_SHARING_NOT_GIVEN) {
    transportation = getTransportationType(transportationName);
    if (transportation == 0) fail(m_resources, msg::UNKNOWN_INTERACTION_TRANSPORTATION, name.c_str());
    if (!dimensionNames.empty()) {
      fillAvailableDimMask(mask, dimensionNames);
      maskPtr = mask;
    }
  }
  return addInteractionRecord(name, false, parameterCount, sharing, transportation, order, maskPtr, superclass,
                              handle);
}

bool FDDdataModel::addInteractionClass(const std::wstring& name, bool qualified, std::uint32_t parameterCount,
                                       std::uint32_t sharing, std::uint32_t transportation, std::uint32_t order,
                                       const unsigned char* mask, std::uint32_t superclass, std::uint32_t& handle) {
  if (parameterCount > kMaxClassParameters) fail(m_resources, msg::TOO_MANY_CLASS_PARAMETERS, name.c_str());
  return addInteractionRecord(name, qualified, parameterCount, sharing, transportation, order, mask, superclass,
                              handle);
}

// Common end of both addInteractionClass variants. It follows the steps of addObjectClass, but
// transportation, order and dimensions belong to the class itself and are stored and compared
// here.
bool FDDdataModel::addInteractionRecord(const std::wstring& name, bool qualified, std::uint32_t parameterCount,
                                        std::uint32_t sharing, std::uint32_t transportation, std::uint32_t order,
                                        const unsigned char* mask, std::uint32_t superclass,
                                        std::uint32_t& handle) {
  if (superclass >= m_intClasses.size() && !(superclass == 0 && m_intClasses.empty()))
    fail(m_resources, msg::INTERACTION_CLASS_REDEFINED, name.c_str());
  // Folded and normalized before anything is stored or compared, since the records hold these
  // forms. Otherwise adding the same class twice could look like a redefinition.
  transportation = reduceTransportation(transportation);
  mask = normalizedMask(mask, m_intMasks);
  const std::wstring key =
      (superclass == 0 || qualified) ? name : *m_intClasses[superclass].name + L"." + name;

  // Fills a new record or completes a scaffolding one. It enlarges the parameter table without a
  // test of its own, so the caller must have checked kMaxParameters first.
  auto define = [&](InteractionClassInfo& c) {
    c.sharing = static_cast<std::uint16_t>(sharing);
    c.dimensionMask = mask ? storeMask(m_intMasks, mask) : 0;
    c.transportation = static_cast<std::uint16_t>(transportation);
    c.order = static_cast<std::uint16_t>(order);
    c.parameterCount = static_cast<std::uint16_t>(parameterCount);
    if (parameterCount != 0) {
      c.firstParameter = static_cast<std::uint32_t>(m_parameters.size());
      m_parameters.resize(m_parameters.size() + parameterCount);
    }
  };

  auto it = m_intClassIndex.find(key);
  if (it == m_intClassIndex.end()) {
    // As with object classes, the limits come before the first change to the index or the tables.
    if (m_intClasses.size() >= kMaxInteractionClasses)
      fail(m_resources, msg::TOO_MANY_INTERACTION_CLASSES, kMaxInteractionClasses);
    if (m_parameters.size() + parameterCount > kMaxParameters)
      fail(m_resources, msg::TOO_MANY_PARAMETERS, kMaxParameters);
    handle = static_cast<std::uint32_t>(m_intClasses.size());
    it = m_intClassIndex.emplace(key, handle).first;
    InteractionClassInfo c;
    c.name = &it->first;
    if (sharing != HLA_SHARING_NOT_GIVEN) define(c);
    m_intClasses.push_back(c);
    fddimpl::linkUnderSuperclass(m_intClasses, handle, superclass);
    return true;
  }

  handle = it->second;
  InteractionClassInfo& c = m_intClasses[handle];
  // Scaffolding for a class that exists just returns its handle, whether or not that class is
  // defined.
  if (sharing == HLA_SHARING_NOT_GIVEN) return false;
  if (c.sharing == HLA_SHARING_NOT_GIVEN) {
    if (m_parameters.size() + parameterCount > kMaxParameters) fail(m_resources, msg::TOO_MANY_PARAMETERS, kMaxParameters);
    define(c);
    return true;
  }
  // Parameter names are not part of this comparison; setParameterProperties matches them one by
  // one afterwards.
  if (sameMask(c.dimensionMask, mask, m_intMasks) && c.parameterCount == parameterCount && c.sharing == sharing &&
      c.transportation == transportation && c.order == order)
    return false;
  fail(m_resources, msg::INTERACTION_CLASS_REDEFINED, key.c_str());
}

// Gives the next free parameter slot its name. A parameter has nothing else to set here, so a name
// already present counts as agreement and returns false instead of being compared further.
bool FDDdataModel::setParameterProperties(std::uint32_t interactionClass, const std::wstring& name) {
  if (interactionClass >= m_intClasses.size())
    fail(m_resources, msg::INTERACTION_CLASS_REDEFINED, handleText(interactionClass).c_str());
  const InteractionClassInfo& c = m_intClasses[interactionClass];
  if (c.sharing == HLA_SHARING_NOT_GIVEN)
    fail(m_resources, msg::INTERACTION_CLASS_SHARING_MISSING, c.name->c_str());
  for (std::uint32_t i = 0; i < c.parameterCount; ++i) {
    ParameterInfo& slot = m_parameters[c.firstParameter + i];
    if (slot.name.empty()) {
      slot.name = name;
      return true;
    }
    if (slot.name == name) return false;
  }
  // Reached when the class has no slot left for a new name, including a class declared with 0
  // parameters.
  fail(m_resources, msg::INTERACTION_CLASS_REDEFINED, c.name->c_str());
}

}  // namespace zorv
