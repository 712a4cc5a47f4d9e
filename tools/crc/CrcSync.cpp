// Synchronization points: registration (18, answered by 19 to the registrant), announcement
// (20 to every member of the set), achievement (21) and the federation synchronized (22 to the
// set, naming those that achieved unsuccessfully). A failure reason travels as the standard's
// reason plus one, since 0 means success.
#include <vector>

#include "messages/MsgRawData.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {
constexpr unsigned kRegistered = 0;
// The standard's reasons, plus one.
constexpr unsigned kLabelNotUnique = 0 + 1;
constexpr unsigned kSetMemberNotJoined = 1 + 1;

// Each set entry holds this until its member reports, then 1 for success or 0 for failure, so a
// reported failure stays distinct from no report.
constexpr int kNotYet = -1;
}  // namespace

// Builds the point locally and stores it only once every check has passed, so a refusal leaves
// nothing behind. A malformed request is only logged; the two refusals answer the registrant with
// their code.
void CrcServer::onRegisterSync(MsgRawData& request) {
  std::wstring label;
  if (request.getNameCount() != 1 || !request.getName(0, label) || label.empty()) {
    m_log.warning(text::BODY_UNFIT, 18u, request.getSender().toString().c_str(), "one label that is not empty");
    return;
  }
  Federation* f = nullptr;
  Member* registrant = senderMember(request, f);
  if (!registrant) return;
  const std::string federation = printableName(f->name), shown = printableName(label);
  auto result = [&](unsigned code) {
    MsgRawData reply(MsgRawData::TYPE_19, std::vector<std::wstring>{label}, std::vector<unsigned>{code}, 0, nullptr);
    sendToMember(reply, *f, *registrant);
    if (code != kRegistered) m_log.info(text::SYNC_REFUSED, shown.c_str(), federation.c_str(), registrant->handle, code);
  };
  // A label is taken only while its point is open: completeIfDone erases the entry, after which
  // the same label can be registered again.
  if (f->syncPoints.count(label)) {
    result(kLabelNotUnique);
    return;
  }
  SyncPoint point;
  // The integers are the handles of the requested set. Repeats collapse in the map: 3, 3, 5 gives
  // two entries.
  for (unsigned i = 0; i < request.getIntCount(); ++i) {
    unsigned federate = 0;
    request.getInt(i, federate);
    if (!f->members.count(federate)) {
      result(kSetMemberNotJoined);
      return;
    }
    point.set[federate] = kNotYet;
  }
  // Must be read before the set is filled below. An empty request means the whole federation, and
  // syncMemberJoined later adds newcomers only to such points.
  point.wholeFederation = point.set.empty();
  if (point.wholeFederation)
    for (const auto& entry : f->members) point.set[entry.first] = kNotYet;
  if (request.getDataLength() != 0)
    point.tag.assign(request.getData(), request.getData() + request.getDataLength());
  // The point has been moved from here on, so the set and tag are read through the stored entry.
  // The tag stays with it for late joiners.
  const SyncPoint& stored = f->syncPoints[label] = std::move(point);
  result(kRegistered);
  for (const auto& entry : stored.set) {
    MsgRawData announce(MsgRawData::TYPE_20, std::vector<std::wstring>{label}, static_cast<unsigned>(stored.tag.size()),
                        stored.tag.data());
    sendToMember(announce, *f, f->members.at(entry.first));
  }
  m_log.info(text::SYNC_REGISTERED, shown.c_str(), federation.c_str(), registrant->handle,
             static_cast<unsigned>(stored.set.size()));
}

void CrcServer::onSyncAchieved(MsgRawData& message) {
  std::wstring label;
  unsigned value = 0;
  if (message.getNameCount() != 1 || message.getIntCount() != 1 || message.getDataLength() != 0 ||
      !message.getName(0, label) || !message.getInt(0, value)) {
    m_log.warning(text::BODY_UNFIT, 21u, message.getSender().toString().c_str(), "one label, one value and no data");
    return;
  }
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const std::string federation = printableName(f->name), shown = printableName(label);
  auto point = f->syncPoints.find(label);
  // Also reached when the label has already synchronized, since its entry is gone by then.
  if (point == f->syncPoints.end() || !point->second.set.count(member->handle)) {
    m_log.warning(text::SYNC_NOT_ANNOUNCED, member->handle, federation.c_str(), shown.c_str());
    return;
  }
  // A member may report again; its last value counts.
  point->second.set[member->handle] = value != 0 ? 1 : 0;
  // Counts members that have reported either way, failures included.
  unsigned achieved = 0;
  for (const auto& entry : point->second.set)
    if (entry.second != kNotYet) ++achieved;
  m_log.info(text::SYNC_ACHIEVED, member->handle, federation.c_str(), shown.c_str(),
             value != 0 ? "successfully" : "unsuccessfully", achieved,
             static_cast<unsigned>(point->second.set.size()));
  // May erase the entry, so the iterator above must not be used afterwards.
  completeIfDone(*f, label);
}

// Returns true when the label has no open point any more, false while a member has yet to report.
bool CrcServer::completeIfDone(Federation& f, const std::wstring& label) {
  auto point = f.syncPoints.find(label);
  if (point == f.syncPoints.end()) return true;
  // Without this check an emptied set would pass the loop below as complete, since nobody in it is
  // pending.
  if (point->second.set.empty()) {
    m_log.info(text::SYNC_DROPPED, printableName(label).c_str(), printableName(f.name).c_str());
    f.syncPoints.erase(point);
    return true;
  }
  // With reports 1:1, 2:0, 3:1 the list becomes {2} and all three members receive it. With 1:1,
  // 2:kNotYet the function returns before sending anything.
  std::vector<unsigned> failed;
  for (const auto& entry : point->second.set) {
    if (entry.second == kNotYet) return false;
    if (entry.second == 0) failed.push_back(entry.first);
  }
  for (const auto& entry : point->second.set) {
    MsgRawData synchronized(MsgRawData::TYPE_22, std::vector<std::wstring>{label}, failed, 0, nullptr);
    // Relies on each handle in the set still being a member; syncMemberLeft keeps that true by
    // removing leavers.
    sendToMember(synchronized, f, f.members.at(entry.first));
  }
  m_log.info(text::SYNC_DONE, printableName(f.name).c_str(), printableName(label).c_str(),
             static_cast<unsigned>(failed.size()));
  f.syncPoints.erase(point);
  return true;
}

// The newcomer gets the stored tag and keeps the point open until it reports or leaves.
void CrcServer::syncMemberJoined(Federation& f, const Member& member) {
  for (auto& [label, point] : f.syncPoints) {
    if (!point.wholeFederation) continue;
    point.set[member.handle] = kNotYet;
    MsgRawData announce(MsgRawData::TYPE_20, std::vector<std::wstring>{label}, static_cast<unsigned>(point.tag.size()),
                        point.tag.data());
    sendToMember(announce, f, member);
    m_log.info(text::SYNC_LATE_JOINER, member.handle, printableName(f.name).c_str(), printableName(label).c_str());
  }
}

// A departure can complete a point: with 1:1, 2:kNotYet, member 2 leaving sends the 22 to member
// 1. A leaver that had reported failure is no longer named in it.
void CrcServer::syncMemberLeft(Federation& f, unsigned federate) {
  // Labels are copied first because completeIfDone erases entries, which would break a loop
  // running over the map itself.
  std::vector<std::wstring> touched;
  for (auto& [label, point] : f.syncPoints)
    if (point.set.erase(federate)) touched.push_back(label);
  for (const std::wstring& label : touched) completeIfDone(f, label);
}

}  // namespace zorv::crc
