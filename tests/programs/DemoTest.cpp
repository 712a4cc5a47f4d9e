// The restaurant demo: tools/run-demo as the README starts it, on what the README's main job
// builds, and its three federates on three simulated hosts, on the demo's own object model in the
// repository.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/HostName.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::readTextFile;
using zorv::test::waitUntil;

namespace {

const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/restaurant_federate";
const char* const kRoles[3] = {"kitchen", "waiter", "customer"};

const char* const kModule = ZORV_TEST_SOURCE_DIR "/tools/demo/RestaurantDemo.xml";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What a folder holds, each path below it relative to it.
std::vector<std::string> entries(const std::string& dir, const std::string& prefix = "") {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    found.push_back(prefix + name);
    const std::vector<std::string> below = entries(dir + "/" + name, prefix + name + "/");
    found.insert(found.end(), below.begin(), below.end());
  }
  ::closedir(d);
  return found;
}

// The lines each role must have printed: what it saw, in the classes it subscribed.
struct Seen {
  const char* role;
  std::vector<std::string> lines;
};
const std::vector<Seen> kSeen{
    {"kitchen",
     {"registered Soda \"Cola\" and Soda \"HLA", "received HLAinteractionRoot.CustomerTransactions.OrderTaken (no",
      "received HLAinteractionRoot.CustomerTransactions.CustomerLeaves", "deleted \"Cola\"",
      "0 discovered, 0 values reflected, 2 interactions received, 0 removed: everything arrived",
      "destroyed the federation"}},
    {"waiter",
     {"discovered HLAobjectRoot.Food.Drink.Soda \"Cola\"", "Flavor = Cola", "Flavor = Orange", "NumberCups = 2",
      "received HLAinteractionRoot.CustomerTransactions.FoodServed.MainCourseServed; ",
      "TemperatureOk: entree ok, vegetables ok/not ok", "TimelinessOk: on time",
      "received HLAinteractionRoot.CustomerTransactions.CustomerPays (no parameters)", "removed \"Cola\" (drunk)",
      "2 discovered, 4 values reflected, 4 interactions received, 1 removed: everything arrived"}},
    {"customer",
     {"discovered HLAobjectRoot.Employee.Waiter \"Alice\"", "discovered HLAobjectRoot.Food.Drink \"Cola\"",
      "reflected Cola: NumberCups = 2", "reflected Alice: State = CalculatingBill",
      "received HLAinteractionRoot.CustomerTransactions.FoodServed (no parameters)", "removed \"Cola\" (drunk)",
      "3 discovered, 7 values reflected, 1 interactions received, 1 removed: everything arrived"}},
};

void expectAccounts(const std::vector<std::string>& outputs) {
  for (std::size_t i = 0; i < kSeen.size(); ++i)
    for (const std::string& line : kSeen[i].lines)
      EXPECT_EQ(count(outputs[i], line), 1u) << kSeen[i].role << " lacks: " << line << "\n" << outputs[i];
  for (const std::string& out : outputs) EXPECT_EQ(count(out, "PROBLEM"), 0u) << out;
  // The unnamed soda is known to the others by the name the kitchen's side gave it.
  const std::string registered = "registered Soda \"Cola\" and Soda \"";
  const std::size_t at = outputs[0].find(registered);
  ASSERT_NE(at, std::string::npos) << outputs[0];
  const std::size_t start = at + registered.size();
  const std::string name = outputs[0].substr(start, outputs[0].find('"', start) - start);
  EXPECT_EQ(name.rfind("HLA", 0), 0u) << name;
  EXPECT_EQ(count(outputs[1], "discovered HLAobjectRoot.Food.Drink.Soda \"" + name + "\""), 1u) << outputs[1];
  EXPECT_EQ(count(outputs[2], "discovered HLAobjectRoot.Food.Drink \"" + name + "\""), 1u) << outputs[2];
}

}  // namespace

namespace {
class RunDemo : public testing::TestWithParam<bool> {};
}  // namespace

// The main job of the README runs, tells what each federate saw, and leaves nothing in the
// temporary folder or in /dev/shm; on a host whose name resolves and on one whose name resolves
// to nothing, where the address taken serves the demo's host alone and nobody says it.
TEST_P(RunDemo, RunsTheRestaurantAndLeavesNothingBehind) {
  std::string error;
  ASSERT_TRUE(zorv::test::useOwnHostName(GetParam(), &error)) << error;
  const std::string tmp = cwd() + "/tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
  const std::string out = cwd() + "/demo.out";
  Child demo = Child::spawn("/bin/sh",
                            {"-c", "exec \"$0\" \"$1\" >\"$2\" 2>&1", ZORV_TEST_SOURCE_DIR "/tools/run-demo",
                             ZORV_TEST_BINARY_DIR, out},
                            {"TMPDIR=" + tmp}, cwd());
  ASSERT_EQ(demo.waitExitCode(180000), 0) << readTextFile(out);
  const std::string text = readTextFile(out);
  std::vector<std::string> outputs;
  for (const char* role : kRoles) {
    // Each account is printed in one piece, its lines starting with the role.
    std::string mine;
    for (std::size_t at = text.find(std::string(role) + ":"); at != std::string::npos;
         at = text.find("\n" + std::string(role) + ":", at + 1))
      mine += text.substr(at, text.find('\n', at + 1) - at) + "\n";
    outputs.push_back(mine);
  }
  expectAccounts(outputs);
  EXPECT_NE(text.find("demo: 3 federates, every registration, update, interaction and removal arrived."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("left in /dev/shm after everyone stopped: 0 files"), std::string::npos) << text;
  EXPECT_EQ(entries(tmp), std::vector<std::string>{});
  const std::string took = "this host takes 127.0.0.1, which serves a federation on this host alone";
  EXPECT_EQ(0u, count(text, took)) << text;
}

INSTANTIATE_TEST_SUITE_P(HostName, RunDemo, testing::Bool(), zorv::test::hostNameCase);

namespace {

// The pieces of the one-line shell command that follows a marker in the README, split at " && ".
std::vector<std::string> commandAfter(const std::string& marker) {
  std::istringstream lines(readTextFile(ZORV_TEST_SOURCE_DIR "/README.md"));
  std::string line;
  while (std::getline(lines, line) && line != marker) {
  }
  std::string command;
  if (!std::getline(lines, line) || line != "```sh" || !std::getline(lines, command)) return {};
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t next = command.find(" && ", at);
    pieces.push_back(command.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 4;
  }
  return pieces;
}

}  // namespace

// The main job's build step makes what the demo runs on and none of the tests: the demo runs on
// a build folder that holds only what that step makes (the build graph's files below home/ and
// bin/, linked from this build).
TEST(MainJob, ItsBuildMakesWhatTheDemoRunsOnAndNoTest) {
  const std::vector<std::string> pieces = commandAfter("<!-- the main job -->");
  ASSERT_GE(pieces.size(), 3u) << "no main job in README.md";
  EXPECT_EQ(pieces[pieces.size() - 3], "cmake -S . -B build -G Ninja");
  EXPECT_EQ(pieces.back(), "tools/run-demo");
  const std::string build = pieces[pieces.size() - 2];
  const std::string prefix = "cmake --build build --target ";
  ASSERT_EQ(build.rfind(prefix, 0), 0u) << build;
  const std::string target = build.substr(prefix.size());
  ASSERT_EQ(target.find(' '), std::string::npos) << build;
  if (::access(ZORV_TEST_BINARY_DIR "/build.ninja", F_OK) != 0 || ::access(ZORV_TEST_NINJA, X_OK) != 0)
    GTEST_SKIP() << "the build graph is read with ninja, and this build is not ninja's";

  const std::string graph = cwd() + "/graph.dot";
  Child query = Child::spawn("/bin/sh", {"-c", "exec \"$0\" -C \"$1\" -t graph \"$2\" >\"$3\" 2>&1", ZORV_TEST_NINJA,
                                         ZORV_TEST_BINARY_DIR, target, graph});
  ASSERT_EQ(query.waitExitCode(60000), 0) << readTextFile(graph);
  std::set<std::string> made;
  const std::string text = readTextFile(graph);
  for (std::size_t at = text.find("label=\""); at != std::string::npos; at = text.find("label=\"", at + 1)) {
    const std::size_t start = at + 7;
    const std::string path = text.substr(start, text.find('"', start) - start);
    if (path.rfind("home/", 0) == 0 || path.rfind("bin/", 0) == 0) made.insert(path);
  }
  for (const std::string& path : made)
    EXPECT_EQ(path.find("_tests"), std::string::npos) << "the main job builds a test: " << path;
  // The README puts its share of the build's steps at about 30 %.
  auto steps = [&](const std::string& of) {
    const std::string listed = cwd() + "/commands-" + of;
    Child list = Child::spawn("/bin/sh", {"-c", "exec \"$0\" -C \"$1\" -t commands \"$2\" >\"$3\" 2>&1", ZORV_TEST_NINJA,
                                          ZORV_TEST_BINARY_DIR, of, listed});
    EXPECT_EQ(list.waitExitCode(60000), 0) << readTextFile(listed);
    const std::string text = readTextFile(listed);
    return static_cast<double>(std::count(text.begin(), text.end(), '\n'));
  };
  const double share = steps(target) / steps("all");
  EXPECT_NE(readTextFile(ZORV_TEST_SOURCE_DIR "/README.md").find("about 30 % of the build's"), std::string::npos);
  EXPECT_GT(share, 0.25);
  EXPECT_LT(share, 0.35);
  // The programs of the demo: its federate and crc, which it starts, and what their transports
  // start, the daemon and the sweeper (a federation on one host runs without them, so the run
  // below would not miss them).
  for (const char* program : {"bin/restaurant_federate", "home/bin/crc", "home/bin/pdex", "home/bin/shmsweep"})
    EXPECT_EQ(made.count(program), 1u) << program << " is not built by " << build;

  const std::string only = cwd() + "/only";
  ASSERT_EQ(::mkdir(only.c_str(), 0755), 0);
  for (const std::string& path : made) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      ::mkdir((only + "/" + path.substr(0, slash)).c_str(), 0755);
    ASSERT_EQ(::symlink((std::string(ZORV_TEST_BINARY_DIR "/") + path).c_str(), (only + "/" + path).c_str()), 0)
        << path;
  }
  const std::string tmp = cwd() + "/tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
  const std::string out = cwd() + "/demo.out";
  Child demo = Child::spawn("/bin/sh", {"-c", "exec \"$0\" \"$1\" >\"$2\" 2>&1", ZORV_TEST_SOURCE_DIR "/tools/run-demo",
                                        only, out},
                            {"TMPDIR=" + tmp}, cwd());
  ASSERT_EQ(demo.waitExitCode(180000), 0) << readTextFile(out);
  EXPECT_NE(readTextFile(out).find("demo: 3 federates, every registration, update, interaction and removal arrived."),
            std::string::npos)
      << readTextFile(out);
}

// The same evening with crc and the kitchen on host 1, the waiter on host 2 and the customer on
// host 3: every update, interaction and deletion crosses the daemons.
TEST(RestaurantAcrossHosts, EveryFederateOnItsOwnHostSeesTheWholeEvening) {
  MultiHost hosts(3);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  auto dir = [](int n) { return cwd() + "/host" + std::to_string(n); };
  std::vector<std::vector<std::string>> env(4);
  for (int n = 1; n <= 3; ++n) {
    ::mkdir(dir(n).c_str(), 0755);
    ASSERT_TRUE(zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                                          "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\n"
                                          "PDEX.TCP_SOCKET_ATTEMPTS=25\nPDEX.CONNECT_TIMEOUT=1000\n"));
    ASSERT_TRUE(zorv::test::writeTextFile(dir(n) + "/lrc.cfg", "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n"));
    ASSERT_TRUE(zorv::test::writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n"));
    env[n] = {"ZORV_HOME=" ZORV_TEST_HOME, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
              "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
  }
  Child crc = hosts.spawn(1, ZORV_TEST_HOME "/bin/crc", {}, env[1], dir(1));
  Child listening = hosts.fork(1, [] {
    return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(15000));

  std::vector<Child> federates;
  for (int n = 1; n <= 3; ++n)
    federates.push_back(hosts.spawn(n, "/bin/sh",
                                    {"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/out\" 2>&1", kFederate,
                                     kRoles[n - 1], kModule},
                                    env[n], dir(n)));
  std::vector<std::string> outputs;
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(0, federates[n - 1].waitExitCode(120000)) << readTextFile(dir(n) + "/out");
    outputs.push_back(readTextFile(dir(n) + "/out"));
  }
  expectAccounts(outputs);
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}
