// The sweeper program and its start by the transport: it deletes the system's own
// shared-memory files once its parent has ended, and refuses every other path.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/AddressMap.h"
#include "transport/MemoryCleaner.h"
#include "transport/TransportQueue.h"
#include "transport/tests/AddressMapTestSupport.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

const std::string kSweeper = ZORV_TEST_HOME "/bin/shmsweep";

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool makeFile(const std::string& path) { return zorv::test::writeTextFile(path, "x"); }

// The names of the system's files in this test's private /dev/shm.
std::set<std::string> systemFiles() {
  std::set<std::string> names;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, ".zorv_", 6) == 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// A line of /proc/<pid>/status, after its "Name:"; empty when there is none.
std::string statusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size() + 1, name + ":") == 0) return line.substr(name.size() + 1);
  return "";
}

long voluntarySwitches(pid_t pid) {
  const std::string v = statusField(pid, "voluntary_ctxt_switches");
  return v.empty() ? -1 : std::stol(v);
}

bool hangUpPending(pid_t pid) {
  const unsigned long long bit = 1ull << (SIGHUP - 1);
  for (const char* set : {"SigPnd", "ShdPnd"}) {
    const std::string v = statusField(pid, set);
    if (v.empty() || (std::stoull(v, nullptr, 16) & bit) != 0) return true;
  }
  return false;
}

// True while the sweeper sleeps in its wait for the parent's death, no hang-up pending.
bool asleepInItsWait(pid_t pid) {
  return zorv::test::blockedInSyscall(pid) == SYS_rt_sigsuspend && !hangUpPending(pid);
}

// The sweeper a process has started; 0 when there is none.
pid_t sweeperOf(pid_t parent) {
  pid_t found = 0;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(in, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos || line.find("(shmsweep)") == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      if (fields >> state >> ppid && ppid == parent) found = pid;
    }
    closedir(d);
  }
  return found;
}

// What a program wrote and how it ended; it is killed when it runs longer than 10 s.
struct Outcome {
  int code = -1;
  std::string out, err;
};

Outcome sweep(const std::vector<std::string>& args) {
  int out[2], err[2];
  Outcome result;
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) return result;
  std::vector<char*> argv{const_cast<char*>(kSweeper.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Child child = Child::adopt(pid);
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  result.code = child.waitExitCode(open == 0 ? 10000 : 0);
  return result;
}

class Sweeper : public testing::Test {
 protected:
  void SetUp() override {
    // Sweepers whose parents end become our children, so that their status can be read.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    for (const std::string& f : {a_, b_}) ASSERT_TRUE(makeFile(f));
    files_ = {a_, "/dev/shm/.zorv_shm_200_1", b_};
  }
  void TearDown() override {
    for (const std::string& name : systemFiles()) ::unlink(("/dev/shm/" + name).c_str());
  }

  bool allGone() const { return !exists(a_) && !exists(b_); }
  bool allThere() const { return exists(a_) && exists(b_); }

  // Exit code of an adopted sweeper; -1 when it does not end in time.
  static int reap(pid_t sweeper) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      pid_t r = waitpid(sweeper, &status, WNOHANG);
      if (r == sweeper) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      usleep(10000);
    }
    return -1;
  }

  // Processor ticks the process has used.
  static long ticks(pid_t pid, char* state) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long total = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 3) *state = field[0];
      if (i == 14 || i == 15) total += std::stol(field);
    }
    return total;
  }

  // Processor time the process has used, in nanoseconds. The scheduler's own sum is exact, where
  // the two tick fields of stat are rounded down each and can step by two for almost no work.
  static long long cpuNanos(pid_t pid, char* state) {
    const long long tick = 1000000000LL / sysconf(_SC_CLK_TCK);
    const long fallback = ticks(pid, state);
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long nanos = -1;
    if (in >> nanos) return nanos;
    return fallback * tick;
  }

  zorv::test::ScratchDir dir_{"zorv-sweep"};
  mtest::Home home_{false};
  const std::string a_ = "/dev/shm/.zorv_shm_200_0";
  const std::string b_ = "/dev/shm/.zorv_shm_200_3";
  std::vector<std::string> files_;
};

}  // namespace

TEST_F(Sweeper, DeletesOnceItsParentEndsHoweverItEnds) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "parent killed" : "parent exits");
    SetUp();
    std::atomic<pid_t>* sweeper = ttest::sharedArray<std::atomic<pid_t>>(1);
    std::atomic<int>* leave = ttest::sharedArray<std::atomic<int>>(1);
    const TransportSettings settings = home_.settings();
    Child parent = Child::fork([&] {
      *sweeper = startMemoryCleaner(files_, settings);
      while (leave->load() == 0) usleep(1000);
      return 0;
    });
    ASSERT_TRUE(waitUntil([&] { return sweeper->load() > 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return asleepInItsWait(sweeper->load()); }, 5000));
    EXPECT_TRUE(allThere());
    if (killed) {
      parent.kill();
    } else {
      *leave = 1;
      EXPECT_EQ(0, parent.waitExitCode(5000));
    }
    EXPECT_TRUE(waitUntil([&] { return allGone(); }, 5000));
    EXPECT_EQ(0, reap(sweeper->load()));
  }
}

// A sweeper slow to act once its parent has died must not delete the rings of a newcomer that
// took the same index meanwhile: a ring's name goes only while it names the file its parent
// made, and a name that was not there while the parent lived is not the parent's.
TEST_F(Sweeper, RingsMadeUnderItsNamesByANewcomerStay) {
  std::atomic<pid_t>* sweeper = ttest::sharedArray<std::atomic<pid_t>>(1);
  const TransportSettings settings = home_.settings();
  const std::string late = files_[1];
  ASSERT_FALSE(exists(late));
  Child parent = Child::fork([&] {
    *sweeper = startMemoryCleaner(files_, settings);
    for (;;) ::pause();
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] { return sweeper->load() > 0; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return asleepInItsWait(sweeper->load()); }, 5000));
  ASSERT_EQ(0, ::unlink(b_.c_str()));
  ASSERT_TRUE(makeFile(b_));
  ASSERT_TRUE(makeFile(late));
  parent.kill();
  EXPECT_EQ(0, reap(sweeper->load()));
  EXPECT_FALSE(exists(a_));
  EXPECT_TRUE(exists(b_));
  EXPECT_TRUE(exists(late));
}

TEST_F(Sweeper, DeletesAtOnceWhenItsParentIsAlreadyGone) {
  // In a PID namespace of its own an orphan is adopted by process 1.
  const std::vector<std::string> files = files_;
  Child outer = Child::fork([&] {
    if (unshare(CLONE_NEWPID) != 0) return 77;
    pid_t init = fork();
    if (init < 0) return 78;
    if (init == 0) {
      pid_t middle = fork();
      if (middle == 0) {
        pid_t sweeper = fork();
        if (sweeper == 0) {
          while (getppid() != 1) usleep(1000);
          std::vector<char*> argv{const_cast<char*>(kSweeper.c_str())};
          for (const auto& f : files) argv.push_back(const_cast<char*>(f.c_str()));
          argv.push_back(nullptr);
          execv(argv[0], argv.data());
          _exit(90);
        }
        _exit(0);
      }
      int code = 91, status = 0;
      for (pid_t p; (p = wait(&status)) > 0;)
        if (p != middle && WIFEXITED(status)) code = WEXITSTATUS(status);
      _exit(code);
    }
    int status = 0;
    waitpid(init, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
  });
  int code = outer.waitExitCode(10000);
  if (code == 77) GTEST_SKIP() << "no PID namespace here";
  EXPECT_EQ(0, code);
  EXPECT_TRUE(allGone());
}

TEST_F(Sweeper, AStraySignalWhileTheParentLivesDeletesNothingAndWaitingCostsNothing) {
  Child sweeper = Child::spawn(kSweeper, files_);
  ASSERT_TRUE(waitUntil([&] { return asleepInItsWait(sweeper.pid()); }, 5000));
  char state = '?';
  const long long before = cpuNanos(sweeper.pid(), &state);
  EXPECT_EQ('S', state);
  const long switches = voluntarySwitches(sweeper.pid());
  sweeper.signal(SIGHUP);
  // Woken by the signal and back in its wait, or ended.
  ASSERT_TRUE(waitUntil(
      [&] {
        return !zorv::test::processAlive(sweeper.pid()) ||
               (voluntarySwitches(sweeper.pid()) > switches && asleepInItsWait(sweeper.pid()));
      },
      5000));
  EXPECT_TRUE(sweeper.running());
  EXPECT_TRUE(zorv::test::processAlive(sweeper.pid()));
  EXPECT_TRUE(allThere());
  const long long after = cpuNanos(sweeper.pid(), &state);
  EXPECT_EQ('S', state);
  // No more than a tick for a wake-up and going back to sleep.
  EXPECT_LE(after - before, 1000000000LL / sysconf(_SC_CLK_TCK));
}

TEST_F(Sweeper, StartedForATransportItOutlivesTheAskingThreadAndCanBeDismissed) {
  const TransportSettings settings = home_.settings();
  std::atomic<int>* step = ttest::sharedArray<std::atomic<int>>(1);
  std::atomic<pid_t>* sweeper = ttest::sharedArray<std::atomic<pid_t>>(1);
  Child process = Child::fork([&] {
    pid_t pid = 0;
    std::thread([&] { pid = startMemoryCleanerFromProcessThread(files_, settings); }).join();
    if (pid <= 0) return 1;
    *sweeper = pid;
    *step = 1;
    while (step->load() != 2) usleep(1000);
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] { return step->load() == 1; }, 5000));
  // The asking thread has ended: had the sweeper been tied to it, its signal would be here.
  ASSERT_TRUE(waitUntil([&] { return asleepInItsWait(sweeper->load()); }, 5000));
  EXPECT_TRUE(allThere()) << "the sweeper fired when the asking thread ended";
  *step = 2;
  EXPECT_EQ(0, process.waitExitCode(5000));
  EXPECT_TRUE(waitUntil([&] { return allGone(); }, 5000));

  // Dismissed after an orderly teardown: nothing is removed when the process ends.
  SetUp();
  *sweeper = 0;
  Child orderly = Child::fork([&] {
    pid_t pid = startMemoryCleanerFromProcessThread(files_, settings);
    if (pid <= 0) return 1;
    *sweeper = pid;
    stopMemoryCleaner(pid);
    return 0;
  });
  EXPECT_EQ(0, orderly.waitExitCode(5000));
  ASSERT_GT(sweeper->load(), 0);
  // Reaped by its parent before that ended, so it is gone, not waiting.
  EXPECT_FALSE(zorv::test::processAlive(sweeper->load()));
  EXPECT_TRUE(allThere());
}

TEST_F(Sweeper, DeletesEveryNameTheTransportGivesItAndOnlyTheFileNamed) {
  // Every ring name of every local index and queue type, and the map.
  std::vector<std::string> files{"/dev/shm" + std::string(AddressMap::kMapName)};
  for (std::uint32_t index = 0; index < kMapLocalCapacity; ++index)
    for (std::uint32_t queue : {QT_LOW_LATENCY, QT_BULK, QT_CONTROL, QT_SIGNAL})
      files.push_back("/dev/shm" + TransportQueue::generateName(index, queue));
  for (const std::string& f : files) ASSERT_TRUE(makeFile(f)) << f;
  // A link under a system name goes, what it points to stays.
  const std::string target = dir_.file("target");
  ASSERT_TRUE(makeFile(target));
  ASSERT_EQ(0, ::unlink("/dev/shm/.zorv_shm_7_1"));
  ASSERT_EQ(0, ::symlink(target.c_str(), "/dev/shm/.zorv_shm_7_1"));

  std::atomic<pid_t>* sweeper = ttest::sharedArray<std::atomic<pid_t>>(1);
  const TransportSettings settings = home_.settings();
  Child parent = Child::fork([&] {
    *sweeper = startMemoryCleaner(files, settings);
    return *sweeper > 0 ? 0 : 1;
  });
  EXPECT_EQ(0, parent.waitExitCode(5000));
  EXPECT_EQ(0, reap(sweeper->load()));
  EXPECT_EQ(std::set<std::string>{}, systemFiles());
  EXPECT_TRUE(exists(target));
}

TEST_F(Sweeper, TheFilesOfKilledTransportUsersAreSwept) {
  for (const std::string& f : {a_, b_}) ASSERT_EQ(0, ::unlink(f.c_str()));
  itest::Home home("", true);
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  // Both have made their files and started their sweepers, which wait.
  ASSERT_TRUE(waitUntil([&] { return asleepInItsWait(sweeperOf(crc.pid())); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return asleepInItsWait(sweeperOf(daemon.pid())); }, 10000));
  const std::set<std::string> made = systemFiles();
  EXPECT_EQ(1u, made.count(".zorv_map"));
  EXPECT_EQ(1u, made.count(".zorv_shm_0_2"));  // the daemon's control ring
  crc.kill();
  daemon.kill();
  // Their sweepers, adopted by this test once the two have died, delete and end.
  EXPECT_TRUE(waitUntil([&] { return systemFiles().empty(); }, 10000));
  for (const std::string& left : systemFiles()) ADD_FAILURE() << "left behind: " << left;


  int status = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0)
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p << ": " << status;
        return p < 0;
      },
      10000));
}

// The map is shared by every process of the host: the sweeper of one that ended deletes it only
// when no other process holds it, and only while the name still names the file that process
// used. The parent holds it as every transport user does, from more than one thread.
TEST_F(Sweeper, TheMapGoesOnlyWhenNobodyElseHoldsTheFileItsParentUsed) {
  const std::string map = "/dev/shm/.zorv_map";
  struct Case {
    const char* name;
    bool otherHolder;
    bool replaced;
    bool deleted;
  };
  const Case cases[] = {
      {"nobody else holds it", false, false, true},
      {"another process holds it", true, false, false},
      {"the name names a new file by then", false, true, false},
  };
  const TransportSettings settings = home_.settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(map.c_str());
    ASSERT_TRUE(makeFile(map));
    std::atomic<int>* step = ttest::sharedArray<std::atomic<int>>(2);
    std::atomic<pid_t>* sweeper = ttest::sharedArray<std::atomic<pid_t>>(1);
    auto hold = [&] {
      const int fd = ::open(map.c_str(), O_RDONLY | O_CLOEXEC);
      return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
    };
    Child holder;
    if (c.otherHolder) {
      holder = Child::fork([&] {
        if (!hold()) return 1;
        step[1] = 1;
        ::pause();
        return 0;
      });
      ASSERT_TRUE(waitUntil([&] { return step[1].load() == 1; }, 5000));
    }
    Child parent = Child::fork([&] {
      if (!hold()) return 1;
      std::thread busy([&] {
        while (step[0].load() != 2) usleep(1000);
      });
      const pid_t pid = startMemoryCleanerFromProcessThread({map}, settings);
      if (pid <= 0) return 2;
      *sweeper = pid;
      step[0] = 1;
      busy.join();
      return 0;
    });
    ASSERT_TRUE(waitUntil([&] { return step[0].load() == 1; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return asleepInItsWait(sweeper->load()); }, 5000));
    struct stat before {};
    ASSERT_EQ(0, ::stat(map.c_str(), &before));
    if (c.replaced) {
      ASSERT_EQ(0, ::unlink(map.c_str()));
      ASSERT_TRUE(makeFile(map));
    }
    step[0] = 2;
    EXPECT_EQ(0, parent.waitExitCode(5000));
    EXPECT_EQ(0, reap(sweeper->load()));
    EXPECT_EQ(!c.deleted, exists(map));
    if (c.otherHolder) holder.kill();
  }
  ::unlink(map.c_str());
}

TEST_F(Sweeper, RefusesEveryOtherPathAndThenDeletesNothing) {
  // Real files wherever a path can name one, so that a deletion would show.
  const std::string victim = dir_.file("victim");
  ASSERT_TRUE(makeFile(victim));
  ASSERT_EQ(0, ::mkdir("/dev/shm/sub", 0700));
  ASSERT_TRUE(makeFile("/dev/shm/sub/.zorv_map"));
  ASSERT_TRUE(makeFile(".zorv_shm_1_2"));  // in the working directory
  ASSERT_EQ(0, ::symlink(dir_.path().c_str(), "/dev/shm/linked"));
  const std::vector<std::string> refused = {
      victim,
      "/dev/shm/../.." + victim,
      "/dev/shm/../etc/x",
      "/dev/shm/sub/.zorv_map",
      "/dev/shm/linked/victim",
      "/dev/shm//.zorv_map",
      "/dev/shm/./.zorv_map",
      "/dev/shm/.zorv_map/",
      "dev/shm/.zorv_map",
      ".zorv_shm_1_2",
      "/dev/shm/.zorv_mapx",
      "/dev/shm/.ZORV_MAP",
      "/dev/shm/.zorv_shm_1_2x",
      "/dev/shm/.zorv_shm_1_2 ",
      "/dev/shm/.zorv_shm_1_",
      "/dev/shm/.zorv_shm__2",
      "/dev/shm/.zorv_shm_1",
      "/dev/shm/.zorv_shm_01_2",
      "/dev/shm/.zorv_shm_1_02",
      "/dev/shm/.zorv_shm_+1_2",
      "/dev/shm/.zorv_shm_-1_2",
      "/dev/shm/.zorv_shm_256_0",  // one past the last local index
      "/dev/shm/.zorv_shm_4294967297_0",
      "/dev/shm/.zorv_shm_0_4",  // one past the last queue type
      "/dev/shm/.zorv_shm_1_2_3",
      "/dev/shm/other",
      "/dev/shm/",
      "",
      "-h",
      "--",
      "--help=no",
  };
  ASSERT_TRUE(makeFile("/dev/shm/.zorv_map"));
  std::vector<std::string> made{victim, "/dev/shm/sub/.zorv_map", ".zorv_shm_1_2", "/dev/shm/.zorv_map"};
  for (const std::string& path : refused) {
    SCOPED_TRACE("path \"" + path + "\"");
    if (path.compare(0, 9, "/dev/shm/") == 0 && path.size() > 9 && path.find('/', 9) == std::string::npos) {
      ASSERT_TRUE(makeFile(path));
      made.push_back(path);
    }
    // Alone, and beside a name of the system's that is then not deleted either.
    for (const std::vector<std::string>& args : {std::vector<std::string>{path}, {a_, path}}) {
      const Outcome r = sweep(args);
      EXPECT_EQ(2, r.code);
      EXPECT_NE(std::string::npos, r.err.find("refused \"" + path + "\": not a shared-memory file of this system"))
          << r.err;
      EXPECT_EQ("", r.out);
      EXPECT_TRUE(allThere());
    }
  }
  for (const std::string& path : made) EXPECT_TRUE(exists(path)) << path;
  ::unlink(".zorv_shm_1_2");
  ::unlink("/dev/shm/linked");
  ::unlink("/dev/shm/other");
  ::unlink("/dev/shm/sub/.zorv_map");
  ::rmdir("/dev/shm/sub");
}

TEST_F(Sweeper, PrintsItsUsageForHelpOrWithoutPaths) {
  const Outcome help = sweep({"--help"});
  EXPECT_EQ(0, help.code);
  EXPECT_EQ(0u, help.out.find("Usage: shmsweep PATH...")) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("/dev/shm/.zorv_shm_<index>_<queue>")) << help.out;
  EXPECT_EQ("", help.err);

  // Asking for help beside paths deletes none of them.
  const Outcome withPaths = sweep({a_, "--help", b_});
  EXPECT_EQ(0, withPaths.code);
  EXPECT_EQ(help.out, withPaths.out);
  EXPECT_TRUE(allThere());

  const Outcome bare = sweep({});
  EXPECT_EQ(2, bare.code);
  EXPECT_EQ(help.out, bare.err);
  EXPECT_EQ("", bare.out);
}
