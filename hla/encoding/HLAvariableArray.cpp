// HLAvariableArray: a 4-octet big-endian count, then the elements, each padded to the
// element boundary counted from the array's first octet (the count included).
#include <RTI/encoding/HLAvariableArray.h>

#include <cstdint>
#include <typeinfo>

#include "hla/encoding/EncodingSupport.h"

namespace rti1516e {

using zorv::enc::pad;
using zorv::enc::throwEncoder;

// Keeps a growable list of elements of one type, encoded as a count followed by the padded
// elements. The prototype, cloned at construction, serves twice: elements added or set must be of
// its type, and decoding clones it to make elements still lacking. Entries are owned clones or
// borrowed pointers, and the owned flag decides what gets deleted. Length, encoding and decoding
// start their offset at 4, after the count, and must pad identically. An empty array is valid and
// encodes to the count alone.
class HLAvariableArrayImplementation {
 public:
  struct DataElemProp {
    DataElement* element;
    bool owned;
  };

  DataElement* prototype = nullptr;
  std::vector<DataElemProp> elements;
  // Taken from the prototype at construction and used to pad each element; the elements themselves
  // are not asked for theirs.
  unsigned elementBoundary = 1;

  ~HLAvariableArrayImplementation() {
    for (DataElemProp& e : elements)
      if (e.owned) delete e.element;
    delete prototype;
  }

  // The element list grows in steps of 8.
  void append(DataElement* element, bool owned) {
    if (elements.size() == elements.capacity()) elements.reserve(elements.capacity() + 8);
    elements.push_back(DataElemProp{element, owned});
  }

  // The new element is in place before the old owned one goes (replacing an element by itself).
  void replace(size_t i, DataElement* element, bool owned) {
    DataElemProp& e = elements[i];
    DataElement* old = e.owned ? e.element : nullptr;
    e.element = element;
    e.owned = owned;
    delete old;
  }

  // Entries have no destructor of their own, so owned elements are deleted before resize drops
  // them; borrowed ones are merely forgotten.
  void truncate(size_t n) {
    for (size_t i = n; i < elements.size(); ++i)
      if (elements[i].owned) delete elements[i].element;
    elements.resize(n);
  }
};

HLAvariableArray::HLAvariableArray(const DataElement& protoType) : _impl(new HLAvariableArrayImplementation) {
  try {
    _impl->prototype = protoType.clone().release();
    _impl->elementBoundary = protoType.getOctetBoundary();
  } catch (...) {
    delete _impl;
    throw;
  }
}

HLAvariableArray::HLAvariableArray(HLAvariableArray const& rhs)
    : DataElement(), _impl(new HLAvariableArrayImplementation) {
  try {
    _impl->prototype = rhs._impl->prototype->clone().release();
    _impl->elementBoundary = rhs._impl->elementBoundary;
    _impl->elements.reserve(rhs._impl->elements.size());
    for (const auto& e : rhs._impl->elements) _impl->elements.push_back({e.element->clone().release(), true});
  } catch (...) {
    delete _impl;
    throw;
  }
}

HLAvariableArray::~HLAvariableArray() { delete _impl; }

RTI_UNIQUE_PTR<DataElement> HLAvariableArray::clone() const {
  return RTI_UNIQUE_PTR<DataElement>(new HLAvariableArray(*this));
}

VariableLengthData HLAvariableArray::encode() const { return zorv::enc::encodeToData(*this); }

void HLAvariableArray::encode(VariableLengthData& inData) const {
  // The encoding is finished before inData is touched, so a throw while encoding leaves inData as
  // it was.
  VariableLengthData data = zorv::enc::encodeToData(*this);
  inData.setData(data.data(), data.size());
}

void HLAvariableArray::encodeInto(std::vector<Octet>& buffer) const {
  const auto& elements = _impl->elements;
  const size_t n = elements.size();
  std::vector<std::uint32_t> pads(n, 0);
  size_t total = 4;
  for (size_t i = 0; i < n; ++i) {
    // The first element is padded too, since the count stands before it. With boundary 8 and
    // 8-octet elements, pad(4, 8) = 4 puts the first at offset 8 and the total at 16; the second
    // needs no padding and ends at 24.
    pads[i] = static_cast<std::uint32_t>(pad(total, _impl->elementBoundary));
    total += pads[i] + elements[i].element->getEncodedLength();
  }
  zorv::enc::reserveFor(buffer, total);
  zorv::enc::appendU32BE(buffer, static_cast<std::uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    zorv::enc::appendZeros(buffer, pads[i]);
    elements[i].element->encodeInto(buffer);
  }
}

void HLAvariableArray::decode(VariableLengthData const& inData) { zorv::enc::decodeFromData(*this, inData); }

size_t HLAvariableArray::decodeFrom(std::vector<Octet> const& buffer, size_t index) {
  const size_t size = buffer.size();
  if (index >= size) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (size - index < 4) throwEncoder(zorv::enc::kInvalidEncoding);
  const size_t n = zorv::enc::getU32BE(buffer.data() + index);
  // Every element takes at least one octet: a count above the octets that follow is damaged,
  // and is refused before anything is allocated for it.
  if (n > size - index - 4) throwEncoder(zorv::enc::kInvalidEncoding);
  auto& elements = _impl->elements;
  const size_t before = elements.size();
  if (before < n) {
    elements.reserve(n);
    while (elements.size() < n) {
      RTI_UNIQUE_PTR<DataElement> fresh = _impl->prototype->clone();
      elements.push_back({fresh.get(), true});
      fresh.release();
    }
  }
  size_t p = index + 4;
  // Elements already present are decoded in place, borrowed ones included, so the caller's objects
  // receive the values.
  for (size_t i = 0; i < n; ++i) {
    p += pad(p - index, _impl->elementBoundary);
    if (p >= size) throwEncoder(zorv::enc::kInvalidEncoding);
    p = elements[i].element->decodeFrom(buffer, p);
  }
  // Surplus elements go after the others have decoded: with 5 elements and a count of 3, entries 3
  // and 4 are dropped. If an element throws before this, nothing has been removed, though earlier
  // elements already hold new values.
  if (before > n) _impl->truncate(n);
  return p;
}

size_t HLAvariableArray::getEncodedLength() const {
  size_t total = 4;
  for (const auto& e : _impl->elements) total += pad(total, _impl->elementBoundary) + e.element->getEncodedLength();
  return total;
}

unsigned int HLAvariableArray::getOctetBoundary() const {
  // The leading count needs a boundary of at least 4, so elements with boundary 1 give 4 and
  // elements with boundary 8 give 8.
  return _impl->elementBoundary > 4 ? _impl->elementBoundary : 4;
}

bool HLAvariableArray::isSameTypeAs(DataElement const& inData) const {
  try {
    if (typeid(inData) != typeid(HLAvariableArray)) return false;
    // Two arrays match when their prototypes do; the number of elements plays no part, since
    // decoding can change it.
    return static_cast<const HLAvariableArray&>(inData).hasPrototypeSameTypeAs(*_impl->prototype);
  } catch (...) {
    return false;
  }
}

size_t HLAvariableArray::size() const { return _impl->elements.size(); }

bool HLAvariableArray::hasPrototypeSameTypeAs(DataElement const& dataElement) const {
  return _impl->prototype->isSameTypeAs(dataElement);
}

void HLAvariableArray::addElement(const DataElement& dataElement) {
  if (!_impl->prototype->isSameTypeAs(dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  RTI_UNIQUE_PTR<DataElement> copy = dataElement.clone();
  _impl->append(copy.get(), true);
  copy.release();
}

void HLAvariableArray::addElementPointer(DataElement* dataElement) {
  if (!dataElement) throwEncoder(zorv::enc::kInvalidPointer);
  if (!_impl->prototype->isSameTypeAs(*dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  // The array keeps the pointer without owning it; the caller must keep the element alive until
  // the array no longer uses it.
  _impl->append(dataElement, false);
}

void HLAvariableArray::set(size_t index, const DataElement& dataElement) {
  if (index >= _impl->elements.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (!_impl->prototype->isSameTypeAs(dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  _impl->replace(index, dataElement.clone().release(), true);
}

void HLAvariableArray::setElementPointer(size_t index, DataElement* dataElement) {
  if (!dataElement) throwEncoder(zorv::enc::kInvalidPointer);
  if (index >= _impl->elements.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (!_impl->prototype->isSameTypeAs(*dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  // The array's own element handed back: it stays as it is.
  if (_impl->elements[index].element == dataElement) return;
  _impl->replace(index, dataElement, false);
}

const DataElement& HLAvariableArray::get(size_t index) const {
  if (index >= _impl->elements.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  // For an owned element the reference stays good until the element is replaced, removed by a
  // shorter decode or destroyed with the array.
  return *_impl->elements[index].element;
}

DataElement const& HLAvariableArray::operator[](size_t index) const { return get(index); }

}  // namespace rti1516e
