// The hold every abonent keeps on the map file. The file is shared by every process of the
// host, so it may only go once nobody uses it: each process holds a shared lock on it from
// before it maps the file until it has left, and the system drops the lock of a process that
// dies. The last one to leave finds no other hold and removes the file; the sweeper of one that
// died removes it when, once that process has ended entirely, it finds no hold either.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "transport/AddressMap.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kHoldSource = "libtransport.AddressMap.holdFile";

std::string mapPath() { return std::string("/dev/shm") + AddressMap::kMapName; }
}  // namespace

std::uint32_t AddressMap::holdFile() {
  releaseFile();
  const std::string path = mapPath();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return kMapRetired;
    logText(m_logger, kHoldSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_HOLD_FAILED, path.c_str(),
            getErrorString().c_str());
    return RC_SYSTEM_ERROR;
  }
  // Waits only while a last user removes the file.
  int locked;
  do {
    locked = ::flock(fd, LOCK_SH);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    logText(m_logger, kHoldSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_HOLD_FAILED, path.c_str(),
            getErrorString().c_str());
    ::close(fd);
    return RC_SYSTEM_ERROR;
  }
  // Removed while the lock was awaited (a newcomer may already have made another): start over.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::stat(path.c_str(), &named) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    ::close(fd);
    return kMapRetired;
  }
  m_holdFd = fd;
  m_holdDevice = static_cast<std::uint64_t>(held.st_dev);
  m_holdInode = static_cast<std::uint64_t>(held.st_ino);
  return RC_SUCCESS;
}

bool AddressMap::holdsMappedFile() const {
  return m_holdFd >= 0 && m_shm.getDevice() == m_holdDevice && m_shm.getInode() == m_holdInode;
}

bool AddressMap::namesHeldFile() const {
  struct stat named {};
  return m_holdFd >= 0 && ::stat(mapPath().c_str(), &named) == 0 &&
         static_cast<std::uint64_t>(named.st_dev) == m_holdDevice &&
         static_cast<std::uint64_t>(named.st_ino) == m_holdInode;
}

bool AddressMap::lastHolder() { return m_holdFd >= 0 && ::flock(m_holdFd, LOCK_EX | LOCK_NB) == 0; }

void AddressMap::releaseFile() {
  if (m_holdFd < 0) return;
  ::close(m_holdFd);
  m_holdFd = -1;
}

}  // namespace libtransport
