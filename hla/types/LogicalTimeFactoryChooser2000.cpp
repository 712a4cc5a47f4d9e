// The 2000 interface has no time classes of its own: every implementation name, the empty
// name included, goes unchanged to the logical-time library.
#include <RTI/LogicalTimeFactory.h>

#include "hla/types/LogicalTimeFactoryChooser.h"

namespace zorv {

std::unique_ptr<hlaapi::LogicalTimeFactory> makeLogicalTimeFactory(std::wstring const& implementationName) {
  return hlaapi::LogicalTimeFactoryFactory::makeLogicalTimeFactory(implementationName);
}

}  // namespace zorv
