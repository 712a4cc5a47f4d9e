#pragma once
// The library's side of the handle classes: make a handle from the number the library gave
// out, read the number back, and decode a handle from its encoded form.
#include <RTI/Handle.h>

#include <cstdint>

#include "hla/api/flavour.h"

namespace ZORV_API_NS {

#define ZORV_HANDLE_FRIEND(H, ID)                                      \
  class H##Friend {                                                    \
   public:                                                             \
    static H create(ID id);                                            \
    static ID getId(H const& handle);                                  \
    /* Throws CouldNotDecode unless the bytes are exactly a handle */  \
    /* of this kind. */                                                \
    static H decode(VariableLengthData const& encodedValue);           \
  };

ZORV_HANDLE_FRIEND(FederateHandle, std::uint32_t)
ZORV_HANDLE_FRIEND(ObjectClassHandle, std::uint32_t)
ZORV_HANDLE_FRIEND(InteractionClassHandle, std::uint32_t)
ZORV_HANDLE_FRIEND(ObjectInstanceHandle, std::uint32_t)
ZORV_HANDLE_FRIEND(AttributeHandle, std::uint32_t)
ZORV_HANDLE_FRIEND(ParameterHandle, std::uint32_t)
ZORV_HANDLE_FRIEND(DimensionHandle, std::uint32_t)
ZORV_HANDLE_FRIEND(MessageRetractionHandle, unsigned long long)
ZORV_HANDLE_FRIEND(RegionHandle, unsigned long long)

#undef ZORV_HANDLE_FRIEND

}  // namespace ZORV_API_NS

namespace zorv {
// Encoding tags of the nine kinds: 0x16AE0000 + kind.
constexpr std::uint32_t kHandleTagBase = 0x16AE0000u;
}  // namespace zorv
