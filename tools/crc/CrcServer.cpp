/*
 * Receives what federates send to crc, turns the bytes into message objects and hands each by its
 * type number to the service that handles it. Between messages, housekeeping runs the work that
 * depends on time, and nextDue gives the moment by which it has to run again. Transport events
 * arrive through a small locked queue and are taken from there into housekeeping. Replies leave
 * through sendToAbonent, which queues them instead while the receiver is being held back. The
 * remaining functions answer requests according to the configured knobs, register the control
 * commands and parse their arguments.
 */
#include "tools/crc/CrcServer.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "messages/RTImessageFactory.h"
#include "messages/WireFormat.h"
#include "tools/crc/CrcControl.h"
#include "tools/crc/CrcLog.h"
#include "transport/RTITransport.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;
using libtransport::sAbonentID_t;

namespace {
constexpr unsigned kUpdateRequestWithRegions = 134;
// The map is looked at this often for the entries of abonents crc knows. A pass that runs for
// another reason sweeps too once half of it has gone, so that an idle crc with members wakes
// for the sweep alone, not for the sweep and, apart from it, for each heartbeat.
constexpr auto kSweepInterval = std::chrono::seconds(1);
constexpr auto kSweepEarly = std::chrono::milliseconds(500);
// Nothing tells crc when a newcomer's address entry holds it; it looks this often meanwhile.
constexpr auto kJoinEntryLook = std::chrono::milliseconds(100);
// The same for the entry of a newcomer whose connect came first: its answer waits for it.
constexpr auto kConnectEntryLook = std::chrono::milliseconds(5);
}

// The context pointer must be the TransportEvents object itself, and it has to live as long as the
// handler can be called. The mutex lets this run on a different thread from take().
void TransportEvents::handler(const sAbonentID_t& abonent, const libtransport::sFederateID_t& federate,
                              void* context) {
  auto* self = static_cast<TransportEvents*>(context);
  {
    std::lock_guard<std::mutex> hold(self->m_mutex);
    self->m_events.push_back(TransportEvent{abonent, federate});
  }
  // Called after the lock is released, so that a wake function which leads straight to take() does
  // not block on the same mutex.
  if (self->m_wake) self->m_wake();
}

// Swapping empties the queue in one step, so an event is handed out once and the lock is held only
// briefly.
std::vector<TransportEvent> TransportEvents::take() {
  std::lock_guard<std::mutex> hold(m_mutex);
  std::vector<TransportEvent> out;
  out.swap(m_events);
  return out;
}

// m_busyLeft starts as a copy of the configured counts because applyKnobs counts it down. Starting
// m_lastSweep at the present puts the first sweep at least half a second after construction.
CrcServer::CrcServer(libtransport::RTITransport& transport, CrcLog& log, Logger& logger, ResourceManager& fddTexts,
                     const Options& options)
    : m_transport(transport), m_log(log), m_logger(logger), m_fddTexts(fddTexts), m_options(options),
      m_busyLeft(options.busy), m_lastSweep(Clock::now()) {
  // Reliable on the low-latency ring, best effort too: the LRC reads its rings alike. The
  // factory logs nothing itself; crc logs failed sends with its own texts.
  m_factory = std::make_unique<RTImessageFactory>(&m_transport, nullptr, nullptr, true, false);
  // keyOf needs crc's own host to make local abonents comparable.
  m_self = m_transport.whoAmI();
}

CrcServer::~CrcServer() = default;

// Host 0 stands for crc's own host, so an abonent on this machine gets the same key whichever way
// it is written. The host is widened before the shift, or its top byte would be lost: host
// 0x12345678 with local 5 gives 0x1234567805.
std::uint64_t CrcServer::keyOf(const sAbonentID_t& abonent) const {
  const std::uint32_t host = abonent.host == 0 ? m_self.host : abonent.host;
  return (static_cast<std::uint64_t>(host) << 8) | abonent.local;
}

// Null means too short, malformed or of unknown type alike; receive tells the cases apart. The
// length test has to come first, since reading the type needs a whole header.
std::unique_ptr<RTImessage> CrcServer::decode(unsigned char* bytes, std::uint32_t length, const sAbonentID_t& sender) {
  if (length < RTImessage::kHeaderSize) return nullptr;
  // The federate-side factory knows what federates receive; 134 goes only to the CRC.
  if (RTImessage::getPackedId(bytes) == kUpdateRequestWithRegions) {
    auto m = std::make_unique<MsgRawData>(bytes, length, sender);
    return m->valid() ? std::move(m) : nullptr;
  }
  return std::unique_ptr<RTImessage>(m_factory->rebuild(bytes, length, sender));
}

// Whatever arrives is logged before anything is rejected, with a null message if decoding failed.
// One that decodes is then noted as a sign of life and dispatched.
void CrcServer::receive(unsigned char* bytes, std::uint32_t length, const sAbonentID_t& sender) {
  m_input.read();
  std::unique_ptr<RTImessage> message = decode(bytes, length, sender);
  m_log.received(bytes, length, sender, message.get());
  // Already logged above; the type read below needs a full header.
  if (length < RTImessage::kHeaderSize) return;
  if (!message) {
    const unsigned type = wire::get16(bytes);
    const std::string from = sender.toString();
    // A type crc can build that did not build is malformed; any other is unknown. 134 is named
    // separately because decode builds it without the factory.
    if (RTImessageFactory::isRebuildType(type) || type == kUpdateRequestWithRegions)
      m_log.warning(text::MALFORMED, type, length, from.c_str());
    else
      m_log.warning(text::UNKNOWN_TYPE, type, from.c_str());
    return;
  }
  // Set before dispatch, so the handlers already see the sender as heard from. A message that
  // could not be decoded does not count.
  m_heard[keyOf(sender)] = m_input.arrivalOfLastRead(Clock::now());
  dispatch(*message);
}

// Routes by type number alone. A message whose class does not suit its type gives a null cast and
// is dropped without an answer.
void CrcServer::dispatch(RTImessage& message) {
  // The factory builds each type as its one message class or not at all; the casts only check.
  auto* raw = dynamic_cast<MsgRawData*>(&message);
  auto* value = dynamic_cast<MsgLong*>(&message);
  auto* name = dynamic_cast<MsgName*>(&message);
  auto* names = dynamic_cast<MsgNameList*>(&message);
  auto* values = dynamic_cast<Msg2Long*>(&message);
  switch (message.getType()) {
    case 1:
      if (value) onConnect(*value);
      break;
    case 2:
      onDisconnect(message);
      break;
    case 3:
      onHeartbeat(message);
      break;
    case 6:
      if (raw) onCreate(*raw);
      break;
    case 7:
      if (raw) onFederationFdd(*raw);
      break;
    case 8:
      if (raw) onFragment(*raw);
      break;
    case 9:
      if (raw) onModuleText(*raw);
      break;
    case 10:
      if (name) onDestroy(*name);
      break;
    case 11:
      onList(message);
      break;
    case 13:
      if (raw) onJoin(*raw);
      break;
    case 16:
      if (value) onResign(*value);
      break;
    case 18:
      if (raw) onRegisterSync(*raw);
      break;
    case 21:
      if (raw) onSyncAchieved(*raw);
      break;
    case 48:
      if (raw) onPublishObjectClass(*raw);
      break;
    case 49:
      if (raw) onUnpublishObjectClass(*raw);
      break;
    case 50:
      if (raw) onSubscribeObjectClass(*raw);
      break;
    case 51:
      if (raw) onUnsubscribeObjectClass(*raw);
      break;
    case 52:
      if (value) onPublishInteraction(*value);
      break;
    case 53:
      if (value) onUnpublishInteraction(*value);
      break;
    case 54:
      if (value) onSubscribeInteraction(*value);
      break;
    case 55:
      if (value) onUnsubscribeInteraction(*value);
      break;
    case 62:
      if (name) onReserveName(*name);
      break;
    case 63:
      if (names) onReserveNames(*names);
      break;
    case 64:
      if (names) onReleaseNames(*names);
      break;
    case 69:
      if (raw) onRegisterObject(*raw);
      break;
    case 74:
      if (auto* deletion = dynamic_cast<MsgDeleteObject*>(&message)) onDeleteObject(*deletion);
      break;
    case 77:
      if (value) onLocalDelete(*value);
      break;
    // Types that share a handler are told apart inside it, by the type the message still carries.
    case 84:
    case 85:
      if (raw) onUpdateRequest(*raw);
      break;
    case 134:
      if (raw) onUpdateRequestWithRegions(*raw);
      break;
    case 96: case 97: case 101: case 102: case 104: case 105: case 109: case 110: case 111: case 112: case 113:
      if (raw) onOwnership(*raw);
      break;
    case 115:
      if (values) onOwnershipQuery(*values);
      break;
    case 118:
      if (auto* interval = dynamic_cast<MsgTimeInterval*>(&message)) onEnableRegulation(*interval);
      break;
    case 120:
      onDisableRegulation(message);
      break;
    case 121:
      if (auto* time = dynamic_cast<MsgTimeValue*>(&message)) onConstrained(*time);
      break;
    case 122:
      onDisableConstrained(message);
      break;
    case 123:
      if (auto* time = dynamic_cast<MsgTimeValue*>(&message)) onAdvanceRequest(*time);
      break;
    case 124:
      if (auto* time = dynamic_cast<MsgTimeValue*>(&message)) onNextMessageGrant(*time);
      break;
    case 125:
      if (auto* interval = dynamic_cast<MsgTimeInterval*>(&message)) onModifyLookahead(*interval);
      break;
    case 127:
      if (values) onRetract(*values);
      break;
    case 146:
      if (auto* interaction = dynamic_cast<MsgInteraction*>(&message)) onFederationMomInteraction(*interaction);
      break;
    case 149:
      if (raw) onModifyAttributeState(*raw);
      break;
    // Just what members send has a case here. The 24, 29, 30 and 33 of a save are sent by crc and
    // would end in the default; 26 travels both ways.
    case 23:
      if (auto* save = dynamic_cast<MsgFedexSave*>(&message)) onSaveRequest(*save);
      break;
    case 25: case 26: case 27: case 28: case 31: case 32:
      onSaveMessage(message);
      break;
    // A restore is split like a save: the request has a handler of its own because it creates the
    // run, and the later messages share one that requires the run to exist.
    case 34:
      if (name) onRestoreRequest(*name);
      break;
    case 38: case 40: case 41: case 42: case 45: case 46:
      onRestoreMessage(message);
      break;
    case 137:
      onRelevanceSwitch(message, true);
      break;
    case 138:
      if (value) onDirective(*value);
      break;
    case 139:
      onRelevanceSwitch(message, false);
      break;
    case 181:
      onFederateInfo(message);
      break;
    default:
      // Logged on receipt; the service groups that serve it come with later steps.
      break;
  }
}

// One pass over everything that depends on time. Losses are settled before the heartbeats are
// checked, and one reading of the clock serves the steps that take a time, so that they agree on
// the present.
void CrcServer::housekeeping(const std::vector<TransportEvent>& events) {
  watchDaemon();
  const Clock::time_point now = Clock::now();
  // Taken before this look: what came in before them is counted in it.
  for (const TransportEvent& event : events) m_lossEvents.emplace_back(event, now);
  m_input.look(now, m_transport.getPending(libtransport::QT_LOW_LATENCY));
  settleLosses();
  checkHeartbeats(now);
  if (!m_waitingCreates.empty()) expireWaitingCreates(now);
  for (auto& federation : m_federations)
    if (!federation.second->momAwaiting.empty()) momSettleJoins(*federation.second);
  if (!m_awaitedEntries.empty()) settleAwaitedEntries(now);
  settleAllRegulations(now);
  // With the last sweep at 0 s, a pass at 0.6 s for some other reason sweeps as well, and the next
  // one falls due at 1.6 s instead of 1.0 s.
  if (now - m_lastSweep >= kSweepEarly) {
    m_lastSweep = now;
    sweepConnections();
    expirePending(now);
  }
}

// The earliest of all deadlines. Timed work added to housekeeping needs its deadline here too, or
// it waits until something else causes a pass. The result may already lie in the past, which means
// that a pass is due at once.
CrcServer::Clock::time_point CrcServer::nextDue() const {
  Clock::time_point due = std::min({nextSilence(), nextHoldExpiry(), nextRegulationDue()});
  if (momJoinsAwaited()) due = std::min(due, Clock::now() + kJoinEntryLook);
  // These wait for something that sends no signal, so they are looked at every few milliseconds.
  // The time counts from this call, not from the last pass.
  if (!m_awaitedEntries.empty() || !m_goneSeen.empty() || !m_lossEvents.empty())
    due = std::min(due, Clock::now() + kConnectEntryLook);
  // The sweep has work only while crc knows an abonent or an exchange waits.
  if (exchangesPending() || !knownAbonents().empty()) due = std::min(due, m_lastSweep + kSweepInterval);
  return due;
}

// True means sent or queued, so it does not prove that the message has left. Old destinations are
// cleared first, so a message object used again does not also go to its previous receiver.
bool CrcServer::sendToAbonent(RTImessage& message, const sAbonentID_t& abonent) {
  message.clearDestination();
  message.addDestination(abonent);
  // While an abonent has an entry in either map, whatever is sent to it joins that queue, so later
  // messages do not overtake earlier ones. If it is in both, m_awaitedEntries gets the message.
  for (auto* held : {&m_awaitedEntries, &m_heldOnRequest}) {
    if (held->empty()) continue;
    auto waiting = held->find(keyOf(abonent));
    if (waiting != held->end()) {
      hold(message, waiting->second);
      return true;
    }
  }
  if (m_factory->send(&message, message.getSourceFederation())) return true;
  m_log.warning(text::SEND_FAILED, message.getType(), abonent.toString().c_str());
  return false;
}

// Replies to the sender of the request under the request's own tag, by which the sender can match
// the two. answerTo serves callers that have just the abonent and the tag at hand.
bool CrcServer::answer(const RTImessage& request, std::uint32_t code, std::uint32_t value2) {
  return answerTo(request.getSender(), request.requestTag, code, value2);
}

bool CrcServer::answerTo(const sAbonentID_t& abonent, std::uint32_t requestTag, std::uint32_t code,
                         std::uint32_t value2) {
  Msg2Long reply(Msg2Long::TYPE_5, rti1516e::TRANSPORTATION_LL_RELIABLE, code, value2);
  reply.requestTag = requestTag;
  return sendToAbonent(reply, abonent);
}

// True when a knob has dealt with the request, by withholding the answer or by giving one; false
// when none applies. The order sets the precedence: silent, then busy, then refuse.
bool CrcServer::applyKnobs(const RTImessage& request) {
  const unsigned type = request.getType();
  const std::string from = request.getSender().toString();
  if (m_options.silent.count(type)) {
    m_log.info(text::ANSWER_WITHHELD, type, from.c_str());
    return true;
  }
  // With a count of 2 and a refusal code of 7 for the same type, the first two requests get code 1
  // and those after them get 7. The log shows the count still left.
  auto busy = m_busyLeft.find(type);
  if (busy != m_busyLeft.end() && busy->second > 0) {
    --busy->second;
    answer(request, 1, 0);
    m_log.info(text::ANSWERED_BUSY, type, from.c_str(), busy->second);
    return true;
  }
  auto refusal = m_options.refuse.find(type);
  if (refusal != m_options.refuse.end()) {
    answer(request, refusal->second, 0);
    m_log.info(text::ANSWERED, type, from.c_str(), refusal->second);
    return true;
  }
  return false;
}

// The functions registered here capture this, so control must not run a command once the server is
// gone.
void CrcServer::addCommands(CrcControl& control) {
  control.add("lose", "lose all | lose HOST:INDEX | lose federate FEDERATION FEDERATE",
              [this](const std::vector<std::string>& words) { return commandLose(words); });
  control.add("directive", "directive FEDERATION FEDERATE ACTION",
              [this](const std::vector<std::string>& words) { return commandDirective(words); });
  control.add("auto-provide", "auto-provide FEDERATION on|off",
              [this](const std::vector<std::string>& words) { return commandAutoProvide(words); });
  control.add("monitor", "monitor HOST:INDEX TYPE | monitor federate FEDERATION FEDERATE TYPE",
              [this](const std::vector<std::string>& words) { return commandMonitor(words); });
  control.add("damage-image", "damage-image FEDERATION FEDERATE",
              [this](const std::vector<std::string>& words) { return commandDamageImage(words); });
  control.add("hold", "hold FEDERATION FEDERATE",
              [this](const std::vector<std::string>& words) { return commandHold(words); });
  control.add("release", "release FEDERATION FEDERATE",
              [this](const std::vector<std::string>& words) { return commandRelease(words); });
}

// Accepts plain digits and nothing else: no sign, no blank, no empty text. value is written on
// success only.
bool parseDecimal(const std::string& text, std::uint32_t max, std::uint32_t& value) {
  // Ten digits reach 9999999999, which fits the 64-bit sum, so the loop cannot overflow; the
  // comparison with max comes before the result is narrowed to 32 bits.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > max) return false;
  value = static_cast<std::uint32_t>(n);
  return true;
}

// Reads HOST:INDEX with a dotted IPv4 host; names are not looked up. abonent is written once
// everything has been checked.
bool parseAbonent(const std::string& text, sAbonentID_t& abonent) {
  const std::size_t colon = text.rfind(':');
  // Requires a host and one to three digits of index. HOST:255 has its colon at 4 and a size of 8,
  // and 4 + 4 < 8 is false, so it passes; HOST:1000 has size 9 and is refused.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || colon + 4 < text.size()) return false;
  const std::string host = text.substr(0, colon), index = text.substr(colon + 1);
  // strtoul would accept a sign or stop quietly at a letter, so the digits are checked first.
  for (char c : index)
    if (c < '0' || c > '9') return false;
  const unsigned long local = std::strtoul(index.c_str(), nullptr, 10);
  in_addr address{};
  // Three digits still allow up to 999, while the index has to fit in eight bits.
  if (local > 255 || inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  // Stored as inet_pton delivers it, in network byte order.
  abonent.host = address.s_addr;
  abonent.local = static_cast<std::uint8_t>(local);
  return true;
}

}  // namespace zorv::crc
