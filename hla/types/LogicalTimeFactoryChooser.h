#pragma once
// Choice of a logical-time factory by implementation name, as the federate core uses it.
#include <RTI/LogicalTimeFactory.h>

#include <memory>
#include <string>

#include "hla/api/flavour.h"

namespace zorv {

// 2010: the float factory for "" and "HLAfloat64Time", the integer factory for
// "HLAinteger64Time"; any other name goes to the logical-time library's
// LogicalTimeFactoryFactory. 2000: every name goes to the logical-time library. Empty when no
// factory exists for the name.
std::unique_ptr<hlaapi::LogicalTimeFactory> makeLogicalTimeFactory(
    std::wstring const& implementationName);

}  // namespace zorv
