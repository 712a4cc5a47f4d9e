// What the federates this one sends to know of its subscriptions, and what it knows of theirs.
// A subscription reaches the publishers by way of the CRC, while what this federate sends goes
// straight to its receivers: a receiver that answers at once could address its answer before it
// heard of the subscription, and the answer would reach nobody. So the federate tells each
// federate it sends to which interaction classes and which attributes of which object classes it
// subscribes (165) ahead of what it sends, again at once when they change.
// - A publisher that heard a federate receives an interaction class holds its interactions of
//   that class until the CRC names that federate a subscriber (56).
// - An owner that heard a federate receives an attribute of its instance's class, or was told so
//   by the CRC's account for the class's publication (70 in the CRC's class form), holds what its
//   updates of that attribute send to that federate until the federate announces itself for the
//   instance (70, 130 or 132), which it does once the CRC has told it of the instance and its
//   scope; the update itself goes on at once.
// Either holds at most the CRC reply time. Only the CRC's notices and the announcements make a
// federate an addressee.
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
#include "runtime/ByteReader.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {
const char* const kPeerNotice = "DMmgrLRC.peerSubscriptions";
}  // namespace

// ---- telling ----

std::vector<std::uint32_t> DMmgrLRC::objectSubscriptionWords() const {
  std::vector<std::uint32_t> words{0};
  for (const auto& [objectClass, record] : m_objectClassSubscriptions) {
    if (record.empty()) continue;
    words.push_back(objectClass);
    words.push_back(record.countAttributes());
    for (const auto& entry : record.entries()) words.push_back(entry.first);
    ++words[0];
  }
  return words;
}

std::unique_ptr<MsgRawData> DMmgrLRC::subscriptionsNotice() const {
  // [version, subscribed class...], ascending; the object classes as data, which an LRC that
  // knows only the interaction classes passes over.
  std::vector<unsigned> ints{m_subscriptionsVersion};
  for (std::size_t k = 1; k < m_interactionSubscriptions.size(); ++k)
    if (m_interactionSubscriptions[k].isSubscribed()) ints.push_back(static_cast<unsigned>(k));
  const std::vector<std::uint32_t> words = objectSubscriptionWords();
  std::vector<unsigned char> data(words.size() * 4);
  ByteWriter w(data.data(), data.size());
  for (std::uint32_t word : words) w.write(word);
  auto notice = std::make_unique<MsgRawData>(MsgRawData::TYPE_165, ints, static_cast<unsigned>(data.size()),
                                             data.data());
  notice->setSourceFederate(m_lrc->federationHandle(), m_lrc->federateHandle());
  return notice;
}

std::unique_ptr<MsgRawData> DMmgrLRC::objectSubscriptionsChanged() {
  std::vector<std::uint32_t> words = objectSubscriptionWords();
  if (words == m_objectWordsTold) return nullptr;
  m_objectWordsTold = std::move(words);
  return subscriptionsChanged();
}

std::unique_ptr<MsgRawData> DMmgrLRC::subscriptionsChanged() {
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

namespace {

// The object class part of a notice (see objectSubscriptionWords); false when it does not fit
// its bytes or names a class twice. Bytes after it are left for later forms.
bool readObjectSubscriptions(const MsgRawData& notice, std::map<std::uint32_t, std::vector<std::uint32_t>>& out) {
  ByteReader r(notice.getData(), notice.getDataLength());
  std::uint32_t count = 0;
  if (!r.read(count) || count > r.remaining() / 8) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t objectClass = 0, n = 0;
    if (!r.read(objectClass) || !r.read(n) || n > r.remaining() / 4) return false;
    std::vector<std::uint32_t> attributes(n);
    for (std::uint32_t& a : attributes) r.read(a);
    std::sort(attributes.begin(), attributes.end());
    attributes.erase(std::unique(attributes.begin(), attributes.end()), attributes.end());
    if (!out.emplace(objectClass, std::move(attributes)).second) return false;
  }
  return r.ok();
}

}  // namespace

void DMmgrLRC::peerSubscriptions(std::unique_ptr<RTImessage> message) {
  const auto& notice = static_cast<const MsgRawData&>(*message);
  const std::uint32_t federate = notice.getSourceFederate();
  unsigned version = 0;
  if (!isFederateHandle(federate) || !notice.getInt(0, version)) {
    const std::string from = notice.getSender().toString();
    m_logger->logMessage(kPeerNotice, Logger::SEVERITY_WARNING, m_strings, ltxt::PEER_SUBSCRIPTIONS_BAD, from.c_str());
    return;
  }
  // An LRC that tells only its interaction classes sends no data: the CRC's account speaks for
  // its object classes. Data that cannot be read is not used either.
  std::map<std::uint32_t, std::vector<std::uint32_t>> objectClasses;
  bool objectsTold = false;
  if (notice.getDataLength() != 0) {
    objectsTold = readObjectSubscriptions(notice, objectClasses);
    if (!objectsTold) {
      objectClasses.clear();
      const std::string from = notice.getSender().toString();
      m_logger->logMessage(kPeerNotice, Logger::SEVERITY_WARNING, m_strings, ltxt::PEER_OBJECT_SUBSCRIPTIONS_BAD,
                           from.c_str(), notice.getDataLength());
    }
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
    peer.objectsTold = objectsTold;
    peer.objectClasses = std::move(objectClasses);
  }
  // A publisher may wait for less now.
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->accountArrived();
}

bool DMmgrLRC::forgetPeer(std::uint32_t federate) {
  // A federate that joins later under the handle has been told nothing.
  if (isFederateHandle(federate)) m_toldVersion[federate].store(0);
  forgetGivenUpReceiver(federate);
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->dropHeldFor(federate);
  return m_peerSubscriptions.erase(federate) != 0;
}

void DMmgrLRC::forgetGivenUpReceiver(std::uint32_t federate) {
  auto it = m_updateReceiversGivenUp.lower_bound({federate, 0});
  while (it != m_updateReceiversGivenUp.end() && it->first == federate) it = m_updateReceiversGivenUp.erase(it);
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

// ---- the receivers of updates ----

bool DMmgrLRC::UpdateReceiver::receives(std::uint32_t attribute) const {
  // The privilege to delete is never in scope.
  if (attribute == FDDmanager::attributePrivToDeleteId) return false;
  if (told) return std::binary_search(told->begin(), told->end(), attribute);
  return receipt && receipt->count(attribute) != 0;
}

const std::vector<DMmgrLRC::UpdateReceiver>& DMmgrLRC::updateReceivers(std::uint32_t registeredClass) {
  std::vector<UpdateReceiver>& out = m_updateReceivers;
  out.clear();
  const std::uint32_t self = m_lrc->federateHandle();
  auto counts = [&](std::uint32_t federate) {
    return federate != self && isFederateHandle(federate) &&
           m_updateReceiversGivenUp.count({federate, registeredClass}) == 0;
  };
  const FDDmanager& model = fdd();
  for (const auto& [federate, peer] : m_peerSubscriptions) {
    if (!peer.objectsTold || peer.objectClasses.empty() || !counts(federate)) continue;
    // It knows the instances as the nearest class at or above the registered one it subscribes,
    // and receives that class's subscribed attributes.
    for (std::uint32_t k = registeredClass; k != 0;) {
      auto found = peer.objectClasses.find(k);
      if (found != peer.objectClasses.end()) {
        if (!found->second.empty()) out.push_back(UpdateReceiver{federate, &found->second, nullptr});
        break;
      }
      const std::uint32_t superclass = model.getSuperclassForObjectClass(k);
      if (superclass >= k) break;
      k = superclass;
    }
  }
  const ObjectClassPublication* publication = findObjectClassPublication(registeredClass);
  if (!publication) return out;
  for (const auto& [federate, receipt] : publication->subscribers()) {
    if (receipt.empty() || !counts(federate)) continue;
    auto peer = m_peerSubscriptions.find(federate);
    // Its own word is newer than the CRC's account: it tells a change before the CRC hears of it.
    if (peer != m_peerSubscriptions.end() && peer->second.objectsTold) continue;
    out.push_back(UpdateReceiver{federate, nullptr, &receipt});
  }
  return out;
}

void DMmgrLRC::giveUpUpdateReceiver(std::uint32_t federate, std::uint32_t registeredClass) {
  m_updateReceiversGivenUp.insert({federate, registeredClass});
}

void DMmgrLRC::updateReceiverAnnounced(std::uint32_t federate, std::uint32_t registeredClass) {
  m_updateReceiversGivenUp.erase({federate, registeredClass});
}

}  // namespace zorv
