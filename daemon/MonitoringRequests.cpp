// Monitoring requests to the daemon: its configuration, the host's network statistics, an
// extract of its log and the statistics of one local abonent. Each request is answered with
// one best-effort bulk message to the requester; nothing is kept between calls, so the reader
// thread and the receiver threads may answer at the same time.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "daemon/PdexGlobals.h"
#include "daemon/RUDistributor.h"
#include "messages/MsgBasic.h"
#include "messages/MsgEnvDaemon.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "messages/WireFormat.h"
#include "runtime/ConfigurationManager.h"
#include "transport/AddressMap.h"
#include "transport/RTITransport.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::AddressMap;

namespace {

const char* const kSource = "pdex.RcvMsgDisp.dispatchMonMessage";
const char* const kLogSource = "Federations.reportLog";
constexpr unsigned kConfigurationBuffer = 2048;
constexpr unsigned kLogBuffer = 64000;

// The counters of the map's slot k (queue type and delivery) belong to this transportation.
rti1516e::TransportationTypeExt transportationOfSlot(std::uint32_t k) {
  // Works by offset from the first enumerator, so slot 0 is TRANSPORTATION_LL_RELIABLE itself, and
  // slots 1 to 3 rely on the enumerators that follow it having consecutive values in the same
  // order.
  return static_cast<rti1516e::TransportationTypeExt>(rti1516e::TRANSPORTATION_LL_RELIABLE + k);
}

// Bytes taken by the first `count` NUL-terminated texts of a block of `size` bytes.
unsigned writtenBytes(const char* block, unsigned size, unsigned count) {
  // A block holding ab, NUL, c, NUL gives 3 after the first text and 5 after the second. A count
  // larger than the number of texts stops at the block's end, and a text without its NUL adds
  // nothing.
  unsigned used = 0;
  for (unsigned i = 0; i < count && used < size; ++i) {
    const void* end = std::memchr(block + used, 0, size - used);
    if (!end) break;
    used = static_cast<unsigned>(static_cast<const char*>(end) - block) + 1;
  }
  return used;
}

std::unique_ptr<zorv::RTImessage> configurationAnswer() {
  // The listing is written into a buffer that grows to what the whole listing needs, and only
  // the texts really written travel.
  std::vector<char> buffer(kConfigurationBuffer);
  // Without a configurator both stay 0, and the requester gets an empty list rather than no
  // answer.
  unsigned count = 0, length = 0;
  if (pMyPDEXConfigurator) {
    pMyPDEXConfigurator->getConfigurationStrings(static_cast<unsigned>(buffer.size()), buffer.data(), count, length);
    // The length is what the listing needs, not what fitted. A listing of 3000 bytes does not fit
    // the first 2048, so the buffer is made 3000 long and filled by a second call. There is no
    // third call: should the listing have grown in between, the byte count below still comes from
    // what the buffer holds.
    if (length > buffer.size()) {
      buffer.assign(length, 0);
      pMyPDEXConfigurator->getConfigurationStrings(static_cast<unsigned>(buffer.size()), buffer.data(), count, length);
    }
  }
  const unsigned bytes = writtenBytes(buffer.data(), static_cast<unsigned>(buffer.size()), count);
  const unsigned texts = count;
  return std::make_unique<zorv::MsgEnvUTF8stringList>(zorv::MsgEnvUTF8stringList::TYPE_152,
                                                      rti1516e::TRANSPORTATION_BEST_EFFORT, 0, texts, bytes,
                                                      buffer.data(), 0, 0, false, 0);
}

std::unique_ptr<zorv::RTImessage> hostStatisticsAnswer(AddressMap& map, std::uint32_t host) {
  // Index 0 is asked about for the host as a whole. When its statistics are not kept, a short
  // message of type 209 goes back, so the requester still hears something.
  if (!map.keepsStatistics(0))
    return std::make_unique<zorv::MsgLong>(zorv::MsgLong::TYPE_209, rti1516e::TRANSPORTATION_BULK_RELIABLE, host, 0, 0);
  auto answer = std::make_unique<zorv::MsgEnvHostStat>(rti1516e::TRANSPORTATION_BEST_EFFORT, host);
  // Both directions are asked for each slot, but waits exist for sending only.
  for (std::uint32_t k = 0; k < 4; ++k) {
    std::uint32_t total = 0, largest = 0, smallest = 0, average = 0, waits = 0;
    map.getNetSentStats(k, total, largest, smallest, average, waits);
    answer->setOutgoingTransportationStatistics(transportationOfSlot(k), total, largest, smallest, average, waits);
    map.getNetRecvStats(k, total, largest, smallest, average);
    answer->setIncomingTransportationStatistics(transportationOfSlot(k), total, largest, smallest, average);
  }
  std::uint32_t count = 0, bytes = 0;
  map.getMCNetStats(count, bytes);
  answer->setMulticastStatistics(count, bytes);
  return answer;
}

bool living(std::uint32_t state) {
  return state != libtransport::ME_FREE && state != libtransport::ME_RESERVED && !AddressMap::isDeadState(state);
}

std::unique_ptr<zorv::RTImessage> abonentStatisticsAnswer(AddressMap& map, std::uint32_t host, std::uint8_t index) {
  // The order of the two checks decides which short answer the requester sees: type 212 for an
  // index that is free, reserved or dead, type 213 for a living one whose statistics are not kept.
  // The counters are read only after both have passed.
  if (!living(map.getLocalState(index)))
    return std::make_unique<zorv::Msg2Long>(zorv::Msg2Long::TYPE_212, rti1516e::TRANSPORTATION_BEST_EFFORT, host,
                                            index);
  if (!map.keepsStatistics(index))
    return std::make_unique<zorv::Msg2Long>(zorv::Msg2Long::TYPE_213, rti1516e::TRANSPORTATION_BEST_EFFORT, host,
                                            index);
  libtransport::sAbonentID_t id;
  id.host = host;
  id.local = index;
  auto answer = std::make_unique<zorv::MsgEnvAbonStat>(rti1516e::TRANSPORTATION_BEST_EFFORT, id);
  for (std::uint32_t k = 0; k < 4; ++k) {
    std::uint32_t total = 0, largest = 0, smallest = 0, average = 0;
    map.getSentStats(index, k, total, largest, smallest, average);
    answer->setOutgoingTransportationStatistics(transportationOfSlot(k), total, largest, smallest, average);
    // The variables serve both directions, so they are cleared in case the next call leaves one of
    // them unwritten; otherwise a sent figure would be reported as a received one. The queue loop
    // below does the same.
    total = largest = smallest = average = 0;
    map.getRecvStats(index, k, total, largest, smallest, average);
    answer->setIncomingTransportationStatistics(transportationOfSlot(k), total, largest, smallest, average);
  }
  for (std::uint32_t q = 0; q < 3; ++q) {
    std::uint32_t waits = 0, time = 0, lost = 0;
    map.getOutputQueueStats(index, q, waits, time, lost);
    answer->setOutputQueueStatistics(q, waits, time, lost);
    waits = time = lost = 0;
    map.getInputQueueStats(index, q, waits, time, lost);
    answer->setInputQueueStatistics(q, waits, time, lost);
  }
  std::uint32_t count = 0, bytes = 0;
  map.getMCStats(index, count, bytes);
  answer->setMulticastStatistics(count, bytes);
  return answer;
}

std::unique_ptr<zorv::RTImessage> logAnswer(const zorv::MsgEnvGetLog& request) {
  std::vector<char> buffer(kLogBuffer);
  unsigned count = 0, bytes = 0, next = 0;
  bool more = false;
  const bool exact = request.getFilterType() == zorv::MsgEnvGetLog::FILTER_EXACT;
  // Any value but 0 counts as failure, so without a logger the request ends in the failure branch
  // and gets no answer.
  unsigned rc = 4;
  std::uint64_t seconds = 0;
  std::uint32_t milliseconds = 0;
  if (myLogger) {
    // A begin time in the request goes before its begin index. The call also fills in seconds and
    // milliseconds, which is why it has to come before they are used.
    if (request.getBeginTime(seconds, milliseconds))
      rc = myLogger->getLoggedMessages(seconds, milliseconds, request.getSeverity(), exact, request.getMaxRecords(),
                                       kLogBuffer, buffer.data(), count, bytes, next, more);
    else
      rc = myLogger->getLoggedMessages(request.getBeginIndex(), request.getSeverity(), exact, request.getMaxRecords(),
                                       kLogBuffer, buffer.data(), count, bytes, next, more);
  }
  // The null result tells dispatchMonMessage to send nothing.
  if (rc != 0) {
    if (myLogger) myLogger->logMessage(kLogSource, Logger::SEVERITY_WARNING, myResMgr, txt::LOG_UNREADABLE);
    return nullptr;
  }
  // Only the records really in the buffer travel.
  const unsigned used = writtenBytes(buffer.data(), kLogBuffer, count);
  // The smaller of the logger's byte count and the length found in the buffer travels: 900 told
  // and 850 found send 850. The values of more and next are handed on as the logger set them.
  auto answer = std::make_unique<zorv::MsgEnvUTF8stringList>(
      zorv::MsgEnvUTF8stringList::TYPE_156, rti1516e::TRANSPORTATION_BEST_EFFORT, request.getBeginIndex(), count,
      std::min(bytes, used), buffer.data(), 0, 0, more, next);
  return answer;
}

}  // namespace

std::uint32_t RUDistributor::dispatchMonMessage(const void* data, std::uint32_t length,
                                                const libtransport::sAbonentID_t& requester) {
  // The type takes two bytes, so a shorter message cannot even be sorted. Every path through this
  // method returns 0; a caller cannot tell from the result whether an answer went out.
  if (!data || length < 2 || !myTransport || !AddressMapPointer) return 0;
  AddressMap& map = *AddressMapPointer;
  const std::uint32_t host = map.getOwnID().host;
  const unsigned type = zorv::wire::get16(data);
  std::unique_ptr<zorv::RTImessage> answer;
  // Leaving the switch without an answer means that the request did not parse, which is logged
  // below. A case that must end without that line returns directly.
  switch (type) {
    case 151:
    case 153: {
      // These requests are a bare header; anything longer is refused like a cut one.
      zorv::MsgBasic request(data, length, requester);
      if (!request.valid() || length != zorv::RTImessage::kHeaderSize) break;
      answer = type == 151 ? configurationAnswer() : hostStatisticsAnswer(map, host);
      break;
    }
    case 155: {
      zorv::MsgEnvGetLog request(data, length, requester);
      if (!request.valid()) break;
      answer = logAnswer(request);
      // The request itself was well formed and logAnswer has already reported its failure, so the
      // line about a malformed request must not follow.
      if (!answer) return 0;
      answer->addDestination(requester);
      break;
    }
    case 210: {
      zorv::MsgLong request(data, length, requester);
      if (!request.valid()) break;
      // The index is the low byte of the value: 0x0105 asks for index 5.
      answer = abonentStatisticsAnswer(map, host, static_cast<std::uint8_t>(request.getValue() & 0xFF));
      break;
    }
    default:
      return 0;
  }
  if (!answer) {
    if (myLogger) myLogger->logMessage(kSource, Logger::SEVERITY_ERROR, myResMgr, txt::MON_REQUEST_MALFORMED);
    return 0;
  }
  // The packed bytes are passed on by pointer, so the answer has to stay alive until putMessage
  // has returned.
  const char* bytes = answer->pack();
  if (!bytes) return 0;
  // Tried once: a refusal is logged as a warning with its code, and the answer is dropped.
  const std::uint32_t rc = myTransport->putMessage(bytes, answer->packedSize(), requester, libtransport::DT_BEST_EFFORT,
                                                   libtransport::QT_BULK, 100000);
  if (rc != 0 && myLogger)
    myLogger->logMessage(kSource, Logger::SEVERITY_WARNING, myResMgr, txt::MON_ANSWER_NOT_SENT, rc);
  return 0;
}

}  // namespace pdex
