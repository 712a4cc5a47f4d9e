// The LRC's link to the CRC: bring-up, connect and its refusals, the blocking exchange,
// disconnect, and the tear-down that leaves no thread or shared-memory file behind. Each case
// runs in private namespaces against a scripted CRC process.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <memory>
#include <string>

#include "lrc/core/FaultMgrLRC.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "messages/MsgRawData.h"
#include "tests/support/Process.h"
#include "transport/tests/InterfaceTestSupport.h"

using ltest::CountingAmbassador;
using ltest::FakeCrc;
using zorv::FederateStack;
using zorv::LRC;
using zorv::test::waitUntil;

namespace {

// Short waits so that failures come quickly.
const char* const kQuickConfig =
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
    "LRC.PENDING_CRC_DATA_TIMEOUT=1000\n";

// When build() throws, the unique_ptr destroys the half-built stack on the way out, so a failed
// bring-up runs the destructor as well.
std::unique_ptr<FederateStack> buildStack() {
  auto stack = std::make_unique<FederateStack>();
  stack->build();
  return stack;
}

// Each wide character is cut down to one char, which keeps ASCII text intact and garbles anything
// else; compare only ASCII parts of a message.
std::string what(const rti1516e::Exception& e) {
  const std::wstring w = e.what();
  return std::string(w.begin(), w.end());
}

}  // namespace

TEST(LrcBringUp, WithoutACrcFailsAfterTheWaitAndLeavesNothingBehind) {
  // Declared first in each case, so that it is destroyed last and outlives both the scripted CRC
  // and the stack.
  auto home = ltest::makeHome(kQuickConfig);
  // The baseline is taken before the stack exists, so a thread that build() started and did not
  // end shows as a surplus.
  const int threads = zorv::test::threadCount();
  try {
    buildStack();
    // FAIL() returns from the test, so the checks for leftovers run only after a bring-up that
    // threw.
    FAIL() << "bring-up without a CRC succeeded";
  } catch (const rti1516e::RTIinternalError& e) {
    EXPECT_NE(std::string::npos, what(e).find("No CRC registered")) << what(e);
  }
  EXPECT_TRUE(waitUntil([&] { return zorv::test::threadCount() == threads; }, 5000)) << zorv::test::threadCount();
  // No scripted CRC runs in this case, so a file listed here can only come from the failed stack.
  EXPECT_TRUE(waitUntil([] { return ltest::shmListing().empty(); }, 5000)) << ltest::shmListing();
}

TEST(LrcBringUp, ReadsTheSwitchesAndBuildsTheJoinFlagWord) {
  // kQuickConfig ends in a line break, so the added settings start on a line of their own. The
  // switches take the Russian words for yes and no; save/restore and DDM are not named here and
  // are expected to be off.
  auto home = ltest::makeHome(std::string(kQuickConfig) +
                               "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n"
                               "LRC.USE_HEARTBEATS=НЕТ\nLRC.MINIDUMP_TYPE=normal\n");
  FakeCrc crc;
  auto stack = buildStack();
  // The word is compared whole, so a bit too many fails as surely as a missing one.
  EXPECT_EQ(0x1D00u, stack->joinFlags());
  EXPECT_TRUE(stack->useOwnershipManagement());
  EXPECT_TRUE(stack->useTimeManagement());
  EXPECT_FALSE(stack->useSaveRestore());
  EXPECT_FALSE(stack->useDDM());
  // Case matters: "normal" is not "NORMAL".
  EXPECT_EQ(2, stack->dumpType());
  EXPECT_EQ(home->path() + "/", stack->homeDirectory());
  // The default schema location is built from the home, blanks escaped.
  EXPECT_EQ("http://standards.ieee.org/IEEE1516-2010 file:///" + home->path() +
                "/resources/xml/IEEE1516-DIF-2010.xsd",
            stack->lrc()->fomSchemaLocation());
  EXPECT_TRUE(stack->inputManager()->isReading());
}

TEST(LrcConnect, UnderEitherModelStartsAndStopsCallbackHandling) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  for (unsigned model : {LRC::kImmediate, LRC::kEvoked}) {
    SCOPED_TRACE(model);
    auto stack = buildStack();
    // Taken after the build, so the stack's own threads are already counted and only those of
    // connect make a difference: one more under the immediate model, none under the evoked one.
    const int threads = zorv::test::threadCount();
    CountingAmbassador federate;
    stack->lrc()->connect(&federate, model, L"");
    EXPECT_TRUE(stack->lrc()->isConnected());
    // Only the immediate model has a callback thread.
    EXPECT_EQ(threads + (model == LRC::kImmediate ? 1 : 0), zorv::test::threadCount());
    EXPECT_THROW(stack->lrc()->connect(&federate, model, L""), rti1516e::AlreadyConnected);
    stack->lrc()->disconnect();
    EXPECT_FALSE(stack->lrc()->isConnected());
    // Checked without waiting: the callback thread has to be gone when disconnect() returns.
    EXPECT_EQ(threads, zorv::test::threadCount());
    // The CRC is another process and counts the notice in its own time, hence the polling.
    EXPECT_TRUE(waitUntil([&] { return crc.board()->disconnects.load() >= 1; }, 5000));
    // Without the reset, the first round's notice would satisfy the second round's wait.
    crc.board()->disconnects = 0;
  }
  // One connect for each model: the repeated calls that threw AlreadyConnected never reached the
  // CRC.
  EXPECT_EQ(2u, crc.board()->connects.load());
}

TEST(LrcConnect, RefusalsMapToTheirExceptions) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  auto stack = buildStack();
  CountingAmbassador federate;
  // The three numbers are copied to the CRC's board before the attempt; the exception name and the
  // text are then looked for in what was caught. The first row, code 12 in a reply of type 5, has
  // to give a string that starts with "ConnectionFailed" and contains "refuses the connection".
  struct Row {
    const char* name;
    std::uint32_t code;
    int replyType;
    int silent;
    const char* exception;
    const char* text;
  };
  const Row rows[] = {
      {"refused", 12, 5, 0, "ConnectionFailed", "refuses the connection"},
      {"other code", 3, 5, 0, "ConnectionFailed", "Internal error"},
      {"wrong reply type", 0, 14, 0, "RTIinternalError", "Internal error"},
      {"silence", 0, 5, 1, "RTIinternalError", "No answer of the CRC to message 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    crc.board()->connectCode = row.code;
    crc.board()->replyType = row.replyType;
    crc.board()->silent = row.silent;
    // Stays empty when connect() throws nothing, and the search for the exception name then fails
    // the row. An exception of another type leaves the test and fails it.
    std::string thrown;
    try {
      stack->lrc()->connect(&federate, LRC::kEvoked, L"");
    } catch (const rti1516e::ConnectionFailed& e) {
      thrown = "ConnectionFailed: " + what(e);
    } catch (const rti1516e::RTIinternalError& e) {
      thrown = "RTIinternalError: " + what(e);
    }
    // Position 0 means that the string starts with the expected name.
    EXPECT_EQ(0u, thrown.find(row.exception)) << thrown;
    EXPECT_NE(std::string::npos, thrown.find(row.text)) << thrown;
    EXPECT_FALSE(stack->lrc()->isConnected());
    // The request mutex is free again: the next attempt is not refused as busy.
    EXPECT_TRUE(stack->lrc()->requestMutex().try_lock());
    // Left locked, the mutex would make the next row fail as busy instead of with its own refusal.
    stack->lrc()->requestMutex().unlock();
  }
  // A refused federate may connect once the CRC agrees.
  crc.board()->connectCode = 0;
  // Code 0 alone is not enough: the row with reply type 14 also had code 0 and was refused.
  crc.board()->replyType = 5;
  crc.board()->silent = 0;
  stack->lrc()->connect(&federate, LRC::kEvoked, L"");
  EXPECT_TRUE(stack->lrc()->isConnected());
  // The four failed attempts must not count as lost connections.
  EXPECT_EQ(0, federate.lost.load());
}

TEST(LrcConnect, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  auto stack = buildStack();
  CountingAmbassador federate;
  EXPECT_THROW(stack->lrc()->connect(&federate, 2, L""), rti1516e::UnsupportedCallbackModel);
  EXPECT_EQ(0u, crc.board()->connects.load());
  // A second request while one is running is refused at once.
  std::lock_guard<std::mutex> busy(stack->lrc()->requestMutex());
  EXPECT_THROW(stack->lrc()->connect(&federate, LRC::kEvoked, L""), rti1516e::RTIinternalError);
  EXPECT_EQ(0u, crc.board()->connects.load());
}

TEST(LrcConnect, AReplyWithAnOldStampIsDroppedAndTheRightOneTaken) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  crc.board()->staleFirst = 1;
  crc.board()->capabilities = 0x5;
  auto stack = buildStack();
  CountingAmbassador federate;
  stack->lrc()->connect(&federate, LRC::kEvoked, L"");
  EXPECT_TRUE(stack->lrc()->isConnected());
  EXPECT_EQ(0x5u, stack->lrc()->capabilities());
  // The log line proves that the old reply did arrive and was dropped; a successful connect alone
  // would not show it.
  EXPECT_TRUE(waitUntil([] { return ltest::lrcLogs().find("Unexpected answer of type 5") != std::string::npos; }, 5000));
}

TEST(LrcConnect, DisconnectWithoutConnectStillTellsTheCrc) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  auto stack = buildStack();
  // The notice must not depend on isConnected(), which is still false here.
  stack->lrc()->disconnect();
  EXPECT_TRUE(waitUntil([&] { return crc.board()->disconnects.load() == 1; }, 5000));
}

TEST(LrcBlockingRequest, SilenceWhileConnectedDisconnectsWithoutACallback) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  auto stack = buildStack();
  CountingAmbassador federate;
  stack->lrc()->connect(&federate, LRC::kEvoked, L"");
  // A request the scripted CRC never answers.
  crc.board()->silentCreate = 1;
  zorv::MsgRawData request(zorv::MsgRawData::TYPE_6, std::vector<std::wstring>{L"federation", L""}, 0, nullptr);
  request.addDestination(0u);
  {
    // The caller holds the request mutex around the exchange. The block ends before the connect()
    // further down, which would otherwise be refused as busy.
    std::lock_guard<std::mutex> held(stack->lrc()->requestMutex());
    EXPECT_THROW(stack->lrc()->BlockingRequestCRC(&request), rti1516e::RTIinternalError);
  }
  EXPECT_FALSE(stack->lrc()->isConnected());
  // The test never calls disconnect(): the time-out itself has to tell the CRC.
  EXPECT_TRUE(waitUntil([&] { return crc.board()->disconnects.load() == 1; }, 5000));
  // A time-out is no loss the federate hears of, and a new connect is accepted.
  stack->lrc()->evokeMultipleCallbacks(0.2, 0.2);
  // Under the evoked model a queued loss would show only during an evoke, so the count means
  // something only after the call above.
  EXPECT_EQ(0, federate.lost.load());
  // silentCreate is still set, yet the connect is answered.
  stack->lrc()->connect(&federate, LRC::kEvoked, L"");
  EXPECT_TRUE(stack->lrc()->isConnected());
}

TEST(LrcTearDown, DeletingAConnectedStackUnderTheImmediateModelStopsEverything) {
  auto home = ltest::makeHome(kQuickConfig);
  FakeCrc crc;
  // Taken before the build, since the whole stack has to go, not just its callback thread.
  const int threads = zorv::test::threadCount();
  {
    auto stack = buildStack();
    CountingAmbassador federate;
    stack->lrc()->connect(&federate, LRC::kImmediate, L"");
    // Puts the fault manager in the joined state without a join exchange, so the deletion has to
    // cope with that too.
    ASSERT_TRUE(stack->faultManager()->setJoined(1, 2));
  }
  EXPECT_TRUE(waitUntil([&] { return zorv::test::threadCount() == threads; }, 5000)) << zorv::test::threadCount();
  // Set only after the thread check, so the stack is torn down before the CRC is told to stop.
  crc.board()->stop = 1;
}
