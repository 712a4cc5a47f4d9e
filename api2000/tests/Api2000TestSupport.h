#pragma once
// Helpers of the tests that drive the 2000 interface from this process: a federate ambassador
// that writes down what it is told and can act from inside its callbacks, the class name of an
// interface exception, our own 2000 document, and a look at the process's threads and logs.
#include <RTI/RTI1516.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace a2000 {

std::string narrow(const std::wstring& text);
std::wstring wide(const std::string& text);

// The class name of the interface exception a call throws; "" when it throws none.
std::string thrown(const std::function<void()>& call, std::string* text = nullptr);

// A small object model of our own in the 2000 form: classes Ship (Position, Cargo) and
// Ship.Tug (Power), interaction Signal (Flag), dimension Quay (upper bound 12) and the two
// standard transportations. The 2000 form has no update rates.
extern const char* const kHarbourDocument;

// The folder of the shared sample documents, or "" when it is not beside the sources.
std::string sharedFomDir();

// Threads of this process.
int threadCount();
// The LRC log files of the working folder, joined.
std::string lrcLogs();

// Writes down the callbacks it is given, one line each; each can run an action of the test
// inside it, or throw.
class Recorder : public rti1516::NullFederateAmbassador {
 public:
  void connectionLost() override;
  void reportFederationExecutions(rti1516::FederationExecutionInformationVector const& list) override;
  void announceSynchronizationPoint(std::wstring const& label, rti1516::VariableLengthData const& tag) override;
  void federationSynchronized(std::wstring const& label) override;
  void synchronizationPointRegistrationSucceeded(std::wstring const& label) override;
  // "start <class>", "stop <class>", "on <interaction class>", "off <interaction class>".
  void startRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) override;
  void stopRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) override;
  void turnInteractionsOn(rti1516::InteractionClassHandle theHandle) override;
  void turnInteractionsOff(rti1516::InteractionClassHandle theHandle) override;

  std::vector<std::string> lines() const;
  // Whether a line starting with the prefix was written.
  bool saw(const std::string& prefix) const;

  // Run inside the next callback of those above (then cleared), on the delivering thread.
  std::function<void()> inside;
  // 0 nothing, 1 FederateInternalError, 2 std::runtime_error, thrown after the line is written.
  std::atomic<int> throwKind{0};
  std::atomic<int> calls{0};

 private:
  void note(const std::string& line);
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// A new ambassador of this process's stack, connected with the model unless told not to.
std::unique_ptr<rti1516::RTIambassador> makeAmbassador();
std::unique_ptr<rti1516::RTIambassador> connectedAmbassador(rti1516::FederateAmbassador& ambassador,
                                                            rti1516::CallbackModel model = rti1516::HLA_EVOKED);

}  // namespace a2000
