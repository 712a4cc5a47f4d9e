// The sweeper program and its start by the transport.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/MemoryCleaner.h"
#include "transport/tests/AddressMapTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

const std::string kSweeper = ZORV_TEST_HOME "/bin/shmsweep";

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class Sweeper : public testing::Test {
 protected:
  void SetUp() override {
    // Sweepers whose parents end become our children, so that their status can be read.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    for (const char* name : {"a", "b"}) zorv::test::writeTextFile(dir_.file(name), "x");
    files_ = {dir_.file("a"), dir_.file("missing"), dir_.file("b")};
  }

  bool allGone() const { return !exists(dir_.file("a")) && !exists(dir_.file("b")); }
  bool allThere() const { return exists(dir_.file("a")) && exists(dir_.file("b")); }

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

  zorv::test::ScratchDir dir_{"zorv-sweep"};
  mtest::Home home_{false};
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
    usleep(100000);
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
  usleep(300000);
  char state = '?';
  const long before = ticks(sweeper.pid(), &state);
  EXPECT_EQ('S', state);
  sweeper.signal(SIGHUP);
  usleep(300000);
  EXPECT_TRUE(sweeper.running());
  EXPECT_TRUE(zorv::test::processAlive(sweeper.pid()));
  EXPECT_TRUE(allThere());
  const long after = ticks(sweeper.pid(), &state);
  EXPECT_EQ('S', state);
  EXPECT_LE(after - before, 1);
}

TEST_F(Sweeper, WithoutPathsItJustEnds) {
  std::atomic<pid_t>* sweeper = ttest::sharedArray<std::atomic<pid_t>>(1);
  const TransportSettings settings = home_.settings();
  Child parent = Child::fork([&] {
    *sweeper = startMemoryCleaner({}, settings);
    return 0;
  });
  EXPECT_EQ(0, parent.waitExitCode(5000));
  EXPECT_EQ(0, reap(sweeper->load()));
}

TEST_F(Sweeper, StartedForATransportItOutlivesTheAskingThreadAndCanBeDismissed) {
  const TransportSettings settings = home_.settings();
  std::atomic<int>* step = ttest::sharedArray<std::atomic<int>>(1);
  Child process = Child::fork([&] {
    pid_t pid = 0;
    std::thread([&] { pid = startMemoryCleanerFromProcessThread(files_, settings); }).join();
    if (pid <= 0) return 1;
    *step = 1;
    while (step->load() != 2) usleep(1000);
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] { return step->load() == 1; }, 5000));
  usleep(200000);
  EXPECT_TRUE(allThere()) << "the sweeper fired when the asking thread ended";
  *step = 2;
  EXPECT_EQ(0, process.waitExitCode(5000));
  EXPECT_TRUE(waitUntil([&] { return allGone(); }, 5000));

  // Dismissed after an orderly teardown: nothing is removed when the process ends.
  SetUp();
  Child orderly = Child::fork([&] {
    pid_t pid = startMemoryCleanerFromProcessThread(files_, settings);
    if (pid <= 0) return 1;
    stopMemoryCleaner(pid);
    return 0;
  });
  EXPECT_EQ(0, orderly.waitExitCode(5000));
  usleep(200000);
  EXPECT_TRUE(allThere());
}
