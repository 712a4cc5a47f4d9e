// Object instance names: reservation of one name (62, answered 65 or 68), of several together
// (63, answered 67 or 66: all or nothing) and release (64). A name is unique in its federation
// across reservations and the names of live objects; a reservation lasts until it is released
// or its holder leaves, and outlives the object registered under it.
#include <set>

#include "messages/MsgName.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

// Names the federate side refuses before sending: empty or beginning with "HLA".
bool reservable(const std::wstring& name) { return !name.empty() && name.compare(0, 3, L"HLA") != 0; }

}  // namespace

std::string CrcServer::nameTakenBy(const Federation& f, const std::wstring& name, unsigned requester) {
  auto held = f.reservations.find(name);
  if (held != f.reservations.end()) {
    if (held->second == requester) return std::string();
    return m_log.format(text::NAME_HELD_BY, held->second);
  }
  // A live object keeps its name after its registrant left and the reservation went with it.
  auto used = f.objectNames.find(name);
  if (used != f.objectNames.end()) return m_log.format(text::NAME_OF_OBJECT, used->second);
  return std::string();
}

bool CrcServer::legalNames(const Federation& f, const Member& member, unsigned type,
                           const std::vector<std::wstring>& names) {
  for (const std::wstring& name : names)
    if (!reservable(name)) {
      m_log.warning(text::NAME_ILLEGAL, type, member.handle, printableName(f.name).c_str(),
                    printableName(name).c_str());
      return false;
    }
  return true;
}

void CrcServer::onReserveName(MsgName& request) {
  Federation* f = nullptr;
  Member* member = senderMember(request, f);
  if (!member || !legalNames(*f, *member, 62, {request.name})) return;
  const std::string federation = printableName(f->name), name = printableName(request.name);
  const std::string taken = nameTakenBy(*f, request.name, member->handle);
  if (!taken.empty()) {
    MsgName failed(MsgName::TYPE_68, request.name, f->handle, 0);
    sendToMember(failed, *f, *member);
    m_log.info(text::NAME_REFUSED, name.c_str(), member->handle, federation.c_str(), taken.c_str());
    return;
  }
  // Its own name again (the federate side answers that itself, but a request may cross).
  const bool again = !f->reservations.emplace(request.name, member->handle).second;
  MsgName reserved(MsgName::TYPE_65, request.name, f->handle, 0);
  sendToMember(reserved, *f, *member);
  m_log.info(again ? text::NAME_ALREADY_HELD : text::NAME_RESERVED, member->handle, federation.c_str(), name.c_str());
}

void CrcServer::onReserveNames(MsgNameList& request) {
  Federation* f = nullptr;
  Member* member = senderMember(request, f);
  if (!member) return;
  if (request.getNameCount() == 0) {
    m_log.warning(text::BODY_UNFIT, 63u, request.getSender().toString().c_str(), "at least one name");
    return;
  }
  // The answer names each name once, in the order first given.
  std::vector<std::wstring> names;
  std::set<std::wstring> seen;
  for (unsigned i = 0; i < request.getNameCount(); ++i) {
    std::wstring name;
    request.getName(i, name);
    if (seen.insert(name).second) names.push_back(name);
  }
  if (!legalNames(*f, *member, 63, names)) return;
  const std::string federation = printableName(f->name);
  for (const std::wstring& name : names) {
    const std::string taken = nameTakenBy(*f, name, member->handle);
    if (taken.empty()) continue;
    MsgNameList failed(MsgNameList::TYPE_66, static_cast<unsigned>(names.size()), f->handle, 0);
    for (const std::wstring& n : names) failed.addName(n);
    sendToMember(failed, *f, *member);
    m_log.info(text::NAMES_REFUSED, static_cast<unsigned>(names.size()), member->handle, federation.c_str(),
               printableName(name).c_str(), taken.c_str());
    return;
  }
  MsgNameList reserved(MsgNameList::TYPE_67, static_cast<unsigned>(names.size()), f->handle, 0);
  for (const std::wstring& name : names) {
    f->reservations.emplace(name, member->handle);
    reserved.addName(name);
  }
  sendToMember(reserved, *f, *member);
  m_log.info(text::NAMES_RESERVED, member->handle, federation.c_str(), static_cast<unsigned>(names.size()));
}

void CrcServer::onReleaseNames(MsgNameList& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const unsigned count = message.getNameCount();
  if (count == 0) {
    m_log.warning(text::BODY_UNFIT, 64u, message.getSender().toString().c_str(), "at least one name");
    return;
  }
  const std::string federation = printableName(f->name);
  std::vector<std::wstring> names(count);
  // All or nothing, as the federate side checks before it sends: every name held by the sender
  // and borne by none of its live objects.
  for (unsigned i = 0; i < count; ++i) {
    message.getName(i, names[i]);
    auto held = f->reservations.find(names[i]);
    const char* why = nullptr;
    std::string bearer;
    if (held == f->reservations.end() || held->second != member->handle) {
      why = "it holds no such reservation";
    } else if (auto used = f->objectNames.find(names[i]); used != f->objectNames.end()) {
      bearer = m_log.format(text::NAME_OF_OBJECT, used->second);
      why = bearer.c_str();
    }
    if (why) {
      m_log.warning(text::RELEASE_UNFOUNDED, printableName(names[i]).c_str(), member->handle, federation.c_str(), why);
      return;
    }
  }
  for (const std::wstring& name : names) f->reservations.erase(name);
  m_log.info(text::NAMES_RELEASED, member->handle, federation.c_str(), count);
}

void CrcServer::namesLeft(Federation& f, const Member& member) {
  unsigned freed = 0;
  for (auto it = f.reservations.begin(); it != f.reservations.end();) {
    if (it->second == member.handle) {
      it = f.reservations.erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  if (freed) m_log.info(text::RESERVATIONS_FREED, member.handle, printableName(f.name).c_str(), freed);
}

}  // namespace zorv::crc
