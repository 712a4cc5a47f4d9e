// Lockstep benchmark: two federates of one host (processes using the standard interface and
// hlalink alone), each regulating and constrained with lookahead 1, advance step by step with
// time advance requests through the CRC stand-in; printed as time advances per second and
// federate. The baseline, measured in the same run, is the same lockstep done by hand: two
// processes that each tell a coordinator process over a Unix-domain socket the time they ask
// for and wait for its grant, which it gives once both have asked.
//
//   lockstep_bench [--quick]
//
// Run it in private namespaces (bench/run does): it makes its own home, starts the CRC
// stand-in and uses /dev/shm.
#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Loops because a stream socket may take fewer bytes than offered; an interrupted call is repeated
// from the same place. On false, part of the data may already have gone out.
bool writeAll(int fd, const void* data, std::size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// End of stream counts as failure, just like an error, so a caller never takes a partly filled
// value for a whole one. It comes once all copies of the writing end are closed, which is why the
// forking code below closes the ends it does not use.
bool readAll(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// ---- the federates ----

const char* const kModule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
    "<modelIdentification><name>Bench</name><version>1.0</version></modelIdentification>\n"
    "<objects><objectClass><name>HLAobjectRoot</name>\n"
    " <objectClass><name>Clock</name><sharing>PublishSubscribe</sharing>\n"
    "  <attribute><name>Tick</name><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>\n"
    " </objectClass></objectClass></objects>\n"
    "</objectModel>\n";

// Turns callbacks into flags and a count that federateMain polls. The connection is HLA_EVOKED, so
// callbacks run inside evokeCallback: a wait that did not keep evoking would never see its flag
// change.
class Stepper : public rti1516e::NullFederateAmbassador {
 public:
  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(rti1516e::LogicalTime const&) override { ++grants; }
  void announceSynchronizationPoint(std::wstring const&, rti1516e::VariableLengthData const&) override {
    announced = true;
  }
  void federationSynchronized(std::wstring const&, rti1516e::FederateHandleSet const&) override {
    synchronized = true;
  }
  std::atomic<bool> regulating{false}, constrained{false}, announced{false}, synchronized{false};
  // The granted time is ignored. One request is open at a time, so after step n the count is n,
  // and that is what the stepping loop compares.
  std::atomic<long> grants{0};
};

// One federate: joins, becomes regulating, meets the other at a synchronization point, becomes
// constrained and takes the steps; writes its elapsed seconds to fd. The leader creates and
// destroys the federation.
int federateMain(bool leader, const std::string& module, long steps, int fd) {
  // Declared outside the try block so that it outlives the ambassador, which is given a reference
  // to it in connect.
  Stepper stepper;
  try {
    rti1516e::RTIambassadorFactory factory;
    std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
    rti->connect(stepper, rti1516e::HLA_EVOKED);
    const std::wstring name = leader ? L"a" : L"b";
    const std::wstring other = leader ? L"b" : L"a";
    if (leader) rti->createFederationExecution(L"Lockstep", std::wstring(module.begin(), module.end()));
    // The second federate may get here before the leader has created the federation, so it tries
    // again every 10 ms. Other exceptions go to the outer handler and end the process with 1.
    for (;;) {
      try {
        rti->joinFederationExecution(name, L"bench", L"Lockstep");
        break;
      } catch (const rti1516e::FederationExecutionDoesNotExist&) {
        usleep(10000);
      }
    }
    rti->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
    auto until = [&](const std::atomic<bool>& flag) {
      while (!flag) rti->evokeCallback(0.1);
    };
    until(stepper.regulating);
    // Waits until the other federate has joined, so that the leader cannot register the point and
    // pass it alone. Callbacks are evoked meanwhile; an announcement that arrives here just sets
    // its flag, and the later wait for it returns at once.
    for (;;) {
      try {
        rti->getFederateHandle(other);
        break;
      } catch (const rti1516e::NameNotFound&) {
        rti->evokeCallback(0.001);
      }
    }
    if (leader) rti->registerFederationSynchronizationPoint(L"go", rti1516e::VariableLengthData());
    until(stepper.announced);
    rti->synchronizationPointAchieved(L"go");
    until(stepper.synchronized);
    // Both federates are regulating by now, because each waited for its own flag before reporting
    // the point achieved. From the first step on, each is therefore held back by the other.
    rti->enableTimeConstrained();
    until(stepper.constrained);
    // Joining and synchronizing are left out of the time.
    const double start = now();
    for (long step = 1; step <= steps; ++step) {
      // This is what makes it lockstep. At time 0 with lookahead 1 the other federate may still
      // send for time 1, so a request for 1 has to wait. Once the other asks for 1 too, its
      // earliest possible message is at 2, and both can be granted.
      rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(static_cast<double>(step)));
      while (stepper.grants < step) rti->evokeCallback(0.1);
    }
    const double elapsed = now() - start;
    writeAll(fd, &elapsed, sizeof elapsed);
    rti->resignFederationExecution(rti1516e::NO_ACTION);
    // A federation cannot be destroyed while somebody is still joined, so the leader retries until
    // the other has resigned.
    if (leader)
      for (;;) {
        try {
          rti->destroyFederationExecution(L"Lockstep");
          break;
        } catch (const rti1516e::FederatesCurrentlyJoined&) {
          usleep(1000);
        }
      }
    rti->disconnect();
  } catch (const rti1516e::Exception& e) {
    std::fprintf(stderr, "federate: %ls\n", e.what().c_str());
    return 1;
  }
  return 0;
}

// Runs the two federates as child processes and divides the steps by the slower one's time: 20000
// steps in 4 s and 5 s give 4000 per second. Returns 0 on failure, which main takes as not
// measured.
double federateRate(const std::string& module, long steps) {
  int results[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, results) != 0) return 0;
  pid_t pids[2];
  for (int i = 0; i < 2; ++i) {
    pids[i] = fork();
    if (pids[i] == 0) {
      close(results[0]);
      // _exit keeps the child from running the parent's exit handlers or flushing stdio buffers
      // copied by fork.
      _exit(federateMain(i == 0, module, steps, results[1]));
    }
  }
  // With the parent's copy closed, readAll below reports the end of the stream if both children
  // exit without a result, instead of blocking forever.
  close(results[1]);
  double slowest = 0;
  for (int i = 0; i < 2; ++i) {
    double elapsed = 0;
    // Both children write to the same socket. Whose time comes first does not matter, as the
    // larger one is kept.
    if (!readAll(results[0], &elapsed, sizeof elapsed)) return 0;
    if (elapsed > slowest) slowest = elapsed;
  }
  close(results[0]);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  return slowest > 0 ? steps / slowest : 0;
}

// ---- the baseline ----

double baselineRate(long steps) {
  // One socket pair for each stepping process: the coordinator keeps end 0 and the stepper uses
  // end 1.
  int a[2], b[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, a) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, b) != 0) return 0;
  const pid_t coordinator = fork();
  if (coordinator == 0) {
    close(a[1]);
    close(b[1]);
    for (long step = 1; step <= steps; ++step) {
      long ta = 0, tb = 0;
      // Both requests are read before either is answered, which forms the barrier: neither process
      // can start step n + 1 before the other has asked for step n. The grant is the requested
      // time sent back.
      if (!readAll(a[0], &ta, sizeof ta) || !readAll(b[0], &tb, sizeof tb)) _exit(1);
      if (!writeAll(a[0], &ta, sizeof ta) || !writeAll(b[0], &tb, sizeof tb)) _exit(1);
    }
    _exit(0);
  }
  close(a[0]);
  close(b[0]);
  int results[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, results) != 0) return 0;
  pid_t pids[2];
  for (int i = 0; i < 2; ++i) {
    const int fd = i == 0 ? a[1] : b[1];
    pids[i] = fork();
    if (pids[i] == 0) {
      const double start = now();
      for (long step = 1; step <= steps; ++step) {
        long granted = 0;
        // One write and one blocking read per step, the counterpart of a time advance request and
        // its grant.
        if (!writeAll(fd, &step, sizeof step) || !readAll(fd, &granted, sizeof granted)) _exit(1);
      }
      const double elapsed = now() - start;
      writeAll(results[1], &elapsed, sizeof elapsed);
      _exit(0);
    }
  }
  close(a[1]);
  close(b[1]);
  close(results[1]);
  double slowest = 0;
  for (int i = 0; i < 2; ++i) {
    double elapsed = 0;
    if (!readAll(results[0], &elapsed, sizeof elapsed)) return 0;
    if (elapsed > slowest) slowest = elapsed;
  }
  close(results[0]);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  waitpid(coordinator, nullptr, 0);
  return slowest > 0 ? steps / slowest : 0;
}

// A private home: the build's daemon, sweeper, CRC stand-in and resources, configuration for
// this host alone with quiet logs and time management on.
std::string makeHome() {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/zorv-bench-XXXXXX";
  if (!mkdtemp(pattern)) return "";
  const std::string home = pattern;
  mkdir((home + "/bin").c_str(), 0755);
  mkdir((home + "/conf").c_str(), 0755);
  for (const char* link : {"resources", "bin/pdex", "bin/shmsweep", "bin/crc"})
    if (symlink((std::string(ZORV_BENCH_HOME) + "/" + link).c_str(), (home + "/" + link).c_str()) != 0) return "";
  auto write = [](const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
  };
  write(home + "/conf/pdex.cfg", "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\n");
  write(home + "/conf/lrc.cfg",
        "LRC.LOG_LEVEL_FILE=НЕ_ВЫВОДИТЬ\nLRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n");
  write(home + "/conf/crc.cfg", "CRC.LOG_LEVEL_FILE=НЕ_ВЫВОДИТЬ\nCRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\n");
  write(home + "/bench.xml", kModule);
  // Set before main forks, so that crc and the federates inherit it.
  setenv("ZORV_HOME", home.c_str(), 1);
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const long steps = quick ? 2000 : 20000;
  const std::string home = makeHome();
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a home under /tmp\n");
    return 1;
  }
  // Logs of the processes go to the home, not to the caller's directory.
  if (chdir(home.c_str()) != 0) return 1;
  const pid_t crc = fork();
  if (crc == 0) {
    // execl returns only when it fails; 127 is the shell's usual code for a command that could not
    // be run.
    execl((home + "/bin/crc").c_str(), "crc", static_cast<char*>(nullptr));
    _exit(127);
  }
  const double baseline = baselineRate(steps);
  const double federates = federateRate(home + "/bench.xml", steps);
  std::printf("lockstep of two federates, lookahead 1, %ld time advance requests each\n", steps);
  std::printf("  federates through crc:       %10.0f advances/s per federate\n", federates);
  std::printf("  baseline (sockets, by hand): %10.0f advances/s per federate\n", baseline);
  std::printf("  ratio federates / baseline:  %10.3f\n", baseline > 0 ? federates / baseline : 0.0);
  // crc is stopped and reaped before the directory it works in is deleted.
  kill(crc, SIGTERM);
  waitpid(crc, nullptr, 0);
  // FTW_DEPTH visits the contents before their directory, as remove needs an empty one. FTW_PHYS
  // does not follow symbolic links, so the links in the home are removed and the build's own
  // programs and resources stay.
  nftw(home.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
       FTW_DEPTH | FTW_PHYS);
  return federates > 0 && baseline > 0 ? 0 : 1;
}
