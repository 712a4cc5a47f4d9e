#pragma once
// The messages of the daemon's monitoring exchange that only it answers or reads: the log
// request (155), the host statistics (208) and the statistics of one abonent (211). Each
// keeps its packed image in the object.
#include <cstdint>

#include "messages/RTImessage.h"
#include "runtime/Logger.h"

namespace zorv {

// The record slot of a transportation type: 1 and 3 -> 0, 4 -> 1, 5 -> 2, 2 and 6 -> 3;
// -1 for any other type.
int statisticsSlot(TransportationTypeExt type);

class MsgEnvGetLog : public RTImessage {
 public:
  // 0 asks for records of exactly the severity; any other value for that severity or more
  // important ones.
  enum FilterType : unsigned { FILTER_EXACT = 0, FILTER_AT_LEAST = 1 };
  static constexpr unsigned kPackedSize = 36;

  MsgEnvGetLog(TransportationTypeExt transportation, std::uint64_t beginTime, std::uint32_t milliseconds,
               Logger::ZORV_LOGGER_SEVERITY severity, FilterType filter, std::uint32_t maxRecords);
  MsgEnvGetLog(TransportationTypeExt transportation, std::uint32_t beginIndex,
               Logger::ZORV_LOGGER_SEVERITY severity, FilterType filter, std::uint32_t maxRecords);
  // Exactly 36 bytes, else invalid.
  MsgEnvGetLog(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  bool hasBeginTime() const;
  // False without a begin time.
  bool getBeginTime(std::uint64_t& seconds, std::uint32_t& milliseconds) const;
  // 0 when a begin time is given.
  std::uint32_t getBeginIndex() const;
  Logger::ZORV_LOGGER_SEVERITY getSeverity() const;
  unsigned getFilterType() const;
  std::uint32_t getMaxRecords() const;

  const char* pack() override;
  unsigned packedSize() override { return kPackedSize; }

 private:
  char m_image[kPackedSize] = {};
};

// Per-transportation-type figures of a statistics answer: total, largest, smallest, average
// and (outgoing host figures only) waits, one slot per type with statistics.
class TransportationStatistics {
 public:
  // False (and nothing changed) for a transportation type without a slot.
  bool set(TransportationTypeExt type, std::uint32_t total, std::uint32_t largest, std::uint32_t smallest,
           std::uint32_t average, std::uint32_t waits = 0);
  bool get(TransportationTypeExt type, std::uint32_t& total, std::uint32_t& largest,
           std::uint32_t& smallest, std::uint32_t& average, std::uint32_t* waits = nullptr) const;
  // Field f (0 total .. 4 waits) of slot s, for the packed forms.
  std::uint32_t& at(int s, int f) { return m_value[s][f]; }
  std::uint32_t at(int s, int f) const { return m_value[s][f]; }

 private:
  std::uint32_t m_value[4][5] = {};
};

class MsgEnvHostStat : public RTImessage {
 public:
  static constexpr unsigned kPackedSize = 184;

  MsgEnvHostStat(TransportationTypeExt transportation, std::uint32_t host);
  // Exactly 184 bytes, else invalid.
  MsgEnvHostStat(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  // False (and nothing changed) for a transportation type without a slot.
  bool setIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                           std::uint32_t largest, std::uint32_t smallest, std::uint32_t average);
  bool setOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                           std::uint32_t largest, std::uint32_t smallest, std::uint32_t average,
                                           std::uint32_t waits);
  void setMulticastStatistics(std::uint32_t count, std::uint32_t bytes);
  bool getIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                           std::uint32_t& largest, std::uint32_t& smallest,
                                           std::uint32_t& average) const;
  bool getOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                           std::uint32_t& largest, std::uint32_t& smallest, std::uint32_t& average,
                                           std::uint32_t& waits) const;
  void getMulticastStatistics(std::uint32_t& count, std::uint32_t& bytes) const;
  std::uint32_t getHost() const { return m_host; }

  const char* pack() override;
  unsigned packedSize() override { return kPackedSize; }

 private:
  std::uint32_t m_host = 0;
  std::uint32_t m_mcCount = 0;
  std::uint32_t m_mcBytes = 0;
  TransportationStatistics m_in;
  TransportationStatistics m_out;
  char m_image[kPackedSize] = {};
};

class MsgEnvAbonStat : public RTImessage {
 public:
  // Without the abonent id, whose wire form follows.
  static constexpr unsigned kFixedSize = 220;

  MsgEnvAbonStat(TransportationTypeExt transportation, const libtransport::sAbonentID_t& abonent);
  // More than 220 bytes with a decodable abonent id in the rest, else invalid.
  MsgEnvAbonStat(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  bool setIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                           std::uint32_t largest, std::uint32_t smallest, std::uint32_t average);
  bool setOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                           std::uint32_t largest, std::uint32_t smallest, std::uint32_t average);
  // Queue types 0 to 2; false for any other.
  bool setInputQueueStatistics(unsigned queueType, std::uint32_t waits, std::uint32_t waitTime, std::uint32_t lost);
  bool setOutputQueueStatistics(unsigned queueType, std::uint32_t waits, std::uint32_t waitTime, std::uint32_t lost);
  void setMulticastStatistics(std::uint32_t count, std::uint32_t bytes);

  bool getIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                           std::uint32_t& largest, std::uint32_t& smallest,
                                           std::uint32_t& average) const;
  bool getOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                           std::uint32_t& largest, std::uint32_t& smallest,
                                           std::uint32_t& average) const;
  bool getInputQueueStatistics(unsigned queueType, std::uint32_t& waits, std::uint32_t& waitTime,
                               std::uint32_t& lost) const;
  bool getOutputQueueStatistics(unsigned queueType, std::uint32_t& waits, std::uint32_t& waitTime,
                                std::uint32_t& lost) const;
  void getMulticastStatistics(std::uint32_t& count, std::uint32_t& bytes) const;
  const libtransport::sAbonentID_t& getAbonent() const { return m_abonent; }

  const char* pack() override;
  unsigned packedSize() override { return kFixedSize + m_abonent.encodedLength(); }

 private:
  // waits, wait time, lost
  struct QueueRecord {
    std::uint32_t value[3] = {};
  };
  libtransport::sAbonentID_t m_abonent{};
  std::uint32_t m_mcCount = 0;
  std::uint32_t m_mcBytes = 0;
  TransportationStatistics m_in;
  TransportationStatistics m_out;
  QueueRecord m_inQueue[3];
  QueueRecord m_outQueue[3];
  char m_image[kFixedSize + 5] = {};
};

}  // namespace zorv
