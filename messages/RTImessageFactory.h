#pragma once
// The gateway between message objects and the transport of a federate's process: send packs
// a message and puts it to its destinations with the queue and delivery its transportation
// asks for; rebuild makes the message object a received type names. It also issues the
// retraction handles of time-stamp-ordered messages, whose serial is part of a save.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "messages/RTImessage.h"

class Logger;
namespace libtransport {
class RTITransport;
}

namespace zorv {

class ResourceManager;

class RTImessageFactory {
 public:
  enum RTImessageStatistics : unsigned { STATISTICS_NONE = 0, STATISTICS_SUMMARY = 1, STATISTICS_DETAILED = 2 };

  static constexpr unsigned kMaxPackedSize = 1048576;
  static constexpr unsigned kSavedSize = 18;

  RTImessageFactory(libtransport::RTITransport* transport, Logger* logger, ResourceManager* resources,
                    bool treatReliableAsLowLatency, bool treatBestEffortAsBulkVolume);
  virtual ~RTImessageFactory();
  RTImessageFactory(const RTImessageFactory&) = delete;
  RTImessageFactory& operator=(const RTImessageFactory&) = delete;

  void setFederationID(unsigned federation) { m_federation = federation; }
  unsigned getFederationID() const { return m_federation; }
  // Also restarts the retraction serial.
  void setFederateID(unsigned federate);
  unsigned getFederateID() const { return m_federate; }
  bool treatsReliableAsLowLatency() const { return m_reliableAsLowLatency; }
  bool treatsBestEffortAsBulkVolume() const { return m_bestEffortAsBulk; }

  // Taken only when n > 0.
  void setPutRetries(int n);
  // Milliseconds; taken only when above 99.
  void setPutTimeout(int milliseconds);
  unsigned getPutRetries() const { return m_putRetries; }
  unsigned getPutTimeout() const { return m_putTimeout; }

  void setStatisticsLevel(RTImessageStatistics level);
  bool getStatisticsSummary(unsigned& count, unsigned& average, unsigned& maximum, unsigned& minimum);
  void logStatistics();

  TransportationTypeExt realRTItransportaionFor(TransportationTypeExt transportation) const;

  // True when every put succeeded; federate destinations are looked up in the given
  // federation. The message stays the caller's.
  bool send(RTImessage* message, unsigned federation);
  // Why the calling thread's last failed send through this factory failed: the transport's
  // code (0: none failed since the record was last taken) and, when the message was not
  // accepted because a host it addresses kept its sender paced (11), how long the send waited
  // for that host at most (milliseconds). Taking it clears it; it becomes the text of the
  // exception that the failed send becomes.
  struct SendFailure {
    unsigned code = 0;
    unsigned pacedMs = 0;
  };
  SendFailure takeSendFailure();
  // A new message of the class the type names, or null (logged) for an unknown type or a
  // malformed body. The caller owns the result.
  RTImessage* rebuild(void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);
  // The same, also for the types the federate only queues for itself: the save images of
  // its queues may hold them.
  RTImessage* rebuildSaved(void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned long long getRetractionId();
  bool isValidRetractionId(unsigned long long handle) const;

  unsigned savedSize() const { return kSavedSize; }
  // Bytes written, or the needed size negated when capacity is too small.
  unsigned save(void* out, unsigned capacity) const;
  // Bytes consumed, 0 for a short block or a wrong signature.
  unsigned restore(const void* in, unsigned length, unsigned federate);

  // Queue and delivery a transportation is carried with; exposed for tests and statistics.
  void routeFor(const RTImessage& message, unsigned& queue, unsigned& delivery) const;
  // Whether a received (or, with saved, a self-queued) type has a message class.
  static bool isRebuildType(unsigned type, bool saved = false);

 protected:
  // One attempt of the transport's puts with the put time-out; 0 on success, 1 and 5 are
  // transient. They go to the process's transport; tests override them.
  virtual unsigned putToFederate(const char* bytes, unsigned size, unsigned federate, unsigned federation,
                                 unsigned delivery, unsigned queue);
  virtual unsigned putToFederates(const char* bytes, unsigned size, std::vector<unsigned>& federates,
                                  unsigned federation, unsigned delivery, unsigned queue);
  virtual unsigned putToAbonent(const char* bytes, unsigned size, const libtransport::sAbonentID_t& abonent,
                                unsigned delivery, unsigned queue);
  virtual unsigned putToAbonents(const char* bytes, unsigned size, std::vector<libtransport::sAbonentID_t>& abonents,
                                 unsigned delivery, unsigned queue);

  libtransport::RTITransport* m_transport;

 private:
  RTImessage* make(void* bytes, unsigned length, const libtransport::sAbonentID_t& sender, bool saved);
  // Notes a failed send for takeSendFailure; false.
  bool failed(unsigned code);
  // The longest one send waits for a paced sender: what the transport gives it with the same
  // put time-out and attempts.
  unsigned pacedLimitMs() const;
  void account(std::uint64_t start, std::uint64_t end);

  unsigned m_putRetries = 5;
  unsigned m_putTimeout = 1000000;
  // Read by every sending thread.
  std::atomic<unsigned> m_federation{0};
  std::atomic<unsigned> m_federate{0};
  bool m_reliableAsLowLatency;
  bool m_bestEffortAsBulk;
  // Guards the retraction serial and the wrap flag.
  mutable std::mutex m_retractionLock;
  std::uint64_t m_retractionSerial = 0;
  bool m_wrapped = false;
  Logger* m_logger;
  ResourceManager* m_resources;
  // Guards the statistics.
  std::mutex m_statisticsLock;
  RTImessageStatistics m_statisticsLevel = STATISTICS_NONE;
  unsigned m_sent = 0;
  std::uint64_t m_minimum = 1000000;
  std::uint64_t m_maximum = 0;
  std::uint64_t m_total = 0;
};

}  // namespace zorv
