// Stand-in for the host daemon in the address-map tests: notes its start in
// $ZORV_HOME/launches, registers as the daemon abonent and stays until SIGTERM (at most a
// minute), then leaves the map.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "transport/AddressMap.h"
#include "transport/DaemonStatus.h"
#include "transport/TransportSettings.h"

using namespace libtransport;

namespace {
void note(const std::string& home, const std::string& text) {
  int fd = open((home + "/launches").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}
}  // namespace

int main() {
  const char* home = getenv("ZORV_HOME");
  if (!home) return 2;
  note(home, "start " + std::to_string(getpid()) + "\n");
  // Tells its starter how its start went, as the real daemon does.
  int startReport = takeDaemonStatusDescriptor();
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  TransportSettings settings;
  settings.m_zorvHome = home;
  inet_pton(AF_INET, "127.0.0.1", &TransportSettings::s_unOwnIP);
  AddressMap map(nullptr, settings, nullptr, nullptr);
  std::uint32_t rc = map.connect_begin(AT_PDEX);
  if (rc == 0) rc = map.connect_complete();
  if (rc != 0) {
    note(home, "refused " + std::to_string(rc) + "\n");
    sendDaemonReport(startReport, DS_FAILED, "the placeholder daemon's map refused it: " + std::to_string(rc));
    return 3;
  }
  sendDaemonReport(startReport, DS_UP, std::string());
  timespec limit{60, 0};
  sigtimedwait(&term, nullptr, &limit);
  return 0;
}
