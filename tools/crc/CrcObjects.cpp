// Object instances: registration (69) and discovery (72) with the attributes in scope (82) or
// out of scope (83); deletion (74 relayed as 75) and its retraction (127); a federate that no
// longer knows an object (77); update requests (84, 85 relayed as 86 to owners); what a member
// leaving does to the objects it owns and knows (its resign action, then the subscriber-removal
// notices 71 to the owners of what it knew).
//
// Discovery: a member that does not know an object learns of it as soon as it subscribes the
// registered class or a superclass of it, as the nearest such class; right after the 72 it
// hears, per owner, which of its subscribed attributes of that class the owner owns (82).
// Unowned attributes are not in scope. The privilege to delete is never in scope: it carries
// no value.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "fdd/FDDmanager.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgRawData.h"
#include "messages/WireFormat.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

constexpr std::uint32_t kPrivilegeToDelete = FDDmanager::attributePrivToDeleteId;
constexpr std::uint32_t kNoClass = 0xFFFFFFFFu;
constexpr unsigned kLastLocalId = 0xFFFE;
// Retraction is possible only until the deletion's time is granted at the deleting federate,
// which crc cannot see; the oldest records beyond this many per federation are let go.
constexpr std::size_t kRetractableKept = 4096;

const char* onOff(bool on) { return on ? "on" : "off"; }

// Attribute handles are (declaring class << 16) | (index in its run + 1); the privilege to
// delete belongs to the root and so to every class.
bool attributeOfClass(const FDDdataModel& fdd, std::uint32_t objectClass, std::uint32_t attribute) {
  const std::uint32_t declaring = attribute >> 16, index = attribute & 0xFFFF;
  return index >= 1 && index <= fdd.getAttributeCount(declaring) && fdd.doesObjectClassContainClass(objectClass, declaring);
}

// The nearest class at or above the registered class that the member subscribes; kNoClass
// when it subscribes none.
std::uint32_t nearestSubscribed(const FDDdataModel& fdd, const Declarations& d, std::uint32_t registeredClass) {
  for (std::uint32_t c = registeredClass;; c = fdd.getSuperclassForObjectClass(c)) {
    if (d.subscribedAttributes.count(c)) return c;
    if (c == 0) return kNoClass;
  }
}

// The federate named as producing the object: the holder of its privilege to delete, or its
// registrant while nobody holds the privilege.
unsigned producerOf(const ObjectRecord& o) {
  auto it = o.owners.find(kPrivilegeToDelete);
  return it != o.owners.end() ? it->second : o.registrant;
}

// The member's subscribed attributes of a class, the privilege to delete left out.
std::vector<std::uint32_t> subscribedOf(const Declarations& d, std::uint32_t objectClass) {
  std::vector<std::uint32_t> out;
  auto it = d.subscribedAttributes.find(objectClass);
  if (it == d.subscribedAttributes.end()) return out;
  for (const auto& entry : it->second)
    if (entry.first != kPrivilegeToDelete) out.push_back(entry.first);
  return out;
}

// Every owner of an attribute that carries values, but `except`.
std::set<unsigned> valueOwners(const ObjectRecord& o, unsigned except) {
  std::set<unsigned> out;
  for (const auto& [attribute, owner] : o.owners)
    if (attribute != kPrivilegeToDelete && owner != except) out.insert(owner);
  return out;
}

std::string hex32(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", v);
  return buffer;
}

}  // namespace

// ---- discovery and scope ----

bool CrcServer::discover(Federation& f, ObjectRecord& o, const Member& member) {
  if (o.knowers.count(member.handle)) return false;
  const std::uint32_t known = nearestSubscribed(*f.model, member.declarations, o.registeredClass);
  if (known == kNoClass) return false;
  o.knowers[member.handle] = known;
  std::vector<std::wstring> names;
  if (!o.name.empty()) names.push_back(o.name);
  MsgRawData discovery(MsgRawData::TYPE_72, names,
                       std::vector<unsigned>{producerOf(o), o.registeredClass, o.handle, known}, 0, nullptr);
  sendToMember(discovery, f, member);
  m_log.info(text::DISCOVERED, member.handle, printableName(f.name).c_str(), o.handle, o.registeredClass, known);
  tellInScope(f, o, member, subscribedOf(member.declarations, known));
  return true;
}

void CrcServer::tellInScope(Federation& f, const ObjectRecord& o, const Member& member,
                            const std::vector<std::uint32_t>& attributes) {
  // Per owner, ascending; each list ascending as the attributes come.
  std::map<unsigned, std::vector<unsigned>> byOwner;
  for (std::uint32_t attribute : attributes) {
    if (attribute == kPrivilegeToDelete) continue;
    auto owner = o.owners.find(attribute);
    if (owner != o.owners.end() && owner->second != member.handle) byOwner[owner->second].push_back(attribute);
  }
  for (auto& [owner, owned] : byOwner) {
    const auto count = static_cast<unsigned>(owned.size());
    owned.insert(owned.begin(), {owner, o.handle});
    MsgRawData inScope(MsgRawData::TYPE_82, owned, 0, nullptr);
    sendToMember(inScope, f, member);
    m_log.info(text::IN_SCOPE, member.handle, printableName(f.name).c_str(), count, o.handle, owner);
  }
}

void CrcServer::tellOutOfScope(Federation& f, const ObjectRecord& o, unsigned formerOwner,
                               const std::vector<std::uint32_t>& attributes) {
  for (const auto& [handle, known] : o.knowers) {
    if (handle == formerOwner) continue;
    auto member = f.members.find(handle);
    if (member == f.members.end()) continue;
    const auto& subscribed = member->second.declarations.subscribedAttributes;
    auto it = subscribed.find(known);
    if (it == subscribed.end()) continue;
    std::vector<unsigned> ints{o.handle};
    for (std::uint32_t attribute : attributes)
      if (attribute != kPrivilegeToDelete && it->second.count(attribute)) ints.push_back(attribute);
    if (ints.size() == 1) continue;
    MsgRawData outOfScope(MsgRawData::TYPE_83, ints, 0, nullptr);
    sendToMember(outOfScope, f, member->second);
    m_log.info(text::OUT_OF_SCOPE, handle, printableName(f.name).c_str(), static_cast<unsigned>(ints.size() - 1),
               o.handle);
  }
}

void CrcServer::releaseAttributes(Federation& f, ObjectRecord& o, unsigned owner,
                                  const std::vector<std::uint32_t>& attributes, const char* why) {
  divestAttributes(f, o, owner, attributes, {}, why);
}

// ---- registration ----

void CrcServer::onRegisterObject(MsgRawData& message) {
  const std::string from = message.getSender().toString();
  if (message.getIntCount() != 2 || message.getNameCount() > 1 || message.getDataLength() != 0) {
    m_log.warning(text::BODY_UNFIT, 69u, from.c_str(), "an object class, an object instance, one name or none, no data");
    return;
  }
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  std::uint32_t objectClass = 0, handle = 0;
  message.getInt(0, objectClass);
  message.getInt(1, handle);
  std::wstring name;
  const bool named = message.getNameCount() == 1 && message.getName(0, name);
  const FDDdataModel& fdd = *f->model;
  const auto published = member->declarations.publishedAttributes.find(objectClass);
  std::string why;
  if (objectClass >= fdd.getObjectClassCount()) {
    why = "the class lies beyond the FDD's " + std::to_string(fdd.getObjectClassCount()) + " classes";
  } else if (published == member->declarations.publishedAttributes.end()) {
    why = "the federate does not publish the class";
  } else if ((handle >> 16) != member->handle || (handle & 0xFFFF) == 0 || (handle & 0xFFFF) > kLastLocalId) {
    why = "the handle is not one the federate may give";
  } else if (f->objects.count(handle)) {
    why = "the handle is in use";
  } else if (named && name.empty()) {
    why = "the name is empty";
  } else if (named) {
    auto held = f->reservations.find(name);
    auto used = f->objectNames.find(name);
    if (held == f->reservations.end() || held->second != member->handle)
      why = "the federate holds no reservation of the name";
    else if (used != f->objectNames.end())
      why = "the name is borne by object instance " + hex32(used->second);
  }
  if (!why.empty()) {
    m_log.warning(text::REGISTRATION_UNFOUNDED, handle, objectClass, member->handle, printableName(f->name).c_str(),
                  why.c_str());
    return;
  }
  ObjectRecord& o = f->objects[handle];
  o.handle = handle;
  o.registeredClass = objectClass;
  o.name = name;
  o.registrant = member->handle;
  // The registrant holds the privilege to delete and every attribute it publishes for the class.
  o.owners[kPrivilegeToDelete] = member->handle;
  for (std::uint32_t attribute : published->second) o.owners[attribute] = member->handle;
  o.knowers[member->handle] = objectClass;
  if (named) f->objectNames[name] = handle;
  m_log.info(text::OBJECT_REGISTERED, member->handle, printableName(f->name).c_str(), handle, objectClass,
             printableName(name).c_str(), static_cast<unsigned>(o.owners.size()));
  for (const auto& entry : f->members) discover(*f, o, entry.second);
}

// ---- deletion ----

void CrcServer::removeObject(Federation& f, std::uint32_t handle, MsgDeleteObject& removal, unsigned deleter,
                             const char* how) {
  auto it = f.objects.find(handle);
  if (it == f.objects.end()) return;
  ObjectRecord& o = it->second;
  std::vector<unsigned> told;
  removal.setSourceFederate(f.handle, deleter);
  removal.setTransportationType(rti1516e::TRANSPORTATION_LL_RELIABLE);
  for (const auto& entry : o.knowers) {
    if (entry.first == deleter) continue;
    auto member = f.members.find(entry.first);
    if (member == f.members.end()) continue;
    // The deleting federate is the source, as the receiver hands it on as producing federate.
    sendToAbonent(removal, member->second.abonent);
    told.push_back(entry.first);
  }
  m_log.info(text::OBJECT_DELETED, deleter, printableName(f.name).c_str(), handle, how,
             static_cast<unsigned>(told.size()));
  auto named = f.objectNames.find(o.name);
  if (!o.name.empty() && named != f.objectNames.end() && named->second == handle) f.objectNames.erase(named);
  const std::uint64_t retraction = removal.getRetractHandle();
  if (retraction != 0) {
    // Kept under its retraction handle, so that a retraction can bring it back.
    f.retractable[retraction] = RetractableDeletion{std::move(o), deleter, std::move(told)};
    f.deletionOrder.push_back(retraction);
    while (f.retractable.size() > kRetractableKept && !f.deletionOrder.empty()) {
      auto oldest = f.retractable.find(f.deletionOrder.front());
      f.deletionOrder.pop_front();
      if (oldest == f.retractable.end()) continue;
      m_log.info(text::RETRACTABLE_DROPPED, printableName(f.name).c_str(), static_cast<unsigned>(kRetractableKept),
                 oldest->second.object.handle);
      f.retractable.erase(oldest);
    }
    // Retracted ones and those of members that left leave their handles behind in the order.
    if (f.deletionOrder.size() > 2 * kRetractableKept) {
      std::deque<std::uint64_t> live;
      for (std::uint64_t kept : f.deletionOrder)
        if (f.retractable.count(kept)) live.push_back(kept);
      f.deletionOrder.swap(live);
    }
  }
  f.objects.erase(it);
}

void CrcServer::onDeleteObject(MsgDeleteObject& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const std::uint32_t handle = message.getObject();
  const std::string federation = printableName(f->name);
  auto it = f->objects.find(handle);
  if (it == f->objects.end()) {
    // A deletion may cross another one, or the deleting member's leave.
    m_log.info(text::OBJECT_STALE, 74u, member->handle, federation.c_str(), handle);
    return;
  }
  const unsigned retractionFederate = static_cast<unsigned>(message.getRetractHandle() >> 32);
  const char* why = nullptr;
  auto privilege = it->second.owners.find(kPrivilegeToDelete);
  if (privilege == it->second.owners.end() || privilege->second != member->handle)
    why = "the federate does not hold the privilege to delete";
  else if (message.isTSO() && !message.isTimeValid())
    why = "it is time-stamp ordered without a time";
  else if (message.isTSO() && retractionFederate != member->handle)
    why = "its retraction handle is not one the federate issued";
  if (why) {
    m_log.warning(text::DELETE_UNFOUNDED, handle, member->handle, federation.c_str(), why);
    return;
  }
  // The removal is the deletion as it came: tag, time, retraction handle and order kept.
  const char* bytes = message.pack();
  if (!bytes) return;
  std::vector<char> copy(bytes, bytes + message.packedSize());
  wire::put16(copy.data(), MsgDeleteObject::TYPE_75);
  wire::put16(copy.data() + 2, RTImessage::FLAG_HOLD_IN_SAVING | RTImessage::FLAG_HOLD_IN_RESTORING |
                                   (message.getFlags() & (RTImessage::FLAG_TIME_VALID | RTImessage::FLAG_TSO)));
  MsgDeleteObject removal(copy.data(), static_cast<unsigned>(copy.size()), m_self);
  if (!removal.valid()) return;
  removeObject(*f, handle, removal, member->handle,
               message.isTSO() ? "time-stamp order" : message.isTimeValid() ? "receive order with a time" : "receive order");
}

void CrcServer::onRetract(Msg2Long& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const unsigned long long retraction = message.getLongLongValue();
  const std::string federation = printableName(f->name);
  auto it = f->retractable.find(retraction);
  if (it == f->retractable.end() || it->second.deleter != member->handle) {
    m_log.info(text::RETRACT_UNKNOWN, retraction, member->handle, federation.c_str());
    return;
  }
  if (f->objects.count(it->second.object.handle)) {
    // Its handle was given again meanwhile (no LRC does that): the living object stays.
    m_log.info(text::RETRACT_UNKNOWN, retraction, member->handle, federation.c_str());
    f->retractable.erase(it);
    return;
  }
  RetractableDeletion kept = std::move(it->second);
  f->retractable.erase(it);
  ObjectRecord& o = f->objects[kept.object.handle] = std::move(kept.object);
  // Only those still members know it again.
  for (auto k = o.knowers.begin(); k != o.knowers.end();)
    k = f->members.count(k->first) ? std::next(k) : o.knowers.erase(k);
  if (!o.name.empty()) f->objectNames.emplace(o.name, o.handle);
  Msg2Long relay(Msg2Long::TYPE_127, rti1516e::TRANSPORTATION_LL_RELIABLE, retraction);
  relay.setSourceFederate(f->handle, member->handle);
  unsigned told = 0;
  for (unsigned handle : kept.told) {
    auto to = f->members.find(handle);
    if (to == f->members.end()) continue;
    sendToAbonent(relay, to->second.abonent);
    ++told;
  }
  m_log.info(text::RETRACTED, member->handle, federation.c_str(), o.handle, told);
  // Subscribers that came while it was gone learn of it now.
  for (const auto& entry : f->members) discover(*f, o, entry.second);
}

// ---- knowing ----

void CrcServer::onLocalDelete(MsgLong& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const std::uint32_t handle = message.getValue();
  const std::string federation = printableName(f->name);
  auto it = f->objects.find(handle);
  if (it == f->objects.end()) {
    m_log.info(text::OBJECT_STALE, 77u, member->handle, federation.c_str(), handle);
    return;
  }
  ObjectRecord& o = it->second;
  const char* why = nullptr;
  if (!o.knowers.count(member->handle))
    why = "the federate does not know it";
  else if (std::any_of(o.owners.begin(), o.owners.end(), [&](const auto& e) { return e.second == member->handle; }))
    why = "the federate owns some of it";
  if (why) {
    m_log.warning(text::LOCAL_DELETE_UNFOUNDED, handle, member->handle, federation.c_str(), why);
    return;
  }
  o.knowers.erase(member->handle);
  m_log.info(text::FORGOTTEN, member->handle, federation.c_str(), handle);
  // Still subscribing a class of it, the federate discovers it anew under that class.
  if (discover(*f, o, *member)) return;
  tellSubscriberGone(*f, o, member->handle);
}

void CrcServer::tellSubscriberGone(Federation& f, const ObjectRecord& o, unsigned subscriber) {
  for (unsigned owner : valueOwners(o, subscriber)) {
    auto to = f.members.find(owner);
    if (to == f.members.end()) continue;
    // No attributes: the owner drops the subscriber from every attribute it owns of the object.
    MsgRawData notice(MsgRawData::TYPE_71, std::vector<unsigned>{subscriber, o.handle}, 0, nullptr);
    sendToMember(notice, f, to->second);
    m_log.info(text::SUBSCRIBER_REMOVED, owner, printableName(f.name).c_str(), subscriber, o.handle);
  }
}

// ---- update requests ----

void CrcServer::onUpdateRequest(MsgRawData& message) {
  const unsigned type = message.getType();
  const std::string from = message.getSender().toString();
  if (message.getIntCount() < 2 || message.getNameCount() != 0) {
    m_log.warning(text::BODY_UNFIT, type, from.c_str(),
                  type == 84 ? "an object class, at least one attribute and no names"
                             : "an object instance, at least one attribute and no names");
    return;
  }
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const FDDdataModel& fdd = *f->model;
  const std::string federation = printableName(f->name);
  std::uint32_t target = 0;
  message.getInt(0, target);
  // The class the attributes must belong to, and the objects asked about.
  std::uint32_t objectClass = target;
  std::vector<ObjectRecord*> objects;
  std::string why;
  if (type == 84) {
    if (target >= fdd.getObjectClassCount()) {
      why = "the class lies beyond the FDD's " + std::to_string(fdd.getObjectClassCount()) + " classes";
    } else {
      for (auto& entry : f->objects)
        if (fdd.doesObjectClassContainClass(entry.second.registeredClass, target)) objects.push_back(&entry.second);
    }
  } else {
    auto it = f->objects.find(target);
    if (it == f->objects.end()) {
      m_log.info(text::OBJECT_STALE, type, member->handle, federation.c_str(), target);
      return;
    }
    if (!it->second.knowers.count(member->handle)) why = "the federate does not know the object instance";
    objectClass = it->second.registeredClass;
    objects.push_back(&it->second);
  }
  std::set<std::uint32_t> attributes;
  for (unsigned i = 1; why.empty() && i < message.getIntCount(); ++i) {
    std::uint32_t attribute = 0;
    message.getInt(i, attribute);
    if (!attributeOfClass(fdd, objectClass, attribute))
      why = "attribute " + hex32(attribute) + " is not of object class " + std::to_string(objectClass);
    attributes.insert(attribute);
  }
  if (!why.empty()) {
    m_log.warning(text::REQUEST_UNFOUNDED, type, target, member->handle, federation.c_str(), why.c_str());
    return;
  }
  unsigned sent = 0;
  for (ObjectRecord* o : objects) {
    // One provide request per owner, listing what it owns of those asked for.
    std::map<unsigned, std::vector<unsigned>> byOwner;
    for (std::uint32_t attribute : attributes) {
      auto owner = o->owners.find(attribute);
      if (owner != o->owners.end() && owner->second != member->handle) byOwner[owner->second].push_back(attribute);
    }
    for (auto& [owner, owned] : byOwner) {
      auto to = f->members.find(owner);
      if (to == f->members.end()) continue;
      const auto count = static_cast<unsigned>(owned.size());
      owned.insert(owned.begin(), o->handle);
      MsgRawData provide(MsgRawData::TYPE_86, owned, message.getDataLength(), message.getData());
      sendToMember(provide, *f, to->second);
      m_log.info(text::PROVIDE_SENT, owner, federation.c_str(), count, o->handle, member->handle);
      ++sent;
    }
  }
  m_log.info(text::REQUEST_SERVED, type, target, member->handle, federation.c_str(), sent);
}

// ---- ownership queries ----

void CrcServer::onOwnershipQuery(Msg2Long& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const std::uint32_t handle = message.getValue1(), attribute = message.getValue2();
  const std::string federation = printableName(f->name);
  auto it = f->objects.find(handle);
  if (it == f->objects.end()) {
    m_log.info(text::OBJECT_STALE, 115u, member->handle, federation.c_str(), handle);
    return;
  }
  const ObjectRecord& o = it->second;
  std::string why;
  if (!o.knowers.count(member->handle))
    why = "the federate does not know the object instance";
  else if (!attributeOfClass(*f->model, o.registeredClass, attribute))
    why = "attribute " + hex32(attribute) + " is not of object class " + std::to_string(o.registeredClass);
  if (!why.empty()) {
    m_log.warning(text::QUERY_UNFOUNDED, handle, member->handle, federation.c_str(), why.c_str());
    return;
  }
  auto owner = o.owners.find(attribute);
  const unsigned holder = owner == o.owners.end() ? 0 : owner->second;
  MsgRawData answer(MsgRawData::TYPE_116, std::vector<unsigned>{handle, attribute, holder}, 0, nullptr);
  sendToMember(answer, *f, *member);
  m_log.info(text::OWNER_TOLD, member->handle, federation.c_str(), attribute, handle, holder);
}

// ---- declarations that change what members know or own ----

void CrcServer::objectsSubscribed(Federation& f, const Member& member, std::uint32_t objectClass,
                                  const std::vector<std::uint32_t>& added) {
  for (auto& entry : f.objects) {
    ObjectRecord& o = entry.second;
    auto known = o.knowers.find(member.handle);
    if (known == o.knowers.end()) {
      if (f.model->doesObjectClassContainClass(o.registeredClass, objectClass)) discover(f, o, member);
    } else if (known->second == objectClass && !added.empty()) {
      // Known as this class already: the attributes now subscribed come into scope.
      tellInScope(f, o, member, added);
    }
  }
}

void CrcServer::objectsUnpublished(Federation& f, const Member& member, std::uint32_t objectClass,
                                   const std::vector<std::uint32_t>* attributes) {
  // The federate gives up what it owns of the objects it knows as this class: the listed
  // attributes, or, with the whole class, everything with the privilege to delete.
  for (auto& entry : f.objects) {
    ObjectRecord& o = entry.second;
    auto known = o.knowers.find(member.handle);
    if (known == o.knowers.end() || known->second != objectClass) continue;
    std::vector<std::uint32_t> owned;
    if (attributes) {
      owned = *attributes;
    } else {
      for (const auto& [attribute, owner] : o.owners)
        if (owner == member.handle) owned.push_back(attribute);
    }
    releaseAttributes(f, o, member.handle, owned, "unpublished");
  }
}

// ---- a member leaving ----

void CrcServer::applyResignAction(Federation& f, const Member& member, std::uint32_t action) {
  // Cancel (2, 4), delete (1, 3, 4), divest (0, 3, 4), in this order.
  const bool cancel = action == 2 || action == 4;
  const bool remove = action == 1 || action == 3 || action == 4;
  const bool divest = action == 0 || action == 3 || action == 4;
  const std::string federation = printableName(f.name);
  m_log.info(text::LEAVE_STEPS, member.handle, federation.c_str(), action, onOff(cancel), onOff(remove),
             onOff(divest));
  // A member that leaves waits for nothing, whatever its action (a lost one included).
  ownershipMemberLeft(f, member.handle);
  unsigned deleted = 0, released = 0;
  if (remove) {
    std::vector<std::uint32_t> doomed;
    for (const auto& entry : f.objects) {
      auto privilege = entry.second.owners.find(kPrivilegeToDelete);
      if (privilege != entry.second.owners.end() && privilege->second == member.handle) doomed.push_back(entry.first);
    }
    for (std::uint32_t handle : doomed) {
      MsgDeleteObject removal(MsgDeleteObject::TYPE_75, handle, 0, nullptr, nullptr, 0);
      removeObject(f, handle, removal, member.handle, "its federate leaves");
      ++deleted;
    }
  }
  // What it still owns becomes unowned: divested by the action, or left behind by a federate
  // that is gone either way (a lost one, whose directive did not divest).
  for (auto& entry : f.objects) {
    std::vector<std::uint32_t> owned;
    for (const auto& [attribute, owner] : entry.second.owners)
      if (owner == member.handle) owned.push_back(attribute);
    if (owned.empty()) continue;
    releaseAttributes(f, entry.second, member.handle, owned, divest ? "divested as it leaves" : "its federate left");
    ++released;
  }
  // The owners of what it knew drop it as subscriber.
  unsigned forgotten = 0;
  for (auto& entry : f.objects) {
    ObjectRecord& o = entry.second;
    if (!o.knowers.erase(member.handle)) continue;
    ++forgotten;
    tellSubscriberGone(f, o, member.handle);
  }
  // Its deletions can no longer be retracted.
  for (auto it = f.retractable.begin(); it != f.retractable.end();)
    it = it->second.deleter == member.handle ? f.retractable.erase(it) : std::next(it);
  m_log.info(text::OBJECTS_LEFT, member.handle, federation.c_str(), deleted, released, forgotten);
  namesLeft(f, member);
}

}  // namespace zorv::crc
