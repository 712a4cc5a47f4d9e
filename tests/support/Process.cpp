/*
 * Starts, watches and ends child processes for tests, and reads the state of processes and threads
 * from /proc. A Child is built around the id that fork returned. The first waitpid that sees the
 * process end sets reaped_ and status_, and later calls answer from these fields instead of asking
 * the kernel again. Waits with a time limit poll against the steady clock, and waitWhileRunning
 * joins such a poll with a look at the children. The /proc readers parse the text afresh at each
 * call.
 */
#include "tests/support/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace zorv::test {

namespace {

// A test killed by its timeout must not leave its children (a scripted crc, a real crc, a
// federate) running for ever: they die with the thread that started them.
void dieWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal comes only for a parent that ends after prctl. If it ended before, getppid
  // already gives another id, and the child leaves by itself.
  if (::getppid() != parent) ::_exit(1);
}

}  // namespace

Child::~Child() { kill(); }

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), status_(other.status_) {
  // Without an id, the destructor of the moved-from object leaves the process to its new owner.
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended before its id is overwritten, or nothing would reap it any
    // more. The check above keeps a self-assignment from killing the child.
    kill();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Child Child::fork(const std::function<int()>& fn) {
  // Output still buffered here would be copied into the child and written twice.
  std::fflush(nullptr);
  // Read before the fork, since getpid in the child gives the child's own id.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    dieWithParent(parent);
    int rc = 1;
    try {
      rc = fn();
    } catch (...) {
      // An exception must not unwind into the child's copy of the caller's stack, so it becomes
      // exit code 99.
      rc = 99;
    }
    // _exit does not flush stdio, so what fn printed would be lost without this.
    std::fflush(nullptr);
    ::_exit(rc);
  }
  // After a failed fork the id is -1: running then answers false and wait returns -1.
  return Child(pid);
}

Child Child::spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& cwd, const std::string& outputFile) {
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argvStore, which must not change from here on.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  // Opened before the child changes folder, so a relative path counts from the caller's folder.
  // O_CLOEXEC closes this descriptor at execv, while the copies made by dup2 stay open. If the
  // open fails, the program writes to the caller's output.
  const int output =
      outputFile.empty() ? -1 : ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    dieWithParent(parent);
    if (output >= 0) {
      ::dup2(output, 1);
      ::dup2(output, 2);
    }
    // putenv keeps the pointer, not a copy, so the strings have to live until execv.
    for (auto& e : envCopy) ::putenv(e.data());
    // Exit code 126 stands for a failed chdir, 127 for a failed execv. A relative program path is
    // looked up from the new folder.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (output >= 0) ::close(output);
  return Child(pid);
}

bool Child::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  // The kernel hands out the status of an ended child only once, so it is stored here for wait.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return !reaped_;
}

int Child::wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  if (reaped_) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    // A negative timeout blocks in waitpid. Otherwise this only looks, at least once even with a
    // timeout of 0.
    pid_t r = ::waitpid(pid_, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
      return status;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return -1;
    if (timeoutMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Child::waitExitCode(int timeoutMs) {
  int st = wait(timeoutMs);
  // Tests reaped_ because the -1 from wait is not a status to decode. A child that calls exit(3)
  // gives 3, one killed by SIGKILL (9) gives 137.
  if (!reaped_) return -1;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

void Child::signal(int sig) const {
  // The kernel may give the id of a reaped child to another process, which must not get the
  // signal.
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void Child::kill() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    wait(-1);
  }
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looked at before the clock, so cond runs at least once and once more after the last sleep.
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

::testing::AssertionResult waitWhileRunning(const std::function<bool()>& cond, const std::vector<Child*>& children,
                                            int timeoutMs) {
  bool ended = false;
  waitUntil(
      [&] {
        // Looked at before cond, so that an exit never hides what the child did just before it.
        for (Child* c : children) ended = ended || !c->running();
        return ended || cond();
      },
      timeoutMs);
  // cond is called again even when it has just held, so it must not use up the event it reports.
  if (cond()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << (ended ? "a child ended before the awaited event:" : "the awaited event did not come:");
  for (Child* c : children) {
    if (c->running())
      failure << " child " << c->pid() << " runs on;";
    else
      failure << " child " << c->pid() << " ended with exit code " << c->waitExitCode(0) << ";";
  }
  return failure;
}

bool processAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself hold spaces and ")". In "7 (a) b) S 1" the last ")" is at
  // index 7, so the state is at index 9.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  return line[close + 2] != 'Z' && line[close + 2] != 'X';
}

unsigned long long processStartTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return 0;
  // The fields after the name: state is the first (field 3), the start time field 22.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Skips the 19 fields from 3 to 21, so that the next read gets field 22.
  for (int n = 3; n < 22; ++n)
    if (!(fields >> field)) return 0;
  unsigned long long start = 0;
  return fields >> start ? start : 0;
}

long blockedInSyscall(pid_t pid, pid_t tid, unsigned long* firstArgument) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid ? tid : pid) + "/syscall");
  long number = -1;
  std::string argument;
  // A running thread reads "running"; one in user space outside a call reads -1.
  if (!(in >> number >> argument) || number < 0) return -1;
  if (firstArgument) *firstArgument = std::stoul(argument, nullptr, 16);
  return number;
}

bool holdsFlock(pid_t pid, const std::string& path) {
  struct stat file {};
  std::ifstream in("/proc/locks");
  if (::stat(path.c_str(), &file) != 0 || !in) return true;
  // "1: FLOCK  ADVISORY  READ  <pid> <major>:<minor>:<inode> 0 EOF"; a waiter's line has "->".
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, type, mode, access, device;
    pid_t holder = 0;
    if (!(fields >> number >> type >> mode >> access >> holder >> device) || type != "FLOCK" || holder != pid)
      continue;
    unsigned high = 0, low = 0;
    unsigned long long inode = 0;
    // The device numbers are hexadecimal, the inode decimal: "08:01:1234" is major 8, minor 1,
    // inode 1234.
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &high, &low, &inode) == 3 && high == major(file.st_dev) &&
        low == minor(file.st_dev) && inode == file.st_ino)
      return true;
  }
  return false;
}

std::string currentDir() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// A last line without a newline gains one: "a\nlrc_x\nb" becomes "a\nb\n".
std::string withoutLogLines(const std::string& output) {
  std::string lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("lrc_", 0) != 0) lines += line + "\n";
  return lines;
}

namespace {

// A thread that is leaving stays listed for a moment after pthread_join has returned for it;
// it is marked exiting (PF_EXITING in the flags, the ninth field of its stat) from before that
// moment on, and then it no longer counts.
bool threadLives(const char* tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
  char text[1024];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  // The thread may have gone since its directory entry was read.
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* end = std::strrchr(text, ')');
  if (!end) return false;
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
  unsigned long flags = 0;
  if (std::sscanf(end + 1, " %c %ld %ld %ld %ld %ld %lu", &state, &ppid, &pgrp, &session, &tty, &tpgid, &flags) != 7)
    return false;
  constexpr unsigned long kExiting = 0x4;
  return (flags & kExiting) == 0;
}

}  // namespace

int threadCount() {
  static const bool settled = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)settled;
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' && threadLives(e->d_name)) ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace zorv::test
