#pragma once
// Settings of the multicast group management: the group table, the shipping-method
// calculator and the peers take their values from one of these.
#include <cstdint>

class Logger;
namespace zorv {
class ResourceManager;
}

namespace pdex {

class Distributor;
class MCGroupManager;

struct BEMSettings {
  Logger* logger = nullptr;
  zorv::ResourceManager* resources = nullptr;
  std::uint32_t ownAddress = 9;
  std::uint32_t crcAddress = 1111;
  // 239.0.0.0 as the word holds it in network byte order.
  std::uint32_t baseGroupAddress = 239;
  // Reports go by UDP bulk, group changes and acknowledgements by TCP low latency.
  Distributor* statisticsDistributor = nullptr;
  Distributor* groupMessageDistributor = nullptr;
  MCGroupManager* groupManager = nullptr;
  std::uint64_t maxGroups = 20;
  float costs = 45.0f;  // degrees
  std::uint64_t maxGroupsInSend = 3;
  std::uint32_t measurementDuration = 1000;  // ms
  std::uint32_t sleepDuration = 500;         // ms
};

}  // namespace pdex
