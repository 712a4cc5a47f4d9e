// Federation restore: a member's request (34) succeeds (35, then 37 to every member) when a
// completed save of that label exists whose federates match the members one to one by name and
// type; otherwise it fails (36). Once every member has begun (38) each gets its own image (39);
// once every member has completed (41) crc adopts the saved handles and tables and tells all
// (43, then 15 and a fresh 126). A "not complete" (42), an abort (45) or a member leaving ends it
// with 44.
#include <RTI/Enums.h>

#include <string>
#include <utility>
#include <vector>

#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "transport/RTITransport.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

// Wording for the log line; the members get the bare number in their 44.
const char* restoreReasonText(unsigned reason) {
  switch (reason) {
    case rti1516e::RTI_UNABLE_TO_RESTORE: return "RTI unable to restore";
    case rti1516e::FEDERATE_REPORTED_FAILURE_DURING_RESTORE: return "federate reported failure";
    case rti1516e::FEDERATE_RESIGNED_DURING_RESTORE: return "federate resigned";
    case rti1516e::RTI_DETECTED_FAILURE_DURING_RESTORE: return "RTI detected failure";
    case rti1516e::RESTORE_ABORTED: return "restore aborted";
    default: return "unknown";
  }
}

// The saved federate each member becomes: one to one by name and type; false when they differ.
bool matchMembers(const Federation& f, const CompletedSave& save, std::map<unsigned, unsigned>& becomes) {
  // Equal counts, together with a different saved federate for each member, make the match one to
  // one with nobody left over on either side.
  if (save.federates.size() != f.members.size()) return false;
  std::set<unsigned> taken;
  for (const auto& [handle, member] : f.members) {
    bool found = false;
    for (const auto& [saved, federate] : save.federates) {
      // Taking the first free match is enough, because candidates equal in name and type are
      // interchangeable. If members 2 and 3 are A and B while the save holds 2 as B and 3 as A,
      // becomes is 2 -> 3 and 3 -> 2.
      if (taken.count(saved) || federate.name != member.name || federate.type != member.type) continue;
      becomes[handle] = saved;
      taken.insert(saved);
      found = true;
      break;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

// The run is built aside and enters the book after the last check, so a refused request leaves no
// trace of a restore. That also covers becomes, which a failed match may leave half filled.
void CrcServer::onRestoreRequest(MsgName& request) {
  Federation* f = nullptr;
  Member* requester = senderMember(request, f);
  if (!requester) return;
  SaveBook& book = m_saveBooks[f->handle];
  const std::string federation = printableName(f->name), label = printableName(request.name);
  // The 36 goes to the requester alone and carries just the label; the reason appears in the log.
  auto refuse = [&](const char* why) {
    MsgName failed(MsgName::TYPE_36, request.name, f->handle, 0);
    sendToMember(failed, *f, *requester);
    m_log.info(text::RESTORE_REQUEST_FAILED, label.c_str(), requester->handle, federation.c_str(), why);
  };
  if (f->saving || f->restoring) return refuse(f->saving ? "a save is under way" : "a restore is under way");
  auto saved = book.saves.find(request.name);
  if (saved == book.saves.end()) return refuse("no completed save has that label");
  auto run = std::make_unique<RestoreRun>();
  // The mapping made here is final: it selects the image for each member and the handle it takes
  // at the end.
  if (!matchMembers(*f, saved->second, run->becomes)) return refuse("the members differ from the saved federates");
  run->label = request.name;
  for (const auto& entry : f->members) run->status[entry.first] = rti1516e::FEDERATE_WAITING_FOR_RESTORE_TO_BEGIN;
  // Overrides what the loop has just set. The difference shows in the answer to a 46 until the
  // requester's own 38 arrives.
  run->status[requester->handle] = rti1516e::FEDERATE_RESTORE_REQUEST_PENDING;
  f->restoring = true;
  book.restore = std::move(run);
  // The requester hears that its request succeeded before anyone, itself included, is told that
  // the restore begins.
  MsgName succeeded(MsgName::TYPE_35, request.name, f->handle, 0);
  sendToMember(succeeded, *f, *requester);
  for (const auto& entry : f->members) {
    MsgName begun(MsgName::TYPE_37, request.name, f->handle, 0);
    sendToMember(begun, *f, entry.second);
  }
  m_log.info(text::RESTORE_STARTED, federation.c_str(), label.c_str(), static_cast<unsigned>(f->members.size()));
}

// A status query (46) is answered at any time; the other types count only from a member taking
// part in the restore under way.
void CrcServer::onRestoreMessage(RTImessage& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const unsigned type = message.getType();
  SaveBook& book = m_saveBooks[f->handle];
  const std::string federation = printableName(f->name);
  if (type == 46) {
    std::vector<unsigned> values;
    // The reply is a flat list of triples: handle now, handle after the restore, status. Member 2
    // that becomes 3 gives 2, 3, status; without a restore the first two are equal.
    for (const auto& entry : f->members) {
      unsigned after = entry.first;
      unsigned status = rti1516e::NO_RESTORE_IN_PROGRESS;
      if (book.restore) {
        auto becomes = book.restore->becomes.find(entry.first);
        if (becomes != book.restore->becomes.end()) after = becomes->second;
        auto it = book.restore->status.find(entry.first);
        if (it != book.restore->status.end()) status = it->second;
      }
      values.push_back(entry.first);
      values.push_back(after);
      values.push_back(status);
    }
    MsgRawData reply(MsgRawData::TYPE_47, values, 0, nullptr);
    sendToMember(reply, *f, *member);
    return;
  }
  if (!book.restore || !f->restoring || !book.restore->status.count(member->handle)) {
    m_log.info(text::RESTORE_NOT_UNDER_WAY, type, member->handle, federation.c_str());
    return;
  }
  RestoreRun& run = *book.restore;
  switch (type) {
    case 38: {
      run.status[member->handle] = rti1516e::FEDERATE_PREPARED_TO_RESTORE;
      // The images go out once; a repeated 38 must not send them again.
      if (run.imagesSent) return;
      for (const auto& entry : run.status)
        if (entry.second != rti1516e::FEDERATE_PREPARED_TO_RESTORE) return;
      // The at() lookups here rest on earlier steps: the label was found at the request, no new
      // save can start during a restore, becomes and status have the same keys, and a participant
      // that leaves ends the restore.
      const CompletedSave& saved = book.saves.at(run.label);
      run.imagesSent = true;
      for (auto& [handle, status] : run.status) {
        const SavedFederate& image = saved.federates.at(run.becomes.at(handle));
        unsigned size = static_cast<unsigned>(image.image.size());
        // erase both tests and uses up the mark, so it affects a single image. The stored image
        // stays whole and just the length sent shrinks, from 100 to 99 for instance. The test for
        // zero keeps the unsigned size from wrapping round.
        if (book.damageNextImage.erase(handle) != 0 && size != 0) --size;
        MsgRawData initiate(MsgRawData::TYPE_39, size, image.image.data());
        sendToMember(initiate, *f, f->members.at(handle));
        status = rti1516e::FEDERATE_RESTORING;
      }
      m_log.info(text::RESTORE_IMAGES_SENT, printableName(run.label).c_str(), static_cast<unsigned>(run.status.size()),
                 federation.c_str());
      return;
    }
    case 40:
      return;
    case 41: {
      run.status[member->handle] = rti1516e::FEDERATE_WAITING_FOR_FEDERATION_TO_RESTORE;
      // The member whose 41 comes last carries the restore through; earlier ones return here, as
      // somebody still has another status.
      for (const auto& entry : run.status)
        if (entry.second != rti1516e::FEDERATE_WAITING_FOR_FEDERATION_TO_RESTORE) return;
      // This call destroys the run, so run must not be used after it.
      completeRestore(*f, book);
      return;
    }
    case 42:
      endRestoreNotRestored(*f, rti1516e::FEDERATE_REPORTED_FAILURE_DURING_RESTORE);
      return;
    case 45:
      endRestoreNotRestored(*f, rti1516e::RESTORE_ABORTED);
      return;
    default:
      return;
  }
}

// crc's own tables need no undoing, because they change in completeRestore alone: members keep the
// handles they had. Marks in damageNextImage not yet used stay for a later restore.
void CrcServer::endRestoreNotRestored(Federation& f, unsigned reason) {
  SaveBook& book = m_saveBooks[f.handle];
  // Copied before the reset frees it, for the log line at the end.
  const std::wstring label = book.restore ? book.restore->label : std::wstring();
  book.restore.reset();
  f.restoring = false;
  for (const auto& entry : f.members) {
    MsgLong notRestored(MsgLong::TYPE_44, reason, f.handle, 0);
    sendToMember(notRestored, f, entry.second);
  }
  m_log.info(text::NOT_RESTORED, printableName(f.name).c_str(), printableName(label).c_str(), reason,
             restoreReasonText(reason));
}

// Needs book.restore to be set. The order matters: the new member map is built aside, then
// handles, heartbeats and tables change, then the restore is closed, and after that the members
// are told, so that what they are sent is drawn from the restored state.
void CrcServer::completeRestore(Federation& f, SaveBook& book) {
  RestoreRun& run = *book.restore;
  // Refers into book.saves, not into the run, so it outlives the reset below. The tables are
  // copied from it, which lets the same save be restored again.
  const TablesSnapshot& tables = book.saves.at(run.label).tables;
  // Members take their saved handle and saved state, keeping their own connection.
  std::map<unsigned, Member> members;
  // All handle changes go to the transport in one call, since they may cross: with 2 -> 3 and 3 ->
  // 2, changing one at a time would give two members the same handle for a while.
  std::vector<std::pair<libtransport::sAbonentID_t, std::uint32_t>> pairs;
  for (const auto& [handle, saved] : run.becomes) {
    const Member& now = f.members.at(handle);
    auto kept = tables.members.find(saved);
    // Falls back to the member's present state when the snapshot has no entry for the saved
    // handle.
    Member member = kept != tables.members.end() ? kept->second : now;
    member.handle = saved;
    // The connection, and the flags that go with it, belong to the present join; those in the
    // snapshot may describe one that is gone.
    member.abonent = now.abonent;
    member.flags = now.flags;
    // Its LRC counts on from the join, whatever the save holds.
    member.timeRead = now.timeRead;
    // The GALT is sent afresh below; what its restored library may decide with, and the
    // federate-information requests of before, start anew.
    member.time.lastSent = Galt{};
    member.time.mayHold = GaltWindow{};
    member.infoAsked.clear();
    members[saved] = std::move(member);
    pairs.emplace_back(now.abonent, saved);
    // Old streams are erased here and new ones made in a later loop. In one loop, 2 -> 3 would
    // create the entry for 3 and the next turn, for the old 3, would erase it.
    m_heartbeats.erase(FederateKey{f.handle, handle});
  }
  f.members = std::move(members);
  for (const auto& entry : f.members)
    if (entry.second.flags & kJoinHeartbeats)
      m_heartbeats[FederateKey{f.handle, entry.first}] = HeartbeatStream{entry.second.abonent, Clock::now()};
  const std::uint32_t rc = m_transport.changeAllFederateIDs(f.handle, pairs);
  // A failure is logged and the restore goes on; the member table already holds the new handles.
  if (rc != libtransport::RC_SUCCESS) m_log.warning(text::HANDLES_NOT_CHANGED, f.handle, rc);
  // The counter does not go back, so a handle given out since the save is not given out again.
  // Saved 5 and now 8 stays 8; saved 9 and now 4 becomes 9.
  if (tables.nextFederate > f.nextFederate) f.nextFederate = tables.nextFederate;
  f.momKnowers = tables.momKnowers;
  f.syncPoints = tables.syncPoints;
  f.objects = tables.objects;
  f.objectNames = tables.objectNames;
  f.reservations = tables.reservations;
  // These two have no counterpart in the snapshot; what they hold dates from before the restore
  // and does not fit the restored tables.
  f.retractable.clear();
  f.deletionOrder.clear();
  const std::wstring label = run.label;
  book.restore.reset();
  f.restoring = false;
  for (const auto& entry : f.members) {
    MsgBasic restored(MsgBasic::TYPE_43, f.handle, 0);
    sendToMember(restored, f, entry.second);
  }
  // Handles may have changed, so each member gets the others again, names and handles in step: of
  // 2, 3 and 4, member 3 is sent 2 and 4. A lone member gets no 15.
  for (const auto& entry : f.members) {
    std::vector<std::wstring> names;
    std::vector<unsigned> handles;
    for (const auto& other : f.members)
      if (other.first != entry.first) {
        names.push_back(other.second.name);
        handles.push_back(other.first);
      }
    if (handles.empty()) continue;
    MsgRawData others(MsgRawData::TYPE_15, names, handles, 0, nullptr);
    sendToMember(others, f, entry.second);
  }
  // The restored publications hold no subscribers of their instances: told afresh.
  for (auto& entry : f.members) entry.second.declarations.subscribersTold.clear();
  updateObjectSubscribers(f);
  // Every member hears its GALT again, changed or not.
  if (f.timeFactory) {
    // Holds pointers into f.members, so that map must not be changed until computeGalts has
    // returned.
    TimeStates states;
    for (const auto& [handle, member] : f.members) states.emplace_back(handle, &member.time);
    std::map<unsigned, Galt> galts;
    try {
      galts = computeGalts(*f.timeFactory, states, m_options.galtQualifier);
    } catch (const rti1516e::Exception&) {
      // The restore stands even when the times cannot be computed; with the map empty, the loop
      // below sends nothing.
      galts.clear();
    }
    for (auto& [handle, member] : f.members) {
      auto galt = galts.find(handle);
      if (galt == galts.end() || !galt->second.value) continue;
      // Recorded before the 126 goes out, so crc's own account of what the member was told is up
      // to date when updateGalts runs.
      member.time.lastSent = galt->second;
      member.time.mayHold.add(galt->second);
      MsgTimeValue message(MsgTimeValue::TYPE_126, *galt->second.value,
                           static_cast<TimeAdvanceRequestType>(galt->second.qualifier));
      sendToMember(message, f, member);
    }
    updateGalts(f);
  }
  m_log.info(text::RESTORED, printableName(f.name).c_str(), printableName(label).c_str());
}

// False means the words could not be read as a command; an unknown federation or federate is
// logged and still returns true. The mark is kept under the member's present handle, which is how
// the sending of images looks it up, and giving the command twice leaves one mark.
bool CrcServer::commandDamageImage(const std::vector<std::string>& words) {
  std::uint32_t federation = 0, federate = 0;
  if (words.size() != 3 || !parseDecimal(words[1], 255, federation) || !parseDecimal(words[2], 1000, federate))
    return false;
  Federation* f = findFederation(federation);
  if (!f) {
    m_log.warning(text::NO_SUCH_FEDERATION, federation);
    return true;
  }
  if (!f->members.count(federate)) {
    m_log.warning(text::NO_SUCH_FEDERATE, federation, federate);
    return true;
  }
  m_saveBooks[f->handle].damageNextImage.insert(federate);
  return true;
}

}  // namespace zorv::crc
