// What the settings of an installed home cost a federate that does not use them: the four service
// groups switched on in lrc.cfg (time management, ownership, save and restore, regions) and the
// MOM offered by crc, against the built-in defaults (all off). On one host, in rounds that take
// the four combinations in turn, so that the machine's load meets each alike:
//   - bench_federate's ping-pong and stream of 64 B interactions and attribute updates
//     (one-way p50 latency, messages per second);
//   - settings_federate's bring-up cycle: create the ambassador, connect, join, resign, disconnect.
// Each figure is the median over the rounds, printed beside the defaults' as a ratio.
//
//   settings_bench [--quick]
//
// Run it in private namespaces as root (bench/run does): it makes its own home and starts crc.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;

namespace {

const char* const kQuietLrc =
    "LRC.LOG_LEVEL_FILE=ОШИБКА\nLRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\nLRC.TRANSPORT_KILL_SLOW_READERS=НЕТ\n"
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";
const char* const kServicesOn =
    "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n"
    "RTI_SERVICES.USE_SAVE_RESTORE=ДА\nRTI_SERVICES.USE_DDM=ДА\n";
const char* const kQuietCrc = "CRC.LOG_LEVEL_FILE=НЕ_ВЫВОДИТЬ\nCRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\n";

struct Setting {
  const char* name;
  bool services;
  bool mom;
};
const Setting kSettings[4] = {
    {"defaults (all off)", false, false},
    {"four service groups on", true, false},
    {"MOM offered", false, true},
    {"both", true, true},
};

// Figures of one run: name -> value.
using Figures = std::map<std::string, double>;

bool makeHome(const std::string& home) {
  ::mkdir(home.c_str(), 0755);
  ::mkdir((home + "/bin").c_str(), 0755);
  ::mkdir((home + "/conf").c_str(), 0755);
  for (const char* program : {"pdex", "shmsweep", "crc"})
    if (::symlink((std::string(ZORV_BENCH_HOME "/bin/") + program).c_str(), (home + "/bin/" + program).c_str()) != 0)
      return false;
  if (::symlink(ZORV_BENCH_HOME "/resources", (home + "/resources").c_str()) != 0 ||
      ::symlink(ZORV_BENCH_HOME "/lib", (home + "/lib").c_str()) != 0)
    return false;
  return zorv::test::writeTextFile(home + "/conf/pdex.cfg", "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\n") &&
         zorv::test::writeTextFile(home + "/conf/lrc-off.cfg", kQuietLrc) &&
         zorv::test::writeTextFile(home + "/conf/lrc-on.cfg", std::string(kQuietLrc) + kServicesOn) &&
         zorv::test::writeTextFile(home + "/conf/crc.cfg", kQuietCrc);
}

// One program with its output in <dir>/<out>.
Child spawn(const std::string& home, const std::string& dir, const std::string& program,
            const std::vector<std::string>& args, const std::string& out, bool services) {
  std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" > \"" + dir + "/" + out + "\" 2>&1", program};
  all.insert(all.end(), args.begin(), args.end());
  return Child::spawn("/bin/sh", all,
                      {"ZORV_HOME=" + home, "PDEX_CONFIG=", "CRC_CONFIG=",
                       "LRC_CONFIG=" + home + (services ? "/conf/lrc-on.cfg" : "/conf/lrc-off.cfg")},
                      dir);
}

// crc, then the pong federate, the ping federate, then the bring-up cycles. Empty on failure
// (the reason in `failure`).
Figures runOnce(const std::string& home, const std::string& dir, const Setting& s, int pings, int stream, int cycles,
                std::string& failure) {
  Figures figures;
  ::mkdir(dir.c_str(), 0755);
  Child crc = spawn(home, dir, home + "/bin/crc", {"--capabilities", s.mom ? "0x3" : "0x1"}, "crc.out", false);
  if (!zorv::test::waitUntil([&] { return zorv::test::readTextFile(dir + "/crc.out").find("crc: ready") != std::string::npos; },
                             20000)) {
    failure = "crc did not come up: " + zorv::test::readTextFile(dir + "/crc.out");
    crc.kill();
    return {};
  }
  Child pong = spawn(home, dir, ZORV_BENCH_FEDERATE, {"pong", ZORV_BENCH_FOM, "evoked"}, "pong.out", s.services);
  Child ping = spawn(home, dir, ZORV_BENCH_FEDERATE,
                     {"ping", ZORV_BENCH_FOM, "evoked", std::to_string(pings), std::to_string(stream), "10",
                      "interaction,attribute"},
                     "ping.out", s.services);
  const int pingExit = ping.waitExitCode(10 * 60 * 1000);
  if (pingExit < 0) ping.kill();
  if (pong.waitExitCode(pingExit == 0 ? 30000 : 1000) < 0) pong.kill();
  std::istringstream lines(zorv::test::readTextFile(dir + "/ping.out"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, channel;
    unsigned size = 0;
    double p50 = 0, p99 = 0, rate = 0, lost = 0;
    if (words >> word >> channel >> size >> p50 >> p99 >> rate >> lost && word == "figure" && size == 64) {
      figures[channel + " p50 us"] = p50;
      figures[channel + " msg/s"] = rate;
    }
  }
  Child cycle = spawn(home, dir, ZORV_BENCH_SETTINGS_FEDERATE, {ZORV_BENCH_FOM, std::to_string(cycles)}, "cycle.out",
                      s.services);
  const int cycleExit = cycle.waitExitCode(10 * 60 * 1000);
  if (cycleExit < 0) cycle.kill();
  double seconds = 0;
  const std::string cycleOut = zorv::test::readTextFile(dir + "/cycle.out");
  if (cycleExit == 0 && std::sscanf(cycleOut.c_str(), "bringup %lf", &seconds) == 1) figures["bring-up ms"] = seconds * 1000;
  crc.signal(SIGTERM);
  if (crc.waitExitCode(10000) < 0) crc.kill();
  if (pingExit != 0 || cycleExit != 0 || figures.size() != 5) {
    failure = "ping exit " + std::to_string(pingExit) + ", cycle exit " + std::to_string(cycleExit) + "\n--- ping:\n" +
              zorv::test::readTextFile(dir + "/ping.out") + "--- cycle:\n" + cycleOut;
    return {};
  }
  // The daemon leaves once alone; the next run starts from an empty host.
  zorv::test::waitUntil([] { return ::access("/dev/shm/.zorv_map", F_OK) != 0; }, 10000);
  return figures;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      std::fprintf(stderr, "usage: settings_bench [--quick]\n");
      return 2;
    }
  }
  const int rounds = quick ? 3 : 9;
  const int pings = quick ? 2000 : 10000, stream = quick ? 10000 : 50000, cycles = quick ? 2 : 5;
  zorv::test::ScratchDir scratch("settings-bench");
  const std::string home = scratch.file("home");
  if (!makeHome(home)) {
    std::fprintf(stderr, "cannot make a home in %s\n", scratch.path().c_str());
    return 1;
  }
  std::printf("Settings benchmark: what a federate that uses none of them pays for the four service\n"
              "groups switched on (lrc.cfg) and for the MOM offered (crc), on one host, evoked callbacks,\n"
              "reliable 64 B; median of %d rounds, each round taking the four settings in turn.\n",
              rounds);
  std::fflush(stdout);
  std::vector<std::map<std::string, std::vector<double>>> all(4);
  int run = 0;
  for (int round = 0; round < rounds; ++round)
    for (int s = 0; s < 4; ++s) {
      std::string failure;
      const Figures f = runOnce(home, scratch.file("run" + std::to_string(run++)), kSettings[s], pings, stream, cycles,
                                failure);
      if (f.empty()) {
        std::printf("FAILED (%s): %s\n", kSettings[s].name, failure.c_str());
        return 1;
      }
      for (const auto& [name, value] : f) all[s][name].push_back(value);
    }
  std::printf("\n%-20s", "median");
  for (const Setting& s : kSettings) std::printf(" | %-22s", s.name);
  std::printf("\n");
  for (const auto& [name, values] : all[0]) {
    const double base = median(values);
    std::printf("%-20s | %22.2f", name.c_str(), base);
    for (int s = 1; s < 4; ++s) {
      const double m = median(all[s][name]);
      std::printf(" | %12.2f (%5.2fx)", m, base > 0 ? m / base : 0);
    }
    std::printf("\n");
  }
  std::printf("(a ratio above 1 is a cost for latency and bring-up, a ratio below 1 a cost for msg/s)\n");
  // The spread says how much of a ratio the machine's noise can make.
  std::printf("\n%-20s", "lowest - highest");
  for (const Setting& s : kSettings) std::printf(" | %-22s", s.name);
  std::printf("\n");
  for (const auto& [name, values] : all[0]) {
    std::printf("%-20s", name.c_str());
    for (int s = 0; s < 4; ++s) {
      const std::vector<double>& v = all[s][name];
      std::printf(" | %10.2f - %9.2f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    }
    std::printf("\n");
  }
  return 0;
}
