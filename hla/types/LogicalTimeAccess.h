#pragma once
// Logical times made from their encoded bytes through the federation's factory, for code
// shared by both interfaces: the 2010 factory decodes bytes itself, the 2000 factory only
// makes values, which then decode the bytes.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>

#include <cstddef>
#include <memory>

#include "hla/api/flavour.h"

namespace zorv {

// A new time holding the encoded time at the start of bytes (length may be more than the
// encoding takes); throws what the factory or the time throws for bad bytes.
template <typename Factory>
std::unique_ptr<hlaapi::LogicalTime> decodeLogicalTime(Factory& factory, void* bytes, std::size_t length) {
  if constexpr (kApi2000) {
    std::unique_ptr<hlaapi::LogicalTime> time = factory.makeLogicalTime();
    if (time) time->decode(bytes, length);
    return time;
  } else {
    return factory.decodeLogicalTime(bytes, length);
  }
}

// Whether the factory makes a time and an interval. A factory that makes none, or throws,
// cannot serve a federation execution.
template <typename Factory>
bool makesTimes(Factory& factory) noexcept {
  try {
    if constexpr (kApi2000) {
      return factory.makeLogicalTime() != nullptr && factory.makeLogicalTimeInterval() != nullptr;
    } else {
      return factory.makeInitial() != nullptr && factory.makeZero() != nullptr;
    }
  } catch (...) {
    return false;
  }
}

}  // namespace zorv
