// HLAfixedRecord: fields in append order, each after the first padded to the boundary the
// field had when it was appended, counted from the record's own first octet.
#include <RTI/encoding/HLAfixedRecord.h>

#include <cstdint>
#include <typeinfo>

#include "hla/encoding/EncodingSupport.h"

namespace rti1516e {

using zorv::enc::pad;
using zorv::enc::throwEncoder;

// Keeps an ordered list of elements and turns it into one padded octet sequence and back. Length,
// encoding and decoding walk the list the same way: the first field starts at offset 0 and each
// later one follows the padding its stored boundary asks for, so the three must stay in step. An
// entry belongs to the record, as a clone does, or is borrowed from the caller, and its owned flag
// decides whether the record deletes it. Without fields, the three operations throw.
class HLAfixedRecordImplementation {
 public:
  struct DataElemProp {
    DataElement* element;
    unsigned octetBoundary;
    bool owned;
  };

  std::vector<DataElemProp> fields;
  // The largest boundary among the appended fields, which becomes the record's own alignment
  // inside an enclosing element; 1 while there are no fields.
  unsigned recordBoundary = 1;

  ~HLAfixedRecordImplementation() {
    for (DataElemProp& f : fields)
      if (f.owned) delete f.element;
  }

  // The field list grows in steps of 8.
  void append(DataElement* element, bool owned) {
    if (fields.size() == fields.capacity()) fields.reserve(fields.capacity() + 8);
    unsigned b = element->getOctetBoundary();
    // An owned element passes to the list here and nothing after it can throw, so a caller that
    // still holds the element when an exception arrives may free it.
    fields.push_back(DataElemProp{element, b, owned});
    if (b > recordBoundary) recordBoundary = b;
  }

  // The new element is in place before the old owned one goes (replacing a field by itself).
  void replace(size_t i, DataElement* element, bool owned) {
    DataElemProp& f = fields[i];
    DataElement* old = f.owned ? f.element : nullptr;
    f.element = element;
    f.owned = owned;
    delete old;
  }
};

HLAfixedRecord::HLAfixedRecord() : _impl(new HLAfixedRecordImplementation) {}

HLAfixedRecord::HLAfixedRecord(HLAfixedRecord const& rhs) : DataElement(), _impl(new HLAfixedRecordImplementation) {
  try {
    // Reserving first means push_back need not allocate, so a released clone cannot be lost
    // between the two lines. Borrowed fields become owned clones too, which makes the copy
    // independent of the caller's elements.
    _impl->fields.reserve(rhs._impl->fields.size());
    for (const auto& f : rhs._impl->fields) {
      DataElement* copy = f.element->clone().release();
      _impl->fields.push_back({copy, f.octetBoundary, true});
    }
    _impl->recordBoundary = rhs._impl->recordBoundary;
  } catch (...) {
    delete _impl;
    throw;
  }
}

HLAfixedRecord::~HLAfixedRecord() { delete _impl; }

RTI_UNIQUE_PTR<DataElement> HLAfixedRecord::clone() const {
  return RTI_UNIQUE_PTR<DataElement>(new HLAfixedRecord(*this));
}

VariableLengthData HLAfixedRecord::encode() const { return zorv::enc::encodeToData(*this); }

void HLAfixedRecord::encode(VariableLengthData& inData) const {
  VariableLengthData data = zorv::enc::encodeToData(*this);
  inData.setData(data.data(), data.size());
}

void HLAfixedRecord::encodeInto(std::vector<Octet>& buffer) const {
  const auto& fields = _impl->fields;
  const size_t n = fields.size();
  if (n == 0) throwEncoder(zorv::enc::kNoRecordStructure);
  std::vector<std::uint32_t> pads(n, 0);
  size_t total = fields[0].element->getEncodedLength();
  // Padding counts from the record's start, not the buffer's. A 1-octet field followed by a
  // 4-octet field with boundary 4 gives pad(1, 4) = 3 and a total of 1 + 3 + 4 = 8.
  for (size_t i = 1; i < n; ++i) {
    pads[i] = static_cast<std::uint32_t>(pad(total, fields[i].octetBoundary));
    total += pads[i] + fields[i].element->getEncodedLength();
  }
  zorv::enc::reserveFor(buffer, total);
  for (size_t i = 0; i < n; ++i) {
    zorv::enc::appendZeros(buffer, pads[i]);
    fields[i].element->encodeInto(buffer);
  }
}

void HLAfixedRecord::decode(VariableLengthData const& inData) { zorv::enc::decodeFromData(*this, inData); }

size_t HLAfixedRecord::decodeFrom(std::vector<Octet> const& buffer, size_t index) {
  if (index >= buffer.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  const auto& fields = _impl->fields;
  const size_t n = fields.size();
  if (n == 0) throwEncoder(zorv::enc::kNoRecordStructure);
  size_t next = fields[0].element->decodeFrom(buffer, index);
  for (size_t i = 1; i < n; ++i) {
    // next - index is the offset within the record, so a record at index 8 pads like one at 0. If
    // a later field throws, the fields decoded before it keep their new values.
    size_t p = next + pad(next - index, fields[i].octetBoundary);
    if (p >= buffer.size()) throwEncoder(zorv::enc::kInvalidEncoding);
    next = fields[i].element->decodeFrom(buffer, p);
  }
  return next;
}

size_t HLAfixedRecord::getEncodedLength() const {
  const auto& fields = _impl->fields;
  if (fields.empty()) throwEncoder(zorv::enc::kNoRecordStructure);
  size_t total = fields[0].element->getEncodedLength();
  for (size_t i = 1; i < fields.size(); ++i)
    total += pad(total, fields[i].octetBoundary) + fields[i].element->getEncodedLength();
  return total;
}

unsigned int HLAfixedRecord::getOctetBoundary() const { return _impl->recordBoundary; }

bool HLAfixedRecord::isSameTypeAs(DataElement const& inData) const {
  try {
    // The exact dynamic type must match, which makes the cast valid; equal sizes then make index i
    // good in both records.
    if (typeid(inData) != typeid(HLAfixedRecord)) return false;
    const HLAfixedRecord& other = static_cast<const HLAfixedRecord&>(inData);
    if (other.size() != size()) return false;
    for (size_t i = 0; i < _impl->fields.size(); ++i)
      if (!other.hasElementSameTypeAs(i, *_impl->fields[i].element)) return false;
    return true;
  } catch (...) {
    return false;
  }
}

bool HLAfixedRecord::hasElementSameTypeAs(size_t index, DataElement const& inData) const {
  if (index >= _impl->fields.size()) return false;
  return _impl->fields[index].element->isSameTypeAs(inData);
}

size_t HLAfixedRecord::size() const { return _impl->fields.size(); }

void HLAfixedRecord::appendElement(const DataElement& dataElement) {
  RTI_UNIQUE_PTR<DataElement> copy = dataElement.clone();
  _impl->append(copy.get(), true);
  copy.release();
}

void HLAfixedRecord::appendElementPointer(DataElement* dataElement) {
  // A null pointer is ignored without an error, while setElementPointer throws for one. The
  // element stays the caller's and must outlive its use here.
  if (dataElement) _impl->append(dataElement, false);
}

void HLAfixedRecord::set(size_t index, const DataElement& dataElement) {
  if (index >= _impl->fields.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (!_impl->fields[index].element->isSameTypeAs(dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  // The clone is made before the old field is deleted, so dataElement may be a reference obtained
  // from get on this record.
  _impl->replace(index, dataElement.clone().release(), true);
}

void HLAfixedRecord::setElementPointer(size_t index, DataElement* dataElement) {
  if (!dataElement) throwEncoder(zorv::enc::kInvalidPointer);
  if (index >= _impl->fields.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (!_impl->fields[index].element->isSameTypeAs(*dataElement)) throwEncoder(zorv::enc::kElementTypeMismatch);
  // The field's own element handed back: it stays as it is.
  if (_impl->fields[index].element == dataElement) return;
  _impl->replace(index, dataElement, false);
}

const DataElement& HLAfixedRecord::get(size_t index) const {
  if (index >= _impl->fields.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  return *_impl->fields[index].element;
}

DataElement const& HLAfixedRecord::operator[](size_t index) const { return get(index); }

}  // namespace rti1516e
