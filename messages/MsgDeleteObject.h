#pragma once
// Object deletion (74 to the central component, 75 removal, 76 the federate's own deferred
// deletion) and save initiation (23, 24): the time-stamped bodies without values.
#include <string>

#include "messages/TSmessage.h"

namespace zorv {

class MsgDeleteObject : public TSmessage {
 public:
  enum MessageType : unsigned {
    TYPE_74 = 74, TYPE_75 = 75,
    TYPE_76 = 76  // deferred deletion in the federate's own time-stamp-ordered queue
  };

  MsgDeleteObject(MessageType type, unsigned object, unsigned tagLength, const void* tag,
                  const hlaapi::LogicalTime* time, unsigned long long retraction);
  MsgDeleteObject(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getObject() const { return m_object; }
  const char* getTag() const { return m_tagLength ? body() + 4 : nullptr; }
  unsigned getTagLength() const { return m_tagLength; }

 private:
  unsigned m_object = 0;
  unsigned m_tagLength = 0;
};

class MsgFedexSave : public TSmessage {
 public:
  enum MessageType : unsigned { TYPE_23 = 23, TYPE_24 = 24 };

  // Room for that many participants, which the sender fills with setParticipant.
  MsgFedexSave(MessageType type, const std::wstring& label, unsigned participantCount,
               const hlaapi::LogicalTime* time);
  MsgFedexSave(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  const std::wstring& getLabel() const { return m_label; }
  unsigned getParticipantCount() const { return m_participantCount; }
  // 0 for an index out of range.
  unsigned getParticipant(unsigned index) const;
  bool setParticipant(unsigned index, unsigned handle);

 private:
  std::wstring m_label;
  unsigned m_participantCount = 0;
};

}  // namespace zorv
