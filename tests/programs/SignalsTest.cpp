// What a signal leaves behind. crc, the daemon its transport starts and two federates run as a
// user runs them from a shell: each in a session of its own (setsid), or all in one process
// group (a script under timeout, a service). A signal (SIGTERM, SIGHUP, SIGINT, SIGKILL) goes
// to one process or to a whole group: crc's group, a federate's group, the daemon alone, the
// one group of them all, or every process of ours at once. This test is the subreaper of everything it starts, so it waits for
// the end of every process of ours, the daemon and the sweepers included (they run in sessions
// of their own), and then finds nothing of ours in /dev/shm. While some still run, the map they
// use stays the same file; after the daemon's end crc says what that means, and a federate
// started then joins through a new daemon.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFom.h"

using pdex::test::MapSnapshot;
using zorv::test::waitUntil;

namespace {

const std::string kHoldFederate = ZORV_TEST_BINARY_DIR "/bin/hold_federate";
// Waits for what the processes do; generous, since the machine may be busy. Only a wait that
// gives up fails, and then with everything the processes wrote.
constexpr int kWaitMs = 60000;

// Where the signal goes: to crc's group, to one federate's group, to the daemon alone, to the
// one group of them all, to every process of ours one by one (as a service manager ends a
// service: the sweepers get it too), or, SIGKILL, to each program but not to the sweepers.
// kFederateAndSweeper: a federate's group and, first, its sweeper (which runs in a session of its
// own), so that nobody but the others on the map can remove what the federate left.
enum Target {
  kCrcGroup,
  kFederateGroup,
  kFederateAndSweeper,
  kDaemon,
  kAllInOneGroup,
  kEveryProcess,
  kEveryProgram
};

struct Case {
  const char* name;
  Target target;
  int signal;
  // pdex writes to its console (its SIGHUP is then not ignored).
  bool daemonConsole;
  // Whether the signal ends its target, and the target's exit code then (128 + signal when
  // the signal kills it).
  bool ends;
  int code;
};

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The fields of /proc/<pid>/stat after the name: state, parent, group, session.
struct Stat {
  char state = '?';
  pid_t parent = 0, group = 0, session = 0;
  std::string name;
};

bool readStat(pid_t pid, Stat& stat) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  stat.name = line.substr(open + 1, close - open - 1);
  std::istringstream fields(line.substr(close + 2));
  return static_cast<bool>(fields >> stat.state >> stat.parent >> stat.group >> stat.session);
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> found;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      Stat s;
      if (pid > 0 && readStat(pid, s) && s.parent == parent) found.push_back(pid);
    }
    ::closedir(d);
  }
  return found;
}

// The sweeper a process started; 0 while it has none.
pid_t sweeperOf(pid_t parent) {
  for (pid_t child : childrenOf(parent)) {
    Stat s;
    if (readStat(child, s) && s.name == "shmsweep") return child;
  }
  return 0;
}

std::set<std::string> shmFiles() {
  std::set<std::string> names;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::string listing(const std::set<std::string>& names) {
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
  return all.empty() ? "(none)" : all;
}

// The map file's inode, 0 when there is none.
ino_t mapInode() {
  struct stat st {};
  return ::stat("/dev/shm/.zorv_map", &st) == 0 ? st.st_ino : 0;
}

// The local index whose entry the process holds; -1 when none.
int indexOf(pid_t pid) {
  const MapSnapshot map = MapSnapshot::take();
  for (std::size_t i = 0; i < map.local.size(); ++i)
    if (map.local[i].pid == pid && map.local[i].state != 0) return static_cast<int>(i);
  return -1;
}

std::string textOfFiles(const std::string& dir, const std::string& prefix) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
        all += zorv::test::readTextFile(dir + "/" + e->d_name);
    ::closedir(d);
  }
  return all;
}

// The programs of one scene in a home of the test's own, started with their output in the
// working folder. Everything they start ends up a child of this process once its parent has
// gone, so that every end can be waited for; whatever still runs when the scene ends is killed
// and reaped.
class Scene {
 public:
  explicit Scene(const Case& c) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string& h = m_home.path();
    ::mkdir((h + "/bin").c_str(), 0755);
    ::mkdir((h + "/conf").c_str(), 0755);
    for (const char* program : {"pdex", "shmsweep", "crc"})
      ::symlink((std::string(ZORV_TEST_HOME "/bin/") + program).c_str(), (h + "/bin/" + program).c_str());
    ::symlink(ZORV_TEST_HOME "/resources", (h + "/resources").c_str());
    ::symlink(ZORV_TEST_HOME "/lib", (h + "/lib").c_str());
    zorv::test::writeTextFile(h + "/conf/pdex.cfg",
                              std::string("TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\n"
                                          "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n") +
                                  (c.daemonConsole ? "PDEX.LOG_LEVEL_CONSOLE=ОШИБКА\n" : ""));
    zorv::test::writeTextFile(h + "/conf/lrc.cfg", "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=60000\n");
    // Where crc is to tell of its daemon, it logs at its default levels, as a user's does.
    zorv::test::writeTextFile(h + "/conf/crc.cfg", c.target == kDaemon ? "" : "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
    ::setenv("ZORV_HOME", h.c_str(), 1);
    ::unsetenv("LRC_CONFIG");
    ::unsetenv("PDEX_CONFIG");
    ::unsetenv("CRC_CONFIG");
  }

  ~Scene() {
    // Killed from the top down: the processes a dead parent leaves become ours, and are
    // killed in the next round.
    waitUntil(
        [&] {
          for (pid_t child : childrenOf(::getpid())) ::kill(child, SIGKILL);
          reap();
          return noChildren();
        },
        kWaitMs);
  }

  std::string work() const { return zorv::test::currentDir(); }
  std::string stopFile() const { return work() + "/stop"; }

  // A program in a session of its own, as `setsid program` starts it.
  pid_t start(const std::string& name, const std::string& program, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      execute(name, program, args);
    }
    m_names[pid] = name;
    return pid;
  }

  pid_t startCrc() { return m_crc = start("crc", m_home.path() + "/bin/crc", {}); }
  // With `stay` it stays after losing its connection until it is told to go.
  pid_t startFederate(const std::string& name, bool stay = false) {
    std::vector<std::string> args = federateArgs(name);
    if (stay) args.push_back("stay");
    const pid_t pid = start(name, kHoldFederate, args);
    m_federates[name] = pid;
    return pid;
  }

  // crc and then, once told, the two federates, all in one group whose leader only waits.
  void startAllInOneGroup(const std::vector<std::string>& federates) {
    int go[2], told[2];
    ASSERT_EQ(0, ::pipe(go));
    ASSERT_EQ(0, ::pipe(told));
    const std::string crc = m_home.path() + "/bin/crc";
    std::vector<std::vector<std::string>> args;
    for (const std::string& name : federates) args.push_back(federateArgs(name));
    const pid_t leader = ::fork();
    if (leader == 0) {
      ::setsid();
      ::close(go[1]);
      ::close(told[0]);
      auto spawn = [&](const std::string& name, const std::string& program, const std::vector<std::string>& a) {
        const pid_t pid = ::fork();
        if (pid == 0) execute(name, program, a);
        if (::write(told[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) ::_exit(3);
      };
      spawn("crc", crc, {});
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(4);
      for (std::size_t i = 0; i < federates.size(); ++i) spawn(federates[i], kHoldFederate, args[i]);
      // Its children stay its own until it dies, so that their ends come to the test with
      // their status.
      for (;;) ::pause();
    }
    ::close(go[0]);
    ::close(told[1]);
    m_names[leader] = "group leader";
    m_leader = leader;
    ASSERT_EQ(static_cast<ssize_t>(sizeof m_crc), ::read(told[0], &m_crc, sizeof m_crc));
    m_names[m_crc] = "crc";
    ASSERT_TRUE(crcReady()) << describe();
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    for (const std::string& name : federates) {
      pid_t pid = 0;
      ASSERT_EQ(static_cast<ssize_t>(sizeof pid), ::read(told[0], &pid, sizeof pid));
      m_federates[name] = pid;
      m_names[pid] = name;
    }
    ::close(go[1]);
    ::close(told[0]);
  }

  bool crcReady() {
    return waitUntil([&] { return output("crc").find("crc: ready as the CRC") != std::string::npos || ended(m_crc); },
                     kWaitMs) &&
           !ended(m_crc);
  }

  // The daemon the host has registered, other than `other`; 0 when none came.
  pid_t awaitDaemon(pid_t other = 0) {
    pid_t daemon = 0;
    waitUntil(
        [&] {
          daemon = MapSnapshot::take().daemonPid();
          return daemon != 0 && daemon != other;
        },
        kWaitMs);
    if (daemon == other) return 0;
    m_names[daemon] = "pdex";
    return daemon;
  }

  bool joined(const std::string& name) {
    return waitUntil([&] { return output(name).find("joined") != std::string::npos || ended(pid(name)); }, kWaitMs) &&
           !ended(pid(name));
  }

  // The sweeper of a process of the scene, once it has started it.
  pid_t awaitSweeper(pid_t parent) {
    pid_t sweeper = 0;
    waitUntil([&] { return (sweeper = sweeperOf(parent)) != 0; }, kWaitMs);
    if (sweeper) m_names[sweeper] = "sweeper of " + m_names[parent];
    if (sweeper) m_sweepers.insert(sweeper);
    return sweeper;
  }

  pid_t crc() const { return m_crc; }
  pid_t leader() const { return m_leader; }
  pid_t pid(const std::string& name) const {
    if (name == "crc") return m_crc;
    auto it = m_federates.find(name);
    return it == m_federates.end() ? 0 : it->second;
  }
  const std::map<std::string, pid_t>& federates() const { return m_federates; }

  // Takes every end that has come.
  void reap() {
    int status = 0;
    for (pid_t p; (p = ::waitpid(-1, &status, WNOHANG)) > 0;) m_ended[p] = status;
  }
  bool ended(pid_t pid) {
    reap();
    return m_ended.count(pid) != 0;
  }
  // The exit code of an ended process of the test's; -1 when it has not ended.
  int code(pid_t pid) {
    reap();
    auto it = m_ended.find(pid);
    return it == m_ended.end() ? -1 : exitCodeOf(it->second);
  }
  bool awaitEnd(pid_t pid) { return waitUntil([&] { return ended(pid); }, kWaitMs); }
  // Gone: ended here, or ended and reaped by its own parent.
  bool awaitGone(pid_t pid) {
    return waitUntil([&] { return ended(pid) || !zorv::test::processAlive(pid); }, kWaitMs);
  }
  // Every process of ours has ended: nothing is left to wait for.
  bool awaitAllEnded() {
    return waitUntil(
        [&] {
          reap();
          return noChildren();
        },
        kWaitMs);
  }

  // No child is left, ended or not (the look takes no end away).
  static bool noChildren() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  }

  // Every sweeper that ended here ended after its deletions, or was ended by its process once
  // that had removed its own files in order (SIGKILL): a process that leaves while the test's
  // signal ends it passes its sweeper on to the test before reaping it. What either left is
  // checked in /dev/shm.
  void expectSweepersEndedWell() {
    reap();
    for (pid_t sweeper : m_sweepers) {
      auto it = m_ended.find(sweeper);
      if (it != m_ended.end()) {
        const int code = exitCodeOf(it->second);
        EXPECT_TRUE(code == 0 || code == 128 + SIGKILL) << m_names[sweeper] << " " << code << "\n" << describe();
      }
    }
  }

  std::string output(const std::string& name) const { return zorv::test::readTextFile(work() + "/" + name + ".out"); }
  std::string crcLog() const { return textOfFiles(work(), "crc_"); }
  std::string pdexLog() const { return textOfFiles(work(), "pdex_"); }

  // What every process wrote, how each ended, what still runs and what /dev/shm holds.
  std::string describe() {
    reap();
    std::string all = "/dev/shm: " + listing(shmFiles()) + "\n";
    for (const auto& [pid, name] : m_names) {
      auto it = m_ended.find(pid);
      all += name + " (" + std::to_string(pid) + "): " +
             (it != m_ended.end() ? describeStatus(it->second)
                                  : zorv::test::processAlive(pid) ? "running" : "gone") +
             "\n";
    }
    for (pid_t child : childrenOf(::getpid())) {
      Stat s;
      if (readStat(child, s) && !m_names.count(child))
        all += "also running: " + s.name + " (" + std::to_string(child) + ")\n";
    }
    for (const char* name : {"crc", "A", "B", "C"})
      all += std::string("--- ") + name + ".out\n" + output(name);
    all += "--- crc log\n" + crcLog() + "--- pdex log\n" + pdexLog();
    return all;
  }

 private:
  std::vector<std::string> federateArgs(const std::string& name) const {
    return {zorv::test::kRestaurantFom, "Signals", name, stopFile()};
  }

  // In a forked child: output to <name>.out, then the program.
  [[noreturn]] void execute(const std::string& name, const std::string& program,
                            const std::vector<std::string>& args) {
    const int out = ::open((work() + "/" + name + ".out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  zorv::test::ScratchDir m_home{"zorv-signals-home"};
  pid_t m_crc = 0;
  pid_t m_leader = 0;
  std::map<std::string, pid_t> m_federates;
  std::map<pid_t, std::string> m_names;
  std::set<pid_t> m_sweepers;
  std::map<pid_t, int> m_ended;
};

class SignalsLeave : public testing::TestWithParam<Case> {};

// The files of one local index.
std::set<std::string> filesOfIndex(int index) {
  std::set<std::string> found;
  const std::string prefix = ".zorv_shm_" + std::to_string(index) + "_";
  for (const std::string& name : shmFiles())
    if (name.compare(0, prefix.size(), prefix) == 0) found.insert(name);
  return found;
}

// Everything left is stopped in order: the federates by their stop file, crc by SIGTERM; the
// daemon then finds itself alone.
void stopInOrder(Scene& scene) {
  ASSERT_TRUE(zorv::test::writeTextFile(scene.stopFile(), "stop"));
  for (const auto& [name, pid] : scene.federates()) {
    if (scene.ended(pid)) continue;
    ASSERT_TRUE(scene.awaitEnd(pid)) << name << "\n" << scene.describe();
    EXPECT_EQ(0, scene.code(pid)) << name << "\n" << scene.describe();
  }
  ::kill(scene.crc(), SIGTERM);
  ASSERT_TRUE(scene.awaitEnd(scene.crc())) << scene.describe();
  EXPECT_EQ(0, scene.code(scene.crc())) << scene.describe();
}

}  // namespace

TEST_P(SignalsLeave, NothingInSharedMemoryOnceEveryProcessHasEnded) {
  const Case& c = GetParam();
  Scene scene(c);
  const std::vector<std::string> names{"A", "B"};
  if (c.target == kAllInOneGroup) {
    scene.startAllInOneGroup(names);
    if (HasFatalFailure()) return;
  } else {
    scene.startCrc();
    ASSERT_TRUE(scene.crcReady()) << scene.describe();
    for (const std::string& name : names) scene.startFederate(name, c.target == kCrcGroup);
  }
  const pid_t daemon = scene.awaitDaemon();
  ASSERT_NE(0, daemon) << scene.describe();
  for (const std::string& name : names) ASSERT_TRUE(scene.joined(name)) << name << "\n" << scene.describe();

  // The daemon serves the whole host: it runs in a session of its own, not in that of whoever
  // started it; every sweeper too, beside what it watches.
  Stat s;
  ASSERT_TRUE(readStat(daemon, s));
  EXPECT_EQ(daemon, s.session) << "the daemon runs in the session " << s.session << "\n" << scene.describe();
  std::vector<pid_t> sweepers;
  for (pid_t watched : {scene.crc(), daemon, scene.pid("A"), scene.pid("B")}) {
    const pid_t sweeper = scene.awaitSweeper(watched);
    sweepers.push_back(sweeper);
    ASSERT_NE(0, sweeper) << "no sweeper of process " << watched << "\n" << scene.describe();
    ASSERT_TRUE(readStat(sweeper, s));
    EXPECT_EQ(sweeper, s.session) << "the sweeper of process " << watched << "\n" << scene.describe();
  }
  const ino_t map = mapInode();
  ASSERT_NE(0u, map);

  switch (c.target) {
    case kCrcGroup: {
      const int index = indexOf(scene.crc());
      ASSERT_GT(index, 0) << MapSnapshot::take().describe();
      ::kill(-scene.crc(), c.signal);
      ASSERT_TRUE(scene.awaitEnd(scene.crc())) << scene.describe();
      EXPECT_EQ(c.code, scene.code(scene.crc())) << scene.describe();
      ASSERT_TRUE(scene.awaitGone(sweepers[0])) << scene.describe();
      // The federates hear of the loss and stay until told: the map they use is still the same
      // file once crc and its sweeper have gone.
      for (const std::string& name : names)
        EXPECT_TRUE(waitUntil([&] { return scene.output(name).find("connection lost") != std::string::npos; },
                              kWaitMs))
            << name << "\n" << scene.describe();
      EXPECT_EQ(map, mapInode()) << scene.describe();
      EXPECT_EQ(std::set<std::string>{}, filesOfIndex(index)) << scene.describe();
      // Told to go, they leave; then the daemon is alone and leaves.
      ASSERT_TRUE(zorv::test::writeTextFile(scene.stopFile(), "stop"));
      for (const std::string& name : names) {
        ASSERT_TRUE(scene.awaitEnd(scene.pid(name))) << name << "\n" << scene.describe();
        EXPECT_EQ(0, scene.code(scene.pid(name))) << name << "\n" << scene.describe();
      }
      ASSERT_TRUE(scene.awaitEnd(daemon)) << scene.describe();
      EXPECT_EQ(0, scene.code(daemon)) << scene.describe();
      break;
    }
    case kFederateGroup:
    case kFederateAndSweeper: {
      const pid_t a = scene.pid("A");
      const int index = indexOf(a);
      ASSERT_GT(index, 0) << MapSnapshot::take().describe();
      ASSERT_FALSE(filesOfIndex(index).empty());
      const pid_t sweeper = sweeperOf(a);
      if (c.target == kFederateAndSweeper) {
        ::kill(sweeper, SIGKILL);
        ASSERT_TRUE(scene.awaitGone(sweeper)) << scene.describe();
      }
      ::kill(-a, c.signal);
      ASSERT_TRUE(scene.awaitEnd(a)) << scene.describe();
      EXPECT_EQ(c.code, scene.code(a)) << scene.describe();
      ASSERT_TRUE(scene.awaitGone(sweeper)) << scene.describe();
      // Its rings are gone (without its sweeper, once the daemon has found it dead); the others
      // still use the map, which is the same file.
      EXPECT_TRUE(waitUntil([&] { return filesOfIndex(index).empty(); }, kWaitMs)) << scene.describe();
      EXPECT_EQ(std::set<std::string>{}, filesOfIndex(index)) << scene.describe();
      EXPECT_EQ(map, mapInode()) << scene.describe();
      EXPECT_FALSE(scene.ended(scene.pid("B")));
      EXPECT_FALSE(scene.ended(scene.crc()));
      EXPECT_FALSE(scene.ended(daemon));
      stopInOrder(scene);
      break;
    }
    case kDaemon: {
      // Asked before the signal: once the daemon has ended its sweeper is its child no more.
      const pid_t sweeper = sweeperOf(daemon);
      ASSERT_NE(0, sweeper) << scene.describe();
      ::kill(daemon, c.signal);
      if (!c.ends) {
        EXPECT_TRUE(pdex::test::waitPdexLog(scene.work(), "SIGINT received; the daemon goes on running", kWaitMs))
            << scene.describe();
        stopInOrder(scene);
        ASSERT_TRUE(scene.awaitEnd(daemon)) << scene.describe();
        EXPECT_EQ(0, scene.code(daemon)) << scene.describe();
        break;
      }
      ASSERT_TRUE(scene.awaitEnd(daemon)) << scene.describe();
      EXPECT_EQ(c.code, scene.code(daemon)) << scene.describe();
      ASSERT_TRUE(scene.awaitGone(sweeper)) << scene.describe();
      // Its rings are gone, the map the others use is not; crc says what it means.
      EXPECT_EQ(std::set<std::string>{}, filesOfIndex(0)) << scene.describe();
      EXPECT_EQ(map, mapInode()) << scene.describe();
      const std::string gone = "The daemon of this host (process " + std::to_string(daemon) + ") has ended";
      EXPECT_TRUE(waitUntil([&] { return scene.output("crc").find("crc: warning: " + gone) != std::string::npos; },
                            kWaitMs))
          << scene.describe();
      EXPECT_NE(std::string::npos, scene.crcLog().find(gone)) << scene.describe();
      // The host takes a newcomer: it starts a new daemon, in a session of its own, and joins.
      scene.startFederate("C");
      ASSERT_TRUE(scene.joined("C")) << scene.describe();
      const pid_t next = scene.awaitDaemon(daemon);
      ASSERT_NE(0, next) << scene.describe();
      ASSERT_TRUE(readStat(next, s));
      EXPECT_EQ(next, s.session) << scene.describe();
      // The log names the daemon that came, not the one that went.
      const std::string back = "A new daemon of this host (process " + std::to_string(next) + ") has registered";
      EXPECT_TRUE(waitUntil([&] { return scene.crcLog().find(back) != std::string::npos; }, kWaitMs))
          << scene.describe();
      EXPECT_EQ(map, mapInode()) << scene.describe();
      stopInOrder(scene);
      ASSERT_TRUE(scene.awaitEnd(next)) << scene.describe();
      EXPECT_EQ(0, scene.code(next)) << scene.describe();
      break;
    }
    case kEveryProcess:
    case kEveryProgram: {
      std::vector<pid_t> all{scene.crc(), daemon, scene.pid("A"), scene.pid("B")};
      if (c.target == kEveryProcess) all.insert(all.end(), sweepers.begin(), sweepers.end());
      for (pid_t p : all) ::kill(p, c.signal);
      ASSERT_TRUE(scene.awaitEnd(scene.crc())) << scene.describe();
      EXPECT_EQ(c.code, scene.code(scene.crc())) << scene.describe();
      for (const std::string& name : names) {
        ASSERT_TRUE(scene.awaitEnd(scene.pid(name))) << name << "\n" << scene.describe();
        EXPECT_EQ(128 + c.signal, scene.code(scene.pid(name))) << name << "\n" << scene.describe();
      }
      // SIGHUP and SIGINT leave the daemon running until it is alone; SIGTERM stops it in order.
      ASSERT_TRUE(scene.awaitEnd(daemon)) << scene.describe();
      EXPECT_EQ(c.code, scene.code(daemon)) << scene.describe();
      break;
    }
    case kAllInOneGroup: {
      ::kill(-scene.leader(), c.signal);
      ASSERT_TRUE(scene.awaitEnd(scene.crc())) << scene.describe();
      EXPECT_EQ(c.code, scene.code(scene.crc())) << scene.describe();
      const int killed = 128 + c.signal;
      for (const std::string& name : names) {
        ASSERT_TRUE(scene.awaitEnd(scene.pid(name))) << name << "\n" << scene.describe();
        EXPECT_EQ(killed, scene.code(scene.pid(name))) << name << "\n" << scene.describe();
      }
      ASSERT_TRUE(scene.awaitEnd(daemon)) << scene.describe();
      EXPECT_EQ(0, scene.code(daemon)) << scene.describe();
      break;
    }
  }

  ASSERT_TRUE(scene.awaitAllEnded()) << scene.describe();
  EXPECT_EQ(std::set<std::string>{}, shmFiles()) << scene.describe();
  scene.expectSweepersEndedWell();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalsLeave,
    testing::Values(Case{"CrcGroupTerm", kCrcGroup, SIGTERM, false, true, 0},
                    Case{"CrcGroupHup", kCrcGroup, SIGHUP, false, true, 0},
                    Case{"CrcGroupInt", kCrcGroup, SIGINT, false, true, 0},
                    Case{"CrcGroupKill", kCrcGroup, SIGKILL, false, true, 128 + SIGKILL},
                    Case{"FederateGroupTerm", kFederateGroup, SIGTERM, false, true, 128 + SIGTERM},
                    Case{"FederateGroupHup", kFederateGroup, SIGHUP, false, true, 128 + SIGHUP},
                    Case{"FederateGroupInt", kFederateGroup, SIGINT, false, true, 128 + SIGINT},
                    Case{"FederateGroupKill", kFederateGroup, SIGKILL, false, true, 128 + SIGKILL},
                    Case{"FederateAndSweeperKill", kFederateAndSweeper, SIGKILL, false, true, 128 + SIGKILL},
                    Case{"DaemonTerm", kDaemon, SIGTERM, false, true, 0},
                    Case{"DaemonHupWithConsole", kDaemon, SIGHUP, true, true, 0},
                    Case{"DaemonIntGoesOn", kDaemon, SIGINT, false, false, 0},
                    Case{"DaemonKill", kDaemon, SIGKILL, false, true, 128 + SIGKILL},
                    Case{"AllInOneGroupTerm", kAllInOneGroup, SIGTERM, false, true, 0},
                    Case{"AllInOneGroupHup", kAllInOneGroup, SIGHUP, false, true, 0},
                    Case{"AllInOneGroupInt", kAllInOneGroup, SIGINT, false, true, 0},
                    Case{"AllInOneGroupKill", kAllInOneGroup, SIGKILL, false, true, 128 + SIGKILL},
                    Case{"EveryProcessTerm", kEveryProcess, SIGTERM, false, true, 0},
                    Case{"EveryProcessHup", kEveryProcess, SIGHUP, false, true, 0},
                    Case{"EveryProcessInt", kEveryProcess, SIGINT, false, true, 0},
                    Case{"EveryProgramKill", kEveryProgram, SIGKILL, false, true, 128 + SIGKILL}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
