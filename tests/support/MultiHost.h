#pragma once
// Several simulated hosts on one machine, for tests of the daemons between hosts.
//
// Host n (1..N) is a set of namespaces of its own: network (one veth interface eth0 with
// 10.213.0.n/24, joined to a private bridge, and lo), mount (its own tmpfs /dev/shm, /proc and
// a hosts file naming every simulated host), UTS (host name "host<n>") and PID (so that
// everything started on the host, daemons forked by other processes included, dies with it).
// The bridge lives in the caller's network namespace, which must be a throw-away one (the
// NAMESPACES flavour of the test main): the constructor refuses to work in the machine's own
// network namespace. Everything is removed by teardown() or the destructor, and by the
// kernel when the test process dies (each host's keeper dies with its parent).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace zorv::test {

class MultiHost {
 public:
  // Builds `hosts` hosts (1 to 200). Check ok() before use.
  explicit MultiHost(int hosts);
  ~MultiHost();
  MultiHost(const MultiHost&) = delete;
  MultiHost& operator=(const MultiHost&) = delete;

  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }
  int count() const { return static_cast<int>(m_hosts.size()); }

  // "10.213.0.<n>", its word in network byte order, "host<n>".
  static std::string address(int n);
  static std::uint32_t addressWord(int n);
  static std::string hostName(int n);

  // A process on host n running fn (left through _exit with fn's result); a direct child of
  // the caller, so it can be waited for and signalled.
  Child fork(int n, const std::function<int()>& fn);
  // A program on host n; env entries "NAME=value" are added to the caller's environment.
  Child spawn(int n, const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, const std::string& cwd = "");
  // Runs `sh -c command` on host n and waits; its exit code (128 + signal), -1 on failure.
  int run(int n, const std::string& command, int timeoutMs = 30000);

  // Limits what reaches host n to rate (a tc rate in bits, such as "32kbit" or "1mbit") with a
  // token bucket on the bridge's side of its link; "" lifts the limit (what waits in the queue
  // then goes on at once, nothing is dropped). What comes faster waits in a queue of
  // queueSeconds of that rate's data (a minute's by default), so the host's kernel acknowledges
  // data steadily at that rate; what finds the queue full is dropped. False, with error()
  // telling why, when tc refuses or the rate is not understood.
  bool limitIncoming(int n, const std::string& rate, double queueSeconds = kMinuteQueue);
  // The same for what leaves host n, on the host's own side of its link.
  bool limitOutgoing(int n, const std::string& rate, double queueSeconds = kMinuteQueue);
  static constexpr double kMinuteQueue = 60.0;

  // Cuts host n's link on the bridge's side, as a pulled cable does: nothing goes either way,
  // and neither the host nor the others get an error for it. restoreLink brings it back with
  // the limits it had.
  bool cutLink(int n);
  bool restoreLink(int n);

  // The id, as the caller sees it, of host n's process that has the id hostPid on the host;
  // -1 when the host has none such. Looks at the host's own processes only.
  pid_t callerPid(int n, pid_t hostPid) const;

  // The id, as the caller sees it, of a process of host n whose command name (what
  // /proc/<pid>/comm holds) is `name`; -1 when the host has none. hostPid, when given, gets its
  // id on the host.
  pid_t findProcess(int n, const std::string& name, pid_t* hostPid = nullptr) const;
  // Stops host n's daemon (its process "pdex") with SIGSTOP, as a machine that hangs does:
  // its connections stay open and take nothing. continueDaemon sends SIGCONT. False when the
  // host has no daemon.
  bool stopDaemon(int n);
  bool continueDaemon(int n);

  // Ends every process of host n (all of its PID namespace) and removes the host; its
  // address stays unused afterwards.
  void killHost(int n);
  // Ends every host and removes the bridge.
  void teardown();

 private:
  struct Host;
  bool buildHost(int n, const std::string& hostsFile);
  bool enterHost(int n);
  pid_t forkOnHost(int n);
  bool reapKeeper(Host& h);
  std::string outerLink(int n) const;
  bool limit(int n, bool incoming, const std::string& rate, double queueSeconds);
  bool setLink(int n, bool up);
  bool signalProcess(int n, const std::string& name, int signal);
  // Calls fn(caller's id, id on the host) for each process of host n until it returns true.
  void forEachProcess(int n, const std::function<bool(pid_t, pid_t)>& fn) const;
  bool fail(const std::string& what);

  std::vector<std::unique_ptr<Host>> m_hosts;
  std::string m_dir;
  bool m_ok = false;
  bool m_bridge = false;
  int m_instance = 0;
  std::string m_bridgeName;
  std::string m_error;
};

}  // namespace zorv::test
