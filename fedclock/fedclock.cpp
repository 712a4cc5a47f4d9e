// The logical-time library that the federate library loads with it. The two standard time
// implementations are made by the federate library itself; this library knows no others.
#include <RTI/LogicalTimeFactory.h>

std::unique_ptr<rti1516e::LogicalTimeFactory>
rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(std::wstring const&) {
  return std::unique_ptr<LogicalTimeFactory>();
}
