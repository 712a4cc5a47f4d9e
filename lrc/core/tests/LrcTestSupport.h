#pragma once
// Helpers of the LRC tests: a scripted central component in a process of its own, a
// federate ambassador that counts what it is told, and a look at the process's threads.
#include <RTI/NullFederateAmbassador.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "transport/TransportTypes.h"

namespace itest {
class Home;
}

namespace ltest {

// A private home (itest::Home) whose bin/pdex is the real daemon, started on demand, with the
// schema and the cached standard MIM of the build's home.
std::unique_ptr<itest::Home> makeHome(const std::string& lrcLines, const std::string& crcLines = "");

// What the scripted CRC does and saw; lives in memory shared with its process.
struct CrcBoard {
  // Behaviour, set by the test.
  std::atomic<std::uint32_t> connectCode{0};
  std::atomic<std::uint32_t> capabilities{1};
  std::atomic<int> silent{0};        // answers nothing
  std::atomic<int> staleFirst{0};    // sends a reply with an old tag before the right one
  std::atomic<int> replyType{5};     // the type of the connect answer: 5, or 14
  // Actions, taken once when set (the process clears them).
  std::atomic<int> sendLostToLast{0};         // a 4 to the last connected abonent, then marks it lost
  std::atomic<int> sendLostOnly{0};           // a 4 to the last connected abonent, nothing else
  // While set, a federate-information request (180) to the last abonent after every message
  // that comes in, and whenever nothing came for a while.
  std::atomic<int> askInfoOften{0};
  std::atomic<int> markNeighbourLost{0};      // marks the abonent below lost in the address map
  std::atomic<std::uint32_t> neighbourHost{0};
  std::atomic<std::uint32_t> neighbourLocal{0};
  std::atomic<int> stop{0};
  // Observations.
  std::atomic<int> ready{0};
  std::atomic<int> actionsDone{0};
  std::atomic<unsigned> connects{0};
  std::atomic<unsigned> disconnects{0};
  std::atomic<unsigned> heartbeats{0};
  std::atomic<unsigned> others{0};
  std::atomic<unsigned> lastOtherType{0};
  std::atomic<std::uint32_t> heartbeatFederate{0};
  std::atomic<std::uint32_t> heartbeatFederation{0};
  std::atomic<std::uint32_t> heartbeatQueue{99};
  std::atomic<std::uint64_t> heartbeatAtUs[16]{};
  std::atomic<std::uint32_t> lastHost{0};
  std::atomic<std::uint32_t> lastLocal{0};

  // ---- federations ----
  // Answers: to 6 (create), 7 (FDD), 10 (destroy), and to 13 or the last 8 (0: accept with 14).
  std::atomic<std::uint32_t> createCode{2};
  std::atomic<std::uint32_t> fddCode{0};
  std::atomic<std::uint32_t> destroyCode{0};
  std::atomic<std::uint32_t> joinCode{0};
  std::atomic<std::uint32_t> joinValue2{0};  // value 2 of a refusal of the join
  std::atomic<int> busyCreate{0};            // busy answers to the next creates
  std::atomic<int> busyJoin{0};              // busy answers to the next joins
  std::atomic<int> busyAfterFragment{0};     // a busy answer to the first 8
  std::atomic<int> silentJoin{0};            // no answer to 13
  std::atomic<int> silentCreate{0};          // no answer to 6
  std::atomic<int> fragmentCount{0};         // fragments to ask for, in order, before answering
  std::atomic<std::uint32_t> fragmentIndex[4]{};
  // The 14: its time implementation name ("" means the one of the create), handles, the
  // directive word, and faults.
  char joinTimeName[64] = {};
  std::atomic<std::uint32_t> federationHandle{1};
  std::atomic<std::uint32_t> nextFederate{2};
  std::atomic<std::uint32_t> fixedFederate{0};  // not 0: every join gets this handle
  std::atomic<std::uint32_t> directiveWord{1};
  std::atomic<int> corruptFdd{0};
  std::atomic<int> shortJoinAnswer{0};  // a 14 without integers
  // Not 0: the 14 carries these serialized FDD bytes instead of those of the create.
  std::atomic<unsigned> fddOverrideLength{0};
  unsigned char fddOverride[1u << 20] = {};

  // One message to send (action `send`): its type, names ('|' between them), integers, data,
  // to the last joiner (or the last connected abonent when none joined).
  std::atomic<int> send{0};
  std::atomic<unsigned> sendType{0};
  char sendNames[256] = {};
  std::atomic<unsigned> sendIntCount{0};
  std::atomic<std::uint32_t> sendInts[8]{};
  std::atomic<unsigned> sendDataLength{0};
  unsigned char sendData[64] = {};
  // Not 0: `send` sends that many messages, the names of each followed by its number from 0.
  std::atomic<unsigned> sendSeries{0};

  // Not 0: the scripted message (`send` and `sendRaw`) goes to this federate of the board's
  // federation instead.
  std::atomic<std::uint32_t> sendToFederate{0};
  // Bytes put as they stand (action `sendRaw`): a message packed by the test, its header
  // included, or a malformed one.
  std::atomic<int> sendRaw{0};
  std::atomic<unsigned> rawLength{0};
  unsigned char rawBytes[1u << 20] = {};

  // What came in.
  std::atomic<unsigned> received[214]{};
  // The request tag and the header flags of the last message of each type.
  std::atomic<std::uint32_t> lastRequestTag[214]{};
  std::atomic<std::uint32_t> lastFlags[214]{};
  // The delivery the last message of each type came with, the transport's marks included.
  std::atomic<std::uint32_t> lastDelivery[214]{};
  std::atomic<std::uint32_t> lastJoinFlags{0};
  std::atomic<unsigned> lastJoinDataLength{0};
  char lastJoinNames[256] = {};  // federation|type|name
  std::atomic<std::uint32_t> joinerHost{0};
  std::atomic<std::uint32_t> joinerLocal{0};
  std::atomic<unsigned> fragmentsReceived{0};
  std::atomic<std::uint32_t> fragmentReceivedIndex[4]{};
  std::atomic<unsigned> lastTextLength{0};  // data length of the last 9
  std::atomic<std::uint32_t> lastResign{99};
  std::atomic<std::uint32_t> lastResignFederate{0};
  std::atomic<std::uint32_t> lastDirective{99};
  char lastLabel[128] = {};  // of the last 18 or 21
  // The integers and data length of the last 18, 21 or 149.
  std::atomic<unsigned> lastIntCount{0};
  std::atomic<std::uint32_t> lastInts[8]{};
  std::atomic<unsigned> lastDataLength{0};
  std::atomic<unsigned> lastAnswerType{0};  // of the last 152, 181 or 188
  char lastAnswer[512] = {};               // its names or strings, '|' between them
  std::atomic<std::uint32_t> lastAnswerFederate{0};
  char lastCreateNames[256] = {};          // federation|time implementation
  // Declarations (48 to 55), one line each in arrival order: "48 1,65537,65538" (the
  // integers of a record, the value of a MsgLong).
  char declarations[8192] = {};
  // The last monitoring answer about declarations (190 to 200, 205): one entry per '|', the
  // values of an entry separated by blanks.
  std::atomic<unsigned> lastListType{0};
  char lastList[2048] = {};
  // Update requests (84, 85), one line each in arrival order: "85 f 7,65537,65538 tag" with
  // the sending federate, the integers and the tag as text.
  char requests[8192] = {};
  // Names, objects, ownership and the monitoring answers about objects (62 to 64, 69, 74, 77,
  // 96, 97, 101, 102, 104, 105, 109 to 113, 115, 202, 204, 206), one line each in arrival order:
  // "type federate ints|names|data" (names ';' between them; for 74 and the ownership messages
  // the data is the tag, and for 74 the names say "timed" for a time).
  char objects[16384] = {};

  // ---- time management ----
  // One time message to send (action `sendTime`) to the last joiner, in the federation's time
  // implementation: 119 or 126 with the time and the request kind; 89, a time-stamp-ordered
  // interaction of class 1 with the time and the retraction handle, from the source federate;
  // 127 with the retraction handle, from the source federate.
  std::atomic<int> sendTime{0};
  std::atomic<unsigned> timeType{0};
  std::atomic<long long> timeValue{0};  // in units of timeScale: the float time is value / scale
  std::atomic<long long> timeScale{1};
  std::atomic<int> timeFinal{0};
  std::atomic<unsigned> timeKind{0};
  std::atomic<unsigned long long> retraction{0};
  std::atomic<unsigned> sourceFederate{0};
  // The time messages that came in, one line each in arrival order: "118 L", "120", "121 T",
  // "122", "123 T K", "124 T K", "125 L", "127 H" (times and intervals as %g).
  char times[8192] = {};
  // The time of the last 121, 123 or 124 that came in (-1: none), the federate-information
  // answers (181) that came in, and those that told a logical time beyond it, which no time
  // message had brought yet (as numbers: integer federations only).
  std::atomic<double> lastToldTime{-1};
  std::atomic<unsigned> infoAnswers{0};
  std::atomic<unsigned> infoAhead{0};
  // The time state the last 181 told exactly ("none" without one): "lt=HEX closed=N waiting=K
  // req=HEX held=HEX", each time as the hexadecimal of its encoding; and how many 123 had come
  // before it.
  char lastTimeReport[256] = {};
  std::atomic<unsigned> requestsBeforeAnswer{0};
  // While set, the process reads nothing, so that its ring fills; its actions still go.
  std::atomic<int> holdReading{0};

  // ---- MOM ----
  // The interactions (136) and attribute values (88) that came in, one line each in arrival
  // order: "136 C h=hex h=hex #tag-hex" (class or object, each parameter or attribute handle
  // with its value's bytes in hexadecimal, in the message's order).
  char mom[65536] = {};
};

// A process that registers as the host's CRC and follows the board.
class FakeCrc {
 public:
  FakeCrc();
  ~FakeCrc();
  CrcBoard* board() const { return m_board; }
  // Sets an action flag and waits until the process has taken it.
  bool act(std::atomic<int> CrcBoard::*action, int timeoutMs = 5000);
  // Sends one message of the type with names ('|' between them), integers and data.
  bool send(unsigned type, const std::string& names = "", const std::vector<std::uint32_t>& ints = {},
            const std::string& data = "");
  // The same to one federate of the board's federation.
  // `count` messages of one type, named `name` followed by their number from 0, one after the
  // other.
  bool sendSeries(unsigned type, const std::string& name, unsigned count, const std::vector<std::uint32_t>& ints = {});
  bool sendTo(std::uint32_t federate, unsigned type, const std::vector<std::uint32_t>& ints,
              const std::string& data = "", const std::string& names = "");
  // Puts the bytes as they stand to the last joiner, or to a federate when one is given.
  bool sendRaw(const void* bytes, unsigned length, std::uint32_t federate = 0);
  // Sends a time message (see sendTime on the board); value / scale is the time.
  bool sendTime(unsigned type, long long value, unsigned kind = 0, long long scale = 1);
  bool sendFinalTime(unsigned type, unsigned kind);
  bool sendTimeStamped(long long value, unsigned long long retraction, unsigned sourceFederate, long long scale = 1);
  bool sendRetraction(unsigned long long retraction, unsigned sourceFederate);
  // The time lines received so far.
  std::string times() const;
  // Waits until the process has received n messages of the type.
  bool waitReceived(unsigned type, unsigned n, int timeoutMs = 10000) const;
  static void setText(char* field, std::size_t size, const std::string& text);
  void kill();

 private:
  CrcBoard* m_board;
  zorv::test::Child m_child;
};

// Counts the callbacks of the federate ambassador; may throw from connectionLost. The
// federation-management callbacks are written down, one line each, in the order delivered.
class CountingAmbassador : public rti1516e::NullFederateAmbassador {
 public:
  void connectionLost(std::wstring const& faultDescription) override;
  std::wstring lastFault() const;
  void reportFederationExecutions(
      rti1516e::FederationExecutionInformationVector const& theFederationExecutionInformationList) override;
  void synchronizationPointRegistrationSucceeded(std::wstring const& label) override;
  void synchronizationPointRegistrationFailed(std::wstring const& label,
                                              rti1516e::SynchronizationPointFailureReason reason) override;
  void announceSynchronizationPoint(std::wstring const& label,
                                    rti1516e::VariableLengthData const& theUserSuppliedTag) override;
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const& failedToSyncSet) override;
  // The advisories: "start C", "stop C", "on C", "off C" with the class handle's text.
  void startRegistrationForObjectClass(rti1516e::ObjectClassHandle theClass) override;
  void stopRegistrationForObjectClass(rti1516e::ObjectClassHandle theClass) override;
  void turnInteractionsOn(rti1516e::InteractionClassHandle theHandle) override;
  void turnInteractionsOff(rti1516e::InteractionClassHandle theHandle) override;
  // The time callbacks: "regulating T", "constrained T", "grant T", "retract H".
  void timeRegulationEnabled(rti1516e::LogicalTime const& theFederateTime) override;
  void timeConstrainedEnabled(rti1516e::LogicalTime const& theFederateTime) override;
  void timeAdvanceGrant(rti1516e::LogicalTime const& theTime) override;
  void requestRetraction(rti1516e::MessageRetractionHandle theHandle) override;

  std::atomic<int> lost{0};
  // 0 nothing, 1 FederateInternalError, 2 std::runtime_error.
  std::atomic<int> throwKind{0};
  // The same for the advisories (after they are written down).
  std::atomic<int> throwFromAdvisory{0};
  // The same for the time callbacks.
  std::atomic<int> throwFromTime{0};
  // Run inside the next federation-management callback (then cleared).
  std::function<void()> inside;

  std::vector<std::string> lines() const;
  std::string joined() const;

 private:
  void note(const std::string& line);
  void advisoryThrow();
  void timeThrow();
  mutable std::mutex m_lock;
  std::wstring m_lastFault;
  std::vector<std::string> m_lines;
};

// A logical time as the tests write it: integers and floats by value (%g), "final".
std::string timeText(const rti1516e::LogicalTime& time);

// Names in /dev/shm of this mount namespace.
std::string shmListing();
// The LRC log files of the working directory, joined.
std::string lrcLogs();

}  // namespace ltest
