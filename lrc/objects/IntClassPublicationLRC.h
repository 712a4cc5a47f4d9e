#pragma once
// One interaction class this federate publishes: the class's order and transportation type,
// the count of interactions sent, and the federates that subscribe to it as the central RTI
// component reports them, from which the turnInteractionsOn and turnInteractionsOff advisories
// follow. The declaration manager keeps these records; callers hold the LRC mutex.
#include <RTI/Enums.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"
#include "messages/TransportationTypeExt.h"

namespace zorv {

class FDDdataModel;
struct RecordLog;

class IntClassPublicationLRC {
 public:
  static constexpr std::uint32_t kInteractionsOn = 0x2;  // some subscriber is active
  static constexpr std::uint32_t kTimestampOrder = 0x10;
  static constexpr std::uint32_t kTransportationMask = 0xE0;
  static constexpr unsigned kTransportationShift = 5;

  // What setSubscriber and removeSubscriber ask the caller to advise.
  enum TurnInteractionAdvisory : std::uint32_t {
    ADVISORY_NONE = 0,
    ADVISORY_TURN_ON = 1,   // the first active subscriber arrived
    ADVISORY_TURN_OFF = 2,  // no active subscriber is left
    ADVISORY_REFUSED = 3    // nothing changed: the subscriber is recorded under a class that does
                            // not match the notice, or its handle cannot be recorded
  };

  struct InteractionSubscriberProperties {
    std::uint32_t subscribedClass = 0;  // the published class itself or one of its superclasses
    bool active = false;
  };

  IntClassPublicationLRC(const FDDdataModel& fdd, std::uint32_t interactionClass);

  std::uint32_t getState() const { return m_state; }
  bool areInteractionsOn() const { return m_state & kInteractionsOn; }
  bool isTimestampOrder() const { return m_state & kTimestampOrder; }
  hlaapi::TransportationTypeExt getTransportationType() const {
    return static_cast<hlaapi::TransportationTypeExt>((m_state & kTransportationMask) >> kTransportationShift);
  }
  std::uint32_t getSentCounter() const { return m_sentCounter; }
  // One more interaction sent; the count stops at its maximum.
  void countSentInteraction() {
    if (m_sentCounter != UINT32_MAX) ++m_sentCounter;
  }
  std::uint32_t countSubscribers() const { return static_cast<std::uint32_t>(m_subscribers.size()); }
  const std::vector<std::pair<std::uint32_t, InteractionSubscriberProperties>>& subscribers() const {
    return m_subscribers;
  }

  void setOrgerType(hlaapi::OrderType order);
  void setTransportationType(hlaapi::TransportationTypeExt type);

  // A subscriber handle that is neither 1..1000 nor the RTI (65535) is refused: logged through
  // `log`, advisory ADVISORY_REFUSED, false.
  bool setSubscriber(const FDDdataModel& fdd, std::uint32_t federate, std::uint32_t subscribedClass, bool active,
                     TurnInteractionAdvisory& advisory, const RecordLog& log);
  // subscribedClass 0 removes the federate whatever class it is recorded under.
  bool removeSubscriber(std::uint32_t federate, std::uint32_t subscribedClass, TurnInteractionAdvisory& advisory);
  bool isSubscriber(std::uint32_t federate) const;
  // A negative cursor starts at the first entry, any other advances; 0 past the end.
  std::uint32_t getNextSubscriber(int& cursor) const;

  // The publication was told to the CRC and its account of subscribers has not come back yet;
  // not saved.
  std::uint32_t accountsAwaited() const { return m_accountsAwaited; }
  void awaitAccount() { ++m_accountsAwaited; }
  // False when none was awaited.
  bool accountArrived() {
    if (m_accountsAwaited == 0) return false;
    --m_accountsAwaited;
    return true;
  }
  void giveUpAccounts() { m_accountsAwaited = 0; }

  // u32 sent counter, u16 state, u16 n, n × {u16 federate, u16 subscribed class}, ceil(n/8)
  // active bits. save: bytes written, the size negated (as u32, nothing written) when the
  // buffer is smaller, 0 when the written length differs. restore: bytes consumed, 0 for short
  // or damaged data, which leaves the record without subscribers and otherwise unchanged.
  std::uint32_t savedSize() const;
  std::uint32_t save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* data, std::uint32_t size);

 private:
  bool anyActive() const;

  std::uint32_t m_state = 0;
  std::uint32_t m_sentCounter = 0;
  std::uint32_t m_accountsAwaited = 0;
  std::vector<std::pair<std::uint32_t, InteractionSubscriberProperties>> m_subscribers;
};

}  // namespace zorv
