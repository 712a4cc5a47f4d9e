#pragma once
// Helpers of the transport-interface tests: a private home with configuration files, the
// stand-in CRC and daemon as processes, a transport with its logger and configuration, and
// reading messages from a transport.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/AddressMapLayout.h"
#include "transport/RTITransport.h"

namespace itest {

// A private ZORV_HOME: the sweeper, the CRC stand-in, the string files, pdex.cfg naming
// 127.0.0.1 for this host and the CRC, lrc.cfg and crc.cfg with the given lines. With a
// daemon, the test daemon is its bin/pdex. It becomes the process's ZORV_HOME.
class Home {
 public:
  explicit Home(const std::string& lrcLines = "", bool withDaemon = false, const std::string& crcLines = "");
  const std::string& path() const { return m_dir.path(); }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  // Lines the test daemon wrote about the frames it read, and about its starts.
  std::vector<std::string> daemonFrames() const;
  std::vector<std::string> daemonLaunches() const;
  // The test daemon reads nothing while held; a hold returns once the daemon has stopped
  // reading (false when it does not say so in time).
  bool holdDaemon(bool hold) const;

  // The CRC stand-in and the test daemon as children of the test, started in the working
  // directory; each is registered when this returns (or the child is not running).
  zorv::test::Child startCrc(bool echo = false) const;
  // The same with the given command line.
  zorv::test::Child startCrcWith(const std::vector<std::string>& args) const;
  zorv::test::Child startDaemon() const;

 private:
  zorv::test::ScratchDir m_dir{"zorv-home"};
};

// One abonent of this process: logger (file at debug level), configuration of its program,
// transport.
struct Abonent {
  explicit Abonent(const char* name, Logger::ZORV_PROGRAMM program = Logger::PROGRAMM_LRC);
  ~Abonent();
  Logger logger;
  zorv::ConfigurationManager configuration;
  std::unique_ptr<libtransport::RTITransport> transport;

  std::uint32_t init(std::uint32_t type) { return transport->init(type); }
  // init(64), connected and federateJoined((federate, federation)); 0 or the first failure.
  std::uint32_t joinAs(std::uint32_t federate, std::uint32_t federation);
  libtransport::sAbonentID_t id() const { return transport->whoAmI(); }
  std::string log() const;
  bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
};

// The next message of any own ring, waiting up to timeoutMs: 0 with its bytes, sender and
// queue type, or the failure.
struct Received {
  std::vector<unsigned char> bytes;
  libtransport::sAbonentID_t sender;
  std::uint32_t queueType = 0;
  std::uint32_t delivery = 0;
};
std::uint32_t receive(libtransport::RTITransport& transport, Received& out, int timeoutMs);

// Local index of the registered CRC and the state of a local entry, read from the map file;
// 0 and ME_FREE when there is none.
std::uint32_t registeredCrc();
std::uint32_t entryState(std::uint32_t index);
// Waits until the local entry reaches the state.
bool waitForEntryState(std::uint32_t index, std::uint32_t state, int timeoutMs = 5000);

// Sizes of a stream of messages between 1 byte and `largest`, spread evenly over the
// orders of magnitude; the same for the same index.
std::uint32_t streamSize(std::uint32_t index, std::uint32_t largest);

// The map entries of `count` federates joined on another host: locals 1 to count, federates
// firstFederate onwards.
std::vector<libtransport::sRemoteMapEntry_t> remoteMembers(std::uint32_t host, std::uint8_t count,
                                                           std::uint32_t firstFederate, std::uint32_t federation);

}  // namespace itest
