// Time-managed federates that begin together, between federate programs of both interfaces (the
// home's headers, their library alone) through crc: federates started together that each ask for
// regulation and constraint while the others may already advance, in federations of the float and
// the integer time, of the 2000 interface's time library and of a time class of the program's own
// (also one that keeps fewer digits than a double); a member that joins while the others
// advance; a regulator beside crc that comes to a federate on another host which advances as fast
// as it can, also while crc reads nothing; and two regulators with lookahead 0 advancing in
// lockstep by each kind of request, on one host and across two. No federate is given a time-stamped message at or below its grant.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::currentDir;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const k2010 = ZORV_TEST_BINARY_DIR "/bin/together_federate";
const char* const k2000 = ZORV_TEST_BINARY_DIR "/bin/together2000_federate";
const char* const kOwn2000 = ZORV_TEST_BINARY_DIR "/bin/together_own2000_federate";

// The warning of an LRC that was handed a time-stamped message behind its grant.
const char* const kLateWarning = "came after this federate was granted";

// The Dock model's Boat and Bell, time-stamp ordered, in the 2010 form.
const char* const kDock2010 = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Dock</name><type>FOM</type><version>1.0</version>
 <purpose>Boats and the time-stamped Bell of the tests of federates that begin together</purpose></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Boat</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Mark</name><dataType>HLAunicodeString</dataType><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
 </objectClass>
</objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Bell</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation>
  <order>TimeStamp</order><parameter><name>Ring</name><dataType>HLAunicodeString</dataType></parameter>
 </interactionClass>
</interactionClass></interactions>
</objectModel>
)";

// Generous for a machine at a load of 30.
constexpr int kWaitMs = 180000;

bool is2010(const char* program) { return std::string(program) == k2010; }

// The document in the form of the program that creates the federation.
std::string documentFor(const char* program) { return is2010(program) ? kDock2010 : a2000::dockDocument2000(); }

// The number after a head on the first line that holds it; -1 when there is none.
long valueAfter(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + head.size());
}

// The lines of crc's log that hold a text.
std::string linesWith(const std::string& log, const std::string& text) {
  std::string out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) out += line + "\n";
  return out;
}

// One federate of a scenario: its program, and whether it joins while the others advance.
struct Member {
  const char* program;
  bool late = false;
  // Environment entries for its process.
  std::vector<std::string> env = {};
  // Its steps; 0: the row's.
  int steps = 0;
};

struct Start {
  const char* label;
  std::vector<Member> members;
  bool integer = false;  // the 2010 creator makes the federation with HLAinteger64Time
  int steps = 20;
  // The simulated host of each member, crc on host 1; empty: everything on one host.
  std::vector<int> hosts = {};
};

void PrintTo(const Start& row, std::ostream* out) { *out << row.label; }

// crc and the federates of one host at information level, the federates' warnings on their
// output: a message behind a grant is said there.
FederationConfig infoLevel() {
  FederationConfig config;
  config.lrc =
      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
      "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n"
      "LRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n";
  return config;
}

// Simulated hosts, each with a folder of its own under a base folder holding its configuration;
// crc on host 1, with every message it reads in its log; the others give crc's host up only after
// 30 s without data. With lrcLog the federates log at information level into their host's folder.
class SimulatedHosts {
 public:
  explicit SimulatedHosts(int count = 2, const std::string& base = currentDir(), bool lrcLog = false)
      : hosts(count), m_base(base) {
    if (!hosts.ok()) return;
    home = pdex::test::buildHome();
    env.resize(count + 1);
    for (int n = 1; n <= count; ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                                "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=150\n"
                                "PDEX.CONNECT_TIMEOUT=1000\nPDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
      zorv::test::writeTextFile(dir(n) + "/lrc.cfg",
                                "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                                "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n" +
                                    std::string(lrcLog ? "LRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n" : ""));
      zorv::test::writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
      env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
                "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
    }
  }
  ~SimulatedHosts() {
    if (crc.pid() > 0) {
      crc.signal(SIGTERM);
      crc.waitExitCode(10000);
    }
  }

  std::string dir(int n) const { return m_base + "/host" + std::to_string(n); }

  // crc on host 1, serving once its daemon listens on both TCP ports.
  bool startCrc() {
    crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
    Child listening = hosts.fork(1, [] {
      return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 20000) ? 0 : 1;
    });
    return listening.waitExitCode(30000) == 0;
  }

  // A program on host n whose output goes to <name>.out in the host's folder.
  Child start(int n, const std::string& name, const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> line{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", program};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<std::string> e = env[n];
    e.insert(e.end(), extraEnv.begin(), extraEnv.end());
    return hosts.spawn(n, "/bin/sh", line, e, dir(n));
  }
  std::string output(int n, const std::string& name) const {
    return zorv::test::readTextFile(dir(n) + "/" + name + ".out");
  }
  // crc's log, joined.
  std::string crcLog() const { return logs(1, "crc_"); }
  // The log files on host n whose names begin with prefix, joined.
  std::string logs(int n, const std::string& prefix) const {
    return zorv::test::readFilesStartingWith(dir(n), prefix);
  }

  MultiHost hosts;
  std::string home;
  std::vector<std::vector<std::string>> env;
  Child crc;

 private:
  std::string m_base;
};

// One run of the scenario on one host: the federates started together each write their figure;
// late: the messages that came at or below a grant, over all of them; -1 when a federate failed.
struct Outcome {
  long late = 0;
  bool failed = false;
  std::string outputs;
  // Messages in order that print (six digits) at or below the grant they came after, and the
  // members that became regulating at a time off the whole numbers (behind another's grant).
  long asPrinted = 0;
  long placedBetween = 0;
  // Each member's output, in the row's order.
  std::vector<std::string> each;
};

// Checks of a run's outcome made while its folders are still there: a failure keeps them.
using Check = std::function<void(const Outcome&)>;

// The arguments of member i of a row.
std::vector<std::string> memberArgs(const Start& row, std::size_t i, const std::string& federationName,
                                    const std::string& document, const std::string& peers) {
  const Member& m = row.members[i];
  const std::string name = "f" + std::to_string(i);
  std::vector<std::string> args{federationName, i == 0 ? document : "-", name, m.late ? name : peers,
                                std::to_string(m.steps ? m.steps : row.steps), "1", "tar",
                                m.late ? "late" : "together"};
  if (row.integer) args.push_back("integer");
  return args;
}

std::string peersOf(const Start& row) {
  std::string peers;
  for (std::size_t i = 0; i < row.members.size(); ++i)
    if (!row.members[i].late) peers += (peers.empty() ? "" : ",") + ("f" + std::to_string(i));
  return peers;
}

// Member i's figure from its output and exit code, added to the outcome.
void judge(const Start& row, std::size_t i, int code, const std::string& out, Outcome& outcome) {
  const std::string name = "f" + std::to_string(i);
  outcome.outputs += name + " (exit " + std::to_string(code) + "):\n" + out;
  outcome.each.push_back(out);
  const long late = valueAfter(out, " late ");
  if (code != 0 || late < 0 || out.find(kLateWarning) != std::string::npos) outcome.failed = true;
  if (late > 0) outcome.late += late;
  if (const long printed = valueAfter(out, "as printed: "); printed > 0) outcome.asPrinted += printed;
  const std::size_t at = out.find("regulating at ");
  if (at != std::string::npos) {
    const double t = std::strtod(out.c_str() + at + 14, nullptr);
    if (t != std::floor(t)) ++outcome.placedBetween;
  }
  // One that joins mid-run hears the others: they still advanced when it came.
  if (row.members[i].late && valueAfter(out, " bells ") <= 0) {
    outcome.failed = true;
    outcome.outputs += name + " came after the others had ended\n";
  }
}

// The scenario with each member on the simulated host the row gives it, crc on host 1. The folder
// of a run that went wrong is kept with every log of the run.
Outcome runAcrossHosts(const Start& row, const std::string& federationName, const Check& check) {
  Outcome outcome;
  int count = 1;
  for (int n : row.hosts) count = std::max(count, n);
  // Kept only where the run went wrong, whatever runs before it found.
  char folder[] = "/tmp/zorv-start-hosts-XXXXXX";
  if (!::mkdtemp(folder)) {
    outcome.failed = true;
    outcome.outputs = "no folder";
    return outcome;
  }
  const std::string base = folder;
  // Whatever way the run ends: the folder goes, unless it tells what went wrong.
  struct Folder {
    const std::string& base;
    const Outcome& outcome;
    ~Folder() {
      // TIME_START_KEEP_ALL keeps every run's folder, to read how a run that went right went.
      const bool keepAll = std::getenv("TIME_START_KEEP_ALL") != nullptr;
      if (keepAll) std::cout << "[ kept     ] " << base << std::endl;
      const bool telling = outcome.failed || outcome.late != 0 || ::testing::Test::HasFailure();
      if (!keepAll && (!telling || !zorv::test::keepFailed(base))) zorv::test::removeTree(base);
    }
  } kept{base, outcome};
  SimulatedHosts h(count, base, true);
  if (!h.hosts.ok()) {
    outcome.failed = true;
    outcome.outputs = "no hosts: " + h.hosts.error();
    return outcome;
  }
  const std::string document = h.dir(row.hosts[0]) + "/dock.xml";
  zorv::test::writeTextFile(document, documentFor(row.members.front().program));
  if (!h.startCrc()) {
    outcome.failed = true;
    outcome.outputs = "crc did not start";
    return outcome;
  }
  // The federates end before the hosts.
  {
    const std::string peers = peersOf(row);
    std::vector<Child> federates;
    for (std::size_t i = 0; i < row.members.size(); ++i) {
      const Member& m = row.members[i];
      if (m.late &&
          !waitUntil([&] { return h.output(row.hosts[0], "f0").find("regulating at") != std::string::npos ||
                                  !federates[0].running(); },
                     kWaitMs))
        break;
      federates.push_back(h.start(row.hosts[i], "f" + std::to_string(i), m.program,
                                  memberArgs(row, i, federationName, document, peers), m.env));
    }
    for (std::size_t i = 0; i < federates.size(); ++i) {
      const int code = federates[i].waitExitCode(kWaitMs);
      judge(row, i, code, h.output(row.hosts[i], "f" + std::to_string(i)), outcome);
    }
    if (outcome.failed || outcome.late != 0 || outcome.asPrinted != 0)
      outcome.outputs += "in " + base + "; crc's regulations:\n" + linesWith(h.crcLog(), "regulat");
    if (check) check(outcome);
  }
  return outcome;
}

Outcome runTogether(const Start& row, const std::string& federationName, const Check& check = {}) {
  if (!row.hosts.empty()) return runAcrossHosts(row, federationName, check);
  Outcome outcome;
  Federation federation(infoLevel());
  if (!federation.startCrc()) {
    outcome.failed = true;
    outcome.outputs = "crc did not start";
    return outcome;
  }
  const std::string document = federation.file("dock.xml");
  zorv::test::writeTextFile(document, documentFor(row.members.front().program));
  const std::string peers = peersOf(row);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < row.members.size(); ++i) {
    const Member& m = row.members[i];
    const std::string name = "f" + std::to_string(i);
    if (m.late) {
      // It joins once the first federate is under way.
      if (!federation.waitFor("f0", "regulating at", kWaitMs)) break;
    }
    federation.start(name, m.program, memberArgs(row, i, federationName, document, peers), m.env);
    names.push_back(name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int code = federation.finish(names[i], kWaitMs);
    judge(row, i, code, federation.output(names[i]), outcome);
  }
  if (outcome.failed || outcome.late != 0 || outcome.asPrinted != 0)
    outcome.outputs += "in " + federation.file("") + "; crc's regulations:\n" + linesWith(federation.crcLog(), "regulat");
  // Failed while the federation's folder is still there, so that it is kept with its logs.
  if (outcome.late != 0) ADD_FAILURE() << "late: the folders named below are kept";
  if (check) check(outcome);
  return outcome;
}

class StartTogether : public ::testing::TestWithParam<Start> {};

// Federates started together each ask for regulation (lookahead 1) and constraint while the
// others may already advance, publish and subscribe, register a boat, and then 20 times update it
// and ring the Bell at their time plus 1 and ask for an advance there: nobody gets a message at or
// below its grant.
TEST_P(StartTogether, NoFederateIsGivenAMessageAtOrBelowItsGrant) {
  const Start& row = GetParam();
  const Outcome outcome = runTogether(row, "Together");
  EXPECT_FALSE(outcome.failed) << outcome.outputs;
  EXPECT_EQ(0, outcome.late) << outcome.outputs;
}

const std::vector<std::string> kCoarse = {"OWN_TIME_GRAIN=1e-9"};
// Steps of federates that go on until one that joins mid-run is done.
constexpr int kUntilDone = 10000000;

INSTANTIATE_TEST_SUITE_P(
    Rows, StartTogether,
    ::testing::Values(Start{"ThreeFederates2010", {{k2010}, {k2010}, {k2010}}},
                      Start{"TwoFederates2010IntegerTime", {{k2010}, {k2010}}, true},
                      Start{"ThreeFederates2000", {{k2000}, {k2000}, {k2000}}},
                      Start{"ThreeFederates2000OwnTime", {{kOwn2000}, {kOwn2000}, {kOwn2000}}},
                      Start{"ThreeFederates2000OwnCoarseTime",
                            {{kOwn2000, false, kCoarse}, {kOwn2000, false, kCoarse}, {kOwn2000, false, kCoarse}}},
                      // The two advance until the one that joins has advanced 40 times.
                      Start{"TwoFederatesAndOneThatJoinsMidRun2010", {{k2010}, {k2010}, {k2010, true, {}, 40}}, false,
                            kUntilDone},
                      Start{"TwoFederatesAndOneThatJoinsMidRun2000OwnTime",
                            {{kOwn2000}, {kOwn2000}, {kOwn2000, true, {}, 40}}, false, kUntilDone}),
    [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.label); });

// ---- a regulator placed behind a grant at 1 ----

// Two federates that begin together, where one (f0) is granted its first advance, to 1, before the
// other (f1) asks for regulation, and asks for its next only once f1 regulates (the order the
// race of federates that enable at about the same moment takes now and then on a busy machine):
// f1 is placed where its messages, at its time plus 1, come after 1, and f0 takes them after that
// grant and before its next. In float time that is the least double
// whose sum with 1 rounds above 1 (1.1102230246251568e-16), so f1's first messages carry
// 1.0000000000000002, which a program printing six digits shows as 1; a time class that keeps
// fewer digits, or calls such times equal to 1, starts f1 at 1 instead (its floor).
struct GrantAtOne {
  const char* label;
  const char* program;
  std::vector<std::string> env;  // both members'
  const char* regulatingAt;      // f1's "regulating at" line
  bool justPastOne;              // f0 takes f1's first messages at 1.0000000000000002
  std::vector<int> hosts = {};
};

void PrintTo(const GrantAtOne& row, std::ostream* out) { *out << row.label; }

class BehindAGrantAtOne : public ::testing::TestWithParam<GrantAtOne> {};

TEST_P(BehindAGrantAtOne, TheLaterRegulatorsMessagesComeAfterTheGrantInOrder) {
  const GrantAtOne& row = GetParam();
  std::vector<std::string> lead = row.env, follow = row.env;
  lead.push_back("TOGETHER_SHAPE=leadone");
  follow.push_back("TOGETHER_SHAPE=follow");
  const Start start{row.label, {{row.program, false, lead}, {row.program, false, follow}}, false, 20, row.hosts};
  runTogether(start, "AtOne", [&](const Outcome& outcome) {
    ASSERT_EQ(2u, outcome.each.size()) << outcome.outputs;
    const std::string& f0 = outcome.each[0];
    const std::string& f1 = outcome.each[1];
    SCOPED_TRACE(outcome.outputs);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(0, outcome.late) << "nothing at or below a grant, nothing in receive order once constrained";
    EXPECT_EQ(std::string::npos, f0.find(kLateWarning));
    EXPECT_NE(std::string::npos, f0.find("regulating at 0\n"));
    EXPECT_NE(std::string::npos, f1.find(std::string("regulating at ") + row.regulatingAt + "\n"));
    EXPECT_GT(valueAfter(f0, " bells "), 0) << "f1's Bells reached f0";
    // The path that looks like a message at the grant: just past it, and in order.
    const bool looksAtGrant = f0.find("1.0000000000000002 after 1)") != std::string::npos;
    EXPECT_EQ(row.justPastOne, looksAtGrant);
  });
}

const std::vector<std::string> kLooseEquality = {"OWN_TIME_EQUAL_WITHIN=1e-9"};
const char* const kLeastPastZero = "1.1102230246251568e-16";

INSTANTIATE_TEST_SUITE_P(
    Rows, BehindAGrantAtOne,
    ::testing::Values(GrantAtOne{"Federates2010", k2010, {}, kLeastPastZero, true},
                      GrantAtOne{"Federates2000", k2000, {}, kLeastPastZero, true},
                      GrantAtOne{"Federates2000OwnTime", kOwn2000, {}, kLeastPastZero, true},
                      GrantAtOne{"Federates2000OwnCoarseTime", kOwn2000, kCoarse, "1", false},
                      GrantAtOne{"Federates2000OwnTimeOfLooseEquality", kOwn2000, kLooseEquality, "1", false},
                      GrantAtOne{"Federates2010TheFirstOnAHostApart", k2010, {}, kLeastPastZero, true, {2, 1}},
                      GrantAtOne{"Federates2000OwnTimeOfLooseEqualityOnHostsApart", kOwn2000, kLooseEquality, "1",
                                 false, {2, 3}}),
    [](const ::testing::TestParamInfo<GrantAtOne>& info) { return std::string(info.param.label); });

// The figures: many runs of each row beside busy loops, crc and the federates at information
// level, on one host and across simulated hosts. Run by hand (--gtest_also_run_disabled_tests);
// TIME_START_RUNS sets the runs per row (100), TIME_START_BUSY the busy loops (8), and
// TIME_START_ROWS chooses rows by words of their labels. The folders of a run that went wrong are
// kept (ZORV_TEST_KEEP gathers them).
TEST(StartTogetherFigures, DISABLED_ManyRunsBesideBusyLoops) {
  const char* runsText = std::getenv("TIME_START_RUNS");
  const char* busyText = std::getenv("TIME_START_BUSY");
  const int runs = runsText ? std::atoi(runsText) : 100;
  const int busy = busyText ? std::atoi(busyText) : 8;
  // The busy loops first, before any thread.
  std::vector<Child> loops;
  for (int i = 0; i < busy; ++i)
    loops.push_back(Child::fork([] {
      for (volatile unsigned long n = 0;; n = n + 1) {
      }
      return 0;
    }));
  // The labels of rows made below, kept apart so that they stay where the rows point.
  std::deque<std::string> labels;
  std::vector<Start> rows = {
      Start{"three 2010 federates", {{k2010}, {k2010}, {k2010}}},
      Start{"three 2000 federates", {{k2000}, {k2000}, {k2000}}},
      Start{"three 2000 federates, own time", {{kOwn2000}, {kOwn2000}, {kOwn2000}}},
      Start{"two 2010 and one that joins mid-run", {{k2010}, {k2010}, {k2010, true, {}, 40}}, false, kUntilDone},
      Start{"two 2010 federates", {{k2010}, {k2010}}},
      Start{"two 2000 federates", {{k2000}, {k2000}}},
      Start{"a 2010 and a 2000 federate", {{k2010}, {k2000}}},
      Start{"two 2010 federates, one beside crc", {{k2010}, {k2010}}, false, 20, {1, 2}},
      Start{"two 2000 federates, one beside crc", {{k2000}, {k2000}}, false, 20, {2, 1}},
      Start{"two 2010 federates on hosts of their own", {{k2010}, {k2010}}, false, 20, {2, 3}},
      Start{"two 2000 federates on hosts of their own", {{k2000}, {k2000}}, false, 20, {2, 3}},
  };
  // Two federates of the shapes of programs written for other RTIs, on one host and across hosts.
  for (const char* shape : {"synchronous,declarefirst", "nosync,synchronous,declarefirst", "nosync,synchronous,bothatonce",
                            "synchronous,declarefirst,bothatonce"})
    for (const char* program : {k2010, k2000})
      for (const std::vector<int>& hosts : std::vector<std::vector<int>>{{}, {1, 2}, {2, 3}}) {
        const std::vector<std::string> env = {std::string("TOGETHER_SHAPE=") + shape};
        labels.push_back(std::string("two ") + (is2010(program) ? "2010" : "2000") + " federates shaped " + shape +
                         (hosts.empty() ? "" : hosts[0] == 1 ? ", one beside crc" : ", on hosts of their own"));
        rows.push_back(Start{labels.back().c_str(), {{program, false, env}, {program, false, env}}, false, 20, hosts});
      }
  // TIME_START_ROWS: only the rows whose labels hold one of its comma-separated words.
  const char* only = std::getenv("TIME_START_ROWS");
  auto chosen = [&](const Start& row) {
    if (!only || !*only) return true;
    std::istringstream words(only);
    for (std::string word; std::getline(words, word, ',');)
      if (!word.empty() && std::string(row.label).find(word) != std::string::npos) return true;
    return false;
  };
  for (const Start& row : rows) {
    if (!chosen(row)) continue;
    int lateRuns = 0, failedRuns = 0, printedRuns = 0, placedRuns = 0;
    long late = 0, printed = 0;
    for (int r = 0; r < runs; ++r) {
      const Outcome outcome = runTogether(row, "Figures");
      if (outcome.late != 0) ++lateRuns;
      if (outcome.failed) ++failedRuns;
      if (outcome.asPrinted != 0) ++printedRuns;
      if (outcome.placedBetween != 0) ++placedRuns;
      late += outcome.late;
      printed += outcome.asPrinted;
      if (outcome.late != 0 || outcome.failed || outcome.asPrinted != 0) std::cout << outcome.outputs;
    }
    std::cout << "[ figures  ] " << row.label << ": late in " << lateRuns << " of " << runs << " runs (" << late
              << " messages), failed " << failedRuns << "; a member regulating between whole times in "
              << placedRuns << ", in order but at or below a grant as printed in " << printedRuns << " ("
              << printed << " messages)" << std::endl;
    EXPECT_EQ(0, lateRuns) << row.label;
  }
  for (Child& loop : loops) loop.kill();
}

// ---- lookahead 0 ----

struct ZeroRow {
  const char* label;
  const char* kind;
  bool twoHosts;
};

void PrintTo(const ZeroRow& row, std::ostream* out) { *out << row.label; }

class ZeroLookahead : public ::testing::TestWithParam<ZeroRow> {};

// Two federates regulating with lookahead 0 and constrained advance 20 times in lockstep, each
// ringing the Bell at its time plus 1 and asking for an advance of the row's kind there: every
// grant comes, at the time asked, with the other's Bell of that time, and nothing late.
TEST_P(ZeroLookahead, EachKindOfRequestIsGranted) {
  const ZeroRow& row = GetParam();
  const std::vector<std::string> common = {"20", "0", row.kind, "lockstep"};
  auto argsOf = [&](const std::string& document, const std::string& name) {
    std::vector<std::string> args{"Zero", document, name, "a,b"};
    args.insert(args.end(), common.begin(), common.end());
    return args;
  };
  std::string a, b;
  int codeA = -1, codeB = -1;
  if (!row.twoHosts) {
    Federation federation(infoLevel());
    ASSERT_TRUE(federation.startCrc());
    const std::string document = federation.file("dock.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(document, kDock2010));
    federation.start("a", k2010, argsOf(document, "a"));
    federation.start("b", k2000, argsOf("-", "b"));
    codeA = federation.finish("a", kWaitMs);
    codeB = federation.finish("b", kWaitMs);
    a = federation.output("a");
    b = federation.output("b");
  } else {
    SimulatedHosts h;
    ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
    const std::string document = h.dir(1) + "/dock.xml";
    ASSERT_TRUE(zorv::test::writeTextFile(document, kDock2010));
    ASSERT_TRUE(h.startCrc());
    Child fa = h.start(1, "a", k2010, argsOf(document, "a"));
    Child fb = h.start(2, "b", k2000, argsOf("-", "b"));
    codeA = fa.waitExitCode(kWaitMs);
    codeB = fb.waitExitCode(kWaitMs);
    a = h.output(1, "a");
    b = h.output(2, "b");
  }
  SCOPED_TRACE("a:\n" + a + "b:\n" + b);
  EXPECT_EQ(0, codeA);
  EXPECT_EQ(0, codeB);
  for (const std::string* out : {&a, &b}) {
    EXPECT_NE(std::string::npos, out->find("steps 20 grants 20 ")) << "every advance granted";
    EXPECT_NE(std::string::npos, out->find(" late 0 missing 0 last 20\n"));
    EXPECT_EQ(std::string::npos, out->find(kLateWarning));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZeroLookahead,
                         ::testing::Values(ZeroRow{"TarOneHost", "tar", false}, ZeroRow{"TaraOneHost", "tara", false},
                                           ZeroRow{"NmrOneHost", "nmr", false}, ZeroRow{"NmraOneHost", "nmra", false},
                                           ZeroRow{"TarTwoHosts", "tar", true}, ZeroRow{"TaraTwoHosts", "tara", true},
                                           ZeroRow{"NmrTwoHosts", "nmr", true}, ZeroRow{"NmraTwoHosts", "nmra", true}),
                         [](const ::testing::TestParamInfo<ZeroRow>& info) { return std::string(info.param.label); });

// ---- a runner on another host ----

struct RunnerRow {
  const char* label;
  const char* lookahead;  // the runner's
};

void PrintTo(const RunnerRow& row, std::ostream* out) { *out << row.label; }

class RunnerAcrossHosts : public ::testing::TestWithParam<RunnerRow> {};

// A federate on host 2, regulating and constrained, advances by TAR as fast as it can, granting
// itself while nobody else regulates; a federate beside crc on host 1 joins, asks for regulation
// and constraint, and rings the Bell 20 times. crc may not yet have read the runner's 121 and
// requests when the newcomer asks: none of the newcomer's Bells reaches the runner late.
TEST_P(RunnerAcrossHosts, ANewRegulatorBesideCrcReachesNoRunnerOnAnotherHostLate) {
  const RunnerRow& row = GetParam();
  SimulatedHosts h;
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  const std::string document = h.dir(2) + "/dock.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(document, kDock2010));
  ASSERT_TRUE(h.startCrc());
  Child runner = h.start(2, "runner", k2010, {"Run", document, "runner", "runner", "10000000", row.lookahead, "tar",
                                              "runner"});
  ASSERT_TRUE(waitUntil([&] { return h.output(2, "runner").find("regulating at") != std::string::npos ||
                                     !runner.running(); },
                        kWaitMs));
  Child late = h.start(1, "late", k2000, {"Run", "-", "late", "late", "20", "1", "tar", "late"});
  EXPECT_EQ(0, late.waitExitCode(kWaitMs)) << h.output(1, "late");
  EXPECT_EQ(0, runner.waitExitCode(kWaitMs)) << h.output(2, "runner");
  const std::string r = h.output(2, "runner"), l = h.output(1, "late");
  SCOPED_TRACE("runner:\n" + r + "late:\n" + l + "crc's regulations:\n" + linesWith(h.crcLog(), "regulat"));
  EXPECT_EQ(0, valueAfter(r, " late "));
  EXPECT_EQ(0, valueAfter(l, " late "));
  EXPECT_GT(valueAfter(r, " bells "), 0) << "the newcomer's Bells reached the runner";
  EXPECT_EQ(std::string::npos, r.find(kLateWarning));
}

// The line of the runner's LRC at its first grant held for crc's reading.
const char* const kHoldLine = "its next grants wait until the CRC has read on";

// The runner on host 2 advances as fast as it can while crc on host 1 is stopped: its LRC grants
// itself and sends crc a request for every step, which would pile up unread in the rings and
// streams between them without end (and crc would read a later question only behind them all).
// It stops granting once about a thousand are unread, and goes on to its last step once crc
// reads again.
TEST(RunnerBacklog, ARunnerStopsGrantingItselfWhileCrcReadsNothingAndGoesOnOnceItReads) {
  constexpr long kSteps = 20000;
  SimulatedHosts h;
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  // The runner's LRC says its first hold in its log.
  ASSERT_TRUE(zorv::test::writeTextFile(
      h.dir(2) + "/lrc.cfg",
      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
      "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\nLRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n"));
  const std::string document = h.dir(2) + "/dock.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(document, kDock2010));
  ASSERT_TRUE(h.startCrc());
  Child runner = h.start(2, "runner", k2010,
                         {"Backlog", document, "runner", "runner", std::to_string(kSteps), "1", "tar", "runner"});
  ASSERT_TRUE(waitUntil([&] { return h.output(2, "runner").find("regulating at") != std::string::npos ||
                                     !runner.running(); },
                        kWaitMs))
      << h.output(2, "runner");
  ASSERT_TRUE(runner.running()) << h.output(2, "runner");
  h.crc.signal(SIGSTOP);
  struct Resume {
    Child& crc;
    ~Resume() { crc.signal(SIGCONT); }
  } resume{h.crc};
  ASSERT_TRUE(waitUntil([&] { return h.logs(2, "lrc_").find(kHoldLine) != std::string::npos ||
                                     h.output(2, "runner").find("steps ") != std::string::npos ||
                                     !runner.running(); },
                        kWaitMs));
  EXPECT_EQ(std::string::npos, h.output(2, "runner").find("steps "))
      << "the runner went through its steps while crc read nothing";
  EXPECT_NE(std::string::npos, h.logs(2, "lrc_").find(kHoldLine));
  EXPECT_TRUE(runner.running());
  h.crc.signal(SIGCONT);
  EXPECT_EQ(0, runner.waitExitCode(kWaitMs)) << h.output(2, "runner");
  const std::string r = h.output(2, "runner");
  EXPECT_EQ(kSteps, valueAfter(r, "steps ")) << r;
  EXPECT_EQ(0, valueAfter(r, " late ")) << r;
}

INSTANTIATE_TEST_SUITE_P(Lookaheads, RunnerAcrossHosts,
                         ::testing::Values(RunnerRow{"RunnerLookahead0", "0"}, RunnerRow{"RunnerLookahead1", "1"}),
                         [](const ::testing::TestParamInfo<RunnerRow>& info) { return std::string(info.param.label); });

}  // namespace
