#pragma once
// Calls into the federate ambassador whose signatures differ between the two interfaces. Shared
// code calls these instead of the ambassador where the 2000 form takes other arguments; a
// callback of the same signature in both is called directly.
#include <RTI/FederateAmbassador.h>

#include <string>

#include "hla/api/flavour.h"

namespace zorv::federate {

inline void connectionLost(hlaapi::FederateAmbassador& ambassador, const std::wstring& faultDescription) {
#if ZORV_API == 2000
  (void)faultDescription;
  ambassador.connectionLost();
#else
  ambassador.connectionLost(faultDescription);
#endif
}

}  // namespace zorv::federate
