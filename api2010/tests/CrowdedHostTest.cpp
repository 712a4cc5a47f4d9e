// A host whose address map has no place left, on three simulated hosts with crc on the first: the
// crowd on one host (crc's or another) is made of processes that started their transport as
// federates do before they connect, each a process of its own. A federate program beyond them is
// refused on its own host with the limit in its exception and its log; a federate program in the
// last place connects, joins and exchanges interactions with a federate on a third host.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/tests/TransportTestSupport.h"

using zorv::test::Child;
using zorv::test::currentDir;
using zorv::test::MultiHost;
using zorv::test::readTextFile;
using zorv::test::waitUntil;
using zorv::test::withoutLogLines;
using zorv::test::writeTextFile;

namespace {

const char* const kFirstLight = ZORV_TEST_BINARY_DIR "/bin/first_light_federate";
const char* const kPingPong = ZORV_TEST_BINARY_DIR "/bin/ping_pong_federate";

const char* const kPingPongModule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
    "<modelIdentification><name>PingPong</name><version>1.0</version></modelIdentification>\n"
    "<interactions><interactionClass><name>HLAinteractionRoot</name>\n"
    " <interactionClass><name>Ping</name><sharing>PublishSubscribe</sharing>\n"
    "  <transportation>HLAreliable</transportation><order>Receive</order><parameter><name>Body</name></parameter>\n"
    " </interactionClass>\n"
    " <interactionClass><name>Pong</name><sharing>PublishSubscribe</sharing>\n"
    "  <transportation>HLAreliable</transportation><order>Receive</order><parameter><name>Body</name></parameter>\n"
    " </interactionClass></interactionClass></interactions>\n"
    "</objectModel>\n";

// Waits stand for events; these bound them on a machine busy with much else.
constexpr int kStepMs = 300000;

std::string dir(int n) { return currentDir() + "/host" + std::to_string(n); }

std::string filesStartingWith(const std::string& folder, const std::string& prefix) {
  std::string all;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) == 0) all += readTextFile(folder + "/" + name);
    }
    ::closedir(d);
  }
  return all;
}

// What the crowd's processes tell the test: each one's start (0 while it starts, 1 once it runs,
// else 10 + the start's result), and when each may leave.
struct Crowd {
  std::atomic<int> started[256];
  std::atomic<int> leave[256];
};

// Where the crowd is: crc's host, or another.
class CrowdedHost : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(CrowdedHost, AFederateInTheLastPlaceOfAHostsMapReachesTheOtherHostsAndTheNextIsRefused) {
  const int host = GetParam();
  constexpr int kFar = 3;
  // Places besides the daemon (and crc), one of them for the pinger.
  const int crowdSize = 255 - (host == 1 ? 1 : 0);
  // Members started together, each batch once the one before runs.
  constexpr int kBatch = 32;
  MultiHost hosts(3);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  const std::string home = pdex::test::buildHome();
  std::vector<std::vector<std::string>> env(4);
  for (int n = 1; n <= 3; ++n) {
    ::mkdir(dir(n).c_str(), 0755);
    writeTextFile(dir(n) + "/pdex.cfg", "CRC.ADDRESS=10.213.0.1\nPDEX.CONNECT_TIMEOUT=1000\n");
    // A ponger starved of the processor under the stream of Pings is slow, not lost.
    writeTextFile(dir(n) + "/lrc.cfg",
                  "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=300000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
    env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg"};
  }
  // A program on host n whose output goes to <name>.out in the host's folder.
  auto start = [&](int n, const std::string& name, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> line{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", program};
    line.insert(line.end(), args.begin(), args.end());
    return hosts.spawn(n, "/bin/sh", line, env[n], dir(n));
  };
  auto output = [](int n, const std::string& name) { return readTextFile(dir(n) + "/" + name + ".out"); };

  Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
  Child listening = hosts.fork(1, [] {
    return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, kStepMs) ? 0 : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(kStepMs + 10000));

  Crowd* crowd = ttest::sharedArray<Crowd>(1);
  std::vector<Child> members;
  auto member = [&](int k) {
    const std::string d = dir(host);
    return hosts.fork(host, [d, crowd, k] {
      pdex::test::FederateEndpoint e(d);
      const std::uint32_t rc = e.transport ? e.transport->init(libtransport::AT_LRC) : 99;
      crowd->started[k] = rc == 0 ? 1 : 10 + static_cast<int>(rc);
      if (rc != 0) return static_cast<int>(rc);
      std::vector<std::uint8_t> buffer(1024);
      std::uint32_t length = 0, delivery = 0;
      while (crowd->leave[k].load() == 0) e.receive(buffer, length, delivery, 100);
      return 0;
    });
  };
  for (int first = 0; first < crowdSize; first += kBatch) {
    const int last = std::min(crowdSize, first + kBatch);
    for (int k = first; k < last; ++k) members.push_back(member(k));
    ASSERT_TRUE(waitUntil(
        [&] {
          for (int k = first; k < last; ++k)
            if (crowd->started[k].load() == 0) return false;
          return true;
        },
        kStepMs))
        << "members " << first << " to " << last - 1 << " did not all start";
  }
  for (int k = 0; k < crowdSize; ++k) ASSERT_EQ(1, crowd->started[k].load()) << "member " << k;

  Child refused = start(host, "refused", kFirstLight, {"evoked", "basic"});
  EXPECT_EQ(1, refused.waitExitCode(kStepMs)) << output(host, "refused");
  const std::string limit = "This federate cannot connect: This host's address map is full: its 256 places hold the "
                            "daemon and 255 other abonents (the CRC where it runs, federates, tools), the most one "
                            "host serves; no place is left for this process";
  const std::string said = withoutLogLines(output(host, "refused"));
  EXPECT_NE(std::string::npos, said.find("exception class: RTIinternalError\nexception: " + limit + "\n")) << said;
  EXPECT_NE(std::string::npos, filesStartingWith(dir(host), "lrc_").find(limit)) << filesStartingWith(dir(host), "lrc_");

  // The last of the crowd leaves; the pinger takes its place.
  crowd->leave[crowdSize - 1] = 1;
  ASSERT_EQ(0, members.back().waitExitCode(kStepMs));
  const std::string module = currentDir() + "/pingpong.xml";
  ASSERT_TRUE(writeTextFile(module, kPingPongModule));
  Child ponger = start(kFar, "ponger", kPingPong, {"pong", "Crowd", module, "after"});
  ASSERT_TRUE(waitUntil([&] { return output(kFar, "ponger").find("ready") != std::string::npos; }, kStepMs))
      << output(kFar, "ponger");
  Child pinger = start(host, "pinger", kPingPong, {"ping", "Crowd", "-", "publish-first"});
  EXPECT_EQ(0, pinger.waitExitCode(kStepMs)) << output(host, "pinger");
  EXPECT_EQ(0, ponger.waitExitCode(kStepMs)) << output(kFar, "ponger");
  EXPECT_EQ(0u, withoutLogLines(output(host, "pinger")).find("pong after ")) << output(host, "pinger");
  EXPECT_EQ(0u, withoutLogLines(output(kFar, "ponger")).find("ready\nanswered\npings ")) << output(kFar, "ponger");

  for (int k = 0; k < crowdSize; ++k) crowd->leave[k] = 1;
  for (Child& m : members) {
    if (m.running()) {
      EXPECT_EQ(0, m.waitExitCode(kStepMs));
    }
  }
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

INSTANTIATE_TEST_SUITE_P(CrowdedHost, CrowdedHost, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("CrcsHost") : std::string("AnotherHost");
                         });
