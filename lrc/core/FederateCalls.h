#pragma once
// Calls into the federate ambassador whose signatures differ between the two interfaces. Shared
// code calls these instead of the ambassador where the 2000 form takes other arguments; a
// callback of the same signature in both is called directly.
#include <RTI/FederateAmbassador.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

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

// Pairs of federation execution name and logical-time implementation name, in the CRC's
// order. The 2010 interface gets them as they are; the 2000 interface gets each name once, in
// ascending order of its characters, with the time implementation it first came with.
inline void reportFederationExecutions(hlaapi::FederateAmbassador& ambassador,
                                       const std::vector<std::pair<std::wstring, std::wstring>>& executions) {
  hlaapi::FederationExecutionInformationVector list;
  list.reserve(executions.size());
#if ZORV_API == 2000
  std::map<std::wstring, std::wstring> once;
  for (const auto& e : executions) once.emplace(e.first, e.second);
  for (const auto& e : once) list.emplace_back(e.first, e.second);
#else
  for (const auto& e : executions) list.emplace_back(e.first, e.second);
#endif
  ambassador.reportFederationExecutions(list);
}

// The reason as the interface numbers it.
inline void synchronizationPointRegistrationFailed(hlaapi::FederateAmbassador& ambassador, const std::wstring& label,
                                                   unsigned reason) {
#if ZORV_API == 2000
  ambassador.synchronizationPointRegistrationFailed(label, static_cast<hlaapi::SynchronizationFailureReason>(reason));
#else
  ambassador.synchronizationPointRegistrationFailed(label,
                                                    static_cast<hlaapi::SynchronizationPointFailureReason>(reason));
#endif
}

// The 2000 interface names no federates that failed to synchronize.
inline void federationSynchronized(hlaapi::FederateAmbassador& ambassador, const std::wstring& label,
                                   const hlaapi::FederateHandleSet& failed) {
#if ZORV_API == 2000
  (void)failed;
  ambassador.federationSynchronized(label);
#else
  ambassador.federationSynchronized(label, failed);
#endif
}

}  // namespace zorv::federate
