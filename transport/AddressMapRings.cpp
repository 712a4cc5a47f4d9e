// The ring names of processes that died with their sweeper: nobody else would ever remove them.
// A ring is removed only when the process that owns it no longer lives, so that no ring a living
// process reads (or a newcomer made under the same name) is touched.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "transport/AddressMap.h"
#include "transport/RingLayout.h"
#include "transport/TransportQueue.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kRingsSource = "libtransport.AddressMap.removeDeadRings";
constexpr const char kShmDirectory[] = "/dev/shm";
constexpr const char kRingPrefix[] = ".zorv_shm_";

// The local index of a ring's file name, exactly as the transport writes it; false for any other
// name.
bool ringIndex(const char* name, std::uint32_t& index) {
  const std::size_t prefix = sizeof kRingPrefix - 1;
  if (std::string(name).compare(0, prefix, kRingPrefix) != 0) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long i = std::strtoul(name + prefix, &end, 10);
  if (errno != 0 || end == name + prefix || *end != '_' || i >= kMapLocalCapacity) return false;
  const unsigned long q = std::strtoul(end + 1, &end, 10);
  if (errno != 0 || *end != '\0' || q > QT_SIGNAL) return false;
  if (TransportQueue::generateName(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(q)) !=
      std::string("/") + name)
    return false;
  index = static_cast<std::uint32_t>(i);
  return true;
}
}  // namespace

bool AddressMap::removeRingIfDead(const std::string& name, std::uint32_t index) {
  const std::string path = kShmDirectory + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    ::close(fd);
    return false;
  }
  // A ring not finished yet has no owner written; only the process of its index makes it, and
  // the callers know that one to be dead.
  if (static_cast<std::size_t>(held.st_size) >= sizeof(sQueueHeader_t)) {
    void* mapped = ::mmap(nullptr, sizeof(sQueueHeader_t), PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      return false;
    }
    const auto* h = static_cast<const sQueueHeader_t*>(mapped);
    const bool complete = __atomic_load_n(&h->totalSize, __ATOMIC_ACQUIRE) != 0;
    const pid_t owner = __atomic_load_n(&h->ownerPid, __ATOMIC_RELAXED);
    const std::uint32_t ownerIndex = h->ownerIndex;
    ::munmap(mapped, sizeof(sQueueHeader_t));
    if (complete && (ownerIndex != index || processLives(owner, kRingsSource))) {
      ::close(fd);
      return false;
    }
  }
  // Only while the name still names the file looked at.
  struct stat named {};
  const bool same = ::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  ::close(fd);
  if (!same) return false;
  if (::unlink(path.c_str()) != 0) {
    if (errno != ENOENT)
      logText(m_logger, kRingsSource, Logger::SEVERITY_ERROR, m_resources, txt::SHM_REMOVE_FAILED, name.c_str(),
              getErrorString().c_str());
    return false;
  }
  logText(m_logger, kRingsSource, Logger::SEVERITY_DEBUG, m_resources, txt::DEAD_RING_REMOVED, name.c_str(),
          index);
  return true;
}

void AddressMap::removeDeadRings(std::uint32_t index) {
  for (std::uint32_t queue = QT_LOW_LATENCY; queue <= QT_SIGNAL; ++queue)
    removeRingIfDead(TransportQueue::generateName(index, queue), index);
}

void AddressMap::removeAbandonedRings() {
  DIR* directory = ::opendir(kShmDirectory);
  if (!directory) return;
  std::vector<std::pair<std::string, std::uint32_t>> rings;
  while (const dirent* d = ::readdir(directory)) {
    std::uint32_t index = 0;
    if (ringIndex(d->d_name, index)) rings.emplace_back(std::string("/") + d->d_name, index);
  }
  ::closedir(directory);
  for (const auto& ring : rings) {
    // A ring of an entry whose process lives stays, whatever its header says.
    const sLocalEntry_t* e = entry(ring.second);
    if (e && e->state != ME_FREE && processLives(entryProcess(*e), kRingsSource)) continue;
    removeRingIfDead(ring.first, ring.second);
  }
}

}  // namespace libtransport
