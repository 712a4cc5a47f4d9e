// The factory's puts over the process's transport: one attempt each, with the factory's put
// time-out; address puts name no sender, so the transport writes this process's own id.
#include "messages/RTImessageFactory.h"
#include "transport/RTITransport.h"

namespace zorv {

unsigned RTImessageFactory::putToFederate(const char* bytes, unsigned size, unsigned federate, unsigned federation,
                                          unsigned delivery, unsigned queue) {
  // A factory built with a null transport answers each put with RC_NOT_OPEN, so the caller gets a
  // result code instead of a call through a null pointer.
  if (!m_transport) return libtransport::RC_NOT_OPEN;
  // The time-out is read at each attempt, so a value taken by setPutTimeout applies from the next
  // put on.
  return m_transport->putMessage(bytes, size, federate, federation, delivery, queue, m_putTimeout);
}

unsigned RTImessageFactory::putToFederates(const char* bytes, unsigned size, std::vector<unsigned>& federates,
                                           unsigned federation, unsigned delivery, unsigned queue) {
  if (!m_transport) return libtransport::RC_NOT_OPEN;
  // The whole list goes down in one call, and one code comes back for all its destinations
  // together.
  return m_transport->putMessage(bytes, size, federates, federation, delivery, queue, m_putTimeout);
}

unsigned RTImessageFactory::putToAbonent(const char* bytes, unsigned size, const libtransport::sAbonentID_t& abonent,
                                         unsigned delivery, unsigned queue) {
  if (!m_transport) return libtransport::RC_NOT_OPEN;
  // Unlike the federate puts, this one passes no federation: the abonent id alone names the
  // destination, and the last argument fills the place of the sender.
  return m_transport->putMessage(bytes, size, abonent, delivery, queue, m_putTimeout, libtransport::sDefAbonentID);
}

unsigned RTImessageFactory::putToAbonents(const char* bytes, unsigned size,
                                          std::vector<libtransport::sAbonentID_t>& abonents, unsigned delivery,
                                          unsigned queue) {
  if (!m_transport) return libtransport::RC_NOT_OPEN;
  return m_transport->putMessage(bytes, size, abonents, delivery, queue, m_putTimeout, libtransport::sDefAbonentID);
}

}  // namespace zorv
