#pragma once
// One named POSIX shared-memory object, created or attached and mapped by this process.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/Logger.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

class SharedMemory {
 public:
  SharedMemory(Logger* logger, zorv::ResourceManager* resources);
  // Frees the name copy only: neither unmaps nor removes the object.
  ~SharedMemory() = default;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the object exclusively (mode 0777, zeroed) and maps it. 4 when this instance maps
  // something already or the object exists; 7 on other failures.
  std::uint32_t create(const char* name, std::size_t size, void** address);
  // Opens an existing object and maps size bytes of it. 4 when mapped already, 7 on failure
  // (also when the object holds fewer than size bytes, which would fault on access).
  // With quietWhenGone, an object that is not there (4) or shorter than size (5) is no error
  // worth a log line: the caller expects that it may be retired or made anew meanwhile.
  std::uint32_t attach(const char* name, std::size_t size, void** address, bool quietWhenGone = false);
  // The same for an object whose owner may be leaving: one that is not there is said at debug
  // level only, result 10; every other failure as attach.
  std::uint32_t attachIfThere(const char* name, std::size_t size, void** address);
  // 4 when nothing is mapped, 6 when unmapping fails.
  std::uint32_t detach();
  // Deletes the name. 4 when there is nothing to remove, 6 or 7 on failure.
  std::uint32_t remove(const char* name);
  // Deletes the name of the object this instance maps, while it still names that object: once
  // another process has made a new object under the same name, the name is that process's.
  // Called while mapped. 4 when the name is gone or names another object, 7 on failure.
  std::uint32_t removeOwn();
  // Whether the file "/dev/shm" + name exists.
  bool check(const char* name);

  void* getAddress() const { return m_mapping; }
  std::size_t getSize() const { return m_size; }
  const char* getName() const { return m_name.c_str(); }
  // The file mapped last (its device and inode), so that a caller can tell whether a name it
  // opened elsewhere still names the same object.
  std::uint64_t getDevice() const { return m_device; }
  std::uint64_t getInode() const { return m_inode; }

 private:
  enum class WhenGone { Fail, Retired, Leaving };
  std::uint32_t attachMapping(const char* name, std::size_t size, void** address, WhenGone whenGone);
  void identify(int fd);

  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::string m_name;
  void* m_mapping = nullptr;
  std::size_t m_size = 0;
  // The object mapped, as the file system knows it; its inode cannot be reused while mapped.
  bool m_identified = false;
  dev_t m_device = 0;
  ino_t m_inode = 0;
};

}  // namespace libtransport
