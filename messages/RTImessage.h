#pragma once
// Base of every internal message: the 12-byte packed header (type, flags, source federation
// and federate, request tag), the transport address the bytes came from, and the lists of
// destinations the factory sends to. A message is a list item, so the queues chain it
// without allocating.
#include <cstdint>
#include <set>
#include <vector>

#include "messages/MessageMemory.h"
#include "messages/TransportationTypeExt.h"
#include "runtime/RTIlist.h"
#include "transport/TransportTypes.h"

namespace zorv {

// A destination list: the first entry inline, an array of all of them from the second on.
template <typename T>
class DestinationList {
 public:
  DestinationList() = default;
  ~DestinationList() { delete[] m_array; }
  DestinationList(const DestinationList&) = delete;
  DestinationList& operator=(const DestinationList&) = delete;

  unsigned count() const { return m_count; }
  unsigned room() const { return m_room; }
  const T& at(unsigned i) const { return m_count > 1 ? m_array[i] : m_first; }
  bool contains(const T& value) const;
  void add(const T& value);
  template <typename It>
  void addAll(It begin, It end, unsigned n);
  void merge(const DestinationList& other);
  void clear();

 private:
  void reserve(unsigned room);

  unsigned m_count = 0;
  T m_first{};
  T* m_array = nullptr;
  unsigned m_room = 0;
};

class RTImessage : public RTIlistItem {
 public:
  static constexpr unsigned kHeaderSize = 12;
  static constexpr unsigned kMaxType = 213;

  // Flag word; only the low 16 bits travel.
  enum : unsigned {
    FLAG_TIME_VALID = 0x0001,
    FLAG_TSO = 0x0002,
    FLAG_TRANSPORTATION = 0x001C,
    FLAG_NO_ASYNC_DELIVERY = 0x1000,
    FLAG_HOLD_IN_SAVING = 0x2000,
    FLAG_HOLD_IN_RESTORING = 0x4000,
    CALLBACK_FLAGS = 0x7000
  };
  // Not a header bit: the class a callback queue's mask holds back as receive-order data
  // (reflections, interactions and removals), whatever their header says.
  static constexpr unsigned HOLD_RECEIVE_ORDER_DATA = 0x10000;

  RTImessage(unsigned type, unsigned federation, unsigned federate);
  RTImessage(unsigned type, TransportationTypeExt transportation, unsigned federation,
             unsigned federate);
  // Reads the header only; bodies check their own part and invalidate on a mismatch.
  RTImessage(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);
  ~RTImessage() override = default;
  RTImessage(const RTImessage&) = delete;
  // Messages are made and freed by different threads many times a second: their memory is
  // kept for reuse (MessageMemory.h).
  static void* operator new(std::size_t size) { return messageMemory::take(size); }
  static void operator delete(void* block, std::size_t size) noexcept { messageMemory::give(block, size); }
  RTImessage& operator=(const RTImessage&) = delete;

  // The packed bytes, owned by the message and valid until it is deleted; null when they
  // cannot be made.
  virtual const char* pack() = 0;
  virtual unsigned packedSize() = 0;

  bool valid() const { return m_type >= 1 && m_type <= kMaxType; }
  static unsigned getPackedId(const void* bytes);
  void invalidate() { m_type = 0; }

  unsigned getType() const { return m_type; }
  unsigned getFlags() const { return m_flags; }
  unsigned getSourceFederation() const { return m_federation; }
  unsigned getSourceFederate() const { return m_federate; }
  const libtransport::sAbonentID_t& getSender() const { return m_sender; }

  bool isTimeValid() const { return (m_flags & FLAG_TIME_VALID) != 0; }
  bool isTSO() const { return (m_flags & FLAG_TSO) != 0; }
  TransportationTypeExt getTransportationType() const {
    return static_cast<TransportationTypeExt>((m_flags >> 2) & 7);
  }
  unsigned getCallbackFlags() const { return m_flags & CALLBACK_FLAGS; }
  // What a queue's mask is tested against: the callback flags, and HOLD_RECEIVE_ORDER_DATA for
  // attribute values (87, 88), interactions (89, 136) and removals (75).
  unsigned getHoldFlags() const {
    const bool data = m_type == 75 || m_type == 87 || m_type == 88 || m_type == 89 || m_type == 136;
    return getCallbackFlags() | (data ? HOLD_RECEIVE_ORDER_DATA : 0u);
  }

  void setTimeValid(bool on);
  void setTSO() { m_flags |= FLAG_TSO; }
  void setTransportationType(TransportationTypeExt transportation);
  void disableAsyncDelivery() { m_flags |= FLAG_NO_ASYNC_DELIVERY; }
  void enableAsyncDelivery() { m_flags &= ~static_cast<unsigned>(FLAG_NO_ASYNC_DELIVERY); }
  void enableDeliveryInSaving() { m_flags &= ~static_cast<unsigned>(FLAG_HOLD_IN_SAVING); }
  void enableDeliveryInRestoring() { m_flags &= ~static_cast<unsigned>(FLAG_HOLD_IN_RESTORING); }
  void setSourceFederate(unsigned federation, unsigned federate) {
    m_federation = federation;
    m_federate = federate;
  }

  bool addDestination(unsigned federate);
  bool addDestination(const libtransport::sAbonentID_t& abonent);
  bool addDestinations(const std::vector<unsigned>& federates);
  bool addDestinations(const std::set<unsigned>& federates);
  bool addDestinations(const RTImessage& other);
  bool hasDestination() const { return m_federateDest.count() || m_abonentDest.count(); }
  void clearDestination();

  unsigned getFederateDestinationCount() const { return m_federateDest.count(); }
  unsigned getFederateDestination(unsigned index) const { return m_federateDest.at(index); }
  unsigned getFederateDestinationRoom() const { return m_federateDest.room(); }
  unsigned getAbonentDestinationCount() const { return m_abonentDest.count(); }
  const libtransport::sAbonentID_t& getAbonentDestination(unsigned index) const {
    return m_abonentDest.at(index);
  }

  // Writes the 12-byte header; returns 12.
  unsigned packHeader(void* out) const;

  // Wall-clock microseconds at which a delayed message becomes due; never packed.
  std::uint64_t dueTime = 0;
  // Free word of the requester; a blocking request's reply carries it back.
  std::uint32_t requestTag = 0;
  // A message to the CRC with which the CRC may let another federate's grant pass what this
  // federate sent before it (a time message, a resign, a disconnect); never packed. Sent
  // reliably, it carries the transport's DT_ORDERS_TIME mark, by which the daemon keeps it
  // behind what the federate sent other hosts before.
  bool ordersTime = false;

 protected:
  unsigned m_type;
  unsigned m_flags;
  unsigned m_federation;
  unsigned m_federate;
  libtransport::sAbonentID_t m_sender{};

 private:
  DestinationList<unsigned> m_federateDest;
  DestinationList<libtransport::sAbonentID_t> m_abonentDest;
};

}  // namespace zorv
