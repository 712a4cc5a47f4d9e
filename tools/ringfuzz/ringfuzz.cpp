// ringfuzz — puts random messages into the rings of the running federates of this host, to see
// that a federate survives whatever a local process writes to it: it must drop what it cannot
// use, and go on with what its federation sends it.
//
//   ringfuzz [--seed N] [--messages N] [--seconds S] [--federate H]... [--wait MS]
//
// It starts the transport as an "other" abonent (so it waits for a CRC), waits up to --wait ms
// (10000 by default) for a joined federate, and then, until it has sent --messages messages
// (10000 by default) or --seconds have passed, sends to each joined federate in turn (only
// those named with --federate, when given). Most messages are made to rebuild as their type
// would: a 12-byte header of a type the federate-side dispatch handles, with a source it may
// believe or not, and a body made of the pieces message bodies are made of (counts, handles,
// strings, bytes); the rest are plain random bytes. Answers (monitoring requests draw some) are
// read and thrown away. The same seed sends the same messages. Exit status: 0 after the run, 1
// when the transport does not start or no federate comes, 2 for a wrong command line.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "messages/RTImessage.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ZorvHome.h"
#include "transport/AddressMap.h"
#include "transport/RTITransport.h"

using namespace libtransport;

namespace {

// Rebuilds only; it never sends.
class RebuildOnly : public zorv::RTImessageFactory {
 public:
  RebuildOnly() : RTImessageFactory(nullptr, nullptr, nullptr, true, true) {}

 protected:
  unsigned putToFederate(const char*, unsigned, unsigned, unsigned, unsigned, unsigned) override { return 0; }
  unsigned putToFederates(const char*, unsigned, std::vector<unsigned>&, unsigned, unsigned, unsigned) override {
    return 0;
  }
  unsigned putToAbonent(const char*, unsigned, const sAbonentID_t&, unsigned, unsigned) override { return 0; }
  unsigned putToAbonents(const char*, unsigned, std::vector<sAbonentID_t>&, unsigned, unsigned) override { return 0; }
};

// Types that federates send each other, and the CRC's types, whose handlers check their sender.
const unsigned kFederateTypes[] = {26, 70, 71, 87, 88, 89, 91, 92, 94, 95, 127, 128, 129, 130, 131, 132, 133, 136,
                                   140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 180, 187, 189, 191,
                                   193, 195, 197, 199, 201, 203};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : m_random(seed) {}

  unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(m_random() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

  // A header and a body: what the federate's input thread reads.
  std::vector<unsigned char> message(std::uint32_t federation, const std::vector<std::uint32_t>& federates) {
    std::vector<unsigned char> out;
    if (chance(15)) {
      out.resize(below(300));
      for (auto& b : out) b = static_cast<unsigned char>(m_random());
      return out;
    }
    const unsigned type = chance(60) ? kFederateTypes[below(sizeof kFederateTypes / sizeof kFederateTypes[0])]
                                     : 1 + below(213);
    put16(out, type);
    put16(out, chance(70) ? static_cast<unsigned>(0x600C & m_random()) : static_cast<unsigned>(m_random()));
    put16(out, chance(85) ? federation : below(8));
    const unsigned federate =
        chance(60) && !federates.empty() ? federates[below(static_cast<unsigned>(federates.size()))]
        : chance(50)                     ? below(10)
                                         : (chance(50) ? 65535u : static_cast<unsigned>(m_random()));
    put16(out, federate);
    put32(out, chance(70) ? 0 : static_cast<std::uint32_t>(m_random()));
    // Time-stamped messages carry 12 more header bytes and a time: sometimes they are there.
    if (chance(30)) {
      for (int i = 0; i < 12; ++i) out.push_back(static_cast<unsigned char>(chance(60) ? 0 : m_random()));
      put32(out, 8);
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(chance(50) ? 0 : m_random()));
    }
    const unsigned pieces = below(14);
    for (unsigned i = 0; i < pieces; ++i) piece(out);
    return out;
  }

 private:
  void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
  void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  // One of the pieces message bodies are made of.
  void piece(std::vector<unsigned char>& out) {
    switch (below(8)) {
      case 0:  // a count or a small value
        put32(out, below(6));
        break;
      case 1:  // an object handle: producing federate << 16 | number
        put32(out, (1 + below(6)) << 16 | (1 + below(6)));
        break;
      case 2:  // a class, attribute or parameter handle
        put32(out, chance(50) ? below(12) : ((1 + below(8)) << 16 | (1 + below(6))));
        break;
      case 3:
        put32(out, static_cast<std::uint32_t>(m_random()));
        break;
      case 4: {  // a string in the wire form: byte count with its NUL, UTF-8, NUL
        const unsigned n = below(12);
        put16(out, n + 1);
        for (unsigned k = 0; k < n; ++k) out.push_back(static_cast<unsigned char>('a' + below(26)));
        out.push_back(0);
        break;
      }
      case 5: {  // a length that may or may not hold
        put32(out, chance(50) ? below(64) : static_cast<std::uint32_t>(m_random()));
        break;
      }
      case 6:  // a flag byte
        out.push_back(static_cast<unsigned char>(m_random()));
        break;
      default: {  // a run of bytes
        const unsigned n = below(40);
        for (unsigned k = 0; k < n; ++k) out.push_back(static_cast<unsigned char>(m_random()));
        break;
      }
    }
  }

  std::mt19937_64 m_random;
};

struct Target {
  sAbonentID_t abonent;
  sFederateID_t federate;
};

// The joined federates of this host, in index order.
std::vector<Target> joinedFederates(RTITransport& transport, const std::set<std::uint32_t>& wanted) {
  std::vector<Target> out;
  std::vector<sRemoteMapEntry_t> local;
  AddressMap* map = transport.getAddressMapPtr();
  if (!map || map->getLocalAbonents(local) != RC_SUCCESS) return out;
  for (const sRemoteMapEntry_t& e : local) {
    if (e.state != ME_FEDERATE_JOINED) continue;
    if (!wanted.empty() && !wanted.count(e.federateId.federate)) continue;
    out.push_back(Target{e.id, e.federateId});
  }
  return out;
}

bool number(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned long long messages = 10000, seconds = 0, waitMs = 10000;
  std::set<std::uint32_t> wanted;
  for (int i = 1; i < argc; ++i) {
    unsigned long long v = 0;
    const bool hasValue = i + 1 < argc && number(argv[i + 1], v);
    if (std::strcmp(argv[i], "--seed") == 0 && hasValue)
      seed = v;
    else if (std::strcmp(argv[i], "--messages") == 0 && hasValue)
      messages = v;
    else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
      seconds = v;
    else if (std::strcmp(argv[i], "--wait") == 0 && hasValue)
      waitMs = v;
    else if (std::strcmp(argv[i], "--federate") == 0 && hasValue && v <= 0xFFFF)
      wanted.insert(static_cast<std::uint32_t>(v));
    else {
      std::fprintf(stderr,
                   "usage: ringfuzz [--seed N] [--messages N] [--seconds S] [--federate H]... [--wait MS]\n");
      return 2;
    }
    ++i;
  }
  if (zorv::reportUnsetZorvHome("ringfuzz")) return 1;
  Logger logger(Logger::PROGRAMM_GENERIC, "ringfuzz");
  logger.setLogLevelConsole(Logger::SEVERITY_ERROR);
  zorv::ConfigurationManager configuration(Logger::PROGRAMM_LRC, &logger, nullptr);
  configuration.read(true);
  RTITransport transport(&logger, &configuration);
  const std::uint32_t rc = transport.init(AT_OTHER);
  if (rc != RC_SUCCESS) {
    std::fprintf(stderr, "ringfuzz: the transport did not start (result %u)\n", rc);
    return 1;
  }

  std::vector<Target> targets;
  const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while ((targets = joinedFederates(transport, wanted)).empty() && std::chrono::steady_clock::now() < waitUntil)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (targets.empty()) {
    std::fprintf(stderr, "ringfuzz: no joined federate on this host\n");
    return 1;
  }
  std::vector<std::uint32_t> federates;
  for (const Target& t : targets) federates.push_back(t.federate.federate);
  std::printf("ringfuzz: seed %llu, %zu federates\n", seed, targets.size());
  std::fflush(stdout);

  Generator generate(seed);
  RebuildOnly factory;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  unsigned long long sent = 0, rebuilt = 0, refused = 0, answers = 0;
  std::vector<unsigned char> in(1 << 20);
  for (unsigned long long n = 0; n < messages; ++n) {
    if (seconds != 0 && std::chrono::steady_clock::now() > end) break;
    const Target& t = targets[n % targets.size()];
    // Most tries are made to rebuild as their type would; a few that do not go too.
    std::vector<unsigned char> bytes;
    for (int attempt = 0; attempt < 8; ++attempt) {
      bytes = generate.message(t.federate.federation, federates);
      std::unique_ptr<zorv::RTImessage> made(
          bytes.size() >= 2 ? factory.rebuild(bytes.data(), static_cast<unsigned>(bytes.size()), t.abonent) : nullptr);
      if (made && made->valid()) {
        ++rebuilt;
        break;
      }
      if (generate.chance(20)) break;
    }
    const std::uint32_t queue = generate.chance(60) ? QT_LOW_LATENCY : QT_BULK;
    const std::uint32_t delivery = generate.chance(80) ? DT_RELIABLE : DT_BEST_EFFORT;
    const std::uint32_t put = transport.putMessage(bytes.data(), static_cast<std::uint32_t>(bytes.size()), t.abonent,
                                                   delivery, queue, 100000);
    if (put == RC_SUCCESS)
      ++sent;
    else
      ++refused;
    // What the federates answer is read and dropped, so that no answer waits for room.
    std::uint32_t type = 0;
    while (transport.waitForMessage(0, type) == RC_SUCCESS) {
      std::uint32_t length = 0, got = 0, needed = 0;
      sAbonentID_t from;
      if (transport.getMessage(in.data(), static_cast<std::uint32_t>(in.size()), length, got, from, type, 0,
                               needed) != RC_SUCCESS)
        break;
      ++answers;
    }
  }
  std::printf("ringfuzz: %llu messages sent (%llu rebuild as their type), %llu refused, %llu answers read\n", sent,
              rebuilt, refused, answers);
  return 0;
}
