// Life cycle, lookups and class tree walk of the data model.
#include "fdd/FDDdataModel.h"

#include <utility>

#include "fdd/FDDdataModelInternal.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;

// Keeps classes, attributes, parameters, dimensions, transportation types and update rates in flat
// tables and answers queries by handle, name or index. A class handle is its position in the
// table, with the root at 0, while dimension, transportation and update rate handles are the
// position plus one, so there 0 means none. A class record holds the start and length of its own
// run in the shared attribute or parameter table, and inherited members are found by climbing the
// superclass handles. Names are held once, as index keys that the records point at, so whatever
// copies the tables must also redirect those pointers. keepsHandlesOf compares two models built
// this way and tells whether one can stand in for the other without changing what existing handles
// mean.
const std::wstring FDDdataModel::nameTransportReliable = L"HLAreliable";
const std::wstring FDDdataModel::nameTransportBestEffort = L"HLAbestEffort";
const std::wstring FDDdataModel::nameTransportLLReliable = L"HLAlowLatencyReliable";
const std::wstring FDDdataModel::nameTransportLLBestEffort = L"HLAlowLatencyBestEffort";
const std::wstring FDDdataModel::nameTransportBVReliable = L"HLABulkVolumeReliable";
const std::wstring FDDdataModel::nameTransportBVBestEffort = L"HLABulkVolumeBestEffort";
const std::wstring FDDdataModel::nameRootObjectClass = L"HLAobjectRoot";
const std::wstring FDDdataModel::nameRootInteractionClass = L"HLAinteractionRoot";
const std::wstring FDDdataModel::nameAttrPrivToDelete = L"HLAprivilegeToDeleteObject";

namespace {

// Bounds-checked access that the handle queries build on: a handle past the end gives null, which
// each caller turns into false, 0 or an empty string.
template <typename Info>
const Info* record(const std::vector<Info>& table, std::uint32_t handle) {
  return handle < table.size() ? &table[handle] : nullptr;
}

// Class name lookup: the bare root name is 0; a leading root name and its dot are dropped.
std::uint32_t classIdByName(const std::map<std::wstring, std::uint32_t>& index, const std::wstring& root,
                            const std::wstring& name) {
  // Because 0 is also returned for a name that is not found, a caller that must tell the root from
  // an unknown class has to check the name itself.
  if (name == root) return 0;
  // With root HLAobjectRoot, "HLAobjectRoot.Vehicle.Car" is looked up as "Vehicle.Car". The dot
  // test keeps a class such as "HLAobjectRootX" whole, and the length test demands at least one
  // character after the dot, so substr yields a non-empty name.
  auto it = name.size() > root.size() + 1 && name.compare(0, root.size(), root) == 0 && name[root.size()] == L'.'
                ? index.find(name.substr(root.size() + 1))
                : index.find(name);
  return it == index.end() ? 0 : it->second;
}

// True when a is b itself or lies below b. It climbs from a until the handle is no longer above b:
// with 5 under 2 under 0, asking for (5, 2) stops at 2 and succeeds, while (5, 1) goes 5, 2, 0 and
// fails.
template <typename Info>
bool containsClass(const std::vector<Info>& table, std::uint32_t a, std::uint32_t b) {
  // A superclass has a lower handle than its subclass, so a < b settles the answer without a walk.
  // It also means that checking a alone keeps b inside the table.
  if (a >= table.size() || a < b) return false;
  while (a > b) a = table[a].superclass;  // superclass handles only decrease
  return a == b;
}

}  // namespace

// A new model already knows six transportation types and the two root classes.
FDDdataModel::FDDdataModel(Logger* logger, ResourceManager* resources) : m_logger(logger), m_resources(resources) {
  // The order fixes the handles: HLAreliable becomes 1, HLAbestEffort 2 and so on up to 6.
  // keepsHandlesOf relies on this when it starts comparing at 7, so an entry added or moved here
  // must be matched there.
  m_transportations = {{nameTransportReliable, true},     {nameTransportBestEffort, false},
                       {nameTransportLLReliable, true},   {nameTransportLLBestEffort, false},
                       {nameTransportBVReliable, true},   {nameTransportBVBestEffort, false}};
  try {
    std::uint32_t handle = 0;
    // The roots have to be the first classes added, since name lookup answers 0 for them and the
    // superclass walks stop at 0. Their sharing is passed as not given, the mark that
    // hasScaffolding and keepsHandlesOf look for.
    addObjectClass(nameRootObjectClass, true, 0, HLA_SHARING_NOT_GIVEN, 0, handle);
    addInteractionClass(nameRootInteractionClass, true, 0, HLA_SHARING_NOT_GIVEN, 0, 0, nullptr, 0, handle);
  } catch (const std::wstring&) {
    // Adding the roots to an empty model cannot conflict with anything.
  }
}

// Takes over the logger and resources too, unlike setDataModel. The roots are not added here; they
// come with the copied tables.
FDDdataModel::FDDdataModel(const FDDdataModel& other) : m_logger(other.m_logger), m_resources(other.m_resources) {
  copyFrom(other);
}

FDDdataModel::~FDDdataModel() = default;

// Replaces the contents but keeps this model's own logger and resources. Null or the model itself
// leaves everything as it was.
void FDDdataModel::setDataModel(const FDDdataModel* other) {
  if (other == nullptr || other == this) return;
  copyFrom(*other);
}

// Copies the tables first and then redirects the name pointers, which after the plain copy still
// point into the other model's maps. Left that way they would dangle once the other model is
// changed or destroyed. A new member of the model has to be added both here and in swapContents.
void FDDdataModel::copyFrom(const FDDdataModel& other) {
  m_encodedLength = other.m_encodedLength;
  m_switches = other.m_switches;
  m_resignAction = other.m_resignAction;
  m_objClassIndex = other.m_objClassIndex;
  m_objClasses = other.m_objClasses;
  m_intClassIndex = other.m_intClassIndex;
  m_intClasses = other.m_intClasses;
  m_attributes = other.m_attributes;
  m_parameters = other.m_parameters;
  m_dimensionIndex = other.m_dimensionIndex;
  m_normalizations = other.m_normalizations;
  m_dimensions = other.m_dimensions;
  m_attrMasks = other.m_attrMasks;
  m_intMasks = other.m_intMasks;
  m_transportations = other.m_transportations;
  m_updateRates = other.m_updateRates;
  // Names are held once, in the indexes and the pool: point the copied records at ours.
  for (const auto& e : m_objClassIndex)
    if (e.second < m_objClasses.size()) m_objClasses[e.second].name = &e.first;
  for (const auto& e : m_intClassIndex)
    if (e.second < m_intClasses.size()) m_intClasses[e.second].name = &e.first;
  for (const auto& e : m_dimensionIndex)
    if (e.second < m_dimensions.size()) m_dimensions[e.second].name = &e.first;
  // The old pointer is still read here to find the equal string in our own pool, so the other
  // model must be alive until this loop ends. A text that is not in the pool becomes null, which
  // getDimension reports as an empty string.
  for (auto& d : m_dimensions) {
    auto it = d.normalization ? m_normalizations.find(*d.normalization) : m_normalizations.end();
    d.normalization = it == m_normalizations.end() ? nullptr : &*it;
  }
}

// Swapping the containers keeps their nodes and elements where they are, so the records'
// name pointers stay valid.
void FDDdataModel::swapContents(FDDdataModel& other) {
  // The logger and resources are left out: they belong to the model object and not to its
  // contents.
  std::swap(m_encodedLength, other.m_encodedLength);
  std::swap(m_switches, other.m_switches);
  std::swap(m_resignAction, other.m_resignAction);
  m_objClassIndex.swap(other.m_objClassIndex);
  m_objClasses.swap(other.m_objClasses);
  m_intClassIndex.swap(other.m_intClassIndex);
  m_intClasses.swap(other.m_intClasses);
  m_attributes.swap(other.m_attributes);
  m_parameters.swap(other.m_parameters);
  m_dimensionIndex.swap(other.m_dimensionIndex);
  m_normalizations.swap(other.m_normalizations);
  m_dimensions.swap(other.m_dimensions);
  std::swap(m_attrMasks, other.m_attrMasks);
  std::swap(m_intMasks, other.m_intMasks);
  m_transportations.swap(other.m_transportations);
  m_updateRates.swap(other.m_updateRates);
}

// ---- Object classes and attributes -------------------------------------------------------

bool FDDdataModel::getObjectClass(std::uint32_t objectClass, std::wstring& name, std::uint32_t& attributeCount,
                                  std::uint32_t& sharing, std::uint32_t& superclass) const {
  // The handle is checked before anything is written, so on false the caller's variables keep
  // their values.
  const ObjClassInfo* c = record(m_objClasses, objectClass);
  if (!c) return false;
  name = c->name ? *c->name : std::wstring();
  attributeCount = c->attributeCount;
  sharing = c->sharing;
  superclass = c->superclass;
  return true;
}

std::wstring FDDdataModel::getObjectClassName(std::uint32_t objectClass) const {
  const ObjClassInfo* c = record(m_objClasses, objectClass);
  return c && c->name ? *c->name : std::wstring();
}

std::uint32_t FDDdataModel::getObjectClassId(const std::wstring& name) const {
  return classIdByName(m_objClassIndex, nameRootObjectClass, name);
}

// Gives 0 for an unknown handle as well as for a class directly under the root, so a caller
// climbing the tree should stop at 0 and start from a valid handle.
std::uint32_t FDDdataModel::getSuperclassForObjectClass(std::uint32_t objectClass) const {
  const ObjClassInfo* c = record(m_objClasses, objectClass);
  return c ? c->superclass : 0;
}

// Despite the order of the words, a is the lower class: the result is true when a equals b or
// descends from b.
bool FDDdataModel::doesObjectClassContainClass(std::uint32_t a, std::uint32_t b) const {
  return containsClass(m_objClasses, a, b);
}

// Counts only the attributes in the class's own run. For the full set a caller has to add up the
// counts along the superclass chain.
std::uint32_t FDDdataModel::getAttributeCount(std::uint32_t objectClass) const {
  const ObjClassInfo* c = record(m_objClasses, objectClass);
  return c ? c->attributeCount : 0;
}

namespace {
// Finds one member of a class's run; the two member pointers select the start and count fields, so
// attributes and parameters share the code. With a start of 10 and a count of 3, index 2 gives
// slot 12 and index 3 gives null. The index counts within the class's own run, without inherited
// members.
template <typename Info, typename Slot>
const Slot* slotOf(const std::vector<Info>& classes, const std::vector<Slot>& slots, std::uint32_t cls,
                   std::uint32_t index, std::uint32_t Info::*first, std::uint16_t Info::*count) {
  const Info* c = record(classes, cls);
  if (!c || index >= c->*count) return nullptr;
  // Added in 64 bits, because a large start plus the index could wrap in 32 bits and pass the
  // range check below with a wrong slot.
  const std::uint64_t pos = std::uint64_t(c->*first) + index;
  return pos < slots.size() ? &slots[pos] : nullptr;
}
}  // namespace

bool FDDdataModel::getAttributeProperties(std::uint32_t objectClass, std::uint32_t index, std::wstring& name,
                                          std::uint32_t& transportation, const unsigned char*& mask,
                                          std::uint32_t& ownership, std::uint32_t& order) const {
  const AttributeInfo* a = slotOf(m_objClasses, m_attributes, objectClass, index, &ObjClassInfo::firstAttribute,
                                  &ObjClassInfo::attributeCount);
  if (!a) return false;
  name = a->name;
  transportation = a->transportation;
  // A dimensionMask of 0 stands for no mask, and the caller gets null. getAvailableDimensions
  // accepts that null and gives an empty list.
  mask = a->dimensionMask ? m_attrMasks.getMask(a->dimensionMask) : nullptr;
  ownership = a->ownership;
  order = a->order;
  return true;
}

bool FDDdataModel::getAttributeProperties(std::uint32_t objectClass, std::uint32_t index, std::wstring& name,
                                          std::wstring& transportationName, std::vector<std::wstring>& dimensionNames,
                                          std::uint32_t& ownership, std::uint32_t& order) const {
  // Uses the handle form for the lookup and then turns the handles into names. On false the name
  // and dimension lists are still as the caller passed them.
  std::uint32_t transportation = 0;
  const unsigned char* mask = nullptr;
  if (!getAttributeProperties(objectClass, index, name, transportation, mask, ownership, order)) return false;
  bool reliable = false;
  getTransportation(transportation, transportationName, reliable);
  dimensionNames.clear();
  std::vector<std::uint32_t> dims;
  getAvailableDimensions(mask, dims);
  for (std::uint32_t d : dims) dimensionNames.push_back(getDimensionName(d));
  return true;
}

// This and the next two queries fetch a single field through the same slot lookup, without
// touching the mask pool.
bool FDDdataModel::getAttrName(std::uint32_t objectClass, std::uint32_t index, std::wstring& name) const {
  const AttributeInfo* a = slotOf(m_objClasses, m_attributes, objectClass, index, &ObjClassInfo::firstAttribute,
                                  &ObjClassInfo::attributeCount);
  if (!a) return false;
  name = a->name;
  return true;
}

bool FDDdataModel::getAttrOrderType(std::uint32_t objectClass, std::uint32_t index, std::uint32_t& order) const {
  const AttributeInfo* a = slotOf(m_objClasses, m_attributes, objectClass, index, &ObjClassInfo::firstAttribute,
                                  &ObjClassInfo::attributeCount);
  if (!a) return false;
  order = a->order;
  return true;
}

bool FDDdataModel::getAttrTransportationType(std::uint32_t objectClass, std::uint32_t index,
                                             std::uint32_t& transportation) const {
  const AttributeInfo* a = slotOf(m_objClasses, m_attributes, objectClass, index, &ObjClassInfo::firstAttribute,
                                  &ObjClassInfo::attributeCount);
  if (!a) return false;
  transportation = a->transportation;
  return true;
}

// Null covers three cases alike: an unknown class, an index past the run and an attribute without
// a mask.
const unsigned char* FDDdataModel::getAttributeDimensionMask(std::uint32_t objectClass, std::uint32_t index) const {
  const AttributeInfo* a = slotOf(m_objClasses, m_attributes, objectClass, index, &ObjClassInfo::firstAttribute,
                                  &ObjClassInfo::attributeCount);
  return a && a->dimensionMask ? m_attrMasks.getMask(a->dimensionMask) : nullptr;
}

// Searches the class and then its superclasses up to the root, so the nearest declaration wins.
// The index returned counts within declaringClass, not objectClass: if class 5 inherits the second
// attribute of class 2, the result is 1 with declaringClass 2, and the two must be used together.
std::uint32_t FDDdataModel::findAttributeByName(std::uint32_t objectClass, const std::wstring& name,
                                                std::uint32_t& declaringClass) const {
  if (objectClass >= m_objClasses.size()) return kNotFound;
  for (std::uint32_t c = objectClass;; c = m_objClasses[c].superclass) {
    // Set on each step, so after a failed search it holds 0, the last class tried. It is
    // meaningful only when the result is not kNotFound.
    declaringClass = c;
    const ObjClassInfo& info = m_objClasses[c];
    for (std::uint32_t i = 0; i < info.attributeCount; ++i) {
      const std::uint64_t pos = std::uint64_t(info.firstAttribute) + i;
      if (pos < m_attributes.size() && m_attributes[pos].name == name) return i;
    }
    // The root is searched before this test ends the walk. Its superclass is 0 as well, so without
    // the test the loop would go round on the root forever.
    if (c == 0) return kNotFound;
  }
}

// ---- Interaction classes and parameters --------------------------------------------------

bool FDDdataModel::getInteractionClass(std::uint32_t interactionClass, std::wstring& name,
                                       std::uint32_t& parameterCount, std::uint32_t& sharing,
                                       std::uint32_t& transportation, std::uint32_t& order,
                                       const unsigned char*& mask, std::uint32_t& superclass) const {
  const InteractionClassInfo* c = record(m_intClasses, interactionClass);
  if (!c) return false;
  name = c->name ? *c->name : std::wstring();
  parameterCount = c->parameterCount;
  sharing = c->sharing;
  // Transportation, order and dimensions are held per interaction class, whereas for object
  // classes they are held per attribute.
  transportation = c->transportation;
  order = c->order;
  mask = c->dimensionMask ? m_intMasks.getMask(c->dimensionMask) : nullptr;
  superclass = c->superclass;
  return true;
}

bool FDDdataModel::getInteractionClass(std::uint32_t interactionClass, std::wstring& name,
                                       std::uint32_t& parameterCount, std::uint32_t& sharing,
                                       std::wstring& transportationName, std::uint32_t& order,
                                       std::vector<std::wstring>& dimensionNames, std::uint32_t& superclass) const {
  // Follows the same path as the name form of getAttributeProperties: handle query first, then
  // names for the transportation and the dimensions.
  std::uint32_t transportation = 0;
  const unsigned char* mask = nullptr;
  if (!getInteractionClass(interactionClass, name, parameterCount, sharing, transportation, order, mask, superclass))
    return false;
  bool reliable = false;
  getTransportation(transportation, transportationName, reliable);
  dimensionNames.clear();
  std::vector<std::uint32_t> dims;
  getAvailableDimensions(mask, dims);
  for (std::uint32_t d : dims) dimensionNames.push_back(getDimensionName(d));
  return true;
}

std::wstring FDDdataModel::getInteractionClassName(std::uint32_t interactionClass) const {
  const InteractionClassInfo* c = record(m_intClasses, interactionClass);
  return c && c->name ? *c->name : std::wstring();
}

// As with object classes, 0 means either the root or a name that is not known.
std::uint32_t FDDdataModel::getInteractionClassId(const std::wstring& name) const {
  return classIdByName(m_intClassIndex, nameRootInteractionClass, name);
}

std::uint32_t FDDdataModel::getSuperclassForInteractionClass(std::uint32_t interactionClass) const {
  const InteractionClassInfo* c = record(m_intClasses, interactionClass);
  return c ? c->superclass : 0;
}

bool FDDdataModel::doesInteractionContainClass(std::uint32_t a, std::uint32_t b) const {
  return containsClass(m_intClasses, a, b);
}

std::uint32_t FDDdataModel::getInteractionOrderType(std::uint32_t interactionClass) const {
  const InteractionClassInfo* c = record(m_intClasses, interactionClass);
  return c ? c->order : 0;
}

// Transportation handles start at 1, so the 0 for an unknown class cannot be mistaken for a type.
std::uint32_t FDDdataModel::getInteractionTransportationType(std::uint32_t interactionClass) const {
  const InteractionClassInfo* c = record(m_intClasses, interactionClass);
  return c ? c->transportation : 0;
}

const unsigned char* FDDdataModel::getInteractionDimensionMask(std::uint32_t interactionClass) const {
  const InteractionClassInfo* c = record(m_intClasses, interactionClass);
  return c && c->dimensionMask ? m_intMasks.getMask(c->dimensionMask) : nullptr;
}

std::uint32_t FDDdataModel::getParameterCount(std::uint32_t interactionClass) const {
  const InteractionClassInfo* c = record(m_intClasses, interactionClass);
  return c ? c->parameterCount : 0;
}

bool FDDdataModel::getParameterProperties(std::uint32_t interactionClass, std::uint32_t index,
                                          std::wstring& name) const {
  const ParameterInfo* p = getParameterInfo(interactionClass, index);
  if (!p) return false;
  name = p->name;
  return true;
}

// The pointer leads straight into m_parameters, so it must not be kept across a call that adds
// parameters or replaces the contents of the model.
const FDDdataModel::ParameterInfo* FDDdataModel::getParameterInfo(std::uint32_t interactionClass,
                                                                  std::uint32_t index) const {
  return slotOf(m_intClasses, m_parameters, interactionClass, index, &InteractionClassInfo::firstParameter,
                &InteractionClassInfo::parameterCount);
}

// Works like findAttributeByName: the index returned belongs to declaringClass, which may be a
// superclass of the class asked for.
std::uint32_t FDDdataModel::findParameterByName(std::uint32_t interactionClass, const std::wstring& name,
                                                std::uint32_t& declaringClass) const {
  if (interactionClass >= m_intClasses.size()) return kNotFound;
  for (std::uint32_t c = interactionClass;; c = m_intClasses[c].superclass) {
    declaringClass = c;
    const InteractionClassInfo& info = m_intClasses[c];
    for (std::uint32_t i = 0; i < info.parameterCount; ++i) {
      const std::uint64_t pos = std::uint64_t(info.firstParameter) + i;
      if (pos < m_parameters.size() && m_parameters[pos].name == name) return i;
    }
    if (c == 0) return kNotFound;
  }
}

// ---- Dimensions ------------------------------------------------------------------------

bool FDDdataModel::getDimension(std::uint32_t dimension, std::wstring& name, std::wstring& normalization,
                                std::uint32_t& upperBound, std::uint32_t& defaultLower,
                                std::uint32_t& defaultUpper) const {
  // Handle 1 is table entry 0, so both 0 and anything above the table size are refused before the
  // subtraction below.
  if (dimension == 0 || dimension > m_dimensions.size()) return false;
  const DimensionInfo& d = m_dimensions[dimension - 1];
  name = d.name ? *d.name : std::wstring();
  normalization = d.normalization ? *d.normalization : std::wstring();
  upperBound = d.upperBound;
  defaultLower = d.defaultLower;
  defaultUpper = d.defaultUpper;
  return true;
}

std::wstring FDDdataModel::getDimensionName(std::uint32_t dimension) const {
  if (dimension == 0 || dimension > m_dimensions.size()) return std::wstring();
  const DimensionInfo& d = m_dimensions[dimension - 1];
  return d.name ? *d.name : std::wstring();
}

std::uint32_t FDDdataModel::getDimensionId(const std::wstring& name) const {
  auto it = m_dimensionIndex.find(name);
  // The index stores table positions, and the added one turns them into handles. This keeps 0 free
  // to mean not found for a dimension stored at position 0.
  return it == m_dimensionIndex.end() ? 0 : it->second + 1;
}

std::uint32_t FDDdataModel::getDimensionUpperBound(std::uint32_t dimension) const {
  if (dimension == 0 || dimension > m_dimensions.size()) return 0;
  return m_dimensions[dimension - 1].upperBound;
}

bool FDDdataModel::getDimensionDefRange(std::uint32_t dimension, std::uint32_t& lower, std::uint32_t& upper) const {
  if (dimension == 0 || dimension > m_dimensions.size()) return false;
  const DimensionInfo& d = m_dimensions[dimension - 1];
  lower = d.defaultLower;
  upper = d.defaultUpper;
  // An upper bound of 0 marks a dimension without a default range. In that case the result is
  // false although lower and upper have been written; for an unknown handle they are left alone.
  return d.defaultUpper != 0;
}

// Checks that each handle of base still means the same in this model, which may hold more entries
// at the end of its tables but not fewer or reordered ones. The first difference ends the check,
// and why then names the item concerned; on success why is empty.
bool FDDdataModel::keepsHandlesOf(const FDDdataModel& base, std::wstring& why) const {
  why.clear();
  if (m_switches != base.m_switches || m_resignAction != base.m_resignAction) {
    why = L"switches";
    return false;
  }
  std::wstring name, otherName, text, otherText;
  bool reliable = false, otherReliable = false;
  // Handles 1 to 6 are set by the constructor in a fixed order, so only later ones are compared.
  // The loop ends where base runs out: if base has 7 types and this model 8, just handle 7 is
  // checked and the extra one is accepted.
  for (std::uint32_t t = 7; base.getTransportation(t, name, reliable); ++t)
    if (!getTransportation(t, otherName, otherReliable) || otherName != name || otherReliable != reliable ||
        isTransportationNamedOnly(t) != base.isTransportationNamedOnly(t)) {
      why = name;
      return false;
    }
  double rate = 0, otherRate = 0;
  for (std::uint32_t r = 1; base.getUpdateRate(r, name, rate); ++r)
    if (!getUpdateRate(r, otherName, otherRate) || otherName != name || otherRate != rate) {
      why = name;
      return false;
    }
  // Each holds the upper bound, the default lower and the default upper of a dimension, for base
  // and for this model.
  std::uint32_t b[3] = {}, o[3] = {};
  for (std::uint32_t d = 1; base.getDimension(d, name, text, b[0], b[1], b[2]); ++d)
    if (!getDimension(d, otherName, otherText, o[0], o[1], o[2]) || otherName != name || otherText != text ||
        o[0] != b[0] || o[1] != b[1] || o[2] != b[2]) {
      why = name;
      return false;
    }
  // Dimension sets compare by handle: masks of the two models may differ in width and order.
  auto sameDimensions = [&](const unsigned char* mine, const unsigned char* theirs) {
    // A null mask gives an empty list, so an attribute without a mask equals one whose mask has no
    // dimension bit set.
    std::vector<std::uint32_t> a, c;
    getAvailableDimensions(mine, a);
    base.getAvailableDimensions(theirs, c);
    return a == c;
  };
  // With fewer classes some handle of base would have no counterpart. No single class is to blame,
  // so the root name is reported, and the loop below can index both tables by c.
  if (base.m_objClasses.size() > m_objClasses.size()) {
    why = FDDdataModel::nameRootObjectClass;
    return false;
  }
  for (std::size_t c = 0; c < base.m_objClasses.size(); ++c) {
    const ObjClassInfo& was = base.m_objClasses[c];
    const ObjClassInfo& is = m_objClasses[c];
    // Set before the tests so that any of the returns below already names the right class.
    why = *was.name;
    if (*is.name != *was.name || is.superclass != was.superclass) return false;
    // A class known only as scaffolding may have been defined since; a defined one stays.
    if (was.sharing == HLA_SHARING_NOT_GIVEN) continue;
    if (is.sharing != was.sharing || is.attributeCount != was.attributeCount) return false;
    // Runs are read as stored: both must lie inside their tables.
    if (std::size_t(was.firstAttribute) + was.attributeCount > base.m_attributes.size() ||
        std::size_t(is.firstAttribute) + is.attributeCount > m_attributes.size())
      return false;
    // Members are compared position by position, because an attribute is addressed by its index in
    // the run: the same names in another order count as a difference.
    for (std::uint32_t i = 0; i < was.attributeCount; ++i) {
      const AttributeInfo& x = base.m_attributes[was.firstAttribute + i];
      const AttributeInfo& y = m_attributes[is.firstAttribute + i];
      // Comparing transportation and dimension handles is enough here, since the earlier loops
      // have shown that those handles mean the same in both models. Those loops therefore have to
      // stay ahead of this one.
      if (x.name != y.name || x.transportation != y.transportation || x.ownership != y.ownership ||
          x.order != y.order ||
          !sameDimensions(y.dimensionMask ? m_attrMasks.getMask(y.dimensionMask) : nullptr,
                          x.dimensionMask ? base.m_attrMasks.getMask(x.dimensionMask) : nullptr))
        return false;
    }
  }
  if (base.m_intClasses.size() > m_intClasses.size()) {
    why = FDDdataModel::nameRootInteractionClass;
    return false;
  }
  for (std::size_t c = 0; c < base.m_intClasses.size(); ++c) {
    const InteractionClassInfo& was = base.m_intClasses[c];
    const InteractionClassInfo& is = m_intClasses[c];
    why = *was.name;
    if (*is.name != *was.name || is.superclass != was.superclass) return false;
    // A class that was mere scaffolding in base may have gained parameters and settings, so only
    // its name and place in the tree had to match.
    if (was.sharing == HLA_SHARING_NOT_GIVEN) continue;
    // Covers the settings held on the class itself; its parameters carry only a name to compare
    // and follow below.
    if (is.sharing != was.sharing || is.parameterCount != was.parameterCount ||
        is.transportation != was.transportation || is.order != was.order ||
        !sameDimensions(is.dimensionMask ? m_intMasks.getMask(is.dimensionMask) : nullptr,
                        was.dimensionMask ? base.m_intMasks.getMask(was.dimensionMask) : nullptr))
      return false;
    if (std::size_t(was.firstParameter) + was.parameterCount > base.m_parameters.size() ||
        std::size_t(is.firstParameter) + is.parameterCount > m_parameters.size())
      return false;
    for (std::uint32_t i = 0; i < was.parameterCount; ++i)
      if (base.m_parameters[was.firstParameter + i].name != m_parameters[is.firstParameter + i].name) return false;
  }
  // The class loops leave the last name they looked at in why, so it is cleared again for the
  // successful result.
  why.clear();
  return true;
}

// Gives the name of the first dimension, in handle order, that isNamedOnly accepts, or an empty
// string when none does.
std::wstring FDDdataModel::firstDimensionNamedOnly() const {
  for (const DimensionInfo& d : m_dimensions)
    if (isNamedOnly(d.normalization ? *d.normalization : std::wstring(), d.upperBound, d.defaultLower, d.defaultUpper))
      return d.name ? *d.name : std::wstring();
  return std::wstring();
}

// Every stored mask has at least as many bits as there are dimensions (addDimension,
// fixDimensions, decode), so reading bits 0 .. count - 1 stays inside the mask.
void FDDdataModel::getAvailableDimensions(const unsigned char* mask, std::vector<std::uint32_t>& dimensions) const {
  dimensions.clear();
  // Besides the null mask, an empty table must return here: the unsigned size minus one would
  // otherwise wrap to a huge last bit and the search would run past the mask.
  if (!mask || m_dimensions.empty()) return;
  // Starts one before bit 0 so that the first dimension is found too. Bit n stands for handle n +
  // 1: a mask with bits 0 and 2 set gives the list 1, 3.
  int bit = -1;
  while (getNextSetBit(mask, bit, static_cast<unsigned>(m_dimensions.size() - 1)))
    dimensions.push_back(static_cast<std::uint32_t>(bit) + 1);
}

// Narrows the mask's dimensions to those with a default range, by the same test on defaultUpper
// that getDimensionDefRange uses.
void FDDdataModel::getDefaultSpace(const unsigned char* mask, std::vector<std::uint32_t>& dimensions) const {
  getAvailableDimensions(mask, dimensions);
  std::vector<std::uint32_t> kept;
  for (std::uint32_t d : dimensions)
    if (m_dimensions[d - 1].defaultUpper != 0) kept.push_back(d);
  dimensions.swap(kept);
}

// ---- Transportation types and update rates --------------------------------------------

std::uint32_t FDDdataModel::getTransportationType(const std::wstring& name) const {
  for (std::size_t i = 0; i < m_transportations.size(); ++i)
    if (m_transportations[i].name == name) return static_cast<std::uint32_t>(i + 1);
  return 0;
}

bool FDDdataModel::getTransportation(std::uint32_t handle, std::wstring& name, bool& reliable) const {
  if (handle == 0 || handle > m_transportations.size()) return false;
  name = m_transportations[handle - 1].name;
  reliable = m_transportations[handle - 1].reliable;
  return true;
}

// Handle 0 and handles past the table give false, so the result of getTransportationType can be
// passed in unchecked, as describeTransportationUser does.
bool FDDdataModel::isTransportationNamedOnly(std::uint32_t handle) const {
  return handle != 0 && handle <= m_transportations.size() && m_transportations[handle - 1].namedOnly;
}

bool FDDdataModel::hasTransportationNamedOnly() const {
  for (const TransportationInfo& t : m_transportations)
    if (t.namedOnly) return true;
  return false;
}

std::wstring FDDdataModel::firstTransportationNamedOnly() const {
  for (const TransportationInfo& t : m_transportations)
    if (t.namedOnly) return t.name;
  return std::wstring();
}

// Describes the first user of the named type for a message, looking at attributes before
// interactions. The result is empty when the name is unknown, when the type is not known by name
// alone or when nothing uses it.
std::wstring FDDdataModel::describeTransportationUser(const std::wstring& name) const {
  // Only a type known by its name alone keeps its own handle in the records that use it.
  const std::uint32_t stored = getTransportationType(name);
  if (!isTransportationNamedOnly(stored)) return std::wstring();
  for (const ObjClassInfo& c : m_objClasses)
    for (std::uint32_t i = 0; i < c.attributeCount; ++i) {
      const std::size_t slot = std::size_t(c.firstAttribute) + i;
      if (slot < m_attributes.size() && m_attributes[slot].transportation == stored && !m_attributes[slot].name.empty())
        return Logger::wsprintf_(m_resources, msg::ATTRIBUTE_USER, m_attributes[slot].name.c_str(), c.name->c_str());
    }
  // Scaffolding classes are passed over, so the transportation in their records does not count as
  // a use.
  for (const InteractionClassInfo& c : m_intClasses)
    if (c.sharing != HLA_SHARING_NOT_GIVEN && c.transportation == stored)
      return Logger::wsprintf_(m_resources, msg::INTERACTION_USER, c.name->c_str());
  return std::wstring();
}

bool FDDdataModel::getUpdateRate(std::uint32_t handle, std::wstring& name, double& rate) const {
  if (handle == 0 || handle > m_updateRates.size()) return false;
  name = m_updateRates[handle - 1].first;
  rate = m_updateRates[handle - 1].second;
  return true;
}

std::wstring FDDdataModel::getUpdateRateName(std::uint32_t handle) const {
  if (handle == 0 || handle > m_updateRates.size()) return std::wstring();
  return m_updateRates[handle - 1].first;
}

// Returns the handle and delivers the rate through the parameter. An unknown name gives handle 0
// and sets the rate to 0.0, so the handle is what tells a miss from a stored rate of zero.
std::uint32_t FDDdataModel::getUpdateRateValue(const std::wstring& name, double& rate) const {
  for (std::size_t i = 0; i < m_updateRates.size(); ++i)
    if (m_updateRates[i].first == name) {
      rate = m_updateRates[i].second;
      return static_cast<std::uint32_t>(i + 1);
    }
  rate = 0.0;
  return 0;
}

// Gives 0.0 for an unknown handle; getUpdateRate is the form that reports the miss separately.
double FDDdataModel::getUpdateRateValue(std::uint32_t handle) const {
  if (handle == 0 || handle > m_updateRates.size()) return 0.0;
  return m_updateRates[handle - 1].second;
}

// One class of either kind whose sharing is still not given is enough for true, and the roots are
// checked like the others.
bool FDDdataModel::hasScaffolding() const {
  for (const auto& c : m_objClasses)
    if (c.sharing == HLA_SHARING_NOT_GIVEN) return true;
  for (const auto& c : m_intClasses)
    if (c.sharing == HLA_SHARING_NOT_GIVEN) return true;
  return false;
}

// ---- Class tree walk -------------------------------------------------------------------

std::uint32_t FDDdataModel::getNextObjectClassInTree(ClassTreeWalker& walker) const {
  return fddimpl::nextInTree(m_objClasses, walker);
}

std::uint32_t FDDdataModel::getNextInteractionClassInTree(ClassTreeWalker& walker) const {
  return fddimpl::nextInTree(m_intClasses, walker);
}

}  // namespace zorv
