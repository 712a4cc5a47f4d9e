// HLAopaqueData: a 4-octet big-endian count, then the octets. The element owns its buffer
// or borrows the caller's; it never frees or reallocates a borrowed one.
#include <RTI/encoding/HLAopaqueData.h>

#include <cstdint>
#include <cstring>

#include "hla/encoding/EncodingSupport.h"

namespace rti1516e {

using zorv::enc::throwEncoder;

class HLAopaqueDataImplementation {
 public:
  Octet* data = nullptr;
  size_t bufferLength = 0;
  size_t dataLength = 0;
  bool owned = false;

  ~HLAopaqueDataImplementation() { release(); }

  void release() {
    if (owned) delete[] data;
    data = nullptr;
    owned = false;
  }

  // An owned buffer of exactly n octets holding a copy of src.
  void adoptCopy(const Octet* src, size_t n) {
    Octet* fresh = new Octet[n ? n : 1];
    if (n) std::memcpy(fresh, src, n);
    release();
    data = fresh;
    bufferLength = dataLength = n;
    owned = true;
  }
};

namespace {

// The caller's buffer must exist and hold the data it announces, or encode would read past it.
void checkLending(Octet** inData, size_t bufferSize, size_t dataSize) {
  if (!inData || bufferSize == 0 || !*inData || dataSize > bufferSize) throwEncoder(zorv::enc::kInvalidData);
}

void lend(HLAopaqueDataImplementation& r, Octet** inData, size_t bufferSize, size_t dataSize) {
  r.release();
  r.data = *inData;
  r.bufferLength = bufferSize;
  r.dataLength = dataSize;
  r.owned = false;
}

// Stores n decoded octets: into the current buffer when it is large enough (a borrowed one
// included), else into a new owned one; a borrowed buffer that is too small refuses.
void store(HLAopaqueDataImplementation*& impl, const Octet* src, size_t n) {
  if (!impl) {
    HLAopaqueDataImplementation* fresh = new HLAopaqueDataImplementation;
    try {
      fresh->adoptCopy(src, n);
    } catch (...) {
      delete fresh;
      throw;
    }
    impl = fresh;
    return;
  }
  if (impl->bufferLength >= n) {
    if (n) std::memmove(impl->data, src, n);
    impl->dataLength = n;
  } else if (impl->owned) {
    impl->adoptCopy(src, n);
  } else {
    throwEncoder(zorv::enc::kBufferTooSmall);
  }
}

void writeForm(const HLAopaqueDataImplementation& r, unsigned char* out) {
  zorv::enc::putU32BE(out, static_cast<std::uint32_t>(r.dataLength));
  if (r.dataLength) std::memcpy(out + 4, r.data, r.dataLength);
}

}  // namespace

HLAopaqueData::HLAopaqueData() : _impl(nullptr) {}

HLAopaqueData::HLAopaqueData(const Octet* inData, size_t dataSize) : _impl(nullptr) {
  if (inData && dataSize) store(_impl, inData, dataSize);
}

HLAopaqueData::HLAopaqueData(Octet** inData, size_t bufferSize, size_t dataSize) : _impl(nullptr) {
  checkLending(inData, bufferSize, dataSize);
  _impl = new HLAopaqueDataImplementation;
  lend(*_impl, inData, bufferSize, dataSize);
}

HLAopaqueData::HLAopaqueData(HLAopaqueData const& rhs) : DataElement(), _impl(nullptr) {
  if (rhs._impl) store(_impl, rhs._impl->data, rhs._impl->dataLength);
}

HLAopaqueData::~HLAopaqueData() { delete _impl; }

RTI_UNIQUE_PTR<DataElement> HLAopaqueData::clone() const {
  return RTI_UNIQUE_PTR<DataElement>(new HLAopaqueData(*this));
}

VariableLengthData HLAopaqueData::encode() const {
  VariableLengthData data;
  encode(data);
  return data;
}

void HLAopaqueData::encode(VariableLengthData& inData) const {
  if (!_impl) throwEncoder(zorv::enc::kNoValue);
  size_t length = 4 + _impl->dataLength;
  char* buffer = new char[length];
  writeForm(*_impl, reinterpret_cast<unsigned char*>(buffer));
  inData.takeDataPointer(buffer, length);
}

void HLAopaqueData::encodeInto(std::vector<Octet>& buffer) const {
  if (!_impl) throwEncoder(zorv::enc::kNoValue);
  size_t at = buffer.size();
  buffer.resize(at + 4 + _impl->dataLength);
  writeForm(*_impl, reinterpret_cast<unsigned char*>(buffer.data() + at));
}

void HLAopaqueData::decode(VariableLengthData const& inData) {
  size_t size = inData.size();
  if (size < 4) throwEncoder(zorv::enc::kInvalidEncoding);
  const Octet* p = static_cast<const Octet*>(inData.data());
  size_t n = zorv::enc::getU32BE(p);
  if (size - 4 != n) throwEncoder(zorv::enc::kInvalidEncoding);
  store(_impl, p + 4, n);
}

size_t HLAopaqueData::decodeFrom(std::vector<Octet> const& buffer, size_t index) {
  size_t size = buffer.size();
  if (index >= size) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (size - index < 4) throwEncoder(zorv::enc::kInvalidEncoding);
  size_t n = zorv::enc::getU32BE(buffer.data() + index);
  if (size - index - 4 < n) throwEncoder(zorv::enc::kInvalidEncoding);
  store(_impl, buffer.data() + index + 4, n);
  return index + 4 + n;
}

size_t HLAopaqueData::getEncodedLength() const {
  if (!_impl) throwEncoder(zorv::enc::kNoValue);
  return 4 + _impl->dataLength;
}

unsigned int HLAopaqueData::getOctetBoundary() const { return 4; }

size_t HLAopaqueData::bufferLength() const { return _impl ? _impl->bufferLength : 0; }

size_t HLAopaqueData::dataLength() const { return _impl ? _impl->dataLength : 0; }

void HLAopaqueData::setDataPointer(Octet** inData, size_t bufferSize, size_t dataSize) {
  checkLending(inData, bufferSize, dataSize);
  if (!_impl) _impl = new HLAopaqueDataImplementation;
  lend(*_impl, inData, bufferSize, dataSize);
}

void HLAopaqueData::set(const Octet* inData, size_t dataSize) {
  if (_impl && _impl->owned && _impl->bufferLength >= dataSize) {
    if (dataSize) std::memmove(_impl->data, inData, dataSize);
    _impl->dataLength = dataSize;
    return;
  }
  // No value, an owned buffer that is too small, or a borrowed buffer (never written by set).
  if (!_impl) {
    store(_impl, inData, dataSize);
  } else {
    _impl->adoptCopy(inData, dataSize);
  }
}

const Octet* HLAopaqueData::get() const { return _impl ? _impl->data : nullptr; }

HLAopaqueData::operator const Octet*() const { return get(); }

}  // namespace rti1516e
