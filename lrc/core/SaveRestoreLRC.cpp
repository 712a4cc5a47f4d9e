// The state of one federation save or restore in the LRC: participants, the filter of incoming
// messages, the held messages and their block of the federate state image.
#include "lrc/core/SaveRestoreLRC.h"

#include <cstring>

#include "hla/api/flavour.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/mom/MOM_LRC.h"
#include "messages/MsgInteraction.h"
#include "messages/RTImessage.h"
#include "messages/RTImessageFactory.h"
#include "messages/WireFormat.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Bytes of an encoded sender in the saved block. Each held message takes these 5, then 4 for its
// length, then its packed bytes: 100 packed bytes take 109.
constexpr std::uint32_t kSenderSize = 5;

// Types that reach the dispatch during a save (and during a restore), whatever the filter.
bool passesAlways(unsigned type) {
  switch (type) {
    case 4: case 5: case 12: case 14: case 150: case 151: case 153: case 155: case 180: case 183: case 185:
    case 187: case 189: case 191: case 193: case 195: case 197: case 199: case 201: case 203:
      return true;
    default:
      return false;
  }
}

// Type 26 is missing here because filterIncomingMessage deals with it before it asks this
// function.
bool passesInSave(unsigned type) { return passesAlways(type) || type == 29 || type == 30 || type == 33; }
bool passesInRestore(unsigned type) {
  return passesAlways(type) || type == 39 || type == 43 || type == 44 || type == 47;
}

// The cast holds because only RTImessage objects are ever put into m_held, by
// filterIncomingMessage and by restore.
RTImessage* asMessage(RTIlistItem* item) { return static_cast<RTImessage*>(item); }

}  // namespace

SaveRestoreLRC::SaveRestoreLRC(std::uint32_t ownFederate, FederateStack* stack, const std::wstring& label,
                               const std::vector<std::uint32_t>& participants)
    : m_save(true),
      m_label(label),
      m_ownFederate(ownFederate),
      m_stack(stack),
      m_logger(stack ? stack->logger() : nullptr),
      m_strings(stack ? stack->lrcStrings() : nullptr) {
  // The CRC is a participant too, so its own notice is awaited. Participants 3 and 5 make three
  // entries and m_awaited 3. The list must hold neither 0 nor repeats: begun counts only the first
  // entry of a handle, and the wait would not end.
  m_participants.push_back({0, NONE});
  for (std::uint32_t federate : participants) m_participants.push_back({federate, NONE});
  m_awaited = static_cast<std::uint32_t>(m_participants.size());
}

SaveRestoreLRC::SaveRestoreLRC(std::uint32_t ownFederate, FederateStack* stack, const std::wstring& label)
    : m_save(false),
      m_label(label),
      m_ownFederate(ownFederate),
      m_stack(stack),
      m_logger(stack ? stack->logger() : nullptr),
      m_strings(stack ? stack->lrcStrings() : nullptr) {
  m_participants.push_back({0, NONE});
  m_participants.push_back({ownFederate, NONE});
  m_awaited = 2;
}

// Held messages were released from their unique_ptr, so whatever was not read back must be deleted
// here.
SaveRestoreLRC::~SaveRestoreLRC() { m_held.deleteAll(); }

// Null when the federate is not among the participants; begin, complete and hasCompleted then
// answer false.
SaveRestoreLRC::FederateSaveInfo* SaveRestoreLRC::own() {
  for (auto& entry : m_participants)
    if (entry.federate == m_ownFederate) return &entry;
  return nullptr;
}

const SaveRestoreLRC::FederateSaveInfo* SaveRestoreLRC::own() const {
  for (const auto& entry : m_participants)
    if (entry.federate == m_ownFederate) return &entry;
  return nullptr;
}

bool SaveRestoreLRC::begin() {
  FederateSaveInfo* self = own();
  if (!self || self->state != NONE) return false;
  // The own entry leaves the wait and the filter starts in the same step: from now on messages are
  // held in a save and dropped in a restore.
  self->state = BEGUN;
  if (m_awaited) --m_awaited;
  m_filtering = true;
  return true;
}

bool SaveRestoreLRC::begun(std::uint32_t federate) {
  for (auto& entry : m_participants) {
    if (entry.federate != federate) continue;
    if (entry.state != NONE) {
      // A notice counts once per participant: a repeat would end the wait too early.
      if (m_logger) m_logger->logMessage("SaveRestoreLRC.begun", Logger::SEVERITY_DEBUG, m_strings, ltxt::SAVE_BEGUN_REPEATED,
                           federate);
      return false;
    }
    entry.state = BEGUN;
    if (m_awaited) --m_awaited;
    return true;
  }
  if (m_logger) m_logger->logMessage("SaveRestoreLRC.begun", Logger::SEVERITY_ERROR, m_strings, ltxt::NOT_A_PARTICIPANT, federate);
  return false;
}

bool SaveRestoreLRC::complete(bool success) {
  FederateSaveInfo* self = own();
  // Completion is accepted once, from BEGUN; a later call returns false and leaves the first
  // outcome standing.
  if (!self || self->state != BEGUN) return false;
  self->state = success ? COMPLETE : NOT_COMPLETE;
  return true;
}

bool SaveRestoreLRC::hasCompleted() const {
  const FederateSaveInfo* self = own();
  return self && self->state == COMPLETE;
}

std::uint32_t SaveRestoreLRC::getParticipantId(std::uint32_t index) const {
  return index < m_participants.size() ? m_participants[index].federate : kNoParticipant;
}

// On true the message stays with the caller. On false the pointer is empty, as the message was
// either moved to m_held or deleted.
bool SaveRestoreLRC::filterIncomingMessage(std::unique_ptr<RTImessage>& message) {
  const unsigned type = message->getType();
  LRC* lrc = m_stack ? m_stack->lrc() : nullptr;
  if (m_save) {
    if (type == 26) {
      const unsigned from = message->getSourceFederate();
      // Only the CRC speaks as federate 0.
      if (from == 0 && lrc && !lrc->isFromCRC(*message)) {
        const std::string sender = message->getSender().toString();
        if (m_logger) m_logger->logMessage("SaveRestoreLRC.filterIncomingMessage", Logger::SEVERITY_WARNING, m_strings,
                             ltxt::SAVE_BEGUN_FORGED, sender.c_str());
        message.reset();
        return false;
      }
      // A notice of another save (one that ended here already) counts for nothing.
      if (message->requestTag != 0 && message->requestTag != m_id) {
        if (m_logger)
          m_logger->logMessage("SaveRestoreLRC.filterIncomingMessage", Logger::SEVERITY_INFORMATION, m_strings,
                               ltxt::SAVE_BEGUN_AFTER_SAVE);
        message.reset();
        return false;
      }
      // Only the notice that brings m_awaited to 0 goes on to the dispatch; earlier ones are
      // counted and deleted. With three awaited and the own one taken off by begin, the first of
      // the other two is swallowed and the second passes.
      if (begun(from) && m_awaited == 0) return true;
      message.reset();
      return false;
    }
    // Before begin and after stopFilterIncomingMessages everything passes, whatever its type.
    if (!m_filtering || passesInSave(type)) return true;
    if constexpr (kHasMom) {
      if (type == 146 && lrc) {
        MOM_LRC* mom = lrc->momAgent();
        if (mom && mom->isInteractionAllowedInSaving(static_cast<const MsgInteraction&>(*message))) return true;
      }
    }
    // The list takes ownership. Messages are read back with readMessage, or written into the state
    // image by save.
    m_held.add(message.release());
    return false;
  }
  if (!m_filtering || passesInRestore(type)) return true;
  if constexpr (kHasMom) {
    if (type == 146 && lrc) {
      MOM_LRC* mom = lrc->momAgent();
      if (mom && mom->isInteractionAllowedInRestoring(static_cast<const MsgInteraction&>(*message))) return true;
    }
  }
  // A restore keeps nothing: what does not pass is deleted, not held.
  message.reset();
  return false;
}

std::unique_ptr<RTImessage> SaveRestoreLRC::readMessage() {
  return std::unique_ptr<RTImessage>(asMessage(m_held.popFirst()));
}

void* SaveRestoreLRC::allocateResCopyBuffer(std::uint32_t size) {
  // m_copySize is the size last asked for, not the room allocated, and getResCopy reports it.
  // After 100 and then 40 bytes the buffer is reused, but a following request for 60 allocates
  // again. A new buffer does not take over the old contents, and size 0 still gives a valid
  // pointer.
  if (!m_copy || m_copySize < size) {
    m_copy.reset(new char[size ? size : 1]);
    m_copySize = size;
  }
  m_copySize = size;
  return m_copy.get();
}

void SaveRestoreLRC::deleteResCopy() {
  m_copy.reset();
  m_copySize = 0;
}

// ---- the "IncomingSAV" block ----

std::uint32_t SaveRestoreLRC::savedSize() const {
  // Summed in 64 bits, so that many held messages cannot wrap the 32-bit result; a larger sum is
  // reported as 0xFFFFFFFF. One message of 100 packed bytes gives 16 + 109 = 125.
  std::uint64_t size = kHeadSize;
  for (RTIlistItem* item = m_held.getFirst(); item; item = item->m_next)
    size += kSenderSize + 4 + asMessage(item)->packedSize();
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

std::uint32_t SaveRestoreLRC::save(void* buffer, std::uint32_t capacity) const {
  const std::uint32_t size = savedSize();
  // A needed size of 125 with too little room returns 4294967171, which is 125 negated as u32.
  if (!buffer || size > capacity) return 0u - size;
  char* p = static_cast<char*>(buffer);
  std::memcpy(p, SAVE_SIGNATURE, sizeof SAVE_SIGNATURE);
  // The signature fills the first 12 bytes, its closing zero included; the count follows, and the
  // first message starts at 16.
  wire::put32(p + 12, m_held.count());
  std::uint64_t at = kHeadSize;
  for (RTIlistItem* item = m_held.getFirst(); item; item = item->m_next) {
    RTImessage* message = asMessage(item);
    const unsigned length = message->packedSize();
    const char* bytes = message->pack();
    // Checked before copying, so a message that packs longer than savedSize counted cannot run
    // past the size computed above.
    if (!bytes || at + kSenderSize + 4 + length > size) return 0;
    message->getSender().encode(p + at, kSenderSize);
    wire::put32(p + at + kSenderSize, length);
    std::memcpy(p + at + kSenderSize + 4, bytes, length);
    at += kSenderSize + 4 + length;
  }
  return at == size ? size : 0;
}

std::uint32_t SaveRestoreLRC::restore(const void* data, std::uint32_t length, RTImessageFactory* factory) {
  // Messages held before are discarded first, also when the block then proves damaged.
  m_held.deleteAll();
  const char* p = static_cast<const char*>(data);
  if (!p || length < sizeof SAVE_SIGNATURE || std::memcmp(p, SAVE_SIGNATURE, sizeof SAVE_SIGNATURE) != 0) {
    if (m_logger) m_logger->logMessage("SaveRestoreLRC.restore", Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_SIGNATURE);
    return 0;
  }
  if (length < kHeadSize) return 0;
  const std::uint32_t count = wire::get32(p + 12);
  // An empty block is complete with its head, and needs no factory.
  if (count == 0) return kHeadSize;
  if (!factory) return 0;
  std::uint64_t at = kHeadSize;
  for (std::uint32_t k = 0; k < count; ++k) {
    // Each message needs at least its sender and its length: a count beyond what the bytes
    // can hold fails here.
    if (length - at < kSenderSize + 4) {
      m_held.deleteAll();
      return 0;
    }
    libtransport::sAbonentID_t sender;
    sender.decode(p + at, kSenderSize);
    at += kSenderSize;
    const std::uint32_t size = wire::get32(p + at);
    at += 4;
    // Compared with the bytes left rather than by adding to the position; at never exceeds length,
    // so the subtraction cannot wrap.
    if (size > length - at) {
      m_held.deleteAll();
      return 0;
    }
    RTImessage* rebuilt = factory->rebuild(const_cast<char*>(p + at), size, sender);
    if (!rebuilt) {
      // A failure midway empties the list again, so a damaged block leaves no half-restored
      // messages.
      m_held.deleteAll();
      return 0;
    }
    m_held.add(rebuilt);
    at += size;
  }
  // The bytes consumed may be fewer than length; what follows the last message is not looked at.
  return static_cast<std::uint32_t>(at);
}

}  // namespace zorv
