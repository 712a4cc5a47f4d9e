// shmsweep path...
// Waits until the process that started it has ended, however it ended, then deletes every
// path given on its command line. Each process that uses the transport starts one with the
// names of its own shared-memory files; nobody else needs to.
// Only the system's own files are accepted: /dev/shm/.zorv_map and
// /dev/shm/.zorv_shm_<index>_<queue>. Anything else on the command line is refused on
// standard error before the wait and nothing at all is deleted, so that a mistyped call
// never costs a user a file.
// Exit status 0 after the deletions or after --help; 1 when the parent-death signal cannot be
// asked for; 2 when the command line is refused (no path, or a path that is not the system's).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

void ignoreSignal(int) {}

constexpr const char kDirectory[] = "/dev/shm/";
constexpr const char kMapName[] = ".zorv_map";
constexpr const char kRingPrefix[] = ".zorv_shm_";
// Local indexes of the address map and the transport's queue types.
constexpr unsigned long kLastIndex = 255;
constexpr unsigned long kLastQueue = 3;

const char kUsage[] =
    "Usage: shmsweep PATH...\n"
    "Waits until the process that started it has ended, then deletes the shared-memory files\n"
    "given as PATH. The transport of every process starts one; there is no need to run it by hand.\n"
    "Only this system's own files are accepted:\n"
    "  /dev/shm/.zorv_map\n"
    "  /dev/shm/.zorv_shm_<index>_<queue>   (index 0 to 255, queue 0 to 3)\n"
    "Anything else is refused and then nothing is deleted.\n";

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
