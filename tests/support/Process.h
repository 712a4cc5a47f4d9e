#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zorv::test {

// A child process owned by a test: killed (SIGKILL) and reaped on destruction unless it
// has been waited for, so no test leaves processes behind.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Forks; the child runs fn and leaves with its result through _exit (no atexit handlers,
  // no gtest teardown in the child).
  static Child fork(const std::function<int()>& fn);

  // Forks and execs a program. env entries "NAME=value" are added to (or replace in) the
  // current environment; a working directory may be given, and a file that takes the
  // program's standard output and error.
  static Child spawn(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, const std::string& cwd = "",
                     const std::string& outputFile = "");

  // Takes over a child process that the caller forked itself.
  static Child adopt(pid_t pid) { return Child(pid); }

  pid_t pid() const { return pid_; }
  // True while the process lives: one that has ended is reaped here (its status kept for
  // wait), so a wait for an event can give up as soon as the child that should cause it is gone.
  bool running();

  // Waits up to timeoutMs (negative: forever). Returns the exit status as waitpid gives it,
  // or -1 when the time ran out.
  int wait(int timeoutMs = -1);
  // Exit code after a normal exit, 128 + signal after a signal, -1 when still running.
  int waitExitCode(int timeoutMs = -1);
  void signal(int sig) const;
  void kill();

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Polls cond every 10 ms until it holds or timeoutMs passes.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs);

// As waitUntil, for an event that the children bring about while they run: gives up as soon as
// one of them has ended (cond is looked at once more then). When cond does not hold, the
// result names each child that ended, with its exit code, and says which still run.
::testing::AssertionResult waitWhileRunning(const std::function<bool()>& cond, const std::vector<Child*>& children,
                                            int timeoutMs);

// The working folder ("." when it cannot be read).
std::string currentDir();

// A program's output without the library's log lines (those starting "lrc_"), each line ended
// by a newline.
std::string withoutLogLines(const std::string& output);

// True when a process with that id exists (and is not a zombie).
bool processAlive(pid_t pid);
// When the process started, in clock ticks after boot (0 when it cannot be read): with the id,
// it names one process, also after the id was given to another.
unsigned long long processStartTime(pid_t pid);

// The system call (a SYS_ number) a thread is blocked in, read from /proc, with its first
// argument; -1 while the thread runs or cannot be looked at. tid 0 is the process's main
// thread. Lets a test wait until another thread or process really sleeps in a wait.
long blockedInSyscall(pid_t pid, pid_t tid = 0, unsigned long* firstArgument = nullptr);

// True while the process holds a flock() lock on the file at path, as the kernel's lock list
// (/proc/locks) shows; also when either cannot be looked at, so that a wait for the lock's end
// never passes on a failed look. Its open descriptors or its name say less: a process that runs
// another program has left its close-on-exec descriptors before its name changes, and its locks
// go only after both.
bool holdsFlock(pid_t pid, const std::string& path);

// Threads of this process (from /proc/self/task), those leaving not counted. The first call lets
// a sanitizer start its own thread first, so that counts taken before and after the code under
// test compare.
int threadCount();

}  // namespace zorv::test
