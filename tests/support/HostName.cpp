/*
 * Gives the test process a host name that either resolves or does not, whatever the machine is
 * called, and runs ip commands for tests. useOwnHostName writes its own hosts and nsswitch files,
 * sets the name in a new UTS namespace, binds the files over those in /etc and then checks the
 * result with a real lookup. Each step that fails ends the setup through fail, and steps already
 * taken are not undone.
 */
#include "tests/support/HostName.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace zorv::test {

namespace {

// Adds the errno text only when errno is non-zero, so callers clear it where a stale value could
// mislead. The constant false lets callers return the call directly.
bool fail(std::string* error, const std::string& what) {
  if (error) *error = what + (errno ? std::string(": ") + std::strerror(errno) : std::string());
  return false;
}

// The machine's name service switch with host lookups from the hosts file alone.
std::string filesOnlyNsswitch() {
  std::istringstream machine(readTextFile("/etc/nsswitch.conf"));
  std::string out, line;
  // Dropping the machine's hosts line matters because the replacement is appended; the other
  // databases, such as passwd, keep their lookup order.
  while (std::getline(machine, line))
    if (line.rfind("hosts:", 0) != 0) out += line + "\n";
  return out + "hosts: files\n";
}

bool bindFile(const std::string& source, const char* target, std::string* error) {
  if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
    return fail(error, std::string("bind ") + source + " on " + target);
  return true;
}

}  // namespace

bool useOwnHostName(bool resolves, std::string* error) {
  errno = 0;
  const std::string name = resolves ? "zorv-named-host" : "zorv-nameless-host";
  const char* scratch = std::getenv("ZORV_TEST_SCRATCH");
  const std::string dir = scratch && *scratch ? scratch : currentDir();
  const std::string hosts = dir + "/.hosts", nsswitch = dir + "/.nsswitch.conf";
  std::string hostsText = "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
  if (resolves) hostsText += std::string(kResolvedHostAddress) + " " + name + "\n";
  // Both files must exist before the bind mounts, and the machine's switch must be read before its
  // path is covered.
  if (!writeTextFile(hosts, hostsText) || !writeTextFile(nsswitch, filesOnlyNsswitch()))
    return fail(error, "write the hosts file and the name service switch");
  // Without a separate UTS namespace, sethostname would rename the machine itself.
  if (::unshare(CLONE_NEWUTS) != 0) return fail(error, "unshare the UTS namespace");
  if (::sethostname(name.c_str(), name.size()) != 0) return fail(error, "sethostname");
  if (!bindFile(hosts, "/etc/hosts", error) || !bindFile(nsswitch, "/etc/nsswitch.conf", error)) return false;

  errno = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  std::string address;
  // A failed lookup leaves address empty, which is the wanted outcome when resolves is false.
  if (rc == 0 && found) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    address = text;
    ::freeaddrinfo(found);
  }
  if (resolves && address != kResolvedHostAddress) return fail(error, name + " resolves to \"" + address + "\"");
  if (!resolves && !address.empty()) return fail(error, name + " resolves to " + address);
  return true;
}

}  // namespace zorv::test

namespace zorv::test {

bool runIp(const std::string& arguments, std::string* error) {
  const std::string command = "ip " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return fail(error, "popen " + command);
  std::string output;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The output was read to its end first, so ip cannot block on a full pipe; 2>&1 puts its error
  // messages there too.
  if (::pclose(pipe) != 0) {
    if (error) *error = command + ": " + output;
    return false;
  }
  return true;
}

}  // namespace zorv::test
