// Small records passed to callbacks by both interfaces: restore status and federation
// execution information. Values are stored as given.
#include <RTI/Typedefs.h>

#include "hla/api/flavour.h"

hlaapi::FederateRestoreStatus::FederateRestoreStatus(FederateHandle const& preHandle,
                                                     FederateHandle const& postHandle,
                                                     RestoreStatus theStatus)
    : preRestoreHandle(preHandle), postRestoreHandle(postHandle), status(theStatus) {}

hlaapi::FederationExecutionInformation::FederationExecutionInformation(
    std::wstring const& federationExecutionName, std::wstring const& logicalTimeImplementationName)
    : federationExecutionName(federationExecutionName),
      logicalTimeImplementationName(logicalTimeImplementationName) {}
