// The report of a daemon's start: its line as the starter reads it, at the limits; what the
// daemon's side writes, cut and cleaned; the descriptor handed over in the environment; and the
// starter's reading of a daemon that ends without a whole line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "transport/DaemonStatus.h"

using namespace libtransport;

namespace {

const char* stateName(eDaemonStart_t state) {
  switch (state) {
    case DS_NONE: return "none";
    case DS_PENDING: return "pending";
    case DS_UP: return "up";
    case DS_IDLE: return "idle";
    case DS_FAILED: return "failed";
  }
  return "?";
}

struct Pair {
  Pair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pair() {
    for (int d : fd)
      if (d >= 0) ::close(d);
  }
  // The starter's end, handed to a DaemonLaunch, which closes it.
  int release() {
    const int d = fd[0];
    fd[0] = -1;
    return d;
  }
  void write(const std::string& bytes) const {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(fd[1], bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  void closeDaemonEnd() {
    ::close(fd[1]);
    fd[1] = -1;
  }
  int fd[2];
};

}  // namespace

TEST(DaemonReport, TheLineIsReadStrictlyUpToItsLimit) {
  const std::size_t longest = kDaemonReportLimit - 1 - 5;  // "stop " and the line end
  struct Case {
    const char* name;
    std::string bytes;
    eDaemonStart_t state;
    std::string reason;
    bool malformed;
  };
  const std::vector<Case> cases{
      {"up", "up\n", DS_UP, "", false},
      {"stop", "stop the ports clash\n", DS_FAILED, "the ports clash", false},
      {"idle", "idle no CRC here yet\n", DS_IDLE, "no CRC here yet", false},
      {"utf-8 reason", "stop Не найден файл\n", DS_FAILED, "Не найден файл", false},
      {"only the first line counts", "up\nstop later\n", DS_UP, "", false},
      {"nothing yet", "", DS_PENDING, "", false},
      {"no line end yet", "up", DS_PENDING, "", false},
      {"a reason under way", "stop the por", DS_PENDING, "", false},
      {"empty line", "\n", DS_FAILED, "", true},
      {"stop without a reason", "stop\n", DS_FAILED, "", true},
      {"stop with an empty reason", "stop \n", DS_FAILED, "", true},
      {"idle with an empty reason", "idle \n", DS_FAILED, "", true},
      {"up with more", "up \n", DS_FAILED, "", true},
      {"another case", "Up\n", DS_FAILED, "", true},
      {"unknown word", "down why\n", DS_FAILED, "", true},
      {"tab in the reason", "stop a\tb\n", DS_FAILED, "", true},
      {"carriage return in the reason", "stop a\rb\n", DS_FAILED, "", true},
      {"delete in the reason", "stop a\x7f\n", DS_FAILED, "", true},
      {"longest line", "stop " + std::string(longest, 'x') + "\n", DS_FAILED, std::string(longest, 'x'), false},
      {"one byte too long", "stop " + std::string(longest + 1, 'x') + "\n", DS_FAILED, "", true},
      {"one byte short of the limit without a line end", std::string(kDaemonReportLimit - 1, 'x'), DS_PENDING, "",
       false},
      {"the limit without a line end", std::string(kDaemonReportLimit, 'x'), DS_FAILED, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason = "left over";
    bool malformed = !c.malformed;
    const eDaemonStart_t state = parseDaemonReport(c.bytes, reason, malformed);
    EXPECT_STREQ(stateName(c.state), stateName(state));
    EXPECT_EQ(c.reason, reason);
    EXPECT_EQ(c.malformed, malformed);
  }
}

TEST(DaemonReport, TheDescriptorIsTakenOnlyInItsPlainForm) {
  struct Case {
    const char* text;
    int descriptor;
  };
  const std::vector<Case> cases{
      {"3", 3},   {"10", 10},   {"2147483647", INT_MAX}, {"2147483648", -1}, {"99999999999999999999", -1},
      {"0", -1},  {"1", -1},    {"2", -1},               {"", -1},           {"03", -1},
      {"+3", -1}, {"-3", -1},   {" 3", -1},              {"3 ", -1},         {"3x", -1},
      {"0x3", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(c.descriptor, parseDaemonStatusDescriptor(c.text));
  }
  EXPECT_EQ(-1, parseDaemonStatusDescriptor(nullptr));
}

// The daemon takes its end from the environment only when it names an open socket; either way
// the variable is gone, and the socket is closed at exec, so that nothing the daemon starts
// keeps the starter waiting.
TEST(DaemonReport, TheDaemonTakesOnlyASocketAndKeepsItFromItsChildren) {
  Pair pair;
  ASSERT_GE(pair.fd[1], 0);
  ASSERT_EQ(0, ::fcntl(pair.fd[1], F_SETFD, 0));
  ::setenv(kDaemonStatusVariable, std::to_string(pair.fd[1]).c_str(), 1);
  EXPECT_EQ(pair.fd[1], takeDaemonStatusDescriptor());
  EXPECT_EQ(nullptr, ::getenv(kDaemonStatusVariable));
  EXPECT_EQ(FD_CLOEXEC, ::fcntl(pair.fd[1], F_GETFD) & FD_CLOEXEC);

  int pipeEnds[2];
  ASSERT_EQ(0, ::pipe2(pipeEnds, O_CLOEXEC));
  const int closed = ::dup(pipeEnds[0]);
  ::close(closed);
  for (int notASocket : {pipeEnds[1], closed}) {
    SCOPED_TRACE(notASocket);
    ::setenv(kDaemonStatusVariable, std::to_string(notASocket).c_str(), 1);
    EXPECT_EQ(-1, takeDaemonStatusDescriptor());
    EXPECT_EQ(nullptr, ::getenv(kDaemonStatusVariable));
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  EXPECT_EQ(-1, takeDaemonStatusDescriptor());
}

// What the daemon writes is one line the starter reads back: line ends in a reason become
// spaces, a reason too long is cut at a character boundary, an empty one is named.
TEST(DaemonReport, WhatTheDaemonSendsIsOneLineTheStarterReads) {
  const std::string longAscii(1200, 'x');
  std::string twoByteLetters;
  for (int i = 0; i < 600; ++i) twoByteLetters += "Ж";
  struct Case {
    const char* name;
    eDaemonStart_t kind;
    std::string reason;
    std::string read;
  };
  const std::size_t room = kDaemonReportLimit - 1 - 5;
  const std::vector<Case> cases{
      {"up", DS_UP, "ignored", ""},
      {"plain", DS_FAILED, "the ports clash; the daemon stops", "the ports clash; the daemon stops"},
      {"idle", DS_IDLE, "no CRC here", "no CRC here"},
      {"line ends", DS_FAILED, "one\ntwo\r\n", "one two  "},
      {"empty", DS_FAILED, "", "no reason given"},
      {"just fits", DS_FAILED, std::string(room, 'y'), std::string(room, 'y')},
      {"too long", DS_FAILED, longAscii, std::string(room, 'x')},
      // 1018 bytes of room hold one byte and 508 two-byte letters, and the first byte of the
      // next: that letter goes whole.
      {"too long in two-byte letters", DS_FAILED, "x" + twoByteLetters, ("x" + twoByteLetters).substr(0, 1017)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    ASSERT_GE(pair.fd[0], 0);
    int daemonEnd = pair.fd[1];
    pair.fd[1] = -1;
    sendDaemonReport(daemonEnd, c.kind, c.reason);
    EXPECT_EQ(-1, daemonEnd);
    // Sent once: a second report finds nothing to write to.
    sendDaemonReport(daemonEnd, DS_UP, "");
    DaemonLaunch launch;
    launch.started(pair.release(), 4242);
    std::string reason;
    EXPECT_STREQ(stateName(c.kind), stateName(launch.look(10000, reason)));
    EXPECT_EQ(c.read, reason);
    EXPECT_EQ(4242, launch.daemon());
  }
}

// A starter that has gone does not end the daemon: the report is lost, the daemon goes on.
TEST(DaemonReport, AReportToAStarterThatLeftRaisesNoSignal) {
  Pair pair;
  ASSERT_GE(pair.fd[0], 0);
  ::close(pair.release());
  int daemonEnd = pair.fd[1];
  pair.fd[1] = -1;
  sendDaemonReport(daemonEnd, DS_FAILED, "nobody listens");
  EXPECT_EQ(-1, daemonEnd);
}

TEST(DaemonLaunch, TheStateWaitsForAWholeLineAndKeepsTheFirstReport) {
  Pair pair;
  ASSERT_GE(pair.fd[0], 0);
  DaemonLaunch launch;
  std::string reason;
  EXPECT_STREQ("none", stateName(launch.look(0, reason)));
  launch.started(pair.release(), 77);
  EXPECT_STREQ("pending", stateName(launch.look(0, reason)));
  pair.write("id");
  EXPECT_STREQ("pending", stateName(launch.look(0, reason)));
  pair.write("le no CRC yet\n");
  EXPECT_STREQ("idle", stateName(launch.look(0, reason)));
  EXPECT_EQ("no CRC yet", reason);
  // The report is read and the starter lets go of its end: what the daemon writes afterwards
  // goes nowhere, and changes nothing.
  EXPECT_EQ(-1, ::send(pair.fd[1], "stop later\n", 11, MSG_NOSIGNAL));
  pair.closeDaemonEnd();
  EXPECT_STREQ("idle", stateName(launch.look(1000, reason)));
  EXPECT_EQ("no CRC yet", reason);
}

// A daemon that ends, or fills a line's worth, without a whole line: a failure with the
// starter's own text, never a wait for more.
TEST(DaemonLaunch, AStartWithoutAReadableReportIsAFailureWithItsOwnText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool close;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"ended silently", "", true, "silent"},
      {"ended in the middle of a line", "stop the por", true, "unreadable"},
      {"ended after a line without its end", "up", true, "unreadable"},
      {"a malformed line", "stop\n", false, "unreadable"},
      {"a line's worth without a line end", std::string(kDaemonReportLimit, 'z'), false, "unreadable"},
      {"more than that", std::string(3 * kDaemonReportLimit, 'z'), false, "unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    ASSERT_GE(pair.fd[0], 0);
    DaemonLaunch launch;
    launch.setTexts("silent", "unreadable");
    launch.started(pair.release(), 78);
    if (!c.bytes.empty()) pair.write(c.bytes);
    if (c.close) pair.closeDaemonEnd();
    std::string reason;
    EXPECT_STREQ("failed", stateName(launch.look(10000, reason)));
    EXPECT_EQ(c.reason, reason);
  }
}

TEST(DaemonLaunch, AProgramThatCouldNotRunIsAFailureAtOnce) {
  DaemonLaunch launch;
  launch.failed("Cannot run the host daemon /nowhere/bin/pdex: No such file or directory");
  std::string reason;
  EXPECT_STREQ("failed", stateName(launch.look(0, reason)));
  EXPECT_EQ("Cannot run the host daemon /nowhere/bin/pdex: No such file or directory", reason);
  EXPECT_EQ(0, launch.daemon());
}
