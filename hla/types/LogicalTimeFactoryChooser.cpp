/*
 * Picks a logical-time factory by name, trying the two built-in implementations before the
 * logical-time library. The interface's own HLAlogicalTimeFactoryFactory stops at the built-in
 * pair and returns null for other names. Each built-in match makes a new factory that the caller
 * owns.
 */
#include "hla/types/LogicalTimeFactoryChooser.h"

#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include "hla/types/TimeNames.h"

namespace ZORV_API_NS {
// Constructed during static initialization, so static initializers in other source files must not
// rely on these names.
const std::wstring HLAfloat64TimeName(L"HLAfloat64Time");
const std::wstring HLAinteger64TimeName(L"HLAinteger64Time");
}  // namespace ZORV_API_NS

namespace {

// The two standard implementations; names compare whole and exactly.
std::unique_ptr<hlaapi::LogicalTimeFactory> standardFactory(std::wstring const& name) {
  if (name.empty() || name == hlaapi::HLAfloat64TimeName)
    return std::unique_ptr<hlaapi::LogicalTimeFactory>(new hlaapi::HLAfloat64TimeFactory());
  if (name == hlaapi::HLAinteger64TimeName)
    return std::unique_ptr<hlaapi::LogicalTimeFactory>(new hlaapi::HLAinteger64TimeFactory());
  return nullptr;
}

}  // namespace

std::unique_ptr<hlaapi::LogicalTimeFactory> hlaapi::HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(
    std::wstring const& implementationName) {
  return standardFactory(implementationName);
}

namespace zorv {

std::unique_ptr<hlaapi::LogicalTimeFactory> makeLogicalTimeFactory(
    std::wstring const& implementationName) {
  // A built-in name wins here, so the library is never asked for it.
  if (auto factory = standardFactory(implementationName)) return factory;
  return hlaapi::LogicalTimeFactoryFactory::makeLogicalTimeFactory(implementationName);
}

}  // namespace zorv
