// Federations of federate programs (built as users build them, linked with hlalink alone)
// against crc: three federates join by name, see each other, synchronize and resign with
// their actions; a federate killed outright is resigned by the CRC with its directive; a
// federate on a second simulated host joins and synchronizes with one on the CRC's host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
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
using zorv::test::waitUntil;

namespace {

// Drives separate federate processes by scripts: each argument of the program is one step, carried
// out in order, and its outcome is printed as a line such as "ok resign:5" or "... refused
// FederatesCurrentlyJoined". A test starts the creator first, waits for its join, and only then
// starts those that join by name. Where the order between processes matters, a script stops at an
// await step until the test writes the file it names. After the processes end, their outputs are
// compared with one another, and in the two tests on a single host also with the log of the crc.
const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/federation_federate";

// Shared by the two tests that run on one host; the test with two hosts writes its configuration
// files itself.
FederationConfig quick() {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
  return config;
}

// A module of our own that the Restaurant FOM lacks: one more object class.
const char* const kTablesModule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
    "<modelIdentification><name>RestaurantTables</name><version>1.0</version></modelIdentification>\n"
    "<objects><objectClass><name>HLAobjectRoot</name>\n"
    " <objectClass><name>Table</name><sharing>PublishSubscribe</sharing>\n"
    "  <attribute><name>Seats</name><transportation>HLAreliable</transportation><order>Receive</order></attribute>\n"
    " </objectClass></objectClass></objects>\n"
    "</objectModel>\n";

// The search resumes one character after each hit, so overlapping hits count separately: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text after `prefix` up to the end of its line.
std::string after(const std::string& text, const std::string& prefix) {
  // Takes the first occurrence of the prefix. From "joined 3 named alpha\n" and "joined " it
  // returns "3 named alpha"; a missing prefix gives an empty string.
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return "";
  const std::size_t start = at + prefix.size();
  // If the last line has no line break, find returns npos, the length becomes huge and substr cuts
  // it at the end of the text.
  return text.substr(start, text.find('\n', start) - start);
}

// The content does not matter: the existence of the file is what releases a federate waiting in an
// await step.
bool touch(const std::string& path) { return zorv::test::writeTextFile(path, ""); }

// Holds no state; each test builds its own federation, so nothing carries over between them.
class FederationScenario : public ::testing::Test {
 protected:
  std::string restaurant() const { return zorv::test::kRestaurantFom; }
};

// Three scripts interlock here: alpha creates and destroys, gamma leaves first, beta second, and
// alpha last. Changing a step in one script usually means changing what another one waits for.
TEST_F(FederationScenario, ThreeFederatesJoinSeeEachOtherSynchronizeResignAndDestroy) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  const std::string tables = federation.file("tables.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(tables, kTablesModule));
  // Builds the step that holds a federate until the test touches the named file.
  auto go = [&](const std::string& name) { return "await:" + federation.file(name); };

  // alpha registers "some" for itself and gamma alone, and registers "dup" twice to provoke the
  // failure. It tries to destroy while still joined, then waits for both others to leave so that
  // the second attempt can succeed.
  federation.start("alpha", kFederate,
                   {"evoked", "create:Restaurant:" + restaurant(), "join:Restaurant:alpha:Waiter", "see:beta",
                    "see:gamma", "say:members", "register:ready", "registered:ready", "announced:ready",
                    go("achieve-alpha"), "achieve:ready", "synchronized:ready", "register:some:alpha+gamma",
                    "registered:some", "announced:some", "achieve:some", "synchronized:some", "register:dup",
                    "registered:dup", "register:dup", "registered:dup",
                    "expect:SynchronizationPointLabelNotAnnounced:achieve:ready",
                    "expect:FederatesCurrentlyJoined:destroy:Restaurant", "gone:gamma", "gone:beta", "resign:5",
                    "destroy:Restaurant", "list", "settle:500"});
  // beta and gamma do not create the federation, and gamma's first attempt needs the name alpha to
  // be taken, so neither may start before this line appears.
  ASSERT_TRUE(federation.waitFor("alpha", "ok join:Restaurant:alpha:Waiter")) << federation.output("alpha");
  // beta joins with the additional module, is left out of "some", and does not resign until gamma
  // is gone and the test has released it.
  federation.start("beta", kFederate,
                   {"immediate", "join:Restaurant:beta:Cook:" + tables, "see:alpha", "see:gamma", "say:members",
                    "announced:ready", go("achieve-beta"), "achieve:ready", "synchronized:ready", "announced:dup",
                    "gone:gamma", go("resign-beta"), "resign:4", "settle:500"});
  // gamma first asks for the name alpha and must be refused; the same process then joins under its
  // own name, so a refused join must not spoil the next one.
  federation.start("gamma", kFederate,
                   {"evoked", "expect:FederateNameAlreadyInUse:join:Restaurant:alpha:Cashier",
                    "join:Restaurant:gamma:Cashier", "see:alpha", "see:beta", "say:members", "announced:ready",
                    go("achieve-gamma"), "achieve:ready", "synchronized:ready", "announced:some", "achieve:some",
                    "synchronized:some", "announced:dup", "resign:1", "settle:500"});
  // A federate prints its members after seeing both others, so passing this loop means that all
  // three are joined and know each other.
  for (const char* name : {"alpha", "beta", "gamma"})
    ASSERT_TRUE(federation.waitFor(name, "members")) << name << ":\n" << federation.output(name);

  // Achieved in an order of the test's choosing: gamma, alpha, beta.
  ASSERT_TRUE(touch(federation.file("achieve-gamma")));
  // Waiting for the confirmation, not just touching the file, makes sure that gamma has achieved
  // the point before alpha is released.
  ASSERT_TRUE(federation.waitFor("gamma", "ok achieve:ready")) << federation.output("gamma");
  ASSERT_TRUE(touch(federation.file("achieve-alpha")));
  ASSERT_TRUE(federation.waitFor("alpha", "ok achieve:ready")) << federation.output("alpha");
  // beta is still held at its file, so two of three members have achieved "ready" and nobody may
  // be told that it is synchronized.
  for (const char* name : {"alpha", "gamma"})
    EXPECT_EQ(std::string::npos, federation.output(name).find("synchronized ready")) << federation.output(name);
  ASSERT_TRUE(touch(federation.file("achieve-beta")));
  // The processes are collected in the order in which their scripts let them leave: beta waits for
  // gamma to be gone, and alpha for both.
  EXPECT_EQ(0, federation.finish("gamma")) << federation.output("gamma");
  ASSERT_TRUE(federation.waitFor("beta", "gone gamma")) << federation.output("beta");
  ASSERT_TRUE(touch(federation.file("resign-beta")));
  EXPECT_EQ(0, federation.finish("beta")) << federation.output("beta");
  EXPECT_EQ(0, federation.finish("alpha")) << federation.output("alpha");

  // Read after all three have ended, so the outputs are complete and counting lines in them is
  // meaningful.
  const std::string a = federation.output("alpha"), b = federation.output("beta"), c = federation.output("gamma");
  // Each knows the others under the names and handles they joined with.
  const std::string alphaHandle = after(a, "joined "), betaHandle = after(b, "joined "),
                    gammaHandle = after(c, "joined ");
  // What follows "joined " and "sees alpha " must agree to the end of the line, handle and name
  // together.
  EXPECT_EQ(alphaHandle, after(b, "sees alpha ")) << b;
  EXPECT_EQ(alphaHandle, after(c, "sees alpha ")) << c;
  EXPECT_EQ(betaHandle, after(a, "sees beta ")) << a;
  EXPECT_EQ(betaHandle, after(c, "sees beta ")) << c;
  EXPECT_EQ(gammaHandle, after(a, "sees gamma ")) << a;
  EXPECT_EQ(gammaHandle, after(b, "sees gamma ")) << b;
  EXPECT_NE(std::string::npos, alphaHandle.find(" named alpha"));
  // The duplicate name was refused before gamma joined under its own.
  EXPECT_NE(std::string::npos, c.find("join:Restaurant:alpha:Cashier refused FederateNameAlreadyInUse")) << c;
  // Synchronized exactly once per member and point; "some" only for its set.
  for (const std::string* out : {&a, &b, &c}) EXPECT_EQ(1u, count(*out, "synchronized ready failed 0")) << *out;
  EXPECT_EQ(1u, count(a, "synchronized some failed 0")) << a;
  EXPECT_EQ(1u, count(c, "synchronized some failed 0")) << c;
  // beta is not in the set, so for it even the announcement must be missing, not just the
  // synchronization.
  EXPECT_EQ(0u, count(b, "announced some")) << b;
  // A label registered twice: the second registration fails with the label-not-unique reason.
  const std::size_t first = a.find("registered dup\n");
  // The line break in the pattern picks out the success: the failure reads "not registered dup 0",
  // with a number before the line break.
  ASSERT_NE(std::string::npos, first) << a;
  // The search starts at the success, so a failure reported before it would not count.
  EXPECT_NE(std::string::npos, a.find("not registered dup 0\n", first)) << a;
  EXPECT_EQ(1u, count(a, "not registered dup")) << a;
  // "ready" has been synchronized by then, so achieving it again meets a label that is no longer
  // announced.
  EXPECT_NE(std::string::npos, a.find("achieve:ready refused SynchronizationPointLabelNotAnnounced")) << a;
  EXPECT_NE(std::string::npos, a.find("destroy:Restaurant refused FederatesCurrentlyJoined")) << a;
  // The line break right after "list" makes the check fail if anything is listed on that line
  // after the federation is destroyed.
  EXPECT_NE(std::string::npos, a.find("ok destroy:Restaurant\nlist\n")) << a;
  // Each left with its own action; beta's module was merged into the federation.
  const std::string log = federation.crcLog();
  // The actions are the numbers from the resign steps of the three scripts: 1 for gamma, 4 for
  // beta and 5 for alpha.
  for (const auto& [handle, action] : std::vector<std::pair<std::string, int>>{
           {gammaHandle, 1}, {betaHandle, 4}, {alphaHandle, 5}}) {
    // The handle text has the form "3 named gamma"; the log identifies a federate by the part
    // before the first space.
    const std::string id = handle.substr(0, handle.find(' '));
    const std::string line = after(log, "Federate " + id + " left federation execution \"Restaurant\"");
    // The semicolon closes the number, so action 1 cannot match a longer number that begins with
    // 1.
    EXPECT_NE(std::string::npos, line.find("with resign action " + std::to_string(action) + ";")) << line;
  }
  EXPECT_NE(std::string::npos, log.find("takes the modules of a join")) << log;
}

TEST_F(FederationScenario, AKilledFederateIsResignedWithItsDirectiveAndTheOthersAreTold) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  federation.start("survivor", kFederate,
                   {"evoked", "create:Restaurant:" + restaurant(), "join:Restaurant:survivor:Waiter", "see:victim",
                    "gone:victim", "resign:5", "destroy:Restaurant"});
  ASSERT_TRUE(federation.waitFor("survivor", "ok join:")) << federation.output("survivor");
  // The victim sets its directive before it says "waiting", then waits for a file that nobody
  // writes, so it stays joined until it is killed.
  federation.start("victim", kFederate,
                   {"immediate", "join:Restaurant:victim:Cook", "directive:3", "say:waiting",
                    "await:" + federation.file("never")});
  ASSERT_TRUE(federation.waitFor("victim", "waiting")) << federation.output("victim");
  // The survivor must have seen the victim before the kill, otherwise it could miss it and hang in
  // its "see" step.
  ASSERT_TRUE(federation.waitFor("survivor", "sees victim")) << federation.output("survivor");
  federation.kill("victim");
  EXPECT_EQ(0, federation.finish("survivor")) << federation.output("survivor");
  const std::string out = federation.output("survivor");
  // The lines must follow each other directly. The successful destroy shows that the dead federate
  // no longer counts as joined.
  EXPECT_NE(std::string::npos, out.find("gone victim\nok gone:victim\nok resign:5\nok destroy:Restaurant")) << out;
  const std::string victim = after(federation.output("victim"), "joined ");
  const std::string line =
      after(federation.crcLog(), "Federate " + victim.substr(0, victim.find(' ')) + " left federation execution");
  // The victim never ran a resign step, so the 3 in the log can only come from its directive.
  EXPECT_NE(std::string::npos, line.find("with resign action 3;")) << federation.crcLog();
}

// ---- two simulated hosts ----

std::string cwd() {
  // The buffer is zeroed, and a failing getcwd falls back to the relative folder ".".
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// The crc and near run on host 1, far on host 2, and each host has its own folder and
// configuration files.
TEST_F(FederationScenario, AFederateOnAnotherHostJoinsAndSynchronizesWithOneOnTheCrcsHost) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  const std::string home = pdex::test::buildHome();
  auto dir = [](int n) { return cwd() + "/host" + std::to_string(n); };
  // The result of mkdir is not looked at, so a folder that exists already will do. Both hosts get
  // the same address of the crc.
  for (int n = 1; n <= 2; ++n) {
    ::mkdir(dir(n).c_str(), 0755);
    zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                              "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\n"
                              "PDEX.CONNECT_TIMEOUT=1000\n");
    zorv::test::writeTextFile(dir(n) + "/lrc.cfg", "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.LOG_LEVEL_FILE=ОТЛАДКА\n");
    zorv::test::writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
  }
  const std::vector<std::string> env1 = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(1) + "/pdex.cfg",
                                         "LRC_CONFIG=" + dir(1) + "/lrc.cfg", "CRC_CONFIG=" + dir(1) + "/crc.cfg"};
  // No CRC_CONFIG here, because the crc is started on host 1 alone.
  const std::vector<std::string> env2 = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(2) + "/pdex.cfg",
                                         "LRC_CONFIG=" + dir(2) + "/lrc.cfg"};
  Child crc = hosts.spawn(1, home + "/bin/crc", {}, env1, dir(1));
  // The ports are probed from a process forked into host 1, where the crc runs. Its exit code
  // carries the answer: 0 once both ports listen, 1 after 10 seconds without them. The wait below
  // allows 15 seconds, so the probe can give its own verdict first.
  Child listening = hosts.fork(1, [] {
    return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(15000));

  // Each federate's lines go to a file of its host's folder.
  auto federate = [&](int n, const std::string& out, const std::vector<std::string>& steps) {
    // After the script, sh takes kFederate as $0 and the steps as "$@", so no step is split or
    // interpreted by the shell. exec replaces the shell, so the exit code and any signal belong to
    // the federate itself.
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + out + "\" 2>&1", kFederate};
    args.insert(args.end(), steps.begin(), steps.end());
    return hosts.spawn(n, "/bin/sh", args, n == 1 ? env1 : env2, dir(n));
  };
  // Reads the file anew at each call, so it can be polled while the federate is still writing.
  auto output = [&](int n, const std::string& out) { return zorv::test::readTextFile(dir(n) + "/" + out); };

  Child near = federate(1, "near.out",
                        {"evoked", "create:Restaurant:" + restaurant(), "join:Restaurant:near:Waiter", "see:far",
                         "register:meet", "registered:meet", "announced:meet", "achieve:meet", "synchronized:meet",
                         "gone:far", "resign:5", "destroy:Restaurant"});
  // far joins without creating, so it must not start before near has created the federation and
  // joined.
  ASSERT_TRUE(zorv::test::waitWhileRunning(
      [&] { return output(1, "near.out").find("ok join:") != std::string::npos; }, {&near}, 30000))
      << output(1, "near.out");
  Child far = federate(2, "far.out",
                       {"immediate", "join:Restaurant:far:Cook", "see:near", "announced:meet", "achieve:meet",
                        "synchronized:meet", "resign:2", "settle:200"});
  // far is awaited first because near stays in its "gone:far" step until far has resigned.
  EXPECT_EQ(0, far.waitExitCode(60000)) << output(2, "far.out");
  EXPECT_EQ(0, near.waitExitCode(60000)) << output(1, "near.out");
  const std::string n = output(1, "near.out"), f = output(2, "far.out");
  EXPECT_EQ(after(n, "joined "), after(f, "sees near ")) << n << f;
  EXPECT_EQ(after(f, "joined "), after(n, "sees far ")) << n << f;
  EXPECT_EQ(1u, count(n, "synchronized meet failed 0")) << n;
  EXPECT_EQ(1u, count(f, "synchronized meet failed 0")) << f;
  EXPECT_NE(std::string::npos, n.find("ok destroy:Restaurant")) << n;
  // Both federates have ended by now, so the crc is stopped with nobody joined, and it must answer
  // the signal with exit code 0.
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

}  // namespace
