// Stand-in host daemon for the transport-interface tests: it starts its transport as the
// daemon abonent (its own three rings), notes its start in $ZORV_HOME/daemon-launches, and
// writes one line per frame it reads into $ZORV_HOME/daemon-frames:
//   q=<queue> from=<sender> to=<id>,<id>,... bytes=<payload length> sum=<CRC-32 of payload>
// While $ZORV_HOME/daemon-hold exists it reads nothing, and says so by making
// $ZORV_HOME/daemon-held. It ends on SIGTERM, at the latest after two minutes.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/CRC32.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "transport/AddressMap.h"
#include "transport/DaemonStatus.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/RTITransport.h"

using namespace libtransport;

namespace {
void append(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
}  // namespace

int main() {
  const char* homeVariable = getenv("ZORV_HOME");
  if (!homeVariable) return 2;
  const std::string home = homeVariable;
  // Tells its starter how its start went, as the real daemon does.
  int startReport = takeDaemonStatusDescriptor();
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);

  Logger logger(Logger::PROGRAMM_PDEX, "test_daemon");
  logger.setLogLevelFile(Logger::SEVERITY_DEBUG);
  zorv::ConfigurationManager configuration(Logger::PROGRAMM_PDEX, &logger, nullptr);
  configuration.read(false);
  RTITransport transport(&logger, &configuration);
  std::uint32_t rc = transport.init(AT_PDEX);
  if (rc != RC_SUCCESS) {
    append(home + "/daemon-launches", "refused " + std::to_string(rc) + "\n");
    sendDaemonReport(startReport, DS_FAILED, "the test daemon's transport refused it: " + std::to_string(rc));
    return 3;
  }
  append(home + "/daemon-launches", "start " + std::to_string(getpid()) + "\n");
  sendDaemonReport(startReport, DS_UP, std::string());

  std::vector<unsigned char> buffer(transport.getMaxLength(QD_INPUT, QT_BULK) + 9604);
  const time_t end = time(nullptr) + 120;
  time_t lastSweep = time(nullptr);
  while (time(nullptr) < end) {
    timespec none{0, 0};
    if (sigtimedwait(&stop, nullptr, &none) > 0) break;
    if (time(nullptr) != lastSweep) {
      lastSweep = time(nullptr);
      if (AddressMap* map = transport.getAddressMapPtr()) map->periodicPDEXtask();
    }
    if (exists(home + "/daemon-hold")) {
      // Said while it reads nothing, so that a test filling its ring knows no read is under way.
      if (!exists(home + "/daemon-held")) append(home + "/daemon-held", "");
      usleep(10000);
      continue;
    }
    std::uint32_t queue = 0;
    if (transport.waitForMessage(100000, queue) != RC_SUCCESS) continue;
    std::uint32_t length = 0, delivery = 0, needed = 0;
    sAbonentID_t sender;
    rc = transport.getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                              queue, 100000, needed);
    if (rc == RC_NO_ROOM) {
      buffer.resize(needed);
      continue;
    }
    if (rc != RC_SUCCESS) continue;
    PDEXMessageHeader header(buffer.data(), length);
    std::string line = "q=" + std::to_string(queue) + " from=" + sender.toString() + " to=";
    for (std::uint32_t i = 0; i < header.getCount(); ++i) {
      sAbonentID_t id;
      header.getRecipient(i, id);
      line += (i ? "," : "") + id.toString();
    }
    const std::uint32_t payload = header.isValid() ? length - header.getSize() : 0;
    zorv::CRC32 sum;
    if (header.isValid()) sum.calc(buffer.data() + header.getSize(), payload);
    line += " bytes=" + std::to_string(payload) + " sum=" + std::to_string(sum.value()) + "\n";
    append(home + "/daemon-frames", line);
  }
  return 0;
}
