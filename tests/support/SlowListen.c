/* Preloaded into programs a test starts: every listen() waits 300 ms first, as a thread does
 * that gets its turn late on a loaded machine. Test-only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/socket.h>
#include <time.h>

int listen(int fd, int backlog) {
  static int (*real)(int, int);
  if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "listen");
  struct timespec pause = {0, 300 * 1000 * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
  return real(fd, backlog);
}
