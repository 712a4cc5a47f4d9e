// The federate of the settings benchmark, written against the standard interface only: it
// brings up the federate side, connects, creates (or finds) the federation, joins, resigns and
// disconnects, <cycles> times, and writes "bringup <seconds per cycle>".
//
//   settings_federate <FOM module> <cycles>
#include <RTI/RTI1516.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: settings_federate <FOM module> <cycles>\n");
    return 2;
  }
  const std::string fom = argv[1];
  const int cycles = std::atoi(argv[2]);
  rti1516e::NullFederateAmbassador callbacks;
  try {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) {
      std::unique_ptr<rti1516e::RTIambassador> rti = rti1516e::RTIambassadorFactory().createRTIambassador();
      rti->connect(callbacks, rti1516e::HLA_EVOKED);
      try {
        rti->createFederationExecution(L"zorv-settings", std::wstring(fom.begin(), fom.end()));
      } catch (const rti1516e::FederationExecutionAlreadyExists&) {
      }
      rti->joinFederationExecution(L"settings", L"zorv-settings");
      rti->evokeMultipleCallbacks(0.0, 0.0);
      rti->resignFederationExecution(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST);
      rti->disconnect();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("bringup %.6f\n", seconds / cycles);
    return 0;
  } catch (const rti1516e::Exception& e) {
    std::printf("failed: %ls\n", e.what().c_str());
    return 1;
  }
}
