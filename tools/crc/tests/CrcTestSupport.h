#pragma once
// Helpers of the tests of the CRC stand-in: its log files in the working directory, waiting for
// a line, commands through its control FIFO, messages to it from an abonent of the test, and
// the test daemon its transport starts.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/RTImessage.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/RTITransport.h"
#include "transport/tests/InterfaceTestSupport.h"

namespace crctest {

// The log files of the CRC stand-ins in the working directory, joined.
inline std::string crcLogs() {
  std::string all;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "crc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    closedir(d);
  }
  return all;
}

inline void removeCrcLogs() {
  std::vector<std::string> names;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "crc_", 4) == 0) names.push_back(e->d_name);
    closedir(d);
  }
  for (const std::string& name : names) ::unlink(name.c_str());
}

inline bool logged(const std::string& text) { return crcLogs().find(text) != std::string::npos; }

inline bool waitLogged(const std::string& text, int timeoutMs = 15000) {
  return zorv::test::waitUntil([&] { return logged(text); }, timeoutMs);
}

// How often the text stands in the logs.
inline unsigned countLogged(const std::string& text) {
  const std::string all = crcLogs();
  unsigned n = 0;
  for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

// One line into the control FIFO; false when it cannot be written whole.
inline bool command(const std::string& fifo, const std::string& line) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return whole;
}

inline std::vector<unsigned char> packed(zorv::RTImessage& message) {
  const char* bytes = message.pack();
  return std::vector<unsigned char>(bytes, bytes + message.packedSize());
}

// To the CRC by federate handle 0, as an LRC sends.
inline std::uint32_t toCrc(libtransport::RTITransport& transport, const std::vector<unsigned char>& bytes,
                           std::uint32_t queue = libtransport::QT_LOW_LATENCY,
                           std::uint32_t delivery = libtransport::DT_RELIABLE) {
  return transport.putMessage(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0u, 0u, delivery, queue,
                              1000000);
}

inline pid_t daemonPid(const itest::Home& home) {
  for (const std::string& line : home.daemonLaunches())
    if (line.rfind("start ", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(6)));
  return 0;
}

// The test daemon that crc's transport started is nobody's child here: stopped on every path.
struct DaemonStopper {
  const itest::Home& home;
  ~DaemonStopper() {
    const pid_t daemon = daemonPid(home);
    if (daemon <= 0) return;
    ::kill(daemon, SIGTERM);
    if (!zorv::test::waitUntil([&] { return !zorv::test::processAlive(daemon); }, 10000)) ::kill(daemon, SIGKILL);
  }
};

}  // namespace crctest
