// HLAvariantRecord: the discriminant, then the value of the alternative it selects, padded
// to that alternative's boundary. Alternatives are told apart by the hash of their
// discriminant only. Encoding writes the alternative the setters chose; decoding records the
// one it found, separately.
#include <RTI/encoding/HLAvariantRecord.h>

#include <cstdint>
#include <typeinfo>

#include "hla/encoding/EncodingSupport.h"

namespace rti1516e {

using zorv::enc::pad;
using zorv::enc::throwEncoder;

// Keeps the state behind the record: the alternatives in the order they were added, plus one
// selection for encoding and another for decoding. The setters and add move the encode selection
// and decodeFrom moves the decode selection, yet both reach the same value element of an
// alternative. So decoding alternative 1 overwrites what a setter stored there, and a later encode
// of alternative 1 writes the decoded value.
class HLAvariantRecordImplementation {
 public:
  struct VariantProp {
    Integer64 discriminantHash = 0;
    DataElement* discriminant = nullptr;
    DataElement* valuePrototype = nullptr;  // null: an alternative without value
    // Stays null until valueOf clones the prototype, which happens on the first length query,
    // encoding or decoding that needs it.
    DataElement* value = nullptr;
    // False means the value was lent by a caller: it is read and written through, but neither the
    // destructor nor replaceValue deletes it.
    bool owned = true;
    unsigned octetBoundary = 1;
  };

  DataElement* discriminantPrototype = nullptr;
  DataElement* decodedDiscriminant = nullptr;
  std::vector<VariantProp> variants;
  // Both indices mean something only while their flag is set. They stay valid as the list grows,
  // because alternatives are appended and not removed or reordered.
  size_t encodeIndex = 0;
  size_t decodeIndex = 0;
  bool encodeSelected = false;
  bool decodeSelected = false;
  unsigned discriminantBoundary = 1;
  unsigned variantBoundary = 1;

  ~HLAvariantRecordImplementation() {
    for (VariantProp& v : variants) {
      delete v.discriminant;
      delete v.valuePrototype;
      if (v.owned) delete v.value;
    }
    delete decodedDiscriminant;
    delete discriminantPrototype;
  }

  // Index of the alternative whose discriminant hash is h, or variants.size().
  size_t find(Integer64 h) const {
    size_t i = 0;
    while (i < variants.size() && variants[i].discriminantHash != h) ++i;
    return i;
  }

  // The alternative's value, made from its prototype when it has none yet.
  DataElement& valueOf(VariantProp& v) {
    if (!v.value) {
      v.value = v.valuePrototype->clone().release();
      v.owned = true;
    }
    return *v.value;
  }

  // Checks of the selecting operations: the discriminant's type, then a known alternative.
  size_t lookup(const DataElement& discriminant) const {
    // The type test must come before the hash: an HLAinteger16BE and an HLAinteger32BE holding 1
    // both hash to 1, so the hash alone would accept the wrong class.
    if (!discriminantPrototype->isSameTypeAs(discriminant)) throwEncoder(zorv::enc::kDiscriminantTypeMismatch);
    size_t i = find(discriminant.hash());
    if (i == variants.size()) throwEncoder(zorv::enc::kUnknownVariant);
    return i;
  }

  // Adds an alternative; value is the caller's when valuePtr is given.
  void add(const DataElement& discriminant, const DataElement* valuePrototype, DataElement* valuePtr) {
    // Cleared first, so an exception from here on leaves no alternative selected for encoding,
    // even if one was selected before.
    encodeSelected = false;
    if (!discriminantPrototype->isSameTypeAs(discriminant)) throwEncoder(zorv::enc::kDiscriminantTypeMismatch);
    Integer64 h = discriminant.hash();
    if (find(h) != variants.size()) throwEncoder(zorv::enc::kDiscriminantNotUnique);
    // The clones sit in smart pointers while later calls can still throw, since VariantProp
    // deletes nothing itself. They are released only after the reserve, when push_back no longer
    // needs to allocate.
    RTI_UNIQUE_PTR<DataElement> d = discriminant.clone();
    RTI_UNIQUE_PTR<DataElement> proto;
    if (valuePrototype) proto = valuePrototype->clone();
    VariantProp v;
    v.discriminantHash = h;
    v.octetBoundary = valuePrototype ? valuePrototype->getOctetBoundary() : 1;
    v.value = valuePtr;
    v.owned = valuePtr == nullptr;
    // The list grows in steps of 4.
    if (variants.size() == variants.capacity()) variants.reserve(variants.capacity() + 4);
    v.discriminant = d.release();
    v.valuePrototype = proto.release();
    variants.push_back(v);
    if (v.octetBoundary > variantBoundary) variantBoundary = v.octetBoundary;
    encodeIndex = variants.size() - 1;
    encodeSelected = true;
  }

  // The new value is in place before the old owned one goes (setting a value to itself).
  void replaceValue(VariantProp& v, DataElement* value, bool owned) {
    DataElement* old = v.owned ? v.value : nullptr;
    v.value = value;
    v.owned = owned;
    if (old != value) delete old;
  }
};

HLAvariantRecord::HLAvariantRecord(const DataElement& discriminantPrototype)
    : _impl(new HLAvariantRecordImplementation) {
  // When this constructor throws, the destructor of HLAvariantRecord does not run, so the
  // implementation has to be deleted here.
  try {
    _impl->discriminantPrototype = discriminantPrototype.clone().release();
    _impl->discriminantBoundary = discriminantPrototype.getOctetBoundary();
  } catch (...) {
    delete _impl;
    throw;
  }
}

HLAvariantRecord::HLAvariantRecord(HLAvariantRecord const& rhs)
    : DataElement(), _impl(new HLAvariantRecordImplementation) {
  const HLAvariantRecordImplementation& r = *rhs._impl;
  HLAvariantRecordImplementation& m = *_impl;
  try {
    m.discriminantPrototype = r.discriminantPrototype->clone().release();
    m.encodeIndex = r.encodeIndex;
    m.decodeIndex = r.decodeIndex;
    m.encodeSelected = r.encodeSelected;
    m.decodeSelected = r.decodeSelected;
    m.discriminantBoundary = r.discriminantBoundary;
    m.variantBoundary = r.variantBoundary;
    m.variants.reserve(r.variants.size());
    // Values are cloned into owned elements, lent ones too, so the copy does not depend on the
    // caller's objects.
    for (const auto& v : r.variants) {
      HLAvariantRecordImplementation::VariantProp c;
      c.discriminantHash = v.discriminantHash;
      c.octetBoundary = v.octetBoundary;
      c.owned = true;
      // The entry goes into the list before its pointers are filled: if a later clone throws, the
      // implementation's destructor finds and frees those already made.
      m.variants.push_back(c);
      auto& added = m.variants.back();
      added.discriminant = v.discriminant->clone().release();
      // An alternative without value stays without value.
      if (v.valuePrototype) added.valuePrototype = v.valuePrototype->clone().release();
      if (v.value) added.value = v.value->clone().release();
    }
  } catch (...) {
    delete _impl;
    throw;
  }
}

HLAvariantRecord::~HLAvariantRecord() { delete _impl; }

RTI_UNIQUE_PTR<DataElement> HLAvariantRecord::clone() const {
  return RTI_UNIQUE_PTR<DataElement>(new HLAvariantRecord(*this));
}

VariableLengthData HLAvariantRecord::encode() const { return zorv::enc::encodeToData(*this); }

void HLAvariantRecord::encode(VariableLengthData& inData) const {
  VariableLengthData data = zorv::enc::encodeToData(*this);
  inData.setData(data.data(), data.size());
}

void HLAvariantRecord::encodeInto(std::vector<Octet>& buffer) const {
  if (!_impl->encodeSelected) throwEncoder(zorv::enc::kNoCurrentVariant);
  auto& v = _impl->variants[_impl->encodeIndex];
  // This call also creates a missing value from the prototype. Without it the test of v.value
  // below would take an alternative that has a value type for one without.
  const size_t total = getEncodedLength();
  const size_t start = buffer.size();
  zorv::enc::reserveFor(buffer, total);
  v.discriminant->encodeInto(buffer);
  // Padding is counted from the record's own first octet, not from the buffer's. A four-octet
  // discriminant before a value of boundary 8 gets pad(4, 8), four zeros.
  const size_t written = buffer.size() - start;
  if (v.value) {
    zorv::enc::appendZeros(buffer, pad(written, v.octetBoundary));
    v.value->encodeInto(buffer);
  } else {
    zorv::enc::appendZeros(buffer, pad(written, _impl->discriminantBoundary));
  }
}

void HLAvariantRecord::decode(VariableLengthData const& inData) { zorv::enc::decodeFromData(*this, inData); }

size_t HLAvariantRecord::decodeFrom(std::vector<Octet> const& buffer, size_t index) {
  HLAvariantRecordImplementation& m = *_impl;
  // The old selection goes before the first check and the new one is set after the last step, so a
  // failed decode leaves getVariant with nothing to return.
  m.decodeSelected = false;
  if (index >= buffer.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (m.variants.empty()) throwEncoder(zorv::enc::kNoRecordStructure);
  if (!m.decodedDiscriminant) m.decodedDiscriminant = m.discriminantPrototype->clone().release();
  size_t next = m.decodedDiscriminant->decodeFrom(buffer, index);
  size_t i = m.find(m.decodedDiscriminant->hash());
  if (i == m.variants.size()) throwEncoder(zorv::enc::kUnknownVariant);
  auto& v = m.variants[i];
  if (v.valuePrototype) {
    size_t p = next + pad(next - index, v.octetBoundary);
    // A value needs at least one octet, so p at the end is refused. With a four-octet
    // discriminant, boundary 8 and nothing more in the buffer, p is 8 and the size 4.
    if (p >= buffer.size()) throwEncoder(zorv::enc::kInvalidEncoding);
    next = m.valueOf(v).decodeFrom(buffer, p);
  } else {
    size_t p = next + pad(next - index, m.discriminantBoundary);
    // Here p equal to the size is allowed, because nothing follows: four octets holding a
    // four-octet discriminant decode completely and 4 is returned.
    if (p > buffer.size()) throwEncoder(zorv::enc::kInvalidEncoding);
    next = p;
  }
  m.decodeIndex = i;
  m.decodeSelected = true;
  return next;
}

// Const for callers, yet valueOf may store a new element through _impl. For a four-octet
// discriminant and an HLAfloat64BE the sum is 4 + 4 padding + 8 = 16.
size_t HLAvariantRecord::getEncodedLength() const {
  if (!_impl->encodeSelected) throwEncoder(zorv::enc::kNoCurrentVariant);
  auto& v = _impl->variants[_impl->encodeIndex];
  size_t length = v.discriminant->getEncodedLength();
  if (v.valuePrototype) {
    length += pad(length, v.octetBoundary);
    length += _impl->valueOf(v).getEncodedLength();
  } else {
    length += pad(length, _impl->discriminantBoundary);
  }
  return length;
}

unsigned int HLAvariantRecord::getOctetBoundary() const {
  return _impl->discriminantBoundary > _impl->variantBoundary ? _impl->discriminantBoundary
                                                              : _impl->variantBoundary;
}

// The relation runs one way: the alternatives here must exist in the other record with matching
// value types, while extra ones over there are ignored. An alternative the other record lacks
// makes the two-argument overload throw, which the catch turns into false.
bool HLAvariantRecord::isSameTypeAs(DataElement const& inData) const {
  try {
    if (typeid(inData) != typeid(HLAvariantRecord)) return false;
    const HLAvariantRecord& other = static_cast<const HLAvariantRecord&>(inData);
    if (!other.hasMatchingDiscriminantTypeAs(*_impl->discriminantPrototype)) return false;
    for (const auto& v : _impl->variants) {
      if (v.valuePrototype) {
        if (!other.isSameTypeAs(*v.discriminant, *v.valuePrototype)) return false;
      } else {
        // No value to ask about: the other record must have the alternative, also without value.
        const auto& o = *other._impl;
        size_t i = o.find(v.discriminantHash);
        if (i == o.variants.size() || o.variants[i].valuePrototype) return false;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Finds the alternative by hash and compares value types. A record without alternatives or an
// unknown hash throws, while an alternative without value gives false.
bool HLAvariantRecord::isSameTypeAs(DataElement const& discriminant, DataElement const& inData) const {
  if (_impl->variants.empty()) throwEncoder(zorv::enc::kNoRecordStructure);
  size_t i = _impl->find(discriminant.hash());
  if (i == _impl->variants.size()) throwEncoder(zorv::enc::kUnknownVariant);
  const auto& v = _impl->variants[i];
  return v.valuePrototype && v.valuePrototype->isSameTypeAs(inData);
}

bool HLAvariantRecord::hasMatchingDiscriminantTypeAs(DataElement const& dataElement) const {
  return _impl->discriminantPrototype->isSameTypeAs(dataElement);
}

void HLAvariantRecord::addVariant(const DataElement& discriminant, const DataElement& valuePrototype) {
  _impl->add(discriminant, &valuePrototype, nullptr);
}

// valuePtr serves twice: a clone of it becomes the prototype and the object itself the lent value.
// Null gives an alternative without value.
void HLAvariantRecord::addVariantPointer(const DataElement& discriminant, DataElement* valuePtr) {
  _impl->add(discriminant, valuePtr, valuePtr);
}

void HLAvariantRecord::setDiscriminant(const DataElement& discriminant) {
  _impl->encodeSelected = false;
  _impl->encodeIndex = _impl->lookup(discriminant);
  _impl->encodeSelected = true;
}

void HLAvariantRecord::setVariant(const DataElement& discriminant, DataElement const& value) {
  _impl->encodeSelected = false;
  size_t i = _impl->lookup(discriminant);
  _impl->encodeIndex = i;
  auto& v = _impl->variants[i];
  if (!v.valuePrototype || !v.valuePrototype->isSameTypeAs(value)) throwEncoder(zorv::enc::kValueTypeMismatch);
  // value may be the very element being replaced, so it is cloned before replaceValue deletes the
  // old one.
  _impl->replaceValue(v, value.clone().release(), true);
  _impl->encodeSelected = true;
}

void HLAvariantRecord::setVariantPointer(const DataElement& discriminant, DataElement* valuePtr) {
  _impl->encodeSelected = false;
  if (!valuePtr) throwEncoder(zorv::enc::kInvalidPointer);
  size_t i = _impl->lookup(discriminant);
  _impl->encodeIndex = i;
  auto& v = _impl->variants[i];
  if (!v.valuePrototype || !v.valuePrototype->isSameTypeAs(*valuePtr)) throwEncoder(zorv::enc::kValueTypeMismatch);
  // Going through replaceValue would mark an owned value as lent, and then nothing would delete
  // it.
  if (v.value == valuePtr) {
    // The alternative's own value handed back: it stays as it is.
  } else {
    _impl->replaceValue(v, valuePtr, false);
  }
  _impl->encodeSelected = true;
}

const DataElement& HLAvariantRecord::getDiscriminant() const {
  if (_impl->decodeSelected) return *_impl->variants[_impl->decodeIndex].discriminant;
  return *_impl->discriminantPrototype;
}

// The reference is to the alternative's current element and dies if setVariant or
// setVariantPointer later replaces an owned value.
const DataElement& HLAvariantRecord::getVariant() const {
  if (!_impl->decodeSelected) throwEncoder(zorv::enc::kNoCurrentVariant);
  const auto& v = _impl->variants[_impl->decodeIndex];
  // The alternative found has no value to give.
  if (!v.value) throwEncoder(zorv::enc::kNoValue);
  return *v.value;
}

}  // namespace rti1516e
