#pragma once
// Shared pieces of the daemon tests: the daemon's globals set up from a pdex.cfg of the
// test's own, a stand-in for the host (address map and rings) that records what the daemon
// does to it, and a fake peer daemon speaking raw bytes over a real socket.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "daemon/DaemonHost.h"
#include "daemon/NetMsg.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"

namespace pdex::test {

std::uint32_t ip(const char* dotted);

// How often a text stands in a log.
std::size_t countLines(const std::string& log, const std::string& text);

// Logger, strings and configuration of the daemon in the globals; pdex.cfg is written into
// the working directory with the given lines and found through PDEX_CONFIG.
class DaemonEnv {
 public:
  explicit DaemonEnv(const std::string& cfgLines, std::uint32_t ownAddress = 0);
  ~DaemonEnv();
  // Everything the log file holds so far.
  std::string log() const;
  bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
  // Waits until the log holds text.
  bool waitLog(const std::string& text, int timeoutMs = 5000) const;

 private:
  std::unique_ptr<Logger> m_logger;
  std::unique_ptr<zorv::ResourceManager> m_resources;
  std::unique_ptr<zorv::ConfigurationManager> m_config;
};

// The host as the daemon's network side sees it, in memory.
class FakeHost : public DaemonHost {
 public:
  explicit FakeHost(std::uint32_t own) : m_own(own) {}
  std::uint32_t addHost(std::uint32_t address) override;
  std::uint32_t removeHost(std::uint32_t address) override;
  std::uint32_t getHosts(std::vector<std::uint32_t>* addresses) override;
  std::uint32_t getAllAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) override;
  std::uint32_t getLocalAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) override;
  std::uint32_t getFederations(std::vector<std::uint32_t>* handles) override;
  std::uint32_t modifyRemoteAbonents(const std::vector<libtransport::sRemoteMapEntry_t>& entries) override;
  std::uint32_t setState(const libtransport::sAbonentID_t& id, std::uint32_t state) override;
  std::uint32_t addFederation(std::uint32_t handle) override;
  std::uint32_t removeFederation(std::uint32_t handle) override;
  bool isCRCRegistered() override;
  std::uint32_t getOwnAddress() override { return m_own; }
  void updateNetSentStats(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  void updateNetRecvStats(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  std::uint32_t putMessage(const void* data, std::uint32_t length,
                           const std::vector<libtransport::sAbonentID_t>* recipients,
                           libtransport::eDeliveryType_t delivery, libtransport::eQueueType_t queue,
                           std::uint32_t timeoutUs, const libtransport::sAbonentID_t& sender) override;
  std::uint32_t getMaxLength() override { return 1048676; }
  std::uint32_t waitForMessage(std::uint32_t timeoutUs, std::uint32_t& queueType) override;
  bool hasPending() override;
  std::uint32_t pendingIn(std::uint32_t queueType) override;
  void interruptWait() override;
  std::uint32_t getMessage(void* buffer, std::uint32_t size, std::uint32_t& length, std::uint32_t& delivery,
                           libtransport::sAbonentID_t& sender, std::uint32_t queueType, std::uint32_t timeoutUs,
                           std::uint32_t& needed) override;
  std::uint32_t getFederateHandle(libtransport::sFederateID_t& federate, const libtransport::sAbonentID_t& id) override;
  std::uint32_t getNLocalAbonents() override;
  void updateMCStats(std::uint8_t, std::uint32_t) override {}
  void setPaced(std::uint8_t local, bool paced) override;

  struct Delivered {
    std::vector<std::uint8_t> bytes;
    std::vector<libtransport::sAbonentID_t> recipients;
    libtransport::eQueueType_t queue;
    libtransport::sAbonentID_t sender;
  };

  // Test side.
  void setCRC(bool registered);
  void addLocal(const libtransport::sRemoteMapEntry_t& e);
  std::set<std::uint32_t> hosts();
  std::vector<libtransport::sRemoteMapEntry_t> remote();
  std::set<std::uint32_t> federations();
  std::vector<Delivered> delivered();
  std::vector<libtransport::sAbonentID_t> statesSet();
  int removals(std::uint32_t host);
  // Whether the daemon marks a local abonent paced now, and every mark it set or cleared.
  bool paced(std::uint8_t local);
  std::vector<std::pair<std::uint8_t, bool>> pacings();
  // A message as a local process puts it into the daemon's ring: the recipient list in front
  // of the RTI bytes.
  void putRing(std::uint32_t queue, std::uint32_t delivery, std::uint8_t senderLocal,
               const std::vector<libtransport::sAbonentID_t>& recipients, const std::vector<std::uint8_t>& rti);
  void putRingRaw(std::uint32_t queue, std::uint32_t delivery, std::uint8_t senderLocal, std::vector<std::uint8_t> bytes);
  std::size_t ringPending();
  // While held, the ring looks empty to the reader: messages put meanwhile wait together.
  void holdRing(bool hold);
  // While held, a delivery into a ring waits: the daemon's receiver stalls inside it, as it
  // does behind a process that reads slowly.
  void holdDeliveries(bool hold);
  void setLocalCount(std::uint32_t n);
  // From now on every change of the map is refused with 3, as a daemon's map refuses it once
  // the daemon has left it.
  void leaveMap();
  // Called on the daemon's thread each time it has copied the local abonents (set before start).
  std::function<void()> afterLocalCopy;

 private:
  std::mutex m_mutex;
  bool m_ringHeld = false;
  std::uint32_t m_own;
  bool m_crc = false;
  std::vector<std::uint32_t> m_hosts;
  std::vector<libtransport::sRemoteMapEntry_t> m_local, m_remote;
  std::set<std::uint32_t> m_federations;
  std::vector<Delivered> m_delivered;
  std::vector<libtransport::sAbonentID_t> m_states;
  std::map<std::uint32_t, int> m_removals;
  std::map<std::uint8_t, bool> m_paced;
  std::vector<std::pair<std::uint8_t, bool>> m_pacings;
  struct RingMessage {
    std::uint32_t queue, delivery;
    libtransport::sAbonentID_t sender;
    std::vector<std::uint8_t> bytes;
  };
  std::deque<RingMessage> m_ring;
  std::condition_variable m_ringCv;
  bool m_interrupted = false;
  bool m_deliveriesHeld = false;
  std::condition_variable m_deliveryCv;
  std::uint32_t m_localCount = 0;
  bool m_left = false;
};

// A peer daemon made of a raw TCP socket.
class FakePeer {
 public:
  FakePeer() = default;
  ~FakePeer();
  FakePeer(FakePeer&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FakePeer& operator=(FakePeer&& other) noexcept {
    if (this != &other) {
      close();
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  // Connects from `from` (any port) to to:port.
  bool connect(std::uint32_t from, std::uint32_t to, std::uint16_t port);
  void adopt(int fd) { m_fd = fd; }
  int fd() const { return m_fd; }
  void setReceiveBuffer(int bytes);
  bool sendBytes(const void* data, std::size_t n);
  bool sendFrame(const NetMsg& msg);
  // Reads one frame within timeoutMs into out (parsed for ownHost); false on time-out or end.
  // The probes of an idle stream (empty abonent lists) are passed over unless skipProbes is
  // cleared.
  bool readFrame(NetMsg& out, std::uint32_t ownHost, int timeoutMs = 5000);
  bool skipProbes = true;
  // Reads frames until one of that kind arrives.
  bool readKind(eNetMsgType_t kind, NetMsg& out, std::uint32_t ownHost, int timeoutMs = 5000);
  // Whether the daemon closed the connection within timeoutMs.
  bool closedWithin(int timeoutMs);
  // Ends what this side sends, as a daemon that stops does: the daemon reads to the end.
  void shutdownWrite();
  void close();
  // Closes the connection with a reset, as a daemon that crashes with data unread does.
  void reset();

 private:
  bool readExactly(void* buffer, std::size_t n, int timeoutMs);
  int m_fd = -1;
};

// Listens on address:port like a peer daemon; accept() gives the daemon's connections.
class FakeListener {
 public:
  // With receiveBuffer, the connections it accepts have a receive buffer of that size.
  FakeListener(std::uint32_t address, std::uint16_t port, int receiveBuffer = 0);
  ~FakeListener();
  bool ok() const { return m_fd >= 0; }
  // The next connection within timeoutMs; a peer with fd -1 on time-out.
  FakePeer accept(int timeoutMs = 5000);

 private:
  int m_fd = -1;
};

// Builds the control messages a peer sends.
void makeInit(NetMsg& msg, std::uint32_t version, std::uint32_t pid);

}  // namespace pdex::test
