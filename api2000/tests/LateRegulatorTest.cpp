// A regulator that comes late to a constrained federate already ahead of it, between federate
// programs of both interfaces (the home's headers, their library alone) through crc. A
// constrained federate granted 10 is never given a time-stamped message at or below that grant
// (below it after a TARA): the latecomer regulates from the least time whose messages reach past
// 10, its sends below that are refused, and what it sends comes in time-stamp order before the
// grant that covers it. And the race: a constrained federate alone advances as fast as it can,
// so that crc may not yet know how far it has got when another asks to regulate, while that
// other regulates, sends at once and stops, round after round; none of its messages comes late,
// on one host and with the constrained federate on a simulated host apart from crc's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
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

using zorv::test::Child;
using zorv::test::currentDir;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kLate2000 = ZORV_TEST_BINARY_DIR "/bin/late_regulator2000_federate";
const char* const kLate2010 = ZORV_TEST_BINARY_DIR "/bin/late_regulator_federate";

// The warning of an LRC that was handed a time-stamped message behind its grant.
const char* const kLateWarning = "came after this federate was granted";

// The Dock model's Bell, time-stamp ordered, in the 2010 form, for federations a 2010 program
// creates.
const char* const kDock2010 = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Dock</name><type>FOM</type><version>1.0</version>
 <purpose>The time-stamped Bell of the late regulator tests</purpose></modelIdentification>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Bell</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation>
  <order>TimeStamp</order><parameter><name>Ring</name><dataType>HLAunicodeString</dataType></parameter>
 </interactionClass>
</interactionClass></interactions>
</objectModel>
)";

// Generous for a machine at a load of 30.
constexpr int kWaitMs = 180000;

class LateRegulator : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    // Warnings to the console: a message that came behind a grant is said in the federate's output.
    config.lrc =
        "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
        "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    document = federation->file("dock.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(document, a2000::dockDocument2000()));
    document2010 = federation->file("dock2010.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(document2010, kDock2010));
  }

  // The document in the form of the program that creates the federation.
  const std::string& documentFor(const char* program) const {
    return std::string(program) == kLate2010 ? document2010 : document;
  }

  void TearDown() override { federation.reset(); }

  void finishAll(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      EXPECT_EQ(0, federation->finish(name, kWaitMs)) << name << ":\n" << federation->output(name);
  }

  // The lines of crc's log that hold a text.
  std::string crcLinesWith(const std::string& text) const {
    std::string out;
    std::istringstream in(federation->crcLog());
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) out += line + "\n";
    return out;
  }

  std::unique_ptr<Federation> federation;
  std::string document, document2010;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool startsWith(const std::string& line, const std::string& head) { return line.rfind(head, 0) == 0; }

// The number after a head on the first line that begins with it; NaN when there is none.
double valueAfter(const std::string& text, const std::string& head) {
  for (const std::string& line : linesOf(text))
    if (startsWith(line, head)) return std::strtod(line.c_str() + head.size(), nullptr);
  return std::nan("");
}

std::string exact(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

struct Scenario {
  const char* what;
  const char* held;  // regulating and constrained, granted 10 first; creates the federation
  const char* late;  // joins then and asks for regulation
  bool available;    // the grant of 10 answered a TARA
};

TEST_F(LateRegulator, ALateRegulatorSendsNothingIntoTheConstrainedFederatesPast) {
  const std::vector<Scenario> rows = {
      {"2010 federates, TAR", kLate2010, kLate2010, false},
      {"2000 federates, TAR", kLate2000, kLate2000, false},
      {"a 2000 federate held, a 2010 one late, TAR", kLate2000, kLate2010, false},
      {"2010 federates, TARA", kLate2010, kLate2010, true},
      {"2000 federates, TARA", kLate2000, kLate2000, true},
  };
  int run = 0;
  for (const Scenario& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = "Late" + std::to_string(++run);
    const std::string held = name + "held", late = name + "late";
    const std::string kind = row.available ? "TARA" : "TAR";
    federation->start(held, row.held, {"held", name, documentFor(row.held), row.available ? "tara" : "tar"});
    ASSERT_TRUE(federation->waitFor(held, "granted 10 by " + kind + "\n", kWaitMs)) << federation->output(held);
    federation->start(late, row.late, {"late", name});
    finishAll({late, held});
    const std::string h = federation->output(held), l = federation->output(late);
    SCOPED_TRACE("held:\n" + h + "late:\n" + l);

    // Regulating at the least time whose messages reach past 10 (reach 10, for a TARA's grant).
    const double at = valueAfter(l, "regulating at ");
    ASSERT_FALSE(std::isnan(at));
    if (row.available)
      EXPECT_GE(at + 1.0, 10.0);
    else
      EXPECT_GT(at + 1.0, 10.0);
    EXPECT_LE(at, 9.0 + 1e-6);
    // Below its least sendable time a send is refused; at it, accepted.
    const double least = at + 1.0;
    EXPECT_NE(std::string::npos, l.find("send at 2: InvalidLogicalTime\n"));
    EXPECT_NE(std::string::npos, l.find(least <= 10.0 ? "send at 10: accepted\n" : "send at 10: InvalidLogicalTime\n"));
    if (least > 10.0) {
      EXPECT_NE(std::string::npos, l.find("send at " + exact(least) + ": accepted\n"));
    }
    EXPECT_NE(std::string::npos, l.find("granted 12\n"));

    // The held federate: its grants in order, the one interaction between 10 and 12, at the
    // time sent, in time-stamp order; nothing behind a grant.
    std::string events;
    for (const std::string& line : linesOf(zorv::test::withoutLogLines(h)))
      if (startsWith(line, "granted ") || startsWith(line, "received ") || startsWith(line, "late")) events += line + "\n";
    EXPECT_EQ("granted 5 by TAR\ngranted 10 by " + kind + "\nreceived " + exact(least) + " timestamp\ngranted 12 by TAR\n",
              events);
    EXPECT_EQ(std::string::npos, h.find(kLateWarning));
    EXPECT_NE(std::string::npos, h.find("done\n"));
  }
}

struct Race {
  const char* what;
  const char* runner;  // constrained, advancing as fast as it can; creates the federation
  const char* racer;   // regulates, sends and stops, round after round
  const char* runnerRole;
};

TEST_F(LateRegulator, NoMessageOfARegulatorThatComesWhileTheOtherRacesAheadIsLate) {
  constexpr int kRounds = 20;
  const std::vector<Race> rows = {
      {"2010 federates, the runner constrained", kLate2010, kLate2010, "constrained"},
      {"2000 federates, the runner constrained", kLate2000, kLate2000, "constrained"},
  };
  int run = 0;
  for (const Race& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = "Race" + std::to_string(++run);
    const std::string runner = name + "runner", racer = name + "racer";
    const auto rowStart = std::chrono::steady_clock::now();
    federation->start(runner, row.runner, {"runner", name, documentFor(row.runner), row.runnerRole});
    federation->start(racer, row.racer, {"racer", name, std::to_string(kRounds)});
    finishAll({racer, runner});
    const std::string r = federation->output(runner), s = federation->output(racer);
    SCOPED_TRACE("runner:\n" + r + "racer:\n" + s);
    const std::string all = std::to_string(kRounds);
    EXPECT_NE(std::string::npos, s.find("sent " + all + "\n"));
    // Every one came, none late: none at or below a grant, none in receive order.
    EXPECT_NE(std::string::npos, r.find("race: received " + all + " of " + all + "; late 0;"));
    EXPECT_EQ(std::string::npos, r.find(kLateWarning));
    // The figure of the run, for whoever reads the log of many; on a failure, how often crc
    // gave up waiting for the runner's answer (crc's log holds every row's lines).
    const std::size_t lateAt = r.find("; late ");
    const long lateCount = lateAt == std::string::npos ? -1 : std::atol(r.c_str() + lateAt + 7);
    const long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - rowStart).count();
    std::cout << "[ race     ] " << row.what << " (" << seconds << " s): late " << lateCount << std::endl;
    if (lateCount != 0) std::cout << crcLinesWith("has not said within");
  }
}

// ---- across simulated hosts ----

// Two or three hosts, each with a folder of its own holding its configuration; crc on host 1,
// with every message it reads in its log. The runner floods crc with time requests, which a
// loaded machine can leave crc seconds behind reading, and the daemon on crc's host then takes
// no data from the runner's: a host gives crc's host up only after 200 ms x 150 = 30 s of that,
// since a host's give-up is not what this test is about.
class Hosts {
 public:
  explicit Hosts(int count) : hosts(count) {
    if (!hosts.ok()) return;
    home = pdex::test::buildHome();
    env.resize(static_cast<std::size_t>(count) + 1);
    for (int n = 1; n <= count; ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                                "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=150\n"
                                "PDEX.CONNECT_TIMEOUT=1000\nPDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
      zorv::test::writeTextFile(dir(n) + "/lrc.cfg",
                                "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                                "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n");
      zorv::test::writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
      env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
                "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
    }
  }
  ~Hosts() {
    if (crc.pid() > 0) {
      crc.signal(SIGTERM);
      crc.waitExitCode(10000);
    }
  }

  static std::string dir(int n) { return currentDir() + "/host" + std::to_string(n); }

  // crc on host 1, serving once its daemon listens on both TCP ports.
  bool startCrc() {
    crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
    Child listening = hosts.fork(1, [] {
      return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 20000) ? 0 : 1;
    });
    return listening.waitExitCode(30000) == 0;
  }

  // A program on host n whose output goes to <name>.out in the host's folder.
  Child start(int n, const std::string& name, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> line{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", program};
    line.insert(line.end(), args.begin(), args.end());
    return hosts.spawn(n, "/bin/sh", line, env[n], dir(n));
  }
  std::string output(int n, const std::string& name) const {
    return zorv::test::readTextFile(dir(n) + "/" + name + ".out");
  }
  // The files of a folder whose names begin with prefix, joined.
  static std::string logs(const std::string& folder, const std::string& prefix) {
    return zorv::test::readFilesStartingWith(folder, prefix);
  }

  MultiHost hosts;
  std::string home;
  std::vector<std::vector<std::string>> env;
  Child crc;
};

struct HostRace {
  const char* label;
  const char* program;  // runner and racer alike
  bool form2010;        // the document the runner creates with
  int hosts;            // crc on host 1, the runner on host 2
  int racerHost;
};

void PrintTo(const HostRace& row, std::ostream* out) { *out << row.label; }

class LateRegulatorAcrossHosts : public ::testing::TestWithParam<HostRace> {};

// The constrained runner on a host without crc, the racer beside crc or on a third host: the
// runner's requests and its answer to crc's question travel between the hosts, and so do the
// racer's Bells, beside the GALT crc sends the runner once the racer stops regulating (from a
// third host, the Bells go straight to the runner's host, the racer's requests by crc's). None
// of them comes late.
TEST_P(LateRegulatorAcrossHosts, NoMessageOfARegulatorBesideCrcReachesAConstrainedFederateOnAnotherHostLate) {
  constexpr int kRounds = 20;
  const HostRace& row = GetParam();
  Hosts h(row.hosts);
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  const std::string document = Hosts::dir(2) + "/dock.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(document, row.form2010 ? kDock2010 : a2000::dockDocument2000()));
  ASSERT_TRUE(h.startCrc());
  const auto start = std::chrono::steady_clock::now();
  Child runner = h.start(2, "runner", row.program, {"runner", "Race", document, "constrained"});
  Child racer = h.start(row.racerHost, "racer", row.program, {"racer", "Race", std::to_string(kRounds)});
  EXPECT_EQ(0, racer.waitExitCode(kWaitMs)) << h.output(row.racerHost, "racer");
  EXPECT_EQ(0, runner.waitExitCode(kWaitMs)) << h.output(2, "runner");
  const std::string r = h.output(2, "runner"), s = h.output(row.racerHost, "racer");
  SCOPED_TRACE("runner:\n" + r + "racer:\n" + s);
  const std::string all = std::to_string(kRounds);
  EXPECT_NE(std::string::npos, s.find("sent " + all + "\n"));
  EXPECT_NE(std::string::npos, r.find("race: received " + all + " of " + all + "; late 0;"));
  EXPECT_EQ(std::string::npos, r.find(kLateWarning));
  const std::size_t lateAt = r.find("; late ");
  const long lateCount = lateAt == std::string::npos ? -1 : std::atol(r.c_str() + lateAt + 7);
  const long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ race     ] " << row.label << " across hosts (" << seconds << " s): late " << lateCount
            << std::endl;
  // On a failure, how often crc gave up waiting for the runner's answer, and why.
  if (lateCount != 0) {
    std::istringstream in(Hosts::logs(Hosts::dir(1), "crc_"));
    for (std::string line; std::getline(in, line);)
      if (line.find("has not said within") != std::string::npos || line.find("No time up to") != std::string::npos)
        std::cout << line << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, LateRegulatorAcrossHosts,
                         ::testing::Values(HostRace{"Federates2010", kLate2010, true, 2, 1},
                                           HostRace{"Federates2000", kLate2000, false, 2, 1},
                                           HostRace{"Federates2010OnThreeHosts", kLate2010, true, 3, 3},
                                           HostRace{"Federates2000OnThreeHosts", kLate2000, false, 3, 3}),
                         [](const ::testing::TestParamInfo<HostRace>& info) { return info.param.label; });

}  // namespace
