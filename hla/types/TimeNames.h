#pragma once
// Names of the two standard logical-time implementations, as factories, times and intervals
// report them and as federations name their time implementation.
#include <string>

#include "hla/api/flavour.h"

namespace ZORV_API_NS {
extern const std::wstring HLAfloat64TimeName;    // "HLAfloat64Time"
extern const std::wstring HLAinteger64TimeName;  // "HLAinteger64Time"
}  // namespace ZORV_API_NS
