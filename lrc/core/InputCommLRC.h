#pragma once
// The input thread of a federate: reads every message of the process's rings in place,
// rebuilds it and hands it to the LRC's dispatch, with timing statistics per queue kind.
#include <atomic>
#include <cstdint>

#include "runtime/linux_gates.h"

class Logger;

namespace zorv {

class FederateStack;
class ResourceManager;

class InputCommLRC {
 public:
  explicit InputCommLRC(FederateStack* stack);
  // Stops reading and logs the statistics.
  ~InputCommLRC();
  InputCommLRC(const InputCommLRC&) = delete;
  InputCommLRC& operator=(const InputCommLRC&) = delete;

  // Whether a thread runs afterwards.
  bool startReadingInput();
  void stopReadingInput();
  bool isReading() const { return m_running.load(); }

  void setStatisticsLevel(unsigned level) { m_statisticsLevel = level; }
  void logStatistics();
  bool getStatisticsSummary(unsigned& count, unsigned& bulkCount, unsigned& average, unsigned& maximum,
                            unsigned& minimum, unsigned& bulkAverage, unsigned& bulkMaximum, unsigned& bulkMinimum);
  std::uint32_t readTimeoutUs() const { return m_readTimeout; }

 private:
  struct Timing {
    unsigned count = 0;
    std::uint64_t minimum = 1000000;
    std::uint64_t maximum = 0;
    std::uint64_t total = 0;
    void add(std::uint64_t elapsed);
  };

  static void ReadQueues(void* self);
  void readQueues();
  void readOne(std::uint32_t queueType);

  OsThreadId m_thread = 0;
  std::atomic<bool> m_running{false};
  std::uint32_t m_readTimeout = 1000000;
  FederateStack* m_stack;
  Logger* m_logger;
  ResourceManager* m_strings;
  unsigned m_statisticsLevel = 0;
  Timing m_fast;
  Timing m_bulk;
};

}  // namespace zorv
