// What the federates this one sends to know of its interaction subscriptions, and what it knows
// of theirs. A subscription reaches the publishers by way of the CRC (54, then 56 to them),
// while what this federate sends goes straight to its receivers: a receiver that answers at
// once could address its answer before the CRC's notice of the subscription came, and the
// answer would reach nobody. So the federate tells each federate it sends to which interaction
// classes it subscribes (165) ahead of what it sends, and a publisher that heard a federate
// receives a class holds its interactions of that class until the CRC names that federate a
// subscriber (at most the CRC reply time). Only the CRC's notices make a federate an addressee.
#include <algorithm>
#include <string>

#include "fdd/FDDmanager.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {
const char* const kPeerNotice = "DMmgrLRC.peerSubscriptions";
}  // namespace

// ---- telling ----

std::unique_ptr<MsgRawData> DMmgrLRC::subscriptionsNotice() const {
  // [version, subscribed class...], ascending.
  std::vector<unsigned> ints{m_subscriptionsVersion};
  for (std::size_t k = 1; k < m_interactionSubscriptions.size(); ++k)
    if (m_interactionSubscriptions[k].isSubscribed()) ints.push_back(static_cast<unsigned>(k));
  auto notice = std::make_unique<MsgRawData>(MsgRawData::TYPE_165, ints, 0u, nullptr);
  notice->setSourceFederate(m_lrc->federationHandle(), m_lrc->federateHandle());
  return notice;
}

std::unique_ptr<MsgRawData> DMmgrLRC::interactionSubscriptionsChanged() {
  ++m_subscriptionsVersion;
  // Those told before hear of the change at once, ahead of the CRC's notices of it: none of
  // them then waits for a subscriber that has gone meanwhile.
  std::unique_ptr<MsgRawData> notice;
  for (std::uint32_t federate = 1; federate <= kMaxFederateHandle; ++federate) {
    if (m_toldVersion[federate].load() == 0) continue;
    if (!notice) {
      notice = subscriptionsNotice();
      notice->setTransportationType(TRANSPORTATION_LL_RELIABLE);
    }
    notice->addDestination(federate);
  }
  return notice;
}

bool DMmgrLRC::anyUntold(const RTImessage& outgoing) const {
  const std::uint32_t version = m_subscriptionsVersion.load();
  if (version == 0) return false;
  const unsigned count = outgoing.getFederateDestinationCount();
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t federate = outgoing.getFederateDestination(i);
    // Acquire: what the thread that told it sent is out before this one's message.
    if (isFederateHandle(federate) && m_toldVersion[federate].load(std::memory_order_acquire) != version) return true;
  }
  return false;
}

std::unique_ptr<MsgRawData> DMmgrLRC::subscriptionsNoticeFor(const RTImessage& outgoing) {
  if (m_subscriptionsVersion.load() == 0) return nullptr;
  std::unique_ptr<MsgRawData> notice;
  const unsigned count = outgoing.getFederateDestinationCount();
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t federate = outgoing.getFederateDestination(i);
    if (!isFederateHandle(federate) || m_toldVersion[federate].load() == m_subscriptionsVersion.load()) continue;
    if (!notice) {
      notice = subscriptionsNotice();
      // The way the message goes, so that the notice comes first; always reliably.
      unsigned queue = 0, delivery = 0;
      m_factory->routeFor(outgoing, queue, delivery);
      notice->setTransportationType(queue == 1 ? TRANSPORTATION_BULK_RELIABLE : TRANSPORTATION_LL_RELIABLE);
    }
    notice->addDestination(federate);
  }
  return notice;
}

void DMmgrLRC::sendSubscriptionsNotice(std::unique_ptr<MsgRawData> notice) {
  if (!notice) return;
  // Marked told only once it went: a message sent meanwhile by another thread brings its own.
  if (!m_factory->send(notice.get(), m_factory->getFederationID())) return;
  unsigned version = 0;
  if (!notice->getInt(0, version)) return;
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  const unsigned count = notice->getFederateDestinationCount();
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t federate = notice->getFederateDestination(i);
    if (isFederateHandle(federate) && m_toldVersion[federate].load() < version)
      m_toldVersion[federate].store(version, std::memory_order_release);
  }
}

// ---- hearing ----

void DMmgrLRC::peerSubscriptions(std::unique_ptr<RTImessage> message) {
  const auto& notice = static_cast<const MsgRawData&>(*message);
  const std::uint32_t federate = notice.getSourceFederate();
  unsigned version = 0;
  if (!isFederateHandle(federate) || !notice.getInt(0, version)) {
    const std::string from = notice.getSender().toString();
    m_logger->logMessage(kPeerNotice, Logger::SEVERITY_WARNING, m_strings, ltxt::PEER_SUBSCRIPTIONS_BAD, from.c_str());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || federate == m_lrc->federateHandle() ||
        notice.getSourceFederation() != m_lrc->federationHandle())
      return;
    PeerSubscriptions& peer = m_peerSubscriptions[federate];
    // Notices may come by two ways (low latency and bulk): an older one changes nothing.
    if (version <= peer.version) return;
    peer.version = version;
    peer.classes.clear();
    peer.givenUp.clear();
    for (unsigned i = 1; i < notice.getIntCount(); ++i) {
      unsigned k = 0;
      if (notice.getInt(i, k) && k != 0) peer.classes.push_back(k);
    }
    std::sort(peer.classes.begin(), peer.classes.end());
  }
  // A publisher may wait for less now.
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->accountArrived();
}

bool DMmgrLRC::forgetPeer(std::uint32_t federate) {
  // A federate that joins later under the handle has been told nothing.
  if (isFederateHandle(federate)) m_toldVersion[federate].store(0);
  return m_peerSubscriptions.erase(federate) != 0;
}

bool DMmgrLRC::peerReceives(const PeerSubscriptions& peer, std::uint32_t interactionClass) const {
  // At the class or a superclass of it; the root is received by nobody.
  const FDDmanager& model = fdd();
  while (interactionClass != 0) {
    if (std::binary_search(peer.classes.begin(), peer.classes.end(), interactionClass)) return true;
    const std::uint32_t superclass = model.getSuperclassForInteractionClass(interactionClass);
    if (superclass >= interactionClass) return false;
    interactionClass = superclass;
  }
  return false;
}

std::vector<std::uint32_t> DMmgrLRC::awaitedSubscribers(std::uint32_t interactionClass) const {
  std::vector<std::uint32_t> awaited;
  if (m_peerSubscriptions.empty() || fdd().isDelaySubscriptionEvaluationEnabled()) return awaited;
  const IntClassPublicationLRC* publication = findPublishedInteraction(interactionClass);
  if (!publication) return awaited;
  for (const auto& [federate, peer] : m_peerSubscriptions) {
    if (peer.givenUp.count(interactionClass) != 0 || publication->isSubscriber(federate)) continue;
    if (peerReceives(peer, interactionClass)) awaited.push_back(federate);
  }
  return awaited;
}

void DMmgrLRC::giveUpSubscribers(std::uint32_t interactionClass) {
  for (std::uint32_t federate : awaitedSubscribers(interactionClass))
    m_peerSubscriptions[federate].givenUp.insert(interactionClass);
}

}  // namespace zorv
