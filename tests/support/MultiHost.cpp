#include "tests/support/MultiHost.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "tests/support/Namespaces.h"
#include "tests/support/ScratchDir.h"

namespace zorv::test {

namespace {

// Interface names carry a per-process instance number: the interfaces of an earlier instance
// may linger for a moment after its teardown.
int g_instances = 0;

// Switching the PID namespace for children is per thread of the caller; forks on hosts are
// serialised so that no other fork of this process lands in a host by accident.
std::mutex g_forkMutex;

// Runs a program and waits for it; its exit code, or -1.
int runProgram(const std::vector<std::string>& args, int netnsFd = -1) {
  std::vector<char*> argv;
  std::vector<std::string> store = args;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (netnsFd >= 0 && ::setns(netnsFd, CLONE_NEWNET) != 0) ::_exit(126);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool sameNamespace(const char* a, const char* b) {
  struct stat sa {}, sb {};
  if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_ino == sb.st_ino && sa.st_dev == sb.st_dev;
}

bool readAll(int fd, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Inside a fresh host: PID 1 of the host. Sets the host's mounts, name and loopback up,
// reports ready and reaps orphans until it is killed; its end ends every process of the host.
[[noreturn]] void hostInit(const char* name, const char* hostsFile, int readyFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  char status = 1;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0 &&
      ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0 &&
      ::mount(hostsFile, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
      ::sethostname(name, std::strlen(name)) == 0 && bringLoopbackUp(nullptr))
    status = 0;
  if (::write(readyFd, &status, 1) != 1 || status != 0) ::_exit(1);
  ::close(readyFd);
  for (;;)
    if (::waitpid(-1, nullptr, 0) < 0) ::usleep(50000);
}

}  // namespace

struct MultiHost::Host {
  int number = 0;
  pid_t keeper = -1;  // outside the host; parent of the host's PID 1
  pid_t init = -1;    // the host's PID 1 as the caller sees it
  int netFd = -1, mntFd = -1, utsFd = -1, pidFd = -1;

  void close() {
    for (int* fd : {&netFd, &mntFd, &utsFd, &pidFd})
      if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
  }
};

std::string MultiHost::address(int n) { return "10.213.0." + std::to_string(n); }

std::uint32_t MultiHost::addressWord(int n) {
  in_addr a{};
  ::inet_pton(AF_INET, address(n).c_str(), &a);
  return a.s_addr;
}

std::string MultiHost::hostName(int n) { return "host" + std::to_string(n); }

bool MultiHost::fail(const std::string& what) {
  if (m_error.empty()) m_error = what + (errno ? std::string(": ") + std::strerror(errno) : "");
  m_ok = false;
  return false;
}

MultiHost::MultiHost(int hosts) {
  errno = 0;
  if (hosts < 1 || hosts > 200) {
    fail("host count out of range");
    return;
  }
  // Never build bridges in the machine's own network namespace.
  if (sameNamespace("/proc/self/ns/net", "/proc/1/ns/net")) {
    errno = 0;
    fail("MultiHost needs a throw-away network namespace (NAMESPACES tests)");
    return;
  }
  char tmpl[] = "/tmp/zorv-hosts-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    fail("mkdtemp");
    return;
  }
  m_dir = tmpl;
  m_instance = ++g_instances;
  m_bridgeName = "zbr" + std::to_string(m_instance);
  std::string hostsText = "127.0.0.1\tlocalhost\n";
  for (int n = 1; n <= hosts; ++n) hostsText += address(n) + "\t" + hostName(n) + "\n";
  const std::string hostsFile = m_dir + "/hosts";
  if (!writeTextFile(hostsFile, hostsText)) {
    fail("write hosts file");
    return;
  }
  if (runProgram({"ip", "link", "add", m_bridgeName, "type", "bridge"}) != 0 ||
      runProgram({"ip", "link", "set", m_bridgeName, "up"}) != 0) {
    errno = 0;
    fail("cannot create the bridge (is iproute2 installed?)");
    return;
  }
  m_bridge = true;
  m_ok = true;
  for (int n = 1; n <= hosts && m_ok; ++n) buildHost(n, hostsFile);
  if (!m_ok) teardown();
}

MultiHost::~MultiHost() { teardown(); }

bool MultiHost::buildHost(int n, const std::string& hostsFile) {
  auto host = std::make_unique<Host>();
  host->number = n;
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return fail("pipe");
  const std::string name = hostName(n);
  const pid_t parent = ::getpid();
  std::fflush(nullptr);
  pid_t keeper = ::fork();
  if (keeper < 0) return fail("fork");
  if (keeper == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::close(ready[0]);
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWPID) != 0) ::_exit(1);
    // The init reports to the keeper, which passes its pid and status on in one write.
    int inner[2];
    if (::pipe2(inner, O_CLOEXEC) != 0) ::_exit(1);
    pid_t init = ::fork();
    if (init < 0) ::_exit(1);
    if (init == 0) {
      ::close(ready[1]);
      ::close(inner[0]);
      hostInit(name.c_str(), hostsFile.c_str(), inner[1]);
    }
    ::close(inner[1]);
    std::int32_t report[2] = {init, 1};
    char initStatus = 1;
    if (readAll(inner[0], &initStatus, 1)) report[1] = initStatus;
    ::close(inner[0]);
    if (::write(ready[1], report, sizeof report) != sizeof report) ::_exit(1);
    ::close(ready[1]);
    int status = 0;
    while (::waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  host->keeper = keeper;
  std::int32_t report[2] = {-1, 1};
  bool started = readAll(ready[0], report, sizeof report) && report[1] == 0;
  const pid_t init = report[0];
  ::close(ready[0]);
  host->init = init;
  m_hosts.push_back(std::move(host));
  Host& h = *m_hosts.back();
  if (!started) {
    errno = 0;
    return fail("host " + std::to_string(n) + " could not be set up");
  }
  const std::string base = "/proc/" + std::to_string(init) + "/ns/";
  h.netFd = ::open((base + "net").c_str(), O_RDONLY | O_CLOEXEC);
  h.mntFd = ::open((base + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
  h.utsFd = ::open((base + "uts").c_str(), O_RDONLY | O_CLOEXEC);
  h.pidFd = ::open((base + "pid").c_str(), O_RDONLY | O_CLOEXEC);
  if (h.netFd < 0 || h.mntFd < 0 || h.utsFd < 0 || h.pidFd < 0) return fail("open host namespaces");
  const std::string outer = outerLink(n);
  errno = 0;
  if (runProgram({"ip", "link", "add", outer, "type", "veth", "peer", "name", "eth0", "netns",
                  std::to_string(init)}) != 0 ||
      runProgram({"ip", "link", "set", outer, "master", m_bridgeName, "up"}) != 0 ||
      runProgram({"ip", "addr", "add", address(n) + "/24", "dev", "eth0"}, h.netFd) != 0 ||
      runProgram({"ip", "link", "set", "eth0", "up"}, h.netFd) != 0)
    return fail("cannot wire host " + std::to_string(n));
  return true;
}

pid_t MultiHost::forkOnHost(int n) {
  if (n < 1 || n > count() || m_hosts[n - 1]->init < 0) return -1;
  Host& h = *m_hosts[n - 1];
  std::lock_guard<std::mutex> lock(g_forkMutex);
  int own = ::open("/proc/thread-self/ns/pid_for_children", O_RDONLY | O_CLOEXEC);
  if (own < 0) own = ::open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
  if (own < 0 || ::setns(h.pidFd, CLONE_NEWPID) != 0) {
    if (own >= 0) ::close(own);
    return -1;
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(own);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char cwd[4096];
    bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    // A process whose threads share its file-system attributes cannot join a mount namespace;
    // under the thread sanitizer a forked child has the sanitizer's thread again at once.
    if (::unshare(CLONE_FS) != 0 || ::setns(h.netFd, CLONE_NEWNET) != 0 || ::setns(h.utsFd, CLONE_NEWUTS) != 0 ||
        ::setns(h.mntFd, CLONE_NEWNS) != 0)
      ::_exit(125);
    if (haveCwd && ::chdir(cwd) != 0 && ::chdir("/") != 0) ::_exit(125);
    return 0;
  }
  ::setns(own, CLONE_NEWPID);
  ::close(own);
  return pid;
}

Child MultiHost::fork(int n, const std::function<int()>& fn) {
  pid_t pid = forkOnHost(n);
  if (pid == 0) {
    int rc = 1;
    try {
      rc = fn();
    } catch (...) {
      rc = 99;
    }
    std::fflush(nullptr);
    ::_exit(rc);
  }
  return Child::adopt(pid);
}

Child MultiHost::spawn(int n, const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& cwd) {
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  pid_t pid = forkOnHost(n);
  if (pid == 0) {
    for (auto& e : envCopy) ::putenv(e.data());
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  return Child::adopt(pid);
}

int MultiHost::run(int n, const std::string& command, int timeoutMs) {
  Child c = spawn(n, "/bin/sh", {"-c", command});
  if (c.pid() <= 0) return -1;
  return c.waitExitCode(timeoutMs);
}

std::string MultiHost::outerLink(int n) const { return "zv" + std::to_string(m_instance) + "h" + std::to_string(n); }

namespace {

// Bits per second of a tc rate in bits ("32kbit", "1mbit", "1.5Mbit"); 0 when it is not one.
double bitsPerSecond(const std::string& rate) {
  char* end = nullptr;
  const double value = std::strtod(rate.c_str(), &end);
  if (end == rate.c_str() || !(value > 0)) return 0;
  std::string unit(end);
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit == "bit") return value;
  if (unit == "kbit") return value * 1e3;
  if (unit == "mbit") return value * 1e6;
  if (unit == "gbit") return value * 1e9;
  return 0;
}

}  // namespace

// A token bucket of `rate` on a link ("" lifts it), run in the namespace of the host's network
// (incoming: the caller's, on the bridge's side); tc's exit code.
bool MultiHost::limit(int n, bool incoming, const std::string& rate, double queueSeconds) {
  const char* side = incoming ? "" : " outgoing";
  if (n < 1 || n > count() || m_hosts[n - 1]->init < 0) {
    m_error = "no host " + std::to_string(n);
    return false;
  }
  const std::string link = incoming ? outerLink(n) : "eth0";
  const int netnsFd = incoming ? -1 : m_hosts[n - 1]->netFd;
  std::vector<std::string> command{"tc", "qdisc", "replace", "dev", link, "root", "tbf", "rate"};
  if (rate.empty()) {
    // Lifted, the bucket passes anything at once: what waits in its queue goes on its way. A
    // bucket deleted would drop it, and the senders' connections would stall until their
    // retransmission timers, grown long on the slow link, offered it again.
    command.insert(command.end(), {"100gbit", "burst", "64mb", "latency", "60s"});
  } else if (queueSeconds == kMinuteQueue) {
    command.insert(command.end(), {rate, "burst", "4kb", "latency", "60s"});
  } else {
    // The queue in bytes: tc's latency would add the bucket's own size (a second at 32 kbit/s).
    // It holds two full frames at least, or nothing larger than half of one would ever pass.
    const double bits = bitsPerSecond(rate);
    if (bits <= 0 || !(queueSeconds > 0)) {
      m_error = "a queue of " + std::to_string(queueSeconds) + " s at rate \"" + rate + "\" is not understood";
      return false;
    }
    const auto bytes = std::max<long long>(2 * 1514, static_cast<long long>(bits / 8 * queueSeconds));
    command.insert(command.end(), {rate, "burst", "4kb", "limit", std::to_string(bytes)});
  }
  const int rc = runProgram(command, netnsFd);
  if (rc != 0)
    m_error = "tc did not set host " + std::to_string(n) + "'s" + side + " link (exit " + std::to_string(rc) + ")";
  return rc == 0;
}

bool MultiHost::limitIncoming(int n, const std::string& rate, double queueSeconds) {
  return limit(n, true, rate, queueSeconds);
}

bool MultiHost::limitOutgoing(int n, const std::string& rate, double queueSeconds) {
  return limit(n, false, rate, queueSeconds);
}

// The bridge's end of the host's pair: down, its other end (the host's eth0) loses its carrier,
// so the host's kernel keeps its routes and its sockets wait, as behind a pulled cable.
bool MultiHost::setLink(int n, bool up) {
  int rc = -1;
  if (n >= 1 && n <= count() && m_hosts[n - 1]->init >= 0)
    rc = runProgram({"ip", "link", "set", outerLink(n), up ? "up" : "down"});
  if (rc != 0)
    m_error = "host " + std::to_string(n) + "'s link could not be set " + (up ? "up" : "down") + " (exit " +
              std::to_string(rc) + ")";
  return rc == 0;
}

bool MultiHost::cutLink(int n) { return setLink(n, false); }

bool MultiHost::restoreLink(int n) { return setLink(n, true); }

// The host's keeper, once its host has ended; false while it is still running. A host's PID 1
// ends only when every process of the host has been reaped, also those that are children of
// the caller (spawned or forked on the host), so the keeper is never waited for blindly.
bool MultiHost::reapKeeper(Host& h) {
  if (h.keeper <= 0) return true;
  int status = 0;
  pid_t r = ::waitpid(h.keeper, &status, WNOHANG);
  if (r == h.keeper || (r < 0 && errno != EINTR)) h.keeper = -1;
  return h.keeper <= 0;
}

void MultiHost::forEachProcess(int n, const std::function<bool(pid_t, pid_t)>& fn) const {
  if (n < 1 || n > count()) return;
  const Host& h = *m_hosts[n - 1];
  struct stat ns {};
  if (h.pidFd < 0 || ::fstat(h.pidFd, &ns) != 0) return;
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    // Only the host's own processes: those in its PID namespace.
    struct stat own {};
    if (::stat((base + "/ns/pid").c_str(), &own) != 0 || own.st_ino != ns.st_ino || own.st_dev != ns.st_dev) continue;
    // "NSpid:" lists the process's id in each namespace from the caller's down to its own.
    std::ifstream status(base + "/status");
    std::string line;
    long last = -1;
    while (std::getline(status, line)) {
      if (line.compare(0, 6, "NSpid:") != 0) continue;
      std::istringstream ids(line.substr(6));
      long id = -1;
      while (ids >> id) last = id;
      break;
    }
    if (last > 0 && fn(static_cast<pid_t>(pid), static_cast<pid_t>(last))) break;
  }
  ::closedir(proc);
}

pid_t MultiHost::callerPid(int n, pid_t hostPid) const {
  if (hostPid <= 0) return -1;
  pid_t found = -1;
  forEachProcess(n, [&](pid_t pid, pid_t own) {
    if (own == hostPid) found = pid;
    return found > 0;
  });
  return found;
}

pid_t MultiHost::findProcess(int n, const std::string& name, pid_t* hostPid) const {
  pid_t found = -1;
  forEachProcess(n, [&](pid_t pid, pid_t own) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    if (!std::getline(comm, command) || command != name) return false;
    found = pid;
    if (hostPid) *hostPid = own;
    return true;
  });
  return found;
}

bool MultiHost::signalProcess(int n, const std::string& name, int signal) {
  const pid_t pid = findProcess(n, name);
  if (pid <= 0 || ::kill(pid, signal) != 0) {
    m_error = "host " + std::to_string(n) + " has no process " + name + " to signal";
    return false;
  }
  return true;
}

bool MultiHost::stopDaemon(int n) { return signalProcess(n, "pdex", SIGSTOP); }

bool MultiHost::continueDaemon(int n) { return signalProcess(n, "pdex", SIGCONT); }

void MultiHost::killHost(int n) {
  if (n < 1 || n > count()) return;
  Host& h = *m_hosts[n - 1];
  h.close();
  // The end of the host's PID 1 ends every process of the host, and with the last of them
  // its network namespace and interfaces.
  if (h.init > 0) ::kill(h.init, SIGKILL);
  h.init = -1;
  reapKeeper(h);
}

void MultiHost::teardown() {
  for (int n = 1; n <= count(); ++n) killHost(n);
  // Keepers still waiting for a child of the caller to be reaped end with the caller.
  for (int i = 0; i < 100; ++i) {
    bool all = true;
    for (auto& h : m_hosts) all = reapKeeper(*h) && all;
    if (all) break;
    ::usleep(10000);
  }
  m_hosts.clear();
  if (m_bridge) {
    runProgram({"ip", "link", "del", m_bridgeName});
    m_bridge = false;
  }
  if (!m_dir.empty()) {
    removeTree(m_dir);
    m_dir.clear();
  }
}

}  // namespace zorv::test
