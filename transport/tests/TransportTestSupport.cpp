/*
 * Gives the transport tests a file logger, mappings of shared memory objects and reproducible
 * message bytes. formatMapFile has to succeed before a TestMap is built, since TestMap attaches to
 * /.zorv_map and does not create it. fillPattern and checkPattern step through the same state
 * sequence, so a receiver needs just the seed and length to verify a message.
 */
#include "transport/tests/TransportTestSupport.h"

#include <cstring>

#include "tests/support/ScratchDir.h"
#include "transport/TransportQueue.h"

namespace ttest {

using namespace libtransport;

Log::Log(const char* name) : logger(Logger::PROGRAMM_GENERIC, name) {
  texts.initialise("transport_strings.res");
  logger.setLogLevelFile(Logger::SEVERITY_DEBUG);
}

std::string Log::contents() const { return zorv::test::readTextFile(std::string(logger.getName()) + ".log"); }

// Attaches twice because the full size is known only from the ring's own header: the first mapping
// covers the header alone, and totalSize must be read before detach ends that mapping. If the
// first attach fails, the second is not tried.
RingView::RingView(Log& log, std::uint32_t index, std::uint32_t queue) : m_shm(&log.logger, &log.texts) {
  std::string name = TransportQueue::generateName(index, queue);
  void* address = nullptr;
  if (m_shm.attach(name.c_str(), kQueueHeaderSize, &address) != 0) return;
  std::size_t total = static_cast<sQueueHeader_t*>(address)->totalSize;
  m_shm.detach();
  m_shm.attach(name.c_str(), total, &address);
}

RingView::~RingView() { m_shm.detach(); }

TestMap::TestMap(const TransportSettings& settings, Log& log, std::uint8_t ownIndex)
    : AddressMap(nullptr, settings, &log.logger, &log.texts), m_file(&log.logger, &log.texts) {
  void* address = nullptr;
  if (m_file.attach("/.zorv_map", kMapFileSize, &address) != 0) return;
  if (!mapSections(address, kMapFileSize)) return;
  setOwnIndex(ownIndex);
  initStatistics();
}

TestMap::~TestMap() { m_file.detach(); }

bool formatMapFile(Log& log) {
  SharedMemory shm(&log.logger, &log.texts);
  void* address = nullptr;
  if (shm.create("/.zorv_map", kMapFileSize, &address) != 0) return false;
  auto* header = static_cast<sMapHeader_t*>(address);
  header->localCapacity = kMapLocalCapacity;
  header->remoteCapacity = kMapRemoteCapacity;
  header->hostCapacity = kMapHostCapacity;
  header->federationCapacity = kMapFederationCapacity;
  header->totalSize = kMapFileSize;
  shm.detach();
  return true;
}

namespace {
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}
}  // namespace

void fillPattern(unsigned char* data, std::size_t length, std::uint64_t seed) {
  // mix(0) is 0, so without the +1 seed 0 would give a first block of zeros, the same as untouched
  // memory.
  std::uint64_t state = mix(seed + 1);
  for (std::size_t i = 0; i < length; i += 8) {
    state = mix(state + i);
    // The last block may be partial: length 20 copies 8, 8 and then 4 bytes, which keeps the write
    // inside the buffer.
    std::size_t n = length - i < 8 ? length - i : 8;
    std::memcpy(data + i, &state, n);
  }
}

bool checkPattern(const unsigned char* data, std::size_t length, std::uint64_t seed) {
  std::uint64_t state = mix(seed + 1);
  for (std::size_t i = 0; i < length; i += 8) {
    state = mix(state + i);
    std::size_t n = length - i < 8 ? length - i : 8;
    if (std::memcmp(data + i, &state, n) != 0) return false;
  }
  return true;
}

}  // namespace ttest
