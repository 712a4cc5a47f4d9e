// VariableLengthData: a pointer to a shared, reference-counted buffer record. Copies share
// owned records without copying bytes; lent buffers are copied and never shared.
#include <RTI/VariableLengthData.h>

#include <cstring>

#include "hla/api/flavour.h"
#include "hla/types/VariableLengthDataImplementation.h"

using ZORV_API_NS::VariableLengthDataImplementation;

hlaapi::VariableLengthDataImplementation::VariableLengthDataImplementation(const void* data,
                                                                           std::uint64_t size,
                                                                           bool copy, bool lent)
    : m_data(nullptr), m_size(size), m_refCount(1), m_lent(lent) {
#if ZORV_API != 2000
  m_deleter = nullptr;
#endif
  if (copy) {
    if (size != 0) {
      m_data = new char[size];
      if (data) std::memcpy(m_data, data, size);
    }
  } else {
    m_data = const_cast<void*>(data);
  }
}

hlaapi::VariableLengthDataImplementation::~VariableLengthDataImplementation() {
  if (m_lent || m_data == nullptr) return;
#if ZORV_API != 2000
  if (m_deleter) {
    m_deleter(m_data);
    return;
  }
#endif
  delete[] static_cast<char*>(m_data);
}

namespace {

void release(VariableLengthDataImplementation*& impl) {
  if (impl == nullptr) return;
  if (impl->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete impl;
  impl = nullptr;
}

// The record a copy of `source` refers to: the same owned record, or a fresh copy of lent bytes.
VariableLengthDataImplementation* shareOrCopy(VariableLengthDataImplementation* source) {
  if (source == nullptr) return nullptr;
  if (source->m_lent)
    return new VariableLengthDataImplementation(source->m_data, source->m_size, true, false);
  source->m_refCount.fetch_add(1, std::memory_order_relaxed);
  return source;
}

}  // namespace

hlaapi::VariableLengthData::VariableLengthData() : _impl(nullptr) {}

hlaapi::VariableLengthData::VariableLengthData(void const* inData, size_t inSize) : _impl(nullptr) {
  if (inData != nullptr && inSize != 0)
    _impl = new VariableLengthDataImplementation(inData, inSize, true, false);
}

hlaapi::VariableLengthData::VariableLengthData(VariableLengthData const& rhs)
    : _impl(shareOrCopy(rhs._impl)) {}

hlaapi::VariableLengthData::~VariableLengthData() { release(_impl); }

hlaapi::VariableLengthData& hlaapi::VariableLengthData::operator=(VariableLengthData const& rhs) {
  if (this == &rhs) return *this;
  // Take the new record first: rhs may be the last other holder of bytes we still refer to.
  VariableLengthDataImplementation* next = shareOrCopy(rhs._impl);
  release(_impl);
  _impl = next;
  return *this;
}

void const* hlaapi::VariableLengthData::data() const { return _impl ? _impl->m_data : nullptr; }

size_t hlaapi::VariableLengthData::size() const {
  return _impl ? static_cast<size_t>(_impl->m_size) : 0;
}

void hlaapi::VariableLengthData::setData(void const* inData, size_t inSize) {
  if (_impl && !_impl->m_lent && _impl->m_size == inSize && (inData != nullptr || inSize == 0) &&
      _impl->m_refCount.load(std::memory_order_acquire) == 1) {
    // Sole owner, same size: overwrite in place (memmove: the source may lie in our buffer).
    if (inSize != 0) std::memmove(_impl->m_data, inData, inSize);
    return;
  }
  VariableLengthDataImplementation* next = nullptr;
  if (inData != nullptr && inSize != 0)
    next = new VariableLengthDataImplementation(inData, inSize, true, false);
  release(_impl);
  _impl = next;
}

void hlaapi::VariableLengthData::setDataPointer(void* inData, size_t inSize) {
  if (_impl && _impl->m_lent) {
    // Retarget in place; a null buffer never keeps a size, so nothing reads through null.
    _impl->m_data = inData;
    _impl->m_size = inData ? inSize : 0;
    return;
  }
  release(_impl);
  if (inData != nullptr && inSize != 0)
    _impl = new VariableLengthDataImplementation(inData, inSize, false, true);
}

// Hands the caller's array over: a lent record takes it in place (and owns it from now on),
// any other record is let go and a new owning record made. Nothing is taken over for an
// empty buffer, which empties the value.
#if ZORV_API == 2000
void hlaapi::VariableLengthData::takeDataPointer(void* inData, size_t inSize) {
#else
void hlaapi::VariableLengthData::takeDataPointer(void* inData, size_t inSize,
                                                 VariableLengthDataDeleteFunction func) {
#endif
  if (inData == nullptr || inSize == 0) {
    release(_impl);
    return;
  }
  if (_impl && _impl->m_lent) {
    _impl->m_data = inData;
    _impl->m_size = inSize;
    _impl->m_lent = false;
#if ZORV_API != 2000
    _impl->m_deleter = func;
#endif
    return;
  }
  release(_impl);
  _impl = new VariableLengthDataImplementation(inData, inSize, false, false);
#if ZORV_API != 2000
  _impl->m_deleter = func;
#endif
}
