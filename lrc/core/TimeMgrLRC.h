#pragma once
// The time manager of one federate: time regulation with its lookahead and least sendable
// time, time constraint, asynchronous delivery, the greatest available logical time (GALT)
// the CRC computes, the advance requests the LRC grants itself, and three time-stamp-ordered
// queues: received messages waiting for a grant, the federate's own deferred object
// deletions, and sent messages that can still be retracted. One per stack; the LRC's state
// mutex guards it. Services and handlers take that mutex themselves and release it before
// they send, queue callbacks or release queued messages.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/VariableLengthData.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hla/api/flavour.h"
#include "messages/MsgEnvLists.h"
#include "messages/TimeAdvanceRequestType.h"
#include "transport/TransportTypes.h"

class Logger;

namespace zorv {

class FederateStack;
class LRC;
class Msg2Long;
class MsgLong;
class MsgTimeValue;
class RTIlist;
class RTImessage;
class RTImessageFactory;
class ResourceManager;
class TSmessage;
class TSmsgQueue;

class TimeMgrLRC {
 public:
  // The signature of the saved block, with its terminating NUL.
  static constexpr char SAVE_SIGNATURE[8] = "TM SAVE";
  // GALT qualifiers: undefined, and a request at GALT may be granted.
  static constexpr unsigned kGaltUndefined = 0;
  static constexpr unsigned kGaltInclusive = 1;

  // Makes the queues whatever the stack's time management switch says (the MOM may use them
  // where the federate may not); throws hlaapi::RTIinternalError (logged) when one cannot be
  // made.
  static std::unique_ptr<TimeMgrLRC> create(FederateStack* stack);
  ~TimeMgrLRC();
  TimeMgrLRC(const TimeMgrLRC&) = delete;
  TimeMgrLRC& operator=(const TimeMgrLRC&) = delete;

  // Installs the federation's factory (not owned) and makes the values at their starting
  // state; null removes it with every value, queued message and flag. False when a factory is
  // already installed (nothing changes) or a value cannot be made. The caller holds the LRC
  // mutex.
  bool setLTFactoryInstance(hlaapi::LogicalTimeFactory* factory);

  // ---- federate services ----
  void enableTimeRegulation(const hlaapi::LogicalTimeInterval& lookahead);
  void disableTimeRegulation();
  void enableTimeConstrained();
  void disableTimeConstrained();
  void enableAsynchronousDelivery();
  void disableAsynchronousDelivery();
  void modifyLookahead(const hlaapi::LogicalTimeInterval& lookahead);
  // available: the TARA and NMRA forms.
  void timeAdvanceRequest(const hlaapi::LogicalTime& time, bool available);
  void nextMessageRequest(const hlaapi::LogicalTime& time, bool available);
  void flushQueueRequest(const hlaapi::LogicalTime& time);
  // False (the argument untouched) when GALT is undefined.
  bool queryGALT(hlaapi::LogicalTime& time);
  void queryLogicalTime(hlaapi::LogicalTime& time);
  bool queryLITS(hlaapi::LogicalTime& time);
  void queryLookahead(hlaapi::LogicalTimeInterval& interval);
  void retract(std::uint64_t retractionHandle);

  // ---- incoming messages (input thread; they own what they are given) ----
  void timeRegulationEnabled(std::unique_ptr<MsgTimeValue> message);
  void updateGALT(std::unique_ptr<MsgTimeValue> message);
  // A received time-stamp-ordered message (75, 87, 88, 89, 136) with its time restored: kept
  // or delivered while the federate is constrained and joined (null returned); otherwise
  // handed back for delivery in receive order.
  std::unique_ptr<TSmessage> scheduleTSOmessage(std::unique_ptr<TSmessage> message);
  void requestRetraction(std::unique_ptr<Msg2Long> message);
  // The CRC's count of this federate's time messages (123, 124) it has read so far (166).
  void timeMessagesRead(std::unique_ptr<MsgLong> message);

  // ---- grants held while the CRC lags in reading ----
  // The LRC grants itself; once the CRC has told a count, a grant waits while this many of the
  // federate's time messages are unread, so that what the CRC must read before an answer of
  // this federate stays short, however fast it advances.
  static constexpr std::uint32_t kUnreadBound = 1024;
  // Monotonic microseconds at which a held grant stops waiting for the CRC's count; 0 while
  // none is held. Read by the thread that watches the rings, without the LRC mutex.
  std::uint64_t holdDeadlineUs() const { return m_holdDeadlineUs.load(std::memory_order_relaxed); }
  // Ends a hold whose time ran out (said once): the grant goes ahead, and grants wait for the
  // CRC again only once it tells a count anew. Takes the LRC mutex.
  void holdExpired();
  // How long one hold waits (10000 ms; tests shorten it).
  void setReadWait(std::uint32_t ms) { m_readWaitMs = ms; }

  // ---- callbacks (the delivering thread; false: the message went back to the queue) ----
  bool callbackTimeRegulationEnabled(MsgTimeValue* message);
  bool callbackTimeConstrainedEnabled(MsgTimeValue* message);
  bool callbackTimeAdvanceGrant(MsgTimeValue* message);
  bool callbackRequestRetraction(Msg2Long* message);

  // ---- for the object manager ----
  // Whether the federate may send a message with this time stamp now; the caller holds the
  // LRC mutex.
  bool isValidSentTime(const hlaapi::LogicalTime& time) const;
  // Whether the time lies short of the floor the CRC set when the federate became regulating.
  bool belowSendFloor(const hlaapi::LogicalTime& time) const;
  // The same as a check that throws (LogicalTimeAlreadyPassed, FederateUnableToUseTime,
  // InvalidLogicalTime); the caller holds the LRC mutex.
  void checkSentTime(const hlaapi::LogicalTime& time) const;
  // A self-addressed deferred deletion (76); the queue owns it.
  bool scheduleInnerTSOmessage(std::unique_ptr<TSmessage> message);
  // A time-stamp-ordered message just sent: kept for retraction while its time lies beyond
  // the least sendable time, freed otherwise (false). Takes the LRC mutex.
  bool storeRetractableTSOmessage(std::unique_ptr<TSmessage> message);
  // Takes back the deferred deletion of a time-stamped deletion whose send failed; the
  // number removed. The caller holds the LRC mutex.
  unsigned dropInnerTSOmessage(std::uint64_t retractionHandle);
  // Whether the federate is regulating (constrained); a momentary view without the LRC mutex.
  bool isRegulating() const { return m_regulating.load(); }
  bool isConstrained() const { return m_constrained.load(); }
  // Whether the logical time is at or past the time; the caller holds the LRC mutex.
  bool reached(const hlaapi::LogicalTime& time) const { return m_logicalTime && *m_logicalTime >= time; }

  // ---- reads for monitoring and the MOM (the caller holds the LRC mutex) ----
  hlaapi::VariableLengthData encodeLogicalTime() const;
  hlaapi::VariableLengthData encodeLookahead() const;
  hlaapi::VariableLengthData encodeGALT() const;
  hlaapi::VariableLengthData encodeLITS() const;
  void getLogicalTime(std::wstring& text) const;
  void getLookahead(std::wstring& text) const;
  // Messages waiting in the TSO queue.
  std::uint32_t countQueuedTSO() const;
  // Messages kept for retraction, and deferred deletions.
  std::uint32_t countRetractable() const;
  std::uint32_t countDeferredDeletions() const;
  bool isAdvancing() const { return m_advancing; }
  // An answer about the time state (the federate information) to a request that came just now:
  // false when every time message to the CRC that a service decided has gone, and the caller
  // answers at once; otherwise the answer is kept and sent by the thread whose send is the last
  // of those, however long that takes, so that it never overtakes them. The caller holds the
  // LRC mutex.
  bool deferTimeAnswer(const libtransport::sAbonentID_t& to, std::uint32_t tag);
  // What that answer tells of the time state; the caller holds the LRC mutex.
  void fillTimeReport(MsgEnvFederateList::TimeReport& report) const;
  bool isAdvancePending() const { return m_advancePending; }

  // ---- behind the time-stamped copies of updates held for receivers not announced yet ----
  // A grant that a time message to the CRC lets it give a receiver must not come before the
  // time-stamp-ordered copies held for it: while any such copy is held or being sent, time
  // messages and answers about the time state wait here, in order (the caller never waits;
  // the owner's advance does, for at most the hold's bound). Sends the message, or a copy of
  // it later; false when a send failed. No LRC mutex held.
  bool sendInOrder(RTImessage& message);
  // Sends what waited, once no such copy is held or on its way (no LRC mutex held).
  void sendKeptTimeMessages();
  bool keepsTimeMessages() const { return m_keptCount.load() != 0; }

  // ---- the saved block (the caller holds the LRC mutex) ----
  std::uint32_t savedSize() const;
  // Bytes written; the needed size negated (as u32, nothing written) when the buffer is
  // smaller; 0 when the block cannot be written.
  std::uint32_t save(void* buffer, std::uint32_t capacity) const;
  // Bytes consumed; 0 (logged) for a damaged block.
  std::uint32_t restore(const void* data, std::uint32_t length);

 private:
  explicit TimeMgrLRC(FederateStack* stack);
  bool hasValues() const { return m_logicalTime != nullptr; }
  void dropValues();
  // The start of every service: the LRC mutex taken and the membership checked.
  std::unique_lock<std::mutex> startService();
  // The refusals every advance request shares; the caller holds the LRC mutex.
  void checkRequest(const hlaapi::LogicalTime& time) const;
  // Sets the request's state: requested time, least sendable time, advancing, kind.
  void startRequest(const hlaapi::LogicalTime& time, TimeAdvanceRequestType kind);
  // Whether a request deciding now waits for the CRC's reading; starts the hold. The caller
  // holds the LRC mutex.
  bool holdForReading(std::uint32_t& sayUnread);
  // After a hold began: the thread watching the rings looks at its deadline, and the first hold
  // of a membership is said.
  void afterHoldBegan(std::uint32_t sayUnread);
  // The decision of a held request once the hold ends: granted (the time moved, `taken` and
  // `releaseLimit` filled as the grant needs) or still waiting for GALT. The caller holds the
  // LRC mutex.
  bool decideReleased(RTIlist& taken, std::unique_ptr<hlaapi::LogicalTime>& releaseLimit);
  // Hands over what a grant decided outside the mutex releases, then the grant.
  void deliverReleased(std::unique_ptr<hlaapi::LogicalTime> granted, TimeAdvanceRequestType kind, RTIlist& taken,
                       std::unique_ptr<hlaapi::LogicalTime> releaseLimit);
  void resetReadCount();
  // A 123 to the CRC, counted.
  void sendRequest(RTImessage& request);
  // Whether a request at this time may be granted against the GALT held.
  bool passesGALT(const hlaapi::LogicalTime& time, bool available) const;
  // The decision of a constrained next-message request at `time`: the messages of the
  // earliest group it may take go to `taken`; true when it is granted (the logical time then
  // moved), false when it waits.
  bool decideNextMessage(const hlaapi::LogicalTime& time, bool available, RTIlist& taken);
  // Moves the logical time to a granted time: a pending lookahead decrease steps, the least
  // sendable time follows, and the retractable queue lets go of what can no longer be
  // retracted.
  void moveLogicalTime(const hlaapi::LogicalTime& granted);
  // The least sendable time from a time: that time plus the lookahead (the final time stays).
  void setLeastSendableTime(const hlaapi::LogicalTime& from);
  bool decreaseLookahead(const hlaapi::LogicalTime& newTime, const hlaapi::LogicalTime& oldTime);
  void purgeRetractableQueue(const hlaapi::LogicalTime& limit);
  // The gate of callbacks for a constrained federate that is not advancing (and has been told
  // it is constrained).
  bool gateShut() const { return m_constrained && !m_advancing && m_constrainedUntold == 0; }
  void closeCallbackGate();
  void openCallbackGate();
  std::unique_ptr<hlaapi::LogicalTime> copyOf(const hlaapi::LogicalTime& time) const;
  // Message 121 at the logical time; the federate is not yet told.
  std::unique_ptr<MsgTimeValue> constrainedMessage();
  // The grant: message 124 into the callback queue (and to the CRC for next-message grants).
  void timeAdvanceGrant(std::unique_ptr<hlaapi::LogicalTime> time, TimeAdvanceRequestType kind);
  // Sends a message to the CRC; false when the send failed.
  bool sendToCRC(RTImessage& message);
  void sendOrThrow(RTImessage& message);
  void sendAndQueueConstrained(std::unique_ptr<MsgTimeValue> message);
  // After the federate's time callback, also when it threw: leaves the advancing state
  // unless a new request began meanwhile, and closes the gate when constrained.
  void afterTimeCallback(bool endsAdvance);
  [[noreturn]] void throwInvalidTime(const hlaapi::LogicalTime& time) const;
  // A time message to the CRC decided under the LRC mutex and sent after it: counted as unsent
  // from the decision (reportDecided, under the mutex, with nothing thrown after it) until this
  // goes (after the send, whatever the send did); then the answers that waited for it go.
  class ReportSent {
   public:
    ReportSent(TimeMgrLRC& manager, std::uint64_t report) : m_manager(manager), m_report(report) {}
    ~ReportSent();
    ReportSent(const ReportSent&) = delete;
    ReportSent& operator=(const ReportSent&) = delete;

   private:
    TimeMgrLRC& m_manager;
    std::uint64_t m_report;
  };
  std::uint64_t reportDecided() {
    m_reportsUnsent.insert(++m_reportsDecided);
    return m_reportsDecided;
  }
  // A received time-stamp-ordered message that comes after the time it carries was granted
  // here (below the logical time, or at it after a grant that closed it); the caller holds the
  // LRC mutex and the federate is constrained.
  bool isLate(const hlaapi::LogicalTime& time) const;
  // Hands such a message over at once, in receive order, with a warning naming what it came
  // after; or, when its sender has left the federation (lost, its last messages still on their
  // way), drops it with a warning: nothing of a federate the federation no longer counts comes
  // behind a grant. The LRC mutex is not held.
  void deliverLate(std::unique_ptr<TSmessage> message, const std::wstring& granted, bool senderLeft);

  // ---- release of queued messages (no LRC mutex held) ----
  bool readTSOmessages(const hlaapi::LogicalTime& limit);
  bool readAllTSOmessages();
  void handleTSOlist(RTIlist& list, const hlaapi::LogicalTime& logicalTime);
  void readInnerTSOAllWithId(unsigned messageType);
  void completeDeferredDeletions(const hlaapi::LogicalTime& limit);
  void dispatchTSO(std::unique_ptr<TSmessage> message);
  void dispatchTSOinner(std::unique_ptr<TSmessage> message);
  bool isDelayedBehindTSO(RTImessage* message);

  // ---- the object manager's part ----
  void removeObjectInstance(std::unique_ptr<TSmessage> removal);
  void completeDeferredObjectDeletion(std::unique_ptr<TSmessage> deletion);
  bool cancelDeferredObjectDeletion(std::uint32_t object);
  // Points the deleted object's record at the time of its restored deferred deletion; false
  // when the object is not known.
  bool linkDeferredDeletion(const TSmessage& deletion);

  std::unique_ptr<TSmsgQueue> m_tsoQueue;
  std::unique_ptr<TSmsgQueue> m_innerTsoQueue;
  std::unique_ptr<TSmsgQueue> m_retractableQueue;
  bool m_asynchronousDelivery = false;
  bool m_advancing = false;
  bool m_advancePending = false;
  bool m_regulationPending = false;
  bool m_constrainedPending = false;
  // From the request until the federate has been given timeRegulationEnabled: the CRC's answer
  // may come at any moment, and the federate sees regulation as pending until it is told.
  bool m_regulationUntold = false;
  // The timeConstrainedEnabled callbacks queued and not yet given to the federate: the gate of a
  // constrained federate stays open for them.
  unsigned m_constrainedUntold = 0;
  // Read without the LRC mutex by the delivery of reflections and interactions.
  std::atomic<bool> m_regulating{false};
  std::atomic<bool> m_constrained{false};
  bool m_lookaheadDecreasePending = false;
  // The logical time was reached by a TAR or NMR grant: nothing at that time may reach the
  // federate any more. Cleared where messages at it still may (the available forms, a flush,
  // the time constraint or regulation began at).
  bool m_grantClosed = false;
  // Time messages to the CRC decided, numbered, and those not yet sent; answers about the time
  // state that wait for every one decided up to a number.
  std::uint64_t m_reportsDecided = 0;
  std::set<std::uint64_t> m_reportsUnsent;
  struct DeferredAnswer {
    libtransport::sAbonentID_t to;
    std::uint32_t tag = 0;
    std::uint64_t after = 0;
  };
  std::vector<DeferredAnswer> m_deferredAnswers;
  TimeAdvanceRequestType m_lastRequestType = TA_NONE;
  std::uint32_t m_galtQualifier = kGaltUndefined;
  bool m_galtDefined = false;
  std::unique_ptr<hlaapi::LogicalTime> m_galt;
  std::unique_ptr<hlaapi::LogicalTime> m_logicalTime;
  std::unique_ptr<hlaapi::LogicalTime> m_grantTime;
  std::unique_ptr<hlaapi::LogicalTime> m_requestedTime;
  std::unique_ptr<hlaapi::LogicalTime> m_leastSendableTime;
  std::unique_ptr<hlaapi::LogicalTimeInterval> m_lookahead;
  std::unique_ptr<hlaapi::LogicalTimeInterval> m_requestedLookahead;
  std::unique_ptr<hlaapi::LogicalTimeInterval> m_advanceInterval;
  // Set by the CRC's answer to enableTimeRegulation: every time-stamped message must come after
  // it (closed) or at or after it, until the least sendable time has passed it.
  std::unique_ptr<hlaapi::LogicalTime> m_sendFloor;
  bool m_sendFloorClosed = false;

  // The CRC's reading of the time messages sent to it (123, 124), counted from the join: sent
  // (also outside the mutex, as grants go), and read as the CRC last told. Until the CRC tells
  // a count nothing is held (a CRC that counts nothing is never waited for).
  std::atomic<std::uint32_t> m_timeSent{0};
  std::uint32_t m_timeRead = 0;
  bool m_readCounted = false;
  // A request waits for the CRC's reading (m_advancePending is set too), until this deadline.
  bool m_heldForReading = false;
  std::atomic<std::uint64_t> m_holdDeadlineUs{0};
  std::atomic<std::uint32_t> m_readWaitMs{10000};
  bool m_holdSaid = false;
  bool m_holdExpirySaid = false;

  // Time messages waiting behind held time-stamped copies, and whether a thread sends them.
  std::mutex m_keptMutex;
  std::deque<std::unique_ptr<RTImessage>> m_kept;
  bool m_keptSending = false;
  std::atomic<std::size_t> m_keptCount{0};

  FederateStack* m_stack;
  LRC* m_lrc;
  Logger* m_logger;
  ResourceManager* m_strings;
  RTImessageFactory* m_factory;
  hlaapi::LogicalTimeFactory* m_timeFactory = nullptr;
};

}  // namespace zorv
