// Whether waiting threads may look instead of sleeping: the count of runnable threads read from
// /proc/loadavg, and the answer on a machine whose cores all have work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "transport/IdleCores.h"

using libtransport::runnableThreads;

TEST(IdleCores, RunnableThreadsAreReadFromTheFourthFieldOnly) {
  struct Case {
    const char* text;
    int length;  // -1: the whole text
    int expected;
  };
  const Case cases[] = {
      {"0.50 0.40 0.30 3/512 1234\n", -1, 3},
      {"12.07 9.91 8.00 27/1380 41234\n", -1, 27},
      {"0.50 0.40 0.30 3/512", 17, 3},   // exactly up to the slash
      {"0.50 0.40 0.30 3/512", 16, -1},  // one byte short: no slash
      {"0.50 0.40 0.30 3/512", 15, -1},  // no count at all
      {"0.50 0.40 0.30 /512 1", -1, -1},
      {"0.50 0.40 3/512 1234", -1, -1},  // an average missing
      {"0.50  0.40 0.30 3/512", -1, -1},
      {"0.50 0.40 0.30 3 /512", -1, -1},
      {"0.50 0.40 0.30 -3/512", -1, -1},
      {"0.50 0.40 0.30 123456789012/5", -1, -1},  // beyond any machine, and beyond an int
      {"", -1, -1},
      {"loadavg", -1, -1},
  };
  for (const Case& c : cases) {
    const std::uint32_t length = c.length < 0 ? static_cast<std::uint32_t>(std::strlen(c.text)) : c.length;
    EXPECT_EQ(c.expected, runnableThreads(c.text, length)) << '"' << c.text << "\" " << length;
  }
}

TEST(IdleCores, NoLookingWhileEveryCoreHasWork) {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  ASSERT_GT(cores, 0);
  std::atomic<bool> busy{true};
  std::vector<std::thread> threads;
  for (long i = 0; i < 2 * cores; ++i)
    threads.emplace_back([&busy] {
      volatile unsigned long x = 0;
      while (busy.load(std::memory_order_relaxed)) x = x + 1;
    });
  const bool told = zorv::test::waitUntil(
      [] { return !libtransport::spinningPays(); }, 10000);
  busy = false;
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(told);
}
