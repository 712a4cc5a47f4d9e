#include "transport/MemoryCleaner.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>

#include "transport/TransportSettings.h"

namespace libtransport {

pid_t startMemoryCleaner(const std::vector<std::string>& files, const TransportSettings& settings) {
  // Everything the child uses is made before the fork: after it, only async-signal-safe calls.
  const std::string program = settings.getZORVHome() + "/bin/shmsweep";
  std::vector<char*> argv;
  argv.reserve(files.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& file : files) argv.push_back(const_cast<char*>(file.c_str()));
  argv.push_back(nullptr);
  // Blocked from the fork to the sweeper's own handling: the parent-death signal, and what a
  // signal to this process's group or service sends, which must not end the sweeper before it
  // has left the group.
  sigset_t held;
  sigemptyset(&held);
  for (int kept : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&held, kept);
  const pid_t parent = getpid();
  // The sweeper is told who its parent is: should the parent die before the sweeper looks,
  // it would otherwise take its new parent for the original.
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kSweeperParentVariable, std::strlen(kSweeperParentVariable)) != 0 ||
        (*e)[std::strlen(kSweeperParentVariable)] != '=')
      environment.emplace_back(*e);
  environment.push_back(std::string(kSweeperParentVariable) + "=" + std::to_string(parent));
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  // Every signal is blocked across the fork, so that the child starts with none deliverable.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t child = fork();
  if (child != 0) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return child;
  }
  // A session of its own: a signal to the group of the process it watches (a terminal's
  // hang-up, kill -- -PGID, timeout) does not reach it.
  setsid();
  // The parent-death signal is asked for before the program runs and kept pending until the
  // sweeper waits for it, so that no death between fork and wait goes unnoticed. A parent that
  // died before this is seen by the sweeper, which then deletes at once (the map only when
  // nobody else holds it).
  sigprocmask(SIG_SETMASK, &held, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  execve(argv[0], argv.data(), envp.data());
  _exit(1);
}

namespace {

// A thread that forks sweepers on request and lives as long as one of them watches this
// process: the sweeper's parent-death signal comes when that thread ends. Once every sweeper it
// forked has been dismissed, it ends, and a later request starts it again.
struct CleanerThread {
  pthread_mutex_t callers = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  bool running = false;
  bool quit = false;
  std::vector<pid_t> watching;
  const std::vector<std::string>* files = nullptr;
  const TransportSettings* settings = nullptr;
  bool done = false;
  pid_t result = -1;
};

CleanerThread* g_cleaner = nullptr;

// A forked child has none of its parent's threads: it starts from nothing.
void resetInChild() {
  if (g_cleaner) new (g_cleaner) CleanerThread;
}

CleanerThread& cleaner() {
  static CleanerThread* thread = [] {
    g_cleaner = new CleanerThread;  // never destroyed: the thread outlives main
    pthread_atfork(nullptr, nullptr, &resetInChild);
    return g_cleaner;
  }();
  return *thread;
}

void* cleanerMain(void* argument) {
  CleanerThread& c = *static_cast<CleanerThread*>(argument);
  pthread_mutex_lock(&c.mutex);
  for (;;) {
    while (!c.files && !c.quit) pthread_cond_wait(&c.wake, &c.mutex);
    if (!c.files) {
      c.quit = false;
      c.running = false;
      pthread_mutex_unlock(&c.mutex);
      return nullptr;
    }
    c.result = startMemoryCleaner(*c.files, *c.settings);
    if (c.result > 0) c.watching.push_back(c.result);
    c.files = nullptr;
    c.settings = nullptr;
    c.done = true;
    pthread_cond_broadcast(&c.wake);
  }
  return nullptr;
}

}  // namespace

pid_t startMemoryCleanerFromProcessThread(const std::vector<std::string>& files, const TransportSettings& settings) {
  CleanerThread& c = cleaner();
  pthread_mutex_lock(&c.callers);
  pthread_mutex_lock(&c.mutex);
  if (!c.running) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // The thread blocks every signal: signals meant for the process go to its other threads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int rc = pthread_create(&thread, &attributes, &cleanerMain, &c);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
      pthread_mutex_unlock(&c.mutex);
      pthread_mutex_unlock(&c.callers);
      return startMemoryCleaner(files, settings);
    }
    c.running = true;
  }
  c.quit = false;
  c.files = &files;
  c.settings = &settings;
  c.done = false;
  pthread_cond_broadcast(&c.wake);
  while (!c.done) pthread_cond_wait(&c.wake, &c.mutex);
  pid_t result = c.result;
  pthread_mutex_unlock(&c.mutex);
  pthread_mutex_unlock(&c.callers);
  return result;
}

void stopMemoryCleaner(pid_t sweeper) {
  if (sweeper <= 0) return;
  // Still our child until reaped, so the id cannot name another process.
  if (kill(sweeper, SIGKILL) != 0) return;
  while (waitpid(sweeper, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!g_cleaner) return;
  CleanerThread& c = *g_cleaner;
  pthread_mutex_lock(&c.mutex);
  auto at = std::find(c.watching.begin(), c.watching.end(), sweeper);
  if (at != c.watching.end()) {
    c.watching.erase(at);
    if (c.watching.empty() && c.running) {
      c.quit = true;
      pthread_cond_broadcast(&c.wake);
    }
  }
  pthread_mutex_unlock(&c.mutex);
}

}  // namespace libtransport
