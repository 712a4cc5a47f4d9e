// A federate of the 2000 interface in brief: it connects, makes a logical time through the
// standard factory chooser (which lives in the time library, zorvclock) and disconnects.
//
//   clock2000
#include <RTI/RTI1516.h>

#include <cstdio>
#include <memory>
#include <vector>

int main() {
  rti1516::NullFederateAmbassador callbacks;
  try {
    std::vector<std::wstring> args;
    std::unique_ptr<rti1516::RTIambassador> rti = rti1516::RTIambassadorFactory().createRTIambassador(args);
    rti->connect(callbacks, L"", rti1516::HLA_EVOKED);
    std::unique_ptr<rti1516::LogicalTimeFactory> factory =
        rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
    if (!factory) {
      std::printf("clock2000: no logical time factory\n");
      return 1;
    }
    std::unique_ptr<rti1516::LogicalTime> time = factory->makeLogicalTime();
    time->setInitial();
    std::printf("clock2000: connected; the initial logical time is %ls\n", time->toString().c_str());
    rti->disconnect();
    return 0;
  } catch (const rti1516::Exception& e) {
    std::printf("clock2000: %ls\n", e.what().c_str());
    return 1;
  }
}
