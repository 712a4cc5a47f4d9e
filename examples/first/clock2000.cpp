// A federate of the 2000 interface in brief: it connects, creates the federation "Clocks" from
// an object model in the 2000 form (Greetings2000.xml), joins it, makes a logical time through
// the standard factory chooser (which lives in the time library, zorvclock), resigns, destroys
// the federation and disconnects.
//
//   clock2000 Greetings2000.xml
#include <RTI/RTI1516.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clock2000 <object model in the 2000 form>\n");
    return 2;
  }
  const std::string file = argv[1];
  rti1516::NullFederateAmbassador callbacks;
  try {
    std::vector<std::wstring> args;
    std::unique_ptr<rti1516::RTIambassador> rti = rti1516::RTIambassadorFactory().createRTIambassador(args);
    rti->connect(callbacks, L"", rti1516::HLA_EVOKED);
    rti->createFederationExecution(L"Clocks", std::wstring(file.begin(), file.end()));
    rti->joinFederationExecution(L"clock", L"Clocks", L"clock2000");
    std::unique_ptr<rti1516::LogicalTimeFactory> factory =
        rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
    if (!factory) {
      std::printf("clock2000: no logical time factory\n");
      return 1;
    }
    std::unique_ptr<rti1516::LogicalTime> time = factory->makeLogicalTime();
    time->setInitial();
    std::printf("clock2000: joined the federation Clocks; the initial logical time is %ls\n",
                time->toString().c_str());
    rti->resignFederationExecution(rti1516::NO_ACTION);
    rti->destroyFederationExecution(L"Clocks");
    rti->disconnect();
    return 0;
  } catch (const rti1516::Exception& e) {
    std::printf("clock2000: %ls\n", e.what().c_str());
    return 1;
  }
}
