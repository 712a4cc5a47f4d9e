#pragma once
// The state of crc, held in memory, and what acts on it: the dispatch of received messages to
// the service groups (one source file each: CrcConnections.cpp, later federations,
// declarations, objects, ownership, time, save and restore, MOM notices), the send helpers, the
// test knobs applied to requests, and the time-driven work. Everything runs on the main loop's
// thread; only TransportEvents is filled from the transport's signal thread.
#include <chrono>
#include <string>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/crc/CrcOptions.h"
#include "transport/TransportTypes.h"

namespace libtransport {
class RTITransport;
}

namespace zorv {
class RTImessage;
class RTImessageFactory;
class MsgLong;
}  // namespace zorv

namespace zorv::crc {

class CrcControl;
class CrcLog;

// An abonent that the transport reports lost (its entry went to state 4 or 6), with the
// federate identity the map held for it.
struct TransportEvent {
  libtransport::sAbonentID_t abonent;
  libtransport::sFederateID_t federate;
};

// Hands the transport's abonent events from its signal thread to the main loop.
class TransportEvents {
 public:
  // The transport's event callback; context is the TransportEvents.
  static void handler(const libtransport::sAbonentID_t& abonent, const libtransport::sFederateID_t& federate,
                      void* context);
  std::vector<TransportEvent> take();

 private:
  std::mutex m_mutex;
  std::vector<TransportEvent> m_events;
};

class CrcServer {
 public:
  using Clock = std::chrono::steady_clock;

  CrcServer(libtransport::RTITransport& transport, CrcLog& log, const Options& options);
  ~CrcServer();
  CrcServer(const CrcServer&) = delete;
  CrcServer& operator=(const CrcServer&) = delete;

  // One message as read from the ring: logged, then handled or dropped.
  void receive(unsigned char* bytes, std::uint32_t length, const libtransport::sAbonentID_t& sender);
  // Time-driven work, called at least every few hundred milliseconds: the transport's events,
  // silent heartbeat streams, abonents that left the address map.
  void housekeeping(const std::vector<TransportEvent>& events);
  // The control commands of every service group.
  void addCommands(CrcControl& control);

  // Sending. Each message goes out with its own flags (0x6000 plus transportation bits) and
  // source; false (logged) when the transport refused it.
  bool sendToAbonent(RTImessage& message, const libtransport::sAbonentID_t& abonent);
  bool sendToFederate(RTImessage& message, unsigned federation, unsigned federate);
  // A 5 to the request's sender abonent with the request's tag: v1 the code, v2 the value.
  bool answer(const RTImessage& request, std::uint32_t code, std::uint32_t value2);
  // The test knobs for a request answered by a 5: silence, busy answers, refusal. True when a
  // knob took the request (answered or withheld it); false when it is to be served normally.
  bool applyKnobs(const RTImessage& request);

  const Options& options() const { return m_options; }
  CrcLog& log() { return m_log; }

 private:
  struct Connection {
    libtransport::sAbonentID_t abonent;
    std::uint32_t version = 0;
  };
  struct HeartbeatStream {
    libtransport::sAbonentID_t abonent;
    Clock::time_point last;
  };
  using FederateKey = std::pair<unsigned, unsigned>;  // (federation, federate)

  // Ids of this host may come with host 0 or with its address; both give one key.
  std::uint64_t keyOf(const libtransport::sAbonentID_t& abonent) const;
  // The message class of a received type, built from the bytes; null when unknown or broken.
  std::unique_ptr<RTImessage> decode(unsigned char* bytes, std::uint32_t length,
                                     const libtransport::sAbonentID_t& sender);
  void dispatch(RTImessage& message);

  // Connections, disconnect, heartbeats, losses (CrcConnections.cpp).
  void onConnect(MsgLong& request);
  void onDisconnect(RTImessage& message);
  void onHeartbeat(RTImessage& message);
  void onTransportEvent(const TransportEvent& event);
  void checkHeartbeats(Clock::time_point now);
  void sweepConnections();
  // Abonents known from a connect or a heartbeat.
  std::vector<libtransport::sAbonentID_t> knownAbonents() const;
  bool isKnown(const libtransport::sAbonentID_t& abonent) const;
  // Sends 4 with the reason (best effort, source federation as given); logged with it.
  void tellLoss(const libtransport::sAbonentID_t& abonent, unsigned federation, const std::string& reason);
  // Drops the connection and every heartbeat stream of the abonent; the number dropped.
  unsigned forget(const libtransport::sAbonentID_t& abonent);
  // Control command "lose all" / "lose HOST:INDEX"; false for a wrong form.
  bool commandLose(const std::vector<std::string>& words);

  libtransport::RTITransport& m_transport;
  CrcLog& m_log;
  Options m_options;
  std::unique_ptr<RTImessageFactory> m_factory;
  libtransport::sAbonentID_t m_self;
  std::map<unsigned, std::uint32_t> m_busyLeft;
  std::map<std::uint64_t, Connection> m_connections;
  std::map<FederateKey, HeartbeatStream> m_heartbeats;
  Clock::time_point m_lastSweep;
};

// "a.b.c.d:index" as abonents print; false when it is not that.
bool parseAbonent(const std::string& text, libtransport::sAbonentID_t& abonent);

}  // namespace zorv::crc
