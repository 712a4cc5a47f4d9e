#pragma once
// The state of one federation save or one federation restore inside the LRC: the participants
// and which of them have begun, the federate's own progress, the incoming messages held back
// during a save (dropped during a restore), and the copy of the federate state taken before a
// restore for the rollback. The held messages belong to the federate state image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/RTIlist.h"

class Logger;

namespace zorv {

class FederateStack;
class RTImessage;
class RTImessageFactory;
class ResourceManager;

class SaveRestoreLRC {
 public:
  enum ParticipantState : std::uint32_t { NONE = 0, BEGUN = 1, COMPLETE = 2, NOT_COMPLETE = 3 };
  struct FederateSaveInfo {
    std::uint32_t federate;
    std::uint32_t state;
  };
  static constexpr char SAVE_SIGNATURE[12] = "IncomingSAV";
  static constexpr std::uint32_t kHeadSize = 16;
  static constexpr std::uint32_t kNoParticipant = 0xFFFFFFFFu;

  // The save form: the CRC (handle 0), then the participants in their order. Without a stack
  // (a decoder on its own) nothing is logged and no message passes for the MOM agent.
  SaveRestoreLRC(std::uint32_t ownFederate, FederateStack* stack, const std::wstring& label,
                 const std::vector<std::uint32_t>& participants);
  // The restore form: the CRC and the federate itself.
  SaveRestoreLRC(std::uint32_t ownFederate, FederateStack* stack, const std::wstring& label);
  ~SaveRestoreLRC();
  SaveRestoreLRC(const SaveRestoreLRC&) = delete;
  SaveRestoreLRC& operator=(const SaveRestoreLRC&) = delete;

  bool isSave() const { return m_save; }
  const std::wstring& label() const { return m_label; }
  // What tells the save-begun notices of this save from those of another: the request tag of
  // the CRC's initiation, or, when the CRC leaves it 0, a key of the label. The own notices
  // carry it in their request tag; a notice that carries another is of another save.
  std::uint32_t id() const { return m_id; }
  void setId(std::uint32_t id) { m_id = id; }
  bool isFiltering() const { return m_filtering; }

  // The own participant begins: true once, false after that or without an own entry.
  bool begin();
  // A participant's save-begun notice; each participant counts once, however often its notice
  // comes. False (logged) for a federate that is no participant, and for a repeat.
  bool begun(std::uint32_t federate);
  // The own participant completes, only after it began.
  bool complete(bool success);
  bool hasCompleted() const;
  bool mustWait() const { return m_awaited != 0; }
  std::uint32_t awaited() const { return m_awaited; }
  std::uint32_t getParticipantCount() const { return static_cast<std::uint32_t>(m_participants.size()); }
  std::uint32_t getParticipantId(std::uint32_t index) const;

  void stopFilterIncomingMessages() { m_filtering = false; }
  // True when the dispatch is to handle the message; false when it was held or deleted here.
  bool filterIncomingMessage(std::unique_ptr<RTImessage>& message);
  // The oldest held message, null when none is left.
  std::unique_ptr<RTImessage> readMessage();
  unsigned heldCount() const { return m_held.count(); }
  void clearHeld() { m_held.deleteAll(); }

  // The copy of the state taken before a restore.
  void* allocateResCopyBuffer(std::uint32_t size);
  std::uint32_t getResCopy(const char*& buffer) const {
    buffer = m_copy.get();
    return m_copySize;
  }
  void deleteResCopy();

  // The "IncomingSAV" block. save: its size, the needed size negated (as u32) for a small
  // buffer, 0 when the bytes written differ. restore: bytes consumed, 0 for a damaged block.
  std::uint32_t savedSize() const;
  std::uint32_t save(void* buffer, std::uint32_t capacity) const;
  std::uint32_t restore(const void* data, std::uint32_t length, RTImessageFactory* factory);

 private:
  FederateSaveInfo* own();
  const FederateSaveInfo* own() const;

  bool m_save;
  bool m_filtering = false;
  std::uint32_t m_id = 0;
  std::wstring m_label;
  std::uint32_t m_awaited = 0;
  std::uint32_t m_ownFederate;
  std::vector<FederateSaveInfo> m_participants;
  RTIlist m_held;
  std::uint32_t m_copySize = 0;
  std::unique_ptr<char[]> m_copy;
  FederateStack* m_stack;
  Logger* m_logger;
  ResourceManager* m_strings;
};

}  // namespace zorv
