#include "messages/MsgEnvDaemon.h"

#include <cstring>

#include "messages/WireFormat.h"

namespace zorv {

int statisticsSlot(TransportationTypeExt type) {
  switch (type) {
    case TRANSPORTATION_RELIABLE:
    case TRANSPORTATION_LL_RELIABLE: return 0;
    case TRANSPORTATION_LL_BEST_EFFORT: return 1;
    case TRANSPORTATION_BULK_RELIABLE: return 2;
    case TRANSPORTATION_BEST_EFFORT:
    case TRANSPORTATION_BULK_BEST_EFFORT: return 3;
    default: return -1;
  }
}

// ---- log request ----

MsgEnvGetLog::MsgEnvGetLog(TransportationTypeExt transportation, std::uint64_t beginTime,
                           std::uint32_t milliseconds, Logger::ZORV_LOGGER_SEVERITY severity, FilterType filter,
                           std::uint32_t maxRecords)
    : RTImessage(155, transportation, 0, 0) {
  wire::put64(m_image + 12, beginTime);
  wire::put32(m_image + 20, milliseconds);
  wire::put32(m_image + 24, static_cast<unsigned>(severity));
  wire::put32(m_image + 28, filter);
  wire::put32(m_image + 32, maxRecords);
}

MsgEnvGetLog::MsgEnvGetLog(TransportationTypeExt transportation, std::uint32_t beginIndex,
                           Logger::ZORV_LOGGER_SEVERITY severity, FilterType filter, std::uint32_t maxRecords)
    : RTImessage(155, transportation, 0, 0) {
  wire::put32(m_image + 20, beginIndex);
  wire::put32(m_image + 24, static_cast<unsigned>(severity));
  wire::put32(m_image + 28, filter);
  wire::put32(m_image + 32, maxRecords);
}

MsgEnvGetLog::MsgEnvGetLog(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length != kPackedSize) {
    invalidate();
    return;
  }
  std::memcpy(m_image, bytes, kPackedSize);
}

bool MsgEnvGetLog::hasBeginTime() const { return wire::get64(m_image + 12) != 0; }

bool MsgEnvGetLog::getBeginTime(std::uint64_t& seconds, std::uint32_t& milliseconds) const {
  if (!hasBeginTime()) return false;
  seconds = wire::get64(m_image + 12);
  milliseconds = wire::get32(m_image + 20);
  return true;
}

std::uint32_t MsgEnvGetLog::getBeginIndex() const { return hasBeginTime() ? 0 : wire::get32(m_image + 20); }

Logger::ZORV_LOGGER_SEVERITY MsgEnvGetLog::getSeverity() const {
  return static_cast<Logger::ZORV_LOGGER_SEVERITY>(wire::get32(m_image + 24));
}

unsigned MsgEnvGetLog::getFilterType() const { return wire::get32(m_image + 28); }

std::uint32_t MsgEnvGetLog::getMaxRecords() const { return wire::get32(m_image + 32); }

const char* MsgEnvGetLog::pack() {
  packHeader(m_image);
  return m_image;
}

// ---- per-type statistics ----

bool TransportationStatistics::set(TransportationTypeExt type, std::uint32_t total, std::uint32_t largest,
                                   std::uint32_t smallest, std::uint32_t average, std::uint32_t waits) {
  const int s = statisticsSlot(type);
  if (s < 0) return false;
  const std::uint32_t v[5] = {total, largest, smallest, average, waits};
  std::memcpy(m_value[s], v, sizeof v);
  return true;
}

bool TransportationStatistics::get(TransportationTypeExt type, std::uint32_t& total,
                                   std::uint32_t& largest, std::uint32_t& smallest, std::uint32_t& average,
                                   std::uint32_t* waits) const {
  const int s = statisticsSlot(type);
  if (s < 0) return false;
  total = m_value[s][0];
  largest = m_value[s][1];
  smallest = m_value[s][2];
  average = m_value[s][3];
  if (waits) *waits = m_value[s][4];
  return true;
}

// ---- host statistics ----

MsgEnvHostStat::MsgEnvHostStat(TransportationTypeExt transportation, std::uint32_t host)
    : RTImessage(208, transportation, 0, 0), m_host(host) {}

MsgEnvHostStat::MsgEnvHostStat(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length != kPackedSize) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  std::memcpy(&m_host, p + 12, 4);
  m_mcCount = wire::get32(p + 16);
  m_mcBytes = wire::get32(p + 20);
  for (int s = 0; s < 4; ++s)
    for (int f = 0; f < 5; ++f) {
      m_in.at(s, f) = wire::get32(p + 24 + 20 * s + 4 * f);
      m_out.at(s, f) = wire::get32(p + 104 + 20 * s + 4 * f);
    }
}

bool MsgEnvHostStat::setIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                                         std::uint32_t largest, std::uint32_t smallest,
                                                         std::uint32_t average) {
  return m_in.set(type, total, largest, smallest, average);
}

bool MsgEnvHostStat::setOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                                         std::uint32_t largest, std::uint32_t smallest,
                                                         std::uint32_t average, std::uint32_t waits) {
  return m_out.set(type, total, largest, smallest, average, waits);
}

void MsgEnvHostStat::setMulticastStatistics(std::uint32_t count, std::uint32_t bytes) {
  m_mcCount = count;
  m_mcBytes = bytes;
}

bool MsgEnvHostStat::getIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                                         std::uint32_t& largest, std::uint32_t& smallest,
                                                         std::uint32_t& average) const {
  return m_in.get(type, total, largest, smallest, average);
}

bool MsgEnvHostStat::getOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                                         std::uint32_t& largest, std::uint32_t& smallest,
                                                         std::uint32_t& average, std::uint32_t& waits) const {
  return m_out.get(type, total, largest, smallest, average, &waits);
}

void MsgEnvHostStat::getMulticastStatistics(std::uint32_t& count, std::uint32_t& bytes) const {
  count = m_mcCount;
  bytes = m_mcBytes;
}

const char* MsgEnvHostStat::pack() {
  packHeader(m_image);
  std::memcpy(m_image + 12, &m_host, 4);
  wire::put32(m_image + 16, m_mcCount);
  wire::put32(m_image + 20, m_mcBytes);
  for (int s = 0; s < 4; ++s)
    for (int f = 0; f < 5; ++f) {
      wire::put32(m_image + 24 + 20 * s + 4 * f, m_in.at(s, f));
      wire::put32(m_image + 104 + 20 * s + 4 * f, m_out.at(s, f));
    }
  return m_image;
}

// ---- abonent statistics ----

namespace {
// A transport record travels with its average first.
constexpr int kPackedOrder[4] = {3, 0, 1, 2};
}  // namespace

MsgEnvAbonStat::MsgEnvAbonStat(TransportationTypeExt transportation,
                               const libtransport::sAbonentID_t& abonent)
    : RTImessage(211, transportation, 0, 0), m_abonent(abonent) {}

MsgEnvAbonStat::MsgEnvAbonStat(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length <= kFixedSize) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  if (m_abonent.decode(p + kFixedSize, length - kFixedSize) == 0) {
    invalidate();
    return;
  }
  m_mcCount = wire::get32(p + 12);
  m_mcBytes = wire::get32(p + 16);
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < 4; ++i) {
      m_in.at(s, kPackedOrder[i]) = wire::get32(p + 20 + 16 * s + 4 * i);
      m_out.at(s, kPackedOrder[i]) = wire::get32(p + 84 + 16 * s + 4 * i);
    }
  for (int q = 0; q < 3; ++q)
    for (int f = 0; f < 3; ++f) {
      m_inQueue[q].value[f] = wire::get32(p + 148 + 12 * q + 4 * f);
      m_outQueue[q].value[f] = wire::get32(p + 184 + 12 * q + 4 * f);
    }
}

bool MsgEnvAbonStat::setIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                                         std::uint32_t largest, std::uint32_t smallest,
                                                         std::uint32_t average) {
  return m_in.set(type, total, largest, smallest, average);
}

bool MsgEnvAbonStat::setOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t total,
                                                         std::uint32_t largest, std::uint32_t smallest,
                                                         std::uint32_t average) {
  return m_out.set(type, total, largest, smallest, average);
}

bool MsgEnvAbonStat::setInputQueueStatistics(unsigned queueType, std::uint32_t waits, std::uint32_t waitTime,
                                             std::uint32_t lost) {
  if (queueType > 2) return false;
  m_inQueue[queueType] = QueueRecord{{waits, waitTime, lost}};
  return true;
}

bool MsgEnvAbonStat::setOutputQueueStatistics(unsigned queueType, std::uint32_t waits, std::uint32_t waitTime,
                                              std::uint32_t lost) {
  if (queueType > 2) return false;
  m_outQueue[queueType] = QueueRecord{{waits, waitTime, lost}};
  return true;
}

void MsgEnvAbonStat::setMulticastStatistics(std::uint32_t count, std::uint32_t bytes) {
  m_mcCount = count;
  m_mcBytes = bytes;
}

bool MsgEnvAbonStat::getIncomingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                                         std::uint32_t& largest, std::uint32_t& smallest,
                                                         std::uint32_t& average) const {
  return m_in.get(type, total, largest, smallest, average);
}

bool MsgEnvAbonStat::getOutgoingTransportationStatistics(TransportationTypeExt type, std::uint32_t& total,
                                                         std::uint32_t& largest, std::uint32_t& smallest,
                                                         std::uint32_t& average) const {
  return m_out.get(type, total, largest, smallest, average);
}

bool MsgEnvAbonStat::getInputQueueStatistics(unsigned queueType, std::uint32_t& waits, std::uint32_t& waitTime,
                                             std::uint32_t& lost) const {
  if (queueType > 2) return false;
  waits = m_inQueue[queueType].value[0];
  waitTime = m_inQueue[queueType].value[1];
  lost = m_inQueue[queueType].value[2];
  return true;
}

bool MsgEnvAbonStat::getOutputQueueStatistics(unsigned queueType, std::uint32_t& waits, std::uint32_t& waitTime,
                                              std::uint32_t& lost) const {
  if (queueType > 2) return false;
  waits = m_outQueue[queueType].value[0];
  waitTime = m_outQueue[queueType].value[1];
  lost = m_outQueue[queueType].value[2];
  return true;
}

void MsgEnvAbonStat::getMulticastStatistics(std::uint32_t& count, std::uint32_t& bytes) const {
  count = m_mcCount;
  bytes = m_mcBytes;
}

const char* MsgEnvAbonStat::pack() {
  packHeader(m_image);
  wire::put32(m_image + 12, m_mcCount);
  wire::put32(m_image + 16, m_mcBytes);
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < 4; ++i) {
      wire::put32(m_image + 20 + 16 * s + 4 * i, m_in.at(s, kPackedOrder[i]));
      wire::put32(m_image + 84 + 16 * s + 4 * i, m_out.at(s, kPackedOrder[i]));
    }
  for (int q = 0; q < 3; ++q)
    for (int f = 0; f < 3; ++f) {
      wire::put32(m_image + 148 + 12 * q + 4 * f, m_inQueue[q].value[f]);
      wire::put32(m_image + 184 + 12 * q + 4 * f, m_outQueue[q].value[f]);
    }
  m_abonent.encode(m_image + kFixedSize, sizeof m_image - kFixedSize);
  return m_image;
}

}  // namespace zorv
