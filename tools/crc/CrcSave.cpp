// Federation save: a member's request (23) starts it for every member at once (24, then crc's
// own save-begun notice 26); each participant's image (27) is stored; when all have sent theirs
// the federation is saved (29) and crc keeps a snapshot of its own tables with the images. A
// "not complete" (28), an abort (31) or a participant leaving ends it with 30.
#include <RTI/Enums.h>

#include <string>
#include <vector>

#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgRawData.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

// Wording for the log line; the members get the bare number in their 30.
const char* saveReasonText(unsigned reason) {
  switch (reason) {
    case rti1516e::RTI_UNABLE_TO_SAVE: return "RTI unable to save";
    case rti1516e::FEDERATE_REPORTED_FAILURE_DURING_SAVE: return "federate reported failure";
    case rti1516e::FEDERATE_RESIGNED_DURING_SAVE: return "federate resigned";
    case rti1516e::RTI_DETECTED_FAILURE_DURING_SAVE: return "RTI detected failure";
    case rti1516e::SAVE_TIME_CANNOT_BE_HONORED: return "save time cannot be honored";
    case rti1516e::SAVE_ABORTED: return "save aborted";
    default: return "unknown";
  }
}

}  // namespace

// Every check comes before the first change to the run or to f->saving, so a refused request
// leaves the federation as it was. The run is built aside and put in the book once it is complete.
void CrcServer::onSaveRequest(MsgFedexSave& request) {
  Federation* f = nullptr;
  Member* requester = senderMember(request, f);
  if (!requester) return;
  SaveBook& book = m_saveBooks[f->handle];
  const std::string federation = printableName(f->name), label = printableName(request.getLabel());
  // Save and restore exclude each other, which also keeps a completed save from being replaced
  // while a restore reads it. The refusal is logged; no message goes back to the requester.
  if (f->saving || f->restoring) {
    m_log.info(text::SAVE_REFUSED, label.c_str(), requester->handle, federation.c_str(),
               f->saving ? "save" : "restore");
    return;
  }
  // restoreLogicalTime has to succeed before getLogicalTime is used further down, and it needs the
  // federation's time factory. A request without a time skips all three tests.
  if (request.isTimeValid() &&
      (!f->timeFactory || !request.restoreLogicalTime(f->timeFactory.get()) || !request.getLogicalTime())) {
    m_log.warning(text::BODY_UNFIT, 23u, request.getSender().toString().c_str(), "a time of the federation");
    return;
  }
  auto run = std::make_unique<SaveRun>();
  run->label = request.getLabel();
  run->timed = request.isTimeValid();
  // Participants are fixed here, in ascending handle order. The status map gets the same keys, and
  // its size is later the number of images to wait for.
  std::vector<unsigned> participants;
  for (const auto& entry : f->members) {
    participants.push_back(entry.first);
    run->status[entry.first] = rti1516e::FEDERATE_INSTRUCTED_TO_SAVE;
  }
  f->saving = true;
  book.save = std::move(run);
  const rti1516e::LogicalTime* time = request.isTimeValid() ? request.getLogicalTime() : nullptr;
  // Zero is skipped when the counter wraps: 4294967295 + 1 gives 0, which becomes 1.
  if (++book.lastSave == 0) book.lastSave = 1;
  for (const auto& entry : f->members) {
    MsgFedexSave initiate(MsgFedexSave::TYPE_24, request.getLabel(), static_cast<unsigned>(participants.size()), time);
    for (unsigned k = 0; k < participants.size(); ++k) initiate.setParticipant(k, participants[k]);
    initiate.requestTag = book.lastSave;
    sendToMember(initiate, *f, entry.second);
  }
  // A loop of its own, so that the 24 has gone to every member before the first 26 goes out.
  for (const auto& entry : f->members) {
    MsgBasic begun(MsgBasic::TYPE_26, f->handle, 0);
    sendToMember(begun, *f, entry.second);
  }
  m_log.info(text::SAVE_STARTED, federation.c_str(), label.c_str(), time ? " at a logical time" : "",
             static_cast<unsigned>(participants.size()));
}

// A status query (32) is answered at any time; the other types count only from a participant of
// the save under way.
void CrcServer::onSaveMessage(RTImessage& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const unsigned type = message.getType();
  SaveBook& book = m_saveBooks[f->handle];
  const std::string federation = printableName(f->name);
  if (type == 32) {
    // The status of every member, whether or not a save is under way.
    std::vector<unsigned> values;
    // The reply is a flat list of pairs: members 2 and 3 give 2, status, 3, status. A member that
    // is not a participant is reported as having no save in progress.
    for (const auto& entry : f->members) {
      values.push_back(entry.first);
      unsigned status = rti1516e::NO_SAVE_IN_PROGRESS;
      if (book.save) {
        auto it = book.save->status.find(entry.first);
        if (it != book.save->status.end()) status = it->second;
      }
      values.push_back(status);
    }
    MsgRawData reply(MsgRawData::TYPE_33, values, 0, nullptr);
    sendToMember(reply, *f, *member);
    return;
  }
  // Besides dropping stray messages, this keeps run.status[...] below from adding a participant,
  // which would raise the number of images waited for.
  if (!book.save || !f->saving || !book.save->status.count(member->handle)) {
    m_log.info(text::SAVE_NOT_UNDER_WAY, type, member->handle, federation.c_str());
    return;
  }
  SaveRun& run = *book.save;
  switch (type) {
    case 25:
      return;
    case 26:
      // Moves forward only: a 26 that comes after the member's image must not take it back from
      // waiting to saving.
      if (run.status[member->handle] == rti1516e::FEDERATE_INSTRUCTED_TO_SAVE)
        run.status[member->handle] = rti1516e::FEDERATE_SAVING;
      return;
    case 27: {
      auto* raw = dynamic_cast<MsgRawData*>(&message);
      // An unfit image changes neither status nor images, so the save stays open and the
      // participant can still send a proper one.
      if (!raw || raw->getIntCount() != 0 || raw->getNameCount() != 0 || raw->getDataLength() == 0) {
        m_log.warning(text::BODY_UNFIT, 27u, message.getSender().toString().c_str(), "an image and nothing else");
        return;
      }
      // A second 27 from the same member replaces its first image and does not raise the count.
      SavedFederate& saved = run.images[member->handle];
      saved.name = member->name;
      saved.type = member->type;
      saved.image.assign(raw->getData(), raw->getData() + raw->getDataLength());
      run.status[member->handle] = rti1516e::FEDERATE_WAITING_FOR_FEDERATION_TO_SAVE;
      m_log.info(text::SAVE_IMAGE_STORED, raw->getDataLength(), member->handle, printableName(run.label).c_str(),
                 federation.c_str(), static_cast<unsigned>(run.images.size()),
                 static_cast<unsigned>(run.status.size()));
      // Both maps are keyed by participant, so equal sizes mean that everyone has sent. With three
      // participants the first two images return here (1 < 3, 2 < 3) and the third goes on.
      if (run.images.size() < run.status.size()) return;
      // A completed save of the same label is overwritten, images and every table of the snapshot
      // alike.
      CompletedSave& done = book.saves[run.label];
      done.federates = std::move(run.images);
      TablesSnapshot& tables = done.tables;
      // The tables are copied as they stand when the last image arrives, not as they were when the
      // save was requested.
      tables.nextFederate = f->nextFederate;
      tables.members = f->members;
      tables.momKnowers = f->momKnowers;
      tables.syncPoints = f->syncPoints;
      tables.objects = f->objects;
      tables.objectNames = f->objectNames;
      tables.reservations = f->reservations;
      // Copied because the reset on the next line destroys the run; from there on run and saved
      // refer to freed memory.
      const std::wstring label = run.label;
      book.save.reset();
      f->saving = false;
      for (const auto& entry : f->members) {
        MsgBasic saved29(MsgBasic::TYPE_29, f->handle, 0);
        sendToMember(saved29, *f, entry.second);
      }
      m_log.info(text::SAVED, federation.c_str(), printableName(label).c_str());
      return;
    }
    case 28:
      endSaveNotSaved(*f, rti1516e::FEDERATE_REPORTED_FAILURE_DURING_SAVE);
      return;
    case 31:
      endSaveNotSaved(*f, rti1516e::SAVE_ABORTED);
      return;
    default:
      return;
  }
}

// Drops the run with the images received so far. book.saves is not touched, so an earlier
// completed save under the same label can still be restored.
void CrcServer::endSaveNotSaved(Federation& f, unsigned reason) {
  SaveBook& book = m_saveBooks[f.handle];
  // Taken before the reset frees it; empty when no run exists.
  const std::wstring label = book.save ? book.save->label : std::wstring();
  book.save.reset();
  f.saving = false;
  for (const auto& entry : f.members) {
    MsgLong notSaved(MsgLong::TYPE_30, reason, f.handle, 0);
    sendToMember(notSaved, f, entry.second);
  }
  m_log.info(text::NOT_SAVED, printableName(f.name).c_str(), printableName(label).c_str(), reason,
             saveReasonText(reason));
}

// One departure is enough to end either exchange, since the rest could not finish it: with three
// participants and one gone, at most two images would come. The lookup uses find so that a
// federation without a book does not get one.
void CrcServer::saveMemberLeft(Federation& f, unsigned federate) {
  auto found = m_saveBooks.find(f.handle);
  if (found == m_saveBooks.end()) return;
  SaveBook& book = found->second;
  if (f.saving && book.save && book.save->status.count(federate))
    endSaveNotSaved(f, rti1516e::FEDERATE_RESIGNED_DURING_SAVE);
  if (f.restoring && book.restore && book.restore->becomes.count(federate))
    endRestoreNotRestored(f, rti1516e::FEDERATE_RESIGNED_DURING_RESTORE);
}

// Completed saves go with the book, so they last no longer than the federation, and a later one
// under the same handle starts with none.
void CrcServer::saveFederationDestroyed(unsigned federation) { m_saveBooks.erase(federation); }

}  // namespace zorv::crc
