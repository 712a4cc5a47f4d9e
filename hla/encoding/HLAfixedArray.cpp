// HLAfixedArray: a fixed number of slots of one type, laid out with the composite rule
// (each element after the first padded to the element boundary, counted from the array's
// own first octet). An empty slot encodes as the prototype.
#include <RTI/encoding/HLAfixedArray.h>

#include <cstdint>
#include <typeinfo>

#include "hla/encoding/EncodingSupport.h"

namespace rti1516e {

using zorv::enc::pad;
using zorv::enc::throwEncoder;

class HLAfixedArrayImplementation {
 public:
  // A slot is in one of three states: empty (null element), holding its own element, or pointing
  // at one of the caller's with owned false, which is never deleted here.
  struct DataElemProp {
    DataElement* element = nullptr;
    bool owned = true;
  };

  DataElement* prototype = nullptr;
  std::vector<DataElemProp> elements;
  // Taken from the prototype once at construction and used for all padding, whatever elements the
  // slots hold later.
  unsigned elementBoundary = 1;

  ~HLAfixedArrayImplementation() {
    for (DataElemProp& e : elements)
      if (e.owned) delete e.element;
    delete prototype;
  }

  // The element of a slot, or the prototype standing in for an empty one.
  const DataElement& encodingOf(size_t i) const {
    // Lets the encoding and length methods treat an empty slot as filled without creating anything
    // in it.
    return elements[i].element ? *elements[i].element : *prototype;
  }

  // Gives an empty slot its own copy of the prototype, which it keeps.
  DataElement& fill(size_t i) {
    DataElemProp& e = elements[i];
    if (!e.element) {
      // The clone is made before the slot changes, so if it throws the slot stays empty.
      e.element = prototype->clone().release();
      e.owned = true;
    }
    return *e.element;
  }

  // The new element is in place before the old owned one goes, so that replacing an element
  // by itself is safe.
  void replace(size_t i, DataElement* element, bool owned) {
    DataElemProp& e = elements[i];
    // A caller's element gives null here, which makes the delete below do nothing.
    DataElement* old = e.owned ? e.element : nullptr;
    e.element = element;
    e.owned = owned;
    delete old;
  }
};

HLAfixedArray::HLAfixedArray(const DataElement& protoType, size_t length)
    : _impl(new HLAfixedArrayImplementation) {
  // A constructor that throws does not run the class's destructor, so _impl has to be deleted by
  // hand. Its own destructor copes with a half-built state, as null pointers may be deleted.
  try {
    _impl->prototype = protoType.clone().release();
    _impl->elementBoundary = protoType.getOctetBoundary();
    _impl->elements.resize(length);
  } catch (...) {
    delete _impl;
    throw;
  }
}

HLAfixedArray::HLAfixedArray(HLAfixedArray const& rhs) : DataElement(), _impl(new HLAfixedArrayImplementation) {
  try {
    _impl->prototype = rhs._impl->prototype->clone().release();
    _impl->elementBoundary = rhs._impl->elementBoundary;
    _impl->elements.resize(rhs._impl->elements.size());
    for (size_t i = 0; i < rhs._impl->elements.size(); ++i) {
      const DataElement* e = rhs._impl->elements[i].element;
      // Filled slots are cloned and owned by the copy, also those that point at the caller's
      // elements in rhs. Empty slots stay empty and go on standing for the prototype.
      if (e) _impl->elements[i].element = e->clone().release();
    }
  } catch (...) {
    delete _impl;
    throw;
  }
}

HLAfixedArray::~HLAfixedArray() { delete _impl; }

RTI_UNIQUE_PTR<DataElement> HLAfixedArray::clone() const {
  return RTI_UNIQUE_PTR<DataElement>(new HLAfixedArray(*this));
}

VariableLengthData HLAfixedArray::encode() const { return zorv::enc::encodeToData(*this); }

void HLAfixedArray::encode(VariableLengthData& inData) const {
  // The encoding is finished before inData is touched, so a throw leaves the caller's data as it
  // was.
  VariableLengthData data = zorv::enc::encodeToData(*this);
  inData.setData(data.data(), data.size());
}

// Works in two passes: the first computes each padding and the total length, the second appends.
// The paddings are kept because they count from the array's first octet, not from the start of the
// buffer, which may already hold other data.
void HLAfixedArray::encodeInto(std::vector<Octet>& buffer) const {
  const size_t n = _impl->elements.size();
  if (n == 0) throwEncoder(zorv::enc::kEmptyArray);
  const unsigned b = _impl->elementBoundary;
  std::vector<std::uint32_t> pads(n, 0);
  size_t total = _impl->encodingOf(0).getEncodedLength();
  for (size_t i = 1; i < n; ++i) {
    // With a boundary of 4 and two elements of 6 octets, the second gets 2 octets of padding and
    // the total is 14. No padding follows the last element.
    pads[i] = static_cast<std::uint32_t>(pad(total, b));
    total += pads[i] + _impl->encodingOf(i).getEncodedLength();
  }
  zorv::enc::reserveFor(buffer, total);
  for (size_t i = 0; i < n; ++i) {
    zorv::enc::appendZeros(buffer, pads[i]);
    _impl->encodingOf(i).encodeInto(buffer);
  }
}

void HLAfixedArray::decode(VariableLengthData const& inData) { zorv::enc::decodeFromData(*this, inData); }

size_t HLAfixedArray::decodeFrom(std::vector<Octet> const& buffer, size_t index) {
  if (index >= buffer.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  const size_t n = _impl->elements.size();
  if (n == 0) throwEncoder(zorv::enc::kEmptyArray);
  // fill returns the element already in a slot, so decoding writes into the caller's elements set
  // by pointer, and gives empty slots a copy of the prototype. If a later element fails, the
  // earlier ones keep their new values.
  size_t next = _impl->fill(0).decodeFrom(buffer, index);
  for (size_t i = 1; i < n; ++i) {
    // The offset is taken relative to index. For index 4, a boundary of 8 and a first element
    // ending at 10, the offset is 6, the padding 2 and the next element starts at 12; counting
    // from the buffer's start would give 16.
    size_t p = next + pad(next - index, _impl->elementBoundary);
    if (p >= buffer.size()) throwEncoder(zorv::enc::kInvalidEncoding);
    next = _impl->fill(i).decodeFrom(buffer, p);
  }
  return next;
}

size_t HLAfixedArray::getEncodedLength() const {
  const size_t n = _impl->elements.size();
  if (n == 0) throwEncoder(zorv::enc::kNoValue);
  size_t total = _impl->encodingOf(0).getEncodedLength();
  for (size_t i = 1; i < n; ++i) total += pad(total, _impl->elementBoundary) + _impl->encodingOf(i).getEncodedLength();
  return total;
}

unsigned int HLAfixedArray::getOctetBoundary() const { return _impl->elementBoundary; }

bool HLAfixedArray::isSameTypeAs(DataElement const& inData) const {
  try {
    // The exact type is compared first, which makes the static_cast below valid.
    if (typeid(inData) != typeid(HLAfixedArray)) return false;
    const HLAfixedArray& other = static_cast<const HLAfixedArray&>(inData);
    return other.size() == size() && other.hasPrototypeSameTypeAs(*_impl->prototype);
  } catch (...) {
    // An exception during the comparison, for instance from a foreign element's own isSameTypeAs,
    // counts as a different type.
    return false;
  }
}

bool HLAfixedArray::hasPrototypeSameTypeAs(DataElement const& dataElement) const {
  return _impl->prototype->isSameTypeAs(dataElement);
}

size_t HLAfixedArray::size() const { return _impl->elements.size(); }

void HLAfixedArray::set(size_t index, const DataElement& dataElement) {
  if (index >= _impl->elements.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (!_impl->prototype->isSameTypeAs(dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  // The clone exists before replace deletes the old element, so dataElement may be the very
  // element held in this slot.
  _impl->replace(index, dataElement.clone().release(), true);
}

void HLAfixedArray::setElementPointer(size_t index, DataElement* dataElement) {
  // Checked before the type test, which dereferences the pointer.
  if (!dataElement) throwEncoder(zorv::enc::kInvalidPointer);
  if (index >= _impl->elements.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (!_impl->prototype->isSameTypeAs(*dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  // The slot's own element handed back: it stays as it is.
  if (_impl->elements[index].element == dataElement) return;
  // The caller keeps ownership and must keep the element alive for as long as the slot points at
  // it.
  _impl->replace(index, dataElement, false);
}

const DataElement& HLAfixedArray::get(size_t index) const {
  if (index >= _impl->elements.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  // Although get is const, it may store a copy of the prototype in an empty slot, reached through
  // the _impl pointer. The reference then stays valid until the slot is replaced or the array
  // destroyed, provided a caller's element lives that long.
  return _impl->fill(index);
}

DataElement const& HLAfixedArray::operator[](size_t index) const { return get(index); }

}  // namespace rti1516e
