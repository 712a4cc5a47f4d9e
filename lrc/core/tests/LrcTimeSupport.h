#pragma once
// The fixture of the time manager's tests: one joined stack with time management on, in a
// federation of float or integer time, against the scripted CRC, which sends the GALT, the
// regulation answer, time-stamp-ordered interactions and retractions only when told. What the
// federate is given is read from its callback queue as a federate would (the gate and masks
// apply), the interactions written down by time and retraction handle, and "late" when one came
// after its time had been granted.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "messages/MsgQueue.h"
#include "messages/TSmessage.h"
#include "tests/support/Process.h"

namespace ltest {

inline const char* const kTimeConfig =
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
    "LRC.PENDING_CRC_DATA_TIMEOUT=1000\n"
    "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";

class TimeFixture : public FederationFixture {
 protected:
  // A joined stack in a federation of that time implementation.
  void join(const std::wstring& timeName, const std::string& config = kTimeConfig) {
    integer = timeName == L"HLAinteger64Time";
    start(config);
    create(L"Clock", timeName);
    lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    tm = stack->timeManager();
    ASSERT_NE(nullptr, tm);
  }

  std::unique_ptr<rti1516e::LogicalTime> at(double v) const {
    if (integer) return std::unique_ptr<rti1516e::LogicalTime>(new rti1516e::HLAinteger64Time(std::llround(v)));
    return std::unique_ptr<rti1516e::LogicalTime>(new rti1516e::HLAfloat64Time(v));
  }
  std::unique_ptr<rti1516e::LogicalTimeInterval> span(double v) const {
    if (integer)
      return std::unique_ptr<rti1516e::LogicalTimeInterval>(new rti1516e::HLAinteger64Interval(std::llround(v)));
    return std::unique_ptr<rti1516e::LogicalTimeInterval>(new rti1516e::HLAfloat64Interval(v));
  }
  // The scripted CRC's units: integers as they are, floats in thousandths.
  long long units(double v) const { return integer ? std::llround(v) : std::llround(v * 1000); }
  long long scale() const { return integer ? 1 : 1000; }

  // Waits until the input thread has handled everything the scripted CRC sent before: a
  // member notice naming federate 1000 anew is seen in the LRC's table.
  void sync() {
    const std::string mark = "mark" + std::to_string(++m_marks);
    ASSERT_TRUE(crc->send(15, mark, {1000u}));
    ASSERT_TRUE(zorv::test::waitUntil(
        [&] {
          for (const auto& member : lrc->joinedFederates())
            if (member.first == 1000u && member.second == ltest::wide(mark)) return true;
          return false;
        },
        10000));
  }

  // A GALT message; qualifier 0 sends the final time.
  void galt(double v, unsigned qualifier) {
    if (qualifier == 0)
      ASSERT_TRUE(crc->sendFinalTime(126, 0));
    else
      ASSERT_TRUE(crc->sendTime(126, units(v), qualifier, scale()));
    sync();
  }
  void galtUndefined() { galt(0, 0); }
  // A time-stamp-ordered interaction from federate 7 with a handle of its own.
  void tso(double v, unsigned serial) {
    ASSERT_TRUE(crc->sendTimeStamped(units(v), handleOf(7, serial), 7, scale()));
    sync();
  }
  // The same in receive order (no retraction handle), with its time.
  void receiveOrder(double v) {
    ASSERT_TRUE(crc->sendTimeStamped(units(v), 0, 7, scale()));
    sync();
  }
  static unsigned long long handleOf(unsigned federate, unsigned serial) {
    return (static_cast<unsigned long long>(federate) << 32) | serial;
  }

  // Delivers what is ready as a federate would; interactions as "message T#serial", the rest
  // as the ambassador writes it. Lines joined with ", ".
  std::string drain() {
    std::string out;
    zorv::MsgQueue* queue = lrc->callbackQueue();
    for (int guard = 0; guard < 10000; ++guard) {
      std::unique_ptr<zorv::RTImessage> message(queue->tryRead());
      if (!message) break;
      if (message->getType() == 89) {
        auto* m = static_cast<zorv::TSmessage*>(message.get());
        std::string line = "message " + (m->getLogicalTime() ? timeText(*m->getLogicalTime()) : std::string("?"));
        if (m->getRetractHandle() != 0) line += "#" + std::to_string(m->getRetractHandle() & 0xFFFFFFFFu);
        // Handed over in receive order: it came after its time had been granted.
        if (m->receivedLate()) line += " late";
        federateLines.push_back(line);
        continue;
      }
      const std::size_t seen = federate.lines().size();
      try {
        if (!lrc->dispatchCallback(message.get())) message.release();
      } catch (...) {
        escaped.push_back("escaped");
      }
      for (std::size_t i = seen; i < federate.lines().size(); ++i) federateLines.push_back(federate.lines()[i]);
    }
    for (std::size_t i = m_drained; i < federateLines.size(); ++i) out += (out.empty() ? "" : ", ") + federateLines[i];
    m_drained = federateLines.size();
    return out;
  }

  // The time messages the scripted CRC got since the last call, joined with ", ".
  std::string sent() {
    // Everything the LRC sent before is in the scripted CRC's hands once a directive change
    // sent after it has arrived: one ring, in order.
    const unsigned before = crc->board()->received[138].load();
    lrc->setAutomaticResignDirective(lrc->getAutomaticResignDirective() == 1 ? 2 : 1);
    EXPECT_TRUE(crc->waitReceived(138, before + 1));
    const std::string all = crc->times();
    std::string fresh = all.substr(m_sentSeen);
    m_sentSeen = all.size();
    std::string out;
    std::size_t start = 0;
    while (start < fresh.size()) {
      const std::size_t end = fresh.find('\n', start);
      out += (out.empty() ? "" : ", ") + fresh.substr(start, end - start);
      start = end == std::string::npos ? fresh.size() : end + 1;
    }
    return out;
  }

  // Constrained at the logical time v: constraint with GALT undefined, then a granted TAR.
  void constrainedAt(double v) {
    tm->enableTimeConstrained();
    EXPECT_EQ("constrained 0", drain());
    tm->timeAdvanceRequest(*at(v), false);
    EXPECT_EQ("grant " + timeText(*at(v)), drain());
    sent();
  }

  // Regulating with that lookahead: the request, the scripted answer at 0, the callback.
  void regulating(double lookahead) {
    tm->enableTimeRegulation(*span(lookahead));
    ASSERT_TRUE(crc->sendTime(119, 0, 0, scale()));
    sync();
    EXPECT_EQ("regulating 0", drain());
    sent();
  }

  bool validToSend(double v) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return tm->isValidSentTime(*at(v));
  }

  std::string text(double v) const { return timeText(*at(v)); }

  bool integer = false;
  zorv::TimeMgrLRC* tm = nullptr;
  std::vector<std::string> federateLines;
  std::vector<std::string> escaped;

 private:
  unsigned m_marks = 0;
  std::size_t m_drained = 0;
  std::size_t m_sentSeen = 0;
};

}  // namespace ltest
