#pragma once
// Time management exchanges: one logical time with the kind of request (119, 121, 123, 124,
// 126) or one lookahead interval (118, 125). The time travels in the body; the packed bytes
// are made on the first pack and kept. A 119 may carry a second time behind the first: the
// floor its federate's time-stamped messages must come after (request kind 1) or at or after
// (kind 2), as u16 length and the encoded time.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>

#include <memory>
#include <vector>

#include "hla/api/flavour.h"
#include "messages/RTImessage.h"
#include "messages/TimeAdvanceRequestType.h"

namespace zorv {

class MsgTimeValue : public RTImessage {
 public:
  enum MessageType : unsigned { TYPE_119 = 119, TYPE_121 = 121, TYPE_123 = 123, TYPE_124 = 124, TYPE_126 = 126 };
  static constexpr unsigned kFixedSize = 16;

  // Refers to the time without owning it: the caller keeps it alive until the message is
  // packed.
  MsgTimeValue(MessageType type, const hlaapi::LogicalTime& time, TimeAdvanceRequestType kind);
  // Owns the time: for messages that outlive the value they were made from (a grant waiting
  // in the callback queue).
  MsgTimeValue(MessageType type, std::unique_ptr<hlaapi::LogicalTime> time, TimeAdvanceRequestType kind);
  // Exactly 16 + L bytes (a 119 with a floor: 16 + L + 2 + F, F not 0); the time is made later
  // by a restore operation.
  MsgTimeValue(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);
  ~MsgTimeValue() override;

  // Decodes the carried bytes into the given time, which the message then refers to.
  bool restoreTimeValue(hlaapi::LogicalTime& into);
  // A new time from the factory, owned by the message; null when it cannot be made.
  const hlaapi::LogicalTime* restoreTimeValue(hlaapi::LogicalTimeFactory* factory);
  const hlaapi::LogicalTime* getLogicalTime() const { return m_time; }
  bool ownsLogicalTime() const { return m_ownsTime; }

  // A 119's floor: set before packing (false, nothing set, when the time cannot be encoded or
  // the message is no 119); read back into a time of the federation's implementation (false
  // when the message carries none or it does not decode).
  static constexpr unsigned kFloorClosed = 1;
  static constexpr unsigned kFloorOpen = 2;
  bool setSendFloor(const hlaapi::LogicalTime& floor, bool closed);
  bool hasSendFloor() const { return !m_floor.empty(); }
  bool sendFloorClosed() const { return !m_floor.empty() && requestKind == kFloorClosed; }
  bool restoreSendFloor(hlaapi::LogicalTime& into) const;

  const char* pack() override;
  unsigned packedSize() override;

  // Read directly by the time manager.
  TimeAdvanceRequestType requestKind = TA_NONE;

 private:
  void dropTime();
  // The carried encoded time; null when there are no bytes.
  char* encodedTime(unsigned& length) const;

  bool m_ownsTime = false;
  const hlaapi::LogicalTime* m_time = nullptr;
  unsigned m_packedSize = 0;
  std::unique_ptr<char[]> m_buffer;
  // The encoded floor of a 119; empty when it carries none.
  std::vector<char> m_floor;
};

class MsgTimeInterval : public RTImessage {
 public:
  enum MessageType : unsigned { TYPE_118 = 118, TYPE_125 = 125 };
  static constexpr unsigned kFixedSize = 14;

  // Refers to the interval without owning it.
  MsgTimeInterval(MessageType type, const hlaapi::LogicalTimeInterval& interval);
  // Exactly 14 + L bytes.
  MsgTimeInterval(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  // Decodes the carried bytes into the given interval, which the message then refers to.
  bool restoreLogicalTimeInterval(hlaapi::LogicalTimeInterval& into);
  const hlaapi::LogicalTimeInterval* getLogicalTimeInterval() const { return m_interval; }

  const char* pack() override;
  unsigned packedSize() override;

 private:
  const hlaapi::LogicalTimeInterval* m_interval = nullptr;
  unsigned m_packedSize = 0;
  std::unique_ptr<char[]> m_buffer;
};

}  // namespace zorv
