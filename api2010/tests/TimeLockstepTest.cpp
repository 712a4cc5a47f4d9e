// Federate programs (built as users build them, linked with hlalink alone) advancing in
// lockstep through crc: two and three federates, each regulating and constrained with
// lookahead 1, take 1,000 steps with time advance requests or next message requests, with float
// and integer time, on one host and across two simulated hosts. Every grant is at the time
// requested, and no federate is granted a time before each other federate has asked for at
// least that time (otherwise the others' times and lookaheads would not allow it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;

namespace {

const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/time_federate";
constexpr long long kSteps = 1000;

FederationConfig timeConfig() {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
  return config;
}

// What one federate wrote: its requests and grants, each with the time and the monotonic
// clock reading.
struct Steps {
  std::vector<std::pair<long long, long long>> requests;
  std::vector<std::pair<long long, long long>> grants;
  bool done = false;
};

Steps parse(const std::string& output) {
  Steps steps;
  std::istringstream in(output);
  std::string word;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long time = 0, ns = 0;
    fields >> word;
    if (word == "request" && fields >> time >> ns) steps.requests.emplace_back(time, ns);
    if (word == "grant" && fields >> time >> ns) steps.grants.emplace_back(time, ns);
    if (word == "done") steps.done = true;
  }
  return steps;
}

// The checks every lockstep run makes on the outputs of its federates.
void checkLockstep(const std::map<std::string, std::string>& outputs) {
  std::map<std::string, Steps> all;
  for (const auto& [name, output] : outputs) all[name] = parse(output);
  for (const auto& [name, steps] : all) {
    EXPECT_TRUE(steps.done) << name << ":\n" << outputs.at(name);
    ASSERT_EQ(static_cast<std::size_t>(kSteps), steps.requests.size()) << name;
    ASSERT_EQ(static_cast<std::size_t>(kSteps), steps.grants.size()) << name;
    for (long long i = 0; i < kSteps; ++i) {
      ASSERT_EQ(i + 1, steps.requests[i].first) << name;
      ASSERT_EQ(i + 1, steps.grants[i].first) << name << " was granted another time than it asked for";
    }
  }
  // A grant at t needs every other federate to have asked for t already: before that its
  // time plus lookahead 1 stays at or below t.
  for (const auto& [name, steps] : all)
    for (const auto& [other, theirs] : all) {
      if (other == name) continue;
      for (long long i = 0; i < kSteps; ++i)
        ASSERT_LT(theirs.requests[i].second, steps.grants[i].second)
            << name << " was granted " << i + 1 << " before " << other << " asked for it";
    }
}

struct Case {
  const char* label;
  int federates;
  const char* mode;      // tar | nmr
  const char* time;      // float | integer
  const char* delivery;  // evoked | immediate
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.label; }

class TimeLockstep : public ::testing::TestWithParam<Case> {};

TEST_P(TimeLockstep, EveryGrantAtTheRequestedTimeAndNeverAheadOfTheOthers) {
  const Case& c = GetParam();
  Federation federation(timeConfig());
  ASSERT_TRUE(federation.startCrc());
  std::vector<std::string> names;
  for (int i = 0; i < c.federates; ++i) names.push_back(std::string(1, static_cast<char>('a' + i)));
  std::string members;
  for (const std::string& name : names) members += (members.empty() ? "" : "+") + name;
  for (const std::string& name : names)
    federation.start(name, kFederate,
                     {c.delivery, "Lockstep", zorv::test::kRestaurantFom, c.time, name, members, c.mode,
                      std::to_string(kSteps), "1"});
  std::map<std::string, std::string> outputs;
  for (const std::string& name : names) {
    EXPECT_EQ(0, federation.finish(name, 120000)) << federation.output(name);
    outputs[name] = federation.output(name);
  }
  checkLockstep(outputs);
}

INSTANTIATE_TEST_SUITE_P(
    OneHost, TimeLockstep,
    ::testing::Values(Case{"TwoWithTarFloat", 2, "tar", "float", "evoked"},
                      Case{"ThreeWithTarInteger", 3, "tar", "integer", "immediate"},
                      Case{"TwoWithNmrInteger", 2, "nmr", "integer", "immediate"},
                      Case{"ThreeWithNmrFloat", 3, "nmr", "float", "evoked"}),
    caseName);

// ---- two simulated hosts ----

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

TEST(TimeLockstepAcrossHosts, TwoFederatesOnTwoHostsAdvanceInLockstep) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  const std::string home = pdex::test::buildHome();
  auto dir = [](int n) { return cwd() + "/host" + std::to_string(n); };
  std::vector<std::vector<std::string>> env(3);
  for (int n = 1; n <= 2; ++n) {
    ::mkdir(dir(n).c_str(), 0755);
    zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                              "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\n"
                              "PDEX.CONNECT_TIMEOUT=1000\n");
    zorv::test::writeTextFile(dir(n) + "/lrc.cfg",
                              "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n");
    env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg"};
  }
  Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
  Child listening = hosts.fork(1, [] {
    return zorv::test::waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000)
               ? 0
               : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(15000));

  const std::vector<std::string> names{"a", "b"};
  std::vector<Child> federates;
  for (int n = 1; n <= 2; ++n) {
    const std::string& name = names[n - 1];
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", kFederate,
                                  "immediate", "Lockstep", zorv::test::kRestaurantFom, "float", name, "a+b",
                                  "tar", std::to_string(kSteps), "1"};
    federates.push_back(hosts.spawn(n, "/bin/sh", args, env[n], dir(n)));
  }
  std::map<std::string, std::string> outputs;
  for (int n = 1; n <= 2; ++n) {
    const std::string out = dir(n) + "/" + names[n - 1] + ".out";
    EXPECT_EQ(0, federates[n - 1].waitExitCode(180000)) << zorv::test::readTextFile(out);
    outputs[names[n - 1]] = zorv::test::readTextFile(out);
  }
  checkLockstep(outputs);
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

}  // namespace
