#pragma once
// Helpers of the transport tests: a logger with the transport's texts, memory shared with
// forked children, direct views of ring objects, and a formatted address-map file.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "transport/AddressMap.h"
#include "transport/RingLayout.h"
#include "transport/SharedMemory.h"
#include "transport/TransportSettings.h"

namespace ttest {

// A logger whose file takes debug records, and the transport's string file.
struct Log {
  explicit Log(const char* name = "transport");
  Logger logger;
  zorv::ResourceManager texts;
  std::string contents() const;
  bool contains(const std::string& text) const { return contents().find(text) != std::string::npos; }
};

// Anonymous memory that forked children share with the test process.
template <typename T>
T* sharedArray(std::size_t n) {
  void* p = mmap(nullptr, sizeof(T) * n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return new (p) T[n]();
}

// A second mapping of a ring object, to look at or damage its header and frames.
class RingView {
 public:
  RingView(Log& log, std::uint32_t index, std::uint32_t queue);
  ~RingView();
  libtransport::sQueueHeader_t* header() const { return static_cast<libtransport::sQueueHeader_t*>(m_shm.getAddress()); }
  unsigned char* data() const { return static_cast<unsigned char*>(m_shm.getAddress()) + libtransport::kQueueHeaderSize; }

 private:
  libtransport::SharedMemory m_shm;
};

// An address map mapped over a formatted file, with the own entry chosen by the test.
class TestMap : public libtransport::AddressMap {
 public:
  TestMap(const libtransport::TransportSettings& settings, Log& log, std::uint8_t ownIndex);
  ~TestMap();

 private:
  libtransport::SharedMemory m_file;
};

// Creates and formats /.zorv_map (header capacities and size); false on failure.
bool formatMapFile(Log& log);

// A message of `length` bytes whose every byte follows from (seed, index), and its check.
void fillPattern(unsigned char* data, std::size_t length, std::uint64_t seed);
bool checkPattern(const unsigned char* data, std::size_t length, std::uint64_t seed);

}  // namespace ttest
