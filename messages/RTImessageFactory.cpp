/*
 * Carries messages between objects and bytes: send() packs a message and puts it to the transport,
 * while rebuild() and rebuildSaved() turn bytes back into a message class by looking up the type
 * number. A send picks queue and delivery, serves the federate destinations before the abonent
 * ones, repeats transient refusals within a time limit, and leaves a failure's code in a
 * thread-local record for takeSendFailure(). Retraction handles are numbered here as well, and
 * that counter can be saved and restored. Statistics and the counter have a lock each, and send()
 * holds neither during a put.
 */
#include "messages/RTImessageFactory.h"

#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "messages/WireFormat.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/messages_strings.h"

namespace zorv {

namespace {

// Which message class make() builds for a type number; many types share one class. None means the
// type is refused. A new value needs a case in make(), whose switch has no default and would
// otherwise leave the message pointer null.
enum class Kind : unsigned char {
  None,
  Basic,
  Long,
  TwoLong,
  Name,
  NameList,
  RawData,
  FedexSave,
  DeleteObject,
  AttributeValues,
  Interaction,
  TimeInterval,
  TimeValue,
  UTF8stringList,
  FedexList,
  FederateList,
  SyncpointList,
  ObjClassList,
  ClassAttrList,
  IntClassList,
  ObjectList,
  ObjectAttrList
};

using Table = std::array<Kind, RTImessage::kMaxType + 1>;

// Type numbers index the table unchecked, so they must not exceed kMaxType. A type listed twice
// keeps the kind marked last.
void mark(Table& table, Kind kind, std::initializer_list<unsigned> types) {
  for (unsigned t : types) table[t] = kind;
}

// Both ends are included: 6 to 9 marks four types.
void markRange(Table& table, Kind kind, unsigned first, unsigned last) {
  for (unsigned t = first; t <= last; ++t) table[t] = kind;
}

// The types a federate can receive.
Table makeReceivedTable() {
  Table t{};
  t.fill(Kind::None);
  mark(t, Kind::Long, {1, 16, 30, 44, 52, 53, 54, 55, 58, 59, 77, 94, 138, 142, 147, 159, 162, 175, 191, 195, 203});
  // The central component's count of a member's time messages it has read.
  mark(t, Kind::Long, {166});
  mark(t, Kind::Basic, {2,   3,   11,  25,  26,  28,  29,  31,  32,  38,  40,  41,  42,  43,  45,
                        46,  120, 122, 137, 139, 151, 157, 180, 187, 189, 193, 197, 199, 201});
  mark(t, Kind::Name, {4, 10, 34, 35, 36, 37, 62, 65, 68});
  mark(t, Kind::TwoLong, {5, 56, 57, 91, 95, 115, 127, 143, 144, 205, 206});
  markRange(t, Kind::RawData, 6, 9);
  markRange(t, Kind::RawData, 13, 15);
  markRange(t, Kind::RawData, 17, 22);
  mark(t, Kind::RawData, {27, 33, 39});
  markRange(t, Kind::RawData, 47, 51);
  markRange(t, Kind::RawData, 69, 72);
  markRange(t, Kind::RawData, 82, 86);
  mark(t, Kind::RawData, {92});
  markRange(t, Kind::RawData, 96, 114);
  mark(t, Kind::RawData, {116, 117});
  markRange(t, Kind::RawData, 128, 133);
  // The provide request with regions reaches the owner from the central component.
  mark(t, Kind::RawData, {135, 140, 141, 145});
  markRange(t, Kind::RawData, 148, 150);
  // The grown FDD of the federation reaches its members from the central component.
  mark(t, Kind::RawData, {164});
  // Another federate's interaction subscriptions, ahead of what it sends.
  mark(t, Kind::RawData, {165});
  mark(t, Kind::NameList, {12, 63, 64, 66, 67, 188});
  mark(t, Kind::FedexSave, {23, 24});
  mark(t, Kind::DeleteObject, {74, 75});
  mark(t, Kind::AttributeValues, {87, 88});
  mark(t, Kind::Interaction, {89, 136, 146});
  mark(t, Kind::TimeInterval, {118, 125});
  mark(t, Kind::TimeValue, {119, 121, 123, 124, 126});
  mark(t, Kind::UTF8stringList, {152});
  mark(t, Kind::FedexList, {158});
  mark(t, Kind::FederateList, {160, 181});
  mark(t, Kind::SyncpointList, {163});
  mark(t, Kind::ObjClassList, {190, 194});
  mark(t, Kind::ClassAttrList, {192, 196});
  mark(t, Kind::IntClassList, {198, 200});
  mark(t, Kind::ObjectList, {202});
  mark(t, Kind::ObjectAttrList, {204});
  return t;
}

// Plus the types the federate makes only for its own queues.
Table makeSavedTable() {
  // Starting from the received table keeps the two in step: a type added there is accepted by
  // rebuildSaved() as well.
  Table t = makeReceivedTable();
  mark(t, Kind::Long, {60, 61});
  mark(t, Kind::RawData, {73, 78, 79, 80, 81, 90});
  mark(t, Kind::DeleteObject, {76});
  mark(t, Kind::TwoLong, {93});
  return t;
}

const Table& receivedTable() {
  // Built on the first call; the language lets one thread build it while others wait.
  static const Table table = makeReceivedTable();
  return table;
}

const Table& savedTable() {
  static const Table table = makeSavedTable();
  return table;
}

Kind kindOf(unsigned type, bool saved) {
  // A type read from bytes can be as high as 65535, while the table ends at 213.
  if (type > RTImessage::kMaxType) return Kind::None;
  return (saved ? savedTable() : receivedTable())[type];
}

// The closing zero is written out so that the array is exactly 8 bytes, which puts the counter at
// offset 8 of the saved block.
const char kSignature[8] = {'M', 'S', 'F', 'S', 'A', 'V', 'E', '\0'};

// Only these two codes make send() try again; any other result ends the attempts at once.
constexpr unsigned kTransientBusy = 1;
constexpr unsigned kTransientNoRoom = 5;
// Refused after the sender was held paced for the send time-out: retrying would only wait again.
constexpr unsigned kPaced = libtransport::RC_PACED;
// A message that never reached the transport (invalid, too long, not packed).
constexpr unsigned kNotSendable = libtransport::RC_INVALID_ARGUMENT;

// The calling thread's last failed send, and the factory it went through.
struct ThreadFailure {
  // Null while there is no failure to take; otherwise it keeps one factory from reporting
  // another's failure.
  const RTImessageFactory* factory = nullptr;
  RTImessageFactory::SendFailure failure;
};
// One record per thread: a later failure overwrites it, through whichever factory, and a
// successful send leaves it alone.
thread_local ThreadFailure t_failure;

// A monotonic clock, so that a change of the system time can neither stretch nor cut short the
// retry limit.
std::uint64_t steadyUs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

RTImessageFactory::RTImessageFactory(libtransport::RTITransport* transport, Logger* logger, ResourceManager* resources,
                                     bool treatReliableAsLowLatency, bool treatBestEffortAsBulkVolume)
    : m_transport(transport),
      m_reliableAsLowLatency(treatReliableAsLowLatency),
      m_bestEffortAsBulk(treatBestEffortAsBulkVolume),
      m_logger(logger),
      m_resources(resources) {}

// Logs through m_logger, so the logger and the resources must outlive the factory.
RTImessageFactory::~RTImessageFactory() { logStatistics(); }

// Starts a new series: the next handle has serial 1, and handles issued under a different federate
// number are no longer accepted.
void RTImessageFactory::setFederateID(unsigned federate) {
  std::lock_guard<std::mutex> hold(m_retractionLock);
  m_federate = federate;
  m_retractionSerial = 0;
  m_wrapped = false;
}

void RTImessageFactory::setPutRetries(int n) {
  // Counts attempts, not repeats: 3 allows the first put and two more. Zero and negative values
  // leave the setting as it was.
  if (n > 0) m_putRetries = static_cast<unsigned>(n);
}

void RTImessageFactory::setPutTimeout(int milliseconds) {
  // Kept in microseconds: 250 becomes 250000. Values under 100 are ignored.
  if (milliseconds > 99) m_putTimeout = static_cast<unsigned>(milliseconds) * 1000u;
}

void RTImessageFactory::setStatisticsLevel(RTImessageStatistics level) {
  std::lock_guard<std::mutex> hold(m_statisticsLock);
  m_statisticsLevel = level;
}

bool RTImessageFactory::getStatisticsSummary(unsigned& count, unsigned& average, unsigned& maximum,
                                             unsigned& minimum) {
  // Zeros with a true result mean that statistics are on but nothing has been counted yet; false
  // means they are off.
  count = average = maximum = minimum = 0;
  std::lock_guard<std::mutex> hold(m_statisticsLock);
  if (m_statisticsLevel == STATISTICS_NONE) return false;
  if (m_sent) {
    count = m_sent;
    average = static_cast<unsigned>(m_total / m_sent);
    maximum = static_cast<unsigned>(m_maximum);
    minimum = static_cast<unsigned>(m_minimum);
  }
  return true;
}

void RTImessageFactory::logStatistics() {
  unsigned count;
  unsigned long long minimum, maximum, average;
  {
    // The figures are copied out so that the logger runs without the lock, which each accounted
    // send needs.
    std::lock_guard<std::mutex> hold(m_statisticsLock);
    if (m_statisticsLevel == STATISTICS_NONE || m_sent == 0) return;
    count = m_sent;
    minimum = m_minimum;
    maximum = m_maximum;
    average = m_total / m_sent;
  }
  if (m_logger)
    m_logger->logMessage("RTImessageFactory.logStatistics", Logger::SEVERITY_INFORMATION, m_resources,
                         txt::messages::FACTORY_STATISTICS, count, minimum, maximum, average);
}

void RTImessageFactory::account(std::uint64_t start, std::uint64_t end) {
  // A clock reading that went backwards counts as 0 rather than wrapping to a huge duration.
  std::uint64_t duration = end > start ? end - start : 0;
  std::lock_guard<std::mutex> hold(m_statisticsLock);
  m_total += duration;
  // Counts groups of destinations, not messages: a send to both federates and abonents adds two.
  ++m_sent;
  if (duration < m_minimum) m_minimum = duration;
  if (duration > m_maximum) m_maximum = duration;
}

// Resolves the two general types by the settings and passes others through. routeFor() makes the
// same choice in its own switch, so a change here belongs there too.
TransportationTypeExt RTImessageFactory::realRTItransportaionFor(
    TransportationTypeExt transportation) const {
  if (transportation == TRANSPORTATION_RELIABLE)
    return m_reliableAsLowLatency ? TRANSPORTATION_LL_RELIABLE : TRANSPORTATION_BULK_RELIABLE;
  if (transportation == TRANSPORTATION_BEST_EFFORT)
    return m_bestEffortAsBulk ? TRANSPORTATION_BULK_BEST_EFFORT : TRANSPORTATION_LL_BEST_EFFORT;
  return transportation;
}

// Yields the queue and delivery numbers the put calls take. With m_bestEffortAsBulk set, for
// instance, a best-effort message gets queue 1 and delivery 1, but queue 0 and delivery 0 once it
// is marked TSO, since that test comes first.
void RTImessageFactory::routeFor(const RTImessage& message, unsigned& queue, unsigned& delivery) const {
  constexpr unsigned kLowLatency = 0, kBulk = 1, kControl = 2;
  constexpr unsigned kReliable = 0, kBestEffort = 1;
  // Best effort travels reliably when the message is time-stamp ordered; and it goes the
  // low-latency way, as its sender's time requests do, so that no grant they bring overtakes it.
  if (message.isTSO()) {
    queue = kLowLatency;
    delivery = kReliable;
    return;
  }
  unsigned bestEffort = kBestEffort;
  switch (message.getTransportationType()) {
    case TRANSPORTATION_RELIABLE:
      queue = m_reliableAsLowLatency ? kLowLatency : kBulk;
      delivery = kReliable;
      break;
    case TRANSPORTATION_BEST_EFFORT:
      queue = m_bestEffortAsBulk ? kBulk : kLowLatency;
      delivery = bestEffort;
      break;
    case TRANSPORTATION_LL_RELIABLE:
      queue = kLowLatency;
      delivery = kReliable;
      break;
    case TRANSPORTATION_LL_BEST_EFFORT:
      queue = kLowLatency;
      delivery = bestEffort;
      break;
    case TRANSPORTATION_BULK_RELIABLE:
      queue = kBulk;
      delivery = kReliable;
      break;
    case TRANSPORTATION_BULK_BEST_EFFORT:
      queue = kBulk;
      delivery = bestEffort;
      break;
    // Values outside the six named types go reliably through the control queue.
    default:
      queue = kControl;
      delivery = kReliable;
      break;
  }
}

// The same limit that bounds the retries in send(), cut to whole milliseconds for reports.
unsigned RTImessageFactory::pacedLimitMs() const {
  return static_cast<unsigned>(libtransport::sendTimeLimitUs(m_putTimeout, m_putRetries) / 1000);
}

// Returns false so that send() can record the code and leave in one statement. pacedMs carries the
// limit for a paced refusal and is 0 otherwise.
bool RTImessageFactory::failed(unsigned code) {
  t_failure.factory = this;
  t_failure.failure.code = code;
  t_failure.failure.pacedMs = code == kPaced ? pacedLimitMs() : 0;
  return false;
}

// Hands the failure out once: a second call gets an empty record. Since a successful send does not
// clear the record, call this on the sending thread right after send() returned false, or an older
// failure may be taken for a new one.
RTImessageFactory::SendFailure RTImessageFactory::takeSendFailure() {
  if (t_failure.factory != this) return SendFailure();
  const SendFailure taken = t_failure.failure;
  t_failure = ThreadFailure();
  return taken;
}

// Does not take ownership: the message must live until the call returns, as the bytes being put
// belong to it. True means that each group of destinations it had ended with result 0.
bool RTImessageFactory::send(RTImessage* message, unsigned federation) {
  if (!message || !message->hasDestination() || !message->valid()) return failed(kNotSendable);
  unsigned queue = 0, delivery = 0;
  routeFor(*message, queue, delivery);
  // The ordering mark is added to reliable delivery only; a best-effort message goes without it
  // even when ordersTime is set.
  if (message->ordersTime && delivery == libtransport::DT_RELIABLE) delivery |= libtransport::DT_ORDERS_TIME;
  // A message without a source federate gets this factory's; one that already names a federate
  // keeps it. This has to come before pack(), since the source is part of the header.
  if (m_federate != 0 && message->getSourceFederate() == 0) message->setSourceFederate(m_federation, m_federate);

  unsigned type = message->getType();
  unsigned size = message->packedSize();
  // Checked before pack(), so an oversized message is refused without being packed.
  if (size > kMaxPackedSize) {
    if (m_logger)
      m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_ERROR, m_resources,
                           txt::messages::SEND_TOO_LONG, size, type, kMaxPackedSize);
    return failed(kNotSendable);
  }
  const char* bytes = message->pack();
  if (!bytes) return failed(kNotSendable);

  RTImessageStatistics level;
  {
    // Read once, so that another thread changing the level cannot split one send between two
    // levels: a start time left at 0 would then give a huge duration.
    std::lock_guard<std::mutex> hold(m_statisticsLock);
    level = m_statisticsLevel;
  }
  // However long each attempt waited (for room, or for its sender to be let go), the attempts
  // of one group together go on no longer than one send may wait: retries never multiply that.
  const std::uint64_t limitUs = libtransport::sendTimeLimitUs(m_putTimeout, m_putRetries);
  // Runs put until it succeeds, fails for good or uses up m_putRetries attempts. The clock starts
  // anew for each group, so federates and abonents do not share one limit. Time is checked only
  // between attempts; a put that is already waiting is not cut short.
  auto attempt = [this, limitUs](auto&& put) {
    const std::uint64_t start = steadyUs();
    unsigned result = put();
    for (unsigned tries = 1; (result == kTransientBusy || result == kTransientNoRoom) && tries < m_putRetries;
         ++tries) {
      if (steadyUs() - start >= limitUs) break;
      OsYieldCPU();
      result = put();
    }
    return result;
  };

  unsigned federateResult = 0;
  unsigned count = message->getFederateDestinationCount();
  if (count) {
    // Taken before the list is built, so the accounted time covers building it and each retry.
    std::uint64_t start = level ? OsGetTimeCountMks() : 0;
    std::vector<unsigned> federates;
    if (count == 1) {
      unsigned federate = message->getFederateDestination(0);
      federateResult =
          attempt([&] { return putToFederate(bytes, size, federate, federation, delivery, queue); });
    } else {
      federates.reserve(count);
      for (unsigned i = 0; i < count; ++i) federates.push_back(message->getFederateDestination(i));
      // The group has one result for all its federates, so a retry passes the whole list again.
      federateResult =
          attempt([&] { return putToFederates(bytes, size, federates, federation, delivery, queue); });
    }
    if (level) {
      std::uint64_t end = OsGetTimeCountMks();
      account(start, end);
      if (level == STATISTICS_DETAILED && m_logger) {
        unsigned long long duration = end > start ? end - start : 0;
        if (count == 1) {
          m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_DEBUG, m_resources,
                               txt::messages::PUT_FEDERATE, type, size, message->getFederateDestination(0),
                               federation, federateResult, static_cast<unsigned long long>(start),
                               static_cast<unsigned long long>(end), duration);
        } else {
          std::string list;
          for (unsigned f : federates) list += std::to_string(f) + ' ';
          m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_DEBUG, m_resources,
                               txt::messages::PUT_FEDERATES, type, size, list.c_str(), federateResult,
                               static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                               duration);
        }
      }
    }
  }

  // Apart from a paced refusal, a failure of the federate group does not stop this one, so a send
  // that returns false may still have reached the abonents.
  unsigned abonentResult = 0;
  // A message refused for its pace goes nowhere: the other group would only wait again.
  count = federateResult == kPaced ? 0 : message->getAbonentDestinationCount();
  if (count) {
    std::uint64_t start = level ? OsGetTimeCountMks() : 0;
    std::vector<libtransport::sAbonentID_t> abonents;
    if (count == 1) {
      const libtransport::sAbonentID_t& abonent = message->getAbonentDestination(0);
      abonentResult = attempt([&] { return putToAbonent(bytes, size, abonent, delivery, queue); });
    } else {
      abonents.reserve(count);
      for (unsigned i = 0; i < count; ++i) abonents.push_back(message->getAbonentDestination(i));
      abonentResult = attempt([&] { return putToAbonents(bytes, size, abonents, delivery, queue); });
    }
    if (level) {
      std::uint64_t end = OsGetTimeCountMks();
      account(start, end);
      if (level == STATISTICS_DETAILED && m_logger) {
        unsigned long long duration = end > start ? end - start : 0;
        std::string list;
        if (count == 1) {
          // The single abonent was not copied into the vector, so its text comes from the message.
          list = message->getAbonentDestination(0).toString();
        } else {
          for (const auto& a : abonents) list += a.toString() + ' ';
        }
        m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_DEBUG, m_resources,
                             count == 1 ? txt::messages::PUT_ABONENT : txt::messages::PUT_ABONENTS, type, size,
                             list.c_str(), abonentResult, static_cast<unsigned long long>(start),
                             static_cast<unsigned long long>(end), duration);
      }
    }
  }

  // The federates' code wins when both groups fail: 5 and 1 are reported as 5. The abonents' code
  // shows only when the federates' result is 0.
  unsigned result = federateResult ? federateResult : abonentResult;
  if (result == 0) return true;
  if (m_logger) {
    if (result == kTransientBusy)
      m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_WARNING, m_resources, txt::messages::SEND_BUSY,
                           type);
    else if (result == kTransientNoRoom)
      m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_WARNING, m_resources,
                           txt::messages::SEND_NO_ROOM, type);
    else if (result == kPaced)
      m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_WARNING, m_resources, txt::messages::SEND_PACED,
                           type, pacedLimitMs());
    else
      m_logger->logMessage("RTImessageFactory.send", Logger::SEVERITY_ERROR, m_resources, txt::messages::SEND_FAILED,
                           type, result);
  }
  return failed(result);
}

bool RTImessageFactory::isRebuildType(unsigned type, bool saved) { return kindOf(type, saved) != Kind::None; }

// Refuses the types that only rebuildSaved() knows: type 60 gives null here but a MsgLong there.
RTImessage* RTImessageFactory::rebuild(void* bytes, unsigned length, const libtransport::sAbonentID_t& sender) {
  return make(bytes, length, sender, false);
}

RTImessage* RTImessageFactory::rebuildSaved(void* bytes, unsigned length, const libtransport::sAbonentID_t& sender) {
  return make(bytes, length, sender, true);
}

// The caller owns the returned message. Null means that the type is unknown or the body did not
// pass its class's own check; both are logged when there is a logger.
RTImessage* RTImessageFactory::make(void* bytes, unsigned length, const libtransport::sAbonentID_t& sender,
                                    bool saved) {
  // Null or too short bytes count as type 0, which neither table marks, so they leave by the None
  // case.
  unsigned type = bytes && length >= 2 ? RTImessage::getPackedId(bytes) : 0;
  RTImessage* m = nullptr;
  switch (kindOf(type, saved)) {
    case Kind::None:
      if (m_logger)
        m_logger->logMessage("RTImessageFactory.rebuild", Logger::SEVERITY_ERROR, m_resources,
                             txt::messages::REBUILD_UNKNOWN_TYPE, type);
      return nullptr;
    case Kind::Basic: m = new MsgBasic(bytes, length, sender); break;
    case Kind::Long: m = new MsgLong(bytes, length, sender); break;
    case Kind::TwoLong: m = new Msg2Long(bytes, length, sender); break;
    case Kind::Name: m = new MsgName(bytes, length, sender); break;
    case Kind::NameList: m = new MsgNameList(bytes, length, sender); break;
    case Kind::RawData: m = new MsgRawData(bytes, length, sender); break;
    case Kind::FedexSave: m = new MsgFedexSave(bytes, length, sender); break;
    case Kind::DeleteObject: m = new MsgDeleteObject(bytes, length, sender); break;
    case Kind::AttributeValues: m = new MsgAttributeValues(bytes, length, sender); break;
    case Kind::Interaction: m = new MsgInteraction(bytes, length, sender); break;
    case Kind::TimeInterval: m = new MsgTimeInterval(bytes, length, sender); break;
    case Kind::TimeValue: m = new MsgTimeValue(bytes, length, sender); break;
    case Kind::UTF8stringList: m = new MsgEnvUTF8stringList(bytes, length, sender); break;
    case Kind::FedexList: m = new MsgEnvFedexList(bytes, length, sender); break;
    case Kind::FederateList: m = new MsgEnvFederateList(bytes, length, sender); break;
    case Kind::SyncpointList: m = new MsgEnvSyncpointList(bytes, length, sender); break;
    case Kind::ObjClassList: m = new MsgEnvFedObjClassList(bytes, length, sender); break;
    case Kind::ClassAttrList: m = new MsgEnvFedClassAttrList(bytes, length, sender); break;
    case Kind::IntClassList: m = new MsgEnvFedIntClassList(bytes, length, sender); break;
    case Kind::ObjectList: m = new MsgEnvFedObjectList(bytes, length, sender); break;
    case Kind::ObjectAttrList: m = new MsgEnvFedObjectAttrList(bytes, length, sender); break;
  }
  // The constructors signal a mismatch by invalidating the message, so this test has to stand
  // between building and handing out. The log uses the type read earlier, because an invalidated
  // message has 0 as its own.
  if (!m->valid()) {
    if (m_logger)
      m_logger->logMessage("RTImessageFactory.RestoreMsg", Logger::SEVERITY_ERROR, m_resources,
                           txt::messages::REBUILD_MALFORMED, type, length);
    delete m;
    return nullptr;
  }
  return m;
}

// The federate number fills the upper 32 bits and the serial the lower: the first handle of
// federate 3 is 0x300000001.
unsigned long long RTImessageFactory::getRetractionId() {
  std::lock_guard<std::mutex> hold(m_retractionLock);
  // After 0xFFFFFFFF the serial goes on at 1, so 0 is not issued, and m_wrapped records that older
  // serials may now be higher than the current one.
  if ((m_retractionSerial & 0xFFFFFFFFull) == 0xFFFFFFFFull) {
    m_wrapped = true;
    m_retractionSerial = 1;
  } else {
    ++m_retractionSerial;
  }
  return (static_cast<unsigned long long>(m_federate) << 32) | (m_retractionSerial & 0xFFFFFFFFull);
}

bool RTImessageFactory::isValidRetractionId(unsigned long long handle) const {
  std::lock_guard<std::mutex> hold(m_retractionLock);
  if ((handle >> 32) != m_federate) return false;
  // After a wrap the current serial is no longer an upper bound, so any serial of this federate
  // passes. Before it, with the serial at 5, 4 passes and 6 does not.
  if (m_wrapped) return true;
  return (handle & 0xFFFFFFFFull) <= (m_retractionSerial & 0xFFFFFFFFull);
}

unsigned RTImessageFactory::save(void* out, unsigned capacity) const {
  // Failure is the negated size as an unsigned number, not 0 as in restore(), so compare the
  // result with kSavedSize.
  if (!out || capacity < kSavedSize) return 0u - kSavedSize;
  char* p = static_cast<char*>(out);
  std::memcpy(p, kSignature, sizeof kSignature);
  std::lock_guard<std::mutex> hold(m_retractionLock);
  // The federate number is not stored; restore() takes it from its caller.
  wire::put64(p + 8, m_retractionSerial);
  wire::put16(p + 16, m_wrapped ? 1 : 0);
  return kSavedSize;
}

// Both checks come before the assignments, so a refused block returns 0 and leaves the state
// untouched. Otherwise the saved serial goes on counting under the given federate number. Calling
// setFederateID() afterwards would reset it to 0.
unsigned RTImessageFactory::restore(const void* in, unsigned length, unsigned federate) {
  if (!in || length < kSavedSize) {
    if (m_logger)
      m_logger->logMessage("RTImessageFactory.restore", Logger::SEVERITY_ERROR, m_resources,
                           txt::messages::SAVE_BLOCK_TOO_SHORT, "");
    return 0;
  }
  const char* p = static_cast<const char*>(in);
  if (std::memcmp(p, kSignature, sizeof kSignature) != 0) {
    if (m_logger)
      m_logger->logMessage("RTImessageFactory.restore", Logger::SEVERITY_ERROR, m_resources,
                           txt::messages::SAVE_BLOCK_BAD_SIGNATURE);
    return 0;
  }
  std::lock_guard<std::mutex> hold(m_retractionLock);
  m_federate = federate;
  m_retractionSerial = wire::get64(p + 8);
  m_wrapped = wire::get16(p + 16) != 0;
  return kSavedSize;
}

}  // namespace zorv
