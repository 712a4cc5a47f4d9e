// A tiny federate program of the 2000 interface: a logical time from the standard factory
// chooser, which lives in the time library (zorvclock), and the federate library's own
// variable-length data.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/RTIambassadorFactory.h>
#include <RTI/VariableLengthData.h>

#include <cstdio>
#include <memory>

int main() {
  std::unique_ptr<rti1516::LogicalTimeFactory> factory = rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  if (!factory) {
    std::printf("no factory\n");
    return 1;
  }
  std::unique_ptr<rti1516::LogicalTime> time = factory->makeLogicalTime();
  time->setFinal();
  const rti1516::VariableLengthData data = time->encode();
  // The federate library's factory of ambassadors is there too.
  rti1516::RTIambassadorFactory ambassadors;
  (void)ambassadors;
  std::printf("federate2000 ok %zu %s\n", data.size(), time->isFinal() ? "final" : "not final");
  return data.size() == 8 && time->isFinal() ? 0 : 1;
}
