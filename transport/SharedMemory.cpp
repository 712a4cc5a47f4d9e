/*
 * Creates, attaches, maps and deletes one named POSIX shared-memory object per instance. m_mapping
 * decides what may be called: create and the attach calls need it null, detach and removeOwn need
 * it set. Both ways in open a descriptor, map it, record the object's device and inode through
 * identify, close the descriptor and only then set m_mapping. removeOwn compares that record with
 * what the name stands for now, so it has to run before detach.
 */
#include "transport/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "transport/TransportTypes.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kCreateSource = "libtransport.SharedMemory.create";
const char* const kAttachSource = "libtransport.SharedMemory.attach";
const char* const kDetachSource = "libtransport.SharedMemory.detach";
const char* const kRemoveSource = "libtransport.SharedMemory.remove";
const char* const kCheckSource = "libtransport.SharedMemory.check";
}  // namespace

SharedMemory::SharedMemory(Logger* logger, zorv::ResourceManager* resources)
    : m_logger(logger), m_resources(resources) {}

std::uint32_t SharedMemory::create(const char* name, std::size_t size, void** address) {
  if (m_mapping) return RC_EXISTS;
  // The length is kept because detach must hand munmap the same size. A failed attempt leaves the
  // new name and size behind, but m_mapping stays null, so the instance still counts as unmapped.
  m_size = size;
  m_name = name;
  int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0777);
  if (fd < 0) {
    if (errno == EEXIST) return RC_EXISTS;
    logText(m_logger, kCreateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_CREATE_FAILED,
            name, getErrorString().c_str());
    return RC_SYSTEM_ERROR;
  }
  // The creation mode was narrowed by the file-creation mask.
  if (fchmod(fd, 0777) != 0)
    logText(m_logger, kCreateSource, Logger::SEVERITY_INFORMATION, m_resources, txt::SHM_CHMOD_FAILED,
            name, getErrorString().c_str());
  // A new object has length zero, and the bytes it grows by read as zero. TransportQueue builds on
  // that: a zero total-size word tells an attacher that the ring is not ready.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    logText(m_logger, kCreateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_RESIZE_FAILED,
            name, getErrorString().c_str());
    ::close(fd);
    // O_EXCL proved the object to be this call's own, so its name may be deleted. Left in place it
    // would make the next create of the name answer RC_EXISTS.
    remove(name);
    return RC_SYSTEM_ERROR;
  }
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    logText(m_logger, kCreateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_MAP_FAILED,
            name, getErrorString().c_str());
    ::close(fd);
    remove(name);
    return RC_SYSTEM_ERROR;
  }
  // identify needs the open descriptor, the mapping does not: it outlives the close below, which
  // is why a failed close is only a warning.
  identify(fd);
  if (::close(fd) != 0)
    logText(m_logger, kCreateSource, Logger::SEVERITY_WARNING, m_resources, txt::SHM_CLOSE_FAILED);
  m_mapping = mapping;
  *address = mapping;
  return RC_SUCCESS;
}

std::uint32_t SharedMemory::attach(const char* name, std::size_t size, void** address, bool quietWhenGone) {
  return attachMapping(name, size, address, quietWhenGone ? WhenGone::Retired : WhenGone::Fail);
}

std::uint32_t SharedMemory::attachIfThere(const char* name, std::size_t size, void** address) {
  return attachMapping(name, size, address, WhenGone::Leaving);
}

// Shared body of attach and attachIfThere; whenGone only changes how an absent or short object is
// told. An absent one gives RC_SYSTEM_ERROR and a log line for Fail, a silent RC_EXISTS for
// Retired, and RC_GONE with a debug line for Leaving.
std::uint32_t SharedMemory::attachMapping(const char* name, std::size_t size, void** address, WhenGone whenGone) {
  if (m_mapping) return RC_EXISTS;
  m_size = size;
  m_name = name;
  const bool quietWhenGone = whenGone == WhenGone::Retired;
  int fd = shm_open(name, O_RDWR, 0);
  if (fd < 0 && errno == ENOENT && whenGone != WhenGone::Fail) {
    // A leaving owner lets go of the name before it is gone itself: no fault of anyone's.
    if (whenGone == WhenGone::Leaving)
      logText(m_logger, kAttachSource, Logger::SEVERITY_DEBUG, m_resources, txt::SHM_OPEN_FAILED, name,
              getErrorString().c_str());
    return whenGone == WhenGone::Leaving ? RC_GONE : RC_EXISTS;
  }
  if (fd < 0) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_OPEN_FAILED,
            name, getErrorString().c_str());
    return RC_SYSTEM_ERROR;
  }
  // Bytes mapped past the end of the object fault on access, so refuse an object that is
  // shorter than asked for (a creator may not have sized it yet).
  struct stat st {};
  // Only Retired takes this quiet way out. Asked for 8192 bytes of an object holding 4096, it
  // answers RC_NO_ROOM, while Fail and Leaving go on to the logged RC_SYSTEM_ERROR below.
  if (quietWhenGone && fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < size) {
    ::close(fd);
    return RC_NO_ROOM;
  }
  if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_TOO_SMALL, name,
            static_cast<unsigned long>(st.st_size), static_cast<unsigned long>(size));
    ::close(fd);
    return RC_SYSTEM_ERROR;
  }
  // The object may be longer than size: only its first size bytes are mapped, which lets
  // TransportQueue look at a ring's header before it knows the ring's length.
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_MAP_FAILED,
            name, getErrorString().c_str());
    ::close(fd);
    return RC_SYSTEM_ERROR;
  }
  identify(fd);
  if (::close(fd) != 0)
    logText(m_logger, kAttachSource, Logger::SEVERITY_WARNING, m_resources, txt::SHM_CLOSE_FAILED);
  m_mapping = mapping;
  *address = mapping;
  return RC_SUCCESS;
}

std::uint32_t SharedMemory::detach() {
  if (!m_mapping) return RC_EXISTS;
  // On failure m_mapping is kept, so the instance still counts as mapped and refuses a new create
  // or attach.
  if (munmap(m_mapping, m_size) != 0) {
    logText(m_logger, kDetachSource, Logger::SEVERITY_WARNING, m_resources, txt::SHM_UNMAP_FAILED,
            m_name.c_str(), getErrorString().c_str());
    return RC_RELEASE_FAILED;
  }
  m_mapping = nullptr;
  // Name, size, device and inode stay readable after detach; clearing this flag keeps removeOwn
  // from relying on them.
  m_identified = false;
  return RC_SUCCESS;
}

void SharedMemory::identify(int fd) {
  struct stat st {};
  m_identified = fstat(fd, &st) == 0;
  m_device = st.st_dev;
  m_inode = st.st_ino;
}

// Opens the name afresh and unlinks it only if it leads to the mapped object. If this instance
// maps inode 12 and the name now leads to inode 15, the answer is RC_EXISTS and the name stays.
std::uint32_t SharedMemory::removeOwn() {
  if (!m_mapping || !m_identified) return RC_EXISTS;
  int fd = shm_open(m_name.c_str(), O_RDONLY, 0);
  if (fd < 0) return RC_EXISTS;
  struct stat st {};
  // Inode numbers are unique only within one device, so both must match.
  const bool same = fstat(fd, &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
  ::close(fd);
  if (!same) return RC_EXISTS;
  if (shm_unlink(m_name.c_str()) != 0) {
    // The name can vanish between the open above and the unlink, which counts as nothing to
    // remove.
    if (errno == ENOENT) return RC_EXISTS;
    logText(m_logger, kRemoveSource, Logger::SEVERITY_ERROR, m_resources, txt::SHM_REMOVE_FAILED, m_name.c_str(),
            getErrorString().c_str());
    return RC_SYSTEM_ERROR;
  }
  return RC_SUCCESS;
}

// Works on the name alone, whatever this instance maps. Processes that have the object mapped keep
// their memory; only new opens by that name stop finding it.
std::uint32_t SharedMemory::remove(const char* name) {
  int fd = shm_open(name, O_RDONLY, 0);
  if (fd < 0) return RC_EXISTS;
  if (::close(fd) != 0) {
    logText(m_logger, kRemoveSource, Logger::SEVERITY_ERROR, m_resources, txt::SHM_CLOSE_TEST_FAILED,
            name, getErrorString().c_str());
    return RC_RELEASE_FAILED;
  }
  if (shm_unlink(name) != 0) {
    logText(m_logger, kRemoveSource, Logger::SEVERITY_ERROR, m_resources, txt::SHM_REMOVE_FAILED, name,
            getErrorString().c_str());
    return RC_SYSTEM_ERROR;
  }
  return RC_SUCCESS;
}

// The name brings its own slash: "/x" is looked up as "/dev/shm/x". Absence is an ordinary answer
// and is not logged, other stat failures are logged and also give false.
bool SharedMemory::check(const char* name) {
  std::string path = std::string("/dev/shm") + name;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT)
    logText(m_logger, kCheckSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_CHECK_FAILED,
            path.c_str(), getErrorString().c_str());
  return false;
}

}  // namespace libtransport
