#pragma once
// The reader thread's view of one message that a local process put into the daemon's rings:
// it is read once into the shipping buffer (a recipient list, then the RTI bytes), its
// recipients are grouped by host and the way to ship it is chosen.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "daemon/NetMsg.h"
#include "runtime/Logger.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

// How a ring message travels (result of processLocal).
enum eShipping_t : std::uint32_t {
  SHIP_TCP_LL = 0,         // reliable, queue 0 or 2
  SHIP_TCP_BULK = 1,       // reliable, queue 1 or 3
  SHIP_UDP_LL = 2,         // best effort, queue 0
  SHIP_UDP_BULK = 3,       // best effort, any other queue
  SHIP_MULTICAST = 4,      // best effort, multicast on, more than one host
  SHIP_TCP_LL_MC = 5,      // reliable, multicast on, more than one host
  SHIP_NOTHING = 6         // nothing to ship (handled here, or a malformed list dropped)
};

class SentMsgDisp {
 public:
  SentMsgDisp(Logger* logger, zorv::ResourceManager* resources);
  ~SentMsgDisp();
  SentMsgDisp(const SentMsgDisp&) = delete;
  SentMsgDisp& operator=(const SentMsgDisp&) = delete;

  // 0 a message is in the buffer, 1 the ring was empty, 5 or another transport code.
  std::uint32_t getLocal(libtransport::eQueueType_t queue);
  // The shipping code; count is the number of recipients of the ring message's list.
  std::uint32_t processLocal(std::uint32_t* count);

  BlMsg* getMessage() { return m_message.get(); }
  std::map<std::uint32_t, std::vector<std::uint8_t>>& getRecipientsByHost() { return m_byHost; }
  const std::vector<libtransport::sAbonentID_t>& getRecipients() const { return m_recipients; }
  libtransport::eDeliveryType_t getDelivery() const { return m_delivery; }
  // Whether its sender marked it as a message that lets the CRC move another federate's time.
  bool ordersTime() const { return m_ordersTime; }
  const libtransport::sAbonentID_t& getSender() const { return m_sender; }

 private:
  std::unique_ptr<BlMsg> m_message;
  std::map<std::uint32_t, std::vector<std::uint8_t>> m_byHost;
  std::vector<libtransport::sAbonentID_t> m_recipients;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  libtransport::eDeliveryType_t m_delivery = libtransport::DT_RELIABLE;
  bool m_ordersTime = false;
  libtransport::sAbonentID_t m_sender;
};

// Thread function of the reader thread: takes every message from the daemon's rings and
// ships it to the hosts of its recipients until the daemon stops.
void* readerThread(void*);
// Records of this host's abonents wait for the reader from now on (as they do from the start,
// until a reader ends): called before a reader starts after another one ended, so that a
// change told before the new reader runs does not go out ahead of messages in the rings.
void openRecordLine();

}  // namespace pdex

// The daemon's address-map event handler, on the transport's signal thread: tells every peer
// daemon of each change of the host's own abonents and federations.
void myAsyncHandler(libtransport::sSignalData_t event);
