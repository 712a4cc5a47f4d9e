// shmsweep path...
// Waits until the process that started it has ended, however it ended, then deletes every
// path given on its command line that still names the file it named while that process lived
// (a newcomer may have made a ring of the same name since). Each process that uses the
// transport starts one with the names of its own shared-memory files; nobody else needs to.
// The address map, /dev/shm/.zorv_map, is shared by every process of the host: it is deleted
// only when no other process holds it any more (each one keeps a shared lock on it from before
// it maps the file until it has left), and only once the process that started the sweeper has
// ended entirely, so that of several that die together the last one's sweeper deletes it.
// The sweeper runs in a session of its own and ignores SIGTERM, SIGINT and SIGQUIT: a signal
// meant for the group or the service of the process it watches must not end the safety net
// with what it guards. It ends by itself once it has deleted what it was given.
// Only the system's own files are accepted: /dev/shm/.zorv_map and
// /dev/shm/.zorv_shm_<index>_<queue>. Anything else on the command line is refused on
// standard error before the wait and nothing at all is deleted, so that a mistyped call
// never costs a user a file.
// Exit status 0 after the deletions or after --help; 1 when the parent-death signal cannot be
// asked for; 2 when the command line is refused (no path, or a path that is not the system's).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <vector>

namespace {

void ignoreSignal(int) {}

constexpr const char kDirectory[] = "/dev/shm/";
constexpr const char kMapName[] = ".zorv_map";
constexpr const char kMapPath[] = "/dev/shm/.zorv_map";
// Without a process descriptor, how long and how often the end of the parent is looked for.
constexpr int kExitLooks = 500;
constexpr long kExitLookNs = 10000000;
constexpr const char kRingPrefix[] = ".zorv_shm_";
// Local indexes of the address map and the transport's queue types.
constexpr unsigned long kLastIndex = 255;
constexpr unsigned long kLastQueue = 3;

const char kUsage[] =
    "Usage: shmsweep PATH...\n"
    "Waits until the process that started it has ended, then deletes the shared-memory files\n"
    "given as PATH. The transport of every process starts one; there is no need to run it by hand.\n"
    "Only this system's own files are accepted:\n"
    "  /dev/shm/.zorv_map                   (deleted only when no other process holds it)\n"
    "  /dev/shm/.zorv_shm_<index>_<queue>   (index 0 to 255, queue 0 to 3)\n"
    "Anything else is refused and then nothing is deleted.\n"
    "It runs in a session of its own and ignores SIGTERM, SIGINT and SIGQUIT; it ends by itself\n"
    "once it has deleted the files.\n";

// A decimal number as the transport writes it (no sign, no leading zero) up to `last`; the
// rest of the text after it in *end. False when there is none.
bool readNumber(const char* text, unsigned long last, unsigned long* value, const char** end) {
  if (*text < '0' || *text > '9') return false;
  if (*text == '0' && text[1] >= '0' && text[1] <= '9') return false;
  unsigned long n = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + static_cast<unsigned long>(*p - '0');
    if (n > last) return false;
  }
  *value = n;
  *end = p;
  return true;
}

// True for the path of one of the system's shared-memory files, exactly as the transport
// writes it: directly under /dev/shm, so no other folder, "..", or extra slash can pass.
bool isSystemFile(const char* path) {
  if (strncmp(path, kDirectory, sizeof kDirectory - 1) != 0) return false;
  const char* name = path + sizeof kDirectory - 1;
  if (strcmp(name, kMapName) == 0) return true;
  if (strncmp(name, kRingPrefix, sizeof kRingPrefix - 1) != 0) return false;
  unsigned long index = 0, queue = 0;
  const char* p = name + sizeof kRingPrefix - 1;
  if (!readNumber(p, kLastIndex, &index, &p) || *p != '_') return false;
  return readNumber(p + 1, kLastQueue, &queue, &p) && *p == '\0';
}

int openProcess(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// True while the process exists and has not ended (a zombie has ended).
bool runs(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char line[512];
  const bool read = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!read) return false;
  const char* close = strrchr(line, ')');
  return close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

// Waits until every thread of the parent has ended, and with them its open files and the
// lock it held on the map: the death signal comes when the thread that started the sweeper
// ends, while the others may still be on their way out.
void awaitWholeExit(pid_t parent, int process) {
  if (process >= 0) {
    pollfd ended{process, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  // Without a descriptor the id may name another process by now: look for a while only.
  for (int i = 0; i < kExitLooks && parent > 1 && runs(parent); ++i) {
    timespec pause{0, kExitLookNs};
    nanosleep(&pause, nullptr);
  }
}

// Whether the path still names the file opened as fd.
bool stillNames(int fd, const char* path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The map opened at the start, while the parent holds it, is deleted when nobody holds it any
// more and the name still names that file (a last process that left may have deleted it and a
// newcomer made another, which is not ours to touch).
void sweepMap(int map) {
  if (map < 0) return;
  if (flock(map, LOCK_EX | LOCK_NB) == 0 && stillNames(map, kMapPath)) unlink(kMapPath);
  close(map);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  bool refused = false;
  for (int i = 1; i < argc; ++i) {
    if (!isSystemFile(argv[i])) {
      fprintf(stderr, "shmsweep: refused \"%s\": not a shared-memory file of this system\n", argv[i]);
      refused = true;
    }
  }
  if (refused) {
    fputs("shmsweep: nothing deleted (shmsweep --help tells what it accepts)\n", stderr);
    return 2;
  }

  // What ends the watched process's group or service must not end its sweeper (its starter put
  // it into a session of its own and kept these blocked until here; ignoring them drops one
  // that is pending).
  for (int stop : {SIGTERM, SIGINT, SIGQUIT}) signal(stop, SIG_IGN);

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
  // The map is opened now, while the parent holds it, and the parent's end is watched through a
  // process descriptor, taken while it is surely still the parent.
  int map = -1;
  int process = -1;
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], kMapPath) == 0 && map < 0) map = open(kMapPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // The rings too: once the parent has ended, a ring's name is deleted only while it still
  // names the file the parent made. A slow sweeper must not delete the rings of a newcomer that
  // has taken the same index meanwhile. Opened while the parent still lived, a name that was
  // not there is not the parent's; opened after it ended, the names are deleted as given.
  std::vector<int> rings(static_cast<std::size_t>(argc), -1);
  std::vector<bool> absent(static_cast<std::size_t>(argc), false);
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], kMapPath) == 0) continue;
    rings[i] = open(argv[i], O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    absent[i] = rings[i] < 0 && errno == ENOENT;
  }
  const bool ringsKnown = parent != 1 && getppid() == parent;
  if (map >= 0 && ringsKnown) {
    process = openProcess(parent);
    if (process >= 0 && getppid() != parent) {
      close(process);
      process = -1;
    }
  }

  sigset_t waiting = previous;
  sigdelset(&waiting, SIGHUP);
  while (parent != 1 && getppid() == parent) sigsuspend(&waiting);

  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], kMapPath) == 0) continue;
    const bool ours = !ringsKnown || (rings[i] >= 0 ? stillNames(rings[i], argv[i]) : !absent[i]);
    if (ours) unlink(argv[i]);
    if (rings[i] >= 0) close(rings[i]);
  }
  if (map >= 0) {
    awaitWholeExit(parent, process);
    sweepMap(map);
  }
  return 0;
}
