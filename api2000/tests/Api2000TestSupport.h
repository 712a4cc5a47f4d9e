#pragma once
// Helpers of the tests that drive the 2000 interface from this process: a federate ambassador
// that writes down what it is told and can act from inside its callbacks, the class name of an
// interface exception, our own 2000 document, and a look at the process's threads and logs.
#include <RTI/RTI1516.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace a2000 {

std::string narrow(const std::wstring& text);
std::wstring wide(const std::string& text);

// The eight bytes of a float time or interval at the value (big-endian IEEE double).
rti1516::VariableLengthData encodedDouble(double value);
// A time and an interval of the default time implementation at the value.
std::unique_ptr<rti1516::LogicalTime> at(double value);
std::unique_ptr<rti1516::LogicalTimeInterval> interval(double value);

// The encoded form of a handle of the kind (2 object class, 3 interaction class, 4 object
// instance, 5 attribute, 6 parameter, 7 dimension, 8 retraction, 9 region) with an id of
// `idBytes` bytes (regions take 8).
rti1516::VariableLengthData encoded(unsigned kind, std::uint64_t id, unsigned idBytes = 4);

// A handle's number as text.
template <typename H>
std::string id(const H& handle) {
  return narrow(handle.toString());
}
// The bytes of a value as text.
std::string text(const rti1516::VariableLengthData& data);
// The attributes' numbers, joined by commas.
std::string set(const rti1516::AttributeHandleSet& attributes);
// The values of a map as text, joined by commas.
template <typename Map>
std::string values(const Map& map) {
  std::string out;
  for (const auto& v : map) out += (out.empty() ? "" : ",") + text(v.second);
  return out;
}

// The class name of the interface exception a call throws; "" when it throws none.
std::string thrown(const std::function<void()>& call, std::string* text = nullptr);

// The Dock model in the 2000 form: Boat with Mark (reliable, time-stamped), Load (reliable) and
// the attribute elements given after them; the time-stamped interaction Bell with Ring.
std::string dockDocument2000(const std::string& moreAttributes = "");

// A small object model of our own in the 2000 form: classes Ship (Position, Cargo) and
// Ship.Tug (Power), interaction Signal (Flag), dimension Quay (upper bound 12) and the two
// standard transportations. The 2000 form has no update rates.
extern const std::string kHarbourDocument;

// An object model document in the 2000 form: `objects` go under HLAobjectRoot after its
// privilege to delete, `interactions` under HLAinteractionRoot, then `dimensions` (the element,
// or ""), the two standard transportations and `switches` (the element, or ""). A piece may
// start with a newline, which is dropped.
std::string document2000(const std::string& name, const std::string& objects, const std::string& interactions,
                         const std::string& dimensions = "", const std::string& switches = "");


// The LRC log files of the working folder, joined.
std::string lrcLogs();

// Lines that callbacks write down on whatever thread delivers them, read by the test.
class LineLog {
 public:
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lineLock);
    m_lines.push_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(m_lineLock);
    return m_lines;
  }

 private:
  mutable std::mutex m_lineLock;
  std::vector<std::string> m_lines;
};

// Writes down the callbacks it is given, one line each; each can run an action of the test
// inside it, or throw.
class Recorder : public rti1516::NullFederateAmbassador {
 public:
  void connectionLost() override;
  void reportFederationExecutions(std::set<std::wstring> const& names) override;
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

  // What runs inside the next callback of those above (then cleared), on the delivering thread;
  // set from any thread, also from inside a callback.
  void setInside(std::function<void()> action);
  // 0 nothing, 1 FederateInternalError, 2 std::runtime_error, thrown after the line is written.
  std::atomic<int> throwKind{0};
  std::atomic<int> calls{0};

 private:
  void note(const std::string& line);
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
  std::function<void()> m_inside;
};

// One row of a refusal table: what is called, the call, the class name of the exception it must
// throw ("" for a call that must pass) and that exception's text.
struct Refusal {
  std::string what;
  std::function<void()> call;
  std::string exception;
  std::string text;
};
// Each row's call throws its exception with its text.
void check(const std::vector<Refusal>& table);

// Whether the line is among the lines.
bool has(const std::vector<std::string>& lines, const std::string& line);
// The lines, each ended by a newline.
std::string joined(const std::vector<std::string>& lines);

// Evokes the ambassador's callbacks until a line starting with the prefix stands in what `lines`
// gives from `from` on; that line's index, or npos when none came within ten seconds. With
// `passedOn`, an exception out of the evoke is written there and the wait goes on; without, it
// passes on.
std::size_t evokeUntilLine(rti1516::RTIambassador& rti, const std::function<std::vector<std::string>()>& lines,
                           std::size_t from, const std::string& prefix, std::string* passedOn = nullptr);

// Creates the federation from the document when asked, then joins it; "" when both pass, else the
// refusal's class name and text. The handle given is written on the join.
std::string createAndJoin(rti1516::RTIambassador& rti, bool create, const std::wstring& federation,
                          const std::wstring& document, const std::wstring& type, const std::wstring& name,
                          rti1516::FederateHandle* handle = nullptr);

// Resigns each member with the action, then destroys the federation through the first; what the
// calls throw is let be.
template <typename Member>
void leaveAll(const std::vector<std::unique_ptr<Member>>& members, rti1516::ResignAction action,
              const std::wstring& federation) {
  for (auto& m : members) thrown([&] { m->rti->resignFederationExecution(action); });
  if (!members.empty()) thrown([&] { members[0]->rti->destroyFederationExecution(federation); });
}

// A new ambassador of this process's stack, connected with the model unless told not to.
std::unique_ptr<rti1516::RTIambassador> makeAmbassador();
std::unique_ptr<rti1516::RTIambassador> connectedAmbassador(rti1516::FederateAmbassador& ambassador,
                                                            rti1516::CallbackModel model = rti1516::HLA_EVOKED);

}  // namespace a2000
