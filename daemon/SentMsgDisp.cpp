#include "daemon/SentMsgDisp.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "daemon/BEDistributor.h"
#include "daemon/BEMFacade.h"
#include "daemon/DaemonHost.h"
#include "daemon/HostWatch.h"
#include "daemon/PdexGlobals.h"
#include "daemon/PdexSettings.h"
#include "daemon/RUDistributor.h"
#include "daemon/SendOrder.h"
#include "daemon/SocketDB.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {
const char* const kGetLocal = "pdex.SentMsgDisp.getLocal";
const char* const kReader = "pdex.readerThread";
const char* const kHandler = "pdex.myAsyncHandler";
}  // namespace

SentMsgDisp::SentMsgDisp(Logger* logger, zorv::ResourceManager* resources)
    : m_message(new BlMsg(0)), m_logger(logger), m_resources(resources) {}

SentMsgDisp::~SentMsgDisp() = default;

std::uint32_t SentMsgDisp::getLocal(libtransport::eQueueType_t queue) {
  m_byHost.clear();
  m_recipients.clear();
  for (;;) {
    m_message->resetLayout();
    std::uint32_t length = 0, delivery = 0, needed = 0;
    const std::uint32_t capacity = m_message->getPayloadCapacity();
    const std::uint32_t rc = g_host->getMessage(m_message->getPayload(), capacity, length, delivery, m_sender, queue,
                                                500000, needed);
    if (rc == 0) {
      m_message->setQueueType(queue);
      m_message->setRingLength(length);
      m_delivery = delivery == libtransport::DT_BEST_EFFORT ? libtransport::DT_BEST_EFFORT : libtransport::DT_RELIABLE;
      m_ordersTime = (delivery & libtransport::DT_ORDERS_TIME) != 0;
      return 0;
    }
    if (rc == 1) {
      libtransport::yieldCPU();
      if (m_logger) m_logger->logMessage(kGetLocal, Logger::SEVERITY_DEBUG, m_resources, txt::RING_EMPTY);
      return 1;
    }
    if (rc == 5) {
      libtransport::yieldCPU();
      if (m_logger)
        m_logger->logMessage(kGetLocal, Logger::SEVERITY_DEBUG, m_resources, txt::RING_BUFFER_SMALL, capacity, needed);
      if (needed <= capacity) return 5;
      // The buffer grows to the largest message seen and is read again at once, whole.
      m_message.reset(new BlMsg(needed));
      continue;
    }
    if (m_logger) m_logger->logMessage(kGetLocal, Logger::SEVERITY_ERROR, m_resources, txt::RING_GET_FAILED, rc);
    return rc;
  }
}

std::uint32_t SentMsgDisp::processLocal(std::uint32_t* count) {
  const std::uint32_t length = m_message->getRingLength();
  const libtransport::PDEXMessageHeader list(m_message->getPayload(), length);
  *count = list.getCount();
  if (!list.isValid() || list.getCount() == 0) {
    if (m_logger)
      m_logger->logMessage(kReader, Logger::SEVERITY_ERROR, m_resources, txt::MALFORMED_RING_MESSAGE, length);
    return SHIP_NOTHING;
  }
  const std::uint32_t own = g_host->getOwnAddress();
  const std::uint32_t rtiLength = length - list.getSize();
  for (std::uint32_t i = 0; i < list.getCount(); ++i) {
    libtransport::sAbonentID_t id;
    list.getRecipient(i, id);
    const bool here = id.host == own || id.host == 0;
    if (here && id.local == 0) {
      // A monitoring request to this daemon.
      libtransport::sAbonentID_t requester;
      requester.host = own;
      requester.local = m_sender.local;
      if (pdexRULlDistributor)
        pdexRULlDistributor->dispatchMonMessage(m_message->getPayload() + list.getSize(), rtiLength, requester);
      break;
    }
    // Local abonents get their copies from the sender itself.
    if (here) continue;
    std::vector<std::uint8_t>& indexes = m_byHost[id.host];
    if (std::find(indexes.begin(), indexes.end(), id.local) == indexes.end()) indexes.push_back(id.local);
    m_recipients.push_back(id);
  }
  if (m_byHost.empty()) return SHIP_NOTHING;
  const bool reliable = m_delivery == libtransport::DT_RELIABLE;
  const libtransport::eQueueType_t queue = m_message->getQueueType();
  if (bUseMulticast && m_byHost.size() > 1) return reliable ? SHIP_TCP_LL_MC : SHIP_MULTICAST;
  if (reliable) return queue == libtransport::QT_BULK || queue == libtransport::QT_SIGNAL ? SHIP_TCP_BULK : SHIP_TCP_LL;
  return queue == libtransport::QT_LOW_LATENCY ? SHIP_UDP_LL : SHIP_UDP_BULK;
}

namespace {

// One unicast copy per host, each with a compact header naming that host's abonents. With
// mayHold short datagrams may wait to go out with the next ones in one system call.
void shipUnicast(BEDistributor* distributor, SentMsgDisp& disp, std::uint32_t count, bool mayHold = false) {
  if (!distributor) return;
  BlMsg* msg = disp.getMessage();
  for (auto& entry : disp.getRecipientsByHost())
    if (msg->localToNet(&entry.second, disp.getSender().local, count)) distributor->send(entry.first, msg, mayHold);
}

// A best-effort message for several hosts with multicast on: the shipping method chooses
// groups and unicast copies; each point gets its own header.
void shipMulticast(SentMsgDisp& disp, std::uint32_t count) {
  BEMFacade* facade = BEMFacade::getInstance();
  if (!facade) {
    shipUnicast(pdexBEBulkDistributor, disp, count);
    return;
  }
  BlMsg* msg = disp.getMessage();
  auto& byHost = disp.getRecipientsByHost();
  const std::uint8_t sender = disp.getSender().local;
  bool anyGroup = false;
  std::uint32_t length = 0;
  facade->lock();
  const TargetSet targets(byHost);
  bool compact = false;
  const ShippingMethod method = facade->calculateShippingMethod(targets, myIP, &compact);
  msg->setCompact(compact);
  std::vector<bool> pending(byHost.size(), true);
  for (const ShippingPoint& point : method) {
    if (!msg->localToNet(point, pending, byHost, sender, count)) continue;
    length = msg->getPayloadSize();
    if (point.second) {
      anyGroup = true;
      if (compact && facade->groupContains(point.first, myIP))
        facade->addMessageStatistics(point.first, msg->getGroupVersion(), msg->getNetMsgLength());
      if (pdexBEMDistributor) pdexBEMDistributor->send(point.first, msg);
    } else if (pdexBEBulkDistributor) {
      pdexBEBulkDistributor->send(point.first, msg);
    }
  }
  facade->unlock();
  if (anyGroup) g_host->updateMCStats(sender, length);
}

}  // namespace

namespace {
// Reliable frames of messages read one after the other may go out together, in one system
// call per stream, and so may best-effort datagrams, in one system call per socket; at most
// this many messages before what is kept is sent.
constexpr int kHeldMessages = 64;
// While frames for the CRC's host wait for acknowledgements (SendOrder.h), the reader looks at
// them at least this often (microseconds), between the messages it reads.
constexpr std::uint32_t kWaitingLookUs = 50;

void flushHeld() {
  if (pdexRULlDistributor) pdexRULlDistributor->flushHeld();
  if (pdexRUBulkDistributor) pdexRUBulkDistributor->flushHeld();
  if (pdexBELlDistributor) pdexBELlDistributor->flush();
  if (pdexBEBulkDistributor) pdexBEBulkDistributor->flush();
}

// An abonent record to every peer daemon, said in the log.
void tellRecord(const libtransport::sRemoteMapEntry_t& record) {
  if (!pdexRULlDistributor) return;
  std::vector<std::uint32_t> peers;
  SocketDB::getInstance().getPeers(&peers);
  const std::uint32_t rc = pdexRULlDistributor->sendRecord(record, peers);
  if (!myLogger) return;
  if (rc != 0)
    myLogger->logMessage(kHandler, Logger::SEVERITY_ERROR, myResMgr, txt::ABONENT_CHANGE_NOT_SENT, rc,
                         static_cast<unsigned>(record.id.local));
  else
    myLogger->logMessage(kHandler, Logger::SEVERITY_DEBUG_2, myResMgr, txt::ABONENT_CHANGE_SENT,
                         static_cast<unsigned>(peers.size()), static_cast<unsigned>(record.id.local), record.state);
}

// A change of a federation to every peer daemon, said in the log.
void tellFederation(std::uint32_t handle, bool created) {
  if (!pdexRULlDistributor) return;
  FedMsg message;
  std::vector<std::uint32_t> peers;
  message.setRecipient(0, 0);
  message.modifyFederation(handle, created ? 1 : 0);
  SocketDB::getInstance().getPeers(&peers);
  const std::uint32_t rc = pdexRULlDistributor->send(&peers, &message);
  if (!myLogger) return;
  if (rc != 0)
    myLogger->logMessage(kHandler, Logger::SEVERITY_ERROR, myResMgr,
                         created ? txt::FEDERATION_CREATED_NOT_SENT : txt::FEDERATION_DESTROYED_NOT_SENT, rc, handle);
  else
    myLogger->logMessage(kHandler, Logger::SEVERITY_DEBUG_2, myResMgr,
                         created ? txt::FEDERATION_CREATED_SENT : txt::FEDERATION_DESTROYED_SENT,
                         static_cast<unsigned>(peers.size()), handle);
}

// What the handler tells the peers of its host's map: an abonent record, or a federation's
// creation or end.
struct Told {
  bool federation = false;
  libtransport::sRemoteMapEntry_t record{};
  std::uint32_t handle = 0;
  bool created = false;
};

void tell(const Told& change) {
  if (change.federation) tellFederation(change.handle, change.created);
  else tellRecord(change.record);
}

// Records of this host's abonents (and federation changes, in their order) go out behind what
// those abonents put into the daemon's rings before their entries changed: the reader takes each
// one up with the count of messages the rings have had by then, and tells it once it has shipped
// that many from each ring (or the ring holds nothing more). A record that a leaving abonent's
// entry brings then never overtakes its last messages, however far behind the reader is.
class RecordLine {
 public:
  static constexpr int kQueues = 3;
  // From the handler's thread: false once the reader has ended, when the caller tells it.
  bool push(const Told& change) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_open) return false;
      m_fresh.push_back(change);
    }
    if (g_host) g_host->interruptWait();
    return true;
  }
  bool pending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_fresh.empty() || !m_taken.empty();
  }
  // The reader, each time it has shipped a message and before it waits: `got` counts the
  // messages it has taken from each ring.
  void ship(const std::uint64_t* got) {
    std::vector<Told> due;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const Told& change : m_fresh) {
        Taken t{change, {}};
        for (int q = 0; q < kQueues; ++q) t.upTo[q] = got[q] + g_host->pendingIn(static_cast<std::uint32_t>(q));
        m_taken.push_back(t);
      }
      m_fresh.clear();
      while (!m_taken.empty()) {
        const Taken& t = m_taken.front();
        bool shipped = true;
        for (int q = 0; q < kQueues && shipped; ++q)
          shipped = got[q] >= t.upTo[q] || g_host->pendingIn(static_cast<std::uint32_t>(q)) == 0;
        if (!shipped) break;
        due.push_back(t.change);
        m_taken.pop_front();
      }
    }
    for (const Told& change : due) tell(change);
  }
  // The reader ends: what waits is told now, and what comes later is told by its caller.
  void close() {
    std::deque<Taken> taken;
    std::vector<Told> fresh;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = false;
      taken.swap(m_taken);
      fresh.swap(m_fresh);
    }
    for (const Taken& t : taken) tell(t.change);
    for (const Told& change : fresh) tell(change);
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
  }

 private:
  struct Taken {
    Told change;
    std::uint64_t upTo[kQueues];
  };
  std::mutex m_mutex;
  // Records wait for the reader from the start; once it has ended they are told at once.
  bool m_open = true;
  std::vector<Told> m_fresh;
  std::deque<Taken> m_taken;
};

RecordLine g_records;
}  // namespace

void openRecordLine() { g_records.open(); }

void* readerThread(void*) {
  const bool kick = isKickPDEXOnTimeout();
  SentMsgDisp disp(myLogger, myResMgr);
  NetMsg failed(0, NMT_UNKNOWN);
  std::vector<std::uint32_t> peers;
  SocketDB& db = SocketDB::getInstance();
  int held = 0;
  std::uint64_t got[RecordLine::kQueues] = {};
  g_records.open();
  // A daemon left alone first ships what its host's processes gave it before they left, and
  // the records of their going.
  while (bExecute || (bLeftAlone && (g_host->hasPending() || g_records.pending()))) {
    g_records.ship(got);
    if (db.fillFailedHostsMessage(failed) > 0 && kick && pdexRULlDistributor) {
      // The CRC's host tells every peer; any other host tells the CRC's host, whose word alone
      // the others take.
      if (pdexRULlDistributor->onCRCHost()) db.getPeers(&peers);
      else peers.assign(1, pdexRULlDistributor->crcAddress());
      const std::uint32_t rc = pdexRULlDistributor->send(&peers, &failed);
      if (rc != 0 && myLogger)
        myLogger->logMessage(kReader, Logger::SEVERITY_ERROR, myResMgr, txt::FAILED_HOSTS_NOT_SENT, rc);
    }
    // Nothing kept waits for a message that may not come.
    if (held > 0 && !g_host->hasPending()) {
      flushHeld();
      held = 0;
    }
    const bool waiting = pdexRULlDistributor && pdexRULlDistributor->holdsWaiting() &&
                         pdexRULlDistributor->releaseWaiting();
    std::uint32_t queue = 0;
    std::uint32_t rc = g_host->waitForMessage(waiting ? kWaitingLookUs : 1000000, queue);
    if (rc == 1) continue;
    if (rc == 3) {
      // Not connected: nothing to wait on, so pause instead of spinning.
      libtransport::sleepMs(100);
      continue;
    }
    if (rc != 0) {
      if (myLogger) myLogger->logMessage(kReader, Logger::SEVERITY_ERROR, myResMgr, txt::RING_WAIT_FAILED, rc);
      libtransport::sleepMs(10);
      continue;
    }
    rc = disp.getLocal(static_cast<libtransport::eQueueType_t>(queue));
    if (rc == 0 && queue < RecordLine::kQueues) ++got[queue];
    if (rc != 0) {
      if (rc != 1 && myLogger)
        myLogger->logMessage(kReader, Logger::SEVERITY_WARNING, myResMgr, txt::RING_READ_FAILED, rc);
      continue;
    }
    std::uint32_t count = 0;
    const std::uint32_t code = disp.processLocal(&count);
    BlMsg* msg = disp.getMessage();
    // More messages wait: this one's frames may wait in their streams for them.
    const bool more = ++held < kHeldMessages && g_host->hasPending();
    switch (code) {
      case SHIP_TCP_LL:
      case SHIP_TCP_LL_MC:
        msg->setCompact(true);
        if (pdexRULlDistributor)
          pdexRULlDistributor->sendBlMessage(&disp.getRecipientsByHost(), msg, disp.getSender().local, count, more,
                                             disp.ordersTime());
        break;
      case SHIP_TCP_BULK:
        msg->setCompact(true);
        if (pdexRULlDistributor)
          (pdexRUBulkDistributor ? pdexRUBulkDistributor : pdexRULlDistributor)
              ->sendBlMessage(&disp.getRecipientsByHost(), msg, disp.getSender().local, count, more);
        break;
      case SHIP_UDP_LL:
        msg->setCompact(true);
        shipUnicast(pdexBELlDistributor, disp, count, more);
        break;
      case SHIP_UDP_BULK:
        msg->setCompact(true);
        shipUnicast(pdexBEBulkDistributor, disp, count, more);
        break;
      case SHIP_MULTICAST:
        shipMulticast(disp, count);
        break;
      case SHIP_NOTHING:
        break;
      default:
        if (myLogger) myLogger->logMessage(kReader, Logger::SEVERITY_ERROR, myResMgr, txt::UNKNOWN_SHIPPING);
    }
    if (!more) {
      flushHeld();
      held = 0;
    }
  }
  flushHeld();
  g_records.close();
  flushHeld();
  return nullptr;
}

}  // namespace pdex

void myAsyncHandler(libtransport::sSignalData_t event) {
  using namespace pdex;
  // At start-up before the distributors exist, and at exit after they are gone.
  if (!pdexRULlDistributor || !g_host) return;
  const std::uint32_t own = g_host->getOwnAddress();
  switch (event.state) {
    case libtransport::ME_REMOVED:
    case libtransport::ME_LRC_ATTACHED:
    case libtransport::ME_LRC_DISCONNECTED:
    case libtransport::ME_LRC_CONNECTED:
    case libtransport::ME_DEAD:
    case libtransport::ME_CRC_DEAD:
    case libtransport::ME_CRC_DISCONNECTED:
    case libtransport::ME_FEDERATE_JOINED:
    case libtransport::ME_OTHER: {
      libtransport::sRemoteMapEntry_t record{};
      record.state = event.state;
      record.id = event.abonent;
      if (record.id.host == 0) record.id.host = own;
      // A local abonent that went is paced no longer; its entry starts unmarked when claimed again.
      if (record.id.host == own && SendOrder::endsMembership(event.state)) Pacing::instance().forget(record.id.local);
      // A lost entry (4) keeps its handles: the other hosts, and crc among them, must learn
      // which federate was lost, as they would on this host.
      const bool identified = event.state == libtransport::ME_LRC_ATTACHED ||
                              event.state == libtransport::ME_LRC_CONNECTED ||
                              event.state == libtransport::ME_FEDERATE_JOINED || event.state == libtransport::ME_OTHER ||
                              event.state == libtransport::ME_LRC_DISCONNECTED;
      if (identified) g_host->getFederateHandle(record.federateId, record.id);
      // Told behind what the abonent sent before (the reader tells it), or at once once the
      // reader has ended. The handler runs on the signal thread and on the main loop's clean-up.
      Told change;
      change.record = record;
      if (!g_records.push(change)) tell(change);
      if (bExecute && g_host->leaveIfAlone()) {
        bLeftAlone = true;
        bExecute = false;
        if (myLogger) myLogger->logMessage(kHandler, Logger::SEVERITY_DEBUG, myResMgr, txt::LAST_ABONENT_EVENT, 1u);
      }
      break;
    }
    case libtransport::ME_CRC:
      if (getCrcIP() != myIP && g_host->isCRCRegistered() && myLogger)
        myLogger->logMessage(kHandler, Logger::SEVERITY_ERROR, myResMgr, txt::CRC_ON_OTHER_HOST);
      break;
    case libtransport::ME_FEDERATION_CREATED:
    case libtransport::ME_FEDERATION_DESTROYED: {
      // In the order of the abonent records around it.
      Told change;
      change.federation = true;
      change.created = event.state == libtransport::ME_FEDERATION_CREATED;
      change.handle = event.value;
      if (!g_records.push(change)) tell(change);
      break;
    }
    case libtransport::ME_HOST_ADDED:
      if (BEMFacade* facade = BEMFacade::getInstance()) facade->addHost(event.abonent.host);
      if (myLogger)
        myLogger->logMessage(kHandler, Logger::SEVERITY_DEBUG_2, myResMgr, txt::HOST_ADDED,
                             addressToString(event.abonent.host).c_str());
      break;
    case libtransport::ME_HOST_REMOVED:
      if (BEMFacade* facade = BEMFacade::getInstance()) facade->removeHost(event.abonent.host);
      if (myLogger)
        myLogger->logMessage(kHandler, Logger::SEVERITY_DEBUG_2, myResMgr, txt::HOST_REMOVED,
                             addressToString(event.abonent.host).c_str());
      break;
    default:
      break;
  }
}
