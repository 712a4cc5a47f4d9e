/*
 * Keeps a message's destinations and moves its 12-byte header to and from bytes. A destination
 * list holds one entry inline and switches to a heap array when a second arrives, so a single
 * receiver needs no allocation. Whichever method makes that switch must put the first entry into
 * the array too, since at() reads the array once the count passes one. The header constructor and
 * packHeader use the same offsets and must change together.
 */
#include "messages/RTImessage.h"

#include <algorithm>

#include "messages/WireFormat.h"

namespace zorv {

namespace {
constexpr unsigned kRoomStep = 10;
}

template <typename T>
bool DestinationList<T>::contains(const T& value) const {
  for (unsigned i = 0; i < m_count; ++i)
    if (at(i) == value) return true;
  return false;
}

template <typename T>
void DestinationList<T>::reserve(unsigned room) {
  if (room <= m_room) return;
  T* grown = new T[room];
  // A single entry lives in m_first, so with a count of one the array holds nothing to copy and
  // the caller fills slot 0 itself.
  if (m_count > 1) std::copy(m_array, m_array + m_count, grown);
  delete[] m_array;
  m_array = grown;
  m_room = room;
}

template <typename T>
void DestinationList<T>::add(const T& value) {
  if (m_count == 0) {
    m_first = value;
    m_count = 1;
    return;
  }
  // The second entry moves the list to an array of 10; the eleventh finds it full and grows it to
  // 20. Duplicates are kept.
  if (m_count == 1) {
    reserve(kRoomStep);
    m_array[0] = m_first;
  } else if (m_count == m_room) {
    reserve(m_room + kRoomStep);
  }
  m_array[m_count++] = value;
}

template <typename T>
template <typename It>
void DestinationList<T>::addAll(It begin, It end, unsigned n) {
  if (n == 0) return;
  // One entry goes through add(), so a list of one stays inline; past this point n is at least 2
  // and the final count selects the array. n must equal the distance from begin to end, as the
  // array is sized by it.
  if (n == 1) {
    add(*begin);
    return;
  }
  if (m_count == 0) {
    reserve(n);
    m_first = *begin;
  } else if (m_count == 1) {
    reserve(n + 1);
    m_array[0] = m_first;
  } else {
    reserve(m_count + n);
  }
  std::copy(begin, end, m_array + m_count);
  m_count += n;
}

template <typename T>
void DestinationList<T>::merge(const DestinationList& other) {
  if (other.m_count == 0) return;
  // An empty list takes over the other's entries as they stand, repeats included.
  if (m_count == 0) {
    if (other.m_count > 1) {
      reserve(other.m_room);
      std::copy(other.m_array, other.m_array + other.m_count, m_array);
    }
    m_first = other.m_first;
    m_count = other.m_count;
    return;
  }
  if (m_count == 1 && other.m_count == 1 && m_first == other.m_first) return;
  if (m_count == 1) {
    reserve(1 + other.m_count);
    m_array[0] = m_first;
  } else {
    reserve(m_count + other.m_count);
  }
  // Checking against the growing list also drops repeats within other: 5 merged with 5, 7, 7 gives
  // 5, 7.
  for (unsigned i = 0; i < other.m_count; ++i) {
    const T& value = other.at(i);
    bool known = false;
    for (unsigned k = 0; k < m_count && !known; ++k) known = m_array[k] == value;
    if (!known) m_array[m_count++] = value;
  }
}

template <typename T>
void DestinationList<T>::clear() {
  delete[] m_array;
  m_array = nullptr;
  m_room = 0;
  m_count = 0;
  m_first = T{};
}

// The template bodies are visible only here, so each element type used elsewhere needs an
// instantiation; addAll, a template itself, needs one per iterator type too.
template class DestinationList<unsigned>;
template class DestinationList<libtransport::sAbonentID_t>;
template void DestinationList<unsigned>::addAll(std::vector<unsigned>::const_iterator,
                                                std::vector<unsigned>::const_iterator, unsigned);
template void DestinationList<unsigned>::addAll(std::set<unsigned>::const_iterator,
                                                std::set<unsigned>::const_iterator, unsigned);

RTImessage::RTImessage(unsigned type, unsigned federation, unsigned federate)
    : m_type(type), m_flags(FLAG_HOLD_IN_SAVING | FLAG_HOLD_IN_RESTORING), m_federation(federation),
      m_federate(federate) {}

RTImessage::RTImessage(unsigned type, TransportationTypeExt transportation, unsigned federation,
                       unsigned federate)
    : RTImessage(type, federation, federate) {
  setTransportationType(transportation);
}

RTImessage::RTImessage(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : m_type(0), m_flags(0), m_federation(0), m_federate(0) {
  // Too few bytes leave the type at 0, which valid() rejects.
  if (!bytes || length < kHeaderSize) return;
  const char* p = static_cast<const char*>(bytes);
  m_type = wire::get16(p);
  m_flags = wire::get16(p + 2);
  m_federation = wire::get16(p + 4);
  m_federate = wire::get16(p + 6);
  requestTag = wire::get32(p + 8);
  m_sender = sender;
}

unsigned RTImessage::getPackedId(const void* bytes) { return bytes ? wire::get16(bytes) : 0; }

void RTImessage::setTimeValid(bool on) {
  if (on)
    m_flags |= FLAG_TIME_VALID;
  else
    m_flags &= ~static_cast<unsigned>(FLAG_TIME_VALID);
}

void RTImessage::setTransportationType(TransportationTypeExt transportation) {
  // Clears bits 2 to 4 before setting them, or an earlier choice would mix in; a value of 3
  // becomes 0x0C.
  m_flags = (m_flags & ~static_cast<unsigned>(FLAG_TRANSPORTATION)) | ((static_cast<unsigned>(transportation) & 7) << 2);
}

bool RTImessage::addDestination(unsigned federate) {
  m_federateDest.add(federate);
  return true;
}

bool RTImessage::addDestination(const libtransport::sAbonentID_t& abonent) {
  m_abonentDest.add(abonent);
  return true;
}

bool RTImessage::addDestinations(const std::vector<unsigned>& federates) {
  m_federateDest.addAll(federates.begin(), federates.end(), static_cast<unsigned>(federates.size()));
  return true;
}

bool RTImessage::addDestinations(const std::set<unsigned>& federates) {
  m_federateDest.addAll(federates.begin(), federates.end(), static_cast<unsigned>(federates.size()));
  return true;
}

bool RTImessage::addDestinations(const RTImessage& other) {
  if (&other == this) return true;
  m_federateDest.merge(other.m_federateDest);
  m_abonentDest.merge(other.m_abonentDest);
  return true;
}

void RTImessage::clearDestination() {
  m_federateDest.clear();
  m_abonentDest.clear();
}

unsigned RTImessage::packHeader(void* out) const {
  char* p = static_cast<char*>(out);
  wire::put16(p, m_type);
  wire::put16(p + 2, m_flags);
  wire::put16(p + 4, m_federation);
  wire::put16(p + 6, m_federate);
  wire::put32(p + 8, requestTag);
  return kHeaderSize;
}

}  // namespace zorv
