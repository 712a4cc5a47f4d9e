// A program that asks the standard factory chooser for the standard time factories and uses
// nothing else of the federate library: a linker that links only the libraries a program
// uses leaves the federate library out, and the time library still has to answer.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>

#include <cstdio>
#include <memory>
#include <string>

int main() {
  std::string line = "clock";
  bool ok = true;
  for (const wchar_t* name : {L"", L"HLAfloat64Time", L"HLAinteger64Time"}) {
    std::unique_ptr<rti1516e::LogicalTimeFactory> factory =
        rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(name);
    if (!factory) {
      line += " none";
      ok = false;
      continue;
    }
    const std::wstring made = factory->getName();
    line += " " + std::string(made.begin(), made.end());
    std::unique_ptr<rti1516e::LogicalTime> initial = factory->makeInitial();
    ok = ok && initial && initial->isInitial() && initial->encodedLength() == 8;
  }
  std::printf("%s %s\n", line.c_str(), ok ? "ok" : "wrong");
  return ok ? 0 : 1;
}
