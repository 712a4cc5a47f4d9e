// shmsweep path...
// Waits until the process that started it has ended, however it ended, then deletes every
// path given on its command line. Exit status 0, or 1 when the parent-death signal cannot be
// asked for.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace {
void ignoreSignal(int) {}
}  // namespace

int main(int argc, char** argv) {
  // SIGHUP stays blocked except inside the wait, so that a death that comes before the wait
  // is kept pending instead of being lost.
  sigset_t hangup;
  sigset_t previous;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigprocmask(SIG_BLOCK, &hangup, &previous);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = &ignoreSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);

  if (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0) {
    printf("Set the parent process death signal failed: %s\n", strerror(errno));
    return 1;
  }

  // The parent is the process that started us: its starter names it, since it may have died
  // and left us to another before we look. A SIGHUP from anyone else while it lives deletes
  // nothing.
  pid_t parent = getppid();
  if (const char* named = getenv("ZORV_SHMSWEEP_PARENT")) {
    char* end = nullptr;
    long value = strtol(named, &end, 10);
    if (end != named && *end == '\0' && value > 1) parent = static_cast<pid_t>(value);
  }
  sigset_t waiting = previous;
  sigdelset(&waiting, SIGHUP);
  while (parent != 1 && getppid() == parent) sigsuspend(&waiting);

  for (int i = 1; i < argc; ++i) unlink(argv[i]);
  return 0;
}
