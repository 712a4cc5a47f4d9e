// Ownership of attributes: crc decides every transfer between members and tells those involved.
//
//   96 unconditional divestiture: the attributes go to the first member waiting for them (103 to
//      it, 117 to the knowers), else become unowned (83 to the knowers) and are offered to the
//      publishers that know the object (98).
//   97 negotiated divestiture: with a member waiting, 99 to the divester at once; else 98 to the
//      publishers. An acquisition (104) while it lasts asks the divester to confirm (99); its
//      confirmation (102) gives the attributes to that acquirer.
//   104 acquisition: unowned attributes are granted (103); owned ones wait, and their owner is
//      asked to release them (107) unless it divests already. Its answer 111 passes them on; 110
//      leaves the request standing.
//   105 acquisition if available: granted when unowned, else unavailable (106).
//   112 ends the negotiated divestiture; 113 withdraws the acquirer's requests (108 to an owner
//      asked to release, 100 to a divester asked to confirm) and confirms the cancellation (114).
// A member that leaves waits for nothing any more; what it owned is divested as above.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "fdd/FDDmanager.h"
#include "messages/MsgRawData.h"
#include "runtime/Bitmask.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

constexpr std::uint32_t kPrivilegeToDelete = FDDmanager::attributePrivToDeleteId;
constexpr unsigned kRTI = 65535;

bool attributeOfClass(const FDDdataModel& fdd, std::uint32_t objectClass, std::uint32_t attribute) {
  if (attribute == kPrivilegeToDelete) return true;
  const std::uint32_t declaring = attribute >> 16, index = attribute & 0xFFFF;
  return index >= 1 && index <= fdd.getAttributeCount(declaring) &&
         fdd.doesObjectClassContainClass(objectClass, declaring);
}

std::string hex32(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", v);
  return buffer;
}

std::vector<unsigned char> tagOf(const MsgRawData& message) {
  const auto* data = reinterpret_cast<const unsigned char*>(message.getData());
  return std::vector<unsigned char>(data, data + message.getDataLength());
}

unsigned ownerOf(const ObjectRecord& o, std::uint32_t attribute) {
  auto it = o.owners.find(attribute);
  return it == o.owners.end() ? 0 : it->second;
}

void dropIdle(ObjectRecord& o, std::uint32_t attribute) {
  auto it = o.transfers.find(attribute);
  if (it != o.transfers.end() && it->second.idle()) o.transfers.erase(it);
}

bool waitsFor(const AttributeTransfer& t, unsigned member) {
  return std::any_of(t.acquirers.begin(), t.acquirers.end(), [&](const auto& a) { return a.first == member; });
}

// Calls visit(handle, member, subscribed) for each knower of the object but `skip` that is a
// member and subscribes the class it knows the object as; `subscribed` maps the attributes it
// subscribes there to their active flags.
template <typename Visit>
void forSubscribingKnowers(Federation& f, const ObjectRecord& o, unsigned skip, Visit&& visit) {
  for (const auto& [handle, known] : o.knowers) {
    if (handle == skip) continue;
    auto member = f.members.find(handle);
    if (member == f.members.end()) continue;
    const auto& subscribed = member->second.declarations.subscribedAttributes;
    auto it = subscribed.find(known);
    if (it == subscribed.end()) continue;
    visit(handle, member->second, it->second);
  }
}

}  // namespace

void CrcServer::tellMember(Federation& f, unsigned member, unsigned type, std::uint32_t object,
                           const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag) {
  auto to = f.members.find(member);
  if (to == f.members.end() || attributes.empty()) return;
  std::vector<unsigned> ints{object};
  ints.insert(ints.end(), attributes.begin(), attributes.end());
  MsgRawData message(static_cast<MsgRawData::MessageType>(type), ints, static_cast<unsigned>(tag.size()),
                     tag.empty() ? nullptr : tag.data());
  sendToMember(message, f, to->second);
  m_log.info(text::OWNERSHIP_SENT, type, member, printableName(f.name).c_str(),
             static_cast<unsigned>(attributes.size()), object);
}

// ---- the form of the messages ----

ObjectRecord* CrcServer::ownershipSubject(MsgRawData& message, Federation*& f, Member*& member,
                                          std::vector<std::uint32_t>& attributes) {
  const unsigned type = message.getType();
  const std::string from = message.getSender().toString();
  if (message.getIntCount() < 1 || message.getNameCount() != 0) {
    m_log.warning(text::BODY_UNFIT, type, from.c_str(), "an object instance, its attributes and no names");
    return nullptr;
  }
  member = senderMember(message, f);
  if (!member) return nullptr;
  const std::string federation = printableName(f->name);
  std::uint32_t handle = 0;
  message.getInt(0, handle);
  auto it = f->objects.find(handle);
  if (it == f->objects.end()) {
    // An object deleted while the message was under way.
    m_log.info(text::OBJECT_STALE, type, member->handle, federation.c_str(), handle);
    return nullptr;
  }
  ObjectRecord& o = it->second;
  std::string why;
  if (!o.knowers.count(member->handle)) why = "the federate does not know the object instance";
  attributes.clear();
  for (unsigned i = 1; why.empty() && i < message.getIntCount(); ++i) {
    std::uint32_t attribute = 0;
    message.getInt(i, attribute);
    if (!attributeOfClass(*f->model, o.registeredClass, attribute))
      why = "attribute " + hex32(attribute) + " is not of object class " + std::to_string(o.registeredClass);
    else if (std::find(attributes.begin(), attributes.end(), attribute) == attributes.end())
      attributes.push_back(attribute);
  }
  if (!why.empty()) {
    m_log.warning(text::OWNERSHIP_UNFOUNDED, type, handle, member->handle, federation.c_str(), why.c_str());
    return nullptr;
  }
  return &o;
}

// ---- transfers ----

void CrcServer::grantAttributes(Federation& f, ObjectRecord& o, unsigned newOwner,
                                const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag) {
  if (attributes.empty()) return;
  // Previous owner of each value-carrying attribute, for the knowers' scope.
  std::map<std::uint32_t, unsigned> previous;
  for (std::uint32_t attribute : attributes) {
    previous[attribute] = ownerOf(o, attribute);
    o.owners[attribute] = newOwner;
    auto t = o.transfers.find(attribute);
    if (t != o.transfers.end()) {
      auto& waiting = t->second.acquirers;
      waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const auto& a) { return a.first == newOwner; }),
                    waiting.end());
      t->second.divesting = false;
      t->second.confirmFor = 0;
      t->second.releaseRequested = false;
      dropIdle(o, attribute);
    }
  }
  // The knowers hear of the new owner before it hears of its acquisition: the first update
  // it sends then finds every subscriber of the host expecting the new owner, the old owner
  // among them, since a ring delivers in the order written.
  forSubscribingKnowers(f, o, newOwner, [&](unsigned handle, Member& member, const auto& subscribed) {
    std::vector<unsigned> changed{newOwner, o.handle}, inScope{newOwner, o.handle};
    for (std::uint32_t attribute : attributes) {
      if (attribute == kPrivilegeToDelete || !subscribed.count(attribute)) continue;
      const unsigned before = previous[attribute];
      // A knower that had an owner re-addresses itself; one that had none (or owned it) is
      // brought into scope.
      if (before != 0 && before != handle)
        changed.push_back(attribute);
      else
        inScope.push_back(attribute);
    }
    if (changed.size() > 2) {
      MsgRawData notice(MsgRawData::TYPE_117, changed, 0, nullptr);
      sendToMember(notice, f, member);
      m_log.info(text::NEW_OWNER_TOLD, handle, printableName(f.name).c_str(), newOwner,
                 static_cast<unsigned>(changed.size() - 2), o.handle);
    }
    if (inScope.size() > 2) {
      MsgRawData notice(MsgRawData::TYPE_82, inScope, 0, nullptr);
      sendToMember(notice, f, member);
      m_log.info(text::IN_SCOPE, handle, printableName(f.name).c_str(), static_cast<unsigned>(inScope.size() - 2),
                 o.handle, newOwner);
    }
  });
  tellSubscribers(f, o, newOwner, attributes);
  tellMember(f, newOwner, MsgRawData::TYPE_103, o.handle, attributes, tag);
  m_log.info(text::OWNERSHIP_GRANTED, newOwner, printableName(f.name).c_str(), static_cast<unsigned>(attributes.size()),
             o.handle);
  // Members still waiting ask the new owner in turn (107 with the first one's tag).
  std::map<std::vector<unsigned char>, std::vector<std::uint32_t>> stillWanted;
  for (std::uint32_t attribute : attributes) {
    auto t = o.transfers.find(attribute);
    if (t == o.transfers.end() || t->second.acquirers.empty() || newOwner == kRTI) continue;
    t->second.releaseRequested = true;
    stillWanted[t->second.acquirers.front().second].push_back(attribute);
  }
  for (const auto& [wantedTag, list] : stillWanted) tellMember(f, newOwner, MsgRawData::TYPE_107, o.handle, list, wantedTag);
}

// The new owner learns who subscribes the attributes with the transfer, ahead of the notice that
// makes them its own: its first update then reaches them. One 70 in the CRC's form per
// subscribing knower, [subscriber, object, rate 0, attributes...] with the active flags; each
// subscriber's own 70 (after its 117 or 82) brings its update rate.
void CrcServer::tellSubscribers(Federation& f, const ObjectRecord& o, unsigned newOwner,
                                const std::vector<std::uint32_t>& attributes) {
  auto owner = f.members.find(newOwner);
  if (newOwner == kRTI || owner == f.members.end()) return;
  forSubscribingKnowers(f, o, newOwner, [&](unsigned handle, Member&, const auto& subscribed) {
    std::vector<unsigned> ints{handle, o.handle, 0};
    std::vector<bool> active;
    for (std::uint32_t attribute : attributes) {
      auto a = subscribed.find(attribute);
      if (attribute == kPrivilegeToDelete || a == subscribed.end()) continue;
      ints.push_back(attribute);
      active.push_back(a->second);
    }
    if (active.empty()) return;
    std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(active.size())), 0);
    setBitmask(mask.data(), active);
    MsgRawData notice(MsgRawData::TYPE_70, ints, static_cast<unsigned>(mask.size()), mask.data());
    sendToMember(notice, f, owner->second);
    m_log.info(text::SUBSCRIBER_TOLD, newOwner, printableName(f.name).c_str(), handle,
               static_cast<unsigned>(active.size()), o.handle);
  });
}

void CrcServer::offerAttributes(Federation& f, ObjectRecord& o, unsigned except,
                                const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag) {
  for (const auto& [handle, known] : o.knowers) {
    if (handle == except) continue;
    auto member = f.members.find(handle);
    if (member == f.members.end()) continue;
    const auto& published = member->second.declarations.publishedAttributes;
    auto it = published.find(known);
    if (it == published.end()) continue;
    std::vector<std::uint32_t> offered;
    for (std::uint32_t attribute : attributes) {
      // Publishing a class brings its privilege to delete along.
      if (ownerOf(o, attribute) == handle) continue;
      if (attribute == kPrivilegeToDelete || it->second.count(attribute)) offered.push_back(attribute);
    }
    tellMember(f, handle, MsgRawData::TYPE_98, o.handle, offered, tag);
  }
}

void CrcServer::divestAttributes(Federation& f, ObjectRecord& o, unsigned owner,
                                 const std::vector<std::uint32_t>& attributes, const std::vector<unsigned char>& tag,
                                 const char* why) {
  // Per first waiting member, what it gets; the rest becomes unowned.
  std::map<unsigned, std::vector<std::uint32_t>> granted;
  std::map<unsigned, std::vector<unsigned char>> grantTags;
  std::vector<std::uint32_t> released;
  for (std::uint32_t attribute : attributes) {
    auto it = o.owners.find(attribute);
    if (it == o.owners.end() || it->second != owner) continue;
    auto t = o.transfers.find(attribute);
    if (t != o.transfers.end() && !t->second.acquirers.empty()) {
      const auto& first = t->second.acquirers.front();
      granted[first.first].push_back(attribute);
      grantTags[first.first] = tag.empty() ? first.second : tag;
      continue;
    }
    o.owners.erase(it);
    if (t != o.transfers.end()) o.transfers.erase(t);
    released.push_back(attribute);
  }
  if (granted.empty() && released.empty()) return;
  m_log.info(text::ATTRIBUTES_DIVESTED, owner, printableName(f.name).c_str(),
             static_cast<unsigned>(attributes.size()), o.handle, why);
  for (const auto& [acquirer, list] : granted) grantAttributes(f, o, acquirer, list, grantTags[acquirer]);
  if (released.empty()) return;
  m_log.info(text::ATTRIBUTES_RELEASED, owner, printableName(f.name).c_str(), static_cast<unsigned>(released.size()),
             o.handle, why);
  tellOutOfScope(f, o, owner, released);
  offerAttributes(f, o, owner, released, tag);
}

void CrcServer::withdrawAcquisitions(Federation& f, ObjectRecord& o, unsigned acquirer,
                                     const std::vector<std::uint32_t>& attributes,
                                     std::vector<std::uint32_t>& dropped) {
  // Per owner, the release requests and the confirmation requests withdrawn.
  std::map<unsigned, std::vector<std::uint32_t>> releases, confirmations, nextConfirmations;
  for (std::uint32_t attribute : attributes) {
    auto t = o.transfers.find(attribute);
    if (t == o.transfers.end() || !waitsFor(t->second, acquirer)) continue;
    AttributeTransfer& transfer = t->second;
    auto& waiting = transfer.acquirers;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const auto& a) { return a.first == acquirer; }),
                  waiting.end());
    dropped.push_back(attribute);
    const unsigned owner = ownerOf(o, attribute);
    if (transfer.confirmFor == acquirer) {
      transfer.confirmFor = 0;
      confirmations[owner].push_back(attribute);
      // The divester is asked again for the next one waiting.
      if (!waiting.empty()) {
        transfer.confirmFor = waiting.front().first;
        nextConfirmations[owner].push_back(attribute);
      }
    }
    if (transfer.releaseRequested && waiting.empty()) {
      transfer.releaseRequested = false;
      releases[owner].push_back(attribute);
    }
    dropIdle(o, attribute);
  }
  for (const auto& [owner, list] : releases) tellMember(f, owner, MsgRawData::TYPE_108, o.handle, list, {});
  for (const auto& [owner, list] : confirmations) tellMember(f, owner, MsgRawData::TYPE_100, o.handle, list, {});
  for (const auto& [owner, list] : nextConfirmations) tellMember(f, owner, MsgRawData::TYPE_99, o.handle, list, {});
}

void CrcServer::ownershipMemberLeft(Federation& f, unsigned member) {
  for (auto& entry : f.objects) {
    ObjectRecord& o = entry.second;
    std::vector<std::uint32_t> waited, dropped;
    for (const auto& [attribute, transfer] : o.transfers)
      if (waitsFor(transfer, member)) waited.push_back(attribute);
    if (!waited.empty()) withdrawAcquisitions(f, o, member, waited, dropped);
  }
}

// ---- the messages ----

void CrcServer::onOwnership(MsgRawData& message) {
  Federation* f = nullptr;
  Member* member = nullptr;
  std::vector<std::uint32_t> attributes;
  ObjectRecord* subject = ownershipSubject(message, f, member, attributes);
  if (!subject) return;
  ObjectRecord& o = *subject;
  const unsigned type = message.getType(), self = member->handle;
  const std::string federation = printableName(f->name);
  const std::vector<unsigned char> tag = tagOf(message);
  // What the sender owns of the listed attributes; the rest is logged and left alone (a message
  // may cross a transfer).
  std::vector<std::uint32_t> owned, foreign;
  for (std::uint32_t attribute : attributes) (ownerOf(o, attribute) == self ? owned : foreign).push_back(attribute);
  const bool ownerMessage = type == 96 || type == 97 || type == 102 || type == 110 || type == 111 || type == 112;
  if (ownerMessage && !foreign.empty())
    m_log.info(text::OWNERSHIP_NOT_HELD, type, self, federation.c_str(), static_cast<unsigned>(foreign.size()),
               o.handle);
  switch (type) {
    case 96:
      divestAttributes(*f, o, self, owned, {}, "unconditional divestiture");
      return;
    case 97: {
      // With members waiting, the divester is asked at once; else the publishers are asked.
      std::vector<std::uint32_t> confirm, offer;
      for (std::uint32_t attribute : owned) {
        AttributeTransfer& t = o.transfers[attribute];
        t.divesting = true;
        t.releaseRequested = false;
        if (!t.acquirers.empty() && t.confirmFor == 0) {
          t.confirmFor = t.acquirers.front().first;
          confirm.push_back(attribute);
        } else if (t.acquirers.empty()) {
          offer.push_back(attribute);
        }
      }
      m_log.info(text::DIVESTITURE_NEGOTIATED, self, federation.c_str(), static_cast<unsigned>(owned.size()), o.handle);
      tellMember(*f, self, MsgRawData::TYPE_99, o.handle, confirm, {});
      offerAttributes(*f, o, self, offer, tag);
      return;
    }
    case 102:
    case 111: {
      // Each attribute goes to the acquirer the divester confirmed for, or the first waiting.
      std::vector<std::uint32_t> given;
      for (std::uint32_t attribute : owned) {
        auto t = o.transfers.find(attribute);
        if (t != o.transfers.end() && t->second.confirmFor != 0) {
          // The confirmed acquirer goes first.
          auto& waiting = t->second.acquirers;
          auto at = std::find_if(waiting.begin(), waiting.end(),
                                 [&](const auto& a) { return a.first == t->second.confirmFor; });
          if (at != waiting.end()) std::rotate(waiting.begin(), at, at + 1);
        }
        given.push_back(attribute);
      }
      divestAttributes(*f, o, self, given, type == 102 ? tag : std::vector<unsigned char>{},
                       type == 102 ? "divestiture confirmed" : "released on request");
      return;
    }
    case 110:
      m_log.info(text::RELEASE_DENIED, self, federation.c_str(), static_cast<unsigned>(owned.size()), o.handle);
      return;
    case 112:
      for (std::uint32_t attribute : owned) {
        auto t = o.transfers.find(attribute);
        if (t == o.transfers.end()) continue;
        t->second.divesting = false;
        t->second.confirmFor = 0;
        dropIdle(o, attribute);
      }
      m_log.info(text::DIVESTITURE_CANCELLED, self, federation.c_str(), static_cast<unsigned>(owned.size()), o.handle);
      return;
    case 104:
    case 105: {
      std::vector<std::uint32_t> granted, unavailable;
      std::map<unsigned, std::vector<std::uint32_t>> confirm, release;
      for (std::uint32_t attribute : attributes) {
        const unsigned owner = ownerOf(o, attribute);
        if (owner == self) continue;
        if (owner == 0) {
          granted.push_back(attribute);
          continue;
        }
        if (type == 105) {
          unavailable.push_back(attribute);
          continue;
        }
        AttributeTransfer& t = o.transfers[attribute];
        if (!waitsFor(t, self)) t.acquirers.emplace_back(self, tag);
        if (owner == kRTI) continue;
        if (t.divesting) {
          if (t.confirmFor == 0) {
            t.confirmFor = self;
            confirm[owner].push_back(attribute);
          }
        } else if (!t.releaseRequested) {
          t.releaseRequested = true;
          release[owner].push_back(attribute);
        }
      }
      grantAttributes(*f, o, self, granted, type == 104 ? tag : std::vector<unsigned char>{});
      tellMember(*f, self, MsgRawData::TYPE_106, o.handle, unavailable, {});
      for (const auto& [owner, list] : confirm) tellMember(*f, owner, MsgRawData::TYPE_99, o.handle, list, {});
      for (const auto& [owner, list] : release) tellMember(*f, owner, MsgRawData::TYPE_107, o.handle, list, tag);
      return;
    }
    case 113: {
      std::vector<std::uint32_t> dropped;
      withdrawAcquisitions(*f, o, self, attributes, dropped);
      tellMember(*f, self, MsgRawData::TYPE_114, o.handle, dropped, {});
      return;
    }
    case 101:
    case 109:
      m_log.info(text::OWNERSHIP_ANSWERED, self, federation.c_str(), type, static_cast<unsigned>(attributes.size()),
                 o.handle);
      return;
    default:
      return;
  }
}

}  // namespace zorv::crc
