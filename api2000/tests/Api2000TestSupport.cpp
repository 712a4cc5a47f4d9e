#include "api2000/tests/Api2000TestSupport.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <typeinfo>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace a2000 {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string thrown(const std::function<void()>& call, std::string* text) {
  try {
    call();
  } catch (const rti1516::Exception& e) {
    if (text) *text = narrow(e.what());
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516");
    std::size_t i = at + 7, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  return "";
}

const char* const kHarbourDocument = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Harbour" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Ship" sharing="PublishSubscribe">
      <attribute name="Position" transportation="HLAbestEffort" order="Receive" dimensions="Quay"/>
      <attribute name="Cargo" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
      <objectClass name="Tug" sharing="PublishSubscribe">
        <attribute name="Power" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      </objectClass>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Signal" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="Quay">
      <parameter name="Flag"/>
    </interactionClass>
  </interactionClass>
</interactions>
<dimensions>
  <dimension name="Quay" upperBound="12"/>
</dimensions>
<transportations>
  <transportation name="HLAreliable"/>
  <transportation name="HLAbestEffort"/>
</transportations>
</objectModel>
)xml";

std::string sharedFomDir() {
  const char* env = std::getenv("ZORV_TEST_FOM_DIR");
  const std::string dir = env && *env ? env : ZORV_SHARED_FOM_DIR;
  std::ifstream probe(dir + "/fdd2000-sample.xml");
  return probe.good() ? dir : std::string();
}

int threadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

std::string lrcLogs() {
  std::string all;
  if (DIR* d = ::opendir(".")) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    ::closedir(d);
  }
  return all;
}

void Recorder::note(const std::string& line) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
    action.swap(inside);
  }
  ++calls;
  if (action) action();
  switch (throwKind.load()) {
    case 1:
      throw rti1516::FederateInternalError(L"the federate failed in " + wide(line));
    case 2:
      throw std::runtime_error("escaped from " + line);
    default:
      break;
  }
}

void Recorder::connectionLost() { note("connectionLost"); }

void Recorder::reportFederationExecutions(rti1516::FederationExecutionInformationVector const& list) {
  std::string line = "list";
  for (const auto& e : list)
    line += " " + narrow(e.federationExecutionName) + "=" + narrow(e.logicalTimeImplementationName);
  note(line);
}

void Recorder::announceSynchronizationPoint(std::wstring const& label, rti1516::VariableLengthData const&) {
  note("announced " + narrow(label));
}

void Recorder::federationSynchronized(std::wstring const& label) { note("synchronized " + narrow(label)); }

void Recorder::synchronizationPointRegistrationSucceeded(std::wstring const& label) {
  note("registered " + narrow(label));
}

void Recorder::startRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) {
  note("start " + narrow(theClass.toString()));
}

void Recorder::stopRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) {
  note("stop " + narrow(theClass.toString()));
}

void Recorder::turnInteractionsOn(rti1516::InteractionClassHandle theHandle) {
  note("on " + narrow(theHandle.toString()));
}

void Recorder::turnInteractionsOff(rti1516::InteractionClassHandle theHandle) {
  note("off " + narrow(theHandle.toString()));
}

std::vector<std::string> Recorder::lines() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lines;
}

bool Recorder::saw(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const std::string& line : m_lines)
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

std::unique_ptr<rti1516::RTIambassador> makeAmbassador() {
  rti1516::RTIambassadorFactory factory;
  std::vector<std::wstring> arguments;
  return factory.createRTIambassador(arguments);
}

std::unique_ptr<rti1516::RTIambassador> connectedAmbassador(rti1516::FederateAmbassador& ambassador,
                                                            rti1516::CallbackModel model) {
  auto rti = makeAmbassador();
  rti->connect(ambassador, L"", model);
  return rti;
}

}  // namespace a2000
