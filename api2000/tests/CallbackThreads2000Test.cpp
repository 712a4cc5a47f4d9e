// Callbacks of the 2000 interface against crc, from a federate of this process: a federate that
// connects, disconnects or deletes its ambassador from inside a callback never makes the
// delivering thread wait for itself, and the old callback thread ends; a reconnect from inside
// connectionLost under HLA_IMMEDIATE carries on; whatever a callback throws stays on the
// callback thread, which goes on delivering.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using a2000::Recorder;
using a2000::thrown;
using a2000::wide;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

class CallbackThreads2000 : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    harbour = wide(federation->file("harbour.xml"));
    ASSERT_TRUE(zorv::test::writeTextFile(federation->file("harbour.xml"), a2000::kHarbourDocument));
    // Threads of this process before any ambassador exists.
    baseline = zorv::test::threadCount();
  }

  void TearDown() override {
    rti.reset();
    federation.reset();
  }

  // Whether the process is back to its threads from before the ambassadors.
  bool threadsGone() {
    return waitUntil([&] { return zorv::test::threadCount() == baseline; }, 10000);
  }

  // The number of received messages of the type in crc's log.
  std::size_t crcReceived(unsigned type) const {
    const std::string log = federation->crcLog();
    const std::string head = "Message type " + std::to_string(type) + ",";
    std::size_t n = 0;
    for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<Federation> federation;
  std::wstring harbour;
  int baseline = 0;
  // What the callbacks do and tell; members, so that a callback that comes late still finds
  // them (TearDown ends every callback thread first).
  Recorder recorder;
  std::atomic<int> step{0};
  // Set once the main thread's call that brings the callback has returned: a callback that
  // changes or deletes the ambassador waits for it, so that the main thread is never inside
  // the ambassador meanwhile.
  std::atomic<bool> returned{false};
  void awaitReturn() {
    while (!returned.load()) std::this_thread::yield();
  }
  std::string failure;
  std::unique_ptr<rti1516::RTIambassador> rti;
};

TEST_F(CallbackThreads2000, AReconnectFromInsideConnectionLostUnderImmediateCarriesOn) {
  rti = a2000::connectedAmbassador(recorder, rti1516::HLA_IMMEDIATE);
  rti->createFederationExecution(L"Harbour", harbour);
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");

  recorder.setInside([this] {
    failure = thrown([this] { rti->connect(recorder, L"", rti1516::HLA_IMMEDIATE); });
    step = 1;
  });
  ASSERT_TRUE(federation->control("lose all"));
  ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }, 20000)) << a2000::lrcLogs();
  EXPECT_TRUE(recorder.saw("connectionLost"));
  EXPECT_EQ("", failure);
  EXPECT_EQ(2u, crcReceived(1));

  // The loss resigned the federate; the new connection's callbacks come on a new thread.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getObjectClassHandle(L"Ship"); }));
  rti->listFederationExecutions();
  EXPECT_TRUE(waitUntil([&] { return recorder.saw("list Harbour="); }, 10000));
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  rti->resignFederationExecution(rti1516::NO_ACTION);
  rti->destroyFederationExecution(L"Harbour");
  rti->disconnect();
  rti.reset();
  EXPECT_TRUE(threadsGone());
}

TEST_F(CallbackThreads2000, DisconnectAndConnectFromInsideACallbackOfTheCallbackThread) {
  rti = a2000::connectedAmbassador(recorder, rti1516::HLA_IMMEDIATE);
  recorder.setInside([this] {
    awaitReturn();
    failure = thrown([this] {
      rti->disconnect();
      rti->connect(recorder, L"", rti1516::HLA_IMMEDIATE);
      rti->disconnect();
    });
    step = 1;
  });
  rti->listFederationExecutions();
  returned = true;
  ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }, 10000));
  EXPECT_EQ("", failure);
  EXPECT_EQ("NotConnected", thrown([&] { rti->listFederationExecutions(); }));

  // Connected again from outside, callbacks flow on a thread of the new connection.
  rti->connect(recorder, L"", rti1516::HLA_IMMEDIATE);
  const int before = recorder.calls.load();
  rti->listFederationExecutions();
  EXPECT_TRUE(waitUntil([&] { return recorder.calls.load() > before; }, 10000));
  rti->disconnect();
  rti.reset();
  EXPECT_TRUE(threadsGone());
}

TEST_F(CallbackThreads2000, TheAmbassadorDeletedFromInsideACallbackOfTheCallbackThread) {
  rti = a2000::connectedAmbassador(recorder, rti1516::HLA_IMMEDIATE);
  rti->createFederationExecution(L"Harbour", harbour);
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  recorder.setInside([this] {
    awaitReturn();
    rti.reset();
    step = 1;
  });
  rti->listFederationExecutions();
  returned = true;
  ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }, 10000));
  // Still joined when deleted: the CRC hears the disconnect and lets the member go.
  EXPECT_TRUE(waitUntil([&] { return crcReceived(2) == 1; }, 10000)) << federation->crcLog();
  EXPECT_TRUE(threadsGone());
  auto other = a2000::connectedAmbassador(recorder);
  other->destroyFederationExecution(L"Harbour");
}

TEST_F(CallbackThreads2000, TheAmbassadorDeletedFromInsideACallbackOfAnEvoke) {
  rti = a2000::connectedAmbassador(recorder, rti1516::HLA_EVOKED);
  rti->createFederationExecution(L"Harbour", harbour);
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  bool deleted = false;
  recorder.setInside([&] {
    rti.reset();
    deleted = true;
  });
  rti1516::RTIambassador* raw = rti.get();
  raw->listFederationExecutions();
  // The evoke that delivered the callback returns, and nothing more is asked of the ambassador.
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!deleted) raw->evokeMultipleCallbacks(0.02, 0.5);
        return deleted;
      },
      10000));
  EXPECT_TRUE(waitUntil([&] { return crcReceived(2) == 1; }, 10000)) << federation->crcLog();
  EXPECT_TRUE(threadsGone());

  // Nested: the outermost evoke takes the stack down, not the inner one.
  rti = a2000::connectedAmbassador(recorder, rti1516::HLA_EVOKED);
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  deleted = false;
  raw = rti.get();
  recorder.setInside([&] {
    recorder.setInside([&] {
      rti.reset();
      deleted = true;
    });
    raw->listFederationExecutions();
    // The inner evoke delivers the second list, whose callback deletes the ambassador.
    while (!deleted) raw->evokeCallback(0.5);
  });
  raw->listFederationExecutions();
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!deleted) raw->evokeCallback(0.5);
        return deleted;
      },
      10000));
  EXPECT_TRUE(waitUntil([&] { return crcReceived(2) == 2; }, 10000)) << federation->crcLog();
  EXPECT_TRUE(threadsGone());
  auto other = a2000::connectedAmbassador(recorder);
  other->destroyFederationExecution(L"Harbour");
}

TEST_F(CallbackThreads2000, WhatACallbackThrowsStaysOnTheCallbackThread) {
  rti = a2000::connectedAmbassador(recorder, rti1516::HLA_IMMEDIATE);
  // A FederateInternalError is the federate's report: logged with the callback's name.
  recorder.throwKind = 1;
  int before = recorder.calls.load();
  rti->listFederationExecutions();
  ASSERT_TRUE(waitUntil([&] { return recorder.calls.load() > before; }, 10000));
  EXPECT_TRUE(waitUntil(
      [&] {
        return a2000::lrcLogs().find("The federate's callback reportFederationExecutions reported an exception: "
                                     "the federate failed in list") != std::string::npos;
      },
      10000))
      << a2000::lrcLogs();
  // Anything else is logged as escaped and ends on the thread.
  recorder.throwKind = 2;
  before = recorder.calls.load();
  rti->listFederationExecutions();
  ASSERT_TRUE(waitUntil([&] { return recorder.calls.load() > before; }, 10000));
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::string logs = a2000::lrcLogs();
        return logs.find("The federate's callback reportFederationExecutions let an unexpected exception escape") !=
                   std::string::npos &&
               logs.find("The callback thread caught an exception: escaped from list") != std::string::npos;
      },
      10000))
      << a2000::lrcLogs();
  // The thread goes on.
  recorder.throwKind = 0;
  before = recorder.calls.load();
  rti->listFederationExecutions();
  EXPECT_TRUE(waitUntil([&] { return recorder.calls.load() > before; }, 10000));
  rti->disconnect();

  // Under HLA_EVOKED the federate's own exception comes back to the evoking call; its report
  // does not.
  rti->connect(recorder, L"", rti1516::HLA_EVOKED);
  recorder.throwKind = 2;
  before = recorder.calls.load();
  rti->listFederationExecutions();
  bool escaped = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        try {
          rti->evokeMultipleCallbacks(0.02, 0.05);
        } catch (const std::runtime_error&) {
          escaped = true;
        }
        return recorder.calls.load() > before;
      },
      10000));
  EXPECT_TRUE(escaped);
  recorder.throwKind = 1;
  before = recorder.calls.load();
  rti->listFederationExecutions();
  EXPECT_TRUE(waitUntil(
      [&] {
        rti->evokeMultipleCallbacks(0.02, 0.05);
        return recorder.calls.load() > before;
      },
      10000));
  recorder.throwKind = 0;
  rti->disconnect();
}

}  // namespace
