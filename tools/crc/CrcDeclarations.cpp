// Declarations: the attributes each member publishes (48, 49) and subscribes (50, 51) per
// object class, the interaction classes it publishes (52, 53) and subscribes (54, 55), and its
// object class relevance advisory switch (137, 139). From them follow the interaction
// subscriber notices to publishers (56, 57), without which an LRC sends its interactions to
// nobody, and the start and stop registration advisories (58, 59).
//
// A subscriber receives an interaction as the nearest class at or above the sent class that it
// subscribes. The LRC records one subscribed class per subscriber on each class it publishes,
// refuses to widen a recorded class, and ends its walk over the named class's descendants at
// the first refusal. So each notice names the publisher's own class, and a publisher gets its
// notices deepest class first: each one then changes exactly the record it names, whatever the
// subscriber's other subscriptions above or below, and no turn-off and turn-on pair is raised
// for a class that keeps an active subscriber.
#include <algorithm>
#include <tuple>

#include "fdd/FDDmanager.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "runtime/Bitmask.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

constexpr std::uint32_t kActiveBit = 0x80000000u;
constexpr std::uint32_t kPrivilegeToDelete = FDDmanager::attributePrivToDeleteId;

constexpr int kNotReceived = 0;
constexpr int kPassive = 1;
constexpr int kActive = 2;

// Attribute handles are (declaring class << 16) | (index in its run + 1).
bool attributeInClass(const FDDdataModel& fdd, std::uint32_t objectClass, std::uint32_t attribute) {
  const std::uint32_t declaring = attribute >> 16, index = attribute & 0xFFFF;
  return index >= 1 && index <= fdd.getAttributeCount(declaring) && fdd.doesObjectClassContainClass(objectClass, declaring);
}

// How a member receives interactions of the class: as the nearest class at or above it that it
// subscribes, with that subscription's flag. The root class is never received.
int receiptOf(const FDDdataModel& fdd, const Declarations& d, std::uint32_t interactionClass) {
  // Superclass handles are smaller than their subclasses', so the walk ends at the root.
  for (std::uint32_t c = interactionClass; c != 0; c = fdd.getSuperclassForInteractionClass(c)) {
    auto it = d.subscribedInteractions.find(c);
    if (it != d.subscribedInteractions.end()) return it->second ? kActive : kPassive;
  }
  return kNotReceived;
}

// Registering the publisher's class is relevant while another member actively subscribes, at
// that class or a superclass, an attribute the publisher publishes for it. Passive
// subscriptions give no advisory.
bool registrationRelevant(const FDDdataModel& fdd, const Federation& f, unsigned publisher, std::uint32_t objectClass,
                          const std::set<std::uint32_t>& published) {
  for (const auto& [handle, member] : f.members) {
    if (handle == publisher) continue;
    const auto& subscribed = member.declarations.subscribedAttributes;
    for (std::uint32_t c = objectClass;; c = fdd.getSuperclassForObjectClass(c)) {
      auto it = subscribed.find(c);
      if (it != subscribed.end())
        for (const auto& [attribute, active] : it->second)
          if (active && published.count(attribute)) return true;
      if (c == 0) break;
    }
  }
  return false;
}

const char* activeText(bool active) { return active ? "actively" : "passively"; }

// What a member receives of the instances of a class that a publisher registers: its
// subscribed attributes of the nearest class at or above it that it subscribes (the class it
// discovers them as) that the publisher publishes, with their active flags. The privilege to
// delete carries no value and is never in scope.
std::map<std::uint32_t, bool> objectReceipt(const FDDdataModel& fdd, const Declarations& d, std::uint32_t objectClass,
                                            const std::set<std::uint32_t>& published) {
  std::map<std::uint32_t, bool> out;
  for (std::uint32_t c = objectClass;; c = fdd.getSuperclassForObjectClass(c)) {
    auto it = d.subscribedAttributes.find(c);
    if (it != d.subscribedAttributes.end()) {
      for (const auto& [attribute, active] : it->second)
        if (attribute != kPrivilegeToDelete && published.count(attribute)) out.emplace(attribute, active);
      return out;
    }
    if (c == 0) return out;
  }
}

}  // namespace

// ---- checks ----

bool CrcServer::objectDeclaration(MsgRawData& message, unsigned minInts, bool activeBit, bool exemptPrivilege,
                                  Federation*& f, Member*& member, std::uint32_t& objectClass, bool& active,
                                  std::vector<std::uint32_t>& attributes) {
  const unsigned type = message.getType();
  if (message.getIntCount() < minInts || message.getNameCount() != 0 || message.getDataLength() != 0) {
    m_log.warning(text::BODY_UNFIT, type, message.getSender().toString().c_str(),
                  minInts > 1 ? "an object class, at least one attribute, no names and no data"
                              : "an object class, its attributes or none, no names and no data");
    return false;
  }
  member = senderMember(message, f);
  if (!member) return false;
  const FDDdataModel& fdd = *f->model;
  std::uint32_t first = 0;
  message.getInt(0, first);
  active = activeBit && (first & kActiveBit) != 0;
  objectClass = activeBit ? (first & ~kActiveBit) : first;
  const std::string federation = printableName(f->name);
  if (objectClass >= fdd.getObjectClassCount()) {
    m_log.warning(text::BAD_OBJECT_CLASS, type, member->handle, federation.c_str(), objectClass,
                  fdd.getObjectClassCount());
    return false;
  }
  // The whole message or nothing: one wrong attribute drops it.
  attributes.clear();
  for (unsigned i = 1; i < message.getIntCount(); ++i) {
    std::uint32_t attribute = 0;
    message.getInt(i, attribute);
    if (!(exemptPrivilege && attribute == kPrivilegeToDelete) && !attributeInClass(fdd, objectClass, attribute)) {
      m_log.warning(text::BAD_ATTRIBUTE, type, member->handle, federation.c_str(), attribute, objectClass);
      return false;
    }
    attributes.push_back(attribute);
  }
  return true;
}

Member* CrcServer::interactionDeclaration(MsgLong& message, bool activeBit, Federation*& f,
                                          std::uint32_t& interactionClass, bool& active) {
  Member* member = senderMember(message, f);
  if (!member) return nullptr;
  const std::uint32_t value = message.getValue();
  active = activeBit && (value & kActiveBit) != 0;
  interactionClass = activeBit ? (value & ~kActiveBit) : value;
  const std::uint32_t count = f->model->getInteractionCount();
  if (interactionClass >= count) {
    m_log.warning(text::BAD_INTERACTION_CLASS, message.getType(), member->handle, printableName(f->name).c_str(),
                  interactionClass, count);
    return nullptr;
  }
  return member;
}

// ---- object classes ----

void CrcServer::onPublishObjectClass(MsgRawData& message) {
  Federation* f = nullptr;
  Member* member = nullptr;
  std::uint32_t objectClass = 0;
  bool active = false;
  std::vector<std::uint32_t> attributes;
  if (!objectDeclaration(message, 2, false, true, f, member, objectClass, active, attributes)) return;
  auto& published = member->declarations.publishedAttributes[objectClass];
  unsigned added = 0;
  for (std::uint32_t attribute : attributes)
    if (published.insert(attribute).second) ++added;
  m_log.info(text::OBJECT_PUBLISHED, member->handle, printableName(f->name).c_str(),
             static_cast<unsigned>(attributes.size()), objectClass, added, static_cast<unsigned>(published.size()));
  updateRegistrationAdvisories(*f);
  updateObjectSubscribers(*f);
  // The account of who receives the instances it registers is complete.
  tellSubscribersTold(*f, *member, objectClass);
}

void CrcServer::onUnpublishObjectClass(MsgRawData& message) {
  Federation* f = nullptr;
  Member* member = nullptr;
  std::uint32_t objectClass = 0;
  bool active = false;
  std::vector<std::uint32_t> attributes;
  if (!objectDeclaration(message, 1, false, true, f, member, objectClass, active, attributes)) return;
  const std::string federation = printableName(f->name);
  Declarations& d = member->declarations;
  auto it = d.publishedAttributes.find(objectClass);
  unsigned removed = 0;
  if (it != d.publishedAttributes.end())
    for (std::uint32_t attribute : attributes) removed += static_cast<unsigned>(it->second.erase(attribute));
  if (it == d.publishedAttributes.end() || (!attributes.empty() && removed == 0)) {
    m_log.info(text::DECLARATION_UNCHANGED, 49u, member->handle, federation.c_str(), objectClass);
    return;
  }
  const bool whole = attributes.empty() || it->second.empty();
  if (whole) {
    // A class no longer published is no longer advised; it is not told to stop either.
    d.publishedAttributes.erase(it);
    d.registrationAdvised.erase(objectClass);
    m_log.info(text::OBJECT_CLASS_UNPUBLISHED, member->handle, federation.c_str(), objectClass);
  } else {
    m_log.info(text::OBJECT_UNPUBLISHED, member->handle, federation.c_str(), removed, objectClass,
               static_cast<unsigned>(it->second.size()));
  }
  updateRegistrationAdvisories(*f);
  updateObjectSubscribers(*f);
  // The federate side gives up the ownership of what it no longer publishes.
  objectsUnpublished(*f, *member, objectClass, whole ? nullptr : &attributes);
}

void CrcServer::onSubscribeObjectClass(MsgRawData& message) {
  Federation* f = nullptr;
  Member* member = nullptr;
  std::uint32_t objectClass = 0;
  bool active = false;
  std::vector<std::uint32_t> attributes;
  if (!objectDeclaration(message, 2, true, false, f, member, objectClass, active, attributes)) return;
  // The flag of the message is the flag of every attribute it lists.
  auto& subscribed = member->declarations.subscribedAttributes[objectClass];
  std::vector<std::uint32_t> added;
  for (std::uint32_t attribute : attributes)
    if (subscribed.insert_or_assign(attribute, active).second) added.push_back(attribute);
  m_log.info(text::OBJECT_SUBSCRIBED, member->handle, printableName(f->name).c_str(),
             static_cast<unsigned>(attributes.size()), objectClass, activeText(active),
             static_cast<unsigned>(subscribed.size()));
  updateRegistrationAdvisories(*f);
  updateObjectSubscribers(*f);
  // Objects of the class or below that the member does not know yet are discovered now.
  objectsSubscribed(*f, *member, objectClass, added);
  momSubscribed(*f, *member, objectClass);
}

void CrcServer::onUnsubscribeObjectClass(MsgRawData& message) {
  Federation* f = nullptr;
  Member* member = nullptr;
  std::uint32_t objectClass = 0;
  bool active = false;
  std::vector<std::uint32_t> attributes;
  if (!objectDeclaration(message, 1, false, false, f, member, objectClass, active, attributes)) return;
  const std::string federation = printableName(f->name);
  Declarations& d = member->declarations;
  auto it = d.subscribedAttributes.find(objectClass);
  unsigned removed = 0;
  if (it != d.subscribedAttributes.end())
    for (std::uint32_t attribute : attributes) removed += static_cast<unsigned>(it->second.erase(attribute));
  if (it == d.subscribedAttributes.end() || (!attributes.empty() && removed == 0)) {
    m_log.info(text::DECLARATION_UNCHANGED, 51u, member->handle, federation.c_str(), objectClass);
    return;
  }
  const bool wholeClass = attributes.empty() || it->second.empty();
  momUnsubscribed(*f, *member, objectClass, attributes, wholeClass);
  if (attributes.empty() || it->second.empty()) {
    d.subscribedAttributes.erase(it);
    m_log.info(text::OBJECT_CLASS_UNSUBSCRIBED, member->handle, federation.c_str(), objectClass);
  } else {
    m_log.info(text::OBJECT_UNSUBSCRIBED, member->handle, federation.c_str(), removed, objectClass,
               static_cast<unsigned>(it->second.size()));
  }
  updateRegistrationAdvisories(*f);
  updateObjectSubscribers(*f);
}

// ---- interaction classes ----

void CrcServer::onPublishInteraction(MsgLong& message) {
  Federation* f = nullptr;
  std::uint32_t interactionClass = 0;
  bool active = false;
  Member* publisher = interactionDeclaration(message, false, f, interactionClass, active);
  if (!publisher) return;
  const std::string federation = printableName(f->name);
  if (!publisher->declarations.publishedInteractions.insert(interactionClass).second) {
    m_log.info(text::DECLARATION_UNCHANGED, 52u, publisher->handle, federation.c_str(), interactionClass);
    // Its LRC waits for the end of the account all the same.
    tellInteractionSubscribersTold(*f, *publisher, interactionClass);
    return;
  }
  m_log.info(text::INTERACTION_PUBLISHED, publisher->handle, federation.c_str(), interactionClass);
  // The subscribers the new publisher needs before it sends anything. Its published subclasses
  // hold their subscribers already, so each notice changes only this class's record.
  for (const auto& [handle, subscriber] : f->members) {
    if (handle == publisher->handle) continue;
    const int receipt = receiptOf(*f->model, subscriber.declarations, interactionClass);
    if (receipt == kNotReceived) continue;
    Msg2Long notice(Msg2Long::TYPE_56, rti1516e::TRANSPORTATION_LL_RELIABLE,
                    interactionClass | (receipt == kActive ? kActiveBit : 0), handle);
    sendToMember(notice, *f, *publisher);
    m_log.info(text::SUBSCRIBER_NOTICE, publisher->handle, federation.c_str(), handle, interactionClass,
               activeText(receipt == kActive));
  }
  // Its interactions wait for the end of the account of their receivers.
  tellInteractionSubscribersTold(*f, *publisher, interactionClass);
}

void CrcServer::onUnpublishInteraction(MsgLong& message) {
  Federation* f = nullptr;
  std::uint32_t interactionClass = 0;
  bool active = false;
  Member* publisher = interactionDeclaration(message, false, f, interactionClass, active);
  if (!publisher) return;
  const std::string federation = printableName(f->name);
  // The LRC drops the class's subscriber records itself.
  if (publisher->declarations.publishedInteractions.erase(interactionClass) == 0)
    m_log.info(text::DECLARATION_UNCHANGED, 53u, publisher->handle, federation.c_str(), interactionClass);
  else
    m_log.info(text::INTERACTION_UNPUBLISHED, publisher->handle, federation.c_str(), interactionClass);
}

void CrcServer::onSubscribeInteraction(MsgLong& message) {
  Federation* f = nullptr;
  std::uint32_t interactionClass = 0;
  bool active = false;
  Member* subscriber = interactionDeclaration(message, true, f, interactionClass, active);
  if (!subscriber) return;
  auto& subscribed = subscriber->declarations.subscribedInteractions;
  auto it = subscribed.find(interactionClass);
  if (it != subscribed.end() && it->second == active) {
    m_log.info(text::DECLARATION_UNCHANGED, 54u, subscriber->handle, printableName(f->name).c_str(),
               interactionClass);
    return;
  }
  const Receipts before = receipts(*f, *subscriber, interactionClass);
  subscribed[interactionClass] = active;
  m_log.info(text::INTERACTION_SUBSCRIBED, subscriber->handle, printableName(f->name).c_str(), interactionClass,
             activeText(active));
  tellReceiptChanges(*f, *subscriber, before, receipts(*f, *subscriber, interactionClass));
  if (it == subscribed.end()) momReportSubscription(*f, *subscriber, interactionClass, true);
}

void CrcServer::onUnsubscribeInteraction(MsgLong& message) {
  Federation* f = nullptr;
  std::uint32_t interactionClass = 0;
  bool active = false;
  Member* subscriber = interactionDeclaration(message, false, f, interactionClass, active);
  if (!subscriber) return;
  auto& subscribed = subscriber->declarations.subscribedInteractions;
  auto it = subscribed.find(interactionClass);
  if (it == subscribed.end()) {
    m_log.info(text::DECLARATION_UNCHANGED, 55u, subscriber->handle, printableName(f->name).c_str(),
               interactionClass);
    return;
  }
  const Receipts before = receipts(*f, *subscriber, interactionClass);
  subscribed.erase(it);
  m_log.info(text::INTERACTION_UNSUBSCRIBED, subscriber->handle, printableName(f->name).c_str(), interactionClass);
  tellReceiptChanges(*f, *subscriber, before, receipts(*f, *subscriber, interactionClass));
  momReportSubscription(*f, *subscriber, interactionClass, false);
}

CrcServer::Receipts CrcServer::receipts(const Federation& f, const Member& subscriber, std::uint32_t top) const {
  Receipts out;
  for (const auto& [handle, publisher] : f.members) {
    if (handle == subscriber.handle) continue;
    for (std::uint32_t k : publisher.declarations.publishedInteractions)
      if (f.model->doesInteractionContainClass(k, top))
        out[{handle, k}] = receiptOf(*f.model, subscriber.declarations, k);
  }
  return out;
}

void CrcServer::tellReceiptChanges(Federation& f, const Member& subscriber, const Receipts& before,
                                   const Receipts& after) {
  // Per publisher, subclasses before their superclasses (their handles are larger).
  std::vector<std::tuple<unsigned, std::uint32_t, int>> changes;
  for (const auto& [key, receipt] : after) {
    auto was = before.find(key);
    if ((was == before.end() ? kNotReceived : was->second) != receipt) changes.emplace_back(key.first, key.second, receipt);
  }
  std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) > std::get<1>(b);
  });
  const std::string federation = printableName(f.name);
  for (const auto& [handle, k, receipt] : changes) {
    const Member& publisher = f.members.at(handle);
    if (receipt == kNotReceived) {
      Msg2Long notice(Msg2Long::TYPE_57, rti1516e::TRANSPORTATION_LL_RELIABLE, k, subscriber.handle);
      sendToMember(notice, f, publisher);
      m_log.info(text::SUBSCRIBER_GONE_NOTICE, handle, federation.c_str(), subscriber.handle, k);
    } else {
      Msg2Long notice(Msg2Long::TYPE_56, rti1516e::TRANSPORTATION_LL_RELIABLE, k | (receipt == kActive ? kActiveBit : 0),
                      subscriber.handle);
      sendToMember(notice, f, publisher);
      m_log.info(text::SUBSCRIBER_NOTICE, handle, federation.c_str(), subscriber.handle, k,
                 activeText(receipt == kActive));
    }
  }
}

// ---- relevance advisories ----

void CrcServer::onRelevanceSwitch(RTImessage& message, bool on) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  Declarations& d = member->declarations;
  d.relevanceAdvisory = on;
  // Switched on, every class relevant at this moment is advised anew.
  d.registrationAdvised.clear();
  m_log.info(text::RELEVANCE_SWITCH, member->handle, printableName(f->name).c_str(), on ? "on" : "off");
  if (on) updateRegistrationAdvisories(*f);
}

void CrcServer::updateRegistrationAdvisories(Federation& f) {
  const std::string federation = printableName(f.name);
  for (auto& [handle, member] : f.members) {
    Declarations& d = member.declarations;
    if (!d.relevanceAdvisory) continue;
    std::set<std::uint32_t> relevant;
    for (const auto& [objectClass, published] : d.publishedAttributes)
      if (registrationRelevant(*f.model, f, handle, objectClass, published)) relevant.insert(objectClass);
    std::set<std::uint32_t> classes = relevant;
    classes.insert(d.registrationAdvised.begin(), d.registrationAdvised.end());
    for (std::uint32_t objectClass : classes) {
      const bool now = relevant.count(objectClass) != 0;
      if (now == (d.registrationAdvised.count(objectClass) != 0)) continue;
      MsgLong advisory(now ? MsgLong::TYPE_58 : MsgLong::TYPE_59, rti1516e::TRANSPORTATION_LL_RELIABLE, objectClass,
                       f.handle, 0);
      sendToMember(advisory, f, member);
      m_log.info(now ? text::START_REGISTRATION : text::STOP_REGISTRATION, handle, federation.c_str(), objectClass);
    }
    d.registrationAdvised = std::move(relevant);
  }
}

// ---- subscribers of the instances a publisher registers ----

void CrcServer::updateObjectSubscribers(Federation& f) {
  if (!(m_options.capabilities & kCapabilitySubscriberAccounts)) return;
  const std::string federation = printableName(f.name);
  for (auto& [handle, publisher] : f.members) {
    Declarations& d = publisher.declarations;
    // A class no longer published took its record along at the LRC: nothing to tell.
    for (auto it = d.subscribersTold.begin(); it != d.subscribersTold.end();)
      it = d.publishedAttributes.count(it->first) ? std::next(it) : d.subscribersTold.erase(it);
    for (const auto& [objectClass, published] : d.publishedAttributes) {
      std::map<unsigned, std::map<std::uint32_t, bool>> now;
      for (const auto& [other, member] : f.members) {
        if (other == handle) continue;
        auto receipt = objectReceipt(*f.model, member.declarations, objectClass, published);
        if (!receipt.empty()) now.emplace(other, std::move(receipt));
      }
      auto& told = d.subscribersTold[objectClass];
      std::set<unsigned> changed;
      for (const auto& [other, receipt] : now) {
        auto was = told.find(other);
        if (was == told.end() || was->second != receipt) changed.insert(other);
      }
      for (const auto& entry : told)
        if (!now.count(entry.first)) changed.insert(entry.first);
      for (unsigned other : changed) {
        std::vector<unsigned> ints{other, 0, objectClass};
        std::vector<bool> active;
        auto it = now.find(other);
        if (it != now.end())
          for (const auto& [attribute, flag] : it->second) {
            ints.push_back(attribute);
            active.push_back(flag);
          }
        std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(active.size())), 0);
        if (!active.empty()) setBitmask(mask.data(), active);
        MsgRawData notice(MsgRawData::TYPE_70, ints, static_cast<unsigned>(mask.size()), mask.data());
        sendToMember(notice, f, publisher);
        m_log.info(text::OBJECT_SUBSCRIBER_NOTICE, handle, federation.c_str(), other,
                   static_cast<unsigned>(active.size()), objectClass);
      }
      told = std::move(now);
    }
  }
}

void CrcServer::tellSubscribersTold(Federation& f, const Member& publisher, std::uint32_t objectClass) {
  if (!(m_options.capabilities & kCapabilitySubscriberAccounts)) return;
  MsgRawData told(MsgRawData::TYPE_70, std::vector<unsigned>{0, 0, objectClass}, 0, nullptr);
  sendToMember(told, f, publisher);
  m_log.info(text::OBJECT_SUBSCRIBERS_TOLD, publisher.handle, printableName(f.name).c_str(), objectClass);
}

void CrcServer::tellInteractionSubscribersTold(Federation& f, const Member& publisher, std::uint32_t interactionClass) {
  if (!(m_options.capabilities & kCapabilitySubscriberAccounts)) return;
  Msg2Long told(Msg2Long::TYPE_56, rti1516e::TRANSPORTATION_LL_RELIABLE, interactionClass, 0);
  sendToMember(told, f, publisher);
  m_log.info(text::INTERACTION_SUBSCRIBERS_TOLD, publisher.handle, printableName(f.name).c_str(), interactionClass);
}

// ---- membership ----

void CrcServer::declarationsJoined(Federation& f, Member& member) {
  // The LRC takes its switch from the FDD of the join reply.
  member.declarations = Declarations{};
  member.declarations.relevanceAdvisory = f.model->isObjectClassRelevanceAdvisoryEnabled();
  m_log.info(text::RELEVANCE_AT_JOIN, member.handle, printableName(f.name).c_str(),
             member.declarations.relevanceAdvisory ? "on" : "off");
}

void CrcServer::declarationsLeft(Federation& f, const Member& member) {
  const std::string federation = printableName(f.name);
  const Declarations& d = member.declarations;
  // Only publishers that record it as a subscriber of some class are told.
  for (const auto& [handle, publisher] : f.members) {
    const auto& published = publisher.declarations.publishedInteractions;
    if (std::none_of(published.begin(), published.end(),
                     [&](std::uint32_t k) { return receiptOf(*f.model, d, k) != kNotReceived; }))
      continue;
    Msg2Long notice(Msg2Long::TYPE_57, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, member.handle);
    sendToMember(notice, f, publisher);
    m_log.info(text::SUBSCRIBER_LEFT_NOTICE, handle, federation.c_str(), member.handle);
  }
  m_log.info(text::DECLARATIONS_DROPPED, member.handle, federation.c_str(),
             static_cast<unsigned>(d.publishedAttributes.size()), static_cast<unsigned>(d.subscribedAttributes.size()),
             static_cast<unsigned>(d.publishedInteractions.size()),
             static_cast<unsigned>(d.subscribedInteractions.size()));
  // Its subscriptions no longer make the others' classes relevant, nor does it receive what
  // the others register.
  updateRegistrationAdvisories(f);
  updateObjectSubscribers(f);
}

}  // namespace zorv::crc
