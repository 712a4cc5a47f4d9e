// Time-stamp order in a lockstep spread over three and four simulated hosts, between federate
// programs of both interfaces (the home's headers, their library alone) through crc. Every
// federate regulates and is constrained; after each grant it rings the Bell once at its least
// sendable time and asks for one more unit. What a regulator sends straight to a constrained
// federate on another host travels beside its time request to crc's host and crc's answer to
// the receiver's host; no Bell may come at or below a grant (below it, after a TARA grant), and
// none may be lost.
//
// The rows that CI runs take 1,000 grants each. The table of figures (every placement, request
// kind, lookahead and interface, 100,000 grants per row unless ZORV_ORDER_GRANTS says otherwise)
// is the disabled test; run it with --gtest_also_run_disabled_tests, beside busy loops for the
// loaded rows, and with ZORV_ORDER_HOME naming another build's home to measure its daemon.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::currentDir;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kDock2010 = ZORV_TEST_BINARY_DIR "/bin/lockstep_federate";
const char* const kDock2000 = ZORV_TEST_BINARY_DIR "/bin/lockstep2000_federate";

// The Dock model as the lockstep program looks it up, in the form of each interface.
const char* const kDock2010Module = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Dock</name><version>1.0</version></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Boat</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Mark</name><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  <attribute><name>Load</name><transportation>HLAreliable</transportation><order>Receive</order></attribute>
  <attribute><name>Buoy</name><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Bell</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order>
  <parameter><name>Ring</name></parameter>
 </interactionClass></interactionClass></interactions>
</objectModel>
)";

const char* const kDock2000Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Dock" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Boat" sharing="PublishSubscribe">
      <attribute name="Mark" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
      <attribute name="Load" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      <attribute name="Buoy" transportation="HLAbestEffort" order="Receive" dimensions="NA"/>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Bell" sharing="PublishSubscribe" transportation="HLAreliable" order="TimeStamp" dimensions="NA">
      <parameter name="Ring"/>
    </interactionClass>
  </interactionClass>
</interactions>
<transportations>
  <transportation name="HLAreliable"/>
  <transportation name="HLAbestEffort"/>
</transportations>
</objectModel>
)";

// Generous for a machine at a load of 30; a figures row of 100,000 grants takes minutes.
constexpr int kWaitMs = 300000;

// N simulated hosts, each with a folder of its own holding its configuration; crc on one of them.
// A host gives another up only after 200 ms x 150 = 30 s without progress: a host's give-up is
// not what these tests are about, and a loaded machine can leave a daemon seconds behind.
class Hosts {
 public:
  // With crcLog crc logs every message it reads (information level); with shipped the daemons
  // keep their shipped give-up time and log warnings; with shippedGiveUp they keep their shipped
  // give-up time and log warnings, with the test's other times.
  Hosts(int n, int crcHost, bool crcLog = false, bool shipped = false, bool shippedGiveUp = false)
      : hosts(n), m_crcHost(crcHost), m_base(currentDir() + "/hosts" + std::to_string(++s_sets)) {
    if (!hosts.ok()) return;
    ::mkdir(m_base.c_str(), 0755);
    // Figures of another build's daemon and crc against these programs: ZORV_ORDER_HOME names
    // its home.
    const char* other = std::getenv("ZORV_ORDER_HOME");
    home = other && *other ? other : pdex::test::buildHome();
    env.resize(static_cast<std::size_t>(n) + 1);
    for (int h = 1; h <= n; ++h) {
      ::mkdir(dir(h).c_str(), 0755);
      const std::string times = "PDEX.CONNECT_TIMEOUT=1000\nPDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
      zorv::test::writeTextFile(dir(h) + "/pdex.cfg",
                                "CRC.ADDRESS=" + MultiHost::address(crcHost) +
                                    (shipped         ? "\nPDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n"
                                     : shippedGiveUp ? "\nPDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n" + times
                                                     : "\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=150\n" + times));
      zorv::test::writeTextFile(dir(h) + "/lrc.cfg",
                                "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                                "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n");
      env[h] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(h) + "/pdex.cfg", "LRC_CONFIG=" + dir(h) + "/lrc.cfg"};
      if (crcLog && h == crcHost) {
        zorv::test::writeTextFile(dir(h) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
        env[h].push_back("CRC_CONFIG=" + dir(h) + "/crc.cfg");
      }
    }
  }
  ~Hosts() {
    if (crc.pid() > 0) {
      crc.signal(SIGTERM);
      crc.waitExitCode(10000);
    }
  }

  // Each set of hosts has folders of its own: the table's rows run one after another in one
  // process.
  std::string dir(int n) const { return m_base + "/host" + std::to_string(n); }

  // crc, serving once its daemon listens on both TCP ports.
  bool startCrc() {
    crc = hosts.spawn(m_crcHost, home + "/bin/crc", {}, env[m_crcHost], dir(m_crcHost));
    Child listening = hosts.fork(m_crcHost, [] {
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
  // The logs of a host's folder whose names begin with prefix ("crc_", "pdex_"), joined.
  std::string logs(int n, const std::string& prefix) const { return zorv::test::readFilesStartingWith(dir(n), prefix); }

  MultiHost hosts;
  std::string home;
  std::vector<std::vector<std::string>> env;
  Child crc;

 private:
  int m_crcHost;
  std::string m_base;
  static inline int s_sets = 0;
};

// One federate of a row: its host and its program (2010 or 2000).
struct Member {
  int host;
  bool api2000;
};

struct Row {
  Row() = default;
  Row(std::string l, int n, int crc, std::vector<Member> m, std::string k, int la, int slow = 0, std::string r = "",
      long bytes = 0)
      : label(std::move(l)), hosts(n), crcHost(crc), members(std::move(m)), kind(std::move(k)), lookahead(la),
        slowHost(slow), rate(std::move(r)), bellBytes(bytes) {}
  std::string label;
  int hosts = 0;
  int crcHost = 0;
  std::vector<Member> members;
  std::string kind;  // tar | tara | nmr
  int lookahead = 0;
  // A slow path: what reaches this host (0: none) is limited to that rate, and each Bell carries
  // that many bytes more, so that it is still on its way while the sender's time request goes.
  int slowHost = 0;
  std::string rate;
  long bellBytes = 0;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

// What a federate's summary line says.
struct Summary {
  long grants = -1, sent = -1, received = -1, late = -1, missing = -1, unordered = -1;
  double seconds = 0;
};

Summary summaryOf(const std::string& output) {
  Summary s;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("order grants ", 0) != 0) continue;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    while (fields >> word) {
      if (word == "grants") fields >> s.grants;
      else if (word == "sent") fields >> s.sent;
      else if (word == "received") fields >> s.received;
      else if (word == "late") fields >> s.late;
      else if (word == "missing") fields >> s.missing;
      else if (word == "unordered") fields >> s.unordered;
      else if (word == "seconds") fields >> s.seconds;
    }
  }
  return s;
}

// Runs a row with that many grants per federate; every federate's summary is checked. clean,
// when given, tells whether every federate had everything, in order.
void runRow(const Row& row, long grants, bool* clean = nullptr) {
  if (clean) *clean = false;
  Hosts h(row.hosts, row.crcHost);
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  const bool creator2000 = row.members.front().api2000;
  const std::string document = h.dir(row.members.front().host) + (creator2000 ? "/dock.xml" : "/dock2010.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(document, creator2000 ? kDock2000Document : kDock2010Module));
  ASSERT_TRUE(h.startCrc());
  const long federates = static_cast<long>(row.members.size());
  std::vector<Child> children;
  std::vector<std::string> names;
  std::string all;
  for (std::size_t i = 0; i < row.members.size(); ++i) {
    names.push_back(std::string(1, static_cast<char>('a' + i)));
    all += (all.empty() ? "" : "+") + names.back();
  }
  if (row.slowHost != 0) {
    ASSERT_TRUE(h.hosts.limitIncoming(row.slowHost, row.rate)) << h.hosts.error();
  }
  for (std::size_t i = 0; i < row.members.size(); ++i) {
    const Member& m = row.members[i];
    std::vector<std::string> args{"order", "Order", i == 0 ? document : "-", names[i], all, std::to_string(grants),
                                  row.kind, std::to_string(row.lookahead)};
    if (row.bellBytes != 0) args.push_back(std::to_string(row.bellBytes));
    children.push_back(h.start(m.host, names[i], m.api2000 ? kDock2000 : kDock2010, args));
  }
  // The figures' long rows run beside busy loops: up to 10 ms a grant.
  const int waitMs = static_cast<int>(std::max<long>(kWaitMs, grants * 10));
  bool ok = true;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const int code = children[i].waitExitCode(waitMs);
    ok = ok && code == 0;
    EXPECT_EQ(0, code) << names[i] << ":\n" << h.output(row.members[i].host, names[i]);
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::string out = h.output(row.members[i].host, names[i]);
    const Summary s = summaryOf(out);
    std::cout << "[ order    ] " << row.label << " " << names[i] << " on host " << row.members[i].host << ": grants "
              << s.grants << ", late " << s.late << ", missing " << s.missing << ", "
              << (s.seconds > 0 ? static_cast<long>(static_cast<double>(s.grants) / s.seconds) : 0) << " grants/s"
              << std::endl;
    SCOPED_TRACE(names[i] + ":\n" + out.substr(0, 4000));
    ok = ok && s.grants == grants && s.sent == grants && s.received == (federates - 1) * grants && s.late == 0 &&
         s.missing == 0 && s.unordered == 0;
    EXPECT_EQ(grants, s.grants);
    EXPECT_EQ(grants, s.sent);
    EXPECT_EQ((federates - 1) * grants, s.received);
    EXPECT_EQ(0, s.late);
    EXPECT_EQ(0, s.missing);
    EXPECT_EQ(0, s.unordered);
    EXPECT_NE(std::string::npos, out.find("done\n"));
    // A message lost on the way is said where it was lost.
    if (s.missing > 0)
      std::cout << "[ order    ] " << names[i] << " missing " << s.missing << "; said: "
                << (out.find("it is lost") != std::string::npos ? "by this federate's library" : "not here") << std::endl;
  }
  if (clean) *clean = ok;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) { return info.param.label; }

class TimeOrderAcrossHosts : public ::testing::TestWithParam<Row> {};

// The rows with a slow path take fewer grants, each with a long Bell.
constexpr long kSlowGrants = 40;
constexpr long kSlowBell = 32 * 1024;

TEST_P(TimeOrderAcrossHosts, NoTimeStampedMessageComesAtOrBelowAGrantNorGoesMissing) {
  runRow(GetParam(), GetParam().slowHost != 0 ? kSlowGrants : 1000);
}

// crc on a host of its own, beside one of the federates (the third host's federate then
// races the others' requests through crc's host), and four hosts with a third federate.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeOrderAcrossHosts,
    ::testing::Values(Row{"CrcApartTar2010", 3, 1, {{2, false}, {3, false}}, "tar", 1},
                      Row{"CrcApartTara2000", 3, 1, {{2, true}, {3, true}}, "tara", 1},
                      Row{"CrcApartNmr2010", 3, 1, {{2, false}, {3, false}}, "nmr", 1},
                      Row{"CrcApartTaraZeroLookahead2000", 3, 1, {{2, true}, {3, true}}, "tara", 0},
                      Row{"CrcBesideOneTar2000", 3, 1, {{1, true}, {2, true}, {3, true}}, "tar", 1},
                      // Rounds of next events: each grant by a Bell is followed by a request to
                      // the same time now and then (1 + a tiny time is 1).
                      Row{"CrcBesideOneNmrZeroLookahead2010", 3, 1, {{1, false}, {2, false}, {3, false}}, "nmr", 0},
                      Row{"FourHostsNmrBothInterfaces", 4, 1, {{2, false}, {3, true}, {4, false}}, "nmr", 1},
                      // A slow path into each role's host: a federate's (its Bells come in behind
                      // the others' time requests to crc's host), crc's (the time requests come
                      // in late), and crc's host with a federate beside it.
                      Row{"SlowFederateHostTar2010", 3, 1, {{2, false}, {3, false}}, "tar", 1, 3, "1mbit", kSlowBell},
                      Row{"SlowCrcHostTara2000", 3, 1, {{2, true}, {3, true}}, "tara", 1, 1, "1mbit", kSlowBell},
                      Row{"SlowHostBesideCrcNmr2000", 3, 1, {{1, true}, {2, true}, {3, true}}, "nmr", 1, 1, "1mbit",
                          kSlowBell},
                      Row{"SlowOtherHostBesideCrcTar2010", 3, 1, {{1, false}, {2, false}, {3, false}}, "tar", 1, 2,
                          "1mbit", kSlowBell},
                      Row{"FourHostsSlowFederateHostNmr2010", 4, 1, {{2, false}, {3, true}, {4, false}}, "nmr", 1, 4,
                          "1mbit", kSlowBell}),
    rowName);

// ---- a regulator that leaves right after its last send ----

const char* const kLate2010 = ZORV_TEST_BINARY_DIR "/bin/late_regulator_federate";
const char* const kLate2000 = ZORV_TEST_BINARY_DIR "/bin/late_regulator2000_federate";

// A regulator on host 2 (lookahead 1) sends one long Bell at 1 to constrained waiters in TAR 10
// (on host 3, behind a slow link, and on host 4 with four hosts), and leaves at once: it resigns
// (NO_ACTION, or DELETE_OBJECTS with a Boat of its own), is killed, or its host dies: all of it
// (host: its kernel, and so its network, with it), or every process of it at once, its daemon
// among them (processes: its kernel still sends what they had written, and answers what comes
// after with a reset).
struct LeaveRow {
  std::string label;
  int hosts;
  std::string rate;  // of host 3's link
  std::string how;   // none | delete | killed | host | processes
  bool api2000;
  // The waiters without asynchronous delivery: they make no request after the grant.
  bool sync = false;
};

void PrintTo(const LeaveRow& row, std::ostream* out) { *out << row.label; }

// The lines of a text that hold a part.
std::string linesWith(const std::string& text, const std::string& part) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) out += line + "\n";
  return out;
}

constexpr std::size_t kLongBell = 256 * 1024;

// Where the leaver's host dies, its daemon's last frames may still be on their way to the others;
// the daemons give a host up at their shipped give-up time then (a host that died is found by
// it), and the waiters wait a while for a Bell that comes after the grant.
bool hostDies(const LeaveRow& row) { return row.how == "host" || row.how == "processes"; }
constexpr int kLateBellSeconds = 10;

// The bytes host 2's daemon has handed its kernel on its low-latency stream to host 3: what the
// kernel sent of them (once each) and what it keeps unsent; -1 when no such stream is there.
long handedToHost3(Hosts& h) {
  const std::string file = h.dir(2) + "/ss.out";
  if (h.hosts.run(2, "ss -tinH dst " + MultiHost::address(3) + " '( sport = :4000 or dport = :4000 )' > " + file) != 0)
    return -1;
  const std::string out = zorv::test::readTextFile(file);
  auto field = [&out](const std::string& name) {
    const auto at = out.find(" " + name + ":");
    return at == std::string::npos ? 0L : std::atol(out.c_str() + at + name.size() + 2);
  };
  if (out.find("bytes_sent:") == std::string::npos) return -1;
  return field("bytes_sent") - field("bytes_retrans") + field("notsent");
}

// What the waiters of a row's runs saw: the Bell before the grant, missing with its loss said
// (or not), after the grant.
struct LeaveOutcome {
  int before = 0, missingSaid = 0, missingUnsaid = 0, after = 0;
};

void runLeave(const LeaveRow& row, LeaveOutcome* outcome = nullptr) {
  Hosts h(row.hosts, 1, true, false, hostDies(row));
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  const std::string program = row.api2000 ? kLate2000 : kLate2010;
  const std::string document = h.dir(3) + (row.api2000 ? "/dock.xml" : "/dock2010.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(document, row.api2000 ? kDock2000Document : kDock2010Module));
  ASSERT_TRUE(h.startCrc());
  ASSERT_TRUE(h.hosts.limitIncoming(3, row.rate)) << h.hosts.error();
  const bool killed = row.how == "killed" || hostDies(row);
  const std::string how = hostDies(row) ? "killed" : row.how;
  std::vector<int> waiterHosts{3};
  if (row.hosts >= 4) waiterHosts.push_back(4);
  std::string members = "leaver";
  for (int n : waiterHosts) members += "+waiter" + std::to_string(n);
  std::vector<Child> waiters;
  for (int n : waiterHosts)
    waiters.push_back(h.start(n, "waiter", program,
                              {"waiter", "Leave", n == 3 ? document : "-", how, "waiter" + std::to_string(n), members,
                               row.sync ? "sync" : "async",
                               std::to_string(hostDies(row) ? kLateBellSeconds : 30)}));
  // A host that dies takes its daemon along: the leaver leaves no word of its going but what the
  // other hosts find.
  Child leaver =
      h.start(2, "leaver", program, {"leaver", "Leave", hostDies(row) ? "stays" : how, std::to_string(kLongBell)});
  if (hostDies(row)) {
    ASSERT_TRUE(zorv::test::waitWhileRunning(
        [&] { return h.output(2, "leaver").find("sent\n") != std::string::npos; }, {&leaver}, kWaitMs))
        << h.output(2, "leaver");
    // The host dies once its daemon has handed the Bell's frame to its kernel: the Bell is on its
    // way to host 3, in the network or in the kernel's last sends (what the daemon still keeps of
    // a stream dies with it).
    ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return handedToHost3(h) >= static_cast<long>(kLongBell) + 53; },
                                             {&leaver}, kWaitMs));
    if (row.how == "host") {
      h.hosts.killHost(2);
    } else {
      // Everything but the host's first process and this shell, at once.
      h.hosts.run(2, "kill -KILL -1");
      EXPECT_EQ(128 + SIGKILL, leaver.waitExitCode(kWaitMs)) << h.output(2, "leaver");
    }
  } else {
    EXPECT_EQ(killed ? 128 + SIGKILL : 0, leaver.waitExitCode(kWaitMs)) << h.output(2, "leaver");
  }
  for (std::size_t i = 0; i < waiters.size(); ++i) {
    const int n = waiterHosts[i];
    EXPECT_EQ(0, waiters[i].waitExitCode(kWaitMs)) << "waiter on host " << n << ":\n" << h.output(n, "waiter");
  }
  h.hosts.limitIncoming(3, "");
  const std::string crcLog = h.logs(1, "crc_");
  const std::string lines = linesWith(crcLog, "left federation execution \"Leave\"");
  // The leaver goes first: the waiters resign only once they have been granted past it.
  const std::string left = lines.substr(0, lines.find('\n'));
  SCOPED_TRACE("crc:\n" + lines + linesWith(crcLog, "holds no single membership"));
  for (std::size_t i = 0; i < waiters.size(); ++i) {
    const int n = waiterHosts[i];
    const std::string out = h.output(n, "waiter");
    const bool missing = out.find("Bell missing") != std::string::npos;
    // A waiter without asynchronous delivery makes no request after its grant: a Bell that came
    // behind the grant shows only in its library's warning that it was handed over late.
    const bool cameLate = out.find("Bell after the grant") != std::string::npos ||
                          out.find("; it is delivered at once, in receive order") != std::string::npos;
    std::cout << "[ leave    ] " << row.label << " waiter on host " << n << ": " << linesWith(out, "granted 10")
              << (missing ? "[ leave    ] " + row.label + " waiter on host " + std::to_string(n) + ": Bell missing\n"
                          : "")
              << std::flush;
    SCOPED_TRACE("waiter on host " + std::to_string(n) + ":\n" + out);
    // Where only the host's processes died, its kernel still sends what its daemon had handed it:
    // the Bell comes, and before the grant.
    if (row.how == "host" && missing) {
      // The Bell died with its host: the waiter was told its sender was lost, not that it left,
      // and the loss was said where the Bell was to come: by the host's daemon (its stream from
      // the lost host ended, or the host left its map while its federate lived), or, where the
      // Bell came after the grant, by the waiter's library that dropped it.
      EXPECT_EQ(std::string::npos, left.find("(resign)"));
      const std::string pdexLog = h.logs(n, "pdex_");
      const bool said = pdexLog.find("what was on its way between them and this host is lost") != std::string::npos ||
                        pdexLog.find("ended inside a frame") != std::string::npos ||
                        out.find("is no longer a member of the federation (it was lost or left); it is dropped") !=
                            std::string::npos;
      EXPECT_TRUE(said) << "pdex on host " << n << ":\n" << pdexLog;
      if (outcome) ++(cameLate ? outcome->after : said ? outcome->missingSaid : outcome->missingUnsaid);
    } else {
      if (outcome) ++(cameLate ? outcome->after : outcome->before);
      EXPECT_NE(std::string::npos, out.find("granted 10 with the Bell before it"));
      EXPECT_NE(std::string::npos, out.find("Bell of " + std::to_string(kLongBell) + " bytes"));
    }
    EXPECT_FALSE(cameLate);
    if (how != "none" && !row.sync) {
      EXPECT_NE(std::string::npos, out.find("Boat removed"));
    }
  }
  // The leaver's own resign action is the one applied; a loss applies its automatic resign
  // directive.
  if (row.how == "none") {
    EXPECT_NE(std::string::npos, left.find("(resign) with resign action 5"));
  }
  if (row.how == "delete") {
    EXPECT_NE(std::string::npos, left.find("(resign) with resign action 1"));
  }
  if (killed) {
    EXPECT_EQ(std::string::npos, left.find("(resign)"));
  }
  EXPECT_EQ(std::string::npos, crcLog.find("Message type 16 from")) << "a resign came after its sender was gone";
}

std::string leaveName(const ::testing::TestParamInfo<LeaveRow>& info) { return info.param.label; }

class LeavingRegulator : public ::testing::TestWithParam<LeaveRow> {};

TEST_P(LeavingRegulator, NoReceiverIsGrantedPastWhatItSentLastAndItsOwnResignActionIsApplied) { runLeave(GetParam()); }

// Each way of leaving once, at the speed where a receiver was granted past the message (the
// table below has the rest), and a host that dies with its daemon, seen by waiters with and
// without asynchronous delivery.
INSTANTIATE_TEST_SUITE_P(
    Rows, LeavingRegulator,
    ::testing::Values(LeaveRow{"ThreeHosts1MbitNoAction2010", 3, "1mbit", "none", false},
                      LeaveRow{"FourHosts1MbitDelete2000", 4, "1mbit", "delete", true},
                      LeaveRow{"ThreeHosts1MbitKilled2010", 3, "1mbit", "killed", false},
                      LeaveRow{"ThreeHosts1MbitProcessesDied2010", 3, "1mbit", "processes", false},
                      LeaveRow{"FourHosts1MbitHostDiedSync2000", 4, "1mbit", "host", true, true}),
    leaveName);

std::vector<LeaveRow> leaveFigureRows() {
  std::vector<LeaveRow> rows;
  for (int hosts : {3, 4})
    for (const char* rate : {"1mbit", "10mbit"})
      for (const char* how : {"none", "delete", "killed", "host"})
        for (bool api2000 : {false, true})
          rows.push_back(LeaveRow{std::string(hosts == 3 ? "ThreeHosts" : "FourHosts") + "_" + rate + "_" + how +
                                      (api2000 ? "_2000" : "_2010"),
                                  hosts, rate, how, api2000});
  return rows;
}

class LeavingRegulatorFigures : public ::testing::TestWithParam<LeaveRow> {};

// The whole table, ZORV_LEAVE_RUNS times each row (1 unless told).
TEST_P(LeavingRegulatorFigures, DISABLED_EveryRow) {
  const char* told = std::getenv("ZORV_LEAVE_RUNS");
  const int runs = told ? std::atoi(told) : 1;
  for (int i = 0; i < runs && !HasFailure(); ++i) runLeave(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, LeavingRegulatorFigures, ::testing::ValuesIn(leaveFigureRows()), leaveName);

// The sender's host dies right after its send, its daemon with it: three and four hosts, 1 and
// 10 Mbit/s into host 3, both interfaces, waiters with and without asynchronous delivery; the
// whole host (its kernel with it) or all its processes at once. ZORV_LEAVE_RUNS runs of each row
// (20 unless told), each checked as the rows above are; the outcomes are counted at the end of a
// row: the Bell before the grant, missing (its loss said), after the grant.
std::vector<LeaveRow> hostDiesRows() {
  std::vector<LeaveRow> rows;
  for (const char* how : {"host", "processes"})
    for (int hosts : {3, 4})
      for (const char* rate : {"1mbit", "10mbit"})
        for (bool api2000 : {false, true})
          for (bool sync : {false, true})
            rows.push_back(LeaveRow{std::string(hosts == 3 ? "ThreeHosts" : "FourHosts") + "_" + rate + "_" + how +
                                        (api2000 ? "_2000" : "_2010") + (sync ? "_sync" : "_async"),
                                    hosts, rate, how, api2000, sync});
  return rows;
}

class HostDiesFigures : public ::testing::TestWithParam<LeaveRow> {};

TEST_P(HostDiesFigures, DISABLED_TheBellComesBeforeTheGrantOrItsLossIsSaid) {
  const char* told = std::getenv("ZORV_LEAVE_RUNS");
  const int runs = told ? std::atoi(told) : 20;
  LeaveOutcome o;
  for (int i = 0; i < runs; ++i) runLeave(GetParam(), &o);
  std::cout << "[ dies     ] " << GetParam().label << ": " << runs << " runs; waiters: Bell before the grant "
            << o.before << ", missing and said " << o.missingSaid << ", missing unsaid " << o.missingUnsaid
            << ", after the grant " << o.after << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Table, HostDiesFigures, ::testing::ValuesIn(hostDiesRows()), leaveName);

// ---- a host that falls silent ----

const char* const kHold = ZORV_TEST_BINARY_DIR "/bin/hold_federate";

// Figures, by hand: a regulator on host 2 (not constrained) sends 2 KiB Bells at each step to
// constrained listeners on hosts 1 and 3 and advances as fast as it is granted, the daemons at
// their shipped give-up time; host 3's link goes down; then a federate of another federation on
// host 2 connects, creates and joins. Its time to join, against the same without the silent host,
// host 2's pdex memory and its warnings about order.
TEST(SilentHostFigures, DISABLED_AnUnrelatedFederateJoinsBesideASilentHost) {
  for (bool silent : {false, true}) {
    Hosts h(3, 1, false, true);
    ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
    const std::string document = h.dir(1) + "/dock2010.xml";
    ASSERT_TRUE(zorv::test::writeTextFile(document, kDock2010Module));
    ASSERT_TRUE(zorv::test::writeTextFile(h.dir(2) + "/other.xml", kDock2010Module));
    ASSERT_TRUE(h.startCrc());
    std::vector<Child> members;
    members.push_back(h.start(1, "listener", kLate2010, {"listener", "Steady", document, "listener1"}));
    ASSERT_TRUE(zorv::test::waitWhileRunning(
        [&] { return h.output(1, "listener").find("listening") != std::string::npos; }, {&members[0]}, kWaitMs));
    members.push_back(h.start(3, "listener", kLate2010, {"listener", "Steady", "-", "listener3"}));
    ASSERT_TRUE(zorv::test::waitWhileRunning(
        [&] { return h.output(3, "listener").find("listening") != std::string::npos; }, {&members[1]}, kWaitMs));
    members.push_back(h.start(2, "steady", kLate2010, {"steady", "Steady", "2048"}));
    ASSERT_TRUE(zorv::test::waitWhileRunning(
        [&] { return h.output(2, "steady").find("running") != std::string::npos; }, {&members[2]}, kWaitMs))
        << h.output(2, "steady");
    if (silent) {
      ASSERT_EQ(0, h.hosts.run(3, "ip link set eth0 down"));
      // Until a time message of host 2 has waited the give-up time for host 3.
      ASSERT_TRUE(waitUntil([&] { return h.logs(2, "pdex_").find("waited") != std::string::npos; }, 60000));
    }
    const auto started = std::chrono::steady_clock::now();
    Child other = h.start(2, "other", kHold, {h.dir(2) + "/other.xml", "Other", "other", h.dir(2) + "/stop"});
    ASSERT_TRUE(zorv::test::waitWhileRunning(
        [&] { return h.output(2, "other").find("joined") != std::string::npos; }, {&other}, kWaitMs))
        << h.output(2, "other");
    const double joinSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string rss = h.dir(2) + "/rss";
    h.hosts.run(2, "grep VmRSS /proc/$(pgrep -x pdex | head -n 1)/status | tr -s ' \t' ' ' > " + rss);
    const std::string warnings = h.logs(2, "pdex_");
    std::size_t waited = 0;
    for (std::size_t at = warnings.find("waited"); at != std::string::npos; at = warnings.find("waited", at + 1)) ++waited;
    std::cout << "[ silent   ] " << (silent ? "beside a silent host 3" : "all hosts up") << ": connect, create and join "
              << joinSeconds << " s; host 2's pdex "
              << zorv::test::readTextFile(rss).substr(0, zorv::test::readTextFile(rss).find('\n'))
              << "; order warnings " << waited << std::endl;
    zorv::test::writeTextFile(h.dir(2) + "/stop", "");
    EXPECT_EQ(0, other.waitExitCode(kWaitMs)) << h.output(2, "other");
    for (Child& m : members) m.kill();
  }
}

// ---- the table of figures ----

std::vector<Row> figureRows() {
  struct Placement {
    const char* label;
    int hosts;
    std::vector<int> federateHosts;
  };
  // Two hosts (crc beside one of the two) for the cost beside the others.
  const std::vector<Placement> placements = {{"CrcApart", 3, {2, 3}},
                                             {"CrcBesideOne", 3, {1, 2, 3}},
                                             {"FourHosts", 4, {2, 3, 4}},
                                             {"FourHostsCrcBesideOne", 4, {1, 2, 3, 4}},
                                             {"TwoHosts", 2, {1, 2}}};
  std::vector<Row> rows;
  for (const Placement& p : placements)
    for (const char* kind : {"tar", "tara", "nmr"})
      for (int lookahead : {1, 0})
        for (bool api2000 : {false, true}) {
          Row row;
          row.label = std::string(p.label) + "_" + kind + "_lookahead" + std::to_string(lookahead) +
                      (api2000 ? "_2000" : "_2010");
          row.hosts = p.hosts;
          row.crcHost = 1;
          for (int host : p.federateHosts) row.members.push_back({host, api2000});
          row.kind = kind;
          row.lookahead = lookahead;
          rows.push_back(row);
        }
  return rows;
}

class TimeOrderFigures : public ::testing::TestWithParam<Row> {};

TEST_P(TimeOrderFigures, DISABLED_LateAndMissingPerRow) {
  const char* told = std::getenv("ZORV_ORDER_GRANTS");
  runRow(GetParam(), told ? std::atol(told) : 100000);
}

INSTANTIATE_TEST_SUITE_P(Table, TimeOrderFigures, ::testing::ValuesIn(figureRows()), rowName);

// Many runs of one row whose federates' daemons all start together (each federate starts its
// host's daemon at the same moment, crc's host being up): no run may miss a message without
// the loss being said. ZORV_ORDER_RUNS runs (200 unless said), ZORV_ORDER_GRANTS grants each
// (5,000 unless said).
class HostsStartingTogether : public ::testing::TestWithParam<Row> {};

TEST_P(HostsStartingTogether, DISABLED_NothingMissingOverManyRuns) {
  const char* runsTold = std::getenv("ZORV_ORDER_RUNS");
  const char* grantsTold = std::getenv("ZORV_ORDER_GRANTS");
  const int runs = runsTold ? std::atoi(runsTold) : 200;
  const long grants = grantsTold ? std::atol(grantsTold) : 5000;
  int unclean = 0;
  for (int run = 1; run <= runs; ++run) {
    bool clean = false;
    runRow(GetParam(), grants, &clean);
    if (!clean) ++unclean;
    std::cout << "[ runs     ] " << GetParam().label << " run " << run << ": " << (clean ? "clean" : "NOT CLEAN")
              << "; " << unclean << " of " << run << " not clean so far" << std::endl;
  }
}

std::vector<Row> startTogetherRows() {
  std::vector<Row> rows;
  for (int hosts : {5, 8}) {
    Row row;
    row.label = std::to_string(hosts) + "Hosts" + std::to_string(hosts - 1) + "FederatesTar";
    row.hosts = hosts;
    row.crcHost = 1;
    for (int h = 2; h <= hosts; ++h) row.members.push_back({h, false});
    row.kind = "tar";
    row.lookahead = 1;
    rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, HostsStartingTogether, ::testing::ValuesIn(startTogetherRows()), rowName);

}  // namespace
