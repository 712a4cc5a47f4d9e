#pragma once
// The shared buffer record behind a VariableLengthData value. Owned records are shared by
// copies through an atomic reference count; a lent record (the caller's buffer) is never
// shared and never frees the buffer. The 2010 record also keeps the function that frees a
// buffer handed over with takeDataPointer; the 2000 record always frees with an array delete.
#include <RTI/VariableLengthData.h>

#include <atomic>
#include <cstdint>

#include "hla/api/flavour.h"

namespace ZORV_API_NS {

class VariableLengthDataImplementation {
 public:
  // With copy set the record allocates size bytes and copies them, else it keeps the pointer.
  VariableLengthDataImplementation(const void* data, std::uint64_t size, bool copy, bool lent);
  ~VariableLengthDataImplementation();
  VariableLengthDataImplementation(const VariableLengthDataImplementation&) = delete;
  VariableLengthDataImplementation& operator=(const VariableLengthDataImplementation&) = delete;

  void* m_data;
  std::uint64_t m_size;
  std::atomic<std::uint32_t> m_refCount;
  bool m_lent;
#if ZORV_API != 2000
  VariableLengthDataDeleteFunction m_deleter;
#endif
};

}  // namespace ZORV_API_NS
