// Federate-level benchmark: two federate processes (bench_federate, written against the
// standard interface and linked with hlalink alone, on the benchmark's own object model
// BenchFOMmodule.xml) exchange interactions and attribute updates through the stand-in crc's
// federation:
//   - ping-pong: one-way latency p50 and p99 (half the round trip);
//   - one-way stream: messages per second until the last one reached the receiver (the median
//     of three rounds);
// for 64 B and 1 KiB payloads, reliable (the main figures) and best effort, between two
// processes of one host and between two simulated hosts. Each figure is printed beside the same
// measurement between two plain transport abonents made in the same run (across hosts through
// the daemons) and as a ratio: what the RTI itself costs. On one host it also measures a lockstep:
// two federates, regulating and constrained with lookahead 1, advancing one unit per time advance
// request, in time advances per second and federate, beside the same lockstep done by hand (two
// processes asking a coordinator process for each step over Unix-domain sockets).
//
//   federate_bench [--quick] [--immediate] [--reliable-only] [--one-host | --two-hosts] [--contended]
//
// --immediate: the federates take callbacks on the library's callback thread instead of
// evoking them. --contended: every figure, the federates' and the plain abonents', is measured
// twice, on the machine as it is and while twice as many busy threads as it has cores run at
// normal priority (started for each measurement and stopped after it). On one host it also
// counts how often an idle federate, crc and the daemon wake up, and measures what the machine
// gives two threads that wake each other through a futex, on one core and on two. Run it in
// private namespaces as root (bench/run does): it makes its own home, starts crc and, for the
// second part, its own simulated hosts.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BusyThreads.h"
#include "bench/Handoff.h"
#include "bench/RawLink.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::bench::BusyThreads;
using zorv::bench::HandoffFigure;
using zorv::bench::LinkFigure;
using zorv::bench::LinkMode;
using zorv::bench::LinkPlan;
using zorv::test::Child;
using zorv::test::MultiHost;

namespace {

const std::uint32_t kSizes[2] = {64, 1024};
const char* const kChannels[4] = {"interaction", "attribute", "interaction-be", "attribute-be"};
// Federation and federate ids of the plain abonents: apart from anything crc hands out.
constexpr std::uint32_t kRawFederation = 250;

struct Options {
  bool quick = false;
  bool immediate = false;
  bool bestEffort = true;
  bool oneHost = true;
  bool twoHosts = true;
  bool contended = false;
};

struct Counts {
  int pings;
  int streams[2];
  long steps;  // of the lockstep; 0: none
};

// Where the processes of one part run: here (hosts == nullptr) or on simulated hosts 1 and 2.
struct Stage {
  MultiHost* hosts = nullptr;
  std::string base;  // scratch folder
  std::string home;

  std::string dir(int n) const { return hosts ? base + "/host" + std::to_string(n) : base + "/work"; }
  // Empty configuration variables: the files of the caller's environment are not taken.
  std::vector<std::string> env(int n) const {
    if (!hosts) return {"ZORV_HOME=" + home, "PDEX_CONFIG=", "LRC_CONFIG=", "CRC_CONFIG="};
    return {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
            "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
  }
  // The lockstep federates' configuration: the quiet one with time management on.
  std::string timeConfig() const { return home + "/conf/lrc-time.cfg"; }
  // fn runs on host n with that host's environment and folder.
  Child fork(int n, const std::function<int()>& fn) const {
    auto inHost = [this, n, fn] {
      for (const std::string& e : env(n)) {
        const std::size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      }
      if (::chdir(dir(n).c_str()) != 0) return 126;
      return fn();
    };
    return hosts ? hosts->fork(n, inHost) : Child::fork(inHost);
  }
  // A program on host n with its output in a file of that host's folder.
  // lrcConfig: another LRC configuration file than the host's.
  Child spawn(int n, const std::string& program, const std::vector<std::string>& args, const std::string& out,
              const std::string& lrcConfig = "") const {
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + out + "\" 2>&1", program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> vars = env(n);
    if (!lrcConfig.empty())
      for (std::string& v : vars)
        if (v.rfind("LRC_CONFIG=", 0) == 0) v = "LRC_CONFIG=" + lrcConfig;
    return hosts ? hosts->spawn(n, "/bin/sh", all, vars, dir(n)) : Child::spawn("/bin/sh", all, vars, dir(n));
  }
};

// Errors only, in files: a failed part shows them.
const char* const kQuietLrc =
    "LRC.LOG_LEVEL_FILE=ОШИБКА\nLRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\nLRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";
const char* const kQuietCrc = "CRC.LOG_LEVEL_FILE=НЕ_ВЫВОДИТЬ\nCRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\n";

// A private home: the build's programs, libraries and resources, quiet configuration.
bool makeHome(const std::string& home) {
  ::mkdir(home.c_str(), 0755);
  ::mkdir((home + "/bin").c_str(), 0755);
  ::mkdir((home + "/conf").c_str(), 0755);
  for (const char* program : {"pdex", "shmsweep", "crc"})
    if (::symlink((std::string(ZORV_BENCH_HOME "/bin/") + program).c_str(), (home + "/bin/" + program).c_str()) != 0)
      return false;
  if (::symlink(ZORV_BENCH_HOME "/resources", (home + "/resources").c_str()) != 0 ||
      ::symlink(ZORV_BENCH_HOME "/lib", (home + "/lib").c_str()) != 0)
    return false;
  return zorv::test::writeTextFile(home + "/conf/pdex.cfg", "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\n") &&
         zorv::test::writeTextFile(home + "/conf/lrc.cfg", kQuietLrc) &&
         zorv::test::writeTextFile(home + "/conf/lrc-time.cfg",
                                   std::string(kQuietLrc) + "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n") &&
         zorv::test::writeTextFile(home + "/conf/crc.cfg", kQuietCrc);
}

bool makeHostFolders(const Stage& stage) {
  for (int n = 1; n <= 2; ++n) {
    ::mkdir(stage.dir(n).c_str(), 0755);
    if (!stage.hosts) break;
    if (!zorv::test::writeTextFile(stage.dir(n) + "/pdex.cfg",
                                   "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_ATTEMPTS=0\nPDEX.UDP_SEND_BUFFSIZE=500000\n"
                                   "PDEX.UDP_RECV_BUFFSIZE=500000\n") ||
        !zorv::test::writeTextFile(stage.dir(n) + "/lrc.cfg", kQuietLrc) ||
        !zorv::test::writeTextFile(stage.dir(n) + "/crc.cfg", kQuietCrc))
      return false;
  }
  return true;
}

// Figures of one part: per channel and size the federates', per mode and size the raw ones.
struct Part {
  std::map<std::pair<std::string, std::uint32_t>, LinkFigure> federates;
  std::vector<LinkFigure> raw;  // [size * 2 + mode], mode 0 reliable, 1 best effort
  bool rawValid = false;
  // Lockstep: time advances per second and federate; 0 when not measured or failed.
  double lockstep = 0, lockstepRaw = 0;
  // Federates the transport declared lost while the federates were measured (from their logs).
  int declaredLost = 0;
  std::string failure;
};

// Wake-ups a second of processes left idle: the sum over their threads of the times they went
// to sleep; -1 when a process could not be looked at.
struct Idle {
  double seconds = 0;
  double federate = -1, crc = -1, daemon = -1;
  // CPU time meanwhile, in clock ticks a second.
  double federateTicks = -1, crcTicks = -1, daemonTicks = -1;
};

// Every part is measured on the machine as it is and, with --contended, once more on a busy one.
struct Parts {
  Part quiet, contended;
  Idle idle;
};

std::vector<LinkMode> rawModes(bool bestEffort) {
  std::vector<LinkMode> modes{LinkMode{}};
  // The federate library sends best effort on the bulk queue (its default settings).
  if (bestEffort) modes.push_back(LinkMode{libtransport::DT_BEST_EFFORT, libtransport::QT_BULK});
  return modes;
}

void measureRaw(const Stage& stage, const Options& options, const Counts& counts, Part& part) {
  LinkPlan plan;
  plan.sizes = {kSizes[0], kSizes[1]};
  plan.streams = {counts.streams[0], counts.streams[1]};
  plan.pings = counts.pings;
  plan.modes = rawModes(options.bestEffort);
  // The pipe is made after the responder, so that only the measurer holds its writing end.
  Child responder = stage.fork(2, [] { return zorv::bench::rawResponder(kRawFederation, 2); });
  int p[2];
  if (::pipe(p) != 0) return;
  Child measurer = stage.fork(1, [&] {
    std::vector<LinkFigure> figures;
    if (!zorv::bench::rawMeasure(kRawFederation, 1, 2, plan, figures)) return 1;
    const std::size_t bytes = figures.size() * sizeof(LinkFigure);
    return ::write(p[1], figures.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1;
  });
  ::close(p[1]);
  std::vector<LinkFigure> figures(plan.sizes.size() * plan.modes.size());
  const std::size_t bytes = figures.size() * sizeof(LinkFigure);
  part.rawValid = ::read(p[0], figures.data(), bytes) == static_cast<ssize_t>(bytes);
  ::close(p[0]);
  measurer.waitExitCode(60000);
  if (responder.waitExitCode(10000) < 0) responder.kill();
  part.raw.assign(4, LinkFigure{});
  for (std::size_t s = 0; s < 2 && part.rawValid; ++s)
    for (std::size_t m = 0; m < plan.modes.size(); ++m) part.raw[s * 2 + m] = figures[s * plan.modes.size() + m];
}

// The federate libraries' log files in a folder.
std::string logs(const std::string& dir) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(dir + "/" + e->d_name);
    ::closedir(d);
  }
  return all;
}

std::string model(const Options& options) { return options.immediate ? "immediate" : "evoked"; }

// The pong federate on host 2, started before each measurement of the federates.
Child startPong(const Stage& stage, const Options& options) {
  return stage.spawn(2, ZORV_BENCH_FEDERATE, {"pong", ZORV_BENCH_FOM, model(options)}, "pong.out");
}

// Log files of the federate library in a folder.
std::vector<std::string> logNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// How often the logs written since `before` say that the transport declared a federate lost.
int countDeclaredLost(const std::string& dir, const std::vector<std::string>& before) {
  int lost = 0;
  for (const std::string& name : logNames(dir)) {
    if (std::binary_search(before.begin(), before.end(), name)) continue;
    const std::string text = zorv::test::readTextFile(dir + "/" + name);
    for (std::size_t at = text.find("declared lost"); at != std::string::npos; at = text.find("declared lost", at + 1))
      ++lost;
  }
  return lost;
}

void measureFederates(const Stage& stage, const Options& options, const Counts& counts, Part& part) {
  const std::string model = ::model(options);
  const std::vector<std::string> before[2] = {logNames(stage.dir(1)), logNames(stage.dir(2))};
  Child pong = startPong(stage, options);
  std::string channels = "interaction,attribute";
  if (options.bestEffort) channels += ",interaction-be,attribute-be";
  Child ping = stage.spawn(1, ZORV_BENCH_FEDERATE,
                           {"ping", ZORV_BENCH_FOM, model, std::to_string(counts.pings),
                            std::to_string(counts.streams[0]), std::to_string(counts.streams[1]), channels},
                           "ping.out");
  const int pingExit = ping.waitExitCode(20 * 60 * 1000);
  if (pingExit < 0) ping.kill();
  const int pongExit = pong.waitExitCode(pingExit == 0 ? 30000 : 1000);
  if (pongExit < 0) pong.kill();
  std::istringstream lines(zorv::test::readTextFile(stage.dir(1) + "/ping.out"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word, channel;
    std::uint32_t size = 0;
    LinkFigure f;
    if (!(words >> word) || word != "figure") continue;
    if (words >> channel >> size >> f.p50Us >> f.p99Us >> f.perSecond >> f.lost) {
      f.valid = true;
      part.federates[{channel, size}] = f;
    }
  }
  part.declaredLost = countDeclaredLost(stage.dir(1), before[0]) +
                      (stage.hosts ? countDeclaredLost(stage.dir(2), before[1]) : 0);
  if (pingExit != 0 || pongExit != 0)
    part.failure = "ping federate exit " + std::to_string(pingExit) + ", pong federate exit " +
                   std::to_string(pongExit) + "\n--- ping:\n" + zorv::test::readTextFile(stage.dir(1) + "/ping.out") +
                   "--- pong:\n" + zorv::test::readTextFile(stage.dir(2) + "/pong.out") + "--- federate logs:\n" +
                   logs(stage.dir(1)) + (stage.hosts ? logs(stage.dir(2)) : "");
}

// ---- the lockstep ----

bool writeAll(int fd, const void* data, std::size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The lockstep by hand: a coordinator grants each step once both processes asked for it.
double lockstepByHand(long steps) {
  int a[2], b[2], results[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, a) != 0) return 0;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, b) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, results) != 0) {
    for (int fd : {a[0], a[1]}) ::close(fd);
    return 0;
  }
  Child coordinator = Child::fork([&] {
    for (long step = 1; step <= steps; ++step) {
      long ta = 0, tb = 0;
      if (!readAll(a[0], &ta, sizeof ta) || !readAll(b[0], &tb, sizeof tb)) return 1;
      if (!writeAll(a[0], &ta, sizeof ta) || !writeAll(b[0], &tb, sizeof tb)) return 1;
    }
    return 0;
  });
  Child steppers[2];
  for (int i = 0; i < 2; ++i) {
    const int fd = i == 0 ? a[1] : b[1];
    steppers[i] = Child::fork([&, fd] {
      const auto t0 = std::chrono::steady_clock::now();
      for (long step = 1; step <= steps; ++step) {
        long granted = 0;
        if (!writeAll(fd, &step, sizeof step) || !readAll(fd, &granted, sizeof granted)) return 1;
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      return writeAll(results[1], &seconds, sizeof seconds) ? 0 : 1;
    });
  }
  for (int fd : {a[0], a[1], b[0], b[1], results[1]}) ::close(fd);
  double slowest = 0;
  for (int i = 0; i < 2; ++i) {
    double seconds = 0;
    if (!readAll(results[0], &seconds, sizeof seconds)) {
      slowest = 0;
      break;
    }
    slowest = std::max(slowest, seconds);
  }
  ::close(results[0]);
  for (Child* c : {&steppers[0], &steppers[1], &coordinator})
    if (c->waitExitCode(10000) < 0) c->kill();
  return slowest > 0 ? steps / slowest : 0;
}

// The two lockstep federates on host 1 through crc.
void measureLockstep(const Stage& stage, const Options& options, long steps, Part& part) {
  part.lockstepRaw = lockstepByHand(steps);
  const std::string model = ::model(options);
  Child federates[2];
  const char* const names[2] = {"a", "b"};
  for (int i = 0; i < 2; ++i)
    federates[i] = stage.spawn(1, ZORV_BENCH_FEDERATE, {"lockstep", ZORV_BENCH_FOM, model, names[i], std::to_string(steps)},
                               std::string("lockstep-") + names[i] + ".out", stage.timeConfig());
  double slowest = 0;
  std::string failure;
  for (int i = 0; i < 2; ++i) {
    const int exit = federates[i].waitExitCode(10 * 60 * 1000);
    if (exit < 0) federates[i].kill();
    const std::string out = zorv::test::readTextFile(stage.dir(1) + "/lockstep-" + names[i] + ".out");
    double seconds = 0;
    const std::size_t at = out.find("lockstep ");
    if (exit != 0 || at == std::string::npos || std::sscanf(out.c_str() + at, "lockstep %lf", &seconds) != 1 ||
        seconds <= 0)
      failure += std::string("lockstep federate ") + names[i] + " exit " + std::to_string(exit) + ":\n" + out;
    slowest = std::max(slowest, seconds);
  }
  if (!failure.empty()) {
    part.failure += (part.failure.empty() ? "" : "\n") + failure + "--- federate logs:\n" + logs(stage.dir(1));
    return;
  }
  part.lockstep = steps / slowest;
}

// ---- idle wake-ups ----

// Times the threads of a process went to sleep so far (each such time it is woken again);
// -1 when the process cannot be looked at.
long sleeps(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(tasks.c_str());
  if (!d) return -1;
  long total = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string status = zorv::test::readTextFile(tasks + "/" + e->d_name + "/status");
    const std::size_t at = status.find("voluntary_ctxt_switches:");
    if (at != std::string::npos) total += std::atol(status.c_str() + at + std::strlen("voluntary_ctxt_switches:"));
  }
  ::closedir(d);
  return total;
}

// utime + stime of a process, all its threads, in clock ticks; -1 when it cannot be read.
long cpuTicks(pid_t pid) {
  const std::string stat = zorv::test::readTextFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long ticks = 0;
  // From the state on, utime and stime are the 12th and 13th fields.
  for (int i = 1; i <= 13 && (fields >> field); ++i)
    if (i >= 12) ticks += std::atol(field.c_str());
  return fields ? ticks : -1;
}

std::string linkOf(const std::string& path) {
  char target[256];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The daemon of this network namespace (other daemons of the machine are not ours).
pid_t ownDaemon() {
  const std::string ours = linkOf("/proc/self/ns/net");
  pid_t found = -1;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      if (pid <= 0) continue;
      const std::string dir = std::string("/proc/") + e->d_name;
      if (zorv::test::readTextFile(dir + "/comm") == "pdex\n" && linkOf(dir + "/ns/net") == ours) found = pid;
    }
    ::closedir(d);
  }
  return found;
}

// A federate that joins and then does nothing, crc and the daemon, left alone for a while.
Idle measureIdle(const Stage& stage, const Options& options, pid_t crc) {
  Idle idle;
  idle.seconds = 3;
  const std::string out = stage.dir(1) + "/idle.out";
  Child federate = stage.spawn(1, ZORV_BENCH_FEDERATE,
                               {"idle", ZORV_BENCH_FOM, model(options), std::to_string(idle.seconds + 2)}, "idle.out");
  if (!zorv::test::waitUntil([&] { return zorv::test::readTextFile(out).find("joined") != std::string::npos; }, 30000)) {
    federate.kill();
    return idle;
  }
  // What the join set going has settled.
  ::usleep(500000);
  const pid_t pids[3] = {federate.pid(), crc, ownDaemon()};
  long before[3], ticksBefore[3];
  for (int i = 0; i < 3; ++i) {
    before[i] = pids[i] > 0 ? sleeps(pids[i]) : -1;
    ticksBefore[i] = pids[i] > 0 ? cpuTicks(pids[i]) : -1;
  }
  ::usleep(static_cast<useconds_t>(idle.seconds * 1e6));
  double* figures[3] = {&idle.federate, &idle.crc, &idle.daemon};
  double* ticks[3] = {&idle.federateTicks, &idle.crcTicks, &idle.daemonTicks};
  for (int i = 0; i < 3; ++i) {
    const long after = pids[i] > 0 ? sleeps(pids[i]) : -1;
    if (before[i] >= 0 && after >= before[i]) *figures[i] = (after - before[i]) / idle.seconds;
    const long ticksAfter = pids[i] > 0 ? cpuTicks(pids[i]) : -1;
    if (ticksBefore[i] >= 0 && ticksAfter >= ticksBefore[i]) *ticks[i] = (ticksAfter - ticksBefore[i]) / idle.seconds;
  }
  if (federate.waitExitCode(30000) < 0) federate.kill();
  return idle;
}

// ---- one part ----

// crc on host 1, then the plain abonents, the federates and the lockstep, each measured on the
// machine as it is and, with --contended, once more while busy threads keep every core busy.
Parts runPart(const Stage& stage, const Options& options, const Counts& quietCounts, const Counts& contendedCounts) {
  Parts parts;
  if (!makeHostFolders(stage)) {
    parts.quiet.failure = "cannot write the hosts' configuration";
    return parts;
  }
  Child crc = stage.spawn(1, stage.home + "/bin/crc", {}, "crc.out");
  // The daemon starts once crc has registered; nothing else starts one before.
  const std::string daemonUp = "for i in $(seq 100); do ss -ltn | grep -q ':4001 ' && exit 0; sleep 0.1; done; exit 1";
  const int up = stage.hosts ? stage.hosts->run(1, daemonUp) : Child::spawn("/bin/sh", {"-c", daemonUp}).waitExitCode(30000);
  if (up != 0) {
    parts.quiet.failure = "the daemon of host 1 did not come up";
    return parts;
  }
  // On one host crc keeps the daemon. On host 2 a plain abonent that does nothing keeps it
  // between the measurements (a process starting while its host's daemon leaves cannot attach
  // to it); it leaves when its pipe closes.
  int keep[2] = {-1, -1};
  Child keeper;
  if (stage.hosts && ::pipe2(keep, O_CLOEXEC) == 0) {
    keeper = stage.fork(2, [&] {
      ::close(keep[1]);
      zorv::bench::RawEnd end;
      if (!end.join(kRawFederation, 9)) return 1;
      char c;
      while (::read(keep[0], &c, 1) > 0) {
      }
      return 0;
    });
    ::close(keep[0]);
  }
  BusyThreads busy;
  for (int c = 0; c < (options.contended ? 2 : 1); ++c) {
    Part& part = c == 0 ? parts.quiet : parts.contended;
    const Counts& counts = c == 0 ? quietCounts : contendedCounts;
    const int threads = c == 0 ? 0 : zorv::bench::contendingThreads();
    auto measured = [&](const std::function<void()>& measurement) {
      if (!busy.start(threads)) part.failure += "the busy threads did not start\n";
      measurement();
      busy.stop();
    };
    measured([&] { measureRaw(stage, options, counts, part); });
    measured([&] { measureFederates(stage, options, counts, part); });
    if (counts.steps > 0) measured([&] { measureLockstep(stage, options, counts.steps, part); });
  }
  if (!stage.hosts) parts.idle = measureIdle(stage, options, crc.pid());
  if (keep[1] >= 0) ::close(keep[1]);
  if (keeper.running() && keeper.waitExitCode(10000) < 0) keeper.kill();
  crc.signal(SIGTERM);
  if (crc.waitExitCode(10000) < 0) crc.kill();
  return parts;
}

std::string cell(double value, int decimals, bool valid = true) {
  if (!valid) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string ratio(double a, double b, bool valid) { return valid && b > 0 ? cell(a / b, 2) : "-"; }

void print(const char* title, const Part& part, const Options& options) {
  std::printf("\n%s\n", title);
  std::printf("%-15s %5s | %8s %8s %6s | %8s %8s %6s | %9s %9s %6s %11s\n", "channel", "size", "p50 us", "raw us",
              "ratio", "p99 us", "raw us", "ratio", "msg/s", "raw msg/s", "ratio", "lost % /raw");
  for (int c = 0; c < (options.bestEffort ? 4 : 2); ++c)
    for (int s = 0; s < 2; ++s) {
      auto it = part.federates.find({kChannels[c], kSizes[s]});
      const bool valid = it != part.federates.end();
      const LinkFigure f = valid ? it->second : LinkFigure{};
      const bool rawValid = part.rawValid && part.raw[s * 2 + c / 2].valid;
      const LinkFigure raw = rawValid ? part.raw[s * 2 + c / 2] : LinkFigure{};
      std::printf("%-15s %5u | %8s %8s %6s | %8s %8s %6s | %9s %9s %6s %11s\n", kChannels[c], kSizes[s],
                  cell(f.p50Us, 2, valid).c_str(), cell(raw.p50Us, 2, rawValid).c_str(),
                  ratio(f.p50Us, raw.p50Us, valid && rawValid).c_str(), cell(f.p99Us, 2, valid).c_str(),
                  cell(raw.p99Us, 2, rawValid).c_str(), ratio(f.p99Us, raw.p99Us, valid && rawValid).c_str(),
                  cell(f.perSecond, 0, valid).c_str(), cell(raw.perSecond, 0, rawValid).c_str(),
                  ratio(f.perSecond, raw.perSecond, valid && rawValid).c_str(),
                  c < 2 ? "" : (cell(f.lost * 100, 1, valid) + "/" + cell(raw.lost * 100, 1, rawValid)).c_str());
    }
  if (part.lockstep > 0 || part.lockstepRaw > 0)
    std::printf("\nlockstep of two federates, lookahead 1: %s time advances/s per federate, by hand %s, ratio %s\n",
                cell(part.lockstep, 0, part.lockstep > 0).c_str(), cell(part.lockstepRaw, 0, part.lockstepRaw > 0).c_str(),
                ratio(part.lockstep, part.lockstepRaw, part.lockstep > 0 && part.lockstepRaw > 0).c_str());
  if (part.declaredLost > 0) std::printf("the transport declared a federate lost %d times\n", part.declaredLost);
  if (!part.failure.empty()) std::printf("FAILED: %s\n", part.failure.c_str());
}

// The aims on one host, reliable, for interactions and for attribute updates: one-way p50 at
// most 10 us and at most 5x the raw transport's; at least 300,000 messages of 64 B per second
// and at least half the raw transport's rate.
void printAims(const Part& part) {
  std::printf("\nAims on one host (reliable, 64 B):\n");
  const bool rawValid = part.rawValid && part.raw[0].valid;
  for (const char* channel : {"interaction", "attribute"}) {
    auto it = part.federates.find({channel, 64});
    if (it == part.federates.end() || !rawValid) {
      std::printf("  %-11s one-way p50: no figure\n", channel);
      continue;
    }
    const double p50 = it->second.p50Us, x = p50 / part.raw[0].p50Us;
    std::printf("  %-11s one-way p50 %7.2f us (aim <= 10 us: %s), %5.2fx raw (aim <= 5x: %s)\n", channel, p50,
                p50 <= 10 ? "met" : "MISSED", x, x <= 5 ? "met" : "MISSED");
  }
  for (const char* channel : {"interaction", "attribute"}) {
    auto it = part.federates.find({channel, 64});
    if (it == part.federates.end() || !rawValid) {
      std::printf("  %-11s stream: no figure\n", channel);
      continue;
    }
    const double rate = it->second.perSecond, x = rate / part.raw[0].perSecond;
    std::printf("  %-11s stream %9.0f msg/s (aim >= 300000: %s), %5.2fx raw (aim >= 0.5x: %s)\n", channel, rate,
                rate >= 300000 ? "met" : "MISSED", x, x >= 0.5 ? "met" : "MISSED");
  }
}

// An idle federate, crc and the daemon: how often their threads woke up, and the CPU they used.
void printIdle(const Idle& idle) {
  auto figure = [](double wakeUps, double ticks) {
    return cell(wakeUps, 1, wakeUps >= 0) + " wake-ups, " + cell(ticks, 2, ticks >= 0) + " ticks";
  };
  std::printf("\nIdle for %.0f s, a second (ticks of %ld a second): federate %s; crc %s; daemon %s\n", idle.seconds,
              ::sysconf(_SC_CLK_TCK), figure(idle.federate, idle.federateTicks).c_str(),
              figure(idle.crc, idle.crcTicks).c_str(), figure(idle.daemon, idle.daemonTicks).c_str());
}

// The aims on a busy machine and beside it, reliable 64 B, for interactions and attribute
// updates: on one host, busy, one-way p50 at most 50 us and p99 at most 2 ms, a stream of at
// least 200,000 a second with nothing lost and no federate declared lost; on the machine as it is,
// p50 at most 3 us and at least 600,000 a second; across two hosts, busy, no worse than twice
// the figure on the machine as it is.
void printContendedAims(const Parts* oneHost, const Parts* twoHosts) {
  std::printf("\nAims under contention (reliable, 64 B; busy: %d busy threads):\n", zorv::bench::contendingThreads());
  auto figure = [](const Part& part, const char* channel, LinkFigure& f) {
    auto it = part.federates.find({channel, 64});
    if (it == part.federates.end()) return false;
    f = it->second;
    return true;
  };
  auto met = [](bool ok) { return ok ? "met" : "MISSED"; };
  for (const char* channel : {"interaction", "attribute"}) {
    LinkFigure quiet, busy;
    if (oneHost) {
      if (figure(oneHost->contended, channel, busy)) {
        const bool whole = oneHost->contended.failure.empty() && oneHost->contended.declaredLost == 0;
        std::printf("  one host, busy,  %-11s p50 %8.2f us (<= 50: %s), p99 %8.2f us (<= 2000: %s), %8.0f msg/s "
                    "(>= 200000: %s), nothing lost and nobody declared lost: %s\n",
                    channel, busy.p50Us, met(busy.p50Us <= 50), busy.p99Us, met(busy.p99Us <= 2000), busy.perSecond,
                    met(busy.perSecond >= 200000), met(whole));
      } else {
        std::printf("  one host, busy,  %-11s no figure\n", channel);
      }
      if (figure(oneHost->quiet, channel, quiet))
        std::printf("  one host, as is, %-11s p50 %8.2f us (<= 3: %s), %8.0f msg/s (>= 600000: %s)\n", channel,
                    quiet.p50Us, met(quiet.p50Us <= 3), quiet.perSecond, met(quiet.perSecond >= 600000));
    }
    if (twoHosts) {
      if (figure(twoHosts->quiet, channel, quiet) && figure(twoHosts->contended, channel, busy))
        std::printf("  two hosts, busy, %-11s p50 %8.2f us against %8.2f as is (<= 2x: %s), %8.0f msg/s against %8.0f "
                    "(>= 0.5x: %s)\n",
                    channel, busy.p50Us, quiet.p50Us, met(busy.p50Us <= 2 * quiet.p50Us), busy.perSecond,
                    quiet.perSecond, met(busy.perSecond >= quiet.perSecond / 2));
      else
        std::printf("  two hosts, busy, %-11s no figure\n", channel);
    }
  }
}

// Two threads handing a word back and forth through a futex, as is and busy, on one core, on two
// cores and where the scheduler puts them: the floor under every hand-off between two processes.
void printHandoffs() {
  const int rounds = 10000;
  const struct {
    const char* name;
    int a, b;
  } placements[] = {{"one core", 0, 0}, {"two cores", 0, 1}, {"free", -1, -1}};
  HandoffFigure figures[2][3];
  BusyThreads busy;
  for (int c = 0; c < 2; ++c) {
    if (c == 1 && !busy.start(zorv::bench::contendingThreads())) break;
    for (int i = 0; i < 3; ++i) figures[c][i] = zorv::bench::measureHandoff(placements[i].a, placements[i].b, rounds);
  }
  busy.stop();
  std::printf("\nThe machine itself: two threads of one process wake each other through a futex, no spinning\n"
              "(one-way p50 / p99 us of %d round trips):\n", rounds);
  for (int i = 0; i < 3; ++i) {
    const HandoffFigure& q = figures[0][i];
    const HandoffFigure& b = figures[1][i];
    std::printf("  %-9s as is %8s / %8s   busy %8s / %8s\n", placements[i].name, cell(q.p50Us, 2, q.p50Us >= 0).c_str(),
                cell(q.p99Us, 2, q.p99Us >= 0).c_str(), cell(b.p50Us, 2, b.p50Us >= 0).c_str(),
                cell(b.p99Us, 2, b.p99Us >= 0).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      options.quick = true;
    else if (a == "--immediate")
      options.immediate = true;
    else if (a == "--reliable-only")
      options.bestEffort = false;
    else if (a == "--one-host")
      options.twoHosts = false;
    else if (a == "--two-hosts")
      options.oneHost = false;
    else if (a == "--contended")
      options.contended = true;
    else {
      std::fprintf(stderr,
                   "usage: federate_bench [--quick] [--immediate] [--reliable-only] [--one-host | --two-hosts] "
                   "[--contended]\n");
      return 2;
    }
  }
  const int q = options.quick ? 10 : 1;
  const Counts local{20000 / q, {100000 / q, 50000 / q}, 20000 / q};
  const Counts remote{5000 / q, {30000 / q, 10000 / q}, 0};
  // On a busy machine each round trip takes longer: fewer of them, the same streams.
  const Counts localBusy{5000 / q, {100000 / q, 50000 / q}, 5000 / q};
  const Counts remoteBusy{2000 / q, {30000 / q, 10000 / q}, 0};

  zorv::test::ScratchDir scratch("federate-bench");
  Stage here;
  here.base = scratch.path();
  here.home = scratch.file("home");
  if (!makeHome(here.home)) {
    std::fprintf(stderr, "cannot make a home in %s\n", scratch.path().c_str());
    return 1;
  }
  std::printf("Federate-level benchmark: two federate processes on the standard interface (hlalink),\n"
              "%s callbacks; payloads of 64 B and 1 KiB in one parameter or one attribute.\n"
              "Baseline: two plain transport abonents measured in the same run (raw).\n"
              "latency: one-way (half the round trip) of a ping-pong; msg/s: a one-way stream until its\n"
              "last message reached the receiver (median of three rounds); ratio = federates / raw; lost: the\n"
              "share of a best-effort stream that did not arrive.\n",
              options.immediate ? "immediate" : "evoked");
  std::fflush(stdout);
  if (options.contended)
    std::printf("Busy: every figure again while %d threads (twice the cores) compute at normal priority.\n",
                zorv::bench::contendingThreads());
  std::fflush(stdout);
  bool ok = true;
  Parts oneHost, twoHosts;
  auto printParts = [&](const char* title, const Parts& parts) {
    print(options.contended ? (std::string(title) + ", machine as it is").c_str() : title, parts.quiet, options);
    ok = ok && parts.quiet.failure.empty();
    if (options.contended) {
      print((std::string(title) + ", busy").c_str(), parts.contended, options);
      ok = ok && parts.contended.failure.empty();
    }
  };
  if (options.oneHost) {
    oneHost = runPart(here, options, local, localBusy);
    printParts("One host (reliable: low-latency queue; best effort: bulk queue)", oneHost);
    printAims(oneHost.quiet);
    printIdle(oneHost.idle);
    std::fflush(stdout);
  }
  if (options.twoHosts) {
    MultiHost hosts(2);
    if (!hosts.ok()) {
      std::fprintf(stderr, "simulated hosts: %s\n", hosts.error().c_str());
      return 1;
    }
    Stage across = here;
    across.hosts = &hosts;
    twoHosts = runPart(across, options, remote, remoteBusy);
    hosts.teardown();
    printParts("Two simulated hosts (crc and the ping federate on host 1; raw: through both daemons)", twoHosts);
  }
  if (options.contended) {
    if (options.oneHost) printHandoffs();
    printContendedAims(options.oneHost ? &oneHost : nullptr, options.twoHosts ? &twoHosts : nullptr);
  }
  return ok ? 0 : 1;
}
