/*
 * Moves the calling process into mount and network namespaces of its own, with a fresh /dev/shm
 * and loopback up. A caller that is not root also gets a user namespace, whose id maps must be
 * written before the mounts. bringLoopbackUp also serves MultiHost, for each simulated host.
 */
#include "tests/support/Namespaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zorv::test {

namespace {

bool fail(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

bool writeFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

bool bringLoopbackUp(std::string* error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(error, "socket");
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  // Reported before close, which could overwrite errno.
  if (!ok) fail(error, "bring lo up");
  ::close(fd);
  return ok;
}

bool enterPrivateNamespaces(std::string* error) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  int flags = CLONE_NEWNS | CLONE_NEWNET;
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (::unshare(flags) != 0) return fail(error, "unshare");
  if (uid != 0) {
    // The kernel accepts an unprivileged gid_map only once setgroups is denied.
    writeFile("/proc/self/setgroups", "deny");
    // For uid 1000 this writes "0 1000 1": one id is mapped, and the caller appears as root
    // inside.
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return fail(error, "user namespace id maps");
  }
  // Where / is shared, the tmpfs mounted next would otherwise propagate to the parent mount
  // namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail(error, "make / private");
  if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    return fail(error, "mount tmpfs on /dev/shm");
  return bringLoopbackUp(error);
}

}  // namespace zorv::test
